// What soundgate keeps of the host's release for its routines: the release
// that DetectVersion gave, the AdjustOffset function, the translated address
// of the host's frame time step (for the chase playback), and the host word
// table through which its assembly reaches host addresses (asm/host.inc).
// The patch set fills them once; nothing changes them afterwards.
#pragma once

#include <cstdint>

#include "common/version_library.hpp"

extern "C" {
extern std::uint32_t sg_release;
extern quayside::AdjustOffsetFn sg_adjust_offset;
extern float* sg_chase_time_step;

// The host word table (asm/host_words.asm): base-layout addresses until the
// patch set translates them in place.
extern std::uint32_t sg_host_words_begin[];
extern std::uint32_t sg_host_words_end[];
}
