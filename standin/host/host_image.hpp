// Images of the stand-in host, one per variant, as they lie in memory from
// the image base 0x400000 to 0xA11000: a PE32 header page, the release
// signature at 0x401000, and every place of the description at the address
// that the variant's layout gives it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standin/layout/release_layout.hpp"

namespace standin {

enum class Variant : std::uint8_t { US10 = 1, US11, AUS10, GER10, GER11, GTA3_10, GTA3_11, Unrecognised };

inline constexpr std::array<Variant, 8> kAllVariants{Variant::US10,  Variant::US11,    Variant::AUS10,
                                                     Variant::GER10, Variant::GER11,   Variant::GTA3_10,
                                                     Variant::GTA3_11, Variant::Unrecognised};
inline constexpr std::array<Variant, 5> kViceCityVariants{Variant::US10, Variant::US11, Variant::AUS10, Variant::GER10,
                                                          Variant::GER11};

// Address of the host's entry point in the base layout (the PE header points at
// its translated place).
inline constexpr std::uint32_t kHostEntryPoint = 0x667BF0;
// The host's own start-up code: the first instruction after the entry's
// prologue, whose first 5 bytes a proxy sound library diverts until it has
// started.
inline constexpr std::uint32_t kHostStartUpCode = 0x667BF6;

// Constant data of the host that the launcher changes (font width tables,
// drawing constants), on read-only pages as a linker lays out constant data:
// a writer that leaves the protection as it is gets its write refused. The
// pages are the same in every release (no place moves out of them).
inline constexpr AddressRange kReadOnlyData{0x696000, 0x698000};

// The word at 0x506090 that tells the two GTA3 releases apart.
inline constexpr std::uint32_t kGTA3SignatureAddress = 0x506090;
inline constexpr std::uint32_t kGTA3_10Word = 0x948D5E75;
inline constexpr std::uint32_t kGTA3_11Word = 0x248C8D20;

std::string_view variant_name(Variant variant);  // "r1" .. "r5", "gta3-10", "gta3-11", "unknown"
bool parse_variant(std::string_view name, Variant& variant);
// What the stand-in version service reports for the variant: 1 to 5, else 0.
std::uint32_t detected_release(Variant variant);
// The release whose layout the variant's image follows (1 for GTA3 and unknown).
std::uint32_t layout_release(Variant variant);
inline std::uint32_t translate(Variant variant, std::uint32_t base_address) {
    return translate(base_address, layout_release(variant));
}

class HostImage {
public:
    explicit HostImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    static constexpr std::uint32_t base() { return kImageBase; }
    static constexpr std::uint32_t end() { return kImageEnd; }
    static constexpr bool contains(std::uint32_t address, std::size_t length) {
        return address >= kImageBase && address <= kImageEnd && length <= kImageEnd - address;
    }

    std::span<std::uint8_t> at(std::uint32_t address, std::size_t length);
    std::span<const std::uint8_t> at(std::uint32_t address, std::size_t length) const;
    std::uint8_t u8(std::uint32_t address) const { return at(address, 1)[0]; }
    std::uint16_t u16(std::uint32_t address) const;
    std::uint32_t u32(std::uint32_t address) const;
    float f32(std::uint32_t address) const;
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void write_u32(std::uint32_t address, std::uint32_t value);

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The part from 0x401000 on, as the wine stand-in host carries it in its first section.
    std::span<const std::uint8_t> section() const;

private:
    std::vector<std::uint8_t> bytes_;
};

// Builds the image of a variant; aborts with a message if the assembled host
// code cannot be found (a build fault, not a test condition).
HostImage build_host_image(Variant variant);

// One difference between two images: a run of changed bytes.
struct ImageChange {
    std::uint32_t address;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
};
// Runs of differing bytes; runs closer than `join_gap` bytes are joined.
std::vector<ImageChange> diff_images(const HostImage& before, const HostImage& after, std::uint32_t join_gap = 0);

}  // namespace standin
