#include "launcher/setup/PeImage.hpp"

#include <cstddef>

namespace quayside {

namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kDelayImportDirectory = 13;
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
// A Delay Import descriptor whose addresses are relative to the image; old
// linkers wrote virtual addresses and left this bit clear.
constexpr std::uint32_t kDelayAddressesAreRelative = 1;
constexpr std::uint32_t kVersionResourceType = 16;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
// No file of ours has more names than this; a larger count is a broken file.
constexpr std::uint32_t kMaxExportNames = 65536;
// Past these counts an import table has no end: a broken file.
constexpr std::uint32_t kMaxImportLibraries = 4096;
constexpr std::uint32_t kMaxImportsPerLibrary = 65536;

// Bounds-checked little-endian reads; every reader of a broken file gets 0.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
    bool Has(std::size_t offset, std::size_t size) const {
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    std::uint32_t U16(std::size_t offset) const {
        return Has(offset, 2) ? static_cast<std::uint32_t>(data_[offset] | data_[offset + 1] << 8) : 0;
    }
    std::uint32_t U32(std::size_t offset) const { return U16(offset) | U16(offset + 2) << 16; }
    std::uint64_t U64(std::size_t offset) const { return U32(offset) | std::uint64_t{U32(offset + 4)} << 32; }
    std::string Text(std::size_t offset) const {
        std::string text;
        while (Has(offset, 1) && data_[offset] != 0) text += static_cast<char>(data_[offset++]);
        return text;
    }

private:
    std::span<const std::uint8_t> data_;
};

struct Section {
    std::uint32_t address, size, file_offset, file_size;
};

class Image {
public:
    explicit Image(std::span<const std::uint8_t> file) : bytes_(file) {}

    bool Parse() {
        if (bytes_.U16(0) != 0x5A4D) return false;  // "MZ"
        const std::uint32_t pe = bytes_.U32(0x3C);
        if (bytes_.U32(pe) != 0x4550) return false;  // "PE\0\0"
        const std::uint32_t sections = bytes_.U16(pe + 6);
        const std::uint32_t optional_size = bytes_.U16(pe + 20);
        const std::size_t optional = pe + 24;
        const std::uint32_t magic = bytes_.U16(optional);
        std::size_t directories = 0;
        if (magic == kPe32Magic) {
            directories = optional + 92;
            image_base_ = bytes_.U32(optional + 28);
        } else if (magic == kPe32PlusMagic) {
            directories = optional + 108;
            pe32_plus_ = true;
            image_base_ = bytes_.U64(optional + 24);
        } else {
            return false;
        }
        directory_count_ = bytes_.U32(directories);
        directories_ = directories + 4;
        const std::size_t table = optional + optional_size;
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t s = table + i * 40;
            if (!bytes_.Has(s, 40)) return false;
            sections_.push_back({bytes_.U32(s + 12), bytes_.U32(s + 8), bytes_.U32(s + 20), bytes_.U32(s + 16)});
        }
        return true;
    }

    // File offset of an address relative to the image; nullopt when no section holds it.
    std::optional<std::size_t> Offset(std::uint32_t rva) const {
        for (const Section& s : sections_) {
            const std::uint32_t size = s.size > s.file_size ? s.size : s.file_size;
            if (rva >= s.address && rva - s.address < size && rva - s.address < s.file_size)
                return std::size_t{s.file_offset} + (rva - s.address);
        }
        return std::nullopt;
    }

    // The little-endian word of `width` bytes (4 or 8) at an address relative
    // to the image. The part of a section beyond its data in the file reads
    // as the zeros the loader maps there; nullopt when no section holds it.
    std::optional<std::uint64_t> Word(std::uint32_t rva, unsigned width) const {
        if (const auto at = Offset(rva); at && bytes_.Has(*at, width))
            return width == 8 ? bytes_.U64(*at) : bytes_.U32(*at);
        for (const Section& s : sections_)
            if (rva >= s.address && rva - s.address < s.size && rva - s.address >= s.file_size) return 0;
        return std::nullopt;
    }

    // Address and size of data directory `index`; {0, 0} when absent.
    std::pair<std::uint32_t, std::uint32_t> Directory(std::uint32_t index) const {
        if (index >= directory_count_) return {0, 0};
        return {bytes_.U32(directories_ + index * 8), bytes_.U32(directories_ + index * 8 + 4)};
    }

    const Bytes& bytes() const { return bytes_; }
    bool pe32_plus() const { return pe32_plus_; }
    std::uint64_t image_base() const { return image_base_; }

    // True when a section's data runs past the end of the file: a file cut
    // short, as a broken download or copy leaves it.
    bool CutShort() const {
        for (const Section& s : sections_)
            if (s.file_size != 0 && !bytes_.Has(s.file_offset, s.file_size)) return true;
        return false;
    }

private:
    Bytes bytes_;
    std::vector<Section> sections_;
    std::size_t directories_ = 0;
    std::uint32_t directory_count_ = 0;
    bool pe32_plus_ = false;
    std::uint64_t image_base_ = 0;
};

void ReadExports(const Image& image, PeImageInfo& info) {
    const auto [rva, size] = image.Directory(kExportDirectory);
    if (rva == 0 || size == 0) return;
    const auto directory = image.Offset(rva);
    if (!directory) return;
    const Bytes& bytes = image.bytes();
    if (const auto name = image.Offset(bytes.U32(*directory + 12))) info.export_name = bytes.Text(*name);
    const std::uint32_t count = bytes.U32(*directory + 24);
    const auto names = image.Offset(bytes.U32(*directory + 32));
    if (!names || count > kMaxExportNames) return;
    for (std::uint32_t i = 0; i < count; ++i)
        if (const auto name = image.Offset(bytes.U32(*names + i * 4))) info.exports.push_back(bytes.Text(*name));
}

// The functions of one library's name table, which ends with a zero entry;
// `base` is subtracted from each address (0 when they are relative to the
// image). False when the table leaves the file's sections or has no end.
bool ReadImportedFunctions(const Image& image, std::uint32_t table, std::uint64_t base, ImportedLibrary& library) {
    const Bytes& bytes = image.bytes();
    const std::uint32_t width = image.pe32_plus() ? 8 : 4;
    const std::uint64_t by_ordinal = std::uint64_t{1} << (width * 8 - 1);
    for (std::uint32_t i = 0; i < kMaxImportsPerLibrary; ++i) {
        const auto read = image.Word(table + i * width, width);
        if (!read) return false;
        const std::uint64_t entry = *read;
        if (entry == 0) return true;
        if (entry & by_ordinal) {
            library.functions.push_back({"", static_cast<std::uint32_t>(entry & 0xFFFF)});
            continue;
        }
        // A hint (two bytes), then the name.
        const auto hint = image.Offset(static_cast<std::uint32_t>((entry - base) & 0x7FFFFFFF));
        if (!hint || !bytes.Has(*hint, 3)) return false;
        library.functions.push_back({bytes.Text(*hint + 2), std::nullopt});
    }
    return false;
}

// The import table: descriptors of 20 bytes, read as the system's loader
// reads them, up to the first without a name or an address table.
void ReadImports(const Image& image, PeImageInfo& info) {
    const auto [rva, size] = image.Directory(kImportDirectory);
    if (rva == 0 || size == 0) return;
    const Bytes& bytes = image.bytes();
    for (std::uint32_t i = 0; i < kMaxImportLibraries; ++i) {
        const std::uint32_t descriptor = rva + i * kImportDescriptorSize;
        const auto names = image.Word(descriptor, 4), name = image.Word(descriptor + 12, 4),
                   addresses = image.Word(descriptor + 16, 4);
        if (!names || !name || !addresses) break;
        if (*name == 0 || *addresses == 0) return;
        ImportedLibrary library;
        const auto name_at = image.Offset(static_cast<std::uint32_t>(*name));
        // Without a name table (old linkers), the address table holds the names until the loader fills it.
        const auto table = static_cast<std::uint32_t>(*names != 0 ? *names : *addresses);
        if (!name_at || !ReadImportedFunctions(image, table, 0, library)) break;
        library.name = bytes.Text(*name_at);
        info.imports.push_back(std::move(library));
    }
    info.imports_damaged = true;
}

// The Delay Import table: descriptors of 32 bytes up to one without a name.
// The loader never reads it (each delay-load thunk hands its own descriptor
// to the helper), so a broken one damages nothing: the reading just ends.
void ReadDelayImports(const Image& image, PeImageInfo& info) {
    const auto [rva, size] = image.Directory(kDelayImportDirectory);
    if (rva == 0 || size == 0) return;
    const Bytes& bytes = image.bytes();
    for (std::uint32_t i = 0; i < kMaxImportLibraries; ++i) {
        const std::uint32_t descriptor = rva + i * kDelayDescriptorSize;
        const auto attributes = image.Word(descriptor, 4), name = image.Word(descriptor + 4, 4),
                   names = image.Word(descriptor + 16, 4);
        if (!attributes || !name || !names || *name == 0) return;
        const std::uint64_t base = (*attributes & kDelayAddressesAreRelative) != 0 ? 0 : image.image_base();
        ImportedLibrary library;
        library.delay_loaded = true;
        const auto name_at = image.Offset(static_cast<std::uint32_t>(*name - base));
        if (!name_at || !ReadImportedFunctions(image, static_cast<std::uint32_t>(*names - base), base, library))
            return;
        library.name = bytes.Text(*name_at);
        info.imports.push_back(std::move(library));
    }
}

// The first entry of a resource directory with `id` (any id when nullopt):
// its offset field, relative to the start of the resource section.
std::optional<std::uint32_t> ResourceEntry(const Bytes& bytes, std::size_t directory,
                                           std::optional<std::uint32_t> id) {
    const std::uint32_t named = bytes.U16(directory + 12), ids = bytes.U16(directory + 14);
    for (std::uint32_t i = 0; i < named + ids; ++i) {
        const std::size_t entry = directory + 16 + i * 8;
        if (!bytes.Has(entry, 8)) return std::nullopt;
        if (!id || bytes.U32(entry) == *id) return bytes.U32(entry + 4);
    }
    return std::nullopt;
}

// One block of a version resource: its key, where its value and children lie.
struct VersionBlock {
    std::size_t start = 0, end = 0;
    std::string key;
    std::size_t value = 0, value_bytes = 0, children = 0;
};

std::size_t Align4(std::size_t offset, std::size_t base) { return base + ((offset - base + 3) & ~std::size_t{3}); }

std::optional<VersionBlock> ReadBlock(const Bytes& bytes, std::size_t start, std::size_t limit, std::size_t base) {
    VersionBlock block;
    block.start = start;
    const std::uint32_t length = bytes.U16(start);
    if (length < 6 || start + length > limit) return std::nullopt;
    block.end = start + length;
    const std::uint32_t value_length = bytes.U16(start + 2), type = bytes.U16(start + 4);
    std::size_t at = start + 6;
    while (at + 1 < block.end && bytes.U16(at) != 0) {
        block.key += static_cast<char>(bytes.U16(at) & 0xFF);
        at += 2;
    }
    block.value = Align4(at + 2, base);
    block.value_bytes = type == 1 ? value_length * 2 : value_length;
    block.children = Align4(block.value + block.value_bytes, base);
    return block;
}

std::string WideText(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t at = offset; at + 1 < offset + size + 1 && bytes.U16(at) != 0; at += 2)
        text += static_cast<char>(bytes.U16(at) & 0xFF);
    return text;
}

template <typename Visit>
void ForEachChild(const Bytes& bytes, const VersionBlock& parent, std::size_t base, Visit visit) {
    std::size_t at = parent.children;
    while (at + 6 <= parent.end) {
        const auto child = ReadBlock(bytes, at, parent.end, base);
        if (!child) return;
        visit(*child);
        at = Align4(child->end, base);
    }
}

void ReadVersion(const Image& image, PeImageInfo& info) {
    const auto [rva, size] = image.Directory(kResourceDirectory);
    if (rva == 0 || size == 0) return;
    const auto root = image.Offset(rva);
    if (!root) return;
    const Bytes& bytes = image.bytes();
    // Type, then name, then language: the first of each under the version type.
    auto type = ResourceEntry(bytes, *root, kVersionResourceType);
    if (!type || !(*type & kSubdirectoryFlag)) return;
    auto name = ResourceEntry(bytes, *root + (*type & ~kSubdirectoryFlag), std::nullopt);
    if (!name || !(*name & kSubdirectoryFlag)) return;
    auto language = ResourceEntry(bytes, *root + (*name & ~kSubdirectoryFlag), std::nullopt);
    if (!language || (*language & kSubdirectoryFlag)) return;
    const std::size_t data_entry = *root + *language;
    const auto data = image.Offset(bytes.U32(data_entry));
    const std::uint32_t data_size = bytes.U32(data_entry + 4);
    if (!data || !bytes.Has(*data, data_size)) return;

    const auto top = ReadBlock(bytes, *data, *data + data_size, *data);
    if (!top || top->key != "VS_VERSION_INFO" || top->value_bytes < 52) return;
    if (bytes.U32(top->value) != kFixedFileInfoSignature) return;
    FileVersionInfo version;
    const std::uint32_t high = bytes.U32(top->value + 8), low = bytes.U32(top->value + 12);
    version.file_version = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
                           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
    ForEachChild(bytes, *top, *data, [&](const VersionBlock& file_info) {
        if (file_info.key != "StringFileInfo") return;
        ForEachChild(bytes, file_info, *data, [&](const VersionBlock& table) {
            ForEachChild(bytes, table, *data, [&](const VersionBlock& entry) {
                const std::string text = WideText(bytes, entry.value, entry.value_bytes);
                if (entry.key == "ProductName" && version.product_name.empty()) version.product_name = text;
                if (entry.key == "FileDescription" && version.file_description.empty())
                    version.file_description = text;
            });
        });
    });
    info.version = version;
}

}  // namespace

std::optional<PeImageInfo> ReadPeImage(std::span<const std::uint8_t> file) {
    Image image(file);
    if (!image.Parse()) return std::nullopt;
    PeImageInfo info;
    info.cut_short = image.CutShort();
    ReadExports(image, info);
    ReadImports(image, info);
    ReadDelayImports(image, info);
    ReadVersion(image, info);
    return info;
}

}  // namespace quayside
