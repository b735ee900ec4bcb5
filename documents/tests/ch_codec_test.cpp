// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "documents/ch_format.h"
#include "documents/tests/documents_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_workjob.h"

namespace {

constexpr long BAD = CODEC_BAD;

class CodecTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    SetNewlineStyle("x");
    HzResetState();
  }
  void TearDown() override {
    SetNewlineStyle("x");
    DocsTest::TearDown();
  }
  // Every character the raw reader gives, to the end.
  std::vector<long> ReadAll(const std::string &bytes, int format) {
    FILE *f = OpenBytes("in.bin", bytes);
    std::vector<long> out;
    for (long c; (c = ReadCharInFormatRaw(f, format)) != CODEC_END && out.size() < 100;) out.push_back(c);
    fclose(f);
    return out;
  }
  // The bytes WriteTextInFormat makes of a UTF-8 text.
  std::string Write(const std::string &text, int format, UnsavableChars *u = nullptr,
                    KVStatus expect = KV_OK) {
    Wenjian *w = WjNew();
    WjAppendBytes(w, text.data(), static_cast<uint32_t>(text.size()));
    FILE *f = fopen((dir_ / "out.bin").c_str(), "wb");
    EXPECT_EQ(WriteTextInFormat(w, f, format, u), expect);
    fclose(f);
    WjFree(w);
    return ReadBytes(dir_ / "out.bin");
  }
  std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
  }
};

TEST_F(CodecTest, ReadersPerFormat) {
  struct Case {
    const char *what;
    int format;
    std::string bytes;
    std::vector<long> chars;
  } cases[] = {
      {"UTF-16LE mark, A, CR LF", FF_UTF16LE, Bytes({0xFF, 0xFE, 0x41, 0, 0x0D, 0, 0x0A, 0}), {0x41, '\n'}},
      {"UTF-16BE pair", FF_UTF16BE, Bytes({0xD8, 0x40, 0xDC, 0x00}), {0x20000}},
      {"UTF-16BE high surrogate eats the A", FF_UTF16BE, Bytes({0xD8, 0x00, 0x00, 0x41, 0x00, 0x42}),
       {BAD, 0x42}},
      {"UTF-16BE odd last byte ends the file", FF_UTF16BE, Bytes({0x00, 0x41, 0x00}), {0x41}},
      {"UTF-16BE lone low surrogate, separators", FF_UTF16BE, Bytes({0xDC, 0, 0x20, 0x28, 0x20, 0x29}),
       {BAD, '\n', '\n'}},
      {"UTF-8 C3 28", FF_UTF8, "\xC3\x28", {BAD, '('}},
      {"UTF-8 bad lead takes three continuations", FF_UTF8, "\xFF\x80\x80\x80\x80z", {BAD, BAD, 'z'}},
      {"UTF-8 overlong and surrogate", FF_UTF8, "\xC0\xAF\xED\xA0\x80", {BAD, BAD}},
      {"UTF-8 mark kept, CR alone, NUL bad", FF_UTF8, std::string("\xEF\xBB\xBF" "a\rb\0", 7),
       {0xFEFF, 'a', '\n', 'b', BAD}},
      {"GB two and four bytes", FF_GB, "\xB0\xA1\x81\x30\x81\x30", {0x554A, 0x80}},
      {"GB 81 30 81 at the end", FF_GB, "A\x81\x30\x81", {'A', BAD}},
      {"GB lead byte at the end", FF_GB, "\xB0", {BAD}},
      {"Big5 pair and a lone lead at the end", FF_BIG5, "\xA4\x40\xA4", {0x4E00}},
      {"HZ pair", FF_HZ, "~{\x30\x21~}", {0x554A}},
      {"HZ tilde, soft break, bad escape", FF_HZ, "a~~b~\nc~x", {'a', '~', 'b', 'c', BAD}},
      {"HZ newline leaves GB mode", FF_HZ, "~{\x30\x21\n\x30\x21", {0x554A, '\n', '0', '!'}},
      {"HZ pair out of range ends GB mode", FF_HZ, "~{\x30\x7F\x30\x21", {BAD, '0', '!'}},
      {"HZ bytes outside the pair range stand for themselves", FF_HZ, "~{ \x7F", {' ', 0x7F}},
      {"HZ byte above 0x7F outside GB mode", FF_HZ, "\xB0", {BAD}},
      {"ASCII", FF_ASCII, "a\x80", {'a', BAD}},
      {"Latin1 with the Windows characters", FF_LATIN1, "\x80\x81\x9F\xE9", {0x20AC, 0x81, 0x178, 0xE9}},
      {"MacRoman", FF_MACROMAN, "\x80\xDB\xF0", {0xC4, 0x20AC, 0xF8FF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HzResetState();
    EXPECT_EQ(ReadAll(c.bytes, c.format), c.chars);
  }
}

TEST_F(CodecTest, LineReaders) {
  FILE *f = OpenBytes("lines.txt", "one\r\ntwo\xFFthree-four-five\nlast");
  char line[12];
  EXPECT_STREQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), "one");
  // Cut once the text reaches 12 - 5 bytes; the rest comes next.
  EXPECT_STREQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), "two\xEF\xBF\xBDt");
  EXPECT_STREQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), "hree-fo");
  EXPECT_STREQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), "ur-five");
  EXPECT_STREQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), "");
  EXPECT_STREQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), "last");
  EXPECT_EQ(ReadLineInFormat(line, sizeof line, f, FF_UTF8), nullptr);
  rewind(f);
  char big[64];
  EXPECT_EQ(ReadLineInFormatNl(big, sizeof big, f, FF_UTF8), 4u);
  EXPECT_STREQ(big, "one\n");
  fseek(f, -4, SEEK_END);
  EXPECT_EQ(ReadLineInFormatNl(big, sizeof big, f, FF_UTF8), 4u);
  EXPECT_EQ(ReadLineInFormatNl(big, sizeof big, f, FF_UTF8), 0u);
  fclose(f);
}

TEST_F(CodecTest, BufferDecoder) {
  int length = 0;
  const unsigned char pair[] = {0xD8, 0x40, 0xDC, 0x00};
  EXPECT_EQ(DecodeCharInFormat(pair, 4, &length, FF_UTF16BE), 0xD840);  // units one by one
  EXPECT_EQ(length, 2);
  const unsigned char marked[] = {0xFF, 0xFE, 0x28, 0x20};
  EXPECT_EQ(DecodeCharInFormat(marked, 4, &length, FF_UTF16LE), '\n');
  EXPECT_EQ(length, 4);
  const unsigned char nul[] = {0};
  EXPECT_EQ(DecodeCharInFormat(nul, 1, &length, FF_GB), 0);
  const unsigned char gb[] = {0xB0, 0xA1, 0x81, 0x30};
  EXPECT_EQ(DecodeCharInFormat(gb, 4, &length, FF_GB), 0x554A);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(DecodeCharInFormat(gb + 2, 2, &length, FF_GB), BAD) << "a four-byte code cut short";
  EXPECT_EQ(DecodeCharInFormat(gb, 4, &length, FF_PICTURE), BAD);
  EXPECT_EQ(length, 1);
}

TEST_F(CodecTest, WritersPerFormat) {
  struct Case {
    const char *what;
    int format;
    const char *style;
    std::string text, bytes;
    uint64_t unsavable;
    uint32_t firstPosition, firstCodePoint;
  } cases[] = {
      {"omega in Latin1", FF_LATIN1, "x", "a\xCE\xA9", "a[U+03A9]", 1, 1, 0x3A9},
      {"euro in Latin1", FF_LATIN1, "x", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9", 0, 0, 0},
      {"U+0080 in Latin1 is escaped, U+0081 is not", FF_LATIN1, "x", "\xC2\x80\xC2\x81",
       "[U+0080]\x81", 1, 0, 0x80},
      {"UTF-16LE, style w", FF_UTF16LE, "w", "x\ny", Bytes({0xFF, 0xFE, 0x78, 0, 0x0D, 0, 0x0A, 0, 0x79, 0}),
       0, 0, 0},
      {"UTF-16BE pair, style 8", FF_UTF16BE, "8", "\xF0\xA0\x80\x80\n",
       Bytes({0xFE, 0xFF, 0xD8, 0x40, 0xDC, 0x00, 0x20, 0x28}), 0, 0, 0},
      {"UTF-8 mark once, style m", FF_UTF8, "m", "\xEF\xBB\xBF" "a\nb", "\xEF\xBB\xBF" "a\rb", 0, 0, 0},
      {"GB two and four bytes, CR LF", FF_GB, "w", "\xE5\x95\x8A\n\xC2\x80", "\xB0\xA1\r\n\x81\x30\x81\x30",
       0, 0, 0},
      {"Big5 with an escape", FF_BIG5, "9", "\xE4\xB8\x80\n\xF0\x9F\x98\x80",
       "\xA4\x40\n[U+1F600]", 1, 4, 0x1F600},
      {"HZ pair alone", FF_HZ, "x", "\xE5\x95\x8A", "~{\x30\x21~}", 0, 0, 0},
      {"HZ tilde and a pair before ASCII", FF_HZ, "x", "~\xE5\x95\x8A" "a", "~~~{\x30\x21~}a", 0, 0, 0},
      {"MacRoman", FF_MACROMAN, "x", "\xE2\x82\xAC\xCE\xA9", "\xDB\xBD", 0, 0, 0},
      {"ASCII", FF_ASCII, "x", "a\xC3\xA9", "a[U+00E9]", 1, 1, 0xE9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetNewlineStyle(c.style);
    UnsavableChars u{9, 9, 9};
    EXPECT_EQ(Write(c.text, c.format, &u), c.bytes);
    EXPECT_EQ(u.count, c.unsavable);
    if (c.unsavable) {
      EXPECT_EQ(u.firstPosition, c.firstPosition);
      EXPECT_EQ(u.firstCodePoint, c.firstCodePoint);
    }
  }
  for (int format : std::vector<int>{FF_UNKNOWN, FF_PICTURE, FF_FLASHCARD, FF_DATABASE, FF_SOUND, 79})
    EXPECT_EQ(Write("a", format, nullptr, KV_ERR_PARAM), "") << format;
}

// The writer reads the text in blocks: characters (whole, cut by a block's
// end, or ill-formed) come out as the text's own character reader gives them,
// and so does UTF-8 copied as it stands (never an ill-formed sequence, a
// surrogate, a code above U+10FFFF or a zero byte; a newline only where
// newlines are written as one).
TEST_F(CodecTest, WriterTakesCharactersAcrossBlockEndsAsTheTextReaderDoes) {
  const std::string pieces[] = {"\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xE4" "AB", "\xC0\xAF", "\n", "x",
                                "\xED\xA0\x80", "\xE0\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                std::string(1, '\0'), "\xF4\x8F\xBF\xBF", "\xDF\xBF"};
  std::string text;
  // Each piece placed to end 0..3 bytes past each 64 KB mark.
  for (uint32_t mark = 1u << 16; mark <= 3u << 16; mark += 1u << 16)
    for (const std::string &piece : pieces)
      for (uint32_t past = 0; past < 4; past++) {
        if (text.size() + piece.size() < mark + past) text.append(mark + past - piece.size() - text.size(), 'a');
        text += piece;
      }
  text += "\xE4\xB8";  // a character the text ends inside
  const std::pair<const char *, std::string> styles[] = {{"x", "\n"}, {"8", "\xE2\x80\xA8"}};
  for (const auto &[style, newline] : styles) {
    SCOPED_TRACE(style);
    SetNewlineStyle(style);
    Wenjian *w = WjNew();
    WjAppendBytes(w, text.data(), static_cast<uint32_t>(text.size()));
    std::string expected;
    uint32_t firstBad = UINT32_MAX;
    WjRewind(w);
    for (int length = 0;;) {
      uint32_t at = WjPos(w);
      int c = WjGetCharLen(w, &length);
      if (c == -1) break;
      char buffer[8];
      if (c == '\n')
        expected += newline;
      else
        expected.append(buffer, Utf8Encode(c == UTF8_BAD ? UNI_REPLACEMENT : static_cast<uint32_t>(c), buffer));
      if (c >= 0x80 && firstBad == UINT32_MAX) firstBad = at;
    }
    WjFree(w);
    EXPECT_EQ(Write(text, FF_UTF8), expected);
    UnsavableChars u{};
    Write(text, FF_ASCII, &u);
    EXPECT_EQ(u.firstPosition, firstBad);
  }
}

TEST_F(CodecTest, HzRoundTripsTildesAndLongLines) {
  std::string text = "~";
  for (int i = 0; i < 100; i++) text += "\xE5\x95\x8A";  // 啊
  text += "\n";
  for (int i = 0; i < 100; i++) text += "ab";
  text += "\n";
  std::string bytes = Write(text, FF_HZ);
  size_t longest = 0;
  for (size_t start = 0, nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1)
    longest = std::max(longest, nl - start);
  EXPECT_LE(longest, 78u);
  HzResetState();
  FILE *f = fopen((dir_ / "out.bin").c_str(), "rb");
  std::string back;
  for (long c; (c = ReadCharInFormat(f, FF_HZ)) != CODEC_END;) {
    char utf8[4];
    back.append(utf8, Utf8Encode(static_cast<uint32_t>(c), utf8));
  }
  fclose(f);
  EXPECT_EQ(back, text);
}

TEST_F(CodecTest, EncodeCharShowsCodes) {
  char buffer[CODEC_ENCODE_MAX];
  struct Case {
    uint32_t cp;
    int format;
    std::string bytes;
  } cases[] = {{'a', FF_LATIN1, "a"},           {0x554A, FF_GB, "\xB0\xA1"},
               {0x80, FF_GB, "\x81\x30\x81\x30"}, {0x4E00, FF_BIG5, "\xA4\x40"},
               {0x4E00, FF_UTF8, "\xE4\xB8\x80"}, {0x4E00, FF_LATIN1, "[U+4E00]"},
               {0x10FFFF, FF_BIG5, "[U+10FFFF]"}};
  for (const Case &c : cases)
    EXPECT_EQ(std::string(buffer, EncodeCharInFormat(c.cp, buffer, c.format)), c.bytes) << c.cp;
}

class CodecWithoutTables : public CodecTest {
 protected:
  void SetUp() override {
    withTables_ = false;
    CodecTest::SetUp();
    ShowReports();
  }
};

TEST_F(CodecWithoutTables, Big5ReadsAsBadAndCannotBeWritten) {
  EXPECT_EQ(ReadAll("a\xA4\x40", FF_BIG5), (std::vector<long>{'a', BAD}));
  EXPECT_EQ(ReadAll("\xB0\xA1", FF_GB), (std::vector<long>{BAD}));
  EXPECT_EQ(Write("a", FF_BIG5, nullptr, KV_ERR_PARAM), "");
  EXPECT_EQ(Write("a", FF_HZ, nullptr, KV_ERR_PARAM), "");
}

TEST_F(CodecTest, NewlineCommandThroughTheDispatchStoresTheLetter) {
  OptRegistryResetForTest();
  CodecBindPreferences();
  Open(0, "a");
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetMenuTag(&e, 73);
  HandleMenuEvent(&e);
  ASSERT_EQ(DialogKind(), DIALOG_KIND_POPUP);
  ASSERT_FALSE(HeadlessPopupButtons().empty());
  EXPECT_EQ(HeadlessPopupButtons().back().titles.size(), 5u);
  HeadlessSelectPopup(2);
  DialogSendKey(13);
  EXPECT_STREQ(GetNewlineStyle(), "w");
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string prefs = ReadBytes(prefs_ / "Kivaro 4 Preferences.kivaro");
  EXPECT_NE(prefs.find("optNewlines=w\n"), std::string::npos) << prefs;

  // The tool asks the same; a longer text or an unknown letter is ignored.
  EXPECT_EQ(DoToolCommand(nullptr, KV_CMD_ASK_NEWLINES), KV_OK);
  EXPECT_EQ(DialogKind(), DIALOG_KIND_POPUP);
  DialogCancel();
  for (const char *text : {"ww", "q", ""}) SetNewlineStyle(text);
  EXPECT_STREQ(GetNewlineStyle(), "w");
  CfgDisco("optNewlines=8", nullptr);
  EXPECT_STREQ(GetNewlineStyle(), "8");
  OptRegistryResetForTest();
}

class ReadFileTest : public CodecTest {
 protected:
  void SetUp() override {
    CodecTest::SetUp();
    WorkJobSetPollPauseForTest(2);
    // 2 MB of UTF-8 with seven bad inputs spread through it.
    std::string line = "\xE4\xB8\x80 line of text\n";
    while (content_.size() < (2u << 20)) content_ += line;
    for (size_t i = 1; i <= 7; i++) content_[i * 250000] = '\xFF';
    WriteBytes(dir_ / "big.txt", content_);
  }
  void TearDown() override {
    WorkJobSetPollPauseForTest(100);
    CodecTest::TearDown();
  }
  std::string content_;
};

TEST_F(ReadFileTest, FirstPassStopsAtTheMaximumAndTheRestCountsEveryBadInput) {
  Open(0, "doc");
  Wenjian *w = VVWenjian(VVCurrent());
  FILE *f = fopen((dir_ / "big.txt").c_str(), "rb");
  uint64_t bad = 0;
  EXPECT_EQ(ReadFileIntoText(w, f, FF_UTF8, 1000, 0, &bad, 1), READ_STOPPED);
  EXPECT_GE(WjLength(w), 1000u);
  EXPECT_LT(WjLength(w), 1004u);
  EXPECT_EQ(ftell(f), static_cast<long>(WjLength(w)));
  EXPECT_EQ(ReadFileIntoText(w, f, FF_UTF8, 0, 0, &bad, 0), READ_FINISHED);
  EXPECT_EQ(bad, 7u);
  EXPECT_EQ(WjLength(w), content_.size() + 7 * 2);  // each bad byte became 3 bytes
  fclose(f);

  // A stop position ends the read there.
  Wenjian *part = WjNew();
  f = fopen((dir_ / "big.txt").c_str(), "rb");
  EXPECT_EQ(ReadFileIntoText(part, f, FF_UTF8, 0, 17, nullptr, 1), READ_STOPPED);
  EXPECT_EQ(WjContents(part), "\xE4\xB8\x80 line of text\n");
  fclose(f);
  WjFree(part);
}

TEST_F(ReadFileTest, EscapeDuringTheThreadedPassCancels) {
  Open(0, "doc");
  Wenjian *w = VVWenjian(VVCurrent());
  FILE *f = fopen((dir_ / "big.txt").c_str(), "rb");
  HeadlessPostEvent([] { DialogCancel(); });  // the user's Escape
  EXPECT_EQ(ReadFileIntoText(w, f, FF_UTF8, 0, 0, nullptr, 0), READ_CANCELED);
  EXPECT_LT(WjLength(w), content_.size());
  fclose(f);
}

}  // namespace

namespace {

KVStatus CountSink(void *data, const char *, size_t length) {
  *static_cast<uint64_t *>(data) += length;
  return KV_OK;
}

// The length a file makes once decoded, counted before it is read, is the
// reader's own in every format, bad input and the holes of a sparse file
// included; the stream is left where it was.
TEST_F(CodecTest, DecodedLengthIsCountedBeforeTheRead) {
  const struct {
    int format;
    std::string bytes;
  } cases[] = {
      {FF_UTF8, "plain text\r\nand more\r"},
      {FF_UTF8, std::string("caf\xE9 \xE4\xBD\xA0\xE5\xA5", 9) + "\n\xF0\x9F\x98\x80!"},
      {FF_UTF8, std::string("a\0b\xED\xA0\x80z\xE0\x80\x80\xC0\xAF\xF4\x90\x80\x80\xFF", 19)},
      {FF_UTF8, std::string(1000, '\0')},
      {FF_ASCII, "caf\xE9"},
      {FF_LATIN1, std::string("caf\xE9\x80\0x", 7)},
      {FF_MACROMAN, "\xA5\xD2x"},
      {FF_UTF16LE, std::string("\xFF\xFE" "a\0\x60\x4F\0\xD8\0\0z", 11)},
      {FF_UTF16BE, std::string("\0a\xD8\x3D\xDE\x00\x4F\x60\x20\x28", 10)},
      {FF_GB, "\xC4\xE3\xBA\xC3 ni hao\n\x81\x30\x81\x30\xFF"},
      {FF_BIG5, "\xA7\x41\xA6\x6E\xFF"},
      {FF_HZ, "~{<5:C~} ok ~~ \xB0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format, 0)) + " " + std::to_string(c.bytes.size()) + " bytes");
    WriteBytes(dir_ / "counted.txt", c.bytes);
    FILE *f = fopen((dir_ / "counted.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint64_t counted = DecodedLengthAtMost(f, c.format, UINT64_MAX);
    EXPECT_EQ(ftell(f), 0);
    uint64_t decoded = 0;
    EXPECT_EQ(DecodeStreamToUtf8(f, c.format, CountSink, &decoded, nullptr), READ_FINISHED);
    fclose(f);
    EXPECT_EQ(counted, decoded);
  }
  // Holes read as zeros, each a bad byte: counted without being read; and
  // the count stops soon after it passes the most asked for.
  std::string sparse = (dir_ / "sparse.txt").string();
  WriteBytes(sparse, "text");
  std::filesystem::resize_file(sparse, 1u << 20);
  {
    FILE *f = fopen(sparse.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 1u << 19, SEEK_SET);
    fputs("middle", f);
    fclose(f);
  }
  FILE *f = fopen(sparse.c_str(), "rb");
  EXPECT_EQ(DecodedLengthAtMost(f, FF_UTF8, UINT64_MAX), 4 + 6 + ((1u << 20) - 10) * 3);
  for (int format : {FF_UTF8, FF_UTF16LE}) {
    uint64_t counted = DecodedLengthAtMost(f, format, UINT64_MAX), decoded = 0;
    EXPECT_EQ(DecodeStreamToUtf8(f, format, CountSink, &decoded, nullptr), READ_FINISHED);
    EXPECT_EQ(counted, decoded) << FormatName(format, 0);
    rewind(f);
  }
  uint64_t most = 1000;
  EXPECT_GT(DecodedLengthAtMost(f, FF_UTF8, most), most);
  EXPECT_LT(DecodedLengthAtMost(f, FF_UTF8, most), (1u << 20) * 3);
  fclose(f);
}

}  // namespace

namespace {

// The whole-file reader, which takes Big5 and GB a run of the buffer at a
// time, against the reader of one character (ReadCharInFormatRaw), which
// takes every code alone: on the same file, the text, the bad input counted,
// where the stream is left and the result, with and without a maximum and
// a stop position; and the length counted before a read (which takes the
// same runs) is the text's.
class WholeReadTest : public CodecTest {
 protected:
  struct Read {
    std::string text;
    uint64_t bad = 0;
    long position = 0;
    int result = READ_FAILED;
    bool operator==(const Read &o) const {
      return text == o.text && bad == o.bad && position == o.position && result == o.result;
    }
  };
  static std::string Describe(const Read &r) {
    return std::to_string(r.text.size()) + " bytes of text, " + std::to_string(r.bad) + " bad, at " +
           std::to_string(r.position) + ", result " + std::to_string(r.result);
  }
  Read Whole(const std::string &name, int format, uint64_t maxBytes = 0, long stop = 0) {
    Read r;
    Wenjian *w = WjNew();
    FILE *f = fopen((dir_ / name).c_str(), "rb");
    r.result = ReadFileIntoText(w, f, format, maxBytes, stop, &r.bad, 1);
    r.position = ftell(f);
    fclose(f);
    r.text = WjContents(w);
    WjFree(w);
    return r;
  }
  // The same rules, one character at a time: the stop position looked at
  // before each character, the maximum after it.
  Read OneByOne(const std::string &name, int format, uint64_t maxBytes = 0, long stop = 0) {
    Read r;
    FILE *f = fopen((dir_ / name).c_str(), "rb");
    HzResetState();
    r.result = READ_FINISHED;
    for (;;) {
      if (stop && ftell(f) >= stop) {
        r.result = READ_STOPPED;
        break;
      }
      long c = ReadCharInFormatRaw(f, format);
      if (c == CODEC_END) break;
      if (c == CODEC_BAD) {
        r.bad++;
        c = UNI_REPLACEMENT;
      }
      char bytes[UTF8_MAX_BYTES];
      r.text.append(bytes, static_cast<size_t>(Utf8Encode(static_cast<uint32_t>(c), bytes)));
      if (maxBytes && r.text.size() >= maxBytes) {
        r.result = READ_STOPPED;
        break;
      }
    }
    r.position = ftell(f);
    fclose(f);
    return r;
  }
  // Both readers agree on the file in both formats, read whole and cut
  // short by a maximum or a stop position around the reader's chunks
  // (65536 bytes) and at the file's end.
  void ExpectReadersAgree(const std::string &what, const std::string &bytes) {
    WriteBytes(dir_ / "in.txt", bytes);
    const long size = static_cast<long>(bytes.size());
    const struct {
      uint64_t maxBytes;
      long stop;
    } limits[] = {{0, 0},     {1, 0},         {10000, 0},         {65535, 0},   {65536, 0},
                  {65537, 0}, {0, 1},         {0, 2},             {0, 65535},   {0, 65536},
                  {0, 65537}, {0, size - 1},  {0, size - 3},      {0, size + 1}};
    for (int format : {FF_GB, FF_BIG5}) {
      for (const auto &l : limits) {
        if (l.stop < 0) continue;
        SCOPED_TRACE(what + ", " + FormatName(format, 0) + ", maximum " + std::to_string(l.maxBytes) + ", stop " +
                     std::to_string(l.stop));
        Read whole = Whole("in.txt", format, l.maxBytes, l.stop), one = OneByOne("in.txt", format, l.maxBytes, l.stop);
        if (!l.maxBytes && !l.stop) {  // the length counted before a read
          FILE *f = fopen((dir_ / "in.txt").c_str(), "rb");
          EXPECT_EQ(DecodedLengthAtMost(f, format, UINT64_MAX), one.text.size());
          fclose(f);
        }
        if (!(whole == one)) {
          size_t at = 0;
          while (at < whole.text.size() && at < one.text.size() && whole.text[at] == one.text[at]) at++;
          ADD_FAILURE() << "whole: " << Describe(whole) << "; one by one: " << Describe(one)
                        << "; texts differ from byte " << at;
        }
      }
    }
  }
};

TEST_F(WholeReadTest, RunsOfTheBufferReadAsCodeByCode) {
  // Every pair of a byte 0x80..0xFF and any byte, each followed by a
  // space (every two-byte code read where it starts) and back to back.
  std::string spaced, packed;
  for (int first = 0x80; first <= 0xFF; first++)
    for (int second = 0; second <= 0xFF; second++) {
      spaced += {static_cast<char>(first), static_cast<char>(second), ' '};
      packed += {static_cast<char>(first), static_cast<char>(second)};
    }
  ExpectReadersAgree("every pair, spaced", spaced);
  ExpectReadersAgree("every pair, back to back", packed);

  // GB four-byte codes: every third byte (and two fourth bytes that are no
  // digit) after first bytes of the BMP's blocks, past them, of the
  // supplementary planes and past their end.
  std::string four;
  for (int first : {0x81, 0x82, 0x83, 0x84, 0x85, 0x90, 0xE3, 0xE4, 0xFE})
    for (int second = '0'; second <= '9'; second++)
      for (int third = 0x80; third <= 0xFF; third++)
        for (int fourth : {0x30, 0x35, 0x39, 0x20, 0xA1})
          four += {static_cast<char>(first), static_cast<char>(second), static_cast<char>(third),
                   static_cast<char>(fourth)};
  ExpectReadersAgree("four-byte codes", four);

  // Random bytes weighted towards the edges of the codes' ranges, with CR,
  // LF and NUL among them.
  const unsigned char kinds[] = {0x41, 0x0A, 0x0D, 0x00, 0x30, 0x39, 0x80, 0x81, 0x84, 0x90, 0xA1, 0xA4, 0xB0,
                                 0xC6, 0xD7, 0xE3, 0xF9, 0xFE, 0xFF, 0x40, 0x7E, 0x7F, 0xA0, 0x32, 0x9A, 0x36};
  std::string random;
  uint32_t seed = 117;
  while (random.size() < 200000) {
    seed = seed * 1103515245u + 12345u;
    random += static_cast<char>((seed >> 16) % 3 ? kinds[(seed >> 8) % sizeof kinds] : seed >> 20);
  }
  ExpectReadersAgree("random bytes", random);

  // Text as an editor writes it: hanzi, ASCII and CR LF, the lines of an
  // odd length so that the chunks end inside codes and between CR and LF.
  std::string lines;
  for (int i = 0; lines.size() < 200000; i++) {
    lines += "\xD6\xD0\xCE\xC4 (\xA4\xA4\xA4\xE5) line ";
    lines += std::to_string(i % 10);
    lines += i % 3 ? "\r\n" : "\r";
  }
  ExpectReadersAgree("lines", lines);
}

}  // namespace

namespace {

// Files made by iconv from the first n characters of a text, for every n
// down to one: read whole they give those characters (CR LF and CR as LF), as the
// reader of one character does; cut in their last code they give the
// characters before it and, in GB, one bad input for the code (a Big5 file
// ending in a first byte just ends).
TEST_F(WholeReadTest, FilesMadeByIconvReadAsTheirTextAtEveryLength) {
  const struct {
    int format;
    const char *encoding;
    std::string text;
  } sets[] = {
      // Simple-form prose with ASCII, CR LF, full-width punctuation, a no-break
      // space and a character of plane 2 (both four-byte codes in GB 18030).
      {FF_GB, "GB18030",
       "\xE4\xB8\xAD\xE6\x96\x87 text\r\n\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82"
       "\xC2\xA0\xF0\xA0\x80\x80\xE2\x82\xAC!\n"},
      // The same in full form, without what Big5 lacks.
      {FF_BIG5, "BIG5",
       "\xE4\xB8\xAD\xE6\x96\x87 text\r\n\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82"
       "\xE9\xAB\x94\xE8\xAA\x9E!\n"},
  };
  for (const auto &set : sets) {
    std::vector<size_t> starts;  // where each character of the text starts
    for (size_t at = 0; at < set.text.size(); at += static_cast<size_t>(Utf8LenFromLead(
                                                    static_cast<unsigned char>(set.text[at]))))
      starts.push_back(at);
    for (size_t n = starts.size(); n >= 1; n--) {
      std::string prefix = set.text.substr(0, n < starts.size() ? starts[n] : set.text.size());
      SCOPED_TRACE(std::string(set.encoding) + ", the first " + std::to_string(n) + " characters");
      WriteBytes(dir_ / "utf8.txt", prefix);
      std::string command = std::string("iconv -f UTF-8 -t ") + set.encoding + " '" + (dir_ / "utf8.txt").string() +
                            "' > '" + (dir_ / "made.txt").string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::string made = ReadBytes(dir_ / "made.txt");
      std::string want = prefix;
      for (size_t cr; (cr = want.find("\r\n")) != std::string::npos;) want.erase(cr, 1);
      for (char &c : want) c = c == '\r' ? '\n' : c;  // a CR alone, where the prefix ends

      Read whole = Whole("made.txt", set.format);
      EXPECT_EQ(whole.text, want);
      EXPECT_EQ(whole.bad, 0u);
      EXPECT_EQ(whole.result, READ_FINISHED);
      EXPECT_TRUE(whole == OneByOne("made.txt", set.format)) << Describe(whole);

      // The last code cut short (a last character of one byte has nothing to cut).
      size_t last = starts[n - 1];
      if (prefix.size() - last < 2) continue;
      std::string before = want.substr(0, want.size() - (prefix.size() - last));
      WriteBytes(dir_ / "cut.txt", made.substr(0, made.size() - 1));
      Read cut = Whole("cut.txt", set.format);
      EXPECT_EQ(cut.text, set.format == FF_GB ? before + "\xEF\xBF\xBD" : before);
      EXPECT_EQ(cut.bad, set.format == FF_GB ? 1u : 0u);
      EXPECT_TRUE(cut == OneByOne("cut.txt", set.format)) << Describe(cut);
    }
  }
}

}  // namespace
