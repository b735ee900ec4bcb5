#include "docs/ch_picture.h"

#include "windows/ch_draw.h"
#include "windows/ch_font.h"

int DrawPictureTag(Disco *disco, Wenjian *, const char *) { return FontBaseline(disco); }

void DrawPictureRow(Disco *disco, Wenjian *, const char *, int width) {
  DiscoDrawMidBar(disco, width);
}
