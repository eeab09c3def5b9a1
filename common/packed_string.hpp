// Packed strings: a host string in a fixed slot, made of its characters, one
// zero byte, and 0xFF bytes up to a slot length that is a multiple of 4. The
// 0xFF padding is what lets a reader find the whole slot again, so a later,
// longer text can use all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quayside {

inline constexpr std::uint8_t kPackedStringPad = 0xFF;

// Host memory that runs on without a zero byte (or with endless padding) is
// read no further than this many bytes in each of the two reading steps.
inline constexpr std::size_t kPackedStringReadLimit = 4096;

struct PackedString {
    std::string text;
    std::uint32_t slot_length = 0;
    bool operator==(const PackedString&) const = default;
};

// The bytes of a slot of `slot_length`: at most slot_length - 1 characters of
// `text`, a zero byte, then 0xFF to the end. Empty for a slot length of 0.
inline std::vector<std::uint8_t> encode_packed_string(std::string_view text, std::uint32_t slot_length) {
    std::vector<std::uint8_t> slot;
    if (slot_length == 0) return slot;
    slot.assign(slot_length, kPackedStringPad);
    const std::size_t chars = text.size() < slot_length - 1 ? text.size() : slot_length - 1;
    for (std::size_t i = 0; i < chars; ++i) slot[i] = static_cast<std::uint8_t>(text[i]);
    slot[chars] = 0;
    return slot;
}

// Finds the text and the slot length of a packed string. `read_byte(offset)`
// returns the byte at that offset from the start of the slot, or nothing when
// the read fails.
//  1. characters up to and including the zero byte count into the slot;
//  2. each following 0xFF counts too; the first other byte (or a failed read) ends;
//  3. a slot of 1 becomes 0, any other is rounded up to a multiple of 4.
template <class ReadByte>
PackedString find_packed_string(ReadByte&& read_byte, std::size_t limit = kPackedStringReadLimit) {
    PackedString result;
    std::size_t offset = 0;
    for (std::size_t step = 0; step < limit; ++step) {
        const std::optional<std::uint8_t> byte = read_byte(offset);
        if (!byte) break;
        ++offset;
        ++result.slot_length;
        if (*byte == 0) break;
        result.text.push_back(static_cast<char>(*byte));
    }
    for (std::size_t step = 0; step < limit; ++step) {
        const std::optional<std::uint8_t> byte = read_byte(offset);
        if (!byte || *byte != kPackedStringPad) break;
        ++offset;
        ++result.slot_length;
    }
    if (result.slot_length == 1)
        result.slot_length = 0;
    else
        result.slot_length = (result.slot_length + 3) & ~3u;
    return result;
}

// The same over a buffer; reading past its end counts as a failed read.
inline PackedString find_packed_string(std::span<const std::uint8_t> bytes,
                                       std::size_t limit = kPackedStringReadLimit) {
    return find_packed_string(
        [bytes](std::size_t offset) -> std::optional<std::uint8_t> {
            if (offset >= bytes.size()) return std::nullopt;
            return bytes[offset];
        },
        limit);
}

}  // namespace quayside
