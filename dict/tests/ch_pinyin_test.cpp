// SPDX-License-Identifier: GPL-3.0-or-later
// Pinyin syllable engine: reading, the table of valid syllables, spelling,
// typing tones, words and runs, phrase splitting, ABC key texts and the ring
// of recent choices.
#include "dict/ch_pinyin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_err.h"

namespace {

// The syllable list as the dictionary's readers know it (v is ü).
const char *const kSyllableList =
    "a ai an ang ao "
    "ba bai ban bang bao bei ben beng bi bian biang biao bie bin bing bo bu "
    "ca cai can cang cao ce cei cen ceng cha chai chan chang chao che chen cheng chi chong chou chu chua chuai "
    "chuan chuang chui chun chuo ci cong cou cu cuan cui cun cuo "
    "da dai dan dang dao de dei den deng di dia dian diao die din ding diu dong dou du duan dui dun duo "
    "e ei en eng er "
    "fa fan fang fei fen feng fiao fo fou fu "
    "ga gai gan gang gao ge gei gen geng gong gou gu gua guai guan guang gui gun guo "
    "ha hai han hang hao he hei hen heng hm hng hong hou hu hua huai huan huang hui hun huo "
    "ji jia jian jiang jiao jie jin jing jiong jiu ju juan jue jun "
    "ka kai kan kang kao ke kei ken keng kong kou ku kua kuai kuan kuang kui kun kuo "
    "la lai lan lang lao le lei len leng li lia lian liang liao lie lin ling liu lo long lou lu lv luan lve lun luo "
    "m ma mai man mang mao me mei men meng mi mian miao mie min ming miu mo mou mu "
    "n na nai nan nang nao ne nei nen neng ng ni nia nian niang niao nie nin ning niu nong nou nu nv nuan nve nun "
    "nuo "
    "o ou "
    "pa pai pan pang pao pei pen peng pi pian piao pie pin ping po pou pu "
    "qi qia qian qiang qiao qie qin qing qiong qiu qu quan que qun "
    "r ran rang rao re ren reng ri rong rou ru rua ruan rui run ruo "
    "sa sai san sang sao se sen seng sha shai shan shang shao she shei shen sheng shi shou shu shua shuai shuan "
    "shuang shui shun shuo si song sou su suan sui sun suo "
    "ta tai tan tang tao te tei teng ti tian tiao tie ting tong tou tu tuan tui tun tuo "
    "wa wai wan wang wei wen weng wo wong wu "
    "xi xia xian xiang xiao xie xin xing xiong xiu xu xuan xue xun "
    "ya yan yang yao ye yi yin ying yo yong you yu yuan yue yun "
    "za zai zan zang zao ze zei zen zeng zha zhai zhan zhang zhao zhe zhei zhen zheng zhi zhong zhou zhu zhua "
    "zhuai zhuan zhuang zhui zhun zhuo zi zong zou zu zuan zui zun zuo";

// Splits at white space. Each piece of the syllable list ends in a blank for this reason: without
// it the last word of one piece and the first of the next would join into one.
std::vector<std::string> Words(const char *text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Gives the letters without a tone and with v for ü, the same spelling the tables use, so a code
// can be compared with a plain string.
std::string Letters(PinyinCode code) {
  char buf[PINYIN_SYLLABLE_BUF];
  PinyinSyllableLetters(buf, code);
  return buf;
}

// The code of toneless letters with a tone: what the tables below expect.
PinyinCode Code(const char *letters, int tone) {
  // PinyinParseSyllableLen gives tone 7 for bare letters; the tone bits are then cleared and the
  // wanted tone put in. For "hao" and 3 the result equals the code of "hao3". The length check
  // catches table entries of which only a part was read. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  int len;
  PinyinCode c = PinyinParseSyllableLen(letters, &len);
  EXPECT_NE(c, 0) << letters;
  EXPECT_EQ(len, static_cast<int>(strlen(letters))) << letters;
  return static_cast<PinyinCode>(PinyinToneless(c) | tone);
}

// Makes a wrong status show up as a failure of its own, next to the comparison of the text.
std::string Spell(PinyinCode code) {
  char buf[PINYIN_SYLLABLE_BUF];
  EXPECT_EQ(PinyinSyllableToText(buf, code), KV_OK);
  return buf;
}

// ---- reading ------------------------------------------------------------------------

struct PinyinCase {
  const char *text;
  const char *letters;  // "" when the text does not start with pinyin
  // 7 stands for no tone at all, while 0 is a neutral tone that was written out.
  int tone;
  // Counts bytes, not letters, including tone marks and a tone digit that was read: "Zhuāng" is 7,
  // as ā takes two.
  int length;
};

TEST(PinyinParse, TableOfSyllables) {
  // The parser takes as many letters as it can and gives the last one back when the following
  // letter needs it. In "bange" the g goes to "ge" and "ban" is left, three bytes; in "bag"
  // nothing follows, so the g stays and counts as ng. A wrong boundary would shift every later
  // syllable of a phrase, so the length is checked along with the letters.
  const PinyinCase cases[] = {
      {"Zhu\xC4\x81ng", "zhuang", 1, 7},     // Zhuāng, precomposed ā
      {"ni3hao3", "ni", 3, 3},
      {"hao3", "hao", 3, 4},
      {"bana", "ba", 7, 2},                  // the n starts "na"
      {"bange", "ban", 7, 3},                // the g starts "ge"
      {"bag", "bang", 7, 3},                 // a g after a vowel stands for ng
      {"bage", "ba", 7, 2},
      {"zhuange", "zhuan", 7, 5},            // needs the seventh letter to see the e
      {"bia", "", 0, 0},                     // no backing off to "bi"
      {"l\xC3\xBC", "lv", 7, 3},             // lü
      {"lv", "lv", 7, 2},
      {"lu\xCC\x88", "lv", 7, 4},            // lu + U+0308
      {"LU\xCC\x88" "E4", "lve", 4, 6},
      {"l\xC7\x9C", "lv", 4, 3},             // lǜ
      {"ha\xCC\x8Co", "hao", 3, 5},          // combining caron
      {"h\xC4\x83o", "hao", 3, 4},           // breve read as tone 3
      {"ha\xCC\x86o", "hao", 3, 5},          // combining breve
      {"h\xC7\x8Eoma", "hao", 3, 4},
      {"hao3ma", "hao", 3, 4},
      {"bana3", "ba", 7, 2},                 // the digit belongs to the a of "na"
      {"h\xC7\x8Eo3", "hao", 3, 4},          // a digit after a tone is not read
      {"hao5", "hao", 7, 3},
      {"\xC5\x84g", "ng", 2, 3},             // ńg
      {"n\xC7\x90h\xC7\x8Eo", "ni", 3, 3},   // nǐhǎo
      {"h\xC7\x8E\xC5\x84", "ha", 3, 3},     // a toned n after a tone starts the next syllable
      {"\xE1\xB8\xBF", "m", 2, 3},           // ḿ
      {"hm", "hm", 7, 2},
      {"hng", "hng", 7, 3},
      {"ng", "ng", 7, 2},
      {"r", "r", 7, 1},
      {"er", "er", 7, 2},
      {"ere", "e", 7, 1},
      {"a", "a", 7, 1},
      {"ou", "ou", 7, 2},
      {"bhao", "", 0, 0},                    // h after b: one letter, and b alone is no syllable
      {"3ma", "", 0, 0},
      {"\xCC\x81" "a", "", 0, 0},            // a mark before any letter
      {"", "", 0, 0},
      {"xyz", "", 0, 0},
  };
  for (const PinyinCase &c : cases) {
    // Starts at -1 so that a refusal has to write the 0 itself.
    int len = -1;
    PinyinCode code = PinyinParseSyllableLen(c.text, &len);
    if (!*c.letters) {
      EXPECT_EQ(code, 0) << c.text;
      EXPECT_EQ(len, 0) << c.text;
      continue;
    }
    EXPECT_EQ(Letters(code), c.letters) << c.text;
    EXPECT_EQ(PinyinTone(code), c.tone) << c.text;
    EXPECT_EQ(len, c.length) << c.text;
  }
}

// A code is made of separate fields: the first letter as its low five bits, 26 for z, a group for
// the second letter, a number for the rest, and the tone in the lowest three bits. Here h gives
// group 1, and "uang" is final 23.
TEST(PinyinParse, ZhuangFields) {
  PinyinCode c = PinyinParseSyllable("Zhu\xC4\x81ng");
  EXPECT_EQ(PinyinFirstLetter(c), 'z' & 0x1F);
  EXPECT_EQ(PinyinGroup(c), 1);
  EXPECT_EQ(PinyinFinal(c), 23);
  EXPECT_EQ(PinyinTone(c), 1);
}

// An h as second letter gives group 1 and an i group 2, and only what follows is the final: "bian"
// leaves "an", number 3, and "ai" leaves nothing, number 0. In "ba" the a already belongs to the
// final, so the group is 0. "an" and "ou" start with a vowel and use group 3 with finals of their
// own.
TEST(PinyinParse, GroupsOfSecondLetter) {
  EXPECT_EQ(PinyinGroup(Code("bian", 7)), 2);
  EXPECT_EQ(PinyinFinal(Code("bian", 7)), 3);
  EXPECT_EQ(PinyinGroup(Code("zhi", 7)), 1);
  EXPECT_EQ(PinyinFinal(Code("zhi", 7)), 10);
  EXPECT_EQ(PinyinGroup(Code("ai", 7)), 2);
  EXPECT_EQ(PinyinFinal(Code("ai", 7)), 0);
  EXPECT_EQ(PinyinGroup(Code("an", 7)), 3);
  EXPECT_EQ(PinyinFinal(Code("an", 7)), 12);
  EXPECT_EQ(PinyinGroup(Code("ou", 7)), 3);
  EXPECT_EQ(PinyinFinal(Code("ou", 7)), 18);
  EXPECT_EQ(PinyinGroup(Code("ba", 7)), 0);
}

// The apostrophe is the only difference between one syllable and two. The parser stops in front of
// it with two bytes read, and the splitter steps over it to find "an".
TEST(PinyinParse, XianVersusXiApostropheAn) {
  int len;
  EXPECT_EQ(Letters(PinyinParseSyllableLen("xian", &len)), "xian");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(Letters(PinyinParseSyllableLen("xi'an", &len)), "xi");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(PinyinIsPinyinText("xi'an", 5), 1);
  PinyinCode codes[4];
  ASSERT_EQ(PinyinSplitSyllablesPlain("xi'an", codes, 2, nullptr), 2);
  EXPECT_EQ(Letters(codes[1]), "an");
}

TEST(PinyinParse, Changan) {
  // Read greedily as chan + gan, never chang + an.
  int len;
  EXPECT_EQ(Letters(PinyinParseSyllableLen("changan", &len)), "chan");
  EXPECT_EQ(len, 4);
  // The apostrophe takes away the a that would claim the g, so all five letters stay together.
  EXPECT_EQ(Letters(PinyinParseSyllableLen("chang'an", &len)), "chang");
  EXPECT_EQ(len, 5);
}

TEST(PinyinParse, Tuan) {
  int len;
  EXPECT_EQ(Letters(PinyinParseSyllableLen("tuan", &len)), "tuan");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(Letters(PinyinParseSyllableLen("tu'an", &len)), "tu");
}

// é takes two bytes and the r one, "er2" has three characters, so both lengths are 3. The codes
// must be equal as well, since a word may be typed either way and has to find the same entry.
TEST(PinyinParse, ErWithMarkAndDigit) {
  int a, b;
  PinyinCode marked = PinyinParseSyllableLen("\xC3\xA9r", &a);  // ér
  PinyinCode digit = PinyinParseSyllableLen("er2", &b);
  EXPECT_EQ(Letters(marked), "er");
  EXPECT_EQ(marked, digit);
  EXPECT_EQ(PinyinTone(marked), 2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 3);
}

// The digit 0 is read and counts in the length, giving tone 0; without a digit the tone is
// PINYIN_NO_TONE. Only the tone bits may differ between the two.
TEST(PinyinParse, NeutralToneDigitZeroVersusNone) {
  int a, b;
  PinyinCode neutral = PinyinParseSyllableLen("ma0", &a);
  PinyinCode none = PinyinParseSyllableLen("ma", &b);
  EXPECT_EQ(PinyinTone(neutral), 0);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(PinyinTone(none), PINYIN_NO_TONE);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(PinyinToneless(neutral), PinyinToneless(none));
}

TEST(PinyinParse, UmlautSpellingsAgree) {
  const char *spellings[] = {"l\xC3\xBC", "lv", "lu\xCC\x88", "L\xC3\x9C", "LV", "Lu\xCC\x88"};
  for (const char *s : spellings) EXPECT_EQ(PinyinParseSyllable(s), Code("lv", 7)) << s;
}

// PinyinParseSyllableLen passes over the marks for a spoken tone change, while
// PinyinParseSyllableTone applies them: a dot below gives tone 2, and a minus sign below turns
// tone 1 into 4. The bytes of the mark count in the length either way: y, two bytes of ī and two
// of the mark make 5.
TEST(PinyinParse, ToneChangeOnlyWhenAsked) {
  const char *dotted = "y\xE1\xBB\x8B";  // yị: a dot below the i
  int len, changed;
  PinyinCode plain = PinyinParseSyllableLen(dotted, &len);
  EXPECT_EQ(Letters(plain), "yi");
  EXPECT_EQ(PinyinTone(plain), PINYIN_NO_TONE);
  PinyinCode toned = PinyinParseSyllableTone(dotted, &len, &changed);
  EXPECT_EQ(PinyinTone(toned), 2);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(len, 4);

  // yī with a minus sign below becomes tone 4; the mark is part of the syllable.
  const char *minus = "y\xC4\xAB\xCC\xA0";
  EXPECT_EQ(PinyinTone(PinyinParseSyllableLen(minus, &len)), 1);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(PinyinTone(PinyinParseSyllableTone(minus, &len, &changed)), 4);
  EXPECT_EQ(changed, 1);
  // On a longer syllable the minus sign changes nothing.
  EXPECT_EQ(PinyinTone(PinyinParseSyllableTone("xi\xC4\x81n\xCC\xA0", &len, &changed)), 1);
  EXPECT_EQ(changed, 0);
}

// ---- the table of syllables ---------------------------------------------------------

TEST(PinyinValid, ExactlyTheListedSyllables) {
  // Compares in both directions: every listed syllable must parse to itself, and every code the
  // table accepts must be on the list. A set drops repeated words, so a syllable listed twice
  // would make the count too small.
  std::set<std::string> listed;
  for (const std::string &w : Words(kSyllableList)) {
    listed.insert(w);
    int len;
    PinyinCode c = PinyinParseSyllableLen(w.c_str(), &len);
    ASSERT_NE(c, 0) << w;
    EXPECT_EQ(len, static_cast<int>(w.size())) << w;
    EXPECT_EQ(Letters(c), w);
  }
  ASSERT_EQ(listed.size(), static_cast<size_t>(PINYIN_VALID_COUNT));
  std::set<std::string> valid;
  // Steps of 8 leave the three tone bits at 0, so each of the 4096 toneless codes is tried once.
  for (int c = 0; c < 0x8000; c += 8) {
    if (PinyinIsValidSyllable(static_cast<PinyinCode>(c))) valid.insert(Letters(static_cast<PinyinCode>(c)));
  }
  EXPECT_EQ(valid, listed);
}

// All eight values of the tone bits are accepted, but the top bit is not part of a code, so
// setting it must fail. The final field has room for 31, yet no such final exists, and this must
// be refused too.
TEST(PinyinValid, ToneTakesNoPartAndOddCodesFail) {
  PinyinCode hao = Code("hao", 0);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(PinyinIsValidSyllable(static_cast<PinyinCode>(hao | t)), 1);
  EXPECT_EQ(PinyinIsValidSyllable(PINYIN_WILDCARD), 0);
  EXPECT_EQ(PinyinIsValidSyllable(0), 0);
  EXPECT_EQ(PinyinIsValidSyllable(static_cast<PinyinCode>(hao | 0x8000)), 0);
  EXPECT_EQ(PinyinIsValidSyllable(static_cast<PinyinCode>((1 << 10) | (31 << 3))), 0);  // final 31
}

// ---- spelling ---------------------------------------------------------------------------

TEST(PinyinSpell, MarkOnTheRightLetter) {
  // The cases cover where the mark goes: on the second vowel in "gui" and "liu", on the a of "hao"
  // and the o of "lou", and on the n or m when there is no vowel. Where Unicode has no single
  // character, as for m with a macron, the letter is followed by a combining mark.
  struct {
    const char *letters;
    int tone;
    const char *text;
  } cases[] = {
      {"gui", 4, "gu\xC3\xAC"},            // guì
      {"liu", 2, "li\xC3\xBA"},            // liú
      {"hao", 3, "h\xC7\x8Eo"},            // hǎo
      {"lou", 4, "l\xC3\xB2u"},            // lòu
      {"xiong", 1, "xi\xC5\x8Dng"},        // xiōng
      {"zhuang", 1, "zhu\xC4\x81ng"},      // zhuāng
      {"lve", 4, "l\xC3\xBC\xC3\xA8"},     // lüè
      {"lv", 3, "l\xC7\x9A"},              // lǚ
      {"nv", 7, "n\xC3\xBC"},              // nü, no mark
      {"er", 2, "\xC3\xA9r"},              // ér
      {"hng", 2, "h\xC5\x84g"},            // hńg: the mark on the n
      {"ng", 3, "\xC5\x88g"},              // ňg
      {"hm", 2, "h\xE1\xB8\xBF"},          // hḿ
      {"hm", 1, "hm\xCC\x84"},             // no precomposed m with macron
      {"m", 4, "m\xCC\x80"},
      {"n", 1, "n\xCC\x84"},
      {"ma", 0, "ma"},
      {"ma", 7, "ma"},
  };
  for (const auto &c : cases) EXPECT_EQ(Spell(Code(c.letters, c.tone)), c.text) << c.letters << c.tone;
}

// Tones 5 and 7 are both written as 0, so the digit form cannot tell a missing tone from a neutral
// one. The v stays a v, which keeps this form plain ASCII.
TEST(PinyinSpell, DigitForms) {
  char buf[PINYIN_SYLLABLE_BUF];
  EXPECT_EQ(PinyinSyllableWithDigit(buf, Code("lve", 4)), 4);
  EXPECT_STREQ(buf, "lve4");
  EXPECT_EQ(PinyinSyllableWithDigit(buf, Code("ma", 7)), 3);
  EXPECT_STREQ(buf, "ma0");
  EXPECT_EQ(PinyinSyllableWithDigit(buf, Code("ma", 5)), 3);
  EXPECT_STREQ(buf, "ma0");
}

// The text put in beforehand shows that a refused code leaves the buffer alone, so callers must
// look at the status and not at the buffer.
TEST(PinyinSpell, InvalidCodeWritesNothing) {
  char buf[PINYIN_SYLLABLE_BUF] = "keep";
  EXPECT_EQ(PinyinSyllableToText(buf, PINYIN_WILDCARD), KV_NOT_OK);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(PinyinSyllableWithDigit(buf, 0), 0);
}

// Positions are indexes into the toneless letters, counted from 0: 2 is the i of "gui", and in
// "hng" the mark goes to the n at 1.
TEST(PinyinSpell, MarkPositionRules) {
  EXPECT_EQ(PinyinToneMarkPosition("gui", 3), 2);
  EXPECT_EQ(PinyinToneMarkPosition("hao", 3), 1);
  EXPECT_EQ(PinyinToneMarkPosition("xiong", 5), 2);
  EXPECT_EQ(PinyinToneMarkPosition("hng", 3), 1);
  EXPECT_EQ(PinyinToneMarkPosition("ng", 2), 0);
  EXPECT_EQ(PinyinToneMarkPosition("m", 1), 0);
}

TEST(PinyinSpell, RoundTripEveryToneOfEverySyllable) {
  for (int base = 0; base < 0x8000; base += 8) {
    PinyinCode toneless = static_cast<PinyinCode>(base);
    if (!PinyinIsValidSyllable(toneless)) continue;
    // Tone 0 is left out because it is written without a mark, and such a text reads back as 7.
    for (int tone : {1, 2, 3, 4, 7}) {
      PinyinCode code = static_cast<PinyinCode>(toneless | tone);
      char text[PINYIN_SYLLABLE_BUF];
      ASSERT_EQ(PinyinSyllableToText(text, code), KV_OK);
      int len;
      EXPECT_EQ(PinyinParseSyllableLen(text, &len), code) << text;
      EXPECT_EQ(len, static_cast<int>(strlen(text))) << text;
    }
    // Here 7 is left out instead: it is written as the digit 0 and would read back as tone 0.
    for (int tone = 0; tone <= 4; ++tone) {
      PinyinCode code = static_cast<PinyinCode>(toneless | tone);
      char text[PINYIN_SYLLABLE_BUF];
      int n = PinyinSyllableWithDigit(text, code);
      int len;
      EXPECT_EQ(PinyinParseSyllableLen(text, &len), code) << text;
      EXPECT_EQ(len, n) << text;
    }
  }
}

TEST(PinyinSpell, ToneAndBaseLetterTables) {
  // V and v stand for Ü and ü in these tables. A result of 0 means that no single character
  // exists, as for m with tone 1, and the speller must then add a combining mark.
  EXPECT_EQ(PinyinToneLetter('a', 3), 0x01CE);
  EXPECT_EQ(PinyinToneLetter('V', 0), 0x00DC);
  EXPECT_EQ(PinyinToneLetter('e', 9), 'e');    // tones above 4 count as 0
  EXPECT_EQ(PinyinToneLetter('n', 0), 0);      // no plain n in the table
  EXPECT_EQ(PinyinToneLetter('m', 1), 0);
  EXPECT_EQ(PinyinToneLetter('x', 2), 0);
  int tone;
  EXPECT_EQ(PinyinBaseLetter(0x01DC, &tone), 'v');
  EXPECT_EQ(tone, 4);
  EXPECT_EQ(PinyinBaseLetter(0x00DC, &tone), 'V');
  EXPECT_EQ(tone, 0);
  EXPECT_EQ(PinyinBaseLetter(0x014F, &tone), 'o');  // ŏ
  EXPECT_EQ(tone, 3);
  EXPECT_EQ(PinyinBaseLetter(0x1E3E, &tone), 'M');
  EXPECT_EQ(tone, 2);
  EXPECT_EQ(PinyinBaseLetter(0x00D1, &tone), 0);    // Ñ is no tone letter
  EXPECT_EQ(tone, 0);
  // Every tone letter maps back to its letter and tone.
  for (char letter : std::string("AaEeIiOoUuVvNnMm")) {
    // Pairs without a character of their own are skipped; for the others the letter must come back
    // with its case, so 'V' is not allowed to return as 'v'.
    for (int t = 1; t <= 4; ++t) {
      int cp = PinyinToneLetter(letter, t);
      if (!cp) continue;
      EXPECT_EQ(PinyinBaseLetter(cp, &tone), letter);
      EXPECT_EQ(tone, t);
    }
  }
}

// ---- typing a tone -------------------------------------------------------------------------

struct ToneResult {
  KVStatus status;
  std::string text;
  int caret;
};

// Runs one keystroke on a buffer of exactly the given capacity. The text is copied with its NUL,
// so the capacity must be larger than the text length, or the copy would run over the end. The
// caret is a copy that PinyinApplyToneDigit moves, and it is returned with the text.
ToneResult Apply(int digit, const std::string &before, int caret, int capacity = 64) {
  std::vector<char> buf(static_cast<size_t>(capacity > 0 ? capacity : 1), '\0');
  memcpy(buf.data(), before.c_str(), before.size() + 1);
  KVStatus st = PinyinApplyToneDigit(digit, buf.data(), &caret, static_cast<int>(before.size()), capacity);
  return {st, buf.data(), caret};
}

// The ǎ takes two bytes, so the caret moves from 3 to 4 with the end of the word, and back to 3
// when 0 removes the mark. Typing the tone that is already there is answered with KV_NOT_OK and
// changes nothing, which lets the caller tell such a key from one that was used.
TEST(PinyinApplyTone, HaoThreeThenThreeAgainThenZero) {
  ToneResult r = Apply(3, "hao", 3);
  ASSERT_EQ(r.status, KV_OK);
  EXPECT_EQ(r.text, "h\xC7\x8Eo");
  EXPECT_EQ(r.caret, 4);
  ToneResult again = Apply(3, r.text, r.caret);
  EXPECT_EQ(again.status, KV_NOT_OK);
  EXPECT_EQ(again.text, r.text);
  EXPECT_EQ(again.caret, r.caret);
  ToneResult zero = Apply(0, r.text, r.caret);
  ASSERT_EQ(zero.status, KV_OK);
  EXPECT_EQ(zero.text, "hao");
  EXPECT_EQ(zero.caret, 3);
  EXPECT_EQ(Apply(0, "hao", 3).status, KV_NOT_OK);  // nothing to remove
}

// Carets are byte offsets and end up behind the syllable, even when they started inside it. "lve"
// with 4 becomes l, two bytes of ü and two of è, so the caret goes to 5. In "huar" the r is not
// part of the syllable "hua", but the caret still passes it: h, u, two bytes of ā and r make 5.
TEST(PinyinApplyTone, TableOfSplices) {
  struct {
    int digit;
    const char *before;
    int caret;
    const char *after;
    int caretAfter;
  } cases[] = {
      {4, "lve", 3, "l\xC3\xBC\xC3\xA8", 5},              // lüè: the v becomes ü in the same splice
      {3, "lv", 2, "l\xC7\x9A", 3},                        // lǚ
      {4, "lu\xCC\x88" "e", 5, "lu\xCC\x88\xC3\xA8", 6},   // decomposed ü stays as it is
      {1, "Hao", 3, "H\xC4\x81o", 4},
      {1, "HAO", 3, "H\xC4\x80O", 4},                      // the letter keeps its case
      {2, "ha", 1, "h\xC3\xA1", 3},                        // caret inside: the syllable, caret after it
      {1, "wo ni", 5, "wo n\xC4\xAB", 6},
      {1, "huar", 4, "hu\xC4\x81r", 5},                    // erhua: caret after the r
      {2, "hng", 3, "h\xC5\x84g", 4},
      {1, "hm", 2, "hm\xCC\x84", 4},                       // no precomposed m̄
      {4, "h\xC7\x8Eo", 4, "h\xC3\xA0o", 4},               // one tone replaces another
      {2, "ha\xCC\x8Co", 5, "h\xC3\xA1o", 4},              // with its combining mark
      {1, "y\xE1\xBB\x8B", 4, "y\xE1\xBB\x8B\xCC\x84", 6}, // the tone-change dot is kept
      {3, "v", 1, "\xC7\x9A", 2},                          // no syllable: the single letter
      {3, "\xC3\xBC", 2, "\xC7\x9A", 2},
      {2, "n", 1, "\xC5\x84", 2},                          // n alone is a syllable
  };
  for (const auto &c : cases) {
    ToneResult r = Apply(c.digit, c.before, c.caret);
    EXPECT_EQ(r.status, KV_OK) << c.before;
    EXPECT_EQ(r.text, c.after) << c.before;
    EXPECT_EQ(r.caret, c.caretAfter) << c.before;
  }
}

// KV_ERR_PARAM marks arguments out of range, a digit outside 0 to 4 or a caret behind the text.
// KV_NOT_OK means that the arguments are fine but there is nothing to put a tone on.
TEST(PinyinApplyTone, RefusalsLeaveTheText) {
  struct {
    int digit;
    const char *text;
    int caret;
    KVStatus status;
  } cases[] = {
      {5, "hao", 3, KV_ERR_PARAM},
      {-1, "hao", 3, KV_ERR_PARAM},
      {1, "hao ", 4, KV_NOT_OK},   // nothing to go back over
      {1, "", 0, KV_NOT_OK},
      {1, "x", 1, KV_NOT_OK},      // no tone letter for x
      {0, "v", 1, KV_NOT_OK},
      {1, "bax", 3, KV_NOT_OK},    // a syllable parsed, none reaches the caret
      {0, "h\xE1\xB8\xBF", 4, KV_NOT_OK},  // hḿ: m has no plain tone-0 letter
      {1, "hao", 4, KV_ERR_PARAM}, // caret beyond the text
  };
  for (const auto &c : cases) {
    ToneResult r = Apply(c.digit, c.text, c.caret);
    EXPECT_EQ(r.status, c.status) << c.text << " " << c.digit;
    EXPECT_EQ(r.text, c.text);
  }
}

TEST(PinyinApplyTone, FullBufferLeavesTheText) {
  // "hǎo" is 4 bytes: its length must stay below the capacity.
  ToneResult r = Apply(3, "hao", 3, 4);
  // The buffer holds "hao" and its NUL exactly, and the marked word needs five bytes. The size has
  // to be checked before anything moves, as text and caret must both be as before.
  EXPECT_EQ(r.status, KV_NOT_OK);
  EXPECT_EQ(r.text, "hao");
  EXPECT_EQ(r.caret, 3);
  EXPECT_EQ(Apply(3, "hao", 3, 5).status, KV_OK);
}

// ---- words and runs ------------------------------------------------------------------------

TEST(PinyinWords, LikelyWordAndPinyinText) {
  // Unmarked "hao" is not taken for pinyin, but "de", "zhe" and "ma" are, being words often
  // written without a tone. A mark alone is not enough either: "café" has one and does not divide
  // into syllables.
  struct {
    const char *text;
    int likely;
  } cases[] = {
      {"hao", 0}, {"h\xC7\x8Eo", 1}, {"de", 1}, {"zhe", 1}, {"ma", 1}, {"", 0},
      {"n\xC7\x90 h\xC7\x8Eo", 1},          // syllables and a separator
      {"caf\xC3\xA9", 0},                   // a mark, but not pinyin
      {"h\xC7\x8Eo\xE2\x80\x94", 0},        // U+2014 is no separator
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PinyinIsLikelyWord(c.text, static_cast<int>(strlen(c.text))), c.likely) << c.text;
  }
  EXPECT_EQ(PinyinIsPinyinText("ni hao", 6), 1);
  EXPECT_EQ(PinyinIsPinyinText("ni'hao", 6), 1);
  EXPECT_EQ(PinyinIsPinyinText("nihao!", 6), 0);
  EXPECT_EQ(PinyinIsPinyinText("nihao!", 5), 1);  // only the given length counts
  EXPECT_EQ(PinyinIsPinyinText("hao", 2), 1);     // "ha" within two bytes
  // One marked syllable anywhere is enough for this test, whereas PinyinIsPinyinText wants the
  // whole length to be pinyin and fails on the '!' of the same nine bytes.
  EXPECT_EQ(PinyinHasMarkedSyllable("N\xC7\x90 h\xC7\x8Eo!", 9), 1);
  EXPECT_EQ(PinyinHasMarkedSyllable("ni hao!", 7), 0);  // all ASCII
  EXPECT_EQ(PinyinIsPinyinText("N\xC7\x90 h\xC7\x8Eo!", 9), 0);
}

TEST(PinyinWords, WordAtPosition) {
  // Positions are byte offsets. In the first case the hanzi fills bytes 0 to 2, so 4 is the ǎ. In
  // the quoted example the apostrophe within the word is kept, while the same character at its end
  // is trimmed as a closing quote.
  struct {
    const char *text;
    int position;
    const char *word;  // nullptr for none
  } cases[] = {
      {"\xE5\xA5\xBDh\xC7\x8Eo ma", 4, "h\xC7\x8Eo"},  // 好hǎo: the hanzi is not part of it
      {"'h\xC7\x8Eo-'", 2, "h\xC7\x8Eo"},              // apostrophes and hyphens trimmed
      {"n\xC7\x90 h\xC7\x8Eo", 0, "n\xC7\x90"},        // a pinyin word stops at the blank
      {"ice cream", 1, "ice cream"},                    // an English phrase goes on
      {"42 abc", 0, nullptr},
      {"say \xE2\x80\x98xi\xE2\x80\x99" "an\xE2\x80\x99", 8, "xi\xE2\x80\x99" "an"},
      {"lu\xCC\x88" "e", 1, "lu\xCC\x88" "e"},
  };
  for (const auto &c : cases) {
    // The length is compared only for a word that was found; for none the start alone says so,
    // with -1.
    int len = -1;
    int start = PinyinWordAt(c.text, c.position, &len);
    if (!c.word) {
      EXPECT_EQ(start, -1) << c.text;
      continue;
    }
    ASSERT_GE(start, 0) << c.text;
    EXPECT_EQ(std::string(c.text + start, static_cast<size_t>(len)), c.word) << c.text;
  }
  EXPECT_TRUE(PinyinIsWordChar(0x00E9));   // é, alphabetic
  EXPECT_FALSE(PinyinIsWordChar('5'));
  EXPECT_FALSE(PinyinIsWordChar(0x597D));  // 好
}

// The position is the byte offset of the apostrophe, and a pinyin syllable is needed on both sides
// of it. A tone digit may come between, as in "xi1'an". "don't" fails for want of syllables, and "
// 'an" has nothing in front.
TEST(PinyinWords, ApostropheBreak) {
  EXPECT_EQ(PinyinApostropheBreak("xi'an", 2), 1);
  EXPECT_EQ(PinyinApostropheBreak("xi\xE2\x80\x99" "an", 2), 1);
  EXPECT_EQ(PinyinApostropheBreak("xi1'an", 3), 1);
  EXPECT_EQ(PinyinApostropheBreak("x\xC4\xAB'\xC4\x81n", 3), 1);  // xī'ān
  EXPECT_EQ(PinyinApostropheBreak("don't", 3), 0);
  EXPECT_EQ(PinyinApostropheBreak(" 'an", 1), 0);
  EXPECT_EQ(PinyinApostropheBreak("xian", 2), 0);
}

TEST(PinyinWords, SyllablesAroundARun) {
  const char *text = "wo shi Zh\xC5\x8Dnggu\xC3\xB3-r\xC3\xA9n.";  // wo shi Zhōngguó-rén.
  int length = static_cast<int>(strlen(text));
  // Byte offsets in this text: Zhōng takes 7 to 12, guó 13 to 16, the hyphen 17 and rén 18 to 21.
  int position = 12;  // inside "guó"
  int lengths[PINYIN_AROUND_MAX];
  PinyinCode codes[PINYIN_AROUND_MAX];
  // The position is read and written: it goes in as a place inside the run and comes out as the
  // run's start, 7. The blank in front ends the run, so "wo" and "shi" are left out, and the
  // hyphen is counted with the syllable before it, 4 + 1 = 5. Adding up the lengths from 7 gives
  // the end of the run, 22.
  ASSERT_EQ(PinyinSyllablesAround(text, length, &position, lengths, codes), 3);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(lengths[0], 6);
  EXPECT_EQ(lengths[1], 5);  // with its hyphen
  EXPECT_EQ(lengths[2], 4);
  EXPECT_EQ(codes[0], Code("zhong", 1));
  EXPECT_EQ(codes[1], Code("guo", 2));
  EXPECT_EQ(codes[2], Code("ren", 2));

  const char *apostrophe = "Xi'an";
  position = 4;
  ASSERT_EQ(PinyinSyllablesAround(apostrophe, 5, &position, lengths, codes), 2);
  EXPECT_EQ(position, 0);
  // "Xi" and its apostrophe, so that the next syllable starts at 0 + 3.
  EXPECT_EQ(lengths[0], 3);

  position = 1;  // "!?" holds no pinyin
  EXPECT_EQ(PinyinSyllablesAround("!?", 2, &position, lengths, codes), 0);
}

// The arrays have PINYIN_AROUND_MAX places and the text has 25 syllables, so the count must stop
// there and not write past them.
TEST(PinyinWords, SyllablesAroundStopsAtTwenty) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "ma";
  int position = 0;
  int lengths[PINYIN_AROUND_MAX];
  PinyinCode codes[PINYIN_AROUND_MAX];
  EXPECT_EQ(PinyinSyllablesAround(text.c_str(), static_cast<int>(text.size()), &position, lengths, codes),
            PINYIN_AROUND_MAX);
}

// ---- splitting phrases ---------------------------------------------------------------------

TEST(PinyinSplit, ErhuaGoesToTheEr) {
  // 一点儿 yī diǎnr: the r is the 儿.
  const int yidianr[] = {0x4E00, 0x70B9, 0x513F};
  // The splitter is given the characters of the word, one for each code wanted. They decide what
  // an r means: in front of 儿 it is cut off as a syllable of its own, and without them "diǎnr"
  // could not be matched to two characters.
  PinyinCode codes[3];
  int end, seps[3];
  ASSERT_EQ(PinyinSplitSyllables("y\xC4\xAB di\xC7\x8Enr", codes, 3, &end, yidianr, seps), 3);
  EXPECT_EQ(codes[0], Code("yi", 1));
  EXPECT_EQ(codes[1], Code("dian", 3));
  EXPECT_EQ(codes[2], Code("r", 7));
  EXPECT_EQ(seps[0], 0);
  // yī takes three bytes, so 3 is the offset of the blank between the first two syllables.
  EXPECT_EQ(seps[1], 3);

  // 额儿 ér: e with tone 2, then r.
  const int eer[] = {0x989D, 0x513F};
  // Read alone, "ér" is one syllable with tone 2. Two characters are to be filled here, so it is
  // divided, the tone stays with the e, and the r has none.
  ASSERT_EQ(PinyinSplitSyllables("\xC3\xA9r", codes, 2, &end, eer, nullptr), 2);
  EXPECT_EQ(codes[0], Code("e", 2));
  EXPECT_EQ(codes[1], Code("r", 7));
  EXPECT_EQ(end, 3);

  // 耳儿 keeps its er.
  const int erer[] = {0x8033, 0x513F};
  // Both syllables are written out, one for each character, so neither er may be taken apart.
  ASSERT_EQ(PinyinSplitSyllables("\xC4\x9Br \xC3\xA9r", codes, 2, &end, erer, nullptr), 2);
  EXPECT_EQ(codes[0], Code("er", 3));
  EXPECT_EQ(codes[1], Code("er", 2));
}

TEST(PinyinSplit, WildcardsLettersAndStops) {
  PinyinCode codes[6];
  int end;
  // "bei" fills bytes 0 to 2, the dots 3 to 5, the comma 6 and "jing" 7 to 10, so the end is 11.
  // The comma is a wildcard of its own and does not join the run of dots.
  ASSERT_EQ(PinyinSplitSyllablesPlain("bei...,jing", codes, 4, &end), 4);
  EXPECT_EQ(codes[1], PINYIN_WILDCARD);  // a run of dots counts once
  EXPECT_EQ(codes[2], PINYIN_WILDCARD);
  EXPECT_EQ(codes[3], Code("jing", 7));
  EXPECT_EQ(end, 11);

  ASSERT_EQ(PinyinSplitSyllablesPlain("hao d", codes, 2, &end), 2);
  EXPECT_EQ(codes[1], PinyinInitialBits('d'));  // "d" alone stands for de

  // The end is 4, behind the blank: separators are passed over before the question mark stops the
  // reading. The count of one, less than the two asked for, tells the caller that the phrase was
  // not filled.
  EXPECT_EQ(PinyinSplitSyllablesPlain("hao ?", codes, 2, &end), 1);
  EXPECT_EQ(end, 4);

  // A Latin letter of the word must be in the pinyin.
  const int kge[] = {'K', 0x6B4C};  // K歌
  // The K of the word is matched by a lone k, whatever its case. With "a" in its place the whole
  // split is refused with 0, not cut short at that point.
  ASSERT_EQ(PinyinSplitSyllables("k ge", codes, 2, &end, kge, nullptr), 2);
  EXPECT_EQ(codes[0], PinyinInitialBits('k'));
  EXPECT_EQ(PinyinSplitSyllables("a ge", codes, 2, &end, kge, nullptr), 0);
}

// ---- lists of codes and the ring ------------------------------------------------------------

TEST(PinyinLists, RandomSyllableIsValidToneless) {
  srand(12345);
  // Drawing 2000 times from a few hundred syllables gives rare faults a fair chance to show. "r"
  // is on the list of valid syllables, so passing the validity check does not rule it out, and it
  // needs a check of its own.
  for (int i = 0; i < 2000; ++i) {
    PinyinCode c = PinyinRandomSyllable();
    ASSERT_EQ(PinyinIsValidSyllable(c), 1);
    ASSERT_EQ(PinyinTone(c), 0);
    ASSERT_NE(c, Code("r", 0));
  }
}

// hao3 and hao4 count as the same syllable. With a count of 2 only hao3 and ma1 are looked at, so
// there is no duplicate.
TEST(PinyinLists, DuplicatesIgnoreTheTone) {
  const PinyinCode codes[] = {Code("hao", 3), Code("ma", 1), Code("hao", 4)};
  EXPECT_EQ(PinyinHasDuplicateSyllable(codes, 3), 1);
  EXPECT_EQ(PinyinHasDuplicateSyllable(codes, 2), 0);
  EXPECT_EQ(PinyinSyllableInList(Code("ma", 0), codes, 3), 1);
  EXPECT_EQ(PinyinSyllableInList(Code("mi", 0), codes, 3), 0);
}

// The search goes from the newest choice back and skips readings that are not offered: hao1 is
// passed over and hao4 gives index 1. The answer 0 also stands for nothing found, so it means
// "take the first candidate" and does not prove a remembered choice.
TEST(PinyinRing, NewestMatchingReadingWins) {
  PinyinRingResetForTest();
  const int hao = 0x597D;
  const PinyinCode cands[] = {Code("hao", 3), Code("hao", 4)};
  EXPECT_EQ(PinyinRecentChoiceIndex(hao, cands, 2), 0);
  PinyinRememberChoice(hao, Code("hao", 4));
  PinyinRememberChoice(hao, Code("hao", 1));  // newest, but not a candidate
  EXPECT_EQ(PinyinRecentChoiceIndex(hao, cands, 2), 1);
  EXPECT_EQ(PinyinRecentChoiceIndex(hao, cands, 1), 0);  // a single candidate
  PinyinRememberChoice(hao, Code("hao", 3));
  EXPECT_EQ(PinyinRecentChoiceIndex(hao, cands, 2), 0);
  // Twenty other choices push this character out of the ring.
  PinyinRememberChoice(hao, Code("hao", 4));
  // Fills every place of the ring with other characters, so the choice of hao4 is overwritten and
  // the answer falls back to 0.
  for (int i = 0; i < PINYIN_RING_SIZE; ++i) PinyinRememberChoice(0x4E00 + i, Code("yi", 1));
  EXPECT_EQ(PinyinRecentChoiceIndex(hao, cands, 2), 0);
  PinyinRingResetForTest();
}

// ---- ABC key texts ------------------------------------------------------------------------------

TEST(AbcCodes, HomographNumbers) {
  // From 24 on, a y is followed by two letters counting in 26s: 24 is "yaa" and 24 + 675 = 699 is
  // "yzz". Then two more letters are added, 1000 being 300 past 700, 11 * 26 + 14, so "lo". From
  // 1001 it is z with two letters, and after "zzz" three more, up to 1677 + 17575 = 19252.
  // Compared as text, the codes for 1 and up keep the order of the numbers, and -1 comes before
  // them all.
  struct {
    int number;
    const char *code;
  } cases[] = {
      {0, "z"},     {-1, "a"},       {1, "b"},        {23, "x"},        {24, "yaa"},       {25, "yab"},
      {699, "yzz"}, {700, "yzzaa"},  {1000, "yzzlo"}, {1001, "zaa"},    {1676, "zzz"},     {1677, "zzzaaa"},
      {19252, "zzzzzz"},
  };
  for (const auto &c : cases) {
    char buf[ABC_NUMBER_BUF];
    int len;
    ASSERT_EQ(AbcNumberCode(c.number, buf, &len), KV_OK) << c.number;
    EXPECT_STREQ(buf, c.code);
    EXPECT_EQ(len, static_cast<int>(strlen(c.code)));
  }
  char buf[ABC_NUMBER_BUF];
  int len;
  // 19253 is one past "zzzzzz", and -1 is the only negative number with a code.
  EXPECT_EQ(AbcNumberCode(19253, buf, &len), KV_NOT_OK);
  EXPECT_EQ(AbcNumberCode(-2, buf, &len), KV_NOT_OK);
}

TEST(AbcCodes, PositionCodesAndFieldLimit) {
  // Codes are appended at fill, which moves on with each call. Positions count down from z, so 24
  // is b; from 25 an a and two letters follow, 25 being "azz" and 25 + 675 = 700 "aaa".
  char field[ABC_FIELD_MAX];
  int fill = 0;
  ASSERT_EQ(AbcPositionCode(0, field, &fill), KV_OK);
  ASSERT_EQ(AbcPositionCode(24, field, &fill), KV_OK);
  ASSERT_EQ(AbcPositionCode(25, field, &fill), KV_OK);
  ASSERT_EQ(AbcPositionCode(700, field, &fill), KV_OK);
  EXPECT_EQ(std::string(field, static_cast<size_t>(fill)), "zbazzaaa");
  EXPECT_EQ(AbcPositionCode(701, field, &fill), KV_NOT_OK);
  // Two places are left: the three letters for 30 must be refused without moving fill, so that a
  // partial code is not left behind, and the single letter for 3 still fits.
  fill = ABC_FIELD_MAX - 2;
  EXPECT_EQ(AbcPositionCode(30, field, &fill), KV_NOT_OK);  // three bytes do not fit
  EXPECT_EQ(fill, ABC_FIELD_MAX - 2);
  EXPECT_EQ(AbcPositionCode(3, field, &fill), KV_OK);
}

// PinyinToAbcText edits the text it is given, so it works on a copy. Its result is 0 on failure,
// which is turned into "<fail>" to keep it apart from any real text.
std::string Abc(const char *pinyin, int homograph = 0, int capacity = 300) {
  std::string copy = pinyin;
  std::vector<char> out(static_cast<size_t>(capacity));
  int n = PinyinToAbcText(copy.data(), homograph, out.data(), capacity, nullptr);
  return n ? std::string(out.data(), static_cast<size_t>(n)) : std::string("<fail>");
}

// The fields are the letters, the places of ü, the syllable starts that were marked, the tones,
// the capitals and the homograph code, with places counted as z, y, x from 0. For "Xī'ān" the
// second syllable starts at 2, so x, and the capital is at 0, so z. "lǜ" is written "lu" with y
// for a ü at place 1. "Xiān" and "Xī'ān" have the same letters and are told apart by the later
// fields.
TEST(AbcText, SixFields) {
  struct {
    const char *pinyin;
    int homograph;
    const char *abc;
  } cases[] = {
      {"X\xC4\xAB'\xC4\x81n", 0, "xian..x.11.z.z"},          // Xī'ān
      {"X\xC4\xAB\xE2\x80\x99\xC4\x81n", 0, "xian..x.11.z.z"},  // Xī’ān
      {"\xE2\x80\x9C\xC4\x81n\xE2\x80\x9D", 0, "an...1..z"},      // “ān”: quotes mark no start
      {"xian1", 0, "xian...1..z"},
      {"Zh\xC5\x8Dnggu\xC3\xB3", 0, "zhongguo...12.z.z"},    // Zhōngguó
      {"zhong1guo2", 0, "zhongguo...12..z"},
      {"l\xC7\x9C", 0, "lu.y..4..z"},                         // lǜ
      {"lv4", 0, "lu.y..4..z"},
      {"lu\xCC\x88\xCC\x80", 0, "lu.y..4..z"},               // lu + U+0308 + U+0300
      {"hao", 0, "hao...0..z"},                               // no tone: 0
      {"huang4", 0, "huang...4..z"},                          // n and ng wait for the digit
      {"huan4", 0, "huan...4..z"},
      {"er2", 0, "er...2..z"},                                 // the r of er waits too
      {"\xC3\xA9r", 0, "er...2..z"},
      {"bana", 0, "bana...00..z"},
      {"ma0 ma", 0, "mama...00..z"},
      {"h\xC7\x8Eo (r)", 25, "hao...3..yab"},               // parentheses are skipped
      {"\xC5\x84g", -1, "ng...2..a"},                          // ńg
      {"", 0, ".....z"},
  };
  for (const auto &c : cases) EXPECT_EQ(Abc(c.pinyin, c.homograph), c.abc) << c.pinyin;
}

// The minus sign is taken out and ị becomes a plain i, while the written macrons stay, so the
// tones are 1 and 1 and not the changed ones. The caller's text has been altered afterwards. The
// tone field starts at 7, after four letters and three dots.
TEST(AbcText, ToneChangeMarksRemovedInPlace) {
  std::string pinyin = "y\xC4\xAB\xCC\xA0 y\xE1\xBB\x8B\xCC\x84";  // yī̠ yị̄
  char out[100];
  int toneField;
  int n = PinyinToAbcText(pinyin.data(), 0, out, sizeof out, &toneField);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(pinyin.c_str(), "y\xC4\xAB yi\xCC\x84");
  EXPECT_STREQ(out, "yiyi...11..z");
  EXPECT_EQ(toneField, 7);
  EXPECT_EQ(out[toneField], '1');
}

TEST(AbcText, Failures) {
  EXPECT_EQ(Abc("h\xC7\x8Eo\xE5\xA5\xBD"), "<fail>");  // a hanzi
  EXPECT_EQ(Abc("ha\xFFo"), "<fail>");                  // not UTF-8
  EXPECT_EQ(Abc("hao", 19253), "<fail>");
  EXPECT_EQ(Abc("zhongguo", 0, 8), "<fail>");           // letters exceed capacity - 1
  EXPECT_EQ(Abc("hao", 0, 10), "<fail>");               // "hao...0..z" and its NUL need 11
  EXPECT_EQ(Abc("hao", 0, 11), "hao...0..z");
  std::string many;
  for (int i = 0; i < 50; ++i) many += "a ";
  // The output has plenty of room here; it is the tone field that cannot take 50 digits.
  EXPECT_EQ(Abc(many.c_str(), 0, 1000), "<fail>");      // 50 tone digits
}

TEST(AbcText, EnglishKeys) {
  char out[100];
  // A text starting with '#' is copied as it stands, without any homograph code, and needs a byte
  // for the NUL: three characters do not fit into three bytes.
  EXPECT_EQ(EngAbcText("#x1", 3, 0, out, sizeof out), 3);
  EXPECT_STREQ(out, "#x1");
  EXPECT_EQ(EngAbcText("#x1", 3, 0, out, 3), 0);
  EXPECT_EQ(EngAbcText("apple", 5, 19253, out, sizeof out), 0);

  int n = EngAbcText("apple", 5, 2, out, sizeof out);
  ASSERT_GT(n, 2);
  // The key ends with a byte 1 and the homograph code, c for 2. The byte 1 is lower than any
  // letter, so a word sorts before longer words that begin with it, whatever its homograph number.
  EXPECT_EQ(out[n - 2], 1);    // the primary part ends before the homograph code
  EXPECT_EQ(out[n - 1], 'c');
  EXPECT_EQ(out[n], 0);
  char upper[100];
  int m = EngAbcText("Apple", 5, 2, upper, sizeof upper);
  const char *p1 = static_cast<const char *>(memchr(out, 1, static_cast<size_t>(n)));
  const char *p2 = static_cast<const char *>(memchr(upper, 1, static_cast<size_t>(m)));
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(std::string(static_cast<const char *>(out), p1), std::string(static_cast<const char *>(upper), p2));  // case does not reach the primary part
  char banana[100];
  ASSERT_GT(EngAbcText("banana", 6, 0, banana, sizeof banana), 0);
  // Index order is plain byte order, so the made texts have to compare as the words do.
  EXPECT_LT(strcmp(out, banana), 0);
}

// ---- robustness --------------------------------------------------------------------------------

// Texts glued from pinyin pieces, marks and broken UTF-8, each in a block of
// exactly its size, so that the sanitizer build catches any read past the end.
TEST(PinyinRobustness, MixedAndBrokenTextsStayInBounds) {
  // The last pieces include half characters, such as a lone C3 and a lone 80. Glued together they
  // can form a valid letter or stay broken, and a reader that trusts a lead byte would step over
  // the NUL.
  const char *const pieces[] = {"zh", "u", "a", "n", "g", "e", "r", "'", "-", " ", "3", "0", "v", "\xC3\xBC",
                                "\xCC\x88", "\xCC\x81", "\xCC\xA0", "\xE1\xBB\x8B", "\xC7\x8E", "\xC5\x84",
                                "\xE2\x80\x99", "\xE5\x84\xBF", "\xC3", "\x80", "\xE4\xB8", "(", ")", "."};
  const int count = static_cast<int>(sizeof pieces / sizeof pieces[0]);
  // The fixed seed repeats the same sequence with the same C library, so a failing round can be
  // run again.
  srand(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = rand() % 9; n > 0; --n) text += pieces[rand() % count];
    const int len = static_cast<int>(text.size());
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    int plen;
    PinyinParse(exact.data(), &plen, 1, nullptr);
    ASSERT_LE(plen, len) << text;
    PinyinIsPinyinText(exact.data(), len);
    PinyinHasMarkedSyllable(exact.data(), len);
    PinyinIsLikelyWord(exact.data(), len);
    // Goes through each byte offset, also those inside a character and the one at the NUL, since a
    // position handed in need not lie on a character boundary.
    for (int pos = 0; pos <= len; ++pos) {
      int wlen;
      int start = PinyinWordAt(exact.data(), pos, &wlen);
      if (start >= 0) {
        ASSERT_LE(start + wlen, len) << text;
      }
      int at = pos, lengths[PINYIN_AROUND_MAX];
      PinyinCode codes[PINYIN_AROUND_MAX];
      PinyinSyllablesAround(exact.data(), len, &at, lengths, codes);
      std::vector<char> buf = exact;
      // Six extra bytes let a marked letter grow in place on most inputs; a refusal for lack of
      // room is as good, and only a success has its caret checked.
      buf.resize(static_cast<size_t>(len) + 6);
      int caret = pos;
      if (PinyinApplyToneDigit(rand() % 5, buf.data(), &caret, len, static_cast<int>(buf.size())) == KV_OK) {
        ASSERT_LE(caret, static_cast<int>(strlen(buf.data()))) << text;
      }
    }
    PinyinCode codes[8];
    // Holds 儿 twice, a Latin letter and zeros, so that the rules for er and for letters within a
    // word run on broken text too.
    const int chars[8] = {0x4E00, 0x513F, 'k', 0x8033, 0x513F, 0, 0, 0};
    int end;
    PinyinSplitSyllables(exact.data(), codes, 8, &end, chars, nullptr);
    ASSERT_LE(end, len) << text;
    char abc[300];
    // Comes last in the round because it edits the text in place, which would change the input of
    // the calls above.
    PinyinToAbcText(exact.data(), 0, abc, sizeof abc, nullptr);
  }
}

// ---- separators ---------------------------------------------------------------------------------

TEST(PinyinSeparators, SkipAndTest) {
  // The results are byte offsets: two blanks, an apostrophe, a hyphen, an equals sign and a quote
  // make 6, while one curly quote alone takes 3.
  EXPECT_EQ(PinyinSkipSeparators("  '-=\"hao", 0), 6);
  EXPECT_EQ(PinyinSkipSeparators("\xE2\x80\x9C" "hao", 0), 3);
  EXPECT_EQ(PinyinSkipSeparators("hao", 0), 0);
  // The combining minus sign counts as a separator, so a text with tone-change marks still passes
  // as pinyin. The comma does not, as the splitter reads it as a wildcard.
  EXPECT_EQ(PinyinIsSeparator(0x0320), 1);
  EXPECT_EQ(PinyinIsSeparator(','), 0);
  EXPECT_EQ(Utf8IsAscii("abc", 3), 1);
  EXPECT_EQ(Utf8IsAscii("h\xC7\x8Eo", 4), 0);
}

}  // namespace
