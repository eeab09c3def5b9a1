/*
 * Gathers the start-up choice in layers, defaults first, then settings, then command-line
 * switches, and turns it into the decision between window and immediate launch.
 */
#include "launcher/Startup.hpp"

#include "launcher/AsciiCase.hpp"

namespace quayside {

bool SameText(const std::string& a, const std::string& b) { return AsciiSameText(a, b); }

StartupChoice ReadStartupChoice(const SettingsFile& settings, bool settings_file_exists,
                                const std::vector<std::string>& parameters) {
    StartupChoice choice;
    if (!settings_file_exists) return choice;
    // The fallback equals the default of StartupChoice, so a settings file without this key gives
    // the same path as no file.
    choice.exe_path = settings.ReadString("Exe", "Path", kDefaultExePath);
    choice.exe_params = settings.ReadString("Exe", "Params", "");
    choice.show_config = settings.ReadBool("Exe", "ShowConfig", false);
    choice.use_debug_scm = settings.ReadBool("Debug", "UseDebugSCM", false);
    // A switch can turn an option on but not off: a true value from the settings stays true
    // whatever the parameters are.
    for (const std::string& parameter : parameters) {
        if (SameText(parameter, "-showconfig")) choice.show_config = true;
        if (SameText(parameter, "-debug")) choice.use_debug_scm = true;
    }
    return choice;
}

bool ShowsWindowAtStartup(bool settings_file_exists, bool host_file_exists, bool show_config) {
    return !settings_file_exists || !host_file_exists || show_config;
}

}  // namespace quayside
