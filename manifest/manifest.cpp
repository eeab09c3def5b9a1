/*
 * Turns the recorded host writes into CSV and into findings, and compares them with another mod's
 * list of address ranges. Addresses are mapped back to one base layout first, which lets writes
 * from different releases be matched byte for byte. The findings walk the rows and hand back
 * pointers into the caller's vector, so that vector must stay alive and unchanged while they are
 * used. The release list fixes the order in which results per release appear. Range parsing
 * collects a reason for each bad line instead of stopping at the first.
 */
#include "manifest/manifest.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "standin/host/host_description.hpp"
#include "standin/layout/release_layout.hpp"

namespace manifest {

// The order counts: findings follow it. The names are the values that Row::release must hold,
// since rows are matched to releases by text.
const std::vector<Release>& releases() {
    static const std::vector<Release> kReleases{
        {standin::Variant::US10, "us-1.0"},  {standin::Variant::US11, "us-1.1"},
        {standin::Variant::AUS10, "aus-1.0"}, {standin::Variant::GER10, "ger-1.0"},
        {standin::Variant::GER11, "ger-1.1"},
    };
    return kReleases;
}

// The match is exact; an unknown name throws std::invalid_argument.
standin::Variant variant_of(const std::string& release) {
    for (const Release& known : releases())
        if (release == known.name) return known.variant;
    throw std::invalid_argument("no release " + release);
}

std::uint32_t base_layout_of(standin::Variant variant, std::uint32_t address) {
    // Each translated range moves as a whole, so the base address is the one
    // that translates back onto `address`.
    for (std::size_t i = 0; i < standin::kTranslatedRanges.size(); ++i) {
        const std::uint32_t shift = standin::kRangeShifts[standin::layout_release(variant)][i];
        // Unsigned arithmetic wraps modulo 2^32, so a shift that moves a range downwards works as
        // well. With a shift of 0x10, address 0x401010 gives candidate 0x401000.
        const std::uint32_t candidate = address - shift;
        // Both tests are needed, as an address can lie within reach of another range's shift. The
        // candidate must belong to this range and translate to exactly the address asked for.
        if (standin::kTranslatedRanges[i].contains(candidate) && standin::translate(variant, candidate) == address)
            return candidate;
    }
    // No range leads here, so the address is taken to be the same in both layouts.
    return address;
}

std::string described_place(std::uint32_t base_address) {
    const standin::Place* place = standin::host_description().place_at(base_address);
    return place != nullptr ? place->name : std::string();
}

std::string described_place_in(const std::string& release, std::uint32_t address) {
    return described_place(base_layout_of(variant_of(release), address));
}

namespace {

// The digit count is a minimum: 0x5B8 is written as 0x0005B8, while a longer value keeps all its
// digits.
std::string hex(std::uint32_t value, int digits = 6) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A field that holds a comma or a quote is quoted, quotes doubled.
std::string csv_field(const std::string& text) {
    // A line break forces quotes too, since it would otherwise end the CSV row.
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string bytes_text(const std::vector<int>& bytes) {
    std::string text;
    for (int byte : bytes) {
        if (!text.empty()) text += ' ';
        if (byte == kVaryingByte) {
            text += "??";
        } else if (byte == kRestoredByte) {
            text += "==";
        } else {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", byte);
            text += pair;
        }
    }
    return text;
}

std::string csv_header() { return "release,deliverable,order,base_address,address,width,bytes,source,place,note\n"; }

// The columns must stay in the order of csv_header. Only the three free-text fields go through
// csv_field.
std::string to_csv(const std::vector<Row>& rows) {
    std::string text = csv_header();
    for (const Row& row : rows) {
        text += row.release + ',' + row.deliverable + ',' + std::to_string(row.order) + ',' + hex(row.base_address) +
                ',' + hex(row.address) + ',' + std::to_string(row.width()) + ',' + bytes_text(row.bytes) + ',' +
                csv_field(row.source) + ',' + csv_field(row.place) + ',' + csv_field(row.note) + '\n';
    }
    return text;
}

std::vector<SharedByte> shared_bytes(const std::vector<Row>& rows) {
    // release, base address -> the first row of each deliverable that writes it
    std::map<std::pair<std::string, std::uint32_t>, std::vector<const Row*>> writers;
    // One entry is made per byte, so two writes that overlap by 3 bytes give 3 shared bytes.
    for (const Row& row : rows)
        for (std::uint32_t a = row.base_address; a < row.base_end(); ++a) {
            auto& list = writers[{row.release, a}];
            // A deliverable that writes the same byte again is not added twice; otherwise it would
            // count as sharing with itself.
            const bool known = std::any_of(list.begin(), list.end(),
                                           [&](const Row* r) { return r->deliverable == row.deliverable; });
            if (!known) list.push_back(&row);
        }
    std::vector<SharedByte> shared;
    // The map sorts releases by name, which would put aus-1.0 first. The outer loop restores the
    // order of releases(), with addresses ascending within each.
    for (const Release& release : releases())
        for (const auto& [key, list] : writers)
            if (key.first == release.name && list.size() > 1) shared.push_back({key.first, key.second, list});
    return shared;
}

std::vector<const Row*> outside_described_places(const std::vector<Row>& rows) {
    std::vector<const Row*> outside;
    for (const Row& row : rows)
        for (std::uint32_t a = row.address; a < row.address + row.width(); ++a)
            if (described_place_in(row.release, a).empty()) {
                outside.push_back(&row);
                // One byte outside is enough, and leaving the loop keeps the row from being listed
                // again for its other bytes.
                break;
            }
    return outside;
}

std::vector<CountDifference> count_differences(const std::vector<Row>& rows) {
    using Key = std::pair<std::string, std::string>;  // deliverable, source
    std::vector<Key> keys;
    std::map<std::pair<Key, std::string>, std::size_t> counts;  // -> writes in a release
    for (const Row& row : rows) {
        const Key key{row.deliverable, row.source};
        // The map alone would sort the keys; this list keeps the order in which they first appear
        // in the rows.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        ++counts[{key, row.release}];
    }
    std::vector<CountDifference> differences;
    for (const Key& key : keys) {
        CountDifference difference{key.first, key.second, {}};
        std::set<std::size_t> distinct;
        for (const Release& release : releases()) {
            const auto found = counts.find({key, release.name});
            // A release without the step counts as 0, so a step that is missing somewhere shows up
            // as a difference.
            const std::size_t count = found == counts.end() ? 0 : found->second;
            difference.counts.push_back({release.name, count});
            distinct.insert(count);
        }
        // Counts of 2, 2, 2, 2, 2 leave one distinct value and are dropped; 2, 2, 1, 2, 2 leave
        // two and are listed.
        if (distinct.size() > 1) differences.push_back(difference);
    }
    return differences;
}

namespace {

// Also removes the carriage return that a Windows line ending leaves. The cast to unsigned char is
// needed because std::isspace is undefined for negative values. Text of blanks only becomes empty.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::optional<std::uint32_t> number(const std::string& field) {
    const std::string text = trimmed(field);
    if (text.empty()) return std::nullopt;
    int base = 10;
    std::size_t start = 0;
    // More than two characters are required, so a bare 0x is read as decimal and refused at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        // Signs, inner spaces and other stray characters end here, as does a letter in a decimal
        // number.
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is. For
        // 0x1F the value goes 1, then 1 * 16 + 15 = 31.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Why a line is not a range; empty when it is one (then `range` holds it).
std::string range_problem(const std::string& line, Range& range) {
    // Only the first comma splits the line. A third field stays in the length text and makes it
    // fail as a number.
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) return "no comma: a line is an address and a length, \"address,length\"";
    const std::string address_text = trimmed(line.substr(0, comma)), length_text = trimmed(line.substr(comma + 1));
    const auto address = number(address_text);
    if (!address)
        return "the address \"" + address_text + "\" is not a number below 2^32 (decimal, or hexadecimal after 0x)";
    const auto length = number(length_text);
    if (!length)
        return "the length \"" + length_text + "\" is not a number below 2^32 (decimal, or hexadecimal after 0x)";
    if (*length == 0) return "the length is 0";
    // The sum is made in 64 bits. Address 0xFFFFFFFF with length 1 ends exactly at 2^32 and is
    // accepted; length 2 is refused.
    if (*address + std::uint64_t{*length} > 0x100000000ull) return "the range runs past 0xFFFFFFFF";
    range.address = *address;
    range.length = *length;
    return {};
}

}  // namespace

RangeFile parse_ranges(const std::string& text) {
    // Editors on Windows often begin a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    RangeFile file;
    std::size_t position = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    int line_number = 0;
    bool seen_a_line = false;  // other than blank lines and comments
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(position, end - position));
        // After a last line without a line break this passes the end of the text, which ends the
        // loop.
        position = end + 1;
        // Counted before any line is skipped, so the numbers match what an editor shows.
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        const bool has_digit = std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool first_line = !seen_a_line;
        // Set before the header test, so only the first line that is neither blank nor a comment
        // can be a header. A second line without digits is reported as a problem.
        seen_a_line = true;
        if (first_line && !has_digit) continue;  // a header line
        Range range;
        range.line = line_number;
        const std::string problem = range_problem(line, range);
        if (problem.empty())
            file.ranges.push_back(range);
        else
            file.problems.push_back("line " + std::to_string(line_number) + ": \"" + line + "\": " + problem);
    }
    return file;
}

std::vector<Overlap> overlaps(const std::vector<Row>& rows, const std::vector<Range>& ranges) {
    std::vector<Overlap> found;
    for (const Range& range : ranges) {
        // 64 bits, because a range may end at 2^32, which would wrap to 0 in 32.
        const std::uint64_t range_end = std::uint64_t{range.address} + range.length;
        std::set<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>> seen;
        for (const Row& row : rows) {
            const std::uint32_t begin = std::max(range.address, row.base_address);
            const std::uint64_t end = std::min<std::uint64_t>(range_end, row.base_end());
            // Ends are exclusive, so ranges that merely touch do not overlap. A range at 0x1000 of
            // length 8 and a row at 0x1004 of width 5 share 0x1004 up to 0x1008.
            if (begin >= end) continue;
            // The set is new for each range, so one site can be listed under several ranges. The
            // release and the bytes are not part of the key; the first row in manifest order
            // stands for its repeats.
            if (!seen.insert({row.deliverable, row.base_address, row.width(), row.source}).second) continue;
            found.push_back({range, begin, static_cast<std::uint32_t>(end), &row});
        }
    }
    return found;
}

}  // namespace manifest
