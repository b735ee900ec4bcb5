// SPDX-License-Identifier: GPL-3.0-or-later
// Instant Look-up over small dictionaries written through the dictionary
// writers: what is looked up for a pointed character, syllable, word or
// link (item identity and entry positions), and the pane's refresh.
#include "windows/ch_instant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/tests/dict_fixture.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "storage/file_stamp.h"
#include "strokes/tests/cdl_fixture.h"
#include "windows/ch_chooser.h"
#include "windows/ch_event.h"
#include "windows/ch_convert.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_markel.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

TEST(InstantLookupChar, DescriptionsOfSymbols) {
  HeadlessSetCommandKey(0);
  struct {
    uint32_t cp;
    const char *text;
  } cases[] = {
      {0x2805, "Braille dots 1 and 3"},
      {0x2800, "Braille space"},
      {0x2807, "Braille dots 1-2-3"},
      {0x2801, "Braille dot 1"},
      {0xD800, "U+D800 High surrogate"},
      {0x4DC0, "U+4DC0 Hexagram symbol from the Book of Changes"},
      {0xFA0E, "U+FA0E Not really a CJK Compatibility Ideograph"},
      {0xFDD0, "U+FDD0 Noncharacter"},
      {0xEFFF, "Triangle button"},
      {0xF0001, "U+F0001 Kivaro (Private-Use) Variation Selector"},
      // Bopomofo letters by the names of the letter table.
      {0x3105, "\xE3\x84\x85 BOPOMOFO LETTER B"},
      {0x312D, "\xE3\x84\xAD BOPOMOFO LETTER IH"},
  };
  char buffer[IL_DESCRIPTION_SIZE];
  for (const auto &c : cases) {
    InstantLookupDescribeChar(c.cp, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << std::hex << c.cp;
  }
  HeadlessSetCommandKey(1);
  InstantLookupDescribeChar(0x2805, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "U+2805 Braille dots 1 and 3");
  InstantLookupDescribeChar(0xD800, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "U+D800 High surrogate");  // the code once
  HeadlessSetCommandKey(0);
}

class InstantLookupTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    InstantLookupResetForTest();
    HeadlessSetCommandKey(0);
    UUInstallFillers();
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    Write("cidian", [&](TreeHandle *t, FILE *d) {
      word4_ = Save(t, d, CZY_CIDIAN, "zhong1 hua2 ren2 min2\nchar 中华人民\ndf Chinese people\nser ZHRM\n");
      word2_ = Save(t, d, CZY_CIDIAN, "hua2 ren2\nchar 华人\ndf ethnic Chinese\nser HR\n");
      Save(t, d, CZY_CIDIAN, "ni3 hao3\nchar 你好\ndf hello\nser NH\n");
    });
    Write("zidian", [&](TreeHandle *t, FILE *d) {
      Save(t, d, CZY_ZIDIAN, "我[wo3] I, me\n");
      Save(t, d, CZY_ZIDIAN, "华[hua2] China\n");
      Save(t, d, CZY_ZIDIAN, "好[hao3][hao4] good\n");
      Save(t, d, CZY_ZIDIAN, "郝[hao3] a surname\n");
    });
    Write("yinghan", [&](TreeHandle *t, FILE *d) {
      bank_ = Save(t, d, CZY_YINGHAN, "bank\ntr 银行\n");
    });
  }
  void TearDown() override {
    InstantLookupResetForTest();
    UUClearFillersForTest();
    DictLibraryTest::TearDown();
  }
  template <typename F> void Write(const std::string &name, F fill) {
    FILE *data = fopen(Path(name + ".kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path(name + ".kivarotree").c_str());
    ASSERT_TRUE(data && tree);
    fill(tree, data);
    TreeClose(tree);
    fclose(data);
  }
  long Save(TreeHandle *t, FILE *d, int kind, const char *text) {
    DictKeyPair pair;
    DictKeyPairInit(&pair);
    DictKeyList *more = kind == CZY_YINGHAN ? nullptr : DictKeyListNew();
    long position = SaveEntry(t, d, kind, text, &pair, more);
    DictKeyListFree(more);
    return position;
  }
  static std::vector<long> Positions() {
    const long *p = nullptr;
    int n = InstantLookupWordPositions(&p);
    return std::vector<long>(p, p + n);
  }
  long word4_ = -1, word2_ = -1, bank_ = -1;
};

TEST_F(InstantLookupTest, PointedCharacterShowsTheLongestWordAroundIt) {
  const char text[] = "我们中华人民很好";
  size_t hua = std::string(text).find("华");
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, hua, 0, -1), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{word4_});  // not 华人 inside it
  EXPECT_EQ(InstantLookupItem(), (uint64_t)word4_);
  EXPECT_NE(std::string(InstantLookupDescription()).find("Chinese people"), std::string::npos);
}

// Of the runs holding the pointed character the longest word wins, and of
// two as long the one that starts later; single-character words only with
// their flag.
TEST_F(InstantLookupTest, LongestWordThenTheLaterStart) {
  long renmin = -1, zhonghuaRen = -1, ren = -1;
  Write("cidian", [&](TreeHandle *t, FILE *d) {
    renmin = Save(t, d, CZY_CIDIAN, "ren2 min2\nchar 人民\ndf the people\nser RM\n");
    zhonghuaRen = Save(t, d, CZY_CIDIAN, "zhong1 hua2 ren2\nchar 中华人\ndf test word\nser ZHR\n");
    ren = Save(t, d, CZY_CIDIAN, "ren2\nchar 人\ndf person\nser R\n");
  });
  InstantLookupResetForTest();
  struct {
    const char *text, *pointed;
    long *word;
  } cases[] = {
      {"我华人民我", "人", &renmin},       // 华人 and 人民: the later start
      {"我华人民我", "华", &word2_},       // only 华人 holds 华
      {"中华人民", "民", &word4_},         // the four beat 人民
      {"中华人我", "人", &zhonghuaRen},    // three beat 华人
      {"中华人我", "中", &zhonghuaRen},
      {"我人我", "人", nullptr},           // a single character is no word...
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    ASSERT_EQ(InstantLookupDescribeText(nullptr, text.c_str(), text.find(c.pointed), 0, -1), KV_OK) << c.text;
    if (c.word)
      EXPECT_EQ(Positions(), std::vector<long>{*c.word}) << c.text << " at " << c.pointed;
    else
      EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x4EBA) << c.text;
  }
  InstantLookupSingleCharWords(OPT_SET);  // ...unless asked for
  const char text[] = "我人我";
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, 3, 0, -1), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{ren});
}

// The words found along a text are remembered, but never past a change of
// the cidian: neither one made while the pane is paused (a saved entry) nor
// one written to the tree file behind its back.
TEST_F(InstantLookupTest, RememberedWordsFollowTheCidian) {
  long settle = FileStampSettleForTest(0);  // the fixture's cidian is new
  const char text[] = "我们中华人民共和国";
  size_t min = std::string(text).find("民");
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, min, 0, -1), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{word4_});

  long longer = -1;
  InstantLookupPause(OPT_SET);
  Write("cidian", [&](TreeHandle *t, FILE *d) {
    longer = Save(t, d, CZY_CIDIAN, "zhong1 hua2 ren2 min2 gong4 he2 guo2\nchar 中华人民共和国\ndf PRC\nser PRC\n");
  });
  InstantLookupPause(OPT_CLEAR);
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, min, 0, -1), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{longer});

  // A later change of the file is seen by its time stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  long we = -1;
  Write("cidian", [&](TreeHandle *t, FILE *d) {
    we = Save(t, d, CZY_CIDIAN, "wo3 men5 zhong1 hua2 ren2 min2 gong4 he2 guo2\nchar 我们中华人民共和国\ndf we of the PRC\nser WPRC\n");
  });
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, min, 0, -1), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{we});
  FileStampSettleForTest(settle);
}

TEST_F(InstantLookupTest, HanziThatStartsNoWordShowsItsCharacter) {
  const char text[] = "我们";
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, 0, 0, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
  EXPECT_NE(std::string(InstantLookupDescription()).find("I, me"), std::string::npos);

  // Without a cidian the character is still described.
  std::filesystem::remove(Path("cidian.kivarotree"));
  InstantLookupResetForTest();
  const char word[] = "中华人民";
  ASSERT_EQ(InstantLookupDescribeText(nullptr, word, 3, 0, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x534E);
  EXPECT_NE(std::string(InstantLookupDescription()).find("China"), std::string::npos);
  EXPECT_TRUE(ShowReports().empty());
}

TEST_F(InstantLookupTest, PinyinSyllableListsItsCharactersAndAWordIsItsCrc) {
  const char text[] = "hǎo ma";
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, 1, 0, -1), KV_OK);
  PinyinCode hao = PinyinParseSyllable("hao3");
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_SYLLABLE + hao);
  std::string d = InstantLookupDescription();
  EXPECT_EQ(d.rfind("hǎo 2 ", 0), 0u) << d;
  EXPECT_NE(d.find("好"), std::string::npos);
  EXPECT_NE(d.find(" / "), std::string::npos);

  const char two[] = "nǐhǎo";
  ASSERT_EQ(InstantLookupDescribeText(nullptr, two, 0, 0, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), (uint64_t)Crc16Update(two, strlen(two), 0));
  EXPECT_NE(std::string(InstantLookupDescription()).find("hello"), std::string::npos);
}

TEST_F(InstantLookupTest, EnglishPhraseFallsBackToItsLeadingWords) {
  const char text[] = "bank holiday";
  int length = 0;
  ASSERT_EQ(PinyinWordAt(text, 0, &length), 0);
  ASSERT_EQ(length, 12);  // the whole phrase is tried first
  ASSERT_EQ(InstantLookupDescribeText(nullptr, text, 0, 0, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), (uint64_t)bank_);
}

TEST_F(InstantLookupTest, LinksAndTheCaret) {
  struct {
    const char *tag;
    const char *text;
  } links[] = {
      {"<a href='https://example.org/'>", "click to visit the website"},
      {"<a href='mailto:me@example.org'>", "click to send email"},
      {"<qov gloss='press to open' cmd='zi 中'/>", "press to open"},
      // A button with no gloss: its label on the row, else its command.
      {"<qov cmd='ey [bank]' shape='6' />list adjacent English words\tmore", "list adjacent English words"},
      {"<qov cmd='tbar'/>", "tbar"},
      {"<qov/>", "Button"},
      {"\xEE\xBF\xBFzi \xE4\xB8\xAD|", "zi \xE4\xB8\xAD"},  // a triangle button's command
  };
  for (const auto &l : links) {
    ASSERT_EQ(InstantLookupDescribeText(nullptr, l.tag, 0, 0, -1), KV_OK);
    EXPECT_STREQ(InstantLookupDescription(), l.text);
  }
  // At the caret a plain ASCII letter says nothing; a hanzi is described.
  EXPECT_EQ(InstantLookupDescribeText(nullptr, "abc", 1, 1, -1), KV_NOT_OK);
  EXPECT_EQ(InstantLookupDescribeText(nullptr, "abc\n", 3, 1, -1), KV_NOT_OK);  // nor a line end
  EXPECT_EQ(InstantLookupDescribeText(nullptr, "a我", 1, 1, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
}

// Tags are markup, not characters, with the Command key held or not: a
// button, link, picture or character drawn by a tag is described as what it
// shows, markup that shows nothing is passed over to what follows it, and
// only a tag that is no markup (shown as its characters) is named by its "<".
TEST_F(InstantLookupTest, MarkupIsDescribedAsWhatItShowsWithTheCommandKeyToo) {
  static const char kLess[] = "U+003C LESS-THAN SIGN";
  static const char kWo[] = "\xE6\x88\x91[wo3] I, me";
  static const char kWoCode[] = "U+6211 \xE6\x88\x91[wo3] I, me";
  const struct {
    const char *text;
    int atCaret;
    const char *plain;    // without the Command key (nullptr: nothing described)
    const char *command;  // with it
  } cases[] = {
      {"<qov gloss='press to open' cmd='zi \xE4\xB8\xAD'/>", 0, "press to open", "press to open"},
      {"<qov cmd='ey [bank]' shape='6' />list adjacent English words", 0, "list adjacent English words",
       "list adjacent English words"},
      {"<a href='https://example.org/'>site</a>", 0, "click to visit the website", "click to visit the website"},
      {"<img src='p.bmp' alt='a map'>", 0, "a map", "a map"},
      // The welcome text's first row, the caret at its start.
      {"<center><b>Welcome to Kivaro</b>", 1, nullptr, "U+0057 LATIN CAPITAL LETTER W"},
      {"<b>\xE6\x88\x91</b>", 0, kWo, kWoCode},
      {"<b>\xE6\x88\x91</b>", 1, kWo, kWoCode},
      {"<!-- a note --><font color='red'>\xE2\x96\xB3</font>", 0, "U+25B3 WHITE UP-POINTING TRIANGLE",
       "U+25B3 WHITE UP-POINTING TRIANGLE"},
      {"<a name='here'>\xE6\x88\x91", 0, kWo, kWoCode},  // a link without an address shows nothing
      {"x</b>\n", 0, nullptr, nullptr},  // offset 1: markup up to the line end
      // Sections shown or hidden by a button.
      {"<hide1>secret</hide>after", 0, "Triangle button: click to show the hidden text",
       "Triangle button: click to show the hidden text"},
      {"<hide0>shown</hide>", 1, "Triangle button: click to hide the text that follows",
       "Triangle button: click to hide the text that follows"},
      {"<hide1 gloss='the answer'>42</hide>", 0, "the answer", "the answer"},
      // Characters drawn stroke by stroke, from a description, or large.
      {"<skdig zi='\xE6\x88\x91'/>", 0, kWo, kWoCode},
      {"<cdl char='\xE6\x88\x91' uni='6211'><stroke type='h' points='0,0 128,128' /></cdl>", 0, kWo, kWoCode},
      {"<cdl char='\xE6\x88\x91' uni='6211'></cdl>", 0, "U+FFFD REPLACEMENT CHARACTER",
       "U+FFFD REPLACEMENT CHARACTER"},  // no strokes: drawn as the replacement character
      {"<big zi='\xE6\x88\x91' row='1/2'>", 0, kWo, kWoCode},
      // No markup: shown as typed.
      {"<big zi='\xE6\x88\x91'>", 0, kLess, kLess},  // no row
      {"<cdl char='x'> no end", 0, kLess, kLess},
      {"<p>", 0, kLess, kLess},
  };
  for (const auto &c : cases) {
    for (int command = 0; command < 2; command++) {
      HeadlessSetCommandKey(command);
      InstantLookupResetForTest();
      size_t offset = c.text[0] == 'x' ? 1 : 0;
      const char *want = command ? c.command : c.plain;
      KVStatus status = InstantLookupDescribeText(nullptr, c.text, offset, c.atCaret, -1);
      std::string got = status == KV_OK && InstantLookupDescription() ? InstantLookupDescription() : "";
      if (!want) {
        EXPECT_TRUE(status != KV_OK || got.empty()) << c.text << " command " << command << ": \"" << got << "\"";
        continue;
      }
      EXPECT_EQ(status, KV_OK) << c.text << " command " << command;
      EXPECT_EQ(got.substr(0, strlen(want)), want) << c.text << " command " << command;
    }
  }
  HeadlessSetCommandKey(0);
  // The caret at the end of a text: the character seen before it, not the
  // ">" of markup that shows nothing.
  const char end[] = "\xE6\x88\x91</b><!-- x -->";
  InstantLookupResetForTest();
  ASSERT_EQ(InstantLookupDescribeText(nullptr, end, strlen(end), 1, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
  EXPECT_EQ(InstantLookupDescribeText(nullptr, "</b>", 4, 1, -1), KV_NOT_OK);
}

// A word is read as its row shows it: styles, fonts and comments inside it
// show nothing and do not cut it, while a button between its characters does.
TEST_F(InstantLookupTest, AWordWrittenAcrossMarkupThatShowsNothingIsOneWord) {
  long bankHoliday = -1;
  Write("yinghan", [&](TreeHandle *t, FILE *d) {
    bankHoliday = Save(t, d, CZY_YINGHAN, "bank holiday\ntr \xE5\x85\xAC\xE5\x81\x87\n");
  });
  InstantLookupResetForTest();
  const char *nihao = "n\xC7\x90h\xC7\x8Eo";  // nǐhǎo
  const struct {
    const char *text, *pointed;
    uint64_t item;
  } cases[] = {
      // 中<b>华人</b>民
      {"\xE4\xB8\xAD<b>\xE5\x8D\x8E\xE4\xBA\xBA</b>\xE6\xB0\x91", "\xE5\x8D\x8E", (uint64_t)word4_},
      {"<font color='red'>\xE4\xB8\xAD\xE5\x8D\x8E</font><!-- x -->\xE4\xBA\xBA\xE6\xB0\x91", "\xE6\xB0\x91",
       (uint64_t)word4_},
      {"\xE4\xB8\xAD<qov cmd='tbar'/>\xE5\x8D\x8E\xE4\xBA\xBA\xE6\xB0\x91", "\xE5\x8D\x8E", (uint64_t)word2_},
      {"<b>bank</b> holiday", "bank", (uint64_t)bankHoliday},
      {"n\xC7\x90<i>h\xC7\x8Eo</i>", "n", (uint64_t)Crc16Update(nihao, strlen(nihao), 0)},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    InstantLookupResetForTest();
    ASSERT_EQ(InstantLookupDescribeText(nullptr, text.c_str(), text.find(c.pointed), 0, -1), KV_OK) << c.text;
    EXPECT_EQ(InstantLookupItem(), c.item) << c.text << ": " << InstantLookupDescription();
  }
}

TEST_F(InstantLookupTest, ClockTagsAndAnnotationChoices) {
  ClocksResetForTest();
  const char clock[] = "<clock value='Tea'>";
  ASSERT_EQ(InstantLookupDescribeText(nullptr, clock, 0, 0, -1), KV_OK);
  EXPECT_STREQ(InstantLookupDescription(), "Tea: Click to start all countdown timers now");
  ClocksStart();
  ASSERT_EQ(InstantLookupDescribeText(nullptr, clock, 0, 0, -1), KV_OK);
  EXPECT_STREQ(InstantLookupDescription(), "Tea: Click to restart all countdown timers");
  ClocksResetForTest();

  // "{a|b}" with annotations on: what follows the brace; off: the brace itself.
  const char choice[] = "{我|wǒ}";
  OptRowFlag(OPT_SET);
  ASSERT_EQ(InstantLookupDescribeText(nullptr, choice, 0, 0, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
  OptRowFlag(OPT_CLEAR);
  ASSERT_EQ(InstantLookupDescribeText(nullptr, choice, 0, 0, -1), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | '{');
}

class InstantPaneTest : public InstantLookupTest {
 protected:
  void SetUp() override {
    InstantLookupTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    HeadlessSetMouse(-100, -100);  // over no window: the caret is described
  }
  void TearDown() override {
    QiangResetForTest();
    StackResetForTest();
    InstantLookupTest::TearDown();
  }
  // The current window, holding `text` with the caret at `caret`, its pane on.
  static Vindo *WindowWithPane(const char *text, uint32_t caret = 0) {
    Vindo *v = VVNew(0);
    if (!v) return nullptr;
    VVSetCurrent(v);
    WjAppendStr(VVWenjian(v), text);
    WjSetSel(VVWenjian(v), caret, caret);
    QiangInstantLookupFlag(VVQiang(v), OPT_SET);
    return v;
  }
  // Draws the window whole into its picture.
  static void DrawWhole(Qiang *q) {
    Disco *disco = QiangDisco(q);
    cairo_t *cr = cairo_create(HeadlessWindowGet(QiangOsWin(q))->surface);
    DiscoBeginDraw(disco, cr, nullptr);
    ShowDrawQiang(disco, nullptr);
    DiscoEndDraw(disco);
    cairo_destroy(cr);
  }
  // Draws the window of v whole, as a redraw after a pointer move does (the
  // pane describes anew), and reads what the pane shows: the text of the
  // cells drawn inside it, a newline between its rows.
  static std::string DrawnPane(Vindo *v) {
    Qiang *q = VVQiang(v);
    struct Reading {
      KVRect pane;
      std::string text;
      double y = -1;
    } reading{*QiangInstantLookupRect(q), "", -1};
    MarkupSetDrawRecorderForTest(
        [](void *data, const MarkupDrawEvent *e) {
          auto *r = static_cast<Reading *>(data);
          if (e->what != MARKUP_DREW_CELL || e->y < r->pane.y || e->y >= r->pane.y + r->pane.height ||
              e->x < r->pane.x || e->x >= r->pane.x + r->pane.width)
            return;
          if (r->y >= 0 && e->y != r->y) r->text += '\n';
          r->y = e->y;
          r->text.append(e->text, e->length);
        },
        &reading);
    DrawWhole(q);
    MarkupSetDrawRecorderForTest(nullptr, nullptr);
    return reading.text;
  }
  // The screen point a little inside the first cell of the display row
  // that begins at the byte offset (the window's frame is SetUp's).
  static bool PointAtRowStart(Vindo *v, uint32_t offset, double *x, double *y) {
    Disco *disco = QiangDisco(VVQiang(v));
    for (int k = 0; LAGet(VVWenjian(v), k) >= 0; k++)
      if (LAGet(VVWenjian(v), k) == (int64_t)offset) {
        *x = 0 + disco->textLeftX + 3;
        *y = 44 + RowY(disco, VVFirstTextRow(v) + k, nullptr) + disco->rowhi / 2.0;
        return true;
      }
    return false;
  }
};

// The pointer over markup is told what is drawn there: a tag as what it
// shows, and in a window whose codes are revealed (the tags drawn as their
// characters) the "<" it points at, with the Command key held or not.
TEST_F(InstantPaneTest, ThePointerOverMarkupIsToldWhatIsDrawnThere) {
  static const char kLess[] = "U+003C LESS-THAN SIGN";
  const struct {
    const char *line;
    const char *shown;     // without the Command key; with it the character's code comes first
    const char *revealed = kLess;
  } cases[] = {
      {"<hide1>secret</hide> after", "Triangle button: click to show the hidden text"},
      {"<hide0>open</hide>", "Triangle button: click to hide the text that follows"},
      {"<skdig zi='\xE6\x88\x91'/> strokes", "\xE6\x88\x91[wo3] I, me"},
      {"<cdl char='\xE6\x88\x91' uni='6211'><stroke type='h' points='0,0 128,128' /></cdl> drawn",
       "\xE6\x88\x91[wo3] I, me"},
      {"<big zi='\xE6\x88\x91' row='1/1'>", "\xE6\x88\x91[wo3] I, me"},
      {"<a href='https://example.org/'>site</a>", "click to visit the website"},
      {"<p>aragraph", kLess},
      // Blank space; the caret, at the end, says nothing: the pane's blank form.
      {"<center>centred", "(Instant Look-up)\n-"},
      // A blank: with the codes revealed it is drawn as a mark.
      {"\t\xE6\x88\x91", "(Instant Look-up)\n-", "U+0009 TAB"},
      // A zero-width space before a character, shown as a blank with the codes.
      {"\xE2\x80\x8B\xE6\x88\x91", "\xE6\x88\x91[wo3] I, me", "U+200B ZERO WIDTH SPACE"},
  };
  std::string text;
  std::vector<uint32_t> starts;
  for (const auto &c : cases) {
    starts.push_back((uint32_t)text.size());
    text += std::string(c.line) + "\n";
  }
  // Strokes of 我 for its stroke-by-stroke drawing.
  BinCdlSetStore(NewBinCdl());
  StoreStrokes(0x6211, 3);
  struct Unload {
    ~Unload() { BinCdlSetStore(nullptr); }
  } unload;
  Vindo *v = WindowWithPane(text.c_str(), (uint32_t)text.size());
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  Disco *disco = QiangDisco(VVQiang(v));
  OsWinShow(QiangOsWin(VVQiang(v)));
  for (int reveal = 0; reveal < 2; reveal++) {
    WjRevealCodes(w, reveal ? OPT_SET : OPT_CLEAR);
    LARelayout(w);
    ShowLayoutQiang(disco);
    for (int command = 0; command < 2; command++) {
      HeadlessSetCommandKey(command);
      for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(std::string(cases[i].line) + (reveal ? ", codes revealed" : "") +
                     (command ? ", the Command key held" : ""));
        double x = 0, y = 0;
        ASSERT_TRUE(PointAtRowStart(v, starts[i], &x, &y));
        HeadlessSetMouse(x, y);
        InstantLookupRefresh();
        std::string want = reveal ? cases[i].revealed : cases[i].shown;
        if (command && !reveal && want.find("[wo3]") != std::string::npos) want = "U+6211 " + want;
        std::string pane = DrawnPane(v);
        EXPECT_EQ(pane.substr(0, want.size()), want) << pane;
      }
    }
  }
  HeadlessSetCommandKey(0);
}

// With the codes revealed a line's end is drawn as a pilcrow: the pointer
// over it is told of the line end, not of the caret somewhere else.
TEST_F(InstantPaneTest, ThePointerOverTheLineEndsMarkIsToldOfTheLineEnd) {
  static const char kText[] = "ab\n\xE6\x88\x91\n";
  Vindo *v = WindowWithPane(kText, (uint32_t)strlen(kText));
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  Qiang *q = VVQiang(v);
  Disco *disco = QiangDisco(q);
  OsWinShow(QiangOsWin(q));
  double x = -1, y = 0;
  for (int reveal = 1; reveal >= 0; reveal--) {
    SCOPED_TRACE(reveal ? "codes revealed" : "codes hidden");
    WjRevealCodes(w, reveal ? OPT_SET : OPT_CLEAR);
    LARelayout(w);
    ShowLayoutQiang(disco);
    // Where the first row's line end is drawn as its mark.
    struct Mark {
      double x = -1, width = 0;
    } mark;
    MarkupSetDrawRecorderForTest(
        [](void *data, const MarkupDrawEvent *e) {
          auto *m = static_cast<Mark *>(data);
          if (e->what == MARKUP_DREW_PILCROW && e->offset == 2 && m->x < 0) *m = {e->x, e->width};
        },
        &mark);
    DrawWhole(q);
    MarkupSetDrawRecorderForTest(nullptr, nullptr);
    if (reveal) {
      ASSERT_GE(mark.x, 0) << "no pilcrow drawn at the end of the first row";
      double left = 0;
      ASSERT_TRUE(PointAtRowStart(v, 0, &left, &y));
      x = mark.x + mark.width / 2;
    } else {
      EXPECT_LT(mark.x, 0) << "a pilcrow drawn with the codes hidden";
    }
    // Hidden codes: the same place draws nothing, and the caret (at the
    // text's end) says nothing.
    HeadlessSetMouse(x, y);
    InstantLookupRefresh();
    std::string pane = DrawnPane(v);
    std::string want = reveal ? "U+000A LINE FEED" : "(Instant Look-up)\n-";
    EXPECT_EQ(pane.substr(0, want.size()), want) << pane;
  }
}

// While the candidate chooser is open the pane describes its candidate;
// once it closes, by any key, the pane goes back to what the pointer or the
// caret shows at once, not at the next move.
TEST_F(InstantPaneTest, TheChoosersCandidateLeavesThePaneWhenItCloses) {
  Vindo *v = WindowWithPane("\xE6\x88\x91\n");
  ASSERT_NE(v, nullptr);
  InstantLookupRefresh();
  ASSERT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
  const uint32_t list[] = {0x4E2D, 0x6587};
  for (uint32_t key : {(uint32_t)KV_KEY_ESCAPE, (uint32_t)KV_KEY_RETURN, (uint32_t)'2'}) {
    SCOPED_TRACE(key);
    ASSERT_NE(ChooseFromListOfHanzi(list, std::size(list)), 0);
    ASSERT_TRUE(ChooserIsOpen());
    EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x4E2D) << InstantLookupDescription();
    ChooserKeyCore(key);
    ASSERT_FALSE(ChooserIsOpen());
    EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211) << InstantLookupDescription();
    KEQueueReset();  // a chosen candidate is typed later: not here
  }
}

// The Command key held names a character's code first; let go, the same
// character is described without it, and each change is redrawn, however
// the description was made before (at the caret or under the pointer).
TEST_F(InstantPaneTest, TheCommandKeyAddsAndTakesTheCodeAtOnce) {
  Vindo *v = WindowWithPane("\xE6\x88\x91", 3);
  ASSERT_NE(v, nullptr);
  OsWin win = QiangOsWin(VVQiang(v));
  OsWinShow(win);
  ShowLayoutQiang(QiangDisco(VVQiang(v)));
  double x = 0, y = 0;
  ASSERT_TRUE(PointAtRowStart(v, 0, &x, &y));
  for (bool pointer : {false, true}) {
    SCOPED_TRACE(pointer ? "under the pointer" : "at the caret");
    HeadlessSetMouse(pointer ? x : -100, pointer ? y : -100);
    HeadlessSetCommandKey(0);
    InstantLookupRefresh();
    for (int command : {1, 0, 1, 0}) {
      SCOPED_TRACE(command ? "the Command key held" : "the Command key up");
      HeadlessSetCommandKey(command);
      HeadlessTakeInvalidations(win);
      InstantLookupRefresh();
      EXPECT_FALSE(HeadlessTakeInvalidations(win).empty()) << "the pane is not redrawn";
      std::string want = command ? "U+6211 \xE6\x88\x91[wo3] I, me" : "\xE6\x88\x91[wo3] I, me";
      std::string pane = DrawnPane(v);
      EXPECT_EQ(pane.substr(0, want.size()), want) << pane;
    }
  }
  HeadlessSetCommandKey(0);
}

// A colour tag still open where a drawing of a window's rows ends (its
// closing tag on a row not drawn) colours neither the pane drawn after
// the rows nor the first rows of the next drawing.
TEST_F(InstantPaneTest, AColourOpenWhereTheRowsEndDoesNotColourWhatIsDrawnNext) {
  Vindo *v = WindowWithPane("plain\n<font color='red'>red\n");
  ASSERT_NE(v, nullptr);
  Qiang *q = VVQiang(v);
  OsWinShow(QiangOsWin(q));
  ShowLayoutQiang(QiangDisco(q));
  InstantLookupRefresh();
  struct Colours {
    KVRect pane;
    uint32_t plain = 0, red = 0, pane_ = 0;
    bool plainSeen = false, redSeen = false, paneSeen = false;
  } c{*QiangInstantLookupRect(q)};
  MarkupSetDrawRecorderForTest(
      [](void *data, const MarkupDrawEvent *e) {
        auto *k = static_cast<Colours *>(data);
        if (e->what != MARKUP_DREW_CELL) return;
        bool inPane = e->y >= k->pane.y && e->y < k->pane.y + k->pane.height;
        if (inPane && !k->paneSeen) k->paneSeen = true, k->pane_ = e->fore;
        std::string cell(e->text, e->length);
        if (!inPane && cell == "p" && !k->plainSeen) k->plainSeen = true, k->plain = e->fore;
        if (!inPane && cell == "r" && !k->redSeen) k->redSeen = true, k->red = e->fore;
      },
      &c);
  for (int drawing = 0; drawing < 2; drawing++) {
    SCOPED_TRACE(drawing ? "the second drawing" : "the first drawing");
    c.plainSeen = c.redSeen = c.paneSeen = false;
    DrawWhole(q);
    ASSERT_TRUE(c.plainSeen && c.redSeen && c.paneSeen);
    EXPECT_NE(c.red, ColorGetNormal()->fg) << "the tag draws no colour";
    EXPECT_EQ(c.plain, ColorGetNormal()->fg);
    EXPECT_EQ(c.pane_, ColorGetNormal()->fg);
  }
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
}

TEST_F(InstantPaneTest, RefreshOverTheSameLinkInvalidatesNothing) {
  Vindo *v = WindowWithPane("<a href='https://example.org/'>site</a> 我\n");
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  Qiang *q = VVQiang(v);
  OsWin win = QiangOsWin(q);
  HeadlessTakeInvalidations(win);
  InstantLookupRefresh();
  EXPECT_STREQ(InstantLookupDescription(), "click to visit the website");
  EXPECT_FALSE(HeadlessTakeInvalidations(win).empty());
  InstantLookupRefresh();
  EXPECT_TRUE(HeadlessTakeInvalidations(win).empty());
  uint32_t at = (uint32_t)std::string(WjContents(w)).find("我");
  WjSetSel(w, at, at);
  InstantLookupRefresh();
  EXPECT_FALSE(HeadlessTakeInvalidations(win).empty());
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
}

// The pane describes anew at every redraw, and a report's box coming and
// going redraws the window under it: a dictionary the pane cannot open is
// reported once, else each report answered brings the next one (and files
// handed to the program wait behind them for good).  A look-up the user
// asks for still reports, and so does the pane once the dictionary has
// been back and is lost again.
TEST_F(InstantPaneTest, ADictionaryThePaneCannotOpenIsReportedOnce) {
  Vindo *v = WindowWithPane("bank\n");
  ASSERT_NE(v, nullptr);
  HeadlessShowPendingReports();
  auto putAway = [&](bool away) {
    DictCloseKeptFiles();
    TreeCloseIdle();
    for (const char *name : {"yinghan.kivarodb", "yinghan.kivarotree"})
      std::filesystem::rename(away ? Path(name) : Path(name) + ".away", away ? Path(name) + ".away" : Path(name));
  };
  putAway(true);
  auto redraw = [] {
    InstantLookupSetItem(nullptr);  // what a redraw of the pane does
    InstantLookupRefresh();
    return HeadlessShowPendingReports();
  };
  std::vector<std::string> first = redraw();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first[0].find("Database file error:|"), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("yinghan"), std::string::npos) << first[0];
  for (int again = 0; again < 2; again++) EXPECT_EQ(redraw(), std::vector<std::string>{}) << again;
  long positions[4];
  EXPECT_EQ(EngLookUpWord("bank", positions, 4, nullptr), 0);
  EXPECT_EQ(HeadlessShowPendingReports(), first);
  putAway(false);
  EXPECT_EQ(redraw(), std::vector<std::string>{});
  EXPECT_EQ(InstantLookupItem(), (uint64_t)bank_);
  putAway(true);
  EXPECT_EQ(redraw(), first);
}

int pausedDuringJob = -1;
void NoteWhetherPaused(WorkJob *) { pausedDuringJob = InstantLookupPause(OPT_QUERY); }
uint32_t NoProgress(WorkJob *) { return 0; }

TEST_F(InstantPaneTest, PaneIsPausedWhileAWorkerJobRuns) {
  Vindo *v = WindowWithPane("我\n");
  ASSERT_NE(v, nullptr);
  RunWithProgress(nullptr, 1, "Searching", nullptr, NoteWhetherPaused, NoProgress, nullptr, nullptr, nullptr);
  EXPECT_EQ(pausedDuringJob, 1);
  EXPECT_EQ(InstantLookupPause(OPT_QUERY), 0);
  // While paused the pane is drawn blank: nothing is looked up.
  InstantLookupPause(OPT_SET);
  InstantLookupSetItem(nullptr);
  InstantLookupDraw(QiangDisco(VVQiang(v)));
  EXPECT_STREQ(InstantLookupDescription(), "");
  InstantLookupPause(OPT_CLEAR);
  InstantLookupDraw(QiangDisco(VVQiang(v)));
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
}

}  // namespace

namespace {

// Over a tool of the toolbar the pane tells what the tool does.
TEST_F(InstantPaneTest, PointerOverTheToolbarShowsTheToolsHelp) {
  Vindo *v = VVNew(0);
  ASSERT_NE(v, nullptr);
  VVSetCurrent(v);
  WjAppendStr(VVWenjian(v), "我\n");
  Disco *disco = QiangDisco(VVQiang(v));
  ShowLayoutQiang(disco);
  double tx = -1, ty = -1;
  const char *want = nullptr;
  for (double y = 1; y < 200 && !want; y += 4)
    for (double x = 1; x < 200 && !want; x += 4) {
      const char *help = ToolbarHelpText(disco, x, y);
      if (help && strcmp(help, "Toolbar") != 0 && strncmp(help, "To move", 7) != 0) {
        want = help;
        tx = x;
        ty = y;
      }
    }
  ASSERT_NE(want, nullptr) << "no tool found";
  std::string expected = want;
  OsWinShow(QiangOsWin(VVQiang(v)));
  HeadlessSetMouse(0 + tx, 44 + ty);  // the window's frame (SetUp)
  ASSERT_EQ(InstantLookupDescribePointer(), KV_OK);
  EXPECT_EQ(std::string(InstantLookupDescription()), expected);
}

// With annotations on, a line holding a group {我|wǒ} takes two rows: the
// upper shows only the annotation above its group, the lower the rest.
TEST_F(InstantPaneTest, TheUpperRowOfAnAnnotatedLineShowsOnlyItsAnnotations) {
  OptRowFlag(OPT_SET);
  struct Off {
    ~Off() { OptRowFlag(OPT_CLEAR); }
  } off;
  const std::string text = "{\xE6\x88\x91|w\xC7\x92} x\n";
  Vindo *v = WindowWithPane(text.c_str(), (uint32_t)text.size());
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  Disco *disco = QiangDisco(VVQiang(v));
  OsWinShow(QiangOsWin(VVQiang(v)));
  ShowLayoutQiang(disco);
  ASSERT_EQ(LAGet(w, 0), 0);
  ASSERT_EQ(LAGet(w, 1), 0);  // the two rows of the line
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  DiscoSetPenX(disco, disco->textLeftX);
  int n = HitTestParsedLine(disco, w, text.c_str(), offsets, xs);
  double groupX = -1, letterX = -1;
  for (int i = 0; i < n; i++) {
    if (offsets[i] == 0) groupX = (xs[i] + xs[i + 1]) / 2;
    if (text[offsets[i]] == 'x') letterX = (xs[i] + xs[i + 1]) / 2;
  }
  ASSERT_GT(groupX, 0);
  ASSERT_GT(letterX, groupX);
  const struct {
    int row;
    double x;
    const char *shown;
  } cases[] = {
      {0, groupX, "w\xC7\x92 1 \xE6\x88\x91"},  // the reading: the characters read so
      {0, letterX, "(Instant Look-up)\n-"},      // blank above the letter: the caret, which says nothing
      {1, groupX, "\xE6\x88\x91[wo3] I, me"},
      {1, letterX, "U+0078 LATIN SMALL LETTER X"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " x " + std::to_string(c.x));
    HeadlessSetMouse(c.x, 44 + RowY(disco, VVFirstTextRow(v) + c.row, nullptr) + disco->rowhi / 2.0);
    InstantLookupRefresh();
    std::string pane = DrawnPane(v);
    EXPECT_EQ(pane.substr(0, strlen(c.shown)), c.shown) << pane;
  }
}

// A redraw that touches only a corner of the pane describes anew; when the
// description changed, the rest of that pane still shows the old one and
// is owed a redraw as well (with the pointer over no window, the pane
// describes the caret).
TEST_F(InstantPaneTest, APaneRedrawnInPartThatDescribesAnewIsRedrawnWhole) {
  // Another window's pane shows the same description.
  Vindo *other = WindowWithPane("");
  ASSERT_NE(other, nullptr);
  OsWin otherWin = QiangOsWin(VVQiang(other));
  OsWinShow(otherWin);
  ShowLayoutQiang(QiangDisco(VVQiang(other)));
  // On a plain letter nothing is described (the pane's blank form); on a
  // rule the pane shows nothing at all.
  OptSeparateWindow(OPT_SET);
  Vindo *v = WindowWithPane("ab\xE6\x88\x91\n<hr>\n", 1);
  OptSeparateWindow(OPT_CLEAR);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(VVQiang(v), VVQiang(other));
  Wenjian *w = VVWenjian(v);
  Qiang *q = VVQiang(v);
  Disco *disco = QiangDisco(q);
  OsWin win = QiangOsWin(q);
  OsWinShow(win);
  ShowLayoutQiang(disco);
  auto draw = [&](const KVRect *area) {
    cairo_t *cr = cairo_create(HeadlessWindowGet(win)->surface);
    KVRect clip = area ? *area : KVRect{0, 0, 0, 0};
    DiscoBeginDraw(disco, cr, area ? &clip : nullptr);
    ShowDrawQiang(disco, area);
    DiscoEndDraw(disco);
    cairo_destroy(cr);
  };
  draw(nullptr);
  EXPECT_STREQ(InstantLookupDescription(), "");
  const KVRect pane = *QiangInstantLookupRect(q);
  const KVRect corner = {pane.x + pane.width - 6, pane.y, 6, 6};
  const KVRect inside = {pane.x + 2, pane.y + 2, pane.width - 4, pane.height - 4};
  auto owedWhole = [&] {
    for (const HeadlessRect &r : HeadlessTakeInvalidations(win))
      if (r.x <= pane.x && r.y <= pane.y && r.x + r.width >= pane.x + pane.width &&
          r.y + r.height >= pane.y + pane.height)
        return true;
    return false;
  };
  const uint32_t rule = 6;
  const struct {
    const char *what;
    uint32_t caret;
    const KVRect *area;
    bool owed;        // this pane, where the redraw did not cover it whole
    bool otherOwed;   // the other window's pane
  } cases[] = {
      {"the caret moved to a hanzi, the pane's corner redrawn", 2, &corner, true, true},
      {"the corner redrawn again, the description as it was", 2, &corner, false, false},
      {"the caret back on a letter, a part within the pane redrawn", 1, &inside, true, true},
      {"the caret on the hanzi, the pane redrawn whole", 2, nullptr, false, true},
      {"the caret on the rule, the pane redrawn whole", rule, nullptr, false, true},
      {"the caret on a letter: the blank form where nothing was shown, the pane's corner redrawn", 1, &corner,
       true, true},
      {"the caret on the rule again, the pane's corner redrawn", rule, &corner, true, true},
  };
  for (const auto &c : cases) {
    WjSetSel(w, c.caret, c.caret);
    HeadlessTakeInvalidations(win);
    HeadlessTakeInvalidations(otherWin);
    draw(c.area);
    EXPECT_EQ(owedWhole(), c.owed) << c.what;
    EXPECT_EQ(!HeadlessTakeInvalidations(otherWin).empty(), c.otherOwed) << c.what;
  }
}

// Over blank space (left of a centred line, past a line's end) the pointer
// describes nothing, and with the caret on a plain letter or a line end the
// pane stays empty.
TEST_F(InstantPaneTest, NothingIsDescribedOverBlankSpace) {
  Vindo *v = WindowWithPane("<center>centred\nab\n");
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  Qiang *q = VVQiang(v);
  Disco *disco = QiangDisco(q);
  OsWinShow(QiangOsWin(q));
  ShowLayoutQiang(disco);
  auto rowMiddle = [&](int k) { return 44 + RowY(disco, VVFirstTextRow(v) + k, nullptr) + disco->rowhi / 2.0; };
  const uint32_t lineEnd = (uint32_t)std::string(WjContents(w)).find("ab\n") + 2;
  struct Case {
    const char *what;
    double x, y;
    uint32_t caret;
  } cases[] = {
      {"left of the centred text", disco->textLeftX + 20.0, rowMiddle(0), 0},
      {"past the end of a line, the caret at its end", disco->textRightX - 40.0, rowMiddle(1), lineEnd},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WjSetSel(w, c.caret, c.caret);
    InstantLookupResetForTest();
    HeadlessSetMouse(c.x, c.y);
    EXPECT_EQ(InstantLookupDescribePointer(), KV_NOT_OK);
    EXPECT_STREQ(InstantLookupDescription(), "");
  }
  // Over the text itself the pointer still describes it.
  HeadlessSetMouse(disco->textLeftX + 2, rowMiddle(1));
  InstantLookupResetForTest();
  EXPECT_EQ(InstantLookupDescribePointer(), KV_OK);
  EXPECT_STRNE(InstantLookupDescription(), "");
}

// A displayed row that ends inside a word: the word is found in the
// window's whole text around the point.
TEST_F(InstantPaneTest, AWordCutByTheRowEndIsFoundAcrossIt) {
  Vindo *v = VVNew(0);
  ASSERT_NE(v, nullptr);
  VVSetCurrent(v);
  Wenjian *w = VVWenjian(v);
  Disco *disco = QiangDisco(VVQiang(v));
  std::string filler;
  for (int i = 0; i < 200; i++) filler += "我";
  WjAppendStr(w, (filler + "\n").c_str());
  ShowLayoutQiang(disco);
  int64_t second = LAGet(w, 1);
  ASSERT_GT(second, 3);
  size_t perRow = (size_t)second / 3;
  // 中 ends the first row; 华人民 begin the second.
  std::string text;
  for (size_t i = 0; i + 1 < perRow; i++) text += "我";
  text += "中华人民";
  for (int i = 0; i < 20; i++) text += "我";
  WjClear(w);
  WjAppendStr(w, (text + "\n").c_str());
  ShowLayoutQiang(disco);
  ASSERT_EQ(LAGet(w, 1), (int64_t)(perRow * 3));
  std::string row = text.substr(perRow * 3);
  size_t ren = row.find("人");
  double y = RowY(disco, VVFirstTextRow(v) + 1, nullptr) + disco->rowhi / 2.0;
  ASSERT_EQ(InstantLookupDescribeText(disco, row.c_str(), ren, 0, -1), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{word2_});  // the row alone: 华人
  InstantLookupResetForTest();
  ASSERT_EQ(InstantLookupDescribeText(disco, row.c_str(), ren, 0, y), KV_OK);
  EXPECT_EQ(Positions(), std::vector<long>{word4_});  // across the row end: 中华人民
}

}  // namespace

namespace {

// Over the candidate chooser the candidate under the pointer is described;
// elsewhere, while it is open, its current candidate.
TEST_F(InstantPaneTest, TheChoosersCandidatesAreDescribed) {
  char text[64] = "\xE6\x88\x91";  // 我, the preview
  uint64_t length = 3, caret = 3;
  int changed = 0;
  CvtTarget t{text, &length, &caret, sizeof text, 3};
  ChooserState *s = ChooserNew(&t, &changed, 1);
  ASSERT_NE(s, nullptr);
  s->chars = {0x6211, 0x534E};  // 我 华
  s->count = 2;
  ASSERT_EQ(ChooserOpen(s), CHOOSER_OPEN);
  const HeadlessWindow *bar = HeadlessWindowGet(ChooserPopup());
  ASSERT_NE(bar, nullptr);
  char cell[16];
  int flag = 0;
  double x = 1;
  while (x < bar->width && (ChooserTextAt(ChooserPopup(), cell, sizeof cell, &flag, x) != KV_OK ||
                            std::string(cell) != "\xE5\x8D\x8E"))
    x += 2;
  ASSERT_LT(x, bar->width) << "no cell shows 华";
  HeadlessSetMouse(bar->x + x, bar->y + bar->height / 2);
  ASSERT_EQ(InstantLookupDescribePointer(), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x534E);
  HeadlessSetMouse(-100, -100);
  ASSERT_EQ(InstantLookupDescribePointer(), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x6211);
  ChooserTerminate();
  CvtClearClient();
}

}  // namespace
