// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself on the library a user installs (the build tree's
// library with the full data build over it) under a limit on its address
// space (ulimit -v): it starts, or it ends with a word on what failed;
// never an abort (an exception let out of a thread, a failed allocation
// taken for a missing library).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/tests/run_command.h"

namespace fs = std::filesystem;

namespace {

// The sanitizer build links this plain test code: whether its runtime is
// there is asked of the program.
extern "C" void __asan_init(void) __attribute__((weak));

class ProgramUnderAMemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (__asan_init != nullptr) GTEST_SKIP() << "the address sanitizer's shadow memory needs more than any tight limit";
    ASSERT_TRUE(fs::exists(fs::path(KV_FULL_LIBRARY_DIR) / "K4DB" / "cdl.kivarobin"))
        << "no full data library: run data.FullBuild first";
    char pattern[] = "/tmp/kivaro_memory_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string out;
    ASSERT_EQ(RunCommand("mkdir -p " + dir_ + "/lib " + dir_ + "/cfg/kivaro && cp -rp " KV_BUILD_TREE_LIBRARY_DIR
                         "/. " + dir_ + "/lib/ && cp -rp " KV_FULL_LIBRARY_DIR "/. " + dir_ + "/lib/",
                         &out),
              0)
        << out;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Starts the program under the limit (in kB) with a home, folders and
  // session bus of its own; waits up to a minute for its window or its end.
  // A program that shows its window is left to its idle work (the search
  // texts made ahead, the library's files being old) for some seconds, then
  // asked to end (the terminate signal); the output ends with "window=up"
  // or "window=none" and "status=<its exit status>".  (The files keep their
  // times: a file changed within the last seconds is left for later.)
  std::string RunUnder(long kilobytes) {
    const std::string env = "env HOME=" + dir_ + " XDG_CONFIG_HOME=" + dir_ + "/cfg XDG_RUNTIME_DIR=" + dir_ +
                            " XDG_CACHE_HOME=" + dir_ + "/cache XDG_STATE_HOME=" + dir_ +
                            "/state KIVARO_DATA=" + dir_ + "/lib ";
    const std::string script = "(ulimit -v " + std::to_string(kilobytes) + "; exec " + env +
                               KV_KIVARO_BIN ") & P=$!; W=; "
                               "for i in $(seq 600); do kill -0 $P 2>/dev/null || break; "
                               "W=$(xdotool search --onlyvisible --name Kivaro 2>/dev/null | head -1); "
                               "[ -n \"$W\" ] && break; sleep 0.1; done; "
                               "if [ -n \"$W\" ]; then echo window=up; sleep 8; kill -TERM $P; "
                               "else echo window=none; fi; "
                               "for i in $(seq 100); do kill -0 $P 2>/dev/null || break; sleep 0.1; done; "
                               "kill -0 $P 2>/dev/null && { echo still-running; kill -9 $P; }; "
                               "wait $P; echo status=$?";
    std::string out;
    RunCommand("dbus-run-session -- sh -c '" + script + "'", &out);
    return out;
  }
  std::string dir_;
};

// 400 MB: the program starts (the search texts it makes at idle, and their
// writer's thread, give way to the windows), and ends cleanly when told to.
// A start that cannot go on must say why and end with a status, never a
// signal.  (Other limits meet the toolkit's own ends under a tight limit:
// GLib ends the program when it cannot make a thread or a block, the font
// matcher's thread when it lacks memory, whatever the program does.)
TEST_F(ProgramUnderAMemoryLimit, WithTheFullLibraryItStartsOrSaysWhyButNeverAborts) {
  std::string out = RunUnder(400000);
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("terminate called"))) << out;
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running"))) << out;
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("install ICU"))) << out;
  if (out.find("window=up") != std::string::npos) {
    EXPECT_THAT(out, testing::HasSubstr("status=0")) << out;
  } else {
    EXPECT_THAT(out, testing::ContainsRegex("status=([1-9]|[1-9][0-9]|1[01][0-9]|12[0-7])\n")) << out;
    EXPECT_THAT(out, testing::ContainsRegex("(^|\n)kivaro: ")) << out;
  }
}

}  // namespace
