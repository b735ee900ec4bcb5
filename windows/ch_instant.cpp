// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_instant.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_zientry.h"
#include "dict/ch_zikana.h"
#include "storage/ch_tree.h"
#include "storage/file_stamp.h"
#include "storage/file_watch.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_la.h"
#include "windows/ch_markel.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

InstantBandLinkHover bandLinkHover = nullptr;

int paused = 0;
int singleCharWords = 0;
std::string description;  // empty: build again at the next drawing
uint64_t item = IL_ITEM_NONE;
// Whether the Command key was held when the description was made: the same
// item reads otherwise with it (a character's code comes first).
bool emittedWithCommand = false;
Wenjian *output = nullptr;  // InstantLookupDescribe's target

// How the text described is shown: with its codes revealed nothing in it is
// markup; in a dialog's field or the chooser tags are shown as their
// characters (buttons and annotation groups go with tags).  A text handed
// in from elsewhere is taken as a window row shows it.
struct Shown {
  bool reveal = false;
  bool tags = true;
};
Shown shown;
constexpr Shown kFieldShown{false, false};
std::vector<long> wordPositions;

// The last text described and what it gave: a refresh that finds the same
// text at the same place (and the same settings) takes the result again
// instead of looking it up.
struct Described {
  bool valid = false;
  std::string key;
  KVStatus status = KV_NOT_OK;
  std::string description;
  uint64_t item = IL_ITEM_NONE;
  std::vector<long> positions;
};
Described last;

constexpr size_t kLineRead = 2999;
constexpr size_t kFieldRead = 1024;     // bytes of a dialog field described
constexpr size_t kClockValueMax = 98;   // a longer clock value is left out
constexpr size_t kClockTextMax = 100;

// Copies a text into the description within its size, ending on a whole
// character; with an output text the text goes there instead.
// Whether the description standing was made with the Command key as it is.
bool SameCommandKey() { return emittedWithCommand == (OsCommandKeyDown() != 0); }

void Emit(const std::string &text, uint64_t identity) {
  item = identity;
  emittedWithCommand = OsCommandKeyDown() != 0;
  if (output) {
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '<') {
        size_t close = text.find('>', i);
        if (close == std::string::npos) break;
        i = close;
        continue;
      }
      if (text[i] == '"')
        plain += "&quot;";
      else
        plain += text[i];
    }
    WjAppendStr(output, plain.c_str());
    return;
  }
  size_t n = std::min(text.size(), IL_DESCRIPTION_SIZE - 1);
  while (n > 0 && n < text.size() && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  description.assign(text, 0, n);
}

uint64_t TextIdentity(const std::string &text) {
  return IL_ITEM_TEXT | (std::hash<std::string>{}(text) & 0xFFFFFFFFFFull);
}

bool PaneHasRows() {
  Qiang *q = QiangCurrent();
  return q && QiangInstantLookupRows(q) > 1;
}

// The first record line of the character's zidian entry: its summary until
// the character formatter gives one.
bool CharSummary(uint32_t cp, std::string *out) {
  KVStatus status;
  if (ZiAskIndex(cp, &status) < 0) return false;
  char line[DICT_LINE_MAX];
  if (ZiGetEntrySummary(cp, line, sizeof line) != KV_OK) return false;
  *out = line;
  size_t nl = out->find('\n');
  if (nl != std::string::npos) out->resize(nl);
  return !out->empty();
}

std::string Summaries(int kind, const long *positions, int count) {
  char buffer[IL_DESCRIPTION_SIZE];
  if (DictEntrySummaries(kind, positions, count, buffer, sizeof buffer, 0) != KV_OK) return "";
  return buffer;
}

std::string Hex(uint32_t cp) {
  char code[16];
  snprintf(code, sizeof code, "U+%04lX ", (unsigned long)cp);
  return code;
}

std::string Braille(uint32_t cp) {
  std::vector<int> dots;
  for (int bit = 0; bit < 8; bit++)
    if ((cp - 0x2800) & (1u << bit)) dots.push_back(bit + 1);
  if (dots.empty()) return "Braille space";
  if (dots.size() == 1) return "Braille dot " + std::to_string(dots[0]);
  std::string joiner = dots.size() == 2 ? " and " : "-", s = "Braille dots ";
  for (size_t i = 0; i < dots.size(); i++) s += (i ? joiner : "") + std::to_string(dots[i]);
  return s;
}

bool IsNoncharacter(uint32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

// The twelve unified ideographs among the compatibility block.
bool IsUnifiedInCompatibility(uint32_t cp) {
  static const uint32_t kUnified[] = {0xFA0E, 0xFA0F, 0xFA11, 0xFA13, 0xFA14, 0xFA1F,
                                      0xFA21, 0xFA23, 0xFA24, 0xFA27, 0xFA28, 0xFA29};
  for (uint32_t u : kUnified)
    if (u == cp) return true;
  return false;
}

std::string CharTable(uint32_t cp, bool hexWritten) {
  if (cp >= 0x2800 && cp <= 0x28FF) return Braille(cp);
  if (cp == 0xEFFF) return "Triangle button";
  std::string s = hexWritten ? "" : Hex(cp);
  auto book = [](const char *what) { return std::string(what) + " symbol from the Book of Changes"; };
  char name[200];
  if (cp >= 0xDC00 && cp <= 0xDFFF) return s + "Low surrogate";
  if (cp >= 0xD800 && cp <= 0xDBFF) return s + "High surrogate";
  if (cp >= 0xF000 && cp <= 0xF03F) {
    char text[120];
    snprintf(text, sizeof text, "Kivaro (Private-Use) Hexagram. U+%04lX should be used instead.",
             (unsigned long)UniPrivateToHexagram(cp));
    return s + text;
  }
  if (cp >= 0xF0000 && cp <= 0xFFFFD) return s + "Kivaro (Private-Use) Variation Selector";
  if ((cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0x100000 && cp <= 0x10FFFD)) return s + "Private use";
  if (cp >= 0x2630 && cp <= 0x2637) return s + book("Trigram");
  if (cp == 0x268A || cp == 0x268B) return s + book("Monogram");
  if (cp >= 0x268C && cp <= 0x268F) return s + book("Digram");
  if (cp >= 0x4DC0 && cp <= 0x4DFF) return s + book("Hexagram");
  if (cp >= 0x1D300 && cp <= 0x1D356) return s + "Symbol from the Taixuanjing";
  if (IsUnifiedInCompatibility(cp)) return s + "Not really a CJK Compatibility Ideograph";
  if (UniCharName(cp, name, sizeof name) == KV_OK && *name) return s + name;
  if (cp == '\t') return s + "TAB";
  if (cp == '\n') return s + "LINE FEED";
  // Every assigned emoji has a name; an unnamed one in the block is still one.
  if (cp >= 0x1F300 && cp <= 0x1F6FF) return s + "Emoji";
  if (cp >= 0x1F1E6 && cp <= 0x1F1FF) return s + "Regional indicator letter " + (char)('A' + (cp - 0x1F1E6));
  if (IsNoncharacter(cp)) return s + "Noncharacter";
  return s;
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == 0x3000; }

size_t HiddenTagLength(const char *p);

// The text as its row shows it to a reader of words: markup that shows
// nothing is left out (centring becomes a blank), so that a word written
// across a style, a font or a comment is one word.  Answers the text to
// read, copy holding it when it had to be made; *at: the offset in it.
const char *ShownWords(const char *text, size_t offset, std::string *copy, size_t *at) {
  *at = offset;
  if (!shown.tags || shown.reveal || !strchr(text, '<')) return text;
  copy->clear();
  bool placed = false;
  size_t i = 0;
  while (text[i]) {
    size_t n = text[i] == '<' ? HiddenTagLength(text + i) : 0;
    if (!placed && offset < i + (n ? n : 1)) {
      *at = copy->size();
      placed = true;
    }
    if (n) {
      if (TagMatch(text + i, "center")) *copy += ' ';
      i += n;
    } else {
      copy->push_back(text[i++]);
    }
  }
  if (!placed) *at = copy->size();
  return copy->c_str();
}

// The hanzi around the one at offset: up to IL_CONTEXT_SIDE each side,
// blanks skipped, stopping at the first character below U+0800.  *edge
// (may be null) is set when a side ran into an end of the text first.
std::vector<uint32_t> Context(const char *text, size_t offset, int *pointed, bool *edge = nullptr,
                              int afterSide = IL_CONTEXT_SIDE) {
  std::string copy;
  text = ShownWords(text, offset, &copy, &offset);
  std::vector<uint32_t> before, after;
  bool hitEdge = false;
  const char *at = text + offset;
  for (const char *p = at; (int)after.size() <= afterSide;) {
    if (!*p) {
      hitEdge = true;
      break;
    }
    int c = Utf8Next(&p);
    if (IsBlank(c)) continue;
    if (c < 0x800) break;
    after.push_back((uint32_t)c);
  }
  for (size_t pos = offset; (int)before.size() < IL_CONTEXT_SIDE;) {
    if (pos == 0) {
      hitEdge = true;
      break;
    }
    int length = 0;
    int c = Utf8DecodeBefore(text, pos, &length);
    if (length <= 0) break;
    pos -= (size_t)length;
    if (IsBlank(c)) continue;
    if (c < 0x800) break;
    before.insert(before.begin(), (uint32_t)c);
  }
  *pointed = (int)before.size();
  if (edge) *edge = hitEdge;
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

constexpr size_t kRegatherBefore = 36;   // bytes of the window's text read before the point
constexpr size_t kRegatherBytes = 156;   // in all

// The context gathered again from the whole text of the window row at y,
// when `text` is that row's text (a displayed row ends where the layout
// wraps, though the sentence goes on).  False when the point is not in a
// sub-window's text or the texts do not agree.
bool RegatherContext(Disco *disco, double y, const char *text, size_t offset, std::vector<uint32_t> *context,
                     int *pointed) {
  if (!disco || y < 0) return false;
  int row = YRow(disco, y);
  Vindo *v = VVAtRow(disco, row);
  if (!v || row < VVFirstTextRow(v)) return false;
  Wenjian *w = VVWenjian(v);
  int64_t rowStart = LAGet(w, row - VVFirstTextRow(v));
  if (rowStart < 0) return false;
  uint32_t point = (uint32_t)rowStart + (uint32_t)offset;
  uint32_t from = point > kRegatherBefore ? point - (uint32_t)kRegatherBefore : 0;
  uint32_t keep = WjPos(w);
  WjSeek(w, from);
  std::string around;
  for (size_t i = 0; i < kRegatherBytes; i++) {
    int c = WjGetc(w);
    if (c < 0) break;
    around += (char)c;
  }
  WjSeek(w, keep);
  size_t at = point - from;
  // The window's text must hold the described character at the point.
  int size = 0;
  if (Utf8Decode(text + offset, &size) <= 0 || at + (size_t)size > around.size() ||
      around.compare(at, (size_t)size, text + offset, (size_t)size) != 0)
    return false;
  // Whole characters only: a cut one at either end is dropped.
  size_t begin = 0;
  while (begin < at && ((unsigned char)around[begin] & 0xC0) == 0x80) begin++;
  size_t end = around.size();
  for (size_t back = 0; back < 4 && end > at + (size_t)size; back++) {
    size_t lead = end - 1;
    while (lead > at && ((unsigned char)around[lead] & 0xC0) == 0x80) lead--;
    int need = 0;
    if (Utf8Decode(around.c_str() + lead, &need) > 0 && lead + (size_t)need == end) break;
    end = lead;
  }
  std::string whole = around.substr(begin, end - begin);
  *context = Context(whole.c_str(), at - begin, pointed);
  return !context->empty();
}

// What the cidian said about the runs of hanzi the pointer passed over: the
// word lengths each run begins and the entries of the words shown.  Moving
// along a text asks the same runs again and again (each move shares all but
// one of its starts with the move before), so they are remembered for as
// long as the cidian tree on disk is the same one (CiTreeStampNow) and
// forgotten whenever the pane pauses, which it does while a dictionary entry
// is saved or a job runs.
// A run of at most IL_WORD_LONGEST characters, kept without allocating.
struct Run {
  uint8_t count = 0;
  char32_t chars[IL_WORD_LONGEST] = {};
  Run(const uint32_t *codePoints, int n) {
    count = (uint8_t)std::clamp(n, 0, IL_WORD_LONGEST);
    for (int i = 0; i < count; i++) chars[i] = codePoints[i];
  }
  bool operator==(const Run &other) const {
    return count == other.count && std::equal(chars, chars + count, other.chars);
  }
};
struct RunHash {
  size_t operator()(const Run &r) const {
    uint64_t h = FNV1A_OFFSET ^ r.count;
    for (int i = 0; i < r.count; i++) h = Fnv1aStep(h, r.chars[i]);
    return (size_t)(h ^ (h >> 29));
  }
};
struct WordMemory {
  bool usable = false;  // false: nothing may be remembered
  CiTreeStamp stamp;
  FileWatchMark watch;  // taken just before the stamp was read
  std::unordered_map<Run, uint32_t, RunHash> lengths;  // bit n: the first n characters form a word
  std::unordered_map<Run, std::vector<long>, RunHash> entries;
};
WordMemory memory;
constexpr size_t kMemoryMax = 8192;  // runs remembered before starting afresh

void ForgetWords() {
  memory.usable = false;
  memory.stamp = CiTreeStamp();
  memory.lengths.clear();
  memory.entries.clear();
}

// Checks that what is remembered still fits the cidian on disk.  Nothing is
// remembered of a file changed just before (storage/file_stamp.h): a second
// change within the same clock tick could leave its stamp as it was.
void CheckWordMemory() {
  char path[KV_PATH_MAX + 64];
  bool found = CiTreePathNow(path, sizeof path);
  bool small = memory.lengths.size() + memory.entries.size() <= kMemoryMax;
  // Nothing to read while the watch on the cidian's folder saw nothing there.
  if (memory.usable && found && small && memory.stamp.path == path &&
      memory.stamp.variants == (OptPinyinIndexFlag(OPT_QUERY) ? 1 : 0) &&
      FileWatchNewsSince(memory.watch, path) == FILE_WATCH_QUIET)
    return;
  FileWatchMark watch = FileWatchMarkNow(found ? path : nullptr);
  CiTreeStamp now;
  bool usable = CiTreeStampNow(&now);
  if (usable) usable = FileStampSettled(CiTreeFileStamp(now));
  if (usable != memory.usable || !(now == memory.stamp) || !small) {
    ForgetWords();
    memory.usable = usable;
    memory.stamp = std::move(now);
  }
  memory.watch = watch;
}

// The word lengths (bits) that the `count` characters at codePoints begin;
// false when the cidian cannot be read.
bool WordLengthsAt(TreeHandle **cidian, const uint32_t *codePoints, int count, uint32_t *bits, bool *walked = nullptr) {
  Run run(codePoints, count);
  if (memory.usable) {
    auto known = memory.lengths.find(run);
    if (known != memory.lengths.end()) {
      *bits = known->second;
      return true;
    }
  }
  if (walked) *walked = true;
  uint8_t isWord[IL_WORD_LONGEST + 1];
  if (CiWordLengthsCached(cidian, codePoints, count, isWord) == 0) return false;
  *bits = 0;
  for (int n = 2; n <= count; n++)
    if (isWord[n]) *bits |= 1u << n;
  if (memory.usable) memory.lengths.emplace(run, *bits);
  return true;
}

int WordEntries(TreeHandle **cidian, const uint32_t *codePoints, int count, long *positions) {
  Run word(codePoints, count);
  if (memory.usable) {
    auto known = memory.entries.find(word);
    if (known != memory.entries.end()) {
      std::copy(known->second.begin(), known->second.end(), positions);
      return (int)known->second.size();
    }
  }
  int found = CiLookUpWordCached(cidian, codePoints, count, positions, IL_WORD_ENTRIES);
  // A missing cidian is not remembered as a word that has no entries.
  if (memory.usable && (found > 0 || *cidian))
    memory.entries.emplace(word, std::vector<long>(positions, positions + found));
  return found;
}

// The longest cidian word (IL_WORD_LONGEST characters down to 2, or 1 with
// single-character words) among context that holds the pointed character;
// of two as long, the one starting later.  Its entry positions, their count
// (0: none), *start and *length.  Each start is asked once for all the word
// lengths it begins (one walk over the keys sharing its first two
// characters), and only the word chosen has its entries collected.  When
// the cidian had to be opened for that, the starts the next moves along the
// text will ask (those after the pointed character, text and offset) are
// asked too while it is open.
int LongestWordAround(TreeHandle **cidian, const std::vector<uint32_t> &context, int pointed, long *positions,
                      int *start, int *length, const char *text, size_t offset) {
  CheckWordMemory();
  const int size = (int)context.size();
  int bestLength = 0, bestStart = -1;
  bool walked = false;
  for (int s = pointed; s >= 0 && s > pointed - IL_WORD_LONGEST; s--) {
    int most = std::min(IL_WORD_LONGEST, size - s);
    // Only a longer word than the one found can win: a later start came first.
    if (most < 2 || most <= bestLength) continue;
    uint32_t bits = 0;
    if (!WordLengthsAt(cidian, context.data() + s, most, &bits, &walked)) return 0;  // no cidian
    int least = std::max({bestLength + 1, pointed - s + 1, 2});
    for (int n = most; n >= least; n--)
      if (bits & (1u << n)) {
        bestLength = n;
        bestStart = s;
        break;
      }
  }
  if (walked && memory.usable && text) {
    // The runs are gathered as those moves will gather them: up to
    // IL_WORD_LONGEST characters from each start.
    int at = 0;
    std::vector<uint32_t> ahead = Context(text, offset, &at, nullptr, IL_CONTEXT_SIDE + IL_WORD_LONGEST - 1);
    for (int s = at + 1; s <= at + IL_CONTEXT_SIDE && s + 2 <= (int)ahead.size(); s++) {
      uint32_t bits = 0;
      if (!WordLengthsAt(cidian, ahead.data() + s, std::min(IL_WORD_LONGEST, (int)ahead.size() - s), &bits) || !bits)
        continue;
      // The longest word there is the likely one to show: its keys are in the leaf just read.
      int n = IL_WORD_LONGEST;
      while (!(bits & (1u << n))) n--;
      long ignored[IL_WORD_ENTRIES];
      WordEntries(cidian, ahead.data() + s, n, ignored);
    }
  }
  int found = 0;
  if (bestLength > 0) found = WordEntries(cidian, context.data() + bestStart, bestLength, positions);
  if (!found && singleCharWords && pointed < size) {
    bestStart = pointed;
    bestLength = 1;
    found = WordEntries(cidian, context.data() + pointed, 1, positions);
  }
  *start = bestStart;
  *length = bestLength;
  return found;
}

bool DescribeHanzi(const char *text, size_t offset, Disco *disco, double y) {
  int pointed = 0;
  bool edge = false;
  std::vector<uint32_t> context = Context(text, offset, &pointed, &edge);
  if (context.empty()) return false;
  if (edge) {
    std::vector<uint32_t> wider;
    int widerPointed = 0;
    if (RegatherContext(disco, y, text, offset, &wider, &widerPointed)) {
      context.swap(wider);
      pointed = widerPointed;
    }
  }
  TreeHandle *cidian = nullptr;
  // One description keeps both indexes open for all its look-ups.
  ZiIndexCacheFlag(OPT_SET);
  long positions[IL_WORD_ENTRIES];
  int start = 0, length = 0;
  int found = LongestWordAround(&cidian, context, pointed, positions, &start, &length, text, offset);
  CiCloseCached(&cidian);
  if (!found) {
    ZiIndexCacheClose();
    return false;
  }
  wordPositions.assign(positions, positions + found);
  // The pane redraws only for another item: the entry already shown is not read again.
  if (!output && !description.empty() && item == (uint64_t)positions[0] && SameCommandKey()) {
    ZiIndexCacheClose();
    return true;
  }
  std::string s = Summaries(CZY_CIDIAN, positions, found);
  if (PaneHasRows()) {
    for (int i = start; i < start + length; i++) {
      std::string summary;
      if (!CharSummary(context[i], &summary)) continue;
      if (s.size() + summary.size() + IL_ROOM_MIN > IL_DESCRIPTION_SIZE) break;
      s += "\n\xE2\x96\xA1" + summary;  // □
    }
  }
  ZiIndexCacheClose();
  Emit(s, (uint64_t)positions[0]);
  return true;
}

bool DescribePinyinOrEnglish(const char *text, size_t offset) {
  std::string copy;
  text = ShownWords(text, offset, &copy, &offset);
  int length = 0;
  int start = PinyinWordAt(text, (int)offset, &length);
  if (start < 0 || length <= 0) return false;
  std::string word(text + start, (size_t)length);
  if (PinyinIsLikelyWord(word.c_str(), length)) {
    PinyinCode codes[2];
    int end = 0;
    int count = PinyinSplitSyllablesPlain(word.c_str(), codes, 2, &end);
    if (count == 1) {
      char syllable[32];
      PinyinSyllableToText(syllable, codes[0]);
      uint32_t chars[IL_SYLLABLE_CHARS];
      int n = ZiCharsForSyllable(codes[0], chars, IL_SYLLABLE_CHARS);
      std::string s = std::string(syllable) + " " + std::to_string(n > 0 ? n : 0) + " ";
      for (int i = 0; i < n; i++) {
        char c[8];
        Utf8EncodeZ(chars[i], c);
        std::string next = (i ? " / " : "") + std::string(c);
        if (s.size() + next.size() > IL_DESCRIPTION_SIZE - 10) break;
        s += next;
      }
      Emit(s, IL_ITEM_SYLLABLE + codes[0]);
      return true;
    }
    if (count > 1) {
      std::vector<char> plain(word.begin(), word.end());
      plain.resize(word.size() + 1, 0);
      Utf8StripUnderMarks(plain.data(), plain.size());
      long positions[CI_LOOKUP_MAX];
      int found = CiFindByPinyin(plain.data(), positions, CI_LOOKUP_MAX, 1, nullptr);
      std::string s = found > 0 ? Summaries(CZY_CIDIAN, positions, found) : std::string(plain.data());
      Emit(s, Crc16Update(plain.data(), strlen(plain.data()), 0));
      return true;
    }
  }
  // English: the phrase, then fewer words from its end until one is found.
  if (word.size() > 60) word.resize(60);
  while (!word.empty()) {
    long positions[CI_LOOKUP_MAX];
    int found = EngLookUpWord(word.c_str(), positions, CI_LOOKUP_MAX, nullptr);
    if (found > 0) {
      Emit(Summaries(CZY_YINGHAN, positions, found), (uint64_t)positions[0]);
      return true;
    }
    size_t blank = word.find_last_of(' ');
    if (blank == std::string::npos) break;
    word.resize(blank);
  }
  return false;
}

bool DescribeOneChar(uint32_t c, const char *after, bool atCaret) {
  int length = 0;
  int next = *after ? Utf8Decode(after, &length) : 0;
  char buffer[IL_DESCRIPTION_SIZE];
  if (next > 0 && UniIsAccentMark((uint32_t)next)) {
    char second[IL_DESCRIPTION_SIZE];
    InstantLookupDescribeChar(c, buffer, sizeof buffer);
    InstantLookupDescribeChar((uint32_t)next, second, sizeof second);
    Emit(std::string(buffer) + " plus " + second, IL_ITEM_CHAR | c);
    return true;
  }
  bool command = OsCommandKeyDown() != 0;
  // At the caret plain ASCII says nothing, and neither does a line end or
  // a tab the caret stands before.
  if (atCaret && !command && c <= 0x7E) return false;
  if (item == (IL_ITEM_CHAR | c) && !description.empty() && !output && SameCommandKey()) return true;
  InstantLookupDescribeChar(c, buffer, sizeof buffer);
  Emit(buffer, IL_ITEM_CHAR | c);
  return true;
}

}  // namespace

void InstantLookupDescribeChar(uint32_t cp, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  bool command = OsCommandKeyDown() != 0;
  std::string s = command ? Hex(cp) : "";
  std::string summary;
  char name[200];
  if (cp >= 0x3105 && cp <= 0x312D && BopomofoLetterName(cp, name, sizeof name) == KV_OK) {
    s += name;
  } else if (UniIsHanzi(cp) && CharSummary(cp, &summary)) {
    s += summary;
    if (PaneHasRows() && s.size() + IL_ROOM_MIN < size) {
      long positions[IL_WORD_ENTRIES];
      int found = CiLookUpWord(&cp, 1, positions, IL_WORD_ENTRIES);
      if (found > 0) s += "\n\xE2\x96\xA1" + Summaries(CZY_CIDIAN, positions, found);
    }
  } else {
    s += CharTable(cp, command);
  }
  Utf8CopyWhole(buffer, size, s.data(), s.size());
}

void InstantLookupSetBandLinkHover(InstantBandLinkHover hover) { bandLinkHover = hover; }

KVStatus InstantLookupDescribeLink(const char *tag) {
  char value[IL_DESCRIPTION_SIZE];
  if (TagAttrCopy(tag, "gloss", value, sizeof value)) {
    Emit(value, TextIdentity(value));
    return KV_OK;
  }
  if (TagAttrCopy(tag, "cmd", value, sizeof value)) {
    const char *cmd = value[0] == '!' ? value + 1 : value;
    if (strncmp(cmd, "ci ", 3) == 0) {
      char serial[24];
      snprintf(serial, sizeof serial, "%.20s", cmd + 3);
      uint8_t key[DICT_SERIAL_KEY_MAX];
      int length = CiMakeSerialKey(key, sizeof key, serial, (int)strlen(serial));
      KVStatus status;
      long position = length > 0 ? DictLookupKey(key, length, CZY_CIDIAN, nullptr, &status) : -1;
      if (position >= 0) {
        std::string s = Summaries(CZY_CIDIAN, &position, 1);
        if (!s.empty()) {
          Emit(s, (uint64_t)position);
          return KV_OK;
        }
      }
    }
  }
  if (TagAttrCopy(tag, "href", value, sizeof value)) {
    std::string s = strncmp(value, "mailto:", 7) == 0 ? "click to send email"
                    : strncmp(value, "http:", 5) == 0 || strncmp(value, "https:", 6) == 0 ? "click to visit the website"
                                                                                          : value;
    Emit(s, TextIdentity(std::string("href ") + value));
    return KV_OK;
  }
  if (TagFindAttr(tag, "band")) {
    if (bandLinkHover && bandLinkHover(tag, value, sizeof value) == KV_OK) {
      Emit(value, TextIdentity(value));
      return KV_OK;
    }
  } else if (TagAttrCopy(tag, "value", value, sizeof value)) {
    const char *p = value;
    while (*p == '{' || *p == '(' || *p == '[') p++;
    if (*p && InstantLookupDescribeText(nullptr, p, 0, 0, -1) == KV_OK) return KV_OK;
  }
  Emit("Button", TextIdentity("Button"));
  return KV_OK;
}

namespace {

// What a button without a gloss does: the label that follows it on its row
// (up to a tab, a tag or another button), else its command.
std::string ButtonLabel(const char *tag, const char *after) {
  std::string label;
  if (after) {
    for (const char *p = after; *p && *p != '\n' && *p != '\t' && *p != '<' && label.size() < 200;) {
      int size = 0;
      int c = Utf8Decode(p, &size);
      if (size <= 0 || c == (int)UU_TRIANGLE) break;
      label.append(p, (size_t)size);
      p += size;
    }
  }
  while (!label.empty() && label.back() == ' ') label.pop_back();
  while (!label.empty() && label.front() == ' ') label.erase(0, 1);
  if (!label.empty()) return label;
  char value[IL_DESCRIPTION_SIZE];
  if (tag && TagAttrCopy(tag, "cmd", value, sizeof value)) return value[0] == '!' ? value + 1 : value;
  return "";
}

// A link or command button: its own description, else its label or command.
KVStatus DescribeButtonTag(const char *tag, const char *after) {
  char value[IL_DESCRIPTION_SIZE];
  if (!TagAttrCopy(tag, "gloss", value, sizeof value) && !TagFindAttr(tag, "href") &&
      !TagFindAttr(tag, "band") && !TagFindAttr(tag, "value")) {
    std::string label = ButtonLabel(tag, after);
    bool serial = TagAttrCopy(tag, "cmd", value, sizeof value) &&
                  strncmp(value[0] == '!' ? value + 1 : value, "ci ", 3) == 0;
    if (!label.empty() && !serial) {
      Emit(label, TextIdentity("button " + label));
      return KV_OK;
    }
  }
  return InstantLookupDescribeLink(tag);
}

// The length of the markup at p that takes no room on its row (a comment,
// a closing tag, a style, a font, a link without an address) or only blank
// room (centring); else 0.
size_t HiddenTagLength(const char *p) {
  uint32_t n = 0;
  switch (MarkupTagKind(p, &n)) {
    case MK_HIDDEN:
    case MK_STYLE:
    case MK_FONT:
    case MK_BLANK:
      return n;
    default:
      return 0;
  }
}

// A button that opens (hide1) or closes (hide0) the section after it.
KVStatus DescribeSectionButton(const char *tag) {
  char value[IL_DESCRIPTION_SIZE];
  std::string d;
  if (TagAttrCopy(tag, "gloss", value, sizeof value) && value[0])
    d = value;
  else
    d = TagMatch(tag, "hide1") ? "Triangle button: click to show the hidden text"
                               : "Triangle button: click to hide the text that follows";
  Emit(d, TextIdentity(d));
  return KV_OK;
}

// An inline character description, drawn as the character it describes.
KVStatus DescribeCdl(const char *element, size_t length) {
  std::string xml(element, length);
  uint32_t zi = 0xFFFD;  // what is drawn for a description without strokes
  Miaomiao *m = NewMiaomiao();
  if (m && MiaomiaoFromCdlXml(xml.c_str(), m) == KV_OK && MiaomiaoStrokeCount(m) > 0) zi = m->zi;
  if (m) FreeMiaomiao(m);
  if (zi == 0) {  // a description of no encoded character
    Emit("Character description", TextIdentity("cdl"));
    return KV_OK;
  }
  return DescribeOneChar(zi, "", false) ? KV_OK : KV_NOT_OK;
}

// A triangle button "U+EFFF command|": its command.
bool DescribeTriangle(const char *at) {
  const char *p = at + 3;
  std::string command;
  while (*p && *p != '|' && *p != '\n') {
    int size = 0;
    int c = Utf8Decode(p, &size);
    if (size <= 0 || c == (int)UU_TRIANGLE) return false;
    command.append(p, (size_t)size);
    p += size;
  }
  if (*p != '|' || command.empty()) return false;
  Emit(command, TextIdentity("triangle " + command));
  return true;
}

}  // namespace

KVStatus InstantLookupDescribeText(Disco *disco, const char *text, size_t offset, int atCaret, double y) {
  if (!text) return KV_NOT_OK;
  // Its look-ups see the dictionary files as they were when it began.
  FileWatchBatch oneLook;
  size_t length = strlen(text);
  if (offset > length) offset = length;
  const char *at = text + offset;
  int size = 0;
  int a = *at ? Utf8Decode(at, &size) : 0;
  if (a == 0x200B && !shown.reveal) {  // revealed codes show it as a blank
    at += size;
    a = *at ? Utf8Decode(at, &size) : 0;
  }
  bool command = OsCommandKeyDown() != 0;
  if (a == 0x25CE && !command) {
    const char *after = at + size;
    int next = *after ? Utf8Decode(after, &size) : 0;
    if (next != 0 && next != '\n') {
      at = after;
      a = next;
    }
  }
  if (a == 0 && offset > 0) {
    // The character seen before the end: markup that shows nothing is
    // stepped back over.
    size_t end = offset;
    while (shown.tags && !shown.reveal && end > 0 && text[end - 1] == '>') {
      size_t open = std::string_view(text, end - 1).rfind('<');
      if (open == std::string_view::npos || HiddenTagLength(text + open) != end - open) break;
      end = open;
    }
    int before = 0;
    a = end > 0 ? Utf8DecodeBefore(text, end, &before) : 0;
    at = text + end - before;
    if (a > 0) Utf8Decode(at, &size);
  }
  if (a <= 0) return KV_NOT_OK;
  // A blank drawn as a mark with the codes revealed: the blank it stands for.
  if (shown.reveal && IsBlank(a) && OptGlyphFlagA(OPT_QUERY))
    return DescribeOneChar((uint32_t)a, "", atCaret != 0) ? KV_OK : KV_NOT_OK;
  // Tags are the text's markup, not characters, with the Command key held or
  // not: what is described is what the tag shows.  A tag that is no markup,
  // or one in a text whose codes are revealed, shows as its characters.
  bool tags = shown.tags && !shown.reveal;
  uint32_t n = 0;
  int kind = a == '<' && tags ? MarkupTagKind(at, &n) : 0;
  if (kind) {
    size_t open = TagMatch(at, "");  // the opening tag alone
    std::string tag(at, open ? open : n);
    char value[IL_DESCRIPTION_SIZE];
    switch (kind) {
      case MK_HIDDEN:
      case MK_STYLE:
      case MK_FONT:
      case MK_BLANK: {
        // Markup that shows nothing where it stands: what is seen there
        // (and what the caret stands before) is what follows it.
        size_t next = (size_t)(at - text);
        while (size_t hidden = HiddenTagLength(text + next)) next += hidden;
        if (!text[next] || text[next] == '\n') return KV_NOT_OK;
        return InstantLookupDescribeText(disco, text, next, atCaret, y);
      }
      case MK_RULE:
        // A rule: the pane shows nothing (and no longer what it showed).
        Emit("", TextIdentity("<hr>"));
        return KV_OK;
      case MK_BUTTON:
        if (TagMatch(at, "hide0") || TagMatch(at, "hide1")) return DescribeSectionButton(tag.c_str());
        return DescribeButtonTag(tag.c_str(), at + n);
      case MK_QOV:
        return DescribeButtonTag(tag.c_str(), at + n);
      case MK_PICTURE:
        if (!TagAttrCopy(tag.c_str(), "alt", value, sizeof value) &&
            !TagAttrCopy(tag.c_str(), "src", value, sizeof value))
          snprintf(value, sizeof value, "Image tag");
        Emit(value, TextIdentity(value));
        return KV_OK;
      case MK_BIGCHAR:
      case MK_STROKES:
        // A character drawn large or stroke by stroke: that character.
        if (!TagAttrCopy(tag.c_str(), "zi", value, sizeof value) || Utf8CharAt(value) <= 0) return KV_NOT_OK;
        return DescribeOneChar((uint32_t)Utf8CharAt(value), "", false) ? KV_OK : KV_NOT_OK;
      case MK_CDL:
        return DescribeCdl(at, n);
      case MK_CLOCK: {
        // Clicking a clock (re)starts every countdown: say which.
        std::string d;
        if (TagAttrCopy(tag.c_str(), "value", value, sizeof value) && strlen(value) <= kClockValueMax)
          d = std::string(value) + ": ";
        d += ClocksStarted() ? "Click to restart all countdown timers" : "Click to start all countdown timers now";
        if (d.size() > kClockTextMax) d.resize(kClockTextMax);
        Emit(d, TextIdentity(d));
        return KV_OK;
      }
      default:
        break;
    }
  }
  if (a == (int)UU_TRIANGLE && !command && !shown.reveal && DescribeTriangle(at)) return KV_OK;
  // An annotation's choices "{a|b}": the text after the brace.
  if (a == '{' && !command && tags && OptRowFlag(OPT_QUERY)) {
    const char *bar = strchr(at, '|'), *close = strchr(at, '}');
    if (bar && (!close || bar < close) && at[1])
      return InstantLookupDescribeText(disco, at + 1, 0, atCaret, y);
  }
  if (!command) {
    if (UniIsHanzi((uint32_t)a)) {
      if (DescribeHanzi(text, (size_t)(at - text), disco, y)) return KV_OK;
    } else if (DescribePinyinOrEnglish(text, (size_t)(at - text))) {
      return KV_OK;
    }
  }
  return DescribeOneChar((uint32_t)a, at + size, atCaret != 0) ? KV_OK : KV_NOT_OK;
}

namespace {

// InstantLookupDescribeText through the memory of the last text described.
KVStatus DescribeTextOnce(Disco *disco, const std::string &text, size_t offset, int atCaret, double y, Shown how) {
  char settings[160];
  snprintf(settings, sizeof settings, "|%zu|%d|%p|%.2f|%d|%d|%d|%d|%d|%d%d", offset, atCaret, (void *)disco, y,
           OsCommandKeyDown() != 0, OptSimpleForm(OPT_QUERY), OptRowFlag(OPT_QUERY), singleCharWords,
           ClocksStarted() ? 1 : 0, how.reveal, how.tags);
  std::string key = text;
  key += '\0';
  key += settings;
  if (last.valid && last.key == key) {
    description = last.description;
    item = last.item;
    wordPositions = last.positions;
    return last.status;
  }
  // Made anew at every redraw of the pane: a dictionary that cannot be
  // opened is reported by the first description only.
  int passive = DataOpenPassive(OPT_QUERY);
  DataOpenPassive(OPT_SET);
  Shown outer = shown;
  shown = how;
  KVStatus status = InstantLookupDescribeText(disco, text.c_str(), offset, atCaret, y);
  shown = outer;
  if (!passive) DataOpenPassive(OPT_CLEAR);
  last.valid = true;
  last.key = std::move(key);
  last.status = status;
  last.description = description;
  last.item = item;
  last.positions = wordPositions;
  return status;
}

// The text of a display row of a sub-window and its start offset.
// The first kLineRead bytes of a row's text, cut before a tag that would
// reach past them: a tag cut in two would be described as the characters
// it is made of (a row of ten thousand nested tags).
std::string CutOutsideTags(const char *text) {
  size_t length = strnlen(text, kLineRead + 1);
  if (length <= kLineRead) return std::string(text, length);
  size_t z = 0;
  while (z < kLineRead) {
    uint32_t n = 0;
    if (text[z] == '<' && MarkupTagKind(text + z, &n) && n > 1) {
      if (z + n > kLineRead) break;
      z += n;
    } else {
      z++;
    }
  }
  return std::string(text, std::min(z, kLineRead));
}

bool RowText(Wenjian *w, int textRow, std::string *out, uint32_t *start) {
  int64_t offset = LAGet(w, textRow);
  if (offset < 0) return false;
  *start = (uint32_t)offset;
  uint32_t keep = WjPos(w);
  WjSeek(w, (uint32_t)offset);
  StrBuf line;
  StrBufInit(&line);
  bool ok = WjReadLineSpan(w, &line) > 0;
  if (ok) *out = CutOutsideTags(line.data);
  StrBufFree(&line);
  WjSeek(w, keep);
  return ok;
}

// A cell that draws only blank space: a blank, a line end or the tag that
// centres what follows it.  With the codes revealed the tag shows, and so
// do blanks when they are drawn as marks.
bool IsBlankCell(const char *p, bool reveal) {
  int size = 0;
  int c = Utf8Decode(p, &size);
  if (IsBlank(c)) return !(reveal && OptGlyphFlagA(OPT_QUERY));
  return c == '\n' || (c == '<' && !reveal && TagMatch(p, "center"));
}

// With the codes revealed (and blanks drawn as marks) a row that ends its
// line draws a pilcrow after its last cell, where it fits.
bool OverLineEndMark(Disco *disco, const std::string &line, size_t end, double endX, double x, bool reveal) {
  if (!reveal || !OptGlyphFlagA(OPT_QUERY) || end >= line.size() || line[end] != '\n' || x < endX) return false;
  int width = FontDrawCharPlain(disco, '\n');
  return endX + width <= disco->textRightX && x < endX + width;
}

bool PointIn(const KVRect *rect, double x, double y) {
  KVPoint p{x, y};
  return KVPointInRect(&p, rect) != 0;
}

bool DescribeDocumentPoint(OsWin win, double x, double y) {
  Qiang *q = QiangFromOsWin(win);
  Disco *disco = q ? QiangDisco(q) : nullptr;
  if (!disco) return false;
  if (ShowPointInToolbar(disco, x, y)) {
    const char *help = ToolbarHelpText(disco, x, y);
    if (!help) return false;
    Emit(help, TextIdentity(help));
    return true;
  }
  if (QiangInstantLookupFlag(q, OPT_QUERY) && PointIn(QiangInstantLookupRect(q), x, y)) {
    const char *hint = InstantLookupHint(disco);
    Emit(hint, TextIdentity(hint));
    return true;
  }
  if (const char *help = TitlebarHelpText(disco, x, y)) {
    Emit(help, TextIdentity(help));
    return true;
  }
  if (!ShowPointInContent(disco, x, y) || x >= disco->textRightX) return false;
  int row = YRow(disco, y);
  Vindo *v = VVAtRow(disco, row);
  if (!v || row < VVFirstTextRow(v)) return false;
  Wenjian *w = VVWenjian(v);
  std::string line;
  uint32_t start = 0;
  if (!RowText(w, row - VVFirstTextRow(v), &line, &start)) return false;
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  DiscoSetPenX(disco, ShowLineLeft(disco, w, start));
  int n = HitTestParsedLine(disco, w, line.c_str(), offsets, xs);
  size_t offset = line.size(), cellEnd = line.size();
  for (int i = 0; i < n; i++) {
    if (x >= xs[i] && x < xs[i + 1]) {
      offset = offsets[i];
      cellEnd = offsets[i + 1];
      break;
    }
  }
  bool reveal = WjRevealCodes(w, OPT_QUERY) != 0;
  if (offset >= line.size() && OverLineEndMark(disco, line, offsets[n], xs[n], x, reveal))
    return DescribeTextOnce(disco, "\n", 0, 0, y, Shown{reveal, true}) == KV_OK;
  if (offset >= line.size() || IsBlankCell(line.c_str() + offset, reveal)) return false;
  // The upper row of an annotated line shows only the annotations, each
  // above its group: elsewhere it is blank.
  int textRow = row - VVFirstTextRow(v);
  if (LAGet(w, textRow + 1) == (int64_t)start) {
    size_t bar = line.find('|', offset);
    if (line[offset] != '{' || cellEnd <= offset + 1 || bar == std::string::npos || bar + 1 >= cellEnd) return false;
    return DescribeTextOnce(nullptr, line.substr(bar + 1, cellEnd - 1 - (bar + 1)), 0, 0, -1, Shown{reveal, true}) ==
           KV_OK;
  }
  return DescribeTextOnce(disco, line, offset, 0, y, Shown{reveal, true}) == KV_OK;
}

bool DescribeCaret() {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return false;
  uint32_t s = 0, e = 0;
  WjGetSel(w, &s, &e);
  uint32_t keep = WjPos(w);
  std::string text;
  size_t offset = 0;
  if (e > s) {
    WjSeek(w, s);
    for (uint32_t i = 0; i < e - s && i < kLineRead; i++) text += (char)WjGetc(w);
  } else {
    int row = LARowOf(w, s, VVTextRows(v));
    uint32_t start = 0;
    if (row < 0 || !RowText(w, row, &text, &start)) {
      WjSeek(w, keep);
      return false;
    }
    offset = s - start;
  }
  WjSeek(w, keep);
  return DescribeTextOnce(nullptr, text, offset, 1, -1, Shown{WjRevealCodes(w, OPT_QUERY) != 0, true}) == KV_OK;
}

bool AnyPane() {
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    if (QiangInstantLookupFlag(q, OPT_QUERY)) return true;
  return false;
}

}  // namespace

KVStatus InstantLookupDescribePointer() {
  OsWin win = OsWindowUnderMouse();
  char field[kFieldRead];
  uint32_t offset = 0;
  if (win != OSWIN_NULL) {
    double x = 0, y = 0;
    OsGetMouseInWindow(win, &x, &y);
    int kind = OsWinGetCategory(win);
    if (kind == OSWIN_KIND_DOCUMENT && DescribeDocumentPoint(win, x, y)) return KV_OK;
    int flag = 0;
    if (kind == OSWIN_KIND_CHOOSER && ChooserTextAt(win, field, sizeof field, &flag, x) == KV_OK &&
        DescribeTextOnce(nullptr, field, 0, 0, -1, kFieldShown) == KV_OK)
      return KV_OK;
    if (kind == OSWIN_KIND_DIALOG && RoverFieldTextAt(x, y, field, sizeof field, &offset) == KV_OK &&
        DescribeTextOnce(nullptr, field, offset, 0, -1, kFieldShown) == KV_OK)
      return KV_OK;
  }
  // With the candidate chooser open, its current candidate.
  int flag = 0;
  if (ChooserIsOpen() && ChooserCurrentText(field, sizeof field, &flag) == KV_OK)
    return DescribeTextOnce(nullptr, field, 0, 0, -1, kFieldShown);
  // A dialog's field is what the user is typing into: its caret comes first.
  if (RoverCaretText(field, sizeof field, &offset) == KV_OK)
    return DescribeTextOnce(nullptr, field, offset, 1, -1, kFieldShown);
  return DescribeCaret() ? KV_OK : KV_NOT_OK;
}

void InstantLookupDraw(Disco *disco) {
  if (!disco || !DiscoQiang(disco)) return;
  if (paused) {
    InstantLookupDrawEmpty(disco);
    return;
  }
  if (description.empty() && InstantLookupDescribePointer() != KV_OK) {
    item = IL_ITEM_NONE;
    description.clear();
    InstantLookupDrawEmpty(disco);
    return;
  }
  InstantLookupDrawPane(disco, description.c_str());
}

void InstantLookupSetItem(const void *newItem) {
  if (!newItem) {
    description.clear();
    last.valid = false;
    return;
  }
  item = (uint64_t)(uintptr_t)newItem;
}

uint64_t InstantLookupItem() { return item; }

void InstantLookupRefresh() {
  if (paused || !AnyPane()) return;
  uint64_t before = item;
  std::string old = description;
  if (InstantLookupDescribePointer() != KV_OK) {
    item = IL_ITEM_NONE;
    description.clear();
  }
  // The same item described the same way: nothing to redraw.  (The same
  // character is described anew when the Command key changes: its code
  // comes and goes.)
  if (item == before && before != IL_ITEM_NONE && (description.empty() || description == old)) {
    if (description.empty()) description = old;
    return;
  }
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    if (QiangInstantLookupFlag(q, OPT_QUERY)) OsWinInvalidateRect(QiangOsWin(q), QiangInstantLookupRect(q));
}

int InstantLookupPause(int op) {
  // A pause comes before a dictionary entry is saved or a job runs: what
  // was remembered and the files kept open go.
  if (op != OPT_QUERY) {
    last.valid = false;
    ForgetWords();
    DictCloseKeptFiles();
    if (op == OPT_SET) TreeCloseIdle();
  }
  return OptFlagOp(&paused, op);
}
int InstantLookupSingleCharWords(int op) { return OptFlagOp(&singleCharWords, op); }

void InstantLookupDescribe(const char *text, Wenjian *document) {
  if (!text || !document) return;
  int wasPaused = paused;
  paused = 0;
  output = document;
  InstantLookupDescribeText(nullptr, text, 0, 0, -1);
  output = nullptr;
  paused = wasPaused;
  item = IL_ITEM_NONE;
}

const char *InstantLookupDescription() { return description.c_str(); }

int InstantLookupWordPositions(const long **positions) {
  if (positions) *positions = wordPositions.data();
  return (int)wordPositions.size();
}

void InstantLookupResetForTest() {
  paused = 0;
  singleCharWords = 0;
  description.clear();
  item = IL_ITEM_NONE;
  output = nullptr;
  wordPositions.clear();
  last = Described();
  shown = Shown();
  ForgetWords();
}
