/*
 * Describes the game folders the setup check is run in: each builder returns a CheckFolder whose
 * maps say which file goes under which name, and fill() writes them to disk.
 */
#include "launcher/tests/shipped/check_folders.hpp"

#include <fstream>

#include "launcher/tests/pe_fixture.hpp"

namespace quayside::shipped {

void CheckFolder::fill(const fs::path& folder) const {
    // copy_file throws when the target exists, so the folder must be there already but hold none
    // of these names.
    for (const auto& [name, source] : files) fs::copy_file(release_dir() / source, folder / name);
    fs::copy_file(source_dir() / "streetflow/streetflow.cfg", folder / "streetflow.cfg");
    for (const auto& [name, text] : texts) {
        // A name such as mss/reverb3.flt needs its subfolder first. Binary mode keeps the bytes of
        // a PE image unchanged.
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    }
}

CheckFolder CompleteCheckFolder() {
    return {"-check", true, shipped_settings(),
            {{"mss32.dll", "soundgate/mss32.dll"},
             {"mss32hooked.dll", "standin/mss32hooked/mss32hooked.dll"},
             {"opbridge.asi", "opbridge/opbridge.asi"},
             {"streetflow.asi", "streetflow/streetflow.asi"}}};
}

CheckFolder BrokenCheckFolder() {
    // Vehicles is the mistyped key; the limit is spelled Vehicules.
    return {"-CHECK -debug", false, shipped_settings() + "\r\n[Misc]\r\nVehicles=100\r\n",
            {{"mss32.dll", "standin/mss32hooked/mss32hooked.dll"},  // the game's own, not renamed
             {"opbridge.asi", "opbridge/opbridge.asi"},
             {"streetflow.asi", "streetflow/streetflow.asi"}}};
}

CheckFolder ProviderCheckFolder() {
    CheckFolder folder = CompleteCheckFolder();
    // The second provider names the library in capitals, unlike the folder's mss32.dll.
    folder.texts = {
        {"mss/reverb3.flt", test::PeWithImportsText({{"mss32.dll", {"_AIL_startup@0", "_AIL_set_sample_reverb@12"}},
                                                     {"KERNEL32.dll", {"Sleep"}}})},
        {"mss/mssds3d.m3d",
         test::PeWithImportsText({{"MSS32.DLL", {"_AIL_set_3D_position@16", "RIB_register_interface"}}})},
    };
    return folder;
}

}  // namespace quayside::shipped
