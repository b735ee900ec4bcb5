// SPDX-License-Identifier: GPL-3.0-or-later
// ICU on whole documents: the NFC check and normalization of a Wenjian, and
// the ICU version line.
#include "textmodel/wj_icu.h"

#include <gtest/gtest.h>

#include "textmodel/tests/wj_fixture.h"
#include "textmodel/wj_about.h"

namespace {

class IcuDocumentTest : public BlockStoreTest {};

TEST_F(IcuDocumentTest, DocumentNFCCheckAndNormalization) {
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  // Both lines hold only precomposed letters (C5 8D, C3 A9), so they are NFC already and
  // normalizing must leave the text unchanged.
  WjAppendLine(w, "\xE4\xB8\xAD\xE6\x96\x87 zh\xC5\x8Dngw\xC3\xA9n");
  WjAppendLine(w, "caf\xC3\xA9");
  int all = -1;
  ASSERT_EQ(WjIsNFC(w, &all), KV_OK);
  EXPECT_EQ(all, 1);
  ASSERT_EQ(WjNormalizeNFC(w), KV_OK);
  EXPECT_EQ(WjContents(w), "\xE4\xB8\xAD\xE6\x96\x87 zh\xC5\x8Dngw\xC3\xA9n\ncaf\xC3\xA9\n");

  // Here the accent is a separate mark, CC 81 after "e"; this one line turns the answer to 0, and
  // NFC joins the pair into C3 A9.
  WjAppendLine(w, "cafe\xCC\x81");
  ASSERT_EQ(WjIsNFC(w, &all), KV_OK);
  EXPECT_EQ(all, 0);
  ASSERT_EQ(WjNormalizeNFC(w), KV_OK);
  EXPECT_EQ(WjContents(w), "\xE4\xB8\xAD\xE6\x96\x87 zh\xC5\x8Dngw\xC3\xA9n\ncaf\xC3\xA9\ncaf\xC3\xA9\n");
  ASSERT_EQ(WjIsNFC(w, &all), KV_OK);
  EXPECT_EQ(all, 1);

  // Emptied first, because rfind from position 0 matches only at the very start of the text.
  WjClear(w);
  ASSERT_EQ(IcuVersionLine(w), KV_OK);
  EXPECT_EQ(WjContents(w).rfind("ICU (International Components for Unicode) version 72", 0), 0u) << WjContents(w);
  WjFree(w);
}

}  // namespace
