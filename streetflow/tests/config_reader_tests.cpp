// The reader of streetflow.cfg against files made for each case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "streetflow/config_reader.hpp"
#include "streetflow/tests/config_samples.hpp"

namespace streetflow {
namespace {

// The records between two guard blocks, to see any write past them.
struct GuardedSettings {
    std::uint8_t before[64];
    TrafficSettings settings;
    std::uint8_t after[64];

    // The settings start as the defaults, so a test can tell what the reader changed. The two
    // blocks hold different non-zero patterns, so a stray zero or a run copied from one block into
    // the other shows up.
    GuardedSettings() : settings(default_traffic_settings()) {
        std::memset(before, 0xA5, sizeof before);
        std::memset(after, 0x5A, sizeof after);
    }
    bool guards_intact() const {
        for (std::uint8_t b : before)
            if (b != 0xA5) return false;
        for (std::uint8_t b : after)
            if (b != 0x5A) return false;
        return true;
    }
};

// Compares the raw bytes, pointer words included, which is stricter than comparing fields: 0.0 and
// -0.0 count as different.
bool same_bytes(const TrafficSettings& a, const TrafficSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads `contents` as the configuration file; returns the kind expected afterwards.
void read_contents(const std::string& contents, TrafficSettings& settings) {
    FILE* file = tmpfile();
    // A failed ASSERT returns from this function only, which is why it has to be void; the calling
    // test goes on.
    ASSERT_NE(file, nullptr);
    fwrite(contents.data(), 1, contents.size(), file);
    // Besides going back to the start, this is the repositioning that C requires between writing
    // to a stream and reading from it.
    rewind(file);
    read_traffic_config(file, settings);
    fclose(file);
}

// The sample gives neighbouring fields and successive lines different values, so a swapped field
// or a line stored in the wrong record fails here.
TEST(ConfigReader, FullFileLandsFieldByField) {
    GuardedSettings g;
    read_contents(full_file(), g.settings);
    const TrafficSettings& s = g.settings;
    const TrafficSettings d = default_traffic_settings();
    EXPECT_TRUE(g.guards_intact());

    EXPECT_FLOAT_EQ(s.master.global_value, 2.5f);
    const RecordA& a = s.record_a;
    EXPECT_EQ(a.k2_1, 11);
    // The integers of this line may be written in C's prefixed forms: 0x12 is 18, and 013 is
    // octal, so 11 and not 13.
    EXPECT_EQ(a.k2_2, 0x12);
    EXPECT_EQ(a.k2_3, 013);
    EXPECT_FLOAT_EQ(a.k2_4, 1.5f);
    EXPECT_FLOAT_EQ(a.k2_5, 2.5f);
    EXPECT_FLOAT_EQ(a.k2_6, 30.0f);
    EXPECT_FLOAT_EQ(a.k2_7, 4.5f);
    EXPECT_EQ(a.k2_8, 5000);
    EXPECT_EQ(a.k2_9, -6);
    EXPECT_FLOAT_EQ(a.k3_1, 61.0f);
    EXPECT_FLOAT_EQ(a.k3_2, 51.0f);
    EXPECT_FLOAT_EQ(a.k3_3, 41.0f);
    EXPECT_FLOAT_EQ(a.k3_4, 16.0f);
    // No number in the file gives this field; it is derived from two kinds of line, 30 from kind 2
    // minus 16 from kind 3.
    EXPECT_FLOAT_EQ(a.k2_6_minus_k3_4, 14.0f);
    // Each table comes from four lines of six numbers, so entry 6 is the first number of the
    // second line: 6.25 in one table and -6.75 in the other.
    for (int i = 0; i < 24; ++i) {
        EXPECT_FLOAT_EQ(s.table_a[i], i + 0.25f) << i;
        EXPECT_FLOAT_EQ(s.table_b[i], -(i + 0.75f)) << i;
    }
    for (int n = 0; n < 9; ++n) {
        EXPECT_FLOAT_EQ(s.bands[n].k5_1, n + 0.5f);
        EXPECT_FLOAT_EQ(s.bands[n].k5_2, n + 10.5f);
        EXPECT_EQ(s.bands[n].k5_3, n);
        EXPECT_EQ(s.bands[n].k5_4, 100 + n);
        EXPECT_EQ(s.bands[n].k5_5, -n);
    }
    const RecordB& b = s.record_b;
    EXPECT_EQ(b.k6_1, 8);
    EXPECT_EQ(b.k6_2, 9);
    EXPECT_FLOAT_EQ(b.k6_3, 121.0f);
    EXPECT_FLOAT_EQ(b.k6_4, 41.0f);
    EXPECT_FLOAT_EQ(b.k6_5, 111.0f);
    EXPECT_FLOAT_EQ(b.k6_6, 71.0f);
    // The kind-6 line has seven numbers, 8 9 121 41 111 71 72, and none of them is 40: this field
    // keeps its value, and the seventh number goes to the field after it.
    EXPECT_FLOAT_EQ(b.fixed_14, 40.0f);
    EXPECT_FLOAT_EQ(b.k6_7, 72.0f);
    EXPECT_FLOAT_EQ(s.table_c[0], 0.25f);
    EXPECT_FLOAT_EQ(s.table_c[3], 3.75f);
    for (std::size_t n = 0; n < kConfiguredClasses; ++n) {
        // The lines for classes are not in the order of the records: line n belongs to the record
        // that kClassOrder names.
        const ClassRecord& c = s.classes[kClassOrder[n]];
        EXPECT_FLOAT_EQ(c.k9_1, n + 0.5f);
        EXPECT_FLOAT_EQ(c.k9_2, n + 20.5f);
        EXPECT_EQ(c.k9_3, n + 1);
        EXPECT_EQ(c.k9_4, n + 2);
        // The expected value is parsed from the same text as in the sample, because 1 + n / 10
        // would be wrong from n = 10 on: "1.10" is 1.1, not 2.
        EXPECT_FLOAT_EQ(c.k9_5, std::stof("1." + std::to_string(n)));
        EXPECT_FLOAT_EQ(c.k9_6, 2000.0f);
        EXPECT_FLOAT_EQ(c.k9_7, 0.5f);
        EXPECT_FLOAT_EQ(c.k9_8, 0.25f);
        EXPECT_FLOAT_EQ(c.k9_9, 0.125f);
        EXPECT_FLOAT_EQ(c.k9_10, -7.0f);
        EXPECT_EQ(c.k9_11, 900 + static_cast<int>(n));
        const std::int16_t expected[5] = {static_cast<std::int16_t>(n), static_cast<std::int16_t>(n * 10),
                                          static_cast<std::int16_t>(-static_cast<int>(n)), 5,
                                          static_cast<std::int16_t>(1000 + n)};
        // Five 16-bit values in one comparison, 10 bytes; the negative third one shows that the
        // sign survives.
        EXPECT_EQ(std::memcmp(s.class_shorts[kClassOrder[n]], expected, sizeof expected), 0) << n;
    }
    // Records that no line of the file configures. They are compared whole, so a wrong entry in
    // kClassOrder shows up here as well.
    for (std::size_t untouched : {0, 1, 2, 3, 19, 22}) {
        EXPECT_EQ(std::memcmp(&s.classes[untouched], &d.classes[untouched], sizeof(ClassRecord)), 0) << untouched;
        EXPECT_EQ(std::memcmp(s.class_shorts[untouched], d.class_shorts[untouched], 10), 0) << untouched;
    }
    for (int n = 0; n < 21; ++n) EXPECT_FLOAT_EQ(s.factor_list.factors[n], n + 0.5f);
    // Nothing else moves: pointers, the host table, the fill.
    EXPECT_EQ(std::memcmp(s.factor_list.host_table, d.factor_list.host_table, sizeof d.factor_list.host_table), 0);
    // The sample has one more line, 99, after the 21 factors. A reader that stored it in the host
    // table or in the fill would fail these comparisons.
    EXPECT_EQ(std::memcmp(s.factor_list.fill, d.factor_list.fill, 5), 0);
    EXPECT_EQ(std::memcmp(&s.master, &d.master, offsetof(MasterRecord, global_value)), 0);
}

// None of these files holds a usable number outside a comment, so the records must stay equal to
// the defaults byte for byte. The comment "# 1.5" would change the global value if it were read as
// a line of kind 1.
TEST(ConfigReader, FilesThatChangeNothing) {
    const std::string only_comments = "# a\n#\n# 1.5\n";
    std::string garbage;
    std::uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        // A fixed seed makes the garbage the same on every run, so a failure can be repeated.
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        if (c >= '0' && c <= '9') c = 'x';  // no digits: a number would be a value
        // Signs and the point go because they can begin or form a number, and the letters i and n
        // because C's float conversions also accept "inf" and "nan".
        if (c == '.' || c == '+' || c == '-' || c == 'i' || c == 'I' || c == 'n' || c == 'N') c = '?';
        garbage.push_back(c);
    }
    for (const std::string& contents : {std::string(), only_comments, garbage, std::string("\n\n\n")}) {
        GuardedSettings g;
        read_contents(contents, g.settings);
        EXPECT_TRUE(same_bytes(g.settings, default_traffic_settings()));
        EXPECT_TRUE(g.guards_intact());
    }
}

TEST(ConfigReader, MissingFileLeavesDefaults) {
    GuardedSettings g;
    // The folder does not exist either, so the file cannot be opened. The caller learns this from
    // the result, and the records stay usable as they are.
    EXPECT_FALSE(read_traffic_config_file("/nonexistent/folder/streetflow.cfg", g.settings));
    EXPECT_TRUE(same_bytes(g.settings, default_traffic_settings()));
}

// Digits are kept this time, so values may well land in the records and cannot be predicted; the
// test only requires that no write goes past them.
TEST(ConfigReader, GarbageWithNumbersStaysInsideTheRecords) {
    std::string garbage;
    std::uint32_t x = 777;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1664525u + 1013904223u;
        garbage.push_back(static_cast<char>(x >> 24));
    }
    GuardedSettings g;
    read_contents(garbage, g.settings);
    EXPECT_TRUE(g.guards_intact());
}

TEST(ConfigReader, FileThatEndsEarlyKeepsLaterDefaults) {
    GuardedSettings g;
    // One line each for kinds 1, 2 and 3, then only the first of the four lines of kind 4.
    read_contents("3.5\n1 2 3 4 5 6 7 8 9\n60 50 40 15\n1 1 1 1 1 1\n", g.settings);
    const TrafficSettings d = default_traffic_settings();
    EXPECT_FLOAT_EQ(g.settings.master.global_value, 3.5f);
    EXPECT_EQ(g.settings.record_a.k2_9, 9);
    // The derived value is already up to date when the file ends after kind 3: 6 from the second
    // line minus 15 from the third.
    EXPECT_FLOAT_EQ(g.settings.record_a.k2_6_minus_k3_4, 6.0f - 15.0f);
    EXPECT_FLOAT_EQ(g.settings.table_a[5], 1.0f);
    // Entry 6 would come from the second kind-4 line, which is absent. Values are stored line by
    // line, not once a kind is complete.
    EXPECT_FLOAT_EQ(g.settings.table_a[6], d.table_a[6]);
    EXPECT_EQ(std::memcmp(&g.settings.record_b, &d.record_b, sizeof d.record_b), 0);
    EXPECT_EQ(std::memcmp(g.settings.bands, d.bands, sizeof d.bands), 0);
}

TEST(ConfigReader, LongLineIsReadInPieces) {
    // 1,000 characters: pieces of 254, each taken as a line of its own.
    std::string line;
    while (line.size() < 1000) line += "1 ";
    GuardedSettings g;
    // The reader is driven by hand here, with the same fgets loop a file would need, so that the
    // pieces and the kind it ends on can be checked.
    ConfigReader reader(g.settings);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fputs((line + "\n").c_str(), file);
    rewind(file);
    // fgets stores at most one character less than the size it is given, so the extra byte holds
    // the terminating zero.
    char piece[kMaxPieceLength + 1];
    std::vector<std::size_t> lengths;
    while (fgets(piece, sizeof piece, file)) {
        lengths.push_back(std::strlen(piece));
        reader.feed(piece);
    }
    fclose(file);
    // The line has 1,001 characters with its newline, and 3 * 254 = 762 leaves 239. As 254 is
    // even, each piece begins with a digit and no number is cut in two.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{254, 254, 254, 239}));
    EXPECT_TRUE(g.guards_intact());
    // Kinds 1, 2 and 3 and the first kind-4 line.
    EXPECT_FLOAT_EQ(g.settings.master.global_value, 1.0f);
    EXPECT_EQ(g.settings.record_a.k2_9, 1);
    // Both operands were read as 1, from the second and the third piece.
    EXPECT_FLOAT_EQ(g.settings.record_a.k2_6_minus_k3_4, 0.0f);
    EXPECT_FLOAT_EQ(g.settings.table_a[5], 1.0f);
    // The fourth piece fills entries 0 to 5 only, however many numbers it holds; the rest are
    // dropped, so entry 6 keeps its default.
    EXPECT_FLOAT_EQ(g.settings.table_a[6], 0.4f);
    EXPECT_EQ(reader.expected_kind(), 4u);
}

TEST(ConfigReader, EdgeCasesOfKindsAndWidths) {
    struct Case {
        const char* name;
        std::string contents;
        std::size_t expected_kind;
    };
    // Kind 5 needs nine lines of five numbers, so one line leaves the reader there, and numbers 6
    // and 7 do not begin another. Three numbers are too few for kind 2, which needs nine. Kind 9
    // takes 17 lines, so an 18th already counts for kind 10. Kind 12 stands for a reader that has
    // finished.
    const Case cases[] = {
        {"seven numbers are one kind-5 line", lines_before_kind(5) + "1 2 3 4 5 6 7\n", 5},
        {"a short line keeps its kind", lines_before_kind(2) + "1 2 3\n", 2},
        {"line 18 of kind 9 is kind 10's first",
         lines_before_kind(9) + repeat_line("9 14 6 10 1.5 100000 1 1 0.8 -1000 1000", 18), 10},
        {"lines after kind 11 are ignored", lines_before_kind(12) + "5\n5 5 5 5 5 5 5 5 5\n", 12},
    };
    for (const Case& c : cases) {
        GuardedSettings g;
        ConfigReader reader(g.settings);
        std::size_t start = 0;
        while (start < c.contents.size()) {
            const std::size_t end = c.contents.find('\n', start);
            // Each line goes in with its newline, as fgets would deliver it. This relies on the
            // contents ending with a newline; otherwise find would return npos.
            reader.feed(c.contents.substr(start, end - start + 1).c_str());
            start = end + 1;
        }
        EXPECT_EQ(reader.expected_kind(), c.expected_kind) << c.name;
        EXPECT_TRUE(g.guards_intact()) << c.name;
    }
}

TEST(ConfigReader, ValuesKeepTheWidthOfTheirField) {
    GuardedSettings g;
    // The first kind-5 line and eight ordinary ones complete the nine, and kinds 6 to 8 follow in
    // full, so that the last line is read as the first of kind 9.
    read_contents(lines_before_kind(5) + "1 2 -1 65535 70000\n" + repeat_line("3 5 0 333 667", 8) +
                      "7 0 120 40 110 70 70\n" + repeat_line("1 1 1 1 1 1", 4) + "0.5 1 2 4\n" +
                      "9 14 300 -1 0.8 100000 1 1 0.8 -1000 70000\n",
                  g.settings);
    const BandRecord& band = g.settings.bands[0];
    EXPECT_EQ(band.k5_3, -1);
    // 65535 is 0xFFFF, which a signed 16-bit field holds as -1. 70000 keeps its low 16 bits, 70000
    // - 65536 = 4464.
    EXPECT_EQ(band.k5_4, -1);
    EXPECT_EQ(band.k5_5, static_cast<std::int16_t>(70000 & 0xFFFF));
    const ClassRecord& c = g.settings.classes[kClassOrder[0]];
    // These two fields are single unsigned bytes: 300 - 256 = 44, and -1 becomes 255.
    EXPECT_EQ(c.k9_3, 44);
    EXPECT_EQ(c.k9_4, 255);
    EXPECT_EQ(c.k9_5, 0.8f);  // exactly, whatever the eleventh value
    EXPECT_EQ(c.k9_11, static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_FLOAT_EQ(c.k9_6, 100000.0f);
    EXPECT_TRUE(g.guards_intact());
}

TEST(ConfigReader, DerivedValueFollowsKindsTwoAndThree) {
    struct Case {
        std::string contents;
        float expected;
    };
    // In the first case the four numbers are too few for kind 2, so neither operand changes and 10
    // is the default. The others subtract the last number of the kind-3 line from the sixth of
    // kind 2: 25 - 15 = 10 and 30 - 15 = 15.
    const Case cases[] = {
        {"1.2\n60 50 40 15\n", 10.0f},  // kind 2 missing: the line is kind 2's and too short
        {"1.2\n15 24 0 65 51 25 30 4000 10000\n60 50 40 15\n", 10.0f},
        {"1.2\n15 24 0 65 51 30 30 4000 10000\n60 50 40 15\n", 15.0f},
    };
    for (const Case& c : cases) {
        TrafficSettings s = default_traffic_settings();
        read_contents(c.contents, s);
        EXPECT_FLOAT_EQ(s.record_a.k2_6_minus_k3_4, c.expected) << c.contents;
    }
}

TEST(ConfigPath, BuildsTheNameBehindTheFolderText) {
    char path[kMaxPathLength];
    // The span made from this array includes the terminating zero, which the builder needs to find
    // the end of the text.
    const char folder[] = "C:\\Games\\Vice City\\";
    ASSERT_TRUE(build_config_path(folder, path));
    EXPECT_STREQ(path, "C:\\Games\\Vice City\\streetflow.cfg");
    ASSERT_TRUE(build_config_path(std::span<const char>("", 1), path));
    EXPECT_STREQ(path, "streetflow.cfg");
}

TEST(ConfigPath, FolderTextTooLongOrUnterminatedGivesNoPath) {
    // Longest folder text that still fits: the path needs one byte for its own zero and 14 for the
    // file name, whose sizeof counts a zero as well.
    constexpr std::size_t kRoom = kMaxPathLength - 1 - (sizeof kConfigFileName - 1);
    struct Case {
        std::size_t text_length;  // characters before the zero byte
        std::size_t readable;     // bytes that may be read
        bool expected;
    };
    const Case cases[] = {
        {kRoom, kRoom + 1, true},        // longest that fits
        {kRoom + 1, kRoom + 2, false},   // one too many
        {5000, 6000, false},             // far too long
        {10, 10, false},                 // no zero byte within what may be read
    };
    for (const Case& c : cases) {
        std::vector<char> text(c.readable + 16, 'a');
        // In the last case the zero lands at index 10, just past the 10 readable bytes. The memory
        // there is valid, so a builder that read too far would find the zero, succeed and fail the
        // test instead of crashing.
        text[c.text_length < text.size() ? c.text_length : text.size() - 1] = '\0';
        char path[kMaxPathLength];
        // Without a zero anywhere in the buffer beforehand, strlen below depends on the terminator
        // that the builder writes.
        std::memset(path, 0x7F, sizeof path);
        const bool built = build_config_path(std::span<const char>(text.data(), c.readable), path);
        EXPECT_EQ(built, c.expected) << c.text_length;
        if (built) {
            // Only the longest text that fits gets here, and it must fill the buffer exactly:
            // kRoom + 14 characters and the zero.
            EXPECT_EQ(std::strlen(path), kMaxPathLength - 1);
        }
    }
}

}  // namespace
}  // namespace streetflow

namespace streetflow {
namespace {

// The shipped example holds every kind, with the built-in defaults.
TEST(ExampleConfiguration, ReadsToTheDefaults) {
    TrafficSettings s = default_traffic_settings();
    // Three values are spoiled first, from the first kind, the last line of the last kind and a
    // class's shorts. The comparison can only pass if the file puts them back, so a file that is
    // not read to its end fails.
    s.master.global_value = 0;
    s.factor_list.factors[20] = 0;
    s.class_shorts[21][4] = 7;
    ASSERT_TRUE(read_traffic_config_file(STREETFLOW_EXAMPLE_CONFIG, s));
    EXPECT_TRUE(same_bytes(s, default_traffic_settings()));
}

}  // namespace
}  // namespace streetflow
