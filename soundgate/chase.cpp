// Chase playback: fourteen vehicles placed into the host's world and driven
// frame by frame along paths recorded in fourteen files. The entry routines
// of asm/chase.asm call these with the host's registers and x87 state saved.
#include "soundgate/chase.hpp"

#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "soundgate/chase_path.hpp"
#include "soundgate/host_binding.hpp"

#define THISCALL __attribute__((thiscall))

// The host places of the playback, as base-layout addresses in the host word
// table (asm/host.inc): the start-up translates them with the assembly's
// words, once, and the playback calls through them directly.
struct ChaseHostWords {
    std::uint32_t routine_40E310;     // cdecl (model, 4)
    std::uint32_t routine_40B5F0;     // cdecl (0)
    std::uint32_t vehicle_memory;     // cdecl () -> memory for a vehicle object, or null
    std::uint32_t vehicle_table;      // the vehicles' function table (data)
    std::uint32_t construct_vehicle;  // method of the vehicle (model, 2)
    std::uint32_t set_heading;        // method of the vehicle's matrix (radians)
    std::uint32_t add_to_world;       // cdecl (entity)
    std::uint32_t remove_from_world;  // cdecl (entity)
    std::uint32_t update_matrix;      // method of the vehicle's matrix ()
    std::uint32_t update_entity;      // method of the vehicle ()
    std::uint32_t update_vehicle;     // method of the vehicle ()
    std::uint32_t vehicle_pool;       // the variable that holds the vehicle pool object
    std::uint32_t vehicle_of_handle;  // method of the pool (handle) -> vehicle, or null
};
extern "C" {
constinit ChaseHostWords sg_chase_host_words __attribute__((section(".data$sgh_m"), used)) = {
    0x40E310, 0x40B5F0, 0x5BAB20, 0x69AD90, 0x59E620, 0x4DF3B0, 0x4DB3F0,
    0x4DB310, 0x4DF8F0, 0x489360, 0x4BAEE0, 0xA0FDE4, 0x451C70,
};
}

namespace soundgate {
namespace {

constexpr int kSlotCount = 14;

// A chase vehicle is held by its handle in the host's vehicle pool, never by
// a pointer kept from one call to the next: the game may remove it on its own
// (wrecked and cleared away, or deleted by a mission script), and another
// vehicle may then take its pool slot under a new generation byte. Every use
// resolves the handle through the pool's look-up, as the script commands
// resolve theirs; a handle that names nothing any more empties the slot, and
// that vehicle gets no host call. The generation has 7 bits: a vehicle that
// takes the slot once the generation has come round to the old one's (127
// takings of the slot later) would be taken for the old vehicle.
constexpr std::uint32_t kNoVehicle = 0xFFFFFFFF;

struct ChaseSlot {
    std::uint32_t vehicle = kNoVehicle;  // handle
    ChasePath path;                      // no records without a path
};

enum : std::uint8_t { kIdle = 0, kStarted = 2, kRunning = 3 };

constinit ChaseSlot g_slots[kSlotCount] = {};
constinit std::uint8_t g_state = kIdle;
constinit float g_clock = 0.0f;

struct ChaseVehicle {
    int model;
    float x, y, z;
    float heading;  // as the host's matrix takes it
    std::uint8_t colour1, colour2;
};
// A heading in degrees divided by this divisor (not 180/pi).
constexpr ChaseVehicle chase_vehicle(int model, float x, float y, float z, int degrees, std::uint8_t colour1,
                                     std::uint8_t colour2) {
    return {model, x, y, z, static_cast<float>(degrees / 57.306590257879655), colour1, colour2};
}
constexpr ChaseVehicle kChaseVehicles[kSlotCount] = {
    chase_vehicle(156, -61.46f, -1167.19f, 30.99f, 63, 2, 1),    chase_vehicle(157, -103.83f, -1388.83f, 31.97f, 90, 2, 1),
    chase_vehicle(170, -363.97f, -1031.33f, 31.99f, 242, 1, 75), chase_vehicle(200, -220.85f, -796.69f, 30.97f, 180, 0, 0),
    chase_vehicle(150, -150.69f, -1473.25f, 31.97f, 0, 6, 73),   chase_vehicle(134, -285.64f, -987.6f, 31.97f, 0, 66, 66),
    chase_vehicle(224, -161.12f, -1377.65f, 31.97f, 0, 4, 5),    chase_vehicle(210, -232.41f, -943.93f, 31.97f, 270, 53, 53),
    chase_vehicle(224, -157.29f, -862.18f, 31.97f, 155, 41, 1),  chase_vehicle(210, -164.44f, -889.02f, 31.97f, 154, 10, 10),
    chase_vehicle(175, 67.6f, -917.49f, 42.38f, 90, 58, 1),      chase_vehicle(150, -368.49f, -938.45f, 31.97f, 266, 6, 75),
    chase_vehicle(175, -285.64f, -987.6f, 31.97f, 0, 51, 1),     chase_vehicle(150, -156.0f, -1154.66f, 31.97f, 0, 6, 76),
};

// "data\paths\chase<slot>.dat", relative to the host's working folder.
constexpr const char* kPathFiles[kSlotCount] = {
    "data\\paths\\chase0.dat",  "data\\paths\\chase1.dat",  "data\\paths\\chase2.dat",  "data\\paths\\chase3.dat",
    "data\\paths\\chase4.dat",  "data\\paths\\chase5.dat",  "data\\paths\\chase6.dat",  "data\\paths\\chase7.dat",
    "data\\paths\\chase8.dat",  "data\\paths\\chase9.dat",  "data\\paths\\chase10.dat", "data\\paths\\chase11.dat",
    "data\\paths\\chase12.dat", "data\\paths\\chase13.dat",
};

// Host vehicle object.
constexpr std::uint32_t kMatrix = 0x04, kPosition = 0x34;
constexpr std::uint32_t kFlags = 0x50, kMove = 0x70, kSecondVector = 0x7C, kControl = 0x1EC, kFloored = 0x204;
constexpr std::uint32_t kColour1 = 0x1A0, kColour2 = 0x1A1;
constexpr float kFloor = 500.0f;

// ---------------------------------------------------------------- host calls

const ChaseHostWords& h = sg_chase_host_words;

template <class Result = void, class... Args>
Result call(std::uint32_t routine, Args... args) {
    return reinterpret_cast<Result(__cdecl*)(Args...)>(routine)(args...);
}
template <class Result = void, class... Args>
Result call_method(std::uint32_t routine, void* object, Args... args) {
    return reinterpret_cast<Result(THISCALL*)(void*, Args...)>(routine)(object, args...);
}
template <class... Args>
void call_virtual(std::uint8_t* object, std::uint32_t offset, Args... args) {
    const auto* table = *reinterpret_cast<const std::uint32_t* const*>(object);
    call_method(table[offset / 4], object, args...);
}

// The host's pool object, as far as the chase reads it: its entries, one
// flag byte per slot (bit 7 set: the slot is free; otherwise the slot's
// generation, the low byte of its handle), and the number of slots. A handle
// is the slot's index << 8 | its flag byte.
struct HostPool {
    std::uint8_t* entries;
    const std::uint8_t* flags;
    std::int32_t size;
};
constexpr std::uint8_t kFreeSlot = 0x80;

HostPool* vehicle_pool() { return *reinterpret_cast<HostPool**>(h.vehicle_pool); }

std::uint8_t* vehicle_of(std::uint32_t handle) {
    return call_method<std::uint8_t*>(h.vehicle_of_handle, vehicle_pool(), handle);
}

// Bytes from one vehicle entry of the pool to the next: learnt once, from a
// look-up of the first slot after slot 0 that holds a vehicle (0 while none
// does).
constinit std::uint32_t g_vehicle_stride = 0;

std::uint32_t vehicle_stride(const HostPool& pool) {
    for (std::int32_t index = 1; g_vehicle_stride == 0 && index < pool.size; ++index) {
        const std::uint8_t flag = pool.flags[index];
        if ((flag & kFreeSlot) != 0) continue;
        const std::uint8_t* vehicle = vehicle_of(static_cast<std::uint32_t>(index) << 8 | flag);
        if (vehicle > pool.entries) g_vehicle_stride = static_cast<std::uint32_t>(vehicle - pool.entries) / index;
    }
    return g_vehicle_stride;
}

// The handle of a vehicle that the pool holds, or kNoVehicle.
std::uint32_t handle_of(std::uint8_t* vehicle) {
    const HostPool& pool = *vehicle_pool();
    const std::uint32_t stride = g_vehicle_stride != 0 ? g_vehicle_stride : vehicle_stride(pool);
    const auto offset = static_cast<std::uint32_t>(vehicle - pool.entries);  // huge below the entries
    const std::uint32_t index = stride != 0 ? offset / stride : 0;         // only slot 0 while none is known
    if (index >= static_cast<std::uint32_t>(pool.size) || index * stride != offset || (pool.flags[index] & kFreeSlot) != 0)
        return kNoVehicle;
    return index << 8 | pool.flags[index];
}

// The slot's vehicle as the pool has it now, or null (and the slot empty).
std::uint8_t* resolve(ChaseSlot& slot) {
    if (slot.vehicle == kNoVehicle) return nullptr;
    std::uint8_t* vehicle = vehicle_of(slot.vehicle);
    if (vehicle == nullptr) slot.vehicle = kNoVehicle;
    return vehicle;
}

// ---------------------------------------------------------------- vehicles

float* field(std::uint8_t* vehicle, std::uint32_t offset) { return reinterpret_cast<float*>(vehicle + offset); }

std::uint8_t* create_vehicle(const ChaseVehicle& v) {
    call(h.routine_40E310, v.model, 4);
    call(h.routine_40B5F0, 0);
    auto* vehicle = call<std::uint8_t*>(h.vehicle_memory);
    if (vehicle == nullptr) return nullptr;
    *reinterpret_cast<std::uint32_t*>(vehicle) = h.vehicle_table;
    call_method(h.construct_vehicle, vehicle, v.model, 2);
    float* position = field(vehicle, kPosition);
    position[0] = v.x;
    position[1] = v.y;
    position[2] = v.z;
    vehicle[kFlags] = static_cast<std::uint8_t>((vehicle[kFlags] & 7) | 8);
    call_method(h.set_heading, vehicle + kMatrix, v.heading);
    vehicle[kColour1] = v.colour1;
    vehicle[kColour2] = v.colour2;
    call(h.add_to_world, vehicle);
    return vehicle;
}

void destroy_vehicle(std::uint8_t* vehicle) {
    call(h.remove_from_world, vehicle);
    call_virtual(vehicle, 8, 1);
}

void say_not_confirmed(int number) {
    char line[128] = "Soundgate: chase vehicle ";
    const std::size_t length = std::strlen(line);
    *std::to_chars(line + length, line + length + 4, number).ptr = '\0';
    std::strcat(line, " removed again: the game's vehicle pool does not give it back by its handle.");
    OutputDebugStringA(line);
}

// The handle comes from the pool object's layout as the chase reads it; the
// pool's own look-up must give back the very vehicle, or the layout is not
// what the chase takes it for and the handle would name another vehicle (or
// none). Such a vehicle is taken out of the world again: none stays there
// without the chase that placed it.
void start_vehicle(ChaseSlot& slot, int number, const ChaseVehicle& v) {
    slot.vehicle = kNoVehicle;
    std::uint8_t* vehicle = create_vehicle(v);
    if (vehicle == nullptr) return;
    const std::uint32_t handle = handle_of(vehicle);
    if (handle != kNoVehicle && vehicle_of(handle) == vehicle) {
        slot.vehicle = handle;
        return;
    }
    destroy_vehicle(vehicle);
    say_not_confirmed(number);
}

[[gnu::always_inline]] inline void remove_vehicle(ChaseSlot& slot) {
    if (std::uint8_t* vehicle = resolve(slot)) destroy_vehicle(vehicle);
    slot.vehicle = kNoVehicle;
}

void free_path(ChaseSlot& slot) {
    if (slot.path.records != nullptr) free_chase_path(slot.path);
}

// Only the records the file holds are kept. The slot has no path: an idle
// chase holds none.
void load_path(ChaseSlot& slot, int number) {
    std::FILE* file = std::fopen(kPathFiles[number], "rb");
    if (file == nullptr) return;
    slot.path = read_chase_path(file);
    std::fclose(file);
}

// ---------------------------------------------------------------- playback

// Record R with the matrix and position `p` (R's own, or moved towards the
// next record's), as the vehicle takes it.
void apply_record(std::uint8_t* vehicle, const PathRecord& r, const Placement& p, bool stopped) {
    float* matrix = field(vehicle, kMatrix);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) matrix[4 * row + i] = p.rows[row][i];
    float* position = field(vehicle, kPosition);
    float* move = field(vehicle, kMove);
    float* second = field(vehicle, kSecondVector);
    float* control = field(vehicle, kControl);
    for (int i = 0; i < 3; ++i) {
        position[i] = p.position[i];
        move[i] = stopped ? 0.0f : r.move[i] / 16383.5f;
        second[i] = 0.0f;
    }
    control[0] = r.control[0] * 0.05f;
    control[1] = stopped ? 0.0f : r.control[1] * 0.01f;
    control[2] = stopped ? 0.0f : r.control[2] * 0.01f;
    float* floored = field(vehicle, kFloored);
    if (*floored < kFloor) *floored = kFloor;
}

void play_vehicle(int number, std::uint8_t* vehicle, const ChasePath& path, float f) {
    const PathPoint point = path_point(f, path.count);
    const PathRecord& r = path.records[point.record];
    Placement p = placement_of(r);
    if (point.past_end) {
        if (number == 0) p.position[2] = to_float(p.position[2] + 0.2f);
    } else if (point.record + 1 < path.count) {
        move_towards(p, placement_of(path.records[point.record + 1]), point.fraction);
    }
    apply_record(vehicle, r, p, point.past_end);
    call_method(h.update_matrix, vehicle + kMatrix);
    call_method(h.update_entity, vehicle);
    call_method(h.update_vehicle, vehicle);
}

}  // namespace
}  // namespace soundgate

using namespace soundgate;

extern "C" {

void sg_chase_end() {
    if (g_state == kIdle) return;
    g_state = kIdle;
    for (ChaseSlot& slot : g_slots) {
        remove_vehicle(slot);
        free_path(slot);
    }
}

// Each slot's path file is read as soon as its vehicle stands, not after all
// fourteen: the host sees the same calls in the same order either way.
void sg_chase_begin() {
    sg_chase_end();  // a running chase ends first: no vehicle orphaned, no path kept
    for (int s = 0; s < kSlotCount; ++s) {
        start_vehicle(g_slots[s], s, kChaseVehicles[s]);
        if (g_slots[s].vehicle != kNoVehicle) load_path(g_slots[s], s);
    }
    g_state = kStarted;
    g_clock = 0.0f;
}

void sg_chase_remove_vehicle(std::int32_t slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    remove_vehicle(g_slots[slot]);
}

// The paths are freed as well (not only the vehicles forgotten): the chase
// of an earlier game cannot be played again, and its buffers would otherwise
// stay until the next chase start.
void sg_chase_reset() {
    g_state = kIdle;
    for (ChaseSlot& slot : g_slots) {
        slot.vehicle = kNoVehicle;
        free_path(slot);
    }
}

void sg_chase_play() {
    if (g_state == kStarted) {
        g_state = kRunning;
        return;
    }
    if (g_state != kRunning) return;
    g_clock = to_float(g_clock + to_float(*sg_chase_time_step * 0.02f));
    const float f = to_float(g_clock * 30.0f);
    for (int s = 0; s < kSlotCount; ++s) {
        ChaseSlot& slot = g_slots[s];
        if (slot.path.records == nullptr) continue;
        if (std::uint8_t* vehicle = resolve(slot)) play_vehicle(s, vehicle, slot.path, f);
    }
}

void sg_chase_run_vehicles() {
    if (g_state != kRunning) return;
    for (ChaseSlot& slot : g_slots)
        if (std::uint8_t* vehicle = resolve(slot)) call_virtual(vehicle, 0x20);
}
}
