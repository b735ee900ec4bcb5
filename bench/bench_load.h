// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's load average, printed beside a benchmark's figures: on a
// shared machine they move with it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

inline std::string BenchLoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) < 3) return "load ?";
  char text[48];
  snprintf(text, sizeof text, "load %.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// The yardstick for slices' processor time on this machine: a loop that does
// nothing but read the clocks for `seconds`, and the steps of this thread's
// processor time between two reads over 1 ms (time the machine charges to
// whatever runs: interrupts and the like), as "N steps over 1 ms, the
// largest X ms".
inline std::string BenchClockSteps(double seconds) {
  auto cpu = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  auto wall = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  const double start = wall();
  double c = cpu(), largest = 0;
  int over = 0;
  while (wall() - start < seconds * 1e3) {
    const double now = cpu();
    largest = std::max(largest, now - c);
    over += now - c > 1;
    c = now;
  }
  char text[96];
  snprintf(text, sizeof text, "%d steps over 1 ms, the largest %.1f ms", over, largest);
  return text;
}
