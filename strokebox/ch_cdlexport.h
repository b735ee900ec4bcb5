// SPDX-License-Identifier: GPL-3.0-or-later
// One character's strokes as a vector drawing in a new text window: an SVG
// document or an Encapsulated PostScript one, ready to be saved.  `plain`
// draws centre lines of even width; otherwise the solid outlines are filled.
#pragma once

struct Miaomiao;
struct Wenjian;

// The new window's text, or null when no window can be opened.
Wenjian *WriteCdlAsSvg(Miaomiao *description, int plain);
Wenjian *WriteCdlAsEps(Miaomiao *description, int plain);
