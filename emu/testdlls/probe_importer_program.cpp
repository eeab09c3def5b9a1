// A program that imports emu_probe.dll, so that the loader maps the library
// as the process starts; its exit code is 0 when the library's entry and TLS
// callback were given a reserved argument that is not null, as such a load
// gets, and 1 otherwise.
#include <windows.h>

// The library exports them undecorated (the names its tests look up).
extern "C" {
__declspec(dllimport) void* __stdcall ProbeEntryAttachReserved() asm("ProbeEntryAttachReserved");
__declspec(dllimport) void* __stdcall ProbeTlsAttachReserved() asm("ProbeTlsAttachReserved");
}

int main() { return ProbeEntryAttachReserved() != nullptr && ProbeTlsAttachReserved() != nullptr ? 0 : 1; }
