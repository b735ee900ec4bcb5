// SPDX-License-Identifier: GPL-3.0-or-later
// Generates the small-stroke pattern blocks (windows/ch_thick.cpp includes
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
// and of those the best; a pattern given fewer bytes than its best placement
// needs gets the best placement whose last 1 bit lies within them.  A few
// patterns were then tuned by eye for the smallest boxes; they replace the
// fitted ones (kTuned below).
//
// Layout of the output, per family f (0: B d, 1: n p, 2: N P, 3: the arcs
// c 2 3 4) and major extent 2..20 (index j = major - 2):
//   kSmallOffset[f][j]   byte offset of the major extent's patterns in the
//                        family's block;
//   kSmallBase[f][j]     the base pattern length in bytes (1..3);
//   kSmallRuns[f][j][4]  how many of the minor extents 2..20, in order,
//                        have patterns of base, base + 1, + 2 and + 3 bytes.
// Pattern lengths never fall from one minor extent to the next.  Left free,
// a pattern is as long as its last 1 bit needs (at most base + 3 bytes), at
// least the base length and at least the pattern of the minor extent before
// it.  The layout fixes some block sizes (kGroups below, which keep family
// 0's offsets at 0, 24, 49, 75, 103 ... 691); there the lengths are chosen,
// among all that give those sizes, so that the walks stray least from their
// curves.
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

// What a pattern costs: how far its walk strays from the curve (the mean
// squared distance of its pixels), and, to break ties, how many bytes its
// length lies from the length the pattern would take if it were free.
struct Cost {
  double fit = 0;
  int drift = 0;
};
bool operator<(const Cost &a, const Cost &b) {
  if (std::fabs(a.fit - b.fit) > 1e-9) return a.fit < b.fit;
  return a.drift < b.drift;
}
Cost operator+(const Cost &a, const Cost &b) { return {a.fit + b.fit, a.drift + b.drift}; }

struct Fit {
  double score = 1e300;
  std::vector<int> bits;
};

// The cubic of one box, sampled, with the distance of a pixel to it.
class Curve {
 public:
  Curve(int family, int u, int v) : family_(family), u_(u), v_(v) {
    double c[2], d[2];
    Controls(family, u, v, c, d);
    for (int i = 0; i <= kCurveSamples; i++) {
      double t = (double)i / kCurveSamples, s = 1 - t;
      double b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
      // Pixel centres: the curve is compared half a pixel down.
      points_.push_back({b1 * c[0] + b2 * c[1] + b3 * u, b1 * d[0] + b2 * d[1] + b3 * v + 0.5});
    }
  }

  // The placement of diagonals whose walk keeps closest to the curve, with
  // every 1 bit among the first `maxBits` bits (trailing bits read as 0).
  Fit Best(int maxBits) {
    bool hfirst = HorizontalFirst(family_);
    Fit best;
    for (int k = 0; k <= std::min({u_, v_, maxBits}); k++) {
      int steps = u_ + v_ - k, first = (hfirst ? u_ : v_) - k;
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
          for (int bit = 0; bit < (i < maxBits ? 2 : 1); bit++) {
            int d2 = diag + bit;
            if (d2 > k || i + 1 - d2 > steps - k) continue;
            int x, y;
            at(i + 1, d2, &x, &y);
            double s = now[diag].score + Distance(x, y);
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
    return best;
  }

 private:
  double Distance(int x, int y) {
    auto key = std::make_pair(x, y);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    double best = 1e300;
    for (const auto &p : points_)
      best = std::min(best, (x - p.first) * (x - p.first) + (y - p.second) * (y - p.second));
    cache_[key] = best;
    return best;
  }

  int family_, u_, v_;
  std::vector<std::pair<double, double>> points_;
  std::map<std::pair<int, int>, double> cache_;
};

std::vector<uint8_t> Encode(const std::vector<int> &bits) {
  int last = -1;
  for (int i = 0; i < (int)bits.size(); i++)
    if (bits[i]) last = i;
  std::vector<uint8_t> out(std::max(1, last / 8 + 1), 0);
  for (int i = 0; i <= last; i++)
    if (bits[i]) out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
  return out;
}

const Tuned *FindTuned(int family, int major, int minor) {
  for (const Tuned &t : kTuned)
    if (t.family == family && t.major == major && t.minor == minor) return &t;
  return nullptr;
}

constexpr double kNever = 1e300;

// One major extent of one family: every minor extent's pattern fitted into
// each of the four lengths the layout allows, and for every block size the
// cheapest choice of lengths (non-decreasing over the minor extents, as the
// runs make them).
struct Major {
  int base = 1;
  // [minor index][extra bytes over the base]
  std::vector<uint8_t> pattern[kExtents][4];
  Cost cost[kExtents][4];
  // [extra bytes over 19 x base]: the cheapest lengths for that block size
  Cost block[kExtents * 3 + 1];
  std::vector<int> lengths[kExtents * 3 + 1];
};

void FitMajor(int f, int major, Major *out) {
  int base = out->base = BaseLength(f, major);
  int natural = base;  // the length each pattern takes when the block is free
  for (int m = 0; m < kExtents; m++) {
    int minor = m + kMin;
    const Tuned *tuned = FindTuned(f, major, minor);
    Curve curve(f, major, minor);
    Fit free = curve.Best(1 << 20);
    int need = tuned ? (int)tuned->bytes.size() : (int)Encode(free.bits).size();
    natural = std::max(natural, std::min(need, base + 3));
    for (int r = 0; r < 4; r++) {
      int length = base + r;
      std::vector<uint8_t> p;
      double fit;
      if (tuned) {
        p = tuned->bytes;
        fit = (int)p.size() <= length ? 0 : kNever;
      } else {
        Fit within = length >= need ? free : curve.Best(length * 8);
        p = Encode(within.bits);
        fit = within.score;
      }
      p.resize(length, 0);
      out->pattern[m][r] = p;
      out->cost[m][r] = {fit, std::abs(length - natural)};
    }
  }
  // best[r][e]: the cheapest lengths for the minor extents so far, the last
  // of them base + r bytes long, e bytes over the base in all.
  constexpr int kE = kExtents * 3 + 1;
  struct Cell {
    bool ok = false;
    Cost cost;
    std::vector<int> lengths;
  };
  std::vector<std::vector<Cell>> best(4, std::vector<Cell>(kE));
  for (int r = 0; r < 4; r++)
    if (out->cost[0][r].fit < kNever) best[r][r] = {true, out->cost[0][r], {r}};
  for (int m = 1; m < kExtents; m++) {
    std::vector<std::vector<Cell>> next(4, std::vector<Cell>(kE));
    for (int r = 0; r < 4; r++)
      for (int e = 0; e < kE; e++) {
        if (!best[r][e].ok) continue;
        for (int r2 = r; r2 < 4; r2++) {
          if (out->cost[m][r2].fit >= kNever || e + r2 >= kE) continue;
          Cost c = best[r][e].cost + out->cost[m][r2];
          Cell &n = next[r2][e + r2];
          if (!n.ok || c < n.cost) {
            n = {true, c, best[r][e].lengths};
            n.lengths.push_back(r2);
          }
        }
      }
    best.swap(next);
  }
  for (int e = 0; e < kE; e++) {
    out->block[e] = {kNever, 0};
    for (int r = 0; r < 4; r++)
      if (best[r][e].ok && best[r][e].cost < out->block[e]) {
        out->block[e] = best[r][e].cost;
        out->lengths[e] = best[r][e].lengths;
      }
  }
}

// Block sizes the layout keeps fixed: the majors first..last of a family
// together take `bytes` bytes.  Family 0's give the offsets 0, 24, 49, 75,
// 103 for the majors 2..6 and 691 for the major 20.  Majors in no group take the block size that
// fits their curves best.
struct Group {
  int family, first, last, bytes;
};
const Group kGroups[] = {
    {0, 2, 2, 24}, {0, 3, 3, 25}, {0, 4, 4, 26}, {0, 5, 5, 28}, {0, 6, 19, 588},
};

// Chooses the extra bytes (over 19 x base) of each major in [first, last]
// so that they add up to `extra` at the least cost; false when none can.
bool ShareBytes(const std::vector<Major> &majors, int first, int last, int extra, std::vector<int> *out) {
  constexpr int kE = kExtents * 3 + 1;
  int count = last - first + 1, top = count * (kE - 1);
  if (extra < 0 || extra > top) return false;
  // best[i][t]: the least cost of majors first..first+i-1 taking t bytes
  std::vector<std::vector<Cost>> best(count + 1, std::vector<Cost>(top + 1, Cost{kNever, 0}));
  std::vector<std::vector<int>> choice(count + 1, std::vector<int>(top + 1, -1));
  best[0][0] = {};
  for (int i = 0; i < count; i++) {
    const Major &mj = majors[first - kMin + i];
    for (int t = 0; t <= top; t++) {
      if (best[i][t].fit >= kNever) continue;
      for (int e = 0; e < kE && t + e <= top; e++) {
        if (mj.block[e].fit >= kNever) continue;
        Cost c = best[i][t] + mj.block[e];
        if (c < best[i + 1][t + e]) best[i + 1][t + e] = c, choice[i + 1][t + e] = e;
      }
    }
  }
  if (best[count][extra].fit >= kNever) return false;
  out->assign(count, 0);
  for (int i = count, t = extra; i > 0; i--) {
    (*out)[i - 1] = choice[i][t];
    t -= choice[i][t];
  }
  return true;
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
    std::vector<Major> majors(kExtents);
    for (int major = kMin; major <= kMax; major++) FitMajor(f, major, &majors[major - kMin]);
    // extra bytes per major: fixed by a group, else the best fit's
    std::vector<int> extra(kExtents, -1);
    for (const Group &g : kGroups) {
      if (g.family != f) continue;
      int over = g.bytes;
      for (int major = g.first; major <= g.last; major++) over -= kExtents * majors[major - kMin].base;
      std::vector<int> share;
      if (!ShareBytes(majors, g.first, g.last, over, &share)) {
        fprintf(stderr, "gen_smallstroke: family %d cannot fit majors %d..%d into %d bytes\n", f, g.first,
                g.last, g.bytes);
        return 1;
      }
      for (int i = 0; i < (int)share.size(); i++) extra[g.first - kMin + i] = share[i];
    }
    for (int j = 0; j < kExtents; j++) {
      Major &mj = majors[j];
      if (extra[j] < 0) {
        extra[j] = 0;
        for (int e = 1; e <= kExtents * 3; e++)
          if (mj.block[e] < mj.block[extra[j]]) extra[j] = e;
      }
      offsets[f][j] = (int)blocks[f].size();
      bases[f][j] = mj.base;
      memset(runs[f][j], 0, sizeof runs[f][j]);
      const std::vector<int> &lengths = mj.lengths[extra[j]];
      for (int m = 0; m < kExtents; m++) {
        const std::vector<uint8_t> &p = mj.pattern[m][lengths[m]];
        runs[f][j][lengths[m]]++;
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
