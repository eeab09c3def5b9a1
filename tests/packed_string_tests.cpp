/*
 * Checks the scan that finds a string and its slot length in raw bytes, and the encoder that fills
 * a slot with characters, a zero, then 0xFF to the end. The scan runs over a span or over a
 * callback that can report a byte as unreadable. The last test feeds the encoder's output to the
 * scan, so both must agree on the format.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/packed_string.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FindCase {
    const char* what;
    Bytes host;
    std::string text;
    std::uint32_t slot_length;
};

TEST(FindPackedString, TextAndSlotLength) {
    // The first case covers 2 + 1 + 3 = 6 bytes, hence slot 8. A lone zero without padding gives
    // 0, not 4. An unreadable byte ends the scan but keeps what was read, still rounded up.
    const FindCase cases[] = {
        {"padding rounded up to a multiple of 4", {'A', 'B', 0, 0xFF, 0xFF, 0xFF, 'C'}, "AB", 8},
        {"empty text, no padding", {0, 'X'}, "", 0},
        {"empty text with padding", {0, 0xFF, 0xFF, 0xFF, 'X'}, "", 4},
        {"exact multiple of 4", {'A', 'B', 'C', 0, 'D'}, "ABC", 4},
        {"one char and zero", {'A', 0, 'B'}, "A", 4},
        {"read fails inside the text", {'A', 'B'}, "AB", 4},
        {"read fails inside the padding", {'A', 0, 0xFF}, "A", 4},
        {"nothing readable", {}, "", 0},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = quayside::find_packed_string(std::span<const std::uint8_t>(c.host));
        EXPECT_EQ(found.text, c.text);
        EXPECT_EQ(found.slot_length, c.slot_length);
    }
}

TEST(FindPackedString, MemoryWithoutAZeroByteStopsAtTheBound) {
    std::size_t reads = 0;
    const auto found = quayside::find_packed_string([&](std::size_t) -> std::optional<std::uint8_t> {
        ++reads;
        return std::uint8_t{'x'};
    });
    EXPECT_EQ(found.text.size(), quayside::kPackedStringReadLimit);
    // Allows one limit for the text, one for the padding and a single read more; without a bound
    // either scan would run on forever here.
    EXPECT_LE(reads, 2 * quayside::kPackedStringReadLimit + 1);

    reads = 0;
    const auto padding = quayside::find_packed_string([&](std::size_t offset) -> std::optional<std::uint8_t> {
        ++reads;
        return offset == 0 ? std::uint8_t{0} : std::uint8_t{0xFF};
    });
    EXPECT_TRUE(padding.text.empty());
    EXPECT_LE(reads, 2 * quayside::kPackedStringReadLimit + 1);
}

struct EncodeCase {
    std::string text;
    std::uint32_t slot_length;
    Bytes slot;
};

TEST(EncodePackedString, CharactersZeroAndPadding) {
    // The encoder takes the slot length as given, without rounding: 6 stays 6. The zero has
    // priority over text, so length 1 holds only the zero, and length 0 writes nothing.
    const EncodeCase cases[] = {
        {"AB", 6, {'A', 'B', 0, 0xFF, 0xFF, 0xFF}},
        {"ABCDEF", 4, {'A', 'B', 'C', 0}},  // cut to slot length - 1
        {"", 4, {0, 0xFF, 0xFF, 0xFF}},
        {"ABC", 4, {'A', 'B', 'C', 0}},
        {"AB", 0, {}},
        {"AB", 1, {0}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.slot_length));
        EXPECT_EQ(quayside::encode_packed_string(c.text, c.slot_length), c.slot);
    }
}

TEST(PackedString, AWrittenSlotIsFoundWholeAgain) {
    for (std::uint32_t slot : {4u, 8u, 12u, 32u}) {
        // Only multiples of 4 survive the round trip, since the scan rounds up: a slot of 6 would
        // come back as 8.
        Bytes host = quayside::encode_packed_string("ab", slot);
        host.push_back('Z');  // the next slot
        const auto found = quayside::find_packed_string(std::span<const std::uint8_t>(host));
        EXPECT_EQ(found, (quayside::PackedString{"ab", slot}));
    }
}

}  // namespace
