#include "e2e/launcher_run.hpp"

#include <fstream>
#include <sstream>

namespace e2e {

namespace {

// Undoes backslash escapes: \r, \n and \t become control characters, and any other escaped
// character stands for itself, so two backslashes give one. A lone backslash at the very end is
// kept.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode
// leaves line ends untouched.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty subfolders leave no entry, since only regular files are recorded.
std::map<std::string, std::string> FolderFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = ReadText(entry.path());
    return files;
}

// The old folder has to go first: copy_file throws when its target already exists.
void PrepareGameFolder(const GameFolder& folder) {
    fs::remove_all(folder.dir);
    fs::create_directories(folder.dir);
    fs::copy_file(wine_build_dir() / "launcher/quayside.exe", folder.dir / "quayside.exe");
    if (folder.version_library)
        fs::copy_file(wine_build_dir() / "standin/vcversion/vcversion.dll", folder.dir / "vcversion.dll");
    fs::copy_file(wine_build_dir() / "standin/host/gta-vc/variants" / std::string(standin::variant_name(folder.variant)) /
                      "gta-vc.exe",
                  folder.dir / "gta-vc.exe");
    if (folder.has_settings) write_file(folder.dir / "quayside.ini", folder.settings);
}

std::chrono::milliseconds DriverTimeout(const std::vector<DriverScenario>& scenarios) {
    // After its program ends the driver waits up to 20 s for each game and
    // 20 s for the host watch; a loaded machine starts every program slowly.
    constexpr std::chrono::milliseconds kAfterEach = std::chrono::seconds(60);
    std::chrono::milliseconds total = std::chrono::minutes(2);
    for (const DriverScenario& s : scenarios) total += std::chrono::milliseconds(s.timeout_ms) + kAfterEach;
    return total;
}

DriverLog RunDriver(WineSession& wine, const std::vector<DriverScenario>& scenarios, const fs::path& work,
                    WineResult* result, const DriverProgram& driver) {
    fs::create_directories(work);
    std::string script;
    for (const DriverScenario& s : scenarios) {
        const fs::path program = s.program.empty() ? s.dir / "quayside.exe" : s.program;
        script += "name=" + s.name + "\texe=" + WineSession::windows_path(program) +
                  "\tdir=" + WineSession::windows_path(s.dir) + "\twindow=" + s.window_action +
                  "\ttimeout=" + std::to_string(s.timeout_ms) + "\tpace=" + std::to_string(s.pace_ms);
        if (s.dump) script += "\tdump=" + (s.relative_dump ? std::string("dump.bin")
                                                            : WineSession::windows_path(s.dir / "dump.bin"));
        if (s.screenshot) script += "\tshot=" + WineSession::windows_path(s.dir / "window.bmp");
        if (!s.box_shot.empty()) script += "\tboxshot=" + WineSession::windows_path(s.box_shot);
        if (!s.personal.empty()) script += "\tpersonal=" + WineSession::windows_path(s.personal);
        if (s.box_icons) script += "\ticons=1";
        if (s.end_host) script += "\tendhost=1";
        if (!s.args.empty()) script += "\targs=" + s.args;
        if (s.timing) script += "\ttiming=1";
        if (s.host_wait_ms != 20000) script += "\thost_wait=" + std::to_string(s.host_wait_ms);
        if (!s.lock.empty()) script += "\tlock=" + WineSession::windows_path(s.lock);
        if (s.unlock_after_box) script += "\tunlock=1";
        if (s.end_at_box) script += "\tend_at_box=1";
        if (s.launcher_in_corner) script += "\tcorner=1";
        if (!s.running.empty()) script += "\trunning=" + WineSession::windows_path(s.running);
        if (!s.running_dump.empty()) script += "\trunning_dump=" + WineSession::windows_path(s.running_dump);
        if (!s.editor_steps.empty()) {
            write_file(s.dir / "editor_steps.txt", s.editor_steps);
            script += "\teditor=" + WineSession::windows_path(s.dir / "editor_steps.txt");
        }
        script += "\n";
    }
    write_file(work / "script.txt", script);
    fs::remove(work / "log.txt");

    WineRun run;
    run.program = driver.exe.empty() ? wine_build_dir() / "e2e/quayside_ui_driver.exe" : driver.exe;
    run.args = {WineSession::windows_path(work / "script.txt"), WineSession::windows_path(work / "log.txt")};
    run.timeout = driver.timeout.count() != 0 ? driver.timeout : DriverTimeout(scenarios);
    const WineResult done = wine.run(run);
    if (result != nullptr) *result = done;

    DriverLog log;
    std::istringstream text(ReadText(work / "log.txt"));
    std::string current;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        LogLine fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) fields.push_back(Unescape(field));
        if (fields.empty()) continue;
        if (fields[0] == "scenario") current = fields.size() > 1 ? fields[1] : "";
        log[current].push_back(fields);
    }
    return log;
}

std::string UnfinishedScenarios(const DriverLog& log, const std::vector<DriverScenario>& scenarios,
                                const WineResult& result) {
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const std::string& name = scenarios[i].name;
        const auto found = log.find(name);
        const bool ended = found != log.end() && !found->second.empty() && found->second.back()[0] == "end";
        if (!ended) {
            const std::string how = result.timed_out ? "was ended after " + std::to_string(result.seconds) +
                                                           " s, its time up"
                                                     : "ended with exit code " + std::to_string(result.exit_code);
            return "the driver's log ends before scenario " + name + " (" + std::to_string(i + 1) + " of " +
                   std::to_string(scenarios.size()) + ") is done: the driver " + how + "\n" + result.output;
        }
        for (const LogLine& line : found->second)
            if (line[0] == "timeout")
                return "scenario " + name + ": its program was still running after " +
                       std::to_string(scenarios[i].timeout_ms) + " ms and was ended";
    }
    return {};
}

bool SaveArtifact(const fs::path& bmp, const std::string& png_name) {
    const fs::path artifacts = native_build_dir() / "e2e" / "artifacts";
    fs::create_directories(artifacts);
    return run_program({"/usr/bin/convert", bmp.string(), (artifacts / png_name).string()}, {"PATH=/usr/bin:/bin"},
                       std::chrono::seconds(60)) == 0;
}

// An unknown scenario gives an empty list, just like a scenario without lines of this kind.
std::vector<LogLine> LinesOf(const DriverLog& log, const std::string& scenario, const std::string& kind) {
    std::vector<LogLine> lines;
    const auto found = log.find(scenario);
    if (found == log.end()) return lines;
    for (const LogLine& line : found->second)
        if (line[0] == kind) lines.push_back(line);
    return lines;
}

// The kind is dropped from the result, so the key sits at index 0: looking for "exit" and "0" in
// the line exit, 0, 812 returns 0, 812.
LogLine FindLine(const DriverLog& log, const std::string& scenario, const std::string& kind, const std::string& key) {
    for (const LogLine& line : LinesOf(log, scenario, kind))
        if (line.size() > 1 && line[1] == key) return LogLine(line.begin() + 1, line.end());
    return {};
}

// The runs share one folder that is not refilled between them, so a command works on the files
// that earlier ones left behind.
std::vector<DriverScenario> CommandRuns(const std::string& name, const fs::path& dir,
                                        const std::vector<std::string>& commands) {
    std::vector<DriverScenario> runs;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        DriverScenario run;
        run.name = name + "/" + std::to_string(i + 1);
        run.dir = dir;
        run.args = commands[i];
        run.dump = false;
        runs.push_back(run);
    }
    return runs;
}

}  // namespace e2e
