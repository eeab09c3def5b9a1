// Host data places that streetflow reads or writes.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_streetflow_places(HostDescription& host) {
    // The folder text that streetflow.cfg's name is appended to (relative:
    // the game's working folder).
    host.text("game_folder_text", 0x68BD50, ".\\", 0x100);
    // Where the master settings record is published; the same in every release.
    host.u32("traffic_settings_word", 0x6DFFD0, 0);

    // Host variables that receive configured values.
    host.u32("traffic_cars_max", 0x694DC8, 12);
    host.u32("traffic_cars_ahead", 0x694DCC, 20);
    host.f32("traffic_distance_a", 0x694EBC, 55.0f);
    host.f32("traffic_distance_b", 0x694EB0, 45.0f);
    host.f32("traffic_distance_c", 0x694EB4, 20.0f);
    host.f32("traffic_distance_d", 0x694E88, 25.0f);
    host.f32("traffic_range_a", 0x69A1E4, 50.0f);
    host.f32("traffic_range_b", 0x694E78, 45.0f);
    host.f32("traffic_range_c", 0x694DDC, 35.0f);
    host.f32("traffic_range_gap", 0x694ECC, 8.0f);
    host.u32("traffic_parked_max", 0x686FCC, 5);
    host.f32("traffic_spawn_far", 0x6871F8, 100.0f);
    host.f32("traffic_spawn_near", 0x687138, 30.0f);
    host.f32("traffic_remove_distance", 0x68703C, 90.0f);
    host.f32("traffic_remove_distance_far", 0x687D00, 130.0f);
    host.f32("traffic_spawn_side", 0x69A1D8, 60.0f);
    host.f32("traffic_global_factor", 0x69BC88, 1.0f);
    // The float that three host instructions read until streetflow points
    // them at its own.
    host.f32("traffic_gap_float", 0x694EC0, 40.0f);

    // Values the hooks read.
    host.f32("traffic_density_b", 0x686FC8, 0.75f);
    host.f32("traffic_density_a", 0x694DC0, 0.6f);
    host.u8("traffic_time_band", 0xA10B6B, 5);
    host.f32("traffic_lane_float", 0x77F9CC, 1.0f);
    host.f32("random_scale_driver", 0x687214, 1.0f / 32768.0f);
    host.f32("random_scale_behaviour", 0x69C68C, 1.0f / 32768.0f);
    host.f32("traffic_speed_scale", 0x69283C, 0.02f);
    host.bytes("traffic_object", 0x978E58, std::vector<std::uint8_t>(0x20, 0));
    host.u32("host_random_seed", 0x6EF0A0, 0x1234);
}

}  // namespace standin
