// Quayside's two plug-ins, started by mss32.dll itself: opbridge.asi, then
// streetflow.asi, from the game's folder, at the end of the start-up at the
// host's entry point. No outside plug-in loader is needed, and the order is
// always the same: the patch set, opbridge, streetflow.
#pragma once

namespace soundgate {

// Loads each plug-in that is in the game's folder and that no loader has
// loaded already; one debug line for each. Runs on the host's main thread
// before any host code, never inside a DLL entry, and only once the patch
// set went in: then the game is a Vice City release that the release
// service identified, the one kind of game the plug-ins' fixed host
// addresses (streetflow's settings word among them) are meant for.
void start_plug_ins();

// What became of the start-up when the game was left unpatched.
enum class Unpatched { SoundLibraryMissing, ReleaseNotIdentified };

// The one debug line that says why the plug-ins were not started.
void leave_plug_ins(Unpatched why);

}  // namespace soundgate
