// The stand-in host's run-time side in an emulated process: the host routines
// that the deliverables call (script parameters and results, the condition
// flag, the entity pools, entity removal, and the other routines the DLLs
// call, which record their calls), the entity pools and player records, and
// the test API of the stand-in script interpreter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emu/process.hpp"

namespace emu {

// One parameter as the script holds it: a type byte and its value, or an
// 8-byte text key (no type byte).
struct ScriptArg {
    enum class Type : std::uint8_t { Int32 = 1, Global = 2, Local = 3, Int8 = 4, Int16 = 5, Float = 6, Text = 0xFF };
    Type type = Type::Int32;
    std::uint32_t value = 0;
    std::string text;

    static ScriptArg i32(std::int32_t v) { return {Type::Int32, static_cast<std::uint32_t>(v), {}}; }
    static ScriptArg i8(std::int8_t v) { return {Type::Int8, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), {}}; }
    static ScriptArg i16(std::int16_t v) { return {Type::Int16, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), {}}; }
    static ScriptArg f32(float v);
    static ScriptArg global(std::uint16_t offset) { return {Type::Global, offset, {}}; }  // offset into script space
    static ScriptArg local(std::uint16_t index) { return {Type::Local, index, {}}; }
    static ScriptArg key(const std::string& text8) { return {Type::Text, 0, text8}; }  // 8 bytes, zero-padded
    std::vector<std::uint8_t> encode() const;
};

enum class EntityKind : std::uint8_t { Vehicle, Character, Object };

// A call of a recording stand-in routine.
struct RoutineCall {
    std::string name;
    std::uint32_t address = 0;  // base layout
    std::uint32_t ecx = 0;
    std::vector<std::uint32_t> args;
    std::uint32_t return_address = 0;
};

// What one command did.
struct CommandResult {
    RunResult run;
    std::uint8_t al = 0;                      // the routine's result: 0 from a case, 0xFF from the default case
    std::optional<bool> condition;            // set through 0x463F00
    std::vector<std::pair<std::uint32_t, std::uint32_t>> results;  // (variable address, value) written through 0x450E50
    std::uint32_t position_after_opcode = 0;  // where the parameters start
    std::uint32_t position = 0;               // the script's instruction position afterwards
    std::uint32_t local_matrix_releases = 0;  // 800-899: releases of the preset attachment
    bool frame_ok = false;                    // returned with ESP, EBX, ESI, EDI, EBP as the host's cases leave them
    std::string frame_error;

    bool reached_default() const { return al == 0xFF; }
    bool ok() const { return run.ok() && frame_ok; }
    std::string describe() const;
};

class StandInHost {
public:
    // Installs the stand-in routines into `process` and sets up pools, player
    // records and one running script. The process must map the host image.
    explicit StandInHost(Process& process);
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;
    Process& process() { return process_; }

    // ---- script interpreter
    static constexpr std::uint32_t kScriptPosition = 0x10;   // script object: instruction position
    static constexpr std::uint32_t kScriptLocals = 0x30;     // 18 local variables
    static constexpr std::uint32_t kScriptCondition = 0x78;  // condition result byte
    static constexpr std::uint32_t kScriptObjectSize = 0x100;
    static constexpr std::uint32_t kScriptSpaceSize = 0x8000;
    static constexpr std::uint32_t kCommandPosition = 0x1000;  // where run_command puts its command

    std::uint32_t script() const { return script_; }  // the running script object
    std::uint32_t new_script();
    std::uint32_t script_space() const;  // translated 0x821280
    std::uint32_t parameter_address(unsigned index) const;
    std::uint32_t parameter(unsigned index) const;
    void set_global(std::uint16_t offset, std::uint32_t value);
    std::uint32_t global(std::uint16_t offset) const;
    void set_local(unsigned index, std::uint32_t value);
    std::uint32_t local(unsigned index) const;

    // Writes the command (opcode and parameters) at `position` of script
    // space, sets the script's instruction position past the opcode and runs
    // the dispatch routine of the opcode's range for it, then checks the
    // frame the routine returned with.
    CommandResult run_command(std::uint16_t opcode, const std::vector<ScriptArg>& args,
                              std::uint32_t position = kCommandPosition);
    // Lets the 800-899 routine's local matrix start with an attachment (the
    // host's starts without): the frame check then also requires the exit to
    // release it exactly once.
    void set_local_matrix_attached(bool attached);
    // Base-layout address of the dispatch routine of the opcode's range, or 0.
    static std::uint32_t command_routine(std::uint16_t opcode);
    // Where the opcode's entry of its range's table lies (translated), or 0.
    std::uint32_t dispatch_slot(std::uint16_t opcode) const;

    // ---- entities
    // The pools: entity i at entries + i * 0x1000; a flag byte per slot, 0x80
    // when free, else the slot's generation (1 to 127), which changes each
    // time the slot is taken again; handle = index << 8 | generation. A
    // handle kept from before names nothing once its slot is free or taken by
    // another entity (unless 127 takings later the generation comes round).
    std::uint32_t add_entity(EntityKind kind, float x = 0, float y = 0, float z = 0);  // the handle
    std::uint32_t entity(EntityKind kind, std::uint32_t handle) const;  // address, 0 when none
    std::uint32_t handle_of(EntityKind kind, std::uint32_t address) const;
    bool is_alive(EntityKind kind, std::uint32_t handle) const;
    std::uint32_t entity_count(EntityKind kind) const;  // slots in use
    // The game removes the entity on its own (wrecked and cleared away, or
    // deleted by a mission script), without any deliverable's part: its slot
    // is freed and its memory filled with 0xDD, so that a use through a
    // pointer kept from before shows; the references registered to it
    // (0x4C6AC0, thiscall on the entity with the address of a pointer to it)
    // are set to null, as the game does. False when the handle names nothing.
    bool remove_entity(EntityKind kind, std::uint32_t handle);
    // An entity's destructor gives its slot back (memory filled with 0xDD);
    // false when `address` is not a live entity of the pool.
    bool release_entity(EntityKind kind, std::uint32_t address);
    // A free slot is closed to emulated code (each slot is a page of its
    // own): a read or write of it faults ("read of protected page"), and a
    // recording routine given it as its object or first argument faults
    // with "use of freed memory". The free slot that holds `address`, if any.
    struct FreedSlot {
        EntityKind kind;
        std::uint32_t index;
        std::uint32_t address;  // the slot's first byte
    };
    std::optional<FreedSlot> freed_slot_at(std::uint32_t address) const;
    static std::string describe(const FreedSlot& slot);

    // ---- the world clear
    // The game clears its world for a new game or a loaded save with the
    // routine kWorldClear (host code): it deletes its mission objects (the
    // objects whose byte 0x16C is 2, kMissionObjectRemoval) and then runs the
    // reset routine 0x43E4B0.
    static constexpr std::uint32_t kWorldClear = 0x43E4C0;            // base layout
    static constexpr std::uint32_t kMissionObjectRemoval = 0x43E4E0;  // base layout, cdecl, no arguments
    static constexpr std::uint32_t kObjectCreatedBy = 0x16C;
    static constexpr std::uint8_t kMissionObject = 2;
    RunResult clear_world();
    // The game's part of it alone (a mission's clean-up deletes its objects
    // too): frees every mission object as the game does (0xDD, slot closed),
    // without any deliverable's part. The addresses freed.
    std::vector<std::uint32_t> remove_mission_objects();
    std::vector<std::uint32_t> mission_objects() const;  // handles of the live ones
    const std::vector<std::uint32_t>& destroyed() const { return destroyed_; }  // entity addresses
    // Puts the character into the vehicle the way the host marks it (0x3A8, 0x3AC).
    void seat(std::uint32_t character, std::uint32_t vehicle);
    static constexpr std::uint32_t kEntityDestructor = 0x44AF00;  // base layout; third virtual-table entry

    // ---- players
    std::uint32_t player_record(unsigned index) const;  // translated 0x94AD28 + 0x170 * index
    void set_player_character(unsigned index, std::uint32_t character);
    void set_player_in_focus(std::uint8_t index);

    // ---- routines
    const std::vector<RoutineCall>& calls() const { return calls_; }
    std::vector<RoutineCall> calls_to(std::uint32_t base_address) const;
    // What a recording routine returns (default 0; routines that hand out
    // memory return fresh memory unless set: 0x5BAB20 a zeroed slot of the
    // vehicle pool and 0x4E4070 one of the object pool, without virtual
    // table (0x4E41B0 gives an object there the pool's), 0 when the pool is
    // full).
    void set_result(std::uint32_t base_address, std::uint32_t value);
    // The `request`-th call (0 the next) of a routine that hands out memory
    // yields 0.
    void refuse_memory(std::uint32_t base_address, unsigned request);
    // Heap blocks that the routines handing out memory gave (the host's own
    // memory, never given back by the stand-in).
    const std::vector<std::uint32_t>& host_memory() const { return host_memory_; }
    void set_float_result(std::uint32_t base_address, float value);
    void clear_calls() { calls_.clear(); }

private:
    struct Pool {
        std::uint32_t object = 0;   // the pool object (entries, flags, size)
        std::uint32_t entries = 0;  // entity i at entries + i * entity_size
        std::uint32_t flags = 0;    // byte per slot: 0x80 free, else the handle's low byte
        std::uint32_t entity_size = 0;
        std::uint32_t capacity = 0;
        std::uint32_t vtable = 0;
        std::uint32_t used = 0;
    };
    void install_routines();
    void add_recording_routine(std::uint32_t address, const char* name, Convention convention, unsigned args,
                               bool float_result = false);
    void record(CallContext& call, std::uint32_t address, const std::string& name, unsigned args);
    void refuse_freed(CallContext& call, const std::string& name, Convention convention, unsigned args) const;
    std::uint32_t read_parameters(CallContext& call);
    std::uint32_t write_results(CallContext& call);
    Pool& pool(EntityKind kind) { return pools_[static_cast<int>(kind)]; }
    const Pool& pool(EntityKind kind) const { return pools_[static_cast<int>(kind)]; }
    std::uint32_t lookup(EntityKind kind, std::uint32_t handle) const;
    // Takes a free slot (memory zeroed, a new generation): its index, or
    // capacity when the pool is full.
    std::uint32_t take_slot(Pool& p);
    void free_slot(Pool& p, std::uint32_t index);
    void clear_references(std::uint32_t entity);
    void open_slot(Pool& p, std::uint32_t index);
    void close_slot(Pool& p, std::uint32_t index);
    void protect_slot(Pool& p, std::uint32_t index, std::uint32_t protection);
    std::uint32_t hand_out_memory(CallContext& call, std::uint32_t address, std::uint32_t size);

    Process& process_;
    std::uint32_t script_ = 0;
    Pool pools_[3];
    std::vector<std::uint32_t> destroyed_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> references_;  // entity -> pointers to it (0x4C6AC0)
    std::vector<RoutineCall> calls_;
    std::map<std::uint32_t, std::uint32_t> results_;
    std::map<std::uint32_t, std::vector<unsigned>> refusals_;  // routine -> requests to refuse, counted down
    std::vector<std::uint32_t> host_memory_;
    // Captures of the current command.
    std::optional<bool> condition_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written_;
    std::uint32_t matrix_releases_ = 0;
    bool local_matrix_attached_ = false;
};

}  // namespace emu
