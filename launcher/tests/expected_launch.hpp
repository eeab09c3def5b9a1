// What a launch must leave in a stand-in host image, written down from what
// the launch is meant to do (limits, switches, groups, the fixed appearance
// rows), independently of the launch code. The places of the typed groups
// come from the release address table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/SettingsFile.hpp"
#include "standin/host/host_image.hpp"

namespace quayside::testing {

struct ExpectedLaunchOptions {
    bool use_debug_scm = false;
};

// The image of `variant` after a launch with `settings` that raises nothing.
// Only settings that the example file and the tests use are modelled: the
// "Misc", "Weapons", "Exe"/"LangRus" and "HUD" keys, and "WavePath",
// "WaveTable", "Cutscenes" and "CarHandling" entries that fit their slots.
standin::HostImage ExpectedLaunchImage(standin::Variant variant, const SettingsFile& settings,
                                       ExpectedLaunchOptions options = {});

// Runs of differing bytes between two images, as "0xADDRESS: before -> after"
// lines (at most `limit` of them), for failure messages.
std::string DescribeDifferences(const standin::HostImage& expected, const standin::HostImage& actual,
                                std::size_t limit = 20);

SettingsFile ParseSettings(const std::string& text);

}  // namespace quayside::testing
