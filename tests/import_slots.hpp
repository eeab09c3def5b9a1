// Reads a shipped PE file (i386 or x86-64) as a file and follows every
// indirect call or jump of its code through an import slot: each slot must
// be filled by the loader (an ordinary import descriptor covers it) or hold
// the address of a delay-load thunk of the file's own code that hands the
// slot to the delay-load helper, which loads the DLL. A slot that holds 0,
// or points anywhere else, is a crash at its first call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quayside::import_slots {

enum class SlotKind {
    Imported,     // an ordinary import descriptor's address table holds it
    DelayLoaded,  // its thunk leads to the delay-load helper
    Broken,       // nothing fills it, or it leads elsewhere
};

struct Slot {
    std::uint64_t address = 0;  // virtual address at the preferred base
    unsigned sites = 0;         // calls and jumps through it
    SlotKind kind = SlotKind::Broken;
    std::string dll, function;  // as the import or delay-import tables name it
    std::string problem;        // for a broken slot: why
};

struct Report {
    std::string error;  // the file could not be read as a PE image
    bool pe32_plus = false;
    std::uint64_t image_base = 0;
    std::vector<Slot> slots;  // ordered by address
    unsigned sites = 0;       // every call or jump through an import slot
    std::uint64_t delay_helper = 0;         // what every delay thunk calls, 0 when none
    std::uint32_t delay_directory_rva = 0;  // the Delay Import data directory
    std::uint32_t delay_directory_size = 0;
    std::vector<std::string> problems;  // faults of the file as a whole

    bool ok() const;
    unsigned count(SlotKind kind) const;
    const Slot* find(const std::string& function) const;  // first slot of that function
};

Report check_import_slots(const std::vector<std::uint8_t>& file);

// Where the byte at `address` (at the preferred base) lies in the file.
std::optional<std::size_t> file_offset_of(const std::vector<std::uint8_t>& file, std::uint64_t address);

// Reads and checks the file at `path`.
Report check_import_slots_of(const std::string& path);

// One line a problem, ending in a summary line.
std::string describe(const std::string& name, const Report& report);

}  // namespace quayside::import_slots
