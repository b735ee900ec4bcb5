// SPDX-License-Identifier: GPL-3.0-or-later
// The event record, the typed-ahead key queue and the key translations of
// the shell's key handler.
//
// Every input reaches the core as one KivaroEvent that the shell makes on
// its own stack with KEInit.  Command codes are in windows/ch_keys.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "core/os.h"
#include "windows/ch_keys.h"

// Event kinds; 4, 6, 7 and 11 are not used.
enum {
  KV_EV_KEY = 1,
  KV_EV_MOUSE_DOWN = 2,
  KV_EV_RIGHT_MOUSE_DOWN = 3,
  KV_EV_MENU = 5,
  KV_EV_MOUSE_MOVED = 8,
  KV_EV_MOUSE_DRAGGED = 9,
  KV_EV_MOUSE_UP = 10,
  KV_EV_TRACK = 12,  // to a tracking callback that is being replaced
  KV_EV_TIMER = 13,  // the tick, to the registered mouse tracker
};

// A menu command's tag: low byte the command (0..134), high byte its
// argument (a recent-items index, or the text size 0..25 of the Size menu).
typedef uint16_t MenuTag;

// 56 bytes; lives on the caller's stack.
struct KivaroEvent {
  int32_t kind;       // KV_EV_...
  uint32_t key;       // a Unicode scalar value or KV_KEY_SPECIAL + n
  int32_t shift;      // 1 while Shift is held
  int32_t command;    // 1 while the Command (Control) key is held
  uint64_t osWin;     // OSWIN_NULL for none; 64 bits whatever OsWin is
  double x, y;        // view coordinates, y downwards
  int32_t queued;     // taken from the typed-ahead queue while pasting
  int32_t clicks;     // click count of a mouse-down
  MenuTag menuTag;
  uint16_t reserved;  // zero
  uint32_t magic;     // KV_MAGIC
};
static_assert(sizeof(KivaroEvent) == 56, "KivaroEvent is 56 bytes");

// ---- the record ---------------------------------------------------------------
// Every accessor checks the magic: a NULL or bad record is reported
// (SorryInvalidStruct); a getter then answers 0 and a setter does nothing.
// KEGetShift, KEGetCommand and KEGetClicks answer 0 for NULL without a report.

// Zeroes every field, sets the magic; answers the record.
KivaroEvent *KEInit(KivaroEvent *event);

int KEGetType(const KivaroEvent *event);
void KESetType(KivaroEvent *event, int kind);
uint32_t KEGetKey(const KivaroEvent *event);
void KESetKey(KivaroEvent *event, uint32_t key);
int KEGetShift(const KivaroEvent *event);
void KESetShift(KivaroEvent *event, int shift);
int KEGetCommand(const KivaroEvent *event);
void KESetCommand(KivaroEvent *event, int command);
int KEGetClicks(const KivaroEvent *event);
void KESetClicks(KivaroEvent *event, int clicks);
MenuTag KEGetMenuTag(const KivaroEvent *event);
void KESetMenuTag(KivaroEvent *event, MenuTag tag);
OsWin KEGetOsWin(const KivaroEvent *event);
void KESetOsWin(KivaroEvent *event, OsWin osWin);
int KEGetQueued(const KivaroEvent *event);
// The point; a timer event carries none, so asking for it warns
// ("KEGetXY called for KV_EV_TIMER") and still answers the stored values.
// A bad record answers 0, 0.
void KEGetXY(const KivaroEvent *event, double *x, double *y);
void KESetXY(KivaroEvent *event, double x, double y);

// Flag operation (0 clear, 1 set, 2 query, 3 toggle) on the flag that asks
// the next tick to re-check the pointer.
int KERecheckMouseFlag(int op);

// ---- the typed-ahead queue ------------------------------------------------------
// Keys that arrive as text (a paste, a drop, the input method) wait here and
// are fed one by one by the tick.  Pasted keys carry the queued flag so that
// they are never taken as the Convert key or as tone digits.

// Appends one code.  When the queue cannot grow, SorryNoMemory(5000) is
// reported once and this and every later code are dropped; codes already
// waiting are still delivered.
void KEQueueKey(uint32_t code);
// Remembers `target` (the Vindo the text is for), sets the paste flag and
// queues every decoded character of the UTF-8 text except control
// characters other than Tab; invalid sequences queue the decoder's error
// value 0xFFFFFFFE.  Nothing for length 0.
void KEQueueUtf8(const char *text, size_t length, void *target);
// Clears the paste target, sets the paste flag and queues each code that is
// 32 or more, or 8, 9 or 10.
void KEQueueCodes(const uint32_t *codes, size_t count);
// Flag operation on the paste flag.
int KEPastedFlag(int op);
// Answers the paste target and forgets it.
void *KETakePasteTarget();
int KEQueueCount();
// KV_OK with the oldest code as a key event (kind 1, `queued` = the paste
// flag); KV_NOT_OK (queued cleared) when nothing waits.
KVStatus KEPopQueuedKey(KivaroEvent *event);
// Empties the queue, clears both flags and re-enables a queue that failed
// to grow (for tests and a restart of the core in one process).
void KEQueueReset();
// Makes the next growth of the queue fail as if memory were exhausted.
void KEQueueFailNextGrowthForTest();

// ---- key translation for the shell ----------------------------------------------
// Numeric entry: KV_KEY_SPECIAL, digits, ';' gives KV_KEY_SPECIAL + number
// (1..10000).  Answers 0 while a code is consumed; the shell sends nothing
// into the core for 0.  Any other code ends entry and is given back.
uint32_t KESpecialKeyEntry(uint32_t code);
// The command code of a Command-letter (or Command-Shift-letter) key,
// case-insensitive; '[' and ']' without Shift go back and forward;
// Command-Shift-K gives KV_KEY_SPECIAL itself (numeric entry); 0 when the
// key does nothing.
uint32_t KELetterCommand(uint32_t letter, int shifted);
