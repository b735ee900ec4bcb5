// SPDX-License-Identifier: GPL-3.0-or-later
// Saving documents: Save and Save As of a file window, and the plain writer
// that other parts use for the texts they make.
//
// Every save writes a new temporary file beside the target and then renames
// it over the target in one step, so a failure at any point leaves the old
// file as it was.  With backups on, the old version is first linked (copied
// where linking fails) to its backup place.
#pragma once

#include "core/ch_err.h"

struct Vindo;
struct Wenjian;

// The request shared with the save panel (OsSaveFileDialog).
struct SaveFileSpec {
  int saveAs;                 // 1: ask for a name with the save panel
  Wenjian *titleDocument;     // its window shows the status line; its title becomes the name
  Wenjian *textDocument;      // the text written
  int format;                 // may be changed by the panel
  char *path;                 // the caller's 512-byte buffer
  const char *requiredExtension;  // with its dot, or NULL
  int chooseOnly;             // only obtain the path
  int quiet;                  // no "Saving %s..." line
  const char *panelText1, *panelText2;
  int formatMenu;             // the panel offers the format menu
};

// Save (0) or Save As (1) of a file window; KV_OK, KV_NOT_OK, or
// KV_ERR_BOGUS_STRUCT when the window owns no valid file record.
KVStatus SaveWindow(Wenjian *document, int saveAs);
// Writes spec->textDocument as spec->format under spec->path.
KVStatus WriteTextFile(SaveFileSpec *spec);
// Appends ".kivaro" to an unnamed Unicode document's proposed path when no
// such file exists; KV_OK when it did.
KVStatus AddDefaultExtension(char *path, int format);

// The last step of a save made by hand: a finished temporary file (from
// KVOpenTempFile beside path) takes the path's place, the old file first
// kept as a backup when backups are on.  On failure the temporary file is
// removed and the old file stays; no message is shown.
KVStatus ReplaceWithTempFile(const char *tempPath, const char *path, Vindo *vindo);

// Tests: the next final rename fails as a full or read-only disk would.
void SaveFailNextRenameForTest();
