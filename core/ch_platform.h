// SPDX-License-Identifier: GPL-3.0-or-later
// The platform operations the core itself calls.
//
// The core lies below the backends that implement core/os.h, so it never
// calls them directly: the program fills this table from its backend at
// start-up (shell/common/hooks_core.cpp).  Without a table (the core's own
// tests, a tool that starts no backend) each operation does what a program
// without a window system does: no beep, the fatal alert on standard error,
// the monotonic clock (TimeMonotonicMs), the data library looked for in the
// usual places, no preferences folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

struct PlatformOps {
  void (*beep)();
  void (*flushEvents)();
  void (*fatalAlert)(const char *message, const char *fileName, long line);
  uint64_t (*clockMs)();
  KVStatus (*findTushuguan)(char *buffer, size_t size, const char *applicationFolder);
  FILE *(*openPreferencesFile)(const char *fileName, const char *mode);
};

// Installs the table (copied); NULL goes back to the built-in behaviour.
// A NULL member keeps the built-in behaviour of that operation.
void PlatformSetOps(const PlatformOps *ops);

// The operations, as core/os.h describes their namesakes.
void PlatformBeep();
void PlatformFlushEvents();
// Without a backend: "Kivaro ERROR\n%s\n(%s %ld)\n" on standard error.
void PlatformFatalAlert(const char *message, const char *fileName, long line);
uint64_t PlatformClockMs();
// Without a backend: PathSearchTushuguan.
KVStatus PlatformFindTushuguan(char *buffer, size_t size, const char *applicationFolder);
// Without a backend: NULL (there is no preferences folder).
FILE *PlatformOpenPreferencesFile(const char *fileName, const char *mode);

// What every program writes on standard error, with or without windows:
// "Kivaro ERROR\n<message>\n(<file> <line>)\n" for a fatal error, and
// "kivaro: <line1> <line2>\n" for a message (no blank without a line2).
void ConsoleFatalAlert(const char *message, const char *fileName, long line);
void ConsoleMessage(const char *line1, const char *line2);
