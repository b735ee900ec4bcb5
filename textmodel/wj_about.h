// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of the About report that name what the program is built on.
#pragma once

#include "core/ch_err.h"

struct Wenjian;

// Appends "ICU (International Components for Unicode) version <built>
// (<running>)" to the document.
KVStatus IcuVersionLine(Wenjian *document);
// Appends "This version of Kivaro does not use sound files." as a line.
KVStatus SoundFilesNotUsed(Wenjian *document);
