// ProjectilesInBox, the routine that the hooks of 02EE and 02EF share: built
// by whichever of the two is created first, released when the second of
// them is destroyed.
#pragma once

namespace opbridge {

// The shared block, built on first use; null when it cannot be built.
void* AcquireProjectilesInBox();
void ReleaseProjectilesInBox();

}  // namespace opbridge
