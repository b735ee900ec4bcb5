// SPDX-License-Identifier: GPL-3.0-or-later
// English look-ups, alphabetical pages and part-of-speech links on fixture
// dictionaries written through the dictionary writers; windows opened as
// users open them (List menu with its prompts, buttons, links, a click with
// the hand tool in a text).
#include "lookup/ch_eng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "documents/ch_open.h"
#include "lookup/ch_abbrev.h"
#include "lookup/ch_abcpage.h"
#include "lookup/ch_recent.h"
#include "lookup/tests/lookup_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_instant.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// With the five English entries of EngTest this makes 305 words, which must fill two pages of
// DICT_ABC_PAGE and leave a short third. Check the page-by-page test before changing either
// number.
constexpr int kManyWords = 300;

// The serial numbers of the "yh" buttons of a page, in order.
std::vector<std::string> EngSerials(const std::string &text) {
  std::vector<std::string> out;
  for (size_t at = text.find("cmd='yh "); at != std::string::npos; at = text.find("cmd='yh ", at + 1)) {
    // Skips the 8 bytes of "cmd='yh "; the serial ends before the next single quote, so "cmd='yh
    // LOVE1'" gives "LOVE1".
    size_t start = at + 8;
    out.push_back(text.substr(start, text.find('\'', start) - start));
  }
  return out;
}

// The text without the marks of new records (every fixture record is one).
std::string Plain(std::string text) {
  // Has to equal the tag in the page byte for byte, curly quotes included. If the wording of the
  // gloss changes, nothing is removed and the comparisons with plain text fail.
  const std::string mark = "<qov value='+' gloss='\xE2\x80\x9C+\xE2\x80\x9D indicates a new or changed entry (created or "
                           "edited by the user)'>";
  // Each pass shortens the text by one mark and searches again from the beginning, so the loop
  // ends when none is left.
  for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
  return text;
}

// Read by the hook below, which has no other way to get at the test's answer; Menu sets it before
// sending its event.
std::string gEngAnswer;
// Answers before it returns, so the command that asked has gone on with the answer by the time
// HandleMenuEvent comes back to Menu.
void EngAnswerPrompt(const char *, const char *, const char *, UUPromptDone done, void *data) {
  done(KV_OK, gEngAnswer.c_str(), data);
}

// Each test gets small English, Chinese and abbreviation dictionaries, and a document window from
// which commands start. The entries are chosen for the cases the tests need, so changing one
// alters the expected counts and orders elsewhere.
class EngTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    UUSetPromptHook(EngAnswerPrompt);
    // Here "love" has two parts of speech, "lovely" extends it, "china" and "China" differ only in
    // case and so give two hits, and "2fly" begins with a homograph number.
    SaveEntries("yinghan", CZY_YINGHAN, {
        "love\nps   v.\ndf   \xC3\xA0i [\xE7\x88\xB1]; ch\xC7\x92ng [\xE5\xAE\xA0]\nps   n.\n"
        "df   \xC3\xA0iq\xC3\xADng [\xE7\x88\xB1\xE6\x83\x85]\nser   LOVE1\n",
        "lovely\nps   adj.\ndf   k\xC4\x9B'\xC3\xA0i [\xE5\x8F\xAF\xE7\x88\xB1]\nser   LOVELY1\n",
        "china\nps   n.\ndf   c\xC3\xADq\xC3\xAC [\xE7\x93\xB7\xE5\x99\xA8]\nser   CHINA1\n",
        "China\nps   n.\ndf   Zh\xC5\x8Dnggu\xC3\xB3 [\xE4\xB8\xAD\xE5\x9B\xBD]\nser   CHINA2\n",
        "2fly\nps   v.\ndf   f\xC4\x93i [\xE9\xA3\x9E]\nser   FLY2\n",
    });
    SaveEntries("cidian", CZY_CIDIAN, {
        "zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\nps v./n.\ndf China\nser ZG01\n",
        "hao3\nchar \xE5\xA5\xBD\nps adj.\ndf good\nser HAO1\n",
        "ai4\nchar \xE7\x88\xB1\ndf to love\nser AI01\n",
    });
    // "v." is in both abbreviation databases with different texts: the ab_ce record ends with
    // pinyin and the ab_ec record doesn't. The text shown therefore tells which database answered.
    MakeAbbreviations("ab_ce", PS_KEY_CE,
                      {{"v.", "v. = verb = \xE5\x8A\xA8\xE8\xAF\x8D d\xC3\xB2ngc\xC3\xAD"},
                       {"n.", "n. = noun = \xE5\x90\x8D\xE8\xAF\x8D m\xC3\xADngc\xC3\xAD"},
                       {"adj.", "adj. = adjective = \xE5\xBD\xA2\xE5\xAE\xB9\xE8\xAF\x8D x\xC3\xADngr\xC3\xB3ngc\xC3\xAD"}});
    MakeAbbreviations("ab_ec", PS_KEY_EC,
                      {{"n.c.", "n.c. = countable noun = \xE5\x8F\xAF\xE6\x95\xB0\xE5\x90\x8D\xE8\xAF\x8D"},
                       {"n.u.", "n.u. = uncountable noun = \xE4\xB8\x8D\xE5\x8F\xAF\xE6\x95\xB0\xE5\x90\x8D\xE8\xAF\x8D"},
                       {"v.", "v. = verb = \xE5\x8A\xA8\xE8\xAF\x8D"}});
    doc_ = VVNew(0);
    WjSetTitle(VVWenjian(doc_), "Doc");
    VVSetCurrent(doc_);
  }
  // An abbreviation database: one record each, keyed by the type byte and
  // the abbreviation.
  void MakeAbbreviations(const std::string &name, uint8_t type,
                         const std::vector<std::pair<std::string, std::string>> &records) {
    // The files must exist before they are opened, since fopen with "r+b" updates a file but
    // doesn't create one.
    MakeDictionary(name + ".kivarodb", name + ".kivarotree");
    FILE *data = fopen(Path(name + ".kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path(name + ".kivarotree").c_str());
    ASSERT_TRUE(data && tree);
    for (const auto &r : records) {
      Wenjian *w = WjNew();
      WjAppendStr(w, (r.second + "\n").c_str());
      DictSaveRequest request;
      DictSaveRequestInit(&request, w, tree, data, CZY_CIDIAN);
      // The record is written to the data file first, because the tree entry made below stores the
      // position this call returns.
      long position = DictSaveEntry(&request);
      WjFree(w);
      // The key is the type byte followed directly by the abbreviation, as PS_KEY_EC and then
      // "n.c."; it is passed on with its length. The type byte keeps equal abbreviations of the
      // two kinds apart.
      std::string key(1, (char)type);
      key += r.first;
      ASSERT_EQ(TreeInsert(tree, key.data(), (int)key.size(), (uint32_t)position, 0), 1);
    }
    // Both are closed before a test looks anything up; fclose also writes out the bytes stdio
    // still holds.
    TreeClose(tree);
    fclose(data);
  }
  // Runs the filler of a kind straight on a text, with one argument and no window. The text is
  // cleared first, so what it holds afterwards comes from this request alone, and the filler's own
  // status is returned.
  KVStatus Fill(Wenjian *w, uint32_t kind, const char *argument) {
    WjClear(w);
    UUArgs r;
    UUArgsInit(&r, kind);
    UUArgsPush(&r, argument);
    return UUFill(w, &r);
  }
  // As a user would choose the item with doc_ in front. The answer is stored before the event goes
  // out, since the prompt is answered while the event is being handled.
  void Menu(int tag, const std::string &answer = "") {
    gEngAnswer = answer;
    VVSetCurrent(doc_);
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetOsWin(&e, QiangOsWin(VVQiang(doc_)));
    KESetMenuTag(&e, static_cast<MenuTag>(tag));
    HandleMenuEvent(&e);
  }
  // Null while doc_ is still current, which is how a command that opened no window shows.
  Wenjian *Opened() {
    Vindo *v = VVCurrent();
    return v && v != doc_ ? VVWenjian(v) : nullptr;
  }
  // The line starts as an empty string, so the result is "" if the call writes nothing.
  static std::string RecentTop() {
    char line[128] = "";
    RecentWordsLine(1, line, sizeof line);
    return line;
  }
  Vindo *doc_ = nullptr;
};

// A text with its own record, as a filler gets it.
class EngPageTest : public EngTest {
 protected:
  // The base set-up has to come first, as it writes the dictionaries. The text and its record are
  // made here without a window, so the fixture owns both and must free them itself.
  void SetUp() override {
    EngTest::SetUp();
    w_ = WjNew();
    u_ = UUNew();
    WjSetUses(w_, u_);
  }
  // The record is detached before it is freed, so that the text holds no pointer to it when WjFree
  // runs. The base tear-down comes last, after this fixture's own objects are gone.
  void TearDown() override {
    WjSetUses(w_, nullptr);
    UUFree(u_);
    WjFree(w_);
    EngTest::TearDown();
  }
  std::string Text() { return Plain(WjContents(w_)); }
  Wenjian *w_ = nullptr;
  Uses *u_ = nullptr;
};

TEST_F(EngPageTest, DigitsAloneAreRefusedDigitsWithALetterAreLookedUp) {
  // Refused before anything is written, so the text stays as empty as Fill left it.
  EXPECT_EQ(Fill(w_, 6, "123"), KV_ERR_PARAM);
  EXPECT_EQ(Text(), "");
  ASSERT_EQ(Fill(w_, 6, "12a"), KV_OK);
  // The request was of kind 6, but the text ends up as kind 41. Kind 6 remains only when exactly
  // one entry is found; several hits or none give 41.
  EXPECT_EQ(UUGetKind(w_), 41u);
  EXPECT_STREQ(WjTitle(w_), "12a");
}

TEST_F(EngPageTest, OneHitShowsTheEntryOnOneLine) {
  ASSERT_EQ(Fill(w_, 6, "love"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 6u);
  EXPECT_STREQ(WjTitle(w_), "love");
  char serial[32];
  // With a single hit the record keeps the entry's key, and the serial can be read back from it.
  ASSERT_EQ(UUSerialFromKey(u_, serial, sizeof serial), KV_OK);
  EXPECT_STREQ(serial, "LOVE1");
  std::string first = Text().substr(0, Text().find('\n'));
  // The two ps lines of the entry are joined on one line with a diamond between them, and the
  // square brackets around the characters are dropped.
  EXPECT_EQ(first,
            "love <qov value='v.' band='ps' dict='ec'/> \xC3\xA0i \xE7\x88\xB1; ch\xC7\x92ng \xE5\xAE\xA0 \xE2\x97\x86"
            "<qov value='n.' band='ps' dict='ec'/> \xC3\xA0iq\xC3\xADng \xE7\x88\xB1\xE6\x83\x85");
  EXPECT_NE(Text().find("\t<qov cmd=\"engalpha [love]\""), std::string::npos);
  EXPECT_EQ(RecentTop(), "love");

  // A homograph number shows as a superscript in the title and the entry.
  ASSERT_EQ(Fill(w_, 6, "fly"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 6u);
  // The word is typed without its number and still finds "2fly". The literal is split because "f"
  // is a hexadecimal digit and would otherwise be read as part of the escape before it.
  EXPECT_STREQ(WjTitle(w_), "\xC2\xB2" "fly");
  EXPECT_EQ(Text().rfind("\xC2\xB2" "fly ", 0), 0u);
}

TEST_F(EngPageTest, TwoHitsAreListedWithTheEndLine) {
  ASSERT_EQ(Fill(w_, 6, "china"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 41u);
  // Case is ignored in the look-up, so both entries answer, the lower-case one first.
  EXPECT_EQ(EngSerials(Text()), (std::vector<std::string>{"CHINA1", "CHINA2"}));
  EXPECT_NE(Text().find("End of list. Total 2 items."), std::string::npos);
  EXPECT_EQ(RecentTop(), "china");
}

TEST_F(EngPageTest, AWordNotFoundIsRelatedToAHeadword) {
  // Shortened until a headword answers.
  ASSERT_EQ(Fill(w_, 6, "lovelyness"), KV_OK);
  // Taking letters off the end goes through "lovelynes", "lovelyne" and "lovelyn" to "lovely" and
  // stops at that first answer, without going on to "love".
  EXPECT_EQ(UUGetKind(w_), 41u);
  EXPECT_NE(Text().find("\xE2\x80\x98lovelyness\xE2\x80\x99 might be related to: <qov cmd='yh LOVELY1'/>lovely"),
            std::string::npos)
      << Text();
  // A related word is only a suggestion, so no entry's key is kept in the record.
  EXPECT_EQ(UUGetKeyLength(u_), 0u);
  // The beginning of a headword.
  ASSERT_EQ(Fill(w_, 6, "lovel"), KV_OK);
  // Shortening "lovel" would reach "love" at once, yet LOVELY1 is expected: a headword that begins
  // with the typed text goes before a shortened one.
  EXPECT_NE(Text().find("might be related to: <qov cmd='yh LOVELY1'/>"), std::string::npos) << Text();
  // Nothing related: only the closing buttons follow.
  ASSERT_EQ(Fill(w_, 6, "zebra"), KV_OK);
  EXPECT_EQ(Text().find("might be related"), std::string::npos);
  EXPECT_NE(Text().find("engalpha [zebra]"), std::string::npos);
}

// Looked-up text is outside text: whatever page shows it, it shows as
// text, and the buttons carry it as their argument, never as markup.
TEST_F(EngPageTest, AHostileLookUpShowsItsTextOnEveryPage) {
  // The typed text contains a complete button tag, with single quotes of its own, so it would
  // become a working button if it were copied to a page unchanged.
  const std::string hostile = "zz<qov cmd='helphtml ../../../../tmp/x/evil.desktop'/>";
  // The same text as a page must show it: a zero-width space (E2 80 8B) after "<" keeps "<qov"
  // from being read as a tag, while the reader sees no difference.
  const std::string shown = "zz<\xE2\x80\x8Bqov cmd='helphtml ../../../../tmp/x/evil.desktop'/>";
  // Every page a content request fills (lists, entries, look-ups, searches).
  int pages = 0;
  for (uint32_t kind = 2; kind < UU_KIND_LIMIT; kind++) {
    if (!UUGetFiller(kind)) continue;
    // A text and record of its own for each kind, as each window has.
    Wenjian *w = WjNew();
    Uses *u = UUNew();
    WjSetUses(w, u);
    KVStatus filled = Fill(w, kind, hostile.c_str());
    // Copied out before the text and its record are freed, since the checks below still need it.
    std::string page = WjContents(w);
    WjSetUses(w, nullptr);
    UUFree(u);
    WjFree(w);
    // A kind that refuses this argument leaves no page to check. The count of pages, tested after
    // the loop, makes sure that the loop didn't skip them all.
    if (filled != KV_OK) continue;
    pages++;
    // Goes through every "<" of the page and takes only those that begin a qov or a tag, for which
    // TagMatch gives the length; 0 means plain text.
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
      size_t length = TagMatch(page.c_str() + at, "qov");
      if (!length) length = TagMatch(page.c_str() + at, "a");
      if (!length) continue;
      std::string tag = page.substr(at, length);
      // Starts empty, so a tag without a cmd attribute passes the comparison below.
      char cmd[1024] = "";
      TagAttrCopy(tag.c_str(), "cmd", cmd, sizeof cmd);
      EXPECT_NE(strncmp(cmd, "helphtml", 8), 0) << "kind " << kind << ": a live button " << tag;
      // The typed text's own quote and tag ending, found unchanged inside a tag, would mean that
      // the text had closed the attribute early.
      EXPECT_EQ(tag.find("evil.desktop'/>"), std::string::npos) << "kind " << kind << ": " << tag;
    }
    for (const std::string &arg : CommandArguments(page)) {
      if (arg.find("evil") != std::string::npos) {
        // Buttons must hand on exactly what was typed, without the zero-width space: the form for
        // showing and the form for arguments are different.
        EXPECT_EQ(arg, hostile) << "kind " << kind;
      }
    }
  }
  EXPECT_GT(pages, 0);
  // The English look-up's page names the text as typed.
  ASSERT_EQ(Fill(w_, 6, hostile.c_str()), KV_OK);
  std::string page = WjContents(w_);
  EXPECT_NE(page.find("\xE2\x80\x98" + shown + "\xE2\x80\x99 is not a headword of the English dictionary."),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("search files for \xE2\x80\x98" + shown + "\xE2\x80\x99"), std::string::npos) << page;
  std::vector<std::string> args = CommandArguments(page);
  // At least four buttons of this page take the typed text as their argument, each giving back the
  // original bytes.
  EXPECT_GE(std::count(args.begin(), args.end(), hostile), 4) << page;
}

TEST(EngShortening, WholeCharactersAndNeverUnderThreeBytes) {
  // Feeds each length back in until the function returns 0, which gives the whole series of tries
  // for a word.
  auto tries = [](const std::string &word) {
    std::vector<std::string> out;
    for (int n = EngShortenedLength(word.c_str(), (int)word.size()); n > 0; n = EngShortenedLength(word.c_str(), n))
      out.push_back(word.substr(0, (size_t)n));
    return out;
  };
  // Six bytes go to 5, 4 and 3 and stop there, since 2 is under the limit.
  EXPECT_EQ(tries("lovely"), (std::vector<std::string>{"lovel", "love", "lov"}));
  // The accented letter takes two bytes, so the step goes from 5 bytes to 3; stopping at 4 would
  // cut it in half.
  EXPECT_EQ(tries("caf\xC3\xA9s"), (std::vector<std::string>{"caf\xC3\xA9", "caf"}));
  // Four bytes become 3, and dropping the accented letter next would leave 1, so there is a single
  // try. The literal is split to keep "a" out of the escape.
  EXPECT_EQ(tries("r\xC3\xA9" "a"), (std::vector<std::string>{"r\xC3\xA9"}));
  EXPECT_EQ(tries("abc"), std::vector<std::string>{});
}

TEST_F(EngPageTest, DefinitionsUnderTheDisplaySwitches) {
  struct {
    const char *name;
    int hideHanzi, hidePinyin;
    const char *shown;
  } cases[] = {
      {"hanzi hidden", 1, 0, "\xC3\xA0i; ch\xC7\x92ng"},
      {"pinyin hidden", 0, 1, "\xE7\x88\xB1; \xE5\xAE\xA0"},
      {"neither", 0, 0, "\xC3\xA0i \xE7\x88\xB1; ch\xC7\x92ng \xE5\xAE\xA0"},
  };
  Wenjian *entry = WjNew();
  // The entry is built in memory in the stored form, number and brackets included, so the
  // formatter is tested without a look-up.
  WjAppendStr(entry, "2love\ndf   \xC3\xA0i [\xE7\x88\xB1]; ch\xC7\x92ng [\xE5\xAE\xA0]\nser   L\n");
  for (const auto &c : cases) {
    DictHideFlags switches;
    DictHideFlagsInit(&switches);
    switches.hideHanzi = c.hideHanzi;
    switches.hidePinyin = c.hidePinyin;
    WjClear(w_);
    // The superscript takes two bytes and "love" four, so with the closing zero the headword needs
    // 7 of these 8 bytes.
    char headword[8];
    ASSERT_EQ(EngFormatEntry(entry, w_, headword, sizeof headword, nullptr, 0, ENG_FMT_LIST, &switches), KV_OK);
    EXPECT_EQ(Text(), std::string("\xC2\xB2love ") + c.shown + "\n") << c.name;
    EXPECT_STREQ(headword, "\xC2\xB2love");
  }
  WjFree(entry);
}

TEST_F(EngPageTest, HanziOfADefinitionShowInThePreferredForm) {
  // Each entry names the other form in brackets, F for the full one and S for the simple one. The
  // definition below stores only 爱, so 愛 can be shown only by way of the first of these entries.
  SaveEntries("zidian", CZY_ZIDIAN, {"\xE7\x88\xB1(F\xE6\x84\x9B) [\xC3\xA0i] \xE2\x80\x98love\xE2\x80\x99\n",
                                     "\xE6\x84\x9B(S\xE7\x88\xB1) [\xC3\xA0i] \xE2\x80\x98love\xE2\x80\x99\n"});
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "love\ndf   \xC3\xA0i [\xE7\x88\xB1]\nser   L\n");
  for (int simple : {1, 0}) {
    DictHideFlags switches;
    DictHideFlagsInit(&switches);
    switches.simpleForm = simple;
    WjClear(w_);
    char headword[8];
    ASSERT_EQ(EngFormatEntry(entry, w_, headword, sizeof headword, nullptr, 0, ENG_FMT_LIST, &switches), KV_OK);
    // 爱 as stored in simple form; 愛 in full form.
    EXPECT_EQ(Text(), simple ? "love \xC3\xA0i \xE7\x88\xB1\n" : "love \xC3\xA0i \xE6\x84\x9B\n") << simple;
  }
  WjFree(entry);
}

// ---- alphabetical pages ------------------------------------------------------------------------

class EngListTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    std::vector<std::string> many;
    for (int i = 0; i < kManyWords; i++) {
      // Two letters after "q" count in base 26: 0 gives "qaa", 27 gives "qbb" and 299 gives "qln".
      // The words are all different, already in alphabetical order, and come after the five words
      // of EngTest.
      std::string word = {'q', (char)('a' + i / 26), (char)('a' + i % 26)};
      many.push_back(word + "\ndf   x\nser   Q" + std::to_string(i) + "\n");
    }
    SaveEntries("yinghan", CZY_YINGHAN, many);
  }
};

TEST_F(EngListTest, EnglishWordsPageByPageFromTheListMenu) {
  Menu(30, "a");
  Wenjian *w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UUGetKind(w), 13u);
  EXPECT_STREQ(WjTitle(w), "English words alphabetically");
  std::vector<std::string> all = EngSerials(WjContents(w));
  ASSERT_EQ(all.size(), (size_t)DICT_ABC_PAGE);
  // The number in "2fly" doesn't affect its place: it stands under f, between China and love. Q0
  // is sixth, after the five entries of EngTest.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 6),
            (std::vector<std::string>{"CHINA1", "CHINA2", "FLY2", "LOVE1", "LOVELY1", "Q0"}));
  // Each next page starts right after the last item of the one before; the
  // short last page completes the list.
  ASSERT_EQ(UUAppend(w), KV_OK);
  ASSERT_EQ(UUAppend(w), KV_OK);
  all = EngSerials(WjContents(w));
  ASSERT_EQ(all.size(), (size_t)kManyWords + 5);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  // Index DICT_ABC_PAGE is the first item of the second page. Five other words come before Q0, so
  // its number is 5 less than its index.
  EXPECT_EQ(all[DICT_ABC_PAGE], "Q" + std::to_string(DICT_ABC_PAGE - 5));
  EXPECT_TRUE(WjUses(w)->complete);
  EXPECT_NE(UUAppend(w), KV_OK);

  // The last page, then the page before it.
  ASSERT_EQ(UUStartPagedList(w, UU_PAGE_LAST, nullptr, 1), KV_OK);
  std::vector<std::string> last = EngSerials(WjContents(w));
  // Starting from the end gives a full page of the last DICT_ABC_PAGE items, not the short
  // remainder reached by paging forwards.
  EXPECT_EQ(last, std::vector<std::string>(all.end() - DICT_ABC_PAGE, all.end()));
  uint32_t bytes = 0;
  ASSERT_EQ(UUPrependListPage(w, &bytes), KV_OK);
  std::vector<std::string> two = EngSerials(WjContents(w));
  // The earlier page is put in front of the one already there, so the text now holds the last two
  // pages' worth in order, with nothing missing or repeated at the join.
  EXPECT_EQ(two, std::vector<std::string>(all.end() - 2 * DICT_ABC_PAGE, all.end()));
  EXPECT_GT(EngAlphabeticalPosition(w), 0.5);
}

TEST_F(EngTest, WordsByPinyinFromTheListMenu) {
  Menu(46, "zhongguo");
  Wenjian *w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UUGetKind(w), 18u);
  EXPECT_STREQ(WjTitle(w), "Words by Pinyin");
  std::string text = WjContents(w);
  // Typed without tones or a space, "zhongguo" still finds the word stored as "zhong1 guo2".
  EXPECT_NE(text.find("cmd='ci ZG01'"), std::string::npos) << text;
  EXPECT_TRUE(WjUses(w)->complete);  // nothing after it
  // Pinyin first on each line.
  EXPECT_EQ(Plain(text).rfind("zhong1 guo2 <qov cmd='ci ZG01'", 0), 0u) << text;

  Menu(46, "a");
  // The position is 0 when the list starts at the first word, here ai4, and 1 for "zz", which
  // sorts after every word.
  EXPECT_EQ(DictWordsByPinyinPosition(Opened()), 0);
  EXPECT_NE(WjContents(Opened()).find("cmd='ci AI01'"), std::string::npos);
  Menu(46, "zz");
  EXPECT_EQ(DictWordsByPinyinPosition(Opened()), 1);
}

// ---- parts of speech and grades ------------------------------------------------------------------

TEST_F(EngTest, PartOfSpeechLinksExplainAndOpenTheirPages) {
  char hover[300];
  ASSERT_EQ(BandLinkAction("<qov value='adj.' band='ps'/>", hover, sizeof hover, nullptr, 0), KV_OK);
  // The link names no dictionary, and the answer is the ab_ce record, recognisable by its pinyin;
  // "adj." isn't in ab_ec at all.
  EXPECT_STREQ(hover, "adj. = adjective = \xE5\xBD\xA2\xE5\xAE\xB9\xE8\xAF\x8D x\xC3\xADngr\xC3\xB3ngc\xC3\xAD");
  // The pane over such a link says the same.
  ASSERT_EQ(InstantLookupDescribeLink("<qov value='adj.' band='ps'/>"), KV_OK);
  EXPECT_STREQ(InstantLookupDescription(), hover);

  // A grade with the letters BE gets an added explanation of them, while A1 gets only the common
  // sentence. The braces of the value aren't shown.
  struct {
    const char *tag, *hover;
  } grades[] = {
      {"<qov value='{BE2}' band='gr' />",
       "Grade BE2; BE = Basic English. For explanation, click, or choose Graded Word Lists from the List menu."},
      {"<qov value='{A1}' band='gr' />", "Grade A1. For explanation, click, or choose Graded Word Lists from the List menu."},
  };
  for (const auto &g : grades) {
    ASSERT_EQ(BandLinkAction(g.tag, hover, sizeof hover, nullptr, 0), KV_OK);
    EXPECT_STREQ(hover, g.hover);
  }
  EXPECT_EQ(BandLinkAction("<qov value='n.'/>", hover, sizeof hover, nullptr, 0), KV_NOT_OK);  // no band

  // Several parts at once; "c." after "n.u./" is the countable noun.
  ASSERT_EQ(BandLinkOpen(doc_, 0, "<qov value='n.u./c.' band='ps' dict='ec'/>"), KV_OK);
  Wenjian *w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UUGetKind(w), 37u);
  EXPECT_STREQ(WjTitle(w), "part-of-speech n.u./c.");
  std::string page = WjContents(w);
  // The value is split at the slash. "c." alone has no record, so it takes the "n." of the part
  // before it and is looked up as "n.c.".
  EXPECT_EQ(page.rfind("Part of speech n.u./c. = uncountable noun/countable noun.\n", 0), 0u) << page;
  EXPECT_NE(page.find("<qov band='p' ab='n.c.' dict='ec'/>n.c. = countable noun"), std::string::npos) << page;
  EXPECT_NE(page.find("<qov band='p' list='all' dict='ec'/>List all parts of speech"), std::string::npos);

  // A missing abbreviation offers to make its entry.
  ASSERT_EQ(BandLinkOpen(doc_, 0, "<qov value='x.' band='ps' dict='ec'/>"), KV_OK);
  EXPECT_NE(WjContents(Opened()).find("<qov band='p' create='x.' dict='ec'/>create new entry for \xE2\x80\x98x.\xE2\x80\x99"),
            std::string::npos);

  // The list of them all.
  ASSERT_EQ(BandLinkOpen(doc_, 0, "<qov band='p' list='all' dict='ec'/>"), KV_OK);
  w = Opened();
  EXPECT_EQ(UUGetKind(w), 38u);
  EXPECT_STREQ(WjTitle(w), "Part of Speech abbreviations (English)");
  std::string all = WjContents(w);
  // The abbreviations are listed in alphabetical order: n.c., n.u., v.
  EXPECT_LT(all.find("ab='n.c.'"), all.find("ab='n.u.'"));
  EXPECT_LT(all.find("ab='n.u.'"), all.find("ab='v.'"));
}

TEST_F(EngTest, ClickingAPartOfSpeechInAnEntryOpensItsPage) {
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc_), "ci ZG01", UU_ROW_CHOOSE, 1), KV_OK);
  Vindo *entry = VVCurrent();
  std::string text = WjContents(VVWenjian(entry));
  size_t link = text.find("<qov value='v./n.'");
  ASSERT_NE(link, std::string::npos) << text;
  // The selection has to cover the whole tag, from "<" to just after ">", because
  // HandleClickOnCode is given no tag and works from what is selected.
  WjSetSel(VVWenjian(entry), (uint32_t)link, (uint32_t)text.find('>', link) + 1);
  HandleClickOnCode(nullptr, 0);
  Wenjian *w = VVWenjian(VVCurrent());
  EXPECT_EQ(UUGetKind(w), 37u);
  // The entry's value "v./n." has two parts, and each is explained from its own record.
  EXPECT_EQ(WjContents(w).rfind("Part of speech v./n. = verb/noun.\n", 0), 0u) << WjContents(w);
}

TEST_F(EngTest, EditingAnAbbreviationRecord) {
  ASSERT_EQ(BandLinkOpen(doc_, 0, "<qov value='v.' band='ps' dict='ec'/>"), KV_OK);
  Wenjian *w = Opened();
  ASSERT_EQ(AbbrevReallyEnableEditing(w), KV_OK);
  // Editing replaces the page with the bare record, without heading or buttons. The missing pinyin
  // shows that it comes from ab_ec, as the link's dict='ec' asks.
  EXPECT_EQ(WjContents(w), "v. = verb = \xE5\x8A\xA8\xE8\xAF\x8D\n");
  EXPECT_TRUE(WjEditing(w, OPT_QUERY));
  ASSERT_EQ(BandLinkOpen(doc_, 0, "<qov band='p' list='all' dict='ec'/>"), KV_OK);
  // The list stands for many records, so there is no single one to edit and the call is refused.
  EXPECT_EQ(AbbrevReallyEnableEditing(Opened()), KV_NOT_OK);  // a list
}

// ---- a click in a text ----------------------------------------------------------------------------

TEST_F(EngTest, ClickingAnEnglishWordOpensItsEntryAndAddsItToRecentWords) {
  UUPreferPinyin(OPT_CLEAR);
  Wenjian *w = VVWenjian(doc_);
  WjInsertStr(w, "I love tea");
  WjSetSel(w, 0, 0);
  LAScrollTo(w, 0, 0);
  Disco *disco = VVDisco(doc_);
  // The layout must be up to date before LAGet is asked where the first row starts and before
  // positions are measured; otherwise the click could be aimed at the wrong place.
  ShowLayoutQiang(disco);
  int64_t start = LAGet(w, 0);
  ASSERT_GE(start, 0);
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  // The pen is set to the left edge of the line first, as the x values of the hit test are to be
  // counted from there.
  DiscoSetPenX(disco, ShowLineLeft(disco, w, (uint32_t)start));
  int n = HitTestParsedLine(disco, w, "I love tea", offsets, xs);
  double x = -1;
  for (int i = 0; i < n; i++)
    if (offsets[i] == 3) x = (xs[i] + xs[i + 1]) / 2;  // the "o" of "love"
  ASSERT_GE(x, 0);
  // The top of the first text row plus half a row height puts the click in the middle of the line.
  double y = RowY(disco, VVFirstTextRow(doc_), nullptr) + disco->rowhi / 2.0;
  ToolSetCurrent(TOOL_HAND);
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MOUSE_DOWN);
  KESetOsWin(&e, disco->osWin);
  KESetXY(&e, x, y);
  KESetClicks(&e, 1);
  DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  // The same event is used again with only its type changed, so the button is released exactly
  // where it was pressed and counts as a click, not a drag. The release goes to the mouse tracker.
  KESetType(&e, KV_EV_MOUSE_UP);
  MouseTrackerDispatch(&e);
  MouseTrackerClear();
  // The current tool and the tracker outlive this test's own variables, so both are reset to keep
  // them from affecting the tests that follow.
  ToolResetForTest();
  Wenjian *opened = Opened();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(UUGetKind(opened), 6u);
  EXPECT_STREQ(WjTitle(opened), "love");
  EXPECT_EQ(RecentTop(), "love");
}

}  // namespace
