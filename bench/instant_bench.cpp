// SPDX-License-Identifier: GPL-3.0-or-later
// Instant Look-up keeping up with the pointer: the pointer is moved over every
// character of a mixed text of about 100 KB (hanzi words of the cidian,
// pinyin, English, punctuation) in turn, and each move is described as the
// pane would (InstantLookupDescribeText on the real cidian, zidian and
// yinghan, each entry summed up by its formatter as in the program).  Side
// by side, in the same run, the longest word around each pointed hanzi is
// found by SQLite queries on the same cidian headword keys (a table (form,
// n, pos) built here from the cidian tree), with the same context and the
// same order of tries; the words found are compared first.
// Printed: moves per second, the slowest move (target: well under a frame,
// 16 ms), and for the hanzi moves the time of SQLite's longest match over
// the time of the whole description (target: at least 10).  SQLite runs as
// its users run it (one read transaction, a page cache holding the database);
// its autocommit figure, as this bench once measured it, is printed as "old".
//
// In that pass neither side remembers anything between moves (ours forgets
// its remembered words before each move, untimed); the work still differs,
// as printed beside the figures: ours reads and formats the entries shown.
// A second pass lets ours remember words between moves, as the pane does,
// and a third makes the same moves as the pane does, keeping the item from
// one move to the next (a move within the word shown reads no entries).
//
//   instant_bench LIBRARY [KILOBYTES]     (or KV_BENCH_LIBRARY=LIBRARY)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_sqlite.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "lookup/ch_eng.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"
#include "windows/ch_instant.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Utf8(const uint32_t *cps, size_t n) { return BenchUtf8(cps, n); }

void Check(int rc, sqlite3 *db, const char *what) { BenchSqliteCheck(rc, db, "instant_bench", what); }

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == 0x3000; }

// The pane's context rule: up to 9 characters each side of the pointed one,
// blanks skipped, stopping at the first character below U+0800.
std::vector<uint32_t> Context(const char *text, size_t offset, int *pointed) {
  std::vector<uint32_t> before, after;
  for (const char *p = text + offset; (int)after.size() <= IL_CONTEXT_SIDE && *p;) {
    int c = Utf8Next(&p);
    if (IsBlank(c)) continue;
    if (c < 0x800) break;
    after.push_back((uint32_t)c);
  }
  for (size_t pos = offset; pos > 0 && (int)before.size() < IL_CONTEXT_SIDE;) {
    int length = 0;
    int c = Utf8DecodeBefore(text, pos, &length);
    if (length <= 0) break;
    pos -= (size_t)length;
    if (IsBlank(c)) continue;
    if (c < 0x800) break;
    before.insert(before.begin(), (uint32_t)c);
  }
  *pointed = (int)before.size();
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

}  // namespace

int main(int argc, char **argv) {
  const char *library = BenchLibrary(argc, argv, "instant_bench");
  if (!library) return 0;
  long kilobytes = argc > 2 ? atol(argv[2]) : 100;
  if (kilobytes < 1) kilobytes = 1;
  if (!BenchStartLibrary(library)) return 1;
  // The pane's summaries are the program's: the cidian and yinghan entry
  // formatters' first lines, as the start-up installs them.
  DictSetSummaryWriters(CiEntrySummary, EngEntrySummary);

  // ---- the headword keys into SQLite ----
  TreeHandle *tree = nullptr;
  std::string folder;
  sqlite3 *db = nullptr;
  if (!BenchOpenCidianAndDatabase(library, "instant_bench", "kvinstant", "words.sqlite", &tree, &folder, &db)) return 1;
  std::vector<std::string> words;  // headwords of two to six hanzi, for the text
  BenchHeadwordTable(tree, db, "instant_bench", [&](const std::vector<uint32_t> &cps, const std::string &text) {
    if (cps.size() >= 2 && cps.size() <= 6 && (words.empty() || words.back() != text)) words.push_back(text);
  });
  TreeClose(tree);
  if (words.empty()) {
    fprintf(stderr, "instant_bench: no headword keys\n");
    return 1;
  }

  // ---- the mixed text, in lines as a window shows them ----
  static const char *const kPinyin[] = {"hǎo", "zhōngguó", "nǐ hǎo", "xièxie", "péngyou", "ma"};
  static const char *const kEnglish[] = {"the bank of the river", "good", "people", "a friend", "China"};
  static const char *const kMarks[] = {"，", "。", " ", "“", "”", "、", "！"};
  std::mt19937 rng(20261214);
  std::vector<std::string> lines;
  std::string line;
  size_t total = 0;
  while (total < (size_t)kilobytes * 1024) {
    unsigned pick = rng() % 100;
    if (pick < 70) line += words[rng() % words.size()];
    else if (pick < 78) line += std::string(" ") + kPinyin[rng() % 6] + " ";
    else if (pick < 84) line += std::string(" ") + kEnglish[rng() % 5] + " ";
    else line += kMarks[rng() % 7];
    if (line.size() > 240) {
      total += line.size() + 1;
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);

  sqlite3_stmt *select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT pos FROM w WHERE form = ? ORDER BY n, pos LIMIT 10", -1, &select, nullptr), db,
        "prepare");
  // The longest word around the pointed hanzi, tried as the pane tries.
  auto sqliteLongest = [&](const char *text, size_t offset, std::vector<long> *positions) {
    positions->clear();
    int pointed = 0;
    std::vector<uint32_t> context = Context(text, offset, &pointed);
    for (int length = IL_WORD_LONGEST; length >= 2; length--) {
      for (int start = pointed; start > pointed - length && start >= 0; start--) {
        if (start + length > (int)context.size()) continue;
        std::string form = Utf8(context.data() + start, (size_t)length);
        sqlite3_bind_text(select, 1, form.c_str(), (int)form.size(), SQLITE_TRANSIENT);
        while (sqlite3_step(select) == SQLITE_ROW) positions->push_back((long)sqlite3_column_int64(select, 0));
        sqlite3_reset(select);
        if (!positions->empty()) return;
      }
    }
  };

  std::vector<long> expected;
  // ---- the moves ----
  // The old peer first: each SELECT in its own transaction (autocommit), over
  // the hanzi moves alone.
  Clock::duration hanziSqliteAutocommit{};
  for (const std::string &l : lines) {
    const char *text = l.c_str();
    for (size_t offset = 0; offset < l.size();) {
      int size = 0;
      int c = Utf8Decode(text + offset, &size);
      if (size <= 0) size = 1;
      if (c > 0 && UniIsHanzi((uint32_t)c)) {
        auto sqlStart = Clock::now();
        sqliteLongest(text, offset, &expected);
        hanziSqliteAutocommit += Clock::now() - sqlStart;
      }
      offset += (size_t)size;
    }
  }
  // Then SQLite as its users run it: one read transaction over all the moves
  // and a page cache that holds the database (warmed by the pass above).
  BenchSqliteBeginRead(db, "instant_bench");
  long moves = 0, hanziMoves = 0, compared = 0;
  Clock::duration all{}, slowest{}, hanziOwn{}, hanziSqlite{};
  for (const std::string &l : lines) {
    const char *text = l.c_str();
    for (size_t offset = 0; offset < l.size();) {
      int size = 0;
      int c = Utf8Decode(text + offset, &size);
      if (size <= 0) size = 1;
      // Like the peer, ours starts each move remembering nothing: the
      // words remembered from earlier moves are forgotten (untimed).
      InstantLookupResetForTest();
      InstantLookupSetItem(nullptr);
      auto start = Clock::now();
      KVStatus described = InstantLookupDescribeText(nullptr, text, offset, 0, -1);
      auto took = Clock::now() - start;
      all += took;
      slowest = std::max(slowest, took);
      moves++;
      if (c > 0 && UniIsHanzi((uint32_t)c)) {
        hanziMoves++;
        hanziOwn += took;
        auto sqlStart = Clock::now();
        sqliteLongest(text, offset, &expected);
        hanziSqlite += Clock::now() - sqlStart;
        const long *own = nullptr;
        int found = described == KV_OK ? InstantLookupWordPositions(&own) : 0;
        // A hanzi that starts no word is described as a character: no positions.
        if (!expected.empty()) {
          std::vector<long> got(own, own + found);
          // The item names the first entry shown by this very move.
          if (got != expected || InstantLookupItem() != (uint64_t)expected[0]) {
            fprintf(stderr, "instant_bench: the words differ at byte %zu of \"%s\": %d positions against %zu\n", offset,
                    text, found, expected.size());
            return 1;
          }
          compared++;
        }
      }
      offset += (size_t)size;
    }
  }
  // The same moves again, the item forgotten at each move as above but the
  // words remembered from one move to the next, as the pane remembers them
  // (the figure this bench once gave as its main one).
  InstantLookupPause(OPT_SET);
  InstantLookupPause(OPT_CLEAR);
  Clock::duration hanziRemembering{};
  for (const std::string &l : lines) {
    const char *text = l.c_str();
    for (size_t offset = 0; offset < l.size();) {
      int size = 0;
      int c = Utf8Decode(text + offset, &size);
      if (size <= 0) size = 1;
      InstantLookupSetItem(nullptr);
      auto start = Clock::now();
      InstantLookupDescribeText(nullptr, text, offset, 0, -1);
      auto took = Clock::now() - start;
      if (c > 0 && UniIsHanzi((uint32_t)c)) hanziRemembering += took;
      offset += (size_t)size;
    }
  }
  // The same moves again as the pane makes them: the item is kept from one
  // move to the next, so a move within the word already shown reads no
  // entries again.  What the first pass remembered is forgotten first.
  InstantLookupPause(OPT_SET);
  InstantLookupPause(OPT_CLEAR);
  Clock::duration hanziPane{};
  for (const std::string &l : lines) {
    const char *text = l.c_str();
    InstantLookupSetItem(nullptr);
    for (size_t offset = 0; offset < l.size();) {
      int size = 0;
      int c = Utf8Decode(text + offset, &size);
      if (size <= 0) size = 1;
      auto start = Clock::now();
      InstantLookupDescribeText(nullptr, text, offset, 0, -1);
      auto took = Clock::now() - start;
      if (c > 0 && UniIsHanzi((uint32_t)c)) hanziPane += took;
      offset += (size_t)size;
    }
  }
  BenchSqliteEndRead(db, "instant_bench");
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);

  printf("text: %zu lines, %ld moves (%ld over hanzi, %ld words compared with SQLite)\n", lines.size(), moves, hanziMoves,
         compared);
  printf("work: Kivaro's time is the whole description (the longest word found, then up to %d of its cidian entries "
         "read and formatted, with the zidian and yinghan lines); SQLite's is the longest match's entry positions "
         "only\n",
         IL_WORD_ENTRIES);
  printf("all moves, nothing remembered between moves: %.0f moves/s, slowest move %.3f ms\n", moves / Seconds(all),
         Seconds(slowest) * 1000);
  printf("hanzi moves, nothing remembered on either side: Kivaro %.0f moves/s, SQLite %.0f moves/s (one read "
         "transaction, cache holding the database), %.0f moves/s (old: autocommit)\n",
         hanziMoves / Seconds(hanziOwn), hanziMoves / Seconds(hanziSqlite), hanziMoves / Seconds(hanziSqliteAutocommit));
  printf("ratio SQLite time / Kivaro time, nothing remembered: %.2f (target: at least 10): %s\n",
         Seconds(hanziSqlite) / Seconds(hanziOwn), Seconds(hanziSqlite) / Seconds(hanziOwn) >= 10 ? "met" : "NOT met");
  printf("ratio SQLite time / Kivaro time, old autocommit peer: %.2f\n",
         Seconds(hanziSqliteAutocommit) / Seconds(hanziOwn));
  printf("hanzi moves, Kivaro remembering words between moves (SQLite remembers nothing): %.0f moves/s, ratio %.2f\n",
         hanziMoves / Seconds(hanziRemembering), Seconds(hanziSqlite) / Seconds(hanziRemembering));
  printf("hanzi moves as the pane refreshes (item and words kept between moves): %.0f moves/s, ratio %.2f\n",
         hanziMoves / Seconds(hanziPane), Seconds(hanziSqlite) / Seconds(hanziPane));
  TreeTerminate();
  BlwckTerminate();
  return 0;
}
