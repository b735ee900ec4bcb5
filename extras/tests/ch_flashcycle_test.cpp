// SPDX-License-Identifier: GPL-3.0-or-later
// The classic study cycle and the flashcard window's commands and keys:
// where answered cards go, how phases are filled, and the pages reached by
// keys and links (wall clock set, random numbers seeded, no zidian: a
// character's summary is the character alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/ch_utf8.h"
#include "extras/tests/flash_fixture.h"
#include "strokebox/ch_brush.h"
#include "windows/ch_chooser.h"
#include "windows/ch_click.h"
#include "windows/ch_rover.h"
#include "windows/ch_tick.h"
#include "windows/ch_vindo.h"

namespace {

class FlashCycleTest : public FlashTest {
 protected:
  // The digits of the choice line's right and wrong links.
  static void Choices(Wenjian *w, char *right, std::vector<char> *wrong, std::vector<std::string> *items) {
    for (const std::string &line : Lines(w)) {
      if (line.find("splash m") == std::string::npos) continue;
      for (size_t at = line.find("splash m"); at != std::string::npos; at = line.find("splash m", at + 1)) {
        char digit = line[at + 12];
        if (line[at + 8] == 'y') *right = digit;
        else wrong->push_back(digit);
        size_t start = at + 14, end = line.find("    ", start);
        if (items) items->push_back(line.substr(start, end - start));
      }
    }
  }
  static std::string Z(uint32_t c) {
    char text[8] = "";
    Utf8EncodeZ(c, text);
    return text;
  }
};

TEST_F(FlashCycleTest, RightAnswersMoveCardsDeeperTheBetterTheyAreKnown) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.phase = 1;
  spec.remaining = 5;
  spec.AddCards(60, 0);   // 1..60: pile 2
  spec.AddCards(1, 2);    // 61
  spec.AddCards(1, 3);    // 62
  spec.AddCards(1, 100);  // 63
  std::vector<int> deep;
  for (int n = 1; n <= 60; n++) deep.push_back(n);
  spec.Pile(2, deep);
  spec.Pile(1, {61, 62, 63});
  ASSERT_NE(OpenSpec(spec), nullptr);
  uint32_t total = FlashTotalScore();

  FlashAnswerRight();  // score 2: the front of pile 2
  EXPECT_EQ(Score(61), 3);
  EXPECT_EQ(Pile(2)[0], 61);
  FlashAnswerRight();  // score 3: behind the 48th card
  EXPECT_EQ(Score(62), 4);
  std::vector<int> pile = Pile(2);
  ASSERT_GT(pile.size(), 49u);
  EXPECT_EQ(pile[48], 62);
  EXPECT_EQ(FlashHeaderNow()->marks[2], 0);
  FlashAnswerRight();  // score 100 stays, at the end, and marks the pile
  EXPECT_EQ(Score(63), 100);
  EXPECT_EQ(Pile(2).back(), 63);
  EXPECT_EQ(FlashHeaderNow()->marks[2], 63);
  EXPECT_EQ(FlashTotalScore(), total + 2);
  EXPECT_EQ(FlashHeaderNow()->remaining, 2);
  EXPECT_TRUE(FlashCheckPiles(1));
}

TEST_F(FlashCycleTest, WrittenCardsOfLowScoreGoRoundThePilesInTurn) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.phase = 3;
  spec.remaining = 5;
  spec.AddCards(1, 4);  // 1: new score 5, pile 0
  spec.AddCards(4, 3);  // 2..5: new score 4
  spec.Pile(3, {1, 2, 3, 4, 5});
  ASSERT_NE(OpenSpec(spec), nullptr);
  for (int i = 0; i < 5; i++) FlashAnswerRight();
  EXPECT_EQ(Pile(1), (std::vector<int>{2}));
  EXPECT_EQ(Pile(2), (std::vector<int>{3}));
  EXPECT_EQ(Pile(3), (std::vector<int>{4}));
  std::vector<int> zero = Pile(0);
  std::sort(zero.begin(), zero.end());
  EXPECT_EQ(zero, (std::vector<int>{1, 5}));
}

TEST_F(FlashCycleTest, WrongAnswersComeBackWithinTwoQuestions) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.remaining = 3;
  spec.AddCards(5, 0);
  spec.Pile(0, {1, 2, 3, 4, 5});
  ASSERT_NE(OpenSpec(spec), nullptr);
  FlashAnswerWrong();  // three remaining: behind the second after it
  EXPECT_EQ(Pile(0), (std::vector<int>{2, 3, 1, 4, 5}));
  FlashFileSpec two = spec;
  FlashClose();
  two.remaining = 2;
  ASSERT_NE(OpenSpec(two, "two.kivarofc"), nullptr);
  FlashAnswerWrong();  // two remaining: behind the first
  EXPECT_EQ(Pile(0), (std::vector<int>{2, 1, 3, 4, 5}));
  FlashClose();
  two.remaining = 1;
  ASSERT_NE(OpenSpec(two, "one.kivarofc"), nullptr);
  FlashAnswerWrong();  // one remaining: asked again
  EXPECT_EQ(Pile(0), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(FlashCycleTest, BeginningACycleTopsASmallPhaseUpToEight) {
  FlashFileSpec spec;
  spec.AddCards(3, 0);
  spec.AddCards(10, 0);
  spec.Pile(0, {1, 2, 3});
  spec.Pile(1, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='splash b'/>");
  EXPECT_EQ(FlashHeaderNow()->inCycle, 1);
  EXPECT_EQ(FlashHeaderNow()->remaining, 8);
  EXPECT_EQ(Pile(0).size(), 8u);
  EXPECT_EQ(Pile(1), (std::vector<int>{9, 10, 11, 12, 13}));
  EXPECT_TRUE(FlashCheckPiles(1));
}

TEST_F(FlashCycleTest, AWrongChoiceThenTheRightOneCountsWrongAndBeepsEachTime) {
  FlashFileSpec spec;
  spec.AddCards(3, 0);  // three cards in all: random characters fill the choices
  spec.Pile(0, {1, 2, 3});
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='splash b'/>");
  int head = Pile(0)[0];
  char right = 0;
  std::vector<char> wrong;
  std::vector<std::string> items;
  Choices(w, &right, &wrong, &items);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), 4u);
  ASSERT_EQ(wrong.size(), 3u);
  int beeps = HeadlessBeepCount();
  Key((uint32_t)wrong[0]);
  Key((uint32_t)wrong[1]);
  EXPECT_EQ(HeadlessBeepCount(), beeps + 2);
  EXPECT_EQ(FlashHeaderNow()->flags & 1, 1);
  Key((uint32_t)right);
  EXPECT_EQ(FlashHeaderNow()->flags & 1, 0);
  EXPECT_EQ(Score(head), 0);
  EXPECT_NE(Pile(0)[0], head);
  EXPECT_EQ(FlashHeaderNow()->remaining, 8);
  EXPECT_TRUE(Has(w, "<qov cmd='splash q'/>continue:spacebar"));
}

TEST_F(FlashCycleTest, KeysChooseTheLinkOfTheFirstLinkLine) {
  FlashFileSpec spec;
  spec.AddCards(12, 0);
  spec.Pile(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  spec.newChars = {0x5000};
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  // "add more new characters" comes first: b does nothing.
  std::string start = WjContents(w);
  Key('b');
  EXPECT_EQ(WjContents(w), start);
  EXPECT_EQ(FlashHeaderNow()->inCycle, 0);
  Click(w, "<qov cmd='splash b'/>");
  ASSERT_EQ(FlashHeaderNow()->inCycle, 1);
  // Phase 0 is empty and tops itself up from pile 1; 3 runs the third choice.
  ASSERT_EQ(FlashHeaderNow()->phase, 0);
  char right = 0;
  std::vector<char> wrong;
  Choices(w, &right, &wrong, nullptr);
  int beeps = HeadlessBeepCount();
  Key('3');
  EXPECT_EQ(HeadlessBeepCount(), beeps + (right == '3' ? 0 : 1));
  Key((uint32_t)right);
  std::string answered = WjContents(w);
  Key('y');  // no yes/no line here
  EXPECT_EQ(WjContents(w), answered);
  Key(' ');  // the continue link
  EXPECT_NE(WjContents(w), answered);
}

TEST_F(FlashCycleTest, SpaceContinuesARecallQuestionButNotItsYesNoLine) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.phase = 1;
  spec.remaining = 3;
  spec.AddCards(9, 0);
  spec.Pile(1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Lines(w)[0], "<qov cmd='splash e'/>continue:spacebar");
  Key(' ');
  VVSetCurrent(WjVindo(w));
  ASSERT_TRUE(Has(w, "...Did you remember " + Z(0x4E00) + "?"));
  std::string page = WjContents(w);
  Key(' ');
  EXPECT_EQ(WjContents(w), page);
  Key('y');
  EXPECT_EQ(Score(1), 1);
  EXPECT_EQ(Pile(2), (std::vector<int>{1}));
  EXPECT_EQ(FlashHeaderNow()->remaining, 2);
}

// The brush writes the asked character and the user picks it from the
// candidates: it is typed, its entry opens below, and "continue" counts the
// answer as right without asking.
TEST_F(FlashCycleTest, ACharacterWrittenWithTheBrushAnswersTheWritingQuestion) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.phase = 3;
  spec.remaining = 3;
  spec.AddCards(9, 0);
  spec.Pile(3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  int asked = FlashCurrentChar();
  ASSERT_GT(asked, 0);
  ASSERT_TRUE(Has(w, "Write the character (on paper, or with the 'brush' tool) before continuing."));
  int card = 1 + asked - 0x4E00;
  uint32_t candidate = (uint32_t)asked;
  ASSERT_EQ(ChooseFromListOfHanzi(&candidate, 1), CHOOSER_OPEN);
  KivaroEvent one;
  KEInit(&one);
  KESetType(&one, KV_EV_KEY);
  KESetKey(&one, '1');
  ChooserHandleEvent(&one, 0);
  EXPECT_EQ(BrushLastChar(), (uint32_t)asked);
  while (KEQueueCount()) HandleIdleTick();
  ASSERT_NE(VVCurrent(), WjVindo(w));  // the written character's entry
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), Z((uint32_t)asked).c_str());
  int count = VVCount(VVQiang(WjVindo(w)));
  VVSetCurrent(WjVindo(w));
  Key(' ');  // continue
  EXPECT_EQ(VVCount(VVQiang(WjVindo(w))), count - 1);  // the entry closed
  EXPECT_EQ(Score(card), 1);
  EXPECT_EQ(FlashHeaderNow()->remaining, 2);
  EXPECT_FALSE(Has(w, "...Did you remember"));
  EXPECT_NE(FlashCurrentChar(), asked);
}

TEST_F(FlashCycleTest, HoldsKeepMoreThanEightCardsInPlay) {
  FlashFileSpec spec;
  spec.AddCards(9, 0);
  spec.Pile(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_NE(OpenSpec(spec), nullptr);
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, ("study " + Z(0x4E04)).c_str(), 0, 0), KV_OK);
  Wenjian *record = VVWenjian(VVCurrent());
  EXPECT_STREQ(WjTitle(record), ("Flashcard record for " + Z(0x4E04)).c_str());
  Click(record, "<qov cmd='splash H" + Z(0x4E04) + "'/>");
  EXPECT_EQ(FlashOnHoldCount(), 1);
  EXPECT_EQ(Pile(0), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9}));
  EXPECT_TRUE(Has(record, "You have put " + Z(0x4E04) + " on hold"));
  ShowReports();
  FlashDoCommand(record, ("H" + Z(0x4E05)).c_str());
  EXPECT_TRUE(Reported("Too few characters to put any on hold"));
  EXPECT_EQ(FlashOnHoldCount(), 1);
  // Off hold: in front of the pile after the current phase's.
  Click(record, "<qov cmd='splash H" + Z(0x4E04) + "'/>");
  EXPECT_EQ(FlashOnHoldCount(), 0);
  EXPECT_EQ(Pile(1), (std::vector<int>{5}));
  EXPECT_TRUE(FlashCheckPiles(1));
}

TEST_F(FlashCycleTest, ScoreListingsByBand) {
  FlashFileSpec spec;
  spec.AddCards(1, 91);
  spec.AddCards(1, 100);
  spec.AddCards(1, 90);
  spec.AddCards(6, 0);
  spec.Pile(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  FlashDoCommand(w, "s");
  Click(w, "<qov cmd='splash $9'/>");
  Wenjian *list = VVWenjian(VVCurrent());
  EXPECT_STREQ(WjTitle(list), "Score");
  std::vector<std::string> lines = Lines(list);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Anonymous");
  EXPECT_NE(lines[1].find(Z(0x4E00) + " 91 points"), std::string::npos);
  EXPECT_NE(lines[2].find(Z(0x4E01) + " 100 points"), std::string::npos);
  EXPECT_EQ(lines[3], "2 characters in range 91 to 100 points; total 191 points for characters in this range.");
  FlashDoCommand(w, "$10");
  list = VVWenjian(VVCurrent());
  EXPECT_STREQ(WjTitle(list), "Score");
  EXPECT_EQ(Lines(list), std::vector<std::string>{"Anonymous"});
}

TEST_F(FlashCycleTest, NewCharactersStopAtTwelveAndStudiedOnesAreCounted) {
  FlashFileSpec spec;
  spec.AddCards(2, 0);
  spec.Pile(0, {1, 2});
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  Key('a');
  ASSERT_TRUE(RoverIsOpen());
  std::vector<uint32_t> typed{0x4E00, 0x4E01, 'x'};
  for (uint32_t c = 0x5000; c < 0x500F; c++) typed.push_back(c);
  typed.push_back(0x5000);
  for (uint32_t c : typed) DialogSendKey(c);
  DialogSendKey(13);
  EXPECT_EQ(FlashHeaderNow()->newCount, 12);
  EXPECT_EQ(FlashHeaderNow()->newChars[11], 0x500B);
  EXPECT_TRUE(Shown("You've studied 2 of those characters before"));
  EXPECT_TRUE(Has(w, "(Can't add more new characters until next cycle.)"));
  Click(w, "<qov cmd='splash b'/>");
  EXPECT_EQ(FlashHeaderNow()->cards, 14);
  EXPECT_EQ(FlashCardNumber(0x500B), 14);
  EXPECT_EQ(FlashHeaderNow()->newCount, 0);
}

TEST_F(FlashCycleTest, TheStartPageSuggestsCharactersInLearningOrderWithoutCards) {
  std::filesystem::create_directories(lib_ / "Text");
  WriteBytes(lib_ / "Text" / "newhanzi.kivaro", "Learning order\n" + Z(0x4E01) + Z(0x4E00) + "x" + Z(0x5927) +
                                                  Z(0x4EBA) + "\n" + Z(0x5927) + "\n");
  FlashFileSpec spec;
  spec.AddCards(1, 0);  // U+4E00
  spec.Pile(0, {1});
  spec.newChars = {0x4EBA};
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  std::vector<std::string> lines = Lines(w);
  auto at = std::find(lines.begin(), lines.end(), "Here are some characters you might like to learn:");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), Z(0x4E01) + Z(0x5927));
  EXPECT_EQ(*(at + 2), "<a href='newhanzi.kivaro'></a>newhanzi.kivaro");
}

TEST_F(FlashCycleTest, TheRecordPageSaysWhichCardACharacterWas) {
  struct Case {
    int n;
    const char *suffix;
  } cases[] = {{1, "st"}, {2, "nd"}, {3, "rd"}, {4, "th"}, {11, "th"}, {12, "th"},
               {13, "th"}, {21, "st"}, {22, "nd"}, {111, "th"}, {123, "rd"}};
  for (const Case &c : cases) EXPECT_STREQ(FlashOrdinalSuffix(c.n), c.suffix) << c.n;
  FlashFileSpec spec;
  spec.AddCards(11, 7);
  spec.Pile(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  ASSERT_NE(OpenSpec(spec), nullptr);
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, ("study " + Z(0x4E0A)).c_str(), 0, 0), KV_OK);
  Wenjian *record = VVWenjian(VVCurrent());
  EXPECT_TRUE(Has(record, Z(0x4E0A) + " was the 11th character added to your flashcard file."));
  EXPECT_TRUE(Has(record, "Anonymous: your score for " + Z(0x4E0A) + " is 7 points."));
}

// The page commands around the study: sorting and shuffling the piles, the
// soon list, the score edit, the student's name and score unit, and
// forgetting the new characters chosen.
TEST_F(FlashCycleTest, SortingSoonListScoreEditNameUnitAndForgettingNewCharacters) {
  FlashFileSpec spec;
  for (int score : {3, 1, 4, 1, 5}) spec.AddCards(1, score);
  spec.Pile(0, {1, 2, 3, 4, 5});
  spec.newChars = {0x5001};
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  auto type = [](const std::string &text) {
    for (int i = 0; i < 8; i++) DialogSendKey(8);  // the field's text goes
    for (unsigned char c : text) DialogSendKey(c);
    DialogSendKey(13);
  };

  FlashDoCommand(w, "r");
  EXPECT_TRUE(Has(w, "<qov cmd='splash R4'/>Sort by score (lowest scores soonest)"));
  EXPECT_TRUE(Has(w, "<qov cmd='splash q'/>Cancel (do not sort or shuffle)"));
  struct Case {
    const char *command;
    std::vector<int> pile;
  } cases[] = {{"R4", {2, 4, 1, 3, 5}}, {"R5", {5, 3, 1, 2, 4}}, {"R3", {5, 4, 3, 2, 1}}, {"R2", {1, 2, 3, 4, 5}}};
  for (const Case &c : cases) {
    FlashDoCommand(w, c.command);
    EXPECT_EQ(Pile(0), c.pile) << c.command;
  }
  FlashDoCommand(w, "R1");
  std::vector<int> shuffled = Pile(0);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(FlashCheckPiles(1));

  // The soon list, from a character's record page.
  std::string z = Z(0x5000);
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, ("study " + z).c_str(), 0, 0), KV_OK);
  Wenjian *record = VVWenjian(VVCurrent());
  EXPECT_TRUE(Has(record, "No score yet."));
  Click(record, "<qov cmd='splash z" + z + "'/>");
  EXPECT_EQ(FlashHeaderNow()->soonCount, 1);
  EXPECT_TRUE(Has(record, z + " is in your 'soon' list."));
  Click(record, "<qov cmd='splash zap" + z + "'/>");
  EXPECT_EQ(FlashHeaderNow()->soonCount, 0);
  EXPECT_TRUE(Has(record, "study " + z + " soon"));
  FlashDoCommand(record, "za");  // not a character of the range: nothing
  EXPECT_EQ(FlashHeaderNow()->soonCount, 0);

  // The score edit: 1 to 100 is taken, anything else changes nothing.
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, ("study " + Z(0x4E00)).c_str(), 0, 0), KV_OK);
  record = VVWenjian(VVCurrent());
  uint32_t total = FlashTotalScore();
  Click(record, "<qov cmd='splash f" + Z(0x4E00) + "'/>");
  type("55");
  EXPECT_EQ(Score(1), 55);
  EXPECT_EQ(FlashTotalScore(), total + 52);
  EXPECT_TRUE(Has(record, "(Other windows on the screen haven't been re-written to show the new score"));
  for (const char *bad : {"101", "0", "x"}) {
    FlashDoCommand(record, ("f" + Z(0x4E00)).c_str());
    type(bad);
    EXPECT_EQ(Score(1), 55) << bad;
  }

  // Name and unit, from the score page.
  FlashDoCommand(w, "s");
  Click(w, "<qov cmd='splash h'/>");
  type("Mei");
  EXPECT_STREQ(FlashHeaderNow()->owner, "Mei");
  Click(w, "<qov cmd='splash g'/>");
  type("stars");
  EXPECT_STREQ(FlashHeaderNow()->unit, "stars");
  EXPECT_TRUE(Has(w, "Mei: your total score is " + std::to_string(FlashTotalScore()) + " stars"));

  // Forgetting the new characters chosen so far.
  FlashDoCommand(w, "q");
  ASSERT_TRUE(Has(w, "cancel additions (start over)"));
  Click(w, "<qov cmd='splash x'/>");
  EXPECT_EQ(FlashHeaderNow()->newCount, 0);
  EXPECT_TRUE(Has(w, "<qov cmd='splash a'/>add new characters"));

  // All of it is on disk.
  FlashClose();
  HeadlessReset();
  DialogScriptKey('Y');  // Mei is the owner
  OpenFile(Path().c_str(), 0, -1);
  ASSERT_NE(FlashWindow(), nullptr);
  EXPECT_STREQ(FlashHeaderNow()->owner, "Mei");
  EXPECT_EQ(Score(1), 55);
  EXPECT_EQ(FlashHeaderNow()->newCount, 0);
}

// The questions that read the zidian: phase 0's masked summary with four
// characters to choose from, and phase 2's pinyin question, asking for the
// tone or, when the first reading's tone is not one of the four offered,
// for the syllable.
class FlashZidianTest : public FlashCycleTest {
 protected:
  void SetUp() override {
    FlashCycleTest::SetUp();
    // Two entries carry the abridgment mark: questions show the summary.
    MakeFlashZidian(lib_ / "K4DB", {Z(0x4E00) + "[yi1] one\n", Z(0x4E01) + "[ding1] nail @@ a rare sense\n",
                                   Z(0x4E02) + "[kao3] breath\n",
                                   Z(0x4E03) + "[qi1] seven " + Z(0x4E03) + " @@ a rare sense\n",
                                   Z(0x4E04) + "[shang] up\n", Z(0x4E05) + "[hao3][hao4] good\n"});
  }
  void TearDown() override {
    FlashCycleTest::TearDown();
    ForgetFlashZidian();
  }
  // The choice line's items in order of their digits, and which one is right.
  static std::vector<std::string> ChoiceItems(Wenjian *w, int *rightDigit) {
    char right = 0;
    std::vector<char> wrong;
    std::vector<std::string> items;
    Choices(w, &right, &wrong, &items);
    *rightDigit = right - '0';
    return items;
  }
};

TEST_F(FlashZidianTest, PhaseZeroMasksTheCharacterInItsSummary) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.remaining = 4;
  spec.AddCards(5, 0);
  spec.Pile(0, {4, 1, 2, 3, 5});  // 七 first
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  std::string page = WjContents(w);
  EXPECT_NE(page.find("[qi1] seven ???"), std::string::npos) << page;
  EXPECT_EQ(page.find(Z(0x4E03) + "[qi1]"), std::string::npos) << "the character stays hidden";
  EXPECT_EQ(page.find("@@"), std::string::npos) << page;
  int right = 0;
  std::vector<std::string> items = ChoiceItems(w, &right);
  ASSERT_EQ(items.size(), 4u);
  ASSERT_GE(right, 1);
  EXPECT_EQ(items[(size_t)right - 1], Z(0x4E03));
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), 4u);
}

TEST_F(FlashZidianTest, PhaseTwoAsksTheToneThenTheSyllableAndAlwaysTheSyllableForAToneOutsideOneToFour) {
  FlashFileSpec spec;
  spec.inCycle = 1;
  spec.phase = 2;
  spec.remaining = 4;
  spec.AddCards(6, 0);
  spec.Pile(2, {2, 3, 5, 6, 1, 4});  // 丁 ding1, 丂 kao3, 丄 shang (no tone), 丅 hao3 hao4
  Wenjian *w = OpenSpec(spec);
  ASSERT_NE(w, nullptr);
  // The first question asks for the tone: the four tones in order.
  int right = 0;
  std::vector<std::string> items = ChoiceItems(w, &right);
  EXPECT_EQ(items, (std::vector<std::string>{"dīng", "díng", "dǐng", "dìng"})) << WjContents(w);
  EXPECT_EQ(right, 1);
  EXPECT_EQ(WjContents(w).find("ding1"), std::string::npos) << "the reading stays hidden";
  EXPECT_NE(WjContents(w).find(Z(0x4E01) + "[???] nail"), std::string::npos) << WjContents(w);
  EXPECT_EQ(WjContents(w).find("@@"), std::string::npos) << WjContents(w);
  Key((uint32_t)('0' + right));
  Key(' ');
  // The next asks for the syllable, in the reading's tone.
  items = ChoiceItems(w, &right);
  ASSERT_EQ(items.size(), 4u) << WjContents(w);
  ASSERT_GE(right, 1);
  EXPECT_EQ(items[(size_t)right - 1], "kǎo");
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), 4u);
  for (const std::string &item : items) {
    bool third = false;
    for (const char *mark : {"ǎ", "ě", "ǐ", "ǒ", "ǔ", "ǚ", "ň", "\xCC\x8C"}) third = third || item.find(mark) != std::string::npos;
    EXPECT_TRUE(third) << item << ": every choice in the reading's tone";
  }
  Key((uint32_t)('0' + right));
  Key(' ');
  // No tone is not among the tones offered: the syllable again.
  items = ChoiceItems(w, &right);
  ASSERT_EQ(items.size(), 4u) << WjContents(w);
  ASSERT_GE(right, 1);
  EXPECT_EQ(items[(size_t)right - 1], "shang");
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), 4u);
  EXPECT_EQ(WjContents(w).find("correct pronunciations"), std::string::npos) << "one reading: no note";
  Key((uint32_t)('0' + right));
  Key(' ');
  // Two readings sharing a syllable: the syllable question and the note.
  items = ChoiceItems(w, &right);
  ASSERT_GE(right, 1);
  EXPECT_EQ(items[(size_t)right - 1], "hǎo");
  EXPECT_NE(WjContents(w).find("Note: " + Z(0x4E05) + " has 2 correct pronunciations (possibly including rare "
                               "pronunciations), but only one of the choices shown is correct."),
            std::string::npos)
      << WjContents(w);
}

}  // namespace
