// The three shipped DLLs in one emulated game session: mss32.dll, opbridge.asi
// and streetflow.asi brought into one stand-in game process in one of the
// orders they come in (mss32.dll starting the plug-ins itself, or an outside
// plug-in loader attaching them), the game's entry run, and
// then frame after frame of a seeded game: script commands through the
// stand-in interpreter (the added opcodes and soundgate's commands, with
// random valid arguments and now and then a handle that names nothing), the
// hooks run from their host sites, the chase started, thinned out, stopped
// and restarted while the game adds and removes vehicles of its own (chase
// vehicles among them), the game's world clears and its deletion of mission
// objects (opbridge's collectables' among them), and streetflow's hooks.
//
// What is checked, as problems: a run that faults or does not end where the
// host goes on; a host byte changed outside the patch manifest's writes of
// this release and the stand-in host's described data places; and, at the
// end (chase stopped, opbridge unloaded), heap blocks and private pages that
// did not come back to where they were before the first frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "standin/host/host_image.hpp"

namespace session {

std::filesystem::path release_dir();

// How the three DLLs come in: the game's loader maps mss32.dll before any
// host code runs. With the plug-ins in the game folder, its start-up at the
// game's entry point starts them itself; an outside plug-in loader (reading
// them from elsewhere) may attach them before the game's entry point runs
// (soundgate's start-up) or after it.
enum class Step { LoadSoundgate, LoadOpbridge, LoadStreetflow, StartHost };
struct LoadOrder {
    std::string id;  // a test name
    std::string description;
    std::vector<Step> steps;
};
const std::vector<LoadOrder>& load_orders();

struct Figures {
    std::uint64_t frames = 0;
    std::uint64_t instructions = 0;  // emulated, in the frames
    std::uint64_t runs = 0;          // host sites, routines and commands run
    std::uint64_t commands = 0;
    std::uint64_t chase_starts = 0, chase_stops = 0, chase_removals = 0;
    std::uint64_t entities_removed_by_game = 0, chase_vehicles_removed_by_game = 0;
    // The game's world clears (its mission objects deleted, then the reset
    // routine), and the mission objects it deleted on its own besides (a
    // mission's clean-up, all at once or one by one).
    std::uint64_t world_clears = 0, mission_objects_deleted = 0;
    std::size_t opbridge_heap_blocks = 0, opbridge_regions = 0;  // what attaching opbridge takes
    std::chrono::duration<double> wall{};  // of the frames
};

class GameSession {
public:
    GameSession(standin::Variant variant, const LoadOrder& order, std::uint32_t seed);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    void run_frames(std::uint64_t count);
    // Stops the chase, unloads opbridge and compares the memory with what it
    // was before the first frame.
    void finish();

    // Everything that went wrong so far (the first ones, with a count of the
    // rest); empty when all is well.
    const std::vector<std::string>& problems() const { return problems_; }
    const Figures& figures() const { return figures_; }

private:
    struct World;
    void problem(std::string text);
    void frame();

    std::vector<std::string> problems_;
    std::uint64_t more_problems_ = 0;
    Figures figures_;
    std::unique_ptr<World> world_;
};

}  // namespace session
