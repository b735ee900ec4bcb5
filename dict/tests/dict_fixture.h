// SPDX-License-Identifier: GPL-3.0-or-later
// A data library in a private temporary folder with a running block store
// and tree pool, and small dictionaries made through the system's own
// writers (DbHeaderNew, DictDataFileCreate, DictSaveEntry,
// DictUpdateIndexKeys).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "lookup/ch_recent.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "textmodel/tests/wj_fixture.h"

// The argument of each button's command in a piece of markup, read back as a
// command would: the cmd attribute through TagAttrCopy, its bracketed part
// (or, without brackets, what follows the command name), unescaped.
inline std::vector<std::string> CommandArguments(const std::string &markup) {
  std::vector<std::string> out;
  for (size_t at = markup.find("<qov "); at != std::string::npos; at = markup.find("<qov ", at + 1)) {
    char cmd[1024];
    if (!TagAttrCopy(markup.c_str() + at, "cmd", cmd, sizeof cmd)) continue;
    std::string command(cmd);
    size_t open = command.find('['), close = command.rfind(']');
    std::string arg = open != std::string::npos && close != std::string::npos && close > open
                          ? command.substr(open + 1, close - open - 1)
                          : command.substr(command.find(' ') + 1);
    std::vector<char> text(arg.begin(), arg.end());
    text.push_back(0);
    TagUnescapeArgument(text.data());
    out.emplace_back(text.data());
  }
  return out;
}

class DictLibraryTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    CZYResetForTest();
    DictKeysResetForTest();
    DictResetForTest();
    PathResetForTest();
    OptQuiet(OPT_SET);
    lib_ = dir_ / "lib";
    k4db_ = lib_ / "K4DB";
    std::filesystem::create_directories(k4db_);
    HeadlessSetTushuguan(lib_.string());
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    InitializePath("/nonexistent/app/");
    TreeInitialize();
  }
  void TearDown() override {
    TreeTerminate();
    // KV_DICT_FIXTURE_KEEP=<folder>: the dictionaries a test made are copied
    // there, to look at them with kvdump.
    if (const char *keep = getenv("KV_DICT_FIXTURE_KEEP"); keep && *keep)
      std::filesystem::copy(k4db_, keep,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    CZYResetForTest();
    DictKeysResetForTest();
    PathResetForTest();
    OptQuiet(OPT_CLEAR);
    // A look-up of the case may have begun the recent words: their text
    // lives in this block store and goes with it, not freed by the next
    // case from a store of its own.
    RecentWordsResetForTest();
    BlockStoreTest::TearDown();
  }
  std::string Path(const std::string &name) const { return (k4db_ / name).string(); }
  // A file of the program's state folder (the modification log).
  std::string StatePath(const std::string &name) const { return (dir_ / "state" / "kivaro" / name).string(); }

  // A data file and its tree, both stamped with the same new header.
  void MakeDictionary(const std::string &dataName, const std::string &treeName, DbHeader *header = nullptr) {
    DbHeader h;
    DbHeaderNew(&h);
    if (header) *header = h;
    FILE *data = nullptr;
    ASSERT_EQ(DictDataFileCreate(Path(dataName).c_str(), &h, &data), KV_OK);
    fclose(data);
    TreeHandle *tree = TreeCreateDefault(Path(treeName).c_str());
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(DbHeaderStoreInTree(&h, tree), KV_OK);
    TreeClose(tree);
  }

  // Saves an entry text as a new record and enters its keys; the position.
  long SaveEntry(TreeHandle *tree, FILE *data, int kind, const std::string &text, DictKeyPair *pair,
                 DictKeyList *more) {
    Wenjian *w = WjNew();
    WjAppendStr(w, text.c_str());
    DictSaveRequest request;
    DictSaveRequestInit(&request, w, tree, data, kind);
    long position = -1;
    if (kind == CZY_CIDIAN) {
      CiKeyRecord record;
      EXPECT_EQ(CiGatherKeys(&request, w, &record), KV_OK) << DictEntryErrorText();
      position = DictSaveEntry(&request);
      EXPECT_GT(position, 0);
      EXPECT_EQ(CiIndexKeys(&record, position, pair, more), KV_OK);
    } else if (kind == CZY_YINGHAN) {
      DictKeyPairInit(pair);
      EXPECT_EQ(EngGatherKeys(&request, w, pair), KV_OK) << DictEntryErrorText();
      position = DictSaveEntry(&request);
      pair->item = position;
    } else {
      ZiKeyRecord record;
      EXPECT_EQ(ZiCheckEntry(w, nullptr, &record), KV_OK) << DictEntryErrorText();
      position = DictSaveEntry(&request);
      EXPECT_EQ(ZiIndexKeys(&record, position, pair, more), KV_OK);
    }
    EXPECT_EQ(DictUpdateIndexKeys(tree, pair, nullptr, nullptr), KV_OK);
    WjFree(w);
    return position;
  }

  // Saves the entry texts into the dictionary made as name.kivarodb/.kivarotree.
  void SaveEntries(const std::string &name, int kind, std::initializer_list<const char *> entries) {
    SaveEntries(name, kind, std::vector<std::string>(entries.begin(), entries.end()));
  }
  void SaveEntries(const std::string &name, int kind, const std::vector<std::string> &entries) {
    FILE *data = fopen(Path(name + ".kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path(name + ".kivarotree").c_str());
    ASSERT_TRUE(data && tree);
    for (const std::string &entry : entries) {
      DictKeyPair pair;
      DictKeyPairInit(&pair);
      DictKeyList *more = DictKeyListNew();
      SaveEntry(tree, data, kind, entry, &pair, more);
      DictKeyListFree(more);
    }
    TreeClose(tree);
    fclose(data);
  }

  std::string ReadFile(const std::string &name) const {
    std::ifstream in(k4db_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path lib_, k4db_;
};
