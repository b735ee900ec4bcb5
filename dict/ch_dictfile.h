// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary files and their locations: the names of the cidian, zidian and
// yinghan files (standard and older), the folder each dictionary is read
// from (current, previous and default location), opening the files, the
// start-up check that each data file and its index carry the same identity
// header, and the information page of a dictionary file opened as a
// document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

struct DbHeader;
struct Uses;
struct Wenjian;
struct TreeHandle;

enum CZYKind : int32_t {
  CZY_CIDIAN = 0,
  CZY_ZIDIAN = 1,
  CZY_YINGHAN = 2,
  CZY_CDL = 4,  // the character-description database, in naming only
};
constexpr int CZY_KIND_COUNT = 3;
constexpr int CZY_MESSAGE_SIZE = 500;   // DbReadIdentity's message buffer
constexpr int CZY_FIRST_LINE_MAX = 30;  // bytes CZYKindFromFirstLine reads
constexpr int CZY_XDIC_COMMAND = 44;    // content command that activates a dictionary
constexpr int CZY_DATA_FILE_INFO_KIND = 48;  // window-content kind of the information page

// Identity types of DbReadIdentity: data-file header types 1 and 2, or the
// copy in an index tree.
enum { CZY_IDENTITY_TREE = 3 };

// A dictionary location: a folder and what the start-up check learnt of it.
// Allocated zero-filled (DbLocNew).
struct DbLoc {
  int64_t reserved;           // always 0
  char *folder;               // owned; ends in '/'
  int32_t number;             // as reports show it: 1 for the first location made
  int32_t yinghanNewLayout;   // yinghan header version "40" or later
  int32_t zidianNewLayout;
  int32_t yinghanCreator;     // yinghan header names a creator
  int32_t cidianCreator;
  int32_t standardNames[CZY_KIND_COUNT];  // the data file has its standard name
  uint32_t magic;
};

// ---- locations ----------------------------------------------------------------------------
// A location of the folder ('/' added when missing); NULL when memory is
// exhausted (reported, 3400) or the folder is empty.
DbLoc *DbLocNew(const char *folder);
// Frees a location that no table entry holds.
void DbLocFree(DbLoc *location);
// Makes the default location from the dictionary folder and makes it
// current for every kind (the former current becomes previous).
void InitializeXdic();
// Makes the location current for the kind (the former becomes previous);
// the table takes the location over.  KV_ERR_PARAM for another kind.
KVStatus CZYSetCurrentLoc(int kind, DbLoc *location);
DbLoc *CZYLocForKind(int kind);
DbLoc *CZYPreviousLocForKind(int kind);
DbLoc *CZYLocForFileName(const char *name);
int CZYIsDefaultLoc(const DbLoc *location);
// The location's folder, ending in "/"; KV_NOT_OK when it has none.
KVStatus DbLocFolder(DbLoc *location, char *buffer, size_t size);
// The location's number as reports show it (1: the dictionary folder).
int DbLocNumber(DbLoc *location);
// KV_ERR_BUF_TOO_SMALL, KV_ERR_PARAM (no location for the kind).
KVStatus CZYLocFolderCopy(char *buffer, size_t size, int kind);
int CZYCidianFlag();
int CZYYinghanFlag();

// ---- names -------------------------------------------------------------------------------------
// 0..2 for a standard name (exact) or an older one (ASCII case ignored); -1.
int CZYKindForFileName(const char *name);
// "cidian", "zidian", "yinghan" at the start of the text: 0, 1, 2 in
// *kind and KV_OK; else KV_NOT_OK.
KVStatus CZYKindFromFirstLine(Wenjian *text, int *kind);
// Names for the location (NULL: the kind's current one); "?" with a warning
// for another kind.
const char *CZYDatabaseNameForLoc(int kind, const DbLoc *location);
const char *CZYTreeNameForLoc(int kind, const DbLoc *location);
const char *CZYDatabaseName(int kind);
const char *CZYTreeName(int kind);
// The names new dictionaries are written under, whatever a location learnt.
const char *CZYStandardDatabaseName(int kind);
const char *CZYStandardTreeName(int kind);
// "zidian.ndx", the second index of old-layout zidian files.
const char *CZYZidianSecondIndexName();
// "Chinese words", "Chinese characters", "English to Chinese"; "?" otherwise.
const char *CZYKindDescription(int kind);
int CZYIsDictionaryFileName(const char *name);
int CZYIsOldDictionaryName(const char *name);
// Every location answers the current form.
int CZYCurrentForm();
int CZYCurrentFormFor(Uses *uses);
int CZYCurrentFormAny();
int CZYCurrentFormZi();

// ---- opening -----------------------------------------------------------------------------------
// folder + '/' (when missing) + name into 512 bytes; KV_NOT_OK when too long.
KVStatus CZYJoinPath(char *buffer, const char *folder, const char *name);
// NULL when the path is too long or the file does not open; a missing
// location or folder is reported.
FILE *OpenFileFromDbLoc(DbLoc *location, const char *name, const char *mode);
FILE *CZYOpenDatabase(int kind, const char *mode);
FILE *CZYOpenDatabaseFor(int kind, const char *mode, Uses *uses);
// The path CZYOpenDatabase opens (standard location) into KV_PATH_MAX bytes.
KVStatus CZYDatabasePath(int kind, char *path, size_t size);
FILE *CdlDatabaseOpen(const char *mode);
TreeHandle *CdlTreeOpen(int mode);

// ---- identity ------------------------------------------------------------------------------------
// type 1 or 2: the header of a data file of the location; 3: the copy in a
// tree.  message (CZY_MESSAGE_SIZE bytes, may be NULL) gets the text.
KVStatus DbReadIdentity(DbHeader *header, DbLoc *location, const char *name, int type, char *message);
// The start-up check of every kind; findings are reported, never fatal.
// CZYCheckCollationVersion is left owed to CZYCheckCollationVersionIfOwed,
// which the first idle tick calls (it loads ICU, which the first frame does
// not need).
void ConfirmDictionaryIsUsable();
// Runs CZYCheckCollationVersion once when ConfirmDictionaryIsUsable left it
// owed.
void CZYCheckCollationVersionIfOwed();
// The data builder's stamp in the dictionary folder: lines "manifest ...",
// "project ...", "icu <version>", "builder ...".
constexpr const char *CZY_BUILD_STAMP_NAME = "databuild.stamp";
// 1 (and a warning, once) when the yinghan folder's stamp names an ICU
// version other than the running one; 0 when they agree or there is no stamp.
int CZYCheckCollationVersion();

// ---- information page ------------------------------------------------------------------------------
// Writes the page of a dictionary data or index file opened as a document.
KVStatus CZYDescribeDataFile(Wenjian *text, const char *path, FILE *file);
// (The path in its activate button is escaped with TagEscapeArgument.)

// Frees every location and forgets the table (tests, a restart of the core).
void CZYResetForTest();
