// Version libraries for the binding's failure paths: one that lacks
// AdjustOffset (STREETFLOW_WITH_DETECT_VERSION), one that lacks DetectVersion,
// and ones with both exports that report a release no supported host has
// (STREETFLOW_RELEASE_CODE; they would move every address if asked).
#include <windows.h>

#if defined(STREETFLOW_RELEASE_CODE)
extern "C" __declspec(dllexport) DWORD WINAPI DetectVersion(HANDLE) { return STREETFLOW_RELEASE_CODE; }
extern "C" __declspec(dllexport) DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address + 0x1000; }
#elif defined(STREETFLOW_WITH_DETECT_VERSION)
extern "C" __declspec(dllexport) DWORD WINAPI DetectVersion(HANDLE) { return 1; }
#else
extern "C" __declspec(dllexport) DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address + 0x1000; }
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
