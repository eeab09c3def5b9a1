// Plug-in entry of opbridge: binding of the version service, the ordered
// opcode list, and the installation and removal of the hooks.
#include <windows.h>

#include <cstdint>

#include "common/copy_marker.hpp"
#include "common/release.hpp"
#include "common/version_library.hpp"
#include "opbridge/debug_text.hpp"
#include "opbridge/own_data.hpp"
#include "opbridge/uOpcodeHook.hpp"

namespace opbridge {

namespace {

constexpr std::uint32_t kMostOpcodes = 64;

std::uint8_t g_release = 0;
HMODULE g_library = nullptr;
quayside::VersionExports g_exports;
HWND g_owner = nullptr;

std::uint16_t g_opcodes[kMostOpcodes];
std::uint32_t g_opcode_count = 0;

TOpcodeHook* g_hooks[kMostOpcodes];
std::uint32_t g_hook_count = 0;

using LibraryProcFn = bool (*)(DWORD reason);
LibraryProcFn g_library_proc = nullptr;
bool g_uninstall_written = false;

std::uint32_t seed_from_clock() {
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter)) return static_cast<std::uint32_t>(counter.QuadPart);
    return GetTickCount();
}

HWND capture_owner_window() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(0, &info) ? info.hwndActive : nullptr;
}

// The captured window owns the box only while it is one of the game's own
// and still exists: the foreground thread is often another program's (the
// launcher's, which closes as the game starts), and a box whose owner is
// gone is never shown.
HWND box_owner() {
    if (g_owner == nullptr || !IsWindow(g_owner)) return nullptr;
    DWORD process_id = 0;
    if (GetWindowThreadProcessId(g_owner, &process_id) == 0 || process_id != GetCurrentProcessId()) return nullptr;
    return g_owner;
}

// Uninstalls and destroys every hook of the list, in list order.
void RemoveHooks() {
    for (std::uint32_t i = 0; i < g_hook_count; ++i) {
        if (g_hooks[i] == nullptr) continue;
        g_hooks[i]->Uninstall();
        delete g_hooks[i];
        g_hooks[i] = nullptr;
    }
    g_hook_count = 0;
}

}  // namespace

static_assert(sizeof(void*) != 4 || sizeof(GUITHREADINFO) == 48, "the host expects a 48-byte GUITHREADINFO");

std::uint32_t TranslateAddress(std::uint32_t address) {
    return g_exports.adjust_offset != nullptr ? g_exports.adjust_offset(address, g_release) : address;
}

void RegisterOpcode(std::uint16_t opcode) {
    if (g_opcode_count < kMostOpcodes) g_opcodes[g_opcode_count++] = opcode;
}

// Creates and installs the hook of `opcode` at `index` of the hook list. A
// hook that cannot be created or installed is named in a message box and
// destroyed; the caller stops there.
bool InstallOpcode(std::uint16_t opcode, std::uint32_t index) {
    TOpcodeHook* hook = NewOpcodeHook(opcode);
    g_hooks[index] = hook;
    if (hook != nullptr && hook->Create() && hook->Install()) return true;
    // What a failed Install changed it has already put back.
    delete hook;
    g_hooks[index] = nullptr;
    MessageBoxA(box_owner(), not_installed_text(opcode).c_str(), kErrorCaption.data(), MB_ICONERROR);
    return false;
}

// False when a hook could not be installed; the hooks installed before it
// are removed again.
bool InstallHooks() {
    OutputDebugStringA(kInstallingText.data());
    RemoveHooks();
    g_release = 0;
    if (g_exports.detect_version == nullptr) return true;
    g_release = static_cast<std::uint8_t>(g_exports.detect_version(GetCurrentProcess()));
    if (!quayside::is_supported_release(g_release)) return true;
    g_owner = capture_owner_window();
    if (g_opcode_count == 0) return true;
    g_hook_count = g_opcode_count;
    for (std::uint32_t i = 0; i < g_hook_count; ++i) g_hooks[i] = nullptr;
    for (std::uint32_t i = 0; i < g_opcode_count; ++i) {
        if (!InstallOpcode(g_opcodes[i], i)) {
            RemoveHooks();
            return false;
        }
    }
    return true;
}

void UninstallHooks() {
    RemoveHooks();
    if (!g_uninstall_written) OutputDebugStringA(kUninstalledText.data());
    g_uninstall_written = true;
}

bool AttachSequence() {
    SeedRandom(seed_from_clock());
    if (g_library == nullptr) g_library = LoadLibraryA(quayside::kVersionLibraryFile);
    if (g_library == nullptr) return true;
    if (quayside::bind_version_exports(g_library, g_exports) != quayside::VersionBinding::Bound) return true;
    return InstallHooks();
}

// Reason 1 attaches, reason 0 detaches; any other reason does nothing. False
// only when the attach failed.
bool LibraryProc(DWORD reason) {
    if (reason == DLL_PROCESS_ATTACH) return AttachSequence();
    if (reason == DLL_PROCESS_DETACH) UninstallHooks();
    return true;
}

}  // namespace opbridge

namespace opbridge {
namespace {
quayside::CopyMarker g_copy_marker;
}  // namespace
}  // namespace opbridge

// A second copy in the process (a plug-in loader's, from another folder)
// attaches without installing anything, and its detach removes nothing.
// The working copy gives its marker up once its hooks are removed, at
// detach or when its attach fails.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    using namespace opbridge;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        g_copy_marker = quayside::take_copy_marker(L"opbridge");
        if (g_copy_marker.second_copy) {
            OutputDebugStringA(kSecondCopyText.data());
            return TRUE;
        }
        g_library_proc = &LibraryProc;
        if (LibraryProc(DLL_PROCESS_ATTACH)) return TRUE;
        quayside::release_copy_marker(g_copy_marker);
        return FALSE;
    }
    if (g_library_proc == nullptr) return TRUE;
    const bool done = g_library_proc(reason);
    if (reason == DLL_PROCESS_DETACH) quayside::release_copy_marker(g_copy_marker);
    return done ? TRUE : FALSE;
}

// A call of a pure virtual function cannot happen (every hook class
// overrides BuildCode); this keeps the C++ runtime's diagnostic machinery
// out of the DLL.
extern "C" void __cxa_pure_virtual() { ExitProcess(3); }
