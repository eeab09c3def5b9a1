// The setup check over game folders made by the test (the shipped files of
// the release build, the stand-in libraries, settings files written here) and
// in-memory stand-in games: the findings each folder gives, and each fatal
// prediction against what a launch over the same game reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "launcher/ErrorReport.hpp"
#include "launcher/LaunchSequence.hpp"
#include "launcher/setup/SetupCheck.hpp"
#include "launcher/StartedHost.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"
#include "launcher/tests/disk_folder.hpp"
#include "launcher/tests/pe_fixture.hpp"

namespace quayside {
namespace {

namespace fs = std::filesystem;

// Root of the release build's output, given by the build as a macro. The files copied from it must
// exist before the tests run, as fs::copy_file throws when its source is missing.
const fs::path kRelease = QUAYSIDE_RELEASE_BUILD;

using test::DiskFolder;
using test::FileText;

// Binary mode keeps the bytes as given, which matters for line ends and for copied libraries. The
// parent folder must exist: a stream that fails to open writes nothing and reports nothing.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A copy of `file` whose fixed version number reads 0.9.0.0.
std::string WithOtherVersion(const fs::path& file) {
    std::string bytes = FileText(file);
    // This signature opens the fixed version block of a Windows version resource. The next four
    // bytes hold the block's own format version, so the file version begins at at + 8. A file
    // without the block comes back unchanged.
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const std::size_t at = bytes.find(signature);
    if (at == std::string::npos) return bytes;
    // Each half is a little-endian 32-bit value with the first number in its high word, so 09 00
    // 00 00 reads as 0.9. The length is passed because the string holds null bytes: without it the
    // string would end after one byte, and the replace would shorten the file by seven.
    const std::string version("\x09\x00\x00\x00\x00\x00\x00\x00", 8);  // file version 0.9, 0.0 (low words first)
    bytes.replace(at + 8, 8, version);
    return bytes;
}

// A copy of the release build's bridge whose export `name` is spelt with its
// last character changed: a build of the bridge without that function.
std::string BridgeWithout(const std::string& name) {
    std::string bytes = FileText(kRelease / "soundgate/mss32.dll");
    std::string other = name;
    other.back() = other.back() == '0' ? '9' : '0';
    for (std::size_t at = bytes.find(name + '\0'); at != std::string::npos; at = bytes.find(name + '\0', at))
        bytes.replace(at, name.size(), other);
    return bytes;
}

// A library or program file that imports `imports`.
std::string Importing(const std::vector<test::FixtureImport>& imports, test::FixtureLayout layout = {}) {
    return test::PeWithImportsText(imports, layout);
}

// Which version library the folder holds: one with both exports, one that lacks AdjustOffset, or
// no copy. SetUp puts the matching file on disk and Prepare sets the in-memory service to agree.
enum class Library { Full, DetectOnly, None };

// One game folder and what the check must say about it. Some cases give the fields by position and
// others by name, and named ones must follow declaration order too. A new field therefore belongs
// at the end, with a default; one in the middle would shift the values of the positional cases.
struct FolderCase {
    std::string name = "";
    std::string settings = "";  // quayside.ini; "none" for no file
    standin::Variant variant = standin::Variant::US10;
    bool host_file = true;
    Library version_library = Library::Full;
    // File name in the game folder -> release-build file to copy there ("" leaves it out).
    std::map<std::string, std::string> files = {};
    std::string streetflow_cfg = "";  // "" for the shipped one, "none" for no file
    // What must be found: severity and a piece of its text.
    std::vector<std::pair<Severity, std::string>> expected = {};
    // Compared as a whole list, so an empty one demands that no fatal error is predicted.
    std::vector<int> predicted_fatal = {};
    bool no_problem = false;  // nothing worse than a note
    // Pieces that no finding may hold (advice that would be wrong here).
    std::vector<std::string> absent = {};
    // Files written as given (name -> contents), and folders made, in the game folder.
    std::map<std::string, std::string> texts = {};
    // A name here must not also be given as a file, or creating the folder fails.
    std::vector<std::string> folders = {};
};

// GoogleTest finds this through the argument's type and prints the case name on failure instead of
// the bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

const std::map<std::string, std::string> kCompleteFiles{
    {"mss32.dll", "soundgate/mss32.dll"},
    {"mss32hooked.dll", "standin/mss32hooked/mss32hooked.dll"},
    {"opbridge.asi", "opbridge/opbridge.asi"},
    {"streetflow.asi", "streetflow/streetflow.asi"},
};

// Lays the changes over the complete set: a known name gets another source, a new name is added.
// {"mss32hooked.dll", ""} leaves an entry with an empty source, which SetUp skips, so that file is
// missing from the folder.
std::map<std::string, std::string> CompleteWith(std::map<std::string, std::string> changes) {
    std::map<std::string, std::string> files = kCompleteFiles;
    for (const auto& [name, source] : changes) files[name] = source;
    return files;
}

// Read when the case list is built, before any SetUp, so the shipped settings file must be there
// by then.
std::string Shipped() { return FileText(QUAYSIDE_SHIPPED_SETTINGS); }

std::vector<FolderCase> Cases() {
    using S = Severity;
    const std::string vehicules = "\"Unable to change the number of vehicules. Quayside will not be executed.\"";
    return {
        {"complete", Shipped(), standin::Variant::US10, true, Library::Full, kCompleteFiles, "",
         {{S::Fine, "is Vice City US 1.0."},
          {S::Fine, "vcversion.dll is there with DetectVersion and AdjustOffset."},
          {S::Fine, "mss32.dll is Quayside's sound-library bridge."},
          {S::Fine, "mss32hooked.dll exports all 88 sound functions."},
          {S::Fine, "streetflow.cfg: all eleven kinds of line were taken."},
          {S::Fine, "Versions: quayside.exe 1.0.0.0, mss32.dll 1.0.0.0, opbridge.asi 1.0.0.0, streetflow.asi 1.0.0.0."},
          {S::Fine, "mss32.dll starts opbridge.asi and streetflow.asi itself: no plug-in loader is needed."}},
         {},
         true},
        {"release_six_gta3", Shipped(), standin::Variant::GTA3_10, true, Library::Full, kCompleteFiles, "",
         {{S::LaunchStops, "is GTA III 1.0 (as far as the launcher can tell): the launch would end with "
                           "\"Unable to determine the version of gta-vc.exe. Quayside will not be executed.\""},
          {S::Note, "were not tried"},
          {S::Note, "mss32.dll will not start opbridge.asi and streetflow.asi: it leaves the game unpatched, as the "
                    "game is not a Vice City release that vcversion.dll identifies (GTA III 1.0)."}},
         {errVersion},
         false,
         {"no plug-in loader is needed"}},
        {"no_version_library", Shipped(), standin::Variant::US11, true, Library::None, kCompleteFiles, "",
         {{S::LaunchStops, "The game's release is unknown because vcversion.dll is missing"},
          {S::Problem, "vcversion.dll is missing"},
          {S::Note, "mss32.dll will not start opbridge.asi and streetflow.asi: it leaves the game unpatched, as the "
                    "game is not a Vice City release that vcversion.dll identifies (vcversion.dll is missing)."}},
         {errVersion},
         false,
         {"not a supported release", "no plug-in loader is needed"}},
        {"version_library_without_adjust", Shipped(), standin::Variant::US10, true, Library::DetectOnly,
         kCompleteFiles, "",
         {{S::LaunchStops, "The game's release is unknown because vcversion.dll lacks AdjustOffset"},
          {S::Problem, "vcversion.dll lacks AdjustOffset"}},
         {errVersion},
         false,
         {"not a supported release"}},
        {"no_game", Shipped(), standin::Variant::US10, false, Library::Full, kCompleteFiles, "",
         {{S::LaunchStops, "The game's program is not there"}},
         {}},
        {"game_sound_library_in_place", Shipped(), standin::Variant::US10, true, Library::Full,
         CompleteWith({{"mss32.dll", "standin/mss32hooked/mss32hooked.dll"}, {"mss32hooked.dll", ""}}), "",
         {{S::Problem, "mss32.dll is still the game's own sound library: Quayside's sound-library bridge is not "
                       "installed"},
          {S::Problem, "Run quayside.exe -install in the game folder: it renames mss32.dll to mss32hooked.dll and "
                       "copies Quayside's bridge in as mss32.dll."},
          {S::Fine, "Versions: quayside.exe 1.0.0.0, opbridge.asi"}},
         {}},
        {"bridge_without_real_library", Shipped(), standin::Variant::US10, true, Library::Full,
         CompleteWith({{"mss32hooked.dll", ""}}), "",
         {{S::Problem, "mss32hooked.dll (the game's own sound library, renamed) is missing: the bridge has no real "
                       "library, so the game has no sound and the bridge patches nothing."},
          {S::Note, "mss32.dll will not start opbridge.asi and streetflow.asi: it leaves the game unpatched, as "
                    "mss32hooked.dll cannot be loaded."}},
         {},
         false,
         {"no plug-in loader is needed"}},
        {"real_library_lacks_a_function", Shipped(), standin::Variant::US10, true, Library::Full,
         CompleteWith({{"mss32hooked.dll", "standin/mss32hooked/mss32hooked_without_3d_position.dll"}}), "",
         {{S::Problem, "mss32hooked.dll lacks 1 of the 88 sound functions (_AIL_set_3D_position@16)"}},
         {}},
        {"bridge_twice", Shipped(), standin::Variant::US10, true, Library::Full,
         CompleteWith({{"mss32hooked.dll", "soundgate/mss32.dll"}}), "",
         {{S::Problem, "mss32hooked.dll is Quayside's bridge too"}},
         {}},
        {"plug_ins_and_traffic_file_missing", Shipped(), standin::Variant::GER11, true, Library::Full,
         CompleteWith({{"opbridge.asi", ""}, {"streetflow.asi", ""}}), "none",
         {{S::Problem, "opbridge.asi is missing"},
          {S::Problem, "streetflow.asi is missing"},
          {S::Problem, "streetflow.cfg is missing"},
          {S::Fine, "Versions: quayside.exe 1.0.0.0, mss32.dll 1.0.0.0."}},
         {}},
        {"traffic_file_with_bad_lines", Shipped(), standin::Variant::US10, true, Library::Full, kCompleteFiles,
         "# comment\n1.5\n\n15 24 zero\n15 24 0 65 51 25 30 4000 10000\n",
         {{S::Warning, "streetflow.cfg: 2 of the eleven kinds of line were taken; kind 3 and after keep"},
          {S::Warning, "streetflow.cfg line 4 is ignored: it does not give every value of a kind-2 line "
                       "(9 values: 3 whole numbers, then 4 numbers, then 2 whole numbers)."}},
         {},
         false,
         {"%"}},
        {"mixed_versions", Shipped(), standin::Variant::US10, true, Library::Full,
         CompleteWith({{"opbridge.asi", "other-version:opbridge/opbridge.asi"},
                       {"streetflow.asi", "standin/mss32hooked/mss32hooked.dll"}}),
         "",
         {{S::Problem, "The files come from different Quayside releases (quayside.exe 1.0.0.0, mss32.dll 1.0.0.0, "
                       "opbridge.asi 0.9.0.0)"},
          {S::Problem, "streetflow.asi carries no version information"}},
         {}},
        {"no_settings_file", "none", standin::Variant::US10, true, Library::Full, kCompleteFiles, "",
         {{S::Note, "quayside.ini is missing"}},
         {},
         true},
        {"fatal_values", "[Misc]\r\nVehicules=300\r\nStreaming=256\r\nTreadables=99\r\n", standin::Variant::AUS10,
         true, Library::Full, kCompleteFiles, "",
         {{S::LaunchStops, "[Misc] Vehicules=300: the launch would end with " + vehicules},
          {S::LaunchStops, "[Misc] Streaming=256: the launch would end with \"Unable to change streaming memory. "
                           "Quayside will not be executed.\""}},
         {errVehicules, errStreaming}},
        {"wave_path_key_not_a_number", "[Misc]\r\nPeds=150\r\n[WavePath]\r\n3=a.wav\r\nabc=x.wav\r\n",
         standin::Variant::US10, true, Library::Full, kCompleteFiles, "",
         {{S::LaunchStops, "[WavePath] abc=x.wav: the launch would end with \"Quayside encountered a general error. "
                           "Quayside will not be executed.\""}},
         {errGeneral}},
        {"mistyped_names",
         "[Misc]\r\nVehicles=100\r\nDummies=2000\r\nCop1=3\r\n[Weapon]\r\nCop2=3\r\n[Exe]\r\nLangRu=1\r\n"
         "[Nonsense]\r\nx=1\r\n",
         standin::Variant::US10, true, Library::Full, kCompleteFiles, "",
         {{S::Problem, "[Misc] Vehicles is no key of that section and is ignored (did you mean Vehicules?)."},
          {S::Problem, "[Misc] Dummies is no key of that section and is ignored (did you mean Dummys?)."},
          {S::Problem, "[Misc] Cop1 is no key of that section and is ignored (it belongs in [Weapons])."},
          {S::Problem, "[Weapon] is no section of quayside.ini; its keys are ignored (did you mean [Weapons]?)."},
          {S::Problem, "[Exe] LangRu is no key of that section and is ignored (did you mean LangRus?)."},
          {S::Problem, "[Nonsense] is no section of quayside.ini; its keys are ignored."}},
         {}},
        {"values_cut_or_ignored",
         "[Weapons]\r\nCop1=300\r\nArmy2=-1\r\n[HUD]\r\nmoneyR=300\r\n[Misc]\r\nPeds=many\r\nHeliHeight=high\r\n"
         "[Cutscenes]\r\nintro=x\r\n[CarHandling]\r\nNOSUCHCAR=Y\r\n",
         standin::Variant::US10, true, Library::Full, kCompleteFiles, "",
         {{S::Warning, "[Weapons] Cop1=300 does not fit in a byte: the game gets its low byte, 44."},
          {S::Warning, "[Weapons] Army2=-1 does not fit in a byte: the game gets its low byte, 255."},
          {S::Warning, "[HUD] moneyR=300 does not fit in a byte: the game gets its low byte, 44."},
          {S::Warning, "[Misc] Peds=many is not a whole number: the launch uses the default, 140."},
          {S::Warning, "[Misc] HeliHeight=high is not a number: the launch uses the default, 500."},
          {S::Warning, "[Cutscenes] intro is not used by the launch"},
          {S::Warning, "[CarHandling] NOSUCHCAR is not used by the launch"}},
         {}},
        {"appearance_off", "[Misc]\r\nChangeAppearance=0\r\n[HUD]\r\nmoneyR=10\r\n", standin::Variant::US10, true,
         Library::Full, kCompleteFiles, "",
         {{S::Warning, "[HUD] moneyR is not used by the launch with this game and these settings."}},
         {}},
        {"duplicated_keys", "[Misc]\r\nPeds=150\r\nPEDS=160\r\npeds=170\r\n", standin::Variant::US10, true,
         Library::Full, kCompleteFiles, "",
         {{S::Warning, "[Misc] Peds is given 3 times; the value that counts is the first, \"150\"."}},
         {}},
        {"launch_warning", "[Misc]\r\nUserPath=\\A folder name far longer than the host's slot\r\n",
         standin::Variant::US10, true, Library::Full, kCompleteFiles, "",
         {{S::Warning, "The launch would show the warning \"Unable to change the path to user settings directory. "
                       "The user settings of GTA: Vice City will be used.\" (the last setting read: [Misc] UserPath)."}},
         {}},
        // "Path" names a program that is not there, in a folder without any of the game's files: nothing
        // there can be judged, and no advice is given on a guess.
        {.name = "program_and_its_folder_missing",
         .settings = Shipped(),
         .host_file = false,
         .version_library = Library::None,
         .files = {},
         .streetflow_cfg = "none",
         .expected = {{S::LaunchStops, "The game's program is not there"},
                      {S::Note, "belong in the game's folder, beside its program"}},
         .absent = {"vcversion.dll is missing", "mss32.dll is missing", "opbridge.asi is missing",
                    "streetflow.asi is missing", "streetflow.cfg is missing", "Rename", "rename"}},
        {.name = "version_library_empty",
         .settings = Shipped(),
         .variant = standin::Variant::US11,
         .version_library = Library::None,
         .files = kCompleteFiles,
         .expected = {{S::LaunchStops, "release is unknown because vcversion.dll is damaged"},
                      {S::Problem, "vcversion.dll is damaged"}},
         .predicted_fatal = {errVersion},
         .absent = {"not a supported release"},
         .texts = {{"vcversion.dll", ""}}},
        {.name = "folders_named_like_files",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32.dll", ""}}),
         .streetflow_cfg = "none",
         .expected = {{S::Problem, "mss32.dll is a folder"}, {S::Problem, "streetflow.cfg is a folder"}},
         .absent = {"mss32.dll is missing", "streetflow.cfg is missing", "Rename"},
         .folders = {"mss32.dll", "streetflow.cfg"}},
        {.name = "real_library_cut",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32hooked.dll", "cut:standin/mss32hooked/mss32hooked.dll"}}),
         .expected = {{S::Problem, "mss32hooked.dll is damaged"}},
         .absent = {"lacks 88 of the 88"}},
        {.name = "real_library_is_another_library",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32hooked.dll", "standin/vcversion/vcversion.dll"}}),
         .expected = {{S::Problem, "mss32hooked.dll is damaged"}},
         .absent = {"lacks 88 of the 88"}},
        {.name = "text_file_as_sound_library",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32.dll", ""}}),
         .expected = {{S::Problem, "mss32.dll is damaged"}},
         .absent = {"is not a Windows program or library file"},
         .texts = {{"mss32.dll", "not a library\r\n"}}},
        // Copies that a plug-in loader would attach besides the ones mss32.dll starts; another mod's .asi
        // and Quayside's own in the game folder are fine.
        {.name = "second_copies_of_the_plug_ins",
         .settings = Shipped(),
         .files = CompleteWith({{"scripts/opbridge.asi", "opbridge/opbridge.asi"},
                                {"plugins/traffic.asi", "streetflow/streetflow.asi"},
                                {"opbridge - Copy.asi", "opbridge/opbridge.asi"},
                                {"scripts/othermod.asi", "standin/vcversion/vcversion.dll"},
                                {"scripts/streetflow.asi", ""}}),
         .expected = {{S::Problem, "scripts\\opbridge.asi is a second copy of Quayside's opbridge.asi: a plug-in "
                                   "loader would load it besides the one mss32.dll starts"},
                      {S::Problem, "plugins\\traffic.asi is a second copy of one of Quayside's plug-ins"},
                      {S::Problem, "opbridge - Copy.asi is a second copy of one of Quayside's plug-ins"}},
         .absent = {"othermod.asi", "second copy of Quayside's streetflow.asi"}},
        // The bridge installed is another build than the one beside the launcher: an older one
        // (version 0.9), which -install replaces, and a newer one, which it keeps.
        {.name = "bridge_out_of_date",
         .settings = Shipped(),
         .files = CompleteWith({{"soundgate.dll", "soundgate/mss32.dll"},
                                {"mss32.dll", "other-version:soundgate/mss32.dll"}}),
         .expected = {{S::Warning, "run quayside.exe -install to bring it up to date"}}},
        {.name = "bridge_newer_than_the_one_beside_the_launcher",
         .settings = Shipped(),
         .files = CompleteWith({{"soundgate.dll", "other-version:soundgate/mss32.dll"}}),
         .expected = {{S::Warning, ", newer than the soundgate.dll beside quayside.exe (version 0.9.0.0): "
                                   "quayside.exe -install keeps it."}},
         .absent = {"bring it up to date"}},
        // What an install that broke off leaves: a cut copy of the bridge as mss32.dll beside the game's
        // own library, and leftovers under Quayside's own names.
        {.name = "cut_copy_of_the_bridge",
         .settings = Shipped(),
         .files = CompleteWith({{"soundgate.dll", "soundgate/mss32.dll"}, {"mss32.dll", "cut:soundgate/mss32.dll"}}),
         .expected = {{S::Problem, "mss32.dll is damaged (the file is cut short): the game cannot load its sound "
                                   "library. It is what a copy of Quayside's bridge that broke off leaves, and the "
                                   "game's own library is safe as mss32hooked.dll: run quayside.exe -install in "
                                   "the game folder to finish the install."}},
         .absent = {"Copy the game's own mss32.dll back", "move mss32.dll away"}},
        {.name = "leftovers_of_an_install",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32.quayside-old", "soundgate/mss32.dll"}}),
         .expected = {{S::Note, "mss32.quayside-new is in the game folder, a copy of Quayside's bridge left by an "
                                "install that broke off: quayside.exe -install (or -uninstall) deletes it."},
                      {S::Note, "mss32.quayside-old is in the game folder, Quayside's bridge left by an update or "
                                "uninstall that broke off"}},
         .no_problem = true,
         .texts = {{"mss32.quayside-new", "MZ"}}},
        {.name = "game_library_renamed_by_hand",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32.dll", ""}}),
         .expected = {{S::Problem, "mss32.dll is missing: the game has no sound library. Run quayside.exe -install "
                                   "in the game folder: it copies Quayside's bridge in as mss32.dll."}}},
        // What the game's program and the sound library's providers in mss\ import from mss32.dll
        // (by name, by ordinal, delay-loaded; the library's name in any letter case), against what
        // Quayside's mss32.dll exports.
        {.name = "providers_import_functions_the_bridge_lacks",
         .settings = Shipped(),
         .files = kCompleteFiles,
         .expected = {{S::Problem, "mss\\reverb3.flt imports _AIL_set_sample_reverb@12 from mss32.dll, which "
                                   "Quayside's mss32.dll does not export: the game will start, but the sound library "
                                   "cannot load mss\\reverb3.flt, so that provider is lost."},
                      {S::Problem, "mss\\msseax.m3d imports 2 functions from mss32.dll that Quayside's mss32.dll "
                                   "does not export (_AIL_open_filter@8, _AIL_close_filter@4): the game will start, "
                                   "but the sound library cannot load mss\\msseax.m3d, so that provider is lost."}},
         .absent = {"mssds3d.m3d", "readme.txt", "NoSuchFunction", "_AIL_set_3D_position@16", "gta-vc.exe imports"},
         .texts = {{"mss/reverb3.flt", Importing({{"mss32.dll", {"_AIL_startup@0", "_AIL_set_sample_reverb@12"}}})},
                   {"mss/msseax.m3d",
                    Importing({{"Mss32.dll", {"_AIL_open_filter@8", "_AIL_set_3D_position@16", "_AIL_close_filter@4"}},
                               {"KERNEL32.dll", {"Sleep"}}})},
                   {"mss/mssds3d.m3d",
                    Importing({{"MSS32.DLL", {"_AIL_set_3D_position@16", "RIB_register_interface"}},
                               {"KERNEL32.dll", {"NoSuchFunction"}}})},
                   {"mss/readme.txt", "not a provider\r\n"}}},
        {.name = "game_imports_a_function_the_bridge_lacks",
         .settings = Shipped(),
         .files = kCompleteFiles,
         .expected = {{S::Problem, "gta-vc.exe imports _AIL_open_filter@8 from mss32.dll, which Quayside's mss32.dll "
                                   "does not export: the game will not start with Quayside's mss32.dll. Run "
                                   "quayside.exe -uninstall to play it with the game's own sound library."}},
         .texts = {{"gta-vc.exe", Importing({{"KERNEL32.dll", {"ExitProcess"}},
                                             {"MSS32.DLL", {"_AIL_startup@0", "_AIL_open_filter@8"}}},
                                            {.program = true})}}},
        {.name = "game_delay_loads_a_function_the_bridge_lacks",
         .settings = Shipped(),
         .files = kCompleteFiles,
         .expected = {{S::Problem, "gta-vc.exe delay-loads _AIL_set_sample_reverb@12 from mss32.dll, which Quayside's "
                                   "mss32.dll does not export: the game stops with an error when it first calls "
                                   "it."}},
         .absent = {"will not start"},
         .texts = {{"gta-vc.exe", Importing({{"mss32.dll", {"_AIL_startup@0"}},
                                             {"mss32.dll", {"_AIL_ms_count@0", "_AIL_set_sample_reverb@12"}, true}},
                                            {.program = true})}}},
        {.name = "imports_by_ordinal",
         .settings = Shipped(),
         .files = kCompleteFiles,
         .expected = {{S::Problem, "mss\\old.asi imports ordinal 5 from mss32.dll, which Quayside's mss32.dll does "
                                   "not export (by ordinal: the numbers of Quayside's mss32.dll are not those of the "
                                   "game's own library): the game will start, but the sound library cannot load "
                                   "mss\\old.asi, so that provider is lost."}},
         .texts = {{"mss/old.asi", Importing({{"mss32", {"_AIL_lock@0", "#5"}}})}}},
        // The stand-in game as the toolchain links it (it imports _AIL_startup@0) and providers that
        // import only what the bridge exports: nothing to say.
        {.name = "every_import_exported",
         .settings = Shipped(),
         .files = CompleteWith({{"gta-vc.exe", "standin/host/game32/variants/r1/gta-vc.exe"}}),
         .no_problem = true,
         .absent = {" imports ", " delay-loads "},
         .texts = {{"mss/mssds3d.m3d",
                    Importing({{"MSS32.DLL", {"_AIL_set_3D_position@16", "RIB_register_interface"}},
                               {"KERNEL32.dll", {"NoSuchFunction"}}})},
                   {"mss/mssrsx.m3d",
                    Importing({{"mss32.dll", {"_RIB_provider_library_handle@0"}},
                               {"mss32.dll", {"_AIL_ms_count@0"}, true}})}}},
        // Files that the loader cannot load, followed as the check treats damaged libraries.
        {.name = "damaged_providers_and_game",
         .settings = Shipped(),
         .files = kCompleteFiles,
         .expected = {{S::Problem, "mss\\cut.m3d is damaged (it is not a Windows library): the game will start, but "
                                   "the sound library cannot load mss\\cut.m3d, so that provider is lost. Copy it "
                                   "again from where it came (the game's disc or a backup)."},
                      {S::Problem, "mss\\broken.flt is damaged (its table of imports is broken): the game will "
                                   "start, but the sound library cannot load mss\\broken.flt"},
                      {S::Problem, "mss\\empty.asi is damaged (the file is empty)"},
                      {S::Problem, "gta-vc.exe is damaged (it is not a Windows program): the game cannot start. "
                                   "Copy it back from the game's disc or a backup."}},
         .texts = {{"mss/cut.m3d", "MZ and nothing of a library"},
                   {"mss/broken.flt",
                    Importing({{"mss32.dll", {"_AIL_startup@0"}}}, {.import_directory_outside = true})},
                   {"mss/empty.asi", ""},
                   {"gta-vc.exe", "MZ"}}},
        // What counts is what the bridge the game loads exports: an installed build without
        // _AIL_ms_count@0 (the soundgate.dll beside the launcher has it), or, before the install,
        // the soundgate.dll that -install would copy in.
        {.name = "installed_bridge_lacks_a_function",
         .settings = Shipped(),
         .files = CompleteWith({{"soundgate.dll", "soundgate/mss32.dll"}}),
         .expected = {{S::Problem, "mss\\mssds3d.m3d imports _AIL_ms_count@0 from mss32.dll, which Quayside's "
                                   "mss32.dll does not export"}},
         .texts = {{"mss32.dll", BridgeWithout("_AIL_ms_count@0")},
                   {"mss/mssds3d.m3d", Importing({{"mss32.dll", {"_AIL_ms_count@0", "_AIL_lock@0"}}})}}},
        {.name = "bridge_to_install_lacks_a_function",
         .settings = Shipped(),
         .files = CompleteWith({{"mss32.dll", "standin/mss32hooked/mss32hooked.dll"}, {"mss32hooked.dll", ""}}),
         .expected = {{S::Problem, "gta-vc.exe imports _AIL_ms_count@0 from mss32.dll, which Quayside's mss32.dll "
                                   "does not export: the game will not start with Quayside's mss32.dll. Do not "
                                   "install Quayside's bridge for this game."}},
         .texts = {{"soundgate.dll", BridgeWithout("_AIL_ms_count@0")},
                   {"gta-vc.exe",
                    Importing({{"mss32.dll", {"_AIL_startup@0", "_AIL_ms_count@0"}}}, {.program = true})}}},
        // Saved as UTF-8 by an editor: the launcher reads the bytes in the system's code page.
        {.name = "settings_saved_as_utf8",
         .settings = "[Exe]\r\nPath=C:\\Spiele\\Vice City \xC3\x9C\\gta-vc.exe\r\n",
         .host_file = false,
         .expected = {{S::Problem, "quayside.ini is saved as UTF-8"},
                      {S::Problem, "the launcher reads it in the system's code page"}}},
    };
}

// A launch over its own in-memory game, as the launcher runs it; the boxes are recorded.
class RecordingLaunchSystem : public LaunchSystem {
public:
    explicit RecordingLaunchSystem(ImageProcessMemory& images, const std::string& program)
        : host_(images), program_(program) {}
    void HideLauncher() override {}
    std::string GetPersonalFolder() override { return "C:\\personal"; }
    bool DirectoryExists(const std::string&) override { return true; }
    bool MakeDirectory(const std::string&) override { return true; }
    bool CopyFileIfAbsent(const std::string&, const std::string&) override { return false; }
    bool StartHostSuspended() override { return host_.Start(program_, ""); }
    HostHandle HostProcess() override { return host_.Process(); }
    bool ResumeHost() override { return host_.Resume(); }
    void SetKeepHost(bool) override {}
    void ReportError(int code, const std::string&) override {
        if (ClassOfError(code) == ErrorClass::Fatal) host_.Terminate();
    }
    void SaveSettings(const SettingsFile&) override {}
    void Terminate() override {}

private:
    TStartedHost host_;
    std::string program_;
};

class SetupCheckFolders : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quayside_setup_check_" + std::to_string(getpid())) / GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const FolderCase& c = GetParam();
        fs::copy_file(kRelease / "launcher/quayside.exe", dir_ / "quayside.exe");
        for (const auto& [name, source] : c.files) {
            if (source.empty()) continue;
            fs::create_directories((dir_ / name).parent_path());
            const std::string other = "other-version:", cut = "cut:";
            if (source.rfind(other, 0) == 0)
                WriteText(dir_ / name, WithOtherVersion(kRelease / source.substr(other.size())));
            else if (source.rfind(cut, 0) == 0)  // the first kilobyte only, as a broken download leaves it
                WriteText(dir_ / name, FileText(kRelease / source.substr(cut.size())).substr(0, 1024));
            else
                fs::copy_file(kRelease / source, dir_ / name);
        }
        if (c.version_library == Library::Full)
            fs::copy_file(kRelease / "standin/vcversion/vcversion.dll", dir_ / "vcversion.dll");
        if (c.version_library == Library::DetectOnly)
            fs::copy_file(kRelease / "standin/vcversion/partial/version_detect_only.dll", dir_ / "vcversion.dll");
        if (c.streetflow_cfg.empty()) fs::copy_file(QUAYSIDE_SHIPPED_TRAFFIC_CONFIG, dir_ / "streetflow.cfg");
        else if (c.streetflow_cfg != "none") WriteText(dir_ / "streetflow.cfg", c.streetflow_cfg);
        for (const auto& [name, text] : c.texts) {
            fs::create_directories((dir_ / name).parent_path());
            WriteText(dir_ / name, text);
        }
        for (const std::string& name : c.folders) fs::create_directories(dir_ / name / "inside");
        if (c.settings != "none") WriteText(dir_ / "quayside.ini", c.settings);
        if (c.settings != "none") settings_.LoadFromText(c.settings);
        program_ = (dir_ / "gta-vc.exe").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        fs::remove(dir_.parent_path(), ignored);  // the process's folder, once its last case is gone
    }

    // The system and version service of one game run, as the folder's case has them.
    void Prepare(ImageProcessMemory& images, StandinVersionLibrary& version) const {
        const FolderCase& c = GetParam();
        // Registered under the command line with empty parameters, the same one the launch uses.
        // Without a host file nothing is registered.
        if (c.host_file) images.add_program(HostCommandLine(program_, ""), c.variant);
        // Follows the enum, not the disk: version_library_empty has a file that cannot be loaded,
        // so the service is absent there as well.
        version.library_present = c.version_library != Library::None;
        version.adjust_export_present = c.version_library == Library::Full;
    }

    SetupReport Check(ImageProcessMemory& images, StandinVersionLibrary& version) {
        // The input holds pointers to this local object and to the caller's, and they need to stay
        // valid until RunSetupCheck returns.
        DiskFolder folder(dir_);
        SetupCheckInput input;
        input.game_folder = &folder;
        // The launcher sits in the game folder in these cases, so one folder serves both roles.
        input.launcher_folder = &folder;
        input.system = &images;
        input.version = &version;
        input.settings = &settings_;
        input.settings_file_exists = GetParam().settings != "none";
        input.host_program = program_;
        // Taken from the case, since a look at the disk would find no game program in any of them.
        input.host_file_exists = GetParam().host_file;
        return RunSetupCheck(input);
    }

    fs::path dir_;
    std::string program_;
    SettingsFile settings_;
};

TEST_P(SetupCheckFolders, FindsWhatIsWrong) {
    const FolderCase& c = GetParam();
    ImageProcessMemory images;
    StandinVersionLibrary version(images);
    Prepare(images, version);
    const SetupReport report = Check(images, version);
    // The limit passed is the number of findings, so none is left out of the text in which the
    // absent pieces are searched.
    const std::string text = report.Text(report.findings.size());
    // Severity and text must match on the same finding; the right words at a wrong severity count
    // as missing.
    for (const auto& [severity, piece] : c.expected) {
        const bool found = std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
            return f.severity == severity && f.text.find(piece) != std::string::npos;
        });
        EXPECT_TRUE(found) << "missing: " << piece << "\nreport:\n" << text;
    }
    for (const std::string& piece : c.absent)
        EXPECT_EQ(text.find(piece), std::string::npos) << "wrongly there: " << piece << "\nreport:\n" << text;
    // Order and number both count: fatal_values expects errVehicules before errStreaming.
    EXPECT_EQ(report.predicted_fatal, c.predicted_fatal) << text;
    if (c.no_problem) {
        EXPECT_EQ(report.Summary(), "No problem found.") << text;
    } else {
        // The other direction matters too: a case with only warnings must not be summed up as
        // having no problem.
        EXPECT_NE(report.Summary(), "No problem found.") << text;
    }
    // Worst first.
    EXPECT_TRUE(std::is_sorted(report.findings.begin(), report.findings.end(),
                               [](const Finding& a, const Finding& b) { return a.severity < b.severity; }));
    // The game started for the check is ended, never resumed, and nothing was written into it.
    for (std::uint32_t id = 1000; id < 1010; ++id)
        if (const auto* process = images.process_by_id(id)) {
            // The report does not say which process was started, so a small range of ids is tried.
            // Ids without a process give null and are passed over, and for no_game the loop
            // therefore compares nothing.
            EXPECT_TRUE(process->terminated);
            EXPECT_TRUE(process->suspended);
            // Compares the whole image with a newly built one of the same release, so a single
            // changed byte is found.
            EXPECT_EQ(process->image.bytes(), standin::build_host_image(c.variant).bytes());
        }
    // Handles must be closed on every path, also in the cases where the check cannot go on after
    // it fails to learn the release.
    EXPECT_EQ(images.open_handles(), 0u);
}

// What a launch over the same game reports is the check's first fatal prediction.
TEST_P(SetupCheckFolders, FatalPredictionIsWhatTheLaunchReports) {
    const FolderCase& c = GetParam();
    // The cases without a game predict no error code, and a launch would have no program to start.
    if (!c.host_file) GTEST_SKIP() << "no game to launch";
    // 0 stands for no fatal error, as it does in the launch outcome, so cases without a prediction
    // are compared as well.
    int predicted = 0;
    {
        // The check gets its own system inside this block. The launch below starts from a new one,
        // so the process the check ended cannot influence it.
        ImageProcessMemory images;
        StandinVersionLibrary version(images);
        Prepare(images, version);
        const SetupReport report = Check(images, version);
        // Only the first can be compared: the check may list several, while a launch ends at its
        // first fatal error. With Vehicules=300 and Streaming=256 both sides must give
        // errVehicules.
        if (!report.predicted_fatal.empty()) predicted = report.predicted_fatal.front();
    }
    ImageProcessMemory images;
    StandinVersionLibrary version(images);
    Prepare(images, version);
    RecordingLaunchSystem around(images, program_);
    // Works on the same images as around, so it reaches the process that around starts.
    TGTAMemory memory(images, version, false);
    SettingsFile settings = settings_;
    const LaunchOutcome outcome = RunLaunchSequence(around, memory, settings, false);
    EXPECT_EQ(predicted, outcome.fatal_code);
}

INSTANTIATE_TEST_SUITE_P(Folders, SetupCheckFolders, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// The names the check knows are the names the launch reads: every key a full
// launch reads is known as read by the launch, and every key known as read by
// the launch is read by one.
TEST(SetupCheckNames, KnownLaunchKeysAreExactlyTheKeysALaunchReads) {
    SettingsFile settings;
    // The extra [Exe] block joins an [Exe] already in the shipped text, as repeated sections are
    // merged. A LangRus line in that one would come first and be the one that counts.
    settings.LoadFromText(Shipped() + "\r\n[Exe]\r\nLangRus=1\r\n");
    std::set<std::string> read;
    settings.SetReadObserver([&read](const SettingRead& r) {
        const auto& sections = KnownSettings();
        const auto section = std::find_if(sections.begin(), sections.end(),
                                          [&](const KnownSection& s) { return s.name == r.section; });
        // Leaves only this lambda, not the test. It keeps the next line from using the end
        // iterator, while the launch goes on and the failure stays recorded.
        ASSERT_NE(section, sections.end()) << r.section;
        // A section listed without keys has no fixed names to compare, so for it only the section
        // name is checked.
        if (!section->keys.empty()) read.insert(r.section + "/" + r.key);
    });
    ImageProcessMemory images;
    StandinVersionLibrary version(images);
    // The path need not exist on disk; it only has to be the one that around starts.
    const std::string program = "C:\\Games\\gta-vc.exe";
    images.add_program(HostCommandLine(program, ""), standin::Variant::US10);
    RecordingLaunchSystem around(images, program);
    TGTAMemory memory(images, version, false);
    // A launch that stopped at a fatal error could leave later keys unread, and the comparison
    // below would then blame the list of names. It has to run to its end first.
    ASSERT_EQ(RunLaunchSequence(around, memory, settings, false).fatal_code, 0);

    // Filled in the same section/key form as read. The sets compare letter for letter, so the list
    // and the launch must spell names alike, letter case included.
    std::set<std::string> known;
    for (const KnownSection& section : KnownSettings())
        for (const KnownKey& key : section.keys)
            if (key.reader == KeyReader::Launch) known.insert(std::string(section.name) + "/" + key.name);
    // A surplus name in read is a key the launch uses but the check does not list as such. A
    // surplus name in known is a key the check takes as used although this launch did not read it.
    EXPECT_EQ(read, known);
}

// The box's text: the line naming the report file comes right after the
// summary, then the findings, then what is left out.
TEST(SetupCheckBox, TheReportLineComesRightAfterTheSummary) {
    SetupReport report;
    report.findings = {{Severity::Problem, "a"}, {Severity::Note, "b"}, {Severity::Fine, "c"}};
    EXPECT_EQ(report.Text(2, "The whole report is in C:\\q\\quayside-check.txt."),
              "1 problem.\r\nThe whole report is in C:\\q\\quayside-check.txt.\r\nProblem: a\r\nNote: b\r\n"
              "... and 1 more in quayside-check.txt.\r\n");
    // The report file's text has no such line.
    EXPECT_EQ(report.Text(3), "1 problem.\r\nProblem: a\r\nNote: b\r\nOK: c\r\n");
}

std::string Words(std::size_t count, std::size_t letters) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + std::string(letters, 'x');
    return text;
}

// A screen on which a line holds 10 characters: (144 * 5/8 - 80) / 1.
constexpr CheckBoxScreen kTenCharacters{144, 200, 10, 1};

TEST(SetupCheckBox, ALineWrapsAtWordsAndBreaksAWordWiderThanTheBox) {
    const struct {
        std::string line;
        std::size_t lines;
    } cases[] = {
        {"", 1},
        {"abcdefghij", 1},
        {"abcdefghijk", 2},
        {"abcd efghi", 1},
        {"abcd efghij", 2},                            // the second word goes onto the next line
        {std::string(25, 'a'), 3},                     // 10, 10, 5
        {"ab " + std::string(25, 'a'), 4},             // ab; 10, 10, 5
        {Words(7, 4), 4},                              // two words a line
    };
    for (const auto& c : cases) EXPECT_EQ(WrappedLineCount(c.line, kTenCharacters), c.lines) << '"' << c.line << '"';
}

// Which findings fit: a tall work area (1920 x 1040: 140 characters a line,
// 1040/17 - 8 = 53 lines) and a short one (800 x 600: 52 characters, 600/17 -
// 8 = 27 lines), lines of 17 pixels and characters of 8.
TEST(SetupCheckBox, TheWorstFindingsThatFitTheWorkAreaAreShown) {
    constexpr CheckBoxScreen tall{1920, 1040, 17, 8}, short_{800, 600, 17, 8}, tiny{800, 100, 17, 8};
    const std::vector<std::string> head = {"1 problem.", "The whole report is in C:\\q\\quayside-check.txt."};
    // 20 words of 9 letters (199 characters): 2 lines in the tall box, 4 in the short one.
    const std::vector<std::string> twenty_long(20, Words(20, 9));
    const struct {
        const char* name;
        CheckBoxScreen screen;
        std::vector<std::string> head, findings;
        std::size_t shown;
    } cases[] = {
        {"tall: 2 + 20 x 2 lines fit", tall, head, twenty_long, 20},
        {"short: 2 + 6 x 4 lines and the more line", short_, head, twenty_long, 6},
        {"short: exactly fits, 2 + 25", short_, head, std::vector<std::string>(25, "x"), 25},
        {"short: one more, so one goes for the more line", short_, head, std::vector<std::string>(26, "x"), 24},
        {"short: a report line wrapped onto 2 lines", short_, {"1 problem.", std::string(60, 'p')},
         std::vector<std::string>(24, "x"), 24},
        {"short: a wrapped report line, one more", short_, {"1 problem.", std::string(60, 'p')},
         std::vector<std::string>(25, "x"), 23},
        {"too small for any", tiny, head, std::vector<std::string>(3, "x"), 0},
        {"none to show", short_, head, {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FindingsThatFit(c.head, c.findings, c.screen), c.shown) << c.name;
}

}  // namespace
}  // namespace quayside
