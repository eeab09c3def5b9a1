#include "emu/standin_host.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace emu {

namespace {

// The addresses in this group belong to the host's base layout and must go through translate()
// before they are used.
constexpr std::uint32_t kParameters = 0x7D7438;
// Each parameter is one 32-bit word, so the last one lies 124 bytes after the first. Script calls
// that ask for more than this many are turned into faults.
constexpr unsigned kParameterCount = 32;
constexpr std::uint32_t kScriptSpace = 0x821280;
constexpr std::uint32_t kLocalMatrixPreset = 0x7D74C0;  // attachment word, flag byte
constexpr std::uint32_t kLocalMatrixAttachment = 0x7D74C8;
constexpr unsigned kLocalCount = 18;
constexpr std::uint32_t kPlayerRecords = 0x94AD28;
constexpr std::uint32_t kPlayerRecordSize = 0x170;
constexpr std::uint32_t kPlayerInFocus = 0xA10AFB;

// Host variables that hold the pool objects, and the pools' lookup routines.
struct PoolPlace {
    std::uint32_t variable;
    std::uint32_t lookup;
    const char* name;
};
constexpr PoolPlace kPoolPlaces[3] = {
    {0xA0FDE4, 0x451C70, "vehicle"},
    {0x97F2AC, 0x451CB0, "character"},
    {0x94DBE0, 0x451C30, "object"},
};
// Every slot is one page of its own (the host's entities are smaller), so
// that a free slot can be closed to emulated code: a use of a freed entity
// through a pointer kept from before faults at once.
constexpr std::uint32_t kSlotBytes = 0x1000;
constexpr std::uint32_t kCharacterHandleRoutine = 0x451CF0;
constexpr std::uint32_t kPoolCapacity = 32;
// The generations that take_slot gives out run from 1 to 0x7F, so none of them can be mistaken for
// this mark.
constexpr std::uint8_t kFreeSlot = 0x80;
constexpr std::uint8_t kFreedByte = 0xDD;  // what a freed entity's memory holds

// The dispatch routines of the stand-in interpreter and their tables.
struct CommandRange {
    std::uint16_t first, last;  // commands of the range
    std::uint32_t routine;      // base layout
    std::uint32_t table;        // the host's table
    // Can lie above first: commands 300 to 310 belong to the second range, but its table begins at
    // 311.
    std::uint16_t table_first;  // command of the table's first entry
    // Can end before last: 98 entries from 1100 reach up to 1197, so 1198 and 1199 have a routine
    // and no entry.
    std::uint16_t entries;
};
constexpr CommandRange kRanges[] = {
    {100, 199, 0x44A000, 0x688D0C, 100, 100},  {300, 399, 0x453671, 0x6896A4, 311, 89},
    {500, 599, 0x44A200, 0x689B1C, 500, 100},  {600, 699, 0x456E21, 0x689A7C, 657, 40},
    {700, 799, 0x44A400, 0x6898EC, 700, 100},  {800, 899, 0x44A600, 0x68A100, 800, 100},
    {900, 999, 0x44A800, 0x689F58, 900, 100},  {1000, 1099, 0x44AA00, 0x6D7504, 1000, 100},
    {1100, 1199, 0x44AC00, 0x6D737C, 1100, 98},
};
// Gives null in the gaps, such as 200 to 299 or 400 to 499, so callers have to test the result.
const CommandRange* range_of(std::uint16_t opcode) {
    for (const auto& range : kRanges)
        if (opcode >= range.first && opcode <= range.last) return &range;
    return nullptr;
}

// What a routine has in the callee-saved registers at its entry; none of
// these is mapped, so that a return to one of them stops the run.
constexpr std::uint32_t kEntryEbx = 0x0EB00EB0, kEntryEsi = 0x0E510E51, kEntryEdi = 0x0ED10ED1,
                        kEntryEbp = 0x0EB90EB9;
// A routine that leaves its stack in order returns here, and the run stops. Like the entry values
// above, it differs from the other stops, so the stop address tells what was popped.
constexpr std::uint32_t kCaller = 0x0CA11E00;  // return address of the routine

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Copies the bits without converting the number: 1.0f gives 0x3F800000.
std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Host routines whose stand-ins only record their calls and return a value:
// base-layout address, name, convention, 32-bit arguments, float result.
struct RecordingRoutine {
    std::uint32_t address;
    const char* name;
    Convention convention;
    unsigned args;
    bool float_result;
};
constexpr RecordingRoutine kRecordingRoutines[] = {
    {0x4DB310, "remove entity from world", Convention::Cdecl, 1, false},
    {0x4DB3F0, "add entity to world", Convention::Cdecl, 1, false},
    {0x4B9010, "entity touches entity", Convention::Thiscall, 1, false},
    {0x4BC120, "player entity", Convention::Cdecl, 0, false},
    {0x4BC1E0, "player vehicle", Convention::Cdecl, 0, false},
    {0x4DD300, "zone of position", Convention::Cdecl, 1, false},
    {0x4D5540, "ground height", Convention::Cdecl, 2, true},
    {0x4429E0, "set restart point", Convention::Cdecl, 2, false},
    {0x648AC0, "debug text", Convention::Cdecl, 1, false},
    {0x429F90, "player state changed", Convention::Thiscall, 0, false},
    {0x4418C0, "add pickup", Convention::Cdecl, 9, false},
    {0x5F9940, "object command 5F9940", Convention::Thiscall, 1, false},
    {0x5F9960, "object command 5F9960", Convention::Thiscall, 2, false},
    {0x4340F0, "routine 4340F0", Convention::Cdecl, 3, false},
    {0x4D2110, "record updated", Convention::Thiscall, 0, false},
    {0x5B7F00, "vehicle reaches item", Convention::Thiscall, 4, false},
    {0x4DF240, "matrix translate", Convention::Thiscall, 3, false},
    {0x4DF8F0, "matrix update", Convention::Thiscall, 0, false},
    {0x4DF590, "matrix rotate", Convention::Thiscall, 1, false},
    {0x4DF3B0, "matrix set heading", Convention::Thiscall, 1, false},
    {0x489360, "entity update", Convention::Thiscall, 0, false},
    {0x5778B0, "world to screen", Convention::Cdecl, 5, false},
    {0x576FE0, "draw sprite", Convention::Cdecl, 11, false},
    {0x649BA0, "render state", Convention::Cdecl, 2, false},
    {0x460040, "routine 460040", Convention::Cdecl, 0, false},
    {0x40E310, "routine 40E310", Convention::Cdecl, 2, false},
    {0x40B5F0, "routine 40B5F0", Convention::Cdecl, 1, false},
    {0x59E620, "construct vehicle", Convention::Thiscall, 2, false},
    {0x4BAEE0, "vehicle update", Convention::Thiscall, 0, false},
    {0x4D0ED0, "routine 4D0ED0", Convention::Cdecl, 0, false},
    {0x4D0E50, "routine 4D0E50", Convention::Cdecl, 0, false},
    {0x429B60, "show text", Convention::Cdecl, 10, false},
    {0x5B8E60, "vehicle set driver", Convention::Thiscall, 1, false},
    {0x5B8D50, "vehicle add passenger", Convention::Thiscall, 2, false},
    {0x4F7920, "character routine 4F7920", Convention::Thiscall, 0, false},
    {0x512520, "character enters vehicle", Convention::Thiscall, 2, false},
    {0x4A6D90, "routine 4A6D90", Convention::Cdecl, 1, false},
    {0x4A6E80, "routine 4A6E80", Convention::Cdecl, 1, false},
    {0x42B730, "filtered routine", Convention::Thiscall, 0, false},
    {0x6499F0, "random number", Convention::Cdecl, 0, false},
    {0x4A6D80, "routine 4A6D80", Convention::Cdecl, 0, false},
    {0x5ABA10, "routine 5ABA10", Convention::Thiscall, 0, false},
    {0x521F10, "character routine 521F10", Convention::Thiscall, 2, false},
    {0x5226B0, "character routine 5226B0", Convention::Thiscall, 1, false},
    {0x5A9850, "damage state", Convention::Thiscall, 1, false},
    {0x59B2A0, "damage routine 59B2A0", Convention::Thiscall, 3, false},
    {0x54FF30, "set text colour", Convention::Cdecl, 1, false},
    {0x550170, "set text drop colour", Convention::Cdecl, 1, false},
};
// Recording routines that hand out memory (unless a result is set).
struct MemoryRoutine {
    std::uint32_t address;
    const char* name;
    Convention convention;
    unsigned args;
    std::uint32_t size;  // 0: as many bytes as the first argument says
};
// Those that hand out a slot of an entity pool: the host's vehicles and
// objects live there.
constexpr std::pair<std::uint32_t, EntityKind> kPoolMemoryRoutines[] = {
    {0x5BAB20, EntityKind::Vehicle},
    {0x4E4070, EntityKind::Object},
};
// The first two are also in the pool list above and so hand out entity slots as long as the
// request fits one; the other two get heap blocks.
constexpr MemoryRoutine kMemoryRoutines[] = {
    {0x4E4070, "allocate object memory", Convention::Cdecl, 1, 0},
    {0x5BAB20, "allocate vehicle memory", Convention::Cdecl, 0, 0x600},
    {0x4AB060, "host record", Convention::Cdecl, 1, 0x100},
    {0x584F30, "text of key", Convention::Thiscall, 1, 0x100},
};

}  // namespace

ScriptArg ScriptArg::f32(float v) { return {Type::Float, float_bits(v), {}}; }

// Text has no type byte: it is eight bytes, cut off or filled with zeros, so "AB" becomes 41 42
// and six zeros. The others are a type byte and an operand with its lowest byte first, so an Int16
// of 0x1234 becomes the type, 34, 12. read_parameters relies on these widths.
std::vector<std::uint8_t> ScriptArg::encode() const {
    std::vector<std::uint8_t> bytes;
    auto put = [&](std::uint32_t v, unsigned width) {
        for (unsigned i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    if (type == Type::Text) {
        std::string padded = text.substr(0, 8);
        padded.resize(8, '\0');
        bytes.assign(padded.begin(), padded.end());
        return bytes;
    }
    bytes.push_back(static_cast<std::uint8_t>(type));
    switch (type) {
        case Type::Int8: put(value, 1); break;
        case Type::Int16:
        case Type::Global:
        // For a global the 16 bits are a byte offset into the script space, for a local an index
        // of a word.
        case Type::Local: put(value, 2); break;
        default: put(value, 4); break;
    }
    return bytes;
}

std::string CommandResult::describe() const {
    std::string text = run.describe();
    if (!frame_error.empty()) text += "\nframe: " + frame_error;
    return text;
}

StandInHost::StandInHost(Process& process) : process_(process) {
    if (!process_.options().map_host) throw std::logic_error("the stand-in host needs the host image");
    for (int k = 0; k < 3; ++k) {
        Pool& p = pools_[k];
        p.entity_size = kSlotBytes;
        p.capacity = kPoolCapacity;
        const std::uint32_t block = process_.heap_alloc(p.entity_size * p.capacity + kSlotBytes);
        p.entries = (block + kSlotBytes - 1) & ~(kSlotBytes - 1);
        for (std::uint32_t index = 0; index < p.capacity; ++index) close_slot(p, index);
        p.flags = process_.heap_alloc(p.capacity);
        process_.write(p.flags, std::vector<std::uint8_t>(p.capacity, kFreeSlot));
        p.object = process_.heap_alloc(0x14);
        process_.write_u32(p.object + 0x0, p.entries);
        process_.write_u32(p.object + 0x4, p.flags);
        process_.write_u32(p.object + 0x8, p.capacity);
        process_.write_u32(p.object + 0xC, 0xFFFFFFFF);
        p.vtable = process_.heap_alloc(16);
        process_.write_u32(p.vtable + 8, process_.translate(kEntityDestructor));
        process_.write_u32(process_.translate(kPoolPlaces[k].variable), p.object);
    }
    script_ = new_script();
    install_routines();
}

std::uint32_t StandInHost::new_script() { return process_.heap_alloc(kScriptObjectSize); }
std::uint32_t StandInHost::script_space() const { return process_.translate(kScriptSpace); }
std::uint32_t StandInHost::parameter_address(unsigned index) const { return process_.translate(kParameters) + 4 * index; }
std::uint32_t StandInHost::parameter(unsigned index) const { return process_.read_u32(parameter_address(index)); }
// The offset counts bytes, while set_local takes an index of words, in keeping with the operands
// of script arguments.
void StandInHost::set_global(std::uint16_t offset, std::uint32_t value) { process_.write_u32(script_space() + offset, value); }
std::uint32_t StandInHost::global(std::uint16_t offset) const { return process_.read_u32(script_space() + offset); }
void StandInHost::set_local(unsigned index, std::uint32_t value) {
    process_.write_u32(script_ + kScriptLocals + 4 * index, value);
}
std::uint32_t StandInHost::local(unsigned index) const { return process_.read_u32(script_ + kScriptLocals + 4 * index); }

// The records lie 0x170 bytes apart, so record 2 begins 0x2E0 bytes after the first. The first
// word of a record is the address of the player's character.
std::uint32_t StandInHost::player_record(unsigned index) const {
    return process_.translate(kPlayerRecords) + kPlayerRecordSize * index;
}
void StandInHost::set_player_character(unsigned index, std::uint32_t character) {
    process_.write_u32(player_record(index), character);
}
void StandInHost::set_player_in_focus(std::uint8_t index) { process_.write_u8(process_.translate(kPlayerInFocus), index); }

// ---------------------------------------------------------------- entities

std::uint32_t StandInHost::take_slot(Pool& p) {
    for (std::uint32_t index = 0; index < p.capacity; ++index) {
        if (process_.read_u8(p.flags + index) != kFreeSlot) continue;
        const auto generation = static_cast<std::uint8_t>(1 + (p.used++ % 0x7F));
        process_.write_u8(p.flags + index, generation);
        open_slot(p, index);
        process_.write(p.entries + index * p.entity_size, std::vector<std::uint8_t>(p.entity_size, 0));
        return index;
    }
    return p.capacity;
}

void StandInHost::free_slot(Pool& p, std::uint32_t index) {
    clear_references(p.entries + index * p.entity_size);
    process_.write_u8(p.flags + index, kFreeSlot);
    process_.write(p.entries + index * p.entity_size, std::vector<std::uint8_t>(p.entity_size, kFreedByte));
    close_slot(p, index);
}

// As the game does when it deletes an entity: every reference registered
// to it (0x4C6AC0) that still names it is set to null.
void StandInHost::clear_references(std::uint32_t entity) {
    const auto it = references_.find(entity);
    if (it == references_.end()) return;
    for (std::uint32_t reference : it->second)
        if (!freed_slot_at(reference) && process_.read_u32(reference) == entity) process_.write_u32(reference, 0);
    references_.erase(it);
}

void StandInHost::open_slot(Pool& p, std::uint32_t index) { protect_slot(p, index, kPageReadWrite); }
void StandInHost::close_slot(Pool& p, std::uint32_t index) { protect_slot(p, index, kPageNoAccess); }
void StandInHost::protect_slot(Pool& p, std::uint32_t index, std::uint32_t protection) {
    std::uint32_t old = 0;
    if (!process_.virtual_protect(p.entries + index * p.entity_size, p.entity_size, protection, old))
        throw std::logic_error("cannot change the protection of a stand-in pool slot");
}

std::optional<StandInHost::FreedSlot> StandInHost::freed_slot_at(std::uint32_t address) const {
    for (int k = 0; k < 3; ++k) {
        const Pool& p = pools_[k];
        if (address < p.entries || address - p.entries >= p.entity_size * p.capacity) continue;
        const std::uint32_t index = (address - p.entries) / p.entity_size;
        if (process_.read_u8(p.flags + index) != kFreeSlot) return std::nullopt;
        return FreedSlot{static_cast<EntityKind>(k), index, p.entries + index * p.entity_size};
    }
    return std::nullopt;
}

// Returns a handle, not an address: slot 3 with generation 5 gives 0x305. Only the virtual table
// and the position are filled in; the rest is zero. A full pool throws, as that is a mistake in
// the set-up and not something for emulated code to see.
std::uint32_t StandInHost::add_entity(EntityKind kind, float x, float y, float z) {
    Pool& p = pool(kind);
    const std::uint32_t index = take_slot(p);
    if (index == p.capacity) throw std::runtime_error("stand-in pool is full");
    const std::uint32_t address = p.entries + index * p.entity_size;
    process_.write_u32(address, p.vtable);
    process_.write_f32(address + 0x34, x);
    process_.write_f32(address + 0x38, y);
    process_.write_f32(address + 0x3C, z);
    return (index << 8) | process_.read_u8(p.flags + index);
}

// Goes by the flag bytes, so slots that were handed out as memory count too, constructed or not.
std::uint32_t StandInHost::entity_count(EntityKind kind) const {
    const Pool& p = pool(kind);
    std::uint32_t count = 0;
    for (std::uint32_t index = 0; index < p.capacity; ++index) count += process_.read_u8(p.flags + index) != kFreeSlot;
    return count;
}

// The lookup comes first, so a stale handle or a second removal returns false and leaves a newer
// entity in the slot untouched.
bool StandInHost::remove_entity(EntityKind kind, std::uint32_t handle) {
    if (lookup(kind, handle) == 0) return false;
    free_slot(pool(kind), handle >> 8);
    return true;
}

// Does for an address what remove_entity does for a handle. False means that no live entity of
// this kind starts there, which lets the destructor try one kind after the other.
bool StandInHost::release_entity(EntityKind kind, std::uint32_t address) {
    const std::uint32_t handle = handle_of(kind, address);
    if (handle == 0xFFFFFFFF) return false;
    free_slot(pool(kind), handle >> 8);
    return true;
}

std::uint32_t StandInHost::lookup(EntityKind kind, std::uint32_t handle) const {
    const Pool& p = pool(kind);
    const std::uint32_t index = handle >> 8;
    // The index is tested first, so no flag beyond the pool is read. The last test is needed
    // because a free slot's flag would match a handle such as 0x380.
    if (index >= p.capacity || process_.read_u8(p.flags + index) != (handle & 0xFF) || (handle & 0xFF) == kFreeSlot)
        return 0;
    return p.entries + index * p.entity_size;
}

std::uint32_t StandInHost::entity(EntityKind kind, std::uint32_t handle) const { return lookup(kind, handle); }
bool StandInHost::is_alive(EntityKind kind, std::uint32_t handle) const { return lookup(kind, handle) != 0; }

// The reverse of lookup, with 0xFFFFFFFF for no entity. The address must be the exact start of a
// slot: in the character pool entries + 0xE00 is slot 2, while entries + 0xE04 leaves a remainder
// of 4. The lower bound is tested first because the subtraction is unsigned.
std::uint32_t StandInHost::handle_of(EntityKind kind, std::uint32_t address) const {
    const Pool& p = pool(kind);
    if (address < p.entries || (address - p.entries) % p.entity_size != 0) return 0xFFFFFFFF;
    const std::uint32_t index = (address - p.entries) / p.entity_size;
    if (index >= p.capacity) return 0xFFFFFFFF;
    const std::uint8_t flag = process_.read_u8(p.flags + index);
    return flag == kFreeSlot ? 0xFFFFFFFF : (index << 8) | flag;
}

std::string StandInHost::describe(const FreedSlot& slot) {
    return std::string(kPoolPlaces[static_cast<int>(slot.kind)].name) + " pool slot " + std::to_string(slot.index) +
           " (" + hex(slot.address) + ")";
}

std::vector<std::uint32_t> StandInHost::remove_mission_objects() {
    Pool& p = pool(EntityKind::Object);
    std::vector<std::uint32_t> freed;
    for (std::uint32_t index = 0; index < p.capacity; ++index) {
        const std::uint32_t address = p.entries + index * p.entity_size;
        if (process_.read_u8(p.flags + index) == kFreeSlot || process_.read_u8(address + kObjectCreatedBy) != kMissionObject)
            continue;
        free_slot(p, index);
        freed.push_back(address);
    }
    return freed;
}

std::vector<std::uint32_t> StandInHost::mission_objects() const {
    const Pool& p = pool(EntityKind::Object);
    std::vector<std::uint32_t> handles;
    for (std::uint32_t index = 0; index < p.capacity; ++index) {
        const std::uint8_t flag = process_.read_u8(p.flags + index);
        if (flag != kFreeSlot && process_.read_u8(p.entries + index * p.entity_size + kObjectCreatedBy) == kMissionObject)
            handles.push_back(index << 8 | flag);
    }
    return handles;
}

RunResult StandInHost::clear_world() { return process_.call(process_.translate(kWorldClear), {}, Convention::Cdecl); }

// Both fields change together, so emulated code gets the same answer whichever it tests. A vehicle
// of 0 takes the character out.
void StandInHost::seat(std::uint32_t character, std::uint32_t vehicle) {
    process_.write_u32(character + 0x3A8, vehicle);
    process_.write_u8(character + 0x3AC, vehicle != 0 ? 1 : 0);
}

// ---------------------------------------------------------------- routines

void StandInHost::record(CallContext& call, std::uint32_t address, const std::string& name, unsigned args) {
    // Logs the base-layout address, which is also what calls_to is asked for, so tests need not
    // know where the image lies. The arguments are copied now because their stack words do not
    // outlast the call.
    RoutineCall c{name, address, call.ecx(), {}, call.return_address()};
    for (unsigned i = 0; i < args; ++i) c.args.push_back(call.arg(i));
    calls_.push_back(std::move(c));
}

// The host's routines work on the entity they are given (the object of a
// thiscall, or the first argument): one that the game freed is a use of
// freed memory, as a read of it is.
void StandInHost::refuse_freed(CallContext& call, const std::string& name, Convention convention, unsigned args) const {
    for (const std::uint32_t given : {convention == Convention::Thiscall ? call.ecx() : 0u, args != 0 ? call.arg(0) : 0u})
        if (const auto freed = freed_slot_at(given))
            throw GuestFault{"use of freed memory", given, name + " given " + describe(*freed) + ", which the game freed"};
}

std::vector<RoutineCall> StandInHost::calls_to(std::uint32_t base_address) const {
    std::vector<RoutineCall> matching;
    for (const auto& c : calls_)
        if (c.address == base_address) matching.push_back(c);
    return matching;
}

// Holds for all later calls of the routine until it is set again. For a memory routine it takes
// the place of an allocation.
void StandInHost::set_result(std::uint32_t base_address, std::uint32_t value) { results_[base_address] = value; }
// The request counts from 0: a 0 refuses the next call, a 2 lets two calls pass and refuses the
// third. Several can wait for the same routine.
void StandInHost::refuse_memory(std::uint32_t base_address, unsigned request) { refusals_[base_address].push_back(request); }

std::uint32_t StandInHost::hand_out_memory(CallContext& call, std::uint32_t address, std::uint32_t size) {
    bool refused = false;
    auto& countdowns = refusals_[address];
    // All countdowns move on with each call, even if one of them refuses it, so each counts from
    // the moment it was queued. With {0, 2} the first call is refused and leaves {1}, the second
    // passes and leaves {0}, the third is refused.
    for (auto it = countdowns.begin(); it != countdowns.end();) {
        if (*it == 0) {
            refused = true;
            it = countdowns.erase(it);
        } else {
            --*it;
            ++it;
        }
    }
    // Comes before the set result, so a routine with a fixed result can still be made to fail.
    // Emulated code sees a null pointer.
    if (refused) return 0;
    if (auto it = results_.find(address); it != results_.end()) return it->second;
    // A size of 0 in the table means that the first argument says how many bytes. At least 4 are
    // given, so a request for none still gets a block.
    const std::uint32_t bytes = std::max<std::uint32_t>(size != 0 ? size : call.arg(0), 4);
    for (const auto& [routine, kind] : kPoolMemoryRoutines) {
        Pool& p = pool(kind);
        // A request larger than a slot goes on to the heap. A vehicle's 0x600 bytes fill its slot
        // exactly and still fit.
        if (routine != address || bytes > p.entity_size) continue;
        const std::uint32_t index = take_slot(p);
        // A full pool returns null and does not fall back to the heap. The slot is cleared but has
        // no virtual table yet; for objects the "construct object" routine adds it.
        return index == p.capacity ? 0 : p.entries + index * p.entity_size;
    }
    const std::uint32_t block = process_.heap_alloc(bytes);
    // Only heap blocks are noted here; pool slots are tracked by their flags.
    host_memory_.push_back(block);
    return block;
}
// Kept as bits in the same map as whole numbers, so it replaces a value from set_result for that
// routine.
void StandInHost::set_float_result(std::uint32_t base_address, float value) { results_[base_address] = float_bits(value); }

void StandInHost::add_recording_routine(std::uint32_t address, const char* name, Convention convention, unsigned args,
                                        bool float_result) {
    process_.set_host_routine(address, {name, convention, args,
                                        [this, address, name = std::string(name), convention, args](CallContext& call) {
                                            refuse_freed(call, name, convention, args);
                                            record(call, address, name, args);
                                            auto it = results_.find(address);
                                            return it == results_.end() ? 0u : it->second;
                                        },
                                        float_result});
}

// The first argument is the address of the script position, the second the number of parameters.
// Each value goes into the parameter block, and the position is written back after the last one,
// so a fault halfway leaves the position where it was while the parameters read so far are already
// stored.
std::uint32_t StandInHost::read_parameters(CallContext& call) {
    const std::uint32_t position_address = call.arg(0);
    // The low 16 bits count, with their sign: 0xFFFF is -1 and is refused, whatever the upper half
    // holds.
    const auto count = static_cast<std::int16_t>(call.arg(1) & 0xFFFF);
    if (count < 0 || count > static_cast<std::int16_t>(kParameterCount))
        throw GuestFault{"bad script call", call.arg(1), "read of " + std::to_string(count) + " parameters"};
    Process& p = process_;
    std::uint32_t position = p.guest_read_u32(position_address);
    const std::uint32_t space = script_space();
    // Bytes are checked one at a time, so an operand that crosses the end of the script space
    // faults at the first byte outside.
    auto byte_at = [&](std::uint32_t offset) {
        if (offset >= kScriptSpaceSize) throw GuestFault{"script position outside the script space", space + offset, {}};
        return p.read_u8(space + offset);
    };
    auto value_at = [&](std::uint32_t offset, unsigned width) {
        std::uint32_t v = 0;
        // Lowest byte first: 34 12 with width 2 gives 0x1234.
        for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(byte_at(offset + i)) << (8 * i);
        return v;
    };
    for (int i = 0; i < count; ++i) {
        const std::uint8_t type = byte_at(position);
        std::uint32_t value = 0;
        switch (static_cast<ScriptArg::Type>(type)) {
            case ScriptArg::Type::Int32:
            case ScriptArg::Type::Float: value = value_at(position + 1, 4); position += 5; break;
            // The sign is extended to 32 bits, so FF becomes 0xFFFFFFFF. The position passes the
            // type byte and one operand byte.
            case ScriptArg::Type::Int8: value = static_cast<std::uint32_t>(static_cast<std::int8_t>(value_at(position + 1, 1))); position += 2; break;
            case ScriptArg::Type::Int16: value = static_cast<std::uint32_t>(static_cast<std::int16_t>(value_at(position + 1, 2))); position += 3; break;
            case ScriptArg::Type::Global: value = p.read_u32(space + value_at(position + 1, 2)); position += 3; break;
            case ScriptArg::Type::Local: {
                const std::uint32_t index = value_at(position + 1, 2);
                if (index >= kLocalCount) throw GuestFault{"bad script local", index, {}};
                // Locals come from the script in ECX, the one the routine was called on, which
                // need not be script_.
                value = p.read_u32(call.ecx() + kScriptLocals + 4 * index);
                position += 3;
                break;
            }
            default:
                // Text arguments have no type byte and cannot be fetched this way; their first
                // character would be taken for a type.
                throw GuestFault{"bad script parameter", space + position,
                                 "type " + std::to_string(type) + " at position " + hex(position) + " (parameter " +
                                     std::to_string(i) + " of " + std::to_string(count) + ")"};
        }
        p.write_u32(parameter_address(static_cast<unsigned>(i)), value);
    }
    p.write_u32(position_address, position);
    return 0;
}

// The counterpart of read_parameters: copies words of the parameter block into the variables named
// at the script position. As there, the position is written back at the end, so a fault leaves it
// unchanged while earlier results stay stored.
std::uint32_t StandInHost::write_results(CallContext& call) {
    const std::uint32_t position_address = call.arg(0);
    const auto count = static_cast<std::int16_t>(call.arg(1) & 0xFFFF);
    if (count < 0 || count > static_cast<std::int16_t>(kParameterCount))
        throw GuestFault{"bad script call", call.arg(1), "write of " + std::to_string(count) + " results"};
    Process& p = process_;
    std::uint32_t position = p.guest_read_u32(position_address);
    const std::uint32_t space = script_space();
    for (int i = 0; i < count; ++i) {
        // A result is a type byte and a 16-bit operand, so the last position that fits is three
        // bytes before the end.
        if (position + 3 > kScriptSpaceSize) throw GuestFault{"script position outside the script space", space + position, {}};
        const std::uint8_t type = p.read_u8(space + position);
        const std::uint32_t operand = p.read_u16(space + position + 1);
        std::uint32_t target = 0;
        if (type == static_cast<std::uint8_t>(ScriptArg::Type::Global)) {
            target = space + operand;
        } else if (type == static_cast<std::uint8_t>(ScriptArg::Type::Local) && operand < kLocalCount) {
            target = call.ecx() + kScriptLocals + 4 * operand;
        } else {
            // Constants end up here, and so does a local whose index is kLocalCount or more.
            throw GuestFault{"bad script result", space + position,
                             "result " + std::to_string(i) + " is not a variable (type " + std::to_string(type) + ")"};
        }
        const std::uint32_t value = p.read_u32(parameter_address(static_cast<unsigned>(i)));
        p.write_u32(target, value);
        // Target address and value in script order; run_command empties the list before a command
        // and returns it afterwards.
        written_.emplace_back(target, value);
        position += 3;
    }
    p.write_u32(position_address, position);
    return 0;
}

void StandInHost::install_routines() {
    process_.set_host_routine(0x451010, {"read script parameters", Convention::Thiscall, 2,
                                         [this](CallContext& call) { return read_parameters(call); }});
    process_.set_host_routine(0x450E50, {"write script results", Convention::Thiscall, 2,
                                         [this](CallContext& call) { return write_results(call); }});
    process_.set_host_routine(0x463F00, {"set condition result", Convention::Thiscall, 1, [this](CallContext& call) {
                                             condition_ = (call.arg(0) & 0xFF) != 0;
                                             process_.write_u8(call.ecx() + kScriptCondition, *condition_ ? 1 : 0);
                                             return 0u;
                                         }});
    for (int k = 0; k < 3; ++k) {
        const auto kind = static_cast<EntityKind>(k);
        process_.set_host_routine(kPoolPlaces[k].lookup,
                                  {std::string(kPoolPlaces[k].name) + " lookup", Convention::Thiscall, 1,
                                   [this, kind, k](CallContext& call) {
                                       if (call.ecx() != pool(kind).object)
                                           throw GuestFault{"bad pool", call.ecx(),
                                                            std::string(kPoolPlaces[k].name) +
                                                                " lookup called on an object that is not the " +
                                                                kPoolPlaces[k].name + " pool"};
                                       return lookup(kind, call.arg(0));
                                   }});
    }
    process_.set_host_routine(kCharacterHandleRoutine, {"character handle", Convention::Thiscall, 1, [this](CallContext& call) {
                                                            if (call.ecx() != pool(EntityKind::Character).object)
                                                                throw GuestFault{"bad pool", call.ecx(), "not the character pool"};
                                                            return handle_of(EntityKind::Character, call.arg(0));
                                                        }});
    process_.set_host_routine(kEntityDestructor, {"destroy entity", Convention::Thiscall, 1, [this](CallContext& call) {
                                                      refuse_freed(call, "destroy entity", Convention::Thiscall, 0);
                                                      record(call, kEntityDestructor, "destroy entity", 1);
                                                      const std::uint32_t address = call.ecx();
                                                      for (int k = 0; k < 3; ++k) {
                                                          if (!release_entity(static_cast<EntityKind>(k), address)) continue;
                                                          destroyed_.push_back(address);
                                                          return address;
                                                      }
                                                      throw GuestFault{"bad entity", address, "destroyed twice or not an entity"};
                                                  }});
    process_.set_host_routine(kMissionObjectRemoval, {"remove mission objects", Convention::Cdecl, 0, [this](CallContext&) {
                                                          remove_mission_objects();
                                                          return 0u;
                                                      }});
    process_.set_host_routine(0x6445F0, {"release matrix attachment", Convention::Cdecl, 1, [this](CallContext& call) {
                                             record(call, 0x6445F0, "release matrix attachment", 1);
                                             if (call.arg(0) == process_.translate(kLocalMatrixAttachment)) ++matrix_releases_;
                                             return 0u;
                                         }});
    for (const auto& r : kRecordingRoutines) add_recording_routine(r.address, r.name, r.convention, r.args, r.float_result);
    for (const auto& r : kMemoryRoutines)
        process_.set_host_routine(r.address, {r.name, r.convention, r.args, [this, r](CallContext& call) {
                                                  record(call, r.address, r.name, r.args);
                                                  return hand_out_memory(call, r.address, r.size);
                                              }});
    // An entity's reference: the pointer at the argument names the entity
    // (ECX), and the game sets it to null when it deletes the entity.
    process_.set_host_routine(0x4C6AC0, {"register entity reference", Convention::Thiscall, 1, [this](CallContext& call) {
                                             refuse_freed(call, "register entity reference", Convention::Thiscall, 1);
                                             record(call, 0x4C6AC0, "register entity reference", 1);
                                             references_[call.ecx()].push_back(call.arg(0));
                                             return 0u;
                                         }});
    // The colour constructor: red, green, blue, alpha into the four bytes at ECX.
    process_.set_host_routine(0x541570, {"construct colour", Convention::Thiscall, 4, [this](CallContext& call) {
                                             record(call, 0x541570, "construct colour", 4);
                                             const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(call.arg(0)),
                                                                           static_cast<std::uint8_t>(call.arg(1)),
                                                                           static_cast<std::uint8_t>(call.arg(2)),
                                                                           static_cast<std::uint8_t>(call.arg(3))};
                                             process_.guest_write(call.ecx(), rgba, "gta-vc.exe");
                                             return call.ecx();
                                         }});
    // An object made in a slot of the object pool gets the pool's virtual
    // table, so that it can be destroyed like every entity.
    process_.set_host_routine(0x4E41B0, {"construct object", Convention::Thiscall, 2, [this](CallContext& call) {
                                             record(call, 0x4E41B0, "construct object", 2);
                                             if (auto it = results_.find(0x4E41B0); it != results_.end()) return it->second;
                                             if (handle_of(EntityKind::Object, call.ecx()) != 0xFFFFFFFF)
                                                 process_.write_u32(call.ecx(), pool(EntityKind::Object).vtable);
                                             return call.ecx();
                                         }});
}

// ---------------------------------------------------------------- commands

void StandInHost::set_local_matrix_attached(bool attached) {
    // Remembered for run_command, which expects a release from the 800 range only when an
    // attachment was preset.
    local_matrix_attached_ = attached;
    process_.write_u32(process_.translate(kLocalMatrixPreset), attached ? process_.translate(kLocalMatrixAttachment) : 0);
    process_.write_u8(process_.translate(kLocalMatrixPreset) + 4, attached ? 1 : 0);
}

// The address is in the base layout and still needs translate(); 0 means that no range holds the
// command.
std::uint32_t StandInHost::command_routine(std::uint16_t opcode) {
    const CommandRange* range = range_of(opcode);
    return range == nullptr ? 0 : range->routine;
}

// Gives the address of the command's table entry in the process, or 0 when the routine's range
// check would turn the command away.
std::uint32_t StandInHost::dispatch_slot(std::uint16_t opcode) const {
    const CommandRange* range = range_of(opcode);
    if (range == nullptr) return 0;
    std::uint32_t table = process_.translate(range->table);
    std::uint32_t first = range->table_first;
    std::uint32_t last_index = range->entries - 1u;
    // The two routines whose range check and table a hook may replace.
    if (range->first == 300) {
        // The instruction adds the negated first command, so negating once more gives it back: for
        // 311 the operand is 0xFFFFFEC9, and 0 - 0xFFFFFEC9 is 311. Read from the code at each
        // call, so a changed operand counts at once.
        first = 0u - process_.read_u32(process_.translate(0x453684));  // add eax, -first
        // The bound is a single byte, so a table reached this way has at most 256 entries.
        last_index = process_.read_u8(process_.translate(0x45368A));
        // Taken from the routine's own code, so it is an address of the process already and is not
        // translated.
        table = process_.read_u32(process_.translate(0x45368A) + 10);
    } else if (range->first == 600) {
        // For this range the first command stays the one from kRanges; only the bound and the
        // table are read from the code.
        last_index = process_.read_u8(process_.translate(0x456E35));
        table = process_.read_u32(process_.translate(0x456E35) + 12);
    }
    // The lower bound is tested first because the subtraction is unsigned. With first 311 and last
    // index 88, command 399 has its entry at table + 352, while 310 and 400 give 0.
    if (opcode < first || opcode - first > last_index) return 0;
    return table + 4 * (opcode - first);
}

// Runs one command as the interpreter would and gathers what it did. A command without a range or
// without room throws, being a mistake of the caller; whatever goes wrong in emulated code is told
// in the result.
CommandResult StandInHost::run_command(std::uint16_t opcode, const std::vector<ScriptArg>& args, std::uint32_t position) {
    const CommandRange* range = range_of(opcode);
    if (range == nullptr) throw std::invalid_argument("no dispatch routine for command " + std::to_string(opcode));
    // The command number comes first, low byte first: 311 is 0x137 and becomes 37 01.
    std::vector<std::uint8_t> code = {static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8)};
    for (const auto& arg : args) {
        const auto bytes = arg.encode();
        code.insert(code.end(), bytes.begin(), bytes.end());
    }
    // Tested before anything is written, so a command that is refused leaves the script as it was.
    if (position + code.size() > kScriptSpaceSize) throw std::invalid_argument("command does not fit the script space");
    process_.write(script_space() + position, code);
    // Past the two bytes of the command number, because the routine gets that number on the stack
    // and read_parameters expects the type byte of the first argument.
    process_.write_u32(script_ + kScriptPosition, position + 2);

    // These belong to one command and start anew. The call log is not emptied here, so it goes on
    // over several commands.
    condition_.reset();
    written_.clear();
    matrix_releases_ = 0;

    Process::SiteRun site;
    site.start = process_.translate(range->routine);
    site.registers.ecx = script_;
    site.registers.ebx = kEntryEbx;
    site.registers.esi = kEntryEsi;
    site.registers.edi = kEntryEdi;
    site.registers.ebp = kEntryEbp;
    // The return address lies at ESP and the command number above it, as the routine's one stack
    // argument.
    site.stack = {kCaller, opcode};
    // A routine that pops too few registers returns to a saved register value. With those values
    // as stops the run ends right there, and the stop address names the register.
    site.stop_at = {kCaller, kEntryEbx, kEntryEsi, kEntryEdi, kEntryEbp};
    // Must match the way run_site lays out the two words of site.stack.
    const std::uint32_t entry_esp = process_.stack_top() - 8;

    CommandResult result;
    result.run = process_.run_site(site);
    result.al = static_cast<std::uint8_t>(result.run.registers.eax);
    result.condition = condition_;
    result.results = written_;
    result.position_after_opcode = position + 2;
    // Read back from the script and not computed: the distance to position_after_opcode is the
    // number of operand bytes used. A command with one Int8 argument should move it by 2.
    result.position = process_.read_u32(script_ + kScriptPosition);
    result.local_matrix_releases = matrix_releases_;

    const Registers& r = result.run.registers;
    std::string& error = result.frame_error;
    if (result.run.status == RunStatus::Stopped && result.run.stop_address != kCaller) {
        // kCaller was ruled out above, so of the five stops only EBP's value is left for the last
        // case.
        const char* name = result.run.stop_address == kEntryEbx   ? "EBX"
                           : result.run.stop_address == kEntryEsi ? "ESI"
                           : result.run.stop_address == kEntryEdi ? "EDI"
                                                                  : "EBP";
        error = std::string("the routine returned to ") + hex(result.run.stop_address) + ", the value " + name +
                " held at entry: its exit popped the saved registers wrongly (too few, or out of order)";
    } else if (result.run.status != RunStatus::Stopped) {
        error = "the routine did not return to its caller";
    } else {
        // Collects all differences in one text, since a single wrong pop usually disturbs several
        // registers at once.
        auto check = [&](const char* name, std::uint32_t actual, std::uint32_t expected) {
            if (actual != expected) error += std::string(error.empty() ? "" : "; ") + name + " is " + hex(actual) +
                                             ", the host's cases leave " + hex(expected);
        };
        // The routine removes its return address and its one argument, 4 bytes each, which brings
        // ESP back to stack_top().
        check("ESP", r.esp, entry_esp + 8);
        check("EBX", r.ebx, kEntryEbx);
        check("ESI", r.esi, kEntryEsi);
        check("EDI", r.edi, kEntryEdi);
        check("EBP", r.ebp, kEntryEbp);
        // The address is rebuilt from the entry ESP: down 16 bytes for four saved registers and
        // 0x2D0 for the locals, then up 0x120, in all 0x1C0 below the entry ESP. That memory is
        // below ESP after the return but still holds what the routine left, so the attachment word
        // at 0x40 can be read.
        if (range->first == 800 && local_matrix_attached_) {
            // The routine's local matrix started with an attachment: released once, attachment gone.
            const std::uint32_t matrix = entry_esp - 16 - 0x2D0 + 0x120;
            if (matrix_releases_ != 1 || process_.read_u32(matrix + 0x40) != 0)
                error += std::string(error.empty() ? "" : "; ") + "the local object at ESP+0x120 was released " +
                         std::to_string(matrix_releases_) + " times (the exit must release it once)";
        }
    }
    // Speaks of the stop, the registers and the local matrix alone; whether the command did the
    // right thing is for the caller to judge.
    result.frame_ok = error.empty();
    return result;
}

}  // namespace emu
