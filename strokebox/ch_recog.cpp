// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_recog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_zifreq.h"
#include "documents/ch_open.h"
#include "lookup/ch_bihuapage.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_show.h"

namespace {

int gIgnoreOrder = 0;
int gListMode = 0;
RecogCandidateSource gSource = nullptr;
// The candidates found listed under a stroke count their description does
// not have, each told once.
std::unordered_set<uint32_t> toldMismatches;

KVStatus Sink(RecogSink *sink, const float *xs, const float *ys, int last) {
  RecogStrokes *r = static_cast<RecogStrokes *>(sink->data);
  // Scores only grow: a candidate already past the bound (the best so far;
  // in list mode the last of a full list) only counts its remaining strokes,
  // so that a count that differs from its index entry is still seen.
  RecogStrokes *u = r->reference;
  if (u && r->score > u->score && r->strokeCount < RECOG_MAX_STROKES) {
    r->strokeCount++;
    return KV_OK;
  }
  return RecogStrokeFromCdl(r, xs, ys, last);
}

uint64_t LastPoint(const RecogStrokes *r, uint64_t stroke) {
  return r->firstPoint[stroke] + r->strokePoints[stroke] - 1;
}

// Movement by movement: each point relative to the one before it, the first
// relative to the previous stroke's last point.
void CompareOrdered(RecogStrokes *c, uint64_t b) {
  RecogStrokes *u = c->reference;
  if (c->strokePoints[b] != RECOG_CDL_POINTS) {
    static int stop = 0;
    ReportWarning("CompareOrderedStrokeWithPattern: wrong number of points", &stop);
    return;
  }
  uint64_t ub = b < u->strokeCount ? u->strokePoints[b] : 0;
  if (ub != RECOG_USER_POINTS && ub != RECOG_CDL_POINTS) {
    static int stop = 0;
    ReportWarning("CompareOrderedStrokeWithPattern: wrong number of points in pattern", &stop);
    return;
  }
  uint64_t stride = ub == RECOG_USER_POINTS ? 20 : 1;
  float pcx = 0, pcy = 0, pux = 0, puy = 0;
  if (b > 0) {
    pcx = c->x[LastPoint(c, b - 1)];
    pcy = c->y[LastPoint(c, b - 1)];
    pux = u->x[LastPoint(u, b - 1)];
    puy = u->y[LastPoint(u, b - 1)];
  }
  for (uint64_t i = 0; i < RECOG_CDL_POINTS; i++) {
    uint64_t ci = c->firstPoint[b] + i, ui = u->firstPoint[b] + i * stride;
    float dx = (c->x[ci] - pcx) - (u->x[ui] - pux), dy = (c->y[ci] - pcy) - (u->y[ui] - puy);
    c->score += dx * dx + dy * dy;
    pcx = c->x[ci];
    pcy = c->y[ci];
    pux = u->x[ui];
    puy = u->y[ui];
    if (c->score > u->score) break;
  }
}

// The closest unmatched written stroke by its two ends.
void CompareUnordered(RecogStrokes *c, uint64_t b) {
  RecogStrokes *u = c->reference;
  uint64_t cf = c->firstPoint[b], cl = LastPoint(c, b);
  int best = -1;
  float bestD = 0;
  for (uint64_t k = 0; k < u->strokeCount && k < RECOG_MAX_STROKES; k++) {
    if (u->matched[k] || u->strokePoints[k] == 0) continue;
    uint64_t uf = u->firstPoint[k], ul = LastPoint(u, k);
    float a = c->x[cf] - u->x[uf], bb = c->y[cf] - u->y[uf];
    float e = c->x[cl] - u->x[ul], f = c->y[cl] - u->y[ul];
    float d = a * a + bb * bb + e * e + f * f;
    if (best < 0 || d <= bestD) {
      best = (int)k;
      bestD = d;
    }
  }
  if (best < 0) {
    c->score = RECOG_REJECTED;
    return;
  }
  u->matched[best] = 1;
  c->score += bestD;
}

// A candidate's described strokes for the comparison whatever the order:
// n strokes of RECOG_CDL_POINTS points, x and y apart.  Kept per character
// for the store they came from, as each recognition asks for them all (the
// ordered comparison too, which then walks no description again).
struct FreeStrokes {
  int n = 0;
  std::vector<float> x, y;    // in their frame
  std::vector<float> rx, ry;  // as the walk gives them (a candidate's only)
  // Per stroke, whether a writer may draw it the other way (a candidate's
  // only, see RecogReversible).
  std::vector<bool> reversible;
  // Each stroke's relations to the others, once asked (see Relations).
  struct Related {
    std::vector<float> gaps, inside, crossings, turns;
  };
  mutable std::unique_ptr<Related> related;
};

// A drawing's frame: one scale for both axes, the drawing centred.
struct Frame {
  float k, ox, oy;
};
Frame FrameOf(const float *x, const float *y, size_t count) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (size_t i = 0; i < count; i++) {
    x0 = std::min(x0, x[i]), x1 = std::max(x1, x[i]);
    y0 = std::min(y0, y[i]), y1 = std::max(y1, y[i]);
  }
  float side = std::max(std::max(x1 - x0, y1 - y0), 1.0f);
  return {128 / side, x0 - (side - (x1 - x0)) / 2, y0 - (side - (y1 - y0)) / 2};
}

// Strokes of RECOG_CDL_POINTS points brought into their frame (a written
// stroke read at every 20th point); empty when a stroke has other counts.
FreeStrokes Framed(const RecogStrokes *u) {
  FreeStrokes out;
  Frame f = FrameOf(u->x, u->y, u->pointCount);
  for (uint64_t a = 0; a < u->strokeCount && a < RECOG_MAX_STROKES; a++) {
    if (u->strokePoints[a] != RECOG_USER_POINTS && u->strokePoints[a] != RECOG_CDL_POINTS) return FreeStrokes();
    uint64_t stride = u->strokePoints[a] == RECOG_USER_POINTS ? 20 : 1;
    for (uint64_t i = 0; i < RECOG_CDL_POINTS; i++) {
      uint64_t ui = u->firstPoint[a] + i * stride;
      out.x.push_back((u->x[ui] - f.ox) * f.k);
      out.y.push_back((u->y[ui] - f.oy) * f.k);
    }
  }
  out.n = (int)u->strokeCount;
  return out;
}
// Whether described stroke `b` (of RECOG_CDL_POINTS points in `x`, `y`) is
// straight enough to be written the other way (see RECOG_REVERSED_WEIGHT).
bool RecogReversible(const std::vector<float> &x, const std::vector<float> &y, uint64_t b) {
  constexpr uint64_t P = RECOG_CDL_POINTS;
  const uint64_t k = b * P;
  float length = 0;
  for (uint64_t i = 1; i < P; i++) length += std::hypot(x[k + i] - x[k + i - 1], y[k + i] - y[k + i - 1]);
  return length > 0 && std::hypot(x[k + P - 1] - x[k], y[k + P - 1] - y[k]) >= RECOG_REVERSIBLE_STRAIGHT * length;
}

const FreeStrokes *CandidateStrokes(uint32_t zi, RecogStrokes *scratch) {
  // Kept while the store is unchanged: its stamp is new at every load or change.
  static uint64_t cachedFor = 0;
  static std::unordered_map<uint32_t, FreeStrokes> cache;
  uint64_t stamp = BinCdlStore() ? BinCdlStore()->stamp : 0;
  if (cachedFor != stamp || !stamp) {
    cache.clear();
    cachedFor = stamp;
  }
  auto it = cache.find(zi);
  if (it != cache.end()) return &it->second;
  FreeStrokes f;
  RecogStrokesInit(scratch);
  if (ScoreZiPattern(zi, scratch) == KV_OK) {
    bool whole = true;
    for (uint64_t b = 0; b < scratch->strokeCount; b++) whole = whole && scratch->strokePoints[b] == RECOG_CDL_POINTS;
    if (whole) {
      f = Framed(scratch);
      f.rx.assign(scratch->x, scratch->x + scratch->pointCount);
      f.ry.assign(scratch->y, scratch->y + scratch->pointCount);
      for (int b = 0; b < f.n; b++) f.reversible.push_back(RecogReversible(f.x, f.y, (uint64_t)b));
    }
  }
  return &cache.emplace(zi, std::move(f)).first->second;
}

// The described strokes `c` paired with the written ones of `u` by shape
// and place: both drawings brought into one frame (one scale for both axes,
// centred), each pair's cost the squared distances of their ten points (a
// written stroke read at every 20th point; against a nearly straight
// described stroke also the other way, weighed by RECOG_REVERSED_WEIGHT),
// pairs taken cheapest first.  RECOG_REJECTED at `limit` or above.
float OrderFreeScore(const FreeStrokes &u, const FreeStrokes &c, float limit) {
  int n = u.n;
  if (c.n != n || n == 0) return RECOG_REJECTED;
  constexpr uint64_t P = RECOG_CDL_POINTS;
  const float *ux = u.x.data(), *uy = u.y.data(), *cx = c.x.data(), *cy = c.y.data();
  // A writing holds at most RECOG_MAX_STROKES strokes, and so do the
  // candidates it is compared with.
  if (n > RECOG_MAX_STROKES) return RECOG_REJECTED;
  // Per described stroke whether it may be written the other way, read
  // once rather than at each of its n pairs.
  bool turns[RECOG_MAX_STROKES];
  for (int b = 0; b < n; b++) turns[b] = (size_t)b < c.reversible.size() && c.reversible[(size_t)b];
  auto apart = [&](uint64_t ui, uint64_t ci) {
    float dx = ux[ui] - cx[ci], dy = uy[ui] - cy[ci];
    return dx * dx + dy * dy;
  };
  auto cost = [&](int a, int b, uint64_t from, uint64_t step) {
    const uint64_t u0 = (uint64_t)a * P, c0 = (uint64_t)b * P;
    float sum = 0;
    for (uint64_t i = from; i < P; i += step) sum += apart(u0 + i, c0 + i);
    if (!turns[b]) return sum;
    // The other way, from its two ends first, given up once it cannot be cheaper.
    if ((apart(u0, c0 + P - 1) + apart(u0 + P - 1, c0)) * RECOG_REVERSED_WEIGHT >= sum) return sum;
    float back = 0;
    for (uint64_t i = from; i < P && back * RECOG_REVERSED_WEIGHT < sum; i += step)
      back += apart(u0 + i, c0 + (P - 1 - i));
    return std::min(sum, back * RECOG_REVERSED_WEIGHT);
  };
  // Each pair's cost is at least that of its two ends, and the pairing costs
  // at least each written stroke's cheapest: most candidates end here.
  if (limit < RECOG_REJECTED) {
    float least = 0;
    for (int a = 0; a < n; a++) {
      float row = RECOG_REJECTED;
      for (int b = 0; b < n; b++) row = std::min(row, cost(a, b, 0, P - 1));
      least += row;
      if (least >= limit) return RECOG_REJECTED;
    }
  }
  struct Pair {
    float cost;
    uint16_t a, b;
  };
  static_assert(RECOG_MAX_STROKES <= 65535, "a stroke's number fits a Pair");
  // Kept from call to call: the comparison runs for thousands of candidates.
  static thread_local std::vector<Pair> pairs;
  pairs.clear();
  pairs.reserve((size_t)n * (size_t)n);
  for (int a = 0; a < n; a++)
    for (int b = 0; b < n; b++) pairs.push_back({cost(a, b, 0, 1), (uint16_t)a, (uint16_t)b});
  // The pairing takes one pair from each row and each column, so it costs at
  // least the rows' cheapest summed, and the columns'.  Past the limit by
  // more than the sums' rounding (their order differs from the pairing's),
  // the pairing below would end at the limit too.
  if (limit < RECOG_REJECTED) {
    float rows = 0, columns = 0;
    for (int a = 0; a < n; a++) {
      float row = RECOG_REJECTED, column = RECOG_REJECTED;
      for (int b = 0; b < n; b++) {
        row = std::min(row, pairs[(size_t)a * (size_t)n + (size_t)b].cost);
        column = std::min(column, pairs[(size_t)b * (size_t)n + (size_t)a].cost);
      }
      rows += row;
      columns += column;
    }
    if (std::max(rows, columns) >= limit * (1 + 1e-4f)) return RECOG_REJECTED;
  }
  // Cheapest first, taken off a heap: the pairing ends after about n of
  // the n * n pairs, so sorting them all would be wasted.
  auto dearer = [](const Pair &p, const Pair &q) { return p.cost > q.cost; };
  std::make_heap(pairs.begin(), pairs.end(), dearer);
  static thread_local std::vector<char> usedA, usedB;
  usedA.assign((size_t)n, 0);
  usedB.assign((size_t)n, 0);
  float score = 0;
  int paired = 0;
  for (auto end = pairs.end(); end != pairs.begin(); --end) {
    std::pop_heap(pairs.begin(), end, dearer);
    const Pair &p = *(end - 1);
    if (usedA[p.a] || usedB[p.b]) continue;
    usedA[p.a] = usedB[p.b] = 1;
    score += p.cost;
    if (score >= limit) return RECOG_REJECTED;
    if (++paired == n) break;
  }
  return score;
}

// The ordered comparison (as CompareOrdered makes it stroke by stroke) of
// a candidate's kept strokes with the writing, stopped once past `bound`.
// A written stroke against a nearly straight described one is also read
// from its other end, weighed by RECOG_REVERSED_WEIGHT; the cheaper way
// counts, and the next stroke's first movement is taken from the end the
// stroke was read to.
// `framed`: the writing fills the box (a writing of several strokes, see
// Recognize), and so is the candidate made to.
float OrderedScore(const RecogStrokes *u, const FreeStrokes &c, float bound, bool framed) {
  constexpr uint64_t P = RECOG_CDL_POINTS;
  const std::vector<float> &cx = framed ? c.x : c.rx, &cy = framed ? c.y : c.ry;
  float score = 0, pcx = 0, pcy = 0, pux = 0, puy = 0;
  for (uint64_t b = 0; b < (uint64_t)c.n; b++) {
    uint64_t stride = u->strokePoints[b] == RECOG_USER_POINTS ? 20 : 1;
    if (b > 0) pcx = cx[b * P - 1], pcy = cy[b * P - 1];
    // The stroke's cost read one way, given up once past `cap`.
    auto along = [&](bool back, float cap) {
      float sum = 0, qcx = pcx, qcy = pcy, qux = pux, quy = puy;
      for (uint64_t i = 0; i < P; i++) {
        uint64_t ci = b * P + i, ui = u->firstPoint[b] + (back ? P - 1 - i : i) * stride;
        float dx = (cx[ci] - qcx) - (u->x[ui] - qux), dy = (cy[ci] - qcy) - (u->y[ui] - quy);
        sum += dx * dx + dy * dy;
        qcx = cx[ci], qcy = cy[ci], qux = u->x[ui], quy = u->y[ui];
        if (sum > cap) break;
      }
      return sum;
    };
    float forward = along(false, bound - score);
    bool back = false;
    if (b < c.reversible.size() && c.reversible[b]) {
      float reversed = along(true, std::min(forward, bound - score) / RECOG_REVERSED_WEIGHT) * RECOG_REVERSED_WEIGHT;
      if (reversed < forward) back = true, forward = reversed;
    }
    score += forward;
    uint64_t endAt = u->firstPoint[b] + (back ? 0 : (P - 1) * stride);
    pux = u->x[endAt], puy = u->y[endAt];
    if (score > bound) return score;
  }
  return score;
}

void Exchange(long *zi, bool upright, float minX) {
  switch (*zi) {
    case 0x5344:
    case 0x8279: *zi = upright ? 0x5344 : 0x8279; break;
    case 0x53E3:
    case 0x56D7: *zi = minX > 10 ? 0x53E3 : 0x56D7; break;
    case 0x66F0: *zi = upright ? 0x65E5 : 0x66F0; break;
    case 0x8A01: *zi = 0x8A00; break;
    case 0x2011E:
    case 0x20120: *zi = 0x4E8C; break;
    case 0x21B54: *zi = 0x5C0F; break;
    default: break;
  }
}

struct Kept {
  uint32_t zi;
  float score;
  // What the score was multiplied by for the joins and gaps (see
  // RankLeadersByPlace): two characters drawn alike differ in their joins
  // only as their sources' hands drew them, so they are told alike without.
  float joins = 1;
  // The score as the strokes' places alone rank it (see
  // RankLeadersByPlace), for telling whether two score alike; negative
  // before that ranking.
  float placed = -1;
  float Unjoined() const { return (placed < 0 ? score : placed) / joins; }
};

// How common a character is: its rank in the character frequency file,
// smaller for a commoner one; a character without a rank comes after every
// ranked one.  The file is opened at the first question.
class Commonness {
 public:
  Commonness() = default;
  Commonness(const Commonness &) = delete;
  Commonness &operator=(const Commonness &) = delete;
  ~Commonness() {
    if (file_) fclose(file_);
  }
  uint32_t Of(uint32_t zi) {
    if (!tried_) {
      tried_ = true;
      file_ = ZiOpenFrequencyFile();
    }
    uint16_t value = file_ && zi >= ZI_FREQ_FIRST && zi <= ZI_FREQ_LAST ? ZiFrequency(file_, zi) : ZI_FREQ_NONE;
    return value >= 4 && value < ZI_FREQ_RANK_MAX ? value : 0x10000u;
  }

 private:
  bool tried_ = false;
  FILE *file_ = nullptr;
};

// How far apart two candidates' own strokes lie, compared as a writing is
// with a candidate (movement by movement, in their frames); RECOG_REJECTED
// when their counts differ.
float ShapeDistance(const FreeStrokes &a, const FreeStrokes &b) {
  if (a.n != b.n || a.n == 0) return RECOG_REJECTED;
  float score = 0;
  for (size_t i = 0; i < a.x.size(); i++) {
    float ax = a.x[i] - (i ? a.x[i - 1] : 0), ay = a.y[i] - (i ? a.y[i - 1] : 0);
    float bx = b.x[i] - (i ? b.x[i - 1] : 0), by = b.y[i] - (i ? b.y[i - 1] : 0);
    score += (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
  }
  return score;
}

// Of the candidates scored, the best and those that both score alike it
// (within RECOG_ALIKE of its score) and are drawn alike it (their strokes
// within RECOG_SAME_SHAPE a stroke of the best one's): the commonest, the
// better score first among equally common ones.
uint32_t CommonestAlike(const std::vector<Kept> &scored, Commonness *common, RecogStrokes *scratch) {
  const Kept *best = nullptr;
  for (const Kept &k : scored)
    if (!best || k.score < best->score) best = &k;
  if (!best) return 0;
  const FreeStrokes *shape = CandidateStrokes(best->zi, scratch);
  const Kept *chosen = best;
  uint32_t rank = common->Of(best->zi);
  for (const Kept &k : scored) {
    if (&k == best || k.Unjoined() > best->Unjoined() * RECOG_ALIKE) continue;
    float apart = ShapeDistance(*shape, *CandidateStrokes(k.zi, scratch));
    if (apart > (float)shape->n * RECOG_SAME_SHAPE) continue;
    uint32_t r = common->Of(k.zi);
    if (r < rank || (r == rank && k.score < chosen->score)) chosen = &k, rank = r;
  }
  return chosen->zi;
}

// Whether two characters' stroke classes differ in at most one stroke.
bool RecogClassesNearlyAlike(uint32_t a, uint32_t b) {
  uint8_t ca[RECOG_MAX_STROKES + 1], cb[RECOG_MAX_STROKES + 1];
  size_t na = GetStrokeClassesOfZi(a, 0, ca, sizeof ca), nb = GetStrokeClassesOfZi(b, 0, cb, sizeof cb);
  if (na != nb || na == 0) return false;
  size_t differ = 0;
  for (size_t i = 0; i < na; i++) differ += ca[i] != cb[i];
  return differ <= 1;
}

// The character chosen, `zi`, or where it is rare, the commonest common
// look-alike among `scored` (the list it was chosen from): scoring within
// RECOG_RARE_BAND times RECOG_ALIKE of it, drawn within
// RECOG_LOOKALIKE_SHAPE a stroke of it and written with the same stroke
// classes but for one stroke (毋 for 毌).
uint32_t CommonLookAlike(uint32_t zi, const std::vector<Kept> &scored, Commonness *common, RecogStrokes *scratch) {
  auto chosen = std::find_if(scored.begin(), scored.end(), [&](const Kept &k) { return k.zi == zi; });
  if (chosen == scored.end() || common->Of(zi) < RECOG_RARE_RANK) return zi;
  const FreeStrokes *shape = CandidateStrokes(zi, scratch);
  uint32_t out = zi, rank = RECOG_COMMON_RANK;
  for (const Kept &k : scored) {
    uint32_t r = common->Of(k.zi);
    if (k.zi == zi || r >= rank || k.Unjoined() > chosen->Unjoined() * RECOG_ALIKE * RECOG_RARE_BAND) continue;
    if (ShapeDistance(*shape, *CandidateStrokes(k.zi, scratch)) > (float)shape->n * RECOG_LOOKALIKE_SHAPE) continue;
    if (!RecogClassesNearlyAlike(zi, k.zi)) continue;
    out = k.zi, rank = r;
  }
  return out;
}

// A list ranked by rising score, each next place taken by the commonest of
// the rest that score and are drawn alike the first of the rest (as
// CommonestAlike chooses).
void CommonFirstAmongAlike(std::vector<Kept> *list, Commonness *common, RecogStrokes *scratch) {
  std::vector<Kept> rest = *list;
  list->clear();
  while (!rest.empty()) {
    std::vector<Kept> alike;
    for (size_t i = 0; i < rest.size() && rest[i].Unjoined() <= rest.front().Unjoined() * RECOG_ALIKE; i++)
      alike.push_back(rest[i]);
    uint32_t zi = alike.size() > 1 ? CommonestAlike(alike, common, scratch) : rest.front().zi;
    auto pick = std::find_if(rest.begin(), rest.end(), [&](const Kept &k) { return k.zi == zi; });
    list->push_back(*pick);
    rest.erase(pick);
  }
}

// How far the writing lies from a candidate's strokes once the candidate
// is drawn through the affine map that brings it nearest the writing (least
// squares, point by point in writing order): what is left when the whole
// writing's stretch, slant and shift are taken away, so the strokes' places
// against one another (where a stroke starts on another, how far a frame
// reaches down) decide.  RECOG_REJECTED when the counts differ.
float AffineResidual(const FreeStrokes &u, const FreeStrokes &c) {
  if (u.n != c.n || u.n == 0 || u.x.size() != c.x.size()) return RECOG_REJECTED;
  // The normal equations of [x y 1] -> x' and -> y', about the means.
  double n = (double)c.x.size(), mx = 0, my = 0, mu = 0, mv = 0;
  for (size_t i = 0; i < c.x.size(); i++) mx += c.x[i], my += c.y[i], mu += u.x[i], mv += u.y[i];
  mx /= n, my /= n, mu /= n, mv /= n;
  double sxx = 0, sxy = 0, syy = 0, sux = 0, suy = 0, svx = 0, svy = 0, suu = 0, svv = 0;
  for (size_t i = 0; i < c.x.size(); i++) {
    double x = c.x[i] - mx, y = c.y[i] - my, uu = u.x[i] - mu, vv = u.y[i] - mv;
    sxx += x * x, sxy += x * y, syy += y * y;
    sux += uu * x, suy += uu * y, svx += vv * x, svy += vv * y;
    suu += uu * uu, svv += vv * vv;
  }
  double det = sxx * syy - sxy * sxy;
  if (det <= 1e-9 * (sxx + syy + 1) * (sxx + syy + 1)) return (float)(suu + svv);  // a line: nothing to map
  // x' = a x + b y, y' = d x + e y (about the means).
  double a = (sux * syy - suy * sxy) / det, b = (suy * sxx - sux * sxy) / det;
  double d = (svx * syy - svy * sxy) / det, e = (svy * sxx - svx * sxy) / det;
  double left = suu - (a * sux + b * suy) + svv - (d * svx + e * svy);
  return (float)std::max(0.0, left);
}

// A stroke's bounding box.
struct Box {
  float x0, y0, x1, y1;
};

// Relations' gaps and insides (see there); `along`: each stroke's length
// up to each of its points.
void MeasureEnds(const FreeStrokes &s, const std::vector<float> &along, const std::vector<Box> &boxes,
                 FreeStrokes::Related *r) {
  constexpr uint64_t P = RECOG_CDL_POINTS;
  auto length = [&](int a) { return along[(uint64_t)a * P + P - 1]; };
  for (int a = 0; a < s.n; a++)
    for (uint64_t end : {(uint64_t)0, P - 1}) {
      // Squared distances; a stroke whose box lies no nearer is passed over.
      float px = s.x[(uint64_t)a * P + end], py = s.y[(uint64_t)a * P + end], nearest = 1e18f, inside = 0;
      for (int b = 0; b < s.n; b++) {
        const Box &box = boxes[(size_t)b];
        float bx = std::max({box.x0 - px, 0.0f, px - box.x1}), by = std::max({box.y0 - py, 0.0f, py - box.y1});
        if (b == a || bx * bx + by * by >= nearest) continue;
        for (uint64_t i = 0; i + 1 < P; i++) {
          uint64_t k = (uint64_t)b * P + i;
          float ax = s.x[k], ay = s.y[k], dx = s.x[k + 1] - ax, dy = s.y[k + 1] - ay, l = dx * dx + dy * dy;
          float t = l > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l, 0.0f, 1.0f) : 0;
          float ex = px - ax - t * dx, ey = py - ay - t * dy, d = ex * ex + ey * ey;
          if (d < nearest) {
            float at = along[k] + t * (along[k + 1] - along[k]);
            nearest = d;
            inside = std::min(at, length(b) - at);
          }
        }
      }
      r->gaps.push_back(std::sqrt(nearest));
      r->inside.push_back(inside);
    }
}

// Relations' crossings.
void MeasureCrossings(const FreeStrokes &s, const std::vector<float> &along, const std::vector<Box> &boxes,
                      FreeStrokes::Related *r) {
  constexpr uint64_t P = RECOG_CDL_POINTS;
  auto length = [&](int a) { return along[(uint64_t)a * P + P - 1]; };
  r->crossings.assign((size_t)s.n, 0);
  for (int a = 0; a < s.n; a++)
    for (int b = a + 1; b < s.n; b++) {
      const Box &p = boxes[(size_t)a], &q = boxes[(size_t)b];
      if (p.x1 < q.x0 || q.x1 < p.x0 || p.y1 < q.y0 || q.y1 < p.y0) continue;
      float through = 0;
      for (uint64_t i = 0; i + 1 < P; i++)
        for (uint64_t j = 0; j + 1 < P; j++) {
          uint64_t p = (uint64_t)a * P + i, q = (uint64_t)b * P + j;
          float rx = s.x[p + 1] - s.x[p], ry = s.y[p + 1] - s.y[p];
          float qx = s.x[q + 1] - s.x[q], qy = s.y[q + 1] - s.y[q];
          float d = rx * qy - ry * qx;
          if (d == 0) continue;
          float wx = s.x[q] - s.x[p], wy = s.y[q] - s.y[p];
          float t = (wx * qy - wy * qx) / d, u = (wx * ry - wy * rx) / d;
          if (t < 0 || t > 1 || u < 0 || u > 1) continue;
          float at = along[p] + t * (along[p + 1] - along[p]), bt = along[q] + u * (along[q + 1] - along[q]);
          float arm = std::min({at, length(a) - at, bt, length(b) - bt});
          through = std::max(through, std::clamp((arm - RECOG_JOINED) / (RECOG_OPEN - RECOG_JOINED), 0.0f, 1.0f));
        }
      r->crossings[(size_t)a] += through;
      r->crossings[(size_t)b] += through;
    }
}

// Relations' turns.
void MeasureTurns(const FreeStrokes &s, FreeStrokes::Related *r) {
  constexpr uint64_t P = RECOG_CDL_POINTS;
  for (int a = 0; a < s.n; a++) {
    float turned = 0, before = 0;
    bool first = true;
    for (uint64_t i = 0; i + 1 < P; i++) {
      uint64_t k = (uint64_t)a * P + i;
      float dx = s.x[k + 1] - s.x[k], dy = s.y[k + 1] - s.y[k];
      if (dx * dx + dy * dy < 1e-6f) continue;
      float angle = std::atan2(dy, dx);
      if (!first) turned += std::remainder(angle - before, 2 * (float)M_PI);
      first = false;
      before = angle;
    }
    r->turns.push_back(turned / ((float)M_PI / 2));
  }
}

// How each stroke lies against the others, in the frame (all empty when a
// stroke has other counts than RECOG_CDL_POINTS points):
// - gaps: how far each stroke's two ends lie from the nearest other stroke,
//   the first end, then the last, stroke by stroke.  Where a writer starts
//   a stroke on another, or leaves a gap (己 and 已, 目's last 横 closing
//   the box and 且's running past it), shows here, where the strokes'
//   shapes are alike.
// - inside: for each end, how far along the nearest stroke the nearest
//   point lies from that stroke's nearer end.  An end joined far inside
//   another stroke meets it in a T (已's 横 starts on the middle of its
//   last stroke), one near its end in a corner (己's 横 starts where its
//   last stroke does).
// - crossings: per stroke, for each other stroke it passes through, how far
//   the shortest of the four arms reaching out from the crossing runs (0
//   up to RECOG_JOINED units, a stroke that only touches another there; 1
//   from RECOG_OPEN), summed.  天's and 无's 撇 pass through the long 横
//   where 元's starts on it.
// - turns: per stroke, how far it turns from its first direction to its
//   last, in quarter turns, signed: a 竖弯钩 bends twice, a 竖钩 turns
//   back at its foot, a 竖 runs straight (于 and 干, 元 and 亓).
const FreeStrokes::Related &Relations(const FreeStrokes &s) {
  constexpr uint64_t P = RECOG_CDL_POINTS;
  if (s.related) return *s.related;
  s.related = std::make_unique<FreeStrokes::Related>();
  if (s.n == 0 || s.x.size() != (size_t)s.n * P) return *s.related;
  std::vector<float> along(s.x.size());
  std::vector<Box> boxes;
  for (int a = 0; a < s.n; a++) {
    uint64_t k0 = (uint64_t)a * P;
    Box box{s.x[k0], s.y[k0], s.x[k0], s.y[k0]};
    for (uint64_t k = k0 + 1; k < k0 + P; k++) {
      along[k] = along[k - 1] + std::hypot(s.x[k] - s.x[k - 1], s.y[k] - s.y[k - 1]);
      box = {std::min(box.x0, s.x[k]), std::min(box.y0, s.y[k]), std::max(box.x1, s.x[k]), std::max(box.y1, s.y[k])};
    }
    boxes.push_back(box);
  }
  MeasureEnds(s, along, boxes, s.related.get());
  MeasureCrossings(s, along, boxes, s.related.get());
  MeasureTurns(s, s.related.get());
  return *s.related;
}

// How many of the writing's relations a candidate has otherwise, summed:
// per end, how open its gap is (0 up to RECOG_JOINED units, 1 from
// RECOG_OPEN, in proportion between) in the writing against the candidate,
// and RECOG_TEE_WEIGHT times how far it is joined inside another stroke (a
// joined end 0 up to RECOG_JOINED units from the other's end, 1 from
// RECOG_OPEN); per stroke, RECOG_CROSSING_WEIGHT times its crossings
// against the candidate's, and RECOG_TURN_WEIGHT times the quarter turns
// by which its turning differs from the candidate's past
// RECOG_TURN_ALLOWED (at most two).  `anyOrder`: each measure compared as
// sorted lists, for strokes paired in another order than written.  The
// described strokes seldom meet exactly (their medians stop short), so a
// gap counts only past RECOG_JOINED.
float JunctionMismatch(const FreeStrokes &written, const FreeStrokes &c, bool anyOrder) {
  const FreeStrokes::Related &w = Relations(written), &g = Relations(c);
  if (w.gaps.empty() || w.gaps.size() != g.gaps.size()) return 0;
  auto grade = [](float d) { return std::clamp((d - RECOG_JOINED) / (RECOG_OPEN - RECOG_JOINED), 0.0f, 1.0f); };
  // The sum of |a - b| over the two measures, each taken in its own order.
  auto apart = [&](std::vector<float> a, std::vector<float> b, float allowed, float most) {
    if (anyOrder) std::sort(a.begin(), a.end()), std::sort(b.begin(), b.end());
    float sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
      sum += std::min(std::max(std::fabs(a[i] - b[i]) - allowed, 0.0f), most);
    return sum;
  };
  std::vector<float> ow, oc, tw, tc;
  for (size_t i = 0; i < w.gaps.size(); i++) {
    ow.push_back(grade(w.gaps[i])), oc.push_back(grade(g.gaps[i]));
    tw.push_back((1 - ow.back()) * grade(w.inside[i])), tc.push_back((1 - oc.back()) * grade(g.inside[i]));
  }
  return apart(ow, oc, 0, 1) + RECOG_TEE_WEIGHT * apart(tw, tc, 0, 1) +
         RECOG_CROSSING_WEIGHT * apart(w.crossings, g.crossings, 0, RECOG_REJECTED) +
         RECOG_TURN_WEIGHT * apart(w.turns, g.turns, RECOG_TURN_ALLOWED, 2);
}

// What a candidate's score is multiplied by for its JunctionMismatch.
float JunctionWeight(const FreeStrokes &written, const FreeStrokes &c, bool anyOrder) {
  return 1 + RECOG_JUNCTION_WEIGHT * JunctionMismatch(written, c, anyOrder);
}

// A list ranked by the ordered comparison, each score first weighed by the
// relations the candidate has otherwise than the writing (times 1 +
// RECOG_JUNCTION_WEIGHT per mismatch), then its leaders (those within
// RECOG_PLACE_ALIKE of the first) ranked again by AffineResidual, so
// weighed: the one nearest by it takes the first's score, each other that
// score times its residual against the nearest's (its `placed` score), each
// then times its ordered score against the first's to the power
// RECOG_ORDER_SHARE, and the list is ranked again.  Where the places can
// hardly tell two apart (于 and 干, whose strokes lie alike but for 于's
// hook), the ordered comparison still does.
void RankLeadersByPlace(std::vector<Kept> *list, const FreeStrokes &written, RecogStrokes *scratch) {
  auto rising = [](const Kept &a, const Kept &b) { return a.score < b.score; };
  if (written.n > 0)
    for (Kept &k : *list) {
      k.joins = JunctionWeight(written, *CandidateStrokes(k.zi, scratch), false);
      k.score *= k.joins;
    }
  std::stable_sort(list->begin(), list->end(), rising);
  if (list->size() < 2 || written.n == 0) return;
  size_t leaders = 1;
  while (leaders < list->size() && (*list)[leaders].score <= list->front().score * RECOG_PLACE_ALIKE) leaders++;
  if (leaders < 2) return;
  std::vector<float> residual(leaders);
  float least = RECOG_REJECTED;
  for (size_t i = 0; i < leaders; i++) {
    residual[i] = AffineResidual(written, *CandidateStrokes((*list)[i].zi, scratch));
    if (residual[i] < RECOG_REJECTED) residual[i] *= (*list)[i].joins;
    least = std::min(least, residual[i]);
  }
  if (!(least > 0) || least >= RECOG_REJECTED) return;
  const float first = list->front().score;
  for (size_t i = 0; i < leaders; i++)
    if (residual[i] < RECOG_REJECTED) {
      Kept &k = (*list)[i];
      k.placed = first * residual[i] / least;
      k.score = k.placed * std::pow(k.score / first, RECOG_ORDER_SHARE);
    }
  std::stable_sort(list->begin(), list->end(), rising);
}

// The recognition; with `similar` the writing is a character's own strokes
// and the ten closest go to `out`.
long Recognize(RecogStrokes *u, Wenjian *out, bool similar) {
  std::vector<uint32_t> candidates;
  try {
    candidates.resize(RECOG_CANDIDATES_MAX);
  } catch (const std::bad_alloc &) {
    SorryNoMemory(2401);
    return -1;
  }
  u->ignoreOrder = gIgnoreOrder;
  u->listMode = gListMode;
  int n = (int)u->strokeCount;
  size_t found = (gSource ? gSource : RecogIndexCandidates)(n, candidates.data(), candidates.size());
  if (found == RECOG_CANDIDATES_MAX) {
    static int stop = 0;
    ReportWarning("Need to increase allocation for characters by stroke count", &stop);
  }
  if (found == 0) return -1;
  float limit = (float)n * RECOG_STROKE_LIMIT;
  u->score = u->listMode ? RECOG_REJECTED : limit;
  float best = limit + 1;
  long bestZi = -1;
  bool upright = false;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (uint64_t i = 0; i < u->pointCount; i++) {
    if (i == 0 || u->x[i] < minX) minX = u->x[i];
    if (i == 0 || u->y[i] < minY) minY = u->y[i];
    if (i == 0 || u->x[i] > maxX) maxX = u->x[i];
    if (i == 0 || u->y[i] > maxY) maxY = u->y[i];
  }
  if (!similar && u->pointCount) {
    float w = std::floor(maxX - minX) + 1, h = std::floor(maxY - minY) + 1;
    // Several strokes keep their proportions: one scale for both axes, the
    // writing centred in the box, so that a wide 曰 and a tall 日 differ.
    float side = std::max(w, h);
    for (uint64_t i = 0; i < u->pointCount; i++) {
      if (n == 1 && w * 8 < h) {
        u->x[i] = 64;
        u->y[i] = (u->y[i] - minY) * 128 / h;
      } else if (n == 1 && h * 8 < w) {
        u->x[i] = (u->x[i] - minX) * 128 / w;
        u->y[i] = 64;
      } else if (n > 1) {
        u->x[i] = (u->x[i] - minX) * 128 / side + (128 - w * 128 / side) / 2;
        u->y[i] = (u->y[i] - minY) * 128 / side + (128 - h * 128 / side) / 2;
      }
    }
    upright = n == 1 ? w * 8 < h : w < h;
  }
  std::unique_ptr<RecogStrokes> c(new (std::nothrow) RecogStrokes);
  if (!c) {
    SorryNoMemory(2401);
    return -1;
  }
  // The written strokes as the kept ones are compared: RECOG_USER_POINTS
  // or RECOG_CDL_POINTS points each.
  bool plain = !u->ignoreOrder;
  for (uint64_t a = 0; a < u->strokeCount && plain; a++)
    plain = u->strokePoints[a] == RECOG_USER_POINTS || u->strokePoints[a] == RECOG_CDL_POINTS;
  std::vector<Kept> kept, near;
  Commonness common;
  // Each candidate's kept strokes as found by the first comparison, for the
  // second (null: not looked up, or no description).  Only while kept for a
  // loaded store: without one, each look-up lets go of the one before.
  const bool keepStrokes = BinCdlStore() && BinCdlStore()->stamp;
  std::vector<const FreeStrokes *> candidateStrokes(found, nullptr);
  for (size_t k = 0; k < found; k++) {
    // Most index entries have no description: passed over before any walk.
    if (!BinCdlHasZi(candidates[k], 0)) continue;
    // The candidate's strokes as kept from an earlier walk, or walked now.
    const FreeStrokes *strokes = plain ? CandidateStrokes(candidates[k], c.get()) : nullptr;
    if (keepStrokes) candidateStrokes[k] = strokes;
    uint64_t count;
    float score;
    if (strokes && strokes->n > 0 && (strokes->n == n || strokes->n <= 29)) {
      count = (uint64_t)strokes->n;
      score = count == (uint64_t)n ? OrderedScore(u, *strokes, u->score, !similar && n > 1) : RECOG_REJECTED;
    } else {
      RecogStrokesInit(c.get());
      c->reference = u;
      if (ScoreZiPattern(candidates[k], c.get()) != KV_OK) continue;
      count = c->strokeCount;
      score = c->score;
    }
    if ((int)count != n && count <= 29) {
      // Listed under another count than its description has: skipped, and
      // told once a run rather than at every writing of that count.
      if (toldMismatches.insert(candidates[k]).second) {
        char text[80];
        snprintf(text, sizeof text, "Stroke index mismatch: U+%04lX (%d %d)",
                 (unsigned long)candidates[k], (int)count, n);
        SorryDatabaseFileError(text);
      }
      continue;
    }
    if (u->listMode) {
      if (kept.size() == RECOG_LIST_MAX && !(score < kept.back().score)) continue;
      auto at = std::upper_bound(kept.begin(), kept.end(), score,
                                 [](float s, const Kept &e) { return s < e.score; });
      kept.insert(at, Kept{candidates[k], score});
      if (kept.size() > RECOG_LIST_MAX) kept.pop_back();
      // A full list: the next candidate stops comparing once past its last.
      if (kept.size() == RECOG_LIST_MAX) u->score = kept.back().score;
    } else if (score < std::min(best * RECOG_PLACE_ALIKE, limit + 1)) {
      // Kept while alike the best so far; compared up to that bound.
      near.push_back(Kept{candidates[k], score});
      if (score < best) {
        best = score;
        bestZi = candidates[k];
        u->score = std::min(best * RECOG_PLACE_ALIKE, limit);
      }
    }
  }
  // Among the candidates the ordered comparison finds alike, the strokes'
  // places against one another decide (己 and 已, 旦 and 且), then how
  // common a character is among those drawn alike.
  // The writing in its frame, for the ranking by places and the comparison
  // whatever the order (its relations to be measured once for both).
  FreeStrokes framed = !similar && n > 1 ? Framed(u) : FreeStrokes(), unplaced;
  const FreeStrokes &placed = plain ? framed : unplaced;
  if (near.size() > 1) {
    RankLeadersByPlace(&near, placed, c.get());
    bestZi = CommonestAlike(near, &common, c.get());
  }
  if (u->listMode && !similar) {
    RankLeadersByPlace(&kept, placed, c.get());
    CommonFirstAmongAlike(&kept, &common, c.get());
  }
  if (similar) {
    double scale = n ? (double)n * 4 * 128 * 128 : 1;
    for (size_t k = 0; k < kept.size() && k < 10; k++) {
      char ch[8];
      Utf8EncodeZ(kept[k].zi, ch);
      WjPrintF('a', out, " %s(%.3f)", ch, std::sqrt(kept[k].score / scale));
    }
    return -1;
  }
  // A second comparison, whatever the order: each candidate's strokes
  // paired with the written ones by shape and place.  It wins where the
  // ordered one found nothing, or where its choice fits clearly better than
  // the ordered choice does (a character written in another common order:
  // 右 with 一 first, 王 with its vertical second).  In list mode its own
  // ranking is offered beside the ordered one: the candidates it scored
  // whole on the way (each the best so far) and the leading ordered ones,
  // so that the list costs little more than the best guess.
  std::vector<Kept> freeKept;
  if (n > 1) {
    if (u->listMode && !kept.empty()) bestZi = kept.front().zi, best = kept.front().score;
    const float freeLimit = (float)n * RECOG_FREE_LIMIT;
    float bestFree = freeLimit, orderedFree = RECOG_REJECTED;
    long freeZi = -1;
    std::vector<Kept> freeNear;
    const FreeStrokes &written = framed;
    for (size_t k = 0; k < found; k++) {
      const FreeStrokes *strokes = candidateStrokes[k];
      if (!strokes) {
        if (!BinCdlHasZi(candidates[k], 0)) continue;
        strokes = CandidateStrokes(candidates[k], c.get());
      }
      if (strokes->n != n) continue;
      bool ordered = (long)candidates[k] == bestZi;
      float bound = freeZi < 0 ? freeLimit : std::min(bestFree * RECOG_ALIKE, freeLimit);
      float score = OrderFreeScore(written, *strokes, ordered ? RECOG_REJECTED : bound);
      if (ordered) orderedFree = score;
      if (u->listMode && score < freeLimit) freeKept.push_back(Kept{candidates[k], score});
      if (score < bound) freeNear.push_back(Kept{candidates[k], score});
      if (score < bestFree) {
        bestFree = score;
        freeZi = candidates[k];
      }
    }
    if (freeNear.size() > 1) freeZi = CommonestAlike(freeNear, &common, c.get());
    if (u->listMode) {
      for (const Kept &e : kept) {
        if (std::any_of(freeKept.begin(), freeKept.end(), [&](const Kept &f) { return f.zi == e.zi; })) continue;
        const FreeStrokes *strokes = CandidateStrokes(e.zi, c.get());
        if (strokes->n != n) continue;
        float score = OrderFreeScore(written, *strokes, (float)n * RECOG_FREE_LIMIT);
        if (score < (float)n * RECOG_FREE_LIMIT) freeKept.push_back(Kept{e.zi, score});
      }
      std::stable_sort(freeKept.begin(), freeKept.end(), [](const Kept &a, const Kept &b) { return a.score < b.score; });
      if (freeKept.size() > RECOG_LIST_MAX) freeKept.resize(RECOG_LIST_MAX);
      CommonFirstAmongAlike(&freeKept, &common, c.get());
    }
    bool weak = bestZi < 0 || best > limit;
    // Each weighed by the joins and gaps it has otherwise than the writing,
    // in whatever order (the free pairing may take the strokes in another).
    // A rare ordered choice yields to a common one the comparison whatever
    // the order finds better at all (由 written 丨𠃍丨一一, as 甴 is).
    const float clearly = !weak && freeZi >= 0 && common.Of((uint32_t)bestZi) >= RECOG_RARE_RANK &&
                                  common.Of((uint32_t)freeZi) < RECOG_COMMON_RANK
                              ? 1.0f
                              : RECOG_FREE_CLEARLY;
    bool freeWins = freeZi >= 0 && freeZi != bestZi &&
                    (weak || bestFree * JunctionWeight(written, *CandidateStrokes((uint32_t)freeZi, c.get()), true) <
                                 orderedFree * clearly *
                                     JunctionWeight(written, *CandidateStrokes((uint32_t)bestZi, c.get()), true));
    if (u->listMode) {
      // The two rankings taken in turn, the winner's first, each character once.
      std::vector<Kept> first = freeWins ? freeKept : kept, second = freeWins ? kept : freeKept, merged;
      std::unordered_set<uint32_t> offered;
      for (size_t i = 0; merged.size() < RECOG_LIST_MAX && (i < first.size() || i < second.size()); i++)
        for (const std::vector<Kept> *list : {&first, &second})
          if (i < list->size() && merged.size() < RECOG_LIST_MAX && offered.insert((*list)[i].zi).second)
            merged.push_back((*list)[i]);
      kept = merged;
    } else if (freeWins) {
      bestZi = freeZi;
      best = 0;
    }
    if (freeWins && !u->listMode) bestZi = CommonLookAlike((uint32_t)bestZi, freeNear, &common, c.get());
  }
  if (!u->listMode && bestZi >= 0 && best > 0) bestZi = CommonLookAlike((uint32_t)bestZi, near, &common, c.get());
  if (u->listMode && !kept.empty()) {
    // A rare first yields the first place to its common look-alike.
    uint32_t first = CommonLookAlike(kept.front().zi, kept, &common, c.get());
    auto at = std::find_if(kept.begin(), kept.end(), [&](const Kept &k) { return k.zi == first; });
    std::rotate(kept.begin(), at, at + 1);
  }
  if (u->listMode) {
    // The chooser types the one chosen; the best comes first.
    std::vector<uint32_t> offered;
    for (const Kept &e : kept) offered.push_back(e.zi);
    if (offered.empty() || !ChooseFromListOfHanzi(offered.data(), offered.size())) OsBeep();
    return -1;
  }
  if (bestZi < 0 || best > limit) {
    OsBeep();
    return -1;
  }
  Exchange(&bestZi, upright, minX);
  return bestZi;
}

}  // namespace

void RecogStrokesInit(RecogStrokes *r) {
  memset(r, 0, sizeof *r);
  r->sink.stroke = Sink;
  r->sink.data = r;
}

float ResamplePath(int count, const float *x, const float *y, int n, float *ox, float *oy) {
  if (count < 1 || count > RECOG_RAW_MAX || n < 2) return 0;
  float lengths[RECOG_RAW_MAX];
  float total = 0;
  for (int i = 0; i + 1 < count; i++) {
    lengths[i] = std::hypot(x[i + 1] - x[i], y[i + 1] - y[i]);
    total += lengths[i];
  }
  ox[0] = x[0];
  oy[0] = y[0];
  ox[n - 1] = x[count - 1];
  oy[n - 1] = y[count - 1];
  float step = total / (float)(n - 1);
  int seg = 0;
  float covered = 0;
  for (int j = 1; j < n - 1; j++) {
    float rest = step;
    while (seg < count - 1 && covered + rest > lengths[seg]) {
      rest -= lengths[seg] - covered;
      covered = 0;
      seg++;
    }
    if (seg >= count - 1) {
      ox[j] = x[count - 1];
      oy[j] = y[count - 1];
      continue;
    }
    covered += rest;
    float f = lengths[seg] > 0 ? covered / lengths[seg] : 0;
    ox[j] = x[seg] + f * (x[seg + 1] - x[seg]);
    oy[j] = y[seg] + f * (y[seg + 1] - y[seg]);
  }
  return total;
}

void RecogPathAddPoint(RecogStrokes *r, float x, float y) {
  if (r->rawCount >= RECOG_RAW_MAX) {
    float hx[RECOG_RAW_MAX / 2], hy[RECOG_RAW_MAX / 2];
    ResamplePath(RECOG_RAW_MAX, r->rawX, r->rawY, RECOG_RAW_MAX / 2, hx, hy);
    memcpy(r->rawX, hx, sizeof hx);
    memcpy(r->rawY, hy, sizeof hy);
    r->rawCount = RECOG_RAW_MAX / 2;
  }
  r->rawX[r->rawCount] = x;
  r->rawY[r->rawCount] = y;
  r->rawCount++;
}

void MMStrokeAddPoint(RecogStrokes *r, int last, float x, float y) {
  if (r->strokeCount >= RECOG_MAX_STROKES) return;
  uint64_t s = r->strokeCount;
  if (r->strokePoints[s] > RECOG_USER_POINTS - 1 || r->pointCount >= RECOG_POINTS_TOTAL) {
    static int stop = 0;
    ReportWarning("MMStrokeAddPoint np >= PPS_TOTAL", &stop);
    return;
  }
  if (r->strokePoints[s] == 0) r->firstPoint[s] = r->pointCount;
  r->x[r->pointCount] = x;
  r->y[r->pointCount] = y;
  r->pointCount++;
  r->strokePoints[s]++;
  if (!last) return;
  r->strokeCount++;
  if (r->reference && r->score != RECOG_REJECTED) {
    if (r->reference->ignoreOrder) CompareUnordered(r, s);
    else CompareOrdered(r, s);
  }
}

KVStatus RecogStrokeFromCdl(RecogStrokes *r, const float *x, const float *y, int count) {
  if (!r || count < 0) return KV_ERR_PARAM;
  r->rawCount = 0;
  for (int i = 0; i <= count; i++) RecogPathAddPoint(r, x[i], y[i]);
  float px[RECOG_CDL_POINTS], py[RECOG_CDL_POINTS];
  ResamplePath((int)r->rawCount, r->rawX, r->rawY, RECOG_CDL_POINTS, px, py);
  for (int i = 0; i < RECOG_CDL_POINTS; i++)
    MMStrokeAddPoint(r, i == RECOG_CDL_POINTS - 1, px[i], py[i]);
  return KV_OK;
}

KVStatus ScoreZiPattern(uint32_t zi, RecogStrokes *r) {
  if (!r) return KV_ERR_PARAM;
  r->score = 0;
  r->pointCount = 0;
  r->strokeCount = 0;
  memset(r->strokePoints, 0, sizeof r->strokePoints);
  if (r->reference && r->reference->ignoreOrder)
    memset(r->reference->matched, 0, sizeof r->reference->matched);
  r->sink.stroke = Sink;
  r->sink.data = r;
  StrokeDrawState s{};
  s.box = {0, 0, 128, 128};
  s.recog = &r->sink;
  return DrawStrokeOfMiaomiao(zi, 0, &s);
}

void RecogSetCandidateSource(RecogCandidateSource source) {
  gSource = source;
  // Another list: its mismatches are its own, each told once.
  toldMismatches.clear();
}

size_t RecogIndexCandidates(int strokes, uint32_t *out, size_t room) {
  int found = BihuaCharsWithStrokesAll(strokes, out, (int)std::min<size_t>(room, 1u << 30));
  if (found > 0) return (size_t)found;
  return RecogStoreCandidates(strokes, out, room);
}

size_t RecogStoreCandidates(int strokes, uint32_t *out, size_t room) {
  BinCDL *store = BinCdlStore();
  uint32_t smallest = 0, largest = 0;
  if (!store || strokes <= 0 || BinCdlZiRange(store, &smallest, &largest) != KV_OK) return 0;
  size_t n = 0;
  for (uint32_t cp = smallest; cp <= largest && cp < UNI_PAST_END && n < room;
       cp = UniNextScalar(cp)) {
    if (UniIsHanzi(cp) && BinCdlHasZi(cp, 0) && (int)GetStrokeCountOfZi(cp, 0) == strokes)
      out[n++] = cp;
  }
  return n;
}

void RecogSetOptions(int ignoreOrder, int listMode) {
  gIgnoreOrder = ignoreOrder;
  gListMode = listMode;
}

long RecognizeBrushStrokes(RecogStrokes *writing) {
  if (!writing) return -1;
  return Recognize(writing, nullptr, false);
}

void ListSimilarCharacters(Wenjian *, uint32_t zi) {
  if (!UniIsHanzi(zi)) return;
  Wenjian *out = NewUntitledWindow();
  if (!out) return;
  char ch[8];
  Utf8EncodeZ(zi, ch);
  WjTitlePrintF(out, "Characters similar to %s", ch);
  std::unique_ptr<RecogStrokes> own(new (std::nothrow) RecogStrokes);
  if (!own) {
    SorryNoMemory(2401);
    return;
  }
  RecogStrokesInit(own.get());
  WjPrintF('a', out, "%s:", ch);
  if (ScoreZiPattern(zi, own.get()) == KV_OK) {
    int oldList = gListMode;
    gListMode = 1;
    Recognize(own.get(), out, true);
    gListMode = oldList;
  }
  WjEndLine(out);
  ShowInvalidateW(out);
}

KVStatus UUActionSimilar(Wenjian *window, UUArgs *request) {
  if (!request || request->argCount < 1 || !request->args[0]) return KV_ERR_PARAM;
  int zi = Utf8CharAt(request->args[0]);
  if (zi <= 0 || !UniIsHanzi((uint32_t)zi)) return KV_ERR_PARAM;
  ListSimilarCharacters(window, (uint32_t)zi);
  return KV_OK;
}
