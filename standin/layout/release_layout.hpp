// Layout of the stand-in host releases: where the stand-in version service
// finds the release signature, and how it moves base-layout addresses for
// each release. Release 1 is the base layout itself; releases 2 to 5 move
// each address range by a shift of its own, so that an address that a
// deliverable forgets to translate lands on a wrong place.
//
// Defined results: code 0 and codes above 5 translate nothing (the address
// comes back unchanged), as do address 0 and addresses outside every range.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace standin {

inline constexpr std::uint32_t kImageBase = 0x400000;
inline constexpr std::uint32_t kImageSectionStart = 0x401000;  // first byte after the PE header page
inline constexpr std::uint32_t kImageEnd = 0xA11000;
inline constexpr std::uint32_t kImageSize = kImageEnd - kImageBase;

// 16 bytes at a fixed, untranslated address: the magic text and the release digit.
inline constexpr std::uint32_t kSignatureAddress = 0x401000;
inline constexpr std::string_view kSignatureMagic = "Quayside host r";
inline constexpr std::uint32_t kSignatureLength = 16;

inline constexpr std::uint32_t kFirstRelease = 1;
inline constexpr std::uint32_t kLastRelease = 5;

struct AddressRange {
    std::uint32_t begin;  // inclusive
    std::uint32_t end;    // exclusive
    bool contains(std::uint32_t address) const { return address >= begin && address < end; }
};

// Ranges start past the signature page and end before the image end, so that
// every shifted range still lies inside the image.
inline constexpr std::array<AddressRange, 4> kTranslatedRanges{{
    {0x402000, 0x500000},
    {0x500000, 0x600000},
    {0x600000, 0x700000},
    {0x700000, 0xA10E00},
}};

// Shift of each range per release (row 0 unused). Shifts rise from range to
// range, so shifted ranges never overlap, and are multiples of 0x10 so that
// aligned host data stays aligned.
inline constexpr std::array<std::array<std::uint32_t, 4>, 6> kRangeShifts{{
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0x10, 0x30, 0x40, 0x60},
    {0x20, 0x20, 0x50, 0x80},
    {0x40, 0x80, 0xC0, 0x100},
    {0x50, 0x90, 0xD0, 0x110},
}};

constexpr std::uint32_t translate(std::uint32_t address, std::uint32_t release) {
    if (address == 0 || release < kFirstRelease || release > kLastRelease) return address;
    for (std::size_t i = 0; i < kTranslatedRanges.size(); ++i)
        if (kTranslatedRanges[i].contains(address)) return address + kRangeShifts[release][i];
    return address;
}

// The release that the 16 signature bytes name: 1 to 5, or 0 for anything else.
constexpr std::uint32_t release_from_signature(const char* bytes, std::uint32_t length) {
    if (length < kSignatureLength) return 0;
    for (std::size_t i = 0; i < kSignatureMagic.size(); ++i)
        if (bytes[i] != kSignatureMagic[i]) return 0;
    const std::uint32_t release = static_cast<unsigned char>(bytes[kSignatureMagic.size()]) - '0';
    return release >= kFirstRelease && release <= kLastRelease ? release : 0;
}

}  // namespace standin
