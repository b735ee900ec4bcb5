// SPDX-License-Identifier: GPL-3.0-or-later
// The record codec: tables, length prefixes, flag bytes, plain and coded
// bodies.  Records are written into anonymous temporary files.
#include "storage/db_rec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/db_rec_tables.h"
#include "storage/tests/db_rec_fixture.h"

namespace fs = std::filesystem;

using namespace db_rec_test;

namespace {

// The buffer starts zero-filled and the result is built from a C string, so the text ends at the
// first zero byte and a read that stored nothing gives "". The stop value -1 matches no byte, so
// newlines are kept. Offset 4 is where these tests place their record by default.
std::string ReadAll(TempFile &t, KVStatus *status, long offset = 4, uint8_t *flags = nullptr) {
  std::vector<char> buf(40000);
  DbRecTarget target;
  DbRecTargetBuffer(&target, buf.data(), buf.size(), -1);
  *status = DbRecRead(&target, t.f, offset, flags);
  return std::string(buf.data());
}

}  // namespace

TEST(DbRecTables, SelfTestPasses) { EXPECT_EQ(DbRecSelfTest(), KV_OK); }

// The conditions the codec rests on, checked on the committed tables.
TEST(DbRecTables, FormOneCompletePrefixCodeAndInvertibleMixing) {
  // One counter for each node number, inner nodes and leaves alike. The walk below starts at the
  // root and follows both children of each inner node.
  std::vector<int> seen(512, 0);
  std::vector<int> stack = {DB_REC_ROOT};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    ASSERT_TRUE(n >= 0 && n < 512 && n != 255);
    // Checking the count before the children are pushed also ends the walk on a cycle, which would
    // otherwise keep the stack from emptying.
    ASSERT_EQ(seen[n]++, 0) << "node reached twice: " << n;
    if (n >= DB_REC_LEAF_BASE) continue;
    stack.push_back(kDbRecDecode0[n]);
    stack.push_back(kDbRecDecode1[n]);
    // The encoder climbs from a leaf to the root, so each child's entry must name the parent that
    // the decoder came from; otherwise text would be written with codes that read back as
    // something else.
    EXPECT_EQ(kDbRecEncode[kDbRecDecode0[n]], n);
    EXPECT_EQ(kDbRecEncode[kDbRecDecode1[n]], n);
  }
  // Number 255 is the one gap. The other 511 nodes must each be reached once, and a tree in which
  // each inner node has two children then has 256 leaves and 255 inner nodes: one leaf for each
  // byte value.
  for (int n = 0; n < 512; n++) {
    if (n != 255) {
      EXPECT_EQ(seen[n], 1) << "node " << n;
    }
  }

  for (int row = 0; row < 8; row++) {
    int all = 0;
    for (int i = 0; i < 8; i++) {
      int m = kDbRecMask[row * 8 + i];
      // m & (m - 1) clears the lowest set bit, so it is zero only for a single bit: 0x14 & 0x13
      // leaves 0x10 and fails. With the test against the bits already seen, the eight masks of a
      // row must pick eight different bits.
      EXPECT_TRUE(m && !(m & (m - 1)) && !(all & m)) << "row " << row;
      all |= m;
    }
  }
  for (int r = 0; r < 9; r++) {
    for (int c = 0; c < 9; c++) {
      unsigned s = 0;
      // The product is taken modulo 256, as byte arithmetic wraps. It must be the identity matrix,
      // so that reading undoes what writing mixed.
      for (int k = 0; k < 9; k++) s += kDbRecReadMatrix[r * 9 + k] * kDbRecWriteMatrix[k * 9 + c];
      EXPECT_EQ(s & 0xff, r == c ? 1u : 0u);
    }
  }
}

// A length from -32767 to 32767, except 0, takes two big-endian bytes: -300 is 65536 - 300 =
// 0xFED4. Two zero bytes announce a four-byte length instead, which is why 0 itself can't be
// stored. -32768 would fit in 16 bits but still takes the long form.
TEST(DbRecLength, PrefixBytesAndSignExtension) {
  struct Case {
    long length;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {40000, {0x00, 0x00, 0x00, 0x00, 0x9C, 0x40}},
      {-300, {0xFE, 0xD4}},
      {1, {0x00, 0x01}},
      {32767, {0x7F, 0xFF}},
      {-32767, {0x80, 0x01}},
      {32768, {0x00, 0x00, 0x00, 0x00, 0x80, 0x00}},
      {-32768, {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00}},
  };
  for (const Case &c : cases) {
    TempFile t;
    ASSERT_EQ(DbRecWriteLength(t.f, c.length), KV_OK);
    EXPECT_EQ(t.Bytes(), c.bytes) << c.length;
    rewind(t.f);
    long back = 0;
    ASSERT_EQ(DbRecReadLength(t.f, &back), KV_OK);
    EXPECT_EQ(back, c.length);
  }
  TempFile t;
  EXPECT_EQ(DbRecWriteLength(t.f, 0), KV_ERR_PARAM);
  long back;
  t.Put(0, {0x00, 0x00, 0x01});  // a long prefix cut short
  rewind(t.f);
  EXPECT_EQ(DbRecReadLength(t.f, &back), KV_ERR_READ);
}

TEST(DbRecCoded, RoundTripsAsciiAndEveryUtf8Length) {
  const std::string texts[] = {
      "",
      "a",
      "hello, world\n<b>bold</b> = \"x\"",
      "caf\xC3\xA9 n\xC7\x9A l\xC3\xBC",                  // 2-byte characters
      "\xE4\xB8\xAD\xE6\x96\x87 [zhong1 wen2] Chinese",  // 3-byte characters
      "\xF0\xA0\x80\x80\xF0\xAA\x9B\x96 ext. B",          // 4-byte characters
      std::string(300, 'x') + "\xE5\xAD\x97",
  };
  const uint8_t *flagSets[] = {kCoded, kCodedValid, kStamped};
  for (const std::string &text : texts) {
    for (const uint8_t *flags : flagSets) {
      for (long extra : {0L, 7L}) {  // exact length, and a larger block
        TempFile t;
        ASSERT_EQ(WriteAt(t, text, flags, extra), KV_OK) << text;
        KVStatus st;
        uint8_t got[6] = {};
        EXPECT_EQ(ReadAll(t, &st, 4, got), text);
        EXPECT_EQ(st, KV_OK);
        // Only the flag bytes that this kind of record carries are compared; their number depends
        // on the flags themselves.
        EXPECT_EQ(memcmp(got, flags, static_cast<size_t>(HeadBytes(flags))), 0);
      }
    }
  }
}

// Bodies of 0..40 bytes cross the 8/9-byte boundary where mixing starts and
// walk every mask row and many whitening starts.
TEST(DbRecCoded, RoundTripsAcrossTheMixingBoundary) {
  // The text is kept from round to round, so round i writes i + 1 letters and each length from 1
  // to 60 occurs once.
  std::string text;
  for (int i = 0; i < 60; i++) {
    text += static_cast<char>('a' + i % 26);
    TempFile t;
    ASSERT_EQ(WriteAt(t, text, kCodedValid), KV_OK);
    KVStatus st;
    EXPECT_EQ(ReadAll(t, &st), text);
    EXPECT_EQ(st, KV_OK);
  }
}

// The table-driven reader against the bit-by-bit reference: the same text
// and status for whole records of every length and character size, and for
// records damaged as a file can be (bytes changed, the file cut short,
// reading into a small buffer or up to a newline).
TEST(DbRecCoded, TheFastReaderAgreesWithTheBitwiseReference) {
  // A fixed seed repeats the same texts and damage on each run with the same C library, so a
  // mismatch can be reproduced.
  srand(11);
  const char *pieces[] = {"a", "Z", " ", "\n", "e", "[zhong1]", "\xC3\xA9", "\xC7\x9A", "\xE4\xB8\xAD",
                          "\xE6\x96\x87", "\xEF\xBF\xBD", "\xF0\xA0\x80\x80", "\xF0\x9F\x98\x80", "~", "\x01"};
  // Reads the record at offset 4 twice, first with the table-driven reader and then with the
  // reference, each time into a fresh buffer, and compares text and status.
  auto readBoth = [](TempFile &t, size_t capacity, int stop, const std::string &what) {
    std::string got[2];
    KVStatus status[2];
    for (int bitwise = 0; bitwise < 2; bitwise++) {
      DbRecUseBitwiseReaderForTest(bitwise == 1);
      std::vector<char> buf(capacity);
      DbRecTarget target;
      DbRecTargetBuffer(&target, buf.data(), buf.size(), stop);
      status[bitwise] = DbRecRead(&target, t.f, 4, nullptr);
      // Taking the count of stored bytes, not a C string, also compares bytes after a zero, which
      // a damaged body can decode to.
      got[bitwise].assign(buf.data(), target.used);
    }
    // The choice of reader outlives this call, so it is put back; later tests would otherwise run
    // on the reference.
    DbRecUseBitwiseReaderForTest(false);
    EXPECT_EQ(got[0], got[1]) << what;
    EXPECT_EQ(status[0], status[1]) << what;
  };
  for (int round = 0; round < 400; round++) {
    std::string text;
    int count = rand() % (round < 200 ? 40 : 400);
    for (int i = 0; i < count; i++) text += pieces[rand() % (sizeof pieces / sizeof *pieces)];
    TempFile t;
    const uint8_t *flags = round % 3 == 0 ? kCoded : round % 3 == 1 ? kCodedValid : kStamped;
    ASSERT_EQ(WriteAt(t, text, flags, round % 5), KV_OK) << text;
    readBoth(t, 40000, -1, "whole: " + text);
    readBoth(t, 1 + (size_t)(rand() % 40), -1, "small buffer: " + text);
    readBoth(t, 40000, '\n', "to a newline: " + text);
    std::vector<uint8_t> bytes = t.Bytes();
    // Four bytes before the record, two for the short length prefix, then the flag bytes: 7 for a
    // record with one flag byte, 12 for one with six. The damage stays behind this point, so both
    // readers get as far as the body.
    long bodyStart = 4 + 2 + HeadBytes(flags);
    for (int damage = 0; damage < 6 && (long)bytes.size() > bodyStart; damage++) {
      TempFile bad;
      std::vector<uint8_t> changed = bytes;
      size_t at = (size_t)bodyStart + (size_t)rand() % (changed.size() - (size_t)bodyStart);
      // The new value may equal the old one. That does no harm, because the readers only have to
      // agree, not to fail.
      changed[at] = (uint8_t)rand();
      // Odd rounds also cut the file, to a size between bodyStart and one byte less than before.
      // The body may vanish entirely, and the changed byte may be cut off with it.
      if (damage % 2) changed.resize((size_t)bodyStart + (size_t)rand() % (changed.size() - (size_t)bodyStart));
      bad.Put(0, changed);
      readBoth(bad, 40000, -1, "damaged: " + text);
    }
  }
}

TEST(DbRecCoded, PhaseChangesTheBytesButBothReadBack) {
  std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD ni3 hao3, a greeting";
  TempFile a, b;
  ASSERT_EQ(WriteAt(a, text, kCoded), KV_OK);
  ASSERT_EQ(WriteAt(b, text, kCodedValid), KV_OK);
  std::vector<uint8_t> ba = a.Bytes(), bb = b.Bytes();
  ASSERT_EQ(ba.size(), bb.size());
  // Offset 7 is past the prefix and the single flag byte. The flag bytes differ anyway, so
  // including them would let the test pass even with identical bodies.
  EXPECT_NE(std::vector<uint8_t>(ba.begin() + 7, ba.end()), std::vector<uint8_t>(bb.begin() + 7, bb.end()));
  KVStatus st;
  EXPECT_EQ(ReadAll(a, &st), text);
  EXPECT_EQ(ReadAll(b, &st), text);
}

TEST(DbRecCoded, RefusesTextThatIsNotUtf8OrDoesNotFit) {
  // In order: a stray continuation byte, a lead byte with nothing after it, a three-byte character
  // broken off after two, the surrogate U+D800, and a five-byte form. The first literal is split
  // because \x80c would be read as one hex escape.
  const char *bad[] = {"ab\x80" "c", "\xC3", "\xE4\xB8" "x", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80"};
  for (const char *text : bad) {
    TempFile t;
    EXPECT_EQ(DbRecWriteBytes(text, strlen(text), t.f, 4, 40, kCoded), KV_ERR_BMP_UTF8) << text;
    EXPECT_TRUE(t.Bytes().empty()) << "nothing may be written";
  }
  TempFile t;
  std::string text(100, 'q');
  // The record length counts the flag byte as well as the body, hence the 1 added to the coded
  // size.
  long exact = DbRecCodedSizeBytes(text.data(), text.size()) + 1;
  EXPECT_EQ(DbRecWriteBytes(text.data(), text.size(), t.f, 4, exact - 1, kCoded), KV_ERR_EOF);
  EXPECT_TRUE(t.Bytes().empty());
  EXPECT_EQ(DbRecWriteBytes(text.data(), text.size(), t.f, 4, exact, kCoded), KV_OK);
  TempFile plain;
  // A length of 6 leaves five body bytes after the flag byte, one too few for six letters.
  EXPECT_EQ(DbRecWriteBytes("abcdef", 6, plain.f, 4, 6, kPlain), KV_ERR_EOF);
  EXPECT_TRUE(plain.Bytes().empty());
}

// The coded size is exact: the text fits in it and not in one byte less.
TEST(DbRecCoded, SizeIsTheSmallestBodyThatHoldsTheText) {
  const std::string texts[] = {"q", std::string(100, 'q'), "\xE4\xB8\xAD",
                               "\xF0\xA0\x80\x80 and \xC3\xA9", std::string(50, '\x7f')};
  for (const std::string &text : texts) {
    long size = DbRecCodedSizeBytes(text.data(), text.size());
    TempFile t;
    EXPECT_EQ(DbRecWriteBytes(text.data(), text.size(), t.f, 4, size, kCoded), KV_ERR_EOF) << text;
    EXPECT_EQ(DbRecWriteBytes(text.data(), text.size(), t.f, 4, size + 1, kCoded), KV_OK) << text;
    KVStatus st;
    EXPECT_EQ(ReadAll(t, &st), text);
  }
  std::string many(800, ' ');  // the commonest byte has a short code
  // 800 spaces in fewer than 400 bytes means less than four bits for each.
  EXPECT_LT(DbRecCodedSizeBytes(many.data(), many.size()), 800 / 2);
}

TEST(DbRecRead, LineStopsAtNewlineOrAFullBuffer) {
  for (const uint8_t *flags : {kPlain, kCoded}) {
    TempFile t;
    ASSERT_EQ(WriteAt(t, "abc\ndef", flags), KV_OK);
    char buf[16];
    EXPECT_EQ(DbRecReadLine(t.f, 4, buf, sizeof buf), KV_OK);
    EXPECT_STREQ(buf, "abc");
    // Three bytes hold two letters and the terminator. A full buffer counts as success, so the
    // caller can't tell a shortened line by the status.
    EXPECT_EQ(DbRecReadLine(t.f, 4, buf, 3), KV_OK);
    EXPECT_STREQ(buf, "ab");
  }
}

TEST(DbRecRead, AFullBufferNeverEndsInsideACharacter) {
  for (const uint8_t *flags : {kPlain, kCoded}) {
    TempFile t;
    ASSERT_EQ(WriteAt(t, "\xE4\xB8\xAD\xE6\x96\x87", flags), KV_OK);
    // Five bytes are usable beside the terminator. The first character takes three, and the two
    // left can't hold the second, so it is dropped whole.
    char buf[6];
    EXPECT_EQ(DbRecReadLine(t.f, 4, buf, sizeof buf), KV_OK);
    EXPECT_STREQ(buf, "\xE4\xB8\xAD");
  }
}

TEST(DbRecRead, PlainBodyEndsAtZeroOrLengthAndNeedsTheWholeFile) {
  TempFile t;
  // L = 8: flag byte, "hi", zero padding.
  ASSERT_EQ(DbRecWriteBytes("hi", 2, t.f, 4, 8, kPlain), KV_OK);
  // The four leading zeros are the gap before offset 4. The length 8 covers the flag byte 0x41 and
  // seven body bytes: two letters and five zeros.
  EXPECT_EQ(t.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0, 0x00, 0x08, 0x41, 'h', 'i', 0, 0, 0, 0, 0}));
  KVStatus st;
  EXPECT_EQ(ReadAll(t, &st), "hi");
  EXPECT_EQ(st, KV_OK);

  TempFile full;  // body without a zero byte: ends after n bytes
  ASSERT_EQ(DbRecWriteBytes("hello", 5, full.f, 4, 6, kPlain), KV_OK);
  // The record ends at 4 + 2 + 6 = 12, so these bytes follow it directly and would show up in the
  // text if the reader ran past the length.
  full.Put(12, {'!', '!'});  // bytes beyond the record are not read
  EXPECT_EQ(ReadAll(full, &st), "hello");

  TempFile cut;
  // The length promises seven body bytes, but the file ends after three and no zero byte closes
  // the text earlier.
  cut.Put(4, {0x00, 0x08, 0x41, 'h', 'i', '!'});
  ReadAll(cut, &st);
  EXPECT_EQ(st, KV_ERR_READ);
}

TEST(DbRecRead, RefusesRecordsWithoutTheMarkOrTooLong) {
  KVStatus st;
  TempFile noMark;
  noMark.Put(4, {0x00, 0x03, 0x01, 'h', 'i'});
  ReadAll(noMark, &st);
  EXPECT_EQ(st, KV_ERR_READ);

  // With the flag byte, 29999 letters make a length of 30000, the longest that is read. The writer
  // accepts 30001 too; only reading refuses it, and the 40000-byte buffer plays no part.
  std::string big(30000 - 1, 'z');
  TempFile limit;
  ASSERT_EQ(DbRecWriteBytes(big.data(), big.size(), limit.f, 4, 30000, kPlain), KV_OK);
  EXPECT_EQ(ReadAll(limit, &st).size(), big.size());
  EXPECT_EQ(st, KV_OK);
  TempFile over;
  big += 'z';
  ASSERT_EQ(DbRecWriteBytes(big.data(), big.size(), over.f, 4, 30001, kPlain), KV_OK);
  EXPECT_EQ(ReadAll(over, &st), "");
  EXPECT_EQ(st, KV_ERR_READ);

  TempFile freeBlock;  // a free block of the record heap: negative L, zeros
  // 0xFFF6 is -10, followed by ten zero bytes.
  freeBlock.Put(4, {0xFF, 0xF6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ReadAll(freeBlock, &st);
  EXPECT_EQ(st, KV_ERR_READ);
}

TEST(DbRecFlags, ReadRewriteAndValidBit) {
  TempFile t;
  ASSERT_EQ(WriteAt(t, "entry text", kStamped), KV_OK);
  uint8_t flags[6] = {};
  int count = 0;
  // This call takes the offset of the flag bytes, 4 + 2 = 6, while the valid-bit and rewrite calls
  // below take the offset of the record.
  ASSERT_EQ(DbRecReadFlags(t.f, 6, flags, &count), KV_OK);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(memcmp(flags, kStamped, 6), 0);
  int bit = -1;
  EXPECT_EQ(DbRecReadValidBit(t.f, 4, &bit), KV_OK);
  EXPECT_EQ(bit, 1);

  // Clearing the valid bit keeps the phase with 0x08, so the body still reads.
  uint8_t cleared[6];
  memcpy(cleared, kStamped, 6);
  cleared[0] = static_cast<uint8_t>((cleared[0] & ~DB_REC_VALID) | DB_REC_PHASE);
  ASSERT_EQ(DbRecRewriteFlags(t.f, 4, cleared), KV_OK);
  EXPECT_EQ(DbRecReadValidBit(t.f, 4, &bit), KV_OK);
  EXPECT_EQ(bit, 0);
  KVStatus st;
  EXPECT_EQ(ReadAll(t, &st), "entry text");

  // Changes that would leave the body unreadable are refused: adding or
  // dropping the time bytes, the coded flag, or the coding phase.
  uint8_t phaseLost[6], plain[6];
  memcpy(phaseLost, kStamped, 6);
  phaseLost[0] = static_cast<uint8_t>(phaseLost[0] & ~DB_REC_VALID);
  memcpy(plain, cleared, 6);
  plain[0] = static_cast<uint8_t>(plain[0] & ~DB_REC_CODED);
  // The first set has a single flag byte and so would drop the time bytes. The casts give the list
  // one element type, since the two local arrays aren't const.
  for (const uint8_t *bad : {kCodedValid, static_cast<const uint8_t *>(phaseLost),
                             static_cast<const uint8_t *>(plain)}) {
    EXPECT_EQ(DbRecRewriteFlags(t.f, 4, bad), KV_ERR_PARAM);
    EXPECT_EQ(ReadAll(t, &st), "entry text");
  }

  // At the very end of the file the two calls report different errors, so callers can't test for
  // one code alone.
  EXPECT_EQ(DbRecReadFlags(t.f, static_cast<long>(t.Bytes().size()), flags, &count), KV_ERR_EOF);
  EXPECT_EQ(DbRecReadValidBit(t.f, static_cast<long>(t.Bytes().size()), &bit), KV_ERR_FPOS);
  EXPECT_EQ(DbRecReadValidBit(t.f, -1, &bit), KV_ERR_PARAM);
  EXPECT_EQ(DbRecReadValidBit(nullptr, 4, &bit), KV_ERR_PARAM);

  TempFile noMark;
  noMark.Put(0, {0x00, 0x02, 0x05, 'x'});
  EXPECT_EQ(DbRecReadFlags(noMark.f, 2, flags, &count), KV_NOT_OK);
  TempFile shortStamp;
  // 0x44 calls for six flag bytes, but the file holds only three.
  shortStamp.Put(0, {0x00, 0x06, 0x44, 1, 2});
  EXPECT_EQ(DbRecReadFlags(shortStamp.f, 2, flags, &count), KV_ERR_READ);
}

// Records read from the file's bytes in memory (as a mapping gives them) go
// through the same parser as the stream: for a table of records, plain,
// coded, stamped, damaged and cut short, and for offsets that miss, the
// text, status and flags are the stream's; a span shorter than the file reads
// as the file cut there would.
TEST(DbRecRead, AMappedFileReadsAsTheStreamDoes) {
  struct Rec {
    std::string text;
    const uint8_t *flags;
    long extra;  // body bytes beyond the text's size
  };
  const std::string chinese = "\xE4\xB8\xAD\xE5\x9B\xBD zhong1 guo2\nChina\n";
  const std::vector<Rec> recs = {
      {"hi", kPlain, 3},          {"hello", kPlain, 0},        {chinese, kCoded, 0},
      {chinese, kCodedValid, 2},  {chinese, kStamped, 0},      {std::string(300, 'e') + chinese, kCoded, 1},
      {std::string(29000, 'x'), kPlain, 0},                    {"\xF0\x9F\x98\x80 line\nnext", kStamped, 4},
  };
  TempFile t;
  // Holds the start of each record and, last, the end of the final one, so record i spans at[i] to
  // at[i + 1]. This relies on the writer leaving the stream just behind the record.
  std::vector<long> at = {4};
  t.Put(0, {0, 0, 0, 0});
  for (const Rec &r : recs) {
    long n = (r.flags[0] & DB_REC_CODED) ? DbRecCodedSizeBytes(r.text.data(), r.text.size())
                                         : static_cast<long>(r.text.size());
    ASSERT_EQ(DbRecWriteBytes(r.text.data(), r.text.size(), t.f, at.back(), n + HeadBytes(r.flags) + r.extra, r.flags),
              KV_OK);
    fflush(t.f);
    at.push_back(ftell(t.f));
  }
  long end = at.back();
  t.Put(end, {0x00, 0x03, 0x01, 'h', 'i'});                       // no mark
  t.Put(end + 5, {0xFF, 0xF6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});      // a free block
  t.Put(end + 17, {0x00, 0x00, 0x00, 0x00, 0x75, 0x31, 0x41, 'z'});  // L = 30001
  std::vector<uint8_t> bytes = t.Bytes();
  std::vector<long> offsets = at;
  for (long extra : {end + 5, end + 17, at[2] + 1, at[3] + 3, (long)bytes.size() - 1, (long)bytes.size() + 10})
    offsets.push_back(extra);

  struct Got {
    std::string text;
    KVStatus status;
    std::vector<uint8_t> flags;
    bool operator==(const Got &) const = default;
  };
  auto read = [](FILE *f, const DbRecSpan *span, long offset, size_t capacity, int stop) {
    std::vector<char> buf(capacity);
    DbRecTarget target;
    DbRecTargetBuffer(&target, buf.data(), buf.size(), stop);
    // The flags start as zeros, so bytes that a failed read leaves alone compare equal on both
    // sides.
    Got g{"", KV_OK, std::vector<uint8_t>(DB_REC_FLAG_BYTES)};
    g.status = span ? DbRecReadSpan(&target, *span, offset, g.flags.data()) : DbRecRead(&target, f, offset, g.flags.data());
    g.text.assign(buf.data(), target.used);
    return g;
  };

  DbRecSpan mapped;
  ASSERT_TRUE(DbRecMapStream(t.f, (int64_t)bytes.size(), &mapped));
  ASSERT_EQ(mapped.size, bytes.size());
  for (long offset : offsets)
    for (auto [capacity, stop] : {std::pair<size_t, int>{40000, -1}, {40000, '\n'}, {7, -1}}) {
      Got stream = read(t.f, nullptr, offset, capacity, stop);
      EXPECT_TRUE(read(nullptr, &mapped, offset, capacity, stop) == stream) << "offset " << offset;
      char line[64], lineMapped[64];
      KVStatus a = DbRecReadLine(t.f, offset, line, sizeof line);
      EXPECT_EQ(DbRecReadLineSpan(mapped, offset, lineMapped, sizeof lineMapped), a);
      // After a failure only the statuses have to agree; the line buffers start uninitialised and
      // are not compared.
      if (a == KV_OK) {
        EXPECT_STREQ(lineMapped, line);
      }
    }
  DbRecUnmap(&mapped);
  EXPECT_EQ(mapped.data, nullptr);

  // Cut inside each record's prefix, flags and body, and just before its end.
  for (size_t i = 0; i + 1 < at.size(); i++)
    for (long cut : {at[i] + 1, at[i] + 3, at[i] + 8, at[i + 1] - 1}) {
      TempFile shorter;
      shorter.Put(0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
      // The span points into the full bytes and only its size is cut. A reader that ignored the
      // size would find the real data there and differ from the stream. The first two records are
      // 8 bytes long, so the cut at + 8 leaves them whole.
      DbRecSpan span{bytes.data(), (size_t)cut};
      Got stream = read(shorter.f, nullptr, at[i], 40000, -1);
      EXPECT_TRUE(read(nullptr, &span, at[i], 40000, -1) == stream) << "record " << i << " cut at " << cut;
    }

  DbRecSpan none;
  EXPECT_FALSE(DbRecMapStream(t.f, 0, &none));  // nothing to map: the stream is read
  EXPECT_EQ(none.data, nullptr);
  DbRecTarget target;
  char buf[8];
  DbRecTargetBuffer(&target, buf, sizeof buf, -1);
  // An empty span is a parameter error, not an end of file, which tells the caller that there was
  // no mapping to read.
  EXPECT_EQ(DbRecReadSpan(&target, none, 0, nullptr), KV_ERR_PARAM);
}
