// SPDX-License-Identifier: GPL-3.0-or-later
// English look-ups in the yinghan (the English-Chinese dictionary): a word
// looked up by its ABC key (kind 6 with one hit, 41 with several or none,
// and then a related headword), an entry by serial number (command "yh",
// kind 32), English headwords alphabetically (kind 13, paged by
// dict/ch_abcpage), and the entry formatter that writes a yinghan entry in
// full, as one list line or inline inside another entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

struct Wenjian;
struct DictHideFlags;
struct Uses;

constexpr int ENG_TEXT_MAX = 60;          // a longer text is never searched as a key
constexpr int ENG_RELATED_MAX = 59;       // bytes of a text shortened for a related headword
constexpr int ENG_RELATED_MIN = 3;        // no shorter text is tried
constexpr size_t ENG_HEADWORD_OUT = 61;   // bytes of the headword an entry page takes
constexpr size_t ENG_HEADWORD_DEFAULT = 81;
constexpr size_t ENG_SERIAL_OUT = 21;

// Formatter flags (EngFormatEntry).
enum EngFormatFlag : int {
  ENG_FMT_SERIAL_TOO = 0x2,        // with the button: the serial number after it
  ENG_FMT_BUTTON = 0x20,           // with ENG_FMT_LIST: begin with the entry's button
  ENG_FMT_NEW = 0x80,              // the record is new or changed: the new-entry mark
  ENG_FMT_LIST = 0x400,            // one line
  ENG_FMT_NO_HEADWORD = 0x800,     // (and no line end; no subentries)
  ENG_FMT_NO_SUBOF_LOOKUP = 0x1000,
  ENG_FMT_NO_SUBENTRIES = 0x2000,
  ENG_FMT_NO_SPANISH = 0x4000,     // no Spanish bands; stop at "hr"
  ENG_FMT_SHAPE6 = 0x10000,
};

// What a key search met (EngFindKey).
enum EngFound : int { ENG_FOUND_NONE = 0, ENG_FOUND_EXACT = 1, ENG_FOUND_PREFIX = 2 };

// ---- keys ------------------------------------------------------------------------------------
// The key an English text is searched by: its ABC key (a homograph number
// in front honoured) cut before its homograph part, or a "#" text as it
// stands.  Its length; 0 when none can be made.
int EngSearchKey(const char *text, int length, uint8_t *key, size_t size);
// The raw key: byte 1, then the text lowercased (A-Z only) up to its first
// character at or below the blank, at most size - 1 bytes.
int EngRawKey(const char *text, int length, uint8_t *key, size_t size);
// Searches the yinghan tree of the record's location (NULL: the standard
// one) by the ABC key (abc 1) or the raw key: ENG_FOUND_EXACT with the
// position, ENG_FOUND_PREFIX when the next larger key begins with the whole
// search key (its position), else ENG_FOUND_NONE with -1.  A text over
// ENG_TEXT_MAX bytes, or a key of one byte, finds nothing.
int EngFindKey(const char *text, int length, long *position, int abc, Uses *uses);
long EngFindExact(const char *text, int length, int abc, Uses *uses);
// The length of the next shorter text tried for a related headword: the
// last whole character dropped; 0 when that leaves fewer than
// ENG_RELATED_MIN bytes.
int EngShortenedLength(const char *text, int length);

// ---- formatting ------------------------------------------------------------------------------
// Formats a stored entry (headword line, then bands) into target (NULL:
// nowhere, for the out buffers).  headword (size bytes, else 81) and serial
// (serialSize bytes) may be NULL.  KV_NOT_OK when the first line, or the
// serial band the button needs, is missing.
KVStatus EngFormatEntry(Wenjian *entry, Wenjian *target, char *headword, size_t headwordSize, char *serial,
                        size_t serialSize, int flags, const DictHideFlags *switches);
// The entry with this serial number (standard location), formatted.
KVStatus EngFormatBySerial(Wenjian *target, const char *serial, int flags, const DictHideFlags *switches);
// The record at the position, with its new flag and ENG_FMT_NO_SPANISH.
KVStatus EngFormatAt(Wenjian *target, FILE *data, long position, int flags, const DictHideFlags *switches);
// The first line of EngFormatAt's result.
KVStatus EngFormatAtToLine(FILE *data, long position, int flags, const DictHideFlags *switches, char *out,
                           size_t size);
// The list line of the entry at a position of the standard yinghan, with the
// display options.
KVStatus EngEntryLine(long position, char *out, size_t size);
// The entry at the position written inside another one (shape-6 button, no
// headword, one line).
KVStatus EngInlineEntryAt(Wenjian *target, FILE *data, long position, const DictHideFlags *switches);
// The summary the hover pane shows (registered with DictSetSummaryWriters).
KVStatus EngEntrySummary(FILE *data, long position, char *out, size_t size, int flag,
                         const DictHideFlags *switches);
// Clears the text and writes the entry formatted (formatted 1) or as stored;
// serial (size bytes) gets its serial number, recordFlags (6 bytes, may be
// NULL) the record's flags.
KVStatus EngShowEntryAtPos(Wenjian *document, FILE *data, long position, const DictHideFlags *switches,
                           char *serial, size_t serialSize, int formatted, uint8_t *recordFlags);
// Reads the entry at the position of the record's location and formats it
// (list form) into the text, giving its headword and serial number.
KVStatus EngReadAndFormat(Wenjian *document, Uses *uses, long position, char *headword, size_t headwordSize,
                          char *serial);

// ---- windows ---------------------------------------------------------------------------------
// Kinds 6 and 41 (argument 1: the English text); KV_ERR_PARAM for an empty
// or all-digit text.
KVStatus EngFillLookUp(Wenjian *document);
// The entry at a data-file position as the window's content (kind 6).
KVStatus UseEnglishFilePos(Wenjian *document, long position);
// Kind 32 (argument 1: a serial number): the entry, as kind 6.
KVStatus EngFillEntryFromList(Wenjian *document);
// One list line per position.
KVStatus EngAppendList(Wenjian *document, const long *positions, int count);
// Kind 13 (argument 1: the start text).
KVStatus EngFillAlphabetical(Wenjian *document);
double EngAlphabeticalPosition(Wenjian *document);
// "9. English Words Alphabetically": asks for the start and opens kind 13.
void EngAskStart();
// The closing buttons of English pages.
void EngAppendAdjacentButton(Wenjian *document, const char *text);
// Sets the yinghan fillers and writers.
void EngInstallFillers();
