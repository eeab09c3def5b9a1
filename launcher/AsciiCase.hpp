// Letter case as the settings file and the command line ignore it: ASCII
// letters only, whatever the system's locale.
#pragma once

#include <string>
#include <string_view>

namespace quayside {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

}  // namespace quayside
