// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_helptext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "builder/ch_datatext.h"

namespace {

// The tests join the two abbreviation tables, Chinese-English first and English-Chinese second,
// into one help page and compare the result. Small inline tables pin down the exact text and the
// refusals. The last test then reads the project's own tables from disk, parses each one
// separately and looks up every parsed abbreviation in the joined page.
TEST(AbbrevHelpText, OneSortedLinePerAbbreviationOfBothTables) {
  std::string text, error;
  ASSERT_EQ(DataAbbrevHelpText("# c\nv.aux. = auxiliary verb = 助动词 zhùdòngcí\nv. = verb = 动词 dòngcí\n"
                               "n. = noun = 名词 míngcí\n",
                               "n. = noun = 名词 míngcí\nv. = verb (English) = 动词 dòngcí\nprep. = "
                               "preposition = 介词 jiècí\n",
                               &text, &error),
            KV_OK)
      << error;
  // The noun entry is the same in both tables and gives one line, while the differing verb entry
  // keeps the first table's text and adds the second's in brackets. "v." comes before "v.aux."
  // although the input has them the other way round.
  EXPECT_EQ(text,
            "Abbreviations used in the dictionaries\n\n"
            "n. = noun = 名词 míngcí\n"
            "prep. = preposition = 介词 jiècí\n"
            "v. = verb = 动词 dòngcí (English-Chinese:  = verb (English) = 动词 dòngcí)\n"
            "v.aux. = auxiliary verb = 助动词 zhùdòngcí\n");
}

TEST(AbbrevHelpText, BadTablesAndMarkupAreRefused) {
  std::string text, error;
  // Without an equals sign the record cannot be split, and the message must name the table and the
  // line.
  EXPECT_EQ(DataAbbrevHelpText("n. noun\n", "", &text, &error), KV_ERROR);
  EXPECT_NE(error.find("abbrev-ce.txt line 1"), std::string::npos) << error;
  EXPECT_EQ(DataAbbrevHelpText("", "a<b = x = y\n", &text, &error), KV_ERROR);
  EXPECT_NE(error.find("markup"), std::string::npos) << error;
}

// The project's own tables: every abbreviation they give has its line.
TEST(AbbrevHelpText, TheProjectTablesAreCovered) {
  auto read = [](const char *name) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/dict/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::string ceTable = read("abbrev-ce.txt"), ecTable = read("abbrev-ec.txt");
  std::string text, error;
  ASSERT_EQ(DataAbbrevHelpText(ceTable, ecTable, &text, &error), KV_OK) << error;
  for (const std::string *table : {&ceTable, &ecTable}) {
    std::vector<std::pair<std::string, std::string>> records;
    ASSERT_EQ(DataAbbrevParse(*table, "table", &records, &error), KV_OK);
    // A table that cannot be opened reads as an empty string, and with no records the loop below
    // would pass having compared nothing.
    ASSERT_FALSE(records.empty());
    for (const auto &r : records) {
      // The first line beginning with the abbreviation is its own.
      size_t at = text.find("\n" + r.first);
      ASSERT_NE(at, std::string::npos) << r.first;
      // The two extra characters are the " =" after the abbreviation, so a longer one such as
      // "v.aux." found first for "v." fails here.
      EXPECT_EQ(text.compare(at + 1, r.first.size() + 2, r.first + " ="), 0) << r.first;
    }
  }
}

}  // namespace
