// The three shipped DLLs in a real i386 process: the i686 stand-in game
// (standin/host/game32) runs under i386 wine in a game folder that holds the
// files a player has there after `quayside.exe -install`: dist/'s
// soundgate.dll as mss32.dll, the stand-in real sound library as
// mss32hooked.dll, the stand-in vcversion.dll, and dist/'s opbridge.asi,
// streetflow.asi and streetflow.cfg. The loader maps the bridge for the
// game's import, the bridge diverts the entry, patches the game and starts
// both plug-ins; the game's start-up code then writes its image and the
// debug texts it saw into a report.
//
// That image must be the one the emulated process leaves when it runs the
// game's entry with the same files, byte for byte, except:
// - the start-up code's jump into the stand-in game's own code (the real
//   program's, which the emulated image does not have);
// - the words below that hold addresses in memory that a plug-in allocated
//   (each: a block of its own of one page in both runs, the word at the same
//   offset in it);
// - the loading-screen draw, a value drawn at each start.
// The debug lines must be the emulated run's, the addresses of allocated
// memory in them checked the same way.
//
// The same comparison for two more kinds of run, all in one run of the UI
// driver: the whole chain (dist/quayside.exe with the shipped quayside.ini
// launches the game, then the loader maps the bridge), against the emulated
// shipped launcher's launch followed by the emulated entry run on the image it
// left; and the DLLs relocated by wine's loader (the stand-in game's "taken"
// variant holds their preferred places), where a word may also differ when it
// leads, as it is or as a jump's or call's rel32, into the same module at the
// same offset in both runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/launcher_run.hpp"
#include "emu/process.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"
#include "emu/temp_folder.hpp"
#include "standin/host/host_image.hpp"
#include "standin/layout/release_layout.hpp"
#include "wine32/game_report.hpp"
#include "wine32/layer.hpp"

namespace {

namespace fs = std::filesystem;
using standin::Variant;

using wine32::GameRun;
using wine32::Region;
constexpr std::uint32_t kImageStart = wine32::kReportImageStart;
constexpr std::uint32_t kImageLength = wine32::kReportImageLength;
constexpr std::uint32_t kStartUpCode = 0x667BF6;   // the host's start-up code, after the entry's prologue
constexpr std::uint32_t kLoadingScreenDraw = 0x703AB4;  // drawn from 0 to 6 at each start
constexpr std::uint32_t kLoadingScreenDraws = 7;
constexpr std::uint32_t kPage = 0x1000;
constexpr int kReportWritten = wine32::kGameReportWritten;
// What the game's first sound call returns through the bridge: the stand-in
// sound library's result of AIL_startup (its first function).
constexpr std::uint32_t kAilStartupResult = 0x55A00000;

// ---- the words that hold addresses of allocated memory (base layout)

enum class Word { Address, JumpAt };  // the word itself, or a jump E9 rel32 at the address
struct AllocatedWord {
    std::uint32_t address;
    Word kind;
    const char* what;
};

// opbridge's code blocks and enlarged dispatch tables, and streetflow's code
// block, as they end up in the image once the bridge has started both.
const AllocatedWord kAllocatedWords[] = {
    {0x688E2C, Word::Address, "dispatch entry of 00AC"},
    {0x689740, Word::Address, "dispatch entry of 015E (opbridge's, written after the bridge's)"},
    {0x6897A8, Word::Address, "dispatch entry of 0178"},
    {0x453694, Word::Address, "table of the 300-399 routine"},
    {0x689BC0, Word::Address, "dispatch entry of 021D"},
    {0x689BEC, Word::Address, "dispatch entry of 0228"},
    {0x689C4C, Word::Address, "dispatch entry of 0240"},
    {0x689C54, Word::Address, "dispatch entry of 0242"},
    {0x689CA0, Word::Address, "dispatch entry of 0255"},
    {0x689A9C, Word::Address, "dispatch entry of 0299"},
    {0x689AA8, Word::Address, "dispatch entry of 029C"},
    {0x689AB8, Word::Address, "dispatch entry of 02A0"},
    {0x456E41, Word::Address, "table of the 600-699 routine"},
    {0x43E4B0, Word::JumpAt, "collectables reset routine taken over"},
    {0x43E490, Word::JumpAt, "collectables render routine taken over"},
    {0x689908, Word::Address, "dispatch entry of 02C3"},
    {0x689910, Word::Address, "dispatch entry of 02C5"},
    {0x43E4A0, Word::JumpAt, "collectables update routine taken over"},
    {0x689914, Word::Address, "dispatch entry of 02C6"},
    {0x689918, Word::Address, "dispatch entry of 02C7"},
    {0x68991C, Word::Address, "dispatch entry of 02C8"},
    {0x689920, Word::Address, "dispatch entry of 02C9"},
    {0x689960, Word::Address, "dispatch entry of 02D9"},
    {0x6899B4, Word::Address, "dispatch entry of 02EE"},
    {0x6899B8, Word::Address, "dispatch entry of 02EF"},
    {0x6899BC, Word::Address, "dispatch entry of 02F0"},
    {0x6899C0, Word::Address, "dispatch entry of 02F1"},
    {0x68A134, Word::Address, "dispatch entry of 032D"},
    {0x68A1A8, Word::Address, "dispatch entry of 034A"},
    {0x68A1AC, Word::Address, "dispatch entry of 034B"},
    {0x68A1B0, Word::Address, "dispatch entry of 034C"},
    {0x689FDC, Word::Address, "dispatch entry of 03A5"},
    {0x68A06C, Word::Address, "dispatch entry of 03C9"},
    {0x6D7550, Word::Address, "dispatch entry of 03FB"},
    {0x6D7554, Word::Address, "dispatch entry of 03FC"},
    {0x6D75E0, Word::Address, "dispatch entry of 041F"},
    {0x6D75E4, Word::Address, "dispatch entry of 0420"},
    {0x6D7644, Word::Address, "dispatch entry of 0438"},
    {0x6D7384, Word::Address, "dispatch entry of 044E"},
    {0x6D7388, Word::Address, "dispatch entry of 044F"},
    {0x6D7394, Word::Address, "dispatch entry of 0452"},
    {0x48C5DE, Word::JumpAt, "streetflow hook"},
    {0x4A4B16, Word::JumpAt, "streetflow hook"},
    {0x426EAE, Word::JumpAt, "streetflow hook"},
    {0x53BEBB, Word::JumpAt, "streetflow hook"},
    {0x5B2EF1, Word::JumpAt, "streetflow hook"},
    {0x5B2ECD, Word::JumpAt, "streetflow hook"},
    {0x41BFB9, Word::JumpAt, "streetflow hook"},
    {0x50EF73, Word::JumpAt, "streetflow hook"},
    {0x5B8896, Word::JumpAt, "streetflow hook"},
    {0x428DA8, Word::JumpAt, "streetflow hook"},
    {0x428E7E, Word::Address, "streetflow's jump table (operand of jmp [eax*4 + table] at 0x428E7B)"},
    {0x428EC1, Word::JumpAt, "streetflow hook"},
    {0x5B943A, Word::JumpAt, "streetflow hook"},
    {0x5B9614, Word::JumpAt, "streetflow hook"},
    {0x53C213, Word::JumpAt, "streetflow hook"},
    {0x53C44B, Word::JumpAt, "streetflow hook"},
    {0x455E46, Word::JumpAt, "streetflow hook"},
};

std::uint32_t word_le(const std::vector<std::uint8_t>& image, std::uint32_t address) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) value |= std::uint32_t{image.at(address - kImageStart + i)} << (8 * i);
    return value;
}

using wine32::ModulePlace;

// The DLLs whose places the comparison knows: the bridge and its plug-ins.
const char* const kQuaysideModules[] = {"mss32.dll", "opbridge.asi", "streetflow.asi"};

// ---- the two runs

const char* const kGameFolderFiles[][2] = {
    // name in the game folder, where it comes from ("dist/" or the release build's)
    {"mss32.dll", "dist/soundgate.dll"},
    {"mss32hooked.dll", "release/standin/mss32hooked/mss32hooked.dll"},
    {"vcversion.dll", "release/standin/vcversion/vcversion.dll"},
    {"opbridge.asi", "dist/opbridge.asi"},
    {"streetflow.asi", "dist/streetflow.asi"},
    {"streetflow.cfg", "dist/streetflow.cfg"},
};

fs::path source_of(const std::string& from) {
    if (from.starts_with("dist/")) return wine32::ShippedDir() / from.substr(5);
    return wine32::ReleaseBuildDir() / from.substr(8);
}

void lay_out_game_folder(const fs::path& folder) {
    for (const auto& [name, from] : kGameFolderFiles)
        fs::copy_file(source_of(from), folder / name, fs::copy_options::overwrite_existing);
}

fs::path standin_game(Variant variant) {
    return wine32::ReleaseBuildDir() / "standin/host/game32/variants" / std::string(standin::variant_name(variant)) /
           "gta-vc.exe";
}

// The emulated process with the same files: the bridge loaded as the loader
// loads it, then the game's entry run to the host's own start-up code. With
// `launched`, the game's image is first the one a launch left (from 0x401000).
// With `taken`, these places are reserved first (base and size each), as the
// stand-in game's variant "taken" holds them.
GameRun emulated_entry_run(Variant variant, std::string& error, const std::vector<std::uint8_t>* launched = nullptr,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& taken = {}) {
    emu::TempFolder folder("wine32_game_emulated");
    lay_out_game_folder(folder.path());
    emu::Process process({.variant = variant, .working_folder = folder.path()});
    if (launched != nullptr) process.write(kImageStart, *launched);
    for (const auto& [base, size] : taken)
        if (process.virtual_alloc(base, size, 0x2000 /* MEM_RESERVE */, 0x01 /* PAGE_NOACCESS */) != base) {
            error = "the emulated process could not reserve a DLL's place";
            return {};
        }
    process.provide_library("mss32hooked.dll", folder.path() / "mss32hooked.dll");
    process.provide_library("vcversion.dll", folder.path() / "vcversion.dll");
    const emu::Process::LoadResult loaded = process.load_library((folder.path() / "mss32.dll").string());
    GameRun run;
    if (!loaded.ok()) {
        error = "mss32.dll did not load in the emulated process: " + loaded.error;
        return run;
    }
    const emu::RunResult entry = process.run_host_entry();
    if (entry.status != emu::RunStatus::Stopped || entry.stop_address != process.translate(kStartUpCode)) {
        error = "the emulated entry run did not reach the host's start-up code: " + entry.describe();
        return run;
    }
    run.image = process.read(kImageStart, kImageLength);
    run.lines = process.debug_lines();
    for (const char* name : kQuaysideModules)
        if (const emu::Module* module = process.find_module(name)) run.modules[name] = {module->base, module->size};
    emu::Process::RegionInfo info{};
    for (std::uint64_t at = 0x10000; at < 0x7FFF0000 && process.virtual_query(static_cast<std::uint32_t>(at), info);
         at = std::uint64_t{info.base} + info.size) {
        if (info.size == 0) break;
        if (info.state == 0x1000 /* MEM_COMMIT */ && info.type == 0x20000 /* MEM_PRIVATE */)
            run.regions.push_back({info.base, info.allocation_base, info.size});
    }
    return run;
}

// ---- comparison

// Where a word of allocated memory leads in a run, and the block there.
struct Lead {
    std::uint32_t target = 0;
    std::optional<Region> block;
};

Lead lead_of(const GameRun& run, std::uint32_t address, Word kind) {
    Lead lead;
    lead.target = kind == Word::Address ? word_le(run.image, address)
                                        : address + 5 + word_le(run.image, address + 1);
    lead.block = run.block_of(lead.target);
    return lead;
}

// A word of allocated memory in both runs: into a block of one page of its own
// (nothing else in the process's memory starts there), at the same offset.
void expect_same_place_in_a_block(const GameRun& emulated, const GameRun& wine, std::uint32_t address, Word kind,
                                  const std::string& what) {
    SCOPED_TRACE(what);
    for (const GameRun* run : {&emulated, &wine}) {
        const char* name = run == &emulated ? "emulated" : "wine";
        if (kind == Word::JumpAt) {
            EXPECT_EQ(run->image.at(address - kImageStart), 0xE9) << name << ": no jump at 0x" << std::hex << address;
        }
        const Lead lead = lead_of(*run, address, kind);
        ASSERT_TRUE(lead.block.has_value())
            << name << ": 0x" << std::hex << address << " leads to 0x" << lead.target << ", outside allocated memory";
        EXPECT_EQ(lead.block->size, kPage) << name << ": the block at 0x" << std::hex << lead.block->base;
    }
    const Lead e = lead_of(emulated, address, kind), w = lead_of(wine, address, kind);
    if (e.block && w.block) {
        EXPECT_EQ(e.target - e.block->base, w.target - w.block->base)
            << "0x" << std::hex << address << ": not the same place in its block";
    }
}

// The byte ranges that may differ, each with its check.
struct Allowance {
    std::uint32_t begin, end;  // translated
};

// A word that holds an address in one of Quayside's modules, as it is or as
// the rel32 of a jump or call at `at - 1`: in both runs into the same module
// at the same offset. The module's name, or nothing.
std::optional<std::string> relocated_word(const GameRun& emulated, const GameRun& wine, std::uint32_t at) {
    const std::uint32_t e = word_le(emulated.image, at), w = word_le(wine.image, at);
    for (const bool relative : {false, true}) {
        const std::uint32_t e_target = relative ? at + 4 + e : e, w_target = relative ? at + 4 + w : w;
        for (const char* name : kQuaysideModules) {
            const auto e_module = emulated.modules.find(name), w_module = wine.modules.find(name);
            if (e_module == emulated.modules.end() || w_module == wine.modules.end()) continue;
            if (e_module->second.contains(e_target) && w_module->second.contains(w_target) &&
                e_target - e_module->second.base == w_target - w_module->second.base)
                return std::string(name);
        }
    }
    return std::nullopt;
}

// With `relocated`, the words that differ only because the loader put a DLL
// elsewhere (relocated_word) are allowed; how many of them lead into each module.
using RelocatedWords = std::map<std::string, int>;

void compare_images(Variant variant, const GameRun& emulated, const GameRun& wine,
                    RelocatedWords* relocated = nullptr) {
    ASSERT_EQ(emulated.image.size(), kImageLength);
    ASSERT_EQ(wine.image.size(), kImageLength);
    std::vector<Allowance> allowed;

    // The stand-in game's jump into its own code (outside the image) at the
    // start-up code; the emulated image keeps the stand-in host's bytes there,
    // which nothing of Quayside's touched.
    const std::uint32_t start_up = standin::translate(variant, kStartUpCode);
    allowed.push_back({start_up, start_up + 5});
    EXPECT_EQ(wine.image.at(start_up - kImageStart), 0xE9);
    EXPECT_GE(start_up + 5 + word_le(wine.image, start_up + 1), kImageStart + kImageLength)
        << "the start-up jump leads into the image";
    const standin::HostImage untouched = standin::build_host_image(variant);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(emulated.image.at(start_up - kImageStart + i), untouched.u8(start_up + i)) << "start-up code +" << i;

    const std::uint32_t draw = standin::translate(variant, kLoadingScreenDraw);
    allowed.push_back({draw, draw + 4});
    EXPECT_LT(word_le(emulated.image, draw), kLoadingScreenDraws);
    EXPECT_LT(word_le(wine.image, draw), kLoadingScreenDraws);

    for (const AllocatedWord& word : kAllocatedWords) {
        const std::uint32_t at = standin::translate(variant, word.address);
        const std::uint32_t value_at = word.kind == Word::Address ? at : at + 1;
        allowed.push_back({value_at, value_at + 4});
        std::ostringstream what;
        what << word.what << " at 0x" << std::hex << word.address << " (0x" << at << " here)";
        expect_same_place_in_a_block(emulated, wine, at, word.kind, what.str());
    }

    // Every other byte as the emulated run left it.
    std::size_t reported = 0, differing = 0;
    for (std::uint32_t offset = 0; offset < kImageLength; ++offset) {
        if (emulated.image[offset] == wine.image[offset]) continue;
        const std::uint32_t address = kImageStart + offset;
        bool excused = false;
        for (const Allowance& a : allowed) excused = excused || (address >= a.begin && address < a.end);
        for (std::uint32_t at = address >= kImageStart + 3 ? address - 3 : kImageStart;
             relocated != nullptr && !excused && at <= address && at + 4 <= kImageStart + kImageLength; ++at) {
            if (const auto module = relocated_word(emulated, wine, at)) {
                allowed.push_back({at, at + 4});
                ++(*relocated)[*module];
                excused = true;
            }
        }
        if (excused) continue;
        ++differing;
        if (reported++ < 20) {
            ADD_FAILURE() << "0x" << std::hex << address << ": emulated " << int{emulated.image[offset]} << ", wine "
                          << int{wine.image[offset]};
        }
    }
    EXPECT_EQ(differing, 0u) << "bytes that differ between the emulated run and the run under wine";
}

// The lines must be equal; where a line names an address of allocated
// memory (opbridge's "Opcode NNNN installed at address 0x..."), it must
// lead to the same place of a block of one page in both runs.
void compare_lines(const GameRun& emulated, const GameRun& wine) {
    ASSERT_EQ(wine.lines.size(), emulated.lines.size())
        << "wine: " << ::testing::PrintToString(wine.lines) << "\nemulated: " << ::testing::PrintToString(emulated.lines);
    const std::regex installed("(Opcode [0-9A-F]{4} installed at address 0x)([0-9A-F]{8})\\.");
    for (std::size_t i = 0; i < wine.lines.size(); ++i) {
        std::smatch e, w;
        if (std::regex_match(emulated.lines[i], e, installed) && std::regex_match(wine.lines[i], w, installed)) {
            EXPECT_EQ(e[1].str(), w[1].str()) << "line " << i;
            const auto e_target = static_cast<std::uint32_t>(std::stoul(e[2].str(), nullptr, 16));
            const auto w_target = static_cast<std::uint32_t>(std::stoul(w[2].str(), nullptr, 16));
            const auto e_block = emulated.block_of(e_target), w_block = wine.block_of(w_target);
            ASSERT_TRUE(e_block && w_block) << "line " << i << ": " << wine.lines[i];
            EXPECT_EQ(e_block->size, kPage) << emulated.lines[i];
            EXPECT_EQ(w_block->size, kPage) << wine.lines[i];
            EXPECT_EQ(e_target - e_block->base, w_target - w_block->base) << wine.lines[i];
            continue;
        }
        EXPECT_EQ(wine.lines[i], emulated.lines[i]) << "line " << i;
    }
}

// ---- the test: one wine process per release

class ShippedDllsInTheGame : public ::testing::TestWithParam<Variant> {};

TEST_P(ShippedDllsInTheGame, LeaveTheImageAndDebugLinesOfTheEmulatedEntryRun) {
    const Variant variant = GetParam();
    const fs::path game = standin_game(variant);
    ASSERT_TRUE(fs::exists(game)) << game << " (make release)";
    for (const auto& [name, from] : kGameFolderFiles) ASSERT_TRUE(fs::exists(source_of(from))) << source_of(from);

    std::string error;
    const GameRun emulated = emulated_entry_run(variant, error);
    ASSERT_TRUE(error.empty()) << error;

    const fs::path folder = wine32::FreshWorkDir("game_" + std::string(standin::variant_name(variant)));
    lay_out_game_folder(folder);
    fs::copy_file(game, folder / "gta-vc.exe");
    e2e::WineSession session = wine32::Session();
    e2e::WineRun run;
    run.program = folder / "gta-vc.exe";
    run.working_dir = folder;
    run.timeout = std::chrono::minutes(5);
    const e2e::WineResult result = session.run(run);
    std::cout << "[ wine32   ] " << standin::variant_name(variant) << ": the stand-in game ran " << result.seconds
              << " s under i386 wine\n";
    ASSERT_FALSE(result.timed_out) << result.output;
    ASSERT_EQ(result.exit_code, kReportWritten) << result.output;
    const auto report = wine32::ReadGameReport(folder / wine32::kGameReportFile, error);
    ASSERT_TRUE(report.has_value()) << error;

    EXPECT_EQ(report->sound_result, kAilStartupResult) << "the game's first sound call, through the bridge";
    // The bridge's start-up ran: its debug line of each plug-in, as in a player's game.
    const auto& lines = report->run.lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Soundgate: opbridge.asi loaded."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Soundgate: streetflow.asi loaded."), lines.end());
    compare_lines(emulated, report->run);
    compare_images(variant, emulated, report->run);
}

INSTANTIATE_TEST_SUITE_P(Releases, ShippedDllsInTheGame, ::testing::Values(Variant::US10, Variant::GER10),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });


// ---- the whole chain, and the DLLs relocated: one run of the UI driver

// dist/quayside.exe with the shipped quayside.ini in the game folder of the
// bridge's files and the i686 stand-in game: the launcher starts the game
// suspended, writes its values, lets it run; the loader then maps the bridge,
// which patches the game and starts both plug-ins in the same process.
// And the "taken" stand-in game (US 1.0), started on its own: the places its
// holdbases.dll takes make wine's loader relocate all three DLLs.
constexpr const char* kTaken = "taken";

std::string launch_name(Variant variant) { return "launch_" + std::string(standin::variant_name(variant)); }

fs::path chain_work() { return e2e::native_build_dir() / "wine32" / "work" / "chain"; }

// The preferred base and image size of a DLL file, read from its headers.
ModulePlace preferred_place(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = e2e::read_file(file);
    auto word = [&bytes](std::size_t at) { return word_le(bytes, static_cast<std::uint32_t>(at) + kImageStart); };
    if (bytes.size() < 0x400) return {};
    const std::uint32_t pe = word(0x3C);
    return {word(pe + 24 + 28), word(pe + 24 + 56)};
}

// The image that the shipped launcher leaves in the game it launched, in the
// emulated process, with the shipped quayside.ini.
std::optional<std::vector<std::uint8_t>> emulated_launch(Variant variant, std::string& error) {
    quayside::shipped::ShippedLauncher launcher({.variant = variant});
    if (!launcher.loaded().ok()) {
        error = "the shipped launcher did not load: " + launcher.loaded().error;
        return std::nullopt;
    }
    const emu::RunResult run = launcher.run();
    const auto hosts = launcher.hosts();
    if (run.status != emu::RunStatus::Exited || run.exit_code != 0 || hosts.size() != 1) {
        error = "the emulated launch did not end with the game launched: " + run.describe();
        return std::nullopt;
    }
    return hosts[0]->memory->read(kImageStart, kImageLength);
}

class TheWholeChain : public ::testing::Test {
protected:
    // Both suites (the releases' and the relocation's) share the one run.
    static void SetUpTestSuite() {
        static bool ran = false;
        if (ran) return;
        ran = true;
        fs::remove_all(chain_work());
        std::vector<e2e::DriverScenario> runs;
        for (const Variant variant : {Variant::US10, Variant::GER10}) {
            const fs::path dir = chain_work() / launch_name(variant);
            fs::create_directories(dir);
            lay_out_game_folder(dir);
            for (const char* shipped : {"quayside.exe", "quayside.ini"})
                fs::copy_file(wine32::ShippedDir() / shipped, dir / shipped);
            fs::copy_file(standin_game(variant), dir / "gta-vc.exe");
            e2e::DriverScenario run;
            run.name = launch_name(variant);
            run.dir = dir;
            run.dump = false;
            run.timeout_ms = 300000;
            run.pace_ms = 1500;
            run.host_wait_ms = 300000;  // the game runs on after the launcher's end
            runs.push_back(run);
        }
        const fs::path taken = chain_work() / kTaken;
        fs::create_directories(taken);
        lay_out_game_folder(taken);
        const fs::path taken_build = wine32::ReleaseBuildDir() / "standin/host/game32/variants" / kTaken;
        for (const char* file : {"gta-vc.exe", "holdbases.dll"}) fs::copy_file(taken_build / file, taken / file);
        e2e::DriverScenario run;
        run.name = kTaken;
        run.dir = taken;
        run.program = taken / "gta-vc.exe";
        run.dump = false;
        run.timeout_ms = 300000;
        runs.push_back(run);

        e2e::WineSession wine = wine32::Session();
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, chain_work() / "driver", &result,
                                {wine32::UiDriver(), std::chrono::minutes(15)});
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
        std::cout << "[ wine32   ] the driver's run of the chain and the relocated DLLs: " << result.seconds << " s\n";
    }

    // The report of a scenario's game, once the driver saw it end with it written.
    static std::optional<wine32::GameReport> ReportOf(const std::string& scenario, const std::string& game_exit_kind) {
        const auto ends = e2e::LinesOf(*logs_, scenario, game_exit_kind);
        EXPECT_EQ(ends.size(), 1u) << scenario << ": " << *driver_output_;
        if (ends.size() != 1) return std::nullopt;
        EXPECT_EQ(ends[0].at(game_exit_kind == "host" ? 2 : 1), std::to_string(kReportWritten)) << scenario;
        std::string error;
        auto report = wine32::ReadGameReport(chain_work() / scenario / "standin-game-report.bin", error);
        EXPECT_TRUE(report.has_value()) << error;
        return report;
    }

    static e2e::DriverLog* logs_;
    static std::string* driver_output_;
};

e2e::DriverLog* TheWholeChain::logs_ = new e2e::DriverLog();
std::string* TheWholeChain::driver_output_ = new std::string();

class TheWholeChainOfARelease : public TheWholeChain, public ::testing::WithParamInterface<Variant> {};

// The launch, then the bridge's patch set and both plug-ins: the image equals
// the emulated launch followed by the emulated entry run, and the debug
// lines are that run's.
TEST_P(TheWholeChainOfARelease, LeavesTheImageOfTheEmulatedLaunchAndEntryRun) {
    const Variant variant = GetParam();
    const std::string name = launch_name(variant);
    EXPECT_TRUE(e2e::LinesOf(*logs_, name, "box").empty()) << "the launcher showed a box";
    const auto exits = e2e::LinesOf(*logs_, name, "exit");
    ASSERT_EQ(exits.size(), 1u) << *driver_output_;
    EXPECT_EQ(exits[0].at(1), "0") << "the launcher's exit code";
    const auto report = ReportOf(name, "host");
    ASSERT_TRUE(report.has_value());

    std::string error;
    const auto launched = emulated_launch(variant, error);
    ASSERT_TRUE(launched.has_value()) << error;
    const GameRun emulated = emulated_entry_run(variant, error, &*launched);
    ASSERT_TRUE(error.empty()) << error;
    // The launch wrote values that the entry run alone does not leave.
    const GameRun entry_alone = emulated_entry_run(variant, error);
    ASSERT_TRUE(error.empty()) << error;
    std::size_t launch_bytes = 0;
    for (std::size_t i = 0; i < kImageLength; ++i) launch_bytes += emulated.image[i] != entry_alone.image[i];
    EXPECT_GT(launch_bytes, 0u);
    std::cout << "[ wine32   ] " << standin::variant_name(variant) << ": " << launch_bytes
              << " bytes of the image are the launch's\n";

    EXPECT_EQ(report->sound_result, kAilStartupResult) << "the game's first sound call, through the bridge";
    const auto& lines = report->run.lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Soundgate: opbridge.asi loaded."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Soundgate: streetflow.asi loaded."), lines.end());
    compare_lines(emulated, report->run);
    compare_images(variant, emulated, report->run);
}

INSTANTIATE_TEST_SUITE_P(Releases, TheWholeChainOfARelease, ::testing::Values(Variant::US10, Variant::GER10),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// The preferred places of the three DLLs taken: wine's loader relocated each;
// the image is the emulated run's (where every DLL has its preferred place)
// apart from the words that lead into a relocated DLL, each into the same
// module at the same offset.
TEST_F(TheWholeChain, RelocatedByTheLoaderTheDllsLeaveTheSameImage) {
    const auto report = ReportOf(kTaken, "exit");
    ASSERT_TRUE(report.has_value());
    const GameRun& wine = report->run;
    const ModulePlace bridge = preferred_place(wine32::ShippedDir() / "soundgate.dll");
    const ModulePlace holder = wine.modules.at("holdbases.dll");
    EXPECT_TRUE(holder.base <= bridge.base && bridge.base + bridge.size <= holder.base + holder.size)
        << "holdbases.dll (0x" << std::hex << holder.base << ", 0x" << holder.size
        << ") does not cover mss32.dll's preferred place (0x" << bridge.base << ", 0x" << bridge.size << ")";
    const std::pair<const char*, const char*> files[] = {
        {"mss32.dll", "soundgate.dll"}, {"opbridge.asi", "opbridge.asi"}, {"streetflow.asi", "streetflow.asi"}};
    for (const auto& [module, file] : files) {
        const ModulePlace preferred = preferred_place(wine32::ShippedDir() / file);
        ASSERT_NE(wine.modules.at(module).base, 0u) << module << " not loaded";
        EXPECT_NE(wine.modules.at(module).base, preferred.base) << module << " was not relocated";
        EXPECT_EQ(wine.modules.at(module).size, preferred.size) << module;
        std::cout << "[ wine32   ] " << module << ": preferred 0x" << std::hex << preferred.base << ", loaded at 0x"
                  << wine.modules.at(module).base << std::dec << "\n";
    }

    std::string error;
    const GameRun emulated = emulated_entry_run(Variant::US10, error);
    ASSERT_TRUE(error.empty()) << error;
    for (const char* module : kQuaysideModules)
        EXPECT_EQ(emulated.modules.at(module).base, preferred_place(wine32::ShippedDir() /
                                                                    (std::string(module) == "mss32.dll" ? "soundgate.dll" : module)).base)
            << module << " in the emulated run";
    EXPECT_EQ(report->sound_result, kAilStartupResult);
    compare_lines(emulated, wine);
    RelocatedWords relocated;
    compare_images(Variant::US10, emulated, wine, &relocated);
    for (const auto& [module, count] : relocated)
        std::cout << "[ wine32   ] " << count << " words of the image lead into the relocated " << module << "\n";
    EXPECT_GT(relocated["mss32.dll"], 0) << "the bridge's hooks lead into it";

    // The emulated loader's relocation against wine's: the emulated process
    // with the same places taken relocates the three DLLs too.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (const auto& [module, file] : files) {
        const ModulePlace preferred = preferred_place(wine32::ShippedDir() / file);
        places.push_back({preferred.base, preferred.size});
    }
    const GameRun emulated_relocated = emulated_entry_run(Variant::US10, error, nullptr, places);
    ASSERT_TRUE(error.empty()) << error;
    for (const auto& [module, file] : files) {
        EXPECT_NE(emulated_relocated.modules.at(module).base, preferred_place(wine32::ShippedDir() / file).base)
            << module << " in the emulated run with its place taken";
        std::cout << "[ wine32   ] emulated, places taken: " << module << " at 0x" << std::hex
                  << emulated_relocated.modules.at(module).base << std::dec << "\n";
    }
    compare_lines(emulated_relocated, wine);
    RelocatedWords both_relocated;
    compare_images(Variant::US10, emulated_relocated, wine, &both_relocated);
    EXPECT_EQ(both_relocated, relocated) << "the same words lead into the relocated DLLs";
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv, wine32::Needs::MemoryOfAnotherProcess); }
