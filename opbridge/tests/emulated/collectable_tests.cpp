// The collectables in the emulated host: the seven opcodes and the three host
// routines that opbridge takes over (reset, update, render).
#include <gtest/gtest.h>

#include <cmath>

#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::Convention;

class Collectables : public ::testing::Test {
protected:
    void SetUp() override {
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        // The host's objects live in its object pool, laid out as the host's
        // pools are (entries, a flag byte per slot: 0x80 free, else the
        // slot's generation; the number of slots); the look-up follows it.
        pool.entries = p.heap_alloc(kPoolSlots * kObjectStride);
        pool.flags = p.heap_alloc(kPoolSlots);
        p.write(pool.flags, std::vector<std::uint8_t>(kPoolSlots, 0x80));
        pool.object = p.heap_alloc(12);
        p.write_u32(pool.object, pool.entries);
        p.write_u32(pool.object + 4, pool.flags);
        p.write_u32(pool.object + 8, kPoolSlots);
        p.write_u32(host.t(0x94DBE0), pool.object);
        p.set_host_routine(0x451C30, {"object lookup", Convention::Thiscall, 1, [this](emu::CallContext& c) {
                                          EXPECT_EQ(c.ecx(), pool.object);
                                          const std::uint32_t index = c.arg(0) >> 8;
                                          if (index >= kPoolSlots || p.read_u8(pool.flags + index) != (c.arg(0) & 0xFF))
                                              return 0u;
                                          return pool.entries + index * kObjectStride;
                                      }});
        host.record_routine(0x4E4070, "allocate", Convention::Cdecl, 1, [this](emu::CallContext& c) {
            EXPECT_EQ(c.arg(0), 404u);
            if (allocation_fails) return 0u;
            const std::uint32_t index = pool.taken++;
            p.write_u8(pool.flags + index, 1);
            return pool.entries + index * kObjectStride;
        });
        host.record_routine(0x4E41B0, "construct", Convention::Thiscall, 2, [this](emu::CallContext& c) {
            const std::uint32_t object = c.ecx();
            p.write_u32(object, p.read_u32(host.new_entity(16)));  // a virtual table with a destructor
            p.write_u8(object + 0x11A, 0xFF);
            p.write_u8(object + 0x52, 0x00);
            p.write_u8(object + 0x51, 0xFF);
            p.write_u8(object + 0x16D, 0xFF);
            created.push_back(object);
            return object;
        });
        // the rotation reset leaves the object at the origin; the block adds the point back
        host.record_routine(0x4DF240, "rotate", Convention::Thiscall, 3, [this](emu::CallContext& c) {
            for (std::uint32_t i = 0; i < 3; ++i) p.write_f32(c.ecx() + 0x30 + 4 * i, 0.0f);
            return 0u;
        });
        host.record_routine(0x4DF8F0, "update matrix", Convention::Thiscall, 0);
        host.record_routine(0x489360, "update object", Convention::Thiscall, 0);
        host.record_routine(0x4DB3F0, "add object", Convention::Cdecl, 1);
        host.record_routine(0x4BC1E0, "player vehicle", Convention::Cdecl, 0,
                            [this](emu::CallContext&) { return player_vehicle; });
        host.record_routine(0x5B7F00, "touches", Convention::Thiscall, 4, [this](emu::CallContext&) {
            if (touches_left == 0) return 0u;
            --touches_left;
            return 1u;
        });
        counter_entity = host.new_entity(0x600);
        counter_record = host.new_entity(0x10);
        p.write_u32(counter_entity + 0x5F4, counter_record);
        host.record_routine(0x4BC120, "counter entity", Convention::Cdecl, 0,
                            [this](emu::CallContext&) { return counter_entity; });
        host.record_routine(0x4D2110, "counter raised", Convention::Thiscall, 0);
        host.record_routine(0x5F9960, "sound", Convention::Thiscall, 2);
        host.record_routine(0x649BA0, "draw state", Convention::Cdecl, 2);
        host.record_routine(0x5778B0, "project", Convention::Cdecl, 5, [this](emu::CallContext& c) {
            const float x = p.read_f32(c.arg(0));
            p.write_f32(c.arg(1), x);
            p.write_f32(c.arg(1) + 4, 100.0f);
            p.write_f32(c.arg(1) + 8, screen_depth);
            p.write_f32(c.arg(2), 8.0f);
            p.write_f32(c.arg(3), 4.0f);
            return 1u;
        });
        host.record_routine(0x576FE0, "sprite", Convention::Cdecl, 11);
        host.record_routine(0x4DF590, "heading", Convention::Thiscall, 1);
        host.record_routine(0x642920, "reduce angle", Convention::Cdecl, 0);
        host.calls.clear();
    }

    // Enters at the host routine's own address, so the call passes through the jump that opbridge
    // placed there. The log is cleared first and afterwards holds this call alone. The stack
    // pointer must be back at the top, or the replacement would unbalance its caller.
    emu::RunResult call_host_routine(std::uint32_t routine) {
        host.calls.clear();
        emu::RunResult r = p.call(host.t(routine), {}, Convention::Cdecl);
        EXPECT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(r.registers.esp, p.stack_top());
        return r;
    }
    void update() { call_host_routine(0x43E4A0); }
    void render() { call_host_routine(0x43E490); }
    void reset() { call_host_routine(0x43E4B0); }
    std::uint32_t eaten() {
        host.run_opcode(0x02C5, {});
        EXPECT_EQ(host.results.size(), 1u);
        // The odd value stands in when the opcode stored no result, so the caller's comparison
        // fails too instead of reading an empty list.
        return host.results.empty() ? 0xEEEE : host.results[0];
    }
    std::vector<HostCall> calls_named(const std::string& name) const {
        std::vector<HostCall> found;
        for (const HostCall& call : host.calls)
            if (call.name == name) found.push_back(call);
        return found;
    }
    // Makes a new vehicle exactly at an object's position, so that object is within reach. The
    // object has to exist already, and a later call replaces the vehicle.
    void put_vehicle_at(std::uint32_t object) {
        player_vehicle = host.new_entity();
        host.set_position(player_vehicle, p.read_f32(object + 0x34), p.read_f32(object + 0x38),
                          p.read_f32(object + 0x3C));
    }

    static constexpr std::uint32_t kPoolSlots = 300, kObjectStride = 0x200;
    OpbridgeProcess host;
    emu::Process& p = host.process();
    struct {
        std::uint32_t object = 0, entries = 0, flags = 0, taken = 0;
    } pool;
    bool allocation_fails = false;
    std::uint32_t player_vehicle = 0;
    std::uint32_t touches_left = 0;
    std::uint32_t counter_entity = 0, counter_record = 0;
    float screen_depth = 10.0f;
    std::vector<std::uint32_t> created;
};

TEST_F(Collectables, RaceThenScrambleFillTheNextEmptyRecordsWithObjects) {
    host.run_opcode(0x02C3, {0});
    ASSERT_EQ(created.size(), 106u);
    for (const HostCall& call : calls_named("construct")) {
        EXPECT_EQ(call.args, (std::vector<std::uint32_t>{370, 1}));
    }
    // the first race object stands at the first route point, marked as the host expects
    const std::uint32_t first = created[0];
    EXPECT_FLOAT_EQ(p.read_f32(first + 0x34), 578.6222f);
    EXPECT_FLOAT_EQ(p.read_f32(first + 0x38), -155.1369f);
    EXPECT_FLOAT_EQ(p.read_f32(first + 0x3C), 10.9699f);
    EXPECT_EQ(p.read_u8(first + 0x16C), 2);
    EXPECT_EQ(p.read_u8(first + 0x11A), 0xFD);
    EXPECT_EQ(p.read_u8(first + 0x52), 0x02);
    EXPECT_EQ(p.read_u8(first + 0x51), 0xFE);
    EXPECT_EQ(p.read_u8(first + 0x16D), 0xFE);
    // The route's end point (0, 0, 0) places nothing: object 105 is the last of the 106 and stands
    // on the given last point.
    EXPECT_FLOAT_EQ(p.read_f32(created[105] + 0x34), 1235.3301f);
    const auto rotate = calls_named("rotate");
    ASSERT_EQ(rotate.size(), 106u);
    EXPECT_EQ(rotate[0].ecx, first + 4);
    EXPECT_EQ(rotate[0].args, (std::vector<std::uint32_t>{f32_bits(0.0f), f32_bits(0.0f), f32_bits(1.0f)}));
    EXPECT_EQ(calls_named("add object").size(), 106u);

    created.clear();
    host.run_opcode(0x02C7, {1, 2, 3, 4, 5});
    ASSERT_EQ(created.size(), 90u);
    // This holds because the log starts anew with each opcode; the race's constructions with 370
    // are no longer in it.
    for (const HostCall& call : calls_named("construct")) EXPECT_EQ(call.args[0], 371u);

    render();
    // 106 race items and 90 scramble items make 196, so the second run took free records and
    // overwrote none.
    EXPECT_EQ(calls_named("sprite").size(), 196u);
}

TEST_F(Collectables, OtherRaceNumbersPlaceNothing) {
    // Only race number 0 has a route. For any other number tried here, not even an allocation may
    // be attempted.
    host.run_opcode(0x02C3, {1});
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(host.calls.empty());
    render();
    update();
    EXPECT_TRUE(host.calls.empty()) << "the collectables stay idle";
}

TEST_F(Collectables, PlacingStopsWhenEveryRecordIsTaken) {
    // Three runs ask for 318 items, but there are 256 records. The first two take 212, and the
    // third places 44 before it has to stop.
    for (int i = 0; i < 3; ++i) host.run_opcode(0x02C3, {0});
    EXPECT_EQ(created.size(), 256u);
    render();
    EXPECT_EQ(calls_named("sprite").size(), 256u);
}

TEST_F(Collectables, ItemsWithoutObjectsAreStillPlacedAndDrawn) {
    allocation_fails = true;
    host.run_opcode(0x02C3, {0});
    EXPECT_TRUE(created.empty());
    render();
    EXPECT_EQ(calls_named("sprite").size(), 106u);
    // Turning needs an object, so it is left out, while the sprite depends only on the record.
    EXPECT_TRUE(calls_named("heading").empty());
}

TEST_F(Collectables, ThreeTouchedRaceItemsCountThreeUntilReset) {
    host.run_opcode(0x02C3, {0});
    // Neighbouring points of the race route lie about 8 units apart (some 844 units in 105 steps),
    // so the items after the first are near the vehicle too and can use up the remaining touches.
    put_vehicle_at(created[0]);
    p.write_u32(host.t(0xA0D898), 0);  // quarter 0: records 0..63
    touches_left = 3;
    update();
    EXPECT_EQ(calls_named("sound").size(), 3u);
    EXPECT_EQ(calls_named("sound")[0].args, (std::vector<std::uint32_t>{87, 0}));
    EXPECT_EQ(calls_named("sound")[0].ecx, host.t(0xA10B8A));
    EXPECT_EQ(host.destroyed.size(), 3u);
    EXPECT_EQ(eaten(), 3u);
    host.run_opcode(0x02D9, {});
    // The count survives from one update to the next and goes back to 0 only by this opcode here;
    // the items already taken stay gone.
    EXPECT_EQ(eaten(), 0u);
}

// The generator is seeded at load with the low word of the performance
// counter (0x23456789 in the emulated process); its first draws choose the
// third scramble route, then the second (state x 1664525 + 1013904223, the
// route (state x 3) >> 32: states 0xCA96CB54 and 0x764EBEA3). Each start
// copies the whole route: its items stand on its first and last points.
TEST_F(Collectables, SeededDrawsChooseTheScrambleRoutes) {
    struct Point {
        float x, y, z;
    };
    const auto expect_at = [&](std::uint32_t object, Point point) {
        // Exact comparison is possible because the route's two ends are stored as given, not
        // computed, and the position is added to zeros left by the rotation.
        EXPECT_EQ(p.read_f32(object + 0x34), point.x);
        EXPECT_EQ(p.read_f32(object + 0x38), point.y);
        EXPECT_EQ(p.read_f32(object + 0x3C), point.z);
    };
    // The first state is about 0.79 of 2^32; times 3 that is 2.37, so index 2. The second is about
    // 0.46, giving 1.39 and index 1. Each test loads afresh, so the draws repeat.
    host.run_opcode(0x02C7, {0, 0, 0, 0, 0});
    ASSERT_EQ(created.size(), 90u);
    expect_at(created[0], {-1374.3750f, -224.1250f, 49.2963f});
    expect_at(created[89], {-1402.5000f, -178.0313f, 49.3713f});
    host.run_opcode(0x02C7, {0, 0, 0, 0, 0});
    ASSERT_EQ(created.size(), 180u);
    // The second run adds to the list: its 90 objects have the indices 90 to 179.
    expect_at(created[90], {-1317.3438f, -178.0313f, 39.5214f});
    expect_at(created[179], {-1370.4688f, -227.2500f, 48.8271f});
}

TEST_F(Collectables, AScrambleItemLoadsTheVehicleAndResetCarriedUnloadsIt) {
    host.run_opcode(0x02C7, {0, 0, 0, 0, 0});
    ASSERT_EQ(created.size(), 90u);
    put_vehicle_at(created[0]);
    const std::uint32_t v = player_vehicle;
    p.write_f32(v + 0x70, 10.0f);
    p.write_f32(v + 0xB8, 1000.0f);
    p.write_f32(v + 0xBC, 2000.0f);
    p.write_f32(v + 0xC0, 1.0f);
    p.write_u32(counter_record, 40);
    p.write_u32(host.t(0xA0D898), 4);
    // One touch only: a second one would apply the factors again, for instance turning 1250 into
    // 1562.5.
    touches_left = 1;
    update();
    EXPECT_EQ(p.read_u8(v + 0x201), 1);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0x70), 6.5f);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0xB8), 1250.0f);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0xBC), 2500.0f);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0xC0), 1.25f);
    // Again 15 is added, here with the carried count going from 0 to 1.
    EXPECT_EQ(p.read_u32(counter_record), 55u);
    EXPECT_EQ(calls_named("counter raised").at(0).ecx, counter_record);
    EXPECT_EQ(calls_named("sound").at(0).args, (std::vector<std::uint32_t>{88, 0}));
    EXPECT_EQ(eaten(), 0u) << "scramble items are not race items";

    host.run_opcode(0x02C8, {});
    EXPECT_EQ(host.results, std::vector<std::uint32_t>{1});
    // Unloading clears the carried count and takes the 1.25 back out of the three values from
    // 0xB8, so 1250 returns to 1000.
    host.run_opcode(0x02C9, {});
    EXPECT_EQ(p.read_u8(v + 0x201), 0);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0xB8), 1000.0f);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0xBC), 2000.0f);
    EXPECT_FLOAT_EQ(p.read_f32(v + 0xC0), 1.0f);
}

TEST_F(Collectables, CarriedCountIsZeroWithoutVehicle) {
    player_vehicle = 0;
    host.run_opcode(0x02C8, {});
    // The opcode still stores a result without a vehicle; a script waiting for one must not read a
    // stale value.
    EXPECT_EQ(host.results, std::vector<std::uint32_t>{0});
    host.run_opcode(0x02C9, {});  // nothing to unload
}

TEST_F(Collectables, ClearingDestroysEveryObjectAndIdlesUpdateAndRender) {
    host.run_opcode(0x02C3, {0});
    host.run_opcode(0x02C6, {});
    // Objects are destroyed in the order they were placed, and each one is also announced as
    // removed.
    EXPECT_EQ(host.destroyed, created);
    EXPECT_EQ(host.removal_notices, created);
    // A vehicle and plenty of touches are supplied, so a lack of either cannot be the reason that
    // nothing happens.
    player_vehicle = host.new_entity();
    touches_left = 100;
    update();
    render();
    EXPECT_TRUE(host.calls.empty());
    host.run_opcode(0x02C6, {});
    // The list of destroyed objects runs on across opcodes, so an unchanged size means that the
    // second clearing found no object left in the records.
    EXPECT_EQ(host.destroyed.size(), created.size()) << "no object is destroyed twice";
}

TEST_F(Collectables, ResetEmptiesTheRecordsWithoutTouchingObjects) {
    host.run_opcode(0x02C3, {0});
    reset();
    // Unlike the clearing opcode, the reset only forgets the objects and leaves them to the host.
    EXPECT_TRUE(host.destroyed.empty());
    render();
    EXPECT_TRUE(host.calls.empty());
    // the records are free again
    created.clear();
    host.run_opcode(0x02C3, {0});
    EXPECT_EQ(created.size(), 106u);
}

TEST_F(Collectables, RenderTurnsObjectsAndDrawsPulsingSprites) {
    host.run_opcode(0x02C3, {0});
    // Only the low ten bits count: 0x500 & 0x3FF is 256, a quarter of a turn, where the sine has
    // its peak.
    p.write_u32(host.t(0x974B2C), 0x400 + 256);  // time counter: item i has phase 256 + i
    render();
    const auto names = host.call_names();
    const auto states = calls_named("draw state");
    ASSERT_EQ(states.size(), 9u);
    const std::vector<std::vector<std::uint32_t>> expected{{8, 0},  {12, 1}, {10, 2}, {11, 2}, {1, 5},
                                                           {10, 5}, {11, 6}, {8, 1},  {12, 0}};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(states[i].args, expected[i]) << i;
    // With a draw state call at both ends, all sprites and turns lie between setting the states
    // and putting them back.
    EXPECT_EQ(names.front(), "draw state");
    EXPECT_EQ(names.back(), "draw state");
    const auto sprites = calls_named("sprite");
    ASSERT_EQ(sprites.size(), 106u);
    // item 0: phase 256 x (2 pi / 1024) = pi / 2, sine 1
    EXPECT_NEAR(sprites[0].f(3), 0.8f * 8.0f, 1e-4f);
    EXPECT_FLOAT_EQ(sprites[0].f(4), 0.8f * 4.0f);
    EXPECT_EQ(std::vector<std::uint32_t>(sprites[0].args.begin() + 5, sprites[0].args.begin() + 9),
              (std::vector<std::uint32_t>{100, 50, 5, 255}));
    // The scale in this host is 40, so at depth 10 the reciprocal depth is 4.
    EXPECT_FLOAT_EQ(sprites[0].f(9), 40.0f / 10.0f);
    EXPECT_EQ(sprites[0].args[10], 255u);
    EXPECT_FLOAT_EQ(sprites[0].f(0), 578.6222f);
    // item 256 - 256 = ... item 0 of phase 512 would be pi: width 0
    p.write_u32(host.t(0x974B2C), 512);
    render();
    // The second render cleared the log, so this is the new sprite of item 0. Its phase of 512
    // gives pi, apart from rounding.
    EXPECT_NEAR(calls_named("sprite")[0].f(3), 0.0f, 1e-5f);
    const auto headings = calls_named("heading");
    ASSERT_EQ(headings.size(), 106u);
    EXPECT_EQ(headings[0].ecx, created[0] + 4);
    EXPECT_FLOAT_EQ(headings[0].f(0), 512 * 0.0061359233f);
    // The heading goes to the host as phase times step, here about 3.1416, without a detour
    // through the host's angle reduction.
    EXPECT_TRUE(calls_named("reduce angle").empty());
}

TEST_F(Collectables, ItemsBeyondTheDepthLimitAreNotDrawn) {
    host.run_opcode(0x02C3, {0});
    // Exactly at the limit counts as too far: an item is drawn only at a depth below 2500.
    screen_depth = 2500.0f;
    render();
    EXPECT_TRUE(calls_named("sprite").empty());
    EXPECT_TRUE(calls_named("heading").empty());
}

}  // namespace
}  // namespace opbridge::emulated
