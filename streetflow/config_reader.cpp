/*
 * Fills a TrafficSettings from a text file in which a line's position, not a key, decides its
 * meaning. Pieces of text go from the read loop to feed(), which picks the current kind's format
 * from a table, scans the piece and stores the numbers in the fields of that kind. The reader's
 * kind and line counters move only when a piece is taken, so comments and rejected pieces leave
 * the position as it was. Kinds are filled in rising order, which one derived value relies on.
 */
#include "streetflow/config_reader.hpp"

#include <cstdint>

namespace streetflow {

namespace {

// One scanned value: "%f" fills `f`, "%i" fills `i`.
union Value {
    std::int32_t i;
    float f;
};

// Kind 9 has the longest format, with 11 conversions. A longer one needs this number and the
// argument list of sscanf raised together.
inline constexpr std::size_t kMaxValues = 11;

// `lines` is how many pieces a kind takes before the reader moves to the next kind.
struct KindFormat {
    std::size_t lines;
    const char* format;
};

// Indexed by kind (0 unused).
constexpr KindFormat kKinds[kLastKind + 1] = {
    {0, ""},
    {1, "%f"},
    {1, "%i %i %i %f %f %f %f %i %i"},
    {1, "%f %f %f %f"},
    {4, "%f %f %f %f %f %f"},
    {kBandRecords, "%f %f %i %i %i"},
    {1, "%i %i %f %f %f %f %f"},
    {4, "%f %f %f %f %f %f"},
    {1, "%f %f %f %f"},
    {kConfiguredClasses, "%f %f %i %i %f %f %f %f %f %f %i"},
    {kConfiguredClasses, "%i %i %i %i %i"},
    {kFactors, "%f"},
};

// Scans `piece` against `format`; true only when every conversion succeeded.
bool scan(const char* piece, const char* format, Value (&values)[kMaxValues]) {
    void* targets[kMaxValues];
    std::size_t n = 0;
    for (const char* c = format; *c != '\0'; ++c)
        if (*c == '%') {
            // Only "%f" and "%i" are told apart, so any other conversion in a format would be
            // given an integer target. "%i" also takes prefixes: 0x10 reads as 16 and 010 as 8.
            targets[n] = c[1] == 'f' ? static_cast<void*>(&values[n].f) : static_cast<void*>(&values[n].i);
            ++n;
        }
    // The call passes eleven pointers whatever the format; sscanf ignores those beyond its
    // conversions.
    for (std::size_t k = n; k < kMaxValues; ++k) targets[k] = &values[k];
    const int scanned = sscanf(piece, format, targets[0], targets[1], targets[2], targets[3], targets[4], targets[5],
                               targets[6], targets[7], targets[8], targets[9], targets[10]);
    // sscanf returns a negative number when the text ends before the first conversion, so the sign
    // is tested before the cast. For kind 3, "1 2 3" gives 3 instead of 4 and is refused; text
    // after the last value is ignored.
    return scanned >= 0 && static_cast<std::size_t>(scanned) == n;
}

std::uint8_t low_byte(std::int32_t v) { return static_cast<std::uint8_t>(v); }
// Keeps the low 16 bits instead of clamping: 70000 becomes 4464 and 40000 becomes -25536.
std::int16_t low_short(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Each case must read the union member that the kind's format filled, so a changed format needs
// the same change here.
void store_values(TrafficSettings& s, std::size_t kind, std::size_t line, const Value (&v)[kMaxValues]) {
    switch (kind) {
        case 1:
            s.master.global_value = v[0].f;
            break;
        case 2: {
            RecordA& a = s.record_a;
            a.k2_1 = v[0].i;
            a.k2_2 = v[1].i;
            a.k2_3 = v[2].i;
            a.k2_4 = v[3].f;
            a.k2_5 = v[4].f;
            a.k2_6 = v[5].f;
            a.k2_7 = v[6].f;
            a.k2_8 = v[7].i;
            a.k2_9 = v[8].i;
            break;
        }
        case 3: {
            RecordA& a = s.record_a;
            a.k3_1 = v[0].f;
            a.k3_2 = v[1].f;
            a.k3_3 = v[2].f;
            a.k3_4 = v[3].f;
            // Kind 2 comes before kind 3, so k2_6 is already stored: 45 with a k3_4 of 8 gives 37.
            a.k2_6_minus_k3_4 = a.k2_6 - a.k3_4;
            break;
        }
        case 4:
        case 7: {
            float* table = kind == 4 ? s.table_a : s.table_b;
            for (std::size_t k = 0; k < 6; ++k) table[6 * line + k] = v[k].f;
            break;
        }
        case 5: {
            BandRecord& band = s.bands[line];
            band.k5_1 = v[0].f;
            band.k5_2 = v[1].f;
            band.k5_3 = low_short(v[2].i);
            band.k5_4 = low_short(v[3].i);
            band.k5_5 = low_short(v[4].i);
            break;
        }
        case 6: {
            RecordB& b = s.record_b;
            b.k6_1 = v[0].i;
            b.k6_2 = v[1].i;
            b.k6_3 = v[2].f;
            b.k6_4 = v[3].f;
            b.k6_5 = v[4].f;
            b.k6_6 = v[5].f;
            b.k6_7 = v[6].f;
            break;
        }
        case 8:
            for (std::size_t k = 0; k < kTableCEntries; ++k) s.table_c[k] = v[k].f;
            break;
        case 9: {
            // The file's line order differs from the index used in storage only through
            // kClassOrder; kind 10 uses the same mapping.
            ClassRecord& c = s.classes[kClassOrder[line]];
            c.k9_1 = v[0].f;
            c.k9_2 = v[1].f;
            c.k9_3 = low_byte(v[2].i);
            c.k9_4 = low_byte(v[3].i);
            c.k9_5 = v[4].f;
            c.k9_6 = v[5].f;
            c.k9_7 = v[6].f;
            c.k9_8 = v[7].f;
            c.k9_9 = v[8].f;
            c.k9_10 = v[9].f;
            c.k9_11 = low_short(v[10].i);
            break;
        }
        case 10:
            for (std::size_t k = 0; k < kClassShorts; ++k) s.class_shorts[kClassOrder[line]][k] = low_short(v[k].i);
            break;
        case 11:
            s.factor_list.factors[line] = v[0].f;
            break;
        default:
            break;
    }
}

}  // namespace

const char* kind_format(std::size_t kind) { return kind >= 1 && kind <= kLastKind ? kKinds[kind].format : ""; }

std::size_t kind_line_count(std::size_t kind) { return kind >= 1 && kind <= kLastKind ? kKinds[kind].lines : 0; }

bool build_config_path(std::span<const char> folder_text, char (&path)[kMaxPathLength]) {
    constexpr std::size_t kNameLength = sizeof kConfigFileName - 1;
    // A path of 100 bytes and a name of 14 characters would leave 85 for the folder. One byte more
    // is scanned, to find the zero that ends a folder of full length.
    constexpr std::size_t kMaxFolderLength = kMaxPathLength - 1 - kNameLength;
    path[0] = '\0';
    const std::size_t readable = folder_text.size() < kMaxFolderLength + 1 ? folder_text.size() : kMaxFolderLength + 1;
    std::size_t length = 0;
    while (length < readable && folder_text[length] != '\0') ++length;
    if (length == readable) return false;  // no zero byte within the room a path leaves
    for (std::size_t k = 0; k < length; ++k) path[k] = folder_text[k];
    // Runs to kNameLength inclusive to copy the terminator. No separator is added, so the folder
    // text must end with its own.
    for (std::size_t k = 0; k <= kNameLength; ++k) path[length + k] = kConfigFileName[k];
    return true;
}

PieceOutcome ConfigReader::feed(const char* piece) {
    // Comes first because the table has no entry past the last kind; even comments get this
    // outcome from then on.
    if (kind_ > kLastKind) return PieceOutcome::AfterLastKind;
    if (piece[0] == '#') return PieceOutcome::Comment;
    // fgets keeps the newline, so a blank line isn't empty here: it fails the scan and counts as
    // too few values.
    if (piece[0] == '\0') return PieceOutcome::Empty;
    if (!store(piece)) return PieceOutcome::TooFewValues;
    if (++line_ == kKinds[kind_].lines) {
        line_ = 0;
        ++kind_;
    }
    return PieceOutcome::Taken;
}

bool ConfigReader::store(const char* piece) {
    Value values[kMaxValues] = {};
    // Nothing is stored unless the whole scan succeeded, so a refused piece leaves the settings
    // unchanged.
    if (!scan(piece, kKinds[kind_].format, values)) return false;
    store_values(settings_, kind_, line_, values);
    return true;
}

std::size_t read_traffic_config(FILE* file, TrafficSettings& settings, const PieceListener* listener) {
    ConfigReader reader(settings);
    char piece[kMaxPieceLength + 1];
    while (fgets(piece, sizeof piece, file) != nullptr) {
        // Read before feed(), which may move on to the next kind, so that the listener gets the
        // kind the piece was tried against.
        const std::size_t kind = reader.expected_kind();
        const PieceOutcome outcome = reader.feed(piece);
        if (listener != nullptr) listener->piece(listener->context, piece, kind, outcome);
    }
    // One past the last kind means that every line was taken; a smaller number is the kind still
    // waiting for lines.
    return reader.expected_kind();
}

bool read_traffic_config_file(const char* path, TrafficSettings& settings, const PieceListener* listener,
                              std::size_t* kind_reached) {
    FILE* file = fopen(path, "r");
    // False means only that the file didn't open, and `kind_reached` is then left unwritten. A
    // file that ends early still returns true.
    if (file == nullptr) return false;
    const std::size_t kind = read_traffic_config(file, settings, listener);
    if (kind_reached != nullptr) *kind_reached = kind;
    fclose(file);
    return true;
}

}  // namespace streetflow
