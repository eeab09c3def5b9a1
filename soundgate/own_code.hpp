// soundgate's machine code as C++ sees it: routines of its assembly (asm/)
// that host code enters by a jump, a call or a script-table entry, with the
// host's registers and stack. C++ only takes their addresses.
#pragma once

#include <cstdint>

namespace soundgate {

using HostCode = void();

// The address of something of soundgate's own as host code holds it: 32 bits.
inline std::uint32_t address_of(const void* own) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(own));
}
inline std::uint32_t address_of(HostCode* code) { return address_of(reinterpret_cast<const void*>(code)); }

}  // namespace soundgate
