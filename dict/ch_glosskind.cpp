// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_glosskind.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Sorts words into coarse kinds by looking up the head noun of their first English meaning in
// fixed word lists. Two readers pull the raw glosses out of a zidian line or a cidian record.
// Meanings then lower-cases them, cuts them at ";", strips brackets and articles and passes over
// notes, and the questions about kind, nearness and verbs are answered from the first one or two
// meanings it returns. The table in Kinds() also pairs a kind with its hanzi, in both directions.
struct KindWords {
  GlossKind kind;
  uint32_t character;
  std::vector<std::string_view> words;
};

// Head nouns of each kind (singular; a plural's "s" is dropped when the
// rest is listed).  Words of two kinds ("spring", "fall", "age") are left
// out: a wrong kind would take a sense the text does not mean.
const std::vector<KindWords> &Kinds() {
  // Built on the first call and then kept; the views point into string literals, so they stay
  // valid. Plurals that add more than an "s" need their own entry: "dishes" would be cut to
  // "dishe" and match nothing. kNone has no row, which is why the character look-ups at the end
  // fall through to 0 and kNone.
  static const std::vector<KindWords> kinds = {
      {GlossKind::kPerson,
       0x4EBA,  // 人
       {"man",      "men",       "woman",     "women",    "person",   "people",   "youth",    "youngster", "boy",
        "girl",     "child",     "children",  "kid",      "son",      "daughter", "scholar",  "intellectual",
        "official", "officer",   "minister",  "gentleman", "gentlemen", "lady",   "ladies",   "master",   "teacher",
        "student",  "pupil",     "monk",      "nun",      "priest",   "king",     "queen",    "emperor",  "empress",
        "prince",   "princess",  "general",   "soldier",  "warrior",  "friend",   "guest",    "host",     "husband",
        "wife",     "wives",     "father",    "mother",   "brother",  "sister",   "uncle",    "aunt",     "fellow",
        "guy",      "lad",       "maiden",    "beauty",   "hero",     "heroine",  "elder",    "servant",  "merchant",
        "doctor",   "poet",      "writer",    "artist",   "lord",     "nobleman", "courtier", "hermit",   "recluse",
        "traveler", "traveller", "stranger",  "widow",    "bride",    "bridegroom", "orphan", "fool",     "villain",
        "thief",    "thieves",   "worker",    "farmer",   "peasant",  "fisherman", "hunter",  "clerk",
        // titles and callings a name stands beside (范老师, 作家余华)
        "mister",   "madam",     "miss",      "professor", "manager", "boss",     "author",   "novelist",
        "reporter", "journalist", "lawyer",   "engineer", "director", "chairman", "coach",    "nurse",
        "actor",    "actress",   "singer",    "grandma",  "grandpa",  "grandmother", "grandfather", "granny"}},
      {GlossKind::kPlace,
       0x5730,  // 地
       {"place", "city", "cities", "town", "village", "countryside", "county", "counties", "province", "country", "countries",
        "capital", "mountain", "hill", "river", "lake", "sea", "ocean", "street", "road", "lane", "alley", "house",
        "home", "hometown", "homeland", "room", "hall", "temple", "monastery", "palace", "garden", "courtyard", "field", "area", "region",
        "district", "land", "island", "valley", "residence", "tomb", "mausoleum", "cemetery", "graveyard", "market"}},
      {GlossKind::kTime,
       0x65F6,  // 时
       {"time", "day", "night", "morning", "evening", "afternoon", "noon", "dawn", "dusk", "year", "month", "week",
        "season", "summer", "autumn", "winter", "hour", "moment", "period", "era", "dynasty", "dynasties"}},
      {GlossKind::kFood,
       0x98DF,  // 食
       {"food", "dish", "dishes", "meal", "bun", "bread", "dumpling", "noodle", "rice", "flour", "cake", "pastry",
        "pastries", "biscuit", "meat", "pork", "beef", "mutton", "soup", "porridge", "congee", "vegetable", "fruit",
        "tea", "wine", "liquor", "egg", "tofu", "sugar", "sauce", "snack", "coffee", "milk", "juice", "drink",
        "beverage"}},
  };
  return kinds;
}

// Head nouns of two senses, one of them of a kind ("grave": a tomb, or
// serious): of that kind only where the meaning after them is of it too
// (墓 'grave; tomb', not 严重 'grave; serious').
struct TwoSenses {
  std::string_view word;
  GlossKind kind;
};
constexpr TwoSenses kTwoSenses[] = {{"grave", GlossKind::kPlace}};

// Tries the word as given, then once more without a final "s": "scholars" fails, becomes "scholar"
// and is a person. The whole word goes first so that an entry which itself ends in "s", such as
// "boss", is found before anything is cut. An empty head matches no entry and gives kNone.
GlossKind KindOfWord(std::string_view word) {
  for (int pass = 0; pass < 2; pass++) {
    for (const KindWords &k : Kinds())
      for (std::string_view w : k.words)
        if (w == word) return k.kind;
    if (pass == 0 && word.size() > 2 && word.back() == 's') word.remove_suffix(1);
    else break;
  }
  return GlossKind::kNone;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Glosses that only point elsewhere or name a surname say nothing of what
// the word means.
bool IsNote(std::string_view g) {
  // Compared as prefixes of lower-case text, so new entries must be lower case. The space in "see
  // " keeps it from matching "seed".
  static const std::string_view notes[] = {"surname", "variant of", "old variant", "see ", "cl:", "abbr.",
                                           "also written", "used in", "erhua variant", "japanese variant",
                                           "classifier", "pr."};
  for (std::string_view n : notes)
    if (StartsWith(g, n)) return true;
  // An empty meaning counts as a note too, which makes Meanings leave that gloss.
  return g.empty();
}

// "(arch.) minister", "lit. pale-faced scholar", "a youth": the meaning.
std::string_view Stripped(std::string_view g) {
  // Goes round until a pass removes nothing, since prefixes can follow one another: "(arch.) a
  // minister" loses the bracket in the first pass, the space and "a " in the second.
  for (bool again = true; again;) {
    again = false;
    while (!g.empty() && g.front() == ' ') g.remove_prefix(1);
    if (!g.empty() && g.front() == '(') {
      size_t close = g.find(')');
      // An unclosed bracket leaves no meaning. A ";" inside brackets leads here as well, because
      // the gloss is cut at ";" first.
      if (close == std::string_view::npos) return {};
      g.remove_prefix(close + 1), again = true;
      continue;
    }
    for (std::string_view p : {"lit. ", "lit.: ", "fig. ", "a ", "an ", "the "})
      if (StartsWith(g, p)) g.remove_prefix(p.size()), again = true;
  }
  return g;
}

// The head noun of a meaning: the last word before "of", ";" and the
// like; empty for a verb ("to …").
std::string_view HeadOfGloss(std::string_view g) {
  if (StartsWith(g, "to ")) return {};
  size_t cut = g.size();
  // The earliest match in the text wins, whatever its place in this list: "official in charge of
  // rites" is cut at " in " and leaves "official".
  for (std::string_view w : {" of ", " for ", " who ", " whom ", " that ", " which ", " with ", " in ", " on ",
                             " at ", " from ", " to ", " denoting ", " used ", " as ", ",", ";", "(", ":"}) {
    size_t at = g.find(w);
    if (at != std::string_view::npos && at < cut) cut = at;
  }
  g = g.substr(0, cut);
  while (!g.empty() && !std::isalpha(static_cast<unsigned char>(g.back()))) g.remove_suffix(1);
  // A hyphen parts words as a space does, so "great-grandfather" gives "grandfather", which is
  // listed.
  size_t space = g.find_last_of(" -");
  return space == std::string_view::npos ? g : g.substr(space + 1);
}

// The meanings of the glosses in order, each gloss cut at its ";" (the
// notes passed over), lower case.
std::vector<std::string> Meanings(const std::vector<std::string> &glosses, size_t most) {
  std::vector<std::string> out;
  for (const std::string &gloss : glosses) {
    std::string lower(gloss);
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // at may equal the length but not pass it, or substr would throw. For "near;" the second turn
    // sees an empty piece at 5, which IsNote takes for a note.
    for (size_t at = 0; at <= lower.size() && out.size() < most;) {
      size_t end = lower.find(';', at);
      if (end == std::string::npos) end = lower.size();
      std::string_view g = Stripped(std::string_view(lower).substr(at, end - at));
      while (!g.empty() && g.back() == ' ') g.remove_suffix(1);
      // A note ends its gloss ("see also …; …" points on).
      if (IsNote(g)) break;
      // Copied, because g views into lower, which is gone after this gloss.
      out.emplace_back(g);
      at = end + 1;
    }
    if (out.size() >= most) break;
  }
  return out;
}

}  // namespace

GlossKind GlossKindOf(const std::vector<std::string> &glosses) {
  // The first meaning decides; the second is read just to settle a head of two senses, and may
  // come from the next gloss. In 'grave; tomb', "grave" is in no list but "tomb" is a place, so
  // the answer is kPlace; 'grave; serious' stays kNone.
  std::vector<std::string> meanings = Meanings(glosses, 2);
  if (meanings.empty()) return GlossKind::kNone;
  std::string_view head = HeadOfGloss(meanings[0]);
  if (GlossKind kind = KindOfWord(head); kind != GlossKind::kNone) return kind;
  for (const TwoSenses &t : kTwoSenses)
    if (head == t.word && meanings.size() > 1 && KindOfWord(HeadOfGloss(meanings[1])) == t.kind) return t.kind;
  return GlossKind::kNone;
}

bool GlossSaysNear(const std::vector<std::string> &glosses) {
  static const std::string_view nearness[] = {"near", "close to", "next to", "adjacent to", "to face",
                                              "to border on", "to adjoin", "to be near", "to be next to"};
  std::vector<std::string> meanings = Meanings(glosses, 1);
  if (meanings.empty()) return false;
  // Compared whole, not by prefix: "near" counts, "near the river" does not.
  for (std::string_view n : nearness)
    if (meanings[0] == n) return true;
  return false;
}

bool GlossIsVerb(const std::vector<std::string> &glosses) {
  std::vector<std::string> meanings = Meanings(glosses, 1);
  // Stripped leaves "to " in place, so "(fig.) to give up" still counts as a verb.
  return !meanings.empty() && StartsWith(meanings[0], "to ");
}

std::vector<std::string> GlossesOfZiTopLine(const char *line) {
  std::vector<std::string> out;
  static const char open[] = "\xE2\x80\x98", close[] = "\xE2\x80\x99";  // ‘ ’
  for (const char *p = strstr(line, open); p; p = strstr(p, open)) {
    // Both quotation marks take three bytes in UTF-8, hence the steps of 3 here and past the
    // closing one.
    p += 3;
    const char *end = strstr(p, close);
    // An opening mark without a closing one ends the reading; glosses found before it are kept.
    if (!end) break;
    out.emplace_back(p, end);
    p = end + 3;
  }
  return out;
}

std::vector<std::string> GlossesOfCiRecord(const char *record) {
  std::vector<std::string> out;
  for (const char *p = record; *p;) {
    const char *end = strchr(p, '\n');
    std::string_view line(p, end ? size_t(end - p) : strlen(p));
    // Digits may stand before the tag: "df scholar" and "2df scholar" both give "scholar".
    size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) digits++;
    if (line.substr(digits, 3) == "df ") {
      // Starts at the space after the tag, so the loop below trims however many there are. A tag
      // with nothing behind it adds an empty gloss, which Meanings passes over.
      std::string_view d = line.substr(digits + 2);
      while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
      out.emplace_back(d);
    }
    if (!end) break;
    p = end + 1;
  }
  return out;
}

uint32_t GlossKindCharacter(GlossKind kind) {
  for (const KindWords &k : Kinds())
    if (k.kind == kind) return k.character;
  return 0;
}

GlossKind GlossKindOfCharacter(uint32_t c) {
  for (const KindWords &k : Kinds())
    if (k.character == c) return k.kind;
  return GlossKind::kNone;
}
