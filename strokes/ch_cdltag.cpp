/*
 * Measures and draws a skdig tag as one cell that holds its zi character, limited to the room
 * left.
 */
#include "strokes/ch_cdltag.h"

#include <algorithm>

#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"

int MeasureStrokeSequenceTag(Disco *disco, const char *, int room) {
  return std::min(FontBaseline(disco), std::max(room, 0));
}

void DrawStrokeSequenceTag(Disco *disco, const char *tag, int width) {
  size_t length = 0;
  const char *zi = TagAttrValue(tag, "zi", &length);
  if (!zi || length == 0) return;
  // Kept from before the drawing, so the pen ends exactly one width further on.
  double x = disco->penX;
  int cp = Utf8CharAt(zi);
  if (cp > 0) FontDrawChar(disco, (uint32_t)cp, width);
  DiscoSetPenX(disco, x + width);
}
