// SPDX-License-Identifier: GPL-3.0-or-later
// A full data library opened for the benchmarks that use its dictionaries,
// as the program opens its own at start.
#pragma once

#include <filesystem>
#include <string>

#include "core/ch_path.h"
#include "dict/ch_dictfile.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"

// Starts the engine on `library` as the program does: false when the text
// store cannot be made; a library without dictionaries is reported as the
// program reports it.
inline bool BenchStartLibrary(const std::string &library) {
  if (BlwckCreate() != KV_OK) return false;
  TreeInitialize();
  // Absolute, as the program makes KIVARO_DATA: the data files' watch
  // follows absolute paths only (a relative one reads a file's stamp at
  // every record, which the copy's time would then measure).
  HeadlessSetTushuguan(std::filesystem::absolute(library).string());
  InitializePath("/nonexistent/");
  ConfirmDictionaryIsUsable();
  return true;
}
