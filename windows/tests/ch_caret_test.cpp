// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_caret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_disco.h"

namespace fs = std::filesystem;

namespace {

// Checks the caret's size, drawing and blinking, and the selection ranges that arrow keys move.
// The caret's state lives outside the Disco and survives from call to call, so the fixture resets
// it before and after each test. Its place comes from the Disco's pen: DiscoMoveTo has to come
// before CaretSetRect or CaretDraw. Blinking is given the time as an argument, so no test waits.
// For selections, SelBegin loads the text's selection into a SelRange and returns the active end,
// and the move functions then write the new selection back to the text.
class CaretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    CaretReset();
    disco_ = DiscoNew(&pair_, 38);
    ASSERT_NE(disco_, nullptr);
    disco_->osWin = OsWinCreate("caret", OSWIN_KIND_DOCUMENT, 1, 0, 44, 200, 200);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 80);
    cr_ = cairo_create(surface_);
    // On a white ground an inverted caret comes out black, which is what BlackPixels counts.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  void TearDown() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    // The window's handle is read from the Disco, so the window is closed before the Disco is
    // freed.
    OsWinClose(disco_->osWin);
    DiscoFree(disco_);
    CaretReset();
  }

  int BlackPixels() {
    // Cairo may hold back drawing until it is flushed, so reading the bytes sooner could miss the
    // caret.
    cairo_surface_flush(surface_);
    const unsigned char *data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_), n = 0;
    for (int y = 0; y < 80; y++) {
      for (int x = 0; x < 40; x++) {
        uint32_t p;
        memcpy(&p, data + y * stride + x * 4, 4);
        // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off.
        n += (p & 0xFFFFFF) == 0;
      }
    }
    return n;
  }

  KVColorPair pair_ = {0, 0xFFFFFF};
  Disco *disco_ = nullptr;
  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
};

TEST_F(CaretTest, SizeFollowsTheRowHeight) {
  // Row height, caret width, caret height. The height is the row less 2; the width steps up
  // between rows 38 and 40 and again between 56 and 58.
  const int cases[][3] = {{38, 1, 36}, {40, 2, 38}, {56, 2, 54}, {58, 3, 56}, {72, 3, 70}};
  for (const auto &c : cases) {
    DiscoSetRowHeight(disco_, c[0]);
    DiscoMoveTo(disco_, 10.7, 20.2);
    CaretSetRect(disco_);
    int x, y;
    EXPECT_EQ(CaretGetRect(&x, &y), c[2]) << c[0];
    EXPECT_EQ(CaretGetWidth(), c[1]) << c[0];
    // The caret stands one pixel left of the pen and one below it, with fractions dropped: 10.7
    // gives 9 and 20.2 gives 21.
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 21);
  }
}

TEST_F(CaretTest, DrawingInvertsUnlessBlinkedOff) {
  DiscoBeginDraw(disco_, cr_, nullptr);
  DiscoMoveTo(disco_, 5, 3);
  CaretDraw(disco_);
  // One pixel wide and 36 high at row height 38.
  EXPECT_EQ(BlackPixels(), 36);
  EXPECT_EQ(CaretState(), CARET_DRAWN);
  EXPECT_FALSE(CaretIsHidden());
  CaretDraw(disco_);  // a second inversion takes it away again
  EXPECT_EQ(BlackPixels(), 0);

  // A deadline of 0 is long past at time 1000, so the next call has to toggle.
  CaretSetNextBlink(0);
  CaretBlinkAt(disco_, 1000);
  ASSERT_EQ(CaretState(), CARET_BLINKED_OFF);
  CaretDraw(disco_);
  EXPECT_EQ(BlackPixels(), 0);
  EXPECT_EQ(CaretState(), CARET_BLINKED_OFF);
}

TEST_F(CaretTest, BlinkKeepsItsRhythmAndCatchesUp) {
  const int64_t now = 100000;
  // No caret placed: nothing blinks.
  CaretSetNextBlink(now - 200);
  CaretBlinkAt(disco_, now);
  EXPECT_EQ(CaretState(), CARET_NOT_DRAWN);

  DiscoMoveTo(disco_, 5, 3);
  CaretSetRect(disco_);
  // From not drawn to drawn without a redraw.
  CaretBlinkAt(disco_, now);
  EXPECT_EQ(CaretState(), CARET_DRAWN);
  EXPECT_TRUE(HeadlessTakeInvalidations(disco_->osWin).empty());
  // The period of 500 ms is counted from the old deadline: now - 200 + 500. That the caret toggled
  // at all shows that the earlier call without a caret left the deadline alone.
  EXPECT_EQ(CaretNextBlink(), now + 300);

  // Not yet due.
  CaretBlinkAt(disco_, now + 299);
  EXPECT_EQ(CaretState(), CARET_DRAWN);

  // 200 ms late: toggled, its rectangle marked, next 300 ms ahead.
  CaretSetNextBlink(now - 200);
  CaretBlinkAt(disco_, now);
  EXPECT_EQ(CaretState(), CARET_BLINKED_OFF);
  std::vector<HeadlessRect> marks = HeadlessTakeInvalidations(disco_->osWin);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].x, 4);
  EXPECT_EQ(marks[0].y, 4);
  EXPECT_EQ(marks[0].width, 1);
  EXPECT_EQ(marks[0].height, 36);
  EXPECT_EQ(CaretNextBlink(), now + 300);

  // Two seconds late: next 500 ms from now.
  CaretSetNextBlink(now - 2000);
  CaretBlinkAt(disco_, now);
  EXPECT_EQ(CaretState(), CARET_DRAWN);
  EXPECT_EQ(CaretNextBlink(), now + 500);

  // A deadline absurdly far ahead counts as past.
  CaretSetNextBlink(now + 2000000);
  CaretBlinkAt(disco_, now);
  EXPECT_EQ(CaretState(), CARET_BLINKED_OFF);
  EXPECT_EQ(CaretNextBlink(), now + 500);

  CaretMarkDrawn();
  EXPECT_EQ(CaretState(), CARET_DRAWN);
}

class SelRangeTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    t_ = TwxtNew();
    ASSERT_NE(t_, nullptr);
    // Twenty letters, so positions 0 to 20 are valid.
    const std::string text = "abcdefghijklmnopqrst";
    ASSERT_EQ(TwxtAppend(t_, text.data(), static_cast<uint32_t>(text.size())), KV_OK);
  }
  void TearDown() override {
    TwxtFree(t_);
    BlockStoreTest::TearDown();
  }
  std::string Sel() {
    uint32_t s, e;
    TwxtGetSel(t_, &s, &e);
    // The mark "rev" means that the active end is the start of the selection.
    return std::to_string(s) + ".." + std::to_string(e) + (TwxtFlag(t_, OPT_QUERY) ? " rev" : "");
  }

  Twxt *t_ = nullptr;
};

TEST_F(SelRangeTest, ShiftArrowsMoveTheActiveEnd) {
  TwxtSetSel(t_, 10, 10);
  SelRange r;
  uint32_t active = SelBegin(&r, t_, 1);
  EXPECT_EQ(active, 10u);
  // The other end stays at 10 while the active one goes to 9, in front of it, so the selection
  // becomes reversed.
  SelMoveBack(&r, active - 1);
  EXPECT_EQ(Sel(), "9..10 rev");

  active = SelBegin(&r, t_, 1);
  EXPECT_EQ(active, 9u);
  SelMoveForward(&r, 11);  // past the other end: the selection turns over
  EXPECT_EQ(Sel(), "10..11");

  active = SelBegin(&r, t_, 1);
  EXPECT_EQ(active, 11u);
  SelMoveForward(&r, 14);
  EXPECT_EQ(Sel(), "10..14");
  SelBegin(&r, t_, 1);
  // Moving back from 14 to 12 only shortens the selection, since 12 is still past the fixed end at
  // 10.
  SelMoveBack(&r, 12);
  EXPECT_EQ(Sel(), "10..12");

  // Back onto the other end: empty, the reversed flag cleared.
  TwxtSetSel(t_, 9, 10);
  // TwxtSetSel takes just the two ends; which of them is active is set separately by this flag.
  TwxtFlag(t_, OPT_SET);
  SelBegin(&r, t_, 1);
  SelMoveForward(&r, 10);
  EXPECT_EQ(Sel(), "10..10");
}

TEST_F(SelRangeTest, MoveWithoutShiftCollapsesAtTheNewPlace) {
  TwxtSetSel(t_, 4, 8);
  TwxtFlag(t_, OPT_SET);
  SelRange r;
  // Without shift the move still starts from the active end: 4 when reversed, 8 in the case below.
  EXPECT_EQ(SelBegin(&r, t_, 0), 4u);
  SelMoveBack(&r, 3);
  EXPECT_EQ(Sel(), "3..3");

  TwxtSetSel(t_, 4, 8);
  EXPECT_EQ(SelBegin(&r, t_, 0), 8u);
  SelMoveForward(&r, 9);
  EXPECT_EQ(Sel(), "9..9");

  // An empty selection never keeps a stale reversed flag.
  TwxtSetSel(t_, 5, 5);
  TwxtFlag(t_, OPT_SET);
  SelBegin(&r, t_, 1);
  EXPECT_EQ(TwxtFlag(t_, OPT_QUERY), 0);
  EXPECT_EQ(r.reversed, 0);
}

TEST_F(SelRangeTest, ShiftMovesAllThreePositions) {
  TwxtSetSel(t_, 4, 8);
  SelRange r;
  SelBegin(&r, t_, 1);
  // Start, end and active go from 4, 8, 8 to 7, 11, 11, and the shift by -2 then gives 5, 9, 9,
  // which SelApply puts into the text.
  SelShift(&r, 3);
  EXPECT_EQ(r.start, 7u);
  EXPECT_EQ(r.end, 11u);
  EXPECT_EQ(r.active, 11u);
  SelShift(&r, -2);
  EXPECT_EQ(r.start, 5u);
  SelApply(&r);
  EXPECT_EQ(Sel(), "5..9");
}

}  // namespace
