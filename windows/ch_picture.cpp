// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures: readers, the catalogue, the ring cache and drawing.
//
// ---- PCX/PCC (only 1 bit per pixel, one plane) -----------------------------------------
// All integers little-endian.  The header is 128 bytes:
//   offset  size  field
//        0     1  manufacturer, 10
//        3     1  bits per pixel, 1
//        4     2  X-min          6  2  Y-min
//        8     2  X-max         10  2  Y-max     (width = X-max - X-min + 1, ...)
//       65     1  planes, 0 or 1
//       66     2  bytes per file row (at least the width's bytes)
// Then the rows, run-length coded: a byte with both top bits set is a count
// (its low 6 bits) of copies of the next byte; any other byte stands for
// itself.  The bits are kept as they are (1 = ink).
//
// ---- BMP (1 bit per pixel, uncompressed) --------------------------------------------------
//   offset  size  field
//        0     2  "BM"
//        2     4  file size          6  4  reserved
//       10     4  data offset       14  4  header size
//       18     4  width (> 0)       22  4  height (> 0: rows bottom-up)
//       26     2  planes            28  2  bits per pixel, 1
//       30     4  compression, 0
// Rows start at the data offset, bottom row first, each padded to a multiple
// of 4 bytes.  Every byte is inverted on reading, so that 0 bits become ink.
//
// ---- the picture catalogue ------------------------------------------------------------------
// "pictures.kivarodb" with its index tree "pictures.kivarotree" in the
// dictionary folder.  Key: byte 1, then the item's lower-cased file name,
// its first character written as "%04lX" of its code point when it is not
// ASCII (U+4E00 "一.jpg" -> "4e00.jpg").  The tree maps the key to the offset
// of a record in the data file:
//   length prefix   2 bytes, or 00 00 and 4 bytes (big-endian; db_rec.h)
//   flag byte       0x40 set; with 0x04, five bytes of time follow
//   name            the item's file name, ended by a NUL byte
//   length          u32 big-endian: bytes of the item
//   item            a JPEG (".jpg") or PCC (".pcc") picture, or a description
//                   (".txt"): UTF-16BE after FE FF, else UTF-8
#include "windows/ch_picture.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "storage/file_stamp.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_uucmd.h"

namespace {

constexpr int PCX_HEADER_BYTES = 128;
constexpr int BMP_HEADER_BYTES = 34;   // through the compression field
constexpr size_t IMAGE_ERROR_BYTES = 612;
constexpr size_t DESCRIPTION_TITLE_BYTES = 101;
constexpr int IMAGE_ERROR_CODE = 0;
// Call sites of the memory reports.
constexpr int NO_MEMORY_PIXELS = 2100;
constexpr int NO_MEMORY_SLOT = 2103;
constexpr int NO_MEMORY_JPEG = 2105;
constexpr int NO_MEMORY_JPEG_SCALE = 2107;
constexpr int NO_MEMORY_FIT = 2110;

const char kCatalogueData[] = "pictures.kivarodb";
const char kCatalogueTree[] = "pictures.kivarotree";

PictureCacheEntry cache[PICTURE_CACHE_SLOTS];
int lastUsed = 0;
// For each slot: the state of the files it was looked for in when it was
// loaded (FilesState), and whether those files had settled then.  The next
// layout loads the picture again when the state changed: a picture put in
// place, mended or replaced is shown, while one still missing or bad is not
// tried (and reported) again.  A good picture read from a file that had not
// settled is read once more after it has (a write within the file time's
// grain may leave the stamp as it was).
std::vector<FileStamp> loadedState[PICTURE_CACHE_SLOTS];
bool loadedSettled[PICTURE_CACHE_SLOTS];

// Bytes of a 1-bit row in memory: a whole number of 16-bit words.
inline int64_t OneBitRowBytes(int64_t width) { return ((width + 15) / 8) & ~int64_t{1}; }

void ClearPadBits(uint8_t *bits, int width, int height, int64_t rowBytes) {
  for (int y = 0; y < height; y++) {
    uint8_t *row = bits + y * rowBytes;
    for (int64_t x = width; x < rowBytes * 8; x++) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
}

void EmptySlot(PictureCacheEntry *e) {
  loadedState[e - cache].clear();
  loadedSettled[e - cache] = true;
  MemFreeIfAny(e->name);
  MemFreeIfAny(e->folder);
  MemFreeIfAny(e->bits);
  *e = PictureCacheEntry{};
}

void SetPixels(PictureCacheEntry *e, uint8_t *bits, int width, int height, int64_t rowBytes) {
  MemFreeIfAny(e->bits);
  e->bits = bits;
  e->width = width;
  e->height = height;
  e->rowBytes = rowBytes;
  e->totalBytes = rowBytes * height;
}

void ImageError(const char *format, const char *a, const char *b) {
  char text[IMAGE_ERROR_BYTES];
  snprintf(text, sizeof text, format, a, b);
  SorryImageError(text, IMAGE_ERROR_CODE);
}

// The whole of a file, bounded by the largest picture buffer.
bool ReadAll(FILE *f, std::string *bytes) {
  long size = KVFileLength(f);
  if (size < 0 || size > PICTURE_MAX_BYTES) return false;
  bytes->resize(static_cast<size_t>(size));
  return fseek(f, 0, SEEK_SET) == 0 && fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
}

// ---- fitting ----------------------------------------------------------------------------------

// Scales a 1-bit picture to n slices of the row height, no wider than the
// text, and centres it in its slices.
KVStatus FitOneBit(PictureCacheEntry *e) {
  if (e->rowHeight <= 0 || e->slices <= 0) return KV_OK;
  ClearPadBits(e->bits, e->width, e->height, e->rowBytes);
  int64_t target = static_cast<int64_t>(e->slices) * e->rowHeight;
  int tw = e->textWidth;
  if (e->height == target && (tw <= 0 || e->width <= tw)) return KV_OK;
  int64_t w = e->width * target / e->height, h = target;
  if (tw > 0 && w > tw) {
    w = tw;
    h = static_cast<int64_t>(e->height) * tw / e->width;
  }
  if (w <= 0 || h <= 0) return KV_NOT_OK;
  int64_t rowBytes = OneBitRowBytes(w);
  if (rowBytes * target > PICTURE_MAX_BYTES) return KV_NOT_OK;
  auto *scaled = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes * target)));
  if (!scaled) {
    SorryNoMemory(NO_MEMORY_FIT);
    return KV_ERR_MEM_FULL;
  }
  KVBitmapScale(scaled, static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int32_t>(rowBytes),
                e->bits, e->width, e->height, static_cast<int32_t>(e->rowBytes));
  int64_t down = (target - h) / 2;
  if (down > 0) {
    memmove(scaled + down * rowBytes, scaled, static_cast<size_t>(h * rowBytes));
    memset(scaled, 0, static_cast<size_t>(down * rowBytes));
  }
  SetPixels(e, scaled, static_cast<int>(w), static_cast<int>(target), rowBytes);
  ClearPadBits(e->bits, e->width, e->height, e->rowBytes);
  return KV_OK;
}

// Nearest-neighbour scaling of JPEG pixels (bytesPerPixel 1 or 4) to the
// slices' height, or to the text width when that is narrower; a picture
// left lower than its slices is centred in them on blank rows.
KVStatus ScaleJpeg(PictureCacheEntry *e, int bytesPerPixel) {
  if (e->rowHeight <= 0 || e->slices <= 0) return KV_OK;
  int64_t target = static_cast<int64_t>(e->slices) * e->rowHeight;
  double factor = static_cast<double>(target) / e->height;
  int64_t w = static_cast<int64_t>(e->width * factor), h = target;
  if (e->textWidth > 0 && w > e->textWidth) {
    factor = static_cast<double>(e->textWidth) / e->width;
    w = e->textWidth;
    h = static_cast<int64_t>(e->height * factor);
  }
  if (w <= 0 || h <= 0) return KV_NOT_OK;
  int64_t rowBytes = w * bytesPerPixel;
  if (rowBytes * target > PICTURE_MAX_BYTES) return KV_NOT_OK;
  auto *scaled = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes * target)));
  if (!scaled) {
    MemFreeIfAny(e->bits);
    e->bits = nullptr;
    SorryNoMemory(NO_MEMORY_JPEG_SCALE);
    return KV_ERR_MEM_FULL;
  }
  // Blank rows: white in colour, no ink in grey.
  if (bytesPerPixel == 4)
    for (int64_t i = 0; i < rowBytes * target; i += 4) scaled[i + 1] = scaled[i + 2] = scaled[i + 3] = 0xFF;
  int64_t down = (target - h) / 2;
  for (int64_t y = 0; y < h; y++) {
    int64_t sy = std::min<int64_t>(static_cast<int64_t>(y / factor), e->height - 1);
    const uint8_t *in = e->bits + sy * e->rowBytes;
    uint8_t *out = scaled + (y + down) * rowBytes;
    for (int64_t x = 0; x < w; x++) {
      int64_t sx = std::min<int64_t>(static_cast<int64_t>(x / factor), e->width - 1);
      memcpy(out + x * bytesPerPixel, in + sx * bytesPerPixel, static_cast<size_t>(bytesPerPixel));
    }
  }
  SetPixels(e, scaled, static_cast<int>(w), static_cast<int>(target), rowBytes);
  return KV_OK;
}

// Turns 32-bit pixels by 90 degrees clockwise; false without memory.
bool Rotate(PictureCacheEntry *e) {
  int64_t w = e->height, h = e->width, rowBytes = 4 * w;
  auto *turned = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes * h)));
  if (!turned) return false;
  for (int64_t y = 0; y < e->height; y++)
    for (int64_t x = 0; x < e->width; x++)
      memcpy(turned + x * rowBytes + (e->height - 1 - y) * 4, e->bits + y * e->rowBytes + x * 4, 4);
  SetPixels(e, turned, static_cast<int>(w), static_cast<int>(h), rowBytes);
  return true;
}

// ---- JPEG error exit ----------------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr standard;
  jmp_buf back;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  SorryImageError(text, IMAGE_ERROR_CODE);
  longjmp(reinterpret_cast<JpegErrors *>(info->err)->back, 1);
}

// ---- the catalogue --------------------------------------------------------------------------------

// Reads a record's head at `offset`: past the flags and the name, to the
// item's length.  *recordLength gets the prefix's length.
KVStatus ReadItemHead(FILE *f, long offset, uint32_t *itemLength) {
  if (fseek(f, offset, SEEK_SET) != 0) return KV_ERR_SEEK;
  long recordLength = 0;
  if (DbRecReadLength(f, &recordLength) != KV_OK) return KV_ERR_READ;
  uint8_t flags[DB_REC_FLAG_BYTES];
  int flagCount = 0;
  KVStatus st = DbRecReadFlags(f, -1, flags, &flagCount);
  if (st == KV_ERR_EOF) return KV_ERR_EOF;
  if (st != KV_OK) return KV_ERR_READ;
  long nameBytes = 0;
  for (int c;; nameBytes++) {
    c = getc(f);
    if (c == EOF) return KV_ERR_EOF;
    if (c == 0) break;
  }
  if (KVReadU32BE(f, itemLength) != KV_OK) return KV_ERR_READ;
  // The item must lie inside its record.
  long head = flagCount + nameBytes + 1 + 4;
  if (recordLength > 0 && static_cast<int64_t>(*itemLength) > recordLength - head) return KV_ERR_READ;
  return KV_OK;
}

// The data-file offset of a catalogue item, or -1.
long CatalogueOffset(const char *itemName) {
  unsigned char key[TREE_KEY_MAX];
  size_t length = PictureCatalogueKey(itemName, key, sizeof key);
  if (!length) return -1;
  TreeInitialize();
  TreeHandle *tree = TreeOpenSetLocQuiet(kCatalogueTree, 'r');
  if (!tree) return -1;
  uint32_t item = 0;
  int found = TreeFind(tree, key, static_cast<int>(length), &item);
  TreeClose(tree);
  return found == 2 ? static_cast<long>(item) : -1;
}

// ---- finding and reading ---------------------------------------------------------------------

bool NameFailsQuietly(const char *name) {
  int c = Utf8Decode(name, nullptr);
  return c == 0x7550 || c == 0x20509;
}

// The folder (ending in '/') of the file a document shows, where its
// pictures are looked for first; "" when it shows none.
std::string DocumentFolder(Wenjian *document) {
  uint32_t kind = document ? UUGetKind(document) : 0;
  const char *file = document ? UUFileName(document) : nullptr;
  if (!file || (kind != UK_FILE && kind != UK_FLASH_STACK)) return "";
  const char *slash = strrchr(file, '/');
  return slash ? std::string(file, static_cast<size_t>(slash - file) + 1) : "";
}

// A picture is read only from inside the document's folder or the
// picture library: a name that leads out of both is not found.  Only a
// regular file is read: a FIFO or a device is refused without waiting on
// it (`why` says so).
FILE *OpenPictureFile(const char *name, Wenjian *document, KVOpenWhy *why) {
  *why = KV_OPEN_MISSING;
  char path[KV_PATH_MAX];
  std::string folder = DocumentFolder(document);
  if (!folder.empty() && KVConfinePath(folder.c_str(), name, path, sizeof path) == KV_OK)
    return KVOpenRegularFile(path, "rb", why);
  char library[KV_PATH_MAX];
  if (GetKivaroPath(library, sizeof library, PATH_PICTURES) != KV_OK) return nullptr;
  if (KVConfinePath(library, name, path, sizeof path) != KV_OK) return nullptr;
  return KVOpenRegularFile(path, "rb", why);
}

// What the files a picture of that name is looked for in are now (the
// document's folder and the picture library; for each its stamp, empty
// when it is missing): a slot is loaded again only when this changed.  A
// catalogued picture's state never changes.
std::vector<FileStamp> FilesState(const char *name, int type, Wenjian *document) {
  std::vector<FileStamp> state;
  if (type == 0) return state;
  char library[KV_PATH_MAX];
  if (GetKivaroPath(library, sizeof library, PATH_PICTURES) != KV_OK) library[0] = 0;
  for (const std::string &folder : {DocumentFolder(document), std::string(library)}) {
    if (folder.empty()) continue;
    std::string path = name[0] == '/' ? name : folder + (folder.back() == '/' ? "" : "/") + name;
    FileStampOfPath(path.c_str(), &state.emplace_back());
  }
  return state;
}

// Whether every file of the state that exists had been left alone for the
// settle time.
bool Settled(const std::vector<FileStamp> &state) {
  return std::all_of(state.begin(), state.end(),
                     [](const FileStamp &stamp) { return stamp.size < 0 || FileStampSettled(stamp); });
}

KVStatus ReadByType(int type, const std::string &bytes, PictureCacheEntry *e) {
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
  switch (type) {
    case 'P': return ReadPcxPicture(p, bytes.size(), e);
    case 'B': return ReadBmpPicture(p, bytes.size(), e);
    case 'J': return ReadJpegPicture(p, bytes.size(), e);
    default: return KV_ERR_PARAM;
  }
}

// Loads into the emptied slot e.
KVStatus Load(PictureCacheEntry *e, Wenjian *document) {
  const char *name = e->name;
  std::string bytes;
  int readAs = e->type;
  // A catalogued picture (type 0) is read from its catalogue entry, any
  // other from its own file.
  uint32_t length = 0;
  KVOpenWhy why = KV_OPEN_MISSING;
  FILE *f = e->type == 0 ? FindCataloguePicture(name, &readAs, &length) : OpenPictureFile(name, document, &why);
  if (f) {
    bool ok;
    if (e->type == 0) {
      ok = length <= PICTURE_MAX_BYTES;
      if (ok) {
        bytes.resize(length);
        ok = fread(bytes.data(), 1, length, f) == length;
      }
    } else {
      ok = ReadAll(f, &bytes);
    }
    fclose(f);
    if (!ok) {
      ImageError("Bad picture: %s (%s)", name, StatusMessage(KV_ERR_READ));
      return KV_ERR_READ;
    }
  } else {
    readAs = -1;
  }
  if (readAs < 0) {
    if (why == KV_OPEN_NOT_REGULAR || why == KV_OPEN_DENIED) {
      ImageError(why == KV_OPEN_DENIED ? "Permission denied: %s (%s)" : "Not a regular file: %s (%s)", name,
                 StatusMessage(KV_ERR_OPEN));
      return KV_ERR_OPEN;
    }
    if (NameFailsQuietly(name)) return KV_NOT_OK;
    char text[IMAGE_ERROR_BYTES];
    snprintf(text, sizeof text, "Not found: %s", name);
    SorryImageError(text, IMAGE_ERROR_CODE);
    return KV_ERR_FNF;
  }
  KVStatus st = ReadByType(readAs, bytes, e);
  if (st == KV_OK && !e->color && !e->grey) st = FitOneBit(e);
  if (st != KV_OK) {
    MemFreeIfAny(e->bits);
    e->bits = nullptr;
    ImageError("Bad picture: %s (%s)", name, StatusMessage(st));
    return st;
  }
  if (e->rotateAsked && e->color) e->rotated = Rotate(e) ? 1 : 0;
  return KV_OK;
}

bool drawingInRect = false;

}  // namespace

// ---- references --------------------------------------------------------------------------

KVStatus ParsePictureRef(const char *tag, int *slice, int *n, char *name, size_t size) {
  if (!tag || tag[0] != '<' || !name || size == 0) return KV_NOT_OK;
  size_t length = 0;
  const char *src = TagAttrValue(tag, "src", &length);
  if (!src || length == 0 || length >= size) return KV_NOT_OK;
  memcpy(name, src, length);
  name[length] = 0;
  char row[64];
  unsigned i = 0, count = 0;
  if (!TagAttrCopy(tag, "row", row, sizeof row) || sscanf(row, "%u/%u", &i, &count) != 2 || i == 0 ||
      count < i) {
    i = count = 1;
  }
  if (slice) *slice = static_cast<int>(i - 1);
  if (n) *n = static_cast<int>(count);
  return KV_OK;
}

void PictureRefName(char *buffer, size_t size, const char *tag) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (tag) TagAttrCopy(tag, "src", buffer, size);
}

int PictureTypeFromExt(const char *name) {
  const char *ext = name ? FileExtension(name, 0) : nullptr;
  if (!ext) return 0;
  if (strcasecmp(ext, ".pcc") == 0 || strcasecmp(ext, ".pcx") == 0) return 'P';
  if (strcasecmp(ext, ".bmp") == 0) return 'B';
  if (strcasecmp(ext, ".jpg") == 0) return 'J';
  return -1;
}

// ---- readers ------------------------------------------------------------------------------------

KVStatus ReadPcxPicture(const uint8_t *p, size_t length, PictureCacheEntry *e) {
  if (!p || length < PCX_HEADER_BYTES || p[0] != 10 || p[3] != 1 || p[65] > 1) return KV_NOT_OK;
  int64_t xmin = KVGetU16LE(p + 4), ymin = KVGetU16LE(p + 6), xmax = KVGetU16LE(p + 8), ymax = KVGetU16LE(p + 10);
  if (xmax < xmin || ymax < ymin) return KV_NOT_OK;
  int64_t width = xmax - xmin + 1, height = ymax - ymin + 1, fileRowBytes = KVGetU16LE(p + 66);
  if (fileRowBytes == 0 || fileRowBytes < (width + 7) / 8) return KV_NOT_OK;
  int64_t rowBytes = OneBitRowBytes(width);
  if (fileRowBytes * height > PICTURE_MAX_BYTES || rowBytes * height > PICTURE_MAX_BYTES) return KV_NOT_OK;
  std::string rows(static_cast<size_t>(fileRowBytes * height), '\0');
  size_t filled = 0, at = PCX_HEADER_BYTES;
  while (filled < rows.size() && at < length) {
    uint8_t b = p[at++];
    size_t count = 1;
    if ((b & 0xC0) == 0xC0) {
      if (at >= length) break;
      count = b & 0x3F;
      b = p[at++];
    }
    count = std::min(count, rows.size() - filled);
    memset(rows.data() + filled, b, count);
    filled += count;
  }
  if (filled < rows.size()) return KV_NOT_OK;  // the data ends early
  auto *bits = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes * height)));
  if (!bits) {
    SorryNoMemory(NO_MEMORY_PIXELS);
    return KV_ERR_MEM_FULL;
  }
  int64_t copy = std::min(rowBytes, fileRowBytes);
  for (int64_t y = 0; y < height; y++) memcpy(bits + y * rowBytes, rows.data() + y * fileRowBytes, copy);
  SetPixels(e, bits, static_cast<int>(width), static_cast<int>(height), rowBytes);
  ClearPadBits(e->bits, e->width, e->height, e->rowBytes);
  e->color = e->grey = 0;
  return KV_OK;
}

KVStatus ReadBmpPicture(const uint8_t *p, size_t length, PictureCacheEntry *e) {
  if (!p || length < BMP_HEADER_BYTES || p[0] != 'B' || p[1] != 'M') return KV_NOT_OK;
  int64_t offset = KVGetU32LE(p + 10);
  int64_t width = static_cast<int32_t>(KVGetU32LE(p + 18)), height = static_cast<int32_t>(KVGetU32LE(p + 22));
  if (KVGetU16LE(p + 28) != 1 || KVGetU32LE(p + 30) != 0) return KV_NOT_OK;
  if (width <= 0 || height <= 0 || offset > static_cast<int64_t>(length)) return KV_NOT_OK;
  int64_t fileRowBytes = (width + 31) / 32 * 4, rowBytes = OneBitRowBytes(width);
  if (rowBytes * height > PICTURE_MAX_BYTES) return KV_NOT_OK;
  if (offset + fileRowBytes * height > static_cast<int64_t>(length)) return KV_NOT_OK;
  auto *bits = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes * height)));
  if (!bits) {
    SorryNoMemory(NO_MEMORY_PIXELS);
    return KV_ERR_MEM_FULL;
  }
  for (int64_t y = 0; y < height; y++) {
    const uint8_t *in = p + offset + (height - 1 - y) * fileRowBytes;
    uint8_t *out = bits + y * rowBytes;
    for (int64_t i = 0; i < rowBytes; i++) out[i] = static_cast<uint8_t>(~in[i]);
  }
  SetPixels(e, bits, static_cast<int>(width), static_cast<int>(height), rowBytes);
  ClearPadBits(e->bits, e->width, e->height, e->rowBytes);
  e->color = e->grey = 0;
  return KV_OK;
}

KVStatus ReadJpegPicture(const uint8_t *p, size_t length, PictureCacheEntry *e) {
  if (!p || length == 0) return KV_NOT_OK;
  jpeg_decompress_struct d;
  JpegErrors errors;
  d.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = JpegErrorExit;
  // Warnings (a file that ends early) are not written to standard error.
  errors.standard.output_message = [](j_common_ptr) {};
  // Only plain data lives across the jump: the buffer is freed on both ways out.
  uint8_t *volatile pixels = nullptr;
  uint8_t *volatile row = nullptr;
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&d);
    MemFreeIfAny(pixels);
    MemFreeIfAny(row);
    return KV_NOT_OK;
  }
  jpeg_CreateDecompress(&d, JPEG_LIB_VERSION, sizeof d);
  jpeg_mem_src(&d, p, static_cast<unsigned long>(length));
  jpeg_read_header(&d, TRUE);
  int grey = d.jpeg_color_space == JCS_GRAYSCALE;
  d.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(&d);
  int components = grey ? 1 : 3, bytesPerPixel = grey ? 1 : 4;
  int64_t width = d.output_width, height = d.output_height, rowBytes = width * bytesPerPixel;
  if (d.output_components != components || width <= 0 || height <= 0 ||
      rowBytes * height > PICTURE_MAX_BYTES) {
    jpeg_destroy_decompress(&d);
    return KV_NOT_OK;
  }
  pixels = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes * height)));
  row = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(width * components)));
  if (!pixels || !row) {
    jpeg_destroy_decompress(&d);
    MemFreeIfAny(pixels);
    MemFreeIfAny(row);
    SorryNoMemory(NO_MEMORY_JPEG);
    return KV_ERR_MEM_FULL;
  }
  jpeg_start_decompress(&d);
  // The sizes must not have moved since the buffer was made for them.
  if (d.output_width != width || d.output_height != height || d.output_components != components) {
    jpeg_destroy_decompress(&d);
    MemFree(pixels);
    MemFree(row);
    return KV_NOT_OK;
  }
  while (d.output_scanline < d.output_height) {
    int64_t y = d.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&d, rows, 1) != 1) break;
    uint8_t *out = pixels + y * rowBytes;
    if (grey) {
      // Grey pictures are drawn as the ink's coverage: dark is much ink.
      for (int64_t x = 0; x < width; x++) out[x] = static_cast<uint8_t>(255 - row[x]);
    } else {
      for (int64_t x = 0; x < width; x++) {
        out[4 * x] = 0;
        memcpy(out + 4 * x + 1, row + 3 * x, 3);
      }
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  MemFree(row);
  SetPixels(e, pixels, static_cast<int>(width), static_cast<int>(height), rowBytes);
  e->color = !grey;
  e->grey = grey;
  return ScaleJpeg(e, bytesPerPixel);
}

int JpegLibVersion() { return JPEG_LIB_VERSION; }

// ---- the catalogue ----------------------------------------------------------------------------------

size_t PictureCatalogueKey(const char *name, unsigned char *key, size_t size) {
  if (!name || !key || size < 2) return 0;
  std::string k(1, '\1');
  const auto *p = reinterpret_cast<const uint8_t *>(name);
  size_t len = strlen(name);
  if (len > 0 && p[0] > '~') {
    int used = 0;
    int c = Utf8Decode(name, &used);
    if (c == UTF8_BAD || used <= 0) return 0;
    char code[16];
    snprintf(code, sizeof code, "%04lX", static_cast<unsigned long>(c));
    k += code;
    p += used;
    len -= static_cast<size_t>(used);
  }
  k.append(reinterpret_cast<const char *>(p), len);
  for (char &c : k) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (k.size() > size) return 0;
  memcpy(key, k.data(), k.size());
  return k.size();
}

FILE *FindCataloguePicture(const char *name, int *type, uint32_t *length) {
  if (!name) return nullptr;
  static const struct {
    const char *ext;
    int type;
  } kItems[] = {{".jpg", 'J'}, {".pcc", 'P'}};
  for (const auto &item : kItems) {
    long offset = CatalogueOffset((std::string(name) + item.ext).c_str());
    if (offset < 0) continue;
    FILE *f = DataFileOpenQuiet(kCatalogueData, "rb");
    if (!f) return nullptr;
    uint32_t itemLength = 0;
    if (ReadItemHead(f, offset, &itemLength) != KV_OK) {
      fclose(f);
      return nullptr;
    }
    if (type) *type = item.type;
    if (length) *length = itemLength;
    return f;
  }
  return nullptr;
}

namespace {
KVStatus (*descriptionReader)(Wenjian *window, FILE *stream, int utf16, long end) = nullptr;
}  // namespace

KVStatus OpenPictureDescription(Wenjian *window) {
  Uses *uses = WjUses(window);
  const char *tag = UUArg(uses, 1);
  char name[PICTURE_NAME_MAX];
  PictureRefName(name, sizeof name, tag);
  if (!tag || tag[0] != '<' || !TagMatch(tag, "img") || !*name) return KV_ERR_PARAM;
  char title[DESCRIPTION_TITLE_BYTES];
  snprintf(title, sizeof title, "Picture Description %s", name);
  WjSetTitle(window, title);
  UUFlags(uses, OPT_SET);

  std::string item = std::string(name) + ".txt";
  size_t keyLength = PictureCatalogueKey(item.c_str(), UUKeyBuffer(uses), UU_KEY_SIZE);
  if (!keyLength) return KV_NOT_OK;
  UUSetKeyLength(uses, static_cast<unsigned>(keyLength));
  long offset = CatalogueOffset(item.c_str());
  if (offset < 0) return KV_ERR_FPOS;
  UUSetPosition(uses, offset);
  FILE *f = DataFileOpenQuiet(kCatalogueData, "rb");
  if (!f) return KV_ERR_FNF;
  uint32_t itemLength = 0;
  KVStatus st = ReadItemHead(f, offset, &itemLength);
  if (st != KV_OK) {
    fclose(f);
    return st;
  }
  long start = ftell(f), end = start + static_cast<long>(itemLength);
  int utf16 = 0;
  uint8_t mark[2];
  if (itemLength >= 2 && fread(mark, 1, 2, f) == 2 && mark[0] == 0xFE && mark[1] == 0xFF)
    utf16 = 1;
  else
    fseek(f, start, SEEK_SET);
  KVStatus result = descriptionReader ? descriptionReader(window, f, utf16, end) : KV_ERR_READ;
  fclose(f);
  return result;
}

void PictureSetTextReader(KVStatus (*read)(Wenjian *window, FILE *stream, int utf16, long end)) {
  descriptionReader = read;
}

void PictureInstallActions() { UUSetFiller(PICTURE_DESCRIPTION_KIND, OpenPictureDescription); }

// ---- the cache ----------------------------------------------------------------------------------------

namespace {

// LoadPicture; `retry`: a slot whose files changed since it was loaded is
// loaded again (the layout asks so; a draw takes the slot as the layout left
// it, so the two agree on the picture's width).
PictureCacheEntry *FindPicture(const char *name, int n, Disco *disco, Wenjian *document, int rotate, bool retry) {
  if (!name || !*name) return nullptr;
  int rowHeight = 0, textWidth = 0;
  if (disco) {
    rowHeight = static_cast<int>(AdjustFromPointsToPixels(disco, disco->rowhi));
    // Before the layout sets it the right bound is unknown: no width limit.
    if (disco->textRightX != INT_MAX && disco->textRightX > disco->textLeftX)
      textWidth = static_cast<int>(AdjustFromPointsToPixels(disco, disco->textRightX - disco->textLeftX));
  }
  rotate = rotate ? 1 : 0;
  // Documents in different folders may each have a picture of that name.
  std::string folder = DocumentFolder(document);
  int i = -1;
  for (int k = 0; k < PICTURE_CACHE_SLOTS && i < 0; k++) {
    int slot = (lastUsed + k) % PICTURE_CACHE_SLOTS;
    PictureCacheEntry *e = &cache[slot];
    if (e->inUse && e->slices == n && e->textWidth == textWidth && e->rowHeight == rowHeight &&
        e->rotateAsked == rotate && strcmp(e->name, name) == 0 && folder == e->folder) {
      bool again = false;
      if (retry && PictureTypeFromExt(name) >= 0) {
        std::vector<FileStamp> now = FilesState(name, e->type, document);
        again = now != loadedState[slot] || (e->bits && !loadedSettled[slot] && Settled(now));
      }
      if (!again) {
        if (!e->bits) return nullptr;
        lastUsed = slot;
        return e;
      }
      i = slot;  // its files changed since: loaded again in its own slot
    }
  }
  if (i < 0) i = (lastUsed + 1) % PICTURE_CACHE_SLOTS;
  PictureCacheEntry *e = &cache[i];
  EmptySlot(e);
  e->name = MemStrDup(name);
  e->folder = MemStrDup(folder.c_str());
  if (!e->name || !e->folder) {
    SorryNoMemory(NO_MEMORY_SLOT);
    return nullptr;
  }
  e->inUse = 1;
  e->slices = n;
  e->rowHeight = rowHeight;
  e->textWidth = textWidth;
  e->rotateAsked = rotate;
  // A failure keeps its slot as well as a picture does: were the next new
  // name to take it, two missing pictures of one text would push each other
  // out and be tried, and reported, at every layout.
  lastUsed = i;
  int type = PictureTypeFromExt(name);
  if (type < 0) return nullptr;  // an unknown extension: remembered as failed for good
  e->type = static_cast<char>(type);
  // The state is taken before the read: a file changed while it is read is
  // read again next time.
  loadedState[i] = FilesState(name, type, document);
  loadedSettled[i] = Settled(loadedState[i]);
  if (Load(e, document) != KV_OK) return nullptr;
  return e;
}

}  // namespace

PictureCacheEntry *LoadPicture(const char *name, int n, Disco *disco, Wenjian *document, int rotate) {
  return FindPicture(name, n, disco, document, rotate, false);
}

void FreePictureCache() {
  for (PictureCacheEntry &e : cache) EmptySlot(&e);
}

int PictureCacheInUse() {
  int count = 0;
  for (const PictureCacheEntry &e : cache) count += e.inUse ? 1 : 0;
  return count;
}

const PictureCacheEntry *PictureCacheSlot(int i) {
  return i >= 0 && i < PICTURE_CACHE_SLOTS ? &cache[i] : nullptr;
}

// ---- drawing ------------------------------------------------------------------------------------------

double PictureTagWidth(Disco *disco, Wenjian *document, const char *tag) {
  int slice = 0, n = 1;
  char name[PICTURE_NAME_MAX];
  if (ParsePictureRef(tag, &slice, &n, name, sizeof name) != KV_OK) return PICTURE_MISSING_WIDTH;
  PictureCacheEntry *e = FindPicture(name, n, disco, document, 0, true);
  if (!e) return PICTURE_MISSING_WIDTH;
  return disco ? AdjustFromPixelsToPoints(disco, e->width) : e->width;
}

void DrawPictureRow(Disco *disco, Wenjian *document, const char *tag, int width) {
  if (!disco) return;
  int slice = 0, n = 1;
  char name[PICTURE_NAME_MAX];
  PictureCacheEntry *e = nullptr;
  if (ParsePictureRef(tag, &slice, &n, name, sizeof name) == KV_OK)
    e = LoadPicture(name, n, disco, document, 0);
  if (!e) {
    DiscoDrawMidBar(disco, width);
    return;
  }
  DiscoClearRun(disco, width);
  int64_t rowHeight = e->rowHeight > 0 ? e->rowHeight : e->height;
  int64_t top = slice * rowHeight;
  if (top >= e->height) return;
  KVBitmap view;
  view.data = e->bits + top * e->rowBytes;
  view.rowBytes = static_cast<int32_t>(e->rowBytes);
  view.width = e->width;
  view.height = static_cast<int32_t>(std::min<int64_t>(rowHeight, e->height - top));
  DrawPictureBitmap(e, disco, &view);
}

void DrawPictureBitmap(const PictureCacheEntry *entry, Disco *disco, const KVBitmap *bitmap) {
  if (!entry || !disco || !bitmap) return;
  if (entry->color)
    DiscoDrawRGBBitmapOpaque(disco, bitmap);
  else if (entry->grey)
    DiscoDrawGrayscaleBitmap(disco, bitmap);
  else
    DiscoDrawBitmap(disco, bitmap);
}

KVStatus DrawPictureInRect(Disco *disco, const KVRect *rect, const char *name, int rotate, int doubled) {
  if (!disco || !rect || !name || drawingInRect) return KV_NOT_OK;
  drawingInRect = true;
  PictureCacheEntry *e = LoadPicture(name, 1, nullptr, nullptr, rotate);
  if (!e) {
    drawingInRect = false;
    return KV_NOT_OK;
  }
  KVBitmap bitmap = {e->bits, static_cast<int32_t>(e->rowBytes), e->width, e->height};
  uint8_t *doubledBits = nullptr;
  if (doubled && KVBitmapDouble(&bitmap) == KV_OK) doubledBits = bitmap.data;
  double penX = disco->penX, penY = disco->penY;
  int inPoints = DiscoBitmapInPoints(disco, OPT_QUERY);
  DiscoBitmapInPoints(disco, OPT_SET);
  DiscoClipBegin(disco, rect);
  for (double x = rect->x; x < rect->x + rect->width; x += bitmap.width)
    for (double y = rect->y; y < rect->y + rect->height; y += bitmap.height) {
      DiscoMoveTo(disco, x, y);
      DrawPictureBitmap(e, disco, &bitmap);
    }
  DiscoClipEnd(disco);
  DiscoBitmapInPoints(disco, inPoints ? OPT_SET : OPT_CLEAR);
  DiscoMoveTo(disco, penX, penY);
  MemFreeIfAny(doubledBits);
  drawingInRect = false;
  return KV_OK;
}
