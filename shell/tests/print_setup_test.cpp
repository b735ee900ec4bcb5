// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/ch_opt.h"
#include "core/os.h"
#include "shell/tests/shell_fixture.h"

using PrintMargins = ShellTest;

// Checks both views of the print options: what the Opt functions answer and what PrintSetupGet
// holds. A toggle answers the new value, so colour goes from 0 to 1 and the setup shows the same
// 1.
TEST_F(PrintMargins, DefaultsAreOneInchPageNumbersAndBreaksNoColour) {
  char text[100];
  EXPECT_EQ(std::string(PrintMarginsToString(text, sizeof text)),
            "1.000000 1.000000 1.000000 1.000000 in");
  EXPECT_EQ(OptPrintPageNum(OPT_QUERY), 1);
  EXPECT_EQ(OptPrintPageBreak(OPT_QUERY), 1);
  EXPECT_EQ(OptPrintColor(OPT_QUERY), 0);
  EXPECT_EQ(OptPrintColor(OPT_TOGGLE), 1);
  EXPECT_EQ(PrintSetupGet()->color, 1);
}

// 2.54 cm is stored as 1 inch, and the centimetres flag only selects the unit in which the text is
// written. Feeding the written text back must again give 1 inch, so nothing is converted twice.
TEST_F(PrintMargins, TextRoundTripsAndCentimetresAreKeptInInches) {
  char text[100];
  PrintMarginsFromString("0.5 0.75 1.25 2 in");
  PrintMarginsToString(text, sizeof text);
  EXPECT_EQ(std::string(text), "0.500000 0.750000 1.250000 2.000000 in");

  PrintMarginsFromString("2.54 2.54 2.54 2.54 cm");
  for (float m : PrintSetupGet()->margins) EXPECT_NEAR(m, 1.0f, 1e-6);
  EXPECT_EQ(PrintSetupGet()->centimetres, 1);
  PrintMarginsToString(text, sizeof text);
  EXPECT_EQ(std::string(text), "2.540000 2.540000 2.540000 2.540000 cm");
  PrintMarginsFromString(text);
  for (float m : PrintSetupGet()->margins) EXPECT_NEAR(m, 1.0f, 1e-6);
}

TEST_F(PrintMargins, TextsThatDoNotGiveFiveItemsOrGiveNonNumbersChangeNothing) {
  // Starts from 0.5, not the default 1, so that a reset to the defaults would also show. 0.5 is
  // exact in binary, which allows EXPECT_EQ.
  PrintMarginsFromString("0.5 0.5 0.5 0.5 in");
  for (const char *bad : {"1 2 3 in", "1 2 3 4", "", "nan 1 1 1 in", "1 inf 1 1 cm", "a b c d in"}) {
    PrintMarginsFromString(bad);
    for (float m : PrintSetupGet()->margins) EXPECT_EQ(m, 0.5f) << bad;
    EXPECT_EQ(PrintSetupGet()->centimetres, 0) << bad;
  }
  // Nothing is compared afterwards: the call just has to return.
  PrintMarginsFromString(nullptr);
}
