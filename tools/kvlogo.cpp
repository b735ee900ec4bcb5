// kvlogo: writes the logo picture (JPEG) to the given path.
//   kvlogo <output.jpg>
#include <cstdio>
#include <fstream>
#include <string>

#include "builder/ch_logo.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvlogo <output.jpg>\n");
    return 2;
  }
  std::string jpeg, error;
  if (DataLogoJpeg(&jpeg, &error) != KV_OK) {
    fprintf(stderr, "kvlogo: %s\n", error.c_str());
    return 1;
  }
  std::string path = argv[1], temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << jpeg;
    if (!out.flush()) {
      fprintf(stderr, "kvlogo: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "kvlogo: cannot replace %s\n", path.c_str());
    return 1;
  }
  return 0;
}
