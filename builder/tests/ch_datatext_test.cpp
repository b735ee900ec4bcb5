// SPDX-License-Identifier: GPL-3.0-or-later
// Support texts: radical forms, the zero-stroke list, the bopomofo table,
// the radicals page, the abbreviation tables and the typing table.
#include "builder/ch_datatext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "builder/ch_dataentry.h"
#include "dict/ch_radical.h"

namespace {

TEST(DataRadFormsText, UnifiedFormsWithSupplementsInRadicalOrder) {
  std::string source = "# CJKRadicals\n";
  for (int n = 1; n <= DATA_RADICAL_COUNT; n++) {
    char line[64];
    snprintf(line, sizeof line, "%d; %04X; %04X\n", n, 0x2F00 + n - 1, 0x4E00 + n);
    source += line;
  }
  source += "9'; 2E85; 4EBB\n";   // 亻 joins radical 9
  source += "7'; 2E80; 2F06\n";   // a Kangxi-block form is not written
  std::string text, error;
  ASSERT_EQ(DataRadFormsText(source, &text, &error), KV_OK) << error;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), DATA_RADICAL_COUNT);
  EXPECT_EQ(text.substr(0, 6), "1: \xE4\xB8\x81");                    // 1: 丁 (U+4E01)
  EXPECT_NE(text.find("\n9: \xE4\xB8\x89\xE4\xBA\xBB\n"), std::string::npos);  // 9: 三亻
  EXPECT_NE(text.find("\n7: \xE4\xB8\x87\n"), std::string::npos);              // 7: 万 only

  // Unihan's radical data: a character under a radical with no residual
  // strokes is one of its forms (氵 85.0, 讠 149'.0); others are not.
  UnihanTable rs;
  rs[0x6C35]["kRSUnicode"] = "85.0";
  rs[0x8BA0]["kRSUnicode"] = "149'.0";
  rs[0x6D77]["kRSUnicode"] = "85.7";          // 海
  rs[0x2EA1]["kRSUnicode"] = "85.0";          // a supplement character is never written
  rs[0x4EBB]["kRSUnicode"] = "9.0";           // already listed: once
  rs[0x738B]["kRSUnicode"] = "96.-1";         // 王: 玉 less a stroke
  rs[0xF9A8]["kRSUnicode"] = "96.0";          // a compatibility ideograph is not a form
  ASSERT_EQ(DataRadFormsText(source, &text, &error, &rs), KV_OK) << error;
  EXPECT_NE(text.find("\n85: \xE4\xB9\x95\xE6\xB0\xB5\n"), std::string::npos) << text;  // 85: 乕氵
  EXPECT_NE(text.find("\n149: \xE4\xBA\x95\xE8\xAE\xA0\n"), std::string::npos);        // 149: 井讠
  EXPECT_NE(text.find("\n9: \xE4\xB8\x89\xE4\xBA\xBB\n"), std::string::npos);          // 9: 三亻
  EXPECT_NE(text.find("\n96: \xE4\xB9\xA0\xE7\x8E\x8B\n"), std::string::npos) << text;  // 96: 习王

  size_t cut = source.find("\n100; ");
  std::string gap = source.substr(0, cut + 1) + source.substr(source.find('\n', cut + 1) + 1);
  EXPECT_EQ(DataRadFormsText(gap, &text, &error), KV_ERROR);
  EXPECT_NE(error.find("radical 100"), std::string::npos) << error;
}

TEST(DataBopomofoText, InvertedTableWithExtrasAndMissingSyllables) {
  const char *json = R"({
    "ㄓㄨㄥ": ["zhong", "jung"], "ㄓㄨㄥˇ": ["zhong3", "jung3"],
    "ㄌㄩ": ["lv", "lyu"], "ㄌㄩㄝˋ": ["lve4", "lywe4"], "˙ㄏㄠ": ["hao5", "hau5"], "ㄦˊ": ["er2", "er2"]
  })";
  std::string text, error;
  int missing = 0;
  ASSERT_EQ(DataBopomofoText(json, "# extras\nbiang=ㄅㄧㄤ\n", 0, &text, &missing, &error), KV_OK) << error;
  EXPECT_EQ(text, "biang=ㄅㄧㄤ\ner=ㄦ\nhao=ㄏㄠ\nlv=ㄌㄩ\nlve=ㄌㄩㄝ\nzhong=ㄓㄨㄥ\n");
  EXPECT_EQ(missing, 425 - 6);
  EXPECT_NE(error.find("zhuang"), std::string::npos);
  EXPECT_EQ(DataBopomofoText(json, "", 1, &text, &missing, &error), KV_ERROR);  // the full build needs all
  EXPECT_EQ(DataBopomofoText(json, "bxq=ㄅ\n", 0, &text, &missing, &error), KV_ERROR);
  EXPECT_EQ(DataZeroStrokeText(), "〇\n");
}

// Keys and values are JSON strings: escapes mean what JSON says ("na\n" is no
// syllable, not "nan"), a value that is no spelling is passed over, and text
// that is not a JSON object is refused rather than read as a table with every
// syllable missing.
TEST(DataBopomofoText, ReadsTheTableAsJson) {
  const char *json = R"({"\u3113\u3128\u3125": ["zh\u006fng", "jung"], "ㄋㄚ": ["na\n"],
                         "ㄌㄩ": ["lv"], "ㄌㄩˊ": "lv2", "ㄇㄚ": {"pinyin": "ma"}, "ㄅㄚ": []})";
  std::string text, error;
  int missing = 0;
  ASSERT_EQ(DataBopomofoText(json, "", 0, &text, &missing, &error), KV_OK) << error;
  EXPECT_EQ(text, "lv=ㄌㄩ\nzhong=ㄓㄨㄥ\n");
  for (const char *broken : {"{\"ㄌㄩ\": [\"lv\"]", "[\"ㄌㄩ\", \"lv\"]", "{\"ㄌㄩ\": [\"l\\q\"]}", ""}) {
    EXPECT_EQ(DataBopomofoText(broken, "", 0, &text, &missing, &error), KV_ERROR) << broken;
    EXPECT_EQ(error, "the bopomofo table is not a JSON object") << broken;
  }
}

TEST(DataTranscriptionText, EachSyllableInPinyinAndBopomofo) {
  std::string table = DataTranscriptionText("er=ㄦ\nlve=ㄌㄩㄝ\nzhong=ㄓㄨㄥ\n");
  EXPECT_NE(table.find("Sources: "), std::string::npos);
  EXPECT_NE(table.find("\npinyin\tbopomofo\ner\tㄦ\nlüe\tㄌㄩㄝ\nzhong\tㄓㄨㄥ\n"), std::string::npos) << table;
}

std::string ReadProjectTable(const char *name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/dict/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using AbbrevRecords = std::vector<std::pair<std::string, std::string>>;

TEST(DataAbbrevParse, RecordsInOrderAndBadLinesNamed) {
  AbbrevRecords records;
  std::string error;
  ASSERT_EQ(DataAbbrevParse("# comment\n\nn. = noun = 名词 míngcí\r\n v./n. = verb = 名动词\n", "t", &records, &error),
            KV_OK)
      << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (std::pair<std::string, std::string>{"n.", "n. = noun = 名词 míngcí"}));
  EXPECT_EQ(records[1].first, "v./n.");
  struct Bad {
    std::string table;
    const char *why;
  } bad[] = {
      {"n. = noun\n", "t line 1: needs"},
      {"n. = noun = a\n = x = y\n", "t line 2: the abbreviation must have"},
      {"# c\nn. = noun = a\nn. = noun = b\n", "t line 3: \"n.\" is listed twice"},
      {std::string(DATA_ABBREV_MAX + 1, 'a') + " = long = b\n", "must have 1 to 50"},
  };
  for (const Bad &b : bad) {
    EXPECT_EQ(DataAbbrevParse(b.table, "t", &records, &error), KV_ERROR) << b.table;
    EXPECT_NE(error.find(b.why), std::string::npos) << error;
  }
}

TEST(DataAbbrevCheckCovered, EveryValueAndEachSlashPartNeedsARecord) {
  AbbrevRecords records = {{"v.", ""}, {"n.", ""}, {"v./n.", ""}};
  std::set<std::string> used;
  DataPartsOfSpeechUsed("hǎo\nps   v./n.\ndf   ps   adj.\n1df   x\nps   n.\n", &used);
  EXPECT_EQ(used, (std::set<std::string>{"v./n.", "n."}));
  std::string error;
  EXPECT_EQ(DataAbbrevCheckCovered(used, records, "t", &error), KV_OK) << error;
  records.pop_back();  // the whole value is missing
  EXPECT_EQ(DataAbbrevCheckCovered(used, records, "t", &error), KV_ERROR);
  EXPECT_NE(error.find("\"v./n.\""), std::string::npos) << error;
  records = {{"adj./adv.", ""}, {"adj.", ""}};  // a part is missing
  EXPECT_EQ(DataAbbrevCheckCovered({"adj./adv."}, records, "t", &error), KV_ERROR);
  EXPECT_NE(error.find("\"adv.\""), std::string::npos) << error;
}

// The project's tables cover every value the entry writers can give.
TEST(DataAbbrevCheckCovered, ProjectTablesCoverEveryWrittenPartOfSpeech) {
  std::set<std::string> ce, ec = {"n.", "v.", "adj.", "adv.", "pron.", "num.", "prep.", "conj.", "interj."};
  for (const char *tag : {"n", "v", "a", "d", "r", "m", "q", "c", "p", "u", "uj", "y", "e", "o", "i", "l", "j", "f",
                          "t", "s", "b", "z", "nr", "ns", "nt", "nz", "vn", "an", "ad", "ng", "vg", "ag", "dg", "tg",
                          "rg", "mg", "x"}) {  // (zg gives none)
    ASSERT_NE(DataPartOfSpeech(tag), "") << tag;
    ce.insert(DataPartOfSpeech(tag));
  }
  AbbrevRecords records;
  std::string error;
  ASSERT_EQ(DataAbbrevParse(ReadProjectTable("abbrev-ce.txt"), "abbrev-ce.txt", &records, &error), KV_OK) << error;
  EXPECT_EQ(DataAbbrevCheckCovered(ce, records, "abbrev-ce.txt", &error), KV_OK) << error;
  ASSERT_EQ(DataAbbrevParse(ReadProjectTable("abbrev-ec.txt"), "abbrev-ec.txt", &records, &error), KV_OK) << error;
  EXPECT_EQ(DataAbbrevCheckCovered(ec, records, "abbrev-ec.txt", &error), KV_OK) << error;
}

TEST(DataBushouText, EveryRadicalOnceGroupedByStrokeCount) {
  std::string text = DataBushouText();
  EXPECT_EQ(text.substr(0, text.find("> ") + 2), "(1) <qov cmd='bs 1' value='1一'> ");
  std::istringstream in(text);
  std::string line;
  int buttons = 0, previous = 0;
  while (std::getline(in, line)) {
    int strokes = atoi(line.c_str() + 1);
    EXPECT_GT(strokes, previous) << line;
    previous = strokes;
    for (size_t at = 0; (at = line.find("<qov cmd='bs ", at)) != std::string::npos; at++) {
      int n = atoi(line.c_str() + at + 13);
      EXPECT_EQ(n, ++buttons);  // radicals of one count are consecutive
      EXPECT_EQ(KXRadicalStrokes(n), strokes) << n;
    }
  }
  EXPECT_EQ(buttons, KX_RADICAL_COUNT);
  EXPECT_NE(text.find("(2) <qov cmd='bs 7' value='7二'> "), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// The typing table repeats the built-in punctuation, which runs only without
// a table: each typed text must convert as it did before.  Rules are tried in
// file order and the first key that ends the text wins.
TEST(DataConvertTable, RepeatsTheBuiltInPunctuation) {
  std::vector<std::pair<std::string, std::string>> rules;
  std::istringstream in(ReadProjectTable("convert.kivaro"));
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (line.size() < 3 || line[0] == '#' || line[0] == '\t' || tab == std::string::npos) continue;
    rules.push_back({line.substr(0, tab), line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1)});
  }
  auto convert = [&](const std::string &typed) {
    for (const auto &[key, replacement] : rules)
      if (typed.size() >= key.size() && typed.compare(typed.size() - key.size(), key.size(), key) == 0)
        return typed.substr(0, typed.size() - key.size()) + replacement;
    return typed;
  };
  struct Row {
    const char *typed, *converted;
  } rows[] = {
      {"a!", "a！"},  {"a,", "a，"},   {"a.", "a。"},      {"a..", "a•"},          {"a...", "a◦"},
      {"a....", "a…"}, {"a.....", "a....."}, {"a......", "a......"}, {"a:", "a："}, {"http:", "http:"},
      {"a?", "a？"},  {"a??", "aʔ"},    {"a\\", "a、"},     {"ī_", "ī\u0320"}, {"a_", "a_"},
      {"a~", "a∼"},   {"<<", "《"},     {">>", "》"},
  };
  for (const Row &r : rows) EXPECT_EQ(convert(r.typed), r.converted) << r.typed;
}

TEST(DataGradedListsText, OneHeadingPerGradeMostCommonFirst) {
  UnihanTable unihan;
  unihan[0x4E00]["kGradeLevel"] = "1";  // 一
  unihan[0x4EBA]["kGradeLevel"] = "1";  // 人
  unihan[0x5927]["kGradeLevel"] = "1";  // 大
  unihan[0x767C]["kGradeLevel"] = "3";  // 發
  unihan[0x9AEE]["kGradeLevel"] = "7";  // outside 1...6: no grade
  unihan[0x4E09]["kMandarin"] = "sān";
  std::map<uint32_t, int> rank = {{0x4EBA, 6}, {0x4E00, 2}};  // 大 unranked: after them
  std::string text = DataGradedListsText(unihan, rank);
  EXPECT_NE(text.find("<b>Grade HK1</b> (3 characters)\n一人大\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<b>Grade HK3</b> (1 character)\n發\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("HK7"), std::string::npos);
  EXPECT_EQ(text.find("髮"), std::string::npos);

  struct Case {
    uint32_t character;
    const char *name;
  } cases[] = {{0x4E00, "HK1"}, {0x767C, "HK3"}, {0x9AEE, ""}, {0x4E09, ""}, {0x6C34, ""}};
  for (const Case &c : cases) EXPECT_EQ(DataGradeName(unihan, c.character), c.name) << c.character;

  // The flashcards' suggestions: grade by grade, most common first.
  std::string order = DataNewHanziText(unihan, rank);
  EXPECT_EQ(order.substr(order.find('\n') + 1), "一人大\n發\n");
}

}  // namespace
