// SPDX-License-Identifier: GPL-3.0-or-later
// Look-ups on a built data library through the program's own commands: the
// word and pinyin look-ups and entry pages a user reaches, and Convert of
// typed pinyin, with the texts a full build must give.  Each check reports what was expected and what was
// found.  Needs a running block store and tree pool, and the data library
// path already set to the library (InitializePath).
#pragma once

#include <string>

#include "builder/ch_datacheck.h"

void DataCheckLookUps(DataCheckResult *result);
// The same on the library in the given folder: the data library path is set
// to it for the run and reset after.  Needs the block store and tree pool
// running.
void DataCheckLookUpsIn(const std::string &library, DataCheckResult *result);
