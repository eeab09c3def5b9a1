// The stand-in host: one description of every host place that a deliverable
// reads, writes, patches or calls, with plausible initial contents in the base
// layout. Two sources make it up:
//   - code places: host instructions written as assembly (code/*.inc, included
//     by code/host_code.asm), one NASM section per place, assembled once per
//     release layout so that every place and every branch between places sits
//     where the stand-in version service says;
//   - data places: tables, strings and values built here in C++ (places/*.cpp).
// From it the image of each variant is built (host_image.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// How a place's bytes are best shown in a report.
enum class PlaceType : std::uint8_t { Bytes, U8, U16, U32, F32, Text, Code };

struct Place {
    std::string name;
    std::uint32_t address = 0;  // base layout
    PlaceType type = PlaceType::Bytes;
    std::vector<std::uint8_t> bytes;  // base-layout contents
    // Offsets into `bytes` of 32-bit words that hold base-layout host
    // addresses; each variant holds them translated.
    std::vector<std::uint32_t> address_words;

    std::uint32_t end() const { return address + static_cast<std::uint32_t>(bytes.size()); }
};

class HostDescription {
public:
    void add(Place place);

    void u8(std::string name, std::uint32_t address, std::uint8_t value);
    void u16(std::string name, std::uint32_t address, std::uint16_t value);
    void u32(std::string name, std::uint32_t address, std::uint32_t value);
    void f32(std::string name, std::uint32_t address, float value);
    void bytes(std::string name, std::uint32_t address, std::vector<std::uint8_t> contents);
    // A zero-terminated text in a slot of `slot_length` bytes, the rest zero.
    void text(std::string name, std::uint32_t address, std::string_view contents, std::uint32_t slot_length);
    // A packed string: the text, a zero byte and 0xFF up to `slot_length`.
    void packed(std::string name, std::uint32_t address, std::string_view contents, std::uint32_t slot_length);
    // A word that holds the base-layout address `target` (translated in each variant).
    void host_address(std::string name, std::uint32_t address, std::uint32_t target);
    // A table of words that hold base-layout addresses.
    void host_address_table(std::string name, std::uint32_t address, const std::vector<std::uint32_t>& targets);

    const std::vector<Place>& places() const { return places_; }
    const Place* find(std::string_view name) const;
    // The place that contains `address` (base layout), or null.
    const Place* place_at(std::uint32_t address) const;

private:
    std::vector<Place> places_;
};

// Data places, one function per subsystem that needs them.
void describe_common_places(HostDescription& host);
void describe_script_places(HostDescription& host);
void describe_launcher_places(HostDescription& host);
void describe_opbridge_places(HostDescription& host);
void describe_soundgate_places(HostDescription& host);
void describe_streetflow_places(HostDescription& host);

// Every place of the stand-in host: the data places above and the code places
// of the assembled host code (named after their sections), sorted by address.
// Overlapping places are a build error of the description and abort.
const HostDescription& host_description();

}  // namespace standin
