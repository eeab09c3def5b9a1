/*
 * Keeps one code block alive by counting its holders.
 */
#include "opbridge/uProjectiles.hpp"

#include "opbridge/uOpcodeHook.hpp"

namespace opbridge {

namespace {
void* g_block = nullptr;
int g_users = 0;
}  // namespace

void* AcquireProjectilesInBox() {
    if (g_block == nullptr) g_block = BuildBlock(blocks::ProjectilesInBox);
    // A failed build takes no count, so a later call tries again.
    if (g_block != nullptr) ++g_users;
    return g_block;
}

void ReleaseProjectilesInBox() {
    if (g_users > 0 && --g_users == 0) {
        ReleaseBlock(g_block);
        // Null makes the next acquire build afresh.
        g_block = nullptr;
    }
}

}  // namespace opbridge
