// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and saving dictionary entries: records of a dictionary's data
// file found through its index, read whole into a window text or by first
// line; characters by syllable and readings by character; saving an edited
// entry as a new record placed by the record heap; the modification log;
// and the small markup pieces that entry pages share (new-entry mark, copy,
// web-search and abbreviation buttons) with the web search itself.
//
// Data file of a dictionary (numbers big-endian):
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------------
//      0      2   h: header length, at most 30000
//      2     14   zero
//     16     43   identity header (storage/db_header.h; 10 bytes old layout)
//     ..      ..  zero up to h + 4
//    h+4          records (storage/db_rec.h), each placed by the record heap
//                 (storage/tree_heap.h), free blocks among them
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ch_err.h"

struct Wenjian;
struct TreeHandle;
struct Uses;
struct Band;
struct DbHeader;
struct DictHideFlags;
struct DbRecTarget;

constexpr long DICT_HEADER_LENGTH_MAX = 30000;
constexpr uint16_t DICT_HEADER_LENGTH = 60;     // what new data files get: records from 64
constexpr long DICT_RECORD_MAX = 30000;         // L of a saved record stays below 30001
constexpr int DICT_LINE_MAX = 3000;
constexpr int DICT_URL_MAX = 2999;               // web-search addresses stay shorter
constexpr int DICT_PREFIX_MAX = 10;              // bytes of a serial-number prefix
constexpr int DICT_WEB_ENGINES = 5;

// Filled by the caller of DictSaveEntry.
struct DictSaveRequest {
  Wenjian *entry;        // the entry text
  TreeHandle *tree;      // the dictionary's index (the record heap lives there)
  FILE *data;            // the data file, opened for update
  int32_t kind;          // CZYKind
  uint8_t flags[6];      // flag byte and 5 time-stamp bytes (storage/db_rec.h)
  uint32_t magic;
};
void DictSaveRequestInit(DictSaveRequest *request, Wenjian *entry, TreeHandle *tree, FILE *data, int kind);

// ---- data files -------------------------------------------------------------------------
// A new data file at path (replacing nothing: KV_ERR_CREATE when it exists)
// with header length DICT_HEADER_LENGTH and the header; the open stream
// ("w+b"-like, read and write) in *out.
KVStatus DictDataFileCreate(const char *path, const DbHeader *header, FILE **out);
// The offset of the first record (h + 4), the file positioned there; -1
// when h exceeds 30000 or a read or seek fails.
long DictDataStart(FILE *data);

// ---- reading ------------------------------------------------------------------------------
// The record at the position appended at the end of the text (cursor moved
// there first).  flags (6 bytes, may be NULL).
KVStatus DictAppendFlatDbRec(Wenjian *text, FILE *data, long position, uint8_t *flags);
// The first line of the record, at most size - 1 bytes; KV_ERR_FNF without
// the kind's data file.  The file is kept open from one call to the next
// while its stamp stays as it was (any thread).
KVStatus DictReadRecordText(int kind, long position, char *buffer, size_t size);
// The whole record into the target, through the same kept file.
KVStatus DictReadRecord(int kind, long position, DbRecTarget *target);
// The same into a string (emptied first): the record's bytes as a text
// of the store would hold them.
KVStatus DictReadRecordString(int kind, long position, std::string *text);
// Tests: the bytes DictReadRecordString reads at once before it reads a
// longer text byte by byte (0: as it was).
void DictReadRecordStringBufferForTest(size_t bytes);
// Closes the data files DictReadRecordText and DictReadRecord keep open.
void DictForgetKeptDataFiles();
// KV_OK when the record's valid bit is set, else KV_NOT_OK; KV_ERR_FNF.
KVStatus DictEntryExists(int kind, long position);
// Exact match: its item; else -1.  *status: KV_OK, or KV_ERROR on failure.
long DictLookupKey(const uint8_t *key, int length, int kind, Uses *uses, KVStatus *status);
// The position of the entry with the serial number ("ser" line) in the
// kind's index (uses' location when given); -1 when none has it or the
// index cannot be read.
long DictSerialPosition(int kind, const char *serial, Uses *uses);
// Shows an entry formatted into a scratch page: with status KV_OK the
// page's text replaces the document's and the document's key becomes the
// serial number's; otherwise the document stays as it was and the answer is
// KV_NOT_OK.  The page is freed either way.
KVStatus DictShowEntryPage(Wenjian *document, Wenjian *page, KVStatus status, const char *serial);
// The entry with the serial number ("ser" line) in the kind's standard data
// file written by format into target: KV_NOT_OK when no entry has it,
// KV_ERR_FNF without the data file, else format's answer.
typedef KVStatus (*DictEntryFormatProc)(Wenjian *target, FILE *data, long position, int flags,
                                        const DictHideFlags *switches);
KVStatus DictFormatBySerial(int kind, Wenjian *target, const char *serial, int flags,
                            const DictHideFlags *switches, DictEntryFormatProc format);
// Parses the entry's lines as bands (from the cursor, or from the second
// line) until one of `code`: KV_OK with it in band; KV_NOT_OK at a rule
// band, at the end, or at once for kind 3 or code 0.  The band's buffer
// receives the line.
KVStatus DictFindBand(Wenjian *entry, Band *band, int kind, int code, int fromSecondLine);
// The key part of a list window's title (see ch_dict.cpp); other kinds:
// the title itself, not copied.
const char *DictTitleKey(Wenjian *text, int kind, char *buffer, size_t size);

// ---- characters and readings ------------------------------------------------------------------
int ZiCharsForSyllableIn(uint16_t syllable, uint32_t *chars, int capacity, Uses *uses);
int ZiCharsForSyllable(uint16_t syllable, uint32_t *chars, int capacity);
int ZiCharsForSyllableFiltered(uint16_t syllable, uint32_t *chars, int capacity, Uses *uses);
// The data-file position of the character's zidian entry, or -1; *status
// KV_OK (also when there is none), KV_NOT_OK for a seal glyph, KV_ERROR.
long ZiAskIndex(uint32_t codePoint, KVStatus *status);
int ZiReadingsOfChar(uint32_t codePoint, uint16_t *codes, int capacity, int strip);

// ---- summaries ---------------------------------------------------------------------------------
// Writes the one-line summary of the record at the position into out.
typedef KVStatus (*DictSummaryWriter)(FILE *data, long position, char *out, size_t size, int flag,
                                      const DictHideFlags *switches);
// The cidian and yinghan summary writers (their formatters register theirs;
// until then, and after NULL, the record's first line).
void DictSetSummaryWriters(DictSummaryWriter cidian, DictSummaryWriter yinghan);
// The summaries of the entries at the positions, joined by " □".  The data
// file stays open between calls while it is unchanged on disk.
KVStatus DictEntrySummaries(int kind, const long *positions, int count, char *buffer, size_t size, int flag);
// Closes the data files DictEntrySummaries keeps open.
void DictCloseKeptFiles();

// ---- saving and freeing -------------------------------------------------------------------------
// The new record's position, or -1 (reported).
long DictSaveEntry(DictSaveRequest *request);
KVStatus DictFreeRecord(FILE *data, TreeHandle *tree, long position);
void H_emptyrec(TreeHandle *tree);
// Appends the text to "modification_log.kivaro" in the dictionary folder.
void DictLogModification(const char *text);
// The answer of the serial-number prefix dialog (DictAskSerialPrefix,
// windows/ch_dictask.h): nothing when cancelled; at most 10 bytes become the
// prefix; a longer text is refused with a message.
void DictSerialPrefixSet(KVStatus dialogStatus, const char *text);

// ---- markup pieces -------------------------------------------------------------------------------
void DictMarkNewEntry(Wenjian *text);
void DictAppendAbbrevButton(Wenjian *text, const void *ignored, const char *before);
void DictAppendCopyButtons(Wenjian *text, const char *copy, const char *before, int shortForm);
void DictAppendWebSearchButtons(Wenjian *text, const char *search, const char *before, int shortForm);
// The engines' search addresses are settings: slots 0..4 are the engines,
// slot 5 Google Translate from Chinese (slot 1 translates from English).
enum { DICT_WEB_TRANSLATE = 1, DICT_WEB_TRANSLATE_FROM_CHINESE = 5, DICT_WEB_SLOTS = 6 };
constexpr int DICT_WEB_ADDRESS_MAX = 200;
const char *DictWebSearchAddressOf(int slot);
// An http or https address, or NULL for the built-in one; KV_ERR_PARAM.
KVStatus DictWebSearchSetAddress(int slot, const char *address);
// The host of the "Kivaro Web Links" character-information service
// (scheme and host, no trailing "/"), or NULL when none is set (the
// default): the character and word pages link to it only when set.
const char *DictWebLinksHost();
// An http:// or https:// address, or NULL or "" for none; KV_ERR_PARAM for
// any other text (nothing changes).
KVStatus DictWebLinksSetHost(const char *host);
// The search address into url (size bytes); KV_ERR_PARAM as DictWebSearch.
KVStatus DictWebSearchAddress(const char *text, int engine, char *url, size_t size);
// Command "websearch": argument 1 the text, argument 2 the engine number
// (0 Google, 1 Google Translate, 2 Baidu, 3 Bing, 4 Yahoo).  Opens the page
// in the browser (never through a shell).
KVStatus DictWebSearch(int argc, const char *const *argv);

// Forgets the summary writers (tests).
void DictResetForTest();
