// The machine's load average, printed beside a benchmark's figures: on a
// shared machine they move with it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string BenchLoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) < 3) return "load ?";
  char text[48];
  snprintf(text, sizeof text, "load %.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}
