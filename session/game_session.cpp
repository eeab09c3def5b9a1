#include "session/game_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "emu/memory_census.hpp"
#include "emu/process.hpp"
#include "emu/standin_host.hpp"
#include "manifest/manifest.hpp"
#include "soundgate/tests/chase_world.hpp"
#include "soundgate/tests/hook_sites.hpp"
#include "standin/host/host_description.hpp"
#include "streetflow/patch_tables.hpp"
#include "streetflow/tests/hook_runs.hpp"

namespace session {

std::filesystem::path release_dir() {
    if (const char* value = std::getenv("QUAYSIDE_RELEASE_DIR"); value != nullptr && *value != 0) return value;
    return SESSION_RELEASE_DIR;
}

const std::vector<LoadOrder>& load_orders() {
    static const std::vector<LoadOrder> orders{
        {"PlugInsStartedByMss32", "mss32.dll starts opbridge.asi and streetflow.asi from the game folder",
         {Step::LoadSoundgate, Step::StartHost}},
        {"PlugInsBeforeTheEntry", "the plug-in loader attaches opbridge.asi and streetflow.asi before the game's entry",
         {Step::LoadSoundgate, Step::LoadOpbridge, Step::LoadStreetflow, Step::StartHost}},
        {"PlugInsAfterTheEntry", "the plug-in loader attaches opbridge.asi and streetflow.asi after the game's entry",
         {Step::LoadSoundgate, Step::StartHost, Step::LoadOpbridge, Step::LoadStreetflow}},
    };
    return orders;
}

namespace {

using emu::EntityKind;
using emu::ScriptArg;

constexpr std::size_t kProblemsKept = 40;
constexpr std::uint32_t kPoolSlots = 32;             // of each stand-in pool
constexpr std::uint32_t kNoSuchEntity = 0x4001;      // a slot beyond every pool
constexpr std::uint32_t kReturn = 0x0CA11E00;        // where a routine the harness calls returns to
constexpr std::uint32_t kTimeStep = 0x9753A8;

std::filesystem::path file_of(Step step) {
    switch (step) {
        case Step::LoadSoundgate: return release_dir() / "soundgate/mss32.dll";
        case Step::LoadOpbridge: return release_dir() / "opbridge/opbridge.asi";
        case Step::LoadStreetflow: return release_dir() / "streetflow/streetflow.asi";
        case Step::StartHost: break;
    }
    return {};
}

// ---------------------------------------------------------------- script commands

// What a command's parameter is, for drawing a valid value (and now and then
// a handle that names nothing).
enum class Param : std::uint8_t {
    Vehicle, Character, Object,  // handles
    Player,                      // player index: 0, the one player record
    Flag,                        // mostly 0 or 1
    Value,                       // any 32-bit value
    Small,                       // 0 to 9
    Record,                      // one of the host's 32 records
    Race,                        // 0 (the race route) or 1 (none)
    X, Y, Z, Size, Heading,      // floats in the game's world
    Slot,                        // chase slot, -2 to 15
    Seat,                        // -1 to 3
    Key,                         // an 8-character text key
    Result,                      // a global variable that takes a result
};
struct Command {
    std::uint16_t number;
    std::vector<Param> params;
};
using P = Param;
// The 38 added opcodes (0x015E is also soundgate's) and soundgate's script
// commands other than the chase's start and stop, which the frame draws
// apart.
const std::vector<Command> kCommands{
    {0x00AC, {P::Vehicle}}, {0x015E, {P::Vehicle}}, {0x0178, {P::Player, P::Object}}, {0x0130, {P::Player}},
    {0x021D, {P::Flag}}, {0x0228, {P::Vehicle, P::Small}}, {0x0240, {P::Object, P::Flag}},
    {0x0242, {P::Vehicle, P::Small}}, {0x0255, {P::X, P::Y, P::Z, P::Heading}}, {0x0299, {P::Record}},
    {0x029C, {P::Vehicle}}, {0x02A0, {P::Character}}, {0x02B9, {P::Record}}, {0x02C3, {P::Race}},
    {0x02C5, {P::Result}}, {0x02C6, {}}, {0x02C7, {P::Value, P::Value, P::Value, P::Value, P::Value}},
    {0x02C8, {P::Result}}, {0x02C9, {}}, {0x02D9, {}}, {0x02EE, {P::X, P::Y, P::Z, P::Size, P::Size, P::Size}},
    {0x02EF, {P::X, P::Y, P::Z, P::Size, P::Size, P::Size}}, {0x02F0, {P::X, P::Y, P::Z}}, {0x02F1, {P::X, P::Y, P::Z}},
    {0x032D, {P::Vehicle, P::Vehicle}}, {0x034A, {}}, {0x034B, {}}, {0x034C, {}},
    {0x03A5, {P::Value, P::Value, P::Value}}, {0x03C9, {P::Vehicle}}, {0x03FB, {P::Vehicle, P::Flag}},
    {0x03FC, {P::Character, P::Flag}}, {0x041F, {P::Value}}, {0x0420, {P::Value}}, {0x0438, {P::Character, P::Flag}},
    {0x044E, {P::Vehicle, P::Flag}}, {0x044F, {P::Vehicle, P::Flag}}, {0x0452, {}},
    // soundgate
    {1034, {P::Slot}},
    {871, {P::Key, P::Value, P::Value, P::Value, P::Value, P::Value, P::Value, P::Value, P::Flag}},
    {875, {P::Value}}, {966, {P::Value}}, {1072, {P::Character, P::Vehicle, P::Seat}},
    {1074, {P::Vehicle, P::Small, P::Result}},
};
constexpr std::uint16_t kChaseStart = 852, kChaseStop = 853, kChaseRemoval = 1034;

// ---------------------------------------------------------------- the manifest

// The host bytes that the checked-in patch manifest has the three DLLs write
// in one release.
std::set<std::uint32_t> manifest_bytes(const std::string& release) {
    std::ifstream in(SESSION_MANIFEST);
    if (!in) throw std::runtime_error("cannot read " + std::string(SESSION_MANIFEST));
    std::set<std::uint32_t> bytes;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // release,deliverable,order,base_address,address,width,... (no quotes before the bytes)
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; fields.size() < 6 && std::getline(row, field, ',');) fields.push_back(field);
        if (fields.size() < 6 || fields[0] != release || fields[1] == manifest::kLauncher) continue;
        const auto address = static_cast<std::uint32_t>(std::stoul(fields[4], nullptr, 16));
        const auto width = static_cast<std::uint32_t>(std::stoul(fields[5]));
        for (std::uint32_t i = 0; i < width; ++i) bytes.insert(address + i);
    }
    return bytes;
}

std::string release_name(standin::Variant variant) {
    for (const manifest::Release& r : manifest::releases())
        if (r.variant == variant) return r.name;
    throw std::logic_error("no manifest name for the release");
}

// The sizes of the heap blocks and private regions that code holds.
struct Footprint {
    std::multiset<std::uint32_t> heap, regions;
    bool operator==(const Footprint&) const = default;
};
Footprint footprint_of(const std::map<std::uint32_t, std::uint32_t>& heap,
                       const std::map<std::uint32_t, std::uint32_t>& regions) {
    Footprint f;
    for (const auto& [address, bytes] : heap) f.heap.insert(bytes);
    for (const auto& [address, bytes] : regions) f.regions.insert(bytes);
    return f;
}

// What opbridge.asi takes when it attaches: measured in a process of its
// own, so that it does not depend on the load order (a step may attach
// more than opbridge).
Footprint measure_opbridge_attach(standin::Variant variant) {
    emu::Process p({.variant = variant});
    p.provide_library("vcversion.dll", release_dir() / "standin/vcversion/vcversion.dll");
    const emu::MemoryCensus before = emu::MemoryCensus::of(p);
    if (!p.load_library(file_of(Step::LoadOpbridge).string()).ok()) throw std::runtime_error("opbridge.asi did not load");
    const auto taken = before.to(emu::MemoryCensus::of(p));
    return footprint_of(taken.heap_gained, taken.regions_gained);
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- the world

struct GameSession::World {
    standin::Variant variant;
    std::mt19937 random;
    soundgate::test::TestFolder folder;
    std::unique_ptr<emu::Process> process;
    std::unique_ptr<emu::StandInHost> host;
    std::unique_ptr<soundgate::test::ChaseWorld> chase;
    std::uint32_t opbridge = 0;  // module handle
    Footprint opbridge_attach;
    emu::MemoryCensus before_frames;

    // The game's own entities (the chase's are in the vehicle pool besides).
    std::vector<std::uint32_t> vehicles, characters, objects;
    std::uint32_t player = 0;  // character handle, slot 0 of its pool, never removed
    std::vector<std::uint32_t> chase_vehicles;  // handles, as the last chase start made them
    std::vector<std::uint32_t> gone;  // handles of removed entities, now and then used again
    // Memory the hooks read: the player's vehicle and entity as the host
    // routines 0x4BC1E0 and 0x4BC120 answer, a vehicle that earns rewards, a
    // host record, streetflow's objects.
    std::uint32_t player_vehicle = 0, player_entity = 0, reward_vehicle = 0, host_record = 0, text = 0;
    bool items_in_view = false;  // what the projection to the screen answers this frame
    streetflow::test::HookObjects traffic{};
    std::uint32_t streetflow_master = 0;

    std::set<std::uint32_t> manifest;
    std::size_t writes_checked = 0;

    emu::Process& p() { return *process; }
    std::uint32_t at(std::uint32_t base) const { return process->translate(base); }

    std::uint32_t word() { return static_cast<std::uint32_t>(random()); }
    std::uint32_t draw(std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random); }
    bool chance(std::uint32_t one_in) { return draw(one_in) == 0; }
    float between(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    template <class T>
    const T& any_of(const std::vector<T>& items) { return items[draw(static_cast<std::uint32_t>(items.size()))]; }

    std::uint32_t handle(EntityKind kind);
    ScriptArg argument(Param param);

    // One frame's parts.
    void run(GameSession& session, const emu::Process::SiteRun& site, const char* what);
    void command(GameSession& session, std::uint16_t number, const std::vector<ScriptArg>& args);
    void call_site(GameSession& session, std::uint32_t site, const char* what);
    void call_routine(GameSession& session, std::uint32_t routine, const char* what);
    void change_the_world(GameSession& session);
    void run_script(GameSession& session);
    void run_chase_commands(GameSession& session);
    void run_host_code(GameSession& session);
    void check_host_writes(GameSession& session);
};

std::uint32_t GameSession::World::handle(EntityKind kind) {
    if (chance(16)) return chance(2) && !gone.empty() ? any_of(gone) : kNoSuchEntity;
    if (kind == EntityKind::Vehicle && !chase_vehicles.empty() && chance(3)) return any_of(chase_vehicles);
    const auto& list = kind == EntityKind::Vehicle ? vehicles : kind == EntityKind::Character ? characters : objects;
    return list.empty() ? kNoSuchEntity : any_of(list);
}

ScriptArg GameSession::World::argument(Param param) {
    const auto i32 = [](std::uint32_t v) { return ScriptArg::i32(static_cast<std::int32_t>(v)); };
    switch (param) {
        case P::Vehicle: return i32(handle(EntityKind::Vehicle));
        case P::Character: return i32(handle(EntityKind::Character));
        case P::Object: return i32(handle(EntityKind::Object));
        case P::Player: return ScriptArg::i8(0);
        case P::Flag: return chance(8) ? i32(word()) : ScriptArg::i8(static_cast<std::int8_t>(draw(2)));
        case P::Value: return i32(word());
        case P::Small: return ScriptArg::i8(static_cast<std::int8_t>(draw(10)));
        case P::Record: return ScriptArg::i16(static_cast<std::int16_t>(draw(32)));
        case P::Race: return ScriptArg::i8(static_cast<std::int8_t>(chance(4) ? 1 : 0));
        case P::X: return ScriptArg::f32(between(-1500.0f, 1500.0f));
        case P::Y: return ScriptArg::f32(between(-1500.0f, 1500.0f));
        case P::Z: return ScriptArg::f32(between(-150.0f, 100.0f));
        case P::Size: return ScriptArg::f32(between(0.0f, 50.0f));
        case P::Heading: return ScriptArg::f32(between(0.0f, 360.0f));
        case P::Slot: return ScriptArg::i8(static_cast<std::int8_t>(static_cast<int>(draw(18)) - 2));
        case P::Seat: return ScriptArg::i8(static_cast<std::int8_t>(static_cast<int>(draw(5)) - 1));
        case P::Key: {
            std::string key(8, 'A');
            for (char& c : key) c = static_cast<char>('A' + draw(26));
            return ScriptArg::key(key);
        }
        case P::Result: return ScriptArg::global(static_cast<std::uint16_t>(0x100 + 4 * draw(16)));
    }
    return ScriptArg::i32(0);
}

// ---------------------------------------------------------------- set-up

GameSession::GameSession(standin::Variant variant, const LoadOrder& order, std::uint32_t seed)
    : world_(std::make_unique<World>()) {
    World& w = *world_;
    w.variant = variant;
    w.random.seed(seed);
    w.manifest = manifest_bytes(release_name(variant));
    w.opbridge_attach = measure_opbridge_attach(variant);
    figures_.opbridge_heap_blocks = w.opbridge_attach.heap.size();
    figures_.opbridge_regions = w.opbridge_attach.regions.size();

    // The game's folder: the shipped streetflow.cfg and fourteen chase paths
    // of random lengths (one missing), with records that move.
    std::filesystem::copy_file(SESSION_STREETFLOW_CFG, w.folder.path() / "streetflow.cfg");
    for (int slot = 0; slot < 14; ++slot) {
        if (slot == 9) continue;
        const int records = slot % 3 == 0 ? 2400 : static_cast<int>(30 + w.draw(600));
        std::vector<soundgate::test::PathRecordFields> path(static_cast<std::size_t>(records));
        for (int k = 0; k < records; ++k) {
            auto& r = path[static_cast<std::size_t>(k)];
            r.move[0] = static_cast<std::int16_t>(w.draw(65536));
            r.row0[0] = static_cast<std::int8_t>(w.draw(256));
            r.row1[1] = static_cast<std::int8_t>(w.draw(256));
            r.control[0] = static_cast<std::int8_t>(w.draw(256));
            r.position[0] = static_cast<float>(k) + w.between(-1.0f, 1.0f);
            r.position[1] = w.between(-1000.0f, 1000.0f);
            r.position[2] = w.between(0.0f, 50.0f);
        }
        w.folder.write_path(slot, soundgate::test::encode_path(path));
    }

    w.process = std::make_unique<emu::Process>(emu::Process::Options{.variant = variant, .working_folder = w.folder.path()});
    emu::Process& p = w.p();
    p.provide_library("vcversion.dll", release_dir() / "standin/vcversion/vcversion.dll");
    p.provide_library("mss32hooked.dll", release_dir() / "standin/mss32hooked/mss32hooked.dll");
    // Without a loader's steps, the plug-ins lie in the game folder, where
    // mss32.dll's start-up finds them; a loader reads them from elsewhere.
    const bool loader = std::find(order.steps.begin(), order.steps.end(), Step::LoadOpbridge) != order.steps.end();
    if (!loader)
        for (Step plug_in : {Step::LoadOpbridge, Step::LoadStreetflow})
            std::filesystem::copy_file(file_of(plug_in), w.folder.path() / file_of(plug_in).filename());

    for (Step step : order.steps) {
        if (step == Step::StartHost) {
            const emu::RunResult run = p.run_host_entry();
            if (run.status != emu::RunStatus::Stopped || run.stop_address != w.at(standin::kHostStartUpCode))
                problem("the game's entry did not reach its own start-up code: " + run.describe());
        } else {
            const emu::Process::LoadResult loaded = p.load_library(file_of(step).string());
            if (!loaded.ok()) problem(file_of(step).filename().string() + " did not load: " + loaded.error);
        }
    }
    if (const emu::Module* opbridge = p.find_module("opbridge.asi"))
        w.opbridge = opbridge->base;
    else
        problem("opbridge.asi was not attached");
    // opbridge says that it installs itself and each opcode, soundgate what
    // became of each plug-in; anything else (soundgate or streetflow leaving
    // the game unpatched, a plug-in that failed to load) is a problem.
    for (const std::string& line : p.debug_lines()) {
        const bool plug_in = line.starts_with("Soundgate: opbridge.asi ") || line.starts_with("Soundgate: streetflow.asi ");
        if (plug_in && line.find(" failed to load") == std::string::npos) continue;
        if (!line.starts_with("Installing Opbridge.") && !line.starts_with("Opcode ")) problem("the start said: " + line);
    }
    if (!p.message_boxes().empty()) problem("a message box: " + p.message_boxes().front().text);
    w.check_host_writes(*this);

    // The game's world: its pools with the player first, a few vehicles,
    // characters and objects of its own.
    w.host = std::make_unique<emu::StandInHost>(p);
    w.chase = std::make_unique<soundgate::test::ChaseWorld>(p, *w.host);
    w.player = w.host->add_entity(EntityKind::Character, 10.0f, 20.0f, 30.0f);
    w.host->set_player_character(0, w.host->entity(EntityKind::Character, w.player));
    w.host->set_player_in_focus(0);
    for (int n = 0; n < 4; ++n) w.vehicles.push_back(w.host->add_entity(EntityKind::Vehicle, w.between(-100, 100), 0, 0));
    for (int n = 0; n < 4; ++n) w.characters.push_back(w.host->add_entity(EntityKind::Character));
    w.characters.push_back(w.player);
    for (int n = 0; n < 4; ++n) w.objects.push_back(w.host->add_entity(EntityKind::Object));

    w.player_vehicle = p.heap_alloc(0x800);
    w.player_entity = p.heap_alloc(0x800);
    const std::uint32_t counter_record = p.heap_alloc(0x10);
    p.write_u32(w.player_entity + 0x5F4, counter_record);
    w.reward_vehicle = p.heap_alloc(0x1000);
    soundgate::test::prepare_reward_vehicle(p, w.reward_vehicle, w.player_vehicle, w.player_entity);
    w.host->set_result(0x4BC120, w.player_entity);
    w.host_record = p.heap_alloc(0x100);
    w.host->set_result(0x4AB060, w.host_record);
    w.text = p.heap_string("a text of the game");
    w.host->set_result(0x584F30, w.text);
    // The game's projection of a position to the screen: in view (at depth
    // 10) in the frames that say so, so that the collectables' render turns
    // their objects then.
    p.set_host_routine(0x5778B0, {"world to screen", emu::Convention::Cdecl, 5, [&w](emu::CallContext& c) {
                                      if (!w.items_in_view) return 0u;
                                      for (std::uint32_t i = 0; i < 3; ++i)
                                          c.process().write_f32(c.arg(1) + 4 * i, i == 2 ? 10.0f : 100.0f);
                                      c.process().write_f32(c.arg(2), 8.0f);
                                      c.process().write_f32(c.arg(3), 4.0f);
                                      return 1u;
                                  }});
    w.traffic = streetflow::test::HookObjects::allocate(p);
    w.streetflow_master = p.read_u32(streetflow::kMasterRecordWord);  // never translated

    p.clear_records();
    w.writes_checked = 0;
    w.before_frames = emu::MemoryCensus::of(p, w.host->host_memory());
}

GameSession::~GameSession() = default;

void GameSession::problem(std::string text) {
    if (problems_.size() < kProblemsKept)
        problems_.push_back(std::move(text));
    else
        ++more_problems_;
}

// ---------------------------------------------------------------- frames

void GameSession::World::run(GameSession& session, const emu::Process::SiteRun& site, const char* what) {
    const emu::RunResult r = process->run_site(site);
    ++session.figures_.runs;
    session.figures_.instructions += r.instructions;
    if (r.status != emu::RunStatus::Stopped)
        session.problem("frame " + std::to_string(session.figures_.frames) + ", " + what + ": " + r.describe());
}

void GameSession::World::command(GameSession& session, std::uint16_t number, const std::vector<ScriptArg>& args) {
    const emu::CommandResult r = host->run_command(number, args);
    ++session.figures_.runs;
    ++session.figures_.commands;
    session.figures_.instructions += r.run.instructions;
    if (!r.ok() || r.reached_default())
        session.problem("frame " + std::to_string(session.figures_.frames) + ", command " + std::to_string(number) + ": " +
                        (r.reached_default() ? "reached the default case" : r.describe()));
}

// The host's call at `site` (5 bytes), with registers and x87 values of the
// host's that the callee must keep.
void GameSession::World::call_site(GameSession& session, std::uint32_t site, const char* what) {
    emu::Process::SiteRun run;
    run.start = at(site);
    run.stop_at = {at(site + 5)};
    run.registers = {word(), word(), word(), word(), 0, word(), word(), word(), 0, 0x202};
    run.stack = std::vector<std::uint32_t>(8, word());
    run.fpu = {between(-10.0f, 10.0f)};
    this->run(session, run, what);
}

// A host routine that the host calls with no arguments.
void GameSession::World::call_routine(GameSession& session, std::uint32_t routine, const char* what) {
    emu::Process::SiteRun run;
    run.start = at(routine);
    run.stack = {kReturn};
    run.stop_at = {kReturn};
    this->run(session, run, what);
}

// The game adds and removes entities of its own, and now and then removes a
// chase vehicle (wrecked and cleared away, or deleted by a mission script).
void GameSession::World::change_the_world(GameSession& session) {
    auto remove_one = [&](EntityKind kind, std::vector<std::uint32_t>& list, std::size_t keep) {
        if (list.size() <= keep) return;
        const std::size_t n = draw(static_cast<std::uint32_t>(list.size()));
        if (list[n] == player) return;
        if (host->remove_entity(kind, list[n])) gone.push_back(list[n]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(n));
        ++session.figures_.entities_removed_by_game;
    };
    auto add_one = [&](EntityKind kind, std::vector<std::uint32_t>& list, std::size_t most) {
        if (list.size() >= most || host->entity_count(kind) >= kPoolSlots) return;
        list.push_back(host->add_entity(kind, between(-1000, 1000), between(-1000, 1000), between(0, 40)));
    };
    // Entities that others removed (the chase's vehicle pass, collectables) are no more the game's.
    auto forget_the_gone = [&](EntityKind kind, std::vector<std::uint32_t>& list) {
        std::erase_if(list, [&](std::uint32_t handle) { return !host->is_alive(kind, handle); });
    };
    forget_the_gone(EntityKind::Vehicle, vehicles);
    forget_the_gone(EntityKind::Character, characters);
    forget_the_gone(EntityKind::Object, objects);
    // At most 10 vehicles of the game's own, so that the chase's 14 find room
    // in the 32 slots (its vehicles that a script start hands to the game
    // are taken away over time).
    if (chance(12)) add_one(EntityKind::Vehicle, vehicles, 10);
    if (chance(14 - (vehicles.size() > 10 ? 10 : 0))) remove_one(EntityKind::Vehicle, vehicles, 1);
    if (chance(20)) add_one(EntityKind::Character, characters, 24);
    if (chance(24)) remove_one(EntityKind::Character, characters, 2);
    if (chance(20)) add_one(EntityKind::Object, objects, 12);
    if (chance(24)) remove_one(EntityKind::Object, objects, 1);
    if (chance(90) && !chase_vehicles.empty()) {
        const std::uint32_t v = any_of(chase_vehicles);
        if (host->remove_entity(EntityKind::Vehicle, v)) {
            gone.push_back(v);
            ++session.figures_.chase_vehicles_removed_by_game;
        }
    }
    // A mission's clean-up deletes one of the mission objects (the
    // collectables' objects are), or all of them.
    if (chance(40)) {
        const std::vector<std::uint32_t> mission = host->mission_objects();
        if (!mission.empty()) {
            const std::uint32_t object = any_of(mission);
            if (host->remove_entity(EntityKind::Object, object)) {
                gone.push_back(object);
                ++session.figures_.mission_objects_deleted;
            }
        }
    }
    if (chance(500)) session.figures_.mission_objects_deleted += host->remove_mission_objects().size();
    if (gone.size() > 64) gone.erase(gone.begin(), gone.begin() + 32);
}

void GameSession::World::run_script(GameSession& session) {
    const std::uint32_t count = 1 + draw(3);
    for (std::uint32_t n = 0; n < count; ++n) {
        const Command& c = any_of(kCommands);
        std::vector<ScriptArg> args;
        for (Param param : c.params) args.push_back(argument(param));
        if (c.number == kChaseRemoval) ++session.figures_.chase_removals;
        command(session, c.number, args);
    }
}

void GameSession::World::run_chase_commands(GameSession& session) {
    if (chance(400)) {
        host->clear_calls();
        command(session, kChaseStart, {});
        ++session.figures_.chase_starts;
        chase_vehicles.clear();
        for (const emu::RoutineCall& call : host->calls_to(0x4DB3F0)) {
            const std::uint32_t handle = host->handle_of(EntityKind::Vehicle, call.args[0]);
            if (handle != 0xFFFFFFFF) chase_vehicles.push_back(handle);
        }
    }
    if (chance(1500)) {
        command(session, kChaseStop, {});
        ++session.figures_.chase_stops;
    }
}

// What the host's frame runs of the DLLs' code: the chase's vehicle pass and
// update, opbridge's collectables, one of soundgate's reward and small hooks,
// one of streetflow's hooks (and now and then one of its routines), the
// filtered calls; rarely the script start, the loading group and the
// game's world clear (which runs the collectables' reset).
void GameSession::World::run_host_code(GameSession& session) {
    host->set_result(0x4BC1E0, chance(3) ? 0 : player_vehicle);
    host->set_result(0x5B7F00, chance(40) ? 1 : 0);  // the player's vehicle reaches an item
    items_in_view = chance(2);
    chase->set_time_step(between(0.2f, 2.0f));

    call_site(session, 0x4D75EE, "chase vehicle pass");
    call_site(session, chance(4) ? 0x4D7B47 : 0x4D75F3, "chase update");
    call_routine(session, 0x43E4A0, "collectables update");
    call_routine(session, 0x43E490, "collectables render");

    const soundgate::test::HookSite& hook =
        soundgate::test::kRewardHookSites[draw(std::size(soundgate::test::kRewardHookSites))];
    run(session, soundgate::test::reward_hook_run(p(), hook, reward_vehicle), hook.name);

    emu::Process::SiteRun filtered;
    filtered.start = at(chance(2) ? 0x608CD9 : 0x451746);
    filtered.stop_at = {filtered.start + 5};
    filtered.registers.ecx = reward_vehicle;
    filtered.stack = std::vector<std::uint32_t>(4, 0);
    run(session, filtered, "filtered call");

    traffic.reset(p());
    const streetflow::HookSite& site = streetflow::kHookSites[draw(std::size(streetflow::kHookSites))];
    run(session, traffic.hook_run(p(), site.address), "streetflow hook");
    if (chance(4)) {
        traffic.reset(p());
        const std::uint32_t table = p().read_u32(streetflow_master + 0x20);
        run(session, traffic.routine_run(p(), p().read_u32(table + 4 * draw(streetflow::kRoutines))), "streetflow routine");
    }

    if (chance(2000)) {
        emu::Process::SiteRun start;
        start.start = at(0x4A4F45);
        start.stop_at = {at(0x4A4F4A)};
        start.stack = std::vector<std::uint32_t>(4, 0);
        run(session, start, "script start");
        vehicles.insert(vehicles.end(), chase_vehicles.begin(), chase_vehicles.end());  // the game's own now
        chase_vehicles.clear();
    }
    if (chance(500)) {
        emu::Process::SiteRun loading;
        loading.start = at(0x42B4AD);
        loading.stop_at = {at(0x42B4B3)};
        loading.registers.eax = host_record;
        loading.registers.ecx = word();
        loading.stack = std::vector<std::uint32_t>(4, 0);
        run(session, loading, "loading group");
    }
    if (chance(400)) {
        // The game clears its world for a new game or a loaded save: its
        // mission objects are deleted, then its reset routine runs.
        const std::size_t mission = host->mission_objects().size();
        call_routine(session, emu::StandInHost::kWorldClear, "world clear");
        ++session.figures_.world_clears;
        session.figures_.mission_objects_deleted += mission;
    }
}

// Every host byte that code changed since the last look lies in the patch
// manifest's writes of this release or in a described data place.
void GameSession::World::check_host_writes(GameSession& session) {
    const auto& writes = process->host_writes();
    for (; writes_checked < writes.size(); ++writes_checked) {
        const emu::HostWrite& write = writes[writes_checked];
        for (std::size_t i = 0; i < write.after.size(); ++i) {
            if (write.after[i] == write.before[i]) continue;
            const std::uint32_t address = write.address + static_cast<std::uint32_t>(i);
            if (manifest.contains(address)) continue;
            const standin::Place* place = standin::host_description().place_at(manifest::base_layout_of(variant, address));
            if (place != nullptr && place->type != standin::PlaceType::Code) continue;
            session.problem("frames up to " + std::to_string(session.figures_.frames) + ": host byte " + hex(address) +
                            (place != nullptr ? " (" + place->name + ")" : std::string(" (no described place)")) +
                            " changed by " + write.module + " outside the manifest's writes");
            break;
        }
    }
}

void GameSession::frame() {
    World& w = *world_;
    w.change_the_world(*this);
    w.run_chase_commands(*this);
    w.run_script(*this);
    w.run_host_code(*this);
    w.host->clear_calls();
    w.chase->clear_runs();
    ++figures_.frames;
    if (figures_.frames % 256 == 0) {
        w.check_host_writes(*this);
        w.p().clear_records();
        w.writes_checked = 0;
    }
}

void GameSession::run_frames(std::uint64_t count) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < count; ++n) frame();
    figures_.wall += std::chrono::steady_clock::now() - start;
}

void GameSession::finish() {
    World& w = *world_;
    w.command(*this, kChaseStop, {});
    w.check_host_writes(*this);
    const emu::MemoryCensus ended = emu::MemoryCensus::of(w.p(), w.host->host_memory());
    auto describe = [](const emu::MemoryCensus::Difference& d) {
        std::string text;
        for (const auto& [block, bytes] : d.heap_gained) text += " heap block " + hex(block) + " gained;";
        for (const auto& [block, bytes] : d.heap_lost) text += " heap block " + hex(block) + " lost;";
        for (const auto& [region, bytes] : d.regions_gained) text += " pages at " + hex(region) + " gained;";
        for (const auto& [region, bytes] : d.regions_lost) text += " pages at " + hex(region) + " lost;";
        return text;
    };
    if (const auto d = w.before_frames.to(ended); !d.empty())
        problem("with the chase stopped, the memory is not as before the first frame:" + describe(d));

    const emu::RunResult unloaded = w.p().free_library(w.opbridge);
    if (!unloaded.ok()) problem("opbridge.asi did not unload: " + unloaded.describe());
    w.check_host_writes(*this);
    // What is left: the memory before the first frame without exactly what
    // attaching opbridge takes.
    const auto d = w.before_frames.to(emu::MemoryCensus::of(w.p(), w.host->host_memory()));
    if (!d.heap_gained.empty() || !d.regions_gained.empty() ||
        footprint_of(d.heap_lost, d.regions_lost) != w.opbridge_attach)
        problem("with opbridge unloaded, the memory is not as before the first frame without what its attach takes (" +
                std::to_string(w.opbridge_attach.heap.size()) + " heap blocks, " +
                std::to_string(w.opbridge_attach.regions.size()) + " regions):" + describe(d));
    if (more_problems_ != 0) problems_.push_back("and " + std::to_string(more_problems_) + " more problems");
}

}  // namespace session
