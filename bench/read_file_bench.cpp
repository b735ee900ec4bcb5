// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file decoding speed on real prose: Debian fortunes-zh's text (about
// 13 MB of UTF-8, repeated), written in GB 18030 and, turned to full form
// by libopencc, in Big5; then, as this bench once measured alone, a 20 MB
// made-up text of each.  Each file is decoded into UTF-8 in memory by
// ReadFileIntoText's decoder (DecodeStreamToUtf8: the same loop with a
// memory sink), and into a document's text by ReadFileIntoText itself,
// against ICU's converters (gb18030, big5, to UTF-16 in memory) and glibc's
// iconv (GB18030, BIG5, to UTF-8 in memory) on the same bytes, the four
// taking turns in three rounds (the first to go moving round by round).
// The first ReadFileIntoText of a run also makes the block file's pages: it
// is printed apart.  Prints MB/s and the ratios, each round's with the load
// average.  Needs fortunes-zh and libopencc (Debian) for the prose.
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_load.h"
#include "bench/bench_prose.h"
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
constexpr int ROUNDS = 3;  // rounds in which the four take turns; the best of each is reported

void WriteFile(const fs::path &p, const std::string &bytes) {
  FILE *f = fopen(p.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One whole read of the file into a document's text: MB/s.
double Ours(const fs::path &file, int format, size_t bytes, uint64_t *bad, uint32_t *outLength) {
  Wenjian *w = WjNew();
  FILE *f = fopen(file.c_str(), "rb");
  *bad = 0;
  auto t0 = std::chrono::steady_clock::now();
  ReadFileIntoText(w, f, format, 0, 0, bad, 1);
  double rate = bytes / 1e6 / Seconds(t0);
  *outLength = WjLength(w);
  fclose(f);
  WjFree(w);
  return rate;
}

KVStatus Collect(void *data, const char *bytes, size_t length) {
  static_cast<std::string *>(data)->append(bytes, length);
  return KV_OK;
}

// The same decoder into a UTF-8 buffer in memory, once: MB/s.
double OursInMemory(const fs::path &file, int format, size_t bytes, std::string *out, uint64_t *bad) {
  out->clear();
  FILE *f = fopen(file.c_str(), "rb");
  *bad = 0;
  auto t0 = std::chrono::steady_clock::now();
  DecodeStreamToUtf8(f, format, Collect, out, bad);
  double rate = bytes / 1e6 / Seconds(t0);
  fclose(f);
  return rate;
}

// ICU's converter into UTF-16 in memory, once (the converter opened
// untimed): MB/s, 0 when it cannot be opened.
double Icu(const std::string &text, const char *name, std::vector<UChar> *out) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(name, &err);
  if (U_FAILURE(err)) return 0;
  auto t0 = std::chrono::steady_clock::now();
  ucnv_toUChars(cnv, out->data(), static_cast<int32_t>(out->size()), text.data(), static_cast<int32_t>(text.size()),
                &err);
  double rate = text.size() / 1e6 / Seconds(t0);
  ucnv_close(cnv);
  return rate;
}

// glibc's iconv into UTF-8 in memory, once: MB/s.
double Iconv(const std::string &text, const char *name, std::vector<char> *out) {
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char *in = const_cast<char *>(text.data());
  size_t inLeft = text.size(), outLeft = out->size();
  char *o = out->data();
  auto t0 = std::chrono::steady_clock::now();
  while (inLeft && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
    in++;  // skip what iconv cannot take
    inLeft--;
  }
  double rate = text.size() / 1e6 / Seconds(t0);
  iconv_close(cd);
  return rate;
}

// The first whole read of the run apart (it also makes the block file's
// pages), then ROUNDS rounds in which the four take turns, the one that
// goes first moving each round; the best of each and each round's ratios
// with the load average.
void Report(const char *label, const fs::path &file, const std::string &text, int format, const char *icuName,
            const char *iconvName) {
  uint64_t bad = 0;
  uint32_t length = 0;
  std::string memory;
  memory.reserve(text.size() * 2);
  std::vector<UChar> units(text.size() + 16);
  std::vector<char> bytes(text.size() * 3 + 16);
  double first = Ours(file, format, text.size(), &bad, &length);
  double best[4] = {};
  printf("%-8s %zu bytes\n", label, text.size());
  for (int round = 0; round < ROUNDS; round++) {
    double rate[4] = {};
    for (int turn = 0; turn < 4; turn++) {
      switch ((round + turn) % 4) {
        case 0: rate[0] = Ours(file, format, text.size(), &bad, &length); break;
        case 1: rate[1] = OursInMemory(file, format, text.size(), &memory, &bad); break;
        case 2: rate[2] = Icu(text, icuName, &units); break;
        case 3: rate[3] = Iconv(text, iconvName, &bytes); break;
      }
    }
    for (int k = 0; k < 4; k++) best[k] = std::max(best[k], rate[k]);
    printf("  round %d: whole read %.1f, decoder %.1f, ICU %.1f, iconv %.1f MB/s; whole read/ICU %.2f, "
           "decoder/ICU %.2f  (%s)\n",
           round + 1, rate[0], rate[1], rate[2], rate[3], rate[2] ? rate[0] / rate[2] : 0,
           rate[2] ? rate[1] / rate[2] : 0, BenchLoadAverage().c_str());
  }
  double whole = best[0], ours = best[1], icu = best[2], conv = best[3];
  printf("  -> %zu UTF-8 bytes (%u in the document), %llu bad; the best of %d rounds in turns:\n", memory.size(),
         length, static_cast<unsigned long long>(bad), ROUNDS);
  printf("  decoder into memory      %7.1f MB/s\n", ours);
  printf("  ReadFileIntoText, stored %7.1f MB/s  (the text also goes to the block store)\n", whole);
  printf("  its first read           %7.1f MB/s  (%.2fx ICU; the block file's pages are made as it goes)\n", first,
         icu ? first / icu : 0);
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

  // Real prose: fortunes-zh's text in GB 18030, and the same text turned
  // to full form (libopencc) in Big5.
  std::string prose = BenchFortunesProse(TEXT_BYTES * 2 / 3);
  size_t gbDropped = 0, big5Dropped = 0;
  std::string gbProse = prose.empty() ? "" : BenchEncode(prose, "GB18030", &gbDropped);
  std::string big5Prose = prose.empty() ? "" : BenchEncode(BenchFullForm(prose), "BIG5", &big5Dropped);
  if (!gbProse.empty() && !big5Prose.empty()) {
    printf("prose (fortunes-zh, %.1f MB of UTF-8): GB 18030 from it as it stands, Big5 from its full form; "
           "characters left out: %zu (GB 18030), %zu (Big5, not in Big5)\n",
           prose.size() / 1e6, gbDropped, big5Dropped);
    WriteFile(dir / "gb-prose.txt", gbProse);
    WriteFile(dir / "big5-prose.txt", big5Prose);
    Report("GB 18030", dir / "gb-prose.txt", gbProse, FF_GB, "gb18030", "GB18030");
    Report("Big5", dir / "big5-prose.txt", big5Prose, FF_BIG5, "big5", "BIG5");
  } else {
    printf("no prose (Debian fortunes-zh and libopencc's s2t.json): the made-up text only\n");
  }

  // The made-up text this bench once measured alone: 5 % of its codes
  // four-byte GB 18030 codes, the Big5 codes drawn at random from the
  // table.  Not what a reader meets; kept to follow the slow paths.
  printf("\nmade-up text (5 %% four-byte GB 18030 codes; Big5 codes at random):\n");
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
