// Clicks on in-text codes and type-to-find: what the event dispatch needs of
// them.  Until they land nothing is found (KV_NOT_OK).
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

KVStatus TypeToFind(Wenjian *document, uint32_t c);
