// The setup check's reader of program and library files from the game folder
// (export directory, import and Delay Import tables, version resource), over
// any bytes: no read outside the file, and nothing it returns is longer than
// the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "launcher/setup/PeImage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto info = quayside::ReadPeImage(std::span<const std::uint8_t>(data, size));
    if (!info) return 0;
    if (info->export_name.size() > size) std::abort();
    for (const auto& name : info->exports)
        if (name.size() > size) std::abort();
    for (const auto& library : info->imports) {
        if (library.name.size() > size || library.functions.size() > size) std::abort();
        for (const auto& function : library.functions)
            if (function.name.size() > size) std::abort();
    }
    if (info->version && (info->version->product_name.size() > size || info->version->file_description.size() > size))
        std::abort();
    return 0;
}
