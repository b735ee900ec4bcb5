// SPDX-License-Identifier: GPL-3.0-or-later
// What a window text shows: the Uses record, the window-content kinds, the
// content request (UUArgs) and fetching more of a list (UUAppend).
//
// A Uses record is attached to a Wenjian (WjSetUses); the text's readers call
// UUAppend whenever they pass the end of a text that has one, so a list grows
// as it is read and scrolled.  The kinds' own fillers come with the
// dictionaries and the lists; until a kind has one, UUAppend finds nothing
// more for it.  Content code (and tests) may give a record its own append
// filler (UUSetAppendFiller), which UUAppend then calls.
//
// Accessors check the magic: a bad record is reported (SorryInvalidStruct)
// and answered with the "none" value (0, -1 or NULL); a NULL record is
// answered the same way without a report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;
struct Vindo;
struct DbLoc;
struct KivaroEvent;
struct Uses;

constexpr int UU_KEY_SIZE = 512;            // bytes of the key buffer
constexpr int UU_MAX_ARGS = 12;             // arguments of a content request
constexpr int UU_NO_MEMORY_SITE = 3100;     // SorryNoMemory code of UUNew
constexpr uint32_t UU_KIND_LIMIT = 100;     // kinds and action numbers lie below

// Window-content kinds that the text model and its tests name.
enum UseKind : uint32_t {
  UK_NONE = 0,           // what UUGetKind answers for a text without a record
  UK_FILE = 1,           // a text file or document
  UK_ZI_ENTRY = 2,       // the entry of one character
  UK_WORDS_CONTAINING = 3,
  UK_CHARS_BY_FREQ = 11, // paged
  UK_CHARS_BY_UNICODE = 12,
  UK_NUMBERS = 30,       // paged
  UK_FLASH_STACK = 34,
};

// Appends the next batch of a text's content; KV_OK when it added some.
typedef KVStatus (*UUAppendFiller)(Wenjian *document);

// A content request: a kind or action number with up to 12 argument texts
// (borrowed, not owned) and the event that asked.  Lives on the caller's stack.
struct UUArgs {
  uint32_t command;                 // kind or action number; 0: not a command word
  uint64_t argCount;                // 0..UU_MAX_ARGS
  const char *args[UU_MAX_ARGS];    // args[0] is argument 1
  KivaroEvent *event;               // or NULL
};

struct Uses {
  uint32_t kind;                    // UseKind; 0 never in a live record
  UUArgs *request;                  // the request being filled, or NULL
  int complete;                     // flag word: the list has nothing more to fetch
  uint32_t paged;                   // 1 for a paged list once it has a page history
  int flags2;                       // flag word read by the menu-state code
  int64_t position;                 // list or data-file position; -1 none
  unsigned char key[UU_KEY_SIZE];   // raw key bytes the content was made from
  uint16_t keyLength;               // 0..UU_KEY_SIZE
  uint16_t prefixLength;            // 0..UU_KEY_SIZE, shared prefix of a word list's items
  DbLoc *dbLoc;                     // NULL: the standard location
  Vindo *previous;                  // the sub-window current when this one opened
  void *object;                     // what the content owns
  void (*objectFreer)(void *);      // the freer of the kind the object was set under, or NULL
  UUAppendFiller appendFiller;      // continues the content outside the kind table, or NULL
  uint32_t magic;                   // KV_MAGIC
};

// ---- life ----------------------------------------------------------------------------
// Zero-filled, position -1.  NULL when memory is exhausted (reported, 3100).
Uses *UUNew();
// Frees the owned object, then the record.  NULL is ignored.
void UUFree(Uses *uses);
// Frees the owned object with the freer of the kind it was set under (a
// record since refilled with another kind still frees it as what it is)
// and forgets it.
void UUFreeObject(Uses *uses);

// ---- kinds ---------------------------------------------------------------------------
// The text's kind; 0 without a record.
uint32_t UUGetKind(Wenjian *document);
// Stores the kind and sets the text's list flag for the fixed kinds (3, 4, 9,
// 10, 11, 13, 17, 18, 22, 23, 34), clears it for every other kind.
void UUSetKind(Wenjian *document, uint32_t kind);
// 1 for the list kinds 3, 4, 9, 10, 11, 12, 13, 17, 18, 41, 49, 50.
int UUKindIsList(uint32_t kind);
// 1 for the kinds whose text gets the list flag.
int UUKindIsFixedList(uint32_t kind);
// The paged flag of the text's record (0 without one).
int UUIsPagedList(Wenjian *document);
// 1 when the kind is 34 (a flexible flashcard stack).
int UUIsFlashcardWindow(Wenjian *document);
// The dictionary a kind reads (0 cidian, 1 zidian, 2 yinghan), -1 for none.
int DictKindOfUse(uint32_t kind);
// The kind that shows one entry of a dictionary (CZYKind): 5, 2, 6; 31 for
// the CDL database (4); 0 for any other.
uint32_t UseKindOfDict(int czyKind);

// ---- fields --------------------------------------------------------------------------
int64_t UUGetPosition(Uses *uses);
void UUSetPosition(Uses *uses, int64_t position);
unsigned char *UUKeyBuffer(Uses *uses);
uint16_t UUGetKeyLength(Uses *uses);
void UUSetKeyLength(Uses *uses, unsigned n);      // ignored when n > UU_KEY_SIZE
uint16_t UUGetPrefixLength(Uses *uses);
void UUSetPrefixLength(Uses *uses, unsigned n);   // ignored when n > UU_KEY_SIZE
DbLoc *UUWindowDbLoc(Wenjian *document);
DbLoc *UUDbLoc(Uses *uses);
// Does nothing for kind 1 (a file window has no dictionary location).
void UUSetDbLoc(Uses *uses, DbLoc *location);
// With an old object and a new one, the old is freed first; setting NULL only
// forgets the old one (the caller takes it over).
void UUSetObject(Uses *uses, void *object);
void *UUGetObject(Uses *uses);
// The OptFlagOp protocol on the complete flag and on the second flag word.
int UUFlags(Uses *uses, int op);
int UUFlags2(Uses *uses, int op);
void UUSetArgs(Uses *uses, UUArgs *request);
void UUSetAppendFiller(Uses *uses, UUAppendFiller filler);

// ---- program-wide flag words (OptFlagOp protocol) --------------------------------------
// While set, UUAppend fetches nothing.
int UUAppendSuspend(int op);
// One-shot: the next free text is tried as pinyin first.
int UUPreferPinyin(int op);

// ---- requests ------------------------------------------------------------------------
// The command word of a kind or action number as command links write it.
// The command table lives with the content requests (windows/ch_uucmd),
// which installs its namer at start-up; without one every number answers "?"
// (what the table answers for a number no row has).
void UUSetCommandNamer(const char *(*namer)(int number));
const char *UUCommandWord(int number);
// All fields zero, command = number.
void UUArgsInit(UUArgs *request, uint32_t number);
// Appends an argument; ignored once UU_MAX_ARGS are held.
void UUArgsPush(UUArgs *request, const char *text);
// Argument n (from 1) of the request the record carries; NULL when none.
const char *UUArg(Uses *uses, int n);

// ---- fetching more ---------------------------------------------------------------------
// Appends the next batch of the text's content.  KV_OK when more was added;
// KV_NOT_OK when suspended, complete, re-entered (reported: a filler must not
// read past the end of its own text) or nothing more comes (the record is
// then marked complete); KV_ERR_PARAM without a record; KV_ERR_BOGUS_STRUCT
// for a bad record (reported).
KVStatus UUAppend(Wenjian *document);
// Clears the re-entry guard and the program-wide flags (tests, a core restart).
void UUResetForTest();

// ---- what the windows do for a record -----------------------------------------------------------
// A record's windows, its list pages and the files it shows belong to the
// layers above, which install these operations at start-up.  An operation
// left NULL answers as a program without windows would, as each says.
typedef double (*UUListFraction)(Wenjian *document);
struct UUWindowOps {
  // The path of a file window's document (kind 1); NULL: no file name.
  const char *(*documentPath)(Wenjian *document);
  // The stack file of a flashcard window (kind 34); NULL: no file name.
  const char *(*stackPath)(Wenjian *document);
  // 1 while the sub-window exists; NULL: none does.
  int (*vindoExists)(Vindo *vindo);
  // The edit-mode prefix of a window title; NULL: no prefix.
  const char *(*editingPrefix)(Wenjian *document);
  // UUAppend's steps: the next page of a paged list, and the continuation
  // of a growing list's kind; NULL: nothing more comes.
  KVStatus (*appendListPage)(Wenjian *document);
  UUAppendFiller (*continuation)(uint32_t kind);
  // The list position of a paged kind, or NULL; NULL: no kind keeps one.
  UUListFraction (*listPosition)(uint32_t kind);
  // UUActivateWindowOfKind and UURefreshWindowsOfKind; NULL: KV_NOT_OK and
  // nothing refreshed.
  KVStatus (*activateWindowOfKind)(uint32_t kind);
  void (*refreshWindowsOfKind)(uint32_t kind, int character);
  // Shows a two-line message in the text's window; NULL: none shown.
  void (*message)(Wenjian *document, const char *line1, const char *line2);
};
void UUSetWindowOps(const UUWindowOps &ops);

// ---- windows of a kind ------------------------------------------------------------------------
// What owns an object of a kind, when it is not one plain block (the file,
// search and character-list records); UUFreeObject calls it.
void UUSetObjectFreer(uint32_t kind, void (*freer)(void *object));
// The file behind a window: kind 1 the document's path, kinds 2, 5 and 6 the
// dictionary data file's name at the record's location; NULL otherwise.
const char *UUFileName(Wenjian *document);
// The sub-window that was current when this one opened, while it exists.
Vindo *UUPreviousVindo(Uses *uses);
// The title a window shows for the text into buffer: the edit-mode prefix
// while editing or modified, the title, and " (D)" for a dictionary location
// other than the standard one.  1 when a prefix or the mark was written.
int UUWindowTitle(Wenjian *document, char *buffer, size_t size);
// Makes the first sub-window of the kind current and as large as it goes;
// KV_NOT_OK when there is none.
KVStatus UUActivateWindowOfKind(uint32_t kind);
// Refills (and redraws) every sub-window of the kind not in edit mode; unless
// character is -1 only those whose key is that character's zidian key.
void UURefreshWindowsOfKind(uint32_t kind, int character);
void UURefreshKind(uint32_t kind);
void UURefreshCharEntries(int character);
// Every dictionary window (after an option or dictionary change).
void UURefreshDictionaryWindows();
// 0 after a message when the text is a long list (kinds 13, 18, 23) and more
// than UU_COPY_MAX bytes are selected; else 1.
constexpr uint32_t UU_COPY_MAX = 1000;
int UUListCanBeCopied(Wenjian *document);

// ---- paged lists ---------------------------------------------------------------------------------
// Page mode: the page at a typed key, or without one at the scroll fraction.
constexpr int UU_PAGE_AT_KEY_OR_FRACTION = 5;
// Restarts a paged list at the page the mode names (windows/ch_uucmd.h).
KVStatus UUStartPagedList(Wenjian *document, int mode, const char *key, double fraction);
// Where a paged list's view stands, 0..1; -1 when the text keeps no list
// position (the scroll bar then places its thumb by byte offsets).
double UUListScrollFraction(Wenjian *document);
