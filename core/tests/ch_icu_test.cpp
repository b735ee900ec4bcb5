// The English collation keys: the collator's self-test, the key layout
// (primary part, byte 1, suffix), what the key ignores, and its limits.
#include "core/ch_icu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Key(const char *text, const char *suffix = "z", int size = 200) {
  char key[300];
  int n = MakeCollationKey(text, static_cast<int>(strlen(text)), key, size, suffix,
                           static_cast<int>(strlen(suffix)));
  return std::string(key, static_cast<size_t>(n));
}

// The part that look-ups compare: up to the first byte 1.
std::string Primary(const std::string &key) { return key.substr(0, key.find('\x01')); }

TEST(CollationKey, SelfTestPasses) {
  IcuCollatorResetForTest();
  EXPECT_EQ(CollatorSelfTest(), KV_OK);
  EXPECT_EQ(ReadICUDataFileIntoRam(), KV_OK);
}

TEST(CollationKey, LayoutEndsWithLevelByteAndSuffix) {
  std::string k = Key("apple", "yab");
  ASSERT_GT(k.size(), 5u);
  EXPECT_EQ(k.substr(k.size() - 4), std::string("\x01yab"));
  char raw[64];
  int n = MakeCollationKey("apple", 5, raw, sizeof raw, "yab", 3);
  EXPECT_EQ(raw[n], '\0');
  // Letters are primary weights in alphabet order.
  EXPECT_EQ(CollationLetterOfByte(static_cast<unsigned char>(Key("m")[0])), 12);
  EXPECT_EQ(CollationLetterOfByte(static_cast<unsigned char>(Key("a")[0])), 0);
  EXPECT_EQ(CollationLetterOfByte(static_cast<unsigned char>(Key("z")[0])), 25);
  EXPECT_EQ(CollationLetterOfByte(1), -1);
}

TEST(CollationKey, OrderAndWhatIsIgnored) {
  EXPECT_LT(Key("apple"), Key("banana"));
  EXPECT_LT(Key("banana"), Key("cherry"));
  EXPECT_EQ(Primary(Key("Apple")), Primary(Key("apple")));
  EXPECT_EQ(Primary(Key("caf\xC3\xA9")), Primary(Key("cafe")));
  EXPECT_EQ(Key("run (verb)"), Key("run"));                 // parenthesized part
  EXPECT_EQ(Key("a\xC2\xB7" "b\xE2\x80\xB2"), Key("ab"));     // U+00B7 and U+2032
  EXPECT_NE(Key("Apple"), Key("apple"));                    // case still ranks after the primary part
}

TEST(CollationKey, Limits) {
  char key[300];
  std::string sixty(60, 'a'), sixtyOne(61, 'a');
  EXPECT_GT(MakeCollationKey(sixty.c_str(), 60, key, sizeof key, "z", 1), 0);
  EXPECT_EQ(MakeCollationKey(sixtyOne.c_str(), 61, key, sizeof key, "z", 1), 0);
  EXPECT_EQ(MakeCollationKey("", 0, key, sizeof key, "z", 1), 0);
  EXPECT_EQ(MakeCollationKey("()", 2, key, sizeof key, "z", 1), 0);  // nothing left
  // The collator's whole key (before its trailing weights are dropped) must
  // fit beside the suffix; a buffer too small for it gives no key.
  int size = 4;
  while (size < 300 && MakeCollationKey("apple", 5, key, size, "z", 1) == 0) ++size;
  ASSERT_LT(size, 300);
  EXPECT_GT(size, 6);
  EXPECT_EQ(MakeCollationKey("apple", 5, key, size - 1, "z", 1), 0);
}

}  // namespace
