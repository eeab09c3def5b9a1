// Launch benchmark: prints figures, asserts nothing.
//  - wall time under wine64 from the launcher's start to its end, which comes
//    right after it resumes the host (median of several runs), and to the
//    moment the resumed host's first file appears;
//  - the number of cross-process read, write and protection calls of one
//    launch with the example settings (counted over an in-memory host: the
//    same launch code makes the same calls in the program).
//
//   quayside_launch_bench [runs]   (default 5)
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
    QuietSystem(quayside::ImageProcessMemory& images) : images_(images) {}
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
    void ReportError(int code) override { reports.push_back(code); }
    void SaveSettings(const quayside::SettingsFile&) override {}
    void Terminate() override {}
    std::vector<int> reports;

private:
    quayside::ImageProcessMemory& images_;
    quayside::HostHandle host_ = 0;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string settings_text = e2e::ReadText(e2e::source_dir() / "launcher/quayside.ini");

    // Calls of one launch.
    {
        quayside::ImageProcessMemory images;
        quayside::CountingProcessMemory counting(images);
        quayside::StandinVersionLibrary version(images);
        quayside::TGTAMemory memory(counting, version);
        quayside::SettingsFile settings;
        settings.LoadFromText(settings_text);
        QuietSystem system(images);
        const quayside::LaunchOutcome outcome = quayside::RunLaunchSequence(system, memory, settings, false);
        std::printf("launch with the example settings: fatal code %d, %zu warnings\n", outcome.fatal_code,
                    outcome.warnings.size());
        std::printf("cross-process calls: %zu reads, %zu writes, %zu protection changes, %zu in all\n",
                    counting.reads(), counting.writes(), counting.protections(),
                    counting.reads() + counting.writes() + counting.protections());
    }

    // Wall time under wine64.
    const e2e::fs::path work = e2e::native_build_dir() / "e2e" / "work" / "bench";
    std::vector<e2e::DriverScenario> scenarios;
    for (int i = 0; i < runs; ++i) {
        const e2e::fs::path game = work / ("run" + std::to_string(i));
        e2e::PrepareGameFolder({game, standin::Variant::US10, true, settings_text, true});
        e2e::fs::create_directories(work / "personal");
        e2e::DriverScenario scenario;
        scenario.name = "run" + std::to_string(i);
        scenario.dir = game;
        scenario.personal = work / "personal";
        scenario.timing = true;
        scenarios.push_back(scenario);
    }
    e2e::WineSession wine(e2e::default_prefix());
    const e2e::DriverLog log = e2e::RunDriver(wine, scenarios, work);
    std::vector<double> to_end, to_host;
    for (const auto& scenario : scenarios) {
        const auto exits = e2e::LinesOf(log, scenario.name, "exit");
        const auto dumps = e2e::LinesOf(log, scenario.name, "dump-ms");
        if (!exits.empty() && exits[0].size() > 2) to_end.push_back(std::atof(exits[0][2].c_str()));
        if (!dumps.empty()) to_host.push_back(std::atof(dumps[0][1].c_str()));
    }
    std::printf("wine64, %d runs: start to launcher end (right after the resume): median %.1f ms\n", runs,
                Median(to_end));
    std::printf("wine64, %d runs: start to the resumed host's first file: median %.1f ms\n", runs, Median(to_host));
    return 0;
}
