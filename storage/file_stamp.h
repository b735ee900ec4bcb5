// SPDX-License-Identifier: GPL-3.0-or-later
// What tells whether a file is still the one that was read, without reading
// it again: its device and inode, size, and modification and change times.
//
// File times have a coarse grain (a clock tick, or two seconds on some file
// systems), so a write made within the same tick as the file's last change
// may leave its stamp as it was.  A stamp is therefore trusted only when the
// file had been left alone for a settle time before the stamp was taken:
// every later write then gives it a later change time.  Callers that keep a
// file open or keep what they read from it check the stamp again at each use
// and keep nothing for a stamp that is not settled.
#pragma once

#include <cstdint>
#include <cstdio>

struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = -1, modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileStamp &) const = default;
};

// False (and an empty stamp) when the file cannot be reached.
bool FileStampOfPath(const char *path, FileStamp *stamp);
bool FileStampOfStream(FILE *stream, FileStamp *stamp);
bool FileStampOfDescriptor(int fd, FileStamp *stamp);
// Whether the file had been left unchanged for the settle time before now.
bool FileStampSettled(const FileStamp &stamp);
// The settle time in milliseconds (2000 unless a test changes it); answers
// the previous one.
long FileStampSettleForTest(long milliseconds);
