// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/os.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/text_kinds.h"
#include "shell/common/ch_dispatch.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_tick.h"
#include "windows/ch_workjob.h"

namespace fs = std::filesystem;

namespace {

class SaveTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    QiangNew();
    OptBackup(OPT_SET);
  }
  std::string File(const std::string &name, const std::string &bytes) {
    WriteBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  static void SaveCommand() {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, 4);
    HandleMenuEvent(&e);
  }
  // Opens the file and types at its start.
  Wenjian *Edit(const std::string &path, const char *typed) {
    Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    WjSeek(w, 0);
    WjInsertStr(w, typed);
    WjModified(w, OPT_SET);
    return w;
  }
  // A text of `bytes` typed into big.txt ("old\n" on disk), with the
  // recovery folder and journals in the test's folder.
  Wenjian *BigTextHere(size_t bytes) {
    setenv("KIVARO_AUTORECOVERY", dir_.c_str(), 1);
    PathResetForTest();
    return Edit(File("big.txt", "old\n"), std::string(bytes, 'x').c_str());
  }
  bool TempFileLeft() {
    for (const auto &e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("temp", 0) == 0) return true;
    return false;
  }
};

TEST_F(SaveTest, SaveOverAFileKeepsItsBackupAndMode) {
  std::string path = File("notes.txt", "old\n");
  chmod(path.c_str(), 0640);
  ASSERT_NE(Edit(path, "new "), nullptr);
  SaveCommand();
  EXPECT_EQ(ReadBytes(path), "new old\n");
  EXPECT_EQ(ReadBytes(dir_ / "Backup1" / "notes.txt"), "old\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(TempFileLeft());
}

TEST_F(SaveTest, FailedRenameLeavesTheOldFile) {
  for (bool backups : {true, false}) {
    SCOPED_TRACE(backups);
    OptBackup(backups ? OPT_SET : OPT_CLEAR);
    std::string name = backups ? "b.txt" : "n.txt";
    std::string path = File(name, "kept\n");
    Wenjian *w = Edit(path, "lost ");
    ASSERT_NE(w, nullptr);
    SaveFailNextRenameForTest();
    HeadlessScriptModal([](OsWin) { DialogSendKey(13); });
    EXPECT_EQ(SaveWindow(w, 0), KV_NOT_OK);
    EXPECT_EQ(ReadBytes(path), "kept\n");
    EXPECT_FALSE(TempFileLeft());
  }
}

// What the rename hook saw of the temporary file.
int modeAtRename = -1;
long sizeAtRename = -1;
void NoteTempFile(const char *tempPath, const char *) {
  struct stat st {};
  if (stat(tempPath, &st) == 0) {
    modeAtRename = static_cast<int>(st.st_mode & 07777);
    sizeAtRename = static_cast<long>(st.st_size);
  }
}

TEST_F(SaveTest, APrivateDocumentIsNeverReadableByOthersWhileSaved) {
  std::string path = File("private.txt", "secret\n");
  chmod(path.c_str(), 0600);
  Wenjian *w = Edit(path, "more ");
  ASSERT_NE(w, nullptr);
  KVSetBeforeRenameHookForTest(NoteTempFile);
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  KVSetBeforeRenameHookForTest(nullptr);
  EXPECT_EQ(modeAtRename, 0600) << "the whole text written, not yet renamed";
  EXPECT_EQ(sizeAtRename, 12);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBytes(path), "more secret\n");
}

// Killed at the rename of the document (the auto-recovery file written
// before it is renamed first).
// What the recovery file held when the save put its file in place.
std::string recoveryAtRename;
void NoteRecovery(const char *, const char *path) {
  if (std::string(path).find("notes.txt") == std::string::npos) return;
  std::ifstream in(AutoRecoveryPath(), std::ios::binary);
  recoveryAtRename.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SaveTest, TheLatestTypingIsInTheRecoveryFileBeforeTheSaveWrites) {
  setenv("KIVARO_AUTORECOVERY", (dir_ / "recovery").c_str(), 1);
  PathResetForTest();
  OptAutoRecovery(OPT_SET);
  std::string path = File("notes.txt", "old\n");
  Wenjian *w = Edit(path, "typed just now ");
  ASSERT_NE(w, nullptr);
  recoveryAtRename.clear();
  KVSetBeforeRenameHookForTest(NoteRecovery);
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  KVSetBeforeRenameHookForTest(nullptr);
  EXPECT_NE(recoveryAtRename.find("typed just now old\n"), std::string::npos) << recoveryAtRename;
  unsetenv("KIVARO_AUTORECOVERY");
  PathResetForTest();
}

void KillAtRename(const char *, const char *path) {
  if (std::string(path).find("big.txt") != std::string::npos) raise(SIGKILL);
}

// Saves the text in a child process of its own, with its journal of
// unfinished saves (named for its process id by `journal`) and the hook
// called just before the rename; answers the child's id.
pid_t SaveInAChild(Wenjian *w, std::string (*journal)(pid_t), void (*beforeRename)(const char *, const char *)) {
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    KVSetTempJournal(journal(getpid()).c_str());
    KVSetBeforeRenameHookForTest(beforeRename);
    SaveWindow(w, 0);
    _exit(0);
  }
  return child;
}

TEST_F(SaveTest, AKilledSaveLeavesNoTemporaryFileAfterTheNextStart) {
  Wenjian *w = BigTextHere(3 << 20);
  ASSERT_NE(w, nullptr);
  const std::string path = (dir_ / "big.txt").string();
  // A process of its own, killed with the whole text written, just before
  // the rename.
  pid_t child = SaveInAChild(w, [](pid_t) { return SaveJournalPathOf("killed"); }, KillAtRename);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(TempFileLeft()) << "the killed save left its temporary file";
  EXPECT_TRUE(fs::exists(dir_ / ".kivaro_saving.killed"));
  EXPECT_EQ(ReadBytes(path), "old\n");
  // The next start.
  ResetWindows();
  BlwckTerminate();
  ASSERT_EQ(BlwckCreate(), KV_OK);
  EXPECT_FALSE(TempFileLeft());
  EXPECT_FALSE(fs::exists(dir_ / ".kivaro_saving.killed"));
  EXPECT_EQ(ReadBytes(path), "old\n");
  unsetenv("KIVARO_AUTORECOVERY");
  PathResetForTest();
}

// A Save As in a process of its own, on a first start (no recovery folder
// yet), killed while the temporary file is partly written: the journal was
// there before the file, so the next start removes what the save left.
TEST_F(SaveTest, AKilledSaveAsWithoutARecoveryFolderLeavesNothingAfterTheNextStart) {
  const fs::path recovery = dir_ / "state" / "never-made";
  setenv("KIVARO_AUTORECOVERY", recovery.c_str(), 1);
  PathResetForTest();
  ASSERT_FALSE(fs::exists(recovery));
  // Opened and saved under another name without typing: no recovery pass
  // has a reason to make the folder.
  constexpr size_t kBytes = 48u << 20;
  const std::string original(kBytes, 'x');
  Wenjian *w = OpenFileFromOs(nullptr, File("big.txt", original).c_str());
  ASSERT_NE(w, nullptr);
  static fs::path folder;
  folder = dir_;
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    KVSetTempJournal(SaveJournalPathOf("killed").c_str());
    HeadlessScriptSaveFile((dir_ / "copy.txt").string(), 0);
    // At each turn of the save's progress loop: killed once the temporary
    // file holds some of the text and not all of it.
    static std::function<void()> watch = [] {
      for (const auto &e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().rfind("temp", 0) != 0) continue;
        std::error_code ignored;
        uintmax_t size = fs::file_size(e.path(), ignored);
        if (size > 0 && size < kBytes) raise(SIGKILL);
      }
      HeadlessPostEvent(watch);
    };
    HeadlessPostEvent(watch);
    WorkJobSetPollPauseForTest(1);
    SaveWindow(w, 1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save ended before it was killed";
  EXPECT_TRUE(TempFileLeft()) << "the killed save left its temporary file";
  EXPECT_TRUE(fs::exists(recovery / ".kivaro_saving.killed")) << "no journal was written";
  // The next start.
  ResetWindows();
  BlwckTerminate();
  ASSERT_EQ(BlwckCreate(), KV_OK);
  EXPECT_FALSE(TempFileLeft());
  EXPECT_FALSE(fs::exists(recovery / ".kivaro_saving.killed"));
  EXPECT_FALSE(fs::exists(dir_ / "copy.txt"));
  EXPECT_TRUE(ReadBytes(dir_ / "big.txt") == original) << "the original changed";
  unsetenv("KIVARO_AUTORECOVERY");
  PathResetForTest();
}

// A journal that cannot be written (its folder is a file) is reported; the
// save itself goes on.
TEST_F(SaveTest, AJournalThatCannotBeWrittenIsReported) {
  WriteBytes(dir_ / "blocked", "a file where the folder would be");
  KVSetTempJournal((dir_ / "blocked" / ".kivaro_saving.x").c_str());
  std::string path = File("notes.txt", "old\n");
  Wenjian *w = Edit(path, "new ");
  ASSERT_NE(w, nullptr);
  Reported("");
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  EXPECT_EQ(ReadBytes(path), "new old\n");
  EXPECT_TRUE(Reported("JournalWrite"));
  KVSetTempJournal(nullptr);
}

// A text emptied from its file asks before it closes, as any other change
// does; an untitled text that is empty closes as it always did.
int questions = 0;
void CountQuestion(Wenjian *, uint32_t) { questions++; }

TEST_F(SaveTest, AnEmptiedFileAsksBeforeItCloses) {
  VVSetAskSaveWatcher(CountQuestion);
  const struct {
    uint32_t answer;
    KVStatus closed;    // VVCloseAsking's answer
    const char *after;  // the file afterwards
  } cases[] = {
      {DIALOG_KEY_SAVE, KV_OK, ""},
      {DIALOG_KEY_DISCARD, KV_OK, "kept\n"},
      {DIALOG_KEY_CANCEL, KV_ERR_CANCELED, "kept\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    std::string path = File("emptied.txt", "kept\n");
    Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
    ASSERT_NE(w, nullptr);
    WjSeek(w, 0);
    WjDelete(w, WjLength(w));
    WjModified(w, OPT_SET);
    ASSERT_EQ(WjLength(w), 0u);
    questions = 0;
    DialogScriptKey(c.answer);
    EXPECT_EQ(VVCloseAsking(WjVindo(w), 0, 1), c.closed);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(ReadBytes(path), c.after);
    if (c.closed != KV_OK) VVClose(WjVindo(w), 0, 1);
    DialogResetScriptForTest();
  }
  // Untitled, typed into and emptied again: no question.
  Wenjian *w = NewUntitledWindow();
  ASSERT_NE(w, nullptr);
  WjInsertStr(w, "x");
  WjSeek(w, 0);
  WjDelete(w, 1);
  WjModified(w, OPT_SET);
  questions = 0;
  EXPECT_EQ(VVCloseAsking(WjVindo(w), 0, 1), KV_OK);
  EXPECT_EQ(questions, 0);
  VVSetAskSaveWatcher(nullptr);
}

// The first line of a journal of unfinished saves after its "pid" line: the
// temporary file it lists.
std::string JournaledTempFile(const std::string &journal) {
  std::ifstream in(journal, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t line = text.find('\n');
  return line == std::string::npos ? "" : text.substr(line + 1, text.find('\n', line + 1) - line - 1);
}

// The journal of the session `<pid><tail>`.
std::string JournalOf(pid_t pid, const char *tail) { return SaveJournalPathOf((std::to_string(pid) + tail).c_str()); }

int blockedAt[2] = {-1, -1};  // a pipe: the save waiting at its rename says so
void WaitAtRename(const char *, const char *path) {
  if (std::string(path).find("big.txt") == std::string::npos) return;
  ssize_t said = write(blockedAt[1], "r", 1);
  (void)said;
  for (;;) pause();
}

// A restart right after a kill: the killed process may not have ended yet
// (a zombie its parent has not reaped, or one still letting go of its
// memory).  A zombie has ended: what its save left goes at the start.  A
// save of a process that still runs is left alone at the start, and goes
// at a tick once that process has ended.
TEST_F(SaveTest, WhatAKilledSaveLeftGoesOnceItsProcessHasEndedAndNothingOfARunningOne) {
  OptBackup(OPT_CLEAR);  // two savers of one file would want one backup name
  Wenjian *w = BigTextHere(2 << 20);
  ASSERT_NE(w, nullptr);
  const std::string path = (dir_ / "big.txt").string();
  ASSERT_EQ(pipe(blockedAt), 0);
  // Each child saves under a session of its own, named by its process id.
  pid_t killed = SaveInAChild(w, [](pid_t pid) { return JournalOf(pid, "-zombie"); }, KillAtRename);
  pid_t running = SaveInAChild(w, [](pid_t pid) { return JournalOf(pid, "-runnin"); }, WaitAtRename);
  close(blockedAt[1]);  // the running child's alone: its end, should it end first
  ASSERT_GT(killed, 0);
  ASSERT_GT(running, 0);
  siginfo_t ended{};
  // Ended but not reaped: a zombie until the waitpid below.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(killed), &ended, WEXITED | WNOWAIT), 0);
  char said = 0;
  ASSERT_EQ(read(blockedAt[0], &said, 1), 1) << "the running save never reached its rename";
  const std::string killedJournal = JournalOf(killed, "-zombie"), runningJournal = JournalOf(running, "-runnin");
  const std::string killedTemp = JournaledTempFile(killedJournal), runningTemp = JournaledTempFile(runningJournal);
  ASSERT_TRUE(fs::exists(killedTemp)) << killedTemp;
  ASSERT_TRUE(fs::exists(runningTemp)) << runningTemp;

  // The next start.
  ResetWindows();
  BlwckTerminate();
  ASSERT_EQ(BlwckCreate(), KV_OK);
  EXPECT_FALSE(fs::exists(killedTemp)) << "the zombie's save was left";
  EXPECT_FALSE(fs::exists(killedJournal));
  EXPECT_TRUE(fs::exists(runningTemp)) << "a running process's save was removed";
  EXPECT_TRUE(fs::exists(runningJournal));
  HandleIdleTick();
  EXPECT_TRUE(fs::exists(runningTemp));

  // The running one is killed and ends; a tick a second later removes what
  // it left.
  kill(running, SIGKILL);
  int status = 0;
  EXPECT_EQ(waitpid(running, &status, 0), running);
  EXPECT_EQ(waitpid(killed, &status, 0), killed);
  usleep(1100 * 1000);
  HandleIdleTick();
  EXPECT_FALSE(fs::exists(runningTemp));
  EXPECT_FALSE(fs::exists(runningJournal));
  EXPECT_EQ(ReadBytes(path), "old\n");
  close(blockedAt[0]);
  unsetenv("KIVARO_AUTORECOVERY");
  PathResetForTest();
}

// A failed write says so with the path and the system's reason, whether the
// text is written on the main thread or, when long, on the worker's: a file
// size limit makes the write fail.  The old file stays and the text stays
// unsaved.
TEST_F(SaveTest, AFailedWriteNamesThePathAndTheSystemsReasonOnEitherThread) {
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  for (size_t bytes : {size_t{200} << 10, size_t{3} << 20}) {
    SCOPED_TRACE(bytes);
    std::string path = File("limited" + std::to_string(bytes) + ".txt", "old\n");
    Wenjian *w = Edit(path, std::string(bytes, 'y').c_str());
    ASSERT_NE(w, nullptr);
    struct rlimit small = was;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    static std::string shown;
    shown.clear();
    HeadlessScriptModal([](OsWin) {
      shown = DialogLine1();
      DialogSendKey(13);
    });
    KVStatus saved = SaveWindow(w, 0);
    setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_EQ(saved, KV_NOT_OK);
    EXPECT_EQ(shown, "Write error (" + std::string(strerror(EFBIG)) + ") in " + path + "! Couldn't Save.");
    EXPECT_EQ(ReadBytes(path), "old\n");
    EXPECT_TRUE(WjIsModified(w));
    EXPECT_FALSE(TempFileLeft());
  }
  signal(SIGXFSZ, oldHandler);
}

// A text over 1 MB is written on the worker thread: the main thread takes
// its turns meanwhile (a second Save then goes to the progress box, not
// into a second save), and the file comes out whole, through a temporary
// file, with the text as it was.
TEST_F(SaveTest, ABigTextIsSavedAsALongJobWhileTheWindowsStayAlive) {
  std::string line = "汉字 and letters 一二三四五六七八九十, ";
  std::string body;
  while (body.size() < (3u << 20)) body += line + std::to_string(body.size()) + "\n";
  std::string path = File("big.txt", "old\n");
  Wenjian *w = Edit(path, body.c_str());
  ASSERT_NE(w, nullptr);
  WorkJobSetPollPauseForTest(1);
  WorkJobSetStartDelayForTest(50);
  struct Turns {
    int duringJob = 0, inProgressBox = 0;
  };
  static Turns turns;
  turns = Turns{};
  for (int i = 0; i < 3; i++)
    HeadlessPostEvent([] {
      turns.duringJob += WorkJobRunning();
      turns.inProgressBox += DialogMode() == DIALOG_MODE_PROGRESS;
      SaveCommand();
    });
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  WorkJobSetStartDelayForTest(0);
  WorkJobSetPollPauseForTest(100);
  EXPECT_EQ(turns.duringJob, 3);
  EXPECT_EQ(turns.inProgressBox, 3);
  EXPECT_EQ(HeadlessPendingEvents(), 0);
  EXPECT_EQ(ReadBytes(path), body + "old\n");
  EXPECT_EQ(WjContents(w), body + "old\n");
  EXPECT_FALSE(WjIsModified(w));
  EXPECT_FALSE(DialogIsUp());
  EXPECT_FALSE(TempFileLeft());
  EXPECT_EQ(ReadBytes(dir_ / "Backup1" / "big.txt"), "old\n");
}

TEST_F(SaveTest, AStoppedBigSaveLeavesTheOldFile) {
  std::string path = File("stopped.txt", "old\n");
  Wenjian *w = Edit(path, std::string(2u << 20, 'x').c_str());
  ASSERT_NE(w, nullptr);
  WorkJobSetPollPauseForTest(1);
  WorkJobSetStartDelayForTest(50);
  HeadlessPostEvent([] { DialogCancel(); });  // the user's Escape
  HeadlessScriptModal([](OsWin) { DialogSendKey(13); });
  EXPECT_EQ(SaveWindow(w, 0), KV_NOT_OK);
  WorkJobSetStartDelayForTest(0);
  WorkJobSetPollPauseForTest(100);
  EXPECT_EQ(ReadBytes(path), "old\n");
  EXPECT_TRUE(WjIsModified(w));
  EXPECT_FALSE(TempFileLeft());
}

TEST_F(SaveTest, AFileChangedOnDiskSinceItWasReadIsReplacedOnlyWhenTheUserSays) {
  std::string path = File("shared.txt", "first\n");
  Wenjian *w = Edit(path, "mine ");
  ASSERT_NE(w, nullptr);
  // Another program (or window) writes the file meanwhile.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "theirs, longer\n";
  DialogResetScriptForTest();
  EXPECT_EQ(SaveWindow(w, 0), KV_NOT_OK);  // unanswered: Cancel
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(ReadBytes(path), "theirs, longer\n");
  DialogScriptKey(DIALOG_KEY_OK);
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(ReadBytes(path), "mine first\n");
  // Saved here since: the next save does not ask.
  WjInsertStr(w, "again ");
  WjModified(w, OPT_SET);
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  EXPECT_EQ(DialogResetScriptForTest(), 0);
}

// Two processes save one file: this one's long write is under way when the
// other (a second Kivaro, forked before the save began) saves the same file
// and ends.  Just before its rename this one sees the file changed and asks;
// refused, the other's save stands and this text stays unsaved.  Answered
// once at the start of the next save, the save goes through unasked again.
TEST_F(SaveTest, ASecondSaverThatWroteMeanwhileIsAskedAboutBeforeTheRename) {
  setenv("KIVARO_AUTORECOVERY", dir_.c_str(), 1);
  PathResetForTest();
  std::string path = File("shared.txt", "old\n");
  std::string body(3u << 20, 'm');
  Wenjian *mine = Edit(path, body.c_str());
  ASSERT_NE(mine, nullptr);
  // The other process's window on the same file (one process shows a file
  // in one window: read from a copy, then pointed at the file).
  static Wenjian *theirs;
  theirs = Edit(File("copy.txt", "old\n"), "theirs ");
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(SetWindowFilePath(theirs, path.c_str()), KV_OK);
  FileRecordNoteDisk(WindowFileRecord(theirs));
  static int status;
  status = -1;
  // While this one writes, the other process saves and ends.
  HeadlessPostEvent([] {
    fflush(nullptr);
    pid_t other = fork();
    if (other == 0) {
      KVSetTempJournal(SaveJournalPathOf("other").c_str());
      _exit(SaveWindow(theirs, 0) == KV_OK ? 0 : 1);
    }
    waitpid(other, &status, 0);
  });
  WorkJobSetPollPauseForTest(1);
  WorkJobSetStartDelayForTest(50);
  DialogResetScriptForTest();
  EXPECT_NE(SaveWindow(mine, 0), KV_OK);  // unanswered: Cancel
  WorkJobSetStartDelayForTest(0);
  WorkJobSetPollPauseForTest(100);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other saver did not save";
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(ReadBytes(path), "theirs old\n");
  EXPECT_TRUE(WjIsModified(mine));
  EXPECT_FALSE(TempFileLeft());

  DialogScriptKey(DIALOG_KEY_OK);  // the question before the write
  EXPECT_EQ(SaveWindow(mine, 0), KV_OK);
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(ReadBytes(path), body + "old\n");
  unsetenv("KIVARO_AUTORECOVERY");
  PathResetForTest();
}

TEST_F(SaveTest, ChineseSavedAsLatin1IsEscapedAndShown) {
  WriteBytes(prefs_ / "formats.kivaro", "charset=latin1\n*.lat\n");
  std::string path = File("t.lat", "caf\xE9\n");
  Wenjian *w = Edit(path, "\xE4\xB8\xAD");
  ASSERT_NE(w, nullptr);
  std::string line1;
  HeadlessScriptModal([&line1](OsWin) {
    line1 = DialogLine1();
    DialogSendKey(13);
  });
  SaveCommand();
  EXPECT_EQ(ReadBytes(path), "[U+4E2D]caf\xE9\n");
  EXPECT_EQ(line1, "1 character could not be saved as Latin1.");
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);
}

TEST_F(SaveTest, UntitledAndInstalledFilesAskForAName) {
  Wenjian *w = NewUntitledWindow();
  ASSERT_NE(w, nullptr);
  WjInsertStr(w, "text");
  WjModified(w, OPT_SET);
  HeadlessScriptSaveFile((dir_ / "Untitled").string(), 0);
  SaveCommand();
  ASSERT_FALSE(HeadlessPanelRequests().empty());
  EXPECT_EQ(HeadlessPanelRequests().back(), "SaveFileDialog");
  std::vector<std::string> reports = ShowReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("Cannot save with name Untitled."), std::string::npos);

  HeadlessScriptSaveFile((dir_ / "fresh.kivaro").string(), 0);
  EXPECT_EQ(SaveWindow(w, 0), KV_OK);
  EXPECT_EQ(ReadBytes(dir_ / "fresh.kivaro"), std::string("\xFE\xFF\0t\0e\0x\0t", 10));
  EXPECT_STREQ(WjTitle(w), "fresh.kivaro");
}

// Save As onto a symbolic link writes the file it leads to, as Save does for
// a text opened through a link; the link stays a link.  A link whose file is
// not there yet (dangling, or leading through a second link to nothing)
// makes that file; one into a missing folder fails and stays a link.
TEST_F(SaveTest, SaveAsOntoASymbolicLinkWritesItsTarget) {
  fs::create_directories(dir_ / "sub");
  File("sub/live.kivaro", "old\n");
  fs::create_symlink("sub/live.kivaro", dir_ / "live-link.kivaro");
  fs::create_symlink("sub/new.kivaro", dir_ / "dangling.kivaro");
  fs::create_symlink("dangling.kivaro", dir_ / "chain.kivaro");
  fs::create_symlink(dir_ / "sub" / "later.kivaro", dir_ / "absolute.kivaro");
  fs::create_symlink("missing/x.kivaro", dir_ / "nowhere.kivaro");
  const struct {
    const char *link, *target;  // target: "" when the save fails
  } cases[] = {
      {"live-link.kivaro", "sub/live.kivaro"}, {"dangling.kivaro", "sub/new.kivaro"},
      {"absolute.kivaro", "sub/later.kivaro"}, {"chain.kivaro", "sub/new.kivaro"},
      {"nowhere.kivaro", ""},
  };
  const std::string text("\xFE\xFF\0t\0e\0x\0t", 10);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove(dir_ / "sub" / "new.kivaro");
    Wenjian *w = NewUntitledWindow();
    ASSERT_NE(w, nullptr);
    WjInsertStr(w, "text");
    WjModified(w, OPT_SET);
    HeadlessScriptSaveFile((dir_ / c.link).string(), 0);
    HeadlessScriptModal([](OsWin) { DialogSendKey(13); });
    EXPECT_EQ(SaveWindow(w, 1), *c.target ? KV_OK : KV_NOT_OK);
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link));
    if (!*c.target) {
      EXPECT_TRUE(WjIsModified(w));
      continue;
    }
    EXPECT_EQ(ReadBytes(dir_ / c.target), text);
    EXPECT_STREQ(WjTitle(w), fs::path(c.target).filename().c_str());
    // The next Save goes to the same file.
    WjInsertStr(w, "!");
    WjModified(w, OPT_SET);
    EXPECT_EQ(SaveWindow(w, 0), KV_OK);
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link));
    EXPECT_EQ(ReadBytes(dir_ / c.target).size(), 12u);
  }
}

// A text of the installed tree (beside the program, under share/kivaro) is
// never written over: Save asks for a name elsewhere.
TEST_F(SaveTest, SaveOfAnInstalledTextOpensThePanelAndLeavesTheInstalledFile) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "share" / "kivaro");
  PathResetForTest();
  InitializePath((dir_ / "bin/").string().c_str());
  std::string installed = (dir_ / "share" / "kivaro" / "guide.txt").string();
  WriteBytes(installed, "guide\n");
  ASSERT_TRUE(OsPathIsInsideApp(installed.c_str()));
  Wenjian *w = Edit(installed, "my ");
  ASSERT_NE(w, nullptr);
  HeadlessScriptSaveFile((dir_ / "mine.txt").string(), 0);
  SaveCommand();
  ASSERT_FALSE(HeadlessPanelRequests().empty());
  EXPECT_EQ(HeadlessPanelRequests().back(), "SaveFileDialog");
  EXPECT_EQ(ReadBytes(installed), "guide\n");
  EXPECT_EQ(ReadBytes(dir_ / "mine.txt"), "my guide\n");
  EXPECT_FALSE(fs::exists(dir_ / "share" / "kivaro" / "Backup1"));
  PathResetForTest();
}

TEST_F(SaveTest, RequiredExtensionIsSettledBeforeTheBackup) {
  std::string existing = File("x.odt", "older\n");
  Wenjian *text = WjNew();
  WjAppendStr(text, "newer\n");
  char path[512];
  snprintf(path, sizeof path, "%s", (dir_ / "x").c_str());
  SaveFileSpec spec{};
  spec.textDocument = text;
  spec.format = FF_UTF8;
  spec.path = path;
  spec.requiredExtension = ".odt";
  spec.quiet = 1;
  EXPECT_EQ(WriteTextFile(&spec), KV_OK);
  EXPECT_EQ(ReadBytes(existing), "newer\n");
  EXPECT_EQ(ReadBytes(dir_ / "Backup1" / "x.odt"), "older\n");
  WjFree(text);

  char proposed[512] = "/tmp/nowhere/plain";
  EXPECT_EQ(AddDefaultExtension(proposed, FF_UTF16BE), KV_OK);
  EXPECT_STREQ(proposed, "/tmp/nowhere/plain.kivaro");
  char dotted[512] = "/a.b/plain.txt";
  EXPECT_EQ(AddDefaultExtension(dotted, FF_UTF16BE), KV_NOT_OK);
  EXPECT_STREQ(dotted, "/a.b/plain.txt");
  char inDottedFolder[512] = "/tmp/j.smith/plain";
  EXPECT_EQ(AddDefaultExtension(inDottedFolder, FF_UTF16BE), KV_OK);
  EXPECT_STREQ(inDottedFolder, "/tmp/j.smith/plain.kivaro");
  char notUnicode[512] = "/tmp/nowhere/plain";
  EXPECT_EQ(AddDefaultExtension(notUnicode, FF_GB), KV_NOT_OK);
}

}  // namespace

namespace {

// A text saved in any format the program writes opens again in that format
// without asking, and reads back as it was.
// Every kind of text in every format the program writes, each file made by
// the program's own Save and by iconv, opened as the desktop opens it: the
// file opens without a question, in a format that reads it as its own
// format does (plain ASCII, say, as UTF-8), never as another format's
// garbage.  One hanzi alone in GB or Big5+ is the one exception: its two
// bytes are another real character in the other table (中 in GB is 笢 in
// Big5, 中 in Big5 is GB's and EUC-JP's い), and the user is asked.
TEST_F(SaveTest, EveryTextKindInEveryWrittenFormatReopensAsWrittenWithoutAQuestion) {

  struct Writer {
    const char *name;
    int format;         // the format the bytes are in
    bool bySave;        // the program's Save writes it
    const char *iconv;  // iconv's name, NULL: iconv cannot write this
  } writers[] = {
      {"GB", FF_GB, true, "GB18030"},
      {"Big5+", FF_BIG5, true, "BIG5"},
      {"HZ", FF_HZ, true, nullptr},  // glibc's iconv has no HZ
      {"UTF-8", FF_UTF8, true, "UTF-8"},
      {"UTF-16BE with mark", FF_UTF16BE, true, nullptr},
      {"UTF-16LE with mark", FF_UTF16LE, true, "UTF-16"},  // iconv's UTF-16 is little-endian, with a mark
      {"UTF-16BE without mark", FF_UTF16BE, false, "UTF-16BE"},
      {"UTF-16LE without mark", FF_UTF16LE, false, "UTF-16LE"},
      {"Latin1", FF_LATIN1, true, "ISO-8859-1"},
      {"Latin1 (Windows-1252)", FF_LATIN1, false, "CP1252"},
      {"MacRoman", FF_MACROMAN, true, "MACINTOSH"},
      {"ASCII", FF_ASCII, true, nullptr},
  };
  ASSERT_EQ(std::system("iconv --version > /dev/null"), 0) << "iconv (libc-bin) is missing";
  int n = 0;
  for (const Writer &writer : writers) {
    for (const TextKind &kind : kTextKinds) {
      for (bool byIconv : {false, true}) {
        if (byIconv ? !writer.iconv : !writer.bySave) continue;
        std::string cell = std::string(kind.name) + " / " + writer.name + (byIconv ? " by iconv" : " by Save");
        SCOPED_TRACE(cell);
        std::string bytes;
        if (byIconv) {
          WriteBytes(dir_ / "source.txt", kind.text);
          std::string out = (dir_ / "iconv.out").string();
          std::string command = std::string("iconv -f UTF-8 -t ") + writer.iconv + " '" + (dir_ / "source.txt").string() +
                                "' > '" + out + "' 2>/dev/null";
          if (std::system(command.c_str()) != 0) continue;  // iconv cannot hold this text
          bytes = ReadBytes(out);
        } else {
          std::string seed = File("seed" + std::to_string(n) + ".txt", "x\n");
          Wenjian *w = OpenFileFromOs(nullptr, seed.c_str());
          ASSERT_NE(w, nullptr);
          WjSeek(w, 0);
          WjDelete(w, WjLength(w));
          WjInsertStr(w, kind.text.c_str());
          WjModified(w, OPT_SET);
          WindowFileRecord(w)->saveFormat = writer.format;
          SaveCommand();
          ASSERT_EQ(WjModified(w, OPT_QUERY), 0);
          bytes = ReadBytes(seed);
        }
        if (byIconv && std::string(writer.iconv) == "UTF-16") {
          ASSERT_EQ(bytes.rfind("\xFF\xFE", 0), 0u);
        }
        // What the bytes read as in their format.
        int format = writer.format;
        std::string path = File("case" + std::to_string(n++) + ".txt", bytes);
        std::string truth;
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        HzResetState();
        DecodeStreamToUtf8(
            f, format,
            [](void *data, const char *piece, size_t length) {
              static_cast<std::string *>(data)->append(piece, length);
              return KV_OK;
            },
            &truth, nullptr);
        fclose(f);
        if (!byIconv && bytes.find("[U+") == std::string::npos) {
          EXPECT_EQ(truth, kind.text) << "saved and read back";
        }

        Wenjian *again = OpenFileFromOs(nullptr, path.c_str());
        ASSERT_NE(again, nullptr);
        if (UUGetKind(again) == UK_FORMAT_PAGE) {
          bool twoTables = std::string(kind.name) == "one character" &&
                           (writer.format == FF_GB || writer.format == FF_BIG5);
          if (!twoTables) ADD_FAILURE() << "asked for the format";
          continue;
        }
        ASSERT_NE(WindowFileRecord(again), nullptr);
        int read = WindowFileRecord(again)->readFormat;
        EXPECT_EQ(WjContents(again), truth) << "opened as " << FormatName(read, 0);
      }
    }
  }
}

}  // namespace
