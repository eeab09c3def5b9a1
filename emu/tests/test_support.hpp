// Shared helpers of the emulator tests: where the other builds are, and the
// assembled snippets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "emu/process.hpp"
#include "emu/temp_folder.hpp"

namespace emu::test {

// The environment variable wins only when it is set and not empty; set to "" it counts as unset
// and gives the fallback.
inline std::filesystem::path build_dir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != 0) return value;
    return fallback;
}

// The quoted name is the environment variable looked up at run time; the bare one is a macro fixed
// when the tests are built.
inline std::filesystem::path release_dir() { return build_dir("QUAYSIDE_RELEASE_DIR", QUAYSIDE_RELEASE_DIR); }
inline std::filesystem::path wine_dir() { return build_dir("QUAYSIDE_WINE_DIR", QUAYSIDE_WINE_DIR); }
inline std::filesystem::path vcversion_dll() { return release_dir() / "standin/vcversion/vcversion.dll"; }
inline std::filesystem::path test_dll(const std::string& name) { return release_dir() / "emu/testdlls" / name; }

// A file that cannot be opened gives an empty vector, not an error, so callers must check for
// that.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The snippets of asm/snippets.asm, mapped executable at their origin.
enum class Snippet {
    // The order must match the address table at the start of snippets.bin: CallEcx is entry 4,
    // read from 0x30000010.
    SumAndFlag, Spin, Invalid, ReadNull, CallEcx, StackDeltaStdcall2, StackDeltaCdecl1, StackDeltaThiscall1,
    WriteWord, FaultInCallee, CallFloat, MultiplyPop, RestoreEntry, RestoreEntryData, Return42, Return42End, ReadWord
};
inline constexpr std::uint32_t kSnippetOrigin = 0x30000000;

// A failed ASSERT returns from this function only, so the caller runs on unless it checks.
inline void map_snippets(Process& process) {
    const auto bytes = read_file(std::filesystem::path(EMU_TEST_ASM_DIR) / "snippets.bin");
    ASSERT_FALSE(bytes.empty()) << "snippets.bin missing";
    ASSERT_EQ(process.virtual_alloc(kSnippetOrigin, static_cast<std::uint32_t>(bytes.size()), 0x3000, kPageExecuteRead),
              kSnippetOrigin);
    process.write(kSnippetOrigin, bytes);
}

// Needs map_snippets first; the table's word is returned unadjusted, as an absolute address.
inline std::uint32_t snippet(const Process& process, Snippet which) {
    return process.read_u32(kSnippetOrigin + 4 * static_cast<std::uint32_t>(which));
}

// A temporary folder, removed at the end of the test.
using TempFolder = emu::TempFolder;

}  // namespace emu::test
