// SPDX-License-Identifier: GPL-3.0-or-later
// Word look-up in the cidian: finding a Chinese word or a pinyin text, the
// entry formatter and the list lines every word list shares.  The result
// pages built on them are in lookup/ch_ciwordpage.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ch_err.h"
#include "dict/ch_ciread.h"
#include "storage/db_rec.h"

struct Wenjian;
struct DictHideFlags;
struct TreeHandle;
struct Uses;

constexpr int CI_LOOKUP_MAX = 100;        // entry positions a look-up collects
constexpr int CI_WORD_MAX = 20;           // code points of a looked-up word
constexpr size_t CI_HEADWORD_OUT = 81;    // bytes of the headword given to callers
constexpr size_t CI_PINYIN_OUT = 301;     // bytes of the pinyin given to callers
constexpr size_t CI_TITLE_MAX = 100;      // bytes of an entry window's title

// Formatter flags.
enum CiFormatFlag : int {
  CI_FMT_MONOSYLLABIC = 0x1,
  CI_FMT_LIST_HEADWORD = 0x2,   // list line: the headword after the button
  CI_FMT_PINYIN_FIRST = 0x4,
  CI_FMT_HEADWORD_LINE = 0x8,   // only the headword as a line
  CI_FMT_STOP_AFTER_HEADWORD = 0x10,
  CI_FMT_LIST_LINE = 0x20,      // start with a button opening the entry
  CI_FMT_AS_STORED = 0x40,
  CI_FMT_NEW = 0x80,            // end with the new-or-changed mark
  CI_FMT_ALL_FORMS = 0x200,
  CI_FMT_NO_FREQ = 0x4000,
  CI_FMT_NO_READING_BUTTONS = 0x8000,
  CI_FMT_SHAPE6 = 0x10000,
};

// ---- looking words up ------------------------------------------------------------------------
// The code points a word is looked up by: hanzi, ',', '…' and ASCII letters
// up to the first other character, at most CI_WORD_MAX.  The count.
int CiWordCodePoints(const char *word, uint32_t *codePoints, int capacity);
// Entry positions of the headword (any homograph number), at most maximum.
int CiFindWordPositions(TreeHandle *tree, const uint32_t *codePoints, int count, long *positions, int maximum);
int CiLookUpWordInTree(TreeHandle *tree, const char *word, long *positions, int maximum);
// Opens the standard cidian tree for the look-up and closes it; -1 in the
// first position when nothing is found.
int CiLookUpWord(const uint32_t *codePoints, int count, long *positions, int maximum);
int CiIsWord(const uint32_t *codePoints, int count, long *position);
// The same on a tree opened on first use and kept in *cache (CiCloseCached).
int CiLookUpWordCached(TreeHandle **cache, const uint32_t *codePoints, int count, long *positions, int maximum);
int CiIsWordCached(TreeHandle **cache, const uint32_t *codePoints, int count, long *position);
void CiCloseCached(TreeHandle **cache);
// Which beginnings of codePoints[0..count) are headwords, in one walk over
// the keys that share the first two characters: isWord[n] (count + 1 bytes)
// is 1 when the first n (2 <= n <= count) form one, as CiIsWordCached
// finds it.  The tree is kept in *cache like CiIsWordCached's.  Answers the
// longest such n, 1 when there is none, 0 when the cidian cannot be read.
int CiWordLengthsCached(TreeHandle **cache, const uint32_t *codePoints, int count, uint8_t *isWord);
// The same, with values[n] (count + 1 entries) the frequency value of the
// word of n characters (its most frequent entry's "freq" band, read from
// the headword key), CI_NO_FREQ when it has none, is no word, or was found
// by the variant retry.
int CiWordLengthsAndValuesCached(TreeHandle **cache, const uint32_t *codePoints, int count, uint8_t *isWord,
                                 uint16_t *values);
// What identifies the standard cidian tree as it is now on disk, and the
// variant-retry setting the look-ups follow: callers that remember look-up
// results across calls forget them when this changes.
struct FileStamp;
struct CiTreeStamp {
  std::string path;
  uint64_t device = 0, inode = 0;
  int64_t size = -1, modified = 0, changed = 0;  // nanoseconds
  int variants = 0;
  bool operator==(const CiTreeStamp &) const = default;
};
// False (and an empty stamp) when the tree cannot be found.
bool CiTreeStampNow(CiTreeStamp *stamp);
// The tree's stamp as a file stamp (storage/file_stamp.h).
FileStamp CiTreeFileStamp(const CiTreeStamp &tree);
// The path CiTreeStampNow would stamp, without looking at the disk; false
// when the options give none or it does not fit.
bool CiTreePathNow(char *path, size_t size);

// Entry positions whose pinyin matches (a '0' tone matches any tone), at
// most maximum, read at the record's location (uses NULL: the standard one).
// exactFirst puts the entries whose key is the pinyin exactly before the
// others; marks (may be NULL, maximum bytes) get each entry's mark.
// The cidian tree at the record's location (uses NULL: the standard one),
// opened for reading; NULL when it cannot be.
TreeHandle *CiOpenTree(Uses *uses);
// CI_FMT_NEW when the record's flags carry the new-or-changed bit, else 0.
int CiNewBit(const uint8_t *recordFlags);

int CiFindByPinyinCore(const char *pinyin, long *positions, int maximum, int exactFirst, Uses *uses,
                       char *marks);
int CiFindByPinyin(const char *pinyin, long *positions, int maximum, int exactFirst, Uses *uses);
// The same on a cidian tree the caller opened (and keeps).
int CiFindByPinyinInTree(TreeHandle *tree, const char *pinyin, long *positions, int maximum, int exactFirst,
                         char *marks);
int CiFindByPinyinWithMarks(const char *pinyin, long *positions, int maximum, char *marks);

// ---- formatting --------------------------------------------------------------------------------
// Formats a stored entry (its pinyin line, then bands) into target (NULL:
// nowhere, for the out buffers); serial (21 bytes), headword and pinyin
// may be NULL.  Out texts are cut on character boundaries.
KVStatus CiFormatEntry(Wenjian *entry, Wenjian *target, char *serial, char *headword, size_t headwordSize,
                       char *pinyin, size_t pinyinSize, int flags, const DictHideFlags *switches);
KVStatus CiFormatEntryAtPos(Wenjian *target, FILE *data, long position, int flags, const DictHideFlags *switches);
// CiFormatEntry's headword and pinyin (no target) of the record at the
// position, read straight into a buffer; the record's new-or-changed bit
// adds CI_FMT_NEW.
KVStatus CiFormatTextsAtPos(FILE *data, long position, int flags, char *headword, size_t headwordSize, char *pinyin,
                            size_t pinyinSize, const DictHideFlags *switches);
// The same, the record read from the data file's bytes in memory (a
// mapping: storage/db_rec.h).
KVStatus CiFormatTextsAtSpan(const DbRecSpan &data, long position, int flags, char *headword, size_t headwordSize,
                             char *pinyin, size_t pinyinSize, const DictHideFlags *switches);
// The same for a thread other than the program's main one: it touches only
// its arguments and buffers of its own thread.  `switches` must be given
// (not NULL: the options are the main thread's), and a record whose text is
// too long for the buffer (which CiFormatTextsAtSpan reads through a
// document) is not read: KV_ERR_EOB.
KVStatus CiFormatTextsAtSpanOffMain(const DbRecSpan &data, long position, int flags, char *headword,
                                    size_t headwordSize, char *pinyin, size_t pinyinSize,
                                    const DictHideFlags &switches);
// One list line per position (flags | CI_FMT_LIST_LINE).
KVStatus CiWriteResultList(Wenjian *target, const long *positions, int count, int flags,
                           const DictHideFlags *switches);
// The entry with this serial number (standard location), formatted.
KVStatus CiWriteEntryBySerial(Wenjian *target, const char *serial, int flags, const DictHideFlags *switches);
// The number in the entry's frequency band (at most 16 bits), 0xFFFF when
// it has none or cannot be read; *data is the cidian data file, opened on
// first use and left open for the caller to close.  *starred (may be NULL)
// gets 1 when the entry's first line holds a '*'.
uint16_t CiEntryFrequency(long position, FILE **data, int *starred);
// The first line of the formatted entry (the summary the hover pane shows).
KVStatus CiEntrySummary(FILE *data, long position, char *out, size_t size, int flag, const DictHideFlags *switches);

// The first line of the entry with this serial number (standard location).
KVStatus CiEntryTextBySerial(const char *serial, char *out, size_t size);

// ---- extracting from entries (standard cidian, no window) ---------------------------------------
// The entry's headword as stored, as 0-terminated code points; *data is
// opened on first use and kept for the caller (who closes it).  KV_ERR_PARAM
// when the headword does not fit capacity (the 0 included).
KVStatus CiHeadwordAtPos(long position, uint32_t *codePoints, int capacity, FILE **data);
// CiReadHeadwordAndPinyin and CiFirstCharsOfEntries: dict/ch_ciread.h.
// The character's preferred variant for a retried look-up (its simple or
// full counterpart, else itself), remembered in the variant cache.
uint32_t CiPreferredVariant(uint32_t codePoint);

// ---- pieces of the result pages ------------------------------------------------------------
// (The pages themselves, kinds 5, 21, 22 and 23: lookup/ch_ciwordpage.h.)
// The end line of a list: "Zero entries", or a rule and "End of list. ...".
void DictListEnd(Wenjian *document);
// A text for a button's bracketed argument (TagEscapeArgument), so a
// looked-up text cannot break or extend the page's markup; `size` should be
// three times the text's length and one.
void CiButtonArgument(const char *text, char *out, size_t size);
