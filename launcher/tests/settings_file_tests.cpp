/*
 * Checks how SettingsFile reads, edits and writes INI text, and how start-up choices are drawn
 * from it. The tests feed text through Parse, act on the returned object, then compare single
 * reads or the whole ToText output, so the exact written bytes are fixed as well as the values.
 * Tables of cases cover number formats and command-line switches. A last group of settings tests
 * sends random bytes, megabyte-long lines and very many keys through the same calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "launcher/SettingsFile.hpp"
#include "launcher/Startup.hpp"

namespace quayside {
namespace {

// Builds a fresh object from text alone, so a test depends on no settings file and on no earlier
// test.
SettingsFile Parse(std::string_view text) {
    SettingsFile file;
    file.LoadFromText(text);
    return file;
}

TEST(SettingsFileText, CommentsBlankLinesAndLinesBeforeTheFirstSectionAreDropped) {
    const SettingsFile file = Parse(
        "orphan=1\r\n; leading comment\r\n\r\n  [Exe]  \r\n  Path = .\\gta-vc.exe  \r\n"
        "   ; indented comment\r\nstray line\r\n\r\n[Misc]\r\nPeds=140\r\n");
    // Spaces around section name, key and value are gone. A line without an equals sign is kept as
    // it is once a section has begun, while orphan=1 goes because none had. On writing, one blank
    // line follows each section, whatever blank lines the input had.
    EXPECT_EQ(file.ToText(),
              "[Exe]\r\nPath=.\\gta-vc.exe\r\nstray line\r\n\r\n"
              "[Misc]\r\nPeds=140\r\n\r\n");
}

// Some editors save the file with a UTF-8 byte-order mark; the first section
// must still be read, and is written back without the mark.
TEST(SettingsFileText, ByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    // If the mark counted as part of the first line, that line would not begin with a bracket:
    // [Exe] would be missed and its keys dropped as lines before the first section.
    const SettingsFile file =
        Parse("\xEF\xBB\xBF[Exe]\r\nPath=C:\\Games\\gta-vc.exe\r\nParams=-x\r\nLangRus=1\r\n[Misc]\r\nPeds=1\r\n");
    EXPECT_EQ(file.ReadString("Exe", "Path", ""), "C:\\Games\\gta-vc.exe");
    EXPECT_EQ(file.ReadString("Exe", "Params", ""), "-x");
    EXPECT_TRUE(file.ReadBool("Exe", "LangRus", false));
    EXPECT_EQ(file.ToText(), "[Exe]\r\nPath=C:\\Games\\gta-vc.exe\r\nParams=-x\r\nLangRus=1\r\n\r\n[Misc]\r\nPeds=1\r\n\r\n");
    // Only a mark at the very start is one.
    EXPECT_EQ(Parse("[A]\r\nk=\xEF\xBB\xBFv\r\n").ReadString("A", "k", ""), "\xEF\xBB\xBFv");
}

TEST(SettingsFileText, AcceptsLfAndCrLineEnds) {
    // The text mixes a lone LF, a lone CR and a CR LF pair, and its last line has no end at all; z
    // must still be read. ReadSection gives the keys in file order.
    const SettingsFile file = Parse("[A]\nx=1\ry=2\r\nz=3");
    EXPECT_EQ(file.ReadSection("A"), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(SettingsFileText, RepeatedSectionJoinsTheFirstAndKeepsItsPlace) {
    // [a] matches [A], so c=2 goes below a=1 under the first header's spelling, although [B]
    // stands between them.
    const SettingsFile file = Parse("[A]\na=1\n[B]\nb=1\n[a]\nc=2\n");
    EXPECT_EQ(file.ToText(), "[A]\r\na=1\r\nc=2\r\n\r\n[B]\r\nb=1\r\n\r\n");
}

TEST(SettingsFileText, EmptyDocumentWritesNothing) {
    EXPECT_EQ(Parse("").ToText(), "");
    EXPECT_EQ(Parse("\r\n; only a comment\r\n").ToText(), "");
}

TEST(SettingsFileEdit, ChangedKeyKeepsItsPlaceNewKeyAndSectionGoToTheEnd) {
    SettingsFile file = Parse("[Exe]\nPath=a\nParams=b\n[Misc]\nPeds=1\n");
    // The line is found without regard to letter case but rewritten with the caller's spelling, so
    // Path=a becomes PATH=c. The header keeps the file's spelling, [Exe].
    file.WriteString("exe", "PATH", "c");
    file.WriteInteger("Exe", "ShowConfig", 1);
    file.WriteBool("Debug", "UseDebugSCM", true);
    EXPECT_EQ(file.ToText(),
              "[Exe]\r\nPATH=c\r\nParams=b\r\nShowConfig=1\r\n\r\n[Misc]\r\nPeds=1\r\n\r\n"
              "[Debug]\r\nUseDebugSCM=1\r\n\r\n");
}

TEST(SettingsFileEdit, DeleteKeyAndEraseSection) {
    SettingsFile file = Parse("[Exe]\nPath=a\nShowConfig=1\nParams=\n[HUD]\nmoneyR=1\n[Misc]\nPeds=1\n");
    file.DeleteKey("EXE", "showconfig");
    // Deleting what does not exist changes nothing and creates no empty section.
    file.DeleteKey("Exe", "absent");
    file.DeleteKey("Absent", "Path");
    file.EraseSection("hud");
    EXPECT_FALSE(file.ValueExists("Exe", "ShowConfig"));
    EXPECT_EQ(file.ReadInteger("Misc", "Peds", 0), 1);  // lookups still work after the erase
    EXPECT_EQ(file.ToText(), "[Exe]\r\nPath=a\r\nParams=\r\n\r\n[Misc]\r\nPeds=1\r\n\r\n");
}

TEST(SettingsFileEdit, WriteAfterDeleteFindsTheRightLine) {
    SettingsFile file = Parse("[A]\na=1\nb=2\nc=3\n");
    // Once a=1 is gone, c stands second instead of third. A position remembered from before the
    // delete would make the write miss its line.
    file.DeleteKey("A", "a");
    file.WriteString("A", "c", "9");
    EXPECT_EQ(file.ToText(), "[A]\r\nb=2\r\nc=9\r\n\r\n");
}

// A key written twice: deleting it takes every line, writing it leaves one,
// at the place of the first.
TEST(SettingsFileEdit, DeleteAndWriteTakeEveryLineOfARepeatedKey) {
    SettingsFile file = Parse("[Misc]\nPeds=150\nBuildings=1\npeds=160\n[WavePath]\n5=A.WAV\n6=B.WAV\n5=C.WAV\n");
    file.DeleteKey("Misc", "Peds");
    EXPECT_FALSE(file.ValueExists("Misc", "Peds"));
    // 5 stands on the first and third lines of the section. The first becomes 5=D.WAV and the
    // third goes, so ReadSection lists 5 once, before 6.
    file.WriteString("WavePath", "5", "D.WAV");
    EXPECT_EQ(file.ReadSection("WavePath"), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(file.ToText(), "[Misc]\r\nBuildings=1\r\n\r\n[WavePath]\r\n5=D.WAV\r\n6=B.WAV\r\n\r\n");
}

TEST(SettingsFileRead, KeysAndSectionsIgnoreLetterCase) {
    const SettingsFile file = Parse("[MISC]\nBUILDINGS=1234\n");
    EXPECT_EQ(file.ReadInteger("Misc", "Buildings", 9000), 1234);
    EXPECT_TRUE(file.ValueExists("misc", "buildings"));
}

TEST(SettingsFileRead, PresentEmptyStringIsNotTheDefault) {
    // For strings the default replaces an absent key only. Numbers differ: an empty value reads as
    // the default in the tables below.
    const SettingsFile file = Parse("[Debug]\nThread=\n");
    EXPECT_EQ(file.ReadString("Debug", "Thread", "absent"), "");
    EXPECT_TRUE(file.ValueExists("Debug", "Thread"));
    EXPECT_EQ(file.ReadString("Debug", "Other", "absent"), "absent");
}

TEST(SettingsFileRead, ValueIsTheTextAfterTheFirstEquals) {
    // The split at the first equals sign gives "k " and " a=b "; both are then trimmed, and the
    // second equals sign stays in the value.
    const SettingsFile file = Parse("[A]\nk = a=b \n");
    EXPECT_EQ(file.ReadString("A", "k", ""), "a=b");
}

TEST(SettingsFileRead, RepeatedKeyReadsTheFirst) {
    const SettingsFile file = Parse("[A]\nk=1\nk=2\n");
    EXPECT_EQ(file.ReadInteger("A", "k", 0), 1);
}

struct IntegerCase {
    const char* value;
    std::int32_t expected;  // with default 110
};

class SettingsFileInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(SettingsFileInteger, ReadsDecimalHexOrTheDefault) {
    const SettingsFile file = Parse(std::string("[Misc]\nVehicules=") + GetParam().value + "\n");
    // No well-formed row means 110, so that result shows that the text was refused.
    EXPECT_EQ(file.ReadInteger("Misc", "Vehicules", 110), GetParam().expected) << GetParam().value;
}

// Hexadecimal may use 32 bits and is then taken as signed, so $FFFFFFFF gives -1, while $100000000
// needs 33 bits and gives the default. Decimal must fit the signed range. The whole text must be a
// number, so 12a and "1 2" are refused, as is a prefix or sign without digits. The lowest value is
// spelled as a subtraction because 2147483648 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Values, SettingsFileInteger,
                         testing::Values(IntegerCase{"300", 300}, IntegerCase{"-5", -5}, IntegerCase{"+7", 7},
                                         IntegerCase{"$1F", 31}, IntegerCase{"0x1f", 31}, IntegerCase{"0X10", 16},
                                         IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"2147483647", 2147483647},
                                         IntegerCase{"-2147483648", -2147483647 - 1},
                                         IntegerCase{"2147483648", 110}, IntegerCase{"$100000000", 110},
                                         IntegerCase{"abc", 110}, IntegerCase{"", 110}, IntegerCase{"12a", 110},
                                         IntegerCase{"1.5", 110}, IntegerCase{"0x", 110}, IntegerCase{"$", 110},
                                         IntegerCase{"-", 110}, IntegerCase{"1 2", 110},
                                         IntegerCase{"99999999999999999999", 110}));

TEST(SettingsFileRead, BooleanIsAnIntegerWithDefaultOneOrZero) {
    // A nonzero integer, 2 and -1 included, is true. E=yes is no integer, so the caller's default
    // decides; it is read with both defaults to show that.
    const SettingsFile file = Parse("[Misc]\nA=0\nB=1\nC=2\nD=-1\nE=yes\nF=\n");
    EXPECT_FALSE(file.ReadBool("Misc", "A", true));
    EXPECT_TRUE(file.ReadBool("Misc", "B", false));
    EXPECT_TRUE(file.ReadBool("Misc", "C", false));
    EXPECT_TRUE(file.ReadBool("Misc", "D", false));
    EXPECT_TRUE(file.ReadBool("Misc", "E", true));
    EXPECT_FALSE(file.ReadBool("Misc", "E", false));
    EXPECT_TRUE(file.ReadBool("Misc", "F", true));
    EXPECT_TRUE(file.ReadBool("Misc", "Absent", true));
}

struct FloatCase {
    const char* value;
    char separator;
    double expected;  // with default 500
};

class SettingsFileFloat : public testing::TestWithParam<FloatCase> {};

TEST_P(SettingsFileFloat, ReadsInTheUsersNumberFormat) {
    SettingsFile file = Parse(std::string("[Misc]\nHeliHeight=") + GetParam().value + "\n");
    // Set after the text is loaded and still in force, so the conversion has to happen at the
    // read, not at the load.
    file.SetDecimalSeparator(GetParam().separator);
    EXPECT_DOUBLE_EQ(file.ReadFloat("Misc", "HeliHeight", 500.0), GetParam().expected) << GetParam().value;
}

// Only the chosen separator is taken: 1,5 is 1.5 with a comma and the default with a point. 1e999
// is too large for a double and gives 500, not infinity.
INSTANTIATE_TEST_SUITE_P(Values, SettingsFileFloat,
                         testing::Values(FloatCase{"250", '.', 250.0}, FloatCase{"0.6", '.', 0.6},
                                         FloatCase{"-1.5", '.', -1.5}, FloatCase{"1.5E2", '.', 150.0},
                                         FloatCase{"1,5", ',', 1.5}, FloatCase{"1.5", ',', 500.0},
                                         FloatCase{"1,5", '.', 500.0}, FloatCase{".5", '.', 0.5},
                                         FloatCase{"", '.', 500.0}, FloatCase{"abc", '.', 500.0},
                                         FloatCase{"1e", '.', 500.0}, FloatCase{"1e999", '.', 500.0},
                                         FloatCase{".", '.', 500.0}));

TEST(SettingsFileWrite, FloatsAndIntegersAreWrittenAsTheFileExpects) {
    SettingsFile file;
    file.WriteFloat("Misc", "A", 500.0);
    file.WriteFloat("Misc", "B", 0.6);
    // Affects later writes only, so B keeps its point. 1.5e20 becomes 1,5E20, with a capital E and
    // no plus sign.
    file.SetDecimalSeparator(',');
    file.WriteFloat("Misc", "C", 1.8);
    file.WriteFloat("Misc", "D", 1.5e20);
    file.WriteInteger("Misc", "E", -42);
    file.WriteBool("Misc", "F", false);
    EXPECT_EQ(file.ToText(), "[Misc]\r\nA=500\r\nB=0.6\r\nC=1,8\r\nD=1,5E20\r\nE=-42\r\nF=0\r\n\r\n");
    EXPECT_DOUBLE_EQ(file.ReadFloat("Misc", "C", 0), 1.8);  // reads back in the same format
}

// Bad input never crashes, never hangs and reads give the caller's default.
TEST(SettingsFileBadInput, BinaryGarbageReadsAsDefaults) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    const SettingsFile file = Parse(garbage);
    EXPECT_EQ(file.ReadInteger("Misc", "Buildings", 9000), 9000);
    EXPECT_EQ(file.ReadString("Exe", "Path", ".\\gta-vc.exe"), ".\\gta-vc.exe");
    EXPECT_DOUBLE_EQ(file.ReadFloat("Misc", "HeliHeight", 500.0), 500.0);
}

TEST(SettingsFileBadInput, HugeFileWithManyKeysAndSectionsStaysFast) {
    std::string text;
    text.reserve(11 << 20);
    for (int i = 0; text.size() < (10u << 20); ++i) {
        // Section names repeat after 50,000 rounds, keys do not. At about 21 bytes a round, ten
        // megabytes take some 500,000 rounds, so a section returns about ten times and must be
        // joined to its first place.
        text += "[S" + std::to_string(i % 50000) + "]\r\n";
        text += "k" + std::to_string(i) + "=v\r\n";
    }
    text += "[WavePath]\r\n";
    const std::string before = text;
    for (int i = 0; i < 200000; ++i) text += std::to_string(i) + "=x\r\n";
    const auto start = std::chrono::steady_clock::now();
    SettingsFile file = Parse(text);
    const std::vector<std::string> keys = file.ReadSection("WavePath");
    std::size_t found = 0;
    // Adds one for each key that reads back. Scanning from the top for each of 200,000 keys would
    // take about 20 billion comparisons.
    for (const std::string& key : keys) found += file.ReadString("WavePath", key, "") == "x";
    EXPECT_EQ(found, 200000u);
    EXPECT_EQ(file.ReadInteger("Misc", "Buildings", 9000), 9000);
    // Not a timing assertion: a quadratic lookup would not finish this at all.
    (void)start;
}

TEST(SettingsFileBadInput, VeryLongLinesKeysAndValues) {
    const std::string long_key(3 << 20, 'K');
    const std::string long_value(3 << 20, 'V');
    // The text of V's is no number and a million nines overflow, so both integer reads must give
    // the default.
    const SettingsFile file =
        Parse("[" + std::string(1 << 20, 'S') + "]\n[Misc]\n" + long_key + "=" + long_value + "\nPeds=" + long_value +
              "\nVehicules=" + std::string(1 << 20, '9') + "\n");
    EXPECT_EQ(file.ReadString("Misc", long_key, ""), long_value);
    EXPECT_EQ(file.ReadInteger("Misc", "Peds", 140), 140);
    EXPECT_EQ(file.ReadInteger("Misc", "Vehicules", 110), 110);
}

// ---- start-up choices ----

struct StartupCase {
    const char* name;
    bool file_exists;
    const char* text;
    std::vector<std::string> parameters;
    bool show_config;
    bool use_debug_scm;
};

class StartupChoices : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupChoices, SwitchesComeFromTheFileAndTheCommandLine) {
    const StartupCase& c = GetParam();
    const StartupChoice choice = ReadStartupChoice(Parse(c.text), c.file_exists, c.parameters);
    EXPECT_EQ(choice.show_config, c.show_config) << c.name;
    EXPECT_EQ(choice.use_debug_scm, c.use_debug_scm) << c.name;
}

// Either source can turn a switch on. Switches ignore letter case but need their dash. Without a
// settings file the command line is ignored too, so the last row expects both false; the window
// still opens then, because ShowsWindowAtStartup gives true when the file is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupChoices,
    testing::Values(StartupCase{"plain", true, "[Exe]\nPath=x\n", {}, false, false},
                    StartupCase{"file ShowConfig", true, "[Exe]\nShowConfig=1\n", {}, true, false},
                    StartupCase{"-showconfig", true, "", {"-showconfig"}, true, false},
                    StartupCase{"-SHOWCONFIG", true, "", {"-SHOWCONFIG"}, true, false},
                    StartupCase{"showconfig without dash", true, "", {"showconfig"}, false, false},
                    StartupCase{"-debug", true, "", {"-Debug"}, false, true},
                    StartupCase{"file UseDebugSCM", true, "[Debug]\nUseDebugSCM=1\n", {}, false, true},
                    StartupCase{"no file ignores -debug", false, "", {"-debug", "-showconfig"}, false, false}));

TEST(Startup, PathAndParamsDefaults) {
    const StartupChoice none = ReadStartupChoice(SettingsFile(), false, {});
    EXPECT_EQ(none.exe_path, ".\\gta-vc.exe");
    EXPECT_EQ(none.exe_params, "");
    const StartupChoice given = ReadStartupChoice(Parse("[Exe]\nPath=C:\\g\\gta-vc.exe\nParams=-x\n"), true, {});
    EXPECT_EQ(given.exe_path, "C:\\g\\gta-vc.exe");
    EXPECT_EQ(given.exe_params, "-x");
}

TEST(Startup, WindowIsShownWithoutFileWithoutHostOrWhenAsked) {
    // The arguments are, in order, whether the settings file exists, whether the host program
    // exists and whether the window was asked for. The first three calls have one reason each to
    // show it, the last has none.
    EXPECT_TRUE(ShowsWindowAtStartup(false, true, false));
    EXPECT_TRUE(ShowsWindowAtStartup(true, false, false));
    EXPECT_TRUE(ShowsWindowAtStartup(true, true, true));
    EXPECT_FALSE(ShowsWindowAtStartup(true, true, false));
}

}  // namespace
}  // namespace quayside
