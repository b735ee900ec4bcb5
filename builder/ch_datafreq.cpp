// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datafreq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ch_icu.h"

namespace {

// These bounds filter the jieba side alone. A character outside the block can still be scored and
// ranked through its kHanyuPinlu counts.
constexpr uint32_t kUroFirst = 0x4E00;  // CJK Unified Ideographs, the block jieba's shares count
constexpr uint32_t kUroLast = 0x9FFF;
constexpr double kPerMillion = 1e6;

// The characters a kSimplifiedVariant names.
std::vector<uint32_t> SimplifiedVariants(const std::map<std::string, std::string> &fields) {
  std::vector<uint32_t> out;
  auto it = fields.find("kSimplifiedVariant");
  if (it == fields.end()) return out;
  size_t start = 0;
  const std::string &v = it->second;
  while (start < v.size()) {
    size_t end = v.find(' ', start);
    // The last value has no blank after it, so its end is the end of the string; start then passes
    // the size and the loop stops.
    if (end == std::string::npos) end = v.size();
    if (uint32_t x = DataParseUPlus(v.substr(start, end - start))) out.push_back(x);
    start = end + 1;
  }
  return out;
}

// A character is the full form of another when its kSimplifiedVariant names
// other characters only; Pinlu counts such characters under their simple
// form.  One that also names itself (著: 著 着) is simple in some readings
// and keeps its Pinlu share.
bool IsFullFormOfAnother(uint32_t cp, const std::map<std::string, std::string> &fields) {
  // Without a kSimplifiedVariant field the list is empty and the character counts as its own form,
  // so it keeps its Pinlu share.
  std::vector<uint32_t> forms = SimplifiedVariants(fields);
  return !forms.empty() && std::find(forms.begin(), forms.end(), cp) == forms.end();
}

// The Pinlu count of a character that is simple in some readings only:
// its readings less those that repeat, count for count, the same reading
// of a simple form it names (著 lists 着's zhe, zháo, zhuó and zhāo; only
// zhù is its own in simple text).
double OwnPinlu(uint32_t cp, const std::vector<std::pair<std::string, long>> &readings, const UnihanTable &unihan) {
  // The caller must pass a cp that is a key of unihan, since at() throws for any other. The
  // readings of the simple forms are gathered first, then the sum takes the readings not found
  // among them.
  std::vector<std::pair<std::string, long>> others;
  for (uint32_t x : SimplifiedVariants(unihan.at(cp))) {
    // The character itself is passed over; otherwise each of its readings would match itself and
    // the sum would be 0.
    auto u = x == cp ? unihan.end() : unihan.find(x);
    if (u == unihan.end()) continue;
    auto p = u->second.find("kHanyuPinlu");
    if (p == u->second.end()) continue;
    for (const auto &reading : DataParsePinlu(p->second)) others.push_back(reading);
  }
  double sum = 0;
  // The comparison is on the whole pair, so a reading is left out only when both syllable and
  // count agree. The same syllable with another count is added in full.
  for (const auto &reading : readings)
    if (std::find(others.begin(), others.end(), reading) == others.end()) sum += double(reading.second);
  return sum;
}

}  // namespace

int DataWordValue(double count, double characters) {
  // Also keeps the division below from a zero or negative total.
  if (characters <= 0 || count <= 0) return 0;
  // Uses per million characters: a count of 50 in 2,000,000 characters gives 25. A word below 0.5
  // rounds to 0, the same value as a word without a count.
  double x = count * kPerMillion / characters;
  long v = std::lround(x);
  // A value that rounds onto the avoided number N moves to the side its unrounded value lies on: N
  // - 0.3 becomes N - 1, while N + 0.2 and exactly N become N + 1. The cap comes afterwards, so
  // the step up cannot pass the maximum.
  if (v == DATA_WORD_V_AVOIDED) v = x < DATA_WORD_V_AVOIDED ? DATA_WORD_V_AVOIDED - 1 : DATA_WORD_V_AVOIDED + 1;
  if (v > DATA_WORD_V_MAX) v = DATA_WORD_V_MAX;
  return int(v);
}

// Two independent counts are brought to the same scale, uses per million, merged into one score
// per character, and the scores sorted into order and rank. All three members of ranks are
// rebuilt, so nothing of an earlier call remains.
void DataRankCharacters(const JiebaTable &jieba, const UnihanTable &unihan, DataCharRanks *ranks) {
  std::map<uint32_t, double> jiebaCount;
  // A word's count goes to each of its characters, once per occurrence: a word counted 100 times
  // that holds a character twice adds 200 to it.
  for (const auto &[word, w] : jieba.words)
    for (uint32_t c : DataCodePoints(word))
      if (c >= kUroFirst && c <= kUroLast) jiebaCount[c] += double(w.count);

  std::map<uint32_t, double> pinlu;
  double pinluTotal = 0;
  for (const auto &[cp, fields] : unihan) {
    auto it = fields.find("kHanyuPinlu");
    if (it == fields.end() || IsFullFormOfAnother(cp, fields)) continue;
    double sum = OwnPinlu(cp, DataParsePinlu(it->second), unihan);
    // A character with nothing of its own left stays out of the map, so its jieba score is later
    // kept whole instead of being averaged with 0. It also means that pinluTotal is above 0
    // whenever the map has an entry to divide.
    if (sum <= 0) continue;
    pinlu[cp] = sum;
    pinluTotal += sum;
  }

  ranks->score.clear();
  for (const auto &[cp, n] : jiebaCount)
    if (n > 0 && jieba.characters > 0) ranks->score[cp] = n * kPerMillion / jieba.characters;
  for (const auto &[cp, n] : pinlu) {
    // The divisor is the total of the counts kept above, not of all of kHanyuPinlu, so the shares
    // add up to a million.
    double share = n * kPerMillion / pinluTotal;
    auto it = ranks->score.find(cp);
    // A character known to one source keeps that source's share unhalved; one known to both gets
    // the mean, so 300 and 100 give 200.
    if (it == ranks->score.end()) ranks->score[cp] = share;
    else it->second = (it->second + share) / 2;
  }

  ranks->order.clear();
  ranks->rank.clear();
  for (const auto &[cp, s] : ranks->score) ranks->order.push_back(cp);
  // Highest score first, equal scores by code point, so the order depends on the scores alone and
  // repeats from run to run.
  std::stable_sort(ranks->order.begin(), ranks->order.end(), [&](uint32_t a, uint32_t b) {
    double sa = ranks->score.at(a), sb = ranks->score.at(b);
    return sa != sb ? sa > sb : a < b;
  });
  // Ranks start at 1: order[0] has rank 1.
  for (size_t i = 0; i < ranks->order.size(); i++) ranks->rank[ranks->order[i]] = int(i + 1);
}

std::string DataZifreqImage(const DataCharRanks &ranks, const std::set<uint32_t> &entries) {
  std::string image;
  // Two bytes per code point of the block without gaps, so the value of cp lies at offset (cp -
  // DATA_ZIFREQ_FIRST) * 2.
  image.reserve((DATA_ZIFREQ_LAST - DATA_ZIFREQ_FIRST + 1) * 2);
  for (uint32_t cp = DATA_ZIFREQ_FIRST; cp <= DATA_ZIFREQ_LAST; cp++) {
    // The marker stands only where no usable rank replaces it below; a rank beyond DATA_RANK_MAX
    // leaves the marker in place.
    uint16_t value = entries.count(cp) ? DATA_ZIFREQ_ENTRY : DATA_ZIFREQ_NONE;
    auto it = ranks.rank.find(cp);
    if (it != ranks.rank.end() && it->second <= DATA_RANK_MAX) value = uint16_t(it->second);
    // High byte first: rank 300 (0x012C) is written as 01 2C.
    image += char(value >> 8);
    image += char(value & 0xFF);
  }
  return image;
}

KVStatus DataMostUsedText(const DataCharRanks &ranks, int full, std::string *text, std::string *error) {
  // With full set, too few ranked characters is an error and text is left untouched; with full 0
  // the list is simply shorter.
  if (full && ranks.order.size() < size_t(DATA_MOSTUSED_COUNT)) {
    *error = "only " + std::to_string(ranks.order.size()) + " characters are ranked; the most-used list needs " +
             std::to_string(DATA_MOSTUSED_COUNT);
    return KV_ERROR;
  }
  text->clear();
  size_t count = std::min(ranks.order.size(), size_t(DATA_MOSTUSED_COUNT));
  for (size_t i = 0; i < count; i++) {
    // A character beyond the zifreq block would break "position k has value k".
    if (ranks.order[i] < DATA_ZIFREQ_FIRST || ranks.order[i] > DATA_ZIFREQ_LAST) {
      char name[16];
      snprintf(name, sizeof name, "U+%04X", unsigned(ranks.order[i]));
      *error = std::string("most-used character ") + name + " lies outside the frequency file";
      // By now text may hold the characters before this one, so a caller must not use it after
      // KV_ERROR.
      return KV_ERROR;
    }
    *text += DataUtf8(ranks.order[i]);
    // One condition covers both a full line and the end of the list, so a count that is a multiple
    // of the line length still ends in a single line end.
    if ((i + 1) % DATA_MOSTUSED_PER_LINE == 0 || i + 1 == count) *text += '\n';
  }
  return KV_OK;
}

// ---- the model of unknown words -------------------------------------------------------------

namespace {

// The position of a letter here is the index k used for the start values, the rows and columns of
// trans and the columns of emit, and it sets the column order of the written text.
constexpr const char *kStates = "BMES";
// Anything at or below this is printed as "-", so jieba's own "never" and a missing entry look the
// same in the output.
constexpr double kNever = -1e99;  // jieba writes -3.14e100 for "never"

// A Python literal of nested dictionaries with string keys and number
// leaves, as jieba's tables are written ("P={'B': {'\u4e00': -3.65, ...}}").
struct PyValue {
  // False means a dictionary, possibly an empty one, whose pairs are in items.
  bool isNumber = false;
  double number = 0;
  std::map<std::string, PyValue> items;
};

// A recursive descent reader with one cursor, i_: each method starts at the cursor and leaves it
// just after what it consumed. A false result passes up through all callers to Read, with the
// cursor and the output left half done. The text is held by reference and must outlive the reader.
class PyReader {
 public:
  explicit PyReader(const std::string &text) : s_(text) {}
  // The dictionary assigned to P.
  bool Read(PyValue *out) {
    size_t at = s_.find("P=");
    if (at == std::string::npos) at = s_.find("P =");
    if (at == std::string::npos) return false;
    // Reading starts after the sign and stops at the end of the value; whatever follows it in the
    // text is not looked at.
    i_ = s_.find('=', at) + 1;
    return Value(out);
  }

 private:
  // Spaces, line ends and comments.
  void Blanks() {
    while (i_ < s_.size()) {
      if (strchr(" \t\r\n", s_[i_])) {
        i_++;
      } else if (s_[i_] == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') i_++;
      } else {
        break;
      }
    }
  }
  bool Value(PyValue *out) {
    Blanks();
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '{') return Dict(out);
    const char *begin = s_.c_str() + i_;
    char *end = nullptr;
    out->number = strtod(begin, &end);
    // strtod that consumed nothing means that neither a dictionary nor a number stands here.
    if (end == begin) return false;
    out->isNumber = true;
    i_ += size_t(end - begin);
    return true;
  }
  bool Dict(PyValue *out) {
    i_++;
    for (;;) {
      Blanks();
      if (i_ >= s_.size()) return false;
      // Tested before each key, which lets an empty dictionary and a comma after the last pair
      // through.
      if (s_[i_] == '}') {
        i_++;
        return true;
      }
      std::string key;
      if (!String(&key)) return false;
      Blanks();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      i_++;
      PyValue value;
      if (!Value(&value)) return false;
      // A repeated key keeps its last value, as in Python.
      out->items[key] = std::move(value);
      Blanks();
      if (i_ < s_.size() && s_[i_] == ',') i_++;
    }
  }
  // A string as Python reads it: literals side by side joined, each with an
  // optional u or r prefix, in single, double or tripled quotes.
  bool String(std::string *out) {
    out->clear();
    bool any = false;
    for (;;) {
      size_t at = i_;
      bool raw = false;
      // At most two prefix letters are taken; if no quote follows them, the cursor goes back to
      // where they began.
      while (i_ < s_.size() && strchr("uUrR", s_[i_]) && i_ - at < 2) {
        if (s_[i_] == 'r' || s_[i_] == 'R') raw = true;
        i_++;
      }
      if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '"')) {
        i_ = at;
        // False if no literal was read at all; true if letters after a finished literal turned out
        // not to open another.
        return any;
      }
      if (!Literal(raw, out)) return false;
      any = true;
      size_t after = i_;
      Blanks();
      if (i_ >= s_.size() || !strchr("'\"uUrR", s_[i_])) {
        // The blanks were skipped only to look for a neighbouring literal ('ab' 'c' gives abc), so
        // without one they are given back.
        i_ = after;
        return true;
      }
    }
  }
  // One literal from its opening quote.
  bool Literal(bool raw, std::string *out) {
    char quote = s_[i_];
    // An empty string '' followed by a colon fails the test for three quotes, counts as a
    // single-quoted literal and closes at once.
    size_t quotes = s_.compare(i_, 3, std::string(3, quote)) == 0 ? 3 : 1;
    i_ += quotes;
    for (;;) {
      if (i_ >= s_.size()) return false;
      char c = s_[i_];
      if (c == quote && (quotes == 1 || s_.compare(i_, 3, std::string(3, quote)) == 0)) {
        i_ += quotes;
        return true;
      }
      // Only a tripled literal may run over a line end.
      if (c == '\n' && quotes == 1) return false;
      if (c != '\\') {
        *out += c;
        i_++;
        continue;
      }
      // Ensures that Escape has a character to read after the backslash.
      if (i_ + 1 >= s_.size()) return false;
      // Taking both characters together keeps a quote after a backslash from closing the literal.
      if (raw) {  // the backslash stays, and the character after it too
        *out += s_.substr(i_, 2);
        i_ += 2;
        continue;
      }
      if (!Escape(out)) return false;
    }
  }
  // The escape at i_ (a backslash): every one Python knows; one it does not
  // know keeps its backslash, as Python's does.
  bool Escape(std::string *out) {
    char kind = s_[i_ + 1];
    i_ += 2;
    switch (kind) {
      case '\n': return true;  // a line continued
      case '\r':
        if (i_ < s_.size() && s_[i_] == '\n') i_++;
        return true;
      case '\\': case '\'': case '"': *out += kind; return true;
      case 'a': *out += '\a'; return true;
      case 'b': *out += '\b'; return true;
      case 'f': *out += '\f'; return true;
      case 'n': *out += '\n'; return true;
      case 'r': *out += '\r'; return true;
      case 't': *out += '\t'; return true;
      case 'v': *out += '\v'; return true;
      case 'x': return Hex(2, out);
      case 'u': return Hex(4, out);
      case 'U': return Hex(8, out);
      case 'N': return Named(out);
      default: break;
    }
    if (kind >= '0' && kind <= '7') {
      uint32_t value = uint32_t(kind - '0');
      // Up to two more octal digits after the first: \101 gives 65, the letter A.
      for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; k++) value = value * 8 + uint32_t(s_[i_++] - '0');
      return Put(value, out);
    }
    *out += '\\';
    *out += kind;
    return true;
  }
  bool Hex(size_t digits, std::string *out) {
    if (i_ + digits > s_.size()) return false;
    std::string hex = s_.substr(i_, digits);
    // strtoul would accept a sign, blanks or fewer digits, so the digits are checked first. Eight
    // of them still fit 32 bits.
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    i_ += digits;
    return Put(uint32_t(strtoul(hex.c_str(), nullptr, 16)), out);
  }
  bool Named(std::string *out) {
    if (i_ >= s_.size() || s_[i_] != '{') return false;
    size_t close = s_.find('}', i_);
    if (close == std::string::npos || close == i_ + 1) return false;
    std::string name = s_.substr(i_ + 1, close - i_ - 1);
    if (name.find('\n') != std::string::npos) return false;
    uint32_t cp = 0;
    if (UniCharFromName(name.c_str(), &cp) != KV_OK) return false;
    i_ = close + 1;
    return Put(cp, out);
  }
  // A code point in UTF-8; a lone surrogate, which UTF-8 cannot hold, fails.
  static bool Put(uint32_t cp, std::string *out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    *out += DataUtf8(cp);
    return true;
  }
  const std::string &s_;
  size_t i_ = 0;
};

bool ReadTable(const std::string &text, const char *what, PyValue *out, std::string *error) {
  // A bare number is refused too, so callers can go straight to items.
  if (PyReader(text).Read(out) && !out->isNumber) return true;
  *error = std::string("the model of unknown words: ") + what + " is no dictionary";
  return false;
}

// The four states' entries of a table: their values, kNever for those
// missing; false when a value is not a number.
bool StateValues(const PyValue &table, double *out) {
  for (int k = 0; k < 4; k++) {
    // Set before the lookup, so a state the table does not name counts as impossible and is no
    // error. A transition row needs to list only the moves that can happen.
    out[k] = kNever;
    auto it = table.items.find(std::string(1, kStates[k]));
    if (it == table.items.end()) continue;
    if (!it->second.isNumber) return false;
    out[k] = it->second.number;
  }
  return true;
}

void Value(std::string *line, double v) {
  char buffer[32];
  // Each value brings its own leading blank, which separates the columns.
  if (v <= kNever) snprintf(buffer, sizeof buffer, " -");
  else snprintf(buffer, sizeof buffer, " %.6f", v);
  *line += buffer;
}

}  // namespace

KVStatus DataSegmentModelRead(const std::string &start, const std::string &trans, const std::string &emit,
                              DataSegmentModel *model, std::string *error) {
  PyValue s, t, e;
  if (!ReadTable(start, "prob_start", &s, error) || !ReadTable(trans, "prob_trans", &t, error) ||
      !ReadTable(emit, "prob_emit", &e, error))
    return KV_ERROR;
  if (!StateValues(s, model->start)) {
    *error = "the model of unknown words: prob_start holds a value that is no number";
    return KV_ERROR;
  }
  // Cleared only once the start values are read. After an error further down, the model holds the
  // states read so far and is not to be used.
  model->emit.clear();
  for (int k = 0; k < 4; k++) {
    const std::string state(1, kStates[k]);
    auto from = t.items.find(state);
    // A whole missing row is an error, unlike a missing column within a row, which becomes kNever.
    if (from == t.items.end() || from->second.isNumber || !StateValues(from->second, model->trans[k])) {
      *error = "the model of unknown words: prob_trans lacks the state " + state;
      return KV_ERROR;
    }
    auto table = e.items.find(state);
    if (table == e.items.end() || table->second.isNumber) {
      *error = "the model of unknown words: prob_emit lacks the state " + state;
      return KV_ERROR;
    }
    for (const auto &[key, value] : table->second.items) {
      std::vector<uint32_t> cps = DataCodePoints(key);
      // Emissions are per character, so a key of no or several code points is refused.
      if (cps.size() != 1 || !value.isNumber) {
        *error = "the model of unknown words: prob_emit holds \"" + key + "\" in " + state;
        return KV_ERROR;
      }
      // The tables come state by state, while the model keeps four values per character. The first
      // state to name a character fills all four with kNever, and later states overwrite just
      // their own: a character found only under B ends with its B value and three times kNever.
      auto [it, added] = model->emit.try_emplace(cps[0]);
      if (added) it->second.fill(kNever);
      it->second[size_t(k)] = value.number;
    }
  }
  return KV_OK;
}

std::string DataSegmentModelText(const DataSegmentModel &model) {
  std::string text =
      "# Character positions in words: B a word's first character, M a middle one, E its last, S a character\n"
      "# standing alone.  Natural logarithms; \"-\" never.  From jieba's finalseg tables (MIT).\n";
  text += "start";
  for (double v : model.start) Value(&text, v);
  text += "\n";
  // Row k holds the values for moving from state k to B, M, E and S in that order.
  for (int k = 0; k < 4; k++) {
    text += std::string("from ") + kStates[k];
    for (double v : model.trans[k]) Value(&text, v);
    text += "\n";
  }
  // One line per character with its four values; one seen only at the start of words reads like "X
  // -3.650000 - - -".
  for (const auto &[cp, values] : model.emit) {
    text += DataUtf8(cp);
    for (double v : values) Value(&text, v);
    text += "\n";
  }
  return text;
}
