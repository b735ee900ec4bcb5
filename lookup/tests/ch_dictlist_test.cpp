// SPDX-License-Identifier: GPL-3.0-or-later
// Character and word lists opened as users open them: List-menu items with
// their prompts, and the buttons of character pages, in sub-windows of a
// headless window; batches and pages fetched as a reader passes the end.
#include "lookup/ch_dictlist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_zientry.h"
#include "documents/ch_open.h"
#include "lookup/ch_recent.h"
#include "lookup/tests/lookup_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Utf8Encode writes the bytes and returns how many there are, so its result is the index for the
// closing zero. Eight bytes are ample for the four of the longest UTF-8 character.
std::string U8(uint32_t c) {
  char b[8];
  b[Utf8Encode(c, b)] = 0;
  return b;
}

// The search resumes one byte after each hit, so overlapping hits would count too. Counting "\n"
// gives the number of finished lines.
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The serials of a word list's lines, in order.
std::vector<std::string> Serials(const std::string &text) {
  std::vector<std::string> out;
  for (size_t at = text.find("cmd='ci "); at != std::string::npos; at = text.find("cmd='ci ", at + 1)) {
    // The 8 is the length of "cmd='ci ", and the serial runs from there to the closing quote:
    // "cmd='ci ZG01'" gives "ZG01". Change both together if the button's form changes.
    size_t start = at + 8;
    out.push_back(text.substr(start, text.find('\'', start) - start));
  }
  return out;
}

// The prompt hook is a plain function with no object behind it, so the answer reaches it through
// this global, which Menu sets before it sends the event.
std::string gAnswer;
// Calls done at once, before returning, so whatever waits for the answer runs inside
// HandleMenuEvent and its result can be checked as soon as Menu returns.
void AnswerPrompt(const char *, const char *, const char *, UUPromptDone done, void *data) {
  done(KV_OK, gAnswer.c_str(), data);
}

// Each command starts from doc_, the one window opened in SetUp; whatever else is current
// afterwards counts as the window the command opened.
class DictListTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    UUSetPromptHook(AnswerPrompt);
    std::filesystem::create_directories(lib_ / "Text");
    ShowReports();
    doc_ = VVNew(0);
    WjSetTitle(VVWenjian(doc_), "Doc");
    VVSetCurrent(doc_);
  }
  // Sends a menu event to the window of doc_ with the prompt's answer ready. Making doc_ current
  // first matters: if the command opens nothing, Opened gives null instead of the window left by
  // an earlier command.
  void Menu(int tag, const std::string &answer = "") {
    gAnswer = answer;
    VVSetCurrent(doc_);
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetOsWin(&e, QiangOsWin(VVQiang(doc_)));
    KESetMenuTag(&e, static_cast<MenuTag>(tag));
    HandleMenuEvent(&e);
  }
  // A button's command pressed in the document.
  KVStatus Press(const std::string &command) {
    // Back to doc_ for the same reason as in Menu, so that a window from an earlier command isn't
    // taken for the result of this one.
    VVSetCurrent(doc_);
    return UUDoCommand(nullptr, VVWenjian(doc_), command.c_str(), UU_ROW_CHOOSE, 1);
  }
  // Null if there is no current window or it is still doc_. The text belongs to whichever window
  // is current, so call it again after each command.
  Wenjian *Opened() {
    Vindo *v = VVCurrent();
    return v && v != doc_ ? VVWenjian(v) : nullptr;
  }
  // The next batch or page, as a reader passing the end asks for it.
  static KVStatus More(Wenjian *w) { return UUAppend(w); }
  // Binary mode keeps the UTF-8 bytes and line feeds just as given. A second call with the same
  // name replaces the file.
  void WriteText(const std::string &name, const std::string &text) {
    std::ofstream(lib_ / "Text" / name, std::ios::binary) << text;
  }
  Vindo *doc_ = nullptr;
};

// ---- characters by frequency and by code point --------------------------------------------------

std::string MostUsed(int count) {
  std::string text = "abc \xE3\x80\x82\n";  // ASCII and CJK punctuation are passed over
  // The character of rank n is U+4E00 + n - 1, since i starts at 0: rank 1 is U+4E00 and rank 3000
  // is U+4E00 + 2999.
  for (int i = 0; i < count; i++) text += U8(0x4E00 + i);
  return text;
}

TEST_F(DictListTest, FrequencyPagesEndAtRank3000) {
  WriteText("mostused.kivaro", MostUsed(3000));
  Menu(26, "2600");
  Wenjian *w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "List Characters by Frequency");
  std::string text = WjContents(w);
  // A page holds 500 ranks, but one from 2600 is cut at 3000: 3000 - 2600 + 1 = 401 lines. The
  // next checks look for rank 2599 (absent), 2600 and 3000 (both present).
  EXPECT_EQ(Count(text, "\n"), 401u);  // ranks 2600..3000
  EXPECT_EQ(text.find(U8(0x4E00 + 2598)), std::string::npos);
  EXPECT_NE(text.find(U8(0x4E00 + 2599)), std::string::npos);
  EXPECT_NE(text.find(U8(0x4E00 + 2999)), std::string::npos);
  EXPECT_NE(More(w), KV_OK);

  Menu(26, "2501");
  w = Opened();
  // From 2501 the page is exactly full, 2501 to 3000, and must still be known as the last one:
  // completeness can't be judged from a short page alone.
  EXPECT_EQ(Count(WjContents(w), "\n"), 500u);
  EXPECT_NE(More(w), KV_OK);
  EXPECT_TRUE(WjUses(w)->complete);

  Menu(26, "1");
  w = Opened();
  ASSERT_EQ(More(w), KV_OK);
  text = WjContents(w);
  // Two pages of 500 reach rank 1000, which is U+4E00 + 999. Ranks remain after it, so the list
  // must not be marked complete.
  EXPECT_EQ(Count(text, "\n"), 1000u);
  EXPECT_NE(text.find(U8(0x4E00 + 999)), std::string::npos);
  EXPECT_FALSE(WjUses(w)->complete);
}

TEST_F(DictListTest, AShortFrequencyFileIsReportedAndOpensNothing) {
  // One character short of 3000, the nearest count that must be refused.
  WriteText("mostused.kivaro", MostUsed(2999));
  Menu(26, "1");
  EXPECT_EQ(VVCurrent(), doc_);
  std::vector<std::string> reports = ShowReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("mostused.kivaro"), std::string::npos) << reports[0];
}

TEST_F(DictListTest, UnicodePromptTakesHexadecimalWithOrWithoutItsPrefix) {
  for (const char *typed : {"0x4e00", "U+4E00", "4E00"}) {
    Menu(28, typed);
    Wenjian *w = Opened();
    ASSERT_NE(w, nullptr) << typed;
    EXPECT_STREQ(WjTitle(w), "List Characters by Unicode");
    // rfind with position 0 can match only at the very beginning, so comparing with 0 tests what
    // the text starts with. The same idiom is used throughout these tests.
    EXPECT_EQ(WjContents(w).rfind("4E00:\t\xE4\xB8\x80 \t4E01:\t", 0), 0u) << typed;
  }
  Menu(28, "\xE4\xB8\xAD");  // a character opens the list at it
  EXPECT_EQ(WjContents(Opened()).rfind("4E2D:\t\xE4\xB8\xAD", 0), 0u);
}

TEST_F(DictListTest, UnicodePageReachingTheLastCodePointCompletesTheList) {
  Menu(28, "10FF80");
  Wenjian *w = Opened();
  std::string text = WjContents(w);
  // From 10FF80 to 10FFFF there are 128 code points, four to a line, which makes 32 lines.
  EXPECT_EQ(Count(text, "\n"), 32u);
  EXPECT_NE(text.find("10FFFF:\t\xEF\xBF\xBD\n"), std::string::npos);  // a noncharacter shows as U+FFFD
  EXPECT_TRUE(WjUses(w)->complete);
  EXPECT_NE(More(w), KV_OK);
  // Surrogates, tab and line feed are shown as U+FFFD; marks stand on a no-break space.
  ASSERT_EQ(Press("unicode D800"), KV_OK);
  EXPECT_EQ(WjContents(Opened()).rfind("D800:\t\xEF\xBF\xBD", 0), 0u);
  ASSERT_EQ(Press("unicode 0000"), KV_OK);
  // Tabs and line feeds separate the cells and lines of the page, so 0009 and 000A shown as
  // themselves would upset its layout.
  EXPECT_NE(WjContents(Opened()).find("0009:\t\xEF\xBF\xBD \t000A:\t\xEF\xBF\xBD \t000B"), std::string::npos);
  ASSERT_EQ(Press("unicode 0300"), KV_OK);
  EXPECT_EQ(WjContents(Opened()).rfind("0300:\t\xC2\xA0\xCC\x80", 0), 0u);
}

// ---- characters containing components and given characters ------------------------------------------

TEST_F(DictListTest, ComponentQueries) {
  SaveEntries("zidian", CZY_ZIDIAN, {"\xE5\xA5\xBD[hao3] good\n#c\xE5\xA5\xB3\xE5\xAD\x90\n",    // 好 女子
                       "\xE5\xA6\x88[ma1] mother\n#c\xE5\xA5\xB3\xE9\xA9\xAC\n",  // 妈 女马
                       "\xE5\xAD\x97[zi4] word\n#c\xE5\xAE\x80\xE5\xAD\x90\n"});  // 字 宀子
  // A character must contain all the components asked for: 妈 has only 女 and 字 has only 子, so 好
  // alone remains.
  Menu(27, "\xE5\xA5\xB3\xE5\xAD\x90");  // 女子
  Wenjian *w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "Characters containing \xE5\xA5\xB3\xE5\xAD\x90");
  std::string text = WjContents(w);
  EXPECT_NE(text.find("\xE5\xA5\xBD[hao3]"), std::string::npos);
  EXPECT_EQ(text.find("\xE5\xA6\x88"), std::string::npos);
  EXPECT_EQ(text.find("\xE5\xAD\x97"), std::string::npos);
  EXPECT_NE(text.find("End of list. Only one item."), std::string::npos);

  // 好 and 字 contain 子, but one component without a match is enough to empty the result; it doesn't
  // fall back to characters that match in part.
  Menu(27, "\xE5\xAD\x90\xE9\xBE\x98");  // 子 and 龘, which no character contains
  text = WjContents(Opened());
  EXPECT_EQ(text.rfind("Zero entries\n", 0), 0u) << text;
  EXPECT_EQ(text.find("\xE5\xA5\xBD"), std::string::npos);

  // The leading "!!" asks for the direct list, whose lines give a character and its components, as
  // 妈: 女马. The title leaves the marks out and adds "(direct: comps)".
  Menu(27, "!!\xE5\xA5\xB3");
  w = Opened();
  EXPECT_STREQ(WjTitle(w), "Characters containing \xE5\xA5\xB3 (direct: comps)");
  EXPECT_NE(WjContents(w).find("\xE5\xA6\x88: \xE5\xA5\xB3\xE9\xA9\xAC"), std::string::npos) << WjContents(w);

  // Not Chinese: a warning, no window.
  Menu(27, "abc");
  EXPECT_EQ(VVCurrent(), doc_);
  std::vector<std::string> reports = ShowReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("must be Chinese"), std::string::npos);
}

TEST_F(DictListTest, ManyCharactersComeInBatchesOfAHundred) {
  std::vector<std::string> entries;
  // 150 entries sharing the component 口 need more than one batch of a hundred. They begin at
  // U+5000, which the zilist command below relies on.
  for (int i = 0; i < 150; i++) entries.push_back(U8(0x5000 + i) + "[kou3] x\n#c\xE5\x8F\xA3\n");  // 口
  SaveEntries("zidian", CZY_ZIDIAN, entries);
  ASSERT_EQ(Press("bz \xE5\x8F\xA3"), KV_OK);
  Wenjian *w = Opened();
  // Opening loads the whole list.
  std::string text = WjContents(w);
  EXPECT_EQ(Count(text, "[kou3]"), 150u) << text;
  EXPECT_NE(text.find("End of list. Total 150 items."), std::string::npos);
  // With the whole list loaded, the text's record holds no object for a further batch.
  EXPECT_EQ(UUGetObject(WjUses(w)), nullptr);

  // These are U+5000 and U+5001, the first two entries saved above, so two lines with [kou3] are
  // expected.
  ASSERT_EQ(Press("zilist \xE5\x80\x80x\xE5\x80\x81"), KV_OK);  // 倀 and 倁; the x is passed over
  w = Opened();
  EXPECT_STREQ(WjTitle(w), "List");
  EXPECT_EQ(Count(WjContents(w), "[kou3]"), 2u);
  // Without a Chinese character the command still succeeds and opens a window, unlike the
  // component prompt, which warns and opens none.
  ASSERT_EQ(Press("zilist abc"), KV_OK);
  EXPECT_EQ(WjContents(Opened()), "Empty List\n");
}

// ---- word lists ---------------------------------------------------------------------------------------

class WordListTest : public DictListTest {
 protected:
  // Builds one record: the pinyin line, then the labelled lines, with the serial last. A negative
  // frequency leaves out the freq line altogether, while 0 would write one.
  static std::string Word(const std::string &pinyin, const std::string &headword, const std::string &serial,
                          int frequency = -1) {
    std::string e = pinyin + "\nchar " + headword + "\ndf x\n";
    if (frequency >= 0) e += "freq " + std::to_string(frequency) + "\n";
    return e + "ser " + serial + "\n";
  }
};

TEST_F(WordListTest, WordsContainingComeInBatchesWithoutRepeatingTheLastOne) {
  std::vector<std::string> entries;
  for (int i = 0; i < 250; i++) {
    char serial[16];
    snprintf(serial, sizeof serial, "Z%03d", i);
    // At i = 45 the second character is U+4E2D, 中 itself, so the headword is 中中. The counts below
    // hold only if that word is listed once.
    entries.push_back(Word("zhong1 yi1", "\xE4\xB8\xAD" + U8(0x4E00 + i), serial));
  }
  entries.push_back(Word("guo2", "\xE5\x9B\xBD", "G1"));  // 国: not in the list
  SaveEntries("cidian", CZY_CIDIAN, entries);
  // Must be set while the command runs, because opening a window otherwise loads the whole list,
  // and the first size would be 250 instead of 100.
  UUAppendSuspend(OPT_SET);  // batches one at a time
  ASSERT_EQ(Press("zc \xE4\xB8\xAD"), KV_OK);
  UUAppendSuspend(OPT_CLEAR);
  Wenjian *w = Opened();
  EXPECT_STREQ(WjTitle(w), "Words containing \xE4\xB8\xAD");
  std::vector<size_t> sizes = {Serials(WjContents(w)).size()};
  while (More(w) == KV_OK) sizes.push_back(Serials(WjContents(w)).size());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 200, 250})) << WjContents(w);
  std::vector<std::string> serials = Serials(WjContents(w));
  // A set drops repeats, so 250 distinct serials rule out a word shown twice. The two checks after
  // it look at the join between batches, where Z099 ends the first and Z100 begins the second.
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 250u);
  EXPECT_EQ(serials[99], "Z099");
  EXPECT_EQ(serials[100], "Z100");
  EXPECT_NE(WjContents(w).find("End of list."), std::string::npos);
}

TEST_F(WordListTest, EndingWithAndReadingFilters) {
  SaveEntries("cidian", CZY_CIDIAN, {
                          Word("zhong1 guo2", "\xE4\xB8\xAD\xE5\x9B\xBD", "A1"),           // 中国
                          Word("guo2 zhong1", "\xE5\x9B\xBD\xE4\xB8\xAD", "A2"),           // 国中
                          Word("mei3 zhong1", "\xE7\xBE\x8E\xE4\xB8\xAD/\xE5\x9B\xBD", "A3"),  // 美中/国
                          Word("zhong4 du2", "\xE4\xB8\xAD\xE6\xAF\x92", "A4"),            // 中毒
                          Word("da3 zhong4", "\xE6\x89\x93\xE4\xB8\xAD", "A5"),            // 打中
                          // 中心 with one syllable: passed over, and the words after it still come
                          Word("zhong4", "\xE4\xB8\xAD\xE5\xBF\x83", "A6"),
                      });
  ASSERT_EQ(Press("zcend \xE4\xB8\xAD"), KV_OK);
  Wenjian *w = Opened();
  EXPECT_STREQ(WjTitle(w), "Words ending with \xE4\xB8\xAD");
  std::vector<std::string> serials = Serials(WjContents(w));
  // A3 counts because 美中, the form before the slash, ends with 中, although the headword line as a
  // whole ends with 国. Comparing as sets leaves the order of the list open.
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()), (std::set<std::string>{"A2", "A3", "A5"}));

  ASSERT_EQ(Press("zcpy \xE4\xB8\xAD zh\xC3\xB2ng"), KV_OK);
  w = Opened();
  EXPECT_STREQ(WjTitle(w), "Words containing \xE4\xB8\xAD zh\xC3\xB2ng");
  serials = Serials(WjContents(w));
  // The reading must belong to 中 itself: zhong4 stands at its place in 中毒 and 打中, while 中国 has
  // zhong1. A6 has two characters but one syllable, so they can't be paired and it is left out.
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()), (std::set<std::string>{"A4", "A5"}));

  ASSERT_EQ(Press("zcstart \xE4\xB8\xAD"), KV_OK);
  serials = Serials(WjContents(Opened()));
  // No reading is asked for here, so A6 is listed despite its missing syllable.
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()), (std::set<std::string>{"A1", "A4", "A6"}));
}

TEST_F(WordListTest, WordsByFrequencyFromTheMenu) {
  Menu(29);
  Wenjian *w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "Words by Frequency");
  EXPECT_EQ(WjContents(w), "Zero entries\n");

  // F0 gets no freq line and must stay out of the list.
  SaveEntries("cidian", CZY_CIDIAN, {Word("hao3", "\xE5\xA5\xBD", "F2", 20), Word("de5", "\xE7\x9A\x84", "F1", 1),
                       Word("ma3", "\xE9\xA9\xAC", "F0")});
  Menu(29);
  std::vector<std::string> serials = Serials(WjContents(Opened()));
  EXPECT_EQ(serials, (std::vector<std::string>{"F2", "F1"}));  // the higher figure first
}

}  // namespace
