// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding speed of the GB 18030 and Big5 code rules against ICU's
// converters and glibc's iconv, in this process, on 20 MB of each:
// fortunes-zh's prose turned to GB 18030 by ICU, and the same prose made
// full form by libopencc and encoded in Big5 by iconv (what Big5 lacks left
// out, counted).  First the program's reader as Open uses it: the file
// (written to the temporary folder beforehand) read into a new text by
// ReadFileIntoText, a first pass of 10,000 bytes on this thread and the rest
// on the worker behind the progress box, as ReadFileIntoWindow does, the
// text it holds compared with ICU's; and the same read all on this thread
// (no worker, whose start and hand-overs a loaded machine may delay).
// Beside them the code rules alone, every character decoded into a buffer
// of UTF-16 units as ICU's toUChars writes them (code by code, GbDecodeChar
// and Big5DecodeChar, and over the whole run, GbDecodeToUtf16 and
// Big5DecodeToUtf16), each decoded text compared with ICU's; iconv writes
// UTF-32 (printed beside it).  Eight rounds, the six taking turns in each,
// the first moving on each round; MB/s, ours' time over ICU's and the load
// average; at the end the reader's median time over ICU's.  The made-up
// texts it once measured are used only without fortunes-zh.
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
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
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t TEXT_BYTES = 20u << 20;
constexpr int ROUNDS = 8;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Into UTF-16 units, as ICU's toUChars writes them (a code that does not
// decode as U+FFFD): code by code through GbDecodeChar / Big5DecodeChar, or
// the whole run through GbDecodeToUtf16 / Big5DecodeToUtf16, the program's
// decoders of whole texts.  `out` the units written.
double Ours(const std::string &text, bool gb, bool whole, std::vector<UChar> *out) {
  out->assign(text.size() + 16, 0);
  auto t0 = std::chrono::steady_clock::now();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  size_t left = text.size();
  UChar *o = out->data();
  if (whole) {
    uint16_t *units = reinterpret_cast<uint16_t *>(o);
    o += gb ? GbDecodeToUtf16(p, left, units) : Big5DecodeToUtf16(p, left, units);
    left = 0;
  }
  while (left) {
    int used = 1;
    long cp = gb ? GbDecodeChar(p, left, &used) : Big5DecodeChar(p, left, &used);
    if (cp < 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      *o++ = static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10));
      *o++ = static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *o++ = static_cast<UChar>(cp);
    }
    p += used;
    left -= used;
  }
  double mbps = text.size() / 1e6 / Seconds(t0);
  out->resize(static_cast<size_t>(o - out->data()));
  return mbps;
}

// The file read into a new text as Open reads it (ReadFileIntoWindow): the
// first 10,000 bytes of text on this thread, the rest on the worker behind
// the box "Reading..." (`worker`); or all of it on this thread, as
// ReadFileIntoText's first pass reads.  MB/s of the file's bytes; `out` the
// text as UTF-16 units (made after the clock stops), *bad the bad input
// counted.
double OursAsOpen(const fs::path &file, size_t bytes, int format, bool worker, std::vector<UChar> *out,
                  uint64_t *bad) {
  Wenjian *w = WjNew();
  FILE *f = fopen(file.c_str(), "rb");
  *bad = 0;
  auto t0 = std::chrono::steady_clock::now();
  int result = ReadFileIntoText(w, f, format, worker ? 10000 : 0, 0, bad, 1);
  if (result == READ_STOPPED) result = ReadFileIntoText(w, f, format, 0, 0, bad, 0);
  double mbps = bytes / 1e6 / Seconds(t0);
  fclose(f);
  out->clear();
  if (result == READ_FINISHED) {
    std::string utf8(WjLength(w) + 1, '\0');
    Twxt *t = WjTwxt(w);
    TwxtSeek(t, 0);
    utf8.resize(TwxtCopyOut(t, utf8.data(), WjLength(w), utf8.size()));
    out->assign(utf8.size() + 1, 0);
    int32_t units = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(out->data(), static_cast<int32_t>(out->size()), &units, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &err);
    out->resize(U_SUCCESS(err) ? static_cast<size_t>(units) : 0);
  }
  WjFree(w);
  return mbps;
}

double Icu(const std::string &text, const char *name, std::vector<UChar> *out) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(name, &err);
  out->clear();
  if (U_FAILURE(err)) return 0;
  out->assign(text.size() + 16, 0);
  auto t0 = std::chrono::steady_clock::now();
  int32_t n = ucnv_toUChars(cnv, out->data(), static_cast<int32_t>(out->size()), text.data(),
                            static_cast<int32_t>(text.size()), &err);
  double mbps = text.size() / 1e6 / Seconds(t0);
  out->resize(n > 0 ? static_cast<size_t>(n) : 0);
  ucnv_close(cnv);
  return mbps;
}

// "equal", or where two decoded texts first differ.
std::string Compared(const std::vector<UChar> &a, const std::vector<UChar> &b) {
  if (a == b) return "equal";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  char line[120];
  snprintf(line, sizeof line, "DIFFER at unit %zu (%zu and %zu units)", i, a.size(), b.size());
  return line;
}

// Cut at the last newline within `bytes`, so that no code is cut short.
std::string CutAtLine(std::string text, size_t bytes) {
  size_t cut = text.rfind('\n', bytes);
  text.resize(cut == std::string::npos ? std::min(bytes, text.size()) : cut + 1);
  return text;
}

// fortunes-zh's prose made full form and encoded in Big5, about `bytes` of
// it; empty without it.  *dropped: the characters Big5 lacks, left out.
std::string ProseInBig5(size_t bytes, size_t *dropped) {
  std::string utf8 = BenchFortunesProse(bytes / 2 * 3);
  if (utf8.empty()) return utf8;
  std::string big5 = BenchEncode(BenchFullForm(utf8), "BIG5", dropped);
  return big5.empty() ? big5 : CutAtLine(big5, bytes);
}

// fortunes-zh's prose in GB 18030, about `bytes` of it; empty without it.
std::string ProseInGb18030(size_t bytes) {
  std::string utf8 = BenchFortunesProse(bytes / 2 * 3);
  if (utf8.empty()) return utf8;
  std::string out(utf8.size() * 2 + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_convert("gb18030", "utf-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                           static_cast<int32_t>(utf8.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<size_t>(n));
  // Cut at a newline, so that no code is cut short.
  size_t cut = out.rfind('\n', bytes);
  out.resize(cut == std::string::npos ? out.size() : cut + 1);
  return out;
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
  HeadlessSetTempDir(lib.string() + "/");
  InitializePath("/");
  LoadBig5GbkTables();
  if (BlwckCreate() != KV_OK) return 1;

  size_t big5Dropped = 0;
  std::string gbText = ProseInGb18030(TEXT_BYTES), big5Text = ProseInBig5(TEXT_BYTES, &big5Dropped);
  std::string gbKind = "prose", big5Kind = "prose in full form (libopencc s2t), iconv to BIG5";
  if (gbText.empty()) {
    gbText = BenchChineseText(true, b5, TEXT_BYTES, false);
    gbKind = "made-up: no fortunes-zh";
  }
  if (big5Text.empty()) {
    big5Text = BenchChineseText(false, b5, TEXT_BYTES, false);
    big5Kind = "made-up: no fortunes-zh or libopencc";
  } else {
    big5Kind += ", " + std::to_string(big5Dropped) + " characters Big5 lacks left out";
  }
  printf("GB 18030: %zu bytes (%s); Big5: %zu bytes (%s)\n", gbText.size(), gbKind.c_str(), big5Text.size(),
         big5Kind.c_str());
  // The files the reader opens, each read once untimed first (the block
  // file's pages are made then, as in any program that has run a while).
  const fs::path gbFile = lib / "gb18030.txt", big5File = lib / "big5.txt";
  for (const auto &[file, text, format] : {std::tuple{gbFile, &gbText, FF_GB}, std::tuple{big5File, &big5Text, FF_BIG5}}) {
    FILE *f = fopen(file.c_str(), "wb");
    if (!f || fwrite(text->data(), 1, text->size(), f) != text->size() || fclose(f) != 0) return 1;
    std::vector<UChar> warm;
    uint64_t bad = 0;
    OursAsOpen(file, text->size(), format, true, &warm, &bad);
  }
  // Six decoders on each text, taking turns: the one going first moves
  // on each round.  Every decoded text is compared with ICU's.  The
  // reader's time over ICU's in the same round, for the medians.
  std::vector<double> openRatio[2], hereRatio[2];
  for (int round = 1; round <= ROUNDS; round++) {
    printf("round %d (%s)\n", round, BenchLoadAverage().c_str());
    for (bool gb : {true, false}) {
      const std::string &text = gb ? gbText : big5Text;
      const fs::path &file = gb ? gbFile : big5File;
      const int format = gb ? FF_GB : FF_BIG5;
      std::vector<UChar> icuOut, openOut, hereOut, wholeOut, byCodeOut;
      double icu = 0, asOpen = 0, here = 0, whole = 0, byCode = 0, iconvRate = 0;
      uint64_t bad = 0, hereBad = 0;
      for (int k = 0; k < 6; k++) {
        switch ((k + round) % 6) {
          case 0: icu = Icu(text, gb ? "gb18030" : "big5", &icuOut); break;
          case 1: asOpen = OursAsOpen(file, text.size(), format, true, &openOut, &bad); break;
          case 2: here = OursAsOpen(file, text.size(), format, false, &hereOut, &hereBad); break;
          case 3: whole = Ours(text, gb, true, &wholeOut); break;
          case 4: byCode = Ours(text, gb, false, &byCodeOut); break;
          default: iconvRate = Iconv(text, gb ? "GB18030" : "BIG5"); break;
        }
      }
      if (asOpen && here) {
        openRatio[gb].push_back(icu / asOpen);
        hereRatio[gb].push_back(icu / here);
      }
      printf("  %-9s ICU %.1f MB/s; the reader as Open uses it %.1f MB/s (time / ICU's %.2f; %llu bad; text %s), "
             "all on this thread %.1f MB/s (%.2f; %llu bad; text %s)\n"
             "            code rules: whole %.1f MB/s (time / ICU's %.2f), code by code %.1f MB/s (time / ICU's "
             "%.2f); iconv to UTF-32 %.1f MB/s; decoded text against ICU's: whole %s, code by code %s\n",
             gb ? "GB 18030:" : "Big5:", icu, asOpen, asOpen ? icu / asOpen : 0, static_cast<unsigned long long>(bad),
             Compared(openOut, icuOut).c_str(), here, here ? icu / here : 0, static_cast<unsigned long long>(hereBad),
             Compared(hereOut, icuOut).c_str(), whole, whole ? icu / whole : 0, byCode, byCode ? icu / byCode : 0,
             iconvRate, Compared(wholeOut, icuOut).c_str(), Compared(byCodeOut, icuOut).c_str());
    }
    fflush(stdout);
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  for (bool gb : {true, false})
    printf("%-9s the reader's time / ICU's, median of %zu rounds: as Open uses it %.2f (%.2f-%.2f), all on this "
           "thread %.2f (%.2f-%.2f)\n",
           gb ? "GB 18030:" : "Big5:", openRatio[gb].size(), median(openRatio[gb]),
           *std::min_element(openRatio[gb].begin(), openRatio[gb].end()),
           *std::max_element(openRatio[gb].begin(), openRatio[gb].end()), median(hereRatio[gb]),
           *std::min_element(hereRatio[gb].begin(), hereRatio[gb].end()),
           *std::max_element(hereRatio[gb].begin(), hereRatio[gb].end()));
  BlwckTerminate();
  UnloadBig5GbkTables();
  fs::remove_all(lib);
  return 0;
}
