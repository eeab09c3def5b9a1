// Launcher runs under wine64 through the UI driver: a game folder with the
// launcher, the stand-in version service and a stand-in host; a driver
// script; the driver's log, read back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "e2e/runner.hpp"
#include "standin/host/host_image.hpp"

namespace e2e {

struct GameFolder {
    fs::path dir;
    standin::Variant variant = standin::Variant::US10;
    bool has_settings = true;
    std::string settings;          // quayside.ini
    bool version_library = true;   // vcversion.dll beside the launcher
};

// Fills the folder (made afresh).
void PrepareGameFolder(const GameFolder& folder);

// One line of the driver's script.
struct DriverScenario {
    std::string name;
    fs::path dir;
    fs::path program;                    // program to start; empty: the launcher in `dir`
    std::string args;
    std::string window_action = "exit";  // exit, launch, close
    bool dump = true;                    // host dump to <dir>/dump.bin
    bool screenshot = false;             // <dir>/window.bmp
    fs::path box_shot;                   // a BMP of the first message box, if set
    fs::path personal;                   // Personal folder, if set
    bool timing = false;                 // log the time until the host's dump begins
    bool box_icons = false;              // log the system icon of each message box ("box-icon")
    bool end_host = false;               // every process the program starts is ended at once
    fs::path lock;                       // a file held open, unshared, during the run
    bool unlock_after_box = false;       // ... until the first message box has been answered
    bool end_at_box = false;             // the program ended from outside (as the task manager does) at its first box
    bool relative_dump = false;          // the host's dump goes to "dump.bin" in its own folder
    fs::path running;                    // a host that runs beside the launcher, window shown
    fs::path running_dump;               // where that host's memory is written afterwards
    std::string editor_steps;            // steps in the settings editor (editor_driver.hpp), one a line
    bool launcher_in_corner = false;     // the launcher window moved into its work area's bottom right corner
    int timeout_ms = 60000;              // until the program is ended
    int pace_ms = 300;                   // the program's time after each key (the driver's "pace")
    int host_wait_ms = 20000;            // how long a host may run on after the program's end
};

using LogLine = std::vector<std::string>;
using DriverLog = std::map<std::string, std::vector<LogLine>>;  // scenario name -> its lines

// Which build of the UI driver runs the scenarios, and how long it may take in all.
struct DriverProgram {
    fs::path exe;  // empty: the x86_64 driver of the wine build
    // Zero: as long as its scenarios may take (DriverTimeout).
    std::chrono::milliseconds timeout{0};
};

// What a driver run of the scenarios may take: its start, and each
// scenario's own timeout with the driver's waits for its games after it.
std::chrono::milliseconds DriverTimeout(const std::vector<DriverScenario>& scenarios);

// Runs the scenarios in one wine run of the driver; `work` holds the script and the log.
DriverLog RunDriver(WineSession& wine, const std::vector<DriverScenario>& scenarios, const fs::path& work,
                    WineResult* result = nullptr, const DriverProgram& driver = {});

// Empty when the log holds every scenario to its end; otherwise why not: the
// first scenario that the log ends before (and how the driver ended), or one
// whose program the driver had to end at the scenario's timeout. A test
// reports this before it looks for a scenario's boxes.
std::string UnfinishedScenarios(const DriverLog& log, const std::vector<DriverScenario>& scenarios,
                                const WineResult& result);

// Keeps a screenshot of the driver as build/native/e2e/artifacts/<png_name>.
bool SaveArtifact(const fs::path& bmp, const std::string& png_name);

std::vector<LogLine> LinesOf(const DriverLog& log, const std::string& scenario, const std::string& kind);
// The fields after the kind of the first line of `kind` whose next field is
// `key`; empty when there is none.
LogLine FindLine(const DriverLog& log, const std::string& scenario, const std::string& kind, const std::string& key);
// One run of the launcher in `dir` for each command line, in order, named
// "<name>/1", "<name>/2", ..., without a host dump.
std::vector<DriverScenario> CommandRuns(const std::string& name, const fs::path& dir,
                                        const std::vector<std::string>& commands);
std::string ReadText(const fs::path& path);
// Every file of a folder and its subfolders: relative name -> contents.
std::map<std::string, std::string> FolderFiles(const fs::path& dir);

}  // namespace e2e
