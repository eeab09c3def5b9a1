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

// i386 wine: its loader, WINEARCH=win32 and QEMU_RESERVED_VA.
e2e::WineKind Kind();

// The layer's own prefix, <native build>/wine32/wineprefix (made once, by the
// ctest fixture wine32_prefix, and reused).
fs::path Prefix();
// A session in that prefix, with a virtual display of its own.
e2e::WineSession Session();

// The files a player unpacks (dist/ of the source tree, made by `make dist`).
fs::path ShippedDir();
// The release (i686) build: the i686 UI driver and the layer's helpers are in wine32/ there.
fs::path ReleaseBuildDir();
// The i686 build of the UI driver (e2e/ui_driver.cpp).
fs::path UiDriver();
// Work folders of the layer's tests: <native build>/wine32/work/<name>, made afresh.
fs::path FreshWorkDir(const std::string& name);

// main() of every test program of the layer: skips (exit 77, the reason
// printed and kept in <native build>/wine32/skipped.txt for the summary of
// `make test`) when i386 wine cannot run, else runs the tests.
int RunTests(int argc, char** argv);

}  // namespace wine32
