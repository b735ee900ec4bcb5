#include "documents/ch_segment.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>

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

constexpr uint8_t kForward = 1, kBackward = 2, kBoth = 3;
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

SegmentRunReport lastRun{};
uint32_t inMemoryBytes = SEGMENT_IN_MEMORY_BYTES;

// The cidian as a segmentation job asks it: the tree and data file, opened
// on first use; for a long range also its headwords in memory, with each
// entry's frequency remembered once read.
struct Lookup {
  TreeHandle *tree = nullptr;
  FILE *data = nullptr;
  CiWordSet words;
  std::unordered_map<long, std::pair<uint16_t, int>> frequencies;  // position: frequency, starred

  void Close() {
    words.Clear();
    frequencies.clear();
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

// SegmentLookupWord from the headwords in memory.
uint16_t ScoreFromMemory(const uint32_t *s, int first, int last, Lookup *lookup, int *star) {
  if (star) *star = 0;
  uint16_t found = kNone;
  long position = -1;
  if (lookup->words.IsWord(s + first, last - first + 1, &position) && position >= 0) {
    auto known = lookup->frequencies.find(position);
    if (known == lookup->frequencies.end()) {
      int starred = 0;
      uint16_t frequency = CiEntryFrequency(position, &lookup->data, &starred);
      known = lookup->frequencies.emplace(position, std::make_pair(frequency, starred)).first;
    }
    found = known->second.first;
    if (star) *star = known->second.second;
    if (found != kNone && found != 5) return found;
  }
  return Numerals(s, first, last) ? 6 : found;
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

// The words of one division inside s[first..last]: (start, length) pairs.
struct Word {
  int start, length;
};
std::vector<Word> Words(const uint8_t *flags, int first, int last, uint8_t bit) {
  std::vector<Word> words;
  int start = first;
  for (int k = first; k <= last; k++)
    if (k == last || (flags[k] & bit)) {
      words.push_back({start, k - start + 1});
      start = k + 1;
    }
  return words;
}

int Longest(const std::vector<Word> &words) {
  int m = 0;
  for (const Word &w : words) m = std::max(m, w.length);
  return m;
}

class Segmenter {
 public:
  // What it writes is appended to *out (the job hands it to the text).
  Segmenter(std::string *out, SegmentState *state, Lookup *lookup)
      : out_(out), state_(state), lookup_(lookup) {}

  void Run(const uint32_t *s, int f) {
    s_ = s;
    uint8_t flags[SEGMENT_RUN_MAX] = {};
    flags_ = flags;
    // Which lengths are words at each start: one walk of the cidian's keys
    // per start answers both divisions.
    if (lookup_->words.Loaded())
      for (int i = 0; i < f; i++) lookup_->words.Lengths(s + i, std::min(SEGMENT_WORD_MAX, f - i), words_[i]);
    else
      for (int i = 0; i < f; i++)
        CiWordLengthsCached(&lookup_->tree, s + i, std::min(SEGMENT_WORD_MAX, f - i), words_[i]);
    Forward(f);
    Backward(f);
    flags[f - 1] = kBoth;
    int g = 0;
    bool disagree = false;
    for (int i = 0; i < f; i++) {
      if (state_->autoMode) ParticleRule(i, f);
      if (flags[i] == kForward || flags[i] == kBackward) disagree = true;
      if (flags[i] != kBoth) continue;
      if (!disagree) {
        WriteRun(out_, s, flags, g, i, kBoth);
      } else {
        if (!state_->autoMode) out_->append(kFixOpen);
        bool backward = BackwardFirst(g, i);
        WriteRun(out_, s, flags, g, i, backward ? kBackward : kForward);
        if (!state_->autoMode) {
          out_->append(kFixOr);
          WriteRun(out_, s, flags, g, i, backward ? kForward : kBackward);
          out_->append(kFixClose);
        }
        state_->ambiguities++;
      }
      g = i + 1;
      disagree = false;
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

  uint16_t Score(int first, int last, int *star) {
    if (lookup_->words.Loaded()) return ScoreFromMemory(s_, first, last, lookup_, star);
    return SegmentLookupWord(s_, first, last, &lookup_->data, &lookup_->tree, star);
  }

  // In the silent mode 了, 人 and 是 after a word end a word in both
  // divisions, unless the backward division keeps them inside a common word.
  void ParticleRule(int i, int f) {
    uint32_t c = s_[i];
    if (c != 0x4E86 && c != 0x4EBA && c != 0x662F) return;
    if (!flags_[i] || i < 2 || !flags_[i - 1] || flags_[i - 2] == kBoth) return;
    if (i + 2 < f && !(flags_[i] & kBackward) && !(flags_[i + 1] & kBackward) &&
        !(flags_[i + 2] & kBackward))
      return;
    int j = i;
    while (!(flags_[j] & kBackward)) j++;
    if (j > i && Score(i, j, nullptr) > 500) return;
    flags_[i] = kBoth;
  }

  // 所 starting a backward word goes with the verb after it.
  bool SuoRule(int g) { return s_[g] == 0x6240 && (flags_[g] & kBackward); }

  bool BackwardFirst(int g, int i) {
    std::vector<Word> fw = Words(flags_, g, i, kForward), bw = Words(flags_, g, i, kBackward);
    int cF = static_cast<int>(fw.size()), cB = static_cast<int>(bw.size());
    if (cF != cB) return cB < cF;
    int mF = Longest(fw), mB = Longest(bw);
    if (mF != mB && (std::abs(mF - mB) >= 2 || mB >= 4 || (mF <= 2 && mB <= 2))) return mF < mB;
    if (mF < 2 || mB < 2) return SuoRule(g);
    int lF = mF, lB = mB;
    for (;;) {
      long k = -1, n = -1;
      int sf = 0, sb = 0;
      for (const Word &w : fw) {
        if (w.length != lF) continue;
        int r = 0;
        long q = Score(w.start, w.start + w.length - 1, &r);
        if (r && q >= k) sf = 1;
        if (q != kNone && q > k) {
          k = q;
          if (!r) sf = 0;
        }
      }
      for (const Word &w : bw) {
        if (w.length != lB) continue;
        int end = w.start + w.length - 1;
        bool last = end == i;
        if (last && s_[i] == 0x7684) continue;  // 的
        if (last && s_[i] == 0x4E86 && !(i - g + 1 == 3 && s_[g] == 0x662F)) continue;  // 了, 是X了
        int r = 0;
        long q = Score(w.start, end, &r);
        bool mayStar = !(last && r && (s_[i] == 0x4EBA || s_[i] == 0x5730));  // 人, 地
        if (r && q >= n && mayStar) sb = 1;
        if (q != kNone && q > n) {
          n = q;
          if (!r) sb = 0;
        }
      }
      if (k != n) return n > k;
      if (lF != lB) return lF < lB;
      if (sf != sb) return sb != 0;
      lF = lB = lB - 1;
      if (lB <= 1) return SuoRule(g);
    }
  }

  std::string *out_;
  SegmentState *state_;
  Lookup *lookup_;
  uint8_t words_[SEGMENT_RUN_MAX][SEGMENT_WORD_MAX + 1] = {};  // words_[i][n]: s[i..i+n) is a word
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
