// The launcher window TfrmLauncher: host path and parameters, Launch,
// Advanced and Exit; its start-up logic; the error reporter. Win32 only.
//
// The window and its controls are made only when start-up shows them: a
// launch that runs at once never needs them, and making them (with the
// common controls and the display driver behind them) is most of what such a
// launch would otherwise spend before it starts the host.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/LaunchSequence.hpp"
#include "launcher/SettingsFile.hpp"
#include "launcher/StartedHost.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/win32_process_memory.hpp"

namespace quayside {

inline constexpr const char* kApplicationTitle = "Quayside Launcher";
inline constexpr const char* kLauncherWindowClass = "TfrmLauncher";
inline constexpr const char* kEditorWindowClass = "TfrmEXEEdit";

class TfrmLauncher : public LaunchSystem {
public:
    TfrmLauncher(HINSTANCE instance, std::vector<std::string> parameters);
    ~TfrmLauncher() override;

    // Runs FormCreate; makes and shows the window when start-up asks for it.
    bool Create();
    int RunMessageLoop();

    // LaunchSystem.
    void HideLauncher() override;
    std::string GetPersonalFolder() override;
    bool DirectoryExists(const std::string& path) override;
    bool MakeDirectory(const std::string& path) override;
    bool CopyFileIfAbsent(const std::string& source, const std::string& target) override;
    bool StartHostSuspended() override;
    HostHandle HostProcess() override;
    bool ResumeHost() override;
    void SetKeepHost(bool keep) override { FKeepHost = keep; }
    // The system's reason, and why the program is not there when the
    // launcher was started elsewhere.
    std::string HostStartFailure() override;
    void ReportError(int code, const std::string& reason) override;
    void SaveSettings(const SettingsFile& settings) override;
    std::optional<std::string> InGameCodePage(const std::string& text, bool utf8) override;
    void Terminate() override;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK PathEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
    bool CreateFormWindow();
    void CreateControls();
    HWND AddControl(const char* window_class, const char* text, DWORD style, int left, int top, int width,
                    int height, int id);
    std::string TextOf(HWND control) const;
    void BrowseForHost();
    // What the control (or the window) under the help cursor does.
    void ShowHelp(HWND control);
    // The setup check: its report file beside the launcher and its box.
    void RunSetupCheck();
    // Why "Path" names no program though gta-vc.exe lies beside the launcher; "" otherwise.
    std::string StartedElsewhere() const;
    // -install or -uninstall in the game folder, and its box.
    void RunInstallCommand(bool uninstall);
    // Before a launch: the install or update offered, when the game folder
    // lacks a current bridge and the player has not said no to it. False
    // when the player cancelled the launch.
    bool OfferInstall();
    int RunWithRights(const std::string& parameters, const char* command, const char* caption,
                      const std::string& game_folder);

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void edtExePathChange();
    void edtExeParamsChange();
    void btnLaunchClick();
    void btnAdvancedClick();
    void btnExitClick();

    HINSTANCE instance_;
    std::vector<std::string> parameters_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    WNDPROC path_edit_procedure_ = nullptr;
    bool show_at_startup_ = false;
    bool destroyed_ = false;
    // Of a run without a window: 1 when -install or -uninstall stopped, 2
    // when the player cancelled the launch at the install offer.
    int exit_code_ = 0;

    // The texts of the path and parameter boxes, also while there are no boxes.
    std::string exe_path_;
    std::string exe_params_;
    bool host_file_exists_ = false;  // Launch is enabled
    bool settings_file_exists_ = false;

    HWND lblExePath = nullptr;
    HWND edtExePath = nullptr;
    HWND btnBrowse = nullptr;
    HWND btnLaunch = nullptr;
    HWND btnAdvanced = nullptr;
    HWND btnExit = nullptr;
    HWND edtExeParams = nullptr;
    HWND lblExeParams = nullptr;

    Win32ProcessMemory system_calls_;
    Win32VersionLibrary version_library_;
    std::unique_ptr<TGTAMemory> GTAMemory;
    SettingsFile SettingsFile_;

    // The host started by this window: FHostProcess and FHostThread.
    TStartedHost FHost{system_calls_};
    bool FKeepHost = true;
    bool FUseDebugSCM = false;
};

}  // namespace quayside
