// The host-code arithmetic of the hooks that change more than a dispatch
// slot: the enlarged dispatch tables of the two table-extending hooks and the
// jump that takes over an empty host routine. Platform-neutral.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/patch.hpp"

namespace opbridge {

// The host routine's range check: `cmp eax, imm8` whose immediate is the
// highest index, followed by a conditional jump to the default case (`ja`,
// near or short). Given the bytes that follow the immediate and their
// address, returns where that jump leads, or nothing when the bytes are not
// such a jump.
inline std::optional<std::uint32_t> default_case_after_range_check(std::span<const std::uint8_t> bytes,
                                                                   std::uint32_t address) {
    if (bytes.size() >= 6 && bytes[0] == 0x0F && bytes[1] == 0x87)
        return address + 6 + quayside::decode_le(bytes.data() + 2, 4);
    if (bytes.size() >= 2 && bytes[0] == 0x77)
        return address + 2 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(bytes[1])));
    return std::nullopt;
}

// An enlarged dispatch table of `entries` entries: the host's entries copied
// from entry `first_host_entry` on; every other entry leads to the default
// case, so that the opcodes the host's check used to reject still end there.
inline std::vector<std::uint32_t> extended_table(std::span<const std::uint32_t> host_entries,
                                                 std::uint32_t first_host_entry, std::uint32_t entries,
                                                 std::uint32_t default_case) {
    std::vector<std::uint32_t> table(entries, default_case);
    for (std::uint32_t i = 0; i < host_entries.size() && first_host_entry + i < entries; ++i)
        table[first_host_entry + i] = host_entries[i];
    return table;
}

// A byte of the host routine's code that a table-extending hook changes.
struct RoutineByte {
    std::uint32_t address;  // base layout
    std::uint8_t extended;  // while the enlarged table is in use
    std::uint8_t host;      // the host's own value (what removal puts back is the value found at installation)
};

// The two table-extending hooks: where the host routine keeps its range
// check, its table address and its table, and how the table grows.
struct TableExtension {
    RoutineByte check;                     // imm8 of the compare: the highest index
    RoutineByte base;                      // low byte of the subtrahend (address 0: none)
    std::uint32_t table_pointer_distance;  // the table address lies this far after the check byte
    std::uint32_t protect_length;          // bytes made writable from the first changed byte
    std::uint32_t host_table;              // the host's table (base layout)
    std::uint32_t host_entries;            // its entries
    std::uint32_t first_host_entry;        // where they go in the enlarged table
    std::uint32_t entries;                 // entries of the enlarged table
    std::uint32_t hooked_entry;            // the entry of the hook's own opcode
};

// 300-399: the host subtracts 311 and checks 0..88; enlarged to 300..399.
inline constexpr TableExtension kTable300{
    {0x45368A, 0x63, 0x58}, {0x453684, 0xD4, 0xC9}, 10, 32, 0x6896A4, 89, 11, 100, 4};
// 600-699: the host's table starts at 657 and checks 657..696; enlarged to 699.
inline constexpr TableExtension kTable657{{0x456E35, 0x2A, 0x27}, {0, 0, 0}, 12, 16, 0x689A7C, 40, 0, 43, 40};

// Bytes of a taken-over host routine that starts with a bare return: the
// 32-bit value 0xE9 at its first byte, then the displacement at its second
// (a 5-byte jump to the block). The jump covers five bytes; giving the
// routine back puts all five back as they were, the return and the byte
// after the four that the return's 32-bit value covers alike, so that no
// host byte stays changed.
struct StubWrite {
    std::uint32_t offset;
    std::uint32_t value;
};
inline constexpr std::uint32_t kTakeOverLength = 16;  // made writable
inline constexpr std::uint32_t kTakenOverBytes = 5;   // changed
inline std::array<StubWrite, 2> take_over_writes(std::uint32_t routine, std::uint32_t block) {
    return {StubWrite{0, 0x000000E9u}, StubWrite{1, block - (routine + 5)}};
}

inline void apply_stub_write(std::uint8_t* routine, const StubWrite& write) {
    quayside::encode_le(write.value, 4, routine + write.offset);
}

// A host routine while it is taken over: where it is and what it held.
struct TakenOverRoutine {
    std::uint32_t routine = 0;  // translated; 0 while not taken over
    std::array<std::uint8_t, kTakenOverBytes> saved{};

    void take_over(std::uint8_t* bytes, std::uint32_t at, std::uint32_t block) {
        for (std::uint32_t i = 0; i < kTakenOverBytes; ++i) saved[i] = bytes[i];
        for (const StubWrite& write : take_over_writes(at, block)) apply_stub_write(bytes, write);
        routine = at;
    }
    void give_back(std::uint8_t* bytes) {
        for (std::uint32_t i = 0; i < kTakenOverBytes; ++i) bytes[i] = saved[i];
        routine = 0;
    }
};

}  // namespace opbridge
