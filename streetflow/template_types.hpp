// Machine-code templates of streetflow: bytes assembled from streetflow/asm
// at build time, with the places (fix-ups) that start-up fills in once the
// host addresses are translated and the templates have their final address.
// Platform-neutral.
#pragma once

#include <cstdint>
#include <span>

namespace streetflow {

enum class FixupKind : std::uint8_t {
    Absolute32,  // the target's address (plus addend)
    Relative32,  // target + addend - address of the fixed word (a jump or call displacement)
    Relative8,   // the same in one byte, for short jumps
};

enum class FixupTarget : std::uint8_t {
    HostWord,  // index into the host words (base-layout host addresses, translated at start-up)
    Template,  // index of a template; the addend holds the offset into it
};

struct Fixup {
    std::uint16_t offset;
    FixupKind kind;
    FixupTarget target_kind;
    std::uint16_t target;
    std::int32_t addend;
};

struct Template {
    const char* name;
    const std::uint8_t* bytes;
    std::uint16_t size;
    const Fixup* fixups;
    std::uint16_t fixup_count;

    std::span<const Fixup> fixup_list() const { return {fixups, fixup_count}; }
};

// Copies `code` into `out` (its size) for the address `base` and fills every
// fix-up: host words from `host_words`, templates from `template_bases`.
// False (with `out` partly written) when a short jump cannot reach its target.
bool link_template(const Template& code, std::uint32_t base, std::span<std::uint8_t> out,
                   std::span<const std::uint32_t> host_words, std::span<const std::uint32_t> template_bases);

}  // namespace streetflow
