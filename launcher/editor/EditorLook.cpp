/*
 * Turns plain numbers into the editor's opening position and its text colours. PlaceEditor centres
 * the window and then clamps each axis on its own, and the colour functions pick either a fixed
 * colour or one of the system colours handed in.
 */
#include "launcher/editor/EditorLook.hpp"

#include <algorithm>

#include "launcher/editor/EditorLists.hpp"

namespace quayside {

namespace {

// Red takes the lowest byte, so Rgb(192, 0, 0) is 0x000000C0. Nothing is masked: a component above
// 255 would spill into the next channel.
constexpr ColourRef Rgb(unsigned red, unsigned green, unsigned blue) { return red | green << 8 | blue << 16; }

// Moves a span of `size` starting at `start` into [low, high); the low edge
// wins when the span does not fit.
int IntoSpan(int start, int size, int low, int high) { return std::max(low, std::min(start, high - size)); }

}  // namespace

ScreenPoint PlaceEditor(const ScreenRect& launcher, int width, int height, const ScreenRect& work_area) {
    // The difference may be negative: a 640 wide editor over a launcher from 660 to 1260 starts at
    // 660 - 20 = 640.
    const int centred_left = launcher.left + (launcher.right - launcher.left - width) / 2;
    const int centred_top = launcher.top + (launcher.bottom - launcher.top - height) / 2;
    return {IntoSpan(centred_left, width, work_area.left, work_area.right),
            IntoSpan(centred_top, height, work_area.top, work_area.bottom)};
}

ColourRef AudioRowColour(int kind, bool high_contrast, const SystemTextColours& system) {
    if (high_contrast) return system.window_text;
    switch (kind) {
    case kindNoShortName: return Rgb(0, 128, 128);    // teal
    case kindCutsceneName: return Rgb(128, 0, 0);     // maroon
    case kindFinaleCutscene: return Rgb(255, 0, 0);   // red
    case kindExpansionSlot: return Rgb(128, 0, 128);  // purple
    default: return system.window_text;
    }
}

ColourRef LegendColour(int kind, bool high_contrast, const SystemTextColours& system) {
    // High contrast is settled here, hence the false.
    return high_contrast ? system.button_text : AudioRowColour(kind, false, system);
}

ColourRef RefusalColour(bool high_contrast, const SystemTextColours& system) {
    return high_contrast ? system.button_text : Rgb(192, 0, 0);
}

}  // namespace quayside
