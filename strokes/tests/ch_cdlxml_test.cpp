// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_cdlxml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "strokes/tests/cdl_fixture.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_cdltag.h"

namespace {

// SetUp points the temporary directory at the test's library and starts the block store before a
// test makes its texts. TearDown goes the other way: texts are freed while the block store still
// runs, and the base fixture is torn down last.
class CdlXmlTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    HeadlessSetTempDir(lib_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
  }
  void TearDown() override {
    for (Wenjian *w : texts_) WjFree(w);
    BlwckTerminate();
    CdlTest::TearDown();
  }
  // The fixture keeps the document and frees it in TearDown, so a test must not free what it gets
  // from here. An empty string gives a document with nothing appended, which serves as an output
  // target.
  Wenjian *Text(const std::string &s) {
    Wenjian *w = WjNew();
    if (w && !s.empty()) WjAppendStr(w, s.c_str());
    texts_.push_back(w);
    return w;
  }
  std::vector<Wenjian *> texts_;
};

// The string is built with an explicit length because packed bytes may include zeros. Comparing
// two such strings compares every field that the packed form holds.
std::string Packed(Miaomiao *m) {
  uint8_t buf[BINCDL_PACK_MAX];
  size_t n = PackBinCdlDescription(m, buf, sizeof buf);
  return std::string(reinterpret_cast<char *>(buf), n);
}

TEST_F(CdlXmlTest, ElementRulesReadIntoTheDescription) {
  struct Case {
    const char *name;
    std::string xml;
    KVStatus status;
    const char *message;  // a line the log must hold, or "" for none
    std::function<void(Miaomiao *)> check;
  };
  // A row's check runs even when the status is an error, because the parser leaves in the
  // description whatever it accepted. Rows with KV_OK and a message are faults that the parser
  // corrects or skips.
  const std::vector<Case> cases = {
      {"variant mark after char", "<cdl char='\u4E2D\U000F0003'></cdl>", KV_OK, "",
       [](Miaomiao *m) {
         EXPECT_EQ(m->zi, 0x4E2Du);
         EXPECT_EQ(m->variant, 3u);
       }},
      {"other code point after char", "<cdl char='\u4E2Dx'></cdl>", KV_ERR_PARAM,
       "Illegal Character(s) in char value Variation Selector slot!",
       [](Miaomiao *m) { EXPECT_EQ(m->zi, 0u); }},
      {"uni beats char", "<cdl char='\u4E2D' uni='4e00'></cdl>", KV_OK, "",
       [](Miaomiao *m) { EXPECT_EQ(m->zi, 0x4E00u); }},
      {"variant attribute beats the mark", "<cdl char='\u4E2D\U000F0003' var='5'></cdl>", KV_OK,
       "", [](Miaomiao *m) { EXPECT_EQ(m->variant, 5u); }},
      {"h with three points", "<cdl uni='4e00'><stroke type='h' points='1,2 3.4,5 7,8'/></cdl>",
       KV_OK, "Stroke type h should have 2 points, not 3; corrected.",
       [](Miaomiao *m) {
         ASSERT_EQ(m->nodeCount, 1u);
         EXPECT_EQ(m->first.pointCount, 2u);
         // The third point is dropped, and the fraction in 3.4 does not survive: the stored
         // coordinate is 3.
         EXPECT_EQ(m->first.points[1][0], 3);
         EXPECT_EQ(m->first.points[1][1], 5);
       }},
      {"radical items", "<cdl uni='4e00' radical='d12 k0 m'></cdl>", KV_OK, "",
       [](Miaomiao *m) {
         // D writes its number alone, while K and M write a marker byte: d12 gives 12, k0 gives
         // 252 then 0, and a bare m gives 253. Three items therefore take four bytes.
         ASSERT_EQ(m->radicalCount, 4);
         EXPECT_EQ(std::vector<uint8_t>(m->radical, m->radical + 4),
                   (std::vector<uint8_t>{12, 252, 0, 253}));
       }},
      {"radical out of range", "<cdl uni='4e00' radical='X1'></cdl>", KV_OK,
       "Invalid radical attribute (X1): after X, number 1 is out of range.",
       [](Miaomiao *m) { EXPECT_EQ(m->radical, nullptr); }},
      {"self component", "<cdl uni='4e00'><comp uni='4e00' points='0,0 64,128'/></cdl>", KV_OK,
       "Character (U+4E00 V+0000) can't contain itself as a component!",
       [](Miaomiao *m) {
         // The component stays in place with its box, and only its character is replaced by
         // U+FFFD, so the node count is still one.
         ASSERT_EQ(m->nodeCount, 1u);
         EXPECT_EQ(m->first.compZi, 0xFFFDu);
         EXPECT_EQ(m->first.points[1][0], 64);
       }},
      {"whole box is no box", "<cdl uni='4e00' points='0,0 128, 128'></cdl>", KV_OK, "",
       [](Miaomiao *m) { EXPECT_EQ(m->hasBox, 0u); }},
      {"own box", "<cdl uni='4e00' points='30,30 98 ,98'></cdl>", KV_OK, "",
       [](Miaomiao *m) {
         EXPECT_EQ(m->hasBox, 1u);
         EXPECT_EQ(m->box[2], 98);
       }},
      {"comp without points", "<cdl uni='4e00'><comp uni='53e3'/></cdl>", KV_ERR_PARAM,
       "Missing points for comp U+53E3.", [](Miaomiao *m) { EXPECT_EQ(m->nodeCount, 1u); }},
      {"unknown stroke type, later elements still read",
       "<cdl uni='4e00'><stroke type='qq' points='0,0 1,1'/><stroke type='s' "
       "points='5,5 5,200' head='cut' tail='long'/></cdl>",
       KV_ERR_PARAM, "Invalid stroke type: qq",
       [](Miaomiao *m) {
         // The rejected stroke adds no node, so the first node is the later type s stroke.
         ASSERT_EQ(m->nodeCount, 1u);
         EXPECT_EQ(m->first.strokeType, STYPE_S);
         EXPECT_EQ(m->first.points[1][1], 128);  // clamped
         EXPECT_EQ(m->first.head, STROKE_HEAD_CUT);
         EXPECT_EQ(m->first.tail, STROKE_TAIL_LONG);
       }},
      {"path stroke keeps its data",
       "<cdl uni='25b7'><stroke type='path' points='0,0 128,128' path='M0,0 L0,128 L128,64z' "
       "/></cdl>",
       KV_OK, "",
       [](Miaomiao *m) {
         ASSERT_NE(m->first.pathData, nullptr);
         EXPECT_STREQ(m->first.pathData, "M0,0 L0,128 L128,64z");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Wenjian *w = Text("CDL\n" + c.xml + "\n");
    Miaomiao *m = NewMiaomiao();
    ResultLog log{};
    EXPECT_EQ(ParseCdlXmlFromText(w, m, &log), c.status);
    // The log gets a document only once something is reported, so a null document means that
    // nothing was said. The caller frees it.
    std::string said = log.document ? WjContents(log.document) : "";
    if (*c.message) EXPECT_NE(said.find(c.message), std::string::npos) << said;
    else EXPECT_EQ(said, "");
    c.check(m);
    FreeMiaomiao(m);
    if (log.document) WjFree(log.document);
  }
}

TEST_F(CdlXmlTest, MalformedXmlNamesTheLine) {
  // The reported line counts from the start of the XML and not of the text: the mismatched end tag
  // is on the fourth line of the document but the third of the XML.
  Wenjian *w = Text("CDL\n<cdl uni='4e00'>\n<stroke type='h' points='0,0 1,1'>\n</cdl>\n");
  Miaomiao *m = NewMiaomiao();
  ResultLog log{};
  EXPECT_EQ(ParseCdlXmlFromText(w, m, &log), KV_ERR_PARAM);
  ASSERT_NE(log.document, nullptr);
  EXPECT_NE(WjContents(log.document).find("XML parse error at line 3: mismatched tag"),
            std::string::npos);
  WjFree(log.document);
  FreeMiaomiao(m);
  Miaomiao *n = NewMiaomiao();
  EXPECT_EQ(MiaomiaoFromCdlXml("<cdl uni='4e00'>", n), KV_ERR_PARAM);  // no end tag
  FreeMiaomiao(n);
}

TEST_F(CdlXmlTest, InlineTagMeasuresThroughTheFirstEndTag) {
  const std::string tag = "<cdl char='\u4E00'><stroke type='h' points='0,64 128,64'/></cdl>";
  // The result is a length in bytes, which is why it can be compared with tag.size() although the
  // tag holds a multibyte character. The second cdl element and the text after it are not counted.
  EXPECT_EQ(ParseCdlTag((tag + "<cdl></cdl> more <b>text</b>").c_str()), tag.size());
  EXPECT_EQ(ParseCdlTag("<cdl char='x'> no end"), 0u);
  EXPECT_EQ(Log().find("XML parse error"), std::string::npos);
  // An end tag is present here, so the text is parsed and its fault reported, unlike the case
  // above, where a missing end tag gives 0 silently. Pending reports are shown before the log is
  // read.
  EXPECT_EQ(ParseCdlTag("<cdl><stroke type='h'></cdl>"), 0u);
  HeadlessShowPendingReports();
  EXPECT_NE(Log().find("XML parse error at line 1: mismatched tag"), std::string::npos) << Log();
}

TEST_F(CdlXmlTest, CopierChecksAndNormalises) {
  // 口 stands for the sole component of 囗's description, so a comp naming
  // 囗 is written as 口.
  Miaomiao *sole = NewDesc(0x56D7);
  AddComp(sole, 0x53E3, 0);
  Store(sole);
  StoreStrokes(0x53E3, 3);
  Wenjian *src = Text(
      "<?xml version='1.0'?>\n<cdl-list>\n<cdl char='\u4E2D' points='0,0 128,128' "
      "radical='D2'>\n\t<!-- kept -->\n\t<comp char='\u56D7' points='0,20 128,100'/>\n\t<stroke "
      "type='s' points='64,0 64,128' tail='long'></stroke>\n</cdl>\n</cdl-list>\n");
  Wenjian *out = Text("");
  ResultLog log{};
  // One pass shows several normalisations: the box covering the whole 0 to 128 square is left out,
  // uni is added beside char, and an empty stroke element becomes self-closing. Comments, tabs and
  // line ends stay as they were.
  EXPECT_EQ(CopyCdlListXml(src, out, &log, 0), KV_OK);
  EXPECT_EQ(WjContents(out),
            "<?xml version='1.0'?>\n<cdl-list>\n<cdl char='\u4E2D' uni='4E2D' "
            "radical='D2'>\n\t<!-- kept -->\n\t<comp char='\u53E3' uni='53E3' points='0,20 128,100' "
            "/>\n\t<stroke type='s' points='64,0 64,128' tail='long' />\n</cdl>\n</cdl-list>\n");
  EXPECT_EQ(log.document, nullptr);

  // The copier refuses a fractional coordinate, where the parser reads 3.4 as 3 and carries on.
  Wenjian *bad = Text("<cdl uni='4e00'><stroke type='h' points='12.5,0 128,0'/></cdl>\n");
  Wenjian *out2 = Text("");
  EXPECT_EQ(CopyCdlListXml(bad, out2, &log, 0), KV_ERR_PARAM);
  ASSERT_NE(log.document, nullptr);
  EXPECT_NE(WjContents(log.document)
                .find("Invalid points attribute in cdl tag (or XML disconnect): 12.5,0 128,0"),
            std::string::npos);
  WjFree(log.document);
  // The freed document's pointer must be cleared before the log is used again, or the next copy
  // would be handed a dangling one.
  log = {};
  Wenjian *none = Text("<cdl-list></cdl-list>\n");
  EXPECT_EQ(CopyCdlListXml(none, Text(""), &log, 0), KV_ERR_PARAM);
  ASSERT_NE(log.document, nullptr);
  EXPECT_NE(WjContents(log.document).find("Missing </cdl> end tag"), std::string::npos);
  WjFree(log.document);
}

TEST_F(CdlXmlTest, CopierDatesOncePerTenMinutes) {
  // This start lies exactly on a ten-minute boundary, so offsets below 600 seconds stay in the
  // same slot. The output of one copy is the source of the next, which puts the earlier date
  // comment in front of the copier.
  const int64_t t0 = 1765720800;  // 2025-12-14T14:00:00Z
  HeadlessSetWallClock(t0 + 60);
  Wenjian *src = Text("<cdl uni='4e00'>\n\t<stroke type='h' points='0,64 128,64' />\n</cdl>\n");
  Wenjian *first = Text("");
  ASSERT_EQ(CopyCdlListXml(src, first, nullptr, 1), KV_OK);
  const std::string once = WjContents(first);
  EXPECT_NE(once.find("\t<!-- 2025-12-14T14:01:00Z -->\n</cdl>"), std::string::npos) << once;

  HeadlessSetWallClock(t0 + 9 * 60);  // same ten minutes: no second comment
  Wenjian *second = Text("");
  ASSERT_EQ(CopyCdlListXml(first, second, nullptr, 1), KV_OK);
  EXPECT_EQ(WjContents(second), once);

  // Only nine minutes have passed since the stamp at t0 + 60, yet a new slot has begun, so a
  // second comment is added. The slots follow the clock and not the time elapsed, and the older
  // comment is kept.
  HeadlessSetWallClock(t0 + 10 * 60);
  Wenjian *third = Text("");
  ASSERT_EQ(CopyCdlListXml(second, third, nullptr, 1), KV_OK);
  EXPECT_NE(WjContents(third).find("14:01:00Z -->\n\t<!-- 2025-12-14T14:10:00Z -->\n</cdl>"),
            std::string::npos)
      << WjContents(third);
}

TEST_F(CdlXmlTest, WrittenDescriptionsReadBackAndCopyUnchanged) {
  std::vector<Miaomiao *> fixture;
  Miaomiao *zhong = NewDesc(0x4E2D);
  AddStroke(zhong, STYPE_S, {20, 30, 20, 90}, STROKE_HEAD_CORNER);
  AddStroke(zhong, STYPE_HZ, {20, 30, 108, 30, 108, 90}, 0, STROKE_TAIL_CUT)->hweight = 1.25f;
  AddStroke(zhong, STYPE_H, {20, 90, 108, 90});
  AddStroke(zhong, STYPE_S, {64, 0, 64, 128}, STROKE_HEAD_VERTICAL, STROKE_TAIL_LONG);
  zhong->radical = static_cast<uint8_t *>(malloc(3));
  zhong->radical[0] = 2;
  // The bytes 2, 252, 7 stand for radical items D2 and K7, in the encoding that the parsing cases
  // check.
  zhong->radical[1] = 252;
  zhong->radical[2] = 7;
  zhong->radicalCount = 3;
  fixture.push_back(zhong);
  Miaomiao *variant = NewDesc(0x5B57, 2);
  variant->hasBox = 1;
  variant->box[0] = variant->box[1] = 30;
  variant->box[2] = variant->box[3] = 98;
  AddComp(variant, 0x5B80, 0, 0, 0, 128, 40)->sweight = 2;
  AddComp(variant, 0x5B50, 3, 10, 40, 118, 128);
  Noodle *path = AddStroke(variant, STYPE_PATH, {0, 0, 128, 128});
  path->pathData = strdup("M0,0 L0,128 L128,64z");
  fixture.push_back(variant);

  for (Miaomiao *m : fixture) {
    SCOPED_TRACE(m->zi);
    std::string xml = MiaomiaoCdlXml(m);
    Miaomiao *back = NewMiaomiao();
    ASSERT_EQ(MiaomiaoFromCdlXml(xml.c_str(), back), KV_OK) << xml;
    EXPECT_EQ(Packed(back), Packed(m)) << xml;
    FreeMiaomiao(back);

    Wenjian *src = Text("<cdl-list>\n" + xml + "</cdl-list>\n");
    Wenjian *out = Text("");
    ASSERT_EQ(CopyCdlListXml(src, out, nullptr, 0), KV_OK);
    // The writer's output must already be in the copier's normal form, so copying it may not
    // change a byte.
    EXPECT_EQ(WjContents(out), WjContents(src));
    FreeMiaomiao(m);
  }
}

TEST_F(CdlXmlTest, ExpatVersionLine) {
  Wenjian *w = Text("");
  AppendExpatVersion(w);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(WjContents(w).rfind("Expat library version expat_", 0), 0u) << WjContents(w);
}

}  // namespace
