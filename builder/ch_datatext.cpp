// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datatext.h"

#include <algorithm>
#include <climits>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder/ch_datasrc.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_radical.h"

namespace {

// Composes the library's generated texts in memory, from tables and file contents the caller has
// already read, and checks the abbreviation lists. The lines DataBopomofoText writes are the input
// form of DataTranscriptionText. The records of DataAbbrevParse and the values collected by
// DataPartsOfSpeechUsed meet in DataAbbrevCheckCovered, so both have to run before it. The two
// graded texts share one grouping and ordering, GradedCharacters. Order in the output comes from
// sorted maps, numbered loops or the source's own order, so the same input gives the same text.
constexpr uint32_t kKangxiFirst = 0x2F00;  // Kangxi Radicals block
constexpr uint32_t kKangxiLast = 0x2FDF;

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// "ㄅㄚˊ" -> "ㄅㄚ": tone marks of bopomofo dropped.
std::string Toneless(const std::string &bopomofo) {
  std::string out;
  // In order these are the marks of the second, third, fourth, neutral and first tones. They are
  // dropped wherever they stand, which matters for the neutral tone dot, written in front of the
  // syllable.
  for (uint32_t cp : DataCodePoints(bopomofo))
    if (cp != 0x02CA && cp != 0x02C7 && cp != 0x02CB && cp != 0x02D9 && cp != 0x02C9) out += DataUtf8(cp);
  return out;
}

// The toneless code of a pinyin spelling with an optional tone digit; 0 when none.
PinyinCode TonelessCode(std::string pinyin) {
  while (!pinyin.empty() && pinyin.back() >= '0' && pinyin.back() <= '9') pinyin.pop_back();
  int len = 0;
  PinyinCode code = PinyinParse(pinyin.c_str(), &len, 0, nullptr);
  // The parse must use up the whole spelling: after "ma1" has lost its digit, `len` has to be 2. A
  // spelling read just in part gives 0 instead of the code of its beginning.
  if (!code || len != int(pinyin.size()) || !PinyinIsValidSyllable(code)) return 0;
  return PinyinToneless(code);
}

}  // namespace

// Gathers the forms of each radical in two passes, first from the lines of CJKRadicals.txt and
// then, when radicalStrokes is given, from the characters Unihan lists under a radical with no
// further strokes. *text is left alone on an error.
KVStatus DataRadFormsText(const std::string &source, std::string *text, std::string *error,
                          const UnihanTable *radicalStrokes) {
  std::map<int, std::string> forms;
  std::istringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // "9; 2F08; 4EBA" or "9'; 2E85; 4EBB"
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string part;
    while (std::getline(fields, part, ';')) f.push_back(Trim(part));
    // Lines without exactly three fields are passed over; a radical lost that way shows up in the
    // completeness check below.
    if (f.size() != 3) continue;
    // atoi stops at the apostrophe, so "9'" is also 9 and its form joins those of radical 9.
    int number = atoi(f[0].c_str());
    uint32_t unified = uint32_t(strtoul(f[2].c_str(), nullptr, 16));
    if (number < 1 || number > DATA_RADICAL_COUNT || !unified) continue;
    // Forms inside the Kangxi Radicals block are left out, so this pass adds no characters from
    // that block.
    if (unified >= kKangxiFirst && unified <= kKangxiLast) continue;
    std::string ch = DataUtf8(unified);
    // A byte search is enough to find duplicates, because in UTF-8 one character cannot match
    // across the bytes of two others.
    if (forms[number].find(ch) == std::string::npos) forms[number] += ch;
  }
  // Has to run before the later code, where forms[n] creates missing entries: a gap in
  // CJKRadicals.txt would then go unnoticed or be filled from Unihan.
  for (int n = 1; n <= DATA_RADICAL_COUNT; n++)
    if (!forms.count(n)) {
      *error = "CJKRadicals.txt has no line for radical " + std::to_string(n);
      return KV_ERROR;
    }
  if (radicalStrokes) {
    // The table is sorted by code point, so the added characters follow the first pass's forms in
    // that order.
    for (const auto &[cp, fields] : *radicalStrokes) {
      auto rs = fields.find("kRSUnicode");
      // Unified ideographs only: not the radicals' own blocks nor compatibility ideographs.
      if (rs == fields.end() || (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
          (cp >= 0x2F800 && cp <= 0x2FA1F))
        continue;
      // "85.0", "149'.0", or several such values apart.
      std::istringstream values(rs->second);
      std::string value;
      while (values >> value) {
        // atoi reads 149 from "149'.0". After the dot, "85.0" and "96.-1" are accepted, while
        // "85.3" has strokes left over and is refused.
        int number = atoi(value.c_str());
        size_t dot = value.find('.');
        // No residual strokes, or fewer than none: 王 "96.-1" is 玉 less its dot.
        if (number < 1 || number > DATA_RADICAL_COUNT || dot == std::string::npos || dot + 1 >= value.size() ||
            atoi(value.c_str() + dot + 1) > 0 || (value[dot + 1] != '0' && value[dot + 1] != '-'))
          continue;
        std::string ch = DataUtf8(cp);
        if (forms[number].find(ch) == std::string::npos) forms[number] += ch;
      }
    }
  }
  text->clear();
  // With the two sample lines for radical 9 above, the line begins "9: 人亻", in the order of the
  // source.
  for (int n = 1; n <= DATA_RADICAL_COUNT; n++) {
    *text += std::to_string(n) + ": " + forms[n] + "\n";
  }
  return KV_OK;
}

std::string DataZeroStrokeText() { return "\xE3\x80\x87\n"; }

KVStatus DataBopomofoText(const std::string &json, const std::string &extra, int complete, std::string *text,
                          int *missing, std::string *error) {
  // Keyed by toneless code, so the spellings of one syllable in different tones share an entry.
  // Both sources add with emplace, which keeps what is already there: the JSON table wins over the
  // extra lines.
  std::map<PinyinCode, std::string> spelled;
  // {"bopomofo": ["hanyu pinyin", other romanisations...], ...}, read in the
  // file's order: the first spelling of a syllable is the one kept.
  nlohmann::ordered_json table = nlohmann::ordered_json::parse(json, nullptr, false);
  // Exceptions are switched off in the parse, so broken JSON comes back as a discarded value and
  // has to be tested for here.
  if (table.is_discarded() || !table.is_object()) {
    *error = "the bopomofo table is not a JSON object";
    return KV_ERROR;
  }
  for (const auto &[bopomofo, spellings] : table.items()) {
    const nlohmann::ordered_json *pinyin = &spellings;
    // In an array the first element is the pinyin; a bare string is taken as it is. Entries of
    // other kinds, and spellings that are not a syllable, are skipped without an error.
    if (spellings.is_array() && !spellings.empty()) pinyin = &spellings.front();
    if (!pinyin->is_string()) continue;
    PinyinCode code = TonelessCode(pinyin->get<std::string>());
    if (code) spelled.emplace(code, Toneless(bopomofo));
  }
  std::istringstream in(extra);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Lines have the form "pinyin=bopomofo". Unlike in the JSON table, a spelling that is not a
    // syllable fails the build.
    size_t eq = line.find('=');
    PinyinCode code = eq == std::string::npos ? 0 : TonelessCode(line.substr(0, eq));
    if (!code) {
      *error = "bopomofo-extra.txt: not a syllable: " + line;
      return KV_ERROR;
    }
    // The text after "=" is stored as written, without passing through Toneless, so it must be
    // given without tone marks.
    spelled.emplace(code, line.substr(eq + 1));
  }
  text->clear();
  // Cleared because the loop below appends to it when gaps are allowed.
  error->clear();
  *missing = 0;
  // Tries the combinations of the three parts and keeps the valid syllables, so the output follows
  // the order of the codes and not that of the sources.
  for (int first = 1; first <= 26; first++)
    for (int group = 0; group < 4; group++)
      for (int final = 0; final <= PINYIN_FINAL_COUNT; final++) {
        // The low three bits stay zero, which the lookup relies on, as the keys of `spelled` are
        // toneless codes. With first 2, group 1 and final 3 the code is 2048 + 256 + 24 = 2328.
        PinyinCode code = PinyinCode((first << 10) | (group << 8) | (final << 3));
        if (!PinyinIsValidSyllable(code)) continue;
        char letters[PINYIN_SYLLABLE_BUF];
        PinyinSyllableLetters(letters, code);
        auto it = spelled.find(code);
        if (it == spelled.end()) {
          // With `complete` set, the first gap ends the build and *text holds the lines made so
          // far.
          if (complete) {
            *error = std::string("no bopomofo for the syllable ") + letters;
            return KV_ERROR;
          }
          // Otherwise gaps are counted and their syllables listed in *error, separated by blanks,
          // while the result is still KV_OK. The caller must go by the status and *missing, not by
          // whether *error is empty.
          ++*missing;
          *error += (error->empty() ? "" : " ") + std::string(letters);
          continue;
        }
        *text += std::string(letters) + "=" + it->second + "\n";
      }
  return KV_OK;
}

std::string DataTranscriptionText(const std::string &bopomofoText) {
  std::string out =
      "Comparative Transcription Table\n"
      "Each syllable of Standard Chinese in Hanyu Pinyin and in Zhuyin Fuhao (bopomofo), without tones.\n"
      "Sources: the syllables of Kivaro's pinyin table; the bopomofo spellings of the CNS 11643 pinyin table\n"
      "(as published in the npm package @lazy-cjk/cns-11643) and the Kivaro project's own additions.\n"
      "\n"
      "pinyin\tbopomofo\n";
  std::istringstream in(bopomofoText);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Lines without "=" or with nothing before it have no syllable to show and are left out.
    if (eq == std::string::npos || eq == 0) continue;
    std::string pinyin;
    // The replacement is made in the pinyin column alone: "lv=ㄌㄩ" becomes "lü", a tab and "ㄌㄩ".
    for (char c : line.substr(0, eq)) pinyin += c == 'v' ? std::string("\xC3\xBC") : std::string(1, c);  // ü
    out += pinyin + "\t" + line.substr(eq + 1) + "\n";
  }
  return out;
}

// Stops at the first bad line, with the records before it left in *records. Blank lines and "#"
// lines are skipped but still counted for the message.
KVStatus DataAbbrevParse(const std::string &table, const char *name,
                         std::vector<std::pair<std::string, std::string>> *records, std::string *error) {
  records->clear();
  std::set<std::string> seen;
  std::istringstream in(table);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty() || Trim(line)[0] == '#') continue;
    size_t first = line.find('=');
    // Two "=" are required; further ones belong to the last part.
    size_t second = first == std::string::npos ? first : line.find('=', first + 1);
    std::string abbreviation = first == std::string::npos ? "" : Trim(line.substr(0, first));
    std::string why;
    // The tests run in this order so that an abbreviation enters `seen` after it has passed the
    // others. The length limit counts UTF-8 bytes, not characters.
    if (second == std::string::npos)
      why = "needs \"abbreviation = explanation = Chinese\"";
    else if (abbreviation.empty() || abbreviation.size() > size_t(DATA_ABBREV_MAX))
      why = "the abbreviation must have 1 to " + std::to_string(DATA_ABBREV_MAX) + " bytes";
    else if (!seen.insert(abbreviation).second)
      why = "\"" + abbreviation + "\" is listed twice";
    if (!why.empty()) {
      *error = std::string(name) + " line " + std::to_string(number) + ": " + why;
      return KV_ERROR;
    }
    // The second member is the whole line, abbreviation included: "n = noun = 名词" is stored under
    // "n" in full.
    records->push_back({abbreviation, Trim(line)});
  }
  return KV_OK;
}

// Picks the lines that start with exactly "ps" and three blanks, so "ps   noun" adds "noun". The
// set is not cleared, so several texts can be collected into one.
void DataPartsOfSpeechUsed(const std::string &texts, std::set<std::string> *values) {
  static const std::string kBand = "ps   ";
  std::istringstream in(texts);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, kBand.size(), kBand) == 0) values->insert(Trim(line.substr(kBand.size())));
}

KVStatus DataAbbrevCheckCovered(const std::set<std::string> &values,
                                const std::vector<std::pair<std::string, std::string>> &records, const char *name,
                                std::string *error) {
  std::set<std::string> known;
  for (const auto &r : records) known.insert(r.first);
  for (const std::string &value : values) {
    // A combined value needs a line for itself and for its parts: "v/n" asks for "v/n", "v" and
    // "n". The loop adds the piece before each slash, and at the last slash also the piece after
    // it.
    std::vector<std::string> wanted = {value};
    for (size_t start = 0, slash; (slash = value.find('/', start)) != std::string::npos; start = slash + 1) {
      wanted.push_back(value.substr(start, slash - start));
      if (value.find('/', slash + 1) == std::string::npos) wanted.push_back(value.substr(slash + 1));
    }
    for (const std::string &w : wanted)
      if (!known.count(w)) {
        *error = std::string(name) + " has no line for the part of speech \"" + w + "\"";
        return KV_ERROR;
      }
  }
  return KV_OK;
}

std::string DataBushouText() {
  // The sorted map puts the lines in rising stroke order, and the loop over n keeps the radicals
  // within a line in number order.
  std::map<int, std::string> lines;  // by stroke count
  for (int n = 1; n <= KX_RADICAL_COUNT; n++) {
    std::string &line = lines[KXRadicalStrokes(n)];
    // An empty string means the first radical with this stroke count, so the heading is written
    // once; counts without a radical get no line.
    if (line.empty()) line = "(" + std::to_string(KXRadicalStrokes(n)) + ") ";
    line += "<qov cmd='bs " + std::to_string(n) + "' value='" + std::to_string(n) + DataUtf8(NthKXRadical(n)) + "'> ";
  }
  std::string text;
  for (const auto &[strokes, line] : lines) text += line + "\n";
  return text;
}

// ---- graded lists ------------------------------------------------------------------------------

std::string DataGradeName(const UnihanTable &unihan, uint32_t character) {
  // Gives "" for a character without an entry or grade, and for a value that is not a single byte
  // in the grade range. A value of "3" becomes '3' - '0' = 3 and then "HK3".
  auto u = unihan.find(character);
  if (u == unihan.end()) return "";
  auto g = u->second.find("kGradeLevel");
  if (g == u->second.end() || g->second.size() != 1) return "";
  int grade = g->second[0] - '0';
  return grade >= DATA_GRADE_FIRST && grade <= DATA_GRADE_LAST ? "HK" + std::to_string(grade) : "";
}

namespace {

// The characters of each grade, most common first.
std::map<std::string, std::vector<uint32_t>> GradedCharacters(const UnihanTable &unihan,
                                                              const std::map<uint32_t, int> &rank) {
  std::map<std::string, std::vector<uint32_t>> grades;
  // Walks the table in code point order, which the stable sort below keeps for characters of equal
  // rank.
  for (const auto &[cp, fields] : unihan) {
    std::string name = DataGradeName(unihan, cp);
    if (!name.empty()) grades[name].push_back(cp);
  }
  for (auto &[name, chars] : grades) {
    std::stable_sort(chars.begin(), chars.end(), [&rank](uint32_t a, uint32_t b) {
      auto ra = rank.find(a), rb = rank.find(b);
      // A smaller rank means more common. Unranked characters get INT_MAX and so come after the
      // ranked ones.
      int x = ra == rank.end() ? INT_MAX : ra->second, y = rb == rank.end() ? INT_MAX : rb->second;
      return x < y;  // the unranked keep code point order
    });
  }
  // The names differ in one digit, so the map's text order is also the order of the grades.
  return grades;
}

}  // namespace

std::string DataNewHanziText(const UnihanTable &unihan, const std::map<uint32_t, int> &rank) {
  std::string text =
      "Characters in a learning order: the Hong Kong primary-school grades HK1 to HK6 (Unihan kGradeLevel), "
      "most common first within each grade\n";
  // Rows are cut within one grade, so a new grade starts on a new line even when the row before it
  // is short. No heading marks the change.
  for (const auto &[name, chars] : GradedCharacters(unihan, rank))
    for (size_t i = 0; i < chars.size(); i += DATA_NEW_HANZI_PER_LINE) {
      // The end is capped at the size of the list: 25 characters at 10 a line would give rows of
      // 10, 10 and 5. Without the cap the last row would run past the end.
      std::vector<uint32_t> line(chars.begin() + long(i),
                                 chars.begin() + long(std::min(chars.size(), i + size_t(DATA_NEW_HANZI_PER_LINE))));
      text += DataUtf8(line) + "\n";
    }
  return text;
}

std::string DataGradedListsText(const UnihanTable &unihan, const std::map<uint32_t, int> &rank) {
  std::map<std::string, std::vector<uint32_t>> grades = GradedCharacters(unihan, rank);
  std::string text =
      "<center><b>Graded Word Lists</b>\n"
      "<center>Characters of the Hong Kong primary-school grades HK1 to HK6 (Unihan kGradeLevel), most common first\n"
      "<hr/>\n";
  // Same grouping as DataNewHanziText, but with a heading and count for each grade and its own row
  // length. A grade without characters is not in the map and gets no heading.
  for (auto &[name, chars] : grades) {
    text += "<b>Grade " + name + "</b> (" + std::to_string(chars.size()) + (chars.size() == 1 ? " character)\n" : " characters)\n");
    for (size_t i = 0; i < chars.size(); i += DATA_GRADE_PER_LINE) {
      std::vector<uint32_t> line(chars.begin() + long(i),
                                 chars.begin() + long(std::min(chars.size(), i + size_t(DATA_GRADE_PER_LINE))));
      text += DataUtf8(line) + "\n";
    }
    // An empty line closes the grade and sets it apart from the next heading.
    text += "\n";
  }
  return text;
}
