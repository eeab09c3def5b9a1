// streetflow.asi in the emulated host process: a process per test with the
// stand-in host of one release, the shipped DLL loaded from the release
// build, its records read back, and x87 preludes for hooks that take floats.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/process.hpp"
#include "emu/temp_folder.hpp"
#include "streetflow/settings.hpp"

namespace streetflow::test {

std::filesystem::path release_dir();
std::filesystem::path streetflow_asi();
std::filesystem::path vcversion_dll();
std::filesystem::path partial_version_library(const std::string& name);

using TempFolder = emu::TempFolder;

enum class VersionLibrary { Real, Missing, OnlyDetectVersion, OnlyAdjustOffset, ReportsRelease0, ReportsRelease6 };

struct StartOptions {
    standin::Variant variant = standin::Variant::US10;
    std::optional<std::string> config{};  // streetflow.cfg in the host's working folder
    std::string config_name = "streetflow.cfg";
    VersionLibrary library = VersionLibrary::Real;
    std::function<void(emu::Process&)> before_load{};
};

// A host process into which streetflow.asi has been loaded (its entry run).
class Streetflow {
public:
    explicit Streetflow(StartOptions options = {});

    emu::Process& process() { return *process_; }
    const emu::Process& process() const { return *process_; }
    const emu::Process::LoadResult& load() const { return load_; }
    std::uint32_t at(std::uint32_t base_address) const { return process_->translate(base_address); }

    std::uint32_t master() const;
    std::uint32_t record_a() const { return master_word(0x10); }
    std::uint32_t record_b() const { return master_word(0x14); }
    std::uint32_t class_record(std::uint32_t n) const { return master_word(0x18) + 64 * n; }
    std::uint32_t factor_list() const { return master_word(0x1C); }
    std::uint32_t routine_table() const { return master_word(0x20); }
    std::uint32_t band_record(std::uint32_t n) const { return master_word(0x24) + 64 * n; }
    std::uint32_t table_a() const { return process_->read_u32(record_a() + 0x38); }
    std::uint32_t table_b() const { return process_->read_u32(record_b() + 0x20); }
    std::uint32_t table_c() const { return process_->read_u32(record_b() + 0x24); }
    std::uint32_t class_shorts(std::uint32_t n) const { return process_->read_u32(class_record(n) + 0x24); }
    std::uint32_t routine(std::uint32_t i) const { return process_->read_u32(routine_table() + 4 * i); }

    // The records as the DLL holds them, read through the master record.
    TrafficSettings records() const;
    // Where the jump written at a hook site leads.
    std::uint32_t hook_target(std::uint32_t site_base) const { return jump_target(at(site_base)); }
    // Where a 5-byte jump at `address` leads (0 if there is none).
    std::uint32_t jump_target(std::uint32_t address) const;

private:
    std::uint32_t master_word(std::uint32_t offset) const;

    TempFolder folder_;
    std::unique_ptr<emu::Process> process_;
    emu::Process::LoadResult load_;
};

// Emulator-level faults for the start-up's block building: every VirtualAlloc
// from now on finds no free address space; or VirtualProtect refuses every
// page that a later VirtualAlloc hands out.
void exhaust_address_space(emu::Process& process);
void refuse_protection_of_new_pages(emu::Process& process);

// What the reader makes of `text` as a configuration file, natively.
void read_config_text(const std::string& text, TrafficSettings& settings);

// The pointer words of the records set to 0, so that two sets of records
// compare by their values.
TrafficSettings without_pointers(TrafficSettings settings);
// The defaults with the host address table as a release translates it.
// Byte offsets (in TrafficSettings) where two sets of records differ, for messages.
std::string describe_differences(const TrafficSettings& actual, const TrafficSettings& expected);
TrafficSettings expected_defaults(standin::Variant variant, bool translated = true);
TrafficSettings with_translated_host_table(TrafficSettings settings, standin::Variant variant);

// The x87 preludes (asm/fpu_prelude.asm), mapped executable in a process.
class FpuPrelude {
public:
    explicit FpuPrelude(emu::Process& process);
    // Start address of a run that pushes `values` (the last one ends on top)
    // and then continues at `site` (an address as the process has it).
    std::uint32_t entry(const std::vector<float>& values, std::uint32_t site);

private:
    emu::Process& process_;
};

// The x87 register ST(i) and the number of registers in use, after a run.
long double fpu_st(emu::Process& process, int i);
unsigned fpu_depth(emu::Process& process);

// Flags that a hook which keeps the flags must give back unchanged.
inline constexpr std::uint32_t kTestFlags = 0x202 | 0x001 | 0x004 | 0x040 | 0x080 | 0x800;

}  // namespace streetflow::test
