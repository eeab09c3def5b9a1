// Small PE files made by the tests: a program or library that imports given
// functions (by name or by ordinal, ordinary or delay-loaded) from given
// libraries, laid out as a linker lays it out: one section holding the
// import descriptors, each library's name table and address table, the
// libraries' names and the functions' hints and names. It has no code: the
// setup check reads such files, it never runs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quayside::test {

struct FixtureImport {
    std::string library;
    std::vector<std::string> functions;  // a name, or "#12" for ordinal 12
    bool delay_loaded = false;
};

struct FixtureLayout {
    bool pe32_plus = false;  // x86-64 (8-byte table entries) instead of i386
    bool program = false;    // an .exe rather than a DLL
    // Delay Import descriptors holding virtual addresses, as old linkers wrote them.
    bool delay_by_address = false;
    // No name table: the address table holds the names, as old linkers left it.
    bool without_name_table = false;
    // The import directory points past the section: a table the loader cannot read.
    bool import_directory_outside = false;
};

namespace pe_fixture_detail {

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionFileOffset = 0x200;
constexpr std::uint32_t kPeOffset = 0x40;

inline void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, unsigned width) {
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (unsigned i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::size_t Append(std::vector<std::uint8_t>& bytes, std::size_t size, std::size_t align = 4) {
    const std::size_t at = (bytes.size() + align - 1) / align * align;
    bytes.resize(at + size);
    return at;
}

inline std::size_t AppendText(std::vector<std::uint8_t>& bytes, const std::string& text, std::size_t before = 0) {
    const std::size_t at = Append(bytes, before + text.size() + 1, 2);
    for (std::size_t i = 0; i < text.size(); ++i) bytes[at + before + i] = static_cast<std::uint8_t>(text[i]);
    return at;
}

}  // namespace pe_fixture_detail

inline std::vector<std::uint8_t> PeWithImports(const std::vector<FixtureImport>& imports, FixtureLayout layout = {}) {
    using namespace pe_fixture_detail;
    const unsigned width = layout.pe32_plus ? 8 : 4;
    const std::uint64_t image_base = layout.program ? 0x400000 : 0x10000000;
    const std::uint64_t by_ordinal = std::uint64_t{1} << (width * 8 - 1);

    // The section, addressed from its start.
    std::vector<std::uint8_t> section;
    std::vector<const FixtureImport*> ordinary, delayed;
    for (const FixtureImport& i : imports) (i.delay_loaded ? delayed : ordinary).push_back(&i);
    const std::size_t descriptors = Append(section, (ordinary.size() + 1) * 20);
    const std::size_t delay_descriptors = delayed.empty() ? 0 : Append(section, (delayed.size() + 1) * 32);
    auto rva = [](std::size_t at) { return static_cast<std::uint32_t>(kSectionRva + at); };
    // A delay descriptor's addresses: relative, or virtual in the old form.
    auto delay_address = [&](std::size_t at) { return rva(at) + (layout.delay_by_address ? image_base : 0); };

    auto tables = [&](const FixtureImport& library, bool delay) {
        const std::size_t count = library.functions.size() + 1;
        const std::size_t names = Append(section, count * width), addresses = Append(section, count * width);
        for (std::size_t f = 0; f < library.functions.size(); ++f) {
            const std::string& function = library.functions[f];
            std::uint64_t entry = 0;
            if (!function.empty() && function[0] == '#') {
                entry = by_ordinal | std::stoul(function.substr(1));
            } else {
                const std::size_t hint = AppendText(section, function, 2);
                entry = delay ? delay_address(hint) : rva(hint);
            }
            Put(section, names + f * width, entry, width);
            Put(section, addresses + f * width, entry, width);
        }
        return std::pair{names, addresses};
    };
    for (std::size_t d = 0; d < ordinary.size(); ++d) {
        const auto [names, addresses] = tables(*ordinary[d], false);
        const std::size_t name = AppendText(section, ordinary[d]->library);
        const std::size_t at = descriptors + d * 20;
        Put(section, at, layout.without_name_table ? 0 : rva(names), 4);
        Put(section, at + 12, rva(name), 4);
        Put(section, at + 16, rva(addresses), 4);
    }
    for (std::size_t d = 0; d < delayed.size(); ++d) {
        const auto [names, addresses] = tables(*delayed[d], true);
        const std::size_t name = AppendText(section, delayed[d]->library);
        const std::size_t handle = Append(section, width);
        const std::size_t at = delay_descriptors + d * 32;
        Put(section, at, layout.delay_by_address ? 0 : 1, 4);
        Put(section, at + 4, delay_address(name), 4);
        Put(section, at + 8, delay_address(handle), 4);
        Put(section, at + 12, delay_address(addresses), 4);
        Put(section, at + 16, delay_address(names), 4);
    }
    const std::uint32_t section_size = static_cast<std::uint32_t>(section.size());
    const std::uint32_t raw_size = (section_size + 0x1FF) & ~0x1FFu;
    section.resize(raw_size);

    // The headers: DOS stub, PE signature, file header, optional header, one section.
    std::vector<std::uint8_t> file(kSectionFileOffset);
    Put(file, 0, 0x5A4D, 2);  // "MZ"
    Put(file, 0x3C, kPeOffset, 4);
    Put(file, kPeOffset, 0x4550, 4);  // "PE\0\0"
    const std::size_t coff = kPeOffset + 4;
    const std::uint32_t optional_size = layout.pe32_plus ? 0xF0 : 0xE0;
    Put(file, coff, layout.pe32_plus ? 0x8664 : 0x14C, 2);
    Put(file, coff + 2, 1, 2);
    Put(file, coff + 16, optional_size, 2);
    Put(file, coff + 18, layout.program ? 0x0102 : 0x2102, 2);  // executable, 32-bit; a DLL
    const std::size_t optional = coff + 20;
    Put(file, optional, layout.pe32_plus ? 0x20B : 0x10B, 2);
    if (layout.pe32_plus) Put(file, optional + 24, image_base, 8);
    else Put(file, optional + 28, image_base, 4);
    Put(file, optional + 32, 0x1000, 4);  // section alignment
    Put(file, optional + 36, 0x200, 4);   // file alignment
    Put(file, optional + 40, 4, 2);       // operating system version 4.0
    Put(file, optional + 48, 4, 2);       // subsystem version 4.0
    Put(file, optional + 56, kSectionRva + ((section_size + 0xFFF) & ~0xFFFu), 4);  // size of image
    Put(file, optional + 60, kSectionFileOffset, 4);                               // size of headers
    Put(file, optional + 68, 2, 2);                                                // Windows GUI
    const std::size_t directories = optional + (layout.pe32_plus ? 112 : 96);
    Put(file, directories - 4, 16, 4);
    Put(file, directories + 1 * 8, layout.import_directory_outside ? 0x8000 : rva(descriptors), 4);
    Put(file, directories + 1 * 8 + 4, static_cast<std::uint32_t>((ordinary.size() + 1) * 20), 4);
    if (!delayed.empty()) {
        Put(file, directories + 13 * 8, rva(delay_descriptors), 4);
        Put(file, directories + 13 * 8 + 4, static_cast<std::uint32_t>((delayed.size() + 1) * 32), 4);
    }
    const std::size_t header = optional + optional_size;
    const char name[8] = {'.', 'i', 'd', 'a', 't', 'a', 0, 0};
    for (int i = 0; i < 8; ++i) file[header + i] = static_cast<std::uint8_t>(name[i]);
    Put(file, header + 8, section_size, 4);
    Put(file, header + 12, kSectionRva, 4);
    Put(file, header + 16, raw_size, 4);
    Put(file, header + 20, kSectionFileOffset, 4);
    Put(file, header + 36, 0xC0000040, 4);  // initialised data, read, write
    file.insert(file.end(), section.begin(), section.end());
    return file;
}

inline std::string PeWithImportsText(const std::vector<FixtureImport>& imports, FixtureLayout layout = {}) {
    const std::vector<std::uint8_t> bytes = PeWithImports(imports, layout);
    return {bytes.begin(), bytes.end()};
}

}  // namespace quayside::test
