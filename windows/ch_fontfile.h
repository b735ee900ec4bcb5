// SPDX-License-Identifier: GPL-3.0-or-later
// Font files: the two FreeType faces (pinyin and hanzi), the font settings
// the preferences store, the Font menu, and single glyphs rendered through
// FreeType with a least-recently-used glyph cache.
//
// Settings (preferences keys, bound by FontBindPreferences):
//   fontSettingHZ  "f" FreeType file, "o" system font, "p" plain strokes,
//                  "s" Song-style strokes (default); "b" (bitmap fonts) is
//                  chosen from the menu only and lasts for the run
//   fontSettingPY  "f" FreeType file (default), "p" monospaced strokes
//   fontNameHZ, fontNamePY   paths, stored percent-escaped (FontNameEncode)
//   fontNameSystemHZ         the system hanzi font chosen in the font panel
// When neither default pinyin font opens while fontSettingPY is "f", a
// fallback flag makes the setting work as "p" while FontSettingPY still
// answers "f", so the preferences keep what the user chose.
//
// The default faces live in the data library's Fonts folder:
// "GentiumPlus-1.502/GentiumPlus-R.ttf" for pinyin (else "Morvane.ttf") and
// "uming.ttc" as the default hanzi font.  An installed library holds no copy
// of the two that Debian's font packages ship: those come from
// /usr/share/fonts/truetype/ (gentiumplus/GentiumPlus-Regular.ttf,
// arphic/uming.ttc) when the Fonts folder lacks them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;

constexpr size_t FONT_NAME_BYTES = 512;
extern const char kFontDefaultPinyin[];   // "GentiumPlus-1.502/GentiumPlus-R.ttf"
extern const char kFontSecondPinyin[];    // "Morvane.ttf"
extern const char kFontDefaultHanzi[];    // "uming.ttc"

// One open face.
struct FontFace {
  FT_Face face;
  double pixelSize;   // row height it was last sized for; 0 after loading
  int baseline;       // row top to baseline at that size, pixels
  int loaded;
  int hasHanzi;       // has U+4E00
  int hasExtA;        // has U+4DB5
  int hasPinyin;      // has U+01DC: covers every pinyin letter
  int sizedLatin;     // the size above was set for a Latin character
  int sizedWidth;     // horizontal pixel size set with it; 0: the same as the vertical
  int quickChecked;   // pixel size at which an advance known without loading matched the loaded one
  int quickRefused;   // 1 once such an advance did not match: advances are loaded for this face
};

// Font menu tags.
enum {
  FONT_MENU_MONO_PINYIN = 63,
  FONT_MENU_FT_PINYIN = 64,
  FONT_MENU_CHOOSE_PINYIN = 65,
  FONT_MENU_SONG_HANZI = 66,
  FONT_MENU_PLAIN_HANZI = 67,
  FONT_MENU_BITMAP_HANZI = 68,
  FONT_MENU_FT_HANZI = 69,
  FONT_MENU_CHOOSE_HANZI = 70,
  FONT_MENU_SYSTEM_HANZI = 71,
  FONT_MENU_CHOOSE_SYSTEM = 72,
};
// The menu item's title; NULL for another tag.
const char *FontMenuTitle(int tag);

// ---- settings and names -----------------------------------------------------------------
char FontSettingHZ();
void FontSetSettingHZ(const char *value);  // "f", "o", "p", "s"; others ignored
char FontSettingPY();                      // "f" while the fallback flag is set
void FontSetSettingPY(const char *value);  // "f", "p"
// The setting in effect for drawing: 'p' while the fallback flag is set.
char FontPinyinSource();
// From the preferences: decoded into the 512-byte name.
void FontSetNameHZ(const char *stored);
void FontSetNamePY(const char *stored);
// For the preferences: encoded; KV_NOT_OK when it does not fit.
KVStatus FontNameHZ(char *buffer, size_t size);
KVStatus FontNamePY(char *buffer, size_t size);
// The plain names (no escapes); "" when none.
const char *FontPathHZ();
const char *FontPathPY();
// KV_NOT_OK when none is set or its length is not below size.
KVStatus FontNameSystemHZ(char *buffer, size_t size);
void FontSetNameSystemHZ(const char *name);  // NULL or "" clears
// Binds the five keys to the preferences (values read earlier are applied).
void FontBindPreferences();

// Copies name into buffer, writing each character that is not a Unicode
// scalar, is a noncharacter, or is newline, carriage return or "%" as
// "%xx" escapes of all its bytes (lower-case hex).  KV_NOT_OK when the
// result would not fit.
KVStatus FontNameEncode(char *buffer, const char *name, size_t size);
// Turns each "%" and two hex digits back into the byte; stops at 511 bytes
// or at a malformed escape; always terminated.
void FontNameDecode(char *buffer, const char *stored);

// ---- loading ----------------------------------------------------------------------------------
// FontLoadStroked (declared in windows/ch_font.h) loads at launch.
// Opens the default pinyin font (see the top); without one, fontSettingPY
// "f" works as "p" (fallback flag).
void FontLoadDefaultText();
// Standard options restored: pinyin from the default font, cache emptied.
void FontReloadDefaults();
void FontClearCache();
// Opens the file into the pinyin or hanzi face with reports; on success the
// path joins the recent fonts.  The pinyin loader also says "This font is
// missing some pinyin letters." for a face without U+01DC.
KVStatus FontLoadPY(const char *path);
KVStatus FontLoadHZ(const char *path);
// The Font menu, tags 63..72.
void FontChooseFile(int tag);
// Recent FreeType Pinyin / Hanzi item n (from 1).
void FontRecentPYChoice(KivaroEvent *event, int n);
void FontRecentHZChoice(KivaroEvent *event, int n);
// The setfont command: KV_NOT_OK for an empty or missing path; else loads
// it as the hanzi or pinyin font and sets "f".
KVStatus FontUseFile(const char *path, int hanzi);
// The setfontcdl command: both flags: hanzi "p"; the second only: "s";
// otherwise pinyin "p".  KV_OK.
KVStatus FontUseBuiltin(int first, int second);

// ---- FreeType -------------------------------------------------------------------------------------
// Initialises FreeType once (KV_NOT_OK when it fails; tried again next
// time).  A library of another major or minor version than the build's is
// fatal ("Wrong FreeType library version ...").
KVStatus FontFreeType(FT_Library *library);
// "FreeType version %i.%i.%i".
void FontFreeTypeVersion(char *buffer, size_t size);
// The check itself: 1 when a library of that version may be used.
int FontFreeTypeVersionUsable(int major, int minor, int patch);
// Opens face 0 of the file into the record (reports with `report`): 0, or
// an error number (6 not found or not scalable, 33 no FreeType, else
// FreeType's).  A failure leaves the record's old face in place.
int FontOpenFace(FontFace *record, const char *path, int report);
FontFace *FontPinyinFace();
FontFace *FontHanziFace();
// One FreeType glyph at the pen: measures into *width (points) when width
// is given, else draws and moves the pen by the advance.  KV_NOT_OK when no
// face has the glyph.
KVStatus FontRenderGlyph(Disco *disco, uint32_t codePoint, int *width);
// A number that changes whenever the faces or the glyph settings change (the
// glyphs and advances known so far are then forgotten): widths remembered
// elsewhere are good while it stays.
uint64_t FontGlyphGeneration();
// The load flags a glyph is measured and drawn with (without the rendering
// itself): smooth text is hinted by the autohinter in grey, one-bit text by
// the face's own hints for one-bit pixels.
int32_t FontGlyphLoadFlags(int smooth);
// The advance in whole pixels that a glyph of the face, loaded with
// FontGlyphLoadFlags(smooth) at the face's current size, has, known without
// loading it: 1 with *advance set, or 0 when the glyph must be loaded to
// know.  It is known for unified ideographs in smooth text: the autohinter
// hints them as CJK, which never moves an advance, so the advance is the
// rounded scaled design advance read from the face's metrics.
int FontAdvanceWithoutLoading(FT_Face face, uint32_t codePoint, unsigned glyphIndex, int smooth, int *advance);
// 1 when the pinyin face has a glyph for the code point.
int FontPinyinHasGlyph(uint32_t codePoint);
// The same in the pinyin face whatever the hanzi font is.
KVStatus FontRenderGlyphPinyin(Disco *disco, uint32_t codePoint, int *width);
// The same in the hanzi face, for Latin characters too.
KVStatus FontRenderGlyphHanzi(Disco *disco, uint32_t codePoint, int *width);
// 1 when the hanzi face has a glyph for the code point.
// A face of the system (found through fontconfig) for a character the
// library's own fonts lack: whether one has it, its glyph at the pen (with
// *width: its advance in points, nothing drawn), and its glyph centred in a
// cell w points wide.
int FontSystemHasGlyph(uint32_t codePoint);
// 0 when no font of the system at all has the character (1 when the fonts
// could not be listed): asking the desktop's text machinery for it is then
// in vain.
int FontSomeSystemFontHas(uint32_t codePoint);
// Starts gathering on a thread what FontSomeSystemFontHas answers from (the
// character sets of all the system's fonts, read once: about 9 ms on the
// first need otherwise), unless gathered or started already.  The first
// need then waits for the thread, if at all.
void FontGatherSystemCoverageAhead();
// 1 when what FontSomeSystemFontHas answers from is (being) gathered on a
// thread, until the system's faces are closed (tests).
int FontSystemCoverageOnAThread();
KVStatus FontRenderSystemGlyph(Disco *disco, uint32_t codePoint, int *width);
KVStatus FontRenderSystemGlyphInCell(Disco *disco, uint32_t codePoint, int w);
int FontHanziHasGlyph(uint32_t codePoint);
// Draws the glyph of the pinyin face (hanziFace 0) or the hanzi face in a
// cell w points wide at the pen: centred, squeezed sideways when it is wider
// than the cell; the pen ends at the cell's end.  KV_NOT_OK (nothing drawn)
// when that face has no glyph for it.
KVStatus FontRenderGlyphInCell(Disco *disco, uint32_t codePoint, int w, int hanziFace);

// ---- tests -----------------------------------------------------------------------------------------
// Glyphs FreeType has rendered so far.
long FontGlyphRenderCount();
// Glyphs FreeType has loaded so far, rendered or for their advance alone.
long FontGlyphLoadCount();
// Closes the faces, empties the cache and puts every setting back.
void FontFileResetForTest();
// While on, glyphs are rendered and measured with a cache and advances of
// their own, empty when it is switched on; off, the kept ones are back as
// they were.  A drawing made so must equal one made with the caches kept.
void FontUseEmptyGlyphCacheForTest(int on);
// The system font folder the default faces are looked up in when the Fonts
// folder lacks them (ends in '/'); NULL puts the system's back.  A test's
// library that must hold no face points it at an empty folder.
void FontSetSystemFontFolderForTest(const char *folder);
