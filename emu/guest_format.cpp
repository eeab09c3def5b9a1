/*
 * Carries out printf and scanf formats for a 32-bit guest whose arguments lie in emulated memory.
 * Both functions walk the format once and pull arguments through ArgumentReader, which moves
 * forward with each read, so an argument must be taken exactly when its directive calls for it.
 * format_guest rebuilds each directive for the host's snprintf, widening integers to 64 bits.
 * scan_guest gathers text from ScanInput by peeking before it takes a character, converts it with
 * the host's strto functions, and writes the result to guest memory in the size the guest expects.
 */
#include "emu/guest_format.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu/process.hpp"

namespace emu {

std::uint32_t ArgumentReader::next32() {
    const std::uint32_t value = process_.guest_read_u32(address_);
    address_ += 4;
    return value;
}

// The low half comes first, as a little-endian 32-bit stack holds it. The two reads must stay
// separate statements in this order, and no alignment gap is skipped before them.
std::uint64_t ArgumentReader::next64() {
    const std::uint64_t low = next32();
    const std::uint64_t high = next32();
    return low | (high << 32);
}

std::string format_guest(Process& process, const std::string& format, ArgumentReader& args) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        std::size_t j = i + 1;
        // Collects flags, width and precision but not the guest's length modifiers, since a host
        // long may be 8 bytes where the guest's is 4. The host's own length is added at each
        // conversion.
        std::string conversion_spec = "%";
        while (j < format.size() && std::strchr("-+ #0", format[j])) conversion_spec.push_back(format[j++]);
        auto number = [&]() {
            if (j < format.size() && format[j] == '*') {
                // The argument's value replaces the star, so the host call needs no extra
                // parameter: "%*d" with 6 becomes "%6lld". A width of -6 becomes "%-6lld", which
                // aligns to the left as C asks.
                conversion_spec += std::to_string(static_cast<std::int32_t>(args.next32()));
                ++j;
                return;
            }
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) conversion_spec.push_back(format[j++]);
        };
        number();
        if (j < format.size() && format[j] == '.') {
            conversion_spec.push_back('.');
            ++j;
            number();
        }
        int longness = 0;  // 0 int, 1 long, 2 64-bit, -1 short
        bool long_double = false;
        while (j < format.size()) {
            // I64 and I32 must be tested before the single 'I' below; otherwise the 'I' would be
            // taken alone and the digit after it read as the conversion.
            if (format.compare(j, 3, "I64") == 0) {
                longness = 2;
                j += 3;
            } else if (format.compare(j, 3, "I32") == 0) {
                j += 3;
            } else if (format[j] == 'l') {
                longness = longness == 1 ? 2 : 1;
                ++j;
            } else if (format[j] == 'h') {
                longness = -1;
                ++j;
            } else if (format[j] == 'L') {
                long_double = true;
                ++j;
            } else if (format[j] == 'I' || format[j] == 'z' || format[j] == 't' || format[j] == 'j') {
                ++j;
            } else {
                break;
            }
        }
        // A directive cut off by the end of the format adds nothing to the output.
        if (j >= format.size()) break;
        const char conversion = format[j];
        char buffer[512];
        switch (conversion) {
            case '%': out.push_back('%'); break;
            case 'd':
            case 'i': {
                // The cast to int32_t extends the sign, so 0xFFFFFFFF prints as -1. With "h" the
                // value is cut to 16 bits as well: 65537 prints as 1.
                const long long value = longness == 2 ? static_cast<long long>(args.next64())
                                                      : static_cast<long long>(static_cast<std::int32_t>(args.next32()));
                std::snprintf(buffer, sizeof buffer, (conversion_spec + "lld").c_str(),
                              longness == -1 ? static_cast<long long>(static_cast<short>(value)) : value);
                out += buffer;
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                // next32 is widened without its sign, so "%x" of 0xFFFFFFFF gives ffffffff and not
                // sixteen digits.
                unsigned long long value = longness == 2 ? args.next64() : args.next32();
                if (longness == -1) value &= 0xFFFF;
                std::snprintf(buffer, sizeof buffer, (conversion_spec + "ll" + conversion).c_str(), value);
                out += buffer;
                break;
            }
            case 'p': std::snprintf(buffer, sizeof buffer, "%08X", args.next32()); out += buffer; break;
            case 'c': std::snprintf(buffer, sizeof buffer, (conversion_spec + "c").c_str(), static_cast<int>(args.next32() & 0xFF)); out += buffer; break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                (void)long_double;  // long double is double in this runtime
                std::snprintf(buffer, sizeof buffer, (conversion_spec + conversion).c_str(), args.next_double());
                out += buffer;
                break;
            }
            case 's': {
                const std::uint32_t pointer = args.next32();
                // A null pointer prints as "(null)" without touching guest memory. Width and
                // precision still apply to that text.
                const std::string text = pointer == 0 ? "(null)" : process.guest_read_string(pointer);
                std::vector<char> big(text.size() + 512);
                std::snprintf(big.data(), big.size(), (conversion_spec + "s").c_str(), text.c_str());
                out += big.data();
                break;
            }
            // Raised as a fault, so the guest's memory is not written from a print format.
            case 'n': throw GuestFault{"format error", 0, "%n is not supported"};
            // An unknown conversion is copied out as it was written and takes no argument of its
            // own, though a '*' in it has already taken one.
            default: out += format.substr(i, j - i + 1); break;
        }
        // Leaves i on the conversion character; the loop's own step then moves past it.
        i = j;
    }
    return out;
}

namespace {

void skip_space(ScanInput& in) {
    while (in.peek() != -1 && std::isspace(in.peek())) in.get();
}

}  // namespace

// Returns the number of fields stored, or -1 when the input ends before a first conversion starts.
// With "%d %d", the input "5" gives 1, "abc" gives 0 and an empty input gives -1.
int scan_guest(Process& process, const std::string& format, ScanInput& in, ArgumentReader& args, const std::string& module) {
    int assigned = 0;
    bool any_conversion = false;
    int consumed = 0;
    auto get = [&]() {
        const int c = in.get();
        if (c != -1) ++consumed;
        return c;
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const unsigned char f = static_cast<unsigned char>(format[i]);
        // White space in the format matches a run of any length, including none.
        if (std::isspace(f)) {
            skip_space(in);
            continue;
        }
        // For "%%" the index moves to the second '%', so the comparison below handles it like an
        // ordinary literal. A character that does not match has only been peeked at and stays in
        // the input.
        if (f != '%' || (i + 1 < format.size() && format[i + 1] == '%')) {
            if (f == '%') ++i;
            if (in.peek() == -1) return any_conversion ? assigned : -1;
            if (in.peek() != static_cast<unsigned char>(format[i])) return assigned;
            get();
            continue;
        }
        std::size_t j = i + 1;
        bool suppress = false;
        if (j < format.size() && format[j] == '*') {
            suppress = true;
            ++j;
        }
        int width = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) width = width * 10 + (format[j++] - '0');
        // 0 is int, 1 long, 2 eight bytes, -1 short and -2 char ("hh"). For floating conversions,
        // 1 and 2 both select a double.
        int longness = 0;
        while (j < format.size()) {
            if (format.compare(j, 3, "I64") == 0) {
                longness = 2;
                j += 3;
            } else if (format[j] == 'l') {
                longness = longness == 1 ? 2 : 1;
                ++j;
            } else if (format[j] == 'h') {
                longness = longness == -1 ? -2 : -1;
                ++j;
            } else if (format[j] == 'L') {
                longness = 2;
                ++j;
            } else {
                break;
            }
        }
        if (j >= format.size()) break;
        const char conversion = format[j];
        i = j;
        // Handled before the end-of-input test, so "%d%n" on "12" still performs its store. It
        // does not raise the returned count.
        if (conversion == 'n') {
            if (!suppress) process.guest_write_u32(args.next32(), static_cast<std::uint32_t>(consumed), module);
            continue;
        }
        // 'c' and '[' take white space as data, so it must not be skipped for them.
        if (conversion != 'c' && conversion != '[') skip_space(in);
        if (in.peek() == -1) return any_conversion || assigned ? assigned : -1;
        // Set before the field is known to match: a later mismatch then returns the count, 0 if
        // nothing was stored, while -1 stays reserved for exhausted input.
        any_conversion = true;
        const int limit = width > 0 ? width : (conversion == 'c' ? 1 : 0x7FFFFFFF);
        std::string field;
        if (conversion == 'c') {
            for (int k = 0; k < limit && in.peek() != -1; ++k) field.push_back(static_cast<char>(get()));
            if (!suppress) {
                // Characters are stored without a terminating zero, unlike 's' and '['. The
                // pointer is taken only for a field that is stored, so "%*c" uses no argument.
                process.guest_write(args.next32(), std::vector<std::uint8_t>(field.begin(), field.end()), module);
                ++assigned;
            }
            continue;
        }
        if (conversion == 's' || conversion == '[') {
            std::string set;
            bool negate = false;
            if (conversion == '[') {
                std::size_t k = j + 1;
                if (k < format.size() && format[k] == '^') {
                    negate = true;
                    ++k;
                }
                // A ']' directly after "[" or "[^" is a member of the set and does not close it.
                // So "[]a]" accepts ']' and 'a'.
                if (k < format.size() && format[k] == ']') set.push_back(format[k++]);
                while (k < format.size() && format[k] != ']') set.push_back(format[k++]);
                // Moves the format index to the closing ']', so that the set's text is not read
                // again as literals.
                i = k;
            }
            auto accepts = [&](int c) {
                if (conversion == 's') return !std::isspace(c);
                bool in_set = false;
                for (std::size_t k = 0; k < set.size(); ++k) {
                    // A '-' forms a range only with a character on both sides: "0-9a" is the
                    // digits plus 'a', while in "a-" the '-' stands for itself. The index jumps
                    // over the range's end so that it does not start another one.
                    if (k + 2 < set.size() && set[k + 1] == '-') {
                        if (c >= static_cast<unsigned char>(set[k]) && c <= static_cast<unsigned char>(set[k + 2])) in_set = true;
                        k += 2;
                    } else if (c == static_cast<unsigned char>(set[k])) {
                        in_set = true;
                    }
                }
                return in_set != negate;
            };
            while (static_cast<int>(field.size()) < limit && in.peek() != -1 && accepts(in.peek()))
                field.push_back(static_cast<char>(get()));
            if (field.empty()) return assigned;
            if (!suppress) {
                std::vector<std::uint8_t> bytes(field.begin(), field.end());
                // The zero comes on top of the width, so "%15s" can write 16 bytes to the guest's
                // buffer.
                bytes.push_back(0);
                process.guest_write(args.next32(), bytes, module);
                ++assigned;
            }
            continue;
        }
        // Numbers: gather the longest plausible text, then convert it.
        const bool is_float = std::strchr("eEfFgGaA", conversion) != nullptr;
        auto take = [&](auto predicate) {
            while (static_cast<int>(field.size()) < limit && in.peek() != -1 && predicate(in.peek()))
                field.push_back(static_cast<char>(get()));
        };
        // The sign counts towards the width: "%2d" on "-12" gathers "-1" and leaves "2" for the
        // next directive.
        if (static_cast<int>(field.size()) < limit && (in.peek() == '+' || in.peek() == '-')) field.push_back(static_cast<char>(get()));
        if (is_float) {
            take([](int c) { return std::isdigit(c) != 0; });
            if (static_cast<int>(field.size()) < limit && in.peek() == '.') {
                field.push_back(static_cast<char>(get()));
                take([](int c) { return std::isdigit(c) != 0; });
            }
            if (static_cast<int>(field.size()) < limit && (in.peek() == 'e' || in.peek() == 'E')) {
                field.push_back(static_cast<char>(get()));
                if (static_cast<int>(field.size()) < limit && (in.peek() == '+' || in.peek() == '-')) field.push_back(static_cast<char>(get()));
                take([](int c) { return std::isdigit(c) != 0; });
            }
        } else {
            const bool hex = conversion == 'x' || conversion == 'X';
            // 'i' accepts hexadecimal characters too, because its base is known only from the
            // prefix, which strtoll reads later.
            take([&](int c) { return hex || conversion == 'i' ? std::isxdigit(c) != 0 || c == 'x' || c == 'X' : std::isdigit(c) != 0; });
        }
        char* end = nullptr;
        if (is_float) {
            const double value = std::strtod(field.c_str(), &end);
            // Nothing could be converted, as with a lone "+". The scan stops before a pointer is
            // taken, so the guest's variable keeps its value.
            if (end == field.c_str()) return assigned;
            if (!suppress) {
                const std::uint32_t pointer = args.next32();
                // scanf receives pointers, so the size must come from the format: "%f" stores a
                // 4-byte float and "%lf" an 8-byte double.
                if (longness >= 1) {
                    std::uint64_t bits;
                    std::memcpy(&bits, &value, 8);
                    std::uint8_t b[8];
                    for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(bits >> (8 * k));
                    process.guest_write(pointer, b, module);
                } else {
                    const float single = static_cast<float>(value);
                    std::uint32_t bits;
                    std::memcpy(&bits, &single, 4);
                    process.guest_write_u32(pointer, bits, module);
                }
                ++assigned;
            }
            continue;
        }
        // Base 0 lets strtoll choose by prefix: "%i" reads "0x1F" as 31 and "010" as 8.
        const int base = conversion == 'x' || conversion == 'X' ? 16 : conversion == 'o' ? 8 : conversion == 'i' ? 0 : 10;
        // The unsigned route keeps values above the signed 64-bit maximum, which strtoll would
        // clamp. A "-1" read with "%u" wraps to all ones, and its low four bytes store 0xFFFFFFFF.
        const long long value = conversion == 'u' || base == 16 || base == 8 ? static_cast<long long>(std::strtoull(field.c_str(), &end, base))
                                                                             : std::strtoll(field.c_str(), &end, base);
        if (end == field.c_str()) return assigned;
        if (!suppress) {
            const std::uint32_t pointer = args.next32();
            const auto v = static_cast<std::uint64_t>(value);
            std::uint8_t b[8];
            for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(v >> (8 * k));
            // The bytes are in little-endian order, so taking the first few keeps the low part:
            // "%hd" on "65537" writes 01 00. Writing just this many leaves the guest's
            // neighbouring variables alone.
            const std::size_t width_bytes = longness == 2 ? 8 : longness == -1 ? 2 : longness == -2 ? 1 : 4;
            process.guest_write(pointer, std::span<const std::uint8_t>(b, width_bytes), module);
            ++assigned;
        }
    }
    return assigned;
}

}  // namespace emu
