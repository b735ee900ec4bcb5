// SPDX-License-Identifier: GPL-3.0-or-later
// GDK keys to the core's codes, and input-method text to code points.
// Pure functions of the GTK backend: no display is needed.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "shell/gtk/gtk_shell.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"

namespace {

// Tables and short sequences check two conversions of the GTK backend. Key presses go through
// GtkKeyCode to one core code each, and raw text bytes go through GtkTextCodePoints to code
// points. The numeric entry test also passes GtkKeyCode's results on to KESpecialKeyEntry, which
// remembers earlier keys, so the calls there must stay in typing order. Rows carry a label that is
// printed when they fail.
struct KeyCase {
  const char *what;
  // The keyval is the symbol with Shift applied, the base the symbol of the same key without it.
  // Control+Shift+2 comes as "at" with base 2.
  guint keyval, base;
  int shift, control;
  // 0 stands for a press that gives the core nothing, such as Shift alone.
  uint32_t code;
};

TEST(GtkKeyCode, KeysGiveTheCoresCodes) {
  // Neighbouring rows differ in one modifier or key to pin down the exceptions. Control+2 gives
  // KV_KEY_SPECIAL + 722 while Control+5 stays '5', and Control+Shift+2 must give the same code as
  // Control+2 although its keyval is "at".
  const KeyCase cases[] = {
      {"a", GDK_KEY_a, GDK_KEY_a, 0, 0, 'a'},
      {"shift a", GDK_KEY_A, GDK_KEY_a, 1, 0, 'A'},
      {"han character key", GDK_KEY_udiaeresis, GDK_KEY_udiaeresis, 0, 0, 0xFC},
      {"ctrl u", GDK_KEY_u, GDK_KEY_u, 0, 1, 252},
      {"ctrl shift u", GDK_KEY_U, GDK_KEY_u, 1, 1, 220},
      {"ctrl 2", GDK_KEY_2, GDK_KEY_2, 0, 1, KV_KEY_SPECIAL + 722},
      {"ctrl 0", GDK_KEY_0, GDK_KEY_0, 0, 1, KV_KEY_SPECIAL + 720},
      {"ctrl 5 stays a digit", GDK_KEY_5, GDK_KEY_5, 0, 1, '5'},
      {"ctrl shift 2 reads the base key", GDK_KEY_at, GDK_KEY_2, 1, 1, KV_KEY_SPECIAL + 722},
      {"ctrl minus", GDK_KEY_minus, GDK_KEY_minus, 0, 1, KV_KEY_SPECIAL + 198},
      {"ctrl equal", GDK_KEY_equal, GDK_KEY_equal, 0, 1, KV_KEY_SPECIAL + 199},
      {"ctrl period is Escape", GDK_KEY_period, GDK_KEY_period, 0, 1, 27},
      {"ctrl slash", GDK_KEY_slash, GDK_KEY_slash, 0, 1, KV_KEY_SPECIAL + 701},
      {"ctrl grave", GDK_KEY_grave, GDK_KEY_grave, 0, 1, KV_KEY_SPECIAL + 732},
      {"ctrl shift grave", GDK_KEY_asciitilde, GDK_KEY_grave, 1, 1, KV_KEY_SPECIAL + 733},
      {"ctrl [", GDK_KEY_bracketleft, GDK_KEY_bracketleft, 0, 1, KV_KEY_SPECIAL + 910},
      {"ctrl shift [ does nothing", GDK_KEY_braceleft, GDK_KEY_bracketleft, 1, 1, 0},
      {"ctrl shift k starts numeric entry", GDK_KEY_K, GDK_KEY_k, 1, 1, KV_KEY_SPECIAL},
      {"left", GDK_KEY_Left, GDK_KEY_Left, 0, 0, KV_KEY_SPECIAL + 702},
      {"ctrl left is Home", GDK_KEY_Left, GDK_KEY_Left, 0, 1, KV_KEY_SPECIAL + 708},
      {"ctrl up", GDK_KEY_Up, GDK_KEY_Up, 0, 1, KV_KEY_SPECIAL + 706},
      {"keypad down", GDK_KEY_KP_Down, GDK_KEY_KP_Down, 0, 0, KV_KEY_SPECIAL + 705},
      {"home", GDK_KEY_Home, GDK_KEY_Home, 0, 0, KV_KEY_SPECIAL + 708},
      {"end", GDK_KEY_End, GDK_KEY_End, 0, 0, KV_KEY_SPECIAL + 709},
      {"ctrl home is the text's start", GDK_KEY_Home, GDK_KEY_Home, 0, 1, KV_KEY_SPECIAL + 706},
      {"ctrl shift end is the text's end", GDK_KEY_End, GDK_KEY_End, 1, 1, KV_KEY_SPECIAL + 707},
      {"keypad ctrl end", GDK_KEY_KP_End, GDK_KEY_KP_End, 0, 1, KV_KEY_SPECIAL + 707},
      {"page down", GDK_KEY_Page_Down, GDK_KEY_Page_Down, 0, 0, KV_KEY_SPECIAL + 711},
      {"backspace", GDK_KEY_BackSpace, GDK_KEY_BackSpace, 0, 0, 8},
      {"forward delete", GDK_KEY_Delete, GDK_KEY_Delete, 0, 1, 127},
      {"return", GDK_KEY_Return, GDK_KEY_Return, 0, 0, 13},
      {"keypad enter", GDK_KEY_KP_Enter, GDK_KEY_KP_Enter, 0, 0, 13},
      {"tab is kept", GDK_KEY_Tab, GDK_KEY_Tab, 0, 0, 9},
      {"shift tab", GDK_KEY_ISO_Left_Tab, GDK_KEY_Tab, 1, 0, 9},
      {"escape", GDK_KEY_Escape, GDK_KEY_Escape, 0, 0, 27},
      {"help", GDK_KEY_Help, GDK_KEY_Help, 0, 0, KV_KEY_SPECIAL + 701},
      {"shift alone", GDK_KEY_Shift_L, GDK_KEY_Shift_L, 1, 0, 0},
      {"F1 has no character", GDK_KEY_F1, GDK_KEY_F1, 0, 0, 0},
  };
  for (const KeyCase &c : cases)
    EXPECT_EQ(GtkKeyCode(c.keyval, c.base, c.shift, c.control), c.code) << c.what;
}

// The braces of an array initialiser are evaluated from left to right, so the four calls reach the
// entry in the order typed.
TEST(GtkKeyCode, NumericEntryTurnsItsKeysIntoOneCode) {
  // Control+Shift+K, then 4, 2 and ';' as typed: only the last gives a code.
  uint32_t got[] = {
      KESpecialKeyEntry(GtkKeyCode(GDK_KEY_K, GDK_KEY_k, 1, 1)),
      KESpecialKeyEntry(GtkKeyCode(GDK_KEY_4, GDK_KEY_4, 0, 0)),
      KESpecialKeyEntry(GtkKeyCode(GDK_KEY_2, GDK_KEY_2, 0, 0)),
      KESpecialKeyEntry(GtkKeyCode(GDK_KEY_semicolon, GDK_KEY_semicolon, 0, 0)),
  };
  EXPECT_EQ(got[0], 0u);
  EXPECT_EQ(got[1], 0u);
  EXPECT_EQ(got[2], 0u);
  // The digits are read as decimal, 4 * 10 + 2 = 42, and added to KV_KEY_SPECIAL. The semicolon
  // only ends the entry and does not come out as a character.
  EXPECT_EQ(got[3], KV_KEY_SPECIAL + 42);
}

// A byte that cannot be decoded gives one U+FFFD of its own, so the two bytes of a cut-off
// sequence give two. ED A0 80 would decode to the surrogate U+D800 and gives three.
TEST(GtkTextCodePoints, BadBytesBecomeReplacementCharacters) {
  struct {
    const char *what;
    std::string bytes;
    std::vector<uint32_t> points;
  } cases[] = {
      {"plain", "ni", {'n', 'i'}},
      {"han", "\xE4\xBD\xA0", {0x4F60}},
      {"outside the BMP", "\xF0\xA0\x80\x80", {0x20000}},
      {"stray continuation byte", "a\x80" "b", {'a', 0xFFFD, 'b'}},
      {"cut-off sequence", "\xE4\xBD", {0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"NUL inside", std::string("a\0b", 3), {'a', 0xFFFD, 'b'}},
      {"empty", "", {}},
  };
  // The size is passed along with the bytes, so a NUL inside does not end the text: "a\0b" gives
  // three points.
  for (const auto &c : cases)
    EXPECT_EQ(GtkTextCodePoints(c.bytes.data(), c.bytes.size()), c.points) << c.what;
}

}  // namespace
