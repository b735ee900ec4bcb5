// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tests/shell_fixture.h"

#include "core/ch_err.h"
#include "shell/headless/headless.h"

// Resets the error state and the headless backend on both sides of a case, so nothing passes
// between cases. Mouse trackers are dropped only here, before the case starts.
void ShellTest::SetUp() {
  ErrResetForTest();
  HeadlessReset();
  MouseTrackerClear();
}

void ShellTest::TearDown() {
  ErrResetForTest();
  HeadlessReset();
}

std::vector<std::string> ShellTest::ShownWarnings() {
  // Messages shown before this call are left out of the answer.
  size_t before = HeadlessMessages().size();
  while (ShowPendingError()) {
  }
  std::vector<std::string> warnings;
  for (size_t i = before; i < HeadlessMessages().size(); i++)
    if (HeadlessMessages()[i].line1 == "Warning:") warnings.push_back(HeadlessMessages()[i].line2);
  return warnings;
}
