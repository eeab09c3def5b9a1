// The small pictures on the launcher's buttons, drawn at run time: a green
// tick (OK), a slider panel (settings) and a red cross (close). Win32 only.
#pragma once

#include <windows.h>

namespace quayside {

enum class Glyph { Ok, Advanced, Close };

// Registers the common controls (version 6, as the program's manifest asks)
// when the first window needs them; a launch that shows no window never
// loads them.
bool LoadCommonControls();

// Puts the glyph left of the button's caption (common controls 6).
void AttachGlyph(HWND button, Glyph glyph);

}  // namespace quayside
