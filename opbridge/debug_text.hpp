// The texts that opbridge writes to the debugger output or shows, made
// without the C runtime's formatting: hexadecimal digits upper-case,
// zero-padded to at least the given count. Platform-neutral.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace opbridge {

inline constexpr std::string_view kInstallingText = "Installing Opbridge.";
inline constexpr std::string_view kUninstalledText = "Opbridge uninstalled.";
inline constexpr std::string_view kErrorCaption = "Error.";
inline constexpr std::string_view kSecondCopyText =
    "Opbridge: a copy of it is attached in this process already; this one installs nothing.";

// A short zero-terminated text in a fixed buffer.
class Line {
public:
    constexpr Line& add(std::string_view text) {
        for (char c : text)
            if (length_ + 1 < buffer_.size()) buffer_[length_++] = c;
        buffer_[length_] = 0;
        return *this;
    }
    // At least `digits` upper-case hexadecimal digits (more when the value needs them).
    constexpr Line& hex(std::uint32_t value, unsigned digits) {
        unsigned needed = 1;
        while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
        if (needed < digits) needed = digits;
        for (unsigned i = needed; i-- > 0;) {
            const unsigned nibble = i < 8 ? (value >> (4 * i)) & 0xF : 0;
            char c[2] = {static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10), 0};
            add(std::string_view(c, 1));
        }
        return *this;
    }
    constexpr const char* c_str() const { return buffer_.data(); }
    constexpr std::string_view view() const { return {buffer_.data(), length_}; }

private:
    std::array<char, 96> buffer_{};
    std::size_t length_ = 0;
};

// "Opcode %.4x installed at address 0x%.8x."
constexpr Line installed_text(std::uint16_t opcode, std::uint32_t address) {
    Line line;
    line.add("Opcode ").hex(opcode, 4).add(" installed at address 0x").hex(address, 8).add(".");
    return line;
}

// "Opcode %.4x is not installed."
constexpr Line not_installed_text(std::uint16_t opcode) {
    Line line;
    line.add("Opcode ").hex(opcode, 4).add(" is not installed.");
    return line;
}

// A template that names a block or symbol nobody provides, or whose
// address does not fit its place: a build fault, said in the debugger output
// before the hook fails.
constexpr Line unresolved_symbol_text(std::string_view block, std::string_view symbol) {
    Line line;
    line.add("Block ").add(block).add(" refers to unknown ").add(symbol).add(".");
    return line;
}
constexpr Line unlinkable_block_text(std::string_view block) {
    Line line;
    line.add("Block ").add(block).add(" cannot be linked.");
    return line;
}

}  // namespace opbridge
