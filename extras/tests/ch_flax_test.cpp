// SPDX-License-Identifier: GPL-3.0-or-later
// The flexible stack XML: reading, card records, the spacing of answered
// cards, updates, history removal, and texts kept in CDATA sections.
#include <gtest/gtest.h>

#include <string>

#include "extras/ch_flax.h"
#include "extras/tests/flash_fixture.h"

namespace {

// The question goes in unescaped, so tests can pass entities, elements or CDATA as they would
// stand in a file. The history is inserted as given and must bring its own indentation and final
// newline.
std::string Card(const std::string &question, const std::string &history = "") {
  return "<card type='qa'>\n\t<question>" + question + "</question>\n\t<answer>A</answer>\n" + history + "</card>\n";
}

std::string Stack(const std::string &cards) {
  return "<?xml version='1.0'?>\n<!-- Kivaro Flashcard XML file -->\n<stack owner='Anonymous' reward='points'>\n" +
         cards + "</stack>\n";
}

class FlaxTest : public FlashTest {
 protected:
  // The call is checked with EXPECT because gtest's ASSERT macros need a function that returns
  // void. On failure the caller gets whatever was listed so far.
  std::string Questions(const std::string &stack) {
    std::string list;
    EXPECT_EQ(FlaxListQuestions(stack, &list), KV_OK);
    return list;
  }
  // Walks all windows, comparing the title exactly but the contents by substring, so tests needn't
  // repeat a whole message.
  bool MessageWindowSays(const std::string &text) {
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
      Wenjian *w = VVWenjian(v);
      if (std::string(WjTitle(w)) == "Message" && WjContents(w).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(FlaxTest, ReadingCountsCardsScoresAndQuestionCharacters) {
  FlaxStackInfo info;
  std::string stack;
  std::string empty = Stack("");
  ASSERT_EQ(FlaxReadStack(empty, &stack, &info), KV_OK);
  EXPECT_EQ(info.cards, 0);
  // With no cards, firstCard is the offset of the closing tag rather than some "not found" value.
  EXPECT_EQ(stack.substr(info.firstCard), "</stack>\n");

  // Only the first card has a history, with score 3. The two without one count as score 0, which
  // gives scoreCounts[0] = 2 and scoreCounts[3] = 1.
  std::string file = Stack(Card("中国", "\t<history score='3' trials='4' recent='nyyy'>\n\t</history>\n") +
                           Card("a &amp; b") + Card("<big row='1/2' zi='字'/>"));
  // The 17 characters are exactly owner='Anonymous'. An empty owner must be read back as
  // Anonymous, and the extra attribute must not upset the reader.
  file.replace(file.find("owner='Anonymous'"), 17, "owner='' reward2='x'");
  ASSERT_EQ(FlaxReadStack(file, &stack, &info), KV_OK);
  EXPECT_EQ(info.owner, "Anonymous");
  EXPECT_EQ(info.cards, 3);
  EXPECT_EQ(info.total, 3);
  EXPECT_EQ(info.scoreCounts[0], 2);
  EXPECT_EQ(info.scoreCounts[3], 1);
  // Just the two ideographs of the first question are collected: the Latin letters of the second
  // are left out, and so is the character inside the zi attribute of the third.
  EXPECT_EQ(info.characters, (std::vector<uint32_t>{0x4E2D, 0x56FD}));
  // The offset refers to the text the reader produced, not to the file text passed in.
  EXPECT_EQ(stack.compare(info.firstCard, 6, "<card "), 0);
  // Entities stay as written and an empty element stays empty.
  EXPECT_NE(stack.find("<question>a &amp; b</question>"), std::string::npos);
  EXPECT_NE(stack.find("<question><big row='1/2' zi='字'/></question>"), std::string::npos);

  FlashCard card;
  // Card indexes start at 0, so 2 is the third card.
  size_t third = FlaxFindCard(stack, info.firstCard, 2);
  ASSERT_EQ(FlaxGetCardDataFromXML(stack, third, &card), KV_OK);
  EXPECT_EQ(card.question, "<big row='1/2' zi='字'/>");
  std::string written;
  // Writing the card back must not escape the element inside the question, or the markup would
  // turn into visible text.
  FlaxConvertCardStructToXML(&written, card);
  EXPECT_NE(written.find("\t<question><big row='1/2' zi='字'/></question>\n"), std::string::npos);
}

TEST_F(FlaxTest, ACardWithoutTypeIsRefusedInAMessageWindow) {
  std::string stack = Stack("<card>\n\t<question>Q</question>\n</card>\n");
  FlashCard card;
  EXPECT_EQ(FlaxGetCardDataFromXML(stack, stack.find("<card>"), &card), KV_ERR_PARAM);
  EXPECT_TRUE(MessageWindowSays("Card missing type"));
}

TEST_F(FlaxTest, ParseErrorsNameTheirLine) {
  std::string file = Stack(Card("one") + "<card type='qa'>\n\t<question>two</answer>\n</card>\n");
  std::string stack;
  FlaxStackInfo info;
  EXPECT_EQ(FlaxReadStack(file, &stack, &info), KV_ERR_PARAM);
  EXPECT_TRUE(MessageWindowSays("XML parse error at line 9: mismatched tag"));
}

TEST_F(FlaxTest, AnsweredCardsComeBackTwoFourAndEightCardsLater) {
  std::string cards;
  for (int i = 0; i < 12; i++) cards += Card("Q" + std::to_string(i));
  std::string stack = Stack(cards);
  size_t first = stack.find("<card ");
  // Gives the zero-based place of a question in the list, or -1. The comparison includes the
  // newline, so Q1 cannot match Q10. The loop needs a newline after the last question too: the
  // final step then lands on list.size() and ends it.
  auto position = [&](const char *question) {
    std::string list = Questions(stack);
    int n = 0;
    for (size_t at = 0; at < list.size(); at = list.find('\n', at) + 1, n++)
      if (list.compare(at, strlen(question) + 1, std::string(question) + "\n") == 0) return n;
    return -1;
  };
  FlashCard card;
  struct Step {
    char answer;
    // The last step expects 11 because twelve cards have no later place: the card goes to the end
    // of the stack.
    int place;
  } steps[] = {{'n', 2}, {'y', 4}, {'y', 8}, {'y', 11}};
  for (const Step &s : steps) {
    // Bring Q0 to the front again.
    while (position("Q0") != 0) {
      FlashCard other;
      ASSERT_EQ(FlaxGetCardDataFromXML(stack, first, &other), KV_OK);
      std::string moved;
      // Rotates the front card to the end without recording an answer. Its text has to be made
      // before the card is deleted, and the stack's end looked up afterwards, since the deletion
      // shifts it. The offset in first stays valid because only the header precedes it.
      ASSERT_EQ(FlaxUpdateCard(stack, first, &moved, &other), KV_OK);
      FlaxDeleteCard(&stack, first);
      stack.insert(FlaxStackEnd(stack), moved);
    }
    ASSERT_EQ(FlaxRecordAnswer(&stack, first, s.answer, &card), KV_OK);
    EXPECT_EQ(position("Q0"), s.place) << s.answer;
  }
  // One wrong and three right answers leave a score of 3 in 4 trials. Reaching that shows that the
  // history survived the rotations between the steps.
  EXPECT_EQ(card.recent, "nyyy");
  EXPECT_EQ(card.score, 3);
  EXPECT_EQ(card.trials, 4);
}

TEST_F(FlaxTest, UpdatesKeepOldEventsAndShortenALongRecent) {
  // Nine y followed by forty n, so the result shows which end gets cut: after another y, the nine
  // oldest marks are gone and 41 remain.
  std::string recent(49, 'n');
  recent.replace(0, 9, "yyyyyyyyy");
  // The score has more digits than a 64-bit integer can hold, so both reading it and adding the
  // new point must stop at the maximum.
  std::string stack = Stack(Card("Q", "\t<history score='99999999999999999999999' trials='2' recent='" + recent +
                                          "' extra='k'>\n\t\t<event when='2020-01-01T00:00:00Z' what='create'/>\n"
                                          "\t</history>\n") +
                            Card("R") + Card("S"));
  // A fixed clock makes the new event's time predictable: 1700000000 is 2023-11-14T22:13:20Z.
  HeadlessSetWallClock(1700000000);
  FlashCard card;
  size_t first = stack.find("<card ");
  ASSERT_EQ(FlaxRecordAnswer(&stack, first, 'y', &card), KV_OK);
  EXPECT_EQ(card.recent, recent.substr(9) + "y");
  EXPECT_EQ(card.score, INT64_MAX);  // saturated, never wrapped
  // The answered card has moved, so it is found again by its question. Cutting the text at its
  // closing tag keeps the neighbours from satisfying the checks below.
  size_t at = stack.find("<question>Q</question>");
  ASSERT_NE(at, std::string::npos);
  std::string element = stack.substr(at, stack.find("</card>", at) - at);
  size_t create = element.find("what='create'"), answered = element.find("when='2023-11-14T22:13:20Z' what='y'");
  EXPECT_NE(create, std::string::npos);
  // This must stop the test, because npos is the largest size_t and would make the order check
  // below pass.
  ASSERT_NE(answered, std::string::npos);
  EXPECT_LT(create, answered);
  EXPECT_NE(element.find("extra='k'"), std::string::npos);

  std::string bare;
  ASSERT_EQ(FlaxRemoveHistories(stack, &bare), KV_OK);
  EXPECT_EQ(bare.find("history"), std::string::npos);
  // The closing tag follows the answer's line directly, so removal takes the history's indentation
  // and newline with it.
  EXPECT_NE(bare.find("<answer>A</answer>\n</card>"), std::string::npos);
}

TEST_F(FlaxTest, CdataTextsKeepTheirMarkersThroughEveryCopy) {
  EXPECT_EQ(FlaxWrapCdata("plain"), "plain");
  EXPECT_EQ(FlaxWrapCdata("a < b"), "<![CDATA[a < b]]>");
  // A section cannot contain its own end mark, so the text is split inside it: the first section
  // ends after "]]" and the second starts with ">". Joining the two restores the text.
  EXPECT_EQ(FlaxWrapCdata("x & ]]> y"), "<![CDATA[x & ]]]]><![CDATA[> y]]>");
  EXPECT_EQ(FlaxUnwrapCdata(FlaxWrapCdata("x & ]]> y")), "x & ]]> y");

  std::string file = Stack(Card("<![CDATA[a < b]]>") + Card("two") + Card("three"));
  std::string stack;
  FlaxStackInfo info;
  ASSERT_EQ(FlaxReadStack(file, &stack, &info), KV_OK);
  EXPECT_NE(stack.find("<question><![CDATA[a < b]]></question>"), std::string::npos);
  FlashCard card;
  ASSERT_EQ(FlaxRecordAnswer(&stack, info.firstCard, 'y', &card), KV_OK);
  EXPECT_EQ(card.question, "<![CDATA[a < b]]>");
  std::string again;
  ASSERT_EQ(FlaxReadStack(stack, &again, &info), KV_OK);
  // Reading a stack that the program wrote must change nothing, otherwise every open and save
  // would alter the text.
  EXPECT_EQ(again, stack);
  std::string bare;
  ASSERT_EQ(FlaxRemoveHistories(stack, &bare), KV_OK);
  EXPECT_NE(bare.find("<![CDATA[a < b]]>"), std::string::npos);
  // The list shows the text without its CDATA markers. With only two other cards in the stack, the
  // answered one comes last.
  EXPECT_EQ(Questions(stack), "two\nthree\na < b\n");
}

TEST_F(FlaxTest, ShufflingKeepsEveryCard) {
  std::string stack = Stack(Card("one") + Card("two") + Card("three"));
  std::string out;
  // A count of 1 is refused for this stack of three cards, while 3 is accepted.
  EXPECT_EQ(FlaxShuffleCards(stack, &out, 1, stack.find("<card ")), KV_ERR_PARAM);
  ASSERT_EQ(FlaxShuffleCards(stack, &out, 3, stack.find("<card ")), KV_OK);
  std::string list = Questions(out);
  // The new order is left unchecked, as it may differ between runs. What must hold is that no
  // question is lost and that the text before the first card and the closing tag stay the same.
  for (const char *q : {"one\n", "two\n", "three\n"}) EXPECT_NE(list.find(q), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 9), "</stack>\n");
  EXPECT_EQ(out.substr(0, stack.find("<card ")), stack.substr(0, stack.find("<card ")));
}

}  // namespace
