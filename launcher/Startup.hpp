// What the launcher does at start-up: take the host path, its parameters and
// the two switches from the settings document and the command line, and decide
// whether to show the window or to launch at once. Platform-neutral.
#pragma once

#include <string>
#include <vector>

#include "launcher/SettingsFile.hpp"

namespace quayside {

inline constexpr const char* kSettingsFileName = "quayside.ini";
inline constexpr const char* kDefaultExePath = ".\\gta-vc.exe";

struct StartupChoice {
    std::string exe_path = kDefaultExePath;
    std::string exe_params;
    bool show_config = false;
    bool use_debug_scm = false;
};

// With a settings file: its "Exe" and "Debug" values, then every
// command-line parameter in order ("-showconfig" and "-debug", letter case
// ignored). Without one: the defaults; the command line is not examined.
StartupChoice ReadStartupChoice(const SettingsFile& settings, bool settings_file_exists,
                                const std::vector<std::string>& parameters);

// The window is shown without a settings file, without a host file (Launch
// disabled) or when asked for; otherwise the launch runs at once.
bool ShowsWindowAtStartup(bool settings_file_exists, bool host_file_exists, bool show_config);

bool SameText(const std::string& a, const std::string& b);

inline constexpr const char* kStartedElsewhereMessage =
    "Unable to find gta-vc.exe in the folder the launcher was started in.";

// When "Path" (`exe_path`, which leads to `program`, a file that is not
// there) names no program from the current folder while it names one from the
// launcher's folder (`beside`, the program there): what happened and the fix,
// as a shortcut without "Start in" or a start from a command prompt elsewhere
// leaves it. "" when there is no program beside the launcher either.
std::string StartedElsewhereReason(const std::string& exe_path, const std::string& program,
                                   const std::string& beside, bool host_beside_launcher);

}  // namespace quayside
