// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_fileutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/os.h"

// ---- paths and files -----------------------------------------------------------------

long KVFileSize(const char *path) {
  struct stat st;
  // The conditional takes the whole && chain as its test, so a NULL path never reaches stat. A
  // result of 0 can mean an empty file as well as a failure.
  return path && stat(path, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

long KVFileLength(FILE *file) {
  if (!file) return 0;
  // The position is taken before the seek to the end moves it. A stream that cannot seek, such as
  // a pipe, fails here or in fseek and answers 0.
  long here = ftell(file);
  if (here < 0 || fseek(file, 0, SEEK_END) != 0) return 0;
  long end = ftell(file);
  fseek(file, here, SEEK_SET);
  return end < 0 ? 0 : end;
}

const char *KVPathLastComponent(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int KVIsFile(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

FILE *KVOpenRegularFile(const char *path, const char *mode, KVOpenWhy *why) {
  KVOpenWhy own;
  if (!why) why = &own;
  *why = KV_OPEN_FAILED;
  if (!path || !*path || !mode) return nullptr;
  // Only a "+" in the mode counts. The flags below never include O_CREAT or O_TRUNC, so even a "w"
  // mode neither makes nor empties a file.
  bool update = strchr(mode, '+') != nullptr;
  // Without O_NONBLOCK, opening a FIFO for reading would wait until a writer came. O_NOCTTY keeps
  // a terminal device from becoming the process's controlling terminal.
  int fd = open(path, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // EISDIR comes when a folder is opened for update. A folder opened only for reading succeeds
  // here and is refused by the S_ISREG test below.
  if (fd < 0) {
    *why = errno == ENOENT || errno == ENOTDIR ? KV_OPEN_MISSING
           : errno == EACCES || errno == EPERM ? KV_OPEN_DENIED
           : errno == ENXIO || errno == ENODEV || errno == EISDIR ? KV_OPEN_NOT_REGULAR
                                                                  : KV_OPEN_FAILED;
    return nullptr;
  }
  struct stat st;
  // The check is made on the open descriptor, not on the path, so the file checked is the very one
  // that will be read, even if the name is changed meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = KV_OPEN_NOT_REGULAR;
    return nullptr;
  }
  // From here a failure leaves `why` at the KV_OPEN_FAILED set at the start. Only the O_NONBLOCK
  // bit is cleared; the other status flags are written back as read.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  // Once fdopen succeeds, the stream owns the descriptor and fclose closes it. Until then each
  // early return has to close fd itself.
  FILE *f = fdopen(fd, update ? "r+b" : "rb");
  if (!f) {
    close(fd);
    return nullptr;
  }
  *why = KV_OPEN_DONE;
  return f;
}

void KVReportOpenFailure(const char *path, KVOpenWhy why) {
  static int stopNotRegular = 0, stopDenied = 0, stopFailed = 0;
  switch (why) {
    case KV_OPEN_DONE: return;
    case KV_OPEN_MISSING: SorryFileNotFound(KVPathLastComponent(path)); return;
    case KV_OPEN_NOT_REGULAR:
      ReportWarningText("Not a regular file (a folder, FIFO or device); not opened:", path ? path : "",
                        &stopNotRegular);
      return;
    case KV_OPEN_DENIED:
      ReportWarningText("Permission denied; the file cannot be read:", path ? path : "", &stopDenied);
      return;
    case KV_OPEN_FAILED:
      ReportWarningText("The file could not be opened:", path ? path : "", &stopFailed);
      return;
  }
}

int KVIsFolder(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int KVIsDirectory(const char *path) {
  if (!path || !*path) return 0;
  size_t length = strlen(path);
  // "/" itself keeps its slash.
  if (length < 2 || path[length - 1] != '/') return KVIsFolder(path);
  // The path is const, so the slash is cut from a copy: "/tmp/" has length 5, byte 4 becomes the
  // terminator and "/tmp" is tested. Just one slash is removed.
  char *copy = MemStrDup(path);
  if (!copy) return 0;
  copy[length - 1] = '\0';
  int answer = KVIsFolder(copy);
  MemFree(copy);
  return answer;
}

KVStatus KVMakeDir(const char *path) {
  return path && mkdir(path, 0777) == 0 ? KV_OK : KV_NOT_OK;
}

// NULL and the empty path both count as relative.
int KVIsRelativePath(const char *path) { return path && path[0] == '/' ? 0 : 1; }

void KVCanonicalPath(char *path, size_t size) {
  if (!path || !*path) return;
  // With a NULL buffer, realpath allocates the result itself, so it is released with free and not
  // with MemFree.
  char *resolved = realpath(path, nullptr);
  if (!resolved) return;
  if (strlen(resolved) < size) StrLCopy(path, resolved, size);
  free(resolved);
}

KVStatus KVConfinePath(const char *folder, const char *name, char *resolved, size_t size) {
  if (!resolved || size == 0) return KV_ERR_PARAM;
  resolved[0] = 0;
  if (!folder || !*folder || !name || !*name) return KV_ERR_PARAM;
  // A ".." is only noted here, not refused at once, because `resolved` is still to be filled in
  // for the caller. The verdict comes at the end.
  bool lexicallyInside = true;
  for (const char *p = name; *p;) {
    const char *end = strchr(p, '/');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    // Whole components are compared, so "a/../b" is caught while a name such as "a..b" passes.
    if (length == 2 && p[0] == '.' && p[1] == '.') lexicallyInside = false;
    if (!end) break;
    p = end + 1;
  }
  size_t folderLength = strlen(folder);
  bool slash = folder[folderLength - 1] == '/';
  if (name[0] == '/') {
    if (strlen(name) >= size) return KV_NOT_OK;
    // An absolute name is taken as it stands, without the folder in front. It must still pass the
    // same inside test below.
    StrLCopy(resolved, name, size);
  } else if (folderLength + (slash ? 0 : 1) + strlen(name) >= size) {
    return KV_NOT_OK;
  } else {
    // The length test above leaves room for the terminator: "/a" and "b" join to 4 bytes, so a
    // size of 4 is refused and 5 is enough.
    StrLCopy(resolved, folder, size);
    if (!slash) StrLCat(resolved, "/", size);
    StrLCat(resolved, name, size);
  }
  char *real = realpath(resolved, nullptr);
  // An absolute name, or one with "..", gets KV_NOT_OK even when it names nothing; only a plain
  // relative name is answered as not found.
  if (!real) return lexicallyInside && name[0] != '/' ? KV_ERR_FNF : KV_NOT_OK;
  // When the resolved path does not fit, `resolved` keeps the joined one. The test below uses
  // `real`, so the verdict does not depend on the buffer's size.
  if (strlen(real) < size) StrLCopy(resolved, real, size);
  char *realFolder = realpath(folder, nullptr);
  bool inside = false;
  if (realFolder) {
    // A matching prefix is not enough: with the folder "/home/doc", the path "/home/docs/x" agrees
    // in its first 9 bytes, but the next byte is "s" and not "/", so it lies outside. The folder
    // itself, which ends there, does not count as inside either.
    size_t n = strlen(realFolder);
    // "/" as the folder holds everything below it.
    inside = strncmp(real, realFolder, n) == 0 && (real[n] == '/' || (n == 1 && real[0] == '/'));
  }
  free(real);
  free(realFolder);
  return lexicallyInside && inside ? KV_OK : KV_NOT_OK;
}

KVStatus KVUserName(char *buffer, size_t size) { return OsGetUserName(buffer, size); }

int KVFileStub(const void *) { return 0; }

FILE *KVFileCreate(const char *path) { return path ? fopen(path, "wb") : nullptr; }

// Folder paths longer than this cannot take the probe's name.
constexpr size_t kProbeFolderMax = 497;
static const char kProbeName[] = ".kivaro-probe-XXXXXX";

int KVFolderNotWritable(const char *folder) {
  if (!folder || !*folder || OsPathIsInsideApp(folder)) return 1;
  size_t length = strlen(folder);
  if (length > kProbeFolderMax) return 1;
  char probe[KV_PATH_MAX];
  StrLCopy(probe, folder, sizeof probe);
  if (folder[length - 1] != '/') StrLCat(probe, "/", sizeof probe);
  StrLCat(probe, kProbeName, sizeof probe);
  // mkstemp writes the letters it chose over the X's in `probe`, so the unlink below removes
  // exactly the file made here.
  int fd = mkstemp(probe);
  if (fd < 0) return 1;
  close(fd);
  unlink(probe);
  return 0;
}

// ---- extensions ------------------------------------------------------------------------

// Components this short ("a", "ab", ".x") never carry an extension.
constexpr size_t kShortestWithExtension = 3;

// The answer points into `path`, so the `tail` bytes still follow it. For "report.txt~" with a
// tail of 1, the length falls from 11 to 10, the dot is found at 6, and the pointer returned reads
// ".txt~".
const char *FileExtension(const char *path, size_t tail) {
  const char *name = KVPathLastComponent(path);
  if (!name) return nullptr;
  size_t length = strlen(name);
  if (tail >= length) return nullptr;
  length -= tail;
  if (length < kShortestWithExtension) return nullptr;
  // The test comes before the decrement, so index 0 is visited and the unsigned counter does not
  // wrap inside the loop.
  for (size_t i = length; i-- > 0;) {
    if (name[i] != '.') continue;
    // The last dot alone decides: "a.b." has no extension, although an earlier dot has a letter
    // after it.
    if (i == 0 || i == length - 1) return nullptr;
    return name + i;
  }
  return nullptr;
}

char *FileExtensionCopy(char *buffer, const char *path, size_t size) {
  if (size == 0 || size > FILE_EXTENSION_MAX || !buffer) return nullptr;
  const char *extension = FileExtension(path, 0);
  if (!extension) return nullptr;
  // A returned length of `size` or more means the copy was cut: ".docx" has 5 bytes and needs a
  // size of at least 6.
  if (StrLCopy(buffer, extension, size) >= size) return nullptr;
  return buffer;
}

// ---- saving --------------------------------------------------------------------------------

namespace {

std::string journal;                     // this process's journal of unfinished saves
std::vector<std::string> journalEntries;  // the temporary files it lists
void (*beforeRenameHook)(const char *, const char *) = nullptr;

mode_t CurrentUmask() {
  // The umask can only be read by setting it, so it is set and put back at once. This happens on
  // the first call only; a umask changed later is not seen.
  static mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

// The journal's folder (the auto-recovery folder) is made when it is not
// there yet: a first start, or a session that has not typed, has none.
int OpenJournal() {
  // O_TRUNC because each write replaces the whole list. O_NOFOLLOW refuses a symbolic link in the
  // journal's place.
  int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 || errno != ENOENT) return fd;
  // The search starts at 1 to pass over a leading "/". For "/a/b/j" it makes "/a" and then "/a/b";
  // folders that exist already are passed over.
  for (size_t slash = journal.find('/', 1); slash != std::string::npos; slash = journal.find('/', slash + 1))
    if (mkdir(journal.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return -1;
  return open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Writes the journal as the entries stand; false when it could not be
// written whole (errno tells why).
bool JournalWrite() {
  if (journal.empty()) return true;
  // With no entries left the file itself goes, so a journal on disk stands for saves that were not
  // finished.
  if (journalEntries.empty()) {
    unlink(journal.c_str());
    return true;
  }
  int fd = OpenJournal();
  if (fd < 0) return false;
  // KVRemoveJournaledTempFiles expects this form: the process id on the first line, then one path
  // on each line.
  std::string text = "pid " + std::to_string(getpid()) + "\n";
  for (const std::string &entry : journalEntries) text += entry + "\n";
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from `done`. A call interrupted by
    // a signal is simply repeated.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close may change errno, so the reason for a short write is kept first. ENOSPC stands in when
  // write stopped without giving one.
  int error = errno;
  bool ok = close(fd) == 0 && done == text.size();
  if (!ok && done < text.size()) errno = error ? error : ENOSPC;
  return ok;
}

// Notes a temporary file before it is made, so that a save killed at any
// point after leaves a journal that names it.  A journal that cannot be
// written is reported (once a session): the save goes on, but what a killed
// save leaves would then stay.
void JournalAdd(const char *tempPath) {
  if (journal.empty()) return;
  // The entry stays in the list even if this write fails, so the next successful JournalWrite
  // includes it.
  journalEntries.emplace_back(tempPath);
  if (JournalWrite()) return;
  static int stop = 0;
  char line[KV_PATH_MAX + 64];
  snprintf(line, sizeof line, "JournalWrite: %s (%s)", journal.c_str(), strerror(errno));
  ReportWarningText("The list of unfinished saves could not be written; a stopped save may leave a temporary file.",
                    line, &stop);
}

void JournalRemove(const char *tempPath) {
  if (journal.empty()) return;
  auto at = std::find(journalEntries.begin(), journalEntries.end(), std::string(tempPath));
  if (at == journalEntries.end()) return;
  journalEntries.erase(at);
  JournalWrite();
}

}  // namespace

// How many names KVOpenTempFile tries before it gives up.
constexpr int kTempNameAttempts = 1000;
// "temp%04hx.tmp": 12 bytes.
constexpr size_t kTempNameLength = 12;

FILE *KVOpenTempFile(const char *path, char *tempPath) {
  if (!path || !tempPath) return nullptr;
  if (StrLCopy(tempPath, path, KV_PATH_MAX) >= KV_PATH_MAX) {
    tempPath[0] = '\0';
    return nullptr;
  }
  // `name` points into tempPath itself. Writing there replaces the last component and keeps the
  // folder, so the later rename stays within one folder, as rename cannot cross file systems.
  char *name = const_cast<char *>(KVPathLastComponent(tempPath));
  size_t room = KV_PATH_MAX - static_cast<size_t>(name - tempPath);
  if (room <= kTempNameLength) {
    tempPath[0] = '\0';
    return nullptr;
  }
  // The clock only spreads the names; O_EXCL makes the creation safe.
  unsigned short number = static_cast<unsigned short>(clock());
  // The number wraps from ffff to 0000, and 1000 attempts out of 65536 values never repeat a name.
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt, ++number) {
    snprintf(name, room, "temp%04hx.tmp", number);
    JournalAdd(tempPath);
    int fd = open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // JournalRemove does file work of its own that may change errno, so the error of open is
      // kept and put back for the caller.
      int error = errno;
      JournalRemove(tempPath);
      errno = error;
      // Only a name already taken is worth another try; other errors, such as a folder that cannot
      // be written, end the loop.
      if (error == EEXIST) continue;
      break;
    }
    FILE *file = fdopen(fd, "wb");
    if (file) return file;
    close(fd);
    KVRemoveTempFile(tempPath);
    break;
  }
  // An emptied path makes a later KVRemoveTempFile on it do nothing.
  tempPath[0] = '\0';
  return nullptr;
}

KVStatus KVCloseTempFile(FILE *file, const char *path, int mode) {
  if (!file) return KV_ERR_WRITE;
  // The stream's buffer must reach the kernel before fsync, which knows nothing of it. ferror also
  // catches a write that failed earlier, so callers need not check each one.
  bool ok = fflush(file) == 0 && !ferror(file);
  int fd = fileno(file);
  struct stat st;
  // The mask 07777 drops the file type bits and keeps the permissions. For a new file under a
  // umask of 022 the result is 0666 less 022, that is 0644.
  mode_t wanted = mode >= 0                          ? static_cast<mode_t>(mode)
                  : path && stat(path, &st) == 0 ? (st.st_mode & 07777)
                                                  : (0666 & ~CurrentUmask());
  // The call stands before "&& ok" in each of these lines, so every step runs even after one has
  // failed. Turned round, a failed flush would skip fclose and leak the stream.
  ok = fchmod(fd, wanted) == 0 && ok;
  ok = fsync(fd) == 0 && ok;
  ok = fclose(file) == 0 && ok;
  return ok ? KV_OK : KV_ERR_WRITE;
}

KVStatus KVRenameTempFile(const char *tempPath, const char *path) {
  if (!tempPath || !path) return KV_NOT_OK;
  if (beforeRenameHook) beforeRenameHook(tempPath, path);
  // rename replaces the target in one step, so a reader finds either the old file or the new one.
  // KVCloseTempFile has to come first, so that the data is on disk before the name points to it.
  if (rename(tempPath, path) != 0) return KV_NOT_OK;
  // The entry goes only after the rename. A process killed between the two leaves an entry for a
  // name that is gone, which the cleanup passes over.
  JournalRemove(tempPath);
  KVSyncFolderOf(path);
  return KV_OK;
}

void KVSyncFolderOf(const char *path) {
  // The part before the last component: "/a/b.txt" gives "/a/", and a bare "b.txt" gives the empty
  // string, hence the "." below. The path must not be NULL.
  std::string folder(path, static_cast<size_t>(KVPathLastComponent(path) - path));
  if (folder.empty()) folder = ".";
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures are ignored here: the rename has already taken place and cannot be reported as
  // failed.
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

void KVRemoveTempFile(const char *tempPath) {
  if (!tempPath || !*tempPath) return;
  // The file goes before its entry, so a kill in between still leaves the journal naming it.
  unlink(tempPath);
  JournalRemove(tempPath);
}

void KVSetTempJournal(const char *journalPath) {
  journal = journalPath ? journalPath : "";
  // Only the list in memory is dropped. Temporary files noted before this call are neither deleted
  // nor carried over to the new journal.
  journalEntries.clear();
}

bool KVProcessRuns(long pid) {
  // kill takes 0 and negative numbers as process groups, and a number above INT_MAX would be
  // changed by the cast to pid_t.
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it does,
  // but belongs to another user.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // Its state follows the name in parentheses, which may itself hold any
  // character: Z (a zombie) and X (dead) have ended.
  char path[48];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE *f = fopen(path, "rb");
  // Where the stat file cannot be read, the answer of kill stands.
  if (!f) return true;
  char text[512];
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  // The last ")" is sought because the name may hold one: in "42 (a) Z) S 1" the first would show
  // state Z, the last shows the true state S.
  const char *close = strrchr(text, ')');
  return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

bool KVRemoveJournaledTempFiles(const char *journalPath) {
  if (!journalPath) return true;
  FILE *in = fopen(journalPath, "rb");
  if (!in) return true;
  // Room for a path, its newline and the terminator.
  char line[KV_PATH_MAX + 2];
  // A process of that number that still runs may be the writer (its
  // block file can lie in another temporary folder): nothing is touched.
  long pid = 0;
  // fgets takes the first line in either case, so the loop below starts at the second. Without a
  // readable pid no process is asked about and the cleanup goes ahead.
  if (fgets(line, sizeof line, in) && sscanf(line, "pid %ld", &pid) == 1 && KVProcessRuns(pid)) {
    fclose(in);
    return false;
  }
  while (fgets(line, sizeof line, in)) {
    line[strcspn(line, "\n")] = 0;
    const char *name = KVPathLastComponent(line);
    unsigned hex = 0;
    // sscanf does not tell whether literal text after its last conversion matched. The final
    // letter is therefore read with %c and compared: "temp1a2b.tmp" gives two conversions and "p".
    char end = 0;
    struct stat st;
    // "tempXXXX.tmp", a regular file (never a link followed).
    if (strlen(name) == kTempNameLength && sscanf(name, "temp%4x.tm%c", &hex, &end) == 2 && end == 'p' &&
        lstat(line, &st) == 0 && S_ISREG(st.st_mode))
      unlink(line);
  }
  fclose(in);
  // The journal goes last, so a cleanup cut short can be run again from it.
  unlink(journalPath);
  return true;
}

void KVSetBeforeRenameHookForTest(void (*hook)(const char *, const char *)) { beforeRenameHook = hook; }

static const char *const kBackupFolders[2] = {"Backup1", "Backup2"};
// Room a backup path needs beyond the file's own: "BackupN/".
constexpr size_t kBackupExtra = 8;

// The folder `folderName` beside path, made when missing, and the backup
// candidate inside it, into backupPath.
static KVStatus BackupCandidate(const char *path, const char *folderName, char *backupPath) {
  static int stopMakeDir = 0;
  const char *name = KVPathLastComponent(path);
  size_t dirLength = static_cast<size_t>(name - path);
  char folder[KV_PATH_MAX];
  // This relies on the length check in MakeBackupFileName, which leaves room for the folder name.
  // For "/a/b.txt", dirLength is 3, the folder becomes "/a/Backup1" and the candidate
  // "/a/Backup1/b.txt".
  memcpy(folder, path, dirLength);
  folder[dirLength] = '\0';
  StrLCat(folder, folderName, sizeof folder);
  // When something other than a folder already has this name, mkdir fails and no backup path is
  // given.
  if (!KVIsDirectory(folder) && KVMakeDir(folder) != KV_OK) {
    ReportWarning("KVMakeDir failure in MakeBackupFileName", &stopMakeDir);
    return KV_NOT_OK;
  }
  KVSnprintf(backupPath, KV_PATH_MAX, "%s/%s", folder, name);
  return KV_OK;
}

static bool PathExists(const char *path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as taking
  // the name.
  return lstat(path, &st) == 0;
}

KVStatus MakeBackupFileName(const char *path, char *backupPath) {
  static int stopLength = 0;
  static int stopRemove = 0;
  if (!path || !backupPath || strlen(path) + kBackupExtra >= KV_PATH_MAX) {
    ReportWarning("strlen failure in MakeBackupFileName", &stopLength);
    return KV_NOT_OK;
  }
  if (BackupCandidate(path, kBackupFolders[0], backupPath) != KV_OK) return KV_NOT_OK;
  // The first folder is used only while it holds no file of this name. Once it does, that copy is
  // left alone and the second folder serves.
  if (!PathExists(backupPath)) return KV_OK;
  if (BackupCandidate(path, kBackupFolders[1], backupPath) != KV_OK) return KV_NOT_OK;
  if (PathExists(backupPath) && remove(backupPath) != 0) {
    ReportWarning("KVRemoveFile failure in MakeBackupFileName", &stopRemove);
    return KV_NOT_OK;
  }
  return KV_OK;
}

KVStatus RenameBackup(const char *path, char *backupPath) {
  static int stopRename = 0;
  if (MakeBackupFileName(path, backupPath) != KV_OK) return KV_NOT_OK;
  // This is a move and not a copy: after success nothing remains at `path` until the caller puts a
  // file there.
  if (rename(path, backupPath) != 0) {
    ReportWarning("KVRenameFile failure in RenameBackup", &stopRename);
    return KV_NOT_OK;
  }
  return KV_OK;
}

// ---- numbers ---------------------------------------------------------------------------------

int IsHexDigit(int ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// rand() gives 0 .. 2^31 - 1 on this platform.
constexpr double kRandScale = 2147483648.0;

long RandomInRange(long low, long high) {
  float span = static_cast<float>(high - low + 1);
  // For 1..6 the span is 6; a rand() of 2^30 gives 2^30 * 6 / 2^31 = 3, so the result is 4.
  long result = low + static_cast<long>(rand() * static_cast<double>(span) / kRandScale);
  // A float holds 24 significant bits, so a wide span can be rounded up: 16777219 becomes
  // 16777220, and the largest rand() would then land one above `high`.
  return result > high ? high : result;
}

constexpr uint16_t kCrc16Polynomial = 0x8005;

// Data may be passed in pieces, each call taking the register the one before it returned.
uint16_t Crc16Update(const void *data, size_t length, uint16_t crc) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      // The top bit must be read before the shift drops it. From 0, the byte 0x01 shifts in seven
      // zero bits without effect; its last bit differs from the top bit, so the register becomes
      // 0x8005.
      bool top = (crc & 0x8000) != 0;
      bool dataBit = ((bytes[i] >> bit) & 1) != 0;
      crc = static_cast<uint16_t>(crc << 1);
      if (top != dataBit) crc ^= kCrc16Polynomial;
    }
  }
  return crc;
}

// ---- byte order on open files ------------------------------------------------------------------

static KVStatus ReadBytes(FILE *file, uint8_t *bytes, size_t n) {
  return file && fread(bytes, 1, n, file) == n ? KV_OK : KV_ERR_READ;
}

static KVStatus WriteBytes(FILE *file, const uint8_t *bytes, size_t n) {
  return file && fwrite(bytes, 1, n, file) == n ? KV_OK : KV_ERR_WRITE;
}

KVStatus KVReadU16BE(FILE *file, uint16_t *value) {
  uint8_t b[2];
  KVStatus status = ReadBytes(file, b, sizeof b);
  // The value is built from single bytes, so the result is the same on any host: the bytes 12 34
  // give 0x1234.
  if (status == KV_OK) *value = KVGetU16BE(b);
  return status;
}

KVStatus KVReadU32BE(FILE *file, uint32_t *value) {
  uint8_t b[4];
  KVStatus status = ReadBytes(file, b, sizeof b);
  if (status == KV_OK) *value = KVGetU32BE(b);
  return status;
}

KVStatus KVReadU16LE(FILE *file, uint16_t *value) {
  uint8_t b[2];
  KVStatus status = ReadBytes(file, b, sizeof b);
  // Here the first byte is the low one: 34 12 gives 0x1234.
  if (status == KV_OK) *value = KVGetU16LE(b);
  return status;
}

KVStatus KVReadU32LE(FILE *file, uint32_t *value) {
  uint8_t b[4];
  KVStatus status = ReadBytes(file, b, sizeof b);
  if (status == KV_OK) *value = KVGetU32LE(b);
  return status;
}

KVStatus KVWriteU16BE(FILE *file, uint16_t value) {
  uint8_t b[2];
  KVPutU16BE(b, value);
  return WriteBytes(file, b, sizeof b);
}

KVStatus KVWriteU32BE(FILE *file, uint32_t value) {
  uint8_t b[4];
  KVPutU32BE(b, value);
  return WriteBytes(file, b, sizeof b);
}

KVStatus KVWriteU32LE(FILE *file, uint32_t value) {
  uint8_t b[4];
  KVPutU32LE(b, value);
  return WriteBytes(file, b, sizeof b);
}

// The shift is done in int, so 0x1234 becomes 0x123400 | 0x12, and the cast drops the top byte to
// leave 0x3412.
uint16_t Swap16(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }

uint32_t Swap32(uint32_t value) {
  // For 0x12345678 the four terms are 0x78000000, 0x00560000, 0x00003400 and 0x12, together
  // 0x78563412.
  return value << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

void Swap16Array(uint16_t *values, size_t count) {
  // `count` is in values, not bytes. A second call restores the array.
  for (size_t i = 0; i < count; ++i) values[i] = Swap16(values[i]);
}
