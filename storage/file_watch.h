// SPDX-License-Identifier: GPL-3.0-or-later
// Whether files are still as their stamps (storage/file_stamp.h) say,
// without reading the stamps again at every use.
//
// A watch (inotify) on a file's folder reports every change made there by
// name: a write or attribute change of a file, a file made, removed or
// renamed in or out, the folder itself moved or removed.  A mark taken just
// before a file's stamp is read remembers how far the watch had got; while
// it has reported nothing about the file's name since, and the mark is under
// a second old, the file still has that stamp.  A change the folder's watch
// cannot see (through a hard link in another folder, a writable mapping, a
// parent folder renamed or a link on the way changed) is thus seen at the
// latest a second later, when the stamp is read again.  Only absolute paths
// are watched; for others, without inotify or with events lost, every check
// reads the stamp.
//
// The watch's descriptor is read only after the kernel has signalled an
// event on it (SIGIO, taken for this when no one else handles it; the
// handler only sets a flag), so a check while the folders are quiet makes
// no system call.
//
// Safe to use from any thread.
#pragma once

#include <cstdint>

#include "storage/file_stamp.h"

// How far the watch had got.  A zero mark (never taken) tells nothing.
struct FileWatchMark {
  uint64_t serial = 0;  // events read before it was taken
  int64_t taken = 0;    // monotonic nanoseconds
  int folder = 0;       // the watched folder (1-based); 0: none
};

// What the watch saw since a mark, from the least to the most news.
enum FileWatchNews {
  FILE_WATCH_QUIET = 0,      // nothing changed in the folder
  FILE_WATCH_ELSEWHERE = 1,  // other files of the folder changed, not the named ones
  FILE_WATCH_UNSURE = 2,     // the mark is a second old or more: read the stamps again
  FILE_WATCH_TOUCHED = 3,    // a named file changed, the folder moved, events were lost, or no watch
};

// Watches the folder of the path from now on (once per folder) and marks
// the present.  Take the mark just before reading the file's stamp.
FileWatchMark FileWatchMarkNow(const char *path);
// What the watch saw since the mark about the files at path and, when not
// NULL, path2 (in the same folder).
FileWatchNews FileWatchNewsSince(const FileWatchMark &mark, const char *path, const char *path2 = nullptr);
// Whether the file at path still has the stamp: true at once while the
// watch is quiet about it since *mark; otherwise a fresh mark is taken and
// the stamp read again, and *mark is renewed when it still matches.
bool FileWatchStillStamped(const char *path, const FileStamp &stamp, FileWatchMark *mark);

// Checks made together, as one look at the disk (the look-ups of one
// description): while a batch lasts on a thread, the watch is read by the
// first check of that thread only, and what it reports later is seen by the
// first check after the batch.  Batches nest.
class FileWatchBatch {
 public:
  FileWatchBatch();
  ~FileWatchBatch();
  FileWatchBatch(const FileWatchBatch &) = delete;
  FileWatchBatch &operator=(const FileWatchBatch &) = delete;
};

// Tests: false makes every mark tell nothing (as without inotify); answers
// the previous setting.
bool FileWatchEnableForTest(bool on);
