// SPDX-License-Identifier: GPL-3.0-or-later
// Format guessing over real texts of each kind, cut into one line, a few
// lines, ~10 KB and (for the long prose) ~1 MB, each written by iconv in
// every CJK encoding it can hold, UTF-16 and UTF-8 (with and without a
// mark): a file is read right or asked about, never opened as another
// reading, and Chinese of 10 KB or more in a format the program reads opens
// without a question.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/encoding_corpus.h"

namespace {

struct GuessFile {
  std::string what;  // kind, cut and encoding
  bool chinese, readable;
  CorpusCutSize size;
  std::string bytes, text;  // the file, and the text it holds
};

// Every file, made once for the program.
const std::vector<GuessFile> &GuessFiles(std::vector<std::string> *kindNames) {
  static std::vector<std::string> names;
  static const std::vector<GuessFile> files = [] {
    std::vector<GuessFile> made;
    for (const CorpusKind &kind : CorpusKinds(20000)) {
      names.push_back(kind.name);
      bool longProse = kind.name == "simplified prose" || kind.name == "full-form prose" ||
                       kind.name == "Japanese manuals";
      for (CorpusCutSize size : {CUT_LINE, CUT_LINES, CUT_10K, CUT_1M}) {
        if (size == CUT_1M && !longProse) continue;
        for (const CorpusEncoding &e : kCorpusEncodings) {
          std::mt19937 random(108);
          GuessFile f;
          f.what = kind.name + ", " + CorpusCutName(size) + ", " + CorpusEncodingLabel(e);
          f.chinese = kind.chinese;
          f.readable = e.readable;
          f.size = size;
          f.bytes = CorpusEncode(CorpusCut(kind.text, size, random), e, &f.text);
          if (!f.bytes.empty()) made.push_back(std::move(f));
        }
      }
    }
    return made;
  }();
  if (kindNames) *kindNames = names;
  return files;
}

class GuessTest : public DocsTest {};

// The text written in one encoding by iconv and opened as a file; the
// encoding must hold the whole text.
CorpusOutcome OpenWrittenIn(const char *encoding, const std::string &text, int *format) {
  std::string kept;
  std::string bytes = CorpusEncode(text, {encoding, "", false}, &kept);
  EXPECT_EQ(kept, text) << encoding << " does not hold the whole text";
  return CorpusOpen(bytes, kept, format);
}

TEST_F(GuessTest, RealTextsInEveryEncodingAreReadRightOrAskedNeverMisread) {
  std::vector<std::string> kinds;
  const std::vector<GuessFile> &files = GuessFiles(&kinds);
  // Each kind's source is there (fortunes-zh, libopencc, manpages-ja,
  // coreutils' Korean messages, apt's Czech, Slovak, Polish and Russian
  // ones, the GPL's text).
  ASSERT_EQ(kinds.size(), 17u) << "a kind's source is missing";
  int right = 0, asked = 0;
  std::string misread;
  for (const GuessFile &f : files) {
    int format = 0;
    switch (CorpusOpen(f.bytes, f.text, &format)) {
      case CORPUS_READ_RIGHT: ++right; break;
      case CORPUS_ASKED: ++asked; break;
      case CORPUS_MISREAD:
        misread += "  " + f.what + " opened as " + FormatName(format, 0) + ": \"" +
                   CorpusDecoded(f.bytes.substr(0, 60), format) + "\"\n";
        break;
    }
  }
  EXPECT_EQ(misread, "") << "opened as another reading";
  // More files are read right than asked about (asking about every file
  // would pass the check above).
  EXPECT_GT(right, asked);
}

TEST_F(GuessTest, ChineseOfTenKilobytesInAFormatTheProgramReadsOpensWithoutAQuestion) {
  std::string asked;
  int opened = 0;
  for (const GuessFile &f : GuessFiles(nullptr)) {
    // (A cut of simple-form prose in Big5 keeps only the lines Big5 can
    // hold: it may come out short.)
    if (!f.chinese || !f.readable || f.size < CUT_10K || f.bytes.size() < 5000) continue;
    int format = 0;
    CorpusOutcome outcome = CorpusOpen(f.bytes, f.text, &format);
    if (outcome == CORPUS_ASKED) asked += "  " + f.what + "\n";
    else ++opened;
  }
  EXPECT_EQ(asked, "") << "asked what format these are";
  EXPECT_GT(opened, 0);
}

// The code pages of other languages read their letters where Latin-1 reads
// letters too: the file is read right or asked about, and French and German
// in Latin-1 still open without a question.
TEST_F(GuessTest, SingleByteCodePagesOfOtherLanguagesAreNotReadAsLatin1) {
  const std::string czech =
      "Příliš žluťoučký kůň úpěl ďábelské ódy. Čeština je západoslovanský jazyk, nejbližší slovenštině.\n"
      "V roce 2024 žilo v České republice přibližně 10,9 milionu obyvatel.\n";
  const std::string polish =
      "Zażółć gęślą jaźń. Język polski należy do grupy języków zachodniosłowiańskich.\n"
      "Warszawa jest stolicą Polski i największym miastem kraju.\n";
  const std::string turkish =
      "Pijamalı hasta yağız şoföre çabucak güvendi. Türkçe, Türk dilleri ailesinin Oğuz grubuna ait bir dildir.\n"
      "İstanbul, Türkiye'nin en kalabalık şehridir.\n";
  const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
  const std::string greek = "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Η ελληνική γλώσσα ανήκει στην ινδοευρωπαϊκή οικογένεια.\n";
  const std::string french = "Le cœur a ses raisons que la raison ne connaît point. Ça coûte œuvre et manœuvre.\n";
  const std::string latin1 = "Café crème, über den Fluß. Été à Paris, Ölkännchen für Jürgen.\n"
                             "Les élèves étudient la géographie à l'école; Grüße aus Köln.\n";
  struct Case {
    const char *encoding;
    const std::string &text;
    bool opens;  // read right without a question
  } cases[] = {
      {"CP1250", czech, false},      {"ISO-8859-2", czech, false},   {"CP1250", polish, false},
      {"ISO-8859-2", polish, false}, {"ISO-8859-9", turkish, false}, {"CP1254", turkish, false},
      {"CP1251", russian, false},    {"KOI8-R", russian, false},     {"ISO-8859-7", greek, false},
      {"ISO-8859-15", french, false}, {"ISO-8859-1", latin1, true},  {"CP1252", latin1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.text);
    int format = 0;
    CorpusOutcome outcome = OpenWrittenIn(c.encoding, c.text, &format);
    EXPECT_NE(outcome, CORPUS_MISREAD) << "opened as " << FormatName(format, 0);
    if (c.opens) {
      EXPECT_EQ(outcome, CORPUS_READ_RIGHT) << FormatName(format, 0);
    }
  }
}

// Short files of the kinds that once opened as garbage without a question.
// (The words alone stand for the data test's whole frequency list.)
TEST_F(GuessTest, ShortJapaneseKoreanAndHongKongFilesAreNotOpenedAsGarbage) {
  struct Case {
    const char *encoding;
    std::string text;
  } cases[] = {
      {"EUC-JP", "吾輩は猫である。名前はまだ無い。\n"},
      {"SHIFT_JIS", "吾輩は猫である。名前はまだ無い。\n"},
      {"ISO-2022-JP", "吾輩は猫である。名前はまだ無い。\n"},
      {"EUC-JP", "こんにちは。わたしは がくせいです。\nきょうは いい てんきですね。\n"},
      {"SHIFT_JIS", "こんにちは。わたしは がくせいです。\nきょうは いい てんきですね。\n"},
      {"EUC-KR", "안녕하세요. 저는 학생입니다.\n"},
      {"ISO-2022-KR", "안녕하세요. 저는 학생입니다.\n"},
      {"EUC-KR", "學而時習之，不亦說乎？有朋自遠方來，不亦樂乎？\n"},
      {"BIG5-HKSCS", "衆人皆醉我獨醒，羣賢畢至，少長咸集。\n"},
      {"BIG5-HKSCS", "Nǐ hǎo! Wǒ shì xuésheng. Wǒmen qù Běijīng.\n"},
      // Files that opened as garbage when signs, lone letters and letters of
      // other code pages counted for a reading.
      {"EUC-KR", "ありがとう\n"},
      {"BIG5-HKSCS", "カタカナ\n"},
      {"EUC-TW", "佢哋兩個拍拖好耐喇。\n"},
      {"CP1250", "Včera\n"},
      {"CP1250", "Včera večer sme išli do kina.\n"},
      {"CP1251", "Цена: 100 €\n"},
      {"GB2312", "孩子"},
      {"GB2312", "谢谢"},
      {"BIG5", "媽媽"},
      {"BIG5", "靜默"},
      {"GB2312", "密"},
      {"GB2312", "散"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.text);
    int format = 0;
    EXPECT_NE(OpenWrittenIn(c.encoding, c.text, &format), CORPUS_MISREAD) << "opened as " << FormatName(format, 0);
  }
}

// Kana alone in EUC-JP are the same text in GB, whose rows A4 and A5 hold
// the same kana: such a file opens as GB, reading right.  (The long vowel
// mark "ー" has other codes in the two: kana with it are asked about.)
TEST_F(GuessTest, KanaAloneInEucJpOpensAsTheSameTextInGb) {
  std::string text;
  while (text.size() < 2000)
    text += "こんにちは。わたしは がくせいです。\nきょうは いい てんきですね。あした また あいましょう。\n"
            "ありがとう ございます。どういたしまして。\n";
  int format = 0;
  EXPECT_EQ(OpenWrittenIn("EUC-JP", text, &format), CORPUS_READ_RIGHT) << FormatName(format, 0);
  EXPECT_EQ(format, FF_GB);
}

// Bytes that are valid UTF-8 by accident, or that mention UTF-8 in their
// text, are still read right or asked about; real UTF-8 in scripts the
// guess does not judge, a word or two with accents and a word of hanzi
// stay UTF-8.
TEST_F(GuessTest, UnicodeNamedOrFakedByOtherEncodingsIsNotTakenForUtf8) {
  struct Case {
    const char *encoding;
    std::string text;
  } cases[] = {
      {"EUC-KR", "     2. 命令名\n"},                      // valid UTF-8: "٤ֵ٣"
      {"GB18030", "        見 systemd.automount(5).\n"},  // "Ҋ systemd..."
      {"GB18030", "    止.\n"},                            // a Hebrew point
      {"EUC-KR", "        擊\"Add\".\n"},
      {"GB18030", "系统的默认语言环境是 zh_CN.UTF-8，请不要修改它。\n这个文件的编码是 GB 18030，不是 UTF-8。\n"},
      {"BIG5", "系統的預設語言環境是 zh_TW.UTF-8，請不要修改它。\n這個檔案的編碼是 Big5，不是 UTF-8。\n"},
      {"EUC-JP", "ロケールを ja_JP.UTF-8 に設定してください。\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.text);
    int format = 0;
    EXPECT_NE(OpenWrittenIn(c.encoding, c.text, &format), CORPUS_MISREAD) << "opened as " << FormatName(format, 0);
  }
  for (const char *utf8 : {"مرحبا بالعالم\n", "שלום עולם\n", "Привет, мир!\n", "สวัสดีชาวโลก\n",
                           "नमस्ते दुनिया\n", "café\n", "Ça va\n", "über\n", "Grüße\n", "naïve résumé\n",
                           "你好\n", "谢谢\n", "中\n"}) {
    SCOPED_TRACE(utf8);
    int format = 0;
    EXPECT_EQ(CorpusOpen(utf8, utf8, &format), CORPUS_READ_RIGHT) << FormatName(format, 0);
  }
}

// The simplified prose of fortunes-zh in GB 2312 (iconv), lines GB 2312
// cannot hold left out; *text gets the text written.
std::string ProseInGb2312(std::string *text) {
  std::string prose = FortunesProse("/usr/share/games/fortunes/chinese");
  while (!prose.empty() && prose.size() < 1200000) prose += prose;
  return CorpusEncode(prose, {"GB2312", "", true}, text);
}

// HZ files longer than the part the guess reads, cut there at every byte of
// a code and a shift: runs closed on each line, and one line whose run goes
// on through soft line breaks past the cut; whole files of 64 KB and a few
// bytes either side, and longer ones.  Each opens as HZ without a question.
TEST_F(GuessTest, HzFilesOpenAsHzWhereverThePartReadIsCut) {
  std::string text;
  std::string gb = ProseInGb2312(&text);
  ASSERT_GT(gb.size(), 1000000u) << "fortunes-zh is missing";
  // One long line: the prose's hanzi and CJK punctuation alone, one run
  // that never closes before the part read ends.
  std::string joined, oneLineText;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) joined += c;
  std::string oneLine = CorpusEncode(joined, {"GB2312", "", true}, &oneLineText);
  ASSERT_EQ(oneLineText, joined);
  struct Style {
    const char *name;
    std::string hz, text;
  } styles[] = {
      {"runs closed on each line", CorpusGbToHz(gb), text},
      {"one line, soft breaks", CorpusGbToHz(oneLine, true), oneLineText},
  };
  // A file of exactly `size` bytes: a line of `shift` ASCII bytes, the HZ
  // text up to a line end (a soft break in the one-line style, where the
  // run is closed), and ASCII bytes to fill it up.
  auto cut = [](const Style &style, size_t size, size_t shift, std::string *kept) {
    size_t end = std::min(size - shift - 3, style.hz.size());  // a text shorter than the file: all of it
    while (end > 0 && style.hz[end - 1] != '\n') --end;
    std::string bytes = std::string(shift, 'x') + "\n" + style.hz.substr(0, end);
    if (style.hz[end - 2] == '~') bytes += "~}";  // the run goes on past a soft break: it ends there
    bytes += std::string(size - bytes.size(), 'y');
    HzResetState();
    *kept = CorpusDecoded(bytes, FF_HZ);
    HzResetState();
    return bytes;
  };
  std::string failed;
  int files = 0;
  for (const Style &style : styles) {
    for (size_t size : {65533, 65534, 65535, 65536, 65537, 65538, 65539, 65540, 90000, 100000, 300000, 1000000}) {
      for (size_t shift = 1; shift <= 8; shift++) {
        std::string kept;
        std::string bytes = cut(style, size, shift, &kept);
        int format = 0;
        ++files;
        CorpusOutcome outcome = CorpusOpen(bytes, kept, &format);
        if (outcome != CORPUS_READ_RIGHT)
          failed += std::string("  ") + style.name + ", " + std::to_string(size) + " bytes, shift " +
                    std::to_string(shift) + ": " + (outcome == CORPUS_ASKED ? "asked" : FormatName(format, 0)) + "\n";
      }
    }
  }
  EXPECT_EQ(failed, "") << "of " << files << " HZ files, these did not open as HZ";
}

// The program's own HZ saves of a text longer than the part read, shifted
// by one byte at a time, open as HZ again.
TEST_F(GuessTest, TheProgramsOwnLongHzSavesReopenAsHz) {
  std::string text;
  ProseInGb2312(&text);
  ASSERT_GT(text.size(), 200000u);
  std::string failed;
  for (size_t size : {90000, 150000}) {
    size_t end = text.rfind('\n', size);
    for (size_t shift = 0; shift < 6; shift++) {
      std::string body = std::string(shift, 'x') + "\n" + text.substr(0, end + 1);
      std::filesystem::path source = dir_ / ("hz" + std::to_string(size) + "_" + std::to_string(shift) + ".txt");
      WriteBytes(source, body);
      Wenjian *w = OpenFileFromOs(nullptr, source.c_str());
      ASSERT_NE(w, nullptr);
      std::filesystem::path saved = source.string() + ".hz";
      FILE *out = fopen(saved.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      UnsavableChars unsavable{};
      ASSERT_EQ(WriteTextInFormat(w, out, FF_HZ, &unsavable), KV_OK);
      fclose(out);
      ASSERT_EQ(unsavable.count, 0u);
      std::string bytes = ReadBytes(saved);
      ASSERT_GT(bytes.size(), 65536u);
      int format = 0;
      CorpusOutcome outcome = CorpusOpen(bytes, body, &format);
      if (outcome != CORPUS_READ_RIGHT)
        failed += "  " + std::to_string(bytes.size()) + " bytes, shift " + std::to_string(shift) + ": " +
                  (outcome == CORPUS_ASKED ? "asked" : FormatName(format, 0)) + "\n";
    }
  }
  EXPECT_EQ(failed, "") << "these saves did not reopen as HZ";
}

// A file whose first 300 KB and more are ASCII, with Chinese in GB or Big5
// after them: the guess looks on to the Chinese and opens the file in its
// format, not as UTF-8 with bad codes.
TEST_F(GuessTest, AnAsciiHeadOf300KilobytesBeforeGbOrBig5IsLookedPast) {
  std::ifstream gpl("/usr/share/common-licenses/GPL-3");
  std::string english((std::istreambuf_iterator<char>(gpl)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(english.empty());
  std::string head;
  while (head.size() < 1100000) head += english;
  std::string prose = FortunesProse("/usr/share/games/fortunes/chinese").substr(0, 6000);
  prose = prose.substr(0, prose.rfind('\n') + 1);
  std::string full = CorpusToFullForm(prose);
  ASSERT_FALSE(full.empty()) << "libopencc is missing";
  std::string failed;
  for (size_t size : {70000, 299999, 300000, 300001, 310000, 400000, 1000000}) {
    std::string ascii = head.substr(0, size);
    for (const auto &[encoding, chinese] : {std::pair<const char *, std::string>{"GB18030", prose},
                                            {"GB2312", prose}, {"BIG5", full}}) {
      std::string kept;
      std::string bytes = CorpusEncode(ascii + chinese, {encoding, "", false}, &kept);
      ASSERT_GT(bytes.size(), size + 1000) << encoding;
      int format = 0;
      CorpusOutcome outcome = CorpusOpen(bytes, kept, &format);
      if (outcome != CORPUS_READ_RIGHT)
        failed += "  " + std::to_string(size) + " bytes of ASCII, then " + encoding + ": " +
                  (outcome == CORPUS_ASKED ? "asked" : std::string("opened as ") + FormatName(format, 0)) + "\n";
    }
  }
  EXPECT_EQ(failed, "");
}

}  // namespace
