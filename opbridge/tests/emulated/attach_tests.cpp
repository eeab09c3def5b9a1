// Loading and unloading the shipped opbridge.asi in the emulated host.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "emu/game_thread.hpp"
#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

// VirtualQuery's state and type of committed private memory.
constexpr std::uint32_t kCommitted = 0x1000;
constexpr std::uint32_t kPrivate = 0x20000;

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

class AttachInEachRelease : public ::testing::TestWithParam<standin::Variant> {};

TEST_P(AttachInEachRelease, InstallsEveryHookAndRestoresEveryByteAtDetach) {
    OpbridgeProcess host(GetParam());
    emu::Process& p = host.process();
    const auto table300 = p.read(host.t(0x6896A4), 89 * 4);
    const auto table657 = p.read(host.t(0x689A7C), 40 * 4);
    std::map<std::uint32_t, std::uint32_t> slots_before;
    for (const OpcodeSlot& entry : opcode_list())
        if (entry.slot != 0) slots_before[entry.slot] = p.read_u32(host.t(entry.slot));
    const std::uint32_t old_table300 = p.read_u32(host.t(0x45368A) + 10);
    const std::uint32_t old_table657 = p.read_u32(host.t(0x456E35) + 12);

    const auto loaded = host.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_TRUE(p.message_boxes().empty());

    // "Installing Opbridge.", then one line per opcode in list order
    const auto& lines = p.debug_lines();
    ASSERT_EQ(lines.size(), 1 + opcode_list().size());
    EXPECT_EQ(lines[0], "Installing Opbridge.");
    for (std::size_t i = 0; i < opcode_list().size(); ++i) {
        const std::uint16_t opcode = opcode_list()[i].opcode;
        const std::uint32_t block = host.case_address(opcode);
        EXPECT_EQ(lines[i + 1], "Opcode " + hex(opcode, 4) + " installed at address 0x" + hex(block, 8) + ".");
        // each slot leads into opbridge's own code memory, not into the host,
        // executable and no longer writable
        EXPECT_FALSE(standin::HostImage::contains(block, 1)) << hex(opcode, 4);
        EXPECT_EQ(p.protection(block), emu::kPageExecuteRead) << hex(opcode, 4);
    }

    // the two enlarged tables and the routines' widened checks
    EXPECT_EQ(p.read_u8(host.t(0x453684)), 0xD4);
    EXPECT_EQ(p.read_u8(host.t(0x45368A)), 0x63);
    EXPECT_EQ(p.read_u8(host.t(0x456E35)), 0x2A);
    const std::uint32_t new_table300 = p.read_u32(host.t(0x45368A) + 10);
    const std::uint32_t new_table657 = p.read_u32(host.t(0x456E35) + 12);
    EXPECT_NE(new_table300, old_table300);
    EXPECT_NE(new_table657, old_table657);
    // 311..399 as the host's table holds them now (015E and 0178 patched)
    const auto host300_now = p.read(host.t(0x6896A4), 89 * 4);
    EXPECT_EQ(p.read(new_table300 + 44, 89 * 4), host300_now);
    EXPECT_EQ(p.read_u32(new_table300 + 4 * (0x15E - 300)), host.case_address(0x015E));
    EXPECT_EQ(p.read_u32(new_table300 + 4 * (0x178 - 300)), host.case_address(0x0178));
    const auto host657_now = p.read(host.t(0x689A7C), 40 * 4);
    EXPECT_EQ(p.read(new_table657, 40 * 4), host657_now);
    EXPECT_EQ(p.read_u32(new_table657 + 4 * (0x299 - 657)), host.case_address(0x0299));
    // opcodes the host's check rejected still reach its default case
    const std::uint32_t default300 = host.t(0x45368B) + 6 + p.read_u32(host.t(0x45368B) + 2);
    for (std::uint32_t opcode : {300u, 303u, 305u, 310u})
        EXPECT_EQ(p.read_u32(new_table300 + 4 * (opcode - 300)), default300) << opcode;
    const std::uint32_t default657 = host.t(0x456E36) + 6 + p.read_u32(host.t(0x456E36) + 2);
    for (std::uint32_t opcode : {698u, 699u}) EXPECT_EQ(p.read_u32(new_table657 + 4 * (opcode - 657)), default657);

    // the collectables' routines are taken over
    for (std::uint32_t routine : {0x43E490u, 0x43E4A0u, 0x43E4B0u}) EXPECT_EQ(p.read_u8(host.t(routine)), 0xE9);
    EXPECT_EQ(p.read_u8(host.t(0x531A6E)), 0x33);

    const auto unloaded = host.unload();
    ASSERT_TRUE(unloaded.ok()) << unloaded.describe();
    EXPECT_EQ(p.debug_lines().back(), "Opbridge uninstalled.");
    const auto changes = p.host_changes();
    for (const auto& change : changes) ADD_FAILURE() << "host byte changed at 0x" << hex(change.address, 8);
    for (const auto& [slot, value] : slots_before) EXPECT_EQ(p.read_u32(host.t(slot)), value);
    EXPECT_EQ(p.read(host.t(0x6896A4), 89 * 4), table300);
    EXPECT_EQ(p.read(host.t(0x689A7C), 40 * 4), table657);
    EXPECT_EQ(p.read_u32(host.t(0x45368A) + 10), old_table300);
    EXPECT_EQ(p.read_u8(host.t(0x453684)), 0xC9);
    EXPECT_EQ(p.read_u8(host.t(0x45368A)), 0x58);
    EXPECT_EQ(p.read_u8(host.t(0x456E35)), 0x27);
    const std::uint8_t routine_start[] = {0xC3, 0x00, 0x00, 0x00};
    for (std::uint32_t routine : {0x43E490u, 0x43E4A0u, 0x43E4B0u})
        EXPECT_EQ(p.read(host.t(routine), 4), std::vector<std::uint8_t>(routine_start, routine_start + 4));
}

INSTANTIATE_TEST_SUITE_P(ViceCityReleases, AttachInEachRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)) == "r1" ? "r1" : std::string(standin::variant_name(info.param)); });

// Private memory that is writable and executable at once, by page.
std::set<std::uint32_t> writable_code_pages(const emu::Process& p) {
    std::set<std::uint32_t> pages;
    emu::Process::RegionInfo region{};
    for (std::uint32_t at = 0; p.virtual_query(at, region) && region.size != 0; at = region.base + region.size) {
        const bool writable_code = region.protect == emu::kPageExecuteReadWrite || region.protect == emu::kPageExecuteWriteCopy;
        if (region.state == kCommitted && region.type == kPrivate && writable_code)
            for (std::uint32_t page = region.base; page - region.base < region.size; page += 0x1000) pages.insert(page);
    }
    return pages;
}

// Every block opbridge builds (the cases, their auxiliary blocks, the
// collectables' and the projectile routines) ends execute-read.
TEST(Attach, LeavesNoWritableCodeBehind) {
    OpbridgeProcess host;
    const auto before = writable_code_pages(host.process());
    const auto loaded = host.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    ASSERT_EQ(host.process().debug_lines().size(), 1 + opcode_list().size());
    EXPECT_EQ(writable_code_pages(host.process()), before);
}

TEST(Attach, WithoutTheVersionLibraryNothingIsInstalledOrShown) {
    OpbridgeProcess host(standin::Variant::US10, false);
    const auto loaded = host.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    ASSERT_TRUE(host.unload().ok());
    EXPECT_EQ(host.process().debug_lines(), std::vector<std::string>{"Opbridge uninstalled."});
    EXPECT_TRUE(host.process().message_boxes().empty());
    EXPECT_TRUE(host.process().host_writes().empty());
}

TEST(Attach, AVersionLibraryWithoutOneOfItsExportsIsNotUsed) {
    for (const char* library : {"version_detect_only.dll", "version_adjust_only.dll"}) {
        OpbridgeProcess host(standin::Variant::US10, false);
        host.process().provide_library("vcversion.dll", release_dir() / "standin/vcversion/partial" / library);
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        ASSERT_NE(host.process().find_module("vcversion.dll"), nullptr) << library;
        ASSERT_TRUE(host.unload().ok());
        EXPECT_EQ(host.process().debug_lines(), std::vector<std::string>{"Opbridge uninstalled."}) << library;
        EXPECT_TRUE(host.process().message_boxes().empty());
        EXPECT_TRUE(host.process().host_writes().empty());
    }
}

// Release 0 (a host the library does not know) and release 6.
TEST(Attach, UnsupportedReleasesInstallNothing) {
    OpbridgeProcess release6(standin::Variant::US10, false);
    release6.process().provide_library("vcversion.dll",
                                       release_dir() / "standin/vcversion/partial/version_release6.dll");
    ASSERT_TRUE(release6.load().ok());
    ASSERT_TRUE(release6.unload().ok());
    EXPECT_EQ(release6.process().debug_lines(),
              (std::vector<std::string>{"Installing Opbridge.", "Opbridge uninstalled."}));
    EXPECT_TRUE(release6.process().message_boxes().empty());
    EXPECT_TRUE(release6.process().host_writes().empty());
    for (standin::Variant variant : {standin::Variant::GTA3_10, standin::Variant::Unrecognised}) {
        OpbridgeProcess host(variant);
        const auto loaded = host.load();
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        ASSERT_TRUE(host.unload().ok());
        EXPECT_EQ(host.process().debug_lines(),
                  (std::vector<std::string>{"Installing Opbridge.", "Opbridge uninstalled."}));
        EXPECT_TRUE(host.process().message_boxes().empty());
        EXPECT_TRUE(host.process().host_writes().empty());
    }
}

// The table-extending hook of 0130 cannot be built when its host routine
// does not end its range check with a jump to the default case: the box
// names 0130, the three hooks before it are removed again, none after it is
// installed, and the loader is told that the attach failed.
TEST(Attach, AHookThatCannotBeCreatedStopsTheInstallation) {
    OpbridgeProcess host;
    emu::Process& p = host.process();
    const std::uint8_t not_a_jump[] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
    p.write(host.t(0x45368B), not_a_jump);
    p.system().windows[0x00020040] = emu::Window{};  // one of the game's own
    p.system().active_window = 0x00020040;
    const auto loaded = host.load();
    EXPECT_FALSE(loaded.ok());
    ASSERT_EQ(p.message_boxes().size(), 1u);
    EXPECT_EQ(p.message_boxes()[0].text, "Opcode 0130 is not installed.");
    EXPECT_EQ(p.message_boxes()[0].caption, "Error.");
    EXPECT_EQ(p.message_boxes()[0].style, 0x10u);  // MB_ICONERROR
    EXPECT_EQ(p.message_boxes()[0].owner, 0x00020040u);
    const auto& lines = p.debug_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Installing Opbridge.");
    EXPECT_EQ(lines[1].substr(0, 24), "Opcode 00AC installed at");
    EXPECT_EQ(lines[2].substr(0, 24), "Opcode 015E installed at");
    EXPECT_EQ(lines[3].substr(0, 24), "Opcode 0178 installed at");
    for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i], "Opbridge uninstalled.");
    for (const auto& change : p.host_changes())
        ADD_FAILURE() << "host byte changed at 0x" << hex(change.address, 8);
}

bool has_execute_right(std::uint32_t protection) {
    return protection == emu::kPageExecute || protection == emu::kPageExecuteRead ||
           protection == emu::kPageExecuteReadWrite || protection == emu::kPageExecuteWriteCopy;
}

// A thread of the game runs code on the pages that opbridge writes while it
// writes them, at attach and at detach (an outside loader attaches plug-ins
// while the game's threads run): the pages of dispatch slots, of the two
// widened range checks and of the collectables' routines keep their execute
// right throughout; a data page (the slots from 03FB on, and the enlarged
// tables in opbridge's own memory) is made PAGE_READWRITE only.
TEST(Attach, CodePagesStayExecutableWhileTheyArePatched) {
    OpbridgeProcess host(standin::Variant::AUS10);
    emu::Process& p = host.process();
    const std::vector<std::uint32_t> code = {0x688E2C, 0x689740, 0x689908, 0x68A134, 0x689FDC,
                                             0x453684, 0x456E35, 0x43E4B0, 0x43E4A0, 0x43E490};
    const emu::GameThread thread(p, code);
    const auto loaded = host.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    std::map<std::uint32_t, std::uint64_t> runs_at_attach;
    for (std::uint32_t at : code) {
        runs_at_attach[at] = thread.runs(at);
        EXPECT_GE(thread.runs(at), 2u) << hex(at, 6) << ": while writable and after";
    }
    const auto unloaded = host.unload();
    ASSERT_TRUE(unloaded.ok()) << unloaded.describe();
    for (std::uint32_t at : code) EXPECT_GE(thread.runs(at), runs_at_attach[at] + 2) << hex(at, 6) << " at detach";

    std::size_t data_changes = 0;
    for (const emu::Process::ProtectionChange& change : thread.changes()) {
        if (!standin::HostImage::contains(change.address, change.size)) continue;  // its own code blocks
        EXPECT_EQ(has_execute_right(change.new_protection), has_execute_right(change.old_protection))
            << hex(change.address, 8) << ": 0x" << hex(change.old_protection, 2) << " to 0x"
            << hex(change.new_protection, 2);
        if (change.old_protection == emu::kPageReadWrite) {
            ++data_changes;
            EXPECT_EQ(change.new_protection, emu::kPageReadWrite) << hex(change.address, 8);
        }
    }
    EXPECT_GT(data_changes, 0u);
    emu::Process fresh({.variant = standin::Variant::AUS10});
    for (const std::uint32_t at : code) EXPECT_EQ(p.protection(host.t(at)), fresh.protection(host.t(at))) << hex(at, 6);
}

// A slot whose page is read-only and whose protection cannot be changed: the
// box names that opcode, every hook installed before it is removed again,
// none after it is installed. 032D is the first opcode whose slot lies on a
// page of its own (the earlier slots share the two pages before it).
TEST(Attach, AnUnwritableSlotPageStopsTheInstallation) {
    OpbridgeProcess host;
    emu::Process& p = host.process();
    const std::uint32_t slot = host.t(0x68A134);
    std::uint32_t old_protection = 0;
    ASSERT_TRUE(p.virtual_protect(slot, 4, emu::kPageReadOnly, old_protection));
    p.lock_protection(slot, 4);
    const auto loaded = host.load();
    EXPECT_FALSE(loaded.ok());
    ASSERT_EQ(p.message_boxes().size(), 1u);
    EXPECT_EQ(p.message_boxes()[0].text, "Opcode 032D is not installed.");
    EXPECT_EQ(p.message_boxes()[0].caption, "Error.");
    const auto& lines = p.debug_lines();
    ASSERT_GE(lines.size(), 25u);
    EXPECT_EQ(lines[0], "Installing Opbridge.");
    for (std::size_t i = 1; i < 25; ++i)
        EXPECT_EQ(lines[i].substr(0, 12), "Opcode " + hex(opcode_list()[i - 1].opcode, 4) + " ") << lines[i];
    for (std::size_t i = 25; i < lines.size(); ++i) EXPECT_EQ(lines[i], "Opbridge uninstalled.");
    for (const auto& change : p.host_changes())
        ADD_FAILURE() << "host byte changed at 0x" << hex(change.address, 8);
}

TEST(Attach, TheErrorBoxHasNoOwnerWhenNoWindowIsActive) {
    OpbridgeProcess host;
    emu::Process& p = host.process();
    const std::uint8_t not_a_jump[] = {0x90, 0x90};
    p.write(host.t(0x456E36), not_a_jump);  // the hook of 02B9 cannot be built
    p.system().gui_thread_info_available = false;
    EXPECT_FALSE(host.load().ok());
    ASSERT_EQ(p.message_boxes().size(), 1u);
    EXPECT_EQ(p.message_boxes()[0].text, "Opcode 02B9 is not installed.");
    EXPECT_EQ(p.message_boxes()[0].owner, 0u);
    for (const auto& change : p.host_changes())
        ADD_FAILURE() << "host byte changed at 0x" << hex(change.address, 8);
}

// The window that was active when opbridge attached owns the box only while
// it is one of the game's own and still exists when the box is shown: a
// window of another process (the launcher's, which closes as the game
// starts) or one destroyed since opbridge took it owns none, as a box whose
// owner is gone is never shown.
TEST(Attach, TheErrorBoxIsOwnedOnlyByAWindowOfTheGameThatStillExists) {
    constexpr std::uint32_t kActive = 0x00020040;
    struct Case {
        const char* name;
        emu::Window window;
        bool closes_once_taken;  // destroyed after opbridge took it as the active window
        std::uint32_t owner;
    };
    const Case cases[] = {
        {"the game's own window", emu::Window{}, false, kActive},
        {"a window of the launcher's process", emu::Window{.process_id = 0x2004, .thread_id = 0x2008}, false, 0},
        {"a window of the game destroyed since", emu::Window{}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpbridgeProcess host;
        emu::Process& p = host.process();
        const std::uint8_t not_a_jump[] = {0x90, 0x90};
        p.write(host.t(0x456E36), not_a_jump);  // the hook of 02B9 cannot be built
        p.system().windows[kActive] = c.window;
        p.system().active_window = kActive;
        // Once opbridge installs its first hook it has taken the active window.
        if (c.closes_once_taken)
            p.on_debug_line([&p, kActive](const std::string& line) {
                if (line.starts_with("Opcode ")) p.system().windows[kActive].destroyed = true;
            });
        EXPECT_FALSE(host.load().ok());
        ASSERT_EQ(p.message_boxes().size(), 1u);
        EXPECT_EQ(p.message_boxes()[0].text, "Opcode 02B9 is not installed.");
        EXPECT_EQ(p.message_boxes()[0].owner, c.owner);
        EXPECT_TRUE(p.message_boxes()[0].shown) << "the player sees the box";
    }
}

}  // namespace
}  // namespace opbridge::emulated
