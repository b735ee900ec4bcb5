// SPDX-License-Identifier: GPL-3.0-or-later
// Format guessing over files drawn at random: real texts of each kind
// (documents/tests/encoding_corpus.h) cut at random places into one line, a
// few lines, ~10 KB or (rarely) ~1 MB, written by iconv in an encoding drawn
// at random among the CJK ones, UTF-16 and UTF-8, then detected as opening
// does.  Prints how many were read right, how many asked "What format is
// this file?" (by kind and encoding), and every silent misread: a file
// opened as a reading other than its text.  Seeded: `encoding_guess_bench
// [count] [seed]` (400 cuts, seed 108); `--table` runs every kind, cut and
// encoding once instead.  With KV_BENCH_LIBRARY set to a data library, the
// program's own Big5+ and GB tables are read from it (else tables made from
// ICU's converters, as the tests use).  Needs fortunes-zh, manpages-ja and
// libopencc (Debian) for all of its kinds.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/bench_load.h"
#include "bench/bench_texts.h"
#include "core/ch_path.h"
#include "dict/ch_codetab.h"
#include "documents/tests/encoding_corpus.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"

namespace fs = std::filesystem;

namespace {

struct Tally {
  int right = 0, asked = 0, misread = 0;
};

void Show(const char *what, const Tally &t) {
  printf("%-28s %5d read right, %4d asked, %3d misread\n", what, t.right, t.asked, t.misread);
}

}  // namespace

int main(int argc, char **argv) {
  bool table = argc > 1 && strcmp(argv[1], "--table") == 0;
  bool file = argc > 1 && strcmp(argv[1], "--file") == 0;
  int count = !table && !file && argc > 1 ? atoi(argv[1]) : 400;
  unsigned seed = !table && argc > 2 ? static_cast<unsigned>(atoi(argv[2])) : 108u;
  KivaroInstallLayers();
  fs::path lib = fs::temp_directory_path() / ("kivaro_guess_bench_" + std::to_string(getpid()));
  fs::create_directories(lib / "K4DB");
  // The program's own Big5+ and GB tables from a data library
  // (KV_BENCH_LIBRARY), else tables made from ICU's Big5 and GB 18030.
  const char *library = getenv("KV_BENCH_LIBRARY");
  if (library && *library) {
    for (const char *name : {"gbkuni.kivarobin", "b5puni.kivarobin"})
      fs::copy_file(fs::path(library) / "K4DB" / name, lib / "K4DB" / name);
  } else {
    static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
    CodeTabGbkFromIcu(gb);
    CodeTabBig5FromIcu(b5);
    BenchWriteTable(lib / "K4DB" / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
    BenchWriteTable(lib / "K4DB" / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
  }
  printf("code tables: %s\n", library && *library ? library : "made from ICU's");
  HeadlessSetTushuguan(lib.string() + "/");
  InitializePath("/");
  LoadBig5GbkTables();

  if (argc > 2 && strcmp(argv[1], "--file") == 0) {  // one file's guess
    std::ifstream in(argv[2], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
    int format = DetectFileFormat(f, "cut.qqq");
    fclose(f);
    printf("%s\n", FormatName(format, 0));
    fs::remove_all(lib);
    return 0;
  }
  std::vector<CorpusKind> kinds = CorpusKinds(1100000);
  printf("kinds:");
  for (const CorpusKind &k : kinds) printf(" %s (%zu KB);", k.name.c_str(), k.text.size() / 1000);
  printf("\n%s\n", BenchLoadAverage().c_str());

  Tally all;
  int chineseAsked = 0;  // Chinese in a format the program reads, asked about
  double detecting = 0, slowest = 0;  // seconds in DetectFileFormat
  double processor = 0;                // of this thread's processor time (less the load's noise)
  auto threadSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  std::map<std::string, Tally> byKind, byEncoding, byCut;
  std::mt19937 random(seed);
  const size_t encodings = sizeof kCorpusEncodings / sizeof kCorpusEncodings[0];
  auto t0 = std::chrono::steady_clock::now();
  auto one = [&](const CorpusKind &kind, CorpusCutSize size, const CorpusEncoding &e, std::mt19937 &cuts) {
    std::string cut = CorpusCut(kind.text, size, cuts), kept;
    std::string bytes = CorpusEncode(cut, e, &kept);
    if (bytes.empty()) return false;
    int format = 0;
    auto opened = std::chrono::steady_clock::now();
    double cpu = threadSeconds();
    FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
    DetectFileFormat(f, "cut.qqq");  // timed alone: CorpusOpen also decodes the whole file
    fclose(f);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    detecting += took;
    processor += threadSeconds() - cpu;
    if (took > slowest) slowest = took;
    CorpusOutcome outcome = CorpusOpen(bytes, kept, &format);
    for (Tally *t : {&all, &byKind[kind.name], &byEncoding[CorpusEncodingLabel(e)], &byCut[CorpusCutName(size)]}) {
      if (outcome == CORPUS_READ_RIGHT) ++t->right;
      if (outcome == CORPUS_ASKED) ++t->asked;
      if (outcome == CORPUS_MISREAD) ++t->misread;
    }
    if (outcome == CORPUS_MISREAD) {
      if (const char *dump = getenv("KV_BENCH_DUMP")) {  // the files, to look at
        std::ofstream(std::string(dump) + "/misread" + std::to_string(all.misread), std::ios::binary) << bytes;
        std::ofstream(std::string(dump) + "/misread" + std::to_string(all.misread) + ".txt", std::ios::binary) << kept;
      }
      // Where the reading first leaves the text.
      std::string read = CorpusDecoded(bytes, format), same = CorpusSameText(kept);
      size_t at = 0;
      while (at < read.size() && at < same.size() && read[at] == same[at]) ++at;
      while (at > 0 && (static_cast<unsigned char>(read[at]) & 0xC0) == 0x80) --at;
      printf("MISREAD %s, %s (%zu bytes) in %s opened as %s: \"%.60s\" where the text has \"%.24s\"\n",
             kind.name.c_str(), CorpusCutName(size), bytes.size(), CorpusEncodingLabel(e).c_str(),
             FormatName(format, 0), read.substr(at).c_str(), same.substr(at).c_str());
    } else if (outcome == CORPUS_ASKED && kind.chinese && e.readable) {
      ++chineseAsked;
      if (const char *dump = getenv("KV_BENCH_DUMP"))
        std::ofstream(std::string(dump) + "/asked" + std::to_string(chineseAsked), std::ios::binary) << bytes;
      printf("asked: %s, %s (%zu bytes) in %s: \"%.60s\"\n", kind.name.c_str(), CorpusCutName(size), bytes.size(),
             CorpusEncodingLabel(e).c_str(), kept.c_str());
    }
    return true;
  };
  if (table) {
    for (const CorpusKind &kind : kinds)
      for (CorpusCutSize size : {CUT_LINE, CUT_LINES, CUT_10K, CUT_1M})
        for (const CorpusEncoding &e : kCorpusEncodings) {
          std::mt19937 cuts(seed);
          one(kind, size, e, cuts);
        }
  } else {
    for (int drawn = 0; drawn < count;) {
      const CorpusKind &kind = kinds[random() % kinds.size()];
      unsigned r = random() % 100;
      CorpusCutSize size = r < 30 ? CUT_LINE : r < 60 ? CUT_LINES : r < 97 ? CUT_10K : CUT_1M;
      const CorpusEncoding &e = kCorpusEncodings[random() % encodings];
      if (one(kind, size, e, random)) ++drawn;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("\n%s, seed %u, %.1f s\n", table ? "every kind, cut and encoding" : "random cuts", seed, seconds);
  Show("all", all);
  int files = all.right + all.asked + all.misread;
  printf("detection: %.2f ms a file on average, %.2f ms at most (%.2f ms of processor time a file)\n",
         files ? 1000 * detecting / files : 0.0, 1000 * slowest, files ? 1000 * processor / files : 0.0);
  printf("%d of the questions asked about Chinese in a format the program reads\n", chineseAsked);
  printf("\nby kind\n");
  for (auto &[name, t] : byKind) Show(name.c_str(), t);
  printf("\nby cut\n");
  for (auto &[name, t] : byCut) Show(name.c_str(), t);
  printf("\nby encoding\n");
  for (auto &[name, t] : byEncoding) Show(name.c_str(), t);
  fs::remove_all(lib);
  return all.misread ? 1 : 0;
}
