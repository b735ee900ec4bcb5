// SPDX-License-Identifier: GPL-3.0-or-later
// The polyphone model: a small network that reads a sentence and tells, for
// each character with several readings, the reading its context asks for
// (the g2pM model of Park and Lee, Apache-2.0, carried into the dictionary
// folder as "polymodel.kivarobin" by the data builder).  Each character is
// looked up in a table of 64 values, one layer of long short-term memory
// runs over the sentence in each direction (32 values each way), and the
// two states at the character pass through a layer of 32 and one value for
// each of the model's readings; a softmax over the character's own readings
// gives their shares.
//
// The file: "KVPOLYM1", then little-endian uint32 counts (characters,
// readings, polyphonic characters, embedding width, hidden width, layer
// width), the characters' code points (0 for the padding and unknown
// rows), each reading as toned pinyin ended by a NUL, each polyphonic
// character's code point, reading count and uint16 reading indices, then
// the float32 tensors in this order: embedding, then for the forward and
// the backward pass the input weights, recurrent weights, input bias and
// recurrent bias (gates in the order input, forget, cell, output), then the
// layer's weights and bias and the output weights and bias.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr const char *POLY_MODEL_FILE = "polymodel.kivarobin";

// One character's answer: the reading the model gives it (toned pinyin,
// lower case) and the share of the softmax over the character's readings
// it holds (0..1); reading empty for a character the model is not asked
// about.
struct PolyGuess {
  std::string reading;
  float share = 0;
};

class PolyModel {
 public:
  // Reads the model from bytes in the file's format; false (and *error
  // set) when they are not one.
  bool Load(const std::string &bytes, std::string *error);
  bool Loaded() const { return loaded_; }
  // 1 when the model has several readings for c.
  bool Asks(uint32_t c) const;
  // The model's answers for a sentence of n characters (any characters:
  // the ones the model does not know count as unknown), one per character.
  void Read(const uint32_t *chars, size_t n, std::vector<PolyGuess> *out) const;
  // Read for each sentence, shared out among the machine's cores.
  void ReadMany(const std::vector<std::vector<uint32_t>> &sentences, std::vector<std::vector<PolyGuess>> *out) const;

 private:
  struct Poly {
    std::vector<uint16_t> classes;
  };
  int Index(uint32_t c) const;
  bool loaded_ = false;
  int hidden_ = 0, layer_ = 0, classes_ = 0;
  std::vector<uint32_t> chars_;
  std::vector<std::string> readings_;
  std::vector<std::pair<uint32_t, int>> index_;  // code point, row; sorted
  std::vector<std::pair<uint32_t, Poly>> poly_;  // sorted by code point
  // The input's contribution to the gates for each row of the table, the
  // biases added: [rows][4 * hidden] for each direction.
  std::vector<float> inputGates_[2];
  // The recurrent weights transposed: [hidden][4 * hidden].
  std::vector<float> recurrentT_[2];
  std::vector<float> layerW_, layerB_, outW_, outB_;
};

// Sentences read by the model on the machine's other cores while their
// readers go through them (each reader in order, several readers each at
// a stretch of its own): Wait(k) answers sentence k's, reading it itself
// when no core has taken it (and while it waits, the next that no core has
// taken).  Wait may be called from several threads.  The destructor stops
// the cores and waits for them.
class PolyModelRun {
 public:
  PolyModelRun(const PolyModel *model, std::vector<std::vector<uint32_t>> sentences);
  ~PolyModelRun();
  PolyModelRun(const PolyModelRun &) = delete;
  PolyModelRun &operator=(const PolyModelRun &) = delete;
  size_t Count() const { return sentences_.size(); }
  const std::vector<PolyGuess> &Wait(size_t k);

 private:
  bool ReadNext();  // reads the next sentence no one has taken; false when none is left
  void Read(size_t k);  // reads sentence k, taken by the caller
  const PolyModel *model_;
  std::vector<std::vector<uint32_t>> sentences_;
  std::vector<std::vector<PolyGuess>> read_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::unique_ptr<std::atomic<bool>[]> taken_;  // a core reads it or has read it
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::thread> workers_;
};

// The model of the dictionary folder, read on first use and kept for the
// program's life (cores may be reading with it); nullptr when the folder
// holds none (the copy then goes by its rules alone).
const PolyModel *PolyModelOfDictionary();
