// SPDX-License-Identifier: GPL-3.0-or-later
// The option set without a document or a preferences folder: the flag
// protocol, the option table, the recent-file form and the dictionary
// display switches.
#include "core/ch_opt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(OptFlagOp, ClearSetToggleQuery) {
  struct Case {
    int before, op, after;
  } cases[] = {{1, 0, 0}, {0, 1, 1}, {0, 3, 1}, {1, 3, 0}, {7, 3, 0}, {1, 2, 1}, {0, 9, 0}, {7, -1, 7}};
  for (const Case &c : cases) {
    int flag = c.before;
    EXPECT_EQ(OptFlagOp(&flag, c.op), c.after) << c.before << " op " << c.op;
    EXPECT_EQ(flag, c.after);
  }
  EXPECT_EQ(OptFlagOp(nullptr, 1), 0);
}

TEST(OptFlagTable, SavedAndMemoryFlagsWithTheirDefaults) {
  int count = 0;
  const OptFlagInfo *table = OptFlagTable(&count);
  int saved = 0;
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (table[i].key) ++saved;
    EXPECT_TRUE(names.insert(table[i].accessor).second) << table[i].accessor;
    EXPECT_EQ(table[i].flag(OPT_QUERY), table[i].defaultValue) << table[i].accessor;
  }
  EXPECT_EQ(saved, 21);
  EXPECT_EQ(count - saved, 48);
  EXPECT_EQ(OptSimpleForm(OPT_QUERY), 1);
  EXPECT_EQ(OptAutoRecovery(OPT_QUERY), 1);
  EXPECT_EQ(OptConfirmQuit(OPT_QUERY), 0);
}

TEST(OptParseRecentFile, NeedsBracketedFormatName) {
  OptRecentFile item;
  EXPECT_EQ(OptParseRecentFile("[]x", &item), KV_NOT_OK);
  EXPECT_EQ(OptParseRecentFile("UTF-8;1;2;3]/x", &item), KV_NOT_OK);
  EXPECT_EQ(OptParseRecentFile("[UTF-8;1;2;3/x", &item), KV_NOT_OK);
  ASSERT_EQ(OptParseRecentFile("[Big5]/a b/c", &item), KV_OK);
  EXPECT_STREQ(item.format, "Big5");
  EXPECT_EQ(item.topLine, 0);  // numbers that do not scan stay 0
  EXPECT_STREQ(item.path, "/a b/c");
}

TEST(DictHideFlags, CopiedFromTheOptions) {
  OptResetFlagsForTest();
  OptDictHideGloss(1);
  DictHideFlags f;
  DictHideFlagsInit(&f);
  EXPECT_EQ(f.hideGloss, 1);
  EXPECT_EQ(f.hideRareInfo, 1);
  EXPECT_EQ(f.replaceTilde, 1);
  EXPECT_EQ(f.simpleForm, 1);
  EXPECT_EQ(f.hidePinyin, 0);
  EXPECT_EQ(f.magic, KV_MAGIC);
  OptResetFlagsForTest();
}

}  // namespace

// Without their owners (no windows, no print set-up, no document), the
// options owned above keep their flags here, leave their values out and
// still name the import command.
TEST(OptOwners, WithoutOwnersFlagsAreKeptAndValuesLeftOut) {
  OptSetOwnerOps(nullptr);
  int count = 0;
  const OptFlagInfo *table = OptFlagTable(&count);
  for (int i = 0; i < count; ++i) {
    if (std::string(table[i].accessor) != "OptSmoothText") continue;
    EXPECT_EQ(table[i].flag(OPT_CLEAR), 0);
    EXPECT_EQ(table[i].flag(OPT_QUERY), 0);
    EXPECT_EQ(table[i].flag(OPT_SET), 1);
  }
  std::string written;
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  OptSink sink{nullptr, file, 0};
  OptWriteAll(&sink);
  rewind(file);
  for (int c; (c = getc(file)) != EOF;) written.push_back(static_cast<char>(c));
  fclose(file);
  EXPECT_NE(written.find("\noptSmoothText=1\n"), std::string::npos);
  EXPECT_NE(written.find("\nprintPageNum=1\n"), std::string::npos);
  EXPECT_EQ(written.find("printMargins="), std::string::npos);
  EXPECT_EQ(written.find("\nsize="), std::string::npos);
  EXPECT_STREQ(OptImportButtonText(0), "<qov cmd='impopt'/>");
  RememberStandardOptions();  // no document: nothing kept, nothing reported
  EXPECT_EQ(OptStandardOptions(), nullptr);
  OptStandardResetForTest();
}
