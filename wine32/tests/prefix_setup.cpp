// The ctest fixture wine32_prefix: makes the layer's i386 wine prefix once
// (the first start in a new prefix takes minutes under qemu), so that every
// test of the layer finds it ready. Also the layer's first check: a program
// of the i686 release build starts, runs and ends with its own exit code.
#include <gtest/gtest.h>

#include <chrono>

#include "wine32/layer.hpp"

namespace {

TEST(Wine32Prefix, IsMadeAndRunsAnI686Program) {
    const auto start = std::chrono::steady_clock::now();
    e2e::WineSession wine = wine32::Session();
    const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(wine32::fs::exists(wine.prefix() / ".quayside-ready")) << wine.prefix();
    // win32: a prefix of the 32-bit kind has no syswow64 folder.
    EXPECT_TRUE(wine32::fs::exists(wine.drive_c() / "windows/system32"));
    EXPECT_FALSE(wine32::fs::exists(wine.drive_c() / "windows/syswow64"));

    e2e::WineRun run;
    run.program = wine32::ReleaseBuildDir() / "wine32" / "quayside_wine32_exit.exe";
    run.args = {"37"};
    run.timeout = std::chrono::minutes(5);
    const e2e::WineResult result = wine.run(run);
    EXPECT_EQ(result.exit_code, 37) << result.output;
    std::printf("prefix ready after %.1f s; one i686 program's run: %.1f s\n", made, result.seconds);
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv); }
