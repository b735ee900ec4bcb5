/*
 * Builds a two-stroke character in memory, exports it as SVG and EPS, and compares the resulting
 * document text with expected lines and fragments. Each format is written twice, with flag 1 for
 * stroked centre lines and flag 0 for filled outlines. The wall clock is pinned before any export
 * because the SVG header carries a timestamp.
 */
#include "strokes/ch_cdlexport.h"

#include <gtest/gtest.h>

#include <string>

#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/tests/show_fixture.h"

namespace {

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
  // The flat list holds x, y pairs: index 2 goes to points[1][0] and index 3 to points[1][1]. The
  // point count comes from the stroke type, so the list must supply exactly that many pairs.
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
  // Matches a whole line, not a fragment. The second test covers the very first line, which has no
  // newline before it.
  static bool Has(const std::string &text, const std::string &line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
  }
  Miaomiao *m_ = nullptr;
};

TEST_F(CdlExportTest, SvgFramesTheStrokesInItsGroup) {
  Wenjian *plain = WriteCdlAsSvg(m_, 1);
  ASSERT_NE(plain, nullptr);
  const std::string s = WjContents(plain);
  EXPECT_EQ(s.rfind("<?xml version='1.0'?>\n<!-- CDL (Character Description Language)\n", 0), 0u);
  EXPECT_TRUE(Has(s, "\t\u5341 (U+5341)")) << s;
  EXPECT_TRUE(Has(s, "\t2025-12-14T14:00:00Z"));
  EXPECT_TRUE(Has(s, "<g transform='translate(11.0000 11.0000) scale(0.9846)'")) << s;
  EXPECT_TRUE(Has(s, "\tstroke-width='10'"));
  EXPECT_EQ(WjRevealCodes(plain, OPT_QUERY), 1);
  // Two spines, each a path of its own, between the group's tags.
  size_t open = s.find("\t>\n"), close = s.find("</g>\n</svg>\n");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  std::string body = s.substr(open, close - open);
  // Path coordinates stay in the character's own units; the group's transform does the placing and
  // scaling.
  EXPECT_NE(body.find("<path d='M10.0000,54.0000\n\tL118.0000,54.0000\n\t' />"), std::string::npos)
      << body;
  // The plain text is already copied into s, so changing the character affects only the second
  // export.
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
  // Character y grows downward but PostScript y grows upward, hence the negative y scale for
  // centre lines.
  EXPECT_TRUE(Has(s, ".05713 -.05713 scale"));
  EXPECT_TRUE(Has(s, "400 setlinewidth"));
  EXPECT_TRUE(Has(s, "1 setlinejoin 1 setlinecap"));
  // Coordinates are multiplied by 64: 10 becomes 640, 54 becomes 3456 and 118 becomes 7552.
  EXPECT_TRUE(Has(s, "640 3456 moveto"));
  EXPECT_TRUE(Has(s, "7552 3456 lineto"));
  // The expected ending is 15 characters long, newlines included, so nothing may follow the end
  // marker.
  EXPECT_EQ(s.substr(s.size() - 15), "showpage\n%%EOF\n");
  Wenjian *song = WriteCdlAsEps(m_, 0);
  const std::string t = WjContents(song);
  EXPECT_TRUE(Has(t, ".05713 .05713 scale"));
  EXPECT_FALSE(Has(t, "400 setlinewidth"));
  EXPECT_NE(t.find("closepath fill"), std::string::npos);
}

}  // namespace
