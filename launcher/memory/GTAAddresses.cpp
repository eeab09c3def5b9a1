/*
 * Looks up host addresses in constant tables, by release kind and, for HUD, front-end and font
 * data, by index as well. Vice City entries are base-layout addresses and pass through Translate
 * on the way out. GTA3 entries are literal, except that the grouped tables are written for 1.1 and
 * moved to 1.0 by a fixed shift for each kind of value. A 0 in a table stays 0 on both paths, and
 * an unknown release or an index out of range also gives 0. No result is cached here, so a changed
 * release takes effect on the next call.
 */
#include "launcher/memory/GTAAddresses.hpp"

#include <array>

#include "launcher/memory/process_memory.hpp"

namespace quayside {

namespace {

// One address per release kind; 0 where the release has no such place.
struct Single {
    // Written in the base layout, so it has to go through Translate before use. An address already
    // translated for another release would be adjusted a second time if it were entered here.
    HostAddress vice_city;
    // Both GTA3 releases are spelled out because no single shift links them: from 1.0 to 1.1
    // kBuildingsLimit moves up by 0xF0, while kUserFolder moves down by 0x738.
    HostAddress gta3_10;
    HostAddress gta3_11;
};

// Every field is the address of a value in the host, not the value itself. The tables fill the
// fields by position and they all have one type, so reordering them here would swap addresses
// without a compile error.
struct HUDRow {
    HostAddress red, green, blue, alpha;
    HostAddress height, width;
    HostAddress font;
    HostAddress horizontal, vertical;
    HostAddress shadow;
    HostAddress angle;
};

// Filled by position like HUDRow, with the font last. A row may leave out its colours, its alpha
// or its font by holding 0 there.
struct FrontEndRow {
    HostAddress red, green, blue, alpha;
    HostAddress font;
};

constexpr Single kAssassinationContractsCount{0x4CC1CD, 0, 0};
constexpr Single kUserFolder{0x6D63D8, 0x60F494, 0x60ED5C};
constexpr Single kBuildingsLimit{0x4C0309, 0x4A17F0, 0x4A18E0};
constexpr Single kDummysLimit{0x4C036C, 0x4A1847, 0x4A1937};
constexpr Single kPtrNodeLimit{0x4C0284, 0x4A177F, 0x4A186F};
constexpr Single kEntryInfoNodeLimit{0x4C02A6, 0x4A179C, 0x4A188C};
constexpr Single kPedsLimit{0x4C02C8, 0x4A17B9, 0x4A18A9};
constexpr Single kVehiculesLimit{0x4C02EA, 0x4A17D6, 0x4A18C6};
constexpr Single kTreadablesLimit{0x4C032B, 0x4A180D, 0x4A18FD};
constexpr Single kObjectsLimit{0x4C034A, 0x4A182A, 0x4A191A};
constexpr Single kAudioScriptObjLimit{0x4C038E, 0x4A1864, 0x4A1954};
constexpr Single kColModelLimit{0x4C03B0, 0, 0};
constexpr Single kHelicopterHeight{0x69C780, 0, 0};
constexpr Single kObjectNames{0x68EA30, 0x5F5BC8, 0x5F59B0};
constexpr Single kWaterOpacity{0x69CD70, 0, 0};
constexpr Single kWavePathTable{0x69DC78, 0x5F1B1C, 0x5F1A14};
constexpr Single kSoundNameTable{0x6B0250, 0x607094, 0x60695C};
constexpr Single kArmyPrimaryWeapon{0x4ED842, 0, 0};
constexpr Single kArmySecondaryWeapon{0x4ED84D, 0, 0};
constexpr Single kCopPrimaryWeapon{0x4ED772, 0, 0};
constexpr Single kCopSecondaryWeapon{0x4ED782, 0, 0};
constexpr Single kWeaponCar1{0x5B8945, 0, 0};
constexpr Single kWeaponCar2{0x5B89A6, 0, 0};
constexpr Single kCutsceneNameTable{0x686210, 0x5EBC04, 0x5EBC04};
constexpr Single kFinaleCutsceneIndex{0x60683E, 0x589FC2, 0x58A302};
// Kept as its own entry, not worked out from kCutsceneNameTable, because the distance differs:
// 0x264 bytes past the table in Vice City, 0x2B0 in both GTA3 releases.
constexpr Single kFinaleCutsceneName{0x686474, 0x5EBEB4, 0x5EBEB4};
constexpr Single kHandlingNameTable{0x69B4A4, 0, 0};

// The order matters: StreamingMemoryAddresses hands out the first as the megabytes place and the
// second as the byte count place.
constexpr std::array<HostAddress, 2> kStreamingMemory{0x410789, 0x41079F};

constexpr std::array<HostAddress, 3> kViceCityFontWidthTables{0x696FC4, 0x696D7A, 0x696BD8};
constexpr std::array<HostAddress, 3> kGTA3FontWidthTables{0x5FD290, 0x5FD088, 0x5FCF08};  // GTA3 1.1
constexpr std::uint32_t kGTA3_10FontWidthShift = 0x218;

constexpr std::array<HostAddress, 3> kCar1EntranceWeapons{0x5B8964, 0x5B8979, 0x5B898A};
constexpr std::array<HostAddress, 3> kCar2EntranceWeapons{0x5B89B8, 0x5B89CD, 0x5B8C12};
constexpr std::array<HostAddress, 2> kCar1EntranceModels{0x5B899F, 0x5B8A83};
constexpr std::array<HostAddress, 2> kCar2EntranceModels{0x5B89D4, 0x5B8C23};

// clang-format off
constexpr std::array<HUDRow, kHUDElementCount> kViceCityHUD{{
    //  red       green     blue      alpha     height    width     font      horiz.    vertical  shadow    angle
    {0x5582AF, 0x5582AA, 0x5582A5, 0,        0x697B50, 0x697B20, 0x55821D, 0x697B58, 0x697B54, 0x55822A, 0},         // MoneyText
    {0x558BA9, 0x558BA4, 0x558B9F, 0x558B9A, 0x697B50, 0x697B20, 0x5589E8, 0x697B58, 0x697B88, 0x5589F0, 0},         // HealthText
    {0x558C8E, 0x558C66, 0x558C61, 0x558C56, 0x697B50, 0x697B20, 0x5589E8, 0x697B8C, 0x697B88, 0x5589F0, 0},         // HeartIcon
    {0x558E26, 0x558E21, 0x558E1C, 0x558E17, 0x697B50, 0x697B20, 0x5589E8, 0x697B90, 0x697B88, 0x5589F0, 0},         // ArmorText
    {0x558EFE, 0x558ED6, 0x558ED1, 0x558EC6, 0x697B50, 0x697B20, 0x5589E8, 0x697B94, 0x697B88, 0x5589F0, 0},         // ShieldIcon
    {0x5590CA, 0x5590C5, 0x5590C0, 0,        0x697B50, 0x697B20, 0x559FF9, 0x697B58, 0x697B98, 0x5589F0, 0},         // WantedStar
    {0x559170, 0x55916E, 0x559169, 0,        0x697B50, 0x697B20, 0x559FF9, 0x697B58, 0x697B98, 0x5589F0, 0},         // WantedSlot
    {0x559954, 0x55994F, 0x55994D, 0,        0x697BCC, 0x697BD0, 0x559918, 0x697B10, 0x697BD4, 0x5598CA, 0x697BD8},  // ZoneNameText
    {0x559DE3, 0x559DDE, 0x559DD9, 0,        0x697BCC, 0x697BD0, 0x559D9C, 0x697B10, 0x697BE0, 0x559DA4, 0x697BD8},  // CarNameText
    {0x559F91, 0x559F8C, 0x559F87, 0x559F82, 0x697B50, 0x697B20, 0x559EFC, 0x697BF4, 0x697BF0, 0x559F15, 0},         // TimeText
    {0x5588C2, 0x5588BD, 0x5588B8, 0,        0x697B74, 0x697A6C, 0x55879B, 0x697B7C, 0x697B78, 0x55883D, 0},         // AmmoText
    {0x55BC4F, 0x55BC4A, 0x55BC45, 0,        0x697A9C, 0x697A9C, 0x55BBBE, 0x697AFC, 0x697B78, 0x55BBC6, 0},         // WastedBustedText
    {0x559128, 0x559123, 0x55911E, 0,        0x697B50, 0x697B20, 0x559FF9, 0x697B58, 0,        0x5589F0, 0},         // WantedBlink
}};

// GTA3 1.1. Only the rows whose places are known are filled; the others are
// absent, so their properties read as missing. Sizes, shadows and angles have
// no places in GTA3.
constexpr std::array<HUDRow, kHUDElementCount> kGTA3HUD{{
    {0x5060A1, 0x50609F, 0x50609A, 0,        0, 0, 0x505FE2, 0x5FD984, 0x5FD97C, 0, 0},  // MoneyText
    {0x506794, 0x506792, 0x506790, 0x50678B, 0, 0, 0,        0,        0,        0, 0},  // HealthText
}};

// Rows can share places. EnabledMenuItem and MenuItemValue have the same three colour addresses,
// and the disabled, enabled and selected items have the same font address, so a write for one
// element changes the others too. SelectedMenuItem has a font but no colours of its own.
constexpr std::array<FrontEndRow, kFrontEndElementCount> kViceCityFrontEnd{{
    //  red       green     blue      alpha     font
    {0x4A6B80, 0x4A6B7E, 0x4A6B7C, 0x4A6B77, 0x4A6D40},  // LoadingBarBackground
    {0x4A6C33, 0x4A6C2E, 0x4A6C29, 0x4A6C24, 0x4A6D40},  // LoadingBar
    {0x49E4FD, 0x49E4F8, 0x49E4F3, 0,        0x49E426},  // ConfirmationMessage
    {0x49E273, 0x49E271, 0x49E26F, 0,        0x49E1DA},  // MenuLocationTextShadow
    {0x49E33B, 0x49E336, 0x49E331, 0,        0x49E1DA},  // MenuLocationText
    {0x49F7DF, 0x49F7DA, 0x49F7D8, 0x49F7D3, 0},         // SelectedItemHighlight
    {0x49F320, 0x49F31B, 0x49F319, 0x49F314, 0},         // SelectedItemOnChangeHighlight
    {0x49F9C8, 0x49F9C3, 0x49F9C1, 0x49F9BC, 0},         // ItemHighlightTransition
    {0x49EDE4, 0x49EDE2, 0x49EDDD, 0,        0x49E818},  // DisabledMenuItem
    {0x49E8EA, 0x49E8E5, 0x49E8E0, 0,        0x49E818},  // EnabledMenuItem
    {0,        0,        0,        0,        0x49E818},  // SelectedMenuItem
    {0x49E8EA, 0x49E8E5, 0x49E8E0, 0,        0x49FD61},  // MenuItemValue
}};

// Only element 0 is listed. The other rows are zero-initialized by the aggregate rules, so their
// colours and fonts read as absent without needing a test of their own.
constexpr std::array<FrontEndRow, kFrontEndElementCount> kGTA3FrontEnd{{
    {0x48D984, 0x48D97E, 0x48D97C, 0x48D965, 0x48DB0A},  // LoadingBarBackground
}};
// clang-format on

// Shifts from the GTA3 1.1 tables to GTA3 1.0.
constexpr std::uint32_t kGTA3_10ColorShift = static_cast<std::uint32_t>(-0xE0);
// A negative shift held as an unsigned number, here 0xFFFFFF20. Adding it wraps around at 32 bits
// and so subtracts 0xE0: the MoneyText font at 0x505FE2 in 1.1 is at 0x505F02 in 1.0.
constexpr std::uint32_t kGTA3_10FontShift = static_cast<std::uint32_t>(-0xE0);
// Offsets move up from 1.1 to 1.0 while colours and fonts move down, so one shift cannot serve a
// whole HUD row. The MoneyText horizontal offset goes from 0x5FD984 to 0x5FDB9C.
constexpr std::uint32_t kGTA3_10OffsetShift = 0x218;

// Picks the shift by position in TFrontEndElement: the two loading bar elements move down by
// 0x100, those after them by 0xD3. The red of LoadingBarBackground goes from 0x48D984 to 0x48D884.
// Both colours and fonts use it, and it depends on the loading bar elements staying first in the
// enum.
std::uint32_t gta3_10_front_end_shift(int element) {
    return static_cast<std::uint32_t>(element <= feLoadingBar ? -0x100 : -0xD3);
}

// Has to run before a table is indexed, since operator[] on std::array does not check its range.
bool valid_hud_element(int element) { return element >= 0 && element < kHUDElementCount; }
bool valid_front_end_element(int element) { return element >= 0 && element < kFrontEndElementCount; }

// Clears the output parameters first, so that every early return leaves the caller with "no such
// place" and not with whatever the variables held before.
void zero(HostAddress& a, HostAddress& b) { a = b = 0; }
void zero(HostAddress& a, HostAddress& b, HostAddress& c, HostAddress& d) { a = b = c = d = 0; }

}  // namespace

// Stores the pointer without calling it. A null translator is accepted, and Translate then returns
// base-layout addresses as they are.
TGTAAddresses::TGTAAddresses(TGTAVersion release, VersionLibrary* translator)
    : FRelease(release), FTranslator(translator) {}

HostAddress TGTAAddresses::Translate(HostAddress base) const {
    // The test for 0 keeps an absent place absent: adjusting it could turn it into an address that
    // looks real, and callers would then access it.
    if (base == 0 || FTranslator == nullptr) return base;
    return FTranslator->adjust_offset(base, FRelease);
}

namespace {

// The GTA3 1.0 place of a GTA3 1.1 table entry: shifted unless absent.
HostAddress shifted(HostAddress gta3_11, std::uint32_t shift) { return gta3_11 == 0 ? 0 : gta3_11 + shift; }

}  // namespace

// Builds one getter from one Single. Vice City is tested first and is the only branch that
// translates; the GTA3 branches return their entry unchanged, and verUnknown falls through to 0.
// An entry such as kColModelLimit, with 0 in both GTA3 columns, therefore gives an address for
// Vice City alone.
#define QUAYSIDE_SINGLE_GETTER(getter, entry)                    \
    HostAddress TGTAAddresses::getter() const {                  \
        if (IsViceCity()) return Translate(entry.vice_city);     \
        if (FRelease == verGTA3_10) return entry.gta3_10;        \
        if (FRelease == verGTA3_11) return entry.gta3_11;        \
        return 0;                                                \
    }

QUAYSIDE_SINGLE_GETTER(AssassinationContractsCountAddress, kAssassinationContractsCount)
QUAYSIDE_SINGLE_GETTER(UserFolderAddress, kUserFolder)
QUAYSIDE_SINGLE_GETTER(BuildingsLimitAddress, kBuildingsLimit)
QUAYSIDE_SINGLE_GETTER(DummysLimitAddress, kDummysLimit)
QUAYSIDE_SINGLE_GETTER(PtrNodeLimitAddress, kPtrNodeLimit)
QUAYSIDE_SINGLE_GETTER(EntryInfoNodeLimitAddress, kEntryInfoNodeLimit)
QUAYSIDE_SINGLE_GETTER(PedsLimitAddress, kPedsLimit)
QUAYSIDE_SINGLE_GETTER(VehiculesLimitAddress, kVehiculesLimit)
QUAYSIDE_SINGLE_GETTER(TreadablesLimitAddress, kTreadablesLimit)
QUAYSIDE_SINGLE_GETTER(ObjectsLimitAddress, kObjectsLimit)
QUAYSIDE_SINGLE_GETTER(AudioScriptObjLimitAddress, kAudioScriptObjLimit)
QUAYSIDE_SINGLE_GETTER(ColModelLimitAddress, kColModelLimit)
QUAYSIDE_SINGLE_GETTER(HelicopterHeightAddress, kHelicopterHeight)
QUAYSIDE_SINGLE_GETTER(ObjectNamesAddress, kObjectNames)
QUAYSIDE_SINGLE_GETTER(WaterOpacityAddress, kWaterOpacity)
QUAYSIDE_SINGLE_GETTER(WavePathTableAddress, kWavePathTable)
QUAYSIDE_SINGLE_GETTER(SoundNameTableAddress, kSoundNameTable)
QUAYSIDE_SINGLE_GETTER(ArmyPrimaryWeaponAddress, kArmyPrimaryWeapon)
QUAYSIDE_SINGLE_GETTER(ArmySecondaryWeaponAddress, kArmySecondaryWeapon)
QUAYSIDE_SINGLE_GETTER(CopPrimaryWeaponAddress, kCopPrimaryWeapon)
QUAYSIDE_SINGLE_GETTER(CopSecondaryWeaponAddress, kCopSecondaryWeapon)
QUAYSIDE_SINGLE_GETTER(WeaponCar1Address, kWeaponCar1)
QUAYSIDE_SINGLE_GETTER(WeaponCar2Address, kWeaponCar2)
QUAYSIDE_SINGLE_GETTER(CutsceneNameTableAddress, kCutsceneNameTable)
QUAYSIDE_SINGLE_GETTER(FinaleCutsceneIndexAddress, kFinaleCutsceneIndex)
QUAYSIDE_SINGLE_GETTER(FinaleCutsceneNameAddress, kFinaleCutsceneName)
QUAYSIDE_SINGLE_GETTER(HandlingNameTableAddress, kHandlingNameTable)

#undef QUAYSIDE_SINGLE_GETTER

HostAddress TGTAAddresses::FontWidthTableAddress(int table) const {
    // The bound is written out as 2 and must match the length of both three-entry font width
    // arrays.
    if (table < 0 || table > 2) return 0;
    if (IsViceCity()) return Translate(kViceCityFontWidthTables[table]);
    // GTA3 1.0 has no array of its own. Table 0 is worked out from the 1.1 entry: 0x5FD290 + 0x218
    // = 0x5FD4A8.
    if (FRelease == verGTA3_10) return shifted(kGTA3FontWidthTables[table], kGTA3_10FontWidthShift);
    if (FRelease == verGTA3_11) return kGTA3FontWidthTables[table];
    return 0;
}

// Only ZoneNameText and CarNameText have an angle, and both use 0x697BD8, so changing the angle of
// one changes the other.
HostAddress TGTAAddresses::HUDAngleAddress(int element) const {
    if (!valid_hud_element(element) || !IsViceCity()) return 0;
    return Translate(kViceCityHUD[element].angle);
}

// Each channel is resolved by itself, so a result can be partly absent: MoneyText gives red, green
// and blue but an alpha of 0. A caller has to test each address, not just the first.
void TGTAAddresses::HUDColorAddresses(int element, HostAddress& red, HostAddress& green, HostAddress& blue,
                                      HostAddress& alpha) const {
    zero(red, green, blue, alpha);
    if (!valid_hud_element(element)) return;
    if (IsViceCity()) {
        const HUDRow& row = kViceCityHUD[element];
        red = Translate(row.red);
        green = Translate(row.green);
        blue = Translate(row.blue);
        alpha = Translate(row.alpha);
    } else if (IsGTA3Release(FRelease)) {
        const HUDRow& row = kGTA3HUD[element];
        // A shift of 0 lets GTA3 1.1 share the path of 1.0. For 1.0 the MoneyText red goes from
        // 0x5060A1 to 0x505FC1, while its missing alpha stays 0 because shifted skips it.
        const std::uint32_t shift = FRelease == verGTA3_10 ? kGTA3_10ColorShift : 0;
        red = shifted(row.red, shift);
        green = shifted(row.green, shift);
        blue = shifted(row.blue, shift);
        alpha = shifted(row.alpha, shift);
    }
}

// Sizes exist for Vice City only. Many elements share them: MoneyText and HealthText both give
// 0x697B50 for the height, so resizing one resizes the other. WastedBustedText gives 0x697A9C for
// both height and width, so the later of two writes decides both.
void TGTAAddresses::HUDSizeAddresses(int element, HostAddress& height, HostAddress& width) const {
    zero(height, width);
    if (!valid_hud_element(element) || !IsViceCity()) return;
    height = Translate(kViceCityHUD[element].height);
    width = Translate(kViceCityHUD[element].width);
}

HostAddress TGTAAddresses::HUDFontAddress(int element) const {
    if (!valid_hud_element(element)) return 0;
    if (IsViceCity()) return Translate(kViceCityHUD[element].font);
    // HealthText has no font place in the GTA3 table. The guard in shifted returns 0 for it, where
    // a plain addition would give 0xFFFFFF20.
    if (FRelease == verGTA3_10) return shifted(kGTA3HUD[element].font, kGTA3_10FontShift);
    if (FRelease == verGTA3_11) return kGTA3HUD[element].font;
    return 0;
}

// One of the pair can be absent while the other is valid: WantedBlink has a horizontal place in
// Vice City but no vertical one.
void TGTAAddresses::HUDOffsetAddresses(int element, HostAddress& horizontal, HostAddress& vertical) const {
    zero(horizontal, vertical);
    if (!valid_hud_element(element)) return;
    if (IsViceCity()) {
        horizontal = Translate(kViceCityHUD[element].horizontal);
        vertical = Translate(kViceCityHUD[element].vertical);
    } else if (IsGTA3Release(FRelease)) {
        const std::uint32_t shift = FRelease == verGTA3_10 ? kGTA3_10OffsetShift : 0;
        horizontal = shifted(kGTA3HUD[element].horizontal, shift);
        vertical = shifted(kGTA3HUD[element].vertical, shift);
    }
}

// Most Vice City elements share 0x5589F0 here, so a new shadow offset for HealthText, for example,
// also applies to HeartIcon and ArmorText.
HostAddress TGTAAddresses::HUDShadowOffsetAddress(int element) const {
    if (!valid_hud_element(element) || !IsViceCity()) return 0;
    return Translate(kViceCityHUD[element].shadow);
}

// Follows the same steps as HUDColorAddresses, but the shift for GTA3 1.0 depends on the element
// as well as on the release.
void TGTAAddresses::FrontEndColorAddresses(int element, HostAddress& red, HostAddress& green, HostAddress& blue,
                                           HostAddress& alpha) const {
    zero(red, green, blue, alpha);
    if (!valid_front_end_element(element)) return;
    if (IsViceCity()) {
        const FrontEndRow& row = kViceCityFrontEnd[element];
        red = Translate(row.red);
        green = Translate(row.green);
        blue = Translate(row.blue);
        alpha = Translate(row.alpha);
    } else if (IsGTA3Release(FRelease)) {
        const FrontEndRow& row = kGTA3FrontEnd[element];
        const std::uint32_t shift = FRelease == verGTA3_10 ? gta3_10_front_end_shift(element) : 0;
        red = shifted(row.red, shift);
        green = shifted(row.green, shift);
        blue = shifted(row.blue, shift);
        alpha = shifted(row.alpha, shift);
    }
}

HostAddress TGTAAddresses::FrontEndFontAddress(int element) const {
    if (!valid_front_end_element(element)) return 0;
    if (IsViceCity()) return Translate(kViceCityFrontEnd[element].font);
    if (FRelease == verGTA3_10) return shifted(kGTA3FrontEnd[element].font, gta3_10_front_end_shift(element));
    if (FRelease == verGTA3_11) return kGTA3FrontEnd[element].font;
    return 0;
}

// Gives two places that hold the same setting in different units, so a caller that changes one has
// to change the other to keep them in step.
void TGTAAddresses::StreamingMemoryAddresses(HostAddress& megabytes, HostAddress& byte_count) const {
    zero(megabytes, byte_count);
    if (!IsViceCity()) return;
    megabytes = Translate(kStreamingMemory[0]);
    byte_count = Translate(kStreamingMemory[1]);
}

// Appends to the list without clearing it. A caller that reuses a list gets the old entries as
// well, and for a release outside Vice City the list is left as it was, not emptied.
void TGTAAddresses::Car1EntranceWeaponAddresses(TAddressList& list) const {
    if (!IsViceCity()) return;
    for (HostAddress entry : kCar1EntranceWeapons) list.push_back(Translate(entry));
}

void TGTAAddresses::Car2EntranceWeaponAddresses(TAddressList& list) const {
    if (!IsViceCity()) return;
    for (HostAddress entry : kCar2EntranceWeapons) list.push_back(Translate(entry));
}

// These are the places of the model, separate from those of the weapon, and the two lists differ
// in length: two entries here against three for the weapons. They cannot be walked in pairs.
void TGTAAddresses::Car1EntranceModelAddresses(TAddressList& list) const {
    if (!IsViceCity()) return;
    for (HostAddress entry : kCar1EntranceModels) list.push_back(Translate(entry));
}

void TGTAAddresses::Car2EntranceModelAddresses(TAddressList& list) const {
    if (!IsViceCity()) return;
    for (HostAddress entry : kCar2EntranceModels) list.push_back(Translate(entry));
}

}  // namespace quayside
