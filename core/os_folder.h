// SPDX-License-Identifier: GPL-3.0-or-later
// The folder panel of both backends (kept apart from os.h so that the few
// callers that choose folders are all that depend on it).
#pragma once

#include <cstddef>

#include "core/ch_err.h"

// The open panel for folders only ("Choose a Folder", button "Choose"):
// KV_OK with the path when it is shorter than the buffer; KV_NOT_OK when
// cancelled or too long.  The headless backend answers from the open
// panels' script and records "ChooseFolder".
KVStatus OsChooseFolder(char *buffer, size_t size);
