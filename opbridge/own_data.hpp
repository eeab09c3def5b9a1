// opbridge's own data and routines that the code blocks refer to by name.
#pragma once

#include <cstdint>

#include "opbridge/collectables.hpp"
#include "opbridge/routes.hpp"

namespace opbridge {

// uCollectables
extern CollectableState g_collectables;
extern RoutePoint RouteBuffer[kScramblePoints + 1];
extern const RaceRoute RaceRouteData;
extern const ScrambleRoute ScrambleRouteData[kScrambleRouteCount];
extern "C" void __cdecl CollectablesUpdate();
extern "C" void __cdecl CollectablesRender();
// The handle of a new item's object in the host's object pool (kNoObject, and
// the object destroyed again, when the pool does not give it back by it).
extern "C" std::uint32_t __cdecl HoldCollectableObject(std::uint32_t object);
// The sine block that the render uses (built by the hook of 02C3).
extern void* g_sine_block;

// The random generator of the scramble routes, seeded at attach.
void SeedRandom(std::uint32_t seed);
extern "C" std::uint32_t __cdecl RandomBelow(std::uint32_t bound);

// uIslandData: completion flags, 0 at load, set by 034A, 034B and 034C.
extern std::int32_t IslandFlag1, IslandFlag2, IslandFlag3;

// The diagnostic of 0255.
extern const char RestartCriticalText[];

}  // namespace opbridge
