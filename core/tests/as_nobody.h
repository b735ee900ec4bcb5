// SPDX-License-Identifier: GPL-3.0-or-later
// Failure paths that need a user who cannot read or write everything (an
// unreadable file, a read-only folder).  Root passes every permission check,
// so a test that runs as root runs itself again as the user "nobody": a copy
// of the test program in a folder that user owns, with its home, temporary
// and XDG folders there, and only this one test selected.
//
//   TEST_F(Suite, Name) {
//     if (RanAsNobody()) return;  // root: the run as nobody gave the result
//     ... the test itself ...
//   }
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// false when this process is not root: the caller runs the test itself.
// true when it is: the test ran as "nobody" and its failures are this
// test's failures.
inline bool RanAsNobody() {
  if (geteuid() != 0) return false;
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  struct passwd *nobody = getpwnam("nobody");
  if (!nobody) {
    ADD_FAILURE() << "no user \"nobody\" to run " << filter << " as";
    return true;
  }
  char pattern[] = "/tmp/kivaro_nobody_XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "no folder for the run as nobody";
    return true;
  }
  namespace fs = std::filesystem;
  const std::string dir = pattern;
  const std::string program = dir + "/test";
  std::error_code error;
  fs::copy_file("/proc/self/exe", program, error);
  for (const char *sub : {"/tmp", "/cfg", "/cache", "/state", "/data"}) fs::create_directory(dir + sub, error);
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
    if (chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) ADD_FAILURE() << entry.path();
  if (chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || chmod(program.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot give " << dir << " to nobody";
    return true;
  }
  const std::string command =
      "setpriv --reuid=" + std::to_string(nobody->pw_uid) + " --regid=" + std::to_string(nobody->pw_gid) +
      " --clear-groups env HOME=" + dir + " TMPDIR=" + dir + "/tmp XDG_CONFIG_HOME=" + dir +
      "/cfg XDG_CACHE_HOME=" + dir + "/cache XDG_STATE_HOME=" + dir + "/state XDG_DATA_HOME=" + dir +
      "/data XDG_RUNTIME_DIR=" + dir + "/tmp KIVARO_AUTORECOVERY=" + dir + " " + program +
      " --gtest_filter='" + filter + "' 2>&1";
  std::string output;
  int status = -1;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    status = pclose(pipe);
  }
  fs::remove_all(dir, error);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as nobody:\n" << output;
  // It ran, and did not skip.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
  return true;
}
