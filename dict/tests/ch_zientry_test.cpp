// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_zientry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "dict/ch_radical.h"
#include "dict/ch_zikana.h"
#include "dict/tests/dict_fixture.h"
#include "lookup/ch_recent.h"
#include "strokes/tests/cdl_fixture.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/displayed_page.h"
#include "windows/ch_disco.h"
#include "windows/ch_show_line.h"

#include <cairo.h>

namespace {

// The text a reader sees: markup tags dropped, a button's value shown.
std::string Visible(const std::string &markup) {
  std::string out;
  for (size_t i = 0; i < markup.size(); i++) {
    if (markup[i] != '<') {
      out += markup[i];
      continue;
    }
    size_t end = markup.find('>', i);
    std::string tag = markup.substr(i, end - i + 1);
    char value[512];
    if (tag.rfind("<qov", 0) == 0 && TagAttrCopy(tag.c_str(), "value", value, sizeof value)) out += value;
    // The loop's i++ then steps past the '>'. A tag that is never closed sets i to the end, so the
    // rest of the text is dropped instead of being shown as characters.
    i = end == std::string::npos ? markup.size() : end;
  }
  return out;
}

// A zidian, cidian and yinghan in a private library, a description store,
// and pages filled as a window's content request fills them.
class ZiEntryTest : public DictLibraryTest {
 protected:
  // Leaves three empty dictionaries, an own description store and no code points shown. The
  // closing assertion keeps a report left by the setup from being taken for one caused by the
  // test.
  void SetUp() override {
    DictLibraryTest::SetUp();
    ZiEntryResetForTest();
    RecentWordsResetForTest();
    OptShowCodePoints(OPT_CLEAR);
    BinCdlSetStore(NewBinCdl());
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    ASSERT_TRUE(ShowReports().empty());
  }
  // Pages live until here because tests go on reading last_ after Fill returns. The Uses is
  // fetched first, detached, and freed after its document, since WjSetUses(w, nullptr) leaves the
  // test as its owner.
  void TearDown() override {
    for (Wenjian *w : pages_) {
      Uses *uses = WjUses(w);
      WjSetUses(w, nullptr);
      WjFree(w);
      UUFree(uses);
    }
    BinCdlSetStore(nullptr);
    ZiEntryResetForTest();
    RecentWordsResetForTest();
    DictLibraryTest::TearDown();
  }
  // Writes into the files SetUp made ("r+b" needs them to exist) and closes both before a page is
  // filled, so that the fill finds the entries on disk. A failed ASSERT leaves this method only;
  // the calling test runs on.
  void SaveZi(const std::vector<std::string> &entries) {
    FILE *data = fopen(Path("zidian.kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path("zidian.kivarotree").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(tree, nullptr);
    for (const std::string &e : entries) {
      DictKeyPair pair;
      DictKeyList *more = DictKeyListNew();
      SaveEntry(tree, data, CZY_ZIDIAN, e, &pair, more);
      DictKeyListFree(more);
    }
    TreeClose(tree);
    fclose(data);
  }
  // A page of the kind for the argument, filled by `fill`; its text.
  std::string Fill(KVStatus (*fill)(Wenjian *), uint32_t kind, const std::string &arg, KVStatus want = KV_OK) {
    Wenjian *w = WjNew();
    pages_.push_back(w);
    Uses *uses = UUNew();
    WjSetUses(w, uses);
    UUSetKind(w, kind);
    // The request is given a pointer into this string. A deque does not move its elements when it
    // grows at the end, so the pointer holds until the test is over.
    args_.push_back(arg);
    UUArgsInit(&request_, kind);
    UUArgsPush(&request_, args_.back().c_str());
    UUSetArgs(uses, &request_);
    EXPECT_EQ(fill(w), want) << arg;
    // request_ is one member used again by every call, so the page must not stay tied to it.
    UUSetArgs(uses, nullptr);
    last_ = w;
    return WjContents(w);
  }
  // Owned here, together with the Uses of each page; TearDown frees both.
  std::vector<Wenjian *> pages_;
  std::deque<std::string> args_;
  UUArgs request_;
  // The page filled last, for tests that ask about its title, flags or key. It is also in pages_,
  // so it must not be freed through this pointer.
  Wenjian *last_ = nullptr;
};

const char kZhong[] = "\xE4\xB8\xAD";  // 中

// A "#i3" line becomes three picture rows, 1/3 to 3/3, while "#i30" is beyond 25 and stays in the
// page as the text it was.
TEST_F(ZiEntryTest, PictureLinesExpandOnlyForOneToTwentyFiveRows) {
  SaveZi({"\xE4\xB8\xAD[zhong1] middle\n#i3\nin the middle\n",           // 中
          "\xE5\xA5\xBD[hao3] good\n#i30\n#c \xE5\xA5\xB3\xE5\xAD\x90\n"});  // 好
  std::string zhong = Fill(ZiFillEntry, 2, kZhong);
  EXPECT_NE(zhong.find("<!#i3><img row='1/3' src='\xE4\xB8\xAD'/>\n<!#i3><img row='2/3' src='\xE4\xB8\xAD'/>\n"
                       "<!#i3><img row='3/3' src='\xE4\xB8\xAD'/>\n"),
            std::string::npos)
      << zhong;
  // The mark does remain inside "<!#i3>", but there a '>' follows it; searching with the newline
  // finds only an unexpanded line.
  EXPECT_EQ(zhong.find("#i3\n"), std::string::npos);
  EXPECT_STREQ(WjTitle(last_), kZhong);
  EXPECT_EQ(UUFlags(WjUses(last_), OPT_QUERY), 1);
  // The key of the page is the character's type-1 key.
  uint8_t key[8];
  int n = ZiMakeKey(key, sizeof key, 0x4E2D);
  // The lengths are asserted equal first, so that memcmp below compares no more bytes than both
  // keys have.
  ASSERT_EQ(UUGetKeyLength(WjUses(last_)), n);
  EXPECT_EQ(memcmp(UUKeyBuffer(WjUses(last_)), key, static_cast<size_t>(n)), 0);

  std::string hao = Fill(ZiFillEntry, 2, "\xE5\xA5\xBD");
  EXPECT_NE(hao.find("#i30\n"), std::string::npos) << hao;
  EXPECT_EQ(hao.find("<img"), std::string::npos);
  EXPECT_NE(Visible(hao).find("components: \xE5\xA5\xB3\xE5\xAD\x90\n"), std::string::npos) << hao;
  EXPECT_TRUE(ShowReports().empty());
}

// A full form's page explains it by its simple form's entry; the simple
// form's top line, standing in for an explanation, shows no abridgment mark.
TEST_F(ZiEntryTest, TheSimpleFormsExplanationShowsNoAbridgmentMark) {
  SaveZi({"\xE8\x9B\x87 [she2] snake @@ [yi2] used in \xE5\xA7\x94\xE8\x9B\x87\n",  // 蛇
          "\xE8\x99\xB5(S\xE8\x9B\x87) [she2] variant\n#s\n"});                      // 虵(S蛇)
  std::string page = Fill(ZiFillEntry, 2, "\xE8\x99\xB5");
  ASSERT_NE(page.find("(Explanation from the entry for the simple form \xE8\x9B\x87:)"), std::string::npos) << page;
  EXPECT_EQ(page.find("@@"), std::string::npos) << page;
  // Text from before the mark has to be there, or a page that left out the simple form's line
  // altogether would pass the check above.
  EXPECT_NE(page.find("\xE8\x9B\x87 [she2] snake"), std::string::npos) << page;
}

// The code "kz" puts the radical line ahead of the entry's top line, and the items it does not
// name follow. Positions in the visible text are compared, so the markup between items does not
// matter.
TEST_F(ZiEntryTest, ItemsFollowTheStoredOrderAndEndWithTheOrderButton) {
  // In a reference the dots part code and place: "KX..0075.010" comes out as the work's label, a
  // colon and "0075.010", and "XH..1234" as another label with "1234".
  SaveZi({"\xE4\xB8\xAD[zhong1] middle\nin the middle\n#y zung1\n#r KX..0075.010 HY..0027.010 XH..1234\n"});
  SetZidianCustomizationCode("kz");
  std::string page = Visible(Fill(ZiFillEntry, 2, kZhong));
  size_t radical = page.find("radical 2 \xE4\xB8\xA8");  // 丨
  size_t top = page.find("\xE4\xB8\xAD[zhong1] middle");
  size_t explanation = page.find("in the middle");
  ASSERT_NE(radical, std::string::npos) << page;
  ASSERT_NE(top, std::string::npos);
  EXPECT_LT(radical, top);
  EXPECT_LT(top, explanation);
  // References with known codes get their work's label; Cantonese is labelled.
  EXPECT_NE(page.find("references: \xE5\xBA\xB7\xE7\x86\x99\xE5\xAD\x97\xE5\x85\xB8:0075.010; "), std::string::npos) << page;
  EXPECT_NE(page.find("\xE7\x8E\xB0\xE4\xBB\xA3\xE6\xB1\x89\xE8\xAF\xAD\xE8\xAF\x8D\xE5\x85\xB8:1234"), std::string::npos);
  EXPECT_NE(page.find("Cantonese: zung1"), std::string::npos);
  EXPECT_NE(page.find("list words containing \xE4\xB8\xAD (most common words first)"), std::string::npos);
  // The literal is split because a \x escape takes in every hex digit after it: unsplit, the "d"
  // of "di" would be read as part of \xAC.
  const std::string last = "\ncustomize order for Z\xC3\xAC" "di\xC7\x8En entry items\n";
  EXPECT_EQ(page.substr(page.size() - last.size()), last);
}

// The same entry is filled twice, without a host and with one. Only the second page may have the
// link, while the web searches are there both times.
TEST_F(ZiEntryTest, TheWebLinksLineLinksOnlyToTheServiceTheUserSet) {
  SaveZi({"\xE5\xA5\xBD[hao3] good\n"});  // 好
  const std::string hao = "\xE5\xA5\xBD";
  ASSERT_EQ(DictWebLinksHost(), nullptr);  // none by default
  std::string page = Fill(ZiFillEntry, 2, hao);
  EXPECT_EQ(page.find("web links"), std::string::npos) << page;
  EXPECT_EQ(page.find("wenti.cgi"), std::string::npos) << page;
  // The web searches stay, on a line of their own.
  EXPECT_NE(Visible(page).find("\nsearch web: Google"), std::string::npos) << page;

  // The host is given with a slash at its end, and the link still has a single one before
  // "cgi-bin". The character is passed as its code point in hex, U_597D for 好.
  ASSERT_EQ(DictWebLinksSetHost("https://chars.example/"), KV_OK);
  page = Fill(ZiFillEntry, 2, hao);
  EXPECT_NE(page.find("<a href='https://chars.example/cgi-bin/wenti.cgi?wenti=U_597D' gloss='press for Kivaro "
                      "web links'>web links for \xE2\x80\x98" + hao + "\xE2\x80\x99</a>; search web: "),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("https://www."), std::string::npos) << page;
  // The host outlives the page and the window, so it is taken back for the tests that expect none
  // by default.
  DictWebLinksSetHost(nullptr);
}

TEST_F(ZiEntryTest, SealGlyphsAreNeverLookedUp) {
  // Without the zidian an ordinary character is a database-file error; a
  // seal glyph never reaches the index.
  std::filesystem::remove(Path("zidian.kivarotree"));
  std::string seal = Visible(Fill(ZiFillEntry, 2, "\xF4\x80\x80\x80"));  // U+100000
  // rfind with position 0 can match at the very start only, so this is a test for a prefix; the
  // same form is used for other pages below.
  EXPECT_EQ(seal.rfind("\xF4\x80\x80\x80 (Default Shuowen Seal Glyph)\n", 0), 0u) << seal;
  // With the tree removed, a look-up would have left a report; none pending shows that the index
  // was not asked.
  EXPECT_TRUE(ShowReports().empty());
}

// The description of U+3400 has 丘 as its one component, and the page takes that as "the same
// character as". No zidian entry is saved, so the line does not depend on one.
TEST_F(ZiEntryTest, ACharacterDescribedAsAnotherGetsTheDeprecationLine) {
  Miaomiao *m = NewDesc(0x3400);
  AddComp(m, 0x4E18, 0);  // 丘
  Store(m);
  std::string page = Visible(Fill(ZiFillEntry, 2, "\xE3\x90\x80"));
  EXPECT_NE(page.find("Use of \xE3\x90\x80 [U+3400] (Unihan Duplicate) is deprecated (for most purposes):\n"
                      "   please consider using \xE4\xB8\x98[U+4E18] instead (which is more standard)."),
            std::string::npos)
      << page;
}

// The entry has no "#c" line, so 一 and 十 can only come from the description stored for 王. The
// stroke count is the sum over the components: 1 + 2 = 3.
TEST_F(ZiEntryTest, EntriesWithoutComponentsTakeThemFromTheDescription) {
  StoreStrokes(0x4E00, 1);  // 一
  StoreStrokes(0x5341, 2);  // 十
  Miaomiao *m = NewDesc(0x738B);  // 王 as 一 over 十
  AddComp(m, 0x4E00, 0, 0, 0, 128, 20);
  AddComp(m, 0x5341, 0, 0, 20, 128, 128);
  Store(m);
  SaveZi({"\xE7\x8E\x8B[wang2] king\n"});
  std::string page = Visible(Fill(ZiFillEntry, 2, "\xE7\x8E\x8B"));
  EXPECT_NE(page.find("components: \xE4\xB8\x80\xE5\x8D\x81"), std::string::npos) << page;
  EXPECT_NE(page.find("stroke \xE7\x8E\x8B (3 strokes)"), std::string::npos);
}

TEST_F(ZiEntryTest, CompatibilityCharactersGetTheUnicodePage) {
  std::string f900 = Visible(Fill(ZiFillUnicodeInfo, 33, "\xEF\xA4\x80"));
  EXPECT_NE(f900.find("with Canonical Decomposition to \xE8\xB1\x88 [U+8C48]."), std::string::npos) << f900;
  // The radical is that of the character decomposed to, 豈, which is why the line says where it
  // comes from.
  EXPECT_NE(f900.find("radical 151 \xE8\xB1\x86 (according to the above Unicode Decomposition)"), std::string::npos);
  EXPECT_EQ(WjIsList(last_, OPT_QUERY), 1);
  // A compatibility character asked for as an entry gets the same page.
  EXPECT_EQ(Visible(Fill(ZiFillEntry, 2, "\xEF\xA4\x80")), f900);

  std::string a = Fill(ZiFillUnicodeInfo, 33, "\xEF\xBC\xA1");
  EXPECT_EQ(a.rfind("\xEF\xBC\xA1 [U+FF21] is a (Unicode Compatibility) Full-width Ascii Character corresponding to A [U+0041].\n", 0),
            0u)
      << a;
  // An ordinary letter is a well-formed request with no compatibility page to give, hence
  // KV_NOT_OK and not the KV_ERR_PARAM that ZiFillEntry gives for "a".
  Fill(ZiFillUnicodeInfo, 33, "A", KV_NOT_OK);
}

// Three ways to be no request for a character: a letter that is no hanzi, an empty argument, and
// no document at all.
TEST_F(ZiEntryTest, RequestsThatAreNoCharacterAreRefused) {
  Fill(ZiFillEntry, 2, "a", KV_ERR_PARAM);
  Fill(ZiFillEntry, 2, "", KV_ERR_PARAM);
  EXPECT_EQ(ZiFillEntry(nullptr), KV_ERR_PARAM);
}

TEST_F(ZiEntryTest, SummariesAndTheIndexKeptOpenForARunOfLookUps) {
  SaveZi({"\xE5\xA5\xBD[hao3] good @@ [hao4] like\n", "\xE4\xB8\xAD[zhong1] middle\n"});
  // With rare information hidden, the summary ends before the "@@": the [hao4] reading is left
  // out, and so is the space in front of the mark.
  OptDictHideRareInfo(OPT_SET);
  char summary[100];
  ASSERT_EQ(ZiGetEntrySummary(0x597D, summary, sizeof summary), KV_OK);
  EXPECT_STREQ(summary, "\xE5\xA5\xBD[hao3] good");
  // A hanzi without an entry is still a success, with the bare character as its summary; only
  // something that is no hanzi, such as 'a' below, gives KV_NOT_OK.
  ASSERT_EQ(ZiGetEntrySummary(0x4E00, summary, sizeof summary), KV_OK);  // a hanzi without entry
  EXPECT_STREQ(summary, "\xE4\xB8\x80");
  EXPECT_EQ(ZiGetEntrySummary('a', summary, sizeof summary), KV_NOT_OK);

  KVStatus status;
  // The answer without the cache is kept as the measure: each later answer from the kept tree must
  // be this same position.
  long plain = ZiAskIndex(0x4E2D, &status);
  ASSERT_GE(plain, 0);
  ZiIndexCacheFlag(OPT_SET);
  EXPECT_EQ(ZiAskIndex(0x4E2D, &status), plain);
  EXPECT_EQ(ZiAskIndex(0x4E00, &status), -1);
  // -1 together with KV_OK means that the index was read and has no such character, so callers
  // need the status to tell this from a failed look-up.
  EXPECT_EQ(status, KV_OK);
  // The kept tree answers even once its file is gone; closing it ends that.
  std::filesystem::remove(Path("zidian.kivarotree"));
  EXPECT_EQ(ZiAskIndex(0x4E2D, &status), plain);
  ZiIndexCacheClose();
  // Closing also clears the flag, so the next look-up opens the tree anew and, with the file gone,
  // finds nothing.
  EXPECT_FALSE(ZiIndexCacheFlag(OPT_QUERY));
  EXPECT_EQ(ZiAskIndex(0x4E2D, &status), -1);
  ShowReports();
}

// The last argument picks what is listed: 0 gives a frequency column and the top line, 1 the
// character and its components.
TEST_F(ZiEntryTest, ListsShowTopLinesOrComponents) {
  SaveZi({"\xE5\xA5\xBD[hao3] good @@ [hao4] like\n#c\xE5\xA5\xB3\xE5\xAD\x90\n", "\xE4\xB8\xAD[zhong1] middle\n"});
  Wenjian *list = WjNew();
  uint32_t chars[] = {0x597D, 0x4E2D};
  OptDictHideRareInfo(OPT_SET);
  ASSERT_EQ(ZiListEntries(list, chars, 2, 0), KV_OK);
  // "xxxx" is the column ZiFrequencyColumn gives for values from 0xFF00 up. The "@@" part is
  // missing because rare information is hidden.
  EXPECT_EQ(WjContents(list), "xxxx \xE5\xA5\xBD[hao3] good\nxxxx \xE4\xB8\xAD[zhong1] middle\n");
  WjClear(list);
  ASSERT_EQ(ZiListEntries(list, chars, 2, 1), KV_OK);
  // 中 has no "#c" line here and no stored description to take components from, so 〇 stands in
  // their place.
  EXPECT_EQ(WjContents(list), "\xE5\xA5\xBD: \xE5\xA5\xB3\xE5\xAD\x90\n\xE4\xB8\xAD: \xE3\x80\x87\n");
  WjFree(list);
}

// Values are tried on both sides of each border. Below 40000 the column is a quarter of the value
// (196 gives 49). From there counting starts again at 1: 0xEFFF is 61439, 21439 further on, and
// 21439 / 4 rounded down plus 1 is 5360. From 0xF000 up, marks stand in for numbers.
TEST(ZiFrequency, ColumnsAndLetterNames) {
  struct {
    uint16_t value;
    const char *column;
  } columns[] = {{196, "49   "}, {0, "0    "}, {40000, "1    "}, {0xEFFF, "5360 "},
                 {0xF000, "---- "}, {0xFAFF, "---- "}, {0xFB00, "==== "}, {0xFF00, "xxxx "}, {0xFFFF, "xxxx "}};
  for (auto &c : columns) {
    // Each column is padded with spaces to the same five characters, so that lists line up; the
    // extra byte is for the terminator.
    char buffer[ZI_FREQ_COLUMN + 1];
    ZiFrequencyColumn(c.value, buffer);
    EXPECT_STREQ(buffer, c.column) << c.value;
  }
  char name[64];
  EXPECT_EQ(BopomofoLetterName(0x3105, name, sizeof name), KV_OK);
  EXPECT_STREQ(name, "\xE3\x84\x85 BOPOMOFO LETTER B");
  EXPECT_EQ(BopomofoLetterName(0x312D, name, sizeof name), KV_OK);
  EXPECT_STREQ(name, "\xE3\x84\xAD BOPOMOFO LETTER IH");
  EXPECT_EQ(BopomofoLetterName(0x312E, name, sizeof name), KV_NOT_OK);
  // A refused letter also empties the buffer, so the name from the call before cannot be taken for
  // its own.
  EXPECT_STREQ(name, "");
}

// Each page begins with the character and its kind and has buttons that open text files. A
// character of another script is refused with KV_NOT_OK, a hanzi by the one page and a Latin
// letter by the other.
TEST_F(ZiEntryTest, BopomofoAndKanaPages) {
  std::string b = Fill(ZiFillBopomofo, 19, "\xE3\x84\x85");
  EXPECT_EQ(b.rfind("\xE3\x84\x85 BOPOMOFO LETTER B\n<qov cmd='text bopomofo.kivaro'/>open Bopomofo file\n", 0), 0u) << b;
  EXPECT_EQ(CommandArguments(b), (std::vector<std::string>{"bopomofo.kivaro", "transcriptions.kivaro", "bopomofo_umap.kivaro"}));
  Fill(ZiFillBopomofo, 19, "\xE4\xB8\xAD", KV_NOT_OK);
  std::string a = Fill(ZiFillKana, 45, "\xE3\x81\x82");
  EXPECT_EQ(a.rfind("\xE3\x81\x82 JAPANESE KANA (Hiragana)\n", 0), 0u) << a;
  EXPECT_NE(Fill(ZiFillKana, 45, "\xE3\x82\xA2").find("(Katakana)"), std::string::npos);
  Fill(ZiFillKana, 45, "a", KV_NOT_OK);
}

// The order is a string with each item letter once. It is followed from cleaning, through the
// options written out, to the window where lines are dragged.
TEST_F(ZiEntryTest, ItemOrderIsCleanedStoredAndMovedByDrag) {
  // Cleaning keeps the first place of each known letter and adds the missing ones in standard
  // order. "zz" is thus z and the rest, which is the standard order itself; in "yQ!x" only y is an
  // item, so the other letters follow it.
  EXPECT_EQ(NormalizeZidianCustomizationCode("kz"), "kzapedsvbwinfulrcy");
  EXPECT_EQ(NormalizeZidianCustomizationCode("zz"), ZI_STANDARD_ORDER);
  EXPECT_EQ(NormalizeZidianCustomizationCode("yQ!x"), "yzapedsvbwinfkulrc");
  SetZidianCustomizationCode(ZI_STANDARD_ORDER);
  OptSink sink{WjNew(), nullptr, 0};
  OptWriteAll(&sink);
  // The standard order is written too: restoring the standard options needs it.
  EXPECT_NE(WjContents(sink.document).find(std::string("zidianOrder=") + ZI_STANDARD_ORDER), std::string::npos);
  SetZidianCustomizationCode("kz");
  // Emptied first, so that the search below cannot find the text of the earlier writing.
  WjClear(sink.document);
  OptWriteAll(&sink);
  EXPECT_NE(WjContents(sink.document).find("zidianOrder=kzapedsvbwinfulrcy"), std::string::npos);
  WjFree(sink.document);

  Wenjian *window = WjNew();
  // "r" restores the standard order, which the next check can show because "kz" was set just
  // before.
  ASSERT_EQ(ZiCustomizeCommand(window, "r", nullptr), KV_OK);
  EXPECT_EQ(GetZidianCustomizationCode(), ZI_STANDARD_ORDER);
  std::string text = WjContents(window);
  EXPECT_STREQ(WjTitle(window), "Drag elements up/down to customize order");
  EXPECT_EQ(text.rfind("<qov value=\"(z)\t82", 0), 0u) << text;
  EXPECT_NE(text.find("<qov value=\"(b)\t\xEE\xBF\xBFlist characters"), std::string::npos);
  // A drag of "k" released on the line of "a" puts k in front of a.
  uint32_t kLine = static_cast<uint32_t>(text.find("(k)")), aLine = static_cast<uint32_t>(text.find("(a)"));
  int dragged = ReadZidianCustomizationCode(window, kLine);
  int target = ReadZidianCustomizationCode(window, aLine);
  ASSERT_EQ(dragged, 'k');
  ASSERT_EQ(target, 'a');
  ZidianCustomizationMove(dragged, target);
  // k is taken out of its place behind f and put in front of a: z a p ... f k u becomes z k a p
  // ... f u.
  EXPECT_EQ(GetZidianCustomizationCode(), "zkapedsvbwinfulrcy");
  // A target of 0, which a line without an item gives, moves the dragged item to the end: z leaves
  // the front and comes after y.
  ZidianCustomizationMove('z', 0);
  EXPECT_EQ(GetZidianCustomizationCode(), "kapedsvbwinfulrcyz");
  // A line without an item letter is no drag.
  EXPECT_EQ(ReadZidianCustomizationCode(window, static_cast<uint32_t>(text.find("restore"))), 0);
  ShowReports();
  // "s" sets the order from its argument, cleaned in the same way: the second z and the space are
  // dropped, y follows z, and the rest comes in standard order.
  ASSERT_EQ(ZiCustomizeCommand(window, "s", "zz y"), KV_OK);
  EXPECT_EQ(GetZidianCustomizationCode(), "zyapedsvbwinfkulrc");
  WjFree(window);
}

// Code tables from ICU's converters in the fixture library.
TEST_F(ZiEntryTest, EncodingsLineGivesEveryCodeAndTheUnihanButton) {
  static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
  ASSERT_EQ(CodeTabGbkFromIcu(gb), KV_OK);
  ASSERT_EQ(CodeTabBig5FromIcu(b5), KV_OK);
  // Values are written high byte first whatever the machine's own order: 0x1234 goes out as 12 34.
  // Writing the array as it lies in memory would swap the bytes on a little-endian machine.
  auto write = [&](const char *name, const uint16_t *values, int count) {
    FILE *f = fopen(Path(name).c_str(), "wb");
    for (int i = 0; i < count; i++) {
      fputc(values[i] >> 8, f);
      fputc(values[i] & 0xFF, f);
    }
    fclose(f);
  };
  write("gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
  write("b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
  // Only now, since the tables are read from the two files just written.
  LoadBig5GbkTables();
  Wenjian *w = WjNew();
  ZiWriteCodesLine(w, 0x4E2D);
  std::string line = WjContents(w);
  EXPECT_NE(Visible(line).find("encodings: \xE4\xB8\xAD[U+4E2D] {CJK, Unicode 1.1} (UTF-8: E4_B8_AD) (GB: D6_D0) (Big5: A4_A4) Unihan\n"),
            std::string::npos)
      << line;
  // The Unihan button carries the code point in hex and the character itself, in that order.
  EXPECT_EQ(CommandArguments(line), (std::vector<std::string>{"4E2D", kZhong}));
  WjClear(w);
  ZiWriteCodesLine(w, 0x20000);  // no two-byte GB code: the four-byte one
  // GB 18030 counts U+10000 upwards from 90 30 81 30. Here (0x95 - 0x90) * 12600 + (0x32 - 0x30) *
  // 1260 + (0x82 - 0x81) * 10 + 6 is 65536, and U+10000 plus 65536 is U+20000.
  EXPECT_NE(WjContents(w).find("(UTF-8: F0_A0_80_80) (GB+: 95_32_82_36)"), std::string::npos) << WjContents(w);
  WjFree(w);
  // The tables outlast the test unless they are unloaded, and other pages would then show codes
  // too.
  UnloadBig5GbkTables();
}

// Looks from both ends: from a character to its radical, and from a radical to its run in each
// extension block. 0 stands for "none" in both. U+9FD5 has radical 195 while U+9FD6, just past it,
// has none.
TEST(ZiRadical, RadicalsOfEveryBlock) {
  struct {
    uint32_t cp;
    int radical;
  } cases[] = {{0x4E00, 1},   {0x4E2D, 2},   {0x597D, 38},  {0x884C, 144}, {0x9FA0, 214}, {0x9FA6, 86},
               {0x9FD5, 195}, {0xFA0E, 29},  {0xFA29, 170}, {0xF900, 151}, {0x3400, 1},   {0x20000, 1},
               {0x2A700, 1},  {0x2B740, 1},  {0x2B820, 1},  {0x2A57F, 209}, {0x2AD4A, 66}, {0x2A6D6, 214},
               {0x0041, 0},   {0x9FD6, 0},   {0x2CEA2, 0}};
  for (auto &c : cases) EXPECT_EQ(ZiRadicalOf(c.cp), c.radical) << std::hex << c.cp;
  KXRadicalInfo info;
  ASSERT_EQ(ZiKangxiRadicalInfo(1, &info), KV_OK);
  // The index is the block: 0 is Extension A, 1 is Extension B and 4 is Extension E, and radical 1
  // begins each of them at the block's first code point.
  EXPECT_EQ(info.first[0], 0x3400u);
  EXPECT_EQ(info.first[1], 0x20000u);
  EXPECT_EQ(info.first[4], 0x2B820u);
  ASSERT_EQ(ZiKangxiRadicalInfo(3, &info), KV_OK);
  EXPECT_EQ(info.first[0], 0u);  // radical 3 has no run in Extension A
  ASSERT_EQ(ZiKangxiRadicalInfo(214, &info), KV_OK);
  EXPECT_EQ(info.last[1], 0x2A6D6u);
  // Runs follow one another: each ends just before the next one starts.
  ASSERT_EQ(ZiKangxiRadicalInfo(2, &info), KV_OK);
  KXRadicalInfo next;
  // Radical 4 and not 3, because 3 has no run in Extension A and its first would be 0.
  ZiKangxiRadicalInfo(4, &next);
  EXPECT_EQ(info.last[0] + 1, next.first[0]);
  // 214 is the last radical, so 215 is refused as a parameter and not answered with empty runs.
  EXPECT_EQ(ZiKangxiRadicalInfo(215, &info), KV_ERR_PARAM);
}

}  // namespace

namespace {

// Item a: the cidian entries of the character alone, each as a one-line
// word entry with the button that opens it; words of two characters stay
// out.
TEST_F(ZiEntryTest, CommonWordsAreOneLineMonosyllabicEntries) {
  SaveZi({"\xE5\xA5\xBD[hao3] good\n"});  // 好
  FILE *data = fopen(Path("cidian.kivarodb").c_str(), "r+b");
  TreeHandle *tree = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  ASSERT_NE(data, nullptr);
  ASSERT_NE(tree, nullptr);
  for (const char *e : {"hao3\nchar \xE5\xA5\xBD\ndf good\nser HAO1\n", "hao4\nchar \xE5\xA5\xBD\ndf to like\nser HAO2\n",
                        "hao3 ren2\nchar \xE5\xA5\xBD\xE4\xBA\xBA\ndf good person\nser HR01\n"}) {
    DictKeyPair pair;
    DictKeyPairInit(&pair);
    DictKeyList *more = DictKeyListNew();
    SaveEntry(tree, data, CZY_CIDIAN, e, &pair, more);
    DictKeyListFree(more);
  }
  TreeClose(tree);
  fclose(data);
  // Puts this item ahead of the entry's top line, so that cutting the page there leaves just the
  // word entries and what comes with them.
  SetZidianCustomizationCode("a");
  std::string page = Fill(ZiFillEntry, 2, "\xE5\xA5\xBD");
  std::string head = page.substr(0, page.find("\xE5\xA5\xBD[hao3] good"));
  std::vector<std::string> opened;
  // "HR" is let through as well, so that a button for the two-character word would turn up in the
  // list and fail the comparison.
  for (const std::string &a : CommandArguments(head))
    if (a.rfind("HAO", 0) == 0 || a.rfind("HR", 0) == 0) opened.push_back(a);
  EXPECT_EQ(opened, (std::vector<std::string>{"HAO1", "HAO2"})) << head;
  EXPECT_NE(head.find("press to open this C\xC3\xAD" "di\xC7\x8En monosyllabic entry"), std::string::npos) << head;
  std::string shown = Visible(head);
  EXPECT_NE(shown.find("good"), std::string::npos) << shown;
  EXPECT_NE(shown.find("to like"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("good person"), std::string::npos) << shown;
}

}  // namespace

namespace {

TEST(ZiQuizForm, BracketsAreMaskedAndTheCharactersSyllablesHidden) {
  OptDictHideRareInfo(OPT_SET);
  struct {
    const char *entry;
    int quiz;
    const char *want;
  } cases[] = {
      // The first bracketed part, then the later ones.
      {"好[hao3] good; 好人 hǎorén [hao3ren2] good person", 1, "好[???] good; 好人 ...rén [...] good person"},
      {"好[hao3] good; 好人 hǎorén", 0, "好 good; 好人 ...rén"},
      // One syllable per hanzi is needed, and a tone.
      {"好 good; 好人 hǎo", 0, "好 good; 好人 hǎo"},
      {"好 good; 好人 haoren", 0, "好 good; 好人 haoren"},
      // Each place of the character in the run, separators kept.
      {"好 good; 好好 hǎo-hǎo", 0, "好 good; 好好 ...-..."},
      {"好 good; 你好 nǐhǎo!", 0, "好 good; 你好 nǐ...!"},
      // Other characters' runs are left alone.
      {"好 good; 人 rén", 0, "好 good; 人 rén"},
  };
  for (auto &c : cases) {
    // The entry is changed in place, so the literal has to be copied first.
    std::string entry = c.entry;
    ZiMaskEntryForQuiz(&entry, c.quiz);
    EXPECT_EQ(entry, c.want) << c.entry;
  }
  // The flag is global and set by this test alone, without a fixture to put it back.
  OptDictHideRareInfo(OPT_CLEAR);
}

}  // namespace

namespace {

// A missing file gives an empty string, which callers take to mean that it is not there; binary
// mode keeps the bytes as they are.
std::string HelpText(const std::string &name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/KivaroTushuguan/Help/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every help link a character page writes lands on an anchor of the
// project's own help texts: each reference source has its part.
TEST_F(ZiEntryTest, HelpLinksOfThePageReachTheirAnchors) {
  std::string refs = "\xE4\xB8\xAD[zhong1] middle\n#c \xE5\x8F\xA3\n#y zung1\n#r";  // 中, 口
  // Writes one reference for every source code, with as many dots as the code has letters: two for
  // a code of two, four for a code of four. A code shorter than two would make size() - 2 wrap
  // around.
  for (const std::string &code : ZiReferenceSourceCodes()) refs += " " + code + ".." + std::string(code.size() - 2, '.') + "0001";
  SaveZi({refs + "\n"});
  std::string page = Fill(ZiFillEntry, 2, kZhong);
  std::vector<std::string> links;
  for (const std::string &a : CommandArguments(page))
    if (a.find(".kivaro") != std::string::npos) links.push_back(a);
  // Plain links are gathered next to the buttons. The 6 skips "href='", and the at++ moves past
  // the match so that the search goes on. Web addresses and radforms links are left out, and of a
  // path only the last part is kept.
  for (size_t at = 0; (at = page.find("href='", at)) != std::string::npos; at++) {
    std::string href = page.substr(at + 6, page.find('\'', at + 6) - at - 6);
    if (href.rfind("http", 0) != 0 && href.find(".kivaro") != std::string::npos && href.find("radforms") == std::string::npos)
      links.push_back(href.substr(href.rfind('/') == std::string::npos ? 0 : href.rfind('/') + 1));
  }
  size_t codes = 0;
  for (const std::string &link : links) {
    std::string file = link.substr(0, link.find('#'));
    std::string text = HelpText(file);
    ASSERT_FALSE(text.empty()) << "missing help text " << file;
    // A link without '#' opens the text at its top, so it is enough that the file is there.
    if (link.find('#') == std::string::npos) continue;
    std::string anchor = link.substr(link.find('#') + 1);
    EXPECT_NE(text.find("<a name='" + anchor + "'>"), std::string::npos) << link;
    // Adds 1 for a link to a single source's part; "refs" is the anchor of the references as a
    // whole and belongs to no code.
    codes += file == "references.kivaro" && anchor != "refs";
  }
  // The number must match too: if a source got no link at all, every link found could still be
  // good.
  EXPECT_EQ(codes, ZiReferenceSourceCodes().size()) << page;
  for (const char *file : {"codes.kivaro", "components.kivaro", "yueyu.kivaro"})
    EXPECT_NE(std::find_if(links.begin(), links.end(), [&](const std::string &l) { return l.rfind(file, 0) == 0; }), links.end())
        << file;
  // The seal glyphs' references and components have their parts too.
  EXPECT_NE(HelpText("references.kivaro").find("<a name='sw'>"), std::string::npos);
  EXPECT_NE(HelpText("components.kivaro").find("<a name='sw'>"), std::string::npos);
}

}  // namespace

namespace {

// The text files the bopomofo and kana pages open are shipped: the tables
// written for the project, and those the data builder writes.
TEST_F(ZiEntryTest, TheBopomofoAndKanaPagesOpenShippedTexts) {
  std::string pages = Fill(ZiFillBopomofo, 19, "\xE3\x84\x85") + Fill(ZiFillKana, 45, "\xE3\x81\x82");
  size_t opened = 0;
  for (const std::string &a : CommandArguments(pages)) {
    // The length is checked first because size() - 7 would wrap around for a shorter argument; 7
    // is the length of ".kivaro".
    if (a.size() < 7 || a.compare(a.size() - 7, 7, ".kivaro") != 0) continue;
    std::string project = std::string(KV_TEST_DATA_DIR) + "/KivaroTushuguan/Text/" + a;
    std::string built = std::string(KV_TEST_DATA_DIR) + "/dict/fixture/expected/" + a;
    EXPECT_TRUE(std::filesystem::exists(project) || std::filesystem::exists(built)) << a;
    opened++;
  }
  // The bopomofo page alone opens three texts, so a fourth means that the kana page opens one too.
  EXPECT_GE(opened, 4u) << pages;
  // Each table names its sources; every kana of the basic set has its line.
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/KivaroTushuguan/Text/hankana.kivaro", std::ios::binary);
  std::stringstream kana;
  kana << in.rdbuf();
  EXPECT_NE(kana.str().find("Source: "), std::string::npos);
  for (const char *k : {"\xE3\x81\x82 \xE5\xAE\x89", "\xE3\x82\xA2 \xE9\x98\xBF", "\xE3\x82\x92 \xE9\x81\xA0"})  // あ安 ア阿 を遠
    EXPECT_NE(kana.str().find(k), std::string::npos) << k;
  std::ifstream inB(std::string(KV_TEST_DATA_DIR) + "/KivaroTushuguan/Text/bopomofo_umap.kivaro", std::ios::binary);
  std::stringstream bopomofo;
  bopomofo << inB.rdbuf();
  EXPECT_NE(bopomofo.str().find("Source: "), std::string::npos);
  // All 41 letters from U+3105 to U+312D. The newline before and the tab after make each one the
  // first field of its own line, not a mention somewhere in the text.
  for (uint32_t letter = 0x3105; letter <= 0x312D; letter++) {
    char b[8];
    Utf8EncodeZ(letter, b);
    EXPECT_NE(bopomofo.str().find(std::string("\n") + b + "\t"), std::string::npos) << std::hex << letter;
  }
}

// What the display makes of each line of a text: the characters it shows
// as text, and how many big-character cells it draws.

// Big characters of a character page are big-character elements the
// display draws, never tags shown as text.
TEST_F(ZiEntryTest, BigCharacterRowsAreDrawnAsBigCharactersNotAsTags) {
  // One, three and seven characters, so that rows of different widths are tried.
  for (std::vector<uint32_t> variants : {std::vector<uint32_t>{0x597D}, {0x767C, 0x9AEE, 0x53D1},
                                        {0x4E00, 0x4E01, 0x4E02, 0x4E03, 0x4E04, 0x4E05, 0x4E06}}) {
    Wenjian *w = WjNew();
    ZiWriteBigRows(w, variants.data(), static_cast<int>(variants.size()));
    std::string page = WjContents(w);
    DisplayedPage shown = DisplayPage(page);
    EXPECT_EQ(shown.text.find('<'), std::string::npos) << shown.text;
    EXPECT_EQ(shown.text.find("big"), std::string::npos) << shown.text;
    // Every character in each of its rows.
    EXPECT_EQ(shown.bigCells % static_cast<int>(variants.size()), 0) << page;
    // At least two rows for each set. It also rules out 0 cells, which the check for a multiple
    // would let pass.
    EXPECT_GE(shown.bigCells, 2 * static_cast<int>(variants.size())) << page;
    WjFree(w);
  }
}

}  // namespace
