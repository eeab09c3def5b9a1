/*
 * Builds and recognises the PE files that stand for the host program. Recognition checks the PE
 * header, walks the section table to the image section and takes the release from its bytes: the
 * signature first, then two known GTA3 words. Building goes the other way and joins the header
 * page and the section of a new image. Both rely on the same section address and length.
 */
#include "emu/host_program.hpp"

#include <cstring>

namespace emu {

namespace {

// A read that would pass the end gives 0 instead of touching memory outside the buffer: with 64
// bytes, at = 60 is read and at = 61 gives 0.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at + 4 > b.size() ? 0 : b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at + 2 > b.size() ? 0 : static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr std::uint32_t kImageSectionRva = standin::kImageSectionStart - standin::kImageBase;
constexpr std::uint32_t kSectionLength = standin::kImageEnd - standin::kImageSectionStart;
// The header page of the stand-in image: its PE header says the section's
// bytes follow at this file offset.
constexpr std::uint32_t kHeaderLength = 0x400;

}  // namespace

bool is_pe_file(const std::vector<std::uint8_t>& file) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
    const std::uint32_t pe = le32(file, 0x3C);
    return pe + 24 <= file.size() && std::memcmp(&file[pe], "PE\0\0", 4) == 0;
}

std::optional<standin::Variant> standin_host_variant(const std::vector<std::uint8_t>& file) {
    if (!is_pe_file(file)) return std::nullopt;
    const std::size_t coff = le32(file, 0x3C) + 4;
    const unsigned sections = le16(file, coff + 2);
    // The section table follows the 20-byte COFF header and the optional header, whose size
    // differs between i686 and x86_64 files and so is read from the file.
    const std::size_t table = coff + 20 + le16(file, coff + 16);
    for (unsigned i = 0; i < sections; ++i) {
        const std::size_t s = table + 40ull * i;
        if (s + 40 > file.size() || le32(file, s + 12) != kImageSectionRva) continue;
        const std::uint32_t offset = le32(file, s + 20), length = le32(file, s + 16);
        // Testing the offset first keeps the unsigned subtraction from wrapping.
        if (length < kSectionLength || offset > file.size() || file.size() - offset < kSectionLength) return std::nullopt;
        const auto* section = reinterpret_cast<const char*>(file.data() + offset);
        const std::uint32_t release = standin::release_from_signature(section, standin::kSignatureLength);
        if (release != 0) return static_cast<standin::Variant>(release);
        std::uint32_t word = 0;
        std::memcpy(&word, section + (standin::kGTA3SignatureAddress - standin::kImageSectionStart), 4);
        if (word == standin::kGTA3_10Word) return standin::Variant::GTA3_10;
        if (word == standin::kGTA3_11Word) return standin::Variant::GTA3_11;
        // The image is present but of no known release, which differs from the empty result for a
        // file without it.
        return standin::Variant::Unrecognised;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> standin_host_program(standin::Variant variant) {
    const standin::HostImage image = standin::build_host_image(variant);
    std::vector<std::uint8_t> file(image.bytes().begin(), image.bytes().begin() + kHeaderLength);
    file.insert(file.end(), image.section().begin(), image.section().end());
    return file;
}

}  // namespace emu
