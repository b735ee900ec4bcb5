// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_fontfile.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "windows/ch_event.h"
#include "windows/ch_glyphcache.h"
#include "windows/tests/font_fixture.h"

namespace {

// A TrueType face without pinyin letters: the Extension B face of
// fonts-hanazono (scripts/setup.sh installs it for the bitmap build).
constexpr char kFaceWithoutPinyin[] = "/usr/share/fonts/truetype/hanazono/HanaMinB.ttf";

class FontFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_.Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
    OptRegistryResetForTest();
  }
  void TearDown() override {
    OptRegistryResetForTest();
    lib_.Drop();
  }
  static std::vector<std::string> Lines1() {
    std::vector<std::string> out;
    for (const HeadlessMessage &m : HeadlessMessages()) out.push_back(m.line1);
    return out;
  }
  // The saved value of a preferences key, as the file would get it.
  static std::string Saved(const char *key) {
    FILE *f = tmpfile();
    OptSink sink{nullptr, f, 0};
    OptWriteAll(&sink);
    rewind(f);
    char line[1024];
    std::string found, prefix = std::string(key) + "=";
    while (fgets(line, sizeof line, f))
      if (std::string(line).rfind(prefix, 0) == 0) found = std::string(line + prefix.size());
    fclose(f);
    if (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
  }
  FontLibrary lib_;
};

TEST_F(FontFileTest, NamesAreStoredWithPercentEscapesAndReadBack) {
  struct Case {
    std::string name, stored;
  } cases[] = {
      {"/fonts/100%.ttf", "/fonts/100%25.ttf"},
      {"/a\nb\rc", "/a%0ab%0dc"},
      {"/f\xc3\xbc/\xef\xb7\x90.ttf", "/f\xc3\xbc/%ef%b7%90.ttf"},  // U+FDD0 is a noncharacter
      {"/bad\xff.ttf", "/bad%ff.ttf"},
  };
  for (const Case &c : cases) {
    char stored[FONT_NAME_BYTES], back[FONT_NAME_BYTES];
    ASSERT_EQ(FontNameEncode(stored, c.name.c_str(), sizeof stored), KV_OK);
    EXPECT_EQ(std::string(stored), c.stored);
    FontNameDecode(back, stored);
    EXPECT_EQ(std::string(back), c.name);
  }
  char small[6];
  EXPECT_EQ(FontNameEncode(small, "abc%", sizeof small), KV_NOT_OK);
  char decoded[FONT_NAME_BYTES];
  FontNameDecode(decoded, "ok%2");  // a malformed escape ends the name
  EXPECT_EQ(std::string(decoded), "ok");
  std::string longName(600, 'x');
  FontNameDecode(decoded, longName.c_str());
  EXPECT_EQ(strlen(decoded), 511u);

  // Through the preferences.
  FontBindPreferences();
  CfgDisco("fontNamePY=/fonts/100%25.ttf", nullptr);
  EXPECT_STREQ(FontPathPY(), "/fonts/100%.ttf");
  EXPECT_EQ(Saved("fontNamePY"), "/fonts/100%25.ttf");
}

TEST_F(FontFileTest, SettingsTakeOnlyTheirLetters) {
  FontSetSettingHZ("b");
  FontSetSettingHZ("ff");
  EXPECT_EQ(FontSettingHZ(), 's');
  FontSetSettingHZ("o");
  EXPECT_EQ(FontSettingHZ(), 'o');
  FontSetSettingPY("s");
  EXPECT_EQ(FontSettingPY(), 'f');
  FontSetSettingPY("p");
  EXPECT_EQ(FontSettingPY(), 'p');
  EXPECT_EQ(FontUseBuiltin(1, 1), KV_OK);
  EXPECT_EQ(FontSettingHZ(), 'p');
  FontUseBuiltin(0, 1);
  EXPECT_EQ(FontSettingHZ(), 's');
  FontSetSettingPY("f");
  FontUseBuiltin(0, 0);
  EXPECT_EQ(FontSettingPY(), 'p');
  char name[8];
  EXPECT_EQ(FontNameSystemHZ(name, sizeof name), KV_NOT_OK);
  FontSetNameSystemHZ("Noto");
  EXPECT_EQ(FontNameSystemHZ(name, sizeof name), KV_OK);
  EXPECT_STREQ(name, "Noto");
  EXPECT_EQ(FontNameSystemHZ(name, 4), KV_NOT_OK);
}

TEST_F(FontFileTest, LaunchOpensTheShippedFaces) {
  lib_.InstallFaces();
  FontLoadStroked();
  EXPECT_TRUE(FontPinyinFace()->loaded);
  EXPECT_TRUE(FontPinyinFace()->hasPinyin);
  EXPECT_TRUE(FontHanziFace()->hasHanzi);
  EXPECT_EQ(std::string(FontPathPY()), lib_.Fonts(kFontDefaultPinyin).string());
  EXPECT_EQ(std::string(FontPathHZ()), lib_.Fonts(kFontDefaultHanzi).string());
  EXPECT_EQ(std::string(RecentPinyinFontGet(1)), FontPathPY());
  EXPECT_EQ(FontSettingHZ(), 's');
  // No stroked font in this library: reported at launch.
  std::ifstream log(lib_.State("error_log.kivaro"));
  std::string logged((std::istreambuf_iterator<char>(log)), {});
  // (The store's loader names the missing file first; one error box is
  // pending at a time, so the loader's report is the one shown.)
  EXPECT_NE(logged.find(kBinCdlFileName), std::string::npos) << logged;
  // "FreeType Hanzi" needs no file panel: the Ming face is there.
  FontChooseFile(FONT_MENU_FT_HANZI);
  EXPECT_EQ(FontSettingHZ(), 'f');
  EXPECT_TRUE(HeadlessPanelRequests().empty());
}

// An installed library holds no copy of the faces Debian's font packages
// ship: the launch opens them from the system's font folder, and a copy in
// the library still comes first.
TEST_F(FontFileTest, DefaultFacesTheLibraryLacksComeFromTheSystemFontFolder) {
  namespace fs = std::filesystem;
  fs::path system = lib_.lib_ / "system-fonts";
  std::string systemPinyin = (system / "gentiumplus" / "GentiumPlus-Regular.ttf").string();
  std::string systemHanzi = (system / "arphic" / "uming.ttc").string();
  struct Case {
    const char *what;
    bool inLibrary, inSystem;
    std::string pinyin, hanzi;  // the paths opened; "" none
  } cases[] = {
      {"library only", true, false, lib_.Fonts(kFontDefaultPinyin).string(), lib_.Fonts(kFontDefaultHanzi).string()},
      {"both", true, true, lib_.Fonts(kFontDefaultPinyin).string(), lib_.Fonts(kFontDefaultHanzi).string()},
      {"system only", false, true, systemPinyin, systemHanzi},
      {"neither", false, false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FontFileResetForTest();
    fs::remove_all(lib_.lib_ / "Fonts");
    fs::remove_all(system);
    fs::create_directories(lib_.lib_ / "Fonts");
    if (c.inLibrary) lib_.InstallFaces();
    if (c.inSystem) {
      fs::create_directories(system / "gentiumplus");
      fs::create_directories(system / "arphic");
      fs::create_symlink(kInstalledGentium, systemPinyin);
      fs::create_symlink(kInstalledUming, systemHanzi);
    }
    FontLoadStroked();
    EXPECT_EQ(FontPinyinFace()->loaded != 0, !c.pinyin.empty());
    EXPECT_EQ(std::string(FontPathPY()), c.pinyin);
    EXPECT_EQ(std::string(FontPathHZ()), c.hanzi);
    EXPECT_EQ(FontPinyinSource(), c.pinyin.empty() ? 'p' : 'f');
  }
  // The program's own folder: where fonts-sil-gentiumplus and
  // fonts-arphic-uming put the faces (scripts/setup.sh installs both).
  FontFileResetForTest();
  fs::remove_all(lib_.lib_ / "Fonts");
  FontSetSystemFontFolderForTest(nullptr);
  FontLoadStroked();
  EXPECT_EQ(std::string(FontPathPY()), kInstalledGentium);
  EXPECT_EQ(std::string(FontPathHZ()), kInstalledUming);
}

TEST_F(FontFileTest, WithoutEitherDefaultPinyinFontLettersAreMonospacedAndTheSettingStaysF) {
  FontBindPreferences();
  FontLoadStroked();
  EXPECT_FALSE(FontPinyinFace()->loaded);
  EXPECT_EQ(FontSettingPY(), 'f');
  EXPECT_EQ(FontPinyinSource(), 'p');
  EXPECT_EQ(Saved("fontSettingPY"), "f");
  Canvas canvas(10, 10, 38);
  for (uint32_t c : {0x61u, 0x57u, 0x01DCu, 0x1E3Fu})
    EXPECT_EQ(FontDrawCharPlain(canvas.disco(), c), DiscoSpaceWidth(canvas.disco())) << std::hex << c;
  // A saved hanzi font setting "f" without a face falls back to strokes.
  FontSetSettingHZ("f");
  FontLoadStroked();
  EXPECT_EQ(FontSettingHZ(), 's');
  // Restoring the standard options keeps the fallback while nothing opens.
  FontChooseFile(FONT_MENU_MONO_PINYIN);
  FontReloadDefaults();
  EXPECT_EQ(FontPinyinSource(), 'p');
  EXPECT_EQ(FontSettingPY(), 'f');
}

TEST_F(FontFileTest, ChoosingAPinyinFontAndCancelling) {
  lib_.InstallFaces();
  FontLoadStroked();
  std::string before = FontPathPY();
  FontChooseFile(FONT_MENU_MONO_PINYIN);
  FontChooseFile(FONT_MENU_CHOOSE_PINYIN);  // no scripted answer: cancelled
  EXPECT_EQ(HeadlessPanelRequests(), std::vector<std::string>{"ChooseFile"});
  EXPECT_EQ(FontSettingPY(), 'p');
  EXPECT_EQ(std::string(FontPathPY()), before);
  // "FreeType Pinyin" with a face loaded asks nothing.
  FontChooseFile(FONT_MENU_FT_PINYIN);
  EXPECT_EQ(FontSettingPY(), 'f');
  EXPECT_EQ(HeadlessPanelRequests().size(), 1u);
  // A chosen face that cannot be opened changes nothing either.
  FontChooseFile(FONT_MENU_MONO_PINYIN);
  HeadlessScriptChooseFile(std::string("/nonexistent/font.ttf"));
  FontChooseFile(FONT_MENU_CHOOSE_PINYIN);
  EXPECT_EQ(FontSettingPY(), 'p');
  EXPECT_EQ(Lines1(), std::vector<std::string>{"Font file not found:"});
  // A chosen face that opens becomes the font.
  HeadlessScriptChooseFile(std::string(kInstalledUming));
  FontChooseFile(FONT_MENU_CHOOSE_PINYIN);
  EXPECT_EQ(FontSettingPY(), 'f');
  EXPECT_STREQ(FontPathPY(), kInstalledUming);
  EXPECT_STREQ(RecentPinyinFontGet(1), kInstalledUming);
}

TEST_F(FontFileTest, AFaceWithoutPinyinLettersLoadsWithAWarning) {
  ASSERT_EQ(FontLoadPY(kFaceWithoutPinyin), KV_OK);
  EXPECT_TRUE(FontPinyinFace()->loaded);
  EXPECT_EQ(Lines1(), std::vector<std::string>{"This font is missing some pinyin letters."});
  EXPECT_EQ(FontLoadPY(kInstalledGentium), KV_OK);
  EXPECT_EQ(Lines1().size(), 1u);
}

TEST_F(FontFileTest, FilesThatAreNoFontsAreRefusedAndTheOldFaceStays) {
  ASSERT_EQ(FontLoadHZ(kInstalledUming), KV_OK);
  FT_Face old = FontHanziFace()->face;
  std::string junk = lib_.Dict("junk.ttf").string();
  FILE *f = fopen(junk.c_str(), "wb");
  fputs("not a font", f);
  fclose(f);
  EXPECT_EQ(FontLoadHZ(junk.c_str()), KV_NOT_OK);
  EXPECT_EQ(FontHanziFace()->face, old);
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1.rfind("Cannot open font (error ", 0), 0u);
  EXPECT_EQ(HeadlessMessages()[0].line2, junk);
  // The in-text command refuses empty and missing paths before trying.
  EXPECT_EQ(FontUseFile("", 1), KV_NOT_OK);
  EXPECT_EQ(FontUseFile("/nonexistent.ttf", 1), KV_NOT_OK);
  EXPECT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(FontUseFile(kInstalledUming, 1), KV_OK);
  EXPECT_EQ(FontSettingHZ(), 'f');
}

TEST_F(FontFileTest, RecentFontItems) {
  RecentHanziFontAdd("/nonexistent/gone.ttf", 0);
  KivaroEvent event;
  KEInit(&event);
  FontRecentHZChoice(&event, 1);  // missing: asks to remove (the stand-in dialog says no)
  EXPECT_FALSE(FontHanziFace()->loaded);
  RecentHanziFontAdd(kInstalledUming, 0);
  FontRecentHZChoice(&event, 1);
  EXPECT_TRUE(FontHanziFace()->loaded);
  EXPECT_STREQ(FontPathHZ(), kInstalledUming);
  EXPECT_EQ(FontSettingHZ(), 'f');
}

TEST_F(FontFileTest, FreeTypeVersionCheckNeedsOnlyTheSameMajorAndMinor) {
  FT_Library library = nullptr;
  ASSERT_EQ(FontFreeType(&library), KV_OK);
  FT_Int major, minor, patch;
  FT_Library_Version(library, &major, &minor, &patch);
  EXPECT_TRUE(FontFreeTypeVersionUsable(major, minor, patch));
  EXPECT_TRUE(FontFreeTypeVersionUsable(major, minor, patch + 1));
  EXPECT_FALSE(FontFreeTypeVersionUsable(major, minor + 1, 0));
  EXPECT_FALSE(FontFreeTypeVersionUsable(major + 1, minor, patch));
  char text[64];
  FontFreeTypeVersion(text, sizeof text);
  EXPECT_EQ(std::string(text),
            "FreeType version " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
}

TEST_F(FontFileTest, AGlyphDrawnTwiceIsRenderedOnce) {
  lib_.LoadShippedFaces();
  Canvas canvas(100, 40, 38);
  long before = FontGlyphRenderCount();
  int width = 0;
  ASSERT_EQ(FontRenderGlyph(canvas.disco(), 0x4E2D, &width), KV_OK);
  EXPECT_GT(width, 0);
  ASSERT_EQ(FontRenderGlyph(canvas.disco(), 0x4E2D, nullptr), KV_OK);
  EXPECT_EQ(FontGlyphRenderCount(), before + 1);
  EXPECT_DOUBLE_EQ(canvas.disco()->penX, width);
  EXPECT_GT(canvas.InkCount(), 20);
  // Another size, or the cache emptied, renders again.
  DiscoSetRowHeight(canvas.disco(), 40);
  FontRenderGlyph(canvas.disco(), 0x4E2D, nullptr);
  FontClearCache();
  DiscoSetRowHeight(canvas.disco(), 38);
  FontRenderGlyph(canvas.disco(), 0x4E2D, nullptr);
  EXPECT_EQ(FontGlyphRenderCount(), before + 3);
  // A code point the face lacks fails.
  EXPECT_EQ(FontRenderGlyph(canvas.disco(), 0x10FFFD, &width), KV_NOT_OK);
}

// A long line of prose measures thousands of distinct characters, far more
// than the cache keeps bitmaps of: a glyph pushed out is measured again from
// its remembered advance, not rendered again, until the cache is emptied.
TEST_F(FontFileTest, AGlyphMeasuredAgainAfterItsBitmapWasPushedOutIsNotRenderedAgain) {
  lib_.LoadShippedFaces();
  Canvas canvas(100, 40, 38);
  // The face's characters from U+4E00 on, three times as many as the cache holds.
  std::vector<uint32_t> chars;
  std::vector<int> widths;
  for (uint32_t c = 0x4E00; c < 0xA000 && chars.size() < 3 * (size_t)GLYPH_CACHE_ENTRIES; c++) {
    int width = -1;
    if (FontRenderGlyph(canvas.disco(), c, &width) != KV_OK) continue;
    chars.push_back(c);
    widths.push_back(width);
  }
  ASSERT_EQ(chars.size(), 3 * (size_t)GLYPH_CACHE_ENTRIES);
  long rendered = FontGlyphRenderCount();
  for (size_t i = 0; i < chars.size(); i++) {
    int width = -1;
    ASSERT_EQ(FontRenderGlyph(canvas.disco(), chars[i], &width), KV_OK);
    EXPECT_EQ(width, widths[i]) << std::hex << chars[i];
  }
  EXPECT_EQ(FontGlyphRenderCount(), rendered);
  // Drawn, a glyph whose bitmap went is rendered again, at the same advance.
  canvas.disco()->penX = 0;
  ASSERT_EQ(FontRenderGlyph(canvas.disco(), chars[0], nullptr), KV_OK);
  EXPECT_EQ(FontGlyphRenderCount(), rendered + 1);
  EXPECT_DOUBLE_EQ(canvas.disco()->penX, widths[0]);
  // Emptied (the faces or their settings changed), the glyphs go too.
  uint64_t generation = FontGlyphGeneration();
  FontClearCache();
  EXPECT_NE(FontGlyphGeneration(), generation);
  ASSERT_EQ(FontRenderGlyph(canvas.disco(), chars.back(), nullptr), KV_OK);
  EXPECT_EQ(FontGlyphRenderCount(), rendered + 2);
}

// Measuring a character not drawn yet loads its glyph for the advance and
// renders nothing; drawing it later moves the pen by that same advance, in
// both renderings (smooth and one bit).
TEST_F(FontFileTest, AGlyphMeasuredFirstIsNotRenderedAndDrawsAtTheSameAdvance) {
  lib_.LoadShippedFaces();
  Canvas canvas(100, 40, 38);
  for (bool smooth : {true, false}) {
    OptSmoothText(smooth ? OPT_SET : OPT_CLEAR);
    for (uint32_t c : {0x4E2Du, 0x3002u, 0xFF0Cu, static_cast<uint32_t>('a'), static_cast<uint32_t>('W'), 0x01CEu}) {
      FontClearCache();
      long rendered = FontGlyphRenderCount();
      int width = -1;
      ASSERT_EQ(FontRenderGlyph(canvas.disco(), c, &width), KV_OK) << std::hex << c;
      EXPECT_EQ(FontGlyphRenderCount(), rendered) << std::hex << c;
      FontClearCache();
      canvas.disco()->penX = 0;
      ASSERT_EQ(FontRenderGlyph(canvas.disco(), c, nullptr), KV_OK);
      EXPECT_DOUBLE_EQ(canvas.disco()->penX, width) << std::hex << c << (smooth ? " smooth" : " one bit");
    }
  }
}

// The dashes U+2010..U+2015 are pinyin letters while pinyin comes from
// the FreeType face, and other characters when it is stroked: the same code
// point at the same size is then a glyph of the pinyin face sized as a
// letter, or one of the hanzi face sized as a hanzi.  Whichever was made
// first, the other is its own glyph, with its own advance and pixels.
TEST_F(FontFileTest, ADashFromThePinyinFaceAndFromTheHanziFaceAreDifferentGlyphs) {
  lib_.LoadShippedFaces();
  constexpr uint32_t kEmDash = 0x2014;
  struct Drawn {
    int width = -1;
    std::string picture;
  };
  // The dash as the setting draws it: from the pinyin face, or from the
  // hanzi face (with pinyin stroked, no longer a letter).
  auto draw = [](char pinyin) {
    FontSetSettingPY(pinyin == 'f' ? "f" : "p");
    Canvas canvas(60, 40, 40);
    Drawn d;
    KVStatus measured = pinyin == 'f' ? FontRenderGlyph(canvas.disco(), kEmDash, &d.width)
                                      : FontRenderGlyphHanzi(canvas.disco(), kEmDash, &d.width);
    EXPECT_EQ(measured, KV_OK) << pinyin;
    canvas.disco()->penX = 0;
    EXPECT_EQ(pinyin == 'f' ? FontRenderGlyph(canvas.disco(), kEmDash, nullptr)
                            : FontRenderGlyphHanzi(canvas.disco(), kEmDash, nullptr),
              KV_OK);
    d.picture = canvas.Picture();
    return d;
  };
  auto alone = [&](char pinyin) {
    FontClearCache();
    return draw(pinyin);
  };
  const Drawn fromPinyin = alone('f'), fromHanzi = alone('p');
  ASSERT_NE(fromPinyin.width, fromHanzi.width) << "the two faces' dashes should differ at this size";
  for (const char *order : {"fp", "pf"}) {
    FontClearCache();
    draw(order[0]);
    const Drawn second = draw(order[1]);
    const Drawn &want = order[1] == 'f' ? fromPinyin : fromHanzi;
    EXPECT_EQ(second.width, want.width) << "after the other face's dash (" << order << ")";
    EXPECT_EQ(second.picture, want.picture) << "after the other face's dash (" << order << ")";
  }
}

}  // namespace

// Whether some font of the system has a character is answered from the
// character sets of all its fonts, gathered once, on a thread when idle work
// asked for them ahead: the answers are the same either way.
TEST_F(FontFileTest, TheSystemFontsCharactersGatheredOnAThreadAnswerAsInPlace) {
  const uint32_t chars[] = {'A', 0x4E2D, 0x7DEB, 0x21D53, 0x0378, 0xE000, 0x10FFFD, 0x2102};
  std::vector<int> inPlace, ahead;
  FontFileResetForTest();
  for (uint32_t c : chars) inPlace.push_back(FontSomeSystemFontHas(c));
  EXPECT_EQ(FontSystemCoverageOnAThread(), 0);
  FontFileResetForTest();
  FontGatherSystemCoverageAhead();
  FontGatherSystemCoverageAhead();  // (once)
  EXPECT_EQ(FontSystemCoverageOnAThread(), 1);
  for (uint32_t c : chars) ahead.push_back(FontSomeSystemFontHas(c));
  EXPECT_EQ(ahead, inPlace);
  EXPECT_EQ(inPlace[0], 1) << "some font of the system has the letter A";
  // Closing the faces while it is being gathered forgets it.
  FontFileResetForTest();
  FontGatherSystemCoverageAhead();
  FontFileResetForTest();
  EXPECT_EQ(FontSystemCoverageOnAThread(), 0);
  EXPECT_EQ(FontSomeSystemFontHas('A'), 1);
}

namespace {

// Every glyph the shipped faces map, at every pixel size their glyphs take
// in rows of text, dialogs and buttons (and on a doubled screen): where an
// advance is known without loading the glyph it is exactly the advance of
// the glyph loaded and hinted as for drawing; and it is known for every
// ideograph in smooth text, so that laying out a line of hanzi loads none of
// them.  The sizes are dealt out over a few cases that run side by side.
struct ShippedFace {
  const char *path;
  const char *name;
  bool hanzi;  // sized as hanzi (7/8 of the row) or as letters (5/8)
  int share;   // this case's share of the sizes, of `shares`
  int shares;
};
class AdvanceWithoutLoadingTest : public ::testing::TestWithParam<ShippedFace> {};

TEST_P(AdvanceWithoutLoadingTest, IsTheLoadedGlyphsAdvanceForEveryGlyphAtEverySize) {
  const ShippedFace shipped = GetParam();
  std::vector<int> rows;
  for (int P = 10; P <= 72; P++) rows.push_back(P);
  for (int P = 2 * 22; P <= 2 * 72; P += 4) rows.push_back(P);  // the text sizes on a doubled screen
  std::set<int> sizes;
  for (int P : rows) sizes.insert(shipped.hanzi ? 7 * P / 8 : (5 * P + 4) / 8);
  FontFace record{};
  ASSERT_EQ(FontOpenFace(&record, shipped.path, 0), 0) << shipped.path;
  FT_Face face = record.face;
  long quick = 0, ideographs = 0, n = 0;
  for (int v : sizes) {
    if (n++ % shipped.shares != shipped.share) continue;
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(v)), 0);
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index; c = FT_Get_Next_Char(face, c, &index)) {
      const uint32_t cp = static_cast<uint32_t>(c);
      const bool ideograph = UniIsUnifiedIdeograph(cp);
      ideographs += ideograph;
      for (int smooth : {1, 0}) {
        int advance = -1;
        if (!FontAdvanceWithoutLoading(face, cp, index, smooth, &advance)) {
          EXPECT_FALSE(smooth && ideograph) << std::hex << "U+" << cp << std::dec << " at " << v << " px";
          continue;
        }
        quick++;
        ASSERT_EQ(FT_Load_Glyph(face, index, FontGlyphLoadFlags(smooth)), 0);
        ASSERT_EQ(advance, face->glyph->advance.x / 64)
            << std::hex << "U+" << cp << std::dec << " at " << v << " px, " << (smooth ? "smooth" : "one bit");
      }
    }
  }
  EXPECT_EQ(quick, ideographs);
  FT_Done_Face(face);
}

constexpr int kUmingShares = 6;
std::vector<ShippedFace> ShippedFaces() {
  std::vector<ShippedFace> out = {{kInstalledGentium, "Gentium", false, 0, 1}};
  for (int share = 0; share < kUmingShares; share++) out.push_back({kInstalledUming, "Uming", true, share, kUmingShares});
  return out;
}
INSTANTIATE_TEST_SUITE_P(ShippedFaces, AdvanceWithoutLoadingTest, ::testing::ValuesIn(ShippedFaces()),
                         [](const auto &info) {
                           return std::string(info.param.name) + std::to_string(info.param.share);
                         });

// Measuring a line's distinct hanzi loads no glyph once the face's first
// one at the size was checked; the pen still moves by the measured width
// when each is drawn.
TEST_F(FontFileTest, MeasuringManyDistinctHanziLoadsNoGlyph) {
  lib_.LoadShippedFaces();
  Canvas canvas(100, 40, 38);
  std::vector<int> widths;
  int width = -1;
  ASSERT_EQ(FontRenderGlyph(canvas.disco(), 0x4E00, &width), KV_OK);
  const long loads = FontGlyphLoadCount();
  for (uint32_t c = 0x4E01; c < 0x4E01 + 300; c++) {
    ASSERT_EQ(FontRenderGlyph(canvas.disco(), c, &width), KV_OK) << std::hex << c;
    widths.push_back(width);
  }
  EXPECT_EQ(FontGlyphLoadCount(), loads);
  for (uint32_t c = 0x4E01; c < 0x4E01 + 300; c += 37) {
    canvas.disco()->penX = 0;
    ASSERT_EQ(FontRenderGlyph(canvas.disco(), c, nullptr), KV_OK);
    EXPECT_DOUBLE_EQ(canvas.disco()->penX, widths[c - 0x4E01]) << std::hex << c;
  }
}

}  // namespace
