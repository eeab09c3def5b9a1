/*
 * Gathers the host's data places and code places into one list, sorted by base-layout address. The
 * typed helpers turn a value into bytes and pass it to add, which refuses empty places and address
 * words that stick out of their place. host_description runs the describe functions, adds the
 * assembled sections, then sorts, checks for overlaps and keeps the result for all callers. The
 * sorting matters to place_at, whose binary search is right only on a sorted list; find scans by
 * name and works in any order.
 */
#include "standin/host/host_description.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/packed_string.hpp"
#include "common/patch.hpp"
#include "standin/host/host_code.hpp"
#include "standin/layout/release_layout.hpp"

namespace standin {

namespace {

std::vector<std::uint8_t> le_bytes(std::uint32_t value, unsigned width) {
    std::vector<std::uint8_t> bytes(width);
    quayside::encode_le(value, width, bytes.data());
    return bytes;
}

[[noreturn]] void description_fault(const std::string& message) {
    std::fprintf(stderr, "stand-in host description: %s\n", message.c_str());
    std::abort();
}

// Sorts the caller's list in place, and the caller goes on to use that order. Once sorted,
// comparing neighbours is enough to rule out every overlap. Places may touch: one of 4 bytes at
// 0x1000 ends at 0x1004, and the next may start there.
void check_no_overlaps(std::vector<Place>& places) {
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < places.size(); ++i)
        if (places[i].address < places[i - 1].end())
            description_fault("place " + places[i].name + " overlaps " + places[i - 1].name);
}

}  // namespace

void HostDescription::add(Place place) {
    if (place.bytes.empty()) description_fault("place " + place.name + " is empty");
    // An address word takes 4 bytes, so the last offset accepted in an 8-byte place is 4.
    for (std::uint32_t offset : place.address_words)
        if (offset + 4 > place.bytes.size()) description_fault("address word outside place " + place.name);
    places_.push_back(std::move(place));
}

void HostDescription::u8(std::string name, std::uint32_t address, std::uint8_t value) {
    add({std::move(name), address, PlaceType::U8, {value}, {}});
}

void HostDescription::u16(std::string name, std::uint32_t address, std::uint16_t value) {
    add({std::move(name), address, PlaceType::U16, le_bytes(value, 2), {}});
}

void HostDescription::u32(std::string name, std::uint32_t address, std::uint32_t value) {
    add({std::move(name), address, PlaceType::U32, le_bytes(value, 4), {}});
}

void HostDescription::f32(std::string name, std::uint32_t address, float value) {
    std::uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, stored as
    // 00 00 80 3F.
    std::memcpy(&bits, &value, 4);
    add({std::move(name), address, PlaceType::F32, le_bytes(bits, 4), {}});
}

void HostDescription::bytes(std::string name, std::uint32_t address, std::vector<std::uint8_t> contents) {
    add({std::move(name), address, PlaceType::Bytes, std::move(contents), {}});
}

void HostDescription::text(std::string name, std::uint32_t address, std::string_view contents,
                           std::uint32_t slot_length) {
    // The extra byte is the terminating zero, so a 16-byte slot takes at most 15 characters. The
    // slot starts out zeroed, which supplies both the terminator and the padding.
    if (contents.size() + 1 > slot_length) description_fault("text too long for " + name);
    std::vector<std::uint8_t> slot(slot_length, 0);
    std::copy(contents.begin(), contents.end(), slot.begin());
    add({std::move(name), address, PlaceType::Text, std::move(slot), {}});
}

void HostDescription::packed(std::string name, std::uint32_t address, std::string_view contents,
                             std::uint32_t slot_length) {
    if (contents.size() + 1 > slot_length) description_fault("packed string too long for " + name);
    add({std::move(name), address, PlaceType::Text, quayside::encode_packed_string(contents, slot_length), {}});
}

void HostDescription::host_address(std::string name, std::uint32_t address, std::uint32_t target) {
    // The {0} marks the word at offset 0 as a host address, so build_host_image translates it. The
    // same value added through u32 would stay unchanged in every layout.
    add({std::move(name), address, PlaceType::U32, le_bytes(target, 4), {0}});
}

void HostDescription::host_address_table(std::string name, std::uint32_t address,
                                         const std::vector<std::uint32_t>& targets) {
    Place place{std::move(name), address, PlaceType::U32, {}, {}};
    for (std::uint32_t target : targets) {
        // The offset is taken before the word is appended, which gives 0, 4, 8 and so on. An empty
        // target list leaves the place without bytes, and add aborts.
        place.address_words.push_back(static_cast<std::uint32_t>(place.bytes.size()));
        const auto word = le_bytes(target, 4);
        place.bytes.insert(place.bytes.end(), word.begin(), word.end());
    }
    add(std::move(place));
}

const Place* HostDescription::find(std::string_view name) const {
    for (const Place& place : places_)
        if (place.name == name) return &place;
    return nullptr;
}

const Place* HostDescription::place_at(std::uint32_t address) const {
    // Finds the first place that starts after the address; only the one before it can contain the
    // address. With places at 0x1000 to 0x1004 and from 0x1010, 0x1002 gives the first, while
    // 0x1008 falls in the gap and gives null.
    auto it = std::upper_bound(places_.begin(), places_.end(), address,
                               [](std::uint32_t a, const Place& p) { return a < p.address; });
    if (it == places_.begin()) return nullptr;
    --it;
    return address < it->end() ? &*it : nullptr;
}

const HostDescription& host_description() {
    static const HostDescription description = [] {
        HostDescription host;
        describe_common_places(host);
        describe_script_places(host);
        describe_launcher_places(host);
        describe_opbridge_places(host);
        describe_soundgate_places(host);
        describe_streetflow_places(host);
        // Place addresses are in the base layout, so the sections are taken from the first
        // release. Images of other layouts take their code bytes from their own assembled file,
        // not from these places.
        const AssembledHostCode& code = assembled_host_code(kFirstRelease);
        for (const CodeSection& section : code.sections) {
            Place place{section.name, section.address, PlaceType::Code, {}, {}};
            const auto bytes = code.bytes_at(section.address, section.length);
            place.bytes.assign(bytes.begin(), bytes.end());
            host.add(std::move(place));
        }
        std::vector<Place> sorted = host.places();
        check_no_overlaps(sorted);
        HostDescription result;
        for (Place& place : sorted) result.add(std::move(place));
        return result;
    }();
    return description;
}

}  // namespace standin
