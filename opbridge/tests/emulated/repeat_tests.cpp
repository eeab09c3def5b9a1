// opbridge attached and detached again and again in one emulated host
// process: after every detach the host is as it was, and the memory that
// opbridge allocates (heap blocks and private pages) does not grow.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "emu/process_internals.hpp"
#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

struct MemoryCensus {
    std::uint64_t heap_bytes = 0, heap_blocks = 0;        // live blocks of the process heap
    std::uint64_t private_bytes = 0, private_regions = 0;  // committed pages of VirtualAlloc
    bool operator==(const MemoryCensus&) const = default;
};

// The emulated loader's static TLS blocks: one per load of a module with a
// TLS directory, kept on the heap by the emulator itself (it does not give
// them back when the module is unmapped), so not opbridge's memory.
std::set<std::uint32_t> loader_tls_blocks(emu::Process& p) {
    std::set<std::uint32_t> blocks;
    for (std::uint32_t index = 0; index < p.internals().next_tls_static_index; ++index)
        blocks.insert(p.read_u32(emu::kTlsArrayAddress + 4 * index));
    return blocks;
}

MemoryCensus take_census(emu::Process& p) {
    MemoryCensus census;
    const std::set<std::uint32_t> excluded = loader_tls_blocks(p);
    // Heap blocks start 16 bytes apart; a live one reports its size.
    for (std::uint32_t a = emu::kHeapBase; a < emu::kHeapBase + emu::kHeapSize; a += 16)
        if (const std::uint32_t size = p.heap_size(a); size != 0 && !excluded.contains(a)) {
            census.heap_bytes += size;
            ++census.heap_blocks;
        }
    constexpr std::uint32_t kCommitted = 0x1000, kPrivate = 0x20000;
    std::uint32_t address = 0x10000;
    emu::Process::RegionInfo info{};
    while (address < 0x7F000000u && p.virtual_query(address, info) && info.size != 0) {
        if (info.state == kCommitted && info.type == kPrivate && info.base >= emu::kVirtualFloor) {
            census.private_bytes += info.size;
            if (info.base == info.allocation_base) ++census.private_regions;
        }
        address = info.base + info.size;
    }
    return census;
}

TEST(AttachRepeatedly, AThousandCyclesLeaveTheHostAndTheMemoryAsTheyWere) {
    constexpr int kCycles = 1000;
    OpbridgeProcess host;
    emu::Process& p = host.process();
    const MemoryCensus before = take_census(p);

    // The first cycle: what one attach takes while it is attached.
    ASSERT_TRUE(host.load().ok());
    const MemoryCensus attached = take_census(p);
    ASSERT_TRUE(host.unload().ok());
    const MemoryCensus after_one = take_census(p);
    const std::uint64_t instructions_one = p.instructions();

    for (int cycle = 1; cycle < kCycles; ++cycle) {
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << "cycle " << cycle << ": " << loaded.error;
        const auto unloaded = host.unload();
        ASSERT_TRUE(unloaded.ok()) << "cycle " << cycle << ": " << unloaded.describe();
        if (cycle % 100 == 0) {
            ASSERT_TRUE(p.host_changes().empty()) << "cycle " << cycle;
            ASSERT_EQ(take_census(p), after_one) << "cycle " << cycle;
            p.clear_records();
        }
    }
    const MemoryCensus after = take_census(p);
    EXPECT_TRUE(p.host_changes().empty());
    EXPECT_EQ(after, before);
    EXPECT_EQ(after_one, before);
    EXPECT_EQ(p.find_module("opbridge.asi"), nullptr);
    EXPECT_TRUE(p.message_boxes().empty());
    std::printf("opbridge attached and detached %d times: heap %llu bytes in %llu blocks and %llu private bytes in "
                "%llu regions before, %llu/%llu and %llu/%llu while attached, %llu/%llu and %llu/%llu after; "
                "%llu instructions for the first cycle\n",
                kCycles, static_cast<unsigned long long>(before.heap_bytes),
                static_cast<unsigned long long>(before.heap_blocks),
                static_cast<unsigned long long>(before.private_bytes),
                static_cast<unsigned long long>(before.private_regions),
                static_cast<unsigned long long>(attached.heap_bytes),
                static_cast<unsigned long long>(attached.heap_blocks),
                static_cast<unsigned long long>(attached.private_bytes),
                static_cast<unsigned long long>(attached.private_regions),
                static_cast<unsigned long long>(after.heap_bytes), static_cast<unsigned long long>(after.heap_blocks),
                static_cast<unsigned long long>(after.private_bytes),
                static_cast<unsigned long long>(after.private_regions),
                static_cast<unsigned long long>(instructions_one));
}

}  // namespace
}  // namespace opbridge::emulated
