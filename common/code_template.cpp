/*
 * Links one machine-code template for a known address. link_template copies the template's bytes
 * into the caller's buffer and hands each fix-up to fill, which checks its place, lets resolve
 * turn the target into an address, computes the value and writes it. The first fix-up that fails
 * ends the link, and the block is overwritten with breakpoints. No state is kept between calls.
 */
#include "common/code_template.hpp"

#include "common/patch.hpp"

namespace quayside {
namespace {

constexpr std::uint8_t kBreakpoint = 0xCC;

// An index beyond its set counts like an address of 0: both leave the target unresolved. A host
// address cannot fail here; without a translator it is used as it stands.
bool resolve(const CodeFixup& fixup, const LinkTargets& targets, std::uint32_t& address) {
    switch (fixup.target_kind) {
        case FixupTarget::Host:
            address = targets.host != nullptr ? targets.host(fixup.target) : fixup.target;
            return true;
        case FixupTarget::Template:
            address = fixup.target < targets.templates.size() ? targets.templates[fixup.target] : 0;
            return address != 0;
        case FixupTarget::Own:
            address = fixup.target < targets.own.size() ? targets.own[fixup.target] : 0;
            return address != 0;
    }
    return false;
}

// One byte holds -128..127 as a displacement, and -128..255 as a value.
bool fits_byte(const CodeFixup& fixup, std::uint32_t value) {
    // Read as signed, 0xFFFFFF80 is -128 and fits, while 0x100 is 256 and does not.
    const auto signed_value = static_cast<std::int32_t>(value);
    const std::int32_t highest = fixup.kind == FixupKind::Relative ? 127 : 255;
    return signed_value >= -128 && signed_value <= highest;
}

LinkStatus fill(const CodeFixup& fixup, std::uint32_t base, std::span<std::uint8_t> out, const LinkTargets& targets) {
    if ((fixup.width != 1 && fixup.width != 4) || fixup.offset + fixup.width > out.size()) return LinkStatus::Malformed;
    std::uint32_t target = 0;
    if (!resolve(fixup, targets, target)) return LinkStatus::Unresolved;
    std::uint32_t value = target + static_cast<std::uint32_t>(fixup.addend);
    // Unsigned arithmetic wraps, so a target below the block gives the two's complement of the
    // negative distance.
    if (fixup.kind == FixupKind::Relative) value -= base + fixup.offset + fixup.width;
    if (fixup.width == 1 && !fits_byte(fixup, value)) return LinkStatus::OutOfRange;
    encode_le(value, fixup.width, out.data() + fixup.offset);
    return LinkStatus::Linked;
}

}  // namespace

LinkResult link_template(const CodeTemplate& code, std::uint32_t base, std::span<std::uint8_t> out,
                         const LinkTargets& targets) {
    if (out.size() < code.size) return {LinkStatus::Malformed, nullptr};
    const std::span<std::uint8_t> block = out.first(code.size);
    for (std::uint32_t i = 0; i < code.size; ++i) block[i] = code.bytes[i];
    for (const CodeFixup& fixup : code.fixup_list()) {
        const LinkStatus status = fill(fixup, base, block, targets);
        if (status != LinkStatus::Linked) {
            // What is half filled must not run: a breakpoint on every byte.
            for (std::uint8_t& byte : block) byte = kBreakpoint;
            // The pointer leads into the template's own fix-up list, so it is valid only as long
            // as that list.
            return {status, &fixup};
        }
    }
    return {};
}

}  // namespace quayside
