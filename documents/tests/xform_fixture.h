// SPDX-License-Identifier: GPL-3.0-or-later
// Make Transformed Copy run as a user runs it: the text in a window, the
// command from the menu, a row chosen in the pop-up, the copy read from the
// new window.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "documents/ch_xform.h"
#include "documents/tests/documents_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_vindo.h"

class XformRunTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    MtcResetForTest();
    for (int n = 0; n < MtcCount(); n++) MtcHidden(n, 0);  // every row shown
  }
  void TearDown() override {
    MtcResetForTest();
    DocsTest::TearDown();
  }
  static int RowOf(const std::string &label) {
    int row = 0;
    while (row < MtcCount() && MtcLabel(row) != label) row++;
    return row;
  }
  // The source window of the last run.
  Vindo *source_ = nullptr;
  // Runs the row of the label on the text (selected from..to when to > 0);
  // shift: the pop-up closed with the shift key down.  The new window's text.
  std::string Run(const std::string &label, const std::string &text, bool shift = false, uint32_t from = 0,
                  uint32_t to = 0) {
    source_ = Open(0, "Doc");
    Wenjian *w = VVWenjian(source_);
    WjAppendStr(w, text.c_str());
    if (to > 0) WjSetSel(w, from, to);
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, (MenuTag)40);
    HandleMenuEvent(&e);
    EXPECT_EQ(DialogKind(), DIALOG_KIND_POPUP);
    if (shift) {
      // The pop-up's OK with shift: the choice as the pop-up hands it on.
      DialogCancel();
      KivaroEvent ok;
      KEInit(&ok);
      KESetShift(&ok, 1);
      MtcRunChosen(static_cast<uint16_t>(RowOf(label)), &ok, nullptr);
    } else {
      HeadlessSelectPopup(static_cast<uint16_t>(RowOf(label)));
      DialogSendKey(13);
    }
    Vindo *copy = VVCurrent();
    EXPECT_NE(copy, source_);
    return copy && copy != source_ ? WjContents(VVWenjian(copy)) : "";
  }
};
