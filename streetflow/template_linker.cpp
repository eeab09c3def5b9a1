/*
 * Copies a template's bytes into the buffer, then writes each fix-up over that copy, so the copy
 * has to come first. A fix-up's index picks its target from the host words or the template bases,
 * and its kind decides the width and form of the value.
 */
#include "streetflow/template_types.hpp"

#include "common/patch.hpp"

namespace streetflow {

bool link_template(const Template& code, std::uint32_t base, std::span<std::uint8_t> out,
                   std::span<const std::uint32_t> host_words, std::span<const std::uint32_t> template_bases) {
    if (out.size() < code.size) return false;
    for (std::uint16_t i = 0; i < code.size; ++i) out[i] = code.bytes[i];
    for (const Fixup& fixup : code.fixup_list()) {
        const bool host = fixup.target_kind == FixupTarget::HostWord;
        if (host ? fixup.target >= host_words.size() : fixup.target >= template_bases.size()) return false;
        const std::uint32_t target = (host ? host_words[fixup.target] : template_bases[fixup.target]) +
                                     static_cast<std::uint32_t>(fixup.addend);
        const std::uint32_t site = base + fixup.offset;
        switch (fixup.kind) {
            case FixupKind::Absolute32:
                if (fixup.offset + 4u > code.size) return false;
                quayside::encode_le(target, 4, out.data() + fixup.offset);
                break;
            case FixupKind::Relative32:
                if (fixup.offset + 4u > code.size) return false;
                // The distance counts from the fixed word, the processor's from the end of the
                // instruction; an addend of -4 makes up for it. Base 0x1000, offset 1, target
                // 0x2000: 0x1FFC - 0x1001 = 0xFFB, and 0x1005 + 0xFFB = 0x2000.
                quayside::encode_le(target - site, 4, out.data() + fixup.offset);
                break;
            case FixupKind::Relative8: {
                // Read as signed, the wrapped difference of a backward jump is negative and can be
                // range-checked.
                const auto displacement = static_cast<std::int32_t>(target - site);
                if (fixup.offset + 1u > code.size || displacement < -128 || displacement > 127) return false;
                out[fixup.offset] = static_cast<std::uint8_t>(displacement);
                break;
            }
        }
    }
    return true;
}

}  // namespace streetflow
