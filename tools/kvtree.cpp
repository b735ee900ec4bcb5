// SPDX-License-Identifier: GPL-3.0-or-later
// kvtree: inspects, checks and builds the system's index tree files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/cb_check.h"
#include "storage/cb_dump.h"
#include "storage/cb_format.h"
#include "storage/cb_ops.h"

namespace {

// Enough buffers that building a large index rarely waits on the disk.
constexpr int kToolBuffers = 256;

void Usage(FILE *out) {
  fprintf(out,
          "usage: kvtree info FILE     print the control record\n"
          "       kvtree dump FILE     print every entry in order: item, TAB, key in hex,\n"
          "                            and TAB and the key as text when it is printable\n"
          "       kvtree check FILE    check the structure; exits 1 with the first fault\n"
          "       kvtree build FILE [BLOCKSIZE] < LINES\n"
          "                            make a new tree from lines \"key TAB item\": the key\n"
          "                            as UTF-8 text or as hex digits after \"0x\", the item\n"
          "                            a decimal number; block size 8192 unless given\n"
          "       kvtree --help\n");
}

}  // namespace

int main(int argc, char **argv) {
  // Help is tested before the argument count because "kvtree --help" has only two arguments and
  // would otherwise fall into the misuse branch, which prints to standard error and exits 2.
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  // Each command needs a file, so from here on argv[1] and argv[2] both exist.
  if (argc < 3) {
    Usage(stderr);
    return 2;
  }
  const char *command = argv[1], *path = argv[2];
  // This command and "check" run before cbinit and return directly, so neither has a buffer pool
  // to release.
  if (!strcmp(command, "info")) {
    if (!cbprintcontrol(path, stdout)) {
      fprintf(stderr, "kvtree: cannot read a control record from %s\n", path);
      return 1;
    }
    return 0;
  }
  if (!strcmp(command, "check")) {
    char fault[400];
    CbTreeStats stats;
    // The verdict goes to standard output whether good or bad, as it is the result asked for;
    // scripts can tell the two apart by the exit status, 0 or 1.
    if (!cbcheckfile(path, nullptr, fault, sizeof fault, &stats)) {
      printf("%s: FAULT: %s\n", path, fault);
      return 1;
    }
    printf("%s: ok: %ld entries, depth %d, %d leaves, %d interior nodes, %d free blocks, block size %d\n",
           path, stats.entries, stats.depth, stats.leaves, stats.interiors, stats.freeBlocks, stats.blockSize);
    return 0;
  }
  // Once the pool exists, the code below must set rc and fall through instead of returning, or
  // cbexit would be skipped. An unknown command given with a file also comes this way and ends
  // with status 2.
  if (cbinit(kToolBuffers, CB_SYSTEM_BLOCK) != 1) {
    fprintf(stderr, "kvtree: no memory for the buffer pool\n");
    return 1;
  }
  int rc = 0;
  if (!strcmp(command, "dump")) {
    // Only a negative result is an error, so a tree without entries still exits 0.
    if (cbprintentries(path, stdout) < 0) {
      fprintf(stderr, "kvtree: %s: %s (%s)\n", path, cberrorname(cbErrNumber), cbcontextname(cbErrContext));
      rc = 1;
    }
  } else if (!strcmp(command, "build")) {
    int blockSize = argc > 3 ? atoi(argv[3]) : CB_SYSTEM_BLOCK;
    char fault[400];
    long n = cbbuildfromtext(path, stdin, blockSize, fault, sizeof fault);
    if (n < 0) {
      fprintf(stderr, "kvtree: %s: %s\n", path, fault);
      rc = 1;
    } else {
      printf("%s: %ld entries\n", path, n);
    }
  } else {
    Usage(stderr);
    rc = 2;
  }
  cbexit();
  return rc;
}
