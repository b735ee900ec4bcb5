// SPDX-License-Identifier: GPL-3.0-or-later
// Links clicked in texts: the click on a selected `a` tag goes through the
// click handler with its event, as a press on the tag does; what leaves the
// program is seen through the headless file and URL openers.
#include "documents/ch_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ch_opt.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/tests/documents_fixture.h"
#include "windows/tests/font_fixture.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_disco.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_picture.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

// Ends the test program when a step does not finish by its deadline: a
// read of a FIFO that nobody writes would otherwise hang it for good.
class Watchdog {
 public:
  // Starts the thread at once. `what` is kept as a pointer, so the text must outlive the object;
  // string literals and the loop's `name` pointers do.
  explicit Watchdog(const char *what, int seconds = 20)
      : thread_([this, what, seconds] {
          std::unique_lock<std::mutex> lock(m_);
          // With the predicate, a spurious wake-up goes back to waiting, and a notify sent before
          // the wait began is not lost, since `finished_` is tested first. The result is false
          // when the deadline passes with the flag still unset.
          if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
            fprintf(stderr, "hung: %s\n", what);
            // The main thread may be stuck in a blocking open or read, so the process ends from
            // here with status 3, running no destructors and no atexit handlers.
            _exit(3);
          }
        }) {}
  // Ends the watch for the enclosing block: sets the flag, wakes the thread and joins it, so the
  // mutex and the condition outlive their last use.
  ~Watchdog() {
    {
      // The lock is held for this inner block alone. Kept through the join it would deadlock,
      // because `wait_for` must take the mutex again before the thread can return.
      std::lock_guard<std::mutex> lock(m_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable done_;
  bool finished_ = false;
  // Declared last on purpose: members are built in the order of declaration, and the thread uses
  // the mutex, the condition and the flag as soon as it starts.
  std::thread thread_;
};

// Gives each test a window list and a long chapter file. Tests write a small document, select its
// tag and click it, then look at the windows, the reports, the dialogs and the headless openers
// for what came of it.
class LinkTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    QiangNew();
    std::string body;
    // The filler puts the anchor far from the top, so a window left at offset 0 cannot pass for
    // one that was moved. The lines take 10 * 9 + 90 * 10 + 50 * 11 = 1540 bytes.
    for (int i = 0; i < 150; i++) body += "filler " + std::to_string(i) + "\n";
    // Taken before the tag is added, so it is the byte offset of the `<a name='intro'>` tag
    // itself, 1540.
    chapterAnchor_ = body.size();
    chapter_ = File("chapter.kivaro", body + "<a name='intro'>Intro</a>\n12 numbered line\nend\n");
  }
  std::string File(const std::string &name, const std::string &bytes) {
    WriteBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  // A document beside the fixture's files holding one link line; the link
  // is selected and clicked (shift as given).
  Wenjian *Click(const std::string &link, int shift = 0, const std::string &more = "",
                 const std::string &after = "") {
    // The counter gives every document its own name, so a second click in the same test does not
    // meet the file or window of an earlier one. The link stands after `more` and before `after`.
    std::string doc = File("doc" + std::to_string(++documents_) + ".kivaro", more + link + after + "\n");
    Wenjian *w = OpenFile(doc.c_str(), 0, -1);
    EXPECT_NE(w, nullptr);
    if (w) ClickAt(w, static_cast<uint32_t>(more.size()), link.size(), shift);
    return w;
  }
  // The click handler receives an event and no window, so the window must be made current and the
  // whole tag selected first. Offsets are bytes, and the end is one past the closing `>`.
  static void ClickAt(Wenjian *w, uint32_t at, size_t length, int shift) {
    VVSetCurrent(WjVindo(w));
    WjSetSel(w, at, at + static_cast<uint32_t>(length));
    KivaroEvent e;
    KEInit(&e);
    KESetShift(&e, shift);
    HandleClickOnCode(&e, 0);
  }
  static bool Reported(const std::string &text) {
    std::vector<std::string> reports = ShowReports();
    return std::any_of(reports.begin(), reports.end(),
                       [&](const std::string &r) { return r.find(text) != std::string::npos; });
  }
  std::string chapter_;
  size_t chapterAnchor_ = 0;
  int documents_ = 0;
};

// Follows an anchor into another file, then within the same text, then with shift. The position
// checked is the text offset at the top of the window.
TEST_F(LinkTest, FileAnchorsOpenTheFileOrSearchTheCurrentText) {
  Wenjian *doc = Click("<a href='chapter.kivaro#intro'>");
  Wenjian *opened = FindWindowForFile(chapter_.c_str(), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened, doc);
  EXPECT_EQ(LAGet(opened, 0), static_cast<int64_t>(chapterAnchor_));

  // "#intro" alone searches the window the link is in.
  std::string lines;
  // 150 lines of 5 bytes put the target at offset 750. The anchor line takes 19 bytes more, so the
  // link itself starts at 769, which the click with shift below computes again.
  for (int i = 0; i < 150; i++) lines += "line\n";
  doc = Click("<a href='#here'>", 0, lines + "<a id='here'>x</a>\n");
  // The target here carries `id` where the chapter's carries `name`; both are found as anchors.
  EXPECT_EQ(LAGet(doc, 0), static_cast<int64_t>(lines.size()));

  // With shift the shown file opens again in a new window at the anchor.
  int before = VVCount(QiangCurrent());
  // The count was taken after the first click, so the one extra window comes from this click with
  // shift.
  ClickAt(doc, static_cast<uint32_t>(lines.size() + strlen("<a id='here'>x</a>\n")), strlen("<a href='#here'>"), 1);
  EXPECT_EQ(VVCount(QiangCurrent()), before + 1);
  Wenjian *again = VVWenjian(VVCurrent());
  EXPECT_NE(again, doc);
  EXPECT_STREQ(WindowFilePath(again), WindowFilePath(doc));
  EXPECT_EQ(LAGet(again, 0), static_cast<int64_t>(lines.size()));
}

// Runs one link per row against the chapter. A link whose anchor is missing still opens the file,
// so the window is required before the warning is looked for.
TEST_F(LinkTest, AnchorModesAndTheirWarnings) {
  struct Case {
    const char *link;
    // A choice, not an offset: 0 stands for the anchor tag and 1 for the line after it. The loop
    // branches on `warning`, so the -1 is not read.
    int64_t top;          // -1: a warning
    const char *warning;
  } cases[] = {
      {"<a href='chapter.kivaro#12' mode='3'>", 1, nullptr},
      {"<a href='chapter.kivaro#12 num' mode='1'>", 1, nullptr},
      {"<a href='chapter.kivaro#intro' mode='13'>", 0, nullptr},  // two characters: by name
      {"<a href='chapter.kivaro#99' mode='3'>", -1, "Anchor not found (3):|99"},
      {"<a href='chapter.kivaro#nowhere'>", -1, "Anchor not found (0):|nowhere"},
      {"<a href='chapter.kivaro' mode='2' tag='a' att='name' val='none'>", -1,
       "TagAttVal not found (2):|chapter.kivaro"},
  };
  for (const Case &c : cases) {
    Click(c.link);
    Wenjian *opened = FindWindowForFile(chapter_.c_str(), 0);
    ASSERT_NE(opened, nullptr) << c.link;
    if (c.warning) {
      EXPECT_TRUE(Reported(c.warning)) << c.link;
    } else {
      // For 1 the offset is 1540 + 26 = 1566, the start of "12 numbered line". The search must
      // pass "filler 12" at offset 110, where the number is not at the start of the line, and must
      // not take 12 as a line count.
      int64_t want = c.top == 0 ? static_cast<int64_t>(chapterAnchor_)
                                : static_cast<int64_t>(chapterAnchor_ + strlen("<a name='intro'>Intro</a>\n"));
      EXPECT_EQ(LAGet(opened, 0), want) << c.link;
    }
    // Closed so that the next row opens the chapter afresh; a window left standing at the right
    // place would let a link that moved nothing pass.
    VVClose(WjVindo(opened), 0, 0);
  }
}

// No plain notes.txt is written, so the text can come just from the file whose name includes the
// `#v1.2`.
TEST_F(LinkTest, DottedAnchorIsPartOfTheFileName) {
  std::string notes = File("notes.txt#v1.2", "version notes\n");
  Click("<a href='notes.txt#v1.2'>");
  Wenjian *opened = FindWindowForFile(notes.c_str(), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(WjContents(opened), "version notes\n");
}

// The blanks and angle brackets around the address are dropped, and the character U+4F8B goes out
// as its three UTF-8 bytes, %E4%BE%8B.
TEST_F(LinkTest, WebAddressesAreTrimmedAndEscaped) {
  Click("<a href=' <http://\xE4\xBE\x8B.com>'>");
  EXPECT_EQ(HeadlessOpenedURLs(), std::vector<std::string>{"http://%E4%BE%8B.com"});
  Vindo *v = VVCurrent();
  EXPECT_EQ(OpenUrlLink(nullptr, VVWenjian(v), "http:/"), KV_ERR_PARAM);
  // A scheme further on in the text does not count: the address must begin with it. An unknown
  // scheme, as in the next call, gives a different error code.
  EXPECT_EQ(OpenUrlLink(nullptr, VVWenjian(v), "\xE4\xBE\x8Bhttp://x.com"), KV_ERR_PARAM);
  EXPECT_EQ(OpenUrlLink(nullptr, VVWenjian(v), "gopher://x.com"), KV_NOT_OK);
  // Still the one address from the click, so the three refused calls handed nothing to the opener.
  EXPECT_EQ(HeadlessOpenedURLs().size(), 1u);
}

// A script and a desktop entry are tried by relative name and by `file:` address, then things that
// may be opened, which shows that the refusal depends on the target.
TEST_F(LinkTest, NothingThatCouldRunReachesTheOpener) {
  std::string script = File("run.sh", "#!/bin/sh\necho hi\n");
  chmod(script.c_str(), 0755);
  std::string entry = File("app.desktop", "[Desktop Entry]\nExec=xterm\n");
  std::filesystem::create_directories(dir_ / "folder");
  File("scan.pdf", "%PDF-1.4");
  // The last link has the file name where a URL has its host, with no path after it; it is refused
  // like the others.
  std::string links[] = {"<a href='run.sh'>", "<a href='app.desktop'>", "<a href='file://" + script + "'>",
                         "<a href='file://" + entry + "'>", "<a href='file://run.sh'>"};
  for (const std::string &link : links) {
    // The result is dropped: the call comes before the click so that the check below concerns this
    // link's report.
    ShowReports();
    Click(link);
    // Both openers are looked at, because a `file:` address could leave by way of the URL opener
    // as well.
    EXPECT_TRUE(HeadlessOpenedFiles().empty()) << link;
    EXPECT_TRUE(HeadlessOpenedURLs().empty()) << link;
    EXPECT_TRUE(Reported("A link may not start a program")) << link;
  }
  Click("<a href='folder'>");
  Click("<a href='scan.pdf'>");
  // The loop left the list empty, so these two entries are the folder and the PDF in the order of
  // the clicks, each as a full path although the links were relative.
  ASSERT_EQ(HeadlessOpenedFiles().size(), 2u);
  EXPECT_EQ(HeadlessOpenedFiles()[0], (dir_ / "folder").string());
  EXPECT_EQ(HeadlessOpenedFiles()[1], (dir_ / "scan.pdf").string());

  // A file: address of a text opens it here as a document.
  Click("<a href='file://" + chapter_ + "'>");
  EXPECT_NE(FindWindowForFile(chapter_.c_str(), 0), nullptr);
  EXPECT_TRUE(HeadlessOpenedURLs().empty());
}

// Opening the file yields a page of format links instead of its text. The GB link is clicked with
// shift and then without, and the window count tells whether the page stayed.
TEST_F(LinkTest, FormatPageLinksReplaceThePageOrOpenBesideIt) {
  // Valid in GB and in Big5+ but mostly rare in both: no format is chosen.
  std::string path = File("u.dat", "\xB0\xA1\xD6\xD0\n\xA4\x40\x81\x40\n");
  Wenjian *page = OpenFile(path.c_str(), 0, -1);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(UUGetKind(page), UK_FORMAT_PAGE);
  std::string text = WjContents(page);
  // Acts on whichever window is current, so the page must be current before each call. A failed
  // assertion in here leaves the lambda, not the test.
  auto clickGb = [&](int shift) {
    Wenjian *p = VVWenjian(VVCurrent());
    std::string t = WjContents(p);
    size_t at = t.find("<a href='" + path + "' charset='gb'>");
    ASSERT_NE(at, std::string::npos) << t;
    size_t end = t.find('>', at) + 1;
    WjSetSel(p, static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    KivaroEvent e;
    KEInit(&e);
    KESetShift(&e, shift);
    HandleClickOnCode(&e, 0);
  };
  int windows = VVCount(QiangCurrent());
  clickGb(1);
  EXPECT_EQ(VVCount(QiangCurrent()), windows + 1) << "shift keeps the page";
  Wenjian *read = FindWindowForFile(path.c_str(), 0);
  ASSERT_NE(read, nullptr);
  // Bytes B0 A1 D6 D0 read as GB are U+554A and U+4E2D, which in UTF-8 are E5 95 8A E4 B8 AD. Just
  // the start is compared, as the second line is not meaningful GB text.
  EXPECT_EQ(WjContents(read).rfind("\xE5\x95\x8A\xE4\xB8\xAD\n", 0), 0u) << WjContents(read);
  EXPECT_EQ(WindowFileRecord(read)->readFormat, FF_GB);
  // Without this the search after the second click would find this window and prove nothing.
  // Closing it also changes the count, which is therefore taken again below.
  VVClose(WjVindo(read), 0, 0);

  VVSetCurrent(WjVindo(page));
  windows = VVCount(QiangCurrent());
  clickGb(0);
  // An equal count together with a window for the file means that one window came and one went.
  EXPECT_EQ(VVCount(QiangCurrent()), windows) << "the page is replaced";
  read = FindWindowForFile(path.c_str(), 0);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(WjContents(read).rfind("\xE5\x95\x8A\xE4\xB8\xAD\n", 0), 0u) << WjContents(read);
}

// The documents lie in `inner`, so `..` leads out of their folder. Each way out must raise a
// question, and an unanswered question counts as Cancel.
TEST_F(LinkTest, ADocumentsLinksStayInItsFolderUnlessTheUserSaysSo) {
  std::filesystem::create_directories(dir_ / "inner");
  std::string secret = File("secret.kivaro", "secret\n");
  File("inner/inside.kivaro", "inside\n");
  // By its name this entry is inside the folder, but it points outside; it shows that the resolved
  // target is what counts, not the spelling of the path.
  std::filesystem::create_symlink(secret, dir_ / "inner" / "door.kivaro");
  auto clickIn = [&](const std::string &link) {
    std::string doc = File("inner/doc" + std::to_string(++documents_) + ".kivaro", link + "\n");
    Wenjian *w = OpenFile(doc.c_str(), 0, -1);
    EXPECT_NE(w, nullptr);
    if (w) ClickAt(w, 0, link.size(), 0);
  };
  const std::string links[] = {
      "<a href='../secret.kivaro'>",
      "<a href='" + secret + "'>",
      "<a href='door.kivaro'>",
      "<a href='file://" + secret + "'>",
      "<a href='../../../../../../../../etc/passwd'>",
      "<a href='file:///etc/passwd'>",
  };
  for (const std::string &link : links) {
    // Starts the count at zero, so that the value returned after the click is the number of
    // questions this one link raised.
    DialogResetScriptForTest();
    clickIn(link);  // unanswered: Cancel
    EXPECT_EQ(DialogResetScriptForTest(), 1) << link;
    EXPECT_EQ(FindWindowForFile(secret.c_str(), 0), nullptr) << link;
    EXPECT_EQ(FindWindowForFile("/etc/passwd", 0), nullptr) << link;
    EXPECT_TRUE(HeadlessOpenedFiles().empty()) << link;
  }
  // Inside its folder nothing is asked.
  clickIn("<a href='inside.kivaro'>");
  EXPECT_EQ(DialogResetScriptForTest(), 0);
  EXPECT_NE(FindWindowForFile((dir_ / "inner" / "inside.kivaro").c_str(), 0), nullptr);
  // Allowed once, it opens.
  DialogScriptKey(DIALOG_KEY_OK);
  clickIn("<a href='../secret.kivaro'>");
  EXPECT_NE(FindWindowForFile(secret.c_str(), 0), nullptr);
}

// Opening a FIFO for reading blocks until someone opens it for writing, so a check that came after
// the open would hang. Every route to a file is tried: the opening calls, links, commands, a font
// and a picture.
TEST_F(LinkTest, AFifoIsRefusedAtOnceAndNamedWhereverItIsNamed) {
  for (const char *name : {"f.kivaro", "f.pdf", "pic.bmp", "fifo.kivaro", "font.ttf"})
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0) << name;
  const std::string fifo = (dir_ / "fifo.kivaro").string();
  // Both the reason and the full path must stand in the same report; two separate reports holding
  // one part each do not count.
  auto refused = [&](const std::string &name) {
    std::vector<std::string> reports = ShowReports();
    return std::any_of(reports.begin(), reports.end(), [&](const std::string &r) {
      return r.find("Not a regular file") != std::string::npos && r.find((dir_ / name).string()) != std::string::npos;
    });
  };
  {
    // Each block has its own watchdog, so each step gets its own 20 seconds and a hang is reported
    // by the name of the step.
    Watchdog dog("the document itself");
    EXPECT_EQ(OpenFileFromOs(nullptr, fifo.c_str()), nullptr);
    EXPECT_TRUE(refused("fifo.kivaro"));
    EXPECT_EQ(OpenFile(fifo.c_str(), 0, -1), nullptr);
    EXPECT_TRUE(refused("fifo.kivaro"));
  }
  // The two endings take different routes when the file is regular: a document is opened here, a
  // PDF goes to the system's opener. Neither may touch the FIFO.
  for (const char *name : {"f.kivaro", "f.pdf"}) {
    Watchdog dog(name);
    std::string link = std::string("<a href='") + name + "'>";
    Click(link);
    EXPECT_TRUE(refused(name)) << link;
    EXPECT_TRUE(HeadlessOpenedFiles().empty()) << link;
    Wenjian *doc = Click("<qov cmd='f " + std::string(name) + "'/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(refused(name)) << "command f";
    EXPECT_EQ(FindWindowForFile((dir_ / name).c_str(), 0), nullptr);
  }
  {
    Watchdog dog("a font");
    DialogScriptKey(DIALOG_KEY_OK);  // the change of the fonts allowed
    Click("<qov cmd='setfont font.ttf 1'/>");
    EXPECT_TRUE(refused("font.ttf"));
  }
  {
    // Laid out and drawn as a document shows it.
    Watchdog dog("the picture");
    Wenjian *doc = OpenFile(File("pictured.kivaro", "<img src='pic.bmp'>\nafter\n").c_str(), 0, -1);
    ASSERT_NE(doc, nullptr);
    // The picture is read when the text is laid out and drawn, so a redraw is forced; opening the
    // document alone might not reach it.
    ShowRedrawAllNow();
    EXPECT_DOUBLE_EQ(PictureTagWidth(DiscoCurrent(), doc, "<img src='pic.bmp'>"), PICTURE_MISSING_WIDTH);
    // This report names the picture as the tag writes it, without the folder, so `refused`, which
    // wants the full path, would not match.
    EXPECT_TRUE(Reported("Not a regular file: pic.bmp"));
  }
  // The program still answers: a regular file beside them opens.
  EXPECT_NE(OpenFile(chapter_.c_str(), 0, -1), nullptr);
}

// Command elements that name a path are held to the document's folder as
// links are: `f`, `noop` (filled as a file), `setfont` and `xdic`.
TEST_F(LinkTest, CommandPathsStayInTheDocumentsFolderUnlessTheUserSaysSo) {
  std::filesystem::create_directories(dir_ / "inner");
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::string secret = File("secret.kivaro", "secret\n");
  File("inner/inside.kivaro", "inside\n");
  // Same name as the file in `inner` but other contents, so the text of the opened window tells
  // which folder a relative name was taken from.
  File("elsewhere/inside.kivaro", "the working folder's\n");
  File("elsewhere/only-here.kivaro", "the working folder's\n");
  std::filesystem::create_symlink(secret, dir_ / "inner" / "door.kivaro");
  std::filesystem::copy_file(kInstalledGentium, dir_ / "out.ttf");
  std::filesystem::copy_file(kInstalledGentium, dir_ / "inner" / "in.ttf");
  std::filesystem::create_symlink(dir_ / "out.ttf", dir_ / "inner" / "door.ttf");
  const std::string outFont = (dir_ / "out.ttf").string();
  auto clickIn = [&](const std::string &command) {
    std::string element = "<qov cmd='" + command + "'/>";
    std::string doc = File("inner/doc" + std::to_string(++documents_) + ".kivaro", element + "\n");
    Wenjian *w = OpenFile(doc.c_str(), 0, -1);
    ASSERT_NE(w, nullptr);
    ClickAt(w, 0, element.size(), 0);
  };
  // A last argument of 0 to `setfont` concerns this font and 1 the one read by `FontNameHZ`, so
  // the commands below that end in 0 are checked here.
  auto pinyinFont = [] {
    char name[512] = "";
    FontNamePY(name, sizeof name);
    return std::string(name);
  };
  const std::string commands[] = {
      "f ../secret.kivaro",
      "f " + secret,
      "f door.kivaro",
      "f /etc/passwd",
      "f ../../../../../../../../etc/passwd",
      "noop ../secret.kivaro",
      "setfont ../out.ttf 0",
      "setfont " + outFont + " 0",
      "setfont door.ttf 0",
      "setfont /etc/passwd 0",
      "xdic c 0 [../]",
      "xdic c 0 [/etc]",
  };
  for (const std::string &command : commands) {
    std::vector<std::string> asked;
    // The lambda holds a reference to `asked`, which lives for one round of the loop, so the
    // script must be used up or reset before the round ends.
    HeadlessScriptModal([&asked](OsWin) {
      // Either line may be null. They are joined by a blank so that the question and its path can
      // be compared as one text.
      asked.push_back(std::string(DialogLine1() ? DialogLine1() : "") + " " + (DialogLine2() ? DialogLine2() : ""));
      DialogSendKey(DIALOG_KEY_CANCEL);
    });
    clickIn(command);
    // For `setfont` the count also shows the order: the path is asked about first, and after
    // Cancel the question about changing the fonts does not follow.
    ASSERT_EQ(DialogResetScriptForTest(), 1) << command;  // the question, and nothing after it
    ASSERT_EQ(asked.size(), 1u) << command;
    // The slash at the end of the expected text requires an absolute path in the question, even
    // where the command said `../secret.kivaro`.
    EXPECT_EQ(asked[0].rfind("Open a file outside this document's folder? /", 0), 0u) << command << ": " << asked[0];
    EXPECT_EQ(FindWindowForFile(secret.c_str(), 0), nullptr) << command;
    EXPECT_EQ(FindWindowForFile("/etc/passwd", 0), nullptr) << command;
    EXPECT_NE(pinyinFont(), outFont) << command;
    EXPECT_NE(pinyinFont(), "/etc/passwd") << command;
  }
  // Inside the folder nothing is asked; a relative name is the folder's,
  // wherever the process happens to run.
  std::filesystem::path cwd = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before anything else runs.
  // A failed assertion in `clickIn` leaves just the lambda and cannot skip that.
  std::filesystem::current_path(dir_ / "elsewhere");
  clickIn("f inside.kivaro");
  // This name exists in the working folder but not beside the document, so nothing may open;
  // falling back to the working folder would show up in the checks below.
  clickIn("f only-here.kivaro");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(DialogResetScriptForTest(), 0);
  Wenjian *inside = FindWindowForFile((dir_ / "inner" / "inside.kivaro").c_str(), 0);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(WjContents(inside), "inside\n");
  EXPECT_EQ(FindWindowForFile((dir_ / "elsewhere" / "only-here.kivaro").c_str(), 0), nullptr);
  EXPECT_EQ(FindWindowForFile((dir_ / "elsewhere" / "inside.kivaro").c_str(), 0), nullptr);
  // A font inside it is still a change of the preferences: asked, and
  // used once allowed.
  DialogScriptKey(DIALOG_KEY_OK);
  clickIn("setfont in.ttf 0");
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(pinyinFont(), (dir_ / "inner" / "in.ttf").string());
  // A text that shows no file has no folder: an absolute path is asked.
  Wenjian *untitled = NewUntitledWindow();
  ASSERT_NE(untitled, nullptr);
  WjAppendLine(untitled, ("<qov cmd='f " + secret + "'/>").c_str());
  ClickAt(untitled, 0, ("<qov cmd='f " + secret + "'/>").size(), 0);
  // No key was queued, so the question is cancelled and the file stays closed.
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(FindWindowForFile(secret.c_str(), 0), nullptr);
  // Allowed (the path outside, then the change), the path outside is used.
  DialogScriptKey(DIALOG_KEY_OK);
  // The second key is for the question about the fonts. With one key the path would be allowed and
  // the change then cancelled.
  DialogScriptKey(DIALOG_KEY_OK);
  clickIn("setfont ../out.ttf 0");
  EXPECT_EQ(pinyinFont(), outFont);
}

// A document's buttons that change the fonts or the colours ask first:
// cancelled (Escape), no preference moves; allowed, the change is made.
TEST_F(LinkTest, ADocumentsFontAndColourButtonsChangeNoPreferenceWithoutAQuestion) {
  // The font lies beside the document, so its path raises no question and the single one counted
  // below is about the change.
  std::filesystem::copy_file(kInstalledGentium, dir_ / "evil.ttf");
  // Joins both font names, both font settings and the colour list into one text, so one comparison
  // notices a change in any of them.
  auto state = [] {
    char name[512] = "";
    FontNameHZ(name, sizeof name);
    char py[512] = "";
    FontNamePY(py, sizeof py);
    return std::string(name) + "|" + py + "|" + FontSettingHZ() + "|" + FontSettingPY() + "|" +
           std::to_string(OptColorRadList(OPT_QUERY));
  };
  const std::string before = state();
  const char *buttons[] = {"<qov cmd='setfont evil.ttf 1'/>", "<qov cmd='setfont evil.ttf 0'/>",
                           "<qov cmd='setfontcdl 1 1'/>", "<qov cmd='setfontcdl 0 1'/>",
                           "<qov cmd='setfontcdl 0 0'/>", "<qov cmd='caise'/>"};
  for (const char *button : buttons) {
    std::vector<std::string> asked;
    HeadlessScriptModal([&asked](OsWin) {
      asked.push_back(DialogLine1() ? DialogLine1() : "");
      DialogSendKey(DIALOG_KEY_CANCEL);
    });
    Click(button);
    EXPECT_EQ(DialogResetScriptForTest(), 1) << button;
    ASSERT_EQ(asked.size(), 1u) << button;
    EXPECT_EQ(asked[0].rfind("Let this document change the ", 0), 0u) << button << ": " << asked[0];
    // Compared after every button, so a change is pinned on the button that made it and not found
    // at the end.
    EXPECT_EQ(state(), before) << button;
  }
  DialogScriptKey(DIALOG_KEY_OK);
  Click("<qov cmd='setfont evil.ttf 1'/>");
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  char name[512] = "";
  FontNameHZ(name, sizeof name);
  EXPECT_EQ(std::string(name), (dir_ / "evil.ttf").string());
  EXPECT_EQ(FontSettingHZ(), 'f');
}

// The same button is clicked in two documents, where it must change nothing, and then on the
// options page, where plain options are taken over and addresses are not.
TEST_F(LinkTest, ADocumentsImportButtonChangesNoPreference) {
  RememberStandardOptions();
  // A known address is stored first, so that "unchanged" can be told from "was not set".
  CfgDisco("updateServerURL=https://updates.invalid/", nullptr);
  // The value may be null when none is kept; a fixed word stands in for it so that before and
  // after can be compared as strings.
  auto guide = [] {
    const char *value = OptKeptValue("onlineGuideURL", 0);
    return std::string(value ? value : "(none)");
  };
  const std::string guideBefore = guide();
  // Every value differs from the one in force (quiet 0, tab width 4), so any line that was taken
  // over would be noticed.
  const std::string lines =
      "optQuiet=1\noptTabWidth=7\nupdateServerURL=http://127.0.0.1:8765/\nonlineGuideURL=http://127.0.0.1:8765/g\n";
  const std::string button = "<qov cmd='impopt'/>";
  // A document that copies the report's own header line, and one that is
  // just the button and the lines.
  ASSERT_NE(Click(button, 0, "== To restore them now, press ", "this button.<hr/>\n" + lines), nullptr);
  ASSERT_NE(Click(button, 0, "", "\n" + lines), nullptr);
  EXPECT_EQ(OptQuiet(OPT_QUERY), 0);
  EXPECT_EQ(OptTabWidth(), 4);
  EXPECT_STREQ(OptKeptValue("updateServerURL", 0), "https://updates.invalid/");
  EXPECT_EQ(guide(), guideBefore);
  EXPECT_TRUE(Reported("a document cannot change the preferences"));

  // The options page imports what the user changed there, but never a
  // server's address.
  UUShowOptionsWindow();
  Wenjian *page = VVWenjian(VVCurrent());
  ASSERT_NE(page, nullptr);
  // Moves to the end before appending, so the lines land after the page's own text and its button.
  WjSeek(page, WjLength(page));
  WjAppendLine(page, lines.c_str());
  // Read after the append, so that the offset found for the button fits the text as it stands when
  // clicked.
  std::string text = WjContents(page);
  size_t at = text.find(button);
  ASSERT_NE(at, std::string::npos);
  ClickAt(page, static_cast<uint32_t>(at), button.size(), 0);
  // The first two lines take effect and the two addresses do not, so a page with mixed lines is
  // imported in part, not refused as a whole.
  EXPECT_EQ(OptQuiet(OPT_QUERY), 1);
  EXPECT_EQ(OptTabWidth(), 7);
  EXPECT_STREQ(OptKeptValue("updateServerURL", 0), "https://updates.invalid/");
  EXPECT_EQ(guide(), guideBefore);
}

}  // namespace
