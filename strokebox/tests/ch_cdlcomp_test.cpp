// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_cdlcomp.h"

#include <gtest/gtest.h>

#include <string>

#include "strokes/tests/cdl_fixture.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace {

// Stores a handful of CDL descriptions that nest and carry variants, then checks the listings
// built from them in both directions: which characters use a component, and which components a
// character has. The expected texts hold exact characters and totals, so a description added to
// the set-up can change what several tests expect. Most tests let the code under test write into a
// fresh Wenjian and compare its contents and title. The second fixture brings up the window list
// and its own smaller store, and reaches the same listing through a typed command.
constexpr uint32_t KOU = 0x53E3;    // 口, strokes only (and a variant 1)
constexpr uint32_t LV = 0x5415;     // 吕 = 口 + 口
constexpr uint32_t GONG = 0x5BAB;   // 宫 = 宀 + 吕: uses 口 only through 吕
constexpr uint32_t MIAN = 0x5B80;   // 宀
constexpr uint32_t PIN = 0x54C1;    // 品 = 口 variant 1, three times
constexpr uint32_t DING = 0x4E01;   // 丁 = 口 + ① (not a hanzi)
constexpr uint32_t CIRCLE1 = 0x2460;

// Fills the store in SetUp, after the base class has run, because the temporary directory is taken
// from the inherited lib_. TearDown goes the other way: the text, then the block store, then the
// base.
class CdlCompTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    HeadlessSetTempDir(lib_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
    // 口 is stored as three horizontal strokes, not in its real shape, which is why later
    // expectations read 111 and h,h,h.
    StoreStrokes(KOU, 3);
    StoreStrokes(KOU, 3, 1);
    // 宀 has as many strokes as 口 here, so the types have to differ; a match on its strokes would
    // put 宀 itself among the users of 口.
    Miaomiao *mian = NewDesc(MIAN);  // a dot and a roof: not 口's strokes
    AddStroke(mian, STYPE_D, {60, 10, 68, 30});
    AddStroke(mian, STYPE_D, {20, 40, 24, 60});
    AddStroke(mian, STYPE_HG, {20, 40, 108, 40, 96, 60});
    Store(mian);
    StoreStrokes(CIRCLE1, 1);
    Miaomiao *lv = NewDesc(LV);
    // The numbers after the character are the component's variant and then its box: the upper 口
    // spans 20,0 to 108,60.
    AddComp(lv, KOU, 0, 20, 0, 108, 60);
    AddComp(lv, KOU, 0, 10, 64, 118, 128);
    Store(lv);
    Miaomiao *gong = NewDesc(GONG);
    AddComp(gong, MIAN, 0, 0, 0, 128, 40);
    AddComp(gong, LV, 0, 10, 40, 118, 128);
    Store(gong);
    Miaomiao *pin = NewDesc(PIN);
    AddComp(pin, KOU, 1, 30, 0, 98, 60);
    AddComp(pin, KOU, 1, 0, 64, 60, 128);
    AddComp(pin, KOU, 1, 68, 64, 128, 128);
    Store(pin);
    Miaomiao *ding = NewDesc(DING);
    AddComp(ding, KOU, 0, 0, 0, 128, 60);
    AddComp(ding, CIRCLE1, 0, 0, 64, 128, 128);
    Store(ding);
    text_ = WjNew();
    ASSERT_NE(text_, nullptr);
  }
  void TearDown() override {
    WjFree(text_);
    BlwckTerminate();
    CdlTest::TearDown();
  }
  Wenjian *text_ = nullptr;
};

TEST_F(CdlCompTest, UsersSplitIntoDirectAndIndirectWithTotals) {
  // 吕 and 丁 name 口 themselves, 宫 reaches it through 吕, and 品 is left out because it uses variant
  // 1: 2 direct + 1 indirect = 3.
  ListCdlWithComp(text_, KOU, 0, 0);
  EXPECT_EQ(WjContents(text_),
            "Direct: \u4E01\u5415\n\t(Total Direct: 2)\n<hr/>\nIndirect: \u5BAB\n"
            "\t(Total Indirect: 1)\n<hr/>\n"
            "\t(Total CDL descriptions with this comp, Direct and Indirect: 3)");
  EXPECT_STREQ(WjTitle(text_), "CDL with this comp: \u53E3[U+53E3]");

  Wenjian *any = WjNew();
  ListCdlWithComp(any, KOU, 1, 1);  // the variant is dropped: 品's variant-1 uses count
  const std::string s = WjContents(any);
  // rfind with position 0 is a prefix test. With 品 counted there are 3 direct users, and 宫 brings
  // the total to 4.
  EXPECT_EQ(s.rfind("Direct: \u4E01\u5415\u54C1\n\t(Total Direct: 3)", 0), 0u) << s;
  EXPECT_NE(s.find("Direct and Indirect: 4)"), std::string::npos) << s;
  WjFree(any);

  Wenjian *v1 = WjNew();
  ListCdlWithComp(v1, KOU, 1, 0);
  // In the title, variant 1 shows twice: as U+F0001 after the character and as the V=1 suffix.
  EXPECT_STREQ(WjTitle(v1), "CDL with this comp: \u53E3\U000F0001[U+53E3](V=1)");
  EXPECT_EQ(WjContents(v1).rfind("Direct: \u54C1\n", 0), 0u);
  WjFree(v1);
}

// A component written out as strokes is found where its strokes, fitted
// into their extent, lie where the component's do: among the description's
// own strokes it is direct, inside another component indirect.
TEST_F(CdlCompTest, ComponentsWrittenOutAsStrokesAreListedToo) {
  Miaomiao *own = NewDesc(0xE200);  // a vertical, then 口's three horizontals squeezed below it
  AddStroke(own, STYPE_S, {64, 0, 64, 60});
  for (int y : {70, 80, 90}) AddStroke(own, STYPE_H, {20, y, 100, y});
  Store(own);
  Miaomiao *inside = NewDesc(0xE201);  // [0xE200] and a stroke
  AddComp(inside, 0xE200, 0, 0, 0, 128, 100);
  AddStroke(inside, STYPE_H, {0, 120, 128, 120});
  Store(inside);
  // The stroke types agree with 口's, so this one is kept out by position alone: the first two
  // lines cover opposite ends of the width.
  Miaomiao *other = NewDesc(0xE202);  // three horizontals, but not laid out as 口's
  AddStroke(other, STYPE_H, {10, 20, 30, 20});
  AddStroke(other, STYPE_H, {90, 40, 120, 40});
  AddStroke(other, STYPE_H, {10, 60, 120, 60});
  Store(other);
  ListCdlWithComp(text_, KOU, 0, 0);
  // U+E200 joins the 2 earlier direct users and U+E201 joins 宫 as indirect, giving 3 + 2 = 5;
  // U+E202 must not appear.
  EXPECT_EQ(WjContents(text_),
            "Direct: \u4E01\u5415\uE200\n\t(Total Direct: 3)\n<hr/>\nIndirect: \u5BAB\uE201\n"
            "\t(Total Indirect: 2)\n<hr/>\n"
            "\t(Total CDL descriptions with this comp, Direct and Indirect: 5)");
}

TEST_F(CdlCompTest, NotAComponentGivesTheMessageOnly) {
  ListCdlWithComp(text_, 0x6C34, 0, 0);
  EXPECT_EQ(WjContents(text_), "");
  // Has to be fatal, since back() on an empty list is undefined.
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "Sorry, \u6C34[U+6C34](V=0) is not a CDL comp");
}

TEST_F(CdlCompTest, ComponentListModes) {
  struct Case {
    uint32_t zi;
    uint32_t variant;
    int mode;
    int count;
    const char *text;
  };
  // Mode 1 gives the short #c form when the components are hanzi, but 丁 contains ①, so the same
  // mode falls back to the sentence with the total. Modes 2 and 3 differ in the wording around the
  // same list. A count of 0 goes with no text at all.
  const Case cases[] = {
      {LV, 0, 1, 2, "#c\u53E3\u53E3"},
      {LV, 0, 2, 2, " ; a total of 2 CDL comp elements (V=0): (\u53E3\u53E3)"},
      {LV, 0, 3, 2, " (\u53E3\u53E3)"},
      {PIN, 0, 1, 3, "#c\u53E3\U000F0001\u53E3\U000F0001\u53E3\U000F0001"},
      {DING, 0, 1, 2, "a total of 2 CDL comp elements (V=0): (\u53E3\u2460)"},
      {KOU, 0, 1, 0, ""},        // strokes only
      {0x6C34, 0, 1, 0, ""},     // no description
      {CIRCLE1, 0, 0, 0, ""},    // not a hanzi
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Wenjian *w = WjNew();
    EXPECT_EQ(AppendCdlCompList(w, c.zi, c.variant, c.mode), c.count);
    EXPECT_EQ(WjContents(w), c.text);
    WjFree(w);
  }
}

TEST_F(CdlCompTest, SummaryAndVariantParagraphs) {
  // 吕 expands to two 口 of three horizontals, hence six entries in the digits, the glyphs and the
  // type names, followed by the two components.
  AppendCompTree(text_, LV, 0, 1, 1, 1, 1);
  EXPECT_EQ(WjContents(text_),
            "\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u3000\u21B3\u00A0111111 \u2192\u00A0"
            "\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00 \u2192\u00A0h,h,h,h,h,h (\u53E3\u53E3)");
  Wenjian *v = WjNew();
  EXPECT_EQ(AppendVariantsWithStrokeLinks(v, KOU), KV_OK);
  const std::string s = WjContents(v);
  // The paragraph starts at V=1, so variant 0 gets no entry. This prefix stops where the cmd value
  // begins and the next check resumes near its end, leaving the middle of the command unpinned.
  EXPECT_EQ(s.rfind("\u00A0\u00A0\u00A0V=1:<qov gloss='press to open the Stroking Box' cmd='", 0), 0u)
      << s;
  EXPECT_NE(s.find(" \u53E3\U000F0001'/>\u53E3\U000F0001 (3) <skdig zi='\u53E3\U000F0001'/>\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\u21B3\u00A0111 \u2192\u00A0h,h,h\n"), std::string::npos) << s;
  WjFree(v);
}

// The listing's own window kind, opened by its command word from a clicked text.
class CdlCompRequestTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    UUResetForTest();
    UUInstallFillers();
    // This fixture derives from the window one, so it installs a store itself before describing
    // any characters; TearDown detaches it again.
    BinCdlSetStore(NewBinCdl());
    StoreStrokes(KOU, 3);
    Miaomiao *lv = NewDesc(LV);
    AddComp(lv, KOU, 0, 20, 0, 108, 60);
    AddComp(lv, KOU, 0, 10, 64, 118, 128);
    Store(lv);
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    UUClearFillersForTest();
    WindowListTest::TearDown();
  }
};

TEST_F(CdlCompRequestTest, CommandWordOpensTheListing) {
  Vindo *doc = Open(0, "Doc");
  Type(doc, "text");
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "bzcdl \u53E3", VV_ROW_CHOOSE_SPLIT, 0), KV_OK);
  Wenjian *list = VVWenjian(VVCurrent());
  // The listing must arrive in a text of its own, with the clicked document left as a separate
  // one. Fatal, because the checks below would otherwise examine the wrong text.
  ASSERT_NE(list, VVWenjian(doc));
  EXPECT_EQ(UUGetKind(list), UK_CDL_WITH_COMP);
  EXPECT_EQ(WjContents(list).rfind("Direct: \u5415\n\t(Total Direct: 1)", 0), 0u) << WjContents(list);
  EXPECT_STREQ(WjTitle(list), "CDL with this comp: \u53E3[U+53E3]");
}

}  // namespace
