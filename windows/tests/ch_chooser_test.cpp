// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate chooser driven by event records, and Convert on fixture
// dictionaries written through the dictionary writers: words of several
// syllables, the characters of one syllable, stroke counts and the
// same-reading command, in a buffer and in an edited window through the
// dispatch.
#include "windows/ch_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <chrono>
#include <thread>
#include "core/ch_color.h"
#include "textmodel/ch_twxt.h"
#include "windows/ch_sedit.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihua.h"
#include "dict/ch_ciread.h"
#include "dict/ch_ciword.h"
#include "dict/ch_pinyin.h"
#include "dict/tests/dict_fixture.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "storage/file_stamp.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_undo.h"
#include "windows/ch_convert.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_tick.h"
#include "windows/ch_track.h"
#include "windows/ch_vindo.h"
#include "windows/tests/menu_event.h"

namespace {

const char kHao[] = "\xE5\xA5\xBD";     // 好
const char kHao4[] = "\xE5\x8F\xB7";    // 号
const char kHao3b[] = "\xE9\x83\x9D";   // 郝
const char kZhong[] = "\xE4\xB8\xAD";   // 中
const char kGuo[] = "\xE5\x9B\xBD";     // 国

KivaroEvent KeyEvent(uint32_t key, int shift = 0) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_KEY);
  KESetKey(&e, key);
  KESetShift(&e, shift);
  return e;
}

KivaroEvent MouseAt(int kind, double x, double y) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, kind);
  KESetOsWin(&e, ChooserPopup());
  KESetXY(&e, x, y);
  return e;
}

// What a client callback saw.
std::vector<int> results;
int Record(void *, int result) {
  results.push_back(result);
  return result;
}

// A client buffer with "|" for the caret.
struct Buffer {
  char text[512] = {};
  uint64_t length = 0, caret = 0;
  int changed = 0;
  explicit Buffer(const std::string &withCaret) {
    size_t bar = withCaret.find('|');
    std::string t = withCaret.substr(0, bar) + withCaret.substr(bar + 1);
    memcpy(text, t.c_str(), t.size() + 1);
    length = t.size();
    caret = bar;
  }
  std::string Shown() const {
    std::string t(text, length);
    return t.substr(0, caret) + "|" + t.substr(caret);
  }
};

std::string Utf8(uint32_t cp) {
  char b[8];
  int n = Utf8EncodeZ(cp, b);
  return std::string(b, n > 0 ? static_cast<size_t>(n) : 0);
}

class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessReset();
    MouseTrackerClear();
    results.clear();
  }
  void TearDown() override {
    ChooserTerminate();
    CvtClearClient();
    MouseTrackerClear();
    HeadlessReset();
  }
  // Opens a chooser on count characters U+4E00... over the buffer, whose
  // text before the caret is the first one.
  void Open(Buffer *b, size_t count) {
    std::string first = Utf8(0x4E00);
    memcpy(b->text, first.c_str(), first.size() + 1);
    b->length = b->caret = first.size();
    CvtTarget t{b->text, &b->length, &b->caret, sizeof b->text, first.size()};
    ChooserState *s = ChooserNew(&t, &b->changed, 1);
    ASSERT_NE(s, nullptr);
    for (size_t i = 0; i < count; i++) s->chars.push_back(0x4E00 + static_cast<uint32_t>(i));
    s->count = count;
    CvtSetClient(Record, b);
    ASSERT_EQ(ChooserOpen(s), CHOOSER_OPEN);
  }
  static KVStatus Key(uint32_t key, int shift = 0) {
    KivaroEvent e = KeyEvent(key, shift);
    return ChooserHandleEvent(&e, 0);
  }
  static size_t Page() { return ChooserCurrent()->page; }
  static size_t Selected() { return ChooserCurrent()->selected; }
};

TEST_F(ChooserTest, LastPageHoldsTheRestAndADigitBeyondItGoesOnToTheText) {
  Buffer b("|");
  Open(&b, 23);
  EXPECT_EQ(HeadlessWindowGet(ChooserPopup())->title, "Conversion Bar - Kivaro");
  EXPECT_EQ(Key(KV_CMD_DOWN), KV_OK);
  EXPECT_EQ(Key(KV_CMD_DOWN), KV_OK);
  EXPECT_EQ(Page(), 2u);
  EXPECT_EQ(ChooserCurrent()->onPage, 3u);
  EXPECT_EQ(b.Shown(), Utf8(0x4E00 + 20) + "|");
  // Right on the last cell of the last page does nothing; down goes to it.
  EXPECT_EQ(Key(KV_CMD_DOWN), KV_OK);
  EXPECT_EQ(Selected(), 2u);
  EXPECT_EQ(Key(KV_CMD_RIGHT), KV_OK);
  EXPECT_EQ(Selected(), 2u);
  EXPECT_EQ(Key('5'), KV_NOT_OK);  // no fifth cell: closed, the digit goes on
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(results.back(), CHOOSER_NOT_USED);
  EXPECT_EQ(b.Shown(), Utf8(0x4E00 + 22) + "|");  // the preview stays
}

TEST_F(ChooserTest, EscapeAfterPreviewsRestoresTextAndCaret) {
  Buffer b("|");
  Open(&b, 23);
  std::string before = b.Shown();
  Key(KV_CMD_RIGHT);
  Key(KV_CMD_RIGHT);
  Key(KV_CMD_PAGE_DOWN);
  EXPECT_EQ(b.Shown(), Utf8(0x4E00 + 10) + "|");
  EXPECT_EQ(results, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(Key(KV_KEY_ESCAPE), KV_OK);
  EXPECT_EQ(results.back(), CHOOSER_CANCELLED);
  EXPECT_EQ(b.Shown(), before);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_FALSE(HeadlessWindowGet(ChooserPopup())->visible);
}

TEST_F(ChooserTest, MovesAcrossPages) {
  Buffer b("|");
  Open(&b, 23);
  Key(KV_CMD_PAGE_DOWN);
  Key(KV_CMD_PAGE_DOWN);
  Key(KV_CMD_UP);
  EXPECT_EQ(Page(), 1u);
  Key(KV_CMD_LEFT);  // cell 0 of page 2 → cell 9 of page 1
  EXPECT_EQ(Page(), 0u);
  EXPECT_EQ(Selected(), 9u);
  Key(KV_CMD_RIGHT, 1);  // shift-right at the last cell → the last page
  EXPECT_EQ(Page(), 2u);
  EXPECT_EQ(Selected(), 0u);
  Key(KV_CMD_UP, 1);  // shift-up → the first page
  EXPECT_EQ(Page(), 0u);
  EXPECT_EQ(Key(KV_KEY_RETURN), KV_OK);
  EXPECT_EQ(results.back(), CHOOSER_COMMITTED);
  EXPECT_EQ(b.Shown(), Utf8(0x4E00) + "|");
}

TEST_F(ChooserTest, ALetterClosesKeepingThePreview) {
  Buffer b("|");
  Open(&b, 5);
  Key(KV_CMD_RIGHT);
  EXPECT_EQ(Key('a'), KV_NOT_OK);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(b.Shown(), Utf8(0x4E01) + "|");
  EXPECT_EQ(results.back(), CHOOSER_NOT_USED);
}

TEST_F(ChooserTest, ClicksAndHoverUseTheCellsAsDrawn) {
  Buffer b("|");
  Open(&b, 12);
  // Hover help: x = 131 lies in cell 1 (90..134).
  char text[8];
  int flag = -1;
  ASSERT_EQ(ChooserTextAt(ChooserPopup(), text, sizeof text, &flag, 131), KV_OK);
  EXPECT_EQ(std::string(text), Utf8(0x4E01));
  EXPECT_EQ(ChooserTextAt(ChooserPopup(), text, sizeof text, &flag, 45), KV_NOT_OK);
  ASSERT_EQ(ChooserCurrentText(text, sizeof text, &flag), KV_OK);
  EXPECT_EQ(std::string(text), Utf8(0x4E00));
  // A click at x = 91 picks cell 1 when released inside it.
  KivaroEvent down = MouseAt(KV_EV_MOUSE_DOWN, 91, 30);
  EXPECT_EQ(ChooserHandleEvent(&down, 0), KV_OK);
  EXPECT_TRUE(ChooserIsOpen());
  KivaroEvent up = MouseAt(KV_EV_MOUSE_UP, 92, 30);
  MouseTrackerDispatch(&up);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(results.back(), CHOOSER_COMMITTED);
  EXPECT_EQ(b.Shown(), Utf8(0x4E01) + "|");
}

TEST_F(ChooserTest, PageButtonAndCancelByMouse) {
  Buffer b("|");
  Open(&b, 12);
  std::string before = b.Shown();
  KivaroEvent down = MouseAt(KV_EV_MOUSE_DOWN, 500, 30);
  ChooserHandleEvent(&down, 0);
  KivaroEvent up = MouseAt(KV_EV_MOUSE_UP, 500, 30);
  MouseTrackerDispatch(&up);
  EXPECT_EQ(Page(), 1u);
  EXPECT_EQ(ChooserCurrent()->onPage, 2u);
  down = MouseAt(KV_EV_MOUSE_DOWN, 560, 50);  // Cancel
  ChooserHandleEvent(&down, 0);
  up = MouseAt(KV_EV_MOUSE_UP, 560, 50);
  MouseTrackerDispatch(&up);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(results.back(), CHOOSER_CANCELLED);
  EXPECT_EQ(b.Shown(), before);
}

TEST_F(ChooserTest, PlainListTypesTheChosenCharacter) {
  KEQueueReset();
  uint32_t list[3] = {0x4E2D, 0x56FD, 0x597D};
  ASSERT_EQ(ChooseFromListOfHanzi(list, 3), CHOOSER_OPEN);
  EXPECT_TRUE(ChooserTakesKeys());
  Key('2');
  EXPECT_FALSE(ChooserIsOpen());
  KivaroEvent e;
  KEInit(&e);
  ASSERT_EQ(KEPopQueuedKey(&e), KV_OK);
  EXPECT_EQ(KEGetKey(&e), 0x56FDu);
  KEQueueReset();
}

TEST_F(ChooserTest, DrawsCellsOnTheBar) {
  Buffer b("|");
  Open(&b, 3);
  cairo_surface_t *surface = HeadlessWindowGet(ChooserPopup())->surface;
  cairo_t *cr = cairo_create(surface);
  DiscoBeginDraw(ChooserDisco(), cr, nullptr);
  ChooserDraw();
  DiscoEndDraw(ChooserDisco());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Some ink inside the first cell and none right of the third one.
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  auto pixel = [&](int x, int y) {
    uint32_t p;
    memcpy(&p, data + y * stride + x * 4, 4);
    return p & 0xFFFFFF;
  };
  uint32_t ground = pixel(300, 40);
  bool ink = false;
  for (int y = 6; y < 46 && !ink; y++)
    for (int x = 50; x < 86 && !ink; x++) ink = pixel(x, y) != ground;
  EXPECT_TRUE(ink);
}

// Widths kept with remembered candidates hold only while the bar draws as
// it did: a change (here the width of a space) measures them again.
TEST_F(ChooserTest, KeptWidthsAreMeasuredAgainWhenTheBarDrawsDifferently) {
  std::vector<WordCandidate> words(1);
  words[0].headword = std::string(kZhong) + kGuo;
  words[0].line = "zhong1 guo2";
  Disco *d = ChooserDisco();
  ASSERT_NE(d, nullptr);
  DiscoSetSpaceWidth(d, 8);
  ChooserMeasureWords(&words);
  double head = words[0].headWidth, line = words[0].lineWidth;
  uint64_t measured = words[0].measuredFor;
  EXPECT_GT(head, 0);
  EXPECT_GT(line, 0);
  ChooserMeasureWords(&words);
  EXPECT_EQ(words[0].measuredFor, measured);
  DiscoSetSpaceWidth(d, 20);
  ChooserMeasureWords(&words);
  EXPECT_NE(words[0].measuredFor, measured);
  EXPECT_GT(words[0].lineWidth, line);  // "0 zhong1 guo2" has spaces
  EXPECT_EQ(words[0].headWidth, head);
  DiscoSetSpaceWidth(d, 8);
}

// Cells are measured a character at a time from remembered widths where a
// text is the sum of its characters; what they come to is what the line
// layout measures for the whole text, kept characters or not (tags,
// combining marks, groups, a second text reusing the first's characters).
TEST_F(ChooserTest, CellWidthsAreTheLayoutsWidthsOfTheWholeTexts) {
  Disco *d = ChooserDisco();
  ASSERT_NE(d, nullptr);
  DiscoSetSpaceWidth(d, 8);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(kZhong) + kGuo, "zhong1 guo2"},
      {std::string(kGuo) + kZhong + kZhong, "zh\xC5\x8Dng gu\xC3\xB3"},      // zhōng guó
      {std::string(kHao) + "A", "l\xC7\x9C n\xE1\xB8\xBF ABC xyz 123"},  // lǜ ḿ
      {"e\xCC\x81" + std::string(kHao), "a\xCC\x84 e\xCC\x8C"},           // combining marks
      {"<b>" + std::string(kHao) + "</b>", "{a|bb} x<i>y</i>"},
      {std::string(kHao3b) + "\xE3\x80\x80" + kHao4, "\xEF\xBB\xBF q\tw"},
      {"", ""},
  };
  std::vector<WordCandidate> words(cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    words[i].headword = cases[i].first;
    words[i].line = cases[i].second;
  }
  // Measured twice over: the second time from what the first remembered.
  for (int pass = 0; pass < 2; pass++) {
    for (WordCandidate &w : words) w.measuredFor = 0;
    ChooserMeasureWords(&words);
    int row = d->rowhi;
    for (size_t i = 0; i < cases.size(); i++) {
      SCOPED_TRACE(i);
      DiscoSetRowHeight(d, 44);  // the headword row
      EXPECT_EQ(words[i].headWidth, ParsedStringWidth(d, cases[i].first.c_str()));
      DiscoSetRowHeight(d, 26);  // the pinyin row
      EXPECT_EQ(words[i].lineWidth, ParsedStringWidth(d, ("0 " + cases[i].second).c_str()));
    }
    DiscoSetRowHeight(d, row);
  }
  EXPECT_GT(words[0].headWidth, 0);
}

// The stroked font's characters are remembered while its store stays as it
// was: a character removed and another of the same size added (the store's
// length unchanged) measures kept widths again, and so does another store.
TEST_F(ChooserTest, KeptWidthsAreMeasuredAgainWhenTheStrokedFontChanges) {
  BinCDL *store = NewBinCdl();
  ASSERT_NE(store, nullptr);
  const uint8_t description[4] = {1, 2, 3, 4};
  ASSERT_EQ(SaveBinCdlDescription(store, 0x4E2D, 0, description, sizeof description), KV_OK);
  BinCdlSetStore(store);
  std::vector<WordCandidate> words(1);
  words[0].headword = std::string(kZhong) + kGuo;
  words[0].line = "zhong1 guo2";
  ASSERT_NE(ChooserDisco(), nullptr);
  DiscoSetSpaceWidth(ChooserDisco(), 8);
  ChooserMeasureWords(&words);
  uint64_t measured = words[0].measuredFor;
  EXPECT_EQ(BinCdlHasZi(0x4E2D, 0), 1);
  uint64_t length = store->bodyLength;
  ASSERT_EQ(BinCdlDelete(store, 0x4E2D, 0), KV_OK);
  ASSERT_EQ(SaveBinCdlDescription(store, 0x56FD, 0, description, sizeof description), KV_OK);
  ASSERT_EQ(store->bodyLength, length);
  EXPECT_EQ(BinCdlHasZi(0x4E2D, 0), 0);
  ChooserMeasureWords(&words);
  EXPECT_NE(words[0].measuredFor, measured);
  measured = words[0].measuredFor;
  ChooserMeasureWords(&words);
  EXPECT_EQ(words[0].measuredFor, measured);
  BinCdlSetStore(NewBinCdl());
  ChooserMeasureWords(&words);
  EXPECT_NE(words[0].measuredFor, measured);
  BinCdlSetStore(nullptr);
}

// ---- Convert on fixture dictionaries --------------------------------------------------------

class ConvertDictTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    ResetWindows();
    MouseTrackerClear();
    PinyinRingResetForTest();
    CvtResetForTest();
    results.clear();
    std::filesystem::create_directories(lib_ / "Text");
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    ShowReports();
    Save("cidian", {"zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\nser ZG01\n",
                    "zhong1 guo2 ren2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA\nser ZG02\n",
                    "hao3\nchar \xE5\xA5\xBD\ndf good\nser HAO1\n", "hao4\nchar \xE5\x8F\xB7\nser HAO2\n",
                    "ni3 hao3\nchar \xE4\xBD\xA0\xE5\xA5\xBD\ndf hello\nser NH01\n"});
    Save("zidian", {"\xE5\xA5\xBD[hao3][hao4] good\n", "\xE5\x8F\xB7[hao4] number\n",
                    "\xE9\x83\x9D[hao3] a surname\n", "\xE4\xB8\xAD[zhong1][zhong4] middle\n",
                    "\xE5\x9B\xBD[guo2] country\n"});
    TreeHandle *tree = TreeCreateDefault(Path("bihua.kivarotree").c_str());
    ASSERT_NE(tree, nullptr);
    Index(tree, 0x4E2D, "szhs");   // 中, 4
    Index(tree, 0x4E8C, "hh");     // 二, 2
    Index(tree, 0x53E6, "szhzp");  // 另, 5
    Index(tree, 0x51FA, "zshss");  // 出, 5
    TreeClose(tree);
  }
  void TearDown() override {
    ChooserTerminate();
    CvtClearClient();
    CvtResetForTest();
    MouseTrackerClear();
    ResetWindows();
    DictLibraryTest::TearDown();
  }
  static void ResetWindows() {
    QiangResetForTest();
    StackResetForTest();
    DialogResetScriptForTest();
    OptResetFlagsForTest();
    WjAnyModified(OPT_CLEAR);
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
  }
  void Save(const std::string &which, const std::vector<std::string> &entries) {
    FILE *data = fopen(Path(which + ".kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path(which + ".kivarotree").c_str());
    ASSERT_TRUE(data && tree);
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    for (const std::string &e : entries) {
      DictKeyPairInit(&pair);
      SaveEntry(tree, data, which == "cidian" ? CZY_CIDIAN : CZY_ZIDIAN, e, &pair, more);
    }
    DictKeyListFree(more);
    TreeClose(tree);
    fclose(data);
  }
  static void Index(TreeHandle *tree, uint32_t c, const char *strokes) {
    uint8_t classes[BIHUA_MAX_STROKES], key[BIHUA_KEY_MAX];
    int n = BihuaClassesFromLetters(strokes, classes, BIHUA_MAX_STROKES);
    int length = BihuaStrokeKey(classes, n, key);
    ASSERT_GT(length, 0);
    ASSERT_EQ(TreeInsert(tree, key, length, c, 1), 1);
  }
  static int Convert(Buffer *b, int single = 0) {
    return CvtConvert(b->text, &b->length, &b->caret, sizeof b->text, &b->changed, Record, b, single);
  }
  static std::vector<std::string> Candidates() {
    std::vector<std::string> out;
    ChooserState *s = ChooserCurrent();
    if (!s) return out;
    if (s->layout >= 2)
      for (const WordCandidate &w : s->words) out.push_back(w.headword);
    else
      for (uint32_t c : s->chars) out.push_back(Utf8(c));
    return out;
  }
  static KVStatus Key(uint32_t key) {
    KivaroEvent e = KeyEvent(key);
    return ChooserHandleEvent(&e, 0);
  }
  // An edited window holding the text, caret at its end, made current.
  Vindo *EditedWindow(const char *text) {
    Vindo *v = VVNew(0);
    EXPECT_NE(v, nullptr);
    WjSetTitle(VVWenjian(v), "a");
    VVSetCurrent(v);
    WjEditing(VVWenjian(v), OPT_SET);
    WjInsertStr(VVWenjian(v), text);
    uint32_t n = WjLength(VVWenjian(v));
    WjSetSel(VVWenjian(v), n, n);
    return v;
  }
  static void WindowKey(Vindo *v, uint32_t key) {
    KivaroEvent e = KeyEvent(key);
    KESetOsWin(&e, QiangOsWin(VVQiang(v)));
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  static void Menu(uint16_t tag) { SendMenuChoice(tag); }
  void WriteTable(const std::string &bytes) {
    std::ofstream(lib_ / "Text" / "convert.kivaro", std::ios::binary) << bytes;
  }
};

TEST_F(ConvertDictTest, WordsOfARunReplaceTheirSyllablesAndTheRestStays) {
  Buffer b("zhongguohao|");
  EXPECT_EQ(Convert(&b), CHOOSER_OPEN);
  EXPECT_EQ(b.Shown(), std::string(kZhong) + kGuo + "|hao");
  EXPECT_GE(ChooserCurrent()->layout, 2u);
  EXPECT_EQ(Candidates()[0], std::string(kZhong) + kGuo);
  EXPECT_EQ(b.changed, 1);
  Key(KV_KEY_RETURN);
  EXPECT_EQ(results.back(), CHOOSER_COMMITTED);
  // The longest run that is a word wins.
  Buffer c("zhongguoren|");
  EXPECT_EQ(Convert(&c), CHOOSER_OPEN);
  EXPECT_EQ(c.Shown(), std::string(kZhong) + kGuo + "\xE4\xBA\xBA|");
}

// Convert remembers what it read of the cidian between calls; an entry
// saved afterwards, and the cidian's files replaced, are seen by the next
// Convert all the same.
TEST_F(ConvertDictTest, TheNextConvertSeesTheCidianAsItIsNow) {
  const std::string kXinci = "\xE6\x96\xB0\xE8\xAF\x8D";  // 新词
  auto convert = [](const char *typed) {
    Buffer b(typed);
    Convert(&b);
    ChooserTerminate();
    return b.Shown();
  };
  // The fixture's files are new: they count as settled at once here, so
  // that what is read is remembered.
  long settle = FileStampSettleForTest(0);
  std::string before = convert("xinci|");
  EXPECT_EQ(before.find(kXinci), std::string::npos) << before;
  EXPECT_EQ(convert("zhongguo|"), std::string(kZhong) + kGuo + "|");
  EXPECT_NE(CiReadGeneration(), 0u);  // remembering
  // Copies of the files as they are, to put back later.
  for (const char *name : {"cidian.kivarodb", "cidian.kivarotree"})
    std::filesystem::copy_file(Path(name), Path(std::string(name) + ".old"));

  Save("cidian", {"xin1 ci2\nchar " + kXinci + "\nser XC01\n"});
  EXPECT_EQ(convert("xinci|"), kXinci + "|");
  EXPECT_EQ(convert("zhongguo|"), std::string(kZhong) + kGuo + "|");

  // The old files renamed over the new ones: the word is gone again.
  for (const char *name : {"cidian.kivarodb", "cidian.kivarotree"})
    std::filesystem::rename(Path(std::string(name) + ".old"), Path(name));
  EXPECT_EQ(convert("xinci|"), before);
  EXPECT_EQ(convert("zhongguo|"), std::string(kZhong) + kGuo + "|");
  // With the cidian gone, nothing is found in what was remembered.
  std::filesystem::remove(Path("cidian.kivarotree"));
  EXPECT_EQ(convert("zhongguo|").find(kZhong + std::string(kGuo)), std::string::npos);
  FileStampSettleForTest(settle);
}

// Convert remembers the words of every run it looked up, each under its own
// pinyin, however many runs there are (here more than a thousand that find
// nothing, between two words that do).
TEST_F(ConvertDictTest, ManyRunsAreRememberedEachUnderItsOwnPinyin) {
  auto convert = [](const std::string &typed) {
    Buffer b(typed + "|");
    Convert(&b);
    std::vector<std::string> shown = Candidates();
    ChooserTerminate();
    return shown;
  };
  long settle = FileStampSettleForTest(0);
  std::vector<std::string> zhongguo = convert("zhongguo"), zhongguoren = convert("zhongguoren");
  ASSERT_FALSE(zhongguo.empty());
  EXPECT_EQ(zhongguo[0], std::string(kZhong) + kGuo);
  EXPECT_NE(CiReadGeneration(), 0u);  // remembering
  const char *syllables[] = {"ba", "pa", "ma", "fa", "da", "ta", "na", "la", "ga", "ka", "ha", "sa"};
  for (const char *a : syllables)
    for (const char *b : syllables)
      for (const char *c : syllables) convert(std::string(a) + b + c);
  EXPECT_EQ(convert("zhongguo"), zhongguo);
  EXPECT_EQ(convert("zhongguoren"), zhongguoren);
  FileStampSettleForTest(settle);
}

// The Convert index in the cache folder answers every read as the cidian's
// files do; it is made after a Convert found it missing (a step at each
// idle tick), passed over while the cidian changed since, and passed over
// (and made again) when damaged.
class ConvertIndexTest : public ConvertDictTest {
 protected:
  void SetUp() override {
    ConvertDictTest::SetUp();
    const char *cache = getenv("XDG_CACHE_HOME");
    hadCache_ = cache != nullptr;
    if (cache) savedCache_ = cache;
    setenv("XDG_CACHE_HOME", (lib_ / "cache").c_str(), 1);
    Save("cidian", {"zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\nser ZG03\n",      // a second 中国
                    "zhong4\nchar \xE4\xB8\xAD\nser ZH04\n", "hao3 ren2\nchar \xE5\xA5\xBD\xE4\xBA\xBA\nser HR01\n",
                    "hao3 hao1r\nchar \xE5\xA5\xBD\xE5\xA5\xBD\xE5\x84\xBF\nser HH01\n",
                    "guo2 (jia1)\nchar \xE5\x9B\xBD\xE5\xAE\xB6\nser GJ01\n",
                    // Marked keys: "*" (exact, first when asked) and a homograph number.
                    "hao3*\nchar \xE9\x83\x9D\nser HAO3\n", "2hao3\nchar \xE6\xB5\xA9\nser HAO4\n",
                    "hao4*\nchar \xE8\x80\x97\nser HAO5\n"});
    // The fixture's files are new: they count as settled at once here.
    settle_ = FileStampSettleForTest(0);
  }
  void TearDown() override {
    FileStampSettleForTest(settle_);
    CiReadUseIndex(true);
    if (hadCache_) setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    ConvertDictTest::TearDown();
  }
  static std::string Converted(const char *typed) {
    Buffer b(typed);
    Convert(&b);
    ChooserTerminate();
    return b.Shown();
  }
  // Every read of each pinyin: the positions and marks found (both ways,
  // at most 1 and at most 100), the texts and first character of each.
  static std::vector<std::string> Reads(const std::vector<const char *> &pinyins) {
    std::vector<std::string> out;
    for (const char *pinyin : pinyins)
      for (int exactFirst : {0, 1})
        for (int maximum : {1, 100}) {
          long positions[100];
          char marks[100];
          int n = CiReadFindByPinyin(pinyin, positions, maximum, exactFirst, marks);
          std::string line = std::string(pinyin) + ":";
          for (int i = 0; i < n; i++) {
            char headword[CI_HEADWORD_OUT], text[CI_PINYIN_OUT];
            KVStatus status = CiReadHeadwordAndPinyin(positions[i], headword, sizeof headword, text, sizeof text);
            uint32_t first = 0;
            int firsts = CiFirstCharsOfEntries(&first, 1, &positions[i], 1);
            line += " " + std::to_string(positions[i]) + "/" + std::to_string((int)marks[i]) + "/" +
                    (status == KV_OK ? "ok" : "error") + "/" + headword + "/" + text + "/" + std::to_string(firsts) +
                    "/" + std::to_string(first);
          }
          out.push_back(line);
        }
    return out;
  }
  static std::filesystem::path IndexFile() {
    for (const auto &file : std::filesystem::directory_iterator(std::filesystem::path(getenv("XDG_CACHE_HOME")) / "kivaro"))
      if (file.path().extension() == ".convertindex") return file.path();
    return {};
  }
  long settle_ = 0;
  bool hadCache_ = false;
  std::string savedCache_;
};

TEST_F(ConvertIndexTest, TheIndexAnswersAsTheCidianFilesDo) {
  const std::vector<const char *> pinyins = {
      "zhong1guo2", "zhongguo", "zhong guo", "zhong1 guo", "zhong0guo0", "zhong3guo2", "zhongguoren", "zhong",
      "zhong1", "zhong4", "hao", "hao3", "hao4", "hao5", "haoren", "hao3hao1r", "haohaor", "guojia", "guo2",
      "guo", "xyz", "a", "", "zhong1guo2ren2", "2hao3", "ZHONGGUO", "zh\xC5\x8Dnggu\xC3\xB3"};
  CiReadUseIndex(false);
  std::vector<std::string> fromFiles = Reads(pinyins);
  std::vector<std::string> typed = {"zhongguo|", "zhongguoren|", "hao|", "haoren|", "guojia|", "zhong|"};
  std::vector<std::string> convertedFromFiles;
  for (const std::string &t : typed) convertedFromFiles.push_back(Converted(t.c_str()));
  EXPECT_EQ(convertedFromFiles[0], std::string(kZhong) + kGuo + "|");

  // "hao" (the 11th), exact keys first, at most 100: the starred hao4 (耗)
  // before the unstarred hao3 (浩), which comes first in the tree.
  const std::string &hao = fromFiles[4 * 10 + 3];
  ASSERT_EQ(hao.rfind("hao:", 0), 0u) << hao;
  EXPECT_LT(hao.find("\xE8\x80\x97"), hao.find("\xE6\xB5\xA9")) << hao;

  // Made in one go, and as the program makes it: after a Convert, a short
  // step at each idle tick (the entries read on a thread of their own
  // meanwhile), and short steps one after another between events
  // once a tick found work left.
  const char *const ways[] = {"made in one go", "made at idle ticks", "made between events"};
  for (int way : {0, 1, 2}) {
    const bool atIdle = way > 0;
    SCOPED_TRACE(ways[way]);
    CiReadUseIndex(false);
    if (std::filesystem::exists(std::filesystem::path(getenv("XDG_CACHE_HOME")) / "kivaro") && !IndexFile().empty())
      std::filesystem::remove(IndexFile());
    CiReadUseIndex(true);
    EXPECT_FALSE(CiReadIndexInUse());  // none made yet
    if (atIdle) {
      EXPECT_EQ(Converted("zhongguo|"), convertedFromFiles[0]);  // finds it missing
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      if (way == 2) {
        ShowReports();  // a tick that shows a report does nothing else
        HandleIdleTick();
        while (TickIdleWorkLeft() && IdleWorkStep(8) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      while (way == 1 && !CiReadIndexInUse() && std::chrono::steady_clock::now() < deadline) {
        CiReadIdle(8);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      ASSERT_EQ(CiReadMakeIndex(), KV_OK);
    }
    EXPECT_FALSE(IndexFile().empty());
    ASSERT_TRUE(CiReadIndexInUse());
    std::vector<std::string> fromIndex = Reads(pinyins);
    ASSERT_EQ(fromIndex.size(), fromFiles.size());
    for (size_t i = 0; i < fromFiles.size(); i++) EXPECT_EQ(fromIndex[i], fromFiles[i]);
    for (size_t i = 0; i < typed.size(); i++) EXPECT_EQ(Converted(typed[i].c_str()), convertedFromFiles[i]) << typed[i];
    EXPECT_TRUE(CiReadIndexInUse());
  }
}

// Once the index is in use, idle work removes the cache folder's other
// indexes that nothing has used for a while (the names an earlier program
// gave them, another library's), and nothing else.
TEST_F(ConvertIndexTest, OtherIndexesGoAtIdleOnceTheIndexIsInUse) {
  ASSERT_EQ(CiReadMakeIndex(), KV_OK);
  std::filesystem::path current = IndexFile(), folder = current.parent_path();
  auto make = [&](const char *name, int hoursAgo) {
    std::filesystem::path path = folder / name;
    std::ofstream(path) << "an old index";
    struct timespec ago = {time(nullptr) - hoursAgo * 3600, 0}, times[2] = {ago, ago};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  };
  std::filesystem::path old = make("cidian-0123456789abcdef.convertindex", 48);
  std::filesystem::path fresh = make("cidian-1111111111111111.convertindex", 0);
  std::filesystem::path other = make("cidian-0123456789abcdef.thumbnail", 48);  // no cache of the program's
  struct timespec ago = {time(nullptr) - 48 * 3600, 0}, times[2] = {ago, ago};
  ASSERT_EQ(utimensat(AT_FDCWD, current.c_str(), times, 0), 0);
  ShowReports();  // a tick that shows a report does nothing else
  HandleIdleTick();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (TickIdleWorkLeft() && IdleWorkStep(8) && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh)) << "a run beside this one may use it";
  EXPECT_TRUE(std::filesystem::exists(other)) << "not the index's to remove";
  EXPECT_TRUE(std::filesystem::exists(current));
  EXPECT_TRUE(CiReadIndexInUse());
  EXPECT_FALSE(CiReadIdleWanted());
}

// Made at idle ticks with the shortest steps there can be (one key a step),
// the entries read on the maker's thread but for one whose text is too long
// to be read there without a document (read at a step, the thread begun
// again after it), the index is byte for byte the one made in one go.
TEST_F(ConvertIndexTest, MadeInTheShortestStepsItIsTheIndexMadeInOneGo) {
  const std::string kChang = "\xE9\x95\xBF";  // 长
  // The entry's text past 64 KB, its record within a saved one's length
  // (blanks take the fewest bits).
  std::string definitions;
  while (definitions.size() < 68000) definitions += "df e" + std::string(240, ' ') + "e\n";
  Save("cidian", {"chang2\nchar " + kChang + "\n" + definitions + "ser CH01\n",
                  "chang2 cheng2\nchar \xE9\x95\xBF\xE5\x9F\x8E\nser CC01\n",
                  "zhong1 guo2 hua4\nchar \xE4\xB8\xAD\xE5\x9B\xBD\xE8\xAF\x9D\nser ZG04\n"});
  auto readIndex = [] {
    std::ifstream in(IndexFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(CiReadMakeIndex(), KV_OK);
  const std::string inOneGo = readIndex();
  ASSERT_NE(inOneGo.find(kChang), std::string::npos);

  CiReadUseIndex(false);
  std::filesystem::remove(IndexFile());
  CiReadUseIndex(true);
  EXPECT_EQ(Converted("changcheng|"), kChang + "\xE5\x9F\x8E|");  // finds it missing
  std::map<std::string, int> kinds;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CiReadIndexInUse() && std::chrono::steady_clock::now() < deadline) {
    CiReadIdle(0);
    kinds[CiReadLastIdleStepKind()]++;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(CiReadIndexInUse());
  const std::string inSteps = readIndex();
  size_t differ = (size_t)(std::mismatch(inSteps.begin(), inSteps.begin() + (long)std::min(inSteps.size(), inOneGo.size()),
                                         inOneGo.begin()).first - inSteps.begin());
  EXPECT_TRUE(inSteps == inOneGo) << inSteps.size() << " bytes made in steps, " << inOneGo.size()
                                  << " in one go, the first difference at byte " << differ;
  // One key a step, and the thread begun again after the long entry.
  EXPECT_GE(kinds["keys"], 10);
  EXPECT_EQ(kinds["thread begun"], 2);
  EXPECT_EQ(Converted("chang|"), kChang + "|");
}

// An idle step reads the slices' clock, as every idle slice does: held
// here, moving 1 ms at each look, a step of 8 ms takes the keys of about
// 5 ms and leaves the rest to the next steps.
TEST_F(ConvertIndexTest, AnIdleStepKeepsToTheSlicesClock) {
  Converted("zhongguo|");  // finds the index missing
  static int64_t looks;
  looks = 0;
  TimeSetSliceClockForTest([] { return ++looks * 1'000'000; });
  int keySteps = 0;
  int64_t most = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CiReadIndexInUse() && std::chrono::steady_clock::now() < deadline) {
    const int64_t before = looks;
    CiReadIdle(8);
    if (std::string(CiReadLastIdleStepKind()) == "keys") {
      keySteps++;
      most = std::max(most, looks - before);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TimeSetSliceClockForTest(nullptr);
  ASSERT_TRUE(CiReadIndexInUse());
  EXPECT_GE(keySteps, 2) << "the keys read over several steps";
  EXPECT_LE(most, 7) << "looks at the clock in a step (5 ms of 8, and the look that ends it)";
}

TEST_F(ConvertIndexTest, AnEntrySavedAfterTheIndexWasMadeIsSeenByTheNextConvert) {
  const std::string kXinci = "\xE6\x96\xB0\xE8\xAF\x8D";  // 新词
  ASSERT_EQ(CiReadMakeIndex(), KV_OK);
  std::string before = Converted("xinci|");
  EXPECT_EQ(before.find(kXinci), std::string::npos) << before;
  EXPECT_TRUE(CiReadIndexInUse());

  Save("cidian", {"xin1 ci2\nchar " + kXinci + "\nser XC01\n"});
  EXPECT_EQ(Converted("xinci|"), kXinci + "|");  // the stale index is passed over
  EXPECT_FALSE(CiReadIndexInUse());
  EXPECT_EQ(Converted("zhongguo|"), std::string(kZhong) + kGuo + "|");
  // The idle ticks after that Convert make it again.
  AppActiveFlag(OPT_SET);
  // (The lay-out and the write run on a thread of their own: the ticks,
  // 250 ms apart in the program, go on until it is mapped.)
  for (int tick = 0; tick < 1000 && !CiReadIndexInUse(); tick++) {
    HandleIdleTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(CiReadIndexInUse());
  EXPECT_EQ(Converted("xinci|"), kXinci + "|");
}

TEST_F(ConvertIndexTest, ADamagedIndexIsPassedOverAndMadeAgain) {
  ASSERT_EQ(CiReadMakeIndex(), KV_OK);
  std::filesystem::path path = IndexFile();
  ASSERT_FALSE(path.empty());
  std::string good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string zhongguo = std::string(kZhong) + kGuo;
  ASSERT_NE(good.find(zhongguo), std::string::npos);
  struct Damage {
    const char *name;
    std::function<std::string(std::string)> make;
  } damages[] = {
      {"cut short", [](std::string s) { return s.substr(0, s.size() - 5); }},
      {"emptied", [](std::string) { return std::string(); }},
      {"magic", [](std::string s) { s[0] = 'X'; return s; }},
      {"stamp of other files", [](std::string s) { s[40] ^= 1; return s; }},
      {"a count", [](std::string s) { s[96] ^= 1; return s; }},
      {"a headword changed", [&zhongguo](std::string s) {
         size_t at = s.find(zhongguo);
         s[at + 2] ^= 0x01;  // another character: Convert would give it
         return s;
       }},
      {"longer", [](std::string s) { return s + "more"; }},
  };
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.name);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      std::string bad = damage.make(good);
      out.write(bad.data(), (std::streamsize)bad.size());
    }
    CiReadForget();
    EXPECT_EQ(Converted("zhongguo|"), zhongguo + "|");
    EXPECT_FALSE(CiReadIndexInUse());
    // Made again for the next Convert.
    ASSERT_EQ(CiReadMakeIndex(), KV_OK);
    EXPECT_TRUE(CiReadIndexInUse());
    EXPECT_EQ(Converted("zhongguo|"), zhongguo + "|");
  }
}

TEST_F(ConvertDictTest, RespellingsFindAMisspelledWordAlsoWhenItIsToneMarked) {
  for (const char *typed : {"zongguo|", "z\xC5\x8Dnggu\xC3\xB3|"}) {  // zongguo, zōngguó
    SCOPED_TRACE(typed);
    CvtResetForTest();
    OptConvertCountFlag(OPT_CLEAR);
    Buffer off(typed);
    Convert(&off);
    EXPECT_EQ(off.Shown().find(std::string(kZhong) + kGuo), std::string::npos) << off.Shown();
    ChooserTerminate();

    OptConvertCountFlag(OPT_SET);
    Buffer on(typed);
    EXPECT_EQ(Convert(&on), CHOOSER_OPEN);
    EXPECT_EQ(on.Shown(), std::string(kZhong) + kGuo + "|");
    ChooserTerminate();
    OptConvertCountFlag(OPT_CLEAR);
  }
}

TEST_F(ConvertDictTest, OneSyllableOffersTheWordsFirstCharactersThenItsReadings) {
  Buffer b("hao|");
  EXPECT_EQ(Convert(&b), CHOOSER_OPEN);
  EXPECT_EQ(b.Shown(), std::string(kHao) + "|");
  std::vector<std::string> c = Candidates();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[0], kHao);
  EXPECT_NE(std::find(c.begin(), c.end(), kHao3b), c.end());  // from the zidian only
  EXPECT_EQ(std::count(c.begin(), c.end(), std::string(kHao)), 1);
  Key('2');
  EXPECT_EQ(b.Shown(), c[1] + "|");
  EXPECT_EQ(results.back(), CHOOSER_COMMITTED);
  // The same syllable again offers the same characters: nothing of the
  // last list counts as already offered.
  Buffer again("hao|");
  EXPECT_EQ(Convert(&again), CHOOSER_OPEN);
  EXPECT_EQ(Candidates(), c);
  Key(KV_KEY_ESCAPE);
  // A word asked as one syllable: "zhongguo" with single gives a character.
  Buffer s("zhongguo|");
  EXPECT_EQ(Convert(&s, 1), CHOOSER_OPEN);
  EXPECT_EQ(ChooserCurrent()->layout, 1u);
  EXPECT_EQ(s.Shown(), std::string(kZhong) + "|guo");
}

// A dialog's one-line field as the chooser's client: the previews go into
// the field; a selection is the stretch converted; a field freed while its
// chooser is open closes the chooser without being called back.
TEST_F(ConvertDictTest, AFieldFollowsTheChooserAndItsFreeingClosesIt) {
  Disco *disco = DiscoNew(ColorGetText(), 30);
  ASSERT_NE(disco, nullptr);
  SeditField *f = SENew(disco, "zhongguo ok", 200, 2000);
  ASSERT_NE(f, nullptr);
  auto text = [&] {
    char buffer[SEDIT_BUFSIZE];
    SEGetText(f, buffer, sizeof buffer);
    return std::string(buffer);
  };
  TwxtSetSel(SETwxt(f), 0, 8);  // the selection is what is converted
  ASSERT_EQ(SEConvert(f, 0), KV_OK);
  EXPECT_EQ(text(), std::string(kZhong) + kGuo + " ok");
  Key(KV_KEY_RETURN);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(f->cvt, nullptr);

  SESetText(f, "hao", 200);
  TwxtSetSel(SETwxt(f), 3, 3);
  SEKey(f, KV_CMD_CONVERT_SYLLABLE, 0);
  ASSERT_TRUE(ChooserIsOpen());
  EXPECT_EQ(text(), kHao);
  Key(KV_CMD_RIGHT);
  std::string second = text();
  EXPECT_NE(second, kHao);
  SEFree(f);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_FALSE(CvtClientIs(f));
  DiscoFree(disco);
}

TEST_F(ConvertDictTest, StrokeCountListsItsCharacters) {
  Buffer b("s5|");
  EXPECT_EQ(Convert(&b), CHOOSER_OPEN);
  std::vector<std::string> c = Candidates();
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(b.Shown(), c[0] + "|");
  Buffer none("s9|");
  EXPECT_EQ(Convert(&none), 0);
  EXPECT_EQ(none.Shown(), "s9|");
}

TEST_F(ConvertDictTest, CaretAtTheStartConvertsThePinyinAfterIt) {
  Buffer b("|hao ok");
  EXPECT_EQ(Convert(&b), CHOOSER_OPEN);
  EXPECT_EQ(b.Shown(), std::string(kHao) + "| ok");
  Buffer none("|!!");
  EXPECT_EQ(Convert(&none), 0);
}

TEST_F(ConvertDictTest, SameReadingCyclesThroughTheReadings) {
  Buffer b(std::string(kHao) + "|");
  ASSERT_EQ(CvtChooseHomophone(b.text, &b.length, &b.caret, sizeof b.text, &b.changed, Record, &b),
            CHOOSER_OPEN);
  std::vector<std::string> hao3 = Candidates();
  std::sort(hao3.begin(), hao3.end());
  EXPECT_EQ(hao3, (std::vector<std::string>{kHao, kHao3b}));
  Key(KV_CMD_SAME_READING);
  std::vector<std::string> hao4 = Candidates();
  Key(KV_CMD_RIGHT);
  EXPECT_EQ(b.Shown(), hao4[1] + "|");
  std::sort(hao4.begin(), hao4.end());
  EXPECT_EQ(hao4, (std::vector<std::string>{kHao4, kHao}));
  Key(KV_KEY_ESCAPE);  // the replaced character comes back
  EXPECT_EQ(b.Shown(), std::string(kHao) + "|");
}

TEST_F(ConvertDictTest, TableRulesLongestKeyFirst) {
  WriteTable("# comment\tx\nab\ta\\nb\nnotab\na\tA\nq\t\n");
  struct Case {
    const char *before, *after;
  } cases[] = {
      {"xab|", "xa\nb|"},   // "ab" beats "a"
      {"xa|", "xA|"},
      {"# comment|", "unchanged"},
      {"q|", "unchanged"},  // an empty replacement is no rule
      {"x.|", "unchanged"}, // with a table, punctuation comes from it alone
  };
  for (const Case &c : cases) {
    Buffer b(c.before);
    int r = Convert(&b);
    ChooserTerminate();
    EXPECT_EQ(r == 1 ? b.Shown() : "unchanged", c.after) << c.before;
  }
}

TEST_F(ConvertDictTest, SavingTheTableReadsItAgainAndAMissingOneIsReported) {
  WriteTable("zz\tone\n");
  Buffer a("zz|");
  ASSERT_EQ(Convert(&a), 1);
  EXPECT_EQ(a.Shown(), "one|");
  WriteTable("zz\ttwo\n");
  Buffer b("zz|");
  Convert(&b);
  EXPECT_EQ(b.Shown(), "one|");  // kept until a save says otherwise
  CvtTablesChanged((lib_ / "Text" / "other.kivaro").c_str());
  Convert(&(b = Buffer("zz|")));
  EXPECT_EQ(b.Shown(), "one|");
  CvtTablesChanged((lib_ / "Text" / "convert.kivaro").c_str());
  Convert(&(b = Buffer("zz|")));
  EXPECT_EQ(b.Shown(), "two|");
  std::filesystem::remove(lib_ / "Text" / "convert.kivaro");
  CvtTablesChanged((lib_ / "Text" / "convert.kivaro").c_str());
  HeadlessReset();
  Buffer c("x.|");
  EXPECT_EQ(Convert(&c), 1);
  EXPECT_EQ(c.Shown(), "x\xE3\x80\x82|");  // no table: the built-in full stop
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "File missing: convert.kivaro");
}

TEST_F(ConvertDictTest, ShippedPunctuationRowsAgreeWithTheBuiltIns) {
  // The rows as the data builder writes them.
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/data/dict/convert.kivaro");
  ASSERT_TRUE(in.good());
  std::string shipped((std::istreambuf_iterator<char>(in)), {});
  const char *typed[] = {"x!|", "x,|", "x.|", "x..|", "x...|", "x....|", "x:|", "x?|", "x??|", "x\\|", "x~|"};
  std::vector<std::string> builtIn;
  for (const char *t : typed) {
    Buffer b(t);
    Convert(&b);
    builtIn.push_back(b.Shown());
  }
  WriteTable(shipped);
  CvtTablesDirty(OPT_SET);
  for (size_t i = 0; i < sizeof typed / sizeof *typed; i++) {
    Buffer b(typed[i]);
    Convert(&b);
    EXPECT_EQ(b.Shown(), builtIn[i]) << typed[i];
  }
}

TEST_F(ConvertDictTest, ConvertInAWindowThroughKeysAndMenus) {
  OptSpecialConvert(OPT_SET);
  Vindo *v = EditedWindow("x zhongguo");
  WindowKey(v, '/');
  EXPECT_TRUE(ChooserIsOpen());
  EXPECT_EQ(WjContents(VVWenjian(v)), std::string("x ") + kZhong + kGuo);
  WindowKey(v, KV_KEY_RETURN);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(WjContents(VVWenjian(v)), std::string("x ") + kZhong + kGuo);
  // Edit > Convert on "hao", then "2" in the bar commits the second one;
  // the letter after it is typed.
  Wenjian *w = VVWenjian(v);
  WjSeek(w, WjLength(w));
  WjInsertStr(w, " hao");
  WjSetSel(w, WjLength(w), WjLength(w));
  Menu(16);
  ASSERT_TRUE(ChooserIsOpen());
  std::vector<std::string> c = Candidates();
  WindowKey(v, '2');
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(WjContents(VVWenjian(v)), std::string("x ") + kZhong + kGuo + " " + c[1]);
  // Undo takes the conversion back.
  Menu(10);
  EXPECT_EQ(WjContents(VVWenjian(v)), std::string("x ") + kZhong + kGuo + " hao");
  // A letter closes the bar keeping the preview and is typed.
  Menu(16);
  ASSERT_TRUE(ChooserIsOpen());
  WindowKey(v, KV_CMD_RIGHT);
  WindowKey(v, 'q');
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(WjContents(VVWenjian(v)), std::string("x ") + kZhong + kGuo + " " + c[1] + "q");
}

// The special key "/" converts pinyin and codes typed before it; after
// English it is typed as a slash.
TEST_F(ConvertDictTest, TheSpecialKeyTypesASlashAfterEnglish) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/data/dict/convert.kivaro");
  ASSERT_TRUE(in.good());
  WriteTable(std::string((std::istreambuf_iterator<char>(in)), {}));
  OptSpecialConvert(OPT_SET);
  for (const char *typed : {"cats and/or dogs", "http://x", "a/b", "n/a (i/o)", "yes/no"}) {
    Vindo *v = EditedWindow("");
    for (const char *p = typed; *p; p++) WindowKey(v, static_cast<unsigned char>(*p));
    EXPECT_FALSE(ChooserIsOpen()) << typed;
    EXPECT_EQ(WjContents(VVWenjian(v)), typed);
    VVClose(v, 0, 0);
  }
  Vindo *v = EditedWindow("");
  for (const char *p = "ni3hao3/"; *p; p++) WindowKey(v, static_cast<unsigned char>(*p));
  EXPECT_EQ(WjContents(VVWenjian(v)), "\xE4\xBD\xA0\xE5\xA5\xBD");
  WindowKey(v, KV_KEY_RETURN);
  EXPECT_FALSE(ChooserIsOpen());
  // Pinyin after a space converts.
  for (const char *p = " hao/"; *p; p++) WindowKey(v, static_cast<unsigned char>(*p));
  EXPECT_TRUE(ChooserIsOpen());
  EXPECT_EQ(WjContents(VVWenjian(v)), "\xE4\xBD\xA0\xE5\xA5\xBD \xE5\xA5\xBD");
  WindowKey(v, KV_KEY_RETURN);
}

TEST_F(ConvertDictTest, SameReadingCommandInAWindow) {
  Vindo *v = EditedWindow(kHao);
  KivaroEvent e = KeyEvent(KV_CMD_SAME_READING);
  KESetOsWin(&e, QiangOsWin(VVQiang(v)));
  DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  ASSERT_TRUE(ChooserIsOpen());
  WindowKey(v, KV_CMD_SAME_READING);  // next reading: hào
  std::vector<std::string> hao4 = Candidates();
  ASSERT_EQ(hao4.size(), 2u);
  WindowKey(v, hao4[0] == kHao4 ? '1' : '2');
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(WjContents(VVWenjian(v)), kHao4);
}

}  // namespace
