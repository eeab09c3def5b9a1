/*
 * Builds the editor's rows by laying the settings' values over the names and paths read from the
 * host, and writes each accepted edit to the settings at once. A row keeps the host's value beside
 * the current one, and an edit that matches the host's value deletes the key instead of storing
 * it. Callers speak in shown positions, which RowOrder maps to row indexes; the selection is held
 * as a row index, so it stays on its row through a sort. Load fills the rows first, since edits
 * and restores act on the selected row.
 */
#include "launcher/editor/EditorLists.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "launcher/AsciiCase.hpp"
#include "launcher/Startup.hpp"

namespace quayside {

namespace {

// Orders by lower-cased bytes, taken as unsigned so that bytes from 128 up sort after ASCII
// instead of before it. When one text begins the other, the shorter comes first: "car" before
// "Cargo".
int CompareText(const std::string& a, const std::string& b) {
    const std::size_t length = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(AsciiLower(a[i])), y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The strings are static because Text returns a reference that must outlive the call.
const std::string& ModifiedFlag(bool modified) {
    static const std::string kYes = "Y", kNo = "N";
    return modified ? kYes : kNo;
}

EditResult TooLong(int limit) {
    return {EditOutcome::Refused, "The box takes at most " + std::to_string(limit) + " characters."};
}

// Short names replace a host name inside its slot: 3 characters for a name of
// 1 to 3 (a slot of 4), 7 otherwise, and never more than the slot holds.
int SlotLimit(const HostName& name) {
    // An empty host name falls under the second case and gets 7, which the slot may still lower: a
    // slot of 6 gives 5, and a slot of 0 gives 0, which disables the box.
    const int by_length = name.text.size() >= 1 && name.text.size() <= 3 ? 3 : 7;
    return std::min<int>(by_length, std::max<int>(static_cast<int>(name.slot_length) - 1, 0));
}

}  // namespace

// ---- RowOrder ----

void RowOrder::Reset(int count) {
    // Row i stands at position i again. State 0 reads as column 0 ascending, so a first sort by
    // column 0 after a reset turns it descending.
    order_.resize(static_cast<std::size_t>(count));
    std::iota(order_.begin(), order_.end(), 0);
    state_ = 0;
}

int RowOrder::PositionOf(int row) const {
    const auto found = std::find(order_.begin(), order_.end(), row);
    return found == order_.end() ? -1 : static_cast<int>(found - order_.begin());
}

void RowOrder::SortBy(int column, const std::function<int(int row)>& caption,
                      const std::function<const std::string&(int row, int column)>& text) {
    // The state is the column, plus 10 when descending, so column numbers must stay below 10.
    // Sorting by column 2 three times gives 2, 12 and 2 again; column 3 then gives 3.
    if (column == state_ % 10)
        state_ = state_ >= 10 ? column : column + 10;
    else
        state_ = column;
    const bool descending = state_ >= 10;
    // A stable sort leaves equal rows in their previous order, so sorting by one column and then
    // another keeps the first as the order within ties. Descending swaps the comparison rather
    // than reversing the result, which keeps ties in order too.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        // Column 0 is compared as a number, so 10 follows 9 instead of 1.
        const int order = column == 0 ? caption(a) - caption(b) : CompareText(text(a, column), text(b, column));
        return descending ? order > 0 : order < 0;
    });
}

// ---- AudioList ----

const std::vector<ListColumn>& AudioList::Columns() {
    // The order of these columns is what the column numbers in Cell and Text refer to.
    static const std::vector<ListColumn> kColumns{{"Idx", 45}, {"Mod", 45}, {"Relative Path", 165}, {"Short Name", 118}};
    return kColumns;
}

void AudioList::Clear() {
    rows_.clear();
    order_.Reset(0);
    Select(-1);
}

// Ties a row to an entry of a host name table. The key is the entry's index in that table, not the
// wave's, and it later names the settings key. A second call for the same row replaces the first.
void AudioList::Assign(Row& row, const HostName& name, int key, int kind, const HostTables& host) {
    row.key = key;
    row.kind = kind;
    row.host_short_name = name.text;
    row.short_name_limit = SlotLimit(name);
    // The finale's name must fit two slots, so the smaller one sets the limit: slots of 8 and 4
    // allow 3 characters.
    if (kind == kindFinaleCutscene)
        row.short_name_limit = std::min(row.short_name_limit,
                                        std::max<int>(static_cast<int>(host.finale_slot_length) - 1, 0));
}

// Rebuilds the rows in passes: paths, cutscene names, expansion slots if asked for, then sound
// names. Later passes build on or replace what earlier ones put in a row, so their order matters.
// Loading also changes the settings, since it deletes keys that repeat the host's value.
void AudioList::Load(const HostTables& host, bool add_cutscenes) {
    rows_.clear();
    const int count = static_cast<int>(host.wave_paths.size());
    for (int i = 0; i < count; ++i) {
        Row row;
        row.index = i;
        row.host_path = host.wave_paths[static_cast<std::size_t>(i)];
        const std::string key = std::to_string(i);
        row.path = settings_.ReadString("WavePath", key, row.host_path);
        // A difference in letter case alone counts as no change: the row takes the host's spelling
        // and the key goes.
        if (SameText(row.path, row.host_path)) {
            row.path = row.host_path;
            settings_.DeleteKey("WavePath", key);
        }
        rows_.push_back(std::move(row));
    }

    // A name whose wave lies outside the table has no row to stand for.
    auto row_of = [&](const HostName& name) -> Row* {
        // The pointer stays valid because no row is added after the first pass.
        return name.wave >= 0 && name.wave < count ? &rows_[static_cast<std::size_t>(name.wave)] : nullptr;
    };
    for (int n = 0; n < static_cast<int>(host.cutscene_names.size()); ++n) {
        const HostName& name = host.cutscene_names[static_cast<std::size_t>(n)];
        Row* row = row_of(name);
        if (row == nullptr) continue;
        const bool finale = name.wave == host.finale_wave;
        Assign(*row, name, n, finale ? kindFinaleCutscene : kindCutsceneName, host);
        const std::string key = std::to_string(n);
        row->short_name = settings_.ReadString("Cutscenes", key, name.text);
        if (SameText(row->short_name, name.text)) {
            row->short_name = name.text;
            settings_.DeleteKey("Cutscenes", key);
            // The launch also applies "FIN" alone; then that is what the row shows.
            if (finale && settings_.ValueExists("Cutscenes", "FIN")) {
                // "FIN" is consulted when the numbered key gives no name of its own, so a
                // differing numbered key wins.
                const std::string fin = settings_.ReadString("Cutscenes", "FIN", name.text);
                if (SameText(fin, name.text))
                    settings_.DeleteKey("Cutscenes", "FIN");
                else
                    row->short_name = fin;
            }
        }
    }
    if (add_cutscenes) {
        // The second bound stops the loop when the host's wave table ends before the last
        // expansion slot.
        for (int e = 0; e < kExpansionSlotCount && kFirstExpansionWave + e < count; ++e) {
            Row& row = rows_[static_cast<std::size_t>(kFirstExpansionWave + e)];
            row.kind = kindExpansionSlot;
            row.key = e;
            row.short_name_limit = row.host_short_name.size() >= 1 && row.host_short_name.size() <= 3 ? 3 : 7;
            // An empty value counts as no entry, and the row keeps the short name it has so far.
            const std::string name = settings_.ReadString("CutExp", std::to_string(e), "");
            if (!name.empty()) row.short_name = name;
        }
    }
    // A wave that also had a name above becomes a sound name here, so its edits go to "WaveTable".
    for (int n = 0; n < static_cast<int>(host.sound_names.size()); ++n) {
        const HostName& name = host.sound_names[static_cast<std::size_t>(n)];
        Row* row = row_of(name);
        if (row == nullptr) continue;
        Assign(*row, name, n, kindSoundName, host);
        const std::string key = std::to_string(n);
        row->short_name = settings_.ReadString("WaveTable", key, name.text);
        if (SameText(row->short_name, name.text)) {
            row->short_name = name.text;
            settings_.DeleteKey("WaveTable", key);
        }
    }
    order_.Reset(count);
    // The old selection may lie beyond the new rows, so it is dropped before Fill uses it.
    selected_ = -1;
    Fill();
}

bool AudioList::Modified(const Row& row) {
    return !SameText(row.path, row.host_path) || !SameText(row.short_name, row.host_short_name);
}

// Takes a row index, not a shown position. Column 0 has no stored text, so Cell and the sort
// handle it themselves.
const std::string& AudioList::Text(int row, int column) const {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (column == 1) return ModifiedFlag(Modified(r));
    return column == 2 ? r.path : r.short_name;
}

std::string AudioList::Cell(int position, int column) const {
    if (column == 0) return std::to_string(RowAt(position).index);
    return Text(order_.RowAt(position), column);
}

void AudioList::SortBy(int column) {
    order_.SortBy(
        column, [this](int row) { return rows_[static_cast<std::size_t>(row)].index; },
        [this](int row, int c) -> const std::string& { return Text(row, c); });
}

void AudioList::Select(int position) {
    // A position outside the list clears the selection, which is how Clear uses -1.
    selected_ = position >= 0 && position < Count() ? order_.RowAt(position) : -1;
    Fill();
}

int AudioList::SelectedPosition() const { return selected_ < 0 ? -1 : order_.PositionOf(selected_); }

AudioList::Row* AudioList::Selected() { return selected_ < 0 ? nullptr : &rows_[static_cast<std::size_t>(selected_)]; }

// Copies the selected row into the edit boxes. Without a selection both are empty, and a row that
// takes no short name leaves that box empty.
void AudioList::Fill() {
    const Row* row = Selected();
    path_box_ = row != nullptr ? row->path : std::string();
    short_name_box_ = row != nullptr && ShortNameEnabled() ? row->short_name : std::string();
}

bool AudioList::ShortNameEnabled() const {
    if (selected_ < 0) return false;
    const Row& row = rows_[static_cast<std::size_t>(selected_)];
    // A limit of 0 means the host's slot has no room for even one character.
    return row.kind != kindNoShortName && row.short_name_limit > 0;
}

int AudioList::ShortNameLimit() const {
    return ShortNameEnabled() ? rows_[static_cast<std::size_t>(selected_)].short_name_limit : 0;
}

EditResult AudioList::EditPath(std::string_view text) {
    Row* row = Selected();
    if (row == nullptr) return {};
    // A refusal comes before anything is changed, so row, box and settings keep their old values.
    if (static_cast<int>(text.size()) > kPathLimit) return TooLong(kPathLimit);
    const std::string value(text);
    // Typing the host's own path is a restore, so no key is left behind that repeats it.
    if (SameText(value, row->host_path)) {
        RestorePath();
        return {EditOutcome::Deleted, {}};
    }
    row->path = value;
    path_box_ = value;
    settings_.WriteString("WavePath", std::to_string(row->index), value);
    return {EditOutcome::Stored, {}};
}

EditResult AudioList::EditShortName(std::string_view text) {
    Row* row = Selected();
    if (row == nullptr || !ShortNameEnabled()) return {};
    if (static_cast<int>(text.size()) > row->short_name_limit) return TooLong(row->short_name_limit);
    const std::string value(text);
    if (SameText(value, row->host_short_name)) {
        RestoreShortName();
        return {EditOutcome::Deleted, {}};
    }
    row->short_name = value;
    short_name_box_ = value;
    const std::string key = std::to_string(row->key);
    // The kind picks the section, and the key is the index within that kind's table, so the same
    // number can occur in several sections.
    switch (row->kind) {
    case kindSoundName:
        settings_.WriteString("WaveTable", key, value);
        break;
    case kindCutsceneName:
        settings_.WriteString("Cutscenes", key, value);
        break;
    // Both keys get the name, so the numbered entry and "FIN" cannot disagree after an edit.
    case kindFinaleCutscene:
        settings_.WriteString("Cutscenes", key, value);
        settings_.WriteString("Cutscenes", "FIN", value);
        break;
    case kindExpansionSlot:
        settings_.WriteString("CutExp", key, value);
        break;
    }
    return {EditOutcome::Stored, {}};
}

void AudioList::RestorePath() {
    Row* row = Selected();
    if (row == nullptr) return;
    row->path = row->host_path;
    settings_.DeleteKey("WavePath", std::to_string(row->index));
    Fill();
}

void AudioList::RestoreShortName() {
    Row* row = Selected();
    if (row == nullptr || row->kind == kindNoShortName) return;
    row->short_name = row->host_short_name;
    const std::string key = std::to_string(row->key);
    switch (row->kind) {
    case kindSoundName:
        settings_.DeleteKey("WaveTable", key);
        break;
    case kindCutsceneName:
        settings_.DeleteKey("Cutscenes", key);
        break;
    // Both keys must go: a "FIN" left behind would come back as the row's name at the next Load.
    case kindFinaleCutscene:
        settings_.DeleteKey("Cutscenes", key);
        settings_.DeleteKey("Cutscenes", "FIN");
        break;
    case kindExpansionSlot:
        settings_.DeleteKey("CutExp", key);
        break;
    }
    Fill();
}

// Checks the paths in shown order and stops at the first missing file, which it selects so that
// the user can correct it. When every file exists, the selection is left alone.
AudioList::Verification AudioList::VerifyPaths(const std::function<bool(const std::string&)>& file_exists) {
    const std::string exe = settings_.ReadString("Exe", "Path", "");
    const std::size_t separator = exe.find_last_of("\\/");
    // The folder keeps its separator so that a path can be appended directly: ".\\gta-vc.exe"
    // gives ".\\". A program without a folder gives "", and the paths are then tried as they
    // stand.
    const std::string folder = separator == std::string::npos ? std::string() : exe.substr(0, separator + 1);
    for (int position = 0; position < Count(); ++position) {
        const std::string file_name = folder + RowAt(position).path;
        if (!file_exists(file_name)) {
            Select(position);
            return {false, position, file_name};
        }
    }
    return {};
}

// ---- NameList ----

const std::vector<ListColumn>& NameList::Columns() const {
    static const std::vector<ListColumn> kObjects{{"Max Len", 65}, {"Mod", 45}, {"Original value", 120}, {"New value", 143}};
    static const std::vector<ListColumn> kHandling{{"Idx", 65}, {"Mod", 45}, {"Original value", 120}, {"New value", 143}};
    return kind_ == Kind::Objects ? kObjects : kHandling;
}

const char* NameList::Section() const { return kind_ == Kind::Objects ? "Objects" : "CarHandling"; }

// One number serves as the longest accepted edit and, for objects, as the "Max Len" caption.
int NameList::Limit() const { return kind_ == Kind::Objects ? 29 : 13; }

void NameList::Clear() {
    rows_.clear();
    order_.Reset(0);
    Select(-1);
}

// The settings key here is the host name itself, not an index, so rows with the same host name
// share one entry.
void NameList::Load(const std::vector<std::string>& host_names) {
    rows_.clear();
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        Row row;
        row.caption = kind_ == Kind::Objects ? std::to_string(Limit()) : std::to_string(i);
        row.host = host_names[i];
        row.current = row.host;
        // An empty host name cannot serve as a key, so the settings are not consulted and the row
        // shows an empty value.
        if (!row.host.empty()) {
            row.current = settings_.ReadString(Section(), row.host, row.host);
            // The comparison is exact, so a value that differs in letter case stays in the
            // settings and is shown.
            if (row.current == row.host) settings_.DeleteKey(Section(), row.host);
        }
        rows_.push_back(std::move(row));
    }
    order_.Reset(static_cast<int>(rows_.size()));
    Select(-1);
}

const std::string& NameList::Text(int row, int column) const {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (column == 1) return ModifiedFlag(Modified(r));
    return column == 2 ? r.host : r.current;
}

std::string NameList::Cell(int position, int column) const {
    if (column == 0) return RowAt(position).caption;
    return Text(order_.RowAt(position), column);
}

void NameList::SortBy(int column) {
    // Captions are text, so they are turned back into numbers to sort. For objects they are all
    // equal, and the stable sort then leaves the order as it was.
    order_.SortBy(
        column, [this](int row) { return std::atoi(rows_[static_cast<std::size_t>(row)].caption.c_str()); },
        [this](int row, int c) -> const std::string& { return Text(row, c); });
}

void NameList::Select(int position) {
    selected_ = position >= 0 && position < Count() ? order_.RowAt(position) : -1;
    box_ = selected_ >= 0 ? rows_[static_cast<std::size_t>(selected_)].current : std::string();
}

int NameList::SelectedPosition() const { return selected_ < 0 ? -1 : order_.PositionOf(selected_); }

NameList::Row* NameList::Selected() { return selected_ < 0 ? nullptr : &rows_[static_cast<std::size_t>(selected_)]; }

// A row whose host name could not be read has no key to store under.
bool NameList::BoxEnabled() const { return selected_ >= 0 && !rows_[static_cast<std::size_t>(selected_)].host.empty(); }

EditResult NameList::Edit(std::string_view text) {
    Row* row = Selected();
    if (row == nullptr || !BoxEnabled()) return {};
    if (static_cast<int>(text.size()) > Limit()) return TooLong(Limit());
    const std::string value(text);
    // Letter case is ignored here, so typing the host name in another case restores it instead of
    // storing a key.
    if (SameText(value, row->host)) {
        Restore();
        return {EditOutcome::Deleted, {}};
    }
    row->current = value;
    box_ = value;
    settings_.WriteString(Section(), row->host, value);
    return {EditOutcome::Stored, {}};
}

void NameList::Restore() {
    Row* row = Selected();
    // Without a host name there is no key to delete, so such a row is left alone.
    if (row == nullptr || !BoxEnabled()) return;
    row->current = row->host;
    box_ = row->host;
    settings_.DeleteKey(Section(), row->host);
}

}  // namespace quayside
