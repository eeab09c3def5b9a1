/*
 * Holds the state of a settings editor apart from its window: a text for each box, a flag for each
 * check box and the three list pages. Open copies the settings document, reads the host's tables
 * and fills the boxes; the other steps that change anything do nothing until that has succeeded. A
 * typed text goes from Edit through Enter, which checks and normalises it, to Store, which writes
 * or deletes its key at once. Check boxes reach the document through Click in the same way. Apply
 * hands the document to the caller's save function, and Cancel puts back the copy taken by Open.
 */
#include "launcher/editor/EditorModel.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "launcher/AsciiCase.hpp"
#include "launcher/LaunchSequence.hpp"
#include "launcher/Startup.hpp"
#include "launcher/memory/GTAMemory.hpp"

namespace quayside {

namespace {

// Upper bound for the folder name. LoadParameters may lower it to one less than the host's slot: a
// slot of 20 gives min(26, 19) = 19, a slot of 40 leaves 26.
constexpr int kUserPathLength = 26;

// Indexed by the same group number that HUDColorKeyOf takes, so a caption moved here without its
// keys would label another colour.
const char* const kHUDGroupCaptions[kHUDColorGroups] = {
    "Money Text Color",  "Health Text Color", "Heart Icon Color",  "Armor Text Color",
    "Shield Icon Color", "Wanted Star Color", "Wanted Slot Color", "Zone Text Color",
    "Car Text Color",    "Time Text Color",   "Ammo Text Color",   "Wasted Text Color",
};
const char* const kChannels[3] = {"R", "G", "B"};

// SpecOf uses the Box value as an index into this list, so the entries must stay in the order of
// the enum. An entry inserted on one side alone shifts the key, range and default of the boxes
// after it.
std::vector<BoxSpec> MakeBoxSpecs() {
    using T = BoxType;
    using R = BoxRule;
    // The digit count follows from the maximum: 255 needs three characters, 65535 needs five.
    auto limit = [](const char* name, const char* label, const char* key, int max, int default_value) {
        const int digits = max > 255 ? 5 : 3;
        return BoxSpec{std::string("edtLim") + name + "N", label, "Misc", key, T::Integer, R::LaunchValue, 0, double(max),
                       digits, std::to_string(default_value), true};
    };
    // Weapon boxes take 0 to 36 in two characters. Their rule gives them no Restore, and a default
    // typed in is stored like another number.
    auto weapon = [](const char* name, const char* label, const char* key, int default_value) {
        return BoxSpec{std::string("edtWeap") + name, label, "Weapons", key, T::Integer, R::Weapon, 0, 36, 2,
                       std::to_string(default_value), false};
    };
    std::vector<BoxSpec> specs{
        limit("Streaming", "Streaming", "Streaming", 255, 45),
        {"edtUserPathN", "User Folder", "Misc", "UserPath", T::Text, R::LaunchValue, 0, 0, kUserPathLength,
         kModUserFolder, true},
        {"edtAppIcon", "Icon", "Exe", "AppIcon", T::Text, R::DefaultDeletes, 0, 0, 255, "icons\\app.ico", false},
        {"edtAppText", "Text", "Exe", "AppText", T::Text, R::DefaultDeletes, 0, 0, 255, "Quayside", false},
        {"edtParamHeliHeightN", "Helicopter Height", "Misc", "HeliHeight", T::Float, R::LaunchValue, -FLT_MAX, FLT_MAX,
         16, "500", true},
        limit("PtrNode", "PtrNode", "PtrNode", 65535, 50000),
        limit("EntryInfoNode", "EntryInfoNode", "EntryInfoNode", 65535, 5400),
        limit("Peds", "Peds", "Peds", 65535, 140),
        limit("Vehicules", "Vehicles", "Vehicules", 255, 110),
        limit("Buildings", "Buildings", "Buildings", 65535, 9000),
        limit("Treadables", "Treadables", "Treadables", 255, 100),
        limit("Objects", "Objects", "Objects", 65535, 500),
        limit("Dummys", "Dummys", "Dummys", 65535, 3000),
        limit("AudioScriptObj", "AudioScriptObj", "AudioScriptObj", 65535, 256),
        limit("ColModel", "ColModel", "ColModel", 65535, 6000),
        weapon("Cop1", "Cop Primary Weapon", "Cop1", 17),
        weapon("Cop2", "Cop Secondary Weapon", "Cop2", 17),
        weapon("Army1", "Army Primary Weapon", "Army1", 26),
        weapon("Army2", "Army Secondary Weapon", "Army2", 26),
        weapon("Ent1", "Police Entrance Weapon", "EntWeap1", 21),
        weapon("Ent2", "Caddy Entrance Weapon", "EntWeap2", 3),
        {"edtDebugThread", "Thread Name", "Debug", "Thread", T::Text, R::Thread, 0, 0, 7, "", false},
    };
    // A tag counts channels across the groups: tag 7 is group 7 / 3 = 2, channel 7 % 3 = 1, which
    // gives "Heart Icon Color G". HUDColor reverses this with group * 3 + channel.
    for (int tag = 0; tag < kHUDColorGroups * 3; ++tag) {
        const HUDColorKey& key = HUDColorKeyOf(tag / 3, tag % 3);
        specs.push_back({"edtHUD" + std::to_string(tag),
                         std::string(kHUDGroupCaptions[tag / 3]) + " " + kChannels[tag % 3], "HUD", key.key,
                         T::Integer, R::HUDChannel, 0, 255, 3, std::to_string(key.default_value), false});
    }
    // Comes after the colour boxes because its place in the list has to match its Box value.
    specs.push_back({"edtVisWaterOpacity", "Visible Water Layer Opacity", "Misc", "VisibleWaterOpacity", T::Float,
                     R::ZeroDeletes, 0, 100, 6, "0", false});
    return specs;
}

// Indexed by Check, so the rows must follow the enum. Where a row's key is read with ReadBool, its
// last value equals the default passed there; the load methods spell that default out again, so a
// change has to be made in both places. chkDebugThread shares its key with the thread name box and
// is read by whether the key exists.
const CheckSpec kCheckSpecs[kCheckCount] = {
    {"chkAddRussian", "Use Russian language",
     "When this option is checked, Russian fonts and language will be used instead of English", "Exe", "LangRus",
     false},
    {"chkDisableScrollObj", "Disable Vice City Animated Objects",
     "When this option is checked, the launcher will disable escalators and scrolling stadium text", "Misc",
     "DisableScrollObj", true},
    {"chkChangeStats", "Change Stats Values",
     "When this option is checked, the launcher will adjust some of the values on the Stats screen to the GTA3 "
     "counterparts",
     "Misc", "ChangeStats", true},
    {"chkChangeTaskBar", "Change Taskbar Text and Icon",
     "Selecting this option will change the caption of Quayside window to \"Quayside\", but some programs (most "
     "likely trainers) might not work with Quayside as a result",
     "Exe", "ChangeTaskBar", true},
    {"chkWindowsDebug", "Enable Windows Debugging Output",
     "When this option is checked, Quayside will print debug information into Windows Debug output buffer.", "Debug",
     "WindowsDebug", true},
    {"chkUseDebugSCM", "Use Debug Script", "When this option is checked, DBUG.SCM will be used instead of MAIN.SCM.",
     "Debug", "UseDebugSCM", false},
    {"chkExceptEnable", "Enable Crash Report Handler",
     "If Quayside crashes and this option is enabled, you will see the report with debug information which might be "
     "helpful in tracking the bug.",
     "Debug", "BetterDebug", true},
    {"chkSaveDebugLog", "Save log to disk", "", "Debug", "SaveLog", true},
    {"chkDebugThread", "Debug Thread", "", "Debug", "Thread", false},
    {"chkChangeApperance", "Change Vice City Appearance",
     "When this option is checked, HUD, main menu and other UI elements are changed to match GTA3", "Misc",
     "ChangeAppearance", true},
    {"chkAudioBypassCD", "Bypass CD Scan",
     "When this option is checked, the game will not ask for CD if some audio files are not present on the 'Play CD "
     "Disk'",
     "Exe", "AudioScan", true},
    {"chkAddCutscenes", "Add Cutscenes", "When this option is checked, 5 new cutscenes can be added in Purple slots",
     "CutExp", "Enabled", true},
    {"chkAddDoors", "Add Doors",
     "When this option is checked, the following Vice City objects are transformed into door objects:\n"
     "doc_crane_cab0\ndoc_crane_cab01\ndoc_crane_cab02\ndoc_crane_cab03\nboatcranelg0\nhtl_fan_rotate_nt\n"
     "htl_fan_rotate_dy\nEsc_step\nyt_main_body\nyt_main_body2",
     "Misc", "AddDoors", true},
};

// Strips spaces and tabs at both ends and keeps those inside. A text of nothing else comes back
// empty, which Enter reports as Incomplete for number boxes.
std::string Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Builds the message from the box's own range, as in "Streaming takes a whole number from 0 to
// 255." A float box whose maximum is FLT_MAX gets a worded limit instead of a range. Meant for
// number boxes: a text box has no range, and Enter words its length refusal itself.
EditResult Refusal(const BoxSpec& field) {
    char range[96];
    if (field.type == BoxType::Integer)
        std::snprintf(range, sizeof range, "a whole number from %d to %d", static_cast<int>(field.min),
                      static_cast<int>(field.max));
    else if (field.max < FLT_MAX)
        std::snprintf(range, sizeof range, "a number from %g to %g", field.min, field.max);
    else
        std::snprintf(range, sizeof range, "a number of at most 3.4E38 either way");
    return {EditOutcome::Refused, field.label + " takes " + range + "."};
}

// A whole number of decimal digits, with a sign; nothing when the text is
// something else or too long to be one.
std::optional<long long> WholeNumber(const std::string& text) {
    // An empty text is allowed here: index 0 of an empty string reads as the terminating zero, and
    // the next line then returns nothing. A lone sign ends there too.
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // At most 12 digits after the sign keeps the value far inside long long, so strtoll cannot
    // overflow and the range check in Enter sees the true number. Leading zeros count towards the
    // 12.
    if (i == text.size() || text.size() - i > 12) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

// The list is built on the first call and then kept, so references to its entries stay valid. The
// index is not checked: the argument must be a real box.
const BoxSpec& SpecOf(Box box) {
    static const std::vector<BoxSpec> kSpecs = MakeBoxSpecs();
    return kSpecs[static_cast<std::size_t>(box)];
}

const CheckSpec& SpecOf(Check check) { return kCheckSpecs[static_cast<std::size_t>(check)]; }

std::string FormatSingle(float value, char decimal_separator) {
    // The shortest text that reads back as the same single.
    char buffer[64];
    // Tries one significant digit, then two, and so on; nine are enough to tell any two singles
    // apart, so a finite value matches by the last round. 0.1f stops at "0.1" and does not show
    // the digits of its double.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*G", precision, static_cast<double>(value));
        if (static_cast<float>(std::strtod(buffer, nullptr)) == value) break;
    }
    // The buffer may hold exponent form: 500 stops at precision 1 as "5E+02". Reading it back
    // passes the number 500 on, and FormatFloat chooses the notation and the separator.
    return SettingsFile::FormatFloat(std::strtod(buffer, nullptr), decimal_separator);
}

// The three lists keep a reference to the same document, which must therefore outlive the model.
EditorModel::EditorModel(TGTAMemory& memory, SettingsFile& settings)
    : memory_(memory),
      settings_(settings),
      audio_(settings),
      objects_(settings, NameList::Kind::Objects),
      car_handling_(settings, NameList::Kind::CarHandling) {
    // Lengths are copied out of the shared specs because the one for the user folder depends on
    // the host and is adjusted in LoadParameters.
    for (int i = 0; i < kBoxCount; ++i) max_length_[static_cast<std::size_t>(i)] = SpecOf(static_cast<Box>(i)).max_length;
}

void EditorModel::Open() {
    // Taken before anything is loaded, since loading can itself write or delete keys through Click
    // and Store. Cancel undoes those changes as well, and has a copy to return to even when the
    // host is not recognised.
    opened_ = settings_;
    loaded_ = memory_.IsViceCity();
    if (!loaded_) {
        // One line: the status line is one line high and cuts what does not fit.
        notice_ = "Game values unavailable: not a Vice City release Quayside knows, or vcversion.dll is missing.";
        return;
    }
    const HostTables host = ReadHostTables(memory_);
    LoadParameters(host);
    // LoadWavePaths and LoadShortNames for cutscenes and sounds.
    LoadCheck(Check::AddCutscenes, settings_.ReadBool("CutExp", "Enabled", true));
    // The check box has to be loaded before the list, which takes its state as an argument.
    audio_.Load(host, Checked(Check::AddCutscenes));
    // LoadObjects.
    objects_.Load(host.object_names);
    LoadCheck(Check::AddDoors, settings_.ReadBool("Misc", "AddDoors", true));
    LoadAppearance();
    LoadDebugOptions();
    car_handling_.Load(host.handling_names);
    // LoadCheck skips Click when the flag already has the value read. This call writes the
    // ChangeAppearance key in either case.
    Click(Check::ChangeApperance);
}

// Gives the text a box shows for its key. Numbers are read as numbers and formatted again, with
// the spec's default text converted to serve as the fallback, so a missing key shows its default
// without being created.
std::string EditorModel::KeyValueText(Box box) const {
    const BoxSpec& field = SpecOf(box);
    switch (field.type) {
    case BoxType::Integer:
        return std::to_string(
            settings_.ReadInteger(field.section, field.key, static_cast<std::int32_t>(std::atoi(field.default_text.c_str()))));
    case BoxType::Float:
        return SettingsFile::FormatFloat(settings_.ReadFloat(field.section, field.key, std::atof(field.default_text.c_str())),
                                         settings_.DecimalSeparator());
    case BoxType::Text:
        break;
    }
    return settings_.ReadString(field.section, field.key, field.default_text);
}

void EditorModel::LoadParameters(const HostTables& host) {
    const HostLimits& limits = host.limits;
    // original_ takes the host's own values, while the boxes further down are filled from the
    // settings document; the two may differ.
    original_[Index(Box::LimBuildings)] = std::to_string(limits.buildings);
    original_[Index(Box::LimDummys)] = std::to_string(limits.dummys);
    original_[Index(Box::LimPtrNode)] = std::to_string(limits.ptr_nodes);
    original_[Index(Box::LimEntryInfoNode)] = std::to_string(limits.entry_info_nodes);
    original_[Index(Box::LimPeds)] = std::to_string(limits.peds);
    original_[Index(Box::LimVehicules)] = std::to_string(limits.vehicules);
    original_[Index(Box::LimTreadables)] = std::to_string(limits.treadables);
    original_[Index(Box::LimObjects)] = std::to_string(limits.objects);
    original_[Index(Box::LimAudioScriptObj)] = std::to_string(limits.audio_script_objects);
    original_[Index(Box::LimColModel)] = std::to_string(limits.col_models);
    original_[Index(Box::LimStreaming)] = std::to_string(limits.streaming_megabytes);
    original_[Index(Box::ParamHeliHeight)] = FormatSingle(limits.helicopter_height, settings_.DecimalSeparator());
    original_[Index(Box::UserPath)] = host.user_folder;
    // The launch writes the folder name into the host's slot: a longer name
    // would be cut.
    if (host.user_folder_slot_length > 0)
        max_length_[Index(Box::UserPath)] =
            std::min(kUserPathLength, static_cast<int>(host.user_folder_slot_length) - 1);

    // Loaded without the store action. Under their rules Store would write a key for each of them,
    // and a setting that was absent would become a stored default just by opening the editor.
    for (const Box box : {Box::LimStreaming, Box::UserPath, Box::ParamHeliHeight, Box::LimPtrNode,
                          Box::LimEntryInfoNode, Box::LimPeds, Box::LimVehicules, Box::LimBuildings, Box::LimTreadables,
                          Box::LimObjects, Box::LimDummys, Box::LimAudioScriptObj, Box::LimColModel, Box::WeapCop1,
                          Box::WeapCop2, Box::WeapArmy1, Box::WeapArmy2, Box::WeapEnt1, Box::WeapEnt2})
        LoadText(box, KeyValueText(box), false);

    LoadCheck(Check::DisableScrollObj, settings_.ReadBool("Misc", "DisableScrollObj", true));
    LoadCheck(Check::ChangeStats, settings_.ReadBool("Misc", "ChangeStats", true));
    LoadCheck(Check::ChangeTaskBar, settings_.ReadBool("Exe", "ChangeTaskBar", true));
    // Icon and caption do run the store action: a text equal to the default has its key deleted,
    // another one is written under its key again.
    LoadText(Box::AppIcon, KeyValueText(Box::AppIcon), true);
    LoadText(Box::AppText, KeyValueText(Box::AppText), true);
    LoadCheck(Check::AudioBypassCD, settings_.ReadBool("Exe", "AudioScan", true));
    LoadCheck(Check::AddRussian, settings_.ReadBool("Exe", "LangRus", false));
}

// Also the second half of RestoreAll, which erases the HUD section first. The colours are loaded
// without storing, so the erased keys stay erased while the boxes show defaults.
void EditorModel::LoadAppearance() {
    LoadCheck(Check::ChangeApperance, settings_.ReadBool("Misc", "ChangeAppearance", true));
    for (int tag = 0; tag < kHUDColorGroups * 3; ++tag) LoadText(HUDBox(tag), KeyValueText(HUDBox(tag)), false);
    LoadText(Box::VisWaterOpacity, KeyValueText(Box::VisWaterOpacity), false);
}

void EditorModel::LoadDebugOptions() {
    LoadCheck(Check::WindowsDebug, settings_.ReadBool("Debug", "WindowsDebug", true));
    LoadCheck(Check::ExceptEnable, settings_.ReadBool("Debug", "BetterDebug", true));
    LoadCheck(Check::SaveDebugLog, settings_.ReadBool("Debug", "SaveLog", true));
    // The box takes lower case only: what it shows is what is stored.
    LoadText(Box::DebugThread, AsciiLower(settings_.ReadString("Debug", "Thread", "")), true);
    // Must follow the loading of the name. If the flag turns on here, Click stores the box's text
    // under the same key; done earlier, it would overwrite the stored name with whatever the box
    // held before.
    LoadCheck(Check::DebugThread, settings_.ValueExists("Debug", "Thread"));
    LoadCheck(Check::UseDebugSCM, settings_.ReadBool("Debug", "UseDebugSCM", false));
}

void EditorModel::LoadCheck(Check check, bool checked) {
    // An equal flag returns before Click, so loading it leaves the key untouched.
    if (checked_[Index(check)] == checked) return;
    checked_[Index(check)] = checked;
    Click(check);
}

void EditorModel::LoadText(Box box, const std::string& text, bool run_action) {
    // An unchanged text also skips the store action, even when run_action is set.
    if (text_[Index(box)] == text) return;
    text_[Index(box)] = text;
    if (run_action) Store(box, text);
}

// ---- boxes ----

int EditorModel::MaxLength(Box box) const { return max_length_[Index(box)]; }

// Weapon and colour boxes have no Restore of their own; the colours go back together through
// RestoreAll.
bool EditorModel::HasRestore(Box box) const {
    const BoxRule rule = SpecOf(box).rule;
    return rule == BoxRule::LaunchValue || rule == BoxRule::ZeroDeletes;
}

EditResult EditorModel::Edit(Box box, std::string_view typed) {
    if (!loaded_) return {};
    // The thread name's key also stands for the check box, so storing a name while the box is
    // unchecked would switch the setting on at the next load.
    if (SpecOf(box).rule == BoxRule::Thread && !Checked(Check::DebugThread)) return {};
    // Remembers text and key from before the first change to this box, and keeps them for further
    // calls on it. With a weapon box at 17, typing 3 stores "3"; 37 is above 36, and both text and
    // key return to the 17 state, not to 3.
    if (!entry_ || entry_->box != box) entry_ = Entry{box, Text(box), StoredValue(box)};
    const EditResult result = Enter(box, typed);
    // The entry stays open after being put back, so a later refusal in the same box returns to the
    // same starting point. Emptying a number box counts as Incomplete and restores the earlier
    // value too.
    if (result.outcome == EditOutcome::Refused || result.outcome == EditOutcome::Incomplete) PutBackEntry();
    return result;
}

// A missing key gives nullopt rather than an empty text, so PutBackEntry can tell a key to delete
// from one to write back.
std::optional<std::string> EditorModel::StoredValue(Box box) const {
    const BoxSpec& field = SpecOf(box);
    if (!settings_.ValueExists(field.section, field.key)) return std::nullopt;
    return settings_.ReadString(field.section, field.key, "");
}

// The entry is no whole value that the box takes: the box's value and key go
// back to what they were before it began, also where a valid beginning of it
// (3 of 37) was stored.
void EditorModel::PutBackEntry() {
    // Needs an open entry; Edit sets one before it calls Enter.
    const BoxSpec& field = SpecOf(entry_->box);
    text_[Index(entry_->box)] = entry_->text;
    if (StoredValue(entry_->box) == entry_->stored) return;
    if (entry_->stored)
        settings_.WriteString(field.section, field.key, *entry_->stored);
    else
        settings_.DeleteKey(field.section, field.key);
}

EditResult EditorModel::Enter(Box box, std::string_view typed) {
    const BoxSpec& field = SpecOf(box);
    switch (field.type) {
    case BoxType::Text: {
        if (static_cast<int>(typed.size()) > MaxLength(box))
            return {EditOutcome::Refused,
                    field.label + " takes at most " + std::to_string(MaxLength(box)) + " characters."};
        // Text is stored with its blanks, unlike the number boxes, which trim.
        return Store(box, field.rule == BoxRule::Thread ? AsciiLower(typed) : std::string(typed));
    }
    case BoxType::Integer: {
        const std::string text = Trim(typed);
        if (text.empty()) return {EditOutcome::Incomplete, {}};
        const std::optional<long long> value = WholeNumber(text);
        if (!value || *value < field.min || *value > field.max) return Refusal(field);
        // Stores the number written anew, so "+007" becomes "7". Store relies on this when it
        // compares a colour with its default character by character.
        return Store(box, std::to_string(*value));
    }
    case BoxType::Float: {
        const std::string text = Trim(typed);
        if (text.empty()) return {EditOutcome::Incomplete, {}};
        const std::optional<double> value = SettingsFile::ParseFloat(text, settings_.DecimalSeparator());
        // The launch applies the number as a single: it must be one.
        const float single = value ? static_cast<float>(*value) : 0.0f;
        // A number too large for a single turns infinite and is refused by isfinite, as is a
        // not-a-number. The range test uses the single, but the text stored below is made from the
        // parsed double.
        if (!value || !std::isfinite(single) || single < field.min || single > field.max) return Refusal(field);
        return Store(box, SettingsFile::FormatFloat(*value, settings_.DecimalSeparator()));
    }
    }
    return {};
}

// Sets the box's text first, then decides by rule between deleting and writing the key, so the box
// shows the text even when its key goes. It checks no range; typed input has passed Enter by then.
EditResult EditorModel::Store(Box box, const std::string& text) {
    const BoxSpec& field = SpecOf(box);
    text_[Index(box)] = text;
    bool deletes = false;
    // The first three rules write the key even when the text equals the default. A launch value
    // loses its key through Restore, the thread name by unchecking its box.
    switch (field.rule) {
    case BoxRule::LaunchValue:
    case BoxRule::Weapon:
    case BoxRule::Thread:
        break;
    case BoxRule::DefaultDeletes:
        deletes = SameText(text, field.default_text);
        break;
    case BoxRule::HUDChannel:
        deletes = text == field.default_text;
        break;
    case BoxRule::ZeroDeletes:
        // Compares the number, not the text, so zero deletes the key however it is written. A text
        // that does not parse counts as zero.
        deletes = SettingsFile::ParseFloat(text, settings_.DecimalSeparator()).value_or(0) == 0;
        break;
    }
    if (deletes) {
        settings_.DeleteKey(field.section, field.key);
        return {EditOutcome::Deleted, {}};
    }
    settings_.WriteString(field.section, field.key, text);
    return {EditOutcome::Stored, {}};
}

void EditorModel::Restore(Box box) {
    if (!loaded_ || !HasRestore(box)) return;
    // The entry ends first, so a refused text typed afterwards cannot bring back the value from
    // before the restore.
    EndEntry();
    const BoxSpec& field = SpecOf(box);
    settings_.DeleteKey(field.section, field.key);
    // The box shows the spec's default, not the host's value in original_.
    text_[Index(box)] = field.default_text;
}

// ---- check boxes ----

void EditorModel::SetChecked(Check check, bool checked) {
    // Setting a flag to the state it already has writes nothing.
    if (!loaded_ || Checked(check) == checked) return;
    checked_[Index(check)] = checked;
    Click(check);
}

// Brings the key in line with the flag; it does not toggle it. Callers change checked_ first.
void EditorModel::Click(Check check) {
    const CheckSpec& field = SpecOf(check);
    const bool checked = Checked(check);
    switch (check) {
    case Check::AudioBypassCD:
    case Check::AddCutscenes:
        // Checked is the default: the key is only there to say "0".
        if (checked)
            settings_.DeleteKey(field.section, field.key);
        else
            settings_.WriteBool(field.section, field.key, false);
        break;
    // Unchecking deletes the key but leaves the name in its box, so checking again stores the same
    // name.
    case Check::DebugThread:
        if (checked)
            Store(Box::DebugThread, Text(Box::DebugThread));
        else
            settings_.DeleteKey(field.section, field.key);
        break;
    default:
        settings_.WriteBool(field.section, field.key, checked);
        break;
    }
}

// Visibility follows the check boxes alone; hiding a group leaves its stored values in place.
bool EditorModel::Visible(Group group) const {
    switch (group) {
    case Group::TaskbarParameters:
        return Checked(Check::ChangeTaskBar);
    case Group::DebugOptions:
        return Checked(Check::ExceptEnable);
    case Group::ThreadName:
        return Checked(Check::DebugThread);
    case Group::AppearancePages:
        return Checked(Check::ChangeApperance);
    }
    return false;
}

// ---- appearance ----

void EditorModel::RestoreAll(bool hud_page_current) {
    if (!loaded_ || !hud_page_current || !Checked(Check::ChangeApperance)) return;
    EndEntry();
    // The colours fall back to their defaults when LoadAppearance reads them again. The opacity
    // and the appearance check box are stored under "Misc" and keep their values.
    settings_.EraseSection("HUD");
    LoadAppearance();
}

TColor EditorModel::HUDColor(int group) const {
    int channels[3];
    // Group 2 reads tags 6, 7 and 8 as red, green and blue. The colour comes from the box texts,
    // so an accepted entry shows at once.
    for (int c = 0; c < 3; ++c) channels[c] = std::atoi(Text(HUDBox(group * 3 + c)).c_str());
    return RGBColor(channels[0], channels[1], channels[2]);
}

// ---- closing ----

bool EditorModel::Apply(const std::function<bool(const SettingsFile&)>& save) { return save(settings_); }

// Puts back the document alone. The box texts, flags and list rows keep what was edited until they
// are loaded again.
void EditorModel::Cancel() {
    EndEntry();
    settings_ = opened_;
}

}  // namespace quayside
