// Memory of the emulated process: mapped regions and their page protection,
// harness and guest access (guest access checks protection and records host
// writes), the heap, and VirtualAlloc/VirtualProtect/VirtualQuery.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <sys/mman.h>

#include "emu/process_internals.hpp"

namespace emu {

namespace {

// A page byte of 0 marks an unmapped page, so it fails here as a no-access page does. Anything
// else counts as readable, including execute-only pages.
bool prot_readable(std::uint8_t p) { return p != 0 && p != kPageNoAccess; }
bool prot_writable(std::uint8_t p) {
    return p == kPageReadWrite || p == kPageWriteCopy || p == kPageExecuteReadWrite || p == kPageExecuteWriteCopy;
}
bool prot_executable(std::uint8_t p) {
    return p == kPageExecute || p == kPageExecuteRead || p == kPageExecuteReadWrite || p == kPageExecuteWriteCopy;
}
bool valid_protection(std::uint32_t p) {
    // Judges the low byte by itself, so modifier bits above it are ignored: 0x104 is judged as
    // 0x04. The value must then equal one listed protection exactly; a combination of two is
    // refused.
    p &= 0xFF;
    return p == kPageNoAccess || p == kPageReadOnly || p == kPageReadWrite || p == kPageWriteCopy || p == kPageExecute ||
           p == kPageExecuteRead || p == kPageExecuteReadWrite || p == kPageExecuteWriteCopy;
}

// True when every page of the range passes `test` (an empty range does; one
// past the end of the address space does not).
template <class Test>
bool every_page(const std::vector<std::uint8_t>& protections, std::uint32_t address, std::size_t length, Test test) {
    if (length == 0) return true;
    // Computed in 64 bits so that a range reaching past 4 GB is seen instead of wrapping to low
    // addresses. Using the last byte, not the end, keeps a range that stops at a page border off
    // the next page: with 4 KB pages, 0x1FFF with length 1 tests page 1, with length 2 pages 1 and
    // 2.
    const std::uint64_t last = static_cast<std::uint64_t>(address) + length - 1;
    if (last > 0xFFFFFFFFull) return false;
    for (std::uint64_t page = address / kPageSize; page <= last / kPageSize; ++page)
        if (!test(protections[page])) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- heap

void HeapArena::reset(std::uint32_t base, std::uint32_t size) {
    // Forgets live blocks as well, so addresses handed out earlier are no longer known to
    // release() or size_of(). The arena starts again as one free span. The base must not be 0,
    // because allocate() returns 0 for failure.
    free_.clear();
    used_.clear();
    free_[base] = size;
}

// First fit: takes the lowest free span that is large enough, hands out its start and puts the
// remainder back as a smaller span. The same sequence of calls therefore yields the same
// addresses. Returns 0 when no span is large enough.
std::uint32_t HeapArena::allocate(std::uint32_t size) {
    // Size 0 is treated as 1, so it still gets an address of its own. The extra 16 bytes are a gap
    // behind the block: a request for 20 becomes 32 + 16 = 48.
    const std::uint32_t need = round_up(std::max<std::uint32_t>(size, 1), 16) + 16;  // 16 bytes apart
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < need) continue;
        const std::uint32_t address = it->first;
        const std::uint32_t rest = it->second - need;
        free_.erase(it);
        if (rest != 0) free_[address + need] = rest;
        // Stores the length with its gap, which release() has to give back; size_of() takes the 16
        // off again.
        used_[address] = need;
        return address;
    }
    return 0;
}

// Returns a block to the free list and joins it with the free spans touching it, so that
// neighbouring spans do not stay split. An address that is not the start of a live block, such as
// one already released, gives false and changes nothing.
bool HeapArena::release(std::uint32_t address) {
    auto it = used_.find(address);
    if (it == used_.end()) return false;
    std::uint32_t begin = address, size = it->second;
    used_.erase(it);
    // The first free span above the block. With the block at 0x1030, 0x20 long, a span at 0x1050
    // touches it and is absorbed.
    auto next = free_.lower_bound(begin);
    if (next != free_.end() && next->first == begin + size) {
        size += next->second;
        next = free_.erase(next);
    }
    // After the erase above, next still points just past the block's place in address order, so
    // the entry before it is the nearest lower span. It is joined if it ends exactly where the
    // block begins.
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

// Gives the rounded size, not the one asked for: a block requested with 20 bytes reports 32.
// Returns 0 for an address that is not a live block.
std::uint32_t HeapArena::size_of(std::uint32_t address) const {
    auto it = used_.find(address);
    return it == used_.end() ? 0 : it->second - 16;
}

// Hands out stub data by moving a pointer forward, in steps of 16 bytes; there is no matching
// release. Running past the area throws, as the caller gets no failure value to test.
std::uint32_t Process::Internals::allocate_stub_data(std::uint32_t size) {
    const std::uint32_t address = stub_data_next;
    stub_data_next += round_up(std::max<std::uint32_t>(size, 4), 16);
    if (stub_data_next > kStubDataBase + kStubDataSize) throw std::runtime_error("stub data area exhausted");
    return address;
}

std::uint32_t Process::unicorn_protection(std::uint32_t protection) const {
    const auto p = static_cast<std::uint8_t>(protection & 0xFF);
    std::uint32_t u = UC_PROT_NONE;
    if (prot_readable(p)) u |= UC_PROT_READ;
    if (prot_writable(p)) u |= UC_PROT_WRITE;
    // Without enforce_no_execute, a readable page may also be executed, as on a system without
    // no-execute protection. executable_range() follows the same option, so that writes to such
    // pages drop cached code.
    if (prot_executable(p) || (!options_.enforce_no_execute && prot_readable(p))) u |= UC_PROT_EXEC;
    return u;
}

// Drops translated code of a range; nothing to drop before the first run.
void Process::drop_translations(std::uint64_t begin, std::uint64_t end) {
    if (internals_->has_run) uc_ctl_remove_cache(uc_, begin, end);
}

// Creates the host memory, maps it into Unicorn, and then records it in three tables: backings for
// direct access, page_protection for checks, and allocations for VirtualQuery and VirtualFree. The
// tables are filled after both mappings succeed, so a throw leaves them unchanged. The new record
// is Private; a caller that needs other values must change it afterwards.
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
    // Unicorn works on the host memory through the pointer it was given, so it has to let go of
    // the range before munmap releases that memory below.
    uc_mem_unmap(uc_, address, size);
    drop_translations(address, address + size);
    if (auto it = internals_->backings.find(address); it != internals_->backings.end()) {
        ::munmap(it->second.data, it->second.size);
        internals_->backings.erase(it);
    }
    for (std::uint32_t page = address / kPageSize; page < (address + size) / kPageSize; ++page)
        internals_->page_protection[page] = 0;
    internals_->allocations.erase(address);
    // Blocks starting in the range are forgotten, since other code may later be mapped at the same
    // addresses. Subtracting the start before comparing avoids computing an end address that could
    // wrap.
    for (auto it = internals_->blocks.begin(); it != internals_->blocks.end();)
        it = it->first >= address && it->first - address < size ? internals_->blocks.erase(it) : std::next(it);
}

// Finds the host memory behind a guest range, or null if one mapping does not hold the whole
// range. The caller then has to go through Unicorn, which can cross from one mapping into the
// next.
std::uint8_t* Process::backing(std::uint32_t address, std::size_t length) const {
    // upper_bound gives the first mapping above the address, so the one before it is the sole
    // candidate. The size test below then rejects an address in the hole behind that mapping.
    auto it = internals_->backings.upper_bound(address);
    if (it == internals_->backings.begin()) return nullptr;
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + length > it->second.size) return nullptr;
    return it->second.data + offset;
}

// Changes whole pages, in Unicorn and in page_protection together, so that the guest's own
// accesses and the checks made here agree. With 4 KB pages, 0x1FF0 with size 0x20 covers 0x1000 to
// 0x3000, two pages. The allocation record keeps the protection it was created with.
void Process::set_page_protection(std::uint32_t address, std::uint32_t size, std::uint32_t protection) {
    const std::uint32_t begin = round_down(address, kPageSize);
    const std::uint32_t end = round_up(address + size, kPageSize);
    uc_mem_protect(uc_, begin, end - begin, unicorn_protection(protection));
    drop_translations(begin, end);
    for (std::uint32_t page = begin / kPageSize; page < end / kPageSize; ++page)
        internals_->page_protection[page] = static_cast<std::uint8_t>(protection);
}

// A no-access page counts as mapped, because its page byte is not 0. This is what lets the guest
// accessors tell a protected page from an unmapped one.
bool Process::is_mapped(std::uint32_t address, std::uint32_t length) const {
    return every_page(internals_->page_protection, address, length, [](std::uint8_t p) { return p != 0; });
}

std::uint32_t Process::protection(std::uint32_t address) const { return internals_->page_protection[address / kPageSize]; }

bool Process::readable(std::uint32_t address, std::size_t length) const {
    return every_page(internals_->page_protection, address, length, prot_readable);
}

bool Process::writable(std::uint32_t address, std::size_t length) const {
    return every_page(internals_->page_protection, address, length, prot_writable);
}

// Harness access: page protection is ignored, so no-access pages can be read too. Memory within
// one mapping is copied directly, the rest is read through Unicorn, and unmapped memory throws
// std::out_of_range.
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
    // The top byte is widened to unsigned first; shifted as an int, a value of 0x80 or more would
    // reach the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
float Process::read_f32(std::uint32_t address) const {
    const std::uint32_t bits = read_u32(address);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
// Stops quietly at a zero byte, at max_length or at the first unmapped address and returns what it
// has so far. guest_read_string() raises a fault at an unreadable address instead.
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
    // The direct copy goes past Unicorn, which therefore cannot notice that code changed. Without
    // this call the guest could go on running the old translation of the overwritten bytes.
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

// Tells whether a write to the range could touch code; one executable page is enough. The length
// must be at least 1, as length - 1 selects the last page; write() returns early on empty input
// for this reason among others.
bool Process::executable_range(std::uint32_t address, std::size_t length) const {
    if (!options_.enforce_no_execute) return true;
    for (std::uint64_t page = address / kPageSize; page <= (address + length - 1) / kPageSize; ++page)
        if (prot_executable(internals_->page_protection[page])) return true;
    return false;
}

void Process::forget_blocks(std::uint32_t address, std::size_t length) {
    for (auto it = internals_->blocks.begin(); it != internals_->blocks.end();)
        it = it->first + it->second.size > address && it->first < address + length ? internals_->blocks.erase(it)
                                                                                 : std::next(it);
}

// Clears both caches that depend on code bytes: Unicorn's translations and the block records kept
// here. The early return spares ordinary data writes the walk through the blocks.
void Process::invalidate_code(std::uint32_t address, std::size_t length) {
    if (!executable_range(address, length)) return;
    drop_translations(address, address + static_cast<std::uint64_t>(length));
    forget_blocks(address, length);
}

std::vector<std::uint8_t> Process::guest_read(std::uint32_t address, std::size_t length) {
    // The whole range is checked before copying, so a fault yields no partial data. The fault
    // carries the start of the access.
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
        // Checked byte by byte, so a string that ends just before an unreadable page is still read
        // in full. The fault names the exact byte that could not be read.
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
    // Recorded before the write, because the old bytes are read from memory here; afterwards they
    // would be gone. The check above has already passed, so a refused write leaves no record.
    if (standin::HostImage::contains(address, bytes.size()) && options_.map_host)
        record_host_write(address, read(address, bytes.size()), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), module);
    write(address, bytes);
}

void Process::guest_write_u32(std::uint32_t address, std::uint32_t value, const std::string& module) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    guest_write(address, b, module);
}

// Returns a granularity-aligned start whose pages are all unmapped, or 0 if there is none below
// kStubLibraryBase. The preferred address is tried first, then the space is scanned upwards from
// floor, which must itself be aligned, since the scan moves in whole granules.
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
    // 0x3000 is the commit and reserve bits of virtual_alloc() together, so the pages are usable
    // at once.
    return virtual_alloc(0, size, 0x3000, protection);
}

std::uint32_t Process::heap_alloc(std::uint32_t size, bool zero) {
    // Makes requests of exactly this size fail, so that a caller's handling of a failed allocation
    // can be exercised. 0 turns this off.
    if (refused_heap_size_ != 0 && size == refused_heap_size_) return 0;
    const std::uint32_t address = internals_->heap.allocate(size);
    // Released memory keeps its old contents, so zeroing has to be done explicitly. It covers the
    // requested bytes, not the rounding behind them.
    if (address != 0 && zero) write(address, std::vector<std::uint8_t>(std::max<std::uint32_t>(size, 1), 0));
    return address;
}

std::uint32_t Process::heap_string(const std::string& text) {
    const std::uint32_t address = heap_alloc(static_cast<std::uint32_t>(text.size() + 1), false);
    write_string(address, text);
    return address;
}

std::vector<std::uint32_t> Process::heap_blocks() const {
    std::vector<std::uint32_t> blocks;
    for (const auto& block : internals_->heap.used()) blocks.push_back(block.first);
    return blocks;
}

bool Process::heap_free(std::uint32_t address) { return internals_->heap.release(address); }
std::uint32_t Process::heap_size(std::uint32_t address) const { return internals_->heap.size_of(address); }

// Always moves the block: the new one is allocated first, the common part copied, then the old one
// freed. If the allocation fails, the old block stays valid. For an unknown address the old size
// is 0, so nothing is copied and the call acts as a plain allocation.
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
    // Reserved pages are mapped without access rather than left unmapped. Their page bytes are
    // then not 0, so find_free_range() passes over them, while guest access still faults.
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
        // Passing base as the floor too means a taken base yields a different address or 0, which
        // is treated as failure: a requested address is not silently moved. The size grows by the
        // distance from base to address, so that the end asked for is still covered.
        if (find_free_range(base, size + (address - base), base) != base) return 0;
        map_region(base, size + (address - base), effective);
        // map_region() stored the effective protection, which is no access for a mere reservation.
        // virtual_query() reports this field as the allocation's protection, so it takes the
        // requested value.
        internals_->allocations[base].protection = protection;
        return (type & kReserve) ? base : round_down(address, kPageSize);
    }
    const std::uint32_t base = find_free_range(0, size, kVirtualFloor);
    if (base == 0) return 0;
    map_region(base, size, effective);
    internals_->allocations[base].protection = protection;
    return base;
}

// Frees a whole allocation and needs its exact base; an address inside it is refused. Image
// mappings and memory below kVirtualFloor are refused as well.
bool Process::virtual_free(std::uint32_t address) {
    auto it = internals_->allocations.find(address);
    if (it == internals_->allocations.end() || it->second.type != AllocationRecord::Type::Private || address < kVirtualFloor)
        return false;
    unmap_region(address, it->second.size);
    return true;
}

// Checks the whole range before changing anything, so a refusal leaves the pages and old
// untouched. On success old holds the previous protection of the first page, even if later pages
// differed.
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
    // Created on first use; 0x100000 pages of 4 KB cover the 32-bit address space.
    if (internals_->protection_locked.empty()) internals_->protection_locked.assign(0x100000, false);
    for (std::uint32_t page = round_down(address, kPageSize); page < address + size; page += kPageSize)
        internals_->protection_locked[page / kPageSize] = true;
}

// Describes the run of pages from the address onwards that share one protection, cut at the end of
// their allocation. With 4 KB pages, if the third of four pages differs, a query on the first
// reports 0x2000 bytes. Adding the size to the reported base gives the next address to query,
// which is how a caller walks the address space.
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
    // In a gap, the region extends to the next allocation, or to 0x80000000 if there is none. The
    // fallback to one page keeps the subtraction from wrapping when the page lies at or above that
    // limit.
    const std::uint32_t next = it == internals_->allocations.end() ? 0x80000000u : it->first;
    info = {page, 0, 0, next > page ? next - page : kPageSize, 0x10000, kPageNoAccess, 0};
    return address < 0x80000000u;
}

}  // namespace emu
