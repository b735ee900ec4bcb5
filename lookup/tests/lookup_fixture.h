// SPDX-License-Identifier: GPL-3.0-or-later
// Look-ups reached as users reach them: DictLibraryTest's data library with
// the three dictionaries made (empty, through their writers) and in use, the
// windows of the headless backend reset (ResetWindowsForTest), the fillers of
// list windows installed, and the caches of character entries and recent words cleared.
// Entries go in with SaveEntries.
#pragma once

#include <string>

#include "dict/ch_zientry.h"
#include "dict/tests/dict_fixture.h"
#include "lookup/ch_recent.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_instant.h"
#include "windows/ch_uucmd.h"
#include "windows/tests/vv_fixture.h"

class LookupTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    ResetWindows();
    UUResetForTest();
    UUInstallFillers();
    ZiEntryResetForTest();
    RecentWordsResetForTest();
    for (const char *name : {"cidian", "zidian", "yinghan"})
      MakeDictionary(std::string(name) + ".kivarodb", std::string(name) + ".kivarotree");
    ConfirmDictionaryIsUsable();
  }
  void TearDown() override {
    UUSetPromptHook(nullptr);
    UUClearFillersForTest();
    ResetWindows();
    RecentWordsResetForTest();
    InstantLookupResetForTest();
    DictLibraryTest::TearDown();
  }
  static void ResetWindows() { ResetWindowsForTest(); }
};
