/*
 * Moves the settings document between memory and disk through Win32's ANSI calls, and answers the
 * questions about paths and the number format that go with it. Loading and saving are tied by the
 * document's unreadable mark: a failed load sets it, and a save refuses a document that carries
 * it, so the load has to come first. Both gather one error code on the way and turn it into a
 * message box only after the file handle is closed.
 */
#include "launcher/SettingsIO.hpp"

#include <windows.h>

#include <vector>

namespace quayside {

std::string ProgramFolder() {
    std::vector<char> buffer(MAX_PATH);
    // A path that does not fit is cut and the buffer's full size is returned, so a length equal to
    // the size means another try: 260 bytes, then 520, then 1040.
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            // Without any separator find_last_of gives npos, and npos + 1 wraps to 0, which makes
            // the folder an empty string.
            return path.substr(0, path.find_last_of("\\/") + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char UserDecimalSeparator() {
    char separator[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) > 0 && separator[0] != 0)
        return separator[0];
    return '.';
}

namespace {

std::string SystemMessage(DWORD code) {
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system makes the buffer and stores its address in `message`, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 in the text, as no
    // arguments are given for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = length > 0 && message != nullptr ? std::string(message, length) : std::string();
    if (message != nullptr) LocalFree(message);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void ShowFileError(const char* what, const std::string& file_name, const std::string& reason,
                   const char* box_caption) {
    const std::string message = std::string(what) + " \"" + file_name + "\". " + reason;
    MessageBoxA(nullptr, message.c_str(), box_caption, MB_OK | MB_ICONSTOP);
}

}  // namespace

bool LoadSettingsFile(SettingsFile& settings, const char* box_caption) {
    settings.Clear();
    settings.SetUnreadable(false);
    HANDLE file = CreateFileA(settings.FileName().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ERROR_SUCCESS;
    std::string text;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
                // ERROR_SUCCESS means "loaded" further down, so a failed read that left no code is
                // given one of its own.
                error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
                break;
            }
            // A read that succeeds with zero bytes is the end of the file.
            if (read == 0) break;
            text.append(buffer, read);
        }
        CloseHandle(file);
    }
    if (error != ERROR_SUCCESS) {
        // Part of a file is no file: running on it, then writing it back,
        // would replace the player's settings with defaults.
        settings.SetUnreadable(true);
        ShowFileError("Cannot open file", settings.FileName(), SystemMessage(error), box_caption);
        return false;
    }
    settings.LoadFromText(text);
    return true;
}

bool SaveSettingsFile(const SettingsFile& settings, const char* box_caption) {
    if (settings.Unreadable()) {
        ShowFileError("Cannot create file", settings.FileName(),
                      "It could not be read when the launcher started, so it is not written over.", box_caption);
        return false;
    }
    // The text is complete before the file is opened, because CREATE_ALWAYS empties an existing
    // file at once.
    const std::string text = settings.ToText();
    HANDLE file = CreateFileA(settings.FileName().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ERROR_SUCCESS;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        // A call that succeeds but writes fewer bytes than asked counts as a failure too.
        if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size())
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
        CloseHandle(file);
    }
    if (error == ERROR_SUCCESS) return true;
    ShowFileError("Cannot create file", settings.FileName(), SystemMessage(error), box_caption);
    return false;
}

}  // namespace quayside
