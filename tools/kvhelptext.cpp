// SPDX-License-Identifier: GPL-3.0-or-later
// kvhelptext: writes the help texts made from the project's tables into a
// data library's Help folder.
//   kvhelptext <project data/dict folder> <library Help folder>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "builder/ch_datasrc.h"
#include "builder/ch_helptext.h"

namespace {

bool Read(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kvhelptext <data/dict folder> <Help folder>\n");
    return 2;
  }
  std::string project = argv[1], help = argv[2];
  std::string ce, ec, text, error;
  if (!Read(project + "/abbrev-ce.txt", &ce) || !Read(project + "/abbrev-ec.txt", &ec)) {
    fprintf(stderr, "kvhelptext: cannot read the abbreviation tables in %s\n", project.c_str());
    return 1;
  }
  if (DataAbbrevHelpText(ce, ec, &text, &error) != KV_OK) {
    fprintf(stderr, "kvhelptext: %s\n", error.c_str());
    return 1;
  }
  if (DataWriteFileAtomic(help + "/abbrev.kivaro", text, &error) != KV_OK) {
    fprintf(stderr, "kvhelptext: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
