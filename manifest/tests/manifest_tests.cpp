// The manifest of the five releases as the tool builds it: the byte written
// by two deliverables, another mod's ranges, the described places, and the
// pieces the tool reads and computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "manifest/emulated_writes.hpp"
#include "manifest/manifest.hpp"
#include "manifest/report.hpp"

namespace manifest {
namespace {

// Binary mode keeps carriage returns, so the parsers see the line ends the file really has. A file
// that cannot be opened gives empty text and no error; the test that uses it then fails on its
// contents.
std::string file_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Files shipped_files() { return {MANIFEST_RELEASE_DIR, MANIFEST_STREETFLOW_CFG}; }

// Built once for every test here: it runs each deliverable in each release.
const std::vector<Row>& shipped_manifest() {
    // The vector never changes or moves after this, so pointers into it from one call can be
    // compared with rows from a later call, as the test of described places does.
    static const std::vector<Row> kRows = build_manifest(shipped_files(), file_text(MANIFEST_SETTINGS));
    return kRows;
}

// The set folds repeats: a byte that one deliverable writes through two rows counts that
// deliverable once.
std::set<std::string> deliverables_of(const std::vector<const Row*>& rows) {
    std::set<std::string> names;
    for (const Row* row : rows) names.insert(row->deliverable);
    return names;
}

TEST(Manifest, EveryDeliverableWritesInEveryRelease) {
    // Five releases times four deliverables make twenty pairs, each of which needs at least one
    // row. How many rows there are is not checked here.
    std::set<std::pair<std::string, std::string>> seen;
    for (const Row& row : shipped_manifest()) seen.insert({row.release, row.deliverable});
    for (const char* release : {"us-1.0", "us-1.1", "aus-1.0", "ger-1.0", "ger-1.1"})
        for (const char* deliverable : {"quayside", "soundgate", "opbridge", "streetflow"})
            EXPECT_TRUE(seen.count({release, deliverable})) << release << " " << deliverable;
}

TEST(Manifest, TheDispatchEntryOf015EIsWrittenByOpbridgeAndSoundgateInEveryRelease) {
    std::set<std::string> releases_seen;
    for (const SharedByte& shared : shared_bytes(shipped_manifest())) {
        // The four bytes of the entry in the base layout. Base addresses let every release be
        // tested with the same bounds, even where its own address differs, such as 0x689780 in US
        // 1.1.
        if (shared.base_address < 0x689740 || shared.base_address > 0x689743) continue;
        // Equality rather than inclusion: a third deliverable writing one of these bytes fails the
        // test too.
        EXPECT_EQ(deliverables_of(shared.writers), (std::set<std::string>{"opbridge", "soundgate"}));
        releases_seen.insert(shared.release);
    }
    // Without this count the loop would also pass if no shared byte had been found at all. The set
    // counts a release once although it brings up to four bytes.
    EXPECT_EQ(releases_seen.size(), 5u);
    const std::string report = report_text(shipped_manifest(), {});
    // This text appears only if the four bytes merged into a single run, which needs the same
    // writers and source names in all releases.
    EXPECT_NE(report.find("0x689740..0x689743 in every release: "), std::string::npos) << report;
}

// The entry keeps whichever value is written last. mss32.dll starts opbridge
// after its patch set, so a player gets opbridge's value; an outside loader
// may attach opbridge before that instead. The command itself runs
// opbridge's code either way: the hook of 0130, installed after that of
// 015E, gives the 300-399 routine an enlarged copy of the table, so a later
// write into the host's own table no longer reaches the interpreter.
TEST(Manifest, TheLastWriterOfTheDispatchEntryWins) {
    const auto outcomes = dispatch_entry_outcomes(standin::Variant::US10, shipped_files());
    // An assertion, since the lines below index the list and must not run past its end.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].order, "mss32.dll starts opbridge.asi after its patch set (what a player gets)");
    EXPECT_EQ(outcomes[0].entry_leads_to, "opbridge");
    EXPECT_EQ(outcomes[0].command_leads_to, "opbridge");
    EXPECT_EQ(outcomes[1].order, "an outside plug-in loader attaches opbridge before soundgate's start-up");
    // The case that tells the two fields apart: the entry in the host's table holds soundgate's
    // value while the command still runs opbridge's code.
    EXPECT_EQ(outcomes[1].entry_leads_to, "soundgate");
    EXPECT_EQ(outcomes[1].command_leads_to, "opbridge");
    EXPECT_EQ(outcomes[2].order, "an outside plug-in loader attaches opbridge after soundgate's start-up");
    EXPECT_EQ(outcomes[2].entry_leads_to, "opbridge");
    EXPECT_EQ(outcomes[2].command_leads_to, "opbridge");
    // The report gives the player's order first, the loader's orders beside it.
    const std::string report = report_text(shipped_manifest(), outcomes);
    // The leading blanks and the line end belong to the search text, so the whole line has to
    // match, not just a part of it.
    const std::size_t player = report.find("    mss32.dll starts opbridge.asi after its patch set (what a player "
                                           "gets): the entry keeps opbridge's value; script command 015E runs "
                                           "opbridge's code\n");
    const std::size_t before = report.find("    an outside plug-in loader attaches opbridge before soundgate's "
                                           "start-up: the entry keeps soundgate's value");
    // Both searches must have succeeded before the comparison means anything: npos is the largest
    // value, so a missing second line would otherwise pass as coming later.
    ASSERT_NE(player, std::string::npos) << report;
    ASSERT_NE(before, std::string::npos) << report;
    EXPECT_LT(player, before);
}

TEST(Manifest, AnotherModsRangesOverlapExactlyTheThreeSitesTheyCover) {
    const RangeFile file = parse_ranges(file_text(MANIFEST_OTHER_MOD));
    // A range that failed to parse would be left out of the list and could hide an overlap, so the
    // file has to be read without problems first.
    EXPECT_TRUE(file.problems.empty());
    const auto& ranges = file.ranges;
    ASSERT_EQ(ranges.size(), 5u);
    // Keyed by deliverable and base address, so the same site hit in several releases, or by
    // several ranges, counts once.
    std::set<std::pair<std::string, std::uint32_t>> sites;
    for (const Overlap& overlap : overlaps(shipped_manifest(), ranges))
        sites.insert({overlap.row->deliverable, overlap.row->base_address});
    // The escalator fill, a byte of soundgate's first value group, a byte patch of streetflow.
    EXPECT_EQ(sites, (std::set<std::pair<std::string, std::uint32_t>>{
                         {"quayside", 0x4A6556}, {"soundgate", 0x4A2744}, {"streetflow", 0x5B934B}}));
}

// Splits the rows in two: those outside every described place must be named in the report, and all
// others must have each of their bytes inside one.
TEST(Manifest, EveryWrittenByteLiesInADescribedPlaceOrTheReportNamesIt) {
    const std::string report = report_text(shipped_manifest(), {});
    const auto outside = outside_described_places(shipped_manifest());
    for (const Row* row : outside) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%06X", row->base_address);
        // The text follows the layout of the line in report_text, release, deliverable and
        // six-digit address with single blanks between, so a change of that layout has to be made
        // here too.
        EXPECT_NE(report.find(row->release + " " + row->deliverable + " " + address), std::string::npos) << address;
    }
    for (const Row& row : shipped_manifest()) {
        // Looks for the row by its address in memory, not by its contents. That works because both
        // lists come from the same static vector.
        if (std::find(outside.begin(), outside.end(), &row) != outside.end()) continue;
        // Uses the release's own address, as the lookup takes the release's name. build_manifest
        // looks up only the first byte of a row, so this loop is what covers the rest, such as a
        // row that starts in a described place and runs out of it.
        for (std::uint32_t a = row.address; a < row.address + row.width(); ++a)
            ASSERT_FALSE(described_place_in(row.release, a).empty()) << std::hex << a;
    }
}

TEST(Manifest, RowsCarryTheNamesOfTheirStepsAndTableRows) {
    struct Case {
        const char* deliverable;
        std::uint32_t base_address;
        const char* source;
    };
    // The addresses are those of the base layout. The deliverable is part of the key because
    // 0x689740 appears twice, with a different source for each of its two writers.
    const Case cases[] = {
        {"quayside", 0x4A6556, "Escalators"},
        {"quayside", 0x697D3C, "Appearance: raw patch row 2"},
        {"soundgate", 0x689740, "script entry of sg_command_vehicle_flag_test"},
        {"opbridge", 0x689740, "TOpcode015EHook: dispatch entry of 015E"},
        {"streetflow", 0x694DC8, "value patch: record A +0x00"},
    };
    for (const Case& c : cases) {
        // Every matching row has to carry the expected source; the flag catches the case of no
        // matching row, in which the check inside the loop would never run.
        bool found = false;
        for (const Row& row : shipped_manifest())
            if (row.release == "ger-1.1" && row.deliverable == c.deliverable && row.base_address == c.base_address) {
                EXPECT_EQ(row.source, c.source) << std::hex << c.base_address;
                found = true;
            }
        EXPECT_TRUE(found) << c.deliverable << " " << std::hex << c.base_address;
    }
}

TEST(Ranges, ReadsAddressesAndLengths) {
    // Covers a heading, a note, an empty line, a carriage return before the line feed, a blank
    // after the comma, and decimal and hexadecimal numbers mixed in one line.
    const RangeFile file = parse_ranges("address,length\n# note\n\n0x10,4\r\n32, 0x2\n");
    EXPECT_TRUE(file.problems.empty());
    const auto& ranges = file.ranges;
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].address, 0x10u);
    EXPECT_EQ(ranges[0].length, 4u);
    EXPECT_EQ(ranges[1].address, 32u);
    EXPECT_EQ(ranges[1].length, 2u);
    EXPECT_EQ(ranges[1].line, 5);
}

// Editors on Windows often save a CSV file with a UTF-8 byte-order mark.
TEST(Ranges, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    // The literals are split after the mark because a hexadecimal escape takes in every hex digit
    // that follows; the 0 of the address, or the a of the heading, would otherwise become part of
    // the last escape.
    for (const char* text : {"\xEF\xBB\xBF" "0x4A6556,5\r\n", "\xEF\xBB\xBF" "address,length\r\n0x4A6556,5\r\n"}) {
        const RangeFile file = parse_ranges(text);
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(file.problems.empty()) << file.problems.front();
        ASSERT_EQ(file.ranges.size(), 1u) << text;
        EXPECT_EQ(file.ranges[0].address, 0x4A6556u);
        EXPECT_EQ(file.ranges[0].length, 5u);
    }
    // Only at the start of the file.
    EXPECT_EQ(parse_ranges("1,2\n\xEF\xBB\xBF" "3,4\n").problems.size(), 1u);
}

TEST(Ranges, EveryBadLineIsNamedWithItsOwnReason) {
    const RangeFile file = parse_ranges("0x10,4\n0x10\n0x10,0\nx,4\n0xFFFFFFFF,2\n7,y\n0x4g,1\n8,9\n");
    EXPECT_EQ(file.ranges.size(), 2u);
    EXPECT_EQ(file.problems, (std::vector<std::string>{
                                 "line 2: \"0x10\": no comma: a line is an address and a length, \"address,length\"",
                                 "line 3: \"0x10,0\": the length is 0",
                                 "line 4: \"x,4\": the address \"x\" is not a number below 2^32 (decimal, or "
                                 "hexadecimal after 0x)",
                                 "line 5: \"0xFFFFFFFF,2\": the range runs past 0xFFFFFFFF",
                                 "line 6: \"7,y\": the length \"y\" is not a number below 2^32 (decimal, or "
                                 "hexadecimal after 0x)",
                                 "line 7: \"0x4g,1\": the address \"0x4g\" is not a number below 2^32 (decimal, or "
                                 "hexadecimal after 0x)",
                             }));
}

TEST(Ranges, AnOverlapGivesTheBytesBothWrite) {
    Row row;
    row.release = "us-1.0";
    row.deliverable = "quayside";
    row.base_address = 0x4A6556;
    row.bytes = {0x90, 0x90, 0x90, 0x90, 0x90};
    const std::vector<Row> rows{row};
    // The row covers 0x4A6556 to 0x4A655A. The first range ends at 0x4A6557 and shares two bytes;
    // the second starts at 0x4A655B, right behind the row, and shares none; the third is exactly
    // the row's last byte. Ends are exclusive, hence 0x4A6558 and 0x4A655B below.
    const auto found = overlaps(rows, {{0x4A6550, 8, 1}, {0x4A655B, 4, 2}, {0x4A655A, 1, 3}});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].begin, 0x4A6556u);
    EXPECT_EQ(found[0].end, 0x4A6558u);
    EXPECT_EQ(found[1].begin, 0x4A655Au);
    EXPECT_EQ(found[1].end, 0x4A655Bu);
}

TEST(Findings, AStepWrittenMoreOftenInOneReleaseIsNamed) {
    std::vector<Row> rows;
    for (const char* release : {"us-1.0", "us-1.1", "aus-1.0", "ger-1.0", "ger-1.1"}) {
        Row row;
        row.release = release;
        row.deliverable = "streetflow";
        row.source = "byte patch 1";
        rows.push_back(row);
        row.source = "byte patch 2";
        rows.push_back(row);
    }
    // Each release adds two rows, so index 4 is the first row of the third release. The copy goes
    // to the very end, behind the rows of ger-1.1, which shows that the rows of a release need not
    // stand together to be counted.
    const Row again = rows[4];  // a second "byte patch 1" in aus-1.0
    rows.push_back(again);
    const auto differences = count_differences(rows);
    // "byte patch 2" occurs once in every release and therefore is not reported.
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].deliverable, "streetflow");
    EXPECT_EQ(differences[0].source, "byte patch 1");
    // Releases with the usual count are listed as well, in release order, so the odd one can be
    // seen against the others.
    EXPECT_EQ(differences[0].counts,
              (std::vector<std::pair<std::string, std::size_t>>{
                  {"us-1.0", 1}, {"us-1.1", 1}, {"aus-1.0", 2}, {"ger-1.0", 1}, {"ger-1.1", 1}}));
    EXPECT_TRUE(count_differences(shipped_manifest()).empty());
}

TEST(Layout, TranslatedAddressesGoBackToTheBaseLayout) {
    // US 1.1 moves 0x600000..0x700000 by 0x40 and 0x700000.. by 0x60.
    EXPECT_EQ(base_layout_of(standin::Variant::US11, 0x689780), 0x689740u);
    // One address from each moved region: 0x689780 less 0x40 is 0x689740, and 0x703A94 less 0x60
    // is 0x703A34. US 1.0 is the base layout itself, so its address comes back unchanged.
    EXPECT_EQ(base_layout_of(standin::Variant::US11, 0x703A94), 0x703A34u);
    EXPECT_EQ(base_layout_of(standin::Variant::US10, 0x689740), 0x689740u);
}

}  // namespace
}  // namespace manifest
