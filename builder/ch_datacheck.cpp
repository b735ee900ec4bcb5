// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datacheck.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "builder/ch_databuild.h"
#include "builder/ch_dataeng.h"
#include "builder/ch_datasrc.h"
#include "core/ch_fileutil.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "textmodel/ch_w.h"

namespace {

constexpr size_t kRecordText = 4 * DB_REC_MAX_LENGTH + 1;  // a coded record never decodes to more
constexpr size_t kZidianMin = 40000;                      // character entries of the full data
constexpr size_t kMostUsedCount = 3000;
constexpr size_t kBopomofoLines = 425;                    // every toneless syllable once
// The frequency file is read as a table of two-byte values indexed from the first of these code
// points; CheckMostUsed takes characters outside the range as having the value 0.
constexpr uint32_t kZifreqFirst = 0x4E00, kZifreqLast = 0x9FA5;

// One dictionary's data as ReadRecords leaves it for the later checks. `records` is keyed by the
// offset at which a record starts, the same number a tree item holds, so a key is resolved by
// looking its item up here. firstBad stays -1 while no record has failed.
struct Dictionary {
  std::string name;
  int kind;
  std::map<long, std::string> records;  // start -> decoded text
  long oversized = 0, undecodable = 0, firstBad = -1;
};

// Without a newline, find gives npos and substr returns the whole text, so a one-line or empty
// entry needs no case of its own.
std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// Each call files its line under exactly one of the two lists, so a check states its outcome and
// its counts in the same line whether it passes or fails.
void Report(DataCheckResult *r, bool ok, const std::string &line) { (ok ? r->passed : r->failed).push_back(line); }

// Every record of the data file, decoded; false when the file does not open.
bool ReadRecords(const std::string &path, Dictionary *d) {
  FILE *data = fopen(path.c_str(), "rb");
  if (!data) return false;
  long at = DictDataStart(data), end = KVFileLength(data);
  std::string text(kRecordText, '\0');
  while (at >= 0 && at < end) {
    long length = 0;
    // The length is what leads to the next record. When it cannot be read, or is zero, the walk
    // has nowhere to go on from, so it counts one undecodable record and stops.
    if (fseek(data, at, SEEK_SET) != 0 || DbRecReadLength(data, &length) != KV_OK || length == 0) {
      d->undecodable++;
      if (d->firstBad < 0) d->firstBad = at;
      break;
    }
    // Taken straight after the length is read, as the step to the next record is counted from the
    // body and not from the record's start.
    long body = ftell(data);
    // A stretch with a negative length is not decoded or counted; it is only stepped over by its
    // size.
    if (length > 0) {
      DbRecTarget target;
      DbRecTargetBuffer(&target, text.data(), text.size(), -1);
      uint8_t flags[DB_REC_FLAG_BYTES] = {};
      if (DbRecRead(&target, data, at, flags) == KV_OK) {
        d->records[at] = std::string(text.data(), target.used);
      } else {
        // Unlike a bad length, a body that does not decode leaves the walk intact: the record is
        // counted and the next one is still found from the length.
        d->undecodable++;
        if (d->firstBad < 0) d->firstBad = at;
      }
      // The limit itself already counts as oversized, and so does a long record whose text did not
      // decode.
      if (length >= DATA_ENTRY_CODED_MAX) d->oversized++;
    }
    // The position moves by the length's magnitude: a body at 104 with length -40 leads to 144,
    // the same as one with length 40.
    at = body + (length < 0 ? -length : length);
  }
  fclose(data);
  return true;
}

// The keys of the tree: items that are not record starts, serial keys, and
// for the character dictionary the characters of its entries.
void CheckKeys(const std::string &path, const Dictionary &d, DataCheckResult *r) {
  TreeHandle *tree = TreeOpenRead(path.c_str());
  if (!tree) {
    Report(r, false, d.name + ": cannot open " + path);
    return;
  }
  long keys = 0, strays = 0;
  std::string firstStray;
  std::map<std::string, int> serials;
  std::set<uint32_t> characters;             // zidian: characters with a type-1 key
  std::vector<std::pair<uint32_t, std::string>> charItems;  // zidian: packed items of types 2-4
  uint32_t item = 0;
  int f;
  // The results 1, 2 and 3 all mean that the tree stands on a key; another value ends the walk,
  // and -1 is reported as a failure below.
  for (f = TreeHead(tree, &item); f == 1 || f == 2 || f == 3; f = TreeNext(tree, &item)) {
    uint8_t key[TREE_KEY_MAX];
    int n = TreeKeyLenOrZero(tree);
    if (n <= 0 || TreeKey(tree, key, sizeof key) != 1) {
      // A key that cannot be read is turned into the walk's own error value, so that both failures
      // share one report.
      f = -1;
      break;
    }
    if (key[0] == 0x00 || key[0] >= 0xFE) continue;  // identity header, free lists
    keys++;
    // In the character dictionary only the ZI_KEY_CHAR keys hold record offsets. The items of its
    // other keys have a character packed into them and must not be looked up among the records.
    bool packed = d.kind == CZY_ZIDIAN && key[0] != ZI_KEY_CHAR;
    if (packed) {
      // Set aside until the walk is over, because the set of characters they are checked against
      // is complete only then.
      charItems.push_back({item, DataHexBytes(key, size_t(n))});
      continue;
    }
    if (d.kind == CZY_ZIDIAN) {
      int cp = ZiKeyChar(key, n);
      if (cp > 0) characters.insert(uint32_t(cp));
    }
    // The type byte is dropped, so what is counted is the serial itself; CheckKeys expects each
    // serial once.
    if (d.kind != CZY_ZIDIAN && key[0] == CI_KEY_SERIAL) serials[std::string(reinterpret_cast<char *>(key + 1), size_t(n - 1))]++;
    // For every key that gets here the item must be the start of a record that was decoded. A key
    // to a record ReadRecords could not decode is therefore a stray too.
    if (!d.records.count(long(item))) {
      if (!strays) firstStray = DataHexBytes(key, size_t(n)) + " -> " + std::to_string(item);
      strays++;
    }
  }
  // The tree's error text is asked for while the handle is still open; the close comes after the
  // report on this path.
  if (f == -1) {
    char why[200];
    Report(r, false, d.name + ": " + path + " cannot be walked: " + TreeErrorText(tree, why, sizeof why));
    TreeClose(tree);
    return;
  }
  TreeClose(tree);
  // A packed item is good when its character has a ZI_KEY_CHAR key of its own. Failures go into
  // the same stray count as the offsets, so the report covers both sorts of key.
  for (const auto &[packedItem, hex] : charItems)
    if (!characters.count(ZiItemChar(packedItem))) {
      if (!strays) firstStray = hex + " -> character " + std::to_string(ZiItemChar(packedItem));
      strays++;
    }
  Report(r, strays == 0,
         d.name + ": " + std::to_string(keys) + " keys, " + std::to_string(strays) + " pointing at no entry" +
             (strays ? " (first: " + firstStray + ")" : ""));
  // The serial comparison below applies to the two word dictionaries, as no serials are gathered
  // for the character dictionary.
  if (d.kind == CZY_ZIDIAN) return;
  long repeated = 0;
  std::string firstRepeated;
  for (const auto &[serial, count] : serials)
    if (count > 1 && !repeated++) firstRepeated = serial;
  // There must be as many different serials as records, and none used twice: three records with
  // the serials A, A and B give two different serials and one repeated, and fail on both counts.
  bool ok = serials.size() == d.records.size() && repeated == 0;
  Report(r, ok,
         d.name + ": " + std::to_string(serials.size()) + " serial keys for " + std::to_string(d.records.size()) +
             " entries" + (repeated ? ", " + std::to_string(repeated) + " repeated (first: " + firstRepeated + ")" : ""));
}

// Both bounds are allowed values. SIZE_MAX as `high` means no upper limit and changes the wording
// of the expectation to "at least".
void CheckRange(DataCheckResult *r, const std::string &what, size_t count, size_t low, size_t high) {
  std::string expected = high == SIZE_MAX ? "at least " + std::to_string(low)
                                          : std::to_string(low) + " to " + std::to_string(high);
  Report(r, count >= low && count <= high, what + ": " + std::to_string(count) + " (expected " + expected + ")");
}

// The text cut to at most `bytes` without splitting a character.
std::string Shortened(const std::string &text, size_t bytes) {
  // A text that fits is returned as it is, without the ellipsis.
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) bytes--;
  // The loop above has moved `bytes` back to the start of a character: "中国" cut at 4 lands inside
  // 国, goes back to 3 and gives "中…". The ellipsis is added after the cut, so the result can be
  // three bytes longer than the limit.
  return text.substr(0, bytes) + "…";
}

// Every character entry must pass the entry check its keys come from.
void CheckZidianEntries(const std::string &k4db, const Dictionary &d, DataCheckResult *r) {
  // Opened once and handed to the check of each entry, then closed after the loop if it was
  // opened.
  FILE *frequency = fopen((k4db + "/zifreq.kivarobin").c_str(), "rb");
  long failed = 0;
  std::string first;
  for (const auto &[at, text] : d.records) {
    Wenjian *w = WjNew();
    ZiKeyRecord record;
    ZiKeyRecordInit(&record);
    // A buffer that cannot be made or filled gives the entry a memory error instead of skipping
    // it, so it counts as failed and the total stays right.
    KVStatus s = w && WjAppendStr(w, text.c_str()) == KV_OK ? ZiCheckEntry(w, frequency, &record) : KV_ERR_MEM_FULL;
    if (w) WjFree(w);
    // The post-increment counts each failure but lets only the first one into the block, which is
    // where the message is taken, before the next entry is checked. The same idiom picks the
    // "first" example in the checks further down.
    if (s != KV_OK && !failed++) {
      const char *why = DictEntryErrorText();
      first = FirstLine(text) + (why && *why ? std::string(" (") + why + ")" : "");
    }
  }
  if (frequency) fclose(frequency);
  Report(r, failed == 0,
         "zidian: " + std::to_string(d.records.size() - size_t(failed)) + " of " + std::to_string(d.records.size()) +
             " entries pass the entry check" + (failed ? "; first failing: " + first : ""));
}

// The entry a key leads to (the first key at or after `key` that starts
// with it); "" when none.
std::string EntryByKey(const std::string &treePath, const Dictionary &d, const uint8_t *key, int length) {
  // The tree is opened and closed within each call. A tree that does not open gives the same empty
  // text as a key that is not found, and the caller's comparison then fails.
  TreeHandle *tree = TreeOpenRead(treePath.c_str());
  if (!tree) return "";
  uint32_t item = 0;
  std::string out;
  int f = TreeFind(tree, key, length, &item);
  uint8_t found[TREE_KEY_MAX];
  // The search may stop at a key that merely follows the one asked for, so the key found is read
  // back and its leading bytes compared. The length test comes first, as a shorter key could not
  // start with the one sought.
  if ((f == 1 || f == 2 || f == 3) && TreeKeyLenOrZero(tree) >= length && TreeKey(tree, found, sizeof found) == 1 &&
      memcmp(found, key, size_t(length)) == 0) {
    // The item is trusted only as far as it names a decoded record; otherwise the result stays
    // empty.
    auto it = d.records.find(long(item));
    if (it != d.records.end()) out = it->second;
  }
  TreeClose(tree);
  return out;
}

// The two files must agree on rank: the k-th character of the most-used list must have the value k
// in the frequency file. Both are read whole first, and if either cannot be opened the check fails
// and stops there.
void CheckMostUsed(const std::string &library, int full, DataCheckResult *r) {
  std::string list, freq;
  for (auto [path, out] : {std::pair{library + "/Text/mostused.kivaro", &list},
                           std::pair{library + "/K4DB/zifreq.kivarobin", &freq}}) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
      Report(r, false, "cannot read " + path);
      return;
    }
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    fclose(f);
  }
  size_t k = 0, wrong = 0;
  std::string first;
  for (const char *p = list.c_str(); *p;) {
    int used = 0;
    int cp = Utf8Decode(p, &used);
    // A decoder step of no bytes would keep the loop at the same place for ever, so it ends the
    // reading.
    if (used <= 0) break;
    p += used;
    // Line breaks only lay the list out and take no place in the ranking.
    if (cp == '\n') continue;
    k++;
    // Two bytes per character, high byte first: 中, U+4E2D, is 0x2D places in and has its value at
    // bytes 90 and 91. For a character below the range the subtraction wraps, but the range tests
    // below stand before any use of the result as an index.
    size_t at = (uint32_t(cp) - kZifreqFirst) * 2;
    uint16_t value = cp >= int(kZifreqFirst) && cp <= int(kZifreqLast) && at + 1 < freq.size()
                         ? uint16_t(uint8_t(freq[at]) << 8 | uint8_t(freq[at + 1]))
                         : 0;
    // Places count from 1, so the 0 given to a character outside the table can never pass for a
    // right value.
    if (value != k && !wrong++) first = std::to_string(k) + " has " + std::to_string(value);
  }
  // A partial library may have a list of any length as long as its ranks agree; the full one must
  // have exactly kMostUsedCount characters.
  bool ok = wrong == 0 && (!full || k == kMostUsedCount);
  Report(r, ok, "mostused: " + std::to_string(k) + " characters, " + std::to_string(wrong) +
                    " whose frequency value is not their place" + (wrong ? " (first: " + first + ")" : ""));
}

// A line counts as well formed when it has an equals sign, so a blank line is malformed. The
// number of lines is held to kBopomofoLines only for the full data.
void CheckBopomofo(const std::string &text, int full, DataCheckResult *r) {
  FILE *f = fopen((text + "/bopomofo.kivaro").c_str(), "rb");
  if (!f) {
    Report(r, false, "cannot read bopomofo.kivaro");
    return;
  }
  size_t lines = 0, malformed = 0;
  char line[256];
  // The buffer holds 255 characters of a line; a longer one would be read in pieces and each piece
  // counted as a line.
  while (fgets(line, sizeof line, f)) {
    lines++;
    if (!strchr(line, '=')) malformed++;
  }
  fclose(f);
  Report(r, malformed == 0 && (!full || lines == kBopomofoLines),
         "bopomofo: " + std::to_string(lines) + " lines, " + std::to_string(malformed) + " malformed");
}

// The entry's lines.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  // The rest after the last newline is added only when there is some: "a\n\nb\n" gives "a", "" and
  // "b". Blank lines inside an entry are kept, one after the final newline is not made up.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// A definition band: "df" with an optional sense digit.
bool IsDefinition(const std::string &line) {
  // At most one digit is skipped here, while BandContent skips any number of them.
  size_t at = !line.empty() && line[0] >= '0' && line[0] <= '9' ? 1 : 0;
  return line.compare(at, 5, "df   ") == 0;
}

// Part-of-speech labels and rare marks of the cidian and yinghan: no reading
// with two bound-form bands, no entry whose definitions are all rare-marked
// (the abridged display would show it empty), and the labels of a few
// entries that once went wrong.
void CheckLabels(std::map<std::string, Dictionary> &dicts, int full, DataCheckResult *r) {
  // The name is looked up with count before the map is indexed, as indexing a missing name would
  // add an empty dictionary that the later checks would take for a loaded one.
  if (dicts.count("cidian")) {
    long twoBound = 0, allRare = 0;
    std::string firstTwo, firstRare;
    int xingSeen = 0, xingLabelled = 0;
    for (const auto &[at, text] : dicts["cidian"].records) {
      std::vector<std::string> lines = Lines(text);
      int bound = 0, definitions = 0, rare = 0;
      bool inBound = false;
      std::string reading = lines.empty() ? "" : lines[0];  // without homograph digits and star
      // When the line has digits only, the search gives npos and the erase empties the reading,
      // which the next line then guards against.
      reading.erase(0, reading.find_first_not_of("0123456789"));
      if (!reading.empty() && reading.back() == '*') reading.pop_back();
      // The reading and the character must both match exactly, so other readings of 行 and words
      // beginning with it are left out of the count.
      bool xing = lines.size() > 1 && reading == "xíng" && lines[1] == "char   行";
      for (const std::string &line : lines) {
        // A part-of-speech band governs the lines after it until the next such band, so the flag
        // is set anew at each one and tells whether a definition stands under "b.f.".
        if (line.rfind("ps   ", 0) == 0) inBound = line == "ps   b.f.";
        if (line == "ps   b.f.") bound++;
        if (IsDefinition(line)) {
          definitions++;
          if (line.find("df   @{") != std::string::npos) rare++;
          if (xing && (line.find("capable; competent") != std::string::npos ||
                       line.find("all right; OK!") != std::string::npos)) {
            xingSeen++;
            if (inBound) xingLabelled++;
          }
        }
      }
      if (bound > 1 && !twoBound++) firstTwo = FirstLine(text);
      // An entry without definitions has zero of both counts, which would compare equal; the first
      // test keeps it from being taken for all rare.
      if (definitions > 0 && rare == definitions && !allRare++) firstRare = FirstLine(text);
    }
    Report(r, twoBound == 0,
           "cidian: " + std::to_string(twoBound) + " entries with two bound-form bands" +
               (twoBound ? " (first: " + firstTwo + ")" : ""));
    Report(r, allRare == 0,
           "cidian: " + std::to_string(allRare) + " entries whose definitions are all rare-marked" +
               (allRare ? " (first: " + firstRare + ")" : ""));
    // Data that lacks these senses is not failed for it unless it is meant to be full. Once one of
    // them turns up, both must be there and neither under a bound-form band.
    if (full || xingSeen)
      Report(r, xingSeen == 2 && xingLabelled == 0,
             "cidian: 行 xíng's free senses: " + std::to_string(xingSeen) + " found, " + std::to_string(xingLabelled) +
                 " labelled bound forms");
  }
  if (dicts.count("yinghan")) {
    int hair = 0, numeral = 0;
    for (const auto &[at, text] : dicts["yinghan"].records)
      if (FirstLine(text) == "hair") {
        hair++;
        // The newlines on both sides make the match a whole line, so a label that merely begins
        // with "num." does not count.
        numeral += text.find("\nps   num.\n") != std::string::npos;
      }
    // The headword must have exactly one entry; a second "hair" fails the check as a missing one
    // does.
    if (full || hair)
      Report(r, hair == 1 && numeral == 0,
             "yinghan: \"hair\" " + std::string(hair ? "found" : "missing") + ", " +
                 (numeral ? "with" : "without") + " a numeral band");
  }
}

// The content of a band line "[digits]name   content" when its name is one
// of `names`, else NULL.
const char *BandContent(const std::string &line, std::initializer_list<const char *> names) {
  // Sense digits of any length are skipped. A line that is empty or all digits has no name and
  // gives NULL.
  size_t at = line.find_first_not_of("0123456789");
  if (at == std::string::npos) return nullptr;
  for (const char *name : names) {
    size_t n = strlen(name);
    // The three spaces are part of the match, so "see" does not match a "seealso" band. For "2see
    // 中国" the name starts at 1 and the content at 1 + 3 + 3 = 7. The pointer returned runs into
    // `line` itself and holds only while that string lives unchanged.
    if (line.compare(at, n, name) == 0 && line.compare(at + n, 3, "   ") == 0) return line.c_str() + at + n + 3;
  }
  return nullptr;
}

// Brackets ( （ [ against ) ） ]: false when one closes unopened or one
// stays open.
bool Balanced(const std::string &text) {
  // One depth serves all three kinds of bracket, so a full-width one may close an ASCII one. The
  // order counts: "a)b(" fails at its first bracket though the numbers are equal.
  int depth = 0;
  for (uint32_t c : DataCodePoints(text)) {
    if (c == '(' || c == 0xFF08 || c == '[') depth++;
    else if ((c == ')' || c == 0xFF09 || c == ']') && --depth < 0) return false;
  }
  return depth == 0;
}

// The forms a "char" band names: "发[髮/發]" -> 发 髮 發, "中国[-國]" -> 中国 中國.
std::vector<std::string> CharBandForms(const std::string &band) {
  size_t open = band.find('[');
  std::string simple = band.substr(0, open);
  // The simple form is always the first element, which callers rely on when they take forms[0],
  // even for a band without brackets.
  std::vector<std::string> forms{simple};
  if (open == std::string::npos) return forms;
  std::vector<uint32_t> s = DataCodePoints(simple);
  std::string inside = band.substr(open + 1, band.rfind(']') - open - 1);
  size_t start = 0;
  // The bound is inclusive so that the piece after the last slash is handled too; the start then
  // moves past the end and stops the loop.
  while (start <= inside.size()) {
    size_t slash = inside.find('/', start);
    if (slash == std::string::npos) slash = inside.size();
    std::vector<uint32_t> f = DataCodePoints(inside.substr(start, slash - start));
    // A hyphen alone stands for the whole simple form, however many characters that has.
    if (f.size() == 1 && f[0] == '-') f = s;
    // Otherwise a hyphen stands for the character at the same place, which makes sense only when
    // both forms are equally long: in "中国[-國]" the hyphen at place 0 becomes 中. A form of another
    // length is kept as written.
    if (f.size() == s.size())
      for (size_t i = 0; i < f.size(); i++)
        if (f[i] == '-') f[i] = s[i];
    if (!f.empty()) forms.push_back(DataUtf8(f));
    start = slash + 1;
  }
  return forms;
}

// The reading of a cidian entry's first line: homograph digits and star dropped.
std::string EntryReading(const std::string &firstLine) {
  std::string reading = firstLine;
  reading.erase(0, reading.find_first_not_of("0123456789"));
  if (!reading.empty() && reading.back() == '*') reading.pop_back();
  return reading;
}

// Cross-references, gloss brackets, numbered pinyin, word-class labels and
// the classes of English-Chinese items made from single characters.
void CheckText(std::map<std::string, Dictionary> &dicts, int full, DataCheckResult *r) {
  // "See see": a reference band whose content repeats the display's "See".
  long seeSee = 0;
  std::string firstSeeSee;
  for (const char *name : {"cidian", "yinghan"}) {
    if (!dicts.count(name)) continue;
    for (const auto &[at, text] : dicts[name].records)
      for (const std::string &line : Lines(text)) {
        const char *content = BandContent(line, {"see", "seealso", "seep", "hh", "j", "k", "z", "e"});
        // The space after the word is compared as well, so a reference to a headword such as
        // "seed" is not counted.
        if (content && (strncmp(content, "see ", 4) == 0 || strncmp(content, "See ", 4) == 0) && !seeSee++)
          firstSeeSee = line;
      }
  }
  Report(r, seeSee == 0,
         "cidian, yinghan: " + std::to_string(seeSee) + " references that read \"See see\"" +
             (seeSee ? " (first: " + firstSeeSee + ")" : ""));

  // Numbered pinyin ("bia1") in any stored text.  Cantonese romanisation
  // (the "#y" lines, text that names Cantonese or Jyutping) is no pinyin;
  // "{verb1}" is a placeholder.
  long numbered = 0;
  std::string firstNumbered;
  for (auto &[name, d] : dicts)
    for (const auto &[at, text] : d.records)
      for (const std::string &line : Lines(text)) {
        if (line.compare(0, 3, "#y ") == 0 || line.find("Cantonese") != std::string::npos ||
            line.find("Jyutping") != std::string::npos || line.find("Cant.") != std::string::npos)
          continue;
        for (size_t i = 0; i < line.size(); i++) {
          auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
          auto alnum = [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; };
          // A run of letters is tested only from the start of a word, and not right after an
          // opening brace. A word with a capital in front is passed over whole, since its later
          // letters follow a letter or digit.
          if (!lower(line[i]) || (i > 0 && (alnum(line[i - 1]) || line[i - 1] == '{'))) continue;
          size_t j = i;
          while (j < line.size() && lower(line[j])) j++;
          // The run must be followed by one digit from 1 to 5 that ends the word: "bia1" counts,
          // while "b2b" does not because a letter follows the digit.
          if (j < line.size() && line[j] >= '1' && line[j] <= '5' && (j + 1 >= line.size() || !alnum(line[j + 1])) &&
              !numbered++)
            firstNumbered = name + ": " + line.substr(i, j + 1 - i) + " in " + Shortened(line, 100);
          // Goes on from the end of the run, so its inner letters are not looked at again.
          i = j;
        }
      }
  Report(r, numbered == 0,
         "all dictionaries: " + std::to_string(numbered) + " numbered pinyin syllables" +
             (numbered ? " (first: " + firstNumbered + ")" : ""));

  // What follows compares the other dictionaries with the cidian or checks the cidian itself, so
  // without it there is nothing to compare with.
  if (!dicts.count("cidian")) return;
  // Per headword form: whether some definition of its entries has an
  // unbalanced bracket (a gloss cut from it may keep one).
  std::map<std::string, bool> sourceUnbalanced;
  // (English headword, "pinyin [X]") -> the classes the cidian gives the senses of single characters.
  std::map<std::pair<std::string, std::string>, std::set<std::string>> expected;
  // A pair counts as found when an entry with this simple form and reading has at least one
  // part-of-speech band, whatever the label says.
  struct Label {
    const char *character, *reading;
    int found = 0;
  } labels[] = {{"了", "le"}, {"中", "zhōng"}, {"为", "wèi"}, {"发", "fā"}, {"只", "zhǐ"}};
  for (const auto &[at, text] : dicts["cidian"].records) {
    std::vector<std::string> lines = Lines(text);
    if (lines.size() < 2 || lines[1].compare(0, 7, "char   ") != 0) continue;
    std::vector<std::string> forms = CharBandForms(lines[1].substr(7));
    std::string reading = EntryReading(lines[0]);
    bool single = DataCodePoints(forms[0]).size() == 1;
    bool unbalanced = false, labelled = false;
    std::string ps;
    // One pass over the entry collects the current label, the bracket state of its definitions
    // and, for single characters, the classes expected in the yinghan. The label in `ps` holds
    // until the next "ps" band.
    for (const std::string &line : lines) {
      if (const char *p = BandContent(line, {"ps"})) {
        ps = p;
        labelled = true;
      }
      const char *df = BandContent(line, {"df"});
      if (!df) continue;
      // Placed before the test for rare marks, so a marked definition and those of longer words
      // count here as well, though they add nothing to `expected`.
      unbalanced |= !Balanced(df);
      if (!single || df[0] == '@') continue;
      std::string content = df;
      size_t start = 0;
      while (start <= content.size()) {
        size_t end = content.find(';', start);
        if (end == std::string::npos) end = content.size();
        int verb = 0;
        std::string head = DataEngHeadword(content.substr(start, end - start), &verb);
        start = end + 1;
        // The key is built in the form the yinghan items have, such as "fā [发]", so that it can be
        // looked up by plain comparison. A gloss recognised as a verb is expected under "v."
        // whatever its band says. The value is a set because several senses can lead to the same
        // key with different classes.
        if (!head.empty()) expected[{head, reading + " [" + forms[0] + "]"}].insert(verb ? "v." : DataEngClassOfLabel(ps));
      }
    }
    // Joined with what is already there, since one form can belong to several entries and a single
    // unbalanced one is enough.
    for (const std::string &f : forms) sourceUnbalanced[f] = sourceUnbalanced[f] || unbalanced;
    for (Label &l : labels)
      if (forms[0] == l.character && reading == l.reading && labelled) l.found++;
  }
  int present = 0;
  std::string missing;
  for (const Label &l : labels) {
    if (l.found) present++;
    else missing += std::string(missing.empty() ? "" : ", ") + l.character + " " + l.reading;
  }
  if (full)
    Report(r, present == 5,
           "cidian: " + std::to_string(present) + " of 5 word-class labels present (了 le, 中 zhōng, 为 wèi, 发 fā, 只 zhǐ)" +
               (missing.empty() ? "" : "; missing: " + missing));

  if (dicts.count("zidian")) {
    // Glosses ‘…’ of the top lines: the source is the word before the quote
    // when one stands there, else the entry's character and its forms.
    long glosses = 0, unbalanced = 0, fromSource = 0;
    std::string first;
    for (const auto &[at, text] : dicts["zidian"].records) {
      std::string top = FirstLine(text);
      // Four bytes are the longest UTF-8 character, so the cut holds the first character whole;
      // whatever follows it in the cut is ignored.
      std::string character = DataUtf8(DataCodePoints(top.substr(0, 4))[0]);
      std::vector<std::string> own{character};
      // The forms after "(F" and "(S" join the character itself as possible sources: for "发
      // [fā](F發) ‘to send out’" the list is 发 and 發.
      for (size_t mark = top.find("(F"); mark != std::string::npos; mark = top.find("(F", mark + 2))
        own.push_back(DataUtf8(DataCodePoints(top.substr(mark + 2, 4))[0]));
      for (size_t mark = top.find("(S"); mark != std::string::npos; mark = top.find("(S", mark + 2))
        own.push_back(DataUtf8(DataCodePoints(top.substr(mark + 2, 4))[0]));
      const std::string open = "\xE2\x80\x98", close = "\xE2\x80\x99";
      for (size_t q = top.find(open); q != std::string::npos; q = top.find(open, q + 1)) {
        size_t e = top.find(close, q);
        if (e == std::string::npos) break;
        // Each curly quote is three bytes in UTF-8, which is why 3 is added to the start and taken
        // from the length.
        std::string gloss = top.substr(q + 3, e - q - 3);
        glosses++;
        if (Balanced(gloss)) continue;
        unbalanced++;
        // The word before the gloss is the stretch between the space just before the quote, if
        // there is one, and the space before that.
        size_t wordEnd = q > 0 && top[q - 1] == ' ' ? q - 1 : q;
        size_t wordStart = top.rfind(' ', wordEnd ? wordEnd - 1 : 0);
        std::string word = wordStart == std::string::npos ? "" : top.substr(wordStart + 1, wordEnd - wordStart - 1);
        std::vector<uint32_t> cps = DataCodePoints(word);
        // Only a word made wholly of hanzi is taken as the source. In "发 [fā](F發) ‘to send out’"
        // the stretch before the quote is "[fā](F發)", so the entry's own forms are used instead.
        bool isWord = !cps.empty() && std::all_of(cps.begin(), cps.end(), [](uint32_t c) { return UniIsHanzi(c); });
        bool source = false;
        // A word the cidian does not have reads as false here, so its unbalanced gloss counts as
        // one without a source.
        if (isWord) source = sourceUnbalanced[word];
        else
          for (const std::string &f : own) source = source || sourceUnbalanced[f];
        if (source) fromSource++;
        else if (first.empty()) first = character + " " + Shortened(gloss, 80);
      }
    }
    // Unbalanced glosses are accepted as long as each goes back to a source that is unbalanced
    // too; the check fails on the difference, not on their number.
    Report(r, unbalanced == fromSource,
           "zidian: " + std::to_string(unbalanced) + " of " + std::to_string(glosses) +
               " glosses with unbalanced brackets, " + std::to_string(unbalanced - fromSource) +
               " of them not from a source that has them" + (first.empty() ? "" : " (first: " + first + ")"));
  }

  if (dicts.count("yinghan")) {
    long items = 0, wrong = 0;
    std::string firstWrong;
    for (const auto &[at, text] : dicts["yinghan"].records) {
      std::vector<std::string> lines = Lines(text);
      if (lines.empty()) continue;
      std::string ps;
      for (const std::string &line : lines) {
        if (const char *p = BandContent(line, {"ps"})) ps = p;
        const char *df = BandContent(line, {"df"});
        if (!df) continue;
        std::string content = df;
        size_t start = 0;
        while (start < content.size()) {
          size_t end = content.find("; ", start);
          if (end == std::string::npos) end = content.size();
          std::string item = content.substr(start, end - start);
          start = end + 2;
          size_t open = item.rfind(" [");
          // The item must end in one bracketed character. In "fā [发]" the bracket's space is at
          // byte 3 of 9, so three bytes from 5 on are taken, which is 发 without the closing
          // bracket. Items for longer words are left out.
          if (open == std::string::npos || DataCodePoints(item.substr(open + 2, item.size() - open - 3)).size() != 1)
            continue;
          auto it = expected.find({lines[0], item});
          if (it == expected.end()) continue;  // a sense the cidian does not show as a definition
          items++;
          // Any one of the classes gathered for this headword and item will do, as the item alone
          // does not tell which sense it came from.
          if (!it->second.count(ps) && !wrong++) firstWrong = lines[0] + ": " + ps + " " + item;
        }
      }
    }
    Report(r, wrong == 0,
           "yinghan: " + std::to_string(items) + " items from single characters, " + std::to_string(wrong) +
               " not in the class of their source sense" + (wrong ? " (first: " + firstWrong + ")" : ""));
  }
}

// The source's own markup where the cidian shows it as the program's: no
// "CL:" left in a gloss (the measure-word band holds them), no "T|S" pair
// (the forms are written "S(T)"), no placeholder reading "xx", no variant
// reference that reads "See variant of ..."; and no name's label on an
// entry its source does not write as a name (a lower-case reading).
void CheckSourceMarkup(std::map<std::string, Dictionary> &dicts, DataCheckResult *r) {
  if (!dicts.count("cidian")) return;
  // The calls to `note` below pick a kind by its place in this array, so the order of the entries
  // must be kept in step with those numbers.
  struct Kind {
    const char *what;
    long count = 0;
    std::string first;
  } kinds[] = {{"\"CL:\" left in a gloss", 0, ""}, {"\"|\" form pairs left", 0, ""}, {"\"xx\" readings", 0, ""},
               {"variant references reading \"See variant of\"", 0, ""}, {"name labels on lower-case entries", 0, ""}};
  // Counts each case but keeps only the first as the example, cut to 100 bytes.
  auto note = [](Kind &k, const std::string &line) {
    if (!k.count++) k.first = Shortened(line, 100);
  };
  // The two letters must stand alone, with no ASCII letter on either side: "xx5" is a placeholder,
  // "xxx" is not, because each of its two matches touches a third x. The search moves on by one
  // byte so that overlapping matches are seen.
  auto placeholder = [](const std::string &line) {
    for (size_t at = line.find("xx"); at != std::string::npos; at = line.find("xx", at + 1)) {
      bool before = at == 0 || !isalpha(static_cast<unsigned char>(line[at - 1]));
      bool after = at + 2 >= line.size() || !isalpha(static_cast<unsigned char>(line[at + 2]));
      if (before && after) return true;
    }
    return false;
  };
  for (const auto &[at, text] : dicts["cidian"].records) {
    std::vector<std::string> lines = Lines(text);
    if (lines.empty()) continue;
    std::string reading = EntryReading(lines[0]);
    const char *p = reading.c_str();
    int cp = Utf8Next(&p);
    // A toned vowel lies outside ASCII, so it is reduced to its base letter before the test for a
    // to z; otherwise a lower-case reading that begins with one would be missed.
    int base = cp < 0x80 ? cp : PinyinBaseLetter(cp, nullptr);
    bool lower = base >= 'a' && base <= 'z';
    // The loop below starts after the headword line, so that line is tested here, and for the
    // placeholder only.
    if (placeholder(lines[0])) note(kinds[2], lines[0]);
    for (size_t k = 1; k < lines.size(); k++) {
      const std::string &line = lines[k];
      // These bands are exempt from all the tests below, not just from the one for form pairs.
      if (BandContent(line, {"char", "ser"})) continue;
      if (line.find("CL:") != std::string::npos) note(kinds[0], line);
      if (line.find('|') != std::string::npos) note(kinds[1], line);
      if (placeholder(line)) note(kinds[2], line);
      // The prefixes are compared from the start of the content, and none of them begins with
      // another, so a line is noted at most once here.
      if (const char *see = BandContent(line, {"see", "seealso", "seep", "j", "k", "z"}))
        for (const char *prefix : {"variant of ", "old variant of ", "archaic variant of ", "Japanese variant of "})
          if (strncmp(see, prefix, strlen(prefix)) == 0) note(kinds[3], lines[0] + ": " + line);
      if (const char *ps = BandContent(line, {"ps"}))
        if (lower && (!strcmp(ps, "n.pers.") || !strcmp(ps, "n.pl.") || !strcmp(ps, "n.org.") || !strcmp(ps, "n.pr.")))
          note(kinds[4], lines[0] + " " + (lines.size() > 1 ? lines[1] : "") + ": " + line);
    }
  }
  for (const Kind &k : kinds)
    Report(r, k.count == 0,
           "cidian: " + std::to_string(k.count) + " " + k.what + (k.count ? " (first: " + k.first + ")" : ""));
}

}  // namespace

// Tries one character in both directions: the bytes C2 55 must decode to U+5F5D, and U+5F5D must
// encode to C255. A table right in one direction only still fails. The tables must be loaded
// before the call, or that alone is reported.
void DataCheckCodeTables(DataCheckResult *r) {
  if (!Big5TableLoaded() || !GbTableLoaded()) {
    Report(r, false, "code tables: not loaded");
    return;
  }
  const unsigned char c255[2] = {0xC2, 0x55};
  long decoded = Big5DecodeChar(c255, 2, nullptr);
  uint16_t code = 0;
  int proper = UniToBig5Code(0x5F5D, &code);
  char line[120];
  snprintf(line, sizeof line, "code tables: Big5 C255 decodes to U+%04lX, U+5F5D encodes to %04X", decoded, code);
  Report(r, decoded == 0x5F5D && proper && code == 0xC255, line);
}

// Runs the whole check and leaves its results in `r`. Each dictionary is first read into memory
// and its tree checked against the records; the text checks then work from `dicts` alone. A
// dictionary that does not open is reported once and left out of the map, and the later checks
// skip it. `full` adds the tests that only complete data can meet, such as the entry counts.
void DataCheckLibrary(const std::string &library, int full, DataCheckResult *r) {
  std::string k4db = library + "/K4DB";
  std::map<std::string, Dictionary> dicts;
  for (const auto &[name, kind] : {std::pair{"cidian", CZY_CIDIAN}, std::pair{"zidian", CZY_ZIDIAN},
                                   std::pair{"yinghan", CZY_YINGHAN}}) {
    Dictionary d;
    d.name = name;
    d.kind = kind;
    std::string data = k4db + "/" + name + ".kivarodb", tree = k4db + "/" + name + ".kivarotree";
    if (!ReadRecords(data, &d)) {
      Report(r, false, d.name + ": cannot open " + data);
      continue;
    }
    Report(r, d.undecodable == 0 && d.oversized == 0,
           d.name + ": " + std::to_string(d.records.size()) + " entries, " + std::to_string(d.undecodable) +
               " undecodable" + (d.firstBad >= 0 ? " (first at " + std::to_string(d.firstBad) + ")" : "") + ", " +
               std::to_string(d.oversized) + " coded to " + std::to_string(DATA_ENTRY_CODED_MAX) + " bytes or more");
    CheckKeys(tree, d, r);
    if (kind == CZY_ZIDIAN) CheckZidianEntries(k4db, d, r);
    // Moved into the map last, as the checks above still read `d`, which is empty of records
    // afterwards.
    dicts[name] = std::move(d);
  }
  if (full) {
    if (dicts.count("cidian")) CheckRange(r, "cidian entries", dicts["cidian"].records.size(), DATA_CIDIAN_MIN, DATA_CIDIAN_MAX);
    if (dicts.count("zidian")) CheckRange(r, "zidian entries", dicts["zidian"].records.size(), kZidianMin, SIZE_MAX);
    if (dicts.count("yinghan"))
      CheckRange(r, "yinghan entries", dicts["yinghan"].records.size(), DATA_YINGHAN_MIN, DATA_YINGHAN_MAX);
  }

  // Known entries, read through their keys.
  if (dicts.count("cidian")) {
    // 中国: type 1, the form in UTF-16BE, two zero bytes.
    const uint8_t key[] = {CI_KEY_HEADWORD, 0x4E, 0x2D, 0x56, 0xFD, 0x00, 0x00};
    // A key that leads nowhere gives an empty line, so the report then shows an empty pair of
    // quotes and fails.
    std::string line = FirstLine(EntryByKey(k4db + "/cidian.kivarotree", dicts["cidian"], key, sizeof key));
    Report(r, line == "Zhōngguó", "cidian: 中国 leads to \"" + line + "\"");
  }
  if (dicts.count("yinghan")) {
    uint8_t key[TREE_KEY_MAX];
    int n = EngMakeAbcKey("love", 4, 0, key, sizeof key);
    // The search key is cut before its first byte of value 1 after the type byte, and EntryByKey
    // matches by prefix, so whatever the stored key has from there on does not matter. Without
    // such a byte the whole key is used.
    int primary = 1;
    while (primary < n && key[primary] != 1) primary++;
    std::string line = n > 0 ? FirstLine(EntryByKey(k4db + "/yinghan.kivarotree", dicts["yinghan"], key, primary)) : "";
    Report(r, line == "love", "yinghan: \"love\" leads to \"" + line + "\"");
  }
  if (full && dicts.count("zidian")) {
    uint8_t key[16];
    int n = ZiMakeKey(key, sizeof key, 0x53D1);  // 发
    std::string line = n > 0 ? FirstLine(EntryByKey(k4db + "/zidian.kivarotree", dicts["zidian"], key, n)) : "";
    const std::string want = "发 [fā](F發) ‘to send out’";
    // Only the beginning of the line is compared, so further readings and glosses after it may
    // change freely.
    Report(r, line.compare(0, want.size(), want) == 0, "zidian: 发 leads to \"" + Shortened(line, 120) + "\"");
  }
  CheckLabels(dicts, full, r);
  CheckText(dicts, full, r);
  CheckSourceMarkup(dicts, r);
  CheckMostUsed(library, full, r);
  CheckBopomofo(library + "/Text", full, r);
}
