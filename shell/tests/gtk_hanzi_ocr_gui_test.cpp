// SPDX-License-Identifier: GPL-3.0-or-later
// Characters drawn from their strokes, read back from the screen by OCR
// (tesseract, chi_sim): 九, 飞 and 机, whose bent hook (hzwg) is shaped
// from the stroke's own points, in the Stroking Box and in a text window.
#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "core/ch_err.h"
#include "documents/ch_open.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/gtk_ocr.h"
#include "strokebox/ch_skbox.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

// The descriptions as the data build writes them.
const char *const kDescriptions[] = {
    "<cdl char='九' uni='4E5D'><stroke type='p' points='50,12 10,106' />"
    "<stroke type='hzwg' points='19,54 81,44 74,96 85,106 115,103 118,79' /></cdl>",
    "<cdl char='飞' uni='98DE'><stroke type='hzwg' points='16,41 76,31 74,80 100,108 113,107 113,91' />"
    "<stroke type='p' points='93,38 79,60' /><stroke type='d' points='76,66 101,82' /></cdl>",
    "<cdl char='几' uni='51E0'><stroke type='p' points='41,25 16,107' />"
    "<stroke type='hzwg' points='53,28 76,22 73,92 86,103 112,101 119,78' /></cdl>",
    "<cdl char='机' uni='673A'><stroke type='h' points='11,50 52,44' /><stroke type='s' points='33,13 35,115' />"
    "<stroke type='p' points='34,51 8,94' /><stroke type='d' points='44,62 52,69' />"
    "<comp char='几' uni='51E0' points='33,22 125,123' /></cdl>",
};

class HanziOcrTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(UseFreshHome("kivaro_hanzi_ocr_").empty());
    GtkGuiTest::SetUp();
    first_ = StartCoreAnsweringReports();
    ASSERT_NE(first_, OSWIN_NULL);
    BinCdlSetStore(NewBinCdl());
    for (const char *xml : kDescriptions) {
      Miaomiao *m = NewMiaomiao();
      ASSERT_EQ(MiaomiaoFromCdlXml(xml, m), KV_OK) << xml;
      ASSERT_EQ(SaveMiaomiaoToLoadedBinCdl(m), KV_OK);
      FreeMiaomiao(m);
    }
  }
  void TearDown() override {
    SkBoxResetForTest();
    GtkGuiTest::TearDown();
  }
  OsWin first_ = OSWIN_NULL;
};

// Each character's writing square as the box shows it, the three read as
// one line.
TEST_F(HanziOcrTest, TheStrokingBoxShowsCharactersThatReadAsThemselves) {
  SetStrokeSpeed(10);
  std::vector<GdkPixbuf *> squares;
  for (uint32_t zi : {0x4E5Du, 0x98DEu, 0x673Au}) {
    SkBoxOpen(zi, 0);
    ASSERT_TRUE(SkBoxIsOpen());
    OsWin box = SkBoxOsWin();
    if (windows.empty() || windows.back() != box) windows.push_back(box);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GtkShellArea(box)); }));
    Pump(800);  // the window redrawn for the new character
    SkBoxView v{};
    ASSERT_EQ(SkBoxGetView(&v), KV_OK);
    ASSERT_EQ(v.zi, zi);
    // Inside the square's frame, which OCR would read as a 囗 around the character.
    int inset = v.bitmapSide / 16;
    GdkPixbuf *square = gdk_pixbuf_get_from_window(gtk_widget_get_window(GtkShellArea(box)), 9 + inset, 9 + inset,
                                                   v.bitmapSide - 2 * inset, v.bitmapSide - 2 * inset);
    ASSERT_NE(square, nullptr);
    squares.push_back(square);
  }
  SkBoxClose();
  // The reader's result depends on the size it is given: the line is read
  // at a few text heights, and must come out right at one of them.
  std::string read;
  for (int height : {40, 48, 56, 64}) {
    GdkPixbuf *line = JoinPixbufs(squares, height);
    read = OcrPixbuf(line, 1, 7);
    g_object_unref(line);
    if (read == "九飞机") break;
  }
  for (GdkPixbuf *p : squares) g_object_unref(p);
  EXPECT_EQ(read, "九飞机");
}

TEST_F(HanziOcrTest, TextDrawnFromStrokesReadsAsItself) {
  Wenjian *text = NewUntitledWindow();
  ASSERT_NE(text, nullptr);
  WjAppendStr(text, "九飞机");
  WjSetSel(text, 0, 0);
  ShowInvalidateW(text);
  OsWin doc = QiangOsWin(QiangCurrent());
  ShowAndWait(doc);
  Vindo *v = QiangVCurrent(QiangFromOsWin(doc));
  ASSERT_NE(v, nullptr);
  Disco *disco = VVDisco(v);
  int top = (int)RowY(disco, VVFirstTextRow(v), nullptr);
  int width = std::min(6 * disco->rowhi, (int)(disco->textRightX - disco->textLeftX));
  // The row as the screen shows it once drawing has caught up (a drawing
  // held back while the machine is busy comes later): read again until it
  // reads right or the deadline passes.
  std::string read;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    Pump(200);
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf *row = gdk_pixbuf_get_from_window(gtk_widget_get_window(GtkShellArea(doc)), (int)disco->textLeftX, top,
                                                width, disco->rowhi);
    ASSERT_NE(row, nullptr);
    read = OcrPixbuf(row, 3, 7);
    g_object_unref(row);
  } while (read != "九飞机" && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(read, "九飞机");
}

}  // namespace
