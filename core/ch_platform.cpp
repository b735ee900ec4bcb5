// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_platform.h"

#include "core/ch_path.h"
#include "core/ch_time.h"

namespace {
// Routes each platform operation through one shared table of function pointers. Where the table
// has no entry, the call falls back to a console, clock or path routine, or does nothing. The
// table starts zeroed, so the operations already work before PlatformSetOps is called, and a newly
// installed table takes effect from the next call on.
PlatformOps ops{};
}  // namespace

void PlatformSetOps(const PlatformOps *table) { ops = table ? *table : PlatformOps{}; }

void PlatformBeep() {
  if (ops.beep) ops.beep();
}

void PlatformFlushEvents() {
  if (ops.flushEvents) ops.flushEvents();
}

void PlatformFatalAlert(const char *message, const char *fileName, long line) {
  if (ops.fatalAlert) {
    ops.fatalAlert(message, fileName, line);
    return;
  }
  ConsoleFatalAlert(message, fileName, line);
}

void ConsoleFatalAlert(const char *message, const char *fileName, long line) {
  fprintf(stderr, "Kivaro ERROR\n%s\n(%s %ld)\n", message ? message : "", fileName ? fileName : "", line);
}

void ConsoleMessage(const char *line1, const char *line2) {
  // A null or empty line2 also drops the blank, so "a" alone prints "kivaro: a" with no trailing
  // space.
  fprintf(stderr, "kivaro: %s%s%s\n", line1 ? line1 : "", line2 && *line2 ? " " : "", line2 ? line2 : "");
}

uint64_t PlatformClockMs() {
  if (ops.clockMs) return ops.clockMs();
  return TimeMonotonicMs();
}

KVStatus PlatformFindTushuguan(char *buffer, size_t size, const char *applicationFolder) {
  if (ops.findTushuguan) return ops.findTushuguan(buffer, size, applicationFolder);
  return PathSearchTushuguan(buffer, size, applicationFolder);
}

FILE *PlatformOpenPreferencesFile(const char *fileName, const char *mode) {
  if (ops.openPreferencesFile) return ops.openPreferencesFile(fileName, mode);
  return nullptr;
}
