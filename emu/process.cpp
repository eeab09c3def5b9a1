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

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

namespace {

constexpr std::uint32_t round_up(std::uint32_t value, std::uint32_t unit) { return (value + unit - 1) / unit * unit; }
constexpr std::uint32_t round_down(std::uint32_t value, std::uint32_t unit) { return value / unit * unit; }

bool prot_readable(std::uint8_t p) { return p != 0 && p != kPageNoAccess; }
bool prot_writable(std::uint8_t p) {
    return p == kPageReadWrite || p == kPageWriteCopy || p == kPageExecuteReadWrite || p == kPageExecuteWriteCopy;
}
bool prot_executable(std::uint8_t p) {
    return p == kPageExecute || p == kPageExecuteRead || p == kPageExecuteReadWrite || p == kPageExecuteWriteCopy;
}
bool valid_protection(std::uint32_t p) {
    p &= 0xFF;
    return p == kPageNoAccess || p == kPageReadOnly || p == kPageReadWrite || p == kPageWriteCopy || p == kPageExecute ||
           p == kPageExecuteRead || p == kPageExecuteReadWrite || p == kPageExecuteWriteCopy;
}

// GDT descriptor: flat 32-bit segment (4 KiB granularity) or a byte-granular one.
std::uint64_t descriptor(std::uint32_t base, std::uint32_t limit, std::uint8_t access, bool pages) {
    std::uint64_t d = limit & 0xFFFF;
    d |= static_cast<std::uint64_t>(base & 0xFFFFFF) << 16;
    d |= static_cast<std::uint64_t>(access) << 40;
    d |= static_cast<std::uint64_t>((limit >> 16) & 0xF) << 48;
    d |= static_cast<std::uint64_t>(pages ? 0xC : 0x4) << 52;
    d |= static_cast<std::uint64_t>(base >> 24) << 56;
    return d;
}

std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- reports

std::string Fault::describe() const {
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
        case RunStatus::BudgetExhausted: return fault ? fault->describe() : "faulted";
    }
    return "?";
}

// ---------------------------------------------------------------- heap

void HeapArena::reset(std::uint32_t base, std::uint32_t size) {
    free_.clear();
    used_.clear();
    free_[base] = size;
}

std::uint32_t HeapArena::allocate(std::uint32_t size) {
    const std::uint32_t need = round_up(std::max<std::uint32_t>(size, 1), 16) + 16;  // 16 bytes apart
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < need) continue;
        const std::uint32_t address = it->first;
        const std::uint32_t rest = it->second - need;
        free_.erase(it);
        if (rest != 0) free_[address + need] = rest;
        used_[address] = need;
        return address;
    }
    return 0;
}

bool HeapArena::release(std::uint32_t address) {
    auto it = used_.find(address);
    if (it == used_.end()) return false;
    std::uint32_t begin = address, size = it->second;
    used_.erase(it);
    auto next = free_.lower_bound(begin);
    if (next != free_.end() && next->first == begin + size) {
        size += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == begin) {
            begin = prev->first;
            size += prev->second;
            free_.erase(prev);
        }
    }
    free_[begin] = size;
    return true;
}

std::uint32_t HeapArena::size_of(std::uint32_t address) const {
    auto it = used_.find(address);
    return it == used_.end() ? 0 : it->second - 16;
}

std::uint32_t Process::Internals::allocate_stub_data(std::uint32_t size) {
    const std::uint32_t address = stub_data_next;
    stub_data_next += round_up(std::max<std::uint32_t>(size, 4), 16);
    if (stub_data_next > kStubDataBase + kStubDataSize) throw std::runtime_error("stub data area exhausted");
    return address;
}

// ---------------------------------------------------------------- hooks

struct HookAccess {
    static void block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        static_cast<Process*>(user)->on_block(static_cast<std::uint32_t>(address), size);
    }
    static void stub(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        static_cast<Process*>(user)->on_stub(static_cast<std::uint32_t>(address));
    }
    static void routine(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        static_cast<Process*>(user)->on_host_routine(static_cast<std::uint32_t>(address));
    }
    static void host_write(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void* user) {
        static_cast<Process*>(user)->on_host_write(static_cast<std::uint32_t>(address), size, value);
    }
    static bool invalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        return static_cast<Process*>(user)->on_invalid_memory(type, static_cast<std::uint32_t>(address), size);
    }
    static void interrupt(uc_engine*, std::uint32_t number, void* user) {
        static_cast<Process*>(user)->on_interrupt(number);
    }
    static bool invalid_instruction(uc_engine*, void* user) {
        static_cast<Process*>(user)->on_invalid_instruction();
        return false;
    }
};

// ---------------------------------------------------------------- set-up

Process::Process() : Process(Options{}) {}

Process::Process(Options options) : options_(std::move(options)), internals_(std::make_unique<Internals>()) {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) throw std::runtime_error("cannot open the emulator");
    csh capstone = 0;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &capstone) != CS_ERR_OK) throw std::runtime_error("cannot open capstone");
    internals_->capstone = capstone;
    internals_->page_protection.assign(0x100000, 0);

    setup_segments();
    map_region(kStackBase, kStackSize, kPageReadWrite);
    map_region(kHeapBase, kHeapSize, kPageReadWrite);
    internals_->heap.reset(kHeapBase, kHeapSize);
    map_region(kStubCodeBase, kStubCodeSize, kPageExecuteRead);
    write(kStubCodeBase, std::vector<std::uint8_t>(kStubCodeSize, 0xCC));
    map_region(kStubDataBase, kStubDataSize, kPageReadWrite);

    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&HookAccess::block), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&HookAccess::stub), this, kStubCodeBase,
                kStubCodeBase + kStubCodeSize - 1);
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&HookAccess::invalid), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&HookAccess::interrupt), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&HookAccess::invalid_instruction), this, 1, 0);

    setup_stub_libraries();
    if (options_.map_host) map_host_image();
}

Process::~Process() {
    if (internals_ && internals_->capstone != 0) {
        csh capstone = internals_->capstone;
        cs_close(&capstone);
    }
    for (auto& [address, file] : internals_->files)
        if (file.kind == 0 && file.file != nullptr) std::fclose(file.file);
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
    gdtr.limit = sizeof gdt - 1;
    uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
    const std::uint32_t fs = 1 << 3, cs = 2 << 3, ds = 3 << 3;
    uc_reg_write(uc_, UC_X86_REG_SS, &ds);
    uc_reg_write(uc_, UC_X86_REG_DS, &ds);
    uc_reg_write(uc_, UC_X86_REG_ES, &ds);
    uc_reg_write(uc_, UC_X86_REG_GS, &ds);
    uc_reg_write(uc_, UC_X86_REG_CS, &cs);
    uc_reg_write(uc_, UC_X86_REG_FS, &fs);

    write_u32(kTebAddress + 0x00, 0xFFFFFFFF);  // no exception registration
    write_u32(kTebAddress + 0x04, kStackBase + kStackSize);
    write_u32(kTebAddress + 0x08, kStackBase);
    write_u32(kTebAddress + 0x18, kTebAddress);
    write_u32(kTebAddress + 0x20, 0x1000);  // process id
    write_u32(kTebAddress + 0x24, 0x1004);  // thread id
    write_u32(kTebAddress + 0x2C, kTlsArrayAddress);
    write_u32(kTebAddress + 0x30, kPebAddress);
    write_u32(kPebAddress + 0x08, kHostModuleHandle);
}

namespace {
// Building an image takes a while; every process of a variant starts from the same one.
const standin::HostImage& cached_host_image(standin::Variant variant) {
    static std::mutex mutex;
    static std::map<standin::Variant, std::unique_ptr<standin::HostImage>> images;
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
    write(base, image.bytes());
    // As the host's own sections: header read-only, code and constant data
    // executable and read-only, the rest (variables) read-write.
    constexpr std::uint32_t kHostDataStart = 0x6D0000;
    set_page_protection(base, standin::kImageSectionStart - base, kPageReadOnly);
    set_page_protection(standin::kImageSectionStart, kHostDataStart - standin::kImageSectionStart, kPageExecuteRead);
    set_page_protection(kHostDataStart, standin::kImageEnd - kHostDataStart, kPageReadWrite);

    Module host;
    host.name = "gta-vc.exe";
    host.kind = Module::Kind::Host;
    host.base = base;
    host.size = standin::kImageSize;
    host.entry = translate(standin::kHostEntryPoint);
    host.references = 1;
    internals_->modules[base] = host;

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
        }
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

// ---------------------------------------------------------------- memory

std::uint32_t Process::unicorn_protection(std::uint32_t protection) const {
    const auto p = static_cast<std::uint8_t>(protection & 0xFF);
    std::uint32_t u = UC_PROT_NONE;
    if (prot_readable(p)) u |= UC_PROT_READ;
    if (prot_writable(p)) u |= UC_PROT_WRITE;
    if (prot_executable(p) || (!options_.enforce_no_execute && prot_readable(p))) u |= UC_PROT_EXEC;
    return u;
}

// Drops translated code of a range; nothing to drop before the first run.
void Process::drop_translations(std::uint64_t begin, std::uint64_t end) {
    if (internals_->has_run) uc_ctl_remove_cache(uc_, begin, end);
}

void Process::map_region(std::uint32_t address, std::uint32_t size, std::uint32_t protection) {
    size = round_up(size, kPageSize);
    // Memory of our own (zero pages until touched), so that the harness
    // reads and writes it directly and protection changes split no copies.
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::runtime_error("out of memory mapping " + hex32(address));
    if (uc_mem_map_ptr(uc_, address, size, unicorn_protection(protection), data) != UC_ERR_OK) {
        ::munmap(data, size);
        throw std::runtime_error("cannot map " + hex32(address));
    }
    internals_->backings[address] = {static_cast<std::uint8_t*>(data), size};
    for (std::uint32_t page = address / kPageSize; page < (address + size) / kPageSize; ++page)
        internals_->page_protection[page] = static_cast<std::uint8_t>(protection);
    internals_->allocations[address] = {address, size, protection, AllocationRecord::Type::Private};
}

void Process::unmap_region(std::uint32_t address, std::uint32_t size) {
    size = round_up(size, kPageSize);
    uc_mem_unmap(uc_, address, size);
    drop_translations(address, address + size);
    if (auto it = internals_->backings.find(address); it != internals_->backings.end()) {
        ::munmap(it->second.data, it->second.size);
        internals_->backings.erase(it);
    }
    for (std::uint32_t page = address / kPageSize; page < (address + size) / kPageSize; ++page)
        internals_->page_protection[page] = 0;
    internals_->allocations.erase(address);
    for (auto it = internals_->blocks.begin(); it != internals_->blocks.end();)
        it = it->first >= address && it->first - address < size ? internals_->blocks.erase(it) : std::next(it);
}

std::uint8_t* Process::backing(std::uint32_t address, std::size_t length) const {
    auto it = internals_->backings.upper_bound(address);
    if (it == internals_->backings.begin()) return nullptr;
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + length > it->second.size) return nullptr;
    return it->second.data + offset;
}

void Process::set_page_protection(std::uint32_t address, std::uint32_t size, std::uint32_t protection) {
    const std::uint32_t begin = round_down(address, kPageSize);
    const std::uint32_t end = round_up(address + size, kPageSize);
    uc_mem_protect(uc_, begin, end - begin, unicorn_protection(protection));
    drop_translations(begin, end);
    for (std::uint32_t page = begin / kPageSize; page < end / kPageSize; ++page)
        internals_->page_protection[page] = static_cast<std::uint8_t>(protection);
}

bool Process::is_mapped(std::uint32_t address, std::uint32_t length) const {
    if (length == 0) return true;
    const std::uint64_t last = static_cast<std::uint64_t>(address) + length - 1;
    if (last > 0xFFFFFFFFull) return false;
    for (std::uint64_t page = address / kPageSize; page <= last / kPageSize; ++page)
        if (internals_->page_protection[page] == 0) return false;
    return true;
}

std::uint32_t Process::protection(std::uint32_t address) const { return internals_->page_protection[address / kPageSize]; }

bool Process::readable(std::uint32_t address, std::size_t length) const {
    if (length == 0) return true;
    const std::uint64_t last = static_cast<std::uint64_t>(address) + length - 1;
    if (last > 0xFFFFFFFFull) return false;
    for (std::uint64_t page = address / kPageSize; page <= last / kPageSize; ++page)
        if (!prot_readable(internals_->page_protection[page])) return false;
    return true;
}

bool Process::writable(std::uint32_t address, std::size_t length) const {
    if (length == 0) return true;
    const std::uint64_t last = static_cast<std::uint64_t>(address) + length - 1;
    if (last > 0xFFFFFFFFull) return false;
    for (std::uint64_t page = address / kPageSize; page <= last / kPageSize; ++page)
        if (!prot_writable(internals_->page_protection[page])) return false;
    return true;
}

std::vector<std::uint8_t> Process::read(std::uint32_t address, std::size_t length) const {
    std::vector<std::uint8_t> bytes(length);
    if (length == 0) return bytes;
    if (const std::uint8_t* direct = backing(address, length); direct != nullptr && is_mapped(address, static_cast<std::uint32_t>(length))) {
        std::memcpy(bytes.data(), direct, length);
        return bytes;
    }
    if (uc_mem_read(uc_, address, bytes.data(), length) != UC_ERR_OK)
        throw std::out_of_range("read of unmapped memory at " + hex32(address));
    return bytes;
}

std::uint8_t Process::read_u8(std::uint32_t address) const { return read(address, 1)[0]; }
std::uint16_t Process::read_u16(std::uint32_t address) const {
    const auto b = read(address, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t Process::read_u32(std::uint32_t address) const {
    const auto b = read(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
float Process::read_f32(std::uint32_t address) const {
    const std::uint32_t bits = read_u32(address);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
std::string Process::read_string(std::uint32_t address, std::size_t max_length) const {
    std::string text;
    for (std::size_t i = 0; i < max_length && is_mapped(address + static_cast<std::uint32_t>(i)); ++i) {
        const char c = static_cast<char>(read_u8(address + static_cast<std::uint32_t>(i)));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

void Process::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (std::uint8_t* direct = backing(address, bytes.size()); direct != nullptr && is_mapped(address, static_cast<std::uint32_t>(bytes.size()))) {
        std::memcpy(direct, bytes.data(), bytes.size());
    } else if (uc_mem_write(uc_, address, bytes.data(), bytes.size()) != UC_ERR_OK)
        throw std::out_of_range("write to unmapped memory at " + hex32(address));
    invalidate_code(address, bytes.size());
}
void Process::write_u8(std::uint32_t address, std::uint8_t value) { write(address, std::span(&value, 1)); }
void Process::write_u16(std::uint32_t address, std::uint16_t value) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    write(address, b);
}
void Process::write_u32(std::uint32_t address, std::uint32_t value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    write(address, b);
}
void Process::write_f32(std::uint32_t address, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    write_u32(address, bits);
}
void Process::write_string(std::uint32_t address, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    write(address, bytes);
}

void Process::invalidate_code(std::uint32_t address, std::size_t length) {
    bool executable = false;
    for (std::uint64_t page = address / kPageSize; page <= (address + length - 1) / kPageSize; ++page)
        executable = executable || prot_executable(internals_->page_protection[page]) || !options_.enforce_no_execute;
    if (!executable) return;
    drop_translations(address, address + static_cast<std::uint64_t>(length));
    for (auto it = internals_->blocks.begin(); it != internals_->blocks.end();)
        it = it->first + it->second.size > address && it->first < address + length ? internals_->blocks.erase(it)
                                                                                 : std::next(it);
}

std::vector<std::uint8_t> Process::guest_read(std::uint32_t address, std::size_t length) {
    if (!readable(address, length)) throw GuestFault{is_mapped(address) ? "read of protected page" : "unmapped read", address, {}};
    return read(address, length);
}

std::uint32_t Process::guest_read_u32(std::uint32_t address) {
    const auto b = guest_read(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string Process::guest_read_string(std::uint32_t address, std::size_t max_length) {
    std::string text;
    for (std::size_t i = 0; i < max_length; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        if (!readable(at, 1)) throw GuestFault{"unmapped read", at, "reading a string"};
        const char c = static_cast<char>(read_u8(at));
        if (c == 0) return text;
        text.push_back(c);
    }
    return text;
}

void Process::guest_write(std::uint32_t address, std::span<const std::uint8_t> bytes, const std::string& module) {
    if (bytes.empty()) return;
    if (!writable(address, bytes.size()))
        throw GuestFault{is_mapped(address, static_cast<std::uint32_t>(bytes.size())) ? "write to protected page" : "unmapped write",
                         address, {}};
    if (standin::HostImage::contains(address, bytes.size()) && options_.map_host)
        record_host_write(address, read(address, bytes.size()), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), module);
    write(address, bytes);
}

void Process::guest_write_u32(std::uint32_t address, std::uint32_t value, const std::string& module) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    guest_write(address, b, module);
}

std::uint32_t Process::find_free_range(std::uint32_t preferred, std::uint32_t size, std::uint32_t floor) const {
    size = round_up(size, kAllocationGranularity);
    auto free_at = [&](std::uint64_t base) {
        if (base == 0 || base % kAllocationGranularity != 0 || base + size > kStubLibraryBase) return false;
        for (std::uint64_t page = base / kPageSize; page < (base + size) / kPageSize; ++page)
            if (internals_->page_protection[page] != 0) return false;
        return true;
    };
    if (preferred != 0 && free_at(preferred)) return preferred;
    for (std::uint64_t base = floor; base + size <= kStubLibraryBase; base += kAllocationGranularity)
        if (free_at(base)) return static_cast<std::uint32_t>(base);
    return 0;
}

std::uint32_t Process::allocate_pages(std::uint32_t size, std::uint32_t protection) {
    return virtual_alloc(0, size, 0x3000, protection);
}

std::uint32_t Process::heap_alloc(std::uint32_t size, bool zero) {
    const std::uint32_t address = internals_->heap.allocate(size);
    if (address != 0 && zero) write(address, std::vector<std::uint8_t>(std::max<std::uint32_t>(size, 1), 0));
    return address;
}

std::uint32_t Process::heap_string(const std::string& text) {
    const std::uint32_t address = heap_alloc(static_cast<std::uint32_t>(text.size() + 1), false);
    write_string(address, text);
    return address;
}

bool Process::heap_free(std::uint32_t address) { return internals_->heap.release(address); }
std::uint32_t Process::heap_size(std::uint32_t address) const { return internals_->heap.size_of(address); }

std::uint32_t Process::heap_realloc(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t old_size = heap_size(address);
    const std::uint32_t fresh = heap_alloc(size, false);
    if (fresh == 0) return 0;
    write(fresh, read(address, std::min(old_size, size)));
    heap_free(address);
    return fresh;
}

std::uint32_t Process::virtual_alloc(std::uint32_t address, std::uint32_t size, std::uint32_t type, std::uint32_t protection) {
    constexpr std::uint32_t kCommit = 0x1000, kReserve = 0x2000;
    if (size == 0 || !valid_protection(protection) || (type & (kCommit | kReserve)) == 0) return 0;
    const std::uint32_t effective = (type & kCommit) ? protection : kPageNoAccess;
    if (address != 0) {
        auto it = internals_->allocations.upper_bound(address);
        if (it != internals_->allocations.begin()) {
            const auto& record = std::prev(it)->second;
            if (address - record.base < record.size) {
                // Commit inside an existing private allocation.
                if (record.type != AllocationRecord::Type::Private || address + size > record.base + record.size) return 0;
                set_page_protection(address, size, effective);
                return round_down(address, kPageSize);
            }
        }
        const std::uint32_t base = round_down(address, kAllocationGranularity);
        if (find_free_range(base, size + (address - base), base) != base) return 0;
        map_region(base, size + (address - base), effective);
        internals_->allocations[base].protection = protection;
        return (type & kReserve) ? base : round_down(address, kPageSize);
    }
    const std::uint32_t base = find_free_range(0, size, kVirtualFloor);
    if (base == 0) return 0;
    map_region(base, size, effective);
    internals_->allocations[base].protection = protection;
    return base;
}

bool Process::virtual_free(std::uint32_t address) {
    auto it = internals_->allocations.find(address);
    if (it == internals_->allocations.end() || it->second.type != AllocationRecord::Type::Private || address < kVirtualFloor)
        return false;
    unmap_region(address, it->second.size);
    return true;
}

bool Process::virtual_protect(std::uint32_t address, std::uint32_t size, std::uint32_t protection, std::uint32_t& old) {
    if (size == 0 || !valid_protection(protection)) return false;
    if (!is_mapped(round_down(address, kPageSize), round_up(address + size, kPageSize) - round_down(address, kPageSize)))
        return false;
    for (std::uint32_t page = round_down(address, kPageSize); page < address + size; page += kPageSize)
        if (page / kPageSize < internals_->protection_locked.size() && internals_->protection_locked[page / kPageSize])
            return false;
    old = internals_->page_protection[address / kPageSize];
    set_page_protection(address, size, protection & 0xFF);
    return true;
}

void Process::lock_protection(std::uint32_t address, std::uint32_t size) {
    if (internals_->protection_locked.empty()) internals_->protection_locked.assign(0x100000, false);
    for (std::uint32_t page = round_down(address, kPageSize); page < address + size; page += kPageSize)
        internals_->protection_locked[page / kPageSize] = true;
}

bool Process::virtual_query(std::uint32_t address, RegionInfo& info) const {
    const std::uint32_t page = round_down(address, kPageSize);
    auto it = internals_->allocations.upper_bound(address);
    if (it != internals_->allocations.begin()) {
        const auto& record = std::prev(it)->second;
        if (address - record.base < record.size) {
            const std::uint8_t p = internals_->page_protection[page / kPageSize];
            std::uint32_t end = page;
            while (end < record.base + record.size && internals_->page_protection[end / kPageSize] == p) end += kPageSize;
            info = {page, record.base, record.protection, end - page, 0x1000, p,
                    record.type == AllocationRecord::Type::Image ? 0x1000000u : 0x20000u};
            return true;
        }
    }
    const std::uint32_t next = it == internals_->allocations.end() ? 0x80000000u : it->first;
    info = {page, 0, 0, next > page ? next - page : kPageSize, 0x10000, kPageNoAccess, 0};
    return address < 0x80000000u;
}

// ---------------------------------------------------------------- records

void Process::record_host_write(std::uint32_t address, std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                                const std::string& module) {
    host_writes_.push_back({address, std::move(before), std::move(after), module});
}

std::vector<HostChange> Process::host_changes(std::size_t first_write) const {
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>> bytes;  // address -> (original, final)
    for (std::size_t w = first_write; w < host_writes_.size(); ++w) {
        const auto& write = host_writes_[w];
        for (std::size_t i = 0; i < write.after.size(); ++i) {
            auto [it, added] = bytes.try_emplace(write.address + static_cast<std::uint32_t>(i), write.before[i], write.after[i]);
            if (!added) it->second.second = write.after[i];
        }
    }
    std::vector<HostChange> changes;
    for (const auto& [address, values] : bytes) {
        if (values.first == values.second) continue;
        if (changes.empty() || changes.back().address + changes.back().after.size() != address)
            changes.push_back({address, {}, {}});
        changes.back().before.push_back(values.first);
        changes.back().after.push_back(values.second);
    }
    return changes;
}

void Process::clear_records() {
    debug_lines_.clear();
    message_boxes_.clear();
    stderr_text_.clear();
    host_writes_.clear();
    load_errors_.clear();
    routine_calls_.clear();
    internals_->stub_call_counts.clear();
    internals_->instructions_by_module.clear();
    total_instructions_ = 0;
}

std::map<std::string, std::uint64_t> Process::instructions_by_module() const {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [base, count] : internals_->instructions_by_module) {
        if (count == 0) continue;
        const Module* m = module(base);
        counts[m != nullptr ? m->name : base == 0 ? "(other)" : hex32(base)] += count;
    }
    return counts;
}

std::map<std::string, std::uint64_t> Process::stub_calls() const { return internals_->stub_call_counts; }

// ---------------------------------------------------------------- modules

void Process::provide_library(const std::string& name, const std::filesystem::path& file) {
    internals_->provided_libraries[lower(name)] = file;
}
void Process::forget_library(const std::string& name) { internals_->provided_libraries.erase(lower(name)); }

const Module* Process::module(std::uint32_t handle) const {
    auto it = internals_->modules.find(handle);
    return it == internals_->modules.end() ? nullptr : &it->second;
}

const Module* Process::find_module(const std::string& name) const {
    std::string key = lower(name);
    if (key.find('.') == std::string::npos) key += ".dll";
    for (const auto& [handle, m] : internals_->modules)
        if (m.name == key) return &m;
    return nullptr;
}

const Module* Process::module_at(std::uint32_t address) const {
    auto it = internals_->modules.upper_bound(address);
    if (it == internals_->modules.begin()) return nullptr;
    const Module& m = std::prev(it)->second;
    return m.contains(address) ? &m : nullptr;
}

std::string Process::describe_address(std::uint32_t address) const {
    if (address >= kStubCodeBase && address < kStubCodeBase + kStubCodeSize) {
        if (address >= kFirstStubEntry) {
            const std::size_t index = (address - kFirstStubEntry) / kStubSlot;
            if (index < internals_->stub_at.size()) return internals_->stub_at[index]->dll + "!" + internals_->stub_at[index]->name;
        }
        return "harness+" + hex32(address - kStubCodeBase);
    }
    const Module* m = module_at(address);
    if (m == nullptr) return hex32(address);
    char text[32];
    std::snprintf(text, sizeof text, "+0x%X", address - m->base);
    return m->name + text;
}

std::uint32_t Process::export_address(std::uint32_t handle, const std::string& name) const {
    const Module* m = module(handle);
    if (m == nullptr) return 0;
    auto it = m->exports_by_name.find(name);
    return it == m->exports_by_name.end() ? 0 : it->second;
}

std::uint32_t Process::stub_address(const std::string& dll, const std::string& name) {
    auto it = internals_->stub_addresses.find({lower(dll), name});
    return it == internals_->stub_addresses.end() ? 0 : it->second;
}

std::uint32_t Process::stub_module_handle(const std::string& dll) const {
    std::string key = lower(dll);
    if (key.find('.') == std::string::npos) key += ".dll";
    auto it = internals_->stub_library_handles.find(key);
    return it == internals_->stub_library_handles.end() ? 0 : it->second;
}

const StubDefinition* Process::find_stub(const std::string& dll, const std::string& name) {
    const std::string key = lower(dll);
    for (const auto& def : stub_definitions())
        if (def.dll == key && def.name == name) return &def;
    return nullptr;
}

const std::vector<StubDefinition>& Process::stub_definitions() {
    static const std::vector<StubDefinition> definitions = [] {
        std::vector<StubDefinition> all;
        add_kernel32_stubs(all);
        add_user32_stubs(all);
        add_advapi32_stubs(all);
        add_msvcrt_stubs(all);
        return all;
    }();
    return definitions;
}

bool Process::resolve_export(const Module& m, const std::string& name, std::uint16_t ordinal, std::uint32_t& address,
                             std::string& error, int depth) {
    if (name.empty()) {
        auto it = m.exports_by_ordinal.find(ordinal);
        if (it == m.exports_by_ordinal.end()) {
            error = m.name + " has no export with ordinal " + std::to_string(ordinal);
            return false;
        }
        address = it->second;
        return true;
    }
    auto forward = m.forwarders.find(name);
    if (forward != m.forwarders.end() && depth < 8) {
        const std::string& target = forward->second;
        const auto dot = target.find('.');
        std::vector<PendingInit> inits;
        const std::uint32_t handle = map_library(target.substr(0, dot), inits, error);
        if (handle == 0) return false;
        return resolve_export(*module(handle), target.substr(dot + 1), 0, address, error, depth + 1);
    }
    auto it = m.exports_by_name.find(name);
    if (it == m.exports_by_name.end()) {
        error = m.kind == Module::Kind::Stub ? m.name + "!" + name + " has no stub in the emulator"
                                             : m.name + " has no export " + name;
        return false;
    }
    address = it->second;
    return true;
}

std::uint32_t Process::map_library(const std::string& name_or_path, std::vector<PendingInit>& inits, std::string& error) {
    const bool is_path = name_or_path.find_first_of("/\\") != std::string::npos &&
                         std::filesystem::exists(std::filesystem::path(name_or_path));
    std::string name = lower(file_name_of(name_or_path));
    if (name.find('.') == std::string::npos) name += ".dll";
    if (name.ends_with('.')) name.pop_back();  // "name." means: no extension

    if (const std::uint32_t stub = stub_module_handle(name); stub != 0) return stub;
    for (auto& [handle, m] : internals_->modules)
        if (m.kind == Module::Kind::Pe && m.name == name) {
            ++m.references;
            return handle;
        }

    std::filesystem::path path;
    if (is_path) {
        path = name_or_path;
    } else if (auto it = internals_->provided_libraries.find(name); it != internals_->provided_libraries.end()) {
        path = it->second;
    } else {
        error = "library not found: " + name;
        last_error_ = 126;
        return 0;
    }
    auto pe = read_pe_file(path.string(), error);
    if (!pe) {
        last_error_ = 193;
        return 0;
    }
    const std::uint32_t size = round_up(pe->image_size(), kPageSize);
    const std::uint32_t base = find_free_range(pe->image_base(), size, kLibraryFloor);
    if (base == 0 || (base != pe->image_base() && pe->relocations_stripped())) {
        error = name + ": no room at its base and no relocations";
        last_error_ = 193;
        return 0;
    }
    map_region(base, size, kPageReadWrite);
    internals_->allocations[base].type = AllocationRecord::Type::Image;
    write(base, std::span(pe->bytes().data(), std::min<std::size_t>(pe->headers_size(), pe->bytes().size())));
    for (const auto& s : pe->sections())
        if (s.raw_size != 0)
            write(base + s.virtual_address,
                  std::span(pe->bytes().data() + s.raw_offset, std::min(s.raw_size, std::max(s.virtual_size, s.raw_size))));

    const std::uint32_t delta = base - pe->image_base();
    if (delta != 0) {
        std::vector<std::uint32_t> fixups;
        if (!pe->relocations(fixups, error)) {
            unmap_region(base, size);
            error = name + ": " + error;
            last_error_ = 193;
            return 0;
        }
        for (std::uint32_t rva : fixups) write_u32(base + rva, read_u32(base + rva) + delta);
    }

    Module m;
    m.name = name;
    m.path = path.string();
    m.base = base;
    m.size = size;
    m.entry = pe->entry_point_rva() != 0 ? base + pe->entry_point_rva() : 0;
    m.references = 1;
    std::vector<PeExport> exports;
    if (!pe->exports(exports, error)) {
        unmap_region(base, size);
        error = name + ": " + error;
        last_error_ = 193;
        return 0;
    }
    for (const auto& e : exports) {
        m.exports_by_ordinal[e.ordinal] = base + e.rva;
        if (e.name.empty()) continue;
        m.exports_by_name[e.name] = base + e.rva;
        if (!e.forwarder.empty()) m.forwarders[e.name] = e.forwarder;
    }
    internals_->modules[base] = m;

    std::vector<PeImport> imports;
    std::vector<PendingInit> own_inits;
    bool imports_ok = pe->imports(imports, error);
    if (!imports_ok) error = name + ": " + error;
    for (const auto& import : imports) {
        if (!imports_ok) break;
        std::string dependency_error;
        const std::uint32_t dependency = map_library(import.dll, own_inits, dependency_error);
        if (dependency == 0) {
            error = name + ": import " + import.display() + ": " + dependency_error;
            imports_ok = false;
            break;
        }
        Module& self = internals_->modules[base];
        if (module(dependency)->kind == Module::Kind::Pe &&
            std::find(self.dependencies.begin(), self.dependencies.end(), dependency) == self.dependencies.end())
            self.dependencies.push_back(dependency);
        else if (module(dependency)->kind == Module::Kind::Pe)
            internals_->modules[dependency].references--;  // one reference per importing module
        std::uint32_t address = 0;
        std::string lookup_error;
        if (!resolve_export(*module(dependency), import.name, import.ordinal, address, lookup_error)) {
            error = name + ": import " + import.display() + ": " + lookup_error;
            last_error_ = 127;
            imports_ok = false;
            break;
        }
        write_u32(base + import.iat_rva, address);
    }
    if (!imports_ok) {
        std::vector<PendingInit> ignored;
        std::vector<std::uint32_t> unmap;
        internals_->modules[base].references = 1;
        release_library(base, ignored, unmap);
        for (std::uint32_t handle : unmap) unmap_module(handle);
        if (last_error_ != 127) last_error_ = 126;
        return 0;
    }

    // Section protections, as the loader sets them.
    set_page_protection(base, std::max<std::uint32_t>(pe->headers_size(), 1), kPageReadOnly);
    for (const auto& s : pe->sections()) {
        const bool r = s.characteristics & 0x40000000u, w = s.characteristics & 0x80000000u,
                   x = s.characteristics & 0x20000000u;
        const std::uint32_t p = x ? (w ? kPageExecuteReadWrite : kPageExecuteRead)
                                  : (w ? kPageReadWrite : (r ? kPageReadOnly : kPageNoAccess));
        const std::uint32_t span = std::max(s.virtual_size, s.raw_size);
        if (span != 0) set_page_protection(base + s.virtual_address, span, p);
    }

    // Static TLS: a data block per module, its index, its callbacks.
    if (auto tls = pe->tls()) {
        auto moved = [&](std::uint32_t va) { return va == 0 ? 0 : va + delta; };
        const std::uint32_t index = internals_->next_tls_static_index++;
        const std::uint32_t start = moved(tls->raw_data_start), end = moved(tls->raw_data_end);
        const std::uint32_t data_size = (end > start ? end - start : 0) + tls->zero_fill;
        const std::uint32_t block = heap_alloc(std::max<std::uint32_t>(data_size, 4));
        if (end > start) write(block, read(start, end - start));
        write_u32(kTlsArrayAddress + 4 * index, block);
        if (tls->index_address != 0) write_u32(moved(tls->index_address), index);
        if (const std::uint32_t list = moved(tls->callbacks_address); list != 0)
            for (std::uint32_t at = list; read_u32(at) != 0; at += 4)
                internals_->modules[base].tls_callbacks.push_back(read_u32(at));
    }

    inits.insert(inits.end(), own_inits.begin(), own_inits.end());
    for (std::uint32_t callback : internals_->modules[base].tls_callbacks) inits.push_back({callback, {base, 1, 0}, base, false});
    if (m.entry != 0) inits.push_back({m.entry, {base, 1, 0}, base, true});
    return base;
}

void Process::release_library(std::uint32_t handle, std::vector<PendingInit>& detaches, std::vector<std::uint32_t>& unmap) {
    auto it = internals_->modules.find(handle);
    if (it == internals_->modules.end() || it->second.kind != Module::Kind::Pe) return;
    if (--it->second.references > 0) return;
    const Module& m = it->second;
    if (m.entry != 0) detaches.push_back({m.entry, {handle, 0, 0}, handle, true});
    for (std::uint32_t callback : m.tls_callbacks) detaches.push_back({callback, {handle, 0, 0}, handle, false});
    unmap.push_back(handle);
    for (std::uint32_t dependency : std::vector<std::uint32_t>(m.dependencies)) release_library(dependency, detaches, unmap);
}

void Process::unmap_module(std::uint32_t handle) {
    auto it = internals_->modules.find(handle);
    if (it == internals_->modules.end() || it->second.kind != Module::Kind::Pe) return;
    const std::uint32_t size = it->second.size;
    internals_->modules.erase(it);
    unmap_region(handle, size);
}

Process::LoadResult Process::load_library(const std::string& name_or_path) {
    LoadResult result;
    std::vector<PendingInit> inits;
    const std::uint32_t handle = map_library(name_or_path, inits, result.error);
    if (handle == 0) {
        add_load_error(result.error);
        return result;
    }
    for (const auto& init : inits) {
        RunResult run = call(init.function, init.args, Convention::Stdcall);
        const Module* m = module(init.module);
        const std::string name = m != nullptr ? m->name : hex32(init.module);
        if (!run.ok()) {
            result.error = name + ": " + (init.is_entry ? "entry point" : "TLS callback") + " failed: " + run.describe();
            result.failed_run = run;
            add_load_error(result.error);
            return result;
        }
        if (init.is_entry && run.eax() == 0) {
            result.error = name + ": entry point returned FALSE";
            add_load_error(result.error);
            std::vector<PendingInit> ignored;
            std::vector<std::uint32_t> unmap;
            internals_->modules[init.module].references = 1;
            release_library(init.module, ignored, unmap);
            for (std::uint32_t h : unmap) unmap_module(h);
            return result;
        }
    }
    result.handle = handle;
    return result;
}

RunResult Process::free_library(std::uint32_t handle) {
    std::vector<PendingInit> detaches;
    std::vector<std::uint32_t> unmap;
    release_library(handle, detaches, unmap);
    RunResult last;
    last.status = RunStatus::Returned;
    last.registers.eax = 1;
    for (const auto& detach : detaches) {
        last = call(detach.function, detach.args, Convention::Stdcall);
        if (!last.ok()) break;
    }
    for (std::uint32_t h : unmap) unmap_module(h);
    return last;
}

// ---------------------------------------------------------------- host routines

void Process::set_host_routine(std::uint32_t base_address, HostRoutine routine) {
    const std::uint32_t address = translate(base_address);
    auto& hooks = internals_->host_routine_hooks;
    if (hooks.find(address) == hooks.end()) {
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&HookAccess::routine), this, address, address);
        hooks[address] = hook;
        drop_translations(address, address + 1);
        internals_->blocks.erase(address);
    }
    internals_->host_routines[address] = std::move(routine);
}

void Process::remove_host_routine(std::uint32_t base_address) {
    const std::uint32_t address = translate(base_address);
    auto it = internals_->host_routine_hooks.find(address);
    if (it == internals_->host_routine_hooks.end()) return;
    uc_hook_del(uc_, it->second);
    drop_translations(address, address + 1);
    internals_->blocks.erase(address);
    internals_->host_routine_hooks.erase(it);
    internals_->host_routines.erase(address);
}

bool Process::has_host_routine(std::uint32_t base_address) const {
    return internals_->host_routines.count(translate(base_address)) != 0;
}

void Process::allow_host_code(std::uint32_t address, std::uint32_t length) {
    internals_->host_code.emplace_back(address, address + length);
    std::sort(internals_->host_code.begin(), internals_->host_code.end());
}

// ---------------------------------------------------------------- runs

Registers Process::read_registers() const {
    Registers r;
    uc_reg_read(uc_, UC_X86_REG_EAX, &r.eax);
    uc_reg_read(uc_, UC_X86_REG_ECX, &r.ecx);
    uc_reg_read(uc_, UC_X86_REG_EDX, &r.edx);
    uc_reg_read(uc_, UC_X86_REG_EBX, &r.ebx);
    uc_reg_read(uc_, UC_X86_REG_ESP, &r.esp);
    uc_reg_read(uc_, UC_X86_REG_EBP, &r.ebp);
    uc_reg_read(uc_, UC_X86_REG_ESI, &r.esi);
    uc_reg_read(uc_, UC_X86_REG_EDI, &r.edi);
    uc_reg_read(uc_, UC_X86_REG_EIP, &r.eip);
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &r.eflags);
    return r;
}

void Process::write_registers(const Registers& r) {
    uc_reg_write(uc_, UC_X86_REG_EAX, &r.eax);
    uc_reg_write(uc_, UC_X86_REG_ECX, &r.ecx);
    uc_reg_write(uc_, UC_X86_REG_EDX, &r.edx);
    uc_reg_write(uc_, UC_X86_REG_EBX, &r.ebx);
    uc_reg_write(uc_, UC_X86_REG_ESP, &r.esp);
    uc_reg_write(uc_, UC_X86_REG_EBP, &r.ebp);
    uc_reg_write(uc_, UC_X86_REG_ESI, &r.esi);
    uc_reg_write(uc_, UC_X86_REG_EDI, &r.edi);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &r.eflags);
}

std::uint32_t Process::stack_top() const { return kStackBase + kStackSize - 0x1000; }

Fault Process::make_fault(std::string kind, std::uint32_t address, std::string detail) const {
    Fault fault;
    fault.kind = std::move(kind);
    fault.address = address;
    fault.detail = std::move(detail);
    fault.registers = read_registers();
    fault.eip = fault.registers.eip;
    fault.module = describe_address(fault.eip);
    fault.instruction = "(unreadable)";
    if (readable(fault.eip, 1)) {
        std::uint32_t length = 16;
        while (length > 1 && !readable(fault.eip, length)) --length;
        const auto bytes = read(fault.eip, length);
        cs_insn* insn = nullptr;
        const auto capstone = static_cast<csh>(internals_->capstone);
        if (cs_disasm(capstone, bytes.data(), bytes.size(), fault.eip, 1, &insn) == 1) {
            fault.instruction = std::string(insn[0].mnemonic) + (insn[0].op_str[0] ? " " : "") + insn[0].op_str;
            cs_free(insn, 1);
        } else {
            fault.instruction = "(not an instruction)";
        }
    }
    return fault;
}

void Process::record_fault(Fault fault) {
    if (!internals_->fault) internals_->fault = std::move(fault);
}

RunResult Process::run(std::uint32_t start, std::vector<std::uint32_t> exits, std::size_t report_stack_words) {
    auto& in = *internals_;
    if (in.running) throw std::logic_error("a run is already in progress");
    for (std::uint32_t old : in.stops) drop_translations(old, old + 1);
    in.running = true;
    in.has_run = true;
    in.stops = std::set<std::uint32_t>(exits.begin(), exits.end());
    in.stopped_at.reset();
    in.fault.reset();
    in.budget_exhausted = false;
    in.run_instructions = 0;
    in.continuations.clear();
    RunResult result;
    result.first_host_write = host_writes_.size();

    std::vector<std::uint64_t> exit_list(exits.begin(), exits.end());
    uc_ctl_exits_enable(uc_);
    uc_ctl_set_exits(uc_, exit_list.data(), exit_list.size());
    for (std::uint32_t e : exits) drop_translations(e, e + 1);
    const uc_err err = uc_emu_start(uc_, start, 0, 0, 0);
    in.running = false;

    result.registers = read_registers();
    result.fpu = fpu_stack();
    result.instructions = in.run_instructions;
    result.end_host_write = host_writes_.size();
    if (in.budget_exhausted) {
        result.status = RunStatus::BudgetExhausted;
        result.fault = in.fault;
    } else if (in.fault) {
        result.status = RunStatus::Faulted;
        result.fault = in.fault;
    } else if (err != UC_ERR_OK) {
        result.status = RunStatus::Faulted;
        result.fault = make_fault(uc_strerror(err), result.registers.eip, {});
    } else if (in.stops.count(result.registers.eip) != 0) {
        result.status = result.registers.eip == kReturnSentinel ? RunStatus::Returned : RunStatus::Stopped;
        result.stop_address = result.registers.eip;
    } else {
        result.status = RunStatus::Faulted;
        result.fault = make_fault("run ended outside every stop address", result.registers.eip, {});
    }
    for (std::size_t i = 0; i < report_stack_words; ++i) {
        const std::uint32_t at = result.registers.esp + 4 * static_cast<std::uint32_t>(i);
        if (!is_mapped(at, 4)) break;
        result.stack.push_back(read_u32(at));
    }
    return result;
}

RunResult Process::call(std::uint32_t function, const std::vector<std::uint32_t>& args, Convention convention,
                        std::uint32_t ecx) {
    std::uint32_t esp = stack_top();
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        esp -= 4;
        write_u32(esp, *it);
    }
    esp -= 4;
    write_u32(esp, kReturnSentinel);
    Registers r = read_registers();
    r.esp = esp;
    r.ecx = convention == Convention::Thiscall ? ecx : r.ecx;
    r.eflags = 0x202;
    write_registers(r);
    reset_fpu();
    return run(function, {kReturnSentinel}, 0);
}

RunResult Process::run_site(const SiteRun& site) {
    std::uint32_t esp = stack_top() - 4 * static_cast<std::uint32_t>(site.stack.size());
    for (std::size_t i = 0; i < site.stack.size(); ++i) write_u32(esp + 4 * static_cast<std::uint32_t>(i), site.stack[i]);
    Registers r = site.registers;
    r.esp = esp;
    write_registers(r);
    reset_fpu();
    for (double value : site.fpu) push_fpu(value);
    return run(site.start, site.stop_at, site.stack_words_reported);
}

// ---------------------------------------------------------------- hook bodies

void Process::on_block(std::uint32_t address, std::uint32_t size) {
    auto& in = *internals_;
    auto& info = in.blocks[address];
    if (!info.known || info.size != size) {
        info.known = true;
        info.size = size;
        info.instructions = 1;
        const bool stand_in = in.host_routines.count(address) != 0 ||
                              (address >= kStubCodeBase && address < kStubCodeBase + kStubCodeSize);
        if (stand_in) {
            info.instructions = 0;  // C++ runs there, not the bytes
        } else if (size != 0 && is_mapped(address, size)) {
            const auto bytes = read(address, size);
            cs_insn* insn = nullptr;
            const std::size_t count = cs_disasm(static_cast<csh>(in.capstone), bytes.data(), bytes.size(), address, 0, &insn);
            if (count != 0) {
                info.instructions = static_cast<std::uint32_t>(count);
                cs_free(insn, count);
            }
        }
        const Module* m = module_at(address);
        info.module_base = m != nullptr ? m->base : 0;
    }
    in.run_instructions += info.instructions;
    total_instructions_ += info.instructions;
    in.instructions_by_module[info.module_base] += info.instructions;
    if (in.run_instructions > options_.instruction_budget) {
        in.budget_exhausted = true;
        record_fault(make_fault("instruction budget exhausted", address,
                                std::to_string(options_.instruction_budget) + " instructions"));
        uc_emu_stop(uc_);
        return;
    }
    if (options_.map_host && standin::HostImage::contains(address, 1) && in.stops.count(address) == 0 &&
        in.host_routines.count(address) == 0) {
        auto it = std::upper_bound(in.host_code.begin(), in.host_code.end(), std::make_pair(address, 0xFFFFFFFFu));
        const bool in_code = it != in.host_code.begin() && address < std::prev(it)->second;
        if (!in_code) {
            record_fault(make_fault("no stand-in routine", address,
                                    "host code was entered at " + hex32(address) +
                                        ", which is neither a stand-in routine nor a code place"));
            uc_emu_stop(uc_);
        }
    }
}

void Process::return_from_call(std::uint32_t esp, Convention convention, unsigned arg_count, std::uint32_t eax,
                               std::optional<std::uint32_t> edx) {
    const std::uint32_t ret = read_u32(esp);
    const std::uint32_t new_esp = esp + 4 + (convention == Convention::Cdecl ? 0 : 4 * arg_count);
    uc_reg_write(uc_, UC_X86_REG_EAX, &eax);
    if (edx) uc_reg_write(uc_, UC_X86_REG_EDX, &*edx);
    uc_reg_write(uc_, UC_X86_REG_ESP, &new_esp);
    uc_reg_write(uc_, UC_X86_REG_EIP, &ret);
}

// Loads a value onto the FPU stack like `fld`: TOP moves down, ST(0) is the value.
// Every run starts with the x87 unit as `fninit` leaves it: empty stack.
void Process::reset_fpu() {
    const std::uint16_t control = 0x037F, status = 0, tags = 0xFFFF;
    uc_reg_write(uc_, UC_X86_REG_FPCW, &control);
    uc_reg_write(uc_, UC_X86_REG_FPSW, &status);
    uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags);
}

std::vector<double> Process::fpu_stack() const {
    std::uint16_t status = 0, tags = 0;
    uc_reg_read(uc_, UC_X86_REG_FPSW, &status);
    uc_reg_read(uc_, UC_X86_REG_FPTAG, &tags);
    const unsigned top = (status >> 11) & 7;
    std::vector<double> values;
    for (unsigned i = 0; i < 8; ++i) {
        if (((tags >> (2 * ((top + i) & 7))) & 3) == 3) break;
        std::uint8_t raw[16] = {};
        uc_reg_read(uc_, UC_X86_REG_ST0 + static_cast<int>(i), raw);
        long double value = 0;
        std::memcpy(&value, raw, 10);
        values.push_back(static_cast<double>(value));
    }
    return values;
}

void Process::push_fpu(double value) {
    std::uint16_t status = 0, tags = 0;
    uc_reg_read(uc_, UC_X86_REG_FPSW, &status);
    uc_reg_read(uc_, UC_X86_REG_FPTAG, &tags);
    const unsigned top = ((status >> 11) - 1) & 7;
    status = static_cast<std::uint16_t>((status & ~0x3800) | (top << 11));
    uc_reg_write(uc_, UC_X86_REG_FPSW, &status);
    // 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent.
    std::uint8_t extended[10] = {};
    const double d = value;
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const bool negative = bits >> 63;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((1ull << 52) - 1);
    std::uint16_t high = negative ? 0x8000 : 0;
    std::uint64_t low = 0;
    if (exponent == 0x7FF) {
        high |= 0x7FFF;
        low = (1ull << 63) | (mantissa << 11);
    } else if (exponent != 0) {
        high |= static_cast<std::uint16_t>(exponent - 1023 + 16383);
        low = (1ull << 63) | (mantissa << 11);
    }
    std::memcpy(extended, &low, 8);
    std::memcpy(extended + 8, &high, 2);
    uc_reg_write(uc_, UC_X86_REG_ST0, extended);
    tags = static_cast<std::uint16_t>(tags & ~(3u << (2 * top)));  // valid
    uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags);
}

void CallContext::then_call(std::vector<Call> calls, std::function<bool(std::uint32_t, std::size_t)> on_result,
                            std::function<std::uint32_t()> finish) {
    chain_ = Chain{std::move(calls), std::move(on_result), std::move(finish)};
}

std::uint32_t CallContext::arg(unsigned index) const { return process_.read_u32(esp_ + 4 + 4 * index); }
float CallContext::arg_f32(unsigned index) const { return process_.read_f32(esp_ + 4 + 4 * index); }
std::uint32_t CallContext::return_address() const { return process_.read_u32(esp_); }
std::string CallContext::caller_module() const {
    const Module* m = process_.module_at(return_address());
    return m != nullptr ? m->name : "?";
}

namespace {
void begin_chained_call(uc_engine* uc, Process& process, std::uint32_t esp, const CallContext::Call& call) {
    for (auto it = call.args.rbegin(); it != call.args.rend(); ++it) {
        esp -= 4;
        process.write_u32(esp, *it);
    }
    esp -= 4;
    process.write_u32(esp, kContinuation);
    const std::uint32_t function = call.function;
    uc_reg_write(uc, UC_X86_REG_ESP, &esp);
    uc_reg_write(uc, UC_X86_REG_EIP, &function);
}
}  // namespace

void Process::start_chain(CallContext& context, std::uint32_t pop_bytes) {
    auto& chain = *context.chain_;
    Internals::Continuation c;
    c.calls = std::move(chain.calls);
    c.esp = context.esp_;
    c.pop_bytes = pop_bytes;
    c.on_result = std::move(chain.on_result);
    c.finish = std::move(chain.finish);
    internals_->continuations.push_back(std::move(c));
    continue_chain();
}

void Process::continue_chain() {
    auto& c = internals_->continuations.back();
    if (c.next > 0) {
        std::uint32_t eax = 0;
        uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
        const bool go_on = c.on_result ? c.on_result(eax, c.next - 1) : true;
        if (!go_on) c.next = c.calls.size();
    }
    if (c.next < c.calls.size()) {
        begin_chained_call(uc_, *this, c.esp, c.calls[c.next++]);
        return;
    }
    std::uint32_t eax = 0;
    uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
    const std::uint32_t result = c.finish ? c.finish() : eax;
    const std::uint32_t esp = c.esp, pop = c.pop_bytes;
    internals_->continuations.pop_back();
    return_from_call(esp, Convention::Stdcall, pop / 4, result, std::nullopt);
}

void Process::on_stub(std::uint32_t address) {
    auto& in = *internals_;
    try {
        if (address == kContinuation) {
            if (in.continuations.empty()) throw GuestFault{"stray return", address, "returned to the harness with no call pending"};
            continue_chain();
            return;
        }
        if (address < kFirstStubEntry) throw GuestFault{"stray jump into the harness", address, {}};
        const std::size_t index = (address - kFirstStubEntry) / kStubSlot;
        if (index >= in.stub_at.size() || (address - kFirstStubEntry) % kStubSlot != 0)
            throw GuestFault{"stray jump into the harness", address, {}};
        const StubDefinition& def = *in.stub_at[index];
        std::uint32_t esp = 0, ecx = 0;
        uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
        uc_reg_read(uc_, UC_X86_REG_ECX, &ecx);
        CallContext context(*this, esp, ecx);
        in.stub_call_counts[def.name]++;
        std::uint32_t eax = 0;
        try {
            eax = def.handler(context);
        } catch (GuestFault& fault) {
            fault.detail = def.dll + "!" + def.name + " called from " + describe_address(context.return_address()) +
                           (fault.detail.empty() ? "" : ": " + fault.detail);
            throw;
        }
        if (context.chain_) {
            start_chain(context, def.convention == Convention::Cdecl ? 0 : 4 * def.arg_count);
            return;
        }
        if (context.fpu_result_) push_fpu(*context.fpu_result_);
        return_from_call(esp, def.convention, def.arg_count, eax, context.edx_);
    } catch (const GuestFault& fault) {
        record_fault(make_fault(fault.kind, fault.address, fault.detail));
        uc_emu_stop(uc_);
    } catch (const std::exception& error) {
        record_fault(make_fault("harness error", address, error.what()));
        uc_emu_stop(uc_);
    }
}

void Process::on_host_routine(std::uint32_t address) {
    auto it = internals_->host_routines.find(address);
    if (it == internals_->host_routines.end()) return;
    const HostRoutine& routine = it->second;
    std::uint32_t esp = 0, ecx = 0;
    uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
    uc_reg_read(uc_, UC_X86_REG_ECX, &ecx);
    CallContext context(*this, esp, ecx);
    routine_calls_[routine.name]++;
    try {
        const std::uint32_t eax = routine.handler(context);
        if (routine.float_result) {
            float value;
            std::memcpy(&value, &eax, 4);
            push_fpu(value);
        }
        return_from_call(esp, routine.convention, routine.arg_count, eax, context.edx_);
    } catch (const GuestFault& fault) {
        record_fault(make_fault(fault.kind, fault.address,
                                "host routine " + routine.name + " called from " + describe_address(context.return_address()) +
                                    (fault.detail.empty() ? "" : ": " + fault.detail)));
        uc_emu_stop(uc_);
    } catch (const std::exception& error) {
        record_fault(make_fault("harness error", address, routine.name + ": " + error.what()));
        uc_emu_stop(uc_);
    }
}

void Process::on_host_write(std::uint32_t address, int size, std::int64_t value) {
    if (!writable(address, static_cast<std::size_t>(size))) return;  // faults; reported by on_invalid_memory
    std::vector<std::uint8_t> after(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) after[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    std::uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    const Module* m = module_at(eip);
    record_host_write(address, read(address, static_cast<std::size_t>(size)), std::move(after),
                      m != nullptr ? m->name : hex32(eip));
}

bool Process::on_invalid_memory(int type, std::uint32_t address, int) {
    const char* kind = "invalid memory access";
    switch (type) {
        case UC_MEM_READ_UNMAPPED: kind = "unmapped read"; break;
        case UC_MEM_WRITE_UNMAPPED: kind = "unmapped write"; break;
        case UC_MEM_FETCH_UNMAPPED: kind = "execution of unmapped memory"; break;
        case UC_MEM_WRITE_PROT: kind = "write to protected page"; break;
        case UC_MEM_READ_PROT: kind = "read of protected page"; break;
        case UC_MEM_FETCH_PROT: kind = "execution of non-executable page"; break;
        default: break;
    }
    std::string detail;
    if (type == UC_MEM_WRITE_PROT || type == UC_MEM_READ_PROT || type == UC_MEM_FETCH_PROT) {
        char text[64];
        std::snprintf(text, sizeof text, "page protection 0x%02X", protection(address));
        detail = text;
        if (module_at(address) != nullptr) detail += ", in " + describe_address(address);
    }
    if ((type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_READ_UNMAPPED) && address < kStackBase &&
        kStackBase - address <= kAllocationGranularity)
        detail = "below the stack: stack overflow";
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
        // Usually a call or return to a bad address: the word at ESP tells from where.
        std::uint32_t esp = 0;
        uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
        if (is_mapped(esp, 4)) {
            const std::uint32_t word = read_u32(esp);
            detail += std::string(detail.empty() ? "" : ", ") + "word at ESP " + hex32(word) + " (" + describe_address(word) + ")";
        }
    }
    record_fault(make_fault(kind, address, detail));
    return false;
}

void Process::on_interrupt(std::uint32_t number) {
    std::string kind = "interrupt " + std::to_string(number);
    if (number == 3) kind = "breakpoint (int3)";
    if (number == 0) kind = "division by zero";
    if (number == 6) kind = "invalid instruction";
    std::uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    // int3 reports the address after it.
    record_fault(make_fault(kind, number == 3 ? eip - 1 : eip, {}));
    uc_emu_stop(uc_);
}

void Process::on_invalid_instruction() {
    std::uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    record_fault(make_fault("invalid instruction", eip, {}));
}

}  // namespace emu
