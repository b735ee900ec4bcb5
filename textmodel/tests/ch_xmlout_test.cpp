// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_xmlout.h"

#include <gtest/gtest.h>

#include "textmodel/tests/wj_fixture.h"

namespace {

class XmlOutTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    doc_ = WjNew();
    ASSERT_NE(doc_, nullptr);
  }
  void TearDown() override {
    WjFree(doc_);
    BlockStoreTest::TearDown();
  }
  Wenjian *doc_ = nullptr;
};

TEST_F(XmlOutTest, AttributeValuesAreEscapedInsideSingleQuotes) {
  // The value stands in single quotes, so an apostrophe inside it has to become an entity or it
  // would end the value early.
  ASSERT_EQ(XmlPutAttr(doc_, "v", "a<b'c'd"), KV_OK);
  EXPECT_EQ(WjContents(doc_), " v='a&lt;b&apos;c&apos;d'");
}

TEST_F(XmlOutTest, ElementsWithAttributesNestAndClose) {
  // The list holds names and values in turn and ends with a null. The last argument of XmlPutTag
  // decides the ending: 0 leaves the element open for XmlPutEndTag, 1 closes it at once as
  // "<br/>".
  const char *attrs[] = {"id", "x&y", "q", "\"\xE4\xB8\xAD>", nullptr};
  ASSERT_EQ(XmlPutTag(doc_, "card", attrs, 0), KV_OK);
  ASSERT_EQ(XmlPutTag(doc_, "br", nullptr, 1), KV_OK);
  ASSERT_EQ(XmlPutEscaped(doc_, "1 < 2 \xE4\xB8\xAD"), KV_OK);  // UTF-8 bytes pass as they are
  ASSERT_EQ(XmlPutEndTag(doc_, "card"), KV_OK);
  EXPECT_EQ(WjContents(doc_),
            "<card id='x&amp;y' q='&quot;\xE4\xB8\xAD&gt;'><br/>1 &lt; 2 \xE4\xB8\xAD</card>");
}

TEST_F(XmlOutTest, EntitiesOfTheFiveSpecialCharactersOnly) {
  EXPECT_STREQ(XmlEntityFor('"'), "&quot;");
  EXPECT_STREQ(XmlEntityFor('&'), "&amp;");
  EXPECT_STREQ(XmlEntityFor('\''), "&apos;");
  EXPECT_STREQ(XmlEntityFor('<'), "&lt;");
  EXPECT_STREQ(XmlEntityFor('>'), "&gt;");
  // A null answer means that the byte is written as it is; 0xE4 starts a UTF-8 character, which
  // therefore passes unchanged.
  for (int ch : {(int)'a', 0, 0xE4, (int)'/'}) EXPECT_EQ(XmlEntityFor(ch), nullptr) << ch;
}

TEST_F(XmlOutTest, ResultLogMakesItsDocumentOnTheFirstLine) {
  EXPECT_EQ(ResultLogAdd(nullptr, "ignored"), KV_OK);
  // A zeroed log has no document yet. The first line makes one, later lines go into the same one,
  // and the caller frees it.
  ResultLog log{};
  EXPECT_EQ(ResultLogAdd(&log, "one"), KV_OK);
  ASSERT_NE(log.document, nullptr);
  Wenjian *first = log.document;
  EXPECT_EQ(ResultLogPrintF(&log, "%d %s", 2, "two"), KV_OK);
  EXPECT_EQ(log.document, first);
  EXPECT_EQ(log.count, 2);
  EXPECT_EQ(WjContents(log.document), "one\n2 two\n");
  EXPECT_EQ(WjLineCount(log.document), 2u);
  WjFree(log.document);
}

TEST_F(XmlOutTest, UrlEscapingKeepsLettersAndDigitsUnlessAllAreAsked) {
  // The space, the slash and the three bytes of the character are escaped one by one, as a percent
  // sign and two uppercase hex digits.
  ASSERT_EQ(WjPrintUrlEscaped(doc_, "a1 \xE4\xB8\xAD/", 0), KV_OK);
  EXPECT_EQ(WjContents(doc_), "a1%20%E4%B8%AD%2F");
  WjClear(doc_);
  ASSERT_EQ(WjPrintUrlEscaped(doc_, "a1", 1), KV_OK);
  EXPECT_EQ(WjContents(doc_), "%61%31");
}

}  // namespace
