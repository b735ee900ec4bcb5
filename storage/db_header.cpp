// SPDX-License-Identifier: GPL-3.0-or-later
// Data-file header.
//
// Packed header, new layout (versions "40" and later; 43 bytes; numbers
// big-endian):
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------------
//      0      2   magic: two ASCII letters ("KV"; "QJ" for field tests)
//      2      2   version: two ASCII digits ("43")
//      4      2   zero
//      6     21   timestamp "%Y-%m-%dT%H:%M:%SZ" (UTC), 20 characters and a NUL
//     27      1   zero
//     28      4   counter: number of modifications
//     32     10   creator: version text of the program that made the file
//     42      1   flags: bit 0 published, bit 1 websyncable
//
// Packed header, old layout (versions "20" and "30"; 10 bytes):
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------------
//      0      2   magic
//      2      2   version
//      4      2   counter (its low 16 bits)
//      6      4   modification time, seconds since 1970-01-01 UTC
//
// Where it lies:
//   - data file: at offset 16 (type 1, the dictionaries) or 64 (type 2).  A
//     data file starts with a 16-bit big-endian header length h (<= 30000);
//     its records start at h + 4.
//   - index tree: the key 0x00 0x01 followed by the packed header cut to 32
//     bytes (key length 12 old, 34 new; a 45-byte key with all 43 bytes is
//     accepted when read).  The item means nothing.
#include "storage/db_header.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_time.h"
#include "storage/ch_tree.h"

namespace {

constexpr long kOffsetType1 = 16;
constexpr long kOffsetType2 = 64;
constexpr int kTreeKeyTag = 2;       // the 0x00 0x01 before the packed bytes
// The cut falls right after the counter (packed bytes 28 to 31), so a 34-byte key holds the whole
// stamp that DbHeaderCompare looks at, while creator and flags are left out and read back as
// zeros.
constexpr int kTreeKeyPacked = 32;   // packed bytes kept in the tree key
constexpr int kTreeKeyOld = kTreeKeyTag + DB_HEADER_PACKED_OLD;   // 12
constexpr int kTreeKeyNew = kTreeKeyTag + kTreeKeyPacked;         // 34
constexpr int kTreeKeyWhole = kTreeKeyTag + DB_HEADER_PACKED_NEW;  // 45
const uint8_t kTreeKeyStart[kTreeKeyTag] = {0x00, 0x01};

// Offsets inside the packed new layout.
constexpr int kPackTime = 6;
constexpr int kPackCounter = 28;
constexpr int kPackCreator = 32;
constexpr int kPackFlags = 42;
// ... and the old one.
constexpr int kPackOldCounter = 4;
constexpr int kPackOldTime = 6;

// Answers -1 for an unknown type; callers must test for a negative offset before they seek.
long OffsetOfType(int type) {
  return type == DB_HEADER_TYPE_DICT ? kOffsetType1 : type == DB_HEADER_TYPE_OTHER ? kOffsetType2 : -1;
}

// Accepts a fixed list, not a range: "41" (0x3431) is unpacked with the new layout but still
// refused here. It runs after Unpack, so the caller's header is filled even when the answer is an
// error.
KVStatus Judge(const DbHeader *h) {
  if (h->magic == DB_HEADER_MAGIC_KV) {
    switch (h->version) {
      case 0x3230: case 0x3330: case 0x3430: case 0x3432: case 0x3433:
        return KV_OK;
      default:
        return KV_ERR_DBID;
    }
  }
  if (h->magic == DB_HEADER_MAGIC_QJ && h->version == 0x3230) return KV_ERR_DBID_FIELD;
  return KV_ERR_DBID;
}

// Fills a header from packed bytes (43 of them, zeros where the source was cut).
void Unpack(DbHeader *h, const uint8_t *p) {
  // The copies below are each one byte shorter than their arrays, so this zeroing is what ends
  // timestamp and creator with a NUL. It also leaves creator and flags empty for the old layout.
  memset(h, 0, sizeof *h);
  h->magic = KVGetU16BE(p);
  h->version = KVGetU16BE(p + 2);
  if (DbHeaderIsNewFormat(h->version)) {
    memcpy(h->timestamp, p + kPackTime, DB_HEADER_TIME_TEXT - 1);
    h->counter = KVGetU32BE(p + kPackCounter);
    memcpy(h->creator, p + kPackCreator, DB_HEADER_CREATOR);
    h->flags = p[kPackFlags];
  } else {
    h->counter = KVGetU16BE(p + kPackOldCounter);
    DbHeaderTimeText(KVGetU32BE(p + kPackOldTime), h->timestamp);
  }
}

// Leaves 21 zero bytes when the clock text cannot be had, so the timestamp is then an empty
// string.
void NowText(char *text) {
  char now[DB_HEADER_TIME_TEXT + 4];
  memset(text, 0, DB_HEADER_TIME_TEXT);
  if (TimeZuluNow(now, sizeof now)) memcpy(text, now, strnlen(now, DB_HEADER_TIME_TEXT - 1));
}

// The data file is written before the tree, so a failed store leaves the new flags in the file
// only. Counter and timestamp are not touched: changing a flag does not make a matching data file
// and tree copy differ for DbHeaderCompare.
KVStatus ChangeFlags(FILE *file, TreeHandle *tree, uint8_t set, uint8_t clear) {
  DbHeader h;
  KVStatus st = DbHeaderRead(&h, file, DB_HEADER_TYPE_DICT);
  if (st != KV_OK) return st;
  if (!DbHeaderHasCreator(h.version)) return KV_ERR_PARAM;
  h.flags = static_cast<uint8_t>((h.flags | set) & ~clear);
  st = DbHeaderWrite(&h, file, DB_HEADER_TYPE_DICT);
  if (st != KV_OK) return st;
  return DbHeaderStoreInTree(&h, tree);
}

}  // namespace

// Comparing the numbers orders the versions because the first digit is in the high byte: "30" is
// 0x3330, below 0x3430, and "43" is 0x3433, above it.
int DbHeaderIsNewFormat(uint16_t version) { return version >= DB_HEADER_FIRST_NEW; }
int DbHeaderHasCreator(uint16_t version) { return DbHeaderIsNewFormat(version); }
uint16_t DbHeaderVersion(const DbHeader *header) { return header ? header->version : 0; }
const char *DbHeaderCreator(const DbHeader *header) { return header ? header->creator : ""; }

void DbHeaderTimeText(uint32_t seconds, char *text) {
  memset(text, 0, DB_HEADER_TIME_TEXT);
  struct tm fields;
  if (KVGmTime(static_cast<time_t>(seconds), &fields) != KV_OK) return;
  char buf[40];
  TimeFormatZulu(buf, sizeof buf, &fields);
  // A text of any other length is dropped, not cut, so the result is either a full 20-character
  // time or all zeros.
  if (strlen(buf) == DB_HEADER_TIME_TEXT - 1) memcpy(text, buf, DB_HEADER_TIME_TEXT - 1);
}

void DbHeaderNew(DbHeader *header) {
  memset(header, 0, sizeof *header);
  header->magic = DB_HEADER_MAGIC_KV;
  header->version = DB_HEADER_VERSION_NEW;
  // The cast comes before the addition, so even RAND_MAX cannot overflow a signed int; the counter
  // starts at 1 or more.
  header->counter = static_cast<uint32_t>(rand()) + 1;
  VersionString(header->creator, sizeof header->creator);
  NowText(header->timestamp);
}

int DbHeaderPack(const DbHeader *h, uint8_t *out) {
  // All 43 bytes are cleared even when only 10 are used, so `out` must have full size for old
  // headers too.
  memset(out, 0, DB_HEADER_PACKED_NEW);
  KVPutU16BE(out, h->magic);
  KVPutU16BE(out + 2, h->version);
  if (!DbHeaderIsNewFormat(h->version)) {
    // The old layout keeps the counter modulo 65536: 70000 is stored as 4464.
    KVPutU16BE(out + kPackOldCounter, static_cast<uint16_t>(h->counter));
    time_t t = TimeParseZulu(h->timestamp);
    // A negative result from the parser is stored as 0, which reads back as the start of 1970.
    KVPutU32BE(out + kPackOldTime, t < 0 ? 0 : static_cast<uint32_t>(t));
    return DB_HEADER_PACKED_OLD;
  }
  memcpy(out + kPackTime, h->timestamp, strnlen(h->timestamp, DB_HEADER_TIME_TEXT - 1));
  KVPutU32BE(out + kPackCounter, h->counter);
  // A creator of 10 characters fills the field with no NUL; Unpack supplies the end when reading.
  memcpy(out + kPackCreator, h->creator, strnlen(h->creator, DB_HEADER_CREATOR));
  out[kPackFlags] = h->flags;
  return DB_HEADER_PACKED_NEW;
}

KVStatus DbHeaderRead(DbHeader *header, FILE *file, int type) {
  long offset = OffsetOfType(type);
  if (!header || !file || offset < 0) return KV_ERR_PARAM;
  if (fseek(file, offset, SEEK_SET) != 0) return KV_ERR_SEEK;
  uint8_t p[DB_HEADER_PACKED_NEW] = {};
  // The version in the first 4 bytes decides how much follows: 39 more bytes for the new layout, 6
  // for the old. Asking for 43 at once would fail on a short file with an old header.
  if (fread(p, 1, 4, file) != 4) return KV_ERR_READ;
  size_t rest = (DbHeaderIsNewFormat(KVGetU16BE(p + 2)) ? DB_HEADER_PACKED_NEW
                                                        : DB_HEADER_PACKED_OLD) - 4;
  if (fread(p + 4, 1, rest, file) != rest) return KV_ERR_READ;
  Unpack(header, p);
  return Judge(header);
}

KVStatus DbHeaderWrite(const DbHeader *header, FILE *file, int type) {
  long offset = OffsetOfType(type);
  if (!header || !file || offset < 0 || header->magic != DB_HEADER_MAGIC_KV) return KV_ERR_PARAM;
  uint8_t p[DB_HEADER_PACKED_NEW];
  size_t n = static_cast<size_t>(DbHeaderPack(header, p));
  if (fseek(file, offset, SEEK_SET) != 0) return KV_ERR_SEEK;
  // Flushing here brings a buffered write failure into the returned status, and lets the caller
  // read from the same update stream next.
  if (fwrite(p, 1, n, file) != n || fflush(file) != 0) return KV_ERR_WRITE;
  return KV_OK;
}

KVStatus DbHeaderReadFromTree(DbHeader *header, const char *treePath) {
  if (!header || !treePath) return KV_ERR_PARAM;
  TreeHandle *tree = TreeOpenRead(treePath);
  if (!tree) return KV_ERR_FNF;
  KVStatus st = KV_ERR_READ;
  uint32_t item = 0;
  // Only the two tag bytes are known beforehand, so the search goes by them and the key found is
  // then checked for length and tag.
  int found = TreeFind(tree, kTreeKeyStart, kTreeKeyTag, &item);
  int length = 0;
  uint8_t key[kTreeKeyWhole + 1] = {};
  // The three permitted lengths also bound the copy below: at most 45 - 2 = 43 bytes go into
  // `packed`. If any test fails, the caller's header stays untouched.
  if ((found == 2 || found == 3) && TreeKeyLen(tree, &length) == 1 &&
      (length == kTreeKeyOld || length == kTreeKeyNew || length == kTreeKeyWhole) &&
      TreeKey(tree, key, kTreeKeyWhole) == 1 && memcmp(key, kTreeKeyStart, kTreeKeyTag) == 0) {
    uint8_t packed[DB_HEADER_PACKED_NEW] = {};
    memcpy(packed, key + kTreeKeyTag, static_cast<size_t>(length - kTreeKeyTag));
    Unpack(header, packed);
    st = KV_OK;
  }
  TreeClose(tree);
  return st;
}

int DbHeaderTreeKey(const DbHeader *header, uint8_t *key) {
  static_assert(DB_HEADER_TREE_KEY_MAX == kTreeKeyWhole);
  memcpy(key, kTreeKeyStart, kTreeKeyTag);
  // Pack writes all 43 bytes behind the tag although fewer may count, hence the 45-byte buffer.
  // The length is 2 + 10 = 12 for an old header and 2 + 32 = 34 for a new one.
  int packed = DbHeaderPack(header, key + kTreeKeyTag);
  return kTreeKeyTag + (packed < kTreeKeyPacked ? packed : kTreeKeyPacked);
}

KVStatus DbHeaderStoreInTree(const DbHeader *header, TreeHandle *tree) {
  if (!header || !tree) return KV_ERR_PARAM;
  uint8_t key[kTreeKeyWhole];
  int length = DbHeaderTreeKey(header, key);

  uint32_t item = 0;
  // The stamp is part of the key itself, so a changed counter or time means a different key. The
  // earlier copy has to be found by its tag and replaced; a plain insert would leave two.
  int found = TreeFind(tree, kTreeKeyStart, kTreeKeyTag, &item);
  int oldLength = 0;
  uint8_t old[kTreeKeyWhole + 1] = {};
  int result;
  // Looser than the reader: a tagged key of any length up to 45 is replaced, including one that
  // DbHeaderReadFromTree would refuse.
  if ((found == 2 || found == 3) && TreeKeyLen(tree, &oldLength) == 1 && oldLength <= kTreeKeyWhole &&
      TreeKey(tree, old, kTreeKeyWhole) == 1 && memcmp(old, kTreeKeyStart, kTreeKeyTag) == 0) {
    result = TreeModify(tree, old, oldLength, item, key, length, item, 1);
  } else {
    result = TreeInsert(tree, key, length, 0, 1);
  }
  return result == 1 ? KV_OK : KV_ERR_WRITE;
}

// Creator and flags must stay out of this test, since a header read from a 34-byte key has
// neither.
int DbHeaderCompare(const DbHeader *a, const DbHeader *b) {
  return a->magic != b->magic || a->version != b->version || a->counter != b->counter ||
         strncmp(a->timestamp, b->timestamp, DB_HEADER_TIME_TEXT) != 0;
}

char *DbHeaderDescribe(const DbHeader *h, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  bool creator = DbHeaderHasCreator(h->version);
  // The longest text is 9 + 10 + 2 characters and a NUL, 22 bytes, which fits in these 26.
  char creatorText[DB_HEADER_CREATOR + 16] = "";
  if (creator) snprintf(creatorText, sizeof creatorText, "creator: %s; ", h->creator);
  snprintf(buffer, size, "%c%c format %c.%c; %smodified: %s; counter: %lu%s%s",
           static_cast<char>(h->magic >> 8), static_cast<char>(h->magic & 0xff),
           static_cast<char>(h->version >> 8), static_cast<char>(h->version & 0xff), creatorText,
           h->timestamp, static_cast<unsigned long>(h->counter),
           !creator ? "" : (h->flags & DB_HEADER_PUBLISHED) ? "; published" : "; unpublished",
           !creator ? "" : (h->flags & DB_HEADER_WEBSYNCABLE) ? "; websyncable" : "; NOT websyncable");
  return buffer;
}

KVStatus DbHeaderTouch(DbHeader *header, FILE *file) {
  if (!header) return KV_ERR_PARAM;
  KVStatus st = DbHeaderRead(header, file, DB_HEADER_TYPE_DICT);
  if (st != KV_OK) return st;
  // The caller's header keeps the new counter and time even if the write fails. The tree copy is
  // not updated here, so it differs from the file until DbHeaderStoreInTree is called with this
  // header.
  header->counter++;
  NowText(header->timestamp);
  return DbHeaderWrite(header, file, DB_HEADER_TYPE_DICT);
}

KVStatus DbHeaderPublish(FILE *file, TreeHandle *tree) {
  return ChangeFlags(file, tree, DB_HEADER_PUBLISHED, 0);
}

KVStatus DbHeaderSetWebsyncable(FILE *file, TreeHandle *tree) {
  return ChangeFlags(file, tree, DB_HEADER_WEBSYNCABLE, 0);
}

// Leaves the other bits alone: flags 0x03 become 0x01, still published.
KVStatus DbHeaderClearWebsyncable(FILE *file, TreeHandle *tree) {
  return ChangeFlags(file, tree, 0, DB_HEADER_WEBSYNCABLE);
}
