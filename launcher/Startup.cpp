/*
 * Turns the settings document and the command line into the start-up choice, decides from it and
 * the two file checks whether the window appears, and words the explanation for a launcher started
 * from another folder. The functions keep no state and touch no files: the caller passes in what
 * exists.
 */
#include "launcher/Startup.hpp"

#include "launcher/AsciiCase.hpp"

namespace quayside {

bool SameText(const std::string& a, const std::string& b) { return AsciiSameText(a, b); }

StartupChoice ReadStartupChoice(const SettingsFile& settings, bool settings_file_exists,
                                const std::vector<std::string>& parameters) {
    StartupChoice choice;
    if (!settings_file_exists) return choice;
    choice.exe_path = settings.ReadString("Exe", "Path", kDefaultExePath);
    choice.exe_params = settings.ReadString("Exe", "Params", "");
    choice.show_config = settings.ReadBool("Exe", "ShowConfig", false);
    choice.use_debug_scm = settings.ReadBool("Debug", "UseDebugSCM", false);
    // Runs after the settings are read and can only switch on: "-debug" overrides a stored false,
    // but no parameter turns a stored true off.
    for (const std::string& parameter : parameters) {
        if (SameText(parameter, "-showconfig")) choice.show_config = true;
        if (SameText(parameter, "-debug")) choice.use_debug_scm = true;
    }
    return choice;
}

bool ShowsWindowAtStartup(bool settings_file_exists, bool host_file_exists, bool show_config) {
    return !settings_file_exists || !host_file_exists || show_config;
}

std::string StartedElsewhereReason(const std::string& exe_path, const std::string& program,
                                   const std::string& beside, bool host_beside_launcher) {
    if (!host_beside_launcher) return {};
    const std::size_t separator = beside.find_last_of("\\/");
    // For "C:\Games\gta-vc.exe" the separator is at 8, giving the name "gta-vc.exe" and the folder
    // "C:\Games"; for "C:\gta-vc.exe" it is at 2, and three characters are kept, "C:\".
    const std::string name = beside.substr(separator + 1);
    // A drive's root keeps its separator.
    const std::string folder = beside.substr(0, separator == 2 ? 3 : separator);
    return "\"Path\" is \"" + exe_path + "\", which leads to \"" + program +
           "\" from the folder the launcher was started in, while " + name + " lies beside quayside.exe in \"" +
           folder + "\". Set \"Start in\" of the shortcut to that folder, or give the full path \"" + beside +
           "\" in the window's path box.";
}

}  // namespace quayside
