// SPDX-License-Identifier: GPL-3.0-or-later
// Data-file header: the identity stamp of a dictionary data file (magic,
// format version, modification time and counter, creator and flags), kept in
// the data file and, as a copy, under a reserved key of its index tree, so
// that a data file and its index can be told to belong together.
// The byte layouts are documented at the top of db_header.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

struct TreeHandle;

constexpr uint16_t DB_HEADER_MAGIC_KV = 0x4B56;     // "KV"
constexpr uint16_t DB_HEADER_MAGIC_QJ = 0x514A;     // "QJ": field-test databases
constexpr uint16_t DB_HEADER_VERSION_NEW = 0x3433;  // "43", what new headers get
constexpr uint16_t DB_HEADER_FIRST_NEW = 0x3430;    // "40": first new-layout version
constexpr int DB_HEADER_PACKED_NEW = 43;            // bytes of the packed new layout
constexpr int DB_HEADER_PACKED_OLD = 10;            // bytes of the packed old layout
constexpr int DB_HEADER_TIME_TEXT = 21;             // "%Y-%m-%dT%H:%M:%SZ" and NUL
constexpr int DB_HEADER_CREATOR = 10;               // creator bytes

// Header types: where the header lies in a data file.
enum { DB_HEADER_TYPE_DICT = 1, DB_HEADER_TYPE_OTHER = 2 };

// Flag bits.
constexpr uint8_t DB_HEADER_PUBLISHED = 0x01;
constexpr uint8_t DB_HEADER_WEBSYNCABLE = 0x02;

// A plain value (on the caller's stack), not a passed-around record.
struct DbHeader {
  uint16_t magic;                        // two ASCII letters, the first in the high byte
  uint16_t version;                      // two ASCII digits, the first in the high byte
  char timestamp[DB_HEADER_TIME_TEXT];   // UTC, NUL-ended
  uint32_t counter;                      // number of modifications
  char creator[DB_HEADER_CREATOR + 1];   // version text of the maker, NUL-ended
  uint8_t flags;                         // DB_HEADER_PUBLISHED, DB_HEADER_WEBSYNCABLE
};

// "KV" "43", counter a random number + 1, creator the program's version,
// timestamp now.
void DbHeaderNew(DbHeader *header);

// Reads the header of a data file (type 1 at offset 16, type 2 at 64) and
// judges magic and version: KV_OK for "KV" with 20, 30, 40, 42, 43;
// KV_ERR_DBID_FIELD for "QJ" "20"; KV_ERR_DBID for any other.  KV_ERR_PARAM
// (another type), KV_ERR_SEEK, KV_ERR_READ (short file).
KVStatus DbHeaderRead(DbHeader *header, FILE *file, int type);
// Writes the packed header at the type's offset.  KV_ERR_PARAM unless the magic
// is "KV" and the type 1 or 2; KV_ERR_SEEK; KV_ERR_WRITE.
KVStatus DbHeaderWrite(const DbHeader *header, FILE *file, int type);

// The copy in an index tree, under the key 0x00 0x01 + the packed header cut
// to 32 bytes.  KV_ERR_FNF when the tree cannot be opened; KV_ERR_READ when the
// key is missing or its length is not 12, 34 or 45.  Magic and version are not
// judged here.
KVStatus DbHeaderReadFromTree(DbHeader *header, const char *treePath);
// Stores the header in an open tree, replacing an earlier copy; KV_ERR_WRITE.
KVStatus DbHeaderStoreInTree(const DbHeader *header, TreeHandle *tree);
// The key under which DbHeaderStoreInTree keeps the header (its item is 0),
// written to `key` (at least DB_HEADER_TREE_KEY_MAX bytes); its length.
constexpr int DB_HEADER_TREE_KEY_MAX = 2 + DB_HEADER_PACKED_NEW;
int DbHeaderTreeKey(const DbHeader *header, uint8_t *key);

// Nonzero when magic, version, counter or timestamp differ (creator and flags
// are not compared).
int DbHeaderCompare(const DbHeader *a, const DbHeader *b);
// "KV format 4.3; creator: 4.3.2; modified: ...; counter: 7; unpublished;
// NOT websyncable" (creator and flag texts only for new-layout headers).
char *DbHeaderDescribe(const DbHeader *header, char *buffer, size_t size);

// Read-modify-write of the type-1 header of a data file opened for update:
// counter + 1 and timestamp now.  The read's status when it is not KV_OK.
KVStatus DbHeaderTouch(DbHeader *header, FILE *file);
// Read the type-1 header, refuse (KV_ERR_PARAM) an old layout without a
// creator, change one flag, write it back and store it in the tree.
KVStatus DbHeaderPublish(FILE *file, TreeHandle *tree);
KVStatus DbHeaderSetWebsyncable(FILE *file, TreeHandle *tree);
KVStatus DbHeaderClearWebsyncable(FILE *file, TreeHandle *tree);

uint16_t DbHeaderVersion(const DbHeader *header);
const char *DbHeaderCreator(const DbHeader *header);
// Version >= "40": the new layout, which carries creator and flags.
int DbHeaderIsNewFormat(uint16_t version);
int DbHeaderHasCreator(uint16_t version);
// The UTC text of a time (seconds since 1970); all zero bytes when it cannot
// be converted.  `text` holds DB_HEADER_TIME_TEXT bytes.
void DbHeaderTimeText(uint32_t seconds, char *text);
// The packed form into `out` (DB_HEADER_PACKED_NEW bytes); answers 43 or 10.
int DbHeaderPack(const DbHeader *header, uint8_t *out);
