#include "e2e/editor_driver.hpp"

#include <commctrl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e_driver {

namespace {

constexpr const char* kNameProperty = "QuaysideName";
// Long enough for an editor under emulation, which makes a page the first
// time it shows.
constexpr UINT kSendTimeout = 20000;
// A click whose handler opens a modal box does not return at once; the
// driver's loop answers the box meanwhile.
constexpr UINT kClickTimeout = 500;

// Empty fields in the middle are kept, but an empty last one is dropped: "type", a name and a
// closing tab give two fields. Run's arg() returns an empty string for the absent third, so that
// step just clears the box. A non-empty line gives at least one field, which Run relies on when it
// reads step[0].
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    return fields;
}

// Waits for the receiver, but no longer than the timeout, so a hung launcher cannot block the
// driver for good. A timed-out call returns 0, which callers cannot tell from a real result of 0.
LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT timeout = kSendTimeout) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wparam, lparam, SMTO_NORMAL, timeout, &result);
    return static_cast<LRESULT>(result);
}

std::string ClassOf(HWND window) {
    char buffer[256] = {};
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

// Windows carries the WM_GETTEXT buffer across processes itself, so no RemoteBuffer is needed
// here. Text beyond 4095 characters is cut off.
std::string TextOf(HWND window) {
    char buffer[4096] = {};
    Send(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

}  // namespace

// Memory in the launcher's process, for the messages that carry pointers: a
// view on a part of the memory that EditorSteps allocated there.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, char* address) : process_(process), address_(address) {}
    char* at(std::size_t offset) const { return address_ + offset; }
    LPARAM param() const { return reinterpret_cast<LPARAM>(address_); }
    bool write(std::size_t offset, const void* data, std::size_t size) {
        return address_ != nullptr && WriteProcessMemory(process_, address_ + offset, data, size, nullptr) != FALSE;
    }
    bool read(std::size_t offset, void* data, std::size_t size) const {
        return address_ != nullptr && ReadProcessMemory(process_, address_ + offset, data, size, nullptr) != FALSE;
    }

private:
    // Borrowed from the caller and not closed here; it has to stay open until the destructor has
    // run.
    HANDLE process_;
    char* address_;
};

namespace {

// A text that a control copies into an item record's buffer (tab items, list
// columns and cells): the item and the buffer go into the launcher's process.
template <class Item>
struct RemoteItem {
    LRESULT result = 0;
    // The record as the control left it. Its pszText still refers to the launcher's address space,
    // so callers read the text member instead.
    Item item{};
    std::string text;
};

template <class Item>
RemoteItem<Item> ItemText(RemoteBuffer remote, HWND control, UINT message, WPARAM wparam, Item item) {
    constexpr std::size_t kTextAt = 512, kTextSize = 256;
    item.pszText = remote.at(kTextAt);
    item.cchTextMax = kTextSize;
    remote.write(0, &item, sizeof item);
    RemoteItem<Item> out;
    out.result = Send(control, message, wparam, remote.param());
    remote.read(0, &out.item, sizeof out.item);
    char text[kTextSize] = {};
    remote.read(kTextAt, text, kTextSize - 1);
    out.text = text;
    return out;
}

struct KeyName {
    const char* name;
    WORD key;
};
// Names accepted by Keys for keys that a single character cannot express; modifiers are handled
// there separately.
constexpr KeyName kKeys[] = {{"tab", VK_TAB},        {"enter", VK_RETURN},   {"escape", VK_ESCAPE}, {"space", VK_SPACE},
                             {"up", VK_UP},          {"down", VK_DOWN},      {"left", VK_LEFT},     {"right", VK_RIGHT},
                             {"pagedown", VK_NEXT},  {"pageup", VK_PRIOR},   {"home", VK_HOME},     {"end", VK_END}};

INPUT KeyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

EditorSteps::EditorSteps(const std::string& step_file, HANDLE process, LogFunction log, ShotFunction shot)
    : process_(process),
      remote_(static_cast<char*>(
          VirtualAllocEx(process, nullptr, 2 * kRemoteAreaSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))),
      log_(std::move(log)),
      shot_(std::move(shot)) {
    if (remote_ == nullptr) log_({"remote-area-failed", std::to_string(GetLastError())});
    std::ifstream in(step_file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) steps_.push_back(Split(line));
    }
}

// May be called again for a new editor window: next_ is left alone, so the steps go on from where
// the previous window's ended. The elapsed time is logged before Sync, so waiting for the message
// loop does not add to it.
void EditorSteps::Start(HWND editor, HWND launcher, double advanced_ms, std::function<double()> now_ms) {
    editor_ = editor;
    launcher_ = launcher;
    advanced_ms_ = advanced_ms;
    now_ms_ = std::move(now_ms);
    log_({"editor-shown", std::to_string(now_ms_() - advanced_ms_)});
    Sync();  // the editor has reached its message loop
    // The pointer off the window: no tooltip in the screenshots.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

RemoteBuffer EditorSteps::ItemArea() const { return RemoteBuffer(process_, remote_); }
RemoteBuffer EditorSteps::RecordArea() const {
    return RemoteBuffer(process_, remote_ == nullptr ? nullptr : remote_ + kRemoteAreaSize);
}

// Gives a printable name for any handle: the registered name, "none" for null, or the class in
// parentheses for a window without a name, such as "(Edit)".
std::string EditorSteps::NameOf(HWND window) const {
    const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropA(window, kNameProperty)));
    char name[256] = {};
    if (atom != 0 && GlobalGetAtomNameA(atom, name, sizeof name) > 0) return name;
    return window == nullptr ? "none" : "(" + ClassOf(window) + ")";
}

// EnumChildWindows also visits nested and hidden children, so controls on pages not currently
// shown are found. The first match stops the search. A failure is logged here, so callers only
// need to skip their action on null.
HWND EditorSteps::Find(const std::string& name) const {
    struct Search {
        const EditorSteps* self;
        const std::string* name;
        HWND found;
    } search{this, &name, nullptr};
    EnumChildWindows(
        editor_,
        [](HWND child, LPARAM parameter) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            if (s->self->NameOf(child) != *s->name) return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) log_({"missing", name});
    return search.found;
}

// The editor has dealt with everything sent so far.
void EditorSteps::Sync() const { Send(editor_, WM_NULL, 0, 0); }

// Returns false until Start has supplied an editor, leaving earlier boxes to the caller. A queued
// colour is used up only by a box that has control 706; other boxes are logged with their texts
// and leave the colour queued.
bool EditorSteps::HandleBox(HWND box) {
    if (editor_ == nullptr) return false;
    Sleep(100);  // let the box finish laying itself out
    HWND red = GetDlgItem(box, 706);
    if (red != nullptr && colour_queued_) {
        log_({"colour-dialog", TextOf(box)});
        for (int channel = 0; channel < 3; ++channel)
            Send(GetDlgItem(box, 706 + channel), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(std::to_string(colour_[channel]).c_str()));
        colour_queued_ = false;
    } else {
        log_({"box", TextOf(box), TextOf(GetDlgItem(box, 0xFFFF))});
    }
    // Posted rather than sent, so the driver does not wait while the launcher closes the box and
    // carries on.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer_, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, answer_)));
    // A prepared answer serves one box only; the next gets IDOK unless another answer step comes
    // first.
    answer_ = IDOK;
    ++boxes_answered_;
    return true;
}

// Called repeatedly by the driver's loop. A wait of either kind returns early instead of blocking,
// so the loop stays free to pass boxes to HandleBox.
void EditorSteps::Tick() {
    if (editor_ == nullptr || done()) return;
    if (wait_until_ != 0) {
        if (GetTickCount() < wait_until_) return;
        wait_until_ = 0;
    }
    if (waiting_box_) {
        // Compares with the count taken at the last click or key, so a box answered before the
        // waitbox step was reached still counts. With 2 answered at the click, the step passes
        // once the count is 3.
        if (boxes_answered_ <= boxes_at_action_) return;
        waiting_box_ = false;
        Sleep(200);  // the box closes and its caller goes on
    }
    // After the editor closes, the remaining steps are held here until Start supplies a new
    // window.
    if (!IsWindow(editor_)) return;
    // next_ moves on before Run, so a step is taken once whatever its outcome, and done() is
    // already true while the last one runs.
    Run(steps_[next_++]);
}

void EditorSteps::Run(const std::vector<std::string>& step) {
    const std::string& what = step[0];
    auto arg = [&step](std::size_t i) { return i < step.size() ? step[i] : std::string(); };
    auto number = [&arg](std::size_t i) { return std::atoi(arg(i).c_str()); };
    if (what == "wait") {
        wait_until_ = GetTickCount() + static_cast<DWORD>(number(1));
    } else if (what == "page") {
        ClickTab(arg(1));
    } else if (what == "show") {
        if (HWND page = Find(arg(1))) log_({"show", arg(1), ShowPage(page) ? "ok" : "not-shown"});
    } else if (what == "shot") {
        RECT frame{};
        GetWindowRect(editor_, &frame);
        Sync();
        Sleep(150);  // painted
        log_({"shot", arg(1), shot_(frame, arg(1)) ? "saved" : "failed"});
    } else if (what == "type") {
        if (HWND box = Find(arg(1))) Type(box, arg(2));
    } else if (what == "into") {
        if (HWND box = Find(arg(1))) ClickInto(box);
    } else if (what == "fit") {
        if (HWND box = Find(arg(1))) Fit(box, arg(1));
    } else if (what == "click") {
        if (HWND control = Find(arg(1))) Click(control);
    } else if (what == "key") {
        Keys(arg(1));
    } else if (what == "focus") {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(editor_, nullptr), &info);
        log_({"focus", NameOf(info.hwndFocus)});
    } else if (what == "pages") {
        std::vector<std::string> line{"pages"};
        std::vector<HWND> pages;
        EnumChildWindows(
            editor_,
            [](HWND child, LPARAM parameter) CALLBACK -> BOOL {
                if (ClassOf(child) == "TQuaysidePage" && IsWindowVisible(child))
                    reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&pages));
        for (HWND page : pages) line.push_back(NameOf(page));
        log_(line);
    } else if (what == "text") {
        if (HWND control = Find(arg(1)))
            log_({"text", arg(1), TextOf(control), IsWindowEnabled(control) ? "enabled" : "disabled",
                  IsWindowVisible(control) ? "visible" : "hidden"});
    } else if (what == "checked") {
        if (HWND control = Find(arg(1)))
            log_({"checked", arg(1), Send(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0"});
    } else if (what == "columns") {
        if (HWND list = Find(arg(1))) Columns(list, arg(1));
    } else if (what == "rows") {
        if (HWND list = Find(arg(1))) Rows(list, arg(1), number(2), number(3));
    } else if (what == "select") {
        if (HWND list = Find(arg(1))) Select(list, number(2));
    } else if (what == "selected") {
        if (HWND list = Find(arg(1))) {
            const int row = static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            LVITEMA item{};
            const std::string caption =
                row < 0 ? std::string() : ItemText(ItemArea(), list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), item).text;
            log_({"selected", arg(1), std::to_string(row), caption});
        }
    } else if (what == "header") {
        if (HWND list = Find(arg(1))) ClickHeader(list, number(2));
    } else if (what == "answer") {
        answer_ = number(1);
    } else if (what == "colour") {
        colour_queued_ = true;
        for (int channel = 0; channel < 3; ++channel) colour_[channel] = number(1 + static_cast<std::size_t>(channel));
    } else if (what == "waitbox") {
        waiting_box_ = true;
    } else if (what == "close") {
        PostMessageA(editor_, WM_CLOSE, 0, 0);
        for (int i = 0; i < 5000 && IsWindow(editor_); ++i) Sleep(1);
    } else if (what == "minimize" || what == "restore") {
        PostMessageA(editor_, WM_SYSCOMMAND, what == "minimize" ? SC_MINIMIZE : SC_RESTORE, 0);
        Sleep(300);
        Sync();
    } else if (what == "launcher") {
        log_({"launcher", IsWindowVisible(launcher_) ? "visible" : "hidden",
              IsIconic(editor_) ? "editor-minimized" : "editor-shown"});
    } else if (what == "timelist") {
        HWND list = Find(arg(1));
        const int count = number(2);
        for (int i = 0; list != nullptr && i < 60000; ++i) {
            if (static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0)) >= count) break;
            Sleep(1);
        }
        log_({"listed", arg(1), std::to_string(now_ms_() - advanced_ms_)});
    } else {
        log_({"unknown-step", what});
    }
}

void EditorSteps::ClickTab(const std::string& caption) {
    std::vector<HWND> tabs;
    EnumChildWindows(
        editor_,
        [](HWND child, LPARAM parameter) CALLBACK -> BOOL {
            if (ClassOf(child) == WC_TABCONTROLA && IsWindowVisible(child))
                reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tabs));
    RemoteBuffer remote = RecordArea();
    for (HWND control : tabs) {
        const int count = static_cast<int>(Send(control, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            if (ItemText(ItemArea(), control, TCM_GETITEMA, static_cast<WPARAM>(i), item).text != caption) continue;
            RECT box{};
            Send(control, TCM_GETITEMRECT, static_cast<WPARAM>(i), remote.param());
            remote.read(0, &box, sizeof box);
            const LPARAM point = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            Send(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
            Send(control, WM_LBUTTONUP, 0, point);
            Sync();
            log_({"page", caption, "ok"});
            return;
        }
    }
    log_({"page", caption, "missing"});
}

// Clicks along the tab strip of the page's page control (its sibling) until
// the page shows; a page inside another page shows that page first.
bool EditorSteps::ShowPage(HWND page) {
    HWND parent = GetParent(page);
    // Recursion climbs towards the editor window and then clicks from the outermost hidden page
    // inwards, since a page cannot be visible while its parent is hidden.
    if (parent != editor_ && !IsWindowVisible(parent) && !ShowPage(parent)) return false;
    HWND tabs = nullptr;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr && tabs == nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == WC_TABCONTROLA) tabs = child;
    if (tabs == nullptr) return false;
    RECT strip{};
    GetClientRect(tabs, &strip);
    constexpr int kRow = 10;  // inside the row of tabs
    // Tries x = 4, 12, 20 and so on. Visibility is tested before each click, so a page already
    // shown gets none and the clicks stop once the page appears.
    for (int x = 4; x < strip.right && !IsWindowVisible(page); x += 8) {
        const LPARAM point = MAKELPARAM(x, kRow);
        Send(tabs, WM_LBUTTONDOWN, MK_LBUTTON, point);
        Send(tabs, WM_LBUTTONUP, 0, point);
        Sync();
    }
    return IsWindowVisible(page) != FALSE;
}

void EditorSteps::Type(HWND box, const std::string& text) {
    Send(box, EM_SETSEL, 0, -1);
    // Deletes the selection before typing, so an empty text still clears the box.
    Send(box, WM_CHAR, VK_BACK, 0);
    // The cast keeps bytes from 0x80 up from being sign-extended: 0xE9 has to arrive as 0xE9, not
    // as a huge WPARAM.
    for (char c : text) Send(box, WM_CHAR, static_cast<unsigned char>(c), 0);
    Sync();
}

// As a mouse click does: the box takes the focus from the control that had it.
void EditorSteps::ClickInto(HWND box) {
    SetForegroundWindow(editor_);
    Send(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    Send(box, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    Sync();
}

// Whether a box's text shows whole: with the caret after its last character
// the box must not scroll, so its first character stays where it is with the
// caret at the start. Logs the first character's place both ways.
void EditorSteps::Fit(HWND box, const std::string& name) {
    const std::string text = TextOf(box);
    auto first_character_at = [this, box](std::size_t caret) {
        Send(box, EM_SETSEL, caret, caret);
        Send(box, EM_SCROLLCARET, 0, 0);
        // The horizontal position is a signed 16-bit value: a first character scrolled off to the
        // left may come back as 0xFFF4, which is -12.
        return std::to_string(static_cast<short>(LOWORD(Send(box, EM_POSFROMCHAR, 0, 0))));
    };
    // The end is measured first, so the box is left with its caret at the start.
    const std::string at_end = first_character_at(text.size());
    const std::string at_start = first_character_at(0);
    log_({"fit", name, text, at_start, at_end});
}

void EditorSteps::Click(HWND control) {
    // Recorded before the click, so a box it opens counts as new for a later waitbox.
    boxes_at_action_ = boxes_answered_;
    Send(control, BM_CLICK, 0, 0, kClickTimeout);
}

// Real key presses: they go through the editor's message loop.
void EditorSteps::Keys(const std::string& keys) {
    std::vector<WORD> modifiers;
    WORD key = 0;
    std::stringstream stream(keys);
    for (std::string part; std::getline(stream, part, '+');) {
        if (part == "ctrl")
            modifiers.push_back(VK_CONTROL);
        else if (part == "shift")
            modifiers.push_back(VK_SHIFT);
        else if (part == "alt")
            modifiers.push_back(VK_MENU);
        else if (part.size() == 1)
            key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(part[0])));
        else
            for (const KeyName& name : kKeys)
                if (part == name.name) key = name.key;
    }
    boxes_at_action_ = boxes_answered_;
    // SendInput delivers to whichever window has the foreground, so the editor is brought there
    // first and given a moment to take it.
    SetForegroundWindow(editor_);
    Sleep(50);
    std::vector<INPUT> inputs;
    for (WORD modifier : modifiers) inputs.push_back(KeyInput(modifier, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    // Modifiers are released in reverse order after the key. "ctrl+shift+tab" gives six events:
    // ctrl, shift and tab down, then tab, shift and ctrl up.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) inputs.push_back(KeyInput(*it, true));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(200);
    // The key may have closed the editor.
    if (IsWindow(editor_)) Sync();
    log_({"key", keys});
}

void EditorSteps::Columns(HWND list, const std::string& name) {
    for (int column = 0;; ++column) {
        LVCOLUMNA item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH;
        const auto got = ItemText(ItemArea(), list, LVM_GETCOLUMNA, static_cast<WPARAM>(column), item);
        if (got.result == 0) break;
        log_({"column", name, std::to_string(column), got.text, std::to_string(got.item.cx)});
    }
}

void EditorSteps::Rows(HWND list, const std::string& name, int first, int count) {
    const int total = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
    log_({"rows", name, std::to_string(total)});
    HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0));
    for (int row = first; row < first + count && row < total; ++row) {
        std::vector<std::string> line{"row", name, std::to_string(row)};
        for (int column = 0; column < columns; ++column) {
            LVITEMA item{};
            item.iSubItem = column;
            line.push_back(ItemText(ItemArea(), list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), item).text);
        }
        log_(line);
    }
}

void EditorSteps::Select(HWND list, int row) {
    RemoteBuffer remote = RecordArea();
    LVITEMA item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    remote.write(0, &item, sizeof item);
    Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), remote.param());
    Send(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    Sync();
}

void EditorSteps::ClickHeader(HWND list, int column) {
    HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
    RemoteBuffer remote = RecordArea();
    Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), remote.param());
    RECT box{};
    remote.read(0, &box, sizeof box);
    const LPARAM point = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    Send(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
    Send(header, WM_LBUTTONUP, 0, point);
    Sync();
    log_({"header", NameOf(list), std::to_string(column)});
}

}  // namespace e2e_driver
