// The opcode hook framework: a hook adds one opcode to the host's script
// interpreter by writing the address of its code block into the opcode's
// dispatch slot. The block runs as a case of the host's dispatch routine and
// leaves through that routine's own exit sequence.
//
// Failures are returned, not thrown: a hook that cannot be built or installed
// says so with `false`, and the installer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/code_template.hpp"
#include "opbridge/blocks.hpp"

namespace opbridge {

// The host address of the running release for a base-layout address.
std::uint32_t TranslateAddress(std::uint32_t address);
// Appends an opcode to the ordered opcode list (module start-up code only).
void RegisterOpcode(std::uint16_t opcode);

// The addresses of opbridge's own data and routines that the blocks name,
// by blocks::Own.
std::span<const std::uint32_t> own_symbol_addresses();

// A block that a hook built and hands to the blocks that call it.
struct PlacedBlock {
    blocks::TemplateIndex block;
    const void* code;
};

// Builds a block of its own from a template: host addresses translated,
// own symbols and the blocks in `placed` filled in; execute-read when done.
// Null (with a debug line) when memory is short or the template cannot be
// linked.
void* BuildBlock(blocks::TemplateIndex block, std::span<const PlacedBlock> placed = {});
void ReleaseBlock(void* block);

struct TakenOverRoutine;
// Writes a 5-byte jump to `block` over the host routine `routine` (base
// layout), which starts with a bare return, keeping what it overwrote in
// `taken`; GiveBackStub puts that back.
bool TakeOverStub(std::uint32_t routine, void* block, TakenOverRoutine& taken);
bool GiveBackStub(TakenOverRoutine& taken);

// Writes `size` bytes over host memory at `address` (translated), making
// `protect_length` bytes writable around the write (code stays executable)
// and restoring their protection. False when the memory cannot be made
// writable.
bool WriteHostBytes(std::uint32_t address, const void* bytes, std::uint32_t size, std::uint32_t protect_length);
// The same at an address that is already translated.
bool WriteMemory(std::uint32_t at, const void* bytes, std::uint32_t size, std::uint32_t protect_length);
inline bool WriteHostU8(std::uint32_t address, std::uint8_t value, std::uint32_t protect_length) {
    return WriteHostBytes(address, &value, 1, protect_length);
}
inline bool WriteHostU32(std::uint32_t address, std::uint32_t value, std::uint32_t protect_length) {
    return WriteHostBytes(address, &value, 4, protect_length);
}

inline std::uint32_t address_of(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

class TOpcodeHook {
public:
    TOpcodeHook() = default;
    TOpcodeHook(const TOpcodeHook&) = delete;
    TOpcodeHook& operator=(const TOpcodeHook&) = delete;
    // Destroy: releases the code block (subclasses release theirs first).
    virtual ~TOpcodeHook();
    // Hooks live on the process heap; a failed allocation gives null.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* hook) noexcept;

    // The virtual constructor's work: fields zero, then BuildCode.
    bool Create();
    virtual bool Install();
    virtual void Uninstall();

    std::uint16_t opcode() const { return FOpcode; }
    std::uint32_t slot() const { return FSlot; }
    std::uint32_t code_address() const { return address_of(FCode); }

protected:
    virtual bool BuildCode() = 0;
    // The whole BuildCode of a plain hook.
    bool BuildPlain(std::uint16_t opcode, std::uint32_t slot, blocks::TemplateIndex block,
                    std::span<const PlacedBlock> placed = {});

    std::uint32_t FOldTarget = 0;
    void* FCode = nullptr;
    std::uint32_t FSlot = 0;
    std::uint16_t FOpcode = 0;
};

// The case table: a new, not yet created hook of the opcode's class, or null
// for an opcode that has no class.
TOpcodeHook* NewOpcodeHook(std::uint16_t opcode);

}  // namespace opbridge

namespace opbridge {

struct TableExtension;

// A hook whose opcode lies outside the range its host routine checks: it
// gives the routine an enlarged copy of its dispatch table, with the hook's
// block in the opcode's entry, and widens the routine's check.
class TTableExtendingHook : public TOpcodeHook {
public:
    ~TTableExtendingHook() override;
    bool Install() override;
    void Uninstall() override;

protected:
    explicit TTableExtendingHook(const TableExtension& extension) : extension_(extension) {}
    bool BuildExtended(std::uint16_t opcode, blocks::TemplateIndex block);

    std::uint32_t* FTable = nullptr;
    std::uint32_t FOldTable = 0;

private:
    bool WriteRoutine(bool extended, std::uint32_t table);
    const TableExtension& extension_;
    // The routine's own bytes, put back at removal.
    std::uint8_t FSavedCheck = 0;
    std::uint8_t FSavedBase = 0;
};

}  // namespace opbridge
