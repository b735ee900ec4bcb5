// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-store checks of the character descriptions of the full data build
// (label "data"; run after data.FullBuild): every stroke's solid drawing lies
// on the source outline of that stroke, more than on any other stroke's, every character under one of the
// 214 radicals gets its radical's strokes in red, no stroke is only the
// box's diagonal, and the component listings agree with the store's
// components, flattened.
#include <gtest/gtest.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder/ch_datacdl.h"
#include "builder/ch_datasrc.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_radical.h"
#include "lookup/ch_bihuaindex.h"
#include "lookup/ch_bihuapage.h"
#include "shell/headless/headless.h"
#include "strokebox/ch_cdlcomp.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_walk.h"

namespace {

const std::string kDescSources = KV_DATA_SOURCES_DIR;
const std::string kDescLibrary = KV_FULL_LIBRARY_DIR;

std::string ReadDesc(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class WholeStore : public BlockStoreTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    hwd_ = new DataHwdTable;
    DataHwdParse(ReadDesc(kDescSources + "/strokes/hanzi-writer-data.tsv"), hwd_, &error);
    unihan_ = new UnihanTable;
    DataUnihanRead((kDescSources + "/unihan/Unihan_IRGSources.txt").c_str(), {"kRSUnicode", "kTotalStrokes"}, unihan_,
                   &error);
    DataUnihanRead((kDescSources + "/unihan/Unihan_RadicalStrokeCounts.txt").c_str(), {"kRSAdobe_Japan1_6"}, unihan_,
                   &error);
  }
  static void TearDownTestSuite() {
    delete hwd_;
    delete unihan_;
  }
  void SetUp() override {
    BlockStoreTest::SetUp();
    HeadlessSetTushuguan(kDescLibrary);
    InitializePath("/nonexistent/app/");
    BihuaRadicalFormsResetForTest();
    FILE *f = fopen((kDescLibrary + "/K4DB/" + kBinCdlFileName).c_str(), "rb");
    ASSERT_NE(f, nullptr) << "run data.FullBuild first";
    store_ = LoadBinCdlFile(f);
    fclose(f);
    ASSERT_NE(store_, nullptr);
    BinCdlSetStore(store_);
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    BihuaRadicalFormsResetForTest();
    PathResetForTest();
    BlockStoreTest::TearDown();
  }
  static std::vector<uint32_t> Described() {
    std::vector<uint32_t> out;
    uint32_t smallest = 0, largest = 0;
    if (BinCdlZiRange(BinCdlStore(), &smallest, &largest) != KV_OK) return out;
    for (uint32_t cp = smallest; cp <= largest && cp < UNI_PAST_END; cp = UniNextScalar(cp))
      if (BinCdlHasZi(cp, 0)) out.push_back(cp);
    return out;
  }
  static DataHwdTable *hwd_;
  static UnihanTable *unihan_;  // kRSUnicode, kTotalStrokes, kRSAdobe_Japan1_6
  BinCDL *store_ = nullptr;
};
DataHwdTable *WholeStore::hwd_ = nullptr;
UnihanTable *WholeStore::unihan_ = nullptr;

// ---- the solid drawing against the source outlines ---------------------------------------------

constexpr int kSide = 128;  // pixels: one a box unit
constexpr int kReach = 2;   // pixels a drawn edge may stray from the source's (the brushes differ)
constexpr int kFar = 6;

// The source's outline of one stroke (SVG path data in the data's 1024
// units, y up from 900) filled into an 8-bit picture of kSide pixels.
std::vector<uint8_t> FillSourceOutline(const std::string &outline) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t *cr = cairo_create(surface);
  double k = kSide / 1024.0;
  auto X = [&](double x) { return x * k; };
  auto Y = [&](double y) { return (900 - y) * k; };
  std::istringstream in(outline);
  std::string token;
  std::vector<double> v;
  char letter = 0;
  double cx = 0, cy = 0;
  auto flush = [&]() {
    if (letter == 'M' && v.size() == 2) cairo_move_to(cr, X(v[0]), Y(v[1]));
    else if (letter == 'L' && v.size() == 2) cairo_line_to(cr, X(v[0]), Y(v[1]));
    else if (letter == 'C' && v.size() == 6)
      cairo_curve_to(cr, X(v[0]), Y(v[1]), X(v[2]), Y(v[3]), X(v[4]), Y(v[5]));
    else if (letter == 'Q' && v.size() == 4) {
      double x1 = X(v[0]), y1 = Y(v[1]), x2 = X(v[2]), y2 = Y(v[3]);
      cairo_get_current_point(cr, &cx, &cy);
      cairo_curve_to(cr, cx + 2.0 / 3 * (x1 - cx), cy + 2.0 / 3 * (y1 - cy), x2 + 2.0 / 3 * (x1 - x2),
                     y2 + 2.0 / 3 * (y1 - y2), x2, y2);
    } else if (letter == 'Z') cairo_close_path(cr);
    v.clear();
  };
  while (in >> token) {
    if (token.size() == 1 && isalpha((unsigned char)token[0])) {
      flush();
      letter = token[0];
      if (letter == 'Z') flush();
      continue;
    }
    v.push_back(atof(token.c_str()));
  }
  flush();
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint8_t> out((size_t)kSide * kSide);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kSide; y++) memcpy(&out[(size_t)y * kSide], data + (size_t)y * stride, kSide);
  cairo_surface_destroy(surface);
  return out;
}

// Stroke k of the description drawn alone, solid and anti-aliased, at kSide.
std::vector<uint8_t> DrawStroke(Miaomiao *m, int k, uint64_t strokes) {
  KVBitmap b{};
  KVBitmapSetSize(&b, kSide, kSide);
  KVBitmapSetRowBytes(&b, kSide);
  std::vector<uint8_t> out((size_t)kSide * kSide);
  if (KVBitmapAlloc(&b) != KV_OK) return out;
  DrawStrokeAlone(m, (uint64_t)k, strokes, &b);
  memcpy(out.data(), b.data, out.size());
  KVBitmapFree(&b);
  return out;
}

// The share of `a`'s pixels that lie within kReach of one of `b`'s.
double ShareNear(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int kReach = ::kReach) {
  long all = 0, near = 0;
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      if (a[(size_t)y * kSide + x] < 128) continue;
      all++;
      bool found = false;
      for (int dy = -kReach; dy <= kReach && !found; dy++)
        for (int dx = -kReach; dx <= kReach && !found; dx++) {
          int u = x + dx, w = y + dy;
          found = u >= 0 && w >= 0 && u < kSide && w < kSide && b[(size_t)w * kSide + u] >= 128;
        }
      near += found;
    }
  return all ? double(near) / all : 0;
}

// Each source outline of a character widened by kReach: per pixel, bit j
// set when the pixel lies within kReach of outline j (at most 128 strokes).
struct NearOutlines {
  std::vector<std::array<uint64_t, 2>> mask = std::vector<std::array<uint64_t, 2>>((size_t)kSide * kSide);
  void Add(int j, const std::vector<uint8_t> &source) {
    if (j >= 128) return;
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) {
        if (source[(size_t)y * kSide + x] < 128) continue;
        for (int w = std::max(0, y - kReach); w <= std::min(kSide - 1, y + kReach); w++)
          for (int u = std::max(0, x - kReach); u <= std::min(kSide - 1, x + kReach); u++)
            mask[(size_t)w * kSide + u][j / 64] |= uint64_t(1) << (j % 64);
      }
  }
  // The share of `drawn`'s pixels within kReach of each outline.
  std::vector<double> Shares(const std::vector<uint8_t> &drawn, int n) const {
    std::vector<long> near((size_t)n, 0);
    long all = 0;
    for (size_t p = 0; p < drawn.size(); p++) {
      if (drawn[p] < 128) continue;
      all++;
      for (int j = 0; j < n && j < 128; j++) near[(size_t)j] += (mask[p][j / 64] >> (j % 64)) & 1;
    }
    std::vector<double> out((size_t)n, 0);
    for (int j = 0; j < n; j++) out[(size_t)j] = all ? double(near[(size_t)j]) / all : 0;
    return out;
  }
};

struct StrokeFit {
  uint32_t zi;
  int stroke;
  unsigned type;
  double drawnOnSource, sourceCovered;
  bool inComponent;
  double far;  // the larger share of either picture kFar or more from the other
  double nearestOther;  // the largest share of the drawing on another stroke's outline
  int other;            // that stroke
  double Score() const { return std::min(drawnOnSource, sourceCovered); }
  bool OnOwnOutline() const { return drawnOnSource > nearestOther; }
};

// Each stroke's solid drawing against the source outline of that stroke,
// both at 128 pixels.  Two measures:
// - the score: the share of the drawn pixels that lie on the source stroke
//   and the share of the source stroke that the drawing covers, each within
//   two pixels (the Song brush is thinner than the source's and ends in its
//   own heads and tails), the smaller of the two.  A stroke drawn in the
//   wrong place scores near 0; every stroke must reach kFitMin.  The worst
//   are 撇 typed with two points whose source curves strongly (0.07 .. 0.2);
// - far: the share of either picture lying kFar (6) pixels or more from the
//   other, a part drawn where the source has none (a spike) or a part of the
//   source left out (a hook, a bend).  A typing misfit makes single strokes
//   far; a shape generator that reads wrong points makes many strokes of
//   its type far.  Measured on this store: a stroke is far when more than a
//   fifth of it is; with the bent hook shaped from its spine's points (the
//   bend cut, a spike to the right, no hook) 18 % of hzwg strokes were far,
//   with its own points none; the worst other types are hxg (10.5 %) and xg
//   (6 %), hooks typed onto strongly curved medians.  A type of 20 strokes
//   or more with more than kFarRateMax far fails.
constexpr double kFitMin = 0.05;
constexpr double kFarShare = 0.2, kFarRateMax = 0.15;

TEST_F(WholeStore, EachStrokeIsDrawnOnItsSourceOutline) {
  std::vector<StrokeFit> fits;
  int countsDiffer = 0, checked = 0;
  for (uint32_t zi : Described()) {
    auto h = hwd_->find(zi);
    if (h == hwd_->end()) continue;
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    ASSERT_NE(m, nullptr);
    Miaomiao *flat = FlattenMiaomiao(m);
    ASSERT_NE(flat, nullptr) << std::hex << zi;
    uint64_t n = MiaomiaoStrokeCount(m);
    if (n != h->second.outlines.size()) {
      countsDiffer++;
      FreeMiaomiao(flat);
      FreeMiaomiao(m);
      continue;
    }
    std::vector<unsigned> types;
    for (Noodle *k = &flat->first; k; k = k->next) types.push_back(k->strokeType);
    std::vector<bool> inComponent;
    for (Noodle *k = &m->first; k; k = k->next) {
      if (k->kind == NOODLE_STROKE) inComponent.push_back(false);
      else inComponent.insert(inComponent.end(), GetStrokeCountOfZi(k->compZi, k->compVariant), true);
    }
    std::vector<std::vector<uint8_t>> sources;
    NearOutlines near;
    for (int k = 0; k < (int)n; k++) {
      sources.push_back(FillSourceOutline(h->second.outlines[k]));
      near.Add(k, sources.back());
    }
    for (int k = 0; k < (int)n; k++) {
      std::vector<uint8_t> drawn = DrawStroke(m, k, n);
      const std::vector<uint8_t> &source = sources[(size_t)k];
      std::vector<double> shares = near.Shares(drawn, (int)n);
      double nearestOther = 0;
      int other = -1;
      for (int j = 0; j < (int)n; j++)
        if (j != k && shares[(size_t)j] >= nearestOther) nearestOther = shares[(size_t)j], other = j;
      fits.push_back({zi, k, types[k], ShareNear(drawn, source), ShareNear(source, drawn), inComponent[k],
                      1 - std::min(ShareNear(drawn, source, kFar), ShareNear(source, drawn, kFar)), nearestOther,
                      other});
    }
    checked++;
    FreeMiaomiao(flat);
    FreeMiaomiao(m);
  }
  EXPECT_EQ(countsDiffer, 0);
  EXPECT_GE(checked, 9500);
  std::sort(fits.begin(), fits.end(), [](const StrokeFit &a, const StrokeFit &b) { return a.Score() < b.Score(); });
  long below = 0;
  for (const StrokeFit &f : fits) below += f.Score() < kFitMin;
  std::vector<double> scores;
  for (const StrokeFit &f : fits) scores.push_back(f.Score());
  printf("%zu strokes of %d characters; score (the smaller share) at the 1st percentile %.3f, median %.3f; %ld "
         "below %.2f\nthe worst 20:\n",
         fits.size(), checked, scores.empty() ? 0 : scores[scores.size() / 100],
         scores.empty() ? 0 : scores[scores.size() / 2], below, kFitMin);
  for (size_t i = 0; i < fits.size() && i < 20; i++)
    printf("  %s U+%04X stroke %d (%s): drawn on the source %.3f, source covered %.3f\n",
           DataUtf8(fits[i].zi).c_str(), fits[i].zi, fits[i].stroke + 1, StrokeTypeName(fits[i].type),
           fits[i].drawnOnSource, fits[i].sourceCovered);
  EXPECT_EQ(below, 0);
  // Each stroke lies on its own outline more than on any other stroke's: a
  // stroke shaped or placed wrong (a 撇 bowed the other way, the 丿 of 贝
  // drawn along its frame) lies on a neighbour's.
  long lessThanHalf = 0;
  std::vector<const StrokeFit *> elsewhere;
  for (const StrokeFit &f : fits) {
    lessThanHalf += f.drawnOnSource < 0.5;
    if (!f.OnOwnOutline()) elsewhere.push_back(&f);
  }
  std::sort(elsewhere.begin(), elsewhere.end(), [](const StrokeFit *a, const StrokeFit *b) {
    return a->drawnOnSource - a->nearestOther < b->drawnOnSource - b->nearestOther;
  });
  printf("%ld strokes lie less than half on their own outline; %zu lie as much or more on another's:\n",
         lessThanHalf, elsewhere.size());
  for (size_t i = 0; i < elsewhere.size() && i < 40; i++)
    printf("  %s U+%04X stroke %d (%s): on its own outline %.3f, on stroke %d's %.3f%s\n",
           DataUtf8(elsewhere[i]->zi).c_str(), elsewhere[i]->zi, elsewhere[i]->stroke + 1,
           StrokeTypeName(elsewhere[i]->type), elsewhere[i]->drawnOnSource, elsewhere[i]->other + 1,
           elsewhere[i]->nearestOther, elsewhere[i]->inComponent ? " (in a component)" : "");
  EXPECT_EQ(elsewhere.size(), 0u);
  // And few lie less than half on it: a stroke drawn between the ends of a
  // source stroke that bends more than its type's shape (the 撇 of 大 and 文,
  // running down before they sweep away) is fitted to its outline.  Measured
  // on this store: 27 strokes; with the points where the medians end, 820.
  std::vector<const StrokeFit *> underHalf;
  for (const StrokeFit &f : fits)
    if (f.drawnOnSource < 0.5) underHalf.push_back(&f);
  std::sort(underHalf.begin(), underHalf.end(),
            [](const StrokeFit *a, const StrokeFit *b) { return a->drawnOnSource < b->drawnOnSource; });
  for (size_t i = 0; i < underHalf.size() && i < 40; i++)
    printf("  under half: %s U+%04X stroke %d (%s): on its own outline %.3f, covering %.3f\n",
           DataUtf8(underHalf[i]->zi).c_str(), underHalf[i]->zi, underHalf[i]->stroke + 1,
           StrokeTypeName(underHalf[i]->type), underHalf[i]->drawnOnSource, underHalf[i]->sourceCovered);
  EXPECT_LE(lessThanHalf, 30);
  const struct {
    uint32_t zi;
    int stroke;  // 1-based
  } kCurvedPie[] = {{0x5927, 2}, {0x6587, 3}, {0x5929, 3}};  // 大 文 天
  for (const auto &named : kCurvedPie)
    for (const StrokeFit &f : fits)
      if (f.zi == named.zi && f.stroke + 1 == named.stroke) {
        printf("  %s stroke %d (%s): on its own outline %.3f, covering %.3f\n", DataUtf8(f.zi).c_str(),
               named.stroke, StrokeTypeName(f.type), f.drawnOnSource, f.sourceCovered);
        EXPECT_GE(f.Score(), 0.4) << DataUtf8(f.zi) << " stroke " << named.stroke;
      }
  // The bent hook in particular (九 飞 机 气 几 ...).
  double worstHook = 1;
  for (const StrokeFit &f : fits)
    if (f.type == STYPE_HZWG) worstHook = std::min(worstHook, f.Score());
  printf("the worst bent hook (hzwg): %.3f\n", worstHook);
  // By type: the share of strokes of which more than kFarShare lies kFar
  // pixels or more from the other picture.
  std::map<unsigned, std::pair<long, long>> byType;  // type: strokes, far ones
  for (const StrokeFit &f : fits) {
    byType[f.type].first++;
    byType[f.type].second += f.far > kFarShare;
  }
  std::string faulty;
  for (const auto &t : byType) {
    double rate = double(t.second.second) / t.second.first;
    printf("  %-5s %6ld strokes, %5ld far (%.1f %%)\n", StrokeTypeName(t.first), t.second.first, t.second.second,
           100 * rate);
    if (t.second.first >= 20 && rate > kFarRateMax) faulty += std::string(" ") + StrokeTypeName(t.first);
  }
  EXPECT_EQ(faulty, "");
}

// ---- red radical ------------------------------------------------------------------------------

// The stroke counts a radical's strokes may have: each form's that the
// store describes, and the radical's own.
std::set<int> RadicalCounts(int radical) {
  std::set<int> counts = {KXRadicalStrokes(radical)};
  std::vector<uint32_t> forms(KX_RADICAL_FORMS_MAX);
  int n = BihuaReadRadicalForms(forms.data(), radical);
  forms.resize((size_t)n);
  forms.push_back(NthKXRadical(radical));
  for (uint32_t f : forms) {
    uint64_t c = GetStrokeCountOfZi(f, 0);
    if (c) counts.insert((int)c);
  }
  return counts;
}

std::string Marked(uint32_t zi) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
  if (!m) return "no description";
  uint8_t marks[RADICAL_MARKS_MAX];
  int n = 0;
  KVStatus st = RadicalStrokeMarks(m, 0, marks, &n);
  FreeMiaomiao(m);
  if (st != KV_OK) return "none";
  std::string s;
  for (int k = 0; k < n; k++) s += char('0' + marks[k]);
  return s;
}

TEST_F(WholeStore, EveryCharacterUnderARadicalGetsItsRadicalsStrokesInRed) {
  // The radical and nothing else, where it is a form written first.
  struct {
    const char *zi, *marks;
  } named[] = {
      {"海", "1110000000"},      // 氵
      {"你", "1100000"},         // 亻
      {"花", "1110000"},         // 艹
      {"打", "11100"},           // 扌
      {"情", "11100000000"},     // 忄
  };
  for (const auto &c : named) EXPECT_EQ(Marked(DataCodePoints(c.zi)[0]), c.marks) << c.zi;

  // Where the store truly has no strokes that are the radical, or the
  // source names other strokes and the radical's form is nowhere else: each
  // with its reason.  Any other character without red strokes, or with red
  // strokes that are not the radical's count, fails.
  const char *kPaths = "its radical lies among strokes kept as outline paths, which have no stroke class";
  const char *kMeat = "月 for 肉 (130) in 4 strokes: the source names no radical strokes and the data no character for this form";
  const char *kBamboo = "⺮ written 丿一丶丿一丶, unlike 竹, and the source names no (or 2) radical strokes";
  const std::map<std::string, const char *> kExcepted = {
      {"之", "丿 (4) is the first half of the 横撇, not a stroke of its own"},
      {"㔾", "卩 (26) is written with a bent second stroke (swg), not 卩's vertical"},
      {"凸", "凵 (17) is no stroke group: its sides are parts of 凸's own strokes"},
      {"啟", kPaths},
      {"毂", kPaths},
      {"羋", kPaths},
      {"舋", kPaths},
      {"承", "手 (64) is not written out: its strokes are shared with the middle of 承"},
      {"旡", "旡 is not written as 无 (71): its second stroke bends"},
      {"母", "毋 (80) is written as 母, one stroke more, which the data names no form of 毋"},
      {"毓", "毋 (80) is written as 母, one stroke more, which the data names no form of 毋"},
      {"民", "氏 (83) is not written out: 民 has no 丿"},
      {"氓", "氏 (83) is not written out in its 民; the source names 民's 5 strokes"},
      {"眾", "目 (109) is written as 罒"},
      {"禽", "禸 (114) is written with other strokes (sz s s hzg sz d)"},
      {"篡", kBamboo},
      {"篹", kBamboo},
      {"籑", kBamboo},
      {"肴", kMeat},
      {"腾", kMeat},
      {"膚", kMeat},
      {"臍", kMeat},
      {"芈", "艹 (140) is written as 丷 and the source names all 7 strokes"},
      {"芻", "艸 (140) is not written out: 芻 is two 刍"},
      {"袁", "衣 (145) is split around 口 and the source names 7 strokes, 土 with it"},
      {"载", "车 (159) ends 丨一 here, not 一丨"},
      {"鄉", "邑 (163) is written as 阝; the source names no radical strokes and the data no character for this form"},
      {"龐", "the store's radical is 龍 (212), Unihan's 广 (53): the source's 16 strokes of 龍 count for neither"},
      {"氽", "the source's radical strokes are the two dots of 水 (85), counted as 氵's 3"},
  };
  std::map<int, std::set<size_t>> written = DataRadicalWrittenCounts(*hwd_, *unihan_);
  int under = 0;
  std::string noneList, wrongList, exceptedList;
  for (uint32_t zi : Described()) {
    int radical = ZiRadicalOf(zi);
    if (radical < 1 || radical > KX_RADICAL_COUNT) continue;
    under++;
    std::string marks = Marked(zi), ch = DataUtf8(zi);
    long red = std::count(marks.begin(), marks.end(), '1');
    std::string why;
    if (marks == "none" || red == 0) {
      why = "no red stroke";
    } else {
      auto u = unihan_->find(zi);
      bool asWritten = (u != unihan_->end() && DataRadicalAsWritten(marks.size(), size_t(red), radical, u->second)) ||
                       written[radical].count(size_t(red));
      if (!RadicalCounts(radical).count((int)red) && red != (long)marks.size() && !asWritten)
        why = std::to_string(red) + " red";
    }
    if (why.empty()) continue;
    std::string item = " " + ch + "(" + why + ", radical " + std::to_string(radical) + ")";
    if (kExcepted.count(ch)) exceptedList += item;
    else (why == "no red stroke" ? noneList : wrongList) += item;
  }
  printf("%d characters under a radical\nno red stroke:%s\nred strokes not the radical's count:%s\n"
         "excepted:%s\n", under, noneList.c_str(), wrongList.c_str(), exceptedList.c_str());
  for (const auto &[ch, reason] : kExcepted) printf("  %s: %s\n", ch.c_str(), reason);
  EXPECT_GE(under, 9000);
  EXPECT_EQ(noneList, "");
  EXPECT_EQ(wrongList, "");
}

// ---- strokes that are only the box's diagonal -------------------------------------------------

TEST_F(WholeStore, NoStrokeIsOnlyTheBoxsDiagonal) {
  int diagonal = 0, paths = 0;
  std::string which;
  for (uint32_t zi : Described()) {
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    ASSERT_NE(m, nullptr);
    for (Noodle *n = m->nodeCount ? &m->first : nullptr; n; n = n->next) {
      if (n->kind != NOODLE_STROKE) continue;
      paths += n->strokeType == STYPE_PATH;
      bool whole = n->pointCount == 2 && n->points[0][0] == 0 && n->points[0][1] == 0 &&
                   n->points[1][0] == CDL_BOX && n->points[1][1] == CDL_BOX;
      if (whole && ++diagonal <= 20) which += " " + DataUtf8(zi);
    }
    FreeMiaomiao(m);
  }
  printf("path strokes %d; strokes that are only the diagonal %d%s\n", paths, diagonal, which.c_str());
  EXPECT_EQ(diagonal, 0);
}

// ---- component listings ---------------------------------------------------------------------

// The characters of a listing's line that starts with `label`.
std::set<uint32_t> Listed(const std::string &text, const std::string &label) {
  std::set<uint32_t> out;
  size_t at = text.find(label);
  if (at == std::string::npos) return out;
  size_t end = text.find('\n', at);
  for (uint32_t cp : DataCodePoints(text.substr(at + label.size(), end - at - label.size())))
    if (cp > 0x2E80) out.insert(cp);
  return out;
}

// Every component node of a description, through its components (the
// store's components flattened into one set).
void ComponentsOf(uint32_t zi, std::set<uint32_t> *out, int depth) {
  if (depth > 20) return;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
  if (!m) return;
  for (Noodle *n = m->nodeCount ? &m->first : nullptr; n; n = n->next)
    if (n->kind == NOODLE_COMPONENT && out->insert(n->compZi).second) ComponentsOf(n->compZi, out, depth + 1);
  FreeMiaomiao(m);
}

TEST_F(WholeStore, ComponentListingsAgreeWithTheFlattenedStore) {
  std::vector<uint32_t> all = Described();
  std::map<uint32_t, std::set<uint32_t>> users;  // component -> every description reaching it
  for (uint32_t zi : all) {
    std::set<uint32_t> comps;
    ComponentsOf(zi, &comps, 0);
    for (uint32_t c : comps) users[c].insert(zi);
  }
  // The components most used, and 女 (mostly written out as strokes).
  std::vector<std::pair<size_t, uint32_t>> byUse;
  for (const auto &u : users) byUse.push_back({u.second.size(), u.first});
  std::sort(byUse.rbegin(), byUse.rend());
  std::vector<uint32_t> checked = {0x5973};
  for (size_t i = 0; i < byUse.size() && checked.size() < 8; i++) checked.push_back(byUse[i].second);
  for (uint32_t comp : checked) {
    Wenjian *w = WjNew();
    ListCdlWithComp(w, comp, 0, 0);
    std::string text = WjContents(w);
    WjFree(w);
    std::set<uint32_t> direct = Listed(text, "Direct: "), indirect = Listed(text, "Indirect: ");
    std::set<uint32_t> listed = direct;
    listed.insert(indirect.begin(), indirect.end());
    // Every description that reaches the component through its components
    // is listed; each listed one holds its strokes.
    std::string missing;
    for (uint32_t zi : users[comp])
      if (!listed.count(zi)) missing += DataUtf8(zi);
    EXPECT_EQ(missing, "") << DataUtf8(comp);
    Miaomiao *c = NewMiaomiaoFromBinCdl(comp, 0), *flatComp = FlattenMiaomiao(c);
    std::string without;
    for (uint32_t zi : listed) {
      Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0), *flat = FlattenMiaomiao(m);
      if (!users[comp].count(zi) && FindComponentStrokes(flat, flatComp) < 0) without += DataUtf8(zi);
      FreeMiaomiao(flat);
      FreeMiaomiao(m);
    }
    FreeMiaomiao(flatComp);
    FreeMiaomiao(c);
    EXPECT_EQ(without, "") << DataUtf8(comp);
    printf("%s: %zu direct, %zu indirect (%zu through components)\n", DataUtf8(comp).c_str(), direct.size(),
           indirect.size(), users[comp].size());
    if (comp == 0x5973) {
      for (const char *zi : {"好", "妈", "姐"}) EXPECT_TRUE(listed.count(DataCodePoints(zi)[0])) << zi;
    }
  }
}

}  // namespace
