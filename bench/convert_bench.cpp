// Convert on the full library beside SQLite.  A pinyin text of 10,000
// syllables is made of cidian words drawn with a fixed seed (each word's
// pinyin from its entry, tones and spaces dropped, as a user types it); each
// word is converted as typed, with its first candidate committed
// (CvtConvertBuffer).  Beside it, in the same run, the same words are looked
// up in an SQLite table of the cidian's pinyin keys (the ABC letters and the
// entry position of every type-3 key, built here): one SELECT of the word's
// letters, which is the look-up Convert makes first.  Syllables per second of
// each and their ratio are printed (target: Convert at least 5x SQLite).
//
//   convert_bench LIBRARY [SYLLABLES]     (or KV_BENCH_LIBRARY=LIBRARY)
//
// LIBRARY is a data library folder (its K4DB holds cidian.kivarotree).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_sqlite.h"
#include "core/ch_path.h"
#include "dict/ch_ciread.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_pinyintone.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "strokes/ch_bincdl.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_convert.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Check(int rc, sqlite3 *db, const char *what) { BenchSqliteCheck(rc, db, "convert_bench", what); }

struct Word {
  std::string typed;    // toneless letters, as typed
  std::string letters;  // the ABC letters of the key
  int syllables = 0;
};

// The ABC letters (before the tone field) of a pinyin, "" when it has none.
std::string AbcLetters(const std::string &pinyin) {
  char copy[CVT_PINYIN_MAX + 8], abc[CVT_PINYIN_MAX + 8];
  snprintf(copy, sizeof copy, "%s", pinyin.c_str());
  int toneField = -1;
  if (PinyinToAbcText(copy, 0, abc, (int)sizeof abc - 2, &toneField) <= 0 || toneField <= 0) return "";
  const char *dot = strchr(abc, '.');
  return std::string(abc, dot ? (size_t)(dot - abc) : (size_t)toneField);
}

}  // namespace

int main(int argc, char **argv) {
  const char *library = BenchLibrary(argc, argv, "convert_bench");
  if (!library) return 0;
  long wanted = argc > 2 ? atol(argv[2]) : 10000;
  if (wanted < 1) wanted = 1;
  if (!BenchStartLibrary(library)) return 1;
  // As at start-up: the stroked font measures and draws the hanzi.
  if (LoadBinCdl() != KV_OK) printf("convert_bench: no description store; hanzi are measured in the system font\n");

  // ---- the pinyin keys into SQLite ----
  TreeHandle *tree = nullptr;
  std::string folder;
  sqlite3 *db = nullptr;
  if (!BenchOpenCidianAndDatabase(library, "convert_bench", "kvconvert", "keys.sqlite", &tree, &folder, &db)) return 1;
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE k (letters TEXT, abc TEXT, pos INTEGER, PRIMARY KEY(letters, abc, pos)) WITHOUT ROWID;"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db, "create");
  sqlite3_stmt *insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO k VALUES (?, ?, ?)", -1, &insert, nullptr), db, "prepare");
  std::vector<long> positions;
  uint8_t first = CI_KEY_PINYIN;
  uint32_t item = 0;
  int r = TreeFind(tree, &first, 1, &item);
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
    if (CiUnpackAbcKey(text, key, length, sizeof text, &third) > 0 && TreeCurr(tree, &item) >= 0) {
      const char *dot = strchr(text, '.');
      size_t letters = dot ? (size_t)(dot - text) : strlen(text);
      sqlite3_bind_text(insert, 1, text, (int)letters, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, text, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, item);
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
      positions.push_back((long)item);
      keys++;
    }
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
  printf("pinyin keys: %ld, SQLite table built in %.2f s\n", keys, Seconds(loadStart));
  if (positions.empty()) {
    fprintf(stderr, "convert_bench: no pinyin keys\n");
    return 1;
  }

  // ---- the text: words drawn with a fixed seed ----
  std::mt19937 rng(20261214);
  std::vector<Word> words;
  long syllables = 0;
  int tries = 0;
  while (syllables < wanted && tries++ < 10 * wanted) {
    char headword[256], pinyin[512];
    if (CiReadHeadwordAndPinyin(positions[rng() % positions.size()], headword, sizeof headword, pinyin,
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

  // ---- Convert, word by word, the first candidate committed ----
  long converted = 0;
  auto start = std::chrono::steady_clock::now();
  for (const Word &w : words) {
    char buffer[CVT_WINDOW_BUFFER];
    snprintf(buffer, sizeof buffer, "%s", w.typed.c_str());
    int caret = (int)w.typed.size();
    if (CvtConvertBuffer(buffer, &caret, sizeof buffer) == KV_OK && (unsigned char)buffer[0] >= 0x80) converted++;
  }
  double convert = Seconds(start);

  // ---- the look-up Convert makes first, through the tree ----
  long treeFound = 0;
  start = std::chrono::steady_clock::now();
  for (const Word &w : words) {
    long hits[CVT_WORD_HITS_MAX];
    if (CiFindByPinyin(w.typed.c_str(), hits, CVT_WORD_HITS_MAX, 1, nullptr) > 0) treeFound++;
  }
  double lookups = Seconds(start);

  // ---- the same words through SQLite ----
  sqlite3_stmt *select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT pos FROM k WHERE letters = ? LIMIT 100", -1, &select, nullptr), db,
        "prepare");
  long found = 0;
  start = std::chrono::steady_clock::now();
  for (const Word &w : words) {
    sqlite3_bind_text(select, 1, w.letters.c_str(), (int)w.letters.size(), SQLITE_STATIC);
    bool any = false;
    while (sqlite3_step(select) == SQLITE_ROW) any = true;
    sqlite3_reset(select);
    if (any) found++;
  }
  double sql = Seconds(start);
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
  TreeTerminate();

  printf("Convert: %ld of %zu words became hanzi; the tree found %ld, SQLite %ld\n", converted, words.size(),
         treeFound, found);
  printf("Convert, first candidate committed  %12.0f syllables/s\n", syllables / convert);
  printf("its word look-ups through the tree  %12.0f syllables/s\n", syllables / lookups);
  printf("the same words through SQLite       %12.0f syllables/s\n", syllables / sql);
  double ratio = sql / convert;
  printf("Convert / SQLite: %.2fx (target >= 5): %s\n", ratio, ratio >= 5 ? "met" : "NOT met");
  printf("tree look-ups / SQLite: %.2fx\n", sql / lookups);
  return 0;
}
