// SPDX-License-Identifier: GPL-3.0-or-later
// The Unihan page over a fixture folder of the eight category files: the
// lines and summary, a missing file, a character Unihan does not cover,
// stopping the job, a library path that needs escaping, and the "Unihan"
// button of a character page through the dispatch.
#include "lookup/ch_unihan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_zientry.h"
#include "lookup/tests/look_up_selection.h"
#include "lookup/tests/lookup_fixture.h"
#include "lookup/ch_recent.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

namespace fs = std::filesystem;

class UnihanTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    UnihanResetForTest();
    WorkJobSetPollPauseForTest(1);
    WriteFiles(lib_);
  }
  void TearDown() override {
    DialogRestore(0);
    UnihanResetForTest();
    WorkJobSetPollPauseForTest(100);
    LookupTest::TearDown();
  }
  // Each category holds a line of 一 (U+4E00) and of 中 (U+4E2D) and one
  // above them, except NumericValues, which has 一 only; and a line of
  // U+4DB6, U+9FE0 and U+30000 (Extension G).
  static void WriteFiles(const fs::path &library) {
    fs::create_directories(library / "Text/Unihan");
    for (int i = 0; i < UNIHAN_CATEGORIES; i++) {
      std::string name = UnihanCategoryFile(i);
      std::string property = "k" + name.substr(7, name.size() - 11);
      std::ofstream f(library / "Text/Unihan" / name, std::ios::binary);
      f << "# " << name << "\n# Unicode version: 15.0.0\n#\n";
      f << "U+3400\t" << property << "\tbelow\n";
      f << "U+4DB6\t" << property << "\tA\n";
      f << "U+4E00\t" << property << "\tone\n";
      if (name != "Unihan_NumericValues.txt") {
        f << "U+4E2D\t" << property << "\tmiddle\n";
        f << "U+4E2D\t" << property << "2\tmiddle again\n";
      }
      f << "U+6000\t" << property << "\tabove\n";
      // Characters of Unicode 10 (U+9FE0) and Extension G.
      f << "U+9FE0\t" << property << "\tnewer\n";
      f << "U+30000\t" << property << "\tG\n# EOF\n";
    }
  }
  static std::string Text(Wenjian *w) { return w ? WjContents(w) : "(no window)"; }
  static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

TEST_F(UnihanTest, LinesOfEachCategoryAndTheSummary) {
  Wenjian *w = ZiShowUnihanData(0x4E2D);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "Unihan Property Data: \xE4\xB8\xAD[U+4E2D]");
  std::string text = Text(w);
  EXPECT_TRUE(Has(text, "# Unicode version: 15.0.0\nU+4E2D\tkReadings\tmiddle\nU+4E2D\tkReadings2\tmiddle again\n"))
      << text;
  EXPECT_FALSE(Has(text, "\tone\n"));
  EXPECT_FALSE(Has(text, "\tabove\n"));
  EXPECT_TRUE(Has(text, "\xE2\x80\x9CUnihan/Unihan_Variants.txt\xE2\x80\x9D:")) << text;
  EXPECT_TRUE(Has(text, "\tNo Unihan property data in this category."));
  EXPECT_TRUE(Has(text, "SUMMARY:\n\xE2\x97\xA6\xC2\xA0"
                        "Found a total of 14 property values in 7 of the 8 Unihan categories:\n"))
      << text;
  EXPECT_TRUE(Has(text, "\tUnihan_Readings.txt             :     2\n"));
  EXPECT_TRUE(Has(text, "\tUnihan_NumericValues.txt        :     0"));
  EXPECT_TRUE(Has(text, "\tTotal                           :    14\n"));
  EXPECT_TRUE(Has(text, " seconds elapsed.\n"));

  // 一 is found in all eight; a second look-up reads the same way.
  text = Text(ZiShowUnihanData(0x4E00));
  EXPECT_TRUE(Has(text, "Found a total of 8 property values in 8 of the 8 Unihan categories:")) << text;
}

TEST_F(UnihanTest, AMissingFileGivesThePageSayingWhereToPutIt) {
  fs::remove(lib_ / "Text/Unihan/Unihan_Readings.txt");
  std::string text = Text(ZiShowUnihanData(0x4E2D));
  EXPECT_TRUE(Has(text, "The file \xE2\x80\x9CUnihan_Readings.txt\xE2\x80\x9D was not found.\n")) << text;
  EXPECT_TRUE(Has(text, "Download a copy of the \xE2\x80\x9CUnihan.zip\xE2\x80\x9D archive"));
  EXPECT_TRUE(Has(text, "Kivaro Tushuguan.\n"));
  EXPECT_FALSE(Has(text, "SUMMARY:"));
}

TEST_F(UnihanTest, ACharacterUnihanDoesNotCover) {
  Wenjian *w = ZiShowUnihanData(0xAC00);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "non-Unihan: \xEA\xB0\x80[U+AC00]");
  EXPECT_EQ(Text(w), "Sorry, \xEA\xB0\x80[U+AC00] is not a Unihan character.");
  for (uint32_t cp : {0x4E00u, 0x9FD6u, 0x9FE0u, 0xF900u, 0x3400u, 0x4DB6u, 0x20000u, 0x2CEA1u, 0x30000u})
    EXPECT_TRUE(ZiIsUnihan(cp)) << std::hex << cp;
  for (uint32_t cp : {0xFA6Eu, 0x2CEA2u, 0x41u}) EXPECT_FALSE(ZiIsUnihan(cp)) << std::hex << cp;
}

TEST_F(UnihanTest, StoppingTheJobSaysItWasInterrupted) {
  {
    // A long first category, so that the user's Escape comes while it is read.
    std::ofstream f(lib_ / "Text/Unihan/Unihan_DictionaryIndices.txt", std::ios::binary);
    for (int i = 0; i < 400000; i++) f << "U+3400\tkFiller\t" << i << "\n";
    f << "U+4E2D\tkFiller\tlast\n";
  }
  HeadlessPostEvent([] { DialogCancel(); });
  std::string text = Text(ZiShowUnihanData(0x4E2D));
  EXPECT_TRUE(Has(text, "---Interrupted\n---Get Unihan Property Data: User Canceled\n")) << text.substr(0, 400);
  EXPECT_FALSE(Has(text, "SUMMARY:"));
}

TEST_F(UnihanTest, AQuoteInTheLibraryPathCannotEndTheLink) {
  fs::path quoted = dir_ / "li'b\"x";
  fs::create_directories(quoted / "K4DB");
  WriteFiles(quoted);
  PathResetForTest();
  HeadlessSetTushuguan(quoted.string());
  InitializePath("/nonexistent/app/");
  std::string text = Text(ZiShowUnihanData(0x4E2D));
  size_t at = text.find("<a href='");
  ASSERT_NE(at, std::string::npos);
  std::string href = text.substr(at + 9, text.find('\'', at + 9) - at - 9);
  EXPECT_TRUE(Has(href, "li%27b%22x/Text/Unihan/Unihan_DictionaryIndices.txt")) << href;
}

TEST_F(UnihanTest, MarkupInAFileShowsAsTextNotAsAButton) {
  const std::string hostile = "<qov cmd='helphtml ../../../../tmp/x/evil.desktop'/>";
  {
    std::ofstream f(lib_ / "Text/Unihan/Unihan_Readings.txt", std::ios::binary);
    f << "# Unicode version: 15.0.0 " << hostile << "\nU+4E2D\tkMandarin\t" << hostile << "\n";
  }
  std::string text = Text(ZiShowUnihanData(0x4E2D));
  EXPECT_FALSE(Has(text, "<qov")) << text;
  EXPECT_TRUE(Has(text, "U+4E2D\tkMandarin\t<\xE2\x80\x8Bqov cmd='helphtml ../../../../tmp/x/evil.desktop'/>\n"))
      << text;
}

// ---- through the dispatch ---------------------------------------------------------------------

class UnihanButtonTest : public UnihanTest {
 protected:
  void SetUp() override {
    UnihanTest::SetUp();
    SaveEntries("zidian", CZY_ZIDIAN, {"\xE4\xB8\xAD[zhong1] middle\n"});  // 中
  }
  // Looks the character up as a selection in a text (Look Up Selection)
  // and presses the "Unihan" button of its character page; the Unihan
  // page is then current.
  static void PressUnihanOfCharacterPage(uint32_t cp) {
    char utf8[5] = {};
    Utf8EncodeZ(cp, utf8);
    LookUpSelectionOf(utf8);
    Wenjian *page = VVCurrent() ? VVWenjian(VVCurrent()) : nullptr;
    ASSERT_NE(page, nullptr);
    std::string markup = WjContents(page);
    size_t at = markup.find("cmd='unihanzip ");
    ASSERT_NE(at, std::string::npos) << markup;
    std::string command = markup.substr(at + 5, markup.find('\'', at + 5) - at - 5);
    ASSERT_EQ(UUDoCommand(nullptr, page, command.c_str(), UU_ROW_CHOOSE, 1), KV_OK);
  }
};

TEST_F(UnihanButtonTest, TheUnihanButtonOfACharacterPageOpensItsData) {
  ASSERT_NO_FATAL_FAILURE(PressUnihanOfCharacterPage(0x4E2D));
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "Unihan Property Data: \xE4\xB8\xAD[U+4E2D]");
  EXPECT_TRUE(Has(WjContents(VVWenjian(VVCurrent())), "U+4E2D\tkReadings\tmiddle\n"));
}

// Characters newer than the Unicode the program was first written for are
// hanzi to the look-up, and their character pages lead to their Unihan
// data.
TEST_F(UnihanButtonTest, NewerCharactersHaveTheirUnihanPages) {
  struct Case {
    uint32_t cp;
    const char *line;
  } cases[] = {{0x9FE0, "U+9FE0\tkReadings\tnewer\n"}, {0x4DB6, "U+4DB6\tkReadings\tA\n"}, {0x30000, "U+30000\tkReadings\tG\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_TRUE(UniIsHanzi(c.cp));
    ASSERT_NO_FATAL_FAILURE(PressUnihanOfCharacterPage(c.cp));
    std::string title = WjTitle(VVWenjian(VVCurrent()));
    EXPECT_EQ(title.rfind("Unihan Property Data: ", 0), 0u) << title;
    std::string data = WjContents(VVWenjian(VVCurrent()));
    EXPECT_TRUE(Has(data, c.line)) << data;
  }
}

}  // namespace
