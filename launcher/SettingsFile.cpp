/*
 * Holds an INI-style document in memory as ordered sections of lines and converts values to and
 * from text. LoadFromText fills it, typed reads and writes work on it, and ToText produces the
 * text again. Names and keys are found without regard to ASCII case through two indexes of
 * positions: one over the sections, kept current at once, and one per section over its keys, built
 * at the first lookup after it was invalidated. Code that moves or removes lines must therefore
 * invalidate the section's index. Typed reads report to the observer first, then fall back to the
 * default when the value is missing or does not parse.
 */
#include "launcher/SettingsFile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "launcher/AsciiCase.hpp"

namespace quayside {

namespace {

// Control characters count as blank too. Without the cast, bytes from 0x80 up would be negative
// where char is signed and would be trimmed as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The result is a view into the same characters, so it lives only as long as the text passed in.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Takes hexadecimal digits whatever the base; ParseInteger turns down those too large for its
// base.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---- parsing and producing the text ----

void SettingsFile::Clear() {
    sections_.clear();
    section_index_.clear();
}

// Replaces the whole document. Blank lines, lines starting with ';' and lines before the first
// section are not stored, so ToText does not give them back.
void SettingsFile::LoadFromText(std::string_view text) {
    Clear();
    // Some editors save the file in UTF-8 with a byte-order mark; without
    // skipping it the first section line would not be one.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end;
        // "\r\n", a lone "\r" and a lone "\n" each end one line, so files with any of these
        // endings load alike.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;

        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            // A heading that comes again, in whatever letter case, continues the first section of
            // that name under its first spelling. AddSection may move the sections in memory, so
            // current is set anew in the same step and never points to an old place.
            current = FindSection(name);
            if (current == nullptr) current = &AddSection(name);
            continue;
        }
        if (current == nullptr) continue;  // before the first section
        Line entry;
        // Only the first '=' separates: "a=b=c" has the key "a" and the value "b=c". A line
        // without one is kept as raw text, so it is written back although no lookup finds it.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            entry.raw = std::string(line);
        } else {
            entry.has_key = true;
            entry.key = std::string(Trim(line.substr(0, equals)));
            entry.value = std::string(Trim(line.substr(equals + 1)));
        }
        current->lines.push_back(std::move(entry));
        current->index_valid = false;
    }
}

// Writes sections and lines in stored order with "\r\n" endings and an empty line after each
// section. Blanks around '=' were trimmed on loading and do not come back.
std::string SettingsFile::ToText() const {
    std::string text;
    for (const Section& section : sections_) {
        text += '[';
        text += section.name;
        text += "]\r\n";
        for (const Line& line : section.lines) {
            if (line.has_key) {
                text += line.key;
                text += '=';
                text += line.value;
            } else {
                text += line.raw;
            }
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

// ---- sections and keys ----

const SettingsFile::Section* SettingsFile::FindSection(std::string_view name) const {
    const auto found = section_index_.find(AsciiLower(name));
    return found == section_index_.end() ? nullptr : &sections_[found->second];
}

// The pointer leads into sections_ and holds only until a section is added or erased.
SettingsFile::Section* SettingsFile::FindSection(std::string_view name) {
    const auto found = section_index_.find(AsciiLower(name));
    return found == section_index_.end() ? nullptr : &sections_[found->second];
}

// The caller must have found the name absent: emplace keeps an existing entry, so a second section
// of that name could not be reached by lookup.
SettingsFile::Section& SettingsFile::AddSection(std::string_view name) {
    // Comes before emplace_back, while the size still equals the position the new section will
    // get.
    section_index_.emplace(AsciiLower(name), sections_.size());
    Section& section = sections_.emplace_back();
    section.name = std::string(name);
    return section;
}

// Needed after an erase, because the sections behind the erased one move down and their stored
// positions no longer fit.
void SettingsFile::RebuildSectionIndex() {
    section_index_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i) section_index_.emplace(AsciiLower(sections_[i].name), i);
}

// Gives the position of the first line with the key. The index is a cache inside the section, so
// even a const read may rebuild it.
std::optional<std::size_t> SettingsFile::FindLineIndex(const Section& section, std::string_view key) {
    if (!section.index_valid) {
        section.index.clear();
        section.repeated_keys = false;
        // emplace refuses a key it already has, so the first line wins and the refusal reveals the
        // repetition. With the lines a, b, A the index holds a at 0 and b at 1, and repeated_keys
        // becomes true.
        for (std::size_t i = 0; i < section.lines.size(); ++i)
            if (section.lines[i].has_key && !section.index.emplace(AsciiLower(section.lines[i].key), i).second)
                section.repeated_keys = true;
        section.index_valid = true;
    }
    const auto found = section.index.find(AsciiLower(key));
    if (found == section.index.end()) return std::nullopt;
    return found->second;
}

const SettingsFile::Line* SettingsFile::FindLine(const Section& section, std::string_view key) {
    const auto index = FindLineIndex(section, key);
    return index ? &section.lines[*index] : nullptr;
}

// Null when the section or the key is missing; an empty value gives a pointer to an empty string.
// The pointer holds only until the document changes. The observer is not told of lookups made
// here.
const std::string* SettingsFile::FindValue(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) return nullptr;
    const Line* line = FindLine(*found, key);
    return line ? &line->value : nullptr;
}

bool SettingsFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool SettingsFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(section, key) != nullptr;
}

// Keys come in file order and as spelled there; a repeated key appears once per line, and raw
// lines are left out.
std::vector<std::string> SettingsFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* found = FindSection(section))
        for (const Line& line : found->lines)
            if (line.has_key) keys.push_back(line.key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> SettingsFile::KeyLines(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> lines;
    if (const Section* found = FindSection(section))
        for (const Line& line : found->lines)
            if (line.has_key) lines.emplace_back(line.key, line.value);
    return lines;
}

std::vector<std::string> SettingsFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) names.push_back(section.name);
    return names;
}

// A key written more than once in the file: every line of it goes, so that
// no later line takes the place of the one deleted.
void SettingsFile::DeleteKey(std::string_view section, std::string_view key) {
    Section* found = FindSection(section);
    if (found == nullptr) return;
    const auto index = FindLineIndex(*found, key);
    if (!index) return;
    // The later lines go first: they lie behind *index, so removing them leaves that position
    // correct for the erase that follows.
    EraseLaterLinesOf(*found, key, *index);
    found->lines.erase(found->lines.begin() + static_cast<std::ptrdiff_t>(*index));
    found->index_valid = false;
}

// Removes the lines with the key behind position first and leaves the one at first alone.
// FindLineIndex must have run just before, since repeated_keys is only as current as the index.
void SettingsFile::EraseLaterLinesOf(Section& section, std::string_view key, std::size_t first) {
    if (!section.repeated_keys) return;
    const auto later = section.lines.begin() + static_cast<std::ptrdiff_t>(first) + 1;
    const auto end = std::remove_if(later, section.lines.end(),
                                    [key](const Line& line) { return line.has_key && AsciiSameText(line.key, key); });
    // The flag covers the whole section, so the repeated key may be another one. Then nothing was
    // removed and the index still fits.
    if (end == section.lines.end()) return;
    section.lines.erase(end, section.lines.end());
    section.index_valid = false;
}

void SettingsFile::EraseSection(std::string_view section) {
    const auto found = section_index_.find(AsciiLower(section));
    if (found == section_index_.end()) return;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(found->second));
    RebuildSectionIndex();
}

// ---- typed reads and writes ----

void SettingsFile::Notify(std::string_view section, std::string_view key, SettingKind kind,
                          std::string default_text) const {
    // Runs before the value is looked up, so the observer also learns of keys that are missing
    // from the file, along with their defaults.
    if (observer_) observer_(SettingRead{std::string(section), std::string(key), kind, std::move(default_text)});
}

std::int32_t SettingsFile::IntegerOf(std::string_view section, std::string_view key,
                                     std::int32_t default_value) const {
    const std::string* value = FindValue(section, key);
    if (value == nullptr) return default_value;
    // Text that is no complete integer, such as "12abc", counts as missing and gives the default.
    return ParseInteger(*value).value_or(default_value);
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view default_value) const {
    Notify(section, key, SettingKind::String, std::string(default_value));
    const std::string* value = FindValue(section, key);
    return value ? *value : std::string(default_value);
}

std::int32_t SettingsFile::ReadInteger(std::string_view section, std::string_view key,
                                       std::int32_t default_value) const {
    Notify(section, key, SettingKind::Integer, std::to_string(default_value));
    return IntegerOf(section, key, default_value);
}

std::int32_t SettingsFile::ReadLowByte(std::string_view section, std::string_view key,
                                       std::int32_t default_value) const {
    Notify(section, key, SettingKind::LowByte, std::to_string(default_value));
    // The mask applies to the default as well and keeps the result in 0..255: 300 gives 44 and -1
    // gives 255.
    return IntegerOf(section, key, default_value) & 0xFF;
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
    Notify(section, key, SettingKind::Boolean, default_value ? "1" : "0");
    // Any number other than 0 is true. Words such as "true" do not parse and give the default.
    return IntegerOf(section, key, default_value ? 1 : 0) != 0;
}

double SettingsFile::ReadFloat(std::string_view section, std::string_view key, double default_value) const {
    // The default is formatted with the same separator as stored values, so the observer sees it
    // as WriteFloat would write it.
    Notify(section, key, SettingKind::Float, FormatFloat(default_value, decimal_separator_));
    const std::string* value = FindValue(section, key);
    if (value == nullptr || value->empty()) return default_value;
    return ParseFloat(*value, decimal_separator_).value_or(default_value);
}

// Creates the section if needed. An existing key keeps its place in the file but takes the
// spelling given here; a new one goes to the end of its section.
void SettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section* found = FindSection(section);
    if (found == nullptr) found = &AddSection(section);
    if (const auto index = FindLineIndex(*found, key)) {
        Line& line = found->lines[*index];
        line.key = std::string(key);
        line.value = std::string(value);
        // Later lines of the same key would keep their old values in the file.
        EraseLaterLinesOf(*found, key, *index);
        return;
    }
    Line line;
    line.has_key = true;
    line.key = std::string(key);
    line.value = std::string(value);
    found->lines.push_back(std::move(line));
    // Appending moves no other line, so the index can be extended instead of being rebuilt at the
    // next lookup.
    if (found->index_valid) found->index.emplace(AsciiLower(key), found->lines.size() - 1);
}

void SettingsFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void SettingsFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    // Carries 15 significant digits, so a double that needs more reads back slightly rounded.
    WriteString(section, key, FormatFloat(value, decimal_separator_));
}

// ---- conversions ----

// Decimal with an optional sign, or hexadecimal after "$" or "0x" (the sign
// may come first). Hexadecimal takes up to 8 digits and is read as the 32-bit
// pattern it gives, so "$FFFFFFFF" is -1. Nothing else may follow.
std::optional<std::int32_t> SettingsFile::ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        // The length test leaves a bare "0x" as decimal text, where 'x' then fails as a digit. A
        // bare "$" ends up empty and is refused below.
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const int digit = DigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        // Checked after each digit, so the value before the next step fits 32 bits and multiplying
        // by the base cannot overflow 64.
        if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    }
    if (base == 16) {
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        const auto value = static_cast<std::int32_t>(pattern);
        // Negates in unsigned arithmetic, which wraps instead of overflowing: "-$1" becomes the
        // pattern 0xFFFFFFFF, which is -1.
        return negative ? static_cast<std::int32_t>(0u - pattern) : value;
    }
    // Decimal text has the signed range, narrower than the check in the loop: "-2147483648" is
    // accepted, "2147483648" is not. The 64-bit type makes room for both before the comparison.
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Digits with an optional sign, the user's decimal separator and an exponent;
// blanks around the number are allowed, nothing else.
std::optional<double> SettingsFile::ParseFloat(std::string_view text, char decimal_separator) {
    // Rebuilds the number in normal with '.' as its separator, the form strtod expects in the
    // default "C" locale, and checks the grammar on the way.
    text = Trim(text);
    std::string normal;
    std::size_t i = 0;
    auto take_digits = [&] {
        std::size_t count = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            normal += text[i++];
            ++count;
        }
        return count;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) normal += text[i++];
    std::size_t digits = take_digits();
    if (i < text.size() && text[i] == decimal_separator) {
        normal += '.';
        ++i;
        // Digits on both sides count together, so with ',' as separator ",5" and "5," are numbers
        // but "," is not. "0.6" fails there, because the '.' is left over at the end.
        digits += take_digits();
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) normal += text[i++];
        // An exponent mark needs digits after it: "1E" and "1E+" are refused.
        if (take_digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    const double value = std::strtod(normal.c_str(), nullptr);
    // A number too large for a double, such as "1E999", comes out of strtod as infinity and is
    // refused.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Shortest general form with 15 significant digits: "500", "0.6", "1.5E20".
std::string SettingsFile::FormatFloat(double value, char decimal_separator) {
    char buffer[64];
    // The G form switches to an exponent below 1E-4 and from 1E15 up, and drops trailing zeros. At
    // 15 digits 0.1 + 0.2 prints as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text;
    for (const char* p = buffer; *p; ++p) {
        if (*p == '.') {
            text += decimal_separator;
        } else if (*p == 'E') {
            text += 'E';
            // Drops the plus sign and leading zeros of the exponent: "1.5E+20" becomes "1.5E20"
            // and "1E-05" becomes "1E-5". The zero loop stops before the last character, so at
            // least one digit remains.
            ++p;
            if (*p == '-') text += '-';
            if (*p == '-' || *p == '+') ++p;
            while (*p == '0' && p[1] != '\0') ++p;
            // Appends all that is left of the buffer, which is why the outer loop has to end here.
            text += p;
            break;
        } else {
            text += *p;
        }
    }
    return text;
}

}  // namespace quayside
