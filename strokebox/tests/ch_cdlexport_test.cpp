// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_cdlexport.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/tests/show_fixture.h"

namespace {

// Exports one small description as SVG and as EPS, and checks both the wording and the geometry of
// the result. The fixture fixes the clock so that the date line is predictable, and builds m_ from
// two crossing strokes that the tests may extend. Both writers take a flag: 1 draws stroke spines
// with a pen, 0 draws filled outlines. The first two tests compare literal lines, while the last
// two add strokes near the box's sides, read the coordinates back out of the output and apply the
// transform by hand to see that they stay inside the picture.
class CdlExportTest : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    HeadlessSetWallClock(1765720800);  // 2025-12-14T14:00:00Z
    m_ = NewMiaomiao();
    m_->zi = 0x5341;
    Add(STYPE_H, {10, 54, 118, 54});
    Add(STYPE_S, {64, 14, 64, 116});
  }
  void TearDown() override {
    FreeMiaomiao(m_);
    ShowTest::TearDown();
  }
  // The flat list alternates x and y, so value 2 lands in points[1][0]. The point count comes from
  // the stroke type and not from the list, so the list must hold twice that many values, and each
  // must fit in a byte.
  void Add(uint16_t type, std::initializer_list<int> xy) {
    Noodle *n = MiaomiaoAddNoodle(m_);
    n->kind = NOODLE_STROKE;
    n->strokeType = type;
    n->pointCount = StrokeTypePointCount(type);
    int i = 0;
    for (int v : xy) {
      n->points[i / 2][i % 2] = (uint8_t)v;
      i++;
    }
  }
  // Matches a whole line, so a longer line containing the text does not count. The second test
  // covers the first line, which has no newline before it; a last line without a newline is not
  // found.
  static bool Has(const std::string &text, const std::string &line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
  }
  Miaomiao *m_ = nullptr;
  // Add is protected, and the free function that extends m_ for the geometry tests needs it.
  friend void AddEdgeStrokes(CdlExportTest *);
};

TEST_F(CdlExportTest, SvgFramesTheStrokesInItsGroup) {
  Wenjian *plain = WriteCdlAsSvg(m_, 1);
  ASSERT_NE(plain, nullptr);
  const std::string s = WjContents(plain);
  EXPECT_EQ(s.rfind("<?xml version='1.0'?>\n<!-- CDL (Character Description Language)\n", 0), 0u);
  EXPECT_TRUE(Has(s, "\t\u5341 (U+5341)")) << s;
  EXPECT_TRUE(Has(s, "\t2025-12-14T14:00:00Z"));
  // The 128-unit box runs from 11 to about 11 + 0.9846 * 128 = 137, which leaves a margin of 11 on
  // both sides of a 148-unit picture.
  EXPECT_TRUE(Has(s, "<g transform='translate(11.0000 11.0000) scale(0.9846)'")) << s;
  EXPECT_TRUE(Has(s, "\tstroke-width='10'"));
  EXPECT_EQ(WjRevealCodes(plain, OPT_QUERY), 1);
  // Two spines, each a path of its own, between the group's tags.
  size_t open = s.find("\t>\n"), close = s.find("</g>\n</svg>\n");
  // Fatal, because substr would throw if the opening position were npos.
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  std::string body = s.substr(open, close - open);
  EXPECT_NE(body.find("<path d='M10.0000,54.0000\n\tL118.0000,54.0000\n\t' />"), std::string::npos)
      << body;
  m_->variant = 2;
  Wenjian *song = WriteCdlAsSvg(m_, 0);
  ASSERT_NE(song, nullptr);
  const std::string t = WjContents(song);
  EXPECT_TRUE(Has(t, "\t\u5341 (U+5341) variant 2")) << t;
  EXPECT_NE(t.find("\tfill='#"), std::string::npos);
  EXPECT_NE(t.find("\tz' />"), std::string::npos);  // filled outlines
}

TEST_F(CdlExportTest, EpsFlipsOnlyThePlainStyle) {
  Wenjian *plain = WriteCdlAsEps(m_, 1);
  ASSERT_NE(plain, nullptr);
  const std::string s = WjContents(plain);
  EXPECT_EQ(s.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 180 612 792\n", 0), 0u);
  EXPECT_TRUE(Has(s, "% \u5341 (U+5341)")) << s;
  // PostScript's y axis points up while the box's points down, so the plain style mirrors y in the
  // scale. The filled style below has a positive scale instead.
  EXPECT_TRUE(Has(s, ".05713 -.05713 scale"));
  EXPECT_TRUE(Has(s, "400 setlinewidth"));
  EXPECT_TRUE(Has(s, "1 setlinejoin 1 setlinecap"));
  // Plain EPS coordinates are box units times 64: the first stroke starts at 10,54, which gives
  // 640 and 3456, and its end at x 118 gives 7552.
  EXPECT_TRUE(Has(s, "640 3456 moveto"));
  EXPECT_TRUE(Has(s, "7552 3456 lineto"));
  EXPECT_EQ(s.substr(s.size() - 15), "showpage\n%%EOF\n");
  Wenjian *song = WriteCdlAsEps(m_, 0);
  const std::string t = WjContents(song);
  EXPECT_TRUE(Has(t, ".05713 .05713 scale"));
  EXPECT_FALSE(Has(t, "400 setlinewidth"));
  EXPECT_NE(t.find("closepath fill"), std::string::npos);
}

// The numbers of an SVG path's data as x, y pairs.
std::vector<std::pair<double, double>> PathPoints(const std::string &d) {
  std::vector<double> v;
  const char *p = d.c_str();
  while (*p) {
    char *end = nullptr;
    double x = strtod(p, &end);
    // strtod leaves end at p when no number starts there, and the scan then moves one character
    // on. For M10.0000,54.0000 it skips M, reads 10, skips the comma and reads 54, giving the pair
    // 10,54.
    if (end != p) {
      v.push_back(x);
      p = end;
    } else {
      p++;
    }
  }
  std::vector<std::pair<double, double>> out;
  for (size_t i = 0; i + 1 < v.size(); i += 2) out.push_back({v[i], v[i + 1]});
  return out;
}

// scale starts at 0 so that a transform that is absent or cannot be read fails the check after
// parsing.
struct SvgRead {
  double tx = 0, ty = 0, scale = 0;
  std::vector<std::pair<double, double>> points;
};

void SvgStart(void *data, const XML_Char *name, const XML_Char **attrs) {
  SvgRead *r = static_cast<SvgRead *>(data);
  // Expat passes attributes as alternating names and values ended by a null pointer, hence the
  // step of 2.
  for (int i = 0; attrs[i]; i += 2) {
    std::string key = attrs[i], value = attrs[i + 1];
    if (std::string(name) == "g" && key == "transform")
      sscanf(value.c_str(), "translate(%lf %lf) scale(%lf)", &r->tx, &r->ty, &r->scale);
    if (std::string(name) == "path" && key == "d")
      for (auto pt : PathPoints(value)) r->points.push_back(pt);
  }
}

// Curved and edge-reaching strokes, so that outlines and spines both come
// close to the box's sides.
void AddEdgeStrokes(CdlExportTest *t) {
  t->Add(STYPE_S, {2, 2, 2, 126});
  t->Add(STYPE_HZ, {2, 2, 126, 2, 126, 126});
  t->Add(STYPE_P, {64, 20, 4, 124});
  t->Add(STYPE_N, {64, 40, 126, 124});
}

TEST_F(CdlExportTest, SvgParsesAndEveryPointLiesInsideThePicture) {
  AddEdgeStrokes(this);
  for (int plain : {1, 0}) {
    Wenjian *w = WriteCdlAsSvg(m_, plain);
    ASSERT_NE(w, nullptr);
    const std::string s = WjContents(w);
    SvgRead r;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &r);
    XML_SetStartElementHandler(parser, SvgStart);
    // The final argument marks the end of the input, so an unclosed element is reported as an
    // error. The handler runs during this call, so r is filled before it is examined.
    EXPECT_EQ(XML_Parse(parser, s.data(), (int)s.size(), 1), XML_STATUS_OK)
        << XML_ErrorString(XML_GetErrorCode(parser)) << "\n" << s;
    XML_ParserFree(parser);
    ASSERT_GT(r.scale, 0) << plain;
    // Without a minimum number of points, the loop below could pass by checking nothing.
    ASSERT_GT(r.points.size(), 8u) << plain;
    for (auto [x, y] : r.points) {
      double px = r.tx + r.scale * x, py = r.ty + r.scale * y;
      EXPECT_GE(px, 0) << plain;
      EXPECT_LE(px, 148) << plain;
      EXPECT_GE(py, 0) << plain;
      EXPECT_LE(py, 148) << plain;
    }
  }
}

TEST_F(CdlExportTest, EpsBoundingBoxHoldsEveryPointAndHalfThePen) {
  AddEdgeStrokes(this);
  for (int plain : {1, 0}) {
    Wenjian *w = WriteCdlAsEps(m_, plain);
    ASSERT_NE(w, nullptr);
    std::istringstream lines(WjContents(w));
    std::string line;
    // The pen reaches half its width beyond a spine: 400 * 0.05713 / 2 is about 11.4 points.
    // Filled outlines have no pen to allow for.
    double half = plain ? 400 * 0.05713 / 2 : 0;
    int points = 0;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<double> v;
      std::string word;
      while (words >> word) {
        char *end = nullptr;
        double x = strtod(word.c_str(), &end);
        // Operands come before the operator, so the first word that is not a number ends the scan
        // and stays in word. For 640 3456 moveto, v holds the two numbers and word holds moveto.
        if (*end) break;
        v.push_back(x);
      }
      if (word != "moveto" && word != "lineto" && word != "curveto") continue;
      // A curveto contributes its control points too; a Bézier curve stays within their hull, so
      // checking them bounds the curve.
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        double px = 72 + 0.05713 * v[i];
        // Both styles place the box between 252 and 720: its full height is 128 * 64 = 8192 units,
        // about 468 points, measured down from 720 or up from 252.
        double py = plain ? 720 - 0.05713 * v[i + 1] : 252 + 0.05713 * v[i + 1];
        EXPECT_GE(px - half, 0) << line;
        EXPECT_LE(px + half, 612) << line;
        EXPECT_GE(py - half, 180) << line;
        EXPECT_LE(py + half, 792) << line;
        points++;
      }
    }
    EXPECT_GT(points, 8) << plain;
  }
}

}  // namespace
