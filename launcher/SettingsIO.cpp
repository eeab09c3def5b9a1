#include "launcher/SettingsIO.hpp"

#include <windows.h>

#include <vector>

#include "launcher/memory/win32_text.hpp"

namespace quayside {

std::string ProgramFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            const std::string path = Utf8Of(buffer.data(), length);
            return path.substr(0, path.find_last_of("\\/") + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideOfUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideOfUtf8(path).c_str());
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
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = length > 0 && message != nullptr ? std::string(message, length) : std::string();
    if (message != nullptr) LocalFree(message);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return Utf8OfCodePage(text);
}

void ShowFileError(const char* what, const std::string& file_name, const std::string& reason,
                   const char* box_caption) {
    const std::string message = std::string(what) + " \"" + file_name + "\". " + reason;
    ShowBox(nullptr, message, box_caption, MB_OK | MB_ICONSTOP);
}

}  // namespace

namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr const char* kCutUtf16 =
    "It is saved as UTF-16 but ends in half a letter (it is cut short), so it is not read or written.";
constexpr const char* kUnconvertible =
    "It is saved as UTF-16 with letters that the system's code page does not have, so it is not read or written: "
    "save it as \"ANSI\" (Notepad: Save As, Encoding).";

std::wstring WideOf(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string AnsiOf(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                            nullptr);
    return text;
}

// The text of a UTF-16 file in the system's code page, when every letter
// of it comes back the same: then writing it back gives the same file.
// Otherwise the reason it is not read.
std::string CodePageTextOf(const std::string& bytes, SettingsEncoding encoding, std::string& text) {
    const auto units = Utf16UnitsOf(bytes, encoding);
    if (!units) return kCutUtf16;
    const std::wstring wide(units->begin(), units->end());
    text = AnsiOf(wide);
    if (WideOf(text) != wide) return kUnconvertible;
    return {};
}

std::string FileBytesOf(const SettingsFile& settings) {
    const std::string text = settings.ToText();
    const SettingsEncoding encoding = settings.Encoding();
    if (encoding != SettingsEncoding::Utf16LittleEndian && encoding != SettingsEncoding::Utf16BigEndian) return text;
    const std::wstring wide = WideOf(text);
    return Utf16BytesOf(std::u16string(wide.begin(), wide.end()), encoding);
}

// The name beside the file that a write-back is made under before it takes
// the file's place: "quayside.quayside-new".
std::string NewFileNameOf(const std::string& file_name) {
    const std::size_t name = file_name.find_last_of("\\/") + 1;
    const std::size_t dot = file_name.find('.', name);
    return file_name.substr(0, dot == std::string::npos ? file_name.size() : dot) + ".quayside-new";
}

// Writes `bytes` under a new name beside `target`, flushes them to disk and
// only then puts that file in the target's place, with the target's
// attributes: a full disk or a power cut leaves the old file whole. Returns
// the system's error, ERROR_SUCCESS when done.
DWORD ReplaceFileContents(const std::string& target, const std::string& bytes) {
    const std::wstring fresh = WideOfUtf8(NewFileNameOf(target)), target_name = WideOfUtf8(target);
    const DWORD existing = GetFileAttributesW(target_name.c_str());
    const bool exists = existing != INVALID_FILE_ATTRIBUTES;
    const DWORD attributes = exists && (existing & kKeptAttributes) != 0 ? existing & kKeptAttributes
                                                                        : FILE_ATTRIBUTE_NORMAL;
    DeleteFileW(fresh.c_str());  // what a write-back that broke off left
    HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(fresh.c_str(), target_name.c_str(),
                     (exists ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != ERROR_SUCCESS) DeleteFileW(fresh.c_str());
    return error;
}

}  // namespace

bool LoadSettingsFile(SettingsFile& settings, const char* box_caption) {
    settings.Clear();
    settings.SetUnreadable(false);
    HANDLE file = CreateFileW(WideOfUtf8(settings.FileName()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
                error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
                break;
            }
            if (read == 0) break;
            text.append(buffer, read);
        }
        CloseHandle(file);
    }
    std::string reason;
    if (error != ERROR_SUCCESS) reason = SystemMessage(error);
    const SettingsEncoding encoding = EncodingOfFileBytes(text);
    if (reason.empty() &&
        (encoding == SettingsEncoding::Utf16LittleEndian || encoding == SettingsEncoding::Utf16BigEndian)) {
        std::string converted;
        reason = CodePageTextOf(text, encoding, converted);
        text = std::move(converted);
    }
    if (!reason.empty()) {
        // Part of a file is no file: running on it, then writing it back,
        // would replace the player's settings with defaults.
        settings.SetUnreadable(true);
        ShowFileError("Cannot open file", settings.FileName(), reason, box_caption);
        return false;
    }
    settings.LoadFromText(text);
    if (encoding != SettingsEncoding::Utf8WithMark) settings.SetEncoding(encoding);
    settings.MarkAsInFile();
    return true;
}

bool SaveSettingsFile(const SettingsFile& settings, const char* box_caption) {
    if (settings.Unreadable()) {
        ShowFileError("Cannot create file", settings.FileName(),
                      "It could not be read when the launcher started, so it is not written over.", box_caption);
        return false;
    }
    // A document that gives the file's text again leaves the file alone.
    if (!settings.DiffersFromFile() && FileExists(settings.FileName())) return true;
    const DWORD error = ReplaceFileContents(settings.FileName(), FileBytesOf(settings));
    if (error == ERROR_SUCCESS) {
        settings.MarkAsInFile();
        return true;
    }
    ShowFileError("Cannot create file", settings.FileName(), SystemMessage(error), box_caption);
    return false;
}

}  // namespace quayside
