// mss32.dll starts Quayside's two plug-ins itself, at the end of its start-up
// at the host's entry point: opbridge.asi, then streetflow.asi, from the
// game's folder, each once. The files a player unpacks (the release build's
// dist/ layout; its soundgate.dll is the mss32.dll loaded here) run in the
// emulated host process; the host's image afterwards is the one the
// checked-in patch manifest gives for this order (mss32.dll's patch set,
// then opbridge, then streetflow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "emu/temp_folder.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

const std::string kOpbridgeLoaded = "Soundgate: opbridge.asi loaded.";
const std::string kStreetflowLoaded = "Soundgate: streetflow.asi loaded.";
const std::string kOpbridgeAbsent = "Soundgate: opbridge.asi is not in the game folder; not loaded.";
const std::string kStreetflowAbsent = "Soundgate: streetflow.asi is not in the game folder; not loaded.";

std::filesystem::path opbridge_asi() { return release_dir() / "dist/opbridge.asi"; }
std::filesystem::path streetflow_asi() { return release_dir() / "dist/streetflow.asi"; }

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The game folder ("C:\\Game" of the emulated process), with the shipped
// streetflow.cfg, which streetflow reads.
struct GameFolder {
    emu::TempFolder folder{"soundgate_plug_ins"};
    GameFolder() { std::filesystem::copy_file(SHIPPED_STREETFLOW_CFG, folder.path() / "streetflow.cfg"); }
    const std::filesystem::path& path() const { return folder.path(); }
    void put(const std::string& name, const std::filesystem::path& file) const {
        std::filesystem::copy_file(file, folder.path() / name);
    }
};

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// ---- the checked-in manifest: what each deliverable writes, per release

struct ManifestRow {
    std::string release, deliverable;
    std::uint32_t address = 0;   // in the release
    std::vector<std::string> bytes;  // "90", "??" (varies), "==" (put back)
};

std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

std::vector<ManifestRow> checked_in_manifest() {
    std::ifstream in(CHECKED_IN_MANIFEST);
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const auto fields = csv_fields(line);
        if (fields.size() < 7) continue;
        ManifestRow row{fields[0], fields[1], static_cast<std::uint32_t>(std::stoul(fields[4], nullptr, 16)), {}};
        std::istringstream bytes(fields[6]);
        for (std::string byte; bytes >> byte;) row.bytes.push_back(byte);
        rows.push_back(row);
    }
    return rows;
}

// The manifest's names of the releases (a second transcription of them).
const char* manifest_release(Variant variant) {
    switch (variant) {
        case Variant::US10: return "us-1.0";
        case Variant::US11: return "us-1.1";
        case Variant::AUS10: return "aus-1.0";
        case Variant::GER10: return "ger-1.0";
        case Variant::GER11: return "ger-1.1";
        default: return "";
    }
}

// The host's bytes after soundgate's start-up, opbridge and streetflow, in
// this order, as the manifest gives them: a value, or nullopt for a byte
// that varies; a byte put back is not there (it ends as it began).
std::map<std::uint32_t, std::optional<std::uint8_t>> fixed_order_state(Variant variant) {
    std::map<std::uint32_t, std::optional<std::uint8_t>> state;
    const std::string release = manifest_release(variant);
    for (const char* deliverable : {"soundgate", "opbridge", "streetflow"})
        for (const ManifestRow& row : checked_in_manifest()) {
            if (row.release != release || row.deliverable != deliverable) continue;
            for (std::size_t i = 0; i < row.bytes.size(); ++i) {
                const std::uint32_t address = row.address + static_cast<std::uint32_t>(i);
                if (row.bytes[i] == "==")
                    state.erase(address);
                else if (row.bytes[i] == "??")
                    state[address] = std::nullopt;
                else
                    state[address] = static_cast<std::uint8_t>(std::stoul(row.bytes[i], nullptr, 16));
            }
        }
    return state;
}

// ---- both plug-ins in the game folder

class BothPlugIns : public ::testing::TestWithParam<Variant> {};

TEST_P(BothPlugIns, AttachOnceEachInOrderAfterThePatchSetAndTheHostStarts) {
    ASSERT_EQ(file_bytes(soundgate_dll()), file_bytes(release_dir() / "dist/soundgate.dll"))
        << "the mss32.dll run here is the bridge a player installs";
    GameFolder folder;
    folder.put("opbridge.asi", opbridge_asi());
    folder.put("streetflow.asi", streetflow_asi());
    Soundgate sg({.variant = GetParam(), .working_folder = folder.path()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    emu::Process& p = sg.process();
    EXPECT_EQ(p.find_module("opbridge.asi"), nullptr) << "nothing is loaded by the DLL entry";

    expect_host_started(sg, sg.start());

    // opbridge's own lines (its start, then one per opcode), then streetflow's attach, which says nothing.
    const std::vector<std::string>& lines = p.debug_lines();
    ASSERT_EQ(lines.size(), 1u + 38u + 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.front(), "Installing Opbridge.");
    EXPECT_EQ(lines[1].rfind("Opcode 00AC installed at address 0x", 0), 0u) << lines[1];
    EXPECT_EQ(lines[39], kOpbridgeLoaded);
    EXPECT_EQ(lines[40], kStreetflowLoaded);
    for (const char* name : {"opbridge.asi", "streetflow.asi"}) {
        const emu::Module* plug_in = p.find_module(name);
        ASSERT_NE(plug_in, nullptr) << name;
        EXPECT_EQ(plug_in->references, 1) << name << " is loaded once";
    }

    // Whose code wrote the host, in order: mss32.dll (the patch set, the entry put back), then opbridge,
    // then streetflow; each writer's writes in one stretch.
    std::vector<std::string> writers;
    for (const emu::HostWrite& write : p.host_writes())
        if (writers.empty() || writers.back() != write.module) writers.push_back(write.module);
    EXPECT_EQ(writers, (std::vector<std::string>{"mss32.dll", "opbridge.asi", "streetflow.asi"}));

    // The host's image is the manifest's for this order, byte for byte.
    const auto expected = fixed_order_state(GetParam());
    ASSERT_FALSE(expected.empty());
    for (const emu::HostChange& change : p.host_changes())
        for (std::size_t i = 0; i < change.after.size(); ++i) {
            const std::uint32_t address = change.address + static_cast<std::uint32_t>(i);
            const auto found = expected.find(address);
            ASSERT_NE(found, expected.end()) << std::hex << address << ": changed, and no manifest row writes it";
            if (found->second) {
                EXPECT_EQ(change.after[i], *found->second) << std::hex << address;
            }
        }
    for (const auto& [address, value] : expected) {
        if (value) {
            EXPECT_EQ(p.read_u8(address), *value) << std::hex << address;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, BothPlugIns, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// ---- one plug-in in another state; streetflow is there and loads after it

struct OpbridgeCase {
    const char* name;
    void (*prepare)(emu::Process&, const GameFolder& folder);
    std::vector<std::string> lines;  // every debug line of the start-up
    bool opbridge_loaded;
};

const OpbridgeCase kOpbridgeCases[] = {
    // An outside loader attached it before the host's entry: not attached a second time.
    {"LoadedBeforeTheEntry",
     [](emu::Process& p, const GameFolder& folder) {
         folder.put("opbridge.asi", opbridge_asi());
         ASSERT_TRUE(p.load_library((folder.path() / "opbridge.asi").string()).ok());
     },
     {"Installing Opbridge.", "(38 opcode lines)",
      "Soundgate: opbridge.asi is loaded already (by a plug-in loader); not loaded again.", kStreetflowLoaded},
     true},
    {"Absent", [](emu::Process&, const GameFolder&) {}, {kOpbridgeAbsent, kStreetflowLoaded}, false},
    {"AFolderOfThatName",
     [](emu::Process&, const GameFolder& folder) { std::filesystem::create_directories(folder.path() / "opbridge.asi"); },
     {"Soundgate: opbridge.asi in the game folder is a folder; not loaded.", kStreetflowLoaded},
     false},
    // Its DLL entry returns FALSE: the loader refuses it, the host still starts.
    {"RefusesToAttach",
     [](emu::Process&, const GameFolder& folder) {
         folder.put("opbridge.asi", release_dir() / "emu/testdlls/refuses_attach.dll");
     },
     {"refuses_attach: attach refused",
      "Soundgate: opbridge.asi failed to load: error 1114 (its start-up refused to attach).", kStreetflowLoaded},
     false},
};

class OpbridgeStates : public ::testing::TestWithParam<OpbridgeCase> {};

TEST_P(OpbridgeStates, StreetflowStillLoadsAndTheHostStarts) {
    const OpbridgeCase& c = GetParam();
    GameFolder folder;
    Soundgate sg({.variant = Variant::GER11, .working_folder = folder.path()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    emu::Process& p = sg.process();
    folder.put("streetflow.asi", streetflow_asi());
    c.prepare(p, folder);
    expect_host_started(sg, sg.start());

    std::vector<std::string> lines;
    for (const std::string& line : p.debug_lines())
        if (line.rfind("Opcode ", 0) != 0) lines.push_back(line);
        else if (lines.empty() || lines.back() != "(38 opcode lines)") lines.push_back("(38 opcode lines)");
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(count_of(p.debug_lines(), "Installing Opbridge."), c.opbridge_loaded ? 1u : 0u);
    const emu::Module* opbridge = p.find_module("opbridge.asi");
    EXPECT_EQ(opbridge != nullptr, c.opbridge_loaded);
    if (opbridge != nullptr) {
        EXPECT_EQ(opbridge->references, 1);
    }
    ASSERT_NE(p.find_module("streetflow.asi"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Opbridge, OpbridgeStates, ::testing::ValuesIn(kOpbridgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlugIns, WithoutStreetflowOpbridgeStillLoads) {
    GameFolder folder;
    Soundgate sg({.variant = Variant::US11, .working_folder = folder.path()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    folder.put("opbridge.asi", opbridge_asi());
    expect_host_started(sg, sg.start());
    const auto& lines = sg.process().debug_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kOpbridgeLoaded);
    EXPECT_EQ(lines.back(), kStreetflowAbsent);
    EXPECT_EQ(count_of(lines, "Installing Opbridge."), 1u);
    EXPECT_EQ(sg.process().find_module("streetflow.asi"), nullptr);
}

// ---- a game that the patch set did not go into

// Without an identified Vice City release (or without the game's sound
// library), mss32.dll patches nothing, and it does not start the plug-ins
// either: their fixed host addresses (streetflow's settings word 0x6DFFD0
// among them) name nothing of theirs in such a game. One line says why; the
// host changes nothing but the entry's bytes, written and put back.
struct UnpatchedCase {
    const char* name;
    Setup setup;
    std::vector<std::string> lines;  // every debug line of the start-up
};

const std::string kNotStartedUnidentified =
    "Soundgate: opbridge.asi and streetflow.asi are not started: the game is left unpatched, as no Vice City "
    "release was identified.";

const UnpatchedCase kUnpatchedCases[] = {
    {"UnknownBuild", {.variant = Variant::Unrecognised},
     {"Soundgate: the game is left unpatched: vcversion.dll reports release 0", kNotStartedUnidentified}},
    {"GtaThree10", {.variant = Variant::GTA3_10},
     {"Soundgate: the game is left unpatched: vcversion.dll reports release 0", kNotStartedUnidentified}},
    {"Release6", {.release = ReleaseService::Release6},
     {"Soundgate: the game is left unpatched: vcversion.dll reports release 6", kNotStartedUnidentified}},
    {"ReleaseServiceMissing", {.variant = Variant::US11, .release = ReleaseService::Missing},
     {"Soundgate: the game is left unpatched: vcversion.dll not found", kNotStartedUnidentified}},
    {"SoundLibraryMissing", {.sound = SoundLibrary::Missing},
     {"Soundgate: opbridge.asi and streetflow.asi are not started: the game is left unpatched, as "
      "mss32hooked.dll did not load."}},
};

class UnpatchedGame : public ::testing::TestWithParam<UnpatchedCase> {};

TEST_P(UnpatchedGame, ThePlugInsAreNotStarted) {
    const UnpatchedCase& c = GetParam();
    GameFolder folder;
    folder.put("opbridge.asi", opbridge_asi());
    folder.put("streetflow.asi", streetflow_asi());
    soundgate::test::Setup setup = c.setup;
    setup.working_folder = folder.path();
    Soundgate sg(setup);
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    emu::Process& p = sg.process();
    expect_host_started(sg, sg.start());

    EXPECT_EQ(p.debug_lines(), c.lines);
    std::printf("[ %s ] debug lines:\n", c.name);
    for (const std::string& line : p.debug_lines()) std::printf("  %s\n", line.c_str());
    EXPECT_EQ(p.find_module("opbridge.asi"), nullptr);
    EXPECT_EQ(p.find_module("streetflow.asi"), nullptr);
    EXPECT_TRUE(p.host_changes().empty()) << "changed at " << std::hex << p.host_changes().front().address;
    const std::uint32_t entry = sg.at(standin::kHostEntryPoint);
    for (const emu::HostWrite& write : p.host_writes())
        EXPECT_TRUE(write.address >= entry && write.address + write.after.size() <= entry + 5) << std::hex << write.address;
    EXPECT_TRUE(p.message_boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpatchedGame, ::testing::ValuesIn(kUnpatchedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a game folder whose name has letters outside the system's code page

TEST(PlugIns, AreFoundInAFolderNamedBeyondTheCodePage) {
    GameFolder folder;
    folder.put("opbridge.asi", opbridge_asi());
    folder.put("streetflow.asi", streetflow_asi());
    // "C:\Игры\GTA Vice City": the narrow name of the game's program would read "C:\????\GTA Vice City".
    const std::string game = "C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\GTA Vice City";
    Soundgate sg({.variant = Variant::AUS10, .working_folder = folder.path(), .game_folder = game});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    emu::Process& p = sg.process();
    expect_host_started(sg, sg.start());
    const auto& lines = p.debug_lines();
    EXPECT_EQ(count_of(lines, kOpbridgeLoaded), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_of(lines, kStreetflowLoaded), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_of(lines, "Installing Opbridge."), 1u);
    for (const char* name : {"opbridge.asi", "streetflow.asi"}) {
        const emu::Module* plug_in = p.find_module(name);
        ASSERT_NE(plug_in, nullptr) << name;
        EXPECT_EQ(plug_in->windows_path, game + "\\" + name);
    }
}

// ---- a second copy that an outside loader attaches after the start-up

// The plug-ins that mss32.dll started from the game folder are attached; a
// plug-in loader then attaches the copies in scripts\ and plugins\ (another
// path: another module). Each copy attaches without installing anything and
// says so in one line; the game keeps the first copies' patches. Once the
// working opbridge is unloaded (its hooks removed), a copy installs again.
TEST(PlugIns, ASecondCopyAfterTheStartUpInstallsNothing) {
    GameFolder folder;
    folder.put("opbridge.asi", opbridge_asi());
    folder.put("streetflow.asi", streetflow_asi());
    std::filesystem::create_directories(folder.path() / "scripts");
    std::filesystem::create_directories(folder.path() / "plugins");
    folder.put("scripts/opbridge.asi", opbridge_asi());
    folder.put("plugins/streetflow.asi", streetflow_asi());
    Soundgate sg({.variant = Variant::GER10, .working_folder = folder.path()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    emu::Process& p = sg.process();
    expect_host_started(sg, sg.start());
    const emu::Module* opbridge = p.find_module("opbridge.asi");
    const emu::Module* streetflow = p.find_module("streetflow.asi");
    ASSERT_NE(opbridge, nullptr);
    ASSERT_NE(streetflow, nullptr);
    const std::uint32_t first_opbridge = opbridge->base, first_streetflow = streetflow->base;
    const std::size_t lines_before = p.debug_lines().size(), writes_before = p.host_writes().size();
    const auto host_before = p.read(standin::kImageBase, standin::kImageSize);

    const auto opbridge_copy = p.load_library("C:\\Game\\scripts\\opbridge.asi");
    const auto streetflow_copy = p.load_library("C:\\Game\\plugins\\streetflow.asi");
    ASSERT_TRUE(opbridge_copy.ok()) << opbridge_copy.error;
    ASSERT_TRUE(streetflow_copy.ok()) << streetflow_copy.error;
    EXPECT_NE(opbridge_copy.handle, first_opbridge) << "another path is another module";
    EXPECT_NE(streetflow_copy.handle, first_streetflow) << "another path is another module";
    const std::vector<std::string> said(p.debug_lines().begin() + static_cast<std::ptrdiff_t>(lines_before),
                                        p.debug_lines().end());
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Opbridge: a copy of it is attached in this process already; this one installs nothing.",
                        "Streetflow: a copy of it is attached in this process already; this one installs nothing."}));
    EXPECT_EQ(p.host_writes().size(), writes_before) << "a copy wrote into the game";
    EXPECT_TRUE(p.message_boxes().empty());

    // The copy's detach removes nothing of the working copy's.
    ASSERT_TRUE(p.free_library(opbridge_copy.handle).ok());
    EXPECT_EQ(p.debug_lines().size(), lines_before + 2);
    EXPECT_EQ(p.read(standin::kImageBase, standin::kImageSize), host_before);

    // The working copy's detach removes its hooks and gives the marker up.
    ASSERT_TRUE(p.free_library(first_opbridge).ok());
    EXPECT_EQ(p.debug_lines().back(), "Opbridge uninstalled.");
    const auto again = p.load_library("C:\\Game\\scripts\\opbridge.asi");
    ASSERT_TRUE(again.ok()) << again.error;
    const std::vector<std::string> after(p.debug_lines().begin() + static_cast<std::ptrdiff_t>(lines_before + 3),
                                         p.debug_lines().end());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "Installing Opbridge.");
    EXPECT_EQ(after.size(), 1u + 38u) << ::testing::PrintToString(after);
}

}  // namespace
}  // namespace soundgate::test
