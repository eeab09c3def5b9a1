// Collectables: state, routes and the C++ side of the update and render.
// The host's update and render routines jump to two small blocks, which jump
// on to CollectablesUpdate and CollectablesRender (cdecl, no arguments, keep
// EBX, ESI, EDI and EBP) and so return straight to the host's caller.
#include "opbridge/uCollectables.hpp"

#include <cstring>

#include "opbridge/own_data.hpp"
#include "opbridge/uOpcodeHook.hpp"

namespace opbridge {

constinit CollectableState g_collectables{};
RoutePoint RouteBuffer[kScramblePoints + 1];
const RaceRoute RaceRouteData = kRaceRoute;
// The blocks receive the address of the first route only, so the three routes must stay next to
// each other in one array.
const ScrambleRoute ScrambleRouteData[kScrambleRouteCount] = {kScrambleRoutes[0], kScrambleRoutes[1], kScrambleRoutes[2]};
void* g_sine_block = nullptr;

namespace {

#define THISCALL __attribute__((thiscall))

// The host routines of the update and render, typed.
struct HostRoutines {
    std::uint32_t(__cdecl* player_vehicle)();
    std::uint32_t(THISCALL* touches)(std::uint32_t vehicle, float x, float y, float z, float radius);
    std::uint32_t(__cdecl* counter_entity)();
    void(THISCALL* counter_raised)(std::uint32_t record);
    void(THISCALL* play)(std::uint32_t object, std::uint32_t number, std::uint32_t zero);
    void(__cdecl* destroy_notice)(std::uint32_t entity);
    void(__cdecl* draw_state)(std::uint32_t a, std::uint32_t b);
    std::uint32_t(__cdecl* project)(const float* position, float* screen, float* w, float* h, std::uint32_t one);
    void(__cdecl* sprite)(float x, float y, float z, float w, float h, std::uint32_t r, std::uint32_t g,
                          std::uint32_t b, std::uint32_t intensity, float recip_z, std::uint32_t alpha);
    void(THISCALL* set_heading)(std::uint32_t matrix, float angle);
    void(THISCALL* update_matrix)(std::uint32_t matrix);
    void(THISCALL* update_object)(std::uint32_t object);
    std::uint32_t(THISCALL* object_of_handle)(std::uint32_t pool, std::uint32_t handle);
    std::uint32_t sound_object;
    std::uint32_t object_pool;  // the variable that holds the object pool
};

HostRoutines g_routines;
CollectablePlaces g_places;

template <class Fn>
void bind(Fn& fn, std::uint32_t routine) {
    fn = reinterpret_cast<Fn>(static_cast<std::uintptr_t>(TranslateAddress(routine)));
}

template <class T>
T* at(std::uint32_t address) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

// The host's object pool, as far as the collectables read it: its entries,
// one flag byte per slot (bit 7 set: the slot is free; otherwise the slot's
// generation, the low byte of its handle), and the number of slots. A handle
// is the slot's index << 8 | its flag byte.
struct HostPool {
    std::uint32_t entries;
    std::uint32_t flags;
    std::int32_t size;
};
constexpr std::uint8_t kFreeSlot = 0x80;

const HostPool& object_pool() { return *at<const HostPool>(*at<std::uint32_t>(g_routines.object_pool)); }

std::uint32_t object_of_pool_handle(std::uint32_t handle) {
    return g_routines.object_of_handle(*at<std::uint32_t>(g_routines.object_pool), handle);
}

// Bytes from one object entry of the pool to the next: learnt once, from a
// look-up of the first slot after slot 0 that holds an object (0 while none
// does).
std::uint32_t g_object_stride = 0;

std::uint32_t object_stride(const HostPool& pool) {
    for (std::int32_t index = 1; g_object_stride == 0 && index < pool.size; ++index) {
        const std::uint8_t flag = *at<std::uint8_t>(pool.flags + static_cast<std::uint32_t>(index));
        if ((flag & kFreeSlot) != 0) continue;
        const std::uint32_t object = object_of_pool_handle(static_cast<std::uint32_t>(index) << 8 | flag);
        if (object > pool.entries) g_object_stride = (object - pool.entries) / static_cast<std::uint32_t>(index);
    }
    return g_object_stride;
}

// The handle of an object that the pool holds, computed from the pool's
// layout, or kNoObject.
std::uint32_t handle_from_layout(std::uint32_t object) {
    const HostPool& pool = object_pool();
    const std::uint32_t stride = g_object_stride != 0 ? g_object_stride : object_stride(pool);
    const std::uint32_t offset = object - pool.entries;                // huge below the entries
    const std::uint32_t index = stride != 0 ? offset / stride : 0;  // only slot 0 while none is known
    if (index >= static_cast<std::uint32_t>(pool.size) || index * stride != offset) return kNoObject;
    const std::uint8_t flag = *at<std::uint8_t>(pool.flags + index);
    if ((flag & kFreeSlot) != 0) return kNoObject;
    return index << 8 | flag;
}

// The collectables' view of the running host.
struct DllHost {
    // This member hides the function template of the same name, which is why the accessors below
    // write opbridge::at in full.
    const CollectablePlaces& at = g_places;

    std::uint8_t u8(std::uint32_t a) const { return *opbridge::at<std::uint8_t>(a); }
    std::uint32_t u32(std::uint32_t a) const { return *opbridge::at<std::uint32_t>(a); }
    float f32(std::uint32_t a) const { return *opbridge::at<float>(a); }
    void set_u8(std::uint32_t a, std::uint8_t v) const { *opbridge::at<std::uint8_t>(a) = v; }
    void set_u32(std::uint32_t a, std::uint32_t v) const { *opbridge::at<std::uint32_t>(a) = v; }
    void set_f32(std::uint32_t a, float v) const { *opbridge::at<float>(a) = v; }

    std::uint32_t player_vehicle() const { return g_routines.player_vehicle(); }
    bool touches(std::uint32_t v, float x, float y, float z, float radius) const {
        return (g_routines.touches(v, x, y, z, radius) & 0xFF) != 0;
    }
    std::uint32_t counter_entity() const { return g_routines.counter_entity(); }
    void counter_raised(std::uint32_t record) const { g_routines.counter_raised(record); }
    void play(std::uint32_t number) const { g_routines.play(g_routines.sound_object, number, 0); }
    std::uint32_t object_of(std::uint32_t handle) const { return object_of_pool_handle(handle); }
    void destroy(std::uint32_t entity) const {
        g_routines.destroy_notice(entity);
        using Destructor = void(THISCALL*)(std::uint32_t self, std::uint32_t flags);
        const std::uint32_t table = u32(entity);
        reinterpret_cast<Destructor>(static_cast<std::uintptr_t>(u32(table + 8)))(entity, 1);
    }
    void draw_state(std::uint32_t a, std::uint32_t b) const { g_routines.draw_state(a, b); }
    bool project(const float* position, float* screen, float& w, float& h) const {
        return (g_routines.project(position, screen, &w, &h, 1) & 0xFF) != 0;
    }
    void sprite(float x, float y, float z, float w, float h, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                std::uint32_t intensity, float recip_z, std::uint32_t alpha) const {
        g_routines.sprite(x, y, z, w, h, r, g, b, intensity, recip_z, alpha);
    }
    void turn(std::uint32_t object, float angle) const {
        g_routines.set_heading(object + 4, angle);
        g_routines.update_matrix(object + 4);
        g_routines.update_object(object);
    }
    float sine(float angle) const {
        using Sine = float(__cdecl*)(float);
        return reinterpret_cast<Sine>(g_sine_block)(angle);
    }
};

// The scramble routes' generator: a 32-bit linear congruential generator.
std::uint32_t g_random_state = 1;

}  // namespace

void PrepareCollectableHost() {
    bind(g_routines.player_vehicle, 0x4BC1E0);
    bind(g_routines.touches, 0x5B7F00);
    bind(g_routines.counter_entity, 0x4BC120);
    bind(g_routines.counter_raised, 0x4D2110);
    bind(g_routines.play, 0x5F9960);
    bind(g_routines.destroy_notice, 0x4DB310);
    bind(g_routines.draw_state, 0x649BA0);
    bind(g_routines.project, 0x5778B0);
    bind(g_routines.sprite, 0x576FE0);
    bind(g_routines.set_heading, 0x4DF590);
    bind(g_routines.update_matrix, 0x4DF8F0);
    bind(g_routines.update_object, 0x489360);
    bind(g_routines.object_of_handle, 0x451C30);
    g_routines.sound_object = TranslateAddress(0xA10B8A);
    g_routines.object_pool = TranslateAddress(0x94DBE0);
    g_places = translate_places([](std::uint32_t address) { return TranslateAddress(address); });
}

extern "C" void __cdecl CollectablesUpdate() {
    DllHost host;
    update_collectables(g_collectables, host);
}

// The handle comes from the pool's layout as the collectables read it; the
// pool's own look-up must give back the very object, or the layout is not
// what they take it for and the handle would name another object (or none).
// Such an object is taken out of the world again at once: none stays there
// without the item that placed it, which is left as a sprite alone.
extern "C" std::uint32_t __cdecl HoldCollectableObject(std::uint32_t object) {
    const std::uint32_t handle = handle_from_layout(object);
    if (handle != kNoObject && object_of_pool_handle(handle) == object) return handle;
    DllHost{}.destroy(object);
    return kNoObject;
}

extern "C" void __cdecl CollectablesRender() {
    DllHost host;
    render_collectables(g_collectables, host);
}

// Equal seeds give equal sequences. Zero is a usable seed, since the generator adds a nonzero
// constant at each step.
void SeedRandom(std::uint32_t seed) { g_random_state = seed; }

extern "C" std::uint32_t __cdecl RandomBelow(std::uint32_t bound) {
    g_random_state = g_random_state * 1664525u + 1013904223u;
    // Scales the state to 0..bound-1 by taking the high half of a 64-bit product, so the better
    // mixed upper bits decide. From state 1 the next state is 1015568748; with bound 5 the product
    // is 5077843740, which gives 1. A bound of 0 gives 0.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g_random_state) * bound) >> 32);
}

}  // namespace opbridge
