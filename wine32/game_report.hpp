// The i686 stand-in game's report (standin/host/game32): what the game's
// memory and debug output held when its start-up code ran, as the program
// wrote it into "standin-game-report.bin" in its current folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wine32/layer.hpp"

namespace wine32 {

inline constexpr const char* kGameReportFile = "standin-game-report.bin";
// The stand-in game's exit code once its report is written.
inline constexpr int kGameReportWritten = 77;
// The image the report holds: the host's first section to its end.
inline constexpr std::uint32_t kReportImageStart = 0x401000;
inline constexpr std::uint32_t kReportImageLength = 0xA11000 - 0x401000;

struct Region {
    std::uint32_t base, allocation_base, size;
};

// Where a module lies in a run.
struct ModulePlace {
    std::uint32_t base = 0, size = 0;
    bool contains(std::uint32_t address) const { return base != 0 && address >= base && address - base < size; }
};

// A run's memory: the image and the committed private regions, and its debug output.
struct GameRun {
    std::vector<std::uint8_t> image;  // kReportImageStart on
    std::vector<std::string> lines;   // debug output, one entry a line
    std::vector<Region> regions;      // committed private memory
    std::map<std::string, ModulePlace> modules;  // where the loader put them, by file name, lower case

    // The allocation that `address` lies in: its base and committed size, or nothing.
    std::optional<Region> block_of(std::uint32_t address) const;
};

struct GameReport {
    std::uint32_t sound_result = 0;  // the game's first sound call's result
    GameRun run;
};

// Debug texts as lines, as the emulated process records them: one line per
// line of a text (its line end removed); a text without line end is one line.
std::vector<std::string> LinesOf(const std::vector<std::string>& texts);

// The report in `file`; nothing, and why in `error`, when it is missing or damaged.
std::optional<GameReport> ReadGameReport(const fs::path& file, std::string& error);

}  // namespace wine32
