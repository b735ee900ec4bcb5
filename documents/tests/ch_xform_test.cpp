// SPDX-License-Identifier: GPL-3.0-or-later
// The transformation table's preference texts and the scanners of the
// {hanzi|pinyin} stack notation and of comments.
#include "documents/ch_xform.h"

#include <gtest/gtest.h>

#include <string>

#include "textmodel/tests/wj_fixture.h"

namespace {

// Checks the transformation table and its text scanners on small in-memory documents. Row
// visibility and the current row are state outside the fixture, so it is reset on both sides of
// each test. The scanner tests build a document, place the cursor just past the opening character
// and compare results.
class XformTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    MtcResetForTest();
  }
  void TearDown() override {
    MtcResetForTest();
    BlockStoreTest::TearDown();
  }
  static std::string Config() {
    char text[400];
    MtcEnabledConfigText(text, sizeof text);
    return text;
  }
};

TEST_F(XformTest, ShownRowsTravelThroughTheirPreferenceText) {
  ASSERT_EQ(MtcCount(), 43);
  EXPECT_EQ(Config(), "");
  MtcSetEnabledFromConfig("+RUN_PERL-SEGMENT_HANZI+NO_SUCH_ROW");
  // A second argument of 2 only asks; 0 shows the row and 1 hides it.
  EXPECT_EQ(MtcHidden(42, 2), 0);
  EXPECT_EQ(MtcHidden(7, 2), 1);
  EXPECT_EQ(MtcHidden(0, 2), 0);   // not named: as it was
  EXPECT_EQ(MtcHidden(11, 2), 1);
  // The text holds just the rows that differ from the reset state, in table order: 7 comes before
  // 42 although it was named second.
  EXPECT_EQ(Config(), "-SEGMENT_HANZI+RUN_PERL");

  // The older form names the kinds to hide and shows every other row.
  MtcSetEnabledFromConfig("12,19");
  for (int n = 0; n < MtcCount(); n++) EXPECT_EQ(MtcHidden(n, 2), n == 22 || n == 40) << n;

  for (const char *name : {"Shuffle lines", "MTC_SHUFFLE_LINES"}) {
    // Without this reset the second name would pass on the row the first one left.
    MtcResetForTest();
    MtcSetCurrentName(name);
    EXPECT_EQ(MtcCurrentRow(), 40) << name;
  }
  MtcSetCurrentName("SHUFFLE_LINES");  // unknown: nothing changes
  EXPECT_EQ(MtcCurrentRow(), 40);
  MtcResetForTest();
  MtcHidden(11, 0);
  MtcHidden(40, 1);
  EXPECT_EQ(Config(), "+PINYIN_HTML-SHUFFLE_LINES");
}

TEST_F(XformTest, StacksNeedABarBeforeTheirCloseOnOneLine) {
  struct Case {
    const char *text;
    int stack;
  } cases[] = {
      {"{中|zhōng}", 1}, {"{中}", 0}, {"{中|\nzhōng}", 0}, {"{中|{zhōng}", 0}, {"{中|zhōng", 0},
  };
  for (const Case &c : cases) {
    Wenjian *w = WjNew();
    WjAppendStr(w, c.text);
    WjSeek(w, 1);
    EXPECT_EQ(MtcIsStackAhead(w, WjLength(w)), c.stack) << c.text;
    EXPECT_EQ(MtcHasStack(w, 0, WjLength(w)), c.stack) << c.text;
    WjFree(w);
  }
  // Only the first 201 characters are searched.
  Wenjian *w = WjNew();
  WjAppendStr(w, (std::string(201, 'a') + "{a|b}").c_str());
  // The brace is at offset 201: a search from 0 ends at 200, while one from 1 just reaches it.
  EXPECT_EQ(MtcHasStack(w, 0, WjLength(w)), 0);
  EXPECT_EQ(MtcHasStack(w, 1, WjLength(w)), 1);
  WjFree(w);
}

TEST_F(XformTest, CommentsAreCopiedBetweenTheirMarks) {
  struct Case {
    const char *source, *before, *after, *written;
    KVStatus status;
    uint32_t cursor;  // after the call
  } cases[] = {
      {"<!-- a<b & c --->x", "<--", "-->", "<-- a&lt;b &amp; c --->", KV_OK, 17},
      {"<!-- a > b -->x", "%", "\n", "% a > b \n", KV_OK, 14},
      {"<!-- open\n-->", "%", "\n", "", KV_NOT_OK, 1},
      {"<b>", "%", "\n", "", KV_NOT_OK, 1},
  };
  for (const Case &c : cases) {
    Wenjian *in = WjNew(), *out = WjNew();
    WjAppendStr(in, c.source);
    WjSeek(in, 1);
    EXPECT_EQ(MtcCopyComment(in, out, WjLength(in), c.before, c.after), c.status) << c.source;
    EXPECT_EQ(WjContents(out), c.written) << c.source;
    // On failure the cursor stays at 1 and nothing is written.
    EXPECT_EQ(WjPos(in), c.cursor) << c.source;
    WjFree(in);
    WjFree(out);
  }
}

}  // namespace
