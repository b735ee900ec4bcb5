// SPDX-License-Identifier: GPL-3.0-or-later
// The flexible stack window through the program's dispatch: stacks opened
// from files, questions answered by keys and links, the quiet save after
// every command, the footer's dialogs and the card forms.
#include <gtest/gtest.h>

#include <string>

#include "documents/ch_save.h"
#include "extras/ch_flasp.h"
#include "extras/ch_flax.h"
#include "extras/tests/flash_fixture.h"
#include "windows/ch_chooser.h"
#include "windows/ch_click.h"
#include "windows/ch_editmode.h"
#include "windows/ch_rover.h"
#include "windows/ch_tick.h"
#include "windows/ch_vindo.h"

namespace {

// Stacks are put together as XML text, opened through the program's file opening, worked with keys
// and links, and checked both in memory and in the file on disk. The first card of the text is the
// current one, and questions need three cards, so card order and count matter in the tests.
// Answers are saved at once, which lets a test read the file right after a key; the tests of
// failed saves compare that file with the modified mark instead. Keys go to the current window, so
// a test that opens a second window has to return to the stack or click its link directly.
std::string Header(const std::string &owner = "Anonymous") {
  return "<?xml version='1.0'?>\n<!-- Kivaro Flashcard XML file -->\n<stack owner='" + owner +
         "' reward='points'>\n";
}
// The question goes in unescaped, so a caller can pass a CDATA section. The answer repeats it
// after an A: question one has the answer "A one".
std::string QaCard(const std::string &question) {
  return "<card type='qa'>\n\t<question>" + question + "</question>\n\t<answer>A " + question +
         "</answer>\n\t<history score='0' trials='0' recent=''>\n\t\t<event when='2020-01-01T00:00:00Z' "
         "what='create'/>\n\t</history>\n</card>\n";
}
// The choices are inserted as they stand and must be complete, indented lines ending in a newline.
// There is no history element, so any history found in such a card later was added by the program.
std::string McCard(const std::string &question, const std::string &choices) {
  return "<card type='mc'>\n\t<question>" + question + "</question>\n\t<menu>\n" + choices + "\t</menu>\n</card>\n";
}

class FlaspTest : public FlashTest {
 protected:
  // Writes the file, opens it and returns the current window if that is a stack, otherwise null.
  // The check of the kind matters because a failed opening can leave a window of another kind in
  // front. If an earlier stack were still current, a refused file would return that one, so such
  // tests start without a stack open.
  Wenjian *OpenStack(const std::string &name, const std::string &xml) {
    WriteBytes(dir_ / name, xml);
    OpenFile((dir_ / name).c_str(), 0, -1);
    Vindo *v = VVCurrent();
    Wenjian *w = v ? VVWenjian(v) : nullptr;
    return w && UUGetKind(w) == UK_FLASH_STACK ? w : nullptr;
  }
  // A newline becomes the Return key; other bytes are sent singly, so the text is ASCII.
  static void Type(const std::string &text) {
    for (unsigned char c : text) Key(c == '\n' ? KV_KEY_RETURN : c);
  }
  // The digit of the right choice and of one wrong choice on the page.
  static void ChoiceDigits(Wenjian *w, char *right, char *wrong) {
    // Counted from the k of the link's command, position 5 holds y for the right choice and
    // position 9 the digit printed after the link. With several wrong choices the last one is
    // kept. The outputs stay untouched when the page has no choices, so callers set them to 0
    // first.
    for (const std::string &line : Lines(w))
      for (size_t at = line.find("kvx m"); at != std::string::npos; at = line.find("kvx m", at + 1))
        (line[at + 5] == 'y' ? *right : *wrong) = line[at + 9];
  }
  // The last form field's content.
  static std::string Field(Wenjian *w, int n) {
    // Fields are counted from 0 in page order, and the search starts from the read position, hence
    // the rewind. Field 1 takes two passes; running out of fields returns a marker text that no
    // test types.
    WjRewind(w);
    uint32_t start = 0, end = 0;
    std::string label;
    for (int i = 0; i <= n; i++) {
      if (FlaspNextFormField(w, &start, &end, &label) != KV_OK) return "<none>";
      // Moving to the field's end makes the next pass find the following field instead of this one
      // again.
      WjSeek(w, end);
    }
    return WjContents(w).substr(start, end - start);
  }
};

TEST_F(FlaspTest, ATwoCardStackWaitsForAThirdCard) {
  Wenjian *w = OpenStack("two.kivarofx", Header() + QaCard("one") + QaCard("two") + "</stack>\n");
  ASSERT_NE(w, nullptr);
  std::vector<std::string> lines = Lines(w);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "There are 2 cards in this stack.");
  EXPECT_EQ(lines[1], " Questions will be asked when there are at least three cards in the stack.");
  EXPECT_TRUE(Has(w, "<qov cmd='kvx fa'/>add new card"));
  EXPECT_TRUE(Has(w, "<qov cmd='kvx fe'/>edit current card"));
  EXPECT_EQ(FlaspCardCount(w), 2);
}

TEST_F(FlaspTest, AReadyMadeStackIsNeverWrittenAndCancellingLeavesItUnopened) {
  std::string xml = Header() + QaCard("one") + QaCard("two") + QaCard("three") + "</stack>\n";
  // The file's name alone brings up the save panel during opening, so the cancel is scripted
  // before it.
  HeadlessScriptSaveFile(std::nullopt, 0);
  Wenjian *refused = OpenStack("Ready-made verbs.kivarofx", xml);
  EXPECT_EQ(refused, nullptr) << (refused ? WjContents(refused) : "");
  EXPECT_EQ(ReadBytes(dir_ / "Ready-made verbs.kivarofx"), xml);
  EXPECT_EQ(HeadlessPanelRequests().back(), "SaveFileDialog");

  HeadlessScriptSaveFile((dir_ / "mine.kivarofx").string(), 0);
  Wenjian *w = OpenStack("Ready-made verbs.kivarofx", xml);
  ASSERT_NE(w, nullptr);
  // The stack is now tied to the chosen copy, and the saves that follow go there.
  EXPECT_EQ(std::string(FlaspStackPath(w)), (dir_ / "mine.kivarofx").string());
  // Space shows the answer and y records it as known; the recorded event must appear in the copy
  // alone.
  Key(' ');
  Key('y');
  EXPECT_EQ(ReadBytes(dir_ / "Ready-made verbs.kivarofx"), xml);
  EXPECT_NE(ReadBytes(dir_ / "mine.kivarofx").find("what='y'"), std::string::npos);
}

TEST_F(FlaspTest, AWrongChoiceThenTheRightOneIsRecordedAsNo) {
  std::string choices = "\t\t<right>yes</right>\n\t\t<wrong>no</wrong>\n\t\t<wrong>maybe</wrong>\n";
  Wenjian *w = OpenStack("mc.kivarofx", Header() + McCard("Pick", choices) + QaCard("b") + QaCard("c") +
                                            QaCard("d") + "</stack>\n");
  ASSERT_NE(w, nullptr);
  char right = 0, wrong = 0;
  ChoiceDigits(w, &right, &wrong);
  ASSERT_TRUE(right && wrong);
  int beeps = HeadlessBeepCount();
  // A wrong choice beeps and leaves the question open. The right choice then ends it, but the
  // earlier miss decides what is recorded.
  Key((uint32_t)wrong);
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);
  Key((uint32_t)right);
  std::string saved = ReadBytes(dir_ / "mc.kivarofx");
  size_t pick = saved.find("<question>Pick</question>");
  ASSERT_NE(pick, std::string::npos);
  // The order goes from Pick, b, c, d to b, c, Pick, d.
  EXPECT_LT(saved.find("<question>c</question>"), pick);  // two cards down
  // Searching from the card's own question keeps a match in a card before it from counting.
  EXPECT_NE(saved.find("recent='n'", pick), std::string::npos);
  EXPECT_NE(saved.find("what='n'", pick), std::string::npos);
}

TEST_F(FlaspTest, TheOwnersNameIsStoredWithoutQuotesOrBrackets) {
  Wenjian *w = OpenStack("o.kivarofx", Header() + QaCard("a") + QaCard("b") + QaCard("c") + "</stack>\n");
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='kvx fm'/>");
  Click(w, "<qov cmd='kvx fn'/>");
  ASSERT_TRUE(RoverIsOpen());
  // Nine backspaces clear the nine letters of Anonymous from the field.
  for (int i = 0; i < 9; i++) DialogSendKey(KV_KEY_BACKSPACE);
  for (char c : std::string("O'Neil <x>")) DialogSendKey((unsigned char)c);
  DialogSendKey(13);
  std::string saved = ReadBytes(dir_ / "o.kivarofx");
  // The name is stored in an attribute quoted with apostrophes, where an apostrophe would end the
  // value and an opening bracket would break the XML. The apostrophe and both brackets become
  // hyphens.
  EXPECT_NE(saved.find("<stack owner='O-Neil -x-' reward='points'>"), std::string::npos) << saved;
  EXPECT_TRUE(Has(w, "change owner name to something different from O-Neil -x-"));
}

TEST_F(FlaspTest, MultipleChoiceFormsNeedOneRightAndSomeWrongAnswer) {
  // A file with two right answers still opens; the limit is applied when its form is submitted.
  std::string two = "\t\t<right>a</right>\n\t\t<right>b</right>\n\t\t<wrong>c</wrong>\n";
  Wenjian *w = OpenStack("f.kivarofx", Header() + McCard("Two right", two) + QaCard("b") + QaCard("c") +
                                           "</stack>\n");
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='kvx fe'/>");
  ASSERT_TRUE(WjEditing(w, OPT_QUERY));
  Click(w, "<qov cmd='kvx or'/>");
  EXPECT_TRUE(Shown("There can only be one right answer."));
  // The refused form stays open, and this link leaves it without storing anything.
  Click(w, "<qov cmd='kvx oc'/>");
  EXPECT_FALSE(WjEditing(w, OPT_QUERY));

  Click(w, "<qov cmd='kvx fa'/>");
  // Adding a card first asks for its type: this link picks multiple choice, as dq picks question
  // and answer and dd a word list.
  Click(w, "<qov cmd='kvx dm'/>");
  ASSERT_TRUE(WjEditing(w, OPT_QUERY));
  Type("Capital?");
  Key(KV_KEY_TAB);
  Type("Paris");
  EXPECT_EQ(Field(w, 0), "Capital?");
  EXPECT_EQ(Field(w, 1), "Paris");
  Click(w, "<qov cmd='kvx or'/>");
  EXPECT_TRUE(Shown("At least one wrong answer needs to be filled in."));
  // A refused form adds no card, and the text typed so far stays in its fields.
  EXPECT_EQ(FlaspCardCount(w), 3);
  // Back into the right answer (the click left the caret on the link), then on.
  uint32_t paris = (uint32_t)WjContents(w).find("Paris");
  // Offsets in the contents serve as caret positions, so the place found in the string can be
  // selected directly. Tab moves on from the field holding the caret.
  WjSetSel(w, paris, paris);
  Key(KV_KEY_TAB);
  Type("Lyon");
  Click(w, "<qov cmd='kvx or'/>");
  EXPECT_EQ(FlaspCardCount(w), 4);
  EXPECT_FALSE(WjEditing(w, OPT_QUERY));
  const std::string *stack = FlaspStackText(w);
  size_t card = stack->find("<question>Capital?</question>");
  ASSERT_NE(card, std::string::npos);
  EXPECT_LT(card, stack->find("<question>Two right</question>"));  // the new card is current
  EXPECT_NE(stack->find("<right>Paris</right>\n\t\t<wrong>Lyon</wrong>", card), std::string::npos);
}

TEST_F(FlaspTest, FormKeysStayInsideTheFields) {
  Wenjian *w = OpenStack("k.kivarofx", Header() + QaCard("a") + QaCard("b") + QaCard("c") + "</stack>\n");
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='kvx fa'/>");
  Click(w, "<qov cmd='kvx dq'/>");
  // The text holds brackets, an ampersand and the sequence that ends a CDATA section, so plain
  // wrapping would not be enough to store it.
  Type("<Q> & ]]>");
  Key(KV_KEY_TAB);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  // The selection is reduced to a caret at the field's first position, where a backspace would
  // otherwise eat into the form's own text.
  WjSetSel(w, start, start);
  std::string before = WjContents(w);
  Key(KV_KEY_BACKSPACE);  // at the answer field's start
  EXPECT_EQ(WjContents(w), before);
  Type("ans");
  Key(KV_KEY_TAB);  // from the last field to the first
  // Tab wraps round and selects the whole field it enters, so the selection equals the first
  // field's text.
  WjGetSel(w, &start, &end);
  EXPECT_EQ(WjContents(w).substr(start, end - start), "<Q> & ]]>");
  Click(w, "<qov cmd='kvx or'/>");
  const std::string *stack = FlaspStackText(w);
  // The ending sequence is split over two CDATA sections: the brackets close the first and the
  // remaining character opens the second, and a parser joins them again.
  EXPECT_NE(stack->find("<question><![CDATA[<Q> & ]]]]><![CDATA[>]]></question>"), std::string::npos) << *stack;
  std::string saved = ReadBytes(dir_ / "k.kivarofx");
  std::string reread;
  FlaxStackInfo info;
  // Reading the saved file back proves that it is well formed; three cards and the new one make
  // four.
  ASSERT_EQ(FlaxReadStack(saved, &reread, &info), KV_OK);
  EXPECT_EQ(info.cards, 4);
}

TEST_F(FlaspTest, AWordListAddsOneCardPerLineTheLastFirst) {
  Wenjian *w = OpenStack("w.kivarofx", Header() + QaCard("a") + "</stack>\n");
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='kvx fa'/>");
  Click(w, "<qov cmd='kvx dd'/>");
  // Of the three lines, the empty one is dropped and the last loses its outer spaces: two new
  // cards beside the existing one make three.
  Type("one\n\n three ");
  Click(w, "<qov cmd='kvx ov'/>");
  EXPECT_EQ(FlaspCardCount(w), 3);
  const std::string *stack = FlaspStackText(w);
  size_t three = stack->find("<question>three</question>"), one = stack->find("<question>one</question>");
  ASSERT_NE(three, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  // Cards are put in front one after another, so the order becomes three, one, a.
  EXPECT_LT(three, one);
  EXPECT_LT(one, stack->find("<question>a</question>"));
  EXPECT_NE(stack->find("<card type='d'>"), std::string::npos);
}

TEST_F(FlaspTest, AFailedQuietSaveKeepsTheOldFileAndClosingAsks) {
  std::string xml = Header() + QaCard("a") + QaCard("b") + QaCard("c") + "</stack>\n";
  Wenjian *w = OpenStack("r.kivarofx", xml);
  ASSERT_NE(w, nullptr);
  // The next rename fails, so the new text never takes the old file's place.
  SaveFailNextRenameForTest();
  // Showing the answer already triggers a save, so this key alone uses up the failure.
  Key(' ');
  EXPECT_EQ(ReadBytes(dir_ / "r.kivarofx"), xml);
  // The mark has to survive the failed save, as it is what makes closing ask.
  EXPECT_TRUE(WjIsModified(w));
  std::string asked;
  // The handler is set before the close because the question runs inside that call. It notes the
  // question's first line and answers with 27, the escape key.
  HeadlessScriptModal([&asked](OsWin) {
    asked = DialogLine1() ? DialogLine1() : "";
    DialogSendKey(27);
  });
  VVCloseAsking(WjVindo(w), 0, 0);
  EXPECT_EQ(asked, "Save changes to Flashcard file?");
}

TEST_F(FlaspTest, ABrokenStackIsReportedAndLeftAlone) {
  std::string xml = Header() + "<!-- line 4 -->\n<card type='qa'>\n\t<question>x</question>\n\t<answer>y</wrong>\n</card>\n</stack>\n";
  EXPECT_EQ(OpenStack("b.kivarofx", xml), nullptr);
  bool shown = false;
  // The error may be in any window, so all of them are searched rather than the current one.
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (WjContents(VVWenjian(v)).find("XML parse error at line 7: mismatched tag") != std::string::npos) shown = true;
  EXPECT_TRUE(shown);
  EXPECT_EQ(ReadBytes(dir_ / "b.kivarofx"), xml);
}

TEST_F(FlaspTest, ACdataQuestionSurvivesAnswersAndReopening) {
  std::string xml = Header() + QaCard("<![CDATA[a < b]]>") + QaCard("b") + QaCard("c") + "</stack>\n";
  // The second round opens what the first one saved, so the CDATA question goes through reading
  // and writing twice.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    Wenjian *w = OpenStack("c.kivarofx", round == 0 ? xml : ReadBytes(dir_ / "c.kivarofx"));
    ASSERT_NE(w, nullptr);
    // Answering moves the card back in the stack, so its text is expected on the page in the first
    // round only.
    if (round == 0) {
      EXPECT_TRUE(Has(w, "a < b"));
    }
    Click(w, "<qov cmd='kvx a'/>");
    Click(w, "<qov cmd='kvx y'/>");
    // The window is closed before the next round writes the same path again.
    VVCloseAsking(WjVindo(w), 0, 0);
  }
  std::string saved = ReadBytes(dir_ / "c.kivarofx");
  EXPECT_NE(saved.find("<question><![CDATA[a < b]]></question>"), std::string::npos) << saved;
  EXPECT_NE(OpenStack("c.kivarofx", saved), nullptr);
}

TEST_F(FlaspTest, OutsideTheFormsFieldsAKeyGoesToTheFirstFieldAndConvertIsRefused) {
  Wenjian *w = OpenStack("f.kivarofx", Header() + QaCard("a") + QaCard("b") + QaCard("c") + "</stack>\n");
  ASSERT_NE(w, nullptr);
  Click(w, "<qov cmd='kvx fa'/>");
  Click(w, "<qov cmd='kvx dq'/>");
  ASSERT_TRUE(WjEditing(w, OPT_QUERY));
  WjRewind(w);
  uint32_t first = 0, end = 0;
  std::string label;
  ASSERT_EQ(FlaspNextFormField(w, &first, &end, &label), KV_OK);
  // If the first field began at 0, the caret set below would already be inside it and the test
  // would show nothing.
  ASSERT_GT(first, 0u);
  WjSetSel(w, 0, 0);  // the form's heading
  // A conversion is refused outside the fields, while a typed character is allowed and moves the
  // caret to the first field beforehand.
  EXPECT_EQ(EditModeEnsure(w, "convert", KV_CMD_CONVERT), 0);
  EXPECT_EQ(EditModeEnsure(w, "type", 'x'), 1);
  uint32_t start = 0;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, first);
}

TEST_F(FlaspTest, SavingTheWindowWritesWhatAFailedQuietSaveLeftInMemory) {
  std::string xml = Header() + QaCard("a") + QaCard("b") + QaCard("c") + "</stack>\n";
  Wenjian *w = OpenStack("m.kivarofx", xml);
  ASSERT_NE(w, nullptr);
  Key(' ');
  // Armed after Space, so that the save of the y answer is the one that fails and the answer
  // exists in memory alone.
  SaveFailNextRenameForTest();
  Key('y');
  ASSERT_TRUE(WjIsModified(w));
  ASSERT_EQ(ReadBytes(dir_ / "m.kivarofx").find("what='y'"), std::string::npos);
  // An ordinary save must write the stack's XML, not the page on show, and clear the modified mark
  // once that succeeds.
  EXPECT_EQ(EditModeSave(w, 0), KV_OK);  // the File menu's Save
  EXPECT_FALSE(WjIsModified(w));
  EXPECT_NE(ReadBytes(dir_ / "m.kivarofx").find("what='y'"), std::string::npos);
}

}  // namespace

namespace {

// A vocabulary card whose question is one hanzi asks as the classic phases
// do, by its score: the masked summary with four characters, the character
// to remember, the pinyin question, the character to write.
class FlaspZidianTest : public FlaspTest {
 protected:
  // The parent runs first, since the dictionary is written into the library folder it provides.
  void SetUp() override {
    FlaspTest::SetUp();
    MakeFlashZidian(lib_ / "K4DB", {"\xE4\xB8\x80[yi1] one\n", "\xE4\xB8\x81[ding1] nail\n",
                                    "\xE4\xB8\x83[qi1] seven \xE4\xB8\x83\n"});
  }
  // The dictionary is dropped so that its entries do not carry over into the next test.
  void TearDown() override {
    FlaspTest::TearDown();
    ForgetFlashZidian();
  }
  // There is no answer element: what is shown comes from the dictionary. The score in the history
  // selects the kind of question.
  static std::string HanziCard(const char *hanzi, int score) {
    return "<card type='d'>\n\t<question>" + std::string(hanzi) + "</question>\n\t<history score='" +
           std::to_string(score) + "' trials='0' recent=''>\n\t\t<event when='2020-01-01T00:00:00Z' what='create'/>\n"
           "\t</history>\n</card>\n";
  }
};

TEST_F(FlaspZidianTest, AHanziCardAsksByItsScoreAsTheClassicPhasesDo) {
  const std::string qi = "\xE4\xB8\x83";
  // Scores 0 to 3 cover the four kinds of question, one stack for each, with the card under test
  // in front.
  for (int score = 0; score < 4; score++) {
    SCOPED_TRACE(score);
    std::string name = "h" + std::to_string(score) + ".kivarofx";
    Wenjian *w = OpenStack(name, Header() + HanziCard(qi.c_str(), score) + HanziCard("\xE4\xB8\x80", 0) +
                                     HanziCard("\xE4\xB8\x81", 0) + "</stack>\n");
    ASSERT_NE(w, nullptr);
    std::string page = WjContents(w);
    // Both of these questions ask for the character itself, so the summary drops it at the start
    // and puts question marks where it occurs in the text.
    if (score == 0 || score == 3) {
      EXPECT_NE(page.find("[qi1] seven ???"), std::string::npos) << page;
      EXPECT_EQ(page.find(qi + "[qi1]"), std::string::npos) << page;
    }
    if (score == 0) {
      char right = 0, wrong = 0;
      ChoiceDigits(w, &right, &wrong);
      EXPECT_TRUE(right >= '1' && right <= '4') << page;
      // The right digit must be followed by the character, so the link and the text shown beside
      // it agree.
      EXPECT_NE(page.find(std::string(1, right) + "." + qi), std::string::npos) << page;
    } else if (score == 1) {
      // The digit after the character is the score plus one: 2 here for score 1, and 4 below for
      // score 3.
      EXPECT_NE(page.find("<qov cmd='kvx e" + qi + "2'/>"), std::string::npos) << page;
      EXPECT_NE(page.find(" <big row='2/2' zi='" + qi + "'/>"), std::string::npos) << page;
      EXPECT_NE(page.find("What is this character? Try to remember before continuing."), std::string::npos);
    } else if (score == 2) {
      // The tone question: the four tones in order, the first right.
      size_t one = page.find("1.q\xC4\xAB"), four = page.find("4.q\xC3\xAC");
      EXPECT_NE(one, std::string::npos) << page;
      EXPECT_NE(four, std::string::npos);
      EXPECT_LT(one, four);
      EXPECT_EQ(page.find("qi1"), std::string::npos) << "the reading stays hidden";
      EXPECT_NE(page.find(qi + "[???] seven"), std::string::npos) << page;
    } else {
      EXPECT_NE(page.find("<qov cmd='kvx e" + qi + "4'/>"), std::string::npos) << page;
      EXPECT_NE(page.find("Write the character (on paper, or with the 'brush' tool) before continuing."),
                std::string::npos);
    }
    // Clearing the mark lets the window close without a question, so the next score starts without
    // this stack.
    WjModified(w, OPT_CLEAR);
    VVCloseAsking(WjVindo(w), 0, 0);
  }
}

// The writing question of a hanzi card ("e" with 4) is answered by the
// character written with the brush and chosen: its entry opened below is
// closed and the answer recorded as yes.
TEST_F(FlaspZidianTest, ACharacterWrittenWithTheBrushAnswersTheWritingQuestion) {
  const std::string qi = "\xE4\xB8\x83";
  Wenjian *w = OpenStack("b.kivarofx", Header() + HanziCard(qi.c_str(), 3) + HanziCard("\xE4\xB8\x80", 0) +
                                          HanziCard("\xE4\xB8\x81", 0) + "</stack>\n");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Has(w, "<qov cmd='kvx e" + qi + "4'/>")) << WjContents(w);
  uint32_t candidate = 0x4E03;
  // One candidate is offered and the key 1 picks it, standing in for strokes drawn with the brush.
  ASSERT_EQ(ChooseFromListOfHanzi(&candidate, 1), CHOOSER_OPEN);
  KivaroEvent one;
  KEInit(&one);
  KESetType(&one, KV_EV_KEY);
  KESetKey(&one, '1');
  ChooserHandleEvent(&one, 0);
  while (KEQueueCount()) HandleIdleTick();
  // The choice takes effect through queued events. Once these are handled, the entry of the
  // written character is in front of the stack.
  ASSERT_NE(VVCurrent(), WjVindo(w));
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), qi.c_str());
  // Counted while the entry is open: continuing has to close it, leaving one window fewer.
  int count = VVCount(VVQiang(WjVindo(w)));
  Click(w, "<qov cmd='kvx e" + qi + "4'/>");
  EXPECT_EQ(VVCount(VVQiang(WjVindo(w))), count - 1);
  // Having written the right character counts as the answer, so the yes or no question is skipped.
  EXPECT_FALSE(Has(w, "...Did you remember")) << WjContents(w);
  std::string saved = ReadBytes(dir_ / "b.kivarofx");
  size_t card = saved.find("<question>" + qi + "</question>");
  ASSERT_NE(card, std::string::npos) << saved;
  EXPECT_NE(saved.find("what='y'", card), std::string::npos) << saved;
}

TEST_F(FlaspZidianTest, AWordCardsAnswerIsItsDictionarySummaryOrItsAbsence) {
  MakeFlashDictionary(lib_ / "K4DB", CZY_CIDIAN, {"zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\ndf China\nser ZG01\n"});
  // The first pair spells out its type because the list's element type is deduced from it; the
  // second is then converted. One word has an entry and the other has none.
  for (const auto &[word, shown] : {std::pair<std::string, std::string>{"\xE4\xB8\xAD\xE5\x9B\xBD", "China"},
                                    {"\xE4\xB8\x80\xE4\xB8\x81", "No entries found for \xE4\xB8\x80\xE4\xB8\x81"}}) {
    SCOPED_TRACE(shown);
    // The lengths of the expected texts, 5 and 27, give the two stacks different file names.
    std::string name = "w" + std::to_string(shown.size()) + ".kivarofx";
    Wenjian *w = OpenStack(name, Header() + HanziCard(word.c_str(), 0) + HanziCard("\xE4\xB8\x80", 3) +
                                     HanziCard("\xE4\xB8\x81", 3) + "</stack>\n");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(WjContents(w).find(word), std::string::npos) << WjContents(w);
    // A question of two characters is asked as the word itself, and Space shows the dictionary's
    // text as the answer, or the notice that there is no entry.
    Key(' ');
    std::string page = WjContents(w);
    EXPECT_NE(page.find("Did you answer correctly?"), std::string::npos) << page;
    EXPECT_NE(page.find(shown), std::string::npos) << page;
    WjModified(w, OPT_CLEAR);
    VVCloseAsking(WjVindo(w), 0, 0);
  }
}

}  // namespace
