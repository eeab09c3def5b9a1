/*
 * Builds the memory image of one host variant as a byte vector, indexed by address minus
 * kImageBase, and finds the differences between two such images. build_host_image starts from
 * zeros and writes the header, the assembled code, the translated data places and last the
 * signature, so a later step overwrites an earlier one where they meet. The typed reads and writes
 * of HostImage go through at, which aborts on a range outside the image. Variants without a
 * release number of their own follow the first release's layout.
 */
#include "standin/host/host_image.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/patch.hpp"
#include "standin/host/host_code.hpp"
#include "standin/host/host_description.hpp"

namespace standin {

namespace {

[[noreturn]] void image_fault(const char* message, std::uint32_t address) {
    std::fprintf(stderr, "stand-in host image: %s at 0x%X\n", message, address);
    std::abort();
}

void put_le(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value, unsigned width) {
    quayside::encode_le(value, width, bytes.data() + offset);
}

// A PE32 (i386) header as the host's own: one section covering the whole image,
// and the entry point where the variant's layout puts it.
void write_pe32_header(std::vector<std::uint8_t>& image, std::uint32_t entry_point) {
    // The offsets build on each other: the COFF header lies at 0x84, the optional header at 0x98
    // and the section table at 0x178. They serve directly as vector indexes because element 0 is
    // the byte at kImageBase.
    constexpr std::uint32_t kPeOffset = 0x80;
    constexpr std::uint32_t kCoff = kPeOffset + 4;
    constexpr std::uint32_t kOptional = kCoff + 20;
    constexpr std::uint32_t kOptionalSize = 0xE0;
    constexpr std::uint32_t kSectionTable = kOptional + kOptionalSize;
    image[0] = 'M';
    image[1] = 'Z';
    // A DOS header keeps the offset of the PE signature at 0x3C; loaders find the rest of the
    // headers through it.
    put_le(image, 0x3C, kPeOffset, 4);
    image[kPeOffset] = 'P';
    image[kPeOffset + 1] = 'E';
    put_le(image, kCoff + 0, 0x14C, 2);            // machine: i386
    put_le(image, kCoff + 2, 1, 2);                // one section
    put_le(image, kCoff + 16, kOptionalSize, 2);   // optional header size
    put_le(image, kCoff + 18, 0x010F, 2);          // executable, 32-bit, relocations stripped
    put_le(image, kOptional + 0, 0x10B, 2);        // PE32
    put_le(image, kOptional + 4, kImageEnd - kImageSectionStart, 4);  // size of code
    // The header holds addresses relative to the image base: with the base at 0x400000, an entry
    // point of 0x667BF0 is stored as 0x267BF0.
    put_le(image, kOptional + 16, entry_point - kImageBase, 4);
    put_le(image, kOptional + 20, kImageSectionStart - kImageBase, 4);  // base of code
    put_le(image, kOptional + 28, kImageBase, 4);
    put_le(image, kOptional + 32, 0x1000, 4);  // section alignment
    put_le(image, kOptional + 36, 0x200, 4);   // file alignment
    put_le(image, kOptional + 40, 4, 2);       // operating system 4.0
    put_le(image, kOptional + 48, 4, 2);       // subsystem 4.0
    put_le(image, kOptional + 56, kImageSize, 4);
    put_le(image, kOptional + 60, 0x400, 4);  // size of headers
    put_le(image, kOptional + 68, 2, 2);      // Windows GUI
    // Stack reserve and commit, then heap reserve and commit: 1 MB reserved and 4 KB committed for
    // each.
    put_le(image, kOptional + 72, 0x100000, 4);
    put_le(image, kOptional + 76, 0x1000, 4);
    put_le(image, kOptional + 80, 0x100000, 4);
    put_le(image, kOptional + 84, 0x1000, 4);
    // The 16 entries stay zero, meaning no imports or other tables. They take 16 * 8 = 128 bytes
    // after the first 96, which fills the 0xE0 bytes of the optional header exactly.
    put_le(image, kOptional + 92, 16, 4);  // data directories
    const char name[8] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
    for (int i = 0; i < 8; ++i) image[kSectionTable + i] = static_cast<std::uint8_t>(name[i]);
    put_le(image, kSectionTable + 8, kImageEnd - kImageSectionStart, 4);
    put_le(image, kSectionTable + 12, kImageSectionStart - kImageBase, 4);
    put_le(image, kSectionTable + 16, kImageEnd - kImageSectionStart, 4);
    // Offset of the section's data in a file, directly after the 0x400 bytes of headers. In this
    // memory image the section lies at its virtual address instead.
    put_le(image, kSectionTable + 20, 0x400, 4);
    put_le(image, kSectionTable + 36, 0xE0000060, 4);  // code, data, execute, read, write
}

// The GTA3 variants get a single word at an address of their own, and Unrecognised gets no
// signature, so whatever the earlier steps put there remains.
void write_signature(HostImage& image, Variant variant) {
    if (variant == Variant::GTA3_10 || variant == Variant::GTA3_11) {
        image.write_u32(kGTA3SignatureAddress, variant == Variant::GTA3_10 ? kGTA3_10Word : kGTA3_11Word);
        return;
    }
    if (variant == Variant::Unrecognised) return;
    std::vector<std::uint8_t> signature(kSignatureMagic.begin(), kSignatureMagic.end());
    // The release follows the magic as an ASCII digit: GER10 is release 4 and appends '4'. This
    // form holds for single-digit releases only.
    signature.push_back(static_cast<std::uint8_t>('0' + detected_release(variant)));
    image.write(kSignatureAddress, signature);
}

}  // namespace

std::string_view variant_name(Variant variant) {
    switch (variant) {
        case Variant::US10: return "r1";
        case Variant::US11: return "r2";
        case Variant::AUS10: return "r3";
        case Variant::GER10: return "r4";
        case Variant::GER11: return "r5";
        case Variant::GTA3_10: return "gta3-10";
        case Variant::GTA3_11: return "gta3-11";
        case Variant::Unrecognised: return "unknown";
    }
    return "?";
}

// Compares against variant_name, so a new variant needs its name there and an entry in
// kAllVariants to be parsed. On failure the output argument is left as it was.
bool parse_variant(std::string_view name, Variant& variant) {
    for (Variant candidate : kAllVariants)
        if (variant_name(candidate) == name) {
            variant = candidate;
            return true;
        }
    return false;
}

// Relies on the enumerators of the Vice City releases having their release numbers as values.
// GER11 is 5 and gives 5; GTA3_10 is 6 and gives 0. Reordering the enum would change the result.
std::uint32_t detected_release(Variant variant) {
    const auto code = static_cast<std::uint32_t>(variant);
    return code >= kFirstRelease && code <= kLastRelease ? code : 0;
}

std::uint32_t layout_release(Variant variant) {
    const std::uint32_t release = detected_release(variant);
    return release == 0 ? kFirstRelease : release;
}

// The span points into bytes_, so it must not be kept across a resize of the vector that bytes()
// exposes. A length of zero is accepted even at the very end of the image.
std::span<std::uint8_t> HostImage::at(std::uint32_t address, std::size_t length) {
    if (!contains(address, length)) image_fault("access outside the image", address);
    return {bytes_.data() + (address - kImageBase), length};
}

std::span<const std::uint8_t> HostImage::at(std::uint32_t address, std::size_t length) const {
    if (!contains(address, length)) image_fault("access outside the image", address);
    return {bytes_.data() + (address - kImageBase), length};
}

std::uint16_t HostImage::u16(std::uint32_t address) const {
    return static_cast<std::uint16_t>(quayside::decode_le(at(address, 2).data(), 2));
}

std::uint32_t HostImage::u32(std::uint32_t address) const { return quayside::decode_le(at(address, 4).data(), 4); }

float HostImage::f32(std::uint32_t address) const {
    const std::uint32_t bits = u32(address);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void HostImage::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    // The whole range is checked before the first byte is copied, so a write that does not fit
    // aborts without changing part of the image.
    auto target = at(address, bytes.size());
    std::copy(bytes.begin(), bytes.end(), target.begin());
}

void HostImage::write_u32(std::uint32_t address, std::uint32_t value) {
    quayside::encode_le(value, 4, at(address, 4).data());
}

std::span<const std::uint8_t> HostImage::section() const {
    return {bytes_.data() + (kImageSectionStart - kImageBase), kImageEnd - kImageSectionStart};
}

HostImage build_host_image(Variant variant) {
    const std::uint32_t layout = layout_release(variant);
    HostImage image(std::vector<std::uint8_t>(kImageSize, 0));
    write_pe32_header(image.bytes(), translate(kHostEntryPoint, layout));

    const AssembledHostCode& code = assembled_host_code(layout);
    // Cuts off assembled bytes that would run past the end of the image. No listed section loses
    // anything, since load has already aborted if one reached beyond kImageEnd.
    const std::size_t code_length = std::min<std::size_t>(code.bytes.size(), kImageEnd - code.origin);
    image.write(code.origin, {code.bytes.data(), code_length});

    for (const Place& place : host_description().places()) {
        if (place.type == PlaceType::Code) continue;  // already laid out by the assembler
        const std::uint32_t address = translate(place.address, layout);
        // write would also catch this, but with the translated address; checking here reports the
        // base-layout address, which is the one found in the description.
        if (!HostImage::contains(address, place.bytes.size())) image_fault("place outside the image", place.address);
        // Works on a copy because the description is shared by all variants and has to keep its
        // base-layout addresses.
        std::vector<std::uint8_t> bytes = place.bytes;
        for (std::uint32_t offset : place.address_words) {
            // The place itself moves with the layout, and so do the addresses it holds;
            // translating only one of the two would leave pointers to the base layout's positions.
            const std::uint32_t target = quayside::decode_le(bytes.data() + offset, 4);
            quayside::encode_le(translate(target, layout), 4, bytes.data() + offset);
        }
        image.write(address, bytes);
    }
    // Comes last so that neither the assembled code nor a data place can overwrite the signature.
    write_signature(image, variant);
    return image;
}

std::vector<ImageChange> diff_images(const HostImage& before, const HostImage& after, std::uint32_t join_gap) {
    std::vector<ImageChange> changes;
    const auto& a = before.bytes();
    const auto& b = after.bytes();
    // Only the length common to both images is compared; extra bytes at the end of the longer one
    // are not reported.
    const std::size_t size = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < size;) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t last_diff = i;
        // Bridges up to join_gap equal bytes between two differences. With a gap of 2, differences
        // at 10 and 13 join, as 13 - 10 = 3 is still within 2 + 1, but 10 and 14 give two runs.
        // With 0, only adjacent bytes join.
        while (end < size && end - last_diff <= join_gap + 1) {
            if (a[end] != b[end]) last_diff = end;
            ++end;
        }
        // The scan may have passed equal bytes after the last difference; the run stops before
        // them. Equal bytes inside a joined run are kept in both copies.
        const std::size_t stop = last_diff + 1;
        changes.push_back({static_cast<std::uint32_t>(kImageBase + i), {a.begin() + i, a.begin() + stop},
                           {b.begin() + i, b.begin() + stop}});
        i = stop;
    }
    return changes;
}

}  // namespace standin
