/*
 * Cuts runs of Chinese characters into words and writes them with separators to an output text.
 * SegmentHanziCommand starts the job, and SegmentHanziJob walks the source range, copying tags,
 * stacks and other text unchanged and giving each run to the Segmenter. That divides the run by
 * longest match from both ends; where the two divisions disagree it puts the likelier one first
 * and, outside the silent mode, writes both inside a Fix mark. The dictionary handles are shared
 * by all lookups of a job, and the count of disagreements goes back through the job's state.
 */
#include "docs/ch_segment.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <string>

#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "docs/ch_codetab.h"
#include "docs/ch_xform.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_find.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

// Bits of a flag: set at k, they say that a word ends after s[k] in that division. kBoth is the
// two bits together.
constexpr uint8_t kForward = 1, kBackward = 2, kBoth = 3;
// "No frequency". As the largest 16-bit value it would win any comparison, so BackwardFirst
// excludes it before comparing.
constexpr uint16_t kNone = 65535;
constexpr const char *kSeparator = " | ";
constexpr const char *kFixOpen = "\xE3\x80\x90\xE2\x97\x8E" "Fix:\xE2\x97\x8E";  // 【◎Fix:◎
constexpr const char *kFixOr = ";\xE2\x97\x8E";                                   // ;◎
constexpr const char *kFixClose = "\xE3\x80\x91";                                 // 】

// How far "{" looks for the "|" and "}" of a stack on its line.
constexpr size_t kStackLook = 1224;
constexpr size_t kTagLook = 2048;

// Compatibility ideographs join runs too: they come out unified.
bool InRun(int c) {
  return c > 0 && (UniIsHanzi(static_cast<uint32_t>(c)) || UniIsCompatIdeograph(static_cast<uint32_t>(c)));
}

// Both handles start null and are passed by address to the lookups; SegmentHanziJob closes them.
struct Lookup {
  TreeHandle *tree = nullptr;
  FILE *data = nullptr;
};

// Seeks first because looking ahead for a stack or tag has moved the source. Afterwards the source
// stands at the end of the copied range, ready for the next character.
void CopyBytes(Wenjian *source, Wenjian *out, uint32_t from, uint32_t to) {
  WjSeek(source, from);
  WjSeekEndAll(out);
  WjCopyBytes(out, source, to - from);
  WjSeek(source, to);
}

void WriteRun(Wenjian *out, const uint32_t *s, const uint8_t *flags, int first, int last, uint8_t bit) {
  for (int k = first; k <= last; k++) {
    WjAppendCodePoint(out, s[k]);
    // No separator follows the last character; Run writes the one between stretches.
    if (k < last && (flags[k] & bit)) WjAppendStr(out, kSeparator);
  }
}

// The words of one division inside s[first..last]: (start, length) pairs.
struct Word {
  int start, length;
};
std::vector<Word> Words(const uint8_t *flags, int first, int last, uint8_t bit) {
  std::vector<Word> words;
  int start = first;
  // The last character closes a word even without a flag. With the bit set at 1, a range 0 to 3
  // gives (0,2) and (2,2).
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
  Segmenter(Wenjian *out, SegmentState *state, Lookup *lookup)
      : out_(out), state_(state), lookup_(lookup) {}

  // Needs f from 1 to SEGMENT_RUN_MAX. flags_ points at a local array, so the private helpers are
  // valid only during this call.
  void Run(const uint32_t *s, int f) {
    s_ = s;
    uint8_t flags[SEGMENT_RUN_MAX] = {};
    flags_ = flags;
    // Which lengths are words at each start: one walk of the cidian's keys
    // per start answers both divisions.
    for (int i = 0; i < f; i++)
      CiWordLengthsCached(&lookup_->tree, s + i, std::min(SEGMENT_WORD_MAX, f - i), words_[i]);
    Forward(f);
    Backward(f);
    // The run's end closes a word in both divisions, which makes the loop write out the final
    // stretch.
    flags[f - 1] = kBoth;
    int g = 0;
    bool disagree = false;
    for (int i = 0; i < f; i++) {
      // Must come before the flag is tested, since it can turn a one-sided flag into kBoth and so
      // end the stretch here.
      if (state_->autoMode) ParticleRule(i, f);
      if (flags[i] == kForward || flags[i] == kBackward) disagree = true;
      // A stretch runs up to the next place where both divisions end a word. If ABC has the words
      // AB and BC, the forward pass flags B and the backward pass flags A. The flags are then 2,
      // 1, 3, and the stretch is offered as "AB | C" and "A | BC".
      if (flags[i] != kBoth) continue;
      if (!disagree) {
        WriteRun(out_, s, flags, g, i, kBoth);
      } else {
        if (!state_->autoMode) WjAppendStr(out_, kFixOpen);
        bool backward = BackwardFirst(g, i);
        if (backward) SegmentWriteBackward(out_, s, flags, g, i);
        else SegmentWriteForward(out_, s, flags, g, i);
        if (!state_->autoMode) {
          WjAppendStr(out_, kFixOr);
          if (backward) SegmentWriteForward(out_, s, flags, g, i);
          else SegmentWriteBackward(out_, s, flags, g, i);
          WjAppendStr(out_, kFixClose);
        }
        state_->ambiguities++;
      }
      g = i + 1;
      disagree = false;
      if (i != f - 1) WjAppendStr(out_, kSeparator);
    }
  }

 private:
  // Falls back to 1, so a character that starts no known word stands alone and the caller still
  // moves on.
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
      // u characters are used up from the end, so the flag goes on the one before the word just
      // found: with f = 5 and u = 2 the word is s[3..4] and the flag lands on 2.
      if (u < f) flags_[f - 1 - u] |= kBackward;
    }
  }

  uint16_t Score(int first, int last, int *star) {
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
    // Finds the end of the backward word that holds s[i]. The search stops at the latest at the
    // run's last character, which Run has flagged kBoth.
    int j = i;
    while (!(flags_[j] & kBackward)) j++;
    if (j > i && Score(i, j, nullptr) > 500) return;
    flags_[i] = kBoth;
  }

  // 所 starting a backward word goes with the verb after it.
  bool SuoRule(int g) { return s_[g] == 0x6240 && (flags_[g] & kBackward); }

  // Chooses by fewer words, then by the longest word, then by frequency. True puts the backward
  // division first.
  bool BackwardFirst(int g, int i) {
    std::vector<Word> fw = Words(flags_, g, i, kForward), bw = Words(flags_, g, i, kBackward);
    int cF = static_cast<int>(fw.size()), cB = static_cast<int>(bw.size());
    if (cF != cB) return cB < cF;
    int mF = Longest(fw), mB = Longest(bw);
    // The longer longest word wins only when the case is clear: 4 against 2 decides, while 3
    // forward against 2 backward goes on to the frequencies.
    if (mF != mB && (std::abs(mF - mB) >= 2 || mB >= 4 || (mF <= 2 && mB <= 2))) return mF < mB;
    if (mF < 2 || mB < 2) return SuoRule(g);
    int lF = mF, lB = mB;
    // Compares the best score among the words of one length on each side, starting with each
    // side's longest. -1 means that no word of that length had a frequency.
    for (;;) {
      long k = -1, n = -1;
      int sf = 0, sb = 0;
      for (const Word &w : fw) {
        if (w.length != lF) continue;
        int r = 0;
        long q = Score(w.start, w.start + w.length - 1, &r);
        // Remembers whether the best-scoring word is starred; a better word without a star clears
        // it again.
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
        // These particles at the stretch's end keep the backward word out of the scoring, so its
        // frequency cannot decide.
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
      // The higher score wins, then the longer word, then a star on one side only. If all are
      // equal both sides go on with words one shorter.
      if (k != n) return n > k;
      if (lF != lB) return lF < lB;
      if (sf != sb) return sb != 0;
      lF = lB = lB - 1;
      // Single characters are not scored, which also ends the loop.
      if (lB <= 1) return SuoRule(g);
    }
  }

  Wenjian *out_;
  SegmentState *state_;
  Lookup *lookup_;
  // A lookup stays within the current run, so entries reaching past its end, left by an earlier
  // longer run, are not read.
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
    // A "}" before any "|" is passed over, so "{a}" alone is no stack and the job copies only its
    // brace.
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
  // Text is gathered up to the first ">" and TagMatch judges it. With 0 the job copies just the
  // "<", as in "a < b".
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
    // A frequency of 5 is not final: a word made only of the numerals below gets 6 instead, as
    // does one not found, such as 三十.
    if (found != kNone && found != 5) return found;
  }
  static const uint32_t kNumerals[] = {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D,
                                       0x4E03, 0x516B, 0x4E5D, 0x5341, 0x767E, 0x96F6};
  bool numerals = true;
  for (int k = first; k <= last && numerals; k++)
    numerals = std::find(std::begin(kNumerals), std::end(kNumerals), s[k]) != std::end(kNumerals);
  return numerals ? 6 : found;
}

int HanziRunCollect(Wenjian *text, uint32_t end, uint32_t *s, int max) {
  int count = 0;
  while (count < max && WjPos(text) < end) {
    uint32_t at = WjPos(text);
    int c = WjGetChar(text);
    if (!InRun(c)) {
      // Steps back so that the character ending the run is still unread for the caller. A run
      // longer than max is taken in pieces.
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
  Segmenter segmenter(out, state, &lookup);
  uint32_t run[SEGMENT_RUN_MAX];
  WjAppendStr(out, "|");
  WjSeek(source, job->current);
  while (WjPos(source) < job->end) {
    uint32_t at = WjPos(source);
    int c = WjGetChar(source);
    uint32_t after = WjPos(source);
    if (c == '{') {
      uint32_t stackEnd = SegmentStackEnd(source, after, job->end);
      CopyBytes(source, out, at, stackEnd ? stackEnd : after);
      continue;
    }
    if (c == '<') {
      uint32_t tagEnd = SegmentTagEnd(source, at, job->end);
      CopyBytes(source, out, at, tagEnd ? tagEnd : after);
      continue;
    }
    if (InRun(c)) {
      WjSeek(source, at);
      int count = HanziRunCollect(source, job->end, run, SEGMENT_RUN_MAX);
      segmenter.Run(run, count);
      // Progress is recorded only after a whole run has been written, so a stop at the checkpoint
      // never falls inside one.
      job->current = WjPos(source);
      if (WorkJobCheckpoint(w)) break;
      continue;
    }
    // Reading that does not move would repeat forever.
    if (after == at) break;  // the end of the text
    CopyBytes(source, out, at, after);
  }
  // Reached after a stop too, so the handles are closed either way.
  CiCloseCached(&lookup.tree);
  if (lookup.data) fclose(lookup.data);
}

uint64_t SegmentHanziCommand(MtcJob *job, int autoMode, int forPinyin) {
  SegmentState state{autoMode, forPinyin, 0};
  // The state is a local of this function, so the job's own pointer is put back before returning.
  void *kept = job->state;
  job->state = &state;
  MtcRunJob(job, autoMode ? "Auto-segmenting..." : "Segmenting...", SegmentHanziJob);
  job->state = kept;
  if (job->output) ShowInvalidateW(job->output);
  // The silent mode returns its count without a message, because it wrote no Fix marks.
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
  // Only a range of more than 50 bytes moves on to a Fix mark.
  if (job->end - job->start > 50 && job->output && WjVindo(job->output)) FindNextFix(job->output);
  return state.ambiguities;
}
