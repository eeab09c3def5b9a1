// user32 as the emulated process offers it: captured message boxes (answered
// as the test says, and not shown when their owner is no window), the
// foreground window, the desktop's windows as far as IsWindow and
// GetWindowThreadProcessId see them, one monitor and the message font's
// height, wsprintf; and the window, drawing,
// common-control and dialog functions of user32, gdi32, comctl32 and comdlg32,
// which end the run: windows and dialogs are not emulated (the wine64 tests
// cover them).
#include "emu/guest_format.hpp"
#include "emu/process_internals.hpp"

namespace emu {

namespace {

constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;
constexpr std::uint32_t kPrimaryMonitor = 0x00010001;

// Shared end of wsprintfA and wvsprintfA: cuts the text, adds the terminating null and writes it
// all to guest memory in one call. The result is the length after the cut, without the null: a
// text of 2000 characters writes 1024 bytes and returns 1023.
std::uint32_t write_formatted(CallContext& c, std::uint32_t buffer, const std::string& text) {
    // wsprintf writes at most 1024 characters.
    std::string out = text.substr(0, 1023);
    std::vector<std::uint8_t> bytes(out.begin(), out.end());
    // The cut above leaves room for this byte, so the total stays within 1024.
    bytes.push_back(0);
    c.process().guest_write(buffer, bytes, c.caller_module());
    return static_cast<std::uint32_t>(out.size());
}

}  // namespace

void add_user32_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler, Convention convention = Convention::Stdcall) {
        stubs.push_back({"user32.dll", name, convention, args, std::move(handler), 0, {}});
    };
    // The wide form's texts are kept in UTF-8.
    auto message_box = [](CallContext& c, bool wide) -> std::uint32_t {
        Process& p = c.process();
        auto text = [&](unsigned index) {
            if (c.arg(index) == 0) return std::string();
            return wide ? utf8_of_wide(p, c.arg(index)) : p.guest_read_string(c.arg(index));
        };
        MessageBoxCall call;
        call.owner = c.arg(0);
        call.text = text(1);
        call.caption = text(2);
        call.style = c.arg(3);
        // A box owned by a window that is gone is never shown.
        call.shown = call.owner == 0 || p.system().is_window(call.owner);
        if (!call.shown) {
            call.answer = 0;
            p.set_last_error(kErrorInvalidWindowHandle);
        }
        return p.add_message_box(std::move(call));
    };
    def("MessageBoxA", 4, [message_box](CallContext& c) { return message_box(c, false); });
    def("MessageBoxW", 4, [message_box](CallContext& c) { return message_box(c, true); });
    def("IsWindow", 1, [](CallContext& c) -> std::uint32_t { return c.process().system().is_window(c.arg(0)); });
    def("GetWindowThreadProcessId", 2, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (!p.system().is_window(c.arg(0))) {
            p.set_last_error(kErrorInvalidWindowHandle);
            return 0;
        }
        const Window& window = p.system().windows.at(c.arg(0));
        if (c.arg(1) != 0) p.guest_write_u32(c.arg(1), window.process_id, c.caller_module());
        return window.thread_id;
    });
    def("GetGUIThreadInfo", 2, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        constexpr std::uint32_t kInfoSize = 48;
        if (c.arg(1) == 0 || p.guest_read_u32(c.arg(1)) != kInfoSize || !p.system().gui_thread_info_available) {
            p.set_last_error(87);
            return 0;
        }
        std::vector<std::uint8_t> info(kInfoSize, 0);
        info[0] = kInfoSize;
        const std::uint32_t active = p.system().active_window;
        for (int i = 0; i < 4; ++i) {
            info[8 + i] = static_cast<std::uint8_t>(active >> (8 * i));   // hwndActive
            info[12 + i] = static_cast<std::uint8_t>(active >> (8 * i));  // hwndFocus
        }
        p.guest_write(c.arg(1), info, c.caller_module());
        return 1;
    });
    // One monitor, the primary, whatever the window.
    def("MonitorFromWindow", 2, [](CallContext&) -> std::uint32_t { return kPrimaryMonitor; });
    def("GetMonitorInfoA", 2, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        constexpr std::uint32_t kMonitorInfoSize = 40, kMonitorInfoExSize = 72;
        const std::uint32_t size = c.arg(1) == 0 ? 0 : p.guest_read_u32(c.arg(1));
        if (c.arg(0) != kPrimaryMonitor || (size != kMonitorInfoSize && size != kMonitorInfoExSize)) {
            p.set_last_error(87);
            return 0;
        }
        const SystemState& system = p.system();
        for (int i = 0; i < 4; ++i) {
            p.guest_write_u32(c.arg(1) + 4 + 4 * i, static_cast<std::uint32_t>(system.monitor_area[i]), c.caller_module());
            p.guest_write_u32(c.arg(1) + 20 + 4 * i, static_cast<std::uint32_t>(system.monitor_work_area[i]),
                              c.caller_module());
        }
        p.guest_write_u32(c.arg(1) + 36, 1, c.caller_module());  // MONITORINFOF_PRIMARY
        return 1;
    });
    // SPI_GETNONCLIENTMETRICS only, and of its fonts only the message font's height.
    def("SystemParametersInfoA", 4, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        constexpr std::uint32_t kGetNonClientMetrics = 0x29, kMetricsSize = 344, kMetricsSizeBeforeVista = 340;
        constexpr std::uint32_t kMessageFontOffset = 280;
        const std::uint32_t metrics = c.arg(2);
        const std::uint32_t size = metrics == 0 ? 0 : p.guest_read_u32(metrics);
        if (c.arg(0) != kGetNonClientMetrics || (size != kMetricsSize && size != kMetricsSizeBeforeVista)) {
            p.set_last_error(87);
            return 0;
        }
        std::vector<std::uint8_t> zeros(size - 4, 0);
        p.guest_write(metrics + 4, zeros, c.caller_module());
        p.guest_write_u32(metrics + kMessageFontOffset, static_cast<std::uint32_t>(p.system().message_font_height),
                          c.caller_module());
        return 1;
    });
    def("GetForegroundWindow", 0, [](CallContext& c) { return c.process().system().active_window; });
    def("GetActiveWindow", 0, [](CallContext& c) { return c.process().system().active_window; });
    def("FindWindowA", 2, [](CallContext&) -> std::uint32_t { return 0; });
    def(
        "wsprintfA", 2,
        [](CallContext& c) {
            ArgumentReader args(c.process(), c.arg_address(2));
            return write_formatted(c, c.arg(0), format_guest(c.process(), c.process().guest_read_string(c.arg(1)), args));
        },
        Convention::Cdecl);
    def("wvsprintfA", 3, [](CallContext& c) {
        ArgumentReader args(c.process(), c.arg(2));
        return write_formatted(c, c.arg(0), format_guest(c.process(), c.process().guest_read_string(c.arg(1)), args));
    });
}

// Functions of the window libraries that only a window or a dialog needs;
// reaching one ends the run with status NeedsWindow, naming it.
void add_window_stubs(std::vector<StubDefinition>& stubs) {
    struct Library {
        const char* dll;
        std::vector<const char*> names;
    };
    static const Library kLibraries[] = {
        {"user32.dll",
         {"AdjustWindowRectEx", "CallWindowProcA", "CreateWindowExA", "DefWindowProcA", "DestroyWindow",
          "DispatchMessageA", "DrawEdge", "DrawFocusRect", "EnableWindow", "FillRect", "GetClassLongA",
          "GetClassNameA", "GetClientRect", "GetDC", "GetDlgCtrlID", "GetDlgItem", "GetFocus", "GetKeyState",
          "GetMessageA", "GetNextDlgTabItem", "GetParent", "GetSysColor", "GetSysColorBrush", "GetSystemMetrics",
          "GetWindowLongA", "GetWindowRect", "GetWindowTextA", "GetWindowTextLengthA", "GetWindowTextLengthW",
          "GetWindowTextW", "InflateRect", "InvalidateRect", "IsChild", "IsDialogMessageA", "IsWindowEnabled",
          "IsWindowVisible", "LoadCursorA", "LoadIconA", "LoadImageA", "MapWindowPoints", "MessageBeep",
          "PostQuitMessage", "RedrawWindow", "RegisterClassA", "RegisterClassExA", "ReleaseDC", "RemovePropA", "SendMessageA",
          "SetActiveWindow", "SetFocus", "SetPropA", "SetWindowLongA", "SetWindowPos", "SetWindowTextA",
          "SetWindowTextW", "ShowWindow", "TranslateMessage", "UpdateWindow"}},
        {"gdi32.dll",
         {"CreateCompatibleBitmap", "CreateCompatibleDC", "CreateFontA", "CreateFontIndirectA", "CreatePen",
          "CreateSolidBrush", "DeleteDC", "DeleteObject", "GetObjectA", "GetTextExtentPoint32A", "Polyline",
          "SelectObject", "SetBkColor", "SetTextColor"}},
        {"comctl32.dll", {"ImageList_AddMasked", "ImageList_Create", "InitCommonControlsEx"}},
        {"comdlg32.dll", {"ChooseColorA", "GetOpenFileNameA", "GetOpenFileNameW"}},
    };
    for (const Library& library : kLibraries)
        for (const char* name : library.names) {
            const std::string call = std::string(library.dll) + "!" + name;
            stubs.push_back({library.dll, name, Convention::Stdcall, 0,
                             [call](CallContext&) -> std::uint32_t { throw WindowCallStop{call}; }, 0, {}});
        }
}

}  // namespace emu
