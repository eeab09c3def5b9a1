/*
 * Reads a 32-bit x86 PE image from its file bytes without loading it. parse() checks the headers,
 * copies out the fields and section table, and keeps the bytes; the directory readers then work
 * from that state and do not change it. They reach the image through read_rva(), which translates
 * an image-relative address into file bytes, so a bad address in a table ends as a failed read.
 * The list readers clear their output first, treat an absent directory as an empty success, and
 * may leave a partial list when they return false.
 */
#include "emu/pe_file.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

namespace emu {

namespace {

// Does no bounds check; the caller must have made sure that four bytes exist at this offset.
// parse() tests the size before each group of reads.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Positions in the optional header's directory table, fixed by the PE format.
constexpr unsigned kExportDirectory = 0, kImportDirectory = 1, kRelocationDirectory = 5, kTlsDirectory = 9,
                   kDelayImportDirectory = 13;

}  // namespace

std::string PeImport::display() const {
    // An empty name means an import by ordinal, shown like "a.dll#7"; a named one is shown like
    // "a.dll!f".
    return name.empty() ? dll + "#" + std::to_string(ordinal) : dll + "!" + name;
}

std::optional<PeFile> PeFile::parse(std::vector<std::uint8_t> bytes, std::string& error) {
    PeFile pe;
    pe.bytes_ = std::move(bytes);
    // Must refer to the member, because the parameter has been moved from.
    const auto& b = pe.bytes_;
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        error = "not a PE file (no MZ header)";
        return std::nullopt;
    }
    const std::uint32_t pe_offset = le32(b, 0x3C);
    // Comparing the offset first keeps the subtraction from wrapping. The 24 bytes are the 4-byte
    // signature and the 20-byte COFF header, so the COFF reads below need no further check.
    if (pe_offset > b.size() || b.size() - pe_offset < 24 || std::memcmp(&b[pe_offset], "PE\0\0", 4) != 0) {
        error = "not a PE file (no PE signature)";
        return std::nullopt;
    }
    const std::size_t coff = pe_offset + 4;
    if (le16(b, coff) != 0x14C) {
        error = "not a PE32 i386 image (machine 0x" + [&] {
            char t[8];
            std::snprintf(t, sizeof t, "%X", le16(b, coff));
            return std::string(t);
        }() + ")";
        return std::nullopt;
    }
    const unsigned section_count = le16(b, coff + 2);
    const unsigned optional_size = le16(b, coff + 16);
    pe.characteristics_ = le16(b, coff + 18);
    const std::size_t opt = coff + 20;
    // 96 bytes is the fixed part of a PE32 optional header, before the directories; the field
    // reads up to offset 92 rely on it. The size is tested before the magic value is read.
    if (optional_size < 96 || b.size() < opt + optional_size || le16(b, opt) != 0x10B) {
        error = "not a PE32 i386 image (optional header is not PE32)";
        return std::nullopt;
    }
    pe.entry_rva_ = le32(b, opt + 16);
    pe.image_base_ = le32(b, opt + 28);
    pe.image_size_ = le32(b, opt + 56);
    pe.headers_size_ = le32(b, opt + 60);
    const std::uint32_t directory_count = le32(b, opt + 92);
    // Bounded by the table's 16 entries, the declared count and the declared header size. With a
    // size of 224, entry 15 ends at 96 + 120 + 8 = 224 and still fits; with 216 it is skipped.
    for (unsigned i = 0; i < 16 && i < directory_count && 96 + 8 * i + 8 <= optional_size; ++i) {
        pe.directories_[i][0] = le32(b, opt + 96 + 8 * i);
        pe.directories_[i][1] = le32(b, opt + 96 + 8 * i + 4);
    }
    // The section table follows the optional header at its declared size, not at a fixed distance.
    const std::size_t table = opt + optional_size;
    if (b.size() < table + 40ull * section_count) {
        error = "truncated section table";
        return std::nullopt;
    }
    for (unsigned i = 0; i < section_count; ++i) {
        const std::size_t s = table + 40ull * i;
        PeSection section;
        // A name of eight characters fills the field and has no terminating zero, so the length
        // must be capped.
        section.name.assign(reinterpret_cast<const char*>(&b[s]), strnlen(reinterpret_cast<const char*>(&b[s]), 8));
        section.virtual_size = le32(b, s + 8);
        section.virtual_address = le32(b, s + 12);
        section.raw_size = le32(b, s + 16);
        section.raw_offset = le32(b, s + 20);
        section.characteristics = le32(b, s + 36);
        // Afterwards raw_offset + raw_size lies within the file for each section with data, which
        // read_rva() relies on when it indexes the bytes. In a file of 0x1000 bytes, a section at
        // 0xE00 claiming 0x400 is cut to 0x200.
        if (section.raw_size != 0 && (section.raw_offset > b.size() || b.size() - section.raw_offset < section.raw_size)) {
            // The loader maps what is there; a short last section is common in stripped files.
            section.raw_size = static_cast<std::uint32_t>(section.raw_offset > b.size() ? 0 : b.size() - section.raw_offset);
        }
        // Added in 64 bits so that a huge address cannot wrap and pass. A section may run up to
        // 0x1000 bytes past the declared image size.
        if (static_cast<std::uint64_t>(section.virtual_address) + std::max(section.virtual_size, section.raw_size) >
            static_cast<std::uint64_t>(pe.image_size_) + 0x1000) {
            error = "section " + section.name + " lies outside the image";
            return std::nullopt;
        }
        pe.sections_.push_back(section);
    }
    if (pe.image_size_ == 0 || pe.image_size_ > 0x10000000 || pe.headers_size_ > pe.image_size_) {
        error = "implausible image size";
        return std::nullopt;
    }
    return pe;
}

// The index must be below 16; it is not checked. The readers take an RVA of 0 to mean that the
// directory is absent.
std::uint32_t PeFile::directory_rva(unsigned index) const { return directories_[index][0]; }
std::uint32_t PeFile::directory_size(unsigned index) const { return directories_[index][1]; }

// Copies a range that lies wholly in the headers or wholly in one section; one that crosses from
// one into another fails. On failure the output is left untouched.
bool PeFile::read_rva(std::uint32_t rva, void* out, std::uint32_t length) const {
    auto* dest = static_cast<std::uint8_t*>(out);
    // Header addresses equal file offsets, so they are copied without translation, provided the
    // file is long enough.
    if (rva + static_cast<std::uint64_t>(length) <= headers_size_) {
        if (rva + static_cast<std::uint64_t>(length) > bytes_.size()) return false;
        std::memcpy(dest, &bytes_[rva], length);
        return true;
    }
    for (const auto& s : sections_) {
        const std::uint32_t span = std::max(s.virtual_size, s.raw_size);
        if (rva >= s.virtual_address && rva + static_cast<std::uint64_t>(length) <= s.virtual_address + static_cast<std::uint64_t>(span)) {
            for (std::uint32_t i = 0; i < length; ++i) {
                const std::uint32_t off = rva - s.virtual_address + i;
                // A section can be larger in memory than in the file, and the rest reads as zero.
                // With 0x200 bytes of data at 0x1000 and a virtual size of 0x300, four bytes at
                // 0x11FE are two from the file and two zeros.
                dest[i] = off < s.raw_size ? bytes_[s.raw_offset + off] : 0;
            }
            return true;
        }
    }
    return false;
}

bool PeFile::read_u32_rva(std::uint32_t rva, std::uint32_t& value) const {
    std::uint8_t t[4];
    if (!read_rva(rva, t, 4)) return false;
    value = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<std::uint32_t>(t[3]) << 24);
    return true;
}

bool PeFile::read_u16_rva(std::uint32_t rva, std::uint16_t& value) const {
    std::uint8_t t[2];
    if (!read_rva(rva, t, 2)) return false;
    value = static_cast<std::uint16_t>(t[0] | (t[1] << 8));
    return true;
}

// Reads single bytes because the length is not known beforehand and read_rva() refuses a range
// that overruns its section. Without a terminating zero in the first 4096 bytes the result is
// false, though out holds what was read.
bool PeFile::read_string_rva(std::uint32_t rva, std::string& out) const {
    out.clear();
    for (std::uint32_t i = 0; i < 4096; ++i) {
        char c;
        if (!read_rva(rva + i, &c, 1)) return false;
        if (c == 0) return true;
        out.push_back(c);
    }
    return false;
}

bool PeFile::imports(std::vector<PeImport>& out, std::string& error) const {
    out.clear();
    const std::uint32_t dir = directory_rva(kImportDirectory);
    if (dir == 0) return true;
    // Descriptors are 20 bytes long. The list ends at one with neither name nor address table; the
    // directory's declared size is not used.
    for (std::uint32_t d = dir;; d += 20) {
        std::uint32_t lookup = 0, name_rva = 0, iat = 0;
        if (!read_u32_rva(d, lookup) || !read_u32_rva(d + 12, name_rva) || !read_u32_rva(d + 16, iat)) {
            error = "import directory runs outside the image";
            return false;
        }
        if (name_rva == 0 && iat == 0) return true;
        std::string dll;
        if (!read_string_rva(name_rva, dll)) {
            error = "import directory names a library outside the image";
            return false;
        }
        // Without a lookup table, the address table in the file holds the same entries and is read
        // in its place.
        const std::uint32_t thunks = lookup != 0 ? lookup : iat;
        for (std::uint32_t i = 0;; ++i) {
            std::uint32_t entry = 0;
            if (!read_u32_rva(thunks + 4 * i, entry)) {
                error = "import table of " + dll + " runs outside the image";
                return false;
            }
            if (entry == 0) break;
            // The slot always comes from the address table, even when names come from the lookup
            // table, because that is where the resolved address belongs. With a table at 0x2000,
            // entry 3 has slot 0x200C.
            PeImport import{dll, {}, 0, iat + 4 * i};
            // The top bit marks an import by ordinal: 0x80000011 is ordinal 17. Otherwise the
            // entry points to a 16-bit hint followed by the name. The hint is read into ordinal
            // just to check that it is there, then reset to 0.
            if (entry & 0x80000000u) {
                import.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
            } else if (!read_u16_rva(entry, import.ordinal) || !read_string_rva(entry + 2, import.name)) {
                error = "import name of " + dll + " lies outside the image";
                return false;
            } else {
                import.ordinal = 0;
            }
            out.push_back(std::move(import));
        }
    }
}

bool PeFile::delay_imports(std::vector<PeImport>& out, std::string& error) const {
    out.clear();
    const std::uint32_t dir = directory_rva(kDelayImportDirectory);
    if (dir == 0) return true;
    // 32-byte descriptors: attributes, name, module handle, import address
    // table, name table, ...; attribute bit 0 says the fields are RVAs (else
    // addresses at the preferred base).
    for (std::uint32_t d = dir;; d += 32) {
        std::uint32_t attributes = 0, name = 0, iat = 0, names = 0;
        if (!read_u32_rva(d, attributes) || !read_u32_rva(d + 4, name) || !read_u32_rva(d + 12, iat) ||
            !read_u32_rva(d + 16, names)) {
            error = "delay import directory runs outside the image";
            return false;
        }
        if (name == 0 && iat == 0) return true;
        // Brings both descriptor forms to RVAs: with a base of 0x400000, address 0x403000 becomes
        // 0x3000. Zero is kept as it is, since it means absent and must not wrap to a large value.
        auto rva = [&](std::uint32_t value) { return (attributes & 1) != 0 || value == 0 ? value : value - image_base_; };
        std::string dll;
        if (!read_string_rva(rva(name), dll)) {
            error = "delay import directory names a library outside the image";
            return false;
        }
        for (std::uint32_t i = 0;; ++i) {
            std::uint32_t entry = 0;
            if (!read_u32_rva(rva(names) + 4 * i, entry)) {
                error = "delay import table of " + dll + " runs outside the image";
                return false;
            }
            if (entry == 0) break;
            PeImport import{dll, {}, 0, rva(iat) + 4 * i};
            // Tested on the raw entry, before rva(), because an ordinal is not an address and must
            // not have the base subtracted.
            if (entry & 0x80000000u) {
                import.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
            } else if (!read_string_rva(rva(entry) + 2, import.name)) {
                error = "delay import name of " + dll + " lies outside the image";
                return false;
            }
            out.push_back(std::move(import));
        }
    }
}

bool PeFile::exports(std::vector<PeExport>& out, std::string& error) const {
    out.clear();
    const std::uint32_t dir = directory_rva(kExportDirectory);
    const std::uint32_t dir_size = directory_size(kExportDirectory);
    if (dir == 0) return true;
    std::uint32_t base = 0, function_count = 0, name_count = 0, functions = 0, names = 0, ordinals = 0;
    // The two limits bound the vector and the loops below, so a corrupt count cannot cause a huge
    // allocation.
    if (!read_u32_rva(dir + 16, base) || !read_u32_rva(dir + 20, function_count) || !read_u32_rva(dir + 24, name_count) ||
        !read_u32_rva(dir + 28, functions) || !read_u32_rva(dir + 32, names) || !read_u32_rva(dir + 36, ordinals) ||
        function_count > 0x10000 || name_count > 0x10000) {
        error = "export directory is malformed";
        return false;
    }
    // Names are collected by function index first, because the name table has its own order and
    // may leave functions unnamed. If two names share an index, the later one is kept.
    std::vector<std::string> name_of(function_count);
    for (std::uint32_t i = 0; i < name_count; ++i) {
        std::uint32_t name_rva = 0;
        std::uint16_t index = 0;
        std::string name;
        if (!read_u32_rva(names + 4 * i, name_rva) || !read_u16_rva(ordinals + 2 * i, index) ||
            !read_string_rva(name_rva, name) || index >= function_count) {
            error = "export name table is malformed";
            return false;
        }
        name_of[index] = name;
    }
    for (std::uint32_t i = 0; i < function_count; ++i) {
        std::uint32_t rva = 0;
        if (!read_u32_rva(functions + 4 * i, rva)) {
            error = "export address table is malformed";
            return false;
        }
        // An empty slot is a gap in the ordinals. It is skipped, but still counts towards the
        // ordinals of those after it: with base 5, index 2 is ordinal 7.
        if (rva == 0) continue;
        PeExport e{name_of[i], static_cast<std::uint16_t>(base + i), rva, {}};
        // An address inside the export directory itself is not code but a string naming another
        // library's export. With the directory at 0x5000 and size 0x200, 0x5100 is such a
        // forwarder.
        if (rva >= dir && rva < dir + dir_size) read_string_rva(rva, e.forwarder);
        out.push_back(std::move(e));
    }
    return true;
}

bool PeFile::relocations(std::vector<std::uint32_t>& out, std::string& error) const {
    out.clear();
    const std::uint32_t dir = directory_rva(kRelocationDirectory);
    const std::uint32_t size = directory_size(kRelocationDirectory);
    for (std::uint32_t at = dir; dir != 0 && at + 8 <= dir + size;) {
        std::uint32_t page = 0, block = 0;
        // A block includes its own 8-byte header, so a smaller size is invalid. Accepting 0 would
        // leave the outer loop at the same place for ever.
        if (!read_u32_rva(at, page) || !read_u32_rva(at + 4, block) || block < 8) {
            error = "relocation directory is malformed";
            return false;
        }
        for (std::uint32_t i = 8; i + 2 <= block; i += 2) {
            std::uint16_t entry = 0;
            if (!read_u16_rva(at + i, entry)) {
                error = "relocation block runs outside the image";
                return false;
            }
            // The top four bits are the type, the low twelve the offset in the page: 0x3014 in
            // page 0x1000 is type 3 at RVA 0x1014. Type 3 adjusts a full 32-bit address; other
            // types are refused, as the output list has no room for a type.
            const unsigned type = entry >> 12;
            if (type == 0) continue;  // padding
            if (type != 3) {
                error = "unsupported relocation type " + std::to_string(type);
                return false;
            }
            out.push_back(page + (entry & 0xFFF));
        }
        at += block;
    }
    return true;
}

// An absent directory and an unreadable one both give an empty result. The first four fields are
// returned as stored, which in this format means addresses at the preferred base, not RVAs.
std::optional<PeTls> PeFile::tls() const {
    const std::uint32_t dir = directory_rva(kTlsDirectory);
    if (dir == 0) return std::nullopt;
    PeTls t;
    if (!read_u32_rva(dir, t.raw_data_start) || !read_u32_rva(dir + 4, t.raw_data_end) ||
        !read_u32_rva(dir + 8, t.index_address) || !read_u32_rva(dir + 12, t.callbacks_address) ||
        !read_u32_rva(dir + 16, t.zero_fill))
        return std::nullopt;
    return t;
}

std::optional<PeFile> read_pe_file(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto pe = PeFile::parse(std::move(bytes), error);
    // parse() does not know the path, so it is put in front here; the message for a failed open
    // already has it.
    if (!pe) error = path + ": " + error;
    return pe;
}

}  // namespace emu
