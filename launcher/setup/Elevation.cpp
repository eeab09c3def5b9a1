/*
 * Makes the texts shown when the player's rights are not enough, checks whether a folder refuses
 * new files, and starts the running program again through the system's prompt. ParametersLine
 * makes the single string that RunElevated hands on, and the ElevatedRun that comes back keeps a
 * declined prompt apart from a failed start. The functions share no state. Those that call the
 * system read its last error straight after the call that failed, because a later call may replace
 * it.
 */
#include "launcher/setup/Elevation.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "launcher/memory/win32_text.hpp"
#endif

namespace quayside {

// Parameters holding a space or a tab get quotes, the others go in as they are: {"-install",
// "C:\My Games"} becomes -install "C:\My Games".
std::string ParametersLine(const std::vector<std::string>& parameters) {
    std::string line;
    for (const std::string& parameter : parameters) {
        if (!line.empty()) line += ' ';
        line += parameter.find_first_of(" \t") == std::string::npos ? parameter : "\"" + parameter + "\"";
    }
    return line;
}

// The text says that nothing was changed, so it fits only a command that has changed nothing
// before the prompt.
std::string DeclinedElevationText(const std::string& command, const std::string& game_folder) {
    return "Nothing was changed.\r\nStopped: the game folder \"" + game_folder + "\" can be changed only with "
           "administrator rights, and the system's prompt for them was declined.\r\nTo do: run quayside.exe " +
           command + " again and answer Yes to the system's prompt (an administrator's password may be asked "
           "for), or move the game to a folder you can change, outside Program Files.";
}

std::string ElevationRequiredText() {
    return "gta-vc.exe is set to run as an administrator (its Properties, Compatibility: \"Run this program as an "
           "administrator\"), and a program started without those rights cannot start it.\r\n\r\nStart Quayside "
           "again with administrator rights? (Or clear that setting of gta-vc.exe.)";
}

std::string ElevationRequiredFinding(const std::string& program) {
    return "\"" + program + "\" is set to run as an administrator (its Properties, Compatibility: \"Run this "
           "program as an administrator\"): a launch asks to start Quayside again with administrator rights. Or "
           "clear that setting of gta-vc.exe.";
}

#ifdef _WIN32

namespace {

// Reads the text in the system's code page, where WideOfUtf8 is for paths. The length of -1 makes
// the system count the closing zero too: "-install" gives 9, and the resize cuts it back to 8.
std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The system allocates the message, so it is released with LocalFree once copied. Its closing line
// break is trimmed so that the number can follow: "Access is denied. (error 5)".
std::string SystemText(DWORD code) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : "the system gave no text";
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason + " (error " + std::to_string(code) + ")";
}

}  // namespace

bool FolderNeedsRights(const std::string& folder) {
    if (IsUserAnAdmin()) return false;
    const std::string probe = folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + "quayside.probe";
    const std::wstring probe_path = WideOfUtf8(probe);  // paths are UTF-8 inside the launcher
    HANDLE file = CreateFileW(probe_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    // CREATE_NEW also fails when a file of that name is already there; that and every other error
    // but a refusal counts as no need for rights.
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(file);
    DeleteFileW(probe_path.c_str());
    return false;
}

ElevatedRun RunElevated(const std::string& parameters) {
    ElevatedRun run;
    wchar_t program[MAX_PATH];
    const DWORD program_length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    wchar_t current[MAX_PATH];
    const DWORD current_length = GetCurrentDirectoryW(MAX_PATH, current);
    // A length of MAX_PATH or more means that the path did not fit the buffer. The outcome is
    // still Failed, as constructed.
    if (program_length == 0 || program_length >= MAX_PATH || current_length == 0 || current_length >= MAX_PATH) {
        run.reason = SystemText(GetLastError());
        return run;
    }
    const std::wstring file(program, program_length), arguments = Wide(parameters),
                       folder(current, current_length);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS;
    start.lpVerb = L"runas";
    start.lpFile = file.c_str();
    start.lpParameters = arguments.c_str();
    start.lpDirectory = folder.c_str();
    start.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&start)) {
        // Kept first, since both the outcome and the text are made from it.
        const DWORD error = GetLastError();
        run.outcome = error == ERROR_CANCELLED ? ElevatedRun::Outcome::Declined : ElevatedRun::Outcome::Failed;
        run.reason = SystemText(error);
        return run;
    }
    // With no process to wait for, the run counts as finished with exit code 0.
    if (start.hProcess == nullptr) {  // the system started it in a process it keeps to itself
        run.outcome = ElevatedRun::Outcome::Finished;
        run.exit_code = 0;
        return run;
    }
    DWORD exit_code = 1;
    // The exit code means something only after the process has ended, hence the wait, which has no
    // time limit.
    if (WaitForSingleObject(start.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(start.hProcess, &exit_code)) {
        run.outcome = ElevatedRun::Outcome::Finished;
        run.exit_code = exit_code;
    } else {
        run.reason = SystemText(GetLastError());
    }
    CloseHandle(start.hProcess);
    return run;
}

#endif

}  // namespace quayside
