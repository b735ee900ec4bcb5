// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the window-list modules: the record check with the module's own
// source name, and warnings that can be shown.
#pragma once

#include "core/ch_err.h"

// True for a live record; otherwise reports the record of `source` at `line`.
template <typename T> bool WinRecordValid(T *record, const char *source, long line) {
  if (KV_VALID(record)) return true;
  SorryInvalidStruct(source, line);
  return false;
}

// A warning is only shown with its own "stop showing" flag: one per call site.
#define WIN_WARN2(line1, line2)                    \
  do {                                             \
    static int stop_ = 0;                          \
    ReportWarningText((line1), (line2), &stop_);   \
  } while (0)
#define WIN_WARN(text) WIN_WARN2("Warning:", (text))
