// SPDX-License-Identifier: GPL-3.0-or-later
// Convert on the full library beside SQLite making the same look-ups.
//
// A pinyin text of 10,000 syllables is made of cidian words drawn with a
// fixed seed (each word's pinyin from its entry, tones and spaces dropped, as
// a user types it).  Each word is converted as typed with its first
// candidate committed (CvtConvertBuffer): the whole of a user's Convert, the
// conversion bar's candidates made and laid out included.
//
// What Convert reads of the cidian for the text is recorded once, in a pass
// that is not timed (dict/ch_ciread's recorder; the timed passes run without
// it): every pinyin look-up (the pinyin asked of the cidian's pinyin index,
// at most how many entries, exact keys first or not), every entry whose
// headword and pinyin it reads and every entry whose first character it
// reads.  A word of several syllables asks the pinyin of its longest run and
// reads the headword and pinyin of each entry found (up to 100); a run that
// finds nothing asks fewer syllables, and a single syllable asks its pinyin
// and reads the first character of each entry found.  Convert's other work
// (the zidian's characters of a single syllable, the candidates, the bar) is
// not replayed: SQLite does only the cidian look-ups.
//
// SQLite gets the same look-ups, in the same order, from two tables the
// bench builds from the same cidian: k (of every type-3 pinyin key: the ABC
// text up to the tone field, the whole ABC text and the entry position;
// WITHOUT ROWID, the primary key its index) and e (entry position -> the
// headword and pinyin Convert reads there and the first character of the
// stored headword; INTEGER PRIMARY KEY).  A pinyin look-up selects the keys
// of its run's letters and syllable starts and keeps those whose tones match
// (a 0 tone matching any), exact keys first, at most the maximum, as the
// tree walk does (checked, untimed, against the tree: the same entries); an
// entry read selects its row by position.  Statements are prepared once, the
// page cache holds the whole database and is filled by an untimed replay, and
// the timed replays run inside one read transaction, as SQLite's users read
// (the autocommit figure, each SELECT its own transaction, is printed as "old").
//
// Convert reads the cidian through its Convert index (dict/ch_ciindex.h),
// a cache file the program makes after a Convert that found it missing or
// stale (a step at each idle tick).  The run makes it before the timed
// passes as the program does, a Convert and then idle-tick steps (in a
// cache folder of its own, through XDG_CACHE_HOME; the time it takes, the
// steps and the longest step are printed) and checks, untimed, that every
// recorded read answers from it what the cidian's files answer (the recording pass reads the
// files; the timed passes' results are compared with that pass's).
//
// Convert is timed with nothing remembered (as the first Convert after a
// start, or after the cidian changed: what an earlier pass remembered is
// forgotten first; the index stays mapped, as a file in the page cache)
// and again over the same text with what the earlier pass remembered
// (the candidates and their widths on the bar, while the cidian's files
// keep their stamps).
// SQLite makes every look-up each time.  The recorded reads alone are also
// made again through dict/ch_ciread (one CiReadHold for each Convert's, as
// Convert holds one; what was remembered forgotten first): the same reads
// SQLite makes, like for like.  The two sides take turns pass by pass
// (who goes first alternates), each round's ratios printed with the load
// average; each side's time is the best of five passes (a pass takes
// milliseconds; the machine is shared).  Printed:
// syllables per second and the ratios (target: at least 5x SQLite) of the
// whole Convert (which besides its reads makes the candidates, measures
// them and opens and draws the bar: SQLite does none of that) and of the
// reads alone, and the earlier, unequal comparison: one SELECT of each
// word's letters against the whole Convert.
//
//   convert_bench LIBRARY [SYLLABLES]     (or KV_BENCH_LIBRARY=LIBRARY)
//
// LIBRARY is a data library folder (its K4DB holds cidian.kivarotree).
// KV_BENCH_RESULTS=FILE writes each word and what it became to FILE;
// KV_BENCH_PROFILE=cold or warm repeats that pass of Convert for a profiler,
// =reads the replay of the recorded reads.  KV_BENCH_INDEX_ROUNDS=N makes
// the Convert index N times in idle steps (1 unless set), for the spread of
// the steps' times; KV_BENCH_INDEX_STEP_MS=MS sets the budget a step is
// given on the slices' clock (3 unless set, as the tick's: its work stops at
// 1.9 ms).
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_load.h"
#include "bench/bench_sqlite.h"
#include "core/ch_path.h"
#include "dict/ch_ciread.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_homograph.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_pinyintone.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "strokes/ch_bincdl.h"
#include "textmodel/ch_b.h"
#include "windows/ch_convert.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Check(int rc, sqlite3 *db, const char *what) { BenchSqliteCheck(rc, db, "convert_bench", what); }

struct Word {
  std::string typed;    // toneless letters, as typed
  std::string letters;  // the ABC letters of the key (the old comparison)
  int syllables = 0;
};

// The ABC letters (before the first '.') of a pinyin, "" when it has none.
std::string AbcLetters(const std::string &pinyin) {
  char copy[CVT_PINYIN_MAX + 8], abc[CVT_PINYIN_MAX + 8];
  snprintf(copy, sizeof copy, "%s", pinyin.c_str());
  int toneField = -1;
  if (PinyinToAbcText(copy, 0, abc, (int)sizeof abc - 2, &toneField) <= 0 || toneField <= 0) return "";
  const char *dot = strchr(abc, '.');
  return std::string(abc, dot ? (size_t)(dot - abc) : (size_t)toneField);
}

// A pinyin look-up as the tree walk makes it: the key text up to the tone
// field, and the tone digits wanted.
struct PinyinAsked {
  std::string pinyin;
  bool valid = false;
  std::string leading, tones;
  int maximum = 0;
  int exactFirst = 0;
};

PinyinAsked Prepare(const CiReadRecord &r) {
  PinyinAsked a;
  a.pinyin = r.pinyin;
  a.maximum = r.maximum;
  a.exactFirst = r.exactFirst;
  const char *p = r.pinyin.c_str();
  HeadwordHomographNumber(&p);
  char copy[CI_PINYIN_OUT], abc[CI_PINYIN_OUT];
  snprintf(copy, sizeof copy, "%s", p);
  int toneField = -1;
  if (PinyinToAbcText(copy, 0, abc, (int)sizeof abc - 2, &toneField) <= 0 || toneField < 0) return a;
  const char *toneEnd = strchr(abc + toneField, '.');
  if (!toneEnd) return a;
  a.leading.assign(abc, (size_t)toneField);
  a.tones.assign(abc + toneField, (size_t)(toneEnd - (abc + toneField)));
  a.valid = true;
  return a;
}

// One step of the SQLite side: a pinyin look-up (index into asked) or an
// entry read ('e' headword and pinyin, 'f' first character).
struct Step {
  char kind;
  int asked;
  long position;
};

struct Sqlite {
  sqlite3 *db = nullptr;
  sqlite3_stmt *keys = nullptr, *entry = nullptr;
};

// The keys of the look-up, as the tree walk keeps them; their count.
int SqlPinyin(Sqlite &s, const PinyinAsked &a, long *positions, char *marks) {
  if (!a.valid) return 0;
  sqlite3_bind_text(s.keys, 1, a.leading.data(), (int)a.leading.size(), SQLITE_STATIC);
  long exact[CVT_WORD_HITS_MAX], other[CVT_WORD_HITS_MAX];
  char exactMarks[CVT_WORD_HITS_MAX], otherMarks[CVT_WORD_HITS_MAX];
  int nExact = 0, nOther = 0, maximum = std::min(a.maximum, CVT_WORD_HITS_MAX);
  size_t leading = a.leading.size(), tones = a.tones.size();
  while (nExact + nOther < maximum && sqlite3_step(s.keys) == SQLITE_ROW) {
    const char *text = (const char *)sqlite3_column_text(s.keys, 0);
    size_t n = (size_t)sqlite3_column_bytes(s.keys, 0);
    if (!text || n < leading + tones + 1) continue;
    bool match = true;
    for (size_t i = 0; i < tones && match; i++) {
      char want = a.tones[i], have = text[leading + i];
      match = want == '0' ? have != 0 && have != '.' : want == have;
    }
    if (!match || text[leading + tones] != '.') continue;
    const char *lastDot = strrchr(text, '.');
    char mark = lastDot && lastDot[1] && !lastDot[2] ? lastDot[1] : lastDot && lastDot[1] ? '{' : 0;
    long position = (long)sqlite3_column_int64(s.keys, 1);
    if (a.exactFirst && mark == 'a') {
      exactMarks[nExact] = mark;
      exact[nExact++] = position;
    } else {
      otherMarks[nOther] = mark;
      other[nOther++] = position;
    }
  }
  sqlite3_reset(s.keys);
  memcpy(positions, exact, (size_t)nExact * sizeof(long));
  memcpy(positions + nExact, other, (size_t)nOther * sizeof(long));
  if (marks) {
    memcpy(marks, exactMarks, (size_t)nExact);
    memcpy(marks + nExact, otherMarks, (size_t)nOther);
  }
  return nExact + nOther;
}

// The entry's texts copied out as Convert gets them; false when it has none.
bool SqlEntry(Sqlite &s, long position, char kind, char *headword, size_t hSize, char *pinyin, size_t pSize,
              uint32_t *first) {
  sqlite3_bind_int64(s.entry, 1, position);
  bool found = sqlite3_step(s.entry) == SQLITE_ROW;
  if (found) {
    if (kind == 'e') {
      snprintf(headword, hSize, "%s", (const char *)sqlite3_column_text(s.entry, 0));
      snprintf(pinyin, pSize, "%s", (const char *)sqlite3_column_text(s.entry, 1));
    } else {
      *first = (uint32_t)sqlite3_column_int64(s.entry, 2);
    }
  }
  sqlite3_reset(s.entry);
  return found;
}

// Every step once; the count of steps that found something.
long SqlReplay(Sqlite &s, const std::vector<Step> &steps, const std::vector<PinyinAsked> &asked) {
  long answered = 0;
  long positions[CVT_WORD_HITS_MAX];
  char marks[CVT_WORD_HITS_MAX];
  char headword[CI_HEADWORD_OUT], pinyin[401];
  uint32_t first = 0;
  for (const Step &step : steps) {
    if (step.kind == 'p')
      answered += SqlPinyin(s, asked[(size_t)step.asked], positions, marks) > 0;
    else
      answered += SqlEntry(s, step.position, step.kind, headword, sizeof headword, pinyin, sizeof pinyin, &first);
  }
  return answered;
}

// Every recorded read made again through dict/ch_ciread; the count that
// found something.
long ReplayReads(const std::vector<CiReadRecord> &records) {
  long answered = 0;
  long positions[CVT_WORD_HITS_MAX];
  char marks[CVT_WORD_HITS_MAX];
  char headword[CI_HEADWORD_OUT], pinyin[401];
  std::unique_ptr<CiReadHold> hold;
  for (const CiReadRecord &rec : records) {
    if (rec.kind == 'h') {
      // As Convert holds one for its reads.
      hold.reset();
      hold.reset(new CiReadHold);
    } else if (rec.kind == 'p') {
      answered += CiReadFindByPinyin(rec.pinyin.c_str(), positions, std::min(rec.maximum, CVT_WORD_HITS_MAX),
                                     rec.exactFirst, marks) > 0;
    } else if (rec.kind == 'e') {
      answered += CiReadHeadwordAndPinyin(rec.position, headword, sizeof headword, pinyin, sizeof pinyin) == KV_OK;
    } else {
      uint32_t first = 0;
      answered += CiFirstCharsOfEntries(&first, 1, &rec.position, 1);
    }
  }
  return answered;
}

// Converts every word; the results, each the buffer and the caret (kept
// in strings that are reused from pass to pass, so that the timing holds
// as little of the bench's own bookkeeping as may be).
void ConvertAll(const std::vector<Word> &words, long *converted, std::vector<std::string> *results) {
  results->resize(words.size());
  *converted = 0;
  for (size_t i = 0; i < words.size(); i++) {
    const Word &w = words[i];
    char buffer[CVT_WINDOW_BUFFER];
    size_t n = std::min(w.typed.size(), sizeof buffer - 1);
    memcpy(buffer, w.typed.data(), n);
    buffer[n] = 0;
    int caret = (int)n;
    if (CvtConvertBuffer(buffer, &caret, sizeof buffer) == KV_OK && (unsigned char)buffer[0] >= 0x80) ++*converted;
    std::string &r = (*results)[i];
    r.assign(buffer);
    r += ' ';
    char digits[16];
    int d = 0;
    do digits[d++] = (char)('0' + caret % 10);
    while ((caret /= 10) > 0 && d < (int)sizeof digits);
    while (d > 0) r += digits[--d];
  }
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  const char *library = BenchLibrary(argc, argv, "convert_bench");
  if (!library) return 0;
  long wanted = argc > 2 ? atol(argv[2]) : 10000;
  if (wanted < 1) wanted = 1;
  char temp[] = "/tmp/kv_convert_bench_XXXXXX";
  if (!mkdtemp(temp)) return 1;
  std::string cacheFolder = std::string(temp) + "/cache";
  setenv("XDG_CACHE_HOME", cacheFolder.c_str(), 1);
  if (!BenchStartLibrary(library)) return 1;
  // The SQLite tables, the text and the recording read the files.
  CiReadUseIndex(false);
  // As at start-up: the stroked font measures and draws the hanzi.
  if (LoadBinCdl() != KV_OK) printf("convert_bench: no description store; hanzi are measured in the system font\n");

  // ---- the pinyin keys and the entries into SQLite ----
  TreeHandle *tree = nullptr;
  std::string folder;
  Sqlite sql;
  if (!BenchOpenCidianAndDatabase(library, "convert_bench", "kvconvert", "keys.sqlite", &tree, &folder, &sql.db))
    return 1;
  sqlite3 *db = sql.db;
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE k (lead TEXT, abc TEXT, pos INTEGER, PRIMARY KEY(lead, abc, pos)) WITHOUT ROWID;"
                     "CREATE TABLE old (letters TEXT, abc TEXT, pos INTEGER, PRIMARY KEY(letters, abc, pos)) "
                     "WITHOUT ROWID;"
                     "CREATE TABLE e (pos INTEGER PRIMARY KEY, headword TEXT, pinyin TEXT, first INTEGER);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db, "create");
  sqlite3_stmt *insert = nullptr, *insertOld = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO k VALUES (?, ?, ?)", -1, &insert, nullptr), db, "prepare");
  Check(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO old VALUES (?, ?, ?)", -1, &insertOld, nullptr), db,
        "prepare");
  std::vector<long> positions, drawFrom;
  uint8_t firstType = CI_KEY_PINYIN;
  uint32_t item = 0;
  int r = TreeFind(tree, &firstType, 1, &item);
  uint8_t key[256];
  char text[512];
  long keys = 0;
  auto loadStart = std::chrono::steady_clock::now();
  while (r != -1 && r != -3) {
    int length = TreeKeyLenOrZero(tree);
    if (length < 2 || length > (int)sizeof key) break;
    TreeKey(tree, key, sizeof key);
    if (key[0] != CI_KEY_PINYIN) break;
    int third = -1;
    if (CiUnpackAbcKey(text, key, length, sizeof text, &third) > 0 && third > 0 && TreeCurr(tree, &item) >= 0) {
      sqlite3_bind_text(insert, 1, text, third, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, text, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, item);
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
      const char *dot = strchr(text, '.');
      size_t letters = dot ? (size_t)(dot - text) : strlen(text);
      sqlite3_bind_text(insertOld, 1, text, (int)letters, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertOld, 2, text, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insertOld, 3, item);
      Check(sqlite3_step(insertOld), db, "insert");
      sqlite3_reset(insertOld);
      drawFrom.push_back((long)item);
      keys++;
    }
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  sqlite3_finalize(insert);
  sqlite3_finalize(insertOld);
  positions = drawFrom;
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  Check(sqlite3_prepare_v2(db, "INSERT INTO e VALUES (?, ?, ?, ?)", -1, &insert, nullptr), db, "prepare");
  long entries = 0;
  for (long position : positions) {
    char headword[CI_HEADWORD_OUT], pinyin[401];
    uint32_t first = 0;
    if (CiReadHeadwordAndPinyin(position, headword, sizeof headword, pinyin, sizeof pinyin) != KV_OK) continue;
    CiFirstCharsOfEntries(&first, 1, &position, 1);
    sqlite3_bind_int64(insert, 1, position);
    sqlite3_bind_text(insert, 2, headword, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, pinyin, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, first);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    entries++;
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
  printf("pinyin keys: %ld, entries: %ld; SQLite tables built in %.2f s\n", keys, entries, Seconds(loadStart));
  if (positions.empty()) {
    fprintf(stderr, "convert_bench: no pinyin keys\n");
    return 1;
  }

  // ---- the text: words drawn with a fixed seed ----
  std::mt19937 rng(20261214);
  std::vector<Word> words;
  long syllables = 0;
  int tries = 0;
  while (syllables < wanted && tries++ < 10 * wanted && !drawFrom.empty()) {
    char headword[256], pinyin[512];
    if (CiReadHeadwordAndPinyin(drawFrom[rng() % drawFrom.size()], headword, sizeof headword, pinyin,
                                sizeof pinyin) != KV_OK)
      continue;
    std::string digits = ToneMarksToDigitsText(pinyin, nullptr, 0, 0);
    Word w;
    // One syllable per character of the headword (its first form, before '[').
    for (const char *h = headword; *h && *h != '['; h++)
      if (((unsigned char)*h & 0xC0) != 0x80) w.syllables++;
    bool plain = true;
    for (char c : digits) {
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
      if (c >= 'a' && c <= 'z') w.typed += c;
      else if (!(c >= '1' && c <= '5') && c != ' ' && c != '\'') plain = false;
    }
    // Plain words of two to four syllables, as most typed words are.
    if (!plain || w.syllables < 2 || w.syllables > 4 || w.typed.size() > 40) continue;
    w.letters = AbcLetters(w.typed);
    if (w.letters.empty()) continue;
    syllables += w.syllables;
    words.push_back(std::move(w));
  }
  printf("text: %zu words, %ld syllables\n", words.size(), syllables);

  // ---- what Convert reads, recorded in a pass that is not timed ----
  std::vector<CiReadRecord> records;
  CiReadForget();
  CiReadSetRecorder(&records);
  long converted = 0;
  std::vector<std::string> recorded;
  ConvertAll(words, &converted, &recorded);
  CiReadSetRecorder(nullptr);
  std::vector<Step> steps;
  std::vector<PinyinAsked> asked;
  long pinyinLookUps = 0, entryReads = 0, firstReads = 0;
  for (const CiReadRecord &rec : records) {
    if (rec.kind == 'h') {
      continue;  // SQLite has no stamps to check
    } else if (rec.kind == 'p') {
      asked.push_back(Prepare(rec));
      steps.push_back({'p', (int)asked.size() - 1, -1});
      pinyinLookUps++;
    } else {
      steps.push_back({rec.kind, -1, rec.position});
      (rec.kind == 'e' ? entryReads : firstReads)++;
    }
  }
  printf("Convert's reads of the cidian: %ld pinyin look-ups, %ld headword-and-pinyin reads, %ld first-character "
         "reads (%.1f per word)\n",
         pinyinLookUps, entryReads, firstReads, (double)steps.size() / (double)words.size());

  // ---- the Convert index, made before the timed passes ----
  // As the program makes it: a Convert finds it missing, the idle ticks
  // after it make it a step each.
  CiReadUseIndex(true);
  {
    char buffer[CVT_WINDOW_BUFFER];
    snprintf(buffer, sizeof buffer, "%s", words[0].typed.c_str());
    int caret = (int)words[0].typed.size();
    CvtConvertBuffer(buffer, &caret, sizeof buffer);
  }
  // The ticks come a frame apart (the program's are 250 ms apart): the index
  // is laid out and written on a thread of its own meanwhile.  Each step's
  // wall time is split by where it went: this thread's processor time, its
  // wait for a processor (the scheduler's run delay, /proc's schedstat), and
  // the rest (blocked: a page read from disk, a lock, a write); with the
  // page faults and the switches off the processor it met.
  // KV_BENCH_INDEX_ROUNDS=N makes the index N times over (the file removed
  // and a Convert finding it missing before each), for the spread.
  int rounds = 1;
  if (const char *r = getenv("KV_BENCH_INDEX_ROUNDS")) rounds = std::max(1, atoi(r));
  // Each step as the tick's (3 ms asked, its work stopping at 1.9 ms on the
  // slices' clock); KV_BENCH_INDEX_STEP_MS asks another budget.
  double stepMs = 3;
  if (const char *ms = getenv("KV_BENCH_INDEX_STEP_MS")) stepMs = atof(ms);
  struct StepSample {
    double wall = 0, cpu = 0, runDelay = 0;
    long minorFaults = 0, majorFaults = 0, voluntary = 0, involuntary = 0;
    std::string kind;
    int round = 0, number = 0;
  };
  struct ThreadNow {
    double cpu = 0, runDelay = 0;
    long minorFaults = 0, majorFaults = 0, voluntary = 0, involuntary = 0;
  };
  auto threadNow = [] {
    ThreadNow t;
    timespec c;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
    t.cpu = (double)c.tv_sec + (double)c.tv_nsec * 1e-9;
    if (FILE *f = fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long run = 0, delay = 0;
      if (fscanf(f, "%llu %llu", &run, &delay) == 2) t.runDelay = (double)delay * 1e-9;
      fclose(f);
    }
    rusage u;
    if (getrusage(RUSAGE_THREAD, &u) == 0) {
      t.minorFaults = u.ru_minflt;
      t.majorFaults = u.ru_majflt;
      t.voluntary = u.ru_nvcsw;
      t.involuntary = u.ru_nivcsw;
    }
    return t;
  };
  std::vector<StepSample> samples;
  double makeSeconds = 0, makeWall = 0;
  int makeSteps = 0;
  bool indexed = true;
  for (int round = 0; round < rounds; round++) {
    if (round > 0) {
      // The index removed: the next Convert finds it missing.
      std::error_code ec;
      for (const auto &f : std::filesystem::recursive_directory_iterator(cacheFolder, ec))
        if (f.path().extension() == ".convertindex") std::filesystem::remove(f.path(), ec);
      CiReadUseIndex(false);
      CiReadUseIndex(true);
      char buffer[CVT_WINDOW_BUFFER];
      snprintf(buffer, sizeof buffer, "%s", words[0].typed.c_str());
      int caret = (int)words[0].typed.size();
      CvtConvertBuffer(buffer, &caret, sizeof buffer);
    }
    auto makeStart = std::chrono::steady_clock::now();
    int steps = 0;
    while (!CiReadIndexInUse() && steps < 100000) {
      ThreadNow before = threadNow();
      auto stepStart = std::chrono::steady_clock::now();
      CvtIdle(stepMs);
      double wall = Seconds(stepStart);
      ThreadNow after = threadNow();
      StepSample s;
      s.wall = wall;
      s.cpu = after.cpu - before.cpu;
      s.runDelay = after.runDelay - before.runDelay;
      s.minorFaults = after.minorFaults - before.minorFaults;
      s.majorFaults = after.majorFaults - before.majorFaults;
      s.voluntary = after.voluntary - before.voluntary;
      s.involuntary = after.involuntary - before.involuntary;
      s.kind = CiReadLastIdleStepKind();
      s.round = round + 1;
      s.number = ++steps;
      samples.push_back(s);
      makeSeconds += wall;
      usleep(16000);
    }
    makeSteps += steps;
    makeWall += Seconds(makeStart);
    indexed = indexed && CiReadIndexInUse();
  }
  indexed = CiReadMakeIndex() == KV_OK && CiReadIndexInUse() && indexed;
  // What the first Convert after a start pays to map and check it.
  CiReadUseIndex(false);
  CiReadUseIndex(true);
  auto mapStart = std::chrono::steady_clock::now();
  indexed = indexed && CiReadIndexInUse();
  double mapSeconds = Seconds(mapStart);
  double longestStep = 0, longestStepCpu = 0;
  for (const StepSample &s : samples) {
    longestStep = std::max(longestStep, s.wall);
    longestStepCpu = std::max(longestStepCpu, s.cpu);
  }
  printf("Convert index: %s (%.3f s in %d idle-tick steps a frame apart over %d making(s), %.2f s from first to last, "
         "the longest step %.1f ms (target <= 16), %.1f ms of processor time, reading every pinyin key and entry of "
         "the cidian)\n",
         indexed ? "made before the timed passes" : "NOT made (files changed in the last seconds, or no cache folder): "
                                                    "Convert reads the files",
         makeSeconds, makeSteps, rounds, makeWall, longestStep * 1000, longestStepCpu * 1000);
  // The spread of the steps: on a shared machine a step's wall time
  // includes other processes' turns, and its processor time on a virtual
  // machine may include the host's.
  auto spread = [](std::vector<double> v, const char *what) {
    if (v.empty()) return;
    size_t longestAt = (size_t)(std::max_element(v.begin(), v.end()) - v.begin());
    std::sort(v.begin(), v.end());
    long over = std::count_if(v.begin(), v.end(), [](double x) { return x > 0.016; });
    printf("Convert index steps, %s: median %.1f ms, 95th percentile %.1f ms, 99th %.1f ms, longest %.1f ms (step "
           "%zu), %ld of %zu over 16 ms\n",
           what, v[v.size() / 2] * 1000, v[v.size() * 95 / 100] * 1000, v[v.size() * 99 / 100] * 1000,
           v.back() * 1000, longestAt + 1, over, v.size());
  };
  {
    std::vector<double> wall, cpu, delay, rest;
    for (const StepSample &s : samples) {
      wall.push_back(s.wall);
      cpu.push_back(s.cpu);
      delay.push_back(s.runDelay);
      rest.push_back(std::max(0.0, s.wall - s.cpu - s.runDelay));
    }
    spread(wall, "wall time");
    spread(cpu, "processor time");
    spread(delay, "waiting for a processor");
    spread(rest, "blocked (wall - processor - waiting)");
  }
  // By what each step did: a kind whose longest processor time passes the
  // step's budget does work the clock inside the step does not divide.
  {
    std::map<std::string, std::vector<size_t>> byKind;
    for (size_t i = 0; i < samples.size(); i++) byKind[samples[i].kind].push_back(i);
    printf("Convert index steps by kind (wall / processor time, ms):\n");
    for (auto &[kind, at] : byKind) {
      std::vector<double> wall, cpu;
      for (size_t i : at) {
        wall.push_back(samples[i].wall * 1000);
        cpu.push_back(samples[i].cpu * 1000);
      }
      size_t longestAt = at[(size_t)(std::max_element(cpu.begin(), cpu.end()) - cpu.begin())];
      std::sort(wall.begin(), wall.end());
      std::sort(cpu.begin(), cpu.end());
      printf("  %-24s %5zu steps  median %5.1f / %5.1f  longest %5.1f / %5.1f  (the longest in processor time: step %zu)\n",
             kind.c_str(), at.size(), wall[wall.size() / 2], cpu[cpu.size() / 2], wall.back(), cpu.back(),
             longestAt + 1);
    }
  }
  // The longest steps in wall time, each with where its time went.
  {
    std::vector<size_t> order(samples.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return samples[a].wall > samples[b].wall; });
    printf("Convert index, the longest steps (ms: wall = processor + waiting for a processor + blocked; faults minor/"
           "major; switches voluntary/involuntary):\n");
    for (size_t k = 0; k < order.size() && k < 8; k++) {
      const StepSample &s = samples[order[k]];
      printf("  round %d step %4d %-22s %6.1f = %5.1f + %5.1f + %5.1f  faults %ld/%ld  switches %ld/%ld\n", s.round,
             s.number, s.kind.c_str(), s.wall * 1000, s.cpu * 1000, s.runDelay * 1000,
             std::max(0.0, s.wall - s.cpu - s.runDelay) * 1000, s.minorFaults, s.majorFaults, s.voluntary,
             s.involuntary);
    }
  }
  printf("Convert index: mapped and checked in %.1f ms (once, at the first Convert after a start)\n", mapSeconds * 1000);
  // Untimed: every recorded read answers the same from the index as from the files.
  auto answers = [&records]() {
    std::vector<std::string> out;
    long positions[CVT_WORD_HITS_MAX];
    char marks[CVT_WORD_HITS_MAX];
    for (const CiReadRecord &rec : records) {
      std::string a;
      if (rec.kind == 'h') {
        continue;
      } else if (rec.kind == 'p') {
        int n = CiReadFindByPinyin(rec.pinyin.c_str(), positions, std::min(rec.maximum, CVT_WORD_HITS_MAX),
                                   rec.exactFirst, marks);
        for (int i = 0; i < n; i++) a += std::to_string(positions[i]) + marks[i] + ",";
      } else if (rec.kind == 'e') {
        char headword[CI_HEADWORD_OUT], pinyin[401];
        KVStatus status = CiReadHeadwordAndPinyin(rec.position, headword, sizeof headword, pinyin, sizeof pinyin);
        a = std::string(status == KV_OK ? "ok " : "error ") + headword + "|" + pinyin;
      } else {
        uint32_t first = 0;
        a = std::to_string(CiFirstCharsOfEntries(&first, 1, &rec.position, 1)) + " " + std::to_string(first);
      }
      out.push_back(std::move(a));
    }
    return out;
  };
  std::vector<std::string> fromIndex = answers();
  CiReadUseIndex(false);
  std::vector<std::string> fromFiles = answers();
  CiReadUseIndex(true);
  long readsDiffer = 0;
  for (size_t i = 0; i < fromIndex.size(); i++) readsDiffer += fromIndex[i] != fromFiles[i];
  printf("the index answers %zu of %zu recorded reads as the files do\n", fromIndex.size() - (size_t)readsDiffer,
         fromIndex.size());

  // ---- Convert alone, over and over, for a profiler (KV_BENCH_PROFILE) ----
  const char *profile = getenv("KV_BENCH_PROFILE");
  std::vector<std::string> cold, warm;
  for (int i = 0; profile && !strcmp(profile, "cold") && i < 100; i++) {
    CiReadForget();
    ConvertAll(words, &converted, &cold);
  }
  for (int i = 0; profile && !strcmp(profile, "warm") && i < 50; i++) ConvertAll(words, &converted, &warm);
  // The recorded reads alone, through the index, as SQLite makes them.
  for (int i = 0; profile && !strcmp(profile, "reads") && i < 300; i++) {
    CiReadForget();
    ReplayReads(records);
  }

  // ---- the same look-ups through SQLite, set up ----
  Check(sqlite3_prepare_v2(db, "SELECT abc, pos FROM k WHERE lead = ?", -1, &sql.keys, nullptr), db, "prepare");
  Check(sqlite3_prepare_v2(db, "SELECT headword, pinyin, first FROM e WHERE pos = ?", -1, &sql.entry, nullptr), db,
        "prepare");
  // Untimed: SQLite's answer to each pinyin look-up is the tree's (as a set).
  long same = 0;
  for (const PinyinAsked &a : asked) {
    long fromTree[CVT_WORD_HITS_MAX], fromSql[CVT_WORD_HITS_MAX];
    int nSql = SqlPinyin(sql, a, fromSql, nullptr);
    int nTree = CiFindByPinyinCore(a.pinyin.c_str(), fromTree, std::min(a.maximum, CVT_WORD_HITS_MAX), a.exactFirst,
                                   nullptr, nullptr);
    std::sort(fromSql, fromSql + nSql);
    std::sort(fromTree, fromTree + std::max(nTree, 0));
    same += nSql == nTree && std::equal(fromSql, fromSql + nSql, fromTree);
  }
  // SQLite at its best: a page cache that holds the whole database, filled
  // by a replay that is not timed (which also counts the answers).
  Check(sqlite3_exec(db, "PRAGMA cache_size=-262144;", nullptr, nullptr, nullptr), db, "cache");
  long answered = SqlReplay(sql, steps, asked);
  constexpr int kRounds = 5;
  double sqlAutocommit = 1e9;
  for (int round = 0; round < kRounds; round++) {
    auto start = std::chrono::steady_clock::now();
    SqlReplay(sql, steps, asked);
    sqlAutocommit = std::min(sqlAutocommit, Seconds(start));
  }

  // ---- Convert and SQLite taking turns ----
  // Each pass is short (milliseconds): the best of several is taken, on
  // both sides, so that a builder's burst on the machine does not decide;
  // the two sides take turns run by run (who goes first alternates), so
  // that a change of the machine's load falls on both.  SQLite reads as its
  // users read: all of it inside one read transaction (the autocommit
  // figure above is the old, unequal one: each SELECT took and dropped its
  // own lock and checked the schema again).
  BenchSqliteBeginRead(db, "convert_bench");
  double convertCold = 1e9, convertWarm = 1e9, readsBest = 1e9, sqlBest = 1e9;
  for (int round = 0; round < kRounds; round++) {
    double cold1 = 0, warm1 = 0, reads1 = 0, sql1 = 0;
    for (int turn = 0; turn < 2; turn++) {
      if ((turn == 0) == (round % 2 == 0)) {
        CiReadForget();
        auto start = std::chrono::steady_clock::now();
        ConvertAll(words, &converted, &cold);
        cold1 = Seconds(start);
        start = std::chrono::steady_clock::now();
        ConvertAll(words, &converted, &warm);
        warm1 = Seconds(start);
        CiReadForget();
        start = std::chrono::steady_clock::now();
        ReplayReads(records);
        reads1 = Seconds(start);
      } else {
        auto start = std::chrono::steady_clock::now();
        SqlReplay(sql, steps, asked);
        sql1 = Seconds(start);
      }
    }
    printf("round %d (%s first): SQLite / Convert's reads %.2fx, / whole Convert %.2fx, again %.2fx (%s)\n",
           round + 1, round % 2 == 0 ? "Convert" : "SQLite", sql1 / reads1, sql1 / cold1, sql1 / warm1,
           BenchLoadAverage().c_str());
    convertCold = std::min(convertCold, cold1);
    convertWarm = std::min(convertWarm, warm1);
    readsBest = std::min(readsBest, reads1);
    sqlBest = std::min(sqlBest, sql1);
  }
  long differ = 0;
  for (size_t i = 0; i < words.size(); i++) differ += cold[i] != recorded[i] || warm[i] != recorded[i];
  bool indexedAfter = CiReadIndexInUse();
  if (const char *out = getenv("KV_BENCH_RESULTS")) {
    if (FILE *f = fopen(out, "w")) {
      for (size_t i = 0; i < words.size(); i++) fprintf(f, "R %s %s\n", words[i].typed.c_str(), cold[i].c_str());
      fclose(f);
    }
  }

  // ---- the old comparison: one SELECT of each word's letters ----
  sqlite3_stmt *select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT pos FROM old WHERE letters = ? LIMIT 100", -1, &select, nullptr), db,
        "prepare");
  double oldSql = 1e9;
  for (int round = 0; round < kRounds; round++) {
    auto start = std::chrono::steady_clock::now();
    for (const Word &w : words) {
      sqlite3_bind_text(select, 1, w.letters.c_str(), (int)w.letters.size(), SQLITE_STATIC);
      while (sqlite3_step(select) == SQLITE_ROW) {
      }
      sqlite3_reset(select);
    }
    oldSql = std::min(oldSql, Seconds(start));
  }
  BenchSqliteEndRead(db, "convert_bench");
  sqlite3_finalize(select);
  sqlite3_finalize(sql.keys);
  sqlite3_finalize(sql.entry);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(temp);
  CiReadForget();
  TreeTerminate();

  printf("Convert: %ld of %zu words became hanzi; %ld differ from the pass that read the files%s\n", converted,
         words.size(), differ, indexedAfter ? "" : " (the timed passes did NOT read through the index)");
  printf("SQLite answered %ld of %zu look-ups and reads; %ld of %zu pinyin look-ups found what the tree finds\n",
         answered, steps.size(), same, asked.size());
  printf("best of %d passes each:\n", kRounds);
  printf("Convert, nothing remembered           %12.0f syllables/s\n", syllables / convertCold);
  printf("Convert, again over the same text     %12.0f syllables/s\n", syllables / convertWarm);
  printf("the same look-ups through SQLite      %12.0f syllables/s (fair: one read transaction, cache holding "
         "the database)\n",
         syllables / sqlBest);
  printf("the same look-ups through SQLite      %12.0f syllables/s (old: autocommit)\n", syllables / sqlAutocommit);
  printf("old: one SELECT of each word's letters %11.0f syllables/s\n", syllables / oldSql);
  printf("Convert's reads alone, nothing remembered %8.0f syllables/s (the same reads as SQLite's)\n",
         syllables / readsBest);
  double ratioCold = sqlBest / convertCold, ratioWarm = sqlBest / convertWarm;
  double ratioReads = sqlBest / readsBest;
  printf("Convert's reads / SQLite, the same reads, nothing remembered: %.2fx (target >= 5): %s\n", ratioReads,
         ratioReads >= 5 ? "met" : "NOT met");
  printf("whole Convert / SQLite's reads, nothing remembered:          %.2fx (target >= 5): %s\n", ratioCold,
         ratioCold >= 5 ? "met" : "NOT met");
  printf("whole Convert / SQLite's reads, again over the same text:    %.2fx (target >= 5): %s\n", ratioWarm,
         ratioWarm >= 5 ? "met" : "NOT met");
  printf("old: whole Convert / SQLite's reads in autocommit, nothing remembered: %.2fx\n", sqlAutocommit / convertCold);
  printf("old: Convert (nothing remembered) / one SELECT a word: %.2fx\n", oldSql / convertCold);
  return 0;
}
