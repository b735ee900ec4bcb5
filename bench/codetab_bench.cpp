// Decoding speed of the GB 18030 and Big5 code rules against ICU's converters
// (and glibc's iconv for GB 18030), on 20 MB texts of each, in one run.
// Prints MB/s for each decoder and the ratios to ours.
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_texts.h"
#include "core/ch_path.h"
#include "dict/ch_codetab.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t TEXT_BYTES = 20u << 20;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Ours(const std::string &text, bool gb, long *checksum) {
  auto t0 = std::chrono::steady_clock::now();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  size_t left = text.size();
  long sum = 0;
  while (left) {
    int used = 1;
    long cp = gb ? GbDecodeChar(p, left, &used) : Big5DecodeChar(p, left, &used);
    sum += cp;
    p += used;
    left -= used;
  }
  *checksum = sum;
  return text.size() / 1e6 / Seconds(t0);
}

double Icu(const std::string &text, const char *name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(name, &err);
  if (U_FAILURE(err)) return 0;
  std::vector<UChar> out(text.size() + 16);
  auto t0 = std::chrono::steady_clock::now();
  ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                static_cast<int32_t>(text.size()), &err);
  double mbps = text.size() / 1e6 / Seconds(t0);
  ucnv_close(cnv);
  return mbps;
}

double Iconv(const std::string &text, const char *name) {
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  std::vector<char> out(text.size() * 4 + 16);
  char *in = const_cast<char *>(text.data());
  size_t inLeft = text.size(), outLeft = out.size();
  char *o = out.data();
  auto t0 = std::chrono::steady_clock::now();
  while (inLeft && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
    in++;  // skip what iconv cannot take
    inLeft--;
  }
  double mbps = text.size() / 1e6 / Seconds(t0);
  iconv_close(cd);
  return mbps;
}

}  // namespace

int main() {
  KivaroInstallLayers();  // the layers wired together as in the program
  fs::path lib = fs::temp_directory_path() / ("kivaro_codetab_bench_" + std::to_string(getpid()));
  fs::create_directories(lib / "K4DB");
  static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
  CodeTabGbkFromIcu(gb);
  CodeTabBig5FromIcu(b5);
  BenchWriteTable(lib / "K4DB" / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
  BenchWriteTable(lib / "K4DB" / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
  HeadlessSetTushuguan(lib.string());
  InitializePath("/");
  LoadBig5GbkTables();

  std::string gbText = BenchChineseText(true, b5, TEXT_BYTES, false),
              big5Text = BenchChineseText(false, b5, TEXT_BYTES, false);
  long sum;
  double oursGb = Ours(gbText, true, &sum), icuGb = Icu(gbText, "gb18030"),
         iconvGb = Iconv(gbText, "GB18030");
  double oursB5 = Ours(big5Text, false, &sum), icuB5 = Icu(big5Text, "big5");
  printf("GB 18030 (%zu bytes): ours %.1f MB/s, ICU %.1f MB/s (ours/ICU %.2f), iconv %.1f MB/s (ours/iconv %.2f)\n",
         gbText.size(), oursGb, icuGb, icuGb ? oursGb / icuGb : 0, iconvGb, iconvGb ? oursGb / iconvGb : 0);
  printf("Big5     (%zu bytes): ours %.1f MB/s, ICU %.1f MB/s (ours/ICU %.2f)\n", big5Text.size(), oursB5,
         icuB5, icuB5 ? oursB5 / icuB5 : 0);
  UnloadBig5GbkTables();
  fs::remove_all(lib);
  return 0;
}
