// Where each host datum lies in the release that runs. Vice City releases keep
// base-layout addresses and translate them on every call; the two GTA3
// releases keep literal addresses. An address of 0 means the release has no
// such place, and callers skip the access.
#pragma once

#include <cstdint>
#include <vector>

#include "common/patch.hpp"

namespace quayside {

// A forward declaration is enough because this header only holds a pointer; the code that calls
// adjust_offset needs the full type.
class VersionLibrary;

// The value is passed on to the translator and also selects the table column, so the numbers must
// not be changed lightly. The Vice City releases have to stay next to each other, because
// IsViceCityRelease tests a range.
enum TGTAVersion : std::uint8_t {
    verUnknown = 0,
    verGTAVC_US_10 = 1,  // the base layout
    verGTAVC_US_11 = 2,
    verGTAVC_AUS_10 = 3,
    verGTAVC_GER_10 = 4,
    verGTAVC_GER_11 = 5,
    verGTA3_10 = 6,
    verGTA3_11 = 7,
};

// Covers the values 1 to 5. A Vice City release added after verGTA3_11 would fall outside this
// range and get 0 from every getter.
constexpr bool IsViceCityRelease(TGTAVersion release) {
    return release >= verGTAVC_US_10 && release <= verGTAVC_GER_11;
}
// Together with IsViceCityRelease this leaves out verUnknown, which is how an unrecognized release
// ends up with no addresses at all.
constexpr bool IsGTA3Release(TGTAVersion release) { return release == verGTA3_10 || release == verGTA3_11; }

// HUD elements, as TGTAHUD numbers them.
enum THUDElement : int {
    // The values are row indexes into the HUD tables, so the order here and the order of the rows
    // must change together.
    hudMoneyText = 0,
    hudHealthText,
    hudHeartIcon,
    hudArmorText,
    hudShieldIcon,
    hudWantedStar,
    hudWantedSlot,
    hudZoneNameText,
    hudCarNameText,
    hudTimeText,
    hudAmmoText,
    hudWastedBustedText,
    hudWantedBlink,
};
// Must be one more than the last enumerator, hudWantedBlink = 12. It sets the size of the HUD
// tables and the upper bound of the index check; if it grows without a new row, the added row is
// all zeros and reads as absent.
inline constexpr int kHUDElementCount = 13;

// Front-end elements, as TGTAFrontEnd numbers them.
enum TFrontEndElement : int {
    // These are row indexes too, and the two loading bar elements must stay first, since the GTA3
    // 1.0 shift is chosen by comparing with feLoadingBar.
    feLoadingBarBackground = 0,
    feLoadingBar,
    feConfirmationMessage,
    feMenuLocationTextShadow,
    feMenuLocationText,
    feSelectedItemHighlight,
    feSelectedItemOnChangeHighlight,
    feItemHighlightTransition,
    feDisabledMenuItem,
    feEnabledMenuItem,
    feSelectedMenuItem,
    feMenuItemValue,
};
// One more than feMenuItemValue = 11, and bound to the front-end tables in the same way as
// kHUDElementCount is to the HUD tables.
inline constexpr int kFrontEndElementCount = 12;

using TAddressList = std::vector<HostAddress>;

// Holds no addresses itself, just the release and the translator, so the getters are const and
// their answers depend on the release set at the time of the call. Addresses that a caller has
// kept are not updated by SetRelease and have to be fetched again.
class TGTAAddresses {
public:
    // `translator` serves AdjustOffset for the Vice City releases; it is only
    // called for those, and never with an address of 0.
    TGTAAddresses(TGTAVersion release, VersionLibrary* translator);
    // Virtual so that a derived class can be deleted through a pointer to this one. It does not
    // delete the translator.
    virtual ~TGTAAddresses() = default;

    TGTAVersion Release() const { return FRelease; }
    // Takes effect at once for every getter, with the same translator kept in use.
    void SetRelease(TGTAVersion release) { FRelease = release; }
    bool IsViceCity() const { return IsViceCityRelease(FRelease); }

    // The trailing numbers count the getters in declaration order, from 0 to 40. Inserting or
    // moving one changes its place among the virtual functions and puts the numbers out of step.
    virtual HostAddress AssassinationContractsCountAddress() const;                         // 0
    virtual HostAddress UserFolderAddress() const;                                          // 1
    virtual HostAddress BuildingsLimitAddress() const;                                      // 2
    virtual HostAddress DummysLimitAddress() const;                                         // 3
    virtual HostAddress PtrNodeLimitAddress() const;                                        // 4
    virtual HostAddress EntryInfoNodeLimitAddress() const;                                  // 5
    virtual HostAddress PedsLimitAddress() const;                                           // 6
    virtual HostAddress VehiculesLimitAddress() const;                                      // 7
    virtual HostAddress TreadablesLimitAddress() const;                                     // 8
    virtual HostAddress ObjectsLimitAddress() const;                                        // 9
    virtual HostAddress AudioScriptObjLimitAddress() const;                                 // 10
    virtual HostAddress ColModelLimitAddress() const;                                       // 11
    // Accepts tables 0 to 2; other values give 0 and do not fail.
    virtual HostAddress FontWidthTableAddress(int table) const;                             // 12
    virtual HostAddress HelicopterHeightAddress() const;                                    // 13
    virtual HostAddress HUDAngleAddress(int element) const;                                 // 14
    // The reference parameters are outputs only: they are set to 0 before anything else, so their
    // earlier values are lost even for an invalid element.
    virtual void HUDColorAddresses(int element, HostAddress& red, HostAddress& green, HostAddress& blue,
                                   HostAddress& alpha) const;                               // 15
    virtual void HUDSizeAddresses(int element, HostAddress& height, HostAddress& width) const;  // 16
    virtual HostAddress HUDFontAddress(int element) const;                                  // 17
    virtual void HUDOffsetAddresses(int element, HostAddress& horizontal, HostAddress& vertical) const;  // 18
    virtual HostAddress HUDShadowOffsetAddress(int element) const;                          // 19
    virtual void FrontEndColorAddresses(int element, HostAddress& red, HostAddress& green, HostAddress& blue,
                                        HostAddress& alpha) const;                          // 20
    virtual HostAddress FrontEndFontAddress(int element) const;                             // 21
    virtual HostAddress ObjectNamesAddress() const;                                         // 22
    virtual void StreamingMemoryAddresses(HostAddress& megabytes, HostAddress& byte_count) const;  // 23
    virtual HostAddress WaterOpacityAddress() const;                                        // 24
    virtual HostAddress WavePathTableAddress() const;                                       // 25
    virtual HostAddress SoundNameTableAddress() const;                                      // 26
    virtual HostAddress ArmyPrimaryWeaponAddress() const;                                   // 27
    virtual HostAddress ArmySecondaryWeaponAddress() const;                                 // 28
    virtual HostAddress CopPrimaryWeaponAddress() const;                                    // 29
    virtual HostAddress CopSecondaryWeaponAddress() const;                                  // 30
    virtual HostAddress WeaponCar1Address() const;                                          // 31
    virtual HostAddress WeaponCar2Address() const;                                          // 32
    // The four list getters add to what the list already holds, so pass an empty list to get just
    // the places of this release.
    virtual void Car1EntranceWeaponAddresses(TAddressList& list) const;                     // 33
    virtual void Car2EntranceWeaponAddresses(TAddressList& list) const;                     // 34
    virtual void Car1EntranceModelAddresses(TAddressList& list) const;                      // 35
    virtual void Car2EntranceModelAddresses(TAddressList& list) const;                      // 36
    virtual HostAddress CutsceneNameTableAddress() const;                                   // 37
    virtual HostAddress FinaleCutsceneIndexAddress() const;                                 // 38
    virtual HostAddress FinaleCutsceneNameAddress() const;                                  // 39
    virtual HostAddress HandlingNameTableAddress() const;                                   // 40

private:
    // Used for Vice City entries only. GTA3 addresses are already final and must not be passed
    // through it.
    HostAddress Translate(HostAddress base) const;

    TGTAVersion FRelease;
    // Not owned: it is never deleted here, so it has to outlive this object. It may be null.
    VersionLibrary* FTranslator;
};

}  // namespace quayside
