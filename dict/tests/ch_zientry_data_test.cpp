// SPDX-License-Identifier: GPL-3.0-or-later
// Every character page of the full data build (label "data"): no page shows
// the abridgment mark "@@" of its entry, whatever the entry holds.
#include "dict/ch_zientry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/tests/wj_fixture.h"
#include "core/ch_opt.h"

namespace {

// Runs on the built library under KV_FULL_LIBRARY_DIR, so a failure here can come from the data as
// well as from the code; state goes under the fixture's own dir_.
class FullZidian : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    CZYResetForTest();
    DictResetForTest();
    PathResetForTest();
    OptQuiet(OPT_SET);
    HeadlessSetTushuguan(std::string(KV_FULL_LIBRARY_DIR) + "/");
    // The library and state folders are both named before InitializePath, so the paths it sets up
    // can take them in.
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    InitializePath("/nonexistent/app/");
    TreeInitialize();
    ConfirmDictionaryIsUsable();
    ZiEntryResetForTest();
  }
  void TearDown() override {
    ZiEntryResetForTest();
    TreeTerminate();
    CZYResetForTest();
    PathResetForTest();
    OptQuiet(OPT_CLEAR);
    BlockStoreTest::TearDown();
  }
  // The character page of c as its window's content request fills it.
  static std::string Page(uint32_t c) {
    char ch[8];
    Utf8EncodeZ(c, ch);
    Wenjian *w = WjNew();
    Uses *uses = UUNew();
    WjSetUses(w, uses);
    UUSetKind(w, 2);
    UUArgs request;
    UUArgsInit(&request, 2);
    UUArgsPush(&request, ch);
    UUSetArgs(uses, &request);
    KVStatus status = ZiFillEntry(w);
    // request and ch are locals of this call, so uses must not keep a pointer to them past it.
    UUSetArgs(uses, nullptr);
    std::string page = status == KV_OK ? WjContents(w) : "";
    WjSetUses(w, nullptr);
    WjFree(w);
    UUFree(uses);
    return page;
  }
};

TEST_F(FullZidian, NoCharacterPageShowsTheAbridgmentMark) {
  std::string path = std::string(KV_FULL_LIBRARY_DIR) + "/K4DB/zidian.kivarotree";
  TreeHandle *tree = TreeOpenFullPath(path.c_str(), 'r', 1);
  if (!tree) {
    std::vector<std::string> reports = HeadlessShowPendingReports();
    FAIL() << path << ": " << (reports.empty() ? "" : reports[0]);
  }
  std::vector<uint32_t> characters;
  uint32_t item = 0;
  for (int f = TreeHead(tree, &item); f == 1 || f == 2 || f == 3; f = TreeNext(tree, &item)) {
    uint8_t key[TREE_KEY_MAX];
    int n = TreeKeyLenOrZero(tree);
    // Empty and unreadable keys are passed over, as are the tree's keys of other types.
    if (n <= 0 || TreeKey(tree, key, sizeof key) != 1 || key[0] != ZI_KEY_CHAR) continue;
    int c = ZiKeyChar(key, n);
    // Only the last character is compared: repeats are dropped when their keys are neighbours in
    // the tree's order, and one further off would be kept.
    if (c > 0 && (characters.empty() || characters.back() != (uint32_t)c)) characters.push_back((uint32_t)c);
  }
  TreeClose(tree);
  // Without a floor, a nearly empty tree would pass with hardly a page looked at.
  ASSERT_GT(characters.size(), 20000u);
  ZiIndexCacheFlag(OPT_SET);
  std::vector<std::string> marked;
  size_t withEntry = 0;
  for (uint32_t c : characters) {
    KVStatus status = KV_OK;
    if (ZiAskIndex(c, &status) >= 0) withEntry++;
    std::string page = Page(c);
    if (page.find("@@") != std::string::npos) {
      char ch[8];
      Utf8EncodeZ(c, ch);
      size_t at = page.find("@@");
      size_t from = page.rfind('\n', at);
      // Cuts out the line with the mark. With no newline before it the line starts at 0, else one
      // past the newline; with none after it, npos - from exceeds what is left and substr stops at
      // the end.
      from = from == std::string::npos ? 0 : from + 1;
      marked.push_back(std::string(ch) + ": " + page.substr(from, page.find('\n', at) - from));
    }
  }
  ZiIndexCacheFlag(OPT_CLEAR);
  ZiIndexCacheClose();
  EXPECT_EQ(withEntry, characters.size()) << "characters whose entry is not found";
  std::string shown;
  // Ten lines at most are printed; the message still gives the full number.
  for (size_t i = 0; i < marked.size() && i < 10; i++) shown += "\n" + marked[i];
  EXPECT_TRUE(marked.empty()) << marked.size() << " pages:" << shown;
}

}  // namespace
