// The patch manifest: every host byte that a deliverable writes, one row per
// write, per release, with the name of the step or table row that wrote it;
// the findings drawn from it; and another mod's list of patched ranges.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/host/host_image.hpp"

namespace manifest {

inline constexpr const char* kLauncher = "quayside";
inline constexpr const char* kSoundgate = "soundgate";
inline constexpr const char* kOpbridge = "opbridge";
inline constexpr const char* kStreetflow = "streetflow";

// A byte that is not the same in every game: an address of the
// deliverable's own code or data, or a value drawn at start-up.
inline constexpr int kVaryingByte = -1;
// A byte that the deliverable puts back as the host had it before.
inline constexpr int kRestoredByte = -2;

struct Row {
    std::string release;      // "us-1.0" ...
    std::string deliverable;  // kLauncher ...
    int order = 0;            // 1, 2, ... in the order the deliverable writes
    std::uint32_t base_address = 0;
    std::uint32_t address = 0;  // translated for the release
    std::vector<int> bytes;     // 0..255, kVaryingByte or kRestoredByte
    std::string source;         // the step or table row that wrote it
    std::string place;          // the described place of the first byte, empty when none
    std::string note;           // what a kVaryingByte or kRestoredByte stands for

    std::uint32_t width() const { return static_cast<std::uint32_t>(bytes.size()); }
    std::uint32_t base_end() const { return base_address + width(); }
};

// The five releases, in their order, with the manifest's names for them.
struct Release {
    standin::Variant variant;
    const char* name;
};
const std::vector<Release>& releases();
standin::Variant variant_of(const std::string& release);

// Base layout of a translated address in the stand-in release of `variant`.
std::uint32_t base_layout_of(standin::Variant variant, std::uint32_t address);

// The described place of the stand-in host that holds `base_address`, or "".
std::string described_place(std::uint32_t base_address);
// The described place that holds the byte at `address` of the stand-in host
// of `release` (a word that a deliverable does not translate lies where the
// stand-in's layout puts it), or "".
std::string described_place_in(const std::string& release, std::uint32_t address);

// CSV, one row per write, with a header line.
std::string csv_header();
std::string to_csv(const std::vector<Row>& rows);
std::string bytes_text(const std::vector<int>& bytes);

// ---- findings

// A base-layout byte written by two deliverables in one release.
struct SharedByte {
    std::string release;
    std::uint32_t base_address = 0;
    std::vector<const Row*> writers;  // one row per deliverable, in manifest order
};
std::vector<SharedByte> shared_bytes(const std::vector<Row>& rows);

// Rows with at least one byte outside every described place.
std::vector<const Row*> outside_described_places(const std::vector<Row>& rows);

// Steps and table rows whose count of writes is not the same in every
// release, each with its deliverable, in manifest order.
struct CountDifference {
    std::string deliverable;
    std::string source;
    std::vector<std::pair<std::string, std::size_t>> counts;  // release -> writes
};
std::vector<CountDifference> count_differences(const std::vector<Row>& rows);

// ---- another mod's patched ranges

struct Range {
    std::uint32_t address = 0;  // base layout
    std::uint32_t length = 0;
    int line = 0;  // in its file
};
// Lines "address,length" (decimal or 0x hexadecimal); a UTF-8 byte-order
// mark, blank lines, lines starting with '#' and a first line without digits
// (a header) are skipped. Every other line is a range or a problem.
struct RangeFile {
    std::vector<Range> ranges;
    std::vector<std::string> problems;  // one per bad line, in file order: "line N: "text": why"
};
RangeFile parse_ranges(const std::string& text);

struct Overlap {
    Range range;
    std::uint32_t begin = 0, end = 0;  // the bytes both write (base layout)
    const Row* row = nullptr;          // Quayside's write there (its first release)
};
// Every Quayside write that overlaps a range, one per range and written site
// (a site written alike in several releases is listed once).
std::vector<Overlap> overlaps(const std::vector<Row>& rows, const std::vector<Range>& ranges);

}  // namespace manifest
