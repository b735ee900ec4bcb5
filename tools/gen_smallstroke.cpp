// Generates the small-stroke pattern blocks (strokes/ch_thick.cpp includes
// the output): for each of the four families of curved segment letters and
// every box from 2 x 2 to 20 x 20 pixels, the pixel walk that follows the
// letter's cubic, written as a bit string of diagonal steps.
//
//   gen_smallstroke OUTPUT.inc
//
// The walker that reads a pattern (SmallStrokeBitmap) starts at the
// segment's start and makes major + minor - ones steps: a 1 bit is a
// diagonal step, a 0 bit a plain step along the walker's first axis while
// that axis has plain steps left (its extent minus ones), then along the
// other one; bits past the pattern's end read as 0.  So a pattern fixes
// where the diagonals fall; the order of the plain steps is the walker's.
//
// Each pattern is fitted to its cubic: for every count of diagonals the
// placement that keeps the walk's pixels closest to the curve (least mean
// squared distance, by dynamic programming over steps and diagonals so far),
// and of those the best.  A few patterns were then tuned by eye for the
// smallest boxes; they replace the fitted ones (kTuned below).
//
// Layout of the output, per family f (0: B d, 1: n p, 2: N P, 3: the arcs
// c 2 3 4) and major extent 2..20 (index j = major - 2):
//   kSmallOffset[f][j]   byte offset of the major extent's patterns in the
//                        family's block;
//   kSmallBase[f][j]     the base pattern length in bytes (1..3);
//   kSmallRuns[f][j][4]  how many of the minor extents 2..20, in order,
//                        have patterns of base, base + 1, + 2 and + 3 bytes.
// A pattern is as long as its last 1 bit needs, at least the base length and
// at least the pattern of the minor extent before it; most significant bit
// first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kMin = 2, kMax = 20, kExtents = kMax - kMin + 1;
constexpr int kCurveSamples = 400;

// The base lengths the layout keeps, per family and major extent: a family's
// patterns for a given major extent start at this length.
int BaseLength(int family, int major) {
  int j = major - kMin;
  switch (family) {
    case 0: return j < 7 ? 1 : j < 16 ? 2 : 3;
    case 1: return j < 15 ? 1 : 2;
    case 2: return 1;
    default: return j < 16 ? 1 : 2;
  }
}

// Patterns tuned by eye: family, major, minor and bytes.
struct Tuned {
  int family, major, minor;
  std::vector<uint8_t> bytes;
};
const Tuned kTuned[] = {
    {0, 2, 2, {0xC0}},  {0, 2, 3, {0xC0}},  {0, 2, 4, {0xA0}},        {0, 2, 5, {0xA0}},
    {0, 2, 6, {0x50}},  {0, 2, 7, {0x50}},  {0, 2, 8, {0x48}},        {0, 2, 9, {0x44}},
    {0, 2, 16, {0x20, 0x80}},
};

// The family's cubic from (0, 0) to (u, v), y down, in the walker's frame
// (right and down); the control points as the stroke output makes them for
// the family's first letter (d, n, N, and c from upper left to lower right).
void Controls(int family, double u, double v, double *cx, double *cy) {
  static const double rows[3][4] = {{80, 36, 124, 80}, {22, 62, 72, 106}, {0, 76, 24, 98}};
  if (family == 3) {
    cx[0] = 0, cy[0] = v / 2, cx[1] = u / 2, cy[1] = v;
    return;
  }
  const double *f = rows[family];
  cx[0] = f[0] * u / 128, cy[0] = f[1] * v / 128;
  cx[1] = f[2] * u / 128, cy[1] = f[3] * v / 128;
}

// Whether the family's walker takes its plain steps horizontally first (in
// the frame where the major extent is horizontal).
bool HorizontalFirst(int family) { return family == 0; }

struct Fit {
  double score = 1e300;
  std::vector<int> bits;
};

std::vector<int> FitPattern(int family, int u, int v) {
  double c[2], d[2];
  Controls(family, u, v, c, d);
  std::vector<std::pair<double, double>> curve;
  for (int i = 0; i <= kCurveSamples; i++) {
    double t = (double)i / kCurveSamples, s = 1 - t;
    double b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
    // Pixel centres: the curve is compared half a pixel down.
    curve.push_back({b1 * c[0] + b2 * c[1] + b3 * u, b1 * d[0] + b2 * d[1] + b3 * v + 0.5});
  }
  std::map<std::pair<int, int>, double> cache;
  auto cost = [&](int x, int y) {
    auto key = std::make_pair(x, y);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    double best = 1e300;
    for (const auto &p : curve)
      best = std::min(best, (x - p.first) * (x - p.first) + (y - p.second) * (y - p.second));
    cache[key] = best;
    return best;
  };
  bool hfirst = HorizontalFirst(family);
  Fit best;
  for (int k = 0; k <= std::min(u, v); k++) {
    int steps = u + v - k, first = (hfirst ? u : v) - k;
    auto at = [&](int i, int diag, int *x, int *y) {
      int plain = i - diag, a = std::min(plain, first), b = plain - a;
      *x = diag + (hfirst ? a : b);
      *y = diag + (hfirst ? b : a);
    };
    // by diagonals so far: the least cost and its bits
    std::vector<Fit> now(k + 1);
    now[0].score = 0;
    for (int i = 0; i < steps; i++) {
      std::vector<Fit> next(k + 1);
      for (int diag = 0; diag <= k; diag++) {
        if (now[diag].score >= 1e300) continue;
        for (int bit = 0; bit < 2; bit++) {
          int d2 = diag + bit;
          if (d2 > k || i + 1 - d2 > steps - k) continue;
          int x, y;
          at(i + 1, d2, &x, &y);
          double s = now[diag].score + cost(x, y);
          if (s < next[d2].score) {
            next[d2].score = s;
            next[d2].bits = now[diag].bits;
            next[d2].bits.push_back(bit);
          }
        }
      }
      now.swap(next);
    }
    if (now[k].score >= 1e300) continue;
    double mean = now[k].score / steps;
    if (mean < best.score - 1e-12) {
      best.score = mean;
      best.bits = now[k].bits;
    }
  }
  return best.bits;
}

std::vector<uint8_t> Encode(const std::vector<int> &bits) {
  int last = -1;
  for (int i = 0; i < (int)bits.size(); i++)
    if (bits[i]) last = i;
  std::vector<uint8_t> out(std::max(1, last / 8 + 1), 0);
  for (int i = 0; i <= last; i++)
    if (bits[i]) out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
  return out;
}

// Moves 1 bits that lie past `bytes` bytes back into it (to the latest free
// places), so the walk keeps its count of diagonals.
void FitInto(std::vector<uint8_t> *p, size_t bytes) {
  if (p->size() <= bytes) return;
  int ones = 0;
  for (size_t i = bytes; i < p->size(); i++)
    for (int b = 0; b < 8; b++) ones += ((*p)[i] >> b) & 1;
  p->resize(bytes);
  for (int i = (int)bytes * 8 - 1; i >= 0 && ones > 0; i--)
    if (!((*p)[i / 8] & (0x80 >> (i % 8)))) {
      (*p)[i / 8] |= (uint8_t)(0x80 >> (i % 8));
      ones--;
    }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gen_smallstroke OUTPUT.inc\n");
    return 2;
  }
  std::string text;
  char line[256];
  std::vector<uint8_t> blocks[4];
  int offsets[4][kExtents], bases[4][kExtents], runs[4][kExtents][4];
  for (int f = 0; f < 4; f++) {
    for (int major = kMin; major <= kMax; major++) {
      int j = major - kMin, base = BaseLength(f, major);
      offsets[f][j] = (int)blocks[f].size();
      bases[f][j] = base;
      memset(runs[f][j], 0, sizeof runs[f][j]);
      size_t previous = (size_t)base;
      for (int minor = kMin; minor <= kMax; minor++) {
        std::vector<uint8_t> p;
        bool tuned = false;
        for (const Tuned &t : kTuned)
          if (t.family == f && t.major == major && t.minor == minor) p = t.bytes, tuned = true;
        if (!tuned) p = Encode(FitPattern(f, major, minor));
        FitInto(&p, (size_t)base + 3);
        size_t length = std::max(p.size(), previous);
        p.resize(length, 0);
        previous = length;
        runs[f][j][length - base]++;
        blocks[f].insert(blocks[f].end(), p.begin(), p.end());
      }
    }
    if (blocks[f].size() > 0xFFFF) {
      fprintf(stderr, "gen_smallstroke: family %d's block passes 16-bit offsets\n", f);
      return 1;
    }
  }
  text += "// Generated by tools/gen_smallstroke.cpp; do not edit.\n";
  text += "static const uint16_t kSmallOffset[4][19] = {\n";
  for (int f = 0; f < 4; f++) {
    text += "  {";
    for (int j = 0; j < kExtents; j++) snprintf(line, sizeof line, "%s%d", j ? ", " : "", offsets[f][j]), text += line;
    text += "},\n";
  }
  text += "};\nstatic const uint8_t kSmallBase[4][19] = {\n";
  for (int f = 0; f < 4; f++) {
    text += "  {";
    for (int j = 0; j < kExtents; j++) snprintf(line, sizeof line, "%s%d", j ? ", " : "", bases[f][j]), text += line;
    text += "},\n";
  }
  text += "};\nstatic const uint8_t kSmallRuns[4][19][4] = {\n";
  for (int f = 0; f < 4; f++) {
    text += "  {";
    for (int j = 0; j < kExtents; j++) {
      snprintf(line, sizeof line, "%s{%d, %d, %d, %d}", j ? ", " : "", runs[f][j][0], runs[f][j][1],
               runs[f][j][2], runs[f][j][3]);
      text += line;
    }
    text += "},\n";
  }
  text += "};\n";
  for (int f = 0; f < 4; f++) {
    snprintf(line, sizeof line, "static const uint8_t kSmallPattern%d[%zu] = {", f, blocks[f].size());
    text += line;
    for (size_t i = 0; i < blocks[f].size(); i++) {
      snprintf(line, sizeof line, "%s0x%02X", i % 16 ? ", " : (i ? ",\n  " : "\n  "), blocks[f][i]);
      text += line;
    }
    text += "};\n";
  }
  text += "static const uint8_t *const kSmallPatterns[4] = {kSmallPattern0, kSmallPattern1, "
          "kSmallPattern2, kSmallPattern3};\n";
  std::string temp = std::string(argv[1]) + ".tmp";
  FILE *out = fopen(temp.c_str(), "w");
  if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
    fprintf(stderr, "gen_smallstroke: cannot write %s\n", temp.c_str());
    return 1;
  }
  if (rename(temp.c_str(), argv[1]) != 0) {
    fprintf(stderr, "gen_smallstroke: cannot rename %s\n", temp.c_str());
    return 1;
  }
  return 0;
}
