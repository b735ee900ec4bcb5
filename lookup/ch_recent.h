// SPDX-License-Identifier: GPL-3.0-or-later
// Recent Words: the program-wide history of looked-up words, most recent
// first, one word a line.  It is an ordinary window text held even while no
// window shows it; the "Recent Words" window shows that very text, and the
// preferences keep its first 49 lines as recentWord1 ... recentWord49.
#pragma once

#include <cstddef>

#include "core/ch_err.h"

struct Wenjian;

constexpr int RECENT_WORDS_COMPARED = 50;   // lines searched for an earlier copy

// Puts the word at the top; an earlier copy among the first 50 lines goes
// (nothing changes when it is already first).
void RecentWordsAdd(const char *word);
// Appends the text as the last line (atEnd) or inserts it at the top; 0 when
// no text could be made.
int RecentWordsInsert(const char *text, int atEnd);
// Line index (from 1; below 2 starts at the top) of the non-empty lines in
// turn: KV_OK with the line, KV_NOT_OK at the end.
KVStatus RecentWordsLine(int index, char *buffer, size_t size);
// Shows the history in its window (an open one comes to the front).
Wenjian *RecentWordsShowWindow();
// The history's window closes: the history keeps a copy.
void RecentWordsWindowClosed(Wenjian *document);
int RecentWordsIsText(Wenjian *document);
// The history text, made on first use.
Wenjian *RecentWordsStorage();
// Binds the recentWord lines of the preferences.
void RecentWordsBindOption();
// Frees the history (tests, a restart of the core).
void RecentWordsResetForTest();
