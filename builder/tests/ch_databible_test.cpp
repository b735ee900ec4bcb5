// SPDX-License-Identifier: GPL-3.0-or-later
// The verse list made into the contents file and one file per book.
#include "builder/ch_databible.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs DataBibleFiles on short lists held in memory, with no source files needed. Here five verses
// of four books give five files: the contents first, then the books in list order.
TEST(DataBible, VersesGoIntoTheirBooksNamedByTheContents) {
  std::vector<DataBibleFile> files;
  int verses = 0;
  std::string error;
  ASSERT_EQ(DataBibleFiles("Ge1:1 one\nGe1:2 two\n1Sm2:3 three\nJohn3:16 four\n3Jn1:14 five\n", &files, &verses,
                           &error),
            KV_OK)
      << error;
  EXPECT_EQ(verses, 5);
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0].name, "_contents.kivaro");
  // The number in a file name is the book's place in the whole Bible, not in this list: John is
  // files[3] but Bib43.
  EXPECT_NE(files[0].text.find("<a href=\"Bib09_1_Samuel.kivaro\">1 Samuel</a>\n"), std::string::npos);
  EXPECT_NE(files[0].text.find("<a href=\"Bib64_3_John.kivaro\">3 John</a>\n"), std::string::npos);
  EXPECT_EQ(files[1].name, "Bib01_Genesis.kivaro");
  // The book's abbreviation is dropped from each line, leaving chapter:verse and the text.
  EXPECT_EQ(files[1].text, "1:1 one\n1:2 two\n");
  EXPECT_EQ(files[2].text, "2:3 three\n");
  EXPECT_EQ(files[3].name, "Bib43_John.kivaro");
  EXPECT_EQ(files[3].text, "3:16 four\n");
}

// Each message is compared whole and quotes the offending line, even when a good line precedes it.
// "Gen" is refused because the list's abbreviation is "Ge", and the third list fails only by its
// order, Genesis after Exodus.
TEST(DataBible, ALineThatIsNoVerseStopsTheBuild) {
  struct Case {
    const char *list, *error;
  } cases[] = {
      {"Ge1:1 one\nHello world\n", "not a verse: Hello world"},
      {"Gen1:1 one\n", "unknown book: Gen1:1 one"},
      {"Exo1:1 one\nGe1:1 two\n", "book out of order: Ge1:1 two"},
      {"Ge1: one\n", "not a verse: Ge1: one"},
  };
  for (const Case &c : cases) {
    std::vector<DataBibleFile> files;
    int verses = 0;
    std::string error;
    EXPECT_EQ(DataBibleFiles(c.list, &files, &verses, &error), KV_ERROR) << c.list;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
