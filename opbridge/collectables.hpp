// The collectables' state and the two routines that the host drives every
// frame: the update, which collects the items the player's vehicle touches,
// and the render, which turns and draws them. The route layout, reset and
// clearing are code blocks (blocks/*.asm) that work on the same records.
//
// Platform-neutral: the host is reached only through `Host` (the DLL's one
// calls the host routines; the tests' one records the calls), and host
// entities are 32-bit host addresses read and written through it.
#pragma once

#include <cstdint>

namespace opbridge {

// An item's object is held by its handle in the host's object pool, never by
// its address: the game deletes mission objects on its own (a world clear for
// a new game or a loaded save, a mission's clean-up), and another object may
// then take the pool slot under a new generation. Every use looks the handle
// up first; a handle that names nothing any more is dropped.
inline constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

struct TCollectable {
    float position[3];
    std::uint32_t obj = kNoObject;  // the handle of the host object shown at the item, or kNoObject
    std::uint8_t kind;              // 0 empty, 1 scramble item, 2 race item
};
static_assert(sizeof(TCollectable) == 20, "the blocks address records of 20 bytes");

enum : std::uint8_t { kItemEmpty = 0, kScrambleItem = 1, kRaceItem = 2 };

inline constexpr unsigned kCollectableCount = 256;
inline constexpr unsigned kRecordsPerUpdate = 64;

struct CollectableState {
    TCollectable items[kCollectableCount];
    std::uint8_t active;
    std::int32_t eaten_count;
};

// Host places and constants of the collectables (base layout).
namespace collectable_host {
inline constexpr std::uint32_t kFrameCounter = 0xA0D898;
inline constexpr std::uint32_t kTimeCounter = 0x974B2C;
inline constexpr std::uint32_t kReachSquared = 0x6883B8;  // also the farthest screen depth drawn
inline constexpr std::uint32_t kTouchRadius = 0x688204;
inline constexpr std::uint32_t kPhaseStep = 0x6882C8;
inline constexpr std::uint32_t kDepthScale = 0x6882A8;
inline constexpr std::uint32_t kDrawStateRecord = 0x695550;
inline constexpr std::uint32_t kCarriedCount = 0x201;
inline constexpr std::uint32_t kCounterRecordField = 0x5F4;
inline constexpr float kSpeedFactor = 0.65f;
inline constexpr float kMassAddend = 250.0f;
inline constexpr float kSpriteScale = 0.8f;
inline constexpr float kAngleStep = 0.0061359233f;  // 2 pi / 1024
inline constexpr std::int32_t kCounterIncrement = 15;
inline constexpr std::uint32_t kRaceSound = 87;
inline constexpr std::uint32_t kScrambleSound = 88;
}  // namespace collectable_host

// The host places above, translated once when the routines are built.
struct CollectablePlaces {
    std::uint32_t frame_counter, time_counter, reach_squared, touch_radius, phase_step, depth_scale, draw_state_record;
};

template <class Translate>
CollectablePlaces translate_places(Translate&& translate) {
    namespace h = collectable_host;
    return {translate(h::kFrameCounter), translate(h::kTimeCounter), translate(h::kReachSquared),
            translate(h::kTouchRadius),  translate(h::kPhaseStep),   translate(h::kDepthScale),
            translate(h::kDrawStateRecord)};
}

// Host interface expected of `Host`:
//   uint8_t u8(addr); uint32_t u32(addr); float f32(addr);
//   void set_u8(addr, v); void set_u32(addr, v); void set_f32(addr, v);
//   const CollectablePlaces& at;                     // translated places
//   uint32_t player_vehicle();                       // 0x4BC1E0
//   bool touches(vehicle, x, y, z, radius);          // 0x5B7F00
//   uint32_t counter_entity();                       // 0x4BC120
//   void counter_raised(record);                     // 0x4D2110
//   void play(number);                               // 0x5F9960 on the host object, (number, 0)
//   uint32_t object_of(handle);                      // 0x451C30 on the object pool: the object, or 0
//   void destroy(entity);                            // 0x4DB310, then the entity's destructor
//   void draw_state(a, b);                           // 0x649BA0
//   bool project(const float pos[3], float screen[3], float& w, float& h);  // 0x5778B0
//   void sprite(x, y, z, w, h, r, g, b, intensity, recip_z, alpha);        // 0x576FE0
//   void turn(object, angle);                        // 0x4DF590 on object + 4, 0x4DF8F0, 0x489360
//   float sine(angle);                               // fsin with the host's reduction

// UpdateCollectable for record `item`.
template <class Host>
void update_collectable(CollectableState& state, TCollectable& item, Host& host) {
    namespace h = collectable_host;
    const std::uint32_t v = host.player_vehicle();
    if (v == 0) return;
    const float dx = host.f32(v + 0x34) - item.position[0];
    const float dy = host.f32(v + 0x38) - item.position[1];
    if (!(dx * dx + dy * dy < host.f32(host.at.reach_squared))) return;
    if (!host.touches(v, item.position[0], item.position[1], item.position[2],
                      host.f32(host.at.touch_radius)))
        return;
    if (item.kind == kScrambleItem) {
        host.set_u8(v + h::kCarriedCount, static_cast<std::uint8_t>(host.u8(v + h::kCarriedCount) + 1));
        const float mass = host.f32(v + 0xB8);
        for (std::uint32_t field : {0x70u, 0x74u, 0x78u}) host.set_f32(v + field, host.f32(v + field) * h::kSpeedFactor);
        const float factor = (h::kMassAddend + mass) / mass;
        for (std::uint32_t field : {0xB8u, 0xBCu, 0xC0u}) host.set_f32(v + field, host.f32(v + field) * factor);
        const std::uint32_t record = host.u32(host.counter_entity() + h::kCounterRecordField);
        host.set_u32(record, host.u32(record) + static_cast<std::uint32_t>(h::kCounterIncrement));
        host.counter_raised(record);
        host.play(h::kScrambleSound);
    } else if (item.kind == kRaceItem) {
        ++state.eaten_count;
        host.play(h::kRaceSound);
    }
    item.kind = kItemEmpty;
    if (item.obj != kNoObject) {
        if (const std::uint32_t object = host.object_of(item.obj)) host.destroy(object);
        item.obj = kNoObject;
    }
}

// UpdateCollectables: one quarter of the records per call, chosen by the
// host's frame counter. Each item's handle is looked up first and dropped
// when the game has deleted the object, so that none is kept for long
// enough that its slot's generation comes round to it again (127 takings
// of the slot later) and it names another object.
template <class Host>
void update_collectables(CollectableState& state, Host& host) {
    if (state.active == 0) return;
    const std::uint32_t quarter = host.u32(host.at.frame_counter) & 3;
    for (std::uint32_t r = kRecordsPerUpdate * quarter; r < kRecordsPerUpdate * (quarter + 1); ++r) {
        TCollectable& item = state.items[r];
        if (item.kind == kItemEmpty) continue;
        if (item.obj != kNoObject && host.object_of(item.obj) == 0) item.obj = kNoObject;
        update_collectable(state, item, host);
    }
}

// RenderCollectables: every item in view is drawn as a pulsing sprite; its
// object, if the game still has it, turns with the host's time counter.
template <class Host>
void render_collectables(CollectableState& state, Host& host) {
    namespace h = collectable_host;
    if (state.active == 0) return;
    host.draw_state(8, 0);
    host.draw_state(12, 1);
    host.draw_state(10, 2);
    host.draw_state(11, 2);
    host.draw_state(1, host.u32(host.u32(host.at.draw_state_record)));
    const std::uint32_t time = host.u32(host.at.time_counter);
    for (std::uint32_t i = 0; i < kCollectableCount; ++i) {
        TCollectable& item = state.items[i];
        if (item.kind != kScrambleItem && item.kind != kRaceItem) continue;
        float screen[3];
        float w = 0, h_ = 0;
        if (!host.project(item.position, screen, w, h_)) continue;
        if (!(screen[2] < host.f32(host.at.reach_squared))) continue;
        if (item.obj != kNoObject) {
            if (const std::uint32_t object = host.object_of(item.obj))
                host.turn(object, static_cast<float>(time & 0x3FF) * h::kAngleStep);
            else
                item.obj = kNoObject;  // the game deleted it
        }
        const float k = host.sine(static_cast<float>((i + time) & 0x3FF) * host.f32(host.at.phase_step));
        host.sprite(screen[0], screen[1], screen[2], h::kSpriteScale * w * k, h::kSpriteScale * h_, 100, 50, 5, 255,
                    host.f32(host.at.depth_scale) / screen[2], 255);
    }
    host.draw_state(10, 5);
    host.draw_state(11, 6);
    host.draw_state(8, 1);
    host.draw_state(12, 0);
}

}  // namespace opbridge
