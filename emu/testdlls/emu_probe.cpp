// A DLL built like the shipped ones (C runtime, static libstdc++, exceptions)
// whose exports exercise the emulated process: its entry, static
// construction, C++ exceptions, the C runtime, the loader and page protection.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/writable_window.hpp"

namespace {

// Static construction: the text is built before DllMain runs.
struct Greeting {
    std::string text;
    Greeting() : text(std::string("emu_probe") + " constructed") {}
} g_greeting;

int g_attach_count = 0;
// The reserved arguments of the last attach: not null for a load at process
// start, null for one by LoadLibrary.
void* g_entry_attach_reserved = nullptr;
void* g_tls_attach_reserved = nullptr;

int checked_half(int value) {
    if (value % 2 != 0) throw std::invalid_argument("odd value " + std::to_string(value));
    return value / 2;
}

// A TLS callback: the loader runs it before the entry point.
void NTAPI probe_tls_callback(PVOID, DWORD reason, PVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_tls_attach_reserved = reserved;
        OutputDebugStringA("emu_probe TLS callback");
    }
}

}  // namespace

extern "C" {

__attribute__((used, section(".CRT$XLB"))) PIMAGE_TLS_CALLBACK emu_probe_tls_callback = probe_tls_callback;

// Halves an even value; an odd one goes through a C++ throw and catch.
__declspec(dllexport) int __stdcall ProbeHalf(int value) {
    try {
        return checked_half(value);
    } catch (const std::exception& error) {
        OutputDebugStringA(error.what());
        return -1;
    }
}

__declspec(dllexport) int __cdecl ProbeSumCdecl(int a, int b, int c) { return a + 2 * b + 3 * c; }

__declspec(dllexport) int __stdcall ProbeAttachCount() { return g_attach_count; }

// The reserved argument that the last attach gave the entry and the TLS callback.
__declspec(dllexport) void* __stdcall ProbeEntryAttachReserved() { return g_entry_attach_reserved; }
__declspec(dllexport) void* __stdcall ProbeTlsAttachReserved() { return g_tls_attach_reserved; }

// Formats through the C runtime and reports the text on the debug output.
__declspec(dllexport) int __stdcall ProbeFormat(int value, const char* word) {
    char line[96];
    std::snprintf(line, sizeof line, "value=%d hex=%08X word=%s", value, static_cast<unsigned>(value), word);
    OutputDebugStringA(line);
    return static_cast<int>(std::strlen(line));
}

// Loads the version service by name, asks it for the host release and releases it.
__declspec(dllexport) int __stdcall ProbeDetect() {
    HMODULE library = LoadLibraryA("vcversion");
    if (library == nullptr) return -1;
    using Detect = DWORD(WINAPI*)(HANDLE);
    auto detect = reinterpret_cast<Detect>(reinterpret_cast<void*>(GetProcAddress(library, "DetectVersion")));
    const int release = detect != nullptr ? static_cast<int>(detect(GetCurrentProcess())) : -2;
    FreeLibrary(library);
    return release;
}

// Writes a host word the way a careful patcher does; returns the protection
// the page had.
__declspec(dllexport) DWORD __stdcall ProbeProtectedWrite(DWORD address, DWORD value) {
    DWORD old = 0, ignored = 0;
    if (!VirtualProtect(reinterpret_cast<void*>(address), 4, PAGE_READWRITE, &old)) return 0;
    *reinterpret_cast<volatile DWORD*>(address) = value;
    VirtualProtect(reinterpret_cast<void*>(address), 4, old, &ignored);
    return old;
}

// Writes `length` bytes through the plug-ins' writable window; 1 when written.
__declspec(dllexport) int __stdcall ProbeWindowWrite(DWORD address, const void* bytes, DWORD length) {
    void* at = reinterpret_cast<void*>(address);
    const quayside::WritableWindow window(at, length);
    if (!window.ok()) return 0;
    std::memcpy(at, bytes, length);
    return 1;
}

// Writes without asking: faults on a read-only page.
__declspec(dllexport) void __stdcall ProbeRawWrite(DWORD address, DWORD value) {
    *reinterpret_cast<volatile DWORD*>(address) = value;
}

// Reads the first line of a file of the working folder; the line's length or -1.
__declspec(dllexport) int __stdcall ProbeFirstLine(const char* name, char* buffer, int size) {
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) return -1;
    const bool read = std::fgets(buffer, size, file) != nullptr;
    std::fclose(file);
    return read ? static_cast<int>(std::strlen(buffer)) : -1;
}

// Scans "count factor" from a text; the number of fields read.
__declspec(dllexport) int __stdcall ProbeScan(const char* text, int* count, float* factor) {
    return std::sscanf(text, "%d %f", count, factor);
}

// Seeds from the clock and draws the first value.
__declspec(dllexport) int __stdcall ProbeRandom() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return std::rand();
}

// Builds a vector of the values 1..n on the heap and sums it.
__declspec(dllexport) int __stdcall ProbeVectorSum(int n) {
    std::vector<int> values;
    for (int i = 1; i <= n; ++i) values.push_back(i);
    int sum = 0;
    for (int v : values) sum += v;
    return sum;
}

// The host's entry address, found as a DLL finds it: the image base of the
// process, the PE header offset at 0x3C, the entry offset of the optional header.
__declspec(dllexport) DWORD __stdcall ProbeHostEntry() {
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    if (base == nullptr) return 0;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + *reinterpret_cast<const LONG*>(base + 0x3C));
    return reinterpret_cast<DWORD>(base) + nt->OptionalHeader.AddressOfEntryPoint;
}

// Makes the whole host image writable and executable; returns the protection
// its first page had, 0 on failure.
__declspec(dllexport) DWORD __stdcall ProbeUnlockHost() {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + *reinterpret_cast<const LONG*>(base + 0x3C));
    DWORD old = 0;
    return VirtualProtect(base, nt->OptionalHeader.SizeOfImage, PAGE_EXECUTE_READWRITE, &old) ? old : 0;
}

// Shows a message box owned by the foreground thread's active window.
__declspec(dllexport) int __stdcall ProbeMessage(const char* text) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND owner = GetGUIThreadInfo(0, &info) ? info.hwndActive : nullptr;
    return MessageBoxA(owner, text, "Probe", MB_ICONERROR);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++g_attach_count;
        g_entry_attach_reserved = reserved;
        OutputDebugStringA(g_greeting.text.c_str());
        OutputDebugStringA("emu_probe attached");
    } else if (reason == DLL_PROCESS_DETACH) {
        OutputDebugStringA("emu_probe detached");
    }
    return TRUE;
}

}  // extern "C"

extern "C" {

// Reads a number from text through the C runtime and takes its square root;
// the result times 1000, truncated.
__declspec(dllexport) int __stdcall ProbeRoot(const char* text) {
    const double value = std::strtod(text, nullptr);
    return static_cast<int>(std::sqrt(value) * 1000.0);
}

}  // extern "C"
