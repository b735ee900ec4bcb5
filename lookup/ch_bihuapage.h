// SPDX-License-Identifier: GPL-3.0-or-later
// Stroke-count and radical pages: characters with a stroke count (kind 14),
// characters under a radical (kind 25), the radicals by number (kind 26) and
// by stroke count (kind 27), and the Shuowen radicals page (kind 40), read
// from the stroke index "bihua.kivarotree" (keys: dict/ch_bihua.h).
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;
struct TreeHandle;
struct KivaroEvent;

constexpr int BIHUA_FIRST_STROKE_GROUPS = 25;  // 5 x 5 classes of the first two strokes
constexpr int BIHUA_CHARS_MAX = 8000;          // characters one stroke-count page collects
constexpr int BIHUA_ALL_FROM = 30;             // counts from here share one page

// The stroke index of the dictionary folder opened for reading, or NULL.
TreeHandle *BihuaOpenIndex();
// Strokes of the radical within the character (out[0]) and residual strokes
// (out[1]), read from the character's description, else from the stroke index: the residual
// count of the character's radical key (Unihan's radical-stroke data) and
// its total stroke count.  0 and 0 for a variant, a character the index
// does not hold under that radical, or counts that do not agree.
void RadicalAndResidualStrokes(uint32_t codePoint, uint32_t variant, int radical, uint8_t out[2]);
// Characters with the count (0: the characters of "s0.kivaro"), at most
// room; groups (25, or NULL) count them by their first two strokes.  With
// the filter flag, counts above 30 search 30 and every count from 30 to 98
// is taken, and the Hanzi filter drops rare characters.
int BihuaCharsWithStrokesCore(int count, uint32_t *out, int room, int *groups, int filter);
int BihuaCharsWithStrokes(int count, uint32_t *out, int room);
int BihuaCharsWithStrokesAll(int count, uint32_t *out, int room);
// Kind 14: argument 1 is the count.  KV_NOT_OK for a missing or zero count.
KVStatus BihuaFillCharsWithStrokes(Wenjian *text);
// Kind 26: "Radicals by Number 1-214" (shift held: groups apart).
KVStatus BihuaFillRadicalsByNumber(KivaroEvent *event, Wenjian *text);
// The "caise" command: toggles the colourful list and rewrites the page.
KVStatus BihuaRadicalsColorToggle(KivaroEvent *event, Wenjian *text);
// Kind 27: "bushou.kivaro" of the dictionary folder shown as it stands.
KVStatus BihuaFillRadicalsByStrokes(Wenjian *text);
// Kind 25: argument 1 the radical (1..214), argument 2 a character to mark.
// KV_OK when at least one character is listed.
KVStatus BihuaFillRadicalPage(Wenjian *text);
// Kind 40.
KVStatus BihuaFillShuowenRadicals(Wenjian *text);
// The previous/next line of a radical page.
void BihuaRadicalNavButtons(Wenjian *text, int radical);
// "List characters with how many strokes:" (default "1"), then a kind-14 list.
void BihuaAskStrokeCount();

// ---- the radical-forms file "radforms.kivaro" --------------------------------------------------
constexpr int KX_RADICAL_FORMS_MAX = 500;
// The forms of radical n (1..214), its Kangxi Radicals character first, into
// out (KX_RADICAL_FORMS_MAX code points; NULL: counted only).  The file is
// read once, on first need; a missing or broken file is reported then and
// gives no forms.
int BihuaReadRadicalForms(uint32_t *out, int radical);
// Forgets what was read (tests, a new library).
void BihuaRadicalFormsResetForTest();
