// SPDX-License-Identifier: GPL-3.0-or-later
// Format detection with the library's own Big5+ and GB tables, the
// build tree's (label "data": run with the library's other files built):
// texts of each kind, encoded in GB and in Big5+ as the program's
// writer encodes them, are taken for the format they are in.  Big5+ holds
// simplified characters that ICU's Big5 (the table of the other tests)
// does not, so simplified text in Big5+ is seen only here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/encoding_corpus.h"
#include "documents/tests/text_kinds.h"

namespace {

class GuessDataTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    // The build tree's library sits beside the data build's.
    std::filesystem::path tables = std::filesystem::path(KV_FULL_LIBRARY_DIR).parent_path().parent_path() /
                                   "KivaroTushuguan" / "K4DB";
    for (const char *name : {"b5puni.kivarobin", "gbkuni.kivarobin"}) {
      ASSERT_TRUE(std::filesystem::exists(tables / name)) << tables / name;
      std::filesystem::copy_file(tables / name, lib_ / "K4DB" / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    LoadBig5GbkTables();
    ASSERT_TRUE(GbTableLoaded());
    ASSERT_TRUE(Big5TableLoaded());
  }
  // The text as the writer stores it; *escapes counts the characters it
  // could not hold.
  static std::string Encoded(const std::string &text, int format, int *escapes) {
    std::string bytes;
    *escapes = 0;
    for (const char *p = text.c_str(); *p;) {
      int length = 0;
      int c = Utf8Decode(p, &length);
      p += length;
      char buffer[CODEC_ENCODE_MAX];
      int n = EncodeCharInFormat(static_cast<uint32_t>(c), buffer, format);
      if (c >= 0x80 && buffer[0] == '[') ++*escapes;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
};

TEST_F(GuessDataTest, TextsOfEachKindAreTakenForTheFormatTheyAreIn) {

  for (const TextKind &c : kTextKinds) {
    for (int format : {FF_GB, FF_BIG5}) {
      SCOPED_TRACE(std::string(c.name) + " in " + FormatName(format, 0));
      int escapes = 0;
      std::string bytes = Encoded(c.text, format, &escapes);
      // All escaped (pinyin in Big5+): it reads the same as UTF-8.
      if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; })) continue;
      FILE *f = OpenBytes("text.txt", bytes);
      ASSERT_NE(f, nullptr);
      int guessed = DetectFileFormat(f, "text.txt");
      fclose(f);
      // (One hanzi alone is another real character in the other table: it
      // is asked about.)
      if (std::string(c.name) == "one character" && guessed == 0) continue;
      EXPECT_EQ(guessed, format) << FormatName(guessed, 0) << " (" << escapes << " escapes)";
    }
  }
  // The simplified characters of Big5+ are what makes the simplified case.
  uint16_t code = 0;
  UniToBig5Code(0x56FD, &code);  // 国
  EXPECT_NE(code, 0) << "this library's Big5+ has no simplified characters";
}

// Every word of one, two or three characters in jieba's frequency list
// (the one the library's word frequencies are made from), alone in a file,
// written by iconv in GB 2312 and GBK, and in full form (libopencc) in
// Big5: each is read right or asked about, never opened as another
// reading.  The counts of questions are printed.
TEST_F(GuessDataTest, EveryShortWordOfTheFrequencyListAloneInAFileIsReadRightOrAsked) {
  std::ifstream in(std::string(KV_DATA_SOURCES_DIR) + "/jieba/dict.txt");
  ASSERT_TRUE(in) << "jieba's dict.txt is not in the sources";
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    std::string word = line.substr(0, line.find(' '));
    size_t characters = 0;
    for (char c : word) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters >= 1 && characters <= 3 && static_cast<unsigned char>(word[0]) >= 0x80) words.push_back(word);
  }
  ASSERT_GT(words.size(), 200000u);
  std::string joined;
  for (const std::string &w : words) joined += w + "\n";
  std::string fullJoined = CorpusToFullForm(joined);
  ASSERT_FALSE(fullJoined.empty()) << "libopencc is missing";
  std::set<std::string> fullForms;
  for (size_t start = 0; start < fullJoined.size();) {
    size_t end = fullJoined.find('\n', start);
    if (end == std::string::npos) end = fullJoined.size();
    fullForms.insert(fullJoined.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> full(fullForms.begin(), fullForms.end());
  struct Set {
    const char *encoding;
    const std::vector<std::string> &words;
  } sets[] = {{"GB2312", words}, {"GBK", words}, {"BIG5", full}};
  std::string misread;
  int misreads = 0;
  for (const Set &set : sets) {
    iconv_t cd = iconv_open(set.encoding, "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int right[4] = {}, asked[4] = {};
    for (const std::string &word : set.words) {
      char out[64];
      char *src = const_cast<char *>(word.data()), *dst = out;
      size_t left = word.size(), room = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) continue;
      std::string bytes(out, static_cast<size_t>(dst - out));
      size_t characters = 0;
      for (char c : word) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      int format = 0;
      switch (CorpusOpen(bytes, word, &format)) {
        case CORPUS_READ_RIGHT: ++right[characters]; break;
        case CORPUS_ASKED: ++asked[characters]; break;
        case CORPUS_MISREAD:
          if (++misreads <= 60)
            misread += std::string("  ") + word + " in " + set.encoding + " opened as " + FormatName(format, 0) +
                       ": \"" + CorpusDecoded(bytes, format) + "\"\n";
          break;
      }
    }
    iconv_close(cd);
    for (int n = 1; n <= 3; n++)
      std::cout << set.encoding << ", words of " << n << ": " << right[n] << " read right, " << asked[n]
                << " asked\n";
  }
  EXPECT_EQ(misreads, 0) << "opened as another reading (the first 60):\n" << misread;
}

// Written Cantonese in Big5-HKSCS and EUC-TW, a line to a file, against
// the library's Big5+, whose extra codes give other (simple-form) hanzi for
// the codes of Hong Kong's characters: read right or asked about, never
// opened as Big5+'s or GB's garbage.
TEST_F(GuessDataTest, CantoneseLinesInBig5HkscsAndEucTwAreNotOpenedAsGarbage) {
  std::string misread, lines = kCorpusCantonese;
  for (size_t start = 0; start < lines.size();) {
    size_t end = lines.find('\n', start) + 1;
    std::string line = lines.substr(start, end - start);
    start = end;
    for (const std::string &file : {line, line.substr(0, line.size() - 1), line + line}) {
      for (const char *encoding : {"BIG5-HKSCS", "EUC-TW"}) {
        std::string kept;
        std::string bytes = CorpusEncode(file, {encoding, "", false}, &kept);
        if (bytes.empty()) continue;  // (EUC-TW lacks a few of Hong Kong's characters)
        int format = 0;
        if (CorpusOpen(bytes, kept, &format) == CORPUS_MISREAD)
          misread += std::string("  ") + kept + " in " + encoding + " opened as " + FormatName(format, 0) + ": " +
                     CorpusDecoded(bytes, format) + "\n";
      }
    }
  }
  EXPECT_EQ(misread, "");
}

// Debian's Chinese manual pages for Taiwan (manpages-zh) in Big5-HKSCS,
// ~10 KB and ~1 MB: the library's Big5+ reads a few of Hong Kong's codes
// as other characters, so they are read right or asked about, never opened
// as Big5+ with a character changed.
TEST_F(GuessDataTest, TaiwanManualPagesInBig5HkscsAreNotOpenedWithACharacterChanged) {
  std::string manuals = CorpusJapaneseManuals(1100000, "zh_TW");
  ASSERT_GT(manuals.size(), 1000000u) << "manpages-zh is missing";
  std::string misread;
  for (CorpusCutSize size : {CUT_10K, CUT_1M}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      std::mt19937 random(seed);
      std::string kept;
      std::string bytes = CorpusEncode(CorpusCut(manuals, size, random), {"BIG5-HKSCS", "", false}, &kept);
      int format = 0;
      if (CorpusOpen(bytes, kept, &format) == CORPUS_MISREAD)
        misread += std::string("  ") + CorpusCutName(size) + ", seed " + std::to_string(seed) + ": opened as " +
                   FormatName(format, 0) + "\n";
    }
  }
  EXPECT_EQ(misread, "");
}

}  // namespace
