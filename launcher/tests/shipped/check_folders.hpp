// The game folders of the setup check's tests: a complete one, a broken one
// (no version library, the game's own sound library where the bridge belongs
// and the real one missing, a mistyped key, "-CHECK -debug"), and a complete
// one with two sound providers in mss\, one of which imports a function from
// mss32.dll that the bridge does not export; all with the US 1.1 game. The emulated run and the wine64 run of the
// x86_64 build use the same folders; only the launcher and the version
// library differ, each of its own build.
#pragma once

#include <map>
#include <string>

#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {

struct CheckFolder {
    std::string arguments;
    bool version_library = true;
    std::string settings;
    std::map<std::string, std::string> files;  // game-folder name -> file of the release build
    std::map<std::string, std::string> texts = {};  // game-folder name ("mss/x.flt") -> contents written
    // streetflow.cfg (the shipped one), the release build's files and the texts.
    void fill(const fs::path& folder) const;
    GameFolderSetup setup() const {
        return {.variant = standin::Variant::US11,
                .settings = settings,
                .version_library = version_library,
                .personal_value = true,
                .arguments = arguments};
    }
};

CheckFolder CompleteCheckFolder();
CheckFolder BrokenCheckFolder();
CheckFolder ProviderCheckFolder();

}  // namespace quayside::shipped
