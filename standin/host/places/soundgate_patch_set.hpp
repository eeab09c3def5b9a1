// Every write that soundgate's start-up patch set makes into the host, as
// tables: the stand-in host describes a place under each of them (data places
// in soundgate.cpp, code places in code/soundgate.inc) and the tests check each
// row against the stand-in images. Addresses are base-layout addresses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/patch.hpp"

namespace standin::soundgate_patch_set {

using quayside::Patch;

// Plain values: immediate operands in host code, and constants and tables in
// host data.
inline constexpr std::array<Patch, 8> kZeroedBytes{{
    {0x4A2744, 1, 0x00}, {0x4A283E, 1, 0x00}, {0x4A2938, 1, 0x00}, {0x4A2A41, 1, 0x00},
    {0x4A2CCC, 1, 0x00}, {0x4A2DC6, 1, 0x00}, {0x4A2EC3, 1, 0x00}, {0x4A2FD2, 1, 0x00},
}};

inline constexpr std::array<Patch, 8> kCodeBytes43F{{
    {0x43FFC7, 1, 0xFF}, {0x43FFC9, 1, 0xCC}, {0x43FFCB, 1, 0x99}, {0x43EF12, 1, 0x07},
    {0x43F68C, 1, 0x00}, {0x43F6AF, 1, 0x00}, {0x43FFA8, 1, 0x00}, {0x43FFC2, 1, 0xAF},
}};

inline constexpr std::array<Patch, 8> kDataFloats{{
    {0x68832C, 4, 0x00000000}, {0x688334, 4, 0x3D4CCCCD}, {0x6876DC, 4, 0x3B0CE704}, {0x6876E0, 4, 0x3F800000},
    {0x6876E4, 4, 0x3A1D4952}, {0x68E6FC, 4, 0x3FA8F5C3}, {0x68E710, 4, 0x40E00000}, {0x68E708, 4, 0x41500000},
}};

// Entries of the host table of 8-byte entries at 0x6880C8 whose first three
// bytes are replaced (the entry at 0x688160 is written twice, alike).
struct TableEntryBytes {
    std::uint32_t entry;
    std::array<std::uint8_t, 3> bytes;
};
inline constexpr std::uint32_t kEntryTable = 0x6880C8;
inline constexpr std::uint32_t kEntryTableEntryLength = 8;
inline constexpr std::array<TableEntryBytes, 12> kEntryTableWrites{{
    {0x6880C8, {0xFF, 0x00, 0x00}}, {0x6880F8, {0xFF, 0xFF, 0xFF}}, {0x688110, {0x80, 0xFF, 0x00}},
    {0x688120, {0x00, 0xFF, 0x00}}, {0x688140, {0xFF, 0xFF, 0x00}}, {0x688150, {0x80, 0x80, 0xFF}},
    {0x688160, {0xFF, 0x00, 0xFF}}, {0x688168, {0x00, 0xFF, 0xFF}}, {0x688178, {0xFF, 0x80, 0x00}},
    {0x688188, {0x00, 0xFF, 0x80}}, {0x688190, {0x80, 0x00, 0xFF}}, {0x688160, {0xFF, 0x00, 0xFF}},
}};

inline constexpr std::array<Patch, 17> kHudBytes{{
    {0x55A17C, 1, 0x32}, {0x55A181, 1, 0x65}, {0x55A186, 1, 0xBA}, {0x55A404, 1, 0xA4}, {0x55A409, 1, 0x6A},
    {0x55A40E, 1, 0x00}, {0x55A4CD, 1, 0x00}, {0x55A5B5, 1, 0x50}, {0x55A5BA, 1, 0xA4}, {0x55A5BF, 1, 0x6A},
    {0x55A5C1, 1, 0x00}, {0x55A659, 1, 0xA4}, {0x55A65E, 1, 0x6A}, {0x55A663, 1, 0x00}, {0x55A799, 1, 0xA4},
    {0x55A79E, 1, 0x6A}, {0x55A7A3, 1, 0x00},
}};

inline constexpr std::array<Patch, 7> kDataWords{{
    {0x688018, 2, 0x07D0}, {0x68801E, 2, 0x07D0}, {0x68802A, 2, 0x05DC}, {0x688032, 2, 0x0BB8},
    {0x68803C, 2, 0x61A8}, {0x68803E, 2, 0x61A8}, {0x68804C, 2, 0x0BB8},
}};

inline constexpr std::array<Patch, 5> kCodeBytes42F{{
    {0x42F339, 1, 0x00}, {0x42F34A, 1, 0x92}, {0x42F34F, 1, 0x70}, {0x42F351, 1, 0x56}, {0x441368, 1, 0x55},
}};

inline constexpr std::array<Patch, 12> kCodeBytes550{{
    {0x550584, 1, 0x80}, {0x550588, 1, 0xA7}, {0x55058C, 1, 0xF3}, {0x5505F2, 1, 0x71},
    {0x5505F6, 1, 0x2B}, {0x5505FA, 1, 0x49}, {0x5505B1, 1, 0xD2}, {0x5505B5, 1, 0xC4},
    {0x5505B9, 1, 0x6A}, {0x5505E5, 1, 0x5F}, {0x5505E9, 1, 0xA0}, {0x5505ED, 1, 0x6A},
}};

inline constexpr std::array<Patch, 15> kMiscCodeValues{{
    {0x55AE9A, 1, 0x00}, {0x55B593, 1, 0x00}, {0x4EEE7F, 4, 0x0000005F}, {0x4EEE86, 4, 0x00000060},
    {0x4DBA65, 1, 0x04}, {0x4DB6F5, 1, 0x04}, {0x4DBAD1, 1, 0x04}, {0x54FBF5, 1, 0x04},
    {0x5FA178, 1, 0x02}, {0x42AEAC, 4, 0x000000A8}, {0x42AFB3, 4, 0x000000A8}, {0x42B87B, 4, 0x000000A8},
    {0x46BA41, 1, 0x00}, {0x46BA51, 1, 0x00}, {0x46BA55, 1, 0x00},
}};

inline constexpr std::array<Patch, 46> kFrontEndValues{{
    {0x49A100, 4, 0x6A}, {0x49A105, 4, 0xD9}, {0x49A10A, 1, 0xFF}, {0x49A16A, 4, 0x00}, {0x49A16F, 1, 0x78},
    {0x49A171, 1, 0xB9}, {0x49C4D3, 4, 0x32}, {0x49C4DA, 4, 0x32}, {0x49C4E4, 4, 0x32}, {0x49C4E9, 1, 0xC8},
    {0x49C4EB, 1, 0xC8}, {0x49329E, 4, 0x32}, {0x4932A5, 4, 0x32}, {0x492099, 4, 0x32}, {0x4920A0, 4, 0x32},
    {0x49B9C0, 4, 0x32}, {0x49B9C8, 4, 0x32}, {0x49B9D5, 4, 0x32}, {0x49B9DA, 1, 0xC8}, {0x49B9DC, 1, 0xC8},
    {0x49BB47, 1, 0x02}, {0x49C34A, 1, 0x32}, {0x49C34C, 1, 0xAA}, {0x49C34E, 1, 0xEB}, {0x49C363, 1, 0x02},
    {0x49E015, 4, 0x32}, {0x49E01C, 4, 0x32}, {0x49E029, 4, 0x32}, {0x49E02E, 1, 0xC8}, {0x49E030, 1, 0xC8},
    {0x49E780, 1, 0x32}, {0x49E782, 1, 0xAA}, {0x49E784, 1, 0xEB}, {0x49E80C, 1, 0x02}, {0x49D60B, 4, 0x00},
    {0x49D610, 1, 0x78}, {0x49D612, 1, 0xB9}, {0x49D78C, 4, 0x00}, {0x49D791, 1, 0x78}, {0x49D793, 1, 0xB9},
    {0x49DA87, 4, 0x6A}, {0x49DA8C, 4, 0xD9}, {0x49DA91, 1, 0xFF}, {0x49DD85, 4, 0x6A}, {0x49DD8A, 4, 0xD9},
    {0x49DD8F, 1, 0xFF},
}};

// Fourteen blocks of five writes; every block writes the same five values.
inline constexpr std::array<std::uint8_t, 5> kPanelBlockWidths{1, 4, 4, 1, 1};
inline constexpr std::array<std::uint32_t, 5> kPanelBlockValues{0xB4, 0xB4, 0x32, 0xC8, 0xC8};
inline constexpr std::array<std::array<std::uint32_t, 5>, 14> kPanelBlocks{{
    {0x49C68D, 0x49C691, 0x49C69B, 0x49C6A0, 0x49C6A2},
    {0x49C752, 0x49C756, 0x49C760, 0x49C765, 0x49C767},
    {0x49C80E, 0x49C812, 0x49C81C, 0x49C821, 0x49C823},
    {0x49C8E4, 0x49C8E8, 0x49C8F2, 0x49C8F7, 0x49C8F9},
    {0x49C9CB, 0x49C9CF, 0x49C9D9, 0x49C9DE, 0x49C9E0},
    {0x49CAC8, 0x49CACC, 0x49CAD6, 0x49CADB, 0x49CADD},
    {0x49CBB3, 0x49CBB7, 0x49CBC1, 0x49CBC6, 0x49CBC8},
    {0x49CC93, 0x49CC97, 0x49CCA1, 0x49CCA6, 0x49CCA8},
    {0x49CD9D, 0x49CDA1, 0x49CDAB, 0x49CDB0, 0x49CDB2},
    {0x49CE88, 0x49CE8C, 0x49CE96, 0x49CE9B, 0x49CE9D},
    {0x49CF73, 0x49CF77, 0x49CF81, 0x49CF86, 0x49CF88},
    {0x49D053, 0x49D057, 0x49D061, 0x49D066, 0x49D068},
    {0x49D15D, 0x49D161, 0x49D16B, 0x49D170, 0x49D172},
    {0x49D23D, 0x49D241, 0x49D24E, 0x49D253, 0x49D255},
}};

// 32-bit address operands in host code that soundgate points at constants of
// its own; whatever it writes lies outside the host image.
inline constexpr std::array<std::uint32_t, 21> kOperandsToOwnConstants{
    0x55AF24, 0x55AF5A, 0x55B022, 0x55B04F, 0x55B0D8,  // 0.00122768
    0x55AF44, 0x55AF86, 0x55B00C, 0x55B0A3,            // 0.00223214
    0x627E71, 0x627F58, 0x627FA1, 0x627FBD, 0x627FC7,  // the zero block
    0x558759, 0x5588F9, 0x559042, 0x558FC0, 0x558FD6,  // 0.4, 72.0, 40.0, 1.3, 0.75
    0x4315AA,                                          // 1000.0
    0x4A6E09,                                          // the loading-screen order table
};

// 32-bit address operands in host code pointed at another host place.
struct HostOperand {
    std::uint32_t site;
    std::uint32_t target;
};
inline constexpr std::uint32_t kNameBuffer = 0x703A34;
inline constexpr std::array<HostOperand, 3> kOperandsToHostPlaces{{
    {0x42AE8D, 0x94EAF8},
    {0x4A4B50, kNameBuffer},
    {0x4A69D5, kNameBuffer},
}};

// Fixed bytes: fills, branch opcodes, the name, and the pieces of the
// loading-screen group that do not depend on translation. `covers` tells what
// the first byte overwrites in the host.
enum class Covers : std::uint8_t {
    WholeInstructions,  // begins and ends on instruction boundaries
    InstructionStart,   // begins on an instruction
    Operand,            // begins on an instruction's immediate or displacement
    Data,
};
struct ByteWrite {
    std::uint32_t site;
    std::string_view bytes;
    Covers covers;
};
inline constexpr std::array<ByteWrite, 14> kByteWrites{{
    {0x50D409, "\x8B\xFF\x8B\xFF\x8B\xFF", Covers::WholeInstructions},
    {0x40DFE4, "\x90\x8B\xFF\x8B\xFF", Covers::WholeInstructions},
    {0x55B252, "\x8B\xFF\x8B\xFF\x8B\xFF", Covers::WholeInstructions},
    {0x55B461, "\x8B\xFF\x8B\xFF\x8B\xFF", Covers::WholeInstructions},
    {0x4A6DAA, "\xEB", Covers::InstructionStart},
    {0x55B32D, "\xEB", Covers::InstructionStart},
    {0x4DB442, "\x90\xB9", Covers::InstructionStart},
    {0x59C0B1, "\x4D", Covers::Operand},
    {0x59C0FF, "\xC6\x44\x24\x18\x01", Covers::WholeInstructions},
    {kNameBuffer, std::string_view("loadsc0\0", 8), Covers::Data},
    {0x4A4B4E, "\x90\x68", Covers::InstructionStart},
    {0x4A5C3F, std::string_view("\xE8\x5C\x11\x00\x00", 5), Covers::WholeInstructions},
    {0x4A5C44, "\x50", Covers::WholeInstructions},
    {0x4A6E19, "\x08", Covers::Operand},
}};

// The call written at 0x4A5C3F carries a fixed displacement to this routine.
inline constexpr std::uint32_t kLoadingScreenCall = 0x4A5C3F;
inline constexpr std::uint32_t kLoadingScreenCallee = 0x4A6DA0;

// Host-to-host branches, the target translated like the site. An opcode of 0
// keeps the instruction's own opcode and writes only the displacement.
struct HostBranch {
    std::uint32_t site;
    std::uint8_t opcode;
    std::uint32_t target;
};
inline constexpr std::array<HostBranch, 4> kHostBranches{{
    {0x40DFF4, quayside::kJumpOpcode, 0x40E141},
    {0x40E15D, quayside::kJumpOpcode, 0x40E253},
    {0x59BF18, 0, 0x59C0FF},
    {0x600411, 0, 0x4A5C3F},
}};

// Jumps from host code into soundgate's hooks, and the host address each hook
// jumps back to.
struct HookJump {
    std::uint32_t site;
    std::uint32_t resume;
};
inline constexpr std::array<HookJump, 10> kHookJumps{{
    {0x4A4F45, 0x4A4F4A},  // script start
    {0x42B4AD, 0x42B4B3},  // loading group
    {0x59B571, 0x59B576},  // damage, entry
    {0x59C0E5, 0x59C10C},  // damage, state test (goes on as the reward hook)
    {0x59C104, 0x59C10C},  // damage, reward
    {0x598C62, 0x598C6A},  // destruction, direct
    {0x5B9002, 0x5B900A},  // destruction, by the player
    {0x431599, 0x43159E},  // offset
    {0x430D0B, 0x430D13},  // threshold
    {0x49C096, 0x49C0B8},  // text colour
}};

// Host calls re-aimed at soundgate: only the displacement after the call
// opcode is written.
inline constexpr std::array<std::uint32_t, 5> kCallsIntoSoundgate{0x4D75EE, 0x4D75F3, 0x4D7B47, 0x608CD9, 0x451746};

// Script-command jump-table entries that receive soundgate routines. They lie
// in the script interpreter's dispatch tables, which that interpreter's places
// describe.
inline constexpr std::array<std::uint32_t, 9> kScriptJumpTableEntries{
    0x689740, 0x68A1D0, 0x68A1D4, 0x6D758C, 0x68A21C, 0x68A22C, 0x68A060, 0x6D7624, 0x6D762C,
};

// A 32-bit draw from 0 to 6, written at start-up.
inline constexpr std::uint32_t kLoadingScreenDraw = 0x703AB4;
inline constexpr std::uint32_t kLoadingScreenDrawLimit = 6;

// Host places that soundgate's hooks read.
inline constexpr std::uint32_t kFrameTimeStep = 0x9753A8;  // float
inline constexpr std::uint32_t kScriptHostValue = 0xA0D9AC;  // 32-bit

// Every plain value row, the panel blocks expanded.
template <typename Visit>
void for_each_value_patch(Visit&& visit) {
    for (const Patch& patch : kZeroedBytes) visit(patch);
    for (const Patch& patch : kCodeBytes43F) visit(patch);
    for (const Patch& patch : kDataFloats) visit(patch);
    for (const TableEntryBytes& entry : kEntryTableWrites)
        for (std::uint32_t i = 0; i < entry.bytes.size(); ++i) visit(Patch{entry.entry + i, 1, entry.bytes[i]});
    for (const Patch& patch : kHudBytes) visit(patch);
    for (const Patch& patch : kDataWords) visit(patch);
    for (const Patch& patch : kCodeBytes42F) visit(patch);
    for (const Patch& patch : kCodeBytes550) visit(patch);
    for (const Patch& patch : kMiscCodeValues) visit(patch);
    for (const Patch& patch : kFrontEndValues) visit(patch);
    for (const auto& block : kPanelBlocks)
        for (std::size_t i = 0; i < block.size(); ++i) visit(Patch{block[i], kPanelBlockWidths[i], kPanelBlockValues[i]});
}

}  // namespace standin::soundgate_patch_set
