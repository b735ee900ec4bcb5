// SPDX-License-Identifier: GPL-3.0-or-later
// The pronunciation pop-up: a small box near the mouse spelling the
// syllables of a text one by one, a step per tick, under the mouth cursor.
// The context menu's "Pronounce" and the mouth tool start it on the
// selection; the last step or Escape ends it.
#pragma once

struct KivaroEvent;

constexpr int PRONOUNCE_MAX = 20;  // syllables one pop-up spells; more are dropped

// Starts the pop-up over a pinyin or hanzi text (closing an earlier one).
// The box stands near the event's point, or the mouse in the current
// window.  Nothing starts when the text holds no syllable.
void PronounceStart(KivaroEvent *event, const char *text);
// The tick's step: shows the next syllable, or ends after the last.
void PronounceStep();
// Ends the pop-up: closes the box and forgets the syllables (nothing when
// none is up).
void PronounceStop();
// 1 while a pop-up has syllables left to show or on show.
int PronounceActive();
