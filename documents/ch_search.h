// SPDX-License-Identifier: GPL-3.0-or-later
// Search Files and Search Dictionaries: a text looked for in every text file
// below a folder (each decoded in its own format), or inside the entries of
// the three dictionaries.  Both run on the worker thread behind the search
// box, write one result line per hit, and can be suspended with Escape and
// resumed from a link at the end of their window.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/ch_err.h"
#include "documents/ch_searchtext.h"
#include "windows/ch_find.h"

struct Wenjian;
struct Uses;
struct Vindo;
struct WorkJob;
struct TreeHandle;

constexpr uint32_t SEARCH_FILES_KIND = 7;    // window-content kind of a Search Files window
constexpr uint32_t SEARCH_DICTS_KIND = 36;   // and of a Search Dictionaries window
constexpr uint32_t SEARCH_COMMAND = 75;      // the command word "search"
constexpr int SEARCH_MAX_DEPTH = 64;         // folders below the searched one
constexpr int SEARCH_PATH_MAX = 512;
constexpr int SEARCH_CONTEXT_BYTES = 1018;   // decoded bytes read back for a hit's line
constexpr int SEARCH_CHECKPOINT_CHARS = 100;
constexpr int SEARCH_DICT_BATCH = 1000;
constexpr int SEARCH_PER_FILE_LIMIT = 3;     // with the three-matches option

// Where a Search Dictionaries run stands.
struct DictSearchCursor {
  FILE *data = nullptr;       // records are read from here: the mapped file when it maps
  FILE *dataFile = nullptr;   // the open data file behind a mapping
  void *map = nullptr;
  size_t mapSize = 0;
  TreeHandle *tree = nullptr;
  std::string entry;          // the current entry's text, as stored
  size_t entryPos = 0;        // the matcher's read position in it
  uint8_t key[512] = {};
  int keyLength = 0;
  int batchCount = 0;
  uint32_t batch[SEARCH_DICT_BATCH] = {};
  std::string batchKeys[SEARCH_DICT_BATCH];  // the key of each batch entry
  // Several entries may share a key.  Of the entry the tree stands at, and
  // of each batch entry: how many of its key's entries come before it.
  uint32_t keyRun = 0;
  uint32_t batchRuns[SEARCH_DICT_BATCH] = {};
  // The entries of the key a walk resumes at (the key saved in the uses)
  // that were read before it stopped: passed over on resume.
  uint32_t resumeRun = 0;
  const char *dictionaries = "cyz";
  int index = 0;              // into dictionaries
  const char *dataName = "";
  long currentChar = 0;       // zidian: the character of the last key read
  int ziPart = 0;             // 0 U+4E00..U+9FA5, 1 below, 2 above
  SearchText text;            // the dictionary's search text while it is scanned
  int fromText = 0;           // 1 when the last dictionary was searched in its search text
};

struct SearchJob {
  std::vector<std::string> files;  // paths from the searched folder's parent
  size_t fileCursor = 0;           // the next file to search
  Wenjian *results = nullptr;
  Uses *uses = nullptr;
  Vindo *vindo = nullptr;
  DictSearchCursor *cursor = nullptr;
  WorkJob *work = nullptr;         // while a run is on
  int defaultFormat = 3;
  char text[1024] = "";
  char folder[1024] = "";
  char path[SEARCH_PATH_MAX] = "";
  size_t nameStart = 0, nameRoom = 0, folderPrefix = 0;
  uint64_t listed = 0, searched = 0, withMatches = 0, occurrences = 0, unreadable = 0;
  long lineOffset = 0;             // where the current hit's context is read back from
  uint64_t lineBytes = 0;          // decoded bytes before lineOffset
  long checkOffset[2] = {0, 0};
  uint64_t checkBytes[2] = {0, 0};
  int sinceCheckpoint = 0;
  uint64_t byteTotal = 0;          // decoded UTF-8 bytes read from the file or entry
  size_t matched = 0;              // plain matcher: pattern characters matched so far
  std::vector<uint32_t> matchLengths;
  int hasList = 0, folding = 0, regex = 0, suspended = 0;
  void *compiled = nullptr;        // pcre2_code
  std::vector<uint32_t> pattern;   // folded code points
  std::vector<size_t> fail;        // the pattern's failure table
  // Dictionary entries: the pattern's bytes, which an entry must hold (in
  // ASCII letters of either case while `quickCaseless`) before the matcher
  // looks at it; empty when no such quick test is sound.
  std::string quickBytes;
  int quickCaseless = 0;
  // Scanning a search text: the regular expression compiled to find lines
  // that may hold a match in the whole text (NULL when the pattern's
  // meaning depends on where a line ends).  Caseless quick bytes are found
  // by SearchFindNeedles.
  void *textRegex = nullptr;       // pcre2_code
  int textRegexMade = 0;
  // With folding and no quick bytes: every spelling (as UTF-8) that folds
  // to the whole pattern, or else every character that folds to one of its
  // characters; an entry with a match holds one of them.
  std::vector<std::string> foldedNeedles;
  // The needles are whole spellings: one found inside an entry is a match
  // (the matcher need not look again).
  int foldedWhole = 0;
  // With the quick bytes caseless: for each of the pattern's characters
  // (the rarest letters first), every character that folds to it; an entry
  // with characters from U+E000 on that lacks all those of one holds no
  // match.
  std::vector<std::vector<std::string>> highNeedles;
  SearchFoldCache cache = {};
  int phase = 0;                   // 0 listing, 1 files, 2 dictionaries
  // Making a search text ahead (SearchTextsMakeStep): the entries read go
  // here instead of being searched, and the walk stops after the batch
  // that passes `makeUntil`.
  SearchTextBuilder *making = nullptr;
  std::chrono::steady_clock::time_point makeUntil;
  int makeFailed = 0;
  // The walk ended before an entry whose adding (or what follows it soon)
  // would move a part of the text to a larger block: the room wanted.
  SearchTextRoom makeRoom{};
  uint64_t shownCount = UINT64_MAX;
  std::string shownName;
  int64_t startMs = 0;
};

// ---- commands and windows ------------------------------------------------------------
// Search ▸ Search Files...: asks for the text and opens a Search Files window.
void SearchFilesCommand();
// Search ▸ Search Dictionaries...: asks for the text and searches.
void SearchDictsCommand();
// The fillers of kinds 7 and 36.
KVStatus SearchFilesWindow(Wenjian *window);
KVStatus SearchDictsWindow(Wenjian *window);
// The two-letter commands of the "search" word: rf es cf ti re te cd (files)
// and rd (dictionaries); KV_NOT_OK for an unknown one.
KVStatus SearchFilesLinkCmd(const char *command, Wenjian *window);
KVStatus SearchDictResumeCmd(const char *command, Wenjian *window);
// Registers the kinds, the "search" action and the job freer.
void SearchInstallActions();

// ---- options ---------------------------------------------------------------------------
// Toggles searchIsRegex and rewrites the last line of a text that ends with
// AppendRegexToggleLine's line.
void SearchToggleRegex(Wenjian *window);
// The default format of the current Search Files window and of new ones.
void SetSearchDefaultFormat(int code);
void AskDefaultFileFormat(Vindo *vindo, int current);
// "Search next file after 3 matches" (on at start).
int SearchThreeMatches(int op);
// The last folder chosen ("" before one is).
const char *SearchLastFolder();
void SearchSetLastFolder(const char *folder);

// ---- the search ---------------------------------------------------------------------------
// Lists the files below job->folder (recursive; see the .cpp for what is kept).
void WalkFolder(SearchJob *job, int depth);
void RunFileSearch(SearchJob *job);
void FileSearchJob(WorkJob *work);
void FileSearchReport(SearchJob *job);
void NoteMayHaveMore(Wenjian *results, const char *path);
// 1 when the search must stop now (the user suspended it or it is done).
int SearchYield(WorkJob *work);
KVStatus PrepareSearchPattern(SearchJob *job);
// The decoded-byte offset just after the next hit, -1 for none; *length its
// bytes.  Without a stream the dictionary cursor's entry is read.
long FindMatchesInStream(SearchJob *job, FILE *stream, int format, uint32_t *length);

// The first place in text[0, length) where one of the needles (at most
// 16, none empty) lies whole, *which the first of them found there; NULL
// when none does (or there are too many needles).  One pass for all of
// them: sixteen places are tried at once by each needle's first and last
// bytes.  `caseless`: the needles' small ASCII letters stand for either
// case in the text (A-Z only, as the search folds them).
const char *SearchFindNeedles(const char *text, size_t length, const std::vector<std::string> &needles,
                              size_t *which, bool caseless = false);

void RunDictSearch(SearchJob *job);
void DictSearchJob(WorkJob *work);
void SaveDictSearchCursor(SearchJob *job);
// Searches one dictionary (0 cidian, 1 yinghan, 2 zidian) on this thread,
// for checks and benchmarks: whole, or from the entry of key `from` as a
// resumed search goes on; the entries found.  The job needs its results
// text and a Uses record.
uint64_t SearchOneDictionary(SearchJob *job, int index, std::string_view from = {});
void DictSearchReport(SearchJob *job, int64_t startMs);

// The dictionaries' search texts made ahead of the first search, at idle:
// a dictionary whose search text is missing or made from other files
// (a new library, an entry saved) has its entries read a slice of about
// budgetMs at a time on this thread, and the text is written on a thread
// of its own.  Answers whether work is left.  SearchTextsWanted says
// whether there is any (it looks at the files' stamps at most every few
// seconds); SearchTextsMakeReset forgets what was found (tests).
bool SearchTextsMakeStep(double budgetMs);
bool SearchTextsWanted();
void SearchTextsMakeReset();
// Entries read so far into the search text being made (0 between texts):
// what a slice did, for checks and benchmarks.
uint64_t SearchTextsMakingEntries();
// How many times a part of a text being made was moved to a larger block
// on a thread of its own; the room for the parts is judged ahead unless
// a test says not.
uint64_t SearchTextsRoomsMadeAside();
void SearchTextsRoomAheadForTest(bool judged);

SearchJob *NewSearchJob(int dictionaries);
void FreeSearchJob(void *job);
SearchJob *SearchJobOf(Wenjian *window);

// Tests: called on the worker after each batch of dictionary entries, just
// before the search yields (where a stop is seen); NULL for none.
void SearchSetBatchHookForTest(void (*hook)(SearchJob *job));
// Tests: options back to their start values.
void SearchResetForTest();
