/*
 * Turns typed getters and setters into small reads and writes of another process's memory. A
 * property asks the address table of the owning TGTAMemory where its value lives in the running
 * release, then moves the bytes through the shared helpers at the top, which skip address 0.
 * Tables are reached by an index checked against a count chosen per release, so an unknown release
 * ends up with empty tables. HUD and front-end elements are owned by their group and reach the
 * same memory through it. Nothing is cached, so two reads in a row may differ if the host changes
 * the value between them.
 */
#include "launcher/memory/GTAGroups.hpp"

#include <algorithm>
#include <cstring>

#include "launcher/memory/GTAMemory.hpp"

namespace quayside {

namespace {

// Copies the raw bits, since a numeric cast would convert the value and a pointer cast would break
// the aliasing rules. 1.0f becomes 0x3F800000.
std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Inverse of float_bits, so a float written and read back keeps its exact bit pattern.
float bits_float(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Characters before the first zero byte of a fixed record (all of them if none).
std::string record_text(const std::uint8_t* record, std::size_t size) {
    // When no zero byte exists, std::find returns the end of the record, so a completely filled
    // record is still bounded by its size.
    const auto* end = std::find(record, record + size, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(record), static_cast<std::size_t>(end - record));
}

// Reads a little-endian value of `width` bytes, at most 4 because of the buffer. The result is
// zero-extended, so a one-byte 0xFF comes back as 255 and not as -1.
std::uint32_t read_unsigned(TGTAMemory& memory, HostAddress address, unsigned width) {
    if (address == 0) return 0;
    // Zeroed beforehand because the result of ReadMemory is ignored: bytes it does not deliver
    // count as zero.
    std::uint8_t buffer[4] = {0, 0, 0, 0};
    memory.ReadMemory(address, buffer, width);
    return decode_le(buffer, width);
}

// Counterpart of read_unsigned. Just the low `width` bytes of the value are stored, so 0x1FF with
// width 1 writes 0xFF, and the bytes after the field stay untouched.
void write_unsigned(TGTAMemory& memory, HostAddress address, std::uint32_t value, unsigned width) {
    if (address == 0) return;
    std::uint8_t buffer[4];
    encode_le(value, width, buffer);
    memory.WriteMemory(address, buffer, width);
}

// An absent place yields bit pattern 0, which is 0.0f.
float read_single(TGTAMemory& memory, HostAddress address) { return bits_float(read_unsigned(memory, address, 4)); }

// No range or NaN check takes place here: the host gets whatever bits the caller passes.
void write_single(TGTAMemory& memory, HostAddress address, float value) {
    write_unsigned(memory, address, float_bits(value), 4);
}

// Colour channels in host order: red, green, blue, alpha.
TColor read_color(TGTAMemory& memory, const HostAddress (&places)[4]) {
    // Starting at 255 makes a channel without a place read as full intensity, where read_unsigned
    // would have given 0.
    std::uint8_t channels[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4; ++i)
        if (places[i] != 0) memory.ReadMemory(places[i], &channels[i], 1);
    // Alpha is read along with the rest but dropped here, because TColor has no bits for it.
    return RGBColor(channels[0], channels[1], channels[2]);
}

// Writes the channels one byte at a time because each has its own address and they need not be
// adjacent. A release that lacks one channel still gets the others.
void write_rgba(TGTAMemory& memory, const HostAddress (&places)[4], const std::uint8_t (&channels)[4]) {
    for (int i = 0; i < 4; ++i)
        if (places[i] != 0) memory.WriteMemory(places[i], &channels[i], 1);
}

}  // namespace

// ---- TMemoryAbstraction ----------------------------------------------------

const TGTAAddresses& TMemoryAbstraction::Addresses() const { return FOwner->Addresses(); }

// Forwards to the free function so that groups and the element classes, which do not derive from
// this base, follow the same address-0 and width rules.
std::uint32_t TMemoryAbstraction::ReadUnsigned(HostAddress address, unsigned width) const {
    return read_unsigned(*FOwner, address, width);
}

// The method is const because it alters the host and not this object.
void TMemoryAbstraction::WriteUnsigned(HostAddress address, std::uint32_t value, unsigned width) const {
    write_unsigned(*FOwner, address, value, width);
}

float TMemoryAbstraction::ReadSingle(HostAddress address) const { return read_single(*FOwner, address); }

void TMemoryAbstraction::WriteSingle(HostAddress address, float value) const {
    write_single(*FOwner, address, value);
}

// ---- TGTAStats ---------------------------------------------------------------

std::int32_t TGTAStats::AssassinationContractsCount() const {
    return static_cast<std::int32_t>(ReadUnsigned(Addresses().AssassinationContractsCountAddress(), 4));
}

// The cast keeps the bit pattern, so a negative count is stored in two's complement and the
// getter's cast back restores it.
void TGTAStats::SetAssassinationContractsCount(std::int32_t value) {
    WriteUnsigned(Addresses().AssassinationContractsCountAddress(), static_cast<std::uint32_t>(value), 4);
}

// ---- TGTASystem --------------------------------------------------------------

int TGTASystem::StreamingMemory() const {
    // Both addresses come from one call, but the getter needs just the megabyte one; the byte
    // count is derived data that only the setter touches.
    HostAddress megabytes, byte_count;
    Addresses().StreamingMemoryAddresses(megabytes, byte_count);
    return static_cast<int>(ReadUnsigned(megabytes, 1));
}

// The host keeps the same quantity twice, so both places are updated together. For 64 the first
// gets the byte 64 and the second 64 << 20 = 67108864. Writing one alone would leave the host with
// two different limits.
void TGTASystem::SetStreamingMemory(int megabytes) {
    HostAddress megabyte_place, byte_count_place;
    Addresses().StreamingMemoryAddresses(megabyte_place, byte_count_place);
    // Each write skips its own address if that is 0, so a release with one of the two places still
    // gets that one.
    WriteUnsigned(megabyte_place, static_cast<std::uint32_t>(megabytes), 1);
    WriteUnsigned(byte_count_place, static_cast<std::uint32_t>(megabytes) << 20, 4);
}

// The address is tested here because ReadText is called directly, without the guard in the numeric
// helpers.
std::string TGTASystem::UserFolder() const {
    const HostAddress address = Addresses().UserFolderAddress();
    if (address == 0) return {};
    return Memory().ReadText(address);
}

void TGTASystem::SetUserFolder(std::string_view folder) {
    const HostAddress address = Addresses().UserFolderAddress();
    if (address == 0) return;
    // The old string is read for its slot length and its text is thrown away. That length must be
    // known before the write, as it tells WritePackedString how much room the slot has.
    std::uint32_t slot_length = 0;
    Memory().ReadPackedString(address, slot_length);
    Memory().WritePackedString(address, slot_length, folder);
}

// Returning 0 elsewhere closes the table: with a count of 0 no index passes the checks in the
// getter and setter below.
int TGTASystem::HandlingNameCount() const { return Memory().IsViceCity() ? kViceCityHandlingNameCount : 0; }

// Records lie back to back, so index 3 starts 3 * 14 = 42 bytes into the table. An index out of
// range or an absent table gives an empty string.
std::string TGTASystem::GetHandlingName(int index) const {
    const HostAddress table = Addresses().HandlingNameTableAddress();
    if (index < 0 || index >= HandlingNameCount() || table == 0) return {};
    std::uint8_t record[kHandlingNameRecordSize] = {};
    Memory().ReadMemory(table + kHandlingNameRecordSize * static_cast<std::uint32_t>(index), record, sizeof record);
    return record_text(record, sizeof record);
}

// Overwrites a full 14-byte record, so no tail of a longer old name survives behind the new one.
void TGTASystem::SetHandlingName(int index, std::string_view name) {
    const HostAddress table = Addresses().HandlingNameTableAddress();
    if (index < 0 || index >= HandlingNameCount() || table == 0) return;
    std::uint8_t record[kHandlingNameRecordSize] = {};
    // At most 13 characters are copied, which leaves the last byte of the zeroed record as
    // terminator. A longer name is cut without notice.
    std::memcpy(record, name.data(), std::min<std::size_t>(name.size(), kHandlingNameRecordSize - 1));
    Memory().WriteMemory(table + kHandlingNameRecordSize * static_cast<std::uint32_t>(index), record, sizeof record);
}

// Number of 16-bit widths that fit in font table 0, 1 or 2 of the running release. It is the upper
// limit for SetFontWidths, since writing more would run into whatever follows the table.
int TGTASystem::FontWidthCapacity(int table) const {
    static constexpr int kViceCity[3] = {256, 293, 209};
    static constexpr int kGTA3[3] = {256, 260, 192};
    if (table < 0 || table > 2) return 0;
    const TGTAVersion release = Memory().GTAVersion();
    if (IsViceCityRelease(release)) return kViceCity[table];
    if (IsGTA3Release(release)) return kGTA3[table];
    return 0;
}

// Replaces the first widths of a table and leaves the rest as they are when `count` is below the
// capacity. The caller's array must hold at least the smaller of `count` and the capacity.
void TGTASystem::SetFontWidths(int table, const std::uint16_t* widths, int count) {
    const HostAddress address = Addresses().FontWidthTableAddress(table);
    if (address == 0 || widths == nullptr) return;
    // Clamps before the buffer is sized: 300 widths for table 1 on a GTA3 release become 260. A
    // negative count stays negative and is caught by the next test, before the conversion to
    // size_t could make it huge.
    const int entries = std::min(count, FontWidthCapacity(table));
    if (entries <= 0) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entries) * 2);
    // Encoding entry by entry fixes the byte order in the host, whatever the order on this side.
    // Entry i lands at byte 2 * i.
    for (int i = 0; i < entries; ++i) encode_le(widths[i], 2, bytes.data() + 2 * i);
    Memory().WriteMemory(address, bytes.data(), bytes.size());
}

// ---- TGTAMap -----------------------------------------------------------------

#define QUAYSIDE_INTEGER_PROPERTY(Group, Name)                                                     \
    std::int32_t Group::Name() const {                                                             \
        return static_cast<std::int32_t>(ReadUnsigned(Addresses().Name##Address(), 4));           \
    }                                                                                              \
    void Group::Set##Name(std::int32_t value) {                                                    \
        WriteUnsigned(Addresses().Name##Address(), static_cast<std::uint32_t>(value), 4);          \
    }

// Single-byte variant: the getter gives 0 to 255 and the setter keeps the low byte. As with the
// integer macro, the property name is pasted into the address call, so Name needs a matching
// NameAddress() in the address table.
#define QUAYSIDE_BYTE_PROPERTY(Group, Name)                                                                         \
    int Group::Name() const { return static_cast<int>(ReadUnsigned(Addresses().Name##Address(), 1)); }             \
    void Group::Set##Name(int value) { WriteUnsigned(Addresses().Name##Address(), static_cast<std::uint32_t>(value), 1); }

// The macro must match the width of the host field. Using the integer one on a byte field would
// overwrite the three bytes behind it.
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, AudioScriptObjLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, BuildingsLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, ColModelLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, DummysLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, EntryInfoNodeLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, ObjectsLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, PedsLimit)
QUAYSIDE_INTEGER_PROPERTY(TGTAMap, PtrNodeLimit)
QUAYSIDE_BYTE_PROPERTY(TGTAMap, VehiculesLimit)

std::int32_t TGTAMap::TreadablesLimit() const {
    // The field width depends on the release, and the setter must choose the same one. A 4-byte
    // access on Vice City would take in three neighbouring bytes.
    const unsigned width = Memory().IsViceCity() ? 1 : 4;
    return static_cast<std::int32_t>(ReadUnsigned(Addresses().TreadablesLimitAddress(), width));
}

void TGTAMap::SetTreadablesLimit(std::int32_t value) {
    const unsigned width = Memory().IsViceCity() ? 1 : 4;
    WriteUnsigned(Addresses().TreadablesLimitAddress(), static_cast<std::uint32_t>(value), width);
}

// Names per release; for any other release 0, which makes GetObjectName return an empty string
// without touching the host.
int TGTAMap::ObjectCount() const {
    const TGTAVersion release = Memory().GTAVersion();
    if (IsViceCityRelease(release)) return kViceCityObjectCount;
    if (IsGTA3Release(release)) return kGTA3ObjectCount;
    return 0;
}

// Names are packed one after another in slots of varying length, so no address can be computed
// from the index. The loop walks from the start of the table instead.
std::string TGTAMap::GetObjectName(int index) const {
    const HostAddress table = Addresses().ObjectNamesAddress();
    if (index < 0 || index >= ObjectCount() || table == 0) return {};
    HostAddress place = table;
    std::uint32_t slot_length = 0;
    // Each step reads a string just to learn its slot length and moves past it. For index 2,
    // `place` ends at the table start plus the lengths of slots 0 and 1; for index 0 the loop does
    // not run. The cost grows with the index, so listing all names this way is quadratic.
    for (int i = 0; i < index; ++i) {
        Memory().ReadPackedString(place, slot_length);
        place += slot_length;
    }
    return Memory().ReadPackedString(place, slot_length);
}

// ---- TGTAGameParameters --------------------------------------------------------

float TGTAGameParameters::HelicopterHeight() const { return ReadSingle(Addresses().HelicopterHeightAddress()); }

void TGTAGameParameters::SetHelicopterHeight(float value) { WriteSingle(Addresses().HelicopterHeightAddress(), value); }

// Weapon numbers are held in one byte, whereas the two WeaponCar values are full 4-byte integers.
QUAYSIDE_BYTE_PROPERTY(TGTAGameParameters, ArmyPrimaryWeapon)
QUAYSIDE_BYTE_PROPERTY(TGTAGameParameters, ArmySecondaryWeapon)
QUAYSIDE_BYTE_PROPERTY(TGTAGameParameters, CopPrimaryWeapon)
QUAYSIDE_BYTE_PROPERTY(TGTAGameParameters, CopSecondaryWeapon)
QUAYSIDE_INTEGER_PROPERTY(TGTAGameParameters, WeaponCar1)
QUAYSIDE_INTEGER_PROPERTY(TGTAGameParameters, WeaponCar2)

#undef QUAYSIDE_INTEGER_PROPERTY
#undef QUAYSIDE_BYTE_PROPERTY

int TGTAGameParameters::WeaponIndexOnCar1Entrance() const { return EntranceWeapon(1); }
// Goes beyond storing a number: on Vice City it also updates the weapon's model. See
// SetEntranceWeapon.
void TGTAGameParameters::SetWeaponIndexOnCar1Entrance(int weapon) { SetEntranceWeapon(1, weapon); }
int TGTAGameParameters::WeaponIndexOnCar2Entrance() const { return EntranceWeapon(2); }
void TGTAGameParameters::SetWeaponIndexOnCar2Entrance(int weapon) { SetEntranceWeapon(2, weapon); }

// One weapon may be stored in several places. The setter writes the same byte to all of them, so
// the first is taken to speak for the rest. Any `car` other than 1 selects the second car.
int TGTAGameParameters::EntranceWeapon(int car) const {
    TAddressList places;
    if (car == 1)
        Addresses().Car1EntranceWeaponAddresses(places);
    else
        Addresses().Car2EntranceWeaponAddresses(places);
    if (places.empty() || places.front() == 0) return 0;
    return static_cast<int>(ReadUnsigned(places.front(), 1));
}

// Works in three stages: the weapon byte, then the model identifier, then the pointer to the
// model's record. The later stages apply to Vice City alone, and an early return keeps what was
// already written.
void TGTAGameParameters::SetEntranceWeapon(int car, int weapon) {
    // Truncated once, up front, so the stored weapon and the model looked up below always come
    // from the same number. 261 is treated as weapon 5 in both.
    const auto weapon_byte = static_cast<std::uint8_t>(weapon);
    TAddressList weapon_places;
    if (car == 1)
        Addresses().Car1EntranceWeaponAddresses(weapon_places);
    else
        Addresses().Car2EntranceWeaponAddresses(weapon_places);
    for (HostAddress place : weapon_places) WriteUnsigned(place, weapon_byte, 1);

    // The model patches need a model for the weapon: an index past the end
    // of the weapon model table leaves the models and the pointer as they are.
    if (!Memory().IsViceCity() || weapon_byte >= kWeaponModelTable.size()) return;
    // Weapon 17, for example, gives model 274. The bounds test above has to come first, since
    // operator[] does not check.
    const std::int32_t model = kWeaponModelTable[weapon_byte];
    TAddressList model_places;
    if (car == 1)
        Addresses().Car1EntranceModelAddresses(model_places);
    else
        Addresses().Car2EntranceModelAddresses(model_places);
    for (HostAddress place : model_places) WriteUnsigned(place, static_cast<std::uint32_t>(model), 4);

    // The places are constants for the base layout, so they are adjusted to the running release
    // before use. A result of 0 ends the method with weapon and model already set.
    const HostAddress pointer_place = Memory().AdjustOffset(car == 1 ? kCar1ModelPointerPlace : kCar2ModelPointerPlace);
    if (pointer_place == 0) return;
    // Computes the address of a field inside the model's record, not the field's content. For
    // model 274 that is 8 + 20 * 274 = 5488 bytes past the table, or 0x94F340 in the base layout.
    const HostAddress model_record_field = Memory().AdjustOffset(kModelInfoTable) + kModelInfoPointerField +
                                           kModelInfoRecordSize * static_cast<std::uint32_t>(model);
    WriteUnsigned(pointer_place, model_record_field, 4);
}

// ---- TGTAWaterProperties -------------------------------------------------------

float TGTAWaterProperties::VisibleLayerOpacity() const { return ReadSingle(Addresses().WaterOpacityAddress()); }

void TGTAWaterProperties::SetVisibleLayerOpacity(float value) { WriteSingle(Addresses().WaterOpacityAddress(), value); }

// ---- TGTAHUD and its elements ----------------------------------------------------

TGTAHUD::TGTAHUD(TGTAMemory& owner) : TMemoryAbstraction(owner) {
    // Elements are appended in index order, which makes the vector position equal to the element's
    // own index; GetElement depends on that.
    for (int index = 0; index < kHUDElementCount; ++index)
        FElements.push_back(std::make_unique<TGTAHUDElement>(*this, index));
}

// Removes elements from the back, so they go in reverse order of creation while the group they
// point to is still alive.
TGTAHUD::~TGTAHUD() {
    while (!FElements.empty()) FElements.pop_back();
}

// The group keeps ownership. The returned pointer is good for as long as the group exists and must
// not be deleted.
TGTAHUDElement* TGTAHUD::GetElement(int index) const {
    if (index < 0 || index >= static_cast<int>(FElements.size())) return nullptr;
    return FElements[static_cast<std::size_t>(index)].get();
}

// Reaches the memory through the owning group, so an element must not be used after its group is
// gone.
TGTAMemory& TGTAHUDElement::Memory() const { return FOwner->Memory(); }
const TGTAAddresses& TGTAHUDElement::Addresses() const { return Memory().Addresses(); }

// The element index picks the address. If the release has no such place for this element, the
// address is 0 and the angle reads as 0.0f.
float TGTAHUDElement::Angle() const { return read_single(Memory(), Addresses().HUDAngleAddress(FIndex)); }
void TGTAHUDElement::SetAngle(float value) { write_single(Memory(), Addresses().HUDAngleAddress(FIndex), value); }

TColor TGTAHUDElement::Color() const {
    HostAddress places[4];
    Addresses().HUDColorAddresses(FIndex, places[0], places[1], places[2], places[3]);
    return read_color(Memory(), places);
}

// Splits the packed colour into bytes and forces alpha to 255, so setting a colour also makes the
// element fully opaque. 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
void TGTAHUDElement::SetColor(TColor value) {
    HostAddress places[4];
    Addresses().HUDColorAddresses(FIndex, places[0], places[1], places[2], places[3]);
    const std::uint8_t channels[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                      static_cast<std::uint8_t>(value >> 16), 0xFF};
    write_rgba(Memory(), places, channels);
}

int TGTAHUDElement::Font() const {
    return static_cast<int>(read_unsigned(Memory(), Addresses().HUDFontAddress(FIndex), 1));
}
// Keeps the low byte of `value`; there is no check that such a font exists.
void TGTAHUDElement::SetFont(int value) {
    write_unsigned(Memory(), Addresses().HUDFontAddress(FIndex), static_cast<std::uint32_t>(value), 1);
}

// Height and width addresses are fetched as a pair, height first. Both are plain HostAddress
// references, so swapping the arguments would compile and silently exchange the two sizes.
float TGTAHUDElement::Height() const {
    HostAddress height, width;
    Addresses().HUDSizeAddresses(FIndex, height, width);
    return read_single(Memory(), height);
}
void TGTAHUDElement::SetHeight(float value) {
    HostAddress height, width;
    Addresses().HUDSizeAddresses(FIndex, height, width);
    write_single(Memory(), height, value);
}

float TGTAHUDElement::Width() const {
    HostAddress height, width;
    Addresses().HUDSizeAddresses(FIndex, height, width);
    return read_single(Memory(), width);
}
void TGTAHUDElement::SetWidth(float value) {
    HostAddress height, width;
    Addresses().HUDSizeAddresses(FIndex, height, width);
    write_single(Memory(), width, value);
}

// The pair is ordered horizontal, then vertical, and must be passed that way in all four offset
// accessors.
float TGTAHUDElement::OffsetHorizontal() const {
    HostAddress horizontal, vertical;
    Addresses().HUDOffsetAddresses(FIndex, horizontal, vertical);
    return read_single(Memory(), horizontal);
}
void TGTAHUDElement::SetOffsetHorizontal(float value) {
    HostAddress horizontal, vertical;
    Addresses().HUDOffsetAddresses(FIndex, horizontal, vertical);
    write_single(Memory(), horizontal, value);
}

float TGTAHUDElement::OffsetVertical() const {
    HostAddress horizontal, vertical;
    Addresses().HUDOffsetAddresses(FIndex, horizontal, vertical);
    return read_single(Memory(), vertical);
}
void TGTAHUDElement::SetOffsetVertical(float value) {
    HostAddress horizontal, vertical;
    Addresses().HUDOffsetAddresses(FIndex, horizontal, vertical);
    write_single(Memory(), vertical, value);
}

// Read as an unsigned byte, so the result lies between 0 and 255 and a negative offset does not
// survive a round trip: -1 comes back as 255.
int TGTAHUDElement::ShadowOffset() const {
    return static_cast<int>(read_unsigned(Memory(), Addresses().HUDShadowOffsetAddress(FIndex), 1));
}
void TGTAHUDElement::SetShadowOffset(int value) {
    write_unsigned(Memory(), Addresses().HUDShadowOffsetAddress(FIndex), static_cast<std::uint32_t>(value), 1);
}

// ---- TGTAFrontEnd and its elements -----------------------------------------------

TGTAFrontEnd::TGTAFrontEnd(TGTAMemory& owner) : TMemoryAbstraction(owner) {
    // Position and index have to agree here too, as the named accessors look elements up by
    // position.
    for (int index = 0; index < kFrontEndElementCount; ++index)
        FElements.push_back(std::make_unique<TGTAFrontEndElement>(*this, index));
}

// Same teardown order as in the HUD group: last created, first destroyed.
TGTAFrontEnd::~TGTAFrontEnd() {
    while (!FElements.empty()) FElements.pop_back();
}

TGTAFrontEndElement* TGTAFrontEnd::GetElement(int index) const {
    if (index < 0 || index >= static_cast<int>(FElements.size())) return nullptr;
    return FElements[static_cast<std::size_t>(index)].get();
}

TGTAMemory& TGTAFrontEndElement::Memory() const { return FOwner->Memory(); }
const TGTAAddresses& TGTAFrontEndElement::Addresses() const { return Memory().Addresses(); }

// Any alpha set through SetRGBA is lost in the result, so passing this value back to SetColor
// resets alpha to 255.
TColor TGTAFrontEndElement::Color() const {
    HostAddress places[4];
    Addresses().FrontEndColorAddresses(FIndex, places[0], places[1], places[2], places[3]);
    return read_color(Memory(), places);
}

// Takes the opaque route through SetRGBA. Callers that need a translucent element have to call
// SetRGBA themselves.
void TGTAFrontEndElement::SetColor(TColor value) {
    SetRGBA(static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), 0xFF);
}

// The array order must match the order in which the addresses were fetched, because write_rgba
// pairs them by position.
void TGTAFrontEndElement::SetRGBA(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    HostAddress places[4];
    Addresses().FrontEndColorAddresses(FIndex, places[0], places[1], places[2], places[3]);
    const std::uint8_t channels[4] = {red, green, blue, alpha};
    write_rgba(Memory(), places, channels);
}

int TGTAFrontEndElement::Font() const {
    return static_cast<int>(read_unsigned(Memory(), Addresses().FrontEndFontAddress(FIndex), 1));
}
void TGTAFrontEndElement::SetFont(int value) {
    write_unsigned(Memory(), Addresses().FrontEndFontAddress(FIndex), static_cast<std::uint32_t>(value), 1);
}

// ---- TGTAAudio ---------------------------------------------------------------------

int TGTAAudio::PathCount() const {
    // The count depends on the release because the tables differ in size: 1224 paths on Vice City
    // and 196 on GTA3. A wrong choice would let an index run past the shorter table.
    const TGTAVersion release = Memory().GTAVersion();
    if (IsViceCityRelease(release)) return kViceCityPathCount;
    if (IsGTA3Release(release)) return kGTA3PathCount;
    return 0;
}

int TGTAAudio::SoundNameCount() const {
    const TGTAVersion release = Memory().GTAVersion();
    if (IsViceCityRelease(release)) return kViceCitySoundNameCount;
    if (IsGTA3Release(release)) return kGTA3SoundNameCount;
    return 0;
}

int TGTAAudio::CutsceneNameCount() const {
    const TGTAVersion release = Memory().GTAVersion();
    if (IsViceCityRelease(release)) return kViceCityCutsceneNameCount;
    if (IsGTA3Release(release)) return kGTA3CutsceneNameCount;
    return 0;
}

// Does not use ReadUnsigned, which would return 0 for an absent place, a number that could pass
// for a real index. Starting from 0xFF keeps the two cases apart.
int TGTAAudio::FinaleCutsceneIndex() const {
    const HostAddress address = Addresses().FinaleCutsceneIndexAddress();
    std::uint8_t index = 0xFF;
    if (address != 0) Memory().ReadMemory(address, &index, 1);
    return index;
}

// Writes the index alone. The finale's name is stored separately and has to be changed with
// SetFinaleCutsceneName.
void TGTAAudio::SetFinaleCutsceneIndex(int value) {
    WriteUnsigned(Addresses().FinaleCutsceneIndexAddress(), static_cast<std::uint32_t>(value), 1);
}

std::string TGTAAudio::FinaleCutsceneName() const {
    const HostAddress address = Addresses().FinaleCutsceneNameAddress();
    if (address == 0) return {};
    std::uint32_t slot_length = 0;
    return Memory().ReadPackedString(address, slot_length);
}

// The slot length comes from the string currently in place, so the present name must be read
// before it is overwritten.
void TGTAAudio::SetFinaleCutsceneName(std::string_view name) {
    const HostAddress address = Addresses().FinaleCutsceneNameAddress();
    if (address == 0) return;
    std::uint32_t slot_length = 0;
    Memory().ReadPackedString(address, slot_length);
    Memory().WritePackedString(address, slot_length, name);
}

// Gathers range check, absent table and address arithmetic in one result, so callers just test for
// 0. Index 10 in a table of 8-byte records gives table + 80. Negative indexes are refused before
// the cast to unsigned.
HostAddress TGTAAudio::RecordAddress(HostAddress table, int count, std::uint32_t record_size, int index) const {
    if (index < 0 || index >= count || table == 0) return 0;
    return table + record_size * static_cast<std::uint32_t>(index);
}

// Paths are stored inside the table in fixed 25-byte records, unlike sound and cutscene names,
// which are reached through an address.
std::string TGTAAudio::GetPath(int index) const {
    const HostAddress record = RecordAddress(Addresses().WavePathTableAddress(), PathCount(), kWavePathRecordSize, index);
    if (record == 0) return {};
    std::uint8_t bytes[kWavePathRecordSize] = {};
    Memory().ReadMemory(record, bytes, sizeof bytes);
    return record_text(bytes, sizeof bytes);
}

// No prior read is needed to find the slot length, because each record has the same fixed size.
void TGTAAudio::SetPath(int index, std::string_view path) {
    const HostAddress record = RecordAddress(Addresses().WavePathTableAddress(), PathCount(), kWavePathRecordSize, index);
    if (record == 0) return;
    Memory().WritePackedString(record, kWavePathRecordSize, path);
}

namespace {

// Decoded form of one 8-byte host record: the address of the name, then a signed wave index. The
// zero defaults stand for a record without a name.
struct NameRecord {
    HostAddress name = 0;
    std::int32_t wave = 0;
};

// Fetches both fields in a single read. The zeroed buffer matters: if nothing arrives, the name
// address is 0 and callers stop there.
NameRecord read_name_record(TGTAMemory& memory, HostAddress record) {
    std::uint8_t bytes[kNameRecordSize] = {};
    memory.ReadMemory(record, bytes, sizeof bytes);
    return {decode_le(bytes, 4), static_cast<std::int32_t>(decode_le(bytes + 4, 4))};
}

}  // namespace

std::string TGTAAudio::ReadNameRecord(HostAddress record) const {
    if (record == 0) return {};
    // A record without a name address (or one whose read failed) has no name;
    // reading at address 0 would only fail and detach the component.
    const NameRecord fields = read_name_record(Memory(), record);
    if (fields.name == 0) return {};
    std::uint32_t slot_length = 0;
    return Memory().ReadPackedString(fields.name, slot_length);
}

// Returns -1 just for an invalid index or an absent table. A record that exists but could not be
// read gives 0, from the zeroed buffer.
std::int32_t TGTAAudio::ReadWaveIndex(HostAddress record) const {
    if (record == 0) return -1;
    return read_name_record(Memory(), record).wave;
}

// Changes the text in the slot the record points to and leaves the record itself alone, so the
// wave index is kept. If two records share a name address, both show the new text.
void TGTAAudio::WriteName(HostAddress record, std::string_view name) {
    if (record == 0) return;
    const NameRecord fields = read_name_record(Memory(), record);
    if (fields.name == 0) return;
    std::uint32_t slot_length = 0;
    Memory().ReadPackedString(fields.name, slot_length);
    Memory().WritePackedString(fields.name, slot_length, name);
}

// A bad index needs no check here: RecordAddress turns it into 0 and ReadNameRecord answers that
// with an empty string.
std::string TGTAAudio::GetSoundName(int index) const {
    return ReadNameRecord(RecordAddress(Addresses().SoundNameTableAddress(), SoundNameCount(), kNameRecordSize, index));
}

void TGTAAudio::SetSoundName(int index, std::string_view name) {
    WriteName(RecordAddress(Addresses().SoundNameTableAddress(), SoundNameCount(), kNameRecordSize, index), name);
}

std::int32_t TGTAAudio::GetSoundWaveIndex(int index) const {
    return ReadWaveIndex(RecordAddress(Addresses().SoundNameTableAddress(), SoundNameCount(), kNameRecordSize, index));
}

// Cutscene records have the same layout as sound records, so the same helpers serve both; just the
// table and the count differ.
std::string TGTAAudio::GetCutsceneName(int index) const {
    return ReadNameRecord(
        RecordAddress(Addresses().CutsceneNameTableAddress(), CutsceneNameCount(), kNameRecordSize, index));
}

// The count must be the cutscene one. With the larger sound count an index past the end would be
// followed as if it held a name address.
void TGTAAudio::SetCutsceneName(int index, std::string_view name) {
    WriteName(RecordAddress(Addresses().CutsceneNameTableAddress(), CutsceneNameCount(), kNameRecordSize, index),
              name);
}

std::int32_t TGTAAudio::GetCutsceneWaveIndex(int index) const {
    return ReadWaveIndex(
        RecordAddress(Addresses().CutsceneNameTableAddress(), CutsceneNameCount(), kNameRecordSize, index));
}

}  // namespace quayside
