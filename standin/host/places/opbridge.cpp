// Host data places that opbridge reads or writes besides the script
// interpreter's own: player records, the entity pools' variables, the host
// array of records that two opcodes address, the projectile arrays, single
// host bytes and counters, and the constants its blocks read. Contents are
// those of a game that has started but has no entities yet.

#include "standin/host/host_description.hpp"

namespace standin {

namespace {

std::vector<std::uint8_t> zeros(std::size_t count) { return std::vector<std::uint8_t>(count, 0); }

// One player record of 0x170 bytes: no character yet, state 0 (playing).
void describe_players(HostDescription& host) {
    host.bytes("opbridge_player_records", 0x94AD28, zeros(0x170));
    host.u8("opbridge_player_in_focus", 0xA10AFB, 0);
}

// The variables that hold the vehicle, character and object pools: empty
// until the game creates its pools.
void describe_pools(HostDescription& host) {
    host.u32("opbridge_vehicle_pool", 0xA0FDE4, 0);
    host.u32("opbridge_character_pool", 0x97F2AC, 0);
    host.u32("opbridge_object_pool", 0x94DBE0, 0);
}

// 32 records of 168 bytes: byte 0 a kind, byte 1 a state, byte 5 a flag.
void describe_records(HostDescription& host) {
    constexpr std::uint8_t kinds[] = {1, 2, 3, 4, 5, 11, 14, 16};
    auto bytes = zeros(32 * 0xA8);
    for (std::size_t n = 0; n < 32; ++n) {
        bytes[n * 0xA8 + 0] = kinds[n % 8];
        bytes[n * 0xA8 + 1] = n % 3 == 0 ? 0 : 2;
        bytes[n * 0xA8 + 5] = n % 4 == 1 ? 1 : 0;
    }
    host.bytes("opbridge_host_records", 0x812668, std::move(bytes));
}

// 32 projectile slots of 28 bytes (kind at 0, active byte at 0xC) and their
// 32 entity pointers: nothing in flight.
void describe_projectiles(HostDescription& host) {
    host.bytes("opbridge_projectile_slots", 0x7DB888, zeros(32 * 28));
    host.bytes("opbridge_projectile_entities", 0x94B708, zeros(32 * 4));
}

void describe_bytes_and_counters(HostDescription& host) {
    host.u8("opbridge_flag_A10B32", 0xA10B32, 0);
    host.u8("opbridge_byte_A10AE6", 0xA10AE6, 0);
    host.u8("opbridge_byte_A10AEA", 0xA10AEA, 0);
    host.u8("opbridge_area_marks_A10B43", 0xA10B43, 0);
    host.u32("opbridge_time_counter", 0x974B2C, 120000);
    host.u32("opbridge_frame_counter", 0xA0D898, 3600);
    // The object on which the sound routines are called.
    host.bytes("opbridge_sound_object", 0xA10B8A, zeros(8));
    // A record whose first field is the drawing state the render passes on.
    host.host_address("opbridge_draw_state_pointer", 0x695550, 0x695554);
    host.u32("opbridge_draw_state_record", 0x695554, 0x00000005);
}

void describe_constants(HostDescription& host) {
    host.f32("opbridge_height_limit", 0x689808, -100.0f);
    host.f32("opbridge_height_addend", 0x68981C, 1.0f);
    host.f32("opbridge_vehicle_limit_factor", 0x68A2C8, 0.25f);
    host.f32("opbridge_vehicle_limit", 0x975424, 1000.0f);
    host.u16("opbridge_marker_number_9", 0x68E8B0, 331);
    host.u16("opbridge_marker_number_11", 0x68E910, 332);
    host.u16("opbridge_race_item_number", 0x68E9A0, 370);
    host.u16("opbridge_scramble_item_number", 0x68E9B4, 371);
    host.f32("opbridge_float_one", 0x6881F8, 1.0f);
    host.f32("opbridge_float_zero", 0x6881FC, 0.0f);
    host.f32("opbridge_touch_radius", 0x688204, 2.0f);
    host.f32("opbridge_depth_scale", 0x6882A8, 40.0f);
    host.f32("opbridge_phase_step", 0x6882C8, 0.0061359233f);
    host.f32("opbridge_reach_squared", 0x6883B8, 2500.0f);
}

}  // namespace

void describe_opbridge_places(HostDescription& host) {
    describe_players(host);
    describe_pools(host);
    describe_records(host);
    describe_projectiles(host);
    describe_bytes_and_counters(host);
    describe_constants(host);
}

}  // namespace standin
