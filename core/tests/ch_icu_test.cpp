// SPDX-License-Identifier: GPL-3.0-or-later
// ICU: normalization and its quick checks, removal of the tone-change marks,
// character names, and the English collation keys (the collator's
// self-test, the key layout, what the key ignores, its limits and its place
// in the alphabet); what every use does when a library cannot be loaded.
#include "core/ch_icu.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/ch_err.h"
#include "core/ch_icu_lib.h"
#include "core/ch_str.h"
#include "core/tests/address_limit.h"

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

// A key as the English index stores it: a type byte, then the collation key.
std::string IndexKey(const char *text) { return "E" + Key(text); }

double Position(const char *text) {
  std::string k = IndexKey(text);
  return CollationKeyPosition(reinterpret_cast<const unsigned char *>(k.data()), static_cast<int>(k.size()));
}

TEST(CollationKeyPosition, FollowsTheAlphabet) {
  EXPECT_LT(Position("apple"), Position("mango"));
  EXPECT_LT(Position("mango"), Position("yellow"));
  EXPECT_LT(Position("yellow"), Position("zoo"));
  EXPECT_EQ(Position("zoo"), 1.0);
  EXPECT_EQ(Position("aaa"), 0.0);
  EXPECT_NEAR(Position("mmm"), (12 * 676 + 12 * 26 + 12) / 17576.0, 1e-12);
  EXPECT_NEAR(Position("m"), 12 / 26.0, 1e-12);  // a letter alone
  const unsigned char one[] = {'E'};
  EXPECT_EQ(CollationKeyPosition(one, 1), 0.0);
  EXPECT_EQ(Position("42"), 0.0);  // digits are no letters
  EXPECT_EQ(CollationKeyPosition(nullptr, 5), 0.0);
}

std::string Normalized(const std::string &text, int mode, KVStatus expect = KV_OK) {
  StrBuf buf;
  StrBufInit(&buf);
  StrBufSet(&buf, text.c_str());
  EXPECT_EQ(IcuNormalizeBuf(&buf, mode), expect) << text;
  std::string out = buf.data;
  StrBufFree(&buf);
  return out;
}

TEST(IcuNormalize, ComposesAndDecomposes) {
  const std::string eAcute = "\xC3\xA9", eCombining = "e\xCC\x81";
  EXPECT_EQ(Normalized("caf" + eCombining, ICU_NORMALIZE_NFC), "caf" + eAcute);
  EXPECT_EQ(Normalized("caf" + eAcute, ICU_NORMALIZE_NFD), "caf" + eCombining);
  EXPECT_EQ(Normalized("\xE2\x84\xAB", ICU_NORMALIZE_NFC), "\xC3\x85");  // ANGSTROM SIGN -> Å
  EXPECT_EQ(Normalized("bad \xC3", ICU_NORMALIZE_NFC, KV_ERROR), "bad \xC3");
  EXPECT_EQ(Normalized("x", 3, KV_ERR_PARAM), "x");
}

TEST(IcuNormalize, TextAlreadyInFormIsLeftAlone) {
  StrBuf buf;
  StrBufInit(&buf);
  ASSERT_EQ(StrBufSet(&buf, "l\xC7\x9C \xE7\xBB\xBF caf\xC3\xA9"), KV_OK);
  const char *data = buf.data;
  uint32_t capacity = buf.capacity;
  ASSERT_EQ(IcuNormalizeBuf(&buf, ICU_NORMALIZE_NFC), KV_OK);
  EXPECT_EQ(buf.data, data);
  EXPECT_EQ(buf.capacity, capacity);
  EXPECT_STREQ(buf.data, "l\xC7\x9C \xE7\xBB\xBF caf\xC3\xA9");
  StrBufFree(&buf);
}

TEST(IcuNormalize, SingleCharacterCheck) {
  struct Case {
    uint32_t cp;
    int changes;
  } cases[] = {{'a', 0}, {0xE9, 0}, {0x7EFF, 0}, {0x212B, 1}, {0x0340, 1}, {0xF900, 1}, {0x1F600, 0}};
  for (const Case &c : cases) {
    int changes = -1;
    ASSERT_EQ(UniNotNFC(c.cp, &changes), KV_OK) << std::hex << c.cp;
    EXPECT_EQ(changes, c.changes) << std::hex << c.cp;
  }
  int changes;
  EXPECT_EQ(UniNotNFC(0xD800, &changes), KV_ERR_PARAM);
  EXPECT_EQ(UniNotNFC(0x110000, &changes), KV_ERR_PARAM);
}

TEST(ToneChangeMarks, RemovedKeepingTheToneMark) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"y\xE1\xBB\x8B\xCC\x84", "y\xC4\xAB"},           // yị̄ (dot below, macron) -> yī
      {"bu\xCC\x80\xCC\xA0", "b\xC3\xB9"},              // bù with minus sign below -> bù
      {"b\xC3\xB9 y\xC4\xAB", "b\xC3\xB9 y\xC4\xAB"},   // nothing to remove
      {"\xE1\xBA\xA1n", "an"},                          // ạ is a dot below too
  };
  for (const Case &c : cases) {
    StrBuf buf;
    StrBufInit(&buf);
    StrBufSet(&buf, c.in.c_str());
    ASSERT_EQ(RemoveToneChangeNotationX(&buf), KV_OK) << c.in;
    EXPECT_EQ(std::string(buf.data), c.out) << c.in;
    StrBufFree(&buf);

    char text[32];
    StrLCopy(text, c.in.c_str(), sizeof text);
    ASSERT_EQ(Utf8StripUnderMarks(text, sizeof text), KV_OK);
    EXPECT_EQ(std::string(text), c.out);
  }
}

TEST(UniCharName, NamesOrRefuses) {
  char name[100];
  ASSERT_EQ(UniCharName('a', name, sizeof name), KV_OK);
  EXPECT_STREQ(name, "LATIN SMALL LETTER A");
  ASSERT_EQ(UniCharName(0x7EFF, name, sizeof name), KV_OK);
  EXPECT_STREQ(name, "CJK UNIFIED IDEOGRAPH-7EFF");
  EXPECT_EQ(UniCharName(0xE000, name, sizeof name), KV_NOT_OK);  // private use: no name
  EXPECT_STREQ(name, "");
  char small[8];
  EXPECT_EQ(UniCharName('a', small, sizeof small), KV_NOT_OK);
}

// ICU's libraries are loaded on first need.  Either one missing is reported
// once, naming it, and each use fails as ICU fails; what the other library
// does keeps working.  Told the usual names again, everything works.
TEST(IcuLibrary, AMissingLibraryIsReportedOnceAndItsUsesFail) {
  struct Case {
    const char *common, *i18n, *named;
  } cases[] = {
      {"libkivaro-test-no-icuuc.so.0", nullptr, "libkivaro-test-no-icuuc.so.0"},
      {nullptr, "libkivaro-test-no-icui18n.so.0", "libkivaro-test-no-icui18n.so.0"},
  };
  const std::string eAcute = "\xC3\xA9", eCombining = "e\xCC\x81";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    ErrResetForTest();
    ReporterSetOps(nullptr);
    IcuCollatorResetForTest();
    IcuLibrarySetNamesForTest(c.common, c.i18n);
    const bool common = c.common == nullptr;

    std::string out;
    EXPECT_EQ(IcuNormalizeText(eCombining.c_str(), ICU_NORMALIZE_NFC, &out), common ? KV_OK : KV_ERROR);
    EXPECT_EQ(out, common ? eAcute : "");
    char name[100];
    EXPECT_EQ(UniCharName('a', name, sizeof name), common ? KV_OK : KV_ERROR);
    UErrorCode status = U_ZERO_ERROR;
    UConverter *big5 = kvicu::ucnv_open("big5", &status);
    EXPECT_EQ(big5 != nullptr, common);
    EXPECT_EQ(U_SUCCESS(status), common);
    kvicu::ucnv_close(big5);
    EXPECT_EQ(kvicu::u_isalpha('a') != 0, common);
    char key[100];
    EXPECT_EQ(MakeCollationKey("apple", 5, key, sizeof key, "z", 1), 0);
    EXPECT_EQ(CollationLetterOfByte(0x2A), -1);

    // The first report names the library; the loading is not tried again,
    // so it is not reported again.
    ::testing::internal::CaptureStderr();
    while (ShowPendingError()) {
    }
    std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.rfind(std::string("kivaro: Warning: the ICU library ") + c.named + " could not be loaded", 0), 0u)
        << shown;
    EXPECT_NE(shown.find("Suggestion: install ICU"), std::string::npos) << shown;
    EXPECT_EQ(MakeCollationKey("pear", 4, key, sizeof key, "z", 1), 0);
    ::testing::internal::CaptureStderr();
    while (ShowPendingError()) {
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find(c.named), std::string::npos);

    IcuLibrarySetNamesForTest(nullptr, nullptr);
    IcuCollatorResetForTest();
    EXPECT_EQ(IcuNormalizeText(eCombining.c_str(), ICU_NORMALIZE_NFC, &out), KV_OK);
    EXPECT_EQ(out, eAcute);
    EXPECT_GT(MakeCollationKey("apple", 5, key, sizeof key, "z", 1), 0);
    ErrResetForTest();
  }
}

TEST(IcuLibrary, ALoadFailedOnAnotherThreadIsReportedOnTheMainOne) {
  // The reporters are the main thread's: a decoder on a worker thread that
  // meets a missing library leaves the report to the tick.
  ErrResetForTest();
  ReporterSetOps(nullptr);
  IcuLibrarySetNamesForTest("libkivaro-test-no-icuuc.so.0", nullptr);
  bool loaded = true;
  std::thread([&] { loaded = IcuLibraryLoaded() != 0; }).join();
  EXPECT_FALSE(loaded);
  ::testing::internal::CaptureStderr();
  while (ShowPendingError()) {
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "reported on the worker thread";
  IcuReportOwed();
  ::testing::internal::CaptureStderr();
  while (ShowPendingError()) {
  }
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("libkivaro-test-no-icuuc.so.0 could not be loaded"), std::string::npos) << shown;
  IcuReportOwed();
  EXPECT_EQ(ShowPendingError(), 0) << "reported once";
  IcuLibrarySetNamesForTest(nullptr, nullptr);
  ErrResetForTest();
}

// The sanitizer build links this plain test code: whether its runtime is
// there is asked of the program.
extern "C" void __asan_init(void) __attribute__((weak));

// A library that is installed but finds no room under a limit on memory
// (ulimit -v) is reported as that, never as a missing package to install.
// A child process under the limit loads ICU's I/O library, which nothing
// else here loads.
TEST(IcuLibrary, ALibraryWithoutRoomUnderAMemoryLimitIsReportedAsMemoryNotAsMissing) {
  if (__asan_init != nullptr)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more than any tight limit";
  std::string name = IcuCommonLibraryName();
  name.replace(name.find("icuuc"), 5, "icuio");
  void *there = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (there) {
    dlclose(there);
    GTEST_SKIP() << name << " is loaded already";
  }
  if (void *so = dlopen(name.c_str(), RTLD_LAZY)) {
    dlclose(so);
  } else {
    GTEST_SKIP() << name << " is not installed";
  }
  std::string out = testing::TempDir() + "icu_memory_report.txt";
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(out.c_str(), "w", stderr)) _exit(3);
    ErrResetForTest();
    ReporterSetOps(nullptr);
    IcuLibrarySetNamesForTest(name.c_str(), nullptr);
    // The address space in use and no room for a library's mapping.
    if (!LimitAddressSpaceToUsedPlus(64u << 10)) _exit(3);
    int loaded = IcuLibraryLoaded();
    while (ShowPendingError()) {
    }
    fflush(stderr);
    _exit(loaded ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out);
  std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(shown.find(name + " could not be loaded"), std::string::npos) << shown;
  EXPECT_NE(shown.find("give Kivaro more memory"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("install ICU"), std::string::npos) << shown;
}

}  // namespace
