// SPDX-License-Identifier: GPL-3.0-or-later
// One-line fields in a real dialog: keys sent through the X server to the
// Look Up Word dialog, whose field types, converts, deletes, cuts and takes
// each change back with Undo.
#include <gtest/gtest.h>

#include <string>

#include "core/os.h"
#include "dict/ch_dict.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/gui_dictionary.h"
#include "textmodel/ch_twxt.h"
#include "windows/ch_chooser.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_rover.h"
#include "windows/ch_uucmd.h"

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

}  // namespace
