/*
 * Predicts how a launch would go and gathers what would stop or spoil it into one sorted report.
 * RunSetupCheck makes a Check for its input, and Run calls the steps in an order that matters,
 * because earlier steps leave results in members that later ones read. The central step starts the
 * game suspended, rehearses the launch over an overlay that keeps the writes in a map, and ends
 * the process again. Library files come through ReadLibraryFile, which sorts them into a state; a
 * closer look at the contents follows for a whole file. SetupReport then turns the findings into
 * text, and the line-wrapping helpers at the end work out how many of them fit in a message box.
 */
#include "launcher/setup/SetupCheck.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "launcher/AsciiCase.hpp"
#include "launcher/ErrorReport.hpp"
#include "launcher/LaunchSequence.hpp"
#include "launcher/setup/PeImage.hpp"
#include "launcher/StartedHost.hpp"
#include "launcher/Startup.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/setup/Elevation.hpp"
#include "launcher/setup/Installer.hpp"
#include "launcher/sound_export_names.hpp"
#include "streetflow/config_reader.hpp"

namespace quayside {

namespace {

constexpr const char* kHostFileName = "gta-vc.exe";
constexpr const char* kLauncherFileName = "quayside.exe";
constexpr const char* kVersionLibraryFileName = "vcversion.dll";
// Compared with the product name in a file's version resource, letter case included, so the
// resources of Quayside's files must carry exactly this text.
constexpr const char* kProductName = "Quayside";
// The one system code page under which a quayside.ini saved as UTF-8 is read as it was meant;
// SettingsSavedAsUtf8 reports nothing there.
constexpr unsigned kUtf8CodePage = 65001;
// Findings of single lines of streetflow.cfg, before the rest are only counted.
constexpr std::size_t kMaxLineFindings = 8;
// Where the check tries one real protection change in the game: the code of
// the first escalator patch (base layout), as many bytes as the patch.
constexpr HostAddress kProtectionTrialPlace = 0x4A6556;
// Used for the trial change and for putting it back, so that both calls cover the same bytes.
constexpr std::size_t kProtectionTrialSize = 5;
// Each rehearsal after the first takes one fatal key away; a file has not so many.
constexpr std::size_t kMaxRehearsals = 64;

// Quotes already inside the text are left as they are: the result is for messages, not for a
// command line.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A report's text on one line: its carriage returns become blanks.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// The GTA III releases are named although the launch refuses them, so that the report can say what
// the program is. Whether a release is supported is decided by IsViceCityRelease in the callers,
// not here.
const char* ReleaseName(TGTAVersion release) {
    switch (release) {
    case verGTAVC_US_10: return "Vice City US 1.0";
    case verGTAVC_US_11: return "Vice City US 1.1";
    case verGTAVC_AUS_10: return "Vice City Australian 1.0";
    case verGTAVC_GER_10: return "Vice City German 1.0";
    case verGTAVC_GER_11: return "Vice City German 1.1";
    case verGTA3_10: return "GTA III 1.0";
    case verGTA3_11: return "GTA III 1.1";
    case verUnknown: break;
    }
    return "not a supported release";
}

// ---- the rehearsal: the launch over a copy-on-write view of the game ----

// Reads come from the game with every earlier write of the rehearsal laid
// over them; writes and protection changes never reach the game.
class CopyOnWriteMemory : public ProcessMemory {
public:
    // Keeps a reference, so the inner memory must outlive this object. The host handle is
    // remembered because close_handle and duplicate_handle treat it apart from other handles.
    CopyOnWriteMemory(ProcessMemory& inner, HostHandle host) : inner_(inner), host_(host) {}

    // Reads the game first and then lays the written bytes over the result. With two bytes written
    // at 0x1000, a read of four bytes from 0x0FFE takes all four from the game, then lower_bound
    // finds the entry at 0x1000 and the two written bytes replace buffer positions 2 and 3.
    bool read(HostHandle process, HostAddress address, void* buffer, std::size_t size, std::size_t& done) override {
        const bool ok = inner_.read(process, address, buffer, size, done);
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        // The overlay stops at `done`, not at `size`: after a short read the rest of the buffer
        // stays untouched, and the caller is not given more than the count it is told.
        for (auto it = written_.lower_bound(address); it != written_.end() && it->first < address + done; ++it)
            bytes[it->first - address] = it->second;
        return ok;
    }
    // Stores one map entry for each byte, so a later write to the same address replaces the
    // earlier one and overlapping writes need no merging. It reports full success for any address,
    // which means that a rehearsal cannot show a refused write.
    bool write(HostHandle, HostAddress address, const void* buffer, std::size_t size, std::size_t& done) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < size; ++i) written_[address + static_cast<HostAddress>(i)] = bytes[i];
        done = size;
        return true;
    }
    // Reports success and one fixed old protection without asking the system. A caller that puts
    // the old protection back afterwards gets a usable value, and that second call changes nothing
    // either.
    bool protect(HostHandle, HostAddress, std::size_t, std::uint32_t, std::uint32_t& old_protection) override {
        old_protection = kPageExecuteRead;
        return true;
    }
    // The rehearsal's components hold the launcher's own handle of the game
    // and never close it.
    bool close_handle(HostHandle handle) override { return handle == host_ || inner_.close_handle(handle); }
    // Gives the host's own handle back instead of a real duplicate. This goes together with
    // close_handle, which reports success for that handle without closing it. If one of the two
    // changes, the other must follow, or a component that closes its "duplicate" would close the
    // handle that later rehearsals still need.
    HostHandle duplicate_handle(HostHandle handle) override {
        return handle == host_ ? handle : inner_.duplicate_handle(handle);
    }
    // From here on, calls that would start, open, resume or end a process, or touch a window,
    // answer with failure and do not reach the inner memory. Asking whether a file exists, the
    // last error and its message text are passed on, since they change nothing.
    HostHandle open_process(std::uint32_t, std::uint32_t) override { return 0; }
    HostHandle create_suspended_process(const std::string&) override { return 0; }
    HostHandle start_suspended(const std::string&, const std::string&, HostHandle&) override { return 0; }
    bool resume_thread(HostHandle) override { return false; }
    bool terminate_process(HostHandle, std::uint32_t) override { return false; }
    bool file_exists(const std::string& path) override { return inner_.file_exists(path); }
    HostWindow find_window(const char*, const char*) override { return 0; }
    std::uint32_t window_process_id(HostWindow) override { return 0; }
    bool window_class(HostWindow, std::string&) override { return false; }
    bool window_text(HostWindow, std::string&) override { return false; }
    bool set_window_text(HostWindow, const std::string&) override { return false; }
    std::uint32_t last_error() override { return inner_.last_error(); }
    bool format_message(std::uint32_t code, std::string& text) override { return inner_.format_message(code, text); }
    void debug_output(const std::string&) override {}

private:
    ProcessMemory& inner_;
    HostHandle host_;
    // Ordered by address so that read can jump to the first written byte of its range and walk on
    // from there.
    std::map<HostAddress, std::uint8_t> written_;
};

// Around the rehearsed launch: no folder made, no file written, no box shown,
// the game neither resumed nor ended; the reports are kept.
class RehearsalSystem : public LaunchSystem {
public:
    // A report as it was made during the rehearsed launch. The setting is a copy taken at that
    // moment, because the list of reads goes on growing; it is empty when nothing had been read
    // yet.
    struct Report {
        int code;
        std::optional<SettingRead> last_read;  // the setting read just before it
    };

    // `reads` must be the very vector that the settings observer fills, and it must outlive this
    // object: ReportError looks at its last element while the launch is still running.
    RehearsalSystem(HostHandle host, const std::vector<SettingRead>& reads) : host_(host), reads_(reads) {}
    const std::vector<Report>& reports() const { return reports_; }

    void HideLauncher() override {}
    std::string GetPersonalFolder() override { return {}; }
    // Answers as if the folder asked about were there. The two calls that would write to the disk,
    // MakeDirectory and CopyFileIfAbsent, do nothing and report false.
    bool DirectoryExists(const std::string&) override { return true; }
    bool MakeDirectory(const std::string&) override { return false; }
    bool CopyFileIfAbsent(const std::string&, const std::string&) override { return false; }
    // Nothing is started here: CheckGame has already started the game suspended, and HostProcess
    // hands out that process. All rehearsals share it.
    bool StartHostSuspended() override { return true; }
    HostHandle HostProcess() override { return host_; }
    bool ResumeHost() override { return true; }
    void SetKeepHost(bool) override {}
    // The text that comes with the code is dropped, as RehearseSettings builds its messages from
    // the code. What has to be kept here is the setting read last, because that ties the error to
    // a line of quayside.ini.
    void ReportError(int code, const std::string&) override {
        reports_.push_back({code, reads_.empty() ? std::nullopt : std::optional<SettingRead>(reads_.back())});
    }
    void SaveSettings(const SettingsFile&) override {}
    // Must leave the process alone even after a fatal error: the next rehearsal reads the same
    // process, and CheckGame ends it when all are done.
    void Terminate() override {}

private:
    HostHandle host_;
    const std::vector<SettingRead>& reads_;
    std::vector<Report> reports_;
};

// Holds copies only, so it stays valid after the overlay, the component and the surrounding system
// of its rehearsal are gone.
struct Rehearsal {
    LaunchOutcome outcome;
    std::vector<SettingRead> reads;  // in the order the launch made them
    std::vector<RehearsalSystem::Report> reports;
};

// Runs the real launch sequence once with substitutes around it. The overlay is new for each call,
// so a rehearsal starts from the unchanged game and sees nothing of what an earlier one wrote.
Rehearsal RehearseLaunch(ProcessMemory& system, VersionLibrary& version, HostHandle host, const SettingsFile& settings,
                         bool use_debug_scm) {
    Rehearsal rehearsal;
    SettingsFile copy = settings;
    // The observer sits on a copy, so the caller's settings stay without one. It captures
    // `rehearsal` by reference and is gone with the copy when this function ends.
    copy.SetReadObserver([&rehearsal](const SettingRead& read) { rehearsal.reads.push_back(read); });
    CopyOnWriteMemory memory(system, host);
    TGTAMemory component(memory, version, false);
    // Handed the same vector that the observer fills, which is how a report finds the setting read
    // just before it.
    RehearsalSystem around(host, rehearsal.reads);
    rehearsal.outcome = RunLaunchSequence(around, component, copy, use_debug_scm);
    rehearsal.reports = around.reports();
    return rehearsal;
}

// True when the bytes hold letters beyond ASCII and every one of them is a
// well-formed UTF-8 sequence: text an editor saved as UTF-8.
bool IsUtf8WithLettersBeyondAscii(std::span<const std::uint8_t> bytes) {
    // Stays false for plain ASCII text, which reads the same in either encoding and so needs no
    // finding.
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 1;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence; 0x80 to 0xC1 and 0xF5 to 0xFF start
        // none. Text in a one-byte code page usually fails here or below: 0xE9 followed by a blank
        // asks for three bytes, but 0x20 is no continuation byte, so the answer is false. The pair
        // 0xC3 0xA9 passes with length 2.
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
        else return false;
        // A sequence cut off by the end of the bytes counts as not UTF-8. The test must come
        // before the loop, which reads up to index i + length - 1.
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        beyond_ascii = true;
        i += length;
    }
    return beyond_ascii;
}

// The cast matters: where char is signed, bytes from 0x80 up are negative and the comparison would
// miss them.
bool HasLettersBeyondAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The values a line of streetflow.cfg must give, in words: "%i %i %f" is
// "3 values: 2 whole numbers, then a number".
std::string ValuesInWords(const std::string& format) {
    // Neighbouring values of the same kind are joined into one run: "%i %i %f" gives (whole, 2)
    // and (not whole, 1), with a total of 3.
    std::vector<std::pair<bool, std::size_t>> runs;  // whole numbers or not, how many
    std::size_t total = 0;
    // The bound i + 1 < size keeps format[i + 1] inside the text, and writing it as a sum keeps an
    // empty format from wrapping below zero.
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        // The letter right after the percent sign decides: 'i' is a whole number, whatever else
        // stands there counts as a number.
        const bool whole = format[i + 1] == 'i';
        if (runs.empty() || runs.back().first != whole) runs.push_back({whole, 0});
        ++runs.back().second;
        ++total;
    }
    auto counted = [](bool whole, std::size_t n) {
        const std::string kind = whole ? "whole number" : "number";
        return n == 1 ? "a " + kind : std::to_string(n) + " " + kind + "s";
    };
    // With a single run the count is already part of it, so the total is left out: "%f %f" becomes
    // "2 numbers", not "2 values: 2 numbers".
    if (runs.size() == 1) return counted(runs[0].first, runs[0].second);
    std::string text = std::to_string(total) + " values: ";
    for (std::size_t i = 0; i < runs.size(); ++i) text += (i ? ", then " : "") + counted(runs[i].first, runs[i].second);
    return text;
}

// ---- the check ----

class Check {
public:
    // Keeps a reference, so the input must live as long as the Check does.
    explicit Check(const SetupCheckInput& input) : in_(input) {}

    // The order carries results forward. vcversion.dll is read before CheckGame, which names it as
    // the cause of an unknown release. CheckGame sets release_ for CheckPlugIns and rehearsed_ for
    // CheckSettingsFile, and CheckSoundBridge sets bridge_ for CheckPlugIns and CheckVersions. The
    // last three steps also run without the game, as they look at the launcher's own folder and
    // settings.
    SetupReport Run() {
        // Without the game's program there is no game folder to look into:
        // what lies where "Path" points says nothing, and advice on it
        // would be a guess.
        if (in_.host_file_exists) version_library_ = ReadLibraryFile(*in_.game_folder, kVersionLibraryFileName);
        CheckGame();
        if (in_.host_file_exists) {
            CheckVersionLibraryFile();
            NameVersionLibraryPlace();
            CheckSoundBridge();
            CheckSoundImports();
            CheckPlugIns();
            CheckTrafficConfig();
        }
        CheckVersions();
        CheckSettingsEncoding();
        CheckSettingsFile();
        // Puts the gravest findings first, by the order of the Severity enumerators. The sort has
        // to be stable so that findings of equal severity keep the order of the steps, which keeps
        // related ones together.
        std::stable_sort(report_.findings.begin(), report_.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
        return report_;
    }

private:
    // Steps may add findings of any severity in any order, as Run sorts them at the end.
    void Add(Severity severity, std::string text) { report_.findings.push_back({severity, std::move(text)}); }

    // Meant for a file in the Damaged state: that is where ReadLibraryFile fills in the reason
    // shown in the brackets.
    static std::string Damaged(const std::string& name, const LibraryFile& file) {
        return name + " is damaged (" + file.damage + ")";
    }
    static std::string IsAFolder(const std::string& name) { return name + " is a folder, not a file"; }
    static std::string CannotBeRead(const std::string& name) {
        return name + " cannot be read (a program has it open, or it is refused to this user), so the check cannot "
                      "tell what it is. Close the game and check again.";
    }

    void CheckGame();
    // What keeps vcversion.dll from telling the release ("vcversion.dll is
    // missing", ...); empty when nothing does.
    std::string VersionLibraryTrouble() const;
    void TryAProtectionChange(HostHandle host, HostAddress place);
    void RehearseSettings(HostHandle host);
    void CheckVersionLibraryFile();
    void NameVersionLibraryPlace();
    void CheckSoundBridge();
    void CheckRealSoundLibrary();
    void CheckInstallLeftovers();
    struct BridgeExports {
        std::vector<std::string> names;
        bool installed = false;  // read from the installed mss32.dll
    };
    BridgeExports ReadBridgeExports();
    void CheckSoundImports();
    void CheckSoundImportsOf(const std::string& name, bool provider, const BridgeExports& bridge);
    void CheckPlugIns();
    void CheckSecondCopies();
    std::optional<std::string> WhyThePlugInsAreNotStarted();
    void CheckTrafficConfig();
    void CheckVersions();
    void CheckSettingsEncoding();
    bool SettingsSavedAsUtf8();
    void CheckSettingsFile();
    void CheckSectionsAndKeys();
    void CheckDuplicates();
    void CheckValuesRead(const std::vector<SettingRead>& reads, const std::set<std::string>& culprits);
    void CheckKeysNotRead(const std::vector<SettingRead>& reads, const std::set<std::string>& culprits);

    const SetupCheckInput& in_;
    SetupReport report_;
    // Set when RehearseSettings has run its rounds. It stays false when the game is not there,
    // cannot be started or is no Vice City release, and CheckSettingsFile then notes that the
    // values were not tried.
    bool rehearsed_ = false;
    // Read once in Run and shared by several steps. Without the game's program it keeps its
    // default value, and no step that looks at it runs then.
    LibraryFile version_library_;
    // Describes whatever library is installed as mss32.dll, the game's own one included, so users
    // must also compare export_name with kBridgeExportName. Empty when the file is not whole.
    std::optional<PeImageInfo> bridge_;
    // Empty means the game could not be started at all; verUnknown means that it was started and
    // its release not recognised. WhyThePlugInsAreNotStarted tells the two apart.
    std::optional<TGTAVersion> release_;  // as the check learnt it from the game
};

// Goes from stage to stage: is the program there, does it start, which release is it. A failure at
// any of them ends in a LaunchStops finding, and the protection trial and the rehearsals are
// reached with a Vice City release only. The codes put into predicted_fatal are those the launch
// would end with; a missing program adds none, as the launch stays disabled then.
void Check::CheckGame() {
    const std::string& program = in_.host_program;
    if (!in_.host_file_exists) {
        // A wrong encoding can be the very reason why the program is not found. An "é" saved as
        // the two bytes 0xC3 0xA9 is read as two letters in a one-byte code page, so the path
        // names a folder that does not exist.
        const bool garbled = HasLettersBeyondAscii(program) && SettingsSavedAsUtf8();
        Add(Severity::LaunchStops, std::string("The game's program is not there: \"Path\" of [Exe] names ") +
                                       Quoted(program) + ". Launch stays disabled in the launcher window." +
                                       (garbled ? " The path is garbled: quayside.ini is saved as UTF-8 (below)." : "") +
                                       (in_.started_elsewhere.empty() ? "" : " " + in_.started_elsewhere));
        Add(Severity::Note, std::string("Quayside's other files (vcversion.dll, mss32.dll, mss32hooked.dll, "
                                        "opbridge.asi, streetflow.asi, streetflow.cfg) belong in the game's folder, "
                                        "beside its program: ") +
                                Quoted(FolderOf(program)) + ". They were not checked, as the game is not there.");
        return;
    }
    // As the launch does it: started suspended, handed to the memory
    // component, which detects the release; then ended, never resumed.
    TStartedHost host(*in_.system);
    if (!host.Start(program, in_.host_parameters)) {
        report_.predicted_fatal.push_back(errCreateProcess);
        Add(Severity::LaunchStops, Quoted(program) + " cannot be started: the launch would end with " +
                                       Quoted(OneLine(ErrorBoxText(errCreateProcess, host.StartFailure()))));
        // Comes in addition to the general finding above, because needing elevation is a cause the
        // user can act on.
        if (host.StartError() == kErrorElevationRequired) Add(Severity::LaunchStops, ElevationRequiredFinding(program));
        return;
    }
    TGTAVersion release = verUnknown;
    // Zero stands for "no place known" and makes TryAProtectionChange do nothing.
    HostAddress trial_place = 0;
    {
        // The component and its overlay live in this block only, so both are gone before the real
        // protection change and the rehearsals. What the component writes while it detects the
        // release stays in the overlay.
        CopyOnWriteMemory memory(*in_.system, host.Process());
        TGTAMemory component(memory, *in_.version, false);
        // When attaching fails, the release stays verUnknown and the check goes on to the
        // errVersion finding below.
        if (component.AttachCopyOf(host.Process())) release = component.GTAVersion();
        // Has to be asked while the component still lives. The constant is an address of the base
        // layout, and AdjustOffset turns it into the place in the release that was found.
        if (IsViceCityRelease(release)) trial_place = component.AdjustOffset(kProtectionTrialPlace);
    }
    // Stored before the branch, so that an unsupported release can be named later as the reason
    // why the plug-ins are not started.
    release_ = release;
    if (IsViceCityRelease(release)) {
        Add(Severity::Fine, Quoted(program) + " is " + ReleaseName(release) + ".");
        TryAProtectionChange(host.Process(), trial_place);
        RehearseSettings(host.Process());
    } else {
        report_.predicted_fatal.push_back(errVersion);
        const std::string ends = "the launch would end with " + Quoted(OneLine(ErrorBoxText(errVersion)));
        // vcversion.dll is looked at as the cause only when the release is unknown. A recognised
        // GTA III release is no fault of that library, so the other message is used, as it is when
        // the library has no trouble of its own.
        const std::string cause = release == verUnknown ? VersionLibraryTrouble() : std::string();
        if (!cause.empty())
            Add(Severity::LaunchStops, "The game's release is unknown because " + cause + ": the launcher cannot tell "
                                       "what " + Quoted(program) + " is, and " + ends);
        else
            Add(Severity::LaunchStops, Quoted(program) + " is " + ReleaseName(release) +
                                           " (as far as the launcher can tell): " + ends);
    }
    // Comes last because the trial and the rehearsals work on this process. Both branches above
    // reach it.
    host.Terminate();
}

// The rehearsal writes into a copy, so it cannot see the system refuse what
// the launch does first to the game: change the protection of its memory
// (security software may refuse that to a program that writes into a game it
// started suspended). One real change, put back at once, on the code of the
// first escalator patch; the game is ended after the check anyway.
void Check::TryAProtectionChange(HostHandle host, HostAddress place) {
    // Without a translated address there is nothing to try, and address zero must not be passed on
    // to the system.
    if (place == 0) return;
    std::uint32_t old_protection = 0, ignored = 0;
    if (!in_.system->protect(host, place, kProtectionTrialSize, kPageExecuteReadWrite, old_protection)) {
        // Fetched straight after the refused call, since a further system call could replace the
        // error code.
        const std::uint32_t code = in_.system->last_error();
        const MemoryRefusal refusal{"VirtualProtectEx", place, kProtectionTrialSize, code,
                                    SystemReason(*in_.system, code)};
        // Returns after the finding, but the caller still rehearses the settings. A fatal value in
        // quayside.ini is therefore named in the same report, and the user need not find it in a
        // second run.
        report_.predicted_fatal.push_back(errGeneral);
        Add(Severity::LaunchStops,
            "The system refuses the launch's changes to the game's memory: " + refusal.Describe() +
                ". Security software can refuse this to a program that changes a game it started; allow quayside.exe "
                "there. The launch would end with " + Quoted(OneLine(ErrorMessage(errGeneral % 100))) +
                " and the step it was refused in.");
        return;
    }
    // Puts back the value that the first call reported, over the same place and size. A failure
    // here is just a note, as the process is about to be ended.
    if (!in_.system->protect(host, place, kProtectionTrialSize, old_protection, ignored))
        Add(Severity::Note, "A change of the game's memory protection could not be put back after the check tried it (" +
                                SystemReason(*in_.system, in_.system->last_error()) +
                                "); the game is ended after the check, so nothing stays changed.");
}

// Rehearses the launch; after a fatal value, again without that key, until
// the launch would go through, so that every fatal value is named.
void Check::RehearseSettings(HostHandle host) {
    // A working copy from which fatal keys are removed round by round. The findings made after the
    // loop go by the untouched settings of the input.
    SettingsFile settings = *in_.settings;
    std::vector<SettingRead> reads;
    // In lower case, so that different spellings of one key count as one. The line break between
    // the names keeps the pairs distinct, as neither name can contain one.
    std::set<std::string> culprits;  // "section\nkey", lower case
    bool went_through = false;
    std::vector<std::string> warnings;  // of the rehearsal that goes furthest
    // With two fatal values in the file, round 0 stops at the first and removes it, round 1 stops
    // at the second and removes that, and round 2 goes through with code 0. Both values are then
    // reported and predicted_fatal holds two codes. The bound is there to end the loop whatever
    // the launch answers.
    for (std::size_t round = 0; round < kMaxRehearsals; ++round) {
        // Later rounds meet the same warnings again, so those of the earlier round are dropped and
        // each is reported once, from the last rehearsal.
        warnings.clear();
        bool stuck = false;
        const Rehearsal rehearsal = RehearseLaunch(*in_.system, *in_.version, host, settings, in_.use_debug_scm);
        reads = rehearsal.reads;
        const int fatal = rehearsal.outcome.fatal_code;
        for (const RehearsalSystem::Report& report : rehearsal.reports) {
            const std::string message = Quoted(OneLine(ErrorBoxText(report.code)));
            const auto& read = report.last_read;
            // A report whose code is not the one the launch ended with was a warning after which
            // the launch went on.
            if (report.code != fatal) {
                warnings.push_back("The launch would show the warning " + message +
                                   (read ? " (the last setting read: [" + read->section + "] " + read->key + ")"
                                         : std::string()) +
                                   ".");
                continue;
            }
            report_.predicted_fatal.push_back(fatal);
            // The launch stops right after reading the value it could not apply.
            if (!read || !settings.ValueExists(read->section, read->key)) {
                // The value came from the default or from no setting at all, so there is no line
                // to remove and a further round would stop at the same place. `stuck` ends the
                // rehearsals for that reason.
                Add(Severity::LaunchStops,
                    "The launch would end" +
                        (read ? " at [" + read->section + "] " + read->key + " (not in the file: its default " +
                                    Quoted(read->default_text) + ")"
                              : std::string()) +
                        " with " + message);
                stuck = true;
                break;
            }
            Add(Severity::LaunchStops, "[" + read->section + "] " + read->key + "=" +
                                           settings.ReadString(read->section, read->key, "") +
                                           ": the launch would end with " + message);
            // The key is noted before its lines go, so that CheckValuesRead and CheckKeysNotRead
            // do not report it a second time. The loop below runs until no line of the key is
            // left; otherwise a second line of the same name would supply the value in the next
            // round.
            culprits.insert(AsciiLower(read->section + "\n" + read->key));
            while (settings.ValueExists(read->section, read->key)) settings.DeleteKey(read->section, read->key);
        }
        // Holds the result of the latest round, so it is true only if the last rehearsal ended
        // without a fatal code.
        went_through = fatal == 0;
        // A fatal value that is not in the file cannot be taken away: the rehearsals end there.
        if (fatal == 0 || stuck) break;
    }
    for (std::string& warning : warnings) Add(Severity::Warning, std::move(warning));
    rehearsed_ = true;
    // `reads` are those of the last round, the one that got furthest. The keys not read are judged
    // only when the launch went through: had it stopped halfway, all the keys it had yet to reach
    // would be called unused.
    CheckValuesRead(reads, culprits);
    if (went_through) CheckKeysNotRead(reads, culprits);
}

// The text has no full stop and no capital letter of its own, because callers put it in the middle
// of a sentence, after "because" or inside brackets.
std::string Check::VersionLibraryTrouble() const {
    const std::string name = kVersionLibraryFileName;
    switch (version_library_.state) {
    case LibraryFile::State::Missing: return name + " is missing";
    case LibraryFile::State::Folder: return IsAFolder(name);
    case LibraryFile::State::Unreadable: return name + " cannot be read";
    case LibraryFile::State::Damaged: return Damaged(name, version_library_);
    case LibraryFile::State::Whole: break;
    }
    // The switch lets only the Whole state get here, and in that state ReadLibraryFile has filled
    // in `info`, so it can be dereferenced.
    const auto& exports = version_library_.info->exports;
    std::string missing;
    // Names are compared with their letter case, as the system does when it looks up an export.
    // With both absent the result is "vcversion.dll lacks DetectVersion and AdjustOffset".
    for (const char* function : {"DetectVersion", "AdjustOffset"})
        if (std::find(exports.begin(), exports.end(), function) == exports.end())
            missing += (missing.empty() ? "" : " and ") + std::string(function);
    return missing.empty() ? std::string() : name + " lacks " + missing;
}

// Goes through the same states as VersionLibraryTrouble, but adds the consequence and what to do
// about it. These are findings of severity Problem; that the launch stops is reported by
// CheckGame.
void Check::CheckVersionLibraryFile() {
    const LibraryFile& file = version_library_;
    const std::string name = kVersionLibraryFileName;
    const std::string consequence = "the game's release cannot be told, and nothing is changed in the game";
    const std::string again = "Copy vcversion.dll into the game folder again; it does not come with Quayside.";
    switch (file.state) {
    case LibraryFile::State::Missing:
        Add(Severity::Problem, name + " is missing: without it neither the launcher nor the plug-ins can tell the "
                                      "game's release, and nothing is changed in the game. It comes from outside "
                                      "Quayside; put it in the game folder.");
        return;
    case LibraryFile::State::Folder:
        Add(Severity::Problem, IsAFolder(name) + ": " + consequence + ". Move the folder away. " + again);
        return;
    case LibraryFile::State::Unreadable:
        Add(Severity::Problem, CannotBeRead(name));
        return;
    case LibraryFile::State::Damaged:
        Add(Severity::Problem, Damaged(name, file) + ": " + consequence + ". " + again);
        return;
    case LibraryFile::State::Whole:
        break;
    }
    // The library is whole at this point, so trouble can only mean that it lacks one of the two
    // functions.
    const std::string trouble = VersionLibraryTrouble();
    if (trouble.empty())
        Add(Severity::Fine, name + " is there with DetectVersion and AdjustOffset.");
    else
        Add(Severity::Problem, trouble + ": " + consequence + ".");
}

// Where the launcher loads vcversion.dll from: beside itself, else beside
// the game; never from the folder it is started in, whose library can be
// anyone's.
void Check::NameVersionLibraryPlace() {
    const std::string name = kVersionLibraryFileName;
    // The folders stand in the order in which the launcher looks, and the first one that holds the
    // file is named. Either may be null. Only the presence of the file counts here; its contents
    // are judged in CheckVersionLibraryFile.
    for (SetupFolder* folder : {in_.launcher_folder, in_.game_folder})
        if (folder != nullptr && folder->KindOf(name) == EntryKind::File) {
            Add(Severity::Fine, "The launcher loads " + name + " from " + Quoted(folder->PathOf(name)) + ".");
            return;
        }
    // Reached when neither of the two folders has the file. A copy in the start folder explains
    // why the user may believe it is in place.
    if (in_.start_folder != nullptr && in_.start_folder->KindOf(name) == EntryKind::File)
        Add(Severity::Problem, name + " lies only in the folder the launcher is started in, " +
                                   Quoted(FolderOf(in_.start_folder->PathOf(name))) +
                                   ", where the launcher loads no library from (a library there can be anyone's). "
                                   "Move it into the game folder, " + Quoted(FolderOf(in_.host_program)) + ".");
}

// Judges the installed mss32.dll together with mss32hooked.dll and the shipped soundgate.dll,
// because the right advice depends on the combination. If the game's own library is kept under its
// other name, running the installer is enough; if not, the user must first bring that library
// back.
void Check::CheckSoundBridge() {
    const LibraryFile file = ReadLibraryFile(*in_.game_folder, kBridgeFileName);
    const LibraryFile real = ReadLibraryFile(*in_.game_folder, kRealSoundLibraryFileName);
    // Three conditions make it the game's own library: it is whole, it is not the bridge under
    // another name, and it exports all the sound functions. The first must be tested first, as the
    // last one dereferences `info`.
    const bool real_is_the_games = real.info && !real.IsBridge() && MissingSoundFunctions(*real.info).empty();
    const LibraryFile shipped = ReadLibraryFile(*in_.launcher_folder, kBridgeShippedFileName);
    // Set before the switch, most of whose cases return, because CheckPlugIns and CheckVersions
    // read it whatever is found here.
    bridge_ = file.info;
    // Also ahead of the switch, so that leftovers are reported even when mss32.dll itself is
    // missing or damaged.
    CheckInstallLeftovers();
    const std::string name = kBridgeFileName;
    const std::string install = "run quayside.exe -install in the game folder";
    const std::string install_sentence = "Run quayside.exe -install in the game folder";
    switch (file.state) {
    case LibraryFile::State::Folder:
        Add(Severity::Problem, IsAFolder(name) + ": the game cannot load its sound library. Move the folder out of "
                                                 "the game folder, then " + install + ".");
        return;
    case LibraryFile::State::Unreadable:
        Add(Severity::Problem, CannotBeRead(name));
        return;
    case LibraryFile::State::Damaged:
        // ReadLibraryFile keeps the bytes of a damaged file too, so they can be compared with the
        // shipped bridge. Advice to finish the install is given only when the game's own library
        // is there under its other name.
        if (real_is_the_games && IsBrokenCopy(file, shipped.bytes)) {
            Add(Severity::Problem, Damaged(name, file) + ": the game cannot load its sound library. It is what a copy "
                                       "of Quayside's bridge that broke off leaves, and the game's own library is "
                                       "safe as mss32hooked.dll: " + install + " to finish the install.");
            return;
        }
        Add(Severity::Problem, Damaged(name, file) + ": the game cannot load its sound library. " +
                                   (real_is_the_games
                                        ? "The game's own library is safe as mss32hooked.dll: move mss32.dll away, "
                                          "then " + install + "."
                                        : "Copy the game's own mss32.dll back from the game's disc or a backup, "
                                          "then " + install + "."));
        return;
    case LibraryFile::State::Missing:
        Add(Severity::Problem, name + " is missing: the game has no sound library. " +
                                   (real_is_the_games
                                        ? install_sentence + ": it copies Quayside's bridge in as mss32.dll."
                                        : "Copy the game's original mss32.dll back (from the game's disc or a "
                                          "backup), then " + install + "."));
        return;
    case LibraryFile::State::Whole:
        break;
    }
    // The library is whole but not the bridge, so nothing has been installed yet. What lies at
    // mss32hooked.dll decides the advice: if the name is free, the installer can rename mss32.dll
    // to it; if it is taken, the installer would have to replace a file, and it does not do that.
    if (!file.IsBridge()) {
        const std::string missing = name + " is still the game's own sound library: Quayside's sound-library bridge "
                                           "is not installed, so its in-game patches (chase scenes, script "
                                           "commands, rewards) are missing and nothing starts opbridge.asi and "
                                           "streetflow.asi. ";
        if (real.state == LibraryFile::State::Missing)
            Add(Severity::Problem, missing + install_sentence + ": it renames mss32.dll to mss32hooked.dll and copies "
                                             "Quayside's bridge in as mss32.dll.");
        else
            Add(Severity::Problem, missing + "mss32hooked.dll is there too, so quayside.exe -install would have to "
                                             "replace one of them, which it never does; if mss32hooked.dll belongs "
                                             "to another mod, uninstall that mod first.");
        return;
    }
    Add(Severity::Fine, name + " is Quayside's sound-library bridge.");
    const auto version_of = [](const LibraryFile& library) {
        return library.info->version ? library.info->version->file_version : std::string("0.0.0.0");
    };
    if (shipped.IsBridge() && shipped.bytes != file.bytes) {
        if (CompareFileVersions(version_of(file), version_of(shipped)) > 0)
            Add(Severity::Warning, name + " is Quayside's bridge of version " + version_of(file) + ", newer than the "
                                          "soundgate.dll beside quayside.exe (version " + version_of(shipped) +
                                          "): quayside.exe -install keeps it. Unpack the newer release's files "
                                          "into the game folder.");
        else
            Add(Severity::Warning, name + " is another build of Quayside's bridge than the soundgate.dll beside "
                                          "quayside.exe: run quayside.exe -install to bring it up to date.");
    }
    // Checked only with the bridge installed, since it is the bridge that needs mss32hooked.dll.
    CheckRealSoundLibrary();
}

// What an -install, update or -uninstall that broke off left beside the
// sound libraries; the next run of either deletes it.
void Check::CheckInstallLeftovers() {
    if (in_.game_folder->KindOf(kCopyFileName) == EntryKind::File)
        Add(Severity::Note, std::string(kCopyFileName) + " is in the game folder, a copy of Quayside's bridge left by "
                                                         "an install that broke off: quayside.exe -install (or "
                                                         "-uninstall) deletes it.");
    // Here the contents count, not just the name. If it is the bridge, it is a harmless leftover
    // and gets a note. Anything else under that name, be it a folder, an unreadable or damaged
    // file or some other library, gets a problem.
    const LibraryFile aside = ReadLibraryFile(*in_.game_folder, kSetAsideFileName);
    if (aside.IsBridge())
        Add(Severity::Note, std::string(kSetAsideFileName) + " is in the game folder, Quayside's bridge left by an "
                                                             "update or uninstall that broke off: quayside.exe "
                                                             "-install (or -uninstall) deletes it.");
    else if (aside.state != LibraryFile::State::Missing)
        Add(Severity::Problem, std::string(kSetAsideFileName) + " is in the game folder and is not Quayside's "
                                                                "bridge: quayside.exe -install and -uninstall stop "
                                                                "until it is moved out of the game folder.");
}

// After the states that make the file unusable, four cases remain, tested in this order: it is the
// bridge itself, it has all the functions, it has none of them, or it lacks some.
void Check::CheckRealSoundLibrary() {
    const LibraryFile file = ReadLibraryFile(*in_.game_folder, kRealSoundLibraryFileName);
    const auto& real = file.info;
    const std::string name = kRealSoundLibraryFileName;
    const std::string copy_back =
        "Copy the game's own mss32.dll (from the game's disc or a backup) into the game folder as mss32hooked.dll.";
    const std::string no_sound = "the bridge has no real library, so the game has no sound and the bridge patches "
                                 "nothing";
    switch (file.state) {
    case LibraryFile::State::Missing:
        Add(Severity::Problem, name + " (the game's own sound library, renamed) is missing: " + no_sound + ".");
        return;
    case LibraryFile::State::Folder:
        Add(Severity::Problem, IsAFolder(name) + ": " + no_sound + ". Move the folder away. " + copy_back);
        return;
    case LibraryFile::State::Unreadable:
        Add(Severity::Problem, CannotBeRead(name));
        return;
    case LibraryFile::State::Damaged:
        Add(Severity::Problem, Damaged(name, file) + ": " + no_sound + ". " + copy_back);
        return;
    case LibraryFile::State::Whole:
        break;
    }
    // Must come before the exports are counted. The bridge is made from the same list of names, so
    // a second copy of it would pass that test and be reported as fine.
    if (real->export_name == kBridgeExportName) {
        Add(Severity::Problem, std::string(kRealSoundLibraryFileName) +
                                   " is Quayside's bridge too, not the game's own sound library: the game has no "
                                   "sound. Put the game's original mss32.dll there under that name.");
        return;
    }
    const std::vector<std::string> missing = MissingSoundFunctions(*real);
    const std::size_t total = SoundFunctionCount();
    if (missing.empty()) {
        Add(Severity::Fine, name + " exports all " + std::to_string(total) + " sound functions.");
        return;
    }
    // With none of the functions present a list of names would say nothing, so this case gets its
    // own text.
    if (missing.size() == total) {
        Add(Severity::Problem, name + " is damaged (it has none of the " + std::to_string(total) +
                                   " sound functions: it is not the game's own sound library, or not whole): the "
                                   "game has no sound. " + copy_back);
        return;
    }
    std::string names;
    // Shows at most five names: with seven missing, the text gives the count 7, five names and
    // then "...".
    for (std::size_t i = 0; i < missing.size() && i < 5; ++i) names += (i ? ", " : "") + missing[i];
    if (missing.size() > 5) names += ", ...";
    Add(Severity::Problem, name + " lacks " + std::to_string(missing.size()) + " of the " + std::to_string(total) +
                               " sound functions (" + names + "): it is damaged, or not the game's own sound "
                               "library. " + copy_back);
}

// The functions that Quayside's mss32.dll gives whatever imports from it:
// the exports of the bridge the game loads, the installed mss32.dll; before
// it is installed, those of the soundgate.dll that -install would copy in;
// the list the bridge is made from when neither is there to read.
Check::BridgeExports Check::ReadBridgeExports() {
    // Takes the first source that can be read. The flag in the result records whether it was the
    // installed library, and CheckSoundImportsOf picks its advice by it: uninstall the bridge, or
    // do not install it.
    const LibraryFile installed = ReadLibraryFile(*in_.game_folder, kBridgeFileName);
    if (installed.IsBridge()) return {installed.info->exports, true};
    const LibraryFile shipped = ReadLibraryFile(*in_.launcher_folder, kBridgeShippedFileName);
    if (shipped.IsBridge()) return {shipped.info->exports, false};
    return {{std::begin(kSoundExportNames), std::end(kSoundExportNames)}, false};
}

// The game's program and the sound library's providers in mss\ import from
// mss32.dll. A function that Quayside's mss32.dll does not export stops the
// system's loader: the game does not start, or the sound library loses that
// provider without a word; a delay-loaded one fails at its first call.
void Check::CheckSoundImports() {
    // Read once and handed to all the files checked below, so that they are measured against the
    // same list.
    const BridgeExports exported = ReadBridgeExports();
    const std::string& program = in_.host_program;
    // Both kinds of separator are accepted. A program path without any is already a file name and
    // is used as it stands.
    const std::size_t separator = program.find_last_of("\\/");
    CheckSoundImportsOf(separator == std::string::npos ? program : program.substr(separator + 1), false, exported);
    std::vector<std::string> providers;
    for (const std::string& name : in_.game_folder->FileNames(kSoundProviderFolder)) {
        // Lower case is used for comparing the endings only, so "REVERB.FLT" is taken as well; the
        // report shows the name as stored.
        const std::string lower = AsciiLower(name);
        if (lower.ends_with(".asi") || lower.ends_with(".m3d") || lower.ends_with(".flt")) providers.push_back(name);
    }
    // Sorted so that the report does not depend on the order in which the folder lists its files.
    std::sort(providers.begin(), providers.end());
    for (const std::string& name : providers) CheckSoundImportsOf(kSoundProviderFolder + name, true, exported);
}

bool IsSoundLibraryName(const std::string& name) {
    // The loader adds ".dll" to a name without an extension.
    return AsciiSameText(name, kBridgeFileName) || AsciiSameText(name, "mss32");
}

std::string ImportedFunctionName(const ImportedFunction& function) {
    return function.ordinal ? "ordinal " + std::to_string(*function.ordinal) : function.name;
}

// What one pass over the imports found. The flag is set as soon as one of the missing functions is
// imported by ordinal, and the finding then explains why its number is of no use.
struct MissingImports {
    std::vector<std::string> names;  // "ordinal 5" for one imported by ordinal
    bool by_ordinal = false;
};

// What a file imports from mss32.dll (ordinarily, or delay-loaded) that is
// not among `exported`.
MissingImports MissingSoundImports(const PeImageInfo& info, bool delay_loaded,
                                   const std::vector<std::string>& exported) {
    MissingImports missing;
    // A call looks at one kind of import only, ordinary or delay-loaded, because the two fail at
    // different times and need different messages. A file may name the sound library in several
    // entries, so the functions of all of them are gathered.
    for (const ImportedLibrary& library : info.imports) {
        if (library.delay_loaded != delay_loaded || !IsSoundLibraryName(library.name)) continue;
        for (const ImportedFunction& function : library.functions) {
            // The bridge's ordinals are its linker's numbering, not the game library's: an import by
            // ordinal finds another function, or none.
            const bool found =
                !function.ordinal && std::find(exported.begin(), exported.end(), function.name) != exported.end();
            const std::string name = ImportedFunctionName(function);
            // Each missing function is listed once, even if several entries import it; the count
            // in the message depends on that.
            if (found || std::find(missing.names.begin(), missing.names.end(), name) != missing.names.end()) continue;
            missing.names.push_back(name);
            missing.by_ordinal = missing.by_ordinal || function.ordinal.has_value();
        }
    }
    return missing;
}

void Check::CheckSoundImportsOf(const std::string& name, bool provider, const BridgeExports& bridge) {
    // Not const, because the reason for the damage may be reworded below.
    LibraryFile file = ReadLibraryFile(*in_.game_folder, name);
    const std::string copy_back = provider ? "Copy it again from where it came (the game's disc or a backup)."
                                           : "Copy it back from the game's disc or a backup.";
    const std::string lost = "the game will start, but the sound library cannot load " + name +
                             ", so that provider is lost";
    switch (file.state) {
    case LibraryFile::State::Missing:
    case LibraryFile::State::Folder:
        return;  // no provider; the game's program is judged by starting it
    case LibraryFile::State::Unreadable:
        Add(Severity::Problem, CannotBeRead(name));
        return;
    case LibraryFile::State::Damaged:
        // ReadLibraryFile speaks of a Windows library, which would be the wrong word for the
        // game's program. The bytes are parsed again because `info` is not kept for a damaged
        // file. An empty file keeps its own reason, and so does one that is cut short or has a
        // broken import table.
        if (!provider && !file.bytes.empty() && !ReadPeImage(file.bytes)) file.damage = "it is not a Windows program";
        Add(Severity::Problem, Damaged(name, file) + ": " + (provider ? lost : "the game cannot start") + ". " +
                                   copy_back);
        return;
    case LibraryFile::State::Whole:
        break;
    }
    // Up to two findings for a file, the ordinary imports first. Those are resolved when the file
    // is loaded, so a missing one keeps the program from starting or loses the provider; a
    // delay-loaded one shows up at its first call.
    for (const bool delay_loaded : {false, true}) {
        const auto [missing, by_ordinal] = MissingSoundImports(*file.info, delay_loaded, bridge.names);
        if (missing.empty()) continue;
        std::string names;
        for (std::size_t i = 0; i < missing.size() && i < 5; ++i) names += (i ? ", " : "") + missing[i];
        if (missing.size() > 5) names += ", ...";
        const std::string imports = delay_loaded ? " delay-loads " : " imports ";
        std::string text = missing.size() == 1
                               ? name + imports + names + " from mss32.dll, which Quayside's mss32.dll does not export"
                               : name + imports + std::to_string(missing.size()) + " functions from mss32.dll that "
                                 "Quayside's mss32.dll does not export (" + names + ")";
        // Added even if just one of the missing functions goes by ordinal, as the number alone
        // would puzzle the reader.
        if (by_ordinal) text += " (by ordinal: the numbers of Quayside's mss32.dll are not those of the game's own "
                                "library)";
        if (delay_loaded)
            text += ": the game stops with an error when " + (provider ? name : std::string("it")) + " first calls " +
                    (missing.size() == 1 ? "it" : "one of them") + ".";
        else if (provider)
            text += ": " + lost + ".";
        else
            text += std::string(": the game will not start with Quayside's mss32.dll. ") +
                    (bridge.installed ? "Run quayside.exe -uninstall to play it with the game's own sound library."
                                      : "Do not install Quayside's bridge for this game.");
        Add(Severity::Problem, text);
    }
}

void Check::CheckPlugIns() {
    // A plug-in gets exactly one finding, chosen by the state of its file. Whether it would be
    // started is a separate question, answered below.
    for (const std::string name : {kOpcodePlugInFileName, kTrafficPlugInFileName}) {
        const LibraryFile file = ReadLibraryFile(*in_.game_folder, name);
        switch (file.state) {
        case LibraryFile::State::Missing:
            Add(Severity::Problem, name + " is missing from the game folder.");
            break;
        case LibraryFile::State::Folder:
            Add(Severity::Problem, IsAFolder(name) + ". Move the folder away and copy " + name +
                                       " from Quayside's release into the game folder.");
            break;
        case LibraryFile::State::Unreadable:
            Add(Severity::Problem, CannotBeRead(name));
            break;
        case LibraryFile::State::Damaged:
            Add(Severity::Problem, Damaged(name, file) + ". Copy " + name + " from Quayside's release again.");
            break;
        case LibraryFile::State::Whole:
            Add(Severity::Fine, name + " is there.");
            break;
        }
    }
    // The test of the internal name is needed because bridge_ also describes the game's own
    // library, which starts no plug-ins.
    if (bridge_ && bridge_->export_name == kBridgeExportName) {
        // Three answers are possible: nothing means they will be started, a text gives the reason
        // why not, and an empty text means the release was not learnt, in which case no finding is
        // added.
        const auto why = WhyThePlugInsAreNotStarted();
        if (!why)
            Add(Severity::Fine, "mss32.dll starts opbridge.asi and streetflow.asi itself: no plug-in loader is needed.");
        else if (!why->empty())
            Add(Severity::Note, "mss32.dll will not start opbridge.asi and streetflow.asi: it leaves the game "
                                "unpatched, as " + *why + ".");
    }
    CheckSecondCopies();
}

// The bridge starts the plug-ins only once its patch set went in: with the
// game's own library loaded as mss32hooked.dll and a Vice City release that
// vcversion.dll identifies. Nothing when it will start them; an empty text
// when the check could not learn the game's release.
std::optional<std::string> Check::WhyThePlugInsAreNotStarted() {
    if (ReadLibraryFile(*in_.game_folder, kRealSoundLibraryFileName).state != LibraryFile::State::Whole)
        return std::string(kRealSoundLibraryFileName) + " cannot be loaded";
    // Leaves a bracket open, which each return that uses it must close after adding the detail.
    const std::string not_identified = "the game is not a Vice City release that vcversion.dll identifies (";
    if (const std::string trouble = VersionLibraryTrouble(); !trouble.empty()) return not_identified + trouble + ")";
    // Must come before release_ is dereferenced below. It is empty when the game could not be
    // started.
    if (!release_) return std::string();
    if (!IsViceCityRelease(*release_)) return not_identified + ReleaseName(*release_) + ")";
    return std::nullopt;
}

// Plug-in loaders load every .asi file of the game folder and of its scripts
// and plugins folders. A second copy of one of Quayside's there is attached
// besides the one mss32.dll starts: only the copy attached first works, and
// which one that is depends on the loader.
void Check::CheckSecondCopies() {
    for (const std::string subfolder : {"", "scripts\\", "plugins\\"})
        for (const std::string& name : in_.game_folder->FileNames(subfolder)) {
            const std::string lower = AsciiLower(name);
            if (!lower.ends_with(".asi")) continue;
            // A copy can give itself away by its file name or by the product in its version
            // resource, so a renamed one is found too. A damaged file carries no such information
            // here and can be told by its name only.
            const bool own_name = lower == kOpcodePlugInFileName || lower == kTrafficPlugInFileName;
            // Skips the two regular files in the game folder itself. Under the same names in a
            // subfolder, or under another name in the game folder, they are reported.
            if (subfolder.empty() && own_name) continue;  // the ones mss32.dll starts
            const LibraryFile file = ReadLibraryFile(*in_.game_folder, subfolder + name);
            const bool quaysides = file.info && file.info->version && file.info->version->product_name == kProductName;
            if (!own_name && !quaysides) continue;
            Add(Severity::Problem, subfolder + name + " is a second copy of " +
                                       (own_name ? "Quayside's " + lower : std::string("one of Quayside's plug-ins")) +
                                       ": a plug-in loader would load it besides the one mss32.dll starts; only "
                                       "the copy attached first works, and which one that is depends on the "
                                       "loader. Delete it.");
        }
}

// The state that NoteTrafficPiece carries from piece to piece: the number of the line being read,
// starting at 1, the messages for ignored lines, and how many more were only counted.
struct TrafficLines {
    std::size_t line = 1;
    std::vector<std::string> ignored;
    std::size_t more = 0;
};

// Control characters count as blank along with the space, so a line holding just tabs and its line
// end is blank. The cast keeps letters beyond ASCII from turning negative and passing as blank.
bool IsBlankPiece(const char* text) {
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) > ' ') return false;
    return true;
}

// Called back by streetflow's reader for the pieces of the file. `context` must point to the
// TrafficLines that CheckTrafficConfig put into the listener, as it is cast back without a test.
void NoteTrafficPiece(void* context, const char* text, std::size_t kind, streetflow::PieceOutcome outcome) {
    auto& lines = *static_cast<TrafficLines*>(context);
    const std::string piece(text);
    std::string why;
    if (outcome == streetflow::PieceOutcome::TooFewValues && !IsBlankPiece(text))
        why = "it does not give every value of a kind-" + std::to_string(kind) + " line (" +
              ValuesInWords(streetflow::kind_format(kind)) + ")";
    // Blank lines and lines beginning with '#' are left out here, since remarks after the last
    // kind lose nothing.
    if (outcome == streetflow::PieceOutcome::AfterLastKind && !IsBlankPiece(text) && text[0] != '#')
        why = "it comes after all eleven kinds were read";
    if (!why.empty()) {
        // With ten ignored lines, eight get a message of their own and `more` ends at 2, which
        // CheckTrafficConfig turns into one closing finding.
        if (lines.ignored.size() < kMaxLineFindings)
            lines.ignored.push_back("streetflow.cfg line " + std::to_string(lines.line) + " is ignored: " + why + ".");
        else
            ++lines.more;
    }
    // Counts a line only when its end has been seen, so a long line that arrives in several pieces
    // keeps one number. It has to stay below the messages, which use the number of the current
    // line.
    if (!piece.empty() && piece.back() == '\n') ++lines.line;
}

void Check::CheckTrafficConfig() {
    const std::string name = streetflow::kConfigFileName;
    if (!in_.game_folder->ReadFile(name)) {
        if (in_.game_folder->KindOf(name) == EntryKind::Folder)
            Add(Severity::Problem, IsAFolder(name) + ": streetflow keeps its built-in traffic values. Move the folder "
                                                     "away and copy streetflow.cfg from Quayside's release.");
        else
            Add(Severity::Problem, name + " is missing: streetflow keeps its built-in traffic values.");
        return;
    }
    // Filled by streetflow's own reader and then thrown away. What the check wants are the
    // listener's notes and the kind at which the reading ended.
    auto settings = std::make_unique<streetflow::TrafficSettings>(streetflow::default_traffic_settings());
    TrafficLines lines;
    const streetflow::PieceListener listener{&NoteTrafficPiece, &lines};
    std::size_t kind = 1;
    if (!streetflow::read_traffic_config_file(in_.game_folder->PathOf(name).c_str(), *settings, &listener, &kind)) {
        Add(Severity::Problem, name + " cannot be read: streetflow keeps its built-in traffic values.");
        return;
    }
    // `kind` is the one the reader would want next. An end value of 12 means that all eleven were
    // taken; with 5, four were taken, and kind 5 and those after it keep their built-in values.
    const std::size_t taken = kind - 1;
    if (taken == streetflow::kLastKind)
        Add(Severity::Fine, name + ": all eleven kinds of line were taken.");
    else
        Add(Severity::Warning, name + ": " + std::to_string(taken) + " of the eleven kinds of line were taken; kind " +
                                   std::to_string(kind) + " and after keep streetflow's built-in values.");
    for (const std::string& text : lines.ignored) Add(Severity::Warning, text);
    if (lines.more > 0)
        Add(Severity::Warning, "streetflow.cfg: " + std::to_string(lines.more) + " more lines are ignored.");
}

void Check::CheckVersions() {
    struct Shipped {
        std::string name;
        std::optional<FileVersionInfo> version;
    };
    std::vector<Shipped> shipped;
    // A file that is missing or damaged has no `info` and is left out of the comparison, so it
    // cannot pass for one from another release.
    auto look = [&](SetupFolder& folder, const std::string& name) {
        const LibraryFile file = ReadLibraryFile(folder, name);
        if (file.info) shipped.push_back({name, file.info->version});
    };
    look(*in_.launcher_folder, kLauncherFileName);
    if (in_.host_file_exists) {
        // Without this test the game's own mss32.dll would be reported as not being a Quayside
        // file.
        if (bridge_ && bridge_->export_name == kBridgeExportName) look(*in_.game_folder, kBridgeFileName);
        look(*in_.game_folder, kOpcodePlugInFileName);
        look(*in_.game_folder, kTrafficPlugInFileName);
    }

    std::set<std::string> numbers;
    std::string list;
    for (const Shipped& file : shipped) {
        if (!file.version) {
            Add(Severity::Problem, file.name + " carries no version information: it is not from a Quayside release.");
            continue;
        }
        if (file.version->product_name != kProductName)
            Add(Severity::Problem, file.name + " is not a Quayside file (its product is " +
                                       Quoted(file.version->product_name) + ").");
        numbers.insert(file.version->file_version);
        list += (list.empty() ? "" : ", ") + file.name + " " + file.version->file_version;
    }
    // Empty when none of the files carried a version, and then there is nothing to compare.
    if (list.empty()) return;
    if (numbers.size() > 1)
        Add(Severity::Problem, "The files come from different Quayside releases (" + list +
                                   "): install all of them from one release.");
    else
        Add(Severity::Fine, "Versions: " + list + ".");
}

// True only when the launcher would misread the file: it exists, the system's code page is not
// UTF-8, and the raw bytes are UTF-8 with letters beyond ASCII. The bytes come from the file
// again, because the settings already read hold the garbled text.
bool Check::SettingsSavedAsUtf8() {
    if (!in_.settings_file_exists || in_.settings_code_page == kUtf8CodePage) return false;
    const auto bytes = in_.launcher_folder->ReadFile(kSettingsFileName);
    return bytes && IsUtf8WithLettersBeyondAscii(*bytes);
}

// An editor that saves quayside.ini as UTF-8 turns each letter beyond ASCII
// into two to four bytes, which the launcher reads as as many letters of the
// system's code page.
void Check::CheckSettingsEncoding() {
    // UTF-16 has its own way of being recognised and read, so the test for UTF-8 does not apply
    // and the step ends here.
    const SettingsEncoding encoding = in_.settings->Encoding();
    if (encoding == SettingsEncoding::Utf16LittleEndian || encoding == SettingsEncoding::Utf16BigEndian) {
        Add(Severity::Fine, std::string(kSettingsFileName) + " is saved as " + EncodingName(encoding) +
                                ": the launcher reads it so and writes it back the same.");
        return;
    }
    if (!SettingsSavedAsUtf8()) return;
    const SettingsFile& settings = *in_.settings;
    // Collects the keys whose values are affected, so that the finding can point to the lines that
    // matter; at most three are named.
    std::vector<std::string> keys;
    for (const std::string& section : settings.ReadSections())
        for (const auto& [key, value] : settings.KeyLines(section))
            if (HasLettersBeyondAscii(value)) keys.push_back("[" + section + "] " + key);
    if (keys.empty()) return;  // only in comments, which nothing reads
    std::string names;
    for (std::size_t i = 0; i < keys.size() && i < 3; ++i) names += (i ? ", " : "") + keys[i];
    if (keys.size() > 3) names += ", ...";
    // A code page of 0 stands for an unknown one, and the number is then left out of the text.
    const std::string code_page =
        in_.settings_code_page != 0 ? " (code page " + std::to_string(in_.settings_code_page) + ")" : "";
    Add(Severity::Problem, std::string(kSettingsFileName) + " is saved as UTF-8, but the launcher reads it in the "
                           "system's code page" + code_page + ": the letters beyond ASCII in " + names +
                           " come out garbled, and the launch uses them so. Save quayside.ini in the system's code "
                           "page (Notepad: Save As, Encoding \"ANSI\"), or use names without such letters.");
}

void Check::CheckSettingsFile() {
    if (!in_.settings_file_exists) {
        Add(Severity::Note, std::string(kSettingsFileName) +
                                " is missing: the launcher shows its window, every setting is at its default, and "
                                "the first launch writes the file.");
    } else if (in_.settings->Unreadable()) {
        // A UTF-16 file is refused when the system's code page lacks some of its letters.
        const auto bytes = in_.launcher_folder->ReadFile(kSettingsFileName);
        // Looks at the bytes of the file to tell why it was refused. If they cannot be read
        // either, the encoding falls back to Ansi, which leads to the general message. The view
        // points into `bytes` and must not outlive it.
        const SettingsEncoding encoding =
            bytes ? EncodingOfFileBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                  : SettingsEncoding::Ansi;
        if (encoding == SettingsEncoding::Utf16LittleEndian || encoding == SettingsEncoding::Utf16BigEndian)
            Add(Severity::Problem, std::string(kSettingsFileName) + " cannot be read: it is saved as " +
                                       EncodingName(encoding) +
                                       " with letters that the system's code page does not have (or is cut short), "
                                       "so every setting is at its default and the file is never written. Save it "
                                       "as \"ANSI\" (Notepad: Save As, Encoding).");
        else
            Add(Severity::Problem, std::string(kSettingsFileName) + " cannot be read: every setting is at its default.");
    }
    CheckSectionsAndKeys();
    CheckDuplicates();
    // Explains why the report has no findings about values, so that their absence is not taken for
    // approval.
    if (!rehearsed_)
        Add(Severity::Note, std::string("The values of ") + kSettingsFileName +
                                " were not tried: the launch would stop before it reads them.");
}

// The pointer leads into the static list of KnownSettings and stays valid for the rest of the
// program; null means the name is unknown.
const KnownSection* FindKnownSection(const std::string& name) {
    for (const KnownSection& section : KnownSettings())
        if (SameText(section.name, name)) return &section;
    return nullptr;
}

// The nearest of `names` to `name`, when it is near enough to be a slip.
std::optional<std::string> Nearest(const std::string& name, const std::vector<std::string>& names) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const std::string& candidate : names) {
        const std::size_t distance = EditDistance(name, candidate);
        // The strict comparison lets the first of several equally near names win, so the order of
        // the list settles a tie.
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // Allows two slips at least, and one for every three letters of longer names: a name of four
    // letters may differ by 2, one of twelve by 4. Two is also what a pair of swapped letters
    // costs, as in "Bulidings" for "Buildings".
    const std::size_t allowed = std::max<std::size_t>(2, name.size() / 3);
    if (!best || best_distance > allowed) return std::nullopt;
    return best;
}

// Goes by the text of the file and the list of known names alone, so it also works when the game
// could not be started.
void Check::CheckSectionsAndKeys() {
    const SettingsFile& settings = *in_.settings;
    std::vector<std::string> section_names;
    for (const KnownSection& section : KnownSettings()) section_names.push_back(section.name);
    for (const std::string& name : settings.ReadSections()) {
        const KnownSection* known = FindKnownSection(name);
        if (known == nullptr) {
            const auto nearest = Nearest(name, section_names);
            Add(Severity::Problem, "[" + name + "] is no section of " + kSettingsFileName + "; its keys are ignored" +
                                       (nearest ? " (did you mean [" + *nearest + "]?)" : "") + ".");
            continue;
        }
        // An empty list of keys means that the section takes any key, so no name in it can be
        // wrong.
        if (known->keys.empty()) continue;
        std::vector<std::string> key_names;
        for (const KnownKey& key : known->keys) key_names.push_back(key.name);
        // Keeps a key that stands several times in the section from being reported more than once;
        // that it is repeated is left to CheckDuplicates.
        std::set<std::string> reported;
        for (const std::string& key : settings.ReadSection(name)) {
            const bool listed = std::any_of(known->keys.begin(), known->keys.end(),
                                            [&](const KnownKey& k) { return SameText(k.name, key); });
            if (listed || !reported.insert(AsciiLower(key)).second) continue;
            std::string hint;
            if (const auto nearest = Nearest(key, key_names)) hint = " (did you mean " + *nearest + "?)";
            // A key that exists in another section outranks a similar name in this one, so it
            // overwrites the hint. "HeliHeight" under [Exe] is answered with "it belongs in
            // [Misc]".
            for (const KnownSection& other : KnownSettings())
                for (const KnownKey& k : other.keys)
                    if (&other != known && SameText(k.name, key)) hint = " (it belongs in [" + std::string(other.name) + "])";
            Add(Severity::Problem, "[" + std::string(known->name) + "] " + key + " is no key of that section and is "
                                       "ignored" + hint + ".");
        }
    }
}

void Check::CheckDuplicates() {
    const SettingsFile& settings = *in_.settings;
    for (const std::string& section : settings.ReadSections()) {
        std::map<std::string, std::size_t> counts;
        // Keeps the first spelling of each key in the order of the file, which the map of
        // lower-case names would lose. "Peds" followed by "peds" gives one entry, "Peds", with a
        // count of 2.
        std::vector<std::string> order;
        for (const auto& [key, value] : settings.KeyLines(section))
            if (counts[AsciiLower(key)]++ == 0) order.push_back(key);
        for (const std::string& key : order) {
            const std::size_t count = counts[AsciiLower(key)];
            if (count < 2) continue;
            Add(Severity::Warning, "[" + section + "] " + key + " is given " + std::to_string(count) +
                                       " times; the value that counts is the first, " +
                                       Quoted(settings.ReadString(section, key, "")) + ".");
        }
    }
}

void Check::CheckValuesRead(const std::vector<SettingRead>& reads, const std::set<std::string>& culprits) {
    const SettingsFile& settings = *in_.settings;
    // Starts with the fatal keys: they were removed from the rehearsal's copy only, so they still
    // exist in these settings and would otherwise be reported twice. The launch may read a key
    // several times; the set lets it through once.
    std::set<std::string> done = culprits;
    for (const SettingRead& read : reads) {
        // A string cannot be malformed, and a key that is not in the file has its default, so
        // neither needs a look.
        if (read.kind == SettingKind::String || !settings.ValueExists(read.section, read.key)) continue;
        if (!done.insert(AsciiLower(read.section + "\n" + read.key)).second) continue;
        const std::string value = settings.ReadString(read.section, read.key, "");
        const std::string name = "[" + read.section + "] " + read.key + "=" + value;
        if (read.kind == SettingKind::Float) {
            // The separator comes from the settings, as what counts as a number depends on it. An
            // empty value gets no warning.
            if (!value.empty() && !SettingsFile::ParseFloat(value, settings.DecimalSeparator()))
                Add(Severity::Warning, name + " is not a number: the launch uses the default, " + read.default_text + ".");
            continue;
        }
        const auto number = SettingsFile::ParseInteger(value);
        if (!number) {
            Add(Severity::Warning, name + " is not a whole number: the launch uses the default, " + read.default_text + ".");
            continue;
        }
        // Shows what arrives in the game: 300 is cut to 44 and -1 becomes 255.
        if (read.kind == SettingKind::LowByte && (*number < 0 || *number > 255))
            Add(Severity::Warning, name + " does not fit in a byte: the game gets its low byte, " +
                                       std::to_string(*number & 0xFF) + ".");
    }
}

void Check::CheckKeysNotRead(const std::vector<SettingRead>& reads, const std::set<std::string>& culprits) {
    const SettingsFile& settings = *in_.settings;
    // The fatal keys count as read: the launch did read them, but the last rehearsal ran without
    // them in the file.
    std::set<std::string> read_keys = culprits;
    for (const SettingRead& read : reads) read_keys.insert(AsciiLower(read.section + "\n" + read.key));
    for (const KnownSection& section : KnownSettings()) {
        std::set<std::string> reported;
        for (const std::string& key : settings.ReadSection(section.name)) {
            // The section's own reader applies where no keys are listed; a key found in the list
            // replaces it with its own.
            KeyReader reader = section.any_key_reader;
            bool listed = section.keys.empty();
            for (const KnownKey& known : section.keys)
                if (SameText(known.name, key)) {
                    reader = known.reader;
                    listed = true;
                }
            // Three reasons to say nothing: an unlisted key has been reported by
            // CheckSectionsAndKeys, a key meant for start-up or the editor is not expected in a
            // launch, and a key that was read is in use.
            if (!listed || reader != KeyReader::Launch || read_keys.count(AsciiLower(std::string(section.name) + "\n" + key)))
                continue;
            if (!reported.insert(AsciiLower(key)).second) continue;
            Add(Severity::Warning, "[" + std::string(section.name) + "] " + key +
                                       " is not used by the launch with this game and these settings.");
        }
    }
}

}  // namespace

// Reads a file once and sorts it into one of the states that the steps above switch on. The bytes
// are kept for a damaged file as well, while `info` is filled for a whole one only, so callers may
// use it without a further test in the Whole case alone.
LibraryFile ReadLibraryFile(SetupFolder& folder, const std::string& name) {
    LibraryFile library;
    auto bytes = folder.ReadFile(name);
    // The default state is left as it is when the name is neither a folder nor a file, and callers
    // treat that as missing. A file that exists but gave no bytes is unreadable.
    if (!bytes) {
        const EntryKind kind = folder.KindOf(name);
        if (kind == EntryKind::Folder) library.state = LibraryFile::State::Folder;
        if (kind == EntryKind::File) library.state = LibraryFile::State::Unreadable;
        return library;
    }
    library.bytes = std::move(*bytes);
    const auto info = ReadPeImage(library.bytes);
    // Assumed until all the tests below have passed. Emptiness comes first because such a file
    // would otherwise be described as no Windows library, which hides the simpler reason.
    library.state = LibraryFile::State::Damaged;
    if (library.bytes.empty())
        library.damage = "the file is empty";
    else if (!info)
        library.damage = "it is not a Windows library";
    else if (info->cut_short)
        library.damage = "the file is cut short";
    else if (info->imports_damaged)
        library.damage = "its table of imports is broken";
    else
        library.state = LibraryFile::State::Whole;
    if (library.state == LibraryFile::State::Whole) library.info = info;
    return library;
}

// Gives the names in the order of the bridge's list and compares them with their letter case. An
// empty result means that the library can stand in for all the sound functions.
std::vector<std::string> MissingSoundFunctions(const PeImageInfo& info) {
    std::vector<std::string> missing;
    for (const char* name : kSoundExportNames)
        if (std::find(info.exports.begin(), info.exports.end(), name) == info.exports.end()) missing.push_back(name);
    return missing;
}

std::size_t SoundFunctionCount() { return std::size(kSoundExportNames); }

// ---- the names of quayside.ini ----

const std::vector<KnownSection>& KnownSettings() {
    using R = KeyReader;
    // Built at the first call and then kept, so references and pointers into the list stay valid.
    // FindKnownSection relies on that.
    static const std::vector<KnownSection> kSections = [] {
        std::vector<KnownKey> hud;
        // The [HUD] keys are generated, three for each element, through HUDColorKeyOf, so the list
        // follows a change of the element count by itself.
        for (int element = 0; element < kHUDElementCount; ++element)
            for (int channel = 0; channel < 3; ++channel) hud.push_back({HUDColorKeyOf(element, channel).key, R::Launch});
        // The tag of a key says who reads it. Only those tagged Launch are expected among the
        // reads of a rehearsal, so a wrong tag either hides a useless key or reports a useful one
        // as unused.
        return std::vector<KnownSection>{
            {"Exe",
             {{"Path", R::StartUp},
              {"Params", R::StartUp},
              {"ShowConfig", R::StartUp},
              {"OfferInstall", R::StartUp},
              {"LangRus", R::Launch},
              {"ChangeTaskBar", R::Editor},
              {"AppIcon", R::Editor},
              {"AppText", R::Editor},
              {"AudioScan", R::Editor}}},
            {"Misc",
             {{"Streaming", R::Launch},
              {"Buildings", R::Launch},
              {"Dummys", R::Launch},
              {"PtrNode", R::Launch},
              {"EntryInfoNode", R::Launch},
              {"Peds", R::Launch},
              {"Vehicules", R::Launch},
              {"Treadables", R::Launch},
              {"Objects", R::Launch},
              {"AudioScriptObj", R::Launch},
              {"ColModel", R::Launch},
              {"HeliHeight", R::Launch},
              {"UserPath", R::Launch},
              {"DisableScrollObj", R::Launch},
              {"ChangeStats", R::Launch},
              {"ChangeAppearance", R::Launch},
              {"VisibleWaterOpacity", R::Launch},
              {"AddDoors", R::Editor}}},
            {"Weapons",
             {{"Cop1", R::Launch},
              {"Cop2", R::Launch},
              {"Army1", R::Launch},
              {"Army2", R::Launch},
              {"EntWeap1", R::Launch},
              {"EntWeap2", R::Launch}}},
            {"Debug",
             {{"UseDebugSCM", R::StartUp},
              {"WindowsDebug", R::Editor},
              {"BetterDebug", R::Editor},
              {"SaveLog", R::Editor},
              {"Thread", R::Editor}}},
            {"HUD", hud},
            {"WavePath", {}},
            {"WaveTable", {}},
            {"Cutscenes", {}},
            {"CutExp",
             {{"Enabled", R::Editor},
              {"0", R::Editor},
              {"1", R::Editor},
              {"2", R::Editor},
              {"3", R::Editor},
              {"4", R::Editor}}},
            {"Objects", {}, R::Editor},
            {"CarHandling", {}},
        };
    }();
    return kSections;
}

// Counts the single-letter insertions, deletions and replacements that turn one name into the
// other, ignoring ASCII letter case. One row of the usual table is enough, as a cell depends only
// on its left, upper and upper-left neighbours. "Ped" against "Peds" gives 1, and against an empty
// name the result is the length of the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    const std::string x = AsciiLower(a), y = AsciiLower(b);
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            // The old value is saved before it is overwritten, because it is the upper-left
            // neighbour of the next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

bool AsksForCheck(const std::vector<std::string>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const std::string& parameter) { return SameText(parameter, kCheckSwitch); });
}

std::size_t SetupReport::Count(Severity severity) const {
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                  [severity](const Finding& f) { return f.severity == severity; }));
}

// Notes and OK findings are not counted, so a report made up of those alone says "No problem
// found." One stop and two problems give "1 thing stops the launch, 2 problems."
std::string SetupReport::Summary() const {
    const std::size_t stops = Count(Severity::LaunchStops), problems = Count(Severity::Problem),
                      warnings = Count(Severity::Warning);
    if (stops + problems + warnings == 0) return "No problem found.";
    auto counted = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text;
    if (stops > 0) text += counted(stops, "thing stops the launch", "things stop the launch");
    if (problems > 0) text += (text.empty() ? "" : ", ") + counted(problems, "problem", "problems");
    if (warnings > 0) text += (text.empty() ? "" : ", ") + counted(warnings, "warning", "warnings");
    return text + ".";
}

std::string SetupReport::LineOf(const Finding& finding) {
    // Indexed by the number of the severity, so the labels must stay in the order of the
    // enumerators; a new severity needs a label at its place.
    static constexpr const char* kLabels[] = {"Stops the launch: ", "Problem: ", "Warning: ", "Note: ", "OK: "};
    return kLabels[static_cast<int>(finding.severity)] + finding.text;
}

// The limit applies to the findings alone; the summary and the optional second line come on top.
// With twelve findings and a limit of ten, ten are shown, followed by "... and 2 more".
std::string SetupReport::Text(std::size_t max_lines, const std::string& second_line) const {
    std::string text = Summary() + "\r\n";
    if (!second_line.empty()) text += second_line + "\r\n";
    std::size_t shown = 0;
    for (const Finding& finding : findings) {
        // Tested before a finding is written, so a report with exactly as many findings as the
        // limit gets no closing line.
        if (shown == max_lines) {
            text += "... and " + std::to_string(findings.size() - shown) + " more in " + kCheckReportFileName + ".\r\n";
            break;
        }
        text += LineOf(finding) + "\r\n";
        ++shown;
    }
    return text;
}

namespace {

// The box's text is at most about 5/8 of the work area wide; its icon and the
// margins beside the text take this much of that.
constexpr int kBoxIconAndMargins = 80;
// The caption, the margins above and below the text and the button row, in
// lines of the message font (about 7 on the systems' own layouts; one more
// to be safe).
constexpr int kBoxFrameLines = 8;

// With a work area 1920 wide and characters 7 wide, the text may take 1200 - 80 = 1120, which
// makes 160 characters a line.
std::size_t CharactersPerLine(const CheckBoxScreen& screen) {
    const int text_width = screen.work_width * 5 / 8 - kBoxIconAndMargins;
    const int characters = text_width / std::max(screen.average_char_width, 1);
    // At least one character, also on a tiny screen: with a width of 0, the loop in
    // WrappedLineCount that breaks long words would make no progress and never end.
    return static_cast<std::size_t>(std::max(characters, 1));
}

}  // namespace

// Estimates how many lines the box needs for a text by wrapping it at blanks. With a width of 10,
// "hello wonderful" takes two lines, as 5 + 1 + 9 is too much for one. An empty text counts as one
// line.
std::size_t WrappedLineCount(const std::string& line, const CheckBoxScreen& screen) {
    const std::size_t width = CharactersPerLine(screen);
    std::size_t lines = 1, used = 0, at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        std::size_t word = end - at;
        if (used > 0 && used + 1 + word > width) {  // the word goes onto the next line
            ++lines;
            used = 0;
        }
        // The blank before a word takes up room only when the word follows another on the same
        // line.
        if (used > 0) ++used;
        // Runs only for a word at the start of a line, since the test above has already moved any
        // other that does not fit. With a width of 10, a word of 25 letters fills two lines and
        // leaves 5 letters on the third.
        while (used + word > width) {  // a word wider than the line is broken
            word -= width - used;
            ++lines;
            used = 0;
        }
        used += word;
        at = end + 1;
    }
    return lines;
}

// Returns how many findings, counted from the first, can be shown below the head lines. With a
// work area 1040 high and lines of 15 there are 69 rows, and 61 after the frame. If all need more
// than that, 60 are left for the head and the findings shown.
std::size_t FindingsThatFit(const std::vector<std::string>& head, const std::vector<std::string>& findings,
                            const CheckBoxScreen& screen) {
    const int rows = screen.work_height / std::max(screen.line_height, 1) - kBoxFrameLines;
    std::size_t budget = static_cast<std::size_t>(std::max(rows, 0));
    std::size_t used = 0;
    for (const std::string& line : head) used += WrappedLineCount(line, screen);
    std::vector<std::size_t> costs;
    std::size_t all = used;
    for (const std::string& line : findings) {
        costs.push_back(WrappedLineCount(line, screen));
        all += costs.back();
    }
    // Must be asked before a line is set aside for the closing text, so that a report which just
    // fits is shown in full.
    if (all <= budget) return findings.size();
    // Not all fit: one line goes to "... and N more".
    budget = budget > 0 ? budget - 1 : 0;
    // Stops at the first finding that does not fit, even if a later, shorter one would. The
    // findings shown are then the first ones without a gap, which is what the limit of
    // SetupReport::Text expects.
    std::size_t shown = 0;
    while (shown < costs.size() && used + costs[shown] <= budget) used += costs[shown++];
    return shown;
}

// A Check serves for one run only, as its members carry results from step to step and would mix
// two runs.
SetupReport RunSetupCheck(const SetupCheckInput& input) { return Check(input).Run(); }

}  // namespace quayside
