// Collectables in the DLL: the host routines the update and render call,
// translated once when the hooks that own those routines are built.
#pragma once

#include <cstdint>

namespace opbridge {

// Translates every host place and routine of the update and render; called
// by the hooks of 02C3 and 02C6 before they build their blocks.
void PrepareCollectableHost();

// The host routines that the collectables take over (base layout).
inline constexpr std::uint32_t kResetRoutine = 0x43E4B0;
inline constexpr std::uint32_t kUpdateRoutine = 0x43E4A0;
inline constexpr std::uint32_t kRenderRoutine = 0x43E490;
// The host byte that says whether the render routine is taken over.
inline constexpr std::uint32_t kRenderSwitch = 0x531A6E;
inline constexpr std::uint8_t kRenderSwitchOn = 0x33;
inline constexpr std::uint8_t kRenderSwitchOff = 0x13;

}  // namespace opbridge
