// Where the settings editor opens and which colours it draws its row kinds,
// legend and refusal note in: plain arithmetic, without the window, so that
// every monitor layout and colour scheme can be tried natively.
#pragma once

#include <cstdint>

namespace quayside {

// A rectangle in virtual-screen coordinates (left/top inclusive,
// right/bottom exclusive), as the system reports windows and monitors.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct ScreenPoint {
    int x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The editor's top-left corner: centred over the launcher's window, then moved
// wholly into the work area of the launcher's monitor. A window larger than
// the work area keeps its left and top edges inside it, so its caption and
// first controls stay reachable.
ScreenPoint PlaceEditor(const ScreenRect& launcher, int width, int height, const ScreenRect& work_area);

// Colours as the system stores them: 0x00BBGGRR.
using ColourRef = std::uint32_t;

// The system's colours the editor falls back to.
struct SystemTextColours {
    ColourRef window_text = 0;  // text on a window's background: the list rows
    ColourRef button_text = 0;  // text on a dialog's face: the legend and the note
};

// The text colour of an Audio list row of this kind. Under a high-contrast
// theme every kind is drawn in the system's window-text colour: the fixed
// colours may vanish on the theme's background.
ColourRef AudioRowColour(int kind, bool high_contrast, const SystemTextColours& system);

// The legend label of a row kind, on the page's face.
ColourRef LegendColour(int kind, bool high_contrast, const SystemTextColours& system);

// The note at the bottom of the window that says why an entry was refused.
ColourRef RefusalColour(bool high_contrast, const SystemTextColours& system);

}  // namespace quayside
