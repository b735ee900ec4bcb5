// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_dataci.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <map>
#include <set>

#include "core/ch_utf8.h"
#include "builder/ch_datafreq.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr int kSerialBytes = 7;           // then one CRC-8 byte
constexpr char kFieldSeparator = '\x1F';
constexpr int kAbcBuffer = 512;
constexpr uint32_t kFullwidthComma = 0xFF0C;

bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Capitalise(const std::string &text) {
  int len = 0;
  int cp = Utf8Decode(text.c_str(), &len);
  if (len <= 0) return text;
  int upper = 0;
  if (cp < 0x80) {
    upper = toupper(cp);
  } else {
    int tone = 0;
    int base = PinyinBaseLetter(cp, &tone);
    if (base) upper = PinyinToneLetter(toupper(base), tone);
  }
  if (!upper) return text;
  return DataUtf8(uint32_t(upper)) + text.substr(size_t(len));
}

// One syllable token "zhong1" / "Lu:4" / "ma5" to marked pinyin; "" when it
// is not one.
std::string SyllableText(const std::string &token, bool *capital) {
  *capital = false;
  if (token.size() < 2) return "";
  char digit = token.back();
  if (digit < '1' || digit > '5') return "";
  std::string letters;
  for (size_t i = 0; i + 1 < token.size(); i++) {
    char c = token[i];
    if (c == ':' && !letters.empty() && letters.back() == 'u') {
      letters.back() = 'v';
      continue;
    }
    if (!IsAsciiLetter(c)) return "";
    letters += char(tolower(c));
  }
  int len = 0;
  PinyinCode code = PinyinParse(letters.c_str(), &len, 0, nullptr);
  if (!code || len != int(letters.size()) || !PinyinIsValidSyllable(code)) return "";
  int tone = digit == '5' ? 0 : digit - '0';
  code = static_cast<PinyinCode>(PinyinToneless(code) | tone);
  char out[PINYIN_SYLLABLE_BUF];
  if (PinyinSyllableToText(out, code) != KV_OK) return "";
  *capital = isupper(static_cast<unsigned char>(token[0])) != 0;
  return *capital ? Capitalise(out) : std::string(out);
}

// Letters and a tone digit that are no syllable of the table ("bia1",
// "biu4", "xx5") written as pinyin all the same: the mark on the vowel the
// tone-mark rule picks (m and n carry it when there is none; a combining
// mark where no precomposed letter exists), no mark for tone 5.  "" when
// the token is not letters and one digit.
std::string ForcedSyllable(const std::string &token) {
  if (token.size() < 2) return "";
  char digit = token.back();
  if (digit < '1' || digit > '5') return "";
  std::string letters;
  for (size_t i = 0; i + 1 < token.size(); i++) {
    char c = token[i];
    if (c == ':' && !letters.empty() && (letters.back() == 'u' || letters.back() == 'U')) {
      letters.back() = letters.back() == 'u' ? 'v' : 'V';
      continue;
    }
    if (!IsAsciiLetter(c)) return "";
    letters += c;
  }
  int tone = digit - '0';
  std::vector<uint32_t> out;
  for (char c : letters) out.push_back(c == 'v' ? 0xFC : c == 'V' ? 0xDC : uint32_t(c));
  if (tone == 5) return DataUtf8(out);
  std::string lower;
  for (char c : letters) lower += char(tolower(c));
  int at = PinyinToneMarkPosition(lower.c_str(), int(lower.size()));
  if (at < 0 || at >= int(lower.size()) || !strchr("aeiouv", lower[size_t(at)])) {
    at = -1;  // the rule's position when it names a vowel; else the last vowel; else m or n
    for (size_t i = 0; i < lower.size(); i++)
      if (strchr("aeiouv", lower[i])) at = int(i);
    if (at < 0)
      for (size_t i = 0; i < lower.size(); i++)
        if (lower[i] == 'm' || lower[i] == 'n') {
          at = int(i);
          break;
        }
  }
  if (at < 0) return "";
  int marked = PinyinToneLetter(letters[size_t(at)], tone);
  if (marked > 0) {
    out[size_t(at)] = uint32_t(marked);
  } else {
    static const uint32_t kCombining[5] = {0, 0x0304, 0x0301, 0x030C, 0x0300};
    out.insert(out.begin() + at + 1, kCombining[tone]);
  }
  return DataUtf8(out);
}

// A token of several numbered syllables joined by hyphens or written
// together ("mo2-yi1yang4"), each written as pinyin; "" when some piece is
// no letters-and-digit syllable.
std::string ForcedSyllables(const std::string &token, bool *capital) {
  std::string out, piece;
  *capital = !token.empty() && isupper(static_cast<unsigned char>(token[0]));
  for (size_t i = 0; i < token.size(); i++) {
    char c = token[i];
    if (c == '-' ) {
      if (!piece.empty()) return "";
      out += c;
      continue;
    }
    piece += c;
    if (c >= '1' && c <= '5') {
      bool upper = false;
      std::string one = SyllableText(piece, &upper);
      if (one.empty()) one = ForcedSyllable(piece);
      if (one.empty()) return "";
      out += one;
      piece.clear();
    }
  }
  return piece.empty() && !out.empty() ? out : "";
}

bool StartsWithVowel(const std::string &text) {
  int len = 0;
  int cp = Utf8Decode(text.c_str(), &len);
  int tone = 0;
  int base = cp < 0x80 ? cp : PinyinBaseLetter(cp, &tone);
  base = tolower(base);
  return base == 'a' || base == 'e' || base == 'o';
}

}  // namespace

bool DataIsReferenceChar(uint32_t cp) {
  if (cp == '|') return true;
  if (cp < 0x80) return IsAsciiLetter(int(cp)) || (cp >= '0' && cp <= '9');
  if (cp >= 0x3000 && cp <= 0x303F) return false;  // CJK punctuation
  if (cp == kFullwidthComma) return true;           // inside proverbs: "一朝被蛇咬，十年怕井绳"
  if (cp >= 0xFF00 && cp <= 0xFF65) return false;  // full-width punctuation
  if (cp == 0x2018 || cp == 0x2019 || cp == 0x201C || cp == 0x201D) return false;
  return true;
}

const char *const kVariantPrefixes[] = {"variant of ", "old variant of ", "archaic variant of ",
                                        "Japanese variant of "};

bool DataIsVariantSense(const std::string &sense) {
  for (const char *p : kVariantPrefixes)
    if (sense.compare(0, strlen(p), p) == 0) return true;
  return false;
}

namespace {

std::string NormaliseHeadword(const std::string &text) {
  std::vector<uint32_t> cps = DataCodePoints(text);
  for (uint32_t &c : cps)
    if (c == kFullwidthComma) c = ',';
  return DataUtf8(cps);
}

// The output function of splitmix64, applied to the hash itself (no state
// increment first): serials made before stay valid only with this exact mix.
uint64_t SplitMix64(uint64_t x) {
  uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// "(old |archaic |Japanese )?variant of X..." -> X's parts.
bool VariantTarget(const std::string &sense, std::string *full, std::string *simple, std::string *pinyin) {
  for (const char *p : kVariantPrefixes) {
    size_t n = strlen(p);
    if (sense.compare(0, n, p) == 0) return DataParseReference(sense.substr(n), full, simple, pinyin) > 0;
  }
  return false;
}

// Marks that are not pinyin ("·" in names, "％") separate syllables in the key.
std::string AbcText(const std::string &pinyin, int homograph) {
  std::string plain;
  for (uint32_t cp : DataCodePoints(pinyin)) {
    int tone = 0;
    bool keep = cp < 0x80 || PinyinBaseLetter(int(cp), &tone) || PinyinToneOfMark(int(cp)) || cp == 0xFC || cp == 0xDC;
    plain += keep ? DataUtf8(cp) : std::string(" ");
  }
  std::vector<char> in(plain.begin(), plain.end());
  in.push_back('\0');
  char out[kAbcBuffer];
  int n = PinyinToAbcText(in.data(), homograph, out, sizeof out, nullptr);
  return n > 0 ? std::string(out, size_t(n)) : "";
}

// The ABC text through its n-th '.' (inclusive); "" when it has fewer.
std::string AbcPrefix(const std::string &abc, int dots) {
  size_t at = 0;
  for (int i = 0; i < dots; i++) {
    at = abc.find('.', at);
    if (at == std::string::npos) return "";
    at++;
  }
  return abc.substr(0, at);
}

}  // namespace

// ---- text normalisation ----------------------------------------------------------------------

std::string DataPinyinDisplay(const std::string &pinyin, int *tokens, int *unparsed) {
  std::string out;
  bool wordStart = true;      // nothing of the current word written yet
  bool pendingBlank = false;  // a copied token asks for a blank before what follows
  bool afterSyllable = false;
  size_t start = 0;
  while (start < pinyin.size()) {
    size_t end = pinyin.find(' ', start);
    if (end == std::string::npos) end = pinyin.size();
    std::string token = pinyin.substr(start, end - start);
    // Two syllables written as one token ("shi2wa3") are read one by one.
    size_t inner = token.find_first_of("12345");
    if (inner != std::string::npos && inner + 1 < token.size() && IsAsciiLetter(token[inner + 1])) {
      end = start + inner;
      token = token.substr(0, inner + 1);
      start = end + 1;
    } else {
      start = end + 1;
    }
    if (token.empty()) continue;
    if (token == ",") {
      out += ", ";
      wordStart = true;
      pendingBlank = afterSyllable = false;
      continue;
    }
    if (token == "\xC2\xB7") {  // the name dot: only a word break in pinyin
      pendingBlank = !out.empty();
      afterSyllable = false;
      continue;
    }
    if ((token == "r5" || token == "r") && afterSyllable) {
      out += 'r';
      continue;
    }
    if (token == "xx5" || token == "xx") {  // the placeholder of an elided part ("就…[jiu4 xx5]")
      if (!out.empty()) out += ' ';
      out += "\xE2\x80\xA6";  // U+2026
      wordStart = pendingBlank = true;
      afterSyllable = false;
      continue;
    }
    bool digit = token.back() >= '1' && token.back() <= '5';
    bool capital = false;
    std::string syllable = digit ? SyllableText(token, &capital) : "";
    if (digit && tokens) ++*tokens;
    if (!syllable.empty()) {
      if (pendingBlank || (capital && !wordStart)) out += ' ';
      else if (!wordStart && StartsWithVowel(syllable)) out += '\'';
      out += syllable;
      wordStart = pendingBlank = false;
      afterSyllable = true;
      continue;
    }
    bool latin = std::all_of(token.begin(), token.end(), [](char c) { return IsAsciiLetter(c); });
    if (digit && !latin && unparsed) ++*unparsed;
    if (digit && unparsed && latin) ++*unparsed;
    // No syllable of the table, yet numbered pinyin: never shown with its
    // digits.
    std::string forced = digit ? ForcedSyllables(token, &capital) : "";
    if (!forced.empty()) {  // a word of its own
      if (!out.empty() && !wordStart) out += ' ';
      out += forced;
      wordStart = false;
      pendingBlank = afterSyllable = true;
      continue;
    }
    if (latin && !digit) {  // "A A zhi4" -> "AAzhì"
      if (pendingBlank) out += ' ';
      out += token;
      wordStart = pendingBlank = false;
      afterSyllable = false;
      continue;
    }
    if (!out.empty() && !wordStart) out += ' ';
    out += token;
    wordStart = false;
    pendingBlank = true;
    afterSyllable = false;
  }
  return out;
}

int DataParseReference(const std::string &text, std::string *full, std::string *simple, std::string *pinyin) {
  size_t open = text.find('[');
  if (open == std::string::npos || open == 0) return 0;
  size_t close = text.find(']', open);
  if (close == std::string::npos) return 0;
  std::string head = text.substr(0, open);
  for (uint32_t c : DataCodePoints(head))
    if (!DataIsReferenceChar(c)) return 0;
  size_t bar = head.find('|');
  if (bar == std::string::npos) {
    *full = *simple = head;
  } else {
    *full = head.substr(0, bar);
    *simple = head.substr(bar + 1);
    if (full->empty() || simple->empty() || simple->find('|') != std::string::npos) return 0;
  }
  *pinyin = text.substr(open + 1, close - open - 1);
  return int(close + 1);
}

namespace {

std::string CleanReferences(const std::string &text, int *tokens, int *unparsed);

bool HasHanzi(const std::vector<uint32_t> &cps) {
  for (uint32_t cp : cps)
    if (cp >= 0x2E80) return true;
  return false;
}

// A bare "T|S" (no pinyin) between other text: "S(T)" when both runs hold
// hanzi and have the same length, as the two forms of one word do.
std::string SplitBareForms(const std::string &text) {
  std::vector<uint32_t> cps = DataCodePoints(text), out;
  size_t copied = 0;
  for (size_t bar = 0; bar < cps.size(); bar++) {
    if (cps[bar] != '|') continue;
    size_t start = bar, end = bar + 1;
    // An elided construction keeps its dots inside the run (以...為例|以...为例),
    // a name its joining dash or dot (巴登－符騰堡州).
    auto joiner = [](uint32_t c) { return c == '.' || c == 0x2026 || c == 0xFF0D || c == 0xB7 || c == 0x30FB; };
    auto inRun = [&](size_t k) {
      if (cps[k] == '|') return false;
      if (DataIsReferenceChar(cps[k])) return true;
      return joiner(cps[k]) && k > 0 && k + 1 < cps.size() &&
             (DataIsReferenceChar(cps[k - 1]) || joiner(cps[k - 1])) &&
             (DataIsReferenceChar(cps[k + 1]) || joiner(cps[k + 1])) && cps[k - 1] != '|' && cps[k + 1] != '|' &&
             cps[k - 1] != ' ' && cps[k + 1] != ' ';
    };
    while (start > copied && inRun(start - 1)) start--;
    while (end < cps.size() && inRun(end)) end++;
    std::vector<uint32_t> full(cps.begin() + long(start), cps.begin() + long(bar));
    std::vector<uint32_t> simple(cps.begin() + long(bar) + 1, cps.begin() + long(end));
    if (full.empty() || full.size() != simple.size() || !HasHanzi(full) || !HasHanzi(simple)) continue;
    out.insert(out.end(), cps.begin() + long(copied), cps.begin() + long(start));
    out.insert(out.end(), simple.begin(), simple.end());
    out.push_back('(');
    out.insert(out.end(), full.begin(), full.end());
    out.push_back(')');
    copied = end;
    bar = end - 1;
  }
  if (copied == 0) return text;
  out.insert(out.end(), cps.begin() + long(copied), cps.end());
  return DataUtf8(out);
}

// "(S", "(F" and "(=" before a hanzi are form marks to the character
// dictionary's reader; in glosses the parenthesis becomes full-width.
std::string GuardFormMarks(const std::string &text) {
  std::vector<uint32_t> cps = DataCodePoints(text);
  bool changed = false;
  for (size_t i = 0; i + 2 < cps.size(); i++)
    if (cps[i] == '(' && (cps[i + 1] == 'S' || cps[i + 1] == 'F' || cps[i + 1] == '=') && cps[i + 2] >= 0x2E80) {
      cps[i] = 0xFF08;
      changed = true;
    }
  return changed ? DataUtf8(cps) : text;
}

}  // namespace

std::string DataCleanText(const std::string &text, int *tokens, int *unparsed) {
  return GuardFormMarks(SplitBareForms(CleanReferences(text, tokens, unparsed)));
}

namespace {

// The bracketed references and "@".
std::string CleanReferences(const std::string &text, int *tokens, int *unparsed) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '@') {
      out += "\xEF\xBC\xA0";  // U+FF20
      i++;
      continue;
    }
    if (c != '[') {
      out += c;
      i++;
      continue;
    }
    size_t close = text.find(']', i);
    if (close == std::string::npos) {
      out += c;
      i++;
      continue;
    }
    std::string shown = DataPinyinDisplay(text.substr(i + 1, close - i - 1), tokens, unparsed);
    // The headword run just before "[" (already copied to out).
    size_t runStart = out.size();
    while (runStart > 0) {
      size_t k = runStart - 1;
      while (k > 0 && (static_cast<unsigned char>(out[k]) & 0xC0) == 0x80) k--;
      int len = 0;
      int cp = Utf8Decode(out.c_str() + k, &len);
      if (cp < 0 || !DataIsReferenceChar(uint32_t(cp))) break;
      runStart = k;
    }
    std::string run = out.substr(runStart);
    bool hasHanzi = false;
    for (uint32_t cp : DataCodePoints(run)) hasHanzi |= cp >= 0x80;
    if (!hasHanzi) runStart = out.size(), run.clear();
    out.erase(runStart);
    size_t bar = run.find('|');
    if (bar != std::string::npos) out += run.substr(bar + 1) + "(" + run.substr(0, bar) + ")";
    else out += run;
    if (!run.empty() && !shown.empty()) out += ' ';
    out += shown;
    i = close + 1;
  }
  return out;
}

}  // namespace

std::string DataSerial(const std::vector<std::string> &fields, int counter) {
  uint64_t h = kFnvOffset;
  auto add = [&](const std::string &s, bool separator) {
    if (separator) h = (h ^ uint8_t(kFieldSeparator)) * kFnvPrime;
    for (unsigned char b : s) h = (h ^ b) * kFnvPrime;
  };
  for (size_t i = 0; i < fields.size(); i++) add(fields[i], i > 0);
  if (counter > 0) add(std::to_string(counter), !fields.empty());
  uint64_t z = SplitMix64(h);
  uint8_t raw[kSerialBytes + 1];
  for (int i = 0; i < kSerialBytes; i++) raw[i] = uint8_t(z >> (56 - 8 * i));
  raw[kSerialBytes] = SerialCrc8(raw, kSerialBytes);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// ---- pass A -----------------------------------------------------------------------------------

namespace {

struct LineKey {
  std::string full, simple, pinyin;
  bool operator<(const LineKey &o) const {
    return std::tie(full, simple, pinyin) < std::tie(o.full, o.simple, o.pinyin);
  }
};

// Index of a reading in the override list, or a large number.
int OverrideIndex(const ReadingOrder &order, const DataCiEntry &e) {
  auto it = order.cidian.find(e.simple);
  if (it == order.cidian.end()) return 1 << 20;
  for (size_t i = 0; i < it->second.size(); i++)
    if (it->second[i] == e.pinyin) return int(i);
  return 1 << 20;
}

// Rank order inside a group and among the entries of one headword.
bool RanksBefore(const DataCiEntry &a, const DataCiEntry &b, const ReadingOrder &order) {
  if (a.value != b.value) return a.value > b.value;  // -1 (none) last
  if (a.capital != b.capital) return a.capital < b.capital;
  if (a.simple == b.simple) {
    int ia = OverrideIndex(order, a), ib = OverrideIndex(order, b);
    if (ia != ib) return ia < ib;
  }
  // The same word in two full forms with the same value (下面 'below' and
  // 下麵 'to boil noodles'): the form writers use wins, not the one whose
  // line comes first.  A line that only names another as its variant comes
  // after it.  (Between different headwords of one sound these only part
  // equal values, as the serial did; they hold for every pair, so that the
  // sort of a group of sounds keeps one order.)
  if (a.variantNote != b.variantNote) return a.variantNote < b.variantNote;
  // Where the tables write neither form of a word (面皮: OpenCC's 麪皮
  // matches 麵皮 'dumpling skin' only through a variant), the line carrying
  // more of the word's meanings is its common sense (面皮 'face; cheek').
  if (a.simple == b.simple && a.formScore != b.formScore && a.meanings != b.meanings) {
    int exact = 2 * int(DataCodePoints(a.simple).size());
    if (exact > 2 && a.formScore < exact && b.formScore < exact) return a.meanings > b.meanings;
  }
  if (a.formScore != b.formScore) return a.formScore > b.formScore;
  // Readings the counts cannot part (a headword's entries share its word
  // count): the one with more senses is the common one (不是 bùshì 'no; is
  // not; not' before bùshi 'fault; blame', 好事 hǎoshì before hàoshì), not
  // the one whose line comes first.
  if (a.meanings != b.meanings) return a.meanings > b.meanings;
  return a.serial < b.serial;
}

// Word values of the entries of one headword (indexes into entries).
void AssignValues(std::vector<DataCiEntry> &entries, const std::vector<size_t> &group, const JiebaTable &jieba,
                  const UnihanTable &unihan, const ReadingOrder &order) {
  const std::string &head = entries[group[0]].simple;
  auto w = jieba.words.find(head);
  if (w == jieba.words.end() || w->second.count <= 0) return;
  double count = double(w->second.count);
  int full = DataWordValue(count, jieba.characters);
  std::vector<size_t> lower;
  for (size_t i : group)
    if (!entries[i].capital) lower.push_back(i);
  if (lower.empty()) {
    for (size_t i : group) entries[i].value = full;
    return;
  }
  std::vector<std::string> readings;
  for (size_t i : lower)
    if (std::find(readings.begin(), readings.end(), entries[i].pinyin) == readings.end())
      readings.push_back(entries[i].pinyin);
  std::vector<uint32_t> cps = DataCodePoints(head);
  std::map<std::string, double> share;
  bool pinlu = false;
  if (cps.size() == 1 && readings.size() >= 2) {
    auto u = unihan.find(cps[0]);
    if (u != unihan.end() && u->second.count("kHanyuPinlu")) {
      for (const auto &[reading, n] : DataParsePinlu(u->second.at("kHanyuPinlu")))
        if (std::find(readings.begin(), readings.end(), reading) != readings.end()) {
          share[reading] += double(n);
          pinlu = true;
        }
    }
  }
  if (!pinlu) {
    for (size_t i : lower) entries[i].value = full;
    return;
  }
  // The override table hands the largest shares to its readings in its order.
  auto listed = order.cidian.find(head);
  if (listed != order.cidian.end()) {
    std::vector<std::string> named;
    std::vector<double> shares;
    for (const std::string &r : listed->second)
      if (std::find(readings.begin(), readings.end(), r) != readings.end()) {
        named.push_back(r);
        shares.push_back(share.count(r) ? share[r] : 0);
      }
    std::sort(shares.begin(), shares.end(), std::greater<double>());
    for (size_t k = 0; k < named.size(); k++) share[named[k]] = shares[k];
  }
  double total = 0;
  for (const std::string &r : readings) total += share.count(r) ? share[r] : 0;
  for (size_t i : lower) {
    double s = share.count(entries[i].pinyin) ? share[entries[i].pinyin] : 0;
    entries[i].value = s > 0 && total > 0 ? DataWordValue(count * s / total, jieba.characters) : -1;
  }
}

}  // namespace

namespace {

using FormWeights = std::map<uint32_t, std::map<uint32_t, double>>;  // simple -> full form -> weight

// How much the words of two characters or more (names left out) write
// each character in each full form: by the values of the words that write
// it so (a word once per reading, in the form that ranks first).
FormWeights WordFormWeights(const std::vector<DataCiEntry> &out) {
  std::map<std::pair<std::string, std::string>, size_t> best;  // (simple, pinyin) -> entry
  for (size_t i = 0; i < out.size(); i++) {
    const DataCiEntry &e = out[i];
    if (e.capital || DataCodePoints(e.simple).size() < 2) continue;
    auto [it, fresh] = best.emplace(std::make_pair(e.simple, e.pinyin), i);
    if (fresh) continue;
    const DataCiEntry &b = out[it->second];
    if (std::tie(e.variantNote, b.formScore, e.serial) < std::tie(b.variantNote, e.formScore, b.serial)) it->second = i;
  }
  FormWeights weight;
  for (const auto &[key, i] : best) {
    std::vector<uint32_t> s = DataCodePoints(out[i].simple), t = DataCodePoints(out[i].fulls[0]);
    if (s.size() != t.size()) continue;
    for (size_t k = 0; k < s.size(); k++) weight[s[k]][t[k]] += double(std::max(out[i].value, 0)) + 1;
  }
  return weight;
}

double FormShare(const FormWeights &weight, uint32_t simple, uint32_t full) {
  auto w = weight.find(simple);
  if (w == weight.end()) return 0;
  double total = 0;
  for (const auto &[form, n] : w->second) total += n;
  auto mine = w->second.find(full);
  return mine == w->second.end() || total <= 0 ? 0 : mine->second / total;
}

// A word whose entries all write it in one full form, where that form puts
// a character in a form the cidian's other words seldom write (under
// kOutlierShare of their weight) while OpenCC's phrase for the very word
// keeps the character as it is and as its tables write it first (心折 for
// 心摺, 得志 for 得誌, 面向连接 for 面嚮連接): the phrase's form comes first
// and the entry's own stays as an alternative.  Words written in several
// full forms are left to the weighing of their entries, and idioms keep
// the forms of the old texts they come from (隻雞斗酒 'one chicken').
constexpr double kOutlierShare = 0.3;
void PlainFormsOverOutliers(std::vector<DataCiEntry> &out, const DataCiFormEvidence &evidence,
                            const FormWeights &weight, int *changed) {
  std::map<std::string, std::set<std::string>> formsOf;  // simple -> the entries' full forms
  for (const DataCiEntry &e : out) formsOf[e.simple].insert(e.fulls[0]);
  for (DataCiEntry &e : out) {
    if (formsOf[e.simple].size() != 1) continue;
    if (std::any_of(e.senses.begin(), e.senses.end(),
                    [](const std::string &sense) { return sense.find("(idiom)") != std::string::npos; }))
      continue;
    auto phrase = evidence.phrases.find(e.simple);
    if (phrase == evidence.phrases.end() || phrase->second == e.fulls[0]) continue;
    std::vector<uint32_t> s = DataCodePoints(e.simple), t = DataCodePoints(e.fulls[0]), p = DataCodePoints(phrase->second);
    if (s.size() < 2 || t.size() != s.size() || p.size() != s.size()) continue;
    bool outlier = true;
    for (size_t k = 0; k < s.size() && outlier; k++) {
      if (t[k] == p[k]) continue;
      auto listed = evidence.st.find(s[k]);
      outlier = p[k] == s[k] && listed != evidence.st.end() && !listed->second.empty() && listed->second[0] == s[k] &&
                std::find(listed->second.begin(), listed->second.end(), t[k]) != listed->second.end() &&
                FormShare(weight, s[k], t[k]) < kOutlierShare;
    }
    if (!outlier) continue;
    auto known = std::find(e.fulls.begin(), e.fulls.end(), phrase->second);
    if (known != e.fulls.end()) e.fulls.erase(known);
    e.fulls.insert(e.fulls.begin(), phrase->second);
    if (changed) (*changed)++;
  }
}

bool IsIdiom(const DataCiEntry &e) {
  return std::any_of(e.senses.begin(), e.senses.end(),
                     [](const std::string &sense) { return sense.find("(idiom)") != std::string::npos; });
}

// A word whose line another line names as its other spelling (憑藉,
// "also written 憑借|凭借", the same reading), where OpenCC's phrase for the
// word writes that other line's form: the word is written so in full form
// (凭借 is 憑藉), its own form staying as an alternative.  A line that is
// only a variant (傢俱 of 家具) or a word of its own (想像 beside 想象) names
// no spelling so and changes nothing.
void AlsoWrittenForms(std::vector<DataCiEntry> &out, const DataCiFormEvidence &evidence, int *changed) {
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> bySimple;  // (simple, source pinyin)
  for (size_t i = 0; i < out.size(); i++) bySimple[{out[i].simple, out[i].pinyinSource}].push_back(i);
  for (size_t i = 0; i < out.size(); i++) {
    for (const std::string &sense : out[i].senses) {
      static const std::string kAlso = "also written ";
      std::string full, simple, pinyin;
      if (sense.compare(0, kAlso.size(), kAlso) != 0 ||
          DataParseReference(sense.substr(kAlso.size()), &full, &simple, &pinyin) <= 0)
        continue;
      if (simple.empty()) simple = full;
      if (pinyin.empty()) pinyin = out[i].pinyinSource;
      auto phrase = evidence.phrases.find(simple);
      if (phrase == evidence.phrases.end() || phrase->second != out[i].fulls[0]) continue;
      auto targets = bySimple.find({simple, pinyin});
      if (targets == bySimple.end()) continue;
      for (size_t t : targets->second) {
        DataCiEntry &e = out[t];
        if (t == i || e.capital || e.fulls[0] == phrase->second) continue;
        auto known = std::find(e.fulls.begin(), e.fulls.end(), phrase->second);
        if (known != e.fulls.end()) e.fulls.erase(known);
        e.fulls.insert(e.fulls.begin(), phrase->second);
        if (changed) (*changed)++;
      }
    }
  }
}

// OpenCC's form of a simple text: its longest phrase at each place, else
// the character's first form in the table.
std::vector<uint32_t> OpenccForm(const DataCiFormEvidence &evidence, const std::vector<uint32_t> &s, size_t longest) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    size_t m = std::min(longest, s.size() - i);
    for (; m >= 2; m--) {
      auto phrase = evidence.phrases.find(DataUtf8(std::vector<uint32_t>(s.begin() + long(i), s.begin() + long(i + m))));
      if (phrase == evidence.phrases.end()) continue;
      std::vector<uint32_t> p = DataCodePoints(phrase->second);
      if (p.size() != m) continue;
      out.insert(out.end(), p.begin(), p.end());
      break;
    }
    if (m < 2) {
      auto listed = evidence.st.find(s[i]);
      out.push_back(listed != evidence.st.end() && !listed->second.empty() ? listed->second[0] : s[i]);
      m = 1;
    }
    i += m;
  }
  return out;
}

// A word of three characters or more whose entries write one full form
// (not a name, not an idiom: old texts keep their own forms) writes a
// character otherwise than a shorter word it holds (one full form and no
// alternative, not a name), where OpenCC's form of the whole word agrees with the shorter
// word, the shorter word reads those characters as the long one does
// (蓬頭散髮 fà is no 散發 fā), and no other word it holds agrees with the
// long one (鹼水|麵包 is no 水面 'water surface'): the shorter word's form
// comes first (反斜槓 after 斜槓, 游標卡尺 after 游標, 布穀鳥 after 布穀), and
// so does the same character elsewhere in the word where OpenCC writes it
// so too (反反覆覆, not 反反覆復); the entry's own form stays as an
// alternative.
void ContainedWordForms(std::vector<DataCiEntry> &out, const DataCiFormEvidence &evidence, int *changed) {
  std::map<std::string, std::set<std::string>> formsOf;  // simple -> the entries' full forms
  std::map<std::string, std::vector<std::vector<std::string>>> readings;  // simple -> its entries' syllables
  std::set<std::string> names, common;
  for (const DataCiEntry &e : out) {
    formsOf[e.simple].insert(e.fulls.begin(), e.fulls.end());
    (e.capital ? names : common).insert(e.simple);
    readings[e.simple].push_back(DataSplitBlanks(e.pinyinSource));
  }
  // Whether syllables a and b are the same reading (a neutral tone, 5,
  // reads as any tone).
  auto sameSyllable = [](std::string a, std::string b) {
    for (std::string *x : {&a, &b})
      for (char &c : *x) c = char(tolower(static_cast<unsigned char>(c)));
    if (a == b) return true;
    auto base = [](const std::string &x) { return !x.empty() && isdigit(static_cast<unsigned char>(x.back())) ? x.substr(0, x.size() - 1) : x; };
    return base(a) == base(b) && (a.back() == '5' || b.back() == '5');
  };
  size_t longest = 1;
  for (const auto &[key, value] : evidence.phrases) longest = std::max(longest, DataCodePoints(key).size());
  // The one full form of a common word that is no name, or none.
  auto wordForm = [&](const std::vector<uint32_t> &w) -> std::vector<uint32_t> {
    std::string key = DataUtf8(w);
    auto forms = formsOf.find(key);
    if (forms == formsOf.end() || forms->second.size() != 1 || names.count(key)) return {};
    std::vector<uint32_t> f = DataCodePoints(*forms->second.begin());
    return f.size() == w.size() ? f : std::vector<uint32_t>();
  };
  for (DataCiEntry &e : out) {
    if (e.capital || names.count(e.simple) || formsOf[e.simple].size() != 1 || IsIdiom(e)) continue;
    std::vector<uint32_t> s = DataCodePoints(e.simple), t = DataCodePoints(e.fulls[0]);
    std::vector<std::string> syllables = DataSplitBlanks(e.pinyinSource);
    if (s.size() < 3 || t.size() != s.size() || syllables.size() != s.size()) continue;
    // Whether the held word s[i, j) has an entry reading it as the long one does.
    auto readsAlike = [&](size_t i, size_t j) {
      for (const std::vector<std::string> &r : readings[DataUtf8(std::vector<uint32_t>(s.begin() + long(i), s.begin() + long(j)))]) {
        bool alike = r.size() == j - i;
        for (size_t k = i; alike && k < j; k++) alike = sameSyllable(r[k - i], syllables[k]);
        if (alike) return true;
      }
      return false;
    };
    std::vector<uint32_t> opencc, wanted = t;
    std::vector<bool> kept(s.size(), false);  // a held word agrees with the entry there
    bool differs = false;
    for (size_t i = 0; i < s.size(); i++)
      for (size_t j = i + 2; j <= s.size(); j++) {
        if (j - i == s.size()) continue;
        std::vector<uint32_t> f = wordForm(std::vector<uint32_t>(s.begin() + long(i), s.begin() + long(j)));
        if (f.empty()) continue;
        for (size_t k = i; k < j; k++) {
          if (f[k - i] == t[k]) {
            kept[k] = true;
            continue;
          }
          if (opencc.empty()) opencc = OpenccForm(evidence, s, longest);
          if (opencc[k] != f[k - i] || !readsAlike(i, j)) continue;
          wanted[k] = f[k - i];
          differs = true;
        }
      }
    if (!differs) continue;
    for (size_t k = 0; k < s.size(); k++)
      if (kept[k]) wanted[k] = t[k];
    for (size_t k = 0; k < s.size(); k++)
      for (size_t x = 0; x < s.size(); x++)
        if (wanted[k] != t[k] && !kept[x] && s[x] == s[k] && wanted[x] == t[x] && t[x] == t[k] && opencc[x] == wanted[k])
          wanted[x] = wanted[k];
    if (wanted == t) continue;
    std::string form = DataUtf8(wanted);
    auto known = std::find(e.fulls.begin(), e.fulls.end(), form);
    if (known != e.fulls.end()) e.fulls.erase(known);
    e.fulls.insert(e.fulls.begin(), form);
    if (changed) (*changed)++;
  }
}

// A character as a word of its own (后 'back' and 后 'empress', 钟 'clock'
// and 钟 the surname's 鍾) has no phrase to weigh its full forms: the words
// of two characters or more that hold it do, each form by the values of the
// words that write it so (a word once per reading, in the form that ranks
// first).  The share of the words' weight, in thousandths, comes before
// the tables' score, which stays the tie-break.
void WeighSingleCharacterForms(std::vector<DataCiEntry> &out, const FormWeights &weight) {
  for (DataCiEntry &e : out) {
    std::vector<uint32_t> s = DataCodePoints(e.simple), t = DataCodePoints(e.fulls[0]);
    if (s.size() != 1 || t.size() != 1 || e.formScore < 0) continue;
    e.formScore += 4 * int(1000 * FormShare(weight, s[0], t[0]));
  }
}

// Whether the source pinyin holds the placeholder "xx" of a reading the
// source does not know.
bool HasPlaceholder(const std::string &pinyin) {
  for (const std::string &t : DataSplitBlanks(pinyin))
    if (t == "xx5" || t == "xx") return true;
  return false;
}

// Toned pinyin ("dòng") as a numbered source syllable ("dong4"); "" when
// it is no syllable.
std::string NumberedSyllable(const std::string &toned) {
  int len = 0;
  PinyinCode code = PinyinParse(toned.c_str(), &len, 0, nullptr);
  if (!code || len != int(toned.size()) || !PinyinIsValidSyllable(code)) return "";
  int tone = PinyinTone(code);
  char text[PINYIN_SYLLABLE_BUF];
  if (PinyinSyllableLetters(text, code) <= 0) return "";
  std::string out;
  for (const char *p = text; *p; p++) out += *p == 'v' ? std::string("u:") : std::string(1, *p);
  return out + char('0' + (tone >= 1 && tone <= 4 ? tone : 5));
}

// A headword whose source pinyin has placeholders read as the source's own
// note says ("pr. [biang4]": every blank-separated word of the headword so),
// or, for a single character, as Unihan's kMandarin; "" when neither tells.
std::string ResolvedPinyin(const CedictLine &l, const UnihanTable &unihan) {
  for (const std::string &sense : l.senses) {
    size_t at = sense.find("pr. [");
    if (at == std::string::npos || (at > 0 && sense[at - 1] != ' ' && sense[at - 1] != '(')) continue;
    size_t close = sense.find(']', at);
    if (close == std::string::npos) continue;
    std::string reading = sense.substr(at + 5, close - at - 5);
    std::string out;
    for (size_t k = 0; k < DataSplitBlanks(l.simple).size(); k++) out += (k ? " " : "") + reading;
    return out;
  }
  std::vector<uint32_t> cps = DataCodePoints(l.simple);
  if (cps.size() != 1) return "";
  auto u = unihan.find(cps[0]);
  if (u == unihan.end() || !u->second.count("kMandarin")) return "";
  std::vector<std::string> readings = DataSplitBlanks(u->second.at("kMandarin"));
  return readings.empty() ? "" : NumberedSyllable(readings[0]);
}

}  // namespace

int DataFullFormScore(const DataCiFormEvidence &evidence, const std::string &simple, const std::string &full,
                      std::string *why) {
  std::vector<uint32_t> s = DataCodePoints(simple), t = DataCodePoints(full);
  if (s.size() != t.size() || s.empty()) return -1;
  std::vector<uint32_t> expected = s;
  auto phrase = s.size() > 1 ? evidence.phrases.find(simple) : evidence.phrases.end();
  std::vector<uint32_t> phraseForm;
  if (phrase != evidence.phrases.end()) phraseForm = DataCodePoints(phrase->second);
  bool byPhrase = phraseForm.size() == s.size();
  for (size_t k = 0; k < s.size(); k++) {
    if (byPhrase) {
      expected[k] = phraseForm[k];
      continue;
    }
    auto listed = evidence.st.find(s[k]);
    if (listed != evidence.st.end() && !listed->second.empty()) expected[k] = listed->second[0];
  }
  int score = 0, exact = 0, variants = 0;
  for (size_t k = 0; k < s.size(); k++) {
    if (t[k] == expected[k]) {
      score += 2, exact++;
      continue;
    }
    // A variant the tables turn into the expected form (裡 for 裏).
    auto back = evidence.ts.find(t[k]);
    bool pairs = back != evidence.ts.end() && std::find(back->second.begin(), back->second.end(), s[k]) != back->second.end();
    auto listed = evidence.st.find(s[k]);
    bool named = listed != evidence.st.end() && std::find(listed->second.begin(), listed->second.end(), t[k]) != listed->second.end();
    if (pairs && !named) score += 1, variants++;
  }
  bool phraseMatch = byPhrase && exact == int(s.size());
  if (phraseMatch) score += int(s.size());
  if (why) {
    *why = byPhrase ? std::string("phrase ") + phrase->second + (phraseMatch ? " (same)" : "") : "characters " + DataUtf8(expected);
    *why += ", " + std::to_string(exact) + "/" + std::to_string(s.size()) + " as the tables";
    if (variants) *why += ", " + std::to_string(variants) + " variant";
  }
  return score;
}

KVStatus DataCidianPassA(const std::vector<CedictLine> &lines, const JiebaTable &jieba, const UnihanTable &unihan,
                         const ReadingOrder &order, std::vector<DataCiEntry> *entries, DataCiStats *stats,
                         std::string *error, const DataCiFormEvidence *forms) {
  *stats = DataCiStats();
  stats->lines = int(lines.size());
  std::map<LineKey, size_t> byKey;
  for (size_t i = 0; i < lines.size(); i++)
    byKey.emplace(LineKey{lines[i].full, lines[i].simple, lines[i].pinyin}, i);

  // Folding: a line whose every sense is "variant of X", X a real line with
  // the same simple form and pinyin, becomes a full-form alternative of X.
  std::vector<long> foldInto(lines.size(), -1);
  for (size_t i = 0; i < lines.size(); i++) {
    const CedictLine &l = lines[i];
    std::string tf, ts, tp;
    bool all = true;
    long target = -1;
    for (const std::string &s : l.senses) {
      std::string f, si, p;
      if (!VariantTarget(s, &f, &si, &p)) {
        all = false;
        break;
      }
      if (target < 0) {
        auto it = byKey.find(LineKey{f, si, p});
        if (it != byKey.end() && it->second != i && si == l.simple && p == l.pinyin)
          target = long(it->second);
      }
    }
    if (all && target >= 0) foldInto[i] = target;
  }
  // A variant written alike in both forms (甲冑, "variant of 甲胄") that
  // OpenCC's characters make the simple form of its target, and that
  // OpenCC's phrase of that simple form writes exactly, is the target's
  // full form: it folds into it ahead of the target's own (甲胄 is 甲冑 in
  // full form).  One whose line writes another simple form (傢俱 of 家俱,
  // a variant of 家具) or that OpenCC's phrase does not write (傢具 beside
  // 傢俱) says nothing of the target's form.
  std::vector<bool> foldAhead(lines.size(), false);
  if (forms)
    for (size_t i = 0; i < lines.size(); i++) {
      const CedictLine &l = lines[i];
      if (foldInto[i] >= 0 || l.simple != l.full || l.senses.empty()) continue;
      std::string f, si, p;
      if (!VariantTarget(l.senses[0], &f, &si, &p) || p != l.pinyin || si == l.simple) continue;
      bool all = std::all_of(l.senses.begin(), l.senses.end(), [](const std::string &sense) {
        std::string a, b, c;
        return VariantTarget(sense, &a, &b, &c);
      });
      auto it = byKey.find(LineKey{f, si, p});
      auto phrase = forms->phrases.find(si);
      if (!all || it == byKey.end() || phrase == forms->phrases.end() || phrase->second != l.full) continue;
      std::vector<uint32_t> from = DataCodePoints(l.full), to = DataCodePoints(si);
      bool byCharacters = from.size() == to.size();
      for (size_t k = 0; byCharacters && k < from.size(); k++) {
        auto simple = forms->ts.find(from[k]);
        byCharacters = from[k] == to[k] ? simple == forms->ts.end() || simple->second[0] == to[k]
                                         : simple != forms->ts.end() && simple->second[0] == to[k];
      }
      if (!byCharacters) continue;
      foldInto[i] = long(it->second);
      foldAhead[i] = true;
    }
  // So does a variant of the same simple form and reading (噁心, "variant
  // of 惡心" ěxīn) where the target's form also writes another reading of
  // the word (惡心 èxīn 'vice'), and OpenCC's phrase writes the variant:
  // full-form text tells the readings apart by it (恶心 'nausea' is 噁心).
  if (forms)
    for (size_t i = 0; i < lines.size(); i++) {
      if (foldInto[i] < 0 || foldAhead[i]) continue;
      const CedictLine &l = lines[i], &target = lines[size_t(foldInto[i])];
      auto phrase = forms->phrases.find(l.simple);
      if (phrase == forms->phrases.end() || phrase->second != l.full || target.full == l.full) continue;
      foldAhead[i] = std::any_of(lines.begin(), lines.end(), [&](const CedictLine &other) {
        return other.full == target.full && other.simple == target.simple && other.pinyin != target.pinyin;
      });
    }
  // A target that folds itself keeps its folded lines as entries (no chains).
  for (size_t i = 0; i < lines.size(); i++)
    if (foldInto[i] >= 0 && foldInto[size_t(foldInto[i])] >= 0) foldInto[i] = -1;

  // The simple forms the source writes.
  std::set<std::string> simpleWords;
  if (forms && !forms->simplePhrases.empty())
    for (const CedictLine &l : lines) simpleWords.insert(NormaliseHeadword(l.simple));

  std::vector<DataCiEntry> out;
  std::map<size_t, size_t> entryOfLine;
  for (size_t i = 0; i < lines.size(); i++) {
    if (foldInto[i] >= 0) continue;
    const CedictLine &l = lines[i];
    std::string pinyin = l.pinyin;
    if (HasPlaceholder(pinyin)) {
      pinyin = ResolvedPinyin(l, unihan);
      if (pinyin.empty()) {  // no reading known: no cidian entry (the zidian keeps the character)
        stats->unread++;
        continue;
      }
      stats->placeholders++;
    }
    DataCiEntry e;
    e.simple = NormaliseHeadword(l.simple);
    e.fulls.push_back(NormaliseHeadword(l.full));
    // A word the source writes alike in both forms where OpenCC's phrase
    // writes it in simple form otherwise, as another line of the source
    // writes that simple form (回覆 'to reply' is 回复, 藉由 借由), takes
    // that simple form: a simple-form copy of 回覆 is 回复, and so is one
    // of 藉口 (whose line says it is "also written 借口") 借口.
    if (e.simple == e.fulls[0] && !simpleWords.empty()) {
      auto phrase = forms->simplePhrases.find(e.simple);
      if (phrase != forms->simplePhrases.end() && phrase->second != e.simple && simpleWords.count(phrase->second) &&
          DataCodePoints(phrase->second).size() == DataCodePoints(e.simple).size()) {
        e.simple = phrase->second;
        e.simpleFromOpencc = true;
        stats->openccSimpleForms++;
      }
    }
    e.fullSource = l.full;
    e.simpleSource = l.simple;
    e.pinyinSource = l.pinyin;
    e.pinyin = DataPinyinDisplay(pinyin, &stats->tokens, &stats->unparsed);
    e.capital = isupper(static_cast<unsigned char>(pinyin[0])) != 0;
    e.senses = l.senses;
    e.line = l.line;
    e.extra = l.extra;
    e.serial = DataSerial({"cidian", l.full, l.simple, l.pinyin}, 0);
    e.variantNote = !l.senses.empty() && std::all_of(l.senses.begin(), l.senses.end(), DataIsVariantSense);
    e.meanings = int(std::count_if(l.senses.begin(), l.senses.end(), [](const std::string &sense) {
      for (const char *note : {"CL:", "see ", "also written ", "also pr.", "Taiwan pr.", "used in "})
        if (sense.compare(0, strlen(note), note) == 0) return false;
      return !DataIsVariantSense(sense);
    }));
    if (forms) e.formScore = DataFullFormScore(*forms, e.simple, e.fulls[0], nullptr);
    entryOfLine[i] = out.size();
    out.push_back(std::move(e));
  }
  for (size_t i = 0; i < lines.size(); i++) {
    if (foldInto[i] < 0 || !entryOfLine.count(size_t(foldInto[i]))) continue;
    stats->folded++;
    DataCiEntry &target = out[entryOfLine[size_t(foldInto[i])]];
    std::string f = NormaliseHeadword(lines[i].full);
    if (std::find(target.fulls.begin(), target.fulls.end(), f) != target.fulls.end()) continue;
    if (foldAhead[i]) {
      target.fulls.insert(target.fulls.begin(), f);
      target.formScore = DataFullFormScore(*forms, target.simple, f, nullptr);
      stats->variantFormsAhead++;
    } else {
      target.fulls.push_back(f);
    }
  }
  if (stats->tokens > 0 && double(stats->unparsed) > DATA_UNPARSED_LIMIT * stats->tokens) {
    *error = std::to_string(stats->unparsed) + " of " + std::to_string(stats->tokens) +
             " pinyin syllables did not parse (the limit is 0.5 %)";
    return KV_ERROR;
  }

  // Word values per headword.
  std::map<std::string, std::vector<size_t>> byHead;
  for (size_t i = 0; i < out.size(); i++) byHead[out[i].simple].push_back(i);
  for (const auto &[head, group] : byHead) AssignValues(out, group, jieba, unihan, order);
  if (forms) {
    FormWeights weight = WordFormWeights(out);
    WeighSingleCharacterForms(out, weight);
    PlainFormsOverOutliers(out, *forms, weight, &stats->plainForms);
    ContainedWordForms(out, *forms, &stats->containedForms);
    AlsoWrittenForms(out, *forms, &stats->alsoWrittenForms);
  }

  // Toneless and toned groups from the ABC text without a number.
  std::map<std::string, std::vector<size_t>> toneless, toned;
  for (size_t i = 0; i < out.size(); i++) {
    std::string abc = AbcText(out[i].pinyin, 0);
    if (abc.empty()) {
      *error = "no ABC key text for " + out[i].simple + " [" + out[i].pinyinSource + "]";
      return KV_ERROR;
    }
    toneless[AbcPrefix(abc, 3)].push_back(i);
    toned[AbcPrefix(abc, 4)].push_back(i);
  }
  auto byRank = [&](size_t a, size_t b) { return RanksBefore(out[a], out[b], order); };
  for (auto &[key, group] : toneless) {
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end(), byRank);
    if (out[group[0]].value >= 0) {
      out[group[0]].homograph = DATA_HOMOGRAPH_STAR;
      stats->starred++;
    }
  }
  for (auto &[key, group] : toned) {
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end(), byRank);
    int n = 0;
    for (size_t i : group)
      if (out[i].homograph != DATA_HOMOGRAPH_STAR) {
        out[i].homograph = ++n;
        stats->numbered++;
      }
  }

  // Write order: headword by code points, then rank.
  std::stable_sort(out.begin(), out.end(), [&](const DataCiEntry &a, const DataCiEntry &b) {
    if (a.simple != b.simple) return a.simple < b.simple;  // UTF-8 byte order = code point order
    return RanksBefore(a, b, order);
  });
  std::set<std::string> serials;
  for (DataCiEntry &e : out) {
    int counter = 0;
    std::string serial = e.serial;
    while (serials.count(serial)) {
      serial = DataSerial({"cidian", e.fullSource, e.simpleSource, e.pinyinSource}, ++counter);
      stats->serialRetries++;
    }
    e.serial = serial;
    serials.insert(serial);
    e.abc = AbcText(e.pinyin, e.homograph);
    if (e.value >= 0) stats->withValue++;
  }
  stats->entries = int(out.size());
  *entries = std::move(out);
  return KV_OK;
}

std::string DataCidianTsv(const std::vector<DataCiEntry> &entries) {
  std::string out = "# serial\tsimple\tfull\tsource pinyin\tpinyin\thomograph\tv\tabc\tfirst sense\n";
  for (const DataCiEntry &e : entries) {
    std::string fulls;
    for (size_t i = 0; i < e.fulls.size(); i++) fulls += (i ? "/" : "") + e.fulls[i];
    int tokens = 0, unparsed = 0;
    out += e.serial + "\t" + e.simple + "\t" + fulls + "\t" + e.pinyinSource + "\t" + e.pinyin + "\t" +
           std::to_string(e.homograph) + "\t" + (e.value >= 0 ? std::to_string(e.value) : "") + "\t" + e.abc +
           "\t" + DataCleanText(e.senses[0], &tokens, &unparsed) + "\n";
  }
  return out;
}

namespace {

// The syllables of an entry's source pinyin, one per token; empty when a
// token is no syllable or a name's.
std::vector<std::string> EntrySyllables(const DataCiEntry &e) {
  std::vector<std::string> tokens = DataSplitBlanks(e.pinyinSource), syllables;
  for (const std::string &t : tokens) {
    bool capital = false;
    std::string syllable = SyllableText(t, &capital);
    if (syllable.empty() || capital) return {};
    syllables.push_back(syllable);
  }
  return syllables;
}

// "a" lines: how often a character stands alone as a word in each reading.
// The segmenter's list counts the character alone (J) and in every word;
// the words of the cidian tell in which reading each word holds it (W(r),
// a word's count shared among its readings).  Pinlu's shares p(r) are of
// all its uses, so alone it reads r about p(r) (J + sum W) - W(r) times.
void AloneLines(const std::vector<DataCiEntry> &entries, const UnihanTable &unihan, const JiebaTable &jieba,
                std::map<uint32_t, std::string> *lines) {
  std::map<std::string, int> readingsOf;  // simple -> its common entries
  for (const DataCiEntry &e : entries)
    if (!e.capital) readingsOf[e.simple]++;
  std::map<uint32_t, std::map<std::string, double>> inWords, after;  // after: not first in the word
  for (const DataCiEntry &e : entries) {
    if (e.capital) continue;
    std::vector<uint32_t> cps = DataCodePoints(e.simple);
    if (cps.size() < 2) continue;
    auto w = jieba.words.find(e.simple);
    if (w == jieba.words.end() || w->second.count <= 0) continue;
    std::vector<std::string> syllables = EntrySyllables(e);
    if (syllables.size() != cps.size()) continue;
    double share = double(w->second.count) / readingsOf[e.simple];
    for (size_t i = 0; i < cps.size(); i++) {
      inWords[cps[i]][syllables[i]] += share;
      if (i > 0) after[cps[i]][syllables[i]] += share;
    }
  }
  // "f" lines, for a character the segmenter tags as a verb when it stands
  // alone: the readings it has after another in the words that hold it, by
  // their counts (尽 of 用尽, 详尽, 殆尽 is jìn; jǐn only begins words, as an
  // adverb).
  for (const auto &[cp, counts] : after) {
    auto alone = jieba.words.find(DataUtf8(cp));
    if (alone == jieba.words.end() || alone->second.tag.empty() || alone->second.tag[0] != 'v') continue;
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto &[reading, n] : counts)
      if (n >= 0.5) sorted.push_back({n, reading});
    if (sorted.size() < 1) continue;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::string line = DataUtf8(cp) + "\tf";
    for (const auto &[n, reading] : sorted) line += "\t" + reading + " " + std::to_string(long(n + 0.5));
    (*lines)[cp] += line + "\n";
  }
  for (const auto &[cp, fields] : unihan) {
    auto pinlu = fields.find("kHanyuPinlu");
    if (pinlu == fields.end()) continue;
    std::vector<std::pair<std::string, long>> counts = DataParsePinlu(pinlu->second);
    if (counts.size() < 2) continue;
    auto alone = jieba.words.find(DataUtf8(cp));
    if (alone == jieba.words.end() || alone->second.count <= 0) continue;
    double total = double(alone->second.count), pinluTotal = 0;
    for (const auto &[reading, n] : inWords[cp]) total += n;
    for (const auto &[reading, n] : counts) pinluTotal += double(n);
    std::vector<std::pair<double, std::string>> estimate;
    for (const auto &[reading, n] : counts) {
      double x = double(n) / pinluTotal * total - inWords[cp][reading];
      if (x >= 0.5) estimate.push_back({x, reading});
    }
    if (estimate.empty()) continue;
    std::stable_sort(estimate.begin(), estimate.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::string line = DataUtf8(cp) + "\ta";
    for (const auto &[n, reading] : estimate) line += "\t" + reading + " " + std::to_string(long(n + 0.5));
    (*lines)[cp] += line + "\n";
  }
}

// "n" lines: a character whose reading the class of the character before it
// decides.  Of the cidian's words of two characters, every one whose first
// character is a noun (the segmenter tags it "n" standing alone, and the
// cidian reads it one way only) reads the second in one reading, at least
// DATA_NOUN_END_WORDS_MIN of them (舍 shè: 茅舍 旅舍 房舍 邻舍), while the
// words of another reading are verbs, at least three and two in three of
// them glossed "to ..." (舍 shě: 施舍 割舍 取舍 弃舍).  The count is of the
// words after a noun.
void NounEndLines(const std::vector<DataCiEntry> &entries, const JiebaTable &jieba,
                  std::map<uint32_t, std::string> *lines) {
  std::map<uint32_t, std::set<std::string>> readings;  // of each character's common entries
  for (const DataCiEntry &e : entries) {
    std::vector<uint32_t> cps = DataCodePoints(e.simple);
    std::vector<std::string> syllables = EntrySyllables(e);
    if (cps.size() == 1 && syllables.size() == 1) readings[cps[0]].insert(syllables[0]);
  }
  auto noun = [&](uint32_t c) {
    auto w = jieba.words.find(DataUtf8(c));
    auto r = readings.find(c);
    return w != jieba.words.end() && w->second.tag == "n" && r != readings.end() && r->second.size() == 1;
  };
  struct Ends {
    std::map<std::string, int> afterNoun, words, verbs;  // by the second character's reading
  };
  std::map<uint32_t, Ends> ends;
  for (const DataCiEntry &e : entries) {
    std::vector<uint32_t> cps = DataCodePoints(e.simple);
    if (cps.size() != 2) continue;
    std::vector<std::string> syllables = EntrySyllables(e);
    if (syllables.size() != 2) continue;
    Ends &x = ends[cps[1]];
    x.words[syllables[1]]++;
    if (!e.senses.empty() && e.senses[0].compare(0, 3, "to ") == 0) x.verbs[syllables[1]]++;
    if (noun(cps[0])) x.afterNoun[syllables[1]]++;
  }
  for (const auto &[cp, x] : ends) {
    if (x.afterNoun.size() != 1 || x.afterNoun.begin()->second < DATA_NOUN_END_WORDS_MIN) continue;
    const std::string &reading = x.afterNoun.begin()->first;
    bool verbsOtherwise = false;
    for (const auto &[other, verbs] : x.verbs)
      verbsOtherwise |= other != reading && verbs >= 3 && 3 * verbs >= 2 * x.words.at(other);
    if (verbsOtherwise)
      (*lines)[cp] += DataUtf8(cp) + "\tn\t" + reading + " " + std::to_string(x.afterNoun.begin()->second) + "\n";
  }
}

// "m" lines: the readings in which the cidian names a character as a
// classifier ("CL:曲[qu3]").
void MeasureLines(const std::vector<DataCiEntry> &entries, std::map<uint32_t, std::string> *lines) {
  std::map<uint32_t, std::set<std::string>> measures;
  for (const DataCiEntry &e : entries)
    for (const std::string &sense : e.senses)
      for (size_t at = sense.find("CL:"); at != std::string::npos; at = sense.find("CL:", at + 1)) {
        std::string rest = sense.substr(at + 3);
        while (!rest.empty()) {
          std::string full, simple, pinyin;
          int n = DataParseReference(rest, &full, &simple, &pinyin);
          if (n <= 0) break;
          std::vector<uint32_t> cps = DataCodePoints(simple);
          bool capital = false;
          std::string syllable = SyllableText(pinyin, &capital);
          if (cps.size() == 1 && !syllable.empty() && !capital) measures[cps[0]].insert(syllable);
          rest = rest.substr(size_t(n));
          while (!rest.empty() && (rest[0] == ',' || rest[0] == ' ')) rest.erase(0, 1);
        }
      }
  for (const auto &[cp, readings] : measures) {
    std::string line = DataUtf8(cp) + "\tm";
    for (const std::string &r : readings) line += "\t" + r + " 1";
    (*lines)[cp] += line + "\n";
  }
}

}  // namespace

std::string DataReadingFrequencyText(const std::vector<DataCiEntry> &entries, const UnihanTable &unihan,
                                     const JiebaTable *jieba) {
  std::map<uint32_t, std::string> extra;  // the "a" and "m" lines of each character
  if (jieba) AloneLines(entries, unihan, *jieba, &extra);
  if (jieba) NounEndLines(entries, *jieba, &extra);
  MeasureLines(entries, &extra);
  std::map<uint32_t, std::map<std::string, double>> byWords;
  for (const DataCiEntry &e : entries) {
    if (e.capital || e.value <= 0) continue;
    std::vector<std::string> tokens = DataSplitBlanks(e.pinyinSource);
    std::vector<std::string> syllables;
    for (const std::string &t : tokens) {
      bool capital = false;
      std::string syllable = SyllableText(t, &capital);
      if (syllable.empty() || capital) break;
      syllables.push_back(syllable);
    }
    if (syllables.size() != tokens.size()) continue;
    std::set<std::string> forms(e.fulls.begin(), e.fulls.end());
    forms.insert(e.simple);
    std::set<std::pair<uint32_t, std::string>> counted;  // a character once per word and reading
    for (const std::string &form : forms) {
      std::vector<uint32_t> cps = DataCodePoints(form);
      if (cps.size() != syllables.size()) continue;
      for (size_t i = 0; i < cps.size(); i++)
        if (cps[i] >= 0x2E80 && counted.insert({cps[i], syllables[i]}).second) byWords[cps[i]][syllables[i]] += e.value;
    }
  }
  std::set<uint32_t> characters;
  for (const auto &[cp, fields] : unihan)
    if (fields.count("kHanyuPinlu")) characters.insert(cp);
  for (const auto &[cp, counts] : byWords) characters.insert(cp);
  for (const auto &[cp, lines] : extra) characters.insert(cp);
  std::string out = "# character\tsource (p Pinlu, w the cidian's words; a alone as a word, f after another in words, m as a "
                    "classifier, n after a noun)"
                    "\treading count...\n";
  for (uint32_t cp : characters) {
    out += extra[cp];
    std::vector<std::pair<double, std::string>> counts;
    std::string source = "p";
    auto u = unihan.find(cp);
    if (u != unihan.end() && u->second.count("kHanyuPinlu")) {
      for (const auto &[reading, n] : DataParsePinlu(u->second.at("kHanyuPinlu"))) counts.push_back({double(n), reading});
    } else {
      source = "w";
      double total = 0;
      for (const auto &[reading, n] : byWords[cp]) {
        counts.push_back({n, reading});
        total += n;
      }
      if (total < DATA_READING_WORDS_MIN) continue;
    }
    if (counts.empty()) continue;
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    out += DataUtf8(cp) + "\t" + source;
    for (const auto &[n, reading] : counts) out += "\t" + reading + " " + std::to_string(long(n + 0.5));
    out += "\n";
  }
  return out;
}

std::string DataFullFormChoicesText(const std::vector<DataCiEntry> &entries, const DataCiFormEvidence &evidence) {
  std::string out = "# simple\tchosen full form\tits pinyin\tfull forms: form [pinyin] value, variant note, evidence; ...\n";
  std::map<std::string, std::vector<size_t>> byHead;  // write order within each
  for (size_t i = 0; i < entries.size(); i++)
    if (!entries[i].capital) byHead[entries[i].simple].push_back(i);
  for (const auto &[head, group] : byHead) {
    std::set<std::string> fulls;
    for (size_t i : group) fulls.insert(entries[i].fulls[0]);
    if (fulls.size() < 2) continue;
    const DataCiEntry &first = entries[group[0]];
    out += head + "\t" + first.fulls[0] + "\t" + first.pinyin + "\t";
    for (size_t k = 0; k < group.size(); k++) {
      const DataCiEntry &e = entries[group[k]];
      std::string why;
      int tables = DataFullFormScore(evidence, e.simple, e.fulls[0], &why);
      if (tables >= 0 && e.formScore > tables && DataCodePoints(e.simple).size() == 1) {
        char share[48];
        snprintf(share, sizeof share, "words %.1f %%, ", (e.formScore - tables) / 40.0);
        why = share + why;
      }
      out += (k ? "; " : "") + e.fulls[0] + " [" + e.pinyin + "] " + (e.value >= 0 ? std::to_string(e.value) : "-") +
             (e.variantNote ? ", variant note" : "") + ", " + why;
    }
    out += "\n";
  }
  return out;
}
