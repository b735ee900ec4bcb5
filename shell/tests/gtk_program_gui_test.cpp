// Runs of the kivaro program itself: start without and with a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Runs a shell command line; answers its exit status and everything it
// wrote.
int RunCommand(const std::string &command, std::string *output) {
  output->clear();
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  std::string out;
  for (const char *env : {"env -u DISPLAY -u WAYLAND_DISPLAY", "env DISPLAY=:9137"}) {
    std::string home = testing::TempDir();
    int status = RunCommand(std::string(env) + " HOME=" + home + " XDG_CONFIG_HOME=" + home +
                         " " KV_KIVARO_BIN,
                     &out);
    EXPECT_EQ(status, 1) << env << "\n" << out;
    EXPECT_THAT(out, testing::StartsWith("kivaro: cannot open display")) << env;
    // The core never started: nothing about its data or preferences.
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("Kivaro ERROR")));
  }
}

}  // namespace
