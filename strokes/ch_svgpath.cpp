// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_svgpath.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "strokes/ch_outline.h"

namespace {

constexpr float PATH_BOX_UNITS = 128.0f;  // a path spans 0..128 on each axis

// Blanks inside a command's numbers: the C library's white space.
bool IsNumberBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Blanks between commands: only these three (a carriage return is refused).
bool IsCommandBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct PathMap {
  int64_t x0;      // outline x of path x 0
  int64_t y1;      // outline y of path y 128
  int64_t width;   // outline units across the box
  int64_t height;  // outline units down the box (positive when P0 is the upper corner)
};

// Reads one number (sign, digits, fraction, exponent, as SVG writes them)
// after blanks.  Parsed without the locale: a comma is never a decimal point.
bool ReadNumber(const char *&s, float *value) {
  while (IsNumberBlank(*s)) s++;
  const char *start = *s == '+' ? s + 1 : s;
  const char *q = start;
  if (*q == '-') q++;
  int digits = 0;
  while (IsDigit(*q)) q++, digits++;
  if (*q == '.') {
    q++;
    while (IsDigit(*q)) q++, digits++;
  }
  if (digits == 0) return false;
  if (*q == 'e' || *q == 'E') {
    const char *e = q + 1;
    if (*e == '+' || *e == '-') e++;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) e++;
      q = e;
    }
  }
  float v = 0;
  auto [end, ec] = std::from_chars(start, q, v);
  if (ec != std::errc() || end != q || !(std::fabs(v) <= SVG_PATH_NUMBER_LIMIT)) return false;
  *value = v;
  s = q;
  return true;
}

// Blanks with at most one comma among them, as SVG separates numbers.
void SkipSeparator(const char *&s) {
  while (IsNumberBlank(*s)) s++;
  if (*s == ',') s++;
}

// Reads `n` numbers into `v`, the first after blanks only.
bool ReadNumbers(const char *&s, float *v, int n) {
  for (int i = 0; i < n; i++) {
    if (i > 0) SkipSeparator(s);
    if (!ReadNumber(s, &v[i])) return false;
  }
  return true;
}

bool InRange(float v) { return std::fabs(v) <= SVG_PATH_NUMBER_LIMIT; }

void AddPathPoint(StrokeOutline *o, const PathMap &m, float px, float py, uint8_t kind) {
  // x in single precision, y in double from the single-precision py: both
  // rounded half away from zero.
  float fx = px * (1.0f / PATH_BOX_UNITS) * static_cast<float>(m.width);
  double fy = (1.0 - static_cast<double>(py) * (1.0 / PATH_BOX_UNITS)) * static_cast<double>(m.height);
  OutlineAddPoint(o, m.x0 + std::lround(fx), m.y1 + std::lround(fy), kind);
}

bool IsCubicCommand(char c) { return c == 'C' || c == 'c' || c == 'S' || c == 's'; }
bool IsQuadraticCommand(char c) { return c == 'Q' || c == 'q' || c == 'T' || c == 't'; }

}  // namespace

KVStatus GetOutlineFromSVG_Path(StrokeOutline *outline, const int64_t (*points)[2],
                                const char *path) {
  if (!outline || !points || !path) return KV_ERR_PARAM;
  PathMap m;
  m.x0 = points[0][0];
  m.y1 = points[1][1];
  m.width = points[1][0] - points[0][0];
  m.height = points[0][1] - points[1][1];

  const char *s = path;
  if (*s != 'M') return KV_NOT_OK;
  s++;
  float cur[2];
  if (!ReadNumbers(s, cur, 2)) return KV_NOT_OK;
  AddPathPoint(outline, m, cur[0], cur[1], OUTLINE_ON_CURVE);
  char previous = 'M';
  float lastControl[2] = {cur[0], cur[1]};  // the control that S or T reflects

  for (;;) {
    char c = *s;
    if (IsCommandBlank(c)) {
      s++;
      continue;
    }
    if (c == 'z' || c == 'Z') return KV_OK;
    if (c == '\0') return KV_NOT_OK;
    s++;
    const bool relative = c >= 'a' && c <= 'z';
    // Every relative number of a command counts from the point where the
    // command starts.
    const float ox = relative ? cur[0] : 0.0f, oy = relative ? cur[1] : 0.0f;
    float v[6];
    switch (c) {
      case 'L':
      case 'l':
        if (!ReadNumbers(s, v, 2)) return KV_NOT_OK;
        cur[0] = ox + v[0];
        cur[1] = oy + v[1];
        if (!InRange(cur[0]) || !InRange(cur[1])) return KV_NOT_OK;
        AddPathPoint(outline, m, cur[0], cur[1], OUTLINE_ON_CURVE);
        break;
      case 'H':
      case 'h':
      case 'V':
      case 'v': {
        if (!ReadNumbers(s, v, 1)) return KV_NOT_OK;
        int axis = (c == 'H' || c == 'h') ? 0 : 1;
        cur[axis] = (axis == 0 ? ox : oy) + v[0];
        if (!InRange(cur[axis])) return KV_NOT_OK;
        AddPathPoint(outline, m, cur[0], cur[1], OUTLINE_ON_CURVE);
        break;
      }
      case 'C':
      case 'c':
      case 'S':
      case 's': {
        const bool smooth = c == 'S' || c == 's';
        float first[2] = {cur[0], cur[1]};
        if (smooth && IsCubicCommand(previous)) {
          first[0] = 2 * cur[0] - lastControl[0];
          first[1] = 2 * cur[1] - lastControl[1];
        }
        float *rest = v;
        if (!smooth) {
          if (!ReadNumbers(s, v, 6)) return KV_NOT_OK;
          first[0] = ox + v[0];
          first[1] = oy + v[1];
          rest = v + 2;
        } else if (!ReadNumbers(s, v, 4)) {
          return KV_NOT_OK;
        }
        float second[2] = {ox + rest[0], oy + rest[1]};
        float end[2] = {ox + rest[2], oy + rest[3]};
        for (float f : {first[0], first[1], second[0], second[1], end[0], end[1]})
          if (!InRange(f)) return KV_NOT_OK;
        AddPathPoint(outline, m, first[0], first[1], OUTLINE_CUBIC);
        AddPathPoint(outline, m, second[0], second[1], OUTLINE_CUBIC);
        AddPathPoint(outline, m, end[0], end[1], OUTLINE_ON_CURVE);
        lastControl[0] = second[0];
        lastControl[1] = second[1];
        cur[0] = end[0];
        cur[1] = end[1];
        break;
      }
      case 'Q':
      case 'q':
      case 'T':
      case 't': {
        const bool smooth = c == 'T' || c == 't';
        float control[2] = {cur[0], cur[1]};
        float end[2];
        if (smooth) {
          if (IsQuadraticCommand(previous)) {
            control[0] = 2 * cur[0] - lastControl[0];
            control[1] = 2 * cur[1] - lastControl[1];
          }
          if (!ReadNumbers(s, v, 2)) return KV_NOT_OK;
          end[0] = ox + v[0];
          end[1] = oy + v[1];
        } else {
          if (!ReadNumbers(s, v, 4)) return KV_NOT_OK;
          control[0] = ox + v[0];
          control[1] = oy + v[1];
          end[0] = ox + v[2];
          end[1] = oy + v[3];
        }
        for (float f : {control[0], control[1], end[0], end[1]})
          if (!InRange(f)) return KV_NOT_OK;
        AddPathPoint(outline, m, control[0], control[1], OUTLINE_QUADRATIC);
        AddPathPoint(outline, m, end[0], end[1], OUTLINE_ON_CURVE);
        lastControl[0] = control[0];
        lastControl[1] = control[1];
        cur[0] = end[0];
        cur[1] = end[1];
        break;
      }
      default:
        return KV_NOT_OK;
    }
    previous = c;
  }
}
