// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows with the core running on the GTK backend: typing and
// input-method text into a real text, clicks and the wheel over sub-windows,
// the last window kept hidden, and files handed over by path.  Each case runs
// in a process of its own (the core starts once per process) with its own
// home, configuration and runtime folders.
#include <gtest/gtest.h>
#include <unistd.h>
// After gtest: Xlib defines None.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_save.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/screen_read.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_caret.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_find.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;

namespace {

// ---- a test input method ----------------------------------------------------------------------
// An input context whose preedit the test sets and whose commits the test
// sends; it remembers the cursor location the window gave it.  Each key
// press offered to it is written to `log` (when set) as "im" and the key's
// name, with "ctrl+" when Control is held; it takes the Control key
// `takes` (0: none) and declines every other key.
struct TestIm {
  GtkIMContext parent;
  char *preedit;
  int cursor;
  GdkRectangle location;
  int locations;  // how often a location was set
  std::vector<std::string> *log;
  guint takes;
};
struct TestImClass {
  GtkIMContextClass parent;
};

G_DEFINE_TYPE(TestIm, test_im, GTK_TYPE_IM_CONTEXT)

void TestImPreeditString(GtkIMContext *context, gchar **text, PangoAttrList **attrs, gint *cursor) {
  TestIm *im = reinterpret_cast<TestIm *>(context);
  if (text) *text = g_strdup(im->preedit ? im->preedit : "");
  if (attrs) *attrs = pango_attr_list_new();
  if (cursor) *cursor = im->cursor;
}

void TestImCursorLocation(GtkIMContext *context, GdkRectangle *area) {
  TestIm *im = reinterpret_cast<TestIm *>(context);
  im->location = *area;
  im->locations++;
}

gboolean TestImFilterKeypress(GtkIMContext *context, GdkEventKey *event) {
  TestIm *im = reinterpret_cast<TestIm *>(context);
  if (event->type != GDK_KEY_PRESS || event->is_modifier) return FALSE;
  bool control = (event->state & GDK_CONTROL_MASK) != 0;
  if (im->log)
    im->log->push_back(std::string("im ") + (control ? "ctrl+" : "") + gdk_keyval_name(event->keyval));
  return control && event->keyval == im->takes;
}

void TestImFinalize(GObject *object) {
  g_free(reinterpret_cast<TestIm *>(object)->preedit);
  G_OBJECT_CLASS(test_im_parent_class)->finalize(object);
}

void test_im_class_init(TestImClass *klass) {
  GTK_IM_CONTEXT_CLASS(klass)->get_preedit_string = TestImPreeditString;
  GTK_IM_CONTEXT_CLASS(klass)->set_cursor_location = TestImCursorLocation;
  GTK_IM_CONTEXT_CLASS(klass)->filter_keypress = TestImFilterKeypress;
  G_OBJECT_CLASS(klass)->finalize = TestImFinalize;
}

void test_im_init(TestIm *) {}

void Preedit(TestIm *im, const char *text, int cursor) {
  g_free(im->preedit);
  im->preedit = g_strdup(text);
  im->cursor = cursor;
  g_signal_emit_by_name(im, "preedit-changed");
}

void Commit(TestIm *im, const char *text) {
  Preedit(im, "", 0);
  g_signal_emit_by_name(im, "commit", text);
}

// ---- the fixture ---------------------------------------------------------------------------------

class CoreWindowTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    // Before GTK starts, so that GLib's own idea of these folders (desktop
    // handlers, settings) is the case's too.
    dir_ = UseFreshHome("kivaro_core_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    BeforeCore();
    first_ = StartCoreAnsweringReports();
    ASSERT_NE(first_, OSWIN_NULL);
    ASSERT_TRUE(gtk_widget_get_mapped(GtkShellArea(first_)));
  }
  void TearDown() override {
    GtkGuiTest::TearDown();
  }
  // What a case does once GTK has started, before the core starts.
  virtual void BeforeCore() {}

  // A new Untitled window in edit mode, on the screen.
  static OsWin NewText() {
    OpenNewTextWindow();
    OsWin w = QiangOsWin(QiangCurrent());
    ShowAndWait(w);
    return w;
  }
  static Twxt *CurrentText() {
    Wenjian *document = VVWenjian(VVCurrent());
    return document ? WjTwxt(document) : nullptr;
  }
  static std::string TextOf(Twxt *t) {
    std::string s(TwxtLength(t), '\0');
    uint32_t pos = TwxtPos(t);
    TwxtSeek(t, 0);
    TwxtCopyOut(t, s.data(), TwxtLength(t), s.size() + 1);
    TwxtSeek(t, pos);
    return s;
  }
  // The middle of the first text row of a sub-window, in view points.
  static void TextPoint(Vindo *v, double *x, double *y) {
    Disco *disco = VVDisco(v);
    *x = disco->textLeftX + 40;
    *y = RowY(disco, VVFirstTextRow(v), nullptr) + disco->rowhi / 2.0;
  }

  std::string dir_;
  OsWin first_ = OSWIN_NULL;

};

TEST_F(CoreWindowTest, TheFirstWindowShowsTheWelcomeTextWithInkOnItsFirstRow) {
  GtkWidget *top = GtkShellToplevel(first_);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "welcome.kivaro - Kivaro");
  Vindo *v = QiangVCurrent(QiangFromOsWin(first_));
  ASSERT_NE(v, nullptr);
  Disco *disco = VVDisco(v);
  int top_y = static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr));
  GdkWindow *gw = gtk_widget_get_window(GtkShellArea(first_));
  int width = disco->textRightX - disco->textLeftX;
  GdkPixbuf *row = gdk_pixbuf_get_from_window(gw, disco->textLeftX, top_y, width, disco->rowhi);
  ASSERT_NE(row, nullptr);
  int dark = 0;
  const guchar *px = gdk_pixbuf_get_pixels(row);
  int stride = gdk_pixbuf_get_rowstride(row), channels = gdk_pixbuf_get_n_channels(row);
  for (int y = 0; y < gdk_pixbuf_get_height(row); y++)
    for (int x = 0; x < gdk_pixbuf_get_width(row); x++) {
      const guchar *p = px + y * stride + x * channels;
      if (p[0] + p[1] + p[2] < 3 * 96) dark++;
    }
  g_object_unref(row);
  EXPECT_GT(dark, 20) << "no ink on the welcome text's first row";
}

// Pixels where what the display shows of the window's drawing area and the
// window's picture differ (-1 when either cannot be read).
int ShownDiffersFromPicture(OsWin w) {
  cairo_surface_t *picture = GtkShellBacking(w);
  if (!picture) return -1;
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  GdkPixbuf *shown = gdk_pixbuf_get_from_window(gtk_widget_get_window(GtkShellArea(w)), 0, 0, width, height);
  if (!shown) return -1;
  const unsigned char *data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const guchar *px = gdk_pixbuf_get_pixels(shown);
  const int rowstride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
  int differ = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t p = *reinterpret_cast<const uint32_t *>(data + y * stride + x * 4);
      const guchar *q = px + y * rowstride + x * channels;
      if (q[0] != ((p >> 16) & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != (p & 0xFF)) differ++;
    }
  g_object_unref(shown);
  return differ;
}

// Waits (up to 5 s) until the display shows the window's picture; the
// pixels that still differ.
int WaitUntilShownIsPicture(OsWin w) {
  int differ = -1;
  for (gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC; g_get_monotonic_time() < end;) {
    GtkSettle(20);
    if ((differ = ShownDiffersFromPicture(w)) == 0) break;
  }
  return differ;
}

// The first window's picture made ahead at the screen's size (begun once
// GTK has started, as the program does, and here let finish before the
// core starts, so that the first drawing finds it made).
class PictureAheadTest : public CoreWindowTest {
 protected:
  void BeforeCore() override {
    GtkPictureBeginAheadForScreen();
    for (gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
         !GtkPictureMadeForTest() && g_get_monotonic_time() < end;)
      g_usleep(1000);
  }
};

// The picture is handed to the display without cairo, the window's part
// of it being its top left (rows a screen's width apart): what the display
// shows is the picture, at the first frame, after a change drawn over part
// of it, and after a resize (which gives the window cairo's image).
TEST_F(PictureAheadTest, TheFirstWindowsPictureMadeAheadIsWhatTheDisplayShows) {
  cairo_surface_t *first = GtkShellBacking(first_);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(GtkPictureIsShared(first));
  GdkWindow *root = gdk_get_default_root_window();
  ASSERT_LT(cairo_image_surface_get_width(first), gdk_window_get_width(root)) << "the window fills the screen";
  EXPECT_EQ(cairo_image_surface_get_stride(first), gdk_window_get_width(root) * 4);
  EXPECT_EQ(WaitUntilShownIsPicture(first_), 0) << "the first frame";

  // A change drawn over part of the window: the whole text selected.
  cairo_surface_t *before = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(first),
                                                      cairo_image_surface_get_height(first));
  cairo_t *cr = cairo_create(before);
  cairo_set_source_surface(cr, first, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  Key(first_, GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(WaitUntilShownIsPicture(first_), 0) << "after the selection";
  EXPECT_EQ(GtkShellBacking(first_), first);
  const int size = cairo_image_surface_get_stride(first) * cairo_image_surface_get_height(first);
  cairo_surface_flush(first);
  EXPECT_NE(memcmp(cairo_image_surface_get_data(before), cairo_image_surface_get_data(first),
                   static_cast<size_t>(size)),
            0)
      << "the selection drew nothing";
  cairo_surface_destroy(before);

  GtkWidget *top = GtkShellToplevel(first_);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(top), &width, &height);
  gtk_window_resize(GTK_WINDOW(top), width - 60, height - 40);
  for (gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
       g_get_monotonic_time() < end && GtkShellBacking(first_) == first;)
    GtkSettle(20);
  ASSERT_NE(GtkShellBacking(first_), first) << "the window was not drawn at its new size";
  EXPECT_FALSE(GtkPictureIsShared(GtkShellBacking(first_)));
  EXPECT_EQ(WaitUntilShownIsPicture(first_), 0) << "after the resize";
}

// The thread making the first window's picture is still at work at the
// first drawing (a busy machine): the drawing does not wait for it, and
// the window shows cairo's image.
class SlowPictureTest : public CoreWindowTest {
 protected:
  void SetUp() override {
    GtkPictureHoldForTest(true);
    start_ = g_get_monotonic_time();
    CoreWindowTest::SetUp();
  }
  void TearDown() override {
    GtkPictureHoldForTest(false);
    CoreWindowTest::TearDown();
  }
  gint64 start_ = 0;
};

TEST_F(SlowPictureTest, TheFirstDrawingDoesNotWaitForThePictureMadeAhead) {
  EXPECT_LT(g_get_monotonic_time() - start_, 8 * G_USEC_PER_SEC) << "the first drawing waited for the thread";
  EXPECT_FALSE(GtkPictureIsShared(GtkShellBacking(first_)));
  EXPECT_EQ(WaitUntilShownIsPicture(first_), 0);
}

TEST_F(CoreWindowTest, TypedKeysLandInTheUntitledText) {
  OsWin w = NewText();
  Key(w, GDK_KEY_a);
  Key(w, GDK_KEY_b);
  Key(w, GDK_KEY_c);
  EXPECT_EQ(TextOf(CurrentText()), "abc");
}

// The areas a window's drawing area was asked to draw, as GTK's clip gives
// them (the box round what was marked).
struct DrawnAreas {
  std::vector<GdkRectangle> clips;
  static gboolean OnDraw(GtkWidget *, cairo_t *cr, gpointer data) {
    GdkRectangle clip;
    if (gdk_cairo_get_clip_rectangle(cr, &clip)) static_cast<DrawnAreas *>(data)->clips.push_back(clip);
    return FALSE;
  }
};

// A key typed among hanzi drawn from their strokes redraws the rows it
// changed and the caret, not the whole text: each key's drawing covers a
// few rows, also when a row wraps on to the next ones.  After keys that
// wrap rows, and after a change of the text size and of the hanzi setting,
// the window's picture is pixel for pixel what a fresh drawing of the
// whole window gives with no character kept as drawn.  The hanzi come from
// descriptions of a store made here (the build tree's library has none).
TEST_F(CoreWindowTest, KeysAmongHanziRedrawTheirRowsAndLeaveWhatAFreshDrawingGives) {
  bool ownStore = BinCdlStore() == nullptr;
  const uint32_t hanzi[] = {0x4E2D, 0x56FD, 0x597D, 0x4EBA};  // 中国好人
  if (ownStore) {
    BinCdlSetStore(NewBinCdl());
    int lean = 0;
    for (uint32_t c : hanzi) {
      Miaomiao *m = NewMiaomiao();
      m->zi = c;
      for (const auto &xy : {std::array<int, 4>{20, 30, 100, 30 + lean}, std::array<int, 4>{60, 10, 60, 118},
                             std::array<int, 4>{20, 110 - lean, 108, 100}}) {
        Noodle *n = MiaomiaoAddNoodle(m);
        n->kind = NOODLE_STROKE;
        n->strokeType = xy[0] == xy[2] ? STYPE_S : STYPE_H;
        n->pointCount = 2;
        for (int i = 0; i < 4; i++) n->points[i / 2][i % 2] = static_cast<uint8_t>(xy[i]);
      }
      ASSERT_EQ(SaveMiaomiaoToLoadedBinCdl(m), KV_OK);
      FreeMiaomiao(m);
      lean += 6;
    }
  }
  long drawnBefore = DiscoKeptDrawn();
  std::string text;
  for (int line = 0; line < 40; line++) {
    for (int i = 0; i < 90; i++) {
      char bytes[8];
      text.append(bytes, static_cast<size_t>(Utf8Encode(hanzi[(i * 7 + line) % 4], bytes)));
    }
    text += "\n";
  }
  OsWin win = NewText();
  Vindo *v = VVCurrent();
  Wenjian *w = VVWenjian(v);
  WjAppendBytes(w, text.data(), static_cast<uint32_t>(text.size()));
  ShowInvalidateQiangOfW(w);
  Pump(200);
  // The caret a third of the way into the row in the middle of the window.
  int rows = VVTextRows(v);
  ASSERT_GT(rows, 6);
  uint32_t caret = static_cast<uint32_t>(LAGet(w, rows / 2) + 3 * 10);
  WjSetSel(w, caret, caret);
  ShowInvalidateQiangOfW(w);
  Pump(200);
  Disco *disco = VVDisco(v);
  ASSERT_TRUE(BinCdlHasZi(hanzi[0], 0));
  DrawnAreas areas;
  // The window's drawing area stops the signal: the toplevel's, which runs
  // first, sees the same clip.
  gulong handler = g_signal_connect(GtkShellToplevel(win), "draw", G_CALLBACK(DrawnAreas::OnDraw), &areas);
  // Latin letters among the hanzi: narrower, they push the row's last
  // hanzi on to the next row now and then, and the rows after it.
  std::vector<int> heights;
  for (int i = 0; i < 16; i++) {
    areas.clips.clear();
    Key(win, GDK_KEY_a + i % 26);
    PumpUntil([&] { return !areas.clips.empty(); }, 3000);
    Pump(30);
    int top = INT32_MAX, bottom = 0;
    for (const GdkRectangle &c : areas.clips) top = std::min(top, c.y), bottom = std::max(bottom, c.y + c.height);
    heights.push_back(bottom - top);
  }
  g_signal_handler_disconnect(GtkShellToplevel(win), handler);
  EXPECT_GT(DiscoKeptDrawn(), drawnBefore) << "the hanzi were drawn from their strokes";
  std::sort(heights.begin(), heights.end());
  EXPECT_LE(heights[heights.size() / 2], 2 * disco->rowhi) << "a key redraws the rows it changed";
  EXPECT_GT(heights.front(), 0) << "every key drew";
  auto sameAsFresh = [&](const char *what) {
    GtkSettle();
    Pump(100);
    // What is owed a redraw is drawn now: on a busy machine the frame
    // clock's next frame may not have come yet, and the window's picture
    // would still be the one before it.  A row no one asked to redraw
    // stays as it was and differs below.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(gtk_widget_get_window(GtkShellToplevel(win)), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_surface_t *screen = GtkShellBacking(win);
    ASSERT_NE(screen, nullptr);
    cairo_surface_flush(screen);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(screen, &sx, &sy);
    const int width = cairo_image_surface_get_width(screen), height = cairo_image_surface_get_height(screen);
    // The whole window drawn on white into a picture of its own, nothing
    // kept as drawn, the caret left as the screen has it.
    cairo_surface_t *fresh = cairo_image_surface_create(cairo_image_surface_get_format(screen), width, height);
    cairo_surface_set_device_scale(fresh, sx, sy);
    cairo_t *cr = cairo_create(fresh);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    KVRect all{0, 0, width / sx, height / sy};
    CaretRecord caretNow = CaretKeep();
    DiscoKeepDrawings(OPT_CLEAR);
    DiscoBeginDraw(disco, cr, &all);
    ShowDrawQiang(disco, &all);
    DiscoEndDraw(disco);
    DiscoKeepDrawings(OPT_SET);
    CaretPutBack(caretNow);
    cairo_destroy(cr);
    cairo_surface_flush(fresh);
    const unsigned char *a = cairo_image_surface_get_data(screen), *b = cairo_image_surface_get_data(fresh);
    const int sa = cairo_image_surface_get_stride(screen), sb = cairo_image_surface_get_stride(fresh);
    long differ = 0;
    int firstY = -1, lastY = -1;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        uint32_t pa, pb;
        memcpy(&pa, a + y * sa + x * 4, 4);
        memcpy(&pb, b + y * sb + x * 4, 4);
        if ((pa & 0xFFFFFF) == (pb & 0xFFFFFF)) continue;
        differ++;
        if (firstY < 0) firstY = y;
        lastY = y;
      }
    EXPECT_EQ(differ, 0) << what << ": differs in rows " << firstY << ".." << lastY;
    if (differ && getenv("KV_TYPED_ROWS_DUMP")) {
      cairo_surface_write_to_png(screen, (std::string(getenv("KV_TYPED_ROWS_DUMP")) + "-screen.png").c_str());
      cairo_surface_write_to_png(fresh, (std::string(getenv("KV_TYPED_ROWS_DUMP")) + "-fresh.png").c_str());
    }
    cairo_surface_destroy(fresh);
  };
  sameAsFresh("after the keys");
  // Another text size, then Plain Hanzi: the kept drawings of the old ones
  // are not painted in their place.
  ShowTextBigger(nullptr);
  Pump(200);
  Key(win, GDK_KEY_z);
  sameAsFresh("a larger text size");
  FontSetSettingHZ("p");
  ShowFontsChanged();
  Pump(200);
  Key(win, GDK_KEY_y);
  sameAsFresh("Plain Hanzi");
  FontSetSettingHZ("s");
  WjModified(w, OPT_CLEAR);
  if (ownStore) BinCdlSetStore(nullptr);
}

// Alt-Left and Alt-Right move by words in a real window; Control-Left goes
// to the row's start.
TEST_F(CoreWindowTest, AltArrowsMoveByWords) {
  OsWin w = NewText();
  for (guint k : {GDK_KEY_s, GDK_KEY_a, GDK_KEY_y, GDK_KEY_space, GDK_KEY_w, GDK_KEY_o, GDK_KEY_r, GDK_KEY_d})
    Key(w, k);
  Wenjian *doc = VVWenjian(VVCurrent());
  auto caret = [&] {
    uint32_t s = 0, e = 0;
    WjGetSel(doc, &s, &e);
    return std::make_pair(s, e);
  };
  ASSERT_EQ(caret(), std::make_pair(8u, 8u));
  Key(w, GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(caret(), std::make_pair(4u, 4u));
  Key(w, GDK_KEY_Left, GDK_CONTROL_MASK);
  EXPECT_EQ(caret(), std::make_pair(0u, 0u));
  Key(w, GDK_KEY_Right, GDK_MOD1_MASK);
  EXPECT_EQ(caret(), std::make_pair(4u, 4u));
}

TEST_F(CoreWindowTest, InputMethodTextIsMarkedUntilCommitted) {
  OsWin w = NewText();
  TestIm *im = static_cast<TestIm *>(g_object_new(test_im_get_type(), nullptr));
  GtkShellSetInputContext(w, GTK_IM_CONTEXT(im));
  Twxt *t = CurrentText();
  ASSERT_NE(t, nullptr);
  uint32_t start, end;

  Preedit(im, "n", 1);
  GdkRectangle afterN = im->location;
  Preedit(im, "ni", 2);
  EXPECT_EQ(TextOf(t), "ni");
  EXPECT_EQ(TwxtGetMark(t, &start, &end), 2u);
  EXPECT_EQ(start, 0u);
  // The candidate window goes where the caret stands: on the text's first
  // row, a caret's height, after the marked text.
  Vindo *v = VVCurrent();
  Disco *disco = VVDisco(v);
  GdkRectangle afterNi = im->location;
  EXPECT_EQ(afterNi.y, static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr)) + 1);
  EXPECT_EQ(afterNi.height, disco->rowhi - 2);
  EXPECT_GT(afterN.x, disco->textLeftX);
  EXPECT_GT(afterNi.x, afterN.x);

  Commit(im, "你");
  EXPECT_EQ(TextOf(t), "你");
  EXPECT_EQ(TwxtGetMark(t, &start, &end), 0u);

  // The preedit's own cursor places the caret inside the marked text.
  Preedit(im, "ab", 1);
  EXPECT_EQ(TextOf(t), "你ab");
  TwxtGetSel(t, &start, &end);
  EXPECT_EQ(start, 4u);
  EXPECT_EQ(end, 4u);
  // A byte that is no part of UTF-8 arrives as U+FFFD, and replaces the mark.
  Commit(im, "x\xFFy");
  EXPECT_EQ(TextOf(t), "你x\xEF\xBF\xBDy");
  EXPECT_EQ(TwxtGetMark(t, &start, &end), 0u);
  g_object_unref(im);
}

// Every key goes to the input method before the program handles it, keys
// with Control too (an input method's own hotkeys); what it takes goes no
// further, what it declines is the program's as before.
TEST_F(CoreWindowTest, EveryKeyIsOfferedToTheInputMethodFirst) {
  OsWin w = NewText();
  std::vector<std::string> log;
  TestIm *im = static_cast<TestIm *>(g_object_new(test_im_get_type(), nullptr));
  im->log = &log;
  GtkShellSetInputContext(w, GTK_IM_CONTEXT(im));
  onEvent = [&](KivaroEvent *e) {
    if (e->kind == KV_EV_KEY) log.push_back("core " + std::to_string(e->key));
  };
  Twxt *t = CurrentText();
  ASSERT_NE(t, nullptr);
  auto selection = [&] {
    uint32_t s = 0, e = 0;
    TwxtGetSel(t, &s, &e);
    return std::make_pair(s, e);
  };
  const std::string tone2 = "core " + std::to_string(KV_KEY_SPECIAL + 722);
  struct {
    guint keyval;
    GdkModifierType modifiers;
    guint takes;
    std::vector<std::string> order;
  } cases[] = {
      {GDK_KEY_a, GdkModifierType(0), 0, {"im a", "core 97"}},
      {GDK_KEY_b, GdkModifierType(0), 0, {"im b", "core 98"}},
      // A command key the input method declines: the program's tone mark.
      {GDK_KEY_2, GDK_CONTROL_MASK, 0, {"im ctrl+2", tone2}},
      // The input method's own hotkey: the program never sees it.
      {GDK_KEY_space, GDK_CONTROL_MASK, GDK_KEY_space, {"im ctrl+space"}},
      {GDK_KEY_2, GDK_CONTROL_MASK, GDK_KEY_2, {"im ctrl+2"}},
  };
  for (const auto &c : cases) {
    im->takes = c.takes;
    log.clear();
    Key(w, c.keyval, c.modifiers);
    EXPECT_EQ(log, c.order) << gdk_keyval_name(c.keyval);
  }
  EXPECT_EQ(TextOf(t), "ab");

  // A menu key equivalent, declined, still does its work: Select All.
  im->takes = 0;
  TwxtSetSel(t, 2, 2);
  log.clear();
  Key(w, GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(log, std::vector<std::string>{"im ctrl+a"});
  EXPECT_EQ(selection(), std::make_pair(0u, 2u));
  // Taken by the input method, it does nothing.
  im->takes = GDK_KEY_a;
  TwxtSetSel(t, 2, 2);
  Key(w, GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(selection(), std::make_pair(2u, 2u));
  onEvent = nullptr;
  im->log = nullptr;
  g_object_unref(im);
}

// Alt with a menu title's letter opens that menu, as on any desktop, and
// types nothing.
TEST_F(CoreWindowTest, AltWithATitlesLetterOpensItsMenu) {
  OsWin w = NewText();
  const struct {
    guint keyval;
    int menu;
  } cases[] = {
      {GDK_KEY_f, MENU_FILE},   {GDK_KEY_e, MENU_EDIT},       {GDK_KEY_s, MENU_SEARCH},
      {GDK_KEY_l, MENU_LIST},   {GDK_KEY_d, MENU_DICTIONARY}, {GDK_KEY_n, MENU_FONT},
      {GDK_KEY_z, MENU_SIZE},   {GDK_KEY_o, MENU_OPTIONS},    {GDK_KEY_w, MENU_WINDOW},
      {GDK_KEY_h, MENU_HELP},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(gdk_keyval_name(c.keyval));
    GtkWidget *title = GtkShellMenuTitle(w, c.menu);
    ASSERT_NE(title, nullptr);
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
    Key(w, c.keyval, GDK_MOD1_MASK);
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(menu) != 0; })) << "the menu did not open";
    gtk_menu_shell_cancel(GTK_MENU_SHELL(gtk_widget_get_parent(title)));
    ASSERT_TRUE(PumpUntil([&] { return !gtk_widget_get_mapped(menu); }));
    Pump(100);
  }
  EXPECT_EQ(TextOf(CurrentText()), "");
}

TEST_F(CoreWindowTest, AClickOnTheOtherSubWindowMakesItCurrentAndTheWheelScrollsTheOneUnder) {
  // Two texts in one window; the lower holds many lines.
  OpenNewTextWindow();
  Vindo *upperV = VVCurrent();
  OpenNewTextWindow();
  Vindo *lowerV = VVCurrent();
  Wenjian *lower = VVWenjian(lowerV);
  std::string lines;
  for (int i = 1; i <= 80; i++) lines += "line " + std::to_string(i) + "\n";
  WjInsertStr(lower, lines.c_str());
  WjSetSel(lower, 0, 0);
  LAScrollTo(lower, 0, 0);
  Qiang *q = VVQiang(lowerV);
  ASSERT_EQ(VVQiang(upperV), q);
  OsWin w = QiangOsWin(q);
  ShowAndWait(w);
  ASSERT_GT(VVTextRows(lowerV), 2);

  // The clicks fall right of the short lines: a click on a word would also
  // look it up, and the look-up's window would become current.
  double x, y;
  TextPoint(upperV, &x, &y);
  Click(w, x + 250, y);
  EXPECT_EQ(QiangVCurrent(q), upperV);
  TextPoint(lowerV, &x, &y);
  Click(w, x + 250, y);
  EXPECT_EQ(QiangVCurrent(q), lowerV);

  // A notch down over the lower text scrolls it one line, a notch up back,
  // whichever sub-window is current.
  TextPoint(upperV, &x, &y);
  Click(w, x + 250, y);
  TextPoint(lowerV, &x, &y);
  int64_t topBefore = LAGet(lower, 0);
  Click(w, x, y, 5);
  EXPECT_EQ(LAGet(lower, 0), static_cast<int64_t>(strlen("line 1\n")));
  Click(w, x, y, 4);
  EXPECT_EQ(LAGet(lower, 0), topBefore);
  // Over the toolbar nothing moves, not even the current text.
  Click(w, x + 250, y);
  ASSERT_EQ(QiangVCurrent(q), lowerV);
  ASSERT_TRUE(QiangToolbarFlag(q, OPT_QUERY));
  const KVRect *bar = QiangToolbarRect(q);
  Click(w, bar->x + bar->width / 2, bar->y + bar->height / 2, 5);
  EXPECT_EQ(LAGet(lower, 0), topBefore);
}

// A dialog's window shows the dialog's picture, not an empty backing: its
// text and button read back from the screen.
TEST_F(CoreWindowTest, ADialogWindowShowsItsMessage) {
  struct Probe {
    int tries = 0;
    std::string read;
  } probe;
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        Probe *p = static_cast<Probe *>(data);
        GtkWidget *area = GtkShellArea(DialogOsWin());
        if (++p->tries < 50 && !(area && gtk_widget_get_mapped(area))) return G_SOURCE_CONTINUE;
        if (area) {
          Pump(200);
          p->read = ScreenReadWindow(DialogOsWin());
        }
        DialogSendKey(13);
        return G_SOURCE_REMOVE;
      },
      &probe);
  DialogMessage("A message");
  EXPECT_GE(ScreenWordShare("A message Acknowledge", probe.read), 0.9) << probe.read;
}

// Closing the last window ends the program (a run of the program shows it);
// any other window just goes.
TEST_F(CoreWindowTest, ClosingOneOfTwoWindowsClosesItAndTheOtherStays) {
  ASSERT_EQ(QiangCount(), 1);
  OptSeparateWindow(OPT_SET);
  OsWin second = NewText();
  OptSeparateWindow(OPT_CLEAR);
  ASSERT_NE(second, first_);
  ASSERT_EQ(QiangCount(), 2);
  gtk_window_close(GTK_WINDOW(GtkShellToplevel(second)));
  ASSERT_TRUE(PumpUntil([&] { return GtkShellToplevel(second) == nullptr; }));
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_TRUE(gtk_widget_get_visible(GtkShellToplevel(first_)));
}

TEST_F(CoreWindowTest, APathOf512BytesIsRefusedAndOneOf511Opens) {
  // Folders of 200 bytes, then a file name making the whole path 511 bytes.
  std::string folder = dir_;
  while (folder.size() < 511 - 220) folder += "/" + std::string(100, 'd');
  fs::create_directories(folder);
  std::string path = folder + "/";
  path += std::string(511 - path.size() - 7, 'f') + ".kivaro";
  ASSERT_EQ(path.size(), 511u);
  std::ofstream(path) << "hello\n";
  std::string longer = path.substr(0, path.size() - 7) + "g.kivaro";
  ASSERT_EQ(longer.size(), 512u);
  std::ofstream(longer) << "hello\n";

  int windows = QiangCount();
  EXPECT_FALSE(GtkShellOpenFile(longer.c_str()));
  EXPECT_EQ(QiangCount(), windows);
  EXPECT_TRUE(GtkShellOpenFile(path.c_str()));
  Pump(100);
  Wenjian *opened = VVWenjian(VVCurrent());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(TextOf(WjTwxt(opened)), "hello\n");
}

// ---- menus and the clipboard ------------------------------------------------------------------

// Runs a shell command line while the main loop turns (the program may have
// to answer the command's clipboard requests); answers its output.
std::string RunPumping(const std::string &command) {
  gchar *argv[] = {const_cast<gchar *>("/bin/sh"), const_cast<gchar *>("-c"),
                   const_cast<gchar *>(command.c_str()), nullptr};
  GPid pid;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &pid, nullptr, &out, nullptr, nullptr))
    return "(spawn failed)";
  bool done = false;
  g_child_watch_add(pid, [](GPid p, gint, gpointer data) {
    *static_cast<bool *>(data) = true;
    g_spawn_close_pid(p);
  }, &done);
  std::string text;
  for (int i = 0; i < 5000 && !done; i++)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  char buffer[256];
  ssize_t n;
  while ((n = read(out, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out);
  return text;
}

// Puts text on the system clipboard from another program (xclip stays as
// its owner).
void SystemClipboard(const std::string &printfFormat, const char *target = nullptr) {
  std::string command = "printf '" + printfFormat + "' | xclip -selection clipboard";
  if (target) command += std::string(" -t ") + target;
  // xclip stays behind as the owner: it must not hold the test's output open.
  command += " -i >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  // The new owner takes the clipboard a moment after xclip returns.
  g_usleep(300000);
}

std::string ProgramClipboard() {
  size_t length = 0;
  char *text = ClipProgramText(&length, 0);
  std::string s = text ? std::string(text, length) : "";
  if (text) MemFree(text);
  return s;
}

TEST_F(CoreWindowTest, ControlNOpensAWindowAndControlSOnAnUnchangedFileDoesNothing) {
  Qiang *q = QiangCurrent();
  int before = VVCount(q);
  Key(first_, GDK_KEY_n, GDK_CONTROL_MASK);
  // A loaded machine may deliver the key after the fixture's short settle.
  EXPECT_TRUE(PumpUntil([&] { return VVCount(q) == before + 1; }));
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "Untitled");

  std::string path = dir_ + "/notes.kivaro";
  std::ofstream(path) << "hello\n";
  ASSERT_TRUE(GtkShellOpenFile(path.c_str()));
  OsWin w = QiangOsWin(QiangCurrent());
  ShowAndWait(w);
  auto written = fs::last_write_time(path);
  ClearEvents();
  Key(w, GDK_KEY_s, GDK_CONTROL_MASK);
  Pump(300);
  EXPECT_TRUE(EventsOfKind(KV_EV_KEY).empty()) << "the key went on to the core";
  EXPECT_FALSE(DialogIsUp());
  EXPECT_EQ(fs::last_write_time(path), written);
}

// The menus' items are made after the first frame, yet a menu key works
// from the start: the keys are matched against the menus' model, not their
// items.  Here the items are held back from the program's start on.
class MenusNotYetMadeTest : public CoreWindowTest {
 protected:
  void SetUp() override {
    GtkShellHoldMenuItems(true);
    CoreWindowTest::SetUp();
  }
  void TearDown() override {
    GtkShellHoldMenuItems(false);
    CoreWindowTest::TearDown();
  }
};

TEST_F(MenusNotYetMadeTest, MenuKeysWorkBeforeAnyMenuIsMade) {
  ASSERT_FALSE(GtkShellMenusMade(first_));
  Qiang *q = QiangCurrent();
  int before = VVCount(q);
  Key(first_, GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(PumpUntil([&] { return VVCount(q) == before + 1; })) << "Control-N opened nothing";
  OsWin w = QiangOsWin(QiangCurrent());
  ShowAndWait(w);
  for (guint k : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c}) Key(w, k);
  ASSERT_TRUE(PumpUntil([&] { return TextOf(CurrentText()) == "abc"; }));
  Twxt *t = CurrentText();
  auto selection = [&] {
    uint32_t s = 0, e = 0;
    TwxtGetSel(t, &s, &e);
    return std::make_pair(s, e);
  };
  // Select All, Cut, Paste twice, Undo: each shows in the text.
  Key(w, GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_TRUE(PumpUntil([&] { return selection() == std::make_pair(0u, 3u); })) << "Control-A";
  Key(w, GDK_KEY_x, GDK_CONTROL_MASK);
  EXPECT_TRUE(PumpUntil([&] { return TextOf(t).empty(); })) << "Control-X";
  Key(w, GDK_KEY_v, GDK_CONTROL_MASK);
  Key(w, GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(PumpUntil([&] { return TextOf(t) == "abcabc"; })) << "Control-V";
  Key(w, GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_TRUE(PumpUntil([&] { return TextOf(t) == "abc"; })) << "Control-Z";
  EXPECT_FALSE(GtkShellMenusMade(w)) << "a key made the menus";

  // Let go, the next drawing has them made.
  GtkShellHoldMenuItems(false);
  gtk_widget_queue_draw(GtkShellArea(w));
  EXPECT_TRUE(PumpUntil([&] { return GtkShellMenusMade(w); }));
}

TEST_F(CoreWindowTest, OpeningEditAfterAnotherProgramCopiedEnablesPasteAndCrLfPastesOneNewline) {
  OsWin w = NewText();
  ClipProgramSetText(nullptr, 0);
  SystemClipboard("a\\r\\nb");
  MenuModelFind(MENU_EDIT, 13)->enabled = false;
  GtkWidget *edit = GtkShellMenuTitle(w, MENU_EDIT);
  ASSERT_NE(edit, nullptr);
  GtkAllocation a;
  gtk_widget_get_allocation(edit, &a);
  int ox, oy;
  gdk_window_get_origin(gtk_widget_get_window(edit), &ox, &oy);
  PointerTo(ox + a.x + a.width / 2, oy + a.y + a.height / 2);
  PointerButton(1, true);
  PointerButton(1, false);
  EXPECT_TRUE(PumpUntil([] { return MenuModelFind(MENU_EDIT, 13)->enabled; }));
  Key(w, GDK_KEY_Escape);
  Key(w, GDK_KEY_Escape);
  EXPECT_EQ(ProgramClipboard(), "a\nb");
}

// About lives in the Help menu (the desktop has no application menu to
// hold it): activating the widget a user clicks opens the About window.
TEST_F(CoreWindowTest, TheHelpMenusAboutItemOpensTheAboutWindow) {
  OsWin w = NewText();
  GtkWidget *help = GtkShellMenuTitle(w, MENU_HELP);
  ASSERT_NE(help, nullptr);
  GtkWidget *about = nullptr;
  GList *items = gtk_container_get_children(
      GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(help))));
  for (GList *i = items; i; i = i->next)
    if (GTK_IS_MENU_ITEM(i->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) &&
        std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) == "About Kivaro")
      about = GTK_WIDGET(i->data);
  g_list_free(items);
  ASSERT_NE(about, nullptr) << "no About item in the Help menu";
  EXPECT_TRUE(gtk_widget_get_sensitive(about));
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  EXPECT_TRUE(PumpUntil([] {
    Vindo *v = VVCurrent();
    return v && VVWenjian(v) && std::string(WjTitle(VVWenjian(v))) == "About Kivaro";
  }));
}

TEST_F(CoreWindowTest, TheSystemClipboardGetsTheProgramsTextButNeverAnEmptyOne) {
  ClipProgramSetText("copied", 6);
  ClipToOS();
  EXPECT_EQ(RunPumping("xclip -selection clipboard -o"), "copied");

  SystemClipboard("kept");
  ClipProgramSetText(nullptr, 0);
  ClipToOS();
  EXPECT_EQ(RunPumping("xclip -selection clipboard -o"), "kept");
}

TEST_F(CoreWindowTest, ARightClickWithoutASelectionOffersPasteAndDescribeOnly) {
  OsWin w = NewText();
  Key(w, GDK_KEY_a);
  struct Seen {
    std::vector<std::pair<std::string, bool>> items;
    bool done = false;
  } seen;
  // The menu is looked for until it is up (a loaded machine can take a
  // while to map it), then read and dismissed.
  guint watch = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto *seen = static_cast<Seen *>(data);
        GList *menus = gtk_menu_get_for_attach_widget(GtkShellArea(QiangOsWin(QiangCurrent())));
        if (!menus || !gtk_widget_get_visible(GTK_WIDGET(menus->data))) return G_SOURCE_CONTINUE;
        GtkWidget *menu = GTK_WIDGET(menus->data);
        GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList *l = items; l; l = l->next)
          seen->items.push_back({gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)),
                                 gtk_widget_get_sensitive(GTK_WIDGET(l->data)) != 0});
        g_list_free(items);
        gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        seen->done = true;
        return G_SOURCE_REMOVE;
      },
      &seen);
  double x, y;
  TextPoint(VVCurrent(), &x, &y);
  Click(w, x, y, 3);
  PumpUntil([&] { return seen.done; }, 5000);
  if (!seen.done) g_source_remove(watch);
  ASSERT_EQ(seen.items.size(), 8u);
  for (const auto &[title, enabled] : seen.items)
    EXPECT_EQ(enabled, title == "Paste" || title == "Describe This Window") << title;
  EXPECT_EQ(TextOf(CurrentText()), "a") << "a cancelled menu runs nothing";
}

TEST_F(CoreWindowTest, TheColourPanelOpensOnTheCellAndCallsBackOnEachChoice) {
  uint32_t cell = 0x00FF8000;
  std::vector<uint32_t> chosen;
  OsChooseColor(
      &cell, first_,
      [](uint32_t color, void *datum) { static_cast<std::vector<uint32_t> *>(datum)->push_back(color); },
      &chosen);
  GtkWidget *panel = GtkShellColorPanel();
  ASSERT_NE(panel, nullptr);
  GdkRGBA rgba;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(panel), &rgba);
  EXPECT_DOUBLE_EQ(rgba.red, 65280 / 65535.0);
  EXPECT_DOUBLE_EQ(rgba.green, 32768 / 65535.0);
  EXPECT_DOUBLE_EQ(rgba.blue, 0);
  EXPECT_TRUE(chosen.empty());
  GdkRGBA white = {1, 1, 1, 1};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(panel), &white);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], 0x00FFFFFFu);
  gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CLOSE);
  EXPECT_EQ(GtkShellColorPanel(), nullptr);
}


// ---- panels, the font panel, dialog pop-ups and modal runs ------------------------------------

void ChooseMenuItem(OsWin w, int menu, int tag) {
  GtkWidget *item = GtkShellMenuItem(w, menu, tag);
  ASSERT_NE(item, nullptr) << "menu " << menu << " tag " << tag;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
}

TEST_F(CoreWindowTest, SaveAsAndOpenRunTheFilePanelsFromTheFileMenu) {
  // The file Open takes is there before the panels first read the folder:
  // both now start in it, and a file made between them is listed only once
  // the folder's monitor reports it, which a busy machine may delay past
  // the panel's answer.
  std::ofstream(dir_ + "/other.kivaro") << "other text\n";
  OsWin w = NewText();
  Key(w, GDK_KEY_x);
  PanelAnswer answer;
  answer.folder = dir_;
  answer.name = "saved.kivaro";
  GtkShellAnswerPanels(GtkAnswerFilePanel, &answer);
  ChooseMenuItem(w, MENU_FILE, 44);
  EXPECT_EQ(answer.panels, 1);
  EXPECT_EQ(answer.shownName, "Untitled");
  EXPECT_GE(answer.shownFormat, 0) << "Save As offers the formats";
  ASSERT_TRUE(fs::exists(dir_ + "/saved.kivaro"));
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "saved.kivaro");
  EXPECT_TRUE(MenuModelGet(MENU_SEARCH)->enabled) << "the menus are on again after the panel";

  // Another file through Open...
  answer = PanelAnswer{};
  answer.folder = dir_;
  answer.name = "other.kivaro";
  ChooseMenuItem(w, MENU_FILE, 2);
  EXPECT_EQ(answer.panels, 1);
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "other.kivaro");

  // A cancelled Open opens nothing.
  Vindo *before = VVCurrent();
  answer = PanelAnswer{};
  answer.accept = false;
  ChooseMenuItem(w, MENU_FILE, 2);
  EXPECT_EQ(answer.panels, 1);
  EXPECT_EQ(VVCurrent(), before);
  GtkShellAnswerPanels(nullptr, nullptr);
}

TEST_F(CoreWindowTest, TheSavePanelsFormatMenuAndAFixedNamesFolder) {
  const int *list = FileFormatList();
  char path[KV_PATH_MAX] = "/nowhere/name.txt";
  SaveFileSpec spec{};
  spec.path = path;
  spec.format = 9999;  // not offered: the first is shown
  spec.formatMenu = 1;
  PanelAnswer answer;
  answer.folder = dir_;
  answer.name = "chosen.txt";
  answer.format = 2;
  GtkShellAnswerPanels(GtkAnswerFilePanel, &answer);
  ASSERT_EQ(OsSaveFileDialog(&spec), KV_OK);
  EXPECT_EQ(answer.shownFormat, 0);
  EXPECT_EQ(answer.shownName, "name.txt");
  EXPECT_EQ(std::string(path), dir_ + "/chosen.txt");
  EXPECT_EQ(spec.format, list[2]);

  answer = PanelAnswer{};
  answer.accept = false;
  EXPECT_EQ(OsSaveFileDialog(&spec), KV_NOT_OK);
  EXPECT_EQ(std::string(path), dir_ + "/chosen.txt") << "a cancelled panel changes nothing";

  char fixed[KV_PATH_MAX] = "/a/b/notes.kivaro";
  answer = PanelAnswer{};
  answer.folder = dir_;
  ASSERT_EQ(OsSaveAsFixedName(fixed), KV_OK);
  EXPECT_EQ(answer.shownName, "notes.kivaro");
  EXPECT_EQ(std::string(fixed), dir_);
  GtkShellAnswerPanels(nullptr, nullptr);
}

TEST_F(CoreWindowTest, TheFolderPanelChoosesOnlyAFolder) {
  fs::create_directories(dir_ + "/texts");
  static std::string title, accept, target;
  static int action = -1;
  target = dir_ + "/texts";
  GtkShellAnswerPanels([](GtkWidget *panel, void *data) {
    title = gtk_window_get_title(GTK_WINDOW(panel));
    action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(panel));
    GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(panel), GTK_RESPONSE_ACCEPT);
    accept = button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel), static_cast<std::string *>(data)->c_str());
    g_timeout_add(300, [](gpointer p) -> gboolean {
      gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_ACCEPT);
      return G_SOURCE_REMOVE;
    }, panel);
  }, &target);
  char folder[KV_PATH_MAX];
  ASSERT_EQ(OsChooseFolder(folder, sizeof folder), KV_OK);
  EXPECT_EQ(std::string(folder), dir_ + "/texts");
  EXPECT_EQ(title, "Choose a Folder");
  EXPECT_EQ(accept, "Choose");
  EXPECT_EQ(action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  char small[8];
  EXPECT_EQ(OsChooseFolder(small, sizeof small), KV_NOT_OK) << "a folder that does not fit";
  GtkShellAnswerPanels(nullptr, nullptr);
}

// Control let go while a panel of GTK's own is up (Control+O as a quick
// hand types it: the release comes once the open panel runs, and the panel
// takes it): once the panel is gone the program takes Control as up, as
// the keyboard has it, and the Instant Look-up pane names no codes.
TEST_F(CoreWindowTest, ControlLetGoWhileAPanelIsUpIsTakenAsUpOnceItGoes) {
  static int panels;
  panels = 0;
  GtkShellAnswerPanels([](GtkWidget *panel, void *) {
    panels++;
    g_timeout_add(300, [](gpointer p) -> gboolean {
      gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL);
      return G_SOURCE_REMOVE;
    }, panel);
  }, nullptr);
  Key(first_, GDK_KEY_o, GDK_CONTROL_MASK);
  ASSERT_TRUE(PumpUntil([] { return panels == 1 && ShellModalDepth() == 0; })) << "no open panel ran";
  EXPECT_FALSE(OsCommandKeyDown()) << "Control is taken as held with every key up";
  GtkShellAnswerPanels(nullptr, nullptr);
}

// A panel ended before its answerer was called (a key already waiting, a
// response from a source due first) is destroyed by its caller at once: the
// answerer is never called with it afterwards.
TEST_F(CoreWindowTest, APanelEndedBeforeItsAnswerIsNeverAnsweredAfterItsRun) {
  static int answered;
  answered = 0;
  GtkShellAnswerPanels([](GtkWidget *, void *) { answered++; }, nullptr);
  GtkWidget *panel = gtk_dialog_new_with_buttons("Panel", nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, nullptr);
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }, panel, nullptr);
  EXPECT_EQ(GtkShellRunPanel(panel), GTK_RESPONSE_CANCEL);
  gtk_widget_destroy(panel);
  Pump(200);
  EXPECT_EQ(answered, 0) << "the answerer was called after the panel's run";
  GtkShellAnswerPanels(nullptr, nullptr);
}

// The fatal alert is the window system's own box (and the same lines on
// standard error), held until "Close Kivaro" is pressed.
TEST_F(CoreWindowTest, TheFatalAlertWaitsForCloseKivaro) {
  static std::string primary, secondary, button;
  static int tickRan = -1;
  g_timeout_add(100, [](gpointer) -> gboolean {
    GList *tops = gtk_window_list_toplevels();
    GtkWidget *alert = nullptr;
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) alert = GTK_WIDGET(l->data);
    g_list_free(tops);
    if (!alert) return G_SOURCE_CONTINUE;
    gchar *text = nullptr, *more = nullptr;
    g_object_get(alert, "text", &text, "secondary-text", &more, nullptr);
    primary = text ? text : "";
    secondary = more ? more : "";
    g_free(text);
    g_free(more);
    GtkWidget *close = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), GTK_RESPONSE_CLOSE);
    button = close ? gtk_button_get_label(GTK_BUTTON(close)) : "";
    tickRan = ShellTickFire();
    if (close) gtk_button_clicked(GTK_BUTTON(close));
    return G_SOURCE_REMOVE;
  }, nullptr);
  std::string errors = dir_ + "/stderr";
  fflush(stderr);
  int saved = dup(2);
  FILE *capture = fopen(errors.c_str(), "w");
  dup2(fileno(capture), 2);
  OsFatalAlert("The store is damaged", "cb_store.cpp", 42);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(capture);
  EXPECT_EQ(primary, "Kivaro ERROR");
  EXPECT_EQ(secondary, "The store is damaged\n(cb_store.cpp 42)\n");
  EXPECT_EQ(button, "Close Kivaro");
  EXPECT_EQ(tickRan, 0);
  std::ifstream in(errors);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "Kivaro ERROR\nThe store is damaged\n(cb_store.cpp 42)\n");
}

TEST_F(CoreWindowTest, AWebAddressGoesToTheDesktopsHandlerForItsScheme) {
  // A handler for https of this case's own data folder, made the default.
  ASSERT_EQ(std::string(g_get_user_data_dir()), dir_) << "GLib read its folders before the case";
  fs::create_directories(dir_ + "/applications");
  std::string script = dir_ + "/handler.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << dir_ << "/opened.tmp'\nmv '"
                        << dir_ << "/opened.tmp' '" << dir_ << "/opened'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(dir_ + "/applications/kivaro-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(dir_ + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=kivaro-test-handler.desktop\n";

  OsOpenURL("not an address");
  OsOpenURL("https://example.org/a?b=1");
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(dir_ + "/opened"); }, 5000));
  std::ifstream in(dir_ + "/opened");
  std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(opened, "https://example.org/a?b=1");
}

// A sound file plays through the desktop's player; where no sound device
// answers (as under Xvfb on a server), the failure is reported as "Sound not
// available", never taken for playing.
TEST_F(CoreWindowTest, ASoundPlaysOrSaysWhyNot) {
  std::string wav = dir_ + "/beep.wav";
  {
    const uint32_t rate = 8000, samples = rate / 4;
    std::ofstream out(wav, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out << "RIFF";
    u32(36 + samples * 2);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out << "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; i++) u16((i / 8) % 2 ? 0x2000 : 0xE000);
  }
  char folder[KV_PATH_MAX];
  ASSERT_EQ(GetKivaroPath(folder, sizeof folder, PATH_ERROR_LOG), KV_OK);
  std::string log = std::string(folder) + "error_log.kivaro";
  auto logged = [&] {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  };
  ErrResetForTest();  // a warning still pending from the start would hold this one back
  size_t before = logged().size();
  KVStatus played = OsPlaySoundFile(wav.c_str());
  if (played == KV_OK) {
    PumpUntil([] { return OsSoundIsPlaying() == 0; }, 3000);
    EXPECT_EQ(OsSoundIsPlaying(), 0) << "a quarter-second sound ends";
  } else {
    // No device answered: the call says so and nothing counts as playing.
    EXPECT_EQ(played, KV_NOT_OK) << logged().substr(before);
    EXPECT_EQ(OsSoundIsPlaying(), 0);
  }
  EXPECT_NE(OsPlaySoundFile((dir_ + "/missing.wav").c_str()), KV_OK);
  OsStopSound();
  EXPECT_EQ(OsSoundIsPlaying(), 0);
}

TEST_F(CoreWindowTest, ChooseSystemHanziOpensTheFontPanelWhoseFaceBecomesTheSystemFont) {
  ChooseMenuItem(first_, MENU_FONT, FONT_MENU_CHOOSE_SYSTEM);
  GtkWidget *panel = GtkShellFontPanel();
  ASSERT_NE(panel, nullptr);
  gtk_font_chooser_set_font(GTK_FONT_CHOOSER(panel), "Serif Bold 30");
  gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
  EXPECT_EQ(GtkShellFontPanel(), nullptr);
  char name[1000];
  ASSERT_EQ(FontNameSystemHZ(name, sizeof name), KV_OK);
  EXPECT_STREQ(name, "Serif Bold") << "the face without its size";
}

TEST_F(CoreWindowTest, TheNewlinesDialogsPopUpButtonChoosesTheStyle) {
  std::string before = GetNewlineStyle();
  ChooseMenuItem(first_, MENU_OPTIONS, 73);
  ASSERT_TRUE(DialogIsUp());
  OsWin dialog = DialogOsWin();
  ShowAndWait(dialog);
  GtkWidget *popup = GtkShellPopupButton(dialog);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(popup));
  int shown = gtk_combo_box_get_active(GTK_COMBO_BOX(popup));
  int other = shown == 2 ? 3 : 2;
  gtk_combo_box_set_active(GTK_COMBO_BOX(popup), other);
  DialogSendKey(13);
  EXPECT_FALSE(DialogIsUp());
  EXPECT_NE(GetNewlineStyle(), before);
}

TEST_F(CoreWindowTest, TheFindFieldsMenuWithoutRecentSearchesHoldsOnlyADisabledClearMenu) {
  RecentSearchClear();
  OsWin w = NewText();
  Key(w, GDK_KEY_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(PumpUntil([] { return RoverIsOpen() != 0; }));
  OsWin dialog = DialogOsWin();
  ShowAndWait(dialog);
  static std::vector<std::pair<std::string, bool>> seen;
  seen.clear();
  g_timeout_add(300, [](gpointer) -> gboolean {
    GList *menus = gtk_menu_get_for_attach_widget(GtkShellArea(DialogOsWin()));
    if (menus) {
      GtkWidget *menu = GTK_WIDGET(menus->data);
      GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
      for (GList *l = items; l; l = l->next)
        seen.push_back({gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) ?: "",
                        gtk_widget_get_sensitive(GTK_WIDGET(l->data)) != 0});
      g_list_free(items);
      gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    }
    return G_SOURCE_REMOVE;
  }, nullptr);
  Key(dialog, GDK_KEY_Down, GDK_SHIFT_MASK);
  PumpUntil([&] { return !seen.empty(); }, 5000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "Clear Menu");
  EXPECT_FALSE(seen[0].second);
  EXPECT_TRUE(RoverIsOpen()) << "a cancelled menu leaves the dialog";
  DialogSendKey(27);
}

TEST_F(CoreWindowTest, TheSaveQuestionHoldsTheInputAndKeepsTheTickOut) {
  OsWin w = NewText();
  Key(w, GDK_KEY_x);
  static struct {
    bool asked = false, grabbed = false, stillOpen = false;
    int tickRan = -1;
    OsWin doc = OSWIN_NULL;
  } during;
  during = {};
  during.doc = w;
  g_timeout_add(100, [](gpointer) -> gboolean {
    if (!DialogIsUp()) return G_SOURCE_CONTINUE;
    during.asked = true;
    GtkWidget *grab = gtk_grab_get_current();
    during.grabbed = grab && grab == GtkShellToplevel(DialogOsWin());
    during.tickRan = ShellTickFire();
    // The user clicks the document window's close button again.
    GdkEvent *again = gdk_event_new(GDK_DELETE);
    again->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GtkShellToplevel(during.doc))));
    gtk_main_do_event(again);
    gdk_event_free(again);
    during.stillOpen = GtkShellToplevel(during.doc) != nullptr;
    DialogSendKey(27);  // Cancel
    return G_SOURCE_REMOVE;
  }, nullptr);
  GdkEvent *close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GtkShellToplevel(w))));
  gtk_main_do_event(close);
  gdk_event_free(close);
  EXPECT_TRUE(during.asked);
  EXPECT_TRUE(during.grabbed);
  EXPECT_EQ(during.tickRan, 0);
  EXPECT_TRUE(during.stillOpen);
  EXPECT_NE(GtkShellToplevel(w), nullptr) << "cancelled: the window stays";
  EXPECT_EQ(gtk_grab_get_current(), nullptr);
  WjModified(VVWenjian(VVCurrent()), OPT_CLEAR);
  WjAnyModified(OPT_CLEAR);
}

}  // namespace

namespace {

// Types the text through the X server as fast as it takes keys, Shift held
// for what the keyboard's first level does not give.
void TypeFast(const std::string &text) {
  Display *x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
  for (char c : text) {
    KeySym sym = c == '\n' ? XK_Return : gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)));
    KeyCode code = XKeysymToKeycode(x, sym);
    bool shifted = XkbKeycodeToKeysym(x, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(x, shift, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(x, shift, False, CurrentTime);
  }
  XFlush(x);
}

struct TypedOpen {
  std::string path;
  GtkWidget *panel = nullptr;  // until it is destroyed
  bool typed = false;
  int tries = 0;
};

// A panel still up 20 seconds after it came is cancelled: the case fails
// instead of hanging.
gboolean CancelPanelLeftUp(gpointer data) {
  TypedOpen *t = static_cast<TypedOpen *>(data);
  if (t->panel) gtk_dialog_response(GTK_DIALOG(t->panel), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

// Once the Open panel is on the screen with the pointer (so the keyboard)
// in it, the path is typed as a user in a hurry types it, and Return.
gboolean TypeIntoPanel(gpointer data) {
  TypedOpen *t = static_cast<TypedOpen *>(data);
  if (!t->panel || !gtk_widget_get_mapped(t->panel)) return ++t->tries < 400 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(t->panel), &x, &y);
  Display *display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(display, -1, x + 40, y + 40, CurrentTime);
  TypeFast(t->path + "\n");
  t->typed = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

// The Open panel answered from the keyboard, the whole path typed at once
// (its first "/" opens the panel's location field), four times over: each
// file opens, and GTK reports nothing on the way (the fixture fails the
// case on a critical or a warning).
TEST_F(CoreWindowTest, TheOpenPanelTakesAPathTypedAtOnce) {
  NewText();
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const std::string name = "typed" + std::to_string(i) + ".kivaro";
    std::ofstream(dir_ + "/" + name) << "text " << i << "\n";
    static TypedOpen t;
    t = TypedOpen{};
    t.path = dir_ + "/" + name;
    GtkShellAnswerPanels(
        [](GtkWidget *panel, void *data) {
          static_cast<TypedOpen *>(data)->panel = panel;
          g_signal_connect(panel, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer d) {
            static_cast<TypedOpen *>(d)->panel = nullptr;
          }), data);
          g_timeout_add(50, TypeIntoPanel, data);
          g_timeout_add_seconds(20, CancelPanelLeftUp, data);
        },
        &t);
    Key(QiangOsWin(QiangCurrent()), GDK_KEY_o, GDK_CONTROL_MASK);
    EXPECT_TRUE(PumpUntil([&] { return VVCurrent() && WjTitle(VVWenjian(VVCurrent())) == name; }, 20000))
        << (t.typed ? "the typed path did not open" : "nothing was typed");
    GtkShellAnswerPanels(nullptr, nullptr);
  }
}
