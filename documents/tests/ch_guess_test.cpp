// SPDX-License-Identifier: GPL-3.0-or-later
// Format guessing over real texts of each kind, cut into one line, a few
// lines, ~10 KB and (for the long prose) ~1 MB, each written by iconv in
// every CJK encoding it can hold, UTF-16 and UTF-8 (with and without a
// mark): a file is read right or asked about, never opened as another
// reading, and Chinese of 10 KB or more in a format the program reads opens
// without a question.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "documents/ch_format.h"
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
  // coreutils' Korean messages, the GPL's text).
  ASSERT_EQ(kinds.size(), 12u) << "a kind's source is missing";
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
// guess does not judge stays UTF-8.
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
                           "नमस्ते दुनिया\n"}) {
    SCOPED_TRACE(utf8);
    int format = 0;
    EXPECT_EQ(CorpusOpen(utf8, utf8, &format), CORPUS_READ_RIGHT) << FormatName(format, 0);
  }
}

}  // namespace
