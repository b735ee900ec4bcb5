// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_polymodel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "dict/ch_textfile.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr char kMagic[] = "KVPOLYM1";
constexpr int kBeginRow = 2, kEndRow = 3, kUnknownRow = 1;

class Reader {
 public:
  explicit Reader(const std::string &bytes) : bytes_(bytes) {}
  bool U32(uint32_t *v) { return Take(v, 4); }
  bool U16(uint16_t *v) { return Take(v, 2); }
  bool Floats(std::vector<float> *v, size_t n) {
    v->resize(n);
    return Take(v->data(), n * sizeof(float));
  }
  bool Text(std::string *s) {
    size_t end = bytes_.find('\0', at_);
    if (end == std::string::npos) return false;
    s->assign(bytes_, at_, end - at_);
    at_ = end + 1;
    return true;
  }
  bool Magic() {
    if (bytes_.compare(0, strlen(kMagic), kMagic) != 0) return false;
    at_ = strlen(kMagic);
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  bool Take(void *to, size_t n) {
    if (bytes_.size() - at_ < n) return false;
    memcpy(to, bytes_.data() + at_, n);  // the format is little-endian, as the machines it runs on
    at_ += n;
    return true;
  }
  const std::string &bytes_;
  size_t at_ = 0;
};

// The widths the reader's loops are made for (the released model's), fixed
// so that the compiler unrolls and vectorizes them.
constexpr size_t kHidden = 32, kGates = 4 * kHidden;

// Eight floats as one value of the compiler's vector extension: the
// recurrent step's loops written on them are SIMD on any x86-64 (two SSE
// halves, or one AVX register where the processor has it).
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
constexpr size_t kLanes = 8;

// e^x for eight values at once, within 1e-6 of it: 2^(x log2 e) split into
// a whole power, set in the float's exponent, and a fraction's power by its
// series, without branches.
// (Always inlined: no call passes a vector, so the note that the calling
// convention for vectors changed with AVX concerns none; it is silenced for
// this file.)
__attribute__((always_inline)) inline Floats8 Exp8(Floats8 v) {
  const Floats8 low = Floats8{} - 80.0f, high = Floats8{} + 80.0f;
  v = v < low ? low : v;
  v = v > high ? high : v;
  const Floats8 t = v * 1.44269504f;
  const Floats8 shifted = t + 12582912.0f;
  const Floats8 f = t - (shifted - 12582912.0f);
  const Ints8 whole = std::bit_cast<Ints8>(shifted) - 0x4B400000;
  const Floats8 p =
      1.0f + f * (0.693147182f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f +
                                                                                f * (0.00133335581f + f * 0.000154035304f)))));
  const Ints8 bits = (whole + 127) << 23;
  return p * std::bit_cast<Floats8>(bits);
}


}  // namespace

bool PolyModel::Load(const std::string &bytes, std::string *error) {
  loaded_ = false;
  Reader r(bytes);
  uint32_t rows = 0, classes = 0, polys = 0, embed = 0, hidden = 0, layer = 0;
  if (!r.Magic() || !r.U32(&rows) || !r.U32(&classes) || !r.U32(&polys) || !r.U32(&embed) || !r.U32(&hidden) ||
      !r.U32(&layer) || rows <= kEndRow || rows > 1000000 || classes == 0 || classes > 65535 || embed == 0 ||
      embed > 1024 || hidden != kHidden || layer == 0 || layer > 1024) {
    *error = "not a polyphone model (its head is wrong)";
    return false;
  }
  chars_.resize(rows);
  for (uint32_t &c : chars_)
    if (!r.U32(&c)) {
      *error = "the polyphone model ends inside its characters";
      return false;
    }
  readings_.resize(classes);
  for (std::string &s : readings_)
    if (!r.Text(&s)) {
      *error = "the polyphone model ends inside its readings";
      return false;
    }
  poly_.clear();
  for (uint32_t k = 0; k < polys; k++) {
    uint32_t c = 0, count = 0;
    if (!r.U32(&c) || !r.U32(&count) || count > classes) {
      *error = "the polyphone model ends inside its characters' readings";
      return false;
    }
    Poly p;
    p.classes.resize(count);
    for (uint16_t &x : p.classes)
      if (!r.U16(&x) || x >= classes) {
        *error = "a reading of the polyphone model is out of range";
        return false;
      }
    poly_.emplace_back(c, std::move(p));
  }
  std::sort(poly_.begin(), poly_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const size_t gates = 4 * size_t(hidden);
  std::vector<float> embedding, ih[2], hh[2], bih[2], bhh[2];
  bool ok = r.Floats(&embedding, size_t(rows) * embed);
  for (int d = 0; d < 2 && ok; d++)
    ok = r.Floats(&ih[d], gates * embed) && r.Floats(&hh[d], gates * hidden) && r.Floats(&bih[d], gates) &&
         r.Floats(&bhh[d], gates);
  ok = ok && r.Floats(&layerW_, size_t(layer) * 2 * hidden) && r.Floats(&layerB_, layer) &&
       r.Floats(&outW_, size_t(classes) * layer) && r.Floats(&outB_, classes) && r.AtEnd();
  if (!ok) {
    *error = "the polyphone model's weights are cut short or run on";
    return false;
  }
  hidden_ = int(hidden);
  layer_ = int(layer);
  classes_ = int(classes);
  // Each row's input part of the gates is the same wherever it stands:
  // worked out once here.
  // (All of a row's gates at once, eight to a vector, each summed in the
  // same order as one by one: the biases, then the embedding's values in
  // turn, each product rounded before it is added.)
  static_assert(kGates % kLanes == 0);
  for (int d = 0; d < 2; d++) {
    inputGates_[d].assign(size_t(rows) * kGates, 0.0f);
    std::vector<float> ihT(size_t(embed) * kGates);
    for (size_t j = 0; j < kGates; j++)
      for (size_t k = 0; k < embed; k++) ihT[k * kGates + j] = ih[d][j * embed + k];
    Floats8 bias[kGates / kLanes];
    for (size_t b = 0; b < kGates / kLanes; b++)
      for (size_t x = 0; x < kLanes; x++) bias[b][x] = bih[d][b * kLanes + x] + bhh[d][b * kLanes + x];
    for (size_t row = 0; row < rows; row++) {
      const float *e = embedding.data() + row * embed;
      Floats8 g[kGates / kLanes];
      for (size_t b = 0; b < kGates / kLanes; b++) g[b] = bias[b];
      for (size_t k = 0; k < embed; k++) {
        const float *w = ihT.data() + k * kGates;
        const Floats8 ek = Floats8{} + e[k];
        for (size_t b = 0; b < kGates / kLanes; b++) {
          Floats8 wb;
          memcpy(&wb, w + b * kLanes, sizeof wb);
          const Floats8 product = wb * ek;
          g[b] += product;
        }
      }
      memcpy(inputGates_[d].data() + row * kGates, g, sizeof g);
    }
    recurrentT_[d].assign(size_t(hidden) * gates, 0.0f);
    for (size_t j = 0; j < gates; j++)
      for (size_t k = 0; k < hidden; k++) recurrentT_[d][k * gates + j] = hh[d][j * hidden + k];
  }
  index_.clear();
  for (uint32_t row = 0; row < rows; row++)
    if (chars_[row] && row != kBeginRow && row != kEndRow) index_.emplace_back(chars_[row], int(row));
  std::sort(index_.begin(), index_.end());
  loaded_ = true;
  return true;
}

int PolyModel::Index(uint32_t c) const {
  auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(c, 0));
  return it != index_.end() && it->first == c ? it->second : kUnknownRow;
}

bool PolyModel::Asks(uint32_t c) const {
  auto it = std::lower_bound(poly_.begin(), poly_.end(), c,
                             [](const std::pair<uint32_t, Poly> &p, uint32_t x) { return p.first < x; });
  return it != poly_.end() && it->first == c && it->second.classes.size() > 1;
}

// (Made also for processors with AVX2 and FMA, taken where the machine has
// them: the recurrent steps are most of the copy's time.)
// (Not under ThreadSanitizer, where the clones' resolver crashes at start.)
#ifndef __SANITIZE_THREAD__
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void PolyModel::Read(const uint32_t *chars, size_t n, std::vector<PolyGuess> *out) const {
  out->assign(n, PolyGuess{});
  if (!loaded_ || n == 0) return;
  // (Kept from sentence to sentence by each thread that reads.)
  thread_local std::vector<const Poly *> asked;
  thread_local std::vector<int> rows;
  thread_local std::vector<float> states[2];
  asked.assign(n, nullptr);
  size_t first = n, last = 0;  // the first and last character asked about
  for (size_t k = 0; k < n; k++) {
    auto it = std::lower_bound(poly_.begin(), poly_.end(), chars[k],
                               [](const std::pair<uint32_t, Poly> &p, uint32_t x) { return p.first < x; });
    if (it != poly_.end() && it->first == chars[k] && it->second.classes.size() > 1) {
      asked[k] = &it->second;
      first = std::min(first, k);
      last = k;
    }
  }
  if (first == n) return;
  const size_t steps = n + 2, H = kHidden;
  rows.resize(steps);
  rows[0] = kBeginRow;
  rows[steps - 1] = kEndRow;
  for (size_t k = 0; k < n; k++) rows[k + 1] = Index(chars[k]);
  for (std::vector<float> &s : states) s.resize(steps * H);
  constexpr size_t kBlocks = kGates / kLanes, kHiddenBlocks = kHidden / kLanes;
  alignas(32) float h[kHidden];
  Floats8 c[kHiddenBlocks];
  for (int d = 0; d < 2; d++) {
    std::fill(h, h + kHidden, 0.0f);
    for (Floats8 &x : c) x = Floats8{};
    const float *wt = recurrentT_[d].data();
    // Only the states at the characters asked about are read: the forward
    // pass stops at the last of them, the backward one at the first.
    const size_t needed = d == 0 ? last + 2 : steps - 1 - first;
    for (size_t step = 0; step < needed; step++) {
      const size_t t = d == 0 ? step : steps - 1 - step;
      const float *in = inputGates_[d].data() + size_t(rows[t]) * kGates;
      // The gates held in registers while the state's values are added in.
      Floats8 g[kBlocks];
      for (size_t b = 0; b < kBlocks; b++) memcpy(&g[b], in + b * kLanes, sizeof(Floats8));
      for (size_t k = 0; k < kHidden; k++) {
        const Floats8 hk = Floats8{} + h[k];
        const float *w = wt + k * kGates;
        for (size_t b = 0; b < kBlocks; b++) {
          Floats8 wb;
          memcpy(&wb, w + b * kLanes, sizeof wb);
          g[b] += wb * hk;
        }
      }
      // σ(x) = 1 / (1 + e^-x) for the input, forget and output gates,
      // tanh(x) = 2 / (1 + e^-2x) - 1 for the cell's and the state's.
      float *state = states[d].data() + t * kHidden;
      for (size_t b = 0; b < kHiddenBlocks; b++) {
        const Floats8 i = 1.0f / (1.0f + Exp8(-g[b])), f = 1.0f / (1.0f + Exp8(-g[kHiddenBlocks + b])),
                      cell = 2.0f / (1.0f + Exp8(-2.0f * g[2 * kHiddenBlocks + b])) - 1.0f,
                      o = 1.0f / (1.0f + Exp8(-g[3 * kHiddenBlocks + b]));
        c[b] = f * c[b] + i * cell;
        const Floats8 hb = o * (2.0f / (1.0f + Exp8(-2.0f * c[b])) - 1.0f);
        memcpy(h + b * kLanes, &hb, sizeof hb);
        memcpy(state + b * kLanes, &hb, sizeof hb);
      }
    }
  }

  thread_local std::vector<float> joined, layer, logits;
  joined.resize(2 * H);
  layer.resize(static_cast<size_t>(layer_));
  for (size_t k = first; k <= last; k++) {
    if (!asked[k]) continue;
    const size_t t = k + 1;
    std::copy(states[0].begin() + long(t * H), states[0].begin() + long((t + 1) * H), joined.begin());
    std::copy(states[1].begin() + long(t * H), states[1].begin() + long((t + 1) * H), joined.begin() + long(H));
    for (int j = 0; j < layer_; j++) {
      const float *w = layerW_.data() + size_t(j) * 2 * H;
      float sum = layerB_[size_t(j)];
      for (size_t x = 0; x < 2 * H; x++) sum += w[x] * joined[x];
      layer[size_t(j)] = std::max(sum, 0.0f);
    }
    const std::vector<uint16_t> &classes = asked[k]->classes;
    logits.resize(classes.size());
    float best = -1e30f;
    size_t bestAt = 0;
    for (size_t q = 0; q < classes.size(); q++) {
      const float *w = outW_.data() + size_t(classes[q]) * size_t(layer_);
      float sum = outB_[classes[q]];
      for (int x = 0; x < layer_; x++) sum += w[x] * layer[size_t(x)];
      logits[q] = sum;
      if (sum > best) {
        best = sum;
        bestAt = q;
      }
    }
    float total = 0;
    for (float v : logits) total += std::exp(v - best);
    (*out)[k].reading = readings_[classes[bestAt]];
    (*out)[k].share = 1.0f / total;
  }
}

void PolyModel::ReadMany(const std::vector<std::vector<uint32_t>> &sentences,
                         std::vector<std::vector<PolyGuess>> *out) const {
  out->assign(sentences.size(), {});
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t k; (k = next.fetch_add(1)) < sentences.size();)
      Read(sentences[k].data(), sentences[k].size(), &(*out)[k]);
  };
  // A few sentences are read at once where threads would cost more.
  constexpr size_t kSentencesPerThread = 64;
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                          sentences.size() / kSentencesPerThread + 1);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; t++) pool.emplace_back(work);
  work();
  for (std::thread &t : pool) t.join();
}

PolyModelRun::PolyModelRun(const PolyModel *model, std::vector<std::vector<uint32_t>> sentences)
    : model_(model), sentences_(std::move(sentences)), read_(sentences_.size()),
      done_(new std::atomic<bool>[sentences_.size()]), taken_(new std::atomic<bool>[sentences_.size()]) {
  for (size_t k = 0; k < sentences_.size(); k++) done_[k] = taken_[k] = false;
  // The reader's own core reads too, while it waits.
  const size_t cores = std::max(2u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>(cores - 1, sentences_.size() / 16);
  for (size_t t = 0; t < workers; t++)
    workers_.emplace_back([this] {
      while (ReadNext()) {
      }
    });
}

PolyModelRun::~PolyModelRun() {
  next_ = sentences_.size();  // no more is taken
  for (std::thread &t : workers_) t.join();
}

bool PolyModelRun::ReadNext() {
  size_t k;
  do k = next_.fetch_add(1);
  while (k < sentences_.size() && taken_[k].exchange(true));
  if (k >= sentences_.size()) return false;
  Read(k);
  return true;
}

void PolyModelRun::Read(size_t k) {
  model_->Read(sentences_[k].data(), sentences_[k].size(), &read_[k]);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[k] = true;
  }
  ready_.notify_all();
}

const std::vector<PolyGuess> &PolyModelRun::Wait(size_t k) {
  // A sentence no core has taken yet is read by the one asking for it.
  if (!done_[k] && !taken_[k].exchange(true)) Read(k);
  while (!done_[k]) {
    if (next_ <= k && ReadNext()) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return done_[k].load(); });
  }
  return read_[k];
}

namespace {

std::mutex gMutex;
bool gTried = false;
std::unique_ptr<PolyModel> gModel;

}  // namespace

const PolyModel *PolyModelOfDictionary() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gTried) return gModel && gModel->Loaded() ? gModel.get() : nullptr;
  gTried = true;
  std::string bytes;
  KVStatus read = TextFileReadBytes(PATH_DICT, POLY_MODEL_FILE, &bytes);
  if (read == KV_ERR_FNF) return nullptr;
  auto model = std::make_unique<PolyModel>();
  std::string error = "it could not be read";
  if (read != KV_OK || !model->Load(bytes, &error)) {
    // Reported once: the copy goes on by its rules alone.
    static int stop = 0;
    const std::string text = std::string("The dictionary folder's ") + POLY_MODEL_FILE + " cannot be used: " + error +
                             ". Pinyin copies are made without it.";
    ReportWarning(text.c_str(), &stop);
    return nullptr;
  }
  gModel = std::move(model);
  return gModel.get();
}
