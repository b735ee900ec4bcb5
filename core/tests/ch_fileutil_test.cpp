// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers that need no folder of their own: path components, file
// extensions, byte order, CRC-16, random numbers and hex digits.
#include "core/ch_fileutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

TEST(FilePath, LastComponentAndRelative) {
  EXPECT_STREQ(KVPathLastComponent("/a/b.txt"), "b.txt");
  EXPECT_STREQ(KVPathLastComponent("/a/b/"), "");
  EXPECT_STREQ(KVPathLastComponent("plain"), "plain");
  EXPECT_EQ(KVPathLastComponent(nullptr), nullptr);
  EXPECT_EQ(KVIsRelativePath("a/b"), 1);
  EXPECT_EQ(KVIsRelativePath("/a"), 0);
}

TEST(FileExtension, Cases) {
  struct Case {
    const char *path;
    size_t tail;
    const char *extension;  // NULL: none
  } cases[] = {
      {"x.y", 0, ".y"},
      {"/a.b/name.kivaro", 0, ".kivaro"},
      {"/dir/.profile", 0, nullptr},  // only dot is the first character
      {"name.", 0, nullptr},          // ends in a dot
      {"ab", 0, nullptr},             // two bytes or fewer
      {"a.b.c", 0, ".c"},
      {"/dir.x/noext", 0, nullptr},   // dots of folders do not count
      {"file.txt.bak", 4, ".txt.bak"},  // the last 4 bytes taken as absent
      {"abc", 5, nullptr},
  };
  for (const Case &c : cases) {
    const char *e = FileExtension(c.path, c.tail);
    if (!c.extension) {
      EXPECT_EQ(e, nullptr) << c.path;
    } else {
      ASSERT_NE(e, nullptr) << c.path;
      EXPECT_STREQ(e, c.extension) << c.path;
    }
  }
}

TEST(FileExtensionCopy, SizeLimits) {
  char buf[32];
  EXPECT_EQ(FileExtensionCopy(buf, "a.txt", 17), nullptr);
  EXPECT_EQ(FileExtensionCopy(buf, "a.txt", 0), nullptr);
  EXPECT_EQ(FileExtensionCopy(buf, "a.txt", 4), nullptr);  // ".txt" needs 5
  EXPECT_EQ(FileExtensionCopy(buf, "a.txt", 5), buf);
  EXPECT_STREQ(buf, ".txt");
  EXPECT_EQ(FileExtensionCopy(buf, ".profile", 16), nullptr);
}

TEST(ByteOrder, MemoryHelpersAndSwaps) {
  uint8_t b[4];
  KVPutU32BE(b, 0x01020304);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(KVGetU32BE(b), 0x01020304u);
  EXPECT_EQ(KVGetU32LE(b), 0x04030201u);
  KVPutU16BE(b, 0xBEEF);
  EXPECT_EQ(KVGetU16BE(b), 0xBEEFu);
  EXPECT_EQ(KVGetU16LE(b), 0xEFBEu);
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  uint16_t values[] = {0x0102, 0xA0B0};
  Swap16Array(values, 2);
  EXPECT_EQ(values[0], 0x0201);
  EXPECT_EQ(values[1], 0xB0A0);
}

TEST(Crc16, CheckValueAndIncremental) {
  const char *check = "123456789";
  EXPECT_EQ(Crc16Update(check, 9, 0), 0xFEE8);  // CRC-16/BUYPASS check value
  EXPECT_EQ(Crc16Update(check, 0, 0x1234), 0x1234);
  uint16_t crc = Crc16Update(check, 4, 0);
  EXPECT_EQ(Crc16Update(check + 4, 5, crc), 0xFEE8);
}

TEST(RandomInRange, StaysInRange) {
  srand(1);
  for (int i = 0; i < 1000; ++i) {
    long r = RandomInRange(-3, 3);
    EXPECT_GE(r, -3);
    EXPECT_LE(r, 3);
    EXPECT_EQ(RandomInRange(5, 5), 5);
  }
}

TEST(IsHexDigit, Classes) {
  for (int c : {'0', '9', 'a', 'f', 'A', 'F'}) EXPECT_EQ(IsHexDigit(c), 1) << char(c);
  for (int c : {'g', 'G', '/', ':', ' ', '\0'}) EXPECT_EQ(IsHexDigit(c), 0) << c;
}
