// SPDX-License-Identifier: GPL-3.0-or-later
// The platform shell's printing commands and its folder panel, as the core
// calls them (the rest of the shell is in core/os.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Disco;
struct LineArray;
struct Vindo;
struct Wenjian;

// File > Export as PDF...: its menu command.
constexpr uint8_t KV_MENU_EXPORT_PDF = 140;

// Export as PDF...: the save panel proposes the title with ".pdf"; the
// pages Print... would print go into that file, which an existing file of
// the name gives way to only once it is complete.  Failures are reported
// over the sub-window.
void DoExportPdf(Vindo *vindo);
// Page Setup...: the margins, their unit, page numbers, page breaks and
// colour (and on the desktop the paper), in a modal panel.
void DoPageSetup();

// The open panel for folders only ("Choose a Folder", button "Choose"):
// KV_OK with the folder's path when it is shorter than the buffer;
// KV_NOT_OK when cancelled or too long.
KVStatus OsChooseFolder(char *buffer, size_t size);

// Until LALayOutAtHome, every line-table operation (windows/ch_la.h) on
// `document` uses `table` and measures in `disco` instead of the text's own
// table and window: a printed page lays the text out again at its own
// width while the window keeps its rows.  One text at a time, on the main
// thread.  (Defined with the line table.)
void LALayOutElsewhere(Wenjian *document, LineArray *table, Disco *disco);
void LALayOutAtHome();
