// Machine-code templates of the plug-ins: bytes that the build assembles
// (tools/code_templates) with zeros where an address belongs, and the named
// fix-ups that fill those places once the running host's addresses and the
// template's own address are known.
//
// A fix-up writes 1 or 4 bytes at its offset:
//   absolute  target + addend
//   relative  target + addend - (address of the template + offset + width),
//             i.e. measured from the end of the fixed bytes, which for a call
//             or jump is the end of the instruction.
// Its target is a host address (base layout, resolved for the running
// release), another template of the same set (where it was placed) or an own
// symbol of the DLL (a variable or routine it names at start-up).
//
// Platform-neutral: the DLLs and the native tests link the same way.
#pragma once

#include <cstdint>
#include <span>

namespace quayside {

enum class FixupKind : std::uint8_t { Absolute, Relative };
enum class FixupTarget : std::uint8_t { Host, Template, Own };

struct CodeFixup {
    std::uint16_t offset;
    std::uint8_t width;  // 1 or 4
    FixupKind kind;
    FixupTarget target_kind;
    std::uint32_t target;  // host: base-layout address; template, own: index in its set
    std::int32_t addend;
};

struct CodeTemplate {
    const char* name;
    const std::uint8_t* bytes;
    std::uint32_t size;
    const CodeFixup* fixups;
    std::uint32_t fixup_count;

    std::span<const CodeFixup> fixup_list() const { return {fixups, fixup_count}; }
};

// What a link needs to know of the world. An address of 0 means unknown:
// the template is not placed or the symbol not given.
struct LinkTargets {
    std::uint32_t (*host)(std::uint32_t base_address) = nullptr;  // the running host's address
    std::span<const std::uint32_t> templates;                   // by template index
    std::span<const std::uint32_t> own;                         // by own-symbol index
};

enum class LinkStatus : std::uint8_t {
    Linked,
    Unresolved,   // a template or own symbol without an address
    OutOfRange,   // an 8-bit fix-up whose value does not fit its byte
    Malformed,    // a fix-up outside the template, or a buffer too small
};

struct LinkResult {
    LinkStatus status = LinkStatus::Linked;
    const CodeFixup* fixup = nullptr;  // the one that failed
    bool ok() const { return status == LinkStatus::Linked; }
};

// Fills `out` with the template linked for the address `base`. On failure
// the template's bytes in `out` are all 0xCC (breakpoints), so that a
// half-filled copy can never run.
LinkResult link_template(const CodeTemplate& code, std::uint32_t base, std::span<std::uint8_t> out,
                         const LinkTargets& targets);

}  // namespace quayside
