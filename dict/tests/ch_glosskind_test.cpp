// SPDX-License-Identifier: GPL-3.0-or-later
// The kind of thing a word names, from its glosses as the zidian's top
// lines and the cidian's records hold them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict/ch_glosskind.h"

namespace {

TEST(GlossKind, TheFirstMeaningsHeadNounDecides) {
  struct Case {
    std::vector<std::string> glosses;
    GlossKind kind;
  } cases[] = {
      {{"scholar", "intellectual", "egghead"}, GlossKind::kPerson},
      // Notes before the meaning, an article, "lit." and a qualifier are
      // passed over; the head is the last word before "of", ";" and the like.
      {{"(arch.) minister", "official"}, GlossKind::kPerson},
      {{"surname Lang", "a youth"}, GlossKind::kPerson},
      {{"lit. pale-faced scholar (idiom); young and inexperienced person"}, GlossKind::kPerson},
      {{"vice-minister of one of the Six Boards"}, GlossKind::kPerson},
      {{"CL:個|个", "steamed buns"}, GlossKind::kFood},
      {{"wheat flour", "flour", "heroin"}, GlossKind::kFood},
      {{"mountain village"}, GlossKind::kPlace},
      // A head of two senses is of its kind where the next meaning agrees.
      {{"grave", "tomb", "mausoleum"}, GlossKind::kPlace},
      {{"grave; serious; severe; critical"}, GlossKind::kNone},
      {{"grave"}, GlossKind::kNone},
      {{"residence; house", "my (in speaking of relatives younger than oneself)"}, GlossKind::kPlace},
      {{"autumn evening"}, GlossKind::kTime},
      // A verb, an adjective, a thing of no listed kind: none, whatever
      // the later glosses say.
      {{"to do", "to make a man of"}, GlossKind::kNone},
      {{"winding", "(fig.) complicated"}, GlossKind::kNone},
      {{"smooth endoplasmic reticulum"}, GlossKind::kNone},
      {{"powder of rice"}, GlossKind::kNone},
      {{"variant of 麵[mian4]"}, GlossKind::kNone},
      {{}, GlossKind::kNone},
  };
  for (const Case &c : cases) EXPECT_EQ(GlossKindOf(c.glosses), c.kind) << (c.glosses.empty() ? "" : c.glosses[0]);
}

// Verbs of nearness or position by their first meaning (近 临 傍), not
// by a later one (靠 'to lean against', then 'to come near to'); a verb's
// first meaning, not a noun's or an adjective's.
TEST(GlossKind, TheFirstMeaningSaysNearnessOrAVerb) {
  struct Case {
    std::vector<std::string> glosses;
    bool near, verb;
  } cases[] = {
      {{"near", "close to", "approximately"}, true, false},
      {{"(arch.) to face", "to overlook"}, true, true},
      {{"to border on; to adjoin"}, true, true},
      {{"to lean against or on", "to come near to"}, false, true},
      {{"nearby; neighboring"}, false, false},
      {{"surname Jin", "near"}, true, false},
      {{"to give up; to abandon"}, false, true},
      {{"residence; house"}, false, false},
      {{}, false, false},
  };
  for (const Case &c : cases) {
    std::string first = c.glosses.empty() ? "" : c.glosses[0];
    EXPECT_EQ(GlossSaysNear(c.glosses), c.near) << first;
    EXPECT_EQ(GlossIsVerb(c.glosses), c.verb) << first;
  }
}

TEST(GlossKind, GlossesAreReadFromEntriesAsStored) {
  EXPECT_EQ(GlossesOfZiTopLine("(=郞) [láng] ‘(arch.) minister’; ‘official’; 侍郎 ‘vice-minister’ @@ [làng]"),
            (std::vector<std::string>{"(arch.) minister", "official", "vice-minister"}));
  EXPECT_EQ(GlossesOfZiTopLine(" [x] ‘unclosed"), std::vector<std::string>{});
  EXPECT_EQ(GlossesOfCiRecord("shūshēng*\nchar   书生[書-]\nps   n.\n1df   scholar\n2df   intellectual\nser   AB\n"),
            (std::vector<std::string>{"scholar", "intellectual"}));
  EXPECT_EQ(GlossesOfCiRecord("fāshēng\nchar   发生[發-]\ndf   to happen"), std::vector<std::string>{"to happen"});
  // The kind is named by one hanzi in the form phrase table, both ways.
  for (GlossKind k : {GlossKind::kPerson, GlossKind::kPlace, GlossKind::kTime, GlossKind::kFood})
    EXPECT_EQ(GlossKindOfCharacter(GlossKindCharacter(k)), k);
  EXPECT_EQ(GlossKindCharacter(GlossKind::kNone), 0u);
  EXPECT_EQ(GlossKindOfCharacter(0x25CC), GlossKind::kNone);
}

}  // namespace
