// The launcher's settings document: the whole of quayside.ini in memory.
//
// Platform-neutral: it parses and produces the file's text; reading and
// writing the file itself is the Win32 layer's business (settings_io).
//
// Format: ANSI text, one entry per line. "[name]" opens a section, "key=value"
// belongs to the section opened last. Blank lines, lines starting with ";" and
// lines before the first section are dropped; a line without "=" inside a
// section is kept as it is. Section and key names match without regard to
// letter case. Sections and keys keep their order; a new key goes to the end
// of its section, a new section to the end of the document. A key given on
// more than one line reads as its first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quayside {

// How a reader takes a value: the setup check follows the launch's reads to
// tell which keys it uses and what becomes of their values.
enum class SettingKind { String, Integer, Boolean, Float, LowByte };
struct SettingRead {
    std::string section;
    std::string key;
    SettingKind kind;
    std::string default_text;
};
using SettingsReadObserver = std::function<void(const SettingRead&)>;

class SettingsFile {
public:
    SettingsFile() = default;
    explicit SettingsFile(std::string file_name) : file_name_(std::move(file_name)) {}

    const std::string& FileName() const { return file_name_; }
    void SetFileName(std::string file_name) { file_name_ = std::move(file_name); }

    // The decimal separator of the user's number format, used for floats.
    char DecimalSeparator() const { return decimal_separator_; }
    void SetDecimalSeparator(char separator) { decimal_separator_ = separator; }

    // A document whose file exists but could not be read whole: it is never
    // written back over that file.
    bool Unreadable() const { return unreadable_; }
    void SetUnreadable(bool unreadable) { unreadable_ = unreadable; }

    // Replaces the document with the contents of a file's text; a UTF-8
    // byte-order mark at its start is skipped.
    void LoadFromText(std::string_view text);
    // The whole document as the file's text: per section "[name]", its lines
    // and one blank line, each line ended by CR LF.
    std::string ToText() const;
    void Clear();

    // Reads never fail: an absent or unusable value gives `default_value`.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t default_value) const;
    bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;
    double ReadFloat(std::string_view section, std::string_view key, double default_value) const;
    // An integer of which only the low 8 bits are used.
    std::int32_t ReadLowByte(std::string_view section, std::string_view key, std::int32_t default_value) const;

    // Called on every typed read (not on ReadSection); empty for none.
    void SetReadObserver(SettingsReadObserver observer) const { observer_ = std::move(observer); }

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The keys of a section in file order (lines without "=" are not keys).
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> ReadSections() const;
    // Every key line of a section in file order, duplicates included.
    std::vector<std::pair<std::string, std::string>> KeyLines(std::string_view section) const;
    // A key given on more than one line: deleting it takes every line, and
    // writing it changes the first and takes the others.
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // Value conversions as every reader and writer of the file uses them.
    static std::optional<std::int32_t> ParseInteger(std::string_view text);
    static std::optional<double> ParseFloat(std::string_view text, char decimal_separator);
    static std::string FormatFloat(double value, char decimal_separator);

private:
    struct Line {
        std::string key;  // empty for a line without "="
        std::string value;
        bool has_key = false;
        std::string raw;  // a line without "=", as read
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
        // Lower-case key -> index of its first line; rebuilt when stale.
        mutable std::unordered_map<std::string, std::size_t> index;
        mutable bool index_valid = false;
        mutable bool repeated_keys = false;  // some key has more than one line
    };

    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    Section& AddSection(std::string_view name);
    static const Line* FindLine(const Section& section, std::string_view key);
    static std::optional<std::size_t> FindLineIndex(const Section& section, std::string_view key);
    const std::string* FindValue(std::string_view section, std::string_view key) const;
    std::int32_t IntegerOf(std::string_view section, std::string_view key, std::int32_t default_value) const;
    void Notify(std::string_view section, std::string_view key, SettingKind kind, std::string default_text) const;
    void RebuildSectionIndex();
    // Removes the lines of `key` after its first line, `first`.
    static void EraseLaterLinesOf(Section& section, std::string_view key, std::size_t first);

    std::string file_name_;
    char decimal_separator_ = '.';
    bool unreadable_ = false;
    mutable SettingsReadObserver observer_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> section_index_;
};

}  // namespace quayside
