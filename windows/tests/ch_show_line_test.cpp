// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_show_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_markel.h"
#include "windows/tests/font_fixture.h"

namespace {

// Row height 38: a full-width cell is 34 pixels, a space 10; letters and
// hanzi take the advances of the shipped faces (Wd).
constexpr int kLineRow = 38;
constexpr int CELL = 34;
constexpr int SPACE = 10;

struct LineDrawn {
  int what;
  int kind;
  std::string text;
  uint32_t offset;
  double x, width;
  uint8_t style;
  uint32_t fore;
};

void CollectLine(void *data, const MarkupDrawEvent *e) {
  auto *out = static_cast<std::vector<LineDrawn> *>(data);
  out->push_back(LineDrawn{e->what, e->kind, e->text ? std::string(e->text, e->length) : "",
                       e->offset, e->x, e->width, e->style, e->fore});
}

// A Disco drawing into a white image surface, markup on (it belongs to no
// window), and a recorder of every drawing step of the display.
class ShowLineTest : public BlockStoreTest {
 protected:
  static constexpr int W = 600, H = 60;

  void SetUp() override {
    BlockStoreTest::SetUp();
    OptResetFlagsForTest();
    ColorResetDefaults();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    colors_ = *ColorGetNormal();
    disco_ = DiscoNew(&colors_, kLineRow);
    ASSERT_NE(disco_, nullptr);
    disco_->markupOn = 1;
    LoadInstalledFaces();
    SetRight(W - 1);
    DiscoBeginDraw(disco_, cr_, nullptr);
    MarkupSetDrawRecorderForTest(CollectLine, &drawn_);
    MarkupClearAltFlag();
  }
  void TearDown() override {
    MarkupSetDrawRecorderForTest(nullptr, nullptr);
    while (StyleDepth()) StyleDrop();
    DiscoEndDraw(disco_);
    DiscoFree(disco_);
    FontFileResetForTest();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    OptResetFlagsForTest();
    BlockStoreTest::TearDown();
  }

  void SetRight(int right) { DiscoSetTextX(disco_, 0, right); }
  // The width of a plain text, character by character.
  int Wd(const char *text) {
    int w = 0;
    for (const char *p = text; *p;) w += FontDrawCharPlain(disco_, (uint32_t)Utf8Next(&p));
    return w;
  }

  // Lays the row out from x 0 without drawing; the cells go to offs_/xs_.
  uint32_t Layout(const std::string &text, int mode = MARKUP_MEASURE, Wenjian *w = nullptr) {
    DiscoSetPenX(disco_, 0);
    return DisplayParsedString(disco_, w, text.c_str(), mode, nullptr, offs_, xs_, &count_);
  }
  uint32_t Draw(const std::string &text, const MarkupSel *sel = nullptr, Wenjian *w = nullptr,
                int mode = MARKUP_DRAW | MARKUP_CLEAR_EDGE) {
    DiscoMoveTo(disco_, 0, 0);
    drawn_.clear();
    return DisplayParsedString(disco_, w, text.c_str(), mode, sel, offs_, xs_, &count_);
  }
  std::vector<LineDrawn> Cells() const {
    std::vector<LineDrawn> out;
    for (const LineDrawn &d : drawn_)
      if (d.what == MARKUP_DREW_CELL) out.push_back(d);
    return out;
  }
  std::vector<LineDrawn> Steps(int what) const {
    std::vector<LineDrawn> out;
    for (const LineDrawn &d : drawn_)
      if (d.what == what) out.push_back(d);
    return out;
  }
  std::string Kinds() const {
    std::string s;
    for (const LineDrawn &d : Cells()) s += std::to_string(d.kind) + " ";
    return s;
  }

  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
  KVColorPair colors_{};
  Disco *disco_ = nullptr;
  std::vector<LineDrawn> drawn_;
  uint16_t offs_[MARKUP_CELL_ARRAY] = {};
  double xs_[MARKUP_CELL_ARRAY] = {};
  int count_ = 0;
};

TEST_F(ShowLineTest, CellWidthsComeFromTheFaces) {
  EXPECT_EQ(FontBaseline(disco_), CELL);
  int face = 0;
  ASSERT_EQ(FontRenderGlyph(disco_, 'a', &face), KV_OK);
  EXPECT_EQ(FontDrawCharPlain(disco_, 'a'), face);
  ASSERT_EQ(FontRenderGlyph(disco_, 0x4E2D, &face), KV_OK);
  EXPECT_EQ(FontDrawCharPlain(disco_, 0x4E2D), face);
  EXPECT_NE(Wd("i"), Wd("m"));  // letters are proportional
  EXPECT_EQ(DiscoSpaceWidth(disco_), SPACE);
  EXPECT_EQ(FontDrawCharPlain(disco_, 0x3000), CELL);
}

TEST_F(ShowLineTest, ThreeLettersAndNewlineAreThreeCellsCoveringFourBytes) {
  EXPECT_EQ(Layout("abc\n"), 4u);
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(xs_[3], Wd("abc"));
  EXPECT_EQ(offs_[3], 3);
  EXPECT_EQ(Layout("abc"), 3u);  // no newline: nothing more covered
  EXPECT_EQ(Layout("\n"), 1u);
  EXPECT_EQ(count_, 0);
}

// Rows cut by the line-breaking rules: the bytes that stay on the first row.
// Elements of markup that begin before an offset and may reach past it,
// as far as the bytes given tell.
TEST(MarkupReachTest, ElementsThatBeginBeforeAnOffsetAndReachPastIt) {
  const std::string button = "\xEE\xBF\xBF";  // the button mark
  struct Case {
    std::string text;
    uint32_t at;
    bool reaches;
  } cases[] = {
      {"ab<b>cd</b>ef", 11, false},       // tags that end before it
      {"ab<b>cd</b>ef", 4, true},         // inside <b>
      {"x<a href='u'>y</a>", 6, true},    // inside a tag with an attribute
      {"<package> 中文", 3, false},        // not a tag
      {"a<b", 2, false},                  // never closed: no tag
      {"{zhong|中}文", 4, true},            // inside a group
      {"{zhong 中}文", 4, false},           // no group without a bar
      {"x" + button + "go|y", 5, true},   // inside a button
      {"x\xEE\x80\x80yz", 3, false},     // a private character alone
      {"中文<b>粗", 0, false},             // nothing before it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.at));
    EXPECT_EQ(MarkupReachesPast(c.text.c_str(), c.at), c.reaches);
  }
}

TEST_F(ShowLineTest, LineBreakingRules) {
  struct Case {
    const char *name;
    const char *text;
    int right;
    uint32_t covered;
  } cases[] = {
      {"hanzi run breaks before the first that does not fit", "中文字符测试\n", Wd("中文字"), 9},
      {"letters without blanks break before the overflowing one", "abcdefgh", Wd("abc"), 3},
      {"a blank ends the row it stays on", "ab cd", Wd("ab ") + 1, 3},
      {"an overflowing blank stays, covered", "abc def", Wd("abc"), 4},
      {"small kana never begins a row", "中中中っ中", Wd("中中中"), 6},
      {"other kana may", "中中中ぁ中", Wd("中中中"), 9},
      {"katakana small tsu too", "中中中ッ", Wd("中中中"), 6},
      {"no break at a comma before digits", "x 1,000", Wd("x 1,0"), 2},
      {"a comma before a letter breaks", "xx,abc", Wd("xx,ab"), 3},
      {"hanzi then letters break between", "中文abc", Wd("中文a"), 6},
      {"a closing bracket breaks", "(ab)cd", Wd("(ab)") + 5, 4},
      {"a hyphen breaks after it", "ab-cdef", Wd("ab-cd"), 3},
      {"a single cell always stays", "中", 10, 3},
  };
  for (const Case &c : cases) {
    SetRight(c.right);
    EXPECT_EQ(Layout(c.text), c.covered) << c.name;
  }
}

TEST_F(ShowLineTest, OverflowingBlankStaysWithNoWidth) {
  SetRight(Wd("abc"));
  EXPECT_EQ(Layout("abc def"), 4u);
  ASSERT_EQ(count_, 4);
  EXPECT_EQ(xs_[4], xs_[3]);
}

TEST_F(ShowLineTest, RuleNeverSharesARowWithWhatPrecedesIt) {
  SetRight(200);
  EXPECT_EQ(Layout("ab<hr>cd"), 2u);
  EXPECT_EQ(Layout("<hr>cd"), 4u);  // the rule fills the row and ends it
  EXPECT_EQ(count_, 1);
  EXPECT_EQ(xs_[1], 200);
  // In a one-line field the rule stays in line.
  EXPECT_EQ(Layout("ab<hr>", MARKUP_ONE_LINE | MARKUP_NO_LIMIT), 6u);
}

TEST_F(ShowLineTest, CellLimitEndsAnUnlimitedRowAfter511Cells) {
  std::string line(600, 'x');
  EXPECT_EQ(Layout(line, MARKUP_NO_LIMIT), 511u);
  EXPECT_EQ(count_, MARKUP_MAX_CELLS);
  // The newline right after the limit is covered with the row.
  EXPECT_EQ(Layout(std::string(511, 'x') + "\nmore", MARKUP_NO_LIMIT), 512u);
}

TEST_F(ShowLineTest, TitleCutsWithoutBreakSearch) {
  SetRight(Wd("ab c"));
  EXPECT_EQ(Layout("ab cde"), 3u);
  EXPECT_EQ(Layout("ab cde", MARKUP_NO_BREAK), 4u);
}

TEST_F(ShowLineTest, MarksVariantsAndSelectorsJoinTheCellBefore) {
  EXPECT_EQ(Layout("a\xcc\x81" "b"), 4u);  // a, combining acute, b
  ASSERT_EQ(count_, 2);
  EXPECT_EQ(offs_[1], 3);
  EXPECT_EQ(Layout("中\xf3\xb0\x80\x83x"), 8u);  // a hanzi with variant 3
  EXPECT_EQ(count_, 2);
  // At the start of a line a mark is a character of its own.
  EXPECT_EQ(Layout("\xcc\x81" "a"), 3u);
  EXPECT_EQ(count_, 2);
  EXPECT_EQ(xs_[1], FontDrawCharPlain(disco_, 0x301));
  Draw("a\xcc\x81" "b");
  EXPECT_EQ(Kinds(), "10 1 ");
}

TEST_F(ShowLineTest, UndecodableByteIsAOneByteCharacter) {
  EXPECT_EQ(Layout("\xff" "ab"), 3u);
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(offs_[1], 1);
}

TEST_F(ShowLineTest, TagsShownHiddenAndRevealed) {
  Draw("<p>x</p>");
  EXPECT_EQ(Kinds(), "1 1 1 1 3 ");  // "<", "p", ">", "x" and the hidden </p>
  EXPECT_EQ(xs_[5], xs_[4]);

  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  WjRevealCodes(w, OPT_SET);
  Draw("<p>x</p><b>", nullptr, w);
  EXPECT_EQ(count_, 11);  // every byte a character
  for (const LineDrawn &d : Cells()) EXPECT_EQ(d.kind, MK_CHAR) << d.text;
  WjFree(w);

  // A Disco of no window and without markupOn shows tags as text.
  disco_->markupOn = 0;
  Draw("</p>");
  EXPECT_EQ(count_, 4);
}

TEST_F(ShowLineTest, ButtonsAndHiddenSections) {
  struct Case {
    const char *name;
    const char *text;
    const char *kinds;
    uint32_t firstLength;
  } cases[] = {
      {"closed section is one button, then y", "<hide1>x</hide>y", "5 1 ", 15},
      {"closed section without an end is its tag", "<hide1>x", "5 1 ", 7},
      {"open section shows its text", "<hide0>x</hide>", "5 1 3 ", 7},
      {"triangle button through its bar", "\xee\xbf\xbf" "abc|d", "5 1 ", 7},
      {"button mark and ! without a bar", "\xee\xbf\xbf!ab", "5 1 1 ", 4},
      {"a second mark ends the first", "\xee\xbf\xbf" "a\xee\xbf\xbf|", "5 1 5 ", 3},
      {"link with href is a button", "<a href=x>go</a>", "5 1 1 3 ", 10},
      {"anchor without href is hidden", "<a name=x>go", "3 1 1 ", 10},
      {"comment is hidden", "<!-- note -->z", "3 1 ", 13},
      {"unknown tag is text", "<zz>", "1 1 1 1 ", 1},
  };
  for (const Case &c : cases) {
    Draw(c.text);
    EXPECT_EQ(Kinds(), c.kinds) << c.name;
    ASSERT_FALSE(Cells().empty());
    EXPECT_EQ(Cells()[0].text.size(), c.firstLength) << c.name;
    if (Cells()[0].kind == MK_BUTTON) {
      EXPECT_EQ(Cells()[0].width, CELL) << c.name;
    }
  }
}

// Styles are rebuilt for every line from the closings met in it: the line
// between an opening and its closing holds neither and is not bold.
TEST_F(ShowLineTest, BoldOpenedTwoLinesEarlierStylesOnlyTheTextBeforeItsClosing) {
  std::string styles;
  for (const char *line : {"<b>ab\n", "cd\n", "ef</b>gh\n"}) {
    Draw(line);
    for (const LineDrawn &d : Cells())
      if (d.kind == MK_CHAR) styles += d.text + (d.style & MARKUP_BOLD ? "B " : "- ");
  }
  EXPECT_EQ(styles, "aB bB c- d- eB fB g- h- ");
  EXPECT_EQ(disco_->style, 0);  // cleared after drawing
}

TEST_F(ShowLineTest, UnderlineStrikeAndOverstrike) {
  Draw("<u>a</u><s>b</s><b>c</b>");
  ASSERT_EQ(Steps(MARKUP_DREW_UNDERLINE).size(), 2u);  // a, and c: bold is underlined
  EXPECT_EQ(Steps(MARKUP_DREW_UNDERLINE)[0].x, 0);
  EXPECT_EQ(Steps(MARKUP_DREW_UNDERLINE)[1].x, Wd("ab"));
  ASSERT_EQ(Steps(MARKUP_DREW_STRIKE).size(), 1u);
  EXPECT_EQ(Steps(MARKUP_DREW_STRIKE)[0].x, Wd("a"));
  EXPECT_TRUE(Steps(MARKUP_DREW_OVERSTRIKE).empty());

  OptGlyphFlagB(OPT_SET);  // bold drawn by overstriking, then not underlined
  Draw("<b>c</b>");
  EXPECT_TRUE(Steps(MARKUP_DREW_UNDERLINE).empty());
  // t = 38 / 12 = 3: offsets -1 and 1 in steps of 1.
  ASSERT_EQ(Steps(MARKUP_DREW_OVERSTRIKE).size(), 2u);
  EXPECT_EQ(Steps(MARKUP_DREW_OVERSTRIKE)[0].x, -1);
  EXPECT_EQ(Steps(MARKUP_DREW_OVERSTRIKE)[1].x, 1);
}

TEST_F(ShowLineTest, SelectionHighlight) {
  SetRight(400);
  MarkupSel past = {2, 10};  // from "c" past the newline
  Draw("abcdef\n", &past);
  auto fills = Steps(MARKUP_DREW_HIGHLIGHT);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].x, Wd("ab"));
  EXPECT_EQ(fills[0].x + fills[0].width, 400);  // to the right text edge
  // The highlighted cells are drawn in the highlight pair, the others not.
  auto cells = Cells();
  EXPECT_EQ(cells[1].fore, ColorGetNormal()->fg);
  EXPECT_EQ(cells[2].fore, ColorGetHighlight()->fg);
  EXPECT_EQ(cells[5].fore, ColorGetHighlight()->fg);

  // On the surface: the highlight reaches the edge and stops there.
  cairo_surface_flush(surface_);
  auto pixel = [this](int x, int y) {
    const unsigned char *data = cairo_image_surface_get_data(surface_);
    return *(const uint32_t *)(data + y * cairo_image_surface_get_stride(surface_) + x * 4) &
           0xFFFFFF;
  };
  uint32_t edge = pixel(399, 5);
  EXPECT_GT((edge >> 8) & 0xFF, 0x70u) << std::hex << edge;  // the green of the highlight
  EXPECT_LT(edge >> 16, 0x20u) << std::hex << edge;
  EXPECT_EQ(pixel(420, 5), 0xFFFFFFu);  // untouched past the edge

  MarkupSel inside = {1, 3};
  Draw("abcdef\n", &inside);
  fills = Steps(MARKUP_DREW_HIGHLIGHT);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].x, Wd("a"));
  EXPECT_EQ(fills[0].width, Wd("bc"));
  EXPECT_EQ(Cells()[3].fore, ColorGetNormal()->fg);  // colours back after the selection

  MarkupSel empty = {3, 3};
  Draw("abcdef\n", &empty);
  EXPECT_TRUE(Steps(MARKUP_DREW_HIGHLIGHT).empty());
}

TEST_F(ShowLineTest, PilcrowShowsWithRevealedCodes) {
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  Draw("ab\n", nullptr, w);
  EXPECT_TRUE(Steps(MARKUP_DREW_PILCROW).empty());
  WjRevealCodes(w, OPT_SET);
  Draw("ab\n", nullptr, w);
  ASSERT_EQ(Steps(MARKUP_DREW_PILCROW).size(), 1u);
  EXPECT_EQ(Steps(MARKUP_DREW_PILCROW)[0].x, Wd("ab"));
  EXPECT_NE(Steps(MARKUP_DREW_PILCROW)[0].fore, ColorGetNormal()->fg);  // faded
  Draw("ab", nullptr, w);
  EXPECT_TRUE(Steps(MARKUP_DREW_PILCROW).empty());
  WjFree(w);
}

TEST_F(ShowLineTest, FontColoursCarryOnAcrossRowsWhenMeasuring) {
  Layout("<font color=red>ab", MARKUP_MEASURE);
  EXPECT_EQ(disco_->colors->fg, 0xFF0000u);
  EXPECT_EQ(disco_->colors->bg, colors_.bg);
  Layout("cd</font>", MARKUP_MEASURE);
  EXPECT_EQ(disco_->colors->fg, ColorGetNormal()->fg);
  // Hit testing (mode 0) leaves colours alone.
  Layout("<font color=red>ab", 0);
  EXPECT_EQ(disco_->colors->fg, ColorGetNormal()->fg);
  // Drawing applies the tag at its cell.
  Draw("a<font color=blue>b</font>c");
  auto cells = Cells();
  ASSERT_EQ(cells.size(), 5u);
  EXPECT_EQ(cells[2].fore, 0x0000FFu);
  EXPECT_EQ(cells[4].fore, ColorGetNormal()->fg);
}

TEST_F(ShowLineTest, StyleStackRestoresColoursAndStylesTwoDeep) {
  KVColorPair *before = disco_->colors;
  StylePush(disco_);
  Layout("<font color=red>x", MARKUP_MEASURE);
  disco_->style = MARKUP_BOLD;
  StylePush(disco_);
  StylePush(disco_);  // a third is ignored
  EXPECT_EQ(StyleDepth(), 2);
  StyleDrop();
  StylePop(disco_);
  EXPECT_EQ(disco_->colors, before);
  EXPECT_EQ(disco_->style, 0);
  EXPECT_EQ(disco_->colorsSaved, 0);
  StylePop(disco_);  // empty: nothing happens
  EXPECT_EQ(StyleDepth(), 0);
}

TEST_F(ShowLineTest, AnnotationGroupsWithTheOptionOn) {
  Layout("x{a|bb}y");
  EXPECT_EQ(count_, 8);  // option off: ordinary characters
  EXPECT_EQ(MarkupAltFlag(), 0);

  OptRowFlag(OPT_SET);
  Layout("x{a|bb}y");
  ASSERT_EQ(count_, 3);
  EXPECT_EQ(xs_[2] - xs_[1], Wd("bb"));  // the wider alternative
  EXPECT_EQ(MarkupAltFlag(), 1);
  for (const char *notGroup : {"{a|}", "{ab}", "{a|b", "{a{b|c}"}) {
    Layout(notGroup);
    EXPECT_EQ(xs_[1], Wd("{")) << notGroup;  // the first "{" is a character
  }
}

TEST_F(ShowLineTest, ElementWidths) {
  SetRight(199);
  struct Case {
    const char *name;
    const char *text;
    double width;  // of the first cell
  } cases[] = {
      {"center", "<center>ab", (double)((199 + 1 - Wd("ab")) / 2)},
      {"ideographic space", "\xe3\x80\x80", CELL},
      {"tab outside a window is a space", "\tx", SPACE},
      {"qov in ems", "<qov ems=2>", 2 * kLineRow},
      {"qov by its value", "<qov value='abc'>", (double)Wd("abc")},
      {"qov alone", "<qov>", CELL},
      {"big character row", "<big zi=中 row=1/3>", 3 * kLineRow},
      {"one-row big character", "<big zi=中 row=1/1>", CELL},
      {"clock countdown", "<clock value=5:00>", (double)Wd("0:88")},
      {"clock of 123 minutes", "<clock value=123:00>", (double)Wd("100:88")},
      {"wall clock", "<clock>", (double)Wd("88:88:88")},
      {"style tag", "<b>", 0},
  };
  for (const Case &c : cases) {
    Layout(c.text);
    EXPECT_EQ(xs_[1] - xs_[0], c.width) << c.name;
  }
  // A big tag with rows out of range is not markup.
  for (const char *bad : {"<big zi=中 row=0/3>", "<big zi=中 row=4/3>", "<big zi=中 row=1/101>"}) {
    Layout(bad);
    EXPECT_EQ(xs_[1], Wd("<")) << bad;
  }
  disco_->printing = 1;  // tab stops every 4 spaces from the left edge
  Layout("a\tb");
  EXPECT_EQ(xs_[2] - xs_[1], 4 * SPACE - Wd("a"));
}

TEST_F(ShowLineTest, ClockValues) {
  const char *error = nullptr;
  ClocksSetTotal(CLOCK_TOTAL_DEFAULT);
  EXPECT_EQ(ClockValueSeconds("<clock value=1:30>", &error), 90);
  EXPECT_EQ(ClockValueSeconds("<clock value=1/4>", &error), 150);
  EXPECT_EQ(ClockValueSeconds("<clock value=1/0>", &error), 600);
  EXPECT_EQ(ClockValueSeconds("<clock total=5>", &error), -2);
  EXPECT_STREQ(error, "total=m:s");
  EXPECT_EQ(ClockValueSeconds("<clock value=soon>", &error), -2);
  EXPECT_STREQ(error, "val=m:s or x/y");
  EXPECT_EQ(ClockValueSeconds("<clock>", &error), -1);
  EXPECT_EQ(ClockValueSeconds("<clock total=2:00 value=1/2>", &error), 60);
  ClocksSetTotal(CLOCK_TOTAL_DEFAULT);
}

TEST_F(ShowLineTest, ParsedStringWidthStopsAtTheNewlineAndKeepsTheStyle) {
  disco_->style = MARKUP_ITALIC;
  EXPECT_EQ(ParsedStringWidth(disco_, "ab<b>c\ndef"), Wd("abc"));
  EXPECT_EQ(disco_->style, MARKUP_ITALIC);
}

TEST_F(ShowLineTest, ButtonCaptionKeepsPenAndRowHeight) {
  DiscoMoveTo(disco_, 0, 20);
  EXPECT_EQ(DisplayParsedButton(disco_, "OK", 22), 2u);
  EXPECT_EQ(disco_->penY, 20);
  EXPECT_EQ(disco_->rowhi, kLineRow);
  auto cells = Cells();
  ASSERT_EQ(cells.size(), 2u);
  DiscoSetRowHeight(disco_, 26);
  int letter = Wd("O");
  DiscoSetRowHeight(disco_, kLineRow);
  EXPECT_EQ(cells[1].x, letter);  // measured at row height 26
}

TEST_F(ShowLineTest, HighlightPairAndFadedColour) {
  KVColorPair pair = *ColorGetHighlight();
  MarkupHighlight(disco_, nullptr, &pair);  // no window: as given
  EXPECT_EQ(pair.fg, ColorGetHighlight()->fg);
  EXPECT_EQ(pair.bg, ColorGetHighlight()->bg);
  // Black on white faded at 0.7 toward white.
  KVColorPair bw = {0x000000, 0xFFFFFF};
  disco_->colors = &bw;
  EXPECT_EQ(MarkupFadedColour(disco_), 0xB2B2B2u);
  DiscoSetRowHeight(disco_, 44);
  EXPECT_EQ(MarkupFadedColour(disco_), 0xCCCCCCu);
}

}  // namespace

// A line of elements nested n deep is laid out, drawn and hit-tested row by
// row, as a window does, with work that grows as n does: each element is
// measured a bounded number of times, however many centers, hidden sections
// or comments stand before the rest of its line.
TEST_F(ShowLineTest, NestedElementsOfEveryKindAreMeasuredInLinearTime) {
  OptRowFlag(OPT_SET);  // annotation groups are markup
  struct Kind {
    const char *name, *open, *inner, *close;
  } kinds[] = {
      {"center", "<center>", "ab", ""},
      {"center with text", "<center>a ", "b", ""},
      {"bold", "<b>", "ab", "</b>"},
      {"colour", "<font color=red>", "ab", "</font>"},
      {"closed section", "<hide1>", "ab", "</hide>"},
      {"unclosed section", "<hide1>", "ab", ""},
      {"open section", "<hide0>", "ab", "</hide>"},
      {"comment", "<!--", "ab", "-->"},
      {"unclosed comment", "<!--", "ab", ""},
      {"big character", "<big zi=中 row=1/3>", "ab", ""},
      {"rule", "<hr>", "ab", ""},
      {"link", "<a href='x'>", "ab", "</a>"},
      {"unclosed tag", "<center ", "ab", ""},
      {"unclosed quote", "<a href='", "ab", ""},
      {"annotation", "{a|", "b", "}"},
      {"value", "<qov value='<center>ab'>", "ab", ""},
      {"button", "\xEF\xBF\xBF", "ab", "|"},
      {"all at once", "<center><b><font color=red><hide0><!-- c --><big zi=中 row=1/3>", "ab", "</font></b>"},
  };
  auto measured = [&](const std::string &line) {
    uint64_t before = MarkupElementsMeasured();
    for (int mode : {(int)MARKUP_MEASURE, MARKUP_DRAW | MARKUP_CLEAR_EDGE, 0}) {
      for (size_t at = 0; at < line.size();) {
        DiscoMoveTo(disco_, 0, 0);
        uint32_t n = DisplayParsedString(disco_, nullptr, line.c_str() + at, mode, nullptr, offs_, xs_, &count_);
        if (n == 0) break;
        at += n;
      }
    }
    return MarkupElementsMeasured() - before;
  };
  auto nested = [](const Kind &k, int depth) {
    std::string line;
    for (int i = 0; i < depth; i++) line += k.open;
    line += k.inner;
    for (int i = 0; i < depth; i++) line += k.close;
    return line + "\n";
  };
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  for (const Kind &k : kinds) {
    uint64_t small = measured(nested(k, 400)), large = measured(nested(k, 1600));
    EXPECT_LE(large, small * 9 / 2) << k.name << ": " << small << " elements measured 400 deep, " << large
                                    << " 1600 deep";
  }
}
