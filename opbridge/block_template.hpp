// Code block templates and their fix-ups. A template is the machine code of
// one block as the assembler made it, with placeholders where addresses
// belong, and a list of named fix-up points. Building a block resolves each
// point to a value (a translated host address or an address of opbridge's
// own) and writes it into a copy of the code.
//
// Platform-neutral: the arithmetic here is used by the DLL and by the native
// tests alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace opbridge {

enum class FixupKind : std::uint8_t {
    AbsoluteHost,  // 32-bit host address (base layout), translated when built
    AbsoluteOwn,   // 32-bit address of a variable or string of opbridge
    RelativeHost,  // call/jmp displacement to a translated host routine
    RelativeOwn,   // call/jmp displacement to another block or routine of opbridge
};

constexpr bool is_relative(FixupKind kind) { return kind == FixupKind::RelativeHost || kind == FixupKind::RelativeOwn; }

// One fix-up point of a template. Absolute points name the offset of the
// 32-bit placeholder; relative points name the end offset of the instruction
// (the displacement is the 4 bytes before it).
struct FixupPoint {
    FixupKind kind;
    std::uint32_t offset;
    std::uint32_t host_address;  // for the host kinds
    const char* symbol;          // for the own kinds
};

struct BlockTemplate {
    const char* name;
    const std::uint8_t* code;
    std::uint32_t length;
    const FixupPoint* fixups;
    std::uint32_t fixup_count;

    std::span<const FixupPoint> points() const { return {fixups, fixup_count}; }
};

// Resolved fix-ups, as the block builder takes them.
struct AbsoluteFixup {
    std::uint32_t offset;
    std::uint32_t value;
};

struct RelativeFixup {
    std::uint32_t target;
    std::uint32_t end_offset;
};

inline void store_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t load_u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// A fix-up whose 4 bytes do not lie inside the block is a fault of the template.
constexpr bool absolute_fits(const AbsoluteFixup& fixup, std::size_t length) {
    return length >= 4 && fixup.offset <= length - 4;
}
constexpr bool relative_fits(const RelativeFixup& fixup, std::size_t length) {
    return fixup.end_offset >= 4 && fixup.end_offset <= length;
}

// Writes each value, 32-bit little-endian, at its offset.
inline bool apply_absolute_fixups(std::span<std::uint8_t> code, std::span<const AbsoluteFixup> fixups) {
    for (const AbsoluteFixup& fixup : fixups) {
        if (!absolute_fits(fixup, code.size())) return false;
        store_u32(code.data() + fixup.offset, fixup.value);
    }
    return true;
}

// Writes target - (block_address + end_offset) at end_offset - 4.
inline bool apply_relative_fixups(std::span<std::uint8_t> code, std::uint32_t block_address,
                                  std::span<const RelativeFixup> fixups) {
    for (const RelativeFixup& fixup : fixups) {
        if (!relative_fits(fixup, code.size())) return false;
        store_u32(code.data() + fixup.end_offset - 4, fixup.target - (block_address + fixup.end_offset));
    }
    return true;
}

// Named addresses of opbridge that own fix-ups may refer to.
struct OwnSymbol {
    const char* name;
    std::uint32_t address;
};

inline const OwnSymbol* find_symbol(std::span<const OwnSymbol> symbols, const char* name) {
    for (const OwnSymbol& symbol : symbols)
        if (std::strcmp(symbol.name, name) == 0) return &symbol;
    return nullptr;
}

// Turns a template's named points into the two lists of the block builder.
// `translate` maps a base-layout host address to the running release; own
// symbols are looked up in `local` first (the hook's own blocks), then in
// `global`. Returns the first point that could not be resolved, or null.
template <class Translate, class AbsoluteOut, class RelativeOut>
const FixupPoint* resolve_fixups(const BlockTemplate& block, Translate&& translate, std::span<const OwnSymbol> local,
                                 std::span<const OwnSymbol> global, AbsoluteOut&& absolute, RelativeOut&& relative) {
    for (const FixupPoint& point : block.points()) {
        std::uint32_t value = 0;
        if (point.kind == FixupKind::AbsoluteHost || point.kind == FixupKind::RelativeHost) {
            value = translate(point.host_address);
        } else {
            const OwnSymbol* symbol = find_symbol(local, point.symbol);
            if (symbol == nullptr) symbol = find_symbol(global, point.symbol);
            if (symbol == nullptr || symbol->address == 0) return &point;
            value = symbol->address;
        }
        if (is_relative(point.kind))
            relative(RelativeFixup{value, point.offset});
        else
            absolute(AbsoluteFixup{point.offset, value});
    }
    return nullptr;
}

}  // namespace opbridge
