// The DLLs' writes: each one run in the emulated host process of one release
// as the game runs it, every host write seen by the emulator and named after
// the table row it falls in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "manifest/manifest.hpp"

namespace manifest {

// Where the shipped files and the stand-ins are.
struct Files {
    std::filesystem::path release_dir;     // the release build
    std::filesystem::path streetflow_cfg;  // the shipped configuration
};

// Rows without release and place (the caller's). Throw std::runtime_error
// when the DLL does not load or its start-up does not end as in the game.
std::vector<Row> soundgate_writes(standin::Variant variant, const Files& files);
std::vector<Row> opbridge_writes(standin::Variant variant, const Files& files);
std::vector<Row> streetflow_writes(standin::Variant variant, const Files& files);

// Which deliverable's code the host reaches through the dispatch entry of
// script command 015E, in one order of loading.
struct DispatchOutcome {
    std::string order;             // how the two were loaded
    std::string entry_leads_to;    // whose address the entry at 0x689740 holds: "soundgate", "opbridge", ...
    std::string command_leads_to;  // whose code the interpreter runs for 015E
};
// The order a player gets first: soundgate's start-up at the host's entry
// point applies its patch set, then starts opbridge.asi and streetflow.asi
// from the game folder. Then the two orders an outside plug-in loader may
// give instead: opbridge attached before soundgate's start-up, and after it.
inline constexpr const char* kFixedOrder = "mss32.dll starts opbridge.asi after its patch set (what a player gets)";
std::vector<DispatchOutcome> dispatch_entry_outcomes(standin::Variant variant, const Files& files);

}  // namespace manifest
