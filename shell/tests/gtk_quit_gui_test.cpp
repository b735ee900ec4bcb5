// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting and launching in the real program: the Conversion Bar and the
// Stroking Box are gone before the save question shows, and the Clipboard
// window opens at launch when its option is on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "core/os.h"
#include "dict/ch_dict.h"
#include "documents/ch_xform.h"
#include "shell/common/ch_dispatch.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/screen_read.h"
#include "shell/tests/gui_dictionary.h"
#include "strokebox/ch_skbox.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {

class QuitGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_quit_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
  }
  std::string dir_;
};

// What was on screen when the save question came up; the question is then
// cancelled.
struct AtQuestion {
  bool asked = false;
  std::string line;
  int chooserOpen = -1, strokingBoxOpen = -1, barShown = -1;
  OsWin bar = OSWIN_NULL;
};

gboolean WatchForQuestion(gpointer data) {
  AtQuestion *at = static_cast<AtQuestion *>(data);
  if (!DialogIsUp() || !DialogLine1() || strstr(DialogLine1(), "Save") == nullptr) return G_SOURCE_CONTINUE;
  at->asked = true;
  at->line = DialogLine1();
  at->chooserOpen = ChooserIsOpen();
  at->strokingBoxOpen = SkBoxIsOpen();
  GtkWidget *bar = at->bar != OSWIN_NULL ? GtkShellToplevel(at->bar) : nullptr;
  at->barShown = bar && gtk_widget_get_visible(bar) ? 1 : 0;
  DialogCancel();
  return G_SOURCE_REMOVE;
}

TEST_F(QuitGuiTest, QuitClosesTheConversionBarAndTheStrokingBoxBeforeTheSaveQuestion) {
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  MakeGuiDictionary(dir_, CZY_ZIDIAN, "zidian", {"好[hao3] good\n", "郝[hao3] a surname\n"});
  OpenNewTextWindow();
  OsWin w = QiangOsWin(QiangCurrent());
  ShowAndWait(w);
  for (guint k : {GDK_KEY_h, GDK_KEY_a, GDK_KEY_o}) Key(w, k);
  Key(w, GDK_KEY_slash);
  ASSERT_TRUE(PumpUntil([] { return ChooserIsOpen() != 0; }));
  AtQuestion at;
  at.bar = ChooserPopup();
  // A one-stroke description of 好 for the box to show.
  BinCdlSetStore(NewBinCdl());
  Miaomiao *m = NewMiaomiao();
  m->zi = 0x597D;
  Noodle *n = MiaomiaoAddNoodle(m);
  n->kind = NOODLE_STROKE;
  n->strokeType = STYPE_H;
  n->pointCount = StrokeTypePointCount(STYPE_H);
  n->points[0][0] = 10, n->points[0][1] = 60;
  n->points[1][0] = 118, n->points[1][1] = 60;
  ASSERT_EQ(SaveMiaomiaoToLoadedBinCdl(m), KV_OK);
  FreeMiaomiao(m);
  SkBoxOpen(0x597D, 0);
  ASSERT_TRUE(PumpUntil([] { return SkBoxIsOpen() != 0; }));

  guint watch = g_timeout_add(50, WatchForQuestion, &at);
  EXPECT_EQ(QuitAllQiangs(), 0);  // the question was cancelled
  if (!at.asked) g_source_remove(watch);
  ASSERT_TRUE(at.asked) << "no save question";
  EXPECT_EQ(at.line, "Unsaved changes. Save now?");
  EXPECT_EQ(at.chooserOpen, 0);
  EXPECT_EQ(at.barShown, 0);
  EXPECT_EQ(at.strokingBoxOpen, 0);
  // The candidate the bar showed was taken into the text, which stays.
  EXPECT_EQ(WjWholeText(VVWenjian(VVCurrent())), "好");
  WjModified(VVWenjian(VVCurrent()), OPT_CLEAR);
}

// A transformed copy is the user's work in no file yet: Quit asks about it,
// and the question the user reads is on the screen while the copy is the
// current window.
TEST_F(QuitGuiTest, QuitAsksAboutATransformedCopy) {
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  OpenNewTextWindow();
  Wenjian *source = VVWenjian(VVCurrent());
  WjInsertStr(source, "\xE4\xB8\xAD\xE6\x96\x87\n");  // 中文
  WjModified(source, OPT_CLEAR);
  ShowAndWait(QiangOsWin(QiangCurrent()));
  // "Encode [U+]" among the transformations the menu offers.
  int position = -1;
  for (int n = 0, shown = 0; n < MtcCount(); n++) {
    if (MtcHidden(n, OPT_QUERY)) continue;
    if (std::string(MtcLabel(n)) == "Encode [U+]") position = shown;
    shown++;
  }
  ASSERT_GE(position, 0);
  MtcRunChosen((uint16_t)position, nullptr, nullptr);
  Wenjian *copy = VVWenjian(VVCurrent());
  ASSERT_NE(copy, source);
  ASSERT_NE(WjWholeText(copy).find("U+4E2D"), std::string::npos) << WjWholeText(copy);
  ASSERT_FALSE(WjIsModified(source));

  struct Seen {
    bool asked = false;
    Wenjian *current = nullptr;
    std::string read;
    int tries = 0;
  } seen;
  guint watch = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        Seen *s = static_cast<Seen *>(data);
        GtkWidget *area = DialogIsUp() ? GtkShellArea(DialogOsWin()) : nullptr;
        if (!(area && gtk_widget_get_mapped(area))) return ++s->tries < 100 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        s->asked = true;
        s->current = VVCurrent() ? VVWenjian(VVCurrent()) : nullptr;
        Pump(200);
        s->read = ScreenReadWindow(DialogOsWin());
        DialogCancel();
        return G_SOURCE_REMOVE;
      },
      &seen);
  EXPECT_EQ(QuitAllQiangs(), 0);  // the question was cancelled: nothing closed
  if (!seen.asked && seen.tries < 100) g_source_remove(watch);
  ASSERT_TRUE(seen.asked) << "Quit closed the transformed copy without a question";
  EXPECT_EQ(seen.current, copy);
  EXPECT_GE(ScreenWordShare("Unsaved changes. Save now?", seen.read), 0.75) << seen.read;
  WjModified(copy, OPT_CLEAR);
}

TEST_F(QuitGuiTest, TheClipboardWindowOpensAtLaunchWhenItsOptionIsOn) {
  OptShowClipboardWindow(OPT_SET);
  const char text[] = "clip at launch";
  // Another program's copy on the system clipboard.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
  Pump(50);
  ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  Vindo *clip = nullptr;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (WjTitle(VVWenjian(v)) && strncmp(WjTitle(VVWenjian(v)), "Clipboard", 9) == 0) clip = v;
  ASSERT_NE(clip, nullptr) << "no Clipboard window; option " << OptShowClipboardWindow(OPT_QUERY)
                           << " has text " << ClipHasText();
  EXPECT_NE(WjWholeText(VVWenjian(clip)).find(text), std::string::npos);
}

}  // namespace
