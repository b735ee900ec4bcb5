// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_disco.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"

namespace {

// Errors still pending are shown first, until none is left, so that they are searched too. A
// message's two lines are joined by a space, so the text may run from one into the other.
bool Shown(const std::string &text) {
  while (ShowPendingError()) {
  }
  for (const HeadlessMessage &m : HeadlessMessages()) {
    if ((m.line1 + " " + m.line2).find(text) != std::string::npos) return true;
  }
  return false;
}

// The block on drawing is set without naming a Disco, so it outlives the one a test frees.
// Clearing it in TearDown keeps it from reaching the next test, even when an assertion ends a test
// early.
class DiscoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
  }
  void TearDown() override { DiscoBlockDrawing(OPT_CLEAR); }
};

TEST_F(DiscoTest, NewDiscoHasOpenTextBoundsAndNoTarget) {
  KVColorPair pair = {0x112233, 0xFFFFFF};
  Disco *d = DiscoNew(&pair, 30);
  ASSERT_NE(d, nullptr);
  // The largest 32-bit int, so text has no right bound until DiscoSetTextX gives one.
  EXPECT_EQ(d->textRightX, 2147483647);
  EXPECT_EQ(d->textLeftX, 0);
  EXPECT_EQ(d->spaceWidth, 0);
  EXPECT_EQ(d->printing, 0);
  EXPECT_EQ(d->targetBitmap, nullptr);
  EXPECT_EQ(d->cgContext, nullptr);
  EXPECT_EQ(d->rowhi, 30);
  EXPECT_EQ(*DiscoFore(d), 0x112233u);
  EXPECT_EQ(*DiscoBack(d), 0xFFFFFFu);
  DiscoFree(d);
}

TEST_F(DiscoTest, SettersTruncateAndNullDiscosAreIgnoredWhereAllowed) {
  KVColorPair pair = {0, 0xFFFFFF}, other = {0xFF0000, 0};
  Disco *d = DiscoNew(&pair, 38);
  // Bounds are stored as whole pixels with the fraction dropped, not rounded: 700.6 gives 700 and
  // 799.99 gives 799.
  DiscoSetTextX(d, 8.9, 700.6);
  DiscoSetAreaX(d, 32.5, 799.99);
  DiscoSetTopOffset(d, 32.7);
  DiscoSetSpaceWidth(d, 8.5);
  EXPECT_EQ(d->textLeftX, 8);
  EXPECT_EQ(d->textRightX, 700);
  EXPECT_EQ(d->areaLeftX, 32);
  EXPECT_EQ(d->areaRightX, 799);
  EXPECT_EQ(d->topY, 32);
  EXPECT_EQ(d->spaceWidth, 8);
  // Unlike the bounds, the pen keeps its fraction.
  EXPECT_EQ(DiscoSetPenX(d, 12.25), 12.25);
  DiscoSetColors(d, &other);
  EXPECT_EQ(*DiscoFore(d), 0xFF0000u);

  DiscoSetTempColors(d, &pair);
  // Replaces only the foreground of the temporary pair; the background stays as copied from pair.
  DiscoSetTempFore(d, 0x00FF00);
  EXPECT_EQ(DiscoTempColors(d)->fg, 0x00FF00u);
  EXPECT_EQ(DiscoTempColors(d)->bg, 0xFFFFFFu);
  // The toggle returns the new state, and the query after it reads that state without flipping it
  // again.
  EXPECT_EQ(DiscoColorsSaved(d, OPT_TOGGLE), 1);
  EXPECT_EQ(DiscoColorsSaved(d, OPT_QUERY), 1);

  EXPECT_EQ(DiscoQiang(nullptr), nullptr);
  DiscoSetColors(nullptr, &pair);
  DiscoSetQiang(nullptr, nullptr);
  EXPECT_EQ(DiscoColorsSaved(nullptr, OPT_SET), 0);
  EXPECT_EQ(DiscoSavedColors(nullptr), nullptr);
  EXPECT_EQ(DiscoTempColors(nullptr), nullptr);
  DiscoFree(d);
}

TEST_F(DiscoTest, DrawCallbackSetsAndClearsTheContext) {
  KVColorPair pair = {0, 0xFFFFFF};
  Disco *d = DiscoNew(&pair, 38);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  cairo_t *cr = cairo_create(s);
  KVRect dirty = {1, 2, 3, 4};
  DiscoBeginDraw(d, cr, &dirty);
  EXPECT_EQ(d->cgContext, cr);
  EXPECT_EQ(d->dirtyRect.width, 3);
  // Ending the draw forgets the context but does not destroy it; the test still owns cr and
  // releases it below.
  DiscoEndDraw(d);
  EXPECT_EQ(d->cgContext, nullptr);
  EXPECT_EQ(d->dirtyRect.width, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  DiscoFree(d);

  EXPECT_EQ(DiscoBlockDrawing(OPT_SET), 1);
  EXPECT_EQ(DiscoBlockDrawing(OPT_QUERY), 1);
  EXPECT_EQ(DiscoBlockDrawing(OPT_CLEAR), 0);
}

TEST_F(DiscoTest, WithoutAnyWindowThereIsNoCurrentDisco) {
  EXPECT_EQ(DiscoCurrent(), nullptr);
  EXPECT_EQ(DiscoOfCurrentQiang(), nullptr);
  EXPECT_EQ(GetKivaroWindow(), OSWIN_NULL);
  EXPECT_TRUE(Shown("GetKivaroWindow"));
}

// On a 1440 x 900 screen, x 1000 plus width 450 ends at 1450, 10 too far, so x becomes 990. A
// width of 470 ends 30 too far and is refused, leaving the position as it was.
TEST_F(DiscoTest, FitRectOnScreenMovesSmallOverhangsInAndRefusesTheRest) {
  struct {
    const char *name;
    KVRect in;
    int accepted;
    double x, y;  // after a move
  } cases[] = {
      {"fits", {100, 50, 800, 600}, 1, 100, 50},
      {"20 off the right is moved in", {1000, 50, 450, 600}, 1, 990, 50},
      {"right edge at 1470 is too far", {1000, 50, 470, 600}, 0, 1000, 50},
      {"nearly screen wide", {100, 50, 1400, 600}, 0, 100, 50},
      {"y 0", {100, 0, 800, 600}, 0, 100, 0},
      {"x negative", {-1, 50, 800, 600}, 0, -1, 50},
      {"no width", {100, 50, 0, 600}, 0, 100, 50},
      {"off the bottom is moved up", {100, 300, 800, 610}, 1, 100, 290},
      {"fractions truncated", {1000.9, 50, 450.9, 600}, 1, 990, 50},
  };
  for (const auto &c : cases) {
    KVRect r = c.in;
    EXPECT_EQ(FitRectOnScreenOf(&r, 1440, 900), c.accepted) << c.name;
    EXPECT_EQ(r.x, c.x) << c.name;
    EXPECT_EQ(r.y, c.y) << c.name;
    // Only the position may change: even where 450.9 counts as 450 for the fit, the caller's width
    // keeps its fraction.
    EXPECT_EQ(r.width, c.in.width) << c.name;
  }

  // The main screen's size comes from the platform.
  HeadlessSetScreenSize(1440, 900);
  KVRect r = {1000, 50, 450, 600};
  EXPECT_EQ(FitRectOnScreen(&r), 1);
  EXPECT_EQ(r.x, 990);
  // With a screen of no size, even a rectangle that fitted before is refused.
  HeadlessSetScreenSize(0, 0);
  r = {100, 50, 800, 600};
  EXPECT_EQ(FitRectOnScreen(&r), 0);
}

}  // namespace
