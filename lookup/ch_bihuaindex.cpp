// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_bihuaindex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihua.h"
#include "dict/ch_radical.h"
#include "documents/ch_open.h"
#include "lookup/ch_bihuapage.h"
#include "storage/ch_tree.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"
#include "windows/ch_stack.h"
#include "windows/ch_workjob.h"

namespace {

// Works out which strokes of a character description form its radical, and rebuilds the stroke
// index from that knowledge. Marking starts from the description's radical bytes: an explicit
// selection decides at once, otherwise a search goes from matching components down to matching
// stroke classes. The check routine runs this for the radicals of one description and, when given
// a key run, turns the unmarked strokes into radical keys. The rebuild walks the hanzi, gathers
// both kinds of keys in memory, loads them into a temporary tree and renames it over the target. A
// job wrapper adds progress, stopping and a results window.
constexpr uint8_t kMarker = 252, kPassOver = 253, kEnd1 = 254, kEnd2 = 255, kAll = 251;
constexpr int kRadicalDong = 7;    // 二: its first and last horizontal
constexpr int kRadicalWei = 31;    // 囗: first two strokes and the last
constexpr int kRadicalJiu = 134;   // 臼: 2 1 0 0, then 4 0 0 somewhere after

std::string Utf8Of(uint32_t cp) {
  char b[8];
  Utf8EncodeZ(cp, b);
  return b;
}

// Clips to [0, n), so a selection that reaches outside the description marks just the strokes that
// exist. With n = 5, "the last 7" arrives as from = -2, count = 7 and marks 0 to 4.
void MarkRange(uint8_t *marks, int from, int count, int n) {
  for (int k = from; k < from + count; k++)
    if (k >= 0 && k < n) marks[k] = 1;
}

// The stroke selection bytes [from, to) of a marker into marks.
bool MarksFromSelection(const uint8_t *bytes, int from, int to, int n, uint8_t *marks) {
  bool any = false;
  // The 0-based position at which a "next strokes" byte (152..200) starts. Bytes 3, 153 mark
  // position 2 and set next to 3, then mark 153 - 150 = 3 strokes at positions 3 to 5.
  int next = 0;
  for (int i = from; i < to; i++) {
    int b = bytes[i];
    if (b >= 1 && b <= 151) {
      MarkRange(marks, b - 1, 1, n);
      next = b;
    } else if (b >= 152 && b <= 200) {
      MarkRange(marks, next, b - 150, n);
      next += b - 150;
    } else if (b >= 201 && b <= 250) {
      // Counted from the end: byte 202 with n = 9 marks two strokes from position 7. Setting next
      // to n afterwards means a following 152..200 byte marks nothing until a single-stroke byte
      // moves next back.
      MarkRange(marks, n - (b - 200), b - 200, n);
      next = n;
    } else if (b == kAll) {
      MarkRange(marks, 0, n, n);
      next = n;
    } else {
      // Other values, 253 among them, neither mark a stroke nor count as a selection. If a marker
      // has nothing but such bytes, the answer is false and RadicalStrokeMarks searches by shape
      // instead.
      continue;
    }
    any = true;
  }
  return any;
}

struct FormSet {
  std::vector<uint32_t> forms;
  bool Has(uint32_t c) const { return std::find(forms.begin(), forms.end(), c) != forms.end(); }
};

// The buffer has KX_RADICAL_FORMS_MAX places because the reader caps its lists at that size. The
// ideograph and the Kangxi Radicals character (radical 9 gives 0x2F00 + 8 = 0x2F08) are added
// afterwards, so the set holds both even when the forms file could not be read. Repeated entries
// do no harm: Has asks for presence, and a repeat wins no tie in SearchRadical.
FormSet FormsOf(int radical) {
  FormSet set;
  std::vector<uint32_t> read(KX_RADICAL_FORMS_MAX);
  int n = BihuaReadRadicalForms(read.data(), radical);
  set.forms.assign(read.begin(), read.begin() + n);
  set.forms.push_back(NthKXRadical(radical));
  set.forms.push_back(0x2F00 + (uint32_t)radical - 1);
  return set;
}

// Gives null for a null or an empty description, so the loops over the nodes simply do not run.
Noodle *FirstNode(Miaomiao *d) { return d && d->nodeCount ? &d->first : nullptr; }

// A component that is a form among the components of d whose strokes start
// at `base`, searched at `level` levels below d (0: d's own components).
// Marks its strokes and answers true when found.
bool FindFormComponent(Miaomiao *d, int base, int level, const FormSet &forms, uint8_t *marks, int n,
                       int depth) {
  // Bounds the recursion, which would otherwise not end for descriptions that contain one another.
  if (depth > CDL_MAX_DEPTH) return false;
  // Running position in the outermost description's stroke order: a plain stroke advances it by
  // one, a component by its whole stroke count.
  int at = base;
  for (Noodle *node = FirstNode(d); node; node = node->next) {
    if (node->kind == NOODLE_STROKE) {
      at++;
      continue;
    }
    int count = (int)GetStrokeCountOfZi(node->compZi, node->compVariant);
    if (count <= 0) return false;  // a missing component: positions would be wrong
    if (level == 0 && forms.Has(node->compZi)) {
      MarkRange(marks, at, count, n);
      return true;
    }
    if (level > 0) {
      // The inner description's strokes fill positions at to at + count - 1 of the outer one, so
      // the recursion starts from `at` and its marks need no shifting. The description made here
      // is freed before either way out.
      Miaomiao *inner = NewMiaomiaoFromBinCdl(node->compZi, node->compVariant);
      bool found = inner && FindFormComponent(inner, at, level - 1, forms, marks, n, depth + 1);
      FreeMiaomiao(inner);
      if (found) return true;
    }
    at += count;
  }
  return false;
}

// The deepest component level of d (0: no components).
int ComponentLevels(Miaomiao *d, int depth) {
  if (depth > CDL_MAX_DEPTH) return 0;
  int deepest = 0;
  for (Noodle *node = FirstNode(d); node; node = node->next) {
    if (node->kind != NOODLE_COMPONENT) continue;
    Miaomiao *inner = NewMiaomiaoFromBinCdl(node->compZi, node->compVariant);
    // A component whose own description cannot be made still counts as one level, since a null
    // inner yields 0.
    deepest = std::max(deepest, 1 + ComponentLevels(inner, depth + 1));
    FreeMiaomiao(inner);
  }
  return deepest;
}

// The first run of `run` in classes[from, n); its start or -1.
int FindRun(const uint8_t *classes, int n, int from, const uint8_t *run, int length) {
  // A form without known strokes has length 0; without this test it would match at the first
  // position tried.
  if (length <= 0) return -1;
  for (int i = std::max(from, 0); i + length <= n; i++)
    if (memcmp(classes + i, run, (size_t)length) == 0) return i;
  return -1;
}

// Tries the most certain evidence first and stops at the first hit: the character itself, its
// direct components, the two fixed patterns, deeper components, an unbroken run of stroke classes,
// and finally a scattered match. The caller passes marks cleared; changing the order of the steps
// changes which strokes are chosen and so the radical keys.
bool SearchRadical(Miaomiao *d, int radical, const uint8_t *classes, int n, uint8_t *marks) {
  FormSet forms = FormsOf(radical);
  // The character is itself a form of the radical, so its strokes are all marked and no residual
  // remains.
  if (forms.Has(d->zi)) {
    MarkRange(marks, 0, n, n);
    return true;
  }
  if (FindFormComponent(d, 0, 0, forms, marks, n, 0)) return true;
  // Class 0 is the horizontal stroke. Requiring n >= 2 keeps the first and the last stroke
  // distinct.
  if (radical == kRadicalDong && n >= 2 && classes[0] == 0 && classes[n - 1] == 0) {
    marks[0] = marks[n - 1] = 1;
    return true;
  }
  // No stroke class is tested here: for this radical three strokes are enough, so the later steps
  // are reached only by shorter descriptions.
  if (radical == kRadicalWei && n >= 3) {
    marks[0] = marks[1] = marks[n - 1] = 1;
    return true;
  }
  int levels = ComponentLevels(d, 0);
  // Level 0 was searched above. A description with three component levels is searched at 1 and
  // then 2, so a shallower match is preferred to a deeper one.
  for (int level = 1; level < levels; level++) {
    memset(marks, 0, RADICAL_MARKS_MAX);
    if (FindFormComponent(d, 0, level, forms, marks, n, 0)) return true;
  }
  memset(marks, 0, RADICAL_MARKS_MAX);
  // The form whose strokes come first wins (the longer on a tie): 亻 at the
  // start of 你, not the 丿丶 of 人 inside its 尔.
  int bestAt = -1, bestLength = 0;
  for (uint32_t form : forms.forms) {
    uint8_t own[RADICAL_MARKS_MAX];
    int length = (int)GetStrokeClassesOfZi(form, 0, own, sizeof own);
    int at = FindRun(classes, n, 0, own, length);
    // On the same start the longer form wins: matches of 2 and 4 strokes at position 0 give the 4.
    // A form that occurs nowhere has at = -1 and is passed by.
    if (at >= 0 && (bestAt < 0 || at < bestAt || (at == bestAt && length > bestLength))) {
      bestAt = at;
      bestLength = length;
    }
  }
  if (bestAt >= 0) {
    MarkRange(marks, bestAt, bestLength, n);
    return true;
  }
  // A radical split by other strokes (衣 around 中 in 衷, 母 under 𠂉 in
  // 每): its strokes in order, others between them; the form whose first
  // stroke comes first wins, then the one spread over the fewest strokes.
  int bestSpan = 0;
  std::vector<int> best;
  for (uint32_t form : forms.forms) {
    uint8_t own[RADICAL_MARKS_MAX];
    int length = (int)GetStrokeClassesOfZi(form, 0, own, sizeof own);
    // A one-stroke form would already have matched as a run above if its class occurred at all.
    if (length < 2) continue;
    for (int start = 0; start + length <= n; start++) {
      if (classes[start] != own[0]) continue;
      std::vector<int> at = {start};
      // Takes the earliest stroke that fits the next wanted class. For own 0 1 and classes 2 0 3 1
      // the start is 1, the positions are {1, 3} and the span is 3.
      for (int k = start + 1; k < n && (int)at.size() < length; k++)
        if (classes[k] == own[at.size()]) at.push_back(k);
      if ((int)at.size() < length) break;  // a later start finds no more
      int span = at.back() - start + 1;
      if (best.empty() || start < best[0] || (start == best[0] && span < bestSpan)) {
        best = at;
        bestSpan = span;
      }
      // The first start that works is the earliest for this form, and an earlier start outranks a
      // narrower span, so later starts need no look.
      break;
    }
  }
  if (!best.empty()) {
    for (int k : best) marks[k] = 1;
    return true;
  }
  // The minimum of 7 is the four leading strokes plus the three of the tail. Classes 2 1 0 0 2 4 0
  // 0 1 have the tail at 5, so 0 to 3 and 5 to 7 are marked and strokes 4 and 8 stay residual.
  if (radical == kRadicalJiu && n >= 7 && classes[0] == 2 && classes[1] == 1 && classes[2] == 0 &&
      classes[3] == 0) {
    static const uint8_t kTail[3] = {4, 0, 0};
    int at = FindRun(classes, n, 4, kTail, 3);
    if (at >= 0) {
      MarkRange(marks, 0, 4, n);
      MarkRange(marks, at, 3, n);
      return true;
    }
  }
  return false;
}

}  // namespace

// The caller's array needs room for RADICAL_MARKERS_MAX entries. Bytes 252 9 1 153 252 61 254 give
// two markers: radical 9 with its selection at [2, 4), and radical 61 with from = to = 6, which
// means no selection.
int CdlRadicalMarkers(const Miaomiao *d, CdlRadicalMarker *out) {
  if (!d || !d->radical || !d->radicalCount) return 0;
  int count = 0;
  const uint8_t *bytes = d->radical;
  int length = d->radicalCount;
  for (int i = 0; i < length; i++) {
    uint8_t b = bytes[i];
    if (b == kEnd1 || b == kEnd2) break;
    if (b != kMarker) continue;
    if (count == RADICAL_MARKERS_MAX || i + 1 >= length) break;
    CdlRadicalMarker &m = out[count++];
    // Stored as it stands, without a range check; RadicalStrokeMarks and CheckRadicalInCdl test it
    // against 1..KX_RADICAL_COUNT before looking the radical up.
    m.radical = bytes[++i];
    m.from = i + 1;
    int j = m.from;
    while (j < length && bytes[j] != kMarker && bytes[j] != kEnd1 && bytes[j] != kEnd2) j++;
    m.to = j;
    // Steps back by one because the loop's own increment must land on the next marker or the end
    // byte.
    i = j - 1;
  }
  return count;
}

KVStatus RadicalStrokeMarks(Miaomiao *d, int radicalIndex, uint8_t *marks, int *strokeCount) {
  if (strokeCount) *strokeCount = 0;
  if (!marks) return KV_ERR_PARAM;
  memset(marks, 0, RADICAL_MARKS_MAX);
  if (!d || radicalIndex < 0) return KV_NOT_OK;
  uint8_t classes[RADICAL_MARKS_MAX];
  // The buffer size limits the strokes considered to RADICAL_MARKS_MAX, which also keeps n within
  // the marks array.
  int n = (int)GetStrokeClassesFromMiaomiao(d, classes, sizeof classes);
  if (strokeCount) *strokeCount = n;
  if (n <= 0) return KV_NOT_OK;
  CdlRadicalMarker markers[RADICAL_MARKERS_MAX];
  int count = CdlRadicalMarkers(d, markers);
  int radical;
  if (count == 0) {
    if (radicalIndex != 0) return KV_NOT_OK;
    radical = ZiRadicalOf(d->zi);
  } else {
    if (radicalIndex >= count) return KV_NOT_OK;
    const CdlRadicalMarker &m = markers[radicalIndex];
    radical = m.radical;
    if (m.from < m.to) {
      // An explicit selection names the strokes, whatever they look like.
      if (MarksFromSelection(d->radical, m.from, m.to, n, marks)) return KV_OK;
      memset(marks, 0, RADICAL_MARKS_MAX);
    }
  }
  // Placed after the explicit selection, which needs no radical number; the search does, because
  // it looks up the forms by it.
  if (radical < 1 || radical > KX_RADICAL_COUNT) return KV_NOT_OK;
  if (SearchRadical(d, radical, classes, n, marks)) return KV_OK;
  memset(marks, 0, RADICAL_MARKS_MAX);
  return KV_NOT_OK;
}

// ---- the check and the radical keys ------------------------------------------------------------

namespace {

// Checks the description's radicals and, with a run, gathers a radical key
// for each one found.  False when a radical was not found or a key could not
// be made (*failed set for the latter).
bool CheckRadicalInCdl(TreeRun *tree, Miaomiao *d, const uint8_t *classes, int n, ResultLog *log,
                       bool *failed) {
  CdlRadicalMarker markers[RADICAL_MARKERS_MAX];
  int count = CdlRadicalMarkers(d, markers);
  int own = ZiRadicalOf(d->zi);
  std::string ch = Utf8Of(d->zi);
  bool allFound = true;
  // With neither a marker nor a radical of its own the loop does not run, and the character passes
  // as found.
  int radicals = count ? count : (own ? 1 : 0);
  for (int i = 0; i < radicals; i++) {
    int radical = count ? markers[i].radical : own;
    if (radical < 1 || radical > KX_RADICAL_COUNT) {
      ResultLogPrintF(log, "Radical %3d (%s) not found in description for %s (U+%04lX).", radical, "?", ch.c_str(),
                      (unsigned long)d->zi);
      allFound = false;
      continue;
    }
    std::string radicalChar = Utf8Of(NthKXRadical(radical));
    // Such a marker says no more than the character's own radical does: without it
    // RadicalStrokeMarks would run the same search. It is logged, and the work goes on.
    if (count == 1 && markers[0].from == markers[0].to && radical == own)
      ResultLogPrintF(log, "Superfluous 'K' for %3d (%s) in description for %s (U+%04lX).", radical,
                      radicalChar.c_str(), ch.c_str(), (unsigned long)d->zi);
    uint8_t marks[RADICAL_MARKS_MAX];
    if (RadicalStrokeMarks(d, i, marks) != KV_OK) {
      ResultLogPrintF(log, "Radical %3d (%s) not found in description for %s (U+%04lX).", radical,
                      radicalChar.c_str(), ch.c_str(), (unsigned long)d->zi);
      // One missing radical does not end the loop, so the remaining ones are still checked and
      // still get their keys.
      allFound = false;
      continue;
    }
    if (!tree) continue;
    uint8_t residual[RADICAL_MARKS_MAX], key[BIHUA_KEY_MAX];
    // The residual keeps the writing order of the unmarked strokes: classes 2 1 0 1 with the first
    // two marked leave 0 1.
    int left = 0;
    for (int k = 0; k < n; k++)
      if (!marks[k]) residual[left++] = classes[k];
    int length = BihuaRadicalKey(radical, residual, left, key);
    if (length <= 0) {
      ResultLogPrintF(log, "No radical key for %s (U+%04lX).", ch.c_str(), (unsigned long)d->zi);
      *failed = true;
      return false;
    }
    tree->Add(key, length, d->zi);
  }
  return allFound;
}

}  // namespace

KVStatus BihuaCheckCharRadical(Miaomiao *d, ResultLog *log) {
  if (!d) return KV_ERR_PARAM;
  uint8_t classes[RADICAL_MARKS_MAX];
  int n = (int)GetStrokeClassesFromMiaomiao(d, classes, sizeof classes);
  // Remembered so that a finding which does not make the search fail, such as a superfluous
  // marker, still turns the result into an error.
  long before = log ? log->count : 0;
  bool failed = false;
  // Without a tree no key is made, so `failed` stays false here.
  bool found = n > 0 && CheckRadicalInCdl(nullptr, d, classes, n, log, &failed);
  if (!found) ResultLogAdd(log, "Radical not found.");
  if (found && (!log || log->count == before)) return KV_OK;
  return KV_ERR_PARAM;
}

// ---- the rebuild ----------------------------------------------------------------------------------

namespace {

bool SkippedPrivate(uint32_t c) { return (c >= 0xE7F3 && c <= 0xE7FF) || (c >= 0xEFFF && c <= 0xF03F); }

// State shared by one rebuild. BihuaRebuildStrokeIndex opens and closes the tree; FiveIndex fills
// keys and sets stopped or failed, and either flag keeps the keys from being loaded.
struct FiveIndexRun {
  TreeHandle *tree = nullptr;
  TreeRun keys;  // loaded into the tree at once when every character is read
  ResultLog *log = nullptr;
  WorkJob *job = nullptr;
  uint32_t *progress = nullptr;
  HanziRanges ranges{};
  unsigned long indexed = 0, missing = 0;
  bool stopped = false, failed = false;
};

// A percentage such as 300 of 1200 giving 25, capped at 100. An empty range set answers 0 rather
// than dividing by zero.
uint32_t FiveIndexProgress(FiveIndexRun *run, uint32_t at) {
  if (run->ranges.total <= 0) return 0;
  long handled = HanziRangesHandled(&run->ranges, at);
  if (handled < 0) return 0;
  return (uint32_t)std::min<long>(100, handled * 100 / run->ranges.total);
}

void FiveIndex(FiveIndexRun *run) {
  HanziRangesInit(&run->ranges);
  int step = 0;
  for (uint32_t c = HanziRangesFirst(&run->ranges); c; c = HanziRangesNext(&run->ranges, c)) {
    // Counts skipped code points too, since it stands before the filters; long stretches without a
    // description therefore still report progress and can be stopped.
    if (++step % 256 == 0) {
      if (run->progress) *run->progress = FiveIndexProgress(run, c);
      if (run->job && WorkJobCheckpoint(run->job)) {
        run->stopped = true;
        return;
      }
    }
    if (SkippedPrivate(c) || !UniIsHanzi(c)) continue;
    Miaomiao *d = NewMiaomiaoFromBinCdl(c, 0);
    if (!d) {
      run->missing++;
      continue;
    }
    uint8_t classes[RADICAL_MARKS_MAX];
    int n = (int)GetStrokeClassesFromMiaomiao(d, classes, sizeof classes);
    if (n <= 0) {
      run->missing++;
      FreeMiaomiao(d);
      continue;
    }
    // The return value is not used: a radical that is not found is merely logged, and the
    // character goes on to its stroke key. A key that cannot be made ends the walk through failed.
    CheckRadicalInCdl(&run->keys, d, classes, n, run->log, &run->failed);
    FreeMiaomiao(d);
    if (run->failed) return;
    if (n > BIHUA_MAX_STROKES) {
      static int stop = 0;
      ReportWarning("FiveIndex: nStrokes > MAX_POSSIBLE_STROKE_COUNT", &stop);
      continue;
    }
    uint8_t key[BIHUA_KEY_MAX];
    int length = BihuaStrokeKey(classes, n, key);
    if (length <= 0) {
      ResultLogPrintF(run->log, "No stroke key for U+%04lX.", (unsigned long)c);
      run->failed = true;
      return;
    }
    run->keys.Add(key, length, c);
    run->indexed++;
  }
  if (run->progress) *run->progress = 100;
}

}  // namespace

KVStatus BihuaRebuildStrokeIndex(const char *target, const char *temporary, ResultLog *log, WorkJob *job,
                                 uint32_t *progress, unsigned long *indexed) {
  if (indexed) *indexed = 0;
  if (!target || !temporary) return KV_ERR_PARAM;
  // Made exclusively: a file of that name is a rebuild kept after a failed
  // replacement, or one under way, and is never overwritten.
  int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::string detail = std::string("Stroke Index Failure: ") + temporary + " (" + strerror(errno) + ")";
    SorryDatabaseFileError(detail.c_str());
    ResultLogAdd(log, detail.c_str());
    return KV_NOT_OK;
  }
  // The descriptor was needed just to claim the name; the tree is then created under that name.
  close(fd);
  FiveIndexRun run;
  run.tree = TreeCreateDefault(temporary);
  if (!run.tree) {
    SorryDatabaseFileError("Stroke Index Failure");
    ResultLogAdd(log, "Stroke Index Failure");
    // Left behind, the file would make the exclusive open of the next rebuild refuse.
    unlink(temporary);
    return KV_NOT_OK;
  }
  run.log = log;
  run.job = job;
  run.progress = progress;
  BihuaReadRadicalForms(nullptr, 1);  // the forms are read now, not on the first character
  FiveIndex(&run);
  // Loads only after a complete walk, so a stopped or failed run writes none of the gathered keys.
  if (!run.stopped && !run.failed && run.keys.LoadInto(run.tree, false) != 1) {
    ReportTreeError(run.tree, "five-i", 1);
    run.failed = true;
  }
  // Closed on every outcome and before the rename, because a failed close means that the new file
  // must not replace the old index.
  bool closed = TreeClose(run.tree) == 1;
  if (run.stopped || run.failed || !closed) {
    if (!closed) ResultLogAdd(log, "Stroke Index Failure: the new index could not be written.");
    unlink(temporary);
    return KV_NOT_OK;
  }
  // One step: until the rename the old index stays whole.
  if (rename(temporary, target) != 0) {
    ResultLogAdd(log, "Unable to replace old index.");
    ResultLogPrintF(log, "The new index is kept as %s (%s).", temporary, strerror(errno));
    GenericError("Unable to replace old index.", temporary);
    return KV_NOT_OK;
  }
  ResultLogPrintF(log, "Total indexed V=0:%lu)", run.indexed);
  if (indexed) *indexed = run.indexed;
  return KV_OK;
}

namespace {

struct BuildJob {
  std::string target, temporary;
  ResultLog log{};
  uint32_t progress = 0;
  KVStatus status = KV_NOT_OK;
};

// Runs with the job, so that the rebuild can reach its checkpoint; it updates b->progress, which
// BuildJobProgress reads.
void BuildJobProc(WorkJob *job) {
  BuildJob *b = static_cast<BuildJob *>(job->userData);
  b->status = BihuaRebuildStrokeIndex(b->target.c_str(), b->temporary.c_str(), &b->log, job, &b->progress,
                                      nullptr);
}

uint32_t BuildJobProgress(WorkJob *job) { return static_cast<BuildJob *>(job->userData)->progress; }

}  // namespace

KVStatus BihuaBuildStrokeIndex() {
  char folder[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, PATH_DICT) != KV_OK) return KV_NOT_OK;
  BuildJob b;
  b.target = std::string(folder) + "bihua.kivarotree";
  // Kept in the same folder as the target, since rename cannot move a file between file systems.
  b.temporary = std::string(folder) + "bi.tmp";
  RunWithProgress(&b, 1, "Indexing strokes...", nullptr, BuildJobProc, BuildJobProgress, nullptr, nullptr,
                  nullptr);
  // Shown whatever the status is, so the findings of a failed rebuild can be read as well.
  if (b.log.document) {
    if (Wenjian *shown = OpenTextInNewWindow(b.log.document, "CDL Indexing Results"))
      if (Vindo *v = WjVindo(shown)) VVMakeVisible(v);
    WjFree(b.log.document);
  }
  return b.status == KV_OK ? KV_OK : KV_NOT_OK;
}
