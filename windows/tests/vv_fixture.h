// SPDX-License-Identifier: GPL-3.0-or-later
// Document windows on the headless backend: a running block store, the
// window list, the stacking state, scripted dialog answers, options, the
// content kinds' fillers (none: a case that needs them installs them), the
// chosen fonts and the picture cache all fresh for each case.  New windows are 600 points high (row height 38, an
// Instant Look-up pane of 2 rows: title bars may stand on rows 0..12).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// The windows and what goes with them, as a case finds them.
inline void ResetWindowsForTest() {
  QiangResetForTest();
  StackResetForTest();
  AutoRecoveryResetForTest();
  RecentFileResetForTest();
  DialogResetScriptForTest();
  OptResetFlagsForTest();
  UUClearFillersForTest();
  FontFileResetForTest();
  FreePictureCache();
  WjAnyModified(OPT_CLEAR);
  // A layout of the last case's windows asks the next tick to look at the
  // pointer again: those windows are gone.
  KERecheckMouseFlag(OPT_CLEAR);
  HeadlessSetNewWindowFrame(0, 44, 800, 600);
}

class WindowListTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    ResetWindows();
  }
  void TearDown() override {
    ResetWindows();
    BlockStoreTest::TearDown();
  }
  static void ResetWindows() { ResetWindowsForTest(); }
  // A sub-window titled `title` at the row (VVNew's rules), made current.
  static Vindo *Open(int row, const char *title) {
    Vindo *v = VVNew(row);
    EXPECT_NE(v, nullptr);
    if (!v) return nullptr;
    WjSetTitle(VVWenjian(v), title);
    VVSetCurrent(v);
    return v;
  }
  // A modified text.
  static void Type(Vindo *v, const char *text) {
    WjInsertStr(VVWenjian(v), text);
    WjModified(VVWenjian(v), OPT_SET);
  }
  // The title-bar rows of the Qiang's sub-windows, top first.
  static std::vector<int> Rows(Qiang *q) {
    std::vector<int> rows;
    for (Vindo *v = QiangVFirst(q); v; v = VVNext(v)) rows.push_back(VVRow(v));
    return rows;
  }
  static std::vector<std::string> Titles(Qiang *q) {
    std::vector<std::string> titles;
    for (Vindo *v = QiangVFirst(q); v; v = VVNext(v)) titles.push_back(WjTitle(VVWenjian(v)));
    return titles;
  }
  // Whether any report shown since the last call mentions the text.
  static bool Reported(const std::string &text) {
    for (const std::string &shown : ShowReports())
      if (shown.find(text) != std::string::npos) return true;
    return false;
  }
};
