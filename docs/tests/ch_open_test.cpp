/*
 * Checks how files become document windows, by writing small byte strings to disk, opening them by
 * path or from the menu, and comparing the text, view state, reports and recent list with exact
 * values. The recent list and the option registry live outside the windows, so the tests that bind
 * preferences reset the registry again before they end. Answers to the file panel and to the modal
 * question must be scripted before the call that brings them up.
 */
#include "docs/ch_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/ch_opt.h"
#include "docs/ch_format.h"
#include "docs/tests/docs_fixture.h"
#include "textmodel/ch_la.h"
#include "windows/ch_dialog.h"
#include "windows/ch_dispatch.h"
#include "windows/ch_event.h"

namespace {

class OpenTest : public DocsTest {
 protected:
  // The base fixture comes first; the Qiang made here is the one whose windows the tests count
  // through QiangCurrent.
  void SetUp() override {
    DocsTest::SetUp();
    QiangNew();
  }
  std::string File(const std::string &name, const std::string &bytes) {
    WriteBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  // A substring search, so the expected text may be a part of the report; a '|' in it is matched
  // literally.
  static bool Reported(const std::vector<std::string> &reports, const std::string &text) {
    return std::any_of(reports.begin(), reports.end(),
                       [&](const std::string &r) { return r.find(text) != std::string::npos; });
  }
  // Hands the event straight to the handler, so the command has run when this returns.
  static void Menu(uint16_t tag) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, tag);
    HandleMenuEvent(&e);
  }
};

// The GB pair B0 A1 is U+554A, in UTF-8 E5 95 8A. Decoding must not count as an edit, and the
// recent list is numbered from 1.
TEST_F(OpenTest, GbFileFromTheDesktopIsDecodedTitledAndEntered) {
  std::string path = File("page.html", "<meta charset=gb2312>\n\xB0\xA1\n");
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WjContents(w), "<meta charset=gb2312>\n\xE5\x95\x8A\n");
  EXPECT_STREQ(WjTitle(w), "page.html");
  EXPECT_EQ(WjModified(w, OPT_QUERY), 0);
  RecentFileRecord r;
  ASSERT_NE(RecentFileGet(1, &r), nullptr);
  EXPECT_EQ(std::string(r.path), path);
  EXPECT_EQ(r.format, FF_GB);
  // The registry is emptied and the recent items bound afresh before saving; the saved line names
  // the format and then holds three numbers.
  OptRegistryResetForTest();
  RecentFileBindPreferences();
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string prefs = ReadBytes(prefs_ / "Kivaro 4 Preferences.kivaro");
  EXPECT_NE(prefs.find("recentFile1=[GB;0;0;0]" + path + "\n"), std::string::npos) << prefs;
  OptRegistryResetForTest();
}

// A4 40 is U+4E00. The pairs 80 40, 80 41 and 80 42 are invalid, and each becomes one U+FFFD, not
// two, which gives the count of 3 in the report.
TEST_F(OpenTest, Big5FileWithThreeBadPairsWarns) {
  WriteBytes(prefs_ / "formats.kivaro", "charset=big5\n*.b5\n");
  std::string path = File("t.b5", "\xA4\x40\x80\x40\xA4\x40\x80\x41x\x80\x42");
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WjContents(w), "\xE4\xB8\x80\xEF\xBF\xBD\xE4\xB8\x80\xEF\xBF\xBDx\xEF\xBF\xBD");
  std::vector<std::string> reports = ShowReports();
  EXPECT_TRUE(Reported(reports, "3 Big5+-format violations.|Possibly the file format is not really Big5+."))
      << (reports.empty() ? "" : reports[0]);
}

TEST_F(OpenTest, RefusedFileFromTheOpenPanelOpensNothing) {
  std::string path = File("report.pdf", "%PDF-1.4");
  Open(0, "a");
  int before = VVCount(QiangCurrent());
  // The path must be waiting before the menu command asks the panel for a file.
  HeadlessScriptChooseFile(path);
  Menu(2);
  EXPECT_EQ(VVCount(QiangCurrent()), before);
  EXPECT_TRUE(Reported(ShowReports(), "Sorry, PDF files are unsupported."));
}

TEST_F(OpenTest, ShownFileComesForwardAndOpensDuringADialogWait) {
  std::string a = File("a.txt", "alpha\n"), b = File("b.txt", "beta\n");
  Wenjian *first = OpenFile(a.c_str(), 0, -1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(OpenFile(b.c_str(), 0, -1), nullptr);
  // NULL is no failure here: the file already has a window, which comes to the front instead of a
  // second one opening.
  EXPECT_EQ(OpenFile(a.c_str(), 0, -1), nullptr);
  EXPECT_EQ(VVWenjian(VVCurrent()), first);

  const char *titles[] = {"x", "y"};
  DialogChoosePopup("Pick:", 2, titles, 0, nullptr);
  std::string c = File("c.txt", "gamma\n");
  // With the pop-up still up the file is only queued. OpenQueuedFile leaves it queued until the
  // dialog is gone, so the same call is made before and after DialogCancel.
  EXPECT_EQ(OpenFile(c.c_str(), 0, -1), nullptr);
  OpenQueuedFile();
  EXPECT_EQ(FindWindowForFile(c.c_str(), 0), nullptr) << "still busy";
  DialogCancel();
  OpenQueuedFile();
  Wenjian *third = FindWindowForFile(c.c_str(), 0);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(WjContents(third), "gamma\n");
}

TEST_F(OpenTest, PictureFilesAndMarkupSwitch) {
  Wenjian *pic = OpenFileFromOs(nullptr, File("4E00.bmp", "BM\x80\x81").c_str());
  ASSERT_NE(pic, nullptr);
  std::string text = WjContents(pic);
  EXPECT_EQ(text.substr(0, text.find("<center>")),
            "Picture File 4E00.bmp:\n(4E00 is Unicode for \xE4\xB8\x80)\n");
  size_t rows = 0;
  // Stepping one byte past a match is enough to find the next one.
  for (size_t at = 0; (at = text.find("<img row='", at)) != std::string::npos; at++) rows++;
  EXPECT_EQ(rows, 8u);
  // A name of five hex digits lies beyond the BMP, so its character takes four UTF-8 bytes.
  Wenjian *five = OpenFileFromOs(nullptr, File("20000.bmp", "BM\x80").c_str());
  ASSERT_NE(five, nullptr);
  EXPECT_NE(WjContents(five).find("(20000 is Unicode for \xF0\xA0\x80\x80)"), std::string::npos);

  Wenjian *xml = OpenFileFromOs(nullptr, File("d.xml", "<?xml version='1.0'?>\n<a/>\n").c_str());
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(WjRevealCodes(xml, OPT_QUERY), 1);
  // An XML declaration on the second line does not turn on the codes; in d.xml it is on the first.
  Wenjian *qov = OpenFileFromOs(nullptr, File("e.kivaro", "<qov x>\n<?xml?>\n").c_str());
  ASSERT_NE(qov, nullptr);
  EXPECT_EQ(WjRevealCodes(qov, OPT_QUERY), 0);
}

TEST_F(OpenTest, AnchorScrollsToItsLineOrWarns) {
  std::string body;
  for (int i = 0; i < 200; i++) body += "line " + std::to_string(i) + "\n";
  std::string path = File("chapter.kivaro", body + "<a name='intro'>Intro</a>\nend\n");
  Wenjian *w = OpenFileFromOs(nullptr, (path + "#intro").c_str());
  ASSERT_NE(w, nullptr);
  // The anchor follows the 200 lines directly, so the top line must start at offset body.size().
  // The path kept for the window has lost its "#intro".
  EXPECT_EQ(LAGet(w, 0), static_cast<int64_t>(body.size()));
  EXPECT_STREQ(WindowFilePath(w), path.c_str());
  std::string other = File("other.kivaro", body);
  // A missing anchor still opens the file and only adds a warning.
  ASSERT_NE(OpenFileFromOs(nullptr, (other + "#nowhere").c_str()), nullptr);
  EXPECT_TRUE(Reported(ShowReports(), "Anchor not found:|nowhere"));
}

TEST_F(OpenTest, OpenRecentList) {
  for (int i = 0; i < 37; i++) {
    RecentFileRecord r;
    RecentFileSet(&r, nullptr, ("/f/" + std::to_string(i)).c_str(), FF_UTF8);
    RecentFileAdd(&r, 0);
  }
  // The newest item is number 1 and 36 are kept: after adding 0 to 36, number 36 is "/f/1" and
  // "/f/0" has dropped out.
  EXPECT_EQ(std::string(RecentFileGet(36)), "/f/1");
  EXPECT_EQ(RecentFileGet(37), nullptr);
  RecentFileRecord r;
  // "/F/1" replaces "/f/1" and goes to the front, so the others move down one and "/f/2" goes from
  // 35 to 36.
  RecentFileSet(&r, nullptr, "/F/1", FF_GB);
  RecentFileAdd(&r, 0);
  EXPECT_EQ(std::string(RecentFileGet(1)), "/F/1");
  EXPECT_EQ(std::string(RecentFileGet(36)), "/f/2") << "case variants are one item";

  // Stored items come back in order, formats by name, missing numbers as 0.
  RecentFileResetForTest();
  OptRegistryResetForTest();
  // Binding has to come before the stored lines are read, so that recentFile1 and recentFile2 have
  // somewhere to go.
  RecentFileBindPreferences();
  CfgDisco("recentFile1=[UTF-8]/x/one", nullptr);
  CfgDisco("recentFile2=[Big5+;5;6;7]/x/two", nullptr);
  ASSERT_NE(RecentFileGet(2, &r), nullptr);
  EXPECT_EQ(r.format, FF_BIG5);
  EXPECT_EQ(r.selEnd, 7);
  ASSERT_NE(RecentFileGet(1, &r), nullptr);
  EXPECT_EQ(std::string(r.path), "/x/one");
  EXPECT_EQ(r.format, FF_UTF8);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.selStart, 0);
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string prefs = ReadBytes(prefs_ / "Kivaro 4 Preferences.kivaro");
  EXPECT_NE(prefs.find("recentFile1=[UTF-8;0;0;0]/x/one\nrecentFile2=[Big5+;5;6;7]/x/two\n"),
            std::string::npos) << prefs;

  // A deleted file asks and opens nothing; OK removes it.
  HeadlessScriptModal([](OsWin) { DialogSendKey(13); });
  int windows = VVCount(QiangCurrent());
  // Return, scripted above, answers the question about "/x/one"; its removal moves "/x/two" up to
  // number 1.
  OpenRecentItem(nullptr, 1);
  EXPECT_EQ(VVCount(QiangCurrent()), windows);
  EXPECT_EQ(std::string(RecentFileGet(1)), "/x/two");
  OptRegistryResetForTest();
}

TEST_F(OpenTest, NothingIsEnteredWhileTheRecoveryFileOpens) {
  // The option is set only around the open and cleared at once, so that it does not leak into
  // later tests.
  OptNoRecentFiles(OPT_SET);
  ASSERT_NE(OpenFileFromOs(nullptr, File("r.kivaro", "x\n").c_str()), nullptr);
  OptNoRecentFiles(OPT_CLEAR);
  EXPECT_EQ(RecentFileGet(1), nullptr);
}

}  // namespace
