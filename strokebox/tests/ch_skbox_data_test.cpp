// SPDX-License-Identifier: GPL-3.0-or-later
// The Stroking Box over the full data build's description store (label
// "data"): every described character opens, and Next paints every stroke of
// a sample of them.
#include "strokebox/ch_skbox.h"

#include <gtest/gtest.h>

#include "core/ch_color.h"
#include "strokes/tests/full_store_fixture.h"
#include "strokes/tests/skbox_paint.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"

namespace {

class FullSkBox : public FullStoreTest {
 protected:
  void SetUp() override {
    FullStoreTest::SetUp();
    SkBoxResetForTest();
    SetStrokeSpeed(10);  // each drawing completes the stroke it fills
    OsWinFrame smallest = {50, 50, 512, 319};  // the least content size: fewer pixels to fill
    SkBoxSetFrame(&smallest);
  }
  void TearDown() override {
    SkBoxResetForTest();
    FullStoreTest::TearDown();
  }
  static void Paint() { SkBoxPaintHeadless(); }
  static KVStatus Next() {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetKey(&e, 'n');
    KESetOsWin(&e, SkBoxOsWin());
    return SkBoxHandleEvent(&e);
  }
};

// Every character opens.  Next is stepped through every stroke of one
// character in kStepEvery and of every character of kStepStrokes strokes or
// more: each stroke of the store is drawn once already, against its source
// outline, by the builder's whole-store check (WholeStore), so the box's own
// painting is sampled here rather than repeated for the whole store.
constexpr size_t kStepEvery = 25;
constexpr int kStepStrokes = 20;

TEST_F(FullSkBox, EveryCharacterOpensAndNextPaintsEachStroke) {
  std::vector<uint32_t> all = Described();
  ASSERT_GT(all.size(), 5000u);
  int failures = 0;
  size_t stepped = 0;
  for (size_t i = 0; i < all.size(); i++) {
    uint32_t zi = all[i];
    SkBoxOpen(zi, 0);
    SkBoxView v{};
    if (SkBoxGetView(&v) != KV_OK || v.zi != zi) {
      ADD_FAILURE() << std::hex << "U+" << zi << " does not open";
      if (++failures > 20) break;
      continue;
    }
    if (zi == all.front()) {
      ASSERT_EQ(HeadlessWindowGet(SkBoxOsWin())->width, 512);
    }
    if (i % kStepEvery != 0 && v.strokes < kStepStrokes) continue;
    stepped++;
    Paint();
    ASSERT_EQ(Next(), KV_OK);  // from the whole character to none
    for (int k = 0; k < v.strokes; k++) {
      ASSERT_EQ(Next(), KV_OK);
      Paint();
      SkBoxView after{};
      ASSERT_EQ(SkBoxGetView(&after), KV_OK);
      if (after.current != k || after.pixels <= 0 || after.painted <= 0) {
        ADD_FAILURE() << std::hex << "U+" << zi << std::dec << " stroke " << k << " painted "
                      << after.painted << " of " << after.pixels;
        if (++failures > 20) break;
      }
    }
    if (failures > 20) break;
  }
  EXPECT_GT(stepped, all.size() / kStepEvery);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

}  // namespace
