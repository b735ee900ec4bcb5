// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(TagMatch, Cases) {
  struct Case {
    const char *text;
    const char *name;
    size_t length;
  } cases[] = {
      {"<A href='x>y'>rest", "a", 14},       // quoted ">" does not end the tag
      {"<a href=\"x>y\">", "a", 14},
      {"<ab>", "a", 0},                      // a longer name is another tag
      {"<a", "a", 0},                        // text ends inside the tag
      {"<a href='x>", "a", 0},               // unterminated quote
      {"<a <b>", "a", 0},                    // "<" outside quotes
      {"<a/>", "a", 4},
      {"</A>", "/a", 4},                     // closing tag by name
      {"</font>", "/", 7},                   // any closing tag
      {"<a>", "/", 0},
      {"<qov cmd='x'>", "", 13},             // any tag
      {"<!doctype html>", "", 15},
      {"<1>", "", 3},
      {"< a>", "", 0},                       // a name must follow
      {"<a=b>", "", 0},                      // name must end in space, "/" or ">"
      {"<!-- a > b -->tail", "!--", 14},     // comment runs to "-->"
      {"<!-- a > b -->", "!", 14},
      {"<!-- never closed >", "!", 0},
      {"x<a>", "a", 0},
      {"<big zi='\xE4\xB8\x80' row=2>", "big", 20},
  };
  for (const Case &c : cases) EXPECT_EQ(TagMatch(c.text, c.name), c.length) << c.text;
}

TEST(TagAttr, QuotedAndBareValues) {
  const char *tag = "<qov cmd='look up' value=42>";
  size_t length = 0;
  const char *cmd = TagAttrValue(tag, "cmd", &length);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(std::string(cmd, length), "look up");
  const char *value = TagAttrValue(tag, "value", &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value, length), "42");  // bare value ends before ">"
  EXPECT_EQ(TagAttrValue(tag, "val", &length), nullptr);  // a prefix is no match
  EXPECT_EQ(TagAttrValue(tag, "look", &length), nullptr);  // inside a quoted value
}

TEST(TagAttr, SpacesAroundEqualsCaseAndMissingParts) {
  size_t length = 0;
  const char *v = TagAttrValue("<a HREF = \"p q\">", "href", &length);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v, length), "p q");
  EXPECT_EQ(TagAttrValue("<a href>", "href", &length), nullptr);   // no "="
  EXPECT_EQ(TagAttrValue("<a href=''>", "href", &length), nullptr);  // empty
  EXPECT_EQ(TagAttrValue("<a x='1'> href='2'", "href", &length), nullptr);  // after ">"
  EXPECT_NE(TagFindAttr("<a\thref='1'>", "href"), nullptr);
  v = TagAttrValue("<a href='open", "href", &length);  // quote runs to the end
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(length, 4u);
}

TEST(TagAttrCopy, CutsButAnswersFullLength) {
  char buf[4];
  EXPECT_EQ(TagAttrCopy("<a href='abcdef'>", "href", buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(TagAttrCopy("<a>", "href", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(TagLength, StopsAtFirstUnquotedClose) {
  EXPECT_EQ(TagLength("<a t='>'>x"), 9u);
  EXPECT_EQ(TagLength("<a t='>"), 7u);  // open quote: up to the NUL
  EXPECT_EQ(TagLength("no close"), 8u);
}

TEST(TagIsEmptyElement, NeedsSlashClose) {
  EXPECT_EQ(TagIsEmptyElement("<hr/>", 5), 1);
  EXPECT_EQ(TagIsEmptyElement("<hr>", 4), 0);
  EXPECT_EQ(TagIsEmptyElement(">", 1), 0);
}
