#include "manifest/emulated_writes.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>

#include "common/patch.hpp"
#include "emu/process.hpp"
#include "emu/standin_host.hpp"
#include "emu/temp_folder.hpp"
#include "manifest/named_sites.hpp"
#include "standin/host/host_image.hpp"
#include "standin/layout/release_layout.hpp"

namespace manifest {

namespace {

std::filesystem::path vcversion_dll(const Files& files) { return files.release_dir / "standin/vcversion/vcversion.dll"; }
std::filesystem::path sound_library(const Files& files) { return files.release_dir / "standin/mss32hooked/mss32hooked.dll"; }
std::filesystem::path soundgate_dll(const Files& files) { return files.release_dir / "soundgate/mss32.dll"; }
std::filesystem::path opbridge_asi(const Files& files) { return files.release_dir / "opbridge/opbridge.asi"; }
std::filesystem::path streetflow_asi(const Files& files) { return files.release_dir / "streetflow/streetflow.asi"; }

// A folder of its own that stands for the game's folder, gone afterwards.
class GameFolder : public emu::TempFolder {
public:
    GameFolder() : emu::TempFolder("quayside_manifest") {}
};

std::unique_ptr<emu::Process> new_process(standin::Variant variant, const Files& files,
                                          const std::filesystem::path& folder) {
    auto process = std::make_unique<emu::Process>(emu::Process::Options{.variant = variant, .working_folder = folder});
    process->provide_library("vcversion.dll", vcversion_dll(files));
    process->provide_library("mss32hooked.dll", sound_library(files));
    return process;
}

std::uint32_t load(emu::Process& process, const std::filesystem::path& file) {
    const emu::Process::LoadResult loaded = process.load_library(file.string());
    if (!loaded.ok()) throw std::runtime_error(file.filename().string() + " did not load: " + loaded.error);
    return loaded.handle;
}

// What soundgate's start-up says when the game folder has no plug-ins, as
// in the runs of soundgate alone.
const std::vector<std::string> kNoPlugIns = {
    "Soundgate: opbridge.asi is not in the game folder; not loaded.",
    "Soundgate: streetflow.asi is not in the game folder; not loaded.",
};

void start_host(emu::Process& process) {
    const emu::RunResult run = process.run_host_entry();
    if (run.status != emu::RunStatus::Stopped || run.stop_address != process.translate(standin::kHostStartUpCode))
        throw std::runtime_error("the host's start-up did not reach its own code: " + run.describe());
}

// Where a 32-bit value leads when it is an address of the deliverable's own
// (a module, its heap or its allocated memory), or "" when it is not.
std::string own_memory(const emu::Process& process, std::uint32_t value, const std::string& deliverable) {
    if (value >= standin::kImageBase && value < standin::kImageEnd) return "";
    if (value < 0x01000000 || process.protection(value) == 0) return "";  // no such memory, or the stack
    if (const emu::Module* module = process.module_at(value)) return module->name;
    return "memory that " + deliverable + " allocated";
}

// Gives the varying bytes of a row their tokens and note: words that hold an
// address of the deliverable's own, branches into its code, values drawn at
// start-up, and bytes put back as they were.
void mark_varying_bytes(Row& row, const emu::Process& process, const std::string& deliverable, bool drawn) {
    auto word_at = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(row.bytes[offset + i]) << (8 * i);
        return value;
    };
    auto mask = [&](std::size_t offset, std::size_t count, const std::string& note) {
        for (std::size_t i = offset; i < offset + count; ++i) row.bytes[i] = kVaryingByte;
        row.note = note;
    };
    if (drawn) {
        mask(0, row.bytes.size(), "drawn at each start");
        return;
    }
    const bool branch = row.bytes.size() >= quayside::kRelativeBranchLength &&
                        (row.bytes[0] == quayside::kJumpOpcode || row.bytes[0] == quayside::kCallOpcode);
    if (branch) {
        const std::uint32_t target = quayside::relative_target(row.address, static_cast<std::int32_t>(word_at(1)));
        const std::string into = own_memory(process, target, deliverable);
        if (!into.empty())
            mask(1, 4, std::string(row.bytes[0] == quayside::kJumpOpcode ? "jump" : "call") + " into " + into);
        return;
    }
    if (row.bytes.size() == 4) {
        // A displacement written after the host's own jump or call opcode.
        const std::uint8_t before = process.read_u8(row.address - 1);
        if (before == quayside::kJumpOpcode || before == quayside::kCallOpcode) {
            const std::uint32_t target = quayside::relative_target(row.address - 1, static_cast<std::int32_t>(word_at(0)));
            const std::string into = own_memory(process, target, deliverable);
            if (!into.empty()) {
                mask(0, 4, std::string(before == quayside::kJumpOpcode ? "jump" : "call") + " re-aimed into " + into);
                return;
            }
        }
    }
    for (std::size_t offset = 0; offset + 4 <= row.bytes.size(); offset += 4) {
        const std::string into = own_memory(process, word_at(offset), deliverable);
        if (!into.empty()) mask(offset, 4, "address in " + into);
    }
}

// One write of the deliverable as the emulator saw it in pieces: a copy of
// several bytes may reach the host as overlapping or adjacent stores.
struct PendingWrite {
    const NamedSite* site = nullptr;
    std::uint32_t begin = 0, end = 0;  // translated: the stores' span
    std::map<std::uint32_t, std::uint8_t> bytes;

    // Consecutive stores into one site are one write, in whatever order they
    // came: a copy may store its last bytes first or overlap its own stores,
    // and the emulator reports some stores twice, or a part of them first.
    // Outside every site, stores that touch or adjoin each other are one.
    bool takes(const NamedSite* other, std::uint32_t address, std::uint32_t length) const {
        if (other != site) return false;
        return site != nullptr || (address <= end && address + length >= begin);
    }
};

// The emulator's writes into the host as rows: one per write into one named
// site (or into no named site).
std::vector<Row> rows_of(const emu::Process& process, standin::Variant variant, const std::string& deliverable,
                         const SiteNames& sites) {
    std::vector<Row> rows;
    std::map<std::uint32_t, std::uint8_t> first_values;  // what the host held before our first write
    std::map<std::uint32_t, bool> written;               // by an earlier row of ours

    // One row per run of bytes without a gap (a write into one site has one).
    auto finish_run = [&](const PendingWrite& pending, std::map<std::uint32_t, std::uint8_t>::const_iterator from,
                          std::map<std::uint32_t, std::uint8_t>::const_iterator to) {
        Row row;
        row.deliverable = deliverable;
        row.order = static_cast<int>(rows.size()) + 1;
        row.address = from->first;
        const bool fixed = pending.site != nullptr && pending.site->fixed;
        row.base_address = fixed ? row.address : base_layout_of(variant, row.address);
        row.source = pending.site != nullptr ? pending.site->name : "no table row";
        bool restores = true;
        for (auto byte = from; byte != to; ++byte) {
            row.bytes.push_back(byte->second);
            if (!written[byte->first] || first_values[byte->first] != byte->second) restores = false;
        }
        if (restores) {
            row.bytes.assign(row.bytes.size(), kRestoredByte);
            row.note = "puts back the host's own bytes";
        } else {
            mark_varying_bytes(row, process, deliverable, pending.site != nullptr && pending.site->drawn);
            if (fixed) row.note += std::string(row.note.empty() ? "" : "; ") + "the same address in every release";
        }
        rows.push_back(std::move(row));
    };
    auto finish = [&](const PendingWrite& pending) {
        auto from = pending.bytes.begin();
        for (auto byte = pending.bytes.begin(); byte != pending.bytes.end(); ++byte) {
            const auto next = std::next(byte);
            if (next == pending.bytes.end() || next->first != byte->first + 1) {
                finish_run(pending, from, next);
                from = next;
            }
        }
        for (const auto& entry : pending.bytes) written[entry.first] = true;
    };

    std::optional<PendingWrite> pending;
    for (const emu::HostWrite& write : process.host_writes()) {
        if (write.after.empty()) continue;
        const NamedSite* site = sites.find(base_layout_of(variant, write.address), write.address);
        const auto length = static_cast<std::uint32_t>(write.after.size());
        if (!pending || !pending->takes(site, write.address, length)) {
            if (pending) finish(*pending);
            pending = PendingWrite{site, write.address, write.address, {}};
        }
        pending->begin = std::min(pending->begin, write.address);
        for (std::size_t i = 0; i < write.after.size(); ++i) {
            const std::uint32_t address = write.address + static_cast<std::uint32_t>(i);
            first_values.emplace(address, write.before[i]);
            pending->bytes[address] = write.after[i];
        }
        pending->end = std::max(pending->end, write.address + length);
    }
    if (pending) finish(*pending);
    return rows;
}

}  // namespace

std::vector<Row> soundgate_writes(standin::Variant variant, const Files& files) {
    GameFolder folder;
    auto process = new_process(variant, files, folder.path());
    load(*process, soundgate_dll(files));  // the DLL entry diverts the host's entry point
    start_host(*process);                  // the start-up applies the patch set
    if (process->debug_lines() != kNoPlugIns)
        throw std::runtime_error("soundgate said: " + process->debug_lines().front());
    return rows_of(*process, variant, kSoundgate, soundgate_sites());
}

std::vector<Row> opbridge_writes(standin::Variant variant, const Files& files) {
    GameFolder folder;
    auto process = new_process(variant, files, folder.path());
    load(*process, opbridge_asi(files));  // the loader's attach installs every hook
    if (!process->message_boxes().empty())
        throw std::runtime_error("opbridge showed: " + process->message_boxes().front().text);
    return rows_of(*process, variant, kOpbridge, opbridge_sites());
}

std::vector<Row> streetflow_writes(standin::Variant variant, const Files& files) {
    GameFolder folder;
    std::filesystem::copy_file(files.streetflow_cfg, folder.path() / "streetflow.cfg");
    auto process = new_process(variant, files, folder.path());
    load(*process, streetflow_asi(files));
    if (!process->debug_lines().empty()) throw std::runtime_error("streetflow said: " + process->debug_lines().front());
    return rows_of(*process, variant, kStreetflow, streetflow_sites());
}

namespace {

// Whose code or data an address is: soundgate's routines lie in its image,
// opbridge builds its code blocks in memory it allocates.
std::string owner_of(const emu::Process& process, std::uint32_t address) {
    if (address >= standin::kImageBase && address < standin::kImageEnd) return "the host";
    const emu::Module* module = process.module_at(address);
    if (module != nullptr) return module->name == "mss32.dll" ? kSoundgate : module->name;
    return process.protection(address) != 0 ? kOpbridge : "nothing";
}

DispatchOutcome dispatch_outcome(emu::Process& process, std::string order) {
    emu::StandInHost host(process);
    DispatchOutcome outcome;
    outcome.order = std::move(order);
    outcome.entry_leads_to = owner_of(process, process.read_u32(process.translate(0x689740)));
    const std::uint32_t slot = host.dispatch_slot(0x015E);
    outcome.command_leads_to = slot == 0 ? "nothing" : owner_of(process, process.read_u32(slot));
    return outcome;
}

}  // namespace

std::vector<DispatchOutcome> dispatch_entry_outcomes(standin::Variant variant, const Files& files) {
    std::vector<DispatchOutcome> outcomes;
    {
        // Both plug-ins in the game folder: mss32.dll's start-up applies the
        // patch set, then loads opbridge.asi and streetflow.asi itself.
        GameFolder folder;
        std::filesystem::copy_file(files.streetflow_cfg, folder.path() / "streetflow.cfg");
        std::filesystem::copy_file(opbridge_asi(files), folder.path() / "opbridge.asi");
        std::filesystem::copy_file(streetflow_asi(files), folder.path() / "streetflow.asi");
        auto process = new_process(variant, files, folder.path());
        load(*process, soundgate_dll(files));
        start_host(*process);
        if (process->find_module("opbridge.asi") == nullptr)
            throw std::runtime_error("mss32.dll did not start opbridge.asi: " + process->debug_lines().back());
        outcomes.push_back(dispatch_outcome(*process, kFixedOrder));
    }
    {
        GameFolder folder;
        auto process = new_process(variant, files, folder.path());
        load(*process, soundgate_dll(files));
        load(*process, opbridge_asi(files));
        start_host(*process);
        outcomes.push_back(dispatch_outcome(*process, "an outside plug-in loader attaches opbridge before soundgate's start-up"));
    }
    {
        GameFolder folder;
        auto process = new_process(variant, files, folder.path());
        load(*process, soundgate_dll(files));
        start_host(*process);
        load(*process, opbridge_asi(files));
        outcomes.push_back(dispatch_outcome(*process, "an outside plug-in loader attaches opbridge after soundgate's start-up"));
    }
    return outcomes;
}

}  // namespace manifest
