// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar as a user meets it: a laid-out window on the headless backend,
// presses and releases given to the dispatch as event records, the tick
// driven with an injected clock, and the strip's pixels read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "windows/ch_caret.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_picture.h"
#include "windows/ch_tick.h"
#include "windows/ch_tool.h"
#include "windows/ch_toolbar.h"
#include "windows/tests/show_fixture.h"

namespace fs = std::filesystem;

namespace {

class ToolTest : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    Reset();
    HeadlessSetClockMs(1000000);
    v_ = Open(0, "text");
    Shape(v_, 800, 600, 0, false);  // a left strip 600 long: room for the handles
    q_ = VVQiang(v_);
    d_ = VVDisco(v_);
  }
  void TearDown() override {
    Reset();
    ColorResetDefaults();
    ColorizeSetColor(nullptr);
    ShowTest::TearDown();
  }
  static void Reset() {
    ToolResetForTest();
    ToolbarResetForTest();
    DispatchResetForTest();
    TickResetForTest();
    KEQueueReset();
    CaretReset();
    MouseTrackerClear();
    FreePictureCache();  // pictures loaded from another test's library
  }
  // The middle of a tool's cell.
  void Mid(int key, double *x, double *y) {
    KVRect r;
    ASSERT_TRUE(ToolRect(q_, key, &r)) << key;
    *x = r.x + r.width / 2;
    *y = r.y + r.height / 2;
  }
  void Press(double x, double y, int clicks = 1) {
    KivaroEvent e = MouseEvent(KV_EV_MOUSE_DOWN, OsWinOf(v_), x, y);
    KESetClicks(&e, clicks);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  void Release(double x, double y) { Feed(KV_EV_MOUSE_UP, OsWinOf(v_), x, y); }
  void ClickTool(int key) {
    double x, y;
    Mid(key, &x, &y);
    Press(x, y);
    Release(x, y);
  }
  static void Tick(uint64_t ms) {
    HeadlessAdvanceClockMs(ms);
    HandleIdleTick();
  }

  Vindo *v_ = nullptr;
  Qiang *q_ = nullptr;
  Disco *d_ = nullptr;
};

TEST_F(ToolTest, DefaultToolsAndTheCustomText) {
  EXPECT_EQ(ToolbarShownCount(), 13);  // back, forward, codes and colours hidden
  EXPECT_TRUE(ToolbarHasHandles(q_));
  EXPECT_EQ(ToolbarNeededLength(q_), 448);
  QiangToolbarRect(q_)->height = 440;  // too short for handles
  EXPECT_EQ(ToolbarNeededLength(q_), 416);

  EXPECT_EQ(ToolLetter(25), '?');
  EXPECT_EQ(ToolHiddenFlag(25, OPT_QUERY), 1);
  EXPECT_EQ(ToolLetter(TOOL_MOVE), 'm');

  ToolParseCustom("H-I+");
  for (int key = 0; key < ToolCount(); key++)
    EXPECT_EQ(ToolHiddenFlag(key, OPT_QUERY), key == 0 || (key >= 12 && key <= 18)) << key;
  char text[64];
  ToolFormatCustom(text, sizeof text);
  EXPECT_STREQ(text, "H-I+G+B+M+b+s+i+l+z+p+y+n-N-c-4-2-1-6-m+");
}

TEST_F(ToolTest, HitTestFindsToolsHandlesAndTheVoiceBox) {
  // Laid out: the first handle at 32, tools from 48, the second handle at 464.
  ASSERT_EQ(ToolbarOffset(q_), 32);
  struct Case {
    double x, y;
    int hit;
  } cases[] = {
      {16, 20, TOOLBAR_HIT_NONE},     // before the offset
      {16, 40, TOOLBAR_HIT_HANDLE},   // first handle
      {16, 50, TOOL_HAND},
      {16, 48 + 5 * 32 + 1, TOOL_BIGGER},
      {16, 48 + 12 * 32 + 5, TOOL_MOVE},  // the 13th shown tool
      {16, 470, TOOLBAR_HIT_HANDLE},  // second handle
      {16, 520, TOOLBAR_HIT_NONE},
      {0, 50, TOOLBAR_HIT_NONE},      // outside the 30-pixel band
  };
  for (const Case &c : cases) EXPECT_EQ(ToolbarHitTest(d_, c.x, c.y), c.hit) << c.x << "," << c.y;

  double bx, by;
  ToolbarHandleRect(d_, &bx, &by);
  EXPECT_EQ(bx, 8);
  EXPECT_EQ(by, 482);  // after the tools and the second handle
  EXPECT_EQ(ToolbarHitTest(d_, bx + 8, by + 8), TOOLBAR_HIT_NONE);
  ToolSetCurrent(TOOL_MOUTH);
  EXPECT_EQ(ToolbarHitTest(d_, bx + 8, by + 8), TOOLBAR_HIT_VOICE);
  EXPECT_EQ(VoiceLetter(), 'M');
  Press(bx + 8, by + 8);
  EXPECT_EQ(VoiceLetter(), 'W');
}

// Tools moved to the strip's far end stay inside it when the strip gets
// shorter or more tools are shown, before anything is drawn: the pane and
// the pointer ask where the tools are between drawings.
TEST_F(ToolTest, TheToolsAreBroughtBackInsideTheStripBeforeAnyDrawing) {
  const struct {
    const char *what;
    void (*change)(Vindo *);
  } cases[] = {
      {"the window made shorter", [](Vindo *v) { Shape(v, 800, 420, 0, false); }},
      {"the back and forward tools shown", [](Vindo *) { ToolbarShowHistoryTools(); }},
  };
  for (const auto &c : cases) {
    Reset();
    Shape(v_, 800, 600, 0, false);
    double least, most;
    ToolbarOffsetLimits(q_, &least, &most);
    ToolbarSetOffset(q_, most);
    c.change(v_);
    double start, end;
    ToolbarAlongRange(q_, &start, &end);
    int last = -1;
    for (int slot = 0; slot < ToolCount(); slot++)
      if (!ToolHiddenFlag(ToolKeyAt(slot), OPT_QUERY)) last = ToolKeyAt(slot);
    KVRect cell;
    ASSERT_TRUE(ToolRect(q_, last, &cell)) << c.what;
    EXPECT_LE(cell.y + cell.height, end) << c.what << ": the last tool ends past the strip";
    double x = cell.x + cell.width / 2, y = cell.y + cell.height / 2;
    EXPECT_EQ(ToolbarHitTest(d_, x, y), last) << c.what;
    Draw(v_);
    EXPECT_EQ(ToolbarHitTest(d_, x, y), last) << c.what << ": the drawing moved the tools";
  }
}

// A new window's tools are placed by its layout, on either side, with or
// without room for the handles: the pane may describe the tool under a
// still pointer before the window is first drawn, and the drawing must
// not move them.
TEST_F(ToolTest, ANewWindowsToolsLieWhereItsFirstDrawingPutsThem) {
  const struct {
    int side;
    double width, height;
  } cases[] = {
      {QIANG_TOOLBAR_TOP, 1200, 400}, {QIANG_TOOLBAR_TOP, 500, 400},
      {QIANG_TOOLBAR_LEFT, 800, 600}, {QIANG_TOOLBAR_LEFT, 800, 420},
  };
  for (const auto &c : cases) {
    QiangSetToolbarSide(q_, c.side);
    ToolbarSetOffset(q_, 0);  // as a new window has it
    Shape(v_, c.width, c.height, 0, false);
    bool horizontal = ToolbarHorizontal(q_) != 0;
    KVRect first;
    ASSERT_TRUE(ToolRect(q_, ToolKeyAt(0), &first));
    double across = horizontal ? first.y + first.height / 2 : first.x + first.width / 2;
    double start, end;
    ToolbarAlongRange(q_, &start, &end);
    auto hits = [&] {
      std::vector<int> out;
      for (double along = start; along < end; along++)
        out.push_back(horizontal ? ToolbarHitTest(d_, along, across) : ToolbarHitTest(d_, across, along));
      return out;
    };
    std::vector<int> laidOut = hits();
    Draw(v_);
    EXPECT_EQ(hits(), laidOut) << "side " << c.side << ", " << c.width << " x " << c.height
                               << ": the first drawing moved the tools";
  }
}

TEST_F(ToolTest, ToolsBecomeCurrentOnlyWhenReleasedInside) {
  double x, y;
  Mid(TOOL_IBEAM, &x, &y);
  Press(x, y);
  EXPECT_EQ(ToolPressed(), TOOL_IBEAM);
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(v_), x + 40, y);
  EXPECT_EQ(ToolPressedState(), 0);  // dragged off the cell
  Release(x + 40, y);
  EXPECT_EQ(ToolCurrent(), TOOL_HAND);
  EXPECT_EQ(ToolPressed(), -1);

  ClickTool(TOOL_IBEAM);
  EXPECT_EQ(ToolCurrent(), TOOL_IBEAM);
  ClickTool(TOOL_MOUTH);
  EXPECT_EQ(ToolCurrent(), TOOL_MOUTH);

  // The grabber needs an editable text: refused, the tool before comes back.
  ClickTool(TOOL_GRABBER);
  EXPECT_EQ(ToolCurrent(), TOOL_MOUTH);
  WjEditing(VVWenjian(v_), OPT_SET);
  ClickTool(TOOL_GRABBER);
  EXPECT_EQ(ToolCurrent(), TOOL_GRABBER);
  EXPECT_EQ(GrabModeState(), 2);
}

TEST_F(ToolTest, HoldingBiggerRepeatsAfter250ThenEvery125Ms) {
  double x, y;
  Mid(TOOL_BIGGER, &x, &y);
  ASSERT_EQ(TextSizeIndex(d_), 0);
  Press(x, y);
  EXPECT_EQ(TextSizeIndex(d_), 1);  // at the press
  Tick(200);
  EXPECT_EQ(TextSizeIndex(d_), 1);
  Tick(50);
  EXPECT_EQ(TextSizeIndex(d_), 2);  // 250 ms
  Tick(100);
  EXPECT_EQ(TextSizeIndex(d_), 2);
  Tick(25);
  EXPECT_EQ(TextSizeIndex(d_), 3);  // 125 ms later
  Tick(125);
  EXPECT_EQ(TextSizeIndex(d_), 4);
  // Off the cell the time runs on but the size stays.
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(v_), x, y + 100);
  Tick(125);
  EXPECT_EQ(TextSizeIndex(d_), 4);
  Release(x, y + 100);
  Tick(500);
  EXPECT_EQ(TextSizeIndex(d_), 4);
  EXPECT_FALSE(MouseTrackerActive());

  Mid(TOOL_SMALLER, &x, &y);
  Press(x, y);
  Release(x, y);
  EXPECT_EQ(TextSizeIndex(d_), 3);
}

TEST_F(ToolTest, ColourToolsSetTheColourAndColorizeASelectionAtTheNextTick) {
  ToolParseCustom("4+2+1+6+");
  Wenjian *w = VVWenjian(v_);
  WjInsertStr(w, "abc");
  WjSetSel(w, 3, 3);
  ClickTool(16);  // green, nothing selected
  EXPECT_STREQ(ColorizeColor(), "green");
  EXPECT_EQ(KEQueueCount(), 0);
  Tick(250);
  EXPECT_EQ(WjContents(w), "abc");

  WjEditing(w, OPT_SET);
  WjSetSel(w, 0, 3);
  ClickTool(17);  // red, with a selection
  EXPECT_STREQ(ColorizeColor(), "red");
  EXPECT_EQ(KEQueueCount(), 1);
  EXPECT_EQ(WjContents(w), "abc");
  Tick(250);
  EXPECT_EQ(WjContents(w), "<font color='red'>abc</font>");
}

TEST_F(ToolTest, DoubleClickOnTheBackgroundCyclesDecorations) {
  fs::path library = dir_ / "KivaroTushuguan";
  fs::create_directories(library / "K4DB");
  fs::create_directories(library / "Pictures" / "Toolbar");
  HeadlessSetTushuguan(library.string() + "/");
  PathResetForTest();
  InitializePath("/nonexistent/app/");
  double x = 16, y = 540;  // past the second handle
  ASSERT_EQ(ToolbarHitTest(d_, x, y), TOOLBAR_HIT_NONE);

  Press(x, y, 2);
  EXPECT_STREQ(ToolbarDecoration(), "color01.jpg");  // no pictures: nothing changes

  ToolbarResetForTest();
  for (const char *name : {"color01.jpg", "color02.jpg", "dark01.jpg", "notes.txt"})
    std::ofstream(library / "Pictures" / "Toolbar" / name) << "x";
  Press(x, y, 2);
  EXPECT_STREQ(ToolbarDecoration(), "color02.jpg");
  Press(x, y, 2);
  EXPECT_STREQ(ToolbarDecoration(), "dark01.jpg");
  Press(x, y, 2);
  EXPECT_STREQ(ToolbarDecoration(), "color01.jpg");  // wraps
  PathResetForTest();
}

TEST_F(ToolTest, RightClickOnTheBackgroundOffersSolidColourAndThePicturesAndRunsTheChoice) {
  fs::path library = dir_ / "KivaroTushuguan";
  fs::create_directories(library / "K4DB");
  fs::create_directories(library / "Pictures" / "Toolbar");
  HeadlessSetTushuguan(library.string() + "/");
  PathResetForTest();
  InitializePath("/nonexistent/app/");
  ToolbarResetForTest();
  for (const char *name : {"color01.jpg", "color02.jpg", "dark01.jpg"})
    std::ofstream(library / "Pictures" / "Toolbar" / name) << "x";
  auto rightClick = [&](int answer) {
    HeadlessScriptToolbarMenu(answer);
    KivaroEvent e = MouseEvent(KV_EV_RIGHT_MOUSE_DOWN, OsWinOf(v_), 16, 540);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  };
  auto ticked = [] {
    std::string names;
    for (const ShellPopupItem &item : HeadlessToolbarMenu())
      if (item.checked) names += std::string(item.title) + ";";
    return names;
  };

  rightClick(0);  // dismissed: nothing changes
  const std::vector<ShellPopupItem> &items = HeadlessToolbarMenu();
  ASSERT_EQ(items.size(), 5u);
  const std::pair<const char *, int> expected[] = {{"Solid Color", 1},
                                                   {"Choose Solid Color...", 2},
                                                   {"color01.jpg", 3},
                                                   {"color02.jpg", 4},
                                                   {"dark01.jpg", 5}};
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_STREQ(items[i].title, expected[i].first);
    EXPECT_EQ(items[i].tag, expected[i].second);
  }
  EXPECT_EQ(ticked(), "color01.jpg;");
  EXPECT_STREQ(ToolbarDecoration(), "color01.jpg");

  rightClick(5);
  EXPECT_STREQ(ToolbarDecoration(), "dark01.jpg");
  rightClick(1);
  EXPECT_STREQ(ToolbarDecoration(), "solid");
  rightClick(0);
  EXPECT_EQ(ticked(), "Solid Color;");

  rightClick(2);  // the colour panel; its choice makes the strip that colour
  ASSERT_TRUE(HeadlessChooseColor(0x00123456));
  EXPECT_EQ(*ColorGetToolbar(), 0x00123456u);
  EXPECT_STREQ(ToolbarDecoration(), "solid");
  PathResetForTest();
}

TEST_F(ToolTest, GeneratedDecorationsAreTiledAlongTheStripAndABadOneFallsBack) {
  fs::path library = dir_ / "KivaroTushuguan";
  fs::create_directories(library / "K4DB");
  fs::create_directories(library / "Pictures");
  fs::copy(fs::path(KV_TEST_LIBRARY_DIR) / "Pictures" / "Toolbar", library / "Pictures" / "Toolbar");
  HeadlessSetTushuguan(library.string() + "/");
  PathResetForTest();
  InitializePath("/nonexistent/app/");
  FreePictureCache();
  ASSERT_EQ(ToolbarDecorationCount(), 5);
  Press(16, 540, 2);  // the background past the second handle
  EXPECT_STREQ(ToolbarDecoration(), "color02.jpg");

  auto strip = [&](const char *decoration) {
    ToolbarSetDecoration(decoration);
    Draw(v_);
    return PixelOf(v_, 16, 10);
  };
  uint32_t sky = strip("color01.jpg");
  EXPECT_NE(sky, Drawn(*ColorGetToolbar()));
  EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF) << std::hex << sky;  // blue over red
  uint32_t night = strip("dark01.jpg");
  EXPECT_LT(((night >> 16) & 0xFF) + ((night >> 8) & 0xFF) + (night & 0xFF), 3u * 0x40) << std::hex << night;
  // Along the whole strip: nothing is left in the plain colour.
  for (int y = 0; y < 600; y += 37) EXPECT_NE(PixelOf(v_, 0, y), Drawn(*ColorGetToolbar())) << y;

  std::ofstream(library / "Pictures" / "Toolbar" / "broken.jpg") << "x";
  EXPECT_EQ(strip("broken.jpg"), Drawn(*ColorGetToolbar()));
  ShowReports();
  FreePictureCache();
  PathResetForTest();
}

TEST_F(ToolTest, CurrentToolIsDrawnInTheHighlightColoursWithItsPicture) {
  ToolbarSetDecoration("solid");
  Draw(v_);
  KVRect hand, ibeam;
  ASSERT_TRUE(ToolRect(q_, TOOL_HAND, &hand));
  ASSERT_TRUE(ToolRect(q_, TOOL_IBEAM, &ibeam));
  EXPECT_EQ(PixelOf(v_, (int)hand.x + 3, (int)hand.y + 3), Drawn(ColorGetHighlight()->bg));
  EXPECT_EQ(PixelOf(v_, (int)ibeam.x + 3, (int)ibeam.y + 3), Drawn(ColorGetNormal()->bg));
  EXPECT_EQ(PixelOf(v_, 16, 10), Drawn(*ColorGetToolbar()));  // the strip before the handle

  // Something is drawn inside the current cell: its cursor picture.
  auto differs = [&](const KVRect &r, uint32_t fill) {
    int n = 0;
    for (int yy = (int)r.y + 7; yy < (int)r.y + 23; yy++)
      for (int xx = (int)r.x + 8; xx < (int)r.x + 24; xx++) n += PixelOf(v_, xx, yy) != fill;
    return n;
  };
  EXPECT_GT(differs(hand, Drawn(ColorGetHighlight()->bg)), 10);

  // On a dark background the pictures are the light ones.
  auto brightest = [&](const KVRect &r) {
    uint32_t best = 0;
    for (int yy = (int)r.y + 7; yy < (int)r.y + 23; yy++)
      for (int xx = (int)r.x + 8; xx < (int)r.x + 24; xx++) {
        uint32_t p = PixelOf(v_, xx, yy);
        best = std::max(best, ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
      }
    return best;
  };
  ASSERT_FALSE(ColorIsDarkBackground());
  ColorGetNormal()->fg = 0xFFFFFF;
  ColorGetNormal()->bg = 0x000000;
  ASSERT_TRUE(ColorIsDarkBackground());
  Draw(v_);
  EXPECT_EQ(PixelOf(v_, (int)ibeam.x + 3, (int)ibeam.y + 3), Drawn(0x000000));
  EXPECT_GT(brightest(ibeam), 3u * 0xC0);
}

// The move tool's arrow points from its own window's strip: a window whose
// toolbar is on the left keeps its arrow while another window, its toolbar
// at the top, is current (nothing redraws the first when the current window
// changes).
TEST_F(ToolTest, TheMoveToolsArrowFollowsItsOwnWindowsStripWhicheverWindowIsCurrent) {
  QiangToolbarFlag(q_, OPT_SET);
  ASSERT_EQ(QiangToolbarSide(q_), QIANG_TOOLBAR_LEFT);
  KVRect cell;
  ASSERT_TRUE(ToolRect(q_, TOOL_MOVE, &cell));
  auto picture = [&] {
    Draw(v_);
    std::vector<uint32_t> pixels;
    for (int y = static_cast<int>(cell.y); y < static_cast<int>(cell.y + cell.height); y++)
      for (int x = static_cast<int>(cell.x); x < static_cast<int>(cell.x + cell.width); x++)
        pixels.push_back(PixelOf(v_, x, y));
    return pixels;
  };
  const std::vector<uint32_t> own = picture();
  Qiang *other = QiangNew();
  ASSERT_NE(other, nullptr);
  QiangSetToolbarSide(other, QIANG_TOOLBAR_TOP);
  QiangSetCurrent(other);
  EXPECT_TRUE(picture() == own) << "the arrow follows the current window's strip";
  QiangSetCurrent(q_);
}

}  // namespace
