// Code memory of the plug-ins: allocated writable, filled, then made
// execute-read (never writable and executable at once) with the instruction
// cache flushed. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace quayside {

// Allocates `size` bytes, lets `fill` write them (it gets the bytes and may
// refuse with false) and makes them execute-read. Null when the memory
// cannot be had, `fill` refuses or the protection cannot be changed; the
// memory is then given back unused.
template <class Fill>
std::uint8_t* build_code(std::uint32_t size, Fill&& fill) {
    auto* memory = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (memory == nullptr) return nullptr;
    DWORD old_protection = 0;
    if (!fill(std::span<std::uint8_t>(memory, size)) ||
        !VirtualProtect(memory, size, PAGE_EXECUTE_READ, &old_protection)) {
        VirtualFree(memory, 0, MEM_RELEASE);
        return nullptr;
    }
    FlushInstructionCache(GetCurrentProcess(), memory, size);
    return memory;
}

inline void free_code(void* code) {
    if (code != nullptr) VirtualFree(code, 0, MEM_RELEASE);
}

}  // namespace quayside
