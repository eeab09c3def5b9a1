// The forwarding table (asm/forwarders.asm): one slot per export of the sound
// library, in the order of sound_exports.txt, each holding the function that
// its export jumps to; the decorated names by which start-up looks the real
// functions up; and for each slot its fallback (returns 0) and its binder
// (loads the real library at the first call, then forwards it).
#pragma once

#include <cstdint>

extern "C" {
extern void* sg_forward_slots[];
extern const char* const sg_forward_names[];
extern void* const sg_forward_fallbacks[];
extern void* const sg_forward_binders[];
extern const std::uint32_t sg_forward_count;
}
