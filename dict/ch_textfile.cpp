// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_textfile.h"

#include <cstdio>

#include "core/ch_path.h"
#include "core/ch_utf8.h"

// Turns a text file's raw bytes into UTF-8, going by the first bytes alone: FF FE means
// little-endian UTF-16, FE FF big-endian, and anything else is copied unchecked, less a UTF-8
// mark. TextFileRead gets the bytes from TextFileReadBytes and passes them through here. An empty
// file gives an empty text and KV_OK; after KV_ERR_PARAM for bad UTF-16, *text keeps what was
// converted before the bad unit.
KVStatus TextFileDecode(const std::string &bytes, std::string *text) {
  if (!text) return KV_ERR_PARAM;
  text->clear();
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool little = bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE;
  bool big = bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF;
  if (!little && !big) {
    bool bom = bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF;
    *text = bytes.substr(bom ? 3 : 0);
    return KV_OK;
  }
  if (bytes.size() % 2 != 0) return KV_ERR_PARAM;
  for (size_t i = 2; i < bytes.size(); i += 2) {
    uint32_t unit = little ? at(i) | (at(i + 1) << 8) : (at(i) << 8) | at(i + 1);
    // A high surrogate takes the next unit too: D83D DE00 becomes the one character U+1F600, and i
    // moves on two more bytes.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return KV_ERR_PARAM;
      uint32_t low = little ? at(i + 2) | (at(i + 3) << 8) : (at(i + 2) << 8) | at(i + 3);
      if (low < 0xDC00 || low > 0xDFFF) return KV_ERR_PARAM;
      unit = UniFromSurrogates(static_cast<uint16_t>(unit), static_cast<uint16_t>(low));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return KV_ERR_PARAM;
    }
    char b[8];
    text->append(b, static_cast<size_t>(Utf8Encode(unit, b)));
  }
  return KV_OK;
}

KVStatus TextFileReadBytes(int folderKind, const char *name, std::string *bytes) {
  if (!bytes || !name) return KV_ERR_PARAM;
  bytes->clear();
  FILE *f = PathOpenFile(folderKind, name, "rb", nullptr, 0);
  if (!f) return KV_ERR_FNF;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike, so ferror decides, before
  // fclose.
  bool failed = ferror(f) != 0;
  fclose(f);
  return failed ? KV_ERR_READ : KV_OK;
}

KVStatus TextFileRead(int folderKind, const char *name, std::string *text) {
  if (!text || !name) return KV_ERR_PARAM;
  text->clear();
  std::string bytes;
  KVStatus status = TextFileReadBytes(folderKind, name, &bytes);
  if (status != KV_OK) return status;
  return TextFileDecode(bytes, text);
}
