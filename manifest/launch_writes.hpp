// The launcher's writes: its launch sequence over an in-memory stand-in host
// of one release, with a settings file's text, every host write recorded
// with the launch step that made it.
#pragma once

#include <string>
#include <vector>

#include "manifest/manifest.hpp"

namespace manifest {

// Rows of deliverable kLauncher, without release and place (the caller's).
// Throws std::runtime_error when the launch does not go through.
std::vector<Row> launch_writes(standin::Variant variant, const std::string& settings_text);

}  // namespace manifest
