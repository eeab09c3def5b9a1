// What a launch must leave in a stand-in host image, written down on its own
// from what the launch is meant to do: every base-layout address, width-table
// fact, weapon model, key name and default is typed here as a literal, the
// settings text is read by a small reader of this file, and packed strings
// are built byte by byte here. Nothing of the launcher (its address table,
// width tables, weapon model table, packed-string helpers or settings
// document) is used, so a slip in any of them makes the images differ.
// Base-layout addresses are moved to a release with the stand-in layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "standin/host/host_image.hpp"

namespace quayside::testing {

struct ExpectedLaunchOptions {
    bool use_debug_scm = false;
};

// A font width table that the launch writes, of which only the length, the
// first and last entries and the sum are known.
struct WidthTableFacts {
    const char* name;
    std::uint32_t address;  // where the release has the host's table
    std::uint32_t count;    // entries written
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    std::uint32_t sum;
};

struct ExpectedLaunch {
    // Every byte the launch must leave; inside the width tables the entries
    // between head and tail are the host's own (they are checked by the facts).
    standin::HostImage image;
    std::vector<WidthTableFacts> width_tables;
    // The fatal code that ends the launch (0: none; the image is then the
    // host as the launch leaves it at that report), and the warnings shown
    // before, in order.
    int fatal_code = 0;
    std::vector<int> warnings;
};

// The host of `variant` after a launch with `settings_text` (the text of a
// quayside.ini), the reports it raises from the values read back, and where
// a fatal one stops it. Wave paths, sound and cutscene names whose index
// lies outside their table are not written (a warning, or a fatal report
// for a name that is not empty).
ExpectedLaunch ExpectedLaunchOf(standin::Variant variant, std::string_view settings_text,
                                 ExpectedLaunchOptions options = {});

// How a test answers the question a launch asks before it starts a game whose
// folder lacks a current Quayside bridge (soundgate.dll beside the launcher,
// the game's own sound library as mss32.dll); NotAsked: the folder needs no
// question (a current bridge, or one that -install would stop on).
enum class OfferAnswer { NotAsked, Yes, No, Cancel };
// The question's box: caption and style (Yes, No and Cancel; the question icon).
inline constexpr const char* kExpectedOfferCaption = "Quayside";
inline constexpr std::uint32_t kExpectedOfferStyle = 0x3u | 0x20u;  // MB_YESNOCANCEL | MB_ICONQUESTION
// The launcher's exit code when the player cancels the launch at the question.
inline constexpr std::uint32_t kExpectedCancelledExitCode = 2;

// What the launcher's start makes of a settings file and its own command line.
struct ExpectedStart {
    bool offers_install = false;        // the question is asked ("OfferInstall" of [Exe] is not 0)
    bool shows_window = false;          // the window instead of a launch ("ShowConfig", "-showconfig")
    bool use_debug_scm = false;         // "UseDebugSCM" or "-debug"
    std::string host_parameters;        // passed on to the game after its program
    std::string settings_written_back;  // quayside.ini after a launch past the release check (or a No)
};
ExpectedStart ExpectedStartOf(std::string_view settings_text, std::string_view arguments,
                              OfferAnswer answer = OfferAnswer::NotAsked);

// The box of a report code: its text, caption and style (icon; OK button).
std::string ExpectedBoxText(int code);
// With what the system refused after the message, on a line of its own.
std::string ExpectedBoxText(int code, const std::string& reason);
std::string ExpectedBoxCaption(int code);
std::uint32_t ExpectedBoxStyle(int code);

// Empty when `actual` is exactly what the launch must leave; otherwise what differs.
std::string LaunchImageMismatch(const ExpectedLaunch& expected, const standin::HostImage& actual);

// Runs of differing bytes between two images, as "0xADDRESS: before -> after"
// lines (at most `limit` of them), for failure messages.
std::string DescribeDifferences(const standin::HostImage& expected, const standin::HostImage& actual,
                                std::size_t limit = 20);

}  // namespace quayside::testing
