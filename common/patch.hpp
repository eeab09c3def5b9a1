// The one patch vocabulary of every Quayside deliverable: values of width 1, 2
// or 4 written little-endian, 5-byte relative jumps and calls, 0x90 fills.
// Platform-neutral: the writing itself is done by whoever owns the memory
// (another process for the launcher, the own process for the plug-ins).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quayside {

// A host address as it lies in the base layout, or translated; always 32 bits,
// also in the 64-bit test builds.
using HostAddress = std::uint32_t;

// A value written over host memory.
struct Patch {
    HostAddress address;
    std::uint8_t width;  // 1, 2 or 4
    std::uint32_t value;
};

// A run of 0x90 bytes written over host code.
struct Fill {
    HostAddress address;
    std::uint32_t length;
};

inline constexpr std::uint8_t kJumpOpcode = 0xE9;
inline constexpr std::uint8_t kCallOpcode = 0xE8;
inline constexpr std::uint8_t kNopByte = 0x90;
inline constexpr unsigned kRelativeBranchLength = 5;

constexpr bool is_patch_width(unsigned width) { return width == 1 || width == 2 || width == 4; }

// Little-endian encoding of the low `width` bytes of `value`.
constexpr void encode_le(std::uint32_t value, unsigned width, std::uint8_t* out) {
    for (unsigned i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t decode_le(const std::uint8_t* in, unsigned width) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

inline std::vector<std::uint8_t> patch_bytes(const Patch& patch) {
    std::vector<std::uint8_t> bytes(patch.width);
    encode_le(patch.value, patch.width, bytes.data());
    return bytes;
}

// Displacement of a relative branch whose instruction ends at `end`: target - end,
// wrapping modulo 2^32 like the processor does.
constexpr std::int32_t displacement_from_end(HostAddress end, HostAddress target) {
    return static_cast<std::int32_t>(target - end);
}

// Displacement of the 5-byte jump or call at `site`: target - (site + 5).
constexpr std::int32_t relative_displacement(HostAddress site, HostAddress target) {
    return displacement_from_end(site + kRelativeBranchLength, target);
}

// Where the 5-byte branch at `site` with displacement `disp` lands.
constexpr HostAddress relative_target(HostAddress site, std::int32_t disp) {
    return site + kRelativeBranchLength + static_cast<std::uint32_t>(disp);
}

using RelativeBranch = std::array<std::uint8_t, kRelativeBranchLength>;

constexpr RelativeBranch encode_relative_branch(std::uint8_t opcode, HostAddress site, HostAddress target) {
    RelativeBranch branch{opcode, 0, 0, 0, 0};
    encode_le(static_cast<std::uint32_t>(relative_displacement(site, target)), 4, branch.data() + 1);
    return branch;
}

constexpr RelativeBranch encode_relative_jump(HostAddress site, HostAddress target) {
    return encode_relative_branch(kJumpOpcode, site, target);
}

constexpr RelativeBranch encode_relative_call(HostAddress site, HostAddress target) {
    return encode_relative_branch(kCallOpcode, site, target);
}

// A branch of `total_length` bytes: the 5-byte jump or call followed by 0x90
// up to the length of the instructions it replaces (at least 5).
inline std::vector<std::uint8_t> encode_branch_with_fill(std::uint8_t opcode, HostAddress site, HostAddress target,
                                                         std::size_t total_length) {
    const RelativeBranch branch = encode_relative_branch(opcode, site, target);
    std::vector<std::uint8_t> bytes(branch.begin(), branch.end());
    if (total_length > bytes.size()) bytes.resize(total_length, kNopByte);
    return bytes;
}

inline std::vector<std::uint8_t> fill_bytes(const Fill& fill) {
    return std::vector<std::uint8_t>(fill.length, kNopByte);
}

}  // namespace quayside
