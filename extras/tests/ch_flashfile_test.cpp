// SPDX-License-Identifier: GPL-3.0-or-later
// The classic flashcard file: creation from the Flashcards page, the checks
// that refuse damaged or hostile files, pile repair after the owner question.
#include <gtest/gtest.h>

#include "extras/tests/flash_fixture.h"
#include "windows/ch_click.h"
#include "windows/ch_rover.h"

namespace {

// Drives the classic flashcard file through the program's own commands, on files built from a
// FlashFileSpec, patched by hand or created from the Flashcards page. A test prepares the file and
// any scripted panel or dialog answer, opens the file, then compares the window, the piles and the
// bytes on disk. Scripted answers have to be in place beforehand, because the question comes up
// inside the call that opens or creates the file. Files are opened again after a close to tell
// what was written from what is merely in memory.
class FlashFileTest : public FlashTest {
 protected:
  // Sends one key per byte, so the text has to be ASCII. The closing 13 accepts the dialog, after
  // which the next one may already be open.
  static void Type(const std::string &text) {
    for (unsigned char c : text) DialogSendKey(c);
    DialogSendKey(13);
  }
};

TEST_F(FlashFileTest, TheFlashcardsMenuCreatesANewFileOfTheFixedLayout) {
  DoMenuCommand(nullptr, 7);
  Wenjian *start = VVWenjian(VVCurrent());
  ASSERT_NE(start, nullptr);
  EXPECT_STREQ(WjTitle(start), "Flashcards");
  Click(start, "<qov cmd='splash c'/>");
  ASSERT_TRUE(RoverIsOpen());
  Type("Lin");
  ASSERT_TRUE(RoverIsOpen());  // the score unit
  // Accepting the unit leads straight to the save panel, so its answer is scripted first. The path
  // has no extension; the file is found as lin.kivarofc.
  HeadlessScriptSaveFile(Path("lin"), 0);
  Type("flowers");
  ASSERT_EQ(FlashWindow(), start);
  EXPECT_EQ(UUGetKind(start), 15u);
  EXPECT_EQ(Lines(start)[0], "Dear Lin,");

  std::string bytes = ReadBytes(Path("lin.kivarofc"));
  ASSERT_EQ(bytes.size(), (size_t)FLASH_NEW_FILE_SIZE);
  // A chunk's length counts what follows the length field: 4 + 252 puts the next length at 256,
  // 256 + 4 + 504 = 760 plus the 4-byte tag gives 764, and 764 + 4 + 41808 = 42576. The last
  // chunk's 4 covers just its CARD tag, so a new file has no card records.
  EXPECT_EQ(GetU32(bytes, 0), 252u);
  EXPECT_EQ(bytes.substr(4, 4), "LING");
  EXPECT_EQ(bytes.substr(8, 4), std::string("Lin\0", 4));
  EXPECT_EQ(bytes.substr(58, 8), std::string("flowers\0", 8));
  EXPECT_EQ(GetU32(bytes, 126), 1700000000u);
  EXPECT_EQ((uint8_t)bytes[178], 12);
  EXPECT_EQ(GetU32(bytes, 256), 504u);
  EXPECT_EQ(GetU32(bytes, 764), 41808u);
  EXPECT_EQ(GetU32(bytes, 42576), 4u);
  EXPECT_EQ(bytes.substr(42580, 4), "CARD");

  // A second file cannot be created or opened while this one is open.
  FlashFileSpec other;
  WriteBytes(Path("other.kivarofc"), BuildFlashFile(other));
  OpenFile(Path("other.kivarofc").c_str(), 0, -1);
  EXPECT_EQ(FlashWindow(), start);
  EXPECT_EQ(FlashHeaderNow()->owner, std::string("Lin"));
}

TEST_F(FlashFileTest, CreationCancelledLeavesNoFlashcardWindowAndAnExistingFileWhole) {
  WriteBytes(Path("lin.kivarofc"), "keep me");
  DoMenuCommand(nullptr, 7);
  Wenjian *start = VVWenjian(VVCurrent());
  Click(start, "<qov cmd='splash c'/>");
  Type("Lin");
  // The empty path cancels the panel at the last step, after both names were accepted.
  HeadlessScriptSaveFile(std::nullopt, 0);
  Type("points");
  EXPECT_EQ(FlashWindow(), nullptr);
  EXPECT_EQ(ReadBytes(Path("lin.kivarofc")), "keep me");
}

TEST_F(FlashFileTest, DamagedOrHostileHeadersAreRefused) {
  struct Case {
    const char *name;
    void (*alter)(FlashFileSpec *);
  } cases[] = {
      {"byte 122 not 0", [](FlashFileSpec *f) { f->byte122 = 1; }},
      {"record size 11", [](FlashFileSpec *f) { f->recordSize = 11; }},
      {"header length 176", [](FlashFileSpec *f) { f->headerLength = 176; }},
      {"CARD before INDX", [](FlashFileSpec *f) { f->cardBeforeIndex = true; }},
      {"new count 200", [](FlashFileSpec *f) { f->newCountOverride = 200; }},
      {"phase 4", [](FlashFileSpec *f) { f->phaseOverride = 4; }},
      {"soon count 251", [](FlashFileSpec *f) { f->soonCountOverride = 251; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FlashFileSpec spec;
    spec.AddCards(3, 0);
    spec.Pile(0, {1, 2, 3});
    // One field is changed in a file that is otherwise well formed, so a refusal can be put down
    // to that field.
    c.alter(&spec);
    ShowReports();
    int windows = 0;
    // Windows are counted before and after, since a refused file must not leave a half-opened
    // window behind.
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) windows++;
    EXPECT_EQ(OpenSpec(spec), nullptr);
    EXPECT_TRUE(Reported("Unable to read flashcard file"));
    int after = 0;
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) after++;
    EXPECT_EQ(after, windows);
  }
}

TEST_F(FlashFileTest, SharedAndLostCardsAreRepairedIntoThePiles) {
  FlashFileSpec spec;
  spec.AddCards(6, 0);
  spec.Pile(0, {1, 2, 3});
  spec.heads[1] = 4;
  // The array counts from 0 and the links from 1, so cards[3] is card 4.
  spec.cards[3].next = 3;  // 3 is also in pile 0: pile 1 is cut before it
  spec.heads[2] = 5;       // 5 alone; 6 is in no pile
  ASSERT_NE(OpenSpec(spec), nullptr);
  EXPECT_TRUE(Shown("File has been repaired"));
  EXPECT_EQ(Pile(0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Pile(1), (std::vector<int>{4}));
  EXPECT_EQ(Pile(2), (std::vector<int>{5}));
  EXPECT_EQ(Pile(3), (std::vector<int>{6}));  // the shortest (empty) pile
  EXPECT_TRUE(FlashCheckPiles(10));
  // The repair is on disk: a second open finds nothing to repair.
  FlashClose();
  // Without the reset, the message from the first opening could still count as shown.
  HeadlessReset();
  OpenFile(Path().c_str(), 0, -1);
  ASSERT_NE(FlashWindow(), nullptr);
  EXPECT_FALSE(Shown("File has been repaired"));
}

TEST_F(FlashFileTest, AnotherStudentsNoShowsTheOwnerAndLeavesTheFileAsItWas) {
  FlashFileSpec spec;
  spec.owner = "Mei";
  spec.AddCards(3, 0);
  spec.Pile(0, {1, 2});  // card 3 is lost: a repair would be written
  std::string bytes = BuildFlashFile(spec);
  WriteBytes(Path(), bytes);
  // The lost card makes this test meaningful: a repair made before the owner's answer would change
  // the bytes compared below.
  DialogScriptKey('N');
  OpenFile(Path().c_str(), 0, -1);
  EXPECT_EQ(FlashWindow(), nullptr);
  EXPECT_TRUE(Shown("This flashcard file is only for its owner,"));
  EXPECT_TRUE(Shown("Mei"));
  EXPECT_EQ(ReadBytes(Path()), bytes);

  DialogScriptKey('Y');
  OpenFile(Path().c_str(), 0, -1);
  ASSERT_NE(FlashWindow(), nullptr);
  EXPECT_STREQ(WjTitle(FlashWindow()), "Mei");
  // With the owner's yes the same file is repaired, which shows that the unchanged bytes above
  // came from the answer and not from a file with nothing to mend.
  EXPECT_NE(ReadBytes(Path()), bytes);
}

TEST_F(FlashFileTest, IndexEntriesPastTheCardsOrForAnotherCharacterAreNoCard) {
  FlashFileSpec spec;
  spec.AddCards(9, 0);
  spec.Pile(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::string bytes = BuildFlashFile(spec);
  // The index entries start after the 256-byte header chunk, the next chunk's 508 bytes and 8
  // bytes of length and tag, at 772. An entry is two bytes, high byte first, counted from U+4E00:
  // U+4F00 is 0x100 entries in, at 772 + 512 = 1284.
  size_t index = 256 + 508 + 8;
  bytes[index + 2 * 0x100] = 0x30;  // U+4F00 names card 0x3000 of 9
  bytes[index + 2 * 0x101 + 1] = 2;  // U+4F01 names the card of U+4E01
  WriteBytes(Path(), bytes);
  OpenFile(Path().c_str(), 0, -1);
  ASSERT_NE(FlashWindow(), nullptr);
  EXPECT_EQ(FlashCardNumber(0x4E01), 2);
  EXPECT_EQ(FlashCardNumber(0x4F00), 0);
  // Card 2 exists, but it belongs to U+4E01, so an entry in range is not enough: the card must be
  // for the character asked about.
  EXPECT_EQ(FlashCardNumber(0x4F01), 0);
  EXPECT_EQ(FlashCardNumber(0x4DFF), 0);
  // A hold of such a character changes nothing.
  FlashDoCommand(FlashWindow(), "H\xE4\xBC\x80");  // U+4F00
  EXPECT_EQ(FlashOnHoldCount(), 0);
  // Equal bytes also show that opening the file left the odd index entries as they were.
  EXPECT_EQ(ReadBytes(Path()), bytes);
}

}  // namespace
