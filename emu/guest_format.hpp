// printf- and scanf-style formatting for the C runtime stubs, with arguments
// taken from emulated memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace emu {

class Process;

// Reads successive 32-bit argument words (varargs or a va_list).
class ArgumentReader {
public:
    ArgumentReader(Process& process, std::uint32_t address) : process_(process), address_(address) {}
    std::uint32_t next32();
    std::uint64_t next64();
    double next_double() {
        const std::uint64_t bits = next64();
        double value;
        static_assert(sizeof value == sizeof bits);
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }
    Process& process() { return process_; }

private:
    Process& process_;
    std::uint32_t address_;
};

// Formats like the Microsoft C runtime's printf family ("%I64d" included).
std::string format_guest(Process& process, const std::string& format, ArgumentReader& args);

// Scans like sscanf/fscanf; `peek`/`get` read the input (-1 at its end).
// Returns the number of fields assigned, or -1 when the input ended before
// the first conversion.
struct ScanInput {
    std::function<int()> peek;
    std::function<int()> get;
};
int scan_guest(Process& process, const std::string& format, ScanInput& input, ArgumentReader& args,
               const std::string& module);

}  // namespace emu
