// SPDX-License-Identifier: GPL-3.0-or-later
// kvdatacheck: checks a built data library by reading it back (see
// builder/ch_datacheck.h) and prints one line per check.
//
//   kvdatacheck [--partial] LIBRARY [TABLES]
//
// --partial leaves out the ranges of the complete open data (a fixture
// build).  The code tables are read from TABLES/K4DB (default: the
// library's own), for a library that gets them from elsewhere.  Exit status 0 when every check held, 1 otherwise, 2 on misuse.
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/ch_datacheck.h"
#include "builder/ch_datalookup.h"
#include "core/ch_path.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dictfile.h"
#include "core/ch_err.h"
#include "core/os.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  int full = 1, at = 1;
  if (at < argc && !strcmp(argv[at], "--partial")) {
    full = 0;
    at++;
  }
  if (argc - at != 1 && argc - at != 2) {
    fprintf(stderr, "usage: kvdatacheck [--partial] LIBRARY [TABLES]\n");
    return 2;
  }
  // Character entries are checked as documents, which live in the block store.
  if (KVStatus st = BlwckCreate(); st != KV_OK) {
    char folder[1024];
    OsGetTempDir(folder, sizeof folder);
    fprintf(stderr, "kvdatacheck: cannot start the block store in %s: %s\n", folder, StatusMessage(st));
    return 1;
  }
  TreeInitialize();
  DataCheckResult result;
  DataCheckLibrary(argv[at], full, &result);
  // The code tables first: character pages show the GB and Big5 codes.
  HeadlessSetTushuguan(argc - at == 2 ? argv[at + 1] : argv[at]);
  InitializePath("/nonexistent/");
  LoadBig5GbkTables();
  // The look-ups a user makes, on the checked library.
  DataCheckLookUpsIn(argv[at], &result);
  DataCheckCodeTables(&result);
  TreeTerminate();
  BlwckTerminate();
  for (const std::string &line : result.passed) printf("ok    %s\n", line.c_str());
  for (const std::string &line : result.failed) printf("FAIL  %s\n", line.c_str());
  printf("%zu checks held, %zu failed\n", result.passed.size(), result.failed.size());
  return result.failed.empty() ? 0 : 1;
}
