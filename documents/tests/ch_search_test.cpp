// SPDX-License-Identifier: GPL-3.0-or-later
// Search Files over fixture folders and Search Dictionaries over a small
// library: what is searched, what each hit writes, the reports, and
// suspending with a scripted Escape in the search box and resuming from the
// window's link.  Windows are opened from the Search menu and their links
// clicked as a user clicks them.
#include "documents/ch_search.h"
#include "documents/ch_searchtext.h"
#include "storage/file_stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/tests/address_limit.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dictfile.h"
#include "dict/tests/dict_fixture.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_find.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_tick.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"
#include "windows/tests/menu_event.h"

namespace fs = std::filesystem;

namespace {

std::string promptAnswer;

class SearchTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    DialogResetScriptForTest();
    SearchResetForTest();
    FindResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
    static bool made = false;
    if (!made) {
      ASSERT_EQ(CodeTabGbkFromIcu(gb), KV_OK);
      ASSERT_EQ(CodeTabBig5FromIcu(b5), KV_OK);
      made = true;
    }
    WriteTable(k4db_ / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
    WriteTable(k4db_ / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
    LoadBig5GbkTables();
    UUInstallFillers();
    UUSetPromptHook([](const char *, const char *, const char *, UUPromptDone done, void *data) {
      done(KV_OK, promptAnswer.c_str(), data);
    });
    OptSearchInclusive(OPT_SET);
    OptSearchIsRegex(OPT_CLEAR);
    root_ = dir_ / "tree";
    fs::create_directories(root_);
  }
  void TearDown() override {
    WorkJobSetPollPauseForTest(100);
    WorkJobSetStartDelayForTest(0);
    UUSetPromptHook(nullptr);
    QiangResetForTest();
    StackResetForTest();
    UnloadBig5GbkTables();
    FindResetForTest();
    DictLibraryTest::TearDown();
  }
  static void WriteTable(const fs::path &path, const uint16_t *values, int count) {
    std::string bytes;
    for (int i = 0; i < count; i++) {
      bytes += static_cast<char>(values[i] >> 8);
      bytes += static_cast<char>(values[i] & 0xFF);
    }
    Write(path, bytes);
  }
  static void Write(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The text in GB, or in UTF-16LE (BMP only).
  static std::string Encode(const std::string &utf8, int format) {
    std::string out;
    for (const char *p = utf8.c_str(); *p;) {
      int length = 0;
      int c = Utf8Decode(p, &length);
      p += length;
      if (format == FF_UTF16LE) {
        out += (char)(c & 0xFF);
        out += (char)(c >> 8);
        continue;
      }
      char bytes[CODEC_ENCODE_MAX];
      out.append(bytes, (size_t)EncodeCharInFormat((uint32_t)c, bytes, format));
    }
    return out;
  }
  static void Menu(int tag) { SendMenuChoice(tag); }
  // The whole line that begins at byte `at` selected and clicked.
  static void ClickAt(Wenjian *w, size_t at) {
    VVSetCurrent(WjVindo(w));
    std::string text = WjContents(w);
    size_t end = text.find('\n', at);
    WjSetSel(w, (uint32_t)at, (uint32_t)(end == std::string::npos ? text.size() : end));
    KivaroEvent e;
    KEInit(&e);
    HandleClickOnCode(&e, 0);
  }
  // The link of the window whose command ends in `command` ("rf", "cf", ...).
  static void ClickLink(Wenjian *w, const std::string &command) {
    std::string text = WjContents(w);
    size_t cmd = text.find("cmd='search " + command + "'");
    ASSERT_NE(cmd, std::string::npos) << text;
    size_t tag = text.rfind("<qov", cmd);
    size_t close = text.find("/>", cmd) + 2;
    VVSetCurrent(WjVindo(w));
    WjSetSel(w, (uint32_t)tag, (uint32_t)close);
    KivaroEvent e;
    KEInit(&e);
    HandleClickOnCode(&e, 0);
  }
  // Search ▸ Search Files... answered with the text; the new window.
  static Wenjian *OpenFilesSearch(const std::string &text) {
    promptAnswer = text;
    Menu(23);
    Vindo *v = VVCurrent();
    return v && UUGetKind(VVWenjian(v)) == SEARCH_FILES_KIND ? VVWenjian(v) : nullptr;
  }
  // The text searched for in the folder; the window's text at the end.
  std::string SearchIn(const fs::path &folder, const std::string &text, Wenjian **window = nullptr) {
    SearchSetLastFolder(folder.c_str());
    Wenjian *w = OpenFilesSearch(text);
    EXPECT_NE(w, nullptr);
    if (!w) return "";
    if (window) *window = w;
    ClickLink(w, "rf");
    return WjContents(w);
  }
  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }
  // Escape in the search box at the first main-thread turn where `when`
  // holds (the worker yields to the main thread at every character).
  void EscapeWhen(std::function<bool()> when) {
    WorkJobSetPollPauseForTest(0);
    // Each job's first turn comes before its worker begins: a short
    // dictionary is not searched to its end before the main thread wakes.
    WorkJobSetStartDelayForTest(20);
    std::function<void()> *step = &escape_;
    escape_ = [when, step] {
      if (when()) DialogCancel();
      else HeadlessPostEvent(*step);
    };
    HeadlessPostEvent(escape_);
  }
  std::function<void()> escape_;  // re-posts itself until its condition holds
  fs::path root_;
};

// ---- Search Files ------------------------------------------------------------------------------

TEST_F(SearchTest, OnlyTextFilesAreSearchedEachInItsFormatAndLinksAreNotFollowed) {
  const std::string needle = "\xE9\x92\x88";  // 针
  Write(root_ / "a.txt", "first " + needle + "\n");
  Write(root_ / "gb.html", "<meta charset=gb2312>\n" + Encode("second " + needle + "\n", FF_GB));
  Write(root_ / "u16.txt", "\xFF\xFE" + Encode("third " + needle + "\n", FF_UTF16LE));
  // No mark, and codes rare in GB and in Big5+: read in the default format.
  Write(root_ / "raw.txt", Encode("fourth " + needle + "\n", FF_GB) + "\xA4\x40\x81\x40\x81\x40\n");
  Write(root_ / ".hidden" / "h.txt", needle);
  Write(root_ / "Help" / "help.txt", needle);
  Write(root_ / "pic.jpg", needle);
  Write(root_ / "sub" / "b.txt", "fifth " + needle + "\n");
  ASSERT_EQ(symlink(root_.c_str(), (root_ / "sub" / "loop").c_str()), 0);
  ASSERT_EQ(symlink((root_ / "gone").c_str(), (root_ / "sub" / "dangling").c_str()), 0);
  {
    FILE *f = fopen((root_ / "raw.txt").c_str(), "rb");
    EXPECT_EQ(DetectFileFormat(f, "raw.txt"), FF_UNKNOWN);
    fclose(f);
  }

  Wenjian *w = OpenFilesSearch(needle);
  ASSERT_NE(w, nullptr);
  // The folder from the panel, the default format from its pop-up.
  HeadlessScriptChooseFile(root_.string());
  ClickLink(w, "cf");
  EXPECT_NE(WjContents(w).find("folder to search: " + root_.string()), std::string::npos);
  ClickLink(w, "cd");
  ASSERT_EQ(DialogKind(), DIALOG_KIND_POPUP);
  HeadlessSelectPopup(2);  // GB
  DialogSendKey(13);
  EXPECT_NE(WjContents(w).find("default file format: " + std::string(FormatName(FF_GB, 0))), std::string::npos);

  ClickLink(w, "rf");
  std::string out = WjContents(w);
  for (const char *word : {"first", "second", "third", "fourth", "fifth"})
    EXPECT_EQ(Count(out, std::string(word) + " " + needle), 1u) << word << "\n" << out;
  for (const char *never : {"h.txt", "help.txt", "pic.jpg", "loop"})
    EXPECT_EQ(out.find(never), std::string::npos) << never;
  EXPECT_NE(out.find("\t\t\t(cannot read " + (root_ / "sub" / "dangling").string() + ": No such file or directory)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("* 5 occurrences of \"" + needle + "\" in 5 out of 6 files\n* 1 files could not be read\n*\n"),
            std::string::npos)
      << out;
  // A completed search keeps its text but can no longer be resumed.
  EXPECT_EQ(SearchJobOf(w), nullptr);
}

TEST_F(SearchTest, EmptyFolderHasNoMatchingFiles) {
  std::string out = SearchIn(root_, "x");
  EXPECT_NE(out.find("\nNo matching files\n"), std::string::npos) << out;
}

TEST_F(SearchTest, ResultLinesLimitsAndReport) {
  Write(root_ / "f.txt", "needle 1 needle 2 needle 3 needle 4 needle 5\n");
  Write(root_ / "g.txt", "top line\nends with nee\ndle here\nlast line\n");
  Write(root_ / "q\"'.txt", "a needle\n");
  Write(root_ / "z.txt", "nothing\n");
  std::string out = SearchIn(root_, "needle");
  std::string f = (root_ / "f.txt").string();
  EXPECT_EQ(Count(out, "\xEE\xBF\xBF" "f|\"" + f + "\" ["), 3u) << out;
  EXPECT_NE(out.find("\"" + f + "\" [0-6]:\nneedle 1 needle 2"), std::string::npos) << out;
  EXPECT_NE(out.find("\t\t\t(f.txt may have more)\n"), std::string::npos);
  // A name holding both quotes gets its button too, the quotes escaped.
  EXPECT_NE(out.find("f|\"" + root_.string() + "/q%22%27.txt\" [2-8]:\na needle\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* 4 occurrences of \"needle\" in 2 out of 4 files\n*\n"), std::string::npos) << out;

  // A plain hit across a newline shows its line and the next.
  out = SearchIn(root_, "nee\ndle");
  EXPECT_NE(out.find(":\nends with nee\ndle here\n"), std::string::npos) << out;

  SearchThreeMatches(OPT_CLEAR);
  out = SearchIn(root_, "needle");
  EXPECT_EQ(Count(out, "\"" + f + "\" ["), 5u);
  EXPECT_EQ(out.find("may have more"), std::string::npos);
}

TEST_F(SearchTest, RegularExpressionsAndTheirErrors) {
  Write(root_ / "a.txt", "One NEEDLE here\n" + std::string(40000, 'x') + "needle at forty thousand\n");
  // "re=" makes a regular expression with the option off, caseless while
  // searchInclusive is on; a match far into one line is found.
  std::string out = SearchIn(root_, "re=ne+dle");
  EXPECT_NE(out.find("\" [4-10]:\nOne NEEDLE here\n"), std::string::npos) << out.substr(0, 500);
  EXPECT_NE(out.find("\" [40016-40022]:\n?\n"), std::string::npos);
  EXPECT_NE(out.find("* 2 occurrences of \"re=ne+dle\" in 1 out of 1 files"), std::string::npos);

  OptSearchInclusive(OPT_CLEAR);
  out = SearchIn(root_, "re=ne+dle");
  EXPECT_NE(out.find("* 1 occurrences"), std::string::npos);

  ShowReports();
  out = SearchIn(root_, "re=a(");
  EXPECT_NE(out.find("\nError preparing search\n"), std::string::npos) << out;
  ShowReports();  // the regular-expression report opens its own window
  Vindo *report = VVCurrent();
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(WjTitle(VVWenjian(report)), "Regular Expression Error");
  EXPECT_EQ(Count(WjContents(VVWenjian(report)), "compilation error"), 1u);
}

TEST_F(SearchTest, SuspendedDuringAFileWithHitsResumesWithTheNextFile) {
  SearchThreeMatches(OPT_CLEAR);
  Write(root_ / "a.txt", "needle\n");
  // Long enough that the main thread gets its turn inside it.
  Write(root_ / "b.txt", "needle\n" + std::string(1000000, '.') + "needle\n");
  Write(root_ / "c.txt", "needle\n");
  Wenjian *w = nullptr;
  SearchSetLastFolder(root_.c_str());
  w = OpenFilesSearch("needle");
  ASSERT_NE(w, nullptr);
  std::string b = (root_ / "b.txt").string();
  EscapeWhen([w, b] { return WjContents(w).find(b + "\" [0-6]") != std::string::npos; });
  ClickLink(w, "rf");
  std::string out = WjContents(w);
  EXPECT_NE(out.find("\t\t\t(b.txt may have more)\nSearch suspended. So far 2 occurrences of \"needle\" in 2 files.\n"
                     "<qov cmd='search rf'/>resume search (2 files already searched, 1 files remain)\n"),
            std::string::npos)
      << out;
  ClickLink(w, "rf");
  out = WjContents(w);
  EXPECT_EQ(out.find("Search suspended"), std::string::npos);
  EXPECT_EQ(Count(out, b + "\""), 1u) << out;  // b.txt is not searched again
  EXPECT_NE(out.find("* 3 occurrences of \"needle\" in 3 out of 3 files"), std::string::npos) << out;
}

TEST_F(SearchTest, SuspendedDuringAFileWithoutHitsSearchesItAgain) {
  Write(root_ / "a.txt", "needle\n");
  Write(root_ / "b.txt", std::string(1000000, '.'));
  Write(root_ / "c.txt", "needle\n");
  SearchSetLastFolder(root_.c_str());
  Wenjian *w = OpenFilesSearch("needle");
  ASSERT_NE(w, nullptr);
  EscapeWhen([w] {
    SearchJob *job = SearchJobOf(w);
    return job && job->phase == 1 && std::string(job->path).find("b.txt") != std::string::npos;
  });
  ClickLink(w, "rf");
  std::string out = WjContents(w);
  EXPECT_NE(out.find("Search suspended. So far 1 occurrences of \"needle\" in 1 files.\n"
                     "<qov cmd='search rf'/>resume search (1 files already searched, 2 files remain)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("b.txt may have more"), std::string::npos);
  ClickLink(w, "rf");
  out = WjContents(w);
  EXPECT_NE(out.find("* 2 occurrences of \"needle\" in 2 out of 3 files"), std::string::npos) << out;
}

TEST_F(SearchTest, AResultButtonOpensTheFileWithTheHitSelected) {
  Write(root_ / "a.txt", "hay hay needle hay\n");
  Wenjian *w = nullptr;
  std::string out = SearchIn(root_, "needle", &w);
  size_t button = out.find("\xEE\xBF\xBF");
  ASSERT_NE(button, std::string::npos) << out;
  ClickAt(w, button);
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  Wenjian *opened = VVWenjian(v);
  ASSERT_NE(opened, w);
  uint32_t start = 0, end = 0;
  WjGetSel(opened, &start, &end);
  EXPECT_EQ(WjContents(opened).substr(start, end - start), "needle");
}

TEST_F(SearchTest, NamesAndLinesFoundAreShownAsTextNotAsMarkup) {
  const std::string name = "<qov cmd='beep'>&[1].txt";
  Write(root_ / name, "<a href='file:///etc/passwd'>needle</a> <qov cmd='impopt'/>\n");
  Wenjian *w = nullptr;
  std::string out = SearchIn(root_, "needle", &w);
  // Outside text never begins a tag on the page: each "<" is followed by
  // a zero-width space, and the name in the button is escaped.
  const std::string zwsp = "\xE2\x80\x8B";
  EXPECT_NE(out.find("<" + zwsp + "a href='file:///etc/passwd'>needle<" + zwsp + "/a> <" + zwsp + "qov cmd='impopt'/>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("f|\"" + root_.string() + "/%3Cqov cmd=%27beep%27%3E%26%5B1%5D.txt\" ["), std::string::npos) << out;
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    size_t line = out.rfind('\n', at);
    EXPECT_TRUE(out.compare(at + 1, zwsp.size(), zwsp) == 0 || out.compare(line + 1, 4, "<qov") == 0)
        << "a live tag in a result line: " << out.substr(line + 1, out.find('\n', at) - line - 1);
  }
  // The button still opens the file it names.
  ClickAt(w, out.find("\xEE\xBF\xBF"));
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  EXPECT_NE(VVWenjian(v), w);
  EXPECT_EQ(WjContents(VVWenjian(v)), "<a href='file:///etc/passwd'>needle</a> <qov cmd='impopt'/>\n");
}

TEST_F(SearchTest, TogglesRewriteThePanel) {
  SearchSetLastFolder(root_.c_str());
  Wenjian *w = OpenFilesSearch("x");
  ASSERT_NE(w, nullptr);
  EXPECT_NE(WjContents(w).find("\xE2\x98\x91' cmd='search te'/> Search next file after 3 matches"), std::string::npos);
  ClickLink(w, "te");
  EXPECT_NE(WjContents(w).find("\xE2\x98\x90' cmd='search te'/>"), std::string::npos);
  ClickLink(w, "re");
  EXPECT_TRUE(OptSearchIsRegex(OPT_QUERY));
  // With regular expressions on, the folding line speaks of case only.
  EXPECT_NE(WjContents(w).find("cmd='search ti'/> Capital=small (ABC=abc)\n"), std::string::npos) << WjContents(w);
  ClickLink(w, "ti");
  EXPECT_FALSE(OptSearchInclusive(OPT_QUERY));
  promptAnswer = "y";
  ClickLink(w, "es");
  EXPECT_NE(WjContents(w).find("search for: y\n"), std::string::npos);
  EXPECT_STREQ(FindString(), "y");
}

// ---- Search Dictionaries -------------------------------------------------------------------------

class SearchDictsTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    Make("cidian", CZY_CIDIAN,
         {"yin2 hang2\nchar 银行\ndf bank\nser YH01\n", "he2 an4\nchar 河岸\ndf river bank\nser HA01\n",
          "ren2\nchar 人\ndf person\nser R001\n"});
    std::vector<std::string> english;
    for (int i = 0; i < kEnglish; i++) english.push_back(Word(i) + "\ntr 银行\n");
    Make("yinghan", CZY_YINGHAN, english);
    Make("zidian", CZY_ZIDIAN,
         {"\xF0\xA0\x80\x80[qiu1] bank\n",  // U+20000
          "\xE3\x90\x80[qiu1] bank\n",      // U+3400
          "\xE5\xA5\xBD[hao3] bank\n",      // 好
          "\xE4\xB8\x80[yi1] bank\n"});     // 一
    ConfirmDictionaryIsUsable();
  }
  void Make(const std::string &name, int kind, const std::vector<std::string> &entries) {
    MakeDictionary(name + ".kivarodb", name + ".kivarotree");
    SaveEntries(name, kind, entries);
  }
  // Cidian entries spelling "bank" in capitals, full-width letters (small
  // and capital), plainly, with an accent, and after a private-use
  // character; then `more`.
  static std::vector<std::string> BankEntries(std::initializer_list<const char *> more) {
    std::vector<std::string> entries = {
        "a1\nchar 一\ndf BANK holiday\nser Q001\n",
        "a2\nchar 二\ndf \xEF\xBD\x82\xEF\xBD\x81\xEF\xBD\x8E\xEF\xBD\x8B (full width)\nser Q002\n",  // ｂａｎｋ
        "a3\nchar 三\ndf \xEF\xBC\xA2\xEF\xBC\xA1\xEF\xBC\xAE\xEF\xBC\xAB (full width)\nser Q003\n",  // ＢＡＮＫ
        "a4\nchar 四\ndf bank\nser Q004\n",
        "a5\nchar 五\ndf b\xC3\xA1nk\nser Q005\n",
        "a6\nchar 六\ndf \xEE\x80\x80 Bank\nser Q006\n",  // U+E000
    };
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  }
  // Enough English entries that the main thread gets its turn among them.
  static constexpr int kEnglish = 600;
  static std::string Word(int i) {
    return "bank" + std::string(1, (char)('a' + i / 676)) + (char)('a' + i / 26 % 26) + (char)('a' + i % 26);
  }
  static Wenjian *SearchDicts(const std::string &text) {
    promptAnswer = text;
    Menu(101);
    Vindo *v = VVCurrent();
    return v && UUGetKind(VVWenjian(v)) == SEARCH_DICTS_KIND ? VVWenjian(v) : nullptr;
  }
};

TEST_F(SearchDictsTest, EntriesInDictionaryOrderWithTheirLinksAndTheReport) {
  Wenjian *w = SearchDicts("bank");
  ASSERT_NE(w, nullptr);
  std::string out = WjContents(w);
  EXPECT_EQ(WjTitle(w), std::string("Search Dictionaries for \xE2\x80\x98" "bank\xE2\x80\x99"));
  size_t ci = out.find("<qov cmd='ci YH01'/>yin2 hang2\n");
  size_t yh = out.find("<qov cmd='yh [bankaaa]'/>bankaaa\n");
  size_t yi = out.find("\xE4\xB8\x80[yi1] bank\n"), hao = out.find("\xE5\xA5\xBD[hao3] bank\n");
  size_t below = out.find("\xE3\x90\x80[qiu1]"), above = out.find("\xF0\xA0\x80\x80[qiu1]");
  EXPECT_NE(ci, std::string::npos) << out;
  EXPECT_NE(out.find("<qov cmd='ci HA01'/>he2 an4\n"), std::string::npos);
  EXPECT_EQ(out.find("R001"), std::string::npos);
  EXPECT_LT(ci, yh);
  EXPECT_LT(yh, yi);
  EXPECT_LT(yi, hao);
  EXPECT_LT(hao, below);
  EXPECT_LT(below, above);
  EXPECT_NE(above, std::string::npos) << out;
  std::string tail = out.substr(out.rfind("\n*\n* ") + 1);
  EXPECT_EQ(tail.rfind("*\n* 606 entries containing \xE2\x80\x9C" "bank\xE2\x80\x9D.\n* ", 0), 0u) << tail;
  EXPECT_NE(tail.find(" seconds elapsed.\n*\n"), std::string::npos) << tail;
  EXPECT_EQ(SearchJobOf(w), nullptr);
}

TEST_F(SearchDictsTest, SuspendedInTheYinghanResumesThereThenTheZidian) {
  Wenjian *w = nullptr;
  EscapeWhen([&w] {
    Vindo *v = VVCurrent();
    Wenjian *current = v ? VVWenjian(v) : nullptr;
    SearchJob *job = current ? SearchJobOf(current) : nullptr;
    if (!job || !job->cursor || job->cursor->index != 1) return false;
    return true;
  });
  w = SearchDicts("bank");
  ASSERT_NE(w, nullptr);
  std::string out = WjContents(w);
  ASSERT_NE(out.find("\nSearch suspended. So far "), std::string::npos) << out;
  EXPECT_NE(out.find("\n<qov cmd='search rd'/>resume search\n"), std::string::npos);
  EXPECT_EQ(out.find("[yi1]"), std::string::npos);
  ClickLink(w, "rd");
  out = WjContents(w);
  for (int i = 0; i < kEnglish; i++) {
    std::string word = Word(i);
    EXPECT_EQ(Count(out, "'/>" + word + "\n"), 1u) << word << "\n" << out;
  }
  EXPECT_EQ(out.find("Search suspended"), std::string::npos);
  EXPECT_NE(out.find("[yi1] bank"), std::string::npos);
  EXPECT_NE(out.find("\n* 606 entries containing"), std::string::npos) << out;
}

TEST_F(SearchDictsTest, BadPatternsAndMissingDictionaries) {
  Wenjian *w = SearchDicts("re=a(");
  ASSERT_NE(w, nullptr);
  EXPECT_NE(WjContents(w).find("Error preparing search ("), std::string::npos) << WjContents(w);
  ShowReports();
  fs::remove(k4db_ / "yinghan.kivarodb");
  fs::remove(k4db_ / "yinghan.kivarotree");
  w = SearchDicts("bank");
  ASSERT_NE(w, nullptr);
  std::string out = WjContents(w);
  EXPECT_NE(out.find("YH01"), std::string::npos);
  EXPECT_EQ(out.find("bankaaa"), std::string::npos);
  EXPECT_NE(out.find("[yi1] bank"), std::string::npos) << out;
  EXPECT_NE(out.find("* 6 entries containing"), std::string::npos) << out;
}

}  // namespace

namespace {

// Entries searched through the quick byte test find what the matcher finds:
// folded case, full-width letters (folded by their compatibility form, after
// case), private-use characters, a hanzi word with and without folding.
class SearchDictsQuickTest : public SearchDictsTest {
 protected:
  uint64_t Hits(const char *text, bool inclusive) {
    OptSearchInclusive(inclusive ? OPT_SET : OPT_CLEAR);
    SearchJob *job = NewSearchJob(1);
    job->results = WjNew();
    job->uses = UUNew();
    snprintf(job->text, sizeof job->text, "%s", text);
    uint64_t found = SearchOneDictionary(job, 0);
    lines_ = WjContents(job->results);
    WjFree(job->results);
    UUFree(job->uses);
    FreeSearchJob(job);
    return found;
  }
  std::string lines_;
};

TEST_F(SearchDictsQuickTest, TheQuickEntryTestFindsWhatTheMatcherFinds) {
  fs::remove(k4db_ / "cidian.kivarodb");
  fs::remove(k4db_ / "cidian.kivarotree");
  Make("cidian", CZY_CIDIAN,
       BankEntries({"a7\nchar 銀行\ndf old form\nser Q007\n", "a8\nchar 银行\ndf new form\nser Q008\n"}));
  CZYResetForTest();
  ConfirmDictionaryIsUsable();
  EXPECT_EQ(Hits("bank", false), 1u);
  EXPECT_NE(lines_.find("Q004"), std::string::npos) << lines_;
  EXPECT_EQ(Hits("bank", true), 4u);
  for (const char *ser : {"Q001", "Q002", "Q004", "Q006"}) EXPECT_NE(lines_.find(ser), std::string::npos) << ser;
  EXPECT_EQ(Hits("BANK", true), 4u) << "the pattern folds too";
  EXPECT_EQ(Hits("k (full", false), 0u);
  EXPECT_EQ(Hits("\xEF\xBD\x8B (full", false), 1u);
  EXPECT_EQ(Hits("\xE9\x8A\x80\xE8\xA1\x8C", false), 1u);  // 銀行
}

}  // namespace

namespace {

// Search Dictionaries through the dictionaries' search texts (made in a
// cache folder of the test's own): the same hits as reading the
// dictionaries, for every kind of pattern and option; a saved entry found
// by the next search; a damaged search text passed over.
class SearchTextTest : public SearchDictsTest {
 protected:
  void SetUp() override {
    SearchDictsTest::SetUp();
    const char *cache = getenv("XDG_CACHE_HOME");
    savedCache_ = cache ? cache : "";
    hadCache_ = cache != nullptr;
    cache_ = dir_ / "cache";
    setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    SearchTextSetEnabled(true);
    fs::remove(k4db_ / "cidian.kivarodb");
    fs::remove(k4db_ / "cidian.kivarotree");
    Make("cidian", CZY_CIDIAN,
         BankEntries({"yin2 hang2\nchar 銀行\ndf old form of the bank\nser Q007\n",
          "yin2 hang2\nchar 银行\ndf river bank's other meaning\nser Q008\n",
          "er4 hao4\nchar 二号\ndf No. 2, the \xC2\xB2nd (x\xC2\xB2)\nser Q009\n",  // ²
          "shan1\nchar 山\ndf mountain; hill\ndf \xE2\xBC\xAD (radical)\nser Q010\n",    // ⼭ Kangxi radical
          "shui3\nchar 水\ndf water\nser Q011\n",
          "zhong1 yin2\nchar \xE4\xB8\xAD\xE9\x8A\x80\ndf two characters\nser R011\n",  // 中銀
          "zhong1 zhang3\nchar \xE4\xB8\xAD\xE9\x95\xB7\ndf begins as they do\nser R012\n"}));  // 中長
    // The zidian's variant marks make 銀 fold to 银.
    fs::remove(k4db_ / "zidian.kivarodb");
    fs::remove(k4db_ / "zidian.kivarotree");
    Make("zidian", CZY_ZIDIAN,
         {"\xF0\xA0\x80\x80[qiu1] bank\n", "\xE3\x90\x80[qiu1] bank\n", "\xE5\xA5\xBD[hao3] bank\n",
          "\xE4\xB8\x80[yi1] bank\n", "\xE9\x93\xB6[yin2] (F\xE9\x8A\x80) silver\n",
          "\xE9\x8A\x80[yin2] (S\xE9\x93\xB6) silver\n"});
    CZYResetForTest();
    ConfirmDictionaryIsUsable();
    Settle();
  }
  void TearDown() override {
    SearchTextSetEnabled(true);
    if (hadCache_) setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    SearchDictsTest::TearDown();
  }
  // The dictionaries' files as a library long installed has them.
  void Settle() {
    for (const auto &file : fs::directory_iterator(k4db_))
      fs::last_write_time(file.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // The dictionaries' files as just written, for as long as the test runs.
  void Unsettle() {
    for (const auto &file : fs::directory_iterator(k4db_))
      fs::last_write_time(file.path(), fs::file_time_type::clock::now() + std::chrono::minutes(10));
  }
  struct Found {
    uint64_t count;
    std::string lines;
    int fromText;
  };
  // One dictionary searched whole (0 cidian, 1 yinghan, 2 zidian), or from
  // the entry of `key` as a resumed search goes on.
  Found Search(const std::string &text, int dict, const std::string &key = "") {
    SearchJob *job = NewSearchJob(1);
    job->results = WjNew();
    job->uses = UUNew();
    snprintf(job->text, sizeof job->text, "%s", text.c_str());
    uint64_t count = SearchOneDictionary(job, dict, key);
    Found found{count, WjContents(job->results), job->cursor->fromText};
    WjFree(job->results);
    UUFree(job->uses);
    FreeSearchJob(job);
    return found;
  }
  Found Read(const std::string &text, int dict, const std::string &key = "") {
    SearchTextSetEnabled(false);
    Found found = Search(text, dict, key);
    SearchTextSetEnabled(true);
    return found;
  }
  fs::path TextOf(const std::string &dictionary) {
    if (fs::exists(cache_ / "kivaro"))
      for (const auto &file : fs::directory_iterator(cache_ / "kivaro"))
        if (file.path().filename().string().rfind(dictionary + "-", 0) == 0 && file.path().extension() == ".searchtext")
          return file.path();
    return {};
  }
  std::string TextKey(int dict, uint64_t entry) {
    static const int kinds[] = {CZY_CIDIAN, CZY_YINGHAN, CZY_ZIDIAN};
    SearchTextFiles files;
    SearchText text;
    if (!SearchTextLocate(CZYDatabaseName(kinds[dict]), CZYTreeName(kinds[dict]), &files) ||
        !SearchTextOpen(&files, dict, &text) || entry >= text.entries)
      return "";
    std::string key(SearchTextKey(&text, entry));
    SearchTextClose(&text);
    return key;
  }
  // The yinghan made again of `entries`, settled, in use.
  void RemakeYinghan(const std::vector<std::string> &entries) {
    fs::remove(k4db_ / "yinghan.kivarodb");
    fs::remove(k4db_ / "yinghan.kivarotree");
    Make("yinghan", CZY_YINGHAN, entries);
    CZYResetForTest();
    ConfirmDictionaryIsUsable();
    Settle();
  }
  // Search Dictionaries for `text` from the menu (in the yinghan's search
  // text, made first, or in the dictionary), stopped by Escape at the first
  // batch of the yinghan's that lists a hit; the window, suspended.
  Wenjian *SearchStoppedAtTheFirstHits(const std::string &text, bool fromText) {
    SearchTextSetEnabled(fromText);
    if (fromText) {
      Search(text, 1);
      EXPECT_EQ(Search(text, 1).fromText, 1);
    }
    // Escape, as the main thread sees it at the worker's next turn.
    static bool stopped;
    stopped = false;
    SearchSetBatchHookForTest([](SearchJob *job) {
      if (job->cursor->index == 1 && job->occurrences > 0 && !stopped) job->work->stopped = stopped = true;
    });
    Wenjian *w = SearchDicts(text);
    SearchSetBatchHookForTest(nullptr);
    EXPECT_NE(w, nullptr);
    if (w) {
      EXPECT_NE(WjContents(w).find("\nSearch suspended. So far "), std::string::npos) << WjContents(w);
    }
    return w;
  }
  fs::path cache_;
  std::string savedCache_;
  bool hadCache_ = false;
};

// The search texts share the block file's folder and give way to the
// user's texts: asked for room, the largest go first, as many as make it;
// files of other kinds stay.
TEST_F(SearchTextTest, SearchTextsGiveWayLargestFirstAndNothingElse) {
  char folder[KV_PATH_MAX];
  ASSERT_TRUE(SearchTextFolder(folder, sizeof folder));
  auto make = [&](const std::string &name, size_t bytes) {
    std::ofstream(fs::path(folder) / name) << std::string(bytes, 'x');
  };
  make("cidian-1.searchtext", 3000);
  make("yinghan-2.searchtext", 2000);
  make("zidian-3.searchtext", 1000);
  make("kivaro.123-abc", 5000);  // a block file
  SearchTextGiveWay(2500);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "cidian-1.searchtext"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "yinghan-2.searchtext"));
  SearchTextGiveWay(2500);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "yinghan-2.searchtext"));
  EXPECT_FALSE(fs::exists(fs::path(folder) / "zidian-3.searchtext"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "kivaro.123-abc"));
}

TEST_F(SearchTextTest, TheSearchTextFindsWhatReadingTheDictionaryFinds) {
  for (int dict = 0; dict < 3; dict++) {
    EXPECT_EQ(Search("bank", dict).fromText, 0) << "the first search reads the dictionary, and makes the text";
    EXPECT_EQ(Search("bank", dict).fromText, 1);
  }
  EXPECT_FALSE(TextOf("cidian").empty());
  EXPECT_FALSE(TextOf("yinghan").empty());
  EXPECT_FALSE(TextOf("zidian").empty());
  struct Case {
    const char *text;
    uint64_t cidianHitsFolded;  // with searchInclusive on; UINT64_MAX: not pinned
  } cases[] = {
      {"bank", 6},                      // BANK, ｂａｎｋ, bank, U+E000 Bank, both 银行 entries
      {"BANK", 6},
      {"bank holiday", 1},
      {"Bank's", 1},
      {"\xE9\x8A\x80\xE8\xA1\x8C", 2},  // 銀行 folds to 银行
      {"\xE9\x93\xB6\xE8\xA1\x8C", 2},
      {"2nd", 1},                       // ²nd: superscript digits fold
      {"\xE5\xB1\xB1", UINT64_MAX},     // 山, and the radical ⼭ as far as folding takes it
      {"\xE9\x8A\x80", 3},               // 銀 alone
      {"\xE4\xB8\xAD\xE9\x93\xB6", 1},   // 中银: its spellings begin alike, looked for at once
      {"\xE4\xB8\xAD\xE9\x8A\x80", 1},
      {"\xEF\xBD\x8B (full", 1},        // ｋ folds to k, as ｋ of ｂａｎｋ does (Ｋ gives K)
      {"ser Q0", 11},
      {"re=ba[nr]k", UINT64_MAX},
      {"re=^df bank$", UINT64_MAX},     // $ looks past the line: every entry is tested
      {"re=a1\\s$", 1},                  // per line, \s takes the line's newline
      {"re=(?^)^char \xE6\xB0\xB4", 1},  // (?^) would turn the whole text's multiline off
      {"re=(?i)BANK", UINT64_MAX},
      {"re=\\bhill\\b", UINT64_MAX},
      {"re=(?<=df )water", UINT64_MAX},
      {"re=^char \\X{2}\\n", UINT64_MAX},
      {"re=x*", UINT64_MAX},            // empty matches: every entry
      {"nothing like it", 0},
  };
  for (int inclusive = 0; inclusive < 2; inclusive++) {
    OptSearchInclusive(inclusive ? OPT_SET : OPT_CLEAR);
    for (const Case &c : cases) {
      for (int dict = 0; dict < 3; dict++) {
        Found read = Read(c.text, dict), text = Search(c.text, dict);
        EXPECT_EQ(read.fromText, 0);
        EXPECT_EQ(text.fromText, 1) << c.text;
        EXPECT_EQ(text.count, read.count) << c.text << " in " << dict << " inclusive " << inclusive;
        EXPECT_EQ(text.lines, read.lines) << c.text << " in " << dict << " inclusive " << inclusive;
        if (dict == 0 && inclusive && c.cidianHitsFolded != UINT64_MAX) {
          EXPECT_EQ(text.count, c.cidianHitsFolded) << c.text << "\n" << text.lines;
        }
      }
    }
  }
  // Resumed from an entry of a batch: the same lines from there on.
  std::string key = TextKey(1, 250);
  ASSERT_FALSE(key.empty());
  Found read = Read("bank", 1, key), text = Search("bank", 1, key);
  EXPECT_EQ(text.fromText, 1);
  EXPECT_EQ(text.count, (uint64_t)kEnglish - 250);
  EXPECT_EQ(text.lines, read.lines);
  EXPECT_EQ(text.lines.find(Word(249) + "\n"), std::string::npos);
  EXPECT_NE(text.lines.find("'/>" + Word(250) + "\n"), std::string::npos) << text.lines.substr(0, 300);
}

// The search texts are made at idle after start, a slice at a time, so that
// the first search finds them; and made again once a dictionary changed
// (when its files have settled).
TEST_F(SearchTextTest, TheSearchTextsAreMadeAtIdleSoThatTheFirstSearchFindsThem) {
  SearchTextsMakeReset();
  HeadlessShowPendingReports();  // the set-up's: a tick that shows one does nothing else
  // As the shell runs it: the tick, then slices between events while work
  // is left (the shortest: a batch of entries each).
  auto idle = [] {
    HandleIdleTick();
    int slices = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TickIdleWorkLeft() && IdleWorkStep(0)) {
      slices++;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the idle work never ends";
        break;
      }
    }
    return slices;
  };
  EXPECT_GT(idle(), kEnglish / 64) << "the yinghan read in several slices";
  for (int dict = 0; dict < 3; dict++) {
    Found first = Search("bank", dict);
    EXPECT_EQ(first.fromText, 1) << "dictionary " << dict;
    EXPECT_EQ(first.lines, Read("bank", dict).lines) << "dictionary " << dict;
  }
  EXPECT_EQ(idle(), 0) << "nothing left to make";
  SaveEntries("cidian", CZY_CIDIAN, {"jin1 ju2\nchar 金橘\ndf kumquat\nser K001\n"});
  Unsettle();  // however long the machine takes to reach the next pass
  HeadlessAdvanceClockMs(6000);
  idle();
  Found found = Search("kumquat", 0);
  EXPECT_EQ(found.fromText, 0) << "nothing made from files just written";
  EXPECT_EQ(found.count, 1u);
  Settle();
  HeadlessAdvanceClockMs(6000);
  EXPECT_GT(idle(), 0);
  found = Search("kumquat", 0);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 1u);
}

// Once the search texts stand made, the step after removes the search
// texts no dictionary of the library uses that nothing has used for a
// while (an earlier program's names, another library's), and nothing else.
TEST_F(SearchTextTest, SearchTextsOfNoCurrentDictionaryGoOnceTheTextsAreMade) {
  fs::create_directories(cache_ / "kivaro");
  auto make = [&](const std::string &name, int hoursAgo) {
    fs::path path = cache_ / "kivaro" / name;
    std::ofstream(path) << "an old search text";
    struct timespec ago = {time(nullptr) - hoursAgo * 3600, 0}, times[2] = {ago, ago};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  };
  fs::path old = make("cidian-0123456789abcdef.searchtext", 48);
  fs::path other = make("zidian-fedcba9876543210.searchtext", 48);
  fs::path fresh = make("yinghan-1111111111111111.searchtext", 0);  // a run beside this one may use it
  fs::path index = make("cidian-0123456789abcdef.convertindex", 48);  // not the search's to remove
  SearchTextsMakeReset();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SearchTextsMakeStep(8) && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_FALSE(SearchTextsWanted());
  for (const char *dictionary : {"cidian", "yinghan", "zidian"}) EXPECT_FALSE(TextOf(dictionary).empty()) << dictionary;
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(index));
  EXPECT_EQ(Search("bank", 0).fromText, 1) << "the current text is read";
}

// Every slice of the making keeps within its budget.  At start, with the
// search texts made (however large), a slice looks at their headers alone;
// while making, a slice whose time is spent after an entry ends there, and
// the slices together make the same texts.
TEST_F(SearchTextTest, EachSliceOfTheMakingKeepsWithinItsBudget) {
  OptSearchInclusive(OPT_CLEAR);
  for (int dict = 0; dict < 3; dict++) Search("bank", dict);
  SearchTextFiles files;
  ASSERT_TRUE(SearchTextLocate(CZYDatabaseName(CZY_CIDIAN), CZYTreeName(CZY_CIDIAN), &files));
  {
    // 64 MB, as a large dictionary's text is.
    SearchTextBuilder big;
    const std::string entry(4096, 'x');
    for (int i = 0; i < 16384; i++) SearchTextAdd(&big, entry, "k" + std::to_string(i));
    ASSERT_EQ(SearchTextWrite(&big, &files, 0), KV_OK);
  }
  auto processorMs = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
  };
  SearchTextsMakeReset();  // as at start
  double before = processorMs();
  EXPECT_FALSE(SearchTextsMakeStep(8)) << "all three stand made";
  EXPECT_LT(processorMs() - before, 8.0) << "the slice that finds them made";

  fs::remove_all(cache_ / "kivaro");
  SearchTextsMakeReset();
  // No time at all: each slice reads one entry (the two of one key, 银行, too).
  uint64_t most = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool left = true; left && std::chrono::steady_clock::now() < deadline;) {
    uint64_t before = SearchTextsMakingEntries();
    left = SearchTextsMakeStep(0);
    uint64_t after = SearchTextsMakingEntries();
    if (after > before) most = std::max(most, after - before);
  }
  EXPECT_LE(most, 1u) << "a slice with no time left after an entry ends there";
  for (const char *text : {"bank", "x"})
    for (int dict = 0; dict < 3; dict++) {
      Found found = Search(text, dict);
      EXPECT_EQ(found.fromText, 1) << dict;
      EXPECT_EQ(found.lines, Read(text, dict).lines) << text << " in dictionary " << dict;
    }
}

// The English dictionary's first read needs the collator, whose first
// opening in a process (ICU's libraries and collation data read) takes
// several slices' time: no slice of the making pays for it.  This test
// process opened it long ago, so each opening is made slow instead (a
// stand-in for the first, 30 ms of processor time).
TEST_F(SearchTextTest, NoSliceOfTheMakingOpensTheCollator) {
  OptSearchInclusive(OPT_CLEAR);
  fs::remove_all(cache_ / "kivaro");
  IcuCollatorResetForTest();
  IcuCollatorSlowOpenForTest(30);
  SearchTextsMakeReset();
  auto processorMs = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
  };
  double longest = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool left = true; left && std::chrono::steady_clock::now() < deadline;) {
    double before = processorMs();
    left = SearchTextsMakeStep(8);
    longest = std::max(longest, processorMs() - before);
  }
  IcuCollatorSlowOpenForTest(0);
  // A slice ends once its 8 ms are spent, after the entry it is reading: a
  // slow entry (a loaded machine, a sanitizer's build) can carry it a few
  // milliseconds past, never to the opening's 30.
  EXPECT_LT(longest, 20.0);
  Found found = Search("bank", 1);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.lines, Read("bank", 1).lines);
}

// With no room judged ahead, the text being made outgrows its block: the
// walk ends before the entry that would move it, the room is made on a
// thread of its own, and the walk resumes at that entry, none lost or
// read twice.
TEST_F(SearchTextTest, ATextThatOutgrowsItsRoomGetsMoreOnAThreadOfItsOwn) {
  std::vector<std::string> english;
  for (int i = 0; i < 1500; i++) english.push_back(Word(i) + "\ntr " + std::string(400, 'a' + i % 26) + " x\n");
  RemakeYinghan(english);
  fs::remove_all(cache_ / "kivaro");
  SearchTextsRoomAheadForTest(false);
  SearchTextsMakeReset();
  uint64_t before = SearchTextsRoomsMadeAside();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SearchTextsMakeStep(8) && std::chrono::steady_clock::now() < deadline) {
  }
  SearchTextsRoomAheadForTest(true);
  EXPECT_GT(SearchTextsRoomsMadeAside(), before);
  Found found = Search(" x", 1);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 1500u);
  EXPECT_EQ(found.lines, Read(" x", 1).lines);
}

// The slices' clock of the next test: 250 us for every entry read into the
// texts being made since it was set (the work done, whatever the machine's
// speed).
struct EntryClock {
  static inline uint64_t read = 0, seen = 0;
  static int64_t Now() {
    const uint64_t now = SearchTextsMakingEntries();
    if (now > seen) read += now - seen;
    seen = now;
    return (int64_t)read * 250000;
  }
};

// A slice of the making looks at its clock before every entry and stops
// taking entries once its share of the budget has passed, leaving a margin
// for a wait for a processor: a slice of 8 ms reads about 5 ms of entries
// (20) at most.
TEST_F(SearchTextTest, ASliceOfTheMakingStopsWithItsMarginLeft) {
  std::vector<std::string> english;
  for (int i = 0; i < 1500; i++) english.push_back(Word(i) + "\ntr " + std::string(40, 'a' + i % 26) + " x\n");
  RemakeYinghan(english);
  fs::remove_all(cache_ / "kivaro");
  SearchTextsMakeReset();
  EntryClock::read = EntryClock::seen = 0;
  TimeSetSliceClockForTest(EntryClock::Now);
  uint64_t most = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool left = true; left && std::chrono::steady_clock::now() < deadline;) {
    const uint64_t before = SearchTextsMakingEntries();
    left = SearchTextsMakeStep(8);
    const uint64_t after = SearchTextsMakingEntries();
    if (after > before) most = std::max(most, after - before);
  }
  TimeSetSliceClockForTest(nullptr);
  EXPECT_LE(most, 20u) << "entries read in one slice";
  EXPECT_GE(most, 15u) << "a slice takes the time it has";
  Found found = Search(" x", 1);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 1500u);
  EXPECT_EQ(found.lines, Read(" x", 1).lines);
}

TEST_F(SearchTextTest, AnEntrySavedAfterwardsIsFoundByTheNextSearch) {
  // Through the menu, as a user searches.
  auto menuSearch = [](const std::string &text) {
    Wenjian *w = SearchDicts(text);
    return w ? WjContents(w) : std::string();
  };
  EXPECT_NE(menuSearch("kumquat").find("* 0 entries containing"), std::string::npos);
  fs::path made = TextOf("cidian");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(Search("kumquat", 0).fromText, 1);
  SaveEntries("cidian", CZY_CIDIAN, {"jin1 ju2\nchar 金橘\ndf kumquat\nser K001\n"});
  std::string out = menuSearch("kumquat");
  EXPECT_NE(out.find("<qov cmd='ci K001'/>jin1 ju2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* 1 entry containing"), std::string::npos) << out;
  // Files just written may change again unseen within the clock's tick: no
  // text is made from them until they settle; the dictionary is read.
  Found found = Search("kumquat", 0);
  EXPECT_EQ(found.fromText, 0);
  EXPECT_EQ(found.count, 1u);
  Settle();
  EXPECT_EQ(Search("kumquat", 0).fromText, 0);
  found = Search("kumquat", 0);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 1u);
}

// A search text is kept mapped from search to search once its file has
// settled (here at once): the next search is given the same mapping.  A
// text made again, a dictionary changed and a text removed to give room
// are each seen by the next search, which reads the new text or the
// dictionary, never the text kept.
TEST_F(SearchTextTest, AKeptSearchTextIsLetGoWhenItOrItsDictionaryChanges) {
  long settle = FileStampSettleForTest(0);
  OptSearchInclusive(OPT_CLEAR);
  EXPECT_EQ(Search("bank", 0).fromText, 0);  // makes the text
  Found found = Search("bank", 0);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 3u);
  SearchTextFiles files;
  ASSERT_TRUE(SearchTextLocate(CZYDatabaseName(CZY_CIDIAN), CZYTreeName(CZY_CIDIAN), &files));
  SearchText a, b;
  ASSERT_TRUE(SearchTextOpenKept(&files, 0, &a));
  ASSERT_TRUE(SearchTextOpenKept(&files, 0, &b));
  EXPECT_EQ(a.file.map, b.file.map) << "kept, not mapped again";
  SearchTextRelease(&a);
  SearchTextRelease(&b);
  // The text made again from other entries (as a rebuild writes it: a new
  // file renamed over the old) is what the next search reads.
  SearchTextBuilder remade;
  ASSERT_TRUE(SearchTextAdd(&remade, "jin1 ju2\nchar \xE9\x87\x91\xE6\xA9\x98\ndf kumquat\nser K001\n", "k1"));
  ASSERT_TRUE(SearchTextAdd(&remade, "er4 hao4\nchar x\ndf bank of the river\nser K002\n", "k2"));
  ASSERT_EQ(SearchTextWrite(&remade, &files, 0), KV_OK);
  found = Search("kumquat", 0);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 1u) << "the text made again is read";
  EXPECT_EQ(Search("bank", 0).count, 1u);
  // The dictionary changed: read, and found in it.
  SaveEntries("cidian", CZY_CIDIAN, {"jin1 ju2\nchar \xE9\x87\x91\xE6\xA9\x98\ndf loquat\nser K003\n"});
  found = Search("loquat", 0);
  EXPECT_EQ(found.fromText, 0);
  EXPECT_EQ(found.count, 1u);
  Settle();
  Search("loquat", 0);  // makes the text from the changed dictionary
  found = Search("loquat", 0);
  EXPECT_EQ(found.fromText, 1);
  EXPECT_EQ(found.count, 1u);
  // Room given back: the text kept goes with its file.
  SearchTextGiveWay(UINT64_MAX);
  EXPECT_TRUE(TextOf("cidian").empty());
  found = Search("loquat", 0);
  EXPECT_EQ(found.fromText, 0);
  EXPECT_EQ(found.count, 1u);
  FileStampSettleForTest(settle);
}

// Searches one after another run on the worker kept between them (each
// dictionary a job): each completes with its report, through the kept
// search text, and one after the dictionary changed reads the new entry.
TEST_F(SearchTextTest, SearchesInARowOnTheKeptWorkerEachCompleteAndReadAChangedDictionary) {
  long settle = FileStampSettleForTest(0);
  auto report = [](const std::string &out) {
    size_t at = out.find("\n* ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at + 1) - at);
  };
  Search("bank", 0);  // the cidian's text made
  uint64_t runs = WorkJobKeptRuns();
  std::string first, second;
  for (std::string *out : {&first, &second}) {
    Wenjian *w = SearchDicts("bank");
    ASSERT_NE(w, nullptr);
    *out = WjContents(w);
  }
  EXPECT_EQ(WorkJobKeptRuns(), runs + 6) << "three dictionaries a search, on the kept worker";
  EXPECT_NE(report(first).find(" entries containing"), std::string::npos) << first;
  EXPECT_EQ(report(first), report(second));
  EXPECT_EQ(Search("bank", 0).fromText, 1);
  SaveEntries("cidian", CZY_CIDIAN, {"jin1 ju2\nchar \xE9\x87\x91\xE6\xA9\x98\ndf kumquat\nser K001\n"});
  Wenjian *w = SearchDicts("kumquat");
  ASSERT_NE(w, nullptr);
  std::string out = WjContents(w);
  EXPECT_NE(out.find("<qov cmd='ci K001'/>jin1 ju2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* 1 entry containing"), std::string::npos) << out;
  EXPECT_EQ(WorkJobKeptRuns(), runs + 9);
  FileStampSettleForTest(settle);
}

// Stopped just after a batch of entries whose last ones are hits: the
// resumed search lists each once, whether it reads the dictionary or its
// text.
TEST_F(SearchTextTest, SuspendedAfterABatchResumesAtTheNextEntry) {
  std::vector<std::string> english;
  auto isHit = [](int i) { return (i >= SEARCH_DICT_BATCH - 10 && i < SEARCH_DICT_BATCH) || i == 1200; };
  for (int i = 0; i < 1500; i++) english.push_back(Word(i) + (isHit(i) ? "\ntr kumquat\n" : "\ntr x\n"));
  RemakeYinghan(english);
  for (int fromText = 0; fromText < 2; fromText++) {
    SCOPED_TRACE(fromText ? "from the search text" : "from the dictionary");
    Wenjian *w = SearchStoppedAtTheFirstHits("kumquat", fromText);
    if (HasFailure()) return;
    std::string out = WjContents(w);
    EXPECT_EQ(out.find(Word(1200)), std::string::npos);
    ClickLink(w, "rd");
    out = WjContents(w);
    for (int i = 0; i < 1500; i++) EXPECT_EQ(Count(out, "'/>" + Word(i) + "\n"), isHit(i) ? 1u : 0u) << i << "\n" << out;
    EXPECT_NE(out.find("\n* 11 entries containing"), std::string::npos) << out;
  }
}

// Several entries of one key (one headword) straddle the place a walk
// stops: after a batch as a search is stopped, and across a batch of the
// making at idle, which stops wherever its time is spent.  The walk goes
// on after the entry it stopped at, not from the key's first entry again.
TEST_F(SearchTextTest, EntriesOfOneKeyAcrossTheStopAreReadOnce) {
  // Entries SEARCH_DICT_BATCH - 10 .. + 10 are all one word, each a hit.
  const int runFrom = SEARCH_DICT_BATCH - 10, runTo = SEARCH_DICT_BATCH + 10;
  const std::string shared = Word(runFrom);
  std::vector<std::string> english;
  for (int i = 0; i < 1500; i++)
    english.push_back(i >= runFrom && i < runTo ? shared + "\ntr kumquat " + std::to_string(i) + "\n"
                                                : Word(i) + (i == 1200 ? "\ntr kumquat\n" : "\ntr x\n"));
  RemakeYinghan(english);
  const std::string sharedLine = "'/>" + shared + "\n";
  for (int fromText = 0; fromText < 2; fromText++) {
    SCOPED_TRACE(fromText ? "from the search text" : "from the dictionary");
    Wenjian *w = SearchStoppedAtTheFirstHits("kumquat", fromText);
    if (HasFailure()) return;
    std::string out = WjContents(w);
    EXPECT_EQ(Count(out, sharedLine), 10u) << out;
    ClickLink(w, "rd");
    out = WjContents(w);
    EXPECT_EQ(Count(out, sharedLine), size_t(runTo - runFrom)) << out;
    EXPECT_EQ(Count(out, "'/>" + Word(1200) + "\n"), 1u);
    EXPECT_NE(out.find("\n* 21 entries containing"), std::string::npos) << out;
  }

  // Made at idle with no time at all: a batch of the making (64 entries)
  // lies wholly inside the run of one key, so the slices stop inside it.
  english.clear();
  for (int i = 0; i < 300; i++)
    english.push_back((i >= 100 && i < 250 ? Word(100) : Word(i)) + "\ntr kumquat " + std::to_string(i) + "\n");
  RemakeYinghan(english);
  fs::remove_all(cache_ / "kivaro");
  SearchTextSetEnabled(true);
  SearchTextsMakeReset();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool left = true;
  while (left && std::chrono::steady_clock::now() < deadline) left = SearchTextsMakeStep(0);
  ASSERT_FALSE(left) << "the making never ends";
  Found made = Search("kumquat", 1), read = Read("kumquat", 1);
  EXPECT_EQ(made.fromText, 1);
  EXPECT_EQ(read.count, 300u);
  EXPECT_EQ(made.count, read.count);
  EXPECT_EQ(made.lines, read.lines);
}

// Made at idle in slices of every length: the slices stop anywhere, at the
// first entry of a batch too (whose key the batch before looked at ahead),
// and the text holds every entry once.
TEST_F(SearchTextTest, AMakingStoppedAnywhereHoldsEveryEntryOnce) {
  std::vector<std::string> english;
  for (int i = 0; i < 1500; i++) english.push_back(Word(i) + "\ntr kumquat " + std::to_string(i) + "\n");
  RemakeYinghan(english);
  SearchTextSetEnabled(true);
  const Found read = Read("kumquat", 1);
  ASSERT_EQ(read.count, 1500u);
  for (double budgetMs : {0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.8, 1.3, 2.0}) {
    SCOPED_TRACE(budgetMs);
    fs::remove_all(cache_ / "kivaro");
    SearchTextsMakeReset();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool left = true;
    while (left && std::chrono::steady_clock::now() < deadline) left = SearchTextsMakeStep(budgetMs);
    ASSERT_FALSE(left) << "the making never ends";
    Found made = Search("kumquat", 1);
    EXPECT_EQ(made.fromText, 1);
    EXPECT_EQ(made.count, read.count);
    EXPECT_EQ(made.lines, read.lines);
  }
}

TEST_F(SearchTextTest, ADamagedSearchTextIsPassedOverAndMadeAgain) {
  OptSearchInclusive(OPT_CLEAR);
  Search("bank", 0);
  fs::path path = TextOf("cidian");
  ASSERT_FALSE(path.empty());
  std::string good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 200u);
  Found expected = Read("bank", 0);
  ASSERT_EQ(expected.count, 3u);
  struct Damage {
    const char *name;
    std::function<std::string(std::string)> make;
  } damages[] = {
      {"cut short", [](std::string s) { return s.substr(0, s.size() - 9); }},
      {"emptied", [](std::string) { return std::string(); }},
      {"header only", [](std::string s) { return s.substr(0, sizeof(CacheFileHeader)); }},
      {"a word of the text changed", [](std::string s) {
         size_t at = s.find("df bank");
         s[at + 3] = 'p';  // "pank": the entry would no longer be found
         return s;
       }},
      {"magic", [](std::string s) { s[0] = 'X'; return s; }},
      {"another dictionary's", [](std::string s) { s[12] = 1; return s; }},
      {"stamp of other files", [](std::string s) { s[40] ^= 1; return s; }},
      {"an entry's offset", [](std::string s) { s[sizeof(CacheFileHeader) + 8 * 3] ^= 4; return s; }},
      {"longer", [](std::string s) { return s + "extra bank\n"; }},
  };
  // Offsets out of bounds, under a check that holds: written as a search
  // text is, and refused all the same.
  SearchTextBuilder bad;
  SearchTextAdd(&bad, "a1\nchar x\ndf bank\nser B001\n", "k1");
  SearchTextAdd(&bad, "a2\nchar y\ndf bank\nser B002\n", "k2");
  bad.offsets[1] = 1u << 30;
  SearchTextFiles files;
  ASSERT_TRUE(SearchTextLocate(CZYDatabaseName(CZY_CIDIAN), CZYTreeName(CZY_CIDIAN), &files));
  ASSERT_EQ(SearchTextWrite(&bad, &files, 0), KV_OK);
  SearchText text;
  EXPECT_FALSE(SearchTextOpen(&files, 0, &text));
  Found found = Search("bank", 0);
  EXPECT_EQ(found.fromText, 0);
  EXPECT_EQ(found.lines, expected.lines);
  for (const Damage &d : damages) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << d.make(good);
    }
    Found found = Search("bank", 0);
    EXPECT_EQ(found.fromText, 0) << d.name;
    EXPECT_EQ(found.lines, expected.lines) << d.name;
    found = Search("bank", 0);
    EXPECT_EQ(found.fromText, 1) << d.name << ": made again";
    EXPECT_EQ(found.lines, expected.lines) << d.name;
  }
}

// Under a memory limit too tight for the search text's body, the writer
// answers that it has no memory; the program (here a child process under
// the limit) goes on.  The body would have been made on the writer's thread,
// where an exception ends the program.
// The sanitizer build links the test code built without the sanitizers, so
// whether its runtime is there is asked of the program, not the compiler.
extern "C" void __asan_init(void) __attribute__((weak));

// The scan for several needles at once finds what looking for each with
// std::string::find finds (caseless: in the text with A-Z made small): the
// first place any of them lies whole, and the first needle there.  Texts
// of few letters, so that first and last bytes often agree where the
// middle does not (and a byte with its 0x20 bit set passes for a letter);
// needles of different lengths; places on both sides of each block of
// sixteen and at the very end.
TEST(SearchFindNeedlesTest, FindsTheFirstPlaceOfAnyNeedleAsFindDoes) {
  std::mt19937 random(11);
  const std::string letters = "abAB\x41\x61\x01!\xE4\xB8";  // ! | 0x20 is itself, 0x01 | 0x20 is !
  auto some = [&](size_t n, bool small) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
      char c = letters[random() % letters.size()];
      s += small && c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
    }
    return s;
  };
  for (int round = 0; round < 6000; round++) {
    bool caseless = round % 2;
    std::string text = some(random() % 80, false);
    std::string seen = text;
    if (caseless)
      for (char &c : seen) c = c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
    std::vector<std::string> needles;
    for (size_t k = 0, n = 1 + random() % 4; k < n; k++) needles.push_back(some(1 + random() % 6, caseless));
    if (round % 3 == 0 && text.size() >= 6) needles.push_back(seen.substr(seen.size() - 4));  // at the end
    size_t want = std::string::npos, wantWhich = 0;
    for (size_t k = 0; k < needles.size(); k++) {
      size_t at = seen.find(needles[k]);
      if (at < want) want = at, wantWhich = k;
    }
    size_t which = 99;
    const char *hit = SearchFindNeedles(text.data(), text.size(), needles, &which, caseless);
    SCOPED_TRACE(testing::PrintToString(text) + " " + testing::PrintToString(needles) + (caseless ? " caseless" : ""));
    if (want == std::string::npos) {
      EXPECT_EQ(hit, nullptr);
      continue;
    }
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ((size_t)(hit - text.data()), want);
    EXPECT_EQ(which, wantWhich);
  }
  size_t which = 0;
  const std::string text(100, 'a');
  EXPECT_EQ(SearchFindNeedles(text.data(), text.size(), {}, &which), nullptr);
  EXPECT_EQ(SearchFindNeedles(text.data(), text.size(), std::vector<std::string>(17, "a"), &which), nullptr)
      << "more needles than it tries at once";
}

TEST(SearchTextWriteTest, NoMemoryForTheBodyIsAnAnswerNotAnAbort) {
  if (__asan_init != nullptr)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more than any tight limit";
  std::string folder = testing::TempDir() + "searchtext_mem";
  std::filesystem::create_directories(folder);
  SearchTextFiles files{};
  snprintf(files.dataPath, sizeof files.dataPath, "%s/d.kivarodb", folder.c_str());
  snprintf(files.treePath, sizeof files.treePath, "%s/d.kivarotree", folder.c_str());
  snprintf(files.textPath, sizeof files.textPath, "%s/d.kivarotext", folder.c_str());
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    SearchTextBuilder builder;
    SearchTextAdd(&builder, std::string(64u << 20, 'x'), "k");
    // Room for 32 MB more: the body wants twice that.
    if (!LimitAddressSpaceToUsedPlus(32u << 20)) _exit(3);
    _exit(SearchTextWrite(&builder, &files, 0) == KV_ERR_MEM_FULL ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(files.textPath));
  std::filesystem::remove_all(folder);
}

}  // namespace
