// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "shell/headless/headless.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_show_line.h"

namespace {

// Answers dialogs without a user. A question blocks in a modal loop, so its test first queues a
// script that runs inside the next loop, sends keys and records what it saw. Status, progress,
// search, pop-up and colour boxes do not block, so tests drive those directly, moving the clock by
// hand where a delay matters. There is one dialog at a time and its state is shared, as are the
// colours and pending reports, so the fixture resets them on both sides of each test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    ColorResetDefaults();
  }
  void TearDown() override {
    HeadlessReset();
    ColorResetDefaults();
    ErrResetForTest();
  }
};

// What a scripted run saw: the answer after the keys, and whether the
// dialog was still up.
struct Seen {
  // 0 means that no key has answered yet.
  uint32_t result = 0;
  bool upAfter = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// Types the keys into the next modal dialog; records what it saw after the
// last key, then cancels if the dialog is still up so the run ends.
void Script(std::vector<uint32_t> keys, Seen *seen) {
  // The keys are captured by value because Script returns before the dialog opens. `seen` is only
  // pointed to and must outlive the question.
  HeadlessScriptModal([keys, seen](OsWin) {
    // The frame is read before any key is sent, as an answering key may close the dialog.
    DialogGetFrame(&seen->x, &seen->y, &seen->width, &seen->height);
    for (uint32_t key : keys) DialogSendKey(key);
    seen->result = DialogResult();
    // A dialog counts as still up only if its modal loop has not been stopped either: an answer
    // stops the loop first.
    seen->upAfter = DialogIsUp() && !HeadlessModalRuns().back().stopped;
    if (seen->upAfter) DialogCancel();
  });
}

TEST_F(DialogTest, TypedKeysAnswerTheQuestions) {
  struct Case {
    const char *name;
    // The lambdas capture nothing, so they convert to plain function pointers and the table can
    // hold questions with different arguments.
    uint32_t (*ask)();
    uint32_t key;
    uint32_t answer;
  } cases[] = {
      {"N answers No", [] { return DialogAskYesNoCancel(nullptr, "Keep it?", nullptr); }, 'N', 110},
      {"Escape cancels a yes/no question",
       [] { return DialogAskYesNoCancel(nullptr, "Keep it?", nullptr); }, 27, 27},
      {"S saves", [] { return DialogAskSave(nullptr, "Save changes?"); }, 'S', 115},
      {"Command-D discards", [] { return DialogAskSave(nullptr, "Save changes?"); }, KVCmd(731),
       33},
      {"the close command cancels", [] { return DialogAskSave(nullptr, "Save?"); }, KVCmd(13), 27},
      {"t tests an import", [] { return DialogAskImport(nullptr, "Import?", "x"); }, 't', 116},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    Script({c.key}, &seen);
    EXPECT_EQ(c.ask(), c.answer);
    EXPECT_FALSE(seen.upAfter);
    // An answered question leaves nothing behind, neither an open dialog nor a window handle.
    EXPECT_FALSE(DialogIsUp());
    EXPECT_EQ(DialogOsWin(), OSWIN_NULL);
  }
}

TEST_F(DialogTest, EscapeAnswersAOneButtonMessage) {
  Seen seen;
  Script({27}, &seen);
  // The caller gets 1 even though the key recorded was Escape: closing a message that has one
  // button counts as its answer.
  EXPECT_EQ(DialogShowMessage(nullptr, "Done.", nullptr, 0), 1);
  EXPECT_EQ(seen.result, 27u);
  EXPECT_FALSE(seen.upAfter);
}

TEST_F(DialogTest, ReturnMatchesNothingInTheSaveQuestion) {
  Seen seen;
  // 13 is Return. The save question has no default for it, so the result stays 0 and the dialog
  // stays up until Script cancels it, which gives the 27.
  Script({13}, &seen);
  EXPECT_EQ(DialogAskSave(nullptr, "Save changes?"), 27u);  // cancelled afterwards
  EXPECT_TRUE(seen.upAfter);
  EXPECT_EQ(seen.result, 0u);
}

TEST_F(DialogTest, OkQuestionsAnswerKvOkOnlyForReturn) {
  DialogResetScriptForTest();
  // Keys queued here are tried before the modal loop starts. Return answers at once, while "x"
  // does not, so that question goes on into the loop.
  DialogScriptKey(13);
  EXPECT_EQ(DialogAskOK("Go on?"), KV_OK);
  DialogScriptKey('x');  // answers nothing: the modal loop goes on
  EXPECT_EQ(DialogAskOK("Go on?"), KV_NOT_OK);
  EXPECT_EQ(DialogAskOK("Nobody answers"), KV_NOT_OK);  // unscripted: Escape
  // Counts all three questions, although only two of them got as far as the loop.
  EXPECT_EQ(DialogResetScriptForTest(), 3);
  EXPECT_EQ(HeadlessMessages().size(), 2u);  // the two that reached the loop
}

TEST_F(DialogTest, MessageSizeFollowsItsTexts) {
  // A line 1 that measures exactly 500 pixels in the dialog's row: some
  // full-width characters and spaces of 8, whatever the font's advance.
  DialogMessage("make the dialog's drawing context");
  // The message above was shown only to create this drawing context, which outlasts the dialog and
  // is needed for measuring.
  ASSERT_NE(DialogDisco(), nullptr);
  // Measures with markup switched on and off again afterwards, and cuts the width down to whole
  // pixels.
  auto width = [](const std::string &text) {
    DialogDisco()->markupOn = 1;
    double w = ParsedStringWidth(DialogDisco(), text.c_str());
    DialogDisco()->markupOn = 0;
    return static_cast<int>(w);
  };
  const std::string zhong = "\xE4\xB8\xAD";
  int cell = width(zhong), space = width(" ");
  ASSERT_GT(cell, 0);
  ASSERT_EQ(space, 8);
  std::string line;
  // Looks for a number of full-width characters that leaves a multiple of 8 for the spaces. None
  // at all leaves 500, which is 4 over; with a cell of 20, one character leaves 480, or 60 spaces.
  // If no number fits, the line stays empty and the assertion below ends the test.
  for (int k = 0; k * cell <= 500 && line.empty(); k++) {
    if ((500 - k * cell) % space) continue;
    for (int i = 0; i < k; i++) line += zhong;
    line += std::string((500 - k * cell) / space, ' ');
  }
  ASSERT_EQ(width(line), 500);
  Seen one, two;
  Script({27}, &one);
  DialogMessage(line.c_str());
  // The text's 500 pixels plus 32 for the two sides.
  EXPECT_EQ(one.width, 532);
  EXPECT_EQ(one.height, 105);

  Script({27}, &two);
  // Starts at -1 so that the 0 checked below must have been written by the dialog, even though
  // Escape closed it.
  int stop = -1;
  DialogMessageWithStop(line.c_str(), "second", &stop);
  EXPECT_EQ(two.height, 165);
  EXPECT_EQ(stop, 0);

  Seen narrow;
  Script({27}, &narrow);
  DialogMessage("Hi");
  // A short text does not shrink the box below 360 pixels.
  EXPECT_EQ(narrow.width, 360);
}

TEST_F(DialogTest, PendingReportsGoThroughTheDialog) {
  ReportErrorText("first");
  EXPECT_EQ(HeadlessShowPendingReports(), std::vector<std::string>{"Error:|first"});
  ASSERT_EQ(HeadlessModalRuns().size(), 1u);
  EXPECT_EQ(HeadlessModalRuns()[0].osWin, HeadlessModalRuns()[0].osWin);
  EXPECT_TRUE(HeadlessMessages().back().withStop);
  EXPECT_FALSE(DialogIsUp());

  // Ticking the check box stops that kind of report for the session.
  HeadlessSetStopAnswer(1);
  ReportErrorText("second");
  EXPECT_EQ(HeadlessShowPendingReports().size(), 1u);
  ReportErrorText("third");
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(DialogTest, CheckBoxStateIsReturned) {
  // Ticks the box and then presses Return, in that order, because the state is read when the
  // dialog closes.
  HeadlessScriptModal([](OsWin) {
    DialogCheckState(OPT_SET);
    DialogSendKey(13);
  });
  int stop = 0;
  EXPECT_EQ(DialogMessageWithStop("a", "b", &stop), 1);
  EXPECT_EQ(stop, 1);
}

TEST_F(DialogTest, AStatusBoxReplacesTheLastOneWithoutAnswer) {
  DialogStatus(nullptr, "Saving a...");
  OsWin first = DialogOsWin();
  ASSERT_NE(first, OSWIN_NULL);
  EXPECT_TRUE(HeadlessWindowGet(first)->visible);
  DialogSavingStatus(nullptr, "b");
  // The first handle no longer finds a window: the old box is destroyed, not reused with a new
  // text.
  EXPECT_EQ(HeadlessWindowGet(first), nullptr);
  EXPECT_STREQ(DialogLine1(), "Saving b...");
  EXPECT_TRUE(HeadlessModalRuns().empty());
  DialogSavingDone();
  EXPECT_EQ(DialogOsWin(), OSWIN_NULL);
  EXPECT_EQ(DialogKind(), 0u);
}

TEST_F(DialogTest, MenusAreOffWhileADialogIsUp) {
  // The first check has to run inside the script, as the modal loop does not return until the
  // dialog is gone.
  HeadlessScriptModal([](OsWin) {
    EXPECT_FALSE(HeadlessMenuEnabled(0));
    DialogCancel();
  });
  DialogMessage("x");
  EXPECT_TRUE(HeadlessMenuEnabled(0));
}

// ---- the progress box -----------------------------------------------------------------------

std::vector<std::string> drawnTexts;
// Keeps only the cells that were drawn, and takes each text by its length, not up to a NUL.
void RecordTexts(void *, const MarkupDrawEvent *e) {
  if (e->what == MARKUP_DREW_CELL) drawnTexts.push_back(std::string(e->text, e->length));
}

// Draws the dialog into its headless window and answers the row of pixels
// through the middle of the progress bar.
std::vector<uint32_t> DrawAndReadBarRow() {
  const HeadlessWindow *w = HeadlessWindowGet(DialogOsWin());
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  cairo_t *cr = cairo_create(w->surface);
  DiscoBeginDraw(DialogDisco(), cr, nullptr);
  drawnTexts.clear();
  // Recording is on only around the draw, so drawnTexts holds the text of this one picture.
  MarkupSetDrawRecorderForTest(RecordTexts, nullptr);
  DialogDraw();
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  DiscoEndDraw(DialogDisco());
  cairo_destroy(cr);
  // Cairo may hold back drawing, so the surface is flushed before its pixels are read directly.
  cairo_surface_flush(w->surface);
  const unsigned char *data = cairo_image_surface_get_data(w->surface);
  int stride = cairo_image_surface_get_stride(w->surface);
  std::vector<uint32_t> row;
  // The stride is in bytes, so row 64 is found on the byte pointer before the cast to pixels. The
  // mask below drops the top byte and leaves plain RGB.
  const uint32_t *px = reinterpret_cast<const uint32_t *>(data + stride * 64);
  for (int x = 0; x < cairo_image_surface_get_width(w->surface); x++) row.push_back(px[x] & 0xFFFFFF);
  return row;
}

// Text may be drawn in several pieces, so they are joined before a search for a phrase such as
// "40%".
std::string Joined(const std::vector<std::string> &texts) {
  std::string all;
  for (const std::string &t : texts) all += t;
  return all;
}

TEST_F(DialogTest, ProgressBoxShowsAfterASecondWithItsValue) {
  HeadlessSetClockMs(10000);
  DialogProgressOpen(nullptr, "Sorting lines");
  OsWin w = DialogOsWin();
  ASSERT_NE(w, OSWIN_NULL);
  EXPECT_FALSE(HeadlessWindowGet(w)->visible);
  DialogProgressSet(40);
  EXPECT_FALSE(HeadlessWindowGet(w)->visible);  // too early
  // Exactly one second is enough: the next known value shows the box, but an unknown one does not.
  HeadlessAdvanceClockMs(1000);
  DialogProgressSet(DIALOG_PROGRESS_UNKNOWN);
  EXPECT_FALSE(HeadlessWindowGet(w)->visible);  // unknown never shows it
  DialogProgressSet(40);
  EXPECT_TRUE(HeadlessWindowGet(w)->visible);

  *DialogColorSlot(3) = 0x0000FF;  // highlight background: the done part
  *DialogColorSlot(2) = 0xFF0000;  // highlight foreground: the rest
  // The done part and the rest now have pure colours of their own, so counting pixels measures
  // each part of the bar.
  std::vector<uint32_t> row = DrawAndReadBarRow();
  ASSERT_GE(row.size(), 310u);
  int done = 0, rest = 0;
  for (uint32_t p : row) {
    if (p == 0x0000FF) done++;
    if (p == 0xFF0000) rest++;
  }
  // The bar is 236 pixels wide: 40 percent is 94.4, cut to 94, and the remaining 142 are the rest.
  EXPECT_EQ(done, 94);
  EXPECT_EQ(rest, 236 - 94);
  EXPECT_EQ(row[66], 0x0000FFu);
  EXPECT_NE(Joined(drawnTexts).find("40%"), std::string::npos);
  EXPECT_NE(Joined(drawnTexts).find("Sorting lines"), std::string::npos);

  // Unknown progress draws no bar and no percentage.
  DialogProgressSet(DIALOG_PROGRESS_UNKNOWN);
  row = DrawAndReadBarRow();
  for (uint32_t p : row) EXPECT_NE(p, 0x0000FFu);
  EXPECT_EQ(Joined(drawnTexts).find('%'), std::string::npos);
  DialogProgressDone();
  EXPECT_EQ(HeadlessWindowGet(w), nullptr);
}

TEST_F(DialogTest, EscapeInTheProgressBoxSetsTheStopAnswer) {
  DialogProgressOpen(nullptr, "Working");
  DialogBeginJobEvent();
  DialogSendKey('q');
  EXPECT_FALSE(DialogHasResult());
  DialogSendKey(27);
  // The key only stores the answer for the job to find.
  EXPECT_EQ(DialogResult(), 27u);
  EXPECT_TRUE(DialogIsUp());  // the job runner closes it, not the key
}

// A search box is made hidden, as the progress box: a search that ends
// within a second shows none; after it, the next count or turn of the
// job's poll shows it.
TEST_F(DialogTest, SearchBoxNeedsASubWindowAndShowsAfterASecond) {
  // Given no window, the call opens nothing and leaves an error report instead.
  DialogSearchOpen(nullptr, "x", 0);
  EXPECT_FALSE(DialogIsUp());
  EXPECT_EQ(HeadlessShowPendingReports(), std::vector<std::string>{"Error:|DialogSearchOpen v"});
  HeadlessSetClockMs(10000);
  DialogSearchFilesOpen(nullptr, "x");
  EXPECT_EQ(DialogKind(), DIALOG_KIND_PREPARE_SEARCH);
  EXPECT_FALSE(HeadlessWindowGet(DialogOsWin())->visible);
  // A count and a turn of the poll are both tried before the delay is over, because either could
  // show the box later.
  DialogSearchSetCount(3);
  DialogSearchTurn();
  EXPECT_FALSE(HeadlessWindowGet(DialogOsWin())->visible) << "too early";
  HeadlessAdvanceClockMs(DIALOG_PROGRESS_DELAY_MS);
  DialogSearchSetCount(4);
  EXPECT_TRUE(HeadlessWindowGet(DialogOsWin())->visible);
  DialogRestoreAfterCount();
  // The second box measures its delay from its own opening, so the clock is set afresh before it
  // is made.
  HeadlessSetClockMs(20000);
  DialogSearchFilesOpen(nullptr, "x");
  HeadlessAdvanceClockMs(DIALOG_PROGRESS_DELAY_MS);
  DialogSearchTurn();  // a turn of the poll with no new count
  EXPECT_TRUE(HeadlessWindowGet(DialogOsWin())->visible);
  DialogRestoreAfterCount();
}

// ---- pop-up choice, colours, the small box ---------------------------------------------------

std::vector<int> chosen;
void Chosen(uint16_t index, KivaroEvent *, int *) { chosen.push_back(index); }

TEST_F(DialogTest, PopupChoiceCallsOnceOnOkAndNeverOnCancel) {
  const char *titles[] = {"one", "two", "three"};
  chosen.clear();
  DialogChoosePopup("Pick:", 3, titles, 0, Chosen);
  ASSERT_EQ(DialogKind(), DIALOG_KIND_POPUP);
  ASSERT_EQ(HeadlessPopupButtons().size(), 1u);
  EXPECT_EQ(HeadlessPopupButtons()[0].titles.size(), 3u);
  EXPECT_EQ(HeadlessPopupButtons()[0].x, 16);
  EXPECT_TRUE(HeadlessModalRuns().empty());  // nothing waits
  // Selecting an entry only notes it. The callback waits for Return, so the cancel below drops the
  // choice.
  HeadlessSelectPopup(1);
  DialogCancel();
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(DialogIsUp());

  DialogChoosePopup("Pick:", 3, titles, 0, Chosen);
  HeadlessSelectPopup(2);
  DialogSendKey(13);
  EXPECT_EQ(chosen, std::vector<int>{2});
  EXPECT_FALSE(DialogIsUp());
  DialogSendKey(13);  // nothing up any more
  EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(DialogTest, ChosenColourIsEveryWindowsHighlightAtOnce) {
  DialogChooseColors();
  ASSERT_EQ(DialogKind(), DIALOG_KIND_COLORS);
  EXPECT_STREQ(DialogCheckText(), "3D Shading");
  // The pointer is taken before the colour is chosen, so reading through it shows that the shared
  // pair itself changed and not a copy.
  KVColorPair *highlight = ColorGetHighlight();
  ColorSwatchChosen(0x123456, 3);
  EXPECT_EQ(highlight->bg, 0x123456u);
  EXPECT_EQ(*DialogColorSlot(3), 0x123456u);
  EXPECT_EQ(DialogColorSlot(6), nullptr);
  // The box must also ask to be redrawn, or it would go on showing the old colour.
  EXPECT_FALSE(HeadlessTakeInvalidations(DialogOsWin()).empty());
  DialogSendKey(13);  // Close
  EXPECT_FALSE(DialogIsUp());
}

TEST_F(DialogTest, SmallBoxStandsAboveOrBelowThePoint) {
  OsWin doc = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 0, 0, 800, 600);
  HeadlessSetDocumentWindow(doc);
  Disco *owner = DiscoNew(ColorGetNormal(), 38);
  owner->osWin = doc;
  DiscoSetTextX(owner, 10, 780);
  // Away from the edge the box starts 38 right of the point, 100 to 138, and in the upper half
  // also 38 below it. At x 700 it would pass the text's right limit of 780, so it is moved left to
  // 510.
  struct Case {
    double x, y;
    int boxX, boxY;
  } cases[] = {
      {100, 500, 138, 334},  // lower half: above the point
      {100, 100, 138, 138},  // upper half: below it
      {700, 500, 510, 334},  // near the right edge: ends at the text's right
  };
  for (const Case &c : cases) {
    DialogPopupNearInfo info = {"ma", owner, c.x, c.y, 0x5417, 1, 2, 0, 1};
    DialogPopupNear(&info);
    int x, y;
    DialogGetFrame(&x, &y, nullptr, nullptr);
    EXPECT_EQ(y, c.boxY) << c.y;
    EXPECT_EQ(x, c.boxX) << c.x;
    EXPECT_EQ(DialogKind(), DIALOG_KIND_SMALL_BOX);
    EXPECT_FALSE(HeadlessWindowGet(DialogOsWin())->movable);
  }
  // The box refers to its owner, so it is closed before the owner is freed.
  DialogRestore(0);
  DiscoFree(owner);
}

}  // namespace
