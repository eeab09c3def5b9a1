#include "launcher/tests/expected_launch.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace quayside::testing {

namespace {

// ---- the settings text, read as the file's readers read it ----

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The result is a view into the caller's characters, so it lives no longer than they do. A text of
// blanks alone comes back empty.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only the letters a to z, whatever the locale; any other byte, accented letters included,
// has to match exactly. Section names, keys and the read-back checks all compare this way.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Decimal, or hexadecimal after "$" or "0x", with an optional sign.
std::optional<std::int32_t> ToInteger(std::string_view text) {
    // The sign comes off before the base prefix is looked for, so "-$10" is -16 while "$-10" is no
    // number.
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A sign or "$" with nothing after it ends here. A bare "0x" is too short for the prefix test
    // above and fails later, since "x" is no decimal digit.
    if (text.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Any other character rejects the whole text, even after good digits: "12 4" and "12ab"
        // give nothing, not 12. Blanks around the number must already be gone.
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checking after each digit keeps the 64-bit sum far from overflow however long the text
        // is.
        if (magnitude > 0xFFFFFFFFll) return std::nullopt;
    }
    // Hexadecimal is taken as a 32-bit pattern, so "0xFFFFFFFF" gives -1, and so does "-0x1",
    // because 0u - 1 has the same bits.
    if (base == 16) {
        const auto bits = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Decimal must fit the signed range. "4294967295" passes the check in the loop but is refused
    // here, while "-2147483648" is accepted.
    if (value < -2147483648ll || value > 2147483647ll) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

class Settings {
public:
    explicit Settings(std::string_view text) {
        // A UTF-8 byte order mark would otherwise stick to the first line and keep "[" from being
        // its first character.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        // Points into sections_, whose growth may move the elements. It stays usable because the
        // one push_back in this loop is followed at once by a new assignment.
        Section* current = nullptr;
        while (!text.empty()) {
            std::size_t end = text.find_first_of("\r\n");
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = Trimmed(text.substr(0, end));
            text.remove_prefix(end);
            // Takes "\r\n", a lone "\r" or a lone "\n" as one line ending. The text gets shorter
            // on each pass, which ends the loop.
            if (!text.empty() && text[0] == '\r') text.remove_prefix(1);
            if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
            // Blank lines and comments are dropped here, so Text() does not bring them back.
            if (line.empty() || line[0] == ';') continue;
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                // A section name seen before continues the earlier section, so lines from both
                // places end up in one list under the first spelling.
                current = Find(Trimmed(line.substr(1, line.size() - 2)));
                if (current == nullptr) {
                    sections_.push_back({std::string(Trimmed(line.substr(1, line.size() - 2))), {}});
                    current = &sections_.back();
                }
                continue;
            }
            // Lines ahead of the first section header belong nowhere and are dropped.
            if (current == nullptr) continue;
            // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c".
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) {
                // Kept so that Text() can write the line back, but hidden from lookups by has_key
                // being false.
                current->entries.push_back({std::string(line), {}, false});
                continue;
            }
            current->entries.push_back(
                {std::string(Trimmed(line.substr(0, equals))), std::string(Trimmed(line.substr(equals + 1))), true});
        }
    }

    // Gives keys in file order with their own spelling. A duplicated key appears twice, yet
    // looking up its value gives the first line's value both times.
    std::vector<std::string> Keys(std::string_view section) const {
        std::vector<std::string> keys;
        if (const Section* found = Find(section))
            for (const auto& entry : found->entries)
                if (entry.has_key) keys.push_back(entry.key);
        return keys;
    }
    // No value means the key is absent; "key=" gives an empty string instead. The readers below
    // depend on that difference.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const {
        if (const Section* found = Find(section))
            for (const auto& entry : found->entries)
                if (entry.has_key && SameLetters(entry.key, key)) return entry.value;
        return std::nullopt;
    }

    std::string String(std::string_view section, std::string_view key, std::string_view fallback) const {
        return Value(section, key).value_or(std::string(fallback));
    }
    std::int32_t Integer(std::string_view section, std::string_view key, std::int32_t fallback) const {
        const auto value = Value(section, key);
        if (!value) return fallback;
        return ToInteger(*value).value_or(fallback);
    }
    bool Bool(std::string_view section, std::string_view key, bool fallback) const {
        return Integer(section, key, fallback ? 1 : 0) != 0;
    }
    double Float(std::string_view section, std::string_view key, double fallback) const {
        const auto value = Value(section, key);
        if (!value || value->empty()) return fallback;
        char* end = nullptr;
        const double number = std::strtod(value->c_str(), &end);
        if (end != value->c_str() + value->size() || !std::isfinite(number)) return fallback;
        return number;
    }

private:
    struct Entry {
        std::string key;  // the whole line when it has no "="
        std::string value;
        // Tells the line "abc" from "abc=": both have an empty value, but they are written back
        // differently.
        bool has_key;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    // The pointer is good only until sections_ grows. Null means there is no such section.
    Section* Find(std::string_view name) {
        for (Section& section : sections_)
            if (SameLetters(section.name, name)) return &section;
        return nullptr;
    }
    // Reuses the search above. The cast does no harm because that search changes nothing, and the
    // result is const again for the caller.
    const Section* Find(std::string_view name) const { return const_cast<Settings*>(this)->Find(name); }

    std::vector<Section> sections_;
};

// ---- the settings file as the launch leaves it ----

// The player's text, line by line: only the lines the launch changes change.
// A launch stores "Path" (the path box's text, the value the file gives or
// ".\gta-vc.exe") and deletes every "ShowConfig" line of [Exe]; a "Path"
// that was missing goes after the last entry of [Exe] (header or key line),
// or in a new [Exe] section at the end, set off by blank lines. A No to the
// install offer sets "OfferInstall" of [Exe] to 0 (the value after its equals
// sign) or puts "OfferInstall=0" after the last entry of [Exe].
std::string WrittenBackText(std::string_view text, bool declined_offer) {
    struct FileLine {
        std::string text, end;
        std::string section;  // the section it lies in
        bool header = false, entry = false, show_config = false, path = false, offer = false;
    };
    const auto Made = [](std::string_view text, std::string_view end) {
        FileLine line;
        line.text = std::string(text);
        line.end = std::string(end);
        return line;
    };
    std::string mark;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        mark = "\xEF\xBB\xBF";
        text.remove_prefix(3);
    }
    std::vector<FileLine> lines;
    std::string section, first_end;
    bool in_section = false;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) end = text.size();
        std::size_t after = end;
        if (after < text.size() && text[after] == '\r') ++after;
        if (after < text.size() && text[after] == '\n') ++after;
        FileLine line = Made(text.substr(0, end), text.substr(end, after - end));
        if (first_end.empty()) first_end = line.end;
        text.remove_prefix(after);
        const std::string_view trimmed = Trimmed(line.text);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            section = std::string(Trimmed(trimmed.substr(1, trimmed.size() - 2)));
            in_section = true;
            line.header = true;
        } else if (in_section && !trimmed.empty() && trimmed[0] != ';') {
            line.entry = true;
            const std::size_t equals = trimmed.find('=');
            const std::string_view key = Trimmed(trimmed.substr(0, equals == std::string_view::npos ? 0 : equals));
            line.show_config = equals != std::string_view::npos && SameLetters(section, "Exe") &&
                               SameLetters(key, "ShowConfig");
            line.path = equals != std::string_view::npos && SameLetters(section, "Exe") && SameLetters(key, "Path");
            line.offer = equals != std::string_view::npos && SameLetters(section, "Exe") &&
                         SameLetters(key, "OfferInstall");
        }
        line.section = in_section ? section : "";
        lines.push_back(std::move(line));
    }
    if (first_end.empty()) first_end = "\r\n";
    bool has_path = false, has_exe = false;
    std::size_t last_exe_entry = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        has_path = has_path || lines[i].path;
        if (!SameLetters(lines[i].section, "Exe") || !(lines[i].header || lines[i].entry)) continue;
        has_exe = true;
        last_exe_entry = i;
    }
    if (!has_path) {
        FileLine key = Made("Path=.\\gta-vc.exe", first_end);
        key.section = "Exe";
        key.path = true;
        if (has_exe) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_exe_entry) + 1, key);
        } else {
            if (!lines.empty() && lines.back().end.empty()) lines.back().end = first_end;
            if (!lines.empty() && !Trimmed(lines.back().text).empty()) lines.push_back(Made("", first_end));
            lines.push_back(Made("[Exe]", first_end));
            lines.push_back(key);
            lines.push_back(Made("", first_end));
        }
    }
    if (declined_offer) {
        bool has_offer = false;
        for (FileLine& line : lines) {
            if (!line.offer || has_offer) continue;
            has_offer = true;
            line.text = line.text.substr(0, line.text.find('=') + 1) + "0";
        }
        std::size_t last = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (SameLetters(lines[i].section, "Exe") && (lines[i].header || lines[i].entry || lines[i].path)) last = i;
        if (!has_offer && last < lines.size())
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, Made("OfferInstall=0", first_end));
    }
    std::string written = mark;
    for (const FileLine& line : lines)
        if (!line.show_config) written += line.text + line.end;
    return written;
}

// ---- the host image ----

class Host {
public:
    explicit Host(standin::Variant variant) : variant_(variant), image_(standin::build_host_image(variant)) {}

    // Where the release has a base-layout address.
    std::uint32_t T(std::uint32_t base) const { return standin::translate(variant_, base); }
    // Addresses given straight to the image are final ones; the helpers below take base-layout
    // addresses and translate them.
    standin::HostImage& image() { return image_; }

    // Only the first address is translated; the rest of the data follows it without gaps.
    void bytes(std::uint32_t base, const std::vector<std::uint8_t>& data) { image_.write(T(base), data); }
    // Without the zero, the byte after the new characters keeps its old value, so whatever stood
    // there still decides where the string ends.
    void text(std::uint32_t base, const char* characters, bool with_zero) {
        std::vector<std::uint8_t> data(characters, characters + std::strlen(characters));
        if (with_zero) data.push_back(0);
        bytes(base, data);
    }
    // Keeps the low byte only, so 300 is stored as 44. Callers that care about the lost part check
    // for it themselves.
    void u8(std::uint32_t base, std::uint32_t value) { bytes(base, {static_cast<std::uint8_t>(value)}); }
    void u32(std::uint32_t base, std::uint32_t value) { image_.write_u32(T(base), value); }
    // Copies the float's bytes as they lie in memory, without reordering them.
    void f32(std::uint32_t base, float value) {
        std::uint8_t data[4];
        std::memcpy(data, &value, 4);
        bytes(base, {data, data + 4});
    }
    void f64(std::uint32_t base, double value) {
        std::uint8_t data[8];
        std::memcpy(data, &value, 8);
        bytes(base, {data, data + 8});
    }

    // A host string in a fixed slot at a final address: the slot is what the
    // string there now covers (characters, its zero, the 0xFF after it,
    // rounded up to a multiple of 4; a lone zero has no slot); the new text
    // keeps at most slot - 1 characters, then a zero, then 0xFF.
    void repack_at(std::uint32_t address, const std::string& text) {
        // For example, five characters, a zero and no 0xFF count 6, which rounds up to a slot of 8
        // and leaves room for 7 new characters.
        std::uint32_t slot = 0;
        while (image_.u8(address + slot) != 0) ++slot;
        ++slot;
        while (image_.u8(address + slot) == 0xFF) ++slot;
        slot = slot == 1 ? 0 : (slot + 3) / 4 * 4;
        // An empty string with no 0xFF after it offers no room, so nothing is written. Callers
        // notice when they read the text back.
        if (slot == 0) return;
        // The 0xFF filling keeps the slot measurable: after a shorter text, a second call still
        // counts the filling and finds the full size again.
        std::vector<std::uint8_t> data(slot, 0xFF);
        const std::size_t characters = std::min<std::size_t>(text.size(), slot - 1);
        std::memcpy(data.data(), text.data(), characters);
        data[characters] = 0;
        image_.write(address, data);
    }

private:
    standin::Variant variant_;
    standin::HostImage image_;
};

struct Rgb {
    std::uint8_t r, g, b;
};

// ---- the typed facts ----

// The ten map limits: key, default, base-layout place, width in bytes, the
// fatal code of a value that does not read back.
struct Limit {
    const char* key;
    std::int32_t default_value;
    std::uint32_t place;
    // 1 stores the low byte alone; any other width stores all 32 bits, which hold every value a
    // setting can have.
    int width;
    int code;
};
// The order matters when a limit fails: those above it are already in the image, and those below
// it are never written.
constexpr std::array<Limit, 10> kLimits{{
    {"Buildings", 9000, 0x4C0309, 4, 104},
    {"Dummys", 3000, 0x4C036C, 4, 105},
    {"PtrNode", 50000, 0x4C0284, 4, 114},
    {"EntryInfoNode", 5400, 0x4C02A6, 4, 115},
    {"Peds", 140, 0x4C02C8, 4, 116},
    {"Vehicules", 110, 0x4C02EA, 1, 117},
    {"Treadables", 100, 0x4C032B, 1, 118},
    {"Objects", 500, 0x4C034A, 4, 119},
    {"AudioScriptObj", 256, 0x4C038E, 4, 120},
    {"ColModel", 6000, 0x4C03B0, 4, 121},
}};

// A fatal report: the launch stops where it is.
struct Stopped {
    int code;
};

// The text before the first zero byte at a final address, at most `limit` bytes.
std::string TextAt(const standin::HostImage& image, std::uint32_t address, std::size_t limit = 4096) {
    std::string text;
    // The limit is tested before the byte is read, so a record without a zero is not read past its
    // end.
    for (std::size_t i = 0; i < limit && image.u8(address + static_cast<std::uint32_t>(i)) != 0; ++i)
        text += static_cast<char>(image.u8(address + static_cast<std::uint32_t>(i)));
    return text;
}

// Weapon index -> model identifier.
constexpr std::array<std::uint32_t, 37> kWeaponModels{
    293, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 270, 271, 272, 273, 274, 275,
    277, 278, 279, 281, 282, 283, 284, 280, 276, 285, 286, 287, 288, 289, 290, 291, 289, 292,
};

// HUD colours: key prefix, defaults, and the red, green, blue and alpha places (0: none).
struct HudColour {
    const char* prefix;
    Rgb fallback;
    std::array<std::uint32_t, 4> places;
};
// Red, green and blue have a place in every row; only alpha may be 0. The read-back in HudAndMenus
// relies on this, as it does not test those three for 0.
constexpr std::array<HudColour, 13> kHudColours{{
    {"money", {89, 115, 150}, {0x5582AF, 0x5582AA, 0x5582A5, 0}},
    {"health", {186, 101, 50}, {0x558BA9, 0x558BA4, 0x558B9F, 0x558B9A}},
    {"heart", {186, 101, 50}, {0x558C8E, 0x558C66, 0x558C61, 0x558C56}},
    {"armor", {124, 140, 95}, {0x558E26, 0x558E21, 0x558E1C, 0x558E17}},
    {"shield", {124, 140, 95}, {0x558EFE, 0x558ED6, 0x558ED1, 0x558EC6}},
    {"wstar", {193, 164, 120}, {0x5590CA, 0x5590C5, 0x5590C0, 0}},
    {"wslot", {0, 0, 0}, {0x559170, 0x55916E, 0x559169, 0}},
    {"zone", {152, 154, 82}, {0x559954, 0x55994F, 0x55994D, 0}},
    {"car", {194, 165, 120}, {0x559DE3, 0x559DDE, 0x559DD9, 0}},
    {"time", {194, 165, 120}, {0x559F91, 0x559F8C, 0x559F87, 0x559F82}},
    {"ammo", {0, 0, 0}, {0x5588C2, 0x5588BD, 0x5588B8, 0}},
    {"wast", {170, 123, 87}, {0x55BC4F, 0x55BC4A, 0x55BC45, 0}},
    {"wblink", {193, 164, 120}, {0x559128, 0x559123, 0x55911E, 0}},
}};

// Menu colours: red, green, blue and alpha places, and what goes there.
struct MenuColour {
    // A 0 means the channel is not written, so the 255 given for it in such a row has no effect.
    std::array<std::uint32_t, 4> places;
    std::array<std::uint8_t, 4> rgba;
};
// The last two rows name the same places with the same values, so their order makes no difference.
// If one were changed alone, the later row would win.
constexpr std::array<MenuColour, 10> kMenuColours{{
    {{0x4A6B80, 0x4A6B7E, 0x4A6B7C, 0x4A6B77}, {40, 53, 68, 255}},     // loading bar background
    {{0x4A6C33, 0x4A6C2E, 0x4A6C29, 0x4A6C24}, {81, 106, 137, 255}},   // loading bar
    {{0x49E4FD, 0x49E4F8, 0x49E4F3, 0}, {235, 170, 50, 255}},          // confirmation message
    {{0x49E33B, 0x49E336, 0x49E331, 0}, {235, 170, 50, 255}},          // menu location text
    {{0x49F7DF, 0x49F7DA, 0x49F7D8, 0x49F7D3}, {100, 200, 50, 50}},    // selected item highlight
    {{0x49F320, 0x49F31B, 0x49F319, 0x49F314}, {100, 200, 50, 50}},    // ... on change
    {{0x49F9C8, 0x49F9C3, 0x49F9C1, 0x49F9BC}, {100, 200, 50, 50}},    // item highlight transition
    {{0x49EDE4, 0x49EDE2, 0x49EDDD, 0}, {155, 117, 6, 255}},           // disabled menu item
    {{0x49E8EA, 0x49E8E5, 0x49E8E0, 0}, {235, 170, 50, 255}},          // enabled menu item
    {{0x49E8EA, 0x49E8E5, 0x49E8E0, 0}, {235, 170, 50, 255}},          // menu item value (same places)
}};

// The font width tables of the three fonts.
constexpr std::uint32_t kFontWidths1 = 0x696D7A;
// Russian table B and the standard table both start here, so a launch may list only one of them.
// ExpectedLaunchOf leaves the standard one out when LangRus is set.
constexpr std::uint32_t kFontWidths2 = 0x696BD8;

const std::vector<std::uint16_t> kLatinHead{13, 12, 31, 35, 23, 35, 31, 9, 14, 15, 25, 30, 11, 17, 13, 31};

// Gives the table's name, final address, number of 16-bit entries, known first and last entries,
// and the sum of all entries. The widths between are not known, so only the sum vouches for them.
WidthTableFacts RussianA(const Host& host) {
    return {"Russian table A", host.T(kFontWidths1), 293,
            {16, 11, 7, 15, 16, 20, 23, 21, 6, 9, 9, 12, 15, 6, 15, 7}, {0, 0}, 4018};
}
WidthTableFacts RussianB(const Host& host) {
    return {"Russian table B", host.T(kFontWidths2), 144, kLatinHead, {27, 26, 18, 19, 27, 23, 19, 19}, 3272};
}
WidthTableFacts Standard(const Host& host) {
    return {"standard table", host.T(kFontWidths2), 192, kLatinHead, {26, 26, 26, 26, 26, 26, 26, 26}, 4538};
}

// ---- the steps of a launch ----

void Switches(Host& host, const Settings& s, bool lang_rus, bool debug_script, ExpectedLaunch& out) {
    // The width tables are only recorded as facts here; no table bytes go into the image.
    // LaunchImageMismatch checks them later.
    if (lang_rus) {
        out.width_tables.push_back(RussianA(host));
        out.width_tables.push_back(RussianB(host));
        host.text(0x69A4B0, "RUSSIAN.GXT", true);
        // Written without a zero, unlike the name above, so the byte after it must stay as the
        // host has it.
        host.text(0x697224, "MODELS/FONTRUS.TXD", false);
    }
    if (debug_script) {
        host.text(0x6886AC, "dbug.scm", true);
        host.text(0x6D736D, "dbug.scm", true);
    }
    // This switch and the next default to on, so a settings text that lacks them still changes the
    // image.
    if (s.Bool("Misc", "ChangeStats", true)) host.u32(0x4CC1CD, 4);
    if (s.Bool("Misc", "DisableScrollObj", true))
        for (std::uint32_t site : {0x4A6556u, 0x4A45B4u, 0x4A4953u, 0x4A4EC9u}) host.bytes(site, {0x90, 0x90, 0x90, 0x90, 0x90});
}

// A one-byte limit keeps the low byte and is compared with the whole value;
// streaming memory likewise. The user folder reads back as the text its slot kept.
void MapAndSystem(Host& host, const Settings& s, std::vector<int>& warnings) {
    for (const Limit& limit : kLimits) {
        const std::int32_t value = s.Integer("Misc", limit.key, limit.default_value);
        if (limit.width == 1)
            host.u8(limit.place, static_cast<std::uint32_t>(value));
        else
            host.u32(limit.place, static_cast<std::uint32_t>(value));
        // The byte is stored before the check, so it is part of the image even when the launch
        // stops: Vehicules=300 leaves 44 there and ends with 117. A value of -1 stores 255 and
        // stops too.
        if (limit.width == 1 && (value < 0 || value > 255)) throw Stopped{limit.code};
    }
    const std::int32_t streaming = s.Integer("Misc", "Streaming", 45);
    // The default 45 is stored once as the byte 45 and once as 45 << 20 = 47185920 bytes. With at
    // most 255 megabytes the shift cannot overflow 32 bits.
    const auto megabytes = static_cast<std::uint32_t>(streaming) & 0xFF;
    host.u8(0x410789, megabytes);
    host.u32(0x41079F, megabytes << 20);
    // Checked after both writes, so Streaming=300 leaves 44 megabytes in the image and then stops.
    if (static_cast<std::int32_t>(megabytes) != streaming) throw Stopped{113};
    const std::string folder = s.String("Misc", "UserPath", "\\Quayside User Files");
    // repack_at takes a final address, so the translation has to happen here.
    host.repack_at(host.T(0x6D63D8), folder);
    // A folder too long for its slot was cut and no longer compares equal. That is only a warning,
    // and the launch goes on with the cut text.
    if (!SameLetters(TextAt(host.image(), host.T(0x6D63D8)), folder)) warnings.push_back(6);
}

// Each of the 106 records once, in order: a record whose identifier is a key
// (letter case ignored) takes that key's value, cut to 13 characters.
void HandlingIdentifiers(Host& host, const Settings& s) {
    const std::vector<std::string> keys = s.Keys("CarHandling");
    if (keys.empty()) return;
    for (std::uint32_t i = 0; i < 106; ++i) {
        // The first record's address is translated and the others follow at 14 bytes each.
        const std::uint32_t record = host.T(0x69B4A4) + 14 * i;
        std::string current;
        for (std::uint32_t k = 0; k < 14 && host.image().u8(record + k) != 0; ++k)
            current += static_cast<char>(host.image().u8(record + k));
        bool listed = false;
        // Going through the records rather than the keys means each is renamed at most once. With
        // "A=B" and "B=A" two records swap names; going key by key, the second rename could undo
        // the first.
        for (const std::string& key : keys) listed = listed || SameLetters(key, current);
        if (!listed) continue;
        // The key is known to be listed, so the fallback is not reached; the first matching line
        // gives the new name.
        const std::string renamed = s.String("CarHandling", current, current);
        // Starting from 14 zeros and copying at most 13 characters guarantees the closing zero and
        // clears what is left of a longer old name.
        std::vector<std::uint8_t> data(14, 0);
        std::memcpy(data.data(), renamed.data(), std::min<std::size_t>(13, renamed.size()));
        host.image().write(record, data);
        // A name of 14 or more characters was cut and does not compare equal, so it stops the
        // launch, with this record and the earlier ones already changed.
        if (!SameLetters(TextAt(host.image(), record, 14), renamed)) throw Stopped{122};
    }
}

// Puts one weapon choice into all the places that depend on it: the weapon number, its model, and
// the address of an entry found from the model.
void EntranceWeapon(Host& host, std::int32_t setting, std::array<std::uint32_t, 3> weapon_places,
                    std::array<std::uint32_t, 2> model_places, std::uint32_t pointer_place) {
    // Only the low byte counts from here on, so a setting of 277 acts as weapon 21.
    const std::uint32_t weapon = static_cast<std::uint32_t>(setting) & 0xFF;
    for (std::uint32_t place : weapon_places) host.u8(place, weapon);
    // A weapon beyond the table has no model. Its number is already written, but the model and
    // pointer places keep what the host had.
    if (weapon >= kWeaponModels.size()) return;
    const std::uint32_t model = kWeaponModels[weapon];
    for (std::uint32_t place : model_places) host.u32(place, model);
    // The stored value is itself an address, so its base is translated too. Weapon 21 has model
    // 279, which gives an offset of 8 + 20 * 279 = 5588.
    host.u32(pointer_place, host.T(0x94DDD0) + 8 + 20 * model);
}

// Nothing here is read back, so these settings give neither a warning nor a stop; weapon numbers
// above 255 are just cut to their low byte.
void GameParameters(Host& host, const Settings& s) {
    host.f32(0x69C780, static_cast<float>(s.Float("Misc", "HeliHeight", 500.0)));
    host.u8(0x4ED772, static_cast<std::uint32_t>(s.Integer("Weapons", "Cop1", 17)));
    host.u8(0x4ED782, static_cast<std::uint32_t>(s.Integer("Weapons", "Cop2", 17)));
    host.u8(0x4ED842, static_cast<std::uint32_t>(s.Integer("Weapons", "Army1", 26)));
    host.u8(0x4ED84D, static_cast<std::uint32_t>(s.Integer("Weapons", "Army2", 26)));
    EntranceWeapon(host, s.Integer("Weapons", "EntWeap1", 21), {0x5B8964, 0x5B8979, 0x5B898A}, {0x5B899F, 0x5B8A83},
                   0x5B894D);
    EntranceWeapon(host, s.Integer("Weapons", "EntWeap2", 3), {0x5B89B8, 0x5B89CD, 0x5B8C12}, {0x5B89D4, 0x5B8C23},
                   0x5B89AE);
}

// A name record: the host address of the name (4 bytes), then a wave index.
// Renamed in its slot; an index outside the table changes nothing and reads
// back as the empty name. A name that does not read back is fatal (107).
void RenameRecord(Host& host, std::uint32_t table, std::int32_t count, std::int32_t index, const std::string& name) {
    std::string read_back;
    if (index >= 0 && index < count) {
        // Records are 8 bytes apart. The address found in one is already final, so it is used
        // without translation.
        const std::uint32_t name_address = host.image().u32(host.T(table) + 8 * static_cast<std::uint32_t>(index));
        if (name_address != 0) {
            host.repack_at(name_address, name);
            read_back = TextAt(host.image(), name_address);
        }
    }
    // An empty new name equals the empty read-back, so it passes even when the index is outside
    // the table. A name cut to fit its slot does not pass.
    if (!SameLetters(read_back, name)) throw Stopped{107};
}

// A key of a numbered section that is no number ends the launch with the general error (100).
std::int32_t NumberedKey(const std::string& key) {
    // A number that does not fit 32 bits counts as no number as well.
    const auto index = ToInteger(key);
    if (!index) throw Stopped{100};
    return *index;
}

// The three sections are handled in a fixed order, and a stop in one keeps the later ones out of
// the image. A bad path only warns, while a bad name is fatal.
void AudioTables(Host& host, const Settings& s, std::vector<int>& warnings) {
    for (const std::string& key : s.Keys("WavePath")) {
        const std::string path = s.String("WavePath", key, "");
        // Comes before any write for this key, so a key that is no number stops the launch without
        // touching a record for it.
        const std::int32_t index = NumberedKey(key);
        std::string read_back;
        if (index >= 0 && index < 1224) {
            // A record has 25 bytes: up to 24 characters, a zero, then 0xFF to the end, so nothing
            // of the old path remains.
            std::vector<std::uint8_t> record(25, 0xFF);
            const std::size_t characters = std::min<std::size_t>(path.size(), 24);
            std::memcpy(record.data(), path.data(), characters);
            record[characters] = 0;
            const std::uint32_t place = host.T(0x69DC78) + 25 * static_cast<std::uint32_t>(index);
            host.image().write(place, record);
            read_back = TextAt(host.image(), place, 25);
        }
        // Warns once for each key that fails, so the same code may be listed several times. Both a
        // path over 24 characters and an index outside the table end up here, unless the path is
        // empty.
        if (!SameLetters(read_back, path)) warnings.push_back(8);
    }
    for (const std::string& key : s.Keys("WaveTable")) {
        const std::string name = s.String("WaveTable", key, "");
        RenameRecord(host, 0x6B0250, 1121, NumberedKey(key), name);
    }
    for (const std::string& key : s.Keys("Cutscenes")) {
        const std::string name = s.String("Cutscenes", key, "");
        // Unlike the two sections above, a key that is no number is tolerated here: "FIN" has its
        // own string, and other words are ignored.
        if (const auto index = ToInteger(key)) {
            RenameRecord(host, 0x686210, 74, *index, name);
        } else if (SameLetters(key, "FIN")) {
            // This name lies at a fixed place instead of behind a table record, so the place is
            // translated and repacked directly.
            host.repack_at(host.T(0x686474), name);
            if (!SameLetters(TextAt(host.image(), host.T(0x686474)), name)) throw Stopped{107};
        }
    }
}

// Each colour is read back from its three places (a warning, 13, when one
// of them does not hold its channel).
void HudAndMenus(Host& host, const Settings& s, std::vector<int>& warnings) {
    for (const HudColour& colour : kHudColours) {
        const std::string prefix = colour.prefix;
        // Channels are cut to a byte before they are written and compared, so moneyR=300 becomes
        // 44 and gives no warning. Alpha is a fixed 255 that no setting changes.
        const std::uint32_t channels[4] = {
            static_cast<std::uint32_t>(s.Integer("HUD", prefix + "R", colour.fallback.r)) & 0xFF,
            static_cast<std::uint32_t>(s.Integer("HUD", prefix + "G", colour.fallback.g)) & 0xFF,
            static_cast<std::uint32_t>(s.Integer("HUD", prefix + "B", colour.fallback.b)) & 0xFF, 255};
        for (int i = 0; i < 4; ++i)
            if (colour.places[i] != 0) host.u8(colour.places[i], channels[i]);
        bool same = true;
        // The image is addressed directly here, so the place needs translating, which u8 did by
        // itself in the loop above.
        for (int i = 0; i < 3; ++i) same = same && host.image().u8(host.T(colour.places[i])) == channels[i];
        if (!same) warnings.push_back(13);
    }
    // From here on the values are fixed and no HUD key changes them; ChangeAppearance turns them
    // on or off as a whole.
    host.u8(0x55883D, 0);       // ammo: shadow
    host.u8(0x55879B, 0);       //       font
    host.f32(0x697B78, 71.0f);  //       vertical offset
    host.f32(0x697B74, 0.6f);   //       height
    host.f32(0x697BCC, 1.2f);   // zone name: height
    host.f32(0x697BD0, 1.2f);   //            width
    host.f32(0x697BD4, 30.0f);  //            vertical offset
    host.f32(0x697BD8, 0.0f);   //            angle
    host.u8(0x5598CA, 1);       //            shadow
    host.u8(0x559DA4, 1);       // car name: shadow
    host.f32(0x697BE0, 55.0f);  //           vertical offset
    host.u8(0x55BBC6, 4);       // wasted/busted: shadow
}

void MenuColours(Host& host) {
    for (const MenuColour& colour : kMenuColours)
        for (int i = 0; i < 4; ++i)
            if (colour.places[i] != 0) host.u8(colour.places[i], colour.rgba[i]);
    host.u8(0x49E426, 0);  // confirmation message font, after its colour
}

void DrawingCode(Host& host) {
    // Places are passed in red, green, blue order, whichever way the addresses run.
    const auto colour_row = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b, Rgb c) {
        host.u8(r, c.r);
        host.u8(g, c.g);
        host.u8(b, c.b);
    };
    // These sites hold the address of the float written next. Both the site and the address stored
    // in it have to be translated for the variant.
    for (std::uint32_t site : {0x55B712u, 0x55B727u, 0x55B73Fu, 0x55B754u}) host.u32(site, host.T(0x697D3C));
    host.f32(0x697D3C, 1.8f);
    host.u8(0x55B955, 1);
    colour_row(0x55B9DE, 0x55B9D9, 0x55B9D4, {85, 119, 133});
    host.u8(0x556FAA, 2);
    host.u32(0x556FD2, host.T(0x697AE8));
    host.u32(0x55700E, host.T(0x697AE8));
    host.u32(0x55702C, host.T(0x697AE0));
    // The eight bytes end just before 0x697AE8, the place the two sites above point to, so the
    // value there is left alone.
    host.f64(0x697AE0, 1.0);
    host.u8(0x556A39, 0);
    colour_row(0x556A7B, 0x556A76, 0x556A71, {89, 115, 150});
    host.u8(0x556B50, 0);
    colour_row(0x556B92, 0x556B8D, 0x556B88, {89, 115, 150});
    host.u8(0x556E36, 0);
    colour_row(0x556E78, 0x556E73, 0x556E6E, {156, 91, 40});
    const Rgb blue{89, 115, 150}, orange{235, 170, 50}, pale{200, 200, 50}, light{255, 217, 106};
    colour_row(0x550319, 0x550320, 0x550327, blue);
    colour_row(0x55033A, 0x550341, 0x550348, blue);
    colour_row(0x550564, 0x550568, 0x55056C, blue);
    colour_row(0x550574, 0x550578, 0x55057C, blue);
    colour_row(0x4C2C1E, 0x4C2C19, 0x4C2C14, blue);
    colour_row(0x49C16B, 0x49C166, 0x49C161, orange);
    colour_row(0x4932B9, 0x4932B7, 0x4932B2, pale);
    colour_row(0x4934EA, 0x4934E5, 0x4934E0, orange);
    colour_row(0x4935A5, 0x4935A0, 0x49359B, light);
    colour_row(0x4935DC, 0x4935D7, 0x4935D2, orange);
    colour_row(0x494069, 0x494064, 0x49405F, orange);
    colour_row(0x4942BB, 0x4942B6, 0x4942B1, orange);
    colour_row(0x494A5A, 0x494A55, 0x494A50, light);
    colour_row(0x49555D, 0x495558, 0x495553, orange);
    colour_row(0x49566F, 0x49566D, 0x495668, light);
    colour_row(0x4956A6, 0x4956A1, 0x49569C, orange);
    colour_row(0x4920B4, 0x4920B2, 0x4920AD, pale);
    colour_row(0x491C27, 0x491C22, 0x491C1D, orange);
    colour_row(0x4921D1, 0x4921CC, 0x4921C7, light);
    colour_row(0x492208, 0x492203, 0x4921FE, light);
    colour_row(0x492CC2, 0x492CBD, 0x492CB8, orange);
    colour_row(0x4926A4, 0x49269F, 0x49269A, orange);
    colour_row(0x4926EA, 0x4926E5, 0x4926E0, light);
    colour_row(0x490B01, 0x490AFC, 0x490AFA, orange);
    colour_row(0x490CB3, 0x490CAE, 0x490CAC, orange);
    colour_row(0x49873D, 0x498738, 0x498733, blue);
    colour_row(0x49B3AB, 0x49B3A6, 0x49B3A1, blue);
    colour_row(0x68F95C, 0x68F95D, 0x68F95E, {5, 69, 147});
    colour_row(0x699074, 0x699075, 0x699076, {5, 69, 147});
    colour_row(0x68F958, 0x68F959, 0x68F95A, {5, 69, 147});
}

// Pads to six digits, but a larger address keeps all of its digits; even eight fit the buffer.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

std::string Entries(const std::vector<std::uint16_t>& entries) {
    std::string text;
    for (std::uint16_t entry : entries) text += (text.empty() ? "" : ", ") + std::to_string(entry);
    return "{" + text + "}";
}

}  // namespace

// Runs the steps in order on a newly built image. The order decides which changes are present when
// a step stops the launch.
ExpectedLaunch ExpectedLaunchOf(standin::Variant variant, std::string_view settings_text,
                                ExpectedLaunchOptions options) {
    const Settings s(settings_text);
    Host host(variant);
    // The empty image only fills the field until the real one is moved in at the end. A fatal code
    // of 0 means that no step stopped the launch.
    ExpectedLaunch out{standin::HostImage({}), {}, 0, {}};
    const bool lang_rus = s.Bool("Exe", "LangRus", false);

    try {
        Switches(host, s, lang_rus, options.use_debug_scm, out);
        MapAndSystem(host, s, out.warnings);
        HandlingIdentifiers(host, s);
        GameParameters(host, s);
        AudioTables(host, s, out.warnings);
        if (s.Bool("Misc", "ChangeAppearance", true)) {
            HudAndMenus(host, s, out.warnings);
            // The Russian tables were recorded in Switches. Adding this one as well would make two
            // sets of facts claim the same address.
            if (!lang_rus) out.width_tables.push_back(Standard(host));
            MenuColours(host);
            DrawingCode(host);
            host.f32(0x69CD70, static_cast<float>(s.Float("Misc", "VisibleWaterOpacity", 0.0)));
        }
    } catch (const Stopped& stopped) {
        out.fatal_code = stopped.code;
    }
    // Placed after the handler so that a stopped launch also hands over its partly changed image.
    out.image = std::move(host.image());
    return out;
}

ExpectedStart ExpectedStartOf(std::string_view settings_text, std::string_view arguments, OfferAnswer answer) {
    Settings s(settings_text);
    ExpectedStart start;
    start.offers_install = answer != OfferAnswer::NotAsked && s.Bool("Exe", "OfferInstall", true);
    const bool declined = start.offers_install && answer == OfferAnswer::No;
    bool show_config = s.Bool("Exe", "ShowConfig", false);
    start.use_debug_scm = s.Bool("Debug", "UseDebugSCM", false);
    std::string_view rest = arguments;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view word = rest.substr(0, blank);
        show_config = show_config || SameLetters(word, "-showconfig");
        start.use_debug_scm = start.use_debug_scm || SameLetters(word, "-debug");
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    start.shows_window = show_config;
    start.host_parameters = std::string(Trimmed(s.String("Exe", "Params", "")));
    // The path box stores its text when it names a file (the test's folders
    // always hold the program), then the launch removes "ShowConfig".
    start.settings_written_back = WrittenBackText(settings_text, declined);
    return start;
}

std::string ExpectedBoxText(int code) { return ExpectedBoxText(code, ""); }

std::string ExpectedBoxText(int code, const std::string& reason) {
    // The launcher's messages by code mod 100; two-line ones split by a carriage return.
    static const std::map<int, std::string> kMessages{
        {0, "Quayside encountered a general error."},
        {1, "CreateProcess WinAPI failed to run gta-vc.exe."},
        {2, "Unable to determine the version of gta-vc.exe."},
        {4, "Unable to change the number of buildings."},
        {5, "Unable to change the number of dummys."},
        {6, "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City will be used."},
        {7, "Unable to change the table of WAV-file shortcuts."},
        {8, "Unable to change at least one path to WAV-file.\rSome audio sequences from GTA3 may be incorrect."},
        {10, "Unable to change the number of assassination contracts from 5 to 4."},
        {11, "Cannot disable escalators."},
        {12, "Unable to change streaming memory."},
        {13, "Cannot change HUD colors."},
        {14, "Unable to change the number of ptrNodes."},
        {15, "Unable to change the number of entryInfoNodes."},
        {16, "Unable to change the number of peds."},
        {17, "Unable to change the number of vehicules."},
        {18, "Unable to change the number of treadables."},
        {19, "Unable to change the number of objects."},
        {20, "Unable to change the number of audioScriptObjs."},
        {21, "Unable to change the number of colModels."},
        {22, "Unable to change one of the car handling strings."},
    };
    // Streaming memory (113) tells its own message, 12: entry 13 would be the
    // HUD colours' message.
    // The reason, when there is one, is the message's next line.
    const std::string message = kMessages.at(code == 113 ? 12 : code % 100) + (reason.empty() ? "" : "\r" + reason);
    return code / 100 == 1 ? message + "\rQuayside will not be executed." : message;
}

// Uses the same test as the text and the style, so the three agree on what is fatal: 107 gives
// "Error" and 6 gives "Warning".
std::string ExpectedBoxCaption(int code) { return code / 100 == 1 ? "Error" : "Warning"; }

std::uint32_t ExpectedBoxStyle(int code) { return code / 100 == 1 ? 0x10u : 0x30u; }  // MB_ICONSTOP, MB_ICONEXCLAMATION

// An empty result means the images match. Faults in the width tables are described first, then any
// other bytes that differ.
std::string LaunchImageMismatch(const ExpectedLaunch& expected, const standin::HostImage& actual) {
    std::string mismatch;
    // A copy, because the width tables are filled in below while the expectation itself stays
    // unchanged.
    standin::HostImage wanted = expected.image;
    for (const WidthTableFacts& table : expected.width_tables) {
        std::vector<std::uint16_t> entries;
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < table.count; ++i) {
            entries.push_back(actual.u16(table.address + 2 * i));
            sum += entries.back();
        }
        // Needs a table with at least as many entries as its head and tail together. Otherwise
        // these ranges, and the unsigned length computed below, would go wrong.
        const std::vector<std::uint16_t> head(entries.begin(), entries.begin() + table.head.size());
        const std::vector<std::uint16_t> tail(entries.end() - table.tail.size(), entries.end());
        const std::string where = std::string(table.name) + " at " + Hex(table.address) + ": ";
        if (head != table.head) mismatch += where + "begins " + Entries(head) + ", not " + Entries(table.head) + "\n";
        if (tail != table.tail) mismatch += where + "ends " + Entries(tail) + ", not " + Entries(table.tail) + "\n";
        if (sum != table.sum)
            mismatch += where + "adds up to " + std::to_string(sum) + ", not " + std::to_string(table.sum) + "\n";
        // Head and tail as known; between them any widths are right, so the
        // bytes compared below are the launch's own there.
        std::vector<std::uint8_t> known;
        // Each width is stored low byte first, matching the 16-bit layout of the host: 293 would
        // become 0x25, 0x01.
        for (const std::uint16_t entry : table.head) known.insert(known.end(), {std::uint8_t(entry), std::uint8_t(entry >> 8)});
        wanted.write(table.address, known);
        known.clear();
        for (const std::uint16_t entry : table.tail) known.insert(known.end(), {std::uint8_t(entry), std::uint8_t(entry >> 8)});
        wanted.write(table.address + 2 * (table.count - static_cast<std::uint32_t>(table.tail.size())), known);
        const std::uint32_t middle = table.address + 2 * static_cast<std::uint32_t>(table.head.size());
        // Counted in bytes, two for each entry. Russian table A has 293 - 16 - 2 = 275 unknown
        // entries, so 550 bytes are copied from the actual image.
        const std::size_t length = 2 * (table.count - table.head.size() - table.tail.size());
        wanted.write(middle, actual.at(middle, length));
    }
    // A wrong head or tail shows up here too, as bytes, because the known values were written into
    // the wanted image.
    if (wanted.bytes() != actual.bytes()) mismatch += DescribeDifferences(wanted, actual);
    return mismatch;
}

std::string DescribeDifferences(const standin::HostImage& expected, const standin::HostImage& actual,
                                std::size_t limit) {
    std::string text;
    std::size_t shown = 0;
    for (const standin::ImageChange& change : standin::diff_images(expected, actual)) {
        // The dots appear only when there is a further change to leave out: with a limit of 2, two
        // changes give two lines, and a third gives the dots.
        if (shown++ == limit) {
            text += "...\n";
            break;
        }
        // One change makes one line, such as "0x4CC1CD: 05 -> 04", with the expected bytes on the
        // left and the actual ones on the right.
        text += Hex(change.address) + ":";
        char byte[8];
        for (auto b : change.before) {
            std::snprintf(byte, sizeof byte, " %02X", b);
            text += byte;
        }
        text += " ->";
        for (auto b : change.after) {
            std::snprintf(byte, sizeof byte, " %02X", b);
            text += byte;
        }
        text += "\n";
    }
    return text;
}

}  // namespace quayside::testing
