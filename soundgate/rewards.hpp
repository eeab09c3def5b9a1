// The damage and destruction rewards and the small hooks (asm/rewards.asm):
// the routines that the patch set's jumps from host code lead to.
#pragma once

#include "soundgate/own_code.hpp"

extern "C" {
soundgate::HostCode sg_damage_entry_hook;
soundgate::HostCode sg_damage_state_test_hook;
soundgate::HostCode sg_damage_reward_hook;
soundgate::HostCode sg_destruction_direct_hook;
soundgate::HostCode sg_destruction_by_player_hook;
soundgate::HostCode sg_offset_hook;
soundgate::HostCode sg_threshold_hook;
soundgate::HostCode sg_text_colour_hook;
}
