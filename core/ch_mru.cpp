// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_mru.h"

#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_str.h"

// Node of a singly linked list that starts at MruList.first. The functions here keep the number of
// linked nodes equal to the list's count, which ItemAt and MruRemoveNth rely on.
struct MruItem {
  char *text;  // owned, or mruEmpty when no copy could be made
  uint64_t data[MRU_DATA_WORDS];
  MruItem *next;
};

// The text of an item whose copy failed.  Never freed, never matched.
static char mruEmpty[1] = "";

// The comparison with mruEmpty comes first because that text is static storage, not a heap block.
// Clearing the pointer leaves a recycled item ready for a new text.
static void FreeText(MruItem *item) {
  if (item->text && item->text != mruEmpty) MemFree(item->text);
  item->text = nullptr;
}

static void StoreData(MruItem *item, const uint64_t *data) {
  for (int i = 0; i < MRU_DATA_WORDS; ++i) item->data[i] = data ? data[i] : 0;
}

MruList *MruNew(int capacity) {
  MruList *list = MemNewRecord<MruList>();
  if (!list) {
    SorryNoMemory(6200);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

void MruFree(MruList *list) {
  if (!list) return;
  KV_CHECK_OR_RETURN_VOID(list);
  MruClear(list);
  MemFreeRecord(list);
}

int MruCaseless(MruList *list, int op) {
  KV_CHECK_OR_RETURN(list, 0);
  return OptFlagOp(&list->caseless, op);
}

int MruCount(const MruList *list) {
  KV_CHECK_OR_RETURN(list, 0);
  return list->count;
}

static bool SameText(const MruList *list, const char *a, const char *b) {
  return list->caseless ? StrCaseCompare(a, b) == 0 : strcmp(a, b) == 0;
}

// Unlinks the item after `previous` (the first item when previous is NULL).
static MruItem *Unlink(MruList *list, MruItem *previous) {
  MruItem *item = previous ? previous->next : list->first;
  if (previous) {
    previous->next = item->next;
  } else {
    list->first = item->next;
  }
  item->next = nullptr;
  return item;
}

static void LinkFirst(MruList *list, MruItem *item) {
  item->next = list->first;
  list->first = item;
}

// tail holds the address of the link to fill rather than a node, so an empty list needs no special
// case: the loop then stops at list->first itself.
static void LinkLast(MruList *list, MruItem *item) {
  MruItem **tail = &list->first;
  while (*tail) tail = &(*tail)->next;
  item->next = nullptr;
  *tail = item;
}

void MruAdd(MruList *list, int mode, const char *text, const uint64_t *data) {
  if (!list || !text || !*text) return;
  KV_CHECK_OR_RETURN_VOID(list);
  MruItem *previous = nullptr;
  for (MruItem *item = list->first; item; previous = item, item = item->next) {
    if (item->text == mruEmpty || !SameText(list, item->text, text)) continue;
    StoreData(item, data);
    if (mode != 0) return;
    // A caseless match has the same length, so the new spelling fits in place.
    if (strcmp(item->text, text) != 0 && strlen(item->text) == strlen(text))
      memcpy(item->text, text, strlen(text));
    // previous still names the node before item, since the loop has not stepped on. It is NULL
    // when item is already first, and relinking then changes nothing.
    LinkFirst(list, Unlink(list, previous));
    return;
  }
  MruItem *item;
  if (list->count < list->capacity) {
    item = static_cast<MruItem *>(MemAlloc(sizeof(MruItem)));
    if (!item) return;
    list->count++;
  } else {
    if (!list->first) return;  // a list of capacity 0 keeps nothing
    // With capacity 3 holding c, b, a, the walk ends with beforeLast at b, so a is unlinked and
    // reused. With a single item it stays NULL and Unlink takes the first. The count does not
    // change.
    MruItem *beforeLast = nullptr;
    for (MruItem *p = list->first; p->next; p = p->next) beforeLast = p;
    item = Unlink(list, beforeLast);
    FreeText(item);
  }
  if (mode <= 1) {
    LinkFirst(list, item);
  } else {
    LinkLast(list, item);
  }
  // The item is already linked and counted, so a failed copy leaves the placeholder text instead
  // of dropping the node.
  item->text = MemStrDup(text);
  if (!item->text) item->text = mruEmpty;
  StoreData(item, data);
}

static MruItem *ItemAt(const MruList *list, int n) {
  if (n < 1 || n > list->count) return nullptr;
  MruItem *item = list->first;
  for (int i = 1; item && i < n; ++i) item = item->next;
  return item;
}

const char *MruNth(const MruList *list, int n, uint64_t *out) {
  if (!list) return nullptr;
  KV_CHECK_OR_RETURN(list, nullptr);
  MruItem *item = ItemAt(list, n);
  if (!item) return nullptr;
  if (out) memcpy(out, item->data, sizeof item->data);
  return item->text;
}

void MruClear(MruList *list) {
  if (!list) return;
  KV_CHECK_OR_RETURN_VOID(list);
  while (list->first) {
    MruItem *item = Unlink(list, nullptr);
    FreeText(item);
    MemFree(item);
  }
  list->count = 0;
}

void MruRemoveNth(MruList *list, int n) {
  if (!list) return;
  KV_CHECK_OR_RETURN_VOID(list);
  if (n < 1 || n > list->count) return;
  // The first item has no predecessor, and a NULL previous makes Unlink move list->first.
  MruItem *previous = n == 1 ? nullptr : ItemAt(list, n - 1);
  MruItem *item = Unlink(list, previous);
  FreeText(item);
  MemFree(item);
  list->count--;
}

KVStatus MruPopFirst(MruList *list, char *buffer, size_t size, uint64_t *out) {
  if (!list) return KV_NOT_OK;
  KV_CHECK_OR_RETURN(list, KV_NOT_OK);
  MruItem *item = list->first;
  // The length must stay below size to leave room for the NUL: size 4 takes "abc" but refuses
  // "abcd".
  if (!item || item->text == mruEmpty || !buffer || strlen(item->text) >= size) return KV_NOT_OK;
  StrLCopy(buffer, item->text, size);
  if (out) memcpy(out, item->data, sizeof item->data);
  // Removal comes last because it frees the text and data copied above.
  MruRemoveNth(list, 1);
  return KV_OK;
}
