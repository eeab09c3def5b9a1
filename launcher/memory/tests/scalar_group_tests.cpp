// Stats, system, map, game-parameter and water groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// Runs its tests on each Vice City variant. Addresses are written as they stand in US10 and moved
// to the variant by host.at(), which is why the tests on US10 alone can use them directly.
class ViceCityVariants : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(Releases, ViceCityVariants, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// The amount is held in two places that must agree: one byte with the megabytes and four bytes
// with the byte count. For 45 the second is 45 * 1024 * 1024 = 47185920.
TEST_P(ViceCityVariants, StreamingMemoryWritesMegabytesAndByteCount) {
    Host host(GetParam());
    host.memory.System().SetStreamingMemory(45);
    EXPECT_EQ(host.image().u8(host.at(0x410789)), 45);
    EXPECT_EQ(host.image().u32(host.at(0x41079F)), 47185920u);
    EXPECT_EQ(host.memory.System().StreamingMemory(), 45);
}

// These limits are one byte wide in Vice City, so larger values lose their upper bits: 300 is
// 0x12C, and its low byte 0x2C is 44. The getter gives back the stored 44, not the 300 that was
// set.
TEST_P(ViceCityVariants, OneByteLimitsKeepTheLowByte) {
    Host host(GetParam());
    // The following byte is kept for comparison because a wider write would overwrite it with the
    // upper part of 300.
    const std::uint8_t after = host.image().u8(host.at(0x4C02EA) + 1);
    host.memory.Map().SetVehiculesLimit(300);
    EXPECT_EQ(host.image().u8(host.at(0x4C02EA)), 44);
    EXPECT_EQ(host.image().u8(host.at(0x4C02EA) + 1), after);
    EXPECT_EQ(host.memory.Map().VehiculesLimit(), 44);

    host.memory.Map().SetTreadablesLimit(0x1234);
    EXPECT_EQ(host.image().u8(host.at(0x4C032B)), 0x34);
    EXPECT_EQ(host.memory.Map().TreadablesLimit(), 0x34);
}

// One property covers six places: three hold the weapon as a byte, two hold its model number, and
// one holds an address worked out from the model. They must change together, or the host would
// combine one weapon with the model of another.
TEST_P(ViceCityVariants, EntranceWeaponOfCar2WritesWeaponModelAndModelPointer) {
    Host host(GetParam());
    host.memory.GameParameters().SetWeaponIndexOnCar2Entrance(3);
    for (HostAddress place : {0x5B89B8u, 0x5B89CDu, 0x5B8C12u}) EXPECT_EQ(host.image().u8(host.at(place)), 3);
    for (HostAddress place : {0x5B89D4u, 0x5B8C23u}) EXPECT_EQ(host.image().u32(host.at(place)), 261u);
    // The address is the base plus 8 plus 20 for each model number, and 20 * 261 is 5220. The base
    // is translated to the release first and the distance added afterwards.
    EXPECT_EQ(host.image().u32(host.at(0x5B89AE)), host.at(0x94DDD0) + 8 + 5220);
    EXPECT_EQ(host.memory.GameParameters().WeaponIndexOnCar2Entrance(), 3);
    // Car 1 is left alone.
    EXPECT_EQ(host.memory.GameParameters().WeaponIndexOnCar1Entrance(), 19);
    EXPECT_EQ(host.image().u32(host.at(0x5B899F)), 277u);
}

// Car 1 has the same six kinds of places at addresses of its own. Weapon 21 has model 279, which
// again enters the address as 20 bytes per model.
TEST(EntranceWeapon, Car1UsesItsOwnPlaces) {
    Host host(Variant::US11);
    host.memory.GameParameters().SetWeaponIndexOnCar1Entrance(21);
    for (HostAddress place : {0x5B8964u, 0x5B8979u, 0x5B898Au}) EXPECT_EQ(host.image().u8(host.at(place)), 21);
    for (HostAddress place : {0x5B899Fu, 0x5B8A83u}) EXPECT_EQ(host.image().u32(host.at(place)), 279u);
    EXPECT_EQ(host.image().u32(host.at(0x5B894D)), host.at(0x94DDD0) + 8 + 20 * 279);
}

// A weapon number with no entry in the model table, and the byte expected in host memory for it.
struct OutsideTableCase {
    const char* name;
    int weapon;
    std::uint8_t stored;
};

class EntranceWeaponOutsideTheModelTable : public ::testing::TestWithParam<OutsideTableCase> {};

// Without a table entry there is no model to write, so the model number and the address keep their
// former values while the weapon byte is still stored.
TEST_P(EntranceWeaponOutsideTheModelTable, WritesTheWeaponButNoModel) {
    const OutsideTableCase& c = GetParam();
    Host host(Variant::US10);
    const auto models_before = host.bytes(0x5B899F, 4);
    const auto pointer_before = host.bytes(0x5B894D, 4);
    host.memory.GameParameters().SetWeaponIndexOnCar1Entrance(c.weapon);
    EXPECT_EQ(host.image().u8(0x5B8964), c.stored);
    EXPECT_EQ(host.bytes(0x5B899F, 4), models_before);
    EXPECT_EQ(host.bytes(0x5B894D, 4), pointer_before);
}

// The table ends at 36, so 37 is the first number without a model. 300 is stored as its low byte
// 44, and -1 as 255. The negative case needs its own check, since as an index it would point
// before the table.
INSTANTIATE_TEST_SUITE_P(Cases, EntranceWeaponOutsideTheModelTable,
                         ::testing::Values(OutsideTableCase{"JustPastTheEnd", 37, 37},
                                           OutsideTableCase{"LowByteOfALargeValue", 300, 44},
                                           OutsideTableCase{"Negative", -1, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// Models cannot be computed by adding a constant: weapon 3 has 261, a distance of 258, but weapon
// 36 has 292, a distance of 256. Testing the last entry also catches a bound that is one too
// small.
TEST(EntranceWeapon, LastTableEntryIsUsed) {
    Host host(Variant::US10);
    host.memory.GameParameters().SetWeaponIndexOnCar1Entrance(36);
    EXPECT_EQ(host.image().u32(0x5B899F), 292u);
}

// Releases without the places: getters give zero values, setters change nothing.
class WithoutPlaces : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(Releases, WithoutPlaces, ::testing::Values(Variant::GTA3_10, Variant::GTA3_11),
                         [](const auto& info) {
                             // Any variant other than GTA3_10 is named GTA3_11 here, so a further
                             // variant in the list needs a name of its own; GoogleTest does not
                             // accept duplicate names.
                             return std::string(info.param == Variant::GTA3_10 ? "GTA3_10" : "GTA3_11");
                         });

// The whole image is copied first and compared at the end, so a stray write is found wherever it
// lands, not just at the places the setters are meant for.
TEST_P(WithoutPlaces, ViceCityOnlyPropertiesReadZeroAndWriteNothing) {
    Host host(GetParam());
    const standin::HostImage before = host.image();
    auto& parameters = host.memory.GameParameters();
    EXPECT_EQ(parameters.HelicopterHeight(), 0.0f);
    parameters.SetHelicopterHeight(500.0f);
    parameters.SetCopPrimaryWeapon(17);
    parameters.SetArmySecondaryWeapon(26);
    parameters.SetWeaponCar1(4);
    parameters.SetWeaponIndexOnCar1Entrance(21);
    parameters.SetWeaponIndexOnCar2Entrance(3);
    EXPECT_EQ(parameters.WeaponIndexOnCar2Entrance(), 0);
    host.memory.Stats().SetAssassinationContractsCount(4);
    host.memory.Map().SetColModelLimit(6000);
    host.memory.System().SetStreamingMemory(45);
    host.memory.System().SetHandlingName(0, "NEWNAME");
    host.memory.WaterProperties().SetVisibleLayerOpacity(0.5f);
    EXPECT_EQ(host.memory.WaterProperties().VisibleLayerOpacity(), 0.0f);
    EXPECT_EQ(host.memory.System().HandlingNameCount(), 0);
    EXPECT_TRUE(standin::diff_images(before, host.image()).empty());
}

// On GTA3 this limit is four bytes wide, so 0x12345678 survives whole where Vice City would keep
// only 0x78. The width must follow the attached release.
TEST(Treadables, AreFourBytesOnGTA3) {
    Host host(Variant::GTA3_11);
    host.memory.Map().SetTreadablesLimit(0x12345678);
    EXPECT_EQ(host.image().u32(0x4A18FD), 0x12345678u);
    EXPECT_EQ(host.memory.Map().TreadablesLimit(), 0x12345678);
    host.memory.Map().SetBuildingsLimit(9000);
    EXPECT_EQ(host.image().u32(0x4A18E0), 9000u);
}

// Valid indexes run from 0 to ObjectCount() - 1, here 132. The index one past the end and a
// negative one give an empty text instead of a read outside the names.
TEST(ObjectNames, AreWalkedSlotBySlot) {
    Host host(Variant::AUS10);
    auto& map = host.memory.Map();
    EXPECT_EQ(map.ObjectCount(), 133);
    EXPECT_EQ(map.GetObjectName(0), "barrel1");
    EXPECT_EQ(map.GetObjectName(1), "cone1");
    EXPECT_EQ(map.GetObjectName(20), "cone2");
    EXPECT_EQ(map.GetObjectName(132), "table7");
    EXPECT_EQ(map.GetObjectName(133), "");
    EXPECT_EQ(map.GetObjectName(-1), "");
}

// When detached the count is 0, so even index 0 is outside and gives an empty text.
TEST(ObjectNames, CountPerRelease) {
    EXPECT_EQ(Host(Variant::GTA3_10).memory.Map().ObjectCount(), 156);
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    TGTAMemory detached(system, version);
    EXPECT_EQ(detached.Map().ObjectCount(), 0);
    EXPECT_EQ(detached.Map().GetObjectName(0), "");
}

// The names are 106 records of 14 bytes each, so record n starts 14 * n bytes after the first. A
// name may have 13 characters, as the setter keeps the last byte for the zero.
TEST(HandlingNames, ReadAndReplaceWholeRecords) {
    Host host(Variant::GER10);
    auto& system = host.memory.System();
    ASSERT_EQ(system.HandlingNameCount(), 106);
    EXPECT_EQ(system.GetHandlingName(0), "LANCER");
    EXPECT_EQ(system.GetHandlingName(105), "BLOODB");
    EXPECT_EQ(system.GetHandlingName(106), "");
    EXPECT_EQ(system.GetHandlingName(-1), "");

    // Twenty letters are cut to the 13 that fit, A to M, and the zero takes byte 14. Without the
    // cut the rest would run into the next record.
    system.SetHandlingName(0, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(system.GetHandlingName(0), "ABCDEFGHIJKLM");
    std::vector<std::uint8_t> expected = text_bytes("ABCDEFGHIJKLM");
    expected.push_back(0);
    EXPECT_EQ(host.bytes(host.at(0x69B4A4), 14), expected);

    system.SetHandlingName(1, "BUS");
    expected = text_bytes("BUS");
    // The remaining 11 bytes are expected to be zero, so nothing of the former name stays behind
    // the new one. The check of record 2 shows that the write ended with its own record.
    expected.resize(14, 0);
    EXPECT_EQ(host.bytes(host.at(0x69B4A4) + 14, 14), expected);
    EXPECT_EQ(system.GetHandlingName(2), "SPRINTER");
    system.SetHandlingName(106, "X");
    // Index 106 is one past the last record. The byte where such a record would start must be
    // untouched.
    EXPECT_EQ(host.bytes(host.at(0x69B4A4) + 14 * 106, 1), std::vector<std::uint8_t>{0});
}

// When all 14 bytes are letters there is no zero to stop at. The getter must stop at the record
// size, or it would go on into record 6.
TEST(HandlingNames, ARecordWithoutZeroGivesAllFourteenCharacters) {
    Host host(Variant::US10);
    host.put(0x69B4A4 + 14 * 5, text_bytes("ABCDEFGHIJKLMN"));
    EXPECT_EQ(host.memory.System().GetHandlingName(5), "ABCDEFGHIJKLMN");
}

// The count is what the caller passes and may be negative or larger than the table.
struct FontCase {
    const char* name;
    Variant variant;
    int table;
    int count;
    int written;  // entries that land in host memory
};

class FontWidths : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontWidths, WriteAtMostTheCapacity) {
    const FontCase& c = GetParam();
    Host host(c.variant);
    // At least one element is made, so data() can be passed for the negative count too and that
    // count is never turned into a huge size.
    std::vector<std::uint16_t> widths(static_cast<std::size_t>(std::max(c.count, 1)));
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = static_cast<std::uint16_t>(0x0101 + i);
    const standin::HostImage before = host.image();
    host.memory.System().SetFontWidths(c.table, widths.data(), c.count);
    const auto changes = standin::diff_images(before, host.image(), 4);
    if (c.written == 0) {
        EXPECT_TRUE(changes.empty());
        return;
    }
    ASSERT_EQ(changes.size(), 1u);
    // The table address is asked for only after the cases that write nothing have returned, since
    // table 3 has no place.
    const HostAddress table = host.memory.Addresses().FontWidthTableAddress(c.table);
    EXPECT_EQ(changes[0].address, table);
    EXPECT_EQ(changes[0].after.size(), 2u * c.written);
    // The last entry written must be the matching input entry, so a cut drops the end of the input
    // and not its start. With 293 entries that is 0x0101 + 292 = 549.
    EXPECT_EQ(host.image().u16(table + 2 * (c.written - 1)), 0x0101 + c.written - 1);
}

// The count 586 is twice the 293 entries of its table, and only 293 are written. For GTA3 the
// count of 209 is the Vice City capacity of table 2, but the cut is at 192, so the bound has to
// come from the attached release.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontWidths,
    ::testing::Values(FontCase{"ViceCityTable1Capped", Variant::US10, 1, 586, 293},
                      FontCase{"ViceCityTable2Capped", Variant::GER11, 2, 400, 209},
                      FontCase{"ViceCityTable0Exact", Variant::US11, 0, 256, 256},
                      FontCase{"FewerThanCapacity", Variant::AUS10, 2, 10, 10},
                      FontCase{"TableThreeWritesNothing", Variant::US10, 3, 10, 0},
                      FontCase{"NegativeCountWritesNothing", Variant::US10, 1, -5, 0},
                      FontCase{"GTA3Table2Capped", Variant::GTA3_11, 2, 209, 192}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontWidths, CapacityPerReleaseAndTable) {
    Host vice_city(Variant::US10);
    Host gta3(Variant::GTA3_10);
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    TGTAMemory detached(system, version);
    // The rows are Vice City, GTA3 and detached, in the order of the pointers below; the columns
    // are tables 0 to 3. Table 3 does not exist, so its capacity is 0 throughout.
    const int expected[3][4] = {{256, 293, 209, 0}, {256, 260, 192, 0}, {0, 0, 0, 0}};
    TGTAMemory* memories[3] = {&vice_city.memory, &gta3.memory, &detached};
    for (int m = 0; m < 3; ++m)
        for (int table = 0; table <= 3; ++table)
            EXPECT_EQ(memories[m]->System().FontWidthCapacity(table), expected[m][table]) << m << " " << table;
    EXPECT_EQ(vice_city.memory.System().FontWidthCapacity(-1), 0);
}

// The new folder is written into the slot measured from the string already there, so the length of
// that string does not limit later ones.
TEST(UserFolder, IsRewrittenInsideItsSlot) {
    Host host(Variant::US11);
    auto& system = host.memory.System();
    EXPECT_EQ(system.UserFolder(), "\\GTA Vice City User Files");
    system.SetUserFolder("\\Quayside User Files");
    EXPECT_EQ(system.UserFolder(), "\\Quayside User Files");
    std::uint32_t slot = 0;
    host.memory.ReadPackedString(host.at(0x6D63D8), slot);
    // The new text has 20 characters, 21 bytes with its zero. The other 7 must be 0xFF padding,
    // because the reader counts those as part of the slot. Without them it would find 24, and the
    // slot would shrink with each shorter name.
    EXPECT_EQ(slot, 28u);
    system.SetUserFolder(std::string(40, 'x'));
    // From 40 characters the slot of 28 keeps 27 and the zero.
    EXPECT_EQ(system.UserFolder(), std::string(27, 'x'));
    EXPECT_EQ(host.image().u8(host.at(0x6D63D8) + 28), 0) << "nothing after the slot";
}

TEST(UserFolder, AFolderWithoutZeroStopsAtTheBound) {
    Host host(Variant::US10);
    host.put(0x6D63D8, std::vector<std::uint8_t>(2 * kPackedStringReadLimit, 'Q'));
    EXPECT_EQ(host.memory.System().UserFolder().size(), kPackedStringReadLimit);
}

// Each setter must change its own place and no neighbour, so the images before and after are
// compared and exactly four changes are allowed.
TEST(ScalarProperties, WriteExactlyTheirWidth) {
    Host host(Variant::GER11);
    const standin::HostImage before = host.image();
    host.memory.Stats().SetAssassinationContractsCount(4);
    host.memory.GameParameters().SetHelicopterHeight(500.0f);
    host.memory.GameParameters().SetCopSecondaryWeapon(0x1FF);
    host.memory.WaterProperties().SetVisibleLayerOpacity(0.25f);
    const auto changes = standin::diff_images(before, host.image());
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].address, host.at(0x4CC1CD));
    EXPECT_EQ(changes[0].after, (std::vector<std::uint8_t>{4}));
    // The changes come in order of address, not of writing: the weapon was set third but is second
    // here. Its value 0x1FF is cut to the low byte 0xFF.
    EXPECT_EQ(changes[1].address, host.at(0x4ED782));
    EXPECT_EQ(changes[1].after, (std::vector<std::uint8_t>{0xFF}));
    EXPECT_EQ(host.memory.Stats().AssassinationContractsCount(), 4);
    // Both 500 and 0.25 have exact float forms, so they can be compared for equality.
    EXPECT_EQ(host.memory.GameParameters().HelicopterHeight(), 500.0f);
    EXPECT_EQ(host.memory.WaterProperties().VisibleLayerOpacity(), 0.25f);
    EXPECT_EQ(host.image().f32(host.at(0x69CD70)), 0.25f);
}

// A getter whose read fails returns 0, the same as a stored zero, so the caller can tell the two
// apart only by the handle. The failure also detaches, which makes the next getter give 0 without
// a read.
TEST(ScalarProperties, AFailedReadGivesZero) {
    Host host(Variant::US10);
    host.system.fail_reads_in(host.handle, 0x4C0309, 4);
    EXPECT_EQ(host.memory.Map().BuildingsLimit(), 0);
    EXPECT_EQ(host.memory.ProcessHandle(), 0u);
    EXPECT_EQ(host.memory.Map().DummysLimit(), 0) << "detached now";
}

}  // namespace
}  // namespace quayside::testing
