// UI driver for the end-to-end tests (x86_64 Windows console program, run
// under wine64). It runs scenarios from a script: each starts a program (the
// launcher), watches the program's top-level windows until it ends, logs every
// message box (caption and text) and clicks its button, logs the main window
// and its controls, can screenshot it and click one of its buttons, and
// finally logs the program's exit code and what became of each host process
// that the program started.
//
// Script: one scenario per line, fields "key=value" separated by tabs:
//   name      scenario name (logged)
//   exe       program to start (Windows path); args: its parameters
//   dir       its current folder
//   dump      value of QUAYSIDE_HOST_DUMP for it (absent: unset)
//   personal  sets the user's "Personal" shell folder first
//   window    what to do when the main window shows: exit, launch, close, or
//             advanced (open the settings editor, close it, then exit), or
//             retype (type a missing host path, then the first one back,
//             logging the Launch button each time, then exit), or enter
//             (log the focus and press Enter)
//   window_class  class of the main window (default TfrmLauncher)
//   shot      BMP file for a screenshot of the main window
//   boxshot   BMP file for a screenshot of the first message box
//   icons     1: after each message box's line, a line "box-icon" with the
//             system icon that it shows (stop, question, exclamation,
//             information or none) and how many of its pixels differ from
//             that icon as this program draws it
//   editor    steps to run in the settings editor once it shows (editor_driver.hpp);
//             without them the editor is closed at once
//   corner    1: before Advanced, the main window is moved into the bottom right
//             corner of its monitor's work area; the editor's line "placed" then
//             gives its frame, the launcher's and that work area
//   timeout   milliseconds (default 60000)
//             or keys (walk the window with the keyboard: Tab through every
//             part, F1 (the setup check), the help messages for Advanced and the path box, the browse
//             dialog from its button and from Alt+Down, then Escape)
//   timing    1: watch closely, so that the logged times are fine-grained
//   host_wait milliseconds a host that the program started may run on after the
//             program's end before it is ended and logged "alive" (default 20000)
//   pace      milliseconds the program is given after each key before the
//             driver looks again (default 300; the waits for focus and
//             dialogs grow with it): slower for a program under emulation
//   lock      a file that the driver holds open, unshared, while the program runs
//   unlock    1: the lock is given up once the first message box has been answered
//   end_at_box 1: the program is ended (TerminateProcess, as the task manager does) at its first box
//             (a file that could not be read at start-up can be written afterwards)
//   endhost   1: every process the program starts is ended the moment it is
//             created (exit code 253), before the program can use it
//   running   a host program started first, which runs while the program runs
//             (its window shown); running_dump: where its memory (0x401000 to
//             0xA11000) is written afterwards, before it is ended
// The exit line carries the milliseconds from the start to the program's end,
// and, with a dump, to the moment the host's dump file appeared.
// Log: tab-separated lines; carriage return, line feed and tab in texts are
// written \r, \n and \t.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "e2e/editor_driver.hpp"
#include "e2e/host_watch.hpp"

namespace {

std::FILE* g_log = stdout;
// The scenario's pace (see "pace" above).
int g_pace_ms = 300;
// How long a message to the program may take to be answered: a program under
// emulation may be busy for seconds (translating code it runs the first time).
constexpr UINT kAnswerTimeout = 20000;

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void Log(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        line += fields[i];
    }
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

// WM_GETTEXT reaches the text of another process's edits too.
std::string WindowTextOf(HWND window) {
    char buffer[4096] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, kAnswerTimeout,
                        &ignored);
    return buffer;
}

std::string ClassOf(HWND window) {
    char buffer[256] = {};
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

struct Scenario {
    std::map<std::string, std::string> fields;
    std::string get(const std::string& key, const std::string& fallback = "") const {
        const auto found = fields.find(key);
        return found == fields.end() ? fallback : found->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
};

Scenario ParseScenario(const std::string& line) {
    Scenario scenario;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) {
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos) continue;
        scenario.fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    return scenario;
}

std::vector<HWND> TopLevelWindowsOf(DWORD process_id) {
    struct Search {
        DWORD process_id;
        std::vector<HWND> windows;
    } search{process_id, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process_id && IsWindowVisible(window)) s->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

HWND FindChildByText(HWND parent, const std::string& text) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (WindowTextOf(child) == text) return child;
    return nullptr;
}

void ClickButton(HWND parent, HWND button) {
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool SaveScreenBitmap(const RECT& area, const std::string& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const DWORD row = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD image_size = row * static_cast<DWORD>(height);
    BITMAPFILEHEADER file_header{};
    file_header.bfType = 0x4D42;
    file_header.bfOffBits = sizeof file_header + sizeof info.bmiHeader;
    file_header.bfSize = file_header.bfOffBits + image_size;
    bool saved = false;
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        saved = std::fwrite(&file_header, sizeof file_header, 1, out) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                std::fwrite(bits, 1, image_size, out) == image_size;
        saved = std::fclose(out) == 0 && saved;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

// ---- the icon of a message box, told by its pixels
//
// The box's icon handle belongs to the program that shows it and cannot be
// looked at from here; what its icon control shows on the screen can.

struct SystemIcon {
    const char* name;
    LPCSTR id;
};
const SystemIcon kSystemIcons[] = {
    {"stop", IDI_HAND},
    {"question", IDI_QUESTION},
    {"exclamation", IDI_EXCLAMATION},
    {"information", IDI_ASTERISK},
};

// The pixels of a screen area, or of an icon drawn over a background colour.
std::vector<COLORREF> PixelsOf(int width, int height, HICON icon, COLORREF background, const RECT* screen_area) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (screen_area != nullptr) {
        BitBlt(memory, 0, 0, width, height, screen, screen_area->left, screen_area->top, SRCCOPY);
    } else {
        HBRUSH brush = CreateSolidBrush(background);
        RECT all{0, 0, width, height};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    }
    GdiFlush();
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(memory, x, y));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The box's icon control: 0x14 on Windows, stc1 (0x440) in wine's boxes.
HWND IconControlOf(HWND box) {
    for (int id : {0x14, 0x440}) {
        HWND control = GetDlgItem(box, id);
        if (control != nullptr && (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return control;
    }
    return nullptr;
}

// Which system icon the box shows: the nearest by pixels, looked at again
// until it matches exactly (a box under emulation paints late) or a while passed.
void LogBoxIcon(HWND box) {
    std::string best_name = "none";
    std::size_t best_differences = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        HWND control = IconControlOf(box);
        if (control == nullptr || !IsWindowVisible(control)) {
            best_name = "none";
            best_differences = 0;
            break;
        }
        RECT area{};
        GetWindowRect(control, &area);
        const int width = area.right - area.left, height = area.bottom - area.top;
        if (width <= 0 || height <= 0) break;
        const std::vector<COLORREF> shown = PixelsOf(width, height, nullptr, 0, &area);
        best_differences = shown.size() + 1;
        for (const SystemIcon& icon : kSystemIcons) {
            const std::vector<COLORREF> drawn = PixelsOf(width, height, LoadIconA(nullptr, icon.id), shown[0], nullptr);
            std::size_t differences = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) differences += shown[i] != drawn[i];
            if (differences < best_differences) {
                best_differences = differences;
                best_name = icon.name;
            }
        }
        if (best_differences == 0) break;
        Sleep(100);
    }
    Log({"box-icon", best_name, std::to_string(best_differences)});
}

// The work area of the monitor that holds most of the window.
RECT WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

std::string RectFields(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

void MoveIntoBottomRightCorner(HWND window) {
    const RECT work = WorkAreaOf(window);
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, work.right - (frame.right - frame.left), work.bottom - (frame.bottom - frame.top), 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window, &frame);
    Log({"moved", RectFields(frame)});
}

void LogMainWindow(HWND window) {
    RECT client{}, frame{};
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    Log({"window", ClassOf(window), Escape(WindowTextOf(window)), std::to_string(client.right),
         std::to_string(client.bottom), std::to_string(frame.left), std::to_string(frame.top),
         std::to_string(GetWindowLongA(window, GWL_STYLE)), std::to_string(GetWindowLongA(window, GWL_EXSTYLE)),
         std::to_string(frame.right - frame.left), std::to_string(frame.bottom - frame.top),
         std::to_string(GetSystemMetrics(SM_CXSCREEN)), std::to_string(GetSystemMetrics(SM_CYSCREEN))});
    // Children in z-order, which is the tab order.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT box{};
        GetWindowRect(child, &box);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        Log({"control", std::to_string(GetDlgCtrlID(child)), ClassOf(child), Escape(WindowTextOf(child)),
             std::to_string(box.left), std::to_string(box.top), std::to_string(box.right - box.left),
             std::to_string(box.bottom - box.top), IsWindowEnabled(child) ? "enabled" : "disabled",
             (style & WS_TABSTOP) ? "tabstop" : "-"});
        for (HWND inner = GetWindow(child, GW_CHILD); inner != nullptr; inner = GetWindow(inner, GW_HWNDNEXT)) {
            RECT inner_box{};
            GetWindowRect(inner, &inner_box);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&inner_box), 2);
            Log({"inner", std::to_string(GetDlgCtrlID(inner)), ClassOf(inner), Escape(WindowTextOf(inner)),
                 std::to_string(inner_box.left), std::to_string(inner_box.top),
                 std::to_string(inner_box.right - inner_box.left), std::to_string(inner_box.bottom - inner_box.top)});
        }
    }
    // How many icons the window's program carries.
    char program[MAX_PATH] = {};
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
        DWORD size = sizeof program;
        QueryFullProcessImageNameA(process, 0, program, &size);
        CloseHandle(process);
    }
    const UINT icons = ExtractIconExA(program, -1, nullptr, nullptr, 0);
    Log({"icon", std::to_string(icons)});
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    LOGFONTA logical{};
    if (font != nullptr && GetObjectA(font, sizeof logical, &logical) > 0)
        Log({"font", logical.lfFaceName, std::to_string(logical.lfHeight)});
}

void SetPersonalFolder(const std::string& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}

// Without a window manager on the virtual display, wine draws the caption
// and frame itself only for windows it does not leave to a manager.
void LetWineDrawFrames() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
}

// The window that has the keyboard focus in the thread of `window`.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// The focus as it stands once one of the window's controls has it again: a
// closed dialog hands it back only when its owner has run its messages, which
// under load can take a moment; after a while without one, "0" is logged.
void LogFocus(HWND window) {
    HWND focus = FocusOf(window);
    for (int i = 0; i < g_pace_ms / 5 && (focus == nullptr || focus == window); ++i) {
        Sleep(50);
        focus = FocusOf(window);
    }
    Log({"focus", std::to_string(focus != nullptr ? GetDlgCtrlID(focus) : 0), ClassOf(focus),
         Escape(WindowTextOf(focus))});
}

// A key as the keyboard sends it to the focused window: down, then up.
void PressKey(HWND window, UINT key, bool alt = false) {
    HWND focus = FocusOf(window);
    if (focus == nullptr) focus = window;
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
    const LPARAM flags = alt ? (1 << 29) : 0;
    PostMessageA(focus, down, key, 1 | flags);
    PostMessageA(focus, up, key, 1 | flags | (1u << 30) | (1u << 31));
    Sleep(static_cast<DWORD>(g_pace_ms));
}

// A dialog (class #32770) of the process that is not in `known`, within a few seconds.
HWND WaitForDialog(DWORD process_id, const std::set<HWND>& known) {
    for (int i = 0; i < g_pace_ms * 2 / 3; ++i) {
        for (HWND window : TopLevelWindowsOf(process_id))
            if (ClassOf(window) == "#32770" && !known.count(window)) return window;
        Sleep(50);
    }
    return nullptr;
}

// Logs a dialog (caption, static text) and closes it with the button `id`.
void AnswerDialog(HWND dialog, const char* kind, int id, std::set<HWND>& handled) {
    if (dialog == nullptr) {
        Log({kind, "none"});
        return;
    }
    Sleep(200);
    handled.insert(dialog);
    Log({kind, Escape(WindowTextOf(dialog)), Escape(WindowTextOf(GetDlgItem(dialog, 0xFFFF)))});
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(50);
}

// The window with the keyboard alone, as a user without a mouse would use it.
void WalkWithKeys(HWND window, DWORD process_id, std::set<HWND>& handled) {
    SetForegroundWindow(window);
    LogFocus(window);
    for (int i = 0; i < 6; ++i) {  // all the way round: back at the path box
        PressKey(window, VK_TAB);
        LogFocus(window);
    }
    PressKey(window, VK_TAB);  // the browse button
    PressKey(window, VK_SPACE);
    AnswerDialog(WaitForDialog(process_id, handled), "browse-dialog", IDCANCEL, handled);
    LogFocus(window);
    PressKey(window, VK_DOWN, true);  // Alt+Down in the path box
    AnswerDialog(WaitForDialog(process_id, handled), "browse-dialog", IDCANCEL, handled);
    PressKey(window, VK_TAB);
    PressKey(window, VK_TAB);  // Launch
    PressKey(window, VK_F1);  // the setup check
    AnswerDialog(WaitForDialog(process_id, handled), "check", IDOK, handled);
    // What the "?" button and a click on Advanced, then on the path box, send.
    for (int id : {104, 101}) {
        HELPINFO help{};
        help.cbSize = sizeof help;
        help.iContextType = HELPINFO_WINDOW;
        help.iCtrlId = id;
        help.hItemHandle = GetDlgItem(window, id);
        SendMessageTimeoutA(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&help), SMTO_NORMAL, 200, nullptr);
        AnswerDialog(WaitForDialog(process_id, handled), "help", IDOK, handled);
    }
    PressKey(window, VK_ESCAPE);
}

// The memory of a running stand-in host, from its first section to its end.
bool DumpRunningHost(HANDLE process, const std::string& path) {
    constexpr SIZE_T kStart = 0x401000, kEnd = 0xA11000;
    std::vector<char> bytes(kEnd - kStart);
    SIZE_T done = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(kStart), bytes.data(), bytes.size(), &done) ||
        done != bytes.size())
        return false;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::wstring WideOfUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Starts a host that is to run beside the program, and waits for its window.
PROCESS_INFORMATION StartRunningHost(const std::string& program) {
    std::string command = "\"" + program + "\"";
    const std::string folder = program.substr(0, program.find_last_of('\\'));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA("QUAYSIDE_HOST_DUMP", nullptr);
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        Log({"running", "start-failed", std::to_string(GetLastError())});
        return process;
    }
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        for (HWND window : TopLevelWindowsOf(process.dwProcessId)) shown = shown || ClassOf(window) == "Grand theft auto 3";
        if (!shown) Sleep(50);
    }
    Log({"running", shown ? "window" : "no-window"});
    return process;
}

void RunScenario(const Scenario& scenario) {
    Log({"scenario", scenario.get("name")});
    g_pace_ms = std::atoi(scenario.get("pace", "300").c_str());
    if (scenario.has("personal")) SetPersonalFolder(scenario.get("personal"));
    PROCESS_INFORMATION running{};
    if (scenario.has("running")) running = StartRunningHost(scenario.get("running"));
    if (scenario.has("dump"))
        SetEnvironmentVariableA("QUAYSIDE_HOST_DUMP", scenario.get("dump").c_str());
    else
        SetEnvironmentVariableA("QUAYSIDE_HOST_DUMP", nullptr);

    HANDLE lock = INVALID_HANDLE_VALUE;
    if (scenario.has("lock"))
        lock = CreateFileA(scenario.get("lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string command = "\"" + scenario.get("exe") + "\"";
    if (!scenario.get("args").empty()) command += " " + scenario.get("args");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The scenario's texts are UTF-8: a program in a folder named outside
    // the system's code page is started through the wide call.
    std::wstring wide_command = WideOfUtf8(command);
    const std::wstring dir = WideOfUtf8(scenario.get("dir"));
    // Started suspended, so that it is in the host watch's job before it can start a host.
    e2e_driver::HostWatch watch("gta-vc.exe");
    if (!CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &process)) {
        Log({"start-failed", std::to_string(GetLastError())});
        Log({"end"});
        return;
    }
    // Without the watch no host can be seen: the log says so, and the hosts' lines are missing.
    if (scenario.get("endhost") == "1") watch.EndOnSight(process.dwProcessId);
    if (!watch.Watch(process.hProcess)) Log({"host-watch-failed", std::to_string(watch.error())});
    // Made while the program is suspended: the steps' memory in it is allocated now.
    std::unique_ptr<e2e_driver::EditorSteps> steps;
    if (scenario.has("editor"))
        steps = std::make_unique<e2e_driver::EditorSteps>(
            scenario.get("editor"), process.hProcess,
            [](const std::vector<std::string>& fields) {
                std::vector<std::string> escaped;
                for (const std::string& field : fields) escaped.push_back(Escape(field));
                Log(escaped);
            },
            SaveScreenBitmap);
    ResumeThread(process.hThread);
    const DWORD timeout = static_cast<DWORD>(std::atoi(scenario.get("timeout", "60000").c_str()));
    const std::string window_class = scenario.get("window_class", "TfrmLauncher");
    const DWORD start = GetTickCount();
    LARGE_INTEGER frequency{}, started{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    auto elapsed_ms = [&] {
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - started.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    };
    const bool timing = scenario.get("timing") == "1";
    const DWORD host_wait = static_cast<DWORD>(std::atoi(scenario.get("host_wait", "20000").c_str()));
    const std::string dump = scenario.get("dump");
    double dump_ms = -1;
    std::set<HWND> handled;
    bool box_shot = false;
    bool window_done = false;
    HWND main_window = nullptr;
    HWND editor = nullptr;
    bool editor_closed = false;
    double advanced_ms = 0;
    for (;;) {
        for (HWND window : TopLevelWindowsOf(process.dwProcessId)) {
            if (handled.count(window)) continue;
            const std::string cls = ClassOf(window);
            if (cls == "#32770" && steps && steps->HandleBox(window)) {
                handled.insert(window);
            } else if (cls == "#32770") {
                Sleep(100);  // let the box finish laying itself out
                handled.insert(window);
                Log({"box", Escape(WindowTextOf(window)), Escape(WindowTextOf(GetDlgItem(window, 0xFFFF)))});
                if (scenario.get("icons") == "1") LogBoxIcon(window);
                if (scenario.has("boxshot") && !box_shot) {
                    box_shot = true;
                    RECT frame{};
                    GetWindowRect(window, &frame);
                    Sleep(200);  // painted
                    const bool saved = SaveScreenBitmap(frame, scenario.get("boxshot"));
                    Log({"boxshot", scenario.get("boxshot"), saved ? "saved" : "failed"});
                }
                if (scenario.get("end_at_box") == "1") {
                    // As the task manager ends it while the box waits.
                    TerminateProcess(process.hProcess, 1);
                    Log({"ended-at-box"});
                    continue;
                }
                HWND ok = GetDlgItem(window, IDOK);
                PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
                if (lock != INVALID_HANDLE_VALUE && scenario.get("unlock") == "1") {
                    CloseHandle(lock);
                    lock = INVALID_HANDLE_VALUE;
                    Log({"unlocked"});
                }
            } else if (cls == "TfrmEXEEdit") {
                if (!timing) Sleep(200);
                handled.insert(window);
                editor = window;
                RECT client{};
                GetClientRect(window, &client);
                RECT frame{}, owner{};
                GetWindowRect(window, &frame);
                GetWindowRect(main_window, &owner);
                Log({"editor", Escape(WindowTextOf(window)), std::to_string(client.right),
                     std::to_string(client.bottom), IsWindowEnabled(main_window) ? "owner-enabled" : "owner-disabled",
                     std::to_string(GetWindowLongA(window, GWL_STYLE)), std::to_string(GetWindowLongA(window, GWL_EXSTYLE)),
                     std::to_string((frame.left + frame.right) / 2), std::to_string((frame.top + frame.bottom) / 2),
                     std::to_string((owner.left + owner.right) / 2), std::to_string((owner.top + owner.bottom) / 2)});
                const RECT work = WorkAreaOf(window);
                Log({"placed", RectFields(frame), RectFields(owner), RectFields(work)});
                if (steps)
                    steps->Start(window, main_window, advanced_ms, elapsed_ms);
                else
                    PostMessageA(window, WM_CLOSE, 0, 0);
                editor_closed = true;
            } else if (cls == window_class && !window_done) {
                DWORD_PTR ignored = 0;
                SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeout, &ignored);
                Sleep(static_cast<DWORD>(g_pace_ms));  // painted
                handled.insert(window);
                window_done = true;
                LogMainWindow(window);
                if (scenario.has("shot")) {
                    RECT frame{};
                    GetWindowRect(window, &frame);
                    const bool saved = SaveScreenBitmap(frame, scenario.get("shot"));
                    Log({"shot", scenario.get("shot"), saved ? "saved" : "failed"});
                }
                const std::string action = scenario.get("window", "exit");
                if (action == "exit") ClickButton(window, FindChildByText(window, "&Exit"));
                if (action == "launch") ClickButton(window, FindChildByText(window, "&Launch"));
                if (action == "close") PostMessageA(window, WM_CLOSE, 0, 0);
                if (action == "advanced") {
                    if (scenario.get("corner") == "1") MoveIntoBottomRightCorner(window);
                    advanced_ms = elapsed_ms();
                    ClickButton(window, FindChildByText(window, "&Advanced..."));
                }
                if (action == "retype") {
                    HWND path = GetDlgItem(window, 101);
                    HWND launch = FindChildByText(window, "&Launch");
                    const std::string first = WindowTextOf(path);
                    DWORD_PTR ignored = 0;
                    SendMessageTimeoutA(path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(".\\missing.exe"),
                                        SMTO_ABORTIFHUNG, kAnswerTimeout, &ignored);
                    Log({"retyped", "missing", IsWindowEnabled(launch) ? "enabled" : "disabled"});
                    SendMessageTimeoutA(path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(first.c_str()), SMTO_ABORTIFHUNG,
                                        kAnswerTimeout, &ignored);
                    Log({"retyped", Escape(first), IsWindowEnabled(launch) ? "enabled" : "disabled"});
                    ClickButton(window, FindChildByText(window, "&Exit"));
                }
                if (action == "keys") WalkWithKeys(window, process.dwProcessId, handled);
                if (action == "enter") {
                    SetForegroundWindow(window);
                    LogFocus(window);
                    PressKey(window, VK_RETURN);
                }
                main_window = window;
            }
        }
        if (steps) steps->Tick();
        if (editor_closed && !IsWindow(editor)) {
            editor_closed = false;
            Sleep(200);
            if (steps && !steps->done()) {
                // Closed by its close box with steps left: they run in the editor opened again.
                advanced_ms = elapsed_ms();
                ClickButton(main_window, FindChildByText(main_window, "&Advanced..."));
            } else {
                ClickButton(main_window, FindChildByText(main_window, "&Exit"));
            }
        }
        if (!dump.empty() && dump_ms < 0 && GetFileAttributesA(dump.c_str()) != INVALID_FILE_ATTRIBUTES)
            dump_ms = elapsed_ms();
        if (WaitForSingleObject(process.hProcess, timing ? 1 : 30) == WAIT_OBJECT_0) break;
        if (GetTickCount() - start > timeout) {
            Log({"timeout"});
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    const double exit_ms = elapsed_ms();
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    Log({"exit", std::to_string(exit_code), std::to_string(exit_ms)});
    for (auto& [id, handle] : watch.Collect()) {
        for (int i = 0; i < 20000 && !dump.empty() && dump_ms < 0; ++i) {
            if (GetFileAttributesA(dump.c_str()) != INVALID_FILE_ATTRIBUTES) dump_ms = elapsed_ms();
            if (WaitForSingleObject(handle, 1) == WAIT_OBJECT_0) break;
        }
        if (WaitForSingleObject(handle, host_wait) == WAIT_OBJECT_0) {
            DWORD host_code = 0;
            GetExitCodeProcess(handle, &host_code);
            Log({"host", std::to_string(id), std::to_string(host_code)});
        } else {
            Log({"host", std::to_string(id), "alive"});
            TerminateProcess(handle, 254);
        }
        CloseHandle(handle);
    }
    if (dump_ms >= 0) Log({"dump-ms", std::to_string(dump_ms)});
    if (running.hProcess != nullptr) {
        const bool alive = WaitForSingleObject(running.hProcess, 0) == WAIT_TIMEOUT;
        const bool dumped = alive && scenario.has("running_dump") &&
                            DumpRunningHost(running.hProcess, scenario.get("running_dump"));
        Log({"running", alive ? "alive" : "ended", dumped ? "dumped" : "not-dumped"});
        TerminateProcess(running.hProcess, 0);
        WaitForSingleObject(running.hProcess, 5000);
        CloseHandle(running.hThread);
        CloseHandle(running.hProcess);
    }
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Log({"end"});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quayside_ui_driver <script> [log]\n");
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    if (argc >= 3) g_log = std::fopen(argv[2], "w");
    LetWineDrawFrames();
    if (g_log == nullptr) return 2;
    std::string line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        RunScenario(ParseScenario(line));
    }
    if (g_log != stdout) std::fclose(g_log);
    return 0;
}
