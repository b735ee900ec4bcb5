// SPDX-License-Identifier: GPL-3.0-or-later
// Folder watches standing in for stamps (interface in file_watch.h).
#include "storage/file_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t kTrustNs = 1000000000;  // a mark older than this tells nothing certain
constexpr size_t kFoldersMax = 16;        // folders watched at most
constexpr size_t kNamesMax = 512;         // names remembered per folder before counting all as touched

constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Folder {
  std::string path;
  int wd = -1;          // -1: the watch is gone (the folder was removed or moved)
  uint64_t lost = 0;    // the last event that may have changed any file of it
  uint64_t any = 0;     // the last event of it
  std::unordered_map<std::string, uint64_t> touched;  // name: its last event
};

struct Watch {
  std::mutex lock;
  bool enabled = true;
  bool failed = false;  // inotify cannot be had
  int fd = -1;
  bool signalled = false;  // the kernel signals each event queued on fd (see Drain)
  uint64_t serial = 0;  // events read
  uint64_t lost = 0;    // the last overflow (events lost in every folder)
  std::vector<Folder> folders;
};

thread_local int batchDepth = 0;     // batches open on this thread
thread_local bool batchRead = false;  // the watch was read within the outermost one

Watch &TheWatch() {
  static Watch *watch = new Watch;  // never freed: marks may be asked at exit
  return *watch;
}

int64_t MonotonicNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

std::string_view FolderOf(const char *path) {
  const char *slash = strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string_view(path, (size_t)(slash - path));
}

const char *NameOf(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

Folder *FolderByWd(Watch &w, int wd) {
  for (Folder &f : w.folders)
    if (f.wd == wd) return &f;
  return nullptr;
}

// Set by the kernel's signal for each event queued on the watch's
// descriptor (the descriptor is in signal-driven mode, see Ready); cleared
// just before the descriptor is read.  The signal is raised as the event is
// queued, in the call that made the change, so a change made by this
// process is seen by its very next check; while the flag is clear nothing
// waits to be read, and a check costs no system call.
std::atomic<int> eventsQueued{1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnWatchSignal(int) { eventsQueued.store(1, std::memory_order_relaxed); }

// A process forked from this one shares the descriptor, but the signal
// goes to the parent: a child reads the descriptor at every check.
std::atomic<bool> forkedChild{false};
void InForkedChild() { forkedChild.store(true); }

// Asks for the signal: only when no one else handles SIGIO in this process.
bool SignalEachEvent(int fd) {
  struct sigaction now;
  if (sigaction(SIGIO, nullptr, &now) != 0) return false;
  if (now.sa_handler != OnWatchSignal) {
    if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return false;
    struct sigaction take = {};
    take.sa_handler = OnWatchSignal;
    take.sa_flags = SA_RESTART;
    sigemptyset(&take.sa_mask);
    if (sigaction(SIGIO, &take, nullptr) != 0) return false;
  }
  static const bool childNoted = pthread_atfork(nullptr, nullptr, InForkedChild) == 0;
  if (!childNoted) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) return false;
  eventsQueued.store(1);
  return true;
}

// Reads every event waiting; false when the watch cannot be read.
bool Drain(Watch &w) {
  // Cleared before reading: an event queued from here on sets it again.
  if (w.signalled && !forkedChild.load(std::memory_order_relaxed) && !eventsQueued.exchange(0)) return true;
  alignas(struct inotify_event) char events[4096];
  for (;;) {
    ssize_t n = read(w.fd, events, sizeof events);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      w.lost = ++w.serial;
      eventsQueued.store(1);  // read again at the next check
      return false;
    }
    for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
      const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(events + at);
      at += (ssize_t)sizeof(struct inotify_event) + e->len;
      uint64_t serial = ++w.serial;
      if (e->mask & IN_Q_OVERFLOW) {
        w.lost = serial;
        continue;
      }
      Folder *f = FolderByWd(w, e->wd);
      if (!f) continue;  // a watch given up
      f->any = serial;
      if (e->len == 0 || (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
        f->lost = serial;
        if (e->mask & IN_IGNORED) f->wd = -1;
        continue;
      }
      if (f->touched.size() >= kNamesMax) {
        f->touched.clear();
        f->lost = serial;
      } else {
        f->touched[std::string(e->name)] = serial;
      }
    }
  }
}

// Drain, but once per batch; false when the watch cannot be read (events
// lost: then every mark taken before tells nothing anyway).
bool DrainUnlessBatched(Watch &w) {
  if (batchDepth > 0 && batchRead) return true;
  if (batchDepth > 0) batchRead = true;
  return Drain(w);
}

// The watch usable for marks, its descriptor made the first time.
bool Ready(Watch &w) {
  if (!w.enabled || w.failed) return false;
  if (w.fd < 0) {
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd >= 0) w.signalled = SignalEachEvent(w.fd);
  }
  if (w.fd < 0) w.failed = true;
  return !w.failed;
}

}  // namespace

FileWatchMark FileWatchMarkNow(const char *path) {
  FileWatchMark mark;
  // A relative path names another file after a change of the working folder.
  if (!path || path[0] != '/') return mark;
  Watch &w = TheWatch();
  std::lock_guard<std::mutex> hold(w.lock);
  if (!Ready(w)) return mark;
  std::string_view folder = FolderOf(path);
  size_t index = 0;
  while (index < w.folders.size() && w.folders[index].path != folder) index++;
  if (index == w.folders.size()) {
    // A new folder, in the place of one whose watch is gone when there are
    // many (marks of that one then name another folder and tell nothing).
    if (w.folders.size() >= kFoldersMax) {
      index = 0;
      while (index < w.folders.size() && w.folders[index].wd >= 0) index++;
      if (index == w.folders.size()) return mark;
      w.folders[index] = Folder();
    } else {
      w.folders.push_back(Folder());
    }
    w.folders[index].path = std::string(folder);
    w.folders[index].lost = ++w.serial;
  }
  Folder &f = w.folders[index];
  // Asked each time (a mark is taken only when a stamp is read anyway): the
  // path may name another folder now, which the old watch would not report.
  int wd = inotify_add_watch(w.fd, f.path.c_str(), kEvents);
  if (wd != f.wd) {
    if (f.wd >= 0) inotify_rm_watch(w.fd, f.wd);
    // What was remembered of the folder's names came from a watch now gone.
    f.wd = wd;
    f.touched.clear();
    f.lost = ++w.serial;
  }
  if (wd < 0) return mark;
  // The watch was in place before the mark: whatever happens after it is reported.
  if (!DrainUnlessBatched(w) || f.wd < 0) return mark;
  mark.serial = w.serial;
  mark.taken = MonotonicNow();
  mark.folder = (int)index + 1;
  return mark;
}

FileWatchNews FileWatchNewsSince(const FileWatchMark &mark, const char *path, const char *path2) {
  if (!path || mark.folder <= 0) return FILE_WATCH_TOUCHED;
  Watch &w = TheWatch();
  std::lock_guard<std::mutex> hold(w.lock);
  if (!w.enabled || w.fd < 0 || (size_t)mark.folder > w.folders.size()) return FILE_WATCH_TOUCHED;
  Folder &f = w.folders[(size_t)mark.folder - 1];
  if (f.path != FolderOf(path) || (path2 && f.path != FolderOf(path2))) return FILE_WATCH_TOUCHED;
  if (!DrainUnlessBatched(w) || f.wd < 0 || f.lost > mark.serial || w.lost > mark.serial) return FILE_WATCH_TOUCHED;
  if (f.any > mark.serial) {
    for (const char *p : {path, path2}) {
      if (!p) continue;
      auto named = f.touched.find(std::string(NameOf(p)));
      if (named != f.touched.end() && named->second > mark.serial) return FILE_WATCH_TOUCHED;
    }
  }
  if (MonotonicNow() - mark.taken >= kTrustNs) return FILE_WATCH_UNSURE;
  return f.any > mark.serial ? FILE_WATCH_ELSEWHERE : FILE_WATCH_QUIET;
}

bool FileWatchStillStamped(const char *path, const FileStamp &stamp, FileWatchMark *mark) {
  if (!path || !mark) return false;
  if (FileWatchNewsSince(*mark, path) == FILE_WATCH_QUIET) return true;
  FileWatchMark fresh = FileWatchMarkNow(path);
  FileStamp now;
  if (!FileStampOfPath(path, &now) || !(now == stamp)) return false;
  *mark = fresh;
  return true;
}

FileWatchBatch::FileWatchBatch() {
  if (batchDepth++ == 0) batchRead = false;
}

FileWatchBatch::~FileWatchBatch() { --batchDepth; }

bool FileWatchEnableForTest(bool on) {
  Watch &w = TheWatch();
  std::lock_guard<std::mutex> hold(w.lock);
  bool previous = w.enabled;
  w.enabled = on;
  return previous;
}
