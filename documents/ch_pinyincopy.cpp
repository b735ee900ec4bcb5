// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_pinyincopy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_ciword.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_glosskind.h"
#include "dict/ch_homograph.h"
#include "dict/ch_polymodel.h"
#include "dict/ch_readfreq.h"
#include "dict/ch_zientry.h"
#include "dict/ch_zivariant.h"
#include "documents/ch_convert.h"
#include "documents/ch_fix.h"
#include "documents/ch_segment.h"
#include "documents/ch_xform.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

int mode = 0;
bool keepReads = true;  // PinyinCopyKeepReads
int stretchCount = 0;   // PinyinCopySetStretches
PinyinCopyStretches lastStretches;
int failingStretch = -1;  // PinyinCopyFailStretchForTest

constexpr size_t kEntryLineMax = 300;  // bytes of an entry's pinyin line read
constexpr int kLongLine = 80;          // characters: a text of longer lines breaks at every newline
constexpr int kStackSplitMin = 5;      // characters of a word that becomes several stacks
constexpr size_t kClosingTagMax = 1222;
// The polyphone model's answers (dict/ch_polymodel.h) by the share of its
// softmax the reading holds: from kPolyTake its reading is the one a
// character standing alone takes, outside sentences of the old tongue; from
// kPolySettled the normal copy writes it without a marker where the rules
// read it alike; from kPolyWordGone a name of the cidian that reads the
// character as another syllable is taken not to stand there (花都 in
// 花都开了).  kPolyTake was chosen on the fortunes' prose and poems against
// the reviewed reference readings (bench/README.md, "Polyphones"): the
// model, taught on encyclopaedia prose, is trusted there only where nearly
// sure.
constexpr float kPolyTake = 0.99f;
constexpr float kPolySettled = 0.9f;
constexpr float kPolyWordGone = 0.95f;
constexpr size_t kPolySentenceMax = 300;  // characters the model reads at once

// The characters whose first reading is nearly always right: the others
// would make a marker on every occurrence.
bool FirstReadingOnly(uint32_t c) {
  static const uint32_t kChars[] = {0x4ECE, 0x5403, 0x5417, 0x548C, 0x55CE, 0x6709, 0x7684,
                                    0x8AB0, 0x8C01, 0x8FD9, 0x9019, 0x90A3, 0x90FD};
  return std::find(std::begin(kChars), std::end(kChars), c) != std::end(kChars);
}

bool IsOneOf(uint32_t c, std::initializer_list<uint32_t> list) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

// 几 过 過: their zidian's first reading is the wrong one in most words.
bool CidianFirst(uint32_t c) { return IsOneOf(c, {0x51E0, 0x8FC7, 0x904E}); }

bool InRun(int c) {
  return c > 0 && (UniIsHanzi(static_cast<uint32_t>(c)) || UniIsCompatIdeograph(static_cast<uint32_t>(c)));
}

const char *SuffixSyllable(uint32_t c) {
  switch (c) {
    case 0x4E86: return "le";                 // 了
    case 0x4EEC: case 0x5011: return "men";   // 们 們
    case 0x7740: case 0x8457: return "zhe";   // 着 著
    case 0x8FC7: case 0x904E: return "guo";   // 过 過
    default: return "";
  }
}

void Append(Wenjian *out, const std::string &text) {
  if (out) WjAppendBytes(out, text.data(), static_cast<uint32_t>(text.size()));
}

void AppendChars(std::string &text, const uint32_t *chars, int n) {
  char buffer[8];
  for (int k = 0; k < n; k++) text.append(buffer, static_cast<size_t>(Utf8Encode(chars[k], buffer)));
}

// Puts the entry (or reading) at index i first, the rest in the look-up's
// order: the first moves to the end, then position i - 1 and the front swap.
template <typename T>
void BringFirst(T *items, int count, int i) {
  if (i <= 0 || i >= count) return;
  T first = items[0];
  for (int k = 0; k + 1 < count; k++) items[k] = items[k + 1];
  items[count - 1] = first;
  if (i > 1) std::swap(items[i - 1], items[0]);
}

// The slots of an open-addressed table, each a value of 0 or more or -1 for
// an empty one, kept at most half full; `HashOf` gives a slot's hash.
template <typename Slot, typename HashOf>
class OpenSlots {
 protected:
  void AddSlot(const Slot &slot) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(slot);
    count_++;
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0, count_ = 0;

 private:
  void Place(const Slot &slot) {
    for (size_t i = HashOf()(slot) & mask_;; i = (i + 1) & mask_)
      if (slots_[i].value < 0) {
        slots_[i] = slot;
        return;
      }
  }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot &s : old)
      if (s.value >= 0) Place(s);
  }
};

struct WordSlot {
  uint32_t hash = 0, at = 0, n = 0;
  int32_t value = -1;  // -1: an empty slot
};
struct WordSlotHash {
  size_t operator()(const WordSlot &s) const { return s.hash; }
};

// Words as keys: an open-addressed table whose slots hold a word's hash,
// where its characters lie in one pool and the number it was added with
// (the copy asks words by the million: no allocation for each word, and
// most words are found at the first slot looked at).
class WordIndex : OpenSlots<WordSlot, WordSlotHash> {
 public:
  // The number the word was added with, -1 when it was not added.
  int32_t Find(const uint32_t *word, int n) const {
    n = std::max(n, 0);
    if (slots_.empty()) return -1;
    const uint32_t h = Hash(word, n);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const WordSlot &s = slots_[i];
      if (s.value < 0) return -1;
      if (s.hash == h && s.n == static_cast<uint32_t>(n) && std::equal(word, word + n, chars_.data() + s.at))
        return s.value;
    }
  }
  // Adds a word not yet added, with its number (0 or more).
  void Add(const uint32_t *word, int n, int32_t value) {
    n = std::max(n, 0);
    AddSlot({Hash(word, n), static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(n), value});
    chars_.insert(chars_.end(), word, word + n);
  }

 private:
  static uint32_t Hash(const uint32_t *word, int n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(n);
    for (int i = 0; i < n; i++) h = (h ^ word[i]) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  std::vector<uint32_t> chars_;
};

struct PlaceSlot {
  long place = 0;
  int32_t value = -1;  // -1: an empty slot
};
struct PlaceSlotHash {
  static size_t Of(long place) {
    uint64_t h = static_cast<uint64_t>(place) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
  size_t operator()(const PlaceSlot &s) const { return Of(s.place); }
};

// Places in the cidian's file as keys, the same way.
class PlaceIndex : OpenSlots<PlaceSlot, PlaceSlotHash> {
 public:
  int32_t Find(long place) const {
    if (slots_.empty()) return -1;
    for (size_t i = PlaceSlotHash::Of(place) & mask_;; i = (i + 1) & mask_) {
      const PlaceSlot &s = slots_[i];
      if (s.value < 0) return -1;
      if (s.place == place) return s.value;
    }
  }
  void Add(long place, int32_t value) { AddSlot({place, value}); }
};

// Answers kept for the job by a character or a place, each where it was
// first put (a reference to one stays good while others are added).
template <typename T>
class KeptAnswers {
 public:
  T *Find(long key) {
    const int32_t known = index_.Find(key);
    return known < 0 ? nullptr : &values_[static_cast<size_t>(known)];
  }
  T &operator[](long key) {
    if (T *known = Find(key)) return *known;
    values_.emplace_back();
    index_.Add(key, static_cast<int32_t>(values_.size() - 1));
    return values_.back();
  }

 private:
  PlaceIndex index_;
  std::deque<T> values_;
};

// What one copy reads of the dictionaries, kept for the length of its job
// (set by the copier for its own thread; none outside a job, nor on another
// thread, which reads the dictionaries as they are): an entry's reading, a
// character's zidian readings, a word's entries, an entry's text, a
// character's simple and full forms.  The copy asks the same few thousand
// characters and words again and again; each is read once.
struct CopyReadCache {
  PlaceIndex entryAt;                // entries' readings by the entry's place
  std::deque<std::string> entries;
  KeptAnswers<std::vector<PinyinCode>> zi;
  WordIndex words;                   // a word's entries: where they begin in positions, and how many
  std::vector<long> positions;       // at most PINYIN_COPY_READINGS_MAX for each word
  WordIndex longest;                 // LongestWordAt's answers
  struct Text {
    bool opened = false, read = false;  // the cidian's records could be opened; the entry read
    std::string text;
  };
  PlaceIndex textAt;
  std::deque<Text> texts;
  KeptAnswers<std::vector<uint32_t>> forms;
};
thread_local CopyReadCache *gReadCache = nullptr;

// CiLookUpWordCached through the job's cache: the entries' positions, at
// most `maximum` of them (the first of the look-up's order), -1 first when
// there are none.
int WordPositionsCached(TreeHandle **tree, const uint32_t *word, int n, long *positions, int maximum) {
  if (!gReadCache || maximum > PINYIN_COPY_READINGS_MAX || n < 0 || n > CI_WORD_MAX)
    return CiLookUpWordCached(tree, word, n, positions, maximum);
  CopyReadCache &cache = *gReadCache;
  int32_t known = cache.words.Find(word, n);
  if (known < 0) {
    // (The number holds where the word's entries begin, times 32, and how many there are.)
    static_assert(PINYIN_COPY_READINGS_MAX < 32);
    if (cache.positions.size() >= (size_t{1} << 26)) return CiLookUpWordCached(tree, word, n, positions, maximum);
    long all[PINYIN_COPY_READINGS_MAX];
    const int found = std::max(CiLookUpWordCached(tree, word, n, all, PINYIN_COPY_READINGS_MAX), 0);
    known = static_cast<int32_t>(cache.positions.size() << 5) | found;
    cache.positions.insert(cache.positions.end(), all, all + found);
    cache.words.Add(word, n, known);
  }
  const int found = std::min(maximum, static_cast<int>(known & 31));
  std::copy(cache.positions.begin() + (known >> 5), cache.positions.begin() + (known >> 5) + std::max(found, 0), positions);
  if (found == 0 && maximum > 0) positions[0] = -1;
  return found;
}

std::string EntryReadingUncached(long position);

// A reading from an entry's pinyin line: "*" dropped, the homograph number
// and parenthesised parts removed.  (Valid until the job ends; outside
// one, until the next call.)
const std::string &EntryReading(long position) {
  if (!gReadCache) {
    thread_local std::string read;
    return read = EntryReadingUncached(position);
  }
  CopyReadCache &cache = *gReadCache;
  const int32_t known = cache.entryAt.Find(position);
  if (known >= 0) return cache.entries[static_cast<size_t>(known)];
  cache.entries.push_back(EntryReadingUncached(position));
  cache.entryAt.Add(position, static_cast<int32_t>(cache.entries.size() - 1));
  return cache.entries.back();
}

// ZiReadingsOfChar (no abridging), through the job's cache.
int ZiReadingsCached(uint32_t c, PinyinCode *codes, int capacity) {
  if (!gReadCache) return ZiReadingsOfChar(c, codes, capacity, 0);
  const std::vector<PinyinCode> *known = gReadCache->zi.Find(c);
  if (!known) {
    PinyinCode all[PINYIN_COPY_READINGS_MAX];
    const int n = ZiReadingsOfChar(c, all, PINYIN_COPY_READINGS_MAX, 0);
    std::vector<PinyinCode> &kept = gReadCache->zi[c];
    kept.assign(all, all + std::max(n, 0));
    known = &kept;
  }
  const int n = std::min(capacity, static_cast<int>(known->size()));
  std::copy(known->begin(), known->begin() + n, codes);
  return n;
}

std::string EntryReadingUncached(long position) {
  char line[kEntryLineMax + 1];
  if (DictReadRecordText(CZY_CIDIAN, position, line, sizeof line) != KV_OK) return "";
  size_t length = strlen(line);
  while (length && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
  if (length && line[length - 1] == '*') line[--length] = 0;
  const char *p = line;
  HeadwordHomographNumber(&p);
  memmove(line, p, strlen(p) + 1);
  RemoveParenthesized(line);
  return line;
}

// The contents of an entry's bands of one kind (`code`), in order, read by
// the band parser from the entry's lines after its pinyin; empty ones left
// out.
std::vector<std::string> BandContents(std::string_view body, int code) {
  std::vector<std::string> out;
  std::vector<char> line;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    line.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(end));
    line.push_back(0);
    Band band;
    BandInit(&band, line.data(), line.size());
    if (BandParseLine(&band, BAND_SIDE_CE, 0, 1) == KV_OK && band.code == code && band.content && *band.content)
      out.emplace_back(band.content);
    at = end + 1;
  }
  return out;
}

void Capitalized(std::string &reading) {
  char buffer[kEntryLineMax + 8];
  snprintf(buffer, sizeof buffer, "%s", reading.c_str());
  PinyinCapitalize(buffer, sizeof buffer);
  reading = buffer;
}

// The reading with its first letter in lower case ("Yě" -> "yě").
std::string Lowered(const std::string &reading) {
  int len = 0;
  int c = Utf8Decode(reading.c_str(), &len);
  if (len <= 0) return reading;
  int lower = 0;
  if (c >= 'A' && c <= 'Z') {
    lower = c - 'A' + 'a';
  } else {
    int tone = 0;
    int base = PinyinBaseLetter(c, &tone);
    if (base >= 'A' && base <= 'Z') lower = PinyinToneLetter(base - 'A' + 'a', tone);
  }
  if (lower <= 0) return reading;
  char buffer[8];
  return std::string(buffer, static_cast<size_t>(Utf8Encode(static_cast<uint32_t>(lower), buffer))) +
         reading.substr(static_cast<size_t>(len));
}

// The syllable of character k in a word's pinyin, lower case; "" when the
// pinyin does not divide into the word's characters.
std::string SyllableOf(const std::string &pinyin, const uint32_t *chars, int n, int k) {
  PinyinCode codes[PINYIN_COPY_READINGS_MAX];
  std::vector<int> codePoints(chars, chars + n);
  int end = 0;
  if (n > PINYIN_COPY_READINGS_MAX ||
      PinyinSplitSyllables(Lowered(pinyin).c_str(), codes, n, &end, codePoints.data(), nullptr) != n)
    return "";
  char text[PINYIN_SYLLABLE_BUF];
  if (PinyinSyllableToText(text, codes[k]) != KV_OK) return "";
  return Lowered(text);
}

// A word of kStackSplitMin or more characters as several stacks: a new one
// before each character, unless the pinyin joins it to the one before with
// an apostrophe, or with a hyphen inside a short stretch.
void WriteSplitStacks(std::string &text, const std::string &pinyin, const uint32_t *chars, int n) {
  std::vector<int> ends(static_cast<size_t>(n));
  std::vector<int> codePoints(chars, chars + n);
  for (int k = 0; k < n; k++) {
    PinyinCode codes[PINYIN_COPY_READINGS_MAX];
    int end = 0;
    if (PinyinSplitSyllables(pinyin.c_str(), codes, k + 1, &end, codePoints.data(), nullptr) != k + 1) {
      ends.clear();
      break;
    }
    ends[static_cast<size_t>(k)] = end;
  }
  auto stack = [&](int first, int last, int from, int to) {
    text += "{";
    AppendChars(text, chars + first, last - first);
    text += "|" + pinyin.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)) + "}";
  };
  if (ends.empty()) {  // the pinyin does not divide: one stack
    stack(0, n, 0, static_cast<int>(pinyin.size()));
    return;
  }
  int from = PinyinSkipSeparators(pinyin.c_str(), 0);
  text += pinyin.substr(0, static_cast<size_t>(from));
  int first = 0;
  bool dashPassed = false;
  for (int k = 1; k < n; k++) {
    int at = ends[static_cast<size_t>(k - 1)];
    char c = pinyin[static_cast<size_t>(at)];
    if (c == '\'' || pinyin.compare(static_cast<size_t>(at), 3, "\xE2\x80\x99") == 0) continue;
    if (c == '-' && (k - first < kStackSplitMin || dashPassed)) {
      dashPassed = true;
      continue;
    }
    int next = PinyinSkipSeparators(pinyin.c_str(), at);
    stack(first, k, from, at);
    text += pinyin.substr(static_cast<size_t>(at), static_cast<size_t>(next - at));
    first = k;
    from = next;
  }
  // The last piece is left open, its pinyin after a \x01, for the caller to
  // add the suffix to both halves.
  text += "{";
  AppendChars(text, chars + first, n - first);
  text += "\x01" + pinyin.substr(static_cast<size_t>(from));
}

}  // namespace

// ---- small services -----------------------------------------------------------------------------

void PinyinCopySetMode(int m) { mode = m; }
void PinyinCopyKeepReads(bool keep) { keepReads = keep; }
void PinyinCopySetStretches(int count) { stretchCount = std::max(count, 0); }
PinyinCopyStretches PinyinCopyLastStretches() { return lastStretches; }
void PinyinCopyFailStretchForTest(int k) { failingStretch = k; }
int PinyinCopyGetMode() { return mode; }

int WjPeekChar(Wenjian *text) {
  uint32_t at = WjPos(text);
  int c = WjGetChar(text);
  WjSeek(text, at);
  return c;
}

KVStatus SegmentSkipBar(Wenjian *text) {
  int c = WjGetChar(text);
  if (c == ' ') c = WjGetChar(text);
  if (c != '|') return KV_NOT_OK;
  if (WjPeekChar(text) == ' ') WjGetChar(text);
  return KV_OK;
}

// The length of the longest word of the cidian (two characters or more)
// that s[0..n) begins with, 0 when none.
int LongestWordAt(const uint32_t *s, int n, TreeHandle **tree) {
  const int most = std::min(n, CI_WORD_MAX);
  auto ask = [&]() {
    long position = -1;
    for (int m = most; m >= 2; m--)
      if (WordPositionsCached(tree, s, m, &position, 1)) return m;
    return 0;
  };
  if (!gReadCache || most < 2) return ask();
  int known = gReadCache->longest.Find(s, most);
  if (known < 0) {
    known = ask();
    gReadCache->longest.Add(s, most, known);
  }
  return known;
}

int CiHasWordPrefix(const uint32_t *s, int n, TreeHandle **tree) { return LongestWordAt(s, n, tree) ? 1 : 0; }

int PinyinIsCapitalized(const char *text) {
  if (!text || !*text) return 0;
  if (*text >= 'A' && *text <= 'Z') return 1;
  const char *p = text;
  int base = PinyinBaseLetter(Utf8Next(&p), nullptr);
  return base >= 'A' && base <= 'Z';
}

void PinyinCapitalize(char *text, size_t size) {
  if (!text || !*text) return;
  if (*text >= 'a' && *text <= 'z') {
    *text = static_cast<char>(*text - 'a' + 'A');
    return;
  }
  const char *p = text;
  int tone = 0;
  int base = PinyinBaseLetter(Utf8Next(&p), &tone);
  if (base < 'a' || base > 'z') return;
  int capital = PinyinToneLetter(base - 'a' + 'A', tone);
  if (!capital) return;
  char encoded[8];
  size_t newLength = static_cast<size_t>(Utf8Encode(capital, encoded));
  size_t rest = strlen(p);
  if (newLength + rest + 1 > size) return;
  memmove(text + newLength, p, rest + 1);
  memcpy(text, encoded, newLength);
}

// ---- choosing and writing readings ------------------------------------------------------------

int PolyphoneContextRule(const uint32_t *word, int length, int prevName, int prevSingle, uint32_t prevChar,
                         int single) {
  if (length != 1 || !word) return 0;
  const int s = single ? 1 : 0;
  const uint32_t c = word[0];
  auto afterNumber = [&](bool da) {
    if (!prevSingle) return false;
    if (da && prevChar == 0x6253) return true;  // 打 (a dozen)
    return IsOneOf(prevChar, {0x4E00, 0x4E03, 0x4E07, 0x4E09, 0x4E24, 0x4E5D, 0x4E8C, 0x4E94, 0x516B, 0x516D,
                              0x51E0, 0x5341, 0x54EA, 0x56DB, 0x5E7E, 0x90A3});
  };
  bool afterDe = prevSingle && IsOneOf(prevChar, {0x7684, 0x4E4B});  // 的 之
  switch (c) {
    case 0x4E2A: case 0x500B:  // 个 個
      return afterNumber(true) ? 1 - s : s;
    case 0x53EA: case 0x96BB:  // 只 隻
      return afterNumber(false) ? 1 : 0;
    case 0x5730:  // 地
      if (prevName || afterDe) return 1 - s;
      if (prevSingle)
        return prevChar == 0 || IsOneOf(prevChar, {0x4E24, 0x4E86, 0x5169, 0x5728, 0x5757, 0x584A, 0x8FD9, 0x9019})
                   ? 1 - s
                   : s;
      return prevChar != 0 && prevChar != 0x5728 ? s : 1 - s;
    case 0x5F97:  // 得
      if (afterDe || prevChar == 0) return 2 - s;
      if (prevSingle && IsOneOf(prevChar, {0x540C, 0x60F3, 0x800C})) return 2 - s;  // 同 想 而
      if (IsOneOf(prevChar, {0x4EEC, 0x5011})) return 1 + s;                       // 们 們
      if (prevSingle && IsOneOf(prevChar, {0x4ED6, 0x4F60, 0x5979, 0x60A8, 0x6211, 0x8FD8, 0x9084}))
        return 1 + s;
      return 0;
    default:
      return 0;
  }
}

namespace {

// WritePinyinWithFix's text, put in `text` (nothing put where nothing is
// written).
int PinyinWithFixText(std::string *written, const long *entries, const PinyinCode *codes, int count, int capitalize,
                      const uint32_t *chars, int n, int *name, uint32_t *suffix, bool tonedZi,
                      const std::vector<std::string> *others) {
  std::vector<std::string> readings;
  bool allCapital = true;
  const int given = std::min(count, PINYIN_COPY_READINGS_MAX);
  const int all = given + (others ? static_cast<int>(others->size()) : 0);
  for (int k = 0; k < all; k++) {
    std::string reading;
    if (k >= given) {
      reading = (*others)[static_cast<size_t>(k - given)];
    } else if (codes) {
      char text[PINYIN_SYLLABLE_BUF];
      if (PinyinSyllableToText(text, codes[k]) != KV_OK) continue;
      reading = text;
      allCapital = false;
    } else {
      reading = EntryReading(entries[k]);
      if (reading.empty()) continue;
      if (tonedZi && reading.size() >= 2 && reading.compare(reading.size() - 2, 2, "zi") == 0)
        reading.replace(reading.size() - 2, 2, "z\xC7\x90");
      if (!PinyinIsCapitalized(reading.c_str())) allCapital = false;
    }
    if (capitalize) Capitalized(reading);
    if (!codes && OptDictHideToneChange(OPT_QUERY)) {
      char text[kEntryLineMax + 8];
      snprintf(text, sizeof text, "%s", reading.c_str());
      Utf8StripUnderMarks(text, sizeof text);
      reading = text;
    }
    if (std::find(readings.begin(), readings.end(), reading) == readings.end()) readings.push_back(reading);
  }
  if (readings.empty()) return 0;
  if (name) *name = allCapital ? 1 : 0;
  uint32_t suffixChar = suffix ? *suffix : 0;
  if (allCapital && suffix) *suffix = suffixChar = 0;  // a name takes no "men"

  std::string text;
  std::string pinyin;
  if (readings.size() > 1) {
    pinyin = FIX_HEAD_UTF8;
    for (size_t k = 0; k < readings.size(); k++) pinyin += (k ? ";" : "") + std::string(FIX_CHOICE_UTF8) + readings[k];
    pinyin += FIX_CLOSE_UTF8;
  }
  std::string tail = suffixChar ? SuffixSyllable(suffixChar) : "";
  if (!n) {
    text = (readings.size() > 1 ? pinyin : readings[0]) + tail;
  } else if (n >= kStackSplitMin && readings.size() == 1 && !codes) {
    WriteSplitStacks(text, readings[0], chars, n);
    size_t open = text.find('\x01');
    std::string last = text.substr(open + 1);
    text.erase(open);
    if (suffixChar) AppendChars(text, &suffixChar, 1);
    text += "|" + last + tail + "}";
  } else {
    text = "{";
    AppendChars(text, chars, n);
    if (suffixChar) AppendChars(text, &suffixChar, 1);
    text += "|" + (readings.size() > 1 ? pinyin : readings[0]) + tail + "}";
  }
  *written = std::move(text);
  return static_cast<int>(readings.size());
}

}  // namespace

int WritePinyinWithFix(Wenjian *out, const long *entries, const PinyinCode *codes, int count, int capitalize,
                       const uint32_t *chars, int n, int *name, uint32_t *suffix, PinyinCopyState *, bool tonedZi,
                       const std::vector<std::string> *others) {
  std::string text;
  const int readings = PinyinWithFixText(&text, entries, codes, count, capitalize, chars, n, name, suffix, tonedZi, others);
  if (readings) Append(out, text);
  return readings;
}

namespace {

// A character's readings that its one-character cidian entries give only
// as part of words (bound), those an entry gives a meaning of its own
// (own), and those an entry says anything of, a name's included (listed:
// the others are readings only counts or older lists give, or ones an
// entry sends elsewhere, as 甚 shén "see 什").
struct WordOnlyReadings {
  std::vector<std::string> bound, own, listed;
};

// PinyinCopyOneChar, taking `preferred` alone when it is one of the
// character's readings (every reading otherwise); the text put in
// `written` (nothing put where nothing is written).
int OneCharPreferringText(std::string *written, uint32_t c, const std::string &preferred, int *name, int prevSingle,
                          uint32_t prevChar, int allReadings, int capitalize, int stacks, int firstTry, uint32_t *suffix,
                          const std::function<const WordOnlyReadings &()> &boundReadings = nullptr,
                          const std::string &lead = "") {
  PinyinCode codes[PINYIN_COPY_READINGS_MAX];
  int count = ZiReadingsCached(c, codes, PINYIN_COPY_READINGS_MAX);
  if (count <= 0) return 0;
  if (count >= 2) {
    int rule = PolyphoneContextRule(&c, 1, name ? *name : 0, prevSingle, prevChar, 1);
    BringFirst(codes, count, rule);
    // Standing alone, a character is not read with a reading it has only
    // inside words (子 of 椅子, 儿 of 一点儿, 似 shì of 似的), nor with one
    // no entry gives, an older reading its counts or lists put first (谁
    // shuí, 迹 jī, 甚 shén): the first of its others that is a word of its
    // own (徊 stays huái of 徘徊, its other reading being no word).
    const WordOnlyReadings *kinds = nullptr;
    auto listed = [&](PinyinCode code, const std::vector<std::string> &list) {
      char text[PINYIN_SYLLABLE_BUF];
      return PinyinSyllableToText(text, code) == KV_OK &&
             std::find(list.begin(), list.end(), std::string(text)) != list.end();
    };
    // The reading its neighbours or its uses as a word of its own ask for
    // (`preferred` in the single-reading mode, see LoneReading) comes first.
    bool chosen = false;
    if (!allReadings && !preferred.empty()) {
      for (int k = 0; k < count && !chosen; k++) {
        char text[PINYIN_SYLLABLE_BUF];
        if (PinyinSyllableToText(text, codes[k]) == KV_OK && preferred == text) {
          BringFirst(codes, count, k);
          chosen = true;
        }
      }
    }
    if (!chosen && !allReadings && rule == 0 && boundReadings && (kinds = &boundReadings()) &&
        (listed(codes[0], kinds->bound) || !listed(codes[0], kinds->listed)))
      for (int k = 1; k < count; k++)
        if (listed(codes[k], kinds->own)) {
          BringFirst(codes, count, k);
          break;
        }
    if (FirstReadingOnly(c)) count = 1;
  }
  if (firstTry && (allReadings || CidianFirst(c))) return 0;
  if (allReadings && count >= 2 && !lead.empty())  // all readings, this one first
    for (int k = 0; k < count; k++) {
      char text[PINYIN_SYLLABLE_BUF];
      if (PinyinSyllableToText(text, codes[k]) == KV_OK && lead == text) {
        BringFirst(codes, count, k);
        break;
      }
    }
  if (allReadings && count >= 2 && !preferred.empty()) {
    for (int k = 0; k < count; k++) {
      char text[PINYIN_SYLLABLE_BUF];
      if (PinyinSyllableToText(text, codes[k]) == KV_OK && preferred == text) {
        BringFirst(codes, count, k);
        count = 1;
        break;
      }
    }
  }
  return PinyinWithFixText(written, nullptr, codes, allReadings ? count : 1, capitalize, &c, stacks ? 1 : 0, name,
                           suffix, false, nullptr);
}

// The same, written to `out`.
int OneCharPreferring(uint32_t c, const std::string &preferred, int *name, int prevSingle, uint32_t prevChar,
                      int allReadings, Wenjian *out, int capitalize, int stacks, int firstTry, uint32_t *suffix,
                      PinyinCopyState *, const std::function<const WordOnlyReadings &()> &boundReadings = nullptr,
                      const std::string &lead = "") {
  std::string text;
  const int readings = OneCharPreferringText(&text, c, preferred, name, prevSingle, prevChar, allReadings, capitalize,
                                             stacks, firstTry, suffix, boundReadings, lead);
  if (readings) Append(out, text);
  return readings;
}

}  // namespace

int PinyinCopyOneChar(uint32_t c, int *name, int prevSingle, uint32_t prevChar, int allReadings, Wenjian *out,
                      int capitalize, int stacks, int firstTry, uint32_t *suffix, PinyinCopyState *state) {
  return OneCharPreferring(c, "", name, prevSingle, prevChar, allReadings, out, capitalize, stacks, firstTry, suffix,
                           state);
}

// ---- the job -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kLe = 0x4E86, kGuo = 0x8FC7, kGuoFull = 0x904E;

bool IsSuffixChar(uint32_t c) {
  return IsOneOf(c, {0x4EEC, 0x5011, 0x7740, 0x8457, kLe, kGuo, kGuoFull});
}

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsLatin(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Chinese punctuation as the rules see it: full-width forms as ASCII, the
// book-title and corner brackets as guillemets and curly quotes.
uint32_t Mapped(uint32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  switch (c) {
    case 0x3001: return ',';     // 、
    case 0x300A: return 0xAB;    // 《 «
    case 0x300B: return 0xBB;    // 》 »
    case 0x300C: return 0x201C;  // 「 “
    case 0x300D: return 0x201D;  // 」 ”
    default: return c;
  }
}

// A text whose paragraphs are long unbroken lines (none blank between them)
// starts a sentence at every newline; otherwise only a blank line does.
bool EveryNewlineStartsSentence(Wenjian *source, uint32_t start, uint32_t end) {
  WjSeek(source, start);
  int chars = 0, previous = 0;
  bool longLine = false;
  while (WjPos(source) < end) {
    int c = WjGetChar(source);
    if (c < 0) break;
    if (c == '\n') {
      if (previous == '\n') return false;
      chars = 0;
    } else if (++chars > kLongLine) {
      longLine = true;
    }
    previous = c;
  }
  return longLine;
}

// The polyphone model's reading of a job's sentences, with the places of
// their characters in the source (and of each sentence's first), shared by
// the copiers of the job's stretches.
struct PolyReading {
  std::unique_ptr<PolyModelRun> run;
  std::vector<std::vector<uint32_t>> places;
  std::vector<uint32_t> first;
  std::vector<bool> old;  // whether each sentence is of the old tongue (OldTongueSentence)
};

// The copy's source as the copier reads it: each character read from the
// text store once and kept by its place (the copier reads every run again
// and looks ahead of it and back, so most characters are read several
// times), the next read at a kept place answered from the keeping.  The
// source does not change while its copy is made (PinyinCopyKeepReads(false):
// every read from the store, as before).  Store() hands the
// store's text on, at the reader's place, to what reads it directly;
// Adopt() takes the place it was left at.
class SourceText {
 public:
  explicit SourceText(Wenjian *text) : text_(text), pos_(WjPos(text)), kept_(kKept) {}
  ~SourceText() { Sync(); }
  SourceText(const SourceText &) = delete;
  SourceText &operator=(const SourceText &) = delete;

  Wenjian *Store() {
    Sync();
    return text_;
  }
  void Adopt() { pos_ = WjPos(text_); }
  uint32_t Pos() const { return pos_; }
  // As WjSeek (a place past the end is sought in the store, which may
  // fetch more of the text).
  KVStatus Seek(uint32_t to) {
    if (to <= WjLength(text_)) {
      pos_ = to;
      return KV_OK;
    }
    Sync();
    const KVStatus sought = WjSeek(text_, to);
    Adopt();
    return sought;
  }
  // As WjGetChar.
  int GetChar() {
    Kept &k = kept_[pos_ & (kKept - 1)];
    if (k.at == pos_ && keepReads) {
      pos_ = k.after;
      return k.c;
    }
    Sync();
    const int c = WjGetChar(text_);
    const uint32_t after = WjPos(text_);
    if (c >= 0 && after > pos_) k = {pos_, after, c};  // (the end is not kept: more may come)
    pos_ = after;
    return c;
  }
  // As WjGetc.
  int Getc() {
    Sync();
    const int c = WjGetc(text_);
    Adopt();
    return c;
  }

 private:
  static constexpr size_t kKept = 8192;  // places, a power of two
  struct Kept {
    uint32_t at = UINT32_MAX, after = 0;
    int c = 0;
  };
  void Sync() {
    if (WjPos(text_) != pos_ && WjSeek(text_, pos_) != KV_OK) pos_ = WjPos(text_);
  }
  Wenjian *text_;
  uint32_t pos_;
  std::vector<Kept> kept_;
};

// The store's readers the copier calls, on its reader of the source.
uint32_t WjPos(SourceText *text) { return text->Pos(); }
KVStatus WjSeek(SourceText *text, uint32_t to) { return text->Seek(to); }
int WjGetChar(SourceText *text) { return text->GetChar(); }
int WjGetc(SourceText *text) { return text->Getc(); }
int WjPeekChar(SourceText *text) {
  const uint32_t at = text->Pos();
  const int c = text->GetChar();
  text->Seek(at);
  return c;
}
// As SegmentSkipBar.
KVStatus SegmentSkipBar(SourceText *text) {
  int c = text->GetChar();
  if (c == ' ') c = text->GetChar();
  if (c != '|') return KV_NOT_OK;
  if (WjPeekChar(text) == ' ') text->GetChar();
  return KV_OK;
}
// As HanziRunCollect.
int HanziRunCollect(SourceText *text, uint32_t end, uint32_t *s, int max) {
  int count = 0;
  while (count < max && text->Pos() < end) {
    const uint32_t at = text->Pos();
    const int c = text->GetChar();
    if (!InRun(c)) {
      text->Seek(at);
      break;
    }
    s[count++] = CompatibleCharOf(static_cast<uint32_t>(c));
  }
  return count;
}

class PinyinCopier {
 public:
  PinyinCopier(WorkJob *w, MtcJob *job, PinyinCopyState *state, Wenjian *out = nullptr)
      : w_(w), job_(job), state_(state), srcText_(job->source), src_(&srcText_), out_(out ? out : job->output),
        single_(mode != 0), allReadings_(mode == 0) {
    gReadCache = keepReads ? &readCache_ : nullptr;
  }
  ~PinyinCopier() {
    Flush();
    gReadCache = nullptr;
    CiCloseCached(&tree_);
    if (data_) fclose(data_);
  }

  void Run() {
    everyNewline_ = EveryNewlineStartsSentence(src_->Store(), job_->current, job_->end);
    src_->Adopt();
    poly_ = std::make_shared<PolyReading>();
    ReadSentences();
    CopyStretch(job_->current, job_->end);
  }

  // A copier of one stretch of the job: the text's kind of line ends and
  // the model's reading of the whole job given.
  void Share(bool everyNewline, std::shared_ptr<PolyReading> poly) {
    everyNewline_ = everyNewline;
    poly_ = std::move(poly);
  }
  // A copier on a thread of its own: it ends its stretch early once `stop`
  // is set, and leaves the job's progress and Stop to the job's thread.
  void WorkApart(const std::atomic<bool> *stop) { stop_ = stop; }
  // The whole job's: the kind of line ends, the model's reading.
  bool EveryNewline() const { return everyNewline_; }
  std::shared_ptr<PolyReading> Poly() { return poly_; }
  void ReadJobsSentences() {
    everyNewline_ = EveryNewlineStartsSentence(src_->Store(), job_->current, job_->end);
    src_->Adopt();
    poly_ = std::make_shared<PolyReading>();
    ReadSentences();
  }

  // Copies the source from `from` up to `to` (the start of a line, or the
  // job's end), going on from what the copier has copied before, the job's
  // progress shown unless `progress` is false; false when the job was
  // stopped or the copy ended early.
  bool CopyStretch(uint32_t from, uint32_t to, bool progress = true) {
    gReadCache = keepReads ? &readCache_ : nullptr;
    WjSeek(src_, from);
    while (WjPos(src_) < to) {
      uint32_t at = WjPos(src_);
      int c = WjGetChar(src_);
      if (c < 0 || WjPos(src_) == at) return false;
      if (InRun(c)) {
        WjSeek(src_, at);
        if (!Chinese(static_cast<uint32_t>(c))) return false;
        if (progress) job_->current = WjPos(src_);
        if (stop_ ? stop_->load(std::memory_order_relaxed) : WorkJobCheckpoint(w_) != 0) return false;
        continue;
      }
      Other(static_cast<uint32_t>(c), at);
    }
    return true;
  }

  // Everything a copier carries from one character of the source to the
  // next (its stores of what the dictionaries answered aside): two copiers
  // with the same flow and ParenFlow at a place write the same copy of what
  // follows.  (bySense_ is left out: it is read only just after
  // SingleModeReading sets it.)
  auto Flow() const {
    return std::make_tuple(
        state_->capitalizeNext, written_, ls_, writtenSinceRun_, sp_, pc_, dg_, lt_, nl_, an_, prevName_,
        prevSingle_, prevChar_, prevWord_, SaidFlow(), classicalSentence_, forEnded_, digitBefore_, titleEnd_,
        ahead_, aheadEnds_, aheadFar_, aheadFarEnds_, aheadFarMark_, aheadMark_, guessHere_.value,
        guessHere_.read, anyGuessHere_, nameGuessHere_, runPlace_, runGuess_, weiFor_, oldMarks_, cutNext_,
        placeOld_, runOld_, givenNext_, personHere_, surnameHere_,
        std::make_tuple(normalAsked_.place, normalAsked_.c, normalAsked_.settled, normalAsked_.reading));
  }
  // Whether an opening parenthesis began a sentence: remembered until the
  // next one, however far, and read only at a closing one.  From
  // MarkParen on, whether a closing one read it before an opening one set
  // it, and whether one set it.
  bool ParenFlow() const { return parenCapital_; }
  void MarkParen() { parenReadFirst_ = parenSet_ = false; }
  bool ParenReadFirst() const { return parenReadFirst_; }
  bool ParenSet() const { return parenSet_; }
  void TakeParen(bool capital) { parenCapital_ = capital; }

 private:
  // What a run or a mark writes is gathered and added to the copy at once
  // when it is done (each addition to the store's text costs far more than
  // its bytes).
  void Put(const std::string &text) {
    if (text.empty()) return;
    pending_ += text;
    written_ = true;
    ls_ = text.back() == ' ' || text.back() == '\n';
  }
  void PutChar(uint32_t c) {
    std::string text;
    AppendChars(text, &c, 1);
    Put(text);
  }
  // Never two spaces, nor one at the start of a line.
  void Space() {
    if (!ls_) Put(" ");
  }
  void CopyFrom(uint32_t from, uint32_t to) {
    WjSeek(src_, from);
    std::string text;
    for (uint32_t k = from; k < to; k++) text += static_cast<char>(WjGetc(src_));
    Put(text);
  }

  void Flush() {
    if (pending_.empty()) return;
    Append(out_, pending_);
    pending_.clear();
  }
  struct FlushedAfter {
    PinyinCopier *copier;
    ~FlushedAfter() { copier->Flush(); }
  };

  void Other(uint32_t c, uint32_t at) {
    FlushedAfter flushed{this};
    uint32_t after = WjPos(src_);
    int &capital = state_->capitalizeNext;
    if (c == '{') {
      const uint32_t stackEnd = SegmentStackEnd(src_->Store(), after, job_->end);
      src_->Adopt();
      if (stackEnd) {
        if (sp_) Space();
        CopyFrom(at, stackEnd);
        capital = 0;
        sp_ = lt_ = dg_ = nl_ = an_ = false;
        return;
      }
      WjSeek(src_, after);
    }
    if (c == '<') {
      const uint32_t tagEnd = SegmentTagEnd(src_->Store(), at, job_->end);
      src_->Adopt();
      if (tagEnd) {
        bool spaced = (!w_written() && !capital) || sp_;
        WjSeek(src_, at);
        bool closing = WjGetc(src_) == '<' && WjGetc(src_) == '/' && tagEnd - at <= kClosingTagMax;
        if (spaced && !closing) Space();
        CopyFrom(at, tagEnd);
        if (spaced && closing) {
          int next = WjPeekChar(src_);
          uint32_t m = next > 0 ? Mapped(static_cast<uint32_t>(next)) : 0;
          if (!IsOneOf(m, {0x3001, 0x3002, ':', ';', '.', '?', '!', ',', '"', '\''})) Space();
        }
        writtenSinceRun_ = true;
        sp_ = lt_ = dg_ = nl_ = an_ = false;
        return;
      }
      WjSeek(src_, after);
    }
    if (c == '|') {
      if (!ls_ && at != job_->start) sp_ = true;
      writtenSinceRun_ = true;
      lt_ = false;
      if (WjPeekChar(src_) == ' ') WjGetChar(src_);
      return;
    }
    uint32_t m = Mapped(c);
    uint32_t shown = state_->convert ? m : c;
    if (m == '"' || m == '\'' || IsOneOf(m, {0xAB, 0xBB, 0x2018, 0x2019, 0x201C, 0x201D})) pc_ = true;
    bool sentenceEnd = c == 0x3002 || c == 0xFF0E || (m == '.' && WjPeekChar(src_) == ' ') ||
                       ((m == '?' || m == '!') && !an_);
    bool closer = m == ',' || m == ';' || m == ')' || m == ']' || (m == ':' && !dg_) ||
                  (IsOneOf(m, {0xBB, 0x2019, 0x201D}) && !lt_);
    // (Only the marks between clauses keep a sentence of the old tongue.)
    if (!IsOneOf(m, {',', ';', ':', 0x3001, ' '})) classicalSentence_ = false, oldMarks_ = 0;
    if (sentenceEnd) {
      if (state_->convert && (c == 0x3002 || c == 0xFF0E)) shown = '.';
      PutChar(shown);
      capital = 1;
      pc_ = sp_ = true;
    } else if (IsLatin(m)) {
      if ((!writtenSinceRun_ && !capital) || sp_) Space();
      capital = 0;
      PutChar(shown);
      sp_ = false;
    } else if (closer) {
      pc_ = true;
      PutChar(shown);
      sp_ = true;
      if (m == ')' && ParenCapital()) capital = 1;
    } else {
      if (sp_ && !(m == '\n' || m == ' ' || (IsDigit(m) && !writtenSinceRun_) || m == '.' || m == '/')) Space();
      if (IsDigit(m) && !writtenSinceRun_) Space();
      if ((m == '(' && !lt_) || IsOneOf(m, {'[', 0xAB, 0x2018, 0x201C})) Space();
      if (m == '(') parenCapital_ = capital != 0, parenSet_ = true;
      if (m == '\n' && (everyNewline_ || nl_)) capital = 1;
      PutChar(shown);
      sp_ = false;
    }
    writtenSinceRun_ = true;
    dg_ = IsDigit(m);
    lt_ = IsLatin(m);
    nl_ = m == '\n';
    an_ = m == '<';
    // Only blanks and line breaks lie between two words of one clause.
    if (m != ' ' && m != '\t' && m != 0x3000) digitBefore_ = IsDigit(m);
    if (m != ' ' && m != '\n' && m != '\t' && m != 0x3000) {
      const size_t k = said_.size();
      if (k > 0)
        forEnded_ = k >= 2 && said_[k - 2].forWei && said_[k - 1].word.size() == 1 && ActedFor(said_[k - 1].word[0]);
      prevWord_.clear();
      said_.clear();
    }
  }
  bool w_written() const { return writtenSinceRun_; }
  bool ParenCapital() {
    parenReadFirst_ = parenReadFirst_ || !parenSet_;
    return parenCapital_;
  }

  // The text's sentences as the polyphone model reads them (the bars and
  // blanks of the segmentation left out), given to the model's cores before
  // the copy starts, with the places of their characters in the source.
  void ReadSentences() {
    const PolyModel *model = PolyModelOfDictionary();
    if (!model) return;
    std::vector<std::vector<uint32_t>> sentences, places;
    std::vector<uint32_t> chars, at;
    bool asks = false;
    auto close = [&]() {
      if (asks) {
        poly_->old.push_back(OldTongueSentence(chars));
        sentences.push_back(std::move(chars));
        places.push_back(std::move(at));
      }
      chars.clear();
      at.clear();
      asks = false;
    };
    // The job's bytes copied out at once and read here as WjGetChar reads
    // them; past them (or at a character they cut) WjGetChar itself.
    const uint32_t from = job_->current;
    std::string bytes;
    WjSeek(src_, from);
    if (Twxt *t = keepReads ? WjTwxt(src_->Store()) : nullptr) {
      const uint32_t upTo =
          static_cast<uint32_t>(std::min<uint64_t>(TwxtLength(t), uint64_t(job_->end) + UTF8_MAX_BYTES));
      if (upTo > from && TwxtPos(t) == from) {
        bytes.resize(upTo - from + 1);
        bytes.resize(TwxtCopyOut(t, bytes.data(), upTo - from, bytes.size()));
      }
      src_->Adopt();
    }
    for (uint32_t pos = from; pos < job_->end;) {
      const uint32_t place = pos;
      const size_t i = place - from;
      const int need = i < bytes.size() ? Utf8LenFromLead(static_cast<unsigned char>(bytes[i])) : 0;
      int c = -1;
      if (need > 0 && i + static_cast<size_t>(need) <= bytes.size()) {
        char seq[UTF8_MAX_BYTES + 1] = {};
        memcpy(seq, bytes.data() + i, static_cast<size_t>(std::min(need, UTF8_MAX_BYTES)));
        c = need == 1 ? static_cast<unsigned char>(bytes[i]) : Utf8CharAt(seq);
        pos = place + static_cast<uint32_t>(need);
      } else {
        WjSeek(src_, place);
        c = WjGetChar(src_);
        pos = WjPos(src_);
      }
      if (c < 0 || pos == place) break;
      if (c == '|' || c == ' ' || c == '\r') continue;
      if (c == '\n') {
        close();
        continue;
      }
      const uint32_t x = InRun(c) ? CompatibleCharOf(static_cast<uint32_t>(c)) : static_cast<uint32_t>(c);
      chars.push_back(x);
      at.push_back(place);
      asks = asks || (InRun(c) && model->Asks(x) && !RulesAlone(x));
      if (IsOneOf(x, {0x3002, 0xFF01, 0xFF1F, '!', '?'}) || chars.size() >= kPolySentenceMax) close();
    }
    close();
    for (const std::vector<uint32_t> &p : places) poly_->first.push_back(p.front());
    poly_->places = std::move(places);
    if (!sentences.empty()) poly_->run = std::make_unique<PolyModelRun>(model, std::move(sentences));
    WjSeek(src_, job_->current);
  }

  // The model's answer for the character at `place` in the source, nullptr
  // when it gives none.
  const PolyGuess *GuessAtPlace(uint32_t place) {
    if (!poly_ || !poly_->run) return nullptr;
    const std::vector<uint32_t> &first = poly_->first;
    // (The copy asks places in order: the sentence asked last, or the one
    // after it, nearly always holds the place.)
    const size_t sentences = first.size();
    auto holds = [&](size_t k) {  // k sentences begin at the place or before it
      return k >= 1 && k <= sentences && first[k - 1] <= place && (k == sentences || first[k] > place);
    };
    size_t k = sentenceAsked_;
    if (!holds(k))
      k = holds(k + 1) ? k + 1 : static_cast<size_t>(std::upper_bound(first.begin(), first.end(), place) - first.begin());
    sentenceAsked_ = k;
    if (k == 0) return nullptr;
    const std::vector<uint32_t> &at = poly_->places[k - 1];
    auto it = std::lower_bound(at.begin(), at.end(), place);
    if (it == at.end() || *it != place) return nullptr;
    const PolyGuess &g = poly_->run->Wait(k - 1)[static_cast<size_t>(it - at.begin())];
    placeOld_ = poly_->old[k - 1];
    return g.reading.empty() ? nullptr : &g;
  }

  // The model's answers for the run of m characters at `at`, each kept
  // only when the reading is one of the character's own.
  void GuessesOfRun(uint32_t at, int m) {
    runPlace_ = at;
    runGuess_.assign(static_cast<size_t>(m), nullptr);
    runOld_ = false;
    if (!poly_ || !poly_->run) return;
    const uint32_t back = WjPos(src_);
    WjSeek(src_, at);
    for (int k = 0; k < m; k++) {
      const uint32_t place = WjPos(src_);
      const int c = WjGetChar(src_);
      if (c <= 0 || RulesAlone(CompatibleCharOf(static_cast<uint32_t>(c)))) continue;
      const PolyGuess *g = GuessAtPlace(place);
      if (!g) continue;
      runOld_ = placeOld_;
      const std::vector<std::string> &own = ZiReadingTexts(CompatibleCharOf(static_cast<uint32_t>(c)));
      if (std::find(own.begin(), own.end(), g->reading) != own.end()) runGuess_[static_cast<size_t>(k)] = g;
    }
    WjSeek(src_, back);
  }

  // The characters whose readings the context rules alone give, reviewed
  // against the reference readings of the fortunes' prose and poems: the
  // model, taught on encyclopaedia prose, misreads them in everyday
  // sentences (为你 wéi, 很长 zhǎng, 舍近求远 shè, and nearly every 得 dé).
  static bool RulesAlone(uint32_t c) {
    return IsOneOf(c, {0x4E3A, 0x70BA, 0x5F97, 0x957F, 0x9577, 0x96BE, 0x96E3, 0x820D, 0x6368, 0x884C, 0x66F2, 0x5C3D,
                       0x76E1, 0x8F7D, 0x8F09});  // 为 為 得 长 長 难 難 舍 捨 行 曲 尽 盡 载 載
  }

  // The zidian's readings of c as text, remembered for the job.
  const std::vector<std::string> &ZiReadingTexts(uint32_t c) {
    if (const auto *known = ziReadings_.Find(c)) return *known;
    std::vector<std::string> &found = ziReadings_[c];
    PinyinCode codes[PINYIN_COPY_READINGS_MAX];
    const int count = ZiReadingsCached(c, codes, PINYIN_COPY_READINGS_MAX);
    for (int r = 0; r < count; r++) {
      char text[PINYIN_SYLLABLE_BUF];
      if (PinyinSyllableToText(text, codes[r]) == KV_OK) found.emplace_back(text);
    }
    return found;
  }

  // The model's reading of the run's character k when its share reaches
  // `least`, else "".
  std::string Guessed(int k, float least) const {
    const PolyGuess *g = k >= 0 && size_t(k) < runGuess_.size() ? runGuess_[size_t(k)] : nullptr;
    return g && g->share >= least ? g->reading : "";
  }

  // Whether the cidian's word of L characters at the run's place a stands
  // there: not when the model is sure of a reading of one of its
  // characters that none of its entries gives it (了结 in 递交了结案, 乐山
  // in 仁者乐山).  一 and 不, whose tones the words change, are not asked.
  // The entries that agree with the model come first.
  // 得 by the words about it: after an adverb of the modern tongue and
  // before a verb, the modal děi 'must' (就得歇, 先得学会走); after a verb
  // or an adjective and before a complement, the particle de (封得住,
  // 热得要命); "" where they do not tell.
  std::string DeReading() {
    if (prevWord_.empty()) return "";
    const uint32_t last = prevWord_.back();
    if (prevWord_.size() == 1 && AdverbBeforeMust(last) && VerbNext() && !classicalSentence_) return "d\xC4\x9Bi";
    const WordTags &before = TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()), static_cast<int>(prevWord_.size()));
    const uint32_t after = ahead_.empty() ? 0 : ahead_[0];
    // The complements of result and direction after V得 (睡得着, 拿得起).
    const bool complement = IsOneOf(after, {0x4F4F, 0x4E86, 0x8D77, 0x5230, 0x52A8, 0x52D5, 0x5B8C, 0x51FA, 0x6765, 0x4F86,
                                            0x53BB, 0x4E0B, 0x4E0A, 0x89C1, 0x898B, 0x7740, 0x8457, 0x8FC7, 0x904E, 0x5F00,
                                            0x958B, 0x6E05, 0x61C2, 0x8981});  // 住 了 起 到 动 動 完 出 来 來 去 下 上 见 見 着 著 过 過 开 開 清 懂 要
    if ((before.verb || before.v || before.adj || (prevSingle_ && !before.pron && !before.adv)) && complement)
      return "de";
    return "";
  }

  // An adverb of the modern tongue after which 得 before a verb is 'must'.
  static bool AdverbBeforeMust(uint32_t c) {
    return IsOneOf(c, {0x5C31, 0x5148, 0x8FD8, 0x9084, 0x4E5F, 0x90FD, 0x603B, 0x7E3D, 0x53EA, 0x5FC5, 0x4FBF, 0x4ECD,
                       0x5374, 0x537B});  // 就 先 还 還 也 都 总 總 只 必 便 仍 却 卻
  }

  // Whether the cidian's word of such an adverb and 得 (先得 'to get first')
  // is not there: the segmentation ends a word with it and a verb follows
  // (跑之前先得学会走 'must first learn to walk'); its 得 is then 'must'.
  // A word that says 'must' itself stands (只得 'to have no choice but').
  bool AdverbAndMust(const uint32_t *x, int L, bool runEnds, const std::u32string &next) {
    if (L != 2 || x[1] != 0x5F97 || !runEnds || !AdverbBeforeMust(x[0]) || next.empty() || classicalSentence_) return false;
    long positions[PINYIN_COPY_READINGS_MAX];
    const int count = CiLookUpWordCached(&tree_, x, L, positions, PINYIN_COPY_READINGS_MAX);
    for (int k = 0; k < count; k++) {
      std::string text;
      if (positions[k] < 0 || !EntryText(positions[k], &text)) continue;
      for (const char *modal : {"have to", "must", "no choice", "no alternative", "obliged"})
        if (text.find(modal) != std::string::npos) return false;
    }
    const WordTags &t = TagsOf(reinterpret_cast<const uint32_t *>(next.data()), static_cast<int>(next.size()));
    if (t.v || t.verb || GlossedVerb(next)) return true;  // (学会 'to learn', tagged as 'a society' only)
    const WordTags &first = TagsOf(reinterpret_cast<const uint32_t *>(next.data()), 1);
    return next.size() > 1 && (first.v || first.verb);
  }

  // Whether a common entry of the cidian's word gives "to ..." as its first
  // sense.
  bool GlossedVerb(const std::u32string &word) {
    const uint32_t *w = reinterpret_cast<const uint32_t *>(word.data());
    const int n = static_cast<int>(word.size());
    if (!gReadCache) return GlossedVerbRead(word);
    int known = glossedVerb_.Find(w, n);
    if (known < 0) glossedVerb_.Add(w, n, known = GlossedVerbRead(word) ? 1 : 0);
    return known == 1;
  }
  bool GlossedVerbRead(const std::u32string &word) {
    long positions[PINYIN_COPY_READINGS_MAX];
    const int count = CiLookUpWordCached(&tree_, reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()),
                                         positions, PINYIN_COPY_READINGS_MAX);
    for (int k = 0; k < count; k++) {
      std::string text;
      if (positions[k] < 0 || ProperReading(positions[k]) || !EntryText(positions[k], &text)) continue;
      const size_t body = text.find('\n');
      const std::vector<std::string> senses = EntrySenses(body == std::string::npos ? "" : text.substr(body + 1));
      if (!senses.empty() && senses[0].compare(0, 3, "to ") == 0) return true;
    }
    return false;
  }

  // Whether the cidian's word is a name that closes its clause right after
  // the particle 者 'the one who' standing as a word of its own: there the
  // predicate of 者 stands, not a name (仁者乐山，'the benevolent delight in
  // mountains', not the city of 乐山); after a word in 者 a name stands
  // (作者鲁迅。), and so does one before the predicate (学者王国维认为).
  bool NameAfterZhe(int L, bool closesClause, const long *positions, int count) {
    if (L < 2 || !closesClause || prevWord_ != U"者") return false;
    for (int k = 0; k < count; k++)
      if (positions[k] < 0 || !ProperReading(positions[k])) return false;
    return true;
  }

  // Whether the entry's reading is a name's (capitalized).
  bool ProperReading(long position) {
    auto known = properEntries_.find(position);
    if (known == properEntries_.end())
      known = properEntries_.emplace(position, PinyinIsCapitalized(EntryReading(position).c_str()) != 0).first;
    return known->second;
  }

  // Whether the next word is one the cidian tags as a verb.
  bool VerbNext() {
    const std::u32string word = NextWord();
    if (word.empty()) return false;
    const WordTags &t = TagsOf(reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()));
    if (t.v || t.verb || GlossedVerb(word)) return true;
    // Else its first character's (等一会儿 untagged, 学会 tagged as 'a society').
    const WordTags &first = TagsOf(reinterpret_cast<const uint32_t *>(word.data()), 1);
    return word.size() > 1 && (first.v || first.verb);
  }

  // The surname reading of c (a one-character entry of the cidian whose
  // reading is capitalized), lower case; "" when it has none.
  // Of several, the one the model reads (翟 Zhái, not Dí).
  // A surname of two characters the cidian lists, c and the one after it,
  // gives c its syllable there (万俟 Mòqí, where 万 alone is Wàn).
  std::string SurnameReading(uint32_t c) {
    long positions[PINYIN_COPY_READINGS_MAX];
    if (!ahead_.empty()) {
      const uint32_t pair[2] = {c, static_cast<uint32_t>(ahead_[0])};
      const int pairs = CiLookUpWordCached(&tree_, pair, 2, positions, PINYIN_COPY_READINGS_MAX);
      for (int k = 0; k < pairs; k++) {
        if (positions[k] < 0) continue;
        const std::string reading = EntryReading(positions[k]);
        if (!PinyinIsCapitalized(reading.c_str())) continue;
        const std::string syllable = SyllableOf(reading, pair, 2, 0);
        if (!syllable.empty()) return syllable;
      }
    }
    std::string first, guessed;
    EachNameEntry(c, [&](long position) {
      const std::string reading = Lowered(EntryReading(position));
      if (reading == guessHere_) guessed = reading;
      if (first.empty()) first = reading;
      return guessed.empty();
    });
    return guessed.empty() ? first : guessed;
  }

  // The kind of thing a word names, read from its first entry's senses.
  GlossKind KindOfWord(const std::u32string &word) {
    const uint32_t *w = reinterpret_cast<const uint32_t *>(word.data());
    const int n = static_cast<int>(word.size());
    if (!gReadCache) return KindOfWordRead(word);
    int known = kindOfWord_.Find(w, n);
    if (known < 0) kindOfWord_.Add(w, n, known = static_cast<int>(KindOfWordRead(word)));
    return static_cast<GlossKind>(known);
  }
  GlossKind KindOfWordRead(const std::u32string &word) {
    GlossKind kind = GlossKind::kNone;
    bool first = true;
    EachEntry(reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()),
              [&](const std::string &, const std::string &body) {
                if (first) kind = GlossKindOf(EntrySenses(body));
                first = false;
              });
    return kind;
  }
  // Whether a word for a person of two characters or more follows (叔叔,
  // 奶奶, 大哥) where a phrase begins: at the clause's start or after a word
  // joining the name to another or a verb taking it (和, 跟, 是, 找).  Not
  // after a noun, whose district or office it may be (海淀区人民).
  bool PersonAheadAtPhraseStart() {
    if (!prevWord_.empty()) {
      const WordTags &t = TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()), static_cast<int>(prevWord_.size()));
      const bool joins = prevWord_.size() == 1 && IsOneOf(prevWord_[0], {0x548C, 0x8DDF, 0x4E0E, 0x8207, 0x540C});
      if (!joins && !(t.v && !t.anyNoun)) return false;  // 和 跟 与 與 同
    }
    const std::u32string word = NextWord();
    return word.size() >= 2 && KindOfWord(word) == GlossKind::kPerson;
  }
  // Whether the character begins a name after a title (a word for a person
  // before it): a given name of one or two characters follows, no verb
  // (作家曾写过 'once wrote') and no word naming a thing or a place (演员盖
  // 房子 'builds a house').
  bool NameAfterTitle() {
    if (prevWord_.size() < 2 || KindBefore() != GlossKind::kPerson || VerbAhead()) return false;
    const std::u32string word = NextWord();
    if (word.empty() || word.size() > 2 || !UniIsHanzi(uint32_t(word[0]))) return false;
    // Its first sense a verb's (写 'to write', 说), or an aspect particle
    // after it (写过): no given name.
    if (word.size() < ahead_.size() && IsOneOf(ahead_[word.size()], {kLe, kGuo, kGuoFull, 0x7740})) return false;
    bool verb = false, first = true;
    EachEntry(reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()),
              [&](const std::string &, const std::string &body) {
                const std::vector<std::string> senses = EntrySenses(body);
                if (first && !senses.empty()) verb = senses[0].compare(0, 3, "to ") == 0;
                first = false;
              });
    if (verb) return false;
    const GlossKind kind = KindOfWord(word);
    return kind == GlossKind::kNone || kind == GlossKind::kPerson;
  }

  // Whether the character in hand follows 叫 (名叫, 叫做) and a surname
  // (one character the cidian gives a name's reading), with at most one
  // character of the given name between.
  bool GivenNameHere() {
    auto surname = [&](const std::u32string &w) {
      if (w.size() != 1) return false;
      long positions[PINYIN_COPY_READINGS_MAX];
      const uint32_t c = w[0];
      const int count = CiLookUpWordCached(&tree_, &c, 1, positions, PINYIN_COPY_READINGS_MAX);
      for (int k = 0; k < count; k++)
        if (positions[k] >= 0 && ProperReading(positions[k])) return true;
      return false;
    };
    auto called = [](const std::u32string &w) { return w == U"叫" || w == U"名叫" || w == U"叫做"; };
    const size_t k = said_.size();
    if (k >= 2 && called(said_[k - 2].word) && surname(said_[k - 1].word)) return true;
    return k >= 3 && called(said_[k - 3].word) && surname(said_[k - 2].word) && said_[k - 1].word.size() == 1;
  }

  // Whether the character and the one after it are a surname of two
  // characters the cidian lists (万俟, 尉迟: its reading capitalized, its
  // first sense a surname's) before a title or a word of address (万俟先生).
  bool TwoCharacterSurnameBeforeTitle(uint32_t c) {
    if (ahead_.size() < 3 || !TitleAhead(1)) return false;
    const uint32_t pair[2] = {c, static_cast<uint32_t>(ahead_[0])};
    long positions[PINYIN_COPY_READINGS_MAX];
    const int count = CiLookUpWordCached(&tree_, pair, 2, positions, PINYIN_COPY_READINGS_MAX);
    for (int k = 0; k < count; k++) {
      if (positions[k] < 0 || !PinyinIsCapitalized(EntryReading(positions[k]).c_str())) continue;
      const std::string *text = EntryTextOf(positions[k]);
      if (!text) continue;
      const size_t body = text->find('\n');
      const std::vector<std::string> senses = EntrySenses(body == std::string::npos ? "" : text->substr(body));
      if (!senses.empty() && senses[0].find("surname") != std::string::npos) return true;
    }
    return false;
  }
  // Whether the character opens a clause with a name of two or three
  // hanzi: a given name of one or two that no word of the cidian runs on
  // from, none of them a verb, an adverb, a pronoun or a word of function
  // (完, 一, 他, 以), the two no word of the cidian (清楚, 多次); then 是
  // or a verb of saying or writing (查良镛是, 解缙说; not 查清楚是,
  // 曾在, 曾多次说, 还如筑).  Not in a sentence of the old tongue.
  bool NameOpensClause() {
    if (!prevWord_.empty() || runOld_ || std::any_of(ahead_.begin(), ahead_.end(), [](char32_t x) { return OldTongueOnly(x); }))
      return false;
    for (size_t m : {size_t(2), size_t(1)}) {
      if (ahead_.size() <= m) continue;
      bool name = true;
      for (size_t i = 0; i < m && name; i++) {
        const uint32_t x = static_cast<uint32_t>(ahead_[i]);
        const WordTags &t = TagsOf(&x, 1);
        name = UniIsHanzi(x) && !Numeral(x) && !t.v && !t.adv && !t.pron && (!t.tagged || t.anyNoun || t.adj);
      }
      if (!name) continue;
      const uint32_t *given = reinterpret_cast<const uint32_t *>(ahead_.data());
      if (WordAt(given + m - 1, static_cast<int>(ahead_.size() - m + 1)) > 1) continue;
      if (m == 2 && WordAt(given, 2) == 2) continue;
      const std::u32string rest = ahead_.substr(m);
      const uint32_t *after = reinterpret_cast<const uint32_t *>(rest.data());
      const int n = WordAt(after, static_cast<int>(rest.size()));
      if (n == 1 && rest[0] == 0x662F) return true;  // 是
      // A verb of saying or writing: its first sense.
      bool says = false, first = true;
      EachEntry(after, n, [&](const std::string &, const std::string &body) {
        const std::vector<std::string> senses = EntrySenses(body);
        if (first && !senses.empty())
          for (const char *verb : {"to say", "to speak", "to write", "to state", "to point out", "to ask", "to reply",
                                   "to answer", "to tell", "to recall"}) {
            const size_t k = strlen(verb);
            const std::string &g = senses[0];
            says = says || (g.compare(0, k, verb) == 0 && (g.size() == k || g[k] == ' ' || g[k] == ';' || g[k] == ','));
          }
        first = false;
      });
      if (says) return true;
    }
    return false;
  }
  // Whether a title or a word of address follows (老板, 先生, 老师 ...).
  static constexpr const char32_t *kTitles[] = {U"老板", U"老闆", U"先生", U"老师", U"老師", U"女士", U"小姐", U"太太",
                                              U"夫人", U"教授", U"博士", U"医生", U"醫生", U"经理", U"經理", U"师傅",
                                              U"師傅", U"阿姨", U"大爷", U"大爺", U"同学", U"同學",
                                              U"局长", U"局長", U"主任", U"校长", U"校長", U"书记", U"書記", U"部长",
                                              U"部長", U"老爷", U"老爺", U"大夫", U"律师", U"律師", U"将军", U"將軍"};
  // Words for kin a surname names a person before (曾奶奶, 单叔叔).
  static constexpr const char32_t *kKin[] = {U"奶奶", U"爷爷", U"爺爺", U"叔叔", U"伯伯", U"大哥", U"大姐", U"大嫂", U"大妈",
                                             U"大媽", U"大娘", U"姥姥", U"舅舅", U"婶婶", U"嬸嬸", U"姑姑", U"嫂子", U"伯母",
                                             U"伯父", U"舅妈"};
  // Titles a person's name follows (记者单明, 作家曾明).
  static constexpr const char32_t *kTitlesBefore[] = {
      U"记者", U"記者", U"作家", U"演员", U"演員", U"经理", U"經理", U"教授", U"老师", U"老師", U"医生", U"醫生",
      U"律师", U"律師", U"导演", U"導演", U"歌手", U"画家", U"畫家", U"诗人", U"詩人", U"学者", U"學者", U"主任",
      U"局长", U"局長", U"校长", U"校長", U"部长", U"部長", U"市长", U"市長", U"主席", U"总统", U"總統", U"总理",
      U"總理", U"教练", U"教練", U"编辑", U"編輯", U"同学", U"同學", U"司机", U"司機", U"护士", U"護士", U"队长",
      U"隊長", U"厂长", U"廠長", U"书记", U"書記", U"博士", U"先生", U"女士", U"小姐"};
  bool TitleAhead(size_t from = 0) const {
    for (const char32_t *title : kTitles)
      if (from <= ahead_.size() && ahead_.compare(from, std::char_traits<char32_t>::length(title), title) == 0) return true;
    return false;
  }
  bool KinAhead(size_t from = 0) const {
    for (const char32_t *kin : kKin)
      if (from <= ahead_.size() && ahead_.compare(from, std::char_traits<char32_t>::length(kin), kin) == 0) return true;
    return false;
  }
  bool TitleBefore() const {
    for (const char32_t *title : kTitlesBefore)
      if (prevWord_ == title) return true;
    return false;
  }

  // Hands `each` the place of every entry of c alone that the cidian reads
  // as a name (capitalized), in the look-up's order, until it answers false.
  template <typename Each>
  void EachNameEntry(uint32_t c, Each each) {
    long positions[PINYIN_COPY_READINGS_MAX];
    const int count = CiLookUpWordCached(&tree_, &c, 1, positions, PINYIN_COPY_READINGS_MAX);
    for (int k = 0; k < count; k++)
      if (positions[k] >= 0 && ProperReading(positions[k]) && !each(positions[k])) return;
  }
  // Whether the cidian reads c one way only where it is a name.
  bool OneSurnameReading(uint32_t c) {
    std::string first;
    bool one = true;
    EachNameEntry(c, [&](long position) {
      const std::string reading = Lowered(EntryReading(position));
      if (first.empty()) first = reading;
      one = reading == first;
      return one;
    });
    return one;
  }
  // Whether c is a surname: a character the cidian gives a name's reading.
  bool IsSurname(uint32_t c) {
    bool found = false;
    EachNameEntry(c, [&](long) { return !(found = true); });
    return found;
  }

  // Whether the word before is 叫 'to be called' (名叫, 叫做).
  bool CalledBefore() const { return prevWord_ == U"叫" || prevWord_ == U"名叫" || prevWord_ == U"叫做"; }

  // Where the run s (m characters, the one in hand at its start) names a
  // person, sets nameSurname_ and nameGiven_: a surname alone after 姓,
  // before a title or a word for kin (王老师, 曾奶奶), or beginning a name
  // after a title (记者单明); a word the cidian does not know of a surname
  // and a given name of one or two characters after 叫 or 姓, before a title
  // or a word for kin, or after a title (他叫张伟, 张伟老师); and the run
  // after a lone surname a title goes before, as its given name.  A word
  // the segmentation found that the cidian does not know is no name by
  // itself (李晟说话了 stays as it is: 云霞明灭, 还会提示 open clauses so
  // too), and the cidian's names are written as it gives them.
  void FindPersonRun(const uint32_t *s, int m) {
    nameSurname_ = 0;
    nameGiven_ = -1;
    const bool given = givenNext_;
    givenNext_ = false;
    personBefore_ = personHere_ && !prevWord_.empty();
    personHere_ = false;
    if (m > 3 || !UniIsHanzi(s[0])) return;
    const std::u32string run(reinterpret_cast<const char32_t *>(s), size_t(m));
    if (given && !prevWord_.empty() && m <= 2 && (m == 1 || !TagsOf(s, m).common) && !TitleAhead(0) &&
        KindOfWord(run) == GlossKind::kNone) {
      nameGiven_ = 0;
      return;
    }
    if (!IsSurname(s[0])) return;
    const bool afterSurnameWord = !prevWord_.empty() && prevWord_.back() == 0x59D3;  // 姓 (我姓)
    if (m == 1) {
      // (After a title only, and before what may be a given name: 君子怀德,
      // 老者安之, 管理员中的 'among the administrators' name none.)
      const std::u32string next = NextWord();
      const bool afterTitle = Modern() && TitleBefore() && NameAfterTitle() &&
                              GivenNameLike(reinterpret_cast<const uint32_t *>(next.data()), int(next.size()));
      if (afterSurnameWord || TitleAhead() || KinAhead() || afterTitle) {
        const std::string surname = SurnameReading(s[0]);
        if (surname.empty()) return;
        // An adjective, a verb or a preposition read as its surname is read
        // may qualify the title or take it (新老板 'the new boss', 大老板, 从
        // 大夫 'to follow the officials', 向姥姥): only after 姓 is it a name.
        const WordTags &own = TagsOf(s, 1);
        if (!afterSurnameWord && IsOneOf(s[0], {0x5411, 0x4ECE, 0x5F9E, 0x5BF9, 0x5C0D, 0x7ED9, 0x7D66, 0x8DDF, 0x548C,
                                                0x4E0E, 0x8207, 0x540C, 0x4E8E, 0x628A, 0x88AB, 0x8BA9, 0x8B93, 0x5728,
                                                0x7531, 0x671D, 0x5F80, 0x6BD4}))  // 向 从 從 对 對 给 給 跟 和 与 與 同 于 把 被 让 讓 在 由 朝 往 比
          return;
        if (!afterSurnameWord && (own.adj || own.v)) {
          long positions[PINYIN_COPY_READINGS_MAX];
          const int count = CiLookUpWordCached(&tree_, s, 1, positions, PINYIN_COPY_READINGS_MAX);
          for (int k = 0; k < count; k++)
            if (positions[k] >= 0 && !ProperReading(positions[k]) && Lowered(EntryReading(positions[k])) == surname) return;
        }
        nameSurname_ = 1;
        givenNext_ = afterTitle;
        personHere_ = true;
      }
      return;
    }
    // A surname of two characters the cidian lists as a name (万俟, 欧阳)
    // after 姓 or 叫; after 叫 its given name follows.
    if (m == 2 && (afterSurnameWord || CalledBefore()) && TagsOf(s, 2).ProperOnly()) {
      nameSurname_ = 2;
      givenNext_ = CalledBefore();
      personHere_ = true;
      return;
    }
    long positions[PINYIN_COPY_READINGS_MAX];
    if (CiLookUpWordCached(&tree_, s, m, positions, PINYIN_COPY_READINGS_MAX) > 0) return;
    // A surname of two characters the cidian lists as a name alone (欧阳, 司马).
    const int surname = m == 3 && TagsOf(s, 2).ProperOnly() ? 2 : 1;
    // (After a title only in a modern sentence: 士童子解吟 names none.)
    // (Nor one a verb of its own opens before a title: 居士先生, 怀少陵先生.)
    if (CalledBefore() || afterSurnameWord ||
        ((TitleAhead(size_t(m - 1)) || KinAhead(size_t(m - 1))) && !TagsOf(s, 1).v) ||
        (Modern() && TitleBefore() && NameAfterTitle())) {
      nameSurname_ = surname;
      nameGiven_ = surname;
      personHere_ = true;
    }
  }
  // Of a word's entries, the common ones first; their number where the
  // others are names read alike but for the capitals (老板 lǎobǎn, Lǎobǎn a
  // brand's), count otherwise.
  int CommonFirst(long *positions, int count) {
    const long *names = std::stable_partition(positions, positions + count,
                                              [&](long position) { return position >= 0 && !ProperReading(position); });
    const int common = static_cast<int>(names - positions);
    if (common == 0) return count;
    for (int k = common; k < count; k++) {
      if (positions[k] < 0) return count;
      const std::string reading = Lowered(EntryReading(positions[k]));
      bool alike = false;
      for (int j = 0; j < common && !alike; j++) alike = Lowered(EntryReading(positions[j])) == reading;
      if (!alike) return count;
    }
    return common;
  }
  // Whether the n characters x may be a given name where only their place
  // tells: none a verb, an adverb, a pronoun or a word of another kind than
  // a noun's or an adjective's, nor a word for a person, a place, a time or
  // food (还会, 解听, 济人, 观鱼, 中的 are none).
  bool GivenNameLike(const uint32_t *x, int n) {
    for (int k = 0; k < n; k++) {
      const WordTags &t = TagsOf(x + k, 1);
      if (t.v || t.verb || t.adv || t.pron || (t.notN && !t.adj)) return false;  // (nor a particle: 的)
      if (KindOfWord(std::u32string(1, char32_t(x[k]))) != GlossKind::kNone) return false;
    }
    return true;
  }
  // Whether the sentence in hand is of the modern tongue: no word of the old
  // tongue in it, nor its run one the model was not taught.
  bool Modern() const { return !runOld_ && !classicalSentence_ && oldMarks_ == 0; }

  // The normal copy's reading of the run's character a, c, and whether its
  // place settles it (*settled, the reading then written alone).  Where the
  // model reads c, its reading, settled when the model is sure of it and
  // the rules, asked without it, read c alike (two judges agreeing); else
  // the rules' reading, settled by its sense in this place or by the counts.
  std::string NormalReading(int a, uint32_t c, uint32_t after, bool *settled) {
    // Asked once for each place (the cidian's entries, then the zidian's).
    if (normalAsked_.place == runPlace_ + uint32_t(a) && normalAsked_.c == c) {
      *settled = normalAsked_.settled;
      bySense_ = normalAsked_.bySense;
      return normalAsked_.reading;
    }
    const std::string reading = NormalReadingOnce(a, c, after, settled);
    normalAsked_ = {runPlace_ + uint32_t(a), c, *settled, bySense_, reading};
    return reading;
  }
  std::string NormalReadingOnce(int a, uint32_t c, uint32_t after, bool *settled) {
    const std::string guess = guessHere_.value;
    if (guess.empty()) {
      const std::string rules = SingleModeReading(c, after);
      // (Where the model, not taken, reads it otherwise, the marker.)
      const std::string other = Guessed(a, 0.0f);
      *settled = (bySense_ || !Commonest(c, after).empty()) && (other.empty() || other == rules);
      return rules;
    }
    guessHere_.read = false;
    const std::string pick = SingleModeReading(c, after);
    *settled = false;
    if (pick.empty() || pick != Guessed(a, kPolySettled)) return pick;  // (the rules need not be asked)
    // Rules that never looked at the model's reading answer without it as
    // they did with it (the same words asked, the same way taken).
    if (keepReads && !guessHere_.read) {
      *settled = true;
      return pick;
    }
    guessHere_.clear();
    *settled = SingleModeReading(c, after) == pick;
    guessHere_ = guess;
    return pick;
  }

  // *settled: how many entries lead that agree with the model where it is
  // sure and the entries differ (count where it is nowhere).
  bool WordStands(const uint32_t *x, int L, int a, long *positions, int count, int *settled) {
    *settled = count;
    for (int k = 0; k < L; k++) {
      if (IsOneOf(x[k], {0x4E00, 0x4E0D})) continue;
      const std::string guess = Guessed(a + k, kPolyTake);
      // (With one entry only a sure answer can tell anything.)
      if (guess.empty() || (count < 2 && Guessed(a + k, kPolyWordGone).empty())) continue;
      // A word that reads the character in its neutral tone agrees with
      // any tone (部分 bùfen, 消息 xiāoxi).
      auto toneless = [](const std::string &reading) {
        int length = 0;
        const PinyinCode code = PinyinParse(reading.c_str(), &length, 0, nullptr);
        return code && length == int(reading.size()) ? code : PinyinCode(0);
      };
      const PinyinCode guessCode = toneless(guess);
      bool divided = false, sameSyllable = false;
      auto agrees = [&](long position) {
        if (position < 0) return false;
        int32_t known = loweredAt_.Find(position);
        if (known < 0) {
          lowered_.push_back(Lowered(EntryReading(position)));
          known = static_cast<int32_t>(lowered_.size() - 1);
          loweredAt_.Add(position, known);
        }
        const std::string syllable = SyllableOf(lowered_[static_cast<size_t>(known)], x, L, k);
        if (syllable.empty()) return false;
        divided = true;
        const PinyinCode code = toneless(syllable);
        if (code && PinyinToneless(code) == PinyinToneless(guessCode)) {
          sameSyllable = true;
          if (PinyinTone(code) == 0 || PinyinTone(code) == 7) return true;
        }
        return syllable == guess;
      };
      const long *firstOther = std::stable_partition(positions, positions + count, agrees);
      const int agreeing = static_cast<int>(firstOther - positions);
      // Only a name is given up so, and only for another syllable (花都
      // Huādū in 花都开了, where the model reads 都 dōu): a common word the
      // segmentation kept whole stands (睡得着 zháo, though the model reads
      // 着 zhe), and so does a name it reads in another tone (论语 Lúnyǔ,
      // read lùn).
      if (L >= 2 && divided && !agreeing && !sameSyllable && !Guessed(a + k, kPolyWordGone).empty() &&
          std::all_of(positions, positions + count, [&](long position) {
            return position >= 0 && loweredAt_.Find(position) >= 0 && ProperReading(position);
          }))
        return false;
      if (agreeing && agreeing < count && !Guessed(a + k, kPolySettled).empty()) *settled = std::min(*settled, agreeing);
    }
    return true;
  }

  // The word of L characters at the run's place a as the model reads it
  // where it is sure enough to be taken for a character standing alone
  // (kPolyTake) of a syllable none of the
  // word's entries gives one of its characters, neutral tones aside (部分
  // bùfen agrees with fēn): the first entry's reading with the model's
  // syllables in their places; none when the model agrees.
  std::vector<std::string> ModelReadingsOfWord(const uint32_t *x, int L, int a, const long *positions, int count) {
    if (count <= 0 || positions[0] < 0 || L > PINYIN_COPY_READINGS_MAX) return {};
    // (Most words hold no character the model is sure enough of.)
    bool guessed = false;
    for (int k = 0; k < L && !guessed; k++) guessed = !IsOneOf(x[k], {0x4E00, 0x4E0D}) && !Guessed(a + k, kPolyTake).empty();
    if (!guessed) return {};
    const std::string pinyin = EntryReading(positions[0]);
    std::vector<int> codePoints(x, x + L);
    std::vector<int> ends(static_cast<size_t>(L));
    for (int k = 0; k < L; k++) {
      PinyinCode codes[PINYIN_COPY_READINGS_MAX];
      int end = 0;
      if (PinyinSplitSyllables(pinyin.c_str(), codes, k + 1, &end, codePoints.data(), nullptr) != k + 1) return {};
      ends[static_cast<size_t>(k)] = end;
    }
    auto parsed = [](const std::string &reading) {
      int length = 0;
      const PinyinCode code = PinyinParse(reading.c_str(), &length, 0, nullptr);
      return code && length == int(reading.size()) ? code : PinyinCode(0);
    };
    std::string changed = pinyin;
    bool any = false;
    for (int k = L - 1; k >= 0; k--) {  // (from the end, so the places before stay)
      if (IsOneOf(x[k], {0x4E00, 0x4E0D})) continue;  // 一 不, whose tones the words change
      const std::string guess = Guessed(a + k, kPolyTake);
      const PinyinCode guessCode = parsed(guess);
      if (!guessCode) continue;
      // (A name read in another tone of the same syllable stands: the model
      // reads 论语 Lúnyǔ lùn.)
      bool given = false;
      for (int e = 0; e < count && !given; e++) {
        if (positions[e] < 0) continue;
        const PinyinCode code = parsed(SyllableOf(EntryReading(positions[e]), x, L, k));
        given = code && PinyinToneless(code) == PinyinToneless(guessCode) &&
                (PinyinTone(code) == PinyinTone(guessCode) || PinyinTone(code) == 0 || PinyinTone(code) == 7 ||
                 ProperReading(positions[e]));
      }
      if (given) continue;
      const int from = k == 0 ? PinyinSkipSeparators(pinyin.c_str(), 0)
                              : PinyinSkipSeparators(pinyin.c_str(), ends[static_cast<size_t>(k - 1)]);
      const int to = ends[static_cast<size_t>(k)];
      if (from >= to) return {};
      char text[PINYIN_SYLLABLE_BUF + 8];
      snprintf(text, sizeof text, "%s", guess.c_str());
      if (PinyinIsCapitalized(pinyin.c_str() + from)) PinyinCapitalize(text, sizeof text);
      changed.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), text);
      any = true;
    }
    if (!any) return {};
    return {changed};
  }

  // The suffix the character after s[a..a+L-1] gives the window, or 0.
  uint32_t SuffixFor(const uint32_t *s, int a, int L, int n) {
    int i = a + L;
    uint32_t x = s[i];
    // 着 after 不 or 得 completes the verb before them (睡不着 zháo): no suffix.
    if (IsOneOf(x, {0x7740, 0x8457}) && L == 1 && IsOneOf(s[a], {0x4E0D, 0x5F97})) return 0;
    if (IsOneOf(x, {0x4EEC, 0x5011, 0x7740, 0x8457})) return x;
    auto noWordAfter = [&](int j) { return j == n - 1 || !CiHasWordPrefix(s + j, n - j, &tree_); };
    if (x == kLe) {
      if (i == n - 1) return 0;
      if (IsOneOf(s[i + 1], {0x5417, 0x55CE}) && noWordAfter(i + 1)) return 0;  // 吗 嗎
      return x;
    }
    if (x == kGuo || x == kGuoFull) {
      if (s[i - 1] == 0x6709) return 0;  // 有过
      if (n - i >= 2 && IsOneOf(s[i + 1], {kLe, 0x5F97}) && noWordAfter(i + 1)) return 0;  // 了 得
      if (L == 1 && s[a] == 0x6240) return 0;  // 所过
      if (NoVerb(s + a, L)) return 0;  // 雨过, 我过桥东, 已过万重山: 过 is the verb
      return x;
    }
    return 0;
  }

  bool Chinese(uint32_t c) {
    FlushedAfter flushed{this};
    int &capital = state_->capitalizeNext;
    uint32_t at = WjPos(src_);
    if (capital && dg_ && (c == 0x5E74 || c == 0x6708)) {  // 年 月: a date starts no sentence
      WjGetChar(src_);
      if (!InRun(WjPeekChar(src_))) capital = 0;
      WjSeek(src_, at);
    }
    if (lt_ || dg_ || sp_) Space();
    if (pc_) {
      prevName_ = prevSingle_ = 0;
      prevChar_ = 0;
      prevWord_.clear();
      said_.clear();
    }
    uint32_t s[2 * SEGMENT_RUN_MAX + 1];
    int m = HanziRunCollect(src_, job_->end, s, SEGMENT_RUN_MAX);
    if (m == 0) return false;
    uint32_t runEnd = WjPos(src_), extensionEnd = runEnd;
    GuessesOfRun(at, m);
    int n = m;
    if (single_ && SegmentSkipBar(src_) == KV_OK) {
      uint32_t x[2];
      if (HanziRunCollect(src_, job_->end, x, 2) == 1 && IsSuffixChar(x[0])) {
        s[n++] = x[0];
        extensionEnd = WjPos(src_);
        if (IsOneOf(x[0], {kLe, kGuo, kGuoFull}) && SegmentSkipBar(src_) == KV_OK)
          n += HanziRunCollect(src_, job_->end, s + n, SEGMENT_RUN_MAX);
      }
    }
    WjSeek(src_, runEnd);
    uint32_t nextWord = 0;  // the first character of the word after the run, 0 when none follows directly
    int nextRun = 0;        // and the length of that word as the segmentation cut it
    if (SegmentSkipBar(src_) == KV_OK) {
      uint32_t x[SEGMENT_RUN_MAX];
      nextRun = HanziRunCollect(src_, job_->end, x, SEGMENT_RUN_MAX);
      if (nextRun > 0) nextWord = x[0];
    }
    WjSeek(src_, runEnd);
    // The first hanzi after the run, across the bars between words, and
    // whether their phrase ends after them: a mark, a line's end or the
    // text's comes next, not a Latin word or a number after blanks
    // (为非 root 用户), nor a title's mark: opening, the title is the
    // object of the word before it (为唱《阳关》); closing, a title may be
    // the first words of its poem (《为有》, of 为有云屏无限娇).
    std::u32string beyond;
    bool phraseEnds = false;
    uint32_t mark = 0;  // the character after them, blanks skipped
    auto endsPhrase = [&]() {
      uint32_t at = WjPos(src_);
      int c = 0;
      do c = WjPos(src_) < job_->end ? WjGetChar(src_) : 0;
      while (c == ' ' || c == '\t' || c == 0x3000);
      WjSeek(src_, at);
      if (c <= 0) return true;
      const uint32_t x = Mapped(static_cast<uint32_t>(c));
      mark = x;
      return !IsLatin(x) && !IsDigit(x) && !IsOneOf(x, {0x300A, 0x300B, 0x3008, 0x3009, 0xAB, 0xBB});
    };
    // The near rules look kAheadMax characters on; a noun phrase after 为
    // may run further (曾为|国家队|队长。), and so may the verb 且 repeats
    // after 得 (得|缩|头|时|且|缩头), so in a run that holds one of them
    // kFarMax are taken, and whether the phrase ends after them.
    const size_t farMax =
        std::any_of(s, s + m, [](uint32_t c) { return IsOneOf(c, {0x4E3A, 0x70BA, 0x5F97}); }) ? kFarMax : kAheadMax;  // 为 為 得
    std::u32string far;
    bool farEnds = false;
    while (far.size() < farMax) {
      uint32_t at = WjPos(src_), x[kFarMax];
      if (SegmentSkipBar(src_) != KV_OK) {
        WjSeek(src_, at);
        farEnds = endsPhrase();
        break;
      }
      int got = HanziRunCollect(src_, job_->end, x, static_cast<int>(farMax - far.size()));
      if (got == 0) {
        farEnds = endsPhrase();
        break;
      }
      far.append(reinterpret_cast<const char32_t *>(x), static_cast<size_t>(got));
    }
    // Those filled, the phrase may still end right after them (曾经为|皇家|园林。).
    if (far.size() == farMax) {
      uint32_t at = WjPos(src_), x[1];
      const bool more = SegmentSkipBar(src_) == KV_OK && HanziRunCollect(src_, job_->end, x, 1) == 1;
      WjSeek(src_, at);
      if (!more) {
        if (SegmentSkipBar(src_) != KV_OK) WjSeek(src_, at);
        farEnds = endsPhrase();
      }
    }
    const uint32_t farMark = farEnds ? mark : 0;
    beyond = far.substr(0, kAheadMax);
    if (far.size() <= kAheadMax) phraseEnds = farEnds;
    else mark = 0;
    WjSeek(src_, runEnd);
    // A run that a title's closing mark or its separator follows ends the
    // title (《西洲曲》, 《塞下曲·其一》).
    int follower = 0;
    if (n == m) {
      if (SegmentSkipBar(src_) != KV_OK) WjSeek(src_, runEnd);
      follower = WjPeekChar(src_);
      WjSeek(src_, runEnd);
    }
    const bool endsTitle = follower > 0 && IsOneOf(Mapped(static_cast<uint32_t>(follower)),
                                                   {0x300B, 0x3009, 0xBB, 0xB7, 0x30FB, 0x2027});
    const int stacks = state_->stacks ? 1 : 0;
    for (int a = 0; a < m;) {
      titleEnd_ = endsTitle && a + 1 == m;
      cutNext_ = a + 1 == m && n == m ? nextRun : 0;
      ahead_.assign(reinterpret_cast<const char32_t *>(s + a + 1), static_cast<size_t>(m - a - 1));
      ahead_ += beyond;
      aheadEnds_ = phraseEnds;
      if (IsOneOf(s[a], {0x4E3A, 0x70BA, 0x5F97})) {  // 为 為 得: only a lone 为's or 得's rules look so far
        aheadFar_.assign(reinterpret_cast<const char32_t *>(s + a + 1), static_cast<size_t>(m - a - 1));
        aheadFar_ += far;
        aheadFarEnds_ = farEnds;
        aheadFarMark_ = farMark;
      }
      aheadMark_ = mark;
      if (a > 0 && !((nameGiven_ >= 0 && a - nameFrom_ > nameGiven_) || (a > nameFrom_ && a - nameFrom_ < nameSurname_)))
        Space();
      int used = 1, readings = 0, name = prevName_;
      weiFor_ = false;
      // (Not in a sentence of the old tongue, which the model was not taught:
      // one holding a particle or pronoun the modern tongue does without (矣
      // 曰 ...), or two of the others standing alone, or one of them right
      // beside the character (鹿鳴之什).  A modern sentence with one 其 or
      // 之 of its own is the model's: 其石化程度深…粘土 nián.)
      const bool oldTongue =
          runOld_ || oldMarks_ >= 2 || std::any_of(ahead_.begin(), ahead_.end(), [](char32_t x) { return OldTongueOnly(x); }) ||
          (prevSingle_ && OldTongue(prevChar_)) || (!ahead_.empty() && OldTongue(ahead_[0]));
      guessHere_ = oldTongue ? "" : Guessed(a, kPolyTake);
      // (The model's reading however unsure, for 个 只 地, only where no
      // particle of the old tongue stands alone in the sentence nor any
      // follows: 而盲目地 de, where the model reads dì.)
      const bool anyOld =
          classicalSentence_ || std::any_of(ahead_.begin(), ahead_.end(), [](char32_t x) { return OldTongue(x); });
      anyGuessHere_ = oldTongue || anyOld ? "" : Guessed(a, 0.0f);
      nameGuessHere_ = oldTongue ? "" : Guessed(a, kPolySettled);
      // A person's name: its surname and its given name each capitalized,
      // the given name's syllables joined (Zhāng Xiǎomíng).  (A surname may
      // follow 姓 within a run: 姓区.)
      if (a == 0 || (!nameSurname_ && nameGiven_ < 0 && !prevWord_.empty() && prevWord_.back() == 0x59D3)) {
        FindPersonRun(s + a, m - a);
        nameFrom_ = a;
      }
      const int inName = a - nameFrom_;
      surnameHere_ = nameSurname_ == 1 && inName == 0 ? s[a] : 0;
      if ((nameSurname_ && inName == 0) || inName == nameGiven_) capital = 1;
      int most = std::min(SEGMENT_WORD_MAX, m - a);
      if (nameGiven_ >= 0 && inName >= nameGiven_) most = 1;
      else if (inName < nameSurname_) most = nameSurname_ - inName;
      uint32_t suffix = 0;
      for (int L = most; L >= 1; L--) {
        suffix = single_ && a + L < n ? SuffixFor(s, a, L, n) : 0;
        name = prevName_;
        if (L == 1 && single_ && !CidianFirst(s[a])) {
          std::string text;
          readings = OneCharPreferringText(&text, s[a], LoneReading(s[a], a + 1 < n ? s[a + 1] : nextWord), &name,
                                           prevSingle_, prevChar_, 0, capital, stacks, 1, &suffix,
                                           [&]() -> const WordOnlyReadings & { return BoundReadings(s[a]); });
          pending_ += text;
          if (readings) break;
        }
        if (L == 2 && NumeralAndCountedThing(s + a, a + 2 < m ? s[a + 2] : a + 2 == m ? nextWord : 0)) continue;
        if (L == 2 && WhoMadeThis(s + a)) continue;
        if (AdverbAndMust(s + a, L, a + L == m && n == m, far.substr(0, static_cast<size_t>(nextRun)))) continue;
        long positions[PINYIN_COPY_READINGS_MAX];
        int count = CiLookUpWordCached(&tree_, s + a, L, positions, PINYIN_COPY_READINGS_MAX);
        if (count > 0 && positions[0] >= 0) {
          if (count >= 2) BringFirst(positions, count, PolyphoneContextRule(s + a, L, prevName_, prevSingle_, prevChar_, 0));
          int settled = count;
          if (!WordStands(s + a, L, a, positions, count, &settled)) continue;
          // After a person's name, a word read alike but for the capitals is
          // the common word (曾老板: the word of address, not a brand).
          if (a == 0 && personBefore_ && L >= 2 && count >= 2) settled = std::min(settled, count = CommonFirst(positions, count));
          if (NameAfterZhe(L, a + L == m && n == m && follower > 0 && !InRun(follower) && !IsLatin(Mapped(uint32_t(follower))) &&
                               !IsDigit(Mapped(uint32_t(follower))) && follower != ' ',
                           positions, count))
            continue;
          if (single_ || (L == 1 && FirstReadingOnly(s[a]))) {
            count = 1;
          } else if (L >= 2) {
            count = settled;
          } else if (L == 1 && count >= 2) {
            // The reading the single-reading mode would take leads the
            // marker, and is the one written where the counts decide.
            const uint32_t after = a + 1 < m ? s[a + 1] : nextWord;
            bool settled = false;
            const std::string pick = NormalReading(a, s[a], after, &settled);
            int k = 0;
            while (k < count && (pick.empty() || positions[k] < 0 || Lowered(EntryReading(positions[k])) != pick)) k++;
            if (k < count) {
              BringFirst(positions, count, k);
              // Where its place settled it, the one reading (a surname where
              // it names a person among them, when it is read one way as a
              // surname: not 覃 Qín or Tán).
              if (settled || (surnameHere_ == s[a] && pick == SurnameReading(s[a]) && OneSurnameReading(s[a]))) count = 1;
            } else {
              count = TakeCommonest(s[a], after, positions, count);
            }
          }
          // A word ending a title in 子 names a tune or a master (卜算子,
          // 破阵子, 孟子): zǐ, not the unstressed noun suffix.
          const bool titleZi = endsTitle && a + L == m && s[a + L - 1] == 0x5B50;
          // In the normal copy, a word the model reads otherwise in this
          // sentence also offers that reading.
          std::vector<std::string> others;
          if (!single_ && L >= 2 && !oldTongue) others = ModelReadingsOfWord(s + a, L, a, positions, count);
          std::string text;
          readings = PinyinWithFixText(&text, positions, nullptr, count, capital, s + a, stacks ? L : 0, &name, &suffix,
                                       titleZi, &others);
          pending_ += text;
          if (readings) {
            used = L;
            break;
          }
        }
        if (L > 1) continue;
        if (!single_ || CidianFirst(s[a])) {
          const uint32_t after = a + 1 < m ? s[a + 1] : nextWord;
          bool settled = false;
          // (Only a character of several readings has one its place picks.)
          std::string lead = allReadings_ && ZiReadingTexts(s[a]).size() >= 2
                                 ? NormalReading(a, s[a], after, &settled) : "";
          std::string commonest = !allReadings_                  ? ""
                                  : settled && !lead.empty()     ? lead
                                  : guessHere_.empty() ? Commonest(s[a], after) : "";
          std::string text;
          readings = OneCharPreferringText(&text, s[a], !commonest.empty() && !lead.empty() ? lead : commonest, &name,
                                           prevSingle_, prevChar_, allReadings_, capital, stacks, 0, &suffix, nullptr,
                                           lead);
          pending_ += text;
        }
        if (!readings) {  // no dictionary knows it
          PutChar(s[a]);
          suffix = 0;
          name = 0;
        }
      }
      written_ = true;
      ls_ = false;
      if (readings >= 2) state_->ambiguities++;
      prevSingle_ = used == 1;
      prevChar_ = s[a + used - 1];
      prevWord_.assign(reinterpret_cast<const char32_t *>(s + a), static_cast<size_t>(used));
      said_.push_back({prevWord_, weiFor_ && used == 1});
      classicalSentence_ |= used == 1 && OldTongue(s[a]);  // (a word of its own: not 之前, 而且)
      if (used == 1 && OldTongue(s[a])) oldMarks_ += OldTongueOnly(s[a]) ? 2 : 1;
      if (said_.size() > kSaidMax) said_.erase(said_.begin());
      prevName_ = name;
      capital = 0;
      if (suffix) {
        if (a + used >= m) runEnd = extensionEnd;  // the bar and the suffix are taken from the source
        used++;
      }
      a += used;
    }
    WjSeek(src_, runEnd);
    writtenSinceRun_ = sp_ = dg_ = lt_ = pc_ = nl_ = an_ = digitBefore_ = false;
    return true;
  }

  // The reading of c (a word of one character, with more than one
  // reading) that its place asks for, "" when nothing tells:
  // - before an aspect suffix (了 过 着), the word the cidian knows that c
  //   makes with it, when its entries all read c alike (得了 dé le: a verb's
  //   reading);
  // - after a numeral, the reading in which the cidian names c a
  //   classifier (一曲 qǔ);
  // - else the reading the word counts leave to c standing alone, where
  //   they leave some to more than one reading and most to one (长 cháng
  //   'long', where its words mostly read zhǎng);
  // - else the reading c nearly always has after another character in
  //   words (尽 jìn of 用尽, 详尽: jǐn only begins words).
  // The characters whose readings a context rule picks take only the first.
  std::string LoneReading(uint32_t c, uint32_t next) {
    if (next && IsSuffixChar(next) && !FirstReadingOnly(c)) {
      std::string paired = PairReading(c, next, 0);
      if (!paired.empty()) return paired;
      // Before the aspect suffix 了 or 过 a character is a verb: not a
      // reading the cidian tags as an adverb or a noun alone (还了 huán, not
      // the adverb hái; 数了 shǔ, not the noun shù); the first other in the
      // zidian's order that is a word of its own.
      if (IsOneOf(next, {kLe, kGuo, kGuoFull}) && c != 0x5F97) {
        PinyinCode codes[PINYIN_COPY_READINGS_MAX];
        const int count = ZiReadingsCached(c, codes, PINYIN_COPY_READINGS_MAX);
        const auto &tagged = ReadingTags(c);
        std::string first;
        bool dropped = false;
        for (int k = 0; k < count; k++) {
          char text[PINYIN_SYLLABLE_BUF];
          if (PinyinSyllableToText(text, codes[k]) != KV_OK) continue;
          auto it = tagged.find(text);
          auto has = [&](const char *tag) { return std::find(it->second.begin(), it->second.end(), tag) != it->second.end(); };
          const bool other = it != tagged.end() && !it->second.empty() && !has("v.") && !has("adj.") &&
                             (has("adv.") || has("n."));
          const std::vector<std::string> &own = BoundReadings(c).own;
          if (other) dropped = true;
          else if (first.empty() && std::find(own.begin(), own.end(), std::string(text)) != own.end()) first = text;
        }
        if (dropped && !first.empty()) return first;
      }
    }
    // A surname where it names a person: after 姓, or before a title or a
    // word of address (曾老板, 姓曾 Zēng, not céng 'once'), before a word for
    // a person where a phrase begins (单叔叔, 曾奶奶), or beginning a name
    // after a title (记者单明, 作家曾明; not 作家曾写过, a verb after it),
    // a surname of two before a title (万俟先生), or opening a clause with
    // a name before its verb (查良镛是, 解缙说).
    if ((prevWord_.size() == 1 && prevWord_[0] == 0x59D3) || TitleAhead() || PersonAheadAtPhraseStart() ||
        NameAfterTitle() || (surnameHere_ && surnameHere_ == c) || TwoCharacterSurnameBeforeTitle(c) ||
        NameOpensClause()) {
      const std::string surname = SurnameReading(c);
      if (!surname.empty()) return surname;
    }
    if (c == 0x5F97) {  // 得
      const std::string rule = DeReading();
      if (!rule.empty()) return rule;
    }
    // In a person's given name after 叫 'to be called' and a surname (她叫张媛
    // yuán), where the word counts tell nothing, the model's reading where it
    // is fairly sure.
    if (!nameGuessHere_.empty() && GivenNameHere()) return nameGuessHere_;
    // 着 after 不 or 得 completes a verb, 'to reach the end' (睡不着, 找得着):
    // zháo.
    if (IsOneOf(c, {0x7740, 0x8457}) && prevWord_.size() == 1 && IsOneOf(prevWord_[0], {0x4E0D, 0x5F97}))
      return "zh\xC3\xA1o";
    // 调 before an adjective of amount is the verb 'to adjust' (调高, 调低,
    // 调小): tiáo.
    if (IsOneOf(c, {0x8C03, 0x8ABF}) && !ahead_.empty() &&
        IsOneOf(ahead_[0], {0x9AD8, 0x4F4E, 0x5927, 0x5C0F, 0x5FEB, 0x6162, 0x4EAE, 0x6697, 0x51C6, 0x6E96, 0x5F3A,
                            0x5F37, 0x5F31, 0x957F, 0x9577, 0x77ED}))  // 高 低 大 小 快 慢 亮 暗 准 準 强 強 弱 长 長 短
      return "ti\xC3\xA1o";
    // 冲 before 着 faces someone or something, 'towards' (冲着我笑): chòng.
    if (IsOneOf(c, {0x51B2, 0x885D}) && next && IsOneOf(next, {0x7740, 0x8457})) return "ch\xC3\xB2ng";
    // The model's reading of its sentence (guessHere_) is taken where the
    // rules about the words around the character tell nothing: for the
    // characters whose first reading serves nearly always, for those the
    // context rules order, and in place of the counts.
    if (FirstReadingOnly(c)) return guessHere_;
    // 得 after a verb or an adjective is the particle of a complement (运行得很好 de);
    // opening a clause, or after a word the cidian tags as neither (天得一,
    // 莫得, 蛟龙得), it is the verb 'to obtain'; but before a verb, with
    // nothing before it to take a complement, it is the modal děi 'must'
    // (我得去, 你得走了).
    if (c == 0x5F97) {
      const WordTags *before = prevWord_.empty() ? nullptr
                               : &TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()),
                                         static_cast<int>(prevWord_.size()));
      // 'Must' is the modern tongue's: not after a negation (未得报恩 'could
      // not repay'), nor in a clause of the classical tongue, whose particles
      // and pronoun stand about it (吾得执而杀之 'I could seize and kill them').
      const bool negated = !prevWord_.empty() && IsOneOf(prevWord_.back(), {0x672A, 0x4E0D, 0x6CA1, 0x6C92, 0x65E0, 0x7121, 0x83AB, 0x52FF, 0x5F17});
      auto classical = [](char32_t x) { return OldTongue(x); };
      // (Nor where a clause before it in the sentence holds them: 不善者吾亦善之，得善。)
      bool literary = classicalSentence_ || std::any_of(ahead_.begin(), ahead_.end(), classical);
      for (const Said &w : said_) literary = literary || std::any_of(w.word.begin(), w.word.end(), classical);
      // After an adverb of the old tongue's time, 'already, still, only then'
      // (已得 'had got', 犹得 'could still', 才得 'only then gains'), it is the
      // verb; so it is before a verb that 且 repeats, 'while one can' (得忍且忍,
      // 得缩头时且缩头).
      const bool oldAdverb = prevWord_.size() == 1 &&
                             IsOneOf(prevWord_[0], {0x5DF2, 0x72B9, 0x7336, 0x5C1A, 0x624D, 0x7E94, 0x59CB, 0x65B9, 0x4E43});
      if (!before || (before->tagged && !before->verb))
        return VerbAhead() && !negated && !literary && !oldAdverb && !WhileOneCan() ? "d\xC4\x9Bi" : "d\xC3\xA9";
    }
    // (The context rules alone order the readings of 个 個 只 隻 地 得.)
    if (!IsOneOf(c, {0x4E2A, 0x500B, 0x53EA, 0x96BB, 0x5730, 0x5F97})) {
      std::string sense = ReadingBySense(c, next);
      if (!sense.empty()) {
        bySense_ = true;
        return sense;
      }
    }
    if (IsOneOf(c, {0x4E3A, 0x70BA})) {
      std::string wei = WeiReading();
      if (!wei.empty()) return wei;
    }
    // The last word of a title names the work: a noun (曲 qǔ 'tune', not
    // qū 'bent'), read as the one entry of the character that gives a
    // measure word, as nouns have.
    // So is a character after a demonstrative (此曲).
    if (titleEnd_ || (prevSingle_ && IsOneOf(prevChar_, {0x6B64, 0x8FD9, 0x9019, 0x90A3}))) {  // 此 这 這 那
      std::string noun = CountedReading(c);
      if (!noun.empty()) return noun;
    }
    // (The rules of 个 只 地 look at one character before them only: the
    // model, sure or not, reads the sentence better, as the reference
    // readings show: 满地 dì.)
    if (IsOneOf(c, {0x4E2A, 0x500B, 0x53EA, 0x96BB, 0x5730})) return anyGuessHere_;  // 个 個 只 隻 地
    if (c == 0x5F97) return guessHere_;  // 得
    std::string afterNoun;
    // Right after 遑 'leisure' (不遑舍 'had no leisure to rest'), closing its
    // phrase, the character is a verb of resting or staying: 舍 as its lodging
    // reading shè, 處 as its verb chǔ.
    if (!prevWord_.empty() && IsOneOf(prevWord_.back(), {0x9051}) && ahead_.empty() && aheadEnds_) {  // 遑
      if (ReadingAfterNoun(c, &afterNoun) > 0) return afterNoun;
      std::string rest = VerbReading(c);
      if (!rest.empty()) return rest;
    }
    // After a noun of one character (or a character the cidian gives only
    // as a bound form: 吏 'official'), a character whose other reading ends
    // verbs reads as the cidian's words after nouns have it (客舍, 官舍, 僧舍,
    // 吏舍 shè 'lodging', as 茅舍 旅舍; shě is the verb of 施舍 割舍); so it
    // does before a word of place (舍南 'south of the house', 舍市旁 'lodged
    // by the market') and before a predicate of place (其舍近墓 'his house
    // was near the graves').
    if (ReadingAfterNoun(c, &afterNoun) > 0) {
      if (prevSingle_ && prevWord_.size() == 1 &&
          TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()), 1).NounOrBound())
        return afterNoun;
      if (BeforePlace()) return afterNoun;
    }
    // After a numeral: a character of one (千, 每) or a word made of them
    // (二十, 三百).
    if ((prevSingle_ && Numeral(prevChar_)) ||
        (prevWord_.size() >= 2 && std::all_of(prevWord_.begin(), prevWord_.end(), [](char32_t x) { return Numeral(x); }))) {
      std::vector<std::string> measures = ReadingsAsClassifier(c);
      if (measures.size() == 1) return measures[0];
      if (measures.empty()) {
        std::string unit = UnitReading(c);
        if (!unit.empty()) return unit;
      }
    }
    if (!guessHere_.empty()) return guessHere_;
    // The word counts decide only between toned readings, for a character
    // whose commonest reading is toned (了 le, 子 zi keep theirs).
    auto toned = [](const std::string &reading) {
      int length = 0;
      PinyinCode code = PinyinParse(reading.c_str(), &length, 0, nullptr);
      return code && length == int(reading.size()) && PinyinTone(code) >= 1 && PinyinTone(code) <= 4;
    };
    // Only a reading the cidian gives the character as a word of its own
    // (绕's counts favour rǎo, which no entry gives).
    const std::vector<std::string> &own = BoundReadings(c).own;
    auto word = [&](const std::string &reading) {
      return toned(reading) && std::find(own.begin(), own.end(), reading) != own.end();
    };
    std::string commonest, alone, after;
    // Followed in its clause by another word, a character with one verb
    // reading ("to ...") reads as the verb rather than as an unstressed
    // particle (罢远征 bà, not ba; not the suffixes 了 着 过).
    const bool followed = next && !IsSuffixChar(next);
    std::string verb = followed ? VerbReading(c) : "";
    if (ReadingCommonest(c, &commonest) <= 0) return "";
    if (!toned(commonest)) return word(verb) && !IsSuffixChar(c) ? verb : "";
    double aloneShare = ReadingAlone(c, &alone);
    // A full form whose own uses alone are too few to tell (長: 5 in the
    // counts, 长: 40,000) is read as its simple form is.
    if (ReadingAloneUses(c) < PINYIN_COPY_ALONE_USES_MIN) {
      uint32_t forms[ZI_VARIANTS_MAX];
      int n = ZiSimpleFullVariants(c, forms);
      for (int k = 0; k < n; k++) {
        std::string formAlone;
        if (forms[k] == c || ReadingAloneUses(forms[k]) < PINYIN_COPY_ALONE_USES_MIN) continue;
        double share = ReadingAlone(forms[k], &formAlone);
        if (word(formAlone)) {
          alone = formAlone;
          aloneShare = share;
        }
        break;
      }
    }
    if (aloneShare >= PINYIN_COPY_ALONE_SHARE && aloneShare < 1 && word(alone)) return alone;
    if (ReadingAfterAnother(c, &after) >= PINYIN_COPY_AFTER_SHARE && word(after)) return after;
    return "";
  }

  // The reading the single-reading mode writes for c standing alone as a
  // word here (lower case), "" when that mode asks the cidian first (几 过).
  std::string SingleModeReading(uint32_t c, uint32_t next) {
    if (CidianFirst(c)) return "";
    int name = prevName_;
    uint32_t suffix = 0;
    const bool weiFor = weiFor_;
    bySense_ = false;
    std::string text;
    OneCharPreferringText(&text, c, LoneReading(c, next), &name, prevSingle_, prevChar_, 0, 0, 0, 1, &suffix,
                          [&]() -> const WordOnlyReadings & { return BoundReadings(c); });
    weiFor_ = weiFor || weiFor_;
    return text;
  }

  // A word of a numeral (or 单 'single') and a character that is also a
  // classifier (一行 yīxíng 'a party travelling together', where 行 háng
  // counts rows; 单行 'one-way') is
  // the word only where it follows the ones travelling (代表团一行, 他们一行)
  // or a count of them follows (一行三人); else the numeral counts rows
  // (这一行, 下一行, 在一行中).  `after`: the character after the word, 0
  // when none.
  bool NumeralAndCountedThing(const uint32_t *x, uint32_t after) {
    if (!IsOneOf(x[0], {0x4E00, 0x4E24, 0x5169, 0x4E09, 0x51E0, 0x5E7E, 0x6BCF, 0x534A, 0x5355, 0x55AE}))
      return false;  // 一 两 兩 三 几 幾 每 半 单 單
    std::vector<std::string> measures = ReadingsAsClassifier(x[1]);
    if (measures.size() != 1) return false;
    bool other = false;
    long positions[PINYIN_COPY_READINGS_MAX];
    int count = CiLookUpWordCached(&tree_, x, 2, positions, PINYIN_COPY_READINGS_MAX);
    auto toneless = [](const std::string &reading) {
      int length = 0;
      PinyinCode code = PinyinParse(reading.c_str(), &length, 0, nullptr);
      return code && length == int(reading.size()) ? PinyinToneless(code) : PinyinCode(0);
    };
    const PinyinCode measure = toneless(measures[0]);
    for (int k = 0; k < count; k++)  // another syllable, not another tone (一个 yīge)
      if (positions[k] >= 0 && toneless(SyllableOf(Lowered(EntryReading(positions[k])), x, 2, 1)) != measure) other = true;
    if (!other) return false;
    if (after && (Numeral(after) || IsOneOf(after, {0x4EBA, 0x4EEC, 0x5011}))) return false;  // 人 们 們
    if (prevWord_.empty()) return true;
    const uint32_t last = prevWord_.back();
    if (IsOneOf(last, {0x8FD9, 0x9019, 0x90A3, 0x54EA, 0x4E0A, 0x4E0B, 0x524D, 0x540E, 0x5F8C, 0x7B2C, 0x6BCF, 0x5728, 0x5230}))
      return true;  // 这 這 那 哪 上 下 前 后 後 第 每 在 到
    const WordTags &t = TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()), static_cast<int>(prevWord_.size()));
    return !(t.NounAlone() || t.pron || t.ProperOnly() || prevName_);
  }

  // The parts of speech the character's own entries (not a name's) give
  // each of its readings ("adj.", "v.", ...).  Remembered for the job.
  const std::map<std::string, std::vector<std::string>> &ReadingTags(uint32_t c) {
    if (const auto *known = readingTags_.Find(c)) return *known;
    std::map<std::string, std::vector<std::string>> &found = readingTags_[c];
    EachOwnEntry(c, [&](const std::string &reading, const std::string &body) {
      std::vector<std::string> &tags = found[reading];
      for (const std::string &all : BandContents(body, B_PS))
        for (size_t t = 0; t <= all.size();) {
          size_t slash = all.find('/', t);
          if (slash == std::string::npos) slash = all.size();
          tags.push_back(all.substr(t, slash - t));
          t = slash + 1;
        }
    });
    return found;
  }
  bool ReadingTagged(uint32_t c, const std::string &reading, const char *tag) {
    const auto &tags = ReadingTags(c);
    auto it = tags.find(reading);
    return it != tags.end() && std::find(it->second.begin(), it->second.end(), tag) != it->second.end();
  }
  // Another reading of c than `reading` is tagged `tag` ("adj.": cháng 'long').
  bool OtherReadingTagged(uint32_t c, const std::string &reading, const char *tag) {
    for (const auto &[other, tags] : ReadingTags(c))
      if (other != reading && std::find(tags.begin(), tags.end(), tag) != tags.end()) return true;
    return false;
  }

  // Another reading of c than `reading` is a verb's: tagged so, or its
  // first sense is "to ..." (觉 jué 'to wake').
  bool OtherReadingVerb(uint32_t c, const std::string &reading) {
    bool verb = false;
    EachOwnEntry(c, [&](const std::string &other, const std::string &body) {
      if (other == reading) return;
      std::vector<std::string> senses = EntrySenses(body);
      verb |= ReadingTagged(c, other, "v.") || (!senses.empty() && senses[0].compare(0, 3, "to ") == 0);
    });
    return verb;
  }

  // The reading of c whose senses are mostly verbs ("to grow", "to
  // develop": 长 zhǎng, tagged a verb), where another reading is an
  // adjective's (cháng 'long'); "" else.  Remembered for the job.
  const std::string &VerbOverAdjective(uint32_t c) {
    if (const auto *known = verbOverAdjective_.Find(c)) return *known;
    std::map<std::string, int> verbs;
    EachOwnEntry(c, [&](const std::string &reading, const std::string &body) {
      for (const std::string &sense : EntrySenses(body)) verbs[reading] += sense.compare(0, 3, "to ") == 0;
    });
    std::string best;
    int most = 0, second = 0;
    for (const auto &[reading, n] : verbs) {
      if (n > most) second = most, most = n, best = reading;
      else second = std::max(second, n);
    }
    const auto &tags = ReadingTags(c);
    auto bestTags = tags.find(best);
    const bool otherKind = bestTags != tags.end() && std::any_of(bestTags->second.begin(), bestTags->second.end(),
                                                                 [](const std::string &t) { return t != "v."; });
    if (most < 2 || second * 2 >= most || otherKind || !OtherReadingTagged(c, best, "adj."))
      best.clear();
    return verbOverAdjective_[c] = best;
  }

  // The word right after the one in hand (within ahead_), empty when none.
  std::u32string NextWord() {
    if (ahead_.empty()) return U"";
    return ahead_.substr(0, static_cast<size_t>(
                                WordAt(reinterpret_cast<const uint32_t *>(ahead_.data()), static_cast<int>(ahead_.size()))));
  }
  // Whether the next word is only a verb: the cidian tags it "v." and not
  // as a noun (走, 去, 终; not 病 'illness; to fall ill', nor 清净 'quiet').
  // An adverb between is passed over (得赶快出发).
  bool VerbAhead() {
    std::u32string word = NextWord();
    if (word.empty()) return false;
    // Where the segmentation took a longer word than the cidian knows there,
    // that word, untagged (得浮生 'to gain a floating life': not 浮 'float').
    if (cutNext_ > static_cast<int>(word.size()) && static_cast<size_t>(cutNext_) <= ahead_.size()) return false;
    const WordTags *t = &TagsOf(reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()));
    if (t->adv && !t->v && !t->anyNoun && word.size() < ahead_.size()) {
      const std::u32string rest = ahead_.substr(word.size());
      word = rest.substr(0, static_cast<size_t>(WordAt(reinterpret_cast<const uint32_t *>(rest.data()),
                                                       static_cast<int>(rest.size()))));
      t = &TagsOf(reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()));
    }
    return t->v && !t->anyNoun && !t->untagged;
  }
  // Whether a sentence holds a particle or pronoun the modern written
  // tongue does without: 矣 焉 哉 吾 曰, or 乎 not ending a modern word
  // (几乎, 似乎, 在乎, 合乎, 关乎).
  static bool OldTongueSentence(const std::vector<uint32_t> &chars) {
    for (size_t k = 0; k < chars.size(); k++) {
      if (IsOneOf(chars[k], {0x77E3, 0x7109, 0x54C9, 0x543E, 0x66F0})) return true;
      if (chars[k] == 0x4E4E && !(k > 0 && IsOneOf(chars[k - 1], {0x51E0, 0x5E7E, 0x4F3C, 0x5728, 0x5408, 0x5173, 0x95DC})))
        return true;
    }
    return false;
  }
  // Those of them the modern written tongue does without: 乎 矣 焉 哉 吾 曰.
  static bool OldTongueOnly(char32_t x) { return IsOneOf(x, {0x4E4E, 0x77E3, 0x7109, 0x54C9, 0x543E, 0x66F0}); }
  // A particle or pronoun of the old tongue: 之 而 者 乎 矣 焉 哉 吾 曰 其.
  static bool OldTongue(char32_t x) {
    return IsOneOf(x, {0x4E4B, 0x800C, 0x8005, 0x4E4E, 0x77E3, 0x7109, 0x54C9, 0x543E, 0x66F0, 0x5176});
  }
  // Whether the next word comes again after a 且 later in the clause (得忍且忍,
  // 得缩头时且缩头 'duck while one can'), for a 得 in hand.
  bool WhileOneCan() {
    const std::u32string word = NextWord();
    if (word.empty()) return false;
    for (size_t k = word.size(); k + word.size() < aheadFar_.size(); k++)
      if (aheadFar_[k] == 0x4E14 && aheadFar_.compare(k + 1, word.size(), word) == 0) return true;  // 且
    return false;
  }
  // Whether a word follows in the clause and the cidian tags it as a
  // verb and no noun, or, untagged, glosses it first as a
  // verb (终 'end; finish'; not 则, a conjunction first): what opens the
  // clause before it is no adjective of it.
  bool NoNounAhead() {
    const std::u32string word = NextWord();
    if (word.empty()) return false;
    const WordTags &t = TagsOf(reinterpret_cast<const uint32_t *>(word.data()), static_cast<int>(word.size()));
    if (t.tagged) return t.v && !t.anyNoun && !t.proper;  // not a conjunction (曲则全) nor a bound form (曲阑)
    const uint32_t *x = reinterpret_cast<const uint32_t *>(word.data());
    const int n = static_cast<int>(word.size());
    // Untagged, a word whose first sense is a verb's ("to ...", or an
    // English verb of ending written without "to": 'end; finish').
    static const char *const kEnding[] = {"end", "finish", "stop", "cease"};
    bool verb = false, first = true;
    EachEntry(x, n, [&](const std::string &, const std::string &body) {
      std::vector<std::string> senses = EntrySenses(body);
      if (first && !senses.empty())
        verb = senses[0].compare(0, 3, "to ") == 0 ||
               std::any_of(std::begin(kEnding), std::end(kEnding), [&](const char *e) { return senses[0] == e; });
      first = false;
    });
    return verb;
  }
  // The kind of thing the word before names (a person: 夫 'man', 官
  // 'official'), read from its common entries' senses.
  // Whether an entry of c read `verb` (VerbOverAdjective's reading of it)
  // glosses it as a head ("chief", "head").  Remembered for the job.
  bool VerbNamesAHead(uint32_t c, const std::string &verb) {
    int *known = gReadCache ? headVerbs_.Find(c) : nullptr;
    if (known) return *known == 1;
    bool heads = false;
    EachOwnEntry(c, [&](const std::string &reading, const std::string &body) {
      if (reading != verb) return;
      for (const std::string &sense : EntrySenses(body)) heads |= sense == "chief" || sense == "head";
    });
    if (gReadCache) headVerbs_[c] = heads ? 1 : 0;
    return heads;
  }
  GlossKind KindBefore() { return prevWord_.empty() ? GlossKind::kNone : KindOfWord(prevWord_); }
  // A word that picks one out of a series before a counted thing: a
  // numeral (三, 二十), a number in digits just before the run, an ordinal
  // (第一), or 这 那 哪 每.
  bool CountsBefore() {
    if (prevWord_.empty()) return digitBefore_;
    if (prevSingle_ && (Numeral(prevChar_) || IsOneOf(prevChar_, {0x8FD9, 0x9019, 0x90A3, 0x54EA, 0x5355, 0x55AE})))
      // 这 這 那 哪, 单 單 'single'
      return true;
    const size_t from = prevWord_[0] == 0x7B2C ? 1 : 0;  // 第
    return prevWord_.size() > from &&
           std::all_of(prevWord_.begin() + static_cast<long>(from), prevWord_.end(), [](char32_t x) { return Numeral(x); });
  }

  // The reading the sense of c in its place asks for, where the cidian's
  // entries split its senses between readings: "" when its place does not
  // tell.
  // - A character whose one classifier reading counts rows or pieces (行
  //   háng), after a numeral, a number or a word picking one of a series:
  //   that reading (十行, 前 10 行, 第一行, 每行, 这行).
  // - A character with a verb reading ("to grow": 长 zhǎng) and an
  //   adjective's (cháng 'long') is the verb before an aspect suffix or a
  //   complement of direction or result, unless a degree adverb comes before
  //   it (他长了一岁, 树叶长出来了; 太长了 stays cháng); before 之, its object,
  //   closing the phrase or followed by another verb and its 之 (长之育之);
  //   and, where its verb reading also names a head (长 'chief'), after a
  //   character naming a person or a body, with which it makes a title
  //   (百夫长, 官长).
  // - A character whose counted reading is a noun (曲 qǔ 'song') and whose
  //   others are no verb's (qū 'bent'), opening its clause before a word
  //   that is no noun, is that noun, the subject (曲终人散; not 曲径).
  std::string ReadingBySense(uint32_t c, uint32_t next) {
    // A form standing for two characters of other readings, one of them a
    // thing of a kind (殽 for 肴 yáo 'meat dishes' and for 淆 xiáo 'mixed'),
    // is the thing where a thing stands (其實之殽, 嘉殽, 爾殽既將, 殽核維旅);
    // elsewhere its first reading stays (混殽, 於殽, 殽亂).
    const std::string &thing = VariantThingReading(c);
    if (!thing.empty() && ThingsPlace(next)) return thing;
    if (CountsBefore()) {
      std::vector<std::string> measures = ReadingsAsClassifier(c);
      if (measures.size() == 1) return measures[0];
    }
    // A character with one verb reading ("to separate": 間 jiàn) before 之,
    // its object, closing the phrase is the verb (以間之, 德畜之 xù, 乡人皆好之
    // hào, 以其子妻之 qì, 又相之 xiàng); not where another reading is a verb
    // too behind a label (与 yǔ '(literary) to give': 必故与之), nor where
    // that reading is mostly a noun and another names a quality, which
    // before 之 is 'to find it so' (难 nàn 'disaster; distress; to scold',
    // nán 'difficult': 犹难之 'still finds it hard').
    if (next == 0x4E4B && ahead_.size() == 1 && aheadEnds_) {
      const std::string &acts = VerbReading(c);
      if (!acts.empty() && MostlyActs(c, acts)) return acts;
    }
    // A character whose readings split into an adverb (还 hái 'still') and
    // a verb (huán 'to return') closing its clause after another word is
    // the verb: an adverb closes no clause (终不还, 而還，, 曷云其還。).
    if (!next && ahead_.empty() && aheadEnds_ && !prevWord_.empty() &&
        IsOneOf(aheadMark_, {0x3002, 0xFF0C, 0xFF1B, 0x3001, '.', ',', ';', '!', '?'})) {
      const std::string &acts = VerbReading(c);
      if (!acts.empty() && !ReadingTagged(c, acts, "adv.")) {
        if (OtherReadingTagged(c, acts, "adv.")) return acts;
      }
    }
    const std::string &verb = VerbOverAdjective(c);
    if (!verb.empty()) {
      const WordTags *before = prevWord_.empty() ? nullptr
                               : &TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()),
                                         static_cast<int>(prevWord_.size()));
      const bool degree = before && before->adv;
      static const uint32_t kComplements[] = {0x51FA, 0x8D77, 0x5927, 0x9AD8, 0x6210, 0x6EE1, 0x6EFF, 0x80D6, 0x9F50, 0x9F4A};
      // 出 起 大 高 成 满 滿 胖 齐 齊
      const bool complement = next && (IsSuffixChar(next) || std::find(std::begin(kComplements), std::end(kComplements), next) !=
                                                                 std::end(kComplements));
      if (complement && !degree && before) return verb;
      // 之 its object: closing the phrase, or a second verb and its 之 after it (长之育之).
      if (next == 0x4E4B && ((ahead_.size() == 1 && aheadEnds_) || (ahead_.size() >= 3 && ahead_[2] == 0x4E4B)))
        return verb;
      if (prevSingle_ && (!ahead_.empty() || aheadEnds_)) {
        const bool heads = VerbNamesAHead(c, verb);
        // A title is a compound of one character and 长 (官长, 夫长), not a
        // word of its own before it (小人长戚戚 'always').
        if (heads && KindBefore() == GlossKind::kPerson) return verb;
      }
    }
    if (prevWord_.empty() && NoNounAhead()) {
      std::string noun = CountedReading(c);
      if (!noun.empty() && !OtherReadingVerb(c, noun)) return noun;
    }
    return "";
  }

  // The reading of c, a form the zidian gives as standing for other
  // characters (殽 for 淆 and 肴), that is the reading of the one among them
  // the cidian glosses first as a thing of a kind (肴 yáo 'meat dishes', a
  // food), where another of them is read otherwise and is of no kind (淆
  // xiáo 'confused and disorderly'); "" else.  Remembered for the job.
  const std::string &VariantThingReading(uint32_t c) {
    if (const auto *known = variantThings_.Find(c)) return *known;
    std::string &found = variantThings_[c];
    uint32_t forms[CONVERT_FORMS_MAX + 1];
    const int n = GetEquivalentForms(c, forms);
    if (n < 3) return found;  // the character and two it stands for
    PinyinCode codes[PINYIN_COPY_READINGS_MAX];
    const int count = ZiReadingsCached(c, codes, PINYIN_COPY_READINGS_MAX);
    std::vector<std::string> own;
    for (int k = 0; k < count; k++) {
      char text[PINYIN_SYLLABLE_BUF];
      if (PinyinSyllableToText(text, codes[k]) == KV_OK) own.push_back(text);
    }
    std::vector<std::string> things, others;
    for (int k = 0; k < n; k++) {
      if (forms[k] == c) continue;
      bool first = true;
      EachOwnEntry(forms[k], [&](const std::string &reading, const std::string &body) {
        if (!first || std::find(own.begin(), own.end(), reading) == own.end()) return;
        first = false;
        (GlossKindOf(EntrySenses(body)) != GlossKind::kNone ? things : others).push_back(reading);
      });
    }
    auto same = [&](const std::string &r) { return r == things[0]; };
    if (things.empty() || !std::all_of(things.begin(), things.end(), same)) return found;
    if (std::find(others.begin(), others.end(), things[0]) != others.end()) return found;
    if (!others.empty()) found = things[0];
    return found;
  }

  // Whether the character in hand stands where a thing does: after 之 or
  // 的, after a word of one character that qualifies it (a pronoun or an
  // adjective: 其殽, 佳殽; or one whose common entries the cidian leaves
  // untagged and the first of them glosses as no verb: 嘉 'excellent'), or
  // opening its clause before a noun of one character that is no place and
  // owns nothing after it (殽核維旅 'viands and fruit are set out'; not 殽山
  // nor 殽函之固, places' names).
  bool ThingsPlace(uint32_t next) {
    if (prevWord_.size() == 1) {
      const uint32_t p = prevWord_[0];
      if (IsOneOf(p, {0x4E4B, 0x7684})) return true;  // 之 的
      const WordTags &t = TagsOf(&p, 1);
      if ((t.pron || t.adj) && !t.v && !t.adv && !t.anyNoun) return true;
      if (t.commonTagged) return false;
      bool verb = true, first = true;
      EachEntry(&p, 1, [&](const std::string &, const std::string &body) {
        if (first) verb = GlossIsVerb(EntrySenses(body));
        first = false;
      });
      return !first && !verb;
    }
    if (!prevWord_.empty() || !next || IsSuffixChar(next)) return false;
    const std::u32string word = NextWord();
    if (word.size() != 1 || (ahead_.size() >= 2 && IsOneOf(ahead_[1], {0x4E4B, 0x7684}))) return false;  // 之 的
    const uint32_t *x = reinterpret_cast<const uint32_t *>(word.data());
    // (核 'pit', whose 覈 'to investigate' says nothing; 果 'fruit', a bound form)
    const WordTags &t = TagsOf(x, 1);
    if (!(t.anyNoun && !t.notNoun) && !t.NounOrBound()) return false;
    GlossKind kind = GlossKind::kNone;
    bool first = true;
    EachEntry(x, 1, [&](const std::string &, const std::string &body) {
      if (first) kind = GlossKindOf(EntrySenses(body));
      first = false;
    });
    return kind != GlossKind::kPlace;
  }

  // The reading of a lone 为 its place asks for: the verb 'to do, to act
  // as, to be, to make into' wéi, or "" for the preposition 'for' wèi
  // (then weiFor_ is set).
  std::string WeiReading() {
    const std::string wei = "w\xC3\xA9i";
    if (!ahead_.empty() && (ForTheCommonGood() || ForOthersAsBefore())) {
      weiFor_ = true;
      return "";
    }
    // Right after a word of two or more characters that is only a verb, 为
    // completes it: 'as, into' (设置为, 转换为, 初始化为).  After a modal, an
    // adverb or a subject, or a verb of one character (是为, 能为, 来为), it is
    // mostly 'for', as the counts have it.  A bound form standing alone as
    // its object is no complement of the verb but the one 'for' whom it
    // acts (执政为民), and so is a person named by a pronoun after it
    // (醉倒为谁, 祈祷为你), though not one that 的 makes part of a noun phrase
    // (用来为你的任务选出 is 'for', 展开为它的值 'into its value').
    if (prevWord_.size() >= 2) {
      const WordTags &before = TagsOf(reinterpret_cast<const uint32_t *>(prevWord_.data()),
                                      static_cast<int>(prevWord_.size()));
      if (before.v && !before.notV && !before.untagged) {
        if (!BoundObjectAlone() && !PronounAhead()) return wei;
        weiFor_ = true;
        return "";
      }
    }
    // So it completes a verb of one character after the passive 被 (被选为
    // 'elected as', 被誉为 'praised as').
    if (prevWord_.size() == 1 && AfterPassive() &&
        GlossedAsVerb(reinterpret_cast<const uint32_t *>(prevWord_.data()), 1) > 0)
      return wei;
    // A word ending in 化 that is a verb ('to turn into', '-ize': 化为,
    // 格式化为, 初始化为): 'into'.
    if (!prevWord_.empty() && prevWord_.back() == 0x5316 &&
        GlossedAsVerb(reinterpret_cast<const uint32_t *>(prevWord_.data()), static_cast<int>(prevWord_.size())) > 0)
      return wei;
    // After a verb of naming, choosing, making or joining, right before it
    // or before a pronoun, its object (结为夫妻, 选他为代表, 立之为后), and in
    // 以 X 为 Y (以人民为本): 'as'.
    if (AfterAVerbOfNaming() || TakenAs() || TurnedInto()) return wei;
    // With no object, before a mark that ends a clause or before 而 (无为。,
    // 为而不恃), it is the verb 'to act' (or the closing particle of 何以...为);
    // after 谁 it is 'for' the one asked about (谁为 'for whom'), and before a
    // Latin word, a number, a quotation or a line's end it may be 'for'.
    const bool afterWho = prevWord_.size() == 1 && IsOneOf(prevWord_[0], {0x8C01, 0x8AB0});  // 谁 誰
    // After 谁, before a noun phrase that closes the clause, it is 'to be, to
    // make' (谁为行路人 'who is a stranger', 誰為此禍 'who made this
    // disaster'); before a verb it is 'for' (谁为唱, 谁为含愁).
    if (afterWho && NounPhraseAhead(true)) return wei;
    if (!afterWho &&
        (ahead_.empty() ? IsOneOf(aheadMark_, {0x3002, '.', ',', ';', '!', '?', ':'}) : ahead_[0] == 0x800C))
      return wei;  // 而
    if (ahead_.empty()) {
      weiFor_ = true;
      return "";
    }
    if (PassiveBeforeSuo() || OfficeOrConductFollows() || MakesWhatIsThenUsed() || PairedWithAVerbAfter() ||
        NounPhraseAfterAnAdverbOrSubject() || PassiveByPeople())
      return wei;
    // Before an object of one character that closes its phrase (the run
    // ends after it, or a particle or a conjunction follows: 为政以德, 和为贵,
    // 其为人也, 为之而无以为) it is the verb; before a longer word, a pronoun or
    // a verb (为人民服务, 为我, 为人谋) 'for', as it is after the modern 都 or 是
    // (都是为钱) and where it answers a 'for' just before (为腹不为目).
    if (!ForByWhatPrecedes() && ClosesPhraseAlone()) return wei;
    weiFor_ = true;
    return "";
  }

  // Whether x, 为此 'for this reason', is 为 and the demonstrative of a noun
  // phrase after it that closes the clause, 谁 before it: 'who made this
  // ...' (誰為此禍), read as a lone 为 and 此.
  bool WhoMadeThis(const uint32_t *x) {
    if (!IsOneOf(x[0], {0x4E3A, 0x70BA}) || x[1] != 0x6B64) return false;  // 为 為, 此
    if (prevWord_.size() != 1 || !IsOneOf(prevWord_[0], {0x8C01, 0x8AB0})) return false;  // 谁 誰
    return aheadFar_.size() >= 2 && NounPhraseAhead(true);
  }

  // The length of the longest word of the cidian that x[0..n) begins with
  // (1 when none).
  int WordAt(const uint32_t *x, int n) { return std::max(LongestWordAt(x, n, &tree_), 1); }

  // Whether a lone 以 comes before a lone 为 in its clause, an object
  // between them: 以 X 为 Y 'to take X as Y' (以人民为本, 以他为荣); not
  // where a word that is no verb after 为 has a verb after it, the one an
  // act is done for (以低价为顾客提供服务 'offers the customers a service at a
  // low price').
  bool TakenAs() {
    const size_t k = said_.size();
    bool taking = false;
    for (size_t i = 0; i + 1 < k; i++) {
      if (said_[i].word != U"\u4EE5") continue;  // 以
      // Not the second character of a word (是以 'therefore', 何以 'why').
      const std::u32string pair = i ? said_[i - 1].word.substr(said_[i - 1].word.size() - 1) + said_[i].word : U"";
      taking = i == 0 || !CiHasWordPrefix(reinterpret_cast<const uint32_t *>(pair.data()), 2, &tree_);
      break;
    }
    if (!taking || ahead_.empty()) return taking;
    const uint32_t *x = reinterpret_cast<const uint32_t *>(ahead_.data());
    const int left = static_cast<int>(ahead_.size()), L = WordAt(x, left);
    if (L >= left || GlossedAsVerb(x, L) > 0) return true;
    const int V = WordAt(x + L, left - L);
    return !(GlossedAsVerb(x + L, V) > 0 && !TagsOf(x + L, V).Noun());
  }

  // Whether a lone verb of turning (化 变 變 转 轉 改) stands earlier in the
  // clause, its object between it and a lone 为: 'to turn X into Y'
  // (化悲痛为力量, 变废为宝); not before a pronoun or a verb, the one it is
  // done for, nor where a verb follows (变可为万物立命 'for all things').
  bool TurnedInto() {
    return said_.size() >= 2 && std::any_of(said_.begin(), said_.end() - 1, [](const Said &w) {
             return w.word.size() == 1 && IsOneOf(w.word[0], {0x5316, 0x53D8, 0x8B8A, 0x8F6C, 0x8F49, 0x6539});
           }) && NounPhraseAhead();
  }

  // Whether a word of the clause before the one in hand is the passive 被.
  bool AfterPassive() const {
    return std::any_of(said_.begin(), said_.end(), [](const Said &w) { return w.word == U"\u88AB"; });  // 被
  }

  // Whether a lone 为 before x, an object of one character, is mostly
  // 'for': the ones an act serves (民 国 公 家 私 己 人) and what one strives
  // for (名 利 钱).
  static bool ActedFor(uint32_t x) {
    return IsOneOf(x, {0x6C11, 0x56FD, 0x570B, 0x516C, 0x5BB6, 0x79C1, 0x5DF1, 0x4EBA, 0x540D, 0x5229, 0x94B1, 0x9322});
  }

  // Whether the object after a lone 为 is the people, the country or the
  // public whom an act serves, closing its phrase: after a verb (服务为民,
  // 献身为国), a verb and its object (立党为公) or a pronoun (一切为民), not
  // after a subject (天下为公 'the world is shared by all') nor in 以...为
  // 'to take as' (以礼让为国 'to govern the country'); and the second of two
  // such (为国为民), whom the first serves as well.
  bool ForTheCommonGood() {
    auto served = [](uint32_t x) { return IsOneOf(x, {0x6C11, 0x56FD, 0x570B, 0x516C}); };  // 民 国 國 公
    if (!ActedFor(ahead_[0]) || !ObjectEndsPhrase() ||
        CiHasWordPrefix(reinterpret_cast<const uint32_t *>(ahead_.data()), static_cast<int>(ahead_.size()), &tree_))
      return false;
    const size_t k = said_.size();
    if (k >= 2 && said_[k - 2].forWei && said_[k - 1].word.size() == 1 && ActedFor(said_[k - 1].word[0]))
      return true;
    if (!served(ahead_[0]) || k == 0) return false;
    for (const Said &w : said_)
      if (!w.word.empty() && w.word[0] == 0x4EE5) return false;  // 以
    auto tags = [&](size_t i) -> const WordTags & {
      return TagsOf(reinterpret_cast<const uint32_t *>(said_[i].word.data()), static_cast<int>(said_[i].word.size()));
    };
    if (tags(k - 1).v || tags(k - 1).pron) return true;
    return k >= 2 && said_[k - 1].word.size() == 1 && said_[k - 2].word.size() == 1 && tags(k - 1).Noun() &&
           tags(k - 2).v;
  }

  // Whether the object of a lone 为 is one an act serves (为人, 为己)
  // closing its phrase, where the clause before ended in such a 'for' (古之
  // 学者为己，今之学者为人 'for themselves ... for others').
  bool ForOthersAsBefore() {
    return forEnded_ && ActedFor(ahead_[0]) && ObjectEndsPhrase() &&
           !CiHasWordPrefix(reinterpret_cast<const uint32_t *>(ahead_.data()), static_cast<int>(ahead_.size()), &tree_);
  }

  // Whether the character after the one in hand is a pronoun of a person
  // (我 你 您 他 她 谁; 他们) standing as the object, not 的 after it.
  bool PronounAhead() const {
    if (ahead_.empty() || (ahead_.size() >= 2 && ahead_[1] == 0x7684)) return false;  // 的
    return IsOneOf(ahead_[0], {0x6211, 0x4F60, 0x60A8, 0x4ED6, 0x5979, 0x8C01, 0x8AB0});
  }
  // A pronoun: the cidian tags it so and not as a noun, nor gives it as a
  // classifier, which no pronoun is (本 'originally; capital; classifier
  // for books' carries a pronoun's tag).
  bool Pronoun(const uint32_t *word, int n) {
    const WordTags &t = TagsOf(word, n);
    return t.pron && !t.n && (n > 1 || ReadingsAsClassifier(word[0]).empty());
  }

  // Whether a lone 为 comes after a verb that names, chooses, appoints,
  // makes or joins one as something (结为, 选为, 立为, 封为, 尊为; the
  // cidian's 称为, 分为, 改为, 变为, 评为, 列为 are words of their own): one
  // of one character right before it, or one of one or two characters of
  // them (选, 选举, 任命) and a pronoun, its object (选他为, 立之为, 任命他为).
  bool AfterAVerbOfNaming() {
    auto naming = [](char32_t x) {
      // 结 結 选 選 立 封 拜 任 定 奉 尊 推 聘 编 編 评 評 称 稱 改 变 變 分 列 视 視 誉 譽 擢 贬 貶 认 認
      // 译 譯 划 劃 转 轉
      return IsOneOf(x, {0x7ED3, 0x7D50, 0x9009, 0x9078, 0x7ACB, 0x5C01, 0x62DC, 0x4EFB, 0x5B9A, 0x5949, 0x5C0A,
                         0x63A8, 0x8058, 0x7F16, 0x7DE8, 0x8BC4, 0x8A55, 0x79F0, 0x7A31, 0x6539, 0x53D8, 0x8B8A,
                         0x5206, 0x5217, 0x89C6, 0x8996, 0x8A89, 0x8B7D, 0x64E2, 0x8D2C, 0x8CB6, 0x8BA4, 0x8A8D,
                         0x8BD1, 0x8B6F, 0x5212, 0x5283, 0x8F6C, 0x8F49});
    };
    const size_t k = said_.size();
    if (k >= 1 && said_[k - 1].word.size() == 1 && naming(said_[k - 1].word[0])) return true;
    // After the passive 被, a verb of two characters among them (被任命为
    // 'appointed as', 被推举为), or one the segmenter joined to 被 (被译为).
    if (k >= 1 && said_[k - 1].word.size() == 2) {
      const std::u32string &w = said_[k - 1].word;
      if (w[0] == 0x88AB && naming(w[1])) return true;  // 被
      if (AfterPassive() && std::any_of(w.begin(), w.end(), naming) &&
          GlossedAsVerb(reinterpret_cast<const uint32_t *>(w.data()), 2) > 0)
        return true;
    }
    if (k < 2) return false;
    const std::u32string &verb = said_[k - 2].word, &object = said_[k - 1].word;
    if (verb.empty() || verb.size() > 2 || !std::any_of(verb.begin(), verb.end(), naming)) return false;
    // 我 你 您 他 她 它 之 其, or one of them and 们
    if (object.empty() || (object.size() > 1 && object != std::u32string{object[0], 0x4EEC}) ||
        !IsOneOf(object[0], {0x6211, 0x4F60, 0x60A8, 0x4ED6, 0x5979, 0x5B83, 0x4E4B, 0x5176}))
      return false;
    return verb.size() == 1 || GlossedAsVerb(reinterpret_cast<const uint32_t *>(verb.data()), 2) > 0;
  }

  // A numeral of one character (千, 每), alone or making a word with others (二十, 三百).
  static bool Numeral(uint32_t x) {
    return IsOneOf(x, {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D, 0x5341, 0x4E24,
                       0x5169, 0x51E0, 0x5E7E, 0x767E, 0x5343, 0x4E07, 0x842C, 0x6BCF, 0x6570, 0x6578, 0x534A});
  }

  // Whether the cidian takes the word as a noun: it tags every common entry
  // so (names of places and people among them), or it tags none and glosses
  // no sense as a verb (年 'year', 国家队 'national team').
  // Ahead, where no segmenter has looked yet, an untagged word that begins
  // with a verb may be that verb and its object (作马 'vaulting horse', but
  // 作|马牛 'to serve as beasts'); a word the segmenter gave (做法 'method')
  // is taken whole, and as a noun where its tags say so though a sense is a
  // verb's (成就 'achievement; to achieve').
  bool NounOrUnglossed(const uint32_t *word, int n, bool segmented = false) {
    const WordTags &t = TagsOf(word, n);
    const int verb = GlossedAsVerb(word, n);
    if (t.NounAlone()) return verb <= 0 || segmented;
    return !t.tagged && verb < 0 && (segmented || n == 1 || GlossedAsVerb(word, 1) <= 0);
  }

  // Whether the word before a lone 为 is an adverb or a noun, its subject,
  // and nothing before makes it 'for' (都为, 只为, 岂止为).
  bool AfterAnAdverbOrSubject() {
    if (prevWord_.empty() || ForByWhatPrecedes()) return false;
    const uint32_t *p = reinterpret_cast<const uint32_t *>(prevWord_.data());
    const int P = static_cast<int>(prevWord_.size());
    const WordTags &before = TagsOf(p, P);
    // (曾 原 多 乃 均 皆 俱 实 實 即 互 'once, originally, mostly, then, all,
    // really, just, mutually' stand as such adverbs, whatever their tags say.)
    if (P == 1 && IsOneOf(p[0], {0x66FE, 0x539F, 0x591A, 0x4E43, 0x5747, 0x7686, 0x4FF1, 0x5B9E, 0x5BE6, 0x5373, 0x4E92}))
      return true;
    if (before.adv && !before.v && !before.untagged) return true;
    // (A pronoun of place or time is a subject: 此处为学校, 此时为五点.)
    if (P == 2 && IsOneOf(p[0], {0x8FD9, 0x9019, 0x90A3, 0x6B64}) &&
        IsOneOf(p[1], {0x91CC, 0x88E1, 0x88CF, 0x5904, 0x8655, 0x5730, 0x513F, 0x5152, 0x65F6, 0x6642, 0x523B}))
      return true;  // 这 這 那 此, 里 裡 裏 处 處 地 儿 兒 时 時 刻
    return (NounOrUnglossed(p, P, true) || ProperOnly(p, P)) && !Pronoun(p, P);
  }

  // Whether a lone 为 after an adverb or a subject is the passive 'by'
  // without 所: people at large (人 世人 众人 后人 国人), then a verb that
  // closes the clause (已为人熟知, 为人称道, 犹为人爱惜); what is known or
  // praised is a thing, so not where a person named by a pronoun acts in
  // the clause (他为人解忧, 我们总是为人着想 'for others'), nor after a
  // conjunction (而为人除害).
  bool PassiveByPeople() {
    if (!aheadFarEnds_ || !AfterAnAdverbOrSubject()) return false;
    // (我 你 您 他 她 咱, alone or with 们; not one 的 makes an owner: 他的成就.)
    for (size_t i = 0; i < said_.size(); i++) {
      const std::u32string &w = said_[i].word;
      if (!w.empty() && w.size() <= 2 && IsOneOf(w[0], {0x6211, 0x4F60, 0x60A8, 0x4ED6, 0x5979, 0x54B1}) &&
          !(i + 1 < said_.size() && said_[i + 1].word == U"\u7684"))  // 的
        return false;
      // Nor where the subject is a person (医生 律师 为人治病, 为人辩护 'for
      // people'): what is known or praised is a thing (这种做法, 他的事迹).
      if (NamesAPerson(w)) return false;
    }
    const uint32_t *x = reinterpret_cast<const uint32_t *>(aheadFar_.data());
    const int left = static_cast<int>(aheadFar_.size());
    int agent = 0;
    if (left >= 1 && x[0] == 0x4EBA) agent = 1;  // 人
    else if (left >= 2 && x[1] == 0x4EBA && IsOneOf(x[0], {0x4E16, 0x4F17, 0x773E, 0x540E, 0x5F8C, 0x56FD, 0x570B}))
      agent = 2;  // 世 众 眾 后 後 国 國
    if (agent == 0 || agent >= left) return false;
    // (The agent may begin a word of the cidian: 人称 'grammatical person'
    // in 为人称道.)
    const int L = WordAt(x + agent, left - agent);
    return agent + L == left && L >= 2 && GlossedAsVerb(x + agent, L) > 0;
  }

  // Whether a lone 为 comes after an adverb (曾经, 已, 皆, 互) or a subject
  // (一年, 首都, 君) and before a noun phrase that closes the clause: 'to
  // be, to act as' (曾经为皇家园林, 皆为兄弟, 互为朋友, 一年为十二个月, 首都为北京,
  // 原为一片荒地, 君为臣纲).  The phrase is nouns (names of places and people
  // among them), numerals with their measure words, and 的 between nouns,
  // no pronoun (人人为我 'for me') and no word the cidian glosses as a verb
  // too (常为小事生气 'gets angry over trifles', 生气 'to get angry').
  bool NounPhraseAfterAnAdverbOrSubject() {
    if (!AfterAnAdverbOrSubject()) return false;
    // A person, then the ones 为 serves and a comma, and the sentence goes
    // on to what is done for them: 'for' (妈妈为孩子，什么都愿意做; 老师为学生，
    // 操碎了心), where at the sentence's end it says what one is (他的父亲为工程师。).
    if (aheadFarMark_ == ',' &&
        std::any_of(said_.begin(), said_.end(), [](const Said &w) { return NamesAPerson(w.word); }))
      return false;
    return NounPhraseAhead();
  }

  // Whether a word of two characters or more names a person by its last
  // one: 者 师 员 士 手 匠 工 夫 官 长 民 友 客 生 家 人, and kin (亲 妈 爸 哥 姐
  // 弟 妹): 医生 律师 志愿者 工人 作家 母亲 妈妈.
  static bool NamesAPerson(const std::u32string &w) {
    return w.size() >= 2 &&
           IsOneOf(w.back(), {0x8005, 0x5E08, 0x5E2B, 0x5458, 0x54E1, 0x58EB, 0x624B, 0x5320, 0x5DE5, 0x592B, 0x5B98,
                              0x957F, 0x9577, 0x6C11, 0x53CB, 0x5BA2, 0x751F, 0x5BB6, 0x4EBA, 0x4EB2, 0x89AA, 0x5988,
                              0x5ABD, 0x7238, 0x54E5, 0x59D0, 0x5F1F, 0x59B9});
  }

  // Whether the characters after the one in hand, to the end of their
  // clause, are a noun phrase: nouns (names of places and people among
  // them), numerals with their measure words, and 的 between nouns; no
  // pronoun but one that 的 makes an owner (他的办公室), and no word the
  // cidian glosses as a verb too, but after a measure word, which counts
  // a noun (一场梦 'a dream').  After 之, a bound noun may close the
  // phrase (万物之源).  `byTags`: a word the cidian tags only as a noun is
  // one though a sense of it is a verb's (行路 'to travel; transport').
  bool NounPhraseAhead(bool byTags = false) {
    if (!aheadFarEnds_ || aheadFar_.empty()) return false;
    const uint32_t *x = reinterpret_cast<const uint32_t *>(aheadFar_.data());
    const int left = static_cast<int>(aheadFar_.size());
    enum { kNone, kNoun, kNumber, kMeasure, kDe } last = kNone;
    for (int at = 0; at < left;) {
      if (Numeral(x[at]) && last != kNumber && !(at + 1 < left && CiHasWordPrefix(x + at, 2, &tree_) &&
                                                 !Numeral(x[at + 1]) && ReadingsAsClassifier(x[at + 1]).empty())) {
        while (at < left && Numeral(x[at])) at++;
        last = kNumber;
        continue;
      }
      if (last == kNumber && !ReadingsAsClassifier(x[at]).empty()) {
        at++;
        last = kMeasure;
        continue;
      }
      if (x[at] == 0x7684 || x[at] == 0x4E4B) {  // 的 之
        if (last != kNoun) return false;
        at++;
        last = kDe;
        continue;
      }
      const int L = WordAt(x + at, left - at);
      if (IsOneOf(x[at + L - 1], {0x8C01, 0x8AB0})) return false;  // 谁 誰
      const bool owner = at + L < left && x[at + L] == 0x7684;  // 的
      const bool bound =
          last == kDe && x[at - 1] == 0x4E4B && L == 1 && at + 1 == left && TagsOf(x + at, 1).NounOrBound();  // 之
      const bool noun = NounOrUnglossed(x + at, L, byTags || last == kMeasure);
      if (Pronoun(x + at, L) ? !owner : !(bound || noun || ProperOnly(x + at, L)))
        return false;
      at += L;
      last = kNoun;
    }
    // (A numeral and its measure word end a phrase of time or amount too:
    // 早上九点, 满分一百分.)
    return last == kNoun || last == kNumber || last == kMeasure;
  }

  // Whether the cidian has the word only as a proper noun, every entry's
  // reading capitalized: a name, a day of the week (张三, 星期五).
  bool ProperOnly(const uint32_t *word, int n) { return TagsOf(word, n).ProperOnly(); }

  // Whether a lone 为 is the passive 为 ... 所 'by': 所 comes within three
  // characters after it (为人所知, 为物所制, 为浓艳者所疑), not as the first of
  // 所以 or 所谓.
  bool PassiveBeforeSuo() const {
    for (size_t j = 1; j <= 3 && j < ahead_.size(); j++) {
      const char32_t y = ahead_[j];
      if (IsOneOf(y, {0x4E4B, 0x800C, 0x4E3A, 0x70BA, 0x7684})) return false;  // 之 而 为 為 的
      if (y != 0x6240) continue;  // 所
      return j + 1 >= ahead_.size() || !IsOneOf(ahead_[j + 1], {0x4EE5, 0x8C13, 0x8B02});  // 以 谓 謂
    }
    return false;
  }

  // Whether a lone 为 takes an office (为官 'to serve as an official'), a
  // role of kin or service to another (为人父母, 为人臣, 为人师 'to be a ...'),
  // or 人 standing alone before a word the cidian knows and glosses as no
  // verb (为人很好, 为人正直: a person's conduct) or as the conduct 为人 is
  // glossed with (为人处世 'to conduct oneself in society'), not an act done
  // for others (为人谋, 为人除害).
  bool OfficeOrConductFollows() {
    const uint32_t *x = reinterpret_cast<const uint32_t *>(ahead_.data());
    const int left = static_cast<int>(ahead_.size());
    if (left >= 1 && x[0] == 0x5B98 && WordAt(x, left) == 1) return true;  // 官
    // 人 and 父 母 子 女 臣 师 師 妻 夫
    if (left >= 2 && x[0] == 0x4EBA &&
        IsOneOf(x[1], {0x7236, 0x6BCD, 0x5B50, 0x5973, 0x81E3, 0x5E08, 0x5E2B, 0x59BB, 0x592B}))
      return true;
    if (left >= 3 && x[0] == 0x4EBA && WordAt(x, left) == 1 && ConductAsWeiRen(x + 1, WordAt(x + 1, left - 1)))
      return true;
    if (left < 2 || x[0] != 0x4EBA || WordAt(x, left) != 1) return false;  // 人
    return GlossedAsVerb(x + 1, WordAt(x + 1, left - 1)) < 0;
  }

  // Whether a lone 为 makes its object after a verb and its object, the
  // thing made then used (杀鸡为黍而食之 'killed a chicken, made millet and
  // served it'): 为 X 而 V 之.
  bool MakesWhatIsThenUsed() {
    const size_t k = said_.size();
    if (ahead_.size() < 4 || ahead_[1] != 0x800C || ahead_[3] != 0x4E4B || k < 2) return false;  // 而 之
    if (said_[k - 1].word.size() != 1 || said_[k - 2].word.size() != 1) return false;
    const uint32_t *x = reinterpret_cast<const uint32_t *>(ahead_.data());
    return WordAt(x, static_cast<int>(ahead_.size())) == 1 &&
           TagsOf(reinterpret_cast<const uint32_t *>(said_[k - 1].word.data()), 1).Noun() &&
           TagsOf(reinterpret_cast<const uint32_t *>(said_[k - 2].word.data()), 1).v;
  }

  // Whether a lone 为 and its object of one character come right before a
  // second 为 whose object of one character closes the phrase (為絺為綌,
  // 為鬼為蜮 'to be a ghost, to be a fox'): the pair is the verb twice.
  bool PairedWithAVerbAfter() {
    const uint32_t *x = reinterpret_cast<const uint32_t *>(ahead_.data());
    const int left = static_cast<int>(ahead_.size());
    if (left < 3 || !IsOneOf(x[1], {0x4E3A, 0x70BA}) || ActedFor(x[0]) || ActedFor(x[2])) return false;
    if (WordAt(x, left) != 1 || WordAt(x + 2, left - 2) != 1 || TagsOf(x, 1).pron || TagsOf(x + 2, 1).pron) return false;
    return !ForByWhatPrecedes() && ObjectEndsPhrase(2);
  }

  // Whether the phrase ends after the character ahead_[at] (the object of
  // the one in hand): the run ends after it, or one of 以 者 之 也 矣 乎 哉
  // 焉 follows, or, after 之, 而 and a word of having or lacking (为之而无以为
  // 'acts on it'; 为之而战 and 为国而战 are 'for'), or 篇 ends the run (a
  // chapter named by its first words: 为政篇, of 为政以德).
  bool ObjectEndsPhrase(size_t at = 0) const {
    if (ahead_.size() <= at) return false;
    const size_t left = ahead_.size() - at;
    if (left == 1) return aheadEnds_;
    const char32_t *x = ahead_.data() + at;
    if (left == 2 && x[1] == 0x7BC7 && aheadEnds_) return true;  // 篇
    if (IsOneOf(x[1], {0x4EE5, 0x8005, 0x4E4B, 0x4E5F, 0x77E3, 0x4E4E, 0x54C9, 0x7109})) return true;
    return left >= 3 && x[0] == 0x4E4B && x[1] == 0x800C &&
           IsOneOf(x[2], {0x65E0, 0x7121, 0x6709, 0x83AB, 0x4E0D, 0x5F17});  // 之而 无 無 有 莫 不 弗
  }

  // Whether the character after the one in hand is an object of one
  // character, not a pronoun, that ends its phrase, and no word of the
  // cidian begins with it.
  bool ClosesPhraseAlone() {
    const uint32_t *x = reinterpret_cast<const uint32_t *>(ahead_.data());
    const int left = static_cast<int>(ahead_.size());
    if (!ObjectEndsPhrase()) return false;
    if (CiHasWordPrefix(x, left, &tree_)) return false;
    return !Pronoun(x, 1);
  }

  // Whether the object after the character in hand is a bound form of
  // one character that ends its phrase: the cidian tags it only as one.
  bool BoundObjectAlone() {
    if (!ObjectEndsPhrase()) return false;
    const WordTags &t = TagsOf(reinterpret_cast<const uint32_t *>(ahead_.data()), 1);
    return t.NounOrBound() && !t.n;
  }

  // Whether the words before a lone 为 make it the preposition 'for':
  // the modern adverb 都 (全都为家), 只 'only' (只为贫) and 'not only' (岂止为蛾眉),
  // 是 after another word of its clause
  // (都是为钱; opening it, 是为贼 'this is'), or 不 after a lone 为 read
  // 'for' and its object of one character (为腹不为目).  A pair without
  // 不 is mostly the verb twice in the classics (为酒为醴, 为鬼为蜮).
  bool ForByWhatPrecedes() const {
    if (said_.empty()) return false;
    const std::u32string &last = said_.back().word;
    if (last == U"\u90FD" || last == U"\u5168\u90FD" || last == U"\u53EA") return true;  // 都 全都 只
    // 岂止 不止 何止 'not only'
    if (last == U"\u5C82\u6B62" || last == U"\u4E0D\u6B62" || last == U"\u4F55\u6B62") return true;
    if (last == U"\u662F" && said_.size() >= 2) return true;        // 是
    const size_t k = said_.size();
    return last == U"\u4E0D" && k >= 3 && said_[k - 2].word.size() == 1 && said_[k - 3].forWei;  // 不
  }

  // Whether a word of place follows the character in hand: a side or a
  // quarter (南 北 东 西 旁 侧 畔 边) standing as a word of one character,
  // right after it or after a noun of one character (市旁); not 东西
  // 'things', a word of its own.  Or a predicate of place: the character
  // in hand is where something stands (其舍近墓 'his house was near the
  // graves').
  bool BeforePlace() {
    const uint32_t *x = reinterpret_cast<const uint32_t *>(ahead_.data());
    const int left = static_cast<int>(ahead_.size());
    auto side = [](uint32_t y) {
      return IsOneOf(y, {0x5357, 0x5317, 0x4E1C, 0x6771, 0x897F, 0x65C1, 0x4FA7, 0x5074, 0x7554, 0x8FB9, 0x908A});
    };
    if (ConvertLocativePredicate(x, left, aheadEnds_, &tree_, &data_)) return true;
    if (left == 0 || CiHasWordPrefix(x, left, &tree_)) return false;
    if (side(x[0])) return true;
    return left >= 2 && side(x[1]) && !CiHasWordPrefix(x + 1, left - 1, &tree_) && TagsOf(x, 1).Noun();
  }

  // The whole text of the cidian's entry at a position (empty where it
  // cannot be read); false when the cidian itself cannot be opened.
  // (Kept for the job; an entry that cannot be flattened leaves *text as it was.)
  bool EntryText(long position, std::string *text) {
    if (!gReadCache) {
      const CopyReadCache::Text read = EntryTextUncached(position);
      if (read.read) *text = read.text;
      return read.opened;
    }
    const CopyReadCache::Text &known = KeptText(position);
    if (!known.opened) return false;
    if (known.read) *text = known.text;
    return true;
  }
  // EntryText without the copy: the job's own text of the entry ("" where
  // it could not be read), nullptr where the cidian's records could not be
  // opened.
  const std::string *EntryTextOf(long position) {
    static const std::string none;
    if (!gReadCache) {
      thread_local std::string text;
      text.clear();
      return EntryText(position, &text) ? &text : nullptr;
    }
    const CopyReadCache::Text &known = KeptText(position);
    if (!known.opened) return nullptr;
    return known.read ? &known.text : &none;
  }
  // The entry's text as the job keeps it, read the first time it is asked.
  const CopyReadCache::Text &KeptText(long position) {
    const int32_t known = readCache_.textAt.Find(position);
    if (known >= 0) return readCache_.texts[static_cast<size_t>(known)];
    readCache_.texts.push_back(EntryTextUncached(position));
    readCache_.textAt.Add(position, static_cast<int32_t>(readCache_.texts.size() - 1));
    return readCache_.texts.back();
  }
  // (Read straight into a string: the record's bytes as a text of the
  // store would hold them; from the kept file's mapping, as the entries'
  // readings are, with no seek or read call for each record.)
  CopyReadCache::Text EntryTextUncached(long position) {
    CopyReadCache::Text found;
    const KVStatus read = DictReadRecordString(CZY_CIDIAN, position, &found.text);
    found.opened = read != KV_ERR_FNF;
    found.read = read == KV_OK;
    if (!found.read) found.text.clear();
    return found;
  }

  // The dictionary's look-ups that the copy repeats most, through the job's
  // read cache: within the copier these members stand for dict's functions
  // of the same names (same arguments, same answers).
  int CiLookUpWordCached(TreeHandle **tree, const uint32_t *word, int n, long *positions, int maximum) {
    return WordPositionsCached(tree, word, n, positions, maximum);
  }
  int CiIsWordCached(TreeHandle **tree, const uint32_t *word, int n, long *position) {
    long p = -1;
    const int found = WordPositionsCached(tree, word, n, &p, 1);
    if (position) *position = found ? p : -1;
    return found ? 1 : 0;
  }
  int ZiSimpleFullVariants(uint32_t c, uint32_t *out) {
    if (!gReadCache) return ::ZiSimpleFullVariants(c, out);
    const std::vector<uint32_t> *known = readCache_.forms.Find(c);
    if (!known) {
      uint32_t forms[ZI_VARIANTS_MAX];
      const int n = ::ZiSimpleFullVariants(c, forms);
      std::vector<uint32_t> &kept = readCache_.forms[c];
      kept.assign(forms, forms + std::max(n, 0));
      known = &kept;
    }
    std::copy(known->begin(), known->end(), out);
    return static_cast<int>(known->size());
  }

  // What the cidian's entries of a word tag it as: whether some entry
  // gives parts of speech, whether one of them is a verb's or an
  // adjective's (anything but n. loc. num. pron. conj. adv. m. onom. prep.
  // interj. mod. part.), and whether a common word's entry (not a name's)
  // gives none.  Remembered for the job.
  struct WordTags {
    bool tagged = false, verb = false, untagged = false;
    bool commonTagged = false;     // some common entry (not a name's) gives parts of speech
    bool v = false, notV = false;  // a tag "v.", a tag of another kind
    bool n = false, notN = false;  // a tag "n.", a tag neither "n." nor "b.f."
    bool pron = false;             // a tag "pron."
    bool adv = false;              // a tag "adv."
    bool adj = false;              // a tag "adj." or "attr."
    // Every common entry tagged, as a noun (a bound form's band beside it).
    bool Noun() const { return n && !notN && !untagged; }
    // Every common entry tagged, as a noun or a bound form.
    bool NounOrBound() const { return tagged && !notN && !untagged; }
    // Every common entry tagged as a noun (of a place or a person too).
    bool NounAlone() const { return anyNoun && !notNoun && !untagged; }
    bool anyNoun = false, notNoun = false;  // a noun's tag ("n." "n.pl." ...), a tag neither a noun's nor "b.f."
    bool proper = false, common = false;    // an entry whose reading is capitalized, one whose is not
    // Some entry, and every one a name's.
    bool ProperOnly() const { return proper && !common; }
  };
  const WordTags &TagsOf(const uint32_t *word, int n) {
    const int32_t known = tagsOf_.Find(word, n);
    if (known >= 0) return tags_[static_cast<size_t>(known)];
    WordTags found;
    long positions[PINYIN_COPY_READINGS_MAX];
    int count = CiLookUpWordCached(&tree_, word, n, positions, PINYIN_COPY_READINGS_MAX);
    for (int k = 0; k < count; k++)
      if (positions[k] >= 0) (PinyinIsCapitalized(EntryReading(positions[k]).c_str()) ? found.proper : found.common) = true;
    for (int k = 0; k < count; k++) {
      if (positions[k] < 0) continue;
      const std::string *text = EntryTextOf(positions[k]);
      if (!text) break;
      const size_t body = text->find('\n');
      bool entryTagged = false;
      for (std::string tags :
           BandContents(body == std::string::npos ? std::string_view() : std::string_view(*text).substr(body + 1), B_PS)) {
        entryTagged = true;
        for (size_t t = 0; t <= tags.size();) {
          size_t slash = tags.find('/', t);
          if (slash == std::string::npos) slash = tags.size();
          std::string tag = tags.substr(t, slash - t);
          (tag == "v." ? found.v : found.notV) = true;
          const bool noun = tag.compare(0, 2, "n.") == 0;
          if (tag == "n.") found.n = true;
          else if (tag != "b.f.") found.notN = true;
          (noun ? found.anyNoun : found.notNoun) |= tag != "b.f.";
          if (tag == "pron.") found.pron = true;
          if (tag == "adv.") found.adv = true;
          if (tag == "adj." || tag == "attr.") found.adj = true;
          if (tag != "n." && tag.compare(0, 2, "n.") != 0 && tag != "loc." && tag != "num." && tag != "pron." &&
              tag != "conj." && tag != "adv." && tag != "m." && tag != "onom." && tag != "prep." &&
              tag != "interj." && tag != "mod." && tag != "part.")
            found.verb = true;
          t = slash + 1;
        }
      }
      found.tagged |= entryTagged;
      if (!PinyinIsCapitalized(EntryReading(positions[k]).c_str())) (entryTagged ? found.commonTagged : found.untagged) = true;
    }
    tags_.push_back(found);
    tagsOf_.Add(word, n, static_cast<int32_t>(tags_.size() - 1));
    return tags_.back();
  }
  // The reading of pair[which] in the word of two characters `first`
  // `second` that the cidian knows, when its common entries all read it
  // alike; "" else.
  std::string PairReading(uint32_t first, uint32_t second, int which) {
    const uint32_t pair[2] = {first, second};
    long positions[PINYIN_COPY_READINGS_MAX];
    int count = CiLookUpWordCached(&tree_, pair, 2, positions, PINYIN_COPY_READINGS_MAX);
    std::string paired;
    for (int k = 0; k < count; k++) {
      if (positions[k] < 0) continue;
      std::string entry = EntryReading(positions[k]);
      if (PinyinIsCapitalized(entry.c_str())) continue;
      std::string syllable = SyllableOf(entry, pair, 2, which);
      if (syllable.empty() || (!paired.empty() && syllable != paired)) return "";
      paired = syllable;
    }
    return paired;
  }

  // Calls `each` with the reading (lower case) and the text after the
  // pinyin line of each of the character's one-character entries, but
  // those of names.
  void EachOwnEntry(uint32_t c, const std::function<void(const std::string &, const std::string &)> &each) {
    EachEntry(&c, 1, each);
  }
  void EachEntry(const uint32_t *word, int n, const std::function<void(const std::string &, const std::string &)> &each) {
    long positions[PINYIN_COPY_READINGS_MAX];
    int count = CiLookUpWordCached(&tree_, word, n, positions, PINYIN_COPY_READINGS_MAX);
    for (int k = 0; k < count; k++) {
      if (positions[k] < 0) continue;
      if (gReadCache) {
        const EntryParts &parts = PartsOf(positions[k]);
        if (parts.shown) each(parts.lowered, parts.body);
        continue;
      }
      const std::string &reading = EntryReading(positions[k]);
      const std::string *text = PinyinIsCapitalized(reading.c_str()) ? nullptr : EntryTextOf(positions[k]);
      if (!text) continue;
      size_t body = text->find('\n');
      each(Lowered(reading), body == std::string::npos ? "" : text->substr(body));
    }
  }
  // What EachEntry hands on for an entry, worked out once for the job:
  // whether it is handed on at all (not a name's, and its text read), its
  // reading in lower case, and its text from the end of the pinyin line.
  struct EntryParts {
    bool shown = false;
    std::string lowered, body;
  };
  const EntryParts &PartsOf(long position) {
    if (const EntryParts *known = parts_.Find(position)) return *known;
    EntryParts found;
    const std::string &reading = EntryReading(position);
    const std::string *text = PinyinIsCapitalized(reading.c_str()) ? nullptr : EntryTextOf(position);
    if (text) {
      found.shown = true;
      found.lowered = Lowered(reading);
      const size_t body = text->find('\n');
      if (body != std::string::npos) found.body = text->substr(body);
    }
    EntryParts &kept = parts_[position];
    kept = std::move(found);
    return kept;
  }

  // Whether a sense of the word begins as the cidian glosses the verb 为人
  // wéirén ('to conduct oneself': 处世 'to conduct oneself in society').
  bool ConductAsWeiRen(const uint32_t *word, int n) {
    if (n < 2) return false;
    if (!weiRenGloss_) {
      weiRenGloss_.emplace();
      const uint32_t weiRen[2] = {0x4E3A, 0x4EBA};
      EachEntry(weiRen, 2, [&](const std::string &reading, const std::string &body) {
        if (weiRenGloss_->empty() && reading.compare(0, 4, "w\xC3\xA9i") == 0) {
          std::vector<std::string> senses = EntrySenses(body);
          if (!senses.empty() && senses[0].compare(0, 3, "to ") == 0) *weiRenGloss_ = senses[0];
        }
      });
    }
    if (weiRenGloss_->empty()) return false;
    bool same = false;
    EachEntry(word, n, [&](const std::string &, const std::string &body) {
      for (const std::string &sense : EntrySenses(body)) same |= sense.compare(0, weiRenGloss_->size(), *weiRenGloss_) == 0;
    });
    return same;
  }

  // Whether the cidian glosses some sense of the word as a verb ("to ...",
  // after any label in parentheses):
  // 1; -1 when it knows the word (but as a name) and glosses none so; 0
  // when it does not know it.  Remembered for the job.
  int GlossedAsVerb(const uint32_t *word, int n) {
    std::u32string key(reinterpret_cast<const char32_t *>(word), static_cast<size_t>(n));
    auto known = glossedVerbs_.find(key);
    if (known != glossedVerbs_.end()) return known->second;
    bool entries = false, verb = false;
    EachEntry(word, n, [&](const std::string &, const std::string &body) {
      entries = true;
      // (Past a label of field or register: "(computing) to format".)
      for (const std::string &sense : EntrySenses(body)) verb |= GlossIsVerb({sense});
    });
    return glossedVerbs_[key] = verb ? 1 : entries ? -1 : 0;
  }

  // The one reading of the character that some sense of its entries
  // `fits`; "" when none or several.  Remembered in `known`.
  const std::string &OneGlossedReading(KeptAnswers<std::string> &known, uint32_t c,
                                       bool (*fits)(const std::string &sense)) {
    if (const std::string *it = known.Find(c)) return *it;
    std::string &found = known[c];
    std::vector<std::string> readings;
    EachOwnEntry(c, [&](const std::string &reading, const std::string &body) {
      for (const std::string &sense : EntrySenses(body))
        if (fits(sense) && std::find(readings.begin(), readings.end(), reading) == readings.end())
          readings.push_back(reading);
    });
    if (readings.size() == 1) found = readings[0];
    return found;
  }
  // The one reading of the character whose entries gloss it as a verb
  // ("to ...").
  const std::string &VerbReading(uint32_t c) {
    return OneGlossedReading(verbs_, c, [](const std::string &sense) { return sense.compare(0, 3, "to ") == 0; });
  }
  // Whether `acts`, the one reading of c whose entries gloss it as a verb,
  // is the verb before an object: no sense of another reading is a verb's
  // behind a label of register ("(literary) to give"), and it is glossed so
  // in at least half of its senses or no other reading names a quality: an
  // adjective's tag, or, untagged, a first sense of one word that is of no
  // kind (难 nán 'difficult'; not 相 xiāng 'each other', 间 jiān 'between').
  bool MostlyActs(uint32_t c, const std::string &acts) {
    int senses = 0, verbs = 0;
    bool otherVerb = false, quality = false;
    EachOwnEntry(c, [&](const std::string &reading, const std::string &body) {
      const std::vector<std::string> all = EntrySenses(body);
      for (const std::string &sense : all) {
        const bool verb = GlossIsVerb({sense});
        if (reading == acts) senses++, verbs += verb;
        else otherVerb |= verb;
      }
      if (reading == acts || all.empty()) return;
      const std::vector<std::string> tags = BandContents(body, B_PS);
      const std::string &first = all[0];
      const std::string word = first.substr(0, first.find(" ("));
      if (tags.empty() ? word.find(' ') == std::string::npos && !GlossIsVerb(all) &&
                             GlossKindOf(all) == GlossKind::kNone
                       : ReadingTagged(c, reading, "adj."))
        quality = true;
    });
    return !otherVerb && (2 * verbs >= senses || !quality);
  }
  // The one reading of the character whose entries gloss it as a measure
  // word or a unit of time, as a numeral before it asks (千载 zǎi 'years',
  // not zài 'to carry').
  const std::string &UnitReading(uint32_t c) {
    return OneGlossedReading(units_, c, [](const std::string &sense) {
      static const char *const kUnits[] = {"year", "years", "month", "months", "day", "days", "generation"};
      return sense.compare(0, 15, "classifier for ") == 0 ||
             std::any_of(std::begin(kUnits), std::end(kUnits), [&](const char *u) { return sense == u; });
    });
  }

  // The reading of the character's one-character entries that give a
  // measure word (the "mw" band: a countable noun), when they all read it
  // alike and an entry without one reads it otherwise; "" else.
  // Remembered for the job.
  const std::string &CountedReading(uint32_t c) {
    if (const auto *known = counted_.Find(c)) return *known;
    std::string &found = counted_[c];
    std::vector<std::string> counted, others;
    EachOwnEntry(c, [&](const std::string &reading, const std::string &body) {
      (BandContents(body, B_MW).empty() ? others : counted).push_back(reading);
    });
    if (counted.empty() || std::any_of(counted.begin(), counted.end(), [&](const std::string &r) { return r != counted[0]; }))
      return found;
    if (std::any_of(others.begin(), others.end(), [&](const std::string &r) { return r != counted[0]; }))
      found = counted[0];
    return found;
  }

  // Whether the cidian's entries of a word give it parts of speech and none
  // a verb's or an adjective's (雨 n., 我 pron., 已 adv.): after such a word
  // 过 is no aspect suffix.  A word with a common entry that says nothing
  // is taken for a verb.
  bool NoVerb(const uint32_t *word, int n) {
    const WordTags &t = TagsOf(word, n);
    return t.tagged && !t.verb && !t.untagged;
  }

  // The readings of a character that its one-character cidian entries give
  // only as part of words.  An unstressed reading: every entry of it calls
  // it a suffix or names the words it is "used in" (子 zi "noun suffix, as
  // in 椅子", 儿 r, 裳 shang "used in 衣裳"); none when one of the
  // character's unstressed readings is a word of its own.  A toned reading:
  // every sense of every entry of it names the words it is used in, beside
  // notes of how else it is said (似 shì "used in 似的", 琢 zuó "used in
  // 琢磨; Taiwan pr. zhuó").  Remembered for the job.
  const WordOnlyReadings &BoundReadings(uint32_t c) {
    if (const auto *known = bound_.Find(c)) return *known;
    WordOnlyReadings &kinds = bound_[c];
    std::vector<std::string> &readings = kinds.bound;
    long positions[PINYIN_COPY_READINGS_MAX];
    int count = CiLookUpWordCached(&tree_, &c, 1, positions, PINYIN_COPY_READINGS_MAX);
    struct Entry {
      std::string reading;
      bool toned, bound, meaning, capital;
    };
    std::vector<Entry> entries;
    for (int k = 0; k < count; k++) {
      if (positions[k] < 0) continue;
      std::string reading = EntryReading(positions[k]);
      bool capital = PinyinIsCapitalized(reading.c_str());
      reading = Lowered(reading);
      int length = 0;
      PinyinCode code = PinyinParse(reading.c_str(), &length, 0, nullptr);
      if (!code || length != int(reading.size())) continue;
      std::string text;
      if (!EntryText(positions[k], &text)) continue;
      size_t body = text.find('\n');
      text = body == std::string::npos ? "" : text.substr(body);
      auto namesWords = [](const std::string &sense, size_t at) {
        return sense.compare(at, 8, "used in ") == 0 && static_cast<unsigned char>(sense[at + 8]) >= 0x80;
      };
      bool toned = PinyinTone(code) >= 1 && PinyinTone(code) <= 4;
      int senses = 0;
      bool others = false;  // a sense that is a meaning
      for (const std::string &sense : EntrySenses(text)) {
        if (namesWords(sense, 0)) senses++;
        else if (sense.find(" pr. ") == std::string::npos && sense.find("variant of ") == std::string::npos)
          others = true;
      }
      bool bound = false;
      if (!toned) {
        size_t usedIn = text.find("used in ");
        bound = (usedIn != std::string::npos && namesWords(text, usedIn)) || text.find("suffix") != std::string::npos;
      } else {
        bound = senses > 0 && !others;
      }
      entries.push_back({reading, toned, bound, others, capital});
      auto list = [&](const std::string &r) {
        if (std::find(kinds.listed.begin(), kinds.listed.end(), r) == kinds.listed.end()) kinds.listed.push_back(r);
      };
      if (bound || senses || others) list(reading);
      // A reading an entry names as another way to say it (谁 shéi "also
      // pr. shuí") is the dictionary's too.
      for (size_t at = text.find("also pr. "); at != std::string::npos; at = text.find("also pr. ", at + 1)) {
        size_t from = at + 9, to = from;
        while (to < text.size() && text[to] != ' ' && text[to] != ';' && text[to] != ',' && text[to] != ')' &&
               text[to] != '}' && text[to] != '\n')
          to++;
        list(Lowered(text.substr(from, to - from)));
      }
    }
    // A character with an unstressed reading of its own (么 ma, the
    // particle) keeps its unstressed readings.
    bool ownUnstressed = false;
    for (const Entry &e : entries) ownUnstressed |= !e.toned && !e.bound;
    for (const Entry &e : entries) {
      if (!e.toned && ownUnstressed) continue;
      bool allBound = true;
      for (const Entry &other : entries) allBound = allBound && (other.reading != e.reading || other.bound);
      if (allBound && std::find(readings.begin(), readings.end(), e.reading) == readings.end())
        readings.push_back(e.reading);
    }
    for (const Entry &e : entries)
      if (!e.bound && e.meaning && !e.capital &&
          std::find(kinds.own.begin(), kinds.own.end(), e.reading) == kinds.own.end())
        kinds.own.push_back(e.reading);
    return kinds;
  }
  // The senses of an entry's text (its lines after the pinyin): its "df"
  // bands, a note's "@{...}" unwrapped.
  static std::vector<std::string> EntrySenses(const std::string &text) {
    std::vector<std::string> senses = BandContents(text, B_DF);
    for (std::string &sense : senses)
      if (sense.compare(0, 2, "@{") == 0 && sense.back() == '}') sense = sense.substr(2, sense.size() - 3);
    return senses;
  }

  // The reading a character standing alone as a word takes without a
  // marker: its commonest, when that holds PINYIN_COPY_COMMONEST_SHARE of
  // its uses and no word it forms with the character before or after it
  // reads it otherwise.  "" when none.
  std::string Commonest(uint32_t c, uint32_t next) {
    std::string reading;
    if (ReadingCommonest(c, &reading) < PINYIN_COPY_COMMONEST_SHARE) return "";
    const uint32_t pairs[2][2] = {{prevChar_, c}, {c, next}};
    for (int side = 0; side < 2; side++) {
      if (!pairs[side][0] || !pairs[side][1]) continue;
      long positions[PINYIN_COPY_READINGS_MAX];
      int count = CiLookUpWordCached(&tree_, pairs[side], 2, positions, PINYIN_COPY_READINGS_MAX);
      for (int k = 0; k < count; k++) {
        if (positions[k] < 0) continue;
        if (SyllableOf(EntryReading(positions[k]), pairs[side], 2, side == 0 ? 1 : 0) != reading) return "";
      }
    }
    return reading;
  }
  // Entries of a one-character word: the one of its commonest reading
  // alone (first, count 1) when Commonest names one; else as they are.
  int TakeCommonest(uint32_t c, uint32_t next, long *positions, int count) {
    std::string reading = Commonest(c, next);
    if (reading.empty()) return count;
    for (int k = 0; k < count; k++)
      if (positions[k] >= 0 && Lowered(EntryReading(positions[k])) == reading) {
        BringFirst(positions, count, k);
        return 1;
      }
    return count;
  }

  WorkJob *w_;
  MtcJob *job_;
  PinyinCopyState *state_;
  SourceText srcText_;
  SourceText *src_;
  Wenjian *out_;
  std::string pending_;  // written and not yet added to out_ (see Put)
  TreeHandle *tree_ = nullptr;
  FILE *data_ = nullptr;  // the cidian's records, for ConvertLocativePredicate
  bool bySense_ = false;        // SingleModeReading's reading was settled by ReadingBySense
  KeptAnswers<WordOnlyReadings> bound_;
  KeptAnswers<EntryParts> parts_;  // EachEntry's, by the entry's place
  WordIndex glossedVerb_;          // GlossedVerb's answers (1 or 0), by the word
  WordIndex kindOfWord_;           // KindOfWord's answers, by the word
  KeptAnswers<int> headVerbs_;     // VerbNamesAHead's answers (1 or 0), by the character
  WordIndex tagsOf_;              // TagsOf's answers, by the word
  std::deque<WordTags> tags_;
  KeptAnswers<std::string> counted_;  // CountedReading's answers
  KeptAnswers<std::string> units_;    // UnitReading's answers
  KeptAnswers<std::string> verbs_;    // VerbReading's answers
  KeptAnswers<std::string> variantThings_;  // VariantThingReading's answers
  std::map<std::u32string, int> glossedVerbs_;  // GlossedAsVerb's answers
  KeptAnswers<std::string> verbOverAdjective_;  // VerbOverAdjective's answers
  KeptAnswers<std::map<std::string, std::vector<std::string>>> readingTags_;  // ReadingTags' answers
  bool digitBefore_ = false;  // the last character before the run, blanks skipped, was a digit
  bool titleEnd_ = false;  // the character in hand ends a title
  // The characters after the one in hand: the rest of its run and the
  // first few after it (kAheadMax), and whether its phrase ends after them.
  static constexpr size_t kAheadMax = 4;
  static constexpr size_t kFarMax = 12;
  std::u32string ahead_;
  bool aheadEnds_ = false;
  std::u32string aheadFar_;  // the same, up to kFarMax characters past the run, for a 为 in hand
  bool aheadFarEnds_ = false;
  uint32_t aheadFarMark_ = 0;  // the mark that ends aheadFar_'s phrase, 0 when none
  uint32_t aheadMark_ = 0;  // the character after them (blanks skipped), 0 at the text's end
  const bool single_, allReadings_;
  const std::atomic<bool> *stop_ = nullptr;  // see WorkApart
  bool everyNewline_ = false;
  bool written_ = false, ls_ = true;
  // Since the last run of hanzi: something written, a space owed, a
  // punctuation mark met.  The last character: a digit, a Latin letter, a
  // newline, a "<".
  bool writtenSinceRun_ = false, sp_ = false, pc_ = false, dg_ = false, lt_ = false, nl_ = false, an_ = false;
  bool parenCapital_ = false;
  bool parenReadFirst_ = false, parenSet_ = false;  // see ParenFlow
  int prevName_ = 0, prevSingle_ = 0;
  uint32_t prevChar_ = 0;
  std::u32string prevWord_;  // the word before, in its clause; empty at a clause's start
  // A person's name in the run in hand, written as a name: the length of its
  // surname there (0: none) and where its given name begins (-1: none).
  int nameSurname_ = 0, nameGiven_ = -1, nameFrom_ = 0;  // (from nameFrom_ in the run)
  uint32_t surnameHere_ = 0;  // the character in hand when it is that surname
  bool givenNext_ = false;    // the next run is the given name of the surname before
  bool personBefore_ = false, personHere_ = false;  // the run before, the one in hand names a person
  int cutNext_ = 0;  // for the last character of a run, the length of the segmentation's next word
  std::shared_ptr<PolyReading> poly_;  // the model reading the job's sentences
  bool placeOld_ = false, runOld_ = false;  // the sentence is of the old tongue: of the last place asked, of the run in hand
  size_t sentenceAsked_ = 0;  // GuessAtPlace's last answer: the sentences up to the place's
  std::vector<const PolyGuess *> runGuess_;              // those of the run in hand, by character
  // A reading that notes when it is looked at (read: the rules asked it).
  struct NotedReading {
    std::string value;
    mutable bool read = false;
    operator const std::string &() const {
      read = true;
      return value;
    }
    bool empty() const {
      read = true;
      return value.empty();
    }
    void clear() { value.clear(); }
    NotedReading &operator=(std::string v) {
      value = std::move(v);
      return *this;
    }
    friend bool operator==(const std::string &a, const NotedReading &b) { return a == static_cast<const std::string &>(b); }
  };
  NotedReading guessHere_;  // the model's reading of the character in hand, "" when none
  std::string anyGuessHere_;  // the same however unsure the model is
  std::string nameGuessHere_;  // the same where the model is fairly sure (kPolySettled)
  uint32_t runPlace_ = 0;  // where the run in hand starts in the source
  // NormalReading's last answer, by the place in the run (its start plus the
  // character's index: one key for each place) and the character.
  struct NormalAsked {
    uint32_t place = UINT32_MAX, c = 0;
    bool settled = false, bySense = false;
    std::string reading;
  } normalAsked_;
  PlaceIndex loweredAt_;                       // EntryReading's answers for WordStands, lower case
  std::deque<std::string> lowered_;
  KeptAnswers<std::vector<std::string>> ziReadings_;  // ZiReadingTexts' answers
  std::map<long, bool> properEntries_;                       // ProperReading's answers
  CopyReadCache readCache_;                                  // what the job reads of the dictionaries
  // The last few words of the clause (prevWord_ the last), each with
  // whether it was a lone 为 read as the preposition 'for'.
  struct Said {
    std::u32string word;
    bool forWei = false;
  };
  static constexpr size_t kSaidMax = 3;
  std::vector<Said> said_;
  std::vector<std::pair<std::u32string, bool>> SaidFlow() const {
    std::vector<std::pair<std::u32string, bool>> flow;
    for (const Said &s : said_) flow.emplace_back(s.word, s.forWei);
    return flow;
  }
  // A word of the sentence so far, its clauses joined by commas, is a
  // particle or pronoun of the old tongue.
  bool classicalSentence_ = false;
  int oldMarks_ = 0;  // the words of the old tongue standing alone in the sentence, those only it has twice
  bool forEnded_ = false;  // the clause before ended in a lone 为 'for' and one it acts for (为己，)
  std::optional<std::string> weiRenGloss_;  // the first sense of 为人 wéirén, once read
  bool weiFor_ = false;  // the word in hand is a lone 为 left to 'for'
};

}  // namespace

namespace {

// A job shorter than kStretchMin is copied in one stretch.  Unless told
// otherwise, a job is cut only into stretches of kStretchShare bytes at
// least (each stretch's copier starts with nothing of the dictionaries
// kept: a shorter one costs more than it saves), and copied by one copier
// where its end lies past kStretchPlacesMax in its text (each stretch's
// thread holds the text up to its stretch).
constexpr uint32_t kStretchMin = 64 * 1024;
constexpr uint32_t kStretchShare = 256 * 1024;
constexpr uint32_t kStretchPlacesMax = 32u << 20;
// Bytes of text a stretch's copier reads, writing nothing, before its own
// start (from the start of a paragraph at least this far back), to come to
// the flow the copy has there.
constexpr uint32_t kWarmUp = 2048;
constexpr uint32_t kWarmUpMax = 64 * 1024;

// The bytes of [from, to) of a text.
std::string BytesOf(Wenjian *w, uint32_t from, uint32_t to) {
  std::string text;
  if (to <= from) return text;
  WjSeek(w, from);
  if (Twxt *t = WjTwxt(w); t && TwxtPos(t) == from) {
    text.resize(to - from + 1);
    text.resize(TwxtCopyOut(t, text.data(), to - from, text.size()));
    if (text.size() == to - from) return text;
    text.clear();
    WjSeek(w, from);
  }
  text.reserve(to - from);
  for (uint32_t k = from; k < to; k++) {
    int b = WjGetc(w);
    if (b < 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

// Where each of `count` stretches of the text starts (the first at 0) and
// the last ends: after the first blank line from each share on, else after
// the first line end; fewer where the text has no more.
std::vector<uint32_t> StretchCuts(const std::string &text, int count) {
  std::vector<uint32_t> cuts{0};
  for (int k = 1; k < count; k++) {
    size_t target = text.size() / static_cast<size_t>(count) * static_cast<size_t>(k);
    if (target <= cuts.back()) target = cuts.back() + 1;
    size_t blank = text.find("\n\n", target), line = text.find('\n', target);
    size_t cut = blank != std::string::npos && blank - target < kStretchMin / 2 ? blank + 2
                 : line != std::string::npos                                   ? line + 1
                                                                               : text.size();
    if (cut >= text.size()) break;
    cuts.push_back(static_cast<uint32_t>(cut));
  }
  cuts.push_back(static_cast<uint32_t>(text.size()));
  return cuts;
}

// Where the copier of the stretch starting at `cut` starts reading: the
// start of a paragraph (else of a line) kWarmUp bytes or more before it,
// and before the last 为 為 得 and opening parenthesis within kWarmUpMax
// (the copy remembers what followed the one and whether the other opened
// a sentence until the next).
uint32_t WarmUpStart(const std::string &text, uint32_t cut) {
  size_t back = cut > kWarmUp ? cut - kWarmUp : 0;
  const size_t floor = cut > kWarmUpMax ? cut - kWarmUpMax : 0;
  for (const char *mark : {"\xE4\xB8\xBA", "\xE7\x82\xBA", "\xE5\xBE\x97", "(", "\xEF\xBC\x88"}) {
    const size_t last = text.rfind(mark, cut - 1);
    if (last != std::string::npos && last >= floor && last < back) back = last > kWarmUp ? last - kWarmUp : 0;
  }
  if (back <= 2) return 0;
  size_t blank = text.rfind("\n\n", back - 2);
  if (blank != std::string::npos && back - blank < 8 * kWarmUp) return static_cast<uint32_t>(blank + 2);
  size_t line = text.rfind('\n', back - 1);
  return line == std::string::npos ? 0 : static_cast<uint32_t>(line + 1);
}

using CopyFlow = decltype(std::declval<const PinyinCopier &>().Flow());

// How long the job's thread waits on the stretches' threads between two
// checkpoints (its progress and Stop).
constexpr auto kCheckEvery = std::chrono::milliseconds(20);
// Bytes of the text after a stretch that its thread's text holds too (the
// copier looks a few characters past the run in hand).
constexpr uint32_t kLookBeyond = 8192;

// One stretch, copied on a thread of its own, apart from the program's
// texts and trees: its copier reads a text of the thread's own store
// holding the job's bytes from its reading before the stretch to a little
// past its end, at their places in the source (blanks before them), and
// writes into a text of its own; the bytes it wrote are handed back.  After
// its stretch it waits: the job's thread may have it copy the next stretch
// too (where that stretch's copier came to another flow), or let it end.
// Whatever it would have reported (a file missing or damaged, no memory)
// is held back and marks its copy failed: the job's thread then copies
// the job with one copier, which reports it.
class StretchWorker {
 public:
  StretchWorker(int index, const MtcJob &job, const PinyinCopyState &state, bool everyNewline,
                std::shared_ptr<PolyReading> poly, const std::atomic<bool> *stop)
      : index_(index), job_(job), state_(state), everyNewline_(everyNewline), poly_(std::move(poly)), stop_(stop) {
    state_.ambiguities = 0;
  }
  ~StretchWorker() { End(); }

  // Starts the thread on the stretch [begin, end) of the source, its copier
  // reading from `warm` on first (no reading before when warm == begin);
  // `text` holds the source's bytes from `textAt` on, and stays as it is
  // while the thread lives.  False when no thread could be had.
  bool Start(const std::string *text, uint32_t textAt, uint32_t warm, uint32_t begin, uint32_t end) {
    text_ = text, textAt_ = textAt;
    warm_ = warm, from_ = begin, to_ = end;
    try {
      thread_ = std::thread([this] { Main(); });
    } catch (...) {
      return false;
    }
    return true;
  }
  // Waits up to kCheckEvery for the copy asked last; whether it is done.
  bool WaitReady() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, kCheckEvery, [this] { return ready_; });
  }
  // Once ready, until the next Continue or End, the thread waits and its
  // copier and results may be read.
  bool Failed() const { return failed_; }
  bool Ok() const { return ok_ && !failed_; }
  const CopyFlow &StartFlow() const { return *flow_; }
  bool StartParen() const { return paren_; }
  PinyinCopier &Copier() { return *copier_; }
  const std::string &Copied() const { return copied_; }
  uint64_t Ambiguities() const { return ambiguities_; }
  int CapitalizeNext() const { return state_.capitalizeNext; }
  double Seconds() const { return seconds_; }
  double WarmUpSeconds() const { return warmUpSeconds_; }
  // Has the copier go on over [begin, end) from where it ended.
  void Continue(uint32_t begin, uint32_t end) {
    std::lock_guard<std::mutex> hold(mutex_);
    from_ = begin, to_ = end;
    ready_ = false;
    order_ = kContinue;
    changed_.notify_all();
  }
  // Lets the thread end and joins it.
  void End() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      order_ = kEnd;
      changed_.notify_all();
    }
    thread_.join();
  }

 private:
  enum Order { kNone, kContinue, kEnd };

  void Main() {
    const auto began = std::chrono::steady_clock::now();
    ErrHoldReports(true);
    const bool store = BlwckUsePrivateStore() == KV_OK;
    const bool trees = store && TreeUsePrivateEngine();
    Wenjian *source = trees ? WjNew() : nullptr, *out = source ? WjNew() : nullptr;
    if (out) {
      // The bytes at their places in the source, blanks before them.
      const std::string blanks(std::min<uint32_t>(warm_, 1u << 16), ' ');
      for (uint32_t left = warm_; left > 0;) {
        const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(blanks.size()));
        WjAppendBytes(source, blanks.data(), n);
        left -= n;
      }
      Hold(source, to_);
      job_.source = source;
      job_.output = out;
      copier_ = std::make_unique<PinyinCopier>(nullptr, &job_, &state_, out);
      copier_->Share(everyNewline_, poly_);
      copier_->WorkApart(stop_);
      bool ok = warm_ == from_ || copier_->CopyStretch(warm_, from_, false);
      // (A tag read across a stretch's end leaves the copier past it: that
      // stretch is not shared.)
      bool overran = ok && warm_ != from_ && WjPos(source) != from_;
      const uint32_t mark = WjSeekEndAll(out);
      const uint64_t before = state_.ambiguities;
      flow_ = copier_->Flow();
      paren_ = copier_->ParenFlow();
      copier_->MarkParen();
      warmUpSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      ok = ok && copier_->CopyStretch(from_, to_, false);
      overran = overran || (ok && WjPos(source) != to_);
      if (index_ == failingStretch) ReportErrorText("A stretch that fails for a test");
      Hand(ok, overran, out, mark, before, began);
      for (;;) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return order_ != kNone; });
        const Order order = order_;
        order_ = kNone;
        hold.unlock();
        if (order == kEnd) break;
        const auto again = std::chrono::steady_clock::now();
        Hold(source, to_);
        const uint32_t at = WjSeekEndAll(out);
        const uint64_t had = state_.ambiguities;
        const bool ok = copier_->CopyStretch(from_, to_, false);
        Hand(ok, ok && WjPos(source) != to_, out, at, had, again);
      }
      copier_.reset();
    } else {
      Hand(false, false, nullptr, 0, 0, began);
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait(hold, [this] { return order_ == kEnd; });
    }
    if (out) WjFree(out);
    if (source) WjFree(source);
    ZiIndexCacheCloseOwn();
    if (trees) TreeEndPrivateEngine();
    if (store) BlwckEndPrivateStore();
    ErrHoldReports(false);
  }

  // Has the thread's text hold the source's bytes up to kLookBeyond past
  // `end` (or the job's end).
  void Hold(Wenjian *source, uint32_t end) {
    const uint32_t held = WjSeekEndAll(source);
    const uint32_t upTo = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(textAt_) + text_->size(), uint64_t(end) + kLookBeyond));
    if (upTo > held) WjAppendBytes(source, text_->data() + (held - textAt_), upTo - held);
  }

  // Hands back what the copier wrote from `mark` on.
  void Hand(bool ok, bool overran, Wenjian *out, uint32_t mark, uint64_t ambiguitiesBefore,
            std::chrono::steady_clock::time_point began) {
    std::string copied = out ? BytesOf(out, mark, WjSeekEndAll(out)) : std::string();
    std::lock_guard<std::mutex> hold(mutex_);
    copied_ = std::move(copied);
    ambiguities_ = state_.ambiguities - ambiguitiesBefore;
    ok_ = ok;
    failed_ = failed_ || !out || overran || ErrHeldReports() > 0;
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ready_ = true;
    changed_.notify_all();
  }

  const int index_;  // the stretch's, counted from 0
  MtcJob job_;
  PinyinCopyState state_;
  const bool everyNewline_;
  const std::shared_ptr<PolyReading> poly_;
  const std::atomic<bool> *const stop_;
  const std::string *text_ = nullptr;
  uint32_t textAt_ = 0, warm_ = 0, from_ = 0, to_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Order order_ = kNone;
  bool ready_ = false, ok_ = false, failed_ = false;
  std::unique_ptr<PinyinCopier> copier_;
  std::optional<CopyFlow> flow_;
  bool paren_ = false;
  std::string copied_;
  uint64_t ambiguities_ = 0;
  double seconds_ = 0, warmUpSeconds_ = 0;
};

// How many stretches the job is cut into: as set (PinyinCopySetStretches),
// else one for each core, each of kStretchShare bytes at least.
int StretchesFor(uint32_t length, uint32_t end) {
  if (length < kStretchMin || end > kStretchPlacesMax) return 1;
  if (stretchCount != 0) return stretchCount;
  const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min<uint32_t>(cores, length / kStretchShare));
}

// The copy made by stretches of the text on threads of their own (the
// job's thread waits on them, keeping the job's progress and Stop), each
// copier reading a little of the text before its own to come to the flow
// of the copy there.  A stretch whose copier came to another flow than the
// one before it ended in is copied again by that one, so the copy is the
// one a single copier writes.  False, with nothing written, when the job is
// too short to share, or a thread could not be had or held back a report.
bool CopyByStretches(WorkJob *w, MtcJob *job, PinyinCopyState *state) {
  const uint32_t from = job->current, to = job->end;
  lastStretches = {1, 0};
  if (to <= from) return false;
  const int count = StretchesFor(to - from, to);
  if (count <= 1) return false;
  const std::string text = BytesOf(job->source, from, to);
  const std::vector<uint32_t> cuts = StretchCuts(text, count);
  const size_t n = cuts.size() - 1;
  if (n < 2) return false;
  // The model reads the job's sentences for every stretch.
  std::shared_ptr<PolyReading> poly;
  bool everyNewline = false;
  {
    PinyinCopier reader(w, job, state);
    reader.ReadJobsSentences();
    poly = reader.Poly();
    everyNewline = reader.EveryNewline();
  }
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<StretchWorker>> workers;
  bool started = true;
  // The stretches' threads are started as the walk below comes near them:
  // no more than one for each core copies at a time (a thread that has
  // copied its stretch waits, holding its copier, until the walk has passed
  // it).
  const size_t ahead = std::max(2u, std::thread::hardware_concurrency());
  auto startUpTo = [&](size_t upTo) {
    for (size_t k = workers.size(); k < std::min(upTo, n) && started; k++) {
      const uint32_t warm = k == 0 ? cuts[0] : WarmUpStart(text, cuts[k]);
      workers.push_back(std::make_unique<StretchWorker>(static_cast<int>(k), *job, *state, everyNewline, poly, &stop));
      started = workers.back()->Start(&text, from, from + warm, from + cuts[k], from + cuts[k + 1]);
    }
  };
  startUpTo(ahead);
  // Waits for worker k, checkpoints between; false when the job was stopped.
  bool stopped = false;
  auto wait = [&](StretchWorker &worker, uint32_t at) {
    job->current = at;
    while (!worker.WaitReady()) {
      if (!stopped && WorkJobCheckpoint(w)) stopped = true, stop = true;
    }
    return !stopped;
  };
  // The stretches' copies in order, each written as it is taken (a Stop
  // writes its mark after them).
  const uint32_t outputBefore = WjSeekEndAll(job->output);
  uint64_t ambiguities = 0;
  bool failed = false, ok = true;
  StretchWorker *last = nullptr;
  double longest = 0, warming = 0;
  int copiedAgain = 0;
  for (size_t k = 0; k < n && ok && !failed; k++) {
    startUpTo(k + ahead);
    if (!started) {
      failed = true;
      break;
    }
    StretchWorker &p = *workers[k];
    if (!wait(p, from + cuts[k])) break;
    longest = std::max(longest, p.Seconds());
    if (k > 0) warming += p.WarmUpSeconds();
    failed = p.Failed();
    if (failed) break;
    // (Where the parenthesis's flow differs, it is not read in the stretch
    // before it is set; where it is not set in the stretch, it is carried.)
    if (!last || (p.StartFlow() == last->Copier().Flow() &&
                  (p.StartParen() == last->Copier().ParenFlow() || !p.Copier().ParenReadFirst()))) {
      if (last && !p.Copier().ParenSet()) p.Copier().TakeParen(last->Copier().ParenFlow());
      ok = p.Ok();
      failed = !ok && !stopped;  // (not stopped: it ended early)
      Append(job->output, p.Copied());
      ambiguities += p.Ambiguities();
      if (last) last->End();
      last = &p;
      continue;
    }
    copiedAgain++;
    p.End();
    last->Continue(from + cuts[k], from + cuts[k + 1]);
    if (!wait(*last, from + cuts[k])) break;
    ok = last->Ok();
    failed = last->Failed() || (!ok && !stopped);
    Append(job->output, last->Copied());
    ambiguities += last->Ambiguities();
  }
  stop = true;
  const int capitalizeNext = last ? last->CapitalizeNext() : state->capitalizeNext;
  workers.clear();
  lastStretches = {static_cast<int>(n), copiedAgain, longest, warming, failed};
  if (failed) {
    // Nothing of it kept: the job is copied again by one copier.
    const uint32_t written = WjSeekEndAll(job->output) - outputBefore;
    WjSeek(job->output, outputBefore);
    WjDelete(job->output, written);
    job->current = from;
    return false;
  }
  job->current = stopped ? job->current : to;
  state->capitalizeNext = capitalizeNext;
  state->ambiguities += ambiguities;
  return true;
}

}  // namespace

void PinyinCopyJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  auto *state = static_cast<PinyinCopyState *>(job->state);
  if (CopyByStretches(w, job, state)) return;
  PinyinCopier copier(w, job, state);
  copier.Run();
}

void MakePinyinCopyCommand(MtcJob *job, int stacks, int convert) {
  PinyinCopyState state{static_cast<uint32_t>(stacks), static_cast<uint32_t>(convert), mode == 2 ? 0 : 1, 0};
  void *kept = job->state;
  job->state = &state;
  MtcRunJob(job, "Making pinyin copy...", PinyinCopyJob);
  job->state = kept;
  if (job->output) ShowInvalidateW(job->output);
  if (!state.ambiguities) return;
  char line[120];
  snprintf(line, sizeof line, "%lu ambiguities need fixing (can be suppressed in Advanced Options)",
           static_cast<unsigned long>(state.ambiguities));
  DialogMessage(line);
  if (job->end - job->start > 50 && job->output && WjVindo(job->output)) FindNextFix(job->output);
}

void MakePinyinCopyAsk(MtcJob *job, int stacks, int convert) {
  Wenjian *source = job->source;
  WjSeek(source, job->start);
  int first = WjGetChar(source);
  if (first == '|' || job->end <= WjPos(source) + 2) {
    MakePinyinCopyCommand(job, stacks, convert);
    return;
  }
  if (mode == 0) {
    uint32_t answer =
        DialogAskYesNoCancel(WjVindo(source), "Show segmentation first? ('Yes' is recommended.)", nullptr);
    if (answer == DIALOG_KEY_CANCEL) {
      job->cancelled = 1;
      return;
    }
    if (answer == DIALOG_KEY_YES) {
      if (SegmentHanziCommand(job, 0, 1) == 0)
        DialogMessage2("After making any needed corrections to the segmentation,",
                       "you may repeat the command to make a pinyin copy.");
      return;
    }
  }
  // Segmented silently into a text of its own, which becomes the source.
  Wenjian *segmented = WjNew();
  if (!segmented) return;
  Wenjian *output = job->output;
  job->output = segmented;
  SegmentHanziCommand(job, 1, 0);
  job->output = output;
  MtcJob copy = *job;
  copy.source = segmented;
  copy.start = copy.current = 0;
  copy.end = WjSeekEndAll(segmented);
  MakePinyinCopyCommand(&copy, stacks, convert);
  WjFree(segmented);
}

void MakePinyinCopy(MtcJob *job, int stacks) { MakePinyinCopyAsk(job, stacks, !stacks); }
