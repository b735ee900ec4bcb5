// SPDX-License-Identifier: GPL-3.0-or-later
// Make Transformed Copy chosen as a user does: the menu item, the row of
// that label among the rows the pop-up shows, then Return.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "documents/ch_xform.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_vindo.h"
#include "windows/tests/menu_event.h"

inline void ChooseTransformation(const char *label) {
  SendMenuChoice(40);
  EXPECT_EQ(DialogKind(), DIALOG_KIND_POPUP);
  int index = 0;
  for (int n = 0; n < MtcCount() && std::string(MtcLabel(n)) != label; n++)
    if (!MtcHidden(n, 2)) index++;
  HeadlessSelectPopup(static_cast<uint16_t>(index));
  DialogSendKey(13);
}

// A new window holding `text` (titled `title` when given), made current,
// and the copy Make Transformed Copy makes of it through the row of that
// label; the copy is nullptr when it opened no window of its own.
struct TransformedCopy {
  Vindo *source = nullptr, *copy = nullptr;
};
inline TransformedCopy CopyThrough(const char *label, const std::string &text, const char *title = nullptr) {
  TransformedCopy made;
  made.source = VVNew(0);
  EXPECT_NE(made.source, nullptr);
  if (!made.source) return made;
  if (title) WjSetTitle(VVWenjian(made.source), title);
  WjAppendStr(VVWenjian(made.source), text.c_str());
  VVSetCurrent(made.source);
  ChooseTransformation(label);
  made.copy = VVCurrent();
  EXPECT_NE(made.copy, made.source) << label;
  if (made.copy == made.source) made.copy = nullptr;
  return made;
}
