// SPDX-License-Identifier: GPL-3.0-or-later
// Names the paths module answers by itself: data extensions, skipped
// folders, the texts opened by name and the version.
#include "core/ch_path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathNames, DataExtensionsAndSkippedFolders) {
  struct Case {
    const char *name;
    int data;
  } extensions[] = {{"cidian.kivarotree", 1}, {"CIDIAN.KIVAROTREE", 1}, {"a.JPEG", 1}, {"x.zip", 1},
                    {"noextension", 0},       {"notes.txt", 0},         {"dir.bin/file", 0}, {"a.kivaro", 0}};
  for (const Case &c : extensions) EXPECT_EQ(PathIsDataExtension(c.name), c.data) << c.name;
  struct Folder {
    const char *name;
    int skipped;
  } folders[] = {{"backup1", 1}, {"BACKUP2", 1}, {"k4db", 1},   {".git", 1},        {"Kivaro.app", 1},
                 {"fonts", 1},   {"Text", 0},    {"Backup3", 0}, {"My Flashcards", 0}};
  for (const Folder &f : folders) EXPECT_EQ(PathIsSkippedFolder(f.name), f.skipped) << f.name;
  EXPECT_STREQ(WelcomeFileName(), "welcome.kivaro");
  EXPECT_STREQ(SampleFileName(), "sample.kivaro");
  char v[16];
  VersionString(v, sizeof v);
  EXPECT_STREQ(v, "4.3.2");
}

}  // namespace
