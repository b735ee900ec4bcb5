// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_dict.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_band.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "storage/db_rec.h"
#include "storage/file_stamp.h"
#include "storage/file_watch.h"
#include "storage/tree_heap.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/twxt_rec.h"
#include "textmodel/wj_icu.h"

namespace {

const char kLogName[] = "modification_log.kivaro";
constexpr int kDateLength = 10;                 // "%04d-%02d-%02d"
constexpr size_t kSummaryRoomMin = 20;
// DictSaveEntry takes a zero in this byte to mean that the record has no time stamp yet.
constexpr int kStampThirdByte = 3;              // flags[1..5] hold the stamp
constexpr int kCommandOpenFile = 1;             // "f"
constexpr int kCommandCopy = 46;
constexpr int kCommandCopyClose = 47;
constexpr int kCommandWebSearch = 82;

// Has the signature of a DictSummaryWriter but ignores the flag and the hide switches. It stands
// in for both writers, so the two pointers below are never null and can be called without a check.
KVStatus FirstLineSummary(FILE *data, long position, char *out, size_t size, int, const DictHideFlags *) {
  return DbRecReadLine(data, position, out, size);
}

DictSummaryWriter gCidianSummary = FirstLineSummary;
DictSummaryWriter gYinghanSummary = FirstLineSummary;

}  // namespace

// The memset matters beyond tidiness: the zero stamp bytes in flags are what makes DictSaveEntry
// stamp the record with the current time. A caller who wants to keep an older stamp fills
// flags[1..5] after this call.
void DictSaveRequestInit(DictSaveRequest *request, Wenjian *entry, TreeHandle *tree, FILE *data, int kind) {
  if (!request) return;
  memset(request, 0, sizeof *request);
  request->entry = entry;
  request->tree = tree;
  request->data = data;
  request->kind = kind;
  request->flags[0] = DB_REC_VALID | DB_REC_MARK;
  request->magic = KV_MAGIC;
}

// ---- data files -------------------------------------------------------------------------

KVStatus DictDataFileCreate(const char *path, const DbHeader *header, FILE **out) {
  if (out) *out = nullptr;
  if (!path || !header || !out) return KV_ERR_PARAM;
  // O_EXCL makes the open fail when the path exists, so the remove() further down can only delete
  // a file that this call created itself.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return KV_ERR_CREATE;
  FILE *file = fdopen(fd, "w+b");
  if (!file) {
    close(fd);
    return KV_ERR_CREATE;
  }
  // The array covers everything before the first record: 60 + 4 = 64 zero bytes, with 60 stored in
  // the first two as 0x00 0x3C. DictDataStart later reads that 60 and arrives at offset 64. The
  // identity header is then written into the zeroed room.
  uint8_t start[DICT_HEADER_LENGTH + 4] = {};
  KVPutU16BE(start, DICT_HEADER_LENGTH);
  KVStatus st = fwrite(start, 1, sizeof start, file) == sizeof start ? KV_OK : KV_ERR_WRITE;
  if (st == KV_OK) st = DbHeaderWrite(header, file, DB_HEADER_TYPE_DICT);
  if (st != KV_OK) {
    fclose(file);
    remove(path);
    return st;
  }
  *out = file;
  return KV_OK;
}

// The length is checked before the final seek, so a damaged header cannot send the reader far into
// the file. On success the stream stands at the first record and the caller can read on from
// there.
long DictDataStart(FILE *data) {
  uint16_t h = 0;
  if (!data || fseek(data, 0, SEEK_SET) != 0 || KVReadU16BE(data, &h) != KV_OK) return -1;
  if (h > DICT_HEADER_LENGTH_MAX) return -1;
  if (fseek(data, h + 4L, SEEK_SET) != 0) return -1;
  return h + 4L;
}

// ---- reading ------------------------------------------------------------------------------

KVStatus DictAppendFlatDbRec(Wenjian *text, FILE *data, long position, uint8_t *flags) {
  Twxt *t = WjTwxt(text);
  if (!t || !data) return KV_ERR_PARAM;
  TwxtSeekEnd(t);
  return DbRecReadToTwxt(t, data, position, flags);
}

namespace {

// The standard data files stay open between record reads (a character's
// description reads one record per character: an open, a read and a close
// for each cost more than the read).  A kept stream is used again only
// while the file at the same path still has the stamp it had when opened
// (the folder's watch answers that without a system call while nothing
// there changes) and that stamp had settled; a file that changed, was
// replaced or shortened is opened afresh, and one too fresh to trust is
// read once and closed as before.  Reads of one file are serialised.
//
// A kept file is also mapped read-only, its size as its stamp gave it, and
// records are read from the mapping: no seek or read call per record.  The
// stamp check before each read makes a changed file opened and mapped
// afresh, so a file shortened since is never touched through the old
// mapping; where mapping fails the stream is read.
struct KeptDataFile {
  // Held for the whole of a read, not just for the lookup, since the stream position and the
  // mapping are shared by all threads that read this kind.
  std::mutex lock;
  // Compared on each read, because the folder of a kind's file can differ from one call to the
  // next. A different path counts as a different file even when the stamp would match.
  std::string path;
  FILE *file = nullptr;
  // Its data pointer is null when mapping failed or nothing is kept; ReadKeptRecord then reads the
  // stream instead.
  DbRecSpan map;
  FileStamp stamp;
  FileWatchMark mark;
};
KeptDataFile gKeptData[CZY_KIND_COUNT];

// Where DataFileOpen looks for the name: the folder of its location, else
// the dictionary folder.
bool DataFilePathOf(const char *name, char *path, size_t size) {
  // Answers false when the full path does not fit, and never gives back a shortened path. In the
  // dictionary-folder case the name is put directly behind the folder text, so the room needed is
  // both lengths plus one byte for the terminator.
  if (!name) return false;
  DbLoc *location = CZYLocForFileName(name);
  if (location) return CZYJoinPath(path, location->folder, name) == KV_OK;
  if (GetKivaroPath(path, size, PATH_DICT) != KV_OK) return false;
  size_t used = strlen(path);
  return used + strlen(name) + 1 <= size && StrLCopy(path + used, name, size - used) < size - used;
}

// Leaves the slot as if it had never been used; the null file is what tells the next
// ReadKeptRecord to open again. The caller must hold the slot's lock, because another thread could
// be reading through the mapping removed here.
void CloseKept(KeptDataFile *kept) {
  DbRecUnmap(&kept->map);
  if (kept->file) fclose(kept->file);
  kept->file = nullptr;
  kept->path.clear();
  kept->stamp = FileStamp();
}

}  // namespace

// Takes the locks one after another, so it waits for a read in progress on each kind before
// closing that file. The next read simply opens its file again.
void DictForgetKeptDataFiles() {
  for (KeptDataFile &kept : gKeptData) {
    std::lock_guard<std::mutex> hold(kept.lock);
    CloseKept(&kept);
  }
}

namespace {

// A record of the kind's data file read by `stream` from an open stream or
// by `span` from the kept file's mapping (see KeptDataFile).
template <typename FromStream, typename FromSpan>
KVStatus ReadKeptRecord(int kind, const FromStream &stream, const FromSpan &span) {
  // The caller passes the same read in two forms, and just one of them runs per call: span when
  // the kept file is mapped, stream otherwise. Both must therefore give the same result for the
  // same position.
  char path[KV_PATH_MAX];
  if (kind < 0 || kind >= CZY_KIND_COUNT || !DataFilePathOf(CZYDatabaseName(kind), path, sizeof path)) {
    // Not one of the standard files: opened for this read only.
    FILE *data = DataFileOpen(CZYDatabaseName(kind), "rb");
    if (!data) return KV_ERR_FNF;
    KVStatus st = stream(data);
    fclose(data);
    return st;
  }
  KeptDataFile &kept = gKeptData[kind];
  std::lock_guard<std::mutex> hold(kept.lock);
  if (kept.file && (kept.path != path || !FileWatchStillStamped(path, kept.stamp, &kept.mark))) CloseKept(&kept);
  if (!kept.file) {
    // The mark is taken before the open, so a change made between the two steps falls after the
    // mark and can still be noticed. Taken afterwards, it would cover a change that the opened
    // stream does not have.
    FileWatchMark mark = FileWatchMarkNow(path);
    FILE *data = DataFileOpen(CZYDatabaseName(kind), "rb");
    if (!data) return KV_ERR_FNF;
    FileStamp stamp;
    // A file whose stamp cannot be read or has not settled is served once and closed. Nothing has
    // been stored in the slot at this point, so the next call starts from the beginning.
    if (!FileStampOfStream(data, &stamp) || !FileStampSettled(stamp)) {
      KVStatus st = stream(data);
      fclose(data);
      return st;
    }
    kept.file = data;
    kept.path = path;
    kept.stamp = stamp;
    kept.mark = mark;
    DbRecMapStream(data, stamp.size, &kept.map);
  }
  if (kept.map.data) return span(kept.map);
  return stream(kept.file);
}

}  // namespace

KVStatus DictReadRecordText(int kind, long position, char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  // Emptied before anything can fail, so a missing data file leaves an empty string rather than
  // the caller's old bytes.
  buffer[0] = 0;
  return ReadKeptRecord(
      kind, [&](FILE *data) { return DbRecReadLine(data, position, buffer, size); },
      [&](const DbRecSpan &map) { return DbRecReadLineSpan(map, position, buffer, size); });
}

KVStatus DictReadRecord(int kind, long position, DbRecTarget *target) {
  if (!target) return KV_ERR_PARAM;
  return ReadKeptRecord(
      kind, [&](FILE *data) { return DbRecRead(target, data, position, nullptr); },
      [&](const DbRecSpan &map) { return DbRecReadSpan(target, map, position, nullptr); });
}

namespace {
size_t recordStringBuffer = size_t{1} << 16;
}  // namespace

// A small value lets a test force the second, byte-by-byte pass of DictReadRecordString with a
// short record. Zero restores 65536.
void DictReadRecordStringBufferForTest(size_t bytes) { recordStringBuffer = bytes ? bytes : size_t{1} << 16; }

KVStatus DictReadRecordString(int kind, long position, std::string *text) {
  if (!text) return KV_ERR_PARAM;
  text->clear();
  // Read into a buffer first (a record's text nearly always fits); only a
  // text that fills it is read again byte by byte into the string.
  thread_local std::vector<char> buffer;
  // The buffer belongs to the thread and stays allocated between calls, so repeated reads do not
  // allocate again. The resize on each call picks up a size changed by the test hook.
  buffer.resize(recordStringBuffer);
  DbRecTarget target;
  DbRecTargetBuffer(&target, buffer.data(), buffer.size(), -1);
  const KVStatus st = DictReadRecord(kind, position, &target);
  // KV_ERR_EOB means that the record did not fit. For any other status, errors included, the bytes
  // that did arrive are handed over together with that status.
  if (st != KV_ERR_EOB) {
    text->assign(buffer.data(), target.used);
    return st;
  }
  // The string is still empty here, since the first pass wrote only to the buffer, so the second
  // pass can append the record from its first byte without doubling anything.
  DbRecTargetSink(
      &target,
      [](void *sink, uint8_t byte) {
        static_cast<std::string *>(sink)->push_back(static_cast<char>(byte));
        return KV_OK;
      },
      text);
  return DictReadRecord(kind, position, &target);
}

// Opens a stream of its own instead of using the kept one. A position that cannot be read gives
// KV_NOT_OK, the same answer as a record whose valid bit is clear; only a missing file is told
// apart.
KVStatus DictEntryExists(int kind, long position) {
  FILE *data = DataFileOpen(CZYDatabaseName(kind), "rb");
  if (!data) return KV_ERR_FNF;
  int bit = 0;
  KVStatus st = DbRecReadValidBit(data, position, &bit);
  fclose(data);
  return st == KV_OK && bit ? KV_OK : KV_NOT_OK;
}

long DictLookupKey(const uint8_t *key, int length, int kind, Uses *uses, KVStatus *status) {
  // Set to failure first, so that each early return reports KV_ERROR without further code. It
  // becomes KV_OK once the tree has answered, which lets a caller tell "no such key" from "index
  // not readable" although both return -1.
  if (status) *status = KV_ERROR;
  if (!key || length <= 0) return -1;
  DbLoc *location = uses ? UUDbLoc(uses) : nullptr;
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(kind, location), 'r', uses);
  if (!tree) return -1;
  uint32_t item = 0;
  int r = TreeFind(tree, key, length, &item);
  TreeClose(tree);
  if (r == -1) return -1;
  if (status) *status = KV_OK;
  // Only 2 is an exact match. Other answers leave the item unused, since it would belong to a
  // different key.
  return r == 2 ? static_cast<long>(item) : -1;
}

// Discards the status of the lookup, so -1 covers a null or unusable serial, an absent entry and
// an unreadable index alike.
long DictSerialPosition(int kind, const char *serial, Uses *uses) {
  uint8_t key[DICT_SERIAL_KEY_MAX];
  int length = serial ? CiMakeSerialKey(key, sizeof key, serial, (int)strlen(serial)) : 0;
  if (length <= 0) return -1;
  return DictLookupKey(key, length, kind, uses, nullptr);
}

// Takes over the page, so the caller must not use it after the call. The document is cleared only
// once the status is known to be good, which keeps its old text on failure. The serial must not be
// null when the status is KV_OK.
KVStatus DictShowEntryPage(Wenjian *document, Wenjian *page, KVStatus status, const char *serial) {
  if (status != KV_OK) {
    WjFree(page);
    return KV_NOT_OK;
  }
  WjClear(document);
  WjCopyAll(document, page);
  WjFree(page);
  Uses *uses = WjUses(document);
  int length = CiMakeSerialKey(UUKeyBuffer(uses), UU_KEY_SIZE, serial, (int)strlen(serial));
  if (length > 0) UUSetKeyLength(uses, (unsigned)length);
  return KV_OK;
}

KVStatus DictFormatBySerial(int kind, Wenjian *target, const char *serial, int flags,
                            const DictHideFlags *switches, DictEntryFormatProc format) {
  // The index is searched before the data file is opened, so an unknown serial number costs no
  // open. The stream is closed here after format returns, so format must not keep it.
  long position = DictSerialPosition(kind, serial, nullptr);
  if (position < 0) return KV_NOT_OK;
  FILE *data = CZYOpenDatabase(kind, "rb");
  if (!data) return KV_ERR_FNF;
  KVStatus status = format(target, data, position, flags, switches);
  fclose(data);
  return status;
}

// The band's line buffer must be set up by the caller. With fromSecondLine zero the search goes on
// from the cursor, so a repeated call finds the next band with the same code. After KV_NOT_OK the
// band may still hold the last line tried.
KVStatus DictFindBand(Wenjian *entry, Band *band, int kind, int code, int fromSecondLine) {
  if (kind == 3 || code == B_NONE) return KV_NOT_OK;
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  if (!entry || !band->line || band->size == 0) return KV_ERR_PARAM;
  if (fromSecondLine) {
    WjRewind(entry);
    if (WjNextLine(entry) != KV_OK) return KV_NOT_OK;
  }
  char line[DICT_LINE_MAX];
  while (WjPos(entry) < WjLength(entry)) {
    WjGetLineNoNewline(entry, line, sizeof line);
    if (*Utf8SkipSpace(line) == 0) continue;
    StrLCopy(band->line, line, band->size);
    if (BandParse(band, kind == 2 ? BAND_SIDE_EC : BAND_SIDE_CE, 1) != KV_OK) continue;
    // Tested before the rule band, so a search for B_HR itself succeeds at the first rule instead
    // of ending there with KV_NOT_OK.
    if (band->code == code) return KV_OK;
    if (band->code == B_HR) return KV_NOT_OK;
  }
  return KV_NOT_OK;
}

// Cuts a fixed number of bytes off the front of the title, depending on the kind. For kind 3, a
// title of 20 bytes yields its last 3, and one of 17 bytes or fewer yields an empty string. The
// answer points into the caller's buffer or is the title itself, so it must not outlive either.
const char *DictTitleKey(Wenjian *text, int kind, char *buffer, size_t size) {
  const char *title = WjTitle(text);
  size_t skip;
  switch (kind) {
    case 3: case 50: skip = 17; break;
    case 4: skip = 22; break;
    case 9: skip = 20; break;
    case 49: skip = 18; break;
    default: return title;
  }
  if (!buffer || size == 0) return title;
  StrLCopy(buffer, strlen(title) > skip ? title + skip : "", size);
  return buffer;
}

// ---- characters and readings ------------------------------------------------------------------

int ZiCharsForSyllableIn(uint16_t syllable, uint32_t *chars, int capacity, Uses *uses) {
  if (!chars || capacity <= 0) return 0;
  uint8_t key[5];
  int tone = syllable & PINYIN_TONE_MASK;
  // A syllable whose tone field equals PINYIN_NO_TONE gets a tone key. One whose tone field is 0
  // gets a syllable key with the PINYIN_NO_TONE bits put in, and other tones go into the key
  // unchanged.
  if (tone == PINYIN_NO_TONE)
    ZiMakeToneKey(key, syllable, 0);
  else
    ZiMakeSyllableKey(key, tone == 0 ? static_cast<uint16_t>(syllable | PINYIN_NO_TONE) : syllable, 0);
  DbLoc *location = uses ? UUDbLoc(uses) : nullptr;
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_ZIDIAN, location), 'r', uses);
  if (!tree) return 0;
  int count = 0;
  uint32_t item = 0;
  int r = TreeFind(tree, key, sizeof key, &item);
  if (r == -1) ReportTreeError(tree, "zafs", 1);
  bool simple = OptSimpleForm(2) != 0;
  // Unlike DictLookupKey, the walk also starts from the inexact answers 1 and 3. That is harmless
  // because each key is compared with the wanted one before its item is used.
  while ((r == 1 || r == 2 || r == 3) && count < capacity) {
    uint8_t found[TREE_KEY_MAX];
    r = TreeKey(tree, found, sizeof found);
    if (r != 1) {
      if (r == -1) ReportTreeError(tree, "zafs", 2);
      break;
    }
    // The first three bytes of the key decide whether it still belongs to the syllable; the last
    // two may differ from one character to the next. The first mismatch ends the walk, which
    // relies on the tree giving its keys in order.
    if (memcmp(found, key, 3) != 0) break;
    // An item can carry both form bits, and then it is listed whichever form the option selects.
    // Items without the wanted bit are passed over and do not use up capacity.
    if ((simple && (item & ZI_ITEM_SIMPLE)) || (!simple && (item & ZI_ITEM_FULL))) chars[count++] = ZiItemChar(item);
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  return count;
}

int ZiCharsForSyllable(uint16_t syllable, uint32_t *chars, int capacity) {
  return ZiCharsForSyllableIn(syllable, chars, capacity, nullptr);
}

// The filter runs on the list after capacity has limited it, so characters beyond the first
// `capacity` matches are not considered, even when the filter removes some.
int ZiCharsForSyllableFiltered(uint16_t syllable, uint32_t *chars, int capacity, Uses *uses) {
  int n = ZiCharsForSyllableIn(syllable, chars, capacity, uses);
  return static_cast<int>(HanziFilterList(chars, static_cast<size_t>(n)));
}

// The readings come from the first line of the character's entry, which begins with the character
// itself; that one character is skipped and the rest is parsed as a pinyin list. Failures of any
// kind give 0, the same as a character without readings.
int ZiReadingsOfChar(uint32_t codePoint, uint16_t *codes, int capacity, int strip) {
  if (!codes || capacity <= 0) return 0;
  KVStatus st = KV_OK;
  long position = ZiAskIndex(codePoint, &st);
  if (position < 0) return 0;
  char line[DICT_LINE_MAX];
  if (DictReadRecordText(CZY_ZIDIAN, position, line, sizeof line) != KV_OK) return 0;
  if (strip) BandAbridge(line);
  const char *p = line;
  if (Utf8Next(&p) <= 0) return 0;
  int n = ZiParsePinyinList(p, capacity, codes, nullptr);
  return n < 0 ? 0 : n;
}

// ---- summaries ---------------------------------------------------------------------------------

void DictSetSummaryWriters(DictSummaryWriter cidian, DictSummaryWriter yinghan) {
  gCidianSummary = cidian ? cidian : FirstLineSummary;
  gYinghanSummary = yinghan ? yinghan : FirstLineSummary;
}

namespace {

// The data files the summaries read, kept open from one call to the next
// (the pane asks for summaries at every pointer move) while the file at the
// path keeps the stamp it had when it was opened, which must be settled (see
// storage/file_stamp.h): a write to the file, by this program or another,
// or a file put in its place, is then seen by the next call.  One thread at
// a time uses them; another opens its own stream.
struct KeptData {
  std::string path;
  FileStamp stamp;
  FileWatchMark watch;  // taken just before the file was opened
  FILE *file = nullptr;
  // The stream's pages: owned and freed by the stream, named here too since
  // the C library's own record of the stream is hidden from leak checkers.
  void *pages = nullptr;
};
KeptData keptData[3];  // by kind
std::mutex keptDataLock;

// The assignment also clears `pages`, which points at memory that fclose has just released through
// PagedClose.
void CloseKept(KeptData *kept) {
  if (kept->file) fclose(kept->file);
  *kept = KeptData();
}

// The stream of a kept data file: positioned reads of the descriptor through
// a few pages kept in memory, so that reading a record costs no seek and,
// when the record was read lately, no read.  The pages go with the stream.
struct PagedFile {
  // Sixteen pages of 4096 bytes keep up to 64 KiB of the file in memory for each open stream.
  static constexpr size_t kPage = 4096;
  static constexpr int kPages = 16;
  int fd = -1;
  off64_t at = 0, size = 0;
  struct Page {
    // -1 marks a page that has never been filled. Wanted numbers come from a position that is
    // never negative, so such a page cannot match by accident.
    off64_t number = -1;
    size_t length = 0;
    uint64_t used = 0;
    char bytes[kPage];
  };
  Page pages[kPages];
  uint64_t clock = 0;

  // Finds the page or reads it over the one used longest ago. `used` is 0 for a page never filled
  // and at least 1 afterwards, so empty pages are taken before any filled one is replaced. The
  // pointer is good only until the next call, which may reuse the page.
  const Page *Get(off64_t number) {
    Page *free = &pages[0];
    for (Page &p : pages) {
      if (p.number == number) {
        p.used = ++clock;
        return &p;
      }
      if (p.used < free->used) free = &p;
    }
    size_t got = 0;
    while (got < kPage) {
      // pread may return fewer bytes than asked for, so reading goes on until the page is full or
      // a read gives 0. A page left shorter than 4096 bytes is how PagedRead recognises the end of
      // the file.
      ssize_t r = pread(fd, free->bytes + got, kPage - got, number * (off64_t)kPage + (off64_t)got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return nullptr;
      if (r == 0) break;
      got += (size_t)r;
    }
    free->number = number;
    free->length = got;
    free->used = ++clock;
    return free;
  }
};

// Copies page by page. At position 5000 the first page is number 1 with offset 904, so a full page
// supplies at most 4096 - 904 = 3192 bytes before the loop moves on to page 2. Returning 0 tells
// the C library that the file has ended.
ssize_t PagedRead(void *cookie, char *buffer, size_t size) {
  PagedFile *f = static_cast<PagedFile *>(cookie);
  size_t done = 0;
  while (done < size) {
    const PagedFile::Page *page = f->Get(f->at / (off64_t)PagedFile::kPage);
    // Bytes already copied are delivered first; the failure is reported only when there is nothing
    // to deliver.
    if (!page) return done ? (ssize_t)done : -1;
    size_t offset = (size_t)(f->at % (off64_t)PagedFile::kPage);
    if (offset >= page->length) break;  // the end of the file
    size_t n = std::min(size - done, page->length - offset);
    memcpy(buffer + done, page->bytes + offset, n);
    done += n;
    f->at += (off64_t)n;
  }
  return (ssize_t)done;
}

int PagedSeek(void *cookie, off64_t *offset, int whence) {
  PagedFile *f = static_cast<PagedFile *>(cookie);
  // An unknown whence becomes -1 and falls into the same EINVAL branch as a target before the
  // start of the file. SEEK_END uses the size recorded at opening, not the present size of the
  // file.
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->size : -1;
  if (base < 0 || base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  f->at = base + *offset;
  *offset = f->at;
  return 0;
}

// Runs when the stream is closed with fclose. It gives back both the descriptor and the pages, so
// neither may be released separately once PagedStream has succeeded.
int PagedClose(void *cookie) {
  PagedFile *f = static_cast<PagedFile *>(cookie);
  int rc = close(f->fd);
  delete f;
  return rc;
}

// A read-only stream on the open descriptor (taken over), else NULL; *pages
// gets the stream's pages.
FILE *PagedStream(int fd, off64_t size, void **pages) {
  PagedFile *f = new (std::nothrow) PagedFile;
  if (!f) return nullptr;
  *pages = f;
  f->fd = fd;
  f->size = size;
  cookie_io_functions_t io = {PagedRead, nullptr, PagedSeek, PagedClose};
  FILE *stream = fopencookie(f, "rb", io);
  // The descriptor is left open here, because PagedFile does not close it when deleted. It still
  // belongs to the caller, who closes it on this path.
  if (!stream) {
    delete f;
    return nullptr;
  }
  // A small buffer: each record is read after a seek, which empties it.
  setvbuf(stream, nullptr, _IOFBF, 1024);
  return stream;
}

// The data file of the kind: the kept stream (*kept set), else one of its
// own for the caller to close, else NULL (reported).
FILE *SummaryData(int kind, bool locked, bool *kept) {
  *kept = false;
  char path[KV_PATH_MAX];
  // Without the lock the kept slots may not even be looked at, so the caller gets a private
  // stream. The same holds for kinds that have no slot.
  if (!locked || kind < 0 || kind >= 3 || CZYDatabasePath(kind, path, sizeof path) != KV_OK)
    return CZYOpenDatabase(kind, "rb");
  KeptData &k = keptData[kind];
  FileStamp now;
  if (k.file && k.path == path && FileWatchStillStamped(path, k.stamp, &k.watch)) {
    // An earlier read may have left the end-of-file or error flag set on the shared stream; a new
    // caller must not take that for its own result.
    clearerr(k.file);
    *kept = true;
    return k.file;
  }
  CloseKept(&k);
  // Kept only when what was opened is the file at that path, settled.
  FileWatchMark watch = FileWatchMarkNow(path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  FileStamp opened;
  // The stamp of the descriptor is compared with that of the path after opening. If another file
  // was put at the path in between, the two differ and the stream is not kept.
  if (fd >= 0 && FileStampOfDescriptor(fd, &opened) && FileStampSettled(opened) && FileStampOfPath(path, &now) &&
      now == opened) {
    void *pages = nullptr;
    if (FILE *data = PagedStream(fd, (off64_t)opened.size, &pages)) {
      k.pages = pages;
      k.path = path;
      k.stamp = opened;
      k.watch = watch;
      k.file = data;
      *kept = true;
      return data;
    }
  }
  // Reached with an open descriptor when the stamps did not agree or the stream could not be made;
  // in both cases nothing else owns it.
  if (fd >= 0) close(fd);
  return CZYOpenDatabase(kind, "rb");
}

}  // namespace

// Waits for the lock, unlike DictEntrySummaries, which only tries it. A summary in progress on a
// kept stream therefore finishes before the stream is closed.
void DictCloseKeptFiles() {
  std::lock_guard<std::mutex> hold(keptDataLock);
  for (KeptData &k : keptData) CloseKept(&k);
}

KVStatus DictEntrySummaries(int kind, const long *positions, int count, char *buffer, size_t size, int flag) {
  if (!buffer || size == 0 || (!positions && count > 0)) return KV_ERR_PARAM;
  buffer[0] = 0;
  // The lock must last until the final read, since the kept stream is shared. A thread that fails
  // to get it does not wait, but works with its own stream and closes it at the end.
  std::unique_lock<std::mutex> hold(keptDataLock, std::try_to_lock);
  bool kept = false;
  FILE *data = SummaryData(kind, hold.owns_lock(), &kept);
  if (!data) return KV_ERR_FNF;
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  // Any kind other than CZY_YINGHAN is given to the cidian writer.
  DictSummaryWriter writer = kind == CZY_YINGHAN ? gYinghanSummary : gCidianSummary;
  size_t used = 0;
  for (int i = 0; i < count; i++) {
    // The separator takes 4 bytes. The check at the end of the loop guarantees at least 20 bytes
    // here, so it fits whole and leaves 16 or more for the summary. The check on the next line can
    // thus only stop the first entry, when size is 1.
    if (i > 0) used += static_cast<size_t>(KVSnprintf(buffer + used, size - used, " \xE2\x96\xA1"));
    if (size - used < 2) break;
    writer(data, positions[i], buffer + used, size - used, flag, &switches);
    // The writer's status is ignored and the length is measured from the text it left. The byte at
    // `used` is already a terminator before the call, so a writer that wrote nothing adds 0 and
    // the separators still show one place per entry.
    used += strlen(buffer + used);
    if (size - used < kSummaryRoomMin) break;
  }
  if (!kept) fclose(data);
  return KV_OK;
}

// ---- saving and freeing -------------------------------------------------------------------------

long DictSaveEntry(DictSaveRequest *request) {
  KV_CHECK_OR_RETURN(request, -1);
  if (!request->entry || !request->tree || !request->data) return -1;
  uint8_t *flags = request->flags;
  // Only kinds 0 to 2 are stamped with the time, and only if the caller has not supplied a stamp.
  // DB_REC_SAVED is added along with a fresh stamp, and just for records marked valid.
  if (flags[kStampThirdByte] == 0 && request->kind >= 0 && request->kind <= 2) {
    char now[DB_HEADER_TIME_TEXT];
    if (!TimeZuluNow(now, sizeof now) || TimePackZulu(now, flags + 1) != KV_OK) return -1;
    flags[0] |= DB_REC_STAMP;
    if (flags[0] & DB_REC_VALID) flags[0] |= DB_REC_SAVED;
  }
  // Normalization can change the number of bytes, so it has to come before the size is measured.
  // Otherwise the block requested from the heap might not match the text written into it.
  if (WjNormalizeNFC(request->entry) != KV_OK) {
    static int stop = 0;
    ReportWarningText("Dictionary entry cannot be saved", "because normalization failed.", &stop);
    return -1;
  }
  flags[0] |= DB_REC_CODED | DB_REC_MARK;
  long length = DbRecCodedSize(WjTwxt(request->entry));
  // Brings the stamp bit into line with the stamp bytes, whatever the caller set. With a stamp the
  // record grows by DB_REC_FLAG_BYTES, without one by the single flag byte.
  if (flags[kStampThirdByte] != 0) {
    flags[0] |= DB_REC_STAMP;
    length += DB_REC_FLAG_BYTES;
  } else {
    flags[0] &= static_cast<uint8_t>(~DB_REC_STAMP);
    length += 1;
  }
  if (length > DICT_RECORD_MAX) {
    static int stop = 0;
    ReportWarningText("Dictionary entry cannot be saved", "because it exceeds the maximum length.", &stop);
    return -1;
  }
  // The length goes in by address, and whatever value the heap leaves there is what DbRecWrite
  // receives. It must not be recomputed between the two calls.
  long position = TreeHeapAlloc(request->tree, request->data, &length);
  if (position <= 0) {
    H_emptyrec(request->tree);
    return -1;
  }
  KVStatus st = DbRecWrite(WjTwxt(request->entry), request->data, position, length, flags);
  if (st != KV_OK) {
    char detail[120];
    snprintf(detail, sizeof detail, "DSR %.100s", StatusMessage(st));
    SorryDatabaseFileError(detail);
    return -1;
  }
  // Pushes the record out of the stream's buffer, so that a reader with its own stream on the file
  // can find it at the returned position.
  fflush(request->data);
  return position;
}

// The block size is read from the record itself, so the position must be the start of a record
// that has not been freed. Each failure is reported before returning, and a length of 0 or less is
// refused before the heap is touched.
KVStatus DictFreeRecord(FILE *data, TreeHandle *tree, long position) {
  if (!data || fseek(data, position, SEEK_SET) != 0) {
    SorryDatabaseFileError("dd seek");
    return KV_ERR_SEEK;
  }
  long length = 0;
  KVStatus st = DbRecReadLength(data, &length);
  if (st != KV_OK) {
    SorryDatabaseFileError("dd len");
    return st;
  }
  if (length <= 0) {
    SorryDatabaseFileError("dd len <= 0");
    return KV_NOT_OK;
  }
  if (TreeHeapFree(tree, data, position, length) != 1) {
    ReportTreeError(tree, "ddr", 1);
    return KV_NOT_OK;
  }
  return KV_OK;
}

// Turns the heap's last error into a message. It has to be called straight after the failed heap
// call, before another one can replace that error.
void H_emptyrec(TreeHandle *tree) {
  const char *what;
  switch (TreeHeapError()) {
    case TREE_HEAP_ERR_TREE: ReportTreeError(tree, "emptyrec", 1); return;
    case TREE_HEAP_ERR_CORRUPT: what = "Index or Data File corrupt"; break;
    case TREE_HEAP_ERR_SEEK: what = "Seek"; break;
    case TREE_HEAP_ERR_READ: what = "Read"; break;
    case TREE_HEAP_ERR_WRITE: what = "Write"; break;
    default: what = "???"; break;
  }
  char detail[100];
  snprintf(detail, sizeof detail, "H_emptyrec -- %s", what);
  SorryDatabaseFileError(detail);
}

// The first line of the log holds the date of the latest entry, and each day's entries follow a
// date line of their own. Text that is empty or starts with a newline is not logged.
void DictLogModification(const char *text) {
  if (!text || !text[0] || text[0] == '\n') return;
  FILE *file = PathOpenUpdate(kLogName);
  if (!file) return;
  char today[32];
  time_t now = time(nullptr);
  struct tm local {};
  KVLocalTime(now, &local);
  snprintf(today, sizeof today, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  char first[kDateLength] = {};
  bool same = fseek(file, 0, SEEK_SET) == 0 && fread(first, 1, kDateLength, file) == kDateLength &&
              memcmp(first, today, kDateLength) == 0;
  if (!same) {
    // The date has a fixed width, so the 11 bytes written here cover the old first line exactly
    // and leave the entries behind it alone. In an empty file they create that line. The seek is
    // also required by C between reading and writing on one stream.
    fseek(file, 0, SEEK_SET);
    fprintf(file, "%s\n", today);
    fseek(file, 0, SEEK_END);
    fprintf(file, "%s\n", today);
  }
  fseek(file, 0, SEEK_END);
  fprintf(file, "%s\n", text);
  fclose(file);
}

// The limit counts bytes, not characters: 10 bytes are accepted and 11 refused. The serial counter
// is reset only after a new prefix has been stored, so a cancelled or refused answer leaves both
// as they were.
void DictSerialPrefixSet(KVStatus dialogStatus, const char *text) {
  if (dialogStatus != KV_OK || !text) return;
  if (strlen(text) > DICT_PREFIX_MAX) {
    char message[80];
    snprintf(message, sizeof message, "Maximum length for serial number prefix is %d.", DICT_PREFIX_MAX);
    GenericError(message, "");
    return;
  }
  DictPrefixSet(text);
  SerialNumberCounterReset();
}

// ---- markup pieces -------------------------------------------------------------------------------

void DictMarkNewEntry(Wenjian *text) {
  WjInsertStr(text,
              "<qov value='+' gloss='\xE2\x80\x9C+\xE2\x80\x9D indicates a new or changed entry (created or edited "
              "by the user)'>");
}

void DictAppendAbbrevButton(Wenjian *text, const void *, const char *before) {
  if (before) WjAppendStr(text, before);
  WjPrintF('N', text, "<qov cmd='%s %s' %s/>open abbreviations help file", UUCommandWord(kCommandOpenFile),
           "abbrev.kivaro", "gloss='press to open the abbreviations help file'");
}

void DictAppendCopyButtons(Wenjian *text, const char *copy, const char *before, int shortForm) {
  if (!copy) return;
  if (before) WjAppendStr(text, before);
  const char *c = UUCommandWord(kCommandCopy), *cc = UUCommandWord(kCommandCopyClose);
  const char *g1 = "gloss='press to copy to clipboard'", *g2 = "gloss='press to copy and close this window'";
  // Two escapes are needed: this one for the text as a command argument inside the brackets, and
  // TagEscapeText for the text shown in the label. The string must live until the last print,
  // since `a` points into it.
  std::string arg = TagEscapeArgument(copy);
  const char *a = arg.c_str();
  if (shortForm) {
    WjPrintF('a', text, "<qov cmd=\"%s [%s]\" %s/>copy", c, a, g1);
    WjPrintF('a', text, " <qov cmd=\"%s [%s]\" %s/>copy/close", cc, a, g2);
  } else {
    WjPrintF('a', text, "<qov cmd=\"%s [%s]\" %s/>copy \xE2\x80\x98%s\xE2\x80\x99 to clipboard", c, a, g1,
             TagEscapeText(copy).c_str());
    WjPrintF('a', text, " <qov cmd=\"%s [%s]\" %s/>copy/close window", cc, a, g2);
  }
}

namespace {

// The index is the engine number that the button passes to DictWebSearch. Names, glosses and the
// first five address slots must therefore stay in the same order.
const char *const kEngineNames[DICT_WEB_ENGINES] = {"Google", "GT", "Baidu", "Bing", "Yahoo"};
const char *const kEngineGlosses[DICT_WEB_ENGINES] = {
    "gloss='press for Google search in your web browser'",
    "gloss='press for Google Translate in your web browser'",
    "gloss='press for Baidu search in your web browser'",
    "gloss='press for Bing search in your web browser'",
    "gloss='press for Yahoo search in your web browser'",
};

}  // namespace

void DictAppendWebSearchButtons(Wenjian *text, const char *search, const char *before, int shortForm) {
  if (!search) return;
  int first = Utf8CharAt(search);
  // Private-use characters have no meaning outside the program's own fonts and data, so a web
  // search for them is pointless. The test comes before the first append, so not even `before` is
  // added to the page.
  if (first > 0 && UniIsPrivateUse(static_cast<uint32_t>(first))) return;
  if (before) WjAppendStr(text, before);
  WjAppendStr(text, "search web");
  if (!shortForm) WjPrintF('a', text, " for \xE2\x80\x98%s\xE2\x80\x99", TagEscapeText(search).c_str());
  WjAppendStr(text, ":");
  std::string arg = TagEscapeArgument(search);
  for (int e = 0; e < DICT_WEB_ENGINES; e++)
    WjPrintF('a', text, " <qov cmd=\"%s [%s] %d\" %s/>%s", UUCommandWord(kCommandWebSearch), arg.c_str(), e,
             kEngineGlosses[e], kEngineNames[e]);
}

// ---- web search -------------------------------------------------------------------------------------

namespace {

// The search addresses; the text follows each, percent-encoded.
char gEngineAddress[DICT_WEB_SLOTS][DICT_WEB_ADDRESS_MAX] = {
    "https://www.google.com/search?ie=UTF-8&oe=UTF-8&q=",
    "https://translate.google.com/?sl=en&tl=zh-CN&op=translate&text=",
    "https://www.baidu.com/s?ie=utf-8&wd=",
    "https://www.bing.com/search?q=",
    "https://search.yahoo.com/search?ei=UTF-8&p=",
    "https://translate.google.com/?sl=zh-CN&tl=en&op=translate&text=",
};
// Restored by DictWebSearchSetAddress when it is given NULL. A built-in address that changes must
// be changed in both tables, or a reset would give something other than the starting state.
const char *const kEngineDefaults[DICT_WEB_SLOTS] = {
    "https://www.google.com/search?ie=UTF-8&oe=UTF-8&q=",
    "https://translate.google.com/?sl=en&tl=zh-CN&op=translate&text=",
    "https://www.baidu.com/s?ie=utf-8&wd=",
    "https://www.bing.com/search?q=",
    "https://search.yahoo.com/search?ei=UTF-8&p=",
    "https://translate.google.com/?sl=zh-CN&tl=en&op=translate&text=",
};

}  // namespace

const char *DictWebSearchAddressOf(int slot) {
  return slot >= 0 && slot < DICT_WEB_SLOTS ? gEngineAddress[slot] : nullptr;
}

// The text to search for is appended directly, so an address must end where the query value
// begins. At most 199 bytes fit beside the terminator. A refused address leaves the slot
// unchanged, and a NULL one passes through the same checks as any other.
KVStatus DictWebSearchSetAddress(int slot, const char *address) {
  if (slot < 0 || slot >= DICT_WEB_SLOTS) return KV_ERR_PARAM;
  if (!address) address = kEngineDefaults[slot];
  if (!StrHasPrefix(address, "https://") && !StrHasPrefix(address, "http://")) return KV_ERR_PARAM;
  if (strlen(address) >= DICT_WEB_ADDRESS_MAX) return KV_ERR_PARAM;
  StrLCopy(gEngineAddress[slot], address, DICT_WEB_ADDRESS_MAX);
  return KV_OK;
}

namespace {
std::string webLinksHost;
}  // namespace

// The pointer refers to the stored string and becomes invalid when DictWebLinksSetHost is next
// called.
const char *DictWebLinksHost() { return webLinksHost.empty() ? nullptr : webLinksHost.c_str(); }

KVStatus DictWebLinksSetHost(const char *host) {
  if (!host || !*host) {
    webLinksHost.clear();
    return KV_OK;
  }
  if (!StrHasPrefix(host, "https://") && !StrHasPrefix(host, "http://")) return KV_ERR_PARAM;
  webLinksHost = host;
  while (!webLinksHost.empty() && webLinksHost.back() == '/') webLinksHost.pop_back();
  return KV_OK;
}

KVStatus DictWebSearchAddress(const char *text, int engine, char *url, size_t size) {
  if (!text || !text[0] || engine < 0 || engine >= DICT_WEB_ENGINES || !url || size == 0) return KV_ERR_PARAM;
  int slot = engine;
  // Google Translate needs a direction, and the first character of the text decides it: an ASCII
  // letter selects slot 1, a Chinese character outside the private-use range slot 5. Text that
  // starts with a digit, a space or punctuation is refused. The other engines use the slot with
  // their own number.
  if (engine == DICT_WEB_TRANSLATE) {
    int first = Utf8CharAt(text);
    if (first > 0 && first < 0x80 && isalpha(first))
      slot = DICT_WEB_TRANSLATE;
    else if (first > 0 && UniIsHanzi(static_cast<uint32_t>(first)) && !UniIsPrivateUse(static_cast<uint32_t>(first)))
      slot = DICT_WEB_TRANSLATE_FROM_CHINESE;
    else
      return KV_ERR_PARAM;
  }
  // The stricter of the two limits applies, and it includes the terminator. With a limit of 100
  // and an address of 30 bytes, 69 escaped bytes fit and 70 are refused. An address is never cut
  // short, but after a refusal url may already hold the engine's part.
  size_t limit = size < static_cast<size_t>(DICT_URL_MAX) ? size : static_cast<size_t>(DICT_URL_MAX);
  size_t n = StrLCopy(url, gEngineAddress[slot], limit);
  if (n >= limit) return KV_ERR_PARAM;
  std::string escaped = UrlEscaped(text);
  if (n + escaped.size() >= limit) return KV_ERR_PARAM;
  memcpy(url + n, escaped.data(), escaped.size());
  url[n + escaped.size()] = 0;
  return KV_OK;
}

KVStatus DictWebSearch(int argc, const char *const *argv) {
  if (argc < 2 || !argv || !argv[0] || !argv[1]) return KV_ERR_PARAM;
  char *end = nullptr;
  long engine = strtol(argv[1], &end, 10);
  // An argument without leading digits is refused, and so is a number outside 0 to 4; an
  // overflowing one becomes a huge value that fails the same range test. Characters after the
  // digits are ignored, so "2x" means engine 2.
  if (end == argv[1] || engine < 0 || engine >= DICT_WEB_ENGINES) return KV_ERR_PARAM;
  char url[DICT_URL_MAX];
  KVStatus st = DictWebSearchAddress(argv[0], static_cast<int>(engine), url, sizeof url);
  if (st != KV_OK) return st;
  OsOpenURL(url);
  return KV_OK;
}

// Also restores the built-in search addresses and clears the web-links host. The files kept by
// DictReadRecord and the size of the string buffer have resets of their own.
void DictResetForTest() {
  DictCloseKeptFiles();
  DictSetSummaryWriters(nullptr, nullptr);
  for (int i = 0; i < DICT_WEB_SLOTS; i++) DictWebSearchSetAddress(i, nullptr);
  DictWebLinksSetHost(nullptr);
}
