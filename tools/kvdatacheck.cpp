// kvdatacheck: checks a built data library by reading it back (see
// builder/ch_datacheck.h) and prints one line per check.
//
//   kvdatacheck [--partial] LIBRARY
//
// --partial leaves out the ranges of the complete open data (a fixture
// build).  Exit status 0 when every check held, 1 otherwise, 2 on misuse.
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/ch_datacheck.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"

int main(int argc, char **argv) {
  int full = 1, at = 1;
  if (at < argc && !strcmp(argv[at], "--partial")) {
    full = 0;
    at++;
  }
  if (argc - at != 1) {
    fprintf(stderr, "usage: kvdatacheck [--partial] LIBRARY\n");
    return 2;
  }
  // Character entries are checked as documents, which live in the block store.
  if (BlwckCreate() != KV_OK) {
    fprintf(stderr, "kvdatacheck: cannot start the block store\n");
    return 1;
  }
  TreeInitialize();
  DataCheckResult result;
  DataCheckLibrary(argv[at], full, &result);
  TreeTerminate();
  BlwckTerminate();
  for (const std::string &line : result.passed) printf("ok    %s\n", line.c_str());
  for (const std::string &line : result.failed) printf("FAIL  %s\n", line.c_str());
  printf("%zu checks held, %zu failed\n", result.passed.size(), result.failed.size());
  return result.failed.empty() ? 0 : 1;
}
