// SPDX-License-Identifier: GPL-3.0-or-later
// The block store and its page cache.
//
// The block file is a scratch file of fixed 8192-byte blocks; block n lies at
// file offset n × 8192.  It is created when the core starts and removed at
// quit; nothing in it outlives the process, so its header words are in the
// processor's own byte order (little-endian on every supported machine).
//
//   Block (8192 bytes)
//   offset  size  field
//   ------  ----  ---------------------------------------------------------
//        0     4  next block of the chain (signed 32-bit; -1 = none); in a
//                 free block, the next block of the free list
//        4     4  previous block of the chain (signed 32-bit; -1 = none)
//        8     2  used: text bytes in this block (unsigned 16-bit, 0..8176)
//       10     6  reserved, zero
//       16  8176  text bytes; only the first `used` count
//
// The file only grows: blocks 0 .. highBlock-1 exist, and freed blocks are
// reused from the free list, most recently freed first.  The file right after
// creation holds one zero byte; after the first block it is 8192 bytes.
//
// The file is made with mkostemp (O_EXCL, mode 0600) under an unpredictable
// name, so no other user can read it, no planted link is followed and no other
// instance's file is touched; at quit it is removed only when the path still
// names the very file this process made.
//
// Page cache: 64 frames (8 required, 56 more if memory allows) in one list
// ordered from least to most recently used.  A frame is reused only when its
// pin count is 0; a dirty page is written back then and not before.
#include "textmodel/ch_b.h"
#include "textmodel/ch_undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_time.h"
#include "core/os.h"

namespace {

constexpr size_t kPathSize = 512;
// A block file is "kivaro.<process id>-XXXXXX" (mkostemp fills the Xs);
// older versions named theirs "kivaro.XXXXXX".  The session is the name
// after "kivaro.".
constexpr char kFileStem[] = "kivaro.";
constexpr size_t kStemLength = sizeof kFileStem - 1;
constexpr int kUniqueLength = 6;
// A file of a living process that it does not yet lock is this young at most.
constexpr time_t kUnlockedGraceSeconds = 10;
constexpr size_t kFrameHeaderSize = 64;  // keeps each page buffer 16-byte aligned
constexpr int kNoMemoryHeaders = 3810;   // SorryNoMemory call site

// Block-pool report sites.
constexpr long kSiteGetNone = 236;        // BlwckGet of block -1
constexpr long kSiteGetFailed = 241;      // the page cache cannot supply a block
constexpr long kSiteNewFreeHead = 276;    // reading the free-list head fails
constexpr long kSiteNewExhausted = 289;   // the block counter is exhausted
constexpr long kSiteNewNoFrame = 295;     // no frame for a new page
constexpr long kSiteNewExtend = 300;      // writing the new page (growing the file) fails

}  // namespace

// ---- page cache ---------------------------------------------------------------

struct BufFrame {
  BufFrame *towardMru;   // NULL at the most-recently-used end
  BufFrame *towardLru;   // NULL at the least-recently-used end
  int32_t pin;           // 0: the frame may be reused
  int32_t page;          // -1: holds no page
  uint32_t dirty;        // 1: the buffer differs from the file
  unsigned char *buffer; // BLWCK_SIZE bytes right after this header
};
static_assert(sizeof(BufFrame) <= kFrameHeaderSize, "frame header fits before its page");

struct Bufpool {
  int fd;
  BufFrame *lru;
  BufFrame *mru;
  int frames;
  uint32_t magic;
};

namespace {

thread_local KVStatus gBufStatus = KV_OK;

// The status a failed call on the file leaves, by its cause: the disk (or
// the user's quota) full, the memory, or anything else.
KVStatus BufStatusOfErrno(int e) {
  if (e == ENOSPC || e == EDQUOT) return KV_ERR_DISK_FULL;
  if (e == ENOMEM) return KV_ERR_MEM_FULL;
  return KV_ERR_IO;
}

bool ReadFull(int fd, unsigned char *buf, size_t n, off_t at) {
  while (n > 0) {
    ssize_t r = pread(fd, buf, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= (size_t)r;
    at += r;
  }
  return true;
}

bool WriteFull(int fd, const unsigned char *buf, size_t n, off_t at) {
  while (n > 0) {
    ssize_t r = pwrite(fd, buf, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= (size_t)r;
    at += r;
  }
  return true;
}

void MoveToMru(Bufpool *pool, BufFrame *f) {
  if (pool->mru == f) return;
  // f is not the MRU frame, so f->towardMru is not NULL.
  if (f->towardLru) f->towardLru->towardMru = f->towardMru;
  else pool->lru = f->towardMru;
  f->towardMru->towardLru = f->towardLru;
  f->towardLru = pool->mru;
  f->towardMru = nullptr;
  pool->mru->towardMru = f;
  pool->mru = f;
}

// The frame that owns a buffer handed out earlier; NULL for a foreign pointer.
// The walk starts at the MRU end, where a just-used buffer almost always is.
BufFrame *FrameOf(Bufpool *pool, const unsigned char *buffer) {
  for (BufFrame *f = pool->mru; f; f = f->towardLru)
    if (f->buffer == buffer) return f;
  return nullptr;
}

// An unpinned frame, emptied (its dirty page written back first); NULL with
// the status set when none can be had.
BufFrame *TakeFrame(Bufpool *pool) {
  for (BufFrame *f = pool->lru; f; f = f->towardMru) {
    if (f->pin != 0) continue;
    if (f->dirty && f->page >= 0) {
      if (BufpoolWritePage(pool->fd, f->page, f->buffer) != KV_OK) {
        gBufStatus = BufStatusOfErrno(errno);
        return nullptr;
      }
    }
    f->page = -1;
    f->dirty = 0;
    return f;
  }
  gBufStatus = KV_ERR_NO_BUFFERS;
  return nullptr;
}

void FreeFrames(Bufpool *pool) {
  BufFrame *f = pool->lru;
  while (f) {
    BufFrame *next = f->towardMru;
    MemFree(f);
    f = next;
  }
  pool->lru = pool->mru = nullptr;
  pool->frames = 0;
}

// Forgets an unpinned cached copy of a page (after the page failed to reach
// the file, so that a later use of the number cannot find a stale copy).
void ForgetPage(Bufpool *pool, int32_t page) {
  for (BufFrame *f = pool->mru; f; f = f->towardLru) {
    if (f->page == page && f->pin == 0) {
      f->page = -1;
      f->dirty = 0;
    }
  }
}

// Makes the file cover page n: its space allocated without writing (where
// the file system can), else the zero page written.  False with the status
// KV_ERR_IO when the file cannot grow.
bool ReservePage(Bufpool *pool, int32_t page, const unsigned char *zeroes) {
  off_t at = (off_t)page * (off_t)BLWCK_SIZE;
  for (;;) {
    if (fallocate(pool->fd, 0, at, (off_t)BLWCK_SIZE) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      gBufStatus = BufStatusOfErrno(errno);
      return false;
    }
    break;
  }
  if (WriteFull(pool->fd, zeroes, BLWCK_SIZE, at)) return true;
  gBufStatus = BufStatusOfErrno(errno);
  return false;
}

}  // namespace

KVStatus BufpoolStatus() { return gBufStatus; }

int BufpoolAddFrames(Bufpool *pool, int n) {
  if (!KV_VALID(pool)) return 0;
  int made = 0;
  for (; made < n; made++) {
    // The page is left as it comes: a frame's buffer is read whole from
    // the file (BufpoolGet) or cleared (BufpoolNew) before it is used, and
    // clearing 64 of them here cost the start-up a millisecond or more.
    BufFrame *f = static_cast<BufFrame *>(malloc(kFrameHeaderSize + BLWCK_SIZE));
    if (!f) break;
    memset(f, 0, kFrameHeaderSize);
    f->buffer = reinterpret_cast<unsigned char *>(f) + kFrameHeaderSize;
    f->page = -1;
    f->towardMru = pool->lru;
    f->towardLru = nullptr;
    if (pool->lru) pool->lru->towardLru = f;
    else pool->mru = f;
    pool->lru = f;
    pool->frames++;
  }
  return made;
}

Bufpool *BufpoolOpen(int fd, int *frameCount) {
  Bufpool *pool = MemNewRecord<Bufpool>();
  if (!pool) {
    gBufStatus = KV_ERR_MEM_FULL;
    return nullptr;
  }
  pool->fd = -1;
  if (BufpoolAddFrames(pool, BUFPOOL_MIN_FRAMES) != BUFPOOL_MIN_FRAMES) {
    FreeFrames(pool);
    MemFreeRecord(pool);
    gBufStatus = KV_ERR_MEM_FULL;
    return nullptr;
  }
  BufpoolAddFrames(pool, BUFPOOL_MORE_FRAMES);
  if (fd < 0 || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) {
    FreeFrames(pool);
    MemFreeRecord(pool);
    gBufStatus = KV_ERR_FNF;
    return nullptr;
  }
  pool->fd = fd;
  if (frameCount) *frameCount = pool->frames;
  gBufStatus = KV_OK;
  return pool;
}

unsigned char *BufpoolGet(Bufpool *pool, int32_t page) {
  KV_CHECK_OR_RETURN(pool, nullptr);
  if (page < 0) {  // -1 would match an empty frame
    gBufStatus = KV_ERR_IO;
    return nullptr;
  }
  BufFrame *f = pool->mru;
  if (f && f->page == page) {
    f->pin++;
    return f->buffer;
  }
  for (f = f ? f->towardLru : nullptr; f; f = f->towardLru) {
    if (f->page == page) {
      f->pin++;
      MoveToMru(pool, f);
      return f->buffer;
    }
  }
  f = TakeFrame(pool);
  if (!f) return nullptr;
  if (!ReadFull(pool->fd, f->buffer, BLWCK_SIZE, (off_t)page * (off_t)BLWCK_SIZE)) {
    gBufStatus = BufStatusOfErrno(errno);
    return nullptr;
  }
  f->page = page;
  f->dirty = 0;
  f->pin = 1;
  MoveToMru(pool, f);
  return f->buffer;
}

unsigned char *BufpoolNew(Bufpool *pool, int32_t page) {
  KV_CHECK_OR_RETURN(pool, nullptr);
  if (page < 0) {
    gBufStatus = KV_ERR_PARAM;
    return nullptr;
  }
  for (BufFrame *f = pool->mru; f; f = f->towardLru) {
    if (f->page != page) continue;
    if (f->pin != 0) {
      gBufStatus = KV_ERR_PARAM;
      return nullptr;
    }
    f->page = -1;
    f->dirty = 0;
  }
  BufFrame *f = TakeFrame(pool);
  if (!f) return nullptr;
  f->pin = 1;
  f->page = page;
  f->dirty = 0;
  memset(f->buffer, 0, BLWCK_SIZE);
  MoveToMru(pool, f);
  return f->buffer;
}

KVStatus BufpoolRelease(Bufpool *pool, unsigned char *buffer, int writeThrough) {
  KV_CHECK_OR_RETURN(pool, KV_ERR_PARAM);
  BufFrame *f = FrameOf(pool, buffer);
  if (!f || f->pin <= 0) {  // not ours, or released twice
    SorryInvalidStruct(__FILE__, __LINE__);
    return KV_ERR_PARAM;
  }
  f->pin--;
  if (writeThrough) {
    if (BufpoolWritePage(pool->fd, f->page, f->buffer) != KV_OK) {
      gBufStatus = BufStatusOfErrno(errno);
      return gBufStatus;
    }
    f->dirty = 0;
  } else {
    f->dirty = 1;
  }
  MoveToMru(pool, f);
  return KV_OK;
}

KVStatus BufpoolUnpin(Bufpool *pool, unsigned char *buffer) {
  KV_CHECK_OR_RETURN(pool, KV_ERR_PARAM);
  BufFrame *f = FrameOf(pool, buffer);
  if (!f || f->pin <= 0) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return KV_ERR_PARAM;
  }
  f->pin--;
  MoveToMru(pool, f);
  return KV_OK;
}

KVStatus BufpoolWritePage(int fd, int32_t page, const unsigned char *buffer) {
  if (page < 0) return KV_ERR_SEEK;
  if (!WriteFull(fd, buffer, BLWCK_SIZE, (off_t)page * (off_t)BLWCK_SIZE)) return KV_ERR_WRITE;
  return KV_OK;
}

void BufpoolClose(Bufpool *pool) {
  if (!KV_VALID(pool)) return;
  FreeFrames(pool);
  if (pool->fd >= 0) close(pool->fd);
  MemFreeRecord(pool);
}

// ---- block store ------------------------------------------------------------------

namespace {

struct BlwckStore {
  Bufpool *pool = nullptr;
  char *path = nullptr;
  int32_t highBlock = 0;
  int32_t freeHead = BLWKNUM_NONE;
  int frames = 0;
  pid_t owner = 0;    // the process that made the file
  dev_t dev = 0;      // and its identity, checked before removing it
  ino_t ino = 0;
  // The header of every block as last released, indexed by block number.
  BlwckHeader *headers = nullptr;
  size_t headerCap = 0;
  long failGetsAfter = -1;
  std::vector<unsigned char> run;  // BlwckCopyText's buffer for blocks read past the cache
};

// The program's store, and the one this thread works in: the program's,
// unless the thread made one of its own (BlwckUsePrivateStore).
BlwckStore sharedStore;
thread_local BlwckStore *storeHere = &sharedStore;
inline BlwckStore &Store() { return *storeHere; }

bool GrowHeaders(size_t need) {
  if (need <= Store().headerCap) return true;
  size_t cap = Store().headerCap ? Store().headerCap : 256;
  while (cap < need) cap *= 2;
  void *p = MemRealloc(Store().headers, cap * sizeof(BlwckHeader));
  if (!p) return false;
  Store().headers = static_cast<BlwckHeader *>(p);
  Store().headerCap = cap;
  return true;
}

void NoteHeader(int32_t n, const Blwck *b) {
  if (n >= 0 && n < Store().highBlock) Store().headers[n] = {b->next, b->prev, b->used};
}

}  // namespace

namespace {

// A block file's name: this version's or an older one's.
bool IsBlockFileName(const char *name) {
  if (strncmp(name, kFileStem, kStemLength) != 0) return false;
  const char *session = name + kStemLength;
  size_t length = strlen(session);
  if (length == kUniqueLength) return true;
  const char *dash = strchr(session, '-');
  if (!dash || dash == session || strlen(dash + 1) != kUniqueLength) return false;
  for (const char *p = session; p < dash; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// The process id a session's name carries; 0 for an older version's.
pid_t SessionPid(const char *session) {
  long pid = 0;
  const char *p = session;
  for (; *p >= '0' && *p <= '9' && pid < INT_MAX / 10; p++) pid = pid * 10 + (*p - '0');
  return p != session && *p == '-' ? (pid_t)pid : 0;
}

bool PidAlive(pid_t pid) { return KVProcessRuns(pid); }

// Whether process `pid` has the block file of `session` open, wherever
// that file lies: 1 yes, 0 no, -1 when the system does not say (no /proc).
int ProcessHoldsSession(pid_t pid, const char *session) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(fds.c_str());
  if (!d) return -1;
  std::string name = std::string("/") + kFileStem + session;
  int holds = 0;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[kPathSize];
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string t(target, (size_t)n);
    if (t.size() > 10 && t.compare(t.size() - 10, 10, " (deleted)") == 0) t.resize(t.size() - 10);
    if (t.size() >= name.size() && t.compare(t.size() - name.size(), name.size(), name) == 0) {
      holds = 1;
      break;
    }
  }
  closedir(d);
  return holds;
}

// The lock of the block file at `path`: 1 a process holds it, 0 free,
// -1 no such file.
int LockState(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  int state = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 1 : 0;
  close(fd);
  return state;
}

// Whether the process of `session` still lives (its block file, if any,
// looked for in `dir`).  Judged by the process id the name carries and by
// the lock: a process that has ended is gone whoever holds the lock; one
// whose id lives is this session's while it holds the lock or has the
// file open wherever that lies (its temporary folder may not be ours);
// without /proc a living id whose file is not in `dir` counts as alive.
// Older names have no id: their lock in `dir` alone decides.
bool SessionAlive(const std::string &dir, const char *session) {
  pid_t pid = SessionPid(session);
  int lock = LockState(dir + kFileStem + session);
  if (pid == 0) return lock == 1;
  if (!PidAlive(pid)) return false;
  if (lock == 1) return true;
  int holds = ProcessHoldsSession(pid, session);
  return holds >= 0 ? holds == 1 : lock != 0;
}

// Whether the last removal left another process's files for it (that
// process then still ran), and when this process's store began.
bool othersLeft = false;
int64_t storeBeganMs = 0, lastLookMs = 0;
constexpr int64_t kLookAgainForMs = 60000, kLookAgainEveryMs = 1000;

bool Ours(const char *session) { return Store().path && strcmp(session, PathSession()) == 0; }

// Block files of ended processes are removed, with the temporary files
// their unfinished saves left (their auto-recovery files stay, to be
// offered).  A process holds its block file's lock while it lives; the
// kernel lets it go however the process ends.  A file whose process id has
// ended goes whoever holds its lock (a child that outlived it); a file
// whose process id lives stays while its lock is held, and while that
// process has it open (between making and locking it) or, where the system
// cannot say, while it is young.
void RemoveOldJournals(const std::string &dir);
void RemoveStaleSessions(const std::string &dir) {
  othersLeft = false;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      if (!IsBlockFileName(e->d_name)) continue;
      std::string path = dir + e->d_name;
      const char *session = e->d_name + kStemLength;
      if (Ours(session)) continue;
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat st;
      if (fd < 0) continue;
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()) {
        pid_t pid = SessionPid(session);
        bool unlocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        bool stale;
        if (pid > 0 && !PidAlive(pid)) stale = true;
        else if (!unlocked) stale = false;
        else if (pid == 0) stale = true;
        else if (int holds = ProcessHoldsSession(pid, session); holds >= 0) stale = holds == 0;
        else stale = time(nullptr) - st.st_ctime > kUnlockedGraceSeconds;
        if (stale) unlink(path.c_str());
        else othersLeft = true;
      }
      close(fd);
    }
    closedir(d);
  }
  const char *folder = AutoRecoveryFolder();
  if (!folder) return;
  if (DIR *d = opendir(folder)) {
    while (dirent *e = readdir(d)) {
      std::string session = SessionOfRecoveryName(e->d_name);
      if (session.empty() || strncmp(e->d_name, ".kivaro_saving.", 15) != 0 || Ours(session.c_str())) continue;
      std::string journal = SaveJournalPathOf(session.c_str());
      if (SessionAlive(dir, session.c_str()) || !KVRemoveJournaledTempFiles(journal.c_str())) othersLeft = true;
    }
    closedir(d);
  }
  RemoveOldJournals(dir);
}

// Earlier versions kept their journals of unfinished saves in the home
// folder.  One there goes (with the temporary files it lists) only when it
// is a regular file of this user, not a link, named exactly
// ".kivaro_saving.<session>", and neither the session nor the process the
// journal names still runs.
void RemoveOldJournals(const std::string &dir) {
  std::string old = AutoRecoveryOldFolder();
  if (old.empty()) return;
  DIR *d = opendir(old.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    if (strncmp(e->d_name, ".kivaro_saving.", 15) != 0) continue;
    std::string session = SessionOfRecoveryName(e->d_name);
    if (session.empty() || session.find_first_of("/ ") != std::string::npos) continue;
    std::string path = old + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    if (SessionAlive(dir, session.c_str()) || !KVRemoveJournaledTempFiles(path.c_str())) othersLeft = true;
  }
  closedir(d);
}

}  // namespace

void BlwckRemoveEndedSessionsIdle() {
  if (!othersLeft || !Store().path || Store().owner != getpid()) return;
  int64_t now = TimeTicksMs();
  if (now - storeBeganMs > kLookAgainForMs || now - lastLookMs < kLookAgainEveryMs) return;
  lastLookMs = now;
  char dir[kPathSize];
  OsGetTempDir(dir, sizeof dir);
  RemoveStaleSessions(dir);
}

int BlwckSessionAlive(const char *session) {
  if (!session || !*session) return 0;
  if (strcmp(session, PathSession()) == 0 && Store().path) return 1;
  char dir[kPathSize];
  OsGetTempDir(dir, sizeof dir);
  return SessionAlive(dir, session) ? 1 : 0;
}

KVStatus BlwckCreate() {
  if (Store().pool || Store().path) BlwckTerminate();
  char dir[kPathSize];
  OsGetTempDir(dir, sizeof dir);
  size_t dirLen = strlen(dir);
  char path[kPathSize];
  if (dirLen == 0 ||
      snprintf(path, sizeof path, "%s%s%ld-XXXXXX", dir, kFileStem, (long)getpid()) >= (int)sizeof path)
    return KV_ERR_NAME;
  RemoveStaleSessions(dir);
  int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) return KV_ERR_CREATE;
  struct stat st;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fchmod(fd, S_IRUSR | S_IWUSR) != 0 || fstat(fd, &st) != 0) {
    close(fd);
    unlink(path);
    return KV_ERR_CREATE;
  }
  const unsigned char zero = 0;
  if (!WriteFull(fd, &zero, 1, 0)) {
    close(fd);
    unlink(path);
    return KV_ERR_WRITE;
  }
  char *kept = MemStrDup(path);
  if (!kept) {
    close(fd);
    unlink(path);
    return KV_ERR_MEM_FULL;
  }
  int frames = 0;
  Bufpool *pool = BufpoolOpen(fd, &frames);
  if (!pool) {
    close(fd);
    unlink(path);
    MemFree(kept);
    return KV_ERR_OPEN;
  }
  Store().pool = pool;
  Store().path = kept;
  Store().frames = frames;
  Store().highBlock = 0;
  Store().freeHead = BLWKNUM_NONE;
  Store().owner = getpid();
  Store().dev = st.st_dev;
  Store().ino = st.st_ino;
  // The session: this process's auto-recovery file and journal of
  // unfinished saves are named by the block file.
  PathSetSession(path + dirLen + kStemLength);
  KVSetTempJournal(SaveJournalPathOf(PathSession()).c_str());
  storeBeganMs = lastLookMs = TimeTicksMs();
  Store().failGetsAfter = -1;
  return KV_OK;
}

void BlwckInitialize() {
  KVStatus st = BlwckCreate();
  if (st == KV_OK) return;
  char message[100];
  snprintf(message, sizeof message, "BlwckInitialize error %s", StatusMessage(st));
  FatalError(message, __FILE__, __LINE__);
}

namespace {
void (*terminateHook)();
}  // namespace

void BlwckSetTerminateHook(void (*freeKeptTexts)()) { terminateHook = freeKeptTexts; }

void BlwckTerminate() {
  // The texts the program keeps for itself live in the store.
  if (Store().pool) {
    UndoReset();
    if (terminateHook) terminateHook();
  }
  if (Store().pool) BufpoolClose(Store().pool);
  Store().pool = nullptr;
  if (Store().path) {
    // A forked child shares the path but not the ownership; and a file put in
    // its place by someone else is not ours to remove.
    struct stat st;
    if (Store().owner == getpid() && lstat(Store().path, &st) == 0 && st.st_dev == Store().dev &&
        st.st_ino == Store().ino)
      unlink(Store().path);
    MemFree(Store().path);
    // The session was named by this block file: it ends with it.
    PathSetSession(nullptr);
  }
  MemFreeIfAny(Store().headers);
  Store() = BlwckStore{};
}

KVStatus BlwckUsePrivateStore() {
  if (storeHere != &sharedStore) return KV_NOT_OK;
  char dir[kPathSize];
  OsGetTempDir(dir, sizeof dir);
  if (!dir[0]) return KV_ERR_NAME;
  // A file of no name: nothing is left behind however the thread ends.
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    char path[kPathSize];
    if (snprintf(path, sizeof path, "%s%s%ld-XXXXXX", dir, kFileStem, (long)getpid()) >= (int)sizeof path)
      return KV_ERR_NAME;
    if ((fd = mkostemp(path, O_CLOEXEC)) < 0) return KV_ERR_CREATE;
    unlink(path);
  }
  const unsigned char zero = 0;
  if (!WriteFull(fd, &zero, 1, 0)) {
    close(fd);
    return KV_ERR_WRITE;
  }
  auto *own = new (std::nothrow) BlwckStore;
  if (!own) {
    close(fd);
    return KV_ERR_MEM_FULL;
  }
  int frames = 0;
  if (!(own->pool = BufpoolOpen(fd, &frames))) {
    close(fd);
    delete own;
    return KV_ERR_OPEN;
  }
  own->frames = frames;
  storeHere = own;
  return KV_OK;
}

void BlwckEndPrivateStore() {
  if (storeHere == &sharedStore) return;
  BlwckStore *own = storeHere;
  storeHere = &sharedStore;
  if (own->pool) BufpoolClose(own->pool);
  MemFreeIfAny(own->headers);
  delete own;
}

bool BlwckPrivateStore() { return storeHere != &sharedStore; }

const char *BlwckTempPath() { return Store().path; }

int32_t BlwckCount() { return Store().highBlock; }

namespace {
int64_t roomForTest = -1;
}  // namespace

uint64_t BlwckRoomBytes() {
  if (roomForTest >= 0) return static_cast<uint64_t>(roomForTest);
  if (!Store().path) return 0;
  struct statvfs fs {};
  if (statvfs(Store().path, &fs) != 0) return 0;
  uint64_t blocks = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / BLWCK_SIZE;
  // The free list, walked at most as far as there are blocks (a damaged
  // list ends the walk).
  int32_t n = Store().freeHead;
  for (int32_t seen = 0; n >= 0 && n < Store().highBlock && seen < Store().highBlock; seen++) {
    blocks++;
    n = Store().headers[n].next;
  }
  return blocks * BLWCK_TEXT_SIZE;
}

void BlwckSetRoomForTest(int64_t bytes) { roomForTest = bytes; }

namespace {
void (*roomMaker)(uint64_t) = nullptr;
int roomToGrowStop = 0;
constexpr uint64_t kGrowthLookedAt = 1u << 20;
}  // namespace

void BlwckSetRoomMaker(void (*make)(uint64_t wanted)) { roomMaker = make; }

uint64_t BlwckMakeRoom(uint64_t wanted) {
  if (roomMaker && wanted > 0) roomMaker(wanted);
  return BlwckRoomBytes();
}

bool BlwckRoomToGrow(uint64_t bytes, const char *doing) {
  if (bytes < kGrowthLookedAt || (!Store().path && roomForTest < 0)) return true;
  uint64_t needed = bytes + kBlwckRoomToSpare;
  uint64_t room = BlwckRoomBytes();
  if (room < needed) room = BlwckMakeRoom(needed - room);
  if (room >= needed) return true;
  if (!doing) return false;
  std::string folder = Store().path ? std::string(Store().path, (size_t)(KVPathLastComponent(Store().path) - Store().path)) : "?";
  char line[KV_PATH_MAX + 200];
  snprintf(line, sizeof line, "Not enough room to %s: it needs about %llu MB in %s, which has %llu MB free.",
           doing, (unsigned long long)((needed + (1u << 20) - 1) >> 20), folder.c_str(),
           (unsigned long long)(room >> 20));
  ReportWarningText(line, "Nothing was changed.", &roomToGrowStop);
  return false;
}

void BlwckInfoText(char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  snprintf(buffer, size, "%lu blocks of size %lu; %lu buffers", (unsigned long)Store().highBlock,
           (unsigned long)BLWCK_SIZE, (unsigned long)Store().frames);
}

void BlwckFailGetsAfterForTest(long n) { Store().failGetsAfter = n; }

Blwck *BlwckGet(int32_t n) {
  if (n < 0 || !Store().pool) {
    gBufStatus = KV_ERR_PARAM;
    SorryBufpoolError(gBufStatus, kSiteGetNone);
    return nullptr;
  }
  if (n >= Store().highBlock) {
    gBufStatus = KV_ERR_IO;
    SorryBufpoolError(gBufStatus, kSiteGetFailed);
    return nullptr;
  }
  if (Store().failGetsAfter == 0) {
    gBufStatus = KV_ERR_IO;
    SorryBufpoolError(gBufStatus, kSiteGetFailed);
    return nullptr;
  }
  unsigned char *p = BufpoolGet(Store().pool, n);
  if (!p) {
    SorryBufpoolError(gBufStatus, kSiteGetFailed);
    return nullptr;
  }
  if (Store().failGetsAfter > 0) Store().failGetsAfter--;
  return reinterpret_cast<Blwck *>(p);
}

Blwck *BlwckNew(int32_t *number) {
  if (number) *number = BLWKNUM_NONE;
  if (!Store().pool) {
    gBufStatus = KV_ERR_PARAM;
    SorryBufpoolError(gBufStatus, kSiteNewNoFrame);
    return nullptr;
  }
  int32_t n;
  Blwck *b;
  if (Store().freeHead != BLWKNUM_NONE) {
    if (Store().freeHead < 0 || Store().freeHead >= Store().highBlock) return nullptr;  // damaged list
    // The head's link is read from its header as last released (every
    // change to a block is released dirty, which notes its header), so the
    // page, about to be zeroed, is neither read from the file nor kept.
    int32_t next = Store().headers[Store().freeHead].next;
    if (next != BLWKNUM_NONE && (next < 0 || next >= Store().highBlock)) return nullptr;  // damaged list
    unsigned char *p = BufpoolNew(Store().pool, Store().freeHead);
    if (!p) {
      SorryBufpoolError(gBufStatus, kSiteNewFreeHead);
      return nullptr;
    }
    b = reinterpret_cast<Blwck *>(p);
    n = Store().freeHead;
    Store().freeHead = next;
  } else {
    if (Store().highBlock == INT32_MAX) {
      gBufStatus = KV_ERR_PARAM;
      SorryBufpoolError(gBufStatus, kSiteNewExhausted);
      return nullptr;
    }
    if (!GrowHeaders((size_t)Store().highBlock + 1)) {
      SorryNoMemory(kNoMemoryHeaders);
      return nullptr;
    }
    n = Store().highBlock;
    unsigned char *p = BufpoolNew(Store().pool, n);
    if (!p) {
      SorryBufpoolError(gBufStatus, kSiteNewNoFrame);
      return nullptr;
    }
    // The file covers page n before anyone reads it, its disk space taken
    // now (a full disk fails here, not at a later write-back).  The zeroed
    // frame stays pinned: the page is not written and read back.
    if (!ReservePage(Store().pool, n, p)) {
      BufpoolUnpin(Store().pool, p);
      ForgetPage(Store().pool, n);
      SorryBufpoolError(gBufStatus, kSiteNewExtend);
      return nullptr;
    }
    Store().highBlock = n + 1;
    b = reinterpret_cast<Blwck *>(p);
  }
  b->next = BLWKNUM_NONE;
  b->prev = BLWKNUM_NONE;
  NoteHeader(n, b);
  if (number) *number = n;
  return b;
}

KVStatus BlwckRelease(Blwck *b) {
  if (!b || !Store().pool) return KV_NOT_OK;
  return BufpoolUnpin(Store().pool, reinterpret_cast<unsigned char *>(b)) == KV_OK ? KV_OK : KV_NOT_OK;
}

KVStatus BlwckReleaseDirty(Blwck *b) {
  if (!b || !Store().pool) return KV_NOT_OK;
  BufFrame *f = FrameOf(Store().pool, reinterpret_cast<unsigned char *>(b));
  if (f) NoteHeader(f->page, b);
  return BufpoolRelease(Store().pool, reinterpret_cast<unsigned char *>(b), 0) == KV_OK ? KV_OK
                                                                                    : KV_NOT_OK;
}

KVStatus BlwckFree(Blwck *b, int32_t n) {
  if (!b) {
    ReportErrorText("BlwckFree b NULL");
    return KV_NOT_OK;
  }
  if (n < 0) {
    ReportErrorText("BlwckFree BLWKNUM_NONE");
    BlwckRelease(b);
    return KV_NOT_OK;
  }
  if (n >= Store().highBlock) {
    ReportErrorText("BlwckFree n >= highBlock");
    BlwckRelease(b);
    return KV_NOT_OK;
  }
  b->next = Store().freeHead;
  KVStatus st = BlwckReleaseDirty(b);
  Store().freeHead = n;
  return st;
}

KVStatus BlwckFreeChain(int32_t first, int32_t last) {
  if (first < 0 || last < 0) {
    ReportErrorText("BlwckFreeChain BLWKNUM_NONE");
    return KV_NOT_OK;
  }
  Blwck *b = BlwckGet(last);
  if (!b) {
    ReportErrorText("BlwckFreeChain bLast NULL");
    return KV_NOT_OK;
  }
  // The chain's own next links already lead from first to last, so linking
  // last to the old head makes the whole chain part of the free list.
  return BlwckFree(b, first);
}

KVStatus BlwckPeekHeader(int32_t n, BlwckHeader *out) {
  if (!out || !Store().pool || n < 0 || n >= Store().highBlock) return KV_NOT_OK;
  *out = Store().headers[n];
  return KV_OK;
}

KVStatus BlwckAppendFull(int32_t prev, const unsigned char *text, int32_t count, int32_t *first, int32_t *last) {
  if (!Store().pool || !text || count <= 0 || prev >= Store().highBlock || Store().failGetsAfter >= 0) return KV_NOT_OK;
  // The blocks: the free list's first, then new ones at the end of the file.
  std::vector<int32_t> numbers((size_t)count);
  int32_t freeHead = Store().freeHead, highBlock = Store().highBlock;
  for (int32_t i = 0; i < count; i++) {
    if (freeHead != BLWKNUM_NONE) {
      if (freeHead < 0 || freeHead >= Store().highBlock) return KV_NOT_OK;  // damaged list
      numbers[(size_t)i] = freeHead;
      freeHead = Store().headers[freeHead].next;
    } else {
      if (highBlock == INT32_MAX) return KV_NOT_OK;
      numbers[(size_t)i] = highBlock++;
    }
  }
  if (!GrowHeaders((size_t)highBlock)) return KV_NOT_OK;
  Blwck *before = nullptr;
  if (prev != BLWKNUM_NONE) {
    before = reinterpret_cast<Blwck *>(BufpoolGet(Store().pool, prev));
    if (!before) return KV_NOT_OK;
  }
  // No cached copy of a taken block may outlive the write (nor be written
  // back over it later); a pinned one means the free list is wrong.
  std::vector<int32_t> sorted(numbers);
  std::sort(sorted.begin(), sorted.end());
  for (BufFrame *f = Store().pool->mru; f; f = f->towardLru) {
    if (f->page < 0 || !std::binary_search(sorted.begin(), sorted.end(), f->page)) continue;
    if (f->pin != 0) {
      if (before) BufpoolUnpin(Store().pool, reinterpret_cast<unsigned char *>(before));
      return KV_NOT_OK;
    }
    f->page = -1;
    f->dirty = 0;
  }
  struct Head {  // a block's first 16 bytes, as in Blwck
    int32_t next, prev;
    uint16_t used;
    uint8_t reserved[6];
  };
  static_assert(sizeof(Head) == BLWCK_HEADER_SIZE, "a block's header");
  std::vector<Head> heads((size_t)count);
  for (int32_t i = 0; i < count; i++) {
    Head &h = heads[(size_t)i];
    h.next = i + 1 < count ? numbers[(size_t)i + 1] : BLWKNUM_NONE;
    h.prev = i > 0 ? numbers[(size_t)i - 1] : prev;
    h.used = (uint16_t)BLWCK_TEXT_SIZE;
    memset(h.reserved, 0, sizeof h.reserved);
  }
  // Runs of consecutive block numbers, each written with as few calls as
  // the vector limit allows: a header and a text slice per block.
  constexpr int kBlocksPerCall = 512;
  struct iovec parts[2 * kBlocksPerCall];
  bool written = true;
  for (int32_t i = 0; i < count && written;) {
    int32_t n = 1;
    while (i + n < count && n < kBlocksPerCall && numbers[(size_t)(i + n)] == numbers[(size_t)i] + n) n++;
    for (int32_t j = 0; j < n; j++) {
      parts[2 * j] = {&heads[(size_t)(i + j)], BLWCK_HEADER_SIZE};
      parts[2 * j + 1] = {const_cast<unsigned char *>(text) + (size_t)(i + j) * BLWCK_TEXT_SIZE, BLWCK_TEXT_SIZE};
    }
    size_t want = (size_t)n * BLWCK_SIZE;
    off_t at = (off_t)numbers[(size_t)i] * (off_t)BLWCK_SIZE;
    if (numbers[(size_t)i] + n > Store().highBlock) {
      // New blocks: their space taken first, in one call (a full disk fails
      // here, before anything is written).
      int32_t from = std::max(numbers[(size_t)i], Store().highBlock);
      off_t start = (off_t)from * (off_t)BLWCK_SIZE, length = (off_t)(numbers[(size_t)i] + n - from) * (off_t)BLWCK_SIZE;
      int r;
      do r = fallocate(Store().pool->fd, 0, start, length); while (r != 0 && errno == EINTR);
      if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        written = false;
        break;
      }
    }
    ssize_t done = pwritev(Store().pool->fd, parts, 2 * n, at);
    if (done < 0 && errno == EINTR) continue;
    // A short write is finished block by block.
    if (done >= 0 && (size_t)done < want) {
      for (int32_t j = (int32_t)((size_t)done / BLWCK_SIZE); j < n && written; j++) {
        unsigned char page[BLWCK_SIZE];
        memcpy(page, &heads[(size_t)(i + j)], BLWCK_HEADER_SIZE);
        memcpy(page + BLWCK_HEADER_SIZE, parts[2 * j + 1].iov_base, BLWCK_TEXT_SIZE);
        written = WriteFull(Store().pool->fd, page, BLWCK_SIZE, at + (off_t)j * (off_t)BLWCK_SIZE);
      }
    } else if (done < 0) {
      written = false;
    }
    i += n;
  }
  if (!written) {
    if (before) BufpoolUnpin(Store().pool, reinterpret_cast<unsigned char *>(before));
    return KV_NOT_OK;
  }
  for (int32_t i = 0; i < count; i++)
    Store().headers[numbers[(size_t)i]] = {heads[(size_t)i].next, heads[(size_t)i].prev, heads[(size_t)i].used};
  Store().highBlock = highBlock;
  Store().freeHead = freeHead;
  if (before) {
    before->next = numbers[0];
    BlwckReleaseDirty(before);
  }
  *first = numbers[0];
  *last = numbers[(size_t)count - 1];
  return KV_OK;
}

namespace {

// The pages the cache holds, by page number, for BlwckCopyText.
struct CachedPage {
  int32_t page;
  const unsigned char *buffer;
};

const unsigned char *FindCached(const std::vector<CachedPage> &cached, int32_t page) {
  auto it = std::lower_bound(cached.begin(), cached.end(), page,
                             [](const CachedPage &c, int32_t p) { return c.page < p; });
  return it != cached.end() && it->page == page ? it->buffer : nullptr;
}

}  // namespace

uint32_t BlwckCopyText(int32_t *block, uint32_t *offset, unsigned char *dst, uint32_t n) {
  if (!block || !offset || !dst || !Store().pool || Store().failGetsAfter >= 0) return 0;
  std::vector<CachedPage> cached;
  cached.reserve((size_t)Store().pool->frames);
  for (BufFrame *f = Store().pool->mru; f; f = f->towardLru)
    if (f->page >= 0) cached.push_back({f->page, f->buffer});
  std::sort(cached.begin(), cached.end(), [](const CachedPage &a, const CachedPage &b) { return a.page < b.page; });

  // A run of blocks not in the cache, with consecutive numbers, is read in
  // one call into a buffer that is used again and again (the kernel writes
  // into memory it has written before, which on some virtual machines costs
  // far less than writing into new memory), and checked there: only blocks
  // whose header in the file is the one last released count.
  constexpr int kRun = 32;
  std::vector<unsigned char> &runBuffer = Store().run;
  if (runBuffer.empty()) runBuffer.resize(kRun * BLWCK_SIZE);
  unsigned char *run = runBuffer.data();
  int32_t b = *block;
  uint32_t off = *offset, done = 0;
  while (done < n && b >= 0 && b < Store().highBlock) {
    const unsigned char *page = FindCached(cached, b);
    int count = 1;
    if (!page) {
      // The run: b and the blocks after it that its chain reaches in order.
      uint64_t reach = 0;  // bytes wanted that the run holds so far
      for (int32_t cur = b; count < kRun; cur++, count++) {
        const BlwckHeader &h = Store().headers[cur];
        reach += h.used - std::min<uint32_t>(h.used, cur == b ? off : 0);
        if (reach >= n - done) break;  // the bytes wanted end in this block
        if (h.next != cur + 1 || h.next >= Store().highBlock || FindCached(cached, h.next)) break;
      }
      ssize_t got;
      do got = pread(Store().pool->fd, run, (size_t)count * BLWCK_SIZE, (off_t)b * (off_t)BLWCK_SIZE);
      while (got < 0 && errno == EINTR);
      if (got != (ssize_t)((size_t)count * BLWCK_SIZE)) break;
    }
    bool stop = false;
    for (int i = 0; i < count && !stop; i++) {
      const Blwck *k = reinterpret_cast<const Blwck *>(page ? page : run + (size_t)i * BLWCK_SIZE);
      if (!page && (k->next != Store().headers[b].next || k->used != Store().headers[b].used)) {
        stop = true;  // not as last released: the caller reads it through the cache
        break;
      }
      if (off > k->used) {
        stop = true;  // not a position of this block
        break;
      }
      uint32_t m = std::min<uint32_t>(k->used - off, n - done);
      memcpy(dst + done, k->text + off, m);
      done += m;
      off += m;
      if (off < k->used || k->next == BLWKNUM_NONE || done == n) {
        if (off == k->used && k->next != BLWKNUM_NONE) {
          b = k->next;
          off = 0;
        }
        stop = true;
        break;
      }
      b = k->next;
      off = 0;
    }
    if (stop) break;
  }
  *block = b;
  *offset = off;
  return done;
}
