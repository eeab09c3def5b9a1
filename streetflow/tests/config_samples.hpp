// Configuration files shared by the native and the emulated tests.
#pragma once

#include <string>
#include <utility>

namespace streetflow {

inline std::string repeat_line(const std::string& line, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += line + "\n";
    return out;
}

// A file that reaches every kind, with values that differ from the defaults
// and from line to line.
inline std::string full_file() {
    std::string f = "# traffic\n2.5\n";
    f += "11 0x12 013 1.5 2.5 30 4.5 5000 -6\n";
    f += "\n# kind 3\n61 51 41 16\n";
    for (int n = 0; n < 4; ++n) {
        for (int k = 0; k < 6; ++k) f += std::to_string(n * 6 + k) + ".25 ";
        f += "\n";
    }
    for (int n = 0; n < 9; ++n)
        f += std::to_string(n) + ".5 " + std::to_string(n + 10) + ".5 " + std::to_string(n) + " " +
             std::to_string(100 + n) + " " + std::to_string(-n) + "\n";
    f += "8 9 121 41 111 71 72\n";
    for (int n = 0; n < 4; ++n) {
        for (int k = 0; k < 6; ++k) f += "-" + std::to_string(n * 6 + k) + ".75 ";
        f += "\n";
    }
    f += "0.25 0.75 1.75 3.75\n";
    for (int n = 0; n < 17; ++n)
        f += std::to_string(n) + ".5 " + std::to_string(n + 20) + ".5 " + std::to_string(n + 1) + " " +
             std::to_string(n + 2) + " 1." + std::to_string(n) + " 2000 0.5 0.25 0.125 -7 " + std::to_string(900 + n) +
             "\n";
    for (int n = 0; n < 17; ++n)
        f += std::to_string(n) + " " + std::to_string(n * 10) + " " + std::to_string(-n) + " 5 " +
             std::to_string(1000 + n) + "\n";
    for (int n = 0; n < 21; ++n) f += std::to_string(n) + ".5\n";
    f += "99\n# the end\n";
    return f;
}

// The reader at the start of `kind`, after complete lines of the kinds before.
inline std::string lines_before_kind(std::size_t kind) {
    std::string f;
    const std::pair<std::size_t, const char*> prefix[] = {
        {1, "1.2"},     {1, "15 24 0 65 51 25 30 4000 10000"}, {1, "60 50 40 15"}, {4, "1 1 1 1 1 1"},
        {9, "3 5 0 333 667"}, {1, "7 0 120 40 110 70 70"},    {4, "1 1 1 1 1 1"}, {1, "0.5 1 2 4"},
        {17, "9 14 6 10 1.5 100000 1 1 0.8 -1000 1000"},     {17, "0 0 1000 0 0"}, {21, "1"}};
    for (std::size_t k = 1; k < kind; ++k) f += repeat_line(prefix[k - 1].second, prefix[k - 1].first);
    return f;
}

}  // namespace streetflow
