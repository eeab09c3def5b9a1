// Prints what the emulated process costs: setting up a process, loading a
// DLL and running its entry (instructions and wall time), calls into a DLL,
// and commands through the stand-in script interpreter.
//
//   emu_bench [release build folder] [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "emu/process.hpp"
#include "emu/standin_host.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes totals for the whole run and prints averages. The instruction average is an integer
// division, so it drops the fraction (1999 instructions over 1000 runs print as 1), and
// repetitions must not be zero.
void print(const char* what, double total_ms, int repetitions, std::uint64_t instructions) {
    std::printf("%-44s %10.3f ms  %12llu instructions  (%d runs)\n", what, total_ms / repetitions,
                static_cast<unsigned long long>(instructions / static_cast<std::uint64_t>(repetitions)), repetitions);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path release = argc > 1 ? argv[1] : QUAYSIDE_RELEASE_DIR;
    // atoi gives 0 for text that is not a number, and max lifts that and negative counts to 1, so
    // the divisions in print never see zero.
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const auto probe = release / "emu/testdlls/emu_probe.dll";
    const auto vcversion = release / "standin/vcversion/vcversion.dll";
    if (!std::filesystem::exists(probe) || !std::filesystem::exists(vcversion)) {
        std::fprintf(stderr, "emu_bench: build the release configuration first (%s)\n", release.c_str());
        return 1;
    }

    {
        const auto start = Clock::now();
        // Each pass constructs and destroys a process, so the time includes the teardown. No
        // instruction count is read here, hence the 0 passed to print.
        for (int i = 0; i < repetitions; ++i) emu::Process process;
        print("process with host image", milliseconds_since(start), repetitions, 0);
    }

    const std::pair<const char*, std::filesystem::path> libraries[] = {{"load + entry: vcversion.dll", vcversion},
                                                                       {"load + entry: emu_probe.dll (C++ runtime)", probe}};
    for (const auto& [what, file] : libraries) {
        double total = 0;
        std::uint64_t instructions = 0;
        for (int i = 0; i < repetitions; ++i) {
            // A fresh process for each pass, so that no pass finds the library already loaded by
            // the one before.
            emu::Process process;
            process.provide_library(file.filename().string(), file);
            // The clock starts only now, which keeps constructing the process and registering the
            // file out of the load time.
            const auto start = Clock::now();
            const auto loaded = process.load_library(file.filename().string());
            total += milliseconds_since(start);
            if (!loaded.ok()) {
                std::fprintf(stderr, "emu_bench: %s\n", loaded.error.c_str());
                return 1;
            }
            instructions += process.instructions();
        }
        print(what, total, repetitions, instructions);
    }

    {
        emu::Process process;
        process.provide_library("emu_probe.dll", probe);
        const auto loaded = process.load_library("emu_probe.dll");
        const std::uint32_t half = process.export_address(loaded.handle, "ProbeHalf");
        const std::uint32_t vector_sum = process.export_address(loaded.handle, "ProbeVectorSum");
        // Single calls are short, so more of them are averaged: the default 20 repetitions make
        // 1000 calls per case.
        const int calls = repetitions * 50;
        struct Case {
            const char* what;
            std::uint32_t function;
            std::uint32_t argument;
        };
        // The first two cases call the same export; only the argument, 8 or 7, selects the path
        // being measured.
        for (const Case& c : {Case{"call: plain return", half, 8}, Case{"call: C++ throw and catch", half, 7},
                              Case{"call: vector of 100 on the heap", vector_sum, 100}}) {
            // All cases share one process whose counter keeps running, so each case reports the
            // difference from this reading.
            const std::uint64_t before = process.instructions();
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) process.call(c.function, {c.argument});
            print(c.what, milliseconds_since(start), calls, process.instructions() - before);
        }
        // These counts are printed as they come, not divided by the number of calls as in the
        // lines above.
        std::printf("%-44s", "instructions by module:");
        for (const auto& [module, count] : process.instructions_by_module())
            std::printf(" %s=%llu", module.c_str(), static_cast<unsigned long long>(count));
        std::printf("\n");
    }

    {
        emu::Process process;
        emu::StandInHost host(process);
        const int commands = repetitions * 100;
        // Read after the host is set up, so its construction counts neither as instructions nor as
        // time.
        const std::uint64_t before = process.instructions();
        const auto start = Clock::now();
        for (int i = 0; i < commands; ++i) host.run_command(100, {emu::ScriptArg::i32(i)});
        print("script command (host case, frame check)", milliseconds_since(start), commands,
              process.instructions() - before);
    }
    return 0;
}
