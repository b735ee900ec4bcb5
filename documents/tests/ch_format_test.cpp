// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/ch_utf8.h"
#include "documents/ch_codec.h"
#include "documents/tests/documents_fixture.h"
#include "windows/ch_dialog.h"

namespace {

// Checks how a file's format code is chosen from its bytes, its extension, a charset named in its
// text and the user's formats.kivaro, and how those codes are named, refused or questioned in a
// dialog. The helpers put real files on disk, so a case passes through the same stream and name
// that detection gets. Code 0 stands for undecided, where the user is asked. The expected numbers
// are written out as literals, so renumbering the formats breaks these tests even if the constants
// still agree with each other.
class FormatTest : public DocsTest {
 protected:
  void UserFormats(const std::string &lines) { WriteBytes(prefs_ / "formats.kivaro", lines); }
  // Returns the detected code, or -1 when the file cannot be opened, a value none of the cases
  // expects. The name is passed on as well as the bytes because the extension takes part in the
  // decision. Detection must leave the stream at offset 0, so that a caller can read the text from
  // its start.
  int Detect(const std::string &name, const std::string &bytes) {
    FILE *f = OpenBytes(name, bytes);
    EXPECT_NE(f, nullptr);
    if (!f) return -1;
    int code = DetectFileFormat(f, name.c_str());
    EXPECT_EQ(ftell(f), 0) << "the stream is rewound";
    fclose(f);
    return code;
  }
  // Turns bytes into UTF-8 one character at a time, so the result can be compared with the source
  // text. A negative result becomes U+FFFD.
  std::string Decoded(const std::string &bytes, int format) {
    std::string text;
    for (size_t at = 0; at < bytes.size();) {
      int used = 0;
      long c = DecodeCharInFormat(reinterpret_cast<const unsigned char *>(bytes.data()) + at, bytes.size() - at,
                                  &used, format);
      char utf8[5] = {};
      Utf8EncodeZ(static_cast<uint32_t>(c < 0 ? 0xFFFD : c), utf8);
      text += utf8;
      // Steps at least one byte even if the decoder reports none used; otherwise the loop would
      // never end.
      at += static_cast<size_t>(used > 0 ? used : 1);
    }
    return text;
  }
};

TEST_F(FormatTest, DetectionCases) {
  // The length 8 (three NULs, B1 and four letters) must be given: without it the string would end
  // at the first NUL and be empty.
  std::string flashcard = std::string("\0\0\0\xB1LING", 8) + std::string(200, '\0');
  // The long cases sit on either side of byte 300000. With 299999 letters, FF is the last byte
  // within the limit and gives 0; with 300000 it lies just past and gives 3. In cut.txt only E4
  // falls inside, which may begin a character, so the text stays UTF-8; in cutbad.qqq E4 is
  // followed by 41 inside the limit, which no UTF-8 character allows.
  struct Case {
    const char *what, *name;
    std::string bytes;
    int code;
  } cases[] = {
      {"one byte, unknown extension: ask", "x.qqq", "a", 0},
      {"kivaro with FF FE", "a.kivaro", std::string("\xFF\xFE\x41\x00", 4), 2},
      {"kivaro without a mark is UTF-8 whatever its bytes", "b.kivaro", "\xC3\x28\x81", 3},
      {"html charset=gb2312", "p.html", "<html><meta charset=gb2312>\xB0\xA1", 6},
      {"html charset=utf-8 falls to the text rule", "q.html", "<meta charset=\"utf-8\">\xFF", 3},
      {"xml declaring big5", "d.xml", "<?xml version='1.0' encoding='big5'?>\xA4\x40", 5},
      {"xml declaring us-ascii falls to the text rule", "e.xml",
       "<?xml version=\"1.0\" encoding=\"us-ascii\"?><a/>", 3},
      {"a later utf-8 after another utf does not count", "f.qqq", "utf-16 then utf-8 \xFF", 0},
      {"300000 bytes of .txt read as UTF-8", "big.txt", std::string(300000, 'a'), 3},
      {"a bad byte past the first 300000 is the decoder's", "late.txt", std::string(300000, 'a') + "\xFF", 3},
      {"a bad byte within them is not", "early.qqq", std::string(299999, 'a') + "\xFF", 0},
      {"a character cut at 300000 bytes", "cut.txt", std::string(299999, 'a') + "\xE4\xB8\xAD", 3},
      {"a cut that is no character's beginning", "cutbad.qqq", std::string(299998, 'a') + "\xE4\x41\x41", 0},
      {"ASCII with a tilde brace is no HZ", "t.qqq", "Plain words, (c) 2026 & more: ~{not HZ}~\n", 3},
      {"HZ runs that read as kana: ask", "h.qqq", "Say ~{$!$#~}.\n", 0},
      {"valid UTF-8 holding a NUL is undecided", "nul.qqq", std::string("ab\0cd", 5), 0},
      {"upper-case ZIP is refused", "A.ZIP", "PK", 84},
      {"zipx is not zip", "a.zipx", "plain", 3},
      {"broken bytes with a picture extension", "p.bmp", "BM\x80\x81", 4},
      {"classic flashcard file", "c.kivarofc", flashcard, 9},
      {"flashcard extension without the tag", "d.kivarofc", std::string(20, '\x90'), 0},
      {"flexible stack", "s.kivarofx", "<stack/>", 12},
      {"dictionary file", "zidian.kivarotree", "\x01\x02", 13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Detect(c.name, c.bytes), c.code);
  }
}

// Files in encodings the program does not write, made by iconv, and
// random bytes: the user is asked.  Windows-1252 is what Latin1 reads, so
// its file may also open as Latin1, but then with every character right.
TEST_F(FormatTest, ForeignEncodingsAreAskedAboutNotReadAsChinese) {
  // The CP1252 literal is split after \x9C because a hex escape takes in every hex digit that
  // follows, and the D of "Don" is one.
  struct Case {
    const char *encoding;
    std::string text;
  } cases[] = {
      {"EUC-KR", "안녕하세요. 저는 학생입니다. 오늘은 날씨가 좋습니다.\n한국어를 공부하고 있어요.\n"},
      {"SHIFT_JIS", "日本語のテキストです。今日はいい天気ですね。\n私は学生です。\n"},
      {"CP1252", "\xE2\x80\x9C" "Don\xE2\x80\x99t worry,\xE2\x80\x9D she said \xE2\x80\x94 \xE2\x80\x9C" "it\xE2\x80\x99s fine.\xE2\x80\x9D\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.text);
    WriteBytes(dir_ / "source.txt", c.text);
    std::string command = std::string("iconv -f UTF-8 -t ") + c.encoding + " '" + (dir_ / "source.txt").string() +
                          "' > '" + (dir_ / "made.txt").string() + "'";
    // A failed conversion stops the test here, before an empty or partial file could be judged.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string bytes = ReadBytes(dir_ / "made.txt");
    int code = Detect("foreign.txt", bytes);
    // Latin1 is accepted only if the whole text decodes back unchanged, curly quotes and dash
    // included.
    if (std::string(c.encoding) == "CP1252" && code == FF_LATIN1) {
      EXPECT_EQ(Decoded(bytes, FF_LATIN1), c.text);
      continue;
    }
    EXPECT_EQ(code, 0) << FormatName(code, 0);
  }
  // The fixed seed gives the same bytes on every run, so a failure can be repeated. The second
  // round turns each 0 into 1, so that the noise has to be rejected without the help of a NUL.
  std::mt19937 random(95);
  for (bool withNul : {true, false}) {
    std::string bytes;
    for (int i = 0; i < 4096; i++) {
      int b = static_cast<int>(random() % 256);
      bytes += static_cast<char>(withNul || b ? b : 1);
    }
    EXPECT_EQ(Detect("noise.txt", bytes), 0) << withNul;
  }
}

TEST_F(FormatTest, UserFileMapsExtensionsUnderTheNearestCharsetLine) {
  // A pattern takes the charset line above it, across blank lines too, and text after its second
  // star is ignored. The same 300000 letters named big.txt give 3 without this file and 6 with it.
  UserFormats("charset=big5\n*.b5\n\ncharset='GB2312'\n*.txt*ignored\nnonsense\n*.zh\n");
  EXPECT_EQ(Detect("text.b5", "plain"), 5);
  EXPECT_EQ(Detect("big.txt", std::string(300000, 'a')), 6);
  EXPECT_EQ(FormatFromExtension("a.ZH"), 0);  // under a line that is no charset
  EXPECT_EQ(FormatFromExtension("a.pdf"), 79);  // refused before any pattern

  // A pattern with no charset line above it maps to nothing; a later one does not reach back. The
  // file is replaced between lookups with no reset, so a lookup must not keep answering from the
  // earlier contents.
  UserFormats("*.b5\ncharset=big5\n");
  EXPECT_EQ(FormatFromExtension("text.b5"), 0);

  // UTF-16 by its mark; the preferences folder's file wins over the library's.
  std::string utf16 = "\xFF\xFE";
  // Adds a zero high byte after each ASCII character, low byte first to match the FF FE mark: 'c'
  // becomes 63 00. The braces matter, since parentheses would build a string of c NULs.
  for (char c : std::string("charset=hz\n*.hz\n")) utf16 += std::string{c, '\0'};
  UserFormats(utf16);
  WriteBytes(lib_ / "K4DB" / "formats.kivaro", "charset=gb\n*.hz\n");
  EXPECT_EQ(FormatFromExtension("poem.hz"), 7);
  // With the preferences file gone, the same name falls back to the library's file, and the answer
  // goes from 7 to 6.
  std::filesystem::remove(prefs_ / "formats.kivaro");
  EXPECT_EQ(FormatFromExtension("poem.hz"), 6);
}

TEST_F(FormatTest, NamesAndCharsets) {
  EXPECT_STREQ(FormatName(6, 0), "GB");
  EXPECT_STREQ(FormatName(1, 1), "Unicode UTF-16 (recommended, international)");
  EXPECT_STREQ(FormatName(1, 2), "Unicode UTF-16 (ISO 10646, international)");
  EXPECT_STREQ(FormatName(12, 0), "Flashcard");
  // A refused code has no name of its own, only a message; a format that can be opened, such as 3,
  // gets a null message instead.
  EXPECT_STREQ(FormatName(79, 0), "Unknown");
  EXPECT_STREQ(RefusedFormatMessage(70), "Sorry, APP files are unsupported.");
  EXPECT_STREQ(RefusedFormatMessage(79), "Sorry, PDF files are unsupported.");
  EXPECT_STREQ(RefusedFormatMessage(95), "Sorry, ODP files are unsupported.");
  EXPECT_STREQ(RefusedFormatMessage(69), "Sorry, unsupported file format.");
  EXPECT_EQ(RefusedFormatMessage(3), nullptr);

  // "utf-16" gives 0 because it leaves the byte order open, while "utf-16le" settles it. The
  // length is passed separately, and an empty or overlong name also gives 0.
  struct Case {
    const char *name;
    int code;
  } names[] = {{"big5", 5},  {"HZ", 7},          {"utf8", 3},      {"UTF-8", 3},
               {"gb2312", 6}, {"gbk", 6},        {"gb18030", 6},   {"big5-hkscs", 5},
               {"iso-8859-15", 10}, {"macroman", 11}, {"utf-16", 0}, {"us-ascii", 0},
               {"utf-16le", 2}, {"abcdefghijklmnopqrst", 0}, {"", 0}};
  for (const Case &c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatFromCharsetName(c.name, strlen(c.name)), c.code);
  }
  int code = 0;
  // The keyword matches in upper case, and the closing quote ends the value, so the text after it
  // does no harm. An unknown charset or a shortened keyword fails.
  EXPECT_EQ(ParseCharsetAttr("CHARSET=\"big5\" rest", &code), KV_OK);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ParseCharsetAttr("charset=klingon", &code), KV_NOT_OK);
  EXPECT_EQ(ParseCharsetAttr("chars=gb", &code), KV_NOT_OK);
  EXPECT_TRUE(IsSearchableFormat(11));
  EXPECT_FALSE(IsSearchableFormat(4));
  EXPECT_FALSE(IsSearchableFormat(12));
}

TEST_F(FormatTest, KivaroNameInGbAsksToSwitchToTheDefault) {
  // Only 'Y' changes the code, from 6 to 1. 'N' and 27 both leave it at 6 with accepted 0, so the
  // returned status alone tells a refusal from a cancel.
  struct Case {
    uint32_t key;
    KVStatus status;
    int accepted, code;
  } cases[] = {{'Y', KV_OK, 1, 1}, {'N', KV_NOT_OK, 0, 6}, {27, KV_ERR_CANCELED, 0, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    std::string line1, line2;
    uint32_t key = c.key;
    // The script has to be in place before the check, which runs the dialog before it returns.
    // Both lines are read before the key is sent, while the dialog is still up.
    HeadlessScriptModal([&line1, &line2, key](OsWin) {
      line1 = DialogLine1();
      line2 = DialogLine2();
      DialogSendKey(key);
    });
    // Starting accepted at -1 shows that the check writes it on every path, as both 0 and 1 are
    // expected results.
    int code = 6, accepted = -1;
    EXPECT_EQ(CheckNameImpliesFormat("notes.kivaro", &code, nullptr, &accepted), c.status);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(DialogResetScriptForTest(), 1);
    EXPECT_EQ(line1, "The name notes.kivaro implies UTF-16BE format,");
    EXPECT_EQ(line2, "not GB format. Change the format to UTF-16BE now?");
  }

  // Nothing is asked when the name agrees or says nothing.
  int code = 3, accepted = 0;
  // Code 3 counts as agreeing with the .kivaro name, although the question above proposes
  // UTF-16BE; GB is what draws the question.
  EXPECT_EQ(CheckNameImpliesFormat("notes.kivaro", &code, nullptr, &accepted), KV_OK);
  code = 6;
  EXPECT_EQ(CheckNameImpliesFormat("notes.txt", &code, nullptr, &accepted), KV_OK);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(DialogResetScriptForTest(), 0);
}

}  // namespace
