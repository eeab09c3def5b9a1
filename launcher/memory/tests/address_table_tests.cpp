// The release address table: translation for Vice City, literal GTA3
// addresses and their displacements, and absent entries.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// The version service of the stand-in, counting its translations.
struct Translator {
    // Declared before the version member, which keeps a reference to it; the two have to live
    // together. Tests build a fresh pair, so the call counters of the version service start at 0
    // in each one.
    ImageProcessMemory system;
    StandinVersionLibrary version{system};
};

// One getter that takes no argument, with its expected place in three columns. The Vice City
// column is a base address that still goes through standin::translate; the two GTA3 columns are
// final addresses, compared as they stand. A 0 means that the release has no such place.
struct SingleCase {
    const char* name;
    // Takes the table as an argument because the test builds a new table for each release and runs
    // the same getter over all of them.
    std::function<HostAddress(const TGTAAddresses&)> getter;
    HostAddress vice_city, gta3_10, gta3_11;
};

class SingleGetters : public ::testing::TestWithParam<SingleCase> {};

// Runs one row of the list below against the five Vice City releases, both GTA3 releases and the
// unknown one, so a getter that misses a branch for one of them fails under its own name.
TEST_P(SingleGetters, GiveTheirPlaceInEveryRelease) {
    const SingleCase& c = GetParam();
    Translator translator;
    for (std::uint32_t release = 1; release <= 5; ++release) {
        const TGTAAddresses table(static_cast<TGTAVersion>(release), &translator.version);
        EXPECT_EQ(c.getter(table), standin::translate(c.vice_city, release)) << "release " << release;
    }
    // The GTA3 results are compared with literals, without translate: UserFolderAddress must give
    // 0x60F494 for 1.0 and 0x60ED5C for 1.1.
    EXPECT_EQ(c.getter(TGTAAddresses(verGTA3_10, &translator.version)), c.gta3_10);
    EXPECT_EQ(c.getter(TGTAAddresses(verGTA3_11, &translator.version)), c.gta3_11);
    EXPECT_EQ(c.getter(TGTAAddresses(verUnknown, &translator.version)), 0u);
}

// The getter name is used twice, as the text of the test name and as the call in the lambda, so
// the two cannot drift apart. The lambda captures nothing and gets its table from the test.
#define SINGLE(getter, vc, g10, g11) \
    SingleCase { #getter, [](const TGTAAddresses& a) { return a.getter(); }, vc, g10, g11 }

// The distance between the two GTA3 releases is not the same for all rows, which is why both are
// written out. BuildingsLimitAddress goes up by 0xF0 from 1.0 to 1.1, UserFolderAddress goes down
// by 0x738, and CutsceneNameTableAddress does not move. A new getter needs both values looked up,
// not one computed from a neighbour's distance. The names become test names, so they must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Slots, SingleGetters,
    ::testing::Values(SINGLE(AssassinationContractsCountAddress, 0x4CC1CD, 0, 0),
                      SINGLE(UserFolderAddress, 0x6D63D8, 0x60F494, 0x60ED5C),
                      SINGLE(BuildingsLimitAddress, 0x4C0309, 0x4A17F0, 0x4A18E0),
                      SINGLE(DummysLimitAddress, 0x4C036C, 0x4A1847, 0x4A1937),
                      SINGLE(PtrNodeLimitAddress, 0x4C0284, 0x4A177F, 0x4A186F),
                      SINGLE(EntryInfoNodeLimitAddress, 0x4C02A6, 0x4A179C, 0x4A188C),
                      SINGLE(PedsLimitAddress, 0x4C02C8, 0x4A17B9, 0x4A18A9),
                      SINGLE(VehiculesLimitAddress, 0x4C02EA, 0x4A17D6, 0x4A18C6),
                      SINGLE(TreadablesLimitAddress, 0x4C032B, 0x4A180D, 0x4A18FD),
                      SINGLE(ObjectsLimitAddress, 0x4C034A, 0x4A182A, 0x4A191A),
                      SINGLE(AudioScriptObjLimitAddress, 0x4C038E, 0x4A1864, 0x4A1954),
                      SINGLE(ColModelLimitAddress, 0x4C03B0, 0, 0),
                      SINGLE(HelicopterHeightAddress, 0x69C780, 0, 0),
                      SINGLE(ObjectNamesAddress, 0x68EA30, 0x5F5BC8, 0x5F59B0),
                      SINGLE(WaterOpacityAddress, 0x69CD70, 0, 0),
                      SINGLE(WavePathTableAddress, 0x69DC78, 0x5F1B1C, 0x5F1A14),
                      SINGLE(SoundNameTableAddress, 0x6B0250, 0x607094, 0x60695C),
                      SINGLE(ArmyPrimaryWeaponAddress, 0x4ED842, 0, 0),
                      SINGLE(ArmySecondaryWeaponAddress, 0x4ED84D, 0, 0),
                      SINGLE(CopPrimaryWeaponAddress, 0x4ED772, 0, 0),
                      SINGLE(CopSecondaryWeaponAddress, 0x4ED782, 0, 0),
                      SINGLE(WeaponCar1Address, 0x5B8945, 0, 0),
                      SINGLE(WeaponCar2Address, 0x5B89A6, 0, 0),
                      SINGLE(CutsceneNameTableAddress, 0x686210, 0x5EBC04, 0x5EBC04),
                      SINGLE(FinaleCutsceneIndexAddress, 0x60683E, 0x589FC2, 0x58A302),
                      SINGLE(FinaleCutsceneNameAddress, 0x686474, 0x5EBEB4, 0x5EBEB4),
                      SINGLE(HandlingNameTableAddress, 0x69B4A4, 0, 0)),
    [](const auto& info) { return std::string(info.param.name); });

#undef SINGLE

// An unknown release must be answered without the version service: single getters give 0, list
// getters add nothing, and the count of translations stays at 0.
TEST(AddressTable, UnknownReleaseGivesZeroEverywhereAndAppendsNothing) {
    Translator translator;
    const TGTAAddresses table(verUnknown, &translator.version);
    for (HostAddress address : all_addresses(table)) EXPECT_EQ(address, 0u);
    // The list starts with one entry, so the test can tell a getter that appends nothing from one
    // that clears the list: both would leave an empty list empty.
    TAddressList list{0x1234};
    table.Car1EntranceWeaponAddresses(list);
    table.Car2EntranceModelAddresses(list);
    EXPECT_EQ(list, TAddressList{0x1234});
    EXPECT_EQ(translator.version.adjust_calls(), 0u);
}

// An absent entry is stored as 0, and 0 must be returned as it is. Translating it could turn "no
// such place" into an address that looks usable, so the table has to check for 0 before it calls
// the version service.
TEST(AddressTable, AbsentEntriesAreNeverTranslated) {
    Translator translator;
    // The returned addresses are dropped on purpose; this loop is run for what it leaves in the
    // counters of the version service.
    for (std::uint32_t release = 1; release <= 5; ++release)
        all_addresses(TGTAAddresses(static_cast<TGTAVersion>(release), &translator.version));
    // Guards the next check, which would also pass if nothing had been translated at all.
    EXPECT_GT(translator.version.adjust_calls(), 0u);
    EXPECT_EQ(translator.version.zero_adjust_calls(), 0u);

    // A row can mix present and absent columns. For the money text red is translated from
    // 0x5582AF, while alpha and the angle are 0; the car name text does have an angle. The
    // Australian 1.0 release is number 3 for standin::translate.
    const TGTAAddresses table(verGTAVC_AUS_10, &translator.version);
    // Left without values because the getter has to set all four, also the absent ones. A getter
    // that skipped an absent column would leave the caller with an indeterminate address.
    HostAddress r, g, b, alpha;
    table.HUDColorAddresses(hudMoneyText, r, g, b, alpha);
    EXPECT_EQ(alpha, 0u);
    EXPECT_EQ(r, standin::translate(0x5582AF, 3));
    EXPECT_EQ(table.HUDAngleAddress(hudMoneyText), 0u);
    EXPECT_EQ(table.HUDAngleAddress(hudCarNameText), standin::translate(0x697BD8, 3));
}

// The values -1 and 3 lie directly beside the valid range 0 to 2, so a bound that is off by one at
// either end shows here, whatever the release.
TEST(AddressTable, FontWidthTableOutsideZeroToTwoIsZeroInEveryRelease) {
    Translator translator;
    for (int release = 0; release <= 7; ++release) {
        const TGTAAddresses table(static_cast<TGTAVersion>(release), &translator.version);
        EXPECT_EQ(table.FontWidthTableAddress(-1), 0u) << release;
        EXPECT_EQ(table.FontWidthTableAddress(3), 0u) << release;
    }
    // The 1.0 table lies 0x218 above the 1.1 table: 0x5FD088 + 0x218 = 0x5FD2A0. The Vice City
    // entry on the last line is a base address again and goes through translate, with release 4
    // for the German 1.0.
    EXPECT_EQ(TGTAAddresses(verGTA3_11, &translator.version).FontWidthTableAddress(1), 0x5FD088u);
    EXPECT_EQ(TGTAAddresses(verGTA3_10, &translator.version).FontWidthTableAddress(1), 0x5FD088u + 0x218);
    EXPECT_EQ(TGTAAddresses(verGTAVC_GER_10, &translator.version).FontWidthTableAddress(2),
              standin::translate(0x696BD8, 4));
}

// Callers may pass an element number that is out of range. The getters must then write 0 to their
// out-parameters instead of leaving them alone, or a caller would go on with stale addresses.
TEST(AddressTable, ElementIndexOutsideItsRangeClearsTheOutParameters) {
    Translator translator;
    const TGTAAddresses table(verGTAVC_US_10, &translator.version);
    // The first number below the range and the first above it.
    for (int element : {-1, kHUDElementCount}) {
        // All start at 1, so an out-parameter that the getter does not touch is seen: the OR of
        // the eight values is 0 only if every one was cleared.
        HostAddress r = 1, g = 1, b = 1, alpha = 1, height = 1, width = 1, horizontal = 1, vertical = 1;
        table.HUDColorAddresses(element, r, g, b, alpha);
        table.HUDSizeAddresses(element, height, width);
        table.HUDOffsetAddresses(element, horizontal, vertical);
        EXPECT_EQ(r | g | b | alpha | height | width | horizontal | vertical, 0u) << element;
        EXPECT_EQ(table.HUDFontAddress(element) | table.HUDShadowOffsetAddress(element) | table.HUDAngleAddress(element),
                  0u);
    }
    // The same rule for the front-end elements, tried at the upper end of their range.
    HostAddress r = 1, g = 1, b = 1, alpha = 1;
    table.FrontEndColorAddresses(kFrontEndElementCount, r, g, b, alpha);
    EXPECT_EQ(r | g | b | alpha | table.FrontEndFontAddress(kFrontEndElementCount), 0u);
}

// A GTA3 case. The getter returns a vector, so one test body can compare results of different
// lengths, from a single font address to a colour with its font.
struct GTA3ElementCase {
    const char* name;
    TGTAVersion release;
    std::function<std::vector<HostAddress>(const TGTAAddresses&)> getter;
    std::vector<HostAddress> expected;
};

class GTA3Elements : public ::testing::TestWithParam<GTA3ElementCase> {};

// The count of 0 is as important as the addresses: GTA3 places are complete literals, and passing
// them to the version service, which translates Vice City addresses, would move them.
TEST_P(GTA3Elements, UseTheGTA3TablesAndTheir10Displacements) {
    const GTA3ElementCase& c = GetParam();
    Translator translator;
    EXPECT_EQ(c.getter(TGTAAddresses(c.release, &translator.version)), c.expected);
    EXPECT_EQ(translator.version.adjust_calls(), 0u);
}

// The three helpers below turn out-parameters into a vector in a fixed order, which the expected
// lists must follow. Here it is red, green, blue, alpha.
std::vector<HostAddress> hud_color(const TGTAAddresses& a, int element) {
    HostAddress r, g, b, alpha;
    a.HUDColorAddresses(element, r, g, b, alpha);
    return {r, g, b, alpha};
}

std::vector<HostAddress> hud_offsets(const TGTAAddresses& a, int element) {
    HostAddress horizontal, vertical;
    a.HUDOffsetAddresses(element, horizontal, vertical);
    return {horizontal, vertical};
}

// Puts the font behind the four colour places, so these rows have five values.
std::vector<HostAddress> front_end_color(const TGTAAddresses& a, int element) {
    HostAddress r, g, b, alpha;
    a.FrontEndColorAddresses(element, r, g, b, alpha);
    return {r, g, b, alpha, a.FrontEndFontAddress(element)};
}

// Differences written in an expected value show how 1.0 is derived from 1.1. HUD colour and font
// places lie 0xE0 lower (0x506794 - 0xE0 = 0x5066B4), the offsets 0x218 higher (0x5FD984 + 0x218 =
// 0x5FDB9C), and the loading bar places 0x100 lower (0x48D984 becomes 0x48D884). One displacement
// for the whole release would therefore be wrong.
INSTANTIATE_TEST_SUITE_P(
    Rows, GTA3Elements,
    ::testing::Values(
        GTA3ElementCase{"MoneyColour10", verGTA3_10, [](const auto& a) { return hud_color(a, hudMoneyText); },
                        {0x505FC1, 0x505FBF, 0x505FBA, 0}},
        GTA3ElementCase{"MoneyColour11", verGTA3_11, [](const auto& a) { return hud_color(a, hudMoneyText); },
                        {0x5060A1, 0x50609F, 0x50609A, 0}},
        GTA3ElementCase{"HealthColour10", verGTA3_10, [](const auto& a) { return hud_color(a, hudHealthText); },
                        {0x506794 - 0xE0, 0x506792 - 0xE0, 0x506790 - 0xE0, 0x50678B - 0xE0}},
        GTA3ElementCase{"WantedBlinkHasNoColour", verGTA3_11,
                        [](const auto& a) { return hud_color(a, hudWantedBlink); }, {0, 0, 0, 0}},
        GTA3ElementCase{"MoneyFont10", verGTA3_10,
                        [](const auto& a) { return std::vector<HostAddress>{a.HUDFontAddress(hudMoneyText)}; },
                        {0x505FE2 - 0xE0}},
        GTA3ElementCase{"MoneyOffsets10", verGTA3_10, [](const auto& a) { return hud_offsets(a, hudMoneyText); },
                        {0x5FD984 + 0x218, 0x5FD97C + 0x218}},
        GTA3ElementCase{"MoneyOffsets11", verGTA3_11, [](const auto& a) { return hud_offsets(a, hudMoneyText); },
                        {0x5FD984, 0x5FD97C}},
        GTA3ElementCase{"NoSizeShadowOrAngle", verGTA3_11,
                        [](const auto& a) {
                            HostAddress height, width;
                            a.HUDSizeAddresses(hudMoneyText, height, width);
                            return std::vector<HostAddress>{height, width, a.HUDShadowOffsetAddress(hudMoneyText),
                                                            a.HUDAngleAddress(hudZoneNameText)};
                        },
                        {0, 0, 0, 0}},
        GTA3ElementCase{"LoadingBarBackground10", verGTA3_10,
                        [](const auto& a) { return front_end_color(a, feLoadingBarBackground); },
                        {0x48D884, 0x48D87E, 0x48D87C, 0x48D865, 0x48DA0A}},
        GTA3ElementCase{"LoadingBarBackground11", verGTA3_11,
                        [](const auto& a) { return front_end_color(a, feLoadingBarBackground); },
                        {0x48D984, 0x48D97E, 0x48D97C, 0x48D965, 0x48DB0A}},
        GTA3ElementCase{"StreamingAndListsAreViceCityOnly", verGTA3_11,
                        [](const auto& a) {
                            HostAddress megabytes, byte_count;
                            a.StreamingMemoryAddresses(megabytes, byte_count);
                            // The list getters run first and must add nothing for GTA3. The two
                            // streaming places are pushed afterwards, so the expected {0, 0} holds
                            // only if the list was still empty and both places are 0.
                            TAddressList list;
                            a.Car1EntranceWeaponAddresses(list);
                            a.Car2EntranceModelAddresses(list);
                            list.push_back(megabytes);
                            list.push_back(byte_count);
                            return list;
                        },
                        {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// List getters append behind what the caller already has, so one list can collect several of them.
// The leading 7 must survive, and the entries must follow in call order: three weapon places of
// car 2, then two model places of car 1.
TEST(AddressTable, ListGettersAppendTranslatedEntriesInOrder) {
    Translator translator;
    const TGTAAddresses table(verGTAVC_US_11, &translator.version);
    TAddressList list{7};
    table.Car2EntranceWeaponAddresses(list);
    table.Car1EntranceModelAddresses(list);
    const TAddressList expected{7,
                                standin::translate(0x5B89B8, 2),
                                standin::translate(0x5B89CD, 2),
                                standin::translate(0x5B8C12, 2),
                                standin::translate(0x5B899F, 2),
                                standin::translate(0x5B8A83, 2)};
    EXPECT_EQ(list, expected);
}

// The Vice City element tables, row by row: every column of every element,
// translated for each of the five releases (0 stays 0).
struct HUDRowCase {
    // Shown in the failure message beside the release, as the test compares whole rows in a loop
    // and not as separate cases.
    const char* name;
    // red, green, blue, alpha, height, width, font, horizontal, vertical, shadow, angle
    std::array<HostAddress, 11> places;
};

// The position of a row is the element number passed to the getters, so rows must stand in the
// order of the element enum. A forgotten row would still compile and leave a last entry of zeros
// with a null name. Several elements share a place, for instance height 0x697B50 for the money and
// the health text, so a write made for one of them also changes the other.
constexpr HUDRowCase kViceCityHUDRows[kHUDElementCount] = {
    {"MoneyText", {0x5582AF, 0x5582AA, 0x5582A5, 0, 0x697B50, 0x697B20, 0x55821D, 0x697B58, 0x697B54, 0x55822A, 0}},
    {"HealthText", {0x558BA9, 0x558BA4, 0x558B9F, 0x558B9A, 0x697B50, 0x697B20, 0x5589E8, 0x697B58, 0x697B88, 0x5589F0, 0}},
    {"HeartIcon", {0x558C8E, 0x558C66, 0x558C61, 0x558C56, 0x697B50, 0x697B20, 0x5589E8, 0x697B8C, 0x697B88, 0x5589F0, 0}},
    {"ArmorText", {0x558E26, 0x558E21, 0x558E1C, 0x558E17, 0x697B50, 0x697B20, 0x5589E8, 0x697B90, 0x697B88, 0x5589F0, 0}},
    {"ShieldIcon", {0x558EFE, 0x558ED6, 0x558ED1, 0x558EC6, 0x697B50, 0x697B20, 0x5589E8, 0x697B94, 0x697B88, 0x5589F0, 0}},
    {"WantedStar", {0x5590CA, 0x5590C5, 0x5590C0, 0, 0x697B50, 0x697B20, 0x559FF9, 0x697B58, 0x697B98, 0x5589F0, 0}},
    {"WantedSlot", {0x559170, 0x55916E, 0x559169, 0, 0x697B50, 0x697B20, 0x559FF9, 0x697B58, 0x697B98, 0x5589F0, 0}},
    {"ZoneNameText", {0x559954, 0x55994F, 0x55994D, 0, 0x697BCC, 0x697BD0, 0x559918, 0x697B10, 0x697BD4, 0x5598CA, 0x697BD8}},
    {"CarNameText", {0x559DE3, 0x559DDE, 0x559DD9, 0, 0x697BCC, 0x697BD0, 0x559D9C, 0x697B10, 0x697BE0, 0x559DA4, 0x697BD8}},
    {"TimeText", {0x559F91, 0x559F8C, 0x559F87, 0x559F82, 0x697B50, 0x697B20, 0x559EFC, 0x697BF4, 0x697BF0, 0x559F15, 0}},
    {"AmmoText", {0x5588C2, 0x5588BD, 0x5588B8, 0, 0x697B74, 0x697A6C, 0x55879B, 0x697B7C, 0x697B78, 0x55883D, 0}},
    {"WastedBustedText", {0x55BC4F, 0x55BC4A, 0x55BC45, 0, 0x697A9C, 0x697A9C, 0x55BBBE, 0x697AFC, 0x697B78, 0x55BBC6, 0}},
    {"WantedBlink", {0x559128, 0x559123, 0x55911E, 0, 0x697B50, 0x697B20, 0x559FF9, 0x697B58, 0, 0x5589F0, 0}},
};

struct FrontEndRowCase {
    const char* name;
    std::array<HostAddress, 5> places;  // red, green, blue, alpha, font
};

// Again indexed by element number. Colour and font can be absent independently: SelectedMenuItem
// has just a font, SelectedItemHighlight has colours but no font. EnabledMenuItem and
// MenuItemValue share their three colour places and differ in the font.
constexpr FrontEndRowCase kViceCityFrontEndRows[kFrontEndElementCount] = {
    {"LoadingBarBackground", {0x4A6B80, 0x4A6B7E, 0x4A6B7C, 0x4A6B77, 0x4A6D40}},
    {"LoadingBar", {0x4A6C33, 0x4A6C2E, 0x4A6C29, 0x4A6C24, 0x4A6D40}},
    {"ConfirmationMessage", {0x49E4FD, 0x49E4F8, 0x49E4F3, 0, 0x49E426}},
    {"MenuLocationTextShadow", {0x49E273, 0x49E271, 0x49E26F, 0, 0x49E1DA}},
    {"MenuLocationText", {0x49E33B, 0x49E336, 0x49E331, 0, 0x49E1DA}},
    {"SelectedItemHighlight", {0x49F7DF, 0x49F7DA, 0x49F7D8, 0x49F7D3, 0}},
    {"SelectedItemOnChangeHighlight", {0x49F320, 0x49F31B, 0x49F319, 0x49F314, 0}},
    {"ItemHighlightTransition", {0x49F9C8, 0x49F9C3, 0x49F9C1, 0x49F9BC, 0}},
    {"DisabledMenuItem", {0x49EDE4, 0x49EDE2, 0x49EDDD, 0, 0x49E818}},
    {"EnabledMenuItem", {0x49E8EA, 0x49E8E5, 0x49E8E0, 0, 0x49E818}},
    {"SelectedMenuItem", {0, 0, 0, 0, 0x49E818}},
    {"MenuItemValue", {0x49E8EA, 0x49E8E5, 0x49E8E0, 0, 0x49FD61}},
};

// Gathers the HUD getters into one row, in the column order of HUDRowCase. Height comes before
// width and horizontal before vertical, as in the getters' parameters; swapping a pair here would
// fail rows whose two places differ.
std::array<HostAddress, 11> hud_row(const TGTAAddresses& a, int element) {
    std::array<HostAddress, 11> row{};
    a.HUDColorAddresses(element, row[0], row[1], row[2], row[3]);
    a.HUDSizeAddresses(element, row[4], row[5]);
    row[6] = a.HUDFontAddress(element);
    a.HUDOffsetAddresses(element, row[7], row[8]);
    row[9] = a.HUDShadowOffsetAddress(element);
    row[10] = a.HUDAngleAddress(element);
    return row;
}

std::array<HostAddress, 5> front_end_row(const TGTAAddresses& a, int element) {
    std::array<HostAddress, 5> row{};
    a.FrontEndColorAddresses(element, row[0], row[1], row[2], row[3]);
    row[4] = a.FrontEndFontAddress(element);
    return row;
}

// N is deduced from the row, so the same code serves the 11 HUD columns and the 5 front-end
// columns. It relies on standin::translate returning 0 for 0, which keeps absent columns absent in
// the expected row.
template <std::size_t N>
std::array<HostAddress, N> translated(const std::array<HostAddress, N>& base, std::uint32_t release) {
    std::array<HostAddress, N> row{};
    for (std::size_t i = 0; i < N; ++i) row[i] = standin::translate(base[i], release);
    return row;
}

TEST(AddressTable, ViceCityElementTablesGiveEveryPlaceInEveryRelease) {
    Translator translator;
    for (std::uint32_t release = 1; release <= 5; ++release) {
        const TGTAAddresses table(static_cast<TGTAVersion>(release), &translator.version);
        for (int e = 0; e < kHUDElementCount; ++e)
            EXPECT_EQ(hud_row(table, e), translated(kViceCityHUDRows[e].places, release))
                << kViceCityHUDRows[e].name << ", release " << release;
        for (int e = 0; e < kFrontEndElementCount; ++e)
            EXPECT_EQ(front_end_row(table, e), translated(kViceCityFrontEndRows[e].places, release))
                << kViceCityFrontEndRows[e].name << ", release " << release;
        // The three tables lie in descending order: index 0 has the highest address and index 2
        // the lowest.
        EXPECT_EQ(table.FontWidthTableAddress(0), standin::translate(0x696FC4, release));
        EXPECT_EQ(table.FontWidthTableAddress(1), standin::translate(0x696D7A, release));
        EXPECT_EQ(table.FontWidthTableAddress(2), standin::translate(0x696BD8, release));
        HostAddress megabytes = 0, byte_count = 0;
        table.StreamingMemoryAddresses(megabytes, byte_count);
        EXPECT_EQ(megabytes, standin::translate(0x410789, release));
        EXPECT_EQ(byte_count, standin::translate(0x41079F, release));
        // The four getters fill one list, so this checks their order and their lengths together.
        // The expected bases below are three weapon places for each car, then two model places for
        // each car; an entry that moved from one getter to its neighbour in this sequence would
        // not be noticed here.
        TAddressList lists;
        table.Car1EntranceWeaponAddresses(lists);
        table.Car2EntranceWeaponAddresses(lists);
        table.Car1EntranceModelAddresses(lists);
        table.Car2EntranceModelAddresses(lists);
        TAddressList expected;
        for (HostAddress base : {0x5B8964u, 0x5B8979u, 0x5B898Au, 0x5B89B8u, 0x5B89CDu, 0x5B8C12u, 0x5B899Fu,
                                 0x5B8A83u, 0x5B89D4u, 0x5B8C23u})
            expected.push_back(standin::translate(base, release));
        EXPECT_EQ(lists, expected) << "release " << release;
    }
}

// GTA3: the telling rows of 1.1 and their 1.0 displacements; every other
// element has no places, and sizes, shadows and angles have none at all.
TEST(AddressTable, GTA3ElementTablesHoldTheTellingRowsOnly) {
    Translator translator;
    const TGTAAddresses gta3_11(verGTA3_11, &translator.version);
    const TGTAAddresses gta3_10(verGTA3_10, &translator.version);
    // Full rows, so the zeros are checked too: the money text has no alpha, height, width, shadow
    // or angle in GTA3. Colours and font drop by 0xE0 for 1.0 and the offsets rise by 0x218, as
    // 0x5FD97C + 0x218 = 0x5FDB94.
    const std::array<HostAddress, 11> money11{0x5060A1, 0x50609F, 0x50609A, 0, 0, 0, 0x505FE2, 0x5FD984, 0x5FD97C, 0, 0};
    const std::array<HostAddress, 11> money10{0x505FC1, 0x505FBF, 0x505FBA, 0, 0, 0, 0x505F02, 0x5FDB9C, 0x5FDB94, 0, 0};
    EXPECT_EQ(hud_row(gta3_11, hudMoneyText), money11);
    EXPECT_EQ(hud_row(gta3_10, hudMoneyText), money10);
    // The health text has its four colour places, alpha included, but neither font nor offsets.
    const std::array<HostAddress, 11> health11{0x506794, 0x506792, 0x506790, 0x50678B, 0, 0, 0, 0, 0, 0, 0};
    const std::array<HostAddress, 11> health10{0x5066B4, 0x5066B2, 0x5066B0, 0x5066AB, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hud_row(gta3_11, hudHealthText), health11);
    EXPECT_EQ(hud_row(gta3_10, hudHealthText), health10);
    EXPECT_EQ(front_end_row(gta3_11, feLoadingBarBackground),
              (std::array<HostAddress, 5>{0x48D984, 0x48D97E, 0x48D97C, 0x48D965, 0x48DB0A}));
    EXPECT_EQ(front_end_row(gta3_10, feLoadingBarBackground),
              (std::array<HostAddress, 5>{0x48D884, 0x48D87E, 0x48D87C, 0x48D865, 0x48DA0A}));
    for (const TGTAAddresses* table : {&gta3_10, &gta3_11}) {
        // Starts behind the two elements checked above, which relies on the money and health texts
        // being the first two of the enum. The front-end loop below likewise skips just the
        // loading bar background. An element that gains GTA3 places has to be taken out of these
        // loops.
        for (int e = hudHeartIcon; e < kHUDElementCount; ++e)
            EXPECT_EQ(hud_row(*table, e), (std::array<HostAddress, 11>{})) << kViceCityHUDRows[e].name;
        for (int e = feLoadingBar; e < kFrontEndElementCount; ++e)
            EXPECT_EQ(front_end_row(*table, e), (std::array<HostAddress, 5>{})) << kViceCityFrontEndRows[e].name;
    }
    // The remaining two font width tables keep the 0x218 step between the releases: 0x5FD290 +
    // 0x218 = 0x5FD4A8 and 0x5FCF08 + 0x218 = 0x5FD120.
    EXPECT_EQ(gta3_11.FontWidthTableAddress(0), 0x5FD290u);
    EXPECT_EQ(gta3_11.FontWidthTableAddress(2), 0x5FCF08u);
    EXPECT_EQ(gta3_10.FontWidthTableAddress(0), 0x5FD4A8u);
    EXPECT_EQ(gta3_10.FontWidthTableAddress(2), 0x5FD120u);
    EXPECT_EQ(translator.version.adjust_calls(), 0u);
}

// Checks that the address table of a TGTAMemory object follows the process it is attached to. If
// the release were fixed at the first attachment, the second and third answers would still be Vice
// City US 1.0 addresses.
TEST(AddressTable, FollowsTheReleaseOfItsOwner) {
    Host host(Variant::US10);
    // For the US 1.0 host the expected value is the base address itself, with no translation
    // visible.
    EXPECT_EQ(host.memory.Addresses().UserFolderAddress(), 0x6D63D8u);
    host.memory.SetProcessHandle(host.system.add_process(Variant::GTA3_10));
    EXPECT_EQ(host.memory.Addresses().UserFolderAddress(), 0x60F494u);
    // Going back from GTA3 to Vice City must bring the version service into use again, now with
    // release 5 for the German 1.1.
    host.memory.SetProcessHandle(host.system.add_process(Variant::GER11));
    EXPECT_EQ(host.memory.Addresses().UserFolderAddress(), standin::translate(0x6D63D8, 5));
}

}  // namespace
}  // namespace quayside::testing
