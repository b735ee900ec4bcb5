// The platform shell as the core sees it: every operation the core calls on
// the platform, under one name each.  Two backends implement this header:
// shell/gtk (the program) and shell/headless (tests and tools).
#pragma once

#include <cstddef>

#include "core/ch_err.h"

typedef unsigned int OsWin;  // counts up from 1, never reused
constexpr OsWin OSWIN_NULL = 0;

// ---- sounds and alerts -----------------------------------------------------------
void OsBeep();
// A modal critical alert "Kivaro ERROR" with "%s\n(%s %ld)\n" and the single
// button "Close Kivaro"; returns when the button is pressed.
void OsFatalAlert(const char *message, const char *fileName, long line);
// Called just before a prompt or a queued report is shown.
void OsFlushEvents();
// A modal box of two lines; with `withStop` it carries the check box "Stop
// showing this type of message during this session" and answers its state
// (else 0).  Stands in for the in-window message dialog.
int OsMessageBox(const char *line1, const char *line2, int withStop);

// ---- folders -------------------------------------------------------------------------
// The data library folder (ending in "/") into the buffer; KV_OK only when
// it holds "K4DB".
KVStatus OsFindTushuguan(char *buffer, size_t size, const char *applicationFolder);
// The user's temporary folder, ending in "/"; empty when none fits.
void OsGetTempDir(char *buffer, size_t size);
