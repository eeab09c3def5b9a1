// What streetflow writes into the host, typed once more for the tests from
// the description of its patches: the DLL's own tables are never consulted,
// so a slip in one of their rows shows up as a failed expectation.
// Addresses are base layout.
#pragma once

#include <cstdint>

namespace streetflow::test::typed {

// Host address table, entries 21 to 57.
inline constexpr std::uint32_t kHostTable[37] = {
    0x6DFFD0,                                                             // 21, never translated
    0x97F2AC, 0x686FC8, 0x694DC0, 0xA10B6B, 0x974B2C, 0x6499F0, 0x4BC120,  // 22-28
    0x694DC8, 0x628138, 0x694DCC, 0x62816E, 0x694EBC, 0x694EB0, 0x694EB4,  // 29-35
    0x694E88, 0x53DF76, 0x53DF63, 0x69A1E4, 0x694E78, 0x694DDC, 0x694ECC,  // 36-42
    0x686FCC, 0x628190, 0x6871F8, 0x687138, 0x68703C, 0x687D00, 0x69A1D8,  // 43-49
    0x425945, 0x423CDE, 0x423D61, 0x4A4B16, 0x69BC88, 0x4A6D80, 0x978E58,  // 50-56
    0x5ABA10,                                                             // 57
};

// The record a patch takes its value from; offsets in ValuePatch count from the start of that
// record.
enum class Record : std::uint8_t { Master, A, B };
// What ends up in the host: the field's value, that value plus 40, or the address of the field
// itself, through which host code reaches the field in place.
enum class Written : std::uint8_t { Value, ValuePlus40, AddressOfField };

struct ValuePatch {
    std::uint32_t host;
    Record record;
    std::uint32_t offset;
    Written written;
};

// The rows follow the order of kHostTable, where each of these addresses also appears. A field may
// serve several places: B+0x0C goes to 0x68703C as it is and to 0x687D00 with 40 added, and the
// address of B+0x14 goes to three places. Record A has no row for offsets 0x08 and 0x30.
inline constexpr ValuePatch kValuePatches[] = {
    {0x694DC8, Record::A, 0x00, Written::Value},
    {0x694DCC, Record::A, 0x04, Written::Value},
    {0x694EBC, Record::A, 0x0C, Written::Value},
    {0x694EB0, Record::A, 0x10, Written::Value},
    {0x694EB4, Record::A, 0x14, Written::Value},
    {0x694E88, Record::A, 0x18, Written::Value},
    {0x53DF76, Record::A, 0x1C, Written::Value},
    {0x53DF63, Record::A, 0x20, Written::Value},
    {0x69A1E4, Record::A, 0x24, Written::Value},
    {0x694E78, Record::A, 0x28, Written::Value},
    {0x694DDC, Record::A, 0x2C, Written::Value},
    {0x694ECC, Record::A, 0x34, Written::Value},
    {0x686FCC, Record::B, 0x00, Written::Value},
    {0x6871F8, Record::B, 0x04, Written::Value},
    {0x687138, Record::B, 0x08, Written::Value},
    {0x68703C, Record::B, 0x0C, Written::Value},
    {0x687D00, Record::B, 0x0C, Written::ValuePlus40},
    {0x69A1D8, Record::B, 0x10, Written::Value},
    {0x425945, Record::B, 0x14, Written::AddressOfField},
    {0x423CDE, Record::B, 0x14, Written::AddressOfField},
    {0x423D61, Record::B, 0x14, Written::AddressOfField},
    {0x69BC88, Record::Master, 0x28, Written::Value},
};

// A run of length bytes that all get the same value: {0x628138, 5, 0x90} covers 0x628138 to
// 0x62813C.
struct BytePatch {
    std::uint32_t host;
    std::uint8_t length;
    std::uint8_t value;
};

// On x86, 0x90 is a one-byte no-operation, so those runs do nothing when executed. 0xEB is the
// opcode of a short jump; its distance byte follows and is not part of the patch.
inline constexpr BytePatch kBytePatches[] = {
    {0x628138, 5, 0x90}, {0x62816E, 5, 0x90}, {0x628190, 5, 0x90}, {0x53C244, 5, 0x90}, {0x53C1F3, 2, 0x90},
    {0x53C42B, 2, 0x90}, {0x5B934B, 1, 0xEB}, {0x53A5F8, 1, 0x01}, {0x539E6E, 1, 0x02},
};

// A place where host code is overwritten; the first row covers 0x48C5DE to 0x48C5E5.
struct HookSite {
    std::uint32_t host;
    std::uint8_t replaced;  // bytes
    std::uint8_t group;
    bool new_code;  // written in place, no jump
};

// A near jump takes five bytes, so no row with a jump may replace fewer. The one row with new_code
// holds its 15 bytes of instructions directly.
inline constexpr HookSite kHookSites[] = {
    {0x48C5DE, 8, 1, false},  {0x4A4B16, 5, 1, false},  {0x426EAE, 6, 2, false}, {0x53BEBB, 6, 2, false},
    {0x5B2EF1, 5, 3, false},  {0x5B2ECD, 6, 3, false},  {0x41BFB9, 6, 3, false}, {0x50EF73, 5, 4, false},
    {0x5B8896, 6, 4, false},  {0x428DA8, 7, 4, false},  {0x428E76, 15, 4, true}, {0x428EC1, 7, 4, false},
    {0x5B943A, 7, 5, false},  {0x5B9614, 5, 5, false},  {0x53C213, 6, 6, false}, {0x53C44B, 6, 6, false},
    {0x455E46, 7, 7, false},
};

}  // namespace streetflow::test::typed
