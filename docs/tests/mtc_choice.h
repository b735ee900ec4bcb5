// Make Transformed Copy chosen as a user does: the menu item, the row of
// that label among the rows the pop-up shows, then Return.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "docs/ch_xform.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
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
