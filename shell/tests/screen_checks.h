// SPDX-License-Identifier: GPL-3.0-or-later
// The screens a user meets first, read back from the screen by OCR
// (tesseract): the dialogs with their prompts and buttons, the Conversion
// Bar's numbers and buttons, and a Latin line under "Monospace Pinyin
// (CDL)".  Shared by the GUI tests on the build tree's library and by the
// ones on the full data library, whose stroked font holds hanzi only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/common/ch_dispatch.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/screen_read.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

#define EXPECT_READS_BACK(name, expected, read)                                           \
  do {                                                                                      \
    EXPECT_FALSE((expected).empty()) << name;                                               \
    EXPECT_GE(ScreenWordShare(expected, read), 0.9) << name << "\nshows: " << (expected) \
                                                    << "\nread: " << (read);                \
  } while (0)

class ScreenChecks : public GtkGuiTest {
 protected:
  // Every word the dialog up shows: its lines, check box and button labels.
  static std::string DialogWords() {
    std::string words;
    for (const char *line : {DialogLine1(), DialogLine2(), DialogCheckText()})
      if (line) words += std::string(line) + " ";
    for (int i = 0; i < DialogButtonCount(); i++) words += std::string(DialogButtonLabel(i)) + " ";
    return words;
  }

  static bool DialogMapped() {
    return DialogOsWin() != OSWIN_NULL && GtkShellArea(DialogOsWin()) &&
           gtk_widget_get_mapped(GtkShellArea(DialogOsWin()));
  }

  // Waits for a dialog with words to be drawn and reads it.  On a busy
  // machine the first frame can come late, so the screen is read again until
  // it shows the dialog's words or the deadline passes; the last reading is
  // what the caller checks.
  static bool ReadDialogUp(std::string *expected, std::string *read) {
    if (!PumpUntil([] { return DialogMapped() && !DialogWords().empty(); })) return false;
    gint64 deadline = g_get_monotonic_time() + 8 * G_USEC_PER_SEC;
    do {
      Pump(250);
      *expected = DialogWords();
      *read = ScreenReadWindow(DialogOsWin());
    } while (ScreenWordShare(*expected, *read) < 0.9 && g_get_monotonic_time() < deadline);
    return true;
  }

  // Cancels the dialog up and waits until its window has left the screen,
  // so the next key reaches the text window under the pointer.
  static void CancelDialogAndWait() {
    DialogCancel();
    EXPECT_TRUE(PumpUntil([] { return !DialogMapped(); })) << "the dialog stayed up";
    gdk_display_sync(gdk_display_get_default());
    Pump(100);
  }

  // A modal dialog: `open` runs it; while it is up its window is read, and
  // then it is answered with `answer`.
  static void ReadModal(const std::function<void()> &open, uint32_t answer, std::string *expected,
                        std::string *read) {
    struct Probe {
      std::string *expected, *read;
      uint32_t answer;
      int tries;
    } probe{expected, read, answer, 0};
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          Probe *p = static_cast<Probe *>(data);
          GtkWidget *area = DialogOsWin() != OSWIN_NULL ? GtkShellArea(DialogOsWin()) : nullptr;
          if (++p->tries < 30 && !(area && gtk_widget_get_mapped(area))) return G_SOURCE_CONTINUE;
          if (area) {
            Pump(250);
            *p->expected = DialogWords();
            *p->read = ScreenReadWindow(DialogOsWin());
          }
          DialogSendKey(p->answer);
          return G_SOURCE_REMOVE;
        },
        &probe);
    open();
  }

  static void Menu(int command) {
    KivaroEvent e;
    KEInit(&e);
    DoMenuCommand(&e, static_cast<MenuTag>(command));
  }

  // The save question on quit, Look Up Word, Find, Make Transformed Copy,
  // Colors, two flashcard questions and a plain message, each read while it
  // is up: its prompt and every button label.
  static void ReadEachDialog() {
    OpenNewTextWindow();
    OsWin w = QiangOsWin(QiangCurrent());
    ShowAndWait(w);
    std::string expected, read;
    // Some text to transform, which also makes the window one to save.
    Key(w, GDK_KEY_x);
    ASSERT_TRUE(WjIsModified(VVWenjian(VVCurrent())));

    // The edit-field dialogs from their keys and menu items.
    Key(w, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(ReadDialogUp(&expected, &read)) << "no Find dialog";
    EXPECT_READS_BACK("Find", expected, read);
    CancelDialogAndWait();

    Key(w, GDK_KEY_l, GDK_CONTROL_MASK);
    ASSERT_TRUE(ReadDialogUp(&expected, &read)) << "no Look Up Word dialog";
    EXPECT_READS_BACK("Look Up Word", expected, read);
    CancelDialogAndWait();

    Menu(40);
    ASSERT_TRUE(ReadDialogUp(&expected, &read)) << "no Make Transformed Copy dialog";
    EXPECT_READS_BACK("Make Transformed Copy", expected, read);
    // Its pop-up button stays inside the dialog, whatever its titles.
    GtkWidget *popup = GtkShellPopupButton(DialogOsWin());
    ASSERT_NE(popup, nullptr);
    GtkAllocation box;
    gtk_widget_get_allocation(popup, &box);
    EXPECT_LE(box.x + box.width, gtk_widget_get_allocated_width(GtkShellArea(DialogOsWin())));
    CancelDialogAndWait();

    Menu(45);
    ASSERT_TRUE(ReadDialogUp(&expected, &read)) << "no colour chooser";
    EXPECT_READS_BACK("Colors", expected + " Normal text Highlighted text Titlebar text", read);
    CancelDialogAndWait();

    // Modal messages and questions.
    ReadModal([] { DialogMessage("Only one cave at a time!"); }, DIALOG_KEY_OK, &expected, &read);
    EXPECT_READS_BACK("message", expected, read);
    ReadModal([] { DialogAskYesNoCancel(VVCurrent(), "Are you Anna?", nullptr); }, DIALOG_KEY_CANCEL,
              &expected, &read);
    EXPECT_READS_BACK("flashcard owner question", expected, read);
    ReadModal([] { DialogAskSave(VVCurrent(), "Save changes to Flashcard file?"); }, DIALOG_KEY_CANCEL,
              &expected, &read);
    EXPECT_READS_BACK("flashcard save question", expected, read);

    // The save question on quit, answered Cancel: the program goes on.
    bool quit = true;
    ReadModal([&] { quit = GtkShellQuit(); }, DIALOG_KEY_CANCEL, &expected, &read);
    EXPECT_FALSE(quit);
    EXPECT_NE(expected.find("Unsaved changes"), std::string::npos) << expected;
    EXPECT_READS_BACK("save question", expected, read);
  }

  // "hao" typed into a new text window and converted through the bar, whose
  // numbers 1 to 9 and buttons read back (the dictionaries in use must give
  // hao nine candidates or more).
  static void ReadConversionBar() {
    OpenNewTextWindow();
    OsWin w = QiangOsWin(QiangCurrent());
    ShowAndWait(w);
    for (guint k : {GDK_KEY_h, GDK_KEY_a, GDK_KEY_o}) Key(w, k);
    Key(w, GDK_KEY_slash);
    ASSERT_TRUE(PumpUntil([] { return ChooserIsOpen() != 0; }));
    OsWin bar = ChooserPopup();
    ASSERT_NE(bar, OSWIN_NULL);
    ASSERT_TRUE(PumpUntil([&] { return GtkShellArea(bar) && gtk_widget_get_mapped(GtkShellArea(bar)); }));
    Pump(300);
    ASSERT_GE(ChooserCurrent()->chars.size(), 9u);
    // The numbers sit under the candidates: read as one block of digits and
    // the two button words.
    ScreenRead how;
    how.pageMode = 6;
    how.characters = "0123456789OKCancel ";
    std::string read = ScreenReadWindow(bar, 0, 0, 0, 0, how);
    EXPECT_GE(ScreenWordShare("1 2 3 4 5 6 7 8 9 OK Cancel", read), 0.9) << read;
    Key(w, GDK_KEY_Escape);
    PumpUntil([] { return ChooserIsOpen() == 0; });
  }

  // With "Monospace Pinyin (CDL)" chosen, Latin letters are still letters:
  // a text's Latin line reads back.
  static void ReadMonospacePinyinLine() {
    FontChooseFile(FONT_MENU_MONO_PINYIN);
    ASSERT_EQ(FontPinyinSource(), 'p');
    OpenNewTextWindow();
    OsWin w = QiangOsWin(QiangCurrent());
    Vindo *v = VVCurrent();
    const char *line = "Reading Chinese with pinyin";
    WjInsertStr(VVWenjian(v), line);
    ShowInvalidateW(VVWenjian(v));
    ShowAndWait(w);
    Pump(300);
    Disco *disco = VVDisco(v);
    int top = static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr));
    std::string read = ScreenReadWindow(w, static_cast<int>(disco->textLeftX), top,
                                        static_cast<int>(disco->textRightX - disco->textLeftX), disco->rowhi);
    EXPECT_GE(ScreenWordShare(line, read), 0.9) << read;
  }
};
