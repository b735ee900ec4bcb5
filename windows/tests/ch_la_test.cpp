// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_la.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_uses.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_show_line.h"
#include "windows/tests/font_fixture.h"

namespace {

using LATest = BlockStoreTest;

TEST_F(LATest, FreshTableHoldsOneRowAtTheStart) {
  LineArray *t = LACreate();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->offsets[0], 0u);
  EXPECT_EQ(t->head, 0);
  EXPECT_EQ(t->topRow, 0);
  EXPECT_EQ(t->topLine, 0u);
  EXPECT_EQ(t->lastBreak, 0);
  LAFree(t);
  LAFree(nullptr);
}

TEST_F(LATest, ResetsKeepOneEntryAndOnlyResetClearsTheTopLine) {
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  LineArray *t = WjLineArray(w);
  auto scramble = [t] {
    t->head = 300;
    t->count = 200;
    t->topRow = 150;
    t->topLine = LA_TOPLINE_UNKNOWN;
    t->offsets[0] = 77;
  };
  scramble();
  LAInitAt(t, 1234);
  EXPECT_EQ(t->head, 0);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->topRow, 0);
  EXPECT_EQ(t->offsets[0], 1234u);
  EXPECT_EQ(t->topLine, LA_TOPLINE_UNKNOWN);  // the caller decides what line that is

  scramble();
  LAResetOf(w);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->offsets[0], 0u);
  EXPECT_EQ(t->topLine, 0u);

  scramble();
  ASSERT_EQ(WjClear(w), KV_OK);  // a cleared text gets a fresh table
  EXPECT_EQ(WjLineArray(w)->count, 1);
  EXPECT_EQ(WjLineArray(w)->offsets[0], 0u);
  WjFree(w);
}

// A text laid out in a Disco of row height 38 with the shipped faces, whose
// rows are 3 hanzi wide.
class LALayoutTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    OptResetFlagsForTest();
    LoadInstalledFaces();
    disco_ = DiscoNew(&colors_, 38);
    ASSERT_NE(disco_, nullptr);
    disco_->markupOn = 1;
    DiscoSetTextX(disco_, 0, 3 * FontDrawCharPlain(disco_, 0x4E2D));
    LASetDiscoForTest(disco_);
    w_ = WjNew();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    WjFree(w_);
    LASetPlainRowsForTest(true);
    LASetDiscoForTest(nullptr);
    DiscoFree(disco_);
    FontFileResetForTest();
    OptResetFlagsForTest();
    BlockStoreTest::TearDown();
  }
  void Text(const std::string &text) {
    ASSERT_EQ(WjAppendStr(w_, text.c_str()), KV_OK);
    LAResetOf(w_);
  }
  LineArray *Table() { return WjLineArray(w_); }
  // Every row start of the text, laid out from scratch.
  std::vector<int64_t> EveryRowStart() {
    LAResetOf(w_);
    std::vector<int64_t> rows = {LAGet(w_, 0)};
    while (LAScrollDown(w_) == KV_OK) rows.push_back(LAGet(w_, 0));
    return rows;
  }
  // The faces and row height the text is laid out with.
  void UseFaces(const char *pinyin, const char *hanzi, int rowHeight) {
    ASSERT_EQ(FontLoadPY(pinyin), KV_OK);
    ASSERT_EQ(FontLoadHZ(hanzi), KV_OK);
    FontSetNameHZ(hanzi);
    DiscoSetRowHeight(disco_, rowHeight);
  }
  // The ring holds consecutive rows of the full layout.
  void ExpectRingIsRun(const std::vector<int64_t> &full, const std::string &what) {
    LineArray *t = Table();
    auto it = std::find(full.begin(), full.end(), (int64_t)LAEntry(t, 0));
    ASSERT_NE(it, full.end()) << what << ": " << LAEntry(t, 0) << " starts no row";
    for (int k = 1; k < t->count; k++) {
      ASSERT_TRUE(++it != full.end() && *it == (int64_t)LAEntry(t, k))
          << what << ": entry " << k << " is " << LAEntry(t, k) << ", not the row after " << LAEntry(t, k - 1);
    }
  }
  // Window rows 0..n-1 as their start offsets.
  std::vector<int64_t> Rows(int n) {
    std::vector<int64_t> out;
    for (int r = 0; r < n; r++) out.push_back(LAGet(w_, r));
    return out;
  }
  bool Reported(const std::string &what) {
    for (const std::string &r : ShowReports())
      if (r.find(what) != std::string::npos) return true;
    return false;
  }

  KVColorPair colors_ = {0, 0xFFFFFF};
  Disco *disco_ = nullptr;
  Wenjian *w_ = nullptr;
};

TEST_F(LALayoutTest, RowsOfShortTexts) {
  LASetDiscoForTest(nullptr);
  EXPECT_EQ(LAGet(w_, 0), 0);  // the first row needs no Disco
  LASetDiscoForTest(disco_);
  EXPECT_EQ(LAGet(w_, 1), -1);  // an empty text has one row

  Text("abc\n");
  EXPECT_EQ(Rows(3), (std::vector<int64_t>{0, 4, -1}));  // the empty last line is a row
  WjClear(w_);
  Text("abc");
  EXPECT_EQ(Rows(2), (std::vector<int64_t>{0, -1}));
  WjClear(w_);
  // Wrapped: three hanzi a row, the newline with the last.
  Text("一二三四五六七\nab\n");
  EXPECT_EQ(Rows(6), (std::vector<int64_t>{0, 9, 18, 22, 25, -1}));
  EXPECT_EQ(LATotalLines(w_), 5u);
}

TEST_F(LALayoutTest, RowsBreakWhereTheFacesAdvancesRunOut) {
  int hanzi = 0, letter = 0;
  ASSERT_EQ(FontRenderGlyph(disco_, 0x4E2D, &hanzi), KV_OK);
  ASSERT_EQ(FontRenderGlyph(disco_, 'a', &letter), KV_OK);
  uint16_t offsets[MARKUP_CELL_ARRAY] = {};
  double xs[MARKUP_CELL_ARRAY] = {};
  int count = 0;
  DiscoSetPenX(disco_, 0);
  DisplayParsedString(disco_, nullptr, "中a", MARKUP_MEASURE, nullptr, offsets, xs, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(xs[1], hanzi);
  EXPECT_EQ(xs[2], hanzi + letter);

  DiscoSetTextX(disco_, 0, hanzi + letter);
  Text("中a中a\n");
  EXPECT_EQ(Rows(3), (std::vector<int64_t>{0, 4, 9}));
  DiscoSetTextX(disco_, 0, hanzi + letter - 1);
  LAResetOf(w_);
  EXPECT_EQ(Rows(5), (std::vector<int64_t>{0, 3, 4, 7, 9}));  // no two cells fit any more
}

// Rows of plain characters are measured from remembered advances, in a piece
// of the text read once for many rows.  They must be the rows the full
// display routine lays out, whatever the text holds and however wide the
// rows are, and again once the text, the row height or the faces changed.
TEST_F(LALayoutTest, PlainRowsAreThoseOfTheFullDisplayRoutine) {
  auto repeat = [](const std::string &piece, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += piece;
    return out;
  };
  struct Case {
    const char *what;
    std::string text;
  };
  const Case cases[] = {
      {"hanzi", repeat("中文的文字和标点符号，一行一行地排列下去。", 40)},
      {"Latin words",
       repeat("English words, with commas and full stops. Then 3.5 and 1,000 more (in brackets) or "
              "dashes-and/slashes; end.", 25)},
      {"mixed", repeat("English words between 中文 and pinyin (zhōngwén) 汉字abc汉字 a,b 字.字 ", 30)},
      {"long words", "start " + std::string(3000, 'x') + " 汉字" + std::string(700, 'y') + "。" + std::string(90, 'z')},
      {"tabs", repeat("汉字\tab\t\tcd 汉字汉字\t", 40)},
      {"markup", repeat("<b>粗体</b> and <i>italic</i> with a \xee\xbf\xbf" "link|button, <a href=x>a link</a>, "
                        "{字|zì} groups and a < b > c.", 20)},
      {"lines and blanks", repeat("short line\n\n   spaces   before and after   \n汉字　汉字　ideographic\n", 20)},
      {"kana, marks and odd bytes",
       repeat("かなカナっゃャ e\xcc\x81 字\xef\xb8\x80 \x80\xff bad 字\xe2\x80\x8b字 \xf0\xa0\x80\x80 ", 30)},
      {"beyond a piece", repeat("汉字汉字汉字汉字汉字汉字汉字。English text follows here and there. ", 1400)},
  };
  int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  auto same = [&](const std::string &what) {
    LASetPlainRowsForTest(false);
    std::vector<int64_t> full = EveryRowStart();
    LASetPlainRowsForTest(true);
    LAForgetKept(w_);
    std::vector<int64_t> plain = EveryRowStart();
    EXPECT_GT(full.size(), 2u) << what;
    EXPECT_EQ(plain, full) << what;
  };
  for (const Case &c : cases) {
    WjClear(w_);
    Text(c.text);
    bool big = c.text.size() > 65536;
    for (int width : {hanzi / 2, 3 * hanzi, 7 * hanzi + 5, 24 * hanzi}) {
      if (big && width < 7 * hanzi) continue;
      DiscoSetTextX(disco_, 0, width);
      same(std::string(c.what) + ", " + std::to_string(width) + " pixels");
    }
  }
  // The remembered piece follows a change of the text; the advances follow
  // the row height and the faces.
  WjClear(w_);
  Text(cases[2].text);
  DiscoSetTextX(disco_, 0, 7 * hanzi + 5);
  same("mixed");
  WjSeek(w_, 300);
  ASSERT_EQ(WjInsertStr(w_, "插入 the words 插入"), KV_OK);
  same("mixed, with words put in");
  DiscoSetRowHeight(disco_, 50);
  same("mixed, taller rows");
  FontClearCache();
  same("mixed, the faces' glyphs forgotten");

  // Measured alone: a plain row is answered; a row holding a tag is left to
  // the full routine; a row whose end lies past the bytes given asks for more.
  DiscoSetRowHeight(disco_, 38);
  DiscoSetPenX(disco_, 0);
  DiscoSetTextX(disco_, 0, 3 * hanzi);
  EXPECT_EQ(MeasurePlainRow(disco_, w_, "一二三四五", 15, true), 9);
  EXPECT_EQ(MeasurePlainRow(disco_, w_, "一二\n三", 10, true), 7);
  EXPECT_EQ(MeasurePlainRow(disco_, w_, "一二", 6, true), 6);
  EXPECT_EQ(MeasurePlainRow(disco_, w_, "一二", 6, false), MARKUP_PLAIN_PAST);
  EXPECT_EQ(MeasurePlainRow(disco_, w_, "一<b>二三四", 15, true), -1);
}

// A pass that lays rows out one after another (a jump, a scroll up, a count,
// laying out ahead) measures plain rows many at a time.  Every row start it
// gives must be one the full display routine gives, for texts mixing hanzi,
// pinyin with tone marks, English, punctuation that may not start or end a
// row, tabs, tags and groups, in two pairs of faces at three sizes and at
// row widths that fall on and beside the characters' edges.
TEST_F(LALayoutTest, RowsOfAPassAreThoseOfTheFullDisplayRoutine) {
  const std::vector<std::string> fragments = {
      "中文", "的", "文字和标点符号", "一行一行地排列下去", "汉字汉字汉字", "學習", "𠀀",
      "，", "。", "、", "；", "：", "？", "！", "）", "”", "》", "（", "“", "《", "……",
      "zhōngwén", "yǔfǎ", "lǜsè", "nǚ", "shēngdiào", "Běijīng", "xuéxí", "ài", "Ǒu", "ǹg",
      "English", "words", "between", "characters", "costing", "1,000", "3.5", "e-mail",
      "and/or", "U.S.", "(brackets)", "[note]", "end.", "Dr.", "x" + std::string(90, 'y'),
      " ", " ", " ", "  ", "　", "\t", "かな", "カナっゃャー", "<b>", "</b>", "<i>粗体</i>",
      "a < b", "{字|zì}", "-", "/", ",", ".", "(", ")", "\n",
  };
  auto randomText = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < 14000) {
      // Lines now and then long enough to hold kept row starts.
      size_t line = random() % 3 == 0 ? 40 + random() % 300 : 4500 + random() % 5000;
      for (size_t start = text.size(); text.size() - start < line;) {
        const std::string &f = fragments[random() % fragments.size()];
        if (f != "\n") text += f;
      }
      text += '\n';
    }
    return text;
  };
  auto repeat = [](const std::string &piece, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  struct Case {
    std::string what, text;
  };
  std::vector<Case> cases = {
      {"prose",
       repeat("子曰：“学而时习之，不亦说乎？有朋自远方来，不亦乐乎？人不知而不愠，不亦君子乎？”"
              "《论语·学而》第一章。今天我们学习（复习）第三课的生词、语法和课文……", 9000) + "\n"},
      {"pinyin and English",
       repeat("Zǐ yuē: “Xué ér shí xí zhī, bù yì yuè hū?” The Master said (Analects 1.1): "
              "is it not a pleasure, after all, to practise what one has learned? ", 9000) + "\n"},
      {"the same line repeated", repeat("中文的文字和标点符号，一行一行地排列下去。Zhōngwén yǔfǎ bù nán, "
                                        "kěshì shēngdiào hěn zhòngyào. English words between 中文 "
                                        "and pinyin (zhōngwén), costing 1,000 yuan. 汉字汉字汉字汉字。",
                                        70000)},
  };
  for (unsigned seed = 1; seed <= 4; seed++) cases.push_back({"random " + std::to_string(seed), randomText(seed)});
  cases.push_back({"a list", randomText(5)});  // its rows after a line's first are indented

  struct Faces {
    const char *pinyin, *hanzi;
    int rowHeight;
  };
  const Faces faces[] = {{kInstalledGentium, kInstalledUming, 38},
                         {"/usr/share/fonts/opentype/unifont/unifont.otf", "/usr/share/fonts/truetype/arphic/ukai.ttc", 27},
                         {kInstalledGentium, kInstalledUming, 51}};
  std::mt19937 random(7);
  for (const Faces &f : faces) {
    ASSERT_NO_FATAL_FAILURE(UseFaces(f.pinyin, f.hanzi, f.rowHeight));
    int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
    for (const Case &c : cases) {
      WjClear(w_);
      Text(c.text);
      WjIsList(w_, c.what == "a list" ? OPT_SET : OPT_CLEAR);
      const uint32_t length = WjLength(w_);
      std::vector<int> widths = {hanzi / 2, 3 * hanzi, 3 * hanzi - 1, 7 * hanzi + 5, 24 * hanzi, 24 * hanzi + 1,
                                 (int)(2 * hanzi + random() % (20 * hanzi))};
      if (c.text.size() > 65536) widths = {24 * hanzi - 1, 31 * hanzi + 3};  // past the piece of 64 KB
      for (int width : widths) {
        DiscoSetTextX(disco_, 0, width);
        std::string what = c.what + ", " + f.hanzi + " " + std::to_string(f.rowHeight) + ", " +
                           std::to_string(width) + " pixels";
        LASetPlainRowsForTest(false);
        LAForgetKept(w_);
        std::vector<int64_t> full = EveryRowStart();
        LASetPlainRowsForTest(true);
        ASSERT_GT(full.size(), 20u) << what;
        LAForgetKept(w_);
        LAResetOf(w_);
        EXPECT_EQ(LATotalLines(w_), full.size()) << what;
        // Jumps far into the text, each from its line's start.
        for (uint32_t target : {length / 5, length / 2 + 17, length - length / 7, length}) {
          LAForgetKept(w_);
          LAResetOf(w_);
          LAScrollTo(w_, target, 0);
          ExpectRingIsRun(full, what + ", a jump to " + std::to_string(target));
        }
        // Scrolling up from the last row lays its line out again from the start.
        LAForgetKept(w_);
        LAInitAt(Table(), (uint32_t)full.back());
        ASSERT_EQ(LAScrollUp(w_), KV_OK) << what;
        ExpectRingIsRun(full, what + ", a scroll up");
        // Laid out ahead: every start kept is a row start.
        LAForgetKept(w_);
        LAResetOf(w_);
        while (LALayOutAheadOf(w_, 50)) {
        }
        std::set<int64_t> starts(full.begin(), full.end());
        EXPECT_GT(LAKeptCount(w_), 0) << what;
        for (int64_t at = LAKeptAtOrBefore(w_, length); at > 0; at = LAKeptAtOrBefore(w_, (uint32_t)at - 1))
          EXPECT_TRUE(starts.count(at)) << what << ": kept " << at << " starts no row";
        // A jump to the end then begins at one of them.
        LAScrollTo(w_, length, 0);
        ExpectRingIsRun(full, what + ", a jump to the end once laid out ahead");
      }
    }
  }
}

// Rows that start in a run of unified ideographs of one width are counted,
// once a pass has read the run, without the text being read again, and the
// runs move with changes of the text.  Every row start must still be one the
// full display routine gives: in lines of hanzi alone and of hanzi broken by
// punctuation that may not start or end a row, by characters of other
// widths (Latin, full-width forms, an astral hanzi, an ideographic space,
// kana) and by tags, in two pairs of faces (one checked with the vector
// form, one with the scalar form), at widths on and one pixel beside a
// multiple of the hanzi's advance, and right after changes inside the runs.
TEST_F(LALayoutTest, RowsInRunsOfIdeographsAreThoseOfTheFullDisplayRoutine) {
  auto line = [](unsigned seed, size_t bytes, const std::vector<std::string> &breaks) {
    std::mt19937 random(seed);
    const std::string ideographs = "一二三四五六七八九十中文字学习汉语";
    std::string text;
    while (text.size() < bytes) {
      size_t run = breaks.empty() ? bytes : 1 + random() % 90;
      for (size_t i = 0; i < run && text.size() < bytes; i++) text += ideographs.substr(3 * (random() % 17), 3);
      if (!breaks.empty()) text += breaks[random() % breaks.size()];
    }
    return "短行\n" + text + "\n短行\n";
  };
  struct Case {
    std::string what, text;
  };
  const Case cases[] = {
      {"hanzi alone", line(1, 15000, {})},
      {"punctuation", line(2, 15000, {"，", "。", "、", "？", "！", "）", "”", "》", "（", "“", "《", "……"})},
      {"other widths", line(3, 15000, {"a", "Ａ", "𠀀", "　", "ー", "字a字", "1,000", "ゃ"})},
      {"tags", line(4, 15000, {"<b>", "</b>", "{字|zì}", "<i>粗</i>"})},
  };
  struct Faces {
    const char *pinyin, *hanzi;
    int rowHeight;
    bool vector;
  };
  const Faces faces[] = {{kInstalledGentium, kInstalledUming, 38, true},
                         {"/usr/share/fonts/opentype/unifont/unifont.otf", "/usr/share/fonts/truetype/arphic/ukai.ttc", 27,
                          false}};
  // A change inside the line, at a character's start near `part` of it.
  struct Change {
    const char *what;
    double part;
    const char *put;
    bool takeOneOut;
  };
  const Change changes[] = {{"a hanzi put in", 0.5, "甲", false}, {"a comma put in", 0.3, "，", false},
                            {"a character taken out", 0.7, "", true}, {"a letter put in", 0.8, "a", false},
                            {"a tag put in", 0.2, "<b>", false}, {"a newline put in", 0.6, "\n", false}};
  auto allRows = [&] {
    LASetPlainRowsForTest(false);
    std::vector<int64_t> rows = EveryRowStart();
    LASetPlainRowsForTest(true);
    return rows;
  };
  // The rows as passes give them, with the runs their text holds.
  auto check = [&](const std::vector<int64_t> &full, const std::vector<uint32_t> &targets, const std::string &what) {
    LAResetOf(w_);
    EXPECT_EQ(LATotalLines(w_), full.size()) << what;
    for (uint32_t target : targets) {
      LAResetOf(w_);
      LAScrollTo(w_, target, 0);
      ExpectRingIsRun(full, what + ", a jump to " + std::to_string(target));
    }
  };
  auto charStart = [&](double part) {
    std::vector<char> bytes(WjLength(w_) + 1);
    WjSeek(w_, 0);
    TwxtCopyOut(WjTwxt(w_), bytes.data(), WjLength(w_), bytes.size());
    uint32_t at = (uint32_t)(part * WjLength(w_));
    while ((bytes[at] & 0xC0) == 0x80) at++;
    return at;
  };
  std::mt19937 random(11);
  for (const Faces &f : faces) {
    ASSERT_NO_FATAL_FAILURE(UseFaces(f.pinyin, f.hanzi, f.rowHeight));
    MarkupSetVectorRunsForTest(f.vector);
    const int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
    for (const Case &c : cases) {
      for (int width : {3 * hanzi - 1, 3 * hanzi, 3 * hanzi + 1, 24 * hanzi - 1, 24 * hanzi, 24 * hanzi + 1,
                        (int)(2 * hanzi + random() % (20 * hanzi))}) {
        WjClear(w_);
        Text(c.text);
        DiscoSetTextX(disco_, 0, width);
        std::string what = c.what + ", " + f.hanzi + " " + std::to_string(f.rowHeight) + ", " +
                           std::to_string(width) + " pixels";
        std::vector<int64_t> full = allRows();
        ASSERT_GT(full.size(), 20u) << what;
        // Laid out ahead: the runs are read once, then counted.
        LAForgetKept(w_);
        LAResetOf(w_);
        while (LALayOutAheadOf(w_, 50)) {
        }
        uint32_t length = WjLength(w_);
        check(full, {length / 4, length / 2 + 1, length - 40, length}, what + ", laid out ahead");
        // Changes inside the runs, each followed at once by jumps past it
        // (only narrow and wide rows: each needs the full layout again).
        if (width != 3 * hanzi + 1 && width != 24 * hanzi) continue;
        for (const Change &change : changes) {
          uint32_t at = charStart(change.part);
          WjSeek(w_, at);
          if (change.takeOneOut) {
            char bytes[8] = {};
            TwxtCopyOut(WjTwxt(w_), bytes, 4, sizeof bytes);
            ASSERT_EQ(WjDelete(w_, (uint32_t)std::max(1, Utf8CharLen(bytes))), KV_OK);
          } else {
            ASSERT_EQ(WjInsertStr(w_, change.put), KV_OK);
          }
          std::string changed = what + ", " + change.what + " at " + std::to_string(at);
          std::vector<int64_t> after = allRows();
          length = WjLength(w_);
          check(after, {at + 2000, length - 3000, length}, changed);
          while (LALayOutAheadOf(w_, 50)) {
          }
          check(after, {at + 1000, length}, changed + ", laid out ahead again");
        }
      }
    }
  }
  MarkupSetVectorRunsForTest(true);
}

TEST_F(LALayoutTest, RefusedRowsAreReported) {
  Text("abc\n");
  EXPECT_EQ(LAGet(w_, -1), -1);
  EXPECT_TRUE(Reported("LAGet row<topRow"));
  EXPECT_EQ(LAGet(w_, LA_NLINES), -1);
  EXPECT_TRUE(Reported("LA_NLINES"));
  LASetDiscoForTest(nullptr);
  EXPECT_EQ(LAGet(w_, 1), -1);
  EXPECT_TRUE(Reported("D NULL in LineArrayGetWithExS"));
  LASetDiscoForTest(disco_);

  EXPECT_EQ(LASetRow(w_, 3, 0), KV_NOT_OK);
  EXPECT_TRUE(Reported("L-1001"));
  EXPECT_EQ(LASetRow(w_, 3, 7), KV_NOT_OK);  // row 1 and 2 unknown
  EXPECT_TRUE(Reported("L-1002"));
  EXPECT_EQ(LASetRow(w_, 1, 4), KV_OK);
  EXPECT_EQ(Table()->count, 2);
  EXPECT_EQ(LASetRow(w_, 0, 0), KV_OK);  // the first row may start at 0
  EXPECT_EQ(Table()->count, 1);
  LAMakeVisible(w_, 0, 0);
  EXPECT_TRUE(Reported("L-1006"));
}

TEST_F(LALayoutTest, ScrollingKeeps512EntriesAndReLaysOutBackwards) {
  std::string text;
  std::vector<uint32_t> starts;
  for (int i = 0; i < 700; i++) {
    starts.push_back((uint32_t)text.size());
    text += "l" + std::to_string(i) + "\n";
  }
  Text(text);
  for (int i = 0; i < 600; i++) ASSERT_EQ(LAScrollDown(w_), KV_OK) << i;
  EXPECT_EQ(Table()->count, LA_NLINES);
  EXPECT_EQ(LAGet(w_, 0), starts[600]);
  EXPECT_EQ(LAGet(w_, 2), starts[602]);
  EXPECT_EQ(LATopLine(w_), 600u);
  for (int i = 0; i < 600; i++) ASSERT_EQ(LAScrollUp(w_), KV_OK) << i;
  EXPECT_EQ(LAGet(w_, 0), 0);
  EXPECT_EQ(LATopLine(w_), 0u);
  EXPECT_EQ(LAScrollUp(w_), KV_NOT_OK);  // at the start
  // At the end: the empty last line is the last row.
  LAScrollToLine(w_, 700);
  EXPECT_EQ(LAGet(w_, 0), (int64_t)text.size());
  EXPECT_EQ(LAScrollDown(w_), KV_NOT_OK);
  EXPECT_EQ(LATotalLines(w_), 701u);
}

TEST_F(LALayoutTest, ScrollingUpWithinAWrappedLine) {
  Text("x\n一二三四五六七八九十\n");  // rows 0, 2, 11, 20, 29, 33 (empty)
  LARestartAt(w_, 29);  // the table starts at the line before: 2
  EXPECT_EQ(LAGet(w_, 0), 2);
  EXPECT_EQ(LATopLine(w_), LA_TOPLINE_UNKNOWN);
  EXPECT_EQ(LATopLineCompute(w_), 1u);
  LAScrollTo(w_, 29, 0);
  EXPECT_EQ(LAGet(w_, 0), 29);
  LAInitAt(Table(), 29);  // forget the rows above
  Table()->topLine = LA_TOPLINE_UNKNOWN;
  ASSERT_EQ(LAScrollUp(w_), KV_OK);
  EXPECT_EQ(LAGet(w_, 0), 20);
  ASSERT_EQ(LAScrollUp(w_), KV_OK);
  ASSERT_EQ(LAScrollUp(w_), KV_OK);
  EXPECT_EQ(LAGet(w_, 0), 2);
  ASSERT_EQ(LAScrollUp(w_), KV_OK);  // into the line before
  EXPECT_EQ(LAGet(w_, 0), 0);
}

// A layout at another width (a window resized, a text size changed) keeps
// the text that was at the top in view: the top row is the row that holds
// it now, whose start may lie before it, and a count of the rows above
// (the scroll bar's) finds the top where it stands.
TEST_F(LALayoutTest, ARelayoutAtAnotherWidthStartsAtTheRowHoldingTheOldTop) {
  Text("x\n一二三四五六七八九十\nab\n");
  int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  struct Case {
    int width;     // in hanzi; laid out at 3 before
    uint32_t top;  // the old top, a row start at 3
    int64_t row;   // the start of the row holding it
    uint64_t line;
  } cases[] = {
      {4, 20, 14, 2},  // rows 0, 2, 14, 26, 33, 36
      {4, 11, 2, 1},
      {2, 29, 26, 5},  // rows 0, 2, 8, 14, 20, 26, 33, 36
      {3, 29, 29, 4},  // the same width: nothing moves
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " hanzi, top " + std::to_string(c.top));
    DiscoSetTextX(disco_, 0, c.width * hanzi);
    std::vector<int64_t> full = EveryRowStart();
    DiscoSetTextX(disco_, 0, 3 * hanzi);
    LAResetOf(w_);
    LAScrollTo(w_, c.top, 0);
    ASSERT_EQ(LAGet(w_, 0), c.top);
    DiscoSetTextX(disco_, 0, c.width * hanzi);
    LARelayout(w_);
    EXPECT_EQ(LAGet(w_, 0), c.row);
    ExpectRingIsRun(full, "after the relayout");
    EXPECT_EQ(LATopLineCompute(w_), c.line);
    EXPECT_EQ(LAGet(w_, 0), c.row);
  }
}

// Text put in front of the top (a paged list's page before) moves the top
// row's start on: the table no longer knows its line, and scrolling up from
// there counts no line below the first.
TEST_F(LALayoutTest, ATopRowSetAnewHasItsLineCountedAgain) {
  Text("a\nb\nc\nd\n");
  LAResetOf(w_);
  ASSERT_EQ(LATopLine(w_), 0u);
  ASSERT_EQ(LASetRow(w_, 0, 4), KV_OK);  // as if "a\nb\n" came in front
  EXPECT_EQ(LATopLine(w_), LA_TOPLINE_UNKNOWN);
  ASSERT_EQ(LAScrollUp(w_), KV_OK);
  EXPECT_EQ(LAGet(w_, 0), 2);
  EXPECT_EQ(LATopLineCompute(w_), 1u);
}

TEST_F(LALayoutTest, ScrollingUpALineOfMoreRowsThanTheRingHolds) {
  std::string line;
  for (int i = 0; i < 600 * 3; i++) line += "中";  // 600 rows of 9 bytes
  Text(line + "\n");
  LAInitAt(Table(), 550 * 9);  // the top row deep inside the line, nothing above
  Table()->topLine = LA_TOPLINE_UNKNOWN;
  ASSERT_EQ(LAScrollUp(w_), KV_OK);
  EXPECT_EQ(Table()->count, LA_NLINES);  // the last 512 rows laid out, the top the next-to-last
  EXPECT_EQ(Table()->topRow, LA_NLINES - 2);
  EXPECT_EQ(LAGet(w_, 0), 549 * 9);
  EXPECT_EQ(LAGet(w_, 1), 550 * 9);
  int ups = 1;
  while (LAScrollUp(w_) == KV_OK) ups++;
  EXPECT_EQ(ups, 550);
  EXPECT_EQ(LAGet(w_, 0), 0);
}

TEST_F(LALayoutTest, RowOfAnOffset) {
  Text("一二三四\nab");  // rows 0, 9, 13 (unterminated)
  struct Case {
    uint32_t offset;
    int rows;
    int row;
  } cases[] = {{0, 5, 0}, {8, 5, 0}, {9, 5, 1}, {12, 5, 1}, {13, 5, 2},
               {15, 5, 2},  // the end of the unterminated last line
               {13, 2, -2}, {9, 1, -2}};
  for (const Case &c : cases) EXPECT_EQ(LARowOf(w_, c.offset, c.rows), c.row) << c.offset;
  WjClear(w_);
  Text("abc\n");
  EXPECT_EQ(LARowOf(w_, 4, 5), 1);
  EXPECT_EQ(LARowOf(w_, 3, 5), 0);
}

TEST_F(LALayoutTest, MakeVisibleCentresAFarOffset) {
  std::string text;
  std::vector<uint32_t> starts;
  for (int i = 0; i < 300; i++) {
    starts.push_back((uint32_t)text.size());
    text += "r" + std::to_string(100 + i) + "\n";
  }
  Text(text);
  LAMakeVisible(w_, starts[150] + 1, 10);
  EXPECT_EQ(LARowOf(w_, starts[150] + 1, 10), 5);
  EXPECT_EQ(LAGet(w_, 0), starts[145]);
  LAMakeVisible(w_, starts[148], 10);  // visible: nothing moves
  EXPECT_EQ(LAGet(w_, 0), starts[145]);
  LAMakeVisible(w_, starts[299], 10);  // near the end the text fills the window
  EXPECT_EQ(LAGet(w_, 9), (int64_t)text.size());
  EXPECT_NE(LARowOf(w_, starts[299], 10), -2);
  LAMakeVisible(w_, starts[3], 1);
  EXPECT_EQ(LAGet(w_, 0), starts[3]);
  LAScrollTo(w_, 0, 4);  // offset 0 resets
  EXPECT_EQ(Table()->count, 1);
  EXPECT_EQ(LAGet(w_, 0), 0);
}

TEST_F(LALayoutTest, RecalculateKeepsTheSelectionInView) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "s" + std::to_string(10 + i) + "\n";  // 4 bytes a line
  Text(text);
  LAScrollToLine(w_, 10);
  WjSetSel(w_, 42, 42);  // on line 10: the top stays
  LARecalculate(w_, 5);
  EXPECT_EQ(LAGet(w_, 0), 40);
  WjSetSel(w_, 200, 200);  // line 50: brought into the last row
  LARecalculate(w_, 5);
  EXPECT_EQ(LARowOf(w_, 200, 5), 4);
  WjSetSel(w_, 8, 8);  // above the top: it becomes the top row
  LARecalculate(w_, 5);
  EXPECT_EQ(LAGet(w_, 0), 8);
}

// A selection from the top row to far below it (an Undo that gives a big
// change back selected) brings its end into the last row, as a scroll down
// to it from the top does, without laying out the rows between one by one.
TEST_F(LALayoutTest, RecalculateBringsAFarSelectionEndIntoTheLastRow) {
  OptRowFlag(OPT_SET);
  std::string text;
  for (int i = 0; i < 40000; i++) text += i % 7 ? "s" + std::to_string(i) + "\n" : "{a|b}c\n";
  Text(text);
  for (uint32_t end : {(uint32_t)text.size() - 1, (uint32_t)text.size() - 40, (uint32_t)text.size() - 47,
                       (uint32_t)text.size() / 2 + 51}) {
    SCOPED_TRACE(end);
    // Scrolled down to from the top; a pair that comes to the top shows
    // its lower row there.
    LAResetOf(w_);
    uint64_t laidOut = LARowsLaidOutForTest();
    LAScrollToRow(w_, end, 4);
    if (LAGet(w_, 0) == LAGet(w_, 1)) LAScrollDown(w_);
    uint64_t scrolling = LARowsLaidOutForTest() - laidOut;
    std::vector<int64_t> scrolled = Rows(6);
    LAResetOf(w_);
    WjSetSel(w_, 0, end);
    laidOut = LARowsLaidOutForTest();
    LARecalculate(w_, 5);
    EXPECT_LT(LARowsLaidOutForTest() - laidOut, scrolling / 4);
    EXPECT_EQ(Rows(6), scrolled);
  }
}

TEST_F(LALayoutTest, AnnotationLinesTakeTwoRowsAndAreNeverSplitAcrossPages) {
  OptRowFlag(OPT_SET);
  Text("x\n{a|b}y\nz\n");  // lines at 0, 2 (annotation), 9; the empty last at 11
  EXPECT_EQ(Rows(6), (std::vector<int64_t>{0, 2, 2, 9, 11, -1}));
  EXPECT_EQ(LARowOf(w_, 2, 6), 2);  // the lower row
  EXPECT_EQ(LATotalLines(w_), 5u);
  // Two rows a page: the first page ends a row early.
  EXPECT_EQ(LAPageBreakAt(w_, 0, 2, nullptr), 1);
  EXPECT_EQ(LAPageBreakAt(w_, 1, 2, nullptr), 0);
  EXPECT_EQ(LAPageBreakAt(w_, 2, 2, nullptr), 1);
  EXPECT_EQ(LACountPages(w_, 5, 2), 3);
  uint32_t pages[4] = {};
  EXPECT_EQ(LAPageOffsets(w_, pages, 4, 2), 3);
  EXPECT_EQ(pages[0], 0u);
  EXPECT_EQ(pages[1], 2u);
  EXPECT_EQ(pages[2], 9u);
  EXPECT_EQ(LAPageStart(w_, 2, 2), 1);
  EXPECT_EQ(LATopLine(w_), 1u);
  // Scrolling passes both rows of the pair.
  LAResetOf(w_);
  ASSERT_EQ(LAScrollDown(w_), KV_OK);
  ASSERT_EQ(LAScrollDown(w_), KV_OK);
  EXPECT_EQ(LAGet(w_, 0), 2);
  EXPECT_EQ(LAGet(w_, 1), 9);
}

// Pages of p rows from every row start of the text (EveryRowStart): the
// last line of each page, a page one row shorter where its last row and
// the next are the two rows of an annotation line.  Lines past the text
// go on in pages of p rows up to `lines`.
std::vector<int64_t> PageEnds(const std::vector<int64_t> &rows, int p, int64_t lines) {
  std::vector<int64_t> ends;
  for (int64_t b = 0; b < lines;) {
    int64_t end = b + p - 1;
    if (p >= 2 && end + 1 < (int64_t)rows.size() && rows[end] == rows[end + 1]) end--;
    ends.push_back(end);
    b = end + 1;
  }
  return ends;
}

TEST_F(LALayoutTest, PageBreaksAreThoseOfTheRowsLaidOutOneByOne) {
  OptRowFlag(OPT_SET);
  // Wrapped lines, annotation lines (two rows each) where a page may end,
  // short lines and an empty one.
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < 600; i++) {
    switch (random() % 4) {
      case 0: text += "{yi|一}二\n"; break;
      case 1: text += "中文的文字和标点符号\n"; break;
      case 2: text += std::to_string(i) + "\n"; break;
      default: text += "\n";
    }
  }
  Text(text);
  const std::vector<int64_t> rows = EveryRowStart();
  const int64_t lines = (int64_t)rows.size() + 9;  // and a few past the end
  for (int p : {1, 2, 3, 5, 7}) {
    SCOPED_TRACE("rows a page: " + std::to_string(p));
    std::vector<int64_t> ends = PageEnds(rows, p, lines);
    std::set<int64_t> breaks(ends.begin(), ends.end());
    LAScrollToLine(w_, 40);
    std::vector<int64_t> table = Rows(6);
    // Lines asked in order, backwards and at random: the answers are the
    // same, and the window's table stays where it is.
    std::vector<int64_t> order;
    for (int64_t l = 0; l < lines; l++) order.push_back(l);
    for (int64_t l = lines - 1; l >= 0; l--) order.push_back(l);
    for (int i = 0; i < 200; i++) order.push_back((int64_t)(random() % lines));
    for (int64_t line : order) {
      ASSERT_EQ(LAPageBreakAt(w_, line, p, nullptr), breaks.count(line) ? 1 : 0) << "line " << line;
      auto end = std::lower_bound(ends.begin(), ends.end(), line);
      if (end != ends.end()) {
        ASSERT_EQ(LAPageEnd(w_, line, p), *end) << "line " << line;
      }
    }
    EXPECT_EQ(Rows(6), table);
    EXPECT_EQ(LATopLine(w_), 40u);
    for (int64_t n : {(int64_t)0, (int64_t)1, (int64_t)rows.size(), lines}) {
      int64_t pages = 1 + std::count_if(ends.begin(), ends.end(), [n](int64_t e) { return e < n - 1; });
      EXPECT_EQ(LACountPages(w_, n, p), pages) << n << " lines";
    }
    std::vector<uint32_t> offsets(ends.size() + 2);
    int64_t filled = LAPageOffsets(w_, offsets.data(), (int64_t)offsets.size(), p);
    int64_t first = 0, k = 0;
    for (int64_t end : ends) {
      if (first >= (int64_t)rows.size()) break;
      ASSERT_LT(k, filled);
      EXPECT_EQ(offsets[k++], (uint32_t)rows[first]) << "page " << k;
      first = end + 1;
    }
    EXPECT_EQ(filled, k);
    EXPECT_EQ(LAPageStart(w_, 50, p), *std::prev(std::lower_bound(ends.begin(), ends.end(), 50)) + 1);
    EXPECT_EQ(LATopLine(w_), (uint64_t)LAPageStart(w_, 50, p));
  }
  // Far back after the end: the walk starts at a page passed on the way,
  // not at the text's start.
  ASSERT_GT(rows.size(), 1000u);
  LAPageBreakAt(w_, lines - 1, 2, nullptr);
  uint64_t laidOut = LARowsLaidOutForTest();
  LAPageBreakAt(w_, 900, 2, nullptr);
  EXPECT_LT(LARowsLaidOutForTest() - laidOut, 300u);
  // The top line of a table restarted inside the text, counted down from
  // those pages: the line of the top row, the lower row of an annotation
  // line included.
  for (int64_t line : {(int64_t)0, (int64_t)1, (int64_t)255, (int64_t)700, (int64_t)rows.size() - 1}) {
    for (int64_t l = line; l < line + 3 && l < (int64_t)rows.size(); l++) {
      LAScrollToLine(w_, (uint64_t)l);
      std::vector<int64_t> shown = Rows(4);
      Table()->topLine = LA_TOPLINE_UNKNOWN;
      EXPECT_EQ(LATopLineCompute(w_), (uint64_t)l);
      EXPECT_EQ(Rows(4), shown) << "line " << l;
    }
  }
  // A change before the page found last: the pages are those of the text now.
  LAPageBreakAt(w_, 200, 3, nullptr);
  WjSeek(w_, 0);
  ASSERT_EQ(WjInsert(w_, "{a|b}\n", 6), KV_OK);
  std::vector<int64_t> ends = PageEnds(EveryRowStart(), 3, 220);
  for (int64_t line = 150; line < 220; line++)
    ASSERT_EQ(LAPageBreakAt(w_, line, 3, nullptr), std::count(ends.begin(), ends.end(), line) ? 1 : 0) << line;
}

// The page found last is kept to go on from: after the rows a page holds
// or the layout changed (a pair of rows falls elsewhere), the pages are
// those counted afresh from the top.
TEST_F(LALayoutTest, PageBreaksFollowAChangeOfPageLengthOrLayout) {
  OptRowFlag(OPT_SET);
  std::string text;
  for (int i = 0; i < 30; i++) text += i % 3 == 0 ? "{a|b}y\n" : "一二三四五六七\n";
  Text(text);
  int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  auto breaksAfter10 = [&](int perPage) {
    std::vector<int> out;
    for (int line = 11; line < 40; line++) out.push_back(LAPageBreakAt(w_, line, perPage, nullptr));
    return out;
  };
  struct Case {
    const char *what;
    int widthBefore, perPageBefore, widthAfter, perPageAfter;  // widths in hanzi
  } cases[] = {
      {"a page of more rows", 3, 5, 3, 7},
      {"rows of another width", 2, 3, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DiscoSetTextX(disco_, 0, c.widthAfter * hanzi);
    LAResetOf(w_);
    std::vector<int> fresh = breaksAfter10(c.perPageAfter);
    DiscoSetTextX(disco_, 0, c.widthBefore * hanzi);
    LAResetOf(w_);
    LAPageBreakAt(w_, 10, c.perPageBefore, nullptr);
    if (c.widthAfter != c.widthBefore) {
      DiscoSetTextX(disco_, 0, c.widthAfter * hanzi);
      LARelayout(w_);
    }
    EXPECT_EQ(breaksAfter10(c.perPageAfter), fresh);
  }
}

// A list that fills itself as it is read: each fetch adds two lines.
int fetchesLeft = 0;
KVStatus TwoMoreLines(Wenjian *w) {
  if (fetchesLeft == 0) return KV_NOT_OK;
  fetchesLeft--;
  WjAppendStr(w, "more\nmore\n");
  return KV_OK;
}

TEST_F(LALayoutTest, LayoutFetchesMoreContentOfAList) {
  UUResetForTest();
  Uses *uses = UUNew();
  ASSERT_NE(uses, nullptr);
  UUSetAppendFiller(uses, TwoMoreLines);
  WjSetUses(w_, uses);
  fetchesLeft = 3;
  EXPECT_EQ(LAGet(w_, 5), 25);  // the sixth line, fetched on the way
  EXPECT_EQ(LATotalLines(w_), 7u);  // six lines and the empty last one
  EXPECT_EQ(fetchesLeft, 0);
  WjSetUses(w_, nullptr);
  UUFree(uses);
  UUResetForTest();
}

// ---- row starts kept inside long lines ----------------------------------------------------

// Two long lines of hanzi, letters and spaces (rows of unequal byte lengths)
// between short ones.
std::string LongLines(size_t each) {
  const std::string piece = "一二三ab四 五六cd七八九 efg十";
  std::string first, second;
  while (first.size() < each) first += piece;
  while (second.size() < each) second += "甲乙 hij丙丁" + std::to_string(second.size() % 7);
  return "head\n" + first + "\nmiddle\n" + second + "\ntail\n";
}

// Every row start of the text, laid out from its start in a table of its own.
std::vector<int64_t> AllRowStarts(Wenjian *w) {
  LAResetOf(w);
  std::vector<int64_t> out = {LAGet(w, 0)};
  while (LAScrollDown(w) == KV_OK) out.push_back(LAGet(w, 0));
  LAResetOf(w);
  return out;
}

std::vector<int64_t> KeptStarts(Wenjian *w) {
  std::vector<int64_t> out;
  for (int64_t k = LAKeptAtOrBefore(w, WjLength(w)); k >= 0;
       k = k == 0 ? -1 : LAKeptAtOrBefore(w, (uint32_t)k - 1))
    out.push_back(k);
  std::reverse(out.begin(), out.end());
  return out;
}

// The rows from window row 0 on continue the reference layout from where
// the table starts.
void ExpectRowsOfReference(Wenjian *w, const std::vector<int64_t> &reference, int rows) {
  int64_t top = LAGet(w, 0);
  auto at = std::find(reference.begin(), reference.end(), top);
  ASSERT_NE(at, reference.end()) << "row 0 starts at " << top << ", not a row start";
  for (int r = 1; r < rows && at + r < reference.end(); r++)
    ASSERT_EQ(LAGet(w, r), *(at + r)) << "row " << r << " below " << top;
}

// The row starts kept in w serve as those of a layout on demand of the same
// text (`fresh`) would: each is a row start (of `reference`, the fresh
// text's rows), and one lies within LA_KEEP_SPACING (and a row) before
// each start the layout on demand keeps.  (After a change they may be
// another choice of rows than a fresh layout's.)
void ExpectKeptStartsServe(Wenjian *w, Wenjian *fresh, const std::vector<int64_t> &reference) {
  std::vector<int64_t> kept = KeptStarts(w), wanted = KeptStarts(fresh);
  for (int64_t k : kept)
    ASSERT_TRUE(std::binary_search(reference.begin(), reference.end(), k)) << k << " is not a row start";
  for (int64_t f : wanted) {
    auto at = std::upper_bound(kept.begin(), kept.end(), f);
    ASSERT_TRUE(at != kept.begin() && f - *(at - 1) <= (int64_t)LA_KEEP_SPACING + 32)
        << "no kept start shortly before " << f;
  }
}

// After a change in a long line laid out ahead, the work goes back to a
// row start before it and stops laying the line out once its rows meet the
// row starts kept before the change: those after it stay, and still serve
// as a layout on demand's of the changed text.  (The old way laid the rest
// of the line out again: 510-1200 steps here.)
TEST_F(LALayoutTest, AChangeInALongLineIsLaidOutAgainOnlyUntilItsRowsMeetTheOldOnes) {
  const std::string text = LongLines(120000);
  const uint32_t firstLine = 5, second = (uint32_t)text.find("\nmiddle\n") + 8;
  // Each piece of the first line is 39 bytes and starts with a hanzi.
  struct Case {
    const char *what;
    std::function<void(Wenjian *)> edit;
    int mostSlices;
  } cases[] = {
      {"a word typed in the middle", [&](Wenjian *w) { WjSeek(w, firstLine + 39 * 1500); WjInsertStr(w, "插入 ab"); }, 150},
      {"a hanzi deleted", [&](Wenjian *w) { WjSeek(w, firstLine + 39 * 1600); WjDelete(w, 3); }, 150},
      {"typed in both long lines",
       [&](Wenjian *w) {
         WjSeek(w, second + 70000);
         WjInsertStr(w, "q");
         WjSeek(w, firstLine + 39 * 700);
         WjInsertStr(w, "x y");
       },
       250},
      {"two changes close together",
       [&](Wenjian *w) {
         WjSeek(w, firstLine + 39 * 1500);
         WjInsertStr(w, "k");
         WjSeek(w, firstLine + 39 * 1500 + 2000);
         WjDelete(w, 3);
       },
       150},
      {"a line split", [&](Wenjian *w) { WjSeek(w, firstLine + 39 * 1000); WjInsertStr(w, "\n"); }, 150},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjClear(w_);
    Text(text);
    int slices = 0;
    while (LALayOutAheadOf(w_, 1) && slices < 100000) slices++;
    ASSERT_GT(LAKeptCount(w_), 40);
    c.edit(w_);
    // One step of at most 16 rows a call.
    slices = 0;
    while (LALayOutAheadOf(w_, 0) && slices < 100000) slices++;
    EXPECT_LE(slices, c.mostSlices) << "the rest of the line laid out again";
    Wenjian *fresh = WjNew();
    ASSERT_EQ(WjAppendStr(fresh, WjWholeText(w_).c_str()), KV_OK);
    std::vector<int64_t> reference = AllRowStarts(fresh);
    ExpectKeptStartsServe(w_, fresh, reference);
    WjFree(fresh);
    // A jump anywhere into the long lines lays out the same rows.
    for (uint32_t deep : {firstLine + 39 * 1500 + 3000, second + 90000}) {
      LARestartAt(w_, deep);
      EXPECT_LE(deep - LAGet(w_, 0), LA_KEEP_SPACING + 200u);
      ExpectRowsOfReference(w_, reference, 30);
    }
  }
}

// A jump deep into a long line uses what other layouts learnt: made after a
// change, before the idle work went back to it, the jump's rows stop being
// laid out once they meet the row starts kept before the change; and the
// idle work, meeting the row starts a jump kept, passes the rows the jump
// laid out.  (The old way laid out every row up to the jump's target, and
// the idle work the whole line again.)
TEST_F(LALayoutTest, JumpsAndTheIdleWorkPassRowsOtherLayoutsKnow) {
  const std::string text = LongLines(120000);
  const uint32_t firstLine = 5, change = firstLine + 39 * 1500, deep = firstLine + 39 * 2900;
  const uint64_t rowsToDeep = (deep - change) / 9;  // rows of 3 hanzi or letters
  Text(text);
  while (LALayOutAheadOf(w_, 1)) {
  }
  WjSeek(w_, change);
  ASSERT_EQ(WjInsertStr(w_, "插入 ab"), KV_OK);
  Wenjian *fresh = WjNew();
  ASSERT_EQ(WjAppendStr(fresh, WjWholeText(w_).c_str()), KV_OK);
  std::vector<int64_t> reference = AllRowStarts(fresh);
  WjFree(fresh);
  uint64_t before = LARowsLaidOutForTest();
  LAScrollTo(w_, deep, 0);
  EXPECT_LT(LARowsLaidOutForTest() - before, rowsToDeep / 4) << "every row up to the target laid out";
  ExpectRowsOfReference(w_, reference, 30);
  EXPECT_LE(deep - LAGet(w_, 0), 200u);

  // The idle work goes back to the change, meets the row starts the jump
  // kept and goes on after them.
  before = LARowsLaidOutForTest();
  while (LALayOutAheadOf(w_, 1)) {
  }
  EXPECT_LT(LARowsLaidOutForTest() - before, rowsToDeep / 4 + (firstLine + 120000 - deep) / 9 + 500)
      << "the rows the jump laid out laid out again";
  LARestartAt(w_, deep + 3000);
  EXPECT_LE(deep + 3000 - LAGet(w_, 0), LA_KEEP_SPACING + 200u);
  ExpectRowsOfReference(w_, reference, 30);
}

// The table laid out again after a change, with the caret at `at`, and the
// rows of a window of 12 rows drawn, as a key typed in a window does.
void ShowChange(Wenjian *w, uint32_t at) {
  WjSetSel(w, at, at);
  LARecalculate(w, 12);
  for (int r = 0; r < 12; r++) LAGet(w, r);
}

// Characters typed one at a time at `at`, each shown.  Answers the caret.
uint32_t TypeShown(Wenjian *w, uint32_t at, const std::string &keys) {
  for (size_t i = 0; i < keys.size();) {
    int n = std::max(1, Utf8CharLen(keys.c_str() + i));
    WjSeek(w, at);
    EXPECT_EQ(WjInsertStr(w, keys.substr(i, (size_t)n).c_str()), KV_OK);
    at += (uint32_t)n;
    i += (size_t)n;
    ShowChange(w, at);
  }
  return at;
}

// Changes in long lines laid out ahead, shown as they are made, then at
// once (no idle work between) jumps past them: the rows shown, and every
// row start kept, are those of a layout of the changed text from its
// start; so they stay once the idle work is done.  Row starts put aside by
// different changes were laid out in different texts, whose rows need not
// meet after the change: meeting one of them vouches for its own only.
// (Meeting a start kept between two keys took back those put aside by the
// first key too: rows of a text that no longer was.)
TEST_F(LALayoutTest, JumpsRightAfterChangesShowTheRowsOfALayoutFromTheStart) {
  // After the two long lines a line of hanzi alone: its rows are 9 bytes
  // each from the line's start, so a hanzi typed moves every row start
  // after it off the old ones for good.
  std::string hanzi;
  while (hanzi.size() < 45000) hanzi += "一二三四五六七八九十";
  const std::string text = LongLines(60000) + hanzi + "\nend\n";
  const uint32_t line = 5, second = (uint32_t)text.find("\nmiddle\n") + 8, a = line + 39 * 400 + 4;
  const uint32_t third = (uint32_t)text.find("\ntail\n") + 6, h = third + 3 * 3000;
  struct Case {
    const char *what;
    std::function<void(Wenjian *)> edit;
    std::vector<uint32_t> jumps;  // offsets in the changed text
  } cases[] = {
      {"a word typed", [&](Wenjian *w) { TypeShown(w, a, "插入 ab"); }, {line + 39 * 1300, second + 50000}},
      {"keys typed, a scroll past them, more keys",
       [&](Wenjian *w) {
         uint32_t caret = TypeShown(w, a, "x");
         LAScrollTo(w, caret + 6000, 0);
         LAScrollTo(w, caret + 14000, 0);
         TypeShown(w, caret, "yz");
       },
       {line + 39 * 1000, line + 39 * 1500, second + 100}},
      {"typed in two places, the later first",
       [&](Wenjian *w) {
         TypeShown(w, a + 20000, "k l");
         LAScrollTo(w, a + 30000, 0);
         TypeShown(w, a, "甲");
       },
       {a + 10000, a + 26000, line + 59000}},
      {"a hanzi deleted, then typing before it",
       [&](Wenjian *w) {
         WjSeek(w, a);
         WjDelete(w, 3);
         ShowChange(w, a);
         LAScrollTo(w, a + 9000, 0);
         TypeShown(w, a - 500, "q");
       },
       {a + 5000, line + 58000}},
      {"a line split and typing after it",
       [&](Wenjian *w) {
         TypeShown(w, a, "\n");
         LAScrollTo(w, a + 7000, 0);
         TypeShown(w, a + 3, "mn");
       },
       {a + 8000, line + 50000, second + 30000}},
      // The second hanzi is typed before the row starts the scroll kept
      // after the first, and moves them back onto the rows (three hanzi,
      // nine bytes); those kept before the first hanzi stay off.
      {"hanzi typed twice in a line of hanzi, a scroll between",
       [&](Wenjian *w) {
         uint32_t caret = TypeShown(w, h, "甲");
         LAScrollTo(w, caret + 9000, 0);
         TypeShown(w, caret + 30, "乙丙丁");
       },
       {h + 3 * 4000, third + 3 * 14000}},
      {"keys at the start of the second long line", [&](Wenjian *w) { TypeShown(w, second + 1, "p q r"); },
       {second + 20000, second + 59000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjClear(w_);
    Text(text);
    while (LALayOutAheadOf(w_, 1)) {
    }
    c.edit(w_);
    Wenjian *fresh = WjNew();
    ASSERT_EQ(WjAppendStr(fresh, WjWholeText(w_).c_str()), KV_OK);
    std::vector<int64_t> reference = AllRowStarts(fresh);
    auto expectRight = [&](const char *when) {
      SCOPED_TRACE(when);
      for (uint32_t target : c.jumps) {
        SCOPED_TRACE(target);
        LAScrollTo(w_, target, 0);
        int64_t top = LAGet(w_, 0);
        EXPECT_TRUE(top >= 0 && top <= (int64_t)target && LAGet(w_, 1) > (int64_t)target);
        ExpectRowsOfReference(w_, reference, 30);
      }
      for (int64_t k : KeptStarts(w_))
        ASSERT_TRUE(std::binary_search(reference.begin(), reference.end(), k)) << k << " is kept, not a row start";
    };
    expectRight("jumps at once");
    while (LALayOutAheadOf(w_, 1)) {
    }
    expectRight("after the idle work");
    ExpectKeptStartsServe(w_, fresh, reference);
    WjFree(fresh);
  }
}

// A slice with time to spend looks at the clock after every row: rows may
// take milliseconds each, and sixteen of them would hold the slice far past
// its time.  With a nanosecond to spend, a slice lays out one row: the first
// row start kept, about 4 KB (some 450 rows of 9 bytes) into the long line,
// takes hundreds of slices (sixteen rows or more a slice: a few dozen).
TEST_F(LALayoutTest, ASliceWithTimeLooksAtTheClockAfterEveryRow) {
  Text(LongLines(20000));
  int slices = 0;
  while (LAKeptCount(w_) == 0 && LALayOutAheadOf(w_, 1e-6) && slices < 100000) slices++;
  ASSERT_EQ(LAKeptCount(w_), 1);
  EXPECT_GT(slices, 300);
}

TEST_F(LALayoutTest, RestartsInsideALongLineBeginAtAKeptRowStartAndLayOutTheSameRows) {
  const std::string text = LongLines(60000);
  Text(text);
  const uint32_t firstLine = 5, secondLine = (uint32_t)text.find("\nmiddle\n") + 8;
  std::vector<int64_t> reference = AllRowStarts(w_);
  ASSERT_GT(reference.size(), 10000u);
  // The pass kept row starts about every LA_KEEP_SPACING bytes of both long
  // lines, each a row start of the reference and none in the short lines.
  std::vector<int64_t> kept = KeptStarts(w_);
  EXPECT_GE(kept.size(), 2 * 60000 / LA_KEEP_SPACING - 2);
  std::set<int64_t> starts(reference.begin(), reference.end());
  for (int64_t k : kept) {
    EXPECT_TRUE(starts.count(k)) << k;
    EXPECT_GE(k, (int64_t)(firstLine + LA_KEEP_SPACING));
  }
  for (size_t i = 1; i < kept.size(); i++) EXPECT_GE(kept[i] - kept[i - 1], (int64_t)LA_KEEP_SPACING);

  struct Case {
    uint32_t offset;
    int row;
  };
  const uint32_t end = (uint32_t)text.size();
  for (Case c : {Case{firstLine + 30001, 0}, Case{firstLine + 59000, 7}, Case{secondLine + 12345, 3},
                 Case{secondLine + 4096 * 3, 0}, Case{end - 7, 2}}) {
    SCOPED_TRACE(c.offset);
    LARestartAt(w_, c.offset);
    int64_t top = LAGet(w_, 0);
    EXPECT_EQ(top, std::max<int64_t>(LAKeptAtOrBefore(w_, c.offset),
                                     c.offset >= secondLine ? secondLine : firstLine))
        << "restarted elsewhere than the nearest kept start";
    EXPECT_LE(c.offset - top, LA_KEEP_SPACING + 200u);
    ExpectRowsOfReference(w_, reference, 40);
    // Scrolling to the offset (and up past the kept start) keeps to the
    // reference rows too.
    LAScrollTo(w_, c.offset, c.row);
    int at = LARowOf(w_, c.offset, c.row + 2);
    EXPECT_EQ(at, c.row);
    for (int up = 0; up < 40; up++) LAScrollUp(w_);
    ExpectRowsOfReference(w_, reference, 60);
  }
}

TEST_F(LALayoutTest, EditsKeepTheKeptRowStartsRight) {
  const std::string text = LongLines(40000);
  Text(text);
  AllRowStarts(w_);
  const uint32_t secondLine = (uint32_t)text.find("\nmiddle\n") + 8;
  std::vector<int64_t> before = KeptStarts(w_);
  ASSERT_FALSE(before.empty());
  // The kept starts of a text after an edit: each must be a row start of a
  // fresh layout of the same bytes.
  auto expectRight = [&](const char *what) {
    SCOPED_TRACE(what);
    std::vector<int64_t> kept = KeptStarts(w_);
    Wenjian *fresh = WjNew();
    EXPECT_EQ(WjAppendStr(fresh, WjWholeText(w_).c_str()), KV_OK);
    std::vector<int64_t> reference = AllRowStarts(fresh);
    WjFree(fresh);
    std::set<int64_t> starts(reference.begin(), reference.end());
    for (int64_t k : kept) EXPECT_TRUE(starts.count(k)) << k;
    return kept;
  };

  // Typing in the middle of the first long line: its kept starts from a
  // guard before the edit on go, the second line's move by the bytes typed.
  const uint32_t at = 5 + 20000;
  WjSeek(w_, at);
  ASSERT_EQ(WjInsertStr(w_, "插入"), KV_OK);
  std::vector<int64_t> kept = expectRight("insert");
  for (int64_t k : before) {
    if (k + LA_KEEP_GUARD <= at) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), k), kept.end()) << k << " kept before the edit";
    } else if (k > secondLine) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), k + 6), kept.end()) << k << " moved by 6";
    } else {
      EXPECT_EQ(std::find(kept.begin(), kept.end(), k), kept.end()) << k << " after the edit";
    }
  }
  // A restart after the edit still lays out the fresh rows.
  std::vector<int64_t> reference = AllRowStarts(w_);
  LARestartAt(w_, at + 30);
  EXPECT_GT(LAGet(w_, 0), 5);
  ExpectRowsOfReference(w_, reference, 30);

  // Deleting the newline before the second long line joins it to the short
  // line before: none of its kept starts may stay.
  WjSeek(w_, secondLine + 6 - 1);
  ASSERT_EQ(WjDelete(w_, 1), KV_OK);
  kept = expectRight("joined");
  for (int64_t k : kept) EXPECT_LT(k, (int64_t)secondLine);

  // More edits than the text remembers: all are forgotten, none is wrong.
  AllRowStarts(w_);
  for (int i = 0; i < TWXT_EDIT_LOG + 10; i++) {
    WjSeek(w_, 5 + 100);
    ASSERT_EQ(WjInsertStr(w_, "a"), KV_OK);
  }
  expectRight("many edits");
  EXPECT_EQ(LAKeptCount(w_), 0);
}

}  // namespace

// Laying out ahead at idle keeps exactly the row starts a layout on demand
// from the text's start keeps, also when the text changes while the work is
// under way (behind it, ahead of it, lines joined and split); afterwards a
// jump deep into a long line starts near where it lands.
// One line of made-up prose, not repeating itself: hanzi with their
// punctuation (some that no row may begin with), now and then a word of
// letters and a space, so that rows differ in length; a style tag every
// `tagEvery` bytes (0: none).
std::string ProseLine(size_t bytes, unsigned seed, size_t tagEvery = 0) {
  const std::vector<std::string> hanzi = {"的", "一", "是", "不", "了", "人", "我", "在", "有", "他", "这", "中",
                                          "大", "来", "上", "国", "个", "到", "说", "们", "为", "子", "和", "你",
                                          "地", "出", "道", "也", "时", "年", "得", "就", "那", "要", "下", "以"};
  const std::vector<std::string> marks = {"，", "。", "、", "；", "：", "？", "！", "」", "「"};
  std::mt19937 random(seed);
  std::string line;
  size_t tagged = 0;
  while (line.size() < bytes) {
    unsigned roll = random() % 100;
    if (tagEvery && line.size() >= tagged) {
      line += "<b>粗</b>";
      tagged += tagEvery;
    } else if (roll < 12) {
      line += marks[random() % marks.size()];
    } else if (roll < 16) {
      line += std::string("abcdefgh", 1 + random() % 8) + " ";
    } else {
      line += hanzi[random() % hanzi.size()];
    }
  }
  return line;
}

// One line of the made-up prose's hanzi alone, in random order (not
// repeating itself): unified ideographs all of one width.
std::string HanziLine(size_t bytes, unsigned seed) {
  const std::string some = ProseLine(4000, 14);
  std::vector<std::string> hanzi;
  for (size_t i = 0; i + 2 < some.size(); i++)
    if (static_cast<unsigned char>(some[i]) >= 0xE4 && static_cast<unsigned char>(some[i]) <= 0xE9)
      hanzi.push_back(some.substr(i, 3));
  std::mt19937 random(seed);
  std::string line;
  while (line.size() < bytes) line += hanzi[random() % hanzi.size()];
  return line;
}

// A jump far into a long line starts the table at a row start found near
// its target (the rows from every character start within a row's reach,
// laid out until they meet) rather than laying the line out from its start;
// the rows shown there, and above them when scrolled up past the table's
// first entry, are those of the layout from the line's start.  Where that
// cannot be told (markup among the characters a row's reach before the
// target, rows that never meet) the line is laid out from its start as
// before, to the same rows.
TEST_F(LALayoutTest, AFarJumpIntoALongLineShowsTheRowsOfALayoutFromItsStart) {
  const int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  std::string alone;
  while (alone.size() < 600000) alone += "中文字";
  // Rows from any two starts keep in step in a line that repeats itself.
  std::string repeated;
  while (repeated.size() < 600000)
    repeated += "中文的文字和标点符号，一行一行地排列下去。Zhōngwén yǔfǎ bù nán, kěshì shēngdiào hěn zhòngyào. "
                "English words between 中文 and pinyin (zhōngwén). ";
  std::string marks;
  while (marks.size() < 6000) marks += "e\u0301";
  std::string changed = repeated;
  changed.replace(changed.find("中", 200000), 3, "甲");
  // Hanzi alone that do not repeat: every row one width, the rows from any
  // two starts in step; and the same broken in the middle by a mark no row
  // may begin with, or by a letter of another width.
  const std::string plainHanzi = HanziLine(600000, 15);
  std::string withMark = plainHanzi, withLetter = plainHanzi;
  withMark.insert(300000, "。");
  withLetter.insert(300000 + 3 * 9, "m");
  struct Case {
    const char *what;
    std::string line;
    int width;   // the row's room, in hanzi
    bool found;  // a row start near the target is found
  } cases[] = {
      {"prose, rows of 25 hanzi", ProseLine(600000, 1), 25, true},
      {"prose, rows of 3 hanzi", ProseLine(600000, 2), 3, true},
      {"prose, rows of 40 hanzi and a pixel", ProseLine(600000, 3), 40, true},
      {"a tag far before the target", ProseLine(600000, 4, 500000), 25, true},
      {"a tag every 20000 bytes", ProseLine(600000, 5, 20000), 25, true},
      {"a tag every 1500 bytes", ProseLine(600000, 6, 1500), 25, false},
      {"hanzi alone: one piece over and over", alone, 25, true},
      {"hanzi alone, rows of 40 hanzi and a pixel", alone, 40, true},
      {"a piece of hanzi, pinyin and English over and over", repeated, 25, true},
      {"hanzi alone, not repeating", plainHanzi, 25, true},
      {"hanzi alone, not repeating, rows of 40 hanzi and a pixel", plainHanzi, 40, true},
      {"hanzi alone, a mark in the middle", withMark, 25, true},
      {"hanzi alone, a letter in the middle", withLetter, 3, true},
      {"a piece over and over after a prose head", ProseLine(3000, 9) + repeated, 25, false},
      {"a piece over and over, one character changed before the middle", changed, 25, false},
      {"a newline 70000 bytes before the end", ProseLine(530000, 7) + "\n" + ProseLine(70000, 8), 25, true},
      // The characters 16 KB before the end are no cells of their own: the
      // rows are met from farther back.
      {"combining marks 16 KB before the end", ProseLine(500000, 12) + marks + ProseLine(15780, 13), 25, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DiscoSetTextX(disco_, 0, c.width * hanzi + (c.width == 40 ? 1 : 0));
    WjClear(w_);
    Text("前\n" + c.line);
    const std::vector<int64_t> reference = AllRowStarts(w_);
    LAForgetKept(w_);
    const uint32_t end = (uint32_t)c.line.size() + 2;
    // Into the middle, then to the end (far past the start kept there).
    for (uint32_t target : {end / 2 + 7, end - 1}) {
      SCOPED_TRACE(target);
      const uint64_t before = LARowsLaidOutForTest();
      LAScrollTo(w_, target, 5);
      const uint64_t laid = LARowsLaidOutForTest() - before;
      ExpectRowsOfReference(w_, reference, 12);
      EXPECT_EQ(LARowOf(w_, target, 8), 5);
      const size_t rowsBefore = std::upper_bound(reference.begin(), reference.end(), target) - reference.begin();
      if (c.found) {
        EXPECT_LT(laid, rowsBefore / 4) << "of " << rowsBefore << " rows before the target";
      } else if (target < end - 1) {
        EXPECT_GE(laid, rowsBefore - 1) << "the line is laid out from its start";
      }
      // Up past the table's first entry, which is found near again.
      for (int up = 0; up < 700; up++) ASSERT_EQ(LAScrollUp(w_), KV_OK);
      ExpectRowsOfReference(w_, reference, 12);
    }
    for (int64_t kept : KeptStarts(w_))
      EXPECT_TRUE(std::binary_search(reference.begin(), reference.end(), kept)) << kept << " is not a row start";
  }
}

// The row starts and runs of ideographs a far jump into hanzi of one width
// keeps are moved by later changes as those of a layout are: after a hanzi
// typed before the middle and a comma after it, jumps to the end and into
// the middle show the rows of a layout of the changed text from its start.
TEST_F(LALayoutTest, ChangesAfterAFarJumpIntoHanziOfOneWidthKeepItsRowsRight) {
  const int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  DiscoSetTextX(disco_, 0, 25 * hanzi);
  Text("前\n" + HanziLine(600000, 16));
  LAForgetKept(w_);
  LAScrollTo(w_, WjLength(w_) - 1, 5);
  ASSERT_GT(LAKeptCount(w_), 100) << "row starts kept on the way to the end";
  const uint32_t line = 4;  // after 前 and the newline
  WjSeek(w_, line + 3 * 70000);
  ASSERT_EQ(WjInsertStr(w_, "甲"), KV_OK);
  WjSeek(w_, line + 3 * 150000);
  ASSERT_EQ(WjInsertStr(w_, "，"), KV_OK);
  LAResetOf(w_);  // the rows on show are laid out anew, as after an edit
  Wenjian *fresh = WjNew();
  ASSERT_EQ(WjAppendStr(fresh, WjWholeText(w_).c_str()), KV_OK);
  const std::vector<int64_t> reference = AllRowStarts(fresh);
  WjFree(fresh);
  for (uint32_t target : {WjLength(w_) - 1, WjLength(w_) / 2 + 7}) {
    SCOPED_TRACE(target);
    LAScrollTo(w_, target, 5);
    ExpectRowsOfReference(w_, reference, 12);
    EXPECT_EQ(LARowOf(w_, target, 8), 5);
  }
  for (int64_t kept : KeptStarts(w_))
    EXPECT_TRUE(std::binary_search(reference.begin(), reference.end(), kept)) << kept << " is not a row start";
}

// Far into a long line whose kept row starts were forgotten with the old
// width, a relayout does not lay the line out from its start: a row start
// near the old top is found, and the rows are those of the layout from the
// line's start.  Where none can be found (markup throughout), the old top
// stands as a row start, and only the rows shown are laid out.
TEST_F(LALayoutTest, ARelayoutFarIntoALongLineLaysOutOnlyTheRowsNearTheTop) {
  std::string tagged;
  while (tagged.size() < 300000) tagged += "Zhongwen yufa 中文 <b>bold</b> ";
  std::string alone;
  while (alone.size() < 300000) alone += "中文字";
  struct Case {
    const char *what;
    std::string line;
    bool exact;  // the rows are those of the layout from the start
  } cases[] = {
      {"prose", ProseLine(300000, 21), true},
      {"hanzi alone", alone, true},
      {"markup throughout", tagged, false},
  };
  const int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjClear(w_);
    Text(c.line + "\n");
    DiscoSetTextX(disco_, 0, 30 * hanzi);
    const std::vector<int64_t> reference = AllRowStarts(w_);
    DiscoSetTextX(disco_, 0, 24 * hanzi);
    LAResetOf(w_);
    LAScrollTo(w_, WjLength(w_) / 2, 0);
    const int64_t top = LAGet(w_, 0);
    DiscoSetTextX(disco_, 0, 30 * hanzi);
    LAForgetKept(w_);
    const uint64_t before = LARowsLaidOutForTest();
    LARelayout(w_);
    EXPECT_LT(LARowsLaidOutForTest() - before, 300u);  // about 1600 from the line start
    if (c.exact) {
      const auto holding = std::upper_bound(reference.begin(), reference.end(), top) - 1;
      EXPECT_EQ(LAGet(w_, 0), *holding) << "the start of the row holding the old top";
      ExpectRowsOfReference(w_, reference, 30);
    } else {
      EXPECT_EQ(LAGet(w_, 0), top);
      for (int r = 1; r < 30; r++) ASSERT_GT(LAGet(w_, r), LAGet(w_, r - 1));
    }
  }
}

// A slice of laying out ahead looks at its clock every few rows measured
// and stops taking rows once its share of the budget has passed, leaving a
// margin for a wait for a processor.  The slices' clock here moves 50 us for
// every row measured (the work done, whatever the machine's speed): a slice
// of 8 ms measures about 5 ms of rows (100) and one step more at most.
TEST_F(LALayoutTest, ASliceOfLayingOutAheadStopsWithItsMarginLeft) {
  const int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  DiscoSetTextX(disco_, 0, 25 * hanzi);
  Text("前\n" + ProseLine(300000, 11));
  LAForgetKept(w_);
  TimeSetSliceClockForTest([] { return (int64_t)LARowsMeasuredForTest() * 50000; });
  uint64_t most = 0, least = UINT64_MAX;
  int slices = 0;
  for (bool left = true; left && slices < 10000; slices++) {
    const uint64_t before = LARowsMeasuredForTest();
    left = LALayOutAheadOf(w_, 8);
    const uint64_t rows = LARowsMeasuredForTest() - before;
    most = std::max(most, rows);
    if (left) least = std::min(least, rows);
  }
  TimeSetSliceClockForTest(nullptr);
  EXPECT_FALSE(LALayOutAheadOf(w_, 0)) << "laid out to the end in " << slices << " slices";
  EXPECT_LE(most, 100u + 16u) << "rows measured in one slice";
  EXPECT_GE(least, 100u) << "a slice takes the time it has";
  const std::vector<int64_t> reference = AllRowStarts(w_);
  for (int64_t kept : KeptStarts(w_))
    EXPECT_TRUE(std::binary_search(reference.begin(), reference.end(), kept)) << kept << " is not a row start";
}

// A row of characters never measured (each glyph loaded and hinted, up to
// a millisecond or more) is learned a character at a time, the clock looked
// at between them.  The slices' clock here moves 1 ms for every glyph loaded
// and 50 us for every row measured: a slice of 8 ms stops within 5 ms and
// one glyph, whatever the rows hold, and still gets on.
TEST_F(LALayoutTest, ASliceOfLayingOutAheadCountsEveryGlyphItLoads) {
  const int hanzi = FontDrawCharPlain(disco_, 0x4E2D);
  struct Case {
    const char *what;
    int cells;        // hanzi a row holds
    uint32_t first;   // the first of the distinct hanzi, each new
    int distinct;     // (twice over, a line longer than LA_KEEP_SPACING)
  } cases[] = {
      {"rows of 25 new hanzi", 25, 0x5000, 800},
      {"rows of 60 new hanzi", 60, 0x6000, 900},
      {"new hanzi among known prose", 25, 0x7000, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjClear(w_);
    DiscoSetTextX(disco_, 0, c.cells * hanzi);
    const bool mixed = std::string(c.what).find("prose") != std::string::npos;
    std::string line = mixed ? ProseLine(20000, 5) : "";
    int distinct = 0;
    for (uint32_t cp = c.first; distinct < c.distinct; cp++) {
      if (!FontHanziHasGlyph(cp)) continue;
      char bytes[8] = {};
      ASSERT_GT(Utf8Encode(cp, bytes), 0);
      line += bytes;
      if (mixed && ++distinct % 3 == 0) line += "的";
      if (!mixed) distinct++;
    }
    Text("前\n" + line + line + "\n");
    LAForgetKept(w_);
    auto clock = [] { return (int64_t)FontGlyphLoadCount() * 1000000 + (int64_t)LARowsMeasuredForTest() * 50000; };
    TimeSetSliceClockForTest(clock);
    int64_t most = 0;
    int slices = 0;
    const int64_t start = clock();
    for (bool left = true; left && slices < 10000; slices++) {
      const int64_t before = clock();
      left = LALayOutAheadOf(w_, 8);
      most = std::max(most, clock() - before);
    }
    TimeSetSliceClockForTest(nullptr);
    EXPECT_FALSE(LALayOutAheadOf(w_, 0)) << "laid out to the end in " << slices << " slices";
    EXPECT_LE(most, 6'100'000) << "ns on the slices' clock in one slice";
    EXPECT_LE(slices, (clock() - start) / 4'000'000 + 2) << "slices take the time they have";
    EXPECT_EQ(FontSystemCoverageOnAThread(), 1) << "the system fonts' characters are gathered ahead";
    const std::vector<int64_t> reference = AllRowStarts(w_);
    for (int64_t kept : KeptStarts(w_))
      EXPECT_TRUE(std::binary_search(reference.begin(), reference.end(), kept)) << kept << " is not a row start";
  }
}

// The kept starts' table gets its room before laying out ahead fills it: a
// table that doubled as it filled copied itself, and touched its fresh
// pages, inside one step of a slice (milliseconds, for a long line).
TEST_F(LALayoutTest, LayingOutAheadGivesTheKeptStartsTheirRoomAtOnce) {
  const std::string text = "前\n" + ProseLine(1'500'000, 7) + "\nshort\n" + ProseLine(1'000'000, 8) + "\n";
  struct Case {
    const char *what;
    bool jumpFirst;  // a layout on demand far into the first line keeps starts before the idle work
    bool growing;    // text added to the end of the last line after every slice
  } cases[] = {{"from the start", false, false},
               {"after a jump to the end", true, false},
               {"the text growing between slices", false, true}};
  const std::string more = ProseLine(LA_KEEP_SPACING * 2, 9);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjClear(w_);
    Text(text);
    LAForgetKept(w_);
    if (c.jumpFirst) LAScrollTo(w_, (uint32_t)text.size() - 10, 0);
    ASSERT_TRUE(LALayOutAheadOf(w_, 8));
    size_t room = LAKeptRoomForTest(w_);
    int slices = 1, grown = 0;
    for (bool left = true; left && slices < 100000; slices++) {
      if (c.growing && slices < 200) {
        WjSeek(w_, WjLength(w_) - 1);
        ASSERT_EQ(WjInsertStr(w_, more.c_str()), KV_OK);
      }
      left = LALayOutAheadOf(w_, 8);
      if (LAKeptRoomForTest(w_) != room) {
        room = LAKeptRoomForTest(w_);
        grown++;
      }
    }
    // A text that grows gets more room, twice as much each time.
    EXPECT_LE(grown, c.growing ? 2 : 0) << "the table grew, last in slice " << slices;
    EXPECT_GT(LAKeptCount(w_), 500);
    EXPECT_LE((size_t)LAKeptCount(w_), room);
  }
}

TEST_F(LALayoutTest, RowStartsLaidOutAheadAreThoseOfALayoutOnDemand) {
  const std::string text = LongLines(50000) + std::string(300, 's') + "\nshort\n" + LongLines(20000);
  const uint32_t firstLine = 5;
  struct Case {
    const char *what;
    std::function<void(Wenjian *)> edit;
  } cases[] = {
      {"no change", [](Wenjian *) {}},
      {"typed behind the work", [](Wenjian *w) { WjSeek(w, 5 + 3000); WjInsertStr(w, "插入 ab"); }},
      {"typed ahead of it",
       [&](Wenjian *w) { WjSeek(w, (uint32_t)text.find("\nmiddle\n") + 9000); WjInsertStr(w, "x y"); }},
      {"lines joined",
       [&](Wenjian *w) { WjSeek(w, (uint32_t)text.find("\nmiddle\n")); WjDelete(w, 8); }},
      {"a line split", [](Wenjian *w) { WjSeek(w, 5 + 1000); WjInsertStr(w, "\n"); }},
      {"more changes than remembered",
       [](Wenjian *w) { for (int i = 0; i < TWXT_EDIT_LOG + 5; i++) { WjSeek(w, 5 + 7 * i); WjInsertStr(w, "q"); } }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjClear(w_);
    Text(text);
    // Part of the way: some row starts of the first long line kept.
    int slices = 0;
    while (LAKeptCount(w_) < 4 && LALayOutAheadOf(w_, 0)) slices++;
    ASSERT_GE(LAKeptCount(w_), 4);
    uint32_t cursor = 77;
    WjSeek(w_, cursor);
    c.edit(w_);
    cursor = WjPos(w_);
    while (LALayOutAheadOf(w_, 0.5) && slices < 100000) slices++;
    EXPECT_FALSE(LALayOutAheadOf(w_, 0)) << "done";
    EXPECT_EQ(WjPos(w_), cursor) << "the text's cursor is kept";
    Wenjian *fresh = WjNew();
    ASSERT_EQ(WjAppendStr(fresh, WjWholeText(w_).c_str()), KV_OK);
    std::vector<int64_t> reference = AllRowStarts(fresh);
    ExpectKeptStartsServe(w_, fresh, reference);
    WjFree(fresh);
    // A jump deep into the first long line lays out from a kept start.
    uint32_t deep = firstLine + 40000;
    LARestartAt(w_, deep);
    int64_t top = LAGet(w_, 0);
    EXPECT_LE(deep - top, LA_KEEP_SPACING + 200u);
    ExpectRowsOfReference(w_, reference, 30);
  }
}
