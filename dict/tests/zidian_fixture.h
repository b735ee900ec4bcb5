// SPDX-License-Identifier: GPL-3.0-or-later
// A small zidian made through the dictionary writers: 好, the simple/full
// pair 发/發 (with 髮), and 说/說.
#pragma once

#include <string>
#include <vector>

#include "dict/tests/dict_fixture.h"

// Builds a tiny dictionary on disk for tests that derive from it. SetUp lets the base fixture make
// the data file and index tree, then passes the lines of Entries through SaveEntry, which is given
// both files. Both handles are closed again before a test body runs, so a test opens the files for
// itself.
class ZidianTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    ConfirmDictionaryIsUsable();
    ShowReports();
    FILE *data = fopen(Path("zidian.kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path("zidian.kivarotree").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(tree, nullptr);
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    for (const std::string &entry : Entries()) SaveEntry(tree, data, CZY_ZIDIAN, entry, &pair, more);
    DictKeyListFree(more);
    TreeClose(tree);
    fclose(data);
  }
  // An F reference in one line is matched by an S reference in its partner's line, so links can be
  // followed both ways.
  static std::vector<std::string> Entries() {
    return {
        "\xE5\xA5\xBD[hao3][hao4] good\n",                                // 好
        "\xE5\x8F\x91(F\xE7\x99\xBC)(F\xE9\xAB\xAE)[fa1] send; hair\n",  // 发(F發)(F髮)
        "\xE7\x99\xBC(S\xE5\x8F\x91)[fa1] send\n",                        // 發(S发)
        "\xE9\xAB\xAE(S\xE5\x8F\x91)[fa4] hair\n",                        // 髮(S发)
        "\xE8\xAA\xAA(S\xE8\xAF\xB4)[shuo1]\n",                           // 說(S说)
        "\xE8\xAF\xB4(F\xE8\xAA\xAA)[shuo1]\n",                           // 说(F說)
    };
  }
};
