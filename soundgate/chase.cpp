// Chase playback: fourteen vehicles placed into the host's world and driven
// frame by frame along paths recorded in fourteen files. The entry routines
// of asm/chase.asm call these with the host's registers and x87 state saved.
#include "soundgate/chase.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "soundgate/chase_path.hpp"
#include "soundgate/host_binding.hpp"

namespace soundgate {
namespace {

constexpr int kSlotCount = 14;

struct ChaseSlot {
    std::uint8_t* vehicle;
    ChasePath path;  // no records without a path
};

enum : std::uint8_t { kIdle = 0, kStarted = 2, kRunning = 3 };

constinit ChaseSlot g_slots[kSlotCount] = {};
constinit std::uint8_t g_state = kIdle;
constinit float g_clock = 0.0f;

struct ChaseVehicle {
    int model;
    float x, y, z;
    int heading;  // degrees
    std::uint8_t colour1, colour2;
};
constexpr ChaseVehicle kChaseVehicles[kSlotCount] = {
    {156, -61.46f, -1167.19f, 30.99f, 63, 2, 1},    {157, -103.83f, -1388.83f, 31.97f, 90, 2, 1},
    {170, -363.97f, -1031.33f, 31.99f, 242, 1, 75}, {200, -220.85f, -796.69f, 30.97f, 180, 0, 0},
    {150, -150.69f, -1473.25f, 31.97f, 0, 6, 73},   {134, -285.64f, -987.6f, 31.97f, 0, 66, 66},
    {224, -161.12f, -1377.65f, 31.97f, 0, 4, 5},    {210, -232.41f, -943.93f, 31.97f, 270, 53, 53},
    {224, -157.29f, -862.18f, 31.97f, 155, 41, 1},  {210, -164.44f, -889.02f, 31.97f, 154, 10, 10},
    {175, 67.6f, -917.49f, 42.38f, 90, 58, 1},      {150, -368.49f, -938.45f, 31.97f, 266, 6, 75},
    {175, -285.64f, -987.6f, 31.97f, 0, 51, 1},     {150, -156.0f, -1154.66f, 31.97f, 0, 6, 76},
};
constexpr double kHeadingDivisor = 57.306590257879655;

// Host vehicle object.
constexpr std::uint32_t kMatrix = 0x04, kRow1 = 0x14, kRow2 = 0x24, kPosition = 0x34;
constexpr std::uint32_t kFlags = 0x50, kMove = 0x70, kSecondVector = 0x7C, kControl = 0x1EC, kFloored = 0x204;
constexpr std::uint32_t kColour1 = 0x1A0, kColour2 = 0x1A1;
constexpr float kFloor = 500.0f;

// Host routines, translated at each call.
std::uintptr_t host(std::uint32_t base_address) { return sg_adjust_offset(base_address, sg_release); }
template <class Function>
Function host_routine(std::uint32_t base_address) {
    return reinterpret_cast<Function>(host(base_address));
}
using Cdecl0 = void*(__cdecl*)();
using Cdecl1 = void(__cdecl*)(std::uintptr_t);
using Cdecl2 = void(__cdecl*)(int, int);

float* field(std::uint8_t* vehicle, std::uint32_t offset) { return reinterpret_cast<float*>(vehicle + offset); }

std::uintptr_t virtual_function(std::uint8_t* object, std::uint32_t offset) {
    return *reinterpret_cast<std::uintptr_t*>(*reinterpret_cast<std::uint8_t**>(object) + offset);
}

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

std::uint8_t* create_vehicle(const ChaseVehicle& v) {
    host_routine<Cdecl2>(0x40E310)(v.model, 4);
    host_routine<Cdecl1>(0x40B5F0)(0);
    auto* vehicle = static_cast<std::uint8_t*>(host_routine<Cdecl0>(0x5BAB20)());
    if (vehicle == nullptr) return nullptr;
    *reinterpret_cast<std::uint32_t*>(vehicle) = static_cast<std::uint32_t>(host(0x69AD90));
    sg_call_method(host(0x59E620), vehicle, 2, v.model, 2);
    float* position = field(vehicle, kPosition);
    position[0] = v.x;
    position[1] = v.y;
    position[2] = v.z;
    vehicle[kFlags] = static_cast<std::uint8_t>((vehicle[kFlags] & 7) | 8);
    sg_call_method(host(0x4DF3B0), vehicle + kMatrix, 1, bits_of(static_cast<float>(v.heading / kHeadingDivisor)));
    vehicle[kColour1] = v.colour1;
    vehicle[kColour2] = v.colour2;
    host_routine<Cdecl1>(0x4DB3F0)(reinterpret_cast<std::uintptr_t>(vehicle));
    return vehicle;
}

void remove_vehicle(ChaseSlot& slot) {
    host_routine<Cdecl1>(0x4DB310)(reinterpret_cast<std::uintptr_t>(slot.vehicle));
    sg_call_method(virtual_function(slot.vehicle, 8), slot.vehicle, 1, 1);
    slot.vehicle = nullptr;
}

void free_path(ChaseSlot& slot) { free_chase_path(slot.path); }

// "data\paths\chase<slot>.dat"; only the records the file holds are kept.
void load_path(ChaseSlot& slot, int number) {
    free_path(slot);
    char name[] = "data\\paths\\chase00.dat";
    char* digits = name + 16;
    if (number < 10) {
        digits[0] = static_cast<char>('0' + number);
        for (char* c = digits + 1; *c != 0; ++c) c[0] = c[1];
    } else {
        digits[0] = static_cast<char>('0' + number / 10);
        digits[1] = static_cast<char>('0' + number % 10);
    }
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return;
    slot.path = read_chase_path(file);
    std::fclose(file);
}

float* row_of(std::uint8_t* vehicle, int row) { return field(vehicle, kMatrix + 0x10 * static_cast<std::uint32_t>(row)); }

void apply_record(std::uint8_t* vehicle, const PathRecord& r, bool stopped) {
    const Placement p = placement_of(r);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) row_of(vehicle, row)[i] = p.rows[row][i];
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

void move_towards(std::uint8_t* vehicle, const PathRecord& next, float t) {
    const Placement p = placement_of(next);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) {
            float& value = row_of(vehicle, row)[i];
            value += (p.rows[row][i] - value) * t;
        }
    float* position = field(vehicle, kPosition);
    for (int i = 0; i < 3; ++i) position[i] += (p.position[i] - position[i]) * t;
}

void play_slot(int number, ChaseSlot& slot, float f) {
    std::uint8_t* vehicle = slot.vehicle;
    const PathRecord* records = slot.path.records;
    const PathPoint point = path_point(f, slot.path.count);
    if (point.past_end) {
        apply_record(vehicle, records[point.record], true);
        if (number == 0) field(vehicle, kPosition)[2] += 0.2f;
    } else {
        apply_record(vehicle, records[point.record], false);
        if (point.record + 1 < slot.path.count) move_towards(vehicle, records[point.record + 1], point.fraction);
    }
    sg_call_method(host(0x4DF8F0), vehicle + kMatrix, 0);
    sg_call_method(host(0x489360), vehicle, 0);
    sg_call_method(host(0x4BAEE0), vehicle, 0);
}

}  // namespace
}  // namespace soundgate

using namespace soundgate;

extern "C" {

void sg_chase_end() {
    if (g_state == kIdle) return;
    g_state = kIdle;
    for (ChaseSlot& slot : g_slots) {
        if (slot.vehicle != nullptr) remove_vehicle(slot);
        free_path(slot);
    }
}

void sg_chase_begin() {
    sg_chase_end();  // a running chase ends first: no vehicle orphaned, no path kept
    for (int s = 0; s < kSlotCount; ++s) g_slots[s].vehicle = create_vehicle(kChaseVehicles[s]);
    g_state = kStarted;
    for (int s = 0; s < kSlotCount; ++s) {
        if (g_slots[s].vehicle != nullptr)
            load_path(g_slots[s], s);
        else
            free_path(g_slots[s]);
    }
    g_clock = 0.0f;
}

void sg_chase_remove_vehicle(std::int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || g_slots[slot].vehicle == nullptr) return;
    remove_vehicle(g_slots[slot]);
}

void sg_chase_reset() {
    g_state = kIdle;
    for (ChaseSlot& slot : g_slots) {
        slot.vehicle = nullptr;
        free_path(slot);
    }
}

void sg_chase_play() {
    if (g_state == kStarted) {
        g_state = kRunning;
        return;
    }
    if (g_state != kRunning) return;
    g_clock += *sg_chase_time_step * 0.02f;
    const float f = g_clock * 30.0f;
    for (int s = 0; s < kSlotCount; ++s)
        if (g_slots[s].vehicle != nullptr && g_slots[s].path.records != nullptr) play_slot(s, g_slots[s], f);
}

void sg_chase_run_vehicles() {
    if (g_state != kRunning) return;
    for (ChaseSlot& slot : g_slots)
        if (slot.vehicle != nullptr) sg_call_method(virtual_function(slot.vehicle, 0x20), slot.vehicle, 0);
}
}
