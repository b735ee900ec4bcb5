// SPDX-License-Identifier: GPL-3.0-or-later
// Classic flashcard files made byte by byte for tests, independent of the
// program's own writer, and a window fixture that opens them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "documents/tests/documents_fixture.h"
#include "extras/ch_flash.h"
#include "shell/common/ch_dispatch.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "windows/ch_click.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_uucmd.h"

// Builds flashcard files from plain descriptions and opens them in a window for tests. A
// FlashFileSpec holds the header fields, the character lists and the cards; BuildFlashFile turns
// it into big-endian blocks, each with a length and a tag, and OpenSpec writes the bytes to the
// test folder and opens them. The dictionary helpers make the entries that look-ups need and leave
// the tree pool running until ForgetFlashZidian. The other fixture methods send keys and clicks to
// the window and read back its text, piles and scores.
struct FlashCardSpec {
  uint32_t character;
  int score = 0;
  int flags = 0;
  int next = 0;
};

struct FlashFileSpec {
  std::string owner = "Anonymous", unit = "points";
  int phase = 0, inCycle = 0, remaining = 0, flags = 0;
  std::vector<uint16_t> newChars;
  std::vector<uint16_t> soon;
  // With -1 the value comes from the lists or from phase; 0 or more is written as given, so a file
  // can hold a count that disagrees with its list.
  int newCountOverride = -1, soonCountOverride = -1, phaseOverride = -1;
  uint16_t heads[4] = {0, 0, 0, 0}, marks[4] = {0, 0, 0, 0};
  std::vector<FlashCardSpec> cards;
  // Counts the bytes after the length field itself, so 252 makes a header block of 256 bytes.
  uint32_t headerLength = 252;
  uint8_t byte122 = 0, recordSize = 12;
  bool cardBeforeIndex = false;

  // Makes cards (numbers from 1) a pile in the order given.
  void Pile(int p, const std::vector<int> &numbers) {
    // For {3, 1, 2} the head is 3, card 3 leads to 1, 1 to 2, and 2 holds 0, the end. The cards
    // must have been added before, and as a card has a single next field it can be in one pile at
    // a time.
    heads[p] = numbers.empty() ? 0 : (uint16_t)numbers[0];
    for (size_t i = 0; i < numbers.size(); i++)
      cards[(size_t)numbers[i] - 1].next = i + 1 < numbers.size() ? numbers[i + 1] : 0;
  }
  // n cards of consecutive characters from U+4E00 + first.
  void AddCards(int n, int score, uint32_t first = 0) {
    // The offset is the current number of cards, so a second call goes on where the first ended;
    // with three cards present and first = 10, the next character is U+4E0D.
    for (int i = 0; i < n; i++) cards.push_back({0x4E00 + first + (uint32_t)cards.size(), score});
  }
};

// High byte first; bits above the low 16 are dropped.
inline void PutU16(std::string *s, uint32_t v) {
  s->push_back((char)(v >> 8));
  s->push_back((char)(v & 0xFF));
}
inline void PutU32(std::string *s, uint32_t v) {
  PutU16(s, v >> 16);
  PutU16(s, v & 0xFFFF);
}
inline uint32_t GetU32(const std::string &s, size_t at) {
  // The bytes go through uint8_t because a signed char of 0x80 or more would spread its sign over
  // the higher bytes.
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}
inline uint16_t GetU16(const std::string &s, size_t at) {
  return (uint16_t)((uint8_t)s[at] << 8 | (uint8_t)s[at + 1]);
}

inline std::string BuildFlashFile(const FlashFileSpec &f) {
  std::string out;
  PutU32(&out, f.headerLength);
  out += "LING";
  std::string owner = f.owner, unit = f.unit;
  // Pads with nulls or cuts to the fixed width; with the 8 bytes before them, the two texts end at
  // offset 122, where byte122 goes.
  owner.resize(50, '\0');
  unit.resize(64, '\0');
  out += owner + unit;
  out.push_back((char)f.byte122);
  out.push_back(0);
  PutU16(&out, (uint32_t)f.cards.size());
  PutU32(&out, 1000000000);
  PutU32(&out, f.inCycle ? 1 : 0);
  for (uint16_t h : f.heads) PutU16(&out, h);
  for (uint16_t m : f.marks) PutU16(&out, m);
  // Twelve slots are written whatever the list's size; a longer list is cut here, though its count
  // byte still gives the full size.
  for (int i = 0; i < 12; i++) PutU16(&out, i < (int)f.newChars.size() ? f.newChars[(size_t)i] : 0);
  out.push_back((char)(f.soonCountOverride >= 0 ? f.soonCountOverride : (int)f.soon.size()));
  out.push_back((char)(f.newCountOverride >= 0 ? f.newCountOverride : (int)f.newChars.size()));
  out.push_back((char)f.inCycle);
  out.push_back((char)(f.phaseOverride >= 0 ? f.phaseOverride : f.phase));
  out.push_back((char)f.recordSize);
  out.push_back((char)f.remaining);
  out.push_back((char)f.flags);
  // The fields end at 181 bytes and nulls fill the rest; a headerLength below 177 would cut fields
  // off.
  out.resize(f.headerLength + 4, '\0');
  std::string soon;
  // The tag's 4 bytes plus 250 characters of 2 bytes.
  PutU32(&soon, 504);
  soon += "SOON";
  for (int i = 0; i < 250; i++) PutU16(&soon, i < (int)f.soon.size() ? f.soon[(size_t)i] : 0);
  std::string index;
  // 4 bytes of tag plus 20902 entries of 2 bytes, one for each code point from U+4E00 to U+9FA5.
  PutU32(&index, 41808);
  index += "INDX";
  std::vector<uint16_t> entries(20902, 0);
  // Holds card numbers from 1, with 0 for no card. A character outside the range would write past
  // the table, and of two cards with the same character the later one wins.
  for (size_t n = 0; n < f.cards.size(); n++) entries[f.cards[n].character - 0x4E00] = (uint16_t)(n + 1);
  for (uint16_t e : entries) PutU16(&index, e);
  std::string cards;
  PutU32(&cards, (uint32_t)f.cards.size() * f.recordSize + 4);
  cards += "CARD";
  for (const FlashCardSpec &c : f.cards) {
    std::string r;
    PutU32(&r, 1000000000);
    PutU16(&r, c.character);
    PutU16(&r, (uint32_t)c.next);
    r.push_back((char)c.score);
    r.push_back((char)c.flags);
    // The fields take 10 bytes, so the usual size of 12 adds two nulls.
    r.resize(f.recordSize, '\0');
    cards += r;
  }
  return f.cardBeforeIndex ? out + soon + cards + index : out + soon + index + cards;
}

// A zidian of the given entries in the library's K4DB folder, made through
// the dictionary writers; the tree pool runs until ForgetFlashZidian.
// A dictionary of the kind (CZY_ZIDIAN or CZY_CIDIAN) in the folder, made of
// the entry texts through the program's writers, ready for look-ups.
inline void MakeFlashDictionary(const std::filesystem::path &k4db, int kind, const std::vector<std::string> &entries) {
  TreeInitialize();
  std::string base = kind == CZY_CIDIAN ? "cidian" : "zidian";
  std::string data = (k4db / (base + ".kivarodb")).string(), index = (k4db / (base + ".kivarotree")).string();
  DbHeader header;
  DbHeaderNew(&header);
  FILE *file = nullptr;
  // A failed ASSERT returns from this helper alone; the calling test runs on unless it checks for
  // the failure.
  ASSERT_EQ(DictDataFileCreate(data.c_str(), &header, &file), KV_OK);
  fclose(file);
  TreeHandle *tree = TreeCreateDefault(index.c_str());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(DbHeaderStoreInTree(&header, tree), KV_OK);
  TreeClose(tree);
  // Mode r+b keeps the header just written, which w+b would wipe.
  file = fopen(data.c_str(), "r+b");
  tree = TreeOpenWrite(index.c_str());
  ASSERT_TRUE(file && tree);
  for (const std::string &entry : entries) {
    Wenjian *w = WjNew();
    WjAppendStr(w, entry.c_str());
    DictSaveRequest request;
    DictSaveRequestInit(&request, w, tree, file, kind);
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    if (kind == CZY_CIDIAN) {
      CiKeyRecord record;
      ASSERT_EQ(CiGatherKeys(&request, w, &record), KV_OK) << DictEntryErrorText() << " in " << entry;
      // The entry is saved between gathering its keys and indexing them, since the index keys need
      // its position in the data file.
      long position = DictSaveEntry(&request);
      ASSERT_GT(position, 0);
      ASSERT_EQ(CiIndexKeys(&record, position, &pair, more), KV_OK);
    } else {
      ZiKeyRecord record;
      ASSERT_EQ(ZiCheckEntry(w, nullptr, &record), KV_OK) << DictEntryErrorText() << " in " << entry;
      long position = DictSaveEntry(&request);
      ASSERT_GT(position, 0);
      ASSERT_EQ(ZiIndexKeys(&record, position, &pair, more), KV_OK);
    }
    ASSERT_EQ(DictUpdateIndexKeys(tree, &pair, nullptr, nullptr), KV_OK);
    DictKeyListFree(more);
    WjFree(w);
  }
  TreeClose(tree);
  fclose(file);
  // Both files are closed by now, so their contents are written out before the dictionaries are
  // looked up afresh.
  CZYResetForTest();
  ConfirmDictionaryIsUsable();
}
inline void MakeFlashZidian(const std::filesystem::path &k4db, const std::vector<std::string> &entries) {
  MakeFlashDictionary(k4db, CZY_ZIDIAN, entries);
}
inline void ForgetFlashZidian() {
  CZYResetForTest();
  TreeTerminate();
}

class FlashTest : public DocsTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so that it already holds there.
    withTables_ = false;
    DocsTest::SetUp();
    FlashResetForTest();
    UUInstallFillers();
    HeadlessSetWallClock(1700000000);
    // A fixed seed, like the fixed clock, makes each run draw the same random numbers.
    srand(7);
    // Reports of the dictionaries this fixture lacks would beep too.
    OptQuiet(OPT_SET);
  }
  void TearDown() override {
    FlashResetForTest();
    DispatchResetForTest();
    DocsTest::TearDown();
  }
  std::string Path(const char *name = "lin.kivarofc") { return (dir_ / name).string(); }
  Wenjian *OpenSpec(const FlashFileSpec &spec, const char *name = "lin.kivarofc") {
    WriteBytes(Path(name), BuildFlashFile(spec));
    OpenFile(Path(name).c_str(), 0, -1);
    return FlashWindow();
  }
  static void Key(uint32_t key) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, QiangOsWin(VVQiang(VVCurrent())));
    KESetKey(&e, key);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  // Selects the link in the window and clicks it.
  static void Click(Wenjian *w, const std::string &tag) {
    std::string text = WjContents(w);
    // Takes the first match, so a tag that occurs more than once needs enough of its text to be
    // unique.
    size_t at = text.find(tag);
    ASSERT_NE(at, std::string::npos) << tag << "\n" << text;
    VVSetCurrent(WjVindo(w));
    WjSetSel(w, (uint32_t)at, (uint32_t)(at + tag.size()));
    HandleClickOnCode(nullptr, 0);
  }
  static std::vector<std::string> Lines(Wenjian *w) {
    std::vector<std::string> lines;
    std::string text = WjContents(w), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    // Keeps a last line that has no newline, while a final newline adds no empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
  }
  static bool Has(Wenjian *w, const std::string &text) { return WjContents(w).find(text) != std::string::npos; }
  static bool Shown(const std::string &text) {
    for (const HeadlessMessage &m : HeadlessMessages())
      if (m.line1.find(text) != std::string::npos || m.line2.find(text) != std::string::npos) return true;
    return false;
  }
  // The pile's card numbers from its head.
  static std::vector<int> Pile(int p) {
    std::vector<int> cards;
    // The limit of 1000 ends the walk if the links form a loop.
    for (int n = FlashHeaderNow()->heads[p]; n && cards.size() < 1000; n = FlashNextOf(n)) cards.push_back(n);
    return cards;
  }
  static int Score(int n) {
    FlashRecord r{};
    FlashReadRecord(&r, n);
    return r.score;
  }
};
