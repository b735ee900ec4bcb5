// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_codetab.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "shell/headless/headless.h"

namespace fs = std::filesystem;

namespace {

// A data library holding code tables made from ICU's converters (any tables
// of the files' layout serve; these are the closest to the real ones).
class CodeTab : public ::testing::Test {
 protected:
  static void WriteTable(const fs::path &path, const uint16_t *values, int count, int extraBytes = 0) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < count; i++) {
      unsigned char b[2] = {static_cast<unsigned char>(values[i] >> 8), static_cast<unsigned char>(values[i])};
      fwrite(b, 1, 2, f);
    }
    for (int i = 0; i < extraBytes; i++) fputc(0, f);
    fclose(f);
  }
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    lib_ = fs::path(::testing::TempDir()) / ("codetab_" + std::to_string(getpid()));
    fs::remove_all(lib_);
    fs::create_directories(lib_ / "K4DB");
    static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
    ASSERT_EQ(CodeTabGbkFromIcu(gb), KV_OK);
    ASSERT_EQ(CodeTabBig5FromIcu(b5), KV_OK);
    gb_ = gb;
    b5_ = b5;
    WriteTable(lib_ / "K4DB" / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
    WriteTable(lib_ / "K4DB" / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
    HeadlessSetTushuguan(lib_.string());
    InitializePath("/app/");
    LoadBig5GbkTables();
  }
  void TearDown() override {
    UnloadBig5GbkTables();
    PathResetForTest();
    ErrResetForTest();
    fs::remove_all(lib_);
  }
  static long DecodeGb(std::vector<unsigned char> bytes, int *used = nullptr) {
    return GbDecodeChar(bytes.data(), bytes.size(), used);
  }
  fs::path lib_;
  const uint16_t *gb_ = nullptr;
  const uint16_t *b5_ = nullptr;
};

struct GbCase {
  std::vector<unsigned char> bytes;
  uint32_t codePoint;
};

TEST_F(CodeTab, GbCodesBothWays) {
  const GbCase cases[] = {
      {{0x81, 0x30, 0x81, 0x30}, 0x0080}, {{0xE3, 0x32, 0x9A, 0x35}, 0x10FFFF},
      {{0x84, 0x31, 0xA4, 0x39}, 0xFFFF},  {{0xA1, 0x40}, 0xE4C6},
      {{0xAA, 0xA1}, 0xE000},              {{0xFE, 0xFE}, 0xE4C5},
      {{0xB0, 0xA1}, 0x554A},  // 啊, the first GB2312 ideograph
  };
  for (const GbCase &c : cases) {
    SCOPED_TRACE(c.codePoint);
    int used = 0;
    EXPECT_EQ(DecodeGb(c.bytes, &used), static_cast<long>(c.codePoint));
    EXPECT_EQ(used, static_cast<int>(c.bytes.size()));
    if (c.bytes.size() == 2) {
      uint16_t code = 0;
      UniToGbCode(c.codePoint, &code);
      EXPECT_EQ(code, c.bytes[0] << 8 | c.bytes[1]);
    } else {
      unsigned char out[4];
      ASSERT_EQ(UniToGb4Bytes(c.codePoint, out), KV_OK);
      EXPECT_EQ(std::vector<unsigned char>(out, out + 4), c.bytes);
    }
  }
}

TEST_F(CodeTab, EveryBmpScalarRoundTripsThroughGb) {
  int fourByte = 0;
  for (uint32_t cp = 0x80; cp <= 0xFFFF; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::vector<unsigned char> bytes;
    uint16_t code = 0;
    if (UniToGbCode(cp, &code) || code) {
      bytes = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    } else {
      unsigned char out[4];
      ASSERT_EQ(UniToGb4Bytes(cp, out), KV_OK) << std::hex << cp;
      bytes.assign(out, out + 4);
      fourByte++;
    }
    ASSERT_EQ(DecodeGb(bytes), static_cast<long>(cp)) << std::hex << cp;
  }
  EXPECT_GT(fourByte, 6793);  // the list plus the linear ranges
}

// Worker threads decode as soon as the tables are loaded: the four-byte list
// must be whole by then, not built by whichever thread asks first.
TEST_F(CodeTab, FourByteCodesDecodeFromManyThreadsAtOnce) {
  const unsigned char first[4] = {0x81, 0x30, 0x81, 0x30};  // U+0080, from the list
  std::atomic<int> ready{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      ready++;
      while (ready < 8) {
      }
      unsigned char out[4];
      if (GbDecodeChar(first, 4, nullptr) != 0x80 || UniToGb4Bytes(0xFFFE, out) != KV_OK) wrong++;
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(CodeTab, GbkIdeographListAndCompatibilityIdeographs) {
  EXPECT_EQ(GbkIdeographCount(), 14139 + 5);
  uint16_t code = 0;
  EXPECT_EQ(UniToGbCode(0xF92C, &code), 0);
  EXPECT_EQ(code, 0xFD9C);
  EXPECT_EQ(DecodeGb({0xFD, 0x9C}), 0xF92C);
  EXPECT_EQ(DecodeGb({0x81, 0x40}), 0x4E02);  // the first GBK ideograph outside GB2312
  EXPECT_EQ(UniToGbCode(0x554A, &code), 1);
}

TEST_F(CodeTab, Big5RoundTripsAndPreferredCodes) {
  for (int row = 0; row < 126; row++) {
    for (int cell = 0; cell < 191; cell++) {
      uint16_t cp = b5_[row * 191 + cell];
      if (!cp) continue;
      unsigned char bytes[2] = {static_cast<unsigned char>(0x81 + row), static_cast<unsigned char>(0x40 + cell)};
      int used = 0;
      ASSERT_EQ(Big5DecodeChar(bytes, 2, &used), cp);
      EXPECT_EQ(used, 2);
      uint16_t code = 0;
      UniToBig5Code(cp, &code);
      if (!code) {  // only code points outside the reverse map's ranges lack one
        const CodeTable *t = Big5CodeTable();
        for (int r = 0; r < t->rangeCount; r++)
          EXPECT_FALSE(cp >= t->ranges[r].first && cp <= t->ranges[r].last) << std::hex << cp;
        continue;
      }
      unsigned char back[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
      ASSERT_EQ(Big5DecodeChar(back, 2, nullptr), cp) << std::hex << cp;
    }
  }
  uint16_t code = 0;
  EXPECT_EQ(UniToBig5Code(0x5140, &code), 1);
  EXPECT_EQ(code, 0xA461);
  EXPECT_EQ(UniToBig5Code(0x20000, &code), 0);
}

TEST_F(CodeTab, BadCodesAreRejected) {
  const std::vector<unsigned char> bad[] = {
      {0x81, 0x7F}, {0xFF, 0xA1}, {0x81, 0x30, 0x81}, {0x81, 0x30, 0x81, 0x41},
      {0xE3, 0x32, 0x9A, 0x36},  // past U+10FFFF
      {0x80, 0x30, 0x81, 0x30},
  };
  for (const auto &b : bad) EXPECT_EQ(DecodeGb(b), -1);
  int used = 0;
  EXPECT_EQ(DecodeGb({0x81, 0x0A}, &used), -1);
  EXPECT_EQ(used, 1);  // the newline is not swallowed
  unsigned char lone[1] = {0xA4};
  EXPECT_EQ(Big5DecodeChar(lone, 1, &used), -1);
  EXPECT_EQ(IsGb2312Code(0xD7FA), 0);
  EXPECT_EQ(IsGb2312Code(0xD7F9), 1);
  EXPECT_EQ(IsBig5Code(0xA3E1), 0);
  EXPECT_EQ(IsBig5Code(0xC67E), 1);
  EXPECT_EQ(IsBig5Code(0xF9D6), 0);
}

// A whole run decodes as its codes decode one by one (a bad code as U+FFFD
// for the bytes it took, a four-byte code above U+FFFF as a surrogate
// pair): runs of random bytes weighted towards lead bytes, digits and
// second bytes at the edges of their ranges, and each cut short anywhere.
TEST_F(CodeTab, WholeRunsDecodeAsTheirCodesOneByOne) {
  auto oneByOne = [](bool gb, const std::vector<unsigned char> &bytes) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < bytes.size();) {
      int used = 1;
      long cp = gb ? GbDecodeChar(bytes.data() + i, bytes.size() - i, &used)
                   : Big5DecodeChar(bytes.data() + i, bytes.size() - i, &used);
      if (cp < 0) cp = 0xFFFD;
      if (cp >= 0x10000) {
        out.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        out.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<uint16_t>(cp));
      }
      i += static_cast<size_t>(used);
    }
    return out;
  };
  const unsigned char kinds[] = {0x41, 0x0A, 0x30, 0x39, 0x80, 0x81, 0x84, 0x90, 0xA1, 0xA4, 0xC6, 0xF9,
                                 0xFE, 0xFF, 0x40, 0x7E, 0x7F, 0xA0, 0xE3, 0x32, 0x9A, 0x36, 0xB0, 0xD7};
  uint32_t seed = 117;
  for (int run = 0; run < 300; run++) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 64; i++) {
      seed = seed * 1103515245u + 12345u;
      bytes.push_back((seed >> 16) % 3 ? kinds[(seed >> 8) % sizeof kinds] : static_cast<unsigned char>(seed >> 20));
    }
    for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() - 3}) {
      std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      for (bool gb : {true, false}) {
        std::vector<uint16_t> whole(part.size() + 1);
        whole.resize(gb ? GbDecodeToUtf16(part.data(), part.size(), whole.data())
                        : Big5DecodeToUtf16(part.data(), part.size(), whole.data()));
        ASSERT_EQ(whole, oneByOne(gb, part)) << (gb ? "GB, run " : "Big5, run ") << run << ", cut " << cut;
      }
    }
  }
  // A four-byte code, to the pair and within a run.
  const std::vector<unsigned char> four = {0x41, 0x90, 0x30, 0x81, 0x30, 0xB0, 0xA1};
  std::vector<uint16_t> out(four.size());
  out.resize(GbDecodeToUtf16(four.data(), four.size(), out.data()));
  EXPECT_EQ(out, (std::vector<uint16_t>{0x41, 0xD800, 0xDC00, 0x554A}));
}

// The pairs as UTF-8, which whole-file readers copy: every pair of a first
// byte 0x81..0xFE and a second byte 0x40..0xFE gives the bytes of what the
// code-by-code rules decode it to, and nothing where they find it bad;
// gone with the tables.
TEST_F(CodeTab, PairTablesAsUtf8GiveEveryPairAsItDecodes) {
  for (bool gb : {true, false}) {
    SCOPED_TRACE(gb ? "GB" : "Big5");
    const CodeTabUtf8 *table = gb ? GbPairUtf8Table() : Big5PairUtf8Table();
    ASSERT_NE(table, nullptr);
    int codes = 0, wrong = 0;
    for (unsigned first = 0x81; first <= 0xFE; first++)
      for (unsigned second = 0x40; second <= 0xFE; second++) {
        const unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
        int used = 0;
        long cp = gb ? GbDecodeChar(pair, 2, &used) : Big5DecodeChar(pair, 2, &used);
        std::string want;
        if (cp >= 0x80 && used == 2) {
          char bytes[UTF8_MAX_BYTES];
          want.assign(bytes, static_cast<size_t>(Utf8Encode(static_cast<uint32_t>(cp), bytes)));
          codes++;
        }
        const CodeTabUtf8 &entry = table[CT_PAIR_INDEX(first, second)];
        if (std::string(entry.bytes, entry.length) != want && ++wrong <= 5)
          ADD_FAILURE() << std::hex << first << " " << second << ": " << cp;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(codes, gb ? 21000 : 13000);
  }
  UnloadBig5GbkTables();
  EXPECT_EQ(GbPairUtf8Table(), nullptr);
  EXPECT_EQ(Big5PairUtf8Table(), nullptr);
}

TEST_F(CodeTab, MissingOrShortTableIsReportedAndDecodesAsBad) {
  UnloadBig5GbkTables();
  fs::remove(lib_ / "K4DB" / "b5puni.kivarobin");
  WriteTable(lib_ / "K4DB" / "b5puni.dat", b5_, CT_B5PUNI_COUNT, 1);  // one byte too many
  LoadBig5GbkTables();
  EXPECT_EQ(Big5TableLoaded(), 0);
  ASSERT_EQ(ShowPendingError(), 1);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "Error:");
  EXPECT_EQ(HeadlessMessages().back().line2, "b5puni.kivarobin");
  unsigned char big5[2] = {0xA4, 0x40};
  EXPECT_EQ(Big5DecodeChar(big5, 2, nullptr), -1);
  unsigned char out[4];
  EXPECT_EQ(UniToGb4Bytes(0x80, out), KV_ERR_PARAM);

  WriteTable(lib_ / "K4DB" / "b5puni.dat", b5_, CT_B5PUNI_COUNT);  // the fallback name serves
  LoadBig5GbkTables();
  EXPECT_EQ(Big5TableLoaded(), 1);
  EXPECT_EQ(Big5DecodeChar(big5, 2, nullptr), 0x4E00);
}

// Tables left to their first use load then, once, whichever thread asks
// first (several decoding whole pairs at once, each getting every pair the
// eager load gives); a table that cannot be read is reported only by the
// main thread's LoadBig5GbkTablesIfOwed, and decodes as bad meanwhile.
TEST_F(CodeTab, TablesLeftToTheirFirstUseLoadThenOnAnyThread) {
  std::vector<uint16_t> big5(CT_PAIR_COUNT), gb(CT_PAIR_COUNT);
  std::copy(Big5PairTable(), Big5PairTable() + CT_PAIR_COUNT, big5.begin());
  std::copy(GbPairTable(), GbPairTable() + CT_PAIR_COUNT, gb.begin());

  LoadBig5GbkTablesOnFirstUse();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (unsigned first = 0x81; first <= 0xFE; first++)
        for (unsigned second = 0x40; second <= 0xFE; second++) {
          unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
          long b = t % 2 ? Big5DecodeChar(pair, 2, nullptr) : GbDecodeChar(pair, 2, nullptr);
          if ((b > 0 && b <= 0xFFFF ? b : 0) != (t % 2 ? big5 : gb)[CT_PAIR_INDEX(first, second)]) wrong++;
        }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  LoadBig5GbkTablesIfOwed();
  EXPECT_EQ(ShowPendingError(), 0);

  fs::remove(lib_ / "K4DB" / "gbkuni.kivarobin");
  LoadBig5GbkTablesOnFirstUse();
  std::thread([] {
    unsigned char zhong[2] = {0xD6, 0xD0};
    EXPECT_EQ(GbDecodeChar(zhong, 2, nullptr), -1);
  }).join();
  EXPECT_EQ(ShowPendingError(), 0) << "reported off the main thread";
  LoadBig5GbkTablesIfOwed();
  ASSERT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(HeadlessMessages().back().line2, "gbkuni.kivarobin");
}

// The tables the build ships (tools/gen_gbkuni, tools/gen_b5puni.pl into the
// build tree's library), read as the program reads them.
TEST(ShippedCodeTables, AgreeWithStandardBig5AndGb) {
  ErrResetForTest();
  HeadlessReset();
  PathResetForTest();
  HeadlessSetTushuguan(KV_TEST_LIBRARY_DIR);
  InitializePath("/app/");
  LoadBig5GbkTables();
  ASSERT_EQ(Big5TableLoaded(), 1) << KV_TEST_LIBRARY_DIR;
  ASSERT_EQ(GbTableLoaded(), 1);
  EXPECT_EQ(ShowPendingError(), 0);

  const unsigned char yi[2] = {0xC2, 0x55}, e394[2] = {0xE3, 0x94};
  EXPECT_EQ(Big5DecodeChar(yi, 2, nullptr), 0x5F5D);  // 彝
  EXPECT_EQ(Big5DecodeChar(e394, 2, nullptr), -1);
  uint16_t code = 0;
  EXPECT_EQ(UniToBig5Code(0x5F5D, &code), 1);
  EXPECT_EQ(code, 0xC255);
  EXPECT_EQ(UniToBig5Code(0x5F5E, nullptr), 0);

  // Every ideograph of the standard Big5 areas as ICU's Big5 reads it (the
  // symbol rows follow the extended table's own choices).
  static uint16_t icuBig5[CT_B5PUNI_COUNT], icuGb[CT_GBKUNI_COUNT];
  ASSERT_EQ(CodeTabBig5FromIcu(icuBig5), KV_OK);
  int differ = 0;
  for (unsigned c = 0xA440; c <= 0xF9D5; c++) {
    unsigned first = c >> 8, second = c & 0xFF;
    if ((c > 0xC67E && c < 0xC940) || second < 0x40 || (second > 0x7E && second < 0xA1) || second == 0xFF) continue;
    uint16_t want = icuBig5[(first - 0x81) * 191 + (second - 0x40)];
    if (want < 0x4E00 || want > 0x9FFF) continue;
    const unsigned char bytes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
    if (Big5DecodeChar(bytes, 2, nullptr) != want && ++differ <= 5) ADD_FAILURE() << std::hex << c;
  }
  EXPECT_EQ(differ, 0);

  // The GB table is ICU's gb18030 whole: every two-byte code decodes to it.
  ASSERT_EQ(CodeTabGbkFromIcu(icuGb), KV_OK);
  differ = 0;
  for (int i = 0; i < 7614; i++) {
    if (!icuGb[i]) continue;
    int row = i / 94;
    const unsigned char bytes[2] = {static_cast<unsigned char>(row < 9 ? 0xA1 + row : 0xB0 + row - 9),
                                    static_cast<unsigned char>(0xA1 + i % 94)};
    if (GbDecodeChar(bytes, 2, nullptr) != icuGb[i] && ++differ <= 5) ADD_FAILURE() << i;
  }
  EXPECT_EQ(differ, 0);
  UnloadBig5GbkTables();
  PathResetForTest();
  ErrResetForTest();
}

TEST(CompatibleChar, StandardForms) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x41, 0x41},         {0xFF21, 0x41},       {0xF900, 0x8C48}, {0xFA6C, 0x242EE},
      {0x2F868, 0x2136A},   {0x2F800, 0x4E3D},    {0xFA0E, 0xFA0E}, {0xFE30, 0x2025},
      {0xEFA0, 0x268A},     {0xE123, 0xE123},
  };
  for (auto [from, to] : cases) EXPECT_EQ(CompatibleCharOf(from), to) << std::hex << from;
  for (int i = 0; i < 64; i++) EXPECT_EQ(CompatibleCharOf(UniHexagramToPrivate(i)), 0x4DC0u + i);
  EXPECT_EQ(KangxiRadicalToUnified(0x2F00), 0x4E00u);
  EXPECT_EQ(KangxiRadicalToUnified(0x2FD5), 0x9FA0u);
  EXPECT_EQ(KangxiRadicalToUnified(0x3000), 0x3000u);
}

}  // namespace
