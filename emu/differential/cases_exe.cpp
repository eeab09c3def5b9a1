// The runtime cases as a 64-bit program for wine64: every result line on
// standard output, each marked "case " so that the comparison can tell
// them from anything else the run prints.
#include <stdio.h>

#include "emu/differential/runtime_cases.hpp"

namespace {

void print(const char* line, void*) {
    fputs("case ", stdout);
    fputs(line, stdout);
    fputs("\n", stdout);
}

}  // namespace

int main() {
    differential::run_runtime_cases(print, nullptr);
    fflush(stdout);
    return 0;
}
