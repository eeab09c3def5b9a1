#include "launcher/uQuaysideLaunch.hpp"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>

#include "launcher/ErrorReport.hpp"
#include "launcher/Glyphs.hpp"
#include "launcher/setup/Elevation.hpp"
#include "launcher/setup/Installer.hpp"
#include "launcher/SettingsIO.hpp"
#include "launcher/setup/SetupCheck.hpp"
#include "launcher/Startup.hpp"
#include "launcher/setup/Win32Folder.hpp"
#include "launcher/editor/uQuaysideEdit.hpp"
#include "launcher/memory/win32_text.hpp"

namespace quayside {

namespace {

enum ControlId : int {
    idExePath = 101,
    idBrowse,
    idLaunch,
    idAdvanced,
    idExit,
    idExeParams,
    idExePathLabel,
    idExeParamsLabel,
};

// The program's icon in its resources (quayside.rc).
constexpr int kProgramIcon = 1;

constexpr int kClientWidth = 342;
constexpr int kClientHeight = 128;
constexpr int kFontHeight = 11;
constexpr int kLabelHeight = 13;
constexpr int kBrowseButtonWidth = 21;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTEXTHELP | WS_EX_CONTROLPARENT;
constexpr wchar_t kBrowseFilter[] = L"gta-vc.exe\0gta-vc.exe\0All Files (*.*)\0*.*\0";
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// What F1, or the "?" button and a click, says about each part of the window.
struct HelpText {
    int id;
    const char* text;
};
constexpr HelpText kHelpTexts[] = {
    {idExePathLabel, "Path: the game's program, gta-vc.exe, relative to the folder the launcher is started in "
                     "(its current folder) or absolute. Launch is possible once the file exists."},
    {idExePath, "Path: the game's program, gta-vc.exe, relative to the folder the launcher is started in (its "
                "current folder) or absolute. Launch is possible once the file exists. The button at its end (Tab, "
                "or Alt+Down) looks for it."},
    {idBrowse, "Looks for the game's program (Space or Enter; Alt+Down or F4 in the path box)."},
    {idLaunch, "Launch: starts the game with the settings of quayside.ini and closes the launcher (Enter)."},
    {idAdvanced, "Advanced...: opens the settings editor, which shows the game's own values beside the "
                 "configured ones."},
    {idExit, "Exit: closes the launcher without starting the game (Esc)."},
    {idExeParamsLabel, "Parameters: extra command-line parameters for the game."},
    {idExeParams, "Parameters: extra command-line parameters for the game."},
};
constexpr const char* kWindowHelp =
    "Quayside Launcher starts GTA: Vice City with the settings of quayside.ini. Tab moves between the parts of "
    "this window; the ? button and a click on a part tells what it does. F1 checks the game folder and the "
    "settings and tells what is wrong, without starting the game (as quayside.exe -check does).";
// The box shows at most this many findings, fewer when its monitor is too
// short for them; the report file has them all.
constexpr std::size_t kCheckBoxLines = 30;

// The work area of the monitor a box owned by `owner` appears on (an owner-
// less one: the foreground window's), and the message font's line height and
// average character width. The font is not measured: from its height, the
// line is taken a third taller (the font's leading, and more) and a character
// 3/5 of the height wide, both more than the system's fonts use.
CheckBoxScreen ScreenOfBoxOwnedBy(HWND owner) {
    CheckBoxScreen screen{640, 480, 17, 8};  // a small screen, when the system tells nothing
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(owner != nullptr ? owner : GetForegroundWindow(), MONITOR_DEFAULTTOPRIMARY),
                        &monitor)) {
        screen.work_width = monitor.rcWork.right - monitor.rcWork.left;
        screen.work_height = monitor.rcWork.bottom - monitor.rcWork.top;
    }
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
        metrics.lfMessageFont.lfHeight != 0) {
        // A negative height is the characters' own; a positive one the cell's, leading included.
        const LONG height = metrics.lfMessageFont.lfHeight;
        const int characters = height < 0 ? static_cast<int>(-height) : static_cast<int>(height) * 4 / 5;
        screen.line_height = characters * 4 / 3 + 1;
        screen.average_char_width = std::max((characters * 3 + 4) / 5, 1);
    }
    return screen;
}

// The box's text: the summary, the line naming the report file, then as many
// findings, worst first, as fit the screen.
std::string CheckBoxText(const SetupReport& report, const std::string& report_line, const CheckBoxScreen& screen) {
    std::vector<std::string> findings;
    for (const Finding& finding : report.findings) findings.push_back(SetupReport::LineOf(finding));
    const std::size_t fit = FindingsThatFit({report.Summary(), report_line}, findings, screen);
    std::string text = report.Text(std::min(fit, kCheckBoxLines), report_line);
    if (text.ends_with("\r\n")) text.resize(text.size() - 2);  // no blank line above the button
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A path as the system resolves it against the current folder.
std::string FullPathOf(const std::string& path) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(WideOfUtf8(path).c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? Utf8Of(full, length) : path;
}

// The launcher's current folder; "" when it cannot be told.
std::string CurrentFolder() {
    wchar_t current[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
    return length > 0 && length < MAX_PATH ? Utf8Of(current, length) : std::string();
}

// The game's program as the launch starts it, the game's folder (the
// program's) and the launcher's.
struct GameFolders {
    explicit GameFolders(const std::string& exe_path)
        : program(FullPathOf(Trimmed(exe_path))), game(FolderOf(program)), launcher(ProgramFolder()) {}
    std::string program;
    Win32GameFolder game;
    Win32GameFolder launcher;
};

// Writes the report file; false when it cannot be written.
bool WriteTextFile(const std::string& path, const std::string& text) {
    HANDLE file =
        CreateFileW(WideOfUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

TfrmLauncher::TfrmLauncher(HINSTANCE instance, std::vector<std::string> parameters)
    : instance_(instance), parameters_(std::move(parameters)) {}

TfrmLauncher::~TfrmLauncher() {
    if (font_ != nullptr) DeleteObject(font_);
}

// ---- window and controls ----

bool TfrmLauncher::Create() {
    FormCreate();
    if (!show_at_startup_ || destroyed_) return true;
    if (!CreateFormWindow()) return false;
    FormShow();
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(edtExePath);
    return true;
}

bool TfrmLauncher::CreateFormWindow() {
    LoadCommonControls();
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = instance_;
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hIcon = static_cast<HICON>(LoadImageA(instance_, MAKEINTRESOURCEA(kProgramIcon), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    window_class.hIconSm = static_cast<HICON>(LoadImageA(instance_, MAKEINTRESOURCEA(kProgramIcon), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kLauncherWindowClass;
    if (RegisterClassExA(&window_class) == 0) return false;

    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    window_ = CreateWindowExA(kWindowExStyle, kLauncherWindowClass, kApplicationTitle, kWindowStyle,
                              (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                              (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                              instance_, this);
    if (window_ == nullptr) return false;
    // The title bar and the task switcher show the window's own icons.
    SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window_class.hIcon));
    SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window_class.hIconSm));
    CreateControls();
    return true;
}

HWND TfrmLauncher::AddControl(const char* window_class, const char* text, DWORD style, int left, int top,
                              int width, int height, int id) {
    const DWORD ex_style = std::strcmp(window_class, "EDIT") == 0 ? WS_EX_CLIENTEDGE : 0;
    HWND control = CreateWindowExA(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, left, top, width,
                                   height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                   nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

void TfrmLauncher::CreateControls() {
    font_ = CreateFontA(-kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    // Labels size themselves to their caption, as the toolkit's labels do.
    auto label_width = [this](const char* caption) {
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, font_);
        SIZE size{};
        GetTextExtentPoint32A(dc, caption, static_cast<int>(std::strlen(caption)), &size);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        return static_cast<int>(size.cx);
    };

    // Creation order is the tab order: path, Launch, Advanced, Exit, parameters.
    lblExePath = AddControl("STATIC", "Path:", SS_LEFT | SS_NOPREFIX, 8, 8, label_width("Path:"), kLabelHeight,
                            idExePathLabel);
    edtExePath = AddControl("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | WS_CLIPSIBLINGS, 8, 24, 329, 21, idExePath);
    SetWindowTextW(edtExePath, WideOfUtf8(exe_path_).c_str());
    // The browse button sits at the right end of the path box, above it (the
    // box clips it out of its own painting) and, in the window's order, just
    // before it; Tab reaches it right after the box (see RunMessageLoop).
    RECT inner{};
    GetClientRect(edtExePath, &inner);
    MapWindowPoints(edtExePath, window_, reinterpret_cast<POINT*>(&inner), 2);
    btnBrowse = AddControl("BUTTON", "...", BS_PUSHBUTTON, inner.right - kBrowseButtonWidth, inner.top,
                           kBrowseButtonWidth, inner.bottom - inner.top, idBrowse);
    SetWindowPos(btnBrowse, lblExePath, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(edtExePath, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, kBrowseButtonWidth + 2));
    SetWindowLongPtrA(edtExePath, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    path_edit_procedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edtExePath, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PathEditProcedure)));

    btnLaunch = AddControl("BUTTON", "&Launch", WS_TABSTOP | BS_DEFPUSHBUTTON, 8, 96, 89, 25, idLaunch);
    btnAdvanced = AddControl("BUTTON", "&Advanced...", WS_TABSTOP | BS_PUSHBUTTON, 128, 96, 89, 25, idAdvanced);
    btnExit = AddControl("BUTTON", "&Exit", WS_TABSTOP | BS_PUSHBUTTON, 248, 96, 89, 25, idExit);
    AttachGlyph(btnLaunch, Glyph::Ok);
    AttachGlyph(btnAdvanced, Glyph::Advanced);
    AttachGlyph(btnExit, Glyph::Close);

    // The label sits just before its edit, so that it hands focus on to it.
    lblExeParams = AddControl("STATIC", "Parameters:", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 8, 48,
                              label_width("Parameters:"), kLabelHeight, idExeParamsLabel);
    edtExeParams = AddControl("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, 8, 64, 329, 21, idExeParams);
    SetWindowTextW(edtExeParams, WideOfUtf8(exe_params_).c_str());
}

LRESULT CALLBACK TfrmLauncher::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TfrmLauncher*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TfrmLauncher*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcA(window, message, wparam, lparam);
    return form->HandleMessage(message, wparam, lparam);
}

// The path box opens its browse dialog with Alt+Down or F4, and has no
// clipboard menu.
LRESULT CALLBACK TfrmLauncher::PathEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* form = reinterpret_cast<TfrmLauncher*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_CONTEXTMENU) return 0;
    if ((message == WM_SYSKEYDOWN && wparam == VK_DOWN) || (message == WM_KEYDOWN && wparam == VK_F4)) {
        form->BrowseForHost();
        return 0;
    }
    return CallWindowProcA(form->path_edit_procedure_, window, message, wparam, lparam);
}

LRESULT TfrmLauncher::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wparam), code = HIWORD(wparam);
        if (id == idExePath && code == EN_CHANGE) edtExePathChange();
        if (id == idExeParams && code == EN_CHANGE) edtExeParamsChange();
        if (id == idLaunch && code == BN_CLICKED) btnLaunchClick();
        if (id == idAdvanced && code == BN_CLICKED) btnAdvancedClick();
        if (id == idExit && code == BN_CLICKED) btnExitClick();
        if (id == idExeParamsLabel && code == STN_CLICKED) SetFocus(edtExeParams);
        if (id == IDOK) btnLaunchClick();  // Enter: Launch is the default button
        if (id == IDCANCEL) btnExitClick();  // Escape
        if (id == idBrowse && code == BN_CLICKED) BrowseForHost();
        return 0;
    }
    case WM_HELP: {
        const auto* help = reinterpret_cast<const HELPINFO*>(lparam);
        ShowHelp(help->iContextType == HELPINFO_WINDOW ? static_cast<HWND>(help->hItemHandle) : window_);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        FormDestroy();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window_, message, wparam, lparam);
    }
}

int TfrmLauncher::RunMessageLoop() {
    if (window_ == nullptr) return exit_code_;  // the launch, a check or an install ran at once and is over
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_KEYDOWN && IsWindow(window_) &&
            (message.hwnd == window_ || IsChild(window_, message.hwnd))) {
            const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            HWND focus = GetFocus();
            // The browse button lives inside the path box, where the dialog
            // keys do not look: Tab steps into it and out of it here.
            if (message.wParam == VK_TAB && focus == edtExePath && !shift) {
                SetFocus(btnBrowse);
                continue;
            }
            if (message.wParam == VK_TAB && focus == btnBrowse) {
                SetFocus(shift ? edtExePath : GetNextDlgTabItem(window_, edtExePath, FALSE));
                continue;
            }
            if (message.wParam == VK_F1) {
                RunSetupCheck();
                continue;
            }
        }
        if (window_ != nullptr && IsDialogMessageA(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

std::string TfrmLauncher::TextOf(HWND control) const {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return Utf8Of(text);
}

void TfrmLauncher::BrowseForHost() {
    wchar_t file_name[MAX_PATH] = {};
    const std::wstring current = WideOfUtf8(TextOf(edtExePath));
    if (current.size() < MAX_PATH) std::memcpy(file_name, current.c_str(), (current.size() + 1) * sizeof(wchar_t));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = kBrowseFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name;
    dialog.nMaxFile = MAX_PATH;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&dialog)) SetWindowTextW(edtExePath, file_name);  // runs edtExePathChange
    SetFocus(edtExePath);
}

void TfrmLauncher::ShowHelp(HWND control) {
    const char* text = kWindowHelp;
    if (control != nullptr && control != window_) {
        const int id = GetDlgCtrlID(control);
        for (const HelpText& help : kHelpTexts)
            if (help.id == id) text = help.text;
    }
    MessageBoxA(window_, text, kApplicationTitle, MB_OK | MB_ICONINFORMATION);
}

void TfrmLauncher::RunSetupCheck() {
    GameFolders folders(exe_path_);
    SetupCheckInput input;
    input.game_folder = &folders.game;
    input.launcher_folder = &folders.launcher;
    Win32GameFolder start_folder(CurrentFolder());
    if (!CurrentFolder().empty()) input.start_folder = &start_folder;
    input.system = &system_calls_;
    // A binding of its own: the check's components free it when they end,
    // and the window's component may hold its own meanwhile.
    Win32VersionLibrary version_library;
    version_library.SetGameFolder(FolderOf(folders.program));
    input.version = &version_library;
    input.settings = &SettingsFile_;
    input.settings_file_exists = settings_file_exists_;
    input.host_program = folders.program;
    input.host_file_exists = FileExists(folders.program);
    input.host_parameters = Trimmed(exe_params_);
    input.use_debug_scm = FUseDebugSCM;
    input.settings_code_page = GetACP();  // the settings file is read in the system's code page
    input.started_elsewhere = StartedElsewhere();
    const SetupReport report = quayside::RunSetupCheck(input);

    const std::string report_path = ProgramFolder() + kCheckReportFileName;
    const std::string report_line = WriteTextFile(report_path, report.Text(report.findings.size()))
                                        ? "The whole report is in " + report_path + "."
                                        : "The report could not be written to " + report_path + ".";
    const std::string box = CheckBoxText(report, report_line, ScreenOfBoxOwnedBy(window_));
    UINT icon = MB_ICONINFORMATION;
    if (report.Count(Severity::LaunchStops) > 0) icon = MB_ICONSTOP;
    else if (report.Count(Severity::Problem) + report.Count(Severity::Warning) > 0) icon = MB_ICONEXCLAMATION;
    ShowBox(window_, box, kCheckCaption, MB_OK | icon);
}

// quayside.exe started again with administrator rights for a command that
// changes a game folder the player cannot change; its exit code, or 1 with
// a box when it did not run.
int TfrmLauncher::RunWithRights(const std::string& parameters, const char* command, const char* caption,
                                const std::string& game_folder) {
    const ElevatedRun run = RunElevated(parameters);
    if (run.outcome == ElevatedRun::Outcome::Finished) return static_cast<int>(run.exit_code);
    const std::string text = run.outcome == ElevatedRun::Outcome::Declined
                                 ? DeclinedElevationText(command, game_folder)
                                 : "Nothing was changed.\r\nStopped: quayside.exe could not be started with "
                                   "administrator rights: " + run.reason;
    MessageBoxA(window_, text.c_str(), caption, MB_OK | MB_ICONSTOP);
    return 1;
}

void TfrmLauncher::RunInstallCommand(bool uninstall) {
    GameFolders folders(exe_path_);
    InstallInput input;
    input.game_folder = &folders.game;
    input.launcher_folder = &folders.launcher;
    input.host_program = folders.program;
    input.host_file_exists = FileExists(folders.program);
    // A folder the player cannot change: the same command with administrator rights.
    if (input.host_file_exists && FolderNeedsRights(FolderOf(folders.program))) {
        exit_code_ = RunWithRights(ParametersLine(parameters_), uninstall ? kUninstallSwitch : kInstallSwitch,
                                   uninstall ? kUninstallCaption : kInstallCaption, FolderOf(folders.program));
        return;
    }
    const InstallReport report = uninstall ? RunUninstall(input) : RunInstall(input);
    const bool stopped = report.outcome == InstallReport::Outcome::Stopped;
    ShowBox(nullptr, report.Text(), uninstall ? kUninstallCaption : kInstallCaption,
            MB_OK | (stopped ? MB_ICONSTOP : MB_ICONINFORMATION));
    exit_code_ = stopped ? 1 : 0;
}

// The bridge offered before the launch. Yes installs as -install does, its
// box shown only when it stopped or did more than put the bridge in; the
// launch then goes on either way (a stopped install left the folder as it
// was). No launches and keeps the answer in quayside.ini at once, so that
// a launch that fails later still never asks again.
bool TfrmLauncher::OfferInstall() {
    if (!SettingsFile_.ReadBool("Exe", kOfferInstallKey, true)) return true;
    GameFolders folders(exe_path_);
    InstallInput input;
    input.game_folder = &folders.game;
    input.launcher_folder = &folders.launcher;
    input.host_program = folders.program;
    input.host_file_exists = FileExists(folders.program);
    const InstallOffer offer = OfferOf(input);
    if (offer.kind == InstallOffer::Kind::None) return true;
    const std::string question = InstallOfferText(offer, FolderOf(folders.program));
    switch (MessageBoxA(window_, question.c_str(), kInstallOfferCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: {
        // A folder the player cannot change: -install with administrator
        // rights, which shows its own box; the launch goes on either way.
        if (FolderNeedsRights(FolderOf(folders.program))) {
            RunWithRights(kInstallSwitch, kInstallSwitch, kInstallCaption, FolderOf(folders.program));
            return true;
        }
        const InstallReport report = RunInstall(input);
        const bool stopped = report.outcome == InstallReport::Outcome::Stopped;
        if (stopped || report.beyond_plain)
            MessageBoxA(window_, report.Text().c_str(), kInstallCaption,
                        MB_OK | (stopped ? MB_ICONSTOP : MB_ICONINFORMATION));
        return true;
    }
    case IDNO:
        SettingsFile_.WriteString("Exe", kOfferInstallKey, "0");
        SaveSettingsFile(SettingsFile_, kApplicationTitle);
        return true;
    default:
        exit_code_ = 2;
        return false;
    }
}

// ---- event handlers ----

void TfrmLauncher::FormCreate() {
    FKeepHost = true;
    SettingsFile_.SetFileName(ProgramFolder() + kSettingsFileName);
    SettingsFile_.SetDecimalSeparator(UserDecimalSeparator());
    // A file that exists but cannot be read is no usable settings file either:
    // its box has been shown, and it is never written back over.
    const bool usable = FileExists(SettingsFile_.FileName()) && LoadSettingsFile(SettingsFile_, kApplicationTitle);
    const StartupChoice choice = ReadStartupChoice(SettingsFile_, usable, parameters_);
    settings_file_exists_ = FileExists(SettingsFile_.FileName());
    // The path and the parameters are UTF-8 in the launcher, in the system's code page in the file.
    exe_path_ = Utf8OfCodePage(choice.exe_path);
    edtExePathChange();
    if (usable) {
        exe_params_ = Utf8OfCodePage(choice.exe_params);
        if (!exe_params_.empty()) edtExeParamsChange();  // the box's text changes from empty
        FUseDebugSCM = choice.use_debug_scm;
    }
    // "-install" and "-uninstall" change the game folder, show what they did
    // and end: no window, no launch, no check.
    const bool install = AsksForInstall(parameters_), uninstall = AsksForUninstall(parameters_);
    if (install || uninstall) {
        if (install && uninstall) {
            MessageBoxA(nullptr, "Nothing was changed.\r\nStopped: -install and -uninstall cannot be given together.",
                        kInstallCaption, MB_OK | MB_ICONSTOP);
            exit_code_ = 1;
        } else {
            RunInstallCommand(uninstall);
        }
        show_at_startup_ = false;
        FormDestroy();
        return;
    }
    // "-check" checks, shows its box and ends: no window, no launch. The
    // other switches still count (-debug is part of what is checked).
    if (AsksForCheck(parameters_)) {
        RunSetupCheck();
        show_at_startup_ = false;
        FormDestroy();
        return;
    }
    show_at_startup_ = ShowsWindowAtStartup(usable, host_file_exists_, choice.show_config);
    // A shortcut without "Start in": the window alone would not tell why Launch is disabled.
    if (usable && !host_file_exists_) {
        const std::string reason = StartedElsewhere();
        if (!reason.empty())
            ShowBox(nullptr, std::string(kStartedElsewhereMessage) + '\r' + reason, kWarningCaption,
                    MB_OK | MB_ICONEXCLAMATION);
    }
    // The component looks for a game that already runs only when the window
    // is shown: a launch attaches to the host that it starts, never to a
    // running one, and the search would load the window library for nothing.
    GTAMemory = std::make_unique<TGTAMemory>(system_calls_, version_library_, show_at_startup_);
    if (!show_at_startup_) btnLaunchClick();
}

void TfrmLauncher::FormShow() { edtExePathChange(); }

void TfrmLauncher::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (!FKeepHost) FHost.Terminate();
    SettingsFile_.Clear();  // freed without writing it back
}

void TfrmLauncher::edtExePathChange() {
    if (edtExePath != nullptr) exe_path_ = TextOf(edtExePath);
    host_file_exists_ = FileExists(exe_path_);
    // A path with letters beyond the system's code page cannot be kept in the file.
    const std::optional<std::string> stored = CodePageOf(exe_path_);
    if (host_file_exists_ && stored) SettingsFile_.WriteString("Exe", "Path", *stored);
    if (btnLaunch != nullptr) EnableWindow(btnLaunch, host_file_exists_ ? TRUE : FALSE);
}

void TfrmLauncher::edtExeParamsChange() {
    if (edtExeParams != nullptr) exe_params_ = TextOf(edtExeParams);
    if (const std::optional<std::string> stored = CodePageOf(exe_params_))
        SettingsFile_.WriteString("Exe", "Params", *stored);
}

void TfrmLauncher::btnLaunchClick() {
    if (!host_file_exists_) return;
    if (!OfferInstall()) {
        if (window_ == nullptr) FormDestroy();  // a direct start ends: nothing was started
        return;
    }
    RunLaunchSequence(*this, *GTAMemory, SettingsFile_, FUseDebugSCM);
}

void TfrmLauncher::btnAdvancedClick() {
    if (!StartHostSuspended()) {
        ReportError(errCreateProcess, HostStartFailure());
        return;
    }
    // The component takes a copy of the handle. The host started for the
    // editor is never resumed: it ends with the editor, also when the editor
    // fails, through the launcher's own handle (whether the component took
    // the host or refused it), and its handles are closed.
    GTAMemory->AttachCopyOf(FHost.Process());
    struct EndHost {
        TStartedHost& host;
        ~EndHost() { host.Terminate(); }
    } end_host{FHost};
    ShowSettingsEditor(instance_, window_, font_, *GTAMemory, SettingsFile_,
                       [](const SettingsFile& settings) { return SaveSettingsFile(settings, kApplicationTitle); });
}

void TfrmLauncher::btnExitClick() { SendMessageA(window_, WM_CLOSE, 0, 0); }

// ---- what the launch needs ----

void TfrmLauncher::HideLauncher() {
    if (window_ == nullptr) return;
    ShowWindow(window_, SW_HIDE);
    SetWindowLongPtrA(window_, GWL_EXSTYLE, GetWindowLongPtrA(window_, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

std::string TfrmLauncher::GetPersonalFolder() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return {};
    // In UTF-16: a personal folder named outside the system's code page is found as well.
    std::string folder;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, L"Personal", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, L"Personal", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
            ERROR_SUCCESS) {
            value.resize(std::wcslen(value.c_str()));
            folder = Utf8Of(value);
        }
    }
    RegCloseKey(key);
    return folder;
}

bool TfrmLauncher::DirectoryExists(const std::string& path) { return quayside::DirectoryExists(path); }

bool TfrmLauncher::MakeDirectory(const std::string& path) {
    return CreateDirectoryW(WideOfUtf8(path).c_str(), nullptr) != 0;
}

bool TfrmLauncher::CopyFileIfAbsent(const std::string& source, const std::string& target) {
    return CopyFileW(WideOfUtf8(source).c_str(), WideOfUtf8(target).c_str(), TRUE) != 0;
}

// The program path quoted, and the host started in the program's own folder:
// a path with blanks, or a launcher started from another folder, still starts
// the game the path names, where the game expects to run.
bool TfrmLauncher::StartHostSuspended() {
    const std::string program = FullPathOf(Trimmed(exe_path_));
    version_library_.SetGameFolder(FolderOf(program));
    return FHost.Start(program, Trimmed(exe_params_));
}

std::string TfrmLauncher::HostStartFailure() {
    const std::string reason = StartedElsewhere();
    return FHost.StartFailure() + (reason.empty() ? "" : '\r' + reason);
}

// A relative "Path" that names no program from the current folder but one
// from the launcher's own: the launcher was started elsewhere.
std::string TfrmLauncher::StartedElsewhere() const {
    const std::string exe_path = Trimmed(exe_path_);
    const bool absolute = exe_path.find(':') != std::string::npos || exe_path.rfind('\\', 0) == 0 ||
                          exe_path.rfind('/', 0) == 0;
    if (absolute) return {};
    const std::string program = FullPathOf(exe_path);
    const std::string beside = FullPathOf(ProgramFolder() + exe_path);
    if (FileExists(program) || SameText(program, beside)) return {};
    return StartedElsewhereReason(exe_path, program, beside, FileExists(beside));
}

HostHandle TfrmLauncher::HostProcess() { return FHost.Process(); }

bool TfrmLauncher::ResumeHost() { return FHost.Resume(); }

void TfrmLauncher::ReportError(int code, const std::string& reason) {
    // The game's program must run as an administrator: the launcher is
    // started again with those rights, if the player wants it; a game
    // started by it inherits them.
    if (code == errCreateProcess && FHost.StartError() == kErrorElevationRequired) {
        const std::string text = ErrorBoxText(code, reason) + "\r\n\r\n" + ElevationRequiredText();
        int exit_code = 1;
        if (MessageBoxA(nullptr, text.c_str(), ErrorBoxCaption(code), MB_YESNO | MB_ICONSTOP) == IDYES) {
            const ElevatedRun run = RunElevated(ParametersLine(parameters_));
            if (run.outcome == ElevatedRun::Outcome::Finished) exit_code = static_cast<int>(run.exit_code);
            else
                MessageBoxA(nullptr,
                            (run.outcome == ElevatedRun::Outcome::Declined
                                 ? std::string("The system's prompt for administrator rights was declined: the game "
                                               "was not started.\r\nTo do: start quayside.exe again and answer Yes "
                                               "to the prompt, or clear \"Run this program as an administrator\" in "
                                               "the Compatibility settings of gta-vc.exe.")
                                 : "quayside.exe could not be started with administrator rights: " + run.reason)
                                .c_str(),
                            ErrorBoxCaption(code), MB_OK | MB_ICONSTOP);
        }
        FormDestroy();
        ExitProcess(static_cast<UINT>(exit_code));
    }
    switch (ClassOfError(code)) {
    case ErrorClass::None:
        return;
    case ErrorClass::Warning:
        ShowBox(nullptr, ErrorBoxText(code, reason), ErrorBoxCaption(code), MB_OK | MB_ICONEXCLAMATION);
        return;
    case ErrorClass::Fatal:
        ShowBox(nullptr, ErrorBoxText(code, reason), ErrorBoxCaption(code), MB_OK | MB_ICONSTOP);
        FormDestroy();
        ExitProcess(1);
    }
}

std::optional<std::string> TfrmLauncher::InGameCodePage(const std::string& text, bool utf8) {
    if (!utf8) return text;
    return CodePageOf(text);
}

void TfrmLauncher::SaveSettings(const SettingsFile& settings) { SaveSettingsFile(settings, kApplicationTitle); }

void TfrmLauncher::Terminate() {
    if (window_ != nullptr)
        DestroyWindow(window_);  // its destroy handler runs FormDestroy
    else
        FormDestroy();
}

}  // namespace quayside
