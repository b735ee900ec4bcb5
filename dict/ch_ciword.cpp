// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_ciword.h"

#include <algorithm>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_headword.h"
#include "dict/ch_homograph.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_zivariant.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "storage/file_stamp.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"
#include "textmodel/twxt_rec.h"

namespace {

// Room for a headword key built here, its kKeyTail bytes included; keys read back from the tree go
// into the larger kKeyMax buffers.
constexpr int kHeadwordKeyMax = 90;
constexpr int kKeyMax = 200;
// Size of a line buffer, its closing zero included: a stored line over 2999 bytes is carried on as
// a further line by SplitEntry.
constexpr size_t kLineMax = 3000;
// Bytes of a serial without its closing zero, so a caller's serial buffer needs 21 bytes.
constexpr size_t kSerialMax = 20;
constexpr int kKeyTail = 4;  // two zero bytes and the 16-bit frequency number
// A smaller number sorts first, so the more frequent of two entries of a word comes first in the
// tree. Value 100 gives 63487 - 100 = 63387, stored as F7 9B.
constexpr uint16_t kFreqNumberTop = 0xF7FF;  // the number of a "freq" band of value v is this less v

// Besides hanzi, a word may hold a comma, an ellipsis (U+2026) and ASCII letters. The range test
// comes before isalpha because isalpha is undefined for values outside unsigned char other than
// EOF.
bool IsWordChar(int c) { return UniIsHanzi(c) || c == ',' || c == 0x2026 || (c > 0 && c < 128 && isalpha(c)); }

// The formatters pass a null out with size 0 for a text the caller doesn't want, so that pair has
// to stay acceptable here.
void CopyWhole(char *out, size_t size, const std::string &text) {
  Utf8CopyWhole(out, size, text.data(), text.size());
}

}  // namespace

// The caller owns the handle and closes it with TreeClose. Without uses, the tree is looked for at
// the default location.
TreeHandle *CiOpenTree(Uses *uses) {
  DbLoc *location = uses ? UUDbLoc(uses) : nullptr;
  return TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_CIDIAN, location), 'r', uses);
}

// The lowest bit of a record's first flag byte marks a new entry; FormatRecordAt adds the result
// to the format flags.
int CiNewBit(const uint8_t *recordFlags) { return recordFlags[0] & 1 ? CI_FMT_NEW : 0; }

// ---- looking words up ------------------------------------------------------------------------

int CiWordCodePoints(const char *word, uint32_t *codePoints, int capacity) {
  // Reading stops at the first character that can't be in a word, so "ab1c" gives 2 code points. A
  // word longer than capacity is cut without notice.
  int count = 0;
  if (!word) return 0;
  for (const char *p = word; *p && count < capacity;) {
    int c = Utf8Next(&p);
    if (!IsWordChar(c)) break;
    codePoints[count++] = (uint32_t)c;
  }
  return count;
}

namespace {

// Gathers the entries of exactly this word. The key is made with frequency 0 and searched without
// its tail, so entries of whatever frequency match, and they come out in tree order, the most
// frequent first.
int CollectPositions(TreeHandle *tree, const uint32_t *codePoints, int count, long *positions, int maximum) {
  uint8_t key[kHeadwordKeyMax];
  int length = CiMakeHeadwordKey(codePoints, count, 0, key, sizeof key);
  if (length <= kKeyTail) return 0;
  // Drops the zero bytes and the frequency number: a 10-byte key is searched by its first 6 bytes.
  int prefix = length - kKeyTail;
  uint32_t item = 0;
  int r = TreeFind(tree, key, prefix, &item);
  if (r == -1 || r == -3) return 0;
  int found = 0;
  uint8_t got[kKeyMax + 1];
  while (found < maximum) {
    int gotLength = TreeKeyLenOrZero(tree);
    // A key of another length belongs to another word, such as a longer one beginning with the
    // same characters. Without this test the prefix comparison below would accept it.
    if (gotLength != length) break;
    TreeKey(tree, got, sizeof got);
    if (memcmp(got, key, (size_t)prefix) != 0) break;
    // A failing read ends the list; the positions gathered so far are still returned.
    if (TreeCurr(tree, &item) < 0) break;
    positions[found++] = (long)item;
    if (TreeNext(tree, &item) < 0) break;
  }
  return found;
}

}  // namespace

// Gives the first hanzi among the character's simple and full forms that differs from it, or the
// character itself when there is none.
uint32_t CiPreferredVariant(uint32_t codePoint) {
  uint32_t variant = 0;
  if (ZiVariantCacheLookup(codePoint, &variant)) return variant;
  // The character's simple or full counterpart as its entry names it.
  uint32_t forms[ZI_VARIANTS_MAX];
  int n = ZiSimpleFullVariants(codePoint, forms);
  variant = codePoint;
  for (int i = 0; i < n; i++)
    if (forms[i] != codePoint && UniIsHanzi(forms[i])) {
      variant = forms[i];
      break;
    }
  // The answer "no counterpart" is stored too, as the character itself, so that its forms aren't
  // worked out again at the next call.
  ZiVariantCacheStore(codePoint, variant);
  return variant;
}

// Runs longer than CI_WORD_MAX are looked up by their first CI_WORD_MAX characters. Returns the
// count written to positions, at most maximum.
int CiFindWordPositions(TreeHandle *tree, const uint32_t *codePoints, int count, long *positions, int maximum) {
  if (!tree || count <= 0 || maximum <= 0) return 0;
  if (count > CI_WORD_MAX) count = CI_WORD_MAX;
  int found = CollectPositions(tree, codePoints, count, positions, maximum);
  // The second search is left out for single characters and while the option is off, so a caller
  // can get 0 for a word that is stored in its other forms.
  if (found > 0 || count < 2 || !OptPinyinIndexFlag(OPT_QUERY)) return found;
  // A word typed in the other set of forms (or mixing both) is tried once
  // more with each character's counterpart.
  uint32_t variants[CI_WORD_MAX];
  // When no character has a counterpart the second search would repeat the first, so it is
  // skipped.
  bool changed = false;
  for (int i = 0; i < count; i++) {
    variants[i] = UniIsHanzi(codePoints[i]) ? CiPreferredVariant(codePoints[i]) : codePoints[i];
    changed = changed || variants[i] != codePoints[i];
  }
  return changed ? CollectPositions(tree, variants, count, positions, maximum) : 0;
}

// Looks up the leading run of word characters in the text; a null or unsuitable text gives count 0
// and so finds nothing.
int CiLookUpWordInTree(TreeHandle *tree, const char *word, long *positions, int maximum) {
  uint32_t cps[CI_WORD_MAX];
  int count = CiWordCodePoints(word, cps, CI_WORD_MAX);
  return CiFindWordPositions(tree, cps, count, positions, maximum);
}

// Opens the tree into *cache at the first call and leaves it open for the next ones; the owner of
// the cache ends it with CiCloseCached. When nothing is found, positions[0] is -1, provided
// maximum is above 0.
int CiLookUpWordCached(TreeHandle **cache, const uint32_t *codePoints, int count, long *positions, int maximum) {
  if (maximum > 0) positions[0] = -1;
  if (!cache) return 0;
  // Hover and Convert call this on every move: a missing cidian is quiet.
  if (!*cache) *cache = TreeOpenSetLocQuiet(CZYTreeNameForLoc(CZY_CIDIAN, nullptr), 'r');
  // *cache stays null after a failed opening, so the next call tries again and picks up a cidian
  // that has appeared meanwhile.
  if (!*cache) return 0;
  int found = CiFindWordPositions(*cache, codePoints, count, positions, maximum);
  if (found == 0 && maximum > 0) positions[0] = -1;
  return found;
}

// Opens and closes the tree for this one call; for repeated look-ups CiLookUpWordCached spares
// that.
int CiLookUpWord(const uint32_t *codePoints, int count, long *positions, int maximum) {
  TreeHandle *tree = nullptr;
  int found = CiLookUpWordCached(&tree, codePoints, count, positions, maximum);
  CiCloseCached(&tree);
  return found;
}

// Asks for one position, which is that of the word's most frequent entry. *position is -1 when the
// run is no word.
int CiIsWordCached(TreeHandle **cache, const uint32_t *codePoints, int count, long *position) {
  long p = -1;
  int found = CiLookUpWordCached(cache, codePoints, count, &p, 1);
  if (position) *position = found ? p : -1;
  return found ? 1 : 0;
}

int CiWordLengthsCached(TreeHandle **cache, const uint32_t *codePoints, int count, uint8_t *isWord) {
  return CiWordLengthsAndValuesCached(cache, codePoints, count, isWord, nullptr);
}

// Finds which beginnings of the run are words in one pass over the tree. isWord, and values when
// given, need count + 1 places because they are indexed by length. Returns 0 without a cidian,
// otherwise the longest word length, with 1 when no longer word begins the run.
int CiWordLengthsAndValuesCached(TreeHandle **cache, const uint32_t *codePoints, int count, uint8_t *isWord,
                                 uint16_t *values) {
  if (!cache || !codePoints || !isWord || count < 0) return 0;
  // Clears by the caller's count, before it is cut to CI_WORD_MAX, so the lengths past the limit
  // read as "no word" instead of holding old contents.
  memset(isWord, 0, static_cast<size_t>(count) + 1);
  if (values)
    for (int n = 0; n <= count; n++) values[n] = CI_NO_FREQ;
  if (count > CI_WORD_MAX) count = CI_WORD_MAX;
  if (!*cache) *cache = TreeOpenSetLocQuiet(CZYTreeNameForLoc(CZY_CIDIAN, nullptr), 'r');
  if (!*cache) return 0;
  // A single character is answered with length 1 without being looked up; isWord[1] stays 0.
  if (count < 2) return 1;
  // On this path values keeps CI_NO_FREQ throughout: CiIsWordCached gives no frequency.
  if (OptPinyinIndexFlag(OPT_QUERY)) {
    // Words typed in the other forms are retried character by character:
    // ask each length as CiIsWordCached does.
    int longest = 1;
    for (int n = 2; n <= count; n++)
      if (CiIsWordCached(cache, codePoints, n, nullptr)) isWord[n] = 1, longest = n;
    return longest;
  }
  // The key of the whole run without its tail; ends[n] is where the key of
  // the first n characters ends in it.
  uint8_t run[kHeadwordKeyMax];
  int length = CiMakeHeadwordKey(codePoints, count, 0, run, sizeof run);
  if (length <= kKeyTail) return 1;
  int runBytes = length - kKeyTail;
  // Lengths are compared in key bytes, not characters, so the byte length of each beginning is
  // worked out by making its key. 0 marks a length for which no key could be made.
  int ends[CI_WORD_MAX + 1] = {};
  uint8_t one[kHeadwordKeyMax];
  for (int n = 1; n <= count; n++) {
    int l = CiMakeHeadwordKey(codePoints, n, 0, one, sizeof one);
    ends[n] = l > kKeyTail ? l - kKeyTail : 0;
  }
  if (!ends[2]) return 1;
  uint32_t item = 0;
  // Starts at the first key that shares the first two characters; one-character words are of no
  // interest here.
  int r = TreeFind(*cache, run, ends[2], &item);
  if (r == -1 || r == -3) return 1;
  int longest = 1;
  uint8_t got[kKeyMax + 1];
  for (;;) {
    int gotLength = TreeKeyLenOrZero(*cache);
    // A key must have something before its tail and fit in got; this also ends the loop on a
    // length of 0.
    if (gotLength <= kKeyTail || gotLength > kKeyMax) break;
    TreeKey(*cache, got, sizeof got);
    int word = gotLength - kKeyTail;
    if (memcmp(got, run, static_cast<size_t>(ends[2])) != 0) break;  // past the words sharing two characters
    // Compares over the shorter of the two. For the run ABD, the key of ABC sorts before it and is
    // passed over, ABD is marked, and ABDE or ABE ends the loop.
    int compared = std::min(word, runBytes);
    int order = memcmp(got, run, static_cast<size_t>(compared));
    if (order > 0) break;  // every later key sorts after the run: no later word begins it
    if (order == 0 && word > runBytes) break;  // longer than the run: so is every later key sharing it
    // The two zero bytes confirm that the word ends here and the tail begins.
    if (order == 0 && word <= runBytes && got[word] == 0 && got[word + 1] == 0)
      for (int n = 2; n <= count; n++)
        if (ends[n] == word) {
          // Keys sort the most frequent entry first: its number is the word's.
          uint16_t number = static_cast<uint16_t>((got[word + 2] << 8) | got[word + 3]);
          // Testing isWord before it is set keeps the value of the word's first entry; later
          // entries of the same word don't replace it. A number above kFreqNumberTop stands for an
          // entry without a frequency.
          if (values && !isWord[n]) values[n] = number > kFreqNumberTop ? CI_NO_FREQ : kFreqNumberTop - number;
          isWord[n] = 1;
          longest = std::max(longest, n);
        }
    if (TreeNext(*cache, &item) < 0) break;
  }
  return longest;
}

namespace {

// The tree's path as last made from a location, asked at every Convert: a
// file name's kind never changes, nor a location's folder while it lives
// (its number tells it from a later one made at the same address).
struct TreePathMemo {
  const char *name = nullptr;
  int kind = -1;
  const DbLoc *location = nullptr;
  int number = 0;
  std::string path;
};
// One memo for each thread, so the path can be asked for without a lock.
thread_local TreePathMemo treePathMemo;

}  // namespace

// Writes the tree file's full path, or leaves path empty and returns false. A path that doesn't
// fit is refused, not cut. It doesn't check that the file exists; CiTreeStampNow finds that out
// with stat.
bool CiTreePathNow(char *path, size_t size) {
  if (!path || size == 0) return false;
  *path = 0;
  const char *name = CZYTreeNameForLoc(CZY_CIDIAN, nullptr);
  if (!name) return false;
  TreePathMemo &memo = treePathMemo;
  // Compares the pointers, not the texts: another pointer just costs a new look at the file name's
  // kind.
  if (name != memo.name) {
    memo = TreePathMemo();
    memo.name = name;
    memo.kind = CZYKindForFileName(name);
  }
  // A name of no known kind has no location and falls back to the default dictionary folder below.
  DbLoc *location = memo.kind < 0 ? nullptr : CZYLocForKind(memo.kind);
  if (location && location == memo.location && DbLocNumber(location) == memo.number) {
    if (memo.path.size() >= size) return false;
    memcpy(path, memo.path.c_str(), memo.path.size() + 1);
    return true;
  }
  char folder[KV_PATH_MAX];
  KVStatus found = location ? DbLocFolder(location, folder, sizeof folder) : GetKivaroPath(folder, sizeof folder, PATH_DICT);
  if (found != KV_OK) return false;
  size_t n = strlen(folder);
  // Drops a closing slash so that joining gives one slash: "/a/b/" and "/a/b" lead to the same
  // path, and so to the same stamp.
  if (n > 0 && folder[n - 1] == '/') n--;
  while (*name == '/') ++name;
  size_t nameLength = strlen(name);
  // Counts the slash, and >= leaves a byte for the closing zero: a folder of 10 bytes and a name
  // of 8 need 20, so a size of 19 is refused.
  if (n + 1 + nameLength >= size) return false;
  memcpy(path, folder, n);
  path[n] = '/';
  memcpy(path + n + 1, name, nameLength + 1);
  if (location) {
    // The default folder (no location) follows the settings: made afresh each time.
    memo.location = location;
    memo.number = DbLocNumber(location);
    memo.path = path;
  }
  return true;
}

// On failure the stamp is left in its empty state, so no part of an earlier one remains in it.
bool CiTreeStampNow(CiTreeStamp *stamp) {
  if (!stamp) return false;
  *stamp = CiTreeStamp();
  char path[KV_PATH_MAX + 64];
  if (!CiTreePathNow(path, sizeof path)) return false;
  struct stat st;
  if (stat(path, &st) != 0) return false;
  stamp->path = path;
  stamp->device = (uint64_t)st.st_dev;
  stamp->inode = (uint64_t)st.st_ino;
  stamp->size = (int64_t)st.st_size;
  // Widened to 64 bits before multiplying; the times are whole nanoseconds since 1970, so two
  // writes within one second can still be told apart.
  stamp->modified = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  stamp->changed = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
  // The option is part of the stamp because CiFindWordPositions finds more words while it is on:
  // results remembered under the other setting don't hold.
  stamp->variants = OptPinyinIndexFlag(OPT_QUERY) ? 1 : 0;
  return true;
}

// Carries over what identifies the file and its state; the path and the variants option have no
// place in a FileStamp.
FileStamp CiTreeFileStamp(const CiTreeStamp &tree) {
  FileStamp f;
  f.device = tree.device;
  f.inode = tree.inode;
  f.size = tree.size;
  f.modified = tree.modified;
  f.changed = tree.changed;
  return f;
}

int CiIsWord(const uint32_t *codePoints, int count, long *position) {
  TreeHandle *tree = nullptr;
  int found = CiIsWordCached(&tree, codePoints, count, position);
  CiCloseCached(&tree);
  return found;
}

// Accepts a null cache or one never opened, and nulls the handle, so closing twice does no harm
// and a later cached look-up opens the tree again.
void CiCloseCached(TreeHandle **cache) {
  if (cache && *cache) {
    TreeClose(*cache);
    *cache = nullptr;
  }
}

// ---- looking words up by pinyin ----------------------------------------------------------------

int CiFindByPinyinCore(const char *pinyin, long *positions, int maximum, int exactFirst, Uses *uses,
                       char *marks) {
  // Refuses bad arguments before the tree is opened, so there is nothing to close on this return.
  if (!pinyin || !positions || maximum <= 0) return 0;
  TreeHandle *tree = CiOpenTree(uses);
  if (!tree) return 0;
  int count = CiFindByPinyinInTree(tree, pinyin, positions, maximum, exactFirst, marks);
  TreeClose(tree);
  return count;
}

// Walks the pinyin keys from the search key on. Unpacked, a key's text is a leading part, then the
// tones, then a '.' and a mark. The leading part must equal the one asked for, or the walk ends;
// tones that differ just skip the key. marks, when given, needs maximum bytes.
int CiFindByPinyinInTree(TreeHandle *tree, const char *pinyin, long *positions, int maximum, int exactFirst,
                         char *marks) {
  if (!tree || !pinyin || !positions || maximum <= 0) return 0;
  char abc[CI_ABC_TEXT];
  size_t leading = 0, tones = 0;
  uint8_t key[kKeyMax];
  // Splits the typed pinyin into abc: its first `leading` bytes are the part that must agree, the
  // next `tones` bytes are one tone to a place. A length of 0 means that no search key could be
  // made.
  int length = CiPinyinSearchKey(pinyin, abc, key, sizeof key, &leading, &tones);
  if (length == 0) return 0;
  uint32_t item = 0;
  int r = TreeFind(tree, key, length, &item);
  std::vector<long> exact, other;
  std::vector<char> exactMarks, otherMarks;
  uint8_t got[kKeyMax + 1];
  char text[CI_PINYIN_OUT];
  // Both lists count towards maximum, so exactFirst reorders the matches met before the limit and
  // doesn't look past it for more.
  while (r != -1 && r != -3 && (int)(exact.size() + other.size()) < maximum) {
    int n = TreeKeyLenOrZero(tree);
    if (n < 2 || n > kKeyMax) break;
    TreeKey(tree, got, sizeof got);
    if (got[0] != CI_KEY_PINYIN) break;
    int third = -1;
    // Keys sharing the leading part lie together, so the first that differs ends the walk.
    // Comparing third with leading makes sure the tones of both texts begin at the same place.
    if (CiUnpackAbcKey(text, got, n, sizeof text, &third) <= 0 || third != (int)leading ||
        memcmp(text, abc, leading) != 0)
      break;
    bool match = true;
    for (size_t i = 0; i < tones && match; i++) {
      char want = abc[leading + i], have = text[leading + i];
      // A '0' in the search stands for a tone left open: "04" accepts "14" and "24" but not "13".
      // The end of the text or a '.' in that place means the tone is lacking, and doesn't match.
      match = want == '0' ? have != 0 && have != '.' : want == have;
    }
    // The '.' must follow at once, so an entry with more tones than were asked for is left out.
    if (match && text[leading + tones] != '.') match = false;
    if (match && TreeCurr(tree, &item) >= 0) {
      const char *lastDot = strrchr(text, '.');
      // The mark is the single character after the last dot: ".a" gives 'a'. A longer ending gives
      // '{', which follows 'z' in ASCII and so ranks after the letters; an empty ending gives 0.
      char mark = lastDot && lastDot[1] && !lastDot[2] ? lastDot[1] : lastDot && lastDot[1] ? '{' : 0;
      bool first = exactFirst && mark == 'a';
      (first ? exact : other).push_back((long)item);
      (first ? exactMarks : otherMarks).push_back(mark);
    }
    r = TreeNext(tree, &item);
  }
  // Puts the entries marked 'a' in front while both groups keep their tree order; the marks are
  // moved in the same way to stay in step with the positions.
  exact.insert(exact.end(), other.begin(), other.end());
  exactMarks.insert(exactMarks.end(), otherMarks.begin(), otherMarks.end());
  int count = std::min((int)exact.size(), maximum);
  for (int i = 0; i < count; i++) {
    positions[i] = exact[(size_t)i];
    if (marks) marks[i] = exactMarks[(size_t)i];
  }
  return count;
}

int CiFindByPinyin(const char *pinyin, long *positions, int maximum, int exactFirst, Uses *uses) {
  return CiFindByPinyinCore(pinyin, positions, maximum, exactFirst, uses, nullptr);
}

// Has exactFirst on and reads the standard cidian; marks[i] belongs to positions[i].
int CiFindByPinyinWithMarks(const char *pinyin, long *positions, int maximum, char *marks) {
  return CiFindByPinyinCore(pinyin, positions, maximum, 1, nullptr, marks);
}

// ---- formatting --------------------------------------------------------------------------------

void CiButtonArgument(const char *text, char *out, size_t size) {
  CopyWhole(out, size, TagEscapeArgument(text ? text : ""));
}

namespace {

// An entry split up but not yet parsed: its first line is the pinyin, the others its bands in
// stored order, blank ones left out. It owns its texts, so the buffer they came from may be used
// again.
struct EntryLines {
  std::string pinyin;
  std::vector<std::string> bands;
};

bool ReadEntry(Wenjian *entry, EntryLines *out) {
  // Reads from the start wherever the document stood, and leaves it at its end.
  WjRewind(entry);
  char line[kLineMax];
  if (WjPos(entry) >= WjLength(entry)) return false;
  WjGetLineNoNewline(entry, line, sizeof line);
  out->pinyin = line;
  while (WjPos(entry) < WjLength(entry)) {
    WjGetLineNoNewline(entry, line, sizeof line);
    if (*Utf8SkipSpace(line)) out->bands.emplace_back(line);
  }
  // An entry whose first line is empty counts as unreadable, though bands may have been read.
  return !out->pinyin.empty();
}

// ReadEntry on the text of a record: the same lines, each cut where a line
// read into kLineMax bytes is cut (on a whole character, the rest read as
// the next line).
bool SplitEntry(const char *text, size_t length, EntryLines *out) {
  size_t at = 0;
  char line[kLineMax];
  auto next = [&]() {
    size_t n = 0;
    bool newline = false;
    // Stops one byte short of the buffer to leave room for the closing zero.
    while (n + 1 < kLineMax && at < length) {
      char c = text[at++];
      if (c == '\n') {
        newline = true;
        break;
      }
      line[n++] = c;
    }
    line[n] = 0;
    // The buffer filled up before a newline came. If the cut leaves 2 bytes of a 3-byte character,
    // kept is 2997 of 2999 and `at` goes back 2, so the next line begins with the whole character.
    if (!newline && n + 1 == kLineMax) {
      size_t kept = Utf8TruncateAtChar(line, n);
      at -= n - kept;
    }
  };
  if (length == 0) return false;
  next();
  out->pinyin = line;
  while (at < length) {
    next();
    if (*Utf8SkipSpace(line)) out->bands.emplace_back(line);
  }
  return !out->pinyin.empty();
}

// Parses a copy of the line, since parsing works in the buffer. The band's content points into
// that buffer and holds until the next ParseBand with the same one, so a caller that needs it
// longer must copy it.
bool ParseBand(const std::string &line, Band *band, std::vector<char> *buffer) {
  // The buffer is zero-filled once; later lines reuse it past their end.
  size_t need = std::max<size_t>(line.size() + 1, kLineMax);
  if (buffer->size() < need) buffer->resize(need, 0);
  memcpy(buffer->data(), line.c_str(), line.size() + 1);
  BandInit(band, buffer->data(), buffer->size());
  return BandParseLine(band, BAND_SIDE_CE, 1, 1) == KV_OK;
}

// The first band of the code before any "hr" band.
bool FindBand(const EntryLines &e, int code, std::string *content) {
  Band band;
  static thread_local std::vector<char> buffer;  // nothing points into it after the return
  for (const std::string &line : e.bands) {
    // A line that doesn't parse is passed over, so one damaged band doesn't hide those after it.
    if (!ParseBand(line, &band, &buffer)) continue;
    if (band.code == B_HR) return false;
    if (band.code == code) {
      *content = band.content ? band.content : "";
      return true;
    }
  }
  return false;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The pinyin without homograph digits, up to its first '*'.
std::string PlainPinyin(const std::string &pinyin) {
  // For example "1ba*" becomes "ba"; without a '*' the rest is kept whole, as substr takes npos
  // for "to the end".
  size_t start = 0;
  while (start < pinyin.size() && isdigit((unsigned char)pinyin[start])) start++;
  std::string s = pinyin.substr(start);
  return s.substr(0, s.find('*'));
}

// The first written form of a stored headword ("S[F]", "A/B" notations).
std::string FirstForm(const std::string &stored) {
  uint32_t cps[HW_MAX_CODEPOINTS + 1];
  long n = Utf8ToUni32(cps, stored.c_str(), HW_MAX_CODEPOINTS);
  if (n <= 0) return stored;
  cps[n] = 0;
  std::vector<uint32_t> forms((HW_MAX_CODEPOINTS + 1) * 2);
  int positions = 0, made = 0;
  // A headword that can't be expanded is shown as it is stored, so the caller still gets a text.
  if (HeadwordExpandForms(cps, forms.data(), HW_MAX_CODEPOINTS, 2, &positions, &made) != HW_OK || made < 1)
    return stored;
  char out[HW_MAX_CODEPOINTS * 4 + 1];
  Uni32ToUtf8(out, forms.data(), sizeof out);
  return out;
}

constexpr int kSetAsideMax = 80;
constexpr int kNestedInFlags = 0x18060;  // a list line as stored, shape 6, no reading buttons

// One button a character, listing the words that contain it with this
// reading; a '[' ends the run (what follows is the other set of forms).
void AppendReadingButtons(Wenjian *t, const std::vector<uint32_t> &headword, const std::string &pinyin) {
  for (uint32_t c : headword) {
    // The cut at '[' relies on the headword having its forms in bracket notation; characters that
    // aren't hanzi are written as plain text below.
    if (c == '[') break;
    char ch[8];
    Utf8EncodeZ(c, ch);
    if (UniIsHanzi(c))
      WjPrintF('a', t, "<qov gloss='press to list words containing %s read \xE2\x80\x9C%s\xE2\x80\x9D' cmd='%s %s%s%s' shape='6' />",
               ch, pinyin.c_str(), UUCommandWord(50), ch, " ", pinyin.c_str());
    else
      WjAppendStr(t, ch);
  }
}

// An "in" band: the entry whose serial it names in brackets, written in
// place as a list line; without brackets its text.
void AppendIn(Wenjian *t, Band *band, int flags, const DictHideFlags *switches) {
  // With the characters hidden the named entry isn't written in place; the band's own text with
  // its link stands for it, or nothing when the pinyin is hidden too.
  if (switches->hideHanzi) {
    if (switches->hidePinyin) return;
    BandBracketLink(band->content, t, 5);
    WjAppendStr(t, band->content);
    return;
  }
  std::string text = band->content ? band->content : "";
  // Looks for the closing bracket from the opening one on, so a stray ']' before it isn't taken:
  // "a]b[12]" gives the serial 12.
  size_t open = text.find('['), close = text.find(']', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) {
    WjAppendStr(t, text.c_str());
    return;
  }
  std::string serial = TrimRight(text.substr(open + 1, close - open - 1));
  if (serial.size() > kSerialMax) serial.resize(kSerialMax);
  // Works on a copy, so the change for the nested entry doesn't reach the bands still to be
  // written.
  DictHideFlags nested = *switches;
  if (flags & CI_FMT_MONOSYLLABIC) nested.simpleFormAgain = nested.simpleForm;
  // The nested entry goes to a document of its own first: if it fails half-way, nothing of it is
  // in t and the band's text can be written instead.
  Wenjian *scratch = WjNew();
  if (!scratch) return;
  // As kNestedInFlags asks for the entry as stored, FormatEntryLines leaves out its bands. An "in"
  // band inside the named entry is therefore not followed, and entries naming each other can't
  // loop.
  if (CiWriteEntryBySerial(scratch, serial.c_str(), (flags & CI_FMT_MONOSYLLABIC) | kNestedInFlags, &nested) == KV_OK) {
    // FormatEntryLines closes an entry with a newline, which would break the line the outer entry
    // is still writing.
    WjStripTrailingNewlines(scratch);
    WjSeek(t, WjLength(t));
    WjCopyAll(t, scratch);
  } else {
    WjAppendStr(t, text.c_str());
  }
  WjFree(scratch);
}

// Separates a band from what stands before it. No blank is needed at the start of the entry, or
// when BandSenseNumber has just written something for this band.
void Blank(Wenjian *t, uint32_t entryStart, const BandSenseState &state) {
  if (WjLength(t) > entryStart && !state.written) WjAppendStr(t, " ");
}

}  // namespace

namespace {
KVStatus FormatEntryLines(const EntryLines &e, Wenjian *target, char *serial, char *headword, size_t headwordSize,
                          char *pinyin, size_t pinyinSize, int flags, const DictHideFlags *switches);
}  // namespace

// Formats an entry already held in a document. Returns KV_NOT_OK when the document is null, empty
// or begins with an empty line.
KVStatus CiFormatEntry(Wenjian *entry, Wenjian *target, char *serial, char *headword, size_t headwordSize,
                       char *pinyin, size_t pinyinSize, int flags, const DictHideFlags *switches) {
  EntryLines e;
  if (!entry || !ReadEntry(entry, &e)) return KV_NOT_OK;
  return FormatEntryLines(e, target, serial, headword, headwordSize, pinyin, pinyinSize, flags, switches);
}

namespace {
// Does the formatting for documents and raw records alike. target may be null, and then just the
// texts asked for are filled in. An entry without a headword gives KV_ERROR.
KVStatus FormatEntryLines(const EntryLines &e, Wenjian *target, char *serial, char *headword, size_t headwordSize,
                          char *pinyin, size_t pinyinSize, int flags, const DictHideFlags *switches) {
  DictHideFlags standard;
  if (!switches) {
    DictHideFlagsInit(&standard);
    switches = &standard;
  }
  std::string stored;
  if (!FindBand(e, B_CHAR, &stored)) return KV_ERROR;
  stored = TrimRight(stored);
  if (stored.empty()) return KV_ERROR;
  std::string shown = flags & CI_FMT_ALL_FORMS ? stored : FirstForm(stored);
  // Filled in before the serial is looked for, so the headword can be set even when a list line
  // then fails with KV_NOT_OK.
  CopyWhole(headword, headwordSize, shown);
  // Monosyllabic mode keeps the headword's characters for the reading buttons.
  std::vector<uint32_t> setAside;
  if (flags & CI_FMT_MONOSYLLABIC) {
    uint32_t cps[kSetAsideMax + 1];
    long n = Utf8ToUni32(cps, stored.c_str(), kSetAsideMax);
    if (n > 0) {
      // Rewritten under nearly the same conditions as the headword shown below, so the buttons
      // follow the forms the reader sees.
      if (n >= 2 && !(flags & CI_FMT_AS_STORED) && !switches->simpleFormAgain && !switches->hideSFEquiv)
        n = HeadwordRewriteForms(cps, (int)n);
      setAside.assign(cps, cps + n);
    }
  }
  // The headword shown: its display form when asked for it as stored or
  // without its equivalents; for readers of full forms the compact rewrite
  // that puts the full form first; in simple form as stored.
  auto utf8 = [](const uint32_t *cps, int count) {
    std::string text;
    char one[8];
    for (int i = 0; i < count && cps[i]; i++)
      if (Utf8EncodeZ(cps[i], one) > 0) text += one;
    return text;
  };
  std::string display = stored;
  {
    uint32_t cps[kSetAsideMax + 1];
    long n = Utf8ToUni32(cps, stored.c_str(), kSetAsideMax);
    if (n > 0 && ((flags & CI_FMT_AS_STORED) || switches->hideSFEquiv)) {
      uint32_t form[kSetAsideMax + 1];
      int m = HeadwordDisplayForm(form, kSetAsideMax, cps, (int)n, switches->simpleFormAgain);
      // If no display form can be made, the stored headword set above stays.
      if (m > 0) display = utf8(form, m);
    } else if (n >= 2 && !switches->simpleFormAgain) {
      display = utf8(cps, HeadwordRewriteForms(cps, (int)n));
    }
  }

  std::string ser;
  // Checked before anything is written: a list line's button needs the serial, and failing here
  // leaves the target untouched.
  if (flags & CI_FMT_LIST_LINE) {
    if (!FindBand(e, B_SER, &ser)) return KV_NOT_OK;
    ser = TrimRight(ser);
  }
  Wenjian *t = target;
  // Remembered because later steps go back to it: pinyin placed first and the mark of a new entry
  // are inserted where the entry begins.
  uint32_t entryStart = t ? WjLength(t) : 0;
  if (t && (flags & CI_FMT_LIST_LINE)) {
    const char *gloss = flags & CI_FMT_MONOSYLLABIC ? "press to open this C\xC3\xAD" "di\xC7\x8En monosyllabic entry"
                                                    : "press to open this entry";
    const char *shape = flags & CI_FMT_SHAPE6 ? " shape='6'" : "";
    if (flags & CI_FMT_LIST_HEADWORD)
      WjPrintF('a', t, "<qov cmd='%s %s' gloss='%s'%s />%s ", UUCommandWord(5), ser.c_str(), gloss, shape,
               display.c_str());
    else
      WjPrintF('a', t, "<qov cmd='%s %s' gloss='%s'%s />", UUCommandWord(5), ser.c_str(), gloss, shape);
  }
  // Returns before the pinyin and the bands, so neither pinyin nor serial is filled in under this
  // flag.
  if (flags & CI_FMT_HEADWORD_LINE) {
    if (t) WjAppendLine(t, display.c_str());
    return KV_OK;
  }
  if (t && !switches->hideHanzi) WjAppendStr(t, display.c_str());
  // This return comes before the closing newline, so the caller goes on writing on the same line.
  if (flags & CI_FMT_STOP_AFTER_HEADWORD) return KV_OK;

  std::string py = e.pinyin;
  // Removes a closing '*' from the pinyin that is written; the copy handed back by the next line
  // has none in either case, as PlainPinyin cuts there.
  if ((flags & CI_FMT_AS_STORED) && !py.empty() && py.back() == '*') py.pop_back();
  CopyWhole(pinyin, pinyinSize, PlainPinyin(py));
  if (t && !switches->hidePinyin) {
    std::vector<char> marked(py.begin(), py.end());
    // The markup for the homograph digits is made in place, so the text needs spare room behind
    // it; the zeros also end the string.
    marked.resize(py.size() + 64, 0);
    BandSuperscriptHomograph(marked.data(), (int)marked.size());
    if (flags & CI_FMT_PINYIN_FIRST) {
      // entryStart lies before the button of a list line, so the pinyin comes ahead of both button
      // and headword. The position then returns to the end for the bands.
      WjSeek(t, entryStart);
      WjInsertStr(t, marked.data());
      if (!switches->hideHanzi) WjInsertStr(t, " ");
      WjSeek(t, WjLength(t));
    } else {
      if ((flags & CI_FMT_MONOSYLLABIC) && !(flags & CI_FMT_NO_READING_BUTTONS) && !setAside.empty())
        AppendReadingButtons(t, setAside, PlainPinyin(py));
      else if (!switches->hideHanzi)
        WjAppendStr(t, " ");
      WjAppendStr(t, marked.data());
    }
  }

  BandSenseState state{};
  Band band;
  // Not shared with the thread as in FindBand: an "in" band formats another entry while this
  // band's content still points into the buffer.
  std::vector<char> buffer;
  bool serialTaken = false;
  // An entry asked for as stored ends after its pinyin. The serial is taken inside this loop, so
  // it isn't filled in then either.
  for (size_t i = 0; !(flags & CI_FMT_AS_STORED) && i < e.bands.size(); i++) {
    if (!ParseBand(e.bands[i], &band, &buffer)) continue;
    // Takes the first "ser" band only. This comes before the target is tested, so a caller without
    // a target still gets the serial.
    if (band.code == B_SER && !serialTaken && serial) {
      CopyWhole(serial, kSerialMax + 1, TrimRight(band.content));
      serialTaken = true;
    }
    if (!t) continue;
    KVStatus abridged = BandAbridgeByOption(&band, switches->hideRareInfo);
    // A band that abridging has emptied is dropped before it can be given a sense number.
    if (abridged == KV_OK && !*band.content) continue;
    BandSenseNumber(&state, &band, t, entryStart);
    const char *text = band.content;
    bool hanziAndPinyinHidden = switches->hideHanzi && switches->hidePinyin;
    switch (band.code) {
      case B_HR:
        if (!(flags & CI_FMT_NO_FREQ)) {
          WjAppendStr(t, "\n<hr/>\n");
          // What follows the rule is copied line by line as stored, without parsing, and so
          // without regard to the hide switches.
          for (size_t j = i + 1; j < e.bands.size(); j++) WjAppendLine(t, e.bands[j].c_str());
        }
        // The break below leaves just the switch; setting i to the end stops the loop, so these
        // lines aren't formatted a second time.
        i = e.bands.size();
        break;
      case B_AB: {
        Blank(t, entryStart, state);
        BandBracketLink(band.content, t, 5);
        WjAppendStr(t, band.content);
        break;
      }
      // These bands aren't part of the readable text: the headword has been written already, and
      // the serial was taken above.
      case B_CHAR: case B_REM: case B_CLASS: case B_REF: case B_SER: break;
      case B_CONS:
        Blank(t, entryStart, state);
        WjAppendStr(t, "<b>");
        // A '~' in the band stands for the headword and, if the switch is on, is replaced by
        // `shown`, the text also handed back as headword.
        if (switches->replaceTilde)
          BandReplaceTilde(t, &band, shown.c_str());
        else
          WjAppendStr(t, text);
        WjAppendStr(t, "</b>");
        break;
      case B_EX:
        if (hanziAndPinyinHidden) break;
        WjAppendStr(t, " | ");
        if (!switches->hidePinyin) {
          if (switches->replaceTilde)
            BandReplaceTilde(t, &band, shown.c_str());
          else
            WjAppendStr(t, text);
        }
        break;
      case B_FREQ:
        if (flags & CI_FMT_NO_FREQ) break;
        WjPrintF('a', t, "\n%s average occurrences per million characters of text", TrimRight(text).c_str());
        break;
      case B_PS: WjPrintF('a', t, "<qov value='%s' band='%s'/>", text, band.name); break;
      case B_PSX:
        if (switches->hideGloss) break;
        [[fallthrough]];
      case B_DA:
        Blank(t, entryStart, state);
        WjPrintF('a', t, "(%s)", text);
        break;
      case B_TR:
        if (hanziAndPinyinHidden) break;
        [[fallthrough]];
      case B_DF:
        if (switches->hideGloss) break;
        Blank(t, entryStart, state);
        WjAppendStr(t, text);
        break;
      case B_IN:
        Blank(t, entryStart, state);
        AppendIn(t, &band, flags, switches);
        break;
      case B_MW:
        WjAppendStr(t, " M:");
        if (switches->hidePinyin || switches->hideHanzi) {
          // Inside the brackets is the reading, outside them the characters.
          int depth = 0;
          std::string s;
          for (const char *p = text; *p; p++) {
            if (*p == '[') depth++;
            else if (*p == ']') depth = depth > 0 ? depth - 1 : 0;
            else if ((depth > 0) == (switches->hidePinyin != 0)) s += *p;
          }
          WjAppendStr(t, s.c_str());
        } else if (switches->simpleForm) {
          AppendDroppingBrackets(t, text);
        } else {
          BandAppendInFullForm(t, &band, nullptr);
        }
        break;
      case B_HH:
        if (flags & CI_FMT_MONOSYLLABIC) break;
        [[fallthrough]];
      case B_SEE: case B_SEEALSO: case B_SEEP: BandSeeAlso(t, switches, entryStart, &band, flags); break;
      case B_GR: BandGradeLink(t, text, 1); break;
      case B_HZ:
        if (switches->hideHanzi) break;
        Blank(t, entryStart, state);
        if (!switches->simpleForm)
          BandAppendInFullForm(t, &band, switches->replaceTilde ? shown.c_str() : nullptr);
        else if (switches->replaceTilde)
          BandReplaceTilde(t, &band, shown.c_str());
        else
          WjAppendStr(t, text);
        break;
      default:
        Blank(t, entryStart, state);
        WjAppendStr(t, text);
        break;
    }
    // Must be reset after each band, or Blank would go on leaving out the space before later ones.
    state.written = 0;
  }
  // Done last, since the mark goes in at entryStart and would shift what the steps above insert
  // there.
  if (t && (flags & CI_FMT_NEW)) {
    WjSeek(t, entryStart);
    DictMarkNewEntry(t);
    WjSeek(t, WjLength(t));
  }
  if (t) WjAppendStr(t, "\n");
  return KV_OK;
}

constexpr size_t kRecordText = 1 << 16;  // bytes of a record's text read at once

// Formats the record at a position as CiFormatEntry does, with the record's
// "new" bit added to flags.  Its text is read straight into a buffer kept for
// the thread; a text longer than the buffer goes through a document.
KVStatus FormatRecordAt(FILE *data, const DbRecSpan *span, long position, Wenjian *target, char *headword,
                        size_t headwordSize, char *pinyin, size_t pinyinSize, int flags,
                        const DictHideFlags *switches, bool documents = true) {
  // One of the two sources must be given; span is used when both are.
  if (!data && !span) return KV_ERR_PARAM;
  static thread_local std::vector<char> text(kRecordText);
  DbRecTarget into;
  DbRecTargetBuffer(&into, text.data(), text.size(), -1);
  uint8_t recordFlags[6] = {};
  KVStatus status = span ? DbRecReadSpan(&into, *span, position, recordFlags)
                         : DbRecRead(&into, data, position, recordFlags);
  // A caller that can't have documents made gets KV_ERR_EOB for a record longer than kRecordText
  // and has to deal with it itself.
  if (status == KV_ERR_EOB && !documents) return status;
  if (status == KV_ERR_EOB) {
    Wenjian *entry = WjNew();
    if (!entry) return KV_ERR_MEM_FULL;
    // The first attempt may have set the flags before it ran out of room; the second read starts
    // with clean ones.
    memset(recordFlags, 0, sizeof recordFlags);
    if (span) {
      Twxt *t = WjTwxt(entry);
      DbRecTarget whole;
      if (t) {
        TwxtSeekEnd(t);
        DbRecTargetText(&whole, t);
      }
      status = t ? DbRecReadSpan(&whole, *span, position, recordFlags) : KV_ERR_PARAM;
    } else {
      status = DictAppendFlatDbRec(entry, data, position, recordFlags);
    }
    if (status == KV_OK)
      status = CiFormatEntry(entry, target, nullptr, headword, headwordSize, pinyin, pinyinSize,
                             flags | CiNewBit(recordFlags), switches);
    WjFree(entry);
    return status;
  }
  if (status != KV_OK) return status;
  EntryLines e;
  // Copies the lines out of the thread's buffer before formatting, because an "in" band comes back
  // to this function and reads another record into the same buffer.
  if (!SplitEntry(text.data(), into.used, &e)) return KV_NOT_OK;
  return FormatEntryLines(e, target, nullptr, headword, headwordSize, pinyin, pinyinSize, flags | CiNewBit(recordFlags),
                          switches);
}
}  // namespace

KVStatus CiFormatEntryAtPos(Wenjian *target, FILE *data, long position, int flags, const DictHideFlags *switches) {
  // Frequencies, and what follows an "hr" band, are left out here whatever the caller's flags; the
  // pinyin goes first if the dictionary option says so.
  int more = CI_FMT_NO_FREQ | (OptDictFlag(OPT_QUERY) ? CI_FMT_PINYIN_FIRST : 0);
  return FormatRecordAt(data, nullptr, position, target, nullptr, 0, nullptr, 0, flags | more, switches);
}

KVStatus CiFormatTextsAtPos(FILE *data, long position, int flags, char *headword, size_t headwordSize, char *pinyin,
                            size_t pinyinSize, const DictHideFlags *switches) {
  return FormatRecordAt(data, nullptr, position, nullptr, headword, headwordSize, pinyin, pinyinSize, flags, switches);
}

KVStatus CiFormatTextsAtSpan(const DbRecSpan &data, long position, int flags, char *headword, size_t headwordSize,
                             char *pinyin, size_t pinyinSize, const DictHideFlags *switches) {
  return FormatRecordAt(nullptr, &data, position, nullptr, headword, headwordSize, pinyin, pinyinSize, flags,
                        switches);
}

// For other threads: the switches must be passed in, so the standard ones aren't fetched here, and
// no document is made. A record too long for the buffer returns KV_ERR_EOB.
KVStatus CiFormatTextsAtSpanOffMain(const DbRecSpan &data, long position, int flags, char *headword,
                                    size_t headwordSize, char *pinyin, size_t pinyinSize,
                                    const DictHideFlags &switches) {
  return FormatRecordAt(nullptr, &data, position, nullptr, headword, headwordSize, pinyin, pinyinSize, flags,
                        &switches, false);
}

// Writes one list line for each position, in order, and stops at the first that fails; the lines
// written before it stay in the target.
KVStatus CiWriteResultList(Wenjian *target, const long *positions, int count, int flags,
                           const DictHideFlags *switches) {
  Uses *uses = (flags & CI_FMT_MONOSYLLABIC) ? nullptr : WjUses(target);
  FILE *data = CZYOpenDatabaseFor(CZY_CIDIAN, "rb", uses);
  if (!data) return KV_ERR_FNF;
  KVStatus status = KV_OK;
  for (int i = 0; i < count && status == KV_OK; i++)
    status = CiFormatEntryAtPos(target, data, positions[i], flags | CI_FMT_LIST_LINE, switches);
  fclose(data);
  return status;
}

KVStatus CiWriteEntryBySerial(Wenjian *target, const char *serial, int flags, const DictHideFlags *switches) {
  return DictFormatBySerial(CZY_CIDIAN, target, serial, flags, switches, CiFormatEntryAtPos);
}

// Returns 0xFFFF when there is no frequency or the entry can't be read. The data file is opened
// into *data at the first call and left open for the caller to close. *starred is set from the
// pinyin even when there is no frequency.
uint16_t CiEntryFrequency(long position, FILE **data, int *starred) {
  if (starred) *starred = 0;
  if (!data) return 0xFFFF;
  if (!*data) *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  if (!*data) return 0xFFFF;
  Wenjian *entry = WjNew();
  if (!entry) return 0xFFFF;
  uint8_t recordFlags[6] = {};
  EntryLines e;
  bool read = DictAppendFlatDbRec(entry, *data, position, recordFlags) == KV_OK && ReadEntry(entry, &e);
  WjFree(entry);
  if (!read) return 0xFFFF;
  if (starred) *starred = e.pinyin.find('*') != std::string::npos;
  std::string number;
  if (!FindBand(e, B_FREQ, &number)) return 0xFFFF;
  char *end = nullptr;
  unsigned long value = strtoul(number.c_str(), &end, 10);
  // No digits at the start of the band means no number, as opposed to a stored 0. Digits are read
  // up to the first other character, so "12.7" gives 12.
  if (end == number.c_str()) return 0xFFFF;
  // Larger values are held at the 16-bit limit instead of wrapping round: 70000 gives 65535, not
  // 4464.
  return static_cast<uint16_t>(std::min(value, 0xFFFFul));
}

KVStatus CiEntrySummary(FILE *data, long position, char *out, size_t size, int flag, const DictHideFlags *switches) {
  Wenjian *text = WjNew();
  if (!text) return KV_ERR_MEM_FULL;
  KVStatus status = CiFormatEntryAtPos(text, data, position, flag, switches);
  // On failure out is left as it was, so callers must look at the status first.
  if (status == KV_OK && out && size > 0) {
    // The first line, copied at once: cut on a whole character when it
    // does not fit (as a line read into out would be).
    Twxt *t = WjTwxt(text);
    TwxtRewind(t);
    // The count includes the newline: "abc\n" gives 4 and so a line of 3. 0 means there is no
    // newline, and the whole text is the line.
    uint32_t through = TwxtCountTo(t, '\n');
    uint32_t line = through ? through - 1 : TwxtLength(t);
    bool cut = (size_t)line >= size - 1;
    if (cut) line = (uint32_t)(size - 1);
    uint32_t got = TwxtCopyOut(t, out, line, size);
    if (cut) Utf8TruncateAtChar(out, got);
  }
  WjFree(text);
  return status;
}

// Gives the first line of the entry; out is an empty string on failure, except when it is itself
// missing or of size 0.
KVStatus CiEntryTextBySerial(const char *serial, char *out, size_t size) {
  if (!out || size == 0) return KV_ERR_PARAM;
  *out = 0;
  Wenjian *text = WjNew();
  if (!text) return KV_ERR_MEM_FULL;
  KVStatus status = CiWriteEntryBySerial(text, serial, 0, nullptr);
  if (status == KV_OK) {
    WjRewind(text);
    WjGetLineNoNewline(text, out, size);
  }
  WjFree(text);
  return status;
}

namespace {

// The record at a position of the standard cidian, opened into *data on
// first use when data is given (the caller closes it), else for this call.
KVStatus ReadRecord(long position, FILE **data, Wenjian *entry, uint8_t *recordFlags) {
  FILE *own = nullptr;
  FILE *file = data ? *data : nullptr;
  if (!file) {
    file = CZYOpenDatabase(CZY_CIDIAN, "rb");
    if (!file) return KV_ERR_FNF;
    if (data) *data = file;
    else own = file;
  }
  KVStatus status = DictAppendFlatDbRec(entry, file, position, recordFlags);
  // Closes just a file opened for this call; one kept in *data stays open for the caller's next
  // reads.
  if (own) fclose(own);
  return status;
}

// The headword an entry gives under the flags (no window).
KVStatus HeadwordOf(long position, FILE **data, int flags, char *headword, size_t size) {
  Wenjian *entry = WjNew();
  if (!entry) return KV_ERR_MEM_FULL;
  uint8_t recordFlags[6] = {};
  KVStatus status = ReadRecord(position, data, entry, recordFlags);
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  // Overrides the user's setting: this asks for the headword itself, so hidden characters mustn't
  // affect it.
  switches.hideHanzi = 0;
  if (status == KV_OK)
    status = CiFormatEntry(entry, nullptr, nullptr, headword, size, nullptr, 0, flags, &switches);
  WjFree(entry);
  return status;
}

}  // namespace

KVStatus CiHeadwordAtPos(long position, uint32_t *codePoints, int capacity, FILE **data) {
  if (!codePoints || capacity < 1) return KV_ERR_PARAM;
  codePoints[0] = 0;
  char headword[CI_HEADWORD_OUT * 4];
  // With all forms asked for, the text is the stored headword, brackets and all, and formatting
  // ends before the pinyin and the bands.
  KVStatus status = HeadwordOf(position, data, CI_FMT_HEADWORD_LINE | CI_FMT_AS_STORED | CI_FMT_ALL_FORMS, headword, sizeof headword);
  if (status != KV_OK) return status;
  long n = Utf8ToUni32(codePoints, headword, (size_t)capacity);
  // A headword that doesn't fit together with its closing zero is refused, not cut, and codePoints
  // is left as an empty string.
  if (n < 0 || n >= capacity) {
    codePoints[0] = 0;
    return KV_ERR_PARAM;
  }
  codePoints[n] = 0;
  return KV_OK;
}

// ---- pieces of the result pages ---------------------------------------------------------------

void DictListEnd(Wenjian *document) {
  uint64_t count = WjCountLines(document);
  if (count == 0) count = WjCountChars(document);
  if (WjLength(document) == 0 || count == 0) {
    WjAppendStr(document, "Zero entries\n");
    return;
  }
  // Written after the lines were counted, so the rule doesn't count as an item.
  WjAppendStr(document, "<hr/>\n");
  if (count == 1)
    WjAppendLine(document, "End of list. Only one item.");
  else
    WjPrintF('N', document, "End of list. Total %lu items.", (unsigned long)count);
}

