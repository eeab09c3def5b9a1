// Text read from host memory that may hold anything: packed strings found in
// random bytes (the found slot lies inside what was readable, the text ends
// where the slot says, writing it back gives the same bytes), and
// streetflow's configuration path built from a host text of random bytes
// (no read beyond the text's bytes, no path without a zero byte in reach).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "common/packed_string.hpp"
#include "streetflow/config_reader.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void packed_string(std::span<const std::uint8_t> bytes) {
    const quayside::PackedString found = quayside::find_packed_string(bytes);
    require(found.slot_length % 4 == 0);
    require(found.text.size() <= bytes.size());
    require(std::memchr(found.text.data(), 0, found.text.size()) == nullptr);
    // The slot never reaches past what could be read (a whole slot rounds
    // up to a multiple of 4 only within the host's own padding).
    require(found.slot_length <= ((bytes.size() + 3) & ~std::size_t{3}));
    // Without a zero byte in reach the text runs to the end of what was read;
    // only a terminated text comes back unchanged from its slot.
    if (found.slot_length == 0 || found.text.size() >= found.slot_length) return;
    if (found.text.size() >= bytes.size() || bytes[found.text.size()] != 0) return;
    const std::vector<std::uint8_t> slot = quayside::encode_packed_string(found.text, found.slot_length);
    require(slot.size() == found.slot_length);
    const quayside::PackedString again = quayside::find_packed_string(std::span<const std::uint8_t>(slot));
    require(again == found);
}

void config_path(std::span<const std::uint8_t> bytes) {
    // A copy of exactly the fuzzer's bytes on the heap, so that a read past
    // them is reported.
    std::vector<char> text(bytes.begin(), bytes.end());
    char path[streetflow::kMaxPathLength];
    const bool built = streetflow::build_config_path(text, path);
    const auto zero = std::find(text.begin(), text.end(), '\0');
    if (!built) return;
    require(zero != text.end());
    const std::size_t folder = static_cast<std::size_t>(zero - text.begin());
    require(std::strlen(path) == folder + std::strlen(streetflow::kConfigFileName));
    require(std::memcmp(path, text.data(), folder) == 0);
    require(std::strcmp(path + folder, streetflow::kConfigFileName) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    packed_string(bytes);
    // A short read limit too, as the launcher uses on host slots that can end anywhere.
    const quayside::PackedString limited = quayside::find_packed_string(bytes, 8);
    require(limited.text.size() <= 8);
    config_path(bytes);
    return 0;
}
