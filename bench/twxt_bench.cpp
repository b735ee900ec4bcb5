// SPDX-License-Identifier: GPL-3.0-or-later
// Texts on the block store, against plain memory as the reference.
//
//   ./twxt_bench                         (build with -DKV_BUILD_BENCH=ON)
//
// Fill: append a text of N MB in 1 MB pieces; reference: memcpy of the same
//   bytes into one flat buffer.  Whole blocks go to the block file in large
//   writes (BlwckAppendFull).  BM_TwxtFill fills a running store (its freed
//   blocks reused, as after the first text); BM_TwxtFillNewStore fills a
//   newly made block file, whose pages the kernel must first provide: its
//   reference is BM_FileWriteNewFile, the same bytes written in 1 MB pieces
//   into a new file in the same folder (the least a first fill can cost).
// Edit: 10^5 single-byte inserts, then 10^5 single-byte deletes, each at a
//   random place (seek + edit) in a text of N MB.  Reference: memcpy of one
//   block's 8176 bytes per edit (what an edit may cost), and, for scale, the
//   memmove a flat buffer needs for the same edit (grows with the text).
//   Edit time per operation should not grow with N the way the flat buffer does;
//   the seek is measured on its own by BM_TwxtRandomSeek.
// Fill target: at most 3x memcpy at 100 MB.
// Read: the whole text through TwxtCopyOut in 64 KiB pieces; reference: memcpy.
// Read flat: a 20 MB text into one buffer of its size; reference: memcpy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"

namespace {

constexpr size_t kMB = 1u << 20;
constexpr size_t kPiece = kMB;
constexpr size_t kReadPiece = 64u << 10;
constexpr int kEdits = 100000;

std::vector<char> Source(size_t bytes) {
  std::vector<char> v(bytes);
  for (size_t i = 0; i < bytes; i++) v[i] = (char)('a' + (i * 31 + i / 977) % 26);
  return v;
}

Twxt *Filled(const std::vector<char> &src) {
  Twxt *t = TwxtNew();
  for (size_t at = 0; at < src.size(); at += kPiece)
    TwxtAppend(t, src.data() + at, (uint32_t)std::min(kPiece, src.size() - at));
  return t;
}

void Throughput(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}

void BM_TwxtFill(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> src = Source(bytes);
  BlwckCreate();
  TwxtFree(Filled(src));  // the store's file has its blocks
  for (auto _ : state) {
    Twxt *t = Filled(src);
    benchmark::DoNotOptimize(t->len);
    state.PauseTiming();
    TwxtFree(t);
    state.ResumeTiming();
  }
  BlwckTerminate();
  Throughput(state, bytes);
}

void BM_TwxtFillNewStore(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> src = Source(bytes);
  for (auto _ : state) {
    state.PauseTiming();
    BlwckCreate();
    state.ResumeTiming();
    Twxt *t = Filled(src);
    benchmark::DoNotOptimize(t->len);
    state.PauseTiming();
    TwxtFree(t);
    BlwckTerminate();
    state.ResumeTiming();
  }
  Throughput(state, bytes);
}

void BM_FileWriteNewFile(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> src = Source(bytes);
  BlwckCreate();  // for the folder of the block file
  std::string path = std::string(BlwckTempPath()) + ".fill";
  BlwckTerminate();
  for (auto _ : state) {
    state.PauseTiming();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    state.ResumeTiming();
    for (size_t at = 0; at < bytes && fd >= 0; at += kPiece)
      if (pwrite(fd, src.data() + at, kPiece, (off_t)at) != (ssize_t)kPiece) break;
    state.PauseTiming();
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    state.ResumeTiming();
  }
  Throughput(state, bytes);
}

void BM_MemcpyFill(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> src = Source(bytes), dst(bytes);
  for (auto _ : state) {
    for (size_t at = 0; at < bytes; at += kPiece) memcpy(dst.data() + at, src.data() + at, kPiece);
    benchmark::ClobberMemory();
  }
  Throughput(state, bytes);
}

void BM_TwxtRandomInsertDelete(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  BlwckCreate();
  Twxt *t = Filled(Source(bytes));
  std::mt19937 rng(7);
  for (auto _ : state) {
    for (int i = 0; i < kEdits; i++) {
      TwxtSeek(t, rng() % (t->len + 1));
      TwxtInsertByte(t, 'x');
    }
    for (int i = 0; i < kEdits; i++) {
      TwxtSeek(t, rng() % t->len);
      TwxtDelete(t, 1);
    }
  }
  state.counters["time/edit"] = benchmark::Counter(
      (double)state.iterations() * 2 * kEdits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  TwxtFree(t);
  BlwckTerminate();
}

// The seeks of BM_TwxtRandomInsertDelete alone: a long text is sought
// through its index of block offsets (a binary search), so a seek at 100 MB
// should cost what it costs at 1 MB (target: within 2x).
void BM_TwxtRandomSeek(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  BlwckCreate();
  Twxt *t = Filled(Source(bytes));
  std::mt19937 rng(7);
  for (auto _ : state) {
    for (int i = 0; i < 2 * kEdits; i++) {
      TwxtSeek(t, rng() % t->len);
      benchmark::DoNotOptimize(t->pos);
    }
  }
  state.counters["time/edit"] = benchmark::Counter(
      (double)state.iterations() * 2 * kEdits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  TwxtFree(t);
  BlwckTerminate();
}

void BM_MemcpyBlockPerEdit(benchmark::State &state) {
  std::vector<char> a(BLWCK_TEXT_SIZE, 'a'), b(BLWCK_TEXT_SIZE);
  for (auto _ : state) {
    for (int i = 0; i < 2 * kEdits; i++) {
      memcpy(b.data(), a.data(), a.size());
      benchmark::ClobberMemory();
    }
  }
  state.counters["time/edit"] = benchmark::Counter(
      (double)state.iterations() * 2 * kEdits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A flat buffer moves its whole tail for every edit; 100 edits are enough to
// show the per-edit cost.
void BM_FlatBufferInsertDelete(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> buf = Source(bytes + 1);
  std::mt19937 rng(7);
  const int kFlatEdits = 100;
  size_t len = bytes;
  for (auto _ : state) {
    for (int i = 0; i < kFlatEdits; i++) {
      size_t at = rng() % (len + 1);
      memmove(buf.data() + at + 1, buf.data() + at, len - at);
      buf[at] = 'x';
      at = rng() % (len + 1);
      memmove(buf.data() + at, buf.data() + at + 1, len - at);
      benchmark::ClobberMemory();
    }
  }
  state.counters["time/edit"] = benchmark::Counter(
      (double)state.iterations() * 2 * kFlatEdits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TwxtReadAll(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  BlwckCreate();
  Twxt *t = Filled(Source(bytes));
  std::vector<char> out(kReadPiece + 1);
  for (auto _ : state) {
    TwxtRewind(t);
    size_t total = 0;
    while (uint32_t got = TwxtCopyOut(t, out.data(), (uint32_t)kReadPiece, out.size())) total += got;
    benchmark::DoNotOptimize(total);
  }
  TwxtFree(t);
  BlwckTerminate();
  Throughput(state, bytes);
}

// The whole text into one buffer of its size (as the auto-recovery copy
// reads it), in 1 MB pieces; reference: memcpy into a buffer of that size.
void BM_TwxtReadAllFlat(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  BlwckCreate();
  Twxt *t = Filled(Source(bytes));
  std::vector<char> out(bytes + 1);
  for (auto _ : state) {
    TwxtRewind(t);
    size_t total = 0;
    while (uint32_t got = TwxtCopyOut(t, out.data() + total, (uint32_t)std::min(kMB, bytes - total), out.size() - total))
      total += got;
    benchmark::DoNotOptimize(total);
  }
  TwxtFree(t);
  BlwckTerminate();
  Throughput(state, bytes);
}

void BM_MemcpyReadAllFlat(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> src = Source(bytes), out(bytes);
  for (auto _ : state) {
    for (size_t at = 0; at < bytes; at += kMB) memcpy(out.data() + at, src.data() + at, std::min(kMB, bytes - at));
    benchmark::ClobberMemory();
  }
  Throughput(state, bytes);
}

void BM_MemcpyReadAll(benchmark::State &state) {
  size_t bytes = (size_t)state.range(0) * kMB;
  std::vector<char> src = Source(bytes), out(kReadPiece);
  for (auto _ : state) {
    for (size_t at = 0; at < bytes; at += kReadPiece) {
      memcpy(out.data(), src.data() + at, std::min(kReadPiece, bytes - at));
      benchmark::ClobberMemory();
    }
  }
  Throughput(state, bytes);
}

}  // namespace

BENCHMARK(BM_TwxtFill)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwxtFillNewStore)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileWriteNewFile)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemcpyFill)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwxtRandomInsertDelete)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TwxtRandomSeek)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemcpyBlockPerEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatBufferInsertDelete)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwxtReadAll)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyReadAll)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwxtReadAllFlat)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyReadAllFlat)->Arg(20)->Unit(benchmark::kMillisecond);

// Debian's benchmark package does not always provide benchmark_main.
BENCHMARK_MAIN();
