#include "soundgate/plug_ins.hpp"

#include <windows.h>

#include <charconv>
#include <cstring>

namespace soundgate {
namespace {

struct PlugIn {
    const char* name;
    const wchar_t* file_name;
};
constexpr PlugIn kPlugIns[] = {{"opbridge.asi", L"opbridge.asi"}, {"streetflow.asi", L"streetflow.asi"}};
constexpr std::size_t kLineLength = 160;

void say(const char* name, const char* what, const char* more = "") {
    char line[kLineLength] = "Soundgate: ";
    std::strcat(line, name);
    std::strcat(line, what);
    std::strncat(line, more, kLineLength - 1 - std::strlen(line));
    OutputDebugStringA(line);
}

// Puts the folder of the game's program, with its last backslash, into
// `path`; its length, or 0 when it is not known. In wide characters: the
// narrow name has a '?' for every letter outside the system's code page,
// and names no folder.
std::size_t game_folder(wchar_t (&path)[MAX_PATH]) {
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    std::size_t end = length;
    while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
    path[end] = L'\0';
    return end;
}

// The reasons a player can act on; any other error is given by its number.
const char* reason_of(DWORD error) {
    switch (error) {
        case ERROR_DLL_INIT_FAILED: return " (its start-up refused to attach).";
        case ERROR_BAD_EXE_FORMAT: return " (it is not a 32-bit Windows library).";
        case ERROR_MOD_NOT_FOUND: return " (a library it needs is missing).";
        case ERROR_PROC_NOT_FOUND: return " (a function it needs is missing from a library).";
        case ERROR_ACCESS_DENIED: return " (access denied).";
        default: return ".";
    }
}

void say_failed(const char* name, DWORD error) {
    char text[64] = " failed to load: error ";
    const std::size_t length = std::strlen(text);
    *std::to_chars(text + length, text + sizeof text - 1, static_cast<unsigned long>(error)).ptr = '\0';
    say(name, text, reason_of(error));
}

// Puts `name` after the folder; false when the path would not fit.
bool put_name(wchar_t (&path)[MAX_PATH], std::size_t folder_length, const wchar_t* name) {
    std::size_t at = folder_length;
    for (; *name != L'\0'; ++name, ++at) {
        if (at + 1 >= MAX_PATH) return false;
        path[at] = *name;
    }
    path[at] = L'\0';
    return true;
}

void start_plug_in(const PlugIn& plug_in, wchar_t (&path)[MAX_PATH], std::size_t folder_length) {
    const char* name = plug_in.name;
    // A loader may have attached it already (a copy in another folder
    // included): a second attach would patch the game twice.
    if (GetModuleHandleA(name) != nullptr) {
        say(name, " is loaded already (by a plug-in loader); not loaded again.");
        return;
    }
    if (folder_length == 0 || !put_name(path, folder_length, plug_in.file_name)) {
        say(name, " not loaded: the game's folder is not known.");
        return;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        say(name, " is not in the game folder; not loaded.");
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        say(name, " in the game folder is a folder; not loaded.");
        return;
    }
    // By its full path: the system's search order plays no part.
    if (LoadLibraryW(path) != nullptr)
        say(name, " loaded.");
    else
        say_failed(name, GetLastError());
}

}  // namespace

void start_plug_ins() {
    wchar_t path[MAX_PATH];
    const std::size_t folder_length = game_folder(path);
    for (const PlugIn& plug_in : kPlugIns) start_plug_in(plug_in, path, folder_length);
}

void leave_plug_ins(Unpatched why) {
    OutputDebugStringA(why == Unpatched::SoundLibraryMissing
                           ? "Soundgate: opbridge.asi and streetflow.asi are not started: the game is left "
                             "unpatched, as mss32hooked.dll did not load."
                           : "Soundgate: opbridge.asi and streetflow.asi are not started: the game is left "
                             "unpatched, as no Vice City release was identified.");
}

}  // namespace soundgate
