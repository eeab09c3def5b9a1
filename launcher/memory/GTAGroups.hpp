// Typed views of host memory. A group stores no value of its own: reading a
// property reads the host at that moment, writing it writes the host at once.
// A place the release does not have reads as the zero value (255 per colour
// channel, -1 for a wave index) and is not written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/patch.hpp"
#include "launcher/memory/GTAAddresses.hpp"

namespace quayside {

// A forward declaration is enough because this header handles TGTAMemory by pointer and reference
// only. Code that calls its methods needs the full definition.
class TGTAMemory;

// Weapon index -> model identifier of the weapon's model.
inline constexpr std::array<std::int32_t, 37> kWeaponModelTable{
    293, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270,  // 0 to 12
    270, 271, 272, 273, 274, 275, 277, 278, 279, 281, 282, 283, 284,  // 13 to 25
    280, 276, 285, 286, 287, 288, 289, 290, 291, 289, 292,            // 26 to 36
};

// Record sizes and counts of the host tables.
inline constexpr std::uint32_t kHandlingNameRecordSize = 14;
// Counts are exclusive limits: 106 names means indexes 0 to 105.
inline constexpr int kViceCityHandlingNameCount = 106;
inline constexpr int kViceCityObjectCount = 133;
inline constexpr int kGTA3ObjectCount = 156;
// Includes room for a terminator, though reading copes with a record that is filled to its last
// byte.
inline constexpr std::uint32_t kWavePathRecordSize = 25;
// Four bytes for the address of the name and four for the wave index.
inline constexpr std::uint32_t kNameRecordSize = 8;
// These pairs must stay in step with the table addresses of the same release, since they are the
// sole bound on an index.
inline constexpr int kViceCityPathCount = 1224;
inline constexpr int kGTA3PathCount = 196;
inline constexpr int kViceCitySoundNameCount = 1121;
inline constexpr int kGTA3SoundNameCount = 101;
inline constexpr int kViceCityCutsceneNameCount = 74;
inline constexpr int kGTA3CutsceneNameCount = 78;

// Base-layout places that the entrance-weapon setters use besides the table.
inline constexpr HostAddress kModelInfoTable = 0x94DDD0;  // 20-byte records, one per model
// Stride between model records, multiplied by a model identifier from kWeaponModelTable.
inline constexpr std::uint32_t kModelInfoRecordSize = 20;
// Byte offset inside a model record. The address of this field, not its value, is what gets
// written to the pointer places below.
inline constexpr std::uint32_t kModelInfoPointerField = 8;
// Valid as written for the base layout only; pass it through AdjustOffset before any access.
inline constexpr HostAddress kCar1ModelPointerPlace = 0x5B894D;
inline constexpr HostAddress kCar2ModelPointerPlace = 0x5B89AE;

// Common base of the groups: it holds the link to the host memory and gives derived classes
// guarded access to numbers. Strings and whole records go through Memory() directly, so those
// methods must test for address 0 themselves.
class TMemoryAbstraction {
public:
    // Stores the address of the owner without taking ownership, so the owner has to outlive the
    // group.
    explicit TMemoryAbstraction(TGTAMemory& owner) : FOwner(&owner) {}
    // Virtual so that deleting through a base pointer also destroys what a derived group owns,
    // such as the HUD elements.
    virtual ~TMemoryAbstraction() = default;
    // Elements keep a pointer to their group, so a copied group would own elements that point
    // elsewhere. Deleting the copy operations also rules out moves.
    TMemoryAbstraction(const TMemoryAbstraction&) = delete;
    TMemoryAbstraction& operator=(const TMemoryAbstraction&) = delete;

    TGTAMemory& Memory() const { return *FOwner; }

protected:
    // Defined in the source file, where TGTAMemory is a complete type.
    const TGTAAddresses& Addresses() const;
    // The common rule: nothing at address 0; reads go into a zeroed buffer and
    // ignore the byte count.
    std::uint32_t ReadUnsigned(HostAddress address, unsigned width) const;
    // `width` is 1 to 4 bytes; higher bytes of the value are dropped.
    void WriteUnsigned(HostAddress address, std::uint32_t value, unsigned width) const;
    // Floats travel as 4-byte bit patterns through the same path as the integers.
    float ReadSingle(HostAddress address) const;
    void WriteSingle(HostAddress address, float value) const;

private:
    // Not owned, and never null, as it is set from a reference and not changed afterwards.
    TGTAMemory* FOwner;
};

// Adds no state of its own, just a signed 4-byte counter in the host.
class TGTAStats : public TMemoryAbstraction {
public:
    using TMemoryAbstraction::TMemoryAbstraction;

    std::int32_t AssassinationContractsCount() const;
    void SetAssassinationContractsCount(std::int32_t value);
};

// Mixes single values with two tables. The handling names exist on Vice City alone, while the font
// widths are offered for both games.
class TGTASystem : public TMemoryAbstraction {
public:
    using TMemoryAbstraction::TMemoryAbstraction;

    // Megabytes: one byte, and on write also the byte count as a 4-byte integer.
    int StreamingMemory() const;
    // Example: 32 stores the byte 32 and the count 33554432.
    void SetStreamingMemory(int megabytes);
    std::string UserFolder() const;
    // The room available is that of the slot already in the host, found by reading the current
    // folder first.
    void SetUserFolder(std::string_view folder);

    // Also the way for a caller to learn whether the table is usable: 0 means that no name can be
    // read or set.
    int HandlingNameCount() const;
    std::string GetHandlingName(int index) const;
    // Stores up to 13 characters and fills the rest of the record with zeros.
    void SetHandlingName(int index, std::string_view name);

    // 0 for a table outside 0 to 2 or an unknown release.
    int FontWidthCapacity(int table) const;
    // Write-only: there is no matching getter. Extra widths beyond the capacity are ignored, and a
    // null pointer or a count of 0 or less does nothing.
    void SetFontWidths(int table, const std::uint16_t* widths, int count);
};

// Pool limits, most of them signed 4-byte integers, plus a read-only list of object names.
class TGTAMap : public TMemoryAbstraction {
public:
    using TMemoryAbstraction::TMemoryAbstraction;

    std::int32_t AudioScriptObjLimit() const;
    void SetAudioScriptObjLimit(std::int32_t value);
    std::int32_t BuildingsLimit() const;
    void SetBuildingsLimit(std::int32_t value);
    std::int32_t ColModelLimit() const;
    void SetColModelLimit(std::int32_t value);
    std::int32_t DummysLimit() const;
    void SetDummysLimit(std::int32_t value);
    std::int32_t EntryInfoNodeLimit() const;
    void SetEntryInfoNodeLimit(std::int32_t value);
    std::int32_t ObjectsLimit() const;
    void SetObjectsLimit(std::int32_t value);
    std::int32_t PedsLimit() const;
    void SetPedsLimit(std::int32_t value);
    std::int32_t PtrNodeLimit() const;
    void SetPtrNodeLimit(std::int32_t value);
    // One byte on the Vice City releases, four on the GTA3 ones.
    std::int32_t TreadablesLimit() const;
    // Any int is accepted, but on Vice City just the low byte is kept: 300 would be stored as 44.
    void SetTreadablesLimit(std::int32_t value);
    // One byte: a larger value stores its low byte.
    int VehiculesLimit() const;
    void SetVehiculesLimit(int value);

    int ObjectCount() const;
    // Walks the packed names from the start on each call, so reading a late index means many host
    // reads.
    std::string GetObjectName(int index) const;
};

// Groups plain values with the entrance weapons, whose setters change several places in the host
// at once.
class TGTAGameParameters : public TMemoryAbstraction {
public:
    using TMemoryAbstraction::TMemoryAbstraction;

    float HelicopterHeight() const;
    // Takes effect as given; no limits are applied.
    void SetHelicopterHeight(float value);
    int ArmyPrimaryWeapon() const;
    void SetArmyPrimaryWeapon(int value);
    int ArmySecondaryWeapon() const;
    void SetArmySecondaryWeapon(int value);
    int CopPrimaryWeapon() const;
    void SetCopPrimaryWeapon(int value);
    int CopSecondaryWeapon() const;
    void SetCopSecondaryWeapon(int value);
    std::int32_t WeaponCar1() const;
    void SetWeaponCar1(std::int32_t value);
    std::int32_t WeaponCar2() const;
    void SetWeaponCar2(std::int32_t value);
    int WeaponIndexOnCar1Entrance() const;
    // The number is cut to one byte. Above 36 the weapon is still written, but the model stays
    // that of the previous weapon.
    void SetWeaponIndexOnCar1Entrance(int weapon);
    int WeaponIndexOnCar2Entrance() const;
    void SetWeaponIndexOnCar2Entrance(int weapon);

private:
    // `car` is 1 or 2 and comes from the four public accessors above, which is why the value is
    // not checked.
    int EntranceWeapon(int car) const;
    void SetEntranceWeapon(int car, int weapon);
};

class TGTAWaterProperties : public TMemoryAbstraction {
public:
    using TMemoryAbstraction::TMemoryAbstraction;

    float VisibleLayerOpacity() const;
    // Passed on without clamping, so the caller is responsible for a sensible opacity.
    void SetVisibleLayerOpacity(float value);
};

// Colour value: red in bits 0 to 7, green in 8 to 15, blue in 16 to 23.
using TColor = std::int32_t;

// Masking keeps a channel from spilling into its neighbour: 300 becomes 44. RGBColor(255, 128, 0)
// is 0x0080FF. Bits 24 to 31 stay clear, so the result is never negative.
constexpr TColor RGBColor(int red, int green, int blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// Declared early because the element classes hold a pointer to their group, and the groups in turn
// own the elements.
class TGTAHUD;
class TGTAFrontEnd;

// View of one HUD element, identified by its index alone. The index is handed to the address table
// on each access, so a property that this element lacks on the running release is simply skipped.
class TGTAHUDElement {
public:
    // The index is stored unchecked; the group creates elements with valid ones.
    TGTAHUDElement(TGTAHUD& owner, int index) : FOwner(&owner), FIndex(index) {}
    virtual ~TGTAHUDElement() = default;
    TGTAHUDElement(const TGTAHUDElement&) = delete;
    TGTAHUDElement& operator=(const TGTAHUDElement&) = delete;

    int Index() const { return FIndex; }

    float Angle() const;
    void SetAngle(float value);
    TColor Color() const;
    void SetColor(TColor value);
    int Font() const;
    void SetFont(int value);
    float Height() const;
    void SetHeight(float value);
    float Width() const;
    void SetWidth(float value);
    float OffsetHorizontal() const;
    void SetOffsetHorizontal(float value);
    float OffsetVertical() const;
    void SetOffsetVertical(float value);
    int ShadowOffset() const;
    void SetShadowOffset(int value);

private:
    // Goes through FOwner, which is a complete type only in the source file.
    TGTAMemory& Memory() const;
    const TGTAAddresses& Addresses() const;

    // Back pointer to the group that owns this element; it does not keep the group alive.
    TGTAHUD* FOwner;
    int FIndex;
};

// Front-end counterpart of TGTAHUDElement, with colour and font only.
class TGTAFrontEndElement {
public:
    TGTAFrontEndElement(TGTAFrontEnd& owner, int index) : FOwner(&owner), FIndex(index) {}
    virtual ~TGTAFrontEndElement() = default;
    TGTAFrontEndElement(const TGTAFrontEndElement&) = delete;
    TGTAFrontEndElement& operator=(const TGTAFrontEndElement&) = delete;

    int Index() const { return FIndex; }

    TColor Color() const;
    void SetColor(TColor value);
    int Font() const;
    void SetFont(int value);
    // The one way to set an alpha other than 255; SetColor ends up here as well.
    void SetRGBA(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

private:
    TGTAMemory& Memory() const;
    const TGTAAddresses& Addresses() const;

    TGTAFrontEnd* FOwner;
    int FIndex;
};

// Owns its elements and creates them all in the constructor, so the set does not change during the
// group's lifetime and pointers to elements stay stable.
class TGTAHUD : public TMemoryAbstraction {
public:
    explicit TGTAHUD(TGTAMemory& owner);
    ~TGTAHUD() override;

    // The element at `index`, or null outside 0 to 12.
    TGTAHUDElement* GetElement(int index) const;

    // Named shortcuts into the same list. They work because the constants equal the creation order
    // of the elements, so a renumbered constant would silently return another element.
    TGTAHUDElement* MoneyText() const { return GetElement(hudMoneyText); }
    TGTAHUDElement* HealthText() const { return GetElement(hudHealthText); }
    TGTAHUDElement* HeartIcon() const { return GetElement(hudHeartIcon); }
    TGTAHUDElement* ArmorText() const { return GetElement(hudArmorText); }
    TGTAHUDElement* ShieldIcon() const { return GetElement(hudShieldIcon); }
    TGTAHUDElement* WantedStar() const { return GetElement(hudWantedStar); }
    TGTAHUDElement* WantedSlot() const { return GetElement(hudWantedSlot); }
    TGTAHUDElement* ZoneNameText() const { return GetElement(hudZoneNameText); }
    TGTAHUDElement* CarNameText() const { return GetElement(hudCarNameText); }
    TGTAHUDElement* TimeText() const { return GetElement(hudTimeText); }
    TGTAHUDElement* AmmoText() const { return GetElement(hudAmmoText); }
    TGTAHUDElement* WastedBustedText() const { return GetElement(hudWastedBustedText); }
    TGTAHUDElement* WantedBlink() const { return GetElement(hudWantedBlink); }

private:
    // Position equals element index. Holding the elements by unique_ptr keeps their addresses
    // fixed while the vector grows.
    std::vector<std::unique_ptr<TGTAHUDElement>> FElements;
};

// Same ownership scheme as the HUD group, with its own set of constants and elements.
class TGTAFrontEnd : public TMemoryAbstraction {
public:
    explicit TGTAFrontEnd(TGTAMemory& owner);
    ~TGTAFrontEnd() override;

    // The element at `index`, or null outside 0 to 11.
    TGTAFrontEndElement* GetElement(int index) const;

    TGTAFrontEndElement* LoadingBarBackground() const { return GetElement(feLoadingBarBackground); }
    TGTAFrontEndElement* LoadingBar() const { return GetElement(feLoadingBar); }
    TGTAFrontEndElement* ConfirmationMessage() const { return GetElement(feConfirmationMessage); }
    TGTAFrontEndElement* MenuLocationTextShadow() const { return GetElement(feMenuLocationTextShadow); }
    TGTAFrontEndElement* MenuLocationText() const { return GetElement(feMenuLocationText); }
    TGTAFrontEndElement* SelectedItemHighlight() const { return GetElement(feSelectedItemHighlight); }
    TGTAFrontEndElement* SelectedItemOnChangeHighlight() const { return GetElement(feSelectedItemOnChangeHighlight); }
    TGTAFrontEndElement* ItemHighlightTransition() const { return GetElement(feItemHighlightTransition); }
    TGTAFrontEndElement* DisabledMenuItem() const { return GetElement(feDisabledMenuItem); }
    TGTAFrontEndElement* EnabledMenuItem() const { return GetElement(feEnabledMenuItem); }
    TGTAFrontEndElement* SelectedMenuItem() const { return GetElement(feSelectedMenuItem); }
    TGTAFrontEndElement* MenuItemValue() const { return GetElement(feMenuItemValue); }

private:
    // Filled once by the constructor and emptied from the back by the destructor.
    std::vector<std::unique_ptr<TGTAFrontEndElement>> FElements;
};

// Covers two kinds of table: wave paths held in place, and sound and cutscene names held behind an
// address. Both name tables share the private helpers at the end of the class.
class TGTAAudio : public TMemoryAbstraction {
public:
    using TMemoryAbstraction::TMemoryAbstraction;

    // The counts give the valid range for the matching index parameters below: 0 up to the count
    // less one.
    int PathCount() const;
    int SoundNameCount() const;
    int CutsceneNameCount() const;

    // 255 when the release has no such place.
    int FinaleCutsceneIndex() const;
    void SetFinaleCutsceneIndex(int value);
    std::string FinaleCutsceneName() const;
    void SetFinaleCutsceneName(std::string_view name);

    std::string GetPath(int index) const;
    // Hands the full 25-byte record to the string writer as the slot.
    void SetPath(int index, std::string_view path);

    std::string GetSoundName(int index) const;
    void SetSoundName(int index, std::string_view name);
    // Read-only here: setting a name leaves the wave index alone.
    std::int32_t GetSoundWaveIndex(int index) const;

    std::string GetCutsceneName(int index) const;
    void SetCutsceneName(int index, std::string_view name);
    std::int32_t GetCutsceneWaveIndex(int index) const;

private:
    // Place of record `index` of a table, or 0 when out of range or absent.
    HostAddress RecordAddress(HostAddress table, int count, std::uint32_t record_size, int index) const;
    // These three accept 0 as "no record" and answer with an empty string, -1 or no write, which
    // lets callers pass on the result of RecordAddress untested.
    std::string ReadNameRecord(HostAddress record) const;
    std::int32_t ReadWaveIndex(HostAddress record) const;
    // Needs an existing name slot: a record whose name address is 0 is left as it is, since no new
    // slot is created.
    void WriteName(HostAddress record, std::string_view name);
};

}  // namespace quayside
