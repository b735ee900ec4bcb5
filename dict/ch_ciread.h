// SPDX-License-Identifier: GPL-3.0-or-later
// What Convert reads of the cidian: entry positions by pinyin, the headword
// and pinyin of one entry, and the first characters of several headwords.
//
// Convert asks these again and again (every word typed, every syllable of
// the bar), so what they need is kept between calls: the data file stays
// open, and the positions found for a pinyin, the texts read at a position
// and the first characters are remembered, for as long as the cidian's tree
// and data files keep their stamps (path, inode, size and times) and the
// options the texts were formatted with stay as they were.  A call outside
// a CiReadHold checks the stamps itself; inside one, the hold checked them
// when it began, and the cidian tree stays open until it ends.  A watch on
// the cidian's folder (inotify) spares the stamps' stat while nothing in it
// changes; they are read again at least once a second all the same.  These
// are for the program's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// CiFindByPinyin / CiFindByPinyinWithMarks (marks NULL or maximum bytes) on
// the standard cidian, remembered as above.
int CiReadFindByPinyin(const char *pinyin, long *positions, int maximum, int exactFirst, char *marks);

// One Convert's worth of reads: the stamps are checked once, at the start.
// Holds nest; the files must not be written while one is held.
class CiReadHold {
 public:
  CiReadHold();
  ~CiReadHold();
  CiReadHold(const CiReadHold &) = delete;
  CiReadHold &operator=(const CiReadHold &) = delete;
};
// Closes the files and forgets everything remembered (a pause, a write).
void CiReadForget();
// For callers that remember what they made of these reads: checks the
// stamps (unless a hold is in force) and answers a number that changes
// whenever what is remembered here is forgotten; 0 when nothing may be
// remembered (the cidian cannot be found, or reads are being recorded).
uint64_t CiReadGeneration();

// ---- the Convert index ---------------------------------------------------------------------------
// The reads above answer from the Convert index (dict/ch_ciindex.h) while
// one made from the cidian's files as they are, under the options as they
// are, is in the cache folder; else from the files.  A Convert that finds
// it missing, stale or damaged has it made again, a step at each idle tick
// and between events: the steps read the cidian tree's pinyin keys, each
// until TIME_SLICE_WORK_SHARE of budgetMs has passed on the slices' clock
// (TimeSliceEnd; budgetMs <= 0: one key); a thread of its own then reads
// the entries, lays the index out, writes, maps and checks it, while the
// steps only look whether it has finished (and take it over when it has).
// Once an index is mapped, the first step removes the other indexes of the
// cache folder that nothing has used for a while (CacheFileRemoveOthers).
void CiReadIdle(double budgetMs);
// Whether CiReadIdle has work (an index being made, or one wanted, or the
// cache folder's other indexes to remove).
bool CiReadIdleWanted();
// What the last idle step did ("keys", "entries", "writer begun", ...): for
// the figures of the steps' times by kind.
const char *CiReadLastIdleStepKind();
// Makes the index now, whole, unless one fits already: KV_OK when the
// reads answer from it; KV_NOT_OK when it cannot be made (the files are
// missing or have not settled, no cache folder, a write failed).
KVStatus CiReadMakeIndex();
// Off, the reads answer from the files only and no index is made (checks
// and benchmarks compare the two ways); on at start.
void CiReadUseIndex(bool on);
// Whether the reads answer from the index now.
bool CiReadIndexInUse();

// ---- benchmarks ----------------------------------------------------------------------------------
// Each read the functions above answer, as it is asked: 'p' a pinyin look-up
// (pinyin, maximum, exactFirst), 'e' the headword and pinyin at position,
// 'f' the first character at position; 'h' an outermost CiReadHold begun.  Remembered answers are recorded too.
struct CiReadRecord {
  char kind = 0;
  std::string pinyin;
  int maximum = 0;
  int exactFirst = 0;
  long position = -1;
};
// NULL stops the recording.
void CiReadSetRecorder(std::vector<CiReadRecord> *records);
