// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "core/os.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "shell/tests/shell_fixture.h"
#include "windows/ch_disco.h"

namespace {

class Drawing : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    disco_ = DiscoNew(&colors_, 38);
    ASSERT_NE(disco_, nullptr);
  }
  void TearDown() override {
    DiscoFree(disco_);
    ShellTest::TearDown();
  }
  KVColorPair colors_ = {0x000000, 0xFFFFFF};
  Disco *disco_ = nullptr;
};

TEST_F(Drawing, PointsToPixelsFollowTheWindowsBackingScale) {
  HeadlessSetBackingScale(2);
  // Without a window (or while printing) points are pixels.
  EXPECT_EQ(AdjustFromPointsToPixels(disco_, 10), 10);
  EXPECT_EQ(AdjustFromPixelsToPoints(disco_, -4), -4);
  disco_->osWin = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 0, 0, 100, 100);
  EXPECT_NE(DiscoContentView(disco_), nullptr);
  EXPECT_EQ(AdjustFromPointsToPixels(disco_, 10), 20);
  EXPECT_EQ(AdjustFromPixelsToPoints(disco_, -4), -2);
  EXPECT_EQ(AdjustFromPixelsToPoints(disco_, 5), 2.5);
  EXPECT_TRUE(ShownWarnings().empty());

  // A fractional input warns and is still converted.
  EXPECT_EQ(AdjustFromPointsToPixels(disco_, 12.5), 25);
  EXPECT_EQ(ShownWarnings(), (std::vector<std::string>{"Surprise 1 in AdjustFromPointsToPixels"}));
  DiscoSetPrinting(disco_);
  EXPECT_EQ(AdjustFromPointsToPixels(disco_, 12.5), 12.5);

  OsWinClose(disco_->osWin);
  EXPECT_EQ(DiscoContentView(disco_), nullptr);
}

TEST_F(Drawing, FractionalResultWarnsTheSecondSurprise) {
  HeadlessSetBackingScale(1.5);
  disco_->osWin = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 0, 0, 100, 100);
  EXPECT_EQ(AdjustFromPointsToPixels(disco_, 3), 4.5);
  EXPECT_EQ(ShownWarnings(), (std::vector<std::string>{"Surprise 2 in AdjustFromPointsToPixels"}));
}

TEST_F(Drawing, CursorPicturesExistForToolsZeroToFourOnly) {
  OsWin w = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 0, 0, 16 * 6, 16);
  disco_->osWin = w;
  cairo_surface_t *surface = HeadlessWindowGet(w)->surface;
  cairo_t *cr = cairo_create(surface);
  DiscoBeginDraw(disco_, cr, nullptr);
  for (int tool = 0; tool <= 5; tool++)
    EXPECT_EQ(CursorDrawImage(disco_, tool, tool % 2, tool * 16, 0, 16), tool <= 4 ? KV_OK : KV_NOT_OK);
  DiscoEndDraw(disco_);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Every picture put ink in its square; the square of tool 5 stayed empty.
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int tool = 0; tool <= 5; tool++) {
    int inked = 0;
    for (int y = 0; y < 16; y++)
      for (int x = tool * 16; x < tool * 16 + 16; x++)
        if (data[y * stride + x * 4 + 3] != 0) inked++;
    if (tool <= 4) {
      EXPECT_GT(inked, 10) << tool;
    } else {
      EXPECT_EQ(inked, 0);
    }
  }
}

// A partial redraw (a row or the caret's rectangle cutting through the
// toolbar) leaves the pixels a whole drawing makes: every picture, at a
// whole and at a half point, at one and two pixels a point (the window's
// picture with that device scale), under clips that cut across it.
TEST_F(Drawing, CursorPicturesComeOutTheSameUnderAnyClip) {
  const KVRect clips[] = {{0, 7, 40, 3}, {0, 0, 12, 40}, {9, 4, 5, 9}, {0, 12, 40, 2}};
  auto picture = [](double scale) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(40 * scale),
                                                    static_cast<int>(40 * scale));
    cairo_surface_set_device_scale(s, scale, scale);
    return s;
  };
  auto draw = [this](cairo_surface_t *into, int tool, double at, const KVRect *clip) {
    cairo_t *cr = cairo_create(into);
    if (clip) {
      cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
      cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_paint(cr);
    DiscoBeginDraw(disco_, cr, nullptr);
    CursorDrawImage(disco_, tool, 0, at, at, 16);
    DiscoEndDraw(disco_);
    cairo_destroy(cr);
    cairo_surface_flush(into);
  };
  for (double scale : {1.0, 2.0})
    for (double at : {4.0, 4.5})
      for (int tool = 0; tool <= 4; tool++) {
        cairo_surface_t *whole = picture(scale), *redrawn = picture(scale);
        draw(whole, tool, at, nullptr);
        for (const KVRect &clip : clips) {
          draw(redrawn, tool, at, nullptr);
          draw(redrawn, tool, at, &clip);
          const unsigned char *a = cairo_image_surface_get_data(whole), *b = cairo_image_surface_get_data(redrawn);
          int bytes = cairo_image_surface_get_stride(whole) * cairo_image_surface_get_height(whole), differ = 0;
          for (int i = 0; i < bytes; i++) differ += a[i] != b[i];
          EXPECT_EQ(differ, 0) << "tool " << tool << " at " << at << ", scale " << scale << ", clip " << clip.x << ","
                               << clip.y << " " << clip.width << "x" << clip.height;
        }
        cairo_surface_destroy(whole);
        cairo_surface_destroy(redrawn);
      }
}

TEST_F(Drawing, SystemHanziFontMeasuresAndDrawsAtThePen) {
  EXPECT_EQ(OsDrawString(disco_, "", 0), 0);
  EXPECT_EQ(OsDrawString(nullptr, "x", 0), 0);
  DiscoSetRowHeight(disco_, 32);  // a 24-point font
  int width = OsCharWidth(disco_, 0x4E2D, 0);
  EXPECT_GT(width, 12);
  EXPECT_LE(width, 32);
  // A variation selector after the base character takes no room of its own.
  EXPECT_EQ(OsDrawString(disco_, "\xE4\xB8\xAD\xEF\xB8\x80", 0), width);

  OsWin w = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 0, 0, 64, 64);
  disco_->osWin = w;
  cairo_surface_t *surface = HeadlessWindowGet(w)->surface;
  cairo_t *cr = cairo_create(surface);
  DiscoBeginDraw(disco_, cr, nullptr);
  DiscoMoveTo(disco_, 8, 8);
  EXPECT_EQ(OsCharWidth(disco_, 0x4E2D, 30), 30);
  DiscoEndDraw(disco_);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Ink only below the pen (the text hangs from it) and right of it.
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int inked = 0, outside = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      if (data[y * stride + x * 4 + 3] != 0) (x >= 8 && y >= 8 ? inked : outside)++;
  EXPECT_GT(inked, 20);
  EXPECT_EQ(outside, 0);
}

}  // namespace
