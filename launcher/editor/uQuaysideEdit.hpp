// TfrmEXEEdit, the settings editor window ("GTA-VC.EXE Editor"): real common
// controls over the platform-neutral EditorModel, which holds every value and
// does every store. Win32 only.
//
// Each control carries its name (edtLimBuildingsN, lstWavePath, ...) as the
// window property "QuaysideName", a global atom, so that tools outside the
// process can find it.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/SettingsFile.hpp"
#include "launcher/editor/EditorModel.hpp"

namespace quayside {

class TGTAMemory;

inline constexpr const char* kEditorCaption = "GTA-VC.EXE Editor";
inline constexpr const char* kControlNameProperty = "QuaysideName";

class TfrmEXEEdit {
public:
    enum class Result { Applied, Cancelled, Closed };

    // `save` writes the document to its file and shows the file error itself.
    TfrmEXEEdit(HINSTANCE instance, HWND owner, HFONT font, EditorModel& model,
                std::function<bool(const SettingsFile&)> save);
    ~TfrmEXEEdit();
    TfrmEXEEdit(const TfrmEXEEdit&) = delete;
    TfrmEXEEdit& operator=(const TfrmEXEEdit&) = delete;

    // Opens the model, shows the window modally over its owner and returns
    // how it was closed.
    Result ShowModal();

private:
    enum class Role { Box, Original, UpDown, Restore, Check, Swatch, ListPath, ListShortName, ListObject, ListHandling,
                      RestorePath, RestoreShortName, RestoreObject, RestoreHandling, RestoreAll, RestoreWater,
                      VerifyPaths, List, Tabs, Other };
    struct Binding {
        Role role;
        int index;  // the box, check box, HUD group or list
    };
    // A page's controls are made when it is first shown: most of the
    // editor's controls sit on pages that a visit never shows.
    struct Page {
        HWND window = nullptr;
        HWND tabs = nullptr;  // the page control that shows it
        int tab_index = 0;
        Page* parent = nullptr;  // the page that holds `tabs`, if any
        void (TfrmEXEEdit::*build)() = nullptr;  // makes its controls
        bool built = false;
    };

    static LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK PageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void RegisterClasses();

    // Building the window.
    HWND Add(HWND parent, const char* window_class, const char* name, const char* text, DWORD style, int left, int top,
             int width, int height, Binding binding = {Role::Other, 0}, DWORD ex_style = 0);
    HWND AddLabel(HWND parent, const char* text, int left, int top, int width);
    HWND AddGroup(HWND parent, const char* text, int left, int top, int width, int height);
    HWND AddTabs(HWND parent, const char* name, int left, int top, int width, int height,
                 const std::vector<const char*>& captions, std::vector<Page*> pages, Page* parent_page);
    void AddBoxRow(HWND page, Box box, int top, const char* label, const char* hint, bool spin);
    HWND AddNumberBox(HWND parent, Box box, int left, int top, int width, bool spin);
    HWND AddCheck(HWND parent, Check check, int left, int top, int width);
    HWND AddList(HWND parent, const char* name, int list, int left, int top, int width, int height);
    void AddHint(HWND control, const std::string& hint);
    void CreateControls();
    void Build(Page& page);
    void BuildSystemPage();
    void BuildMapPage();
    void BuildWeaponsPage();
    void BuildDebugPage();
    void BuildAudioPage();
    void BuildNamePage(HWND page, const char* list_name, int list, const char* box_name);
    void BuildObjectsPage();
    void BuildCarHandlingPage();
    int PathBoxWidth() const;
    void BuildAppearancePage();
    void BuildHUDPage();
    void BuildWaterPage();

    // Showing the model.
    void Refresh(HWND except = nullptr);
    void RefreshLists();
    void RefreshListBoxes(HWND except = nullptr);
    void SetText(HWND control, const std::string& text);
    void ShowControl(HWND control, bool visible);
    void ShowStatus(const std::string& text, bool refusal);
    void ShowEditResult(const EditResult& result);
    void ClearRefusal();
    void ShowPage(Page* leaf);
    bool Showing(const Page& page);
    void SelectTab(HWND tabs);
    void NextPage(int step);
    std::vector<Page*> LeafPages();
    Page* CurrentLeaf();

    // The user's actions.
    void OnCommand(HWND control, int code);
    LRESULT OnNotify(NMHDR* header);
    LRESULT OnListNotify(int list, NMHDR* header);
    LRESULT OnCustomDraw(int list, NMLVCUSTOMDRAW* draw);
    void OnColumnClick(int list, int column);
    void OnSelectionChanged(int list);
    void PickColour(int group);
    void OnSystemColoursChanged();
    void VerifyPaths();
    void Apply();
    void Cancel();
    void Close(Result result);
    std::string TextOf(HWND control) const;
    int ListCount(int list);
    std::string ListCell(int list, int position, int column);
    void SortList(int list, int column);
    int ListSelection(int list);
    void SelectInList(int list, int position);

    HINSTANCE instance_;
    HWND owner_;
    HFONT font_;
    HFONT bold_font_ = nullptr;
    EditorModel& model_;
    std::function<bool(const SettingsFile&)> save_;

    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    HWND status_ = nullptr;
    HWND last_focus_ = nullptr;  // the control that gets the focus back when the window is activated
    bool status_is_refusal_ = false;
    bool syncing_ = false;
    bool building_ = false;  // a page's controls are being made
    bool done_ = false;
    Result result_ = Result::Closed;
    int next_id_ = 1000;

    std::map<HWND, Binding> bindings_;
    std::vector<HWND> named_;
    HWND boxes_[kBoxCount] = {};
    HWND originals_[kBoxCount] = {};
    HWND checks_[kCheckCount] = {};
    HWND swatches_[kHUDColorGroups] = {};
    std::vector<HWND> group_members_[4];
    HWND lists_[3] = {};
    HWND path_box_ = nullptr, short_name_box_ = nullptr, object_box_ = nullptr, handling_box_ = nullptr;
    HWND path_restore_ = nullptr, short_name_restore_ = nullptr, object_restore_ = nullptr, handling_restore_ = nullptr;
    std::map<HWND, int> legend_kinds_;  // the legend's labels and the row kind each names
    bool high_contrast_ = false;

    Page pgGameParameters_, pgDebug_, pgAudio_, pgObjects_, pgAppearance_, pgCarHandling_;
    Page pgSystem_, pgMap_, pgWeapons_, pgHUD_, pgWater_;
    HWND pgcMain_ = nullptr, pgcGameParameters_ = nullptr, pgcAppearance_ = nullptr;
    std::map<HWND, std::vector<Page*>> tab_pages_;
    COLORREF custom_colours_[16] = {};
};

// btnAdvancedClick's editor: opens the model over the attached host and shows
// the window modally over `owner`.
TfrmEXEEdit::Result ShowSettingsEditor(HINSTANCE instance, HWND owner, HFONT font, TGTAMemory& memory,
                                       SettingsFile& settings, std::function<bool(const SettingsFile&)> save);

}  // namespace quayside
