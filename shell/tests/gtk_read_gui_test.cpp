// What the user reads, read back from the screen: the program's dialogs,
// drawn in their real windows under the test's X server, go through OCR
// (tesseract) and must show their prompt and every button label.  The core
// starts once per process, so one case walks through several dialogs.
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/gtk_shell.h"
#include "shell/tests/screen_checks.h"
#include "core/ch_opt.h"
#include "shell/tests/screen_read.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_dialog.h"
#include "windows/ch_dispatch.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {

class ReadDialogsTest : public ScreenChecks {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_read_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    first_ = StartCoreAnsweringReports();
    ASSERT_NE(first_, OSWIN_NULL);
  }

  std::string dir_;
  OsWin first_ = OSWIN_NULL;
};

TEST_F(ReadDialogsTest, EachDialogShowsItsPromptAndButtonsReadably) { ReadEachDialog(); }

TEST_F(ReadDialogsTest, MonospacePinyinKeepsLatinTextReadable) { ReadMonospacePinyinLine(); }

// A window redrawn while drawing is blocked (a menu closed over it while a
// job runs) is drawn once drawing is allowed again: the text row then shows
// the text as it is, not the picture from before.
TEST_F(ReadDialogsTest, WhatIsUncoveredWhileDrawingIsBlockedIsDrawnAfterwards) {
  OpenNewTextWindow();
  OsWin w = QiangOsWin(QiangCurrent());
  Vindo *v = VVCurrent();
  WjInsertStr(VVWenjian(v), "Before");
  ShowInvalidateW(VVWenjian(v));
  ShowAndWait(w);
  Pump(300);
  DiscoBlockDrawing(OPT_SET);
  WjInsertStr(VVWenjian(v), " and after the menu closed");
  OsWinInvalidate(w);
  Pump(300);
  DiscoBlockDrawing(OPT_CLEAR);
  Pump(300);
  Disco *disco = VVDisco(v);
  int top = static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr));
  std::string read = ScreenReadWindow(w, static_cast<int>(disco->textLeftX), top,
                                      static_cast<int>(disco->textRightX - disco->textLeftX), disco->rowhi);
  EXPECT_GE(ScreenWordShare("Before and after the menu closed", read), 0.9) << read;
}

}  // namespace
