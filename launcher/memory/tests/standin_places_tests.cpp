// The stand-in host has a described place under every host address that the
// launcher reads or writes, and its original values read back through the
// groups in every Vice City release.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"
#include "standin/host/host_description.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

::testing::AssertionResult inside_one_place(HostAddress address, std::uint32_t width) {
    // A null result means that no described place covers the address. It has to be caught before
    // the end check, which reads through the pointer.
    const standin::Place* place = standin::host_description().place_at(address);
    if (place == nullptr) return ::testing::AssertionFailure() << std::hex << "no place at 0x" << address;
    // The end counts as the first byte after the place, so a range that finishes exactly there
    // still fits. Four bytes at 0x4C0309 need a place that ends at 0x4C030D or later.
    if (address + width > place->end())
        return ::testing::AssertionFailure() << std::hex << "0x" << address << " runs past " << place->name;
    return ::testing::AssertionSuccess();
}

// Checks the address table in two passes. The loop proves only that the first byte of each address
// lies in a place, because the table gives no widths. The lists after it repeat the addresses
// whose width is known and demand room for the whole value or the whole array.
TEST(StandinPlaces, CoverEveryAddressOfTheTable) {
    ImageProcessMemory system;
    StandinVersionLibrary version(system);
    // The table is built for the 1.0 US release, and its addresses go to the lookup without
    // translation. The literal addresses below are used in the same way, so both must be in the
    // numbering of the host description.
    const TGTAAddresses table(verGTAVC_US_10, &version);
    for (HostAddress address : all_addresses(table))
        if (address != 0) {
            // An address of 0 is skipped above as an entry with no place in the host, which would
            // otherwise fail here.
            EXPECT_TRUE(inside_one_place(address, 1));
        }
    // Multi-byte places hold their whole value.
    for (HostAddress address : {0x4C0309u, 0x4C036Cu, 0x4C0284u, 0x4C02A6u, 0x4C02C8u, 0x4C034Au, 0x4C038Eu,
                                0x4C03B0u, 0x4CC1CDu, 0x41079Fu, 0x69C780u, 0x69CD70u, 0x5B8945u, 0x5B89A6u,
                                0x5B899Fu, 0x5B8A83u, 0x5B89D4u, 0x5B8C23u, 0x5B894Du, 0x5B89AEu, 0x697BD8u})
        EXPECT_TRUE(inside_one_place(address, 4));
    // Arrays are given as count times element size, so one place must hold every element. Here 14
    // * 106 is 1484 bytes, which reaches from 0x69B4A4 up to 0x69BA70.
    EXPECT_TRUE(inside_one_place(0x69B4A4, 14 * 106));
    EXPECT_TRUE(inside_one_place(0x69DC78, 25 * 1224));
    EXPECT_TRUE(inside_one_place(0x6B0250, 8 * 1121));
    EXPECT_TRUE(inside_one_place(0x686210, 8 * 74));
    // This array and the two below it lie back to back. 0x696BD8 plus 418 bytes is 0x696D7A, and
    // that plus 586 bytes is 0x696FC4, where this one starts. A wrong count in one of them would
    // therefore reach into its neighbour.
    EXPECT_TRUE(inside_one_place(0x696FC4, 2 * 256));
    EXPECT_TRUE(inside_one_place(0x696D7A, 2 * 293));
    EXPECT_TRUE(inside_one_place(0x696BD8, 2 * 209));
}

// Raw writes of the launch: switches, escalators, appearance rows.
struct RawSite {
    // First byte of the write, in the same untranslated numbering as the table test above.
    HostAddress address;
    // Number of bytes that are written from the address on. All of them must fall into one single
    // place.
    std::uint32_t width;
};

TEST(StandinPlaces, CoverEveryRawWriteOfTheLaunch) {
    std::vector<RawSite> sites{{0x69A4B0, 12}, {0x697224, 18}, {0x6886AC, 9}, {0x6D736D, 9},
                               {0x4A6556, 5},  {0x4A45B4, 5},  {0x4A4953, 5}, {0x4A4EC9, 5},
                               {0x697D3C, 4},  {0x697AE0, 8},  {0x697AE8, 4}};
    // These sites are replaced as whole 32-bit operands, so the check covers four bytes and not
    // just the first.
    for (HostAddress operand : {0x55B712u, 0x55B727u, 0x55B73Fu, 0x55B754u, 0x556FD2u, 0x55700Eu, 0x55702Cu})
        sites.push_back({operand, 4});
    // Single bytes are listed one by one even where they are neighbours. 0x68F958 to 0x68F95A and
    // 0x68F95C to 0x68F95E are two runs of three, and the byte 0x68F95B between them is left out.
    for (HostAddress byte :
         {0x55B955u, 0x55B9DEu, 0x55B9D9u, 0x55B9D4u, 0x556FAAu, 0x556A39u, 0x556A7Bu, 0x556A76u, 0x556A71u, 0x556B50u,
          0x556B92u, 0x556B8Du, 0x556B88u, 0x556E36u, 0x556E78u, 0x556E73u, 0x556E6Eu, 0x550319u, 0x550320u, 0x550327u,
          0x55033Au, 0x550341u, 0x550348u, 0x550564u, 0x550568u, 0x55056Cu, 0x550574u, 0x550578u, 0x55057Cu, 0x4C2C1Eu,
          0x4C2C19u, 0x4C2C14u, 0x49C16Bu, 0x49C166u, 0x49C161u, 0x4932B9u, 0x4932B7u, 0x4932B2u, 0x4934EAu, 0x4934E5u,
          0x4934E0u, 0x4935A5u, 0x4935A0u, 0x49359Bu, 0x4935DCu, 0x4935D7u, 0x4935D2u, 0x494069u, 0x494064u, 0x49405Fu,
          0x4942BBu, 0x4942B6u, 0x4942B1u, 0x494A5Au, 0x494A55u, 0x494A50u, 0x49555Du, 0x495558u, 0x495553u, 0x49566Fu,
          0x49566Du, 0x495668u, 0x4956A6u, 0x4956A1u, 0x49569Cu, 0x4920B4u, 0x4920B2u, 0x4920ADu, 0x491C27u, 0x491C22u,
          0x491C1Du, 0x4921D1u, 0x4921CCu, 0x4921C7u, 0x492208u, 0x492203u, 0x4921FEu, 0x492CC2u, 0x492CBDu, 0x492CB8u,
          0x4926A4u, 0x49269Fu, 0x49269Au, 0x4926EAu, 0x4926E5u, 0x4926E0u, 0x490B01u, 0x490AFCu, 0x490AFAu, 0x490CB3u,
          0x490CAEu, 0x490CACu, 0x49873Du, 0x498738u, 0x498733u, 0x49B3ABu, 0x49B3A6u, 0x49B3A1u, 0x68F95Cu, 0x68F95Du,
          0x68F95Eu, 0x699074u, 0x699075u, 0x699076u, 0x68F958u, 0x68F959u, 0x68F95Au})
        sites.push_back({byte, 1});
    // EXPECT_TRUE does not end the test, so one run reports every site that lacks a place.
    for (const RawSite& site : sites) EXPECT_TRUE(inside_one_place(site.address, site.width));
}

// Constant operands are where the host code reads them: the instruction
// before each ends exactly at the operand.
TEST(StandinPlaces, OperandsHoldTheirAddressesTranslated) {
    // Each variant gets a host of its own. Both the operand's address and the value expected in it
    // go through at(), since code and data may sit elsewhere in another release.
    for (Variant variant : standin::kViceCityVariants) {
        Host host(variant);
        for (HostAddress operand : {0x55B712u, 0x55B754u})
            EXPECT_EQ(host.image().u32(host.at(operand)), host.at(0x697D34)) << standin::variant_name(variant);
        EXPECT_EQ(host.image().u32(host.at(0x55702C)), host.at(0x697B40));
        // Only the base is translated; the offset into the records is added afterwards and is thus
        // taken to be equal in all variants. 8 + 20 * 277 is 5548, or 0x15AC, so an untranslated
        // base of 0x94DDD0 gives 0x94F37C. The next line does the same with 263 records, 280 bytes
        // lower.
        EXPECT_EQ(host.image().u32(host.at(0x5B894D)), host.at(0x94DDD0) + 8 + 20 * 277);
        EXPECT_EQ(host.image().u32(host.at(0x5B89AE)), host.at(0x94DDD0) + 8 + 20 * 263);
    }
}

// One property with the value that an unchanged host must show. Integers, floats and colours all
// travel as double, which holds each 32-bit integer exactly, so the comparison needs no tolerance.
struct OriginalCase {
    const char* name;
    // Takes the memory object as its argument, so one case can be read from the host of each
    // variant in turn.
    std::function<double(TGTAMemory&)> read;
    double expected;
};

class StandinOriginals : public ::testing::TestWithParam<OriginalCase> {};

// Walks through the variants inside the test instead of making them a second parameter. A failure
// therefore names the property in the test name and the variant in the message.
TEST_P(StandinOriginals, ReadTheSameInEveryViceCityRelease) {
    const OriginalCase& c = GetParam();
    for (Variant variant : standin::kViceCityVariants) {
        // A fresh host for each variant and each case keeps the values original, whatever another
        // case did.
        Host host(variant);
        EXPECT_EQ(c.read(host.memory), c.expected) << standin::variant_name(variant);
    }
}

// The expression must call the memory object m, the lambda's parameter. Commas are fine inside
// parentheses, as in RGBColor(0x70, 0x96, 0xFF). An integer value has to be a constant expression,
// because the braces forbid narrowing it to double otherwise.
#define ORIGINAL(name, expression, value) \
    OriginalCase { name, [](TGTAMemory& m) -> double { return expression; }, value }

// Values such as 0.7f are widened with double() because the host holds a float: 0.7f is not equal
// to the double 0.7, while 80.0 and 1.5 are exact in both types. The names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Properties, StandinOriginals,
    ::testing::Values(ORIGINAL("Buildings", m.Map().BuildingsLimit(), 7000),
                      ORIGINAL("Dummys", m.Map().DummysLimit(), 2802),
                      ORIGINAL("PtrNode", m.Map().PtrNodeLimit(), 30000),
                      ORIGINAL("EntryInfoNode", m.Map().EntryInfoNodeLimit(), 3200),
                      ORIGINAL("Peds", m.Map().PedsLimit(), 100),
                      ORIGINAL("Vehicules", m.Map().VehiculesLimit(), 85),
                      ORIGINAL("Treadables", m.Map().TreadablesLimit(), 1),
                      ORIGINAL("Objects", m.Map().ObjectsLimit(), 460),
                      ORIGINAL("AudioScriptObj", m.Map().AudioScriptObjLimit(), 192),
                      ORIGINAL("ColModel", m.Map().ColModelLimit(), 4400),
                      ORIGINAL("Streaming", m.System().StreamingMemory(), 40),
                      ORIGINAL("Contracts", m.Stats().AssassinationContractsCount(), 5),
                      ORIGINAL("HeliHeight", m.GameParameters().HelicopterHeight(), 80.0),
                      ORIGINAL("Cop1", m.GameParameters().CopPrimaryWeapon(), 19),
                      ORIGINAL("Cop2", m.GameParameters().CopSecondaryWeapon(), 19),
                      ORIGINAL("Army1", m.GameParameters().ArmyPrimaryWeapon(), 27),
                      ORIGINAL("Army2", m.GameParameters().ArmySecondaryWeapon(), 27),
                      ORIGINAL("WeaponCar1", m.GameParameters().WeaponCar1(), 19),
                      ORIGINAL("WeaponCar2", m.GameParameters().WeaponCar2(), 5),
                      ORIGINAL("EntWeap1", m.GameParameters().WeaponIndexOnCar1Entrance(), 19),
                      ORIGINAL("EntWeap2", m.GameParameters().WeaponIndexOnCar2Entrance(), 5),
                      ORIGINAL("Water", m.WaterProperties().VisibleLayerOpacity(), double(0.7f)),
                      ORIGINAL("MoneyFont", m.HUD().MoneyText()->Font(), 3),
                      ORIGINAL("MoneyShadow", m.HUD().MoneyText()->ShadowOffset(), 2),
                      ORIGINAL("HealthHeight", m.HUD().HealthText()->Height(), double(1.35f)),
                      ORIGINAL("AmmoWidth", m.HUD().AmmoText()->Width(), double(0.3f)),
                      ORIGINAL("WastedSize", m.HUD().WastedBustedText()->Width(), 2.0),
                      ORIGINAL("CarAngle", m.HUD().CarNameText()->Angle(), 1.5),
                      ORIGINAL("TimeColor", m.HUD().TimeText()->Color(), RGBColor(0x70, 0x96, 0xFF)),
                      ORIGINAL("HeartColor", m.HUD().HeartIcon()->Color(), RGBColor(0xFF, 0x64, 0xD4)),
                      ORIGINAL("ShieldColor", m.HUD().ShieldIcon()->Color(), RGBColor(0x7C, 0xB4, 0x46)),
                      ORIGINAL("LoadingBarColor", m.FrontEnd().LoadingBar()->Color(), RGBColor(0xEB, 0x4B, 0x9B)),
                      ORIGINAL("HighlightColor", m.FrontEnd().ItemHighlightTransition()->Color(),
                               RGBColor(0x2D, 0xC5, 0x5A)),
                      ORIGINAL("MenuValueFont", m.FrontEnd().MenuItemValue()->Font(), 2)),
    [](const auto& info) { return std::string(info.param.name); });

#undef ORIGINAL

}  // namespace
}  // namespace quayside::testing
