// SPDX-License-Identifier: GPL-3.0-or-later
// The polyphone model's reader on small models made here: the file's
// layout, the softmax taken over the character's own readings only, the
// characters before and after reaching the answer through the two
// directions, the same answers read in the background, every answer as a
// plain reading of the whole sentence gives it, and files that are not a
// model refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dict/ch_polymodel.h"

namespace {

constexpr uint32_t kRows = 6, kClasses = 4, kEmbed = 2, kHidden = 32, kLayer = 2;
constexpr uint32_t kChar = 0x957F, kOther = 0x4E00;  // 长 (asked about), 一

struct Weights {
  std::vector<float> embedding = std::vector<float>(kRows * kEmbed, 0.0f);
  std::vector<float> ih[2] = {std::vector<float>(4 * kHidden * kEmbed, 0.0f), std::vector<float>(4 * kHidden * kEmbed, 0.0f)};
  std::vector<float> hh[2] = {std::vector<float>(4 * kHidden * kHidden, 0.0f), std::vector<float>(4 * kHidden * kHidden, 0.0f)};
  std::vector<float> bih[2] = {std::vector<float>(4 * kHidden, 0.0f), std::vector<float>(4 * kHidden, 0.0f)};
  std::vector<float> bhh[2] = {std::vector<float>(4 * kHidden, 0.0f), std::vector<float>(4 * kHidden, 0.0f)};
  std::vector<float> layerW = std::vector<float>(kLayer * 2 * kHidden, 0.0f), layerB = std::vector<float>(kLayer, 0.0f);
  std::vector<float> outW = std::vector<float>(kClasses * kLayer, 0.0f), outB = std::vector<float>(kClasses, 0.0f);
};

void U32(std::string *out, uint32_t v) { out->append(reinterpret_cast<const char *>(&v), 4); }
void Floats(std::string *out, const std::vector<float> &v) {
  out->append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(float));
}

// Rows: padding, unknown, begin, end, 长, 一.  Readings: zhǎng, cháng, yī
// and one no character here has; 长 has the first two.
std::string ModelBytes(const Weights &w) {
  std::string out = "KVPOLYM1";
  for (uint32_t v : {kRows, kClasses, 1u, kEmbed, kHidden, kLayer}) U32(&out, v);
  for (uint32_t c : {0u, 0u, 0xC2DCu, 0xB05Du, kChar, kOther}) U32(&out, c);
  for (const char *r : {"zh\xC7\x8Eng", "ch\xC3\xA1ng", "y\xC4\xAB", "other"}) out.append(r, strlen(r) + 1);
  U32(&out, kChar);
  U32(&out, 2);
  for (uint16_t x : {uint16_t(0), uint16_t(1)}) out.append(reinterpret_cast<const char *>(&x), 2);
  Floats(&out, w.embedding);
  for (int d = 0; d < 2; d++) {
    Floats(&out, w.ih[d]);
    Floats(&out, w.hh[d]);
    Floats(&out, w.bih[d]);
    Floats(&out, w.bhh[d]);
  }
  Floats(&out, w.layerW);
  Floats(&out, w.layerB);
  Floats(&out, w.outW);
  Floats(&out, w.outB);
  return out;
}

TEST(PolyModel, TheSoftmaxIsTakenOverTheCharactersOwnReadings) {
  Weights w;
  w.outB = {1.0f, 0.0f, 5.0f, 9.0f};  // the others, larger, are not 长's
  PolyModel model;
  std::string error;
  ASSERT_TRUE(model.Load(ModelBytes(w), &error)) << error;
  EXPECT_TRUE(model.Asks(kChar));
  EXPECT_FALSE(model.Asks(kOther));
  const uint32_t sentence[] = {kOther, kChar, 0x3002};
  std::vector<PolyGuess> out;
  model.Read(sentence, 3, &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].reading, "");
  EXPECT_EQ(out[2].reading, "");
  EXPECT_EQ(out[1].reading, "zh\xC7\x8Eng");
  EXPECT_NEAR(out[1].share, 1.0 / (1.0 + std::exp(-1.0)), 1e-5);
}

// A character before 长 turns its answer through the forward pass, one
// after it through the backward pass.
TEST(PolyModel, TheCharactersOnBothSidesReachTheAnswer) {
  Weights w;
  w.embedding[5 * kEmbed] = 1.0f;  // 一: (1, 0)
  for (int d = 0; d < 2; d++) {
    // Input, forget and output gates open (large biases): each cell sums
    // what it was given; cell 0 is given the input's first value.
    for (uint32_t j = 0; j < kHidden; j++) {
      w.bih[d][j] = 20.0f;
      w.bih[d][kHidden + j] = 20.0f;
      w.bih[d][3 * kHidden + j] = 20.0f;
    }
    w.ih[d][(2 * kHidden) * kEmbed + 0] = 3.0f;
  }
  // Layer 0 reads forward cell 0 (the characters before), layer 1 backward
  // cell 0 (those after).
  w.layerW[0 * 2 * kHidden + 0] = 1.0f;
  w.layerW[1 * 2 * kHidden + kHidden + 0] = 1.0f;
  w.outW[1 * kLayer + 0] = 4.0f;   // cháng from the one before
  w.outW[0 * kLayer + 1] = 4.0f;   // zhǎng from the one after
  PolyModel model;
  std::string error;
  ASSERT_TRUE(model.Load(ModelBytes(w), &error)) << error;
  std::vector<PolyGuess> out;
  const uint32_t before[] = {kOther, kChar}, after[] = {kChar, kOther}, alone[] = {kChar};
  model.Read(before, 2, &out);
  EXPECT_EQ(out[1].reading, "ch\xC3\xA1ng");
  EXPECT_GT(out[1].share, 0.9f);
  model.Read(after, 2, &out);
  EXPECT_EQ(out[0].reading, "zh\xC7\x8Eng");
  EXPECT_GT(out[0].share, 0.9f);
  model.Read(alone, 1, &out);
  EXPECT_NEAR(out[0].share, 0.5f, 1e-4);  // neither: even
  // Read in the background, sentence by sentence, the answers are the same.
  PolyModelRun run(&model, {std::vector<uint32_t>(before, before + 2), std::vector<uint32_t>(after, after + 2)});
  EXPECT_EQ(run.Wait(1)[0].reading, "zh\xC7\x8Eng");
  EXPECT_EQ(run.Wait(0)[1].reading, "ch\xC3\xA1ng");
}

// The network read the plain way, both directions over the whole sentence:
// the reading and share of each character asked about, "" for the others.
std::vector<PolyGuess> PlainRead(const Weights &w, const std::vector<uint32_t> &sentence) {
  auto row = [](uint32_t c) { return c == kChar ? 4 : c == kOther ? 5 : 1; };
  const size_t steps = sentence.size() + 2, H = kHidden;
  std::vector<int> rows = {2};
  for (uint32_t c : sentence) rows.push_back(row(c));
  rows.push_back(3);
  auto sigmoid = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
  std::vector<std::vector<double>> states[2];
  for (int d = 0; d < 2; d++) {
    states[d].assign(steps, std::vector<double>(H, 0.0));
    std::vector<double> h(H, 0.0), c(H, 0.0), g(4 * H);
    for (size_t step = 0; step < steps; step++) {
      const size_t t = d == 0 ? step : steps - 1 - step;
      for (size_t j = 0; j < 4 * H; j++) {
        double sum = w.bih[d][j] + w.bhh[d][j];
        for (size_t k = 0; k < kEmbed; k++) sum += w.ih[d][j * kEmbed + k] * w.embedding[size_t(rows[t]) * kEmbed + k];
        for (size_t k = 0; k < H; k++) sum += w.hh[d][j * H + k] * h[k];
        g[j] = sum;
      }
      for (size_t j = 0; j < H; j++) {
        c[j] = sigmoid(g[H + j]) * c[j] + sigmoid(g[j]) * std::tanh(g[2 * H + j]);
        h[j] = sigmoid(g[3 * H + j]) * std::tanh(c[j]);
      }
      states[d][t] = h;
    }
  }
  std::vector<PolyGuess> out(sentence.size());
  for (size_t k = 0; k < sentence.size(); k++) {
    if (sentence[k] != kChar) continue;
    std::vector<double> layer(kLayer);
    for (size_t j = 0; j < kLayer; j++) {
      double sum = w.layerB[j];
      for (size_t x = 0; x < 2 * H; x++) sum += w.layerW[j * 2 * H + x] * states[x < H ? 0 : 1][k + 1][x % H];
      layer[j] = std::max(sum, 0.0);
    }
    double logits[2];
    for (size_t q = 0; q < 2; q++) {  // 长's readings: classes 0 and 1
      logits[q] = w.outB[q];
      for (size_t x = 0; x < kLayer; x++) logits[q] += w.outW[q * kLayer + x] * layer[x];
    }
    const size_t best = logits[1] > logits[0] ? 1 : 0;
    out[k].reading = best ? "ch\xC3\xA1ng" : "zh\xC7\x8Eng";
    out[k].share = float(1.0 / (1.0 + std::exp(logits[1 - best] - logits[best])));
  }
  return out;
}

// Random weights; sentences with 长 first, last, in the middle, twice, or
// not at all, read one after another (shorter after longer), then many in
// the background: each answer is the plain reading's.
TEST(PolyModel, EachAnswerIsWhatThePlainReadingOfTheWholeSentenceGives) {
  Weights w;
  std::mt19937 random(117);
  std::uniform_real_distribution<float> weight(-0.6f, 0.6f);
  for (std::vector<float> *v : {&w.embedding, &w.ih[0], &w.ih[1], &w.hh[0], &w.hh[1], &w.bih[0], &w.bih[1], &w.bhh[0],
                                &w.bhh[1], &w.layerW, &w.layerB, &w.outW, &w.outB})
    for (float &x : *v) x = weight(random);
  for (float &x : w.layerB) x += 2.0f;  // the layer's units live (above the ReLU's floor)
  for (float &x : w.outW) x *= 4.0f;
  PolyModel model;
  std::string error;
  ASSERT_TRUE(model.Load(ModelBytes(w), &error)) << error;
  const uint32_t C = kChar, O = kOther, X = 'x';
  const std::vector<std::vector<uint32_t>> sentences = {
      {O, O, O, X, O, C, O, O, X, O, O, O}, {C}, {C, O, O, X, O}, {O, X, O, O, C}, {O, C, O, O, C, O, X},
      {O, O, X, O}, {X, O, C, O, O, O, O, O, O, O, O, O, O, O, C, X}, {O, C}};
  std::vector<std::vector<PolyGuess>> plain;
  std::vector<float> shares;
  for (const std::vector<uint32_t> &s : sentences) {
    plain.push_back(PlainRead(w, s));
    for (const PolyGuess &g : plain.back())
      if (!g.reading.empty()) shares.push_back(g.share);
  }
  // (The places are told apart: the answers hang on the sentence.)
  ASSERT_GT(*std::max_element(shares.begin(), shares.end()) - *std::min_element(shares.begin(), shares.end()), 0.01f);
  auto same = [&](const std::vector<PolyGuess> &got, size_t k) {
    ASSERT_EQ(got.size(), plain[k].size()) << "sentence " << k;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].reading, plain[k][i].reading) << "sentence " << k << ", character " << i;
      EXPECT_NEAR(got[i].share, plain[k][i].share, 1e-4) << "sentence " << k << ", character " << i;
    }
  };
  std::vector<PolyGuess> out;
  for (size_t k = 0; k < sentences.size(); k++) {
    model.Read(sentences[k].data(), sentences[k].size(), &out);
    same(out, k);
  }
  // Enough of them that several cores read at once, each with its own
  // buffers.
  std::vector<std::vector<uint32_t>> many;
  for (int copy = 0; copy < 12; copy++) many.insert(many.end(), sentences.begin(), sentences.end());
  PolyModelRun run(&model, many);
  for (size_t k = many.size(); k-- > 0;) same(run.Wait(k), k % sentences.size());
}

TEST(PolyModel, AFileThatIsNoModelIsRefused) {
  Weights w;
  const std::string good = ModelBytes(w);
  std::string error;
  PolyModel model;
  EXPECT_FALSE(model.Load("KVPOLYM0" + good.substr(8), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(model.Load(good.substr(0, good.size() - 4), &error));  // cut short
  EXPECT_FALSE(model.Load(good + "xxxx", &error));                    // runs on
  std::string wide = good;
  const uint32_t hidden = 64;
  memcpy(&wide[8 + 4 * 4], &hidden, 4);  // a hidden width the reader is not made for
  EXPECT_FALSE(model.Load(wide, &error));
  EXPECT_FALSE(model.Loaded());
  EXPECT_TRUE(model.Load(good, &error)) << error;
}

}  // namespace
