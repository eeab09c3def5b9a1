// A plug-in whose attach fails: its DLL entry returns FALSE, so the loader
// refuses it and LoadLibrary fails with ERROR_DLL_INIT_FAILED. It says so
// first, so that a test sees that its entry ran.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    OutputDebugStringA("refuses_attach: attach refused");
    return FALSE;
}
