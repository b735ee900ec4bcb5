// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_segment.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <chrono>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <array>
#include <limits>
#include <sys/stat.h>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_codetab.h"
#include "dict/ch_wordset.h"
#include "documents/ch_xform.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

constexpr uint8_t kForward = 1, kBackward = 2, kBoth = 3, kBest = 4, kAll = 7;
constexpr uint16_t kNone = 65535;
constexpr const char *kSeparator = " | ";
constexpr const char *kFixOpen = "\xE3\x80\x90\xE2\x97\x8E" "Fix:\xE2\x97\x8E";  // 【◎Fix:◎
constexpr const char *kFixOr = ";\xE2\x97\x8E";                                   // ;◎
constexpr const char *kFixClose = "\xE3\x80\x91";                                 // 】

// How far "{" looks for the "|" and "}" of a stack on its line.
constexpr size_t kStackLook = 1224;
constexpr size_t kTagLook = 2048;
// Output bytes collected before they are handed to the text.
constexpr size_t kPendingMax = 64 * 1024;

// Compatibility ideographs join runs too: they come out unified.
bool InRun(int c) {
  return c > 0 && (UniIsHanzi(static_cast<uint32_t>(c)) || UniIsCompatIdeograph(static_cast<uint32_t>(c)));
}

// The model of unknown words ("segmodel.kivaro" in the dictionary folder):
// for each character the logarithms of its chances to begin a word (B),
// stand inside one (M), end one (E) or stand alone (S), with the chances of
// each state to follow another.  Runs of characters that the best division
// leaves as single characters are divided by the likeliest sequence of
// states over them, so that names and words the cidian lacks come out whole.
constexpr int kB = 0, kM = 1, kE = 2, kS = 3;
constexpr double kNever = -3.14e100;
constexpr float kNeverFloat = -std::numeric_limits<float>::infinity();

struct UnknownWordModel {
  double start[4] = {kNever, kNever, kNever, kNever};
  double trans[4][4] = {};
  // Each character's logarithms (BMP characters by their code, the others
  // in the map); -infinity for never.
  std::vector<std::array<float, 4>> emitBmp;
  std::unordered_map<uint32_t, std::array<float, 4>> emit;
  const std::array<float, 4> *Emit(uint32_t c) const {
    if (c < emitBmp.size()) return &emitBmp[c];
    auto found = emit.find(c);
    return found == emit.end() ? nullptr : &found->second;
  }
  // The file it was read from, as it stood then.
  std::string path;
  long modified = 0, modifiedNs = 0;
  off_t size = -1;
};

double ModelValue(const char *field) {
  if (!field || strcmp(field, "-") == 0) return kNever;
  char *end = nullptr;
  double v = strtod(field, &end);
  return end != field && *end == '\0' ? v : kNever;
}

// Reads the model; false when the file is no model (its lines are checked
// for their shape: a character or keyword, then four values).
bool ReadModel(FILE *file, UnknownWordModel *model) {
  char line[256];
  bool start = false;
  int from = 0;
  while (fgets(line, sizeof line, file)) {
    if (line[0] == '#' || line[0] == '\n') continue;
    char *fields[7];
    size_t count = 0;
    for (char *save = nullptr, *f = strtok_r(line, " \t\r\n", &save); f && count < 7;
         f = strtok_r(nullptr, " \t\r\n", &save))
      fields[count++] = f;
    double values[4];
    size_t first = count == 6 && strcmp(fields[0], "from") == 0 ? 2 : 1;
    if (count != first + 4) return false;
    for (int k = 0; k < 4; k++) values[k] = ModelValue(fields[first + size_t(k)]);
    if (first == 2) {
      const char *states = "BMES", *at = strchr(states, fields[1][0]);
      if (!at || fields[1][1]) return false;
      std::copy(values, values + 4, model->trans[at - states]);
      from |= 1 << (at - states);
    } else if (strcmp(fields[0], "start") == 0) {
      std::copy(values, values + 4, model->start);
      start = true;
    } else {
      const char *p = fields[0];
      int c = Utf8Next(&p);
      if (c <= 0 || *p) return false;
      std::array<float, 4> emit = {float(values[0]), float(values[1]), float(values[2]), float(values[3])};
      if (c < 0x10000) {
        if (model->emitBmp.empty()) model->emitBmp.assign(0x10000, {kNeverFloat, kNeverFloat, kNeverFloat, kNeverFloat});
        model->emitBmp[size_t(c)] = emit;
      } else {
        model->emit[uint32_t(c)] = emit;
      }
    }
  }
  return start && from == 0xF;
}

// The model of the library in use, read again when its file changed; NULL
// when it has none (every character the best division leaves single stays
// so).  A file that is no model is reported once, until it changes.
const UnknownWordModel *CurrentModel() {
  static UnknownWordModel model;
  static bool usable = false;
  char path[KV_PATH_MAX];
  FILE *file = PathOpenFile(PATH_DICT, "segmodel.kivaro", "rb", path, sizeof path);
  if (!file) {
    model = UnknownWordModel();
    usable = false;
    return nullptr;
  }
  struct stat st{};
  fstat(fileno(file), &st);
  if (model.path != path || model.modified != long(st.st_mtim.tv_sec) || model.modifiedNs != st.st_mtim.tv_nsec ||
      model.size != st.st_size) {
    model = UnknownWordModel();
    usable = ReadModel(file, &model);
    if (!usable) {
      model.emit.clear();
      model.emitBmp.clear();
      ReportErrorText("segmodel.kivaro is damaged: unknown words are not joined");
    }
    model.path = path;
    model.modified = long(st.st_mtim.tv_sec);
    model.modifiedNs = st.st_mtim.tv_nsec;
    model.size = st.st_size;
  }
  fclose(file);
  return usable ? &model : nullptr;
}

SegmentRunReport lastRun{};
uint32_t inMemoryBytes = SEGMENT_IN_MEMORY_BYTES;
bool joinUnknownWords = true;

// The cidian as a segmentation job asks it: the tree and data file, opened
// on first use; for a long range also its headwords in memory; each
// character's value as a word remembered once read.
struct Lookup {
  TreeHandle *tree = nullptr;
  FILE *data = nullptr;
  CiWordSet words;
  const UnknownWordModel *model = nullptr;  // none: no joining
  // A character's value as a word of its own (kUnasked until read).
  static constexpr int kUnasked = -2;
  std::vector<int> singlesBmp = std::vector<int>(0x10000, kUnasked);
  std::unordered_map<uint32_t, int> singles;  // beyond the BMP

  void Close() {
    words.Clear();
    std::fill(singlesBmp.begin(), singlesBmp.end(), kUnasked);
    singles.clear();
    CiCloseCached(&tree);
    if (data) fclose(data);
    data = nullptr;
  }
};

// The source's bytes read a block at a time, as WjGetChar would read them
// one by one.
class SourceBlock {
 public:
  explicit SourceBlock(Wenjian *source) : source_(source) {}
  // The character at `at` as WjGetChar reads it, and where it ends; false
  // when it is not all in the text as it stands (its end).
  bool CharAt(uint32_t at, int *c, uint32_t *after) {
    if (!Has(at, 1)) return false;
    unsigned char lead = *At(at);
    int need = Utf8LenFromLead(lead);
    if (need == 1) {
      *c = lead;
      *after = at + 1;
      return true;
    }
    if (!Has(at, static_cast<uint32_t>(need))) return false;
    char sequence[UTF8_MAX_BYTES + 1] = {};
    memcpy(sequence, At(at), static_cast<size_t>(need));
    *c = Utf8CharAt(sequence);
    *after = at + static_cast<uint32_t>(need);
    return true;
  }
  const unsigned char *At(uint32_t at) const { return bytes_.data() + (at - base_); }
  void Forget() {
    base_ = 0;
    bytes_.clear();
  }

 private:
  static constexpr uint32_t kBlock = 64 * 1024;
  bool Has(uint32_t at, uint32_t n) {
    if (at >= base_ && at + n <= base_ + bytes_.size()) return true;
    uint32_t length = WjLength(source_);
    base_ = at;
    bytes_.clear();
    if (at >= length) return false;
    uint32_t wanted = std::min(kBlock, length - at);
    bytes_.resize(wanted + 1);
    WjSeek(source_, at);
    bytes_.resize(TwxtCopyOut(WjTwxt(source_), reinterpret_cast<char *>(bytes_.data()), wanted, bytes_.size()));
    return at + n <= base_ + bytes_.size();
  }
  Wenjian *source_;
  uint32_t base_ = 0;
  std::vector<unsigned char> bytes_;
};

bool Numerals(const uint32_t *s, int first, int last) {
  static const uint32_t kNumerals[] = {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D,
                                       0x4E03, 0x516B, 0x4E5D, 0x5341, 0x767E, 0x96F6};
  for (int k = first; k <= last; k++)
    if (std::find(std::begin(kNumerals), std::end(kNumerals), s[k]) == std::end(kNumerals)) return false;
  return true;
}

void CopyBytes(Wenjian *source, Wenjian *out, uint32_t from, uint32_t to) {
  WjSeek(source, from);
  WjSeekEndAll(out);
  WjCopyBytes(out, source, to - from);
  WjSeek(source, to);
}

void WriteRun(std::string *out, const uint32_t *s, const uint8_t *flags, int first, int last, uint8_t bit) {
  char bytes[UTF8_MAX_BYTES];
  for (int k = first; k <= last; k++) {
    out->append(bytes, static_cast<size_t>(Utf8Encode(s[k], bytes)));
    if (k < last && (flags[k] & bit)) out->append(kSeparator);
  }
}

void WriteRun(Wenjian *out, const uint32_t *s, const uint8_t *flags, int first, int last, uint8_t bit) {
  std::string text;
  WriteRun(&text, s, flags, first, last, bit);
  WjAppendBytes(out, text.data(), static_cast<uint32_t>(text.size()));
}

// Scores of a word in the best division (natural logarithms of shares per
// million), as the form conversion scores its divisions: a cidian word by
// its frequency value, the half keeping a word without one above the floor;
// a character that is no word at all scores below any word.  A division's
// score is the sum of its words': a rare word (面的) loses to a common one
// with a common neighbour (下面 | 的).
constexpr double kPerMillion = 13.815510557964274;  // ln 1e6
constexpr double kWordFloor = 0.5;
constexpr double kLoneScore = -2 * kPerMillion;
constexpr uint16_t kNumeralValue = 6;  // a run of numerals that is no word

double WordScore(uint16_t value) {
  // Every value's score, worked out once: a long text asks millions.
  static const std::vector<float> scores = [] {
    std::vector<float> table(size_t(kNone) + 1);
    for (size_t v = 0; v < table.size(); v++) {
      bool none = v == kNone || v == 5;
      table[v] = float(std::log((none ? 0.0 : double(v)) + kWordFloor) - kPerMillion);
    }
    return table;
  }();
  return scores[value];
}

class Segmenter {
 public:
  // What it writes is appended to *out (the job hands it to the text).
  Segmenter(std::string *out, SegmentState *state, Lookup *lookup)
      : out_(out), state_(state), lookup_(lookup) {}

  void Run(const uint32_t *s, int f) {
    if (f <= 0) return;
    s_ = s;
    uint8_t flags[SEGMENT_RUN_MAX] = {};
    flags_ = flags;
    // Which lengths are words at each start, with their frequency values:
    // one walk of the cidian's keys per start answers every division.
    for (int i = 0; i < f; i++) {
      int n = std::min(SEGMENT_WORD_MAX, f - i);
      if (lookup_->words.Loaded()) lookup_->words.LengthsAndValues(s + i, n, words_[i], values_[i]);
      else CiWordLengthsAndValuesCached(&lookup_->tree, s + i, n, words_[i], values_[i]);
    }
    Forward(f);
    Backward(f);
    Best(f);
    flags[f - 1] = kAll;
    // Stretches end where all three divisions have a boundary.  The best
    // division is written; where the two maximum matchings disagree, the
    // manual mode writes it first in a "Fix:" marker, followed by the
    // matchings that differ from it.
    int g = 0;
    bool matchings = false;
    for (int i = 0; i < f; i++) {
      uint8_t bits = flags[i];
      if (bits != kAll) {
        matchings |= (bits & kBoth) == kForward || (bits & kBoth) == kBackward;
        continue;
      }
      if (!matchings || state_->autoMode) {
        WriteRun(out_, s, flags, g, i, kBest);
      } else {
        out_->append(kFixOpen);
        WriteRun(out_, s, flags, g, i, kBest);
        bool backwardDiffers = !Same(g, i, kBackward, kBest);
        if (backwardDiffers) {
          out_->append(kFixOr);
          WriteRun(out_, s, flags, g, i, kBackward);
        }
        if (!Same(g, i, kForward, kBest) && (!backwardDiffers || !Same(g, i, kForward, kBackward))) {
          out_->append(kFixOr);
          WriteRun(out_, s, flags, g, i, kForward);
        }
        out_->append(kFixClose);
      }
      if (matchings) state_->ambiguities++;
      g = i + 1;
      matchings = false;
      if (i != f - 1) out_->append(kSeparator);
    }
  }

 private:
  int MatchLength(int first, int available) {
    for (int n = std::min(SEGMENT_WORD_MAX, available); n >= 2; n--)
      if (words_[first][n]) return n;
    return 1;
  }

  void Forward(int f) {
    for (int o = 0; o < f;) {
      o += MatchLength(o, f - o);
      if (o < f) flags_[o - 1] |= kForward;
    }
  }

  void Backward(int f) {
    for (int u = 0; u < f;) {
      int n = std::min(SEGMENT_WORD_MAX, f - u), length = 1;
      for (; n >= 2; n--)
        if (words_[f - u - n][n]) {
          length = n;
          break;
        }
      u += length;
      if (u < f) flags_[f - 1 - u] |= kBackward;
    }
  }

  // The character as a word of its own: its frequency value, kNone for an
  // entry without one, -1 when the cidian has no such word.
  int SingleValue(uint32_t c) {
    if (c < 0x10000 && lookup_->singlesBmp[c] != Lookup::kUnasked) return lookup_->singlesBmp[c];
    if (c >= 0x10000) {
      auto known = lookup_->singles.find(c);
      if (known != lookup_->singles.end()) return known->second;
    }
    long position = -1;
    int found = lookup_->words.Loaded() ? lookup_->words.IsWord(&c, 1, &position)
                                        : CiIsWordCached(&lookup_->tree, &c, 1, &position);
    int value = found && position >= 0 ? CiEntryFrequency(position, &lookup_->data, nullptr) : -1;
    if (c < 0x10000) lookup_->singlesBmp[c] = value;
    else lookup_->singles.emplace(c, value);
    return value;
  }

  // The division with the highest sum of word scores over s[0..f-1].
  void Best(int f) {
    double best[SEGMENT_RUN_MAX + 1];
    int from[SEGMENT_RUN_MAX + 1];
    int numerals[SEGMENT_RUN_MAX + 1];  // numerals[i]: how many numerals start at i
    numerals[f] = 0;
    for (int i = f - 1; i >= 0; i--) numerals[i] = Numerals(s_, i, i) ? numerals[i + 1] + 1 : 0;
    best[0] = 0;
    from[0] = 0;
    for (int j = 1; j <= f; j++) {
      int single = SingleValue(s_[j - 1]);
      best[j] = best[j - 1] + (single < 0 ? kLoneScore : WordScore(static_cast<uint16_t>(single)));
      from[j] = j - 1;
      for (int m = 2; m <= std::min(SEGMENT_WORD_MAX, j); m++) {
        int i = j - m;
        uint16_t value;
        if (words_[i][m]) value = values_[i][m];
        else if (numerals[i] >= m) value = kNumeralValue;
        else continue;
        double score = best[i] + WordScore(value);
        if (score > best[j]) best[j] = score, from[j] = i;
      }
    }
    // The particle 之 does not stand before a word whose first character
    // makes a word with it (之处, 之后) and whose second stands alone more
    // often than the two do together: 之处|在, not 之|处在; 之后|来, not
    // 之|后来; but 之|内容, 内容 being the commoner.
    for (int j = f; j > 0; j = from[j]) {
      const int i = from[j];
      if (j - i != 2 || i < 1 || from[i] != i - 1 || s_[i - 1] != 0x4E4B || !words_[i - 1][2]) continue;  // 之
      const int alone = SingleValue(s_[i + 1]);
      if (alone < 0 || alone == kNone || alone == 5 || (values_[i][2] != kNone && values_[i][2] != 5 && values_[i][2] >= alone))
        continue;
      from[j] = i + 1;
      from[i + 1] = i - 1;
    }
    for (int j = from[f]; j > 0; j = from[j]) flags_[j - 1] |= kBest;
    if (!lookup_->model) return;
    // Runs of two or more single characters in it, for the model of unknown words.
    int runEnd = f;  // the end of the run of single characters before j
    for (int j = f; j > 0; j = from[j]) {
      if (from[j] == j - 1) continue;
      if (runEnd - j >= 2) JoinUnknownWords(j, runEnd);
      runEnd = from[j];
    }
    if (runEnd >= 2) JoinUnknownWords(0, runEnd);
  }

  // Divides s[first..end-1], characters the best division leaves single,
  // by the likeliest states of the model of unknown words, and joins each
  // word found that holds no cidian word: a cidian word the best division
  // turned down does not come back inside a longer one.
  void JoinUnknownWords(int first, int end) {
    const UnknownWordModel &m = *lookup_->model;
    static constexpr int kPrevious[4][2] = {{kE, kS}, {kM, kB}, {kB, kM}, {kS, kE}};  // B M E S
    int n = end - first;
    double score[SEGMENT_RUN_MAX][4];
    uint8_t back[SEGMENT_RUN_MAX][4];
    for (int t = 0; t < n; t++) {
      const std::array<float, 4> *e = m.Emit(s_[first + t]);
      for (int y = 0; y < 4; y++) {
        double emit = e ? double((*e)[size_t(y)]) : kNever;
        if (emit < -1e30) emit = kNever;
        if (t == 0) {
          score[0][y] = m.start[y] + emit;
          back[0][y] = 0;
          continue;
        }
        int a = kPrevious[y][0], b = kPrevious[y][1];
        double viaA = score[t - 1][a] + m.trans[a][y], viaB = score[t - 1][b] + m.trans[b][y];
        // A tie goes to the state whose letter comes later.
        static constexpr char kLetter[4] = {'B', 'M', 'E', 'S'};
        bool takeA = viaA > viaB || (viaA == viaB && kLetter[a] > kLetter[b]);
        score[t][y] = (takeA ? viaA : viaB) + emit;
        back[t][y] = uint8_t(takeA ? a : b);
      }
    }
    int state = score[n - 1][kS] >= score[n - 1][kE] ? kS : kE;
    uint8_t states[SEGMENT_RUN_MAX];
    for (int t = n - 1; t >= 0; t--) {
      states[t] = uint8_t(state);
      state = back[t][state];
    }
    for (int t = 0; t < n;) {
      int u = t;
      if (states[t] == kB)
        while (u + 1 < n && states[u] != kE) u++;
      if (u > t && states[u] == kE && !HoldsWord(first + t, first + u)) {
        for (int k = first + t; k < first + u; k++) flags_[k] &= uint8_t(~kBest);
      }
      t = u + 1;
    }
  }

  // Whether s[first..last] holds a cidian word of two or more characters.
  bool HoldsWord(int first, int last) const {
    for (int i = first; i < last; i++)
      for (int length = 2; length <= std::min(SEGMENT_WORD_MAX, last - i + 1); length++)
        if (words_[i][length]) return true;
    return false;
  }

  // Whether two divisions put the same boundaries inside s[g..i].
  bool Same(int g, int i, uint8_t a, uint8_t b) const {
    for (int k = g; k < i; k++)
      if (!(flags_[k] & a) != !(flags_[k] & b)) return false;
    return true;
  }

  std::string *out_;
  SegmentState *state_;
  Lookup *lookup_;
  uint8_t words_[SEGMENT_RUN_MAX][SEGMENT_WORD_MAX + 1] = {};    // words_[i][n]: s[i..i+n) is a word
  uint16_t values_[SEGMENT_RUN_MAX][SEGMENT_WORD_MAX + 1] = {};  // and its frequency value
  const uint32_t *s_ = nullptr;
  uint8_t *flags_ = nullptr;
};

}  // namespace

// A stack "{...|...}" on the rest of the line: the byte after its "}", or 0.
uint32_t SegmentStackEnd(Wenjian *source, uint32_t afterBrace, uint32_t end) {
  WjSeek(source, afterBrace);
  bool bar = false;
  for (size_t read = 0; read < kStackLook && WjPos(source) < end; read++) {
    int c = WjGetc(source);
    if (c < 0 || c == '\n') break;
    if (c == '|') bar = true;
    else if (c == '}' && bar) return WjPos(source);
  }
  return 0;
}

// A tag or comment starting at `at` and ending before end: the byte after it, or 0.
uint32_t SegmentTagEnd(Wenjian *source, uint32_t at, uint32_t end) {
  WjSeek(source, at);
  std::string text;
  while (text.size() < kTagLook && WjPos(source) < end) {
    int c = WjGetc(source);
    if (c < 0) break;
    text += static_cast<char>(c);
    if (c == '>') break;
  }
  size_t length = TagMatch(text.c_str(), "");
  return length ? at + static_cast<uint32_t>(length) : 0;
}


void SegmentWriteForward(Wenjian *out, const uint32_t *s, const uint8_t *flags, int first, int last) {
  WriteRun(out, s, flags, first, last, kForward);
}

void SegmentWriteBackward(Wenjian *out, const uint32_t *s, const uint8_t *flags, int first, int last) {
  WriteRun(out, s, flags, first, last, kBackward);
}

uint16_t SegmentLookupWord(const uint32_t *s, int first, int last, FILE **file, TreeHandle **tree,
                           int *star) {
  if (star) *star = 0;
  uint16_t found = kNone;
  long position = -1;
  if (CiIsWordCached(tree, s + first, last - first + 1, &position) && position >= 0) {
    found = CiEntryFrequency(position, file, star);
    if (found != kNone && found != 5) return found;
  }
  return Numerals(s, first, last) ? 6 : found;
}

int HanziRunCollect(Wenjian *text, uint32_t end, uint32_t *s, int max) {
  int count = 0;
  while (count < max && WjPos(text) < end) {
    uint32_t at = WjPos(text);
    int c = WjGetChar(text);
    if (!InRun(c)) {
      WjSeek(text, at);
      break;
    }
    s[count++] = CompatibleCharOf(static_cast<uint32_t>(c));
  }
  return count;
}

void SegmentHanziJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  SegmentState *state = static_cast<SegmentState *>(job->state);
  Wenjian *source = job->source, *out = job->output;
  Lookup lookup;
  lastRun = SegmentRunReport{};
  auto modelStart = std::chrono::steady_clock::now();
  lookup.model = joinUnknownWords ? CurrentModel() : nullptr;
  lastRun.modelSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - modelStart).count();
  if (job->end > job->current && job->end - job->current >= inMemoryBytes) {
    auto start = std::chrono::steady_clock::now();
    if (lookup.words.Load(&lookup.tree)) {
      lastRun.inMemory = true;
      lastRun.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      lastRun.headwords = lookup.words.Headwords();
    }
  }
  // What is written collects here and goes to the text in large pieces,
  // before anything else writes to it and before each yield.
  std::string pending = "|";
  auto flush = [&] {
    if (!pending.empty()) WjAppendBytes(out, pending.data(), static_cast<uint32_t>(pending.size()));
    pending.clear();
  };
  Segmenter segmenter(&pending, state, &lookup);
  SourceBlock block(source);
  uint32_t run[SEGMENT_RUN_MAX];
  uint32_t pos = job->current;
  while (pos < job->end) {
    int c = 0;
    uint32_t after = pos;
    bool read = block.CharAt(pos, &c, &after);
    if (read && !InRun(c) && c != '{' && c != '<') {
      pending.append(reinterpret_cast<const char *>(block.At(pos)), after - pos);
      pos = after;
      if (pending.size() >= kPendingMax) flush();
      continue;
    }
    if (!read || !InRun(c)) {
      // A stack, a tag, or a character not all in the block (the text's
      // end): through the text itself.
      flush();
      WjSeek(source, pos);
      c = WjGetChar(source);
      after = WjPos(source);
      if (c == '{') {
        uint32_t stackEnd = SegmentStackEnd(source, after, job->end);
        CopyBytes(source, out, pos, stackEnd ? stackEnd : after);
        pos = WjPos(source);
        continue;
      }
      if (c == '<') {
        uint32_t tagEnd = SegmentTagEnd(source, pos, job->end);
        CopyBytes(source, out, pos, tagEnd ? tagEnd : after);
        pos = WjPos(source);
        continue;
      }
      if (!InRun(c)) {
        if (after == pos) break;  // the end of the text
        CopyBytes(source, out, pos, after);
        pos = after;
        continue;
      }
    }
    // A run of hanzi, as HanziRunCollect gathers it.
    int count = 0;
    while (count < SEGMENT_RUN_MAX && pos < job->end) {
      if (!block.CharAt(pos, &c, &after)) {
        WjSeek(source, pos);
        count += HanziRunCollect(source, job->end, run + count, SEGMENT_RUN_MAX - count);
        pos = WjPos(source);
        break;
      }
      if (!InRun(c)) break;
      run[count++] = CompatibleCharOf(static_cast<uint32_t>(c));
      pos = after;
    }
    segmenter.Run(run, count);
    job->current = pos;
    bool yields = WorkJobShouldYield(w);
    if (yields) flush();
    if (WorkJobCheckpoint(w)) break;
    if (yields) {
      // The main thread had its turn: the source is read afresh, and a
      // cidian saved or replaced meanwhile is asked in its tree from here on.
      block.Forget();
      CiTreeStamp now;
      if (lookup.words.Loaded() && (!CiTreeStampNow(&now) || !(now == lookup.words.Stamp()))) lookup.Close();
    }
  }
  flush();
  WjSeek(source, pos);
  lookup.Close();
}

const SegmentRunReport *SegmentLastRun() { return &lastRun; }

bool SegmentSetJoinUnknownWords(bool join) {
  bool old = joinUnknownWords;
  joinUnknownWords = join;
  return old;
}

uint32_t SegmentSetInMemoryBytes(uint32_t bytes) {
  uint32_t old = inMemoryBytes;
  inMemoryBytes = bytes;
  return old;
}

uint64_t SegmentHanziCommand(MtcJob *job, int autoMode, int forPinyin) {
  SegmentState state{autoMode, forPinyin, 0};
  void *kept = job->state;
  job->state = &state;
  MtcRunJob(job, autoMode ? "Auto-segmenting..." : "Segmenting...", SegmentHanziJob);
  job->state = kept;
  if (job->output) ShowInvalidateW(job->output);
  if (autoMode || state.ambiguities == 0) return state.ambiguities;
  char line[120];
  if (!forPinyin) {
    snprintf(line, sizeof line, "%lu ambiguities need fixing", (unsigned long)state.ambiguities);
    DialogMessage(line);
  } else {
    snprintf(line, sizeof line, "%lu ambiguities need fixing. After making the needed",
             (unsigned long)state.ambiguities);
    DialogMessage2(line, "changes you may repeat the command to make a pinyin copy.");
  }
  if (job->end - job->start > 50 && job->output && WjVindo(job->output)) FindNextFix(job->output);
  return state.ambiguities;
}
