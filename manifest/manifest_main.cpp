// quayside_manifest: runs every deliverable against the stand-in host of the
// five releases, writes the manifest CSV and prints the report.
//
//   quayside_manifest --release-dir DIR --settings quayside.ini --streetflow-cfg streetflow.cfg
//                     [--out FILE.csv] [--check CHECKED_IN.csv] [--against OTHER_MOD.csv]
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/report.hpp"

namespace {

// Binary mode keeps line endings as they are in the file, which matters because --check compares
// the text byte for byte.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line breaks are dropped, and a final one does not add an empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines of one text that the other lacks, at most `limit` of each.
std::string line_differences(const std::string& expected, const std::string& actual, std::size_t limit = 20) {
    // The sets answer whether a line occurs in the other text; the vectors keep the file order for
    // printing. A changed row therefore appears twice, once with - as expected and once with + as
    // produced.
    const auto expected_lines = lines_of(expected), actual_lines = lines_of(actual);
    const std::multiset<std::string> in_expected(expected_lines.begin(), expected_lines.end());
    const std::multiset<std::string> in_actual(actual_lines.begin(), actual_lines.end());
    std::string text;
    std::size_t shown = 0;
    // The count rises only for lines the other text lacks, because the lookup is evaluated first.
    // Past the limit the loop runs on but adds nothing.
    for (const std::string& line : expected_lines)
        if (!in_actual.count(line) && shown++ < limit) text += "- " + line + "\n";
    // Started again, so each side has its own limit of 20 by default.
    shown = 0;
    for (const std::string& line : actual_lines)
        if (!in_expected.count(line) && shown++ < limit) text += "+ " + line + "\n";
    return text;
}

// Returns the exit code: 0 when all went through, 1 for bad range lines or a manifest that
// differs. Other failures leave as exceptions, which main reports.
int run(const std::map<std::string, std::string>& options) {
    // An option that was not given reads as empty text, the same as one given an empty value.
    auto option = [&](const char* name) {
        const auto found = options.find(name);
        return found == options.end() ? std::string() : found->second;
    };
    for (const char* required : {"--release-dir", "--settings", "--streetflow-cfg"})
        if (option(required).empty()) throw std::runtime_error(std::string("missing ") + required);

    // The other mod's ranges are read first: a bad line stops the run before
    // the long report, with every bad line and its own reason.
    manifest::RangeFile against;
    const std::string against_path = option("--against");
    if (!against_path.empty()) {
        against = manifest::parse_ranges(file_text(against_path));
        if (!against.problems.empty()) {
            std::fprintf(stderr, "quayside_manifest: %zu bad %s in %s:\n", against.problems.size(),
                         against.problems.size() == 1 ? "line" : "lines", against_path.c_str());
            for (const std::string& problem : against.problems) std::fprintf(stderr, "  %s\n", problem.c_str());
            std::fprintf(stderr, "Nothing was compared; mend the file and run again.\n");
            return 1;
        }
    }

    const manifest::Files files{option("--release-dir"), option("--streetflow-cfg")};
    // Built once; the CSV, the report, the overlaps and the check all draw on these rows. The
    // vector must outlive the findings, which point into it.
    const std::vector<manifest::Row> rows = manifest::build_manifest(files, file_text(option("--settings")));
    const std::string csv = manifest::to_csv(rows);

    // Written before the check below, so the new CSV is on disk even when the check fails.
    if (const std::string out = option("--out"); !out.empty()) {
        // Binary mode again, so the file gets the same line breaks as the text that --check
        // compares.
        std::ofstream file(out, std::ios::binary);
        file << csv;
        // One test after the write also catches a file that could not be opened, since a failed
        // stream ignores the insertion.
        if (!file) throw std::runtime_error("cannot write " + out);
    }
    // Run for the first release of the list only, us-1.0.
    const auto dispatch = manifest::dispatch_entry_outcomes(manifest::releases().front().variant, files);
    std::fputs(manifest::report_text(rows, dispatch).c_str(), stdout);

    if (!against_path.empty())
        std::fputs(("\n" + manifest::overlap_text(manifest::overlaps(rows, against.ranges), against.ranges.size())).c_str(),
                   stdout);
    if (const std::string checked_in = option("--check"); !checked_in.empty()) {
        const std::string expected = file_text(checked_in);
        // The whole text must be equal, line endings and row order included; the line lists only
        // serve the message.
        if (expected != csv) {
            std::fprintf(stderr,
                         "\nThe manifest differs from %s:\n%s\nIf every change is meant, accept it with "
                         "`make manifest-accept`.\n",
                         checked_in.c_str(), line_differences(expected, csv).c_str());
            return 1;
        }
        std::printf("\nThe manifest matches %s (%zu writes).\n", checked_in.c_str(), rows.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Each option takes a value, so a name in last place is a usage error, as is an argument
        // that does not start with two dashes where a name is due.
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s --release-dir DIR --settings FILE --streetflow-cfg FILE [--out FILE] "
                                 "[--check FILE] [--against FILE]\n", argv[0]);
            return 2;
        }
        // Steps over the value, which is taken as it stands even if it starts with dashes. An
        // option given twice keeps its last value.
        options[name] = argv[++i];
    }
    try {
        // Exceptions from reading, building or writing end up in the handler below and give exit
        // code 1; code 2 is kept for wrong usage.
        return run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quayside_manifest: %s\n", error.what());
        return 1;
    }
}
