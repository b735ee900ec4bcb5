/*
 * Answers the text display's questions about pictures without reading one: a tag is as wide as
 * FontBaseline says, a row is a bar, and the type comes from the extension.
 */
#include "docs/ch_picture.h"

#include <strings.h>

#include "core/ch_fileutil.h"
#include "windows/ch_draw.h"
#include "windows/ch_font.h"

int DrawPictureTag(Disco *disco, Wenjian *, const char *) { return FontBaseline(disco); }

void DrawPictureRow(Disco *disco, Wenjian *, const char *, int width) {
  DiscoDrawMidBar(disco, width);
}

int PictureTypeFromExt(const char *name) {
  const char *ext = name ? FileExtension(name, 0) : nullptr;
  // A null name counts as one without an extension.
  if (!ext) return 0;
  if (strcasecmp(ext, ".pcc") == 0 || strcasecmp(ext, ".pcx") == 0) return 'P';
  if (strcasecmp(ext, ".bmp") == 0) return 'B';
  if (strcasecmp(ext, ".jpg") == 0) return 'J';
  return -1;
}

// Stand-in until the picture readers land: no picture can be read.
KVStatus DrawPictureInRect(Disco *, const char *, const KVRect *) { return KV_NOT_OK; }
