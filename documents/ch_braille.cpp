// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_braille.h"

#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "documents/ch_pinyintone.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

// North American Braille ASCII: the character of pattern U+2800 + i at i.
const char kBrailleAscii[] = " A1B'K2L@CIF/MSP\"E3H9O6R^DJG>NTQ,*5<-U8V.%[$+X!&;:4\\0Z7(_?W]#Y)=";
// 64 patterns and the closing NUL; a character lost or added would shift the patterns after it.
static_assert(sizeof kBrailleAscii == 65);

// A cell from its raised dots written as digits ("1345").
uint32_t Cell(const char *dots) {
  // Dot n sets bit n - 1, so "1345" gives 1 + 4 + 8 + 16 = 0x1D and the cell U+281D. An empty
  // string gives the blank cell U+2800.
  uint32_t bits = 0;
  for (const char *d = dots; *d; d++) bits |= 1u << (*d - '1');
  return 0x2800 + bits;
}

struct Initial {
  const char *letters;
  const char *dots;
};
// The first match is taken, so "ch", "sh" and "zh" must stand before "c", "s" and "z". Some
// initials share a cell: g and j are both 1245, h and x both 125.
const Initial kInitials[] = {
    {"ch", "12345"}, {"sh", "156"}, {"zh", "34"},  {"b", "12"},  {"c", "14"},   {"d", "145"}, {"f", "124"},
    {"g", "1245"},   {"h", "125"},  {"j", "1245"}, {"k", "13"},  {"l", "123"},  {"m", "134"}, {"n", "1345"},
    {"p", "1234"},   {"q", "13"},   {"r", "245"},  {"s", "234"}, {"t", "2345"}, {"x", "125"}, {"z", "1356"},
};

struct Final {
  const char *letters;
  const char *dots;
};
// Searched from the top with the first match taken, so "ang" must come before "an", and "an"
// before "a". The spellings with w and y repeat cells of the others: "wang" is written as "uang",
// "ying" as "ing".
const Final kFinals[] = {
    {"ai", "246"},     {"ang", "236"},    {"an", "1236"},   {"ao", "235"},     {"a", "35"},      {"ei", "2346"},
    {"eng", "3456"},   {"en", "356"},     {"er", "1235"},   {"e", "26"},       {"iang", "1346"}, {"ian", "146"},
    {"iao", "345"},    {"ia", "1246"},    {"ie", "15"},     {"ing", "16"},     {"in", "126"},    {"iong", "1456"},
    {"iu", "1256"},    {"i", "24"},       {"ong", "256"},   {"ou", "12356"},   {"o", "26"},      {"uai", "13456"},
    {"uang", "2356"},  {"uan", "12456"},  {"ua", "123456"}, {"ui", "2456"},    {"un", "25"},     {"uo", "135"},
    {"u", "136"},      {"van", "12346"},  {"ve", "23456"},  {"vn", "456"},     {"v", "346"},     {"wai", "13456"},
    {"wang", "2356"},  {"wan", "12456"},  {"wa", "123456"}, {"wei", "2456"},   {"weng", "256"},  {"wen", "25"},
    {"wo", "135"},     {"wu", "136"},     {"yang", "1346"}, {"yan", "146"},    {"yao", "345"},   {"ya", "1246"},
    {"ye", "15"},      {"ying", "16"},    {"yin", "126"},   {"yi", "24"},      {"yo", "26"},     {"yong", "1456"},
    {"you", "1256"},   {"yuan", "12346"}, {"yue", "23456"}, {"yun", "456"},    {"yu", "346"},
};
static_assert(sizeof kFinals / sizeof kFinals[0] == 59);

// Indexed by the tone digit; entry 0 only fills its place, since RunToCells looks up nothing but
// '1' to '4'.
const char *const kToneDots[] = {nullptr, "1", "2", "3", "23"};

// The source characters with a Braille sign of their own.
const char *PunctuationDots(uint32_t c, int *cells) {
  // Two code points written with the same cells, such as ',' and U+FF0C; a sign with only one code
  // point has it in both fields.
  struct Sign {
    uint32_t a, b;
    const char *dots;  // cells separated by spaces
  };
  static const Sign kSigns[] = {
      {'!', 0xFF01, "56 2"}, {'(', 0xFF08, "56 3"}, {')', 0xFF09, "6 23"}, {',', 0xFF0C, "5"},
      {0x2026, 0x2026, "5 5 5"}, {'-', 0xFF0D, "6 36"}, {'.', 0x3002, "5 23"}, {':', 0xFF1A, "25"},
      {';', 0xFF1B, "56"},   {'?', 0xFF1F, "5 3"},  {'[', 0xFF3B, "56 23"}, {']', 0xFF3D, "56 23"},
      {0xB7, 0xB7, "6 3"},
  };
  for (const Sign &s : kSigns)
    if (c == s.a || c == s.b) {
      *cells = 1;
      for (const char *p = s.dots; *p; p++) *cells += *p == ' ';
      return s.dots;
    }
  return nullptr;
}

void PutCell(std::string *out, uint32_t cell) {
  // Room for the longest UTF-8 form, four bytes, and the NUL.
  char bytes[5];
  Utf8EncodeZ(cell, bytes);
  *out += bytes;
}

void PutCells(std::string *out, const char *dots) {
  std::string one;
  // The loop has no condition of its own because the NUL must still write the cell collected
  // before it: "56 2" writes 56 at the space and 2 at the NUL.
  for (const char *p = dots;; p++) {
    if (*p == ' ' || *p == '\0') {
      PutCell(out, Cell(one.c_str()));
      one.clear();
      if (!*p) break;
    } else {
      one += *p;
    }
  }
}

// The letters must be lowercase, since only the text is folded: bit 0x20 turns 'A' (0x41) into 'a'
// (0x61). Empty letters match, which RunToCells relies on when it compares the final "v" without
// its first letter.
bool StartsWith(const std::string &text, size_t at, const char *letters) {
  size_t n = strlen(letters);
  if (at + n > text.size()) return false;
  for (size_t i = 0; i < n; i++)
    if ((text[at + i] | 0x20) != letters[i]) return false;
  return true;
}

// ASCII only, so the bytes of a longer UTF-8 character are never taken for pinyin.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The counter belongs to the job, not to the run: through it a number that ends one run affects a
// space read later.
struct BrailleRun {
  bool pinyinMode;
  int *numberCounter;
  std::string *out;
};

// A run of letters with tone digits as cells.
void RunToCells(const std::string &run, const BrailleRun &r) {
  std::string *out = r.out;
  // True once a plain letter or digit has been written, so that the next syllable is set off by a
  // blank cell.
  bool needsBlank = false;
  size_t i = 0;
  while (i < run.size()) {
    // Tries to read one syllable. If no final fits, nothing has been written and i has not moved,
    // so the letter falls through to the plain branch.
    if (r.pinyinMode && IsLetter(run[i])) {
      const Initial *initial = nullptr;
      for (const Initial &in : kInitials)
        if (StartsWith(run, i, in.letters)) {
          initial = &in;
          break;
        }
      size_t after = i + (initial ? strlen(initial->letters) : 0);
      // A bare "de" is shortened to the cell of d. The letter check keeps "deng" and "dei" out of
      // this.
      if (initial && !strcmp(initial->letters, "d") && StartsWith(run, after, "e") &&
          !(after + 1 < run.size() && IsLetter(run[after + 1]))) {
        if (needsBlank) PutCell(out, 0x2800);
        PutCells(out, "145");
        needsBlank = false;
        i = after + 1;
        continue;
      }
      const Final *final = nullptr;
      size_t end = after;
      // After j, q and x a written u stands for ü, so only the finals in v are tried, with the u
      // in place of their v: "xue" takes "ve" and "juan" takes "van".
      bool umlaut = initial && strchr("jqx", initial->letters[0]) && !initial->letters[1] &&
                    StartsWith(run, after, "u");
      for (const Final &f : kFinals) {
        if (umlaut) {
          if (f.letters[0] != 'v') continue;
          if (StartsWith(run, after + 1, f.letters + 1)) {
            final = &f;
            end = after + strlen(f.letters);
            break;
          }
        } else if (StartsWith(run, after, f.letters)) {
          final = &f;
          end = after + strlen(f.letters);
          break;
        }
      }
      if (final) {
        std::string cells;
        if (initial) PutCells(&cells, initial->dots);
        // After these seven initials the i is not written: "shi4" is the cell of sh and then tone
        // 4, while "bi4" keeps its 24.
        bool noFinal = initial && !strcmp(final->letters, "i") &&
                       (!strcmp(initial->letters, "c") || !strcmp(initial->letters, "ch") ||
                        !strcmp(initial->letters, "r") || !strcmp(initial->letters, "s") ||
                        !strcmp(initial->letters, "sh") || !strcmp(initial->letters, "z") ||
                        !strcmp(initial->letters, "zh"));
        if (!noFinal) PutCells(&cells, final->dots);
        if (end < run.size() && run[end] >= '1' && run[end] <= '4') {
          PutCells(&cells, kToneDots[run[end] - '0']);
          end++;
        }
        if (needsBlank) PutCell(out, 0x2800);
        *out += cells;
        needsBlank = false;
        i = end;
        continue;
      }
    }
    // A plain character.
    char c = run[i];
    bool alnum = IsLetter(c) || (c >= '0' && c <= '9');
    // Only the first of several plain letters or digits gets the blank before it, and none is
    // needed at the start of the run.
    if (!needsBlank && alnum) {
      needsBlank = true;
      if (i > 0) PutCell(out, 0x2800);
    }
    if (c >= '0' && c <= '9') {
      // One number sign serves all the digits that follow. They use the cells of A to J, with 0 as
      // J: "10" is the sign, A, J.
      PutCells(out, "3456");
      for (; i < run.size() && run[i] >= '0' && run[i] <= '9'; i++)
        PutCell(out, BrailleAsciiCell(run[i] == '0' ? 'J' : static_cast<uint32_t>('A' + run[i] - '1')));
      PutCell(out, 0x2800);
      // The number has just written its own blank. The job takes one off the counter after this
      // run, which leaves 1 when the next character is read, so a space there adds no second
      // blank.
      if (i == run.size()) *r.numberCounter = 2;
      continue;
    }
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are copied singly, which keeps a UTF-8 character whole; turning them into
    // cells would break it.
    if (r.pinyinMode || u >= 0x80) *out += c;
    else PutCell(out, BrailleAsciiCell(u));
    i++;
  }
}

// Where a run handed to the tone converter ends (the middle dot as its
// Latin-1 byte).
const char kRunStops[] = ".,?!:;-\xB7()[] \n{}";

void PinyinToBrailleJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  bool stacks = MtcHasStack(job->source, job->start, job->end);
  // Without stacks the whole text is pinyin. With them the mode starts off and is on only between
  // a stack's '|' and its '}'; text outside goes through the ASCII cells.
  bool pinyinMode = !stacks;
  int numberCounter = 0;
  std::string out;
  while (job->current < job->end) {
    if (WorkJobCheckpoint(w)) break;
    uint32_t at = job->current;
    int c = MtcNextChar(job);
    if (c < 0) break;
    int cells = 0;
    // A '{' that opens no stack reaches the last branch and is copied as it is.
    if (stacks && c == '{' && !pinyinMode && MtcStackAtCurrent(job)) {
      // The stack's characters are dropped; its pinyin is read.
      while (job->current < job->end) {
        int d = MtcNextChar(job);
        if (d < 0 || d == '|') break;
      }
      pinyinMode = true;
    } else if (stacks && c == '}' && pinyinMode) {
      pinyinMode = false;
    } else if (c == ' ') {
      if (numberCounter == 0) PutCell(&out, 0x2800);
    } else if (c == '\n') {
      out += '\n';
    } else if (const char *dots = PunctuationDots(static_cast<uint32_t>(c), &cells)) {
      PutCells(&out, dots);
    } else if (c < 0x2000 && c != '{' && c != '}') {
      // The run up to the next stop, with tone marks as digits.
      std::string rest;
      // The run is read again from its first byte, because c has already been taken from the
      // source.
      WjSeek(job->source, at);
      while (WjPos(job->source) < job->end) {
        int b = WjGetc(job->source);
        if (b < 0 || b == '\n') break;
        rest += static_cast<char>(b);
        // The run ends at its first stop at the latest: reading on to the
        // line's end for every run would make long lines quadratic.
        if (b > 0 && b < 0x80 && strchr(kRunStops, b)) break;
      }
      size_t used = 0;
      std::string run = ToneMarksToDigitsText(rest, kRunStops, 0, 0, &used);
      // The converter took nothing, so this one character becomes the run; reading it again moves
      // past it, without which the loop would not advance.
      if (used == 0) {
        job->current = at;
        MtcNextChar(job);
        char bytes[5];
        Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
        run = bytes;
      } else {
        // Counts bytes of the source, not of the run, whose length changes when tone marks become
        // digits.
        job->current = at + static_cast<uint32_t>(used);
      }
      // ü is the v of the finals.
      for (size_t k; (k = run.find("\xC3\xBC")) != std::string::npos;) run.replace(k, 2, "v");
      for (size_t k; (k = run.find("\xC3\x9C")) != std::string::npos;) run.replace(k, 2, "V");
      RunToCells(run, BrailleRun{pinyinMode, &numberCounter, &out});
    } else {
      char bytes[5];
      Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
      out += bytes;
    }
    if (numberCounter > 0) numberCounter--;
    // Written out in portions, so that a long text is not held in memory twice.
    if (out.size() > 4096) {
      WjAppendBytes(job->output, out.data(), static_cast<uint32_t>(out.size()));
      out.clear();
    }
  }
  // Also reached when the checkpoint stops the job, so what was converted up to then is kept.
  if (!out.empty()) WjAppendBytes(job->output, out.data(), static_cast<uint32_t>(out.size()));
}

}  // namespace

uint32_t BrailleAsciiCell(uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') ch -= 32;
  // NUL must be turned away first: strchr would find the string's terminator at index 64 and give
  // U+2840. A character without a cell, such as '{', comes back unchanged.
  if (ch == 0 || ch > 0x7F) return ch;
  const char *at = strchr(kBrailleAscii, static_cast<int>(ch));
  return at ? 0x2800 + static_cast<uint32_t>(at - kBrailleAscii) : ch;
}

void PinyinToBraille(MtcJob *job) {
  MtcRunJob(job, "Converting Pinyin to Braille...", PinyinToBrailleJob);
  ShowInvalidateW(job->output);
}

void BrailleToAscii(MtcJob *job) {
  WjRevealCodes(job->output, OPT_SET);
  std::string out;
  unsigned long replaced = 0;
  for (int c; (c = MtcNextChar(job)) != -1;) {
    // Only the six-dot patterns have a letter: U+2801 gives 'A', while U+2840 and above are copied
    // unchanged like other text.
    if (c >= 0x2800 && c <= 0x283F) {
      out += kBrailleAscii[c - 0x2800];
      replaced++;
    } else {
      char bytes[5];
      Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
      out += bytes;
    }
  }
  if (!out.empty()) WjAppendBytes(job->output, out.data(), static_cast<uint32_t>(out.size()));
  ShowInvalidateW(job->output);
  if (!replaced)
    DialogMessage2("No Unicode Braille patterns were found to convert,", "so no change was made to the text.");
}
