// Pictures in texts: what the text display needs of them.
//
// Until pictures land an img tag names a picture that cannot be read: it
// takes one cell in its row and is drawn as the mid-row bar that stands for
// a picture that cannot be found.
#pragma once

#include "core/ch_bitmap.h"
#include "core/ch_err.h"

struct Disco;
struct Wenjian;

// The width in pixels the picture named by an img tag takes in a row (used
// while laying out; draws nothing).
int DrawPictureTag(Disco *disco, Wenjian *document, const char *tag);
// Draws the slice of the picture (img tag, or qov tag with src) that belongs
// to the current row at the pen; a mid-row bar over the width when the
// picture cannot be read.
void DrawPictureRow(Disco *disco, Wenjian *document, const char *tag, int width);

// The picture type of a name by its extension (any case): 'P' for ".pcc" and
// ".pcx", 'B' for ".bmp", 'J' for ".jpg"; -1 for another extension, 0 for a
// name without one.
int PictureTypeFromExt(const char *name);

// Draws the picture file at the path scaled into the rectangle.  Until
// pictures land no file can be read: KV_NOT_OK, nothing drawn (callers fall
// back as for a picture that fails).
KVStatus DrawPictureInRect(Disco *disco, const char *path, const KVRect *rect);
