// Chase playback and the script side (asm/chase.asm): the routines behind
// the re-aimed host calls, the script-start and loading-group hooks and the
// nine script-command bodies.
#pragma once

#include <cstdint>

#include "soundgate/own_code.hpp"

extern "C" {
soundgate::HostCode sg_chase_vehicle_pass;
soundgate::HostCode sg_chase_update;
soundgate::HostCode sg_skip_filter;
soundgate::HostCode sg_script_start_hook;
soundgate::HostCode sg_loading_group_hook;

soundgate::HostCode sg_command_vehicle_flag_test;
soundgate::HostCode sg_command_chase_start;
soundgate::HostCode sg_command_chase_stop;
soundgate::HostCode sg_command_chase_vehicle_removal;
soundgate::HostCode sg_command_text_call;
soundgate::HostCode sg_command_skip_counter_set;
soundgate::HostCode sg_command_host_value_test;
soundgate::HostCode sg_command_character_into_vehicle;
soundgate::HostCode sg_command_vehicle_occupant_query;
}

// The playback (chase.cpp), called by the routines above and the command
// bodies; cdecl, the host's x87 stack empty.
extern "C" {
void sg_chase_begin();
void sg_chase_end();
void sg_chase_reset();
void sg_chase_remove_vehicle(std::int32_t slot);
void sg_chase_play();
void sg_chase_run_vehicles();
}
