// SPDX-License-Identifier: GPL-3.0-or-later
// How far the pinyin copy's readings agree with an independent reading of
// the same text: npm pinyin-pro (MIT, fetched by scripts/fetch-bench-peers.sh
// into build/bench-peers, never by a test) run by node in a child process.
// Both sides give one reading for each hanzi of the source, lower case,
// tone marked ("" where a side gives none), compared hanzi by hanzi.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_xform.h"
#include "documents/tests/mtc_text.h"
#include "documents/tests/review_file.h"

// The unpacked pinyin-pro: $KV_PINYIN_REFERENCE, else the folder
// scripts/fetch-bench-peers.sh fills by default.
inline std::string PinyinReferencePackage() {
  if (const char *p = getenv("KV_PINYIN_REFERENCE")) return p;
  return std::string(KV_SOURCE_DIR) + "/build/bench-peers/pinyin-pro-3.29.4/package";
}

inline std::vector<uint32_t> PinyinAgreementCodePoints(const std::string &text) {
  std::vector<uint32_t> out;
  for (const char *p = text.c_str(); *p;) {
    int c = Utf8Next(&p);
    out.push_back(c > 0 ? uint32_t(c) : 0xFFFD);
  }
  return out;
}

// A syllable in one spelling: read as pinyin and written again, lower case,
// the neutral tone unmarked; the text itself when it does not read.
inline std::string PinyinAgreementSyllable(const std::string &text) {
  int length = 0;
  PinyinCode code = PinyinParse(text.c_str(), &length, 0, nullptr);
  char out[PINYIN_SYLLABLE_BUF];
  if (!code || length != int(text.size())) return text;
  if (PinyinTone(code) > 4) code = PinyinCode(PinyinToneless(code));
  if (PinyinSyllableToText(out, code) != KV_OK) return text;
  return out;
}

// The reference's reading of every code point of the text ("" for all but
// hanzi it reads), its default reading without tone sandhi, run over the
// whole text at once; empty when node or the package did not run.
inline std::vector<std::string> PinyinReferenceReadings(const std::string &text,
                                                        const std::string &package = PinyinReferencePackage()) {
  std::vector<std::string> readings;
  char textPath[] = "/tmp/kvpytextXXXXXX", outPath[] = "/tmp/kvpyoutXXXXXX";
  int textFd = mkstemp(textPath), outFd = mkstemp(outPath);
  if (textFd >= 0) close(textFd);
  if (outFd >= 0) close(outFd);
  if (textFd >= 0 && outFd >= 0) {
    std::ofstream(textPath, std::ios::binary) << text;
    std::string command =
        "node -e \"const { pinyin } = require(process.argv[1]); const fs = require('fs');\n"
        "const t = fs.readFileSync(process.argv[2], 'utf8');\n"
        "const r = pinyin(t, { type: 'all', toneSandhi: false });\n"
        "fs.writeFileSync(process.argv[3], r.map(x => x.isZh ? x.pinyin : '').join('\\n') + '\\n');\" '" +
        package + "' " + textPath + " " + outPath;
    if (system(command.c_str()) == 0) {
      std::ifstream in(outPath, std::ios::binary);
      for (std::string line; std::getline(in, line);) readings.push_back(line.empty() ? line : PinyinAgreementSyllable(line));
    }
  }
  if (textFd >= 0) unlink(textPath);
  if (outFd >= 0) unlink(outPath);
  return readings;
}

// The pinyin copy in its best-guess mode (one reading a word, segmented
// silently), as stacks: "{characters|pinyin}" a word.
inline std::string PinyinCopyStacks(const std::string &text) {
  PinyinCopySetMode(1);
  std::string copy = TextThroughJob(text, [](MtcJob *job) { MakePinyinCopyAsk(job, 1, 0); });
  PinyinCopySetMode(0);
  return copy;
}

// Our reading of every code point of the source, read from its stacks copy,
// with the word each hanzi was read in; false when the copy's hanzi are not
// the source's in order.
struct OurReadings {
  std::vector<std::string> reading, word;
};

inline bool PinyinCopyReadings(const std::vector<uint32_t> &source, const std::string &copy, OurReadings *out) {
  out->reading.assign(source.size(), "");
  out->word.assign(source.size(), "");
  size_t at = 0;  // the next source code point
  auto nextHanzi = [&](uint32_t c) {
    while (at < source.size() && !UniIsHanzi(source[at])) at++;
    if (at >= source.size() || source[at] != c) return false;
    return true;
  };
  const char *p = copy.c_str();
  while (*p) {
    if (*p == '{') {
      const char *bar = strchr(p, '|'), *close = bar ? strchr(bar, '}') : nullptr;
      const char *line = strchr(p, '\n');
      if (bar && close && (!line || close < line)) {
        std::string chars(p + 1, bar), pinyin(bar + 1, close);
        std::vector<uint32_t> cps = PinyinAgreementCodePoints(chars);
        bool hanzi = !cps.empty();
        for (uint32_t c : cps) hanzi = hanzi && UniIsHanzi(c);
        if (hanzi) {
          std::vector<int> ints(cps.begin(), cps.end());
          std::vector<PinyinCode> codes(cps.size() + 1);
          int n = PinyinSplitSyllables(pinyin.c_str(), codes.data(), int(cps.size()), nullptr, ints.data(), nullptr);
          for (size_t k = 0; k < cps.size(); k++) {
            if (!nextHanzi(cps[k])) return false;
            char text[PINYIN_SYLLABLE_BUF] = "";
            PinyinCode code = codes[k];
            if (PinyinTone(code) > 4) code = PinyinCode(PinyinToneless(code));
            if (n == int(cps.size()) && PinyinSyllableToText(text, code) == KV_OK) out->reading[at] = text;
            out->word[at] = chars;
            at++;
          }
          p = close + 1;
          continue;
        }
      }
    }
    int c = Utf8Next(&p);
    if (c > 0 && UniIsHanzi(uint32_t(c))) {  // written without a reading
      if (!nextHanzi(uint32_t(c))) return false;
      at++;
    }
  }
  while (at < source.size() && !UniIsHanzi(source[at])) at++;
  return at == source.size();
}

// Hanzi compared: both sides read it; same: the readings are equal.
struct ReadingAgreement {
  long hanzi = 0, compared = 0, same = 0;
  double Share() const { return compared ? double(same) / double(compared) : 0; }
};

inline ReadingAgreement CompareReadings(const std::vector<uint32_t> &source, const OurReadings &ours,
                                        const std::vector<std::string> &theirs, size_t from = 0,
                                        size_t to = size_t(-1)) {
  ReadingAgreement a;
  for (size_t i = from; i < source.size() && i < to && i < theirs.size(); i++) {
    if (!UniIsHanzi(source[i])) continue;
    a.hanzi++;
    if (ours.reading[i].empty() || theirs[i].empty()) continue;
    a.compared++;
    a.same += ours.reading[i] == theirs[i];
  }
  return a;
}

inline std::string PinyinAgreementUtf8(const uint32_t *c, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    char b[UTF8_MAX_BYTES + 1] = {};
    Utf8EncodeZ(c[i], b);
    s += b;
  }
  return s;
}

// The source around a place on its line: up to `around` code points a side.
inline std::string PinyinAgreementAround(const std::vector<uint32_t> &source, size_t at, size_t around) {
  size_t from = at, to = at + 1;
  while (from > 0 && at - from < around && source[from - 1] != '\n') from--;
  while (to < source.size() && to - at - 1 < around && source[to] != '\n') to++;
  return PinyinAgreementUtf8(source.data() + from, to - from);
}

// One place where the two readings differ.
struct ReadingDifference {
  size_t at;
  std::string hanzi, word, reference, ours;
};

inline std::vector<ReadingDifference> ReadingDifferences(const std::vector<uint32_t> &source, const OurReadings &ours,
                                                         const std::vector<std::string> &theirs) {
  std::vector<ReadingDifference> out;
  for (size_t i = 0; i < source.size() && i < theirs.size(); i++) {
    if (!UniIsHanzi(source[i]) || ours.reading[i].empty() || theirs[i].empty() || ours.reading[i] == theirs[i]) continue;
    out.push_back({i, PinyinAgreementUtf8(&source[i], 1), ours.word[i], theirs[i], ours.reading[i]});
  }
  return out;
}

// The reviewed differences: one line a kind of place,
// "word<TAB>hanzi<TAB>reference<TAB>ours<TAB>verdict<TAB>context<TAB>why",
// the word as the copy read it (its suffix included), the verdict
// ours-right, reference-right or both-acceptable; the context, when not
// empty, the source text the line was judged in (it holds the word); a
// line with a context is taken before one without.
struct PinyinReviewLine {
  std::string word, hanzi, reference, ours, verdict, context, why;
  size_t met = 0;
};

struct PinyinReview {
  std::vector<PinyinReviewLine> lines;
  std::vector<std::string> faults;  // lines that cannot be read
  bool Load(const std::string &path) {
    return LoadReviewFile(path, &lines, &faults, [](const std::vector<std::string> &f, PinyinReviewLine *r) {
      if (f.size() != 7) return false;
      *r = {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
      bool known = r->verdict == "ours-right" || r->verdict == "reference-right" || r->verdict == "both-acceptable";
      return known && r->word.find(r->hanzi) != std::string::npos && !r->why.empty() && r->reference != r->ours &&
             (r->context.empty() || r->context.find(r->word) != std::string::npos);
    });
  }
  // A line whose context holds the place settles it before a line
  // without one, which judges the places no context names.
  PinyinReviewLine *Find(const std::vector<uint32_t> &source, const ReadingDifference &d) {
    PinyinReviewLine *anywhere = nullptr;
    for (PinyinReviewLine &r : lines) {
      if (r.word != d.word || r.hanzi != d.hanzi || r.reference != d.reference || r.ours != d.ours) continue;
      if (r.context.empty()) {
        if (!anywhere) anywhere = &r;
        continue;
      }
      std::vector<uint32_t> c = PinyinAgreementCodePoints(r.context);
      for (size_t j = 0; j < c.size(); j++) {
        if (j > d.at || d.at - j + c.size() > source.size()) continue;
        if (std::equal(c.begin(), c.end(), source.begin() + long(d.at - j))) return &r;
      }
    }
    return anywhere;
  }
};
