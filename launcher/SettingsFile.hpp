// The launcher's settings document: the whole of quayside.ini in memory.
//
// Platform-neutral: it parses and produces the file's text; reading and
// writing the file itself is the Win32 layer's business (settings_io).
//
// Format: ANSI text, one entry per line. "[name]" opens a section, "key=value"
// belongs to the section opened last. Blank lines, lines starting with ";" and
// lines before the first section are not read; a line without "=" inside a
// section is kept as it is. Section and key names match without regard to
// letter case. A key given on more than one line reads as its first.
//
// The document keeps the player's text: every line as it was read, with its
// own line end, and a UTF-8 byte-order mark. Writing a value changes only the
// value's part of its line; a new key goes after the last entry of its
// section (before the blank and comment lines that lead to the next one), a
// new section to the end of the document; deleting a key takes its lines.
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

// How the file's text is stored: in the system's code page (with or without
// a UTF-8 byte-order mark, which is kept), or as UTF-16 with its mark, which
// the Win32 layer turns into the code page and back.
enum class SettingsEncoding { Ansi, Utf8WithMark, Utf16LittleEndian, Utf16BigEndian };

// The encoding a file's bytes declare by their byte-order mark.
SettingsEncoding EncodingOfFileBytes(std::string_view bytes);
// The UTF-16 code units after the mark; none when the byte count is odd.
std::optional<std::u16string> Utf16UnitsOf(std::string_view bytes, SettingsEncoding encoding);
// The file's bytes of UTF-16 code units: the mark, then the units.
std::string Utf16BytesOf(std::u16string_view units, SettingsEncoding encoding);
// "UTF-16 little-endian" and so on, as the setup check names it.
const char* EncodingName(SettingsEncoding encoding);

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
    // byte-order mark at its start is kept apart (and written back).
    void LoadFromText(std::string_view text);
    // The whole document as the file's text: the lines as read, changed only
    // where a value was written, added or deleted.
    std::string ToText() const;
    void Clear();

    SettingsEncoding Encoding() const { return encoding_; }
    void SetEncoding(SettingsEncoding encoding) { encoding_ = encoding; }

    // The text that the file holds, as last read from it or written to it:
    // a document that still gives that text need not be written.
    void MarkAsInFile() const { file_text_ = ToText(); }
    bool DiffersFromFile() const { return !file_text_ || *file_text_ != ToText(); }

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
    // writing another value changes the first and takes the others.
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // Value conversions as every reader and writer of the file uses them.
    static std::optional<std::int32_t> ParseInteger(std::string_view text);
    static std::optional<double> ParseFloat(std::string_view text, char decimal_separator);
    static std::string FormatFloat(double value, char decimal_separator);

private:
    struct Line {
        enum class Kind : std::uint8_t {
            Text,    // blank, a comment, or before the first section: not read
            Header,  // "[name]"
            Key,     // "key=value"
            Other,   // inside a section, without "="
        };
        Kind kind = Kind::Text;
        std::size_t section = kNoSection;  // the section it lies in
        std::string text;                  // as in the file, without its end
        std::string end;                   // "\r\n", "\n", "\r", or "" for a last line without one
        std::string key, value;            // trimmed, for a key line
        std::size_t value_begin = 0, value_end = 0;  // where the value lies in `text`
    };
    struct Section {
        std::string name;
        bool erased = false;
    };
    // Per section: lower-case key -> its first line, every key line, and
    // the last line that is not a Text line; rebuilt when lines move.
    struct SectionIndex {
        std::unordered_map<std::string, std::size_t> first_line;
        std::vector<std::size_t> key_lines;
        std::size_t last_entry = 0;
        bool repeated_keys = false;
    };
    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

    std::optional<std::size_t> FindSection(std::string_view name) const;
    std::size_t AddSection(std::string_view name);
    const SectionIndex& IndexOf(std::size_t section) const;
    std::optional<std::size_t> FindLineIndex(std::size_t section, std::string_view key) const;
    const std::string* FindValue(std::string_view section, std::string_view key) const;
    std::int32_t IntegerOf(std::string_view section, std::string_view key, std::int32_t default_value) const;
    void Notify(std::string_view section, std::string_view key, SettingKind kind, std::string default_text) const;
    void InsertLine(std::size_t position, Line line);
    // Removes the lines of `key` in `section` after its first line.
    void EraseLaterLinesOf(std::size_t section, std::string_view key, std::size_t first);
    void EraseLines(const std::vector<std::size_t>& sorted_indices);
    const std::string& LineEnd() const;
    Line MakeKeyLine(std::size_t section, std::string_view key, std::string_view value) const;
    static void SetValue(Line& line, std::string_view value);

    std::string file_name_;
    char decimal_separator_ = '.';
    bool unreadable_ = false;
    SettingsEncoding encoding_ = SettingsEncoding::Ansi;
    mutable std::optional<std::string> file_text_;  // what the file holds, not part of the document
    mutable SettingsReadObserver observer_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> section_index_;  // lower-case name -> live section
    std::string line_end_ = "\r\n";  // the file's own, for new lines
    mutable std::vector<SectionIndex> index_;
    mutable bool index_valid_ = false;
};

}  // namespace quayside
