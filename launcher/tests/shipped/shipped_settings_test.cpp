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
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

using testing::ExpectedLaunch;
using testing::ExpectedStart;

// One row of a table. The settings are the whole text of quayside.ini, not changes to the shipped
// file. The name serves only to tell failures apart.
struct SettingsCase {
    const char* name;
    std::string settings;
    std::string arguments = {};
};

// The lines land in [Misc] because its header comes last, so a caller can append another section
// behind them. The last line has to end in a line break, or the appended header would run on in
// it.
std::string Misc(const std::string& lines) { return "[Exe]\r\nPath=.\\gta-vc.exe\r\n[Misc]\r\n" + lines; }

// Settings that launch, in all five releases.
std::vector<SettingsCase> LaunchingCases() {
    // The byte row picks numbers by their low byte: 276 and -236 both leave 20, $11A (282) leaves
    // 26, 300 leaves 44. Other rows stop one step short of a row in FatalCases: Treadables=0xFF,
    // sound name 1120, cutscene 73, a handling identifier of 13 letters.
    return {
        {"every limit and switch beside its default",
         Misc("Streaming=200\r\nBuildings=12000\r\nDummys=4000\r\nPtrNode=60000\r\nEntryInfoNode=6400\r\nPeds=150\r\n"
              "Vehicules=200\r\nTreadables=250\r\nObjects=900\r\nAudioScriptObj=512\r\nColModel=7000\r\n"
              "HeliHeight=123.5\r\nDisableScrollObj=0\r\nChangeStats=0\r\nChangeAppearance=1\r\n"
              "VisibleWaterOpacity=0.75\r\n")},
        {"every limit and switch at 0, the HUD keys ignored",
         Misc("Streaming=0\r\nBuildings=0\r\nDummys=0\r\nPtrNode=0\r\nEntryInfoNode=0\r\nPeds=0\r\nVehicules=0\r\n"
              "Treadables=0\r\nObjects=0\r\nAudioScriptObj=0\r\nColModel=0\r\nHeliHeight=0\r\nDisableScrollObj=0\r\n"
              "ChangeStats=0\r\nChangeAppearance=0\r\nVisibleWaterOpacity=0.5\r\n[HUD]\r\nmoneyR=1\r\nammoB=2\r\n")},
        {"values cut to a byte, whole words, hexadecimal",
         Misc("Streaming=$FF\r\nBuildings=-1\r\nPtrNode=0x7FFFFFFF\r\nVehicules=255\r\nTreadables=0xFF\r\n"
              "Peds=not a number\r\n") +
             "[Weapons]\r\nCop1=276\r\nCop2=-236\r\nArmy1=$11A\r\nArmy2=512\r\n"
             "[HUD]\r\nmoneyR=300\r\nmoneyG=-1\r\nhealthB=$1FF\r\n"},
        {"every weapon key",
         "[Weapons]\r\nCop1=1\r\nCop2=2\r\nArmy1=30\r\nArmy2=31\r\nEntWeap1=0\r\nEntWeap2=36\r\n"},
        {"every HUD colour key, upper case and blanks",
         "[HUD]\r\nmoneyR=1\r\nmoneyG=2\r\nmoneyB=3\r\nhealthR=4\r\nhealthG=5\r\nhealthB=6\r\nheartR=7\r\nheartG=8\r\n"
         "heartB=9\r\narmorR=10\r\narmorG=11\r\narmorB=12\r\nshieldR=13\r\nshieldG=14\r\nshieldB=15\r\nwstarR=16\r\n"
         "wstarG=17\r\nwstarB=18\r\nwslotR=19\r\nwslotG=20\r\nwslotB=21\r\nzoneR=22\r\nzoneG=23\r\nzoneB=24\r\n"
         "carR=25\r\ncarG=26\r\ncarB=27\r\ntimeR=28\r\ntimeG=29\r\ntimeB=30\r\nammoR=31\r\nammoG=32\r\nammoB=33\r\n"
         "WASTR=34\r\n  wastG =  35 \r\nwastB=36\r\nwblinkR=37\r\nwblinkG=38\r\nwblinkB=39\r\n"},
        {"wave paths, sound and cutscene names, the finale",
         "[WavePath]\r\n0=AUDIO\\GTA3.WAV\r\n1223=audio\\last.wav\r\n0x10=audio\\exactly24characters.wav\r\n"
         "[WaveTable]\r\n0=NEW\r\n1120=LAST\r\n$20=SHORT\r\n[Cutscenes]\r\n0=CUT0\r\n73=LASTCUT\r\nfin=FINAL\r\n"
         "Intro=skipped\r\n"},
        {"handling identifiers",
         "[CarHandling]\r\nLANCER=MYCAR\r\ncab=TAXI\r\nNOSUCHCAR=NOTHING\r\nSABRETURBO=ABCDEFGHIJKLM\r\n"},
        {"Russian text and fonts", "[Exe]\r\nLangRus=1\r\n"},
        {"Russian without the appearance", "[Exe]\r\nLangRus=1\r\n[Misc]\r\nChangeAppearance=0\r\n"},
        {"debug script by the switch", "[Debug]\r\nUseDebugSCM=0\r\n", "-debug"},
        {"debug script by its key", "[Debug]\r\nUseDebugSCM=1\r\n"},
        {"another user folder", Misc("UserPath=\\My Files\r\n")},
        {"ShowConfig removed, everything else kept",
         "; a comment\r\n[Exe]\r\nPath=.\\gta-vc.exe\r\nShowConfig=0\r\nLangRus=0\r\n[Misc]\r\nPeds=141\r\n"
         "a line without equals\r\n[Custom]\r\nAnything=kept\r\n"},
        {"parameters passed on to the game", "[Exe]\r\nParams=  -window  -nomovie \r\n"},
        {"warnings: a user folder and wave paths that do not fit",
         Misc("UserPath=\\A folder name far too long for its slot in the game\r\n") +
             "[WavePath]\r\n5=audio\\a path longer than twenty-four.wav\r\n1224=audio\\beyond.wav\r\n7=ok.wav\r\n"},
    };
}

// Settings whose launch ends with a fatal report; each in one release.
std::vector<std::pair<SettingsCase, standin::Variant>> FatalCases() {
    using V = standin::Variant;
    // Being listed here makes nothing fatal: LaunchAndCompare takes that from the oracle's code.
    // Two rows set Peds=150 ahead of the bad value, so the image comparison also covers a good
    // setting beside the one that stops the launch.
    return {
        {{"vehicules beyond a byte", Misc("Peds=150\r\nVehicules=300\r\n")}, V::US10},
        {{"treadables beyond a byte", Misc("Treadables=256\r\n")}, V::US11},
        {{"negative vehicules", Misc("Vehicules=-1\r\n")}, V::AUS10},
        {{"streaming beyond a byte", Misc("Streaming=256\r\n")}, V::GER10},
        {{"a handling identifier too long", "[CarHandling]\r\nCOMET=ABCDEFGHIJKLMN\r\n"}, V::GER11},
        {{"a sound name too long", "[WaveTable]\r\n2=ABCDEFGHIJKLMNOPQ\r\n"}, V::US10},
        {{"a sound name beyond the table", "[WaveTable]\r\n1121=X\r\n"}, V::US11},
        {{"a cutscene name beyond the table", "[Cutscenes]\r\n74=X\r\n"}, V::AUS10},
        {{"a finale name too long", "[Cutscenes]\r\nFIN=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"}, V::GER10},
        {{"a wave path key of letters after other steps", Misc("Peds=150\r\n") + "[WavePath]\r\nabc=x.wav\r\n"},
         V::GER11},
        {{"a sound name key of letters", "[WaveTable]\r\nx=ab\r\n"}, V::US10},
    };
}

// Equality goes over all four fields, so a wrong owner or style fails a comparison as much as a
// wrong word does.
struct Box {
    std::uint32_t owner;
    std::string caption, text;
    std::uint32_t style;
    bool operator==(const Box&) const = default;
};

// Lets GoogleTest print a box as words when a comparison fails, instead of its raw bytes. It has
// to stay in Box's own namespace to be found.
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.caption << " [owner " << box.owner << ", style " << box.style << "]: " << box.text;
}

// The fatal box comes last because the launcher's ReportError ends the process once that box is
// closed. The owner is 0 throughout because ReportError gives its boxes no owner window.
std::vector<Box> ExpectedBoxes(const ExpectedLaunch& expected) {
    std::vector<Box> boxes;
    for (const int code : expected.warnings)
        boxes.push_back({0, testing::ExpectedBoxCaption(code), testing::ExpectedBoxText(code),
                         testing::ExpectedBoxStyle(code)});
    // Code 0 means no fatal report; the list then holds the warnings alone, or nothing.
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
    // The tests loop over many launches, so a failure has to name its row and release. A failed
    // ASSERT leaves only this function, and the loop goes on with the next launch.
    SCOPED_TRACE(std::string(c.name) + " in " + std::string(standin::variant_name(variant)));
    const ExpectedStart start = testing::ExpectedStartOf(c.settings, c.arguments);
    ShippedLauncher launcher({.variant = variant, .settings = c.settings, .arguments = c.arguments});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    // A start that shows the window has no launch to compare: the emulated run stops where it
    // needs the window, and no host may have been started by then.
    if (start.shows_window) {
        EXPECT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
        EXPECT_TRUE(launcher.hosts().empty());
        return;
    }
    // The debug script can be asked for by its key or by -debug, so the oracle gets the choice as
    // ExpectedStartOf settled it: one row has UseDebugSCM=0 and still passes the switch.
    const ExpectedLaunch expected =
        testing::ExpectedLaunchOf(variant, c.settings, {.use_debug_scm = start.use_debug_scm});
    CountComparedPlaces(variant, expected);
    const bool fatal = expected.fatal_code != 0;
    // A run that stopped in any other way may leave a half-changed host, and the comparisons below
    // would only bury the cause.
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    // After a fatal box ReportError leaves through ExitProcess(1).
    EXPECT_EQ(run.exit_code, fatal ? 1u : 0u);

    std::vector<Box> boxes;
    for (const auto& box : launcher.process().message_boxes()) boxes.push_back({box.owner, box.caption, box.text, box.style});
    // Comparing whole vectors also catches a missing, an extra or a misplaced box.
    EXPECT_EQ(boxes, ExpectedBoxes(expected));

    const auto hosts = launcher.hosts();
    // Asserted because hosts[0] is read next. It holds for fatal rows too: their host is started
    // before the bad value is reported.
    ASSERT_EQ(hosts.size(), 1u);
    const emu::ChildProcess& host = *hosts[0];
    // The launcher resolves .\gta-vc.exe to a full path and quotes it, as the folder's name has a
    // blank. It trims the parameters at both ends only: "  -window  -nomovie " keeps the two
    // blanks in the middle. Without parameters no blank may follow the quote.
    EXPECT_EQ(host.command_line, "\"C:\\Games\\Vice City\\gta-vc.exe\"" +
                                     (start.host_parameters.empty() ? "" : " " + start.host_parameters));
    // After a fatal report the host must be gone without a single resume, so the game never runs
    // with only part of its settings applied.
    EXPECT_EQ(host.state, fatal ? emu::ChildProcess::State::Ended : emu::ChildProcess::State::Running);
    EXPECT_EQ(host.resumes, fatal ? 0u : 1u);
    // Without this, a host that recorded no calls at all would pass the next check.
    EXPECT_FALSE(host.memory_calls.empty());
    EXPECT_EQ(CallsOutsideTheSuspension(host), std::vector<std::string>{});

    // The whole image is read, also from a host that was ended, so a stray write far from the
    // expected places is found as well.
    const standin::HostImage image(host.memory->read(standin::kImageBase, standin::kImageSize));
    EXPECT_EQ(testing::LaunchImageMismatch(expected, image), "");
    // Read after the run, because the launcher itself rewrites this file.
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), start.settings_written_back);
}

// A new row costs one launch per release. Only the launches assert; the figures after them show
// how much of the image the table reaches.
TEST(ShippedSettings, EachFileLaunchesEveryReleaseAsTheOracleSays) {
    for (const SettingsCase& c : LaunchingCases())
        for (standin::Variant variant : standin::kViceCityVariants) LaunchAndCompare(c, variant);
    // How far the comparison reaches: host bytes the oracle has these launches
    // change, beside those of the shipped file alone (checked in ShippedLaunch).
    std::set<std::uint32_t> with_the_table;
    // The swap keeps the table's places aside and leaves the shared set empty, so the next count
    // is that of the shipped file alone.
    std::swap(with_the_table, *compared_places);
    CountComparedPlaces(standin::Variant::US10, testing::ExpectedLaunchOf(standin::Variant::US10, shipped_settings()));
    std::printf("host bytes a launch changes, compared with the oracle (US 1.0): %zu with the shipped file, %zu "
                "with it and this table\n",
                compared_places->size(), [&] {
                    // The order in which printf's arguments are evaluated does not matter: the
                    // merge changes only the set kept aside, not the one whose size is the other
                    // argument.
                    with_the_table.insert(compared_places->begin(), compared_places->end());
                    return with_the_table.size();
                }());
}

TEST(ShippedSettings, EachFatalValueEndsTheLaunchWhereTheOracleSays) {
    for (const auto& [c, variant] : FatalCases()) LaunchAndCompare(c, variant);
}

}  // namespace
}  // namespace quayside::shipped
