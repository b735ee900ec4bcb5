// SPDX-License-Identifier: GPL-3.0-or-later
// Tree handles over the B-tree engine.
#include "storage/ch_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ch_err.h"
#include "storage/cb_ops.h"
#include "storage/cb_pool.h"

namespace {

// Call-site codes for handles that cannot be allocated.
enum { SITE_CREATE = 5821, SITE_OPEN_WRITE = 5822, SITE_OPEN_READ = 5823 };

// The pool is filled in two stages because cbpoolcreate is all-or-nothing while cbpooladd may
// answer fewer than asked. Only these 8 are required; a shortfall in the other 56 just leaves a
// smaller pool.
constexpr int kFirstBuffers = 8;   // must exist, or start-up fails
constexpr int kMoreBuffers = 56;   // as many of these as memory allows
constexpr size_t kFatalText = 256;
constexpr size_t kOpenDetail = 522;

// Doubles as the set-up flag: TreeInitialize returns early when it is set, and TreeTerminate and
// TreeCloseIdle do nothing while it is null.
CbPool *gPool;
// Buffers really obtained, between 8 and 64, as TreeInfoText shows them; 0 before set-up and after
// TreeTerminate.
int gBufferCount;
int gCreateWarningStop;

// Engine results -3..3 map to themselves; anything else is an engine fault.
const int kResultMap[7] = {-3, -2, -1, 0, 1, 2, 3};

// The range test must come before the lookup, since the result is shifted by 3 to index the table:
// -3 reads slot 0, 1 reads slot 4 and 3 reads slot 6.
int MapResult(int result) {
  if (result < -3 || result > 3) {
    ReportErrorText("Unrecognized CBT error value");
    return -1;
  }
  return kResultMap[result + 3];
}

// The engine handle of an open engine tree, or NULL.  A stale or damaged
// handle is reported; NULL and other kinds are not.
CbtHandle *Engine(TreeHandle *tree) {
  if (!tree) return nullptr;
  // The magic is tested before kind or cbt is used, so a damaged record never yields an engine
  // pointer.
  if (tree->magic != KV_MAGIC) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return nullptr;
  }
  return tree->kind == TREE_KIND_CBT ? tree->cbt : nullptr;
}

// Takes ownership of cbt. A null cbt passes through without a report, leaving the failed open for
// the caller to report.
TreeHandle *Wrap(CbtHandle *cbt, int site) {
  if (!cbt) return nullptr;
  TreeHandle *tree = MemNewRecord<TreeHandle>();
  if (!tree) {
    // No record will hold the engine handle, so it has to be closed here or the tree would stay
    // open with nothing left to close it.
    cbclose(cbt);
    SorryNoMemory(site);
    return nullptr;
  }
  tree->kind = TREE_KIND_CBT;
  tree->cbt = cbt;
  return tree;
}

// Passing a null tree makes TreeErrorText skip its handle check and format the engine's current
// error words.
void FatalWithEngineText(long line) {
  char text[kFatalText];
  TreeErrorText(nullptr, text, sizeof text);
  FatalError(text, __FILE__, line);
}

}  // namespace

// ---- the pool -----------------------------------------------------------------------------

void TreeInitialize() {
  if (gPool) return;
  gPool = cbpoolcreate(TREE_BLOCK_SIZE, kFirstBuffers);
  if (!gPool) {
    FatalError("Not enough memory for buffer pool", __FILE__, __LINE__);
    return;
  }
  // cbpooladd answers how many buffers it made, so with memory for only 20 more the engine is told
  // 28, not 64.
  gBufferCount = kFirstBuffers + cbpooladd(gPool, kMoreBuffers);
  int result = cbinit(gPool, gBufferCount, TREE_BLOCK_SIZE);
  if (result < -3 || result > 3) ReportErrorText("Unrecognized CBT error value");
  // Only 1 lets start-up go on. An out-of-range result also lands here, after its own report
  // above.
  if (result != 1) FatalWithEngineText(__LINE__);
}

void TreeTerminate() {
  if (!gPool) return;
  // The engine must shut down before the pool is freed, because closing its trees flushes blocks
  // held in the pool's buffers.
  int result = cbexit();
  if (result < -3 || result > 3) {
    ReportErrorText("Unrecognized CBT error value");
    FatalWithEngineText(__LINE__);
  }
  // Unlike start-up, an in-range result other than -1 is accepted, so 0 still goes on to free the
  // pool.
  if (result == -1) FatalWithEngineText(__LINE__);
  cbpoolfree(gPool);
  // Clearing the pointer makes a second call harmless and lets TreeInitialize build a new pool.
  gPool = nullptr;
  gBufferCount = 0;
}

// Asks for the full 64 buffers in one request, independently of gPool and gBufferCount.
bool TreeUsePrivateEngine() { return cbprivate(kFirstBuffers + kMoreBuffers, TREE_BLOCK_SIZE) == 1; }

void TreeEndPrivateEngine() { cbshared(); }

bool TreePrivateEngine() { return cbprivatehere(); }

char *TreeInfoText(char *buffer, size_t size) {
  if (buffer && size)
    snprintf(buffer, size, "CBT has %lu buffers; block size %lu",
             static_cast<unsigned long>(gBufferCount), static_cast<unsigned long>(TREE_BLOCK_SIZE));
  return buffer;
}

// A null tree is valid and gives the engine's last error. The text needs at most 183 bytes: three
// names of 60, two colons and the terminator, which fits the buffers used in this file.
char *TreeErrorText(TreeHandle *tree, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  if (tree && (tree->magic != KV_MAGIC || tree->kind != TREE_KIND_CBT)) return buffer;
  snprintf(buffer, size, "%.60s:%.60s:%.60s", cbfunctionname(cbErrFunction),
           cberrorname(cbErrNumber), cbcontextname(cbErrContext));
  return buffer;
}

void ReportTreeError(TreeHandle *tree, const char *tag, int number) {
  ReportTreeErrorAt(tree, tag, number, 0);
}

void ReportTreeErrorAt(TreeHandle *tree, const char *tag, int number, long filePos) {
  // The title and text live in static buffers that the pending report points
  // at; a report dropped because one is already pending must leave them alone,
  // or the box would show the later error under the earlier title.
  if (ReportTitledWouldDrop()) return;
  static char title[64];
  static char text[190];
  int n = snprintf(title, sizeof title, "Index (Tree) Error: %s %d", tag ? tag : "", number);
  // snprintf answers the length the title wanted, so more than 63 means it was cut and the
  // position is left out. "TreeOpenFullPath" with number 1 gives 38 characters, leaving 25 for the
  // position.
  if (filePos != 0 && n >= 0 && n <= 63) {
    size_t used = strlen(title);
    snprintf(title + used, sizeof title - used, " fpos = %ld", filePos);
  }
  TreeErrorText(tree, text, sizeof text);
  ReportTitled(title, text);
}

// ---- opening and closing --------------------------------------------------------------------

TreeHandle *TreeOpenRead(const char *path) {
  return path ? Wrap(cbopen(path, nullptr, CB_MODE_READ), SITE_OPEN_READ) : nullptr;
}

TreeHandle *TreeOpenWrite(const char *path) {
  return path ? Wrap(cbopen(path, nullptr, CB_MODE_UPDATE), SITE_OPEN_WRITE) : nullptr;
}

TreeHandle *KivaroTreeCreate(const char *path, int kind) {
  if (kind != TREE_KIND_CBT) {
    // The record keeps a null cbt, so Engine answers null for it and TreeClose frees it without
    // calling the engine.
    ReportWarning("KivaroTreeCreate", &gCreateWarningStop);
    TreeHandle *tree = MemNewRecord<TreeHandle>();
    if (!tree) {
      SorryNoMemory(SITE_CREATE);
      return nullptr;
    }
    tree->kind = kind;
    return tree;
  }
  return path ? Wrap(cbcreate(path, nullptr, TREE_BLOCK_SIZE), SITE_CREATE) : nullptr;
}

TreeHandle *TreeCreateDefault(const char *path) { return KivaroTreeCreate(path, TREE_KIND_CBT); }

TreeHandle *TreeOpenFullPath(const char *path, int mode, int report) {
  TreeHandle *tree = nullptr;
  // An unknown mode reports "TO" even when report is 0; the other failures are reported only on
  // request.
  switch (mode) {
    case 'c': tree = KivaroTreeCreate(path, TREE_KIND_CBT); break;
    case 'w': tree = TreeOpenWrite(path); break;
    case 'r': tree = TreeOpenRead(path); break;
    default: SorryDatabaseFileError("TO"); break;
  }
  if (!tree && report) {
    // While a database-file report is pending a second one is dropped, so
    // after "TO" only the index error below reaches the user.
    char detail[kOpenDetail + 1];
    snprintf(detail, sizeof detail, "(%c) %s", mode, path ? path : "");
    SorryDatabaseFileError(detail);
    ReportTreeError(nullptr, "TreeOpenFullPath", 1);
  }
  return tree;
}

int TreeClose(TreeHandle *tree) {
  if (!tree) return 0;
  KV_CHECK_OR_RETURN(tree, -1);
  int result = 1;
  // Any engine answer but 1 becomes -1, and the record is still freed below. A handle with no
  // engine tree closes with 1.
  if (tree->kind == TREE_KIND_CBT && tree->cbt) result = cbclose(tree->cbt) == 1 ? 1 : -1;
  tree->kind = TREE_KIND_CLOSED;
  tree->cbt = nullptr;
  MemFreeRecord(tree);
  return result;
}

void TreeCloseIdle() {
  if (gPool) cbcloseidle();
}

// ---- wrappers ---------------------------------------------------------------------------------

int TreeFind(TreeHandle *tree, const void *key, int length, uint32_t *item) {
  // The pattern of the wrappers below: a null from Engine gives -1 before the engine is called, so
  // the output argument is left untouched.
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbfind(h, key, length, item)) : -1;
}

int TreeFindItem(TreeHandle *tree, const void *key, int length, uint32_t *item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbfinditem(h, key, length, item)) : -1;
}

int TreeNext(TreeHandle *tree, uint32_t *item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbnext(h, item)) : -1;
}

int TreePrev(TreeHandle *tree, uint32_t *item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbprev(h, item)) : -1;
}

int TreeHead(TreeHandle *tree, uint32_t *item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbhead(h, item)) : -1;
}

int TreeTail(TreeHandle *tree, uint32_t *item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbtail(h, item)) : -1;
}

int TreeCurr(TreeHandle *tree, uint32_t *item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbcurr(h, item)) : -1;
}

int TreeKey(TreeHandle *tree, void *buffer, int size) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbkey(h, buffer, size)) : -1;
}

int TreeKeyLen(TreeHandle *tree, int *length) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbkeylen(h, length)) : -1;
}

int TreeKeyLenOrZero(TreeHandle *tree) {
  int length = 0;
  // Only an exact 1 counts as a key being present. A length of 512 is returned, while 513 gives 0,
  // so callers can size a buffer by TREE_KEY_MAX.
  if (TreeKeyLen(tree, &length) != 1 || length > TREE_KEY_MAX || length < 0) return 0;
  return length;
}

int TreeInsert(TreeHandle *tree, const void *key, int length, uint32_t item, int duplicates) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbinsert(h, key, length, item, duplicates)) : -1;
}

int TreeDelete(TreeHandle *tree, const void *key, int length, uint32_t item) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbdelete(h, key, length, item)) : -1;
}

int TreeModify(TreeHandle *tree, const void *oldKey, int oldLength, uint32_t oldItem,
               const void *newKey, int newLength, uint32_t newItem, int duplicates) {
  CbtHandle *h = Engine(tree);
  return h ? MapResult(cbmodify(h, oldKey, oldLength, oldItem, newKey, newLength, newItem,
                                duplicates))
           : -1;
}

// ---- a new tree loaded at once ----------------------------------------------------------
void TreeRun::Add(const void *key, int length, uint32_t item) {
  if (length < 0) length = 0;
  // The offset is taken before the bytes are appended: adding "ab" then "c" stores offsets 0 and
  // 2. Offsets stay right when bytes_ grows and moves, where pointers would not.
  entries_.push_back({bytes_.size(), length, item});
  const uint8_t *k = static_cast<const uint8_t *>(key);
  if (length > 0) bytes_.insert(bytes_.end(), k, k + length);
}

int TreeRun::LoadInto(TreeHandle *tree, bool uniqueKeys) {
  CbtHandle *h = Engine(tree);
  if (!h) return -1;
  // This pointer holds only while bytes_ is unchanged, so nothing may be added until the loader
  // returns.
  const uint8_t *base = bytes_.data();
  auto keyCompare = [base](const Entry &a, const Entry &b) {
    return cbdefaultcompare(base + a.offset, a.length, base + b.offset, b.length);
  };
  // Sorting a copy leaves entries_ in the order they were added, so the run can be loaded again.
  std::vector<Entry> sorted = entries_;
  // Ties on the key are ordered by item, which puts equal keys side by side; the loop below then
  // needs to compare neighbours only.
  std::sort(sorted.begin(), sorted.end(), [&](const Entry &a, const Entry &b) {
    int c = keyCompare(a, b);
    return c != 0 ? c < 0 : a.item < b.item;
  });
  std::vector<CbBulkEntry> load;
  load.reserve(sorted.size());
  // With uniqueKeys, "ab" with items 5 and 9 returns -1 before the tree is touched.
  for (size_t i = 0; i < sorted.size(); i++) {
    // An equal pair is left to the loader, which refuses it.
    if (uniqueKeys && i > 0 && keyCompare(sorted[i - 1], sorted[i]) == 0 && sorted[i - 1].item != sorted[i].item)
      return -1;
    // The loader's entries borrow key bytes from bytes_ rather than copying them.
    load.push_back({base + sorted[i].offset, sorted[i].length, sorted[i].item});
  }
  return MapResult(cbbulkload(h, load.data(), load.size())) == 1 ? 1 : -1;
}
