// SPDX-License-Identifier: GPL-3.0-or-later
// Small dictionaries for the GUI tests: made through the dictionary writers
// in a folder of their own and chosen for the session ("xdic" command), as
// a user would.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_tag.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "textmodel/ch_w.h"
#include "windows/ch_uucmd.h"

// A cidian, zidian or yinghan of the entries in dir/name.  Failures are test
// failures (call through ASSERT_NO_FATAL_FAILURE).
inline void MakeGuiDictionary(const std::string &dir, int kind, const char *name,
                              const std::vector<std::string> &entries) {
  std::filesystem::path folder = std::filesystem::path(dir) / name;
  std::filesystem::create_directories(folder);
  // The index bears the same base name as the data file and lies beside it, since the command at
  // the end names the data file alone.
  std::string data = (folder / (std::string(name) + ".kivarodb")).string();
  std::string index = (folder / (std::string(name) + ".kivarotree")).string();
  DbHeader header;
  DbHeaderNew(&header);
  FILE *file = nullptr;
  ASSERT_EQ(DictDataFileCreate(data.c_str(), &header, &file), KV_OK);
  TreeHandle *tree = TreeCreateDefault(index.c_str());
  ASSERT_NE(tree, nullptr);
  // The one header serves both files: it is passed to the data file's creation and then stored in
  // the index tree.
  ASSERT_EQ(DbHeaderStoreInTree(&header, tree), KV_OK);
  for (const std::string &text : entries) {
    Wenjian *entry = WjNew();
    WjAppendStr(entry, text.c_str());
    DictSaveRequest request;
    DictSaveRequestInit(&request, entry, tree, file, kind);
    DictKeyPair pair;
    DictKeyPairInit(&pair);
    DictKeyList *more = DictKeyListNew();
    long position = -1;
    if (kind == CZY_CIDIAN) {
      // Keys are gathered before saving because a bad entry should stop here, and indexed after it
      // because they must point at the position that DictSaveEntry returns.
      CiKeyRecord record;
      ASSERT_EQ(CiGatherKeys(&request, entry, &record), KV_OK) << text;
      position = DictSaveEntry(&request);
      ASSERT_GT(position, 0);
      ASSERT_EQ(CiIndexKeys(&record, position, &pair, more), KV_OK);
    } else if (kind == CZY_YINGHAN) {
      ASSERT_EQ(EngGatherKeys(&request, entry, &pair), KV_OK) << text;
      position = DictSaveEntry(&request);
      ASSERT_GT(position, 0);
      // This kind has no separate indexing step: EngGatherKeys has already filled the pair, so
      // only the entry's position is still to be put in.
      pair.item = position;
    } else {
      // Any kind other than the two above is treated as a zidian.
      ZiKeyRecord record;
      ASSERT_EQ(ZiCheckEntry(entry, nullptr, &record), KV_OK) << text;
      position = DictSaveEntry(&request);
      ASSERT_GT(position, 0);
      ASSERT_EQ(ZiIndexKeys(&record, position, &pair, more), KV_OK);
    }
    ASSERT_EQ(DictUpdateIndexKeys(tree, &pair, nullptr, nullptr), KV_OK);
    DictKeyListFree(more);
    WjFree(entry);
  }
  // Both files are closed before the session is told of them; fclose writes out what stdio still
  // buffers, so the command meets a complete data file.
  TreeClose(tree);
  fclose(file);
  // The path stands between brackets as one argument, so it goes through TagEscapeArgument first.
  std::string command = "xdic c " + std::to_string(kind) + " [" + TagEscapeArgument(data.c_str()) + "]";
  ASSERT_EQ(UUDoCommand(nullptr, nullptr, command.c_str(), UU_ROW_CHOOSE, 1), KV_OK);
}
