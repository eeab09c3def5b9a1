// The collectables' update and render against a recording host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "opbridge/collectables.hpp"

namespace opbridge {
namespace {

// A small host: flat memory, a player's vehicle, and a log of the routines called.
struct FakeHost {
    // The vehicle and the counter's two blocks get separate stretches of the flat memory, so a
    // write to one cannot disturb another. The highest vehicle field used is 0x201, which ends
    // well below 0x2000.
    static constexpr std::uint32_t kVehicle = 0x1000;
    static constexpr std::uint32_t kCounterEntity = 0x2000;
    static constexpr std::uint32_t kCounterRecord = 0x2800;

    CollectablePlaces places{0x100, 0x104, 0x108, 0x10C, 0x110, 0x114, 0x118};
    const CollectablePlaces& at = places;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x4000, 0);
    std::uint32_t vehicle = kVehicle;
    bool touching = true;
    bool in_view = true;
    float screen_depth = 10.0f;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> destroyed;
    struct Sprite {
        float w, h, recip_z;
    };
    std::vector<Sprite> sprites;
    std::vector<std::uint32_t> turned;
    // The object pool: handle h names the object at 0x10000 + h unless the
    // game has deleted it.
    std::vector<std::uint32_t> deleted_by_game;
    std::vector<std::uint32_t> looked_up;

    FakeHost() {
        // The reach is kept squared: 2500 stands for 50 units. The phase step is 2 pi / 1024, so
        // 1024 phases make one full turn.
        set_f32(places.reach_squared, 2500.0f);
        set_f32(places.touch_radius, 3.0f);
        set_f32(places.phase_step, 0.0061359233f);
        set_f32(places.depth_scale, 20.0f);
        // The draw state value is reached in two steps: this place holds the address 0x300, and
        // the word there is the value handed on.
        set_u32(places.draw_state_record, 0x300);
        set_u32(0x300, 0xABCD);
        set_u32(kCounterEntity + 0x5F4, kCounterRecord);
    }

    std::uint8_t u8(std::uint32_t a) const { return memory.at(a); }
    std::uint32_t u32(std::uint32_t a) const {
        std::uint32_t v;
        // Checking the last of the four bytes makes at() throw when the value would run past the
        // end of memory; stepping back 3 gives its start. The copy avoids any demand on alignment.
        std::memcpy(&v, &memory.at(a + 3) - 3, 4);
        return v;
    }
    float f32(std::uint32_t a) const {
        float v;
        std::memcpy(&v, &memory.at(a + 3) - 3, 4);
        return v;
    }
    void set_u8(std::uint32_t a, std::uint8_t v) { memory.at(a) = v; }
    void set_u32(std::uint32_t a, std::uint32_t v) { std::memcpy(&memory.at(a + 3) - 3, &v, 4); }
    void set_f32(std::uint32_t a, float v) { std::memcpy(&memory.at(a + 3) - 3, &v, 4); }

    std::uint32_t player_vehicle() { return vehicle; }
    bool touches(std::uint32_t, float, float, float, float radius) {
        calls.push_back("touches " + std::to_string(radius));
        return touching;
    }
    std::uint32_t counter_entity() { return kCounterEntity; }
    void counter_raised(std::uint32_t record) { calls.push_back("raised " + std::to_string(u32(record))); }
    void play(std::uint32_t number) { calls.push_back("play " + std::to_string(number)); }
    std::uint32_t object_of(std::uint32_t handle) {
        looked_up.push_back(handle);
        if (std::find(deleted_by_game.begin(), deleted_by_game.end(), handle) != deleted_by_game.end()) return 0;
        return 0x10000 + handle;
    }
    void destroy(std::uint32_t entity) { destroyed.push_back(entity); }
    void draw_state(std::uint32_t a, std::uint32_t b) {
        calls.push_back("state " + std::to_string(a) + "," + std::to_string(b));
    }
    bool project(const float*, float* screen, float& w, float& h) {
        screen[0] = 100;
        screen[1] = 200;
        screen[2] = screen_depth;
        w = 10;
        h = 5;
        return in_view;
    }
    void sprite(float, float, float, float w, float h, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                std::uint32_t intensity, float recip_z, std::uint32_t alpha) {
        EXPECT_EQ(r, 100u);
        EXPECT_EQ(g, 50u);
        EXPECT_EQ(b, 5u);
        EXPECT_EQ(intensity, 255u);
        EXPECT_EQ(alpha, 255u);
        sprites.push_back({w, h, recip_z});
    }
    void turn(std::uint32_t object, float) { turned.push_back(object); }
    float sine(float angle) { return std::sin(angle); }
};

// Builds an active state with the given records filled and the others zero. The items stand at (1,
// 1, 1), within reach of a vehicle at the origin (squared distance 2 on the ground), and each
// object number tells its record: record 63 gets 0x303F.
CollectableState state_with(std::initializer_list<std::pair<unsigned, std::uint8_t>> items) {
    CollectableState state{};
    state.active = 1;
    for (auto [index, kind] : items) {
        state.items[index].kind = kind;
        state.items[index].position[0] = 1.0f;
        state.items[index].position[1] = 1.0f;
        state.items[index].position[2] = 1.0f;
        state.items[index].obj = 0x3000 + index;
    }
    return state;
}

TEST(UpdateCollectables, ThreeTouchedRaceItemsCountThree) {
    FakeHost host;
    CollectableState state = state_with({{0, kRaceItem}, {5, kRaceItem}, {63, kRaceItem}, {64, kRaceItem}});
    host.set_u32(host.places.frame_counter, 4);  // quarter 0: records 0..63
    update_collectables(state, host);
    EXPECT_EQ(state.eaten_count, 3);
    for (unsigned i : {0u, 5u, 63u}) {
        EXPECT_EQ(state.items[i].kind, kItemEmpty) << i;
        EXPECT_EQ(state.items[i].obj, 0xFFFFFFFFu) << i;
    }
    EXPECT_EQ(state.items[64].kind, kRaceItem);
    EXPECT_EQ(host.destroyed, (std::vector<std::uint32_t>{0x13000, 0x13005, 0x1303F}));
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "play 87"), 3);
}

TEST(UpdateCollectables, EachCallExaminesTheQuarterOfTheFrameCounter) {
    for (std::uint32_t frame : {0u, 1u, 2u, 3u, 7u}) {
        FakeHost host;
        CollectableState state = state_with({{0, kRaceItem}, {64, kRaceItem}, {128, kRaceItem}, {255, kRaceItem}});
        host.set_u32(host.places.frame_counter, frame);
        update_collectables(state, host);
        // The low two bits of the counter choose 64 records. Frames 3 and 7 both give quarter 3,
        // records 192 to 255, where the test item sits in the last record instead of the first, so
        // the upper end is covered too.
        const unsigned examined = (frame & 3) == 3 ? 255 : (frame & 3) * 64;
        for (unsigned i : {0u, 64u, 128u, 255u})
            EXPECT_EQ(state.items[i].kind, i == examined ? kItemEmpty : kRaceItem) << "frame " << frame << " item " << i;
    }
}

TEST(UpdateCollectables, NothingWithoutVehicleOutOfReachUntouchedOrIdle) {
    struct Case {
        const char* name;
        std::uint32_t vehicle;
        float vehicle_x;
        bool touching;
        std::uint8_t active;
    };
    // Each case spoils one condition and leaves the others fulfilled. At x = 60 the item is 59
    // units away, and 59 squared is 3481, above the limit of 2500.
    const Case cases[] = {
        {"no vehicle", 0, 1.0f, true, 1},
        {"out of reach", FakeHost::kVehicle, 60.0f, true, 1},
        {"not touching", FakeHost::kVehicle, 1.0f, false, 1},
        {"idle", FakeHost::kVehicle, 1.0f, true, 0},
    };
    for (const Case& c : cases) {
        FakeHost host;
        CollectableState state = state_with({{0, kRaceItem}});
        state.active = c.active;
        host.vehicle = c.vehicle;
        host.touching = c.touching;
        host.set_f32(FakeHost::kVehicle + 0x34, c.vehicle_x);
        host.set_f32(FakeHost::kVehicle + 0x38, 1.0f);
        update_collectables(state, host);
        EXPECT_EQ(state.items[0].kind, kRaceItem) << c.name;
        EXPECT_EQ(state.eaten_count, 0) << c.name;
        EXPECT_TRUE(host.destroyed.empty()) << c.name;
    }
}

TEST(UpdateCollectables, ScrambleItemLoadsTheVehicle) {
    FakeHost host;
    const std::uint32_t v = FakeHost::kVehicle;
    host.set_f32(v + 0x34, 1.0f);
    host.set_f32(v + 0x38, 1.0f);
    host.set_f32(v + 0x70, 10.0f);
    host.set_f32(v + 0x74, -20.0f);
    host.set_f32(v + 0x78, 2.0f);
    host.set_f32(v + 0xB8, 1000.0f);
    host.set_f32(v + 0xBC, 4000.0f);
    host.set_f32(v + 0xC0, 1.0f);
    host.set_u8(v + 0x201, 2);
    host.set_u32(FakeHost::kCounterRecord, 100);
    CollectableState state = state_with({{1, kScrambleItem}});
    state.items[1].obj = 0xFFFFFFFFu;
    update_collectables(state, host);
    EXPECT_EQ(host.u8(v + 0x201), 3);
    EXPECT_FLOAT_EQ(host.f32(v + 0x70), 6.5f);
    EXPECT_FLOAT_EQ(host.f32(v + 0x74), -13.0f);
    EXPECT_FLOAT_EQ(host.f32(v + 0x78), 1.3f);
    EXPECT_FLOAT_EQ(host.f32(v + 0xB8), 1250.0f);
    EXPECT_FLOAT_EQ(host.f32(v + 0xBC), 5000.0f);
    EXPECT_FLOAT_EQ(host.f32(v + 0xC0), 1.25f);
    EXPECT_EQ(host.u32(FakeHost::kCounterRecord), 115u);
    EXPECT_EQ(state.items[1].kind, kItemEmpty);
    EXPECT_EQ(state.eaten_count, 0);
    EXPECT_TRUE(host.destroyed.empty());  // the item had no object
    EXPECT_TRUE(host.looked_up.empty());
    const std::vector<std::string> expected{"touches 3.000000", "raised 115", "play 88"};
    EXPECT_EQ(host.calls, expected);
}

// The game deletes an item's object on its own (a world clear, a mission's
// clean-up): its handle names nothing any more. The update and the render
// then give it no host call and drop the handle; the item itself stays, and
// is still collected and drawn.
TEST(Collectables, AnObjectTheGameDeletedGetsNoCallAndItsHandleIsDropped) {
    FakeHost host;
    CollectableState state = state_with({{0, kRaceItem}, {1, kRaceItem}, {64, kRaceItem}});
    host.deleted_by_game = {0x3000, 0x3040};
    host.touching = false;
    render_collectables(state, host);
    EXPECT_EQ(host.turned, std::vector<std::uint32_t>{0x13001});
    EXPECT_EQ(host.sprites.size(), 3u);
    EXPECT_EQ(state.items[0].obj, 0xFFFFFFFFu);
    EXPECT_EQ(state.items[64].obj, 0xFFFFFFFFu);
    EXPECT_EQ(state.items[1].obj, 0x3001u);

    // The update looks every examined item's handle up, also of an item
    // that the vehicle does not reach, and drops it once the object is gone.
    FakeHost unreached;
    unreached.deleted_by_game = {0x3001};
    unreached.vehicle = 0;
    unreached.set_u32(unreached.places.frame_counter, 0);
    update_collectables(state, unreached);
    EXPECT_EQ(unreached.looked_up, std::vector<std::uint32_t>{0x3001});
    EXPECT_EQ(state.items[1].obj, 0xFFFFFFFFu);
    EXPECT_EQ(state.items[1].kind, kRaceItem);

    FakeHost later;
    later.deleted_by_game = {0x3000, 0x3001};
    state.items[0].obj = 0x3000;  // a handle kept: the update looks it up before it collects the item
    later.set_u32(later.places.frame_counter, 0);
    update_collectables(state, later);
    EXPECT_TRUE(later.destroyed.empty());
    EXPECT_EQ(later.looked_up, std::vector<std::uint32_t>{0x3000});
    EXPECT_EQ(state.eaten_count, 2);
    for (unsigned i : {0u, 1u}) {
        EXPECT_EQ(state.items[i].kind, kItemEmpty) << i;
        EXPECT_EQ(state.items[i].obj, 0xFFFFFFFFu) << i;
    }
}

TEST(RenderCollectables, DrawsEveryItemInViewBetweenTheStatePairs) {
    FakeHost host;
    CollectableState state = state_with({{0, kRaceItem}, {7, kScrambleItem}, {9, 3}});
    state.items[7].obj = 0xFFFFFFFFu;
    host.set_u32(host.places.time_counter, 0x401);
    render_collectables(state, host);
    ASSERT_EQ(host.sprites.size(), 2u);  // kind 3 is not drawn
    EXPECT_EQ(host.turned, std::vector<std::uint32_t>{0x13000});
    // item 0: phase (0 + 0x401) & 0x3FF = 1
    EXPECT_FLOAT_EQ(host.sprites[0].w, 0.8f * 10.0f * std::sin(1 * 0.0061359233f));
    EXPECT_FLOAT_EQ(host.sprites[0].h, 0.8f * 5.0f);
    EXPECT_FLOAT_EQ(host.sprites[0].recip_z, 2.0f);
    const std::vector<std::string> expected{"state 8,0",  "state 12,1", "state 10,2", "state 11,2",
                                            "state 1,43981", "state 10,5", "state 11,6", "state 8,1",
                                            "state 12,0"};
    EXPECT_EQ(host.calls, expected);
}

TEST(RenderCollectables, WidthIsZeroWhenThePhaseIsAMultipleOfPi) {
    FakeHost host;
    CollectableState state = state_with({{0, kRaceItem}});
    host.set_f32(host.places.phase_step, 3.14159265f / 512.0f);
    host.set_u32(host.places.time_counter, 512);  // phase 512 x pi/512 = pi
    render_collectables(state, host);
    ASSERT_EQ(host.sprites.size(), 1u);
    // The sine of a float pi is only nearly 0, hence the tolerance. The sprite is still sent to
    // the host, merely with no width.
    EXPECT_NEAR(host.sprites[0].w, 0.0f, 1e-5f);
}

TEST(RenderCollectables, NothingWhenIdleOrOutOfView) {
    FakeHost idle_host;
    CollectableState idle = state_with({{0, kRaceItem}});
    idle.active = 0;
    render_collectables(idle, idle_host);
    // An idle state must not even touch the host's draw states.
    EXPECT_TRUE(idle_host.calls.empty());

    FakeHost far_host;
    far_host.screen_depth = 3000.0f;  // beyond the host's limit of 2500
    CollectableState far = state_with({{0, kRaceItem}});
    render_collectables(far, far_host);
    EXPECT_TRUE(far_host.sprites.empty());
    // Turning depends on visibility as well: an object whose sprite is dropped keeps its heading.
    EXPECT_TRUE(far_host.turned.empty());

    FakeHost hidden_host;
    // The depth is back at its default of 10 here, so only the failed projection can keep the
    // sprite away. The state is reused, since rendering leaves the items in their records.
    hidden_host.in_view = false;
    render_collectables(far, hidden_host);
    EXPECT_TRUE(hidden_host.sprites.empty());
}

}  // namespace
}  // namespace opbridge
