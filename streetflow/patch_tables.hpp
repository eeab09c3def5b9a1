// What streetflow writes into the host: value patches (settings copied into
// host variables), byte patches, and the hook sites of groups 1 to 7.
// Host addresses are base layout; the DLL keeps writable copies of the
// address columns and translates them in place. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streetflow/generated_templates.hpp"
#include "streetflow/settings.hpp"

namespace streetflow {

enum class ValueSource : std::uint8_t {
    Field,           // the 32-bit field itself
    FieldPlus40,     // the float field plus 40.0
    FieldAddress,    // the field's address (host instructions then read it from streetflow)
};

struct ValuePatch {
    std::uint8_t entry;  // host address table entry (22 to 57)
    ValueSource source;
    std::uint16_t field;  // offset in TrafficSettings
};

#define STREETFLOW_FIELD(member) static_cast<std::uint16_t>(offsetof(TrafficSettings, member))

inline constexpr ValuePatch kValuePatches[] = {
    {29, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_1)},             // 0x694DC8
    {31, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_2)},             // 0x694DCC
    {33, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_4)},             // 0x694EBC
    {34, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_5)},             // 0x694EB0
    {35, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_6)},             // 0x694EB4
    {36, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_7)},             // 0x694E88
    {37, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_8)},             // 0x53DF76
    {38, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_9)},             // 0x53DF63
    {39, ValueSource::Field, STREETFLOW_FIELD(record_a.k3_1)},             // 0x69A1E4
    {40, ValueSource::Field, STREETFLOW_FIELD(record_a.k3_2)},             // 0x694E78
    {41, ValueSource::Field, STREETFLOW_FIELD(record_a.k3_3)},             // 0x694DDC
    {42, ValueSource::Field, STREETFLOW_FIELD(record_a.k2_6_minus_k3_4)},  // 0x694ECC
    {43, ValueSource::Field, STREETFLOW_FIELD(record_b.k6_1)},             // 0x686FCC
    {45, ValueSource::Field, STREETFLOW_FIELD(record_b.k6_3)},             // 0x6871F8
    {46, ValueSource::Field, STREETFLOW_FIELD(record_b.k6_4)},             // 0x687138
    {47, ValueSource::Field, STREETFLOW_FIELD(record_b.k6_5)},             // 0x68703C
    {48, ValueSource::FieldPlus40, STREETFLOW_FIELD(record_b.k6_5)},       // 0x687D00
    {49, ValueSource::Field, STREETFLOW_FIELD(record_b.k6_6)},             // 0x69A1D8
    {50, ValueSource::FieldAddress, STREETFLOW_FIELD(record_b.fixed_14)},  // 0x425945
    {51, ValueSource::FieldAddress, STREETFLOW_FIELD(record_b.fixed_14)},  // 0x423CDE
    {52, ValueSource::FieldAddress, STREETFLOW_FIELD(record_b.fixed_14)},  // 0x423D61
    {54, ValueSource::Field, STREETFLOW_FIELD(master.global_value)},       // 0x69BC88
};

#undef STREETFLOW_FIELD

struct BytePatch {
    std::uint32_t address;
    std::uint8_t length;
    std::uint8_t value;  // every byte
};

inline constexpr BytePatch kBytePatches[] = {
    {0x628138, 5, 0x90}, {0x62816E, 5, 0x90}, {0x628190, 5, 0x90}, {0x53C244, 5, 0x90}, {0x53C1F3, 2, 0x90},
    {0x53C42B, 2, 0x90}, {0x5B934B, 1, 0xEB}, {0x53A5F8, 1, 0x01}, {0x539E6E, 1, 0x02},
};

// A hook site: its first `length` bytes become a jump to the template and
// 0x90 up to the length; an in-place template is written over them instead.
struct HookSite {
    std::uint32_t address;
    std::uint8_t length;
    std::uint8_t group;
    std::uint16_t code;  // generated::TemplateIndex
    bool in_place;
};

inline constexpr HookSite kHookSites[] = {
    {0x48C5DE, 8, 1, generated::hook_48C5DE, false},
    {0x4A4B16, 5, 1, generated::hook_4A4B16, false},
    {0x426EAE, 6, 2, generated::hook_426EAE, false},
    {0x53BEBB, 6, 2, generated::hook_53BEBB, false},
    {0x5B2EF1, 5, 3, generated::hook_5B2EF1, false},
    {0x5B2ECD, 6, 3, generated::hook_5B2ECD, false},
    {0x41BFB9, 6, 3, generated::hook_41BFB9, false},
    {0x50EF73, 5, 4, generated::hook_50EF73, false},
    {0x5B8896, 6, 4, generated::hook_5B8896, false},
    {0x428DA8, 7, 4, generated::hook_428DA8, false},
    {0x428E76, 15, 4, generated::code_428E76, true},
    {0x428EC1, 7, 4, generated::hook_428EC1, false},
    {0x5B943A, 7, 5, generated::hook_5B943A, false},
    {0x5B9614, 5, 5, generated::hook_5B9614, false},
    {0x53C213, 6, 6, generated::hook_53C213, false},
    {0x53C44B, 6, 6, generated::hook_53C44B, false},
    {0x455E46, 7, 7, generated::hook_455E46, false},
};

inline constexpr std::uint8_t kRoutineGroup = 5;
inline constexpr std::uint16_t kRoutineTemplates[kRoutines] = {generated::routine_0, generated::routine_1,
                                                       generated::routine_2, generated::routine_3,
                                                       generated::routine_4, generated::routine_5};

}  // namespace streetflow
