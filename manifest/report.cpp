/*
 * Gathers what four deliverables write in every release into one list of rows, then turns such
 * lists into plain text. build_manifest makes the rows and stamps each with its release and place;
 * report_text groups them into a count table and three lists of findings, and overlap_text prints
 * overlaps that the caller has already computed. The findings point back into the row list instead
 * of copying it, so the rows must stay alive and unmoved while the text is built. Rows are
 * compared across releases by base_address, while places are looked up by address.
 */
#include "manifest/report.hpp"

#include <cstdio>
#include <map>
#include <set>

#include "manifest/launch_writes.hpp"

namespace manifest {

namespace {

// The order here is the order of the table's lines. Each name must equal Row::deliverable exactly;
// rows of a name not listed get no line in the table, though the findings below it still cover
// them.
const char* const kDeliverables[] = {kLauncher, kSoundgate, kOpbridge, kStreetflow};

std::string hex(std::uint32_t value) {
    // Six digits is a minimum, not a limit: 0x10 gives 0x000010, and a full 32-bit value takes ten
    // characters, which fits with the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

std::string padded(const std::string& text, std::size_t width) {
    // Text that fills its column or overruns it still gets one blank, so two columns never run
    // together; such a line only shifts to the right.
    return text.size() >= width ? text + ' ' : text + std::string(width - text.size(), ' ');
}

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::vector<Row> build_manifest(const Files& files, const std::string& settings_text) {
    std::vector<Row> all;
    for (const Release& release : releases()) {
        // The order of this array is the order of deliverables within a release, which callers of
        // build_manifest rely on.
        const std::vector<Row> parts[] = {
            launch_writes(release.variant, settings_text),
            soundgate_writes(release.variant, files),
            opbridge_writes(release.variant, files),
            streetflow_writes(release.variant, files),
        };
        for (const std::vector<Row>& part : parts)
            for (Row row : part) {
                // The release goes in first because the place lookup on the next line reads it.
                row.release = release.name;
                row.place = described_place_in(row.release, row.address);
                all.push_back(std::move(row));
            }
    }
    return all;
}

std::string report_text(const std::vector<Row>& rows, const std::vector<DispatchOutcome>& dispatch) {
    std::string text = "Quayside patch manifest: host writes (and bytes) per deliverable and release\n\n";
    std::string line = padded("", 12);
    for (const Release& release : releases()) line += padded(release.name, 14);
    text += without_trailing_blanks(line) + '\n';
    for (const char* deliverable : kDeliverables) {
        // Fresh for each deliverable. Looking up a release without rows creates a zero pair, so
        // its column reads "0 (0 B)".
        std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // release -> writes, bytes
        for (const Row& row : rows)
            if (row.deliverable == deliverable) {
                ++counts[row.release].first;
                counts[row.release].second += row.width();
            }
        line = padded(deliverable, 12);
        for (const Release& release : releases())
            line += padded(std::to_string(counts[release.name].first) + " (" +
                               std::to_string(counts[release.name].second) + " B)", 14);
        text += without_trailing_blanks(line) + '\n';
    }

    // Bytes of two deliverables, as runs of the base layout with the same writers.
    text += "\nBytes written by two deliverables:\n";
    // The range is half open: begin 0x689740 and end 0x689744 stand for four bytes and print as
    // 0x689740..0x689743.
    struct Run {
        std::uint32_t begin, end;
        std::string writers;
        std::set<std::string> releases;
    };
    std::vector<Run> runs;
    for (const SharedByte& shared : shared_bytes(rows)) {
        std::string writers;
        // The joined text serves as the key for merging, so two bytes belong to one run only if
        // deliverables, sources and their order all agree.
        for (const Row* row : shared.writers)
            writers += (writers.empty() ? "" : "; ") + row->deliverable + " (" + row->source + ")";
        bool joined = false;
        // A byte right at the end lengthens the run; one already inside, brought by another
        // release, only adds that release. So 0x689740 to 0x689743 from us-1.0 grow one run to end
        // 0x689744, and the same bytes from us-1.1 leave its bounds alone. A byte below begin
        // starts a run of its own, so a run grows only upwards.
        for (Run& run : runs)
            if (run.writers == writers && (run.end == shared.base_address || (shared.base_address >= run.begin && shared.base_address < run.end))) {
                if (run.end == shared.base_address) ++run.end;
                run.releases.insert(shared.release);
                joined = true;
                break;
            }
        if (!joined) runs.push_back({shared.base_address, shared.base_address + 1, writers, {shared.release}});
    }
    if (runs.empty()) text += "  none\n";
    for (const Run& run : runs) {
        text += "  " + hex(run.begin) + ".." + hex(run.end - 1) + " in " +
                (run.releases.size() == releases().size() ? std::string("every release") : std::to_string(run.releases.size()) + " releases") +
                ": " + run.writers + "\n";
        // The start-up orders concern the one dispatch entry at 0x689740, so they appear only
        // under a run that covers it, in the order given. An empty list adds nothing.
        for (const DispatchOutcome& outcome : dispatch)
            if (run.begin <= 0x689740 && run.end > 0x689740)
                text += "    " + outcome.order + ": the entry keeps " + outcome.entry_leads_to +
                        "'s value; script command 015E runs " + outcome.command_leads_to + "'s code\n";
    }

    text += "\nWrites outside every described place of the stand-in host:\n";
    const auto outside = outside_described_places(rows);
    if (outside.empty()) text += "  none\n";
    for (const Row* row : outside)
        text += "  " + row->release + " " + row->deliverable + " " + hex(row->base_address) + " (" +
                std::to_string(row->width()) + " B): " + row->source + "\n";

    text += "\nWrite counts that differ between releases:\n";
    const auto differences = count_differences(rows);
    if (differences.empty()) text += "  none\n";
    for (const CountDifference& difference : differences) {
        text += "  " + difference.deliverable + " (" + difference.source + "):";
        for (const auto& [release, count] : difference.counts) text += " " + release + " " + std::to_string(count);
        text += "\n";
    }
    return text;
}

// The range count is passed in because the list holds only ranges that hit something. The second
// figure counts pairs, so one row met by two ranges counts twice.
std::string overlap_text(const std::vector<Overlap>& found, std::size_t range_count) {
    std::string text = "Overlaps with the other mod's " + std::to_string(range_count) + " ranges: " +
                       std::to_string(found.size()) + "\n";
    // A range prints as start and length, the common bytes as first and last: range 0x4A6550+8
    // against five bytes at 0x4A6556 gives 0x4A6556..0x4A6557.
    for (const Overlap& overlap : found)
        text += "  line " + std::to_string(overlap.range.line) + " " + hex(overlap.range.address) + "+" +
                std::to_string(overlap.range.length) + ": " + overlap.row->deliverable + " " +
                hex(overlap.row->base_address) + " (" + std::to_string(overlap.row->width()) + " B, " +
                overlap.row->source + "), both write " + hex(overlap.begin) + ".." + hex(overlap.end - 1) + "\n";
    return text;
}

}  // namespace manifest
