// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_hbf.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"

// Serves glyph bitmaps out of raw bitmap files that a text header in the dictionary folder
// describes. The first look-up parses the header into one shared font record, and the resulting
// status, good or bad, governs later look-ups until the reset. A look-up then maps the code point
// to a range, and the range to a block in memory or to a position in a file. Reading, writing and
// testing share that one path, and opened files stay open between calls.
const char kHbfHeaderName[] = "hbf.kivaro";
const char kHbfHeaderOldName[] = "kivaro3.hbf";

namespace {

constexpr size_t HBF_LINE_MAX = 200;     // header bytes read a line
constexpr size_t HBF_NAME_MAX = 32;      // bitmap file name, bytes
// Both comparisons are strict: 0x4E00-0x9FA5 is preloaded, while 0x4E00-0x9FA4 is read glyph by
// glyph.
constexpr uint32_t MAIN_BLOCK_FIRST = 0x4DFF;  // a range starting above this ...
constexpr uint32_t MAIN_BLOCK_LAST = 0x9FA4;   // ... and ending above this is preloaded
constexpr size_t HBF_RANGES_MAX = 1 << 20;     // more is taken for a damaged count

// The offset is the byte position of the first code point's glyph. The file is kept as an index
// because the table may move in memory as it grows.
struct Range {
  uint32_t first, last;
  int64_t offset;
  uint8_t *preloaded;  // the whole range, or NULL
  int file;            // index into the file table
};

struct BitmapFile {
  char name[HBF_NAME_MAX + 1];
  FILE *file;
  int forUpdate;
};

struct Font {
  bool read = false;
  KVStatus status = KV_OK;
  unsigned long width = 0, height = 0;
  size_t glyphBytes = 0;
  std::vector<Range> ranges;
  std::vector<BitmapFile> files;
};
Font font;

// The header's text as UTF-8 lines of at most HBF_LINE_MAX bytes.
std::vector<std::string> HeaderLines(FILE *f) {
  std::string raw;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) raw.append(chunk, n);
  std::string text;
  auto b = [&](size_t i) { return static_cast<uint8_t>(raw[i]); };
  if (raw.size() >= 2 && ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0xFF && b(1) == 0xFE))) {
    bool big = b(0) == 0xFE;
    std::vector<uint16_t> units;
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      units.push_back(big ? (b(i) << 8 | b(i + 1)) : (b(i + 1) << 8 | b(i)));
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units);
    // the extra byte is for the terminator.
    text.resize(units.size() * 3 + 1);
    long written = Utf16NToUtf8(text.data(), text.size(), units.data(), units.size());
    text.resize(written < 0 ? strlen(text.c_str()) : static_cast<size_t>(written));
  } else {
    size_t skip = raw.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF ? 3 : 0;
    text = raw.substr(skip);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > HBF_LINE_MAX - 1) line.resize(HBF_LINE_MAX - 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The rest of the next line that begins with the keyword, from line *at on.
const char *NextKeyword(const std::vector<std::string> &lines, size_t *at, const char *keyword) {
  size_t length = strlen(keyword);
  while (*at < lines.size()) {
    // The position moves past the match, so successive calls only go forward: the bounding box,
    // the range count and the ranges must stand in that order. The pointer returned points into
    // the lines and lasts as long as they do.
    const std::string &line = lines[(*at)++];
    if (line.compare(0, length, keyword) == 0) return line.c_str() + length;
  }
  return nullptr;
}

std::string FilePath(const char *name) {
  char folder[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, PATH_DICT) != KV_OK) return "";
  return std::string(folder) + name;
}

// A bitmap file name must stay in the header's folder.
bool PlainName(const char *name) {
  return !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// A stream open for update also serves reads; a read-only one is closed and reopened when a write
// comes. After a failed open the entry holds NULL, so the next call tries again.
FILE *OpenFile(BitmapFile *entry, bool forUpdate) {
  if (entry->file && (entry->forUpdate || !forUpdate)) return entry->file;
  if (entry->file) fclose(entry->file);
  entry->file = fopen(FilePath(entry->name).c_str(), forUpdate ? "r+b" : "rb");
  entry->forUpdate = entry->file && forUpdate;
  return entry->file;
}

// Failure here is not an error: the block stays NULL and look-ups read the file instead. At 72
// bytes a glyph, 0x4E00-0x9FA5 takes 20902 * 72 = 1504944 bytes.
void Preload(Range *r) {
  size_t bytes = (static_cast<size_t>(r->last) - r->first + 1) * font.glyphBytes;
  FILE *f = OpenFile(&font.files[r->file], false);
  if (!f || fseeko(f, r->offset, SEEK_SET) != 0) return;
  auto *block = static_cast<uint8_t *>(MemAlloc(bytes));
  if (!block) return;
  if (fread(block, 1, bytes, f) != bytes) {
    MemFree(block);
    return;
  }
  r->preloaded = block;
}

KVStatus Malformed(const char *path, const char *reason, KVStatus status) {
  std::string line = std::string("The bitmap font cannot be used: ") + reason;
  GenericError(line.c_str(), path);
  return status;
}

KVStatus ReadHeader() {
  char path[KV_PATH_MAX];
  FILE *f = PathOpenFile(PATH_DICT, kHbfHeaderName, "rb", path, sizeof path);
  if (!f) f = PathOpenFile(PATH_DICT, kHbfHeaderOldName, "rb", path, sizeof path);
  // A missing header is answered by status alone; only a malformed one is reported to the user.
  if (!f) return KV_ERR_FNF;
  std::vector<std::string> lines = HeaderLines(f);
  fclose(f);
  size_t at = 0;
  const char *rest = NextKeyword(lines, &at, "HBF_BITMAP_BOUNDING_BOX");
  if (!rest) return Malformed(path, "no bounding box", KV_ERR_EOF);
  if (sscanf(rest, "%lu%lu", &font.width, &font.height) != 2)
    return Malformed(path, "unreadable bounding box", KV_ERR_BMP_HBF);
  // Rows are padded to whole bytes: 24 by 24 pixels give 24 * 3 = 72 bytes, and a width of 25
  // needs 4 bytes a row.
  font.glyphBytes = font.height * ((font.width + 7) / 8);
  // Width and height are bounded separately as well, since huge values could wrap the product
  // round to a small one.
  if (font.width > HBF_GLYPH_MAX * 8 || font.height > HBF_GLYPH_MAX || font.glyphBytes > HBF_GLYPH_MAX)
    return Malformed(path, "glyphs larger than 2048 bytes", KV_ERR_BMP_HBF);
  rest = NextKeyword(lines, &at, "HBF_START_CODE_RANGES");
  if (!rest) return Malformed(path, "no range count", KV_ERR_EOF);
  unsigned long count = 0;
  if (sscanf(rest, "%lu", &count) != 1) return Malformed(path, "unreadable range count", KV_ERR_BMP_HBF);
  if (count > HBF_RANGES_MAX) return Malformed(path, "too many ranges", KV_ERR_MEM_FULL);
  for (unsigned long i = 0; i < count; i++) {
    rest = NextKeyword(lines, &at, "HBF_CODE_RANGE");
    if (!rest) return Malformed(path, "fewer ranges than counted", KV_ERR_EOF);
    long first = 0, last = 0, offset = 0;
    char name[HBF_NAME_MAX + 1] = {};
    // %li accepts hexadecimal with 0x, octal with a leading 0, and decimal. The 32 in the format
    // must match HBF_NAME_MAX, which leaves room for the terminator.
    if (sscanf(rest, "%li-%li%32s%li", &first, &last, name, &offset) != 4)
      return Malformed(path, "unreadable code range", KV_ERR_BMP_HBF);
    if (!PlainName(name)) return Malformed(path, "a bitmap file outside its folder", KV_ERR_BMP_HBF);
    if (first < 0 || last < first || last > 0x10FFFF || offset < 0)
      return Malformed(path, "a code range out of bounds", KV_ERR_BMP_HBF);
    // Ranges naming the same file, in whatever letter case, share one entry and one stream; the
    // first spelling met is the one opened.
    size_t file = 0;
    while (file < font.files.size() && strcasecmp(font.files[file].name, name) != 0) file++;
    if (file == font.files.size()) {
      if (font.files.size() == HBF_FILES_MAX) return Malformed(path, "more than 50 bitmap files", KV_ERR_MEM_FULL);
      BitmapFile entry{};
      memcpy(entry.name, name, sizeof entry.name);
      font.files.push_back(entry);
    }
    font.ranges.push_back(Range{static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                                static_cast<int64_t>(offset), nullptr, static_cast<int>(file)});
    Range &r = font.ranges.back();
    // Preloading needs the glyph size and the file's table entry, both set by now.
    if (r.first > MAIN_BLOCK_FIRST && r.last > MAIN_BLOCK_LAST) Preload(&r);
  }
  return KV_OK;
}

}  // namespace

KVStatus HbfLookup(uint32_t c, KVBitmap *bitmap, int mode) {
  if (!font.read) {
    // Set before reading, so a failed header is neither parsed nor reported again at each glyph.
    font.read = true;
    font.status = ReadHeader();
  }
  if (font.status != KV_OK) return font.status;
  const Range *r = nullptr;
  // Takes the last listed range starting at or below c and tries no other, so the header must list
  // ranges in ascending order without overlap. With 0x3000-0x303F and 0x4E00-0x9FA5, 0x3100 stops
  // at the former, lies beyond its end and is not found.
  for (size_t i = font.ranges.size(); i-- > 0;) {
    if (font.ranges[i].first <= c) {
      r = &font.ranges[i];
      break;
    }
  }
  if (!r || c > r->last) return KV_ERR_BMP_NOT_FOUND;
  // Answered before the bitmap is checked, so a test may pass NULL. It tells only that a range
  // covers c; the glyph may still be blank.
  if (mode == HBF_TEST) return KV_OK;
  if (!bitmap || !bitmap->data) return KV_ERR_PARAM;
  size_t g = font.glyphBytes;
  // For 0x4E02 in a range from 0x4E00 with 72-byte glyphs, the index is 2 and the glyph starts 144
  // bytes after the range's offset.
  size_t index = static_cast<size_t>(c - r->first);
  off_t at = static_cast<off_t>(r->offset + static_cast<int64_t>(index * g));
  if (mode == HBF_WRITE) {
    // Reads of a preloaded range never return to the file, so the block must take the new pixels
    // too.
    if (r->preloaded) memcpy(r->preloaded + index * g, bitmap->data, g);
    FILE *f = OpenFile(&font.files[r->file], true);
    if (!f) return KV_ERR_FNF;
    if (fseeko(f, at, SEEK_SET) != 0) return KV_ERR_IO;
    // Flushing makes a failed write show here instead of in a later call.
    if (fwrite(bitmap->data, 1, g, f) != g || fflush(f) != 0) return KV_ERR_WRITE;
    return KV_OK;
  }
  if (r->preloaded) {
    memcpy(bitmap->data, r->preloaded + index * g, g);
  } else {
    FILE *f = OpenFile(&font.files[r->file], false);
    if (!f) return KV_ERR_FNF;
    if (fseeko(f, at, SEEK_SET) != 0) return KV_ERR_IO;
    if (fread(bitmap->data, 1, g, f) != g) return KV_ERR_READ;
  }
  bitmap->width = static_cast<int32_t>(font.width);
  bitmap->height = static_cast<int32_t>(font.height);
  bitmap->rowBytes = static_cast<int32_t>((font.width + 7) / 8);
  // A glyph whose bytes are all 0xFF counts as blank; the bitmap has been filled in even then.
  for (size_t i = 0; i < g; i++)
    if (bitmap->data[i] != 0xFF) return KV_OK;
  return KV_ERR_BMP_BLANK;
}

KVStatus HbfGlyphBitmap(uint32_t c, KVBitmap *bitmap) { return HbfLookup(c, bitmap, HBF_READ); }
KVStatus HbfGlyphBitmapAlt(uint32_t c, KVBitmap *bitmap) { return HbfLookup(c, bitmap, HBF_WRITE); }
KVStatus HbfHasGlyph(uint32_t c) { return HbfLookup(c, nullptr, HBF_TEST); }

void HbfResetForTest() {
  for (Range &r : font.ranges) MemFreeIfAny(r.preloaded);
  for (BitmapFile &f : font.files)
    if (f.file) fclose(f.file);
  // Also clears the read flag, so the next look-up parses the header afresh. Blocks and streams
  // must be released first, as the record holds their only pointers.
  font = Font{};
}
