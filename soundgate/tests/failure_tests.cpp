// What soundgate does when its start-up cannot do its work: without the real
// sound library, without a usable release service, with a release it has no
// tables for, or when the host image cannot be made writable. In each case
// the host still reaches its own start-up code with the loader's stack, and
// nothing of the host has changed but the entry's 5 bytes, written and put
// back (or, when the image stays locked, not even those).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "soundgate/tests/expected_writes.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

// A failure mode, met in every release; the stand-in host's release only
// changes where things lie.
struct FailureCase {
    const char* name;
    Setup setup;
    const char* debug_line;        // the one line of the DLL entry or the patch set, or null for none
    bool sound_library_loaded;     // and its forwarders in use
};

const FailureCase kFailureModes[] = {
    {"SoundLibraryMissing", {.sound = SoundLibrary::Missing}, nullptr, false},
    {"ReleaseServiceMissing", {.release = ReleaseService::Missing},
     "Soundgate: the game is left unpatched: vcversion.dll not found", true},
    {"DetectVersionMissing", {.release = ReleaseService::AdjustOffsetOnly},
     "Soundgate: the game is left unpatched: vcversion.dll has no DetectVersion", true},
    {"AdjustOffsetMissing", {.release = ReleaseService::DetectVersionOnly},
     "Soundgate: the game is left unpatched: vcversion.dll has no AdjustOffset", true},
    {"Release0", {.release = ReleaseService::Release0},
     "Soundgate: the game is left unpatched: vcversion.dll reports release 0", true},
    {"Release6", {.release = ReleaseService::Release6},
     "Soundgate: the game is left unpatched: vcversion.dll reports release 6", true},
    {"HostImageLocked", {.lock_host_protection = true},
     "Soundgate: the game's image could not be made writable (error 487): nothing is patched, no plug-in is "
     "started and mss32hooked.dll is not loaded.",
     false},
};

// Hosts that the release service itself does not take for a supported release.
const FailureCase kForeignHosts[] = {
    {"UnrecognisedHost", {.variant = Variant::Unrecognised},
     "Soundgate: the game is left unpatched: vcversion.dll reports release 0", true},
    {"GtaThreeHost", {.variant = Variant::GTA3_10},
     "Soundgate: the game is left unpatched: vcversion.dll reports release 0", true},
};

void expect_host_starts_unpatched(const FailureCase& c) {
    Soundgate sg(c.setup);
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    emu::Process& p = sg.process();
    const std::uint32_t entry = sg.at(standin::kHostEntryPoint);
    const bool diverted = !c.setup.lock_host_protection;
    EXPECT_EQ(p.host_changes().size(), diverted ? 1u : 0u) << "after loading: the entry, or nothing";

    expect_host_started(sg, sg.start());
    EXPECT_TRUE(p.host_changes().empty()) << "changed at " << std::hex << p.host_changes().front().address;
    for (const emu::HostWrite& write : p.host_writes())
        EXPECT_TRUE(write.address >= entry && write.address + write.after.size() <= entry + 5) << std::hex << write.address;
    EXPECT_EQ(p.host_writes().size() != 0, diverted);

    // The start-up says why it does not start the plug-ins, unless the entry
    // could not be diverted and it never ran.
    std::vector<std::string> lines;
    if (c.debug_line) lines.push_back(c.debug_line);
    if (diverted)
        lines.push_back(c.sound_library_loaded
                            ? "Soundgate: opbridge.asi and streetflow.asi are not started: the game is left unpatched, "
                              "as no Vice City release was identified."
                            : "Soundgate: opbridge.asi and streetflow.asi are not started: the game is left unpatched, "
                              "as mss32hooked.dll did not load.");
    EXPECT_EQ(p.debug_lines(), lines);

    ASSERT_EQ(sg.sound_library() != nullptr, c.sound_library_loaded);
    const emu::RunResult call = p.call(sg.export_address("_AIL_set_preference@8"), {3, 4});
    ASSERT_TRUE(call.ok()) << call.describe();
    EXPECT_EQ(call.registers.esp, p.stack_top());
    if (c.sound_library_loaded) {
        ASSERT_EQ(sg.sound_call_count(), 1u) << "the forwarders work without the patch set";
        EXPECT_EQ(sg.sound_call(0).name, "AIL_set_preference");
        EXPECT_EQ(call.eax(), 0x55A00000u + sg.sound_call(0).index);
    } else {
        EXPECT_EQ(call.eax(), 0u);
    }
}

class StartUpFailure : public ::testing::TestWithParam<std::tuple<FailureCase, Variant>> {};

TEST_P(StartUpFailure, TheHostStartsUnpatched) {
    FailureCase c = std::get<0>(GetParam());
    c.setup.variant = std::get<1>(GetParam());
    expect_host_starts_unpatched(c);
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, StartUpFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailureModes),
                                            ::testing::ValuesIn(standin::kViceCityVariants)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(standin::variant_name(std::get<1>(info.param)));
                         });

class ForeignHost : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ForeignHost, TheHostStartsUnpatched) { expect_host_starts_unpatched(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ForeignHost, ::testing::ValuesIn(kForeignHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace soundgate::test
