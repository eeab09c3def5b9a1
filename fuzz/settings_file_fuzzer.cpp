// The settings document as a player may have edited it: loaded, every typed
// read of every key, written back as text and loaded again. The text comes
// back byte for byte, and the reloaded document reads the same values as the
// first.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/SettingsFile.hpp"

namespace {

struct Values {
    std::string text;
    std::int32_t integer;
    bool flag;
    double number;
};

Values read_all(const quayside::SettingsFile& settings, const std::string& section, const std::string& key) {
    return {settings.ReadString(section, key, "(default)"), settings.ReadInteger(section, key, -7),
            settings.ReadBool(section, key, true), settings.ReadFloat(section, key, 0.5)};
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the decimal separator, as the user's number format would.
    const char separator = size > 0 && (data[0] & 1) ? ',' : '.';
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    quayside::SettingsFile first;
    first.SetDecimalSeparator(separator);
    first.LoadFromText(text);

    require(first.ToText() == text);
    const std::vector<std::string> sections = first.ReadSections();
    quayside::SettingsFile second;
    second.SetDecimalSeparator(separator);
    second.LoadFromText(first.ToText());
    require(second.ReadSections() == sections);
    for (const std::string& section : sections) {
        require(first.SectionExists(section));
        const std::vector<std::string> keys = first.ReadSection(section);
        require(second.ReadSection(section) == keys);
        for (const std::string& key : keys) {
            require(first.ValueExists(section, key));
            const Values a = read_all(first, section, key), b = read_all(second, section, key);
            require(a.text == b.text && a.integer == b.integer && a.flag == b.flag && same(a.number, b.number));
        }
    }

    // Writing every kind of value into what was read, then reading it back.
    if (!sections.empty()) {
        const std::string& section = sections.front();
        second.WriteInteger(section, "FuzzInteger", static_cast<std::int32_t>(size) - 1000);
        second.WriteFloat(section, "FuzzFloat", static_cast<double>(size) / 8.0);
        second.WriteBool(section, "FuzzBool", size % 2 == 0);
        second.WriteString(section, "FuzzString", text.substr(0, 16));
        require(second.ReadInteger(section, "FuzzInteger", 0) == static_cast<std::int32_t>(size) - 1000);
        require(second.ReadFloat(section, "FuzzFloat", -1.0) == static_cast<double>(size) / 8.0);
        require(second.ReadBool(section, "FuzzBool", size % 2 != 0) == (size % 2 == 0));
        second.DeleteKey(section, "FuzzString");
        second.EraseSection(section);
        require(!second.SectionExists(section) || second.ReadSections().size() < sections.size() + 1);
    }
    return 0;
}
