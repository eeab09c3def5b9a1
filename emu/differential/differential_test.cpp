// The runtime cases run once through the emulator's stubs (the 32-bit DLL in
// an emulated process) and once under wine64 (the 64-bit program against its
// msvcrt and kernel32); every case must give the same result, or differ
// only where 32-bit and 64-bit Windows legitimately differ, as noted below.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/runner.hpp"
#include "emu/host_program.hpp"
#include "emu/process.hpp"

namespace {

namespace fs = std::filesystem;

// Cases whose results may differ between the two runs, and why.
// None of them is a 32-bit/64-bit difference: in each but the last, wine's
// kernel32 answers other than Windows' own memory and process manager (as it
// is documented; no Windows runs here), and the emulator keeps the Windows
// answer that the shipped files are written against. The last is what the
// emulator leaves out of Windows' memory manager: copy-on-write.
const std::map<std::string, std::string> kLegitimateDifferences = {
    {"VirtualProtect size 0",
     "wine changes the page of the address; Windows refuses a size of 0 with ERROR_INVALID_PARAMETER (87)"},
    {"VirtualProtect past the block",
     "a range that leaves its allocation: wine says ERROR_INVALID_PARAMETER (87), Windows ERROR_INVALID_ADDRESS "
     "(487)"},
    {"VirtualProtect released",
     "released memory: wine says ERROR_INVALID_PARAMETER (87), Windows ERROR_INVALID_ADDRESS (487)"},
    {"VirtualProtectEx size 0",
     "as VirtualProtect: wine changes the page, Windows refuses a size of 0 with ERROR_INVALID_PARAMETER (87)"},
    {"VirtualProtectEx unmapped",
     "no memory there: wine says ERROR_INVALID_PARAMETER (87), Windows ERROR_INVALID_ADDRESS (487)"},
    {"ReadProcessMemory unmapped",
     "no memory there: wine says ERROR_NOACCESS (998), Windows ERROR_PARTIAL_COPY (299) with nothing copied"},
    {"WriteProcessMemory unmapped",
     "no memory there: wine says ERROR_ACCESS_DENIED (5), Windows ERROR_INVALID_ADDRESS (487) from making the "
     "range writable"},
    {"WriteProcessMemory read-only header",
     "wine writes into a read-only page of another process; Windows makes only execute pages writable for the "
     "write and refuses read-only and no-access pages with ERROR_NOACCESS (998), writing nothing"},
    {"ReadProcessMemory header after the refusal", "what the refused write above left: nothing on Windows"},
    {"WriteProcessMemory no-access page", "as for the read-only header: wine writes, Windows refuses with 998"},
    {"ReadProcessMemory after the no-access refusal", "what the refused write above left: nothing on Windows"},
    {"FormatMessageA ",
     "wine's system message texts are shorter ones of its own (\"File not found.\"); the emulator gives Windows' "
     "texts (\"The system cannot find the file specified.\")"},
    {"RegQueryValueExA through a key for writing",
     "both refuse with ERROR_ACCESS_DENIED (5); wine clears the caller's buffer, the emulator leaves it as it was "
     "(not compared with Windows here)"},
    {"TerminateProcess again",
     "a process that has ended: wine ends it again and succeeds, Windows refuses with ERROR_ACCESS_DENIED (5)"},
    {"VirtualProtectEx back",
     "the emulator has no copy-on-write: an image page made writable and not yet written reads as "
     "PAGE_EXECUTE_READWRITE (0x40), where Windows and wine say PAGE_EXECUTE_WRITECOPY (0x80); no shipped file "
     "looks at the protection it gets back after making a page writable"},
};

fs::path fresh_folder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("differential_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

using Results = std::vector<std::pair<std::string, std::string>>;  // in case order

void add_line(Results& results, const std::string& line) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) return;
    results.emplace_back(line.substr(0, tab), line.substr(tab + 1));
}

Results run_in_emulator(const fs::path& folder) {
    emu::Process p(emu::Process::Options{.working_folder = folder});
    const auto loaded = p.load_library((fs::path(QUAYSIDE_RELEASE_DIR) / "emu/differential/runtime_cases.dll").string());
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    if (!loaded.ok()) return {};
    constexpr std::uint32_t kSize = 0x20000;
    const std::uint32_t buffer = p.heap_alloc(kSize);
    const emu::RunResult run = p.call(p.export_address(loaded.handle, "RunRuntimeCases"), {buffer, kSize});
    EXPECT_TRUE(run.ok()) << run.describe();
    EXPECT_LT(run.eax(), kSize);
    Results results;
    std::istringstream lines(p.read_string(buffer, kSize));
    for (std::string line; std::getline(lines, line);) add_line(results, line);
    return results;
}

Results run_under_wine(const fs::path& folder) {
    e2e::WineSession wine(e2e::default_prefix());
    e2e::WineRun run;
    run.program = fs::path(QUAYSIDE_WINE_DIR) / "emu/differential/runtime_cases.exe";
    run.working_dir = folder;
    const e2e::WineResult result = wine.run(run);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    Results results;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("case ", 0) == 0) add_line(results, line.substr(5));
    }
    return results;
}

TEST(RuntimeDifferential, EveryCaseGivesTheSameResultInTheEmulatorAndUnderWine) {
    const fs::path emulated_folder = fresh_folder("emulated"), wine_folder = fresh_folder("wine");
    // The stand-in host that the process cases start: the i686 program file
    // in the emulator, the x86_64 one under wine; both hold the release 1 image at 0x401000.
    const std::vector<std::uint8_t> host = emu::standin_host_program(standin::Variant::US10);
    e2e::write_file(emulated_folder / "diff_host.exe", std::string_view(reinterpret_cast<const char*>(host.data()), host.size()));
    fs::copy_file(fs::path(QUAYSIDE_WINE_DIR) / "standin/host/gta-vc/variants/r1/gta-vc.exe", wine_folder / "diff_host.exe");
    const Results emulated = run_in_emulator(emulated_folder);
    const Results real = run_under_wine(wine_folder);
    ASSERT_FALSE(emulated.empty());
    ASSERT_EQ(emulated.size(), real.size());
    int equal = 0, explained = 0;
    for (std::size_t i = 0; i < emulated.size(); ++i) {
        const auto& [name, result] = emulated[i];
        ASSERT_EQ(real[i].first, name) << "case " << i;
        if (real[i].second == result) {
            ++equal;
            continue;
        }
        if (const auto note = kLegitimateDifferences.find(name); note != kLegitimateDifferences.end()) {
            ++explained;
            std::printf("differs as noted: %s\n  emulated: %s\n  wine64:   %s\n  (%s)\n", name.c_str(), result.c_str(),
                        real[i].second.c_str(), note->second.c_str());
            continue;
        }
        ADD_FAILURE() << name << "\n  emulated: " << result << "\n  wine64:   " << real[i].second;
    }
    std::printf("%zu runtime cases: %d equal, %d differ as noted\n", emulated.size(), equal, explained);
    fs::remove_all(emulated_folder);
    fs::remove_all(wine_folder);
}

}  // namespace
