// The start-up patch set: binds the host's release service, translates the
// host word table, then writes every value and code change into the host.
#pragma once

namespace soundgate {

// Run once by the start-up routine, after the real sound library has loaded
// and before any host code runs. The host image is writable already (the DLL
// entry made it so). When the release cannot be identified (no release
// service, one of its functions missing, a release other than 1 to 5), no
// host address can be trusted: nothing is written, one debug line says why,
// and the result is false.
bool apply_patch_set();

}  // namespace soundgate
