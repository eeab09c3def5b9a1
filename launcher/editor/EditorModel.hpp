// The settings editor without its window (module uQuaysideEdit): what each
// page shows, loaded from the host and the settings document, and every verb
// with what it writes to or deletes from the document. The window TfrmEXEEdit
// shows this state and hands the user's actions to it. Platform-neutral.
//
// The rule behind the new-value boxes: what a box shows is what the next
// launch leaves in the host, and what the user enters is what the launch
// applies. A box therefore shows its key, or the launch's own default when
// the key is absent, and accepts exactly the values that the launch applies
// unchanged; anything else is refused and not stored. A box's changes come
// one key press at a time: a value is stored only while the whole entry is
// one the box takes, and otherwise the value from before the typing stays.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/SettingsFile.hpp"
#include "launcher/editor/EditorLists.hpp"
#include "launcher/editor/HostTables.hpp"
#include "launcher/memory/GTAGroups.hpp"

namespace quayside {

class TGTAMemory;

// The boxes of the editor that hold one setting each, in screen order.
enum class Box : int {
    // System
    LimStreaming,
    UserPath,
    AppIcon,
    AppText,
    // Map
    ParamHeliHeight,
    LimPtrNode,
    LimEntryInfoNode,
    LimPeds,
    LimVehicules,
    LimBuildings,
    LimTreadables,
    LimObjects,
    LimDummys,
    LimAudioScriptObj,
    LimColModel,
    // Weapons
    WeapCop1,
    WeapCop2,
    WeapArmy1,
    WeapArmy2,
    WeapEnt1,
    WeapEnt2,
    // Debug
    DebugThread,
    // Appearance: the 36 HUD colour channels (tag = element * 3 + channel), the water
    HUDFirst,
    HUDLast = HUDFirst + 35,
    VisWaterOpacity,
    Count
};
inline constexpr int kBoxCount = static_cast<int>(Box::Count);
inline constexpr int kHUDColorGroups = 12;  // the editor has no boxes for the wanted-level blink
constexpr Box HUDBox(int tag) { return static_cast<Box>(static_cast<int>(Box::HUDFirst) + tag); }

enum class Check : int {
    AddRussian,
    DisableScrollObj,
    ChangeStats,
    ChangeTaskBar,
    WindowsDebug,
    UseDebugSCM,
    ExceptEnable,
    SaveDebugLog,
    DebugThread,
    ChangeApperance,
    AudioBypassCD,
    AddCutscenes,
    AddDoors,
    Count
};
inline constexpr int kCheckCount = static_cast<int>(Check::Count);

// Parts of pages shown only while a check box is checked.
enum class Group : int { TaskbarParameters, DebugOptions, ThreadName, AppearancePages };

// How a box stores what is typed into it.
enum class BoxRule {
    LaunchValue,     // always applied by the launch: store what is typed; Restore deletes the key
    Weapon,          // always applied, same default everywhere: store what is typed
    DefaultDeletes,  // the default (letter case aside) deletes the key, anything else is stored
    HUDChannel,      // the default deletes the key, any other value is stored
    ZeroDeletes,     // 0 deletes the key, any other value is stored; Restore deletes it
    Thread,          // stored while "Debug Thread" is checked
};

enum class BoxType { Integer, Float, Text };

struct BoxSpec {
    std::string name;   // the control's name
    std::string label;  // what the page calls it
    const char* section;
    std::string key;
    BoxType type;
    BoxRule rule;
    double min = 0;
    double max = 0;      // numbers: the range the launch applies unchanged
    int max_length = 0;  // characters the box takes
    std::string default_text;  // what the launch (or the editor) uses without the key
    bool has_original = false;  // shown beside the host's own value
};
const BoxSpec& SpecOf(Box box);

struct CheckSpec {
    const char* name;
    const char* caption;
    const char* hint;
    const char* section;
    const char* key;
    bool default_value;
};
const CheckSpec& SpecOf(Check check);

class EditorModel {
public:
    EditorModel(TGTAMemory& memory, SettingsFile& settings);

    // Opening the window: keeps the document as it is for Cancel, then, only
    // on a Vice City host, loads every page and stores "ChangeAppearance".
    void Open();
    // Whether the host's values were loaded; otherwise every page is empty,
    // nothing can be edited and Notice() says why.
    bool Loaded() const { return loaded_; }
    char DecimalSeparator() const { return settings_.DecimalSeparator(); }
    const std::string& Notice() const { return notice_; }

    // The new value of a box as the launch will apply it, and the host's own
    // value beside it.
    const std::string& Text(Box box) const { return text_[Index(box)]; }
    const std::string& Original(Box box) const { return original_[Index(box)]; }
    int MaxLength(Box box) const;
    // The box's text has changed to `text`. Stored when the box takes the
    // whole of it; otherwise (refused, or empty) the box's key and value are
    // again what they were before this entry began.
    EditResult Edit(Box box, std::string_view text);
    // The user went into a box or left it: the next change begins a new entry.
    void EndEntry() { entry_.reset(); }
    bool HasRestore(Box box) const;
    void Restore(Box box);

    bool Checked(Check check) const { return checked_[Index(check)]; }
    void SetChecked(Check check, bool checked);
    bool Visible(Group group) const;

    // "&Restore All" of the Appearance page: only while "HUD" is the current
    // appearance page.
    void RestoreAll(bool hud_page_current);
    // The colour that the three boxes of a HUD colour group make.
    TColor HUDColor(int group) const;

    AudioList& Audio() { return audio_; }
    NameList& Objects() { return objects_; }
    NameList& CarHandling() { return car_handling_; }

    // "&Apply": writes the document through `save`; true when written, and
    // the window closes. Otherwise the window stays open.
    bool Apply(const std::function<bool(const SettingsFile&)>& save);
    // "Cancel": the document as it was when the editor opened.
    void Cancel();

private:
    static std::size_t Index(Box box) { return static_cast<std::size_t>(box); }
    static std::size_t Index(Check check) { return static_cast<std::size_t>(check); }

    void LoadParameters(const HostTables& host);
    void LoadAppearance();
    void LoadDebugOptions();
    // Shows a loaded value; a check box or edit whose shown state changes runs
    // its action, as if the user had made the change.
    void LoadCheck(Check check, bool checked);
    void LoadText(Box box, const std::string& text, bool run_action);
    void Click(Check check);
    EditResult Enter(Box box, std::string_view typed);
    EditResult Store(Box box, const std::string& text);
    std::string KeyValueText(Box box) const;
    std::optional<std::string> StoredValue(Box box) const;
    void PutBackEntry();

    // The entry being typed into a box, and the box's value and key (absent:
    // nothing) as they were before it began.
    struct Entry {
        Box box;
        std::string text;
        std::optional<std::string> stored;
    };

    TGTAMemory& memory_;
    SettingsFile& settings_;
    SettingsFile opened_;
    bool loaded_ = false;
    std::string notice_;
    std::optional<Entry> entry_;
    std::array<std::string, kBoxCount> text_{};
    std::array<std::string, kBoxCount> original_{};
    std::array<int, kBoxCount> max_length_{};
    std::array<bool, kCheckCount> checked_{};
    AudioList audio_;
    NameList objects_;
    NameList car_handling_;
};

// Number texts as the editor shows them, in the user's number format.
std::string FormatSingle(float value, char decimal_separator);

}  // namespace quayside
