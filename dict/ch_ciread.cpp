// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_ciread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <unordered_map>

#include "core/ch_lru.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciindex.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "storage/cache_file.h"
#include "storage/ch_tree.h"
#include "storage/file_stamp.h"
#include "storage/file_watch.h"

namespace {

// The flags and switches the texts at a position are formatted with.
struct Formatting {
  int flags = 0;
  DictHideFlags switches{};
  bool operator==(const Formatting &o) const {
    return flags == o.flags && memcmp(&switches, &o.switches, sizeof switches) == 0;
  }
};

Formatting FormattingNow() {
  Formatting f;
  memset(&f.switches, 0, sizeof f.switches);
  f.flags = CI_FMT_NO_FREQ | CI_FMT_AS_STORED;
  if (!OptDictStyleFlag(OPT_QUERY) && !OptDictHideSFEquiv(OPT_QUERY)) f.flags |= CI_FMT_ALL_FORMS;
  DictHideFlagsInit(&f.switches);
  return f;
}

// The formatting as the Convert index keeps it.
std::string FormattingBytes(const Formatting &f) {
  std::string bytes(reinterpret_cast<const char *>(&f.flags), sizeof f.flags);
  bytes.append(reinterpret_cast<const char *>(&f.switches), sizeof f.switches);
  return bytes;
}

struct Found {
  std::vector<long> positions;
  std::vector<char> marks;
};

struct Texts {
  std::string headword, pinyin;
  KVStatus status = KV_OK;
};

// How many of each are remembered; past that, the one asked least recently
// is forgotten to make room.
constexpr size_t kFoundMax = 8192;   // pinyin look-ups
constexpr size_t kTextsMax = 32768;  // entries' texts
constexpr size_t kFirstsMax = 65536; // first characters

// Everything kept between calls; `usable` false remembers nothing.
struct Kept {
  bool usable = false;
  CiTreeStamp tree;
  std::string dataPath;
  FileStamp data;      // of dataPath when it was last checked
  FileWatchMark watch; // taken just before the stamps were read
  Formatting formatting;
  FILE *file = nullptr;          // the data file, opened on first use
  FileStamp fileStamp;           // of the open file
  DbRecSpan map;                 // the open file mapped, while it has the stamps' size
  TreeHandle *index = nullptr;   // open while a hold lasts
  LruMap<std::string, Found> found{kFoundMax};
  LruMap<long, Texts> texts{kTextsMax};
  LruMap<long, uint32_t> firsts{kFirstsMax};
};
Kept kept;

// The Convert index (ch_ciindex.h).  It stays mapped while it was made from
// the files as they are (kept's stamps); `live` says the reads may use it
// now (kept usable, the stamps the index's), `texts` that its texts were
// formatted as kept's are.  An index found missing, stale or damaged is
// made again after a Convert, a step at each idle tick (CiReadIdle).
struct IndexMaker;
struct IndexState {
  bool enabled = true;
  CiIndex index;
  std::string path;       // of the mapped index
  bool live = false, texts = false;
  FileStamp triedData, triedTree;  // the stamps an open was last tried for
  std::string triedFormatting;
  bool wanted = false;    // missing, stale or damaged for the files as they are
  std::unique_ptr<IndexMaker> maker;
  // The index whose cache folder was last rid of the other indexes (those
  // of libraries used no more, of names made by an earlier program).
  std::string othersGoneFor;
  // The entries the last look-up of this Convert found (their texts are
  // read next): positions and entry numbers.
  int found = 0;
  long foundPositions[256];
  int64_t foundEntries[256];
};
IndexState ix;

// The entry number of the position in the index: among those the last
// look-up found, else by the index's hash.
int64_t IndexEntryAt(long position) {
  for (int i = 0; i < ix.found; i++)
    if (ix.foundPositions[i] == position) return ix.foundEntries[i];
  return CiIndexEntryAt(&ix.index, position);
}

int holds = 0;
uint64_t generation = 1;
std::vector<CiReadRecord> *recorder = nullptr;

// The tree's handle is only kept while a hold lasts (the pool may be
// remade between calls).
void CloseIndex() {
  if (kept.index) {
    TreeClose(kept.index);
    kept.index = nullptr;
  }
}

void CloseDataFile() {
  DbRecUnmap(&kept.map);
  if (kept.file) {
    fclose(kept.file);
    kept.file = nullptr;
  }
}

void CloseFiles() {
  CloseDataFile();
  CloseIndex();
}

void Forget() {
  generation++;
  ix.live = ix.texts = false;
  ix.found = 0;
  CloseFiles();
  kept.usable = false;
  kept.tree = CiTreeStamp();
  kept.dataPath.clear();
  kept.data = FileStamp();
  kept.found.Clear();
  kept.texts.Clear();
  kept.firsts.Clear();
}

// The cidian's data file beside its tree.
std::string DataPathBeside(const std::string &treePath) {
  size_t slash = treePath.rfind('/');
  const char *name = CZYDatabaseNameForLoc(CZY_CIDIAN, nullptr);
  while (name && *name == '/') ++name;
  if (slash == std::string::npos || !name) return std::string();
  return treePath.substr(0, slash + 1) + name;
}

// Whether what is kept surely still fits the files: the watch on their
// folder (storage/file_watch.h) saw nothing there since the stamps were
// read, the tree is found at the same path and the options the look-ups
// follow are the same.
bool StillTheSame(const Formatting &formatting, const char *path) {
  if (!kept.usable || !path || kept.tree.path != path) return false;
  if ((OptPinyinIndexFlag(OPT_QUERY) ? 1 : 0) != kept.tree.variants || !(formatting == kept.formatting)) return false;
  return FileWatchNewsSince(kept.watch, path, kept.dataPath.c_str()) == FILE_WATCH_QUIET;
}

// After the stamps were read again: keeps the index mapped while it was
// made from the files as they are and is the file it was (not replaced or
// damaged since), else maps the one in the cache folder; says whether the
// reads may use it and whether it is wanted (missing, stale, damaged or
// made under other options).
void SyncIndex() {
  ix.live = ix.texts = false;
  ix.found = 0;
  if (!ix.enabled || !kept.usable) return;
  FileStamp tree = CiTreeFileStamp(kept.tree);
  std::string formatting = FormattingBytes(kept.formatting);
  if (ix.index.file.map) {
    FileStamp self;
    bool same = ix.index.file.header.sources[0] == kept.data && ix.index.file.header.sources[1] == tree &&
                FileStampOfPath(ix.path.c_str(), &self) && self == ix.index.file.self;
    if (!same) {
      CiIndexClose(&ix.index);
      ix.triedData = ix.triedTree = FileStamp();  // the index file itself changed: look at it again
      ix.triedFormatting.clear();
    }
  }
  if (!ix.index.file.map) {
    // Tried already for these files and options: as it was found then.
    if (ix.triedData == kept.data && ix.triedTree == tree && ix.triedFormatting == formatting) return;
    ix.triedData = kept.data;
    ix.triedTree = tree;
    ix.triedFormatting = formatting;
    char path[KV_PATH_MAX];
    FileStamp sources[2] = {kept.data, tree};
    ix.wanted = false;
    if (!CiIndexPath(kept.dataPath.c_str(), path, sizeof path)) return;
    ix.path = path;
    if (!CiIndexOpen(path, sources, &ix.index)) {
      ix.wanted = true;
      return;
    }
  }
  ix.live = true;
  ix.texts = ix.index.formatting == formatting;
  ix.wanted = !ix.texts;
}

// Whether what is kept still fits the files on disk and the options; when
// not, forgets it and starts afresh.  Nothing is remembered for files
// changed within the settle time (storage/file_stamp.h): a later write in
// the same clock tick could leave their stamps as they are; nor when the
// watch saw the cidian's own files touched since their stamps were read.
void Check() {
  Formatting formatting = FormattingNow();
  char path[KV_PATH_MAX];
  bool found = CiTreePathNow(path, sizeof path);  // as CiTreeStampNow finds it, without looking at the disk
  if (!StillTheSame(formatting, found ? path : nullptr)) {
    bool touched = !kept.usable || FileWatchNewsSince(kept.watch, kept.tree.path.c_str(), kept.dataPath.c_str()) ==
                                       FILE_WATCH_TOUCHED;
    // The mark first, so that what happens after the stamps are read is reported.
    FileWatchMark watch = FileWatchMarkNow(found ? path : nullptr);
    CiTreeStamp tree;
    bool usable = CiTreeStampNow(&tree);
    FileStamp data;
    std::string dataPath = usable ? DataPathBeside(tree.path) : std::string();
    if (usable) usable = !dataPath.empty() && FileStampOfPath(dataPath.c_str(), &data);
    bool settled = usable && FileStampSettled(CiTreeFileStamp(tree)) && FileStampSettled(data);
    if (!settled || touched || !kept.usable || !(tree == kept.tree) || !(data == kept.data) ||
        dataPath != kept.dataPath || !(formatting == kept.formatting)) {
      Forget();
      kept.usable = settled;
      if (settled) {
        kept.tree = std::move(tree);
        kept.data = data;
        kept.dataPath = std::move(dataPath);
      }
      kept.formatting = formatting;
    }
    kept.watch = watch;
    SyncIndex();
  }
}

// Outside a hold each call checks for itself.
void CheckUnlessHeld() {
  if (holds == 0) Check();
}

void Record(char kind, const char *pinyin, int maximum, int exactFirst, long position) {
  CiReadRecord r;
  r.kind = kind;
  if (pinyin) r.pinyin = pinyin;
  r.maximum = maximum;
  r.exactFirst = exactFirst;
  r.position = position;
  recorder->push_back(std::move(r));
}

// The data file, open; nullptr when it cannot be opened.  A file kept open
// is only used while it is the one the stamps were taken of.  While it is,
// it is also mapped (read-only, the stamps' size) and records are read from
// the mapping: the stamps are checked before the reads, so a file changed or
// shortened since is closed and opened afresh, never read past its end.
FILE *DataFile() {
  if (kept.file && kept.usable && kept.fileStamp == kept.data) return kept.file;
  CloseDataFile();
  FILE *file = CZYOpenDatabase(CZY_CIDIAN, "rb");
  if (!file) return nullptr;
  // Each record is read after a seek, which empties the buffer: a small one.
  setvbuf(file, nullptr, _IOFBF, 1024);
  FileStamp opened;
  FileStampOfStream(file, &opened);
  kept.file = file;
  kept.fileStamp = opened;
  if (kept.usable && opened == kept.data) DbRecMapStream(file, opened.size, &kept.map);
  return file;
}

// Formats the entry at the position with the flags into the out texts,
// without a target text.
KVStatus ReadEntry(FILE *data, long position, int flags, char *headword, size_t headwordSize, char *pinyin,
                   size_t pinyinSize, const DictHideFlags *switches) {
  KVStatus status =
      data == kept.file && kept.map.data
          ? CiFormatTextsAtSpan(kept.map, position, flags, headword, headwordSize, pinyin, pinyinSize, switches)
          : CiFormatTextsAtPos(data, position, flags, headword, headwordSize, pinyin, pinyinSize, switches);
  if (status == KV_ERR_MEM_FULL) return status;
  return status == KV_OK ? KV_OK : KV_ERR_READ;
}

void CopyOut(char *out, size_t size, std::string_view text) {
  if (out && size) Utf8CopyWhole(out, size, text.data(), text.size());
}

// Reads the entry's headword and pinyin as CiReadHeadwordAndPinyin gives
// them (whole, as far as its buffers go).
KVStatus ReadTexts(FILE *data, long position, char *headword, size_t headwordSize, char *pinyin,
                   size_t pinyinSize) {
  headword[0] = pinyin[0] = 0;
  KVStatus status =
      ReadEntry(data, position, kept.formatting.flags, headword, headwordSize, pinyin, pinyinSize, nullptr);
  if (status == KV_OK) RemoveParenthesized(pinyin);
  return status;
}

// The first character of a headword read as stored, 0 when none.
uint32_t FirstOf(const char *first) {
  int length = 0;
  int decoded = Utf8Decode(first, &length);
  return decoded > 0 ? static_cast<uint32_t>(decoded) : 0;
}

// Reads the first character of the entry's stored headword as
// CiFirstCharsOfEntries does (0: none); KV_ERR_MEM_FULL without memory.
KVStatus ReadFirst(FILE *data, long position, uint32_t *cp) {
  // Hanzi are never hidden here: the characters are what is wanted.
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  switches.hideHanzi = 0;
  char first[5];
  *cp = 0;
  KVStatus status =
      ReadEntry(data, position, CI_FMT_AS_STORED | CI_FMT_STOP_AFTER_HEADWORD, first, sizeof first, nullptr, 0, &switches);
  if (status == KV_OK) *cp = FirstOf(first);
  return status;
}

// ReadTexts and ReadFirst of an entry in the mapped data file, on the
// maker's thread, with the formatting given: the same texts, or KV_ERR_EOB
// when the entry's text is too long to be read there (a step reads it).
KVStatus ReadOffMain(const DbRecSpan &data, const Formatting &formatting, long position, char *headword,
                     size_t headwordSize, char *pinyin, size_t pinyinSize, uint32_t *cp) {
  headword[0] = pinyin[0] = 0;
  *cp = 0;
  KVStatus texts = CiFormatTextsAtSpanOffMain(data, position, formatting.flags, headword, headwordSize, pinyin,
                                              pinyinSize, formatting.switches);
  if (texts == KV_ERR_EOB || texts == KV_ERR_MEM_FULL) return texts;
  if (texts == KV_OK) RemoveParenthesized(pinyin);
  DictHideFlags switches = formatting.switches;
  switches.hideHanzi = 0;
  char first[5];
  KVStatus status = CiFormatTextsAtSpanOffMain(data, position, CI_FMT_AS_STORED | CI_FMT_STOP_AFTER_HEADWORD, first,
                                               sizeof first, nullptr, 0, switches);
  if (status == KV_ERR_EOB || status == KV_ERR_MEM_FULL) return status;
  if (status == KV_OK) *cp = FirstOf(first);
  return texts == KV_OK ? KV_OK : KV_ERR_READ;
}

// ---- making the Convert index --------------------------------------------------------------------
constexpr int kTreeKeyMax = 200;  // as the tree walk of CiFindByPinyinInTree takes keys

// An index being made for the files and options as they were when it began.
struct IndexMaker {
  FileStamp data, tree;
  std::string dataPath, treePath, path, formatting;
  CiIndexBuilder builder;
  bool keysRead = false;
  std::string lastKey;        // where the keys read so far end
  uint32_t lastItem = 0;
  std::vector<int64_t> todo;  // the entries' positions, ascending once sorted
  size_t next = 0;            // the next entry to read
  bool sorted = false;
  bool laidOut = false;       // the body laid out, to be written at the next step
  CiIndexBody body;
  bool written = false;       // to be mapped at the next step
  // The formatting the texts are read with (the options' as they were when
  // the maker began, which `formatting` holds as bytes).
  Formatting textFormatting;
  // Between idle steps, once the keys are read, the rest of the work runs
  // on a thread of its own: the positions sorted, the entries read from the
  // data file mapped there, the index laid out, written, mapped and
  // checked.  It touches the maker's own data only (no reporter, no option,
  // no global: the texts' formatting is given), which the steps leave alone
  // until it has finished; the steps only look whether it has, and take
  // over what it made.  It stops early, for a step to go on with, at an
  // entry whose text is too long to read without a document (read at that
  // step, the thread then begun again), and when the data file cannot be
  // mapped or is no longer the one the maker began with.  A maker given up
  // meanwhile stops it (`stop`, looked at after each entry) and waits for it.
  enum class Stopped { kDone, kLongEntry, kNoMap, kNoMemory };
  std::thread worker;
  std::atomic<bool> workerDone{false}, stop{false};
  Stopped workerStopped = Stopped::kDone;
  bool workerWritten = false;
  bool workerOpened = false;  // and mapped and checked into `opened`
  bool entriesHere = false;   // the entries read at the steps (no mapping)
  CiIndex opened;
  ~IndexMaker() {
    stop.store(true, std::memory_order_relaxed);
    if (worker.joinable()) worker.join();
    if (workerOpened) CiIndexClose(&opened);
  }
};

// Lays the body out and writes it: false when either failed.
bool LayOutAndWrite(CiIndexBuilder *builder, const std::string &formatting, const std::string &dataPath,
                    const std::string &treePath, const FileStamp &data, const FileStamp &tree,
                    const std::string &path) {
  builder->formatting = formatting;
  CiIndexBody body;
  if (CiIndexLayOut(builder, &body) != KV_OK) return false;
  // The gathered keys and texts (megabytes) are given back here, on this
  // thread.  (Assigning an empty builder would keep the strings' room, to
  // be given back by the step that ends the maker.)
  { CiIndexBuilder spent = std::move(*builder); }
  const char *paths[2] = {dataPath.c_str(), treePath.c_str()};
  FileStamp sources[2] = {data, tree};
  return CiIndexWriteBody(&body, path.c_str(), paths, sources) == KV_OK;
}

bool StartMaker() {
  if (!kept.usable || !ix.enabled) return false;
  char path[KV_PATH_MAX];
  if (!CiIndexPath(kept.dataPath.c_str(), path, sizeof path)) {
    ix.wanted = false;  // no cache folder: not to be made for these files
    return false;
  }
  auto m = std::make_unique<IndexMaker>();
  m->data = kept.data;
  m->tree = CiTreeFileStamp(kept.tree);
  m->dataPath = kept.dataPath;
  m->treePath = kept.tree.path;
  m->formatting = FormattingBytes(kept.formatting);
  m->textFormatting = kept.formatting;
  m->path = path;
  // Room for what the steps gather, judged from the files' sizes with some
  // to spare (a cidian's tree holds a pinyin key per 230 bytes or so, its
  // texts take about a quarter of the data file): a container that grew by
  // doubling would copy megabytes and fault their pages in within one step.
  // Room not written to costs address space only.
  size_t treeBytes = (size_t)std::max<int64_t>(m->tree.size, 0), dataBytes = (size_t)std::max<int64_t>(m->data.size, 0);
  size_t keys = treeBytes / 128 + 1024;
  CiIndexBuilder &b = m->builder;
  b.keyOffsets.reserve(keys + 1);
  b.abcOffsets.reserve(keys + 1);
  b.items.reserve(keys);
  b.thirds.reserve(keys);
  b.keyBytes.reserve(treeBytes / 16);
  b.abc.reserve(treeBytes / 8);
  m->todo.reserve(keys);
  b.positions.reserve(keys);
  b.textOffsets.reserve(keys + 1);
  b.status.reserve(keys);
  b.firsts.reserve(keys);
  b.text.reserve(dataBytes / 2);
  ix.maker = std::move(m);
  return true;
}

// An idle step reads the slices' clock (TimeSliceNow) and stops taking on
// work with its margin left (TimeSliceEnd): in the tick a share of the
// tick's own slice, between events a slice of its own.  The steps look at
// the clock after each key (and each entry, when they read the entries);
// between events the shell runs them one after another (CiReadIdleWanted).
//
// The pinyin keys of the tree, in its order, from where the last step
// stopped, until the slices' clock reaches `until` (a key at least): 1 all
// read, 0 more to read, -1 they cannot
// be (the walk could not go on, or a key is longer than a key can be: the
// tree walk stops there, the index could not).
int ReadKeys(IndexMaker &m, TimeSliceClock::time_point until) {
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_CIDIAN, nullptr), 'r', nullptr);
  if (!tree) return -1;
  uint8_t got[kTreeKeyMax + 1];
  uint32_t item = 0;
  int r;
  if (m.lastKey.empty()) {
    uint8_t type = CI_KEY_PINYIN;
    r = TreeFind(tree, &type, 1, &item);
  } else {
    // Back at the last key read, and on past it.
    item = m.lastItem;
    r = TreeFindItem(tree, m.lastKey.data(), (int)m.lastKey.size(), &item);
    uint32_t at = 0;
    int n = TreeKeyLenOrZero(tree);
    bool there = r != -1 && r != -3 && n == (int)m.lastKey.size() && TreeCurr(tree, &at) >= 0 && at == m.lastItem;
    if (there) TreeKey(tree, got, sizeof got);
    if (!there || memcmp(got, m.lastKey.data(), (size_t)n) != 0) {
      TreeClose(tree);
      return -1;
    }
    r = TreeNext(tree, &item);
  }
  char text[CI_PINYIN_OUT];
  int result = 1;
  for (long read = 0; r != -1 && r != -3; read++) {
    int n = TreeKeyLenOrZero(tree);
    if (n == 0) {
      result = -1;
      break;
    }
    TreeKey(tree, got, sizeof got);
    if (got[0] != CI_KEY_PINYIN) break;
    int third = -1;
    bool walks = n >= 2 && n <= kTreeKeyMax && CiUnpackAbcKey(text, got, n, sizeof text, &third) > 0;
    if (TreeCurr(tree, &item) < 0) {
      result = -1;
      break;
    }
    CiIndexAddKey(&m.builder, got, std::min(n, kTreeKeyMax), item, walks ? text : nullptr, walks ? third : -1);
    m.todo.push_back((int64_t)item);
    if (TimeSliceNow() >= until) {
      if (n > kTreeKeyMax) {
        result = -1;  // not kept whole: cannot be found again
        break;
      }
      m.lastKey.assign(reinterpret_cast<const char *>(got), (size_t)n);
      m.lastItem = item;
      TreeClose(tree);
      return 0;
    }
    r = TreeNext(tree, &item);
  }
  if (r == -1) result = -1;
  TreeClose(tree);
  return result;
}

// What the last step did, for the figures of a step's time by its kind.
const char *lastStepKind = "";
void Did(const char *kind) { lastStepKind = kind; }

// The maker's thread (IndexMaker::worker): the positions sorted, each kept
// once; the entries from `next` on read from the data file, mapped here;
// then laid out, written, mapped and checked.
void MakeOffMain(IndexMaker *m) {
  using Stopped = IndexMaker::Stopped;
  m->workerStopped = Stopped::kDone;
  if (!m->sorted) {
    std::sort(m->todo.begin(), m->todo.end());
    m->todo.erase(std::unique(m->todo.begin(), m->todo.end()), m->todo.end());
    m->sorted = true;
  }
  if (m->next < m->todo.size()) {
    // A mapping of its own: the steps' (kept.map) may be unmapped meanwhile.
    FILE *file = fopen(m->dataPath.c_str(), "rb");
    FileStamp opened;
    DbRecSpan span;
    bool mapped = file && FileStampOfStream(file, &opened) && opened == m->data &&
                  DbRecMapStream(file, opened.size, &span);
    if (file) fclose(file);
    if (!mapped) {
      m->workerStopped = Stopped::kNoMap;
      return;
    }
    char headword[CI_HEADWORD_OUT * 4], pinyin[CI_PINYIN_OUT * 4];
    while (m->next < m->todo.size()) {
      if (m->stop.load(std::memory_order_relaxed)) break;
      long position = (long)m->todo[m->next];
      uint32_t cp = 0;
      KVStatus status =
          ReadOffMain(span, m->textFormatting, position, headword, sizeof headword, pinyin, sizeof pinyin, &cp);
      if (status == KV_ERR_EOB || status == KV_ERR_MEM_FULL) {
        m->workerStopped = status == KV_ERR_EOB ? Stopped::kLongEntry : Stopped::kNoMemory;
        break;
      }
      CiIndexAddEntry(&m->builder, position, status == KV_OK, headword, pinyin, cp);
      m->next++;
    }
    DbRecUnmap(&span);
    if (m->next < m->todo.size()) return;
  }
  if (m->stop.load(std::memory_order_relaxed)) return;
  // The positions (megabytes) are given back here too.
  { std::vector<int64_t> spent = std::move(m->todo); }
  m->todo = std::vector<int64_t>();
  m->next = 0;
  m->workerWritten =
      LayOutAndWrite(&m->builder, m->formatting, m->dataPath, m->treePath, m->data, m->tree, m->path);
  FileStamp sources[2] = {m->data, m->tree};
  m->workerOpened = m->workerWritten && CiIndexOpen(m->path.c_str(), sources, &m->opened);
  m->laidOut = true;
}

// A maker's thread that has done its work, joined at the next step that
// retires one, or when the program ends.
struct Retired {
  std::thread thread;
  ~Retired() {
    if (thread.joinable()) thread.join();
  }
};
Retired retired;

void Retire(std::thread &&thread) {
  if (retired.thread.joinable()) retired.thread.join();
  retired.thread = std::move(thread);
}

// Reads the entry at `next` at a step (through DataFile, as the reads do):
// false without memory.
bool ReadEntryHere(IndexMaker &m, FILE *data) {
  char headword[CI_HEADWORD_OUT * 4], pinyin[CI_PINYIN_OUT * 4];
  long position = (long)m.todo[m.next];
  uint32_t cp = 0;
  KVStatus status = ReadTexts(data, position, headword, sizeof headword, pinyin, sizeof pinyin);
  if (status == KV_ERR_MEM_FULL || ReadFirst(data, position, &cp) == KV_ERR_MEM_FULL) return false;
  CiIndexAddEntry(&m.builder, position, status == KV_OK, headword, pinyin, cp);
  m.next++;
  return true;
}

// One step of making, until the slices' clock reaches `until`; true when
// the maker is done with (the index made and mapped, or given up).  Between
// idle steps the steps read the keys (the tree is the main thread's) and
// leave the rest to the maker's thread; a make in one go (`whole`) does it
// all here, and waits for a thread it finds begun.
bool MakeStep(IndexMaker &m, TimeSliceClock::time_point until, bool whole) {
  if (!kept.usable || !(kept.data == m.data) || !(CiTreeFileStamp(kept.tree) == m.tree) ||
      FormattingBytes(kept.formatting) != m.formatting)
    return Did("given up"), true;  // the files or options changed: SyncIndex says whether to begin again
  if (m.written) {
    // Mapped (and checked) a tick after it was written.
    Did("mapped");
    FileStamp sources[2] = {m.data, m.tree};
    CiIndexClose(&ix.index);
    ix.found = 0;
    if (CiIndexOpen(m.path.c_str(), sources, &ix.index)) {
      ix.path = m.path;
      ix.live = true;
      ix.texts = ix.index.formatting == m.formatting;
    }
    return true;
  }
  if (!m.keysRead) {
    Did("keys");
    int read = ReadKeys(m, whole ? TimeSliceClock::time_point::max() : until);
    if (read < 0) ix.wanted = false;
    if (read != 0) m.keysRead = read > 0;
    return read < 0;
  }
  // What the thread works on is read only when no thread is begun (a
  // finished one published it before saying it was done).
  auto entriesLeft = [&m] { return m.next < m.todo.size() || !m.sorted; };
  if (m.worker.joinable() || (!whole && !m.laidOut && !(m.entriesHere && entriesLeft()))) {
    if (!m.worker.joinable()) {
      m.workerDone.store(false, std::memory_order_relaxed);
      IndexMaker *maker = &m;
      m.worker = std::thread([maker] {
        MakeOffMain(maker);
        maker->workerDone.store(true, std::memory_order_release);
      });
      return Did("thread begun"), false;
    }
    if (!whole && !m.workerDone.load(std::memory_order_acquire)) return Did("waiting for the thread"), false;
    Did("thread joined");
    // Between idle steps the thread, done, may still be ending (its own
    // buffers given back): it is joined at a later step, not waited for.
    if (!whole) Retire(std::move(m.worker));
    else m.worker.join();
    switch (m.workerStopped) {
      case IndexMaker::Stopped::kNoMemory:
        return true;
      case IndexMaker::Stopped::kNoMap:
        m.entriesHere = true;  // read at the steps from here on
        return false;
      case IndexMaker::Stopped::kLongEntry: {
        // That entry read here; the thread is begun again at the next step.
        FILE *data = DataFile();
        return !data || !ReadEntryHere(m, data);
      }
      case IndexMaker::Stopped::kDone:
        break;
    }
    ix.wanted = false;  // made, or not to be made for these files (no cache folder, a write failed)
    if (!m.workerWritten) return true;
    if (m.workerOpened) {  // mapped and checked on the thread: taken over as it is
      CiIndexClose(&ix.index);
      ix.found = 0;
      ix.index = m.opened;
      m.opened = CiIndex();
      m.workerOpened = false;
      ix.path = m.path;
      ix.live = true;
      ix.texts = ix.index.formatting == m.formatting;
      return true;
    }
    m.written = true;
    return false;
  }
  if (!m.sorted) {
    std::sort(m.todo.begin(), m.todo.end());
    m.todo.erase(std::unique(m.todo.begin(), m.todo.end()), m.todo.end());
    m.sorted = true;
  }
  if (!m.laidOut) {
    if (m.next < m.todo.size()) {
      Did("entries");
      FILE *data = DataFile();
      if (!data) return true;
      while (m.next < m.todo.size()) {
        if (!ReadEntryHere(m, data)) return true;
        if (m.next < m.todo.size() && !whole && TimeSliceNow() >= until) return false;
      }
      // Laid out at a step of its own (on the maker's thread between idle
      // steps).
      return false;
    }
    // Laid out in one step, written in the next.
    Did("laid out");
    m.builder.formatting = m.formatting;
    if (CiIndexLayOut(&m.builder, &m.body) != KV_OK) {
      ix.wanted = false;
      return true;
    }
    m.laidOut = true;
    { CiIndexBuilder spent = std::move(m.builder); }
    m.todo.clear();
    m.todo.shrink_to_fit();
    return false;
  }
  Did("written");
  const char *paths[2] = {m.dataPath.c_str(), m.treePath.c_str()};
  FileStamp sources[2] = {m.data, m.tree};
  ix.wanted = false;  // made, or not to be made for these files (no cache folder, a write failed)
  if (CiIndexWriteBody(&m.body, m.path.c_str(), paths, sources) != KV_OK) return true;
  m.written = true;
  m.body = CiIndexBody();
  return false;
}

}  // namespace

KVStatus CiReadHeadwordAndPinyin(long position, char *headword, size_t headwordSize, char *pinyin,
                                 size_t pinyinSize) {
  if (headword && headwordSize) headword[0] = 0;
  if (pinyin && pinyinSize) pinyin[0] = 0;
  if (recorder) Record('e', nullptr, 0, 0, position);
  CheckUnlessHeld();
  if (ix.texts) {
    int64_t entry = IndexEntryAt(position);
    if (entry >= 0) {
      std::string_view h, p;
      if (!CiIndexTexts(&ix.index, entry, &h, &p)) return KV_ERR_READ;
      CopyOut(headword, headwordSize, h);
      CopyOut(pinyin, pinyinSize, p);
      return KV_OK;
    }
  }
  if (kept.usable) {
    if (const Texts *known = kept.texts.Find(position)) {
      CopyOut(headword, headwordSize, known->headword);
      CopyOut(pinyin, pinyinSize, known->pinyin);
      return known->status;
    }
  }
  FILE *data = DataFile();
  if (!data) return KV_ERR_FNF;
  // Read whole (as the callers' buffers allow at most) and remembered.
  char fullHeadword[CI_HEADWORD_OUT * 4], fullPinyin[CI_PINYIN_OUT * 4];
  KVStatus status = ReadTexts(data, position, fullHeadword, sizeof fullHeadword, fullPinyin, sizeof fullPinyin);
  if (status == KV_ERR_MEM_FULL) return status;
  if (kept.usable) kept.texts.Insert(position) = Texts{fullHeadword, fullPinyin, status};
  if (status == KV_OK) {
    CopyOut(headword, headwordSize, fullHeadword);
    CopyOut(pinyin, pinyinSize, fullPinyin);
  }
  return status;
}

int CiFirstCharsOfEntries(uint32_t *codePoints, int capacity, const long *positions, int count) {
  if (!codePoints || !positions || capacity <= 0) return 0;
  CheckUnlessHeld();
  int n = 0;
  for (int i = 0; i < count && n < capacity; i++) {
    if (recorder) Record('f', nullptr, 0, 0, positions[i]);
    if (ix.texts) {
      int64_t entry = IndexEntryAt(positions[i]);
      if (entry >= 0) {
        if (uint32_t cp = ix.index.firsts[entry]) codePoints[n++] = cp;
        continue;
      }
    }
    if (kept.usable) {
      if (const uint32_t *known = kept.firsts.Find(positions[i])) {
        if (*known) codePoints[n++] = *known;
        continue;
      }
    }
    FILE *data = DataFile();
    if (!data) break;
    uint32_t cp = 0;
    if (ReadFirst(data, positions[i], &cp) == KV_ERR_MEM_FULL) break;
    if (kept.usable) kept.firsts.Insert(positions[i]) = cp;
    if (cp) codePoints[n++] = cp;
  }
  return n;
}

int CiReadFindByPinyin(const char *pinyin, long *positions, int maximum, int exactFirst, char *marks) {
  if (!pinyin || !positions || maximum <= 0) return 0;
  if (recorder) Record('p', pinyin, maximum, exactFirst, -1);
  CheckUnlessHeld();
  if (ix.live && maximum <= 256) {
    int n = CiIndexFindByPinyin(&ix.index, pinyin, positions, maximum, exactFirst, marks, ix.foundEntries);
    memcpy(ix.foundPositions, positions, (size_t)n * sizeof(long));
    ix.found = n;
    return n;
  }
  std::string key;
  if (kept.usable) {
    key = std::to_string(maximum) + (exactFirst ? "e" : "o") + pinyin;
    if (const Found *known = kept.found.Find(key)) {
      int n = (int)known->positions.size();
      if (n > 0) {
        memcpy(positions, known->positions.data(), (size_t)n * sizeof(long));
        if (marks) memcpy(marks, known->marks.data(), (size_t)n);
      }
      return n;
    }
  }
  std::vector<char> got((size_t)maximum);
  int n;
  if (holds > 0 && kept.usable) {
    if (!kept.index) kept.index = TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_CIDIAN, nullptr), 'r', nullptr);
    n = kept.index ? CiFindByPinyinInTree(kept.index, pinyin, positions, maximum, exactFirst, got.data()) : 0;
  } else {
    n = CiFindByPinyinCore(pinyin, positions, maximum, exactFirst, nullptr, got.data());
  }
  if (n < 0) n = 0;
  if (marks) memcpy(marks, got.data(), (size_t)n);
  if (kept.usable) {
    Found &f = kept.found.Insert(key);
    f.positions.assign(positions, positions + n);
    f.marks.assign(got.begin(), got.begin() + n);
  }
  return n;
}

CiReadHold::CiReadHold() {
  if (holds++ == 0) {
    ix.found = 0;
    if (recorder) Record('h', nullptr, 0, 0, -1);
    Check();
  }
}

CiReadHold::~CiReadHold() {
  if (--holds == 0) CloseIndex();
}

void CiReadForget() { Forget(); }

uint64_t CiReadGeneration() {
  CheckUnlessHeld();
  return kept.usable && !recorder ? generation : 0;
}

void CiReadSetRecorder(std::vector<CiReadRecord> *records) { recorder = records; }

// The index is mapped and its cache folder not yet rid of the others.
static bool OthersLeft() { return ix.live && !ix.path.empty() && ix.path != ix.othersGoneFor; }

void CiReadIdle(double budgetMs) {
  if (holds == 0 && !recorder && OthersLeft()) {
    const char *keep = ix.path.c_str();
    CacheFileRemoveOthers("convertindex", &keep, 1);
    ix.othersGoneFor = ix.path;
  }
  if (holds > 0 || recorder || !ix.enabled || (!ix.maker && !ix.wanted)) return;
  Did("checked");
  Check();
  if (!ix.maker && (!ix.wanted || !StartMaker())) return;
  if (MakeStep(*ix.maker, TimeSliceEnd(budgetMs), false)) ix.maker.reset();
}

const char *CiReadLastIdleStepKind() { return lastStepKind; }

bool CiReadIdleWanted() { return holds == 0 && !recorder && ix.enabled && (ix.maker || ix.wanted || OthersLeft()); }

KVStatus CiReadMakeIndex() {
  if (holds > 0 || !ix.enabled) return KV_NOT_OK;
  Check();
  if (ix.live && ix.texts) return KV_OK;
  if (!ix.maker && !StartMaker()) return KV_NOT_OK;
  while (!MakeStep(*ix.maker, {}, true)) {
  }
  ix.maker.reset();
  return ix.live && ix.texts ? KV_OK : KV_NOT_OK;
}

void CiReadUseIndex(bool on) {
  ix.enabled = on;
  ix.maker.reset();
  ix.triedData = ix.triedTree = FileStamp();
  ix.triedFormatting.clear();
  if (!on) CiIndexClose(&ix.index);
  Forget();
}

bool CiReadIndexInUse() {
  CheckUnlessHeld();
  return ix.texts;
}
