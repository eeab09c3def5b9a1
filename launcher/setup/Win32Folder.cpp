#include "launcher/setup/Win32Folder.hpp"

#include "launcher/memory/win32_text.hpp"

namespace quayside {

std::optional<std::vector<std::uint8_t>> Win32GameFolder::ReadFile(const std::string& name) {
    HANDLE file = CreateFileW(WideOfUtf8(PathOf(name)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    const DWORD size = GetFileSize(file, nullptr);
    DWORD done = 0;
    bool ok = size != INVALID_FILE_SIZE;
    if (ok) {
        bytes.resize(size);
        ok = size == 0 || (::ReadFile(file, bytes.data(), size, &done, nullptr) && done == size);
    }
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return bytes;
}

std::vector<std::string> Win32GameFolder::FileNames(const std::string& subfolder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WideOfUtf8(PathOf(subfolder + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(Utf8Of(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

EntryKind Win32GameFolder::KindOf(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(WideOfUtf8(PathOf(name)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
}

std::string Win32GameFolder::PathOf(const std::string& name) {
    if (folder_.empty()) return name;
    const char last = folder_.back();
    return folder_ + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// Never onto a name that is taken: no flag to replace an existing file. The
// new name is on disk when the call returns. Security software and the
// indexer open a freshly written program file for a moment: a rename refused
// as in use or denied is tried again, over about a second, before it fails.
bool Win32GameFolder::Move(const std::string& from, const std::string& to) {
    constexpr int kTries = 11;
    constexpr DWORD kPauseMs = 100;
    for (int attempt = 1;; ++attempt) {
        if (Did(MoveFileExW(WideOfUtf8(PathOf(from)).c_str(), WideOfUtf8(PathOf(to)).c_str(), MOVEFILE_WRITE_THROUGH)))
            return true;
        const bool held = last_error_ == ERROR_SHARING_VIOLATION || last_error_ == ERROR_LOCK_VIOLATION ||
                          last_error_ == ERROR_ACCESS_DENIED;
        if (!held || attempt == kTries) return false;
        Sleep(kPauseMs);
    }
}

// CREATE_NEW fails on a name that is taken; the bytes are flushed to disk
// before the file is closed, so that a rename after it never gives the name
// to a file whose bytes are still on their way.
bool Win32GameFolder::WriteNew(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileW(WideOfUtf8(PathOf(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Did(file != INVALID_HANDLE_VALUE)) return false;
    DWORD done = 0;
    bool ok = Did(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    if (ok && done != bytes.size()) {
        last_error_ = ERROR_WRITE_FAULT;
        ok = false;
    }
    ok = ok && Did(FlushFileBuffers(file));
    const bool closed = CloseHandle(file) != FALSE;
    return ok && Did(closed);
}

bool Win32GameFolder::Remove(const std::string& name) { return Did(DeleteFileW(WideOfUtf8(PathOf(name)).c_str())); }

std::string Win32GameFolder::LastError() {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, last_error_, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return (message.empty() ? "error" : Utf8OfCodePage(message)) + " (error " + std::to_string(last_error_) + ")";
}

}  // namespace quayside
