// The shipped quayside.exe's launch in the emulated process: prints figures,
// asserts nothing.
//  - instructions of one launch (release 1, the shipped settings), by module;
//  - its cross-process calls, beside those of the x86_64 build under wine64
//    for the same folder (counted from wine's trace of calls between modules).
//
//   shipped_launcher_bench [--no-wine]
#include <cstdio>
#include <cstring>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"
#include "launcher/tests/shipped/cross_process_calls.hpp"

using namespace quayside::shipped;

int main(int argc, char** argv) {
    const bool with_wine = !(argc > 1 && std::strcmp(argv[1], "--no-wine") == 0);
    ShippedLauncher launcher({.variant = standin::Variant::US10});
    if (!launcher.loaded().ok()) {
        std::printf("quayside.exe did not load: %s\n", launcher.loaded().error.c_str());
        return 1;
    }
    const emu::RunResult run = launcher.run();
    std::printf("one launch of the shipped quayside.exe (release 1, shipped settings): %s\n", run.describe().c_str());
    std::printf("  %llu instructions emulated, by module:\n", static_cast<unsigned long long>(run.instructions));
    for (const auto& [module, count] : launcher.process().instructions_by_module())
        std::printf("    %-16s %10llu\n", module.c_str(), static_cast<unsigned long long>(count));
    const CrossProcessCalls emulated = CountEmulatedCalls(launcher.process());
    std::printf("  cross-process calls: %zu reads, %zu writes, %zu protection changes, %zu in all\n", emulated.reads,
                emulated.writes, emulated.protections, emulated.total());
    if (!with_wine) return 0;

    const fs::path folder = e2e::native_build_dir() / "e2e" / "work" / "shipped_launcher_bench";
    e2e::PrepareGameFolder({folder, standin::Variant::US10, true, shipped_settings(), true});
    const CrossProcessCalls wine = CountWineCalls(folder);
    if (!wine.counted) {
        std::printf("  the x86_64 build under wine64 could not be counted:\n%s\n", wine.output.c_str());
        return 0;
    }
    std::printf("  x86_64 build under wine64, same folder: %zu reads, %zu writes, %zu protection changes, %zu in all"
                " (%s)\n",
                wine.reads, wine.writes, wine.protections, wine.total(),
                wine.reads == emulated.reads && wine.writes == emulated.writes &&
                        wine.protections == emulated.protections
                    ? "the same"
                    : "DIFFERENT");
    return 0;
}
