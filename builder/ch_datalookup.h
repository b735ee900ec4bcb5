// Look-ups on a built data library through the program's own commands: the
// word and pinyin look-ups and entry pages a user reaches, with the texts a
// full build must give.  Each check reports what was expected and what was
// found.  Needs a running block store and tree pool, and the data library
// path already set to the library (InitializePath).
#pragma once

#include <string>

#include "builder/ch_datacheck.h"

void DataCheckLookUps(DataCheckResult *result);
