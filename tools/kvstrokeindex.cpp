// SPDX-License-Identifier: GPL-3.0-or-later
// kvstrokeindex: rebuilds a stroke index from a library's character
// descriptions and writes it to the path given, never into the library.
//
//   kvstrokeindex LIBRARY OUT
//
// Reads LIBRARY/K4DB/cdl.kivarobin and radforms.kivaro; writes OUT through
// OUT.tmp (made anew; an existing one stops the run) and prints the result
// log.  Exit status 0 when the index was written, 1 otherwise, 2 on misuse.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_path.h"
#include "lookup/ch_bihuaindex.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "strokes/ch_bincdl.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"

int main(int argc, char **argv) {
  if (argc != 3 || !strcmp(argv[1], "--help")) {
    fprintf(argc == 2 ? stdout : stderr, "usage: kvstrokeindex LIBRARY OUT\n");
    return argc == 2 ? 0 : 2;
  }
  HeadlessSetTushuguan(argv[1]);
  InitializePath("/nonexistent/");
  TreeInitialize();
  if (LoadBinCdl() != KV_OK) {
    fprintf(stderr, "kvstrokeindex: no description store in %s\n", argv[1]);
    TreeTerminate();
    return 1;
  }
  std::string temporary = std::string(argv[2]) + ".tmp";
  ResultLog log{};
  unsigned long indexed = 0;
  KVStatus status = BihuaRebuildStrokeIndex(argv[2], temporary.c_str(), &log, nullptr, nullptr, &indexed);
  if (log.document) {
    WjRewind(log.document);
    for (int c; (c = WjGetc(log.document)) >= 0;) putchar(c);
    WjFree(log.document);
  }
  UnloadBinCdl();
  TreeTerminate();
  if (status != KV_OK) {
    fprintf(stderr, "kvstrokeindex: the index was not written\n");
    return 1;
  }
  fprintf(stderr, "kvstrokeindex: %lu characters indexed into %s\n", indexed, argv[2]);
  return 0;
}
