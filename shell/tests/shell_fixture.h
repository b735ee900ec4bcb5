// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the shell's tests: a clean headless backend and error state for
// each case, and the warnings the case caused.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Shows every pending report and answers the texts of the warnings among
  // them (the second line of each "Warning:" box).
  std::vector<std::string> ShownWarnings();
};
