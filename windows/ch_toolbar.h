// The toolbar strip and its tools.
//
// Until the tools land the strip is only its base rectangle (set by the
// window layout, windows/ch_show.h), drawn cleared.
#pragma once

struct Disco;

// Applies the toolbar's offsets to its base rectangle.  Minimal: the strip
// stays at its base rectangle.
void ToolbarLayout(Disco *disco);
// Draws the strip of the Disco's window.  Minimal: the strip is cleared to
// the toolbar colour.
void ToolbarDraw(Disco *disco);
