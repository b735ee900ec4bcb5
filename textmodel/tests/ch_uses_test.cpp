// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_uses.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/ch_opt.h"
#include "shell/common/ch_layers.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_uucmd.h"

namespace {

class UsesTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    UUResetForTest();
    w_ = WjNew();
    u_ = UUNew();
    ASSERT_NE(w_, nullptr);
    ASSERT_NE(u_, nullptr);
    WjSetUses(w_, u_);
  }
  void TearDown() override {
    UUFree(u_);
    WjFree(w_);
    UUResetForTest();
    BlockStoreTest::TearDown();
  }
  Wenjian *w_ = nullptr;
  Uses *u_ = nullptr;
};

int fillerCalls;
KVStatus CountingFiller(Wenjian *w) {
  fillerCalls++;
  return fillerCalls == 1 ? WjAppendLine(w, "more") : KV_NOT_OK;
}

TEST_F(UsesTest, NewRecordHasNoPositionAndTextsWithoutOneAnswerNone) {
  EXPECT_EQ(UUGetPosition(u_), -1);
  EXPECT_EQ(UUGetPosition(nullptr), -1);
  Wenjian *plain = WjNew();
  EXPECT_EQ(UUGetKind(plain), 0u);
  EXPECT_EQ(UUIsPagedList(plain), 0);
  EXPECT_EQ(UUAppend(plain), KV_ERR_PARAM);
  WjFree(plain);
  EXPECT_TRUE(ShowReports().empty());
}

TEST_F(UsesTest, ListFlagFollowsTheFixedKindsNotTheListKinds) {
  struct {
    uint32_t kind;
    int listFlag, isList;
  } cases[] = {{12, 0, 1}, {34, 1, 0}, {3, 1, 1}, {1, 0, 0}, {41, 0, 1}, {23, 1, 0}};
  for (auto c : cases) {
    UUSetKind(w_, c.kind);
    EXPECT_EQ(UUGetKind(w_), c.kind);
    EXPECT_EQ(WjIsList(w_, OPT_QUERY), c.listFlag) << c.kind;
    EXPECT_EQ(UUKindIsList(c.kind), c.isList) << c.kind;
  }
}

TEST_F(UsesTest, SettersRefuseWhatDoesNotFit) {
  UUSetKeyLength(u_, 512);
  UUSetKeyLength(u_, 513);
  EXPECT_EQ(UUGetKeyLength(u_), 512);
  UUSetPrefixLength(u_, 4);
  UUSetPrefixLength(u_, 600);
  EXPECT_EQ(UUGetPrefixLength(u_), 4);

  DbLoc *loc = reinterpret_cast<DbLoc *>(0x40);
  UUSetKind(w_, UK_FILE);
  UUSetDbLoc(u_, loc);
  EXPECT_EQ(UUDbLoc(u_), nullptr);
  UUSetKind(w_, UK_ZI_ENTRY);
  UUSetDbLoc(u_, loc);
  EXPECT_EQ(UUWindowDbLoc(w_), loc);
}

TEST_F(UsesTest, SettingNoObjectHandsTheOldOneToTheCaller) {
  void *first = MemAlloc(16);
  UUSetObject(u_, first);
  UUSetObject(u_, nullptr);  // forgotten, not freed: the caller owns it now
  EXPECT_EQ(UUGetObject(u_), nullptr);
  UUSetObject(u_, first);
  UUSetObject(u_, MemAlloc(8));  // the old one is freed (the sanitizer build checks)
  EXPECT_NE(UUGetObject(u_), nullptr);
}

// Objects of two kinds with freers of their own, each counting what it freed.
std::vector<std::pair<char, void *>> freed;
void FreeA(void *object) {
  freed.push_back({'A', object});
  MemFree(object);
}
void FreeB(void *object) {
  freed.push_back({'B', object});
  MemFree(object);
}

TEST_F(UsesTest, AnObjectIsFreedAsWhatItWasWhenTheRecordHasChangedKind) {
  UUSetObjectFreer(40, FreeA);
  UUSetObjectFreer(41, FreeB);
  freed.clear();
  // Set under kind 40, replaced after the record became kind 41; then
  // refilled as a plain kind and freed with the record.
  UUSetKind(w_, 40);
  void *a = MemAlloc(8);
  UUSetObject(u_, a);
  UUSetKind(w_, 41);
  void *b = MemAlloc(8);
  UUSetObject(u_, b);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0], std::make_pair('A', a));
  UUSetKind(w_, 3);
  UUFreeObject(u_);
  ASSERT_EQ(freed.size(), 2u);
  EXPECT_EQ(freed[1], std::make_pair('B', b));
  // An object handed back to the caller takes no freer along.
  UUSetKind(w_, 40);
  void *c = MemAlloc(8);
  UUSetObject(u_, c);
  UUSetObject(u_, nullptr);
  UUSetKind(w_, 41);
  UUSetObject(u_, MemAlloc(8));
  UUSetKind(w_, 40);
  UUFreeObject(u_);
  ASSERT_EQ(freed.size(), 3u);
  EXPECT_EQ(freed[2].first, 'B');
  MemFree(c);
  // A record refilled with another kind drops the old content's object (as
  // what it was) and its page history before the new filler runs.
  UUArgs request;
  UUArgsInit(&request, 11);  // a paged list
  UUFill(w_, &request);
  ASSERT_NE(UUListPages(w_), nullptr);
  UUArgsInit(&request, 40);
  UUFill(w_, &request);
  EXPECT_EQ(UUListPages(w_), nullptr);
  EXPECT_EQ(UUGetObject(u_), nullptr);
  void *d = MemAlloc(8);
  UUSetObject(u_, d);
  UUArgsInit(&request, 41);
  UUFill(w_, &request);
  ASSERT_EQ(freed.size(), 4u);
  EXPECT_EQ(freed[3], std::make_pair('A', d));
  EXPECT_EQ(UUGetObject(u_), nullptr);
  UUSetObjectFreer(40, nullptr);
  UUSetObjectFreer(41, nullptr);
}

TEST_F(UsesTest, AppendAsksTheFillerUntilTheListIsComplete) {
  fillerCalls = 0;
  EXPECT_EQ(UUAppend(w_), KV_NOT_OK);  // no filler for the kind: complete at once
  EXPECT_EQ(UUFlags(u_, OPT_QUERY), 1);
  UUFlags(u_, OPT_CLEAR);

  UUSetAppendFiller(u_, CountingFiller);
  UUAppendSuspend(OPT_SET);
  EXPECT_EQ(UUAppend(w_), KV_NOT_OK);
  EXPECT_EQ(fillerCalls, 0);
  UUAppendSuspend(OPT_CLEAR);
  EXPECT_EQ(UUAppend(w_), KV_OK);
  EXPECT_EQ(UUAppend(w_), KV_NOT_OK);
  EXPECT_EQ(UUAppend(w_), KV_NOT_OK);
  EXPECT_EQ(fillerCalls, 2);  // complete after the second
  EXPECT_EQ(WjContents(w_), "more\n");

  Uses bad{};
  WjSetUses(w_, &bad);
  EXPECT_EQ(UUAppend(w_), KV_ERR_BOGUS_STRUCT);
  WjSetUses(w_, u_);
  EXPECT_EQ(ShowReports().size(), 1u);
}

TEST_F(UsesTest, KindsAndDictionariesMapBothWays) {
  struct {
    uint32_t kind;
    int dict;
  } cases[] = {{0, -1}, {1, -1}, {2, 1}, {3, 1}, {5, 0}, {6, 2}, {13, 2}, {21, 0}, {41, 2}, {49, 0}, {50, 0}, {51, -1}, {31, -1}};
  for (auto c : cases) EXPECT_EQ(DictKindOfUse(c.kind), c.dict) << c.kind;
  EXPECT_EQ(UseKindOfDict(0), 5u);
  EXPECT_EQ(UseKindOfDict(1), 2u);
  EXPECT_EQ(UseKindOfDict(2), 6u);
  EXPECT_EQ(UseKindOfDict(3), 0u);
  EXPECT_EQ(UseKindOfDict(4), 31u);
}

TEST_F(UsesTest, RequestsHoldTwelveArgumentsAndFillersReadThem) {
  UUArgs request;
  UUArgsInit(&request, 2);
  const char *words[13] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
  for (const char *word : words) UUArgsPush(&request, word);
  EXPECT_EQ(request.argCount, 12u);
  EXPECT_EQ(UUArg(u_, 1), nullptr);  // no request carried
  UUSetArgs(u_, &request);
  EXPECT_STREQ(UUArg(u_, 1), "1");
  EXPECT_STREQ(UUArg(u_, 12), "12");
  EXPECT_EQ(UUArg(u_, 13), nullptr);
  EXPECT_EQ(UUArg(u_, 0), nullptr);
  UUSetArgs(u_, nullptr);
}

// Until the layers above install their operations a record has no windows,
// no file behind it, no more pages and no command words; installing them
// gives the program's answers.
TEST_F(UsesTest, WithoutTheWindowOperationsARecordAnswersAsWithoutWindows) {
  UUSetWindowOps({});
  UUSetCommandNamer(nullptr);
  for (uint32_t kind : {(uint32_t)UK_FILE, (uint32_t)UK_FLASH_STACK}) {
    UUSetKind(w_, kind);
    EXPECT_EQ(UUFileName(w_), nullptr) << kind;
  }
  EXPECT_EQ(UUActivateWindowOfKind(UK_FILE), KV_NOT_OK);
  EXPECT_EQ(UUListScrollFraction(w_), -1);
  UUSetKind(w_, UK_NUMBERS);
  u_->paged = 1;
  EXPECT_EQ(UUAppend(w_), KV_NOT_OK);
  EXPECT_EQ(UUFlags(u_, OPT_QUERY), 1);
  WjSetTitle(w_, "T");
  WjModified(w_, OPT_SET);
  char title[40];
  EXPECT_EQ(UUWindowTitle(w_, title, sizeof title), 0);
  EXPECT_STREQ(title, "T");
  EXPECT_STREQ(UUCommandWord(23), "?");

  InstallTextHooks();
  EXPECT_STREQ(UUCommandWord(23), "ciser");
  EXPECT_STREQ(UUCommandWord(23), UUCommandName(23));
  EXPECT_STREQ(UUCommandWord(99), "?");
  WjModified(w_, OPT_CLEAR);
}

}  // namespace
