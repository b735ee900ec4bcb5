// SPDX-License-Identifier: GPL-3.0-or-later
// Search Dictionaries over the full data build (label "data"; run after
// data.FullBuild): an English word is found in the cidian's definitions,
// with case kept the cidian's count of entries agrees with grep -c -F over a
// dump of the same entries, one entry per line, and the search texts give
// what reading the dictionaries gives.
#include "documents/ch_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "documents/ch_searchtext.h"
#include "documents/tests/cidian_dump.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "storage/file_stamp.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "documents/tests/full_library_fixture.h"

namespace {

class SearchDataTest : public FullLibraryTest {
 protected:
  void SetUp() override {
    FullLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    job_ = NewSearchJob(1);
    ASSERT_NE(job_, nullptr);
    job_->results = WjNew();
    job_->uses = UUNew();
  }
  void TearDown() override {
    if (job_) {
      WjFree(job_->results);
      UUFree(job_->uses);
      FreeSearchJob(job_);
    }
    FullLibraryTest::TearDown();
  }
  uint64_t Search(const char *text, int dictionary) {
    snprintf(job_->text, sizeof job_->text, "%s", text);
    return SearchOneDictionary(job_, dictionary);
  }
  SearchJob *job_ = nullptr;
};

TEST_F(SearchDataTest, BankIsFoundInTheEntryOfYinhang) {
  OptSearchInclusive(OPT_SET);
  ASSERT_GT(Search("bank", 0), 0u);
  std::string out = WjContents(job_->results);
  bool found = false;
  for (size_t at = out.find("<qov cmd='ci "); at != std::string::npos && !found;
       at = out.find("<qov cmd='ci ", at + 1)) {
    size_t close = out.find("'/>", at);
    std::string serial = out.substr(at + 13, close - at - 13);
    serial.erase(0, serial.find_first_not_of(' '));
    uint8_t key[64];
    int length = CiMakeSerialKey(key, sizeof key, serial.c_str(), (int)serial.size());
    KVStatus status;
    long position = DictLookupKey(key, length, CZY_CIDIAN, nullptr, &status);
    if (position < 0) continue;
    std::string first = out.substr(close + 3, out.find('\n', close) - close - 3);
    if (first.rfind("y\xC3\xADnh\xC3\xA1ng", 0) != 0) continue;  // yínháng
    // The entry behind the link is the one of 银行.
    FILE *data = DataFileOpen(CZYDatabaseName(CZY_CIDIAN), "rb");
    static char record[DB_REC_MAX_LENGTH + 2];
    DbRecTarget target;
    DbRecTargetBuffer(&target, record, sizeof record, -1);
    if (data && DbRecRead(&target, data, position, nullptr) == KV_OK)
      found = std::string(record, target.used).find("\xE9\x93\xB6\xE8\xA1\x8C") != std::string::npos;
    if (data) fclose(data);
  }
  EXPECT_TRUE(found) << out.substr(0, 2000);
}

TEST_F(SearchDataTest, CaseKeptCountAgreesWithGrep) {
  OptSearchInclusive(OPT_CLEAR);
  uint64_t hits = Search("bank", 0);
  long entries = 0;
  std::string dump = CidianDump(&entries);
  ASSERT_FALSE(dump.empty());
  std::string path = (dir_ / "cidian-dump.txt").string();
  std::ofstream(path) << dump;
  FILE *grep = popen(("grep -c -F bank " + path).c_str(), "r");
  ASSERT_NE(grep, nullptr);
  unsigned long count = 0;
  EXPECT_EQ(fscanf(grep, "%lu", &count), 1);
  pclose(grep);
  EXPECT_EQ(hits, count);
  EXPECT_GT(count, 10u);
}

// The words the search is timed with in the program (a rare English word,
// a hanzi word whose spellings fold), and a common one, each searched with
// folding in each dictionary: through the search text, the entries and
// lines that reading the dictionary itself lists.
TEST_F(SearchDataTest, TheSearchTextsFindWhatReadingTheDictionariesFinds) {
  const char *cache = getenv("XDG_CACHE_HOME");
  std::string savedCache = cache ? cache : "";
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  long settle = FileStampSettleForTest(0);
  OptSearchInclusive(OPT_SET);
  struct Found {
    uint64_t count;
    std::string lines;
    int fromText;
  };
  auto search = [](const char *text, int dict, bool fromText) {
    SearchTextSetEnabled(fromText);
    SearchJob *job = NewSearchJob(1);
    job->results = WjNew();
    job->uses = UUNew();
    snprintf(job->text, sizeof job->text, "%s", text);
    Found found{SearchOneDictionary(job, dict), WjContents(job->results), job->cursor->fromText};
    WjFree(job->results);
    UUFree(job->uses);
    FreeSearchJob(job);
    SearchTextSetEnabled(true);
    return found;
  };
  for (int dict = 0; dict < 3; dict++) search("kumquat", dict, true);  // the texts made
  for (const char *word : {"kumquat", "\xE4\xB8\xAD\xE5\x9B\xBD", "bank"}) {  // 中国
    for (int dict = 0; dict < 3; dict++) {
      SCOPED_TRACE(std::string(word) + " in dictionary " + std::to_string(dict));
      Found read = search(word, dict, false), text = search(word, dict, true);
      EXPECT_EQ(text.fromText, 1);
      EXPECT_EQ(text.count, read.count);
      EXPECT_EQ(text.lines, read.lines);
      if (dict == 0) {
        EXPECT_GT(text.count, 0u);
      }
    }
  }
  FileStampSettleForTest(settle);
  if (cache) setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
