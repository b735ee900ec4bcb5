// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy's readings of polyphonic characters, measured on a set
// no one here wrote: the dev split of the CPP polyphone data set (9,893
// sentences of Chinese Wikipedia, one polyphonic character marked in each
// by two U+2581 marks, its reading in numbered pinyin on the same line of
// dev.lb; Apache-2.0, read where it lies, never committed).  Each sentence
// is segmented silently and copied as stacks, once with one reading a word
// and once normally (every reading of a doubtful word in a "Fix:" marker).
// Printed: the share of marked characters the single-reading copy reads
// right, and of the normal copy's the share marked and the share wrong
// without a marker; the single-reading copy's misses by kind (the
// character alone or in a word, the model right or wrong there: where the
// work is, not what to fit); then the time of the normal copy of 2 MB of
// prose (fortunes-zh, as pinyincopy_bench), segmented beforehand.  The set
// is for measuring only: nothing in the program is fitted to it.
//
//   polyphone_bench LIBRARY SETDIR [LIMIT]   (SETDIR holds dev.sent, dev.lb)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bench/bench_library.h"
#include "bench/bench_texts.h"
#include "core/ch_utf8.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_polymodel.h"
#include "documents/ch_fix.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/tests/mtc_text.h"

namespace {

struct Sentence {
  std::string text;   // the marks removed
  int target = 0;     // the marked character's place among the sentence's hanzi
  PinyinCode gold = 0;
  std::string label;
};

bool IsHan(int c) { return c > 0 && (UniIsHanzi(uint32_t(c)) || UniIsCompatIdeograph(uint32_t(c))); }

// "le5" as a code, tone 5 the neutral tone (0); 0 when it is no syllable.
PinyinCode Numbered(std::string label) {
  if (label.empty() || label.back() < '1' || label.back() > '5') return 0;
  int tone = label.back() == '5' ? 0 : label.back() - '0';
  label.pop_back();
  for (size_t k; (k = label.find("u:")) != std::string::npos;) label.replace(k, 2, "v");
  int length = 0;
  PinyinCode code = PinyinParseSyllableLen(label.c_str(), &length);
  if (!code || length != int(label.size())) return 0;
  return PinyinCode(PinyinToneless(code) | tone);
}

std::vector<Sentence> ReadSet(const std::string &folder) {
  std::ifstream sent(folder + "/dev.sent"), lb(folder + "/dev.lb");
  std::vector<Sentence> out;
  std::string line, label;
  const std::string mark = "\xE2\x96\x81";  // U+2581
  while (std::getline(sent, line) && std::getline(lb, label)) {
    Sentence s;
    size_t open = line.find(mark);
    size_t close = open == std::string::npos ? open : line.find(mark, open + 3);
    if (close == std::string::npos) continue;
    std::string before = line.substr(0, open);
    s.text = before + line.substr(open + 3, close - open - 3) + line.substr(close + 3);
    const char *p = before.c_str();
    while (*p) s.target += IsHan(Utf8Next(&p)) ? 1 : 0;
    s.label = label;
    s.gold = Numbered(label);
    if (s.gold) out.push_back(s);
  }
  return out;
}

// The reading a stacked copy gives the sentence's hanzi number `target`
// and whether a "Fix:" marker stands in its stack; false when the copy
// does not divide into its characters there.
bool ReadingOf(const std::string &copy, int target, PinyinCode *code, bool *marked, int *stack = nullptr) {
  int seen = 0;
  for (size_t at = 0; at < copy.size();) {
    if (copy[at] != '{') {
      const char *p = copy.c_str() + at;
      int c = Utf8Next(&p);
      seen += IsHan(c) ? 1 : 0;
      at = size_t(p - copy.c_str());
      continue;
    }
    size_t bar = copy.find('|', at), close = copy.find('}', at);
    if (bar == std::string::npos || close == std::string::npos || bar > close) return false;
    std::vector<int> chars;
    for (const char *p = copy.c_str() + at + 1; p < copy.c_str() + bar;) chars.push_back(Utf8Next(&p));
    if (target < seen + int(chars.size())) {
      std::string pinyin = copy.substr(bar + 1, close - bar - 1);
      *marked = pinyin.find(FIX_HEAD_UTF8) != std::string::npos;
      if (*marked) {  // the marker's first reading
        size_t first = pinyin.find(FIX_CHOICE_UTF8, pinyin.find(FIX_HEAD_UTF8) + strlen(FIX_HEAD_UTF8));
        size_t end = pinyin.find_first_of(";", first);
        size_t shut = pinyin.find(FIX_CLOSE_UTF8, first);
        if (first == std::string::npos) return false;
        first += strlen(FIX_CHOICE_UTF8);
        pinyin = pinyin.substr(first, std::min(end, shut) - first) + pinyin.substr(shut + strlen(FIX_CLOSE_UTF8));
      }
      PinyinCode codes[64];
      int n = int(chars.size());
      if (n > 64 || PinyinSplitSyllables(pinyin.c_str(), codes, n, nullptr, chars.data(), nullptr) != n) return false;
      *code = codes[target - seen];
      if (stack) *stack = n;
      return true;
    }
    seen += int(chars.size());
    at = close + 1;
  }
  return false;
}

// The neutral tone a word of the cidian gives (知识 zhīshi, 关系 guānxi,
// 弟弟 dìdi) where the set writes the syllable's own tone (shí, xì, dì).
bool NeutralForToned(PinyinCode a, PinyinCode gold) {
  return PinyinToneless(a) == PinyinToneless(gold) && (PinyinTone(a) == 0 || PinyinTone(a) == 7) &&
         PinyinTone(gold) != 0;
}

bool Same(PinyinCode a, PinyinCode gold) {
  auto tone = [](PinyinCode c) { return PinyinTone(c) == 7 ? 0 : PinyinTone(c); };
  return PinyinToneless(a) == PinyinToneless(gold) && tone(a) == tone(gold);
}

// Whether the model's answer is the set's reading.
bool ModelRight(const PolyGuess &g, PinyinCode gold) {
  int length = 0;
  const PinyinCode code = g.reading.empty() ? 0 : PinyinParse(g.reading.c_str(), &length, 0, nullptr);
  return code && length == int(g.reading.size()) && Same(code, gold);
}

// The model's own answer for the marked character, read alone.
PolyGuess ModelAnswer(const Sentence &s) {
  std::vector<uint32_t> chars;
  int place = -1, hanzi = 0;
  for (const char *p = s.text.c_str(); *p;) {
    int c = Utf8Next(&p);
    if (c == ' ') continue;
    if (IsHan(c) && hanzi++ == s.target) place = int(chars.size());
    chars.push_back(uint32_t(c));
  }
  std::vector<PolyGuess> guesses;
  if (const PolyModel *model = PolyModelOfDictionary()) model->Read(chars.data(), chars.size(), &guesses);
  return place >= 0 && size_t(place) < guesses.size() ? guesses[size_t(place)] : PolyGuess{};
}

}  // namespace

// Sentences from standard input, each shown with the model's answers and
// both copies (polyphone_bench LIBRARY -).
int Show(const char *library) {
  if (!BenchStartLibrary(library)) return 1;
  for (std::string line; std::getline(std::cin, line);) {
    std::vector<uint32_t> chars;
    for (const char *p = line.c_str(); *p;) chars.push_back(uint32_t(Utf8Next(&p)));
    std::vector<PolyGuess> guesses;
    if (const PolyModel *model = PolyModelOfDictionary()) model->Read(chars.data(), chars.size(), &guesses);
    printf("%s\n ", line.c_str());
    for (size_t k = 0; k < guesses.size(); k++)
      if (!guesses[k].reading.empty()) {
        char text[8];
        printf(" %.*s %s %.3f", Utf8Encode(chars[k], text), text, guesses[k].reading.c_str(), double(guesses[k].share));
      }
    std::string cut = TextThroughJob(line, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    PinyinCopySetMode(1);
    printf("\n  %s\n  %s\n", cut.c_str(), TextThroughJob(cut, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 0); }).c_str());
    PinyinCopySetMode(0);
    printf("  %s\n", TextThroughJob(cut, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 0); }).c_str());
  }
  TreeTerminate();
  BlwckTerminate();
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[2], "-") == 0) return Show(argv[1]);
  if (argc < 3 || !std::filesystem::exists(std::filesystem::path(argv[1]) / "K4DB" / "cidian.kivarotree") ||
      !std::filesystem::exists(std::filesystem::path(argv[2]) / "dev.sent")) {
    printf("polyphone_bench: give a full data library and the folder of dev.sent and dev.lb; nothing measured\n");
    return 0;
  }
  std::vector<Sentence> set = ReadSet(argv[2]);
  if (argc > 3 && size_t(atol(argv[3])) < set.size()) set.resize(size_t(atol(argv[3])));
  if (!BenchStartLibrary(argv[1])) return 1;
  const char *wrongFile = getenv("KV_POLYPHONE_WRONG");  // writes the single-reading copy's misses there
  FILE *wrong = wrongFile ? fopen(wrongFile, "w") : nullptr;
  const char *unmarkedFile = getenv("KV_POLYPHONE_UNMARKED");  // and the normal copy's misses without a marker
  // (each a line: the set's reading, the copy's, the model's and its share,
  // the character's place among the sentence's hanzi, the copy)
  FILE *unmarked = unmarkedFile ? fopen(unmarkedFile, "w") : nullptr;
  long right = 0, unread = 0, marked = 0, wrongUnmarked = 0, normalUnread = 0;
  long neutral = 0, neutralUnmarked = 0;  // of the misses, a word's neutral tone for the set's toned syllable
  // The single-reading copy's misses by where the character stands (alone,
  // or in a word of the cidian, its neutral tones aside) and by the model's
  // own answer there: right and sure (from 0.99 of its share), right and
  // less sure, or wrong.
  long kinds[2][3] = {};
  auto start = std::chrono::steady_clock::now();
  for (const Sentence &s : set) {
    std::string cut = TextThroughJob(s.text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    PinyinCopySetMode(1);
    std::string single = TextThroughJob(cut, [](MtcJob *job) { MakePinyinCopyCommand(job, 1, 0); });
    PinyinCopySetMode(0);
    std::string normal = TextThroughJob(cut, [](MtcJob *job) { MakePinyinCopyCommand(job, 1, 0); });
    PinyinCode code = 0;
    bool hasMarker = false;
    int stack = 0;
    if (!ReadingOf(single, s.target, &code, &hasMarker, &stack)) {
      unread++;
    } else if (Same(code, s.gold)) {
      right++;
    } else {
      const PolyGuess g = ModelAnswer(s);
      if (NeutralForToned(code, s.gold)) neutral++;
      else kinds[stack > 1][!ModelRight(g, s.gold) ? 2 : g.share >= 0.99f ? 0 : 1]++;
      if (wrong) {
        char text[PINYIN_SYLLABLE_BUF] = "?";
        PinyinSyllableToText(text, code);
        fprintf(wrong, "%s\t%s\t%s %.3f\t%d\t%s\n", s.label.c_str(), text, g.reading.c_str(), double(g.share),
                s.target, single.c_str());
      }
    }
    if (!ReadingOf(normal, s.target, &code, &hasMarker)) {
      normalUnread++;
    } else if (hasMarker) {
      marked++;
    } else if (!Same(code, s.gold)) {
      wrongUnmarked++;
      if (NeutralForToned(code, s.gold)) neutralUnmarked++;
      if (unmarked) {
        char text[PINYIN_SYLLABLE_BUF] = "?";
        PinyinSyllableToText(text, code);
        const PolyGuess g = ModelAnswer(s);  // with the model's own answer there, alone
        fprintf(unmarked, "%s\t%s\t%s %.3f\t%d\t%s\n", s.label.c_str(), text, g.reading.c_str(), double(g.share),
                s.target, normal.c_str());
      }
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (wrong) fclose(wrong);
  if (unmarked) fclose(unmarked);
  const double n = double(set.size());
  printf("polyphones: %zu sentences (%.1f s for both copies)\n", set.size(), seconds);
  printf("single-reading copy: right %.2f %% (%ld not found in the copy)\n", 100.0 * double(right) / n, unread);
  printf("normal copy: marked %.2f %%, wrong without a marker %.2f %% (%ld not found in the copy)\n",
         100.0 * double(marked) / n, 100.0 * double(wrongUnmarked) / n, normalUnread);
  printf("of the misses, a cidian word's neutral tone where the set gives the syllable's tone (知识 zhīshi for shí): "
         "single-reading %.2f %%, normal copy without a marker %.2f %%\n",
         100.0 * double(neutral) / n, 100.0 * double(neutralUnmarked) / n);
  for (int inWord = 0; inWord < 2; inWord++)
    printf("single-reading misses, the character %s: the model right from 0.99 %.2f %%, right below 0.99 %.2f %%, "
           "wrong too %.2f %%\n",
           inWord ? "in a word (neutral tones aside)" : "standing alone", 100.0 * double(kinds[inWord][0]) / n,
           100.0 * double(kinds[inWord][1]) / n, 100.0 * double(kinds[inWord][2]) / n);

  std::string prose = BenchFortunesProse(2000000);
  if (prose.empty()) {
    printf("no fortunes-zh texts (Debian fortunes-zh): the copy of 2 MB of prose is not timed\n");
  } else {
    std::string segmented = TextThroughJob(prose, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    PinyinCopySetMode(0);
    // The processor's time beside the clock's: the first moves less with
    // the machine's load (the model's sentences are read on every core).
    auto cpu = []() {
      rusage r{};
      getrusage(RUSAGE_SELF, &r);
      return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBegin = cpu();
    auto begin = std::chrono::steady_clock::now();
    std::string copy = TextThroughJob(segmented, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    double load[1] = {0};
    getloadavg(load, 1);
    printf("normal copy of %.2f MB of prose: %.2f s (processor %.2f s; load %.1f)\n", double(prose.size()) / 1e6, wall,
           cpu() - cpuBegin, load[0]);
  }
  TreeTerminate();
  BlwckTerminate();
  return 0;
}
