// The memory that code in an emulated process holds: the live blocks of its
// heap and its committed private pages (VirtualAlloc), for leak checks that
// compare two moments. The emulated loader's static TLS blocks are left out:
// the emulator keeps them itself, one per load of a module with a TLS
// directory, and does not give them back when the module is unmapped.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "emu/process.hpp"
#include "emu/process_internals.hpp"

namespace emu {

struct MemoryCensus {
    std::map<std::uint32_t, std::uint32_t> heap_blocks;  // address -> bytes
    std::uint64_t heap_bytes = 0;
    std::map<std::uint32_t, std::uint32_t> private_regions;  // allocation base -> committed bytes
    std::uint64_t private_bytes = 0;

    bool operator==(const MemoryCensus&) const = default;

    // Takes it, without the blocks in `excluded` (memory that is not the
    // code's under test, such as the stand-in host's own).
    static MemoryCensus of(Process& p, const std::vector<std::uint32_t>& excluded = {}) {
        MemoryCensus census;
        std::set<std::uint32_t> left_out(excluded.begin(), excluded.end());
        for (std::uint32_t index = 0; index < p.internals().next_tls_static_index; ++index)
            left_out.insert(p.read_u32(kTlsArrayAddress + 4 * index));
        for (std::uint32_t block : p.heap_blocks()) {
            if (left_out.contains(block)) continue;
            census.heap_blocks[block] = p.heap_size(block);
            census.heap_bytes += census.heap_blocks[block];
        }
        constexpr std::uint32_t kCommitted = 0x1000, kPrivate = 0x20000;
        std::uint32_t address = 0x10000;
        Process::RegionInfo info{};
        while (address < 0x7F000000u && p.virtual_query(address, info) && info.size != 0) {
            if (info.state == kCommitted && info.type == kPrivate && info.base >= kVirtualFloor) {
                census.private_regions[info.allocation_base] += info.size;
                census.private_bytes += info.size;
            }
            address = info.base + info.size;
        }
        return census;
    }

    // What `later` holds that this does not (gained), and what this holds
    // that it does not (lost): blocks and regions by address, with their
    // bytes; a region whose size changed is both.
    struct Difference {
        std::map<std::uint32_t, std::uint32_t> heap_gained, heap_lost;
        std::map<std::uint32_t, std::uint32_t> regions_gained, regions_lost;
        bool empty() const {
            return heap_gained.empty() && heap_lost.empty() && regions_gained.empty() && regions_lost.empty();
        }
    };
    Difference to(const MemoryCensus& later) const {
        Difference d;
        missing_from(later.heap_blocks, heap_blocks, d.heap_gained);
        missing_from(heap_blocks, later.heap_blocks, d.heap_lost);
        missing_from(later.private_regions, private_regions, d.regions_gained);
        missing_from(private_regions, later.private_regions, d.regions_lost);
        return d;
    }

private:
    using Spans = std::map<std::uint32_t, std::uint32_t>;
    static void missing_from(const Spans& these, const Spans& others, Spans& missing) {
        for (const auto& [address, bytes] : these) {
            const auto it = others.find(address);
            if (it == others.end() || it->second != bytes) missing[address] = bytes;
        }
    }
};

}  // namespace emu
