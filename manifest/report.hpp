// The readable report of a manifest: counts per deliverable and release, and
// the findings.
#pragma once

#include <string>
#include <vector>

#include "manifest/emulated_writes.hpp"
#include "manifest/manifest.hpp"

namespace manifest {

// Every deliverable in every release, as the game runs them: rows in release
// order, then deliverable (quayside, soundgate, opbridge, streetflow), then
// the order each writes in, with release and place filled in.
std::vector<Row> build_manifest(const Files& files, const std::string& settings_text);

std::string report_text(const std::vector<Row>& rows, const std::vector<DispatchOutcome>& dispatch);
std::string overlap_text(const std::vector<Overlap>& found, std::size_t range_count);

}  // namespace manifest
