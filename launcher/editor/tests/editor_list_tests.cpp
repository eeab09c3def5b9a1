// The list pages of the settings editor without their window: rows and their
// kinds, letter-case rules, what each edit and Restore stores, sorting and
// "&Verify Paths".
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "launcher/editor/tests/editor_fixture.hpp"

namespace quayside::testing {
namespace {

using Cells = std::vector<std::string>;

// Takes a position in the shown order, which equals the wave number only while the list is still
// sorted ascending by "Idx". Tests that sort first must look the row up again.
Cells AudioCells(AudioList& list, int position) {
    return {list.Cell(position, 0), list.Cell(position, 1), list.Cell(position, 2), list.Cell(position, 3)};
}
// The four cells come back in column order, so for Objects the first one is the length limit and
// for Car Handling it is the row's index.
Cells NameCells(NameList& list, int position) {
    return {list.Cell(position, 0), list.Cell(position, 1), list.Cell(position, 2), list.Cell(position, 3)};
}

TEST(Lists, HaveOneRowPerHostEntry) {
    Editor editor;
    EXPECT_EQ(editor.model.Audio().Count(), 1224);
    EXPECT_EQ(editor.model.Objects().Count(), 133);
    EXPECT_EQ(editor.model.CarHandling().Count(), 106);
}

// AudioList has one fixed set of columns and is asked without an object. The two NameList pages
// differ in their first column, so each instance is asked for its own.
TEST(Lists, HaveTheirColumns) {
    Editor editor;
    // Reduces each column to a caption and width pair, which the test framework can compare and
    // print.
    auto columns = [](const std::vector<ListColumn>& list) {
        std::vector<std::pair<std::string, int>> out;
        for (const ListColumn& c : list) out.emplace_back(c.caption, c.width);
        return out;
    };
    using Columns = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(columns(AudioList::Columns()),
              (Columns{{"Idx", 45}, {"Mod", 45}, {"Relative Path", 165}, {"Short Name", 118}}));
    EXPECT_EQ(columns(editor.model.Objects().Columns()),
              (Columns{{"Max Len", 65}, {"Mod", 45}, {"Original value", 120}, {"New value", 143}}));
    EXPECT_EQ(columns(editor.model.CarHandling().Columns()),
              (Columns{{"Idx", 65}, {"Mod", 45}, {"Original value", 120}, {"New value", 143}}));
}

// The stand-in host's waves: no short name, sound names, cutscene names, the
// finale cutscene and the five expansion slots; two sound names stand for
// waves outside the table and have no row.
TEST(AudioRows, CountEachKind) {
    // Without the expansion slots their five waves count as having no short name: 26 + 5 = 31.
    // Both maps therefore add up to the same 1224 rows, and kind 4 has no entry in the second one.
    for (const auto& [settings, expected] :
         {std::pair<const char*, std::map<int, int>>{"", {{0, 26}, {1, 1119}, {2, 73}, {3, 1}, {4, 5}}},
          std::pair<const char*, std::map<int, int>>{"[CutExp]\r\nEnabled=0\r\n", {{0, 31}, {1, 1119}, {2, 73}, {3, 1}}}}) {
        Editor editor(settings);
        std::map<int, int> kinds;
        for (int position = 0; position < editor.model.Audio().Count(); ++position)
            ++kinds[editor.model.Audio().RowAt(position).kind];
        EXPECT_EQ(kinds, expected) << settings;
    }
}

struct KindCase {
    int wave;
    int kind;
    const char* short_name;
    int limit;  // characters the short-name box takes; 0: disabled
};

// The cases sit on both sides of the borders between runs of waves: sound names 2 to 15, expansion
// slots 16 to 20, cutscenes 34 to 106, the finale at 107, then sound names again from 108 to 1212.
// The limits depend on the room of the host's string: "A0" and "BK0" take 3 characters, "DOOR0"
// and "ASS_1" take 7.
TEST(AudioRows, HaveTheKindAndShortNameOfTheirWave) {
    const KindCase cases[] = {
        {0, kindNoShortName, "", 0},        {1, kindNoShortName, "", 0},     {2, kindSoundName, "A0", 3},
        {3, kindSoundName, "BK0", 3},       {5, kindSoundName, "DOOR0", 7},  {15, kindSoundName, "WND0", 7},
        {16, kindExpansionSlot, "", 7},     {20, kindExpansionSlot, "", 7},  {21, kindNoShortName, "", 0},
        {33, kindNoShortName, "", 0},       {34, kindCutsceneName, "ASS_1", 7}, {106, kindCutsceneName, "RCK_5", 7},
        {107, kindFinaleCutscene, "TEX_5", 7}, {108, kindSoundName, "YL0", 3},   {1212, kindSoundName, "MOB74", 7},
        {1213, kindNoShortName, "", 0},     {1223, kindNoShortName, "", 0},
    };
    Editor editor;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.wave);
        // The limit and box getters describe the selected row, so the selection has to come before
        // they are read.
        editor.SelectWave(c.wave);
        const AudioList& audio = editor.model.Audio();
        const AudioList::Row& row = audio.RowAt(audio.SelectedPosition());
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.short_name, c.short_name);
        EXPECT_EQ(audio.ShortNameEnabled(), c.limit > 0);
        EXPECT_EQ(audio.ShortNameLimit(), c.limit);
        EXPECT_EQ(audio.ShortNameBox(), c.short_name);
        // With an empty settings document no path is replaced, so the box shows the host's own
        // path.
        EXPECT_EQ(audio.PathBox(), row.host_path);
    }
}

// The keys of the short-name sections count records, not waves. [WaveTable] 1 is the second sound
// name and belongs to wave 3, and [CutExp] 1 is the second expansion slot, wave 16 + 1 = 17.
// [WavePath] is keyed by the wave itself.
TEST(AudioRows, ShowTheirCells) {
    Editor editor("[WavePath]\r\n6=AUDIO\\NEW.WAV\r\n[WaveTable]\r\n1=XX\r\n[CutExp]\r\n1=EXTRA\r\n");
    AudioList& audio = editor.model.Audio();
    EXPECT_EQ(AudioCells(audio, 2), (Cells{"2", "N", "AUDIO\\MISC02.WAV", "A0"}));
    EXPECT_EQ(AudioCells(audio, 3), (Cells{"3", "Y", "AUDIO\\MISC03.WAV", "XX"}));
    EXPECT_EQ(AudioCells(audio, 6), (Cells{"6", "Y", "AUDIO\\NEW.WAV", "GUN0"}));
    EXPECT_EQ(AudioCells(audio, 17), (Cells{"17", "Y", "AUDIO\\MISC17.WAV", "EXTRA"}));
    EXPECT_EQ(AudioCells(audio, 1000), (Cells{"1000", "N", "AUDIO\\SFX1000.WAV", "JMP60"}));
    EXPECT_EQ(NameCells(editor.model.Objects(), 0), (Cells{"29", "N", "barrel1", "barrel1"}));
    EXPECT_EQ(NameCells(editor.model.CarHandling(), 19), (Cells{"19", "N", "CRUISER", "CRUISER"}));
}

// A row is selected first so that the boxes have held text, and the test shows that clearing the
// selection empties them again.
TEST(AudioRows, WithoutSelectionTheBoxesAreEmpty) {
    Editor editor;
    editor.SelectWave(2);
    editor.model.Audio().Select(-1);
    EXPECT_EQ(editor.model.Audio().PathBox(), "");
    EXPECT_EQ(editor.model.Audio().ShortNameBox(), "");
    EXPECT_EQ(editor.model.Audio().EditPath("X.WAV").outcome, EditOutcome::Ignored);
    // Nothing was ever selected in the Objects list, so this also covers the state right after
    // opening.
    EXPECT_EQ(editor.model.Objects().Edit("x").outcome, EditOutcome::Ignored);
    // An ignored edit must leave no trace in the document, not even an empty section.
    EXPECT_FALSE(editor.settings.SectionExists("WavePath"));
}

// Opening drops the list keys that say the host's own value: for paths and
// short names letter case aside, for objects and handling identifiers only
// when the letter case matches too.
TEST(Lists, LetterCaseRulesWhenOpening) {
    // Each section gets one value that repeats the host's, at least in other letter case, and most
    // get one that differs. The [Cutscenes] key repeats "ASS_1" in lower case and goes. "BARREL1"
    // and "cruiser" differ from the host in case alone and still count as replacements.
    Editor editor(
        "[WavePath]\r\n5=audio\\misc05.wav\r\n6=AUDIO\\NEW.WAV\r\n[WaveTable]\r\n0=a0\r\n1=XX\r\n"
        "[Cutscenes]\r\n0=ass_1\r\n[Objects]\r\nbarrel1=BARREL1\r\ncone1=cone1\r\n"
        "[CarHandling]\r\nCRUISER=cruiser\r\nLANCER=LANCER\r\n");
    EXPECT_EQ(editor.Key("WavePath", "5"), std::nullopt);
    EXPECT_EQ(editor.Key("WavePath", "6"), "AUDIO\\NEW.WAV");
    EXPECT_EQ(editor.Key("WaveTable", "0"), std::nullopt);
    EXPECT_EQ(editor.Key("WaveTable", "1"), "XX");
    EXPECT_EQ(editor.Key("Cutscenes", "0"), std::nullopt);
    EXPECT_EQ(editor.Key("Objects", "barrel1"), "BARREL1");
    EXPECT_EQ(editor.Key("Objects", "cone1"), std::nullopt);
    EXPECT_EQ(editor.Key("CarHandling", "CRUISER"), "cruiser");
    EXPECT_EQ(editor.Key("CarHandling", "LANCER"), std::nullopt);
    // Once the redundant keys are dropped the row shows the host's spelling and is not marked as
    // modified.
    EXPECT_EQ(AudioCells(editor.model.Audio(), 5), (Cells{"5", "N", "AUDIO\\MISC05.WAV", "DOOR0"}));
    EXPECT_EQ(NameCells(editor.model.Objects(), 0), (Cells{"29", "Y", "barrel1", "BARREL1"}));
    EXPECT_EQ(NameCells(editor.model.CarHandling(), 19), (Cells{"19", "Y", "CRUISER", "cruiser"}));
}

// The finale's name is also applied from "FIN" alone.
TEST(Lists, TheFinaleRowShowsAFinaleNameStoredAlone) {
    Editor editor("[Cutscenes]\r\nFIN=END3\r\n");
    EXPECT_EQ(AudioCells(editor.model.Audio(), 107), (Cells{"107", "Y", "AUDIO\\SFX0107.WAV", "END3"}));
    // The host's finale name is "TEX_5", so this value differs in letter case alone and is dropped
    // on opening like any other short name.
    Editor same("[Cutscenes]\r\nFIN=tex_5\r\n");
    EXPECT_EQ(same.Key("Cutscenes", "FIN"), std::nullopt);
}

using Expected = std::vector<std::tuple<const char*, const char*, std::optional<std::string>>>;

// One edit on a freshly opened editor. `act` selects the row and makes the change, and `keys`
// lists what the document must hold afterwards.
struct ListEditCase {
    const char* name;
    const char* settings;
    std::function<void(Editor&)> act;
    Expected keys;  // section, key, value (nothing: absent)
};

class ListEdits : public ::testing::TestWithParam<ListEditCase> {};

// Opening has already removed redundant keys before `act` runs, so the starting text of a case
// should differ from the host's value for the edit to be what changes it. Only the listed keys are
// compared, so a case that must prove a key was left alone has to list it as absent.
TEST_P(ListEdits, WriteOrDeleteTheirKeys) {
    const ListEditCase& c = GetParam();
    Editor editor(c.settings);
    c.act(editor);
    for (const auto& [section, key, value] : c.keys) EXPECT_EQ(editor.Key(section, key), value) << section << " " << key;
}

// Builds an action for the table below. The wave and the text pointer are captured by value and
// the text is a literal, so the action stays valid until the test runs.
auto Path(int wave, const char* text) {
    return [wave, text](Editor& e) {
        e.SelectWave(wave);
        e.model.Audio().EditPath(text);
    };
}
auto ShortName(int wave, const char* text) {
    return [wave, text](Editor& e) {
        e.SelectWave(wave);
        e.model.Audio().EditShortName(text);
    };
}
// Needs no text, because restoring deletes the stored name of whatever kind of row the wave has.
auto RestoreShortName(int wave) {
    return [wave](Editor& e) {
        e.SelectWave(wave);
        e.model.Audio().RestoreShortName();
    };
}
// Takes the accessor of the list as a member pointer, since the Editor exists only when the case
// runs and one helper then serves both name lists. The host name must match exactly, letter case
// included, or no row gets selected.
auto Name(NameList& (EditorModel::*list)(), const char* host, const char* text) {
    return [list, host, text](Editor& e) {
        NameList& names = (e.model.*list)();
        e.SelectName(names, host);
        names.Edit(text);
    };
}

// A short name is stored under its record number: wave 1212 is the last of the 1105 sound names
// from 108 on, after the 14 of waves 2 to 15, so its key is 14 + 1104 = 1118. Cutscene wave 39 has
// key 39 - 34 = 5. The finale follows the 73 cutscenes as key 73 and is also kept in "FIN", so its
// edits and Restore must change both keys. Refused texts, such as "ABCD" where 3 characters fit,
// store nothing.
INSTANTIATE_TEST_SUITE_P(
    Audio, ListEdits,
    ::testing::Values(
        ListEditCase{"Path", "", Path(5, "AUDIO\\GTA3\\X.WAV"), {{"WavePath", "5", "AUDIO\\GTA3\\X.WAV"}}},
        ListEditCase{"PathBackInOtherCase", "[WavePath]\r\n5=X.WAV\r\n", Path(5, "audio\\misc05.wav"),
                     {{"WavePath", "5", std::nullopt}}},
        ListEditCase{"PathRestored", "[WavePath]\r\n9=X.WAV\r\n",
                     [](Editor& e) {
                         // RestorePath works on the selected row, so the selection comes first.
                         e.SelectWave(9);
                         e.model.Audio().RestorePath();
                     },
                     {{"WavePath", "9", std::nullopt}}},
        ListEditCase{"SoundName", "", ShortName(2, "B1"), {{"WaveTable", "0", "B1"}}},
        ListEditCase{"SoundNameOfALaterWave", "", ShortName(1212, "ROAR"), {{"WaveTable", "1118", "ROAR"}}},
        ListEditCase{"SoundNameBackInOtherCase", "[WaveTable]\r\n0=B1\r\n", ShortName(2, "a0"),
                     {{"WaveTable", "0", std::nullopt}}},
        ListEditCase{"CutsceneName", "", ShortName(34, "NEWCUT"), {{"Cutscenes", "0", "NEWCUT"}, {"Cutscenes", "FIN", std::nullopt}}},
        ListEditCase{"CutsceneRestored", "[Cutscenes]\r\n5=X\r\n", RestoreShortName(39), {{"Cutscenes", "5", std::nullopt}}},
        ListEditCase{"FinaleName", "", ShortName(107, "END3"), {{"Cutscenes", "73", "END3"}, {"Cutscenes", "FIN", "END3"}}},
        ListEditCase{"FinaleRestored", "[Cutscenes]\r\n73=END3\r\nFIN=END3\r\n", RestoreShortName(107),
                     {{"Cutscenes", "73", std::nullopt}, {"Cutscenes", "FIN", std::nullopt}}},
        ListEditCase{"ExpansionSlot", "", ShortName(16, "EXTRA1"), {{"CutExp", "0", "EXTRA1"}}},
        // Restore removes what it restores, also in an expansion slot.
        ListEditCase{"ExpansionSlotRestored", "[CutExp]\r\n0=EXTRA1\r\n", RestoreShortName(16), {{"CutExp", "0", std::nullopt}}},
        ListEditCase{"ExpansionSlotCleared", "[CutExp]\r\n2=EXTRA\r\n", ShortName(18, ""), {{"CutExp", "2", std::nullopt}}},
        ListEditCase{"NoShortName", "", ShortName(0, "X"), {{"WaveTable", "0", std::nullopt}, {"CutExp", "0", std::nullopt}}},
        ListEditCase{"TooLongForTheSlot", "", ShortName(2, "ABCD"), {{"WaveTable", "0", std::nullopt}}},
        ListEditCase{"PathTooLong", "", Path(5, "AUDIO\\0123456789012345678"), {{"WavePath", "5", std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

// These keys are the host's names, not numbers. Typing "BARREL1" over "barrel1" deletes the key,
// although opening keeps such a value when it is already stored. The refused object name has 30
// characters against a limit of 29, and the handling pair tests 13 characters, which are stored,
// and 14, which are not.
INSTANTIATE_TEST_SUITE_P(
    Names, ListEdits,
    ::testing::Values(
        ListEditCase{"Object", "", Name(&EditorModel::Objects, "barrel1", "door1"), {{"Objects", "barrel1", "door1"}}},
        ListEditCase{"ObjectBackInOtherCase", "[Objects]\r\nbarrel1=door1\r\n",
                     Name(&EditorModel::Objects, "barrel1", "BARREL1"), {{"Objects", "barrel1", std::nullopt}}},
        ListEditCase{"ObjectRestored", "[Objects]\r\ncone2=door1\r\n",
                     [](Editor& e) {
                         e.SelectName(e.model.Objects(), "cone2");
                         e.model.Objects().Restore();
                     },
                     {{"Objects", "cone2", std::nullopt}}},
        ListEditCase{"ObjectTooLong", "", Name(&EditorModel::Objects, "bin1", "abcdefghijklmnopqrstuvwxyz0123"),
                     {{"Objects", "bin1", std::nullopt}}},
        ListEditCase{"Handling", "", Name(&EditorModel::CarHandling, "CRUISER", "POLICE"),
                     {{"CarHandling", "CRUISER", "POLICE"}}},
        ListEditCase{"HandlingAtThirteen", "", Name(&EditorModel::CarHandling, "LANCER", "ABCDEFGHIJKLM"),
                     {{"CarHandling", "LANCER", "ABCDEFGHIJKLM"}}},
        ListEditCase{"HandlingTooLong", "", Name(&EditorModel::CarHandling, "LANCER", "ABCDEFGHIJKLMN"),
                     {{"CarHandling", "LANCER", std::nullopt}}},
        ListEditCase{"HandlingRestored", "[CarHandling]\r\nCAB=TAXI\r\n",
                     [](Editor& e) {
                         e.SelectName(e.model.CarHandling(), "CAB");
                         e.model.CarHandling().Restore();
                     },
                     {{"CarHandling", "CAB", std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Path and short name are separate keys behind one "Mod" cell, so the cell turns to "N" only after
// both are gone. The position stays valid throughout because nothing sorts the list.
TEST(AudioRows, AreModifiedWhileAnyReplacementIsStored) {
    Editor editor("[WavePath]\r\n2=X.WAV\r\n[WaveTable]\r\n0=B1\r\n");
    const int position = editor.SelectWave(2);
    EXPECT_EQ(editor.model.Audio().Cell(position, 1), "Y");
    editor.model.Audio().RestorePath();
    EXPECT_EQ(editor.model.Audio().Cell(position, 1), "Y");  // the short name is still replaced
    editor.model.Audio().RestoreShortName();
    EXPECT_EQ(editor.model.Audio().Cell(position, 1), "N");
}

// The boxes first hold the stored replacements. After each Restore they must show the host's text
// at once, without the row being selected again.
TEST(AudioRows, RestoreRefillsTheBoxes) {
    Editor editor("[WavePath]\r\n2=X.WAV\r\n[WaveTable]\r\n0=B1\r\n");
    editor.SelectWave(2);
    EXPECT_EQ(editor.model.Audio().PathBox(), "X.WAV");
    EXPECT_EQ(editor.model.Audio().ShortNameBox(), "B1");
    editor.model.Audio().RestorePath();
    editor.model.Audio().RestoreShortName();
    EXPECT_EQ(editor.model.Audio().PathBox(), "AUDIO\\MISC02.WAV");
    EXPECT_EQ(editor.model.Audio().ShortNameBox(), "A0");
}

// Reads the first `rows` cells of a column in the shown order. `rows` must not exceed the number
// of rows in the list.
std::vector<std::string> Column(AudioList& list, int column, int rows) {
    std::vector<std::string> out;
    for (int position = 0; position < rows; ++position) out.push_back(list.Cell(position, column));
    return out;
}

TEST(Sorting, AudioByShortNameThenByIndex) {
    Editor editor;
    AudioList& audio = editor.model.Audio();
    // Selected before sorting, so that the check below can tell whether the selection follows the
    // row or stays at its old position.
    editor.SelectWave(5);
    audio.SortBy(3);
    // The state is the column number while ascending and the column number plus 10 while
    // descending. Sorting again by the same column turns the order round, and another column
    // starts ascending.
    EXPECT_EQ(audio.SortState(), 3);
    // The 31 waves without a short name come first, in their order.
    EXPECT_EQ(Column(audio, 0, 3), (std::vector<std::string>{"0", "1", "16"}));
    // The nameless rows fill positions 0 to 30, so the first named row is at 31.
    EXPECT_EQ(audio.Cell(30, 3), "");
    EXPECT_EQ(audio.Cell(31, 3), "A0");
    EXPECT_EQ(audio.RowAt(audio.SelectedPosition()).index, 5);  // the selection stays on its row
    audio.SortBy(3);
    EXPECT_EQ(audio.SortState(), 13);
    // Names compare character by character, not as numbers, so "YL8" ranks above "YL73".
    EXPECT_EQ(Column(audio, 3, 3), (std::vector<std::string>{"YL9", "YL8", "YL73"}));
    EXPECT_EQ(audio.Cell(1223, 3), "");
    audio.SortBy(0);
    EXPECT_EQ(audio.SortState(), 0);
    EXPECT_EQ(Column(audio, 0, 3), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(audio.Cell(1223, 0), "1223");
    audio.SortBy(0);
    EXPECT_EQ(audio.SortState(), 10);
    // The index compares as a number. As text, descending order would begin with "999".
    EXPECT_EQ(Column(audio, 0, 2), (std::vector<std::string>{"1223", "1222"}));
}

TEST(Sorting, TextIgnoresLetterCase) {
    Editor editor("[WavePath]\r\n0=b.wav\r\n1=A.WAV\r\n2=C.wav\r\n");
    AudioList& audio = editor.model.Audio();
    audio.SortBy(2);
    // "A.WAV" leads because the full stop sorts before "U". Waves 0 to 2 have replaced paths, so
    // "AUDIO\MISC03.WAV" is the first host path left.
    EXPECT_EQ(Column(audio, 2, 3), (std::vector<std::string>{"A.WAV", "AUDIO\\MISC03.WAV", "AUDIO\\MISC04.WAV"}));
    audio.SortBy(1);  // "Mod": the replaced rows last, ascending
    EXPECT_EQ(audio.Cell(1223, 1), "Y");
    EXPECT_EQ(audio.Cell(0, 1), "N");
}

// The one replaced handling name is in lower case, which makes the order of its column depend on
// how letter case is treated.
TEST(Sorting, ObjectsAndHandling) {
    Editor editor("[CarHandling]\r\nLANCER=aaa\r\n");
    NameList& objects = editor.model.Objects();
    objects.SortBy(2);
    EXPECT_EQ(objects.Cell(0, 2), "barrel1");
    objects.SortBy(2);
    EXPECT_EQ(objects.Cell(0, 2), "trafficlt7");
    // Rows with equal cells must keep their previous order, here the descending one by original
    // value, so the sort has to be stable.
    objects.SortBy(0);  // every row says 29: the order stays
    EXPECT_EQ(objects.Cell(0, 2), "trafficlt7");
    NameList& handling = editor.model.CarHandling();
    handling.SortBy(3);
    // "aaa" comes before "ADMIRAL" only because case is ignored. By character code the lower-case
    // name would come after all upper-case ones.
    EXPECT_EQ(NameCells(handling, 0), (Cells{"0", "Y", "LANCER", "aaa"}));
    EXPECT_EQ(handling.Cell(1, 3), "ADMIRAL");
    handling.SortBy(3);
    EXPECT_EQ(handling.Cell(0, 3), "ZEBRACAB");
    // The first call changes the column and sorts ascending, the second turns it round. The index
    // is numeric here too, since as text "99" would come before "105".
    handling.SortBy(0);
    handling.SortBy(0);
    EXPECT_EQ(handling.Cell(0, 0), "105");
}

struct Files {
    std::set<std::string> missing;
    std::vector<std::string> asked;
    bool operator()(const std::string& name) {
        asked.push_back(name);
        return missing.count(name) == 0;
    }
};

TEST(VerifyPaths, AllFilesPresent) {
    Editor editor("[Exe]\r\nPath=C:\\Games\\VC\\gta-vc.exe\r\n");
    Files files;
    // Passed by reference, because a copied callable would collect the names in the copy and leave
    // `files.asked` empty here.
    const AudioList::Verification result = editor.model.Audio().VerifyPaths(std::ref(files));
    EXPECT_TRUE(result.all_found);
    // Stops the test on a wrong count, so that the indexing below cannot reach into an empty list.
    ASSERT_EQ(files.asked.size(), 1224u);
    // The wave's path is appended to the folder part of the configured executable path.
    EXPECT_EQ(files.asked[0], "C:\\Games\\VC\\AUDIO\\MISC00.WAV");
}

// Two files are missing, but the walk asks for waves 0 to 5 and stops, which makes six names. The
// second missing file is never reached.
TEST(VerifyPaths, StopsAtTheFirstMissingFileAndSelectsItsRow) {
    Editor editor("[Exe]\r\nPath=C:\\Games\\VC\\gta-vc.exe\r\n[WavePath]\r\n3=AUDIO\\GTA3\\X.WAV\r\n");
    Files files;
    files.missing = {"C:\\Games\\VC\\AUDIO\\MISC05.WAV", "C:\\Games\\VC\\AUDIO\\MISC09.WAV"};
    const AudioList::Verification result = editor.model.Audio().VerifyPaths(std::ref(files));
    EXPECT_FALSE(result.all_found);
    EXPECT_EQ(result.position, 5);
    EXPECT_EQ(result.file_name, "C:\\Games\\VC\\AUDIO\\MISC05.WAV");
    EXPECT_EQ(editor.model.Audio().SelectedPosition(), 5);
    EXPECT_EQ(files.asked.size(), 6u);
    // The replacement path from the document is the one checked, not the host's own path for wave
    // 3.
    EXPECT_EQ(files.asked[3], "C:\\Games\\VC\\AUDIO\\GTA3\\X.WAV");
}

// In descending order wave 1223 is at position 0 and wave 1222 at position 1, so the reported
// position is the shown one and not the wave number. Without a folder in the executable path, the
// wave path is asked for as it stands.
TEST(VerifyPaths, FollowTheShownOrderAndAPathWithoutFolder) {
    Editor editor("[Exe]\r\nPath=gta-vc.exe\r\n");
    editor.model.Audio().SortBy(0);  // already sorted by "Idx", ascending: now descending
    ASSERT_EQ(editor.model.Audio().SortState(), 10);
    Files files;
    files.missing = {"AUDIO\\SFX1222.WAV"};
    const AudioList::Verification result = editor.model.Audio().VerifyPaths(std::ref(files));
    EXPECT_EQ(result.position, 1);
    EXPECT_EQ(result.file_name, "AUDIO\\SFX1222.WAV");
}

}  // namespace
}  // namespace quayside::testing
