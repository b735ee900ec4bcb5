// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "textmodel/ch_xmlout.h"
#include "dict/ch_homograph.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_zifreq.h"
#include "dict/tests/dict_fixture.h"

namespace {

// Checks how index keys are made from pinyin, characters, serial numbers and whole entries, and
// how they reach a tree. The early tests call the packers and key makers on small buffers and
// compare bytes; those on KeysTest put entry text into a Wenjian, have it checked or gathered into
// a record, and turn records into keys to store. In the layouts compared here the first byte is
// the key type and wider numbers follow high byte first. The serial prefix, its counter and the
// variant cache outlive a call, so the tests that use them set or reset them first.
std::vector<uint8_t> KeyBytes(const uint8_t *p, int n) { return std::vector<uint8_t>(p, p + (n > 0 ? n : 0)); }

// A failed unpacking comes back as "<fail>", which no ABC text can equal, so a comparison shows
// the failure instead of an empty string.
std::string Unpack(const uint8_t *key, int length, int *afterThird = nullptr) {
  char text[400];
  int n = CiUnpackAbcKey(text, key, length, sizeof text, afterThird);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "<fail>";
}

// The mark a pinyin look-up groups an item by: the single character after
// the last '.', or '{' when more follow.
char MarkOf(const std::string &abc) {
  // "zhongguo...12.z.z" gives 'z', while a last field of several letters, such as "yag", gives
  // '{'. Without a '.' rfind returns npos, npos + 1 wraps to 0, and the whole text counts as the
  // last field.
  std::string tail = abc.substr(abc.rfind('.') + 1);
  return tail.size() == 1 ? tail[0] : '{';
}

// ---- ABC keys ----------------------------------------------------------------------------------

TEST(AbcKey, ZhongguoPacksBitByBit) {
  // z 11110 h 01100 o 10011 n 10010 g 01011 g 01011 u 11001 o 10011
  // . 000 . 000 . 000  1 01  2 100  . 000  z 11110  . 000  z 11110  pad 00
  const uint8_t expected[] = {0x03, 0xF3, 0x27, 0x25, 0xAF, 0x33, 0x00, 0x30, 0x78, 0x78};
  uint8_t key[DICT_ABC_KEY_MAX];
  // Eight letters take 40 bits and three dots 9; the tones take 2 and 3 bits, and the last two
  // fields with their dots 16. That makes 70 bits, padded to 72, so nine bytes follow the type
  // byte.
  int n = CiPackAbcKey(key, "zhongguo...12.z.z", sizeof key);
  EXPECT_EQ(KeyBytes(key, n), KeyBytes(expected, sizeof expected));

  char pinyin[] = "Zh\xC5\x8Dnggu\xC3\xB3";  // Zhōngguó
  char abc[300];
  ASSERT_GT(PinyinToAbcText(pinyin, 0, abc, sizeof abc, nullptr), 0);
  EXPECT_STREQ(abc, "zhongguo...12.z.z");
  // PinyinToAbcText takes writable text and can cut tone-change marks out of it, so the second way
  // starts from a fresh copy.
  char again[] = "Zh\xC5\x8Dnggu\xC3\xB3";
  // Both arguments are evaluated before KeyBytes runs, so the key is filled by the time its bytes
  // are read.
  EXPECT_EQ(KeyBytes(key, CiMakePinyinKey(again, 0, key, sizeof key)), KeyBytes(expected, sizeof expected));
}

// Takes each pinyin through text, key and back. The fields after the tones hold letters again, so
// the unpacker must leave its tone codes at the right dot or the last field comes out wrong.
TEST(AbcKey, UnpackReadsLettersAfterTheToneField) {
  // Capitals and homograph fields hold letters: the marks look-ups group by.
  struct Case {
    const char *pinyin;
    int homograph;
    char mark;
  } cases[] = {
      {"Zh\xC5\x8Dnggu\xC3\xB3", 0, 'z'},   // Zhōngguó, no number
      {"h\xC7\x8Eo", -1, 'a'},              // hǎo*, an entry that must come first
      {"h\xC7\x8Eo", 1, 'b'},               // ¹hǎo
      {"n\xC7\x9A'\xC3\xA9r", 0, 'z'},      // nǚ'ér: ü and a syllable start
      {"ma", 0, 'z'},                       // neutral tone
      {"X\xC4\xAB'\xC4\x81n", 2, 'c'},      // Xī'ān with a capital
      {"l\xC7\x9C", 30, '{'},               // lǜ, a number of three letters
      {"sh\xC3\xA0ng4 b\xC4\x81n", 0, 'z'},
  };
  for (const Case &c : cases) {
    char pinyin[64];
    StrLCopy(pinyin, c.pinyin, sizeof pinyin);
    char abc[300];
    ASSERT_GT(PinyinToAbcText(pinyin, c.homograph, abc, sizeof abc, nullptr), 0) << c.pinyin;
    uint8_t key[DICT_ABC_KEY_MAX];
    int n = CiPackAbcKey(key, abc, sizeof key);
    ASSERT_GT(n, 1) << abc;
    int third = -2;
    std::string back = Unpack(key, n, &third);
    EXPECT_EQ(back, abc) << c.pinyin;
    EXPECT_EQ(MarkOf(back), c.mark) << abc;
    // Counts up to the character after the third dot, where the tone field begins: for
    // "zhongguo...12.z.z" the dots are at 8, 9 and 10, so the result is 11.
    size_t expectedThird = 0;
    for (int dots = 0; dots < 3; expectedThird++)
      if (abc[expectedThird] == '.') dots++;
    EXPECT_EQ(third, static_cast<int>(expectedThird)) << abc;
  }
}

// "a.....a" needs 5 + 15 + 5 = 25 bits and gets seven zero bits of padding. A dot is coded 000, so
// that padding looks like two more dots, which must not come back in the text.
TEST(AbcKey, BraceLettersAndPaddingRoundTrip) {
  for (const char *abc : {"a.....a", "ab...0.{.{", "zz...4.a.b", "x...01234.z.yab"}) {
    uint8_t key[DICT_ABC_KEY_MAX];
    int n = CiPackAbcKey(key, abc, sizeof key);
    ASSERT_GT(n, 1) << abc;
    EXPECT_EQ(Unpack(key, n), abc);
  }
}

// A search key made the general way: the whole ABC text, cut after its
// tone field, packed.  "" when there is none.
std::string GeneralSearchKey(const char *pinyin, std::string *abcText, size_t *leading, size_t *tones) {
  const char *p = pinyin;
  // Steps over a leading homograph number, so "2hao" is searched as "hao"; the number itself is
  // dropped.
  HeadwordHomographNumber(&p);
  char copy[CI_ABC_TEXT], abc[CI_ABC_TEXT];
  size_t n = strnlen(p, CI_ABC_TEXT - 1);
  memcpy(copy, p, n);
  copy[n] = 0;
  int toneField = -1;
  if (PinyinToAbcText(copy, 0, abc, CI_ABC_TEXT - 2, &toneField) <= 0 || toneField < 0) return "";
  char *toneEnd = strchr(abc + toneField, '.');
  if (!toneEnd) return "";
  // Replaces the rest after the tones by two dots, leaving out the capitals and the homograph
  // code: "hao...0..z" becomes "hao...0..". The old rest has two dots and at least the z of
  // homograph 0, so the shorter text fits. For "hao" the caller gets 6 as the start of the tones
  // and 1 as their count.
  strcpy(toneEnd, "..");
  uint8_t key[DICT_ABC_KEY_MAX];
  int length = CiPackAbcKey(key, abc, sizeof key);
  if (length <= 1) return "";
  *abcText = abc;
  *leading = (size_t)toneField;
  *tones = (size_t)(toneEnd - (abc + toneField));
  return std::string(reinterpret_cast<const char *>(key), (size_t)length);
}

TEST(AbcKey, SearchKeysOfPlainLettersAreTheGeneralOnes) {
  // Plain lowercase letters and separators take a shorter way than other
  // pinyin: both must give the same keys, also where the text runs out of
  // room (long runs, many syllables, many syllable starts).
  std::vector<std::string> cases = {"",         "-",    "a",       "zhongguo",     "xi'an", "fang-an",
                                    "tian an men", "er", "ng",   "hm",      "shuang'e",     "2hao",  "12zhong",
                                    "\xC2\xB9hao", "lv", "Zhongguo", "hao3", "nu:", "bei(jing)", std::string(400, 'a')};
  for (size_t n = 286; n <= 299; n++) {  // around the end of the room
    cases.push_back(std::string(n, 'b'));
    cases.push_back(std::string(n, 'b') + "a");
    cases.push_back("a-" + std::string(n, 'b'));
  }
  // One run has 49 syllables and the next 50. PinyinToAbcText refuses 50 tone digits, so for the
  // longer one both ways have to agree that there is no key.
  std::string syllables50, starts50;
  for (int i = 0; i < 49; i++) syllables50 += "ba";
  cases.push_back(syllables50);
  cases.push_back(syllables50 + "ba");
  for (int i = 0; i < 30; i++) starts50 += "-a";
  cases.push_back(starts50);
  // A fixed seed makes mt19937 give the same strings in each run, so a failing case can be met
  // again.
  std::mt19937 random(20261215);
  // The vowels stand twice in the plain set, which makes real syllables more frequent. Characters
  // are taken from the other set as single bytes, so half of a two-byte letter can land in a
  // string and make it invalid UTF-8.
  const std::string plain = "aeiouaeioubcdfghjklmnpqrstwxyzng '-", other = "vV3\xC4\x81(";
  for (int i = 0; i < 20000; i++) {
    std::string s;
    // Every fiftieth string may have up to 319 characters and so reach the end of the room; the
    // others stop at 39.
    size_t length = random() % (i % 50 == 0 ? 320 : 40);
    for (size_t k = 0; k < length; k++) s += plain[random() % plain.size()];
    if (i % 10 == 0 && !s.empty()) s[random() % s.size()] = other[random() % other.size()];
    cases.push_back(s);
  }
  for (const std::string &c : cases) {
    std::string expectedAbc;
    size_t expectedLeading = 0, expectedTones = 0;
    std::string expected = GeneralSearchKey(c.c_str(), &expectedAbc, &expectedLeading, &expectedTones);
    char abc[CI_ABC_TEXT];
    uint8_t key[DICT_ABC_KEY_MAX];
    size_t leading = 0, tones = 0;
    int length = CiPinyinSearchKey(c.c_str(), abc, key, sizeof key, &leading, &tones);
    // A refusal has length 0 and gives an empty string, which matches the "" of GeneralSearchKey;
    // the other outputs are compared only when there is a key.
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(key), (size_t)length), expected) << c;
    if (length == 0) continue;
    ASSERT_EQ(abc, expectedAbc) << c;
    ASSERT_EQ(leading, expectedLeading) << c;
    ASSERT_EQ(tones, expectedTones) << c;
    // A key buffer just long enough takes it, one byte less none.
    ASSERT_EQ(CiPinyinSearchKey(c.c_str(), abc, key, (size_t)length, &leading, &tones), length) << c;
    ASSERT_EQ(CiPinyinSearchKey(c.c_str(), abc, key, (size_t)length - 1, &leading, &tones), 0) << c;
  }
}

TEST(AbcKey, RefusesWhatCannotBeCodedOrDoesNotFit) {
  uint8_t key[DICT_ABC_KEY_MAX];
  EXPECT_EQ(CiPackAbcKey(key, "Zhong", sizeof key), 0);       // capitals are a field, not letters
  EXPECT_EQ(CiPackAbcKey(key, "zh5...1.z.z", sizeof key), 0);  // a digit among letters
  EXPECT_EQ(CiPackAbcKey(key, "zhongguo...12.z.z", 5), 0);
  EXPECT_EQ(CiPackAbcKey(key, "zhongguo...12.z.z", 10), 10);  // the type byte and 9 bytes of bits: just fits
  EXPECT_EQ(CiPackAbcKey(key, "zhongguo...12.z.z", 9), 0);    // the padded last byte does not
  // 40 bits of letters, 9 of dots, 2 + 3 + 2 for the tones 1, 2 and 1, then 3 for a dot and 5 for
  // z: exactly 64. With the type byte that is nine bytes, so a buffer of nine is enough and one of
  // eight is not.
  EXPECT_EQ(CiPackAbcKey(key, "zhongguo...121.z", 9), 9);     // 64 bits: no padding
  EXPECT_EQ(CiPackAbcKey(key, "zhongguo...121.z", 8), 0);
  char small[4];
  // The inner call packs the key again and yields its length before the unpacker runs; three
  // characters and a NUL are far too little room for the 17 characters.
  EXPECT_EQ(CiUnpackAbcKey(small, key, CiPackAbcKey(key, "zhongguo...12.z.z", sizeof key), sizeof small, nullptr), 0);
}

// ---- key makers --------------------------------------------------------------------------------

TEST(ZiKeys, SupplementaryComponentTakesFourBytesAndSetsBit28) {
  uint8_t key[16];
  // The character is stored as UTF-16: 0x20BB7 less 0x10000 is 0x10BB7, whose upper part 0x42
  // gives D842 and whose low ten bits 0x3B7 give DFB7. Type, four bytes and a two-byte number make
  // 7.
  ASSERT_EQ(ZiMakeComponentKey(key, sizeof key, 0x20BB7, 0x1234), 7);
  const uint8_t expected[] = {0x02, 0xD8, 0x42, 0xDF, 0xB7, 0x12, 0x34};
  EXPECT_EQ(KeyBytes(key, 7), KeyBytes(expected, 7));
  // A character below U+10000 would fill only five bytes, yet six are refused: the buffer must
  // have room for the long form whatever the character.
  EXPECT_EQ(ZiMakeComponentKey(key, 6, 0x597D, 1), 0);

  uint32_t item = ZiPackItem(0x20BB7, 1, 0);
  EXPECT_TRUE(item & ZI_ITEM_SUPPLEMENTARY);
  // Only ten bits of the low surrogate are kept, since the upper six are the same in all of DC00
  // to DFFF. ZiItemChar can rebuild the character: 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7.
  EXPECT_EQ((item >> ZI_ITEM_LOW_SHIFT) & 0x3FF, 0x3B7u);  // DFB7 & 3FF
  EXPECT_EQ(item & 0xFFFF, 0xD842u);
  EXPECT_EQ(ZiItemChar(item), 0x20BB7u);
  uint32_t forms = 0;
  ZiItemForms(&forms, item);
  EXPECT_EQ(forms, ZI_ITEM_SIMPLE);
  EXPECT_EQ(ZiItemChar(ZiPackItem(0x597D, 1, 1)), 0x597Du);
}

TEST(ZiKeys, CharacterKeyIsUtf8AndSyllableKeysCarryTheTone) {
  uint8_t key[16];
  int n = ZiMakeKey(key, sizeof key, 0x597D);
  EXPECT_EQ(KeyBytes(key, n), (std::vector<uint8_t>{0x01, 0xE5, 0xA5, 0xBD}));
  EXPECT_EQ(ZiKeyChar(key, n), 0x597D);
  // The key just made has four bytes, but a buffer of five is refused, so callers must allow for
  // more than the key in hand needs.
  EXPECT_EQ(ZiMakeKey(key, 5, 0x597D), 0);
  // With another type byte the same bytes are no character key, and ZiKeyChar answers -1 instead
  // of decoding them.
  key[0] = 2;
  EXPECT_EQ(ZiKeyChar(key, n), -1);
  PinyinCode hao3 = PinyinParseSyllable("hao3");
  ZiMakeSyllableKey(key, hao3, 7);
  EXPECT_EQ(KVGetU16BE(key + 1), hao3);
  // The syllable key keeps tone 3 in its low bits; the tone key has 7 there, the value for no
  // tone, and carries the number passed in at offset 3.
  ZiMakeToneKey(key, hao3, 7);
  EXPECT_EQ(key[0], 4);
  EXPECT_EQ(KVGetU16BE(key + 1) & 7, 7);
  EXPECT_EQ(KVGetU16BE(key + 3), 7);
}

TEST(CiKeys, HeadwordAndCharacterKeyLayouts) {
  uint32_t word[] = {0x4E2D, 0x20BB7};
  uint8_t key[64];
  // One type byte, two bytes for the first character, four for the surrogate pair, a zero unit
  // that ends the word and the two-byte number make eleven.
  int n = CiMakeHeadwordKey(word, 2, 0xF7FE, key, sizeof key);
  const uint8_t headword[] = {0x01, 0x4E, 0x2D, 0xD8, 0x42, 0xDF, 0xB7, 0x00, 0x00, 0xF7, 0xFE};
  EXPECT_EQ(KeyBytes(key, n), KeyBytes(headword, sizeof headword));
  EXPECT_EQ(CiMakeHeadwordKey(word, 2, 0, key, 10), 0);  // the second character leaves no 4 bytes

  const uint8_t abc[] = {0x03, 0xAA, 0xBB};
  // The type byte of the ABC key is left out and only its bits are appended, after the character
  // and the number; the starts key below has no number in between.
  n = CiMakeContainsKey(key, sizeof key, 0x4E2D, 0x0102, abc, 3);
  EXPECT_EQ(KeyBytes(key, n), (std::vector<uint8_t>{0x02, 0x4E, 0x2D, 0x01, 0x02, 0xAA, 0xBB}));
  n = CiMakeStartsKey(key, sizeof key, 0x20BB7, abc, 3);
  EXPECT_EQ(KeyBytes(key, n), (std::vector<uint8_t>{0x04, 0xD8, 0x42, 0xDF, 0xB7, 0xAA, 0xBB}));
  EXPECT_EQ(CiKeyChar(key, n), 0x20BB7);
  // The key would need only five bytes here, but as with the other makers the check asks for room
  // beyond the actual length.
  EXPECT_EQ(CiMakeStartsKey(key, 9, 0x4E2D, abc, 3), 0);
}

// Twenty characters and the type byte give 21 bytes, the longest serial key. Going back, the text
// needs a NUL in place of the type byte, so 20 bytes of room are refused for 20 characters, and a
// key of one byte holds no serial at all.
TEST(SerialKey, UpperCasesLettersAndRefusesTwentyOneBytes) {
  uint8_t key[32];
  int n = CiMakeSerialKey(key, sizeof key, "ab12z", 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), static_cast<size_t>(n)), "\x06" "AB12Z");
  EXPECT_EQ(CiMakeSerialKey(key, sizeof key, "123456789012345678901", 21), 0);
  EXPECT_EQ(CiMakeSerialKey(key, sizeof key, "12345678901234567890", 20), 21);
  EXPECT_EQ(CiMakeSerialKey(key, 5, "ab12z", 5), 0);
  char serial[32];
  ASSERT_EQ(SerialFromKey(serial, sizeof serial, key, 21), KV_OK);
  EXPECT_STREQ(serial, "12345678901234567890");
  EXPECT_EQ(SerialFromKey(serial, 20, key, 21), KV_ERR_PARAM);
  EXPECT_EQ(SerialFromKey(serial, sizeof serial, key, 1), KV_ERR_PARAM);
}

TEST(SerialCrc, ReflectedPolynomialB2FromFF) {
  // Bit by bit, as the table must agree with.
  auto slow = [](const std::vector<uint8_t> &bytes) {
    uint8_t crc = 0xFF;
    for (uint8_t b : bytes) {
      crc ^= b;
      // Shifts to the right, so the low bit decides whether 0xB2 is mixed in. For the single byte
      // 0 the register goes FF, CD, D4, 6A, 35, A8, 54, 2A, 15, and the result is 0x15.
      for (int i = 0; i < 8; i++) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xB2) : static_cast<uint8_t>(crc >> 1);
    }
    return crc;
  };
  for (const std::vector<uint8_t> &v : {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7},
                                        std::vector<uint8_t>{0xFF, 0x80, 0x7F, 0x10, 0x00, 0xAB, 0xCD}})
    EXPECT_EQ(SerialCrc8(v.data(), v.size()), slow(v));
  // With no bytes the start value comes back, and the null pointer is not read.
  EXPECT_EQ(SerialCrc8(nullptr, 0), 0xFF);
}

// ---- checks ------------------------------------------------------------------------------------

class KeysTest : public DictLibraryTest {};

// Each refused entry breaks one rule, and the exact message shows that this rule stopped it. The
// one accepted entry has two readings and two characters after #c, which the record must count.
TEST_F(KeysTest, ZidianChecksRefuseWithTheirMessages) {
  struct Case {
    const char *entry;
    const char *message;  // nullptr: accepted
  } cases[] = {
      {"\xE5\xA5\xBD[hao3][hao4]\n#c\xE5\xA5\xB3\xE5\xAD\x90\n#r x\n", nullptr},
      {"", "Zidian entry missing top line."},
      {"abc [hao3]\n", "Zidian first line must start with Hanzi."},
      {"\xE5\xA5\xBD[hao3] good@@ rare @{x}\n", "abridgment notation (7): @@ and @{} combined."},
      {"\xE5\xA5\xBD[hao3] good@@", "abridgment notation (0): @@ empty."},
      {"\xE5\xA5\xBD[hao3] a@@b@@c", "abridgment notation (2): @@ repeated."},
      {"\xE5\xA5\xBD[hao3] a@{}", "abridgment notation (3): @{} empty."},
      {"\xE5\xA5\xBD[hao3] a@{b", "abridgment notation (4): @{} unclosed."},
      {"\xE5\xA5\xBD[hao3] a@{b@{c}}", "abridgment notation (5): @{} nested."},
      {"\xE5\xA5\xBD[hao3]\n#c\xE5\xA5\xB3\n#c\xE5\xAD\x90\n", "Zidian entry cannot have multiple #c lines."},
      {"\xE5\xA5\xBD[hao3]\n#r a\n#r b\n", "Zidian entry cannot have multiple #r lines."},
      {"\xE5\xA5\xBD[hao3]\n#s\n#s \n", "Zidian entry cannot have multiple #s lines."},
      {"\xE5\xA5\xBD[hao3]\n*** star\n", "Zidian entry line cannot start with STAR \xE2\x80\x9C*** \xE2\x80\x9D notation."},
      {"\xE5\xA5\xBD[hao3]\n.dot\n", "Zidian entry line cannot start with DOT \xE2\x80\x9C.\xE2\x80\x9D notation."},
      {"\xE5\xA5\xBD[hao3]\nsee <kv>x</kv>\n", "Zidian entry cannot contain KVTAG wiki notation."},
      {"\xE5\xA5\xBD[hao3][hao3]\n", "Duplicate pinyin"},
      {"\xE5\xA5\xBD[hao3\n", "Missing ']'"},
      {"\xE5\xA5\xBD[xyz]\n", "Invalid pinyin"},
  };
  for (const Case &c : cases) {
    Wenjian *w = WjNew();
    WjAppendStr(w, c.entry);
    ZiKeyRecord record;
    KVStatus st = ZiCheckEntry(w, nullptr, &record);
    if (c.message) {
      EXPECT_EQ(st, KV_NOT_OK) << c.entry;
      // The text of the last error is kept by the module, so it is read before the next entry is
      // checked.
      EXPECT_STREQ(DictEntryErrorText(), c.message) << c.entry;
    } else {
      EXPECT_EQ(st, KV_OK) << DictEntryErrorText();
      EXPECT_EQ(record.character, 0x597Du);
      EXPECT_EQ(record.readingCount, 2);
      EXPECT_EQ(record.componentCount, 2);
    }
    WjFree(w);
  }
}

// An S mark names the simple form and so leaves the entry's own character as the full one; an F
// mark does the reverse. A reading with no mark counts as both, as gan1 does, while gan4 is set by
// the mark behind it.
TEST_F(KeysTest, ReadingMarksSetTheFormsOfTheirReadings) {
  uint16_t codes[4];
  uint32_t forms[4];
  // 說 (S说): a full form for every reading.
  ASSERT_EQ(ZiParsePinyinList("(S\xE8\xAF\xB4)[shuo1][shui4]", 4, codes, forms), 2);
  EXPECT_EQ(forms[0], ZI_ITEM_FULL);
  EXPECT_EQ(forms[1], ZI_ITEM_FULL);
  // Without a leading mark a mark after ']' sets that reading alone.
  ASSERT_EQ(ZiParsePinyinList("[gan1][gan4](F\xE5\xB9\xB9)", 4, codes, forms), 2);
  EXPECT_EQ(forms[0], ZI_ITEM_SIMPLE | ZI_ITEM_FULL);
  EXPECT_EQ(forms[1], ZI_ITEM_SIMPLE);
  EXPECT_EQ(ZiParsePinyinList("[a1][e1][o1]", 2, codes, forms), 2);  // the maximum holds
}

TEST_F(KeysTest, FrequencyFileValuesAndItsBounds) {
  {
    // U+4E00 rank 0x10; U+4E01 none; U+4E02 0xF123 kept as it is.
    std::vector<uint8_t> bytes = {0x00, 0x10, 0xFF, 0x00, 0xF1, 0x23};
    // The file holds two bytes for each character from U+4E00 on, so U+4E02 is read from offset 4.
    FILE *f = fopen(Path("zifreq.kivarobin").c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // A rank is multiplied by four, 0x10 giving 0x40. The entry for 丁 further down borrows the value
  // of 一 and adds one, 0x41, so it comes directly behind the character it borrows from.
  EXPECT_EQ(ZiFrequency(nullptr, 0x4E00), 0x40);
  EXPECT_EQ(ZiFrequency(nullptr, 0x4E01), ZI_FREQ_NONE);
  EXPECT_EQ(ZiFrequency(nullptr, 0x4E02), 0xF123);
  // U+9FA6 and U+4DFF lie one past either end of the range the file covers, and both get 0xFFFF.
  EXPECT_EQ(ZiFrequencyOfEntry(nullptr, 0x9FA6, "\xE9\xBE\xA6"), 0xFFFF);
  EXPECT_EQ(ZiFrequencyOfEntry(nullptr, 0x4DFF, "\xE4\xB7\xBF"), 0xFFFF);
  EXPECT_EQ(ZiFrequencyOfEntry(nullptr, 0x4E01, "\xE4\xB8\x81(S\xE4\xB8\x80)[ding1]"), 0x41);  // borrows 一's
  EXPECT_EQ(ZiFrequencyOfEntry(nullptr, 0x4E00, "\xE4\xB8\x80[yi1]"), 0x40);
  // Clears reports left from the steps above, so the count below belongs to the next read alone.
  // U+4E10 would be at offset 32 of a file of six bytes.
  ShowReports();
  EXPECT_EQ(ZiFrequency(nullptr, 0x4E10), ZI_FREQ_NONE);  // past the file's end
  EXPECT_EQ(ShowReports().size(), 1u);
}

// The third entry is accepted although it has two serial numbers: the hr line divides it, and the
// key is made from the first, A1. The second entry's serial has 21 characters, one more than a
// serial key takes.
TEST_F(KeysTest, CidianGatheringFailuresNameTheirCause) {
  struct Case {
    const char *entry;
    const char *message;
  } cases[] = {
      {"zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\ndf China\n", "CE serial number missing"},
      {"zhong1 guo2\nser 123456789012345678901\n", "CE serial number too long (0)"},
      {"zhong1 guo2\nser A1\nhr\nser B2\n", nullptr},
      {"\n", "parsing headword band failed"},
  };
  for (const Case &c : cases) {
    Wenjian *w = WjNew();
    WjAppendStr(w, c.entry);
    CiKeyRecord record;
    KVStatus st = CiGatherKeys(nullptr, w, &record);
    if (c.message) {
      EXPECT_NE(st, KV_OK) << c.entry;
      EXPECT_STREQ(DictEntryErrorText(), c.message);
    } else {
      EXPECT_EQ(st, KV_OK) << DictEntryErrorText();
      EXPECT_EQ(KeyBytes(record.serialKey, record.serialLength), (std::vector<uint8_t>{6, 'A', '1'}));
    }
    WjFree(w);
  }
}

// Follows one entry from text to keys. The bracketed form makes a second headword, so there are
// two headword keys and three contains keys, as 中 is shared and counted once.
TEST_F(KeysTest, GatheredRecordTurnsIntoEveryKeyType) {
  Wenjian *w = WjNew();
  WjAppendStr(w, "zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD[\xE4\xB8\xAD\xE5\x9C\x8B]\nfreq 5\nser cg1\n");
  CiKeyRecord record;
  ASSERT_EQ(CiGatherKeys(nullptr, w, &record), KV_OK) << DictEntryErrorText();
  EXPECT_EQ(record.formCount, 2);
  // As an unsigned 16-bit number -5 - 2049 = -2054 is 0xF7FA, that is 0xF7FF - 5. A larger freq
  // gives a smaller number, so in a tree sorted by bytes the more frequent words come first.
  EXPECT_EQ(record.frequency, -5 - 2049);
  DictKeyPair pair;
  DictKeyPairInit(&pair);
  DictKeyList *more = DictKeyListNew();
  ASSERT_EQ(CiIndexKeys(&record, 1234, &pair, more), KV_OK);
  // Indexed by the type byte of a key, hence seven slots for types 0 to 6; the serial and ABC keys
  // are looked at in the pair.
  int byType[7] = {};
  for (int i = 0; i < more->count; i++) {
    byType[more->keys[i].bytes[0]]++;
    EXPECT_EQ(more->keys[i].item, 1234u);
  }
  EXPECT_EQ(byType[1], 2);  // 中国 and 中國
  EXPECT_EQ(byType[2], 3);  // 中 国 國
  EXPECT_EQ(byType[4], 1);  // 中, once
  EXPECT_EQ(byType[5], 1);
  const DictKey *freq = nullptr;
  for (int i = 0; i < more->count; i++)
    if (more->keys[i].bytes[0] == 5) freq = &more->keys[i];
  ASSERT_NE(freq, nullptr);
  EXPECT_EQ(KVGetU16BE(freq->bytes + 1), 0xF7FF - 5);
  EXPECT_EQ(pair.serialKey[1], 'C');
  EXPECT_EQ(Unpack(pair.abcKey, pair.abcLength), "zhongguo...12..z");
  DictKeyListFree(more);
  WjFree(w);
}

// Gathering also edits the entry: the 2 becomes superscript, a ser line is put in after the
// headword, and the ASCII codes & and N in the ipa line become æ and ŋ. The tr line stays as
// typed.
TEST_F(KeysTest, EnglishGatheringRewritesHeadwordIpaAndAddsASerial) {
  MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
  TreeHandle *tree = TreeOpenWrite(Path("yinghan.kivarotree").c_str());
  ASSERT_NE(tree, nullptr);
  Wenjian *w = WjNew();
  WjAppendStr(w, "2bank\nipa b&Nk\ntr \xE9\x93\xB6\xE8\xA1\x8C\n");
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree, nullptr, CZY_YINGHAN);
  DictKeyPair pair;
  DictKeyPairInit(&pair);
  ASSERT_EQ(EngGatherKeys(&request, w, &pair), KV_OK) << DictEntryErrorText();
  EXPECT_EQ(pair.serialLength, 17);
  char serial[32];
  SerialFromKey(serial, sizeof serial, pair.serialKey, pair.serialLength);
  std::string text = WjContents(w);
  // The serial differs from run to run, so the expected text is built from the key that came back.
  // "bank" is a literal of its own because its b and a would be read as part of the hex escape.
  EXPECT_EQ(text, std::string("\xC2\xB2" "bank\nser   ") + serial + "\nipa   b\xC3\xA6\xC5\x8Bk\ntr \xE9\x93\xB6\xE8\xA1\x8C\n");
  uint8_t plain[DICT_ABC_KEY_MAX];
  // The homograph number goes into the key as a number, so a key made from plain "bank" and 2 must
  // equal the gathered one.
  int n = EngMakeAbcKey("bank", 4, 2, plain, sizeof plain);
  EXPECT_EQ(KeyBytes(pair.abcKey, pair.abcLength), KeyBytes(plain, n));
  WjFree(w);
  TreeClose(tree);
}

// ---- serial numbers ----------------------------------------------------------------------------

TEST_F(KeysTest, UnprefixedSerialEndsWithTheCrcOfItsSevenBytes) {
  MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
  TreeHandle *tree = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  ASSERT_NE(tree, nullptr);
  // Without a prefix the serial is random: eight bytes written as 16 hex digits, 17 with the type
  // byte. An earlier test may have left a prefix set.
  DictPrefixSet(nullptr);
  for (int round = 0; round < 5; round++) {
    uint8_t key[32];
    int n = SerialNumberMake(key, sizeof key, tree);
    ASSERT_EQ(n, 17);
    ASSERT_EQ(key[0], 6);
    uint8_t raw[8];
    // Byte i has its digits at 1 + 2i and 2 + 2i, because the type byte comes first. The last byte
    // must be the checksum of the seven before it.
    for (int i = 0; i < 8; i++) {
      char hex[3] = {static_cast<char>(key[1 + 2 * i]), static_cast<char>(key[2 + 2 * i]), 0};
      ASSERT_TRUE(isxdigit(hex[0]) && isxdigit(hex[1]) && !islower(hex[0]) && !islower(hex[1]));
      raw[i] = static_cast<uint8_t>(strtol(hex, nullptr, 16));
    }
    EXPECT_EQ(raw[7], SerialCrc8(raw, 7));
    // TreeInsert returns 1 for a new key, so storing each serial also shows that no two rounds
    // gave the same one.
    ASSERT_EQ(TreeInsert(tree, key, n, 1, 1), 1);
  }
  char text[32];
  // The next call is given the file by name, so the write handle is closed first.
  TreeClose(tree);
  EXPECT_EQ(GenerateRandomUniqueSerialNumberString(text, sizeof text, "cidian.kivarotree", nullptr), 16);
  EXPECT_EQ(strlen(text), 16u);
}

TEST_F(KeysTest, PrefixedSerialsSkipTakenKeysAndGrow) {
  MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
  TreeHandle *tree = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  ASSERT_NE(tree, nullptr);
  // The '%' is dropped and the letters are raised, so the serial starts with "KV".
  DictPrefixSet("kv%");
  SerialNumberCounterReset();
  uint8_t key[32];
  int n = SerialNumberMake(key, sizeof key, tree);
  std::string first(reinterpret_cast<char *>(key + 1), static_cast<size_t>(n - 1));
  ASSERT_EQ(first.size(), 2u + 8 + 5);  // "KV", the date, five digits of the counter
  EXPECT_EQ(first.substr(0, 2), "KV");
  EXPECT_EQ(first.substr(10), "00000");
  ASSERT_EQ(TreeInsert(tree, key, n, 1, 1), 1);
  n = SerialNumberMake(key, sizeof key, tree);
  // The counter stands after the type byte, two prefix letters and eight date digits, at offset
  // 11. The first serial is in the tree by now, so the next one has to count on to 00001.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key + 11), 5), "00001");
  DictPrefixSet("P");
  // Each serial is stored before the next is asked for, so all fifteen must differ for the inserts
  // to return 1.
  for (int i = 0; i < 15; i++) {
    n = SerialNumberMake(key, sizeof key, tree);
    ASSERT_GE(n, 7);
    ASSERT_EQ(key[1], 'P');
    ASSERT_EQ(TreeInsert(tree, key, n, 1, 1), 1);
  }
  // The prefix outlives this test and would otherwise change the serials made by later ones.
  DictPrefixSet(nullptr);
  TreeClose(tree);
}

TEST_F(KeysTest, UpdateReplacesOnlyWhatChanged) {
  MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
  TreeHandle *tree = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  DictKeyPair neither;
  DictKeyPairInit(&neither);
  EXPECT_EQ(DictUpdateIndexKeys(tree, &neither, nullptr, nullptr), KV_NOT_OK);
  ShowReports();

  // The pair reaches the further keys through the list given here: the update is handed only the
  // pair, and yet the list's keys must show up in the tree. So the list has to live as long as the
  // pair is used. A failed ASSERT leaves only the lambda, not the test.
  auto gather = [](const char *text, long item, DictKeyPair *pair, DictKeyList *more) {
    Wenjian *w = WjNew();
    WjAppendStr(w, text);
    CiKeyRecord record;
    ASSERT_EQ(CiGatherKeys(nullptr, w, &record), KV_OK) << DictEntryErrorText();
    DictKeyPairInit(pair);
    ASSERT_EQ(CiIndexKeys(&record, item, pair, more), KV_OK);
    WjFree(w);
  };
  DictKeyList *oldMore = DictKeyListNew(), *newMore = DictKeyListNew();
  DictKeyPair oldPair, newPair;
  gather("ren2\nchar \xE4\xBA\xBA\nser R1\n", 100, &oldPair, oldMore);
  ASSERT_EQ(DictUpdateIndexKeys(tree, &oldPair, nullptr, nullptr), KV_OK);
  gather("ren2\nchar \xE4\xBA\xBA\nfreq 3\nser R1\n", 200, &newPair, newMore);
  // The log starts zeroed, and a clean replacement must leave its count at 0, meaning that every
  // old key was found and removed.
  ResultLog log{};
  ASSERT_EQ(DictUpdateIndexKeys(tree, &newPair, &oldPair, &log), KV_OK);
  EXPECT_EQ(log.count, 0);
  // Every old key is gone and every new one is there, once.
  for (DictKeyList *list : {oldMore, newMore})
    for (int i = 0; i < list->count; i++) {
      // The item is part of what is looked for. Old and new lists share key bytes, but under items
      // 100 and 200, so a match of both is demanded for the new list and forbidden for the old.
      uint32_t item = list->keys[i].item;
      EXPECT_EQ(TreeFindItem(tree, list->keys[i].bytes, list->keys[i].length, &item) == 2, list == newMore);
    }
  uint32_t item = 0;
  ASSERT_EQ(TreeFind(tree, newPair.serialKey, newPair.serialLength, &item), 2);
  EXPECT_EQ(item, 200u);
  // Deleting keys that are not there is logged, not fatal.
  ASSERT_EQ(DictUpdateIndexKeys(tree, nullptr, &oldPair, &log), KV_OK);
  // The old keys were removed by the update before, so at least the two keys of the pair itself
  // are reported as missing while the call still succeeds.
  EXPECT_GE(log.count, 2);
  // The log's document is released here by the test.
  WjFree(log.document);
  DictKeyListFree(oldMore);
  DictKeyListFree(newMore);
  TreeClose(tree);
}

// Lookups work before the array is allocated as well as after. U+570B is stored again once the
// array exists, so the second lookup does not depend on what was stored earlier.
TEST(VariantCache, ArrayAndRingKeepOnlyRealVariants) {
  DictKeysResetForTest();
  uint32_t v = 0;
  EXPECT_EQ(ZiVariantCacheLookup(0x4E2D, &v), 0);
  ZiVariantCacheStore(0x570B, 0x56FD);
  EXPECT_EQ(ZiVariantCacheLookup(0x570B, &v), 1);
  EXPECT_EQ(v, 0x56FDu);
  ASSERT_EQ(ZiVariantCacheAlloc(), KV_OK);
  ZiVariantCacheStore(0x570B, 0x56FD);
  ZiVariantCacheStore(0x4E00, 0x41);  // below U+3400: not a variant
  EXPECT_EQ(ZiVariantCacheLookup(0x570B, &v), 1);
  EXPECT_EQ(ZiVariantCacheLookup(0x4E00, &v), 0);
  // Forty-one characters beyond U+FFFF are stored one after another; the first, U+20000, must have
  // been overwritten and the last, U+20028, must still be there.
  for (uint32_t i = 0; i < 41; i++) ZiVariantCacheStore(0x20000 + i, 0x20100 + i);  // the ring drops the oldest
  EXPECT_EQ(ZiVariantCacheLookup(0x20000, &v), 0);
  EXPECT_EQ(ZiVariantCacheLookup(0x20028, &v), 1);
  DictKeysResetForTest();
}

}  // namespace
