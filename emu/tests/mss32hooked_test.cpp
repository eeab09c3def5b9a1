// The stand-in of the real sound library: exactly the 88 decorated names,
// and every call recorded with its arguments and return address, its own
// result returned.
#include <set>
#include <sstream>

#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

// Holds the built library against a text list of exports twice, once by its export table and once
// by calling each function. The order of the list matters: the call test expects the export at
// index n to return 0x55A00000 + n. The library keeps its own record of calls in emulated memory
// and exports that record's address, so the fixture looks the address up once and the tests read
// the count and the fields directly.
struct SoundExport {
    std::string name;
    int arguments;  // -1: variable
};

// Blank lines and lines starting with # are skipped; the others give a name and a count. A count
// that is neither a number nor "variable" makes std::stoi throw, which fails the test.
std::vector<SoundExport> sound_exports() {
    std::ifstream in(MSS32HOOKED_EXPORTS);
    std::vector<SoundExport> exports;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        SoundExport e;
        std::string count;
        fields >> e.name >> count;
        e.arguments = count == "variable" ? -1 : std::stoi(count);
        exports.push_back(e);
    }
    return exports;
}

// Four arguments give "_AIL_open_digital_driver@16", since stdcall decoration counts bytes. A
// variable export keeps its bare name, as RIB_register_interface does.
std::string decorated(const SoundExport& e) {
    return e.arguments < 0 ? e.name : "_" + e.name + "@" + std::to_string(4 * e.arguments);
}

class SoundLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        process_.provide_library("mss32hooked.dll", release_dir() / "standin/mss32hooked/mss32hooked.dll");
        const auto loaded = process_.load_library("mss32hooked");
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        library_ = loaded.handle;
        log_ = process_.export_address(library_, "mss32hooked_calls");
        ASSERT_NE(log_, 0u);
    }
    std::uint32_t calls() const { return process_.read_u32(log_); }
    // Records start 8 bytes into the log and take 32 bytes each. Argument 0 of call 1 is thus at
    // log_ + 8 + 32 + 12 = log_ + 52. Offsets 12 to 27 leave room for four arguments before the
    // return address at 28.
    std::uint32_t call_field(std::uint32_t call, std::uint32_t offset) const { return process_.read_u32(log_ + 8 + 32 * call + offset); }

    Process process_;
    std::uint32_t library_ = 0, log_ = 0;
};

TEST_F(SoundLibrary, ExportsExactlyTheEightyEightDecoratedNames) {
    const auto exports = sound_exports();
    ASSERT_EQ(exports.size(), 88u);
    // The log is an export too, so the set comparison, which also catches surplus names, needs it
    // beside the decorated ones.
    std::set<std::string> expected{"mss32hooked_calls"};
    for (const auto& e : exports) expected.insert(decorated(e));
    std::set<std::string> actual;
    for (const auto& [name, address] : process_.module(library_)->exports_by_name) actual.insert(name);
    EXPECT_EQ(actual, expected);
    for (const char* name : {"_AIL_startup@0", "_AIL_open_digital_driver@16", "_AIL_set_3D_position@16",
                             "_AIL_stream_ms_position@12", "RIB_register_interface", "_RIB_provider_library_handle@0"})
        EXPECT_TRUE(actual.count(name)) << name;
}

TEST_F(SoundLibrary, EveryExportRecordsItsCallAndReturnsItsOwnResult) {
    const auto exports = sound_exports();
    for (std::uint32_t index = 0; index < exports.size(); ++index) {
        const SoundExport& e = exports[index];
        SCOPED_TRACE(e.name);
        const std::uint32_t function = process_.export_address(library_, decorated(e));
        ASSERT_NE(function, 0u);
        std::vector<std::uint32_t> args;
        // Values differ for each call and position, so a stale or swapped argument shows: the
        // third export's second argument is 0x3001. A variable export is tried with three.
        for (int a = 0; a < (e.arguments < 0 ? 3 : e.arguments); ++a) args.push_back(0x1000 * (index + 1) + a);
        const RunResult result = process_.call(function, args, e.arguments < 0 ? Convention::Cdecl : Convention::Stdcall);
        ASSERT_TRUE(result.ok()) << result.describe();
        EXPECT_EQ(result.eax(), 0x55A00000u + index);
        // A stdcall function removes its arguments, a cdecl one leaves them: after three words ESP
        // stays 12 bytes below the top.
        EXPECT_EQ(result.registers.esp, process_.stack_top() - (e.arguments < 0 ? 4 * args.size() : 0));
        ASSERT_EQ(calls(), index + 1);
        EXPECT_EQ(process_.read_string(call_field(index, 0)), e.name);
        EXPECT_EQ(call_field(index, 8), e.arguments < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.arguments));
        for (std::size_t a = 0; a < args.size(); ++a) EXPECT_EQ(call_field(index, 12 + 4 * static_cast<std::uint32_t>(a)), args[a]);
        // The return address was pushed after the arguments and still lies in memory after the
        // return, with two arguments at the stack top less 12.
        EXPECT_EQ(call_field(index, 28), process_.read_u32(process_.stack_top() - 4 * args.size() - 4))
            << "the return address the caller pushed";
    }
}

}  // namespace
}  // namespace emu::test
