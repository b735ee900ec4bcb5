// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_event.h"

#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"

namespace {

constexpr int QUEUE_GROWTH = 256;          // entries added when the queue is full
constexpr int QUEUE_DISABLED = -1;         // capacity once growing has failed
constexpr int ERR_SITE_QUEUE_GROWTH = 5000;

// The typed-ahead queue.  Codes live in codes[readPos .. readPos + count).
// `allocated` is the real size of the block: once growth has failed the
// capacity reads -1 (the queue takes no more codes) but the block stays, so
// that the codes already waiting are still delivered.
struct KeyQueue {
  uint32_t *codes = nullptr;
  int capacity = 0;
  int allocated = 0;
  int readPos = 0;
  int count = 0;
  int pasted = 0;         // paste flag
  void *target = nullptr; // the Vindo pasted keys are meant for
  bool failNextGrowth = false;
};
KeyQueue q;

// Numeric entry of a command code.
struct NumericEntry {
  uint8_t active = 0;
  uint32_t number = 0;
};
NumericEntry entry;

int recheckMouse = 0;
int stopTimerXY = 0;  // suppression flag of the KEGetXY warning

// n of KV_KEY_SPECIAL + n, or a character, for Command-letter 'a'..'z'.
constexpr uint32_t CHAR_FLAG = 0x80000000u;  // marks a table entry as a character
constexpr uint32_t letterPlain[26] = {
    60,  3,   32, 731, 16, 100, 101, 0,  0,  144, 103, 140, 0,
    10,  11,  20, 21,  102, 14, 61,  CHAR_FLAG | 0xFC, 33, 13, 31, 63, 30};
constexpr uint32_t letterShifted[26] = {
    0,   950, 952, 0,  0,  105, 740, 0,   902, 0, 0, 141, 70,
    951, 0,   916, 0,  0,  15, 62,  CHAR_FLAG | 0xDC, 0, 0, 0, 0, 0};

bool Grow() {
  if (q.capacity == QUEUE_DISABLED) return false;
  if (q.readPos > 0) {
    // Room at the front: slide the waiting codes down before growing.
    memmove(q.codes, q.codes + q.readPos, sizeof(uint32_t) * q.count);
    q.readPos = 0;
    return true;
  }
  uint32_t *bigger = nullptr;
  if (!q.failNextGrowth) {
    bigger = static_cast<uint32_t *>(
        MemRealloc(q.codes, sizeof(uint32_t) * (q.allocated + QUEUE_GROWTH)));
  }
  q.failNextGrowth = false;
  if (!bigger) {
    SorryNoMemory(ERR_SITE_QUEUE_GROWTH);
    q.capacity = QUEUE_DISABLED;
    return false;
  }
  q.codes = bigger;
  q.allocated += QUEUE_GROWTH;
  q.capacity = q.allocated;
  return true;
}

bool IsQueuedControl(uint32_t code) { return code < 32 && code != KV_KEY_TAB; }

}  // namespace

// ---- the record ---------------------------------------------------------------

KivaroEvent *KEInit(KivaroEvent *event) {
  if (!event) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return event;
  }
  memset(event, 0, sizeof *event);
  event->magic = KV_MAGIC;
  return event;
}

int KEGetType(const KivaroEvent *event) {
  KV_CHECK_OR_RETURN(event, 0);
  return event->kind;
}

void KESetType(KivaroEvent *event, int kind) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->kind = kind;
}

uint32_t KEGetKey(const KivaroEvent *event) {
  KV_CHECK_OR_RETURN(event, 0);
  return event->key;
}

void KESetKey(KivaroEvent *event, uint32_t key) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->key = key;
}

int KEGetShift(const KivaroEvent *event) {
  if (!event) return 0;
  KV_CHECK_OR_RETURN(event, 0);
  return event->shift;
}

void KESetShift(KivaroEvent *event, int shift) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->shift = shift;
}

int KEGetCommand(const KivaroEvent *event) {
  if (!event) return 0;
  KV_CHECK_OR_RETURN(event, 0);
  return event->command;
}

void KESetCommand(KivaroEvent *event, int command) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->command = command;
}

int KEGetClicks(const KivaroEvent *event) {
  if (!event) return 0;
  KV_CHECK_OR_RETURN(event, 0);
  return event->clicks;
}

void KESetClicks(KivaroEvent *event, int clicks) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->clicks = clicks;
}

MenuTag KEGetMenuTag(const KivaroEvent *event) {
  KV_CHECK_OR_RETURN(event, 0);
  return event->menuTag;
}

void KESetMenuTag(KivaroEvent *event, MenuTag tag) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->menuTag = tag;
}

OsWin KEGetOsWin(const KivaroEvent *event) {
  KV_CHECK_OR_RETURN(event, OSWIN_NULL);
  return static_cast<OsWin>(event->osWin);
}

void KESetOsWin(KivaroEvent *event, OsWin osWin) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->osWin = osWin;
}

int KEGetQueued(const KivaroEvent *event) {
  KV_CHECK_OR_RETURN(event, 0);
  return event->queued;
}

void KEGetXY(const KivaroEvent *event, double *x, double *y) {
  double ex = 0, ey = 0;
  if (!KV_VALID(event)) {
    SorryInvalidStruct(__FILE__, __LINE__);
  } else {
    if (event->kind == KV_EV_TIMER) ReportWarning("KEGetXY called for KV_EV_TIMER", &stopTimerXY);
    ex = event->x;
    ey = event->y;
  }
  if (x) *x = ex;
  if (y) *y = ey;
}

void KESetXY(KivaroEvent *event, double x, double y) {
  KV_CHECK_OR_RETURN_VOID(event);
  event->x = x;
  event->y = y;
}

int KERecheckMouseFlag(int op) { return OptFlagOp(&recheckMouse, op); }

// ---- the typed-ahead queue ------------------------------------------------------

void KEQueueKey(uint32_t code) {
  if (q.capacity == QUEUE_DISABLED) return;
  if (q.readPos + q.count >= q.capacity && !Grow()) return;
  q.codes[q.readPos + q.count] = code;
  q.count++;
}

void KEQueueUtf8(const char *text, size_t length, void *target) {
  if (!text || length == 0) return;
  q.target = target;
  q.pasted = 1;
  size_t pos = 0;
  while (pos < length) {
    // The text need not be terminated: the last bytes are decoded from a
    // terminated copy so that a truncated sequence never reads past them.
    char tail[UTF8_MAX_BYTES + 1] = {};
    const char *at = text + pos;
    if (length - pos < UTF8_MAX_BYTES) {
      memcpy(tail, at, length - pos);
      at = tail;
    }
    int used = 0;
    int c = Utf8Decode(at, &used);
    if (used < 1) used = 1;
    pos += used;
    uint32_t code = static_cast<uint32_t>(c);
    if (!IsQueuedControl(code)) KEQueueKey(code);
  }
}

void KEQueueCodes(const uint32_t *codes, size_t count) {
  q.target = nullptr;
  q.pasted = 1;
  if (!codes) return;
  for (size_t i = 0; i < count; i++) {
    uint32_t c = codes[i];
    if (c >= 32 || c == KV_KEY_BACKSPACE || c == KV_KEY_TAB || c == KV_KEY_NEWLINE) KEQueueKey(c);
  }
}

int KEPastedFlag(int op) { return OptFlagOp(&q.pasted, op); }

void *KETakePasteTarget() {
  void *t = q.target;
  q.target = nullptr;
  return t;
}

int KEQueueCount() { return q.count; }

KVStatus KEPopQueuedKey(KivaroEvent *event) {
  KV_CHECK_OR_RETURN(event, KV_NOT_OK);
  if (q.count <= 0) {
    event->queued = 0;
    return KV_NOT_OK;
  }
  event->kind = KV_EV_KEY;
  event->queued = q.pasted;
  event->key = q.codes[q.readPos];
  q.readPos++;
  q.count--;
  if (q.count == 0) q.readPos = 0;
  return KV_OK;
}

void KEQueueReset() {
  MemFreeIfAny(q.codes);
  q = KeyQueue{};
  entry = NumericEntry{};
  recheckMouse = 0;
  stopTimerXY = 0;
}

void KEQueueFailNextGrowthForTest() { q.failNextGrowth = true; }

// ---- key translation ------------------------------------------------------------

uint32_t KESpecialKeyEntry(uint32_t code) {
  if (code == 0) return 0;
  if (!entry.active) {
    if (code != KV_KEY_SPECIAL) return code;
    entry.active = 1;
    entry.number = 0;
    return 0;
  }
  if (code >= '0' && code <= '9') {
    // Past the limit further digits are ignored; the ';' then refuses it.
    if (entry.number <= KV_CMD_ENTRY_MAX) entry.number = entry.number * 10 + (code - '0');
    return 0;
  }
  entry.active = 0;
  uint32_t n = entry.number;
  entry.number = 0;
  if (code != ';') return code;
  return (n >= 1 && n <= KV_CMD_ENTRY_MAX) ? KVCmd(n) : 0;
}

uint32_t KELetterCommand(uint32_t letter, int shifted) {
  if (!shifted && letter == '[') return KV_CMD_BACK;
  if (!shifted && letter == ']') return KV_CMD_FORWARD;
  uint32_t index;
  if (letter >= 'a' && letter <= 'z') {
    index = letter - 'a';
  } else if (letter >= 'A' && letter <= 'Z') {
    index = letter - 'A';
  } else {
    return 0;
  }
  // Command-Shift-K starts numeric entry: its code is KV_KEY_SPECIAL + 0.
  if (shifted && index == 'k' - 'a') return KV_CMD_NUMERIC_ENTRY;
  uint32_t v = shifted ? letterShifted[index] : letterPlain[index];
  if (v == 0) return 0;
  if (v & CHAR_FLAG) return v & ~CHAR_FLAG;
  return KVCmd(v);
}
