// The table of settings files beyond the defaults that the shipped launcher
// is tried with (in the emulated process and under i386 wine): what each
// must do comes from the launch oracle, key by key, so another settings
// file is tried by adding a row.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "standin/host/host_image.hpp"

namespace quayside::shipped {

struct SettingsCase {
    const char* name;
    std::string settings;
    std::string arguments = {};
};

// Settings that launch, in all five releases.
std::vector<SettingsCase> LaunchingSettingsCases();
// Settings whose launch ends with a fatal report; each in one release.
std::vector<std::pair<SettingsCase, standin::Variant>> FatalSettingsCases();

}  // namespace quayside::shipped
