// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datapoly.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/ch_utf8.h"
#include "dict/ch_pinyin.h"

namespace {

// The tensors in the order the model file holds them, with their shapes.
struct Tensor {
  // The name exactly as weights.json quotes it; the model file itself holds no names, only the
  // data in order.
  const char *name;
  size_t rows, columns;  // columns 0: a vector
};

// Opened in binary mode, since the weights are raw floats that must not undergo line-end
// conversion. Whatever *bytes held before is dropped.
bool ReadWhole(const std::string &path, std::string *bytes, std::string *error) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read " + path;
    return false;
  }
  bytes->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return true;
}

// Lines of a table as their tab-separated fields.
std::vector<std::vector<std::string>> Fields(const std::string &text) {
  std::vector<std::vector<std::string>> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    // Adds a field before looking for the next tab, so empty fields are kept: "a" and a tab give
    // two fields, the second "". Callers rely on this when they test for exactly two.
    for (size_t f = 0;;) {
      size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    // Blank lines are left out, so they do not upset the row numbers the callers check.
    if (!line.empty()) lines.push_back(fields);
    at = end + 1;
  }
  return lines;
}

// "bian3" as "biǎn", "lu:4" as "lǜ", tone 5 the neutral tone; the text as
// it stands when it is no syllable ("r5", a letter's name).
std::string Toned(const std::string &numbered) {
  if (numbered.empty()) return numbered;
  char last = numbered.back();
  if (last < '1' || last > '5') return numbered;
  std::string letters = numbered.substr(0, numbered.size() - 1);
  // The parser takes "v" for ü: "lu:4" loses its digit, becomes "lv", and with tone 4 comes out as
  // "lǜ".
  for (size_t k; (k = letters.find("u:")) != std::string::npos;) letters.replace(k, 2, "v");
  int length = 0;
  PinyinCode code = PinyinParseSyllableLen(letters.c_str(), &length);
  // The syllable must use up all the letters; one that only begins the text does not count, and
  // the input is returned unchanged.
  if (!code || length != int(letters.size())) return numbered;
  code = PinyinCode(PinyinToneless(code) | (last == '5' ? 0 : last - '0'));
  char text[PINYIN_SYLLABLE_BUF];
  if (!PinyinIsValidSyllable(code) || PinyinSyllableToText(text, code) != KV_OK) return numbered;
  return text;
}

// The offset and shape weights.json gives the tensor; false when it names
// no such tensor.
bool TensorPlace(const std::string &json, const Tensor &t, size_t *offset, std::string *error) {
  // The quotes are part of the key, so "lstm.bias_ih_l0" does not match inside
  // "lstm.bias_ih_l0_reverse".
  std::string key = std::string("\"") + t.name + "\"";
  size_t at = json.find(key);
  if (at == std::string::npos) {
    *error = std::string("weights.json names no tensor ") + t.name;
    return false;
  }
  // Both are searched for from the name onwards, so they may stand in either order, but each
  // tensor's entry must hold both, or the next entry's would be taken.
  size_t shape = json.find("\"shape\"", at), off = json.find("\"offset\"", at);
  if (shape == std::string::npos || off == std::string::npos) {
    *error = std::string("weights.json gives no shape or offset for ") + t.name;
    return false;
  }
  const char *p = json.c_str() + json.find('[', shape) + 1;
  char *end = nullptr;
  size_t rows = strtoul(p, &end, 10), columns = 0;
  while (*end == ' ' || *end == '\n' || *end == ',') end++;
  // "[128, 64]" gives 128 rows and 64 columns; "[128]" reaches the bracket at once and leaves
  // columns 0, the mark of a vector.
  if (*end != ']') columns = strtoul(end, &end, 10);
  if (rows != t.rows || columns != t.columns) {
    *error = std::string("the tensor ") + t.name + " is not of the shape the program reads";
    return false;
  }
  *offset = strtoul(json.c_str() + json.find(':', off) + 1, nullptr, 10);
  return true;
}

// Lowest byte first, whatever the machine: 64 is written as 40 00 00 00.
void PutU32(std::string *out, uint32_t v) {
  for (int k = 0; k < 4; k++) out->push_back(char((v >> (8 * k)) & 0xFF));
}

}  // namespace

// Packs the folder's five files into one image: signature, six counts, characters, class names,
// readings, tensors. An unreadable file gives KV_ERR_READ, a malformed one KV_ERROR; *bytes is
// assigned only at the end, so a failure leaves it as it was.
KVStatus DataPolyModelBytes(const std::string &folder, std::string *bytes, std::string *error) {
  std::string charsText, classesText, readingsText, json, weights;
  if (!ReadWhole(folder + "/chars.tsv", &charsText, error) || !ReadWhole(folder + "/classes.tsv", &classesText, error) ||
      !ReadWhole(folder + "/readings.tsv", &readingsText, error) || !ReadWhole(folder + "/weights.json", &json, error) ||
      !ReadWhole(folder + "/weights.f32", &weights, error))
    return KV_ERR_READ;
  std::vector<uint32_t> chars;
  for (const auto &f : Fields(charsText)) {
    // The row number is the character's index into the embedding matrix, so a gap or a swapped row
    // would pair characters with the wrong weights.
    if (f.size() != 2 || strtoul(f[0].c_str(), nullptr, 10) != chars.size()) {
      *error = "chars.tsv is not numbered row by row";
      return KV_ERROR;
    }
    const char *p = f[1].c_str();
    int c = Utf8Next(&p);
    chars.push_back(c > 0 && *p == 0 ? uint32_t(c) : 0);  // <PAD>, <UNK>: no character
  }
  std::vector<std::string> classes;
  std::map<std::string, uint16_t> classOf;
  for (const auto &f : Fields(classesText)) {
    if (f.size() != 2 || strtoul(f[0].c_str(), nullptr, 10) != classes.size()) {
      *error = "classes.tsv is not numbered row by row";
      return KV_ERROR;
    }
    classOf[f[1]] = uint16_t(classes.size());
    classes.push_back(f[1]);
  }
  const size_t rows = chars.size(), embed = 64, hidden = 32, layer = 32;
  // An LSTM stacks its four gates in one matrix, hence 4 x 32 = 128 rows. The first logit layer
  // takes 2 x 32 = 64 inputs, the forward and backward states side by side.
  const Tensor tensors[] = {
      {"embedding.weight", rows, embed},
      {"lstm.weight_ih_l0", 4 * hidden, embed},          {"lstm.weight_hh_l0", 4 * hidden, hidden},
      {"lstm.bias_ih_l0", 4 * hidden, 0},                {"lstm.bias_hh_l0", 4 * hidden, 0},
      {"lstm.weight_ih_l0_reverse", 4 * hidden, embed},  {"lstm.weight_hh_l0_reverse", 4 * hidden, hidden},
      {"lstm.bias_ih_l0_reverse", 4 * hidden, 0},        {"lstm.bias_hh_l0_reverse", 4 * hidden, 0},
      {"logit_layer.0.weight", layer, 2 * hidden},       {"logit_layer.0.bias", layer, 0},
      {"logit_layer.2.weight", classes.size(), layer},   {"logit_layer.2.bias", classes.size(), 0},
  };
  std::string out = "KVPOLYM1";
  PutU32(&out, uint32_t(rows));
  PutU32(&out, uint32_t(classes.size()));
  // Collected apart because their number goes into the header and is known only after the loop.
  std::string polys;
  uint32_t polyCount = 0;
  for (const auto &f : Fields(readingsText)) {
    if (f.size() != 2) continue;
    const char *p = f[0].c_str();
    int c = Utf8Next(&p);
    if (c <= 0 || *p) continue;
    std::vector<uint16_t> own;
    for (size_t at = 0; at < f[1].size();) {
      size_t blank = f[1].find(' ', at);
      if (blank == std::string::npos) blank = f[1].size();
      auto known = classOf.find(f[1].substr(at, blank - at));
      // A reading that is no class is passed over, as the model cannot choose it.
      if (known != classOf.end()) own.push_back(known->second);
      at = blank + 1;
    }
    // With fewer than two known readings there is nothing to choose between. A character with two
    // takes 4 + 4 + 2 x 2 = 12 bytes.
    if (own.size() < 2) continue;
    polyCount++;
    PutU32(&polys, uint32_t(c));
    PutU32(&polys, uint32_t(own.size()));
    for (uint16_t x : own) polys.append(reinterpret_cast<const char *>(&x), 2);
  }
  PutU32(&out, polyCount);
  PutU32(&out, uint32_t(embed));
  PutU32(&out, uint32_t(hidden));
  PutU32(&out, uint32_t(layer));
  for (uint32_t c : chars) PutU32(&out, c);
  for (const std::string &numbered : classes) {
    out += Toned(numbered);
    // Names differ in length, so a zero byte ends each; the class number is its place in this
    // list.
    out.push_back('\0');
  }
  out += polys;
  for (const Tensor &t : tensors) {
    size_t offset = 0;
    if (!TensorPlace(json, t, &offset, error)) return KV_ERROR;
    // A vector counts as one column: a 128 x 64 matrix takes 32,768 bytes, a bias of 128 takes
    // 512.
    size_t size = t.rows * (t.columns ? t.columns : 1) * sizeof(float);
    // The first test keeps the subtraction from wrapping below zero, and subtracting rather than
    // adding offset and size avoids overflow with a huge offset.
    if (offset > weights.size() || weights.size() - offset < size) {
      *error = std::string("weights.f32 ends inside the tensor ") + t.name;
      return KV_ERROR;
    }
    out.append(weights, offset, size);
  }
  *bytes = std::move(out);
  return KV_OK;
}
