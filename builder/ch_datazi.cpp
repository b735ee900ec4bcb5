// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datazi.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <tuple>

#include "core/ch_utf8.h"
#include "dict/ch_glosskind.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_formphrase.h"

namespace {

constexpr const char *kCut = "\xE2\x80\xA6";          // …
constexpr const char *kOpenQuote = "\xE2\x80\x98";    // ‘
constexpr const char *kCloseQuote = "\xE2\x80\x99";   // ’
constexpr int kEquivalentsMax = 3;

bool StartsWith(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }


// Senses that are no meaning of the character: where to look instead, or
// how else it is pronounced.
const char *const kReferencePrefixes[] = {"variant of ",  "old variant of ", "archaic variant of ",
                                          "Japanese variant of ", "see also ", "see ", "abbr. for ",
                                          "also written ", "Taiwan pr.", "also pr.", "CL:", "surname "};
// A sense behind one of these says how a use is marked, not what the
// character means; the character entry leaves it to the word dictionary.
const char *const kQualifiers[] = {"(literary) ", "(dialect) ", "(archaic) ", "(old) ",     "(coll.) ",
                                   "(slang) ",    "(vulgar) ",  "(Tw) ",      "(Cantonese) ", "(neutral tone) ",
                                   "(derog.) ",   "(euphemism) "};
constexpr const char *kBoundForm = "(bound form) ";

// A sense that only points elsewhere ("used in", pronunciation notes, variants).
bool IsMinorSense(const std::string &s) {
  return DataIsVariantSense(s) || StartsWith(s, "used in ") || StartsWith(s, "Taiwan pr.") || StartsWith(s, "also pr.");
}

// A reference run's character, other letters than ASCII and CJK left out.
bool IsHanziRun(uint32_t cp) { return DataIsReferenceChar(cp) && (cp < 0x80 || cp >= 0x2E80); }

// "T|S[p]" and "S[p]" become S (or T with `full`); other brackets stay for
// DataCleanText.
std::string ReferencesAsForms(const std::string &text, int full) {
  std::vector<uint32_t> cps = DataCodePoints(text), out;
  for (size_t i = 0; i < cps.size(); i++) {
    if (cps[i] != '[') {
      out.push_back(cps[i]);
      continue;
    }
    size_t close = i + 1;
    while (close < cps.size() && cps[close] != ']') close++;
    size_t start = out.size();
    bool hanzi = false;
    while (start > 0 && IsHanziRun(out[start - 1])) {
      start--;
      hanzi |= out[start] >= 0x2E80;
    }
    if (close >= cps.size() || !hanzi) {
      out.push_back(cps[i]);
      continue;
    }
    std::vector<uint32_t> run(out.begin() + long(start), out.end());
    out.resize(start);
    auto bar = std::find(run.begin(), run.end(), uint32_t('|'));
    if (bar == run.end()) out.insert(out.end(), run.begin(), run.end());
    else if (full) out.insert(out.end(), run.begin(), bar);
    else out.insert(out.end(), bar + 1, run.end());
    i = close;
  }
  return DataUtf8(out);
}

bool OpensBracket(const std::string &s, size_t at) {
  return s[at] == '(' || s.compare(at, 3, "\xEF\xBC\x88") == 0;  // ( or （
}
bool ClosesBracket(const std::string &s, size_t at) {
  return s[at] == ')' || s.compare(at, 3, "\xEF\xBC\x89") == 0;  // ) or ）
}

// The open brackets in front of each byte of s (a closer without an opener
// counts nothing).
std::vector<int> BracketDepths(const std::string &s) {
  std::vector<int> depths(s.size() + 1);
  int depth = 0;
  for (size_t i = 0; i < s.size(); i++) {
    depths[i] = depth;
    if (OpensBracket(s, i)) depth++;
    else if (ClosesBracket(s, i) && depth > 0) depth--;
  }
  depths[s.size()] = depth;
  return depths;
}

// Byte offset of the last `sep` that ends a prefix of at most max bytes and
// that `fits` accepts.
template <class Fits>
size_t LastFit(const std::string &s, const char *sep, size_t max, Fits fits) {
  size_t best = std::string::npos;
  for (size_t at = s.find(sep); at != std::string::npos && at <= max; at = s.find(sep, at + 1))
    if (at > 0 && fits(at)) best = at;
  return best;
}

// A gloss shortened to about max bytes.  It is cut between senses: at the
// last "; " or ", " that fits outside brackets.  A text without such a
// boundary is cut at a blank and marked "…", and brackets left open by the
// cut are closed after the mark ("(play, opera, TV…)"), so that a reader
// never takes a shortened bracket for the whole one.
std::string Cut(std::string s, size_t max) {
  if (s.size() <= max) return s;
  std::vector<int> depths = BracketDepths(s);
  for (const char *sep : {"; ", ", "}) {
    size_t at = LastFit(s, sep, max, [&](size_t i) { return depths[i] == 0; });
    if (at != std::string::npos) return s.substr(0, at);
  }
  size_t at = s.rfind(' ', max);
  if (at == std::string::npos || at == 0) {
    at = max;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at--;
  }
  std::string cut = s.substr(0, at);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',' || cut.back() == ';')) cut.pop_back();
  return cut + kCut + std::string(size_t(depths[at]), ')');
}

// The sense cleaned for a gloss line, or "" for none.  A qualified sense
// ("(literary) I; me") is dropped unless `qualified`, when it keeps its
// qualifier.
std::string CleanSense(const std::string &sense, int full, bool qualified = false) {
  for (const char *p : kReferencePrefixes)
    if (StartsWith(sense, p)) return "";
  std::string s = sense;
  if (StartsWith(s, kBoundForm)) s = s.substr(strlen(kBoundForm));
  for (const char *q : kQualifiers)
    if (StartsWith(s, q) && !qualified) return "";
  s = DataCleanText(ReferencesAsForms(s, full), nullptr, nullptr);
  // Brackets on the top line are readings to its reader.
  for (char &c : s)
    if (c == '[') c = '(';
    else if (c == ']') c = ')';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Quote(const std::string &s) { return kOpenQuote + s + kCloseQuote; }

// Numbered pinyin in a Unihan definition ("a measure of 16 dou3") with tone
// marks; a definition that gives Cantonese ("Cant.") is left as it is.
std::string MarkedPinyin(const std::string &text) {
  if (text.find("Cant.") != std::string::npos) return text;
  std::string out;
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alnum = [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && lower(text[j])) j++;
    bool token = j > i && (i == 0 || !alnum(text[i - 1])) && j < text.size() && text[j] >= '1' && text[j] <= '5' &&
                 (j + 1 >= text.size() || !alnum(text[j + 1]));
    if (token) {
      int tokens = 0, unparsed = 0;
      std::string shown = DataPinyinDisplay(text.substr(i, j + 1 - i), &tokens, &unparsed);
      if (unparsed == 0 && !shown.empty()) {
        out += shown;
        i = j + 1;
        continue;
      }
    }
    if (j > i) {
      out += text.substr(i, j - i);
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

// ---- source tables ----------------------------------------------------------------------------

bool DataDecompParseLine(const std::string &line, std::string *node, std::vector<std::string> *parts) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  size_t open = line.find('(', colon);
  size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  *node = line.substr(0, colon);
  parts->clear();
  std::string inside = line.substr(open + 1, close - open - 1);
  size_t start = 0;
  while (start <= inside.size()) {
    size_t comma = inside.find(',', start);
    if (comma == std::string::npos) comma = inside.size();
    std::string part = inside.substr(start, comma - start);
    bool number = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number || DataCodePoints(part).size() == 1) parts->push_back(part);
    start = comma + 1;
  }
  return true;
}

void DataDecompParse(const std::string &text, DataDecompTable *table, std::set<std::string> *splits) {
  for (std::string line : DataLines(text)) {
    size_t tick = line.find('`');
    if (tick != std::string::npos) line = line.find(':') < tick ? line.substr(0, tick) : line.substr(tick + 1);
    std::string node;
    std::vector<std::string> parts;
    if (!DataDecompParseLine(line, &node, &parts)) continue;
    (*table)[node] = parts;
    if (!splits) continue;
    size_t colon = line.find(':'), open = line.find('(', colon);
    std::string kind = line.substr(colon + 1, open - colon - 1);
    if (kind == "a" || kind == "d") splits->insert(node);
    else splits->erase(node);
  }
}

std::vector<uint32_t> DataZiComponents(const DataDecompTable &table, uint32_t character, int maximum) {
  // Only the direct components: deeper parts are found through the
  // description store, and a "#c" line listing every depth would make each
  // character a component of everything built from its parents.
  constexpr uint32_t kStrokesFirst = 0x31C0, kStrokesLast = 0x31EF;  // the CJK Strokes block: no components
  std::vector<uint32_t> out;
  auto it = table.find(DataUtf8(character));
  if (it == table.end()) return out;
  for (const std::string &part : it->second) {
    std::vector<uint32_t> cps = DataCodePoints(part);
    bool isChar = cps.size() == 1 && (part[0] < '0' || part[0] > '9');
    if (!isChar || !UniIsHanzi(cps[0]) || (cps[0] >= kStrokesFirst && cps[0] <= kStrokesLast) || cps[0] == character)
      continue;
    if (int(out.size()) < maximum && std::find(out.begin(), out.end(), cps[0]) == out.end()) out.push_back(cps[0]);
  }
  return out;
}

void DataOpenccParse(const std::string &text, DataOpenccTable *table) {
  for (const std::string &line : DataLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint32_t> key = DataCodePoints(line.substr(0, tab));
    if (key.size() != 1) continue;
    std::vector<uint32_t> &values = (*table)[key[0]];
    for (const std::string &v : DataSplitBlanks(line.substr(tab + 1))) {
      std::vector<uint32_t> cps = DataCodePoints(v);
      if (cps.size() == 1 && cps[0] != '\r') values.push_back(cps[0]);
    }
  }
}

void DataZiAddPhraseForms(const std::vector<std::pair<std::string, std::string>> &phrases, DataZiTables *tables) {
  for (const auto &[key, value] : phrases) {
    std::vector<uint32_t> k = DataCodePoints(key), v = DataCodePoints(value);
    if (k.size() < 2 || k.size() != v.size()) continue;
    for (size_t i = 0; i < k.size(); i++) tables->phraseForms.insert({k[i], v[i]});
  }
}

void DataOpenccParsePhrases(const std::string &text, std::vector<std::pair<std::string, std::string>> *pairs,
                            uint32_t open) {
  for (const std::string &line : DataLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    std::vector<std::string> values = DataSplitBlanks(line.substr(tab + 1));
    if (values.empty()) continue;
    for (std::string &v : values)
      if (!v.empty() && v.back() == '\r') v.pop_back();
    std::string value = values[0];
    if (open && values.size() > 1) {
      // 不干 is 不幹 or 不乾: the phrase is a word, but the place its values
      // write differently is the sense's to say, not the phrase's.
      std::vector<uint32_t> first = DataCodePoints(value);
      bool changed = false;
      for (size_t i = 1; i < values.size(); i++) {
        std::vector<uint32_t> other = DataCodePoints(values[i]);
        if (other.size() != first.size()) continue;
        for (size_t k = 0; k < first.size(); k++)
          if (other[k] != first[k] && first[k] != open) first[k] = open, changed = true;
      }
      if (changed) {
        value.clear();
        for (uint32_t c : first) value += DataUtf8(c);
      }
    }
    pairs->emplace_back(line.substr(0, tab), value);
  }
}

// ---- text rules --------------------------------------------------------------------------------

std::string DataZiGloss(const std::string &sense, int full) {
  std::string s = CleanSense(sense, full);
  return s.empty() ? s : Cut(s, DATA_ZI_GLOSS_MAX);
}

std::string DataZiGlossText(const std::string &sense, int full, bool qualified) {
  return CleanSense(sense, full, qualified);
}

std::string DataZiWordGloss(const std::string &sense, int full) {
  std::string s = CleanSense(sense, full);
  while (!s.empty() && s[0] == '(') {
    size_t close = s.find(") ");
    if (close == std::string::npos) break;
    s = s.substr(close + 2);
  }
  if (s.empty()) return s;
  std::string out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find("; ", start);
    if (end == std::string::npos) end = s.size();
    std::string joined = out.empty() ? s.substr(start, end - start) : out + "; " + s.substr(start, end - start);
    if (!out.empty() && joined.size() > DATA_ZI_WORD_GLOSS_MAX) break;
    out = joined;
    start = end + 2;
  }
  return Cut(out, DATA_ZI_GLOSS_MAX);
}

std::string DataZiReferences(const std::map<std::string, std::string> &fields, const std::string &reading) {
  std::vector<std::string> refs;
  struct Source {
    const char *field, *code;
  } static const kSources[] = {{"kKangXi", "KX.."}, {"kHanYu", "HY.."}};
  for (const Source &s : kSources) {
    auto it = fields.find(s.field);
    if (it == fields.end()) continue;
    for (const std::string &v : DataSplitBlanks(it->second)) refs.push_back(s.code + v);
  }
  auto xhc = fields.find("kXHC1983");
  if (xhc != fields.end()) {
    std::string chosen;
    for (const std::string &item : DataSplitBlanks(xhc->second)) {
      size_t colon = item.find(':');
      if (colon == std::string::npos) continue;
      std::string place = item.substr(0, std::min(colon, item.find(',')));
      place.erase(std::remove(place.begin(), place.end(), '*'), place.end());
      if (chosen.empty() || item.substr(colon + 1) == reading) {
        bool exact = item.substr(colon + 1) == reading;
        chosen = place;
        if (exact) break;
      }
    }
    if (!chosen.empty()) refs.push_back("XH.." + chosen);
  }
  std::string out;
  for (const std::string &r : refs) out += (out.empty() ? "" : " ") + r;
  return out;
}

// ---- entries -------------------------------------------------------------------------------------

namespace {

// A reading as its syllable code (tone 7 for the neutral tone, as the
// entry reader gives it back); 0 when the text is no single syllable.
PinyinCode ReadingCode(const std::string &text) {
  if (text.empty()) return 0;
  int length = 0;
  PinyinCode code = PinyinParseSyllableLen(text.c_str(), &length);
  if (!code || length != int(text.size()) || !PinyinIsValidSyllable(code)) return 0;
  if (PinyinTone(code) == 0) code = static_cast<PinyinCode>(PinyinToneless(code) | PINYIN_NO_TONE);
  return code;
}

std::string ReadingText(PinyinCode code) {
  char out[PINYIN_SYLLABLE_BUF];
  return PinyinSyllableToText(out, code) == KV_OK ? out : "";
}

uint64_t Key(uint32_t cp, PinyinCode code) { return (uint64_t(cp) << 16) | code; }

enum GroupKind { KEEPS, SIMPLE_OF, FULL_OF };  // the character keeps itself / is S of T / is T of S

struct Group {
  GroupKind kind;
  uint32_t other;  // T for SIMPLE_OF, S for FULL_OF
  size_t line;     // index into the CC-CEDICT lines
  int value;
  bool unmarked = false;  // a form the reading's words hardly use: its glosses stay, its mark goes
  long word = -1;         // a form only the words give (no line): the commonest such word, its text
};

struct Reading {
  PinyinCode code = 0;
  std::string text;
  int override = INT_MAX, mandarin = INT_MAX, xhc = INT_MAX, cedict = INT_MAX;
  long pinlu = -1;
  double share = 0;
  bool mandarinFirst = false, real = false, named = false, rare = false;
  std::vector<Group> groups;
  uint32_t alignOther = 0;  // from a word, when no line gives the reading
  GroupKind alignKind = KEEPS;
  bool aligned = false;
};

// The most frequent word reading a character so, on either side.
struct Word {
  long entry = -1;
  int value = -1;
  uint32_t other = 0;  // the character at the same place on the other side
};

struct Context {
  const DataZiInput *in;
  std::map<uint32_t, std::vector<size_t>> lines;  // lowercase single-character lines by S and T
  std::map<std::string, int> lineValue;           // "T\x1FS\x1Fp" -> cidian word value
  std::map<uint64_t, Word> bySimple, byFull;
  std::set<uint32_t> singleForms;                 // characters that are a cidian form alone
  // How much the words reading a character so write it in each form: the
  // character, the reading, the form at the same place on the other side
  // (the character itself when both sides agree) -> the words' values.
  std::map<std::tuple<uint32_t, PinyinCode, uint32_t>, double> formWords;
  // The same per side, names included, with the most frequent such word:
  // (character, reading, full form) for the character on the simple side,
  // (character, reading, simple form) on the full side.
  struct Use {
    double weight = 0;
    long entry = -1;
    int value = -1;
  };
  std::map<std::tuple<uint32_t, PinyinCode, uint32_t>, Use> asSimple, asFull;
};

std::string LineKey(const std::string &t, const std::string &s, const std::string &p) {
  return t + "\x1F" + s + "\x1F" + p;
}

bool Better(const Word &a, const Word &b) {  // a beats b
  if (b.entry < 0) return true;
  if (a.value != b.value) return a.value > b.value;
  return a.entry < b.entry;
}

// The full form OpenCC writes for a pairing of simple form s and full form
// t: t itself when STCharacters lists it for s (or lists nothing); else its
// first full form of s (爲 for CC-CEDICT's 為, 裏 for 裡) when TSCharacters
// still pairs t with s, so that conversions write OpenCC's forms.
uint32_t OpenccFullForm(const DataZiTables *tables, uint32_t s, uint32_t t) {
  if (!tables || s == t) return t;
  auto st = tables->st.find(s);
  if (st == tables->st.end() || std::find(st->second.begin(), st->second.end(), t) != st->second.end()) return t;
  auto ts = tables->ts.find(t);
  if (ts == tables->ts.end() || std::find(ts->second.begin(), ts->second.end(), s) == ts->second.end()) return t;
  for (uint32_t x : st->second)
    if (x != s) return x;
  return t;
}

void BuildContext(const DataZiInput &in, Context *c) {
  c->in = &in;
  const std::vector<CedictLine> &lines = *in.cedict;
  for (size_t i = 0; i < lines.size(); i++) {
    const CedictLine &l = lines[i];
    if (l.pinyin.empty() || (l.pinyin[0] >= 'A' && l.pinyin[0] <= 'Z')) continue;
    std::vector<uint32_t> s = DataCodePoints(l.simple), t = DataCodePoints(l.full);
    if (s.size() != 1 || t.size() != 1) continue;
    c->lines[s[0]].push_back(i);
    if (t[0] != s[0]) c->lines[t[0]].push_back(i);
  }
  const std::vector<DataCiEntry> &cidian = *in.cidian;
  for (size_t i = 0; i < cidian.size(); i++) {
    const DataCiEntry &e = cidian[i];
    c->lineValue.emplace(LineKey(e.fullSource, e.simpleSource, e.pinyinSource), e.value);
    std::vector<uint32_t> s = DataCodePoints(e.simple);
    if (s.size() == 1) c->singleForms.insert(s[0]);
    for (const std::string &f : e.fulls) {
      std::vector<uint32_t> t = DataCodePoints(f);
      if (t.size() == 1) c->singleForms.insert(t[0]);
    }
    if (s.size() < 2 || e.simpleFromOpencc) continue;
    std::vector<uint32_t> t = DataCodePoints(e.fulls[0]);
    std::vector<std::string> tokens = DataSplitBlanks(e.pinyinSource);
    if (tokens.size() != s.size() || t.size() != s.size()) continue;
    std::vector<PinyinCode> codes;
    for (const std::string &tok : tokens) {
      PinyinCode code = ReadingCode(DataPinyinDisplay(tok, nullptr, nullptr));
      if (!code) break;
      codes.push_back(code);
    }
    if (codes.size() != s.size()) continue;
    for (size_t k = 0; k < s.size(); k++) {
      double weight = double(std::max(e.value, 0)) + 1;  // every word counts, a frequent one more
      uint32_t full = OpenccFullForm(in.tables, s[k], t[k]);
      c->formWords[{s[k], codes[k], full}] += weight;
      if (t[k] != s[k]) c->formWords[{t[k], codes[k], s[k]}] += weight;
      for (auto [map, key] : {std::make_pair(&c->asSimple, std::make_tuple(s[k], codes[k], full)),
                              std::make_pair(&c->asFull, std::make_tuple(t[k], codes[k], s[k]))}) {
        Context::Use &u = (*map)[key];
        u.weight += weight;
        if (u.entry < 0 || e.value > u.value) u.entry = long(i), u.value = e.value;
      }
      if (e.capital) continue;  // names count for the forms, not as a reading's word
      Word ws{long(i), e.value, OpenccFullForm(in.tables, s[k], t[k])}, wt{long(i), e.value, s[k]};
      Word &bs = c->bySimple[Key(s[k], codes[k])];
      if (Better(ws, bs)) bs = ws;
      Word &bt = c->byFull[Key(t[k], codes[k])];
      if (Better(wt, bt)) bt = wt;
    }
  }
}

const std::string *Field(const std::map<std::string, std::string> *fields, const char *name) {
  if (!fields) return nullptr;
  auto it = fields->find(name);
  return it == fields->end() ? nullptr : &it->second;
}

bool ListsCodePoint(const std::string *value, uint32_t cp) {
  if (!value) return false;
  for (const std::string &v : DataSplitBlanks(*value))
    if (DataParseUPlus(v) == cp) return true;
  return false;
}

// The gloss texts of one group's line: up to `quota` (qualified senses
// with their qualifier when `qualified`).
std::vector<std::string> Glosses(const CedictLine &line, int full, int quota, bool qualified = false) {
  std::vector<std::string> out;
  for (const std::string &sense : line.senses) {
    if (int(out.size()) >= quota) break;
    std::string g = CleanSense(sense, full, qualified);
    if (!g.empty()) g = Cut(g, DATA_ZI_GLOSS_MAX);
    if (!g.empty() && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

// 1 when OpenCC pairs simple form s with full form t in either table (its
// own standard prefers some variants, 爲 and 裏, that the other table
// still pairs: 為 and 裡).
bool OpenccPairs(const DataZiTables &tables, uint32_t s, uint32_t t) {
  auto lists = [](const DataOpenccTable &table, uint32_t key, uint32_t value) {
    auto it = table.find(key);
    return it != table.end() && std::find(it->second.begin(), it->second.end(), value) != it->second.end();
  };
  return lists(tables.st, s, t) || lists(tables.ts, t, s);
}

// Where the reading's words never write a form of the character (它 as 牠),
// that form's mark goes, so that a conversion writes the common one without
// asking; its glosses stay with the reading.  Every form a word writes keeps
// its mark: the words around a character are what decide between them; so
// does one OpenCC's phrases write (苹 of 食野之苹, where the cidian's words
// all write 蘋), for the phrase is a word to the conversion too.  The
// common form's group comes first.  The forms left out.
int CommonFormOnly(const Context &c, uint32_t ch, Reading *r) {
  if (r->groups.size() < 2) return 0;
  auto formOf = [ch](const Group &g) { return g.kind == KEEPS ? ch : g.other; };
  std::vector<double> words;
  double total = 0;
  for (const Group &g : r->groups) {
    auto it = c.formWords.find({ch, r->code, formOf(g)});
    words.push_back(it == c.formWords.end() ? 0 : it->second);
    total += words.back();
  }
  if (total < DATA_ZI_FORM_WORDS_MIN) return 0;
  size_t common = size_t(std::max_element(words.begin(), words.end()) - words.begin());
  int left = 0;
  for (size_t i = 0; i < words.size(); i++)
    if (i != common && words[i] <= DATA_ZI_FORM_SHARE_MIN * total &&
        !(c.in->tables && c.in->tables->phraseForms.count({ch, formOf(r->groups[i])}))) {
      r->groups[i].unmarked = true;
      left++;
    }
  // The common form leads once the others lost their marks, so that the
  // reading is read as that form only.
  if (left == int(words.size()) - 1 && common != 0) std::rotate(r->groups.begin(), r->groups.begin() + long(common),
                                                                r->groups.begin() + long(common) + 1);
  return left;
}

struct Marks {
  uint32_t whole = 0;  // the other form of a whole-character mark
  GroupKind kind = KEEPS;
};

// One reading's text after "]": its groups with their glosses, then W1.
std::string ReadingBody(const Context &c, uint32_t ch, const Reading &r, const Marks &marks, bool glosses) {
  const std::vector<CedictLine> &lines = *c.in->cedict;
  std::string out;
  int n = int(r.groups.size());
  bool any = false;
  for (int g = 0; g < n; g++) {
    const Group &grp = r.groups[size_t(g)];
    std::string mark;
    if (!marks.whole && grp.kind != KEEPS && !grp.unmarked)
      mark = std::string(grp.kind == SIMPLE_OF ? "(F" : "(S") + DataUtf8(grp.other) + ")";
    int quota = g == 0 ? std::max(1, DATA_ZI_GLOSSES - (n - 1)) : 1;
    std::vector<std::string> list = glosses && grp.word < 0 ? Glosses(lines[grp.line], grp.kind == FULL_OF, quota)
                                                           : std::vector<std::string>();
    // The group of the character's own form shows something even when all
    // its senses are qualified (余 "(literary) I; me" before its (F餘)): an
    // empty one would leave the reading with the marked forms only, and a
    // conversion would write 餘 for every 余, the surname's too.
    bool marksFollow = false;
    for (int h = g + 1; h < n; h++) marksFollow |= r.groups[size_t(h)].kind != KEEPS && !r.groups[size_t(h)].unmarked;
    if (list.empty() && grp.kind == KEEPS && grp.word < 0 && marksFollow && !marks.whole)
      list = Glosses(lines[grp.line], 0, quota, true);
    std::string text;
    for (const std::string &t : list) text += (text.empty() ? "" : "; ") + Quote(t);
    if (grp.word >= 0) {  // kept when glosses are dropped: it is what shows the form
      const DataCiEntry &e = (*c.in->cidian)[size_t(grp.word)];
      text = grp.kind == FULL_OF ? e.fulls[0] : e.simple;
    }
    if (mark.empty()) {
      if (!text.empty()) out += (any ? "; " : " ") + text;
    } else {
      out += (g > 0 ? " " : "") + mark + (text.empty() ? "" : " " + text);
    }
    any |= !text.empty();
  }
  if (r.groups.empty() && r.aligned && !marks.whole && r.alignKind != KEEPS)
    out += std::string(r.alignKind == SIMPLE_OF ? "(F" : "(S") + DataUtf8(r.alignOther) + ")";
  if (!glosses || r.rare) return out;
  // W1: in the character's own form.
  const Word *best = nullptr;
  bool full = false;
  auto s = c.bySimple.find(Key(ch, r.code)), t = c.byFull.find(Key(ch, r.code));
  if (s != c.bySimple.end() && s->second.value >= 0) best = &s->second;
  if (t != c.byFull.end() && t->second.value >= 0 && (!best || Better(t->second, *best))) {
    best = &t->second;
    full = true;
  }
  if (marks.whole && marks.kind == FULL_OF && t != c.byFull.end() && t->second.value >= 0) {
    best = &t->second;
    full = true;
  }
  if (!best) return out;
  const DataCiEntry &e = (*c.in->cidian)[size_t(best->entry)];
  std::string word = full ? e.fulls[0] : e.simple, gloss;
  for (const std::string &sense : e.senses)
    if (gloss.empty()) gloss = DataZiWordGloss(sense, full);
  out += std::string(any ? "; " : " ") + word;
  if (!gloss.empty()) out += " " + Quote(gloss);
  return out;
}

}  // namespace

KVStatus DataZidianEntries(const DataZiInput &in, std::vector<DataZiEntry> *entries, DataZiStats *stats,
                           std::string *error) {
  *stats = DataZiStats();
  entries->clear();
  Context c;
  BuildContext(in, &c);
  const bool openccKnown = in.tables && (!in.tables->st.empty() || !in.tables->ts.empty());
  const std::vector<CedictLine> &lines = *in.cedict;

  for (uint32_t ch : *in.characters) {
    if (!UniIsHanzi(ch)) continue;  // the entry reader wants a hanzi first
    auto u = in.unihan->find(ch);
    const std::map<std::string, std::string> *fields = u == in.unihan->end() ? nullptr : &u->second;
    const std::string *simplifiedVariant = Field(fields, "kSimplifiedVariant");
    bool fullOfOther = false;
    if (simplifiedVariant)
      for (const std::string &v : DataSplitBlanks(*simplifiedVariant)) fullOfOther |= DataParseUPlus(v) != ch;

    std::map<PinyinCode, Reading> byCode;
    auto reading = [&](const std::string &text) -> Reading * {
      PinyinCode code = ReadingCode(text);
      if (!code) {
        stats->unreadable++;
        return nullptr;
      }
      Reading &r = byCode[code];
      if (!r.code) {
        r.code = code;
        r.text = ReadingText(code);
      }
      return &r;
    };

    // Dictionary lines: readings, groups, and the marks they imply.
    std::set<uint32_t> simpleOf, fullOf;  // T of (T, ch) lines; S of (ch, S) lines
    bool keeps = false;
    bool formLines = false;  // a line that is more than "variant of"
    std::vector<uint32_t> equivalents;
    auto lineList = c.lines.find(ch);
    const std::vector<size_t> noLines;
    const std::vector<size_t> &own = lineList == c.lines.end() ? noLines : lineList->second;
    // Whether a line pairs the character with a full form Unihan names, or
    // a word writes it in another form.
    bool unihanPaired = false;
    for (auto it = c.asSimple.lower_bound({ch, 0, 0}); it != c.asSimple.end() && std::get<0>(it->first) == ch; ++it)
      unihanPaired |= std::get<2>(it->first) != ch;
    for (size_t k : own) {
      const CedictLine &l = lines[k];
      uint32_t s = DataCodePoints(l.simple)[0], t = DataCodePoints(l.full)[0];
      unihanPaired |= s == ch && t != ch && ListsCodePoint(Field(fields, "kTraditionalVariant"), t) &&
                      !std::all_of(l.senses.begin(), l.senses.end(), DataIsVariantSense);
    }
    for (size_t k = 0; k < own.size(); k++) {
      const CedictLine &l = lines[own[k]];
      uint32_t s = DataCodePoints(l.simple)[0], t = DataCodePoints(l.full)[0];
      bool variantOnly = std::all_of(l.senses.begin(), l.senses.end(), DataIsVariantSense);
      bool minor = std::all_of(l.senses.begin(), l.senses.end(), IsMinorSense);
      if (t == ch && s != ch) {
        if (ListsCodePoint(simplifiedVariant, s) || !simplifiedVariant) fullOf.insert(s);
        if (variantOnly)
          for (const std::string &sense : l.senses) {
            size_t of = sense.find("variant of ");
            std::string f, si, p;
            if (DataParseReference(sense.substr(of + strlen("variant of ")), &f, &si, &p) <= 0) continue;
            std::vector<uint32_t> x = DataCodePoints(f);
            if (x.size() == 1 && x[0] != ch && std::find(equivalents.begin(), equivalents.end(), x[0]) == equivalents.end())
              equivalents.push_back(x[0]);
          }
      }
      Reading *r = reading(DataPinyinDisplay(l.pinyin, nullptr, nullptr));
      if (!r) continue;
      r->cedict = std::min(r->cedict, int(k));
      r->real |= !minor;
      if (variantOnly) continue;
      formLines = true;
      GroupKind kind = s == ch && t == ch ? KEEPS : s == ch ? SIMPLE_OF : FULL_OF;
      // A pairing Unihan's variants do not list (只 and 秖) stays out of
      // the marks: conversions would offer it as a form of the character.
      // A full form whose first simple form in OpenCC's table is this line's
      // keeps the pairing all the same (崙 and 仑, 麴 and 曲, where Unihan
      // names a rarer simplification): without it the character stays as it
      // is in a simple-form copy, half a word converted (崑崙 as 昆崙).
      const std::string *listed = Field(fields, kind == SIMPLE_OF ? "kTraditionalVariant" : "kSimplifiedVariant");
      // So does a simple form whose first full form in OpenCC's table is
      // this line's when neither a line pairs it with a form Unihan names
      // nor a word writes it in another form (滟 and 灩, where Unihan names
      // only 灧): it would stay as it is.
      bool firstInOpencc = false;
      if (in.tables && kind != KEEPS && (kind == FULL_OF || !unihanPaired)) {
        const DataOpenccTable &table = kind == FULL_OF ? in.tables->ts : in.tables->st;
        auto first = table.find(ch);
        firstInOpencc = first != table.end() && !first->second.empty() && first->second[0] == (kind == FULL_OF ? s : t);
      }
      if (kind != KEEPS && listed && !ListsCodePoint(listed, kind == SIMPLE_OF ? t : s) && !firstInOpencc) {
        stats->unconfirmed++;
        continue;
      }
      if (kind == SIMPLE_OF) t = OpenccFullForm(in.tables, s, t);
      // Nor does a pairing OpenCC's character tables leave out (和 and 龢,
      // 花 and 蘤): every lone 和 would become a marker in a conversion.
      if (kind != KEEPS && openccKnown && !OpenccPairs(*in.tables, s, t)) {
        if (stats->unlisted.size() < size_t(DATA_ZI_UNLISTED_LOGGED)) stats->unlisted.push_back(DataUtf8(s) + DataUtf8(t));
        stats->unlistedCount++;
        continue;
      }
      if (kind == KEEPS) keeps = true;
      if (kind == SIMPLE_OF) simpleOf.insert(t);
      if (kind == FULL_OF) fullOf.insert(s);  // also one only OpenCC confirms (諮 咨)
      auto value = c.lineValue.find(LineKey(l.full, l.simple, l.pinyin));
      Group g{kind, kind == SIMPLE_OF ? t : kind == FULL_OF ? s : ch, own[k],
              value == c.lineValue.end() ? -1 : value->second};
      bool seen = false;
      for (const Group &h : r->groups) seen |= h.kind == g.kind && h.other == g.other;
      if (!seen) r->groups.push_back(g);
    }

    // A character every dictionary line writes in full form while calling it
    // first a variant of one character, the other glosses being that character's
    // (絃 "variant of 弦; bow string", 痠 "variant of 酸; to ache"), is
    // that character in simple form where OpenCC's table writes it so first: a
    // simple-form copy of 管絃 is 管弦, and of 綵 彩, though its line pairs it
    // with the rare simplification 䌽.  A word keeping it in simple form
    // is then a variant spelling too (分櫱 of 分蘖): it does not make the
    // reading keep the character.
    bool variantOfSimple = false;
    if (!own.empty() && in.tables) {
      uint32_t target = 0;
      bool all = true;
      for (size_t k : own) {
        const CedictLine &l = lines[k];
        uint32_t t = DataCodePoints(l.full)[0], x = 0;
        size_t of = l.senses.empty() ? std::string::npos : l.senses[0].find("variant of ");
        std::vector<uint32_t> ref;
        if (of != std::string::npos) ref = DataCodePoints(l.senses[0].substr(of + strlen("variant of ")));
        if (!ref.empty() && UniIsHanzi(ref[0])) x = ref.size() > 2 && ref[1] == '|' && UniIsHanzi(ref[2]) ? ref[2] : ref[0];
        all = all && t == ch && x && (!target || x == target);
        target = x;
      }
      auto ts = in.tables->ts.find(ch);
      if (all && target != ch && ts != in.tables->ts.end() && !ts->second.empty() && ts->second[0] == target) {
        keeps = false;
        simpleOf.clear();
        fullOf = {target};
        variantOfSimple = true;
        stats->variantsOfSimple++;
      }
    }

    // A character every dictionary line keeps as it is, none calling it a
    // variant, which OpenCC's table writes only as other characters, is
    // the first of them in simple form (蔘 'ginseng' is 参): a simple-form
    // copy of 人蔘 is 人参.  One a line calls a variant while giving it a
    // sense of its own (醣 'carbohydrate') stays.
    if (!variantOfSimple && !own.empty() && keeps && simpleOf.empty() && fullOf.empty() && in.tables) {
      bool all = true;
      for (size_t k : own) {
        const CedictLine &l = lines[k];
        all = all && DataCodePoints(l.simple)[0] == ch && DataCodePoints(l.full)[0] == ch;
        for (const std::string &sense : l.senses) all = all && sense.find("variant of ") == std::string::npos;
      }
      auto ts = in.tables->ts.find(ch);
      if (all && ts != in.tables->ts.end() && !ts->second.empty() &&
          std::find(ts->second.begin(), ts->second.end(), ch) == ts->second.end()) {
        keeps = false;
        fullOf = {ts->second[0]};
        variantOfSimple = true;
        stats->variantsOfSimple++;
      }
    }

    // Unihan readings.
    if (const std::string *m = Field(fields, "kMandarin")) {
      std::vector<std::string> values = DataSplitBlanks(*m);
      for (size_t i = 0; i < values.size(); i++)
        if (Reading *r = reading(values[i])) {
          r->mandarin = std::min(r->mandarin, int(i));
          r->mandarinFirst |= i == 0;
        }
    }
    if (const std::string *x = Field(fields, "kXHC1983")) {
      std::vector<std::string> items = DataSplitBlanks(*x);
      for (size_t i = 0; i < items.size(); i++) {
        size_t colon = items[i].find(':');
        if (colon == std::string::npos) continue;
        if (Reading *r = reading(items[i].substr(colon + 1))) r->xhc = std::min(r->xhc, int(i));
      }
    }
    // Pinlu orders every character's readings; it adds readings only to a
    // character that is no full form of another (those repeat the counts of
    // their simple form).
    if (const std::string *p = Field(fields, "kHanyuPinlu")) {
      std::vector<std::pair<std::string, long>> counts = DataParsePinlu(*p);
      long total = 0;
      for (const auto &[text, n] : counts) total += n;
      for (const auto &[text, n] : counts) {
        PinyinCode code = ReadingCode(text);
        if (!code || (fullOfOther && !byCode.count(code))) continue;
        Reading *r = reading(text);
        r->pinlu = std::max(r->pinlu, n);
        if (!fullOfOther && total > 0) r->share = double(n) / double(total);
      }
    }
    auto listed = in.order->zidian.find(DataUtf8(ch));
    if (listed != in.order->zidian.end())
      for (size_t i = 0; i < listed->second.size(); i++) {
        auto it = byCode.find(ReadingCode(listed->second[i]));
        if (it != byCode.end()) {
          it->second.override = std::min(it->second.override, int(i));
          it->second.named = true;
        }
      }

    std::vector<Reading> readings;
    for (auto &[code, r] : byCode) {
      // Every form the cidian's words write the character in with this
      // reading is a form of it, whether or not a line pairs the two (嚮 of
      // 向 in 嚮導, 范 itself in 范仲淹): a group shown by its commonest word.
      auto addUses = [&, code = code, &r = r](const std::map<std::tuple<uint32_t, PinyinCode, uint32_t>, Context::Use> &uses,
                                              GroupKind otherKind) {
        for (auto it = uses.lower_bound({ch, code, 0});
             it != uses.end() && std::get<0>(it->first) == ch && std::get<1>(it->first) == code; ++it) {
          uint32_t form = std::get<2>(it->first);
          GroupKind kind = form == ch ? KEEPS : otherKind;
          bool seen = false;
          for (const Group &h : r.groups) seen |= h.kind == kind && (kind == KEEPS || h.other == form);
          if (seen) continue;
          Group g{kind, form, size_t(0), it->second.value};
          g.word = it->second.entry;
          r.groups.push_back(g);
          stats->wordForms++;
          if (kind == KEEPS) keeps = true;
          else if (kind == SIMPLE_OF) simpleOf.insert(form);
          else fullOf.insert(form);
        }
      };
      if (!r.groups.empty()) {
        addUses(c.asSimple, SIMPLE_OF);
        addUses(c.asFull, FULL_OF);
      }
      if (r.groups.empty()) {  // a word tells which form goes with the reading
        auto w = c.bySimple.find(Key(ch, code));
        if (w != c.bySimple.end()) {
          r.aligned = true;
          r.alignOther = w->second.other;
          r.alignKind = w->second.other == ch ? KEEPS : SIMPLE_OF;
        } else if ((w = c.byFull.find(Key(ch, code))) != c.byFull.end()) {
          r.aligned = true;
          r.alignOther = w->second.other;
          r.alignKind = w->second.other == ch ? KEEPS : FULL_OF;
        }
        // A variant of a simple form takes that form alone, though a word
        // pairs it with a rarer simplification (剪綵 written 剪䌽).
        if (r.aligned && variantOfSimple && r.alignKind == FULL_OF && !fullOf.count(r.alignOther)) r.aligned = false;
        if (r.aligned && r.alignKind == KEEPS && !variantOfSimple) keeps = true;
        if (r.aligned && r.alignKind == SIMPLE_OF) simpleOf.insert(r.alignOther);
        if (r.aligned && r.alignKind == FULL_OF) fullOf.insert(r.alignOther);
      }
      r.rare = !(r.real || r.mandarinFirst || r.named || r.share >= DATA_ZI_PINLU_SHARE);
      std::stable_sort(r.groups.begin(), r.groups.end(), [](const Group &a, const Group &b) {
        if ((a.kind == KEEPS) != (b.kind == KEEPS)) return a.kind == KEEPS;
        if (a.value != b.value) return a.value > b.value;
        return a.line < b.line;
      });
      stats->unmarkedForms += CommonFormOnly(c, ch, &r);
      readings.push_back(r);
    }
    // A toneless reading that only the word counts of Pinlu give never goes
    // before a toned reading of the same syllable (Pinlu counts the li of
    // 行李 for 李, whose own reading is lǐ).
    auto tonelessBehind = [&byCode](const Reading &r) {
      if (PinyinTone(r.code) != PINYIN_NO_TONE || r.cedict != INT_MAX || r.mandarin != INT_MAX || r.xhc != INT_MAX)
        return false;
      for (const auto &[code, other] : byCode)
        if (PinyinTone(code) != PINYIN_NO_TONE && PinyinToneless(code) == PinyinToneless(r.code)) return true;
      return false;
    };
    std::sort(readings.begin(), readings.end(), [&](const Reading &a, const Reading &b) {
      return std::make_tuple(a.override, tonelessBehind(a), a.pinlu < 0, -a.pinlu, a.mandarin, a.xhc, a.cedict,
                             a.code) <
             std::make_tuple(b.override, tonelessBehind(b), b.pinlu < 0, -b.pinlu, b.mandarin, b.xhc, b.cedict,
                             b.code);
    });
    if (std::all_of(readings.begin(), readings.end(), [](const Reading &r) { return r.rare; }))
      for (Reading &r : readings) r.rare = false;
    std::stable_partition(readings.begin(), readings.end(), [](const Reading &r) { return !r.rare; });
    if (readings.size() > size_t(ZI_READINGS_MAX)) {
      stats->overflow += int(readings.size()) - ZI_READINGS_MAX;
      readings.resize(size_t(ZI_READINGS_MAX));
    }

    // Without dictionary lines, or with only lines calling it a variant
    // (馀, "variant of 餘|余"), OpenCC says which form the character is.
    if (!formLines && simpleOf.empty() && fullOf.empty() && !keeps) {
      auto ts = in.tables->ts.find(ch), st = in.tables->st.find(ch);
      auto lists = [ch](const std::vector<uint32_t> &v) { return std::find(v.begin(), v.end(), ch) != v.end(); };
      if (ts != in.tables->ts.end() && !ts->second.empty() && !lists(ts->second)) fullOf.insert(ts->second[0]);
      else if (st != in.tables->st.end() && !st->second.empty() && !lists(st->second)) simpleOf.insert(st->second[0]);
    }
    Marks marks;
    if (!keeps && simpleOf.empty() && fullOf.size() == 1) {
      marks.whole = *fullOf.begin();
      marks.kind = FULL_OF;
      if (simplifiedVariant && !ListsCodePoint(simplifiedVariant, marks.whole)) {
        if (!stats->disagreements++) stats->firstDisagreement = DataUtf8(ch) + "(S" + DataUtf8(marks.whole) + ")";
      }
    } else if (!keeps && fullOf.empty() && simpleOf.size() == 1) {
      marks.whole = *simpleOf.begin();
      marks.kind = SIMPLE_OF;
      const std::string *traditional = Field(fields, "kTraditionalVariant");
      if (traditional && !ListsCodePoint(traditional, marks.whole)) {
        if (!stats->disagreements++) stats->firstDisagreement = DataUtf8(ch) + "(F" + DataUtf8(marks.whole) + ")";
      }
    }
    if (equivalents.empty()) {
      if (const std::string *z = Field(fields, "kZVariant"))
        for (const std::string &v : DataSplitBlanks(*z)) {
          uint32_t x = DataParseUPlus(v);
          if (x && x != ch && std::find(equivalents.begin(), equivalents.end(), x) == equivalents.end())
            equivalents.push_back(x);
        }
    }
    for (const DataOpenccTable *table : {&in.tables->tw, &in.tables->hk}) {
      if (!equivalents.empty()) break;
      auto it = table->find(ch);
      if (it != table->end())
        for (uint32_t x : it->second)
          if (x != ch && std::find(equivalents.begin(), equivalents.end(), x) == equivalents.end())
            equivalents.push_back(x);
    }
    if (equivalents.size() > size_t(kEquivalentsMax)) equivalents.resize(size_t(kEquivalentsMax));

    // The top line, shortened when needed by dropping glosses from the end.
    std::string head = DataUtf8(ch);
    if (marks.whole) head += std::string(marks.kind == FULL_OF ? "(S" : "(F") + DataUtf8(marks.whole) + ")";
    for (uint32_t x : equivalents) head += "(=" + DataUtf8(x) + ")";
    std::vector<std::string> bodies;
    for (const Reading &r : readings) bodies.push_back(ReadingBody(c, ch, r, marks, true));
    auto assemble = [&]() {
      std::string top = head;
      bool rareSeen = false;
      for (size_t i = 0; i < readings.size(); i++) {
        if (readings[i].rare && !rareSeen) {
          top += " @@";
          rareSeen = true;
        }
        top += " [" + readings[i].text + "]" + bodies[i];
      }
      return top;
    };
    std::string top = assemble();
    if (top.size() > DATA_ZI_TOP_LINE_MAX) {
      stats->trimmed++;
      for (size_t i = readings.size(); i-- > 0 && top.size() > DATA_ZI_TOP_LINE_MAX;) {
        bodies[i] = ReadingBody(c, ch, readings[i], marks, false);
        top = assemble();
      }
    }

    std::string text = top + "\n";
    if (in.tables) {
      std::vector<uint32_t> parts = DataZiComponents(in.tables->decomp, ch, DATA_ZI_COMPONENTS_MAX);
      if (!parts.empty()) text += "#c " + DataUtf8(parts) + "\n";
    }
    if (fields) {
      std::string refs = DataZiReferences(*fields, readings.empty() ? "" : readings[0].text);
      if (!refs.empty()) text += "#r " + refs + "\n";
      if (const std::string *y = Field(fields, "kCantonese")) text += "#y " + *y + "\n";
    }
    if (const std::string *d = Field(fields, "kDefinition")) text += "Unihan: " + MarkedPinyin(*d) + "\n";
    else if (marks.whole && marks.kind == FULL_OF) text += "#s\n";
    if (!c.singleForms.count(ch)) text += "#0\n";

    stats->entries++;
    stats->readings += int(readings.size());
    for (const Reading &r : readings) {
      stats->rare += r.rare;
      bool marked = !marks.whole && ((!r.groups.empty() && r.groups[0].kind != KEEPS) ||
                                     (r.groups.empty() && r.aligned && r.alignKind != KEEPS));
      stats->readingMarks += marked;
    }
    stats->noReadings += readings.empty();
    stats->wholeMarks += marks.whole != 0;
    stats->equivalents += !equivalents.empty();
    entries->push_back({ch, text});
  }
  (void)error;
  return KV_OK;
}

namespace {

// A dictionary sense that says only that its headword is a variant form:
// "variant of X", or a gloss that names X as the form it is a variant of
// ("burial mound (variant of 冢)").
bool OnlyAVariantSense(const std::string &sense) {
  if (DataIsVariantSense(sense)) return true;
  size_t at = sense.rfind("(variant of ");
  return at != std::string::npos && !sense.empty() && sense.back() == ')' && sense.find(')', at) == sense.size() - 1;
}

// The full forms of each simple character that are no more than variants
// of another of its forms: each line pairing them (surname lines aside)
// has only variant senses (巖 "variant of 岩", 竈 "variant of 灶").
std::set<std::pair<uint32_t, uint32_t>> VariantOnlyForms(const std::vector<CedictLine> *lines) {
  std::map<std::pair<uint32_t, uint32_t>, bool> only;  // (simple, full) -> every line a variant's
  if (lines)
    for (const CedictLine &l : *lines) {
      std::vector<uint32_t> s = DataCodePoints(l.simple), t = DataCodePoints(l.full);
      if (s.size() != 1 || t.size() != 1 || s[0] == t[0] || l.pinyin.empty() || (l.pinyin[0] >= 'A' && l.pinyin[0] <= 'Z'))
        continue;
      bool variant = std::all_of(l.senses.begin(), l.senses.end(), OnlyAVariantSense);
      auto [it, added] = only.emplace(std::make_pair(s[0], t[0]), variant);
      if (!added) it->second = it->second && variant;
    }
  std::set<std::pair<uint32_t, uint32_t>> out;
  for (const auto &[key, variant] : only)
    if (variant) out.insert(key);
  return out;
}

// Whether Unihan names a and b variants of the same meaning (a semantic or
// Z variant, and not one for some senses only).
bool SameMeaningVariants(const UnihanTable *unihan, uint32_t a, uint32_t b) {
  if (!unihan) return false;
  for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    auto u = unihan->find(x);
    const std::map<std::string, std::string> *fields = u == unihan->end() ? nullptr : &u->second;
    if (ListsCodePoint(Field(fields, "kSpecializedSemanticVariant"), y)) return false;
  }
  for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    auto u = unihan->find(x);
    const std::map<std::string, std::string> *fields = u == unihan->end() ? nullptr : &u->second;
    if (ListsCodePoint(Field(fields, "kSemanticVariant"), y) || ListsCodePoint(Field(fields, "kZVariant"), y))
      return true;
  }
  return false;
}

}  // namespace

void DataZiStandaloneForms(const DataZiInput &in, std::vector<std::pair<std::string, std::string>> out[2],
                           std::vector<double> shares[2]) {
  // Per direction and character: the words' weight by (reading, form), and
  // the character's own single-character entries' weight by form.
  struct Usage {
    std::map<std::pair<PinyinCode, uint32_t>, double> words, alone;  // (reading, form) -> weight
    std::set<uint32_t> inCommonWords;  // forms a word that is no name writes
  };
  std::map<uint32_t, Usage> usage[2];
  // The forms of each simple character its dictionary lines pair it with,
  // and those of them that are only variants.
  const std::set<std::pair<uint32_t, uint32_t>> variantOnly = VariantOnlyForms(in.cedict);
  std::set<std::pair<uint32_t, uint32_t>> lineForms;
  if (in.cedict)
    for (const CedictLine &l : *in.cedict) {
      std::vector<uint32_t> s = DataCodePoints(l.simple), t = DataCodePoints(l.full);
      if (s.size() == 1 && t.size() == 1) lineForms.insert({s[0], t[0]});
    }
  for (const DataCiEntry &e : *in.cidian) {
    if (e.fulls.empty()) continue;
    std::vector<uint32_t> s = DataCodePoints(e.simple), t = DataCodePoints(e.fulls[0]);
    if (s.empty() || s.size() != t.size()) continue;
    if (e.capital && s.size() < 2) continue;  // names are uses of the character; a surname line is no reading's
    if (e.simpleFromOpencc) continue;
    double weight = double(std::max(e.value, 0)) + 1;  // every entry counts, a frequent one more
    std::vector<std::string> tokens = DataSplitBlanks(e.pinyinSource);
    if (tokens.size() != s.size()) continue;
    std::vector<PinyinCode> codes;
    for (const std::string &tok : tokens) codes.push_back(ReadingCode(DataPinyinDisplay(tok, nullptr, nullptr)));
    for (size_t k = 0; k < s.size(); k++) {
      if (!codes[k]) continue;
      auto add = [&](Usage &u, uint32_t form) {
        if (s.size() > 1) {
          u.words[{codes[k], form}] += weight;
          if (!e.capital) u.inCommonWords.insert(form);
        } else {  // lines of one reading share its value: count it once
          double &a = u.alone[{codes[k], form}];
          a = std::max(a, weight);
        }
      };
      add(usage[0][s[k]], OpenccFullForm(in.tables, s[k], t[k]));
      add(usage[1][t[k]], s[k]);
    }
  }
  for (int d = 0; d < 2; d++) {
    out[d].clear();
    if (shares) shares[d].clear();
    const DataOpenccTable *table = in.tables ? (d == 0 ? &in.tables->st : &in.tables->ts) : nullptr;
    for (const auto &[ch, u] : usage[d]) {
      std::map<uint32_t, double> byForm;
      double total = 0;
      // A form only names write (瀋 of 瀋陽, 瀋河) is left to the names'
      // own words, which settle it where they stand: a character standing
      // alone beside them is not theirs, where its words write it as it is
      // too (the surname 沈 of many names) or in another form common words
      // write.
      bool kept = !u.inCommonWords.empty();
      for (const auto &[key, w] : u.words) kept = kept || key.second == ch;
      std::set<uint32_t> written;  // every form the words write
      for (const auto &[key, w] : u.words) {
        written.insert(key.second);
        if (d == 0 && kept && key.second != ch && !u.inCommonWords.count(key.second)) continue;
        byForm[key.second] += w, total += w;
      }
      if (total < DATA_ZI_FORM_WORDS_MIN) continue;
      uint32_t common = 0;
      for (const auto &[f, w] : byForm)
        if (!common || w > byForm[common]) common = f;
      // One form in the words, the character's own, and no other form in
      // OpenCC's table either: nothing to settle.
      auto listed = table ? table->find(ch) : DataOpenccTable::const_iterator();
      bool tableForms = table && listed != table->end() && listed->second.size() > 1;
      if (written.size() < 2 && common == ch && !tableForms) continue;
      double share = byForm[common] / total;
      // OpenCC's table names the common form first, or names no form of
      // the character and so writes it as it is (宴, 喧, 佩: the words'
      // 讌, 諠, 珮 are rare variants).
      bool unlisted = table && listed == table->end() && common == ch;
      bool first = (tableForms && listed->second[0] == common) || unlisted;
      bool settled = share >= DATA_ZI_STANDALONE_SHARE || (first && share >= DATA_ZI_STANDALONE_AGREED_SHARE);
      // To full form: where the forms the words, OpenCC's table and the
      // dictionary's lines give the character all mean the same - each is
      // only a variant of another (岩 and 巖, 檐 and 簷, 痴 and 癡), or the
      // rest are variants Unihan names of the same meaning - a marker would
      // ask the reader nothing: the form the variants are of settles (the
      // words' most common one among several), however the words share it.
      if (!settled && d == 0) {
        std::set<uint32_t> forms;
        for (const auto &[f, w] : byForm) forms.insert(f);
        if (tableForms)
          for (uint32_t f : listed->second) forms.insert(f);
        for (auto it = lineForms.lower_bound({ch, 0}); it != lineForms.end() && it->first == ch; ++it)
          forms.insert(it->second);
        std::vector<uint32_t> main;
        for (uint32_t f : forms)
          if (!variantOnly.count({ch, f})) main.push_back(f);
        bool one = main.size() < forms.size() || main.size() > 1;
        for (size_t i = 0; one && i < main.size(); i++)
          for (size_t j = i + 1; one && j < main.size(); j++) one = SameMeaningVariants(in.unihan, main[i], main[j]);
        if (one && !main.empty()) {
          uint32_t chosen = main[0];
          for (uint32_t f : main)
            if (byForm.count(f) && (!byForm.count(chosen) || byForm[f] > byForm[chosen])) chosen = f;
          common = chosen;
          share = byForm.count(common) ? byForm[common] / total : 0;
          settled = true;
        }
      }
      // The character as a word of its own must not lean to a reading the
      // common form is not written in.
      std::set<PinyinCode> readings;
      double aloneCommon = 0;
      for (const auto &[key, w] : u.words)
        if (key.second == common) readings.insert(key.first);
      for (const auto &[key, w] : u.alone)
        if (key.second == common) readings.insert(key.first), aloneCommon = std::max(aloneCommon, w);
      for (const auto &[key, w] : u.alone)
        if (!readings.count(key.first) && w > aloneCommon) settled = false;
      if (!settled) continue;
      out[d].emplace_back(DataUtf8(ch), DataUtf8(common));
      if (shares) shares[d].push_back(share);
    }
  }
}

void DataZiContextForms(const DataZiInput &in, const std::vector<std::pair<std::string, std::string>> phrases[2],
                        std::vector<std::pair<std::string, std::string>> out[2]) {
  struct Count {
    double weight = 0;
    int words = 0;
  };
  // (character, neighbour or 0 for the side, side 0 left 1 right) -> form -> count
  typedef std::tuple<uint32_t, uint32_t, int> Place;
  out[1].clear();  // simple to full only (see the header)
  {
    const int d = 0;
    out[d].clear();
    // Each word once (key, its forms), with its weight.
    std::map<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>, double> words;
    std::set<std::vector<uint32_t>> cidianKeys;
    if (in.cidian)
      for (const DataCiEntry &e : *in.cidian) {
        if (e.capital || e.fulls.empty()) continue;
        std::vector<uint32_t> s = DataCodePoints(e.simple), t = DataCodePoints(e.fulls[0]);
        if (s.size() < 2 || s.size() != t.size()) continue;
        std::vector<uint32_t> key = s, forms = t;
        for (size_t k = 0; k < s.size(); k++) forms[k] = OpenccFullForm(in.tables, s[k], t[k]);
        double &w = words[{key, forms}];
        w = std::max(w, double(std::max(e.value, 0)) + 1);
        cidianKeys.insert(key);
      }
    const uint32_t open = FORM_CONTEXT_MARK;  // a place a phrase of several values leaves open
    for (const auto &[k, v] : phrases[d]) {
      std::vector<uint32_t> key = DataCodePoints(k), forms = DataCodePoints(v);
      if (key.size() < 2 || key.size() != forms.size() || cidianKeys.count(key)) continue;
      if (std::find(forms.begin(), forms.end(), open) != forms.end()) continue;
      double &w = words[{key, forms}];
      w = std::max(w, 1.0);
    }
    std::map<Place, std::map<uint32_t, Count>> seen;
    std::map<uint32_t, std::set<uint32_t>> formsOf;
    for (const auto &[word, weight] : words) {
      const std::vector<uint32_t> &key = word.first, &forms = word.second;
      for (size_t i = 0; i < key.size(); i++) {
        formsOf[key[i]].insert(forms[i]);
        for (int side = 0; side < 2; side++) {
          if ((side == 0 && i == 0) || (side == 1 && i + 1 == key.size())) continue;
          uint32_t neighbour = key[side == 0 ? i - 1 : i + 1];
          for (uint32_t n : {uint32_t(0), neighbour}) {
            Count &c = seen[{key[i], n, side}][forms[i]];
            c.weight += weight;
            c.words++;
          }
        }
      }
    }
    // The form holding `share` of the weight of at least `least` words, or 0.
    auto decided = [](const std::map<uint32_t, Count> &byForm, double share, int least) -> uint32_t {
      double total = 0;
      int n = 0;
      uint32_t best = 0;
      for (const auto &[form, c] : byForm) {
        total += c.weight;
        n += c.words;
        if (!best || c.weight > byForm.at(best).weight) best = form;
      }
      return n >= least && byForm.at(best).weight >= share * total ? best : 0;
    };
    // Characters written in two forms or more: by the words, or by OpenCC's
    // character table.
    auto ambiguous = [&](uint32_t ch) {
      if (formsOf[ch].size() > 1) return true;
      if (!in.tables) return false;
      auto it = in.tables->st.find(ch);
      return it != in.tables->st.end() && it->second.size() > 1;
    };
    const std::string mark = DataUtf8(FORM_CONTEXT_MARK);
    // A character settled standing alone takes no context from its words
    // (the conversion asks its one-character key first); where only the
    // agreement of the words and OpenCC settled it, an exact phrase of
    // OpenCC's of it and one neighbour says better (十里 after 四十, 人云
    // after 古人, 一只 before 茶杯), written also where it gives the lone
    // form: the other side's phrase must not decide alone against it
    // (是只 is 是隻, but 只含 keeps 是不是只含有 as it is).
    std::vector<std::pair<std::string, std::string>> standalone[2];
    std::vector<double> shares[2];
    DataZiStandaloneForms(in, standalone, shares);
    std::map<uint32_t, std::pair<uint32_t, double>> alone;  // character -> (form, share)
    for (size_t i = 0; i < standalone[d].size(); i++)
      alone[DataCodePoints(standalone[d][i].first)[0]] = {DataCodePoints(standalone[d][i].second)[0], shares[d][i]};
    // A name's characters (里加 Riga) say nothing of a form beside the same
    // neighbour in other text; a name that is also a word (万里 'ten
    // thousand li' and the town) still does.
    std::set<std::vector<uint32_t>> names, common;
    if (in.cidian)
      for (const DataCiEntry &e : *in.cidian) (e.capital ? names : common).insert(DataCodePoints(e.simple));
    for (const std::vector<uint32_t> &word : common) names.erase(word);
    // A word of two characters that a longer common word built on it
    // writes otherwise in one place, in a form of another meaning (白面 白麵
    // 'flour', but 白面書生 'pale-faced scholar'), has two senses there.  A
    // text that runs on past the pair into no longer word but into one of
    // the kind the longer word runs on into (白面郎: 郎 'minister', a person
    // as 书生 'scholar' is) means the longer word's sense; one that runs on
    // into a food (白面馒头) or anything else, the pair's.  Where it means
    // the longer word's, the pair says nothing of that character, and the
    // form it takes standing alone decides (a character settled standing
    // alone only).  Written as the pair's context with the character's place
    // open and the neighbour's naming the kind ("◌白面" → "人白◌"), before
    // any other context of that key.  A longer word that reads the pair
    // otherwise (旋木雀 xuán, 旋木 xuàn) or whose rest after the first
    // character is a word (松|口蘑) is not built on it.
    std::set<std::string> openKeys;
    if (in.cidian) {
      std::map<std::vector<uint32_t>, std::vector<uint32_t>> pairForm;  // the first line's form
      std::map<std::vector<uint32_t>, std::string> pairReading;  // the first line's source pinyin
      // The longer words by their first two characters: the forms every
      // line of each writes them in.
      std::map<std::vector<uint32_t>, std::map<std::string, std::set<std::vector<uint32_t>>>> longer;
      std::map<std::vector<uint32_t>, std::set<std::vector<uint32_t>>> pairForms;  // every line's forms
      std::map<std::vector<uint32_t>, const std::vector<std::string> *> senses;  // a common word's first line's
      auto firstTwo = [](const std::string &pinyin) {
        std::vector<std::string> tokens = DataSplitBlanks(pinyin);
        if (tokens.size() < 2) return std::string();
        std::string two = tokens[0] + " " + tokens[1];
        std::transform(two.begin(), two.end(), two.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return two;
      };
      for (const DataCiEntry &e : *in.cidian) {
        if (!e.capital) senses.emplace(DataCodePoints(e.simple), &e.senses);
        if (e.fulls.empty()) continue;
        std::vector<uint32_t> s = DataCodePoints(e.simple), t = DataCodePoints(e.fulls[0]);
        if (s.size() < 2 || s.size() != t.size()) continue;
        if (s.size() == 2) {
          pairForm.emplace(s, t);
          pairReading.emplace(s, firstTwo(e.pinyinSource));
          for (const std::string &full : e.fulls) {
            std::vector<uint32_t> f = DataCodePoints(full);
            if (f.size() == 2) pairForms[s].insert(f);
          }
        }
      }
      for (const DataCiEntry &e : *in.cidian) {
        std::vector<uint32_t> s = DataCodePoints(e.simple);
        if (e.capital || e.fulls.empty() || s.size() < 3) continue;
        auto reading = pairReading.find({s[0], s[1]});
        if (reading == pairReading.end() || firstTwo(e.pinyinSource) != reading->second ||
            common.count(std::vector<uint32_t>(s.begin() + 1, s.end())))
          continue;
        std::set<std::vector<uint32_t>> &forms = longer[{s[0], s[1]}][e.simple];
        for (const std::string &full : e.fulls) {
          std::vector<uint32_t> f = DataCodePoints(full);
          if (f.size() == s.size()) forms.insert({f[0], f[1]});
        }
      }
      const std::set<std::pair<uint32_t, uint32_t>> variantOnly = VariantOnlyForms(in.cedict);
      for (const auto &[pair, form] : pairForm) {
        auto l = longer.find(pair);
        if (l == longer.end() || names.count(pair)) continue;
        for (size_t k = 0; k < 2; k++) {
          // The longer word writes the form the character takes standing
          // alone, and the pair's is one of another meaning, not a variant
          // (迂迴 beside 迂回曲折 says nothing).  A pair whose own lines
          // write both (调制: 調製 and 調制) has its reviewed choice.
          auto a = alone.find(pair[k]);
          if (a == alone.end() || form[k] == a->second.first || variantOnly.count({pair[k], form[k]}) ||
              SameMeaningVariants(in.unihan, form[k], a->second.first))
            continue;
          bool both = false;
          for (const std::vector<uint32_t> &f : pairForms[pair]) both = both || f[k] == a->second.first;
          if (both) continue;
          // The kind of what each such word runs on into (白面书生: 书生
          // "scholar", a person); words of two kinds say nothing.
          GlossKind kind = GlossKind::kNone;
          bool mixed = false;
          for (const auto &[word, forms] : l->second) {
            bool lone = false, pairs = false;  // a line writes the lone form, the pair's
            for (const std::vector<uint32_t> &f : forms) lone = lone || f[k] == a->second.first, pairs = pairs || f[k] == form[k];
            if (!lone || pairs) continue;
            std::vector<uint32_t> w = DataCodePoints(word);
            auto tail = senses.find(std::vector<uint32_t>(w.begin() + 2, w.end()));
            GlossKind t = tail == senses.end() ? GlossKind::kNone : GlossKindOf(*tail->second);
            if (t == GlossKind::kNone) continue;
            mixed = mixed || (kind != GlossKind::kNone && kind != t);
            kind = t;
          }
          if (kind == GlossKind::kNone || mixed) continue;
          std::string y = DataUtf8(pair[1 - k]), key = k ? mark + y + DataUtf8(pair[1]) : DataUtf8(pair[0]) + y + mark;
          std::string named = DataUtf8(GlossKindCharacter(kind));
          openKeys.insert(key);
          out[d].emplace_back(key, k ? named + y + mark : mark + y + named);
        }
      }
    }
    for (const auto &[k, v] : phrases[d]) {
      std::vector<uint32_t> key = DataCodePoints(k), forms = DataCodePoints(v);
      if (key.size() != 2 || forms.size() != 2 || names.count(key)) continue;
      for (int side = 0; side < 2; side++) {
        uint32_t ch = key[size_t(1 - side)], form = forms[size_t(1 - side)];
        if (form == open) continue;
        auto a = alone.find(ch);
        if (a == alone.end() || a->second.second >= DATA_ZI_STANDALONE_SHARE) continue;
        std::string y = DataUtf8(key[size_t(side)]);
        std::string key = side == 0 ? mark + y + DataUtf8(ch) : DataUtf8(ch) + y + mark;
        if (openKeys.count(key)) continue;
        if (side == 0) out[d].emplace_back(key, mark + y + DataUtf8(form));
        else out[d].emplace_back(key, DataUtf8(form) + y + mark);
      }
    }
    std::map<std::pair<uint32_t, int>, uint32_t> bySide;
    for (const auto &[place, byForm] : seen) {
      auto [ch, neighbour, side] = place;
      if (neighbour || !ambiguous(ch) || alone.count(ch)) continue;
      uint32_t form = decided(byForm, DATA_ZI_STANDALONE_SHARE, DATA_ZI_CONTEXT_SIDE_WORDS);
      if (!form) continue;
      bySide[{ch, side}] = form;
      if (side == 0) out[d].emplace_back(mark + DataUtf8(ch), mark + DataUtf8(form));
      else out[d].emplace_back(DataUtf8(ch) + mark, DataUtf8(form) + mark);
    }
    for (const auto &[place, byForm] : seen) {
      auto [ch, neighbour, side] = place;
      if (!neighbour || !ambiguous(ch) || alone.count(ch)) continue;
      uint32_t form = decided(byForm, DATA_ZI_STANDALONE_SHARE, DATA_ZI_CONTEXT_PAIR_WORDS);
      auto s = bySide.find({ch, side});
      if (!form || (s != bySide.end() && s->second == form)) continue;
      std::string y = DataUtf8(neighbour), key = side == 0 ? mark + y + DataUtf8(ch) : DataUtf8(ch) + y + mark;
      if (openKeys.count(key)) continue;
      if (side == 0) out[d].emplace_back(key, mark + y + DataUtf8(form));
      else out[d].emplace_back(key, DataUtf8(form) + y + mark);
    }
    std::sort(out[d].begin(), out[d].end());
  }
}
