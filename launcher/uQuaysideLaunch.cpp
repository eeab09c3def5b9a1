#include "launcher/uQuaysideLaunch.hpp"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>

#include "launcher/ErrorReport.hpp"
#include "launcher/Glyphs.hpp"
#include "launcher/SettingsIO.hpp"
#include "launcher/Startup.hpp"
#include "launcher/editor/uQuaysideEdit.hpp"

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

constexpr int kClientWidth = 342;
constexpr int kClientHeight = 128;
constexpr int kFontHeight = 11;
constexpr int kLabelHeight = 13;
constexpr int kBrowseButtonWidth = 21;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTEXTHELP | WS_EX_CONTROLPARENT;
constexpr char kBrowseFilter[] = "gta-vc.exe\0gta-vc.exe\0All Files (*.*)\0*.*\0";
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

TfrmLauncher::TfrmLauncher(HINSTANCE instance, std::vector<std::string> parameters)
    : instance_(instance), parameters_(std::move(parameters)) {}

TfrmLauncher::~TfrmLauncher() {
    if (font_ != nullptr) DeleteObject(font_);
}

// ---- window and controls ----

bool TfrmLauncher::Create() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = instance_;
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kLauncherWindowClass;
    if (RegisterClassA(&window_class) == 0) return false;

    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    window_ = CreateWindowExA(kWindowExStyle, kLauncherWindowClass, kApplicationTitle, kWindowStyle,
                              (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                              (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                              instance_, this);
    if (window_ == nullptr) return false;
    CreateControls();
    GTAMemory = std::make_unique<TGTAMemory>(system_calls_, version_library_);
    FormCreate();
    if (show_at_startup_ && !destroyed_) {
        FormShow();
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
        SetFocus(edtExePath);
    }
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
    edtExePath = AddControl("EDIT", kDefaultExePath, WS_TABSTOP | ES_AUTOHSCROLL | WS_CLIPCHILDREN, 8, 24, 329, 21,
                            idExePath);
    RECT inner{};
    GetClientRect(edtExePath, &inner);
    btnBrowse = CreateWindowExA(0, "BUTTON", "...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                inner.right - kBrowseButtonWidth, 0, kBrowseButtonWidth, inner.bottom, edtExePath,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(idBrowse)), instance_, nullptr);
    SendMessageA(btnBrowse, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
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

// The path box keeps its browse button inside and has no clipboard menu.
LRESULT CALLBACK TfrmLauncher::PathEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* form = reinterpret_cast<TfrmLauncher*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_CONTEXTMENU) return 0;
    if (message == WM_COMMAND && LOWORD(wparam) == idBrowse && HIWORD(wparam) == BN_CLICKED) {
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
        return 0;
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
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (window_ != nullptr && IsDialogMessageA(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

std::string TfrmLauncher::TextOf(HWND control) const {
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void TfrmLauncher::BrowseForHost() {
    char file_name[MAX_PATH] = {};
    const std::string current = TextOf(edtExePath);
    if (current.size() < sizeof file_name) std::memcpy(file_name, current.c_str(), current.size() + 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = kBrowseFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name;
    dialog.nMaxFile = sizeof file_name;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&dialog)) SetWindowTextA(edtExePath, file_name);  // runs edtExePathChange
}

// ---- event handlers ----

void TfrmLauncher::FormCreate() {
    FKeepHost = true;
    SettingsFile_.SetFileName(ProgramFolder() + kSettingsFileName);
    SettingsFile_.SetDecimalSeparator(UserDecimalSeparator());
    const bool file_exists = FileExists(SettingsFile_.FileName());
    if (!file_exists) {
        SettingsFile_.Clear();
        show_at_startup_ = true;
        return;
    }
    LoadSettingsFile(SettingsFile_);
    const StartupChoice choice = ReadStartupChoice(SettingsFile_, true, parameters_);
    SetWindowTextA(edtExePath, choice.exe_path.c_str());
    edtExePathChange();
    SetWindowTextA(edtExeParams, choice.exe_params.c_str());
    FUseDebugSCM = choice.use_debug_scm;
    show_at_startup_ = ShowsWindowAtStartup(true, IsWindowEnabled(btnLaunch) != FALSE, choice.show_config);
    if (!show_at_startup_) btnLaunchClick();
}

void TfrmLauncher::FormShow() { edtExePathChange(); }

void TfrmLauncher::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (!FKeepHost && FHostProcess != nullptr) TerminateProcess(FHostProcess, 0);
    SettingsFile_.Clear();  // freed without writing it back
}

void TfrmLauncher::edtExePathChange() {
    const std::string path = TextOf(edtExePath);
    if (FileExists(path)) {
        EnableWindow(btnLaunch, TRUE);
        SettingsFile_.WriteString("Exe", "Path", path);
    } else {
        EnableWindow(btnLaunch, FALSE);
    }
}

void TfrmLauncher::edtExeParamsChange() { SettingsFile_.WriteString("Exe", "Params", TextOf(edtExeParams)); }

void TfrmLauncher::btnLaunchClick() {
    if (!IsWindowEnabled(btnLaunch)) return;
    RunLaunchSequence(*this, *GTAMemory, SettingsFile_, FUseDebugSCM);
}

void TfrmLauncher::btnAdvancedClick() {
    if (!StartHostSuspended()) {
        ReportError(errCreateProcess);
        return;
    }
    GTAMemory->SetProcessHandle(reinterpret_cast<HostHandle>(FHostProcess));
    // The host started for the editor is never resumed: it ends with the
    // editor, also when the editor fails.
    struct EndHost {
        HANDLE& process;
        ~EndHost() {
            if (process != nullptr) TerminateProcess(process, 0);
            process = nullptr;
        }
    } end_host{FHostProcess};
    ShowSettingsEditor(instance_, window_, font_, *GTAMemory, SettingsFile_,
                       [](const SettingsFile& settings) { return SaveSettingsFile(settings, kApplicationTitle); });
}

void TfrmLauncher::btnExitClick() { SendMessageA(window_, WM_CLOSE, 0, 0); }

// ---- what the launch needs ----

void TfrmLauncher::HideLauncher() {
    ShowWindow(window_, SW_HIDE);
    SetWindowLongPtrA(window_, GWL_EXSTYLE, GetWindowLongPtrA(window_, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

std::string TfrmLauncher::GetPersonalFolder() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return {};
    std::string folder;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, "Personal", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::string value(size, '\0');
        if (RegQueryValueExA(key, "Personal", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
            ERROR_SUCCESS) {
            value.resize(std::strlen(value.c_str()));
            folder = value;
        }
    }
    RegCloseKey(key);
    return folder;
}

bool TfrmLauncher::DirectoryExists(const std::string& path) { return quayside::DirectoryExists(path); }

bool TfrmLauncher::MakeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool TfrmLauncher::CopyFileIfAbsent(const std::string& source, const std::string& target) {
    return CopyFileA(source.c_str(), target.c_str(), TRUE) != 0;
}

bool TfrmLauncher::StartHostSuspended() {
    std::string command_line = Trimmed(TextOf(edtExePath) + " " + TextOf(edtExeParams));
    STARTUPINFOA startup{};
    startup.cb = 68;  // the size of the record as the system first defined it
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process))
        return false;
    FHostProcess = process.hProcess;
    FHostThread = process.hThread;
    return true;
}

HostHandle TfrmLauncher::HostProcess() { return reinterpret_cast<HostHandle>(FHostProcess); }

bool TfrmLauncher::ResumeHost() { return ResumeThread(FHostThread) != static_cast<DWORD>(-1); }

void TfrmLauncher::ReportError(int code) {
    switch (ClassOfError(code)) {
    case ErrorClass::None:
        return;
    case ErrorClass::Warning:
        MessageBoxA(nullptr, ErrorBoxText(code).c_str(), ErrorBoxCaption(code), MB_OK | MB_ICONEXCLAMATION);
        return;
    case ErrorClass::Fatal:
        MessageBoxA(nullptr, ErrorBoxText(code).c_str(), ErrorBoxCaption(code), MB_OK | MB_ICONSTOP);
        FormDestroy();
        ExitProcess(1);
    }
}

void TfrmLauncher::SaveSettings(const SettingsFile& settings) { SaveSettingsFile(settings, kApplicationTitle); }

void TfrmLauncher::Terminate() { DestroyWindow(window_); }

}  // namespace quayside
