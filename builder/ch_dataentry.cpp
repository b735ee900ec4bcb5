// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_dataentry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "builder/ch_datatext.h"
#include "dict/ch_headword.h"

namespace {

// Renders a Chinese entry as lines of a band name and a value, and decides which part of speech
// its word list tag may give it. DataCiTextContextInit must run first: it indexes the entries by
// their source spelling for cross references and asks DataPartOfSpeechOwners which entry each
// word's tag belongs to. DataCidianEntryText then sorts the senses into bands, resolves references
// through those indexes, and has DataEntryPartOfSpeech weigh the tag against the English glosses.
// The context holds pointers and positions, so the entries must neither move nor change order
// while it is in use.
constexpr const char *kGap = "   ";  // between a band's name and its value
constexpr const char *kBoundForm = "(bound form) ";
// Negative like the "no target" -1, so the single test target >= 0 in DataCidianEntryText turns
// both away.
constexpr long kNotUnique = -2;
constexpr int kFormsMax = 64;  // forms one char band may expand to

const char *const kRegisters[] = {"coll.", "lit.", "dial.", "Tw.", "sl.", "arch.", "vulg."};
const char *const kRarePrefixes[] = {"Taiwan pr.", "also pr.", "used in "};

// One opening of a reference sense and the band it is printed under. The prefix includes its
// closing blank, because DataParseReference is given the text right after it.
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

// The separator keeps the parts apart: without it "ab" + "c" and "a" + "bc" would make the same
// key. Nested calls build three-part keys.
std::string Key(const std::string &a, const std::string &b) { return a + "\x1F" + b; }

// Only the reader's status matters here; the positions and forms it counts are thrown away. The 0
// is appended because the call is given no length for this headword.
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
    // Marking position by position needs equal lengths, so a form of another length is shown
    // whole, as is every form when mark is false.
    if (full.size() != s.size() || !mark) {
      shown.push_back(f);
      differs |= f != e.simple;
      continue;
    }
    std::string marked;
    for (size_t i = 0; i < full.size(); i++) {
      // Brackets and commas are written out even where they agree: "甲,丙" against a simple "甲,乙"
      // becomes "-,丙". Whether the form differs is still judged on the raw characters.
      bool same = full[i] == s[i] && full[i] != '(' && full[i] != ')' && full[i] != ',';
      marked += same ? std::string("-") : DataUtf8(full[i]);
      differs |= full[i] != s[i];
    }
    // Only a form equal throughout can give one dash for each character, so "--" for a
    // two-character word shrinks to "-". CharBand widens it again before building its band.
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
  // First the short marked notation, then the same forms in full. 中国 with 中國 gives "中国[-國]" at the
  // first try; 发 with 發 and 髮 gives "发[發/髮]".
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
  // Reached only with at least one full form, because an empty list has already returned above, so
  // resize(1) never adds an empty one. If the form kept equals the simple one, MarkedFulls returns
  // nothing and the plain headword is written.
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
    // One reference that does not parse refuses the whole list, the ones already read included, so
    // the caller keeps the sense as ordinary text instead of losing its tail. A positive n also
    // guarantees that rest shrinks and the loop ends.
    if (n <= 0) return {};
    out.push_back(DataPinyinDisplay(pinyin, nullptr, nullptr) + " [" + simple + "]");
    rest = rest.substr(size_t(n));
    while (!rest.empty() && (rest[0] == ',' || rest[0] == ' ')) rest.erase(0, 1);
  }
  return out;
}

// A sense with its classifiers inside ("ship (CL:艘[sou1])", "bag, CL:個|个[ge4]"):
// the sense without them, and the classifiers in *out; the sense as it is
// when it holds none that parse.
std::string TakeInnerClassifiers(const std::string &sense, std::vector<std::string> *out) {
  size_t at = sense.find("CL:");
  if (at == std::string::npos || at == 0) return sense;
  size_t from = at, to = sense.size();
  // In brackets the list ends at the closing bracket and text after it survives; without them
  // everything up to the end of the sense must parse as classifiers, or the sense is left alone.
  if (sense[at - 1] == '(') {
    to = sense.find(')', at);
    if (to == std::string::npos) return sense;
    from = at - 1;
    std::vector<std::string> cl = Classifiers(sense.substr(at, to - at));
    if (cl.empty()) return sense;
    out->insert(out->end(), cl.begin(), cl.end());
    to++;
  } else {
    std::vector<std::string> cl = Classifiers(sense.substr(at));
    if (cl.empty()) return sense;
    out->insert(out->end(), cl.begin(), cl.end());
  }
  std::string before = sense.substr(0, from), after = sense.substr(to);
  while (!before.empty() && (before.back() == ' ' || before.back() == ',' || before.back() == ';')) before.pop_back();
  if (!after.empty() && after[0] == ' ' && !before.empty()) after.erase(0, 1);
  // One blank joins the two halves unless one is empty or the second opens with punctuation: "bag
  // (CL:個|个[ge4]), sack" leaves "bag" and ", sack" and becomes "bag, sack".
  std::string rest = before + (before.empty() || after.empty() || after[0] == ',' || after[0] == ';' ? "" : " ") + after;
  // Each pass has removed at least one "CL:", so the recursion ends. Classifiers found by earlier
  // passes stay in *out even when a later group does not parse.
  return TakeInnerClassifiers(rest, out);
}

// Only the last digit is kept, so that the number stays one character: sense 10 is written 0 and
// sense 11 is written 1 again.
char SenseDigit(int number) { return char('0' + number % 10); }

}  // namespace

// A result of "" means that the tag gives no label. Tags are matched whole, so a longer tag
// missing from the table does not inherit the label of its first letter; only tags in u are judged
// by that letter.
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

namespace {

// The senses an entry's label is weighed against: what it means, without
// notes of classifiers, references, pronunciations and the words it is
// used in, each without its leading bracketed qualifiers ("(coll.) ",
// "(of a person) ", "(bound form) ") and in lower case.
std::vector<std::string> MeaningSenses(const DataCiEntry &e) {
  // Every string returned is non-empty, which NounSense relies on when it reads the last
  // character. An entry made only of notes gives an empty list, a case DataEntryPartOfSpeech has
  // to allow for.
  std::vector<std::string> out;
  for (const std::string &raw : e.senses) {
    bool note = DataIsVariantSense(raw);
    for (const char *p : {"CL:", "see ", "also written ", "also pr.", "Taiwan pr.", "used in ", "erhua variant of "})
      note |= StartsWith(raw, p);
    if (note) continue;
    std::string s = raw;
    // Several qualifiers in a row fall one per turn: "(coll.) (of food) tasty" ends as "tasty". A
    // sense that is nothing but a bracket has no ") " and stays as it is; FirstWord then gives ""
    // for it, since it stops at the bracket.
    while (!s.empty() && s[0] == '(') {
      size_t close = s.find(") ");
      if (close == std::string::npos) break;
      s = s.substr(close + 2);
    }
    for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// "to go; to walk" is a verb's gloss; "to the utmost", "to a degree" are not.
bool VerbSense(const std::string &s) {
  return StartsWith(s, "to ") && !StartsWith(s, "to the ") && !StartsWith(s, "to a ") && !StartsWith(s, "to an ") &&
         !StartsWith(s, "to some ");
}

std::string FirstWord(const std::string &s) {
  // Hyphens and apostrophes do not end the word: "well-known" and "o'clock" come back whole. With
  // no stop character substr takes the entire text, and a sense opening with one gives "".
  size_t end = s.find_first_of(" ,;.!?()");
  return s.substr(0, end);
}

// Finds whole words or phrases anywhere in the text. "king" is refused in "kingdom", because a
// letter follows, but the search goes on from the next position and finds it in "kingdom of a
// king". Anything but a letter is a boundary, so "co" is found in "co-op".
bool AnyWord(const std::string &s, std::initializer_list<const char *> words) {
  for (const char *w : words) {
    size_t n = strlen(w);
    for (size_t at = s.find(w); at != std::string::npos; at = s.find(w, at + 1)) {
      bool before = at == 0 || !isalpha(static_cast<unsigned char>(s[at - 1]));
      bool after = at + n >= s.size() || !isalpha(static_cast<unsigned char>(s[at + n]));
      if (before && after) return true;
    }
  }
  return false;
}

// A word shaped as an adjective or adverb is ("gluttonous", "specialized",
// "increasingly"), or one of the commonest plain adjectives.
bool AdjectiveShaped(const std::string &w) {
  // A word is tested against kNouns first, then kPlain, then these endings. The order matters:
  // "family" would otherwise pass by its "ly". Adding an ending means adding the nouns that share
  // it to kNouns.
  static const char *const kEndings[] = {"ous", "ful", "ive", "able", "ible", "less", "ish", "ical", "ed", "ly"};
  static const char *const kNouns[] = {"family", "belly", "ally", "jelly", "lily", "bully", "fly", "supply", "reply",
                                       "assembly", "monopoly", "anomaly", "bed", "seed", "need", "reed", "weed",
                                       "steed", "creed", "deed", "feed", "speed", "shed", "sled", "red", "bread",
                                       "thread", "head", "lead", "sled", "hundred", "sacred", "table", "cable",
                                       "fable", "stable", "vegetable", "bible", "olive", "hive", "drive", "archive",
                                       "native", "motive", "relative", "detective", "executive", "representative",
                                       "objective", "initiative", "alternative", "explosive", "adhesive", "fish",
                                       "dish", "radish", "wish", "polish", "handful", "mouthful", "spoonful",
                                       "bellyful", "roomful", "cupful", "chemical", "musical", "periodical",
                                       "criminal", "only", "rally", "tally", "gully", "folly", "holly", "bowl"};
  static const char *const kPlain[] = {"good", "bad", "big", "small", "new", "old", "high", "low", "long", "short",
                                       "hot", "cold", "warm", "proud", "valid", "weird", "strange", "happy", "sad",
                                       "rich", "poor", "true", "false", "real", "clear", "deep", "wide", "narrow",
                                       "thick", "thin", "hard", "soft", "strong", "weak", "heavy", "bright", "quick",
                                       "slow", "fast", "early", "late", "easy", "busy", "ready", "sure", "safe",
                                       "calm", "quiet", "loud", "clean", "dirty", "fresh", "sweet", "bitter", "sour",
                                       "dry", "wet", "sharp", "smooth", "rough", "pure", "fair", "urgent", "honest",
                                       "brave", "wise", "stupid", "clever", "lazy", "diligent", "beautiful", "ugly",
                                       "pretty", "fat", "tall", "great", "little", "many", "much", "few", "whole",
                                       "entire", "complete", "simple", "complex", "different", "same", "similar",
                                       "important", "necessary", "possible", "impossible", "common", "rare",
                                       "frequent", "obvious", "evident", "apparent", "unpleasant", "pleasant",
                                       "excellent", "elegant", "ignorant", "arrogant", "independent", "dependent",
                                       "confident", "efficient", "sufficient", "convenient", "silent", "violent",
                                       "present", "absent", "innocent", "decent", "recent", "ancient", "prudent",
                                       "fluent", "lenient", "patient", "reluctant", "abundant", "redundant",
                                       "extravagant", "vigilant", "radiant", "fragrant", "brilliant", "distant",
                                       "constant", "relevant", "pregnant", "vacant", "dominant", "significant",
                                       "hungry", "thirsty", "angry", "sleepy", "empty", "noisy", "lucky", "healthy",
                                       "crazy", "silly", "shy", "sorry", "worthy", "guilty", "tidy", "messy",
                                       "greedy", "lazy", "steady", "sturdy", "shabby", "clumsy", "cozy", "windy",
                                       "rainy", "sunny", "cloudy", "snowy", "foggy", "wealthy", "ready", "dizzy"};
  for (const char *n : kNouns)
    if (w == n) return false;
  for (const char *p : kPlain)
    if (w == p) return true;
  for (const char *ending : kEndings) {
    // At least three letters must stand before the ending: "tired" has 5, more than 2 + 2, and
    // passes, while "used" with 4 does not. The test also keeps the subtraction from running below
    // zero for short or empty words.
    size_t n = strlen(ending);
    if (w.size() > n + 2 && w.compare(w.size() - n, n, ending) == 0) return true;
  }
  return false;
}

// A sense that reads as a noun's gloss: no verb's "to ...", and not headed
// by a word shaped as an adjective or adverb.
bool NounSense(const std::string &s) {
  // "to" is listed although VerbSense is asked as well, because VerbSense lets "to the utmost" go;
  // such a phrase is a noun's gloss no more than a verb's.
  static const char *const kPrepositions[] = {"in", "on", "at", "by", "with", "from", "to", "into", "onto", "toward",
                                              "towards", "for", "without", "within", "under", "over", "as", "very",
                                              "not", "so", "too", "how", "all"};
  std::string w = FirstWord(s);
  for (const char *p : kPrepositions)
    if (w == p) return false;  // "in all directions" is an adverbial's gloss
  return !VerbSense(s) && !AdjectiveShaped(w) && s.back() != '!' && s.back() != '?';  // "Shut up!"
}

bool PersonGloss(const std::string &s) {
  // These words settle the matter before the dynasty test below: "poet of the tang dynasty" is a
  // person by "poet", while "tang dynasty (618-907)" holds none of them and is stopped before its
  // years are taken for a life. The texts arrive in lower case, hence "mr".
  if (AnyWord(s, {"surname", "emperor", "empress", "king", "queen", "prince", "princess", "duke", "poet", "writer",
                  "author", "painter", "calligrapher", "philosopher", "scholar", "general", "minister", "politician",
                  "statesman", "actor", "actress", "singer", "composer", "novelist", "dramatist", "playwright",
                  "scientist", "mathematician", "physicist", "chemist", "astronomer", "historian", "musician",
                  "artist", "director", "president", "chairman", "premier", "founder", "leader", "revolutionary",
                  "monk", "priest", "saint", "god", "goddess", "deity", "immortal", "sage", "hero", "heroine",
                  "warlord", "official", "diplomat", "inventor", "explorer", "character", "born", "died", "given name",
                  "personal name", "courtesy name", "pen name", "nickname", "mr", "mrs", "miss", "lady", "lord",
                  "concubine", "consort", "brother", "sister", "father", "mother", "son", "daughter", "wife",
                  "husband", "disciple", "footballer", "player", "athlete", "champion", "tycoon", "businessman"}))
    return true;
  // Life years: "(1900-1980)", "(c. 500 BC)"; not those of a dynasty, a
  // war or a period.
  if (AnyWord(s, {"dynasty", "dynasties", "period", "era", "war", "revolution", "reign", "kingdom", "empire",
                  "state", "states", "uprising", "rebellion", "movement"}))
    return false;
  for (size_t at = s.find('('); at != std::string::npos; at = s.find('(', at + 1))
    if (at + 1 < s.size() && (isdigit(static_cast<unsigned char>(s[at + 1])) || StartsWith(s.substr(at + 1), "c. ") ||
                              StartsWith(s.substr(at + 1), "-")))
      return true;
  return false;
}

bool PlaceGloss(const std::string &s) {
  // Words as common as "pass" or "square" can stand here because the test is asked only for
  // entries written as names. It may hold together with the person's or the body's test;
  // DataEntryPartOfSpeech settles such overlaps.
  return AnyWord(s, {"province", "county", "city", "district", "town", "township", "village", "river", "mountain",
                     "mountains", "mount", "mt", "lake", "sea", "ocean", "island", "islands", "peninsula", "bay",
                     "strait", "gulf", "desert", "plateau", "prefecture", "region", "state", "capital", "country",
                     "kingdom", "republic", "street", "road", "park", "temple", "bridge", "port", "harbor", "harbour",
                     "station", "airport", "canal", "valley", "basin", "plain", "pass", "gate", "palace", "square",
                     "dam", "reservoir", "autonomous", "banner", "municipality", "territory", "continent", "colony",
                     "empire", "principality", "emirate", "state", "cape", "falls", "glacier", "volcano", "forest",
                     "grassland", "oasis", "archipelago", "channel", "pagoda", "tomb", "cave", "grottoes", "avenue",
                     "area", "zone", "place", "county-level", "prefecture-level", "locality", "commune", "suburb",
                     "borough", "parish", "shire", "canton", "département", "department", "oblast", "governorate",
                     "constellation", "star", "planet"});
}

bool OrganisationGloss(const std::string &s) {
  return AnyWord(s, {"company", "corporation", "university", "college", "school", "institute", "institution",
                     "association", "party", "committee", "bank", "ministry", "bureau", "agency", "council",
                     "organization", "organisation", "society", "union", "inc", "co", "ltd", "museum",
                     "hospital", "newspaper", "magazine", "journal", "league", "federation", "army", "academy",
                     "foundation", "office", "commission", "court", "congress", "assembly", "club", "team", "band",
                     "network", "airline", "airlines", "publisher", "brand", "firm", "enterprise", "studio",
                     "alliance", "movement", "sect", "administration", "government", "navy", "broadcasting", "television", "tv", "radio", "agency", "exchange",
                     "library", "center", "centre", "laboratory", "orchestra", "troupe", "church", "parliament"});
}

bool CountedGloss(const std::string &s) {
  static const char *const kNumbers[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight",
                                         "nine", "ten", "eleven", "twelve", "twenty", "thirty", "forty", "fifty",
                                         "hundred", "hundreds", "thousand", "thousands", "million", "millions",
                                         "billion", "trillion", "half", "several", "dozen", "few", "many", "some",
                                         "first", "second", "third", "number", "numeral", "both", "all", "each",
                                         "every", "couple", "pair", "score", "single", "double", "multiple",
                                         "myriad", "numerous", "ten-thousand", "100", "ordinal", "cardinal", "a"};
  // Only the opening word counts. "10,000 years" is cut at the comma to "10" and passes by its
  // digit; "a hundred million" passes by "a". "ten-thousand" is listed whole because FirstWord
  // keeps hyphens.
  std::string w = FirstWord(s);
  if (!w.empty() && isdigit(static_cast<unsigned char>(w[0]))) return true;
  for (const char *n : kNumbers)
    if (w == n) return true;
  return false;
}

}  // namespace

// The tag proposes a label, and the entry's own glosses accept, change or refuse it; "" means no
// label. Names are settled first, then idioms, then each label by its own test.
// DataCidianEntryText and DataYinghanInvert ask only for the entry that owns the word's tag.
std::string DataEntryPartOfSpeech(const DataCiEntry &e, const std::string &tag) {
  std::string label = DataPartOfSpeech(tag);
  if (label.empty()) return label;
  std::vector<std::string> senses = MeaningSenses(e);
  bool proper = label == "n.pers." || label == "n.pl." || label == "n.org." || label == "n.pr.";
  // A name's label stands only on an entry its source writes as a name;
  // whether the name is a person's, a place's or a body's, the gloss says.
  if (proper) {
    if (!e.capital) return "";
    auto any = [&](bool (*test)(const std::string &)) { return std::any_of(senses.begin(), senses.end(), test); };
    bool person = any(PersonGloss), place = any(PlaceGloss), body = any(OrganisationGloss);
    // A dynasty's or a reign's gloss names its capital and its years: no
    // place's, no person's.
    if (any([](const std::string &s) { return AnyWord(s, {"dynasty", "dynasties", "reign"}); })) place = false;
    // The tag's own kind wins when the gloss supports it, even if the gloss fits other kinds too:
    // "leader of the party" fits person and body, so tag nr keeps n.pers., while tag ns, with no
    // place word to support it, falls through the single-kind tests to n.pr.
    if ((label == "n.pers." && person) || (label == "n.pl." && place) || (label == "n.org." && body) ||
        label == "n.pr.")
      return label;
    // Which kind of name it is, only the gloss tells (the tagger calls
    // Kuwait and Starbucks persons); where it tells nothing, a name.
    if (person && !place && !body) return "n.pers.";
    if (place && !person && !body) return "n.pl.";
    if (body && !person && !place) return "n.org.";
    return "n.pr.";
  }
  if (e.capital) return "";  // a name the word list tags as a common word
  // Nothing but notes leaves no gloss to weigh. Only the bound-form label survives that, here
  // without the one-character test made further down.
  if (senses.empty()) return label == "b.f." ? label : "";
  size_t verbs = size_t(std::count_if(senses.begin(), senses.end(), VerbSense));
  bool someVerb = verbs > 0, someOther = verbs < senses.size();
  auto any = [&](auto test) { return std::any_of(senses.begin(), senses.end(), test); };
  size_t length = DataCodePoints(e.simple).size();
  // The source calls it an idiom: so does its label.
  if (std::any_of(e.senses.begin(), e.senses.end(), [](const std::string &s) { return s.find("(idiom") != std::string::npos; }))
    return "idiom";
  if (label == "v.") return someVerb ? label : "";
  // Both halves must be shown: "to report" beside "a report" keeps v./n., "to report" alone gives
  // v., and no verb gloss at all gives nothing.
  if (label == "v./n.") return someVerb ? (someOther ? label : "v.") : "";
  if (label == "n.") return any(NounSense) ? label : "";
  // A word that only qualifies nouns ("private"; "carrier-based aircraft" is a noun's gloss).
  if (label == "attr.")
    return any([](const std::string &s) { return s.find(' ') == std::string::npos && AdjectiveShaped(FirstWord(s)); })
               ? label
               : "";
  // For the joined labels only the adjective half is tested; the noun or adverb half rests on the
  // tag.
  if (label == "adj." || label == "descr." || label == "adj./n." || label == "adj./adv.") {
    // Some sense is headed by an adjective ("tired and feeble", "graceful").
    return any([](const std::string &s) { return !VerbSense(s) && AdjectiveShaped(FirstWord(s)); }) ? label : "";
  }
  if (label == "adv.")
    return any([](const std::string &s) {
             if (VerbSense(s)) return false;
             std::string w = FirstWord(s);
             // The length test runs first, so that an empty or very short first word never reaches
             // the size() - 2. The words excluded here end in "ly" too; "only" still passes
             // through the list below.
             if (w.size() > 3 && w.compare(w.size() - 2, 2, "ly") == 0 && w != "only" && w != "family" && w != "supply" &&
                 w != "fly" && w != "belly" && w != "ally" && w != "jelly")
               return true;
             return AnyWord(w, {"very", "not", "no", "already", "also", "still", "again", "just", "only", "always",
                                "never", "even", "too", "more", "most", "almost", "quite", "rather", "all", "both",
                                "together", "then", "soon", "often", "perhaps", "maybe", "once", "ever", "now",
                                "yet", "so", "much", "less", "least", "how", "why", "whether", "instead", "anyway",
                                "indeed", "in", "at", "for", "to", "each", "everywhere", "forever", "however",
                                "otherwise", "thus", "hence", "therefore", "moreover", "besides", "anew", "afresh",
                                "alone", "ahead", "afterwards", "beforehand", "first", "last", "well", "hardly",
                                "scarcely", "seldom", "sometimes", "whenever", "wherever", "extremely", "awfully",
                                "simply", "entirely", "don't", "do", "did", "must", "should", "may", "might",
                                "can", "cannot", "unexpectedly", "suddenly", "gradually", "at once", "right",
                                "further", "furthermore", "as", "without", "by", "on", "from", "upon", "over"}) ||
                    s.find("adverb") != std::string::npos;
           })
               ? label
               : "";
  // The closed classes: some sense holds one of the class's words (its first
  // word only, for the classes that head a gloss), or a note naming it.
  struct ClassWords {
    std::initializer_list<const char *> labels;
    // True limits the words to the sense's first word. "respect for others" is then no pronoun's
    // gloss though "others" is listed, while for n.t., where it is false, "last year" passes by
    // "year".
    bool firstWord;
    // The words are matched as whole words, the notes as plain substrings anywhere in the sense.
    // "!" has to be a note: AnyWord would refuse it in "oh!", where a letter stands before it.
    std::initializer_list<const char *> words, notes;
  };
  // Each label stands in one row only, because the search below stops at the first row that holds
  // it and decides there either way. The lists live as long as this static table: the array behind
  // a brace-initialised member has its object's lifetime.
  static const ClassWords kClasses[] = {
      {{"pron."},
       true,
       {
           "i", "me", "my", "mine", "we", "us", "our", "you", "your", "he", "him", "his", "she", "her", "it", "its",
           "they", "them", "their", "this", "that", "these", "those", "who", "whom", "whose", "what", "which",
           "where", "how", "why", "when", "each", "every", "everyone", "everybody", "everything", "some", "someone",
           "somebody", "something", "any", "anyone", "anything", "all", "self", "oneself", "myself", "yourself",
           "himself", "herself", "itself", "ourselves", "themselves", "other", "others", "another", "such", "here",
           "there", "one", "both", "none", "nobody", "nothing", "whatever", "whoever", "so", "thus", "such", "the",
           "we", "whichever", "somewhere", "anywhere", "nowhere", "everywhere", "elsewhere", "several"},
       {"pronoun"}},
      {{"conj."},
       false,
       {
           "and", "or", "but", "if", "because", "although", "though", "so", "therefore", "however", "unless", "since",
           "then", "while", "whereas", "as", "nor", "either", "neither", "whether", "otherwise", "thus", "hence",
           "moreover", "furthermore", "besides", "yet", "lest", "so that", "in order", "not only", "even if",
           "provided", "in case", "once", "whenever", "until", "before", "after", "consequently", "nevertheless",
           "despite", "in spite", "let alone", "as well as", "whatever", "instead", "rather than", "than", "with",
           "conjunction"},
       {}},
      {{"prep."},
       true,
       {
           "at", "in", "on", "to", "from", "by", "with", "for", "toward", "towards", "according", "about", "than",
           "along", "via", "through", "since", "until", "till", "between", "among", "against", "except", "besides",
           "regarding", "concerning", "as", "per", "despite", "instead", "because", "on", "compared", "into", "onto",
           "upon", "over", "under", "across", "around", "beyond", "within", "without", "of", "following", "facing",
           "apart", "like", "unlike", "during", "throughout", "near", "after", "before", "behind", "below", "above",
           "up", "down", "past", "using", "by means", "owing", "due", "thanks", "let", "(passive", "so", "when",
           "while", "whereas", "upon", "concerning", "including"},
       {"preposition", "marker", "particle"}},
      {{"mod.", "part."},
       false,
       {
           "particle", "marker", "suffix", "interrogative", "exclamatory", "modal", "possessive", "structural",
           "aspect", "emphasis", "emphatic", "question", "indicating", "used after", "used before", "used at",
           "used to"},
       {}},
      {{"interj."},
       false,
       {
           "interj", "interjection", "exclamation", "expression", "oh", "ah", "hey", "alas", "ouch", "hello", "wow",
           "hi", "ha", "hmm", "eh", "oops", "bah", "huh", "yes", "no", "okay", "ok", "well", "indeed", "really",
           "thanks", "sorry", "bravo", "goodbye", "bye", "look", "come on", "cheers", "hurrah", "hurray", "aha",
           "alas", "dear", "damn", "hush", "shh", "oi", "yo", "whoa", "right", "all right"},
       {"!"}},
      {{"onom."},
       false,
       {
           "onom", "onomatopoeia", "onomatopoeic", "sound", "sounds", "noise", "cry", "bang", "crash", "splash",
           "buzz", "rustle", "clang", "ding", "boom", "tick", "knock", "laughter", "laugh", "giggle", "chirp",
           "croak", "babble", "rumble", "roar", "whistle", "clap", "crack", "thud", "murmur", "hum", "purr", "meow",
           "bark", "moo", "quack", "cluck", "tweet", "hiss", "pop", "whoosh", "swish"},
       {}},
      {{"loc."},
       true,
       {
           "above", "below", "inside", "outside", "in", "on", "front", "back", "behind", "between", "among", "middle",
           "side", "top", "bottom", "left", "right", "east", "west", "south", "north", "after", "before", "within",
           "beyond", "over", "under", "near", "later", "ago", "past", "upper", "lower", "interior", "exterior",
           "beside", "next", "surface", "center", "centre", "around", "beneath", "underneath", "up", "down", "amid",
           "along", "end", "edge", "rear", "ahead", "opposite", "afterwards", "near", "midst", "around", "close",
           "nearby", "periphery", "part"},
       {}},
      {{"n.t."},
       false,
       {
           "year", "years", "month", "months", "day", "days", "week", "weeks", "morning", "evening", "night", "today",
           "tomorrow", "yesterday", "time", "times", "period", "era", "age", "season", "spring", "summer", "autumn",
           "fall", "winter", "hour", "hours", "minute", "noon", "midnight", "dawn", "dusk", "moment", "now", "past",
           "future", "recently", "recent", "century", "dynasty", "festival", "afternoon", "weekend", "holiday",
           "when", "present", "nowadays", "currently", "formerly", "then", "daytime", "nighttime", "lunar",
           "calendar", "ancient", "modern", "present-day", "long", "soon", "earlier", "later", "previously", "decade",
           "annual", "daily", "term", "semester", "o'clock", "date", "eve", "sunset", "sunrise", "tonight",
           "beforehand", "meanwhile", "childhood", "youth", "old", "reign", "generation", "epoch", "instant",
           "second", "seconds", "while", "once", "ago", "yore"},
       {}},
      {{"n.loc."},
       false,
       {
           "place", "places", "area", "region", "site", "location", "abroad", "home", "outside", "inside", "local",
           "locality", "field", "district", "spot", "zone", "everywhere", "somewhere", "nearby", "vicinity",
           "countryside", "surroundings", "overseas", "interior", "nationwide", "world", "land", "country",
           "territory", "domestic", "border", "frontier", "coast", "coastal", "inland", "downstairs", "upstairs",
           "outdoors", "indoors", "neighborhood", "neighbourhood", "side", "front", "back", "rear", "midst", "middle",
           "center", "centre", "corner", "remote", "locale", "scene", "premises", "venue", "suburbs", "suburb",
           "rural", "urban"},
       {}},
  };
  for (const ClassWords &k : kClasses) {
    if (std::find(k.labels.begin(), k.labels.end(), label) == k.labels.end()) continue;
    return any([&](const std::string &s) {
             if (AnyWord(k.firstWord ? FirstWord(s) : s, k.words)) return true;
             for (const char *note : k.notes)
               if (s.find(note) != std::string::npos) return true;
             return false;
           })
               ? label
               : "";
  }
  if (label == "num.") {
    std::vector<uint32_t> cps = DataCodePoints(e.simple);
    // Every character must be in the set: 三十 passes whatever its gloss says, while 一毫 fails
    // because of 毫 and needs a gloss that opens with a number.
    bool numerals = std::all_of(cps.begin(), cps.end(), [](uint32_t c) {
      return std::u32string(U"〇零一二三四五六七八九十百千万亿两兩萬億几幾半数數壹贰叁肆伍陆柒捌玖拾佰仟廿卅第多余").find(char32_t(c)) !=
             std::u32string::npos;
    });
    return numerals || any(CountedGloss) ? label : "";
  }
  if (label == "m.")
    return any([](const std::string &s) {
             return AnyWord(s, {"classifier", "measure", "unit", "units", "quantity"});
           })
               ? label
               : "";
  if (label == "abbr.")
    return any([](const std::string &s) { return s.find("abbr.") != std::string::npos || s.find("abbreviation") != std::string::npos; }) ||
                   std::any_of(e.senses.begin(), e.senses.end(), [](const std::string &s) { return StartsWith(s, "abbr. for "); })
               ? label
               : "";
  // From four characters on the tag is enough. A shorter word whose senses say "(idiom" has
  // already returned above, so one that gets here goes without a label.
  if (label == "idiom")
    return length >= 4 || any([](const std::string &s) { return s.find("(idiom)") != std::string::npos; }) ? label : "";
  if (label == "phr.")
    // A set phrase says something: a verb's or a sentence's gloss, not a thing's name.
    return length >= 4 && someVerb ? label : "";
  if (label == "b.f.") return length == 1 ? label : "";
  // Each label DataPartOfSpeech can give is decided above. One newly added there without a test
  // here would stand on the tag alone.
  return label;
}

void DataCiTextContextInit(DataCiTextContext *c, const std::vector<DataCiEntry> *entries, const JiebaTable *jieba,
                           const UnihanTable *unihan, const ReadingOrder *order) {
  // The pointers are kept, so what they point to must outlive the context; the reading order is
  // used during this call only.
  c->entries = entries;
  c->jieba = jieba;
  c->unihan = unihan;
  c->byLine.clear();
  c->bySimple.clear();
  c->psOwner.clear();
  for (size_t i = 0; i < entries->size(); i++) {
    const DataCiEntry &e = (*entries)[i];
    c->byLine[Key(Key(e.fullSource, e.simpleSource), e.pinyinSource)] = long(i);
    // emplace fills only free keys, while the line above overwrites. An entry's own source line
    // therefore wins over another entry's alternative full form, whichever of the two comes first.
    for (const std::string &f : e.fulls) c->byLine.emplace(Key(Key(f, e.simpleSource), e.pinyinSource), long(i));
    auto [it, fresh] = c->bySimple.emplace(Key(e.simpleSource, e.pinyinSource), long(i));
    // The second holder spoils the key and later ones leave it spoiled, so a reference by simple
    // form and pinyin resolves only when one entry fits.
    if (!fresh) it->second = kNotUnique;
  }
  c->psOwner = DataPartOfSpeechOwners(*entries, *jieba, order);
}

// Gives each word's tag to at most one entry, as a position in entries; a word without an owner is
// absent from the map. The positions hold only for this vector in this order, and callers compare
// them with the index they are working on.
std::map<std::string, long> DataPartOfSpeechOwners(const std::vector<DataCiEntry> &entries, const JiebaTable &jieba,
                                                   const ReadingOrder *order) {
  std::map<std::string, std::vector<size_t>> byHead;  // write order within each
  for (size_t i = 0; i < entries.size(); i++) byHead[entries[i].simple].push_back(i);
  std::map<std::string, long> owners;
  for (const auto &[head, group] : byHead) {
    auto w = jieba.words.find(head);
    // Every owner is thus a word of the jieba table with a known label, which is why
    // DataCidianEntryText can use at() for its tag.
    if (w == jieba.words.end() || DataPartOfSpeech(w->second.tag).empty()) continue;
    const std::string &tag = w->second.tag;
    if (tag == "nr" || tag == "ns" || tag == "nt" || tag == "nz") {  // a proper noun: its first capitalised entry
      auto capital = std::find_if(group.begin(), group.end(), [&](size_t i) { return entries[i].capital; });
      if (capital != group.end()) owners[head] = long(*capital);
      // A word the list tags as a name has none where the dictionary
      // writes no name (胡萝卜, 雷霆 tagged nr are no persons).
      continue;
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
    // All entries are names though the tag is a common one. The first still becomes the owner:
    // DataEntryPartOfSpeech then refuses the label because the entry is capitalised, but
    // DataYinghanInvert uses a longer word's tag directly.
    if (readings.empty()) {
      owners[head] = long(group[0]);
      continue;
    }
    std::string chosen;
    if (readings.size() == 1) {
      chosen = readings[0];
    } else if (DataCodePoints(head).size() == 1) {
      std::map<std::string, double> valued;  // reading -> word value (pass A splits it by Pinlu share)
      // Several entries may share a reading; it counts once, with its highest value, so two
      // entries valued 40 and 60 give the reading 60, not 100. Entries with a negative value are
      // passed over.
      for (size_t i : group)
        if (!entries[i].capital && entries[i].value >= 0) valued[entries[i].pinyin] = std::max(valued[entries[i].pinyin], double(entries[i].value));
      double total = 0, best = -1;
      for (const auto &[reading, v] : valued) {
        total += v;
        if (v > best) best = v, chosen = reading;
      }
      // A lone valued reading wins even at value 0. With two or more the best must hold its share:
      // 90 against 10 wins if 90 >= DATA_PS_READING_SHARE * 100, and all zeros choose none.
      if (valued.size() > 1 && !(total > 0 && best >= DATA_PS_READING_SHARE * total)) chosen.clear();
      // The first reading in the order list overrides the choice by value, provided an
      // uncapitalised entry has it. Without an order the iterator is a default one that must not
      // be compared, hence the leading order test in the condition.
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

// Senses are first sorted into lists and then printed in a fixed band order, so their source order
// counts only within one band. index must be a valid position in the context's entries, and the
// counters in *stats are added to, never reset, so one object can total a whole run.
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
  if (ps != c.psOwner.end() && ps->second == index) wordPs = DataEntryPartOfSpeech(e, c.jieba->words.at(e.simple).tag);

  std::vector<std::string> senses, bound, classifiers, references, rare;
  for (const std::string &source : e.senses) {
    std::vector<std::string> cl = Classifiers(source);
    if (!cl.empty()) {
      classifiers.insert(classifiers.end(), cl.begin(), cl.end());
      stats->classifiers += int(cl.size());
      continue;
    }
    std::string raw = TakeInnerClassifiers(source, &cl);
    if (!cl.empty()) {
      classifiers.insert(classifiers.end(), cl.begin(), cl.end());
      stats->classifiers += int(cl.size());
      // A sense that was only a bracketed list, such as "(CL:艘[sou1])", leaves no text and must
      // not become an empty definition.
      if (raw.empty()) continue;
    }
    // The openings are tested on raw while the text is taken from clean. Where a reference prefix
    // is cut from clean it is checked there again; kBoundForm is cut by length alone, so the
    // cleaning must leave it unchanged.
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
          // Only a reference that writes one form for both is looked up by simple form. One with a
          // distinct full form and no exact match stays unresolved rather than being linked to
          // another word's entry.
          auto any = c.bySimple.find(Key(simple, pinyin));
          if (any != c.bySimple.end()) target = any->second;
        }
      }
      // Both -1 and kNotUnique fail here, and so does a reference to the entry itself. Such a
      // sense is not lost: it goes on below and is printed as a definition.
      if (target >= 0 && target != index) {
        stats->resolved++;
        // The band writes its own "See" ("See also"): the source's word
        // for it goes, so that the entry does not read "See see ...".
        std::string shown = clean;
        if (StartsWith(raw, "see ") && StartsWith(shown, ref->prefix)) shown = shown.substr(strlen(ref->prefix));
        // A variant sends the reader to its word as every reference does
        // ("See 星 xīng"), and says what it is of it after the word.
        if (DataIsVariantSense(raw) && StartsWith(shown, ref->prefix)) {
          // The 4 is the length of " of ", with which the variant prefixes in kReferences end:
          // "old variant of " has 15 characters and keeps 11. The result reads like "星 xīng (old
          // variant)".
          std::string kind(ref->prefix, strlen(ref->prefix) - 4);  // "old variant of " -> "old variant"
          shown = shown.substr(strlen(ref->prefix)) + " (" + kind + ")";
        }
        // Links go by the target's serial, so the serials of all entries must be set before the
        // first text is made.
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
    // "@{abc}" has 6 characters; dropping 2 in front and 1 behind leaves 3, "abc". The counter is
    // taken back because these are no longer printed as notes.
    for (std::string &r : rare) senses.push_back(r.substr(2, r.size() - 3));
    stats->rareNotes -= int(rare.size());
    rare.clear();
  }
  // The word's tag heads the entry; a bound-form tag is left to the entry's
  // own "(bound form)" senses when it has them, so that no reading carries
  // two bound-form bands and its free senses none.
  if (!wordPs.empty() && !(wordPs == "b.f." && !bound.empty())) out += std::string("ps") + kGap + wordPs + "\n";
  auto group = [&](const std::vector<std::string> &list) {
    // Numbers appear only when the list has two or more senses, and start at 1 again for the bound
    // ones, as each list is passed on its own.
    for (size_t k = 0; k < list.size(); k++) {
      std::string digit = list.size() >= 2 ? std::string(1, SenseDigit(int(k) + 1)) : "";
      std::string text = list[k];
      for (const char *label : kRegisters) {
        std::string paren = std::string("(") + label + ") ";
        if (StartsWith(text, paren.c_str())) {
          // The register gets its own line with the same number, before the definition: the second
          // of two senses, "(coll.) to eat", prints "2en   coll." and "2df   to eat". Only one
          // register is taken off; a second stays in the text.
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
    // The simple character's own grade comes first; a full form is asked only when it has none,
    // and the first graded one wins.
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
