// The shipped quayside.exe with settings files beyond the defaults, each in
// all five releases, against the independent launch oracle: every host byte
// (as the launch leaves it, also where a fatal report stops it), each box
// word for word and in order, the settings file as written back, the
// parameters passed on to the game, whether the host runs or is ended, and
// no call on the host's memory once it was let run.
//
// The table is data: another settings file is tried by adding a row; what
// it must do comes from the oracle, key by key.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/settings_cases.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

using testing::ExpectedLaunch;
using testing::ExpectedStart;

struct OwnedBox {
    std::uint32_t owner;
    std::string caption, text;
    std::uint32_t style;
    bool operator==(const OwnedBox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OwnedBox& box) {
    return out << box.caption << " [owner " << box.owner << ", style " << box.style << "]: " << box.text;
}

std::vector<OwnedBox> ExpectedBoxes(const ExpectedLaunch& expected) {
    std::vector<OwnedBox> boxes;
    for (const int code : expected.warnings)
        boxes.push_back({0, testing::ExpectedBoxCaption(code), testing::ExpectedBoxText(code),
                         testing::ExpectedBoxStyle(code)});
    if (expected.fatal_code != 0)
        boxes.push_back({0, testing::ExpectedBoxCaption(expected.fatal_code),
                         testing::ExpectedBoxText(expected.fatal_code), testing::ExpectedBoxStyle(expected.fatal_code)});
    return boxes;
}

// Host bytes the oracle has the launch change (differing from the host's own), by base-layout address.
std::set<std::uint32_t>* compared_places = new std::set<std::uint32_t>();

// Feeds only the printed figures, which are given for US 1.0, so the other releases return at
// once. The set holds a byte once, however many rows change it.
void CountComparedPlaces(standin::Variant variant, const ExpectedLaunch& expected) {
    if (variant != standin::Variant::US10) return;
    const standin::HostImage original = standin::build_host_image(variant);
    // A change is a run of bytes: one at address A with three new bytes adds A, A + 1 and A + 2.
    for (const standin::ImageChange& change : standin::diff_images(original, expected.image))
        for (std::size_t i = 0; i < change.after.size(); ++i)
            compared_places->insert(change.address + static_cast<std::uint32_t>(i));
}

// One launch of the shipped file, checked against the oracle throughout.
void LaunchAndCompare(const SettingsCase& c, standin::Variant variant) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::string(standin::variant_name(variant)));
    const ExpectedStart start = testing::ExpectedStartOf(c.settings, c.arguments);
    ShippedLauncher launcher({.variant = variant, .settings = c.settings, .arguments = c.arguments});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    if (start.shows_window) {
        EXPECT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
        EXPECT_TRUE(launcher.hosts().empty());
        return;
    }
    const ExpectedLaunch expected =
        testing::ExpectedLaunchOf(variant, c.settings, {.use_debug_scm = start.use_debug_scm});
    CountComparedPlaces(variant, expected);
    const bool fatal = expected.fatal_code != 0;
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, fatal ? 1u : 0u);

    std::vector<OwnedBox> boxes;
    for (const auto& box : launcher.process().message_boxes()) boxes.push_back({box.owner, box.caption, box.text, box.style});
    EXPECT_EQ(boxes, ExpectedBoxes(expected));

    const auto hosts = launcher.hosts();
    ASSERT_EQ(hosts.size(), 1u);
    const emu::ChildProcess& host = *hosts[0];
    EXPECT_EQ(host.command_line, "\"C:\\Games\\Vice City\\gta-vc.exe\"" +
                                     (start.host_parameters.empty() ? "" : " " + start.host_parameters));
    EXPECT_EQ(host.state, fatal ? emu::ChildProcess::State::Ended : emu::ChildProcess::State::Running);
    EXPECT_EQ(host.resumes, fatal ? 0u : 1u);
    EXPECT_FALSE(host.memory_calls.empty());
    EXPECT_EQ(CallsOutsideTheSuspension(host), std::vector<std::string>{});

    const standin::HostImage image(host.memory->read(standin::kImageBase, standin::kImageSize));
    EXPECT_EQ(testing::LaunchImageMismatch(expected, image), "");
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), start.settings_written_back);
}

TEST(ShippedSettings, EachFileLaunchesEveryReleaseAsTheOracleSays) {
    for (const SettingsCase& c : LaunchingSettingsCases())
        for (standin::Variant variant : standin::kViceCityVariants) LaunchAndCompare(c, variant);
    // How far the comparison reaches: host bytes the oracle has these launches
    // change, beside those of the shipped file alone (checked in ShippedLaunch).
    std::set<std::uint32_t> with_the_table;
    std::swap(with_the_table, *compared_places);
    CountComparedPlaces(standin::Variant::US10, testing::ExpectedLaunchOf(standin::Variant::US10, shipped_settings()));
    std::printf("host bytes a launch changes, compared with the oracle (US 1.0): %zu with the shipped file, %zu "
                "with it and this table\n",
                compared_places->size(), [&] {
                    with_the_table.insert(compared_places->begin(), compared_places->end());
                    return with_the_table.size();
                }());
}

TEST(ShippedSettings, EachFatalValueEndsTheLaunchWhereTheOracleSays) {
    for (const auto& [c, variant] : FatalSettingsCases()) LaunchAndCompare(c, variant);
}

}  // namespace
}  // namespace quayside::shipped
