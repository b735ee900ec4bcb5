// What Convert reads of cidian entries at data-file positions: the headword
// and pinyin of one entry, and the first characters of several headwords.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

// The entry at the position of the standard cidian data file: its headword
// (every form while the style option and the simple/full equivalence switch
// are both off) and its pinyin without parenthesized parts.  KV_ERR_FNF
// without the data file, KV_ERR_READ when the entry cannot be read or
// formatted, KV_ERR_MEM_FULL without memory.
KVStatus CiReadHeadwordAndPinyin(long position, char *headword, size_t headwordSize, char *pinyin,
                                 size_t pinyinSize);
// The first character of the stored headword of each entry, in order; the
// count written (at most capacity).  Entries that cannot be read are skipped.
int CiFirstCharsOfEntries(uint32_t *codePoints, int capacity, const long *positions, int count);
