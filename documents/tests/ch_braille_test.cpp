// SPDX-License-Identifier: GPL-3.0-or-later
// Braille from pinyin and Braille ASCII from Unicode Braille, through Make
// Transformed Copy.
#include "documents/ch_braille.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ch_utf8.h"
#include "documents/tests/xform_fixture.h"

namespace {

// Runs sample text through two rows of the transformation table, picked by label, and compares the
// copy that comes back. Cells made from pinyin are first rewritten by Dots as dot numbers, so that
// a mismatch can be read; the ASCII direction is compared as plain text, and its per-cell function
// is also called directly.
const char kToBraille[] = "Pinyin or {hanzi|pinyin} to Braille";

// Cells written as their dots, blank cells as "_", other characters as they are.
std::string Dots(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    int length = 0;
    int c = Utf8Decode(text.c_str() + i, &length);
    // Without this stop, a sequence that decodes to no length would keep the loop at the same
    // byte.
    if (length <= 0) break;
    i += static_cast<size_t>(length);
    if (!out.empty()) out += ' ';
    if (c == 0x2800) {
      out += '_';
    } else if (c > 0x2800 && c <= 0x28FF) {
      // Bit d of the cell's offset from U+2800 is dot d + 1: U+2813 has bits 0, 1 and 4, giving
      // "125".
      for (int d = 0; d < 8; d++)
        if ((c - 0x2800) & (1 << d)) out += static_cast<char>('1' + d);
    } else {
      out += text.substr(i - static_cast<size_t>(length), static_cast<size_t>(length));
    }
  }
  return out;
}

class BrailleTest : public XformRunTest {};

TEST_F(BrailleTest, PinyinBecomesInitialFinalAndToneCells) {
  // Tone digits and tone marks must give the same cells, and a stack is read by its pinyin alone.
  struct Case {
    std::string text, dots;
  } cases[] = {
      {"ni3hao3", "1345 24 3 125 235 3"},
      {"n\xC7\x90h\xC7\x8Eo", "1345 24 3 125 235 3"},
      {"zhi1", "34 1"},
      {"ju4", "1245 346 23"},
      {"de ", "145 _"},
      {"2024 ", "3456 12 245 12 145 _"},
      {"ni3, hao3.", "1345 24 3 5 _ 125 235 3 5 23"},
      {"{\xE4\xBD\xA0\xE5\xA5\xBD|n\xC7\x90h\xC7\x8Eo}", "1345 24 3 125 235 3"},
  };
  for (const Case &c : cases) EXPECT_EQ(Dots(Run(kToBraille, c.text)), c.dots) << c.text;
}

TEST_F(BrailleTest, SixDotCellsBecomeBrailleAscii) {
  EXPECT_EQ(Run("Unicode Braille to ASCII Braille", "\xE2\xA0\x93\xE2\xA0\x91\xE2\xA0\x87\xE2\xA0\x87\xE2\xA0\x95"),
            "HELLO");
  EXPECT_EQ(BrailleAsciiCell('a'), 0x2801u);
  EXPECT_EQ(BrailleAsciiCell('='), 0x283Fu);
  EXPECT_EQ(BrailleAsciiCell(0x4E00), 0x4E00u);
  size_t messages = HeadlessMessages().size();
  // Text without cells is copied unchanged, but adds exactly one message.
  EXPECT_EQ(Run("Unicode Braille to ASCII Braille", "plain"), "plain");
  ASSERT_EQ(HeadlessMessages().size(), messages + 1);
  EXPECT_EQ(HeadlessMessages().back().line1, "No Unicode Braille patterns were found to convert,");
}

}  // namespace
