// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_uses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "textmodel/ch_w.h"

namespace {

// Keeps, in a Uses record attached to each document, what its window shows (the kind, key,
// position and owned object) and fetches more of a long text on demand. Calls given a document
// reach the record through UsesOf or WjUses, and a missing or damaged record gives a neutral
// answer or an error status. UUAppend chooses the filler and marks the text complete when a fetch
// fails. Work on windows goes through tables of functions installed beforehand, with a fallback
// where one is absent.
int appendSuspend;   // UUAppendSuspend
int preferPinyin;    // UUPreferPinyin
bool appendBusy;     // an UUAppend is running: its filler must not fetch again

// This set drives the document's list flag in UUSetKind. Neither set contains the other: 22, 23
// and 34 are only here, while 12, 41, 49 and 50 are only in kListKinds.
constexpr uint32_t kFixedKinds[] = {3, 4, 9, 10, 11, 13, 17, 18, 22, 23, 34};
constexpr uint32_t kListKinds[] = {3, 4, 9, 10, 11, 12, 13, 17, 18, 41, 49, 50};

// The dictionary column of the kind table for kinds 2..50 (-1 none,
// 0 cidian, 1 zidian, 2 yinghan).
constexpr int kDictOfKind[51] = {
    -1, -1, 1,  1,  1,  0,  2,  -1, -1, 0,   // 0..9
    0,  1,  1,  2,  -1, -1, -1, 1,  0,  -1,  // 10..19
    -1, 0,  0,  0,  -1, 1,  -1, -1, -1, 1,   // 20..29
    -1, -1, 2,  1,  -1, -1, -1, -1, -1, -1,  // 30..39
    1,  2,  -1, -1, -1, -1, -1, -1, -1, 0,   // 40..49
    0};                                      // 50

template <size_t N> bool InSet(const uint32_t (&set)[N], uint32_t kind) {
  for (uint32_t k : set)
    if (k == kind) return true;
  return false;
}

// NULL answered quietly, a bad record reported.
bool Usable(const Uses *uses, long line) {
  if (!uses) return false;
  if (uses->magic != KV_MAGIC) {
    SorryInvalidStruct(__FILE__, line);
    return false;
  }
  return true;
}

// The line is the caller's, so a report of a damaged record points to the function that was called
// and not to this helper.
Uses *UsesOf(Wenjian *document, long line) {
  Uses *uses = WjUses(document);
  return Usable(uses, line) ? uses : nullptr;
}

void (*objectFreers[UU_KIND_LIMIT])(void *object);
UUWindowOps windowOps = {};
const char *(*commandNamer)(int number);

bool Editing(Wenjian *w) { return WjEditing(w, OPT_QUERY) != 0; }

}  // namespace

Uses *UUNew() {
  Uses *uses = MemNewRecord<Uses>();
  if (!uses) {
    SorryNoMemory(UU_NO_MEMORY_SITE);
    return nullptr;
  }
  // The same value UUGetPosition gives for an unusable record, so callers have one "no position"
  // to test.
  uses->position = -1;
  return uses;
}

void UUFreeObject(Uses *uses) {
  if (!Usable(uses, __LINE__)) return;
  // An object without a freer of its own is released as plain memory. Both fields are cleared
  // afterwards, so a second call does not free it again.
  if (uses->objectFreer && uses->object)
    uses->objectFreer(uses->object);
  else
    MemFreeIfAny(uses->object);
  uses->object = nullptr;
  uses->objectFreer = nullptr;
}

void UUFree(Uses *uses) {
  if (!Usable(uses, __LINE__)) return;
  // The object goes first, because the record holds the pointer to it and the function that frees
  // it.
  UUFreeObject(uses);
  MemFreeRecord(uses);
}

uint32_t UUGetKind(Wenjian *document) {
  Uses *uses = UsesOf(document, __LINE__);
  return uses ? uses->kind : 0;
}

void UUSetKind(Wenjian *document, uint32_t kind) {
  Uses *uses = UsesOf(document, __LINE__);
  if (!uses) return;
  // An object already held keeps the freer chosen under the old kind.
  uses->kind = kind;
  WjIsList(document, UUKindIsFixedList(kind) ? OPT_SET : OPT_CLEAR);
}

int UUKindIsList(uint32_t kind) { return InSet(kListKinds, kind) ? 1 : 0; }
int UUKindIsFixedList(uint32_t kind) { return InSet(kFixedKinds, kind) ? 1 : 0; }

int UUIsPagedList(Wenjian *document) {
  Uses *uses = UsesOf(document, __LINE__);
  return uses ? (int)uses->paged : 0;
}

int UUIsFlashcardWindow(Wenjian *document) { return UUGetKind(document) == UK_FLASH_STACK; }

// The range test comes before the table is indexed. Several kinds share a dictionary, so
// UseKindOfDict is not a full inverse: 5 gives 0 and 0 gives 5, but 9 also gives 0.
int DictKindOfUse(uint32_t kind) { return kind < 2 || kind > 50 ? -1 : kDictOfKind[kind]; }

uint32_t UseKindOfDict(int czyKind) {
  switch (czyKind) {
    case 0: return 5;
    case 1: return 2;
    case 2: return 6;
    case 4: return 31;
    default: return 0;
  }
}

int64_t UUGetPosition(Uses *uses) { return Usable(uses, __LINE__) ? uses->position : -1; }
void UUSetPosition(Uses *uses, int64_t position) {
  if (Usable(uses, __LINE__)) uses->position = position;
}
unsigned char *UUKeyBuffer(Uses *uses) { return Usable(uses, __LINE__) ? uses->key : nullptr; }
uint16_t UUGetKeyLength(Uses *uses) { return Usable(uses, __LINE__) ? uses->keyLength : 0; }
void UUSetKeyLength(Uses *uses, unsigned n) {
  // A longer length is ignored and the old one stays, so the stored length never exceeds
  // UU_KEY_SIZE. A negative argument turns into a large unsigned number and is refused too.
  if (Usable(uses, __LINE__) && n <= UU_KEY_SIZE) uses->keyLength = (uint16_t)n;
}
uint16_t UUGetPrefixLength(Uses *uses) { return Usable(uses, __LINE__) ? uses->prefixLength : 0; }
void UUSetPrefixLength(Uses *uses, unsigned n) {
  if (Usable(uses, __LINE__) && n <= UU_KEY_SIZE) uses->prefixLength = (uint16_t)n;
}
DbLoc *UUWindowDbLoc(Wenjian *document) {
  Uses *uses = UsesOf(document, __LINE__);
  return uses ? uses->dbLoc : nullptr;
}
DbLoc *UUDbLoc(Uses *uses) { return Usable(uses, __LINE__) ? uses->dbLoc : nullptr; }
void UUSetDbLoc(Uses *uses, DbLoc *location) {
  // Nothing is stored for a UK_FILE record, so the kind has to be set before the location.
  if (Usable(uses, __LINE__) && uses->kind != UK_FILE) uses->dbLoc = location;
}

// Takes over the object and frees a different one held before. NULL detaches the held object
// without freeing it, which leaves that to the caller. The freer is looked up by the kind at this
// moment, so the kind must be set and its freer registered first.
void UUSetObject(Uses *uses, void *object) {
  if (!Usable(uses, __LINE__)) return;
  if (object && uses->object && object != uses->object) UUFreeObject(uses);
  if (object != uses->object)
    uses->objectFreer = object && uses->kind < UU_KIND_LIMIT ? objectFreers[uses->kind] : nullptr;
  uses->object = object;
}
void *UUGetObject(Uses *uses) { return Usable(uses, __LINE__) ? uses->object : nullptr; }

// This is the flag UUAppend sets when a fetch fails; clearing it here lets fetching start again.
int UUFlags(Uses *uses, int op) { return Usable(uses, __LINE__) ? OptFlagOp(&uses->complete, op) : 0; }
int UUFlags2(Uses *uses, int op) { return Usable(uses, __LINE__) ? OptFlagOp(&uses->flags2, op) : 0; }

void UUSetArgs(Uses *uses, UUArgs *request) {
  // Only the pointer is kept, so the request must live as long as UUArg may be asked for its
  // arguments.
  if (Usable(uses, __LINE__)) uses->request = request;
}
void UUSetAppendFiller(Uses *uses, UUAppendFiller filler) {
  if (Usable(uses, __LINE__)) uses->appendFiller = filler;
}

int UUAppendSuspend(int op) { return OptFlagOp(&appendSuspend, op); }
int UUPreferPinyin(int op) { return OptFlagOp(&preferPinyin, op); }

void UUArgsInit(UUArgs *request, uint32_t number) {
  if (!request) return;
  *request = UUArgs{};
  request->command = number;
}

// Keeps the pointer, not a copy of the text. Arguments beyond UU_MAX_ARGS are dropped without a
// report.
void UUArgsPush(UUArgs *request, const char *text) {
  if (!request || request->argCount >= UU_MAX_ARGS) return;
  request->args[request->argCount++] = text;
}

void UUSetCommandNamer(const char *(*namer)(int number)) { commandNamer = namer; }

const char *UUCommandWord(int number) { return commandNamer ? commandNamer(number) : "?"; }

// Arguments count from 1: after two pushes, 1 and 2 give the texts and 3 gives NULL.
const char *UUArg(Uses *uses, int n) {
  if (!Usable(uses, __LINE__) || !uses->request || n <= 0) return nullptr;
  if ((uint64_t)n > uses->request->argCount) return nullptr;
  return uses->request->args[n - 1];
}

KVStatus UUAppend(Wenjian *document) {
  // Suspension is tested before anything else and does not mark the text complete, so fetching can
  // resume once it is lifted.
  if (UUAppendSuspend(OPT_QUERY)) return KV_NOT_OK;
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  if (uses->magic != KV_MAGIC) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return KV_ERR_BOGUS_STRUCT;
  }
  if (uses->complete) return KV_NOT_OK;
  if (appendBusy) {
    // A filler read past the end of its own text.  Refused without touching
    // the running fetch's state.
    char detail[200];
    snprintf(detail, sizeof detail, "UUAppend; num=%u, title=%s", (unsigned)uses->kind,
             WjTitle(document));
    SorryDatabaseFileError(detail);
    return KV_NOT_OK;
  }
  // One flag serves all documents, so while a filler runs, an append to another window is refused
  // as well.
  appendBusy = true;
  KVStatus status = KV_NOT_OK;
  // The document's own filler comes first, then the page function for paged lists, then the
  // continuation for the kind. When none is available the status stays KV_NOT_OK, and the text
  // counts as complete.
  if (uses->appendFiller)
    status = uses->appendFiller(document);
  else if (uses->paged) {
    if (windowOps.appendListPage) status = windowOps.appendListPage(document);
  } else if (UUAppendFiller more = windowOps.continuation ? windowOps.continuation(uses->kind) : nullptr) {
    status = more(document);
  }
  // Any status but KV_OK ends the fetching, whether the source ran out or failed; later calls stop
  // at the test of complete above.
  if (status != KV_OK && KV_VALID(uses)) uses->complete = 1;
  appendBusy = false;
  return status;
}

// Clears the fetch state and the preference; the installed tables and the freers stay.
void UUResetForTest() {
  appendBusy = false;
  appendSuspend = 0;
  preferPinyin = 0;
}

// ---- windows of a kind ---------------------------------------------------------------------

void UUSetWindowOps(const UUWindowOps &ops) { windowOps = ops; }

// Applies to objects set from now on, since UUSetObject copies the freer into the record.
void UUSetObjectFreer(uint32_t kind, void (*freer)(void *object)) {
  if (kind < UU_KIND_LIMIT) objectFreers[kind] = freer;
}

const char *UUFileName(Wenjian *document) {
  Uses *uses = UsesOf(document, __LINE__);
  if (!uses) return nullptr;
  switch (uses->kind) {
    case UK_FILE: return windowOps.documentPath ? windowOps.documentPath(document) : nullptr;
    case UK_ZI_ENTRY: return CZYDatabaseNameForLoc(CZY_ZIDIAN, uses->dbLoc);
    case 5: return CZYDatabaseNameForLoc(CZY_CIDIAN, uses->dbLoc);
    case 6: return CZYDatabaseNameForLoc(CZY_YINGHAN, uses->dbLoc);
    case UK_FLASH_STACK: return windowOps.stackPath ? windowOps.stackPath(document) : nullptr;
    default: return nullptr;
  }
}

Vindo *UUPreviousVindo(Uses *uses) {
  if (!Usable(uses, __LINE__) || !uses->previous) return nullptr;
  // The remembered pointer may outlast its window, so it is given out only after vindoExists
  // confirms it; without that function the answer is NULL.
  return windowOps.vindoExists && windowOps.vindoExists(uses->previous) ? uses->previous : nullptr;
}

// Answers 1 when something was added to the plain title: an unmodified document at a location
// other than the default gets " (D)" and gives 1. The buffer is emptied first, so a missing
// document leaves an empty string.
int UUWindowTitle(Wenjian *document, char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (!document) return 0;
  const char *prefix = (Editing(document) || WjIsModified(document)) && windowOps.editingPrefix
                           ? windowOps.editingPrefix(document)
                           : "";
  // The installed function may answer NULL, while the formatting and the test of the first
  // character below need a string.
  if (!prefix) prefix = "";
  DbLoc *loc = UUWindowDbLoc(document);
  const char *mark = loc && !CZYIsDefaultLoc(loc) ? " (D)" : "";
  snprintf(buffer, size, "%s%s%s", prefix, WjTitle(document), mark);
  return *prefix || *mark ? 1 : 0;
}

KVStatus UUActivateWindowOfKind(uint32_t kind) {
  return windowOps.activateWindowOfKind ? windowOps.activateWindowOfKind(kind) : KV_NOT_OK;
}

void UURefreshWindowsOfKind(uint32_t kind, int character) {
  if (windowOps.refreshWindowsOfKind) windowOps.refreshWindowsOfKind(kind, character);
}

// The -1 stands where a character would be given, as no single one is meant.
void UURefreshKind(uint32_t kind) { UURefreshWindowsOfKind(kind, -1); }
void UURefreshCharEntries(int character) { UURefreshWindowsOfKind(UK_ZI_ENTRY, character); }

void UURefreshDictionaryWindows() {
  // Kept apart from kDictOfKind: 30 is listed without a dictionary column, while 12, 25 and 40
  // have one and are not listed. A new kind has to be considered in both tables.
  static constexpr uint32_t kRefreshKinds[] = {2,  3,  9,  49, 50, 4,  5,  6,  41, 10, 11,
                                               13, 17, 18, 21, 22, 23, 29, 30, 32, 33};
  for (uint32_t kind : kRefreshKinds) UURefreshWindowsOfKind(kind, -1);
}

int UUListCanBeCopied(Wenjian *document) {
  uint32_t kind = UUGetKind(document);
  // The limit applies to the selected length in these three kinds only; a selection of exactly
  // UU_COPY_MAX still passes. The refusal stands even when no message function is installed.
  if ((kind == 13 || kind == 18 || kind == 23) && WjSelLength(document) > UU_COPY_MAX) {
    if (windowOps.message) windowOps.message(document, "This list cannot be copied.", "Please look up individual item.");
    return 0;
  }
  return 1;
}

double UUListScrollFraction(Wenjian *document) {
  Uses *uses = UsesOf(document, __LINE__);
  if (!uses) return -1;
  UUListFraction position = windowOps.listPosition ? windowOps.listPosition(uses->kind) : nullptr;
  // -1 means that no position is known. A computed value cannot be mistaken for it, because
  // negative ones are raised to 0 below.
  if (!position) return -1;
  double f = position(document);
  if (f < 0 || f > 1) {
    static int stop = 0;
    ReportWarning("Invalid scrollbar position", &stop);
    // Out-of-range values go to the nearer end: -0.2 becomes 0 and 1.2 becomes 1.
    f = f < 0 ? 0 : 1;
  }
  return f;
}
