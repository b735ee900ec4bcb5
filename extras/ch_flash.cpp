// SPDX-License-Identifier: GPL-3.0-or-later
#include "extras/ch_flash.h"

#include <strings.h>

#include <cstring>

#include "core/ch_fileutil.h"

namespace {

// Recognises flashcard files by extension, and for the classic kind also by the tag in the header,
// so a matching name alone is not enough there.
constexpr long HEADER_TAG_OFFSET = 4;

bool ExtensionIs(const char *path, const char *extension) {
  const char *ext = path ? FileExtension(path, 0) : nullptr;
  return ext && strcasecmp(ext, extension) == 0;
}

}  // namespace

int FlashHasExtension(const char *path) {
  return ExtensionIs(path, ".kivarofc") || ExtensionIs(path, ".kvf");
}

int FlashIsFlashcardFile(FILE *stream, const char *path) {
  if (!stream || !FlashHasExtension(path)) return 0;
  long kept = ftell(stream);
  char tag[4];
  bool ok = fseek(stream, HEADER_TAG_OFFSET, SEEK_SET) == 0 && fread(tag, 1, 4, stream) == 4 &&
            memcmp(tag, "LING", 4) == 0;
  // A file shorter than eight bytes ends the read early; its end-of-file state is cleared before
  // the position is put back.
  clearerr(stream);
  fseek(stream, kept < 0 ? 0 : kept, SEEK_SET);
  return ok ? 1 : 0;
}

int FlaspIsStackFile(FILE *, const char *path) { return ExtensionIs(path, ".kivarofx"); }
