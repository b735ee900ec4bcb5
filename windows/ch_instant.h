// SPDX-License-Identifier: GPL-3.0-or-later
// Instant Look-up: the description of what the pointer is over, shown in the
// pane at the bottom of a window (the pane itself is windows/ch_show.h's).
//
// One program-wide description (at most IL_DESCRIPTION_SIZE bytes of the
// system's markup) and the identity of the item it describes: a hanzi word
// by the position of its first cidian entry, a character by its code point
// tagged 0xFF000000, a pinyin syllable by 0xFAAA0000 + its code, a pinyin
// word by its CRC-16, help and attribute texts by their contents.  A
// refresh that finds the same item again redraws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Disco;
struct Wenjian;

constexpr size_t IL_DESCRIPTION_SIZE = 2048;
constexpr uint64_t IL_ITEM_NONE = 0xFFFFFFFFu;
constexpr uint64_t IL_ITEM_CHAR = 0xFF000000u;      // | code point
constexpr uint64_t IL_ITEM_SYLLABLE = 0xFAAA0000u;  // + syllable code
constexpr uint64_t IL_ITEM_TEXT = 1ull << 40;       // | hash of a help or attribute text
constexpr int IL_WORD_LONGEST = 10;                 // characters of a hanzi word tried first
constexpr int IL_CONTEXT_SIDE = 9;                  // hanzi gathered on each side
constexpr int IL_WORD_ENTRIES = 10;                 // cidian entries of a word shown
constexpr int IL_SYLLABLE_CHARS = 50;               // characters listed for a syllable
constexpr size_t IL_ROOM_MIN = 20;                  // bytes left for a further summary line

// Draws the pane of the Disco's window: the blank form while paused,
// else the description (built when empty).
void InstantLookupDraw(Disco *disco);
// Sets the item the pane describes (NULL: none, so that the next drawing
// describes afresh).
void InstantLookupSetItem(const void *item);
uint64_t InstantLookupItem();
// Describes what the pointer is over after it moved or a key changed the
// text; redraws the panes only when the item changed.
void InstantLookupRefresh();
// Flag protocol on the pane's paused flag: while set the pane shows its
// blank form and reads no dictionary (a worker job may be reading one).
int InstantLookupPause(int op);
// Single hanzi are looked up as words too while set (default off).
int InstantLookupSingleCharWords(int op);

// ---- builders -------------------------------------------------------------------------------
// The description of what the pointer is over (else the caret or the
// selection) into the program-wide description; KV_NOT_OK when there is
// nothing to describe.
KVStatus InstantLookupDescribePointer();
// The text at the byte offset (atCaret: described for the caret, where plain
// ASCII is not described).  KV_NOT_OK when nothing is described.
KVStatus InstantLookupDescribeText(Disco *disco, const char *text, size_t offset, int atCaret, double y);
// The description of one character (the Command key adds its code first).
void InstantLookupDescribeChar(uint32_t codePoint, char *buffer, size_t size);
// The description of a link or button tag.
KVStatus InstantLookupDescribeLink(const char *tag);
// The one-line hover text of a band link tag into hover (size bytes);
// KV_OK when written.  The dictionary pages install it at start-up; NULL,
// the default: a band link is not described.
typedef KVStatus (*InstantBandLinkHover)(const char *tag, char *hover, size_t size);
void InstantLookupSetBandLinkHover(InstantBandLinkHover hover);
// Appends the description of a text onto the end of a text (tags removed,
// double quotes as "&quot;"), even while paused.
void InstantLookupDescribe(const char *text, Wenjian *document);
// The description as it stands.
const char *InstantLookupDescription();
// The cidian entry positions of the last hanzi word described (tests and
// the benchmark read what was looked up); the count.
int InstantLookupWordPositions(const long **positions);
// Forgets the description, the item and the flags (tests).
void InstantLookupResetForTest();
