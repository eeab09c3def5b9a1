// A DLL that imports a system function the emulator has no stub for, so that
// loading it must fail with that function's name. Beep stands for any such
// function; the emulator is meant never to offer it.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI Chirp() { return Beep(440, 10); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
