// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_caret.h"

#include "core/ch_bitmap.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/os.h"
#include "textmodel/ch_twxt.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_rows.h"

namespace {

// Text size indexes per pixel of caret width: 0..8 one pixel, 9..17 two,
// 18..25 three.
constexpr int CARET_INDEXES_PER_PIXEL = 9;

// A height of 0 stands for no placed caret, so the blinking and drawing functions test it first. A
// count of -1 in blinks means a whole redraw is owed, and further blinks leave it at -1.
struct Caret {
  int x = 0, y = 0;
  int width = 0;
  int height = 0;  // 0: no caret placed
  int state = CARET_NOT_DRAWN;
  int64_t nextBlink = 0;
  int blinks = 0;  // blinks since the last redraw, when nothing else asked for one
};
Caret caret;

// The tick clock's rule for deadlines: reached, or absurdly far ahead (a
// clock that jumped back).
bool IsPast(int64_t deadline, int64_t now) {
  // The second test keeps the caret blinking after the clock jumps back, when the old deadline
  // would otherwise lie out of reach for a long time.
  return now >= deadline || deadline - now > TIME_DEADLINE_HORIZON_MS;
}

}  // namespace

// ---- caret ------------------------------------------------------------------------

void CaretSetRect(const Disco *disco) {
  if (!disco) return;
  caret.x = static_cast<int>(disco->penX - 1);
  caret.y = static_cast<int>(disco->penY + 1);
  caret.width = TextSizeIndex(disco) / CARET_INDEXES_PER_PIXEL + 1;
  caret.height = disco->rowhi - 2;
  // A row height below 2 would give a negative height; 0 makes the other functions treat the caret
  // as not placed.
  if (caret.height < 0) caret.height = 0;
}

void CaretDraw(Disco *disco) {
  // Leaving before CaretSetRect keeps the old rectangle while the caret is blinked off.
  if (caret.state == CARET_BLINKED_OFF) return;
  CaretSetRect(disco);
  DiscoHighlightXYWH(disco, caret.x, caret.y, caret.width, caret.height);
  caret.state = CARET_DRAWN;
}

void CaretInvalidate(const Disco *disco) {
  // The rows under the caret are owed a whole redraw: no blink that
  // follows before it makes that a blink alone.
  caret.blinks = -1;
  if (!disco) return;
  KVRect r = {static_cast<double>(caret.x), static_cast<double>(caret.y),
              static_cast<double>(caret.width), static_cast<double>(caret.height)};
  OsWinInvalidateRect(disco->osWin, &r);
}

void CaretBlinkAt(const Disco *disco, int64_t now) {
  // The deadline is left as it is, so a caret placed later may blink at the next tick.
  if (caret.height == 0) {
    caret.state = CARET_NOT_DRAWN;
    return;
  }
  if (!IsPast(caret.nextBlink, now)) return;
  int was = caret.state;
  // Both a caret not drawn and one blinked off become drawn.
  caret.state = was == CARET_DRAWN ? CARET_BLINKED_OFF : CARET_DRAWN;
  if (was != CARET_NOT_DRAWN) {
    // CaretInvalidate overwrites the count with -1, so it is read first and written back
    // afterwards. A count of 0 becomes 1, while -1 stays -1 because a whole redraw is still owed.
    int blinks = caret.blinks;
    CaretInvalidate(disco);
    caret.blinks = disco && blinks >= 0 ? blinks + 1 : -1;
  }
  // Keep the rhythm; after a long pause start again from now.
  int64_t next = caret.nextBlink + CARET_BLINK_MS;
  // With a deadline of 1000 and now at 1010 the next is 1500. With now at 1700, 1500 has passed
  // too, so the next is 2200.
  caret.nextBlink = IsPast(next, now) ? now + CARET_BLINK_MS : next;
}

void CaretBlink(const Disco *disco) { CaretBlinkAt(disco, TimeTicksMs()); }

int CaretGetRect(int *x, int *y) {
  if (x) *x = caret.x;
  if (y) *y = caret.y;
  return caret.height;
}

int CaretGetWidth() { return caret.width; }

void CaretMarkDrawn() { caret.state = CARET_DRAWN; }

int CaretIsHidden() { return caret.state == CARET_NOT_DRAWN; }

int CaretState() { return caret.state; }

int64_t CaretNextBlink() { return caret.nextBlink; }

void CaretSetNextBlink(int64_t deadline) { caret.nextBlink = deadline; }

void CaretReset() { caret = Caret{}; }

CaretRecord CaretKeep() {
  return {caret.x, caret.y, caret.width, caret.height, caret.state, caret.nextBlink, caret.blinks};
}

void CaretPutBack(const CaretRecord &record) {
  caret.x = record.x;
  caret.y = record.y;
  caret.width = record.width;
  caret.height = record.height;
  caret.state = record.state;
  caret.nextBlink = record.nextBlink;
  caret.blinks = record.blinks;
}

int CaretTakeBlinkOnly(const KVRect *dirty) {
  int blinks = caret.blinks;
  caret.blinks = 0;
  if (blinks <= 0 || !dirty || dirty->width <= 0 || caret.height == 0) return 0;
  // The dirty rectangle must lie wholly within the caret; one pixel outside means something else
  // needs drawing.
  return dirty->x >= caret.x && dirty->y >= caret.y &&
                 dirty->x + dirty->width <= caret.x + caret.width &&
                 dirty->y + dirty->height <= caret.y + caret.height
             ? blinks
             : 0;
}

void CaretDrawBlink(Disco *disco, int blinks) {
  // Two inversions cancel out, so an even number of blinks leaves the kept picture right as it is.
  if (caret.height == 0 || blinks % 2 == 0) return;
  DiscoHighlightXYWH(disco, caret.x, caret.y, caret.width, caret.height);
}

// ---- selection range ------------------------------------------------------------------------

uint32_t SelBegin(SelRange *range, Twxt *text, int extend) {
  range->text = text;
  range->extend = extend;
  range->start = range->end = 0;
  range->length = TwxtGetSel(text, &range->start, &range->end);
  // The flag is read before the empty case below clears it.
  range->reversed = TwxtFlag(text, OPT_QUERY) ? 1 : 0;
  if (range->start == range->end) {
    TwxtFlag(text, OPT_CLEAR);
    range->reversed = 0;
  }
  range->active = range->reversed ? range->start : range->end;
  return range->active;
}

void SelMoveBack(SelRange *range, uint32_t pos) {
  range->active = pos;
  if (range->extend) {
    if (range->reversed) {
      range->start = pos;
    } else if (pos < range->start) {
      // The old start becomes the fixed end, so it is copied before start is overwritten. With
      // 5..9 and pos 3 the range becomes 3..5, reversed.
      range->end = range->start;
      range->start = pos;
      range->reversed = 1;
    } else {
      range->end = pos;
    }
  }
  SelApply(range);
}

void SelMoveForward(SelRange *range, uint32_t pos) {
  range->active = pos;
  if (range->extend) {
    if (range->reversed) {
      // Passing the fixed end swaps the roles: a reversed 5..9 moved to 12 becomes 9..12, no
      // longer reversed. Moving to exactly 9 leaves an empty range, whose flag SelApply clears.
      if (pos > range->end) {
        range->start = range->end;
        range->end = pos;
        range->reversed = 0;
      } else {
        range->start = pos;
      }
    } else {
      range->end = pos;
    }
  }
  SelApply(range);
}

void SelApply(SelRange *range) {
  if (range->extend && range->start != range->end) {
    TwxtSetSel(range->text, range->start, range->end);
    TwxtFlag(range->text, range->reversed ? OPT_SET : OPT_CLEAR);
  } else {
    // With Shift this branch is reached when start equals end, so the range is already collapsed.
    if (!range->extend) range->start = range->end = range->active;
    range->reversed = 0;
    TwxtSetSel(range->text, range->start, range->end);
    TwxtFlag(range->text, OPT_CLEAR);
  }
  range->length = range->end - range->start;
}

void SelShift(SelRange *range, int32_t delta) {
  // The cast makes a negative delta wrap around in unsigned arithmetic, so adding -3 subtracts 3.
  // A position smaller than the amount deleted would wrap to a huge offset. The length stays right
  // because both ends move alike.
  range->start += static_cast<uint32_t>(delta);
  range->end += static_cast<uint32_t>(delta);
  range->active += static_cast<uint32_t>(delta);
}
