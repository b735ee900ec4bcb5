// SPDX-License-Identifier: GPL-3.0-or-later
// File stamps (interface in file_stamp.h).
#include "storage/file_stamp.h"

#include <sys/stat.h>

#include <ctime>

namespace {

// Turns stat results into stamps that compare field by field, and judges by the wall clock whether
// a stamp is old enough to rely on. Lookups empty the output before asking the system, so a failed
// one leaves size -1, which the settle check rejects.
long settleMilliseconds = 2000;

// Widened before multiplying, so the product is computed in 64 bits.
int64_t Nanoseconds(const timespec &t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

void Fill(const struct stat &st, FileStamp *stamp) {
  stamp->device = (uint64_t)st.st_dev;
  stamp->inode = (uint64_t)st.st_ino;
  stamp->size = (int64_t)st.st_size;
  stamp->modified = Nanoseconds(st.st_mtim);
  stamp->changed = Nanoseconds(st.st_ctim);
}

}  // namespace

bool FileStampOfPath(const char *path, FileStamp *stamp) {
  if (!stamp) return false;
  *stamp = FileStamp();
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  Fill(st, stamp);
  return true;
}

bool FileStampOfStream(FILE *stream, FileStamp *stamp) {
  if (!stream) {
    if (stamp) *stamp = FileStamp();
    return false;
  }
  return FileStampOfDescriptor(fileno(stream), stamp);
}

bool FileStampOfDescriptor(int fd, FileStamp *stamp) {
  if (!stamp) return false;
  *stamp = FileStamp();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  Fill(st, stamp);
  return true;
}

bool FileStampSettled(const FileStamp &stamp) {
  if (stamp.size < 0) return false;
  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  // The later time decides, since a program can set the modification time back but the change time
  // still moves. At 2000 ms, a change 1.5 s ago gives 1500000000 < 2000000000, not settled; a time
  // in the future gives a negative age, also not settled.
  int64_t latest = stamp.modified > stamp.changed ? stamp.modified : stamp.changed;
  return Nanoseconds(now) - latest >= (int64_t)settleMilliseconds * 1000000;
}

long FileStampSettleForTest(long milliseconds) {
  long previous = settleMilliseconds;
  settleMilliseconds = milliseconds < 0 ? 0 : milliseconds;
  return previous;
}
