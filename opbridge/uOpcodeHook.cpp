// Opcode hook framework: block building, host writes, the plain hook.
#include "opbridge/uOpcodeHook.hpp"

#include <windows.h>

#include <array>
#include <cstring>

#include "common/code_memory.hpp"
#include "common/writable_window.hpp"
#include "opbridge/debug_text.hpp"
#include "opbridge/host_patches.hpp"
#include "opbridge/own_data.hpp"

namespace opbridge {

std::span<const std::uint32_t> own_symbol_addresses() {
    static std::array<std::uint32_t, blocks::kOwnSymbolCount> addresses{};
    auto set = [](blocks::Own symbol, const void* address) {
        addresses[static_cast<std::size_t>(symbol)] = address_of(address);
    };
    set(blocks::Own::Collectables, &g_collectables.items[0]);
    set(blocks::Own::CollectablesEnd, &g_collectables.items[0] + std::size(g_collectables.items));
    set(blocks::Own::CollectablesActive, &g_collectables.active);
    set(blocks::Own::EatenCount, &g_collectables.eaten_count);
    set(blocks::Own::RouteBuffer, &RouteBuffer[0]);
    set(blocks::Own::RaceRoute, RaceRouteData.data());
    set(blocks::Own::ScrambleRoutes, ScrambleRouteData[0].data());
    set(blocks::Own::RandomBelow, reinterpret_cast<const void*>(&RandomBelow));
    set(blocks::Own::CollectablesUpdate, reinterpret_cast<const void*>(&CollectablesUpdate));
    set(blocks::Own::CollectablesRender, reinterpret_cast<const void*>(&CollectablesRender));
    set(blocks::Own::HoldCollectableObject, reinterpret_cast<const void*>(&HoldCollectableObject));
    set(blocks::Own::IslandFlag1, &IslandFlag1);
    set(blocks::Own::IslandFlag2, &IslandFlag2);
    set(blocks::Own::IslandFlag3, &IslandFlag3);
    set(blocks::Own::RestartCriticalText, RestartCriticalText);
    return addresses;
}

namespace {

// The debug line of a failed link: the name it could not resolve, if that
// was the fault.
void report_link_failure(const quayside::CodeTemplate& code, const quayside::LinkResult& result) {
    const quayside::CodeFixup* fixup = result.fixup;
    // The meaning of the fixup's target index depends on its kind: it selects an own symbol in one
    // case and a template in the other, so the kind is tested before a name is looked up.
    if (result.status != quayside::LinkStatus::Unresolved || fixup == nullptr) {
        OutputDebugStringA(unlinkable_block_text(code.name).c_str());
    } else if (fixup->target_kind == quayside::FixupTarget::Own) {
        OutputDebugStringA(unresolved_symbol_text(code.name, blocks::kOwnSymbolNames[fixup->target]).c_str());
    } else {
        OutputDebugStringA(unresolved_symbol_text(code.name, blocks::kTemplates[fixup->target].name).c_str());
    }
}

}  // namespace

void* BuildBlock(blocks::TemplateIndex block, std::span<const PlacedBlock> placed) {
    // Indexed by template, not by position in the caller's list. A block that the caller does not
    // list keeps address 0.
    std::array<std::uint32_t, blocks::kTemplateCount> placed_at{};
    for (const PlacedBlock& p : placed) placed_at[p.block] = address_of(p.code);
    const quayside::LinkTargets targets{TranslateAddress, placed_at, own_symbol_addresses()};
    const quayside::CodeTemplate& code = blocks::kTemplates[block];
    quayside::LinkResult result;
    // Linking happens inside the callback because fixups need the final address of the code, which
    // is known only once the memory exists.
    void* built = quayside::build_code(code.size, [&](std::span<std::uint8_t> memory) {
        result = quayside::link_template(code, address_of(memory.data()), memory, targets);
        return result.ok();
    });
    if (!result.ok()) report_link_failure(code, result);
    return built;
}

void ReleaseBlock(void* block) { quayside::free_code(block); }

namespace {

void* host_pointer(std::uint32_t address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

}  // namespace

bool WriteHostBytes(std::uint32_t address, const void* bytes, std::uint32_t size, std::uint32_t protect_length) {
    return WriteMemory(TranslateAddress(address), bytes, size, protect_length);
}

bool WriteMemory(std::uint32_t at, const void* bytes, std::uint32_t size, std::uint32_t protect_length) {
    const quayside::WritableWindow window(host_pointer(at), protect_length);
    if (!window.ok()) return false;
    std::memcpy(host_pointer(at), bytes, size);
    return true;
}

bool TakeOverStub(std::uint32_t routine, void* block, TakenOverRoutine& taken) {
    const std::uint32_t at = TranslateAddress(routine);
    const quayside::WritableWindow window(host_pointer(at), kTakeOverLength);
    if (!window.ok()) return false;
    taken.take_over(static_cast<std::uint8_t*>(host_pointer(at)), at, address_of(block));
    return true;
}

bool GiveBackStub(TakenOverRoutine& taken) {
    if (taken.routine == 0) return true;
    const std::uint32_t at = taken.routine;
    const quayside::WritableWindow window(host_pointer(at), kTakeOverLength);
    if (!window.ok()) return false;
    taken.give_back(static_cast<std::uint8_t*>(host_pointer(at)));
    return true;
}

// ---- TOpcodeHook ------------------------------------------------------------

void* TOpcodeHook::operator new(std::size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }

void TOpcodeHook::operator delete(void* hook) noexcept {
    // The memory comes from HeapAlloc in operator new, so it has to return to the same process
    // heap.
    if (hook != nullptr) HeapFree(GetProcessHeap(), 0, hook);
}

TOpcodeHook::~TOpcodeHook() {
    ReleaseBlock(FCode);
    FCode = nullptr;
}

bool TOpcodeHook::Create() {
    FOldTarget = 0;
    FCode = nullptr;
    FSlot = 0;
    FOpcode = 0;
    // BuildCode is virtual and would not reach the derived class from the base constructor, so
    // building is a separate step. After a failure the destructors release whatever was built.
    return BuildCode();
}

bool TOpcodeHook::BuildPlain(std::uint16_t opcode, std::uint32_t slot, blocks::TemplateIndex block,
                             std::span<const PlacedBlock> placed) {
    FOpcode = opcode;
    // The slot is set before the block is built. If building fails, FCode stays null and Install
    // treats the hook as having nothing to install.
    FSlot = TranslateAddress(slot);
    FCode = BuildBlock(block, placed);
    return FCode != nullptr;
}

bool TOpcodeHook::Install() {
    if (FCode == nullptr || FSlot == 0) return true;
    {
        // The slot is one aligned 32-bit value: one store replaces it.
        const quayside::WritableWindow window(host_pointer(FSlot), 4);
        if (!window.ok()) return false;
        auto* slot = static_cast<volatile std::uint32_t*>(host_pointer(FSlot));
        FOldTarget = *slot;
        *slot = code_address();
    }
    OutputDebugStringA(installed_text(FOpcode, code_address()).c_str());
    return true;
}

void TOpcodeHook::Uninstall() {
    if (FSlot == 0) return;
    {
        const quayside::WritableWindow window(host_pointer(FSlot), 4);
        if (window.ok()) *static_cast<volatile std::uint32_t*>(host_pointer(FSlot)) = FOldTarget;
    }
    FSlot = 0;
    FOldTarget = 0;
}

// ---- TTableExtendingHook ----------------------------------------------------

TTableExtendingHook::~TTableExtendingHook() {
    // MEM_RELEASE requires a size of 0 and frees the whole allocation.
    if (FTable != nullptr) VirtualFree(FTable, 0, MEM_RELEASE);
    FTable = nullptr;
}

bool TTableExtendingHook::BuildExtended(std::uint16_t opcode, blocks::TemplateIndex block) {
    const TableExtension& e = extension_;
    FOpcode = opcode;
    // Opcodes that the host's check rejected went to its default case; in the
    // enlarged table their entries lead there still.
    const std::uint32_t after_check = TranslateAddress(e.check.address) + 1;
    const auto default_case = default_case_after_range_check(
        std::span(static_cast<const std::uint8_t*>(host_pointer(after_check)), 6), after_check);
    // Without a recognised default case there is no value for the added entries, so building stops
    // before anything is allocated.
    if (!default_case) return false;
    FTable = static_cast<std::uint32_t*>(VirtualAlloc(nullptr, e.entries * 4, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (FTable == nullptr) return false;
    const auto* host_entries = static_cast<const std::uint32_t*>(host_pointer(TranslateAddress(e.host_table)));
    for (std::uint32_t i = 0; i < e.entries; ++i) FTable[i] = *default_case;
    // Overwrites part of the default filling, so it must come second. If first_host_entry were 2,
    // host entry 0 would land in FTable[2] and the first two entries would keep the default case.
    // The host's entries must fit within e.entries.
    for (std::uint32_t i = 0; i < e.host_entries; ++i) FTable[e.first_host_entry + i] = host_entries[i];
    // The slot lies in the hook's own table, so the base class's Install changes this copy and
    // leaves the host's table as it is.
    FSlot = address_of(&FTable[e.hooked_entry]);
    FCode = BuildBlock(block);
    return FCode != nullptr;
}

// Writes the routine's check (and subtrahend) bytes and its table address:
// the enlarged values, or the values it held before (`saved`) with the table
// `table`.
bool TTableExtendingHook::WriteRoutine(bool extended, std::uint32_t table) {
    const TableExtension& e = extension_;
    const std::uint32_t check = TranslateAddress(e.check.address);
    // A base address of 0 means that the routine has no subtrahend to change.
    if (e.base.address != 0) {
        const std::uint32_t base = TranslateAddress(e.base.address);
        if (!WriteMemory(base, extended ? &e.base.extended : &FSavedBase, 1, e.protect_length)) return false;
    }
    if (!WriteMemory(check, extended ? &e.check.extended : &FSavedCheck, 1, e.protect_length)) return false;
    // The writes are separate steps, so the host must not run this routine between them: check and
    // table would not match. A false result can leave the earlier ones in place.
    return WriteMemory(check + e.table_pointer_distance, &table, 4, e.protect_length);
}

bool TTableExtendingHook::Install() {
    if (FSlot == 0) return true;
    const TableExtension& e = extension_;
    const std::uint32_t check = TranslateAddress(e.check.address);
    const std::uint32_t old_table = *static_cast<const std::uint32_t*>(host_pointer(check + e.table_pointer_distance));
    // The old bytes are saved before the first write, because WriteRoutine(false) takes them from
    // these fields when a partial change has to be undone.
    FSavedCheck = *static_cast<const std::uint8_t*>(host_pointer(check));
    if (e.base.address != 0) FSavedBase = *static_cast<const std::uint8_t*>(host_pointer(TranslateAddress(e.base.address)));
    if (!WriteRoutine(true, address_of(FTable))) {
        WriteRoutine(false, old_table);
        return false;
    }
    // A nonzero value marks the routine as moved, which is what Uninstall tests, so it is set only
    // after all the writes succeed.
    FOldTable = old_table;
    if (TOpcodeHook::Install()) return true;
    WriteRoutine(false, old_table);
    FOldTable = 0;
    return false;
}

void TTableExtendingHook::Uninstall() {
    // The base call restores the entry in the enlarged table; then the routine returns to its
    // former table and limits.
    TOpcodeHook::Uninstall();
    if (FOldTable != 0) WriteRoutine(false, FOldTable);
    FOldTable = 0;
}

}  // namespace opbridge
