// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_datacdl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "builder/ch_datasrc.h"
#include "builder/ch_datazi.h"
#include "dict/ch_bihua.h"
#include "dict/ch_radical.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"
#include "core/ch_bitmap.h"
#include "windows/ch_walk.h"

namespace {

std::string Hex32(uint32_t cp) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "U+%04X", unsigned(cp));
  return buffer;
}

double Clamp(double v) { return std::min(double(CDL_BOX), std::max(0.0, v)); }
DataPoint MapPoint(double x, double y) { return {Clamp(x / 8.0), Clamp((900.0 - y) / 8.0)}; }
uint8_t Round(double v) { return uint8_t(std::lround(Clamp(v))); }

// ---- stroke typing ------------------------------------------------------------------------

enum SegKind { STRAIGHT, CURVED, HOOK };
struct SegSpec {
  double angle, tolerance;  // degrees, y down: 0 right, 90 down, -90 up
  SegKind kind;
  double minLength = 0, maxLength = 0;  // box units; 0: the kind's own
  // When set, the segment bends no more than this share of its length: a
  // hook is cut straight where a leg of the same heading bends as it ends.
  double bendMax = 0;
};
struct TypeSpec {
  int type;
  std::vector<SegSpec> segments;
  double bias = 0;  // added to the fit: a type the geometry alone over-chooses
  int after = 0;    // when set: this shape is tried only right after a stroke of this type
  // When set: the lowest heading (degrees below the horizontal) of the
  // stroke's first kStartRun units; a stroke starting flatter is unlike it.
  double startHeading = -180;
  // When set: this shape is tried only for a stroke that ends in a point or
  // holds a 点 in its corner.
  bool pointed = false;
  // When set: this shape is tried only for the last stroke written of a
  // character of several strokes (a part typed alone is a character of its
  // own); a lone stroke closes no frame (乛 is a 横钩).
  bool last = false;
  // When set: this shape is tried only for a stroke a 竖 written next hangs
  // from (DataShuHangsFrom).
  bool hung = false;
};

// The expected direction of each segment of a type, as the strokes are
// written in ordinary Kai/Song forms.  Types the data cannot tell apart from
// a neighbour (o, b, c, bd, path, swz, dn, tn, tpn) are never chosen.
const std::vector<TypeSpec> &TypeSpecs() {
  static const std::vector<TypeSpec> specs = {
      {STYPE_H, {{-5, 12, STRAIGHT}}},
      {STYPE_T, {{-36, 22, STRAIGHT}}},
      {STYPE_S, {{90, 14, STRAIGHT}}},
      {STYPE_SG, {{90, 16, STRAIGHT}, {-135, 50, HOOK}}},
      {STYPE_P, {{118, 35, CURVED}}},
      {STYPE_WP, {{170, 14, CURVED}}},
      // A long falling-left stroke mostly starts vertically, yet is written p.
      {STYPE_SP, {{90, 12, STRAIGHT, 35}, {140, 35, CURVED}}, 2.5},
      {STYPE_D, {{70, 50, CURVED, 0, 52}}},
      {STYPE_N, {{40, 18, CURVED, 50}}},
      {STYPE_PN, {{60, 30, CURVED}, {10, 20, STRAIGHT}}},
      // The flat 捺 of 辶 and 廴, after their zigzag: a long gentle fall
      // (over a rising start), then the flat tail.  Elsewhere a 捺 so flat
      // is an n.
      {STYPE_PN, {{12, 20, CURVED, 30}, {-5, 20, STRAIGHT, 4}}, 0, STYPE_HZZP},
      {STYPE_HZ, {{-4, 14, STRAIGHT}, {100, 22, STRAIGHT}}},
      {STYPE_HP, {{-4, 14, STRAIGHT}, {128, 20, CURVED, 22}}},
      // The 横撇 of ⺈ written small (冕, 像, 冤) sweeps no further than a
      // 横折's leg reaches, but ends in a point where the leg ends blunt; so
      // does マ's (勇, 通), which holds its 点 in the corner.  A 横钩 ending
      // in a point (欠 in 歡) still takes its hook.
      {STYPE_HP, {{-4, 14, STRAIGHT}, {128, 20, CURVED, 10}}, 1, 0, -180, true},
      // A 横折 written last closes a frame with its leg, which falls
      // straight (片, 鼎); the ㇇ that ends 今 (吟, 琴, 芩) slants as it
      // falls and closes nothing.
      {STYPE_HP, {{-4, 14, STRAIGHT}, {128, 20, CURVED, 22}}, -1, 0, -180, false, true},
      // The hook of a 横钩 (冖, 买, 皮) runs straight from the corner; the
      // short leg of a 横折 (尸, 户, 事's 口) runs down and then bends to the
      // left, to much the same heading.
      {STYPE_HG, {{-4, 14, STRAIGHT}, {138, 18, HOOK, 6, 19, 0.03}}},
      {STYPE_SZ, {{90, 18, STRAIGHT}, {-4, 18, STRAIGHT}}},
      {STYPE_SW, {{90, 18, STRAIGHT}, {45, 45, CURVED}, {-4, 18, STRAIGHT}}},
      {STYPE_ST, {{90, 18, STRAIGHT}, {-42, 25, STRAIGHT}}},
      {STYPE_PZ, {{120, 30, STRAIGHT}, {-15, 30, STRAIGHT}}},
      {STYPE_PD, {{120, 30, STRAIGHT}, {45, 30, STRAIGHT}}},
      {STYPE_PG, {{115, 30, CURVED}, {-135, 45, HOOK}}, 0, 0, 25},
      // A 弯钩 (了, 子, 犭) sets off downward, as a 撇钩 does; a 横折钩 whose
      // 横 falls or is short (方, 房, 月) would otherwise read as either.
      {STYPE_WG, {{70, 35, CURVED}, {100, 25, CURVED}, {-150, 45, HOOK}}, 0, 0, 25},
      {STYPE_XG, {{55, 20, CURVED}, {-90, 40, HOOK}}},
      {STYPE_HZZ, {{-4, 14, STRAIGHT}, {95, 25, STRAIGHT}, {-4, 18, STRAIGHT}}},
      {STYPE_HZW, {{-4, 14, STRAIGHT}, {95, 25, STRAIGHT}, {45, 45, CURVED}, {-4, 18, STRAIGHT}}},
      {STYPE_HZT, {{-4, 14, STRAIGHT}, {97, 25, STRAIGHT}, {-42, 25, STRAIGHT}}},
      {STYPE_HZG, {{-4, 14, STRAIGHT}, {100, 25, STRAIGHT}, {-140, 40, HOOK, 4.5}}},
      {STYPE_HXG, {{-4, 14, STRAIGHT}, {60, 25, CURVED}, {-90, 40, HOOK}}},
      {STYPE_SZZ, {{90, 18, STRAIGHT}, {-4, 18, STRAIGHT}, {90, 25, STRAIGHT}}},
      {STYPE_SZP, {{100, 30, STRAIGHT}, {-4, 18, STRAIGHT}, {120, 30, CURVED}}},
      {STYPE_SWG, {{90, 18, STRAIGHT}, {45, 45, CURVED}, {-4, 18, STRAIGHT}, {-90, 40, HOOK}}},
      {STYPE_HZZZ, {{-4, 14, STRAIGHT}, {90, 25, STRAIGHT}, {-4, 18, STRAIGHT}, {90, 25, STRAIGHT}}},
      {STYPE_HZZP, {{-4, 14, STRAIGHT, 2}, {120, 30, STRAIGHT, 2}, {-4, 25, STRAIGHT, 2}, {120, 30, CURVED}}},
      // 辶's middle stroke: its top dips into the first bend, its second bend
      // runs down to the right, and the short fall to the left at its end is
      // seen whole, as a hook is (the data's medians often end it in a turn
      // that reads as a flick).
      {STYPE_HZZP, {{-10, 15, CURVED, 2}, {110, 25, STRAIGHT, 2}, {70, 25, CURVED, 2}, {120, 40, HOOK}}},
      {STYPE_HZWG,
       {{-4, 14, STRAIGHT}, {95, 25, STRAIGHT}, {45, 45, CURVED}, {-4, 20, STRAIGHT}, {-90, 40, HOOK}}},
      // 阝's first stroke, with its 竖 hanging from it: its zigzag would
      // otherwise read as a bent hzg (阳 陌 降), where 卩's straight leg
      // (印 即) is one.  Nor is the ㇡ of 乃 (透 扔), a 撇 hanging from it, a
      // zigzag of 阝's.
      {STYPE_HPWG,
       {{-4, 14, STRAIGHT}, {130, 30, STRAIGHT}, {50, 35, CURVED}, {110, 35, CURVED}, {-145, 45, HOOK}}, -1.2, 0,
       -180, false, false, true},
      {STYPE_SZZG, {{90, 18, STRAIGHT}, {-4, 18, STRAIGHT}, {110, 30, CURVED}, {-145, 45, HOOK}}},
      {STYPE_HZZZG,
       {{-4, 14, STRAIGHT}, {120, 30, STRAIGHT}, {-4, 25, STRAIGHT}, {110, 30, CURVED}, {-145, 45, HOOK}}},
      {STYPE_BXG, {{50, 25, CURVED}, {25, 40, CURVED}, {-4, 25, STRAIGHT}, {-125, 35, HOOK}}},
      {STYPE_HXWG,
       {{-4, 14, STRAIGHT}, {120, 30, STRAIGHT}, {60, 40, CURVED}, {-4, 25, STRAIGHT}, {-90, 40, HOOK}}},
  };
  return specs;
}

constexpr int kFitPoints = 18;              // a median is fitted over this many points
constexpr double kSegmentPenalty = 0.25;    // per segment beyond the first: plain types win ties
constexpr double kRefuseCost = 6.0;         // a segment costing more fits no type
constexpr double kInfinite = 1e18;
constexpr double kFlickMax = 11;   // box units
constexpr double kFlickTurn = 30;  // degrees
constexpr double kLevelHookShare = 0.22;  // of the descent before it: a level hook at its foot is longer
constexpr double kStartRun = 6;    // box units: a stroke's start, for TypeSpec::startHeading
constexpr double kStartBias = 3;   // added to a type whose start is flatter than it sets off
constexpr double kEntryMax = 7;    // box units
constexpr double kLandingMax = 10;  // box units: a landing that heads down to the right
constexpr double kLandingHeading = 60;  // degrees below the horizontal, at most
constexpr double kHookTie = 0.3;        // fit cost: a hook as good as a leg
constexpr double kHookLegShare = 0.4;   // of the 横: a leg no longer may be a hook

// The median with its corners kept, long pieces split until it has
// kFitPoints points (or thinned evenly when it has more).
std::vector<DataPoint> FitPoints(const std::vector<DataPoint> &median) {
  std::vector<DataPoint> p;
  for (const DataPoint &q : median)
    if (p.empty() || std::hypot(q[0] - p.back()[0], q[1] - p.back()[1]) > 0.01) p.push_back(q);
  if (p.size() > size_t(kFitPoints)) {
    std::vector<DataPoint> thin;
    for (int i = 0; i < kFitPoints; i++) thin.push_back(p[size_t(i) * (p.size() - 1) / (kFitPoints - 1)]);
    return thin;
  }
  while (p.size() >= 2 && p.size() < size_t(kFitPoints)) {
    size_t longest = 0;
    double best = -1;
    for (size_t i = 0; i + 1 < p.size(); i++) {
      double d = std::hypot(p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1]);
      if (d > best) best = d, longest = i;
    }
    DataPoint mid = {(p[longest][0] + p[longest + 1][0]) / 2, (p[longest][1] + p[longest + 1][1]) / 2};
    p.insert(p.begin() + long(longest) + 1, mid);
  }
  return p;
}

double AngleDiff(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

struct Chord {
  double angle, length, deviation;  // deviation: largest distance of a point between from the chord
};

double SegmentCost(const Chord &c, const SegSpec &s) {
  if (c.length < 0.5) return kInfinite;
  double a = AngleDiff(c.angle, s.angle) / s.tolerance;
  double cost = a * a;
  double relative = c.deviation / c.length;
  if (s.kind == STRAIGHT) cost += (relative / 0.15) * (relative / 0.15);
  else if (relative > 0.12) cost += ((relative - 0.12) / 0.08) * ((relative - 0.12) / 0.08);
  double minimum = s.minLength > 0 ? s.minLength : s.kind == STRAIGHT ? 5 : s.kind == CURVED ? 3 : 1.5;
  double maximum = s.maxLength > 0 ? s.maxLength : s.kind == HOOK ? 24 : 1e9;
  if (s.bendMax > 0) cost += (relative / s.bendMax) * (relative / s.bendMax);
  if (c.length < minimum) cost += ((minimum - c.length) / 3) * ((minimum - c.length) / 3);
  if (c.length > maximum) cost += ((c.length - maximum) / 4) * ((c.length - maximum) / 4);
  return cost;
}


}  // namespace

std::vector<int> DataTypesOfClass(int strokeClass) {
  std::vector<int> types;
  for (const TypeSpec &t : TypeSpecs())
    if (StrokeTypeClass(unsigned(t.type)) == strokeClass) types.push_back(t.type);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

namespace {

// The median without a short last piece that turns sharply away: the data's
// medians often end in such a flick where the brush lifts, which is no hook.
std::vector<DataPoint> WithoutFlick(const std::vector<DataPoint> &median) {
  size_t n = median.size();
  if (n < 3) return median;
  const DataPoint &a = median[n - 3], &b = median[n - 2], &c = median[n - 1];
  double last = std::hypot(c[0] - b[0], c[1] - b[1]), before = std::hypot(b[0] - a[0], b[1] - a[1]);
  double turn = AngleDiff(std::atan2(c[1] - b[1], c[0] - b[0]) * 180 / M_PI,
                          std::atan2(b[1] - a[1], b[0] - a[0]) * 180 / M_PI);
  // The piece before may be split into several points: the flick is short
  // beside the rest of the stroke.
  double rest = 0;
  for (size_t i = 1; i + 1 < n; i++) rest += std::hypot(median[i][0] - median[i - 1][0], median[i][1] - median[i - 1][1]);
  // A hook goes up; a flick does not.  At the foot of a descent a hook may
  // run almost level to the left (the 横折钩 of 编, 静 and 脚), longer beside
  // the stroke than the foot of a 横折 closing a frame (目, 自, 百).
  double heading = std::atan2(c[1] - b[1], c[0] - b[0]) * 180 / M_PI;
  double descent = 0;  // the length of the descent before the last piece
  for (size_t i = n - 2; i > 0; i--) {
    double angle = std::atan2(median[i][1] - median[i - 1][1], median[i][0] - median[i - 1][0]) * 180 / M_PI;
    if (angle <= 60 || angle >= 135) break;
    descent += std::hypot(median[i][0] - median[i - 1][0], median[i][1] - median[i - 1][1]);
  }
  bool upward = (heading > -155 && heading < -25) ||
                (heading > -172 && heading < -25 && descent > 0 && last > kLevelHookShare * descent);
  if (last > kFlickMax || (last > before / 2 && last > rest / 4) || turn < kFlickTurn || upward) return median;
  return std::vector<DataPoint>(median.begin(), median.end() - 1);
}

// The median without a short first piece that turns sharply into the
// stroke: where the brush lands, not part of the stroke's direction.  A
// landing down to the right may be longer: the press before a 提 rises
// (到, 式, 些) would otherwise flatten it into a 横.
std::vector<DataPoint> WithoutEntry(const std::vector<DataPoint> &median) {
  size_t n = median.size();
  if (n < 3) return median;
  const DataPoint &a = median[0], &b = median[1], &c = median[2];
  double first = std::hypot(b[0] - a[0], b[1] - a[1]), next = std::hypot(c[0] - b[0], c[1] - b[1]);
  double heading = std::atan2(b[1] - a[1], b[0] - a[0]) * 180 / M_PI;
  double turn = AngleDiff(heading, std::atan2(c[1] - b[1], c[0] - b[0]) * 180 / M_PI);
  bool landing = heading > 0 && heading < kLandingHeading && first <= kLandingMax;
  if (((n >= 4 && first <= kEntryMax) || landing) && first <= next && turn >= kFlickTurn)
    return std::vector<DataPoint>(median.begin() + 1, median.end());
  // A landing of two pieces, the brush pressing down to the right and then
  // down, before the stroke turns away to the left (纟's 撇折 in 约): the
  // second piece would otherwise steepen the stroke's start.
  if (n >= 5 && landing) {
    const DataPoint &d = median[3];
    double second = std::atan2(c[1] - b[1], c[0] - b[0]) * 180 / M_PI;
    double away = std::atan2(d[1] - c[1], d[0] - c[0]) * 180 / M_PI;
    if (second > heading && second < 90 && first + next <= kLandingMax &&
        AngleDiff(second, away) >= kFlickTurn && away > 90 && std::hypot(d[0] - c[0], d[1] - c[1]) > first + next)
      return std::vector<DataPoint>(median.begin() + 2, median.end());
  }
  return median;
}

struct Fitting {
  std::vector<DataPoint> p;
  std::vector<Chord> chords;
  explicit Fitting(const std::vector<DataPoint> &median);
};

Fitting::Fitting(const std::vector<DataPoint> &median) : p(FitPoints(median)) {
  size_t n = p.size();
  chords.resize(n * n);
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      double dx = p[j][0] - p[i][0], dy = p[j][1] - p[i][1];
      Chord &c = chords[i * n + j];
      c.length = std::hypot(dx, dy);
      c.angle = std::atan2(dy, dx) * 180.0 / M_PI;
      c.deviation = 0;
      for (size_t k = i + 1; k < j && c.length > 0; k++)
        c.deviation = std::max(c.deviation, std::fabs((p[k][0] - p[i][0]) * dy - (p[k][1] - p[i][1]) * dx) / c.length);
    }
}

// The outline flattened into a polygon in box units (y down), curves cut
// into eight pieces; empty when it does not read.
std::vector<DataPoint> OutlinePolygon(const std::string &outline) {
  std::vector<DataPoint> out;
  std::istringstream in(outline);
  std::string token;
  char letter = 0;
  std::vector<double> v;
  auto flush = [&]() -> bool {
    size_t want = letter == 'C' ? 6 : letter == 'Q' ? 4 : letter == 'M' || letter == 'L' ? 2 : 0;
    if (v.size() != want) return false;
    std::vector<DataPoint> q;
    for (size_t i = 0; i < want; i += 2) q.push_back(MapPoint(v[i], v[i + 1]));
    v.clear();
    if (want == 2) {
      out.push_back(q[0]);
    } else if (want > 2) {
      if (out.empty()) return false;
      DataPoint p0 = out.back();
      for (int k = 1; k <= 8; k++) {
        double t = k / 8.0, u = 1 - t;
        DataPoint r;
        for (int a = 0; a < 2; a++)
          r[a] = want == 4 ? u * u * p0[a] + 2 * u * t * q[0][a] + t * t * q[1][a]
                           : u * u * u * p0[a] + 3 * u * u * t * q[0][a] + 3 * u * t * t * q[1][a] + t * t * t * q[2][a];
        out.push_back(r);
      }
    }
    return true;
  };
  while (in >> token) {
    if (token.size() == 1 && isalpha((unsigned char)token[0])) {
      if (letter && !flush()) return {};
      letter = char(toupper((unsigned char)token[0]));
      continue;
    }
    char *stop = nullptr;
    v.push_back(strtod(token.c_str(), &stop));
    if (*stop) return {};
  }
  if (letter && !flush()) return {};
  return out;
}

// The point at a share of the median's length.
DataPoint Along(const std::vector<DataPoint> &m, double share) {
  double total = 0;
  for (size_t i = 1; i < m.size(); i++) total += std::hypot(m[i][0] - m[i - 1][0], m[i][1] - m[i - 1][1]);
  double want = total * share;
  for (size_t i = 1; i < m.size(); i++) {
    double d = std::hypot(m[i][0] - m[i - 1][0], m[i][1] - m[i - 1][1]);
    if (want <= d && d > 0) return {m[i - 1][0] + (m[i][0] - m[i - 1][0]) * want / d, m[i - 1][1] + (m[i][1] - m[i - 1][1]) * want / d};
    want -= d;
  }
  return m.back();
}

// Twice the distance from p to the polygon's nearest edge: the outline's
// width across a median point.
double WidthAt(const std::vector<DataPoint> &polygon, const DataPoint &p) {
  double best = 1e18;
  for (size_t i = 0; i < polygon.size(); i++) {
    const DataPoint &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
    double dx = b[0] - a[0], dy = b[1] - a[1], l = dx * dx + dy * dy;
    double t = l > 0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy));
  }
  return 2 * best;
}

// A 提 narrows to a point where it ends; a 横 ends as wide as it runs, or
// wider: above kTaperLevel a stroke of the 横 class is no 提, below
// kTaperPoint no 横 (the end's width against the widest of its first half).
constexpr double kTaperPoint = 0.56, kTaperLevel = 0.62, kTaperBias = 3;
// A foot shorter than this (box units) is too short to read a taper on.
constexpr double kFootMin = 8;

}  // namespace

double DataStrokeTaper(const std::string &outline, const std::vector<DataPoint> &median) {
  std::vector<DataPoint> polygon = OutlinePolygon(outline);
  if (polygon.size() < 3 || median.size() < 2) return -1;
  double start = std::max(WidthAt(polygon, Along(median, 0.2)), WidthAt(polygon, Along(median, 0.5)));
  return start > 0 ? WidthAt(polygon, Along(median, 0.9)) / start : -1;
}

double DataFootTaper(const std::string &outline, const std::vector<DataPoint> &median) {
  if (median.size() < 2) return -1;
  size_t lowest = 0;
  for (size_t i = 1; i < median.size(); i++)
    if (median[i][1] >= median[lowest][1]) lowest = i;
  std::vector<DataPoint> foot(median.begin() + long(lowest), median.end());
  double length = 0;
  for (size_t i = 1; i < foot.size(); i++)
    length += std::hypot(foot[i][0] - foot[i - 1][0], foot[i][1] - foot[i - 1][1]);
  std::vector<DataPoint> polygon = OutlinePolygon(outline);
  if (length < kFootMin || polygon.size() < 3) return -1;
  double start = std::max(WidthAt(polygon, Along(foot, 0.3)), WidthAt(polygon, Along(foot, 0.5)));
  return start > 0 ? WidthAt(polygon, Along(foot, 0.85)) / start : -1;
}

namespace {

// A 捺 ends in a foot that turns flatter than its body; a 点 drawn as long
// as a 捺 (the 乂 of 区, 凶 and 冈, 文's in 这 and 刘) turns steeper as it
// ends.  Past kFootTurn degrees steeper it is a 点, however long (of a
// stroke falling down to the right: a level one has no foot to tell, nor
// a 竖).
constexpr double kFootTurn = 10;
constexpr double kFootBodyMax = 70;  // degrees: a stroke falling more steeply is no 捺

double HeadingAlong(const std::vector<DataPoint> &m, double from, double to) {
  DataPoint a = Along(m, from), b = Along(m, to);
  return std::atan2(b[1] - a[1], b[0] - a[0]) * 180 / M_PI;
}

bool EndsSteeper(const std::vector<DataPoint> &median) {
  double body = HeadingAlong(median, 0.1, 0.6);
  return body > kFootTurn && body < kFootBodyMax && HeadingAlong(median, 0.75, 1) - body > kFootTurn;
}

// The heading (degrees, y down) from the first point to where the median
// has run kStartRun units.
double StartHeading(const std::vector<DataPoint> &p) {
  double run = 0;
  for (size_t i = 1; i < p.size(); i++) {
    run += std::hypot(p[i][0] - p[i - 1][0], p[i][1] - p[i - 1][1]);
    if (run >= kStartRun || i + 1 == p.size()) return std::atan2(p[i][1] - p[0][1], p[i][0] - p[0][0]) * 180 / M_PI;
  }
  return 0;
}

// Every type of the class that fits the median, the best first.
std::vector<DataStrokeFit> FitsOf(const std::vector<DataPoint> &median, int strokeClass, int after, double taper,
                                  bool held, bool last, int closed, bool shortened = false, bool hung = false,
                                  double refuse = kRefuseCost, double footTaper = -1) {
  std::vector<DataStrokeFit> fits;
  // Types ending in a hook see the whole median; the others see it without
  // a last flick.
  std::vector<DataPoint> entered = WithoutEntry(median);
  Fitting whole(entered), trimmed(WithoutFlick(entered));
  if (whole.p.size() < 2) return fits;
  bool footless = strokeClass == StrokeTypeClass(STYPE_D) && (shortened || EndsSteeper(median));
  for (const TypeSpec &t : TypeSpecs()) {
    if (StrokeTypeClass(unsigned(t.type)) != strokeClass || (t.after && t.after != after)) continue;
    if (footless && (t.type == STYPE_N || t.type == STYPE_PN)) continue;
    if (t.pointed && !(taper >= 0 && taper < kTaperPoint) && !held) continue;
    if (t.last && !last) continue;
    if (t.hung && !hung) continue;
    if (closed && t.type == STYPE_HP) continue;
    const Fitting &f = t.segments.back().kind == HOOK ? whole : trimmed;
    const std::vector<DataPoint> &p = f.p;
    const std::vector<Chord> &chords = f.chords;
    size_t n = p.size();
    size_t k = t.segments.size();
    if (k + 1 > n) continue;
    // cost[m][j]: the first m segments ending at point j; each segment's
    // worst cost is kept beside the sum so one bad segment refuses the type.
    std::vector<std::vector<double>> cost(k + 1, std::vector<double>(n, kInfinite)), worst = cost;
    std::vector<std::vector<size_t>> from(k + 1, std::vector<size_t>(n, 0));
    cost[0][0] = 0;
    worst[0][0] = 0;
    for (size_t m = 1; m <= k; m++)
      for (size_t j = m; j < n; j++)
        for (size_t i = m - 1; i < j; i++) {
          if (cost[m - 1][i] >= kInfinite) continue;
          SegSpec spec = t.segments[m - 1];
          if (footless) spec.maxLength = 0;  // a 点 as long as the 捺 it stands for
          double c = SegmentCost(chords[i * n + j], spec);
          if (c >= kInfinite) continue;
          if (cost[m - 1][i] + c < cost[m][j]) {
            cost[m][j] = cost[m - 1][i] + c;
            worst[m][j] = std::max(worst[m - 1][i], c);
            from[m][j] = i;
          }
        }
    if (cost[k][n - 1] >= kInfinite || worst[k][n - 1] > refuse) continue;
    double total = cost[k][n - 1] + kSegmentPenalty * double(k - 1) + t.bias;
    if (StartHeading(p) < t.startHeading) total += kStartBias;
    // A 撇折's 折 rises as a 提 does; one that falls to the right is the
    // foot of a 竖折 whose 竖 slants to the left (母, 毋, 每).
    if (t.type == STYPE_PZ) {
      const DataPoint &corner = p[from[k][n - 1]], &end = p[n - 1];
      double foot = std::hypot(end[0] - corner[0], end[1] - corner[1]);
      double fall = std::hypot(corner[0] - p[0][0], corner[1] - p[0][1]);
      if (end[1] > corner[1] && foot > fall) total += kStartBias;
    }
    if (taper >= 0 && ((t.type == STYPE_T && taper > kTaperLevel) || (t.type == STYPE_H && taper < kTaperPoint)))
      total += kTaperBias;
    // So a foot: a 竖折's 横 ends as wide as it runs, a 竖提's rises to a
    // point, however flat its median turns (瓦, whose foot rises between the
    // two, as in 瓶 瓷 甄).  Of the same shape otherwise, a 竖折 whose foot
    // narrows so is a 竖提.
    int type = t.type == STYPE_SZ && footTaper >= 0 && footTaper < kTaperPoint ? STYPE_ST : t.type;
    auto same = std::find_if(fits.begin(), fits.end(), [&](const DataStrokeFit &f) { return f.type == type; });
    if (same != fits.end() && same->cost <= total) continue;
    if (same == fits.end()) same = fits.insert(fits.end(), DataStrokeFit());
    DataStrokeFit &best = *same;
    best.type = type;
    best.cost = total;
    best.points.assign(k + 1, {0, 0});
    size_t j = n - 1;
    for (size_t m = k; m > 0; m--) {
      best.points[m] = {Round(p[j][0]), Round(p[j][1])};
      j = from[m][j];
    }
    best.points[0] = {Round(p[0][0]), Round(p[0][1])};
  }
  // A 提 is drawn from where the brush lands.
  for (DataStrokeFit &f : fits)
    if (f.type == STYPE_T) f.points[0] = {Round(median[0][0]), Round(median[0][1])};
  std::stable_sort(fits.begin(), fits.end(), [](const DataStrokeFit &a, const DataStrokeFit &b) { return a.cost < b.cost; });
  // The leg of a box's 横折 ends in no hook, where a 横折 fits it at all: a
  // hook read there is the brush turning into the 横 that closes the box.
  auto hooked = [](const DataStrokeFit &f) {
    return f.type == STYPE_HZG || f.type == STYPE_HXG || f.type == STYPE_HPWG;
  };
  if (closed == DATA_FRAME_BOX &&
      std::any_of(fits.begin(), fits.end(), [](const DataStrokeFit &f) { return f.type == STYPE_HZ; }))
    fits.erase(std::remove_if(fits.begin(), fits.end(), hooked), fits.end());
  return fits;
}

// Whether some shape is tried only right after a stroke of `type` (辶's
// flat 捺 after its zigzag).
bool ShapesFollow(int type) {
  for (const TypeSpec &t : TypeSpecs())
    if (t.after && t.after == type) return true;
  return false;
}

// The type a stroke that no type fits well still takes: the best of its
// class however badly one segment fits; for a median too short or too
// knotted for any shape of its class, the plain stroke of the class from
// its first point to its last (a 折 turning at the point farthest from
// that line).  Its cost is the loose fit's, or infinite.
DataStrokeFit LooseFit(const std::vector<DataPoint> &median, int strokeClass, int after, double taper) {
  std::vector<DataStrokeFit> fits = FitsOf(median, strokeClass, after, taper, false, false, 0, false, false, kInfinite);
  if (!fits.empty()) return fits.front();
  DataStrokeFit f;
  f.cost = kInfinite;
  if (median.empty() || strokeClass < 0 || strokeClass > 4) return f;
  static const int kPlain[5] = {STYPE_H, STYPE_S, STYPE_P, STYPE_D, STYPE_HZ};
  f.type = kPlain[strokeClass];
  const DataPoint &a = median.front(), &b = median.back();
  f.points.push_back({Round(a[0]), Round(a[1])});
  if (f.type == STYPE_HZ) {
    size_t corner = median.size() / 2;
    double far = -1, dx = b[0] - a[0], dy = b[1] - a[1], length = std::max(std::hypot(dx, dy), 1e-9);
    for (size_t i = 1; i + 1 < median.size(); i++) {
      double d = std::fabs((median[i][0] - a[0]) * dy - (median[i][1] - a[1]) * dx) / length;
      if (d > far) far = d, corner = i;
    }
    f.points.push_back({Round(median[corner][0]), Round(median[corner][1])});
  }
  f.points.push_back({Round(b[0]), Round(b[1])});
  return f;
}

}  // namespace

DataStrokeFit DataTypeStroke(const std::vector<DataPoint> &median, int strokeClass, int after, double taper,
                             bool held, bool last, int closed, bool shortened, bool hung, double footTaper) {
  std::vector<DataStrokeFit> fits =
      FitsOf(median, strokeClass, after, taper, held, last, closed, shortened, hung, kRefuseCost, footTaper);
  return fits.empty() ? DataStrokeFit() : fits.front();
}

namespace {
// A 横 closing a frame under a leg passes it by kClosingOverhang units each
// side, from kClosingAbove units above its foot to kClosingBelow below.
constexpr double kClosingOverhang = 3, kClosingAbove = 3, kClosingBelow = 12;
constexpr double kHangingReach = 12;  // box units from a 撇 a 横撇 starts on
constexpr double kHungReach = 14;     // box units from a stroke's start to the top of a 竖 hanging from it
// The 横 closing a box ends at most kMeetingShort units before the leg's
// lowest point or kMeetingPast past it, either way; it runs in from at
// least kMeetingRun units left of that point and from at most kMeetingInset
// right of where the 横折 starts (the 口 inside 咼's 冂 closes no box of
// the 冂's), rising at most kMeetingRise of its run (a 提 rises more: 习's
// closes no box).
constexpr double kMeetingShort = 10, kMeetingPast = 8, kMeetingRun = 15, kMeetingInset = 12, kMeetingRise = 0.3;
}  // namespace

bool DataDotInCorner(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end) {
  if (i + 1 >= end || i + 1 >= c.medians.size() || i + 1 >= classes.size() ||
      classes[i + 1] != StrokeTypeClass(STYPE_D) || c.medians[i].size() < 2 || c.medians[i + 1].empty())
    return false;
  const std::vector<DataPoint> &m = c.medians[i];
  // The corner: the point furthest right, a little less so the lower it lies.
  size_t corner = 0;
  for (size_t k = 1; k < m.size(); k++)
    if (m[k][0] - 0.3 * m[k][1] > m[corner][0] - 0.3 * m[corner][1]) corner = k;
  const DataPoint &dot = c.medians[i + 1].front();
  return corner > 0 && corner + 1 < m.size() && dot[0] > m[0][0] && dot[0] < m[corner][0] &&
         dot[1] > m[corner][1] && dot[1] < std::max(m.back()[1], m[corner][1] + 1);
}

int DataFrameClosedBelow(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end) {
  end = std::min({end, c.medians.size(), classes.size()});
  if (i + 1 >= end || c.medians[i].size() < 2) return DATA_FRAME_OPEN;
  const DataPoint &start = c.medians[i].front();
  // ⺈ (危, 詹, 脆) and 勹 (驚, 擎): the stroke hangs from the 撇 written
  // just before it.
  if (i > 0 && classes[i - 1] == StrokeTypeClass(STYPE_P))
    for (const DataPoint &q : c.medians[i - 1])
      if (std::hypot(q[0] - start[0], q[1] - start[1]) <= kHangingReach) return DATA_FRAME_OPEN;
  // The bottom of a box: a level 横 written later runs in from the left and
  // ends where the leg ends (口's last stroke, 西's and 日's, written after
  // what the box holds).  The data often turns the leg's end up into it.
  const DataPoint *lowest = &c.medians[i].front();
  for (const DataPoint &q : c.medians[i])
    if (q[1] > (*lowest)[1]) lowest = &q;
  for (size_t k = i + 1; k < end; k++) {
    if (classes[k] != StrokeTypeClass(STYPE_H) || c.medians[k].size() < 2) continue;
    const DataPoint *left = &c.medians[k].front(), *right = left;
    for (const DataPoint &q : c.medians[k]) {
      if (q[0] < (*left)[0]) left = &q;
      if (q[0] > (*right)[0]) right = &q;
    }
    double dx = (*right)[0] - (*lowest)[0], dy = (*right)[1] - (*lowest)[1], run = (*right)[0] - (*left)[0];
    if (dx >= -kMeetingShort && dx <= kMeetingPast && dy >= -kMeetingShort && dy <= kMeetingPast &&
        (*left)[0] <= (*lowest)[0] - kMeetingRun && (*left)[0] <= start[0] + kMeetingInset &&
        (*left)[1] - (*right)[1] <= kMeetingRise * run)
      return DATA_FRAME_BOX;
  }
  const DataPoint &foot = c.medians[i].back();
  const std::vector<DataPoint> &next = c.medians[i + 1];
  if (classes[i + 1] == StrokeTypeClass(STYPE_H) && next.size() >= 2) {
    double left = 1e9, right = -1e9;
    const DataPoint *under = &next.front();
    for (const DataPoint &q : next) {
      left = std::min(left, q[0]), right = std::max(right, q[0]);
      if (std::fabs(q[0] - foot[0]) < std::fabs((*under)[0] - foot[0])) under = &q;
    }
    double gap = (*under)[1] - foot[1];
    if (left <= foot[0] - kClosingOverhang && right >= foot[0] + kClosingOverhang && gap >= -kClosingAbove &&
        gap <= kClosingBelow)
      return DATA_FRAME_UNDER_FOOT;
  }
  return DATA_FRAME_OPEN;
}

namespace {
constexpr double kCrossReach = 10;  // box units from a stroke's median

double DistanceToMedian(const DataPoint &p, const std::vector<DataPoint> &m) {
  double best = 1e18;
  for (size_t k = 0; k + 1 < m.size(); k++) {
    double dx = m[k + 1][0] - m[k][0], dy = m[k + 1][1] - m[k][1], l = dx * dx + dy * dy;
    double t = l > 0 ? std::clamp(((p[0] - m[k][0]) * dx + (p[1] - m[k][1]) * dy) / l, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(p[0] - m[k][0] - t * dx, p[1] - m[k][1] - t * dy));
  }
  return best;
}
}  // namespace

bool DataNaShortenedOver(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end,
                         int after) {
  end = std::min({end, c.medians.size(), classes.size()});
  if (i + 1 >= end || classes[i] != StrokeTypeClass(STYPE_D) || c.medians[i].size() < 2) return false;
  const DataPoint &start = c.medians[i].front();
  double foot = c.medians[i].back()[1];
  // Every stroke after it lies below its foot; or the strokes that lie
  // wholly left of where it starts (辶 of 透, 糸's first 撇折 in 紧) aside,
  // the others all do, one at least.  寒's ⺀ lies left and nothing reaches
  // under the 捺, which stays a 捺.
  bool below = true, rightBelow = true, reachesRight = false;
  for (size_t k = i + 1; k < end; k++) {
    double right = -1e9;
    bool under = true;
    for (const DataPoint &q : c.medians[k]) right = std::max(right, q[0]), under = under && q[1] > foot;
    below = below && under;
    if (right < start[0]) continue;
    reachesRight = true;
    rightBelow = rightBelow && under;
  }
  if (!below && !(rightBelow && reachesRight)) return false;
  if (after == STYPE_HP && i > 0) {
    // 又's 横撇 starts free; 夂's hangs from its 撇.
    const DataPoint &corner = c.medians[i - 1].front();
    if (i < 2 || classes[i - 2] != StrokeTypeClass(STYPE_P)) return true;
    for (const DataPoint &q : c.medians[i - 2])
      if (std::hypot(q[0] - corner[0], q[1] - corner[1]) <= kHangingReach) return false;
    return true;
  }
  auto crossed = [&](int strokeClass) {
    for (size_t k = 0; k < i; k++)
      if (classes[k] == strokeClass && DistanceToMedian(start, c.medians[k]) <= kCrossReach) return true;
    return false;
  };
  return crossed(StrokeTypeClass(STYPE_S)) && crossed(StrokeTypeClass(STYPE_H));
}

int DataLeadOf(const DataHwdChar &c, size_t i, int previous) {
  if (previous != STYPE_HP || i == 0 || i >= c.medians.size() || c.medians[i].empty()) return previous;
  double lowest = -1e9;
  for (const DataPoint &q : c.medians[i - 1]) lowest = std::max(lowest, q[1]);
  return c.medians[i].front()[1] > lowest ? STYPE_HZZP : previous;
}

bool DataShuHangsFrom(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t end) {
  end = std::min({end, c.medians.size(), classes.size()});
  if (i + 1 >= end || classes[i + 1] != StrokeTypeClass(STYPE_S) || c.medians[i].empty() || c.medians[i + 1].empty())
    return false;
  const DataPoint &start = c.medians[i].front(), &top = c.medians[i + 1].front();
  double lowest = -1e9;
  for (const DataPoint &q : c.medians[i]) lowest = std::max(lowest, q[1]);
  return std::hypot(top[0] - start[0], top[1] - start[1]) <= kHungReach && top[0] <= start[0] &&
         c.medians[i + 1].back()[1] > lowest;
}

namespace {
// A part's strokes may reach this far (box units) into the rest's and the
// part still stand at the left; a leg may end this far below the bar and
// stand on it; a 折's end this near the bar's (across, down) closes a box.
constexpr double kLeftOverlap = 6, kBarSlack = 4, kBoxReachX = 14, kBoxReachY = 12;
}  // namespace

bool DataLowestBarOfLeftPart(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t n) {
  size_t count = std::min(c.medians.size(), classes.size());
  if (n < 2 || n >= count || classes[n - 1] != StrokeTypeClass(STYPE_H)) return false;
  for (size_t k = 0; k < count; k++)
    if (c.medians[k].empty()) return false;
  double right = -1e9, rest = 1e9;
  for (size_t k = 0; k < count; k++)
    for (const DataPoint &q : c.medians[k]) {
      if (k < n) right = std::max(right, q[0]);
      else rest = std::min(rest, q[0]);
    }
  if (right > rest + kLeftOverlap) return false;
  const std::vector<DataPoint> &bar = c.medians[n - 1];
  double level = 0;
  for (const DataPoint &q : bar) level += q[1];
  level /= double(bar.size());
  for (size_t k = 0; k + 1 < n; k++) {
    for (const DataPoint &q : c.medians[k])
      if (q[1] - kBarSlack > level) return false;
    const DataPoint &end = c.medians[k].back();
    if (classes[k] == StrokeTypeClass(STYPE_HZ) && std::fabs(end[0] - bar.back()[0]) < kBoxReachX &&
        std::fabs(end[1] - bar.back()[1]) < kBoxReachY)
      return false;
  }
  return true;
}

// ---- sources ---------------------------------------------------------------------------------

KVStatus DataHwdParse(const std::string &text, DataHwdTable *table, std::string *error) {
  table->clear();
  size_t start = 0;
  for (int number = 1; start < text.size(); number++) {
    size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::string line = text.substr(start, stop - start);
    start = stop + 1;
    if (line.empty()) continue;
    auto refuse = [&](const char *why) {
      *error = "hanzi-writer data line " + std::to_string(number) + ": " + why;
      return KV_ERROR;
    };
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return refuse("no tab");
    std::vector<uint32_t> cps = DataCodePoints(line.substr(0, tab));
    if (cps.size() != 1) return refuse("not one character before the tab");
    // The rest of the line is one JSON object.
    nlohmann::json root = nlohmann::json::parse(line.begin() + long(tab) + 1, line.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return refuse("not a JSON object");
    auto strokes = root.find("strokes"), medians = root.find("medians"), radical = root.find("radStrokes");
    if (strokes == root.end() || medians == root.end() || !strokes->is_array() || !medians->is_array())
      return refuse("no strokes or medians");
    if (strokes->size() != medians->size() || strokes->empty()) return refuse("strokes and medians differ in number");
    DataHwdChar c;
    for (const nlohmann::json &s : *strokes) {
      if (!s.is_string()) return refuse("a stroke outline is not a string");
      c.outlines.push_back(s.get<std::string>());
    }
    for (const nlohmann::json &m : *medians) {
      if (!m.is_array() || m.size() < 2) return refuse("a median has fewer than two points");
      std::vector<DataPoint> median;
      for (const nlohmann::json &q : m) {
        if (!q.is_array() || q.size() != 2 || !q[0].is_number() || !q[1].is_number())
          return refuse("a median point is not two numbers");
        median.push_back(MapPoint(q[0].get<double>(), q[1].get<double>()));
      }
      c.medians.push_back(median);
    }
    if (radical != root.end() && radical->is_array())
      for (const nlohmann::json &k : *radical)
        if (k.is_number()) c.radStrokes.push_back(int(k.get<double>()));
    (*table)[cps[0]] = std::move(c);
  }
  return KV_OK;
}

KVStatus DataRimeSequencesParse(const std::string &yaml, DataRimeSequences *sequences, std::string *error) {
  sequences->clear();
  std::istringstream in(yaml);
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!body) {
      body = line == "...";
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint32_t> cps = DataCodePoints(line.substr(0, tab));
    if (cps.size() != 1) continue;  // phrases
    std::string letters = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    uint8_t classes[1000];
    int n = BihuaClassesFromLetters(letters.c_str(), classes, 1000);
    if (n <= 0) continue;  // the stroke index stage reports malformed lines
    (*sequences)[cps[0]].emplace_back(classes, classes + n);
  }
  if (!body) {
    *error = "the stroke table has no \"...\" line before its entries";
    return KV_ERROR;
  }
  return KV_OK;
}

std::vector<uint8_t> DataRimeClassesFor(const std::vector<std::vector<uint8_t>> &sequences, size_t count) {
  if (sequences.empty()) return {};
  if (sequences.back().size() == count) return sequences.back();
  for (const auto &s : sequences)
    if (s.size() == count) return s;
  return {};
}

namespace {
// The class of the older table's 折, which may be a 竖 as the newer table
// classes it: the older one classes a hook as a 折 (扌's 竖钩 in 撾), and so
// 米's 竖 in 奧 (襖).
constexpr uint8_t kOlderZhe = 5;

bool SameClass(uint8_t a, uint8_t b) {
  if (a == kOlderZhe) std::swap(a, b);
  return a == b || (b == kOlderZhe && (a == StrokeTypeClass(STYPE_HZ) || a == StrokeTypeClass(STYPE_S)));
}

// Strokes added, dropped, changed or two adjacent swapped to make one
// sequence of the other.
int SequenceDistance(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = int(i);
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = int(j);
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + !SameClass(a[i - 1], b[j - 1])});
      if (i > 1 && j > 1 && SameClass(a[i - 1], b[j - 2]) && SameClass(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// What a sequence drawn otherwise than the table has it costs per stroke
// of difference from the mainland sequence, beside what the medians cost
// typed within it.
constexpr double kDistanceCost = 1;
// A sequence so inferred is not followed where it types a stroke this much
// worse than the stroke's best type of any class.
constexpr double kInferredWorseMax = 4.5;
}  // namespace

std::vector<uint8_t> DataRimeClassesOf(const std::vector<std::vector<uint8_t>> &sequences, const DataHwdChar &c) {
  size_t count = c.medians.size();
  std::vector<uint8_t> classes = DataRimeClassesFor(sequences, count);
  if (count == 0) return classes;
  const int zhe = StrokeTypeClass(STYPE_HZ);
  std::vector<double> tapers(count);
  for (size_t i = 0; i < count; i++) tapers[i] = DataStrokeTaper(c.outlines[i], c.medians[i]);
  // Stroke i's best fit within a class after a stroke of type `previous`
  // (type 0 where no type of the class fits).
  std::map<std::tuple<size_t, int, int>, DataStrokeFit> fitted;
  std::function<const DataStrokeFit &(size_t, int, int)> fit = [&](size_t i, int strokeClass,
                                                                  int previous) -> const DataStrokeFit & {
    if (strokeClass == kOlderZhe) {
      const DataStrokeFit &asZhe = fit(i, zhe, previous), &asShu = fit(i, StrokeTypeClass(STYPE_S), previous);
      return !asShu.type || (asZhe.type && asZhe.cost <= asShu.cost) ? asZhe : asShu;
    }
    auto key = std::make_tuple(i, strokeClass, ShapesFollow(previous) ? previous : 0);
    auto f = fitted.find(key);
    if (f == fitted.end()) {
      std::vector<DataStrokeFit> fits = FitsOf(c.medians[i], strokeClass, std::get<2>(key), tapers[i], false, false, false);
      f = fitted.emplace(key, fits.empty() ? DataStrokeFit() : fits.front()).first;
    }
    return f->second;
  };
  // What the medians cost typed within a sequence, each stroke's best fit;
  // infinite where a stroke fits no type of its class: the older table
  // also lists older forms (艹 of four strokes, ⺼ with two 点) and orders
  // (咼), which the drawing need not follow.
  auto cost = [&](const std::vector<uint8_t> &seq) {
    double total = 0;
    int previous = 0;
    for (size_t i = 0; i < count; i++) {
      const DataStrokeFit &f = fit(i, seq[i], previous);
      if (!f.type) return kInfinite;
      total += f.cost;
      previous = f.type;
    }
    return total;
  };
  // The sequence as the drawing counts it: as it stands, or one stroke
  // longer with one pair of adjacent 折 joined (辶's zigzag, which the
  // older count splits into two).
  auto counted = [&](const std::vector<uint8_t> &s, std::vector<std::vector<uint8_t>> *out) {
    if (s.size() == count) out->push_back(s);
    if (s.size() != count + 1) return;
    for (size_t k = 0; k + 1 < s.size(); k++) {
      if ((s[k] != zhe && s[k] != kOlderZhe) || (s[k + 1] != zhe && s[k + 1] != kOlderZhe)) continue;
      std::vector<uint8_t> joined(s);
      joined.erase(joined.begin() + long(k) + 1);
      out->push_back(joined);
    }
  };
  // A sequence of the drawing's count holds, unless the drawing writes two
  // adjacent strokes the other way round, so that a stroke fits no type of
  // the class the sequence gives it (盖's 横 before the 竖 that crosses it,
  // 肠's 撇 before its zigzag): then the two classes are swapped, where every
  // stroke fits its class so.
  if (!classes.empty()) {
    if (cost(classes) < kInfinite) return classes;
    std::vector<uint8_t> swapped;
    double fewest = kInfinite;
    for (size_t k = 0; k + 1 < count; k++) {
      if (classes[k] == classes[k + 1]) continue;
      std::vector<uint8_t> t(classes);
      std::swap(t[k], t[k + 1]);
      double spent = cost(t);
      if (spent < fewest) fewest = spent, swapped = t;
    }
    return swapped.empty() ? classes : swapped;
  }
  std::vector<std::vector<uint8_t>> plain, inferred;
  for (const auto &s : sequences) counted(s, &plain);
  double least = kInfinite;
  for (const auto &s : plain) {
    double spent = cost(s);
    if (spent < least) least = spent, classes = s;
  }
  if (!classes.empty()) return classes;
  // Else the drawing may write one part as the older table does and the
  // rest as the newer (艹 in four strokes and 華's other strokes, 今 with a
  // 点 in 蔭): the start of one sequence followed by the end of another ...
  std::vector<std::vector<uint8_t>> tables(sequences);
  for (size_t k = 0; k + 1 < tables.size(); k++)
    for (uint8_t &v : tables[k])
      if (v == zhe) v = kOlderZhe;
  for (size_t k = 0; k + 1 < tables.size(); k++) counted(tables[k], &plain);
  for (const auto &a : tables)
    for (const auto &b : tables) {
      if (&a == &b) continue;
      for (size_t length : {count, count + 1})
        for (size_t i = 1; i < a.size() && i < length; i++)
          if (length - i < b.size()) {
            std::vector<uint8_t> s(a.begin(), a.begin() + long(i));
            s.insert(s.end(), b.end() - long(length - i), b.end());
            counted(s, &inferred);
          }
    }
  inferred.insert(inferred.end(), plain.begin(), plain.end());
  // ... and may order two strokes the other way (艹 drawn 竖, 横, 竖, 横
  // where the older table has 竖, 横, 横, 竖; the 竖 and 横 of 咼's top).
  for (size_t n = inferred.size(), j = 0; j < n; j++)
    for (size_t k = 0; k + 1 < count; k++)
      if (inferred[j][k] != inferred[j][k + 1]) {
        std::vector<uint8_t> t(inferred[j]);
        std::swap(t[k], t[k + 1]);
        inferred.push_back(t);
      }
  // Of those, the one the medians fit best, kept near the mainland
  // sequence: the older table classes a hook as a 折 (扌's 竖钩 in 撾).
  for (const auto &s : inferred) {
    double spent = cost(s);
    if (spent >= kInfinite) continue;
    spent += kDistanceCost * SequenceDistance(s, sequences.back());
    if (spent < least) least = spent, classes = s;
  }
  // Followed only where it reads every stroke much as the stroke reads
  // free (the older table orders 戈's 撇 and 点 the other way in 襪).
  int previous = 0;
  for (size_t i = 0; i < classes.size(); i++) {
    double free = kInfinite;
    for (int k = 0; k < 5; k++)
      if (fit(i, k, previous).type) free = std::min(free, fit(i, k, previous).cost);
    const DataStrokeFit &f = fit(i, classes[i], previous);
    if (f.cost > free + kInferredWorseMax) return {};
    classes[i] = uint8_t(StrokeTypeClass(unsigned(f.type)));
    previous = f.type;
  }
  return classes;
}

// ---- path strokes ---------------------------------------------------------------------------------

bool DataPathBox(const std::string &outline, const std::vector<DataPoint> &median, uint8_t box[4]) {
  std::istringstream in(outline);
  std::string token;
  std::vector<double> numbers;
  double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
  auto flush = [&]() {
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
      DataPoint q = MapPoint(numbers[i], numbers[i + 1]);
      x1 = std::min(x1, q[0]), y1 = std::min(y1, q[1]);
      x2 = std::max(x2, q[0]), y2 = std::max(y2, q[1]);
    }
    numbers.clear();
  };
  while (in >> token) {
    if (token.size() == 1 && isalpha((unsigned char)token[0])) {
      flush();
      continue;
    }
    char *stop = nullptr;
    double v = strtod(token.c_str(), &stop);
    if (*stop) return false;
    numbers.push_back(v);
  }
  flush();
  if (x1 > x2 || median.empty()) return false;
  int left = int(std::floor(x1)), top = int(std::floor(y1)), right = int(std::ceil(x2)), bottom = int(std::ceil(y2));
  if (right <= left) {
    if (left < CDL_BOX) right = left + 1;
    else left = right - 1;
  }
  if (bottom <= top) {
    if (top < CDL_BOX) bottom = top + 1;
    else top = bottom - 1;
  }
  const DataPoint &start = median.front();
  bool fromRight = std::fabs(start[0] - right) < std::fabs(start[0] - left);
  bool fromBottom = std::fabs(start[1] - bottom) < std::fabs(start[1] - top);
  box[0] = uint8_t(fromRight ? right : left), box[2] = uint8_t(fromRight ? left : right);
  box[1] = uint8_t(fromBottom ? bottom : top), box[3] = uint8_t(fromBottom ? top : bottom);
  return true;
}

KVStatus DataPathFromOutline(const std::string &outline, std::string *path, std::string *error, int maxPoints,
                             const uint8_t *box) {
  size_t limit = size_t(std::max(3, std::min(maxPoints, DATA_PATH_POINTS_MAX)));
  struct Command {
    char letter;
    std::vector<DataPoint> points;
  };
  std::vector<Command> commands;
  std::istringstream in(outline);
  std::string token;
  Command *current = nullptr;
  std::vector<double> numbers;
  auto flush = [&]() -> bool {
    if (!current) return numbers.empty();
    size_t want = current->letter == 'C' ? 6 : current->letter == 'Q' ? 4 : current->letter == 'Z' ? 0 : 2;
    if (numbers.size() != want) return false;
    for (size_t i = 0; i < want; i += 2) current->points.push_back(MapPoint(numbers[i], numbers[i + 1]));
    numbers.clear();
    return true;
  };
  while (in >> token) {
    if (token.size() == 1 && strchr("MLQCZ", token[0])) {
      if (!flush()) break;
      commands.push_back({token[0], {}});
      current = &commands.back();
      continue;
    }
    char *stop = nullptr;
    double v = strtod(token.c_str(), &stop);
    if (!current || *stop) {
      current = nullptr;
      numbers.push_back(0);  // makes the flush below fail
      break;
    }
    numbers.push_back(v);
  }
  if (!flush() || commands.size() < 3 || commands.front().letter != 'M' || commands.back().letter != 'Z') {
    *error = "an outline that does not read: " + outline.substr(0, 60);
    return KV_ERROR;
  }
  commands.pop_back();
  for (size_t i = 1; i < commands.size(); i++)
    if (commands[i].letter == 'M') {
      *error = "an outline of more than one contour: " + outline.substr(0, 60);
      return KV_ERROR;
    }
  auto pointCount = [&]() {
    size_t total = 0;
    for (const Command &c : commands) total += c.points.size();
    return total;
  };
  if (pointCount() > limit)
    for (Command &c : commands)
      if (c.letter != 'M') c = {'L', {c.points.back()}};
  if (commands.size() > limit) {
    std::vector<Command> kept;
    size_t n = commands.size();
    for (size_t i = 0; i < limit; i++) kept.push_back(commands[i * n / limit]);
    commands = kept;
  }
  auto number = [](double v) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.1f", v);
    std::string s = buffer;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
  };
  // Into the stroke's own box: 0..128 between its two corners.
  auto inBox = [&](double v, int axis) {
    if (!box) return v;
    double from = box[axis], to = box[axis + 2];
    return std::min(double(CDL_BOX), std::max(0.0, (v - from) * CDL_BOX / (to - from)));
  };
  path->clear();
  for (const Command &c : commands) {
    if (!path->empty()) *path += ' ';
    *path += c.letter;
    for (const DataPoint &q : c.points) *path += ' ' + number(inBox(q[0], 0)) + ' ' + number(inBox(q[1], 1));
  }
  *path += " z";
  if (path->size() > DATA_PATH_CHARS_MAX) {
    *error = "a path of more than 1999 characters";
    return KV_ERROR;
  }
  return KV_OK;
}

// ---- descriptions ---------------------------------------------------------------------------

namespace {

struct Extent {
  double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
  void Add(const DataPoint &p) {
    x1 = std::min(x1, p[0]), y1 = std::min(y1, p[1]);
    x2 = std::max(x2, p[0]), y2 = std::max(y2, p[1]);
  }
};

Extent ExtentOf(const std::vector<std::vector<DataPoint>> &medians, size_t from, size_t count) {
  Extent e;
  for (size_t i = from; i < from + count; i++)
    for (const DataPoint &p : medians[i]) e.Add(p);
  return e;
}

// The polyline at `count` points evenly spaced along its length.
std::vector<DataPoint> Resample(const std::vector<DataPoint> &line, int count) {
  std::vector<double> at(1, 0);
  for (size_t i = 1; i < line.size(); i++)
    at.push_back(at.back() + std::hypot(line[i][0] - line[i - 1][0], line[i][1] - line[i - 1][1]));
  std::vector<DataPoint> out;
  size_t seg = 0;
  for (int k = 0; k < count; k++) {
    double want = at.back() * k / (count - 1);
    while (seg + 2 < line.size() && at[seg + 1] < want) seg++;
    double span = at[seg + 1] - at[seg];
    double t = span > 0 ? std::min(1.0, std::max(0.0, (want - at[seg]) / span)) : 0;
    out.push_back({line[seg][0] + t * (line[seg + 1][0] - line[seg][0]),
                   line[seg][1] + t * (line[seg + 1][1] - line[seg][1])});
  }
  return out;
}

// A component is written only where it draws its strokes where the character's are.
constexpr double kCompTolerance = 0.05;  // of the run's larger side, at least kCompToleranceMin units
constexpr double kCompToleranceMin = 3.5;

// A part squeezed out of its own proportions (羽 atop 翌) still lies
// within this share of the run's larger side of its strokes: near enough
// to name the strokes it gives its hooks, not to be drawn in their place.
constexpr double kHookTolerance = 0.2;
// The same for a part at its place in a character split plainly
// (DataSplitPartStarts), which may squeeze it further: 九 in 鸠 lies within
// 0.3.
constexpr double kSplitPartTolerance = kDataSplitPartShare;
// How much less of a stroke's outline (SourceOutlines' score) the type of
// a part matched so loosely may cover than the character's own type.
constexpr double kLooseDrawnMargin = 0.05;
// How much worse (in fit cost) than the stroke's best type the type its
// part gives it may fit the median and still be taken.
constexpr double kGivenMargin = 3;
// A part's stored typing is given more widely: it is the part's own (子's
// 横撇 in 享 and 乳, its median there bent nearer a 横折).
constexpr double kPartGivenMargin = 4.5;
// Decomposition levels followed to the parts, and parts looked at a character.
constexpr int kPartDepthMax = 8;
constexpr size_t kPartsMax = 64;
// Characters typed between two progress reports.
constexpr size_t kProgressEvery = 2000;
// Box units a part standing over the rest may reach down among its strokes.
constexpr double kOverReach = 4;
// Box units from a stroke's foot within which another stroke meets it.
constexpr double kFootTouch = 9;

// Whether a stroke after stroke i, before `end`, meets stroke i's foot.
bool FootMetLater(const DataHwdChar &c, size_t i, size_t end) {
  for (size_t j = i + 1; j < end; j++)
    if (DistanceToMedian(c.medians[i].back(), c.medians[j]) < kFootTouch) return true;
  return false;
}
// A stroke no type of its class draws on its outline takes a type of
// another class only when that one's drawing scores this much better
// (share of the outline, see SourceOutlines::Shares).
constexpr double kOtherClassBetter = 1.5, kOtherClassMargin = 0.1;

// The component box that puts `part`'s strokes onto the run of `whole`
// starting at `from`, when every part median, mapped, lies near its stroke
// (within `share` of the run's larger side).  A part matched more loosely
// than a component is (`share` above kCompTolerance) is never drawn in its
// box, which may then reach past the character's: `scale` (may be null)
// gets how much the run shrinks the part across and down.
bool MatchComponent(const DataHwdChar &whole, size_t from, const DataHwdChar &part, uint8_t box[4],
                    double share = kCompTolerance, double *scale = nullptr) {
  size_t count = part.medians.size();
  Extent run = ExtentOf(whole.medians, from, count), own = ExtentOf(part.medians, 0, count);
  double rw = run.x2 - run.x1, rh = run.y2 - run.y1, pw = own.x2 - own.x1, ph = own.y2 - own.y1;
  double sx = pw >= 4 ? rw / pw : 0, sy = ph >= 4 ? rh / ph : 0;
  if (sx <= 0 && sy <= 0) return false;
  if (sx <= 0) sx = sy;
  if (sy <= 0) sy = sx;
  double bx1 = run.x1 - own.x1 * sx, by1 = run.y1 - own.y1 * sy;
  double bx2 = bx1 + CDL_BOX * sx, by2 = by1 + CDL_BOX * sy;
  bool drawn = share <= kCompTolerance;
  if (drawn)
    for (double v : {bx1, by1, bx2, by2})
      if (v < -0.5 || v > CDL_BOX + 0.5) return false;
  box[0] = Round(bx1), box[1] = Round(by1), box[2] = Round(bx2), box[3] = Round(by2);
  if (drawn && (box[2] <= box[0] || box[3] <= box[1])) return false;
  double fx = drawn ? double(box[2] - box[0]) / CDL_BOX : sx, fy = drawn ? double(box[3] - box[1]) / CDL_BOX : sy;
  double ox = drawn ? box[0] : bx1, oy = drawn ? box[1] : by1;
  if (scale) scale[0] = fx, scale[1] = fy;
  double tolerance = std::max(kCompToleranceMin, share * std::max(rw, rh));
  for (size_t i = 0; i < count; i++) {
    std::vector<DataPoint> mapped;
    for (const DataPoint &q : part.medians[i]) mapped.push_back({ox + q[0] * fx, oy + q[1] * fy});
    std::vector<DataPoint> a = Resample(whole.medians[from + i], 8), b = Resample(mapped, 8);
    for (size_t k = 0; k < a.size(); k++)
      if (std::hypot(a[k][0] - b[k][0], a[k][1] - b[k][1]) > tolerance) return false;
  }
  return true;
}

}  // namespace

bool DataRunDrawnAsPart(const DataHwdChar &whole, const std::vector<size_t> &strokes, const DataHwdChar &part,
                        double share) {
  if (strokes.size() != part.medians.size() || strokes.empty()) return false;
  DataHwdChar run;
  for (size_t i : strokes) {
    if (i >= whole.medians.size()) return false;
    run.medians.push_back(whole.medians[i]);
  }
  uint8_t box[4];
  return MatchComponent(run, 0, part, box, share);
}

std::map<uint32_t, size_t> DataSplitPartStarts(const DataHwdTable &hwd, const DataDecompTable &decomp,
                                               const std::set<std::string> &splits, uint32_t zi) {
  std::map<uint32_t, size_t> starts;
  const std::string name = DataUtf8(zi);
  auto d = decomp.find(name);
  auto c = hwd.find(zi);
  if (d == decomp.end() || c == hwd.end() || !splits.count(name)) return starts;
  size_t at = 0;
  for (const std::string &partName : d->second) {
    std::vector<uint32_t> cps = DataCodePoints(partName);
    auto part = cps.size() == 1 && cps[0] >= 0x80 && cps[0] != zi ? hwd.find(cps[0]) : hwd.end();
    if (part == hwd.end() || starts.count(cps[0])) return {};
    starts[cps[0]] = at;
    at += part->second.medians.size();
  }
  if (at != c->second.medians.size()) starts.clear();
  return starts;
}

namespace {

struct Typed {
  std::vector<uint8_t> classes;  // empty: the count matches no Rime sequence
};

// ---- a typed stroke drawn against the source's outlines ----------------------------------

constexpr int kDrawSide = 128;  // pixels: one a box unit
constexpr int kDrawReach = 2;   // pixels a drawn edge may stray from the source's (the brushes differ)
constexpr double kOwnMargin = 0.05;  // the own outline's share beats any other's by this much
constexpr double kRefitBelow = 0.5;  // a stroke drawn less on its own outline is refitted
constexpr int kRefitReach = 4;       // box units a refitted point may move

// The character's source outlines filled at kDrawSide: per pixel, bit j of
// `mask` set when it lies near outline j (within kDrawReach), of `inside`
// when it lies within it.
struct SourceOutlines {
  std::vector<std::array<uint64_t, 2>> mask, inside;
  std::vector<long> area;  // pixels within each outline
  explicit SourceOutlines(const DataHwdChar &c)
      : mask((size_t)kDrawSide * kDrawSide), inside((size_t)kDrawSide * kDrawSide), area(128, 0) {
    for (size_t j = 0; j < c.outlines.size() && j < 128; j++) {
      std::vector<DataPoint> polygon = OutlinePolygon(c.outlines[j]);
      if (polygon.size() < 3) continue;
      for (int y = 0; y < kDrawSide; y++) {
        // Nonzero winding along the row through the pixel centres.
        double cy = y + 0.5;
        std::vector<std::pair<double, int>> crossings;
        for (size_t i = 0; i < polygon.size(); i++) {
          const DataPoint &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
          if ((a[1] <= cy) == (b[1] <= cy)) continue;
          crossings.push_back({a[0] + (cy - a[1]) * (b[0] - a[0]) / (b[1] - a[1]), b[1] > a[1] ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); i++) {
          winding += crossings[i].second;
          if (!winding) continue;
          int from = std::max(0, int(std::ceil(crossings[i].first - 0.5)));
          int to = std::min(kDrawSide - 1, int(std::floor(crossings[i + 1].first - 0.5)));
          for (int x = from; x <= to; x++) {
            uint64_t &bit = inside[(size_t)y * kDrawSide + x][j / 64];
            if (!(bit & (uint64_t(1) << (j % 64)))) area[j]++;
            bit |= uint64_t(1) << (j % 64);
            for (int w = std::max(0, y - kDrawReach); w <= std::min(kDrawSide - 1, y + kDrawReach); w++)
              for (int u = std::max(0, x - kDrawReach); u <= std::min(kDrawSide - 1, x + kDrawReach); u++)
                mask[(size_t)w * kDrawSide + u][j / 64] |= uint64_t(1) << (j % 64);
          }
        }
      }
    }
  }
  // The stroke `fit` of a character of `count` strokes drawn solid against
  // outline `own`: the share of the drawing near it, the share of the
  // outline the drawing comes near, and whether the drawing lies on it more
  // than on any other outline.
  struct Shares {
    double onOwn = 0, covered = 0;
    bool own = true;
    double Score() const { return std::min(onOwn, covered); }
  };
  Shares Measure(const DataStrokeFit &fit, size_t own, size_t count) const {
    Shares out;
    Miaomiao *one = NewMiaomiao();
    Noodle *n = one ? MiaomiaoAddNoodle(one) : nullptr;
    if (!n) {
      if (one) FreeMiaomiao(one);
      return out;
    }
    n->kind = NOODLE_STROKE;
    n->strokeType = uint16_t(fit.type);
    n->pointCount = fit.points.size();
    for (size_t i = 0; i < fit.points.size(); i++) n->points[i][0] = fit.points[i][0], n->points[i][1] = fit.points[i][1];
    KVBitmap b{};
    KVBitmapSetSize(&b, kDrawSide, kDrawSide);
    KVBitmapSetRowBytes(&b, kDrawSide);
    if (KVBitmapAlloc(&b) == KV_OK) {
      DrawStrokeAlone(one, 0, count, &b);
      std::vector<long> near(std::min<size_t>(count, 128), 0);
      std::vector<uint8_t> reached((size_t)kDrawSide * kDrawSide, 0);  // near the drawing
      long all = 0;
      for (int y = 0; y < kDrawSide; y++)
        for (int x = 0; x < kDrawSide; x++) {
          size_t p = (size_t)y * kDrawSide + x;
          if (b.data[p] < 128) continue;
          all++;
          for (size_t j = 0; j < near.size(); j++) near[j] += (mask[p][j / 64] >> (j % 64)) & 1;
          for (int w = std::max(0, y - kDrawReach); w <= std::min(kDrawSide - 1, y + kDrawReach); w++)
            memset(&reached[(size_t)w * kDrawSide + std::max(0, x - kDrawReach)], 1,
                   size_t(std::min(kDrawSide - 1, x + kDrawReach) - std::max(0, x - kDrawReach) + 1));
        }
      if (all && own < near.size()) {
        out.onOwn = double(near[own]) / all;
        for (size_t j = 0; j < near.size() && out.own; j++)
          if (j != own && double(near[j]) / all + kOwnMargin >= out.onOwn) out.own = false;
        long covered = 0;
        for (size_t p = 0; p < reached.size(); p++)
          covered += reached[p] && ((inside[p][own / 64] >> (own % 64)) & 1);
        out.covered = area[own] ? double(covered) / area[own] : 0;
      }
      KVBitmapFree(&b);
    }
    FreeMiaomiao(one);
    return out;
  }
  bool OnOwn(const DataStrokeFit &fit, size_t own, size_t count) const { return Measure(fit, own, count).own; }
  // A stroke lying less than kRefitBelow on its own outline with its points
  // where the median puts them (a 撇 drawn between the ends of a source
  // stroke that runs down before it sweeps away, 大 天 文) gets the points,
  // each moved at most kRefitReach, that draw it most on its outline and
  // cover most of it, still on its own more than on any other.
  DataStrokeFit Refit(const DataStrokeFit &fit, size_t own, size_t count) const {
    Shares best = Measure(fit, own, count);
    if (!best.own || best.onOwn >= kRefitBelow) return fit;
    DataStrokeFit out = fit, trial;
    for (int step : {4, 2, 1}) {
      for (bool moved = true; moved;) {
        moved = false;
        for (size_t i = 0; i < out.points.size(); i++)
          for (int d = 0; d < 8; d++) {
            static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
            int x = out.points[i][0] + step * kDx[d], y = out.points[i][1] + step * kDy[d];
            if (x < 0 || y < 0 || x > CDL_BOX || y > CDL_BOX || std::abs(x - fit.points[i][0]) > kRefitReach ||
                std::abs(y - fit.points[i][1]) > kRefitReach)
              continue;
            trial = out;
            trial.points[i] = {uint8_t(x), uint8_t(y)};
            Shares s = Measure(trial, own, count);
            if (s.own && s.Score() > best.Score() + 1e-6) best = s, out = trial, moved = true;
          }
      }
    }
    return out;
  }
};

// Strokes from..from+count of a character typed from its own medians
// within their classes, each after the one before.  With `box` (x1, y1,
// x2, y2), the run is typed at the size of the part it repeats, that box
// shrunk to the whole box evenly, so that a stroke keeps its heading and is
// as long against the typer's lengths as in the part written alone (the
// 横撇 of ⺈ in 冕, shorter there than a 横撇's sweep).
std::vector<DataStrokeFit> FitsOfRun(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t from,
                                     size_t count, const uint8_t *box = nullptr) {
  double scale = box ? std::sqrt(double(box[2] - box[0]) * double(box[3] - box[1])) / CDL_BOX : 1;
  std::vector<DataStrokeFit> fits;
  int previous = 0;
  for (size_t i = from; i < from + count; i++) {
    std::vector<DataPoint> median = c.medians[i];
    if (box)
      for (DataPoint &q : median) q = {(q[0] - box[0]) / scale, (q[1] - box[1]) / scale};
    fits.push_back(DataTypeStroke(median, classes[i], DataLeadOf(c, i, previous), DataStrokeTaper(c.outlines[i], c.medians[i]),
                                  DataDotInCorner(c, classes, i, from + count), i > 0 && i + 1 == c.medians.size(),
                                  DataFrameClosedBelow(c, classes, i, from + count),
                                  DataNaShortenedOver(c, classes, i, c.medians.size(), previous),
                                  DataShuHangsFrom(c, classes, i, from + count),
                                  DataFootTaper(c.outlines[i], c.medians[i])));
    previous = fits.back().type;
  }
  return fits;
}

// Stroke i's fits, the best first, weighed with the stroke after it: a type
// that lets that stroke take a shape tried only after it gains what the
// stroke fits the better so.  辶's zigzag fits a 横折 about as well as
// itself, but only after it does its flat tail fit as a flat 捺.
// `closedEnd`: the end of the run a frame of stroke i + 1 may be closed in.
void WeighTheStrokeAfter(const DataHwdChar &c, const std::vector<uint8_t> &classes, size_t i, size_t closedEnd,
                         std::vector<DataStrokeFit> *fits) {
  size_t count = c.medians.size();
  if (i + 1 >= count || i + 1 >= classes.size() || fits->size() < 2 ||
      std::none_of(fits->begin(), fits->end(), [](const DataStrokeFit &f) { return ShapesFollow(f.type); }))
    return;
  auto next = [&](int after) {
    std::vector<DataStrokeFit> f = FitsOf(c.medians[i + 1], classes[i + 1], after,
                                          DataStrokeTaper(c.outlines[i + 1], c.medians[i + 1]),
                                          DataDotInCorner(c, classes, i + 1, count), i + 2 == count,
                                          DataFrameClosedBelow(c, classes, i + 1, closedEnd),
                                          DataNaShortenedOver(c, classes, i + 1, count, after),
                                          DataShuHangsFrom(c, classes, i + 1, count));
    return f.empty() ? kInfinite : f.front().cost;
  };
  double plain = next(0);
  if (plain >= kInfinite) return;
  std::vector<std::pair<double, DataStrokeFit>> weighed;
  for (const DataStrokeFit &f : *fits)
    weighed.push_back({f.cost + (ShapesFollow(f.type) ? std::min(next(f.type), plain) - plain : 0), f});
  std::stable_sort(weighed.begin(), weighed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (size_t k = 0; k < fits->size(); k++) (*fits)[k] = weighed[k].second;
}

// Whether `hooked` is `plain` ending in a hook: a type the strokes typed
// here show, which a part's type without the hook does not take away.
bool HookShown(int hooked, int plain) {
  static const std::pair<int, int> kHooks[] = {{STYPE_SG, STYPE_S},       {STYPE_HZG, STYPE_HZ},
                                               {STYPE_HG, STYPE_HZ},      {STYPE_SWG, STYPE_SW},
                                               {STYPE_HZWG, STYPE_HZW},   {STYPE_SZZG, STYPE_SZZ},
                                               {STYPE_HZZZG, STYPE_HZZZ}, {STYPE_PG, STYPE_P}};
  for (const auto &[h, p] : kHooks)
    if (h == hooked && p == plain) return true;
  return false;
}

// Whether a part's stroke stored as `own` is written `here` as the same
// stroke, drawn as its place in a character asks: a 横 rising as a 提 (the
// last 横 of a part at the left, 土 in 地), a 捺 written short as a 点 or
// run flat under what follows (木 in 林, 是 in 匙), a 点 drawn out into a
// 捺 where the part stands over another (其 in 基, 共 in 恭), a 撇 of
// another sweep (贝 in 呗), a hook left off where another stroke meets the
// foot (冂 in 央, 小 in 少), a 竖弯钩 rising as a 竖提 at the left (己 in
// 改).
bool SameStrokeInPlace(int own, int here) {
  if (own == here || (own == STYPE_H && here == STYPE_T) || HookShown(own, here) ||
      (own == STYPE_SWG && here == STYPE_ST))
    return true;
  auto na = [](int t) { return t == STYPE_N || t == STYPE_DN || t == STYPE_PN; };
  auto pie = [](int t) { return t == STYPE_P || t == STYPE_WP || t == STYPE_SP; };
  return (na(own) && (na(here) || here == STYPE_D)) || (own == STYPE_D && na(here)) || (pie(own) && pie(here));
}

std::vector<int> TypesOf(const std::vector<DataStrokeFit> &fits) {
  std::vector<int> types;
  for (const DataStrokeFit &f : fits) types.push_back(f.type);
  return types;
}

// Whether a run the character types `here` writes a 捺 of the part's typing
// `own` short, as a 点.  A part squeezed into a character shortens its 捺
// into a 点 (the 乂 of 区 in 驱, the small 人 of 傘, the 木 of 林), so
// the part's own size is no witness for that stroke.
bool ShortenedToDot(const std::vector<int> &here, const std::vector<int> &own) {
  for (size_t i = 0; i < here.size() && i < own.size(); i++)
    if (here[i] == STYPE_D && own[i] == STYPE_N) return true;
  return false;
}

// Whether a run the character types `here` differs from the part's typing
// `own` only in hooks the part has and the run's medians lost: a part
// squeezed into a character keeps its hooks as it is written (羽 atop 翌
// and 習, 予 in 预), though the data's medians may end its 横折钩 or 横钩
// without one.
bool HooksLost(const std::vector<int> &here, const std::vector<int> &own) {
  bool lost = false;
  for (size_t i = 0; i < here.size() && i < own.size(); i++) {
    if (here[i] == own[i]) continue;
    if (here[i] != STYPE_HZ || (own[i] != STYPE_HZG && own[i] != STYPE_HG)) return false;
    lost = true;
  }
  return lost && here.size() == own.size();
}

// A part standing at the same place of several characters, its run of
// strokes of the same classes in each: the type most of them give each
// stroke, typed from their own medians.
struct PartVotes {
  struct Run {
    size_t from;
    std::string key;
    std::vector<int> types;  // as the character's own medians type them
    std::vector<int> part;   // as the part's own medians type them, where its classes are the run's
  };
  std::map<uint32_t, std::vector<Run>> runs;  // character: its runs voted on
  std::map<std::string, std::vector<int>> types;  // key: per stroke, the type most give it, or 0
  std::map<std::string, std::vector<std::pair<uint32_t, size_t>>> voters;  // key: each character and its run's start
};
constexpr int kVotersMin = 3;          // characters sharing the run
constexpr double kVoteShareMin = 0.75;  // of them typing a stroke alike

PartVotes VotePartTypes(const DataHwdTable &hwd, const std::map<uint32_t, std::vector<uint8_t>> &classes,
                        const DataDecompTable &decomp) {
  PartVotes votes;
  std::map<std::string, std::vector<std::vector<int>>> typings;
  for (const auto &[zi, seq] : classes) {
    auto d = decomp.find(DataUtf8(zi));
    if (seq.empty() || d == decomp.end()) continue;
    const DataHwdChar &c = hwd.at(zi);
    size_t after = 0;  // the end of the runs of the parts before
    for (size_t p = 0; p < d->second.size(); p++) {
      std::vector<uint32_t> cps = DataCodePoints(d->second[p]);
      if (cps.size() != 1 || cps[0] == zi) continue;
      auto part = hwd.find(cps[0]);
      auto partClasses = classes.find(cps[0]);
      if (part == hwd.end() || partClasses == classes.end()) continue;
      size_t n = part->second.medians.size();
      if (n < 2 || n >= seq.size()) continue;
      // The first part opens the character, however the character writes
      // it (雨 as ⻗); another stands where its own classes first do after
      // the parts before it (工 after 扌 in 扛, not on 扌's own strokes).
      size_t from = 0;
      if (p == 0 && partClasses->second.size() == n) {
        // Most of its strokes have its classes there: a part written last
        // (辶 of 逝) does not open the character.
        size_t agree = 0;
        for (size_t k = 0; k < n; k++) agree += partClasses->second[k] == seq[k];
        if (2 * agree < n) continue;
      }
      if (p > 0) {
        if (partClasses->second.size() != n) continue;
        for (from = after; from + n <= seq.size(); from++)
          if (std::equal(partClasses->second.begin(), partClasses->second.end(), seq.begin() + long(from))) break;
        if (from + n > seq.size()) continue;
      }
      after = from + n;
      std::string key = d->second[p] + "@" + std::to_string(p) + ":" + std::string(seq.begin() + long(from), seq.begin() + long(from + n));
      std::vector<int> types = TypesOf(FitsOfRun(c, seq, from, n));
      typings[key].push_back(types);
      votes.voters[key].push_back({zi, from});
      std::vector<int> own;
      if (std::equal(partClasses->second.begin(), partClasses->second.end(), seq.begin() + long(from), seq.begin() + long(from + n)))
        own = TypesOf(FitsOfRun(part->second, partClasses->second, 0, n));
      votes.runs[zi].push_back({from, key, types, own});
    }
  }
  for (const auto &[key, all] : typings) {
    if (int(all.size()) < kVotersMin) continue;
    std::vector<int> &out = votes.types[key];
    out.assign(all.front().size(), 0);
    for (size_t k = 0; k < out.size(); k++) {
      std::map<int, int> tally;
      for (const std::vector<int> &t : all) tally[t[k]]++;
      for (const auto &[type, n] : tally)
        if (type && n >= kVoteShareMin * double(all.size())) out[k] = type;
    }
  }
  for (auto it = votes.runs.begin(); it != votes.runs.end();) {
    auto &runs = it->second;
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const auto &r) { return !votes.types.count(r.key); }),
               runs.end());
    it = runs.empty() ? votes.runs.erase(it) : std::next(it);
  }
  return votes;
}

// Whether the run of `zi` from `from` is drawn as half at least of the
// other characters sharing its part there draw theirs, each matched as
// loosely as a squeezed part is.  They share the part's name and classes
// at that place, and mostly its drawing; where the run's drawing is another
// (瓜's 竖提 and 点, where its decomposition names 厶, whose 撇折 the
// characters holding 厶 vote for), their vote says nothing of its strokes.
bool DrawnAsTheVoters(const DataHwdTable &hwd, const PartVotes &votes, uint32_t zi, const PartVotes::Run &run) {
  auto voters = votes.voters.find(run.key);
  if (voters == votes.voters.end()) return false;
  size_t n = run.types.size(), compared = 0, alike = 0;
  const DataHwdChar &c = hwd.at(zi);
  for (const auto &[other, from] : voters->second) {
    if (other == zi) continue;
    const DataHwdChar &o = hwd.at(other);
    DataHwdChar slice;
    slice.medians.assign(o.medians.begin() + long(from), o.medians.begin() + long(from + n));
    uint8_t box[4];
    compared++;
    alike += MatchComponent(c, run.from, slice, box, kHookTolerance);
  }
  return 2 * alike >= compared;
}

// The hook the characters holding a part draw at the end of one of its
// strokes where the part's own medians end that stroke without one: the
// source draws 七 alone ending its 竖弯钩 flat, where 皂 and 柒 draw the
// hook and 切, 沏 and 砌 rise it into a 竖提.  Per part, per stroke: the hooked type and its hook's run (box
// units, at the part's own size), or type 0.
struct HolderHook {
  int type = 0;
  double dx = 0, dy = 0;
};
// Characters drawing the part that must type the stroke with the hook, and
// their least share of those typing it with or without it.
constexpr int kHookHoldersMin = 3;
constexpr double kHookHoldersShare = 0.75;
// Parts looked at a holder, at any depth.
constexpr int kHookPartsMax = 32;
// The least share of the holders' hook drawn where all of it would lie off
// the stroke's own outline.
constexpr double kHolderHookShareMin = 0.2;

std::map<uint32_t, std::vector<HolderHook>> HooksTheHoldersDraw(const DataHwdTable &hwd,
                                                               const std::map<uint32_t, std::vector<uint8_t>> &classes,
                                                               const DataDecompTable &decomp,
                                                               const std::set<std::string> *splits) {
  // Part, stroke: the types the holders give it, and their hooks' runs
  // summed with their count.
  struct Tally {
    std::map<int, int> types;
    std::map<int, std::pair<int, std::array<double, 2>>> runs;
  };
  std::map<uint32_t, std::vector<Tally>> tallies;
  std::map<uint32_t, std::vector<DataStrokeFit>> partFits;
  for (const auto &[zi, seq] : classes) {
    if (seq.empty()) continue;
    const DataHwdChar &c = hwd.at(zi);
    // Where each part stands that is at its place in a character split
    // plainly, or in such a part at its place (七 at the left of 切 in 沏).
    std::map<uint32_t, size_t> starts;
    std::function<void(uint32_t, size_t, int)> placeParts = [&](uint32_t whole, size_t at, int level) {
      if (!splits || level >= kPartDepthMax) return;
      for (const auto &[p, start] : DataSplitPartStarts(hwd, decomp, *splits, whole))
        if (starts.emplace(p, at + start).second) placeParts(p, at + start, level + 1);
    };
    placeParts(zi, 0, 0);
    // Its parts at any depth: 七 stands at the left of 切, and so of 沏 and 砌.
    std::vector<uint32_t> parts = DataZiComponents(decomp, zi, kHookPartsMax);
    for (size_t k = 0; k < parts.size() && parts.size() < kPartsMax; k++)
      for (uint32_t q : DataZiComponents(decomp, parts[k], kHookPartsMax))
        if (q != zi && std::find(parts.begin(), parts.end(), q) == parts.end()) parts.push_back(q);
    for (uint32_t p : parts) {
      auto part = hwd.find(p);
      auto partClasses = classes.find(p);
      if (part == hwd.end() || partClasses == classes.end()) continue;
      const size_t n = part->second.medians.size();
      if (n < 2 || n >= seq.size() || partClasses->second.size() != n) continue;
      auto own = partFits.find(p);
      if (own == partFits.end()) own = partFits.emplace(p, FitsOfRun(part->second, partClasses->second, 0, n)).first;
      std::vector<uint8_t> sorted = partClasses->second;
      std::sort(sorted.begin(), sorted.end());
      // The first run of the part's classes drawn as the part, its strokes
      // paired class by class as the whole-store typing pairs them.
      for (size_t from = 0; from + n <= seq.size(); from++) {
        std::vector<uint8_t> run(seq.begin() + long(from), seq.begin() + long(from + n));
        std::vector<uint8_t> runSorted = run;
        std::sort(runSorted.begin(), runSorted.end());
        if (runSorted != sorted) continue;
        std::vector<size_t> strokes(n);
        std::vector<bool> used(n, false);
        for (size_t k = 0; k < n; k++)
          for (size_t j = 0; j < n; j++)
            if (!used[j] && run[j] == partClasses->second[k]) {
              strokes[k] = from + j, used[j] = true;
              break;
            }
        // A part at its place in a character split plainly is drawn there
        // however squeezed (七 at the left of 切, under 白 in 皂).
        auto start = starts.find(p);
        const bool atItsPlace = start != starts.end() && start->second == from;
        if (!DataRunDrawnAsPart(c, strokes, part->second, atItsPlace ? kDataSplitPartShare : 0.2)) continue;
        std::vector<DataStrokeFit> here = FitsOfRun(c, seq, from, n);
        Extent drawn, alone = ExtentOf(part->second.medians, 0, n);
        for (size_t k : strokes)
          for (const DataPoint &q : c.medians[k]) drawn.Add(q);
        const double sx = drawn.x2 - drawn.x1 >= 4 ? (alone.x2 - alone.x1) / (drawn.x2 - drawn.x1) : 1;
        const double sy = drawn.y2 - drawn.y1 >= 4 ? (alone.y2 - alone.y1) / (drawn.y2 - drawn.y1) : 1;
        std::vector<Tally> &t = tallies[p];
        t.resize(n);
        for (size_t k = 0; k < n; k++) {
          const DataStrokeFit &f = here[strokes[k] - from];
          const int plain = own->second[k].type;
          // A 竖弯 rises as a 竖提 at the left only where it ends in a hook
          // (七 in 切): the 竖提 is the hooked stroke's witness.
          const bool rises = plain == STYPE_SW && f.type == STYPE_ST;
          t[k].types[rises ? STYPE_SWG : f.type]++;
          if (HookShown(f.type, plain) && f.points.size() >= 2) {
            const auto &q = f.points;
            auto &r = t[k].runs[f.type];
            r.first++;
            r.second[0] += (double(q.back()[0]) - q[q.size() - 2][0]) * sx;
            r.second[1] += (double(q.back()[1]) - q[q.size() - 2][1]) * sy;
          }
        }
        break;
      }
    }
  }
  std::map<uint32_t, std::vector<HolderHook>> out;
  for (const auto &[p, strokes] : tallies) {
    const std::vector<DataStrokeFit> &own = partFits.at(p);
    for (size_t k = 0; k < strokes.size(); k++) {
      const int plain = own[k].type;
      // Not a stroke another of the part's own strokes meets at its foot:
      // a 横折 closed by a 横 ends on it (口), whatever flick the holders'
      // medians end it in.
      if (!plain || FootMetLater(hwd.at(p), k, strokes.size())) continue;
      auto withPlain = strokes[k].types.find(plain);
      const int plainCount = withPlain == strokes[k].types.end() ? 0 : withPlain->second;
      for (const auto &[type, holders] : strokes[k].types) {
        auto run = strokes[k].runs.find(type);
        if (!HookShown(type, plain) || run == strokes[k].runs.end() || holders < kHookHoldersMin ||
            holders < kHookHoldersShare * double(holders + plainCount))
          continue;
        std::vector<HolderHook> &hooks = out[p];
        hooks.resize(strokes.size());
        const auto &[drawnBy, sum] = run->second;
        hooks[k] = {type, sum[0] / drawnBy, sum[1] / drawnBy};
      }
    }
  }
  return out;
}

void AddStroke(Miaomiao *m, const DataStrokeFit &fit, const std::string &path, const uint8_t *box,
               DataCdlStats *stats) {
  Noodle *n = MiaomiaoAddNoodle(m);
  if (!n) return;
  n->kind = NOODLE_STROKE;
  if (fit.type) {
    n->strokeType = uint16_t(fit.type);
    n->pointCount = fit.points.size();
    for (size_t i = 0; i < fit.points.size(); i++) n->points[i][0] = fit.points[i][0], n->points[i][1] = fit.points[i][1];
  } else {
    n->strokeType = STYPE_PATH;
    n->pointCount = 2;
    n->points[0][0] = box[0], n->points[0][1] = box[1];
    n->points[1][0] = box[2], n->points[1][1] = box[3];
    n->pathData = MemStrDup(path.c_str());
    stats->pathStrokes++;
  }
  stats->strokes++;
  stats->perType[n->strokeType]++;
}

}  // namespace

bool DataRadicalAsWritten(size_t strokes, size_t radicalStrokes, int radical,
                          const std::map<std::string, std::string> &unihan) {
  auto rs = unihan.find("kRSUnicode");
  if (rs == unihan.end()) return false;
  std::vector<long> totals = {long(strokes)};
  auto total = unihan.find("kTotalStrokes");
  if (total != unihan.end()) {
    std::istringstream counts(total->second);
    long t;
    while (counts >> t) totals.push_back(t);
  }
  std::istringstream values(rs->second);
  std::string value;
  while (values >> value) {
    size_t dot = value.find('.');
    if (atoi(value.c_str()) != radical || dot == std::string::npos) continue;
    long residual = atol(value.c_str() + dot + 1);
    for (long t : totals)
      if (t - residual == long(radicalStrokes)) return true;
  }
  // "C+3389+130.4.2": the Adobe-Japan1 glyph's radical, its strokes, the rest.
  auto adobe = unihan.find("kRSAdobe_Japan1_6");
  if (adobe == unihan.end()) return false;
  std::istringstream glyphs(adobe->second);
  while (glyphs >> value) {
    size_t plus = value.rfind('+');
    if (plus == std::string::npos) continue;
    std::string rs = value.substr(plus + 1);
    size_t dot = rs.find('.');
    if (atoi(rs.c_str()) == radical && dot != std::string::npos && atol(rs.c_str() + dot + 1) == long(radicalStrokes))
      return true;
  }
  return false;
}

std::map<int, std::set<size_t>> DataRadicalWrittenCounts(const DataHwdTable &hwd, const UnihanTable &unihan) {
  std::map<int, std::map<size_t, int>> seen;
  for (const auto &[zi, c] : hwd) {
    auto u = unihan.find(zi);
    if (c.radStrokes.empty() || u == unihan.end()) continue;
    auto rs = u->second.find("kRSUnicode");
    int r = rs == u->second.end() ? 0 : atoi(rs->second.c_str());
    if (r >= 1 && r <= KX_RADICAL_COUNT && DataRadicalAsWritten(c.medians.size(), c.radStrokes.size(), r, u->second))
      seen[r][c.radStrokes.size()]++;
  }
  std::map<int, std::set<size_t>> out;
  for (const auto &[r, tally] : seen)
    for (const auto &[count, characters] : tally)
      if (characters >= DATA_WRITTEN_FORM_MIN) out[r].insert(count);
  return out;
}

DataRadicalOf DataRadicalsOfStrokes(const DataHwdTable &hwd, const UnihanTable &radicalStrokes,
                                    const std::string &radForms) {
  std::map<int, std::set<size_t>> counts;  // radical -> the stroke counts of its forms
  for (int r = 1; r <= KX_RADICAL_COUNT; r++) {
    counts[r].insert(size_t(KXRadicalStrokes(r)));
    auto own = hwd.find(NthKXRadical(r));
    if (own != hwd.end()) counts[r].insert(own->second.medians.size());
  }
  std::istringstream in(radForms);
  std::string line;
  while (std::getline(in, line)) {
    int r = atoi(line.c_str());
    size_t colon = line.find(':');
    if (r < 1 || r > KX_RADICAL_COUNT || colon == std::string::npos) continue;
    for (uint32_t cp : DataCodePoints(line.substr(colon + 1))) {
      auto form = hwd.find(cp);
      if (form != hwd.end()) counts[r].insert(form->second.medians.size());
    }
  }
  std::map<int, std::set<size_t>> written = DataRadicalWrittenCounts(hwd, radicalStrokes);
  DataRadicalOf out;
  for (const auto &[zi, c] : hwd) {
    if (c.radStrokes.empty()) continue;
    auto u = radicalStrokes.find(zi);
    if (u == radicalStrokes.end()) continue;
    auto rs = u->second.find("kRSUnicode");
    if (rs == u->second.end()) continue;
    int r = atoi(rs->second.c_str());
    if (r < 1 || r > KX_RADICAL_COUNT) continue;
    if (!DataRadicalAsWritten(c.medians.size(), c.radStrokes.size(), r, u->second) &&
        !counts[r].count(c.radStrokes.size()) && !written[r].count(c.radStrokes.size()))
      continue;
    std::vector<int> sorted = c.radStrokes;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() || sorted.front() < 0 ||
        size_t(sorted.back()) >= c.medians.size() || sorted.back() >= 151)
      continue;
    out[zi] = r;
  }
  return out;
}

KVStatus DataCdlBuild(const DataHwdTable &hwd, const DataRimeSequences &rime, const DataDecompTable &decomp,
                      BinCDL *store, std::string *xml, DataCdlStats *stats, std::string *error,
                      const DataRadicalOf *radicals, const DataCdlProgress &progress,
                      const std::set<std::string> *splits) {
  *stats = DataCdlStats();
  xml->clear();
  // Classes first: a component match compares both sides' classes.
  std::map<uint32_t, std::vector<uint8_t>> classes;
  for (const auto &entry : hwd) {
    auto r = rime.find(entry.first);
    if (r == rime.end()) continue;
    classes[entry.first] = DataRimeClassesOf(r->second, entry.second);
  }
  Wenjian *text = WjNew();
  Miaomiao *m = NewMiaomiao();
  if (!text || !m) {
    if (text) WjFree(text);
    if (m) FreeMiaomiao(m);
    *error = "no memory for a description";
    return KV_ERR_MEM_FULL;
  }
  KVStatus status = KV_OK;
  std::map<uint32_t, std::vector<DataStrokeFit>> partFits;  // a part's strokes typed from its own medians
  PartVotes votes = VotePartTypes(hwd, classes, decomp);
  const std::map<uint32_t, std::vector<HolderHook>> holderHooks = HooksTheHoldersDraw(hwd, classes, decomp, splits);
  // Parts before the characters made of them: a part's strokes, once typed
  // and stored, are what it gives wherever it stands.
  std::map<std::string, int> depths;
  std::function<int(const std::string &, int)> depthOf = [&](const std::string &name, int level) {
    auto known = depths.find(name);
    if (known != depths.end()) return known->second;
    int depth = 0;
    auto d = decomp.find(name);
    if (d != decomp.end() && level < kPartDepthMax)
      for (const std::string &part : d->second)
        if (part != name) depth = std::max(depth, 1 + depthOf(part, level + 1));
    depths[name] = depth;
    return depth;
  };
  std::vector<std::pair<int, uint32_t>> order;
  for (const auto &entry : classes) order.push_back({depthOf(DataUtf8(entry.first), 0), entry.first});
  std::sort(order.begin(), order.end());
  std::map<uint32_t, std::vector<int>> stored;  // each character's stroke types as stored
  std::map<uint32_t, std::string> xmlOf;
  size_t done = 0;
  for (const auto &placed : order) {
    if (progress && done > 0 && done % kProgressEvery == 0) progress(done, order.size());
    done++;
    uint32_t zi = placed.second;
    const DataHwdChar &c = hwd.at(zi);
    const std::vector<uint8_t> &seq = classes.at(zi);
    size_t count = c.medians.size();
    // Runs of strokes that repeat one of the character's encoded parts.
    std::vector<std::pair<uint32_t, std::array<uint8_t, 4>>> compAt(count, {0, {0, 0, 0, 0}});
    std::vector<bool> covered(count, false);
    // Per stroke written out, the hook a part gives it (HooksLost): its
    // type, and for a 横折钩 the hook's run in box units.
    struct GivenHook {
      int type = 0;
      double dx = 0, dy = 0;
    };
    std::vector<GivenHook> hooks(count);
    // Per stroke, the end of the run of the part it was matched in: a 横
    // past it belongs to another part and closes no frame of this one (云's
    // first 横 under 今's ㇇ in 侌).
    std::vector<size_t> partEnd(count, count);
    // Per stroke written out, the type the part it repeats has where the
    // part stands alone (子's first stroke a 横撇 in 李 and 存 as in 子);
    // taken where the stroke's own median and outline allow it.
    std::vector<int> given(count, 0);
    std::vector<bool> byPart(count, false);  // given by a part's stored typing
    std::vector<bool> settled(count, false);  // typed here as a part found over it stores it
    // Whether the run from..from+n stands over every other stroke of the
    // character that shares its columns (羽 atop 翌 翠, and atop 隹 in 耀).
    auto standsOver = [&](size_t from, size_t n) {
      Extent run = ExtentOf(c.medians, from, n);
      bool below = false;
      for (size_t j = 0; j < count; j++) {
        if (j >= from && j < from + n) continue;
        Extent e = ExtentOf(c.medians, j, 1);
        if (e.x2 < run.x1 || e.x1 > run.x2) continue;
        if (e.y1 < run.y2 - kOverReach) return false;
        below = true;
      }
      return below;
    };
    auto give = [&](size_t from, const std::vector<int> &own, const std::vector<int> &here) {
      // A part written over the rest ends its 横折钩 without the hook where
      // its strokes here do (羽 atop 翌): the hook would run into what stands under it.
      bool over = standsOver(from, own.size());
      for (size_t k = 0; k < own.size() && from + k < count; k++) {
        // A stroke typed here as its part stores it is settled: the part's
        // own parts, looked for later, do not retype it (瓜's 竖提 in 瓢,
        // where its decomposition names 厶).
        if (own[k] && own[k] == here[k]) settled[from + k] = true;
        // A 捺 the character writes short, as a 点, stays one (see
        // ShortenedToDot); so does a 提 that the part, standing alone,
        // writes as a level 横 (马's last stroke in 妈), and a 竖提 that it
        // writes as a 竖弯钩 (光 at the left of 耀); and a hook the
        // character's strokes show where a small part has none (the 竖钩 of
        // 寸 where 十 stands, the 横折钩 of 勹 where 冂 does).
        if (!given[from + k] && !settled[from + k] && own[k] && own[k] != here[k] &&
            !(own[k] == STYPE_N && here[k] == STYPE_D) &&
            !(own[k] == STYPE_H && here[k] == STYPE_T) && !(own[k] == STYPE_SWG && here[k] == STYPE_ST) &&
            !HookShown(here[k], own[k]) &&
            !(over && own[k] == STYPE_HZG && here[k] == STYPE_HZ)) {
          given[from + k] = own[k];
          byPart[from + k] = true;
        }
      }
    };
    // The hooks a part gives the strokes of a run whose medians lost them:
    // a 横折钩 or 横钩 of the part where the run has a 横折, with the hook's
    // run scaled as the part is in the character.
    auto giveHooks = [&](size_t from, const std::vector<DataStrokeFit> &own, const std::vector<int> &here,
                         const std::vector<uint8_t> &partClasses, const double scale[2]) {
      size_t n = std::min(own.size(), here.size());
      for (size_t k = 0; k < n && from + k < count; k++) {
        if (hooks[from + k].type || here[k] != STYPE_HZ || (own[k].type != STYPE_HZG && own[k].type != STYPE_HG))
          continue;
        // A 横折钩 gives its hook only where a 点 follows it (the 习 of 羽,
        // 鸟, 母): a part's own medians often end a 横折 that closes a frame
        // (口 in 恩, 日 in 复, 田 in 亩) in a flick the typer takes for a hook.
        if (own[k].type == STYPE_HZG && (k + 1 >= n || partClasses[k + 1] != StrokeTypeClass(STYPE_D))) continue;
        // Nor where the part stands over the rest (see give).
        if (own[k].type == STYPE_HZG && standsOver(from, own.size())) continue;
        const auto &q = own[k].points;
        hooks[from + k].type = own[k].type;
        if (own[k].type == STYPE_HZG && q.size() == 4) {
          hooks[from + k].dx = (q[3][0] - q[2][0]) * scale[0];
          hooks[from + k].dy = (q[3][1] - q[2][1]) * scale[1];
        }
      }
    };
    std::unique_ptr<SourceOutlines> sources;
    // The part named, when it may repeat in a run of the character's
    // strokes: one character with medians and classes of its own, of two
    // strokes or more (one-stroke parts would only wrap a stroke) and fewer
    // than the character's; else 0.
    auto usablePart = [&](const std::string &name) -> uint32_t {
      std::vector<uint32_t> cps = DataCodePoints(name);
      if (cps.size() != 1 || cps[0] == zi || cps[0] < 0x80) return 0;
      auto part = hwd.find(cps[0]);
      auto partClasses = classes.find(cps[0]);
      if (part == hwd.end() || partClasses == classes.end() || partClasses->second.empty()) return 0;
      size_t n = part->second.medians.size();
      return n < 2 || n >= count ? 0 : cps[0];
    };
    // Whether the part's classes stand at `from`, on strokes no part took.
    auto standsAt = [&](const std::vector<uint8_t> &partClasses, size_t from) {
      size_t n = partClasses.size();
      return std::none_of(covered.begin() + long(from), covered.begin() + long(from + n), [](bool b) { return b; }) &&
             std::equal(partClasses.begin(), partClasses.end(), seq.begin() + long(from));
    };
    // A part's strokes typed from its own medians, typed once for the build.
    auto ownFits = [&](uint32_t p) -> const std::vector<DataStrokeFit> & {
      auto own = partFits.find(p);
      if (own == partFits.end()) own = partFits.emplace(p, FitsOfRun(hwd.at(p), classes.at(p), 0, hwd.at(p).medians.size())).first;
      return own->second;
    };
    // A part's types as stored, where it is typed already and has the run's
    // count of strokes; else as its own medians type them.
    auto partTypes = [&](uint32_t p) {
      auto done = stored.find(p);
      if (done != stored.end() && done->second.size() == hwd.at(p).medians.size()) return done->second;
      return TypesOf(ownFits(p));
    };
    auto d = decomp.find(DataUtf8(zi));
    // A part standing at the left whose last 横 lies under its other
    // strokes writes that 横 as a 提 (土 in 地, 豆 in 豇, 业 in 邺), however
    // level its median runs: the type it gives, before any the part gives.
    size_t leftBar = 0;  // the stroke so given, plus one
    if (!seq.empty() && d != decomp.end())
      for (const std::string &partName : d->second) {
        uint32_t p = usablePart(partName);
        if (!p || !standsAt(classes.at(p), 0) || !DataLowestBarOfLeftPart(c, seq, hwd.at(p).medians.size())) continue;
        leftBar = hwd.at(p).medians.size();
        given[leftBar - 1] = STYPE_T;
        break;
      }
    if (!seq.empty() && d != decomp.end()) {
      // Where each part was found: a part of it is looked for there alone.
      std::map<std::string, std::pair<size_t, size_t>> foundAt;
      for (const std::string &partName : d->second) {
        std::vector<uint32_t> cps = {usablePart(partName)};
        if (!cps[0]) continue;
        auto part = hwd.find(cps[0]);
        auto partClasses = classes.find(cps[0]);
        size_t n = part->second.medians.size();
        for (size_t from = 0; from + n <= count; from++) {
          if (!standsAt(partClasses->second, from)) continue;
          uint8_t box[4];
          double scale[2];
          bool close = MatchComponent(c, from, part->second, box);
          if (!close && !MatchComponent(c, from, part->second, box, kHookTolerance, scale)) continue;
          for (size_t k = from; k < from + n; k++) partEnd[k] = std::min(partEnd[k], from + n);
          foundAt.emplace(partName, std::make_pair(from, from + n));
          // A part written otherwise here (its last 横 as a 提 at the left
          // of 到, 式 and 些) is no copy of it: the strokes are written out.
          // Typed at the part's size, a run written smaller (免 in 冕) is.
          const std::vector<DataStrokeFit> &own = ownFits(cps[0]);
          std::vector<int> ownTypes = TypesOf(own), here = TypesOf(FitsOfRun(c, seq, from, n));
          give(from, partTypes(cps[0]), here);
          if (!close) {
            // Squeezed too far to be drawn in place, the part still gives
            // the strokes written out the hooks their medians lost.
            giveHooks(from, own, here, partClasses->second, scale);
            continue;
          }
          // So does a part drawn in place whose strokes are written out (母
          // of 每 in 繁, its 横折钩 ended without a hook).
          scale[0] = double(box[2] - box[0]) / CDL_BOX, scale[1] = double(box[3] - box[1]) / CDL_BOX;
          giveHooks(from, own, here, partClasses->second, scale);
          if (ownTypes != here && !HooksLost(here, ownTypes) &&
              (ownTypes != TypesOf(FitsOfRun(c, seq, from, n, box)) || ShortenedToDot(here, ownTypes)))
            continue;
          // Nor is one whose bar the character writes as a 提 at the left.
          if (leftBar && from == 0 && n == leftBar && ownTypes[n - 1] != STYPE_T) continue;
          // Nor is one whose strokes, drawn in its box, lie elsewhere than on
          // the character's own (the 丿 of 贝 in 规 along its frame).
          if (!sources) sources = std::make_unique<SourceOutlines>(c);
          double fx = double(box[2] - box[0]) / CDL_BOX, fy = double(box[3] - box[1]) / CDL_BOX;
          bool drawnHere = true;
          for (size_t k = 0; k < n && drawnHere; k++) {
            DataStrokeFit mapped = own[k];
            if (!mapped.type) continue;
            for (auto &q : mapped.points) q = {Round(box[0] + q[0] * fx), Round(box[1] + q[1] * fy)};
            drawnHere = sources->OnOwn(mapped, from + k, count);
          }
          if (!drawnHere) continue;
          compAt[from] = {cps[0], {box[0], box[1], box[2], box[3]}};
          std::fill(covered.begin() + long(from), covered.begin() + long(from + n), true);
          break;
        }
      }
      // The parts of the parts, at any depth (冖 of 罙 in 深, 子 of 享 in
      // 熟), give their types the same way, the larger parts first.
      // Each within the strokes where the part it belongs to was found (or
      // that part's own part, up to the character): a small part (十 of 木)
      // may match strokes of another (扌's 横 and 竖钩 in 探).
      struct Deeper {
        std::string name;
        std::pair<size_t, size_t> within;
      };
      std::vector<Deeper> deeper;
      std::set<std::string> met(d->second.begin(), d->second.end());
      for (const std::string &partName : d->second) {
        auto at = foundAt.find(partName);
        deeper.push_back({partName, at != foundAt.end() ? at->second : std::make_pair(size_t(0), count)});
      }
      for (size_t k = 0; k < deeper.size() && deeper.size() < kPartsMax; k++) {
        auto inner = decomp.find(deeper[k].name);
        if (inner == decomp.end()) continue;
        for (const std::string &subName : inner->second)
          if (met.insert(subName).second) deeper.push_back({subName, deeper[k].within});
      }
      for (size_t k = d->second.size(); k < deeper.size(); k++) {
        uint32_t p = usablePart(deeper[k].name);
        if (!p) continue;
        size_t n = hwd.at(p).medians.size();
        for (size_t from = deeper[k].within.first; from + n <= deeper[k].within.second; from++) {
          uint8_t box[4];
          double scale[2];
          if (!standsAt(classes.at(p), from) || !MatchComponent(c, from, hwd.at(p), box, kHookTolerance, scale))
            continue;
          std::vector<int> here = TypesOf(FitsOfRun(c, seq, from, n));
          give(from, partTypes(p), here);
          giveHooks(from, ownFits(p), here, classes.at(p), scale);
          // Its own parts are looked for where it was found.
          if (auto own = decomp.find(deeper[k].name); own != decomp.end())
            for (size_t j = k + 1; j < deeper.size(); j++)
              if (deeper[j].within == deeper[k].within && std::count(own->second.begin(), own->second.end(), deeper[j].name))
                deeper[j].within = {from, from + n};
          break;
        }
      }
    }
    // The type the characters sharing a part at the same place mostly give
    // each of its strokes (雨 atop 雪 雷 零 需 露 雾 ends its 冖 in a 横钩:
    // so does 霜's), where the part itself gave none.
    auto voted = votes.runs.find(zi);
    if (voted != votes.runs.end())
      for (const PartVotes::Run &run : voted->second) {
        if (!DrawnAsTheVoters(hwd, votes, zi, run)) continue;
        const std::vector<int> &types = votes.types.at(run.key);
        // As a part gives its types: a 点 written short for a 捺 and a 提
        // for a level 横 stay; so does a stroke typed as the part alone
        // types it.
        for (size_t k = 0; k < types.size() && run.from + k < count; k++)
          if (!given[run.from + k] && types[k] && types[k] != run.types[k] &&
              (run.part.empty() || run.part[k] != run.types[k]) &&
              !(types[k] == STYPE_N && run.types[k] == STYPE_D) && !(types[k] == STYPE_H && run.types[k] == STYPE_T))
            given[run.from + k] = types[k];
      }
    // A part the decomposition names is typed as it is stored wherever it
    // stands, though the character may write its strokes in another order
    // (车 at the left of 轻 writes its 竖 before its last 横, as a 提):
    // the run of as many strokes with the part's classes, stroke for
    // stroke in the order of each class, that the character's own medians
    // type most like the part keeps the part's types, but for the changes
    // a place asks for (SameStrokeInPlace).  So 车's 撇折 stays one in
    // 轻 and 轨, 酉's 竖弯 in 醒 and 酬, its 横折 in 酽.  A part at its
    // place in a character split plainly (九 at the left of 鸠, see
    // DataSplitPartStarts) is drawn whole there, however squeezed: it is
    // matched more loosely than a part the decomposition may name for a
    // look-alike shape (七 in 车) or one found elsewhere.
    std::vector<int> kept(count, 0);
    std::vector<bool> keptLoosely(count, false);  // from a part matched only so
    const std::map<uint32_t, size_t> splitStarts =
        splits ? DataSplitPartStarts(hwd, decomp, *splits, zi) : std::map<uint32_t, size_t>();
    if (!seq.empty() && d != decomp.end())
      for (const std::string &partName : d->second) {
        uint32_t p = usablePart(partName);
        auto done = p ? stored.find(p) : stored.end();
        if (done == stored.end() || done->second.size() != hwd.at(p).medians.size()) continue;
        const std::vector<int> &own = done->second;
        const size_t n = own.size();
        std::vector<int> ownClasses(n);
        for (size_t k = 0; k < n; k++) ownClasses[k] = own[k] == STYPE_PATH ? -1 : int(StrokeTypeClass(unsigned(own[k])));
        std::vector<int> sorted = ownClasses;
        std::sort(sorted.begin(), sorted.end());
        size_t bestFrom = count;
        int bestAlike = -1;
        bool bestLoose = false;
        std::vector<size_t> bestPairs;
        for (size_t from = 0; from + n <= count; from++) {
          std::vector<int> run(seq.begin() + long(from), seq.begin() + long(from + n));
          std::vector<int> runSorted = run;
          std::sort(runSorted.begin(), runSorted.end());
          if (runSorted != sorted) continue;
          if (std::any_of(covered.begin() + long(from), covered.begin() + long(from + n), [](bool b) { return b; }))
            continue;
          // The part's k-th stroke is the run's stroke of its class met as
          // often before it.
          std::vector<size_t> pairs(n);
          std::vector<bool> used(n, false);
          for (size_t k = 0; k < n; k++)
            for (size_t j = 0; j < n; j++)
              if (!used[j] && run[j] == ownClasses[k]) {
                pairs[k] = j, used[j] = true;
                break;
              }
          // Only where the run is drawn as the part: the decomposition may
          // name a part that merely looks alike (七 in 车, 厶 in 瓜).
          std::vector<size_t> strokes(n);
          for (size_t k = 0; k < n; k++) strokes[k] = from + pairs[k];
          auto start = splitStarts.find(p);
          const bool atItsPlace = start != splitStarts.end() && start->second == from;
          bool loose = false;
          if (!DataRunDrawnAsPart(c, strokes, hwd.at(p))) {
            if (!atItsPlace || !DataRunDrawnAsPart(c, strokes, hwd.at(p), kSplitPartTolerance)) continue;
            loose = true;
          }
          std::vector<int> here = TypesOf(FitsOfRun(c, seq, from, n));
          int alike = 0;
          for (size_t k = 0; k < n; k++) alike += SameStrokeInPlace(own[k], here[pairs[k]]);
          if (alike > bestAlike) bestAlike = alike, bestFrom = from, bestPairs = pairs, bestLoose = loose;
        }
        if (bestFrom == count) continue;
        for (size_t k = 0; k < n; k++)
          if (own[k] != STYPE_PATH && !kept[bestFrom + bestPairs[k]]) {
            kept[bestFrom + bestPairs[k]] = own[k];
            keptLoosely[bestFrom + bestPairs[k]] = bestLoose;
          }
      }
    // Where no sequence has the count, the class every sequence ends with
    // still holds for the stroke written last (the flat 捺 of 辶 ending 薳,
    // its zigzag counted as one stroke or two).
    int lastClass = -1;
    if (seq.empty()) {
      auto r = rime.find(zi);
      if (r != rime.end() && !r->second.empty() && !r->second[0].empty()) {
        lastClass = r->second[0].back();
        for (const auto &s : r->second)
          if (s.empty() || s.back() != lastClass) lastClass = -1;
      }
    }
    // Path strokes at full detail, then with fewer points while the
    // description does not pack into a store record.
    DataCdlStats counted;
    for (int maxPoints = DATA_PATH_POINTS_MAX;; maxPoints /= 2) {
      counted = DataCdlStats();
      MiaomiaoClear(m);
      m->zi = zi;
      m->variant = 0;
      int previous = 0;  // the type of the stroke before, when it was typed here
      for (size_t i = 0; i < count && status == KV_OK; i++) {
        if (compAt[i].first) {
          previous = 0;
          Noodle *n = MiaomiaoAddNoodle(m);
          if (!n) break;
          n->kind = NOODLE_COMPONENT;
          n->pointCount = 2;
          n->compZi = compAt[i].first;
          n->points[0][0] = compAt[i].second[0], n->points[0][1] = compAt[i].second[1];
          n->points[1][0] = compAt[i].second[2], n->points[1][1] = compAt[i].second[3];
          counted.components++;
          i += hwd.at(compAt[i].first).medians.size() - 1;
          continue;
        }
        if (covered[i]) continue;
        DataStrokeFit fit;
        bool untyped = false;  // no type fits well: typed loosely
        if (!seq.empty()) {
          // The best type that draws the stroke on its own outline, else the
          // best type however it lies.
          std::vector<DataStrokeFit> fits = FitsOf(c.medians[i], seq[i], DataLeadOf(c, i, previous), DataStrokeTaper(c.outlines[i], c.medians[i]),
                                                   DataDotInCorner(c, seq, i, count), i > 0 && i + 1 == count,
                                                   DataFrameClosedBelow(c, seq, i, partEnd[i]),
                                                   DataNaShortenedOver(c, seq, i, count, previous),
                                                   DataShuHangsFrom(c, seq, i, count), kRefuseCost,
                                                   DataFootTaper(c.outlines[i], c.medians[i]));
          if (i + 1 < count) WeighTheStrokeAfter(c, seq, i, partEnd[i + 1], &fits);
          // A 横 ending in a short leg that reads about as well as a hook,
          // where nothing closes a frame under it nor meets its foot, is a
          // 横钩 (皮, 冖): the short leg of a 横折 (尸, 户, 事's 口) ends on the
          // 横 that closes its box.
          if (fits.size() >= 2 && fits[0].type == STYPE_HZ) {
            auto hook = std::find_if(fits.begin(), fits.end(), [](const DataStrokeFit &f) { return f.type == STYPE_HG; });
            if (hook != fits.end() && hook->cost <= fits[0].cost + kHookTie && hook->points.size() == 3 &&
                DataFrameClosedBelow(c, seq, i, count) == DATA_FRAME_OPEN) {
              const auto &q = hook->points;
              double bar = std::hypot(q[1][0] - q[0][0], q[1][1] - q[0][1]);
              double leg = std::hypot(q[2][0] - q[1][0], q[2][1] - q[1][1]);
              if (leg < kHookLegShare * bar && !FootMetLater(c, i, count)) {
                DataStrokeFit hooked = *hook;
                fits.erase(hook);
                fits.insert(fits.begin(), hooked);
              }
            }
          }
          if (!sources) sources = std::make_unique<SourceOutlines>(c);
          for (const DataStrokeFit &f : fits)
            if (sources->OnOwn(f, i, count)) {
              fit = sources->Refit(f, i, count);
              break;
            }
          // The type its part gives it, where the median fits that type
          // nearly as well and it draws on the stroke's own outline.
          // A part's bar at the left rises as a 提 though its end may be as
          // wide as a 横's: its taper is no witness there.
          const double margin = (byPart[i] ? kPartGivenMargin : kGivenMargin) + (i + 1 == leftBar ? kTaperBias : 0);
          // A hook given where a later stroke meets the stroke's foot (the
          // 横 closing 且's and 具's box where 冂 stands) is no part's: the
          // foot ends on that stroke, without one.
          if (given[i] && HookShown(given[i], fit.type) && FootMetLater(c, i, count)) given[i] = 0;
          if (given[i] && fit.type && fit.type != given[i]) {
            // A part's stored type is looked for also among the shapes
            // this place alone rules out, however loosely each fits (子's
            // 横撇 in 孰, its median there ending in a flick).
            std::vector<DataStrokeFit> wider = fits;
            if (byPart[i] && std::none_of(fits.begin(), fits.end(), [&](const DataStrokeFit &f) { return f.type == given[i]; }))
              wider = FitsOf(c.medians[i], seq[i], DataLeadOf(c, i, previous), DataStrokeTaper(c.outlines[i], c.medians[i]),
                             true, true, DataFrameClosedBelow(c, seq, i, partEnd[i]), false, false, kInfinite);
            for (const DataStrokeFit &f : wider)
              if (f.type == given[i] && f.cost <= fits.front().cost + margin && sources->OnOwn(f, i, count)) {
                fit = sources->Refit(f, i, count);
                counted.given++;
                break;
              }
          }
          // No type draws the stroke on its own outline: the type whose
          // drawing lies most on the stroke's outline and covers most of it
          // still names it: one that fits, the loosest fit of the class, or,
          // where the source's stroke is not the one the sequence has there
          // (its order differs) and a type of another class draws it much
          // better, that type.
          if (!fit.type) {
            untyped = true;
            const double taper = DataStrokeTaper(c.outlines[i], c.medians[i]);
            std::vector<DataStrokeFit> tried = fits;
            tried.push_back(LooseFit(c.medians[i], seq[i], previous, taper));
            // A drawing that lies on the stroke's outline more than on any
            // other's goes before one that does not; then the higher score.
            struct Judged {
              bool own = false;
              double score = -1;
            } best;
            auto judge = [&](const DataStrokeFit &f) {
              SourceOutlines::Shares shares = sources->Measure(f, i, count);
              return Judged{shares.own, shares.Score()};
            };
            for (const DataStrokeFit &f : tried) {
              if (!f.type) continue;
              Judged j = judge(f);
              if ((j.own && !best.own) || (j.own == best.own && j.score > best.score)) best = j, fit = f;
            }
            for (int k = 0; k < 5; k++) {
              if (k == seq[i]) continue;
              for (const DataStrokeFit &f : {DataTypeStroke(c.medians[i], k, previous, taper), LooseFit(c.medians[i], k, previous, taper)}) {
                if (!f.type) continue;
                Judged j = judge(f);
                if ((j.own && !best.own) ||
                    (j.own == best.own && j.score > best.score * kOtherClassBetter + kOtherClassMargin))
                  best = j, fit = f;
              }
            }
          }
          if (!fits.empty() && fit.type != fits.front().type) counted.retyped++;
          if (fit.type == STYPE_HZ && hooks[i].type) {
            DataStrokeFit hooked = fit;
            hooked.type = hooks[i].type;
            if (hooked.type == STYPE_HZG)
              hooked.points.push_back({Round(fit.points.back()[0] + hooks[i].dx), Round(fit.points.back()[1] + hooks[i].dy)});
            if (sources->OnOwn(hooked, i, count)) fit = hooked;
          }
          // The type its part is stored with, however much better the median
          // fits another.
          if (kept[i] && fit.type && !SameStrokeInPlace(kept[i], fit.type) &&
              int(StrokeTypeClass(unsigned(kept[i]))) == seq[i]) {
            std::vector<DataStrokeFit> all = FitsOf(c.medians[i], seq[i], DataLeadOf(c, i, previous),
                                                    DataStrokeTaper(c.outlines[i], c.medians[i]), true, true, 0, false,
                                                    true, kInfinite);
            auto own = std::find_if(all.begin(), all.end(), [&](const DataStrokeFit &f) { return f.type == kept[i]; });
            // Not where it would draw the stroke off its own outline (奐's
            // 点 on 換's 捺): the character's stroke is another there.  A
            // part matched only loosely gives its type where, drawn, it lies
            // on the stroke's outline about as well as the type the median
            // fits (九's 横折弯钩 in 鸠; not 犮's 撇钩, which the source
            // draws alone as a curve, in 茇's 横撇).
            if (own != all.end() && keptLoosely[i] &&
                sources->Measure(sources->Refit(*own, i, count), i, count).Score() + kLooseDrawnMargin <
                    sources->Measure(fit, i, count).Score())
              own = all.end();
            if (own != all.end() && sources->OnOwn(*own, i, count)) {
              fit = sources->Refit(*own, i, count);
              untyped = false;
              counted.kept++;
            }
          }
          // The hook the characters holding it draw, where its own median
          // ends the stroke without one (七's 竖弯钩): their hook's run, or
          // as much of it as lies on the stroke's own outline.
          auto held = holderHooks.find(zi);
          if (held != holderHooks.end() && i < held->second.size() && fit.type &&
              HookShown(held->second[i].type, fit.type)) {
            const HolderHook &hook = held->second[i];
            for (double share = 1; share > kHolderHookShareMin; share /= 2) {
              DataStrokeFit hooked = fit;
              hooked.type = hook.type;
              hooked.points.push_back(
                  {Round(fit.points.back()[0] + hook.dx * share), Round(fit.points.back()[1] + hook.dy * share)});
              if (sources->OnOwn(hooked, i, count)) {
                fit = hooked;
                break;
              }
            }
          }
        } else {
          // No sequence of this count: the class, where the sequences do not
          // tell it, is the one whose best type fits the median best, typed
          // after the stroke before (辶's flat 捺 after its zigzag).
          for (int k = 0; k < 5; k++) {
            if (lastClass >= 0 && i + 1 == count && k != lastClass) continue;
            DataStrokeFit other = DataTypeStroke(c.medians[i], k, previous, DataStrokeTaper(c.outlines[i], c.medians[i]));
            if (other.type && (!fit.type || other.cost < fit.cost)) fit = other;
          }
          DataStrokeFit loose;
          for (int k = 0; k < 5 && !fit.type; k++) {
            if (lastClass >= 0 && i + 1 == count && k != lastClass) continue;
            DataStrokeFit other = LooseFit(c.medians[i], k, previous, DataStrokeTaper(c.outlines[i], c.medians[i]));
            if (other.cost < kInfinite && (!loose.type || other.cost < loose.cost)) loose = other;
          }
          untyped = !fit.type;
          if (!fit.type) fit = loose;
          if (!fit.type) fit = LooseFit(c.medians[i], lastClass >= 0 && i + 1 == count ? lastClass : 0, previous, -1);
        }
        std::string path;
        uint8_t box[4] = {0, 0, CDL_BOX, CDL_BOX};
        // The outline of a stroke typed loosely is still read: one that does
        // not read is a fault of the source, and fails the build.
        if (!fit.type || untyped) {
          if (!DataPathBox(c.outlines[i], c.medians[i], box)) box[0] = box[1] = 0, box[2] = box[3] = CDL_BOX;
          status = DataPathFromOutline(c.outlines[i], &path, error, maxPoints, box);
        }
        if (status == KV_OK) AddStroke(m, fit, path, box, &counted);
        previous = fit.type;
      }
      uint8_t packed[BINCDL_PACK_MAX];
      if (status != KV_OK || maxPoints <= 6 || PackBinCdlDescription(m, packed, sizeof packed) > 0) break;
    }
    if (status != KV_OK) {
      *error = Hex32(zi) + ": " + *error;
      break;
    }
    if (seq.empty()) stats->unmatchedCharacters++;
    stats->strokes += counted.strokes;
    stats->pathStrokes += counted.pathStrokes;
    stats->components += counted.components;
    stats->retyped += counted.retyped;
    stats->given += counted.given;
    stats->kept += counted.kept;
    for (int t = 0; t <= STROKE_TYPE_COUNT; t++) stats->perType[t] += counted.perType[t];
    if (radicals && radicals->count(zi) && status == KV_OK) {
      // The radical with its strokes selected: K, the number, then each stroke.
      std::vector<uint8_t> bytes = {252, uint8_t(radicals->at(zi))};
      std::vector<int> sorted = c.radStrokes;
      std::sort(sorted.begin(), sorted.end());
      for (int k : sorted) bytes.push_back(uint8_t(k + 1));
      free(m->radical);
      m->radical = static_cast<uint8_t *>(malloc(bytes.size()));
      if (m->radical) {
        memcpy(m->radical, bytes.data(), bytes.size());
        m->radicalCount = uint8_t(bytes.size());
      }
    }
    std::string one = MiaomiaoCdlXml(m);
    xmlOf[zi] = one;
    {
      std::vector<int> &types = stored[zi];
      for (const Noodle *q = &m->first; q; q = q->next)
        if (q->kind == NOODLE_STROKE) types.push_back(q->strokeType);
        else if (q->kind == NOODLE_COMPONENT) {
          auto part = stored.find(q->compZi);
          if (part != stored.end()) types.insert(types.end(), part->second.begin(), part->second.end());
        }
    }
    // Read back through the system's own parser: what is stored is what the
    // XML says.
    ResultLog log{};
    WjClear(text);
    std::string named = DataUtf8(zi) + "\n" + one;
    MiaomiaoClear(m);
    KVStatus s = WjAppendBytes(text, named.data(), uint32_t(named.size()));
    if (s == KV_OK) s = ParseCdlXmlFromText(text, m, &log);
    if (s == KV_OK && log.count == 0) s = SaveMiaomiaoToBinCdl(m, store);
    else if (s == KV_OK) s = KV_ERR_PARAM;
    if (s != KV_OK) {
      std::string message;
      if (log.document) {
        std::vector<char> line(4000);
        WjRewind(log.document);
        uint32_t got = WjGetLine(log.document, line.data(), line.size());
        message.assign(line.data(), got);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
      }
      *error = Hex32(zi) + ": the description is refused: " + (message.empty() ? "cannot be stored" : message);
      status = s;
    }
    if (log.document) WjFree(log.document);
    if (status != KV_OK) break;
    stats->characters++;
  }
  if (progress && status == KV_OK) progress(order.size(), order.size());
  FreeMiaomiao(m);
  WjFree(text);
  for (const auto &one : xmlOf) *xml += one.second;  // in code point order
  return status;
}

std::string DataCdlTypeCounts(const DataCdlStats &stats) {
  std::string out;
  for (int t = 1; t <= STROKE_TYPE_COUNT; t++) {
    if (!stats.perType[t]) continue;
    if (!out.empty()) out += ", ";
    out += std::string(StrokeTypeName(unsigned(t))) + " " + std::to_string(stats.perType[t]);
  }
  return out;
}
