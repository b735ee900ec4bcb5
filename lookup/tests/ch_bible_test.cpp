// SPDX-License-Identifier: GPL-3.0-or-later
// Bible references over a fixture library of placeholder verses: the
// notation, versions, the verses written per range, the notes on what was
// not read, names that must not become paths, and a reference looked up
// through the dispatch.
#include "lookup/ch_bible.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dict/tests/dict_fixture.h"
#include "lookup/tests/look_up_selection.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

namespace fs = std::filesystem;

class BibleTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    Write("Text2/Bible/_contents.kivaro",
          "<a href=\"Bib01_Genesis.kivaro\">Genesis</a>\n"
          "<a href=\"Bib19_Psalms.kivaro\">Psalms</a>\n"
          "<a href=\"Bib31_Obadiah.kivaro\">Obadiah</a>\n"
          "<a href=\"Bib40/../../../K4DB/secret.kivaro\">Matthew</a>\n"
          "<a href=\"Bib43_John.kivaro\">John</a>\n");
    Write("Text2/Bible/Bib01_Genesis.kivaro", "Genesis\n1:1 \xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0\xE7\xAC\xAC\xE4\xB8\x80\xE8\x8A\x82\n1:2 second\n");
    Write("Text2/Bible/Bib19_Psalms.kivaro", "2:1 psalm two\n23:1 psalm twenty-three\n23:2 next\n");
    Write("Text2/Bible/Bib31_Obadiah.kivaro", "1:4 four\n1:5 five\n1:6 six\n");
    // Bilingual: a hanzi line and an English line per verse; an empty line
    // continues 3:17.
    Write("Text2/Bible/Bib43_John.kivaro",
          "John 3\n"
          "3:15 \xE7\xAC\xAC\xE4\xB8\x89\xE7\xAB\xA0\xE7\xAC\xAC\xE5\x8D\x81\xE4\xBA\x94\xE8\x8A\x82\nFifteen.\n"
          "3:16 \xE7\xAC\xAC\xE4\xB8\x89\xE7\xAB\xA0\xE7\xAC\xAC\xE5\x8D\x81\xE5\x85\xAD\xE8\x8A\x82,\nSixteen.\n"
          "3:17 \xE7\xAC\xAC\xE4\xB8\x89\xE7\xAB\xA0\xE7\xAC\xAC\xE5\x8D\x81\xE4\xB8\x83\xE8\x8A\x82\nSeventeen.\n\n"
          "3:18 \xE7\xAC\xAC\xE4\xB8\x89\xE7\xAB\xA0\xE7\xAC\xAC\xE5\x8D\x81\xE5\x85\xAB\xE8\x8A\x82\nEighteen.\n"
          "3:19 \xE7\xAC\xAC\xE4\xB8\x89\xE7\xAB\xA0\xE7\xAC\xAC\xE5\x8D\x81\xE4\xB9\x9D\xE8\x8A\x82\nNineteen.\n");
    Write("K4DB/secret.kivaro", "3:16 outside the text folders\n");
    // A second version without John.
    Write("Text2/BibleNT/_contents.kivaro", "\"Bib40_Matthew.kivaro\"\n");
    Write("Text2/BibleNT/Bib40_Matthew.kivaro", "1:1 NT verse\n");
  }
  void TearDown() override {
    DialogRestore(0);
    QiangResetForTest();
    StackResetForTest();
    DictLibraryTest::TearDown();
  }
  void Write(const std::string &name, const std::string &text) {
    fs::path path = lib_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The verses' window text of a reference, or "(none)" when it is none.
  static std::string Verses(const char *reference) {
    Vindo *before = VVCurrent();
    if (BibleLookUp(reference) != KV_OK) return "(none)";
    Vindo *v = VVCurrent();
    if (!v || v == before) return "(no window)";
    EXPECT_STREQ(WjTitle(VVWenjian(v)), reference);
    return WjContents(VVWenjian(v));
  }
};

const std::string k315 = "3:15 第三章第十五节", k316 = "3:16 第三章第十六节,", k317 = "3:17 第三章第十七节",
                  k318 = "3:18 第三章第十八节";

TEST_F(BibleTest, ReferencesShowTheirVerses) {
  struct Case {
    const char *reference;
    std::string verses;
  } cases[] = {
      {"ob 5", "1:5 five\n"},  // a book of one chapter: the number is a verse
      {"joh 3:16", k316 + "\nSixteen.\n"},
      // Several verses: the hanzi lines first, then the others.
      {"joh 3:16-18", k316 + "\n" + k317 + "\n" + k318 + "\nSixteen.\nSeventeen.\n\nEighteen.\n"},
      // Run together: the hanzi verses become one paragraph.
      {"joh 3:16-18*", k316 + " " + k317 + k318 + "\nSixteen.\nSeventeen.\n\nEighteen.\n"},
      {"JOH 3:15,16", k315 + "\n" + k316 + "\nFifteen.\nSixteen.\n"},  // ",16" runs on
      {"joh 3:15,18", k315 + "\nFifteen.\n" + k318 + "\nEighteen.\n"},  // ",18" is another verse
      {"ps 23:1; 2:1", "23:1 psalm twenty-three\n2:1 psalm two\n"},
      {"ps 23:1; 2", "23:1 psalm twenty-three\n(Notation mistake at '2' ignored)\n"},
      {"ge 1:1 xyz", "1:1 第一章第一节\n('xyz' not available, used default version instead)\n"},
      {"ge 1:1-", "1:1 第一章第一节\n(Notation mistake at '-' ignored)\n"},
      {"joh 3:99", "3:99 not found or verses out of order\n"},
      {"re 1:1", "Could not open Bible book number 66\n"},
      {"mt 1:1; joh 3:16 NT", "1:1 NT verse\nCould not open Bible book number 43 (NT)\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Verses(c.reference), c.verses) << c.reference;
}

TEST_F(BibleTest, TextsThatAreNoReference) {
  for (const char *text : {"ge 1", "hello", "ge", "joh 0:16", "xx 3:16", "ge 1:0"}) {
    EXPECT_EQ(BibleParseReference(text, 0), KV_NOT_OK) << text;
    EXPECT_EQ(Verses(text), "(none)") << text;
  }
}

TEST_F(BibleTest, NamesThatWouldLeaveTheTextFoldersAreNoVersionOrBook) {
  // "Text2/Bible" + "/../.." would be the library folder itself.
  Write("_contents.kivaro", "\"Bib43_John.kivaro\"\n");
  Write("Bib43_John.kivaro", "3:16 outside\n");
  std::string shown = Verses("joh 3:16 /../..");
  EXPECT_EQ(shown.find("outside"), std::string::npos);
  EXPECT_NE(shown.find("('/../..' not available"), std::string::npos);
  // A book name from the contents file holding '/' is no book.
  EXPECT_EQ(Verses("mt 1:1"), "Could not open Bible book number 40\n");
}

TEST_F(BibleTest, WithoutTheDefaultVersionNothingIsAReference) {
  fs::remove(lib_ / "Text2/Bible/_contents.kivaro");
  EXPECT_EQ(BibleLookUp("jude 3"), KV_NOT_OK);
  EXPECT_EQ(VVCurrent(), nullptr);
  // A named version still is.
  EXPECT_NE(Verses("mt 1:1 NT"), "(none)");
}

TEST_F(BibleTest, ASelectedReferenceIsLookedUpThroughTheDispatch) {
  Vindo *doc = LookUpSelectionOf("joh 3:16");
  ASSERT_NE(VVCurrent(), doc);
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "joh 3:16");
  EXPECT_EQ(WjContents(VVWenjian(VVCurrent())), k316 + "\nSixteen.\n");
}

}  // namespace
