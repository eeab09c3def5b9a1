// Quayside's two plug-ins, started by mss32.dll itself: opbridge.asi, then
// streetflow.asi, from the game's folder, at the end of the start-up at the
// host's entry point. No outside plug-in loader is needed, and the order is
// always the same: the patch set, opbridge, streetflow.
#pragma once

namespace soundgate {

// Loads each plug-in that is in the game's folder and that no loader has
// loaded already; one debug line for each. Runs on the host's main thread
// before any host code, never inside a DLL entry. Each plug-in checks the
// release itself, so this runs also when the patch set was skipped.
void start_plug_ins();

}  // namespace soundgate
