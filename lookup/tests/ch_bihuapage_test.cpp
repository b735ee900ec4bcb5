// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_bihuapage.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihua.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_radical.h"
#include "dict/ch_zientry.h"
#include "dict/tests/dict_fixture.h"
#include "lookup/ch_pinyinpage.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_font.h"
#include "windows/tests/font_fixture.h"

namespace {

// A stroke index and a bopomofo file in a private library; pages filled as
// a window's content request fills them.
class BihuaPageTest : public DictLibraryTest {
 protected:
  // The tree stays open for writing, so a test first adds its characters with Index and then calls
  // Done before it reads a page.
  void SetUp() override {
    DictLibraryTest::SetUp();
    std::filesystem::create_directories(lib_ / "Text");
    tree_ = TreeCreateDefault(Path("bihua.kivarotree").c_str());
    ASSERT_NE(tree_, nullptr);
  }
  void TearDown() override {
    // Still open only when a test stopped before Done, which sets the pointer to null.
    if (tree_) TreeClose(tree_);
    for (Wenjian *w : pages_) {
      Uses *uses = WjUses(w);
      // The Uses is detached first, so the document holds no pointer to it while the two are freed
      // one after the other.
      WjSetUses(w, nullptr);
      WjFree(w);
      UUFree(uses);
    }
    DictLibraryTest::TearDown();
  }
  // The character with its strokes ("hspnz" letters) under its radical.
  void Index(uint32_t c, const char *strokes, int radical, const char *residual) {
    // Two keys lead to the same character: one from all its strokes, which the stroke-count pages
    // use, and one from the radical number and the strokes left over. An empty residual gives a
    // radical key with no strokes after it, which marks the radical's own character. The ASSERTs
    // leave only this helper, so the test itself runs on after a failed insert.
    uint8_t classes[BIHUA_MAX_STROKES], key[BIHUA_KEY_MAX];
    int n = BihuaClassesFromLetters(strokes, classes, BIHUA_MAX_STROKES);
    int length = BihuaStrokeKey(classes, n, key);
    ASSERT_GT(length, 0);
    ASSERT_EQ(TreeInsert(tree_, key, length, c, 1), 1);
    n = BihuaClassesFromLetters(residual, classes, BIHUA_MAX_STROKES);
    length = BihuaRadicalKey(radical, classes, n, key);
    ASSERT_GT(length, 0);
    ASSERT_EQ(TreeInsert(tree_, key, length, c, 1), 1);
  }
  // Closes the index before the code under test opens the same file by its path. The null pointer
  // keeps TearDown from closing it a second time.
  void Done() {
    TreeClose(tree_);
    tree_ = nullptr;
  }
  void WriteText(const std::string &folder, const std::string &name, const std::string &bytes) {
    std::ofstream(lib_ / folder / name, std::ios::binary) << bytes;
  }
  // Stands in for a window's request: a new document gets a Uses with the arguments, and the
  // filler finds them through the document. The status is checked here, so callers look only at
  // the returned text, or at last_ for the title.
  std::string Fill(KVStatus (*fill)(Wenjian *), std::initializer_list<std::string> args, KVStatus want = KV_OK) {
    Wenjian *w = WjNew();
    pages_.push_back(w);
    Uses *uses = UUNew();
    WjSetUses(w, uses);
    // The Uses is given the address of this element and the arguments are pointers into args_.
    // Both containers are deques because push_back on a deque leaves existing elements where they
    // are; a vector could move them on a later Fill and leave the pointers dangling.
    requests_.emplace_back();
    UUArgsInit(&requests_.back(), 0);
    for (const std::string &a : args) {
      args_.push_back(a);
      UUArgsPush(&requests_.back(), args_.back().c_str());
    }
    UUSetArgs(uses, &requests_.back());
    EXPECT_EQ(fill(w), want);
    last_ = w;
    return WjContents(w);
  }
  TreeHandle *tree_ = nullptr;
  std::vector<Wenjian *> pages_;
  std::deque<std::string> args_;
  std::deque<UUArgs> requests_;
  // The document of the latest Fill, also held in pages_, which frees it in TearDown.
  Wenjian *last_ = nullptr;
};

TEST_F(BihuaPageTest, StrokeCountPagesGroupByFirstStrokes) {
  // The group is named by the first two strokes: "szhs" starts with s and z, so 中 goes under 〔丨乙〕.
  // The third and fourth arguments concern only the radical key.
  Index(0x4E2D, "szhs", 2, "szh");        // 中 〔丨乙〕
  Index(0x597D, "zphzsh", 38, "zsh");     // 好 〔乙丿〕
  Index(0x884C, "ppshhs", 144, "");       // 行 〔丿丿〕
  Index(0x9F98, std::string(35, 'h').c_str(), 212, std::string(19, 'h').c_str());  // 35 strokes
  Done();
  std::string six = Fill(BihuaFillCharsWithStrokes, {"6"});
  EXPECT_STREQ(WjTitle(last_), "Characters with 6 strokes");
  // The bytes spell 〔丿丿〕 followed by 行; the next check is 〔乙丿〕 followed by 好. Both characters have
  // six strokes, hence the total of 2.
  EXPECT_NE(six.find("\xE3\x80\x94\xE4\xB8\xBF\xE4\xB8\xBF\xE3\x80\x95:  \xE8\xA1\x8C\n"), std::string::npos) << six;
  EXPECT_NE(six.find("\xE3\x80\x94\xE4\xB9\x99\xE4\xB8\xBF\xE3\x80\x95:  \xE5\xA5\xBD\n"), std::string::npos);
  EXPECT_NE(six.find("Total 2 characters with 6 strokes."), std::string::npos);
  EXPECT_NE(Fill(BihuaFillCharsWithStrokes, {"4"}).find("\xE3\x80\x94\xE4\xB8\xA8\xE4\xB9\x99\xE3\x80\x95:  \xE4\xB8\xAD\n"),
            std::string::npos);
  // Counts from 30 share one page.
  std::string many = Fill(BihuaFillCharsWithStrokes, {"35"});
  EXPECT_STREQ(WjTitle(last_), "Characters with 30+ strokes");
  // rfind with position 0 tests for a prefix: the shared page starts with the character itself,
  // with no group heading before it.
  EXPECT_EQ(many.rfind("\xE9\xBE\x98\n", 0), 0u) << many;
  uint32_t out[4];
  // Unlike the page, this function takes the count exactly: 35 finds the character and 30 finds
  // nothing.
  EXPECT_EQ(BihuaCharsWithStrokesAll(35, out, 4), 1);
  EXPECT_EQ(BihuaCharsWithStrokesAll(30, out, 4), 0);
  // "0" or nothing opens no page.
  Fill(BihuaFillCharsWithStrokes, {"0"}, KV_NOT_OK);
  Fill(BihuaFillCharsWithStrokes, {}, KV_NOT_OK);
}

TEST_F(BihuaPageTest, CountZeroReadsTheTextFolderInEitherEncoding) {
  Done();
  // The bytes are 〇 (U+3007) and a CR LF. The result of 1 shows that the line end is not counted
  // as a character.
  WriteText("Text", "s0.kivaro", "\xE3\x80\x87\r\n");
  uint32_t out[4];
  ASSERT_EQ(BihuaCharsWithStrokesAll(0, out, 4), 1);
  EXPECT_EQ(out[0], 0x3007u);
  // The length 6 is given because the text contains a zero byte, at which a plain C string would
  // end. After the byte order mark FF FE, the bytes 07 30 are U+3007 with the low byte first.
  // Writing the file again also shows that its old content is not kept between calls.
  WriteText("Text", "s0.kivaro", std::string("\xFF\xFE\x07\x30\x0A\x00", 6));  // UTF-16LE
  ASSERT_EQ(BihuaCharsWithStrokesAll(0, out, 4), 1);
  EXPECT_EQ(out[0], 0x3007u);
}

TEST_F(BihuaPageTest, RadicalAndResidualStrokesComeFromTheIndex) {
  Index(0x597D, "zphzsh", 38, "zsh");    // 好: 女 and 3 more
  Index(0x5973, "zph", 38, "");          // 女 itself
  // Radical strokes are the total less the residual: "nnhhszsh" has 8 strokes and "hszsh" has 5,
  // so 3 are left for the radical, although 水 written in full has 4.
  Index(0x6CB3, "nnhhszsh", 85, "hszsh");  // 河: the 3-stroke form of 水 (4)
  Index(0x4E2D, "szhs", 2, "szh");       // 中
  Done();
  struct {
    uint32_t cp;
    int radical, variant, strokes, residual;
  } cases[] = {{0x597D, 38, 0, 3, 3}, {0x5973, 38, 0, 3, 0}, {0x6CB3, 85, 0, 3, 5},
               {0x4E2D, 38, 0, 0, 0},  // not under that radical
               {0x597D, 38, 1, 0, 0},  // a variant has no index keys
               {0x7A7A, 116, 0, 0, 0}};
  for (auto &c : cases) {
    // The nines differ from every expected value, so an expected 0 passes only if the function
    // really wrote it.
    uint8_t out[2] = {9, 9};
    RadicalAndResidualStrokes(c.cp, (uint32_t)c.variant, c.radical, out);
    EXPECT_EQ(out[0], c.strokes) << std::hex << c.cp;
    EXPECT_EQ(out[1], c.residual) << std::hex << c.cp;
  }
  // The character page says so on its radical line.
  MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
  ConfirmDictionaryIsUsable();
  FILE *data = fopen(Path("zidian.kivarodb").c_str(), "r+b");
  TreeHandle *zidian = TreeOpenWrite(Path("zidian.kivarotree").c_str());
  DictKeyPair pair;
  DictKeyList *more = DictKeyListNew();
  SaveEntry(zidian, data, CZY_ZIDIAN, "\xE5\xA5\xBD[hao3] good\n", &pair, more);
  SaveEntry(zidian, data, CZY_ZIDIAN, "\xE5\xA5\xB3[nv3] woman\n", &pair, more);
  DictKeyListFree(more);
  TreeClose(zidian);
  fclose(data);
  // 好 has 6 strokes in the index and 3 of them are residual, so the page reports 3 and 3. 女 below
  // has no residual strokes, and its line goes on with a link.
  EXPECT_NE(Fill(ZiFillEntry, {"\xE5\xA5\xBD"}).find("\xE5\xA5\xBD has 3 radical strokes, and 3 residual strokes"),
            std::string::npos);
  EXPECT_NE(Fill(ZiFillEntry, {"\xE5\xA5\xB3"}).find("and 0 residual strokes (it is a <a href="), std::string::npos);
}

TEST_F(BihuaPageTest, RadicalFormsAreReadOnceWithTheKangxiCharacterFirst) {
  Done();
  std::string text;
  // Each of the 214 radicals needs its numbered line, even an empty one; the second half of this
  // test shows that a missing line is reported as the end of the file.
  for (int n = 1; n <= 214; n++) {
    text += std::to_string(n) + ":";
    // Three forms are expected from this line: the mark after 氵 is dropped, 泉 after the # is a
    // remark, and ⽔ is not entered twice although it also comes first by rule.
    if (n == 85) text += " \xE2\xBD\x94 \xE6\xB0\xB5\xF3\xB0\x80\x81 \xE6\xB0\xB4 # \xE6\xB3\x89";  // ⽔ 氵+mark 水 # 泉
    text += "\n";
  }
  std::ofstream(k4db_ / "radforms.kivaro", std::ios::binary) << text;
  BihuaRadicalFormsResetForTest();
  uint32_t forms[KX_RADICAL_FORMS_MAX];
  ASSERT_EQ(BihuaReadRadicalForms(forms, 85), 3);
  EXPECT_EQ(forms[0], 0x2F54u);
  EXPECT_EQ(forms[1], 0x6C35u);
  EXPECT_EQ(forms[2], 0x6C34u);
  // Without an output array only the count is returned. The line for 214 is empty, so the 1 is the
  // Kangxi character, which is added without being listed.
  EXPECT_EQ(BihuaReadRadicalForms(nullptr, 214), 1);
  EXPECT_EQ(BihuaReadRadicalForms(nullptr, 0), 0);
  EXPECT_TRUE(ShowReports().empty());

  // A file that ends early is reported once; the radicals before the end keep their forms.
  std::ofstream(k4db_ / "radforms.kivaro", std::ios::binary) << "1: \xE4\xB8\x80\n2:\n";
  // The forms are kept after the first read, so without this reset the file just written would not
  // be looked at.
  BihuaRadicalFormsResetForTest();
  // Two forms: the Kangxi character and the 一 from the file. Radical 3 has no line, so it gets
  // none at all, not even its Kangxi character.
  EXPECT_EQ(BihuaReadRadicalForms(nullptr, 1), 2);
  EXPECT_EQ(BihuaReadRadicalForms(nullptr, 3), 0);
  std::vector<std::string> reports = ShowReports();
  // Two radicals were asked for after the reset, yet there is one report, because the file is read
  // only once.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("End of file, expected 3: at start of line."), std::string::npos) << reports[0];
  // Drops the forms of this short file so that a later test in the same process does not get them.
  BihuaRadicalFormsResetForTest();
}

TEST_F(BihuaPageTest, RadicalPagesListTheirCharactersWithNavigation) {
  // With an empty residual 行 is the radical itself. The other character has "nhs" left over and so
  // appears under the heading 〔3〕 checked below.
  Index(0x884C, "ppshhs", 144, "");
  Index(0x8853, "ppshhsnhs", 144, "nhs");  // 衙-like: a residual group
  Done();
  std::string page = Fill(BihuaFillRadicalPage, {"144", "\xE8\xA1\x8C"});
  EXPECT_STREQ(WjTitle(last_), "Radical 144 \xE8\xA1\x8C");
  // The radical's own character comes right after the Kangxi radical sign.
  EXPECT_NE(page.find("\xE2\xBE\x8F"), std::string::npos);
  EXPECT_NE(page.find("\xE8\xA1\x8C"), std::string::npos);
  EXPECT_NE(page.find("\xE3\x80\x94" "3\xE3\x80\x95"), std::string::npos) << page;
  EXPECT_NE(page.find("Total 2 characters."), std::string::npos);
  // The first command on the page leads to the previous radical, 144 - 1 = 143.
  EXPECT_EQ(CommandArguments(page).front(), "143");
  Fill(BihuaFillRadicalPage, {"0"}, KV_NOT_OK);
  Fill(BihuaFillRadicalPage, {"215"}, KV_NOT_OK);

  Wenjian *w = WjNew();
  // At either end of the range 1 to 214 only one button is written: radical 1 has just the next
  // one, 214 just the previous one.
  BihuaRadicalNavButtons(w, 1);
  EXPECT_EQ(CommandArguments(WjContents(w)), std::vector<std::string>{"2"});
  WjClear(w);
  BihuaRadicalNavButtons(w, 214);
  EXPECT_EQ(CommandArguments(WjContents(w)), std::vector<std::string>{"213"});
  WjFree(w);
}

// The first-stroke class markers of a radical page are drawn as strokes,
// not as the empty box of a glyph nothing has.
TEST_F(BihuaPageTest, RadicalPageMarkersAreDrawn) {
  Index(0x884C, "ppshhs", 144, "");
  // These three characters all have 3 residual strokes but begin them with n, h and z. That makes
  // three classes within one group, hence the three markers expected below.
  Index(0x8853, "ppshhsnhs", 144, "nhs");
  Index(0x8857, "ppshhshss", 144, "hss");
  Index(0x885B, "ppshhszhs", 144, "zhs");
  Done();
  std::string page = Fill(BihuaFillRadicalPage, {"144"});
  std::vector<uint32_t> markers;
  for (const char *p = page.c_str(); *p;) {
    int c = Utf8Next(&p);
    // The markers are recognised as code points of the private use area, U+E000 to U+F8FF, which
    // the other text of this page does not use.
    if (c >= 0xE000 && c <= 0xF8FF) markers.push_back((uint32_t)c);
  }
  ASSERT_EQ(markers.size(), 3u) << page;
  // A reference picture of the box drawn for a missing glyph. Each marker must leave some ink,
  // which rules out a blank, and must differ from this box.
  Canvas box(40, 40, 38);
  FontDrawChar(box.disco(), 0x3FFF0, 34);  // what nothing has
  for (uint32_t marker : markers) {
    Canvas drawn(40, 40, 38);
    FontDrawChar(drawn.disco(), marker, FontDrawCharPlain(drawn.disco(), marker));
    EXPECT_GT(drawn.InkCount(), 10) << std::hex << marker;
    EXPECT_NE(drawn.Picture(), box.Picture()) << std::hex << marker;
  }
}

TEST_F(BihuaPageTest, RadicalListsAreTitledByWhatTheyShow) {
  Done();
  Wenjian *w = WjNew();
  // These fillers are called directly, not through Fill, so this document is not in pages_ and the
  // test frees it and its Uses itself.
  WjSetUses(w, UUNew());
  ASSERT_EQ(BihuaFillRadicalsByNumber(nullptr, w), KV_OK);
  EXPECT_STREQ(WjTitle(w), "Radicals by Number 1-214");
  std::string text = WjContents(w);
  EXPECT_EQ(text.rfind("(1): <qov cmd='bs 1' value='1\xE4\xB8\x80'> ", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("(17): <qov cmd='bs 214'"), std::string::npos);
  // The toggle reverses the option, so it is cleared first to make sure that the call turns the
  // colours on. It is cleared again afterwards because the setting outlives this test.
  OptColorRadList(OPT_CLEAR);
  ASSERT_EQ(BihuaRadicalsColorToggle(nullptr, w), KV_OK);
  EXPECT_NE(WjContents(w).find("color='maroon'"), std::string::npos);
  OptColorRadList(OPT_CLEAR);
  Uses *uses = WjUses(w);
  WjSetUses(w, nullptr);
  WjFree(w);
  UUFree(uses);

  // A missing file still counts as a filled page: the status is KV_OK and the text names the
  // problem. Once the file exists, its text is shown unchanged.
  EXPECT_NE(Fill(BihuaFillRadicalsByStrokes, {}).find("Missing file:"), std::string::npos);
  EXPECT_STREQ(WjTitle(last_), "Radicals by Stroke Count");
  WriteText("K4DB", "bushou.kivaro", "1: \xE4\xB8\x80\n");
  EXPECT_EQ(Fill(BihuaFillRadicalsByStrokes, {}), "1: \xE4\xB8\x80\n");
  EXPECT_NE(Fill(BihuaFillShuowenRadicals, {}).find("not included"), std::string::npos);
}

TEST_F(BihuaPageTest, SyllablePagesAndBopomofo) {
  Done();
  // The file lists syllables without tones, so the tone marks in the cases come from the code:
  // none for the first tone, ˊ for the second, ˇ for the third and ˙ for a syllable without a
  // tone.
  WriteText("Text", "bopomofo.kivaro", "hao=\xE3\x84\x8F\xE3\x84\xA0\nma=\xE3\x84\x87\xE3\x84\x9A\nzhong=\xE3\x84\x93\xE3\x84\xA8\xE3\x84\xA5\n");
  struct {
    const char *syllable, *bopomofo;
  } cases[] = {{"zh\xC5\x8Dng", "\xE3\x84\x93\xE3\x84\xA8\xE3\x84\xA5"},
               {"h\xC7\x8Eo", "\xE3\x84\x8F\xE3\x84\xA0\xCB\x87"},
               {"ma", "\xE3\x84\x87\xE3\x84\x9A\xCB\x99"},
               {"ma2", "\xE3\x84\x87\xE3\x84\x9A\xCB\x8A"}};
  for (auto &c : cases) {
    char out[PINYIN_BOPOMOFO_BUF];
    ASSERT_EQ(PinyinToBopomofo(out, PinyinParseSyllable(c.syllable)), KV_OK) << c.syllable;
    EXPECT_STREQ(out, c.bopomofo) << c.syllable;
  }
  char out[PINYIN_BOPOMOFO_BUF];
  // A valid syllable that the file does not list gives KV_NOT_OK.
  EXPECT_EQ(PinyinToBopomofo(out, PinyinParseSyllable("xi1")), KV_NOT_OK);

  std::string page = Fill(PinyinFillSyllablePage, {"hao3"});
  EXPECT_STREQ(WjTitle(last_), "h\xC7\x8Eo (P\xC4\xABny\xC4\xABn)");
  // The row offers all four tones, with the one asked for in brackets.
  EXPECT_NE(page.find("Tones:  h\xC4\x81o  h\xC3\xA1o  [h\xC7\x8Eo]  h\xC3\xA0o\n"), std::string::npos) << page;
  EXPECT_EQ(CommandArguments(page), (std::vector<std::string>{"h\xC7\x8Eo", "h\xC7\x8Eo", "hao", "hao"}));
  // Text that is not Pinyin still fills a page, with a message and KV_OK; only a request without
  // any argument is an error.
  EXPECT_EQ(Fill(PinyinFillSyllablePage, {"xyz"}), "\nInvalid Pinyin\n");
  EXPECT_EQ(Fill(PinyinFillCharsPronounced, {"xyz"}), "Invalid Pinyin\nxyz\n");
  Fill(PinyinFillSyllablePage, {}, KV_ERR_PARAM);
}

}  // namespace
