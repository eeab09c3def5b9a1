// Every write of soundgate's start-up patch set, as tables. Host addresses are
// base-layout addresses; each is translated just before its write. Where a
// value is an address of soundgate's own (a constant, a routine), it is
// written as it is.
//
// The tables follow the value groups and the code steps of the patch set, in
// the order the patch set writes them (patch_set.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "common/patch.hpp"
#include "soundgate/chase.hpp"
#include "soundgate/own_data.hpp"
#include "soundgate/rewards.hpp"

namespace soundgate {

using quayside::HostAddress;
using quayside::Patch;

// ---------------------------------------------------------------- values

// Group 1: single bytes zeroed in host code.
inline constexpr Patch kValueGroup1[] = {
    {0x4A2744, 1, 0x00}, {0x4A283E, 1, 0x00}, {0x4A2938, 1, 0x00}, {0x4A2A41, 1, 0x00},
    {0x4A2CCC, 1, 0x00}, {0x4A2DC6, 1, 0x00}, {0x4A2EC3, 1, 0x00}, {0x4A2FD2, 1, 0x00},
};

// Group 2: bytes in host code around 0x43EF12 to 0x43FFCB.
inline constexpr Patch kValueGroup2[] = {
    {0x43FFC7, 1, 0xFF}, {0x43FFC9, 1, 0xCC}, {0x43FFCB, 1, 0x99}, {0x43EF12, 1, 0x07},
    {0x43F68C, 1, 0x00}, {0x43F6AF, 1, 0x00}, {0x43FFA8, 1, 0x00}, {0x43FFC2, 1, 0xAF},
};

// Group 3: 32-bit floats in host data (their bits).
inline constexpr Patch kValueGroup3[] = {
    {0x68832C, 4, 0x00000000},  // 0
    {0x688334, 4, 0x3D4CCCCD},  // 0.05
    {0x6876DC, 4, 0x3B0CE704},  // 0.00215
    {0x6876E0, 4, 0x3F800000},  // 1
    {0x6876E4, 4, 0x3A1D4952},  // 0.0006
    {0x68E6FC, 4, 0x3FA8F5C3},  // 1.32
    {0x68E710, 4, 0x40E00000},  // 7
    {0x68E708, 4, 0x41500000},  // 13
};

// Group 4: entries of the host table of 8-byte entries at 0x6880C8 whose
// first three bytes are replaced; their other bytes stay.
struct EntryBytes {
    HostAddress entry;
    std::array<std::uint8_t, 3> bytes;
};
inline constexpr EntryBytes kValueGroup4[] = {
    {0x6880C8, {0xFF, 0x00, 0x00}}, {0x6880F8, {0xFF, 0xFF, 0xFF}}, {0x688110, {0x80, 0xFF, 0x00}},
    {0x688120, {0x00, 0xFF, 0x00}}, {0x688140, {0xFF, 0xFF, 0x00}}, {0x688150, {0x80, 0x80, 0xFF}},
    {0x688160, {0xFF, 0x00, 0xFF}}, {0x688168, {0x00, 0xFF, 0xFF}}, {0x688178, {0xFF, 0x80, 0x00}},
    {0x688188, {0x00, 0xFF, 0x80}}, {0x688190, {0x80, 0x00, 0xFF}},
};

// Group 5: immediate bytes in host code between 0x55A17C and 0x55A7A3.
inline constexpr Patch kValueGroup5[] = {
    {0x55A17C, 1, 0x32}, {0x55A181, 1, 0x65}, {0x55A186, 1, 0xBA}, {0x55A404, 1, 0xA4}, {0x55A409, 1, 0x6A},
    {0x55A40E, 1, 0x00}, {0x55A4CD, 1, 0x00}, {0x55A5B5, 1, 0x50}, {0x55A5BA, 1, 0xA4}, {0x55A5BF, 1, 0x6A},
    {0x55A5C1, 1, 0x00}, {0x55A659, 1, 0xA4}, {0x55A65E, 1, 0x6A}, {0x55A663, 1, 0x00}, {0x55A799, 1, 0xA4},
    {0x55A79E, 1, 0x6A}, {0x55A7A3, 1, 0x00},
};

// Group 6: 16-bit values in host data, then single bytes and 32-bit values
// in host code.
inline constexpr Patch kValueGroup6[] = {
    {0x688018, 2, 0x07D0}, {0x68801E, 2, 0x07D0}, {0x68802A, 2, 0x05DC}, {0x688032, 2, 0x0BB8},
    {0x68803C, 2, 0x61A8}, {0x68803E, 2, 0x61A8}, {0x68804C, 2, 0x0BB8},

    {0x42F339, 1, 0x00}, {0x42F34A, 1, 0x92}, {0x42F34F, 1, 0x70}, {0x42F351, 1, 0x56}, {0x441368, 1, 0x55},

    {0x550584, 1, 0x80}, {0x550588, 1, 0xA7}, {0x55058C, 1, 0xF3}, {0x5505F2, 1, 0x71},
    {0x5505F6, 1, 0x2B}, {0x5505FA, 1, 0x49}, {0x5505B1, 1, 0xD2}, {0x5505B5, 1, 0xC4},
    {0x5505B9, 1, 0x6A}, {0x5505E5, 1, 0x5F}, {0x5505E9, 1, 0xA0}, {0x5505ED, 1, 0x6A},

    {0x55AE9A, 1, 0x00}, {0x55B593, 1, 0x00}, {0x4EEE7F, 4, 0x0000005F}, {0x4EEE86, 4, 0x00000060},
    {0x4DBA65, 1, 0x04}, {0x4DB6F5, 1, 0x04}, {0x4DBAD1, 1, 0x04}, {0x54FBF5, 1, 0x04},
    {0x5FA178, 1, 0x02}, {0x42AEAC, 4, 0x000000A8}, {0x42AFB3, 4, 0x000000A8}, {0x42B87B, 4, 0x000000A8},
    {0x46BA41, 1, 0x00}, {0x46BA51, 1, 0x00}, {0x46BA55, 1, 0x00},
};

// Group 7: immediate operands in host code between 0x492099 and 0x49E80C,
// row by row ...
inline constexpr Patch kValueGroup7[] = {
    {0x49A100, 4, 0x6A}, {0x49A105, 4, 0xD9}, {0x49A10A, 1, 0xFF},
    {0x49A16A, 4, 0x00}, {0x49A16F, 1, 0x78}, {0x49A171, 1, 0xB9},
    {0x49C4D3, 4, 0x32}, {0x49C4DA, 4, 0x32}, {0x49C4E4, 4, 0x32}, {0x49C4E9, 1, 0xC8}, {0x49C4EB, 1, 0xC8},
    {0x49329E, 4, 0x32}, {0x4932A5, 4, 0x32},
    {0x492099, 4, 0x32}, {0x4920A0, 4, 0x32},
    {0x49B9C0, 4, 0x32}, {0x49B9C8, 4, 0x32}, {0x49B9D5, 4, 0x32}, {0x49B9DA, 1, 0xC8}, {0x49B9DC, 1, 0xC8},
    {0x49BB47, 1, 0x02},
    {0x49C34A, 1, 0x32}, {0x49C34C, 1, 0xAA}, {0x49C34E, 1, 0xEB}, {0x49C363, 1, 0x02},
    {0x49E015, 4, 0x32}, {0x49E01C, 4, 0x32}, {0x49E029, 4, 0x32}, {0x49E02E, 1, 0xC8}, {0x49E030, 1, 0xC8},
    {0x49E780, 1, 0x32}, {0x49E782, 1, 0xAA}, {0x49E784, 1, 0xEB}, {0x49E80C, 1, 0x02},
    {0x49D60B, 4, 0x00}, {0x49D610, 1, 0x78}, {0x49D612, 1, 0xB9},
    {0x49D78C, 4, 0x00}, {0x49D791, 1, 0x78}, {0x49D793, 1, 0xB9},
    {0x49DA87, 4, 0x6A}, {0x49DA8C, 4, 0xD9}, {0x49DA91, 1, 0xFF},
    {0x49DD85, 4, 0x6A}, {0x49DD8A, 4, 0xD9}, {0x49DD8F, 1, 0xFF},
};

// ... and fourteen blocks of five writes with the same widths and values in
// each block.
inline constexpr std::array<std::uint8_t, 5> kBlockWidths = {1, 4, 4, 1, 1};
inline constexpr std::array<std::uint32_t, 5> kBlockValues = {0xB4, 0xB4, 0x32, 0xC8, 0xC8};
inline constexpr std::array<HostAddress, 5> kValueGroup7Blocks[] = {
    {0x49C68D, 0x49C691, 0x49C69B, 0x49C6A0, 0x49C6A2},  // 1
    {0x49C752, 0x49C756, 0x49C760, 0x49C765, 0x49C767},  // 2
    {0x49C80E, 0x49C812, 0x49C81C, 0x49C821, 0x49C823},  // 3
    {0x49C8E4, 0x49C8E8, 0x49C8F2, 0x49C8F7, 0x49C8F9},  // 4
    {0x49C9CB, 0x49C9CF, 0x49C9D9, 0x49C9DE, 0x49C9E0},  // 5
    {0x49CAC8, 0x49CACC, 0x49CAD6, 0x49CADB, 0x49CADD},  // 6
    {0x49CBB3, 0x49CBB7, 0x49CBC1, 0x49CBC6, 0x49CBC8},  // 7
    {0x49CC93, 0x49CC97, 0x49CCA1, 0x49CCA6, 0x49CCA8},  // 8
    {0x49CD9D, 0x49CDA1, 0x49CDAB, 0x49CDB0, 0x49CDB2},  // 9
    {0x49CE88, 0x49CE8C, 0x49CE96, 0x49CE9B, 0x49CE9D},  // 10
    {0x49CF73, 0x49CF77, 0x49CF81, 0x49CF86, 0x49CF88},  // 11
    {0x49D053, 0x49D057, 0x49D061, 0x49D066, 0x49D068},  // 12
    {0x49D15D, 0x49D161, 0x49D16B, 0x49D170, 0x49D172},  // 13
    {0x49D23D, 0x49D241, 0x49D24E, 0x49D253, 0x49D255},  // 14
};

// Redirected operands: 32-bit address operands in host code pointed at a
// value of soundgate's own ...
struct OwnOperand {
    HostAddress operand;
    const void* value;
};
inline constexpr OwnOperand kOwnOperands[] = {
    {0x55AF24, &sg_constant_0_00122768}, {0x55AF5A, &sg_constant_0_00122768}, {0x55B022, &sg_constant_0_00122768},
    {0x55B04F, &sg_constant_0_00122768}, {0x55B0D8, &sg_constant_0_00122768},
    {0x55AF44, &sg_constant_0_00223214}, {0x55AF86, &sg_constant_0_00223214}, {0x55B00C, &sg_constant_0_00223214},
    {0x55B0A3, &sg_constant_0_00223214},
    {0x627E71, sg_zero_block}, {0x627F58, sg_zero_block}, {0x627FA1, sg_zero_block}, {0x627FBD, sg_zero_block},
    {0x627FC7, sg_zero_block},
    {0x558759, &sg_constant_0_4},
    {0x5588F9, &sg_constant_72},
    {0x559042, &sg_constant_40},
    {0x558FC0, &sg_constant_1_3},
    {0x558FD6, &sg_constant_0_75},
    {0x4315AA, &sg_constant_1000},
};

// ... or at another host place (translated like the operand).
struct HostOperand {
    HostAddress operand;
    HostAddress place;
};
inline constexpr HostOperand kHostOperands[] = {
    {0x42AE8D, 0x94EAF8},
};

// ---------------------------------------------------------------- code

// Literal bytes written over host code.
struct CodeBytes {
    HostAddress address;
    std::uint8_t length;
    std::array<std::uint8_t, 8> bytes;
};

// Step 1: instructions filled with no-operations (0x90, and 0x8B 0xFF, a
// register moved onto itself).
inline constexpr CodeBytes kFills[] = {
    {0x50D409, 6, {0x8B, 0xFF, 0x8B, 0xFF, 0x8B, 0xFF}},
    {0x40DFE4, 5, {0x90, 0x8B, 0xFF, 0x8B, 0xFF}},
    {0x55B252, 6, {0x8B, 0xFF, 0x8B, 0xFF, 0x8B, 0xFF}},
    {0x55B461, 6, {0x8B, 0xFF, 0x8B, 0xFF, 0x8B, 0xFF}},
};

// Step 2: single opcode and operand bytes.
inline constexpr CodeBytes kOpcodeBytes[] = {
    {0x4A6DAA, 1, {0xEB}},                          // conditional short branch made unconditional
    {0x55B32D, 1, {0xEB}},                          // the same
    {0x4DB442, 2, {0x90, 0xB9}},                    // no-operation, then "mov ecx, imm32"
    {0x59C0B1, 1, {0x4D}},                          // a short branch displacement
    {0x59C0FF, 5, {0xC6, 0x44, 0x24, 0x18, 0x01}},  // mov byte [esp + 0x18], 1: the damage flag
};

// Step 3: host-to-host jumps and calls, the target translated as well. With
// kKeepOpcode the host's own opcode stays and only the displacement is
// written.
inline constexpr std::uint8_t kKeepOpcode = 0;
struct HostBranch {
    HostAddress site;
    std::uint8_t opcode;
    HostAddress target;
};
inline constexpr HostBranch kHostBranches[] = {
    {0x40DFF4, quayside::kJumpOpcode, 0x40E141},
    {0x40E15D, quayside::kJumpOpcode, 0x40E253},
    {0x59BF18, kKeepOpcode, 0x59C0FF},
    {0x600411, kKeepOpcode, 0x4A5C3F},
};

// Step 4: jumps from host code into soundgate's hooks.
struct HookJump {
    HostAddress site;
    HostCode* hook;
};
inline constexpr HookJump kHookJumps[] = {
    {0x4A4F45, sg_script_start_hook},
    {0x42B4AD, sg_loading_group_hook},
    {0x59B571, sg_damage_entry_hook},
    {0x59C0E5, sg_damage_state_test_hook},
    {0x59C104, sg_damage_reward_hook},
    {0x598C62, sg_destruction_direct_hook},
    {0x5B9002, sg_destruction_by_player_hook},
    {0x431599, sg_offset_hook},
    {0x430D0B, sg_threshold_hook},
    {0x49C096, sg_text_colour_hook},
};

// Step 5: host calls re-aimed at soundgate (the displacement after the call
// opcode only).
struct CallRedirect {
    HostAddress site;
    HostCode* callee;
};
inline constexpr CallRedirect kCallRedirects[] = {
    {0x4D75EE, sg_chase_vehicle_pass},
    {0x4D75F3, sg_chase_update},
    {0x4D7B47, sg_chase_update},
    {0x608CD9, sg_skip_filter},
    {0x451746, sg_skip_filter},
};

// Step 6: script-command jump-table entries (absolute addresses).
struct ScriptEntry {
    HostAddress entry;
    HostCode* routine;
};
inline constexpr ScriptEntry kScriptEntries[] = {
    {0x689740, sg_command_vehicle_flag_test},  // command 0x015E
    {0x68A1D0, sg_command_chase_start},
    {0x68A1D4, sg_command_chase_stop},
    {0x6D758C, sg_command_chase_vehicle_removal},
    {0x68A21C, sg_command_text_call},
    {0x68A22C, sg_command_skip_counter_set},
    {0x68A060, sg_command_host_value_test},
    {0x6D7624, sg_command_character_into_vehicle},
    {0x6D762C, sg_command_vehicle_occupant_query},
};

// Step 7: the group around the name "loadsc0". The short jump at 0x4A6DAA is
// written in step 2 and the call at 0x600411 re-aimed in step 3.
inline constexpr HostAddress kNameBuffer = 0x703A34;
inline constexpr CodeBytes kLoadingName = {kNameBuffer, 8, {'l', 'o', 'a', 'd', 's', 'c', '0', 0}};
inline constexpr CodeBytes kLoadingNamePush = {0x4A4B4E, 2, {0x90, 0x68}};  // no-operation, "push imm32"
inline constexpr HostOperand kLoadingNameOperands[] = {
    {0x4A4B50, kNameBuffer},
    {0x4A69D5, kNameBuffer},
};
inline constexpr HostBranch kLoadingCall = {0x4A5C3F, quayside::kCallOpcode, 0x4A6DA0};
inline constexpr CodeBytes kLoadingCallResult = {0x4A5C44, 1, {0x50}};  // push eax
inline constexpr OwnOperand kLoadingOrder = {0x4A6E09, sg_loading_screen_order};
inline constexpr CodeBytes kLoadingScreenCount = {0x4A6E19, 1, {8}};
inline constexpr HostAddress kLoadingScreenDraw = 0x703AB4;  // a draw from 0 to 6
inline constexpr std::uint32_t kLoadingScreenDraws = 7;

// The host's frame time step (a float), kept for the chase playback.
inline constexpr HostAddress kFrameTimeStep = 0x9753A8;

}  // namespace soundgate
