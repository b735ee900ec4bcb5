// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>
#include <string>

#include "core/ch_opt.h"
#include "core/tests/as_nobody.h"
#include "documents/ch_format.h"
#include "documents/tests/documents_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_tool.h"
#include "windows/ch_uucmd.h"
#include "windows/tests/menu_event.h"

namespace {

// Opens files by the routes a user or the system takes, such as the desktop, the open panel, the
// recent list, the format page and requests with arguments, and checks what the window, the
// reports and the recent list then show. File writes the input into the test's folder, and Lines
// cuts a page into lines for checking by position. ShowReports gives the reports gathered since
// its last call, so some tests call it once beforehand to drop old ones. Tests of stored
// preferences reset the option registry and bind the recent list before they load or save.
class OpenTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    QiangNew();
  }
  std::string File(const std::string &name, const std::string &bytes) {
    WriteBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  // Looks for the text anywhere in a report, so a test can name just the part that matters.
  static bool Reported(const std::vector<std::string> &reports, const std::string &text) {
    return std::any_of(reports.begin(), reports.end(),
                       [&](const std::string &r) { return r.find(text) != std::string::npos; });
  }
  static void Menu(uint16_t tag) { SendMenuChoice(tag); }
  // A newline at the end adds no empty line: "a\n" and "a" both give one line, and empty text
  // gives none. Empty lines in the middle are kept. The line counts checked below depend on this.
  static std::vector<std::string> Lines(Wenjian *w) {
    std::vector<std::string> lines;
    std::string text = WjContents(w);
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      // A last line without a newline runs to the end of the text; at then becomes size + 1, which
      // ends the loop.
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return lines;
  }
};

// A text the block store cannot hold is refused before a byte is read, with
// the reason (the room of the block file's folder, here made small; or the
// size a text may have): the other windows' typing stays, the program goes
// on, and the block file has not grown.
TEST_F(OpenTest, ATextTheBlockStoreCannotHoldIsRefusedWithTheReason) {
  Vindo *mine = VVNew(0);
  ASSERT_NE(mine, nullptr);
  WjInsertStr(VVWenjian(mine), "my typing");
  // Marks the typing as unsaved, so the test can tell whether a refused opening disturbs the text
  // or its modified flag.
  WjModified(VVWenjian(mine), OPT_SET);
  // Counts windows over the whole program, so one left behind by the refused opening would show
  // up.
  auto windows = [] {
    int n = 0;
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) n++;
    return n;
  };
  int before = windows();
  int32_t blocks = BlwckCount();
  // The mark settles the format, so the refusal can only be about size and no format page gets in
  // the way.
  std::string big = File("big.txt", "\xEF\xBB\xBF" + std::string(6u << 20, 'a'));  // UTF-8 by its mark
  // Drops reports from before, so those checked below come from the refused opening.
  ShowReports();

  BlwckSetRoomForTest(8u << 20);  // 6 MB of text and the room to spare do not fit
  ASSERT_EQ(OpenFileFromOs(nullptr, big.c_str()), nullptr);
  // Takes the small limit away again; the last step of this test needs the real room to open the
  // same file.
  BlwckSetRoomForTest(-1);
  std::vector<std::string> reports = ShowReports();
  EXPECT_TRUE(Reported(reports, "Not enough room to open it: it needs about 10 MB in")) << reports.size();
  EXPECT_TRUE(Reported(reports, "big.txt"));
  EXPECT_EQ(windows(), before);
  // An unchanged block count shows that the text was turned away before any of it was stored.
  EXPECT_EQ(BlwckCount(), blocks);
  EXPECT_EQ(WjContents(VVWenjian(mine)), "my typing");
  EXPECT_TRUE(WjIsModified(VVWenjian(mine)));

  // Past the size a text may have (a sparse file: no disk is used).
  std::string huge = (dir_ / "huge.txt").string();
  WriteBytes(huge, "a");
  // 5 << 30 bytes is 5120 MB, past the 4096 MB limit. Growing the file this way writes no data.
  std::filesystem::resize_file(huge, 5ull << 30);
  EXPECT_EQ(OpenFileFromOs(nullptr, huge.c_str()), nullptr);
  EXPECT_TRUE(Reported(ShowReports(), "Too large to open (5120 MB): a text holds at most 4096 MB."));
  EXPECT_EQ(BlwckCount(), blocks);

  // With room, the same text opens.
  Wenjian *w = OpenFileFromOs(nullptr, big.c_str());
  ASSERT_NE(w, nullptr);
  // The same 6 MB file now opens, so the first refusal came from the room and not from the file
  // itself.
  EXPECT_GE(WjLength(w), 6u << 20);
}

TEST_F(OpenTest, GbFileFromTheDesktopIsDecodedTitledAndEntered) {
  // The bytes B0 A1 are one GB character, U+554A, which the window holds as the UTF-8 bytes E5 95
  // 8A. The meta line names the charset.
  std::string path = File("page.html", "<meta charset=gb2312>\n\xB0\xA1\n");
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WjContents(w), "<meta charset=gb2312>\n\xE5\x95\x8A\n");
  EXPECT_STREQ(WjTitle(w), "page.html");
  // Decoding changes the bytes, but a freshly opened text must not count as modified.
  EXPECT_EQ(WjModified(w, OPT_QUERY), 0);
  RecentFileRecord r;
  // Item 1 is the newest entry, so the file just opened has to be there, with the format it was
  // read in.
  ASSERT_NE(RecentFileGet(1, &r), nullptr);
  EXPECT_EQ(std::string(r.path), path);
  EXPECT_EQ(r.format, FF_GB);
  OptRegistryResetForTest();
  // The registry was just emptied. Without this binding the recent list would not be among the
  // options that SavePreferences writes.
  RecentFileBindPreferences();
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string prefs = ReadBytes(prefs_ / "Kivaro 4 Preferences.kivaro");
  // An entry is stored as the format name and three numbers in brackets, followed by the path. The
  // numbers are 0 here because nothing was scrolled or selected.
  EXPECT_NE(prefs.find("recentFile1=[GB;0;0;0]" + path + "\n"), std::string::npos) << prefs;
  OptRegistryResetForTest();
}

// What a file window's path says: placed or not, Untitled, writable.  A
// file that may not be written refuses editing.
TEST_F(OpenTest, FileWindowPathPredicatesAndAReadOnlyFile) {
  Wenjian *w = OpenFileFromOs(nullptr, File("a.kivaro", "some text\n").c_str());
  ASSERT_NE(WindowFileRecord(w), nullptr);
  EXPECT_EQ(IsUntitledWindow(w), 0);
  // File returns a full path, so the window is neither untitled nor relative.
  EXPECT_EQ(IsWindowPathRelative(w), 0);
  EXPECT_EQ(IsWindowFileLocked(w), 0);
  std::string readOnly = File("ro.kivaro", "fixed\n");
  // Leaves read permission alone, so the file exists and can be read but not written.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  ASSERT_EQ(SetWindowFilePath(w, readOnly.c_str()), KV_OK);
  EXPECT_EQ(IsWindowFileLocked(w), 1);
  // Editing has to be off first, so that EditModeEnsure must turn it on and runs into the
  // read-only file.
  WjEditing(w, OPT_CLEAR);
  EXPECT_EQ(EditModeEnsure(w, "type", 'x'), 0);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "File is read-only");
  // A bare name has no folder, so it counts as relative, and the lock of the earlier path no
  // longer applies.
  ASSERT_EQ(SetWindowFilePath(w, "notes.txt"), KV_OK);
  EXPECT_EQ(IsWindowPathRelative(w), 1);
  EXPECT_EQ(IsWindowFileLocked(w), 0);
  MakeUntitled(w);
  EXPECT_EQ(IsUntitledWindow(w), 1);
  // A window that shows no file is none of these.
  Wenjian *other = WjNew();
  // Adding the three answers checks them in one comparison: the sum is 0 when each of them is 0.
  EXPECT_EQ(IsUntitledWindow(other) + IsWindowPathRelative(other) + IsWindowFileLocked(other), 0);
  WjFree(other);
}

TEST_F(OpenTest, Big5FileWithThreeBadPairsWarns) {
  // Gives files ending in .b5 the Big5 charset, so this short text opens without the format
  // question.
  WriteBytes(prefs_ / "formats.kivaro", "charset=big5\n*.b5\n");
  // A4 40 is a valid pair and decodes to U+4E00. The pairs 80 40, 80 41 and 80 42 are not valid,
  // and each becomes one U+FFFD. The x between them survives, so decoding picks up again after a
  // bad pair.
  std::string path = File("t.b5", "\xA4\x40\x80\x40\xA4\x40\x80\x41x\x80\x42");
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WjContents(w), "\xE4\xB8\x80\xEF\xBF\xBD\xE4\xB8\x80\xEF\xBF\xBDx\xEF\xBF\xBD");
  std::vector<std::string> reports = ShowReports();
  EXPECT_TRUE(Reported(reports, "3 Big5+-format violations.|Possibly the file format is not really Big5+."))
      << (reports.empty() ? "" : reports[0]);
}

// UTF-8 texts without a mark, of any length, open as UTF-8; a bad byte past
// the beginning that decides the format is shown and reported by the
// decoder.
TEST_F(OpenTest, LongUtf8TextsOpenWithoutAQuestion) {
  const std::string line = "第一章 中文 text, pinyin n\xC7\x90 h\xC7\x8Eo, Caf\xC3\xA9.\n";
  // Adds whole lines until the size is reached, so no character is cut in half. The result can be
  // longer than asked by less than one line.
  auto text = [&](size_t bytes) {
    std::string t;
    t.reserve(bytes + line.size());
    while (t.size() < bytes) t += line;
    return t;
  };
  for (size_t size : {size_t{1} << 20, size_t{100} << 20}) {
    SCOPED_TRACE(size);
    std::string bytes = text(size);
    std::string path = File("novel" + std::to_string(size) + ".txt", bytes);
    Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
    ASSERT_NE(w, nullptr);
    // Stops here if the format page came up. That page has no file record, and the next line would
    // follow a null pointer.
    ASSERT_NE(UUGetKind(w), UK_FORMAT_PAGE) << "asked for the format";
    EXPECT_EQ(WindowFileRecord(w)->readFormat, FF_UTF8);
    // Valid UTF-8 is kept byte for byte, so the length must match exactly.
    ASSERT_EQ(static_cast<size_t>(WjLength(w)), bytes.size());
    // The full comparison is made for the 1 MB text alone; the 100 MB one is judged by its length.
    if (size < (size_t{2} << 20)) {
      EXPECT_EQ(WjContents(w), bytes);
    }
  }
  // The bad byte comes after 1 MB of valid text. The single FF turns into the three bytes of
  // U+FFFD and counts as one violation.
  std::string bad = text(size_t{1} << 20) + "last line \xFF here\n";
  Wenjian *w = OpenFileFromOs(nullptr, File("bad.txt", bad).c_str());
  ASSERT_NE(w, nullptr);
  ASSERT_NE(UUGetKind(w), UK_FORMAT_PAGE);
  std::string shown = WjContents(w), end = "\nlast line \xEF\xBF\xBD here\n";
  // Guards the subtraction below, which would wrap round if the text were shorter than the ending.
  ASSERT_GT(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
  std::vector<std::string> reports = ShowReports();
  EXPECT_TRUE(Reported(reports, "1 UTF-8-format violation.|Possibly the file format is not really UTF-8."))
      << (reports.empty() ? "" : reports.back());
}

TEST_F(OpenTest, RefusedFileFromTheOpenPanelOpensNothing) {
  std::string path = File("report.pdf", "%PDF-1.4");
  Open(0, "a");
  int before = VVCount(QiangCurrent());
  // The panel's answer has to be scripted before the menu command asks for it.
  HeadlessScriptChooseFile(path);
  Menu(2);
  // The refused file must not leave an empty window behind.
  EXPECT_EQ(VVCount(QiangCurrent()), before);
  EXPECT_TRUE(Reported(ShowReports(), "Sorry, PDF files are unsupported."));
}

TEST_F(OpenTest, ShownFileComesForwardAndOpensDuringADialogWait) {
  std::string a = File("a.txt", "alpha\n"), b = File("b.txt", "beta\n");
  Wenjian *first = OpenFile(a.c_str(), 0, -1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(OpenFile(b.c_str(), 0, -1), nullptr);
  // Null is no failure here: the file is already shown, so its window comes to the front and no
  // new one is made.
  EXPECT_EQ(OpenFile(a.c_str(), 0, -1), nullptr);
  EXPECT_EQ(VVWenjian(VVCurrent()), first);

  const char *titles[] = {"x", "y"};
  // An unanswered popup keeps the program busy, so the next opening has to wait in the queue.
  DialogChoosePopup("Pick:", 2, titles, 0, nullptr);
  std::string c = File("c.txt", "gamma\n");
  EXPECT_EQ(OpenFile(c.c_str(), 0, -1), nullptr);
  // Trying the queue during the dialog must leave the file waiting, not open it or lose it.
  OpenQueuedFile();
  EXPECT_EQ(FindWindowForFile(c.c_str(), 0), nullptr) << "still busy";
  // Ends the wait, so the next call can open the queued file.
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
  // Compares just the part before the picture markup. The file name is read as a hexadecimal code,
  // so 4E00 gives the character U+4E00.
  EXPECT_EQ(text.substr(0, text.find("<center>")),
            "Picture File 4E00.bmp:\n(4E00 is Unicode for \xE4\xB8\x80)\n");
  size_t rows = 0;
  // Stepping on by one moves past the match just found, so each row is counted once.
  for (size_t at = 0; (at = text.find("<img row='", at)) != std::string::npos; at++) rows++;
  EXPECT_EQ(rows, 8u);
  Wenjian *five = OpenFileFromOs(nullptr, File("20000.bmp", "BM\x80").c_str());
  ASSERT_NE(five, nullptr);
  // A five-digit name works as well: 20000 is U+20000, which takes four bytes in UTF-8.
  EXPECT_NE(WjContents(five).find("(20000 is Unicode for \xF0\xA0\x80\x80)"), std::string::npos);

  Wenjian *xml = OpenFileFromOs(nullptr, File("d.xml", "<?xml version='1.0'?>\n<a/>\n").c_str());
  ASSERT_NE(xml, nullptr);
  // An XML file opens with its codes revealed.
  EXPECT_EQ(WjRevealCodes(xml, OPT_QUERY), 1);
  Wenjian *qov = OpenFileFromOs(nullptr, File("e.kivaro", "<qov x>\n<?xml?>\n").c_str());
  ASSERT_NE(qov, nullptr);
  // Here the XML declaration is on the second line of a .kivaro file, and the codes stay hidden.
  EXPECT_EQ(WjRevealCodes(qov, OPT_QUERY), 0);
}

TEST_F(OpenTest, TheProverbsTextShowsTheBackAndForwardTools) {
  // Starts with the back tool hidden, as the check after the ordinary file confirms.
  ToolParseCustom("n-N-");
  ASSERT_NE(OpenFileFromOs(nullptr, File("notes.kivaro", "a\n").c_str()), nullptr);
  EXPECT_EQ(ToolHiddenFlag(TOOL_BACK, OPT_QUERY), 1);
  // The content is the same as in notes.kivaro, so the file name alone must bring the tools out.
  ASSERT_NE(OpenFileFromOs(nullptr, File("yanyu.kivaro", "a\n").c_str()), nullptr);
  EXPECT_EQ(ToolHiddenFlag(TOOL_BACK, OPT_QUERY), 0);
  EXPECT_EQ(ToolHiddenFlag(TOOL_FORWARD, OPT_QUERY), 0);
  // Hides the tools again, so the change does not reach later tests.
  ToolParseCustom("n-N-");
}

TEST_F(OpenTest, AnchorScrollsToItsLineOrWarns) {
  std::string body;
  // 200 lines put the anchor well below the top. The text is plain ASCII, so body.size() is
  // exactly where the anchor's line starts.
  for (int i = 0; i < 200; i++) body += "line " + std::to_string(i) + "\n";
  std::string path = File("chapter.kivaro", body + "<a name='intro'>Intro</a>\nend\n");
  Wenjian *w = OpenFileFromOs(nullptr, (path + "#intro").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(LAGet(w, 0), static_cast<int64_t>(body.size()));
  // The part from "#" on is used for scrolling and does not stay in the window's path.
  EXPECT_STREQ(WindowFilePath(w), path.c_str());
  std::string other = File("other.kivaro", body);
  // A missing anchor does not stop the opening; the file is shown and the warning comes with it.
  ASSERT_NE(OpenFileFromOs(nullptr, (other + "#nowhere").c_str()), nullptr);
  EXPECT_TRUE(Reported(ShowReports(), "Anchor not found:|nowhere"));
}

TEST_F(OpenTest, OpenRecentList) {
  // Adds one item more than the 36 the list holds. The newest, /f/36, is item 1 and /f/1 is item
  // 36; /f/0 has dropped out.
  for (int i = 0; i < 37; i++) {
    RecentFileRecord r;
    RecentFileSet(&r, nullptr, ("/f/" + std::to_string(i)).c_str(), FF_UTF8);
    RecentFileAdd(&r, 0);
  }
  EXPECT_EQ(std::string(RecentFileGet(36)), "/f/1");
  EXPECT_EQ(RecentFileGet(37), nullptr);
  RecentFileRecord r;
  // Differs from /f/1 in case alone. The old entry leaves place 36, the new one takes place 1, and
  // the others move down by one, which puts /f/2 in place 36.
  RecentFileSet(&r, nullptr, "/F/1", FF_GB);
  RecentFileAdd(&r, 0);
  EXPECT_EQ(std::string(RecentFileGet(1)), "/F/1");
  EXPECT_EQ(std::string(RecentFileGet(36)), "/f/2") << "case variants are one item";

  // Stored items come back in order, formats by name, missing numbers as 0.
  RecentFileResetForTest();
  OptRegistryResetForTest();
  // Binding comes before the stored lines are fed in, so that recentFile1 and recentFile2 are
  // known options by then.
  RecentFileBindPreferences();
  CfgDisco("recentFile1=[UTF-8]/x/one", nullptr);
  CfgDisco("recentFile2=[Big5+;5;6;7]/x/two", nullptr);
  ASSERT_NE(RecentFileGet(2, &r), nullptr);
  EXPECT_EQ(r.format, FF_BIG5);
  // The last of the three numbers is the end of the selection.
  EXPECT_EQ(r.selEnd, 7);
  ASSERT_NE(RecentFileGet(1, &r), nullptr);
  EXPECT_EQ(std::string(r.path), "/x/one");
  EXPECT_EQ(r.format, FF_UTF8);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.selStart, 0);
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string prefs = ReadBytes(prefs_ / "Kivaro 4 Preferences.kivaro");
  // Saving writes the missing numbers out: "[UTF-8]" comes back as "[UTF-8;0;0;0]".
  EXPECT_NE(prefs.find("recentFile1=[UTF-8;0;0;0]/x/one\nrecentFile2=[Big5+;5;6;7]/x/two\n"),
            std::string::npos) << prefs;

  // A deleted file asks and opens nothing; OK removes it.
  HeadlessScriptModal([](OsWin) { DialogSendKey(13); });
  int windows = VVCount(QiangCurrent());
  // /x/one does not exist, so the question comes up and the scripted key 13 answers it. The entry
  // goes and /x/two moves up to item 1.
  OpenRecentItem(nullptr, 1);
  EXPECT_EQ(VVCount(QiangCurrent()), windows);
  EXPECT_EQ(std::string(RecentFileGet(1)), "/x/two");
  OptRegistryResetForTest();
}

TEST_F(OpenTest, NothingIsEnteredWhileTheRecoveryFileOpens) {
  OptNoRecentFiles(OPT_SET);
  ASSERT_NE(OpenFileFromOs(nullptr, File("r.kivaro", "x\n").c_str()), nullptr);
  // Turned off again right after the opening, or files opened later would not be recorded either.
  OptNoRecentFiles(OPT_CLEAR);
  EXPECT_EQ(RecentFileGet(1), nullptr);
}

TEST_F(OpenTest, UndetectableFileGivesTheFormatPageWithPreviews) {
  // Valid in GB and in Big5+ but mostly rare in both, and no Latin text.
  std::string path = File("u.dat", "\xB0\xA1\xD6\xD0 text\n\xA4\x40\x81\x40\n");
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UUGetKind(w), UK_FORMAT_PAGE);
  EXPECT_EQ(WindowFileRecord(w), nullptr) << "the page owns no file record";
  EXPECT_STREQ(WjTitle(w), "Open File");
  std::vector<std::string> lines = Lines(w);
  // Two heading lines, then two lines for each of nine formats: the link and its preview.
  ASSERT_EQ(lines.size(), 2u + 9 * 2);
  EXPECT_EQ(lines[0], "u.dat");
  EXPECT_EQ(lines[1], "What format is this file?");
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(lines[2 + 2 * i].rfind("<a href='" + path + "' charset='", 0), 0u) << lines[2 + 2 * i];
    EXPECT_EQ(lines[3 + 2 * i].rfind(" ...", 0), 0u) << lines[3 + 2 * i];
  }
  // The GB line (second on the page) previews the characters.
  EXPECT_NE(lines[4].find("charset='gb'"), std::string::npos) << lines[4];
  // Read as GB, B0 A1 and D6 D0 are U+554A and U+4E2D, and the line break shows as a space. A4 40
  // gives a private-use character and 81 40 gives U+4E02.
  EXPECT_EQ(lines[5], " ...\xE5\x95\x8A\xE4\xB8\xAD text \xEE\x97\xA6\xE4\xB8\x82 ...");
  EXPECT_EQ(RecentFileGet(1), nullptr) << "nothing was read";
}

TEST_F(OpenTest, FormatPreviewsSqueezeRunsAndAsciiSeeksItsFirstFault) {
  // The clock stands still: an ASCII preview may look as far as it must.
  HeadlessSetClockMs(1000);
  std::string lead(3000, 'a');
  // A different letter at every seventh place keeps runs of "a" to six, so the 3000 leading
  // characters are not squeezed into a few. The first byte that is not ASCII then lies at offset
  // 3000.
  for (size_t i = 0; i < lead.size(); i += 7) lead[i] = 'b';
  // Shows the squeezing: the blanks and tabs become one space, "zzzz" becomes "zz" and the line
  // break becomes a space. The preview therefore reads U+FFFD, "z zz 0123".
  std::string path = File("v.dat", lead + "\x80z  \t\tzzzz\n" + "0123456789012345678901234567890123456789012345678901234567890123456789");
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Vindo *v = Open(0, "page");
  Wenjian *w = VVWenjian(v);
  // Passing FF_ASCII as the current format puts the mark on that line.
  WriteFormatChoiceMenu(w, path.c_str(), f, FF_ASCII);
  fclose(f);
  std::vector<std::string> lines = Lines(w);
  // Nine formats with two lines each. The headings of the full page are not written by this call.
  ASSERT_EQ(lines.size(), 18u);
  std::string ascii;
  // Stops one short of the end, because the preview is taken from the line after the link.
  for (size_t i = 0; i + 1 < lines.size(); i++)
    if (lines[i].find("charset='ascii'") != std::string::npos) ascii = lines[i + 1];
  EXPECT_NE(ascii.find("\xEF\xBF\xBDz zz 0123"), std::string::npos) << ascii;
  int marked = 0;
  // Each comparison adds 0 or 1, so the sum is the number of marked lines.
  for (const std::string &line : lines) marked += line.find("\xE2\x86\x90[current format]") != std::string::npos;
  EXPECT_EQ(marked, 1);
}

// A file of zeros is one character repeated: squeezed, its preview never
// fills.  Every format still reads a bounded piece of it, and the question
// is up within a second, a preview on every line.
TEST_F(OpenTest, AFileOfZerosReachesTheFormatQuestionWithinASecond) {
  struct Case {
    const char *name;
    off_t size;
  } cases[] = {{"zeros.dat", off_t{100} << 20}, {"sparse.dat", off_t{2047} << 20}};
  for (const Case &c : cases) {
    std::string path = File(c.name, "");
    // Lengthens the empty file with zeros without writing them, so even the 2047 MB case takes
    // almost no disk.
    ASSERT_EQ(truncate(path.c_str(), c.size), 0) << path;
    // A steady clock is not moved by changes to the system time, so the limit measures real
    // waiting.
    auto start = std::chrono::steady_clock::now();
    Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_LT(seconds, 1.0) << c.name;
    std::vector<std::string> lines = Lines(w);
    ASSERT_EQ(lines.size(), 2u + 9 * 2) << c.name;
    EXPECT_EQ(lines[1], "What format is this file?");
    for (int i = 0; i < 9; i++) EXPECT_EQ(lines[3 + 2 * i].rfind(" ...", 0), 0u) << lines[3 + 2 * i];
    // Window and file go before the next case, so nothing of the first one weighs on its timing.
    VVClose(WjVindo(w), 1, 0);
    remove(path.c_str());
  }
}

TEST_F(OpenTest, FormatLinksQuoteThePathOrGoWithoutLinks) {
  // A plain path goes in single quotes, and a path with an apostrophe in double quotes. One
  // holding both kinds fits in neither, so its lines start with the bare format name.
  struct Case {
    const char *path;
    const char *start;
  } cases[] = {
      {"/d/plain.dat", "<a href='/d/plain.dat' charset='big5'>"},
      {"/d/it's.dat", "<a href=\"/d/it's.dat\" charset='big5'>"},
      {"/d/a'b\"c.dat", "Big5"},
  };
  for (const Case &c : cases) {
    Vindo *v = Open(0, "page");
    // Without an open file there is nothing to preview, so the page has nine lines instead of
    // eighteen.
    WriteFormatChoiceMenu(VVWenjian(v), c.path, nullptr, 0);
    std::vector<std::string> lines = Lines(VVWenjian(v));
    ASSERT_EQ(lines.size(), 9u) << c.path;
    EXPECT_EQ(lines[0].rfind(c.start, 0), 0u) << lines[0];
    if (std::string(c.start) == "Big5") {
      // Searches the whole page, because none of the nine lines may carry a link for such a path.
      EXPECT_EQ(WjContents(VVWenjian(v)).find('<'), std::string::npos);
    }
  }
}

TEST_F(OpenTest, ReopenAsShowsTheShownFileOnAFormatPageThroughTheMenu) {
  std::string path = File("g.txt", "<meta charset=gb2312>\n\xB0\xA1\n");
  Wenjian *shown = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(shown, nullptr);
  // The command goes through the menu and must leave the shown file's window alone, so a different
  // window has to be current afterwards.
  Menu(85);
  Wenjian *page = VVWenjian(VVCurrent());
  ASSERT_NE(page, shown);
  EXPECT_EQ(UUGetKind(page), UK_FORMAT_PAGE);
  std::vector<std::string> lines = Lines(page);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_NE(lines[4].find("charset='gb'"), std::string::npos);
  EXPECT_NE(lines[4].find("[current format]"), std::string::npos) << lines[4];
  EXPECT_EQ(WjContents(page).find("[current format]"), WjContents(page).find(lines[4]) + lines[4].find("[current format]"))
      << "only the GB line is marked";
  EXPECT_NE(WindowFileRecord(shown), nullptr) << "the shown window keeps its record";
}

// A file within the size a text may have that passes it once decoded: 2 GB
// of zeros read as UTF-8 (the user's choice on the format page), each a bad
// byte that becomes U+FFFD.  Refused at once with the figures, before a byte
// is read into the block file; nothing is blamed on the disk.
TEST_F(OpenTest, AFileTooLargeOnceDecodedIsRefusedAtOnce) {
  std::string zeros = (dir_ / "zeros.txt").string();
  WriteBytes(zeros, "");
  std::filesystem::resize_file(zeros, 2ull << 30);  // sparse: no disk is used
  int32_t blocks = BlwckCount();
  // The block file is measured before and after. Its size shows growth, and its disk blocks show
  // data written into parts that were already there.
  struct stat before {};
  ASSERT_EQ(stat(BlwckTempPath(), &before), 0);
  ShowReports();
  // Makes LoadFileIntoWindow the filler for file requests, so the request built below ends up
  // there.
  UUSetFiller(UK_FILE, LoadFileIntoWindow);
  UUArgs request;
  UUArgsInit(&request, UK_FILE);
  UUArgsPush(&request, zeros.c_str());
  // Names the format outright, as a click on the page's link would, so the opening goes straight
  // to the size check.
  UUArgsPush(&request, "charset='UTF-8'");
  auto started = std::chrono::steady_clock::now();
  Wenjian *w = UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 1.0);
  // Whether a window is made is left open; if there is one, it must be empty.
  EXPECT_TRUE(w == nullptr || WjLength(w) == 0);
  std::vector<std::string> reports = ShowReports();
  // 2048 MB of zeros, each becoming the three bytes of U+FFFD, make 6144 MB, which is over the
  // limit of 4096 MB.
  EXPECT_TRUE(Reported(reports, "Too large to open as UTF-8: its 2048 MB would make at least 6144 MB of text"))
      << (reports.empty() ? "" : reports[0]);
  EXPECT_FALSE(Reported(reports, "room on disk"));
  EXPECT_EQ(BlwckCount(), blocks);
  struct stat after {};
  ASSERT_EQ(stat(BlwckTempPath(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
}

TEST_F(OpenTest, RequestArgumentsGiveFormatTitlePositionAndRange) {
  std::string body;
  for (int i = 0; i < 100; i++) body += "row " + std::to_string(i) + "\n";
  std::string path = File("r.txt", body);
  // Ten rows of 6 bytes and forty of 7 come before it, so row50 is 60 + 280 = 340.
  size_t row50 = body.find("row 50\n");
  // The cases cover a bare path, then charset, title and position together, then a position past
  // the end, which leaves the view at the top, and last a range. With row50 at 340 the range is
  // [340-343]; it selects "row" and scrolls there.
  struct Case {
    std::vector<std::string> args;
    const char *title;
    int64_t top;
    uint32_t selStart, selEnd;
  } cases[] = {
      {{path}, "r.txt", 0, 0, 0},
      {{path, "charset=\"Latin1\"", "title='Chapter'", "pos=\"" + std::to_string(row50) + "\""},
       "Chapter", static_cast<int64_t>(row50), 0, 0},
      {{path, "pos=99999999"}, "r.txt", 0, 0, 0},
      {{path, "[" + std::to_string(row50) + "-" + std::to_string(row50 + 3) + "]"}, "r.txt",
       static_cast<int64_t>(row50), static_cast<uint32_t>(row50), static_cast<uint32_t>(row50 + 3)},
  };
  UUSetFiller(UK_FILE, LoadFileIntoWindow);
  for (const Case &c : cases) {
    UUArgs request;
    UUArgsInit(&request, UK_FILE);
    for (const std::string &a : c.args) UUArgsPush(&request, a.c_str());
    Wenjian *w = UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
    ASSERT_NE(w, nullptr) << c.args.size();
    EXPECT_STREQ(WjTitle(w), c.title);
    EXPECT_EQ(LAGet(w, 0), c.top) << c.title;
    // Starts at 9, which no case expects, so values that WjGetSel left untouched would fail the
    // checks.
    uint32_t start = 9, end = 9;
    WjGetSel(w, &start, &end);
    EXPECT_EQ(start, c.selStart);
    EXPECT_EQ(end, c.selEnd);
    // The format is checked just where the request named one.
    if (c.args.size() > 1 && c.args[1].rfind("charset", 0) == 0) {
      EXPECT_EQ(WindowFileRecord(w)->readFormat, FF_LATIN1);
    }
    // All the cases use the same path, so the window is closed before the next request opens it
    // again.
    VVClose(WjVindo(w), 0, 0);
  }
}

TEST_F(OpenTest, RelativeNamesAreFoundInTheLibraryFoldersThenBesideThePreviousFile) {
  std::filesystem::create_directories(lib_ / "Help");
  std::filesystem::create_directories(lib_ / "Text");
  WriteBytes(lib_ / "Text" / "both.kivaro", "text folder\n");
  // The same name is in both folders with different text, so the content shows that Help is
  // searched before Text.
  WriteBytes(lib_ / "Help" / "both.kivaro", "help folder\n");
  std::filesystem::create_directories(dir_ / "mine");
  WriteBytes(dir_ / "mine" / "near.txt", "beside\n");
  WriteBytes(dir_ / "mine" / "other.txt", "other\n");
  Wenjian *w = OpenFile("both.kivaro", 0, -1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WjContents(w), "help folder\n");
  EXPECT_EQ(std::string(WindowFilePath(w)), (lib_ / "Help" / "both.kivaro").string());

  // Opened for its folder: near.txt is in neither library folder and can be found just beside the
  // file opened before it.
  ASSERT_NE(OpenFile((dir_ / "mine" / "other.txt").c_str(), 0, -1), nullptr) << ShowReports().size();
  Wenjian *near = OpenFile("near.txt", 0, -1);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(WjContents(near), "beside\n");
  EXPECT_EQ(OpenFile("nowhere.txt", 0, -1), nullptr);
  EXPECT_TRUE(Reported(ShowReports(), "nowhere.txt"));
}

TEST_F(OpenTest, TextCopiesAndOpeningWithoutEditing) {
  Vindo *v = Open(0, "source");
  WjPrintF('N', VVWenjian(v), "<b>bold</b>");
  Wenjian *copy = OpenTextInNewWindowRevealed(VVWenjian(v), "Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(WjContents(copy), "<b>bold</b>\n");
  EXPECT_STREQ(WjTitle(copy), "Copy");
  EXPECT_EQ(WjRevealCodes(copy, OPT_QUERY), 1);
  // The plain variant copies the same text but leaves the codes hidden; a null title is accepted.
  EXPECT_EQ(WjRevealCodes(OpenTextInNewWindow(VVWenjian(v), nullptr), OPT_QUERY), 0);

  // With this option on, files open ready for editing. OpenFileNotEditing has to get round it for
  // one opening and then put it back.
  OptOpenEdit(OPT_SET);
  Wenjian *read = OpenFileNotEditing(nullptr, File("n.txt", "x\n").c_str(), nullptr, UU_ROW_CHOOSE, 0);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(WjEditing(read, OPT_QUERY), 0);
  EXPECT_EQ(OptOpenEdit(OPT_QUERY), 1) << "the option comes back";
  // An ordinary opening afterwards does start in editing, so the option still has its effect.
  Wenjian *edited = OpenFile(File("e.txt", "y\n").c_str(), 0, -1);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(WjEditing(edited, OPT_QUERY), 1);
  OptOpenEdit(OPT_CLEAR);
}

TEST_F(OpenTest, OpenRecentMenuOpensItsItemAndClears) {
  std::string a = File("a.txt", "one\ntwo\nthree\n"), b = File("b.txt", "bee\n");
  RecentFileRecord r;
  RecentFileSet(&r, nullptr, a.c_str(), FF_UTF8);
  // Offsets 4 to 7 cover "two" in the text, and the item must bring that selection back.
  r.top = 4;
  r.selStart = 4;
  r.selEnd = 7;
  // Added before b.txt, so a.txt is item 2 once both are in.
  RecentFileAdd(&r, 0);
  RecentFileSet(&r, nullptr, b.c_str(), FF_UTF8);
  RecentFileAdd(&r, 0);
  // The low byte is the command and the high byte the item: 41 + 2 * 256 = 553 asks for the second
  // entry.
  Menu(41 | 2 << 8);
  Wenjian *w = FindWindowForFile(a.c_str(), 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(VVWenjian(VVCurrent()), w);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, 4u);
  EXPECT_EQ(end, 7u);
  EXPECT_EQ(std::string(RecentFileGet(1)), a) << "opening moves it first";

  // Clearing asks first, so the answer has to be scripted before the command is sent.
  HeadlessScriptModal([](OsWin) { DialogSendKey(13); });
  Menu(93);
  EXPECT_EQ(RecentFileGet(1), nullptr);
}

TEST_F(OpenTest, AnUnreadableFileIsReportedAsSuchNotAsMissing) {
  if (RanAsNobody()) return;  // root reads every file
  std::string locked = File("locked.kivaro", "private\n");
  // Takes away all permissions: the file is there, but opening it fails.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(OpenFileFromOs(nullptr, locked.c_str()), nullptr);
  std::vector<std::string> reports = ShowReports();
  EXPECT_TRUE(Reported(reports, "Permission denied")) << testing::PrintToString(reports);
  EXPECT_TRUE(Reported(reports, locked));
  EXPECT_FALSE(Reported(reports, "not found")) << testing::PrintToString(reports);
  // A missing file is still missing.
  EXPECT_EQ(OpenFileFromOs(nullptr, (dir_ / "gone.kivaro").c_str()), nullptr);
  // A fresh set of reports, so "Permission denied" from the locked file cannot show up among them.
  reports = ShowReports();
  EXPECT_FALSE(Reported(reports, "Permission denied"));
  EXPECT_TRUE(Reported(reports, "gone.kivaro"));
}

// Open Recent on what is there but is no regular file: it says what it
// refused instead of calling the file missing, opens nothing, never waits on
// a FIFO, and keeps the item.
TEST_F(OpenTest, RecentItemThatIsNoRegularFileIsReportedNotCalledMissing) {
  std::string fifo = (dir_ / "pipe.kivaro").string();
  // Opening a FIFO for reading normally waits for a writer. There is none here, so an attempt to
  // read it would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = (dir_ / "folder.kivaro").string();
  std::filesystem::create_directories(folder);
  OptRegistryResetForTest();
  for (const std::string &path : {fifo, folder}) {
    SCOPED_TRACE(path);
    RecentFileResetForTest();
    RecentFileBindPreferences();
    // Puts the path in the list as a stored preference, since neither the FIFO nor the folder
    // could get there by being opened.
    CfgDisco(("recentFile1=[UTF-8]" + path).c_str(), nullptr);
    ASSERT_NE(RecentFileGet(1), nullptr);
    // Counts the dialogs run so far; the same number afterwards shows that the user was not asked
    // to remove the item.
    size_t asked = HeadlessModalRuns().size();
    int windows = VVCount(QiangCurrent());
    OpenRecentItem(nullptr, 1);
    EXPECT_EQ(HeadlessModalRuns().size(), asked) << "a question was asked";
    std::vector<std::string> reports = ShowReports();
    EXPECT_TRUE(Reported(reports, "Not a regular file")) << testing::PrintToString(reports);
    EXPECT_TRUE(Reported(reports, path));
    EXPECT_FALSE(Reported(reports, "File missing"));
    EXPECT_EQ(VVCount(QiangCurrent()), windows);
    ASSERT_NE(RecentFileGet(1), nullptr);
    // The item stays, unlike one whose file is gone, because something does exist at that path.
    EXPECT_EQ(std::string(RecentFileGet(1)), path);
  }
  OptRegistryResetForTest();
}

}  // namespace
