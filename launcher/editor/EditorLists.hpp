// The list pages of the settings editor without their window: "Audio" (wave
// paths with the sound and cutscene names that stand for them), "Objects"
// and "Car Handling". Each row shows the host's own value beside the
// replacement stored in the settings document; a replacement is stored the
// moment it is typed and removed by Restore. Platform-neutral.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/SettingsFile.hpp"
#include "launcher/editor/HostTables.hpp"

namespace quayside {

enum class EditOutcome {
    Stored,      // the value was written to its key
    Deleted,     // the value is the host's (or the default) again: its key is gone
    Incomplete,  // nothing to store yet (an empty number box)
    Refused,     // outside what the launch applies unchanged: not stored
    Ignored,     // nothing to edit (no row selected, box not in use)
};

struct EditResult {
    EditOutcome outcome = EditOutcome::Ignored;
    std::string message;  // why a value was refused
};

struct ListColumn {
    const char* caption;
    int width;
};

// Row kinds of the Audio list: what the short name of a wave is.
enum AudioKind : int {
    kindNoShortName = 0,
    kindSoundName = 1,
    kindCutsceneName = 2,
    kindFinaleCutscene = 3,
    kindExpansionSlot = 4,
};

// Waves 16 to 20 are the five expansion cutscene slots.
inline constexpr int kFirstExpansionWave = 16;
inline constexpr int kExpansionSlotCount = 5;

// The order of a list's rows and its sort state: the units digit is the sorted
// column, the tens digit 1 for descending.
class RowOrder {
public:
    void Reset(int count);
    int Count() const { return static_cast<int>(order_.size()); }
    int RowAt(int position) const { return order_[static_cast<std::size_t>(position)]; }
    int PositionOf(int row) const;
    int SortState() const { return state_; }
    // A click on column `column`'s header; `text(row, column)` gives the text
    // of a column other than 0, `caption(row)` the number of column 0.
    void SortBy(int column, const std::function<int(int row)>& caption,
                const std::function<const std::string&(int row, int column)>& text);

private:
    std::vector<int> order_;
    int state_ = 0;
};

class AudioList {
public:
    struct Row {
        int index = 0;  // wave index, the caption
        int kind = kindNoShortName;
        std::string path;             // what the launch leaves: replacement or host path
        std::string short_name;       // the same for the short name
        std::string host_path;
        std::string host_short_name;
        int key = -1;                 // sound or cutscene index, or expansion slot
        int short_name_limit = 0;     // characters the short-name box takes
    };

    static const std::vector<ListColumn>& Columns();

    explicit AudioList(SettingsFile& settings) : settings_(settings) {}

    // LoadWavePaths, LoadShortNames for cutscenes, then for sounds.
    // `add_cutscenes` is "CutExp"/"Enabled" as the editor shows it.
    void Load(const HostTables& host, bool add_cutscenes);
    void Clear();

    int Count() const { return order_.Count(); }
    const Row& RowAt(int position) const { return rows_[static_cast<std::size_t>(order_.RowAt(position))]; }
    std::string Cell(int position, int column) const;
    static bool Modified(const Row& row);
    int SortState() const { return order_.SortState(); }
    void SortBy(int column);

    // Selection, by position in the shown order; -1 for none.
    void Select(int position);
    int SelectedPosition() const;

    // The boxes right of the list, as the selected row fills them.
    const std::string& PathBox() const { return path_box_; }
    const std::string& ShortNameBox() const { return short_name_box_; }
    bool ShortNameEnabled() const;
    int ShortNameLimit() const;
    static constexpr int kPathLimit = 24;

    EditResult EditPath(std::string_view text);
    EditResult EditShortName(std::string_view text);
    void RestorePath();
    void RestoreShortName();

    struct Verification {
        bool all_found = true;
        int position = -1;      // the first row whose file is missing
        std::string file_name;  // its full name
    };
    // "&Verify Paths": folder of "Exe"/"Path" plus each row's path, in the
    // shown order, up to the first file that does not exist (then selected).
    Verification VerifyPaths(const std::function<bool(const std::string&)>& file_exists);

private:
    Row* Selected();
    void Fill();
    void Assign(Row& row, const HostName& name, int key, int kind, const HostTables& host);
    const std::string& Text(int row, int column) const;

    SettingsFile& settings_;
    std::vector<Row> rows_;
    RowOrder order_;
    int selected_ = -1;  // row, not position
    std::string path_box_;
    std::string short_name_box_;
};

// "Objects" and "Car Handling": one row per host name, the replacement stored
// under the host name as key.
class NameList {
public:
    enum class Kind { Objects, CarHandling };
    struct Row {
        std::string caption;
        std::string host;
        std::string current;
    };

    NameList(SettingsFile& settings, Kind kind) : settings_(settings), kind_(kind) {}

    const std::vector<ListColumn>& Columns() const;
    const char* Section() const;
    int Limit() const;  // characters the box takes

    void Load(const std::vector<std::string>& host_names);
    void Clear();

    int Count() const { return order_.Count(); }
    const Row& RowAt(int position) const { return rows_[static_cast<std::size_t>(order_.RowAt(position))]; }
    std::string Cell(int position, int column) const;
    static bool Modified(const Row& row) { return row.current != row.host; }
    int SortState() const { return order_.SortState(); }
    void SortBy(int column);

    void Select(int position);
    int SelectedPosition() const;
    const std::string& Box() const { return box_; }
    bool BoxEnabled() const;

    EditResult Edit(std::string_view text);
    void Restore();

private:
    Row* Selected();
    const std::string& Text(int row, int column) const;

    SettingsFile& settings_;
    Kind kind_;
    std::vector<Row> rows_;
    RowOrder order_;
    int selected_ = -1;
    std::string box_;
};

}  // namespace quayside
