// A version library that lacks one of its two exports, for the binding's
// failure paths. Built twice: with STREETFLOW_WITH_DETECT_VERSION (only
// DetectVersion) and without it (only AdjustOffset).
#include <windows.h>

#ifdef STREETFLOW_WITH_DETECT_VERSION
extern "C" __declspec(dllexport) DWORD WINAPI DetectVersion(HANDLE) { return 1; }
#else
extern "C" __declspec(dllexport) DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address + 0x1000; }
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
