// The ctest fixture wine32_prefix. Its set-up makes the layer's i386 wine
// prefix once (the first start in a new prefix takes minutes under qemu) and
// starts a wine session that stays up for the layer's tests; it is also the
// layer's first check: a program of the i686 release build starts, runs and
// ends with its own exit code. First of all it raises vm.mmap_min_addr to
// 65536 where it is lower (qemu's guest at address 0, for wine's access to
// another process's memory), keeping the value found; its clean-up ends the
// session and puts that value back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "wine32/layer.hpp"

namespace {

// Up to ten minutes after the last program, should the clean-up not run.
constexpr int kSessionSeconds = 600;

TEST(Wine32Prefix, IsMadeAndRunsAnI686Program) {
    // Not a failure where it cannot be done: the tests that need another
    // process's memory are skipped then, with this reason.
    if (const std::string why = wine32::RaiseMinAddr(wine32::kMinAddrSetting, wine32::SavedMinAddr()); !why.empty())
        std::printf("another process's memory cannot be reached: %s\n", why.c_str());
    const auto start = std::chrono::steady_clock::now();
    e2e::WineSession wine = wine32::Session();
    const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(wine32::fs::exists(wine.prefix() / ".quayside-ready")) << wine.prefix();
    // win32: a prefix of the 32-bit kind has no syswow64 folder.
    EXPECT_TRUE(wine32::fs::exists(wine.drive_c() / "windows/system32"));
    EXPECT_FALSE(wine32::fs::exists(wine.drive_c() / "windows/syswow64"));
    EXPECT_TRUE(wine32::KeepSessionUp(kSessionSeconds));

    e2e::WineRun run;
    run.program = wine32::ReleaseBuildDir() / "wine32" / "quayside_wine32_exit.exe";
    run.args = {"37"};
    run.timeout = std::chrono::minutes(10);
    const e2e::WineResult first = wine.run(run);
    EXPECT_EQ(first.exit_code, 37) << first.output;
    // Once more in the session that is up: what each further program start costs.
    run.args = {"38"};
    const e2e::WineResult second = wine.run(run);
    EXPECT_EQ(second.exit_code, 38) << second.output;
    std::printf("prefix ready after %.1f s; an i686 program's run: %.1f s starting the session, %.1f s in it\n",
                made, first.seconds, second.seconds);
}

TEST(Wine32Session, Ends) {
    wine32::EndSession();
    EXPECT_EQ(wine32::RestoreMinAddr(wine32::kMinAddrSetting, wine32::SavedMinAddr()), "");
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv); }
