// SPDX-License-Identifier: GPL-3.0-or-later
// The Unihan property files: the input, cut at each NUL, becomes the eight
// category files of the library's "Text/Unihan" folder in order (the files
// it does not reach are missing); the page is then made for characters
// below, inside and above the marks the reader remembers offsets at, in an
// order that uses the remembered offsets, and for one Unihan does not cover.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_env.h"
#include "lookup/ch_unihan.h"
#include "textmodel/ch_w.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::filesystem::path folder = [] {
    std::filesystem::path f = FuzzDir() / "Text" / "Unihan";
    std::filesystem::create_directories(f);
    if (BlwckCreate() != KV_OK) abort();
    WorkJobSetPollPauseForTest(0);
    return f;
  }();
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  for (int i = 0; i < UNIHAN_CATEGORIES; i++) {
    std::string name = std::string("Text/Unihan/") + UnihanCategoryFile(i);
    if (at > all.size()) {
      std::filesystem::remove(FuzzDir() / name);
      continue;
    }
    size_t nul = all.find('\0', at);
    std::string part = all.substr(at, nul == std::string::npos ? std::string::npos : nul - at);
    FuzzWrite(name.c_str(), reinterpret_cast<const uint8_t *>(part.data()), part.size());
    at = nul == std::string::npos ? all.size() + 1 : nul + 1;
  }
  UnihanResetForTest();
  for (uint32_t cp : {0x4E00u, 0x3400u, 0x26001u, 0x20000u, 0x6001u, 0x4E2Du, 0x2B820u, 0x41u}) {
    Wenjian *w = ZiShowUnihanData(cp);
    if (!w) continue;
    if (Vindo *v = WjVindo(w)) VVClose(v, 0, 1);
  }
  UnihanResetForTest();
  FuzzForgetReports();
  return 0;
}
