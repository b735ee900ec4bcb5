// SPDX-License-Identifier: GPL-3.0-or-later
// kvicons: writes the program's icon into a hicolor icon theme folder, named
// by the application ID as the menu entry names it (Icon=org.kivaro.Kivaro):
//   <dir>/<N>x<N>/apps/org.kivaro.Kivaro.png for the usual sizes, and
//   <dir>/scalable/apps/org.kivaro.Kivaro.svg.
//   kvicons <dir>
#include <cstdio>
#include <filesystem>
#include <string>

#include "builder/ch_logo.h"

constexpr char kIconName[] = "org.kivaro.Kivaro";

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvicons <hicolor folder>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  std::string error;
  std::error_code ec;
  for (int size : sizes) {
    fs::path folder = fs::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    fs::create_directories(folder, ec);
    if (DataIconPng(size, (folder / (std::string(kIconName) + ".png")).string(), &error) != KV_OK) {
      fprintf(stderr, "kvicons: %s\n", error.c_str());
      return 1;
    }
  }
  fs::path scalable = fs::path(argv[1]) / "scalable" / "apps";
  fs::create_directories(scalable, ec);
  if (DataIconSvg((scalable / (std::string(kIconName) + ".svg")).string(), &error) != KV_OK) {
    fprintf(stderr, "kvicons: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
