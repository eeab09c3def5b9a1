// The launcher's start-up choice from a settings document and a command line
// that a player controls: parameters split at blanks and zero bytes, the
// document from the bytes after a line "--". The switches are the only ones
// recognised; the parameters never end up in the host path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/SettingsFile.hpp"
#include "launcher/Startup.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> split_parameters(std::string_view text) {
    std::vector<std::string> parameters;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\0' || c == '\n') {
            if (!current.empty()) parameters.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parameters.push_back(current);
    return parameters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t split = all.find("\n--\n");
    const std::string_view command_line = all.substr(0, split);
    const std::string_view document = split == std::string_view::npos ? std::string_view{} : all.substr(split + 4);

    quayside::SettingsFile settings;
    settings.LoadFromText(document);
    const std::vector<std::string> parameters = split_parameters(command_line);
    const bool exists = size > 0 && (data[0] & 1) != 0;
    const quayside::StartupChoice choice = quayside::ReadStartupChoice(settings, exists, parameters);

    bool asked_for_window = false, asked_for_debug = false;
    for (const std::string& p : parameters) {
        asked_for_window |= quayside::SameText(p, "-showconfig");
        asked_for_debug |= quayside::SameText(p, "-debug");
    }
    const quayside::StartupChoice without_switches = quayside::ReadStartupChoice(settings, exists, {});
    require(choice.exe_path == without_switches.exe_path && choice.exe_params == without_switches.exe_params);
    if (!exists) {
        require(!choice.show_config && !choice.use_debug_scm && choice.exe_path == quayside::kDefaultExePath);
    } else {
        require(choice.show_config == (without_switches.show_config || asked_for_window));
        require(choice.use_debug_scm == (without_switches.use_debug_scm || asked_for_debug));
    }
    require(quayside::ShowsWindowAtStartup(exists, true, choice.show_config) == (!exists || choice.show_config));
    return 0;
}
