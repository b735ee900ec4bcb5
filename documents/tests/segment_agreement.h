// SPDX-License-Identifier: GPL-3.0-or-later
// How far a division of a text agrees with python3-jieba's: the word
// boundaries between two hanzi standing next to each other, counted by the
// index of the hanzi after the boundary, compared as precision, recall and
// F1, over the whole text or over a range of its hanzi.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_utf8.h"

inline bool SegmentAgreementHanzi(int c) { return c > 0 && UniIsHanzi(uint32_t(c)); }

// From a division as segmentation writes it (" | " between the words of a
// run, a "|" before it all) ...
inline std::vector<long> DivisionBoundaries(const std::string &divided) {
  std::vector<long> out;
  const char *p = divided.c_str();
  if (*p == '|') p++;
  long hanzi = 0;
  int previous = 0;
  while (*p) {
    if (SegmentAgreementHanzi(previous) && strncmp(p, " | ", 3) == 0) {
      const char *q = p + 3;
      if (SegmentAgreementHanzi(Utf8Next(&q))) {
        out.push_back(hanzi);
        p += 3;
        continue;
      }
    }
    previous = Utf8Next(&p);
    hanzi += SegmentAgreementHanzi(previous);
  }
  return out;
}

// ... and from a list of words.
inline std::vector<long> WordBoundaries(const std::vector<std::string> &words) {
  std::vector<long> out;
  long hanzi = 0;
  int previous = 0;
  for (const std::string &word : words) {
    const char *p = word.c_str();
    bool first = true;
    while (*p) {
      int c = Utf8Next(&p);
      if (first && SegmentAgreementHanzi(previous) && SegmentAgreementHanzi(c)) out.push_back(hanzi);
      first = false;
      hanzi += SegmentAgreementHanzi(c);
      previous = c;
    }
  }
  return out;
}

// The hanzi of the text, for dividing it into parts by hanzi index.
inline long HanziCount(const std::string &text) {
  long n = 0;
  for (const char *p = text.c_str(); *p;) n += SegmentAgreementHanzi(Utf8Next(&p));
  return n;
}

struct BoundaryAgreement {
  size_t ours = 0, theirs = 0, both = 0;
  double Precision() const { return ours ? double(both) / double(ours) : 0; }
  double Recall() const { return theirs ? double(both) / double(theirs) : 0; }
  double F1() const {
    double p = Precision(), r = Recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
  }
};

// Over the boundaries before the hanzi from..to-1 (to < 0: to the end).
inline BoundaryAgreement CompareBoundaries(const std::vector<long> &ours, const std::vector<long> &theirs, long from = 0,
                                           long to = -1) {
  auto in = [&](const std::vector<long> &all) {
    std::vector<long> part;
    for (long b : all)
      if (b >= from && (to < 0 || b < to)) part.push_back(b);
    return part;
  };
  std::vector<long> a = in(ours), b = in(theirs), both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return {a.size(), b.size(), both.size()};
}

// jieba.cut over the text in a python3 child process (after
// jieba.initialize()), in its default mode (hmm) or with HMM=False: its
// words in order (cut a second time, outside the time); *seconds (may be
// NULL) the time of the first cut alone, its words only counted; -1 when
// jieba did not run (then no words).
inline std::vector<std::string> JiebaWords(const std::string &text, bool hmm, double *seconds = nullptr) {
  if (seconds) *seconds = -1;
  char textPath[] = "/tmp/kvsegtextXXXXXX", wordsPath[] = "/tmp/kvsegwordsXXXXXX";
  int textFd = mkstemp(textPath), wordsFd = mkstemp(wordsPath);
  if (textFd >= 0) close(textFd);
  if (wordsFd >= 0) close(wordsFd);
  std::vector<std::string> words;
  if (textFd >= 0 && wordsFd >= 0) {
    std::ofstream(textPath, std::ios::binary) << text;
    // The words are written with U+001F between them.
    std::string command = std::string(
                              "/usr/bin/python3 -c \"import sys, time, jieba\n"
                              "jieba.setLogLevel(60)\n"
                              "jieba.initialize()\n"
                              "t = open(sys.argv[1], encoding='utf-8').read()\n"
                              "h = ") +
                          (hmm ? "True" : "False") +
                          "\n"
                          "s = time.perf_counter()\n"
                          "n = sum(1 for _ in jieba.cut(t, HMM=h))\n"
                          "print(time.perf_counter() - s)\n"
                          "open(sys.argv[2], 'w', encoding='utf-8').write(chr(31).join(jieba.cut(t, HMM=h)))\" " +
                          textPath + " " + wordsPath;
    FILE *pipe = popen(command.c_str(), "r");
    double took = -1;
    if (pipe) {
      if (fscanf(pipe, "%lf", &took) != 1) took = -1;
      if (pclose(pipe) != 0) took = -1;
    }
    if (took >= 0) {
      std::ifstream in(wordsPath, std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      std::string s = all.str();
      for (size_t from = 0; from <= s.size();) {
        size_t to = s.find('\x1F', from);
        if (to == std::string::npos) to = s.size();
        words.push_back(s.substr(from, to - from));
        from = to + 1;
      }
      if (seconds) *seconds = took;
    }
  }
  if (textFd >= 0) unlink(textPath);
  if (wordsFd >= 0) unlink(wordsPath);
  return words;
}
