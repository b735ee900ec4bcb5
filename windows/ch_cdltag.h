// SPDX-License-Identifier: GPL-3.0-or-later
// Character descriptions inside texts: the cdl and skdig tags, as the text
// display needs them.
//
// An inline cdl element that does not parse shows as text (its "<" is then
// an ordinary character).  A skdig tag shows its character stroke by
// stroke, one cell per stroke.
#pragma once

#include <cstddef>

struct Disco;

// The length in bytes of the inline cdl element that begins the text,
// through its first "</cdl>"; 0 when it does not parse (an XML error is
// reported as "XML parse error at line ...").  Defined with the XML reader.
size_t ParseCdlTag(const char *text);
// The width of the stroke-by-stroke drawing of a skdig tag's zi character
// (and variant mark): one cell of the baseline's width per stroke, whole
// cells within `room` (the first ones left out); 0 for a character without
// a description.
int MeasureStrokeSequenceTag(Disco *disco, const char *tag, int room);
// Draws the cells at the pen within `width` and moves the pen past them.
void DrawStrokeSequenceTag(Disco *disco, const char *tag, int width);
// Both: draw 0 only measures.  The width.
int DrawStrokeSequence(Disco *disco, const char *tag, int room, int draw);
