// A memory component attached to an in-memory stand-in host of one variant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"
#include "standin/host/host_image.hpp"

namespace quayside::testing {

struct Host {
    explicit Host(standin::Variant variant = standin::Variant::US10);

    standin::Variant variant;
    ImageProcessMemory system;
    StandinVersionLibrary version{system};
    TGTAMemory memory{system, version};
    HostHandle handle = 0;
    std::uint32_t process_id = 0;

    // The host's memory, also once the component has closed its handle.
    standin::HostImage& image() { return system.process_by_id(process_id)->image; }
    // Where the variant has the base-layout address.
    HostAddress at(HostAddress base) const { return standin::translate(variant, base); }
    std::vector<std::uint8_t> bytes(HostAddress address, std::size_t length) {
        const auto span = image().at(address, length);
        return {span.begin(), span.end()};
    }
    void put(HostAddress address, const std::vector<std::uint8_t>& bytes) { image().write(address, bytes); }
};

// Every address the table gives, in slot order, element getters for every
// element and list getters appended; used to check whole-table properties.
std::vector<HostAddress> all_addresses(const TGTAAddresses& addresses);

std::vector<std::uint8_t> text_bytes(const std::string& text);

}  // namespace quayside::testing
