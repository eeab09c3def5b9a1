// Settings editor benchmark: prints figures, asserts nothing.
//  - cross-process reads of opening the editor (counted over an in-memory
//    host: the same model code makes the same calls in the program), beside
//    the reads of a record-by-record fill through the typed groups;
//  - wall time under wine64 from the click on "&Advanced..." to the Audio
//    list holding all its rows (its tab clicked as soon as the editor
//    shows), beside the time of a bare launch (start to
//    the launcher's end) in the same run; medians of several runs.
//
//   quayside_editor_bench [runs]   (default 5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "e2e/launcher_run.hpp"
#include "launcher/editor/EditorModel.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"

namespace {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What filling the lists record by record through the groups reads.
void FillRecordByRecord(quayside::TGTAMemory& memory) {
    quayside::TGTAAudio& audio = memory.Audio();
    for (int i = 0; i < audio.PathCount(); ++i) audio.GetPath(i);
    for (int i = 0; i < audio.CutsceneNameCount(); ++i) {
        audio.GetCutsceneName(i);
        audio.GetCutsceneWaveIndex(i);
    }
    audio.FinaleCutsceneIndex();
    for (int i = 0; i < audio.SoundNameCount(); ++i) {
        audio.GetSoundName(i);
        audio.GetSoundWaveIndex(i);
    }
    for (int i = 0; i < memory.Map().ObjectCount(); ++i) memory.Map().GetObjectName(i);
    for (int i = 0; i < memory.System().HandlingNameCount(); ++i) memory.System().GetHandlingName(i);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    {
        quayside::ImageProcessMemory images;
        quayside::CountingProcessMemory counting(images);
        quayside::StandinVersionLibrary version(images);
        quayside::TGTAMemory memory(counting, version);
        memory.SetProcessHandle(images.add_process(standin::Variant::US10));
        quayside::SettingsFile settings;
        counting.reset();
        quayside::EditorModel model(memory, settings);
        model.Open();
        std::printf("opening the editor: %zu cross-process reads (%d audio rows, %d objects, %d handling identifiers)\n",
                    counting.reads(), model.Audio().Count(), model.Objects().Count(), model.CarHandling().Count());
        counting.reset();
        FillRecordByRecord(memory);
        std::printf("the same tables record by record through the groups: %zu cross-process reads\n", counting.reads());
    }

    const std::string settings_text = "[Exe]\r\nPath=.\\gta-vc.exe\r\n";
    const e2e::fs::path work = e2e::native_build_dir() / "e2e" / "work" / "editor_bench";
    e2e::fs::create_directories(work / "personal");
    std::vector<e2e::DriverScenario> scenarios;
    for (int i = 0; i < runs; ++i) {
        for (const bool editor : {false, true}) {
            e2e::DriverScenario scenario;
            scenario.name = (editor ? "editor" : "launch") + std::to_string(i);
            scenario.dir = work / scenario.name;
            e2e::PrepareGameFolder({scenario.dir, standin::Variant::US10, true, settings_text, true});
            scenario.personal = work / "personal";
            scenario.timing = true;
            if (editor) {
                scenario.args = "-showconfig";
                scenario.window_action = "advanced";
                // The Audio page is shown as a player shows it: a click on its tab.
                scenario.editor_steps = "page\tAudio\ntimelist\tlstWavePath\t1224\nclick\tbtnCancel\n";
            }
            scenarios.push_back(scenario);
        }
    }
    e2e::WineSession wine(e2e::default_prefix());
    const e2e::DriverLog log = e2e::RunDriver(wine, scenarios, work);
    std::vector<double> to_list, to_window, to_end;
    for (const auto& scenario : scenarios) {
        const auto listed = e2e::LinesOf(log, scenario.name, "listed");
        const auto exits = e2e::LinesOf(log, scenario.name, "exit");
        const auto shown = e2e::LinesOf(log, scenario.name, "editor-shown");
        if (!listed.empty() && listed[0].size() > 2) to_list.push_back(std::atof(listed[0][2].c_str()));
        if (!shown.empty() && shown[0].size() > 1) to_window.push_back(std::atof(shown[0][1].c_str()));
        if (scenario.editor_steps.empty() && !exits.empty() && exits[0].size() > 2)
            to_end.push_back(std::atof(exits[0][2].c_str()));
    }
    std::printf("wine64, %zu runs: \"&Advanced...\" click to the Audio list holding 1224 rows: median %.1f ms\n",
                to_list.size(), Median(to_list));
    std::printf("wine64, %zu runs: \"&Advanced...\" click to the editor window found on the screen: median %.1f ms\n",
                to_window.size(), Median(to_window));
    std::printf("wine64, %zu runs: bare launch, start to launcher end: median %.1f ms\n", to_end.size(), Median(to_end));
    return 0;
}
