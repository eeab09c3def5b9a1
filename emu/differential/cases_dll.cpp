// The runtime cases as a 32-bit DLL for the emulated process: RunRuntimeCases
// writes every result line, each ended by a line feed, into the caller's
// buffer and returns the bytes it needed (more than `size`: cut short).
#include <windows.h>

#include <string.h>

#include "emu/differential/runtime_cases.hpp"

namespace {

struct Buffer {
    char* data;
    unsigned size;
    unsigned used;
};

void append(const char* line, void* context) {
    Buffer& buffer = *static_cast<Buffer*>(context);
    const unsigned length = static_cast<unsigned>(strlen(line));
    for (unsigned i = 0; i <= length; ++i) {
        const char c = i < length ? line[i] : '\n';
        if (buffer.used + 1 < buffer.size) buffer.data[buffer.used] = c;
        ++buffer.used;
    }
    if (buffer.size != 0) buffer.data[buffer.used + 1 < buffer.size ? buffer.used : buffer.size - 1] = 0;
}

}  // namespace

extern "C" __declspec(dllexport) unsigned WINAPI RunRuntimeCases(char* data, unsigned size) {
    Buffer buffer{data, size, 0};
    differential::run_runtime_cases(append, &buffer);
    return buffer.used;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
