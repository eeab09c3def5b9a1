// The host's code places, assembled from code/host_code.asm once per release
// layout: a flat image from 0x401000 and the list of its sections (one per
// place) read from the assembler's map file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace standin {

struct CodeSection {
    std::string name;
    std::uint32_t address;  // where this layout puts it
    std::uint32_t length;
};

struct AssembledHostCode {
    std::uint32_t origin = 0;  // address of bytes[0]
    std::vector<std::uint8_t> bytes;
    std::vector<CodeSection> sections;

    std::span<const std::uint8_t> bytes_at(std::uint32_t address, std::uint32_t length) const;
};

// Loads the assembled code of a release layout (1 to 5) from the build; aborts
// when it is missing, which is a build fault.
const AssembledHostCode& assembled_host_code(std::uint32_t layout_release);

}  // namespace standin
