// A program that imports a system function the emulator has no stub for, so
// that loading it must fail with that function's name (as lacks_stub.dll).
#include <windows.h>

int main() { return Beep(440, 10) ? 0 : 1; }
