// Host data places that soundgate reads or writes: the constants and tables
// that its patch set changes, the name buffer and draw of the loading-screen
// group, and the values that its hooks read. Code places are in
// code/soundgate.inc; the script interpreter's jump tables, which soundgate
// also writes, are the script interpreter's places.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "common/patch.hpp"
#include "standin/host/host_description.hpp"
#include "standin/host/places/soundgate_patch_set.hpp"

namespace standin {

namespace {

namespace set = soundgate_patch_set;

std::vector<std::uint8_t> float_bytes(std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes;
    for (float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        std::uint8_t word[4];
        quayside::encode_le(bits, 4, word);
        bytes.insert(bytes.end(), word, word + 4);
    }
    return bytes;
}

std::vector<std::uint8_t> word_bytes(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

// The host's table of 8-byte entries (four bytes and a 32-bit number each), up
// to the last entry that soundgate changes. None of the host's bytes is 0x00,
// 0x80 or 0xFF, the values that soundgate writes.
void describe_entry_table(HostDescription& host) {
    std::uint32_t end = set::kEntryTable;
    for (const auto& entry : set::kEntryTableWrites)
        end = std::max(end, entry.entry + set::kEntryTableEntryLength);
    const std::uint32_t count = (end - set::kEntryTable) / set::kEntryTableEntryLength;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t entry[8] = {static_cast<std::uint8_t>(0x30 + 7 * i), static_cast<std::uint8_t>(0x61 + 5 * i),
                                       static_cast<std::uint8_t>(0xA0 - 3 * i), 0xFF,
                                       static_cast<std::uint8_t>(i), 0, 0, 0};
        bytes.insert(bytes.end(), entry, entry + 8);
    }
    host.add({"soundgate_entry_table", set::kEntryTable, PlaceType::Bytes, std::move(bytes), {}});
}

}  // namespace

void describe_soundgate_places(HostDescription& host) {
    describe_entry_table(host);

    // A table of 16-bit values (0x688018 to 0x68804D).
    host.add({"soundgate_word_table", 0x688018, PlaceType::U16,
              word_bytes({1000, 800, 800, 1000, 400, 400, 750, 1200, 900, 1000, 600, 600, 500, 1500, 300, 300,
                          2000, 2000, 12000, 12000, 500, 500, 800, 800, 1000, 1000, 1500}),
              {}});

    host.add({"soundgate_floats_6876DC", 0x6876DC, PlaceType::F32, float_bytes({0.0025f, 0.5f, 0.001f}), {}});
    host.add({"soundgate_floats_68832C", 0x68832C, PlaceType::F32, float_bytes({0.1f, 1.0f, 0.1f}), {}});
    host.add({"soundgate_floats_68E6FC", 0x68E6FC, PlaceType::F32,
              float_bytes({1.5f, 0.8f, 100.0f, 10.0f, 2.0f, 5.0f}), {}});

    // The loading-screen group: the name buffer is empty until the host fills
    // it; the draw holds no screen yet.
    host.text("soundgate_loading_screen_name", set::kNameBuffer, "", 8);
    host.u32("soundgate_loading_screen_draw", set::kLoadingScreenDraw, 0xFFFFFFFF);

    // Read by the hooks: the frame time step (1.0 at the host's normal frame
    // rate) and the value that the script host-value test compares.
    host.f32("soundgate_frame_time_step", set::kFrameTimeStep, 1.0f);
    host.u32("soundgate_script_host_value", set::kScriptHostValue, 1);
}

}  // namespace standin
