// Wave paths, sound and cutscene names and the finale cutscene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

class AudioOnEveryViceCityRelease : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(Releases, AudioOnEveryViceCityRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// Reads at both ends of each table. A stored wave index comes back as it stands, without a check
// against the wave table: paths run from 0 to 1223, yet sound 1119 gives 1224, and the last sound,
// 1120, gives -1. A caller therefore has to range-check the result before passing it to GetPath.
TEST_P(AudioOnEveryViceCityRelease, ReadsTheHostTables) {
    Host host(GetParam());
    TGTAAudio& audio = host.memory.Audio();
    EXPECT_EQ(audio.GetPath(0), "AUDIO\\MISC00.WAV");
    EXPECT_EQ(audio.GetPath(1223), "AUDIO\\SFX1223.WAV");
    EXPECT_EQ(audio.GetSoundName(0), "A0");
    EXPECT_EQ(audio.GetSoundName(1120), "RAD74");
    EXPECT_EQ(audio.GetSoundWaveIndex(0), 2);
    EXPECT_EQ(audio.GetSoundWaveIndex(14), 108);
    EXPECT_EQ(audio.GetSoundWaveIndex(1119), 1224);  // outside the wave table
    EXPECT_EQ(audio.GetSoundWaveIndex(1120), -1);
    EXPECT_EQ(audio.GetCutsceneName(0), "ASS_1");
    EXPECT_EQ(audio.GetCutsceneName(73), "TEX_5");
    EXPECT_EQ(audio.GetCutsceneWaveIndex(73), 107);  // the finale's wave
    EXPECT_EQ(audio.FinaleCutsceneName(), "FINALE");
    EXPECT_EQ(audio.FinaleCutsceneIndex(), 107);
}

// Expected table sizes for one variant. The valid indices of a table run from 0 to its count minus
// one.
struct CountCase {
    const char* name;
    Variant variant;
    int paths, sounds, cutscenes;
};

class Counts : public ::testing::TestWithParam<CountCase> {};

// The sizes depend on the detected release and not on the host's contents. An unrecognised host
// reports 0 for all three, which leaves no valid index.
TEST_P(Counts, FollowTheRelease) {
    const CountCase& c = GetParam();
    Host host(c.variant);
    EXPECT_EQ(host.memory.Audio().PathCount(), c.paths);
    EXPECT_EQ(host.memory.Audio().SoundNameCount(), c.sounds);
    EXPECT_EQ(host.memory.Audio().CutsceneNameCount(), c.cutscenes);
}

INSTANTIATE_TEST_SUITE_P(Releases, Counts,
                         ::testing::Values(CountCase{"ViceCity", Variant::GER10, 1224, 1121, 74},
                                           CountCase{"GTA3_10", Variant::GTA3_10, 196, 101, 78},
                                           CountCase{"GTA3_11", Variant::GTA3_11, 196, 101, 78},
                                           CountCase{"NotKnown", Variant::Unrecognised, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// For each table the two indices tried are the nearest invalid ones: -1 and the count itself, such
// as 1224 for paths. Getters answer with a fallback, and setters drop the write instead of
// clamping to the last record.
TEST(Audio, IndicesOutsideTheTablesGiveEmptyTextAndNoWaveAndWriteNothing) {
    Host host(Variant::US10);
    TGTAAudio& audio = host.memory.Audio();
    // Held by value, not by reference, so that it keeps the state from before the setters run and
    // the comparison at the end can show a stray write.
    const standin::HostImage before = host.image();
    for (int index : {-1, 1224}) {
        EXPECT_EQ(audio.GetPath(index), "");
        audio.SetPath(index, "X");
    }
    for (int index : {-1, 1121}) {
        EXPECT_EQ(audio.GetSoundName(index), "");
        EXPECT_EQ(audio.GetSoundWaveIndex(index), -1);
        audio.SetSoundName(index, "X");
    }
    for (int index : {-1, 74}) {
        EXPECT_EQ(audio.GetCutsceneName(index), "");
        EXPECT_EQ(audio.GetCutsceneWaveIndex(index), -1);
        audio.SetCutsceneName(index, "X");
    }
    EXPECT_TRUE(standin::diff_images(before, host.image()).empty());
}

// No process handle is set here, so there are no tables to read. The finale index falls back to
// 255 and not to -1 like the wave indices. Since 255 also fits in the stored byte, the number
// alone does not tell a caller that the component is detached.
TEST(Audio, WithoutAReleaseTheFinaleIndexReads255) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    TGTAMemory detached(system, version);
    EXPECT_EQ(detached.Audio().FinaleCutsceneIndex(), 255);
    EXPECT_EQ(detached.Audio().FinaleCutsceneName(), "");
    EXPECT_EQ(detached.Audio().GetSoundWaveIndex(0), -1);
}

// A path to write and the full 25 bytes its record must hold afterwards.
struct PathCase {
    const char* name;
    std::string text;
    std::vector<std::uint8_t> record;
};

class SetPath : public ::testing::TestWithParam<PathCase> {};

// Path records are 25 bytes apart, so record 5 starts 125 bytes after the table. The table's base
// goes through host.at first and the offset is added to the result, because the shift belongs to
// the release and not to the record.
TEST_P(SetPath, WritesTheWholeRecord) {
    const PathCase& c = GetParam();
    Host host(Variant::US11);
    host.memory.Audio().SetPath(5, c.text);
    const HostAddress record = host.at(0x69DC78) + 25 * 5;
    EXPECT_EQ(host.bytes(record, 25), c.record);
    EXPECT_EQ(host.memory.Audio().GetPath(6), "AUDIO\\MISC06.WAV") << "the next record is untouched";
}

// Builds the expected bytes of a fixed record: the text, its terminating zero, then 0xFF up to the
// end. The caller picks the padding so that the total is 25, as in 3 + 1 + 21 for "abc".
std::vector<std::uint8_t> record_of(const std::string& text, std::size_t pad) {
    std::vector<std::uint8_t> bytes = text_bytes(text);
    bytes.push_back(0);
    bytes.insert(bytes.end(), pad, 0xFF);
    return bytes;
}

// The thirty-character case is cut to 24 so that the terminator still fits in byte 25. The empty
// case still rewrites the whole record, as one zero and 24 bytes of 0xFF.
INSTANTIATE_TEST_SUITE_P(Cases, SetPath,
                         ::testing::Values(PathCase{"ThreeLetters", "abc", record_of("abc", 21)},
                                           PathCase{"ThirtyCharacters", std::string(30, 'p'),
                                                    record_of(std::string(24, 'p'), 0)},
                                           PathCase{"Empty", "", record_of("", 24)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader stops at the record's end even when it finds no zero. Without that bound the text
// would run on into record 1. SetPath itself stores at most 24 characters, so this state can only
// come from elsewhere.
TEST(SetPath, ARecordWithoutZeroReadsAllTwentyFiveCharacters) {
    Host host(Variant::US10);
    host.put(0x69DC78, std::vector<std::uint8_t>(25, 'W'));
    EXPECT_EQ(host.memory.Audio().GetPath(0), std::string(25, 'W'));
}

struct NameCase {
    const char* name;
    int index;                // sound name
    std::string replacement;  // written
    std::string read_back;
};

class SoundNameReplacement : public ::testing::TestWithParam<NameCase> {};

// A sound record is eight bytes, a name address followed by a wave index, and the text lies
// elsewhere in a slot of its own. A replacement changes the text in place, so the record must stay
// byte for byte the same.
TEST_P(SoundNameReplacement, StaysInsideTheSlotAndKeepsTheRecord) {
    const NameCase& c = GetParam();
    Host host(Variant::GER11);
    const HostAddress record = host.at(0x6B0250) + 8 * c.index;
    const auto record_before = host.bytes(record, 8);
    host.memory.Audio().SetSoundName(c.index, c.replacement);
    EXPECT_EQ(host.memory.Audio().GetSoundName(c.index), c.read_back);
    EXPECT_EQ(host.bytes(record, 8), record_before) << "name address and wave index stay";
    // The neighbour shows that the text did not spill into the next slot. The choice covers just
    // indices 0 and 3, so a case with another index needs its own expected neighbour here.
    EXPECT_EQ(host.memory.Audio().GetSoundName(c.index + 1), c.index == 0 ? "BK0" : "GUN0");
}

// The room for a name is its slot less one byte for the terminator: a slot of eight keeps seven of
// nine characters, and a slot of four keeps "WXY" of "WXYZ".
INSTANTIATE_TEST_SUITE_P(Cases, SoundNameReplacement,
                         ::testing::Values(NameCase{"FiveCharactersSlotEightTakesSeven", 3, "ABCDEFGHI", "ABCDEFG"},
                                           NameCase{"SlotFourTakesThree", 0, "WXYZ", "WXY"},
                                           NameCase{"Shorter", 3, "AB", "AB"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest of the slot is filled with 0xFF after the terminator, which keeps the full size
// recognisable later. "AB" leaves five such bytes, and "LONGEST" then fits exactly, with seven
// characters and a zero. Leaving other bytes there could shrink the slot for good.
TEST(SoundNames, AShorterNameKeepsTheSlotForALaterLongerOne) {
    Host host(Variant::US10);
    TGTAAudio& audio = host.memory.Audio();
    audio.SetSoundName(3, "AB");
    const HostAddress name = host.image().u32(0x6B0250 + 8 * 3);
    EXPECT_EQ(host.bytes(name, 8), (std::vector<std::uint8_t>{'A', 'B', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    audio.SetSoundName(3, "LONGEST");
    EXPECT_EQ(audio.GetSoundName(3), "LONGEST");
}

// A terminator followed at once by other data leaves no room for even one character, so the setter
// must not write at all, not even a shortened name.
TEST(SoundNames, ANameWithoutSlotCannotBeReplaced) {
    Host host(Variant::US10);
    const HostAddress name = host.image().u32(0x6B0250 + 8 * 3);
    host.put(name, {0, 'X', 'X', 'X'});
    const standin::HostImage before = host.image();
    host.memory.Audio().SetSoundName(3, "NEW");
    EXPECT_TRUE(standin::diff_images(before, host.image()).empty());
}

// A name address of 0 counts as "no name" and not as a failed read: the getter gives empty text,
// the setter writes nothing, and the component stays attached, as the unchanged handle shows.
TEST(SoundNames, ARecordWithoutNameAddressHasNoName) {
    Host host(Variant::US10);
    host.image().write_u32(0x6B0250 + 8 * 7, 0);
    const standin::HostImage before = host.image();
    EXPECT_EQ(host.memory.Audio().GetSoundName(7), "");
    host.memory.Audio().SetSoundName(7, "X");
    EXPECT_TRUE(standin::diff_images(before, host.image()).empty());
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
}

// Cutscene names follow the same slot rule: nine characters are cut to seven, while the wave index
// and the next name stay as they were.
TEST(CutsceneNames, ReplaceInsideTheirSlot) {
    Host host(Variant::AUS10);
    TGTAAudio& audio = host.memory.Audio();
    audio.SetCutsceneName(10, "NEWNAME!!");
    EXPECT_EQ(audio.GetCutsceneName(10), "NEWNAME");
    EXPECT_EQ(audio.GetCutsceneWaveIndex(10), 44);
    EXPECT_EQ(audio.GetCutsceneName(11), "PRO_1");
}

// The finale's name has an eight-byte slot, so "ENDINGS!" loses its last character, and "END" is
// followed by a zero and four bytes of 0xFF. Its index is one byte, so 300 (0x12C) is stored as
// 0x2C, which reads back as 44.
TEST(FinaleCutscene, NameAndIndex) {
    Host host(Variant::US11);
    TGTAAudio& audio = host.memory.Audio();
    audio.SetFinaleCutsceneName("ENDINGS!");
    EXPECT_EQ(audio.FinaleCutsceneName(), "ENDINGS");
    audio.SetFinaleCutsceneName("END");
    EXPECT_EQ(audio.FinaleCutsceneName(), "END");
    EXPECT_EQ(host.bytes(host.at(0x686474), 8), (std::vector<std::uint8_t>{'E', 'N', 'D', 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    audio.SetFinaleCutsceneIndex(300);
    EXPECT_EQ(audio.FinaleCutsceneIndex(), 44);
}

// The test fills in sound record 2 itself: the name address at offset 0 and the wave index at
// offset 4. The index is signed, so 0xFFFFFFF0 reads as -16. Path 195 is the last of the 196
// records.
TEST(GTA3Audio, UsesTheGTA3Tables) {
    Host host(Variant::GTA3_11);
    const HostAddress name = 0x9F0000;
    host.image().write_u32(0x60695C + 8 * 2, name);
    host.image().write_u32(0x60695C + 8 * 2 + 4, 0xFFFFFFF0);
    host.put(name, {'G', 'T', 0, 0xFF});
    EXPECT_EQ(host.memory.Audio().GetSoundName(2), "GT");
    EXPECT_EQ(host.memory.Audio().GetSoundWaveIndex(2), -16);
    host.memory.Audio().SetPath(195, "X.WAV");
    EXPECT_EQ(host.memory.Audio().GetPath(195), "X.WAV");
    EXPECT_EQ(host.image().u8(0x5F1A14 + 25 * 195), 'X');
}

}  // namespace
}  // namespace quayside::testing
