// Where the editor opens on each monitor layout, and the colours of its row
// kinds, legend and refusal note with and without a high-contrast theme.
#include <gtest/gtest.h>

#include "launcher/editor/EditorLook.hpp"

namespace quayside::testing {
namespace {

// One monitor layout: the launcher's rectangle, the editor's outer size, and the corner that
// PlaceEditor has to return for them.
struct PlacementCase {
    const char* name;
    ScreenRect launcher;
    int width, height;  // the editor's window
    ScreenRect work_area;
    ScreenPoint expected;
};

// Covers negative coordinates, clamping at a far edge and a window that does not fit. At the right
// edge, for example, centring gives 1320 - 20 = 1300, and the clamp moves it to 1920 - 640 = 1280.
TEST(EditorPlacement, CentredOverTheLauncherWithinItsMonitorsWorkArea) {
    const PlacementCase cases[] = {
        {"main monitor", {660, 390, 1260, 690}, 640, 480, {0, 0, 1920, 1040}, {640, 300}},
        {"monitor left of the main one", {-1300, 400, -700, 700}, 640, 480, {-1920, 0, 0, 1040}, {-1320, 310}},
        {"at the left edge of a monitor left of the main one", {-1920, 100, -1320, 400}, 640, 480,
         {-1920, 0, 0, 1040}, {-1920, 10}},
        {"monitor above the main one", {660, -700, 1260, -400}, 640, 480, {0, -1080, 1920, -40}, {640, -790}},
        {"launcher at the right edge", {1320, 300, 1920, 600}, 640, 480, {0, 0, 1920, 1040}, {1280, 210}},
        {"launcher in the bottom right corner", {1320, 740, 1920, 1040}, 640, 480, {0, 0, 1920, 1040}, {1280, 560}},
        {"window larger than the work area", {100, 100, 700, 400}, 1000, 700, {0, 0, 800, 560}, {0, 0}},
        {"window larger than the work area of a monitor right of the main one", {2020, 300, 2620, 600}, 1000, 700,
         {1920, 200, 2720, 760}, {1920, 200}},
    };
    for (const PlacementCase& c : cases) {
        // Names the layout in a failure message, since all cases share the same two checks.
        SCOPED_TRACE(c.name);
        const ScreenPoint placed = PlaceEditor(c.launcher, c.width, c.height, c.work_area);
        EXPECT_EQ(placed.x, c.expected.x);
        EXPECT_EQ(placed.y, c.expected.y);
    }
}

// Two values that differ from each other and from the fixed colours, so a result shows which
// system colour was used.
constexpr SystemTextColours kSystem{0x00112233u, 0x00445566u};

// Without high contrast a row and its legend label share one colour. With it they part: rows take
// the window text, labels the button text.
TEST(EditorColours, RowKindsLegendAndRefusalFallBackToTheSystemsColoursInHighContrast) {
    struct Case {
        int kind;
        ColourRef row, legend;  // without a high-contrast theme
    };
    // The kinds are written as numbers, so renumbering the row kinds makes this table fail.
    const Case cases[] = {
        {0, 0x00808000u, 0x00808000u},  // teal
        {1, 0x00112233u, 0x00112233u},  // the system's window text
        {2, 0x00000080u, 0x00000080u},  // maroon
        {3, 0x000000FFu, 0x000000FFu},  // red
        {4, 0x00800080u, 0x00800080u},  // purple
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(AudioRowColour(c.kind, false, kSystem), c.row);
        EXPECT_EQ(LegendColour(c.kind, false, kSystem), c.legend);
        EXPECT_EQ(AudioRowColour(c.kind, true, kSystem), 0x00112233u);
        EXPECT_EQ(LegendColour(c.kind, true, kSystem), 0x00445566u);
    }
    // The refusal note has its own red, 192 or 0xC0 in the lowest byte, distinct from the finale
    // row's 0xFF.
    EXPECT_EQ(RefusalColour(false, kSystem), 0x000000C0u);
    EXPECT_EQ(RefusalColour(true, kSystem), 0x00445566u);
}

}  // namespace
}  // namespace quayside::testing
