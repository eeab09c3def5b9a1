// Wine stand-in host. Its first section holds the stand-in host image at
// 0x401000, so a launcher that starts it suspended sees the host's memory.
// When it runs it opens a window of the host's class; if QUAYSIDE_HOST_DUMP
// names a file, it writes its image (0x401000 to 0xA11000) there and exits
// with kDumpedExitCode, otherwise it stays open until closed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "standin/layout/release_layout.hpp"

namespace {

constexpr int kDumpedExitCode = 77;
constexpr int kDumpFailedExitCode = 78;
constexpr char kWindowClass[] = "Grand theft auto 3";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND create_host_window(HINSTANCE instance) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&window_class);
    return CreateWindowExA(0, kWindowClass, "GTA: Vice City", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, 320, 240, nullptr, nullptr, instance, nullptr);
}

bool dump_image(const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const auto* image = reinterpret_cast<const unsigned char*>(static_cast<ULONG_PTR>(standin::kImageSectionStart));
    const std::size_t size = standin::kImageEnd - standin::kImageSectionStart;
    const bool written = std::fwrite(image, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    HWND window = create_host_window(instance);
    if (const char* dump = std::getenv("QUAYSIDE_HOST_DUMP"); dump && *dump) {
        const bool dumped = dump_image(dump);
        if (window) DestroyWindow(window);
        return dumped ? kDumpedExitCode : kDumpFailedExitCode;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
