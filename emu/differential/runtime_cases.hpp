// The table of C runtime and memory cases that the emulated process is
// checked against: the same cases run as a 32-bit DLL through the emulator's
// stubs and as a 64-bit program under wine64 against its msvcrt and
// kernel32, and their result lines are compared case by case.
//
// Each case gives one line "name<TAB>result". Results are formatted here,
// without the runtime's own printing, so that a case never depends on
// another function under test. Files are made and read in the current
// folder (the host's working folder in the emulator).
#pragma once

namespace differential {

using EmitLine = void (*)(const char* line, void* context);

void run_runtime_cases(EmitLine emit, void* context);

}  // namespace differential
