// Reader of streetflow.cfg: eleven record kinds expected strictly in order,
// each line scanned with the formatted scan of its kind; comments ("#"),
// empty pieces and lines that yield too few values are skipped.
// Platform-neutral (C stdio only), so it is tested natively too.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <span>

#include "streetflow/settings.hpp"

namespace streetflow {

inline constexpr char kConfigFileName[] = "streetflow.cfg";
inline constexpr std::size_t kMaxPathLength = 260;  // bytes of a path, its zero byte included
// A line is read in pieces of at most this many characters.
inline constexpr std::size_t kMaxPieceLength = 254;
inline constexpr std::size_t kLastKind = 11;

// The scan format of a kind (1 to 11) and how many lines it takes; "" and 0
// for any other number.
const char* kind_format(std::size_t kind);
std::size_t kind_line_count(std::size_t kind);

// Builds "<folder text>streetflow.cfg" into `path`. The folder text is read
// only within `folder_text`, and no further than the room a path leaves for
// it; without a zero byte there, there is no path (false), so no file.
bool build_config_path(std::span<const char> folder_text, char (&path)[kMaxPathLength]);

// What became of one piece.
enum class PieceOutcome {
    Taken,         // its values were stored
    Comment,       // starts with "#"
    Empty,         // its first character is zero
    TooFewValues,  // the expected kind's scan did not yield every value
    AfterLastKind  // every kind has been read already
};

// Told of every piece read, with the kind that was expected for it.
struct PieceListener {
    void (*piece)(void* context, const char* text, std::size_t kind, PieceOutcome outcome);
    void* context;
};

// Feeds pieces (lines) one by one into the records.
class ConfigReader {
public:
    explicit ConfigReader(TrafficSettings& settings) : settings_(settings) {}

    PieceOutcome feed(const char* piece);
    // 1 to 11, or 12 once every kind has been read.
    std::size_t expected_kind() const { return kind_; }

private:
    bool store(const char* piece);

    TrafficSettings& settings_;
    std::size_t kind_ = 1;
    std::size_t line_ = 0;
};

// Reads every piece of an open file into the records; returns the kind
// expected after the last piece (12 once every kind was read).
std::size_t read_traffic_config(FILE* file, TrafficSettings& settings, const PieceListener* listener = nullptr);

// Opens the file at `path` ("r"), reads it, closes it. False when it does not
// open. `kind_reached`, when given, receives what read_traffic_config returns.
bool read_traffic_config_file(const char* path, TrafficSettings& settings, const PieceListener* listener = nullptr,
                              std::size_t* kind_reached = nullptr);

}  // namespace streetflow
