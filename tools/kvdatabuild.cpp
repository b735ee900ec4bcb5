// SPDX-License-Identifier: GPL-3.0-or-later
// kvdatabuild: compiles the open data of the source cache into the data
// library, stage by stage, printing progress and a summary.
//
//   kvdatabuild --sources DIR --manifest FILE --project DIR --library DIR --work DIR
//               [--stages N] [--partial]
//
//   --sources   the cache laid out by scripts/fetch-data.sh (or a fixture)
//   --manifest  the pins checked before anything is read
//   --project   the project's own tables (data/dict: reading-order.txt, cidian-extra.u8)
//   --library   the data library folder; files go into its K4DB and Text folders
//   --work      stage caches (TSV), inside the build tree
//   --stages N  run stages 1..N only (default: every stage built so far)
//   --partial   a small source set (the test fixture): size checks meant for
//               the full data become notes
//   --if-changed  do nothing when the library already holds a complete build
//               of these sources with this ICU by this very builder program
//               (its K4DB/databuild.stamp)
//
// Exit status 0 on success, 1 with the reason on standard error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "builder/ch_databuild.h"
#include "builder/ch_datalookup.h"
#include "core/ch_err.h"
#include "core/os.h"
#include "shell/common/ch_layers.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"

namespace {

void Usage() {
  fprintf(stderr,
          "usage: kvdatabuild --sources DIR --manifest FILE --project DIR --library DIR --work DIR\n"
          "                   [--stages N] [--partial] [--if-changed]\n");
}

// Stage 9: the look-ups a user makes, on the library just built.
KVStatus VerifyLookUps(const std::string &library, std::vector<std::string> *passed,
                       std::vector<std::string> *failures) {
  DataCheckResult result;
  DataCheckLookUpsIn(library, &result);
  *passed = result.passed;
  *failures = result.failed;
  return KV_OK;
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  DataBuildOptions options;
  bool ifChanged = false;
  for (int i = 1; i < argc; i++) {
    auto value = [&](std::string *out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string stages;
    bool ok = true;
    if (!strcmp(argv[i], "--sources")) ok = value(&options.sources);
    else if (!strcmp(argv[i], "--manifest")) ok = value(&options.manifest);
    else if (!strcmp(argv[i], "--project")) ok = value(&options.project);
    else if (!strcmp(argv[i], "--library")) ok = value(&options.library);
    else if (!strcmp(argv[i], "--work")) ok = value(&options.work);
    else if (!strcmp(argv[i], "--partial")) options.partial = 1;
    else if (!strcmp(argv[i], "--if-changed")) ifChanged = true;
    else if (!strcmp(argv[i], "--stages")) {
      ok = value(&stages);
      options.lastStage = ok ? atoi(stages.c_str()) : 0;
      ok = ok && options.lastStage >= 1;
    } else ok = false;
    if (!ok) {
      Usage();
      return 1;
    }
  }
  if (options.sources.empty() || options.manifest.empty() || options.project.empty() ||
      options.library.empty() || options.work.empty()) {
    Usage();
    return 1;
  }
  options.progress = stdout;
  options.verify = VerifyLookUps;
  if (ifChanged && DataBuildIsCurrent(&options)) {
    printf("kvdatabuild: the data library in %s is up to date\n", options.library.c_str());
    return 0;
  }
  // Entry texts live in the block store while they are saved.
  if (KVStatus st = BlwckCreate(); st != KV_OK) {
    char folder[1024];
    OsGetTempDir(folder, sizeof folder);
    fprintf(stderr, "kvdatabuild: cannot start the block store in %s: %s\n", folder, StatusMessage(st));
    return 1;
  }
  TreeInitialize();
  DataBuild build;
  std::string error;
  KVStatus s = DataBuildRun(&options, &build, &error);
  TreeTerminate();
  BlwckTerminate();
  DataBuildPrintSummary(&build, stdout, options.work + "/files.txt");
  if (s != KV_OK) {
    fprintf(stderr, "kvdatabuild: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
