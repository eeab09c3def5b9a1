// import_slot_check <file>...: for each shipped file, every indirect call or
// jump through an import slot is filled by the loader or by a delay-load
// thunk of the file (see import_slots.hpp). Exits 1 when a file fails.
#include <cstdio>

#include "tests/import_slots.hpp"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const auto report = quayside::import_slots::check_import_slots_of(argv[i]);
        std::fputs(quayside::import_slots::describe(argv[i], report).c_str(), stdout);
        if (!report.ok()) status = 1;
    }
    return argc > 1 ? status : 2;
}
