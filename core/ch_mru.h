// SPDX-License-Identifier: GPL-3.0-or-later
// Most-recent-first lists of texts: Open Recent, the recent fonts, recent
// searches and the queue of files waiting to be opened.
//
// Each item holds an owned copy of its text and four 64-bit data words whose
// meaning belongs to the list's owner.  Positions count from 1, the most
// recent first.  A full list recycles its last item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

constexpr int MRU_DATA_WORDS = 4;

struct MruItem;

struct MruList {
  MruItem *first;
  int count;
  int capacity;
  int caseless;    // compare texts without regard to ASCII case
  uint32_t magic;  // KV_MAGIC
};

// A new empty list, or NULL after SorryNoMemory(6200).
MruList *MruNew(int capacity);
// Frees every item and the list (nothing for NULL).
void MruFree(MruList *list);
// The flag protocol on the caseless flag.
int MruCaseless(MruList *list, int op);
int MruCount(const MruList *list);
// Adds or refreshes a text with its data words (NULL data: all zero).
//   An item already listed gets the new data words; with mode 0 it also
//   moves to the front (in a caseless list taking the new spelling), with
//   any other mode it keeps its place.
//   A new item goes to the front with modes 0 and 1 and to the end with 2
//   or more: the preferences reader adds saved position n with mode n, which
//   rebuilds the saved order.
// Nothing for a NULL list or a NULL or empty text.
void MruAdd(MruList *list, int mode, const char *text, const uint64_t *data);
// The text at position n, its data words copied to `out` when given; NULL
// when n is 0 or past the count.
const char *MruNth(const MruList *list, int n, uint64_t *out);
// Frees every item; the count becomes 0.
void MruClear(MruList *list);
// Removes the item at position n (1 <= n <= count; otherwise nothing).
void MruRemoveNth(MruList *list, int n);
// Copies the first text (and its data words into `out` when given), then
// removes the item.  KV_NOT_OK, list unchanged, when the list is empty, the
// first text is missing, or it does not fit with its NUL.
KVStatus MruPopFirst(MruList *list, char *buffer, size_t size, uint64_t *out);
