// The names under which the blocks reach opbridge's own data and routines
// (fix-ups fx_ao_* and fx_ro_*). Global names are resolved for every block;
// the hook names are blocks that a hook builds itself and hands to its own
// blocks. Platform-neutral.
#pragma once

#include <array>
#include <string_view>

namespace opbridge {

inline constexpr std::array<std::string_view, 14> kGlobalSymbolNames{
    "Collectables", "CollectablesEnd", "CollectablesActive", "EatenCount",         "RouteBuffer",
    "RaceRoute",    "ScrambleRoutes",  "RandomBelow",        "CollectablesUpdate", "CollectablesRender",
    "IslandFlag1",  "IslandFlag2",     "IslandFlag3",        "RestartCriticalText",
};

// Blocks that hooks pass to their own blocks by these names (each is also
// the name of the block's template).
inline constexpr std::array<std::string_view, 7> kHookBlockNames{
    "Opcode0255Aux", "Opcode032DAux", "StartRace", "StartScramble", "ClearCollectables", "ResetCarried",
    "ProjectilesInBox",
};

}  // namespace opbridge
