// The import-slot check on the shipped launcher (as `make dist` lays it out)
// and on the wine build, and on copies of them broken on purpose: each fault
// that makes a first call jump nowhere is found.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/import_slots.hpp"

namespace {

using quayside::import_slots::check_import_slots;
using quayside::import_slots::file_offset_of;
using quayside::import_slots::Report;
using quayside::import_slots::SlotKind;

// A file that can't be opened gives an empty vector rather than an error, so callers assert that
// the result is not empty before they use it.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string kShippedLauncher = std::string(QUAYSIDE_DIST_DIR) + "/quayside.exe";
const std::string kWineLauncher = std::string(QUAYSIDE_WINE_DIR) + "/launcher/quayside.exe";

// The DLL name is compared exactly, letter case included, with the spelling stored in the file's
// own import tables. That is why KERNEL32.dll and user32.dll are written differently below.
struct Expected {
    const char* function;
    const char* dll;
    SlotKind kind;
};

// What the launcher's calls need: the launch's own libraries are imported;
// the window, drawing, common-control, dialog and shell libraries are delay-loaded.
const Expected kLauncherSlots[] = {
    {"CreateProcessW", "KERNEL32.dll", SlotKind::Imported},
    {"WriteProcessMemory", "KERNEL32.dll", SlotKind::Imported},
    {"RegCreateKeyExA", "ADVAPI32.dll", SlotKind::Imported},
    {"MessageBoxA", "user32.dll", SlotKind::DelayLoaded},
    {"CreateWindowExA", "user32.dll", SlotKind::DelayLoaded},
    {"CreateFontIndirectA", "gdi32.dll", SlotKind::DelayLoaded},
    {"InitCommonControlsEx", "comctl32.dll", SlotKind::DelayLoaded},
    {"GetOpenFileNameW", "comdlg32.dll", SlotKind::DelayLoaded},
    {"ShellExecuteExW", "shell32.dll", SlotKind::DelayLoaded},
};

class LauncherImportSlots : public ::testing::TestWithParam<std::string> {};

// Runs once per launcher. The report lists only slots that some call or jump uses, so a function
// that is imported but not called through its slot fails here too. A missing function ends the
// test at once, since the comparisons after it need the slot.
TEST_P(LauncherImportSlots, EveryCallThroughASlotReachesItsFunction) {
    const auto file = ReadFile(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam();
    const Report report = check_import_slots(file);
    EXPECT_TRUE(report.ok()) << quayside::import_slots::describe(GetParam(), report);
    EXPECT_NE(report.delay_directory_rva, 0u);
    for (const Expected& e : kLauncherSlots) {
        SCOPED_TRACE(e.function);
        const auto* slot = report.find(e.function);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->dll, e.dll);
        EXPECT_EQ(slot->kind, e.kind);
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedAndWine, LauncherImportSlots, ::testing::Values(kShippedLauncher, kWineLauncher));

// Overwrites `width` bytes in place, lowest byte first, and never grows the file: 0x401020 with
// width 4 becomes 20 10 40 00. The caller must pass an offset with that many bytes left.
void PutWord(std::vector<std::uint8_t>& file, std::size_t at, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The reverse of PutWord. Each byte is widened to 64 bits before the shift, because with width 8
// the shifts go up to 56.
std::uint64_t WordAt(const std::vector<std::uint8_t>& file, std::size_t at, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{file[at + i]} << (8 * i);
    return value;
}

// Offset of the Delay Import entry of the data directories.
std::size_t DelayDirectoryEntry(const std::vector<std::uint8_t>& file, bool pe32_plus) {
    std::size_t pe = 0;
    std::memcpy(&pe, &file[0x3C], 4);
    // 24 bytes cover the PE signature and the COFF header, 96 or 112 the optional header up to the
    // directories, and entry 13 starts 13 * 8 bytes further. With the PE header at 0x80, a PE32
    // file gives 128 + 24 + 96 + 104 = 352.
    return pe + 24 + (pe32_plus ? 112 : 96) + 13 * 8;
}

struct Breakage {
    const char* name;
    // Breaks a copy of the launcher; MessageBoxA's slot is at `slot` in the file.
    std::function<void(std::vector<std::uint8_t>& file, std::size_t slot, unsigned width, const Report& intact)> apply;
    // A substring of what describe() prints, so rewording a message in import_slots.cpp means
    // changing it here as well.
    const char* problem;  // found in the report
};

const Breakage kBreakages[] = {
    {"the slot holds 0, as the link that dropped the thunks left it",
     [](auto& file, std::size_t slot, unsigned width, const Report&) { PutWord(file, slot, 0, width); },
     "MessageBoxA) holds 0"},
    {"the slot points at another function's thunk",
     [](auto& file, std::size_t slot, unsigned width, const Report& intact) {
         // Copies the stored thunk address from CreateWindowExA's slot. The target is real code
         // that loads a different slot's address, so only the check of the thunk's first
         // instruction can tell.
         const auto other = file_offset_of(file, intact.find("CreateWindowExA")->address);
         PutWord(file, slot, WordAt(file, *other, width), width);
     },
     "does not hand over this slot"},
    {"the slot points into the data",
     [](auto& file, std::size_t slot, unsigned width, const Report& intact) {
         PutWord(file, slot, intact.find("CreateProcessW")->address, width);
     },
     "which is not in the file's code"},
    {"the Delay Import directory is empty",
     [](auto& file, std::size_t, unsigned, const Report& intact) {
         // Only the directory entry is cleared. The slot still holds its thunk's address, so the
         // check passes the zero and code tests and stops at the missing descriptor.
         const std::size_t entry = DelayDirectoryEntry(file, intact.pe32_plus);
         PutWord(file, entry, 0, 4);
         PutWord(file, entry + 4, 0, 4);
     },
     "not in the address table of any import or Delay Import descriptor"},
};

TEST(BrokenImportSlots, EachBreakageOfTheShippedLauncherIsFound) {
    for (const std::string& path : {kShippedLauncher, kWineLauncher}) {
        const auto intact_file = ReadFile(path);
        ASSERT_FALSE(intact_file.empty()) << path;
        const Report intact = check_import_slots(intact_file);
        ASSERT_TRUE(intact.ok());
        const auto* message_box = intact.find("MessageBoxA");
        ASSERT_NE(message_box, nullptr);
        const auto slot = file_offset_of(intact_file, message_box->address);
        ASSERT_TRUE(slot.has_value());
        const unsigned width = intact.pe32_plus ? 8 : 4;
        for (const Breakage& b : kBreakages) {
            SCOPED_TRACE(path + ": " + b.name);
            // Every breakage starts from a fresh copy, so faults don't add up and the offsets
            // taken from the intact report stay right.
            auto file = intact_file;
            b.apply(file, *slot, width, intact);
            const Report broken = check_import_slots(file);
            EXPECT_FALSE(broken.ok());
            EXPECT_NE(quayside::import_slots::describe("quayside.exe", broken).find(b.problem), std::string::npos)
                << quayside::import_slots::describe("quayside.exe", broken);
        }
    }
}

TEST(BrokenImportSlots, AFileThatIsNotAProgramIsRefused) {
    // Four bytes are too few to hold the header offset at 0x3C, so the size test has to refuse the
    // file before anything there is read.
    const Report report = check_import_slots({'M', 'Z', 0, 0});
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.error, "not a PE file");
}

}  // namespace
