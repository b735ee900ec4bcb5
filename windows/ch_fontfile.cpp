// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_fontfile.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "strokes/ch_bincdl.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_font.h"
#include "windows/ch_glyphcache.h"

const char kFontDefaultPinyin[] = "GentiumPlus-1.502/GentiumPlus-R.ttf";
const char kFontSecondPinyin[] = "Morvane.ttf";
const char kFontDefaultHanzi[] = "uming.ttc";

namespace {

// FontOpenFace's own error numbers besides FreeType's.
constexpr int FACE_ERR_FILE = 6;        // missing file, or a face that is not scalable
constexpr int FACE_ERR_FREETYPE = 33;   // FreeType could not be initialised
// A glyph's second key: the row's pixels (below bit 16), the face it comes
// from and whether it was sized as a Latin letter.  Whether a character
// counts as Latin depends on the settings (the dashes are pinyin letters only
// while pinyin comes from the FreeType face), so the key says both outright:
// one face's glyph is never served for the other's.
constexpr uint32_t KEY_LATIN_SIZE = 0x40000000u;   // sized as a Latin letter
constexpr uint32_t KEY_HANZI_FACE = 0x20000000u;   // from the hanzi face
constexpr uint32_t KEY_SYSTEM_FACE = 0x10000000u;  // from a face of the system; its number above bit 16
constexpr int KEY_SYSTEM_SHIFT = 16;               // (neither: from the pinyin face)
constexpr uint32_t KEY_PIXELS_MAX = 0xFFFF;
constexpr int SYSTEM_FACES_MAX = 4095;
constexpr size_t SYSTEM_CHARS_REMEMBERED = 65536;
constexpr int KEY_NARROW_SHIFT = 21;                // key1 above the code point: a narrowed width
constexpr int NARROW_WIDTH_MAX = 2047;
constexpr uint32_t CODE_HANZI = 0x4E00;
constexpr uint32_t CODE_EXT_A_LAST = 0x4DB5;
constexpr uint32_t CODE_EXT_A_FIRST = 0x3400;
constexpr uint32_t CODE_PINYIN_TEST = 0x01DC;  // u with diaeresis and grave: the last pinyin letter
constexpr size_t VERSION_MESSAGE_BYTES = 200;
constexpr size_t OPEN_MESSAGE_BYTES = 128;

struct State {
  char settingHZ = 's';
  char settingPY = 'f';
  int fallback = 0;
  char nameHZ[FONT_NAME_BYTES] = {};
  char namePY[FONT_NAME_BYTES] = {};
  char *nameSystemHZ = nullptr;
  FontFace pinyin{};
  FontFace hanzi{};
  GlyphCache cache{};
  int cacheMade = 0;
  long renders = 0;
  long advanceLoads = 0;  // glyphs loaded and hinted for their advance alone
  // The advance of every glyph rendered, under the glyph cache's
  // keys: a row layout measures far more distinct characters than the cache
  // keeps bitmaps of, and a measure needs no bitmap.  Emptied with the cache.
  std::unordered_map<uint64_t, int> advances;
  uint64_t generation = 1;  // moves on whenever the glyphs are forgotten
};
State &S() {
  static State state;
  return state;
}

// Printing shows glyphs as text through a face of its own, opened from the
// same file: Cairo sizes the faces it draws with, which must not move the
// size a record's face was set to.
struct PrintFace {
  char path[FONT_NAME_BYTES];
  cairo_font_face_t *face;  // made on first use
};

struct PrintFaces {
  PrintFace pinyin, hanzi;
} printFaces = {};

PrintFace *PrintFaceSlot(FontFace *record) {
  if (record == &S().pinyin) return &printFaces.pinyin;
  if (record == &S().hanzi) return &printFaces.hanzi;
  return nullptr;
}

FT_Library library = nullptr;

bool FileExists(const char *path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void CopyName(char *name, const char *path) {
  snprintf(name, FONT_NAME_BYTES, "%s", path ? path : "");
}

// The default faces are those of Debian's font packages.  An installed
// library leaves them in those packages (which the program's package depends
// on), so a default face the Fonts folder lacks is opened where its package
// puts it.
struct SystemFace {
  const char *name;  // in the Fonts folder
  const char *path;  // under the system's font folder
};
constexpr SystemFace kSystemFaces[] = {
    {kFontDefaultPinyin, "gentiumplus/GentiumPlus-Regular.ttf"},  // fonts-sil-gentiumplus
    {kFontDefaultHanzi, "arphic/uming.ttc"},                      // fonts-arphic-uming
};
constexpr char kSystemFontFolder[] = "/usr/share/fonts/truetype/";
char systemFontFolder[FONT_NAME_BYTES] = "/usr/share/fonts/truetype/";

// The Fonts folder + name into buffer, else the system's copy of a default
// face the library does not hold; false when neither is known or the path
// does not fit.
bool FontsPath(char *buffer, size_t size, const char *name) {
  bool inLibrary = false;
  if (GetKivaroPath(buffer, size, PATH_FONTS) == KV_OK) {
    size_t used = strlen(buffer);
    int n = snprintf(buffer + used, size - used, "%s", name);
    inLibrary = n >= 0 && static_cast<size_t>(n) < size - used;
    if (inLibrary && FileExists(buffer)) return true;
  }
  for (const SystemFace &face : kSystemFaces) {
    if (strcmp(face.name, name) != 0) continue;
    char system[FONT_NAME_BYTES];
    int n = snprintf(system, sizeof system, "%s%s", systemFontFolder, face.path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof system || static_cast<size_t>(n) >= size ||
        !FileExists(system))
      break;
    memcpy(buffer, system, static_cast<size_t>(n) + 1);
    return true;
  }
  return inLibrary;
}

void Report(int report, const char *line1, const char *line2) {
  if (report) DialogMessage2(line1, line2);
}

constexpr size_t ADVANCES_MAX = 1u << 18;  // entries before the advances are emptied

void ClearGlyphs() {
  State &s = S();
  if (s.cacheMade) GlyphCacheClear(&s.cache);
  s.advances.clear();
  s.generation++;
}

void CloseRecord(FontFace *record) {
  if (PrintFace *slot = PrintFaceSlot(record)) {
    if (slot->face) cairo_font_face_destroy(slot->face);
    *slot = PrintFace{};
  }
  if (record->face) FT_Done_Face(record->face);
  *record = FontFace{};
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

KVStatus GetHZ(char *b, size_t n) { return n >= 2 ? (snprintf(b, n, "%c", S().settingHZ), KV_OK) : KV_NOT_OK; }
KVStatus GetPY(char *b, size_t n) { return n >= 2 ? (snprintf(b, n, "%c", FontSettingPY()), KV_OK) : KV_NOT_OK; }
KVStatus GetNameHZ(char *b, size_t n) { return S().nameHZ[0] ? FontNameHZ(b, n) : KV_NOT_OK; }
KVStatus GetNamePY(char *b, size_t n) { return S().namePY[0] ? FontNamePY(b, n) : KV_NOT_OK; }

const cairo_user_data_key_t PRINT_FACE_KEY = {};

void DoneFace(void *face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// The record's face for printing: the same file opened once more, owned by
// the Cairo face.  NULL when it cannot be had.
cairo_font_face_t *PrintFaceOf(FontFace *record) {
  PrintFace *slot = PrintFaceSlot(record);
  if (!slot) return nullptr;
  if (slot->face) return slot->face;
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  if (!slot->path[0] || FontFreeType(&ft) != KV_OK || FT_New_Face(ft, slot->path, 0, &face))
    return nullptr;
  cairo_font_face_t *printFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_set_user_data(printFace, &PRINT_FACE_KEY, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(printFace);
    FT_Done_Face(face);
    return nullptr;
  }
  slot->face = printFace;
  return printFace;
}

// One glyph of the face with its baseline origin at (x, y) in the Disco's
// foreground, carrying the character's UTF-8 so that a PDF keeps the text
// searchable and copyable.
void ShowGlyph(Disco *disco, cairo_font_face_t *face, double size, unsigned long index, double x,
               double y, uint32_t cp) {
  cairo_t *cr = disco->cgContext;
  char utf8[8];
  int length = Utf8Encode(cp, utf8);
  if (length <= 0) return;
  uint32_t c = *DiscoFore(disco);
  cairo_save(cr);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  cairo_set_source_rgb(cr, DiscoColorComponent((c >> 16) & 0xFF), DiscoColorComponent((c >> 8) & 0xFF),
                       DiscoColorComponent(c & 0xFF));
  cairo_glyph_t glyph = {index, x, y};
  cairo_text_cluster_t cluster = {length, 1};
  cairo_show_text_glyphs(cr, utf8, length, &glyph, 1, &cluster, 1,
                         static_cast<cairo_text_cluster_flags_t>(0));
  cairo_restore(cr);
}

// A glyph on a printing Disco goes out as text of the same face, at the
// size and baseline its bitmap would have had.
bool PrintGlyph(Disco *disco, FontFace *record, uint32_t cp, bool latin) {
  if (!disco->printing || !disco->cgContext) return false;
  cairo_font_face_t *face = PrintFaceOf(record);
  FT_UInt index = FT_Get_Char_Index(record->face, cp);
  if (!face || index == 0) return false;
  int P = disco->rowhi;
  int v = latin ? (5 * P + 4) / 8 : 7 * P / 8;
  FT_Face f = record->face;
  int span = f->ascender - f->descender;
  int baseline = (P + v) / 2 + (span ? v * f->descender / span : 0);
  ShowGlyph(disco, face, v, index, disco->penX, disco->penY + baseline, cp);
  return true;
}

// Which face a glyph comes from.
enum FaceChoice { FACE_AUTO, FACE_PINYIN, FACE_HANZI };

// The record a glyph of cp is taken from; NULL when that face is not open.
FontFace *FaceFor(uint32_t cp, FaceChoice choice) {
  State &s = S();
  FontFace *record = &s.pinyin;
  if (choice == FACE_HANZI || (choice == FACE_AUTO && !FontIsLatinChar(cp) && s.nameHZ[0]))
    record = &s.hanzi;
  return record->loaded && s.cacheMade ? record : nullptr;
}

// The advance of a glyph at the record's current size without loading it,
// where that is known (FontAdvanceWithoutLoading; a glyph of its own width,
// narrowed, is always loaded).  The first such advance at each size is
// checked against the loaded glyph; a face whose hinting moved it is
// measured by loading from then on.
bool QuickAdvance(FontFace *record, uint32_t cp, FT_UInt index, int narrow, int smooth, int *advance) {
  if (narrow || record->quickRefused) return false;
  if (!FontAdvanceWithoutLoading(record->face, cp, index, smooth, advance)) return false;
  const int size = static_cast<int>(record->face->size->metrics.y_ppem);
  if (record->quickChecked == size) return true;
  if (FT_Load_Glyph(record->face, index, FontGlyphLoadFlags(smooth))) return false;
  S().advanceLoads++;
  if (record->face->glyph->advance.x / 64 != *advance) {
    record->quickRefused = 1;
    return false;
  }
  record->quickChecked = size;
  return true;
}

// One glyph of the chosen face.  `narrow` > 0 renders it with that many
// pixels of horizontal size instead of the row's (a glyph squeezed into a
// fixed cell); the vertical size and so the baseline stay the row's.
KVStatus RenderGlyph(Disco *disco, uint32_t cp, int *width, FaceChoice choice, int narrow = 0,
                     FontFace *system = nullptr, int systemNumber = 0) {
  State &s = S();
  bool latin = FontIsLatinChar(cp);
  FontFace *record = system ? system : FaceFor(cp, choice);
  if (!record || !s.cacheMade) return KV_NOT_OK;
  if (narrow > NARROW_WIDTH_MAX) narrow = 0;
  int P = static_cast<int>(AdjustFromPointsToPixels(disco, disco->rowhi));
  int smooth = OptSmoothText(OPT_QUERY);
  if (P < 0 || static_cast<uint32_t>(P) > KEY_PIXELS_MAX) return KV_NOT_OK;  // would run into the flags
  uint32_t key1 = cp | static_cast<uint32_t>(narrow) << KEY_NARROW_SHIFT;
  uint32_t key2 = static_cast<uint32_t>(P) | (smooth ? GLYPH_KEY_SMOOTH : 0) | (latin ? KEY_LATIN_SIZE : 0) |
                  (record == &s.hanzi ? KEY_HANZI_FACE : 0) |
                  (system ? KEY_SYSTEM_FACE | static_cast<uint32_t>(systemNumber) << KEY_SYSTEM_SHIFT : 0);
  const uint64_t key = static_cast<uint64_t>(key1) << 32 | key2;
  // A width asked: the advance learnt at the glyph's first rendering, without
  // touching the glyph cache's order (measuring a long line of prose would
  // otherwise push out the glyphs on show).
  if (width) {
    auto known = s.advances.find(key);
    if (known != s.advances.end()) {
      *width = static_cast<int>(AdjustFromPixelsToPoints(disco, known->second));
      return KV_OK;
    }
  }
  GlyphEntry *entry = GlyphCacheFind(&s.cache, key1, key2);
  GlyphEntry once{};  // a glyph the cache refused, straight from FreeType's buffer
  if (!entry) {
    FT_Face face = record->face;
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0) return KV_NOT_OK;
    if (cp >= CODE_EXT_A_FIRST && cp <= CODE_EXT_A_LAST && !record->hasExtA) return KV_NOT_OK;
    if (record->pixelSize != P || record->sizedLatin != static_cast<int>(latin) ||
        record->sizedWidth != narrow) {
      int v = latin ? (5 * P + 4) / 8 : 7 * P / 8;
      int span = face->ascender - face->descender;
      record->baseline = (P + v) / 2 + (span ? v * face->descender / span : 0);
      if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(narrow), static_cast<FT_UInt>(v))) return KV_NOT_OK;
      record->pixelSize = P;
      record->sizedLatin = latin;
      record->sizedWidth = narrow;
    }
    FT_Int32 flags = FontGlyphLoadFlags(smooth);
    if (width) {
      // Only the advance, and the glyph not rendered: laying out a long line
      // of prose meets thousands of characters it has not drawn yet.  Where
      // the face's metrics give the advance the glyph has when hinted for
      // drawing, nothing is loaded; else the glyph is loaded and hinted.
      int advance = 0;
      if (!QuickAdvance(record, cp, index, narrow, smooth, &advance)) {
        if (FT_Load_Glyph(face, index, flags)) return KV_NOT_OK;
        s.advanceLoads++;
        advance = static_cast<int>(face->glyph->advance.x / 64);
      }
      if (s.advances.size() >= ADVANCES_MAX) s.advances.clear();
      s.advances[key] = advance;
      *width = static_cast<int>(AdjustFromPixelsToPoints(disco, advance));
      return KV_OK;
    }
    if (FT_Load_Glyph(face, index, flags | FT_LOAD_RENDER)) return KV_NOT_OK;
    s.renders++;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &b = slot->bitmap;
    int pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    // Coverage rows are kept four-byte aligned so drawing can hand them to
    // Cairo as a mask in place.
    int stored = smooth ? (static_cast<int>(b.width) + 3) & ~3 : pitch;
    if (stored < pitch) stored = pitch;
    size_t bytes = static_cast<size_t>(b.rows) * static_cast<size_t>(stored);
    entry = GlyphCacheAdd(&s.cache, sizeof(GlyphEntry) + bytes, key1, key2);
    if (!entry) entry = &once;
    entry->left = slot->bitmap_left;
    entry->top = record->baseline - slot->bitmap_top;
    entry->advance = static_cast<int>(slot->advance.x / 64);
    if (s.advances.size() >= ADVANCES_MAX) s.advances.clear();
    s.advances[key] = entry->advance;
    entry->bitmap.rowBytes = entry == &once ? pitch : stored;
    entry->bitmap.width = static_cast<int32_t>(b.width);
    entry->bitmap.height = static_cast<int32_t>(b.rows);
    if (entry == &once) {
      entry->bitmap.data = b.buffer;
    } else if (bytes) {
      for (unsigned y = 0; y < b.rows; y++) {
        memcpy(entry->bitmap.data + static_cast<size_t>(y) * stored,
               b.buffer + static_cast<size_t>(y) * pitch, static_cast<size_t>(pitch));
        if (stored > pitch) memset(entry->bitmap.data + static_cast<size_t>(y) * stored + pitch, 0,
                                   static_cast<size_t>(stored - pitch));
      }
    }
  }
  if (width) {
    *width = static_cast<int>(AdjustFromPixelsToPoints(disco, entry->advance));
    return KV_OK;
  }
  double x = disco->penX, y = disco->penY;
  if (narrow || !PrintGlyph(disco, record, cp, latin)) {
    DiscoMoveTo(disco, x + AdjustFromPixelsToPoints(disco, entry->left),
                y + AdjustFromPixelsToPoints(disco, entry->top));
    if (smooth) DiscoDrawGrayscaleBitmap(disco, &entry->bitmap);
    else DiscoDrawBitmap(disco, &entry->bitmap);
  }
  DiscoMoveTo(disco, x + AdjustFromPixelsToPoints(disco, entry->advance), y);
  return KV_OK;
}

// The glyph drawn in a cell w points wide: centred, and squeezed
// sideways when it is wider than the cell.  The pen ends at the cell's end.
KVStatus RenderGlyphInCell(Disco *disco, uint32_t cp, int w, FaceChoice choice, FontFace *system = nullptr,
                           int systemNumber = 0) {
  int advance = 0;
  if (RenderGlyph(disco, cp, &advance, choice, 0, system, systemNumber) != KV_OK) return KV_NOT_OK;
  double x = disco->penX, y = disco->penY;
  int narrow = 0;
  int room = w;
  if (advance > room && advance > 0) {
    // FreeType's horizontal size in pixels that brings the advance into
    // that room.
    int P = static_cast<int>(AdjustFromPointsToPixels(disco, disco->rowhi));
    int v = FontIsLatinChar(cp) ? (5 * P + 4) / 8 : 7 * P / 8;
    int cell = static_cast<int>(AdjustFromPointsToPixels(disco, room));
    int wide = static_cast<int>(AdjustFromPointsToPixels(disco, advance));
    narrow = std::max(1, v * cell / std::max(1, wide));
    if (RenderGlyph(disco, cp, &advance, choice, narrow, system, systemNumber) != KV_OK) return KV_NOT_OK;
  }
  DiscoMoveTo(disco, x + (w - advance) / 2.0, y);
  KVStatus status = RenderGlyph(disco, cp, nullptr, choice, narrow, system, systemNumber);
  DiscoMoveTo(disco, x + w, y);
  return status;
}

// ---- faces of the system ------------------------------------------------------------------
//
// A character no face, bitmap or description of the library has is looked
// for among the fonts of the system, through fontconfig: the best match
// that holds it, opened once per file and face index.

struct SystemFaces {
  std::vector<std::unique_ptr<FontFace>> faces;
  std::vector<std::string> keys;                 // "file#index" of each face
  std::unordered_map<uint32_t, int> byChar;      // code point -> face number, -1: none
};
SystemFaces &Sys() {
  static SystemFaces faces;
  return faces;
}

// A scalable face of the file with a Unicode map, or nullptr.
FT_Face OpenSystemFace(const char *path, int index) {
  FT_Library ft = nullptr;
  if (FontFreeType(&ft) != KV_OK) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(ft, path, index, &face)) return nullptr;
  if ((!face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) &&
      FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
    FT_Done_Face(face);
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// Every character some font of the system has, gathered once: a character
// outside it needs no search through the fonts (a list of every code point
// asks for over a million such, each search a sort of all the fonts).
// Gathering reads the character sets of every font (about 9 ms with a few
// dozen fonts): idle work may start it on a thread ahead of the first need.
struct SystemCoverage {
  bool made = false;
  FcCharSet *chars = nullptr;  // NULL when fontconfig could not list the fonts
  std::future<FcCharSet *> ahead;  // being gathered on a thread
  bool onAThread = false;          // `ahead` was started for these
};
SystemCoverage &Coverage() {
  static SystemCoverage coverage;
  return coverage;
}

FcCharSet *GatherCoverage() {
  FcCharSet *chars = nullptr;
  FcPattern *all = FcInit() ? FcPatternCreate() : nullptr;
  FcObjectSet *wanted = all ? FcObjectSetBuild(FC_CHARSET, nullptr) : nullptr;
  FcFontSet *fonts = wanted ? FcFontList(nullptr, all, wanted) : nullptr;
  if (fonts) {
    chars = FcCharSetCreate();
    for (int i = 0; chars && i < fonts->nfont; i++) {
      FcCharSet *has = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch) FcCharSetMerge(chars, has, nullptr);
    }
    FcFontSetDestroy(fonts);
  }
  if (wanted) FcObjectSetDestroy(wanted);
  if (all) FcPatternDestroy(all);
  return chars;
}

bool SomeSystemFontHas(uint32_t cp) {
  SystemCoverage &c = Coverage();
  if (!c.made) {
    c.made = true;
    c.chars = c.ahead.valid() ? c.ahead.get() : GatherCoverage();
  }
  return !c.chars || FcCharSetHasChar(c.chars, cp);
}

void ForgetSystemCoverage() {
  SystemCoverage &c = Coverage();
  if (c.ahead.valid())
    if (FcCharSet *chars = c.ahead.get()) FcCharSetDestroy(chars);
  if (c.chars) FcCharSetDestroy(c.chars);
  c.made = false;
  c.chars = nullptr;
  c.onAThread = false;
}

// The number of a system face that has cp, -1 when none has it.
int SystemFaceFor(uint32_t cp) {
  SystemFaces &sys = Sys();
  auto known = sys.byChar.find(cp);
  if (known != sys.byChar.end()) return known->second;
  if (!SomeSystemFontHas(cp)) return -1;
  if (sys.byChar.size() >= SYSTEM_CHARS_REMEMBERED) sys.byChar.clear();
  int found = -1;
  FcPattern *pattern = FcPatternCreate();
  FcCharSet *wanted = FcCharSetCreate();
  if (pattern && wanted && FcInit()) {
    FcCharSetAddChar(wanted, cp);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet *set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; set && i < set->nfont && found < 0; i++) {
      FcCharSet *has = nullptr;
      FcChar8 *file = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, cp) ||
          FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
        continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      std::string key = std::string(reinterpret_cast<const char *>(file)) + "#" + std::to_string(index);
      auto at = std::find(sys.keys.begin(), sys.keys.end(), key);
      if (at != sys.keys.end()) {
        int n = static_cast<int>(at - sys.keys.begin());
        if (FT_Get_Char_Index(sys.faces[n]->face, cp)) found = n;
        continue;
      }
      if (static_cast<int>(sys.faces.size()) >= SYSTEM_FACES_MAX) break;
      FT_Face face = OpenSystemFace(reinterpret_cast<const char *>(file), index);
      if (!face) continue;
      auto record = std::make_unique<FontFace>();
      record->face = face;
      record->loaded = 1;
      sys.faces.push_back(std::move(record));
      sys.keys.push_back(key);
      if (FT_Get_Char_Index(face, cp)) found = static_cast<int>(sys.faces.size()) - 1;
    }
    if (set) FcFontSetDestroy(set);
  }
  if (wanted) FcCharSetDestroy(wanted);
  if (pattern) FcPatternDestroy(pattern);
  sys.byChar[cp] = found;
  return found;
}

void CloseSystemFaces() {
  SystemFaces &sys = Sys();
  for (auto &record : sys.faces) FT_Done_Face(record->face);
  sys = SystemFaces{};
  ForgetSystemCoverage();
}

// Asks for a font file and loads it; false when cancelled or it fails.
bool AskAndLoad(bool hanzi) {
  char path[FONT_NAME_BYTES];
  if (OsChooseFile(path, sizeof path) != KV_OK) return false;
  if ((hanzi ? FontLoadHZ(path) : FontLoadPY(path)) != KV_OK) return false;
  CopyName(hanzi ? S().nameHZ : S().namePY, path);
  return true;
}

// Loads the file as the hanzi or pinyin font and makes it the font in use
// (its name, setting "f").
KVStatus LoadAndUse(const char *path, bool hanzi) {
  if ((hanzi ? FontLoadHZ(path) : FontLoadPY(path)) != KV_OK) return KV_NOT_OK;
  if (hanzi) {
    CopyName(S().nameHZ, path);
    S().settingHZ = 'f';
  } else {
    CopyName(S().namePY, path);
    S().settingPY = 'f';
    S().fallback = 0;
  }
  return KV_OK;
}

void RecentChoice(KivaroEvent *event, int n, bool hanzi) {
  const char *name = hanzi ? RecentHanziFontGet(n) : RecentPinyinFontGet(n);
  if (!name) return;
  char path[FONT_NAME_BYTES];
  CopyName(path, name);
  int shift = KEGetShift(event);
  if (shift || !FileExists(path)) {
    RecentFontAskRemove(n, path, shift, hanzi);
    return;
  }
  LoadAndUse(path, hanzi);
}

}  // namespace

// ---- settings and names -------------------------------------------------------------------

const char *FontMenuTitle(int tag) {
  static const char *const kTitles[] = {
      "Monospace Pinyin (CDL)", "FreeType Pinyin", "Choose FreeType Pinyin...",
      "Song Hanzi (CDL)",       "Plain Hanzi (CDL)", "Bitmap Hanzi",
      "FreeType Hanzi",         "Choose FreeType Hanzi...", "System Hanzi",
      "Choose System Hanzi...",
  };
  if (tag < FONT_MENU_MONO_PINYIN || tag > FONT_MENU_CHOOSE_SYSTEM) return nullptr;
  return kTitles[tag - FONT_MENU_MONO_PINYIN];
}

char FontSettingHZ() { return S().settingHZ; }

void FontSetSettingHZ(const char *value) {
  if (value && value[0] && !value[1] && strchr("fops", value[0])) S().settingHZ = value[0];
}

char FontSettingPY() { return S().fallback ? 'f' : S().settingPY; }
char FontPinyinSource() { return S().fallback ? 'p' : S().settingPY; }

void FontSetSettingPY(const char *value) {
  if (value && value[0] && !value[1] && strchr("fp", value[0])) S().settingPY = value[0];
}

void FontSetNameHZ(const char *stored) { FontNameDecode(S().nameHZ, stored ? stored : ""); }
void FontSetNamePY(const char *stored) { FontNameDecode(S().namePY, stored ? stored : ""); }
KVStatus FontNameHZ(char *buffer, size_t size) { return FontNameEncode(buffer, S().nameHZ, size); }
KVStatus FontNamePY(char *buffer, size_t size) { return FontNameEncode(buffer, S().namePY, size); }
const char *FontPathHZ() { return S().nameHZ; }
const char *FontPathPY() { return S().namePY; }

KVStatus FontNameSystemHZ(char *buffer, size_t size) {
  const char *name = S().nameSystemHZ;
  if (!name || !buffer || strlen(name) >= size) return KV_NOT_OK;
  memcpy(buffer, name, strlen(name) + 1);
  return KV_OK;
}

void FontSetNameSystemHZ(const char *name) {
  MemFreeIfAny(S().nameSystemHZ);
  S().nameSystemHZ = name && *name ? MemStrDup(name) : nullptr;
}

void FontBindPreferences() {
  OptBindValue("fontSettingHZ", GetHZ, FontSetSettingHZ);
  OptBindValue("fontSettingPY", GetPY, FontSetSettingPY);
  OptBindValue("fontNameHZ", GetNameHZ, FontSetNameHZ);
  OptBindValue("fontNamePY", GetNamePY, FontSetNamePY);
  OptBindValue("fontNameSystemHZ", FontNameSystemHZ, FontSetNameSystemHZ);
}

KVStatus FontNameEncode(char *buffer, const char *name, size_t size) {
  if (!buffer || size == 0) return KV_NOT_OK;
  size_t out = 0;
  for (const char *p = name ? name : ""; *p;) {
    int length = 1;
    int c = Utf8Decode(p, &length);
    bool escape = c == UTF8_BAD || !UniIsScalar(static_cast<uint32_t>(c)) ||
                  UniIsNonchar(static_cast<uint32_t>(c)) || c == '\n' || c == '\r' || c == '%';
    size_t need = escape ? 3 * static_cast<size_t>(length) : static_cast<size_t>(length);
    if (out + need >= size) {
      buffer[out] = 0;
      return KV_NOT_OK;
    }
    for (int i = 0; i < length; i++) {
      if (escape) {
        snprintf(buffer + out, 4, "%%%02x", static_cast<unsigned char>(p[i]));
        out += 3;
      } else {
        buffer[out++] = p[i];
      }
    }
    p += length;
  }
  buffer[out] = 0;
  return KV_OK;
}

void FontNameDecode(char *buffer, const char *stored) {
  size_t out = 0;
  for (const char *p = stored ? stored : ""; *p && out < FONT_NAME_BYTES - 1;) {
    if (*p != '%') {
      buffer[out++] = *p++;
      continue;
    }
    if (!IsHex(p[1]) || !IsHex(p[2])) break;
    buffer[out++] = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
    p += 3;
  }
  buffer[out] = 0;
}

// ---- FreeType -------------------------------------------------------------------------------------

int FontFreeTypeVersionUsable(int major, int minor, int) {
  return major == FREETYPE_MAJOR && minor == FREETYPE_MINOR;
}

KVStatus FontFreeType(FT_Library *out) {
  if (!library) {
    if (FT_Init_FreeType(&library)) {
      library = nullptr;
      return KV_NOT_OK;
    }
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    if (!FontFreeTypeVersionUsable(major, minor, patch)) {
      char message[VERSION_MESSAGE_BYTES];
      snprintf(message, sizeof message, "Wrong FreeType library version %i.%i.%i, should be %i.%i.%i",
               major, minor, patch, FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH);
      FatalError(message, __FILE__, __LINE__);
    }
  }
  if (out) *out = library;
  return KV_OK;
}

void FontFreeTypeVersion(char *buffer, size_t size) {
  FT_Int major = FREETYPE_MAJOR, minor = FREETYPE_MINOR, patch = FREETYPE_PATCH;
  if (library) FT_Library_Version(library, &major, &minor, &patch);
  snprintf(buffer, size, "FreeType version %i.%i.%i", major, minor, patch);
}

static void EnsureGlyphCache() {
  State &s = S();
  if (!s.cacheMade) {
    GlyphCacheInit(&s.cache, GLYPH_CACHE_BUDGET, GLYPH_CACHE_ENTRIES);
    s.cacheMade = 1;
  }
}

int FontOpenFace(FontFace *record, const char *path, int report) {
  // Opened once here, without waiting (a FIFO or a device is refused), and
  // handed to FreeType by its descriptor: what was checked is what is read.
  KVOpenWhy why = KV_OPEN_MISSING;
  FILE *file = path ? KVOpenRegularFile(path, "rb", &why) : nullptr;
  if (!file) {
    Report(report,
           why == KV_OPEN_NOT_REGULAR ? "Not a regular file (a folder, FIFO or device); not opened:"
           : why == KV_OPEN_DENIED    ? "Permission denied; the font cannot be read:"
                                      : "Font file not found:",
           path ? path : "");
    return FACE_ERR_FILE;
  }
  char opened[64];
  snprintf(opened, sizeof opened, "/proc/self/fd/%d", fileno(file));
  EnsureGlyphCache();
  FT_Library ft = nullptr;
  if (FontFreeType(&ft) != KV_OK) {
    fclose(file);
    Report(report, "Cannot initialize FreeType", "");
    return FACE_ERR_FREETYPE;
  }
  FT_Face face = nullptr;
  FT_Error e = FT_New_Face(ft, opened, 0, &face);
  fclose(file);
  if (e) {
    char line[OPEN_MESSAGE_BYTES];
    snprintf(line, sizeof line, "Cannot open font (error %d):", e);
    Report(report, line, path);
    return e;
  }
  if (!face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) {
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e) {
      Report(report, "Cannot read Unicode map", path);
      FT_Done_Face(face);
      return e;
    }
  }
  if (!FT_IS_SCALABLE(face)) {
    Report(report, "Font is not scalable", path);
    FT_Done_Face(face);
    return FACE_ERR_FILE;
  }
  FontFace fresh{};
  fresh.face = face;
  fresh.loaded = 1;
  fresh.hasHanzi = FT_Get_Char_Index(face, CODE_HANZI) != 0;
  fresh.hasExtA = FT_Get_Char_Index(face, CODE_EXT_A_LAST) != 0;
  fresh.hasPinyin = FT_Get_Char_Index(face, CODE_PINYIN_TEST) != 0;
  ClearGlyphs();
  CloseRecord(record);
  *record = fresh;
  if (PrintFace *slot = PrintFaceSlot(record)) snprintf(slot->path, sizeof slot->path, "%s", path);
  return 0;
}

FontFace *FontPinyinFace() { return &S().pinyin; }
FontFace *FontHanziFace() { return &S().hanzi; }

KVStatus FontRenderGlyph(Disco *disco, uint32_t cp, int *width) {
  return RenderGlyph(disco, cp, width, FACE_AUTO);
}

KVStatus FontRenderGlyphPinyin(Disco *disco, uint32_t cp, int *width) {
  return RenderGlyph(disco, cp, width, FACE_PINYIN);
}

KVStatus FontRenderGlyphHanzi(Disco *disco, uint32_t cp, int *width) {
  return RenderGlyph(disco, cp, width, FACE_HANZI);
}

KVStatus FontRenderGlyphInCell(Disco *disco, uint32_t cp, int w, int hanziFace) {
  return RenderGlyphInCell(disco, cp, w, hanziFace ? FACE_HANZI : FACE_PINYIN);
}

int FontSystemHasGlyph(uint32_t c) { return c > ' ' && SystemFaceFor(c) >= 0; }

int FontSomeSystemFontHas(uint32_t c) { return SomeSystemFontHas(c) ? 1 : 0; }

void FontGatherSystemCoverageAhead() {
  SystemCoverage &c = Coverage();
  if (c.made || c.ahead.valid()) return;
  try {
    c.ahead = std::async(std::launch::async, GatherCoverage);
    c.onAThread = true;
  } catch (const std::system_error &) {
    // No thread to be had: gathered when first needed.
  }
}

int FontSystemCoverageOnAThread() { return Coverage().onAThread; }

KVStatus FontRenderSystemGlyph(Disco *disco, uint32_t cp, int *width) {
  int n = cp > ' ' ? SystemFaceFor(cp) : -1;
  if (n < 0) return KV_NOT_OK;
  EnsureGlyphCache();
  return RenderGlyph(disco, cp, width, FACE_AUTO, 0, Sys().faces[static_cast<size_t>(n)].get(), n);
}

KVStatus FontRenderSystemGlyphInCell(Disco *disco, uint32_t cp, int w) {
  int n = cp > ' ' ? SystemFaceFor(cp) : -1;
  if (n < 0) return KV_NOT_OK;
  EnsureGlyphCache();
  return RenderGlyphInCell(disco, cp, w, FACE_AUTO, Sys().faces[static_cast<size_t>(n)].get(), n);
}

int FontHanziHasGlyph(uint32_t c) {
  return S().hanzi.loaded && FT_Get_Char_Index(S().hanzi.face, c) != 0;
}

int FontPinyinHasGlyph(uint32_t c) {
  return S().pinyin.loaded && FT_Get_Char_Index(S().pinyin.face, c) != 0;
}

long FontGlyphRenderCount() { return S().renders; }
long FontGlyphLoadCount() { return S().renders + S().advanceLoads; }
uint64_t FontGlyphGeneration() { return S().generation; }

int32_t FontGlyphLoadFlags(int smooth) {
  return smooth ? FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT : FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME;
}

int FontAdvanceWithoutLoading(FT_Face face, uint32_t codePoint, unsigned glyphIndex, int smooth, int *advance) {
  if (!smooth || !face || !face->size || !UniIsUnifiedIdeograph(codePoint)) return 0;
  // The design advance from the face's metrics table alone (no outline read).
  FT_Fixed design = 0;
  if (FT_Get_Advance(face, glyphIndex, FT_LOAD_NO_SCALE | FT_ADVANCE_FLAG_FAST_ONLY, &design) || design < 0)
    return 0;
  // Scaled to 26.6 pixels and rounded to a whole pixel, as the autohinter does.
  const FT_Pos scaled = FT_MulFix(design, face->size->metrics.x_scale);
  *advance = static_cast<int>((scaled + 32) / 64);
  return 1;
}

// ---- loading ----------------------------------------------------------------------------------

void FontLoadDefaultText() {
  State &s = S();
  char path[FONT_NAME_BYTES];
  for (const char *name : {kFontDefaultPinyin, kFontSecondPinyin}) {
    if (FontsPath(path, sizeof path, name) && FontOpenFace(&s.pinyin, path, 0) == 0) {
      CopyName(s.namePY, path);
      RecentPinyinFontAdd(path, 0);
      return;
    }
  }
  s.namePY[0] = 0;
  if (s.settingPY == 'f') s.fallback = 1;
}

namespace {
void StrokedFontFailed() { ReportError("Couldn't load stroked font"); }
}  // namespace

void FontLoadStrokedAhead() { LoadBinCdlAhead(StrokedFontFailed); }

void FontLoadStroked() {
  State &s = S();
  FontBindPreferences();
  if (!BinCdlLoadPending() && LoadBinCdl() != KV_OK) StrokedFontFailed();
  if (s.fallback) {
    s.settingPY = 'f';
    s.fallback = 0;
  }
  if (!s.namePY[0] || FontOpenFace(&s.pinyin, s.namePY, 0) != 0) FontLoadDefaultText();
  else RecentPinyinFontAdd(s.namePY, 0);
  if (s.nameHZ[0] && FontOpenFace(&s.hanzi, s.nameHZ, 0) == 0) return;
  // The shipped Ming face stands in for a saved font that is gone, so that
  // FreeType Hanzi works without a file panel.
  char path[FONT_NAME_BYTES];
  if (FontsPath(path, sizeof path, kFontDefaultHanzi) && FontOpenFace(&s.hanzi, path, 0) == 0) {
    CopyName(s.nameHZ, path);
    return;
  }
  s.nameHZ[0] = 0;
  if (s.settingHZ == 'f') s.settingHZ = 's';
}

void FontReloadDefaults() {
  S().settingPY = 'f';
  S().fallback = 0;
  FontLoadDefaultText();
  FontClearCache();
}

void FontClearCache() { ClearGlyphs(); }

KVStatus FontLoadPY(const char *path) {
  if (FontOpenFace(&S().pinyin, path, 1) != 0) return KV_NOT_OK;
  if (!S().pinyin.hasPinyin) DialogMessage2("This font is missing some pinyin letters.", path);
  RecentPinyinFontAdd(path, 0);
  return KV_OK;
}

KVStatus FontLoadHZ(const char *path) {
  if (FontOpenFace(&S().hanzi, path, 1) != 0) return KV_NOT_OK;
  RecentHanziFontAdd(path, 0);
  return KV_OK;
}

void FontChooseFile(int tag) {
  State &s = S();
  switch (tag) {
    case FONT_MENU_MONO_PINYIN:
      s.settingPY = 'p';
      s.fallback = 0;
      return;
    case FONT_MENU_FT_PINYIN:
    case FONT_MENU_CHOOSE_PINYIN:
      if ((tag == FONT_MENU_CHOOSE_PINYIN || !s.pinyin.loaded) && !AskAndLoad(false)) return;
      s.settingPY = 'f';
      s.fallback = 0;
      return;
    case FONT_MENU_SONG_HANZI: s.settingHZ = 's'; return;
    case FONT_MENU_PLAIN_HANZI: s.settingHZ = 'p'; return;
    case FONT_MENU_BITMAP_HANZI: s.settingHZ = 'b'; return;
    case FONT_MENU_FT_HANZI:
    case FONT_MENU_CHOOSE_HANZI:
      if ((tag == FONT_MENU_CHOOSE_HANZI || !s.hanzi.loaded) && !AskAndLoad(true)) return;
      s.settingHZ = 'f';
      return;
    case FONT_MENU_SYSTEM_HANZI:
    case FONT_MENU_CHOOSE_SYSTEM:
      if (tag == FONT_MENU_CHOOSE_SYSTEM || !s.nameSystemHZ) OsShowFontPanel();
      s.settingHZ = 'o';
      return;
    default: return;
  }
}

void FontRecentPYChoice(KivaroEvent *event, int n) { RecentChoice(event, n, false); }
void FontRecentHZChoice(KivaroEvent *event, int n) { RecentChoice(event, n, true); }

KVStatus FontUseFile(const char *path, int hanzi) {
  if (!path || !*path) return KV_NOT_OK;
  if (!FileExists(path)) {
    struct stat st;
    if (stat(path, &st) == 0) KVReportOpenFailure(path, KV_OPEN_NOT_REGULAR);  // a FIFO, a device, a folder
    return KV_NOT_OK;
  }
  return LoadAndUse(path, hanzi != 0);
}

KVStatus FontUseBuiltin(int first, int second) {
  if (first && second) S().settingHZ = 'p';
  else if (second) S().settingHZ = 's';
  else S().settingPY = 'p';
  return KV_OK;
}

void FontSetSystemFontFolderForTest(const char *folder) {
  snprintf(systemFontFolder, sizeof systemFontFolder, "%s", folder ? folder : kSystemFontFolder);
}

void FontUseEmptyGlyphCacheForTest(int on) {
  State &s = S();
  static GlyphCache kept{};
  static std::unordered_map<uint64_t, int> keptAdvances;
  static int keptMade = 0, swapped = 0;
  if (!!on == !!swapped) return;
  if (on) {
    kept = s.cache;
    keptMade = s.cacheMade;
    keptAdvances.swap(s.advances);
    s.cacheMade = 0;
    EnsureGlyphCache();
  } else {
    ClearGlyphs();
    s.cache = kept;
    s.cacheMade = keptMade;
    s.advances.swap(keptAdvances);
    keptAdvances.clear();
  }
  swapped = on;
  // What was worked out from the glyphs (the widths of plain rows) is
  // worked out again.
  s.generation++;
}

void FontFileResetForTest() {
  CloseSystemFaces();
  State &s = S();
  CloseRecord(&s.pinyin);
  CloseRecord(&s.hanzi);
  ClearGlyphs();
  MemFreeIfAny(s.nameSystemHZ);
  GlyphCache cache = s.cache;
  int made = s.cacheMade;
  long renders = s.renders, advanceLoads = s.advanceLoads;
  uint64_t generation = s.generation;
  s = State{};
  s.generation = generation;
  s.cache = cache;
  s.cacheMade = made;
  s.renders = renders;
  s.advanceLoads = advanceLoads;
}
