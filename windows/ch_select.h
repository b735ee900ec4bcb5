// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse selection and grabbing, and the hit tests that map a point of a
// window to a text offset.
//
// A mouse-down in the text of a sub-window starts one of two gestures, by
// the tool: point selection (hand, I-beam, mouth) places the caret or
// selects the word or pinyin syllable under the point, extends the
// selection while dragging and, with the hand or the mouth, acts on the
// selection at the release; grabbing (the grabber) sweeps over a piece of
// text in any window and types it into the window grab mode began in.
// Both follow the mouse through the mouse tracker until the release.
#pragma once

#include <cstdint>
#include <string>

#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
struct Vindo;
struct Wenjian;

// Starts point selection at (x, y) of the Disco in the sub-window.
void PointSelectWaitMouseUp(KivaroEvent *event, Disco *disco, Vindo *vindo, int tool, double x,
                            double y);
// Starts grabbing at (x, y).
void GrabWithMouse(KivaroEvent *event, Disco *disco, double x, double y);

// The start (answer) and end of the text under a point of the Wenjian's
// window: a caret at the nearer edge of a character (I-beam, or a one-byte
// cell), else the whole cell; *blank when the point fell on a space or tab.
uint32_t TextOffsetAtPoint(Wenjian *document, uint32_t *end, int tool, int *blank, int clicks,
                           double x, double y);
// Widens start..end to the word under the point (syllable: to the pinyin
// syllable under it); answers end - start.
uint32_t PointSelectRange(Wenjian *document, uint32_t *start, uint32_t *end, int syllable, double x,
                          double y);
// Widens start..end (offsets into the laid-out row `line` of `count` cells)
// to whole words; KV_NOT_OK when nothing widened.  Pinyin letters make the
// next look-up read the selection as pinyin (UUPreferPinyin).
KVStatus SelectExtendToWords(const char *line, int count, const uint16_t *offsets, uint32_t *start,
                             uint32_t *end, int syllable);
// Whether one cell of `length` bytes counts as a word character; *pinyin
// (may be NULL) is set for a pinyin tone letter.
int SelectIsWordChar(const char *text, int length, int *pinyin, int apostrophe);
// Selects the word under the point as a hand click would, remembers x as
// the caret x and redraws; answers the selection's length.
uint32_t PointSetInsertion(Vindo *vindo, double x, double y);
// The text of the row under a point (a title-bar row gives its title) and
// the offset in it of the cell under the point; KV_NOT_OK on a blank, an
// empty row or outside the cells.
KVStatus ShowCharAtPoint(Disco *disco, std::string *text, uint32_t *offset, double x, double y);

// Auto-scrolling while dragging outside the text steps at most this often.
constexpr uint64_t POINT_SELECT_SCROLL_MS = 125;
