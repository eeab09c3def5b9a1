// The install offer of the shipped quayside.exe, in the emulated process: a
// launch over a game folder where Quayside's files are unpacked but the
// bridge is not installed (or an older one is) asks first, in one box; each
// answer leaves the folder, the game and quayside.ini as the launch oracle
// says, and a second launch over what the first left asks again only after
// Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "e2e/launcher_run.hpp"
#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

using Files = std::map<std::string, std::string>;  // name -> contents
using testing::OfferAnswer;

constexpr std::uint32_t kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

std::string Bridge() { return read_text(dist_dir() / "soundgate.dll"); }
std::string GameLibrary() { return read_text(release_dir() / "standin/mss32hooked/mss32hooked.dll"); }

// The bridge with another file version in its version resource ("0.9.0.0"):
// the fixed part's file version, after its signature 0xFEEF04BD.
std::string BridgeOfVersion(unsigned major, unsigned minor) {
    std::string bytes = Bridge();
    const std::size_t at = bytes.find(std::string("\xBD\x04\xEF\xFE", 4));
    if (at == std::string::npos) {
        ADD_FAILURE() << "no version resource";
        return bytes;
    }
    const std::uint32_t high = major << 16 | minor;
    for (int i = 0; i < 4; ++i) {
        bytes[at + 8 + i] = static_cast<char>(high >> (8 * i));
        bytes[at + 12 + i] = 0;
    }
    return bytes;
}

// The release archive unpacked into the game folder, the game's own sound library there.
Files Unpacked() {
    return {{"soundgate.dll", Bridge()},
            {"opbridge.asi", read_text(dist_dir() / "opbridge.asi")},
            {"streetflow.asi", read_text(dist_dir() / "streetflow.asi")},
            {"mss32.dll", GameLibrary()}};
}
Files Installed(const std::string& bridge) {
    Files files = Unpacked();
    files["mss32.dll"] = bridge;
    files["mss32hooked.dll"] = GameLibrary();
    return files;
}

struct Launch {
    emu::RunResult run;
    std::vector<emu::MessageBoxCall> boxes;
    Files after;  // the game folder, the launcher's own files left out
    std::string settings;
    std::size_t hosts = 0;
    bool host_resumed = false;
};

// One launch over `files`, the offer's box answered with `answer`.
Launch LaunchOver(const Files& files, std::uint32_t answer, const std::string& settings) {
    ShippedLauncher launcher({.settings = settings});
    EXPECT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    for (const auto& [name, bytes] : files) e2e::write_file(launcher.game_folder() / name, bytes);
    launcher.process().answer_message_boxes([answer](const emu::MessageBoxCall& box) {
        return box.style == testing::kExpectedOfferStyle ? answer : kIdOk;
    });
    Launch launch;
    launch.run = launcher.run();
    EXPECT_EQ(launch.run.status, emu::RunStatus::Exited) << launch.run.describe();
    launch.boxes = launcher.process().message_boxes();
    launch.settings = read_text(launcher.game_folder() / "quayside.ini");
    launch.after = e2e::FolderFiles(launcher.game_folder());
    for (const char* own : {"quayside.exe", "quayside.ini", "vcversion.dll", "gta-vc.exe"}) launch.after.erase(own);
    const auto hosts = launcher.hosts();
    launch.hosts = hosts.size();
    launch.host_resumed = hosts.size() == 1 && hosts[0]->resumes == 1;
    return launch;
}

struct OfferCase {
    std::string name;
    Files before;
    std::uint32_t answer;
    OfferAnswer oracle_answer;
    Files after;            // the game folder after the launch
    bool started;           // the game was started (and resumed)
    bool asked_again;       // a second launch over what this one left asks
    std::string piece;      // a piece of the question
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

std::vector<OfferCase> Cases() {
    return {
        {"yes_installs_then_launches", Unpacked(), kIdYes, OfferAnswer::Yes, Installed(Bridge()), true, false,
         "Quayside's sound-library bridge is not installed in the game folder \"C:\\Games\\Vice City\""},
        {"no_launches_as_it_is_and_never_asks_again", Unpacked(), kIdNo, OfferAnswer::No, Unpacked(), true, false,
         "Yes: install it now, as quayside.exe -install does, then start the game."},
        {"cancel_starts_nothing_and_asks_again", Unpacked(), kIdCancel, OfferAnswer::Cancel, Unpacked(), false, true,
         "Cancel: start nothing."},
        {"yes_updates_an_older_bridge", Installed(BridgeOfVersion(0, 9)), kIdYes, OfferAnswer::Yes,
         Installed(Bridge()), true, false,
         "has Quayside's sound-library bridge of version 0.9.0.0, older than the soundgate.dll beside quayside.exe "
         "(version 1.0.0.0)."},
    };
}

class ShippedInstallOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ShippedInstallOffer, EachAnswerLeavesWhatItSays) {
    const OfferCase& c = GetParam();
    const std::string settings = shipped_settings();
    const testing::ExpectedStart expected = testing::ExpectedStartOf(settings, "", c.oracle_answer);
    ASSERT_TRUE(expected.offers_install);

    const Launch first = LaunchOver(c.before, c.answer, settings);
    ASSERT_FALSE(first.boxes.empty());
    const emu::MessageBoxCall& question = first.boxes[0];
    EXPECT_EQ(question.caption, testing::kExpectedOfferCaption);
    EXPECT_EQ(question.style, testing::kExpectedOfferStyle);
    EXPECT_EQ(question.owner, 0u) << "a direct start has no window";
    EXPECT_NE(question.text.find(c.piece), std::string::npos) << question.text;
    for (const char* brings : {"patch set", "38 script opcodes (opbridge.asi)", "traffic plug-in (streetflow.asi)"})
        EXPECT_NE(question.text.find(brings), std::string::npos) << brings << "\n" << question.text;
    EXPECT_EQ(first.boxes.size(), 1u) << "a plain install shows no box of its own; the launch none";
    for (std::size_t i = 1; i < first.boxes.size(); ++i) ADD_FAILURE() << first.boxes[i].caption << ": " << first.boxes[i].text;

    EXPECT_TRUE(first.after == c.after) << "the game folder after the answer";
    EXPECT_EQ(first.hosts, c.started ? 1u : 0u);
    EXPECT_EQ(first.host_resumed, c.started);
    EXPECT_EQ(first.run.exit_code, c.started ? 0u : testing::kExpectedCancelledExitCode);
    EXPECT_EQ(first.settings, c.started ? expected.settings_written_back : settings);

    // The next launch, over what this one left.
    Files left = first.after;
    const Launch second = LaunchOver(left, kIdCancel, first.settings);
    const bool asked = !second.boxes.empty() && second.boxes[0].style == testing::kExpectedOfferStyle;
    EXPECT_EQ(asked, c.asked_again);
    EXPECT_EQ(second.hosts, c.asked_again ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ShippedInstallOffer, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

// A folder the install would stop on launches as it is, without a question:
// the game's own library missing, another mod's library as mss32.dll, the
// bridge beside the launcher missing (as in every other launch test).
TEST(ShippedInstallOfferNotAsked, WhereTheInstallWouldStopTheLaunchGoesOn) {
    const std::string settings = shipped_settings();
    Files no_library = Unpacked();
    no_library.erase("mss32.dll");
    Files other = Unpacked();
    other["mss32.dll"] = read_text(release_dir() / "standin/vcversion/vcversion.dll");
    Files no_bridge = Unpacked();
    no_bridge.erase("soundgate.dll");
    for (const auto& [name, files] : std::vector<std::pair<std::string, Files>>{
             {"no sound library", no_library}, {"another mod's library", other}, {"no soundgate.dll", no_bridge},
             {"installed and current", Installed(Bridge())}}) {
        SCOPED_TRACE(name);
        const Launch launch = LaunchOver(files, kIdCancel, settings);
        for (const auto& box : launch.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
        EXPECT_EQ(launch.hosts, 1u);
        EXPECT_TRUE(launch.host_resumed);
        EXPECT_EQ(launch.run.exit_code, 0u);
        EXPECT_TRUE(launch.after == files);
        EXPECT_EQ(launch.settings, testing::ExpectedStartOf(settings, "").settings_written_back);
    }
}

}  // namespace
}  // namespace quayside::shipped
