/*
 * Describes each game folder as a table from the name a file gets to the built file it comes from,
 * which fill then copies into a folder that must already exist.
 */
#include "launcher/tests/shipped/check_folders.hpp"

namespace quayside::shipped {

void CheckFolder::fill(const fs::path& folder) const {
    // Without an overwrite option the copy throws if the name is already there.
    for (const auto& [name, source] : files) fs::copy_file(release_dir() / source, folder / name);
    fs::copy_file(source_dir() / "streetflow/streetflow.cfg", folder / "streetflow.cfg");
}

CheckFolder CompleteCheckFolder() {
    return {"-check", true, shipped_settings(),
            {{"mss32.dll", "soundgate/mss32.dll"},
             {"mss32hooked.dll", "standin/mss32hooked/mss32hooked.dll"},
             {"opbridge.asi", "opbridge/opbridge.asi"},
             {"streetflow.asi", "streetflow/streetflow.asi"}}};
}

CheckFolder BrokenCheckFolder() {
    // The leading line break keeps the added section off the last settings line.
    return {"-CHECK -debug", false, shipped_settings() + "\r\n[Misc]\r\nVehicles=100\r\n",
            {{"mss32.dll", "standin/mss32hooked/mss32hooked.dll"},  // the game's own, not renamed
             {"opbridge.asi", "opbridge/opbridge.asi"},
             {"streetflow.asi", "streetflow/streetflow.asi"}}};
}

}  // namespace quayside::shipped
