// The wine32 test layer: the shipped i686 files under i386 wine, which runs
// here through qemu's user-mode emulator (binfmt_misc hands every i386 ELF
// file to qemu-i386-static). What it needs, the wine runs' set-up, and the
// main of its test programs, which reports the layer skipped (exit code 77,
// with the reason) on a machine where the emulation is not set up.
// Linux only.
#pragma once

#include <string>

#include "e2e/runner.hpp"

namespace wine32 {

namespace fs = e2e::fs;

// The exit code of a test program that skipped itself (ctest's SKIP_RETURN_CODE).
inline constexpr int kSkipped = 77;

// The address space that qemu reserves for the guest. Wine needs it set (else
// "failed to map the shared user data") and above 2 GB; every megabyte more
// makes each process start slower (about 14 s at this size).
inline constexpr const char* kReservedVa = "0x88000000";

// Empty when i386 wine can run here; otherwise why not.
std::string WhyUnavailable();

// ---- memory of another process: qemu's guest at address 0
//
// wineserver reads and writes a process's memory (ReadProcessMemory,
// WriteProcessMemory, VirtualQueryEx, ...) at the guest's address in the
// host process, so it reaches the right bytes only when qemu maps the guest
// at host address 0 (QEMU_GUEST_BASE=0). qemu reserves the guest's space
// from vm.mmap_min_addr up; below 65536 the kernel refuses that place (its
// own floor) and qemu, asked for base 0, cannot start at all. The layer's
// set-up therefore raises vm.mmap_min_addr to 65536 (the usual kernel
// default, stricter than a lower value) for its run and puts back the value
// it found when the layer ends.
inline constexpr unsigned long kLowestGuestMapping = 65536;
inline constexpr const char* kMinAddrSetting = "/proc/sys/vm/mmap_min_addr";

// Raises the setting at `setting` to 65536 when it is lower, first saving
// the value found in `saved` (a value already saved there, left by a run that
// was interrupted, is kept as the original). Never lowers it. Empty when the
// setting is at least 65536 afterwards; otherwise why not (nothing is left
// saved then unless an earlier run left it).
std::string RaiseMinAddr(const fs::path& setting, const fs::path& saved);
// Puts back the value saved in `saved` and removes that file; nothing to do
// without it. Empty when done; otherwise why not (the file is kept).
std::string RestoreMinAddr(const fs::path& setting, const fs::path& saved);
// Where the layer keeps the value it found: <native build>/wine32/mmap_min_addr.saved.
fs::path SavedMinAddr();
// Empty when the machine's vm.mmap_min_addr lets qemu put the guest at 0;
// otherwise why another process's memory cannot be reached.
std::string WhyNoMemoryAccess();

// i386 wine: its loader, WINEARCH=win32, QEMU_RESERVED_VA and, where the
// setting allows it, QEMU_GUEST_BASE=0 (without it the layer's runs still
// work, but not their access to another process's memory).
e2e::WineKind Kind();

// The layer's own prefix, <native build>/wine32/wineprefix (made once, by the
// ctest fixture wine32_prefix, and reused).
fs::path Prefix();
// A session in that prefix, with a virtual display of its own.
e2e::WineSession Session();

// Starts the prefix's wineserver as a persistent one (it stays up to
// `seconds` after its last program ends), ending any server of the prefix
// first: the processes that wine starts with every new server (wineboot,
// services, explorer, ...) take minutes under qemu, and a session that stays
// up pays for them once for all the layer's tests. False when it did not start.
bool KeepSessionUp(int seconds);
// Ends the prefix's wineserver and every program of the prefix.
void EndSession();

// The files a player unpacks (dist/ of the source tree, made by `make dist`).
fs::path ShippedDir();
// The release (i686) build: the i686 UI driver and the layer's helpers are in wine32/ there.
fs::path ReleaseBuildDir();
// The i686 build of the UI driver (e2e/ui_driver.cpp).
fs::path UiDriver();
// Work folders of the layer's tests: <native build>/wine32/work/<name>, made afresh.
fs::path FreshWorkDir(const std::string& name);

// What a test program of the layer needs.
enum class Needs {
    Wine,                   // i386 wine alone
    MemoryOfAnotherProcess  // and the guest at address 0 (WhyNoMemoryAccess)
};

// main() of every test program of the layer: skips (exit 77, the reason
// printed and kept for the summary of `make test`: in
// <native build>/wine32/skipped.txt when i386 wine cannot run, in
// <native build>/wine32/skipped-memory.txt when the program needs another
// process's memory and that cannot be reached), else runs the tests.
int RunTests(int argc, char** argv, Needs needs = Needs::Wine);

}  // namespace wine32
