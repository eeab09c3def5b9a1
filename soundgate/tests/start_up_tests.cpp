// soundgate's DLL entry and its start-up at the host's entry point, in each
// release: after loading only the entry's 5 bytes have changed; running the
// entry loads both libraries, applies the whole patch set at translated
// addresses, puts the 5 bytes back and reaches the host's own start-up code
// by a jump, with the loader's stack.
#include <gtest/gtest.h>

#include <set>

#include "common/patch.hpp"
#include "soundgate/tests/expected_writes.hpp"
#include "soundgate/tests/soundgate_process.hpp"
#include "standin/host/places/soundgate_patch_set.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

class StartUpInEachRelease : public ::testing::TestWithParam<Variant> {};

TEST_P(StartUpInEachRelease, TheDllEntryOnlyDivertsTheHostEntryAndLoadsNothing) {
    Soundgate sg({.variant = GetParam()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    const emu::Process& p = sg.process();
    const std::uint32_t entry = sg.at(standin::kHostEntryPoint);

    const auto changes = p.host_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].address, entry);
    ASSERT_EQ(changes[0].after.size(), 5u);
    EXPECT_EQ(changes[0].after[0], quayside::kJumpOpcode);
    const std::uint32_t target =
        quayside::relative_target(entry, static_cast<std::int32_t>(quayside::decode_le(changes[0].after.data() + 1, 4)));
    EXPECT_TRUE(sg.inside(target)) << "the entry leads into soundgate";

    EXPECT_EQ(p.find_module("mss32hooked.dll"), nullptr);
    EXPECT_EQ(p.find_module("vcversion.dll"), nullptr);
    EXPECT_TRUE(p.debug_lines().empty());
    for (std::uint32_t address : {standin::kImageBase, entry, sg.at(0x453684), sg.at(0x7D7438), standin::kImageEnd - 1})
        EXPECT_EQ(p.protection(address), emu::kPageExecuteReadWrite) << std::hex << address << ": the whole image, once";
}

TEST_P(StartUpInEachRelease, TheEntryRunAppliesThePatchSetAndStartsTheHost) {
    Soundgate sg({.variant = GetParam()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    const emu::RunResult run = sg.start();
    expect_host_started(sg, run);
    EXPECT_NE(sg.process().find_module("mss32hooked.dll"), nullptr);
    EXPECT_NE(sg.process().find_module("vcversion.dll"), nullptr);
    // The game folder has no plug-ins here; each absent one is named.
    EXPECT_EQ(sg.process().debug_lines(),
              (std::vector<std::string>{"Soundgate: opbridge.asi is not in the game folder; not loaded.",
                                        "Soundgate: streetflow.asi is not in the game folder; not loaded."}));
    expect_patch_set_applied(sg);
}

INSTANTIATE_TEST_SUITE_P(Releases, StartUpInEachRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// Places the tables name for themselves, in the release where translation
// moves them most.
TEST(PatchSet, NamedPlacesHoldTheirValues) {
    Soundgate sg({.variant = Variant::GER11});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    const emu::Process& p = sg.process();

    // The entry written twice ends 0xFF 0x00 0xFF; its other five bytes stay.
    const std::uint32_t twice = sg.at(0x688160);
    EXPECT_EQ(p.read(twice, 3), (std::vector<std::uint8_t>{0xFF, 0x00, 0xFF}));
    for (const emu::HostChange& change : p.host_changes())
        for (std::uint32_t a = change.address; a < change.address + change.after.size(); ++a)
            EXPECT_FALSE(a >= twice + 3 && a < twice + 8) << std::hex << a;

    EXPECT_EQ(p.read_string(sg.at(0x703A34), 16), "loadsc0");
    EXPECT_EQ(p.read_u8(sg.at(0x703A34) + 7), 0);
    // The loading-screen call reaches 0x4A6DA0 of this release.
    EXPECT_EQ(p.read_u8(sg.at(0x4A5C3F)), quayside::kCallOpcode);
    EXPECT_EQ(quayside::relative_target(sg.at(0x4A5C3F), static_cast<std::int32_t>(p.read_u32(sg.at(0x4A5C3F) + 1))),
              sg.at(0x4A6DA0));
    EXPECT_LE(p.read_u32(sg.at(0x703AB4)), 6u);
    EXPECT_EQ(p.read_u32(sg.at(0x42AE8D)), sg.at(0x94EAF8));
    EXPECT_EQ(p.read_u32(sg.at(0x4A4B50)), sg.at(0x703A34));
    EXPECT_EQ(p.read_u32(sg.at(0x4A69D5)), sg.at(0x703A34));
}

// The call written at 0x4A5C3F reaches 0x4A6DA0 wherever the release puts
// the two, also when it moves them apart.
TEST(PatchSet, TheLoadingScreenCallFollowsItsTargetWhereverItLies) {
    Soundgate sg({.release = ReleaseService::Uneven});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    const emu::Process& p = sg.process();
    EXPECT_EQ(p.read_u8(0x4A5C3F), quayside::kCallOpcode);
    EXPECT_EQ(p.read_u32(0x4A5C40), 0x4A6DC0u - 0x4A5C44u);
}

// The test's own table of redirected operands and the stand-in's
// transcription name the same sites.
TEST(PatchSet, TheRedirectedOperandsAreTheTranscribedOnes) {
    std::set<std::uint32_t> typed;
    for (const auto& [operand, word] : redirected_operands()) typed.insert(operand);
    const auto& transcribed = standin::soundgate_patch_set::kOperandsToOwnConstants;
    EXPECT_EQ(typed, std::set<std::uint32_t>(transcribed.begin(), transcribed.end()));
}

}  // namespace
}  // namespace soundgate::test
