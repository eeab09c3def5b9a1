// Program files of the stand-in host as the emulated process starts them: a
// PE file (i686, or the x86_64 one that wine64 runs) whose section at
// 0x401000 holds the stand-in host image. Its release is read from the image
// as the release library reads it (the signature at 0x401000, the GTA3 word
// at 0x506090); a process started from it holds that release's image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "standin/host/host_image.hpp"

namespace emu {

// The release of a stand-in host program file; nothing when the file is no
// PE file with the image at 0x401000.
std::optional<standin::Variant> standin_host_variant(const std::vector<std::uint8_t>& file);

// An i686 program file of the stand-in host of `variant`: the image's own PE
// header, then its section.
std::vector<std::uint8_t> standin_host_program(standin::Variant variant);

// Whether the bytes are a PE file at all (the system's test before it runs one).
bool is_pe_file(const std::vector<std::uint8_t>& file);

}  // namespace emu
