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

// ---- encodings ----

SettingsEncoding EncodingOfFileBytes(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return SettingsEncoding::Utf8WithMark;
    if (bytes.substr(0, 2) == "\xFF\xFE") return SettingsEncoding::Utf16LittleEndian;
    if (bytes.substr(0, 2) == "\xFE\xFF") return SettingsEncoding::Utf16BigEndian;
    return SettingsEncoding::Ansi;
}

std::optional<std::u16string> Utf16UnitsOf(std::string_view bytes, SettingsEncoding encoding) {
    bytes.remove_prefix(std::min<std::size_t>(2, bytes.size()));
    if (bytes.size() % 2 != 0) return std::nullopt;
    const bool big = encoding == SettingsEncoding::Utf16BigEndian;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]), second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(big ? (first << 8) | second : (second << 8) | first);
    }
    return units;
}

std::string Utf16BytesOf(std::u16string_view units, SettingsEncoding encoding) {
    const bool big = encoding == SettingsEncoding::Utf16BigEndian;
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big ? high : low;
        bytes += big ? low : high;
    }
    return bytes;
}

const char* EncodingName(SettingsEncoding encoding) {
    switch (encoding) {
    case SettingsEncoding::Ansi: return "the system's code page";
    case SettingsEncoding::Utf8WithMark: return "UTF-8 with a byte-order mark";
    case SettingsEncoding::Utf16LittleEndian: return "UTF-16 little-endian";
    case SettingsEncoding::Utf16BigEndian: return "UTF-16 big-endian";
    }
    return "";
}

// ---- parsing and producing the text ----

void SettingsFile::Clear() {
    lines_.clear();
    sections_.clear();
    section_index_.clear();
    index_.clear();
    index_valid_ = false;
    line_end_ = "\r\n";
    encoding_ = SettingsEncoding::Ansi;
    file_text_.reset();
}

void SettingsFile::LoadFromText(std::string_view text) {
    Clear();
    // Some editors save the file in UTF-8 with a byte-order mark; without
    // skipping it the first section line would not be one.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
        encoding_ = SettingsEncoding::Utf8WithMark;
    }
    bool end_seen = false;
    std::size_t current = kNoSection;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        Line entry;
        entry.text = std::string(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        entry.end = std::string(text.substr(end, pos - end));
        if (!end_seen && !entry.end.empty()) {
            line_end_ = entry.end;
            end_seen = true;
        }

        const std::string_view line = Trim(entry.text);
        if (!line.empty() && line.front() != ';') {
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                const std::string_view name = Trim(line.substr(1, line.size() - 2));
                const auto found = FindSection(name);
                current = found ? *found : AddSection(name);
                entry.kind = Line::Kind::Header;
            } else if (current != kNoSection) {
                const std::size_t equals = entry.text.find('=');
                if (equals == std::string::npos) {
                    entry.kind = Line::Kind::Other;
                } else {
                    entry.kind = Line::Kind::Key;
                    entry.key = std::string(Trim(std::string_view(entry.text).substr(0, equals)));
                    std::size_t begin = equals + 1, finish = entry.text.size();
                    while (begin < finish && IsBlank(entry.text[begin])) ++begin;
                    while (finish > begin && IsBlank(entry.text[finish - 1])) --finish;
                    entry.value_begin = begin;
                    entry.value_end = finish;
                    entry.value = entry.text.substr(begin, finish - begin);
                }
            }
        }
        entry.section = current;
        lines_.push_back(std::move(entry));
    }
    index_valid_ = false;
}

std::string SettingsFile::ToText() const {
    std::string text;
    if (encoding_ == SettingsEncoding::Utf8WithMark) text = "\xEF\xBB\xBF";
    for (const Line& line : lines_) {
        text += line.text;
        text += line.end;
    }
    return text;
}

const std::string& SettingsFile::LineEnd() const { return line_end_; }

// ---- sections and keys ----

std::optional<std::size_t> SettingsFile::FindSection(std::string_view name) const {
    const auto found = section_index_.find(AsciiLower(name));
    if (found == section_index_.end()) return std::nullopt;
    return found->second;
}

// Only names the section: its header line is added by the first write to it.
std::size_t SettingsFile::AddSection(std::string_view name) {
    const std::size_t id = sections_.size();
    section_index_[AsciiLower(name)] = id;
    sections_.push_back({std::string(name), false});
    index_valid_ = false;
    return id;
}

const SettingsFile::SectionIndex& SettingsFile::IndexOf(std::size_t section) const {
    if (!index_valid_) {
        index_.assign(sections_.size(), SectionIndex{});
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Line& line = lines_[i];
            if (line.section == kNoSection || line.kind == Line::Kind::Text) continue;
            SectionIndex& entry = index_[line.section];
            entry.last_entry = i;
            if (line.kind != Line::Kind::Key) continue;
            entry.key_lines.push_back(i);
            if (!entry.first_line.emplace(AsciiLower(line.key), i).second) entry.repeated_keys = true;
        }
        index_valid_ = true;
    }
    return index_[section];
}

std::optional<std::size_t> SettingsFile::FindLineIndex(std::size_t section, std::string_view key) const {
    const SectionIndex& index = IndexOf(section);
    const auto found = index.first_line.find(AsciiLower(key));
    if (found == index.first_line.end()) return std::nullopt;
    return found->second;
}

const std::string* SettingsFile::FindValue(std::string_view section, std::string_view key) const {
    const auto found = FindSection(section);
    if (!found) return nullptr;
    const auto line = FindLineIndex(*found, key);
    return line ? &lines_[*line].value : nullptr;
}

bool SettingsFile::SectionExists(std::string_view section) const { return FindSection(section).has_value(); }

bool SettingsFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(section, key) != nullptr;
}

std::vector<std::string> SettingsFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const auto found = FindSection(section))
        for (const std::size_t line : IndexOf(*found).key_lines) keys.push_back(lines_[line].key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> SettingsFile::KeyLines(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> lines;
    if (const auto found = FindSection(section))
        for (const std::size_t line : IndexOf(*found).key_lines) lines.emplace_back(lines_[line].key, lines_[line].value);
    return lines;
}

std::vector<std::string> SettingsFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& section : sections_)
        if (!section.erased) names.push_back(section.name);
    return names;
}

void SettingsFile::InsertLine(std::size_t position, Line line) {
    // A last line without an end gets one before another follows it; the new
    // last line then goes without, as the file did.
    if (position > 0 && position == lines_.size() && lines_.back().end.empty()) {
        lines_.back().end = LineEnd();
        line.end.clear();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position), std::move(line));
    index_valid_ = false;
}

void SettingsFile::EraseLines(const std::vector<std::size_t>& sorted_indices) {
    if (sorted_indices.empty()) return;
    std::size_t next = 0, out = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (next < sorted_indices.size() && sorted_indices[next] == i) {
            ++next;
            continue;
        }
        if (out != i) lines_[out] = std::move(lines_[i]);
        ++out;
    }
    lines_.resize(out);
    index_valid_ = false;
}

// A key written more than once in the file: every line of it goes, so that
// no later line takes the place of the one deleted.
void SettingsFile::DeleteKey(std::string_view section, std::string_view key) {
    const auto found = FindSection(section);
    if (!found) return;
    const auto first = FindLineIndex(*found, key);
    if (!first) return;
    EraseLaterLinesOf(*found, key, *first);
    EraseLines({*first});
}

void SettingsFile::EraseLaterLinesOf(std::size_t section, std::string_view key, std::size_t first) {
    const SectionIndex& index = IndexOf(section);
    if (!index.repeated_keys) return;
    std::vector<std::size_t> later;
    for (const std::size_t line : index.key_lines)
        if (line > first && AsciiSameText(lines_[line].key, key)) later.push_back(line);
    EraseLines(later);
}

// Every header of the section and its lines go, down to its last entry: the
// blank and comment lines after that lead to the next section and stay.
void SettingsFile::EraseSection(std::string_view section) {
    const auto found = FindSection(section);
    if (!found) return;
    std::vector<std::size_t> doomed;
    std::size_t block_start = lines_.size();
    auto close_block = [&](std::size_t block_end) {
        if (block_start == lines_.size()) return;
        std::size_t last = block_start;
        for (std::size_t i = block_start; i < block_end; ++i)
            if (lines_[i].kind != Line::Kind::Text) last = i;
        for (std::size_t i = block_start; i <= last; ++i) doomed.push_back(i);
        block_start = lines_.size();
    };
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Line::Kind::Header) continue;
        close_block(i);
        if (lines_[i].section == *found) block_start = i;
    }
    close_block(lines_.size());
    EraseLines(doomed);
    sections_[*found].erased = true;
    section_index_.erase(AsciiLower(section));
    index_valid_ = false;
}

SettingsFile::Line SettingsFile::MakeKeyLine(std::size_t section, std::string_view key, std::string_view value) const {
    Line line;
    line.kind = Line::Kind::Key;
    line.section = section;
    line.key = std::string(key);
    line.text = line.key + "=";
    line.value_begin = line.value_end = line.text.size();
    line.end = LineEnd();
    SetValue(line, value);
    return line;
}

void SettingsFile::SetValue(Line& line, std::string_view value) {
    line.text.replace(line.value_begin, line.value_end - line.value_begin, value);
    line.value_end = line.value_begin + value.size();
    line.value = std::string(value);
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

void SettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    auto found = FindSection(section);
    if (!found) {
        // A new section at the end of the document, set off by a blank line
        // before it and one after it, as a section of the shipped file is.
        found = AddSection(section);
        Line blank;
        blank.section = *found;
        blank.end = LineEnd();
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) {
            Line separator = blank;
            separator.section = lines_.back().section;
            InsertLine(lines_.size(), separator);
        }
        Line header = blank;
        header.kind = Line::Kind::Header;
        header.text = "[" + std::string(section) + "]";
        InsertLine(lines_.size(), header);
        InsertLine(lines_.size(), blank);
    }
    if (const auto index = FindLineIndex(*found, key)) {
        // The same value changes nothing, not even a later line of the key,
        // which reads as nothing while the first is there.
        if (lines_[*index].value == value) return;
        SetValue(lines_[*index], value);
        // Later lines of the same key would keep their old values in the file.
        EraseLaterLinesOf(*found, key, *index);
        return;
    }
    InsertLine(IndexOf(*found).last_entry + 1, MakeKeyLine(*found, key, value));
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
