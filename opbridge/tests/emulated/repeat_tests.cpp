// opbridge attached and detached again and again in one emulated host
// process: after every detach the host is as it was, and the memory that
// opbridge allocates (heap blocks and private pages) does not grow.
#include <gtest/gtest.h>

#include <cstdio>

#include "emu/memory_census.hpp"
#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::MemoryCensus;
// Takes memory censuses around attach and detach cycles in a single emulated process and compares
// them for equality. The first cycle runs apart from the others so that its state while attached
// and its instruction count can be printed; the remaining ones are compared with the census taken
// after it. The loop stops at the first failed load or unload, since later cycles would tell
// nothing.
MemoryCensus take_census(emu::Process& p) { return MemoryCensus::of(p); }

TEST(AttachRepeatedly, AThousandCyclesLeaveTheHostAndTheMemoryAsTheyWere) {
    constexpr int kCycles = 1000;
    OpbridgeProcess host;
    emu::Process& p = host.process();
    // Has to be taken before the first load, because it is the state that the final comparison
    // expects again.
    const MemoryCensus before = take_census(p);

    // The first cycle: what one attach takes while it is attached.
    ASSERT_TRUE(host.load().ok());
    const MemoryCensus attached = take_census(p);
    ASSERT_TRUE(host.unload().ok());
    const MemoryCensus after_one = take_census(p);
    const std::uint64_t instructions_one = p.instructions();

    // Starts at 1 because the first cycle has already run, which makes 1000 in total.
    for (int cycle = 1; cycle < kCycles; ++cycle) {
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << "cycle " << cycle << ": " << loaded.error;
        const auto unloaded = host.unload();
        ASSERT_TRUE(unloaded.ok()) << "cycle " << cycle << ": " << unloaded.describe();
        // The comparison runs at cycles 100, 200 and so on up to 900, which narrows a leak down to
        // a hundred cycles. Clearing the records afterwards limits the next check to changes made
        // since; the last 99 cycles are covered by the checks after the loop.
        if (cycle % 100 == 0) {
            ASSERT_TRUE(p.host_changes().empty()) << "cycle " << cycle;
            ASSERT_EQ(take_census(p), after_one) << "cycle " << cycle;
            p.clear_records();
        }
    }
    const MemoryCensus after = take_census(p);
    EXPECT_TRUE(p.host_changes().empty());
    EXPECT_EQ(after, before);
    // Kept apart from the comparison above: memory taken once by the first cycle and never given
    // back would satisfy the checks inside the loop, which use after_one as their reference.
    EXPECT_EQ(after_one, before);
    EXPECT_EQ(p.find_module("opbridge.asi"), nullptr);
    EXPECT_TRUE(p.message_boxes().empty());
    // The counts are cast because %llu needs exactly unsigned long long, whatever width the census
    // fields and size() have.
    std::printf("opbridge attached and detached %d times: heap %llu bytes in %llu blocks and %llu private bytes in "
                "%llu regions before, %llu/%llu and %llu/%llu while attached, %llu/%llu and %llu/%llu after; "
                "%llu instructions for the first cycle\n",
                kCycles, static_cast<unsigned long long>(before.heap_bytes),
                static_cast<unsigned long long>(before.heap_blocks.size()),
                static_cast<unsigned long long>(before.private_bytes),
                static_cast<unsigned long long>(before.private_regions.size()),
                static_cast<unsigned long long>(attached.heap_bytes),
                static_cast<unsigned long long>(attached.heap_blocks.size()),
                static_cast<unsigned long long>(attached.private_bytes),
                static_cast<unsigned long long>(attached.private_regions.size()),
                static_cast<unsigned long long>(after.heap_bytes),
                static_cast<unsigned long long>(after.heap_blocks.size()),
                static_cast<unsigned long long>(after.private_bytes),
                static_cast<unsigned long long>(after.private_regions.size()),
                static_cast<unsigned long long>(instructions_one));
}

}  // namespace
}  // namespace opbridge::emulated
