// The emulated process as a whole: its set-up (address space, segments, the
// host image, the system libraries' pseudo images), what it reports (faults,
// run results) and what it recorded (host writes, instruction counts).
#include "emu/process.hpp"

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <stdexcept>

#include "emu/process_internals.hpp"
#include "standin/host/host_code.hpp"

namespace emu {

// Works byte by byte on its own copy, so the caller's string stays as it was and an empty string
// comes back empty.
std::string lower(std::string text) {
    // std::tolower is defined only for unsigned char values and EOF. Without the inner cast, a
    // byte from 0x80 up could reach it as a negative number where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Pads to eight digits, so 0x1F gives "0x0000001F": ten characters and the zero byte, which fit
// the buffer.
std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

namespace {

// GDT descriptor: flat 32-bit segment (4 KiB granularity) or a byte-granular one.
std::uint64_t descriptor(std::uint32_t base, std::uint32_t limit, std::uint8_t access, bool pages) {
    // The processor keeps base and limit in split fields, so each line here places one piece. The
    // flat code segment (base 0, limit 0xFFFFF, access 0x9B, pages) comes out as
    // 0x00CF9B000000FFFF.
    std::uint64_t d = limit & 0xFFFF;
    d |= static_cast<std::uint64_t>(base & 0xFFFFFF) << 16;
    d |= static_cast<std::uint64_t>(access) << 40;
    d |= static_cast<std::uint64_t>((limit >> 16) & 0xF) << 48;
    // 0xC sets 32-bit size and page granularity, so limit 0xFFFFF spans 4 GiB. 0x4 keeps the limit
    // in bytes, so the TEB's 0xFFF spans 4096 bytes.
    d |= static_cast<std::uint64_t>(pages ? 0xC : 0x4) << 52;
    d |= static_cast<std::uint64_t>(base >> 24) << 56;
    return d;
}

}  // namespace

// ---------------------------------------------------------------- reports

std::string Fault::describe() const {
    // The formatted line is 119 characters long, so the buffer holds it whole.
    char regs[200];
    std::snprintf(regs, sizeof regs,
                  "eax=%08X ecx=%08X edx=%08X ebx=%08X esp=%08X ebp=%08X esi=%08X edi=%08X eflags=%08X",
                  registers.eax, registers.ecx, registers.edx, registers.ebx, registers.esp, registers.ebp,
                  registers.esi, registers.edi, registers.eflags);
    std::string text = kind + " at " + hex32(address);
    if (!detail.empty()) text += " (" + detail + ")";
    text += "\n  eip " + hex32(eip) + " in " + module + ": " + instruction + "\n  " + regs;
    return text;
}

std::string RunResult::describe() const {
    switch (status) {
        case RunStatus::Returned: return "returned eax=" + hex32(registers.eax);
        case RunStatus::Stopped: return "stopped at " + hex32(stop_address);
        case RunStatus::Faulted:
        // Both statuses share the fault report, and the plain word stands in when no fault was
        // attached.
        case RunStatus::BudgetExhausted: return fault ? fault->describe() : "faulted";
        case RunStatus::Exited: return "exited with code " + std::to_string(exit_code);
        case RunStatus::NeedsWindow:
            return "stopped at " + window_call +
                   ": the call would make a window or a dialog, and those are not emulated (the wine64 tests "
                   "cover them)";
    }
    // Reached only with a value outside the enumerators, since every named status returns above.
    return "?";
}

// ---------------------------------------------------------------- set-up

Process::Process() : Process(Options{}) {}

// The order matters: the engine must be open before anything is mapped, and the stub regions must
// exist before setup_stub_libraries fills them. The host image comes last and is optional, which
// leaves its address range free for a program.
Process::Process(Options options) : options_(std::move(options)), internals_(std::make_unique<Internals>()) {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) throw std::runtime_error("cannot open the emulator");
    csh capstone = 0;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &capstone) != CS_ERR_OK) throw std::runtime_error("cannot open capstone");
    internals_->capstone = capstone;
    // One entry for each 4 KiB page of the 32-bit address space: 0x100000 * 0x1000 is 4 GiB. Zero
    // stands for a page that is not mapped.
    internals_->page_protection.assign(0x100000, 0);

    setup_segments();
    map_region(kStackBase, kStackSize, kPageReadWrite);
    map_region(kHeapBase, kHeapSize, kPageReadWrite);
    internals_->heap.reset(kHeapBase, kHeapSize);
    map_region(kStubCodeBase, kStubCodeSize, kPageExecuteRead);
    // Fills the region with int3 bytes. The stubs have no machine code of their own; the code hook
    // below acts when execution reaches an address in this range.
    write(kStubCodeBase, std::vector<std::uint8_t>(kStubCodeSize, 0xCC));
    map_region(kStubDataBase, kStubDataSize, kPageReadWrite);

    uc_hook hook;
    // A begin above the end (1 and 0) tells Unicorn to apply the hook to all addresses. The handle
    // variable is reused because no hook is removed singly here.
    uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&HookAccess::block), this, 1, 0);
    // Unicorn's end address is inclusive, hence the minus one.
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&HookAccess::stub), this, kStubCodeBase,
                kStubCodeBase + kStubCodeSize - 1);
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&HookAccess::invalid), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&HookAccess::interrupt), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&HookAccess::invalid_instruction), this, 1, 0);

    // The default mapping applies only when no folder was given; a caller that lists folders gets
    // exactly those.
    if (options_.folders.empty()) options_.folders.emplace_back("C:\\Game", options_.working_folder);
    for (const auto& [windows_folder, folder] : options_.folders) internals_->file_system.map_folder(windows_folder, folder);
    if (!options_.current_folder.empty()) internals_->file_system.set_current_folder(options_.current_folder);

    setup_stub_libraries();
    if (options_.map_host) map_host_image();
}

Process::~Process() {
    if (internals_ && internals_->capstone != 0) {
        // cs_close takes a pointer and clears the handle behind it, so it gets a local copy.
        csh capstone = internals_->capstone;
        cs_close(&capstone);
    }
    for (auto& [address, file] : internals_->files)
        if (file.kind == 0 && file.file != nullptr) std::fclose(file.file);
    // The engine closes before the backing memory is unmapped, so it never outlives the pages it
    // runs on.
    if (uc_ != nullptr) uc_close(uc_);
    for (auto& [address, b] : internals_->backings) ::munmap(b.data, b.size);
}

void Process::setup_segments() {
    map_region(kGdtAddress, 0x2000, kPageReadWrite);  // GDT and the TLS pointer array
    map_region(kTebAddress, 0x2000, kPageReadWrite);  // TEB and PEB
    const std::uint64_t gdt[4] = {
        0,
        descriptor(kTebAddress, 0xFFF, 0x93, false),  // FS: the TEB
        descriptor(0, 0xFFFFF, 0x9B, true),           // flat code
        descriptor(0, 0xFFFFF, 0x93, true),           // flat data, stack
    };
    uc_mem_write(uc_, kGdtAddress, gdt, sizeof gdt);
    uc_x86_mmr gdtr{};
    gdtr.base = kGdtAddress;
    // The limit is the offset of the table's last byte: four descriptors of 8 bytes give 31.
    gdtr.limit = sizeof gdt - 1;
    uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
    // A selector is the table index shifted past three low bits, which stay zero for the GDT and
    // privilege level 0. This gives 8, 16 and 24. The table and GDTR must be in place first,
    // because loading a segment register looks up its descriptor.
    const std::uint32_t fs = 1 << 3, cs = 2 << 3, ds = 3 << 3;
    uc_reg_write(uc_, UC_X86_REG_SS, &ds);
    uc_reg_write(uc_, UC_X86_REG_DS, &ds);
    uc_reg_write(uc_, UC_X86_REG_ES, &ds);
    uc_reg_write(uc_, UC_X86_REG_GS, &ds);
    uc_reg_write(uc_, UC_X86_REG_CS, &cs);
    uc_reg_write(uc_, UC_X86_REG_FS, &fs);

    write_u32(kTebAddress + 0x00, 0xFFFFFFFF);  // no exception registration
    // The stack grows down, so its high end comes first and its lowest address follows.
    write_u32(kTebAddress + 0x04, kStackBase + kStackSize);
    write_u32(kTebAddress + 0x08, kStackBase);
    // The TEB's own linear address, so code can read it through FS and then use ordinary pointers.
    write_u32(kTebAddress + 0x18, kTebAddress);
    write_u32(kTebAddress + 0x20, 0x1000);  // process id
    write_u32(kTebAddress + 0x24, 0x1004);  // thread id
    write_u32(kTebAddress + 0x2C, kTlsArrayAddress);
    write_u32(kTebAddress + 0x30, kPebAddress);
    write_u32(kPebAddress + 0x08, 0);  // the main module's base, once there is one
}

namespace {
// Building an image takes a while; every process of a variant starts from the same one.
const standin::HostImage& cached_host_image(standin::Variant variant) {
    static std::mutex mutex;
    static std::map<standin::Variant, std::unique_ptr<standin::HostImage>> images;
    // The lock is held during the build, so a second caller for the same variant waits instead of
    // building again. Entries are never removed, so the returned reference stays valid after the
    // unlock. If a build throws, the slot stays null and the next call tries again.
    std::lock_guard<std::mutex> lock(mutex);
    auto& image = images[variant];
    if (!image) image = std::make_unique<standin::HostImage>(standin::build_host_image(variant));
    return *image;
}
}  // namespace

void Process::map_host_image() {
    const standin::HostImage& image = cached_host_image(options_.variant);
    const std::uint32_t base = standin::kImageBase;
    map_region(base, standin::kImageSize, kPageReadWrite);
    internals_->allocations[base].type = AllocationRecord::Type::Image;
    internals_->allocations[base].protection = kPageExecuteWriteCopy;  // as the system gives an image's allocation
    write(base, image.bytes());
    // As the host's own sections: header read-only, code and constant data
    // executable and read-only (a range of constant data read-only alone),
    // the rest (variables) read-write.
    constexpr std::uint32_t kHostDataStart = 0x6D0000;
    set_page_protection(base, standin::kImageSectionStart - base, kPageReadOnly);
    set_page_protection(standin::kImageSectionStart, kHostDataStart - standin::kImageSectionStart, kPageExecuteRead);
    // Must follow the line above, which makes the whole range executable; this narrows one part of
    // it.
    set_page_protection(standin::kReadOnlyData.begin, standin::kReadOnlyData.end - standin::kReadOnlyData.begin,
                        kPageReadOnly);
    set_page_protection(kHostDataStart, standin::kImageEnd - kHostDataStart, kPageReadWrite);

    Module host;
    host.name = "gta-vc.exe";
    host.windows_path = options_.host_path;
    host.kind = Module::Kind::Host;
    host.base = base;
    host.size = standin::kImageSize;
    // The constant is a base-layout address, so it is translated to the variant's layout.
    host.entry = translate(standin::kHostEntryPoint);
    host.references = 1;
    internals_->modules[base] = host;
    internals_->module_names[base] = host.name;
    internals_->main_module = base;
    write_u32(kPebAddress + 0x08, base);

    // Kept as half-open ranges: a section at 0x401000 of length 0x20 becomes 0x401000 to 0x401020.
    // Empty sections are skipped, and the sort below orders ranges by start address.
    for (const auto& section : standin::assembled_host_code(standin::layout_release(options_.variant)).sections)
        if (section.length != 0) internals_->host_code.emplace_back(section.address, section.address + section.length);
    std::sort(internals_->host_code.begin(), internals_->host_code.end());

    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&HookAccess::host_write), this, base,
                standin::kImageEnd - 1);
}

void Process::setup_stub_libraries() {
    const auto& definitions = stub_definitions();
    std::uint32_t next_entry = kFirstStubEntry;
    for (const auto& def : definitions) {
        auto [handle_it, added] = internals_->stub_library_handles.try_emplace(
            def.dll, kStubLibraryBase + static_cast<std::uint32_t>(internals_->stub_library_handles.size()) * kAllocationGranularity);
        const std::uint32_t handle = handle_it->second;
        if (added) {
            map_region(handle, kPageSize, kPageReadOnly);
            const std::uint8_t header[] = {'M', 'Z'};
            write(handle, header);
            Module m;
            m.name = def.dll;
            m.kind = Module::Kind::Stub;
            m.base = handle;
            m.size = kPageSize;
            m.references = 1;
            internals_->modules[handle] = m;
            internals_->module_names[handle] = m.name;
        }
        // A function defined twice is the first definition, as find_stub finds it: a function
        // that answers comes before the list of window functions that end the run.
        if (internals_->stub_addresses.count({def.dll, def.name}) != 0) continue;
        std::uint32_t address;
        if (def.handler) {
            address = next_entry;
            next_entry += kStubSlot;
            internals_->stub_at.push_back(&def);
        } else {
            address = internals_->allocate_stub_data(def.data_size);
        }
        internals_->stub_addresses[{def.dll, def.name}] = address;
        internals_->modules[handle].exports_by_name[def.name] = address;
    }
    for (const auto& def : definitions)
        if (!def.handler && def.init_data) def.init_data(*this, internals_->stub_addresses[{def.dll, def.name}]);
}

// ---------------------------------------------------------------- records

void Process::record_host_write(std::uint32_t address, std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                                const std::string& module) {
    host_writes_.push_back({address, std::move(before), std::move(after), module});
}

// Replays the writes from index `first_write` on, keeping for each byte its first old value and
// its latest new one. A byte written 55 to E9 and later E9 to 90 is reported as 55 to 90. A start
// index past the end gives an empty result.
std::vector<HostChange> Process::host_changes(std::size_t first_write) const {
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>> bytes;  // address -> (original, final)
    for (std::size_t w = first_write; w < host_writes_.size(); ++w) {
        const auto& write = host_writes_[w];
        for (std::size_t i = 0; i < write.after.size(); ++i) {
            // try_emplace leaves an existing entry alone, which preserves the value from before
            // the first write.
            auto [it, added] = bytes.try_emplace(write.address + static_cast<std::uint32_t>(i), write.before[i], write.after[i]);
            if (!added) it->second.second = write.after[i];
        }
    }
    std::vector<HostChange> changes;
    for (const auto& [address, values] : bytes) {
        // A byte that was changed and then restored is no change.
        if (values.first == values.second) continue;
        // The map runs in address order, so comparing with the end of the last run is enough.
        // Changed bytes at 0x401000, 0x401001 and 0x401003 give two runs.
        if (changes.empty() || changes.back().address + changes.back().after.size() != address)
            changes.push_back({address, {}, {}});
        changes.back().before.push_back(values.first);
        changes.back().after.push_back(values.second);
    }
    return changes;
}

// Emptying the host writes restarts their numbering, so `first_host_write` and `end_host_write` in
// earlier run results no longer apply.
void Process::clear_records() {
    debug_lines_.clear();
    message_boxes_.clear();
    stderr_text_.clear();
    host_writes_.clear();
    load_errors_.clear();
    routine_calls_.clear();
    internals_->stub_call_counts.clear();
    internals_->instructions_by_module.clear();
    // Only the counts are reset; the addresses stay registered and go on being counted.
    for (auto& [address, count] : internals_->executions) count = 0;
    total_instructions_ = 0;
}

std::map<std::string, std::uint64_t> Process::instructions_by_module() const {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [base, count] : internals_->instructions_by_module) {
        if (count == 0) continue;
        const auto name = internals_->module_names.find(base);
        // Adds up, because modules at different bases may share a name. A base without a name
        // appears as "(other)" if it is zero, else as its hex address.
        counts[name != internals_->module_names.end() ? name->second : base == 0 ? "(other)" : hex32(base)] += count;
    }
    return counts;
}

std::map<std::string, std::uint64_t> Process::stub_calls() const { return internals_->stub_call_counts; }

std::uint32_t Process::add_message_box(MessageBoxCall call) {
    if (call.shown) call.answer = internals_->message_box_answer ? internals_->message_box_answer(call) : 1;  // IDOK
    message_boxes_.push_back(call);
    return call.answer;
}

void Process::answer_elevation(ElevationAnswer answer) { internals_->elevation_answer = answer; }

void Process::answer_message_boxes(std::function<std::uint32_t(const MessageBoxCall&)> answer) {
    // An empty function brings back the default answer.
    internals_->message_box_answer = std::move(answer);
}

FileSystem& Process::files() { return internals_->file_system; }
Registry& Process::registry() { return internals_->registry; }

}  // namespace emu
