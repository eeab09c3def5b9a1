// Launch benchmark: prints figures, asserts nothing.
//  - the number of cross-process read, write and protection calls of one
//    launch with the shipped settings (counted over an in-memory host: the
//    same launch code makes the same calls in the program);
//  - wall time under wine64 from the start of a program to its end (medians
//    of several runs, interleaved in one run of the UI driver) of
//      the bare program: starts the stand-in host suspended and resumes it;
//      the floor program: the same plus the launch's count of calls;
//      the launcher: a whole launch with the shipped settings, which ends
//      right after it resumes the host;
//    and the launcher's time as a ratio to both.
//
//   quayside_launch_bench [runs] [launcher.exe]   (default 5 runs, the built launcher)
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "e2e/launcher_run.hpp"
#include "launcher/LaunchSequence.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"

namespace {

// Around the host memory, everything succeeds and nothing is shown.
class QuietSystem : public quayside::LaunchSystem {
public:
    explicit QuietSystem(quayside::ImageProcessMemory& images) : images_(images) {}
    void HideLauncher() override {}
    std::string GetPersonalFolder() override { return "C:\\Documents"; }
    bool DirectoryExists(const std::string&) override { return true; }
    bool MakeDirectory(const std::string&) override { return true; }
    bool CopyFileIfAbsent(const std::string&, const std::string&) override { return false; }
    bool StartHostSuspended() override {
        host_ = images_.add_process(standin::Variant::US10);
        return true;
    }
    quayside::HostHandle HostProcess() override { return host_; }
    bool ResumeHost() override { return true; }
    void SetKeepHost(bool) override {}
    void ReportError(int code, const std::string&) override { reports.push_back(code); }
    void SaveSettings(const quayside::SettingsFile&) override {}
    void Terminate() override {}
    std::vector<int> reports;

private:
    quayside::ImageProcessMemory& images_;
    quayside::HostHandle host_ = 0;
};

struct Calls {
    std::size_t reads = 0, writes = 0, protections = 0;
};

Calls CountCalls(const std::string& settings_text) {
    quayside::ImageProcessMemory images;
    quayside::CountingProcessMemory counting(images);
    quayside::StandinVersionLibrary version(images);
    quayside::TGTAMemory memory(counting, version);
    quayside::SettingsFile settings;
    settings.LoadFromText(settings_text);
    QuietSystem system(images);
    const quayside::LaunchOutcome outcome = quayside::RunLaunchSequence(system, memory, settings, false);
    std::printf("launch with the shipped settings: fatal code %d, %zu warnings\n", outcome.fatal_code,
                outcome.warnings.size());
    return {counting.reads(), counting.writes(), counting.protections()};
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Milliseconds from the program's start to its end, per run; "0" exits only.
std::vector<double> EndTimes(const e2e::DriverLog& log, const std::vector<std::string>& names) {
    std::vector<double> times;
    for (const std::string& name : names) {
        const auto exits = e2e::LinesOf(log, name, "exit");
        if (!exits.empty() && exits[0].size() > 2 && exits[0][1] == "0") times.push_back(std::atof(exits[0][2].c_str()));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const e2e::fs::path launcher = argc > 2 ? e2e::fs::path(argv[2]) : e2e::wine_build_dir() / "launcher/quayside.exe";
    const std::string settings_text = e2e::ReadText(e2e::source_dir() / "launcher/quayside.ini");

    const Calls calls = CountCalls(settings_text);
    std::printf("cross-process calls: %zu reads, %zu writes, %zu protection changes, %zu in all\n", calls.reads,
                calls.writes, calls.protections, calls.reads + calls.writes + calls.protections);

    const e2e::fs::path work = e2e::native_build_dir() / "e2e" / "work" / "bench";
    const e2e::fs::path floor = e2e::wine_build_dir() / "e2e/quayside_launch_floor.exe";
    e2e::fs::create_directories(work / "personal");
    std::vector<e2e::DriverScenario> scenarios;
    std::vector<std::string> bare_runs, floor_runs, launch_runs;
    for (int i = 0; i < runs; ++i) {
        for (const char* kind : {"bare", "floor", "launch"}) {
            const std::string name = std::string(kind) + std::to_string(i);
            const e2e::fs::path game = work / name;
            e2e::PrepareGameFolder({game, standin::Variant::US10, true, settings_text, true});
            e2e::fs::copy_file(launcher, game / "quayside.exe", e2e::fs::copy_options::overwrite_existing);
            e2e::DriverScenario scenario;
            scenario.name = name;
            scenario.dir = game;
            scenario.personal = work / "personal";
            scenario.timing = true;
            if (kind[0] != 'l') {
                scenario.program = floor;
                scenario.args = "\"" + e2e::WineSession::windows_path(game / "gta-vc.exe") + "\"";
                if (kind[0] == 'f')
                    scenario.args += " " + std::to_string(calls.reads) + " " + std::to_string(calls.writes) + " " +
                                     std::to_string(calls.protections);
            }
            (kind[0] == 'b' ? bare_runs : kind[0] == 'f' ? floor_runs : launch_runs).push_back(name);
            scenarios.push_back(scenario);
        }
    }
    e2e::WineSession wine(e2e::default_prefix());
    const e2e::DriverLog log = e2e::RunDriver(wine, scenarios, work);
    const std::vector<double> bare = EndTimes(log, bare_runs), floor_times = EndTimes(log, floor_runs),
                              launch = EndTimes(log, launch_runs);
    std::vector<double> to_host;
    for (const std::string& name : launch_runs)
        for (const auto& line : e2e::LinesOf(log, name, "dump-ms")) to_host.push_back(std::atof(line[1].c_str()));

    std::printf("wine64, %d runs each, interleaved; start to the program's end, median (runs that ended well):\n", runs);
    std::printf("  bare program (start the host suspended, resume it): %8.1f ms  (%zu runs)\n", Median(bare),
                bare.size());
    std::printf("  floor program (the same and the launch's calls):    %8.1f ms  (%zu runs)\n", Median(floor_times),
                floor_times.size());
    std::printf("  launcher (%s):%*s%8.1f ms  (%zu runs)\n", launcher.filename().string().c_str(),
                static_cast<int>(38 - launcher.filename().string().size()), "", Median(launch), launch.size());
    if (Median(bare) > 0 && Median(floor_times) > 0)
        std::printf("  launcher / bare: %.2f    launcher / floor: %.2f\n", Median(launch) / Median(bare),
                    Median(launch) / Median(floor_times));
    std::printf("  launcher start to the resumed host's first file: median %.1f ms\n", Median(to_host));
    return 0;
}
