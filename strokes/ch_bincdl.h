// SPDX-License-Identifier: GPL-3.0-or-later
// The binary description store "cdl.kivarobin": every shipped character
// description in one file, read whole at start-up and searched through an
// in-memory hash index.  The file layout is given at the top of
// ch_bincdl.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

struct Miaomiao;

constexpr int BINCDL_SLOTS = 32768;
constexpr uint64_t BINCDL_SLOT_EMPTY = 0xFFFFFFFFu;
constexpr size_t BINCDL_HEADER_SIZE = 32;
constexpr size_t BINCDL_FILLER_AT = 20;      // header bytes from here on are random filler
constexpr size_t ZINVAR_KEY_MAX = 9;        // header byte + 4 zi bytes + 4 variant bytes
constexpr size_t BINCDL_PACK_MAX = 3000;    // a packed description never exceeds this
constexpr size_t BINCDL_GROWTH_SPARE = 10000;  // spare bytes added whenever the body grows

extern const char kBinCdlFileName[];     // "cdl.kivarobin"
extern const char kBinCdlOldFileName[];  // "cdlbinary"

struct BinCDL {
  uint64_t *index;        // BINCDL_SLOTS body offsets of each slot's first record, or empty
  uint8_t *body;          // unscrambled records
  uint64_t bodyLength;
  uint64_t capacity;      // allocated size of body; 0 while the body is the caller's
  uint8_t header[BINCDL_HEADER_SIZE];
  uint32_t largestZi;     // set by every index build
  uint32_t smallestZi;
  uint32_t magic;
  uint64_t stamp;         // new at every index build (load or change), unique over all stores
};

// ---- the loaded store ---------------------------------------------------------------
// Frees an earlier store and loads "cdl.kivarobin" (else "cdlbinary") from
// the dictionary folder.  KV_ERR_FNF (first name reported) when neither
// opens; KV_ERR_READ after "Can't load BinCDL" when the file is damaged.
KVStatus LoadBinCdl();
// The same load on a thread of its own, begun now: the file is opened here
// (KV_ERR_FNF as above), read, unscrambled and indexed on the thread.  The
// first call below that touches the store waits for it; a failure is then
// reported there as LoadBinCdl reports it, followed by `onFailure` (also
// called at once when no file opens).  All of it on the main thread only.
KVStatus LoadBinCdlAhead(void (*onFailure)());
// Whether a load begun ahead has not been waited for yet.
bool BinCdlLoadPending();
void UnloadBinCdl();
BinCDL *BinCdlStore();
// Makes `store` the loaded one (taking it over; null unloads).  For tools
// and tests that build a store in memory.
void BinCdlSetStore(BinCDL *store);

// ---- stores -------------------------------------------------------------------------------
// Reads a whole file from its start; null when it is short, has another
// magic, a body length the file cannot hold, or records the index refuses
// (reported by the caller).
BinCDL *LoadBinCdlFile(FILE *file);
// Over an unscrambled body in memory that stays the caller's: the store
// never frees it and copies it before its first change.  Null when the
// records are refused.
BinCDL *LoadBinCdlBytes(uint8_t *body, size_t length);
// An empty store that owns its (empty) body.
BinCDL *NewBinCdl();
void FreeBinCdl(BinCDL *store);
// Writes header and scrambled body from the file's start.  KV_ERR_PARAM for
// a null store or file, KV_ERR_WRITE on a short write, else KV_OK.
KVStatus WriteBinCdlFile(BinCDL *store, FILE *file);
// Writes the store to `path` through a new temporary file beside it, renamed
// over the target only when complete; a failed write leaves the old file.
KVStatus WriteBinCdlPath(BinCDL *store, const char *path);

// ---- look-ups -----------------------------------------------------------------------------
// The index slot (0..32767) of a character.
int BinCdlSlot(uint32_t zi);
// The key length when (zi, variant) is stored, `place` at its record.
// Otherwise 0, with `place` (when insertion is wanted) where such a record
// would go, or null for an invalid character.
size_t BinCdlFind(BinCDL *store, uint32_t zi, uint32_t variant, uint8_t **place,
                  int insertionWanted);
// Whether (zi, variant) is stored with a description of at least one byte.
// What it answers for variant 0 of a BMP character is remembered until the
// store changes or another is loaded (a null store has none).
int BinCdlHas(BinCDL *store, uint32_t zi, uint32_t variant);
// The stored description bytes and their count, or null (length 0).
const uint8_t *BinCdlLookup(BinCDL *store, uint32_t zi, uint32_t variant, size_t *length);
// KV_OK with variant 0 when (zi, 0) is stored, else with the variant of the
// first record of zi; KV_ERR_PARAM when zi has none.
KVStatus BinCdlFindZi(BinCDL *store, uint32_t zi, uint32_t *variant);
// Steps from (zi, *variant) to the next variant of the same zi: KV_OK with
// it, KV_ERR_PARAM when there is none or (zi, *variant) is not stored.
KVStatus BinCdlNextVariant(BinCDL *store, uint32_t zi, uint32_t *variant);
KVStatus BinCdlZiRange(BinCDL *store, uint32_t *smallest, uint32_t *largest);
// A record's length field: the description length, and the field's size
// (1, or 5 for a zero byte and a 32-bit big-endian length).  The caller
// ensures five readable bytes when the first is zero.
size_t ReadBinCdlLength(const uint8_t *bytes, uint32_t *length);

// ---- changes (memory only until WriteBinCdlFile) --------------------------------------------
// Inserts or replaces (zi, variant).  KV_ERR_PARAM for an invalid zi or a
// change the index would refuse (the store is then left as it was),
// KV_ERR_MEM_FULL when the body cannot grow.
KVStatus SaveBinCdlDescription(BinCDL *store, uint32_t zi, uint32_t variant,
                               const uint8_t *description, size_t length);
// KV_ERR_PARAM when (zi, variant) is not stored.
KVStatus BinCdlDelete(BinCDL *store, uint32_t zi, uint32_t variant);
// Packs and saves under the description's own zi and variant; KV_ERR_PARAM
// when it packs to more than BINCDL_PACK_MAX bytes.
KVStatus SaveMiaomiaoToBinCdl(Miaomiao *description, BinCDL *store);
// The same into the loaded store (KV_ERR_PARAM when none is loaded).
KVStatus SaveMiaomiaoToLoadedBinCdl(Miaomiao *description);
// SaveMiaomiaoToLoadedBinCdl, then MiaomiaoClear whatever the outcome.
KVStatus SaveMiaomiaoToLoadedBinCdlAndClear(Miaomiao *description);

// ---- keys and descriptions ---------------------------------------------------------------------
// Writes the compact key of (zi, variant): 1..9 bytes.  0 after the report
// "MakeKeyFromZinVar keySize" when `size` is too small.
size_t MakeKeyFromZinVar(uint8_t *buffer, size_t size, uint32_t zi, uint32_t variant);
// Reads a key from at most `available` bytes; 0 for an invalid or cut key.
size_t GetZinVarFromKey(const uint8_t *bytes, size_t available, uint32_t *zi, uint32_t *variant);
// Bytes written, 0 when the description does not fit in `size`.
size_t PackBinCdlDescription(Miaomiao *description, uint8_t *buffer, size_t size);
// Decodes into a zero-filled description (zi and variant set): KV_OK,
// KV_ERR_MEM_FULL, or KV_ERR_PARAM for malformed bytes.
KVStatus UnpackBinCdlDescription(const uint8_t *bytes, size_t length, Miaomiao *description);
// The on-disk scrambling, in place; each undoes the other.
void ScrambleBinCdlBody(uint8_t *body, size_t length);
void UnscrambleBinCdlBody(uint8_t *body, size_t length);
