// Character descriptions inside texts: the cdl and skdig tags, as the text
// display needs them.
//
// An inline cdl element that does not parse shows as text (its "<" is then
// an ordinary character).  Until the stroke drawing lands a stroke-by-stroke
// drawing takes one cell and draws its character plainly.
#pragma once

#include <cstddef>

struct Disco;

// The length in bytes of the inline cdl element that begins the text,
// through its first "</cdl>"; 0 when it does not parse (an XML error is
// reported as "XML parse error at line ...").  Defined with the XML reader.
size_t ParseCdlTag(const char *text);
// The width of the stroke-by-stroke drawing of a skdig tag's zi character
// (one cell per stroke), limited to room pixels.
int MeasureStrokeSequenceTag(Disco *disco, const char *tag, int room);
// Draws the tag's character stroke by stroke, one cell per stroke, at the pen.
void DrawStrokeSequenceTag(Disco *disco, const char *tag, int width);
