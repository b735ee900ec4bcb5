// SPDX-License-Identifier: GPL-3.0-or-later
// Limits this process's address space (RLIMIT_AS) to what it uses now plus
// `room` bytes: for a child process forked to meet a tight memory limit
// (ulimit -v).  False when the size in use cannot be read or the limit set.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

inline bool LimitAddressSpaceToUsedPlus(size_t room) {
  long pages = 0;
  if (FILE *statm = fopen("/proc/self/statm", "r")) {
    if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
    fclose(statm);
  }
  if (pages <= 0) return false;
  rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
  struct rlimit r = {limit, limit};
  return setrlimit(RLIMIT_AS, &r) == 0;
}
