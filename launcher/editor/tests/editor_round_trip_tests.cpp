// The editor and the launch together: values entered in the editor and
// applied are exactly what a launch leaves in the host, what the editor shows
// is what the launch applies, and no value the editor accepts makes a launch
// fatal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "launcher/LaunchSequence.hpp"
#include "launcher/editor/tests/editor_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// Everything around the host succeeds and nothing is shown; the boxes a
// launch would show are kept.
class QuietLaunchSystem : public LaunchSystem {
public:
    explicit QuietLaunchSystem(ImageProcessMemory& images) : images_(images) {}
    void HideLauncher() override {}
    std::string GetPersonalFolder() override { return "C:\\Users\\player\\Documents"; }
    bool DirectoryExists(const std::string&) override { return true; }
    bool MakeDirectory(const std::string&) override { return true; }
    bool CopyFileIfAbsent(const std::string&, const std::string&) override { return false; }
    bool StartHostSuspended() override {
        host = images_.add_process(Variant::US10);
        return true;
    }
    HostHandle HostProcess() override { return host; }
    bool ResumeHost() override { return true; }
    void SetKeepHost(bool) override {}
    void ReportError(int, const std::string&) override {}
    void SaveSettings(const SettingsFile&) override {}
    void Terminate() override {}

    HostHandle host = 0;

private:
    ImageProcessMemory& images_;
};

// A launch over a fresh stand-in host with the settings text that Apply wrote.
struct Launched {
    explicit Launched(const std::string& settings_text) {
        SettingsFile settings;
        settings.LoadFromText(settings_text);
        outcome = RunLaunchSequence(system, memory, settings, false);
    }
    ImageProcessMemory images;
    StandinVersionLibrary version{images};
    TGTAMemory memory{images, version};
    QuietLaunchSystem system{images};
    LaunchOutcome outcome;
};

std::string Applied(EditorModel& model) {
    std::string text;
    model.Apply([&text](const SettingsFile& settings) {
        text = settings.ToText();
        return true;
    });
    return text;
}

// The host's value of what a box sets, as a number.
double HostNumber(TGTAMemory& memory, Box box) {
    TGTAMap& map = memory.Map();
    TGTAGameParameters& parameters = memory.GameParameters();
    if (box >= Box::HUDFirst && box <= Box::HUDLast) {
        const int tag = static_cast<int>(box) - static_cast<int>(Box::HUDFirst);
        return (memory.HUD().GetElement(tag / 3)->Color() >> (8 * (tag % 3))) & 0xFF;
    }
    switch (box) {
    case Box::LimStreaming: return memory.System().StreamingMemory();
    case Box::ParamHeliHeight: return parameters.HelicopterHeight();
    case Box::LimPtrNode: return map.PtrNodeLimit();
    case Box::LimEntryInfoNode: return map.EntryInfoNodeLimit();
    case Box::LimPeds: return map.PedsLimit();
    case Box::LimVehicules: return map.VehiculesLimit();
    case Box::LimBuildings: return map.BuildingsLimit();
    case Box::LimTreadables: return map.TreadablesLimit();
    case Box::LimObjects: return map.ObjectsLimit();
    case Box::LimDummys: return map.DummysLimit();
    case Box::LimAudioScriptObj: return map.AudioScriptObjLimit();
    case Box::LimColModel: return map.ColModelLimit();
    case Box::WeapCop1: return parameters.CopPrimaryWeapon();
    case Box::WeapCop2: return parameters.CopSecondaryWeapon();
    case Box::WeapArmy1: return parameters.ArmyPrimaryWeapon();
    case Box::WeapArmy2: return parameters.ArmySecondaryWeapon();
    case Box::WeapEnt1: return parameters.WeaponIndexOnCar1Entrance();
    case Box::WeapEnt2: return parameters.WeaponIndexOnCar2Entrance();
    case Box::VisWaterOpacity: return memory.WaterProperties().VisibleLayerOpacity();
    default: return -1;
    }
}

const Box kNumberBoxes[] = {
    Box::LimStreaming, Box::ParamHeliHeight, Box::LimPtrNode, Box::LimEntryInfoNode, Box::LimPeds,
    Box::LimVehicules, Box::LimBuildings, Box::LimTreadables, Box::LimObjects, Box::LimDummys,
    Box::LimAudioScriptObj, Box::LimColModel, Box::WeapCop1, Box::WeapCop2, Box::WeapArmy1,
    Box::WeapArmy2, Box::WeapEnt1, Box::WeapEnt2, Box::VisWaterOpacity, HUDBox(0), HUDBox(14), HUDBox(15),
    HUDBox(22), HUDBox(35),
};

// With or without keys, every number box shows what the launch then leaves.
TEST(RoundTrip, TheShownValuesAreWhatTheLaunchLeaves) {
    for (const char* settings : {"", "[Misc]\r\nBuildings=4000\r\nStreaming=64\r\nHeliHeight=80.1\r\n"
                                     "VisibleWaterOpacity=0.25\r\nUserPath=\\Mine\r\n[Weapons]\r\nCop1=2\r\n"
                                     "[HUD]\r\nwstarR=5\r\nshieldB=6\r\n"}) {
        SCOPED_TRACE(settings);
        Editor editor(settings);
        Launched launch(Applied(editor.model));
        ASSERT_EQ(launch.outcome.fatal_code, 0);
        for (const Box box : kNumberBoxes) {
            SCOPED_TRACE(SpecOf(box).name);
            EXPECT_EQ(static_cast<float>(HostNumber(launch.memory, box)),
                      static_cast<float>(std::strtod(editor.model.Text(box).c_str(), nullptr)));
        }
        EXPECT_EQ(launch.memory.System().UserFolder(), editor.model.Text(Box::UserPath));
    }
}

TEST(RoundTrip, EnteredValuesAreWhatTheLaunchLeaves) {
    Editor editor("[Misc]\r\nBuildings=4000\r\n");
    EditorModel& m = editor.model;
    for (const auto& [box, text] : std::vector<std::pair<Box, const char*>>{
             {Box::LimBuildings, "7000"},  // the host's own value: applied, not the default
             {Box::LimStreaming, "255"},
             {Box::LimVehicules, "255"},
             {Box::LimTreadables, "255"},
             {Box::LimColModel, "65535"},
             {Box::ParamHeliHeight, "123.25"},
             {Box::WeapEnt2, "36"},
             {Box::UserPath, "\\abcdefghijklmnopqrstuvwxy"},
             {HUDBox(15), "255"},
             {Box::VisWaterOpacity, "100"}})
        ASSERT_EQ(m.Edit(box, text).outcome, EditOutcome::Stored) << SpecOf(box).name;
    editor.SelectWave(5);
    m.Audio().EditPath("AUDIO\\GTA3\\ABCDEFGH.WAV");
    editor.SelectWave(2);
    m.Audio().EditShortName("XYZ");
    editor.SelectWave(107);
    m.Audio().EditShortName("ABCDEFG");
    editor.SelectName(m.CarHandling(), "LANCER");
    m.CarHandling().Edit("ABCDEFGHIJKLM");

    Launched launch(Applied(m));
    EXPECT_EQ(launch.outcome.fatal_code, 0);
    EXPECT_TRUE(launch.outcome.warnings.empty());
    TGTAMemory& host = launch.memory;
    EXPECT_EQ(host.Map().BuildingsLimit(), 7000);
    EXPECT_EQ(host.System().StreamingMemory(), 255);
    EXPECT_EQ(host.Map().VehiculesLimit(), 255);
    EXPECT_EQ(host.Map().TreadablesLimit(), 255);
    EXPECT_EQ(host.Map().ColModelLimit(), 65535);
    EXPECT_EQ(host.GameParameters().HelicopterHeight(), 123.25f);
    EXPECT_EQ(host.GameParameters().WeaponIndexOnCar2Entrance(), 36);
    EXPECT_EQ(host.System().UserFolder(), "\\abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(host.HUD().WantedStar()->Color(), 255 + 164 * 256 + 120 * 65536);
    EXPECT_EQ(host.HUD().ShieldIcon()->Color(), 124 + 140 * 256 + 95 * 65536);
    EXPECT_EQ(host.WaterProperties().VisibleLayerOpacity(), 100.0f);
    EXPECT_EQ(host.Audio().GetPath(5), "AUDIO\\GTA3\\ABCDEFGH.WAV");
    EXPECT_EQ(host.Audio().GetSoundName(0), "XYZ");
    EXPECT_EQ(host.Audio().GetCutsceneName(73), "ABCDEFG");
    EXPECT_EQ(host.Audio().FinaleCutsceneName(), "ABCDEFG");
    EXPECT_EQ(host.System().GetHandlingName(0), "ABCDEFGHIJKLM");
}

struct Range {
    Box box;
    const char* lowest;
    const char* highest;
};

// What the launch applies unchanged, written out here on its own: streaming
// memory is one byte, the limits two (vehicles and treadables one), weapons
// are indices 0 to 36, colour channels bytes, the height any single and the
// water's opacity a percentage.
const Range kRanges[] = {
    {Box::LimStreaming, "0", "255"},
    {Box::ParamHeliHeight, "-3.40282347e38", "3.40282347e38"},
    {Box::LimPtrNode, "0", "65535"},
    {Box::LimEntryInfoNode, "0", "65535"},
    {Box::LimPeds, "0", "65535"},
    {Box::LimVehicules, "0", "255"},
    {Box::LimBuildings, "0", "65535"},
    {Box::LimTreadables, "0", "255"},
    {Box::LimObjects, "0", "65535"},
    {Box::LimDummys, "0", "65535"},
    {Box::LimAudioScriptObj, "0", "65535"},
    {Box::LimColModel, "0", "65535"},
    {Box::WeapCop1, "0", "36"},
    {Box::WeapCop2, "0", "36"},
    {Box::WeapArmy1, "0", "36"},
    {Box::WeapArmy2, "0", "36"},
    {Box::WeapEnt1, "0", "36"},
    {Box::WeapEnt2, "0", "36"},
    {Box::VisWaterOpacity, "0", "100"},
    {HUDBox(0), "0", "255"},
    {HUDBox(14), "0", "255"},
    {HUDBox(15), "0", "255"},
    {HUDBox(22), "0", "255"},
    {HUDBox(35), "0", "255"},
};

// Every number box at both ends of that range: the box takes the value, and
// the launch goes through without a box and applies it.
TEST(RoundTrip, NoAcceptedValueMakesTheLaunchFatal) {
    for (const Range& range : kRanges) {
        for (const char* text : {range.lowest, range.highest}) {
            SCOPED_TRACE(SpecOf(range.box).name + " " + text);
            Editor editor;
            if (editor.model.Edit(range.box, text).outcome == EditOutcome::Refused) {
                ADD_FAILURE() << "refused";
                continue;
            }
            Launched launch(Applied(editor.model));
            EXPECT_EQ(launch.outcome.fatal_code, 0);
            EXPECT_TRUE(launch.outcome.warnings.empty());
            EXPECT_EQ(static_cast<float>(HostNumber(launch.memory, range.box)),
                      static_cast<float>(std::strtod(text, nullptr)));
        }
    }
}

// A key written twice: Restore and the deletion at opening take every line of
// it, and a write leaves one line, so what the editor shows is what the
// launch applies.
TEST(RoundTrip, AKeyGivenTwiceIsRestoredDeletedAndWrittenWhole) {
    Editor editor("[Misc]\r\nPeds=150\r\nPeds=160\r\nBuildings=8000\r\nBuildings=8500\r\n"
                  "[WavePath]\r\n5=audio\\misc05.wav\r\n5=X.WAV\r\n"
                  "[CarHandling]\r\nLANCER=LANCER\r\nLANCER=ZZZ\r\n");
    EditorModel& m = editor.model;
    m.Restore(Box::LimPeds);
    EXPECT_EQ(m.Text(Box::LimPeds), "140");
    ASSERT_EQ(m.Edit(Box::LimBuildings, "12000").outcome, EditOutcome::Stored);
    EXPECT_EQ(m.Audio().Cell(5, 2), "AUDIO\\MISC05.WAV");
    EXPECT_EQ(m.CarHandling().Cell(0, 3), "LANCER");

    const std::string text = Applied(m);
    EXPECT_EQ(text.find("Peds="), std::string::npos) << text;
    EXPECT_EQ(text.find("Buildings=8500"), std::string::npos) << text;
    Launched launch(text);
    EXPECT_EQ(launch.outcome.fatal_code, 0);
    EXPECT_EQ(launch.memory.Map().PedsLimit(), 140);
    EXPECT_EQ(launch.memory.Map().BuildingsLimit(), 12000);
    EXPECT_EQ(launch.memory.Audio().GetPath(5), "AUDIO\\MISC05.WAV");
    EXPECT_EQ(launch.memory.System().GetHandlingName(0), "LANCER");
}

// A name of the longest length each short-name box takes fits its host slot.
TEST(RoundTrip, ShortNamesAtTheirLimitAreAppliedWhole) {
    for (const int wave : {2, 3, 5, 34, 107, 1212}) {
        Editor editor;
        editor.SelectWave(wave);
        AudioList& audio = editor.model.Audio();
        const std::string name(static_cast<std::size_t>(audio.ShortNameLimit()), 'Q');
        ASSERT_EQ(audio.EditShortName(name).outcome, EditOutcome::Stored) << wave;
        const int key = audio.RowAt(audio.SelectedPosition()).key;
        const bool sound = audio.RowAt(audio.SelectedPosition()).kind == kindSoundName;
        Launched launch(Applied(editor.model));
        EXPECT_EQ(launch.outcome.fatal_code, 0) << wave;
        EXPECT_EQ(sound ? launch.memory.Audio().GetSoundName(key) : launch.memory.Audio().GetCutsceneName(key), name)
            << wave;
    }
}

}  // namespace
}  // namespace quayside::testing
