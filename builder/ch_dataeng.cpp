// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_dataeng.h"

#include "builder/ch_dataentry.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Turns Chinese entries with English senses round into English entries with Chinese items, and
// prints one such entry as text. DataYinghanInvert cuts each sense at its semicolons, has
// DataEngHeadword clean or refuse each piece, and files the item under headword, part of speech
// and item text in nested maps; only then are the lists sorted, cut and given serials. An item's
// class comes from a leading "to ", from the word's tag or, for a single character, from the label
// DataEntryPartOfSpeech gives, so a change to that labelling changes the output here too.
const char *const kNotes[] = {"variant of", "old variant of", "archaic variant of", "Japanese variant of", "surname",
                              "used in", "CL:", "classifier", "abbr.", "Taiwan pr.", "see", "also pr.", "also written"};
const char *const kStripped[] = {"headword ", "hw ", "ehw "};

bool StartsWith(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A verb tag falls through to "n." as well: verbs are recognised by the "to " of the gloss, so a
// piece without it is filed as a noun even under a word tagged v.
std::string PartOfSpeech(const std::string &tag) {
  if (tag == "a" || tag == "ad" || tag == "an") return "adj.";
  if (tag == "d") return "adv.";
  if (tag == "r") return "pron.";
  if (tag == "m") return "num.";
  if (tag == "p") return "prep.";
  if (tag == "c") return "conj.";
  if (tag == "e" || tag == "y") return "interj.";
  return "n.";
}

}  // namespace

std::string DataEngClassOfLabel(const std::string &ps) {
  // No "num.": a character's numeral tag names its use as a counted unit
  // (一毫), not its senses (毫 "hair").
  static const char *const kKept[] = {"n.", "v.", "adj.", "adv.", "pron.", "prep.", "conj.", "interj.", "b.f."};
  for (const char *k : kKept)
    if (ps == k) return ps;
  if (ps == "mod.") return "interj.";
  // Joined labels such as "v./n." equal no kept label and land here too.
  return "n.";
}

std::string DataEngHeadword(const std::string &raw, int *verb) {
  *verb = 0;
  std::string text;
  int depth = 0;
  for (char c : raw) {  // parenthesised parts removed, nested ones too
    if (c == '(') depth++;
    else if (c == ')' && depth > 0) depth--;
    else if (depth == 0) text += c;
  }
  if (depth != 0) return "";
  // Trimming comes before the "to " test so that a removed qualifier does not hide a verb:
  // "(coll.) to eat" leaves " to eat", then "to eat", and gives "eat" with *verb 1.
  text = Trim(text);
  std::string collapsed;  // blanks left by a removed part
  // "make (sth) clear" leaves two blanks in the middle, which the word count at the end would take
  // for three words instead of two.
  for (char c : text)
    if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
  text = collapsed;
  for (const char *note : kNotes)
    if (StartsWith(text, note)) return "";
  if (StartsWith(text, "to ")) {
    *verb = 1;
    text = Trim(text.substr(3));
  }
  if (text.empty() || text[0] == '.' || (text[0] >= '0' && text[0] <= '9')) return "";
  for (const char *name : kStripped)
    if (StartsWith(text, name)) return "";
  // Unsigned, because a plain char may be signed and then no UTF-8 byte would reach 0x80.
  for (unsigned char c : text)
    if (c >= 0x80 || c == '[' || c == ']' || c == '|') return "";  // hanzi or references: no English headword
  if (int(text.size()) > DATA_ENG_BYTES_MAX) return "";
  if (std::count(text.begin(), text.end(), ' ') + 1 > DATA_ENG_WORDS_MAX) return "";
  return text;
}

void DataYinghanInvert(const std::vector<DataCiEntry> &cidian, const JiebaTable &jieba,
                       std::vector<DataEngEntry> *entries, const ReadingOrder *order) {
  // headword -> ps -> item text -> best item
  std::map<std::string, std::map<std::string, std::map<std::string, DataEngItem>>> found;
  std::map<std::string, long> owners = DataPartOfSpeechOwners(cidian, jieba, order);
  for (size_t i = 0; i < cidian.size(); i++) {
    const DataCiEntry &e = cidian[i];
    auto w = jieba.words.find(e.simple);
    double count = w == jieba.words.end() ? 0 : double(w->second.count);
    // The word's tag labels only the entry it belongs to (as in the cidian),
    // and no single character's: a character's many senses rarely share the
    // part of speech of its use as a word (毫 "hair" is no numeral).
    auto owner = owners.find(e.simple);
    bool tagged = w != jieba.words.end() && owner != owners.end() && owner->second == long(i) &&
                  DataCodePoints(e.simple).size() > 1;
    std::string nounish = PartOfSpeech(tagged ? w->second.tag : "");
    // A single character's item takes the class its sense has in the
    // cidian entry: the word's label over its free senses, "b.f." over the
    // bound ones (see DataCidianEntryText).
    bool single = DataCodePoints(e.simple).size() == 1;
    std::string freeLabel, boundLabel = "b.f.";
    if (single) {
      bool bound = std::any_of(e.senses.begin(), e.senses.end(), [](const std::string &x) { return StartsWith(x, "(bound form) "); });
      if (w != jieba.words.end() && owner != owners.end() && owner->second == long(i))
        freeLabel = DataEntryPartOfSpeech(e, w->second.tag);
      // Mirrors DataCidianEntryText, which leaves out the word's "b.f." when the entry has bound
      // senses of its own; the free senses then count as unlabelled and become "n.".
      if (freeLabel == "b.f." && bound) freeLabel.clear();
    }
    std::string item = e.pinyin + " [" + e.simple + "]";
    for (size_t k = 0; k < e.senses.size(); k++) {
      size_t start = 0;
      const std::string &sense = e.senses[k];
      std::string senseClass =
          single ? DataEngClassOfLabel(StartsWith(sense, "(bound form) ") ? boundLabel : freeLabel) : nounish;
      while (start <= sense.size()) {
        size_t end = sense.find(';', start);
        if (end == std::string::npos) end = sense.size();
        int verb = 0;
        std::string head = DataEngHeadword(sense.substr(start, end - start), &verb);
        start = end + 1;
        if (head.empty()) continue;
        DataEngItem candidate{item, count / double((1 + k) * (1 + k)), long(i)};
        DataEngItem &best = found[head][verb ? "v." : senseClass][item];
        // An entry can reach one headword twice, and two entries can share pinyin and simple form;
        // the best score stays. With a count of 900, sense 0 scores 900 and sense 2 scores 900 / 9
        // = 100. On a tie the earlier one stays. An empty text marks a slot the map has just made.
        if (best.text.empty() || candidate.score > best.score) best = candidate;
      }
    }
  }
  entries->clear();
  auto better = [](const DataEngItem &a, const DataEngItem &b) {
    return a.score != b.score ? a.score > b.score : a.order < b.order;
  };
  for (auto &[head, parts] : found) {
    DataEngEntry entry;
    entry.headword = head;
    for (auto &[ps, items] : parts) {
      DataEngPart part;
      part.ps = ps;
      for (auto &[text, item] : items) part.items.push_back(item);
      std::sort(part.items.begin(), part.items.end(), better);
      if (part.items.size() > size_t(DATA_ENG_ITEMS_MAX)) part.items.resize(DATA_ENG_ITEMS_MAX);
      entry.parts.push_back(std::move(part));
    }
    // Each part holds at least one item, since the maps are filled down to the item in one step,
    // so items[0] exists. Parts whose best items tie keep the map's byte order of ps.
    std::stable_sort(entry.parts.begin(), entry.parts.end(),
                     [&](const DataEngPart &a, const DataEngPart &b) { return better(a.items[0], b.items[0]); });
    entry.serial = DataSerial({"yinghan", head}, 0);
    entries->push_back(std::move(entry));
  }
}

std::string DataYinghanEntryText(const DataEngEntry &entry) {
  std::string out = entry.headword + "\n";
  for (const DataEngPart &part : entry.parts) {
    out += "ps   " + part.ps + "\ndf   ";
    for (size_t i = 0; i < part.items.size(); i++) out += (i ? "; " : "") + part.items[i].text;
    out += "\n";
  }
  return out + "ser   " + entry.serial + "\n";
}
