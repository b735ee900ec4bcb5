#include "builder/ch_dataentry.h"

#include <algorithm>
#include <cstring>

#include "builder/ch_datatext.h"
#include "dict/ch_headword.h"

namespace {

constexpr const char *kGap = "   ";  // between a band's name and its value
constexpr const char *kBoundForm = "(bound form) ";
constexpr long kNotUnique = -2;
constexpr int kFormsMax = 64;  // forms one char band may expand to

const char *const kRegisters[] = {"coll.", "lit.", "dial.", "Tw.", "sl.", "arch.", "vulg."};
const char *const kRarePrefixes[] = {"Taiwan pr.", "also pr.", "used in "};

struct Reference {
  const char *prefix;
  const char *band;
};
// Longest first, so that "see also" is not read as "see".
const Reference kReferences[] = {
    {"see also ", "seealso"}, {"old variant of ", "see"}, {"archaic variant of ", "see"},
    {"Japanese variant of ", "see"}, {"variant of ", "see"}, {"see ", "see"}, {"abbr. for ", "ab"},
};

bool StartsWith(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

std::string Key(const std::string &a, const std::string &b) { return a + "\x1F" + b; }

bool ExpandsCleanly(const std::string &headword) {
  std::vector<uint32_t> cps = DataCodePoints(headword);
  cps.push_back(0);
  int positions = 0, forms = 0;
  return HeadwordExpandForms(cps.data(), nullptr, HW_MAX_CODEPOINTS, kFormsMax, &positions, &forms) == HW_OK;
}

// The full forms marked against the simple one ('-' for an equal character;
// "-" alone for a form equal throughout).  Empty when none differs.
std::vector<std::string> MarkedFulls(const DataCiEntry &e, bool mark) {
  std::vector<uint32_t> s = DataCodePoints(e.simple);
  std::vector<std::string> shown;
  bool differs = false;
  for (const std::string &f : e.fulls) {
    std::vector<uint32_t> full = DataCodePoints(f);
    if (full.size() != s.size() || !mark) {
      shown.push_back(f);
      differs |= f != e.simple;
      continue;
    }
    std::string marked;
    for (size_t i = 0; i < full.size(); i++) {
      bool same = full[i] == s[i] && full[i] != '(' && full[i] != ')' && full[i] != ',';
      marked += same ? std::string("-") : DataUtf8(full[i]);
      differs |= full[i] != s[i];
    }
    if (s.size() > 1 && marked == std::string(s.size(), '-')) marked = "-";
    shown.push_back(marked);
  }
  if (!differs) shown.clear();
  return shown;
}

// S, or S[F] with the full forms as alternatives: one slash between single
// characters, two between runs of several.  A notation the headword reader
// refuses falls back to fewer forms; *dropped counts those entries.
std::string CharBand(const DataCiEntry &e, int *dropped) {
  size_t length = DataCodePoints(e.simple).size();
  const char *slash = length == 1 ? "/" : "//";
  for (bool mark : {true, false}) {
    std::vector<std::string> shown = MarkedFulls(e, mark);
    if (shown.empty()) return e.simple;
    if (length > 1)  // a whole-form "-" is no run of the simple form's length
      for (std::string &f : shown)
        if (f == "-") f = std::string(length, '-');
    std::string band = e.simple + "[";
    for (size_t i = 0; i < shown.size(); i++) band += (i ? slash : "") + shown[i];
    band += "]";
    if (ExpandsCleanly(band)) return band;
  }
  ++*dropped;
  DataCiEntry first = e;
  first.fulls.resize(1);
  std::vector<std::string> shown = MarkedFulls(first, true);
  return shown.empty() ? e.simple : e.simple + "[" + shown[0] + "]";
}

// "CL:件[jian4],個|个[ge4]" -> ["jiàn [件]", "gè [个]"]; empty when not a CL sense.
std::vector<std::string> Classifiers(const std::string &sense) {
  std::vector<std::string> out;
  if (!StartsWith(sense, "CL:")) return out;
  std::string rest = sense.substr(3);
  while (!rest.empty()) {
    std::string full, simple, pinyin;
    int n = DataParseReference(rest, &full, &simple, &pinyin);
    if (n <= 0) return {};
    out.push_back(DataPinyinDisplay(pinyin, nullptr, nullptr) + " [" + simple + "]");
    rest = rest.substr(size_t(n));
    while (!rest.empty() && (rest[0] == ',' || rest[0] == ' ')) rest.erase(0, 1);
  }
  return out;
}

char SenseDigit(int number) { return char('0' + number % 10); }

}  // namespace

std::string DataPartOfSpeech(const std::string &tag) {
  static const std::map<std::string, std::string> kTags = {
      {"n", "n."},       {"v", "v."},        {"a", "adj."},      {"d", "adv."},       {"r", "pron."},
      {"m", "num."},     {"q", "m."},        {"c", "conj."},     {"p", "prep."},      {"y", "mod."},
      {"e", "interj."},  {"o", "onom."},     {"i", "idiom"},     {"l", "phr."},       {"j", "abbr."},
      {"f", "loc."},     {"t", "n.t."},      {"s", "n.loc."},    {"b", "attr."},      {"z", "descr."},
      {"nr", "n.pers."}, {"ns", "n.pl."},    {"nt", "n.org."},   {"nz", "n.pr."},     {"vn", "v./n."},
      {"an", "adj./n."}, {"ad", "adj./adv."}, {"ng", "b.f."},    {"vg", "b.f."},      {"ag", "b.f."},
      {"dg", "b.f."},    {"tg", "b.f."},     {"rg", "b.f."},      {"mg", "b.f."},
      {"x", "b.f."},
  };
  if (!tag.empty() && tag[0] == 'u') return "part.";
  auto it = kTags.find(tag);
  return it == kTags.end() ? "" : it->second;
}

void DataCiTextContextInit(DataCiTextContext *c, const std::vector<DataCiEntry> *entries, const JiebaTable *jieba,
                           const UnihanTable *unihan, const ReadingOrder *order) {
  c->entries = entries;
  c->jieba = jieba;
  c->unihan = unihan;
  c->byLine.clear();
  c->bySimple.clear();
  c->psOwner.clear();
  for (size_t i = 0; i < entries->size(); i++) {
    const DataCiEntry &e = (*entries)[i];
    c->byLine[Key(Key(e.fullSource, e.simpleSource), e.pinyinSource)] = long(i);
    for (const std::string &f : e.fulls) c->byLine.emplace(Key(Key(f, e.simpleSource), e.pinyinSource), long(i));
    auto [it, fresh] = c->bySimple.emplace(Key(e.simpleSource, e.pinyinSource), long(i));
    if (!fresh) it->second = kNotUnique;
  }
  c->psOwner = DataPartOfSpeechOwners(*entries, *jieba, order);
}

std::map<std::string, long> DataPartOfSpeechOwners(const std::vector<DataCiEntry> &entries, const JiebaTable &jieba,
                                                   const ReadingOrder *order) {
  std::map<std::string, std::vector<size_t>> byHead;  // write order within each
  for (size_t i = 0; i < entries.size(); i++) byHead[entries[i].simple].push_back(i);
  std::map<std::string, long> owners;
  for (const auto &[head, group] : byHead) {
    auto w = jieba.words.find(head);
    if (w == jieba.words.end() || DataPartOfSpeech(w->second.tag).empty()) continue;
    const std::string &tag = w->second.tag;
    if (tag == "nr" || tag == "ns" || tag == "nt" || tag == "nz") {  // a proper noun: its first capitalised entry
      auto capital = std::find_if(group.begin(), group.end(), [&](size_t i) { return entries[i].capital; });
      if (capital != group.end()) {
        owners[head] = long(*capital);
        continue;
      }
    }
    // jieba tags the word, not a reading: with one reading it is that
    // reading's; a single character with several readings gives it to the
    // reading that holds DATA_PS_READING_SHARE of its uses (the word values
    // pass A splits by Pinlu share; the only one with a value) or the one
    // the reading order lists first, else to none; a longer word with
    // several readings to none.
    std::vector<std::string> readings;
    for (size_t i : group)
      if (!entries[i].capital && std::find(readings.begin(), readings.end(), entries[i].pinyin) == readings.end())
        readings.push_back(entries[i].pinyin);
    if (readings.empty()) {
      owners[head] = long(group[0]);
      continue;
    }
    std::string chosen;
    if (readings.size() == 1) {
      chosen = readings[0];
    } else if (DataCodePoints(head).size() == 1) {
      std::map<std::string, double> valued;  // reading -> word value (pass A splits it by Pinlu share)
      for (size_t i : group)
        if (!entries[i].capital && entries[i].value >= 0) valued[entries[i].pinyin] = std::max(valued[entries[i].pinyin], double(entries[i].value));
      double total = 0, best = -1;
      for (const auto &[reading, v] : valued) {
        total += v;
        if (v > best) best = v, chosen = reading;
      }
      if (valued.size() > 1 && !(total > 0 && best >= DATA_PS_READING_SHARE * total)) chosen.clear();
      auto listed = order ? order->cidian.find(head) : std::map<std::string, std::vector<std::string>>::const_iterator();
      if (order && listed != order->cidian.end() && !listed->second.empty() &&
          std::find(readings.begin(), readings.end(), listed->second[0]) != readings.end())
        chosen = listed->second[0];
    }
    if (chosen.empty()) continue;
    for (size_t i : group)
      if (!entries[i].capital && entries[i].pinyin == chosen) {
        owners[head] = long(i);
        break;
      }
  }
  return owners;
}

std::string DataCidianEntryText(const DataCiTextContext &c, long index, DataCiTextStats *stats) {
  const DataCiEntry &e = (*c.entries)[size_t(index)];
  std::string out;
  if (e.homograph > 0) out += std::to_string(e.homograph);
  out += e.pinyin;
  if (e.homograph == DATA_HOMOGRAPH_STAR) out += '*';
  out += '\n';
  out += std::string("char") + kGap + CharBand(e, &stats->formsDropped) + "\n";
  std::string wordPs;
  auto ps = c.psOwner.find(e.simple);
  if (ps != c.psOwner.end() && ps->second == index) wordPs = DataPartOfSpeech(c.jieba->words.at(e.simple).tag);

  std::vector<std::string> senses, bound, classifiers, references, rare;
  for (const std::string &raw : e.senses) {
    std::vector<std::string> cl = Classifiers(raw);
    if (!cl.empty()) {
      classifiers.insert(classifiers.end(), cl.begin(), cl.end());
      stats->classifiers += int(cl.size());
      continue;
    }
    std::string clean = DataCleanText(raw, nullptr, nullptr);
    bool isRare = false;
    for (const char *p : kRarePrefixes) isRare |= StartsWith(raw, p);
    if (isRare) {
      rare.push_back("@{" + clean + "}");
      stats->rareNotes++;
      continue;
    }
    const Reference *ref = nullptr;
    for (const Reference &r : kReferences)
      if (!ref && StartsWith(raw, r.prefix)) ref = &r;
    if (ref) {
      stats->references++;
      std::string full, simple, pinyin;
      long target = -1;
      if (DataParseReference(raw.substr(strlen(ref->prefix)), &full, &simple, &pinyin) > 0) {
        auto exact = c.byLine.find(Key(Key(full, simple), pinyin));
        if (exact != c.byLine.end()) target = exact->second;
        else if (full == simple) {
          auto any = c.bySimple.find(Key(simple, pinyin));
          if (any != c.bySimple.end()) target = any->second;
        }
      }
      if (target >= 0 && target != index) {
        stats->resolved++;
        // The band writes its own "See" ("See also"): the source's word
        // for it goes, so that the entry does not read "See see ...".
        std::string shown = clean;
        if (StartsWith(raw, "see ") && StartsWith(shown, ref->prefix)) shown = shown.substr(strlen(ref->prefix));
        references.push_back(std::string(ref->band) + kGap + shown + " [" + (*c.entries)[size_t(target)].serial + "]");
        continue;
      }
    }
    if (StartsWith(raw, kBoundForm)) bound.push_back(clean.substr(strlen(kBoundForm)));
    else senses.push_back(clean);
  }

  // An entry whose definitions are all rare notes shows them as its
  // definitions: marked, the abridged display would show it empty.
  if (senses.empty() && bound.empty() && !rare.empty()) {
    for (std::string &r : rare) senses.push_back(r.substr(2, r.size() - 3));
    stats->rareNotes -= int(rare.size());
    rare.clear();
  }
  // The word's tag heads the entry; a bound-form tag is left to the entry's
  // own "(bound form)" senses when it has them, so that no reading carries
  // two bound-form bands and its free senses none.
  if (!wordPs.empty() && !(wordPs == "b.f." && !bound.empty())) out += std::string("ps") + kGap + wordPs + "\n";
  auto group = [&](const std::vector<std::string> &list) {
    for (size_t k = 0; k < list.size(); k++) {
      std::string digit = list.size() >= 2 ? std::string(1, SenseDigit(int(k) + 1)) : "";
      std::string text = list[k];
      for (const char *label : kRegisters) {
        std::string paren = std::string("(") + label + ") ";
        if (StartsWith(text, paren.c_str())) {
          out += digit + "en" + kGap + label + "\n";
          text = text.substr(paren.size());
          stats->registers++;
          break;
        }
      }
      out += digit + "df" + kGap + text + "\n";
    }
  };
  group(senses);
  if (!bound.empty()) {
    out += std::string("ps") + kGap + "b.f.\n";
    group(bound);
  }
  for (const std::string &m : classifiers) out += std::string("mw") + kGap + m + "\n";
  for (const std::string &r : references) out += r + "\n";
  for (const std::string &r : rare) out += std::string("df") + kGap + r + "\n";
  std::vector<uint32_t> single = DataCodePoints(e.simple);
  if (c.unihan && single.size() == 1) {
    std::string grade = DataGradeName(*c.unihan, single[0]);
    for (const std::string &f : e.fulls) {
      std::vector<uint32_t> full = DataCodePoints(f);
      if (grade.empty() && full.size() == 1) grade = DataGradeName(*c.unihan, full[0]);
    }
    if (!grade.empty()) out += std::string("gr") + kGap + grade + "\n";
  }
  if (e.value >= 0) out += std::string("freq") + kGap + std::to_string(e.value) + "\n";
  out += std::string("ser") + kGap + e.serial + "\n";
  return out;
}
