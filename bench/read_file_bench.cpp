// Whole-file decoding speed: a 20 MB GB 18030 file and a 20 MB standard-Big5
// file, made here, decoded into UTF-8 in memory by ReadFileIntoText's
// decoder (DecodeStreamToUtf8: the same loop with a memory sink), and into
// a document's text by ReadFileIntoText itself, against ICU's converters
// (gb18030, big5, to UTF-16 in memory) and glibc's iconv (GB18030, BIG5, to
// UTF-8 in memory) on the same bytes.  Prints MB/s and the ratios.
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
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t TEXT_BYTES = 20u << 20;
constexpr int ROUNDS = 3;  // the best of these is reported

void WriteFile(const fs::path &p, const std::string &bytes) {
  FILE *f = fopen(p.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Ours(const fs::path &file, int format, size_t bytes, uint64_t *bad, uint32_t *outLength) {
  double best = 0;
  for (int round = 0; round < ROUNDS; round++) {
    Wenjian *w = WjNew();
    FILE *f = fopen(file.c_str(), "rb");
    *bad = 0;
    auto t0 = std::chrono::steady_clock::now();
    ReadFileIntoText(w, f, format, 0, 0, bad, 1);
    best = std::max(best, bytes / 1e6 / Seconds(t0));
    *outLength = WjLength(w);
    fclose(f);
    WjFree(w);
  }
  return best;
}

KVStatus Collect(void *data, const char *bytes, size_t length) {
  static_cast<std::string *>(data)->append(bytes, length);
  return KV_OK;
}

// The same decoder into a UTF-8 buffer in memory.
double OursInMemory(const fs::path &file, int format, size_t bytes, uint64_t *bad, size_t *outLength) {
  double best = 0;
  std::string out;
  out.reserve(bytes * 2);
  for (int round = 0; round < ROUNDS; round++) {
    out.clear();
    FILE *f = fopen(file.c_str(), "rb");
    *bad = 0;
    auto t0 = std::chrono::steady_clock::now();
    DecodeStreamToUtf8(f, format, Collect, &out, bad);
    best = std::max(best, bytes / 1e6 / Seconds(t0));
    *outLength = out.size();
    fclose(f);
  }
  return best;
}

double Icu(const std::string &text, const char *name) {
  double best = 0;
  std::vector<UChar> out(text.size() + 16);
  for (int round = 0; round < ROUNDS; round++) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name, &err);
    if (U_FAILURE(err)) return 0;
    auto t0 = std::chrono::steady_clock::now();
    ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                  static_cast<int32_t>(text.size()), &err);
    best = std::max(best, text.size() / 1e6 / Seconds(t0));
    ucnv_close(cnv);
  }
  return best;
}

double Iconv(const std::string &text, const char *name) {
  double best = 0;
  std::vector<char> out(text.size() * 3 + 16);
  for (int round = 0; round < ROUNDS; round++) {
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char *o = out.data();
    auto t0 = std::chrono::steady_clock::now();
    while (inLeft && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      in++;  // skip what iconv cannot take
      inLeft--;
    }
    best = std::max(best, text.size() / 1e6 / Seconds(t0));
    iconv_close(cd);
  }
  return best;
}

void Report(const char *label, const fs::path &file, const std::string &text, int format,
            const char *icuName, const char *iconvName) {
  uint64_t bad = 0;
  uint32_t length = 0;
  size_t memoryLength = 0;
  double ours = OursInMemory(file, format, text.size(), &bad, &memoryLength);
  double whole = Ours(file, format, text.size(), &bad, &length);
  double icu = Icu(text, icuName), conv = Iconv(text, iconvName);
  printf("%-8s %zu bytes -> %zu UTF-8 bytes (%u in the document), %llu bad\n", label, text.size(),
         memoryLength, length, static_cast<unsigned long long>(bad));
  printf("  decoder into memory      %7.1f MB/s\n", ours);
  printf("  ReadFileIntoText, stored %7.1f MB/s  (the text also goes to the block store)\n", whole);
  printf("  ICU %-8s     %7.1f MB/s  (decoder/ICU %.2f, whole read into a text/ICU %.2f)\n", icuName, icu,
         icu ? ours / icu : 0, icu ? whole / icu : 0);
  printf("  iconv %-8s   %7.1f MB/s  (ours/iconv %.2f)\n", iconvName, conv, conv ? ours / conv : 0);
}

}  // namespace

int main() {
  KivaroInstallLayers();  // the layers wired together as in the program
  fs::path dir = fs::temp_directory_path() / ("kivaro_read_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "lib" / "K4DB");
  static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
  CodeTabGbkFromIcu(gb);
  CodeTabBig5FromIcu(b5);
  BenchWriteTable(dir / "lib" / "K4DB" / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
  BenchWriteTable(dir / "lib" / "K4DB" / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
  HeadlessSetTushuguan((dir / "lib").string() + "/");
  HeadlessSetTempDir(dir.string() + "/");
  InitializePath("/");
  LoadBig5GbkTables();
  if (BlwckCreate() != KV_OK) return 1;

  std::string gbText = BenchChineseText(true, b5, TEXT_BYTES, true),
              big5Text = BenchChineseText(false, b5, TEXT_BYTES, true);
  WriteFile(dir / "gb.txt", gbText);
  WriteFile(dir / "big5.txt", big5Text);
  Report("GB 18030", dir / "gb.txt", gbText, FF_GB, "gb18030", "GB18030");
  Report("Big5", dir / "big5.txt", big5Text, FF_BIG5, "big5", "BIG5");

  BlwckTerminate();
  UnloadBig5GbkTables();
  fs::remove_all(dir);
  return 0;
}
