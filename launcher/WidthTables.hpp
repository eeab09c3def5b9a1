// Character width tables (16-bit entries) that the launch writes into the
// host's font width tables: the standard table for font table 2, and the two
// Russian tables for font tables 1 and 2.
//
// Only some facts of these tables are known: their length, their first
// entries, their last entries and the sum of all entries. Those are kept
// exactly (and checked below at compile time). The entries in between are
// DERIVED, not taken from the game: a flat run of widths chosen so that the
// sum comes out right. A font drawn with them is legible but not the game's
// own spacing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quayside {

namespace width_tables_detail {

// A table of N entries: `head` first, `tail` last, the middle filled with a
// flat run of widths whose total makes the whole table add up to `sum` (the
// lower width first, then the higher one).
template <std::size_t N, std::size_t H, std::size_t T>
constexpr std::array<std::uint16_t, N> Derive(const std::array<std::uint16_t, H>& head,
                                              const std::array<std::uint16_t, T>& tail, std::uint32_t sum) {
    static_assert(H + T <= N);
    std::array<std::uint16_t, N> table{};
    std::uint32_t known = 0;
    for (std::size_t i = 0; i < H; ++i) {
        table[i] = head[i];
        known += head[i];
    }
    for (std::size_t i = 0; i < T; ++i) {
        table[N - T + i] = tail[i];
        known += tail[i];
    }
    const std::size_t middle = N - H - T;
    if (middle == 0) return table;
    const std::uint32_t rest = sum - known;
    const auto low = static_cast<std::uint16_t>(rest / middle);
    const std::size_t high_count = rest % middle;  // entries of low + 1
    for (std::size_t i = 0; i < middle; ++i)
        table[H + i] = static_cast<std::uint16_t>(i < middle - high_count ? low : low + 1);
    return table;
}

template <std::size_t N>
constexpr std::uint32_t Sum(const std::array<std::uint16_t, N>& table) {
    std::uint32_t sum = 0;
    for (const auto width : table) sum += width;
    return sum;
}

constexpr std::array<std::uint16_t, 16> kLatinHead{13, 12, 31, 35, 23, 35, 31, 9, 14, 15, 25, 30, 11, 17, 13, 31};

}  // namespace width_tables_detail

// Standard table: 192 entries, begins as kLatinHead, ends with eight 26s, sum 4538.
inline constexpr std::array<std::uint16_t, 192> kStandardFontWidths = width_tables_detail::Derive<192>(
    width_tables_detail::kLatinHead, std::array<std::uint16_t, 8>{26, 26, 26, 26, 26, 26, 26, 26}, 4538);

// Russian table A (font table 1): 293 entries, begins 16, 11, 7, ..., ends in
// zeros, sum 4018. How many zeros end it is not known; the derived table ends
// in 37 of them, so that its widths stop after entry 255.
inline constexpr std::array<std::uint16_t, 293> kRussianFontWidthsA = width_tables_detail::Derive<293>(
    std::array<std::uint16_t, 16>{16, 11, 7, 15, 16, 20, 23, 21, 6, 9, 9, 12, 15, 6, 15, 7},
    std::array<std::uint16_t, 37>{}, 4018);

// Russian table B (font table 2): 144 entries, begins as kLatinHead, ends
// 27, 26, 18, 19, 27, 23, 19, 19, sum 3272.
inline constexpr std::array<std::uint16_t, 144> kRussianFontWidthsB = width_tables_detail::Derive<144>(
    width_tables_detail::kLatinHead, std::array<std::uint16_t, 8>{27, 26, 18, 19, 27, 23, 19, 19}, 3272);

static_assert(width_tables_detail::Sum(kStandardFontWidths) == 4538);
static_assert(width_tables_detail::Sum(kRussianFontWidthsA) == 4018);
static_assert(width_tables_detail::Sum(kRussianFontWidthsB) == 3272);
static_assert(kStandardFontWidths[0] == 13 && kStandardFontWidths[15] == 31 && kStandardFontWidths[184] == 26 &&
              kStandardFontWidths[191] == 26);
static_assert(kRussianFontWidthsA[0] == 16 && kRussianFontWidthsA[15] == 7 && kRussianFontWidthsA[255] != 0 &&
              kRussianFontWidthsA[292] == 0);
static_assert(kRussianFontWidthsB[0] == 13 && kRussianFontWidthsB[136] == 27 && kRussianFontWidthsB[143] == 19);

}  // namespace quayside
