// A short game session of the three shipped DLLs in each load order: a few
// thousand seeded frames in which nothing faults, no host byte changes
// outside the manifest's writes and the described data places, and the
// memory comes back once the chase has stopped and opbridge has unloaded.
#include <gtest/gtest.h>

#include "session/game_session.hpp"

namespace session {
namespace {

constexpr std::uint64_t kFrames = 3000;

}  // namespace

void PrintTo(const LoadOrder& order, std::ostream* out) { *out << order.id; }

namespace {

class ShortSession : public ::testing::TestWithParam<LoadOrder> {};

TEST_P(ShortSession, RunsWithoutAProblem) {
    for (standin::Variant variant : {standin::Variant::US10, standin::Variant::GER11}) {
        SCOPED_TRACE(standin::variant_name(variant));
        GameSession game(variant, GetParam(), 24);
        game.run_frames(kFrames);
        game.finish();
        const Figures& f = game.figures();
        EXPECT_EQ(f.frames, kFrames);
        // The session did what it is for.
        EXPECT_GT(f.chase_starts, 0u);
        EXPECT_GT(f.chase_vehicles_removed_by_game, 0u);
        EXPECT_GT(f.world_clears, 0u);
        EXPECT_GT(f.mission_objects_deleted, 0u);
        EXPECT_GT(f.commands, kFrames);
        std::string problems;
        for (const std::string& p : game.problems()) problems += "\n  " + p;
        EXPECT_TRUE(game.problems().empty()) << GetParam().description << ":" << problems;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, ShortSession, ::testing::ValuesIn(load_orders()),
                         [](const auto& info) { return info.param.id; });

}  // namespace
}  // namespace session
