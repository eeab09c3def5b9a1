// The settings editor's pages without their window: what opening shows and
// stores, what every box and check box writes to or deletes from the
// settings document, what the boxes refuse, Apply, Cancel and the close box.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "launcher/editor/tests/editor_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;
using Keys = std::vector<std::string>;

// A settings text as the document writes it back.
std::string Normal(const std::string& text) {
    SettingsFile settings;
    settings.LoadFromText(text);
    return settings.ToText();
}

struct ShownCase {
    Box box;
    const char* original;  // the host's own value
    const char* shown;     // without a key: what the launch applies
};

// Stand-in host values and the launch's defaults.
TEST(Opening, ShowsTheHostValuesBesideWhatTheLaunchApplies) {
    const ShownCase cases[] = {
        {Box::LimStreaming, "40", "45"},
        {Box::UserPath, "\\GTA Vice City User Files", "\\Quayside User Files"},
        {Box::ParamHeliHeight, "80", "500"},
        {Box::LimPtrNode, "30000", "50000"},
        {Box::LimEntryInfoNode, "3200", "5400"},
        {Box::LimPeds, "100", "140"},
        {Box::LimVehicules, "85", "110"},
        {Box::LimBuildings, "7000", "9000"},
        {Box::LimTreadables, "1", "100"},
        {Box::LimObjects, "460", "500"},
        {Box::LimDummys, "2802", "3000"},
        {Box::LimAudioScriptObj, "192", "256"},
        {Box::LimColModel, "4400", "6000"},
        {Box::WeapCop1, "", "17"},
        {Box::WeapCop2, "", "17"},
        {Box::WeapArmy1, "", "26"},
        {Box::WeapArmy2, "", "26"},
        {Box::WeapEnt1, "", "21"},
        {Box::WeapEnt2, "", "3"},
        {Box::AppIcon, "", "icons\\app.ico"},
        {Box::AppText, "", "Quayside"},
        {HUDBox(0), "", "89"},
        {HUDBox(1), "", "115"},
        {HUDBox(2), "", "150"},
        {HUDBox(15), "", "193"},
        {HUDBox(20), "", "0"},
        {HUDBox(35), "", "87"},
        {Box::VisWaterOpacity, "", "0"},
        {Box::DebugThread, "", ""},
    };
    Editor editor;
    ASSERT_TRUE(editor.model.Loaded());
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(SpecOf(c.box).name);
        EXPECT_EQ(editor.model.Original(c.box), c.original);
        EXPECT_EQ(editor.model.Text(c.box), c.shown);
    }
}

TEST(Opening, ShowsAKeyAsTheLaunchReadsIt) {
    Editor editor("[Misc]\r\nBuildings=12000\r\nHeliHeight=80.5\r\nVehicules=abc\r\nStreaming=$20\r\n"
                  "UserPath=\\Mine\r\n[HUD]\r\nwstarR=10\r\n[Weapons]\r\nCop1=30\r\n");
    EXPECT_EQ(editor.model.Text(Box::LimBuildings), "12000");
    EXPECT_EQ(editor.model.Text(Box::ParamHeliHeight), "80.5");
    EXPECT_EQ(editor.model.Text(Box::LimVehicules), "110");  // not a number: the launch uses its default
    EXPECT_EQ(editor.model.Text(Box::LimStreaming), "32");
    EXPECT_EQ(editor.model.Text(Box::UserPath), "\\Mine");
    EXPECT_EQ(editor.model.Text(HUDBox(15)), "10");
    EXPECT_EQ(editor.model.Text(Box::WeapCop1), "30");
}

// Loading a check box or an edit stores back what it shows; nothing else is
// stored, and the user folder and the limits store nothing.
TEST(Opening, StoresOnlyWhatTheCheckBoxesShowAndChangeAppearance) {
    Editor editor;
    EXPECT_EQ(editor.settings.ReadSections(), (Keys{"Misc", "Exe", "Debug"}));
    EXPECT_EQ(editor.settings.ReadSection("Misc"), (Keys{"DisableScrollObj", "ChangeStats", "AddDoors", "ChangeAppearance"}));
    EXPECT_EQ(editor.settings.ReadSection("Exe"), (Keys{"ChangeTaskBar"}));
    EXPECT_EQ(editor.settings.ReadSection("Debug"), (Keys{"WindowsDebug", "BetterDebug", "SaveLog"}));
    for (const char* key : {"DisableScrollObj", "ChangeStats", "AddDoors", "ChangeAppearance"})
        EXPECT_EQ(editor.Key("Misc", key), "1") << key;
}

// The thread name box takes lower case only: what it shows is what is stored.
TEST(Opening, StoresTheThreadNameAsItsLowerCaseBoxShowsIt) {
    Editor editor("[Debug]\r\nThread=MAIN\r\n");
    EXPECT_EQ(editor.model.Text(Box::DebugThread), "main");
    EXPECT_EQ(editor.Key("Debug", "Thread"), "main");
}

TEST(Opening, DropsKeysThatOnlySayTheDefault) {
    Editor editor("[Exe]\r\nAppIcon=ICONS\\APP.ICO\r\nAppText=quayside\r\nAudioScan=1\r\n[CutExp]\r\nEnabled=1\r\n"
                  "[Misc]\r\nChangeAppearance=0\r\n[Debug]\r\nThread=\r\n");
    EXPECT_EQ(editor.Key("Exe", "AppIcon"), std::nullopt);
    EXPECT_EQ(editor.Key("Exe", "AppText"), std::nullopt);
    EXPECT_EQ(editor.Key("Exe", "AudioScan"), std::nullopt);
    EXPECT_EQ(editor.Key("CutExp", "Enabled"), std::nullopt);
    EXPECT_EQ(editor.Key("Misc", "ChangeAppearance"), "0");
    EXPECT_FALSE(editor.model.Checked(Check::ChangeApperance));
    // An empty "Thread" counts as present.
    EXPECT_TRUE(editor.model.Checked(Check::DebugThread));
    EXPECT_EQ(editor.Key("Debug", "Thread"), "");
}

// One edit or click, and the key it leaves.
struct EditCase {
    const char* name;
    const char* settings;
    std::function<void(EditorModel&)> act;
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nothing: the key is absent
};

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, WriteOrDeleteTheirKey) {
    const EditCase& c = GetParam();
    Editor editor(c.settings);
    c.act(editor.model);
    EXPECT_EQ(editor.Key(c.section, c.key), c.value);
}

auto Type(Box box, const char* text) {
    return [box, text](EditorModel& m) { m.Edit(box, text); };
}
auto Restore(Box box) {
    return [box](EditorModel& m) { m.Restore(box); };
}
auto Click(Check check, bool checked) {
    return [check, checked](EditorModel& m) { m.SetChecked(check, checked); };
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Edits,
    ::testing::Values(
        EditCase{"LimitStored", "", Type(Box::LimBuildings, "12000"), "Misc", "Buildings", "12000"},
        // The host's own value is what the user asks for: the launch must apply it.
        EditCase{"LimitAtTheHostValueStored", "", Type(Box::LimBuildings, "7000"), "Misc", "Buildings", "7000"},
        EditCase{"LimitRestored", "[Misc]\r\nBuildings=12000\r\n", Restore(Box::LimBuildings), "Misc", "Buildings",
                 std::nullopt},
        EditCase{"LeadingZeros", "", Type(Box::LimPeds, "0150"), "Misc", "Peds", "150"},
        EditCase{"Streaming", "", Type(Box::LimStreaming, "255"), "Misc", "Streaming", "255"},
        EditCase{"StreamingAtTheHostValue", "", Type(Box::LimStreaming, "40"), "Misc", "Streaming", "40"},
        EditCase{"Vehicles", "", Type(Box::LimVehicules, "200"), "Misc", "Vehicules", "200"},
        EditCase{"Height", "", Type(Box::ParamHeliHeight, "80.5"), "Misc", "HeliHeight", "80.5"},
        EditCase{"HeightAtTheHostValue", "", Type(Box::ParamHeliHeight, "80"), "Misc", "HeliHeight", "80"},
        EditCase{"HeightRestored", "[Misc]\r\nHeliHeight=3\r\n", Restore(Box::ParamHeliHeight), "Misc", "HeliHeight",
                 std::nullopt},
        EditCase{"UserFolder", "", Type(Box::UserPath, "\\My Files"), "Misc", "UserPath", "\\My Files"},
        EditCase{"UserFolderAtTheHostValue", "", Type(Box::UserPath, "\\GTA Vice City User Files"), "Misc",
                 "UserPath", "\\GTA Vice City User Files"},
        EditCase{"UserFolderRestored", "[Misc]\r\nUserPath=\\x\r\n", Restore(Box::UserPath), "Misc", "UserPath",
                 std::nullopt},
        EditCase{"Weapon", "", Type(Box::WeapArmy2, "36"), "Weapons", "Army2", "36"},
        EditCase{"WeaponAtItsDefault", "", Type(Box::WeapEnt2, "3"), "Weapons", "EntWeap2", "3"},
        EditCase{"IconAtItsDefault", "[Exe]\r\nAppIcon=x.ico\r\n", Type(Box::AppIcon, "Icons\\App.ico"), "Exe",
                 "AppIcon", std::nullopt},
        EditCase{"Icon", "", Type(Box::AppIcon, "icons\\vc3.ico"), "Exe", "AppIcon", "icons\\vc3.ico"},
        EditCase{"TaskbarText", "", Type(Box::AppText, "Liberty"), "Exe", "AppText", "Liberty"},
        EditCase{"TaskbarTextAtItsDefault", "[Exe]\r\nAppText=Liberty\r\n", Type(Box::AppText, "QUAYSIDE"), "Exe",
                 "AppText", std::nullopt},
        EditCase{"MoneyRed", "", Type(HUDBox(0), "90"), "HUD", "moneyR", "90"},
        EditCase{"MoneyRedAtItsDefault", "[HUD]\r\nmoneyR=90\r\n", Type(HUDBox(0), "89"), "HUD", "moneyR",
                 std::nullopt},
        EditCase{"WastedBlue", "", Type(HUDBox(35), "255"), "HUD", "wastB", "255"},
        EditCase{"WantedStarRed", "", Type(HUDBox(15), "10"), "HUD", "wstarR", "10"},
        // Each box writes only its own key: the shield keeps its colour.
        EditCase{"WantedStarRedLeavesTheShield", "", Type(HUDBox(15), "10"), "HUD", "shieldR", std::nullopt},
        EditCase{"WantedStarBlueLeavesTheShield", "[HUD]\r\nshieldB=7\r\n", Type(HUDBox(17), "120"), "HUD", "shieldB",
                 "7"},
        EditCase{"Water", "", Type(Box::VisWaterOpacity, "42.5"), "Misc", "VisibleWaterOpacity", "42.5"},
        EditCase{"WaterZero", "[Misc]\r\nVisibleWaterOpacity=3\r\n", Type(Box::VisWaterOpacity, "0.0"), "Misc",
                 "VisibleWaterOpacity", std::nullopt},
        EditCase{"WaterRestored", "[Misc]\r\nVisibleWaterOpacity=3\r\n", Restore(Box::VisWaterOpacity), "Misc",
                 "VisibleWaterOpacity", std::nullopt},
        EditCase{"ThreadName", "[Debug]\r\nThread=x\r\n", Type(Box::DebugThread, "Main"), "Debug", "Thread", "main"},
        EditCase{"ThreadNameWithoutDebugThread", "", Type(Box::DebugThread, "main"), "Debug", "Thread", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    CheckBoxes, Edits,
    ::testing::Values(
        EditCase{"Russian", "", Click(Check::AddRussian, true), "Exe", "LangRus", "1"},
        EditCase{"Escalators", "", Click(Check::DisableScrollObj, false), "Misc", "DisableScrollObj", "0"},
        EditCase{"Stats", "", Click(Check::ChangeStats, false), "Misc", "ChangeStats", "0"},
        EditCase{"TaskBar", "", Click(Check::ChangeTaskBar, false), "Exe", "ChangeTaskBar", "0"},
        EditCase{"WindowsDebug", "", Click(Check::WindowsDebug, false), "Debug", "WindowsDebug", "0"},
        EditCase{"DebugScript", "", Click(Check::UseDebugSCM, true), "Debug", "UseDebugSCM", "1"},
        EditCase{"CrashReports", "", Click(Check::ExceptEnable, false), "Debug", "BetterDebug", "0"},
        EditCase{"SaveLog", "", Click(Check::SaveDebugLog, false), "Debug", "SaveLog", "0"},
        EditCase{"DebugThreadCleared", "[Debug]\r\nThread=main\r\n", Click(Check::DebugThread, false), "Debug",
                 "Thread", std::nullopt},
        EditCase{"DebugThreadCheckedStoresTheEmptyName", "", Click(Check::DebugThread, true), "Debug", "Thread", ""},
        EditCase{"DebugThreadCheckedAgain", "[Debug]\r\nThread=main\r\n",
                 [](EditorModel& m) {
                     m.SetChecked(Check::DebugThread, false);
                     m.SetChecked(Check::DebugThread, true);
                 },
                 "Debug", "Thread", "main"},
        EditCase{"Appearance", "", Click(Check::ChangeApperance, false), "Misc", "ChangeAppearance", "0"},
        EditCase{"BypassCDCleared", "", Click(Check::AudioBypassCD, false), "Exe", "AudioScan", "0"},
        EditCase{"BypassCDChecked", "[Exe]\r\nAudioScan=0\r\n", Click(Check::AudioBypassCD, true), "Exe", "AudioScan",
                 std::nullopt},
        EditCase{"CutscenesCleared", "", Click(Check::AddCutscenes, false), "CutExp", "Enabled", "0"},
        EditCase{"CutscenesChecked", "[CutExp]\r\nEnabled=0\r\n", Click(Check::AddCutscenes, true), "CutExp",
                 "Enabled", std::nullopt},
        EditCase{"Doors", "", Click(Check::AddDoors, false), "Misc", "AddDoors", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Restore, ShowsTheLaunchDefaultAgain) {
    Editor editor("[Misc]\r\nBuildings=12000\r\nUserPath=\\x\r\nHeliHeight=3\r\nVisibleWaterOpacity=9\r\n");
    for (const auto& [box, shown] : {std::pair{Box::LimBuildings, "9000"}, std::pair{Box::UserPath, "\\Quayside User Files"},
                                     std::pair{Box::ParamHeliHeight, "500"}, std::pair{Box::VisWaterOpacity, "0"}}) {
        ASSERT_TRUE(editor.model.HasRestore(box));
        editor.model.Restore(box);
        EXPECT_EQ(editor.model.Text(box), shown);
    }
    EXPECT_FALSE(editor.model.HasRestore(Box::WeapCop1));
    EXPECT_FALSE(editor.model.HasRestore(HUDBox(0)));
}

struct RefusedCase {
    Box box;
    const char* text;
    EditOutcome outcome;
};

// Each box takes exactly what the launch applies unchanged; what it refuses
// is not stored, and the key stays as it was.
TEST(Boxes, RefuseWhatTheLaunchWouldRejectOrCut) {
    const RefusedCase cases[] = {
        {Box::LimStreaming, "256", EditOutcome::Refused},
        {Box::LimStreaming, "255", EditOutcome::Stored},
        {Box::LimStreaming, "65535", EditOutcome::Refused},
        {Box::LimVehicules, "256", EditOutcome::Refused},
        {Box::LimVehicules, "255", EditOutcome::Stored},
        {Box::LimTreadables, "300", EditOutcome::Refused},
        {Box::LimTreadables, "0", EditOutcome::Stored},
        {Box::LimBuildings, "65536", EditOutcome::Refused},
        {Box::LimBuildings, "65535", EditOutcome::Stored},
        {Box::LimPeds, "-1", EditOutcome::Refused},
        {Box::LimPeds, "12a", EditOutcome::Refused},
        {Box::LimPeds, "99999999999999999999", EditOutcome::Refused},
        {Box::LimPeds, "", EditOutcome::Incomplete},
        {Box::WeapCop1, "37", EditOutcome::Refused},
        {Box::WeapCop1, "0", EditOutcome::Stored},
        {HUDBox(3), "256", EditOutcome::Refused},
        {HUDBox(3), "255", EditOutcome::Stored},
        {Box::ParamHeliHeight, "1e39", EditOutcome::Refused},
        {Box::ParamHeliHeight, "-1e39", EditOutcome::Refused},
        {Box::ParamHeliHeight, "3.4e38", EditOutcome::Stored},
        {Box::ParamHeliHeight, "-20", EditOutcome::Stored},
        {Box::ParamHeliHeight, "high", EditOutcome::Refused},
        {Box::VisWaterOpacity, "100.5", EditOutcome::Refused},
        {Box::VisWaterOpacity, "-1", EditOutcome::Refused},
        {Box::VisWaterOpacity, "100", EditOutcome::Stored},
        {Box::UserPath, "\\abcdefghijklmnopqrstuvwxy", EditOutcome::Stored},    // 26 characters
        {Box::UserPath, "\\abcdefghijklmnopqrstuvwxyz", EditOutcome::Refused},  // 27
        {Box::DebugThread, "abcdefgh", EditOutcome::Refused},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(std::string(SpecOf(c.box).name) + " '" + c.text + "'");
        Editor editor("[Misc]\r\nStreaming=30\r\nVehicules=30\r\nTreadables=30\r\nBuildings=30\r\nPeds=30\r\n"
                      "HeliHeight=30\r\nVisibleWaterOpacity=30\r\nUserPath=\\x\r\n[Weapons]\r\nCop1=30\r\n"
                      "[HUD]\r\narmorR=30\r\n[Debug]\r\nThread=x\r\n");
        const std::string before = editor.settings.ToText();
        const std::string shown = editor.model.Text(c.box);
        const EditResult result = editor.model.Edit(c.box, c.text);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == EditOutcome::Stored) continue;
        EXPECT_EQ(editor.settings.ToText(), before);
        EXPECT_EQ(editor.model.Text(c.box), shown);
        if (c.outcome == EditOutcome::Refused) {
            EXPECT_FALSE(result.message.empty());
        }
    }
}

// As a player types: the box emptied (select all, Backspace), then one key
// at a time, each key a change of the box.
EditResult TypeKeys(EditorModel& model, Box box, const std::string& text) {
    EditResult result = model.Edit(box, "");
    for (std::size_t length = 1; length <= text.size(); ++length) result = model.Edit(box, text.substr(0, length));
    return result;
}

struct EntryCase {
    Box box;
    const char* settings;
    const char* typed;  // passes through values the box takes before it is refused
    const char* shown;
    std::optional<std::string> key;  // nothing: absent
};

// A value is stored only when the whole entry is valid: while it is refused,
// the box's key and shown value are those from before the typing.
TEST(Boxes, ARefusedEntryLeavesTheValueFromBeforeTheTyping) {
    const EntryCase cases[] = {
        {Box::WeapCop1, "", "37", "17", std::nullopt},
        {Box::WeapCop1, "[Weapons]\r\nCop1=17\r\n", "37", "17", "17"},
        {Box::LimStreaming, "", "999", "45", std::nullopt},
        {Box::ParamHeliHeight, "", "1e39", "500", std::nullopt},
        {HUDBox(3), "", "256", "186", std::nullopt},
        {HUDBox(3), "[HUD]\r\nhealthR=30\r\n", "256", "30", "30"},
        {Box::LimBuildings, "[Misc]\r\nBuildings=12000\r\n", "123456", "12000", "12000"},
        {Box::VisWaterOpacity, "[Misc]\r\nVisibleWaterOpacity=5\r\n", "100.5", "5", "5"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(SpecOf(c.box).name + " '" + c.typed + "'" + (*c.settings ? " over a key" : ""));
        Editor editor(c.settings);
        EXPECT_EQ(TypeKeys(editor.model, c.box, c.typed).outcome, EditOutcome::Refused);
        EXPECT_EQ(editor.model.Text(c.box), c.shown);
        EXPECT_EQ(editor.Key(SpecOf(c.box).section, SpecOf(c.box).key), c.key);
    }
}

// Emptied again after a valid key press: no whole value, nothing of it stays.
TEST(Boxes, AnEntryEmptiedAgainLeavesTheValueFromBeforeTheTyping) {
    Editor editor("[Misc]\r\nPeds=150\r\n");
    EXPECT_EQ(TypeKeys(editor.model, Box::LimPeds, "9").outcome, EditOutcome::Stored);
    EXPECT_EQ(editor.Key("Misc", "Peds"), "9");
    EXPECT_EQ(editor.model.Edit(Box::LimPeds, "").outcome, EditOutcome::Incomplete);
    EXPECT_EQ(editor.Key("Misc", "Peds"), "150");
    EXPECT_EQ(editor.model.Text(Box::LimPeds), "150");
}

// Each entry starts from what is stored when the user goes into the box.
TEST(Boxes, AnEntryAfterLeavingTheBoxStartsFromWhatIsStored) {
    Editor editor;
    EXPECT_EQ(TypeKeys(editor.model, Box::WeapCop1, "3").outcome, EditOutcome::Stored);
    editor.model.EndEntry();
    EXPECT_EQ(TypeKeys(editor.model, Box::WeapCop1, "37").outcome, EditOutcome::Refused);
    EXPECT_EQ(editor.Key("Weapons", "Cop1"), "3");
    EXPECT_EQ(editor.model.Text(Box::WeapCop1), "3");
}

TEST(Boxes, TakeAtMostWhatTheirKeyHolds) {
    Editor editor;
    EXPECT_EQ(editor.model.MaxLength(Box::LimStreaming), 3);
    EXPECT_EQ(editor.model.MaxLength(Box::LimBuildings), 5);
    EXPECT_EQ(editor.model.MaxLength(Box::WeapCop1), 2);
    EXPECT_EQ(editor.model.MaxLength(HUDBox(0)), 3);
    EXPECT_EQ(editor.model.MaxLength(Box::VisWaterOpacity), 6);
    EXPECT_EQ(editor.model.MaxLength(Box::UserPath), 26);
    EXPECT_EQ(editor.model.MaxLength(Box::DebugThread), 7);
    EXPECT_EQ(editor.model.MaxLength(Box::AppIcon), 255);
}

TEST(Groups, ShowWhileTheirCheckBoxIsChecked) {
    Editor editor;
    const std::pair<Check, Group> pairs[] = {{Check::ChangeTaskBar, Group::TaskbarParameters},
                                             {Check::ExceptEnable, Group::DebugOptions},
                                             {Check::DebugThread, Group::ThreadName},
                                             {Check::ChangeApperance, Group::AppearancePages}};
    for (const auto& [check, group] : pairs) {
        editor.model.SetChecked(check, true);
        EXPECT_TRUE(editor.model.Visible(group));
        editor.model.SetChecked(check, false);
        EXPECT_FALSE(editor.model.Visible(group));
    }
}

TEST(Appearance, RestoreAllOnTheHUDPageErasesTheSectionAndShowsTheDefaults) {
    Editor editor("[HUD]\r\nmoneyR=1\r\nwstarB=2\r\n[Misc]\r\nVisibleWaterOpacity=5\r\n");
    editor.model.Edit(HUDBox(30), "9");
    editor.model.RestoreAll(false);  // on the Water page: nothing
    EXPECT_EQ(editor.Key("HUD", "ammoR"), "9");
    editor.model.RestoreAll(true);
    EXPECT_FALSE(editor.settings.SectionExists("HUD"));
    EXPECT_EQ(editor.model.Text(HUDBox(0)), "89");
    EXPECT_EQ(editor.model.Text(HUDBox(17)), "120");
    EXPECT_EQ(editor.model.Text(HUDBox(30)), "0");
    EXPECT_EQ(editor.Key("Misc", "VisibleWaterOpacity"), "5");
    EXPECT_EQ(editor.model.HUDColor(0), 89 + 115 * 256 + 150 * 65536);
}

TEST(Appearance, TheSwatchShowsTheColourOfItsThreeBoxes) {
    Editor editor;
    editor.model.Edit(HUDBox(15), "1");
    editor.model.Edit(HUDBox(16), "2");
    editor.model.Edit(HUDBox(17), "3");
    EXPECT_EQ(editor.model.HUDColor(5), 0x030201);
    EXPECT_EQ(editor.model.HUDColor(4), 124 + 140 * 256 + 95 * 65536);
}

struct SaveRecorder {
    bool succeed = true;
    std::vector<std::string> saved;
    bool operator()(const SettingsFile& settings) {
        saved.push_back(settings.ToText());
        return succeed;
    }
};

TEST(Closing, ApplyWritesTheDocument) {
    Editor editor("[Exe]\r\nPath=.\\gta-vc.exe\r\n");
    editor.model.Edit(Box::LimPeds, "150");
    SaveRecorder save;
    EXPECT_TRUE(editor.model.Apply(std::ref(save)));
    ASSERT_EQ(save.saved.size(), 1u);
    EXPECT_NE(save.saved[0].find("Peds=150\r\n"), std::string::npos);
    EXPECT_NE(save.saved[0].find("ChangeAppearance=1\r\n"), std::string::npos);
}

// The shipped file, opened in the editor and applied after one change: the
// changed line alone differs, every comment and blank line stays in its
// place (before, Apply wrote it back without its comments).
TEST(Closing, ApplyAfterOneChangeKeepsEveryOtherLineOfTheShippedFile) {
    std::ifstream in(QUAYSIDE_SHIPPED_SETTINGS, std::ios::binary);
    const std::string shipped{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_NE(shipped.find("Peds=140\r\n"), std::string::npos);
    Editor editor(shipped);
    editor.model.Edit(Box::LimPeds, "150");
    SaveRecorder save;
    ASSERT_TRUE(editor.model.Apply(std::ref(save)));
    ASSERT_EQ(save.saved.size(), 1u);
    // Besides the one change, opening stores the check boxes it shows, each
    // a new key after the last of its section: nothing else moves.
    std::string expected = shipped;
    const auto replace = [&expected](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("Peds=140\r\n", "Peds=150\r\n");
    replace("LangRus=0\r\n", "LangRus=0\r\nChangeTaskBar=1\r\n");
    replace("VisibleWaterOpacity=0\r\n", "VisibleWaterOpacity=0\r\nAddDoors=1\r\n");
    replace("UseDebugSCM=0\r\n", "UseDebugSCM=0\r\nWindowsDebug=1\r\nBetterDebug=1\r\nSaveLog=1\r\n");
    EXPECT_EQ(save.saved[0], expected);
}

TEST(Closing, AFailedApplyKeepsTheEditorAndItsEdits) {
    Editor editor;
    editor.model.Edit(Box::LimPeds, "150");
    SaveRecorder save;
    save.succeed = false;
    EXPECT_FALSE(editor.model.Apply(std::ref(save)));
    EXPECT_EQ(editor.Key("Misc", "Peds"), "150");
}

TEST(Closing, CancelGivesBackTheDocumentAsItWasWhenTheEditorOpened) {
    Host host;
    SettingsFile settings;
    settings.LoadFromText("; comment\r\n[Exe]\r\nPath=.\\gta-vc.exe\r\n[WavePath]\r\n3=audio\\misc03.wav\r\n");
    // Typed in the launcher window before Advanced: in the document, not in the file.
    settings.WriteString("Exe", "Params", "-windowed");
    const std::string opened = settings.ToText();
    EditorModel model(host.memory, settings);
    model.Open();
    model.Edit(Box::LimPeds, "150");
    model.SetChecked(Check::AddDoors, false);
    model.Audio().Select(7);
    model.Audio().EditPath("X.WAV");
    ASSERT_NE(settings.ToText(), opened);
    model.Cancel();
    EXPECT_EQ(settings.ToText(), opened);
    EXPECT_EQ(settings.ReadString("Exe", "Params", ""), "-windowed");
}

TEST(Opening, MakesAFewDozenCrossProcessReads) {
    CountedHost host(Variant::US10);
    SettingsFile settings;
    EditorModel model(host.memory, settings);
    model.Open();
    EXPECT_EQ(model.Audio().Count(), 1224);
    EXPECT_LE(host.counting.reads(), 40u);
    EXPECT_EQ(host.counting.writes() + host.counting.protections(), 0u);  // the editor never writes the host
}

// A host place that cannot be read shows as 0 or empty; the rest loads, and
// the host stays attached.
TEST(Opening, ReadFailuresNeitherStopTheLoadingNorDetach) {
    Host host(Variant::US10);
    host.system.fail_reads_in(host.handle, host.at(0x4C0309), 4);         // the buildings limit
    host.system.fail_reads_in(host.handle, host.at(0x69DC78 + 25 * 5), 1);  // wave path 5
    SettingsFile settings;
    EditorModel model(host.memory, settings);
    model.Open();
    EXPECT_TRUE(model.Loaded());
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    EXPECT_EQ(model.Original(Box::LimBuildings), "0");
    EXPECT_EQ(model.Original(Box::LimDummys), "2802");
    ASSERT_EQ(model.Audio().Count(), 1224);
    EXPECT_EQ(model.Audio().Cell(5, 2), "");
    EXPECT_EQ(model.Audio().Cell(6, 2), "AUDIO\\MISC06.WAV");
    EXPECT_EQ(model.Objects().Count(), 133);
}

TEST(OtherHosts, LoadNothingStoreNothingAndSaySo) {
    for (const Variant variant : {Variant::GTA3_10, Variant::GTA3_11, Variant::Unrecognised}) {
        SCOPED_TRACE(standin::variant_name(variant));
        const std::string text = "[Misc]\r\nChangeAppearance=0\r\nPeds=150\r\n[Exe]\r\nAppIcon=icons\\app.ico\r\n";
        Editor editor(text, variant);
        EXPECT_FALSE(editor.model.Loaded());
        EXPECT_FALSE(editor.model.Notice().empty());
        EXPECT_EQ(editor.model.Text(Box::LimPeds), "");
        EXPECT_EQ(editor.model.Audio().Count(), 0);
        EXPECT_EQ(editor.model.Edit(Box::LimPeds, "160").outcome, EditOutcome::Ignored);
        editor.model.SetChecked(Check::AddDoors, true);
        editor.model.Restore(Box::LimPeds);
        editor.model.RestoreAll(true);
        EXPECT_EQ(editor.settings.ToText(), Normal(text));
    }
}

}  // namespace
}  // namespace quayside::testing
