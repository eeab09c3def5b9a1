// End-to-end runner: runs 64-bit Windows programs under wine64 in a private
// prefix (made on first use), with WINEDEBUG=-all (unless a run sets its own) and a virtual X display,
// waits for them with a timeout and collects their exit code and output.
// Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline constexpr const char* kWineLoader = "/usr/lib/wine/wine64";
inline constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

// Which wine runs the programs: its loader and what its runs add to the
// environment (the 32-bit one runs under qemu user emulation and needs more).
struct WineKind {
    std::string loader = kWineLoader;
    std::vector<std::pair<std::string, std::string>> env;
};

struct WineRun {
    fs::path program;                  // Linux path of the .exe
    std::vector<std::string> args;
    fs::path working_dir;              // empty: the program's folder
    std::vector<std::pair<std::string, std::string>> env;  // added to the environment (a WINEDEBUG replaces "-all")
    std::chrono::milliseconds timeout{120000};
};

struct WineResult {
    int exit_code = -1;
    bool timed_out = false;
    std::string output;  // stdout and stderr together
    double seconds = 0;
};

// A virtual X display (Xvfb) that lives as long as the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    // The whole screen as a PNG (ImageMagick's import).
    bool screenshot(const fs::path& png) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

class WineSession {
public:
    // `prefix`: the private WINEPREFIX; made on first use (under a lock, so
    // that tests running side by side make it once).
    explicit WineSession(fs::path prefix, WineKind kind = {});
    ~WineSession();

    const fs::path& prefix() const { return prefix_; }
    const VirtualDisplay& display() const { return display_; }
    // C: of the prefix, and the user's folder in it.
    fs::path drive_c() const { return prefix_ / "drive_c"; }

    WineResult run(const WineRun& run);
    // Waits until no program of the prefix runs any more (wineserver -w).
    bool wait_idle(std::chrono::milliseconds timeout);

    // A Linux path as wine's Z: drive shows it.
    static std::string windows_path(const fs::path& path);

private:
    void ensure_prefix();
    std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& extra) const;

    fs::path prefix_;
    WineKind kind_;
    VirtualDisplay display_;
};

// Runs a Linux program and waits for it; the exit code, or -1 on timeout.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::chrono::milliseconds timeout, std::string* output = nullptr,
                const fs::path& working_dir = {});

// The prefix of this build: <native build>/e2e/wineprefix.
fs::path default_prefix();
fs::path native_build_dir();
fs::path wine_build_dir();
fs::path source_dir();

// Whole file as bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view text);

}  // namespace e2e
