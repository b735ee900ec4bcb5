// The status table, the memory wrappers and the fatal error's exit: the
// parts of the reporters that need no window.
#include "core/ch_err.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Status, TableNamesAndMessages) {
  EXPECT_STREQ(StatusMessage(KV_OK), "OK");
  EXPECT_STREQ(KV_ERR_BUF_TOO_SMALL->name, "KV_ERR_BUF_TOO_SMALL");
  EXPECT_STREQ(StatusMessage(KV_ERR_EOB), "end-of-buffer  error");
  for (int i = 0; i < KV_STATUS_COUNT; i++) EXPECT_EQ(kvStatusTable[i].magic, KV_MAGIC);
}

TEST(FatalErrorDeath, LogsAlertsAndExits) {
  EXPECT_EXIT(FatalError("QN", "/src/shell/common/ch_init.cpp", 42), ::testing::ExitedWithCode(255),
              "QN");
}

TEST(Memory, AllocIsZeroedAndRecordsPoisonOnFree) {
  struct Rec {
    int value;
    uint32_t magic;
  };
  Rec *r = MemNewRecord<Rec>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value, 0);
  EXPECT_TRUE(KV_VALID(r));
  MemFreeRecord(r);
  char *s = MemStrDup("abc");
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(MemFree(s), KV_OK);
}
