/*
 * Builds the settings editor's window from raw Win32 controls and runs it as a modal dialog. Each
 * control is tied by its handle to a role and an index in bindings_; OnCommand and OnNotify look
 * it up, pass the user's action to EditorModel, and Refresh or RefreshListBoxes then copy the
 * model's state back into the controls. While the code itself writes to a control, syncing_ keeps
 * the resulting notifications from counting as user input. Pages are built when they first show.
 * ShowModal opens the model before it creates any control, because the controls ask it for limits
 * and for whether the host was loaded.
 */
#include "launcher/editor/uQuaysideEdit.hpp"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/SettingsIO.hpp"
#include "launcher/editor/EditorLook.hpp"
#include "launcher/Startup.hpp"
#include "launcher/memory/GTAMemory.hpp"

namespace quayside {

namespace {

constexpr const char* kPageClass = "TQuaysidePage";
// The fixed layout needs this room: the Apply and Cancel buttons end at 553 + 75 = 628, and the
// status line at 432 + 14 = 446.
constexpr int kClientWidth = 632;
constexpr int kClientHeight = 451;
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Its own taskbar button: the launcher behind it is disabled, and hidden while
// the editor is minimized.
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
constexpr const char* kRestoreHint = "Restore default Quayside value";
// The columns of the System and Map pages.
constexpr int kOriginalLeft = 124;
// Eight pixels separate the columns: the original values end at 124 + 160 = 284, the new ones at
// 292 + 160 = 452, and the Restore buttons start at 460.
constexpr int kNewLeft = 292;
constexpr int kValueWidth = 160;
constexpr int kRestoreLeft = 460;

// A failed query counts as no high contrast. The size field has to be filled in before the call.
bool HighContrastOn() {
    HIGHCONTRASTA contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != 0 &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Asked anew at each use, so a change of the system's colours needs no cached copy to be updated.
SystemTextColours SystemColours() {
    return {GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNTEXT)};
}

// The top-left corner of a window of this size centred over `owner`, inside
// the work area of the owner's monitor (the main monitor's without an owner).
POINT EditorPosition(HWND owner, int width, int height) {
    // The nearest monitor is taken even when the owner lies outside them all, so an owner always
    // yields a monitor to place the editor on.
    HMONITOR monitor = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                        : MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The whole main screen stands in when the monitor cannot be queried.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (monitor != nullptr && GetMonitorInfoA(monitor, &info)) work = info.rcWork;
    // Without a visible owner the window is centred in the work area itself: 640 by 480 in 1920 by
    // 1040 opens at (640, 280).
    RECT over = work;
    if (owner != nullptr && IsWindowVisible(owner)) GetWindowRect(owner, &over);
    const ScreenPoint placed = PlaceEditor({over.left, over.top, over.right, over.bottom}, width, height,
                                           {work.left, work.top, work.right, work.bottom});
    return {placed.x, placed.y};
}

// The control name without its type prefix and "N" of a new-value box.
std::string Stem(Box box) {
    const BoxSpec& field = SpecOf(box);
    // The name must have at least three characters, as substr throws otherwise, and a box with an
    // original value must end in one more letter to drop. The other control names of the row are
    // made from this stem.
    std::string stem = field.name.substr(3);
    if (field.has_original) stem.pop_back();
    return stem;
}

}  // namespace

// The model and the two handles are borrowed and must outlive the form. Only the bold variant of
// the font, made here from the font's own description, belongs to it.
TfrmEXEEdit::TfrmEXEEdit(HINSTANCE instance, HWND owner, HFONT font, EditorModel& model,
                         std::function<bool(const SettingsFile&)> save)
    : instance_(instance), owner_(owner), font_(font), model_(model), save_(std::move(save)) {
    LOGFONTA logical{};
    GetObjectA(font_, sizeof logical, &logical);
    logical.lfWeight = FW_BOLD;
    bold_font_ = CreateFontIndirectA(&logical);
}

// After a complete ShowModal, named_ is empty and window_ is null, so only the bold font is left
// to release here.
TfrmEXEEdit::~TfrmEXEEdit() {
    for (HWND control : named_) {
        // The property holds a global atom. Atoms outlive the windows that refer to them, so each
        // one is given back by hand, while its control still exists to be asked.
        const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropA(control, kControlNameProperty)));
        if (atom != 0) GlobalDeleteAtom(atom);
    }
    if (window_ != nullptr) DestroyWindow(window_);
    // After the window, whose labels and lists may still use the font.
    if (bold_font_ != nullptr) DeleteObject(bold_font_);
}

// Registers one class for the form and one for the pages. The page class is a copy, so both share
// the dialog background and the cursor, and differ in procedure, icon and name.
void TfrmEXEEdit::RegisterClasses() {
    WNDCLASSA form{};
    form.lpfnWndProc = FormProcedure;
    form.hInstance = instance_;
    form.hCursor = LoadCursor(nullptr, IDC_ARROW);
    form.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    // A system colour index plus one is how a window class names a system brush; such a brush is
    // not deleted by the program.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = "TfrmEXEEdit";
    RegisterClassA(&form);  // fails harmlessly when already registered
    WNDCLASSA page = form;
    page.lpfnWndProc = PageProcedure;
    page.hIcon = nullptr;
    page.lpszClassName = kPageClass;
    RegisterClassA(&page);
}

// ---- building the window ----

HWND TfrmEXEEdit::Add(HWND parent, const char* window_class, const char* name, const char* text, DWORD style,
                      int left, int top, int width, int height, Binding binding, DWORD ex_style) {
    // Without the host's values nothing can be edited.
    if (building_ && !model_.Loaded() && binding.role != Role::Tabs) style |= WS_DISABLED;
    // The running number only gives each child an id of its own. Messages are told apart by window
    // handle, except for Apply and Cancel, which get fixed ids later.
    HWND control = CreateWindowExA(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height,
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(next_id_++)), instance_, nullptr);
    // A new control starts with the system font, so the dialog's font has to be sent to each one.
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (name != nullptr && *name != 0) {
        // The name is attached as an atom, because a window property holds one handle-sized value
        // and no text. named_ remembers the control so that the atom can be released.
        SetPropA(control, kControlNameProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomA(name))));
        named_.push_back(control);
    }
    // Stored for unnamed controls too; their binding has a role that OnCommand and OnNotify do
    // nothing with.
    bindings_[control] = binding;
    return control;
}

// No name and no binding: a plain label is never looked up again, though a caller may keep its
// handle to hide it with a group.
HWND TfrmEXEEdit::AddLabel(HWND parent, const char* text, int left, int top, int width) {
    return Add(parent, "STATIC", nullptr, text, SS_LEFT, left, top, width, 13);
}

HWND TfrmEXEEdit::AddGroup(HWND parent, const char* text, int left, int top, int width, int height) {
    return Add(parent, "BUTTON", nullptr, text, BS_GROUPBOX, left, top, width, height);
}

// Needs the tooltip window, so CreateControls makes that before any page. An empty hint adds
// nothing, which lets callers pass the text on unchecked.
void TfrmEXEEdit::AddHint(HWND control, const std::string& hint) {
    if (hint.empty() || tooltip_ == nullptr) return;
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // The tool is identified by its window handle, and the tooltip subclasses the control to see
    // the mouse over it, so no messages have to be relayed from the loop.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<char*>(hint.c_str());
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// A page control over `pages`: the pages are windows of their own laid over
// its display area, above it so that it does not paint over them.
HWND TfrmEXEEdit::AddTabs(HWND parent, const char* name, int left, int top, int width, int height,
                          const std::vector<const char*>& captions, std::vector<Page*> pages, Page* parent_page) {
    HWND tabs = Add(parent, WC_TABCONTROLA, name, "", WS_TABSTOP | WS_CLIPSIBLINGS, left, top, width, height,
                    {Role::Tabs, 0});
    for (std::size_t i = 0; i < captions.size(); ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(captions[i]);
        SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    RECT area{left, top, left + width, top + height};
    // Shrinks the control's outer rectangle to the area below the tabs. The result is still in the
    // parent's coordinates, which fits because the pages are children of that parent and not of
    // the page control.
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Every page uses the caption of the same index, so there must be at least as many
        // captions as pages.
        Page& page = *pages[i];
        // The caption without its space: "Car Handling" gives "tabCarHandling". Comparing with a
        // std::string compares the text, not the pointers.
        const std::string page_name = std::string("tab") + (captions[i] == std::string("Game Parameters") ? "GameParameters"
                                                             : captions[i] == std::string("Car Handling") ? "CarHandling"
                                                                                                          : captions[i]);
        // No clipping of children: group boxes leave their inside to the page to paint.
        page.window = CreateWindowExA(WS_EX_CONTROLPARENT, kPageClass, captions[i], WS_CHILD,
                                      area.left, area.top, area.right - area.left, area.bottom - area.top, parent,
                                      nullptr, instance_, this);
        SetPropA(page.window, kControlNameProperty,
                 reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomA(page_name.c_str()))));
        named_.push_back(page.window);
        // A page knows its page control, its place in it and the page around it. Showing and
        // ShowPage climb these links.
        page.tabs = tabs;
        page.tab_index = static_cast<int>(i);
        page.parent = parent_page;
    }
    // Sends the page control below its pages, which are its siblings; otherwise it could cover
    // them.
    SetWindowPos(tabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Moved last, since the loop above still reads the vector. From here on SelectTab can find the
    // pages by their control's handle.
    tab_pages_[tabs] = std::move(pages);
    return tabs;
}

// Makes the edit field of any single-setting box, text ones included, and with `spin` an up-down
// control beside it. The text stays empty here; Refresh fills it in once the page is built.
HWND TfrmEXEEdit::AddNumberBox(HWND parent, Box box, int left, int top, int width, bool spin) {
    const BoxSpec& field = SpecOf(box);
    DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
    // Keeps letters and signs from being typed. Whether the number is in range is decided by
    // EditorModel::Edit.
    if (field.type == BoxType::Integer) style |= ES_NUMBER;
    if (field.rule == BoxRule::Thread) style |= ES_LOWERCASE;
    HWND edit = Add(parent, "EDIT", field.name.c_str(), "", style, left, top, width, 21, {Role::Box, static_cast<int>(box)},
                    WS_EX_CLIENTEDGE);
    SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(model_.MaxLength(box)), 0);
    // Refresh, the arrows and the colour picker reach the field through this table, where null
    // means that its page is not built yet.
    boxes_[static_cast<int>(box)] = edit;
    if (!spin) return edit;
    // Without thousands separators an arrow writes 12000, in the same plain form as a typed
    // number.
    DWORD spin_style = UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
    if (field.type == BoxType::Integer) spin_style |= UDS_SETBUDDYINT;
    // Made with no size: joining it to the edit field below places it at the field's right end and
    // narrows the field to make room.
    HWND updown = Add(parent, UPDOWN_CLASSA, ("ud" + Stem(box)).c_str(), "", spin_style, 0, 0, 0, 0,
                      {Role::UpDown, static_cast<int>(box)});
    SendMessageA(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    // For whole numbers the control counts and writes the text itself, within the box's limits.
    // For other numbers OnNotify does the arithmetic, and this range, with its minimum below its
    // maximum, only makes the up arrow count upwards.
    if (field.type == BoxType::Integer)
        SendMessageA(updown, UDM_SETRANGE32, static_cast<WPARAM>(field.min), static_cast<LPARAM>(field.max));
    else
        SendMessageA(updown, UDM_SETRANGE32, 0, 100);
    return edit;
}

// One line of the System or Map page: caption, the host's value if the box has one, the new value,
// and a Restore button where the model offers it. The hint goes to all but the button.
void TfrmEXEEdit::AddBoxRow(HWND page, Box box, int top, const char* label, const char* hint, bool spin) {
    const BoxSpec& field = SpecOf(box);
    const std::string stem = Stem(box);
    // SS_NOTIFY makes the label receive the mouse, which a static control otherwise lets through
    // to its parent; its tooltip depends on that. SS_NOPREFIX shows an ampersand as it is.
    HWND caption = Add(page, "STATIC", ("lbl" + stem).c_str(), label, SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 10, top + 4,
                       110, 13);
    const std::string hint_text = hint != nullptr ? hint : "";
    AddHint(caption, hint_text);
    if (field.has_original) {
        HWND original = Add(page, "EDIT", ("edt" + stem + "O").c_str(), "", ES_READONLY | ES_AUTOHSCROLL, kOriginalLeft,
                            top, kValueWidth, 21, {Role::Original, static_cast<int>(box)}, WS_EX_CLIENTEDGE);
        // For comparison only: disabled, it can take neither the focus nor input.
        EnableWindow(original, FALSE);
        originals_[static_cast<int>(box)] = original;
        AddHint(original, hint_text);
    }
    AddHint(AddNumberBox(page, box, kNewLeft, top, kValueWidth, spin), hint_text);
    if (model_.HasRestore(box)) {
        HWND restore = Add(page, "BUTTON", ("btn" + stem + "Restore").c_str(), "Restore", BS_PUSHBUTTON | WS_TABSTOP,
                           kRestoreLeft, top - 1, 56, 23, {Role::Restore, static_cast<int>(box)});
        AddHint(restore, kRestoreHint);
    }
}

// The box toggles itself on a click, so OnCommand reads the state after the change. Its handle is
// kept for Refresh to set the state from the model.
HWND TfrmEXEEdit::AddCheck(HWND parent, Check check, int left, int top, int width) {
    const CheckSpec& field = SpecOf(check);
    HWND box = Add(parent, "BUTTON", field.name, field.caption, BS_AUTOCHECKBOX | WS_TABSTOP, left, top, width, 17,
                   {Role::Check, static_cast<int>(check)});
    checks_[static_cast<int>(check)] = box;
    AddHint(box, field.hint);
    return box;
}

// The number `list` stands for the same table throughout the form: 0 is Audio, 1 is Objects and 2
// is Car Handling. The control stores no rows: being an owner-data list, it asks for each text
// through OnListNotify when it draws.
HWND TfrmEXEEdit::AddList(HWND parent, const char* name, int list, int left, int top, int width, int height) {
    HWND view = Add(parent, WC_LISTVIEWA, name, "",
                    WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS, left, top, width,
                    height, {Role::List, list}, WS_EX_CLIENTEDGE);
    SendMessageA(view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const std::vector<ListColumn>& columns = list == 0 ? AudioList::Columns()
                                             : list == 1 ? model_.Objects().Columns()
                                                         : model_.CarHandling().Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<char*>(columns[i].caption);
        column.cx = columns[i].width;
        // The column number returned in notifications is this index, which is also the one passed
        // to the model's Cell and SortBy.
        column.iSubItem = static_cast<int>(i);
        SendMessageA(view, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    lists_[list] = view;
    return view;
}

// Makes the tooltip, the empty pages and the fixed controls. The contents of the pages follow from
// Build, starting with the one that SelectTab shows at the end.
void TfrmEXEEdit::CreateControls() {
    tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_,
                               nullptr);
    // Setting a width lets long hints wrap at 360 pixels; without one they stay on a single line.
    SendMessageA(tooltip_, TTM_SETMAXTIPWIDTH, 0, 360);

    pgcMain_ = AddTabs(window_, "pgcMain", 4, 4, 545, 422,
                       {"Game Parameters", "Debug", "Audio", "Objects", "Appearance", "Car Handling"},
                       {&pgGameParameters_, &pgDebug_, &pgAudio_, &pgObjects_, &pgAppearance_, &pgCarHandling_}, nullptr);
    // The inner page control needs its page's size, so it can only follow the outer one. A client
    // rectangle starts at zero, so right and bottom are the width and height.
    RECT inner{};
    GetClientRect(pgGameParameters_.window, &inner);
    pgcGameParameters_ = AddTabs(pgGameParameters_.window, "pgcGameParameters", 4, 4, inner.right - 8,
                                 inner.bottom - 8, {"System", "Map", "Weapons"}, {&pgSystem_, &pgMap_, &pgWeapons_},
                                 &pgGameParameters_);
    // Has to come before the first SelectTab: Build marks a page as built even when it has no
    // builder, and the page would stay empty. The Game Parameters page has none, as its whole
    // content is the inner page control.
    pgSystem_.build = &TfrmEXEEdit::BuildSystemPage;
    pgMap_.build = &TfrmEXEEdit::BuildMapPage;
    pgWeapons_.build = &TfrmEXEEdit::BuildWeaponsPage;
    pgDebug_.build = &TfrmEXEEdit::BuildDebugPage;
    pgAudio_.build = &TfrmEXEEdit::BuildAudioPage;
    pgObjects_.build = &TfrmEXEEdit::BuildObjectsPage;
    pgAppearance_.build = &TfrmEXEEdit::BuildAppearancePage;
    pgCarHandling_.build = &TfrmEXEEdit::BuildCarHandlingPage;

    HWND apply = Add(window_, "BUTTON", "btnApply", "&Apply", BS_DEFPUSHBUTTON | WS_TABSTOP, 553, 8, 75, 25);
    // The ids that IsDialogMessageA reports for Enter and Escape, so that the keys and the buttons
    // end in the same branches of HandleMessage.
    SetWindowLongPtrA(apply, GWLP_ID, IDOK);
    HWND cancel = Add(window_, "BUTTON", "btnCancel", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 553, 39, 75, 25);
    SetWindowLongPtrA(cancel, GWLP_ID, IDCANCEL);
    status_ = Add(window_, "STATIC", "lblStatus", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 8, 432, 620, 14);

    SelectTab(pgcMain_);  // makes and shows the first page
}

// Fills a page the first time it is needed, and does nothing afterwards. The new controls are then
// given the model's current state, which may have changed since the window opened.
void TfrmEXEEdit::Build(Page& page) {
    if (page.built) return;
    // Set before the work, not after it: Refresh below may call SelectTab, which calls Build again
    // for the current appearance page, and an unmarked page would recurse without end.
    page.built = true;
    if (page.build == nullptr) return;
    // Raised only around the builder. Add looks at it to create the page's controls disabled when
    // the host's values were not loaded.
    building_ = true;
    (this->*page.build)();
    building_ = false;
    Refresh();
    RefreshLists();
}

// The taskbar frame, labels and boxes are collected in a group, which Refresh shows or hides as
// one.
void TfrmEXEEdit::BuildSystemPage() {
    HWND page = pgSystem_.window;
    AddLabel(page, "Original value", kOriginalLeft, 8, kValueWidth);
    AddLabel(page, "New value", kNewLeft, 8, kValueWidth);
    AddBoxRow(page, Box::LimStreaming, 26, "Streaming", nullptr, true);
    AddBoxRow(page, Box::UserPath, 54, "User Folder", nullptr, false);
    AddCheck(page, Check::AddRussian, 10, 92, 490);
    AddCheck(page, Check::DisableScrollObj, 10, 114, 490);
    AddCheck(page, Check::ChangeStats, 10, 136, 490);
    AddCheck(page, Check::ChangeTaskBar, 10, 158, 490);
    // Taken by reference, so that the push_backs below reach the member itself.
    std::vector<HWND>& group = group_members_[static_cast<int>(Group::TaskbarParameters)];
    group.push_back(AddGroup(page, "Taskbar Parameters", 10, 182, 506, 78));
    group.push_back(AddLabel(page, "Icon", 22, 205, 40));
    group.push_back(AddNumberBox(page, Box::AppIcon, 62, 201, 444, false));
    group.push_back(AddLabel(page, "Text", 22, 232, 40));
    group.push_back(AddNumberBox(page, Box::AppText, 62, 228, 444, false));
}

void TfrmEXEEdit::BuildMapPage() {
    HWND page = pgMap_.window;
    AddLabel(page, "Original value", kOriginalLeft, 8, kValueWidth);
    AddLabel(page, "New value", kNewLeft, 8, kValueWidth);
    struct Row {
        Box box;
        const char* label;
        const char* hint;
    };
    const Row rows[] = {
        {Box::ParamHeliHeight, "Helicopter Height", nullptr},
        {Box::LimPtrNode, "PtrNode", nullptr},
        {Box::LimEntryInfoNode, "EntryInfoNode",
         "Maximum number of pickups, checkpoints and other collectables that can be created in the script"},
        {Box::LimPeds, "Peds", "Maximum number of actors that can be created in the script"},
        {Box::LimVehicules, "Vehicles", "Maximum number of cars that can be created in the script"},
        {Box::LimBuildings, "Buildings", "Maximum number of static object instances"},
        {Box::LimTreadables, "Treadables", nullptr},
        {Box::LimObjects, "Objects", "Maximum number of objects that can be created in the script"},
        {Box::LimDummys, "Dummys", "Maximum number of dynamic object instances"},
        {Box::LimAudioScriptObj, "AudioScriptObj", "Maximum number of sounds that can be created in the script"},
        {Box::LimColModel, "ColModel", nullptr},
    };
    int top = 26;
    // Rows lie 27 pixels apart from 26 on, which puts the last of the eleven at 26 + 10 * 27 =
    // 296.
    for (const Row& row : rows) {
        AddBoxRow(page, row.box, top, row.label, row.hint, true);
        top += 27;
    }
}

// These boxes show no original value and have no Restore button here, so the rows are made
// directly instead of through AddBoxRow.
void TfrmEXEEdit::BuildWeaponsPage() {
    HWND page = pgWeapons_.window;
    const Box boxes[] = {Box::WeapCop1, Box::WeapCop2, Box::WeapArmy1, Box::WeapArmy2, Box::WeapEnt1, Box::WeapEnt2};
    int top = 12;
    for (const Box box : boxes) {
        Add(page, "STATIC", ("lbl" + Stem(box)).c_str(), SpecOf(box).label.c_str(), SS_LEFT | SS_NOPREFIX, 10, top + 4,
            180, 13);
        AddNumberBox(page, box, 200, top, 60, true);
        top += 28;
    }
}

void TfrmEXEEdit::BuildDebugPage() {
    HWND page = pgDebug_.window;
    AddCheck(page, Check::WindowsDebug, 10, 12, 500);
    AddCheck(page, Check::UseDebugSCM, 10, 36, 500);
    AddCheck(page, Check::ExceptEnable, 10, 60, 500);
    std::vector<HWND>& options = group_members_[static_cast<int>(Group::DebugOptions)];
    std::vector<HWND>& thread = group_members_[static_cast<int>(Group::ThreadName)];
    options.push_back(AddGroup(page, "Debug Options", 10, 88, 300, 128));
    options.push_back(AddCheck(page, Check::SaveDebugLog, 22, 108, 270));
    options.push_back(AddCheck(page, Check::DebugThread, 22, 132, 270));
    thread.push_back(AddGroup(page, "Thread Name", 22, 158, 200, 48));
    thread.push_back(AddNumberBox(page, Box::DebugThread, 34, 176, 120, false));
    // The thread name belongs to both groups, and Refresh shows a control only while all its
    // groups show. It therefore disappears with the debug options even if its own check box stays
    // checked.
    options.insert(options.end(), thread.begin(), thread.end());
}

void TfrmEXEEdit::BuildAudioPage() {
    HWND page = pgAudio_.window;
    AddList(page, "lstWavePath", 0, 8, 8, 395, 268);
    // A label's Alt key moves the focus to the control that follows it, so each label is created
    // just before its box. Both labels here answer to Alt+N, which steps between them.
    AddLabel(page, "&New SCM name", 412, 8, 117);
    short_name_box_ = Add(page, "EDIT", "edtWaveShortName", "", WS_TABSTOP | ES_AUTOHSCROLL, 412, 24, 117, 21,
                          {Role::ListShortName, 0}, WS_EX_CLIENTEDGE);
    short_name_restore_ = Add(page, "BUTTON", "btnWaveShortNameRestore", "&Restore", BS_PUSHBUTTON | WS_TABSTOP, 412,
                              50, 117, 23, {Role::RestoreShortName, 0});
    // Under the list: a path of the 24 characters the box takes shows whole.
    AddLabel(page, "&New path", 8, 288, 58);
    // Measured first, because the Restore button is placed by it: 6 pixels after the box, which
    // starts at 68.
    const int path_width = PathBoxWidth();
    path_box_ = Add(page, "EDIT", "edtWavePath", "", WS_TABSTOP | ES_AUTOHSCROLL, 68, 284, path_width, 21,
                    {Role::ListPath, 0}, WS_EX_CLIENTEDGE);
    // Keeps a longer path from being typed; EditPath still judges what is entered.
    SendMessageA(path_box_, EM_LIMITTEXT, AudioList::kPathLimit, 0);
    path_restore_ = Add(page, "BUTTON", "btnWavePathRestore", "&Restore", BS_PUSHBUTTON | WS_TABSTOP,
                        68 + path_width + 6, 283, 75, 23, {Role::RestorePath, 0});
    AddCheck(page, Check::AddCutscenes, 412, 86, 117);
    AddCheck(page, Check::AudioBypassCD, 412, 108, 117);
    Add(page, "BUTTON", "btnVerifyPaths", "&Verify Paths", BS_PUSHBUTTON | WS_TABSTOP, 412, 138, 117, 25,
        {Role::VerifyPaths, 0});

    struct Legend {
        const char* name;
        const char* caption;
        int kind;  // -1: the modified value, in bold
        int left, top;
    };
    const Legend legend[] = {
        {"lblKindNoShortName", "No short name", kindNoShortName, 8, 318},
        {"lblKindSoundName", "Wave name (opcode 03CF)", kindSoundName, 8, 336},
        {"lblKindCutsceneName", "Cutscene name (opcode 02E4)", kindCutsceneName, 8, 354},
        {"lblKindFinaleCutscene", "Finale cutscene (opcode 0451)", kindFinaleCutscene, 208, 318},
        {"lblKindExpansionSlot", "Expansion cutscene", kindExpansionSlot, 208, 336},
        {"lblModified", "Modified value", -1, 208, 354},
    };
    // Labels with a row kind are remembered, and WM_CTLCOLORSTATIC colours them like the rows. The
    // last entry explains the bold type instead; its font is sent after Add, which has already set
    // the normal one.
    for (const Legend& item : legend) {
        HWND label = Add(page, "STATIC", item.name, item.caption, SS_LEFT | SS_NOPREFIX, item.left, item.top, 195, 14);
        if (item.kind >= 0)
            legend_kinds_[label] = item.kind;
        else
            SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_), FALSE);
    }
}

// The widest character that a game's path has, 24 times, with the box's
// borders and margins and the caret after the last character.
int TfrmEXEEdit::PathBoxWidth() const {
    constexpr std::string_view kPathCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\\._-";
    HDC dc = GetDC(window_);
    // A fresh device context has the system font selected, so measuring without this would give
    // the wrong widths. The old font goes back in before the context is released.
    HGDIOBJ old = SelectObject(dc, font_);
    int widest = 0;
    for (const char c : kPathCharacters) {
        SIZE size{};
        GetTextExtentPoint32A(dc, &c, 1, &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    // With a widest character of 9 pixels and the limit of 24, the box is 9 * 24 + 12 = 228 pixels
    // wide.
    return widest * AudioList::kPathLimit + 12;
}

// Lays out the Objects page (list 1) or the Car Handling page (list 2). Any number but 1 is
// treated as Car Handling.
void TfrmEXEEdit::BuildNamePage(HWND page, const char* list_name, int list, const char* box_name) {
    RECT area{};
    GetClientRect(page, &area);
    // Leaves 8 pixels free above and below the list.
    AddList(page, list_name, list, 8, 8, 395, area.bottom - 16);
    AddLabel(page, "&New value", 412, 8, 117);
    HWND box = Add(page, "EDIT", box_name, "", WS_TABSTOP | ES_AUTOHSCROLL, 412, 24, 117, 21,
                   {list == 1 ? Role::ListObject : Role::ListHandling, list}, WS_EX_CLIENTEDGE);
    SendMessageA(box, EM_LIMITTEXT, static_cast<WPARAM>((list == 1 ? model_.Objects() : model_.CarHandling()).Limit()), 0);
    (list == 1 ? object_box_ : handling_box_) = box;
    const std::string restore = std::string(list == 1 ? "btnObject" : "btnCarHandling") + "Restore";
    (list == 1 ? object_restore_ : handling_restore_) =
        Add(page, "BUTTON", restore.c_str(), "&Restore", BS_PUSHBUTTON | WS_TABSTOP, 412, 50, 117, 23,
            {list == 1 ? Role::RestoreObject : Role::RestoreHandling, list});
}

void TfrmEXEEdit::BuildObjectsPage() {
    BuildNamePage(pgObjects_.window, "lstObjects", 1, "edtObject");
    AddCheck(pgObjects_.window, Check::AddDoors, 412, 90, 117);
}

void TfrmEXEEdit::BuildCarHandlingPage() { BuildNamePage(pgCarHandling_.window, "lstCarHandling", 2, "edtCarHandling"); }

// The check box decides whether the inner page control is seen at all. That control and Restore
// All form a group, while the two inner pages are shown and hidden by Refresh.
void TfrmEXEEdit::BuildAppearancePage() {
    HWND page = pgAppearance_.window;
    RECT area{};
    GetClientRect(page, &area);
    AddCheck(page, Check::ChangeApperance, 10, 12, 300);
    HWND restore_all = Add(page, "BUTTON", "btnAppearRestore", "&Restore All", BS_PUSHBUTTON | WS_TABSTOP,
                           area.right - 100, 8, 92, 25, {Role::RestoreAll, 0});
    AddHint(restore_all, "Restores default values for the current page");
    pgcAppearance_ = AddTabs(page, "pgcAppearance", 6, 38, area.right - 12, area.bottom - 42, {"HUD", "Water"},
                             {&pgHUD_, &pgWater_}, &pgAppearance_);
    group_members_[static_cast<int>(Group::AppearancePages)] = {pgcAppearance_, restore_all};
    // Set before this builder returns, since the Refresh that follows it may already build the
    // current inner page.
    pgHUD_.build = &TfrmEXEEdit::BuildHUDPage;
    pgWater_.build = &TfrmEXEEdit::BuildWaterPage;
}

// Twelve colours with three channel boxes and a swatch each. The names must be in the order of the
// model's box tags, as the position in this list is the group number.
void TfrmEXEEdit::BuildHUDPage() {
    static const char* const kGroups[kHUDColorGroups] = {
        "Money Text Color",  "Health Text Color", "Heart Icon Color",  "Armor Text Color",
        "Shield Icon Color", "Wanted Star Color", "Wanted Slot Color", "Zone Text Color",
        "Car Text Color",    "Time Text Color",   "Ammo Text Color",   "Wasted Text Color",
    };
    static const char* const kChannels[3] = {"R", "G", "B"};
    HWND page = pgHUD_.window;
    for (int group = 0; group < kHUDColorGroups; ++group) {
        // Two columns and six rows: group 5 lies in the right column of the third row, at left 6 +
        // 256 = 262 and top 2 + 100 = 102.
        const int left = 6 + (group % 2) * 256, top = 2 + (group / 2) * 50;
        AddGroup(page, kGroups[group], left, top, 250, 46);
        for (int channel = 0; channel < 3; ++channel) {
            const int x = left + 10 + channel * 72;
            AddLabel(page, kChannels[channel], x, top + 21, 10);
            // The tag is group * 3 + channel, so the blue box of group 5 has tag 17.
            AddNumberBox(page, HUDBox(group * 3 + channel), x + 12, top + 17, 54, true);
        }
        // Owner-drawn: HandleMessage paints it in the colour that the model makes of the three
        // boxes.
        swatches_[group] = Add(page, "BUTTON", ("btnHUDColor" + std::to_string(group)).c_str(), "",
                               BS_OWNERDRAW | WS_TABSTOP, left + 222, top + 17, 20, 21, {Role::Swatch, group});
        AddHint(swatches_[group], "Pick the colour");
    }
}

void TfrmEXEEdit::BuildWaterPage() {
    HWND page = pgWater_.window;
    AddLabel(page, "Visible Water Layer Opacity", 10, 16, 170);
    AddNumberBox(page, Box::VisWaterOpacity, 184, 12, 80, true);
    // Bound to a role of its own, with an index of 0 that does not name the box; OnCommand
    // supplies the water box itself.
    HWND restore = Add(page, "BUTTON", "btnWaterRestore", "&Restore", BS_PUSHBUTTON | WS_TABSTOP, 274, 11, 75, 23,
                       {Role::RestoreWater, 0});
    AddHint(restore, kRestoreHint);
}

// ---- showing the model ----

std::string TfrmEXEEdit::TextOf(HWND control) const {
    const int length = GetWindowTextLengthA(control);
    // One character more for the terminating zero that GetWindowTextA writes, cut off again
    // afterwards.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Writes the model's text into a control without it being taken for typing. SetWindowTextA reports
// EN_CHANGE before it returns, so raising the flag around the call is enough.
void TfrmEXEEdit::SetText(HWND control, const std::string& text) {
    // Equal text is not written again, as that would move the caret. A null control belongs to a
    // page that has not been built.
    if (control == nullptr || TextOf(control) == text) return;
    // The earlier value is put back instead of false, so that a call made while the flag is
    // already up does not lower it too soon.
    const bool was_syncing = syncing_;
    syncing_ = true;
    SetWindowTextA(control, text.c_str());
    // Setting the text puts the caret at the start; a user who is in the box expects it at the
    // end.
    if (GetFocus() == control) SendMessageA(control, EM_SETSEL, text.size(), text.size());
    syncing_ = was_syncing;
}

// Brings the built single-setting controls in line with the model. One action may change several
// of them, so all are compared, and SetText and ShowControl skip those that already agree.
void TfrmEXEEdit::Refresh(HWND except) {
    for (int i = 0; i < kBoxCount; ++i) {
        const Box box = static_cast<Box>(i);
        // `except` is the box being typed into. Its half-finished or refused text must stay, or
        // the user could never complete an entry that passes through a refused value.
        if (boxes_[i] != nullptr && boxes_[i] != except) SetText(boxes_[i], model_.Text(box));
        if (originals_[i] != nullptr) SetText(originals_[i], model_.Original(box));
    }
    for (int i = 0; i < kCheckCount; ++i)
        if (checks_[i] != nullptr)
            SendMessageA(checks_[i], BM_SETCHECK, model_.Checked(static_cast<Check>(i)) ? BST_CHECKED : BST_UNCHECKED, 0);

    // A control shows while every group it belongs to shows.
    std::map<HWND, bool> shown;
    // The four values of the model's Group enumeration; a new group needs a higher bound here.
    for (int group = 0; group < 4; ++group)
        for (HWND member : group_members_[group]) {
            const bool visible = model_.Visible(static_cast<Group>(group));
            shown[member] = shown.count(member) ? shown[member] && visible : visible;
        }
    // Applied only after all groups have been counted, so a control in two groups is not shown by
    // one and hidden again by the other.
    for (const auto& [control, visible] : shown) ShowControl(control, visible);
    if (model_.Visible(Group::AppearancePages)) {
        // Shows the selected inner page, building it if needed, and hides the other. Before the
        // Appearance page is built there is no such control, and SelectTab returns at once.
        SelectTab(pgcAppearance_);
    } else {
        // The inner pages are siblings of their page control, not its children, so hiding the
        // control does not hide them.
        ShowControl(pgHUD_.window, false);
        ShowControl(pgWater_.window, false);
    }
    for (HWND swatch : swatches_)
        if (swatch != nullptr) InvalidateRect(swatch, nullptr, FALSE);
}

// Only a change of state goes to the window system.
void TfrmEXEEdit::ShowControl(HWND control, bool visible) {
    // Looks at the control's own style bit. IsWindowVisible would also report false for a control
    // whose page is hidden, and the state would be set again for nothing.
    if (control == nullptr || ((GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0) == visible) return;
    ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

int TfrmEXEEdit::ListCount(int list) {
    return list == 0 ? model_.Audio().Count() : list == 1 ? model_.Objects().Count() : model_.CarHandling().Count();
}

std::string TfrmEXEEdit::ListCell(int list, int position, int column) {
    // The list control can ask for a position that the model no longer has; such a cell is empty.
    if (position < 0 || position >= ListCount(list)) return {};
    return list == 0 ? model_.Audio().Cell(position, column)
           : list == 1 ? model_.Objects().Cell(position, column)
                       : model_.CarHandling().Cell(position, column);
}

void TfrmEXEEdit::SortList(int list, int column) {
    if (list == 0)
        model_.Audio().SortBy(column);
    else if (list == 1)
        model_.Objects().SortBy(column);
    else
        model_.CarHandling().SortBy(column);
}

int TfrmEXEEdit::ListSelection(int list) {
    return list == 0 ? model_.Audio().SelectedPosition()
           : list == 1 ? model_.Objects().SelectedPosition()
                       : model_.CarHandling().SelectedPosition();
}

// Moves the control's selection to a position without telling the model, which the raised flag
// sees to in OnSelectionChanged. A negative position only clears the selection.
void TfrmEXEEdit::SelectInList(int list, int position) {
    const bool was_syncing = syncing_;
    syncing_ = true;
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Item -1 addresses all rows at once, and a state of zero under this mask takes away both
    // selection and focus.
    SendMessageA(lists_[list], LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    if (position >= 0) {
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(lists_[list], LVM_SETITEMSTATE, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&item));
        SendMessageA(lists_[list], LVM_ENSUREVISIBLE, static_cast<WPARAM>(position), FALSE);
    }
    syncing_ = was_syncing;
}

// For changes to the rows themselves. The control is told the new count and draws again, fetching
// the texts anew.
void TfrmEXEEdit::RefreshLists() {
    for (int list = 0; list < 3; ++list) {
        if (lists_[list] == nullptr) continue;
        SendMessageA(lists_[list], LVM_SETITEMCOUNT, static_cast<WPARAM>(ListCount(list)), 0);
        InvalidateRect(lists_[list], nullptr, FALSE);
    }
    RefreshListBoxes();
}

// Shows the selected rows' values in the boxes beside the lists and enables only what can be
// edited now. The lists are redrawn too, as an edit may change a cell and its bold type.
void TfrmEXEEdit::RefreshListBoxes(HWND except) {
    AudioList& audio = model_.Audio();
    const bool loaded = model_.Loaded();
    // Without a selected row there is nothing to edit or restore, and without the host's values
    // the rows mean nothing.
    const bool row = loaded && audio.SelectedPosition() >= 0;
    if (path_box_ != except) SetText(path_box_, audio.PathBox());
    if (short_name_box_ != except) SetText(short_name_box_, audio.ShortNameBox());
    // At least 1, because an edit control takes a limit of 0 to mean its largest possible length.
    SendMessageA(short_name_box_, EM_LIMITTEXT, static_cast<WPARAM>(std::max(audio.ShortNameLimit(), 1)), 0);
    EnableWindow(path_box_, row);
    EnableWindow(path_restore_, row);
    EnableWindow(short_name_box_, row && audio.ShortNameEnabled());
    EnableWindow(short_name_restore_, row && audio.ShortNameEnabled());
    NameList* names[2] = {&model_.Objects(), &model_.CarHandling()};
    HWND boxes[2] = {object_box_, handling_box_};
    HWND restores[2] = {object_restore_, handling_restore_};
    for (int i = 0; i < 2; ++i) {
        if (boxes[i] == nullptr) continue;
        if (boxes[i] != except) SetText(boxes[i], names[i]->Box());
        EnableWindow(boxes[i], loaded && names[i]->BoxEnabled());
        EnableWindow(restores[i], loaded && names[i]->BoxEnabled());
    }
    for (HWND list : lists_)
        if (list != nullptr) InvalidateRect(list, nullptr, FALSE);
}

// The flag is set before the text, since it decides the colour when the label is painted.
void TfrmEXEEdit::ShowStatus(const std::string& text, bool refusal) {
    status_is_refusal_ = refusal;
    SetWindowTextA(status_, text.c_str());
    InvalidateRect(status_, nullptr, TRUE);
}

// A refused entry gives its reason and a beep. Any other outcome takes an earlier refusal away.
void TfrmEXEEdit::ShowEditResult(const EditResult& result) {
    if (result.outcome == EditOutcome::Refused) {
        ShowStatus(result.message, true);
        MessageBeep(MB_OK);
    } else {
        ClearRefusal();
    }
}

// A refusal speaks of the value being typed: it goes once the value is
// corrected or another page shows.
void TfrmEXEEdit::ClearRefusal() {
    // Other texts are left alone, so turning the pages does not wipe the notice about the host.
    // After a refusal that notice returns if it still applies.
    if (status_is_refusal_) ShowStatus(model_.Loaded() ? "" : model_.Notice(), false);
}

// ---- pages ----

// Whether a page is on the screen once its window shows (the editor's own
// window may not show yet).
bool TfrmEXEEdit::Showing(const Page& page) {
    // Asks the page controls and not the windows, so the answer is right even before anything is
    // visible. An inner page counts only if the page around it is selected as well.
    if (SendMessageA(page.tabs, TCM_GETCURSEL, 0, 0) != page.tab_index) return false;
    if (page.tabs == pgcAppearance_ && !model_.Visible(Group::AppearancePages)) return false;
    return page.parent == nullptr || Showing(*page.parent);
}

// Shows the page whose tab is selected and hides its siblings. It must be called after each change
// of tab, whether by the user or by the program.
void TfrmEXEEdit::SelectTab(HWND tabs) {
    // Building the Appearance page adds its own page control to tab_pages_ while this iterator is
    // in use, so the container must keep iterators valid on insertion, as std::map does.
    const auto found = tab_pages_.find(tabs);
    if (found == tab_pages_.end()) return;
    const int current = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    // Filled before it is shown, so the page does not appear empty first. A page inside one that
    // is not selected is left for later.
    for (Page* page : found->second)
        if (page->tab_index == current && Showing(*page)) Build(*page);
    for (Page* page : found->second) ShowControl(page->window, page->tab_index == current);
    for (Page* page : found->second)
        if (page->tab_index == current) {
            // A page that holds a page control shows that control's page too,
            // unless the control itself is hidden.
            for (const auto& [inner, pages] : tab_pages_)
                if (GetParent(inner) == page->window && (GetWindowLongPtrA(inner, GWL_STYLE) & WS_VISIBLE) != 0)
                    SelectTab(inner);
        }
}

// Lists the pages that Ctrl+Tab visits, in screen order. With the appearance pages shown these are
// nine: three under Game Parameters, Debug, Audio, Objects, HUD, Water and Car Handling. Otherwise
// Appearance itself takes the place of HUD and Water, which makes eight.
std::vector<TfrmEXEEdit::Page*> TfrmEXEEdit::LeafPages() {
    // Its sub-pages are leaves once it has its page control.
    if (model_.Visible(Group::AppearancePages)) Build(pgAppearance_);
    std::vector<Page*> leaves;
    for (Page* page : tab_pages_[pgcMain_]) {
        // A page with a usable page control is replaced by its sub-pages; a null here means that
        // it counts as a leaf itself.
        HWND inner = page == &pgGameParameters_ ? pgcGameParameters_
                     : page == &pgAppearance_ && model_.Visible(Group::AppearancePages) ? pgcAppearance_
                                                                                       : nullptr;
        if (inner == nullptr) {
            leaves.push_back(page);
            continue;
        }
        for (Page* sub : tab_pages_[inner]) leaves.push_back(sub);
    }
    return leaves;
}

TfrmEXEEdit::Page* TfrmEXEEdit::CurrentLeaf() {
    const std::vector<Page*> leaves = LeafPages();
    // IsWindowVisible takes the surrounding windows into account, so a selected inner page on a
    // hidden outer page is passed over. If no leaf is visible, the first one stands in.
    for (Page* leaf : leaves)
        if (IsWindowVisible(leaf->window)) return leaf;
    return leaves.front();
}

void TfrmEXEEdit::ShowPage(Page* leaf) {
    if (leaf->parent != nullptr) {
        // Selecting a tab by message sends no TCN_SELCHANGE, so SelectTab has to be called
        // explicitly. The outer page comes first, because an inner one is built only while it is
        // showing.
        SendMessageA(leaf->parent->tabs, TCM_SETCURSEL, leaf->parent->tab_index, 0);
        SelectTab(leaf->parent->tabs);
    }
    SendMessageA(leaf->tabs, TCM_SETCURSEL, leaf->tab_index, 0);
    SelectTab(leaf->tabs);
    ClearRefusal();
}

// Ctrl+Tab and Ctrl+Shift+Tab step through every page, sub-pages included.
void TfrmEXEEdit::NextPage(int step) {
    const std::vector<Page*> leaves = LeafPages();
    const auto current = std::find(leaves.begin(), leaves.end(), CurrentLeaf());
    const int count = static_cast<int>(leaves.size());
    const int index = static_cast<int>(current - leaves.begin());
    // Wraps round at both ends. Adding the count covers the negative remainder: from index 0 with
    // step -1 and nine pages, (-1 + 9) % 9 = 8, the last page.
    Page* next = leaves[static_cast<std::size_t>(((index + step) % count + count) % count)];
    ShowPage(next);
    // The focus may be on a control of the page just hidden, where typing would go unseen, so it
    // moves to the new page's tabs.
    SetFocus(next->tabs);
}

// ---- the user's actions ----

void TfrmEXEEdit::OnCommand(HWND control, int code) {
    const auto found = bindings_.find(control);
    if (found == bindings_.end()) return;
    const Binding binding = found->second;
    // Meaningful only for roles whose index is a box; the other branches read the index in their
    // own way.
    const Box box = static_cast<Box>(binding.index);
    switch (binding.role) {
    case Role::Box:
        // Changes from typing, the arrows and the colour picker all arrive here. Those from
        // SetText are skipped, or showing a value would store it.
        if (code == EN_CHANGE && !syncing_) {
            ShowEditResult(model_.Edit(box, TextOf(control)));
            Refresh(control);
        } else if (code == EN_SETFOCUS) {
            // Each visit to a box begins a new entry, so a refused text falls back to the value
            // from before this visit and not to an older one.
            model_.EndEntry();
        } else if (code == EN_KILLFOCUS) {
            model_.EndEntry();
            // A text that was refused, or is incomplete, gives way to the stored value as soon as
            // the user leaves.
            SetText(control, model_.Text(box));  // what the launch will apply
        }
        return;
    case Role::Check:
        if (code == BN_CLICKED) {
            model_.SetChecked(static_cast<Check>(binding.index),
                              SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
            // One check box can show or hide whole groups and change boxes as well, so everything
            // is refreshed.
            Refresh();
        }
        return;
    case Role::Restore:
    case Role::RestoreWater:
        if (code == BN_CLICKED) {
            model_.Restore(binding.role == Role::RestoreWater ? Box::VisWaterOpacity : box);
            ShowEditResult({});
            Refresh();
        }
        return;
    case Role::RestoreAll:
        if (code == BN_CLICKED) {
            // The model is told whether HUD is the inner page in front, as Restore All acts on
            // that page alone.
            model_.RestoreAll(SendMessageA(pgcAppearance_, TCM_GETCURSEL, 0, 0) == pgHUD_.tab_index);
            Refresh();
        }
        return;
    case Role::Swatch:
        if (code == BN_CLICKED) PickColour(binding.index);
        return;
    case Role::ListPath:
    case Role::ListShortName:
    case Role::ListObject:
    case Role::ListHandling:
        if (code == EN_CHANGE && !syncing_) {
            const std::string text = TextOf(control);
            EditResult result;
            if (binding.role == Role::ListPath) result = model_.Audio().EditPath(text);
            if (binding.role == Role::ListShortName) result = model_.Audio().EditShortName(text);
            if (binding.role == Role::ListObject) result = model_.Objects().Edit(text);
            if (binding.role == Role::ListHandling) result = model_.CarHandling().Edit(text);
            ShowEditResult(result);
            // Normally the box being typed into is left as it is. When the edit deleted the entry,
            // it is rewritten as well, to show the value that now holds.
            RefreshListBoxes(result.outcome == EditOutcome::Deleted ? nullptr : control);
        } else if (code == EN_KILLFOCUS) {
            // Leaving the box replaces whatever was refused with the model's value.
            RefreshListBoxes();
        }
        return;
    case Role::RestorePath:
    case Role::RestoreShortName:
    case Role::RestoreObject:
    case Role::RestoreHandling:
        if (code != BN_CLICKED) return;
        if (binding.role == Role::RestorePath) model_.Audio().RestorePath();
        if (binding.role == Role::RestoreShortName) model_.Audio().RestoreShortName();
        if (binding.role == Role::RestoreObject) model_.Objects().Restore();
        if (binding.role == Role::RestoreHandling) model_.CarHandling().Restore();
        ShowEditResult({});
        RefreshListBoxes();
        return;
    case Role::VerifyPaths:
        if (code == BN_CLICKED) VerifyPaths();
        return;
    default:
        return;
    }
}

// Handles tab changes, list messages and the arrows of fractional boxes. A result of 0 lets the
// control carry on as usual.
LRESULT TfrmEXEEdit::OnNotify(NMHDR* header) {
    const auto found = bindings_.find(header->hwndFrom);
    if (found == bindings_.end()) return 0;
    const Binding binding = found->second;
    if (binding.role == Role::Tabs && header->code == TCN_SELCHANGE) {
        SelectTab(header->hwndFrom);
        ClearRefusal();
        return 0;
    }
    if (binding.role == Role::List) return OnListNotify(binding.index, header);
    if (binding.role == Role::UpDown && header->code == UDN_DELTAPOS) {
        const Box box = static_cast<Box>(binding.index);
        const BoxSpec& field = SpecOf(box);
        if (field.type != BoxType::Float) return 0;  // the control counts whole numbers itself
        const char separator = model_.DecimalSeparator();
        // The helicopter height moves by 10 per step, the other fractional boxes by 1: a height of
        // 80 goes to 90 on one click up.
        const double step = box == Box::ParamHeliHeight ? 10 : 1;
        const auto* change = reinterpret_cast<NMUPDOWN*>(header);
        // A text that is not a number counts as 0. The clamp below then keeps the result within
        // the range that the box accepts.
        const double current = SettingsFile::ParseFloat(model_.Text(box), separator).value_or(0);
        const double value = std::clamp(current + change->iDelta * step, field.min, field.max);
        // Written without the syncing flag, so that EN_CHANGE stores the value just as if it had
        // been typed.
        SetWindowTextA(boxes_[binding.index], SettingsFile::FormatFloat(value, separator).c_str());
        // A nonzero result stops the control from moving its own position, which has nothing to do
        // with the box's value.
        return 1;
    }
    return 0;
}

// Supplies the texts of a list and receives its selection, sorting and drawing messages. All three
// lists share it, told apart by number.
LRESULT TfrmEXEEdit::OnListNotify(int list, NMHDR* header) {
    switch (header->code) {
    case LVN_GETDISPINFOA: {
        auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
        if ((info->item.mask & LVIF_TEXT) != 0 && info->item.pszText != nullptr && info->item.cchTextMax > 0) {
            const std::string text = ListCell(list, info->item.iItem, info->item.iSubItem);
            // The buffer belongs to the list control and its size includes the terminating zero:
            // with room for 260 characters at most 259 are copied, and a longer text is cut.
            const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(info->item.cchTextMax - 1));
            std::memcpy(info->item.pszText, text.data(), length);
            info->item.pszText[length] = 0;
        }
        return 0;
    }
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
        // One click can report several items, the old row and the new, so the handler asks the
        // control for the final selection and does not rely on the message.
        OnSelectionChanged(list);
        return 0;
    case LVN_COLUMNCLICK:
        OnColumnClick(list, reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return 0;
    case NM_CUSTOMDRAW:
        return OnCustomDraw(list, reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    default:
        return 0;
    }
}

// Marks changed values in bold and colours the Audio rows by kind. The control calls this stage by
// stage, and each answer decides whether the next finer stage comes at all.
LRESULT TfrmEXEEdit::OnCustomDraw(int list, NMLVCUSTOMDRAW* draw) {
    const DWORD stage = draw->nmcd.dwDrawStage;
    const int position = static_cast<int>(draw->nmcd.dwItemSpec);
    // Answered before the position is checked, because at this stage no item is meant yet.
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (position < 0 || position >= ListCount(list)) return CDRF_DODEFAULT;
    if (stage == CDDS_ITEMPREPAINT) {
        // The Audio list sets its font for each column, so it asks to be called per cell. The
        // other two need one font for the whole row.
        if (list == 0) return CDRF_NOTIFYSUBITEMDRAW;
        const bool modified = list == 1 ? NameList::Modified(model_.Objects().RowAt(position))
                                        : NameList::Modified(model_.CarHandling().RowAt(position));
        // The normal font is selected explicitly as well, since the rows share a device context
        // and would otherwise keep the bold one from the row before.
        SelectObject(draw->nmcd.hdc, modified ? bold_font_ : font_);
        return CDRF_NEWFONT;
    }
    if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && list == 0) {
        const AudioList::Row& row = model_.Audio().RowAt(position);
        draw->clrText = AudioRowColour(row.kind, high_contrast_, SystemColours());
        // Column 2 is the path and column 3 the short name; each is bold on its own when it
        // differs from the host's value.
        const bool bold = (draw->iSubItem == 2 && !SameText(row.path, row.host_path)) ||
                          (draw->iSubItem == 3 && !SameText(row.short_name, row.host_short_name));
        SelectObject(draw->nmcd.hdc, bold ? bold_font_ : font_);
        return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
}

// The control remembers its selection by position, and sorting moves the rows under it. The
// selected row's new position is therefore read from the model after sorting and selected again.
void TfrmEXEEdit::OnColumnClick(int list, int column) {
    SortList(list, column);
    SelectInList(list, ListSelection(list));
    RefreshLists();
}

void TfrmEXEEdit::OnSelectionChanged(int list) {
    // Changes made by SelectInList come from the model already and must not go back to it.
    if (syncing_) return;
    const int position = static_cast<int>(
        SendMessageA(lists_[list], LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // Repeated messages for the same selection end here, before they rewrite the boxes. The
    // control answers -1 when no row is selected, which is passed on as it is.
    if (position == ListSelection(list)) return;
    if (list == 0) model_.Audio().Select(position);
    if (list == 1) model_.Objects().Select(position);
    if (list == 2) model_.CarHandling().Select(position);
    RefreshListBoxes();
}

void TfrmEXEEdit::PickColour(int group) {
    CHOOSECOLORA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.rgbResult = static_cast<COLORREF>(model_.HUDColor(group));
    // The dialog reads and writes the user's own colours here; being a member, the array keeps
    // them while the editor is open.
    dialog.lpCustColors = custom_colours_;
    dialog.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Cancelling the dialog leaves all three keys untouched.
    if (!ChooseColorA(&dialog)) return;
    // Through the boxes, as if typed: each stores its own key.
    for (int channel = 0; channel < 3; ++channel)
        SetWindowTextA(boxes_[static_cast<int>(HUDBox(group * 3 + channel))],
                       std::to_string((dialog.rgbResult >> (8 * channel)) & 0xFF).c_str());
    InvalidateRect(swatches_[group], nullptr, FALSE);
}

// The model goes through the paths and calls FileExists through the function given to it, so the
// check of the disk stays outside the model.
void TfrmEXEEdit::VerifyPaths() {
    const AudioList::Verification result =
        model_.Audio().VerifyPaths([](const std::string& file_name) { return FileExists(file_name); });
    if (result.all_found) {
        MessageBoxA(window_, "All files are valid.", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Brings the row of the missing file into view before the message box covers the window.
    // SelectInList changes the control only; the boxes then follow the model's selection.
    SelectInList(0, result.position);
    RefreshListBoxes();
    const std::string message = "File " + result.file_name + " is not found!";
    MessageBoxA(window_, message.c_str(), "Error", MB_OK | MB_ICONERROR);
}

void TfrmEXEEdit::Apply() {
    // If saving fails the window stays open with the edits intact, so the user can try again or
    // cancel.
    if (model_.Apply(save_)) Close(Result::Applied);
}

// A high-contrast theme turned on or off, or other system colours: the lists
// are told (common controls keep their own copy of the colours) and all is
// drawn again.
void TfrmEXEEdit::OnSystemColoursChanged() {
    // Kept as a member because painting asks for it for each cell and label.
    high_contrast_ = HighContrastOn();
    for (HWND list : lists_)
        if (list != nullptr) SendMessageA(list, WM_SYSCOLORCHANGE, 0, 0);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfrmEXEEdit::Cancel() {
    // The model restores the document before the result is reported, so the caller finds the old
    // settings.
    model_.Cancel();
    Close(Result::Cancelled);
}

// Only ends the loop in ShowModal. The window is destroyed there, after the owner has been enabled
// again, and not in the middle of handling one of its messages.
void TfrmEXEEdit::Close(Result result) {
    result_ = result;
    done_ = true;
}

// ---- window procedures ----

LRESULT CALLBACK TfrmEXEEdit::FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The form's pointer comes with window creation and is stored in the window. Messages that
    // arrive earlier find none and take the default path.
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams));
    auto* form = reinterpret_cast<TfrmEXEEdit*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcA(window, message, wparam, lparam);
    return form->HandleMessage(window, message, wparam, lparam);
}

LRESULT CALLBACK TfrmEXEEdit::PageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Pages carry the same form pointer, so their controls' notifications reach the same handler;
    // HandleMessage tells the windows apart by handle.
    return FormProcedure(window, message, wparam, lparam);
}

// The first switch serves the form and its pages alike, as both have child controls that report to
// them. The second is for the form alone. While the form is being created window_ is not set yet,
// so its first messages go to the default procedure.
LRESULT TfrmEXEEdit::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        // The ids count only on the form itself. On a page the same numbers have no special
        // meaning, and the control's handle decides.
        if (window == window_ && LOWORD(wparam) == IDOK) {
            Apply();
            return 0;
        }
        if (window == window_ && LOWORD(wparam) == IDCANCEL) {
            Cancel();
            return 0;
        }
        OnCommand(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
        return 0;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lparam));
    // Disabled and read-only edit fields send this message too. They are not among the legend
    // labels, so they break out to the default colours.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wparam);
        HWND control = reinterpret_cast<HWND>(lparam);
        const auto legend = legend_kinds_.find(control);
        if (legend != legend_kinds_.end())
            SetTextColor(dc, LegendColour(legend->second, high_contrast_, SystemColours()));
        else if (control == status_ && status_is_refusal_)
            SetTextColor(dc, RefusalColour(high_contrast_, SystemColours()));
        else
            break;
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        // A system brush, which nobody has to delete. It matches the background colour set above,
        // so the text leaves no box of another shade.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
        const auto found = bindings_.find(item->hwndItem);
        if (found == bindings_.end() || found->second.role != Role::Swatch) break;
        // A copy, because DrawEdge shrinks the rectangle to the inside of the edge and the colour
        // must fill just that.
        RECT box = item->rcItem;
        DrawEdge(item->hDC, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        // A disabled swatch is painted like the dialog's face, as its colour cannot be changed
        // then.
        HBRUSH brush = CreateSolidBrush(IsWindowEnabled(item->hwndItem)
                                            ? static_cast<COLORREF>(model_.HUDColor(found->second.index))
                                            : GetSysColor(COLOR_BTNFACE));
        FillRect(item->hDC, &box, brush);
        // A brush is made for each painting, so leaving out this line would lose one every time.
        DeleteObject(brush);
        if ((item->itemState & ODS_FOCUS) != 0) {
            InflateRect(&box, 1, 1);
            DrawFocusRect(item->hDC, &box);
        }
        return TRUE;
    }
    default:
        break;
    }
    if (window != window_) return DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
    case DM_GETDEFID:
        // IsDialogMessageA asks this to learn which button Enter presses; a window that is not a
        // real dialog has to answer for itself.
        return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
        OnSystemColoursChanged();
        // Passed on to the default procedure too.
        break;
    case WM_CLOSE:
        Close(Result::Closed);  // neither applies nor cancels: the edits stay in the document
        return 0;
    case WM_ACTIVATE:
        // As a dialog does: the focus leaves and comes back with the control
        // that had it, never with the window itself.
        if (LOWORD(wparam) == WA_INACTIVE) {
            // Only a control inside the form is remembered; a focus elsewhere leaves the earlier
            // one in place.
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus)) last_focus_ = focus;
        } else if (last_focus_ != nullptr && HIWORD(wparam) == 0) {
            SetFocus(last_focus_);
        }
        // The default procedure would give the focus to the window itself, so the message ends
        // here.
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off
        // before comparing.
        if ((wparam & 0xFFF0) == SC_MINIMIZE && owner_ != nullptr) ShowWindow(owner_, SW_HIDE);
        break;
    case WM_SIZE:
        // Brings the launcher back behind the restored editor without activating it, which would
        // take the focus away.
        if (wparam == SIZE_RESTORED && owner_ != nullptr && !IsWindowVisible(owner_)) ShowWindow(owner_, SW_SHOWNA);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// ---- showing it ----

TfrmEXEEdit::Result TfrmEXEEdit::ShowModal() {
    RegisterClasses();
    // Must come first: creating the controls asks the model whether the host was loaded and how
    // long each text may be.
    model_.Open();

    RECT frame{0, 0, kClientWidth, kClientHeight};
    // The constants give the inside of the window; this adds the caption and borders, so that the
    // position is worked out from the full size.
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const POINT place = EditorPosition(owner_, width, height);
    high_contrast_ = HighContrastOn();
    window_ = CreateWindowExA(kFormExStyle, "TfrmEXEEdit", kEditorCaption, kFormStyle, place.x, place.y, width, height,
                              owner_, nullptr, instance_, this);
    // Returns before the owner is disabled, so a failure leaves the launcher usable.
    if (window_ == nullptr) return Result::Closed;
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // The taskbar button shows the launcher's icon.
    for (const WPARAM size : {WPARAM{ICON_BIG}, WPARAM{ICON_SMALL}}) {
        auto icon = owner_ != nullptr ? reinterpret_cast<HICON>(SendMessageA(owner_, WM_GETICON, size, 0)) : nullptr;
        // A window need not have an icon of its own; the one of its class is tried next. Without
        // either, the editor keeps the icon of its own class.
        if (icon == nullptr && owner_ != nullptr)
            icon = reinterpret_cast<HICON>(GetClassLongPtrA(owner_, size == ICON_BIG ? GCLP_HICON : GCLP_HICONSM));
        if (icon != nullptr) SendMessageA(window_, WM_SETICON, size, reinterpret_cast<LPARAM>(icon));
    }
    CreateControls();
    // Nothing was loaded: the controls of every page are made disabled.
    if (!model_.Loaded()) ShowStatus(model_.Notice(), false);

    // Remembered so that an owner that was already disabled for another reason is not enabled at
    // the end.
    const bool owner_was_enabled = owner_ != nullptr && IsWindowEnabled(owner_);
    if (owner_ != nullptr) EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    // The first box normally, or Cancel when the pages are disabled. It is also stored as the last
    // focus, which WM_ACTIVATE gives back when the user returns to the window.
    last_focus_ = model_.Loaded() ? boxes_[static_cast<int>(Box::LimStreaming)] : GetDlgItem(window_, IDCANCEL);
    SetFocus(last_focus_);

    MSG message;
    while (!done_) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0) {
            // A quit request taken from the queue here is meant for the caller's loop as well, so
            // it is posted again before this loop ends.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        const bool ours = message.hwnd == window_ || IsChild(window_, message.hwnd);
        // Has to come before IsDialogMessageA, which would use the Tab key to move between
        // controls. Ctrl+Page Down and Ctrl+Page Up step through the pages as well, and a negative
        // key state means that the key is down.
        if (ours && message.message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
            (message.wParam == VK_TAB || message.wParam == VK_NEXT || message.wParam == VK_PRIOR)) {
            const bool back = message.wParam == VK_PRIOR || (message.wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
            NextPage(back ? -1 : 1);
            continue;
        }
        // Handles Tab, arrows, Enter, Escape and the Alt letters, and dispatches such messages
        // itself; one it has taken must not be dispatched again.
        if (IsDialogMessageA(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    // The owner is enabled and shown before the editor is destroyed. Otherwise Windows would find
    // it disabled and could activate another program's window instead.
    if (owner_ != nullptr) {
        if (owner_was_enabled) EnableWindow(owner_, TRUE);
        // The editor may have been closed while minimized, with the launcher still hidden.
        if (!IsWindowVisible(owner_)) ShowWindow(owner_, SW_SHOW);
        SetActiveWindow(owner_);
    }
    for (HWND control : named_) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropA(control, kControlNameProperty)));
        if (atom != 0) GlobalDeleteAtom(atom);
    }
    // The atoms are released while the controls still exist. Emptying the list and clearing
    // window_ keeps the destructor from doing the work a second time.
    named_.clear();
    DestroyWindow(window_);
    window_ = nullptr;
    return result_;
}

TfrmEXEEdit::Result ShowSettingsEditor(HINSTANCE instance, HWND owner, HFONT font, TGTAMemory& memory,
                                       SettingsFile& settings, std::function<bool(const SettingsFile&)> save) {
    // The model is declared before the form that refers to it, so it is destroyed after it. Both
    // live only for this call; the edits themselves are in `settings`, which belongs to the
    // caller.
    EditorModel model(memory, settings);
    TfrmEXEEdit frmEXEEdit(instance, owner, font, model, std::move(save));
    return frmEXEEdit.ShowModal();
}

}  // namespace quayside
