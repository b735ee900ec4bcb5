// SPDX-License-Identifier: GPL-3.0-or-later
// Every cidian entry in the order Search Dictionaries reads them (its pinyin
// keys), each as one line (its newlines as blanks): what grep is run over
// beside the search, by the full-library check and the benchmark.
#pragma once

#include <cstdio>
#include <string>

#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"

// The dump's text and the number of entries in *entries (-1 without a cidian).
inline std::string CidianDump(long *entries) {
  *entries = -1;
  TreeHandle *tree = TreeOpenSetLoc(CZYTreeName(CZY_CIDIAN), 'r');
  FILE *data = DataFileOpen(CZYDatabaseName(CZY_CIDIAN), "rb");
  std::string out;
  if (tree && data) {
    *entries = 0;
    uint8_t key[512];
    char pinyin[] = "a";
    int length = CiMakePinyinKey(pinyin, 0, key, sizeof key);
    uint32_t item = 0;
    static char record[DB_REC_MAX_LENGTH + 2];
    for (int r = TreeFind(tree, key, length, &item); r > 0; r = TreeNext(tree, &item)) {
      uint8_t here[512];
      int n = TreeKeyLenOrZero(tree);
      TreeKey(tree, here, sizeof here);
      if (n == 0 || here[0] != key[0]) break;
      DbRecTarget target;
      DbRecTargetBuffer(&target, record, sizeof record, -1);
      if (DbRecRead(&target, data, (long)item, nullptr) != KV_OK) continue;
      std::string entry(record, target.used);
      for (char &c : entry)
        if (c == '\n') c = ' ';
      out += entry + "\n";
      ++*entries;
    }
  }
  if (tree) TreeClose(tree);
  if (data) fclose(data);
  return out;
}
