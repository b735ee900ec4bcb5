// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the hanzi ranges, with the backend's record of reports reset
// around it.
#include "core/ch_utf8.h"

#include <gtest/gtest.h>

#include "core/ch_err.h"
#include "shell/headless/headless.h"

TEST(HanziRanges, InvalidRecordEndsTheWalk) {
  ErrResetForTest();
  HeadlessReset();
  HanziRanges r;
  HanziRangesInit(&r);
  r.magic = KV_MAGIC_FREED;
  EXPECT_EQ(HanziRangesNext(&r, 0x4E00), 0u);
  EXPECT_EQ(HanziRangesHandled(&r, 0x4E00), -1);
  ErrResetForTest();
}
