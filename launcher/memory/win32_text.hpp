// The launcher's texts at the system's edge. Paths are UTF-8 inside the
// launcher and UTF-16 in every call that takes or gives one, so that a folder
// named outside the system's code page ("C:\Игры") is found; the settings
// file's contents and what is written into the game stay in the system's
// code page. Win32 only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace quayside {

inline std::wstring WideOfCodePage(const std::string& text, UINT code_page) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// A UTF-8 text (a path) for a wide call.
inline std::wstring WideOfUtf8(const std::string& utf8) { return WideOfCodePage(utf8, CP_UTF8); }

inline std::string Utf8Of(const wchar_t* wide, std::size_t length) {
    if (length == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    return text;
}
inline std::string Utf8Of(const std::wstring& wide) { return Utf8Of(wide.data(), wide.size()); }

// A text in the system's code page (a value of the settings file, a text the
// system gave through a narrow call) as UTF-8.
inline std::string Utf8OfCodePage(const std::string& text) { return Utf8Of(WideOfCodePage(text, CP_ACP)); }

// A UTF-8 text in the system's code page; none when one of its letters is
// not in it (the system would put its default character there).
inline std::optional<std::string> CodePageOf(const std::string& utf8) {
    const std::wstring wide = WideOfUtf8(utf8);
    if (wide.empty()) return std::string();
    BOOL used_default = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         &used_default);
    if (size <= 0 || used_default) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        &used_default);
    if (used_default) return std::nullopt;
    return text;
}

// A box whose text and caption are UTF-8.
inline int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    return MessageBoxW(owner, WideOfUtf8(text).c_str(), WideOfUtf8(caption).c_str(), style);
}

}  // namespace quayside
