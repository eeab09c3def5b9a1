// The long game session: the three shipped DLLs in one emulated game process,
// for each load order a seeded session of many frames (100000 unless given),
// with its figures: frames, emulated instructions per frame, wall time, and
// what the session did. Exits non-zero when a session found a problem.
//
//   session_soak [frames] [seed]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/game_session.hpp"

int main(int argc, char** argv) {
    const std::uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    int status = 0;
    for (const session::LoadOrder& order : session::load_orders()) {
        session::GameSession game(standin::Variant::US10, order, seed);
        game.run_frames(frames);
        game.finish();
        const session::Figures& f = game.figures();
        std::printf("%s (US 1.0, seed %u):\n", order.description.c_str(), seed);
        std::printf("  %llu frames, %llu instructions per frame, %.1f s wall time (%.0f frames/s)\n",
                    static_cast<unsigned long long>(f.frames),
                    static_cast<unsigned long long>(f.frames != 0 ? f.instructions / f.frames : 0), f.wall.count(),
                    f.wall.count() > 0 ? static_cast<double>(f.frames) / f.wall.count() : 0.0);
        std::printf("  %llu runs (%llu script commands); chase: %llu starts, %llu stops, %llu removal commands, %llu "
                    "vehicles removed by the game; %llu other entities removed by the game; %llu world clears, %llu "
                    "mission objects deleted by the game\n",
                    static_cast<unsigned long long>(f.runs), static_cast<unsigned long long>(f.commands),
                    static_cast<unsigned long long>(f.chase_starts), static_cast<unsigned long long>(f.chase_stops),
                    static_cast<unsigned long long>(f.chase_removals),
                    static_cast<unsigned long long>(f.chase_vehicles_removed_by_game),
                    static_cast<unsigned long long>(f.entities_removed_by_game),
                    static_cast<unsigned long long>(f.world_clears),
                    static_cast<unsigned long long>(f.mission_objects_deleted));
        if (game.problems().empty()) {
            std::printf("  no problem: nothing faulted, no host byte changed outside the manifest's writes and the "
                        "described data places, the memory came back (opbridge's %zu heap blocks and %zu page regions "
                        "with its unload)\n",
                        f.opbridge_heap_blocks, f.opbridge_regions);
        } else {
            status = 1;
            for (const std::string& p : game.problems()) std::printf("  PROBLEM: %s\n", p.c_str());
        }
    }
    return status;
}
