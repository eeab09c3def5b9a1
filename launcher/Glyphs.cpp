/*
 * Draws a button's picture into a 16 by 16 bitmap in memory and hands it to the button as a
 * one-image list. DrawGlyph paints on a magenta ground, and AttachGlyph has the image list mask
 * that colour out, so the button's own face shows around the shape.
 */
#include "launcher/Glyphs.hpp"

#include <commctrl.h>

namespace quayside {

namespace {

constexpr int kGlyphSize = 16;
// The key colour of the mask: a glyph drawn in exactly this colour would have holes.
constexpr COLORREF kTransparent = RGB(255, 0, 255);

// The old pen goes back into the device context before the delete, because GDI objects must not be
// deleted while selected.
void DrawLine(HDC dc, COLORREF colour, int width, const POINT* points, int count) {
    HPEN pen = CreatePen(PS_SOLID, width, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, points, count);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawGlyph(HDC dc, Glyph glyph) {
    RECT all{0, 0, kGlyphSize, kGlyphSize};
    HBRUSH background = CreateSolidBrush(kTransparent);
    FillRect(dc, &all, background);
    DeleteObject(background);
    switch (glyph) {
    case Glyph::Ok: {
        const POINT tick[] = {{2, 8}, {6, 12}, {14, 3}};
        DrawLine(dc, RGB(0, 128, 0), 3, tick, 3);
        break;
    }
    case Glyph::Close: {
        const POINT down[] = {{3, 3}, {13, 13}};
        const POINT up[] = {{13, 3}, {3, 13}};
        DrawLine(dc, RGB(192, 0, 0), 3, down, 2);
        DrawLine(dc, RGB(192, 0, 0), 3, up, 2);
        break;
    }
    case Glyph::Advanced:
        // Three rails at y = 3, 8 and 13. The knobs sit at x = 4, 9 and 5, from 4 + (row * 5) % 9,
        // and are 5 by 5 pixels, as FillRect leaves out the right and bottom edges.
        for (int row = 0; row < 3; ++row) {
            const int y = 3 + row * 5;
            const POINT rail[] = {{1, y}, {15, y}};
            DrawLine(dc, RGB(64, 64, 64), 1, rail, 2);
            const int knob = 4 + ((row * 5) % 9);
            RECT handle{knob - 2, y - 2, knob + 3, y + 3};
            HBRUSH brush = CreateSolidBrush(RGB(0, 70, 160));
            FillRect(dc, &handle, brush);
            DeleteObject(brush);
        }
        break;
    }
}

}  // namespace

bool LoadCommonControls() {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
}

void AttachGlyph(HWND button, Glyph glyph) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with dc: a new memory context holds a monochrome
    // bitmap, and the picture would lose its colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kGlyphSize, kGlyphSize);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawGlyph(dc, glyph);
    // The bitmap must leave the context before ImageList_AddMasked can use it.
    SelectObject(dc, old);
    DeleteDC(dc);

    HIMAGELIST list = ImageList_Create(kGlyphSize, kGlyphSize, ILC_COLOR32 | ILC_MASK, 1, 0);
    ImageList_AddMasked(list, bitmap, kTransparent);
    // The image list holds its own copy of the pixels by now. The list itself has to stay, since
    // the button draws from it later.
    DeleteObject(bitmap);
    BUTTON_IMAGELIST image{};
    image.himl = list;
    image.margin = {4, 0, 0, 0};
    image.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageA(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&image));
}

}  // namespace quayside
