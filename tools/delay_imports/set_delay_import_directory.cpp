// Fills the Delay Import entry of a linked program's data directories.
//
// The delay-import libraries that dlltool makes carry one descriptor per DLL
// (in .text$2 of each library's head member), and the program links a
// zeroed descriptor after them (.text$3), but the linker leaves the data
// directory entry empty. Windows does not need it (the thunks find their
// descriptor themselves), but tools that list a program's imports, and
// anyone reading the file, look there. The descriptors' addresses come from
// the link map.
//
//   set_delay_import_directory <program.exe> <link map>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

// Patches a linked executable in place. The whole file is loaded into an Image, whose header
// offsets are then used to find the data directory, the sections and the checksum field. The link
// map supplies the descriptors' addresses, which become RVAs by subtracting the image base, so the
// map must belong to the same link as the program. Before anything is changed, the descriptors are
// checked in the program's own bytes; then the directory entry is written, a checksum already
// present is renewed and the file is rewritten. A failed check ends the process with exit code 1
// before the file is opened for writing.
constexpr std::uint32_t kDescriptorSize = 32;  // eight 32-bit words
constexpr unsigned kDelayImportDirectory = 13;

// The size_t members are file offsets into bytes, not RVAs. They stay valid because bytes is
// changed in place and never resized after loading.
struct Image {
    std::vector<std::uint8_t> bytes;
    std::uint64_t image_base = 0;
    std::size_t optional_header = 0;
    std::size_t directories = 0;
    std::uint32_t directory_count = 0;
    std::size_t section_table = 0;
    unsigned section_count = 0;
};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned first: shifted as an int, a value of 0x80 or more would
    // reach the sign bit. There is no bounds check here, so at + 3 must lie inside b.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "set_delay_import_directory: %s\n", what.c_str());
    std::exit(1);
}

Image read_image(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    Image image;
    image.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto& b = image.bytes;
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') fail(path + " is not a PE file");
    const std::size_t pe = le32(b, 0x3C);
    // 24 bytes cover the 4-byte signature and the 20-byte COFF header read next.
    if (pe + 24 > b.size() || std::memcmp(&b[pe], "PE\0\0", 4) != 0) fail(path + " has no PE signature");
    const std::size_t coff = pe + 4;
    image.section_count = le16(b, coff + 2);
    const unsigned optional_size = le16(b, coff + 16);
    image.optional_header = coff + 20;
    image.section_table = image.optional_header + optional_size;
    if (image.section_table + 40ull * image.section_count > b.size()) fail(path + ": truncated headers");
    const std::uint16_t magic = le16(b, image.optional_header);
    // PE32 holds a 4-byte image base, PE32+ an 8-byte one. The directories start 16 bytes later in
    // PE32+ because its four stack and heap sizes are 8 bytes each instead of 4.
    if (magic == 0x10B) {
        image.image_base = le32(b, image.optional_header + 28);
        image.directory_count = le32(b, image.optional_header + 92);
        image.directories = image.optional_header + 96;
    } else if (magic == 0x20B) {
        image.image_base = le32(b, image.optional_header + 24) | (std::uint64_t{le32(b, image.optional_header + 28)} << 32);
        image.directory_count = le32(b, image.optional_header + 108);
        image.directories = image.optional_header + 112;
    } else {
        fail(path + ": unknown optional header");
    }
    // Entries count from 0, so entry 13 exists only if the count is at least 14.
    if (image.directory_count <= kDelayImportDirectory) fail(path + " has no Delay Import directory entry");
    return image;
}

// File offset of `length` bytes at `rva`, inside one section's raw data.
std::size_t file_offset(const Image& image, std::uint32_t rva, std::uint32_t length) {
    for (unsigned i = 0; i < image.section_count; ++i) {
        const std::size_t s = image.section_table + 40ull * i;
        const std::uint32_t va = le32(image.bytes, s + 12), raw_size = le32(image.bytes, s + 16),
                            raw = le32(image.bytes, s + 20);
        // The sums are 64-bit so that large header values cannot wrap around. The range must end
        // within the raw data, as a section's zero-filled tail has no place in the file. With va
        // 0x1000, raw size 0x200 and raw 0x400, 32 bytes at RVA 0x11E0 just fit and give offset
        // 0x5E0.
        if (rva >= va && rva + static_cast<std::uint64_t>(length) <= va + static_cast<std::uint64_t>(raw_size) &&
            raw + static_cast<std::uint64_t>(raw_size) <= image.bytes.size())
            return raw + (rva - va);
    }
    fail("no section holds RVA " + std::to_string(rva));
}

std::vector<std::uint32_t> descriptor_rvas(const std::string& map_path, std::uint64_t image_base) {
    std::ifstream in(map_path);
    if (!in) fail("cannot read " + map_path);
    // The whole line must be an address and one symbol. The underscore run accepts targets that
    // prefix C symbols with an extra one, and the trailing blanks accept a carriage return.
    static const std::regex line_pattern(R"(^\s+0x([0-9a-fA-F]+)\s+_+DELAY_IMPORT_DESCRIPTOR_\S+\s*$)");
    std::vector<std::uint32_t> rvas;
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_match(line, match, line_pattern)) continue;
        const std::uint64_t address = std::stoull(match[1].str(), nullptr, 16);
        if (address < image_base) fail("descriptor below the image base in " + map_path);
        rvas.push_back(static_cast<std::uint32_t>(address - image_base));
    }
    if (rvas.empty()) fail(map_path + " lists no delay-import descriptor");
    // Afterwards the front is the table's start and the back its last descriptor, whatever order
    // the map lists them in.
    std::sort(rvas.begin(), rvas.end());
    return rvas;
}

// The descriptors must form one table ended by a zeroed descriptor, as
// readers of the directory expect.
void check_table(const Image& image, const std::vector<std::uint32_t>& rvas) {
    for (std::size_t i = 0; i < rvas.size(); ++i) {
        // Three descriptors from 0x3000 must lie at 0x3000, 0x3020 and 0x3040; a gap or a
        // duplicate address fails here.
        if (rvas[i] != rvas.front() + i * kDescriptorSize) fail("the delay-import descriptors are not one table");
        // The first word holds the attributes, where 1 marks the other fields as RVAs.
        if (le32(image.bytes, file_offset(image, rvas[i], kDescriptorSize)) != 1)
            fail("a delay-import descriptor does not use RVAs");
    }
    const std::size_t end = file_offset(image, rvas.back() + kDescriptorSize, kDescriptorSize);
    if (std::any_of(&image.bytes[end], &image.bytes[end] + kDescriptorSize, [](std::uint8_t b) { return b != 0; }))
        fail("no zeroed descriptor ends the delay-import table");
}

// The PE checksum, for images that carry one.
std::uint32_t checksum(const std::vector<std::uint8_t>& b, std::size_t checksum_at) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 2) {
        // The field cannot count towards its own value. It spans two 16-bit words, and the skip
        // relies on checksum_at being even, like i.
        if (i == checksum_at || i == checksum_at + 2) continue;
        // An odd last byte counts as the low half of a word.
        sum += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
        // Folds the carry back in: 0xFFFF + 2 = 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + b.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: set_delay_import_directory <program.exe> <link map>");
    Image image = read_image(argv[1]);
    const std::vector<std::uint32_t> rvas = descriptor_rvas(argv[2], image.image_base);
    check_table(image, rvas);
    const std::size_t entry = image.directories + 8 * kDelayImportDirectory;
    put32(image.bytes, entry, rvas.front());
    // The size includes the zeroed descriptor: three descriptors give 4 * 32 = 128 bytes.
    put32(image.bytes, entry + 4, static_cast<std::uint32_t>((rvas.size() + 1) * kDescriptorSize));
    const std::size_t checksum_at = image.optional_header + 64;
    // Must follow both writes above, since the sum covers the directory entry. A zero field means
    // the image carries no checksum and stays zero.
    if (le32(image.bytes, checksum_at) != 0) put32(image.bytes, checksum_at, checksum(image.bytes, checksum_at));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    if (!out) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
