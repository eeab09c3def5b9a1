// The release address table: translation for Vice City, literal GTA3
// addresses and their displacements, and absent entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// The version service of the stand-in, counting its translations.
struct Translator {
    ImageProcessMemory system;
    StandinVersionLibrary version{system};
};

struct SingleCase {
    const char* name;
    std::function<HostAddress(const TGTAAddresses&)> getter;
    HostAddress vice_city, gta3_10, gta3_11;
};

class SingleGetters : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleGetters, GiveTheirPlaceInEveryRelease) {
    const SingleCase& c = GetParam();
    Translator translator;
    for (std::uint32_t release = 1; release <= 5; ++release) {
        const TGTAAddresses table(static_cast<TGTAVersion>(release), &translator.version);
        EXPECT_EQ(c.getter(table), standin::translate(c.vice_city, release)) << "release " << release;
    }
    EXPECT_EQ(c.getter(TGTAAddresses(verGTA3_10, &translator.version)), c.gta3_10);
    EXPECT_EQ(c.getter(TGTAAddresses(verGTA3_11, &translator.version)), c.gta3_11);
    EXPECT_EQ(c.getter(TGTAAddresses(verUnknown, &translator.version)), 0u);
}

#define SINGLE(getter, vc, g10, g11) \
    SingleCase { #getter, [](const TGTAAddresses& a) { return a.getter(); }, vc, g10, g11 }

INSTANTIATE_TEST_SUITE_P(
    Slots, SingleGetters,
    ::testing::Values(SINGLE(AssassinationContractsCountAddress, 0x4CC1CD, 0, 0),
                      SINGLE(UserFolderAddress, 0x6D63D8, 0x60F494, 0x60ED5C),
                      SINGLE(BuildingsLimitAddress, 0x4C0309, 0x4A17F0, 0x4A18E0),
                      SINGLE(TreadablesLimitAddress, 0x4C032B, 0x4A180D, 0x4A18FD),
                      SINGLE(AudioScriptObjLimitAddress, 0x4C038E, 0x4A1864, 0x4A1954),
                      SINGLE(ColModelLimitAddress, 0x4C03B0, 0, 0),
                      SINGLE(HelicopterHeightAddress, 0x69C780, 0, 0),
                      SINGLE(ObjectNamesAddress, 0x68EA30, 0x5F5BC8, 0x5F59B0),
                      SINGLE(WaterOpacityAddress, 0x69CD70, 0, 0),
                      SINGLE(WavePathTableAddress, 0x69DC78, 0x5F1B1C, 0x5F1A14),
                      SINGLE(SoundNameTableAddress, 0x6B0250, 0x607094, 0x60695C),
                      SINGLE(WeaponCar2Address, 0x5B89A6, 0, 0),
                      SINGLE(CutsceneNameTableAddress, 0x686210, 0x5EBC04, 0x5EBC04),
                      SINGLE(FinaleCutsceneIndexAddress, 0x60683E, 0x589FC2, 0x58A302),
                      SINGLE(FinaleCutsceneNameAddress, 0x686474, 0x5EBEB4, 0x5EBEB4),
                      SINGLE(HandlingNameTableAddress, 0x69B4A4, 0, 0)),
    [](const auto& info) { return std::string(info.param.name); });

#undef SINGLE

TEST(AddressTable, UnknownReleaseGivesZeroEverywhereAndAppendsNothing) {
    Translator translator;
    const TGTAAddresses table(verUnknown, &translator.version);
    for (HostAddress address : all_addresses(table)) EXPECT_EQ(address, 0u);
    TAddressList list{0x1234};
    table.Car1EntranceWeaponAddresses(list);
    table.Car2EntranceModelAddresses(list);
    EXPECT_EQ(list, TAddressList{0x1234});
    EXPECT_EQ(translator.version.adjust_calls(), 0u);
}

TEST(AddressTable, AbsentEntriesAreNeverTranslated) {
    Translator translator;
    for (std::uint32_t release = 1; release <= 5; ++release)
        all_addresses(TGTAAddresses(static_cast<TGTAVersion>(release), &translator.version));
    EXPECT_GT(translator.version.adjust_calls(), 0u);
    EXPECT_EQ(translator.version.zero_adjust_calls(), 0u);

    const TGTAAddresses table(verGTAVC_AUS_10, &translator.version);
    HostAddress r, g, b, alpha;
    table.HUDColorAddresses(hudMoneyText, r, g, b, alpha);
    EXPECT_EQ(alpha, 0u);
    EXPECT_EQ(r, standin::translate(0x5582AF, 3));
    EXPECT_EQ(table.HUDAngleAddress(hudMoneyText), 0u);
    EXPECT_EQ(table.HUDAngleAddress(hudCarNameText), standin::translate(0x697BD8, 3));
}

TEST(AddressTable, FontWidthTableOutsideZeroToTwoIsZeroInEveryRelease) {
    Translator translator;
    for (int release = 0; release <= 7; ++release) {
        const TGTAAddresses table(static_cast<TGTAVersion>(release), &translator.version);
        EXPECT_EQ(table.FontWidthTableAddress(-1), 0u) << release;
        EXPECT_EQ(table.FontWidthTableAddress(3), 0u) << release;
    }
    EXPECT_EQ(TGTAAddresses(verGTA3_11, &translator.version).FontWidthTableAddress(1), 0x5FD088u);
    EXPECT_EQ(TGTAAddresses(verGTA3_10, &translator.version).FontWidthTableAddress(1), 0x5FD088u + 0x218);
    EXPECT_EQ(TGTAAddresses(verGTAVC_GER_10, &translator.version).FontWidthTableAddress(2),
              standin::translate(0x696BD8, 4));
}

TEST(AddressTable, ElementIndexOutsideItsRangeClearsTheOutParameters) {
    Translator translator;
    const TGTAAddresses table(verGTAVC_US_10, &translator.version);
    for (int element : {-1, kHUDElementCount}) {
        HostAddress r = 1, g = 1, b = 1, alpha = 1, height = 1, width = 1, horizontal = 1, vertical = 1;
        table.HUDColorAddresses(element, r, g, b, alpha);
        table.HUDSizeAddresses(element, height, width);
        table.HUDOffsetAddresses(element, horizontal, vertical);
        EXPECT_EQ(r | g | b | alpha | height | width | horizontal | vertical, 0u) << element;
        EXPECT_EQ(table.HUDFontAddress(element) | table.HUDShadowOffsetAddress(element) | table.HUDAngleAddress(element),
                  0u);
    }
    HostAddress r = 1, g = 1, b = 1, alpha = 1;
    table.FrontEndColorAddresses(kFrontEndElementCount, r, g, b, alpha);
    EXPECT_EQ(r | g | b | alpha | table.FrontEndFontAddress(kFrontEndElementCount), 0u);
}

struct GTA3ElementCase {
    const char* name;
    TGTAVersion release;
    std::function<std::vector<HostAddress>(const TGTAAddresses&)> getter;
    std::vector<HostAddress> expected;
};

class GTA3Elements : public ::testing::TestWithParam<GTA3ElementCase> {};

TEST_P(GTA3Elements, UseTheGTA3TablesAndTheir10Displacements) {
    const GTA3ElementCase& c = GetParam();
    Translator translator;
    EXPECT_EQ(c.getter(TGTAAddresses(c.release, &translator.version)), c.expected);
    EXPECT_EQ(translator.version.adjust_calls(), 0u);
}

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

std::vector<HostAddress> front_end_color(const TGTAAddresses& a, int element) {
    HostAddress r, g, b, alpha;
    a.FrontEndColorAddresses(element, r, g, b, alpha);
    return {r, g, b, alpha, a.FrontEndFontAddress(element)};
}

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
                            TAddressList list;
                            a.Car1EntranceWeaponAddresses(list);
                            a.Car2EntranceModelAddresses(list);
                            list.push_back(megabytes);
                            list.push_back(byte_count);
                            return list;
                        },
                        {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(AddressTable, FollowsTheReleaseOfItsOwner) {
    Host host(Variant::US10);
    EXPECT_EQ(host.memory.Addresses().UserFolderAddress(), 0x6D63D8u);
    host.memory.SetProcessHandle(host.system.add_process(Variant::GTA3_10));
    EXPECT_EQ(host.memory.Addresses().UserFolderAddress(), 0x60F494u);
    host.memory.SetProcessHandle(host.system.add_process(Variant::GER11));
    EXPECT_EQ(host.memory.Addresses().UserFolderAddress(), standin::translate(0x6D63D8, 5));
}

}  // namespace
}  // namespace quayside::testing
