// The editor's reading of the host tables: the same values as the typed
// groups give record by record, in a few dozen cross-process reads, and read
// failures that neither detach the memory component nor stop the reading.
#include <gtest/gtest.h>

#include "launcher/editor/HostTables.hpp"
#include "launcher/editor/tests/editor_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// The expected values are written out here, so they do not depend on the typed groups, and a
// mistake shared by both ways of reading would still show.
TEST(HostTables, HoldTheStandInTablesOfViceCity) {
    Host host(Variant::US10);
    const HostTables tables = ReadHostTables(host.memory);
    EXPECT_EQ(tables.wave_paths.size(), 1224u);
    EXPECT_EQ(tables.sound_names.size(), 1121u);
    EXPECT_EQ(tables.cutscene_names.size(), 74u);
    EXPECT_EQ(tables.object_names.size(), 133u);
    EXPECT_EQ(tables.handling_names.size(), 106u);
    EXPECT_EQ(tables.wave_paths[5], "AUDIO\\MISC05.WAV");
    EXPECT_EQ(tables.sound_names[0].text, "A0");
    // The slot lengths fit the text and its terminator rounded up to a multiple of four: A0 takes
    // 3 and has 4, FINALE takes 7 and has 8, and the user folder takes 26 and has 28.
    EXPECT_EQ(tables.sound_names[0].slot_length, 4u);
    EXPECT_EQ(tables.sound_names[0].wave, 2);
    // A wave of -1 means that the name has none. An unreadable sound record gives the same value
    // in the failure cases below.
    EXPECT_EQ(tables.sound_names[1120].wave, -1);
    EXPECT_EQ(tables.cutscene_names[73].text, "TEX_5");
    EXPECT_EQ(tables.cutscene_names[73].wave, 107);
    EXPECT_EQ(tables.finale_wave, 107);
    EXPECT_EQ(tables.finale_name, "FINALE");
    EXPECT_EQ(tables.finale_slot_length, 8u);
    EXPECT_EQ(tables.object_names[0], "barrel1");
    EXPECT_EQ(tables.object_names[132], "table7");
    EXPECT_EQ(tables.handling_names[19], "CRUISER");
    EXPECT_EQ(tables.user_folder, "\\GTA Vice City User Files");
    EXPECT_EQ(tables.user_folder_slot_length, 28u);
}

class OnEveryViceCityRelease : public ::testing::TestWithParam<Variant> {};

// Each Vice City variant becomes a test run of its own, named after the variant, so a failure
// tells at once which release's layout disagrees.
INSTANTIATE_TEST_SUITE_P(Releases, OnEveryViceCityRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// The typed groups read record by record; the bulk reading must agree with them.
TEST_P(OnEveryViceCityRelease, AgreesWithTheGroupsRecordByRecord) {
    Host host(GetParam());
    const HostTables tables = ReadHostTables(host.memory);
    TGTAAudio& audio = host.memory.Audio();
    // The sizes have to agree before the loop indexes the vector by the group's count. The loops
    // assert rather than expect, so the first wrong record ends the test instead of printing over
    // a thousand lines.
    ASSERT_EQ(tables.wave_paths.size(), static_cast<std::size_t>(audio.PathCount()));
    for (int i = 0; i < audio.PathCount(); ++i) ASSERT_EQ(tables.wave_paths[i], audio.GetPath(i)) << i;
    for (int i = 0; i < audio.SoundNameCount(); ++i) {
        ASSERT_EQ(tables.sound_names[i].text, audio.GetSoundName(i)) << i;
        ASSERT_EQ(tables.sound_names[i].wave, audio.GetSoundWaveIndex(i)) << i;
    }
    for (int i = 0; i < audio.CutsceneNameCount(); ++i) {
        ASSERT_EQ(tables.cutscene_names[i].text, audio.GetCutsceneName(i)) << i;
        ASSERT_EQ(tables.cutscene_names[i].wave, audio.GetCutsceneWaveIndex(i)) << i;
    }
    EXPECT_EQ(tables.finale_wave, audio.FinaleCutsceneIndex());
    EXPECT_EQ(tables.finale_name, audio.FinaleCutsceneName());
    for (int i = 0; i < host.memory.Map().ObjectCount(); ++i)
        ASSERT_EQ(tables.object_names[i], host.memory.Map().GetObjectName(i)) << i;
    for (int i = 0; i < host.memory.System().HandlingNameCount(); ++i)
        ASSERT_EQ(tables.handling_names[i], host.memory.System().GetHandlingName(i)) << i;
    EXPECT_EQ(tables.user_folder, host.memory.System().UserFolder());
    TGTAMap& map = host.memory.Map();
    const HostLimits& limits = tables.limits;
    EXPECT_EQ(limits.buildings, map.BuildingsLimit());
    EXPECT_EQ(limits.dummys, map.DummysLimit());
    EXPECT_EQ(limits.ptr_nodes, map.PtrNodeLimit());
    EXPECT_EQ(limits.entry_info_nodes, map.EntryInfoNodeLimit());
    EXPECT_EQ(limits.peds, map.PedsLimit());
    EXPECT_EQ(limits.vehicules, map.VehiculesLimit());
    EXPECT_EQ(limits.treadables, map.TreadablesLimit());
    EXPECT_EQ(limits.objects, map.ObjectsLimit());
    EXPECT_EQ(limits.audio_script_objects, map.AudioScriptObjLimit());
    EXPECT_EQ(limits.col_models, map.ColModelLimit());
    EXPECT_EQ(limits.streaming_megabytes, host.memory.System().StreamingMemory());
    // Exact comparison of the height is right here, as both sides read the same stored number and
    // nothing is calculated from it.
    EXPECT_EQ(limits.helicopter_height, host.memory.GameParameters().HelicopterHeight());
}

// For a host that is not Vice City the reading still returns normally, and a caller gets empty
// tables rather than an error.
TEST(HostTables, AreEmptyOutsideViceCity) {
    for (const Variant variant : {Variant::GTA3_10, Variant::GTA3_11, Variant::Unrecognised}) {
        Host host(variant);
        const HostTables tables = ReadHostTables(host.memory);
        EXPECT_TRUE(tables.wave_paths.empty());
        EXPECT_TRUE(tables.sound_names.empty());
        EXPECT_TRUE(tables.object_names.empty());
        EXPECT_TRUE(tables.handling_names.empty());
    }
}

// Reading the 1224 paths one at a time would already pass the bound of 24, so only block reads can
// meet it. The size is checked too, because a reading that gave up early would also be cheap.
// Reading must leave the host unwritten.
TEST(HostTables, AreReadInAFewDozenCrossProcessReads) {
    CountedHost host(Variant::GER11);
    const HostTables tables = ReadHostTables(host.memory);
    EXPECT_EQ(tables.wave_paths.size(), 1224u);
    EXPECT_LE(host.counting.reads(), 24u);
    EXPECT_EQ(host.counting.writes(), 0u);
}

// A block that cannot be read falls back to its records; only the records
// that cannot be read show empty, and the component stays attached.
struct FailureCase {
    // Used as the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    HostAddress base;  // base-layout address of the failing byte
    std::function<void(const HostTables&)> check;
};

class ReadFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailures, EmptyOnlyWhatCannotBeRead) {
    const FailureCase& c = GetParam();
    Host host(Variant::US11);
    // One unreadable byte is enough to spoil the block around it. The address is given for the
    // base layout and host.at turns it into the one for this variant.
    host.system.fail_reads_in(host.handle, host.at(c.base), 1);
    const HostTables tables = ReadHostTables(host.memory);
    // The component must still hold its process and its recognised version, and must have written
    // no debug line about the failed read.
    EXPECT_EQ(host.memory.ProcessHandle(), host.handle);
    EXPECT_TRUE(host.memory.IsViceCity());
    EXPECT_TRUE(host.system.debug_lines().empty());
    // The tables keep their full size after a failure, so an index still means the same record,
    // and the case's check can index without running past the end.
    ASSERT_EQ(tables.wave_paths.size(), 1224u);
    ASSERT_EQ(tables.sound_names.size(), 1121u);
    ASSERT_EQ(tables.object_names.size(), 133u);
    ASSERT_EQ(tables.handling_names.size(), 106u);
    c.check(tables);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ReadFailures,
    ::testing::Values(
        FailureCase{"WavePath5", 0x69DC78 + 25 * 5 + 3,
                    [](const HostTables& t) {
                        // Records are 25 bytes, so offset 25 * 5 + 3 = 128 lies inside record 5
                        // alone. Its neighbours 4 and 6, and the last record, must come through
                        // whole.
                        EXPECT_EQ(t.wave_paths[4], "AUDIO\\MISC04.WAV");
                        EXPECT_EQ(t.wave_paths[5], "");
                        EXPECT_EQ(t.wave_paths[6], "AUDIO\\MISC06.WAV");
                        EXPECT_EQ(t.wave_paths[1223], "AUDIO\\SFX1223.WAV");
                    }},
        FailureCase{"SoundRecord3", 0x6B0250 + 8 * 3 + 5,
                    [](const HostTables& t) {
                        // Offset 8 * 3 + 5 = 29 falls in the fourth record of eight bytes. With
                        // the record gone, both the wave and the name are lost.
                        EXPECT_EQ(t.sound_names[3].wave, -1);
                        EXPECT_EQ(t.sound_names[3].text, "");
                        EXPECT_EQ(t.sound_names[2].text, "CAR0");
                        EXPECT_EQ(t.sound_names[4].text, "GUN0");
                        EXPECT_EQ(t.sound_names[4].wave, 6);
                    }},
        // The first name of the pool: "A0".
        FailureCase{"SoundName0", 0x6B2560,
                    [](const HostTables& t) {
                        // Here the name's text fails but its record does not, so the wave is still
                        // known.
                        EXPECT_EQ(t.sound_names[0].text, "");
                        EXPECT_EQ(t.sound_names[0].wave, 2);
                        EXPECT_EQ(t.sound_names[1].text, "BK0");
                    }},
        FailureCase{"HandlingRecord105", 0x69B4A4 + 14 * 105,
                    [](const HostTables& t) {
                        // The failing record is the last of 106, at offset 14 * 105 = 1470, which
                        // tries the far end of the block.
                        EXPECT_EQ(t.handling_names[104], "BLOODA");
                        EXPECT_EQ(t.handling_names[105], "");
                    }},
        FailureCase{"BuildingsLimit", 0x4C0309 + 2,
                    [](const HostTables& t) {
                        // A limit that cannot be read is 0, and the other limits keep their
                        // values.
                        EXPECT_EQ(t.limits.buildings, 0);
                        EXPECT_EQ(t.limits.dummys, 2802);
                        EXPECT_EQ(t.limits.vehicules, 85);
                        EXPECT_EQ(t.limits.helicopter_height, 80.0f);
                    }},
        FailureCase{"ObjectNames", 0x68EA30 + 40,
                    [](const HostTables& t) {
                        // The first name still reads although a byte 40 further on does not, and
                        // the handling names are untouched by it.
                        EXPECT_EQ(t.object_names[0], "barrel1");
                        EXPECT_EQ(t.handling_names[0], "LANCER");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quayside::testing
