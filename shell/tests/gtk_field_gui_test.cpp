// SPDX-License-Identifier: GPL-3.0-or-later
// One-line fields in a real dialog: keys sent through the X server to the
// Look Up Word dialog, whose field types, converts, deletes, cuts and takes
// each change back with Undo.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_opt.h"
#include "core/os.h"
#include "dict/ch_dict.h"
#include "extras/ch_flash.h"
#include "lookup/ch_dictlist.h"
#include "shell/common/ch_dispatch.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/gui_dictionary.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_find.h"
#include "windows/ch_markel.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_show_line.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

class FieldGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_field_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  }
  static std::string FieldText() {
    Twxt *t = DialogEditText();
    if (!t) return "(no field)";
    uint32_t n = TwxtLength(t), pos = TwxtPos(t);
    std::string text(n, '\0');
    TwxtRewind(t);
    if (n) TwxtCopyOut(t, text.data(), n, n + 1);
    TwxtSeek(t, pos);
    return text;
  }
  static bool FieldIs(const std::string &want) {
    return PumpUntil([&] { return FieldText() == want; }, 2000);
  }
  std::string dir_;
};

TEST_F(FieldGuiTest, LookUpWordFieldUndoesTypingConvertDeleteAndCut) {
  MakeGuiDictionary(dir_, CZY_CIDIAN, "cidian", {"hao3\nchar 好\ndf good\nser HAO1\n"});
  MakeGuiDictionary(dir_, CZY_ZIDIAN, "zidian", {"好[hao3] good\n", "郝[hao3] a surname\n"});
  UULookUpWordAsk();
  ASSERT_TRUE(PumpUntil([] { return RoverIsOpen() != 0; }));
  OsWin dialog = DialogOsWin();
  ShowAndWait(dialog);
  auto undo = [&] { Key(dialog, GDK_KEY_z, GDK_CONTROL_MASK); };

  for (guint k : {GDK_KEY_h, GDK_KEY_a, GDK_KEY_o}) Key(dialog, k);
  ASSERT_TRUE(FieldIs("hao")) << FieldText();
  undo();
  EXPECT_TRUE(FieldIs("")) << "typing not undone: " << FieldText();
  undo();
  ASSERT_TRUE(FieldIs("hao")) << "typing not redone: " << FieldText();

  // Undo while the Conversion Bar shows the candidate takes the Convert back.
  Key(dialog, GDK_KEY_slash);  // Convert
  ASSERT_TRUE(FieldIs("好")) << FieldText();
  ASSERT_TRUE(PumpUntil([] { return ChooserIsOpen() != 0; }));
  undo();
  EXPECT_TRUE(FieldIs("hao")) << "Convert not undone: " << FieldText();
  ASSERT_TRUE(RoverIsOpen()) << "the dialog went";
  EXPECT_EQ(ChooserIsOpen(), 0);
  undo();
  ASSERT_TRUE(FieldIs("好")) << "Convert not redone: " << FieldText();

  Key(dialog, GDK_KEY_BackSpace);
  ASSERT_TRUE(FieldIs("")) << FieldText();
  undo();
  EXPECT_TRUE(FieldIs("好")) << "delete not undone: " << FieldText();

  // Cut goes through the clipboard and is undone as well.
  Key(dialog, GDK_KEY_a, GDK_CONTROL_MASK);
  Key(dialog, GDK_KEY_x, GDK_CONTROL_MASK);
  ASSERT_TRUE(FieldIs("")) << FieldText();
  size_t length = 0;
  char *clip = ClipProgramText(&length, 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(std::string(clip, length), "好");
  MemFree(clip);
  undo();
  EXPECT_TRUE(FieldIs("好")) << "cut not undone: " << FieldText();
  RoverDone(KV_NOT_OK);
}

class GrabGuiTest : public FieldGuiTest {
 public:
  // The screen point inside the cell at `offset` of the first text row of a
  // sub-window, `fraction` of the way across it.
  static void ScreenPointOfCell(Vindo *v, uint32_t offset, double fraction, int *sx, int *sy) {
    Wenjian *w = VVWenjian(v);
    Disco *disco = VVDisco(v);
    std::string line = WjWholeText(w);
    uint16_t offsets[MARKUP_CELL_ARRAY];
    double xs[MARKUP_CELL_ARRAY];
    DiscoSetPenX(disco, ShowLineLeft(disco, w, 0));
    int n = HitTestParsedLine(disco, w, line.c_str(), offsets, xs);
    double x = -1;
    for (int i = 0; i < n; i++)
      if (offsets[i] == offset) x = xs[i] + (xs[i + 1] - xs[i]) * fraction;
    ASSERT_GE(x, 0) << "no cell at " << offset;
    double y = RowY(disco, VVFirstTextRow(v), nullptr) + disco->rowhi / 2.0;
    int ox = 0, oy = 0;
    ScreenOrigin(QiangOsWin(VVQiang(v)), &ox, &oy);
    *sx = ox + static_cast<int>(x);
    *sy = oy + static_cast<int>(y);
  }
  // The text to grab from, in a window of its own far from where the
  // dialogs come (over the first window's top left).
  Vindo *SourceText(const char *text) {
    OptSeparateWindow(OPT_SET);
    OpenNewTextWindow();
    OptSeparateWindow(OPT_CLEAR);
    Vindo *v = VVCurrent();
    WjInsertStr(VVWenjian(v), text);
    WjModified(VVWenjian(v), OPT_CLEAR);
    OsWin w = QiangOsWin(VVQiang(v));
    ShowAndWait(w);
    gtk_window_move(GTK_WINDOW(GtkShellToplevel(w)), 700, 600);
    PumpUntil([&] {
      int x = 0, y = 0;
      ScreenOrigin(w, &x, &y);
      return x >= 700 && y >= 600;
    });
    return v;
  }
  // A new classic flashcard file made as a user makes one (a student name,
  // the score's unit, the Create panel); its window.
  Wenjian *NewFlashcardFile() {
    OpenNewTextWindow();
    Wenjian *w = VVWenjian(VVCurrent());
    ShowAndWait(QiangOsWin(QiangCurrent()));
    PanelAnswer answer;
    answer.folder = dir_;
    answer.name = "lin.kivarofc";
    GtkShellAnswerPanels(GtkAnswerFilePanel, &answer);
    FlashDoCommand(w, "c");
    for (guint key : {GDK_KEY_L, GDK_KEY_i, GDK_KEY_n, GDK_KEY_Return, GDK_KEY_Return}) {
      if (!PumpUntil([] { return RoverIsOpen() != 0; })) break;
      ShowAndWait(DialogOsWin());
      Key(DialogOsWin(), key);
    }
    PumpUntil([] { return FlashWindow() != nullptr && !DialogIsUp(); });
    GtkShellAnswerPanels(nullptr, nullptr);
    return FlashWindow();
  }

 protected:
  // The dialog is up, and none of the text's cells lies under it; the
  // text's window is above the window the dialog came over.
  void DialogUpBesides(Vindo *source) {
    ASSERT_TRUE(PumpUntil([] { return RoverIsOpen() != 0; }));
    ShowAndWait(DialogOsWin());
    gdk_window_raise(gtk_widget_get_window(GtkShellToplevel(QiangOsWin(VVQiang(source)))));
    GtkSettle();
    int dx = 0, dy = 0, sx = 0, sy = 0;
    ScreenOrigin(DialogOsWin(), &dx, &dy);
    ScreenPointOfCell(source, 0, 0.5, &sx, &sy);
    ASSERT_TRUE(sx > dx + OsWinContentWidth(DialogOsWin()) || sy > dy + OsWinContentHeight(DialogOsWin()))
        << "the dialog covers the text: dialog at " << dx << "," << dy << " " << OsWinContentWidth(DialogOsWin()) << "x" << OsWinContentHeight(DialogOsWin()) << ", text at " << sx << "," << sy;
  }
  // A click on the cell at `offset`, or a drag from one cell to another.
  static void ClickAt(Vindo *v, uint32_t offset) {
    int x = 0, y = 0;
    ScreenPointOfCell(v, offset, 0.5, &x, &y);
    PointerTo(x, y);
    GtkSettle();
    PointerButton(1, true);
    PointerButton(1, false);
    GtkSettle();
  }
  static void DragOver(Vindo *v, uint32_t from, uint32_t to) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ScreenPointOfCell(v, from, 0.3, &x0, &y0);
    ScreenPointOfCell(v, to, 0.7, &x1, &y1);
    PointerTo(x0, y0);
    GtkSettle();
    PointerButton(1, true);
    GtkSettle();
    for (int step = 1; step <= 4; step++) {
      PointerTo(x0 + (x1 - x0) * step / 4, y0);
      GtkSettle();
    }
    PointerButton(1, false);
    GtkSettle();
  }
};

// While a dialog with an edit field is up, a click in a text grabs the
// character under it and a drag the cells it sweeps, into the active field
// at its caret (over the text the field starts with, which comes selected),
// in every kind of edit-field dialog: the look-up field, the find field and
// the replace field (the other one keeps its text), one-line prompts of one
// and two lines, and the flashcards' new characters.
TEST_F(GrabGuiTest, AClickOrADragInATextGrabsIntoEveryEditFieldDialog) {
  const std::string text = "学习中文";  // 3 bytes a character
  Vindo *source = SourceText(text.c_str());
  Vindo *first = VVFirstAll();
  ASSERT_NE(first, source);
  struct Case {
    const char *what;
    void (*open)(GrabGuiTest *);
    const char *prompt;
    bool secondField;          // the replace field, made active with Tab
    const char *otherField;    // the other field's text, kept
  };
  const Case cases[] = {
      {"Look Up Word", [](GrabGuiTest *) { UULookUpWordAsk(); },
       "Look up word (for Chinese, type pinyin then convert):", false, nullptr},
      {"Find, its find field",
       [](GrabGuiTest *) {
         FindSetString("");
         ReplaceSetString("xin");
         FindDialogOpen(VVWenjian(VVCurrent()));
       },
       "Find:", false, "xin"},
      {"Find, its replace field",
       [](GrabGuiTest *) {
         FindSetString("jiu");
         ReplaceSetString("");
         FindDialogOpen(VVWenjian(VVCurrent()));
       },
       "Find:", true, "jiu"},
      {"a one-line prompt", [](GrabGuiTest *) { DictAskComponents(); }, "Component(s):", false,
       nullptr},
      {"a two-line prompt with a number in its field", [](GrabGuiTest *) { DictAskUnicodeStart(); },
       "List Unicode characters starting with...", false, nullptr},
      {"new flashcard characters",
       [](GrabGuiTest *t) {
         Wenjian *flash = t->NewFlashcardFile();
         ASSERT_NE(flash, nullptr) << "no flashcard file";
         FlashDoCommand(flash, "a");
       },
       "New characters to study (12 max) (you can Grab any", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VVSetCurrent(first);
    c.open(this);
    ASSERT_NO_FATAL_FAILURE(DialogUpBesides(source));
    EXPECT_STREQ(DialogLine1(), c.prompt);
    if (c.secondField) {
      Key(DialogOsWin(), GDK_KEY_Tab);
      ASSERT_TRUE(PumpUntil([] { return RoverKind() == ROVER_KIND_REPLACE; })) << "Tab kept the find field";
    }
    ClickAt(source, 0);
    EXPECT_TRUE(FieldIs("学")) << "a click grabbed " << FieldText();
    DragOver(source, 6, 9);
    EXPECT_TRUE(FieldIs("学中文")) << "a drag grabbed " << FieldText();
    EXPECT_EQ(WjWholeText(VVWenjian(source)), text) << "the text grabbed from changed";
    if (c.otherField) {
      Key(DialogOsWin(), GDK_KEY_Tab);
      EXPECT_TRUE(FieldIs(c.otherField)) << "the other field holds " << FieldText();
    }
    RoverDone(KV_NOT_OK);
  }
}

}  // namespace
