/*
 * Loads the flat code image and the section list of one release layout from the build folder and
 * keeps them until the process ends. The bytes come from a .bin file and the sections from the
 * .map file beside it, and the sections are checked against the image range before the result is
 * handed out. Each layout is loaded at the first request for it, and later callers share the same
 * object by reference. A failed load or a request out of range prints a message and aborts, so
 * callers have no error value to test.
 */
#include "standin/host/host_code.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "standin/layout/release_layout.hpp"

#ifndef STANDIN_HOST_CODE_DIR
#error "STANDIN_HOST_CODE_DIR names the folder of the assembled host code"
#endif

namespace standin {

namespace {

[[noreturn]] void code_fault(const std::string& message) {
    std::fprintf(stderr, "stand-in host code: %s\n", message.c_str());
    std::abort();
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) code_fault("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads the "Sections (summary)" table of a NASM map file.
std::vector<CodeSection> read_map_sections(const std::string& path) {
    std::ifstream file(path);
    if (!file) code_fault("cannot read " + path);
    std::vector<CodeSection> sections;
    std::string line;
    bool in_summary = false;
    while (std::getline(file, line)) {
        if (line.find("Sections (summary)") != std::string::npos) {
            in_summary = true;
            std::getline(file, line);  // blank
            std::getline(file, line);  // column heads
            continue;
        }
        if (!in_summary) continue;
        // The table ends at the first blank line; the rest of the map is not read.
        if (line.empty()) break;
        std::istringstream fields(line);
        std::string vstart, start, stop, length, kind, name;
        if (!(fields >> vstart >> start >> stop >> length >> kind >> name)) code_fault("bad map line: " + line);
        CodeSection section{name, static_cast<std::uint32_t>(std::stoul(start, nullptr, 16)),
                            static_cast<std::uint32_t>(std::stoul(length, nullptr, 16))};
        // Sections of length zero are dropped, because HostDescription::add aborts on a place
        // without bytes.
        if (section.length != 0) sections.push_back(section);
    }
    return sections;
}

AssembledHostCode load(std::uint32_t layout_release) {
    const std::string stem = std::string(STANDIN_HOST_CODE_DIR) + "/host_code_r" + std::to_string(layout_release);
    AssembledHostCode code;
    code.origin = kImageSectionStart;
    code.bytes = read_file(stem + ".bin");
    code.sections = read_map_sections(stem + ".map");
    for (const CodeSection& section : code.sections)
        if (section.address < kTranslatedRanges.front().begin || section.address + section.length > kImageEnd)
            code_fault("section " + section.name + " lies outside the translated image");
    return code;
}

}  // namespace

std::span<const std::uint8_t> AssembledHostCode::bytes_at(std::uint32_t address, std::uint32_t length) const {
    // The origin test has to come first: the subtraction is unsigned and would wrap for a lower
    // address. With origin 0x401000, a read of 0x10 bytes at 0x401010 needs an image of at least
    // 0x20 bytes.
    if (address < origin || address - origin + length > bytes.size()) code_fault("code read outside the image");
    return {bytes.data() + (address - origin), length};
}

const AssembledHostCode& assembled_host_code(std::uint32_t layout_release) {
    if (layout_release < kFirstRelease || layout_release > kLastRelease) code_fault("no such layout");
    // Both arrays are indexed by the release number itself, hence the extra element. Each layout
    // has its own flag, so loading one does not load the others.
    static std::array<AssembledHostCode, kLastRelease + 1> cache;
    static std::array<std::once_flag, kLastRelease + 1> loaded;
    std::call_once(loaded[layout_release], [&] { cache[layout_release] = load(layout_release); });
    return cache[layout_release];
}

}  // namespace standin
