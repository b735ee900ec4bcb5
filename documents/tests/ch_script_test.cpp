// SPDX-License-Identifier: GPL-3.0-or-later
// The user's script run on a text through Make Transformed Copy: perl or
// python3 spawned without a shell, its files private and removed, Escape and
// the time limit ending the whole process group.
#include "documents/ch_script.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/ch_path.h"
#include "documents/tests/xform_fixture.h"

namespace {

const char kRun[] = "Run a Perl/Python script on this text";

// Fixture that sends the program's temporary files to a folder of its own under dir_, so that
// TearDown can tell leftovers by finding that folder not empty.
class ScriptTest : public XformRunTest {
 protected:
  void SetUp() override {
    XformRunTest::SetUp();
    temp_ = dir_ / "tmp";
    std::filesystem::create_directories(temp_);
    HeadlessSetTempDir(temp_.string() + "/");
    // Reset here and in TearDown, so the 1000 set by the last test does not carry over into
    // another.
    ScriptSetTimeLimitForTest(0);
  }
  void TearDown() override {
    // No temporary file is left behind, whatever happened.
    EXPECT_TRUE(std::filesystem::is_empty(temp_));
    ScriptSetTimeLimitForTest(0);
    HeadlessSetTempDir("");
    XformRunTest::TearDown();
  }
  // Replaces any earlier script of the same name. The extension decides the interpreter: .pl for
  // perl, .py for python3.
  void Script(const std::string &name, const std::string &text) { WriteBytes(prefs_ / name, text); }
  std::filesystem::path temp_;
};

TEST_F(ScriptTest, PerlWinsOverPythonAndTheOutputComesBack) {
  Script("kivaro-mtc.pl", "while (<STDIN>) { print uc $_; }\n");
  Script("kivaro-mtc.py", "import sys\nsys.stdout.write(sys.stdin.read()[::-1])\n");
  // Perl's uc works on plain bytes here, so the three UTF-8 bytes pass through unchanged while the
  // ASCII letters around them are raised. Python would have returned the text reversed.
  EXPECT_EQ(Run(kRun, "abc \xE4\xBD\xA0\nde"), "ABC \xE4\xBD\xA0\nDE");
  std::filesystem::remove(prefs_ / "kivaro-mtc.pl");
  EXPECT_EQ(Run(kRun, "abc"), "cba");
}

TEST_F(ScriptTest, FailuresAreReportedInTheOutput) {
  Script("kivaro-mtc.pl", "print STDERR \"bad thing\\n\"; exit 1;\n");
  EXPECT_EQ(Run(kRun, "x"), "kivaro-mtc.pl exited with status 1\nbad thing\n");
  // $$ is perl's own process id, so the script dies by signal 9 instead of exiting with a status.
  Script("kivaro-mtc.pl", "kill 'KILL', $$;\n");
  EXPECT_EQ(Run(kRun, "x"), "kivaro-mtc.pl was stopped by signal 9\n");
  // With no interpreter on the path.
  std::filesystem::create_directories(dir_ / "empty");
  // Copied into a string because setenv may invalidate the pointer that getenv returns.
  std::string path = getenv("PATH");
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  std::string out = Run(kRun, "x");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(out, "Can't run perl: No such file or directory (is Perl installed?)\n");
  std::filesystem::remove(prefs_ / "kivaro-mtc.pl");
  // Neither script exists now. rfind with position 0 matches only at the start, so this checks the
  // prefix and leaves the rest of the message open.
  EXPECT_EQ(Run(kRun, "x").rfind("Can't open script\n", 0), 0u);
}

TEST_F(ScriptTest, ADataFolderWithShellCharactersRunsNothingElse) {
  // A shell that expanded this name would run touch and create a file x in the current folder.
  std::filesystem::path odd = dir_ / "a \"b\" $(touch x)";
  std::filesystem::create_directories(odd / "K4DB");
  WriteBytes(odd / "kivaro-mtc.pl", "print scalar reverse <STDIN>;\n");
  PathResetForTest();
  HeadlessSetTushuguan(odd.string() + "/");
  InitializePath("/app/");
  std::filesystem::path cwd = std::filesystem::current_path();
  // Makes dir_ the place where a stray x would land, which is one of the two folders checked
  // below.
  std::filesystem::current_path(dir_);
  std::string out = Run(kRun, "abc");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(out, "cba");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
  EXPECT_FALSE(std::filesystem::exists(odd / "x"));
}

TEST_F(ScriptTest, ModulesPlantedBesideTheScriptAreNeverLoaded) {
  // A module of the standard library's name in the shared temporary folder,
  // the current folder and the script's own folder, and on PYTHONPATH.
  for (const std::filesystem::path &folder : {temp_, dir_, prefs_}) {
    WriteBytes(folder / "json.py", "def dumps(x):\n    return 'planted'\n");
    WriteBytes(folder / "Planted.pm", "package Planted; print 'planted'; 1;\n");
  }
  // Prints the result of json.dumps, then the permission bits in octal of the folder the script
  // runs from. The planted module would give "planted" in place of "[1]".
  Script("kivaro-mtc.py",
         "import json, os, sys\n"
         "folder = os.path.dirname(os.path.abspath(__file__))\n"
         "sys.stdout.write(json.dumps([1]) + ' %o' % (os.stat(folder).st_mode & 0o777))\n");
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  setenv("PYTHONPATH", temp_.c_str(), 1);
  // Makes perl put the current folder back on its module search path, and that folder is dir_,
  // which holds a Planted.pm.
  setenv("PERL_USE_UNSAFE_INC", "1", 1);
  std::string python = Run(kRun, "x");
  // The .py file can stay, since perl is preferred. A failed require is caught by eval and gives
  // "standard"; a successful one would print "plantedfound".
  Script("kivaro-mtc.pl", "print eval { require Planted; 1 } ? 'found' : 'standard';\n");
  std::string perl = Run(kRun, "x");
  unsetenv("PYTHONPATH");
  unsetenv("PERL_USE_UNSAFE_INC");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(python, "[1] 700");  // the standard module, run from a private folder
  EXPECT_EQ(perl, "standard");
  // TearDown expects temp_ to be empty, so the files planted there by the test itself must go.
  std::filesystem::remove(temp_ / "json.py");
  std::filesystem::remove(temp_ / "Planted.pm");
}

// Global because the posted event is a plain function without arguments.
std::filesystem::path pidFile;
// Posts itself again every 20 ms until the script has written the process id. The size is checked
// as well because perl creates the file before it writes to it.
void PressEscapeOnceTheChildRuns() {
  if (std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0) {
    DialogCancel();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  HeadlessPostEvent(PressEscapeOnceTheChildRuns);
}

// The state letter stands two places after the last ")": in "123 (sleep) S 1" that is index 10, so
// the letter is at 12. Searching from the end copes with names that contain parentheses. A zombie
// (Z) counts as ended, as it may linger until its parent collects it.
bool Running(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(ScriptTest, EscapeAndTheTimeLimitEndTheScriptAndItsChildren) {
  pidFile = dir_ / "child.pid";
  // The script forks a sleep of 30 seconds and waits for it, so ending perl alone would leave that
  // child running.
  Script("kivaro-mtc.pl", "my $pid = fork(); if (!$pid) { exec('sleep', '30'); }\n"
                          "open(my $f, '>', '" + pidFile.string() + "'); print $f $pid; close $f;\n"
                          "waitpid($pid, 0);\n");
  // Posted before Run, which does not return until the script has ended.
  HeadlessPostEvent(PressEscapeOnceTheChildRuns);
  auto started = std::chrono::steady_clock::now();
  std::string out = Run(kRun, "x");
  EXPECT_EQ(out.substr(out.size() - 15), "--Interrupted!\n") << out;
  long child = std::stol(ReadBytes(pidFile));
  // Allows the child up to 100 x 20 ms, about 2 seconds, to disappear after the signal.
  for (int i = 0; i < 100 && Running(child); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Running(child));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  // The limit is in milliseconds, while the message reports it as 1 seconds. The 5 second bound
  // below is shorter than the script's sleep of 10, so waiting for the script to finish would fail
  // the test.
  ScriptSetTimeLimitForTest(1000);
  Script("kivaro-mtc.pl", "sleep 10;\n");
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(kRun, "x"), "kivaro-mtc.pl did not finish within 1 seconds and was stopped.\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
