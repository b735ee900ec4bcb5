// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the kivaro program itself: start without and with a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/tests/run_command.h"
#include "shell/tests/screen_read.h"

namespace {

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

// --help and --version answer on a terminal without a display, and a
// mistyped option is refused with a word on what to do, never taken for a
// missing display.
TEST(Program, OptionsAreAnsweredWithoutADisplay) {
  const struct {
    const char *arguments;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"--version", 0, {}},
      {"--help", 0, {"kivaro [OPTION…] [FILE…]", "--version", "--help-all", "Each FILE opens"}},
      {"-h", 0, {"--version"}},
      // GTK's own options are there for those who look for them.
      {"--help-all", 0, {"--display=DISPLAY", "--version"}},
      {"--versio", 2, {"kivaro: Unknown option --versio", "kivaro --help"}},
      {"-x", 2, {"kivaro: Unknown option -x", "kivaro --help"}},
  };
  for (const auto &c : cases) {
    std::string out;
    int status = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 LANGUAGE= " KV_KIVARO_BIN " " +
                                std::string(c.arguments),
                            &out);
    EXPECT_EQ(status, c.status) << c.arguments << "\n" << out;
    for (const std::string &text : c.says) EXPECT_THAT(out, testing::HasSubstr(text)) << c.arguments;
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("cannot open display"))) << c.arguments;
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("Kivaro ERROR"))) << c.arguments;
  }
  std::string out;
  EXPECT_EQ(RunCommand("env -u DISPLAY " KV_KIVARO_BIN " --version", &out), 0);
  EXPECT_THAT(out, testing::MatchesRegex("kivaro [0-9]+\\.[0-9]+\\.[0-9]+\n")) << out;
}

}  // namespace

namespace {

// A run of kivaro on the test's display with its own home, configuration
// and runtime folders.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kivaro_run_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Its own state folder too: the auto-recovery files other test
    // programs left there are not this run's to recover.
    env_ = "env HOME=" + dir_ + " XDG_CONFIG_HOME=" + dir_ + "/cfg XDG_RUNTIME_DIR=" + dir_ +
           " XDG_CACHE_HOME=" + dir_ + "/cache XDG_STATE_HOME=" + dir_ + "/cfg/state GTK_IM_MODULE=gtk-im-context-simple ";
  }
  void TearDown() override {
    std::string out;
    RunCommand("rm -rf " + dir_, &out);
  }
  // Starts kivaro with the arguments, waits for its first window (a minute
  // at most: a loaded machine starts it slowly), runs
  // `then` (a shell command line; $W is the window, $P the program) and
  // answers the program's exit status.
  int RunWith(const std::string &arguments, const std::string &then, std::string *out) {
    std::string script = env_ + KV_KIVARO_BIN " " + arguments + " & P=$!; " +
                         "W=$(timeout 60 xdotool search --sync --onlyvisible --name Kivaro | head -1); "
                         "echo \"window=$W\"; " + then +
                         "; for i in $(seq 50); do kill -0 $P 2>/dev/null || break; sleep 0.1; done; "
                         "kill -0 $P 2>/dev/null && { echo still-running; kill -9 $P; }; wait $P";
    // A session bus of its own: the program is one per session, and a
    // program the user runs must not receive the test's files.
    int status = RunCommand("dbus-run-session -- sh -c '" + script + "'", out);
    EXPECT_THAT(*out, testing::Not(testing::HasSubstr("-CRITICAL **"))) << "GTK reported a critical";
    return status;
  }
  // A step of the script: lists the cache folder as "cache=NAME NAME...".
  std::string ListCache() const { return "echo cache=$(ls -A " + dir_ + "/cache/kivaro); "; }
  // What the cache folder holds besides the caches the program keeps there
  // (each "<stem>-<16 hex digits>.<extension>", such as the search texts
  // made at idle from a full library's texts): a block file left behind,
  // or anything else; one name a line.
  std::string LeftInCache() const {
    std::string listing, left;
    RunCommand("ls -A " + dir_ + "/cache/kivaro", &listing);
    static const std::regex kCacheFile("[^/]+-[0-9a-f]{16}\\.[a-z]+");
    std::istringstream names(listing);
    for (std::string name; std::getline(names, name);)
      if (!std::regex_match(name, kCacheFile)) left += name + "\n";
    return left;
  }
  // The block file "kivaro.<process>-XXXXXX" in a listing of ListCache.
  static constexpr const char *kBlockFileListed = "cache=[^\n]*kivaro\\.[0-9]+-";
  // Prepares a run whose recovery file is looked at: no Instant Look-up
  // (its pane would keep the dictionaries busy), and a state folder of its
  // own, answered.
  std::string RecoveryRun() {
    std::string out;
    RunCommand("mkdir -p " + dir_ + "/cfg/kivaro && echo optInstantLookup=0 > \"" + dir_ +
                   "/cfg/kivaro/Kivaro 4 Preferences.kivaro\"",
               &out);
    std::string state = dir_ + "/state";
    env_ += "XDG_STATE_HOME=" + state + " ";
    return state;
  }
  std::string dir_, env_;
};

TEST_F(ProgramRun, ControlQEndsItWithPreferencesWrittenAndTheBlockFileGone) {
  std::string out;
  int status = RunWith("", ListCache() + "xdotool mousemove --window $W 40 40 sleep 0.3 key ctrl+q", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("window=\n"))) << "no window was mapped";
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
  std::string listing;
  RunCommand("ls -A " + dir_ + " " + dir_ + "/cfg/kivaro", &listing);
  EXPECT_THAT(listing, testing::HasSubstr("Kivaro 4 Preferences.kivaro"));
  // The block file was made in the cache folder and removed there; nothing
  // was left in the runtime folder but the configuration folder.
  EXPECT_THAT(out, testing::ContainsRegex(kBlockFileListed)) << "no block file in the cache folder";
  RunCommand("ls -A " + dir_, &listing);
  EXPECT_EQ(listing, "cache\ncfg\n");
  EXPECT_EQ(LeftInCache(), "");
}

// Dark pixels in the band of the window's content from y0 to y1, right of
// the toolbar.
int InkInBand(unsigned long window, int y0, int y1) {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return -1;
  XWindowAttributes a;
  int dark = -1;
  if (XGetWindowAttributes(display, window, &a)) {
    XImage *image = XGetImage(display, window, 0, y0, a.width, y1 - y0, AllPlanes, ZPixmap);
    if (image) {
      dark = 0;
      for (int y = 0; y < y1 - y0; y++)
        for (int x = 40; x < a.width; x++) {
          unsigned long p = XGetPixel(image, x, y);
          if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 96) dark++;
        }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return dark;
}

TEST_F(ProgramRun, ItMapsOneWindowTitledAfterTheWelcomeTextWithInkOnItsFirstTextRow) {
  // The run waits for the test to look at its window, then quits.
  std::string out;
  auto run = std::async(std::launch::async, [&] {
    return RunWith("", "echo $W > " + dir_ + "/window; xdotool getwindowname $W; "
                   "for i in $(seq 100); do [ -e " + dir_ + "/done ] && break; sleep 0.1; done; "
                   "echo windows=$(xdotool search --onlyvisible --name welcome.kivaro | wc -l); "
                   "xdotool mousemove --window $W 40 40 sleep 0.2 key ctrl+q",
                   &out);
  });
  unsigned long window = 0;
  for (int i = 0; i < 200 && !window; i++) {
    std::ifstream(dir_ + "/window") >> window;
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(window, 0u);
  // The first text row lies below the title bar: rows of 38 pixels.
  int ink = 0;
  for (int i = 0; i < 50 && ink <= 20; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ink = InkInBand(window, 40, 76);
  }
  std::ofstream(dir_ + "/done") << "";
  EXPECT_EQ(run.get(), 0) << out;
  EXPECT_GT(ink, 20) << "no ink on the first text row";
  EXPECT_THAT(out, testing::HasSubstr("welcome.kivaro - Kivaro\n"));
  EXPECT_THAT(out, testing::HasSubstr("windows=1\n"));
}

TEST_F(ProgramRun, AFileOnTheCommandLineOpens) {
  std::ofstream(dir_ + "/notes.kivaro") << "hello\n";
  std::string out;
  int status = RunWith(dir_ + "/notes.kivaro",
                       "timeout 20 xdotool search --sync --onlyvisible --name notes.kivaro "
                       ">/dev/null && echo opened; xdotool mousemove --window $W 40 40 sleep 0.2 "
                       "key ctrl+q",
                       &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_THAT(out, testing::HasSubstr("opened"));
}

// "Position: X,Y" and "Geometry: WxH" of xdotool getwindowgeometry, the
// last ones in the output after `marker`.
bool Geometry(const std::string &out, const std::string &marker, int *x, int *y, int *w, int *h) {
  size_t at = out.rfind(marker);
  if (at == std::string::npos) return false;
  size_t p = out.find("Position: ", at), g = out.find("Geometry: ", at);
  if (p == std::string::npos || g == std::string::npos) return false;
  return sscanf(out.c_str() + p, "Position: %d,%d", x, y) == 2 &&
         sscanf(out.c_str() + g, "Geometry: %dx%d", w, h) == 2;
}

TEST_F(ProgramRun, AWindowMovedAndResizedComesBackWhereItWasAtTheNextStart) {
  std::string out;
  int status = RunWith("", "xdotool windowsize $W 700 500 windowmove $W 200 150; sleep 0.5; "
                       "echo moved; xdotool getwindowgeometry $W; "
                       "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+q",
                       &out);
  ASSERT_EQ(status, 0) << out;
  int x1, y1, w1, h1;
  ASSERT_TRUE(Geometry(out, "moved", &x1, &y1, &w1, &h1)) << out;
  EXPECT_NEAR(x1, 200, 2);
  EXPECT_NEAR(w1, 700, 2);
  EXPECT_NEAR(h1, 500, 2);
  status = RunWith("", "echo again; xdotool getwindowgeometry $W; "
                   "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+q",
                   &out);
  ASSERT_EQ(status, 0) << out;
  int x2, y2, w2, h2;
  ASSERT_TRUE(Geometry(out, "again", &x2, &y2, &w2, &h2)) << out;
  EXPECT_NEAR(x2, x1, 2);
  EXPECT_NEAR(y2, y1, 2);
  EXPECT_NEAR(w2, w1, 2);
  EXPECT_NEAR(h2, h1, 2);
}

// The window manager's close button: WM_DELETE_WINDOW sent to the window.
bool SendCloseRequest(unsigned long window) {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

// A shell loop that answers, for three seconds, any report the program
// shows about the build tree's data library (it has no dictionaries), so
// that later dialogs are the ones a test waits for.
const std::string kAnswerReports =
    "for i in 1 2 3 4 5 6; do sleep 0.5; D=$(xdotool search --onlyvisible --name \"^Dialog - Kivaro\" | head -1); "
    "[ -n \"$D\" ] && xdotool mousemove --window $D 30 30 sleep 0.2 key Return; done; ";

// Waits until the file holds a window number, or the run that writes it
// has ended without it.  The script's own steps take several seconds and
// a loaded machine starts the program slowly: the two minutes are a bound
// for a failure, not a wait.
unsigned long WindowFromFile(const std::string &path, const std::future<int> &run) {
  unsigned long window = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (bool ended = false; !window && !ended && std::chrono::steady_clock::now() < end;) {
    ended = run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    std::ifstream(path) >> window;
  }
  return window;
}

TEST_F(ProgramRun, ClosingTheLastWindowAsksAsQuitDoesAndDiscardEndsTheProgram) {
  // Without the Instant Look-up pane nothing looks words up in the build
  // tree's dictionary-less library, so no report stands in front of the
  // question.
  std::string out;
  RunCommand("mkdir -p " + dir_ + "/cfg/kivaro && echo optInstantLookup=0 > \"" + dir_ +
                 "/cfg/kivaro/Kivaro 4 Preferences.kivaro\"",
             &out);
  auto run = std::async(std::launch::async, [&] {
    return RunWith("", kAnswerReports + "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+n sleep 0.5 type x; "
                   "sleep 0.5; " + kAnswerReports + "echo $W > " + dir_ + "/window; "
                   "D=$(timeout 20 xdotool search --sync --onlyvisible --name \"^Dialog - Kivaro\" | head -1); "
                   "echo dialog=$D; " + ListCache() + "xdotool mousemove --window $D 30 30 sleep 0.3 key exclam",
                   &out);
  });
  unsigned long window = WindowFromFile(dir_ + "/window", run);
  ASSERT_NE(window, 0u) << (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? out : "");
  ASSERT_TRUE(SendCloseRequest(window));
  EXPECT_EQ(run.get(), 0) << out;
  EXPECT_THAT(out, testing::ContainsRegex("dialog=[0-9]+")) << "no save question";
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
  std::string listing;
  RunCommand("ls -A " + dir_, &listing);
  // The block file is gone (the window number the test kept is all else).
  EXPECT_THAT(out, testing::ContainsRegex(kBlockFileListed)) << "no block file in the cache folder";
  EXPECT_EQ(listing, "cache\ncfg\nwindow\n");
  EXPECT_EQ(LeftInCache(), "");
}

TEST_F(ProgramRun, ControlWUntilNoWindowIsLeftEndsTheProgram) {
  std::string out;
  RunCommand("mkdir -p " + dir_ + "/cfg/kivaro && echo optInstantLookup=0 > \"" + dir_ +
                 "/cfg/kivaro/Kivaro 4 Preferences.kivaro\"",
             &out);
  // The welcome text is the last window's only sub-window: Control+W ends
  // the program (the further presses find none left).
  int status = RunWith("", kAnswerReports + "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+w; "
                       "sleep 0.8; xdotool key ctrl+w; sleep 0.8; xdotool key ctrl+w",
                       &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("window=\n"))) << "no window was mapped";
}

TEST_F(ProgramRun, ASecondStartHandsItsFileToTheRunningProgramAndEnds) {
  std::ofstream(dir_ + "/notes.kivaro") << "hello\n";
  std::string out;
  int status = RunWith("", kAnswerReports + env_ + KV_KIVARO_BIN " " + dir_ + "/notes.kivaro; echo second=$?; "
                       "timeout 20 xdotool search --sync --onlyvisible --name notes.kivaro >/dev/null; "
                       "echo title=$(xdotool getwindowname $W); echo processes=$(pgrep -c -x kivaro); "
                       "xdotool mousemove --window $W 60 60 sleep 0.2 key ctrl+q",
                       &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_THAT(out, testing::HasSubstr("second=0\n"));
  // The first program's window shows the file.
  EXPECT_THAT(out, testing::ContainsRegex("title=[^\n]*notes.kivaro"));
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
}

// The auto-recovery files in the folder.
std::vector<std::string> RecoveryFiles(const std::string &folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &e : std::filesystem::directory_iterator(folder, error)) {
    std::string name = e.path().filename();
    if (name.rfind(".kivaro_autorecovery.", 0) == 0 && name.size() > 28 &&
        name.compare(name.size() - 7, 7, ".kivaro") == 0)
      files.push_back(e.path());
  }
  return files;
}

// Rounds of: start (recovering what the last run left), a new window, a
// word typed, SIGKILL 5 s after its last key.  After each kill the state
// folder holds one recovery file with every word typed so far (the last
// included) under one header.  KIVARO_KILL_ROUNDS sets the number of rounds.
TEST_F(ProgramRun, KilledFiveSecondsAfterTheLastKeyTheNextStartHasEveryKey) {
  int rounds = 3;
  if (const char *n = getenv("KIVARO_KILL_ROUNDS")) rounds = std::max(1, atoi(n));
  std::string out;
  std::string state = RecoveryRun();
  std::vector<std::string> words;
  for (int round = 1; round <= rounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    char word[16];
    snprintf(word, sizeof word, "k%02dz", round);
    words.push_back(word);
    RunWith("", kAnswerReports + "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+n sleep 0.5 type " +
                    word + "; sleep 5; kill -9 $P",
            &out);
    ASSERT_THAT(out, testing::Not(testing::HasSubstr("window=\n"))) << "no window was mapped";
    std::vector<std::string> files = RecoveryFiles(state + "/kivaro");
    ASSERT_EQ(files.size(), 1u) << out;
    std::ifstream in(files[0], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string &w : words) EXPECT_THAT(text, testing::HasSubstr(w)) << text;
    size_t header = text.find("auto-saved on");
    EXPECT_NE(header, std::string::npos);
    EXPECT_EQ(text.find("auto-saved on", header + 1), std::string::npos) << text;
  }
}

// As at logout: a word typed, at once the terminate signal (whose question
// "Unsaved changes. Save now?" then stays up), and a kill some seconds
// later.  The recovery pass went on under the question: the typing is in
// the recovery file the next start offers.
TEST_F(ProgramRun, TypingBeforeTheTerminateQuestionSurvivesAKillWhileItIsUp) {
  std::string out;
  std::string state = RecoveryRun();
  RunWith("", kAnswerReports + "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+n sleep 0.5 type q7w; "
                  "sleep 0.3; kill -TERM $P; "
                  "D=$(timeout 10 xdotool search --sync --onlyvisible --name \"^Dialog - Kivaro\" | head -1); "
                  "echo question=${D:+up}; sleep 6; kill -9 $P",
          &out);
  ASSERT_THAT(out, testing::Not(testing::HasSubstr("window=\n"))) << "no window was mapped";
  EXPECT_THAT(out, testing::HasSubstr("question=up")) << out;
  std::vector<std::string> files = RecoveryFiles(state + "/kivaro");
  ASSERT_EQ(files.size(), 1u) << out;
  std::ifstream in(files[0], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, testing::HasSubstr("q7w")) << text;
}

// A word typed, then Print... (Control+P) and the print dialog left up for
// some seconds, then a kill: the recovery pass went on under the platform's
// dialog as under the program's own questions: the recovery file the
// next start offers holds the typing.  Page Setup's paper dialog runs the same way.
TEST_F(ProgramRun, TypingSurvivesAKillWhileThePrintDialogIsUp) {
  std::string out;
  std::string state = RecoveryRun();
  RunWith("", kAnswerReports + "xdotool mousemove --window $W 60 60 sleep 0.3 key ctrl+n sleep 0.5 type p4d; "
                  "sleep 0.3; xdotool key ctrl+p; "
                  "D=$(timeout 20 xdotool search --sync --onlyvisible --name \"^Print$\" | head -1); "
                  "echo print=${D:+up}; sleep 8; kill -9 $P",
          &out);
  ASSERT_THAT(out, testing::Not(testing::HasSubstr("window=\n"))) << "no window was mapped";
  ASSERT_THAT(out, testing::HasSubstr("print=up")) << out;
  std::vector<std::string> files = RecoveryFiles(state + "/kivaro");
  ASSERT_EQ(files.size(), 1u) << out;
  std::ifstream in(files[0], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, testing::HasSubstr("p4d")) << text;
}

// What another process's window shows, read as the screen tests read it:
// its picture taken through Xlib (a 24-bit true-colour screen).
std::string ReadOtherWindow(unsigned long window) {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return "";
  std::string read;
  XWindowAttributes a{};
  if (XGetWindowAttributes(display, window, &a) && a.width > 0 && a.height > 0) {
    if (XImage *image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, a.width, a.height);
      guchar *pixels = gdk_pixbuf_get_pixels(picture);
      int stride = gdk_pixbuf_get_rowstride(picture);
      for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
          unsigned long p = XGetPixel(image, x, y);
          guchar *out = pixels + y * stride + 3 * x;
          out[0] = (p >> 16) & 255, out[1] = (p >> 8) & 255, out[2] = p & 255;
        }
      XDestroyImage(image);
      read = ScreenReadPicture(picture);
      g_object_unref(picture);
    }
  }
  XCloseDisplay(display);
  return read;
}

// The lines "name=value" the script wrote to the file so far.
std::string ValueInFile(const std::string &path, const std::string &name) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return "";
}

// The block file on a file system of 64 MB (a tmpfs mounted for the case:
// it needs root), a text of 36 MB open in it: Copy (Control+A, Control+C)
// would take 36 MB more, and so would Paste of another program's copy of
// it.  Each is refused with one report, which names the room it needs and
// the folder, and comes back no more; the program goes on, the text whole,
// and quits as usual.
TEST_F(ProgramRun, CopyAndPastePastTheRoomOfASmallCacheFolderGiveOneReportEach) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the small file system needs root";
  const std::string cache = dir_ + "/cache";
  std::filesystem::create_directories(cache);
  ASSERT_EQ(mount("tmpfs", cache.c_str(), "tmpfs", 0, "size=64m"), 0) << strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{cache};
  {
    std::ofstream big(dir_ + "/big.txt");
    std::string line(99, 'a');
    line += '\n';
    for (int i = 0; i < (36 << 20) / 100; i++) big << line;
  }
  // Opened for editing: Paste goes straight in.
  std::filesystem::create_directories(dir_ + "/cfg/kivaro");
  std::ofstream(dir_ + "/cfg/kivaro/Kivaro 4 Preferences.kivaro") << "optOpenEdit=1\n";
  const std::string log = dir_ + "/log";
  auto step = [&](const std::string &name, const std::string &keys) {
    return "xdotool mousemove --window $W 100 100 sleep 0.3 key " + keys + "; "
           "D=$(timeout 60 xdotool search --sync --onlyvisible --name \"^Dialog - Kivaro\" | head -1); "
           "echo " + name + "=$D >> " + log + "; "
           "for i in $(seq 600); do [ -e " + dir_ + "/" + name + ".read ] && break; sleep 0.1; done; "
           "xdotool mousemove --window $D 30 30 sleep 0.2 key Return; sleep 4; "
           "echo " + name + "-again=$(xdotool search --onlyvisible --name \"^Dialog - Kivaro\" | wc -l) >> " + log + "; "
           "kill -0 $P && echo " + name + "-alive=1 >> " + log + "; ";
  };
  std::string out;
  auto run = std::async(std::launch::async, [&] {
    return RunWith(dir_ + "/big.txt",
                   kAnswerReports + step("copy", "ctrl+a sleep 0.5 key ctrl+c") +
                       "xclip -quiet -selection clipboard -i " + dir_ + "/big.txt >/dev/null 2>&1 & C=$!; "
                       "for i in $(seq 100); do xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q UTF8 && break; "
                       "sleep 0.1; done; " +
                       step("paste", "End sleep 0.3 key ctrl+v") +
                       "echo title=$(xdotool getwindowname $W) >> " + log + "; kill $C; "
                       "xdotool mousemove --window $W 100 100 sleep 0.2 key ctrl+q",
                   &out);
  });
  for (const char *name : {"copy", "paste"}) {
    SCOPED_TRACE(name);
    std::string dialog;
    for (int i = 0; i < 1200 && dialog.empty(); i++) {
      if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
      dialog = ValueInFile(log, name);
    }
    std::string read = dialog.empty() ? "" : ReadOtherWindow(std::stoul(dialog));
    std::ofstream(dir_ + "/" + name + ".read") << "1";
    if (dialog.empty()) {
      std::ifstream in(log);
      std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ADD_FAILURE() << "no report; the run wrote:\n" << lines << out;
      break;
    }
    EXPECT_GE(ScreenWordShare(std::string("Not enough room to ") + name + " it: it needs about MB in " + cache +
                                  "/kivaro/, which has MB free.",
                              read),
              0.7)
        << read;
  }
  EXPECT_EQ(run.get(), 0) << out;
  for (const char *name : {"copy", "paste"}) {
    EXPECT_EQ(ValueInFile(log, std::string(name) + "-again"), "0") << name << ": the report came back";
    EXPECT_EQ(ValueInFile(log, std::string(name) + "-alive"), "1") << name << ": the program ended";
  }
  // The text is as it was (no star), and Control+Q ended the run.
  EXPECT_THAT(ValueInFile(log, "title"), testing::HasSubstr("big.txt"));
  EXPECT_THAT(ValueInFile(log, "title"), testing::Not(testing::HasSubstr("*")));
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
}

// A file of zeros is one character repeated, which the format page's
// previews squeeze: each reads a bounded piece, and the question "What
// format is this file?" is up within a second, for 100 MB of zeros and for
// a sparse file of 2 GB.  The time is counted from the second start that
// hands the file over, less what handing over a small text takes (the
// second start's own start-up).
TEST_F(ProgramRun, AFileOfZerosReachesTheFormatQuestionWithinASecond) {
  std::ofstream(dir_ + "/small.kivaro") << "small\n";
  const std::string zeros = dir_ + "/zeros.dat", sparse = dir_ + "/sparse.dat";
  std::ofstream(zeros).close();
  std::ofstream(sparse).close();
  ASSERT_EQ(truncate(zeros.c_str(), off_t{100} << 20), 0);
  ASSERT_EQ(truncate(sparse.c_str(), off_t{2047} << 20), 0);
  auto timed = [&](const std::string &name, const std::string &path, const std::string &title) {
    return "S=$(date +%s%N); " + env_ + KV_KIVARO_BIN " " + path + "; "
           "for i in $(seq 3000); do xdotool search --onlyvisible --name \"" + title + "\" >/dev/null && break; "
           "sleep 0.02; done; E=$(date +%s%N); echo " + name + "-ms=$(( (E - S) / 1000000 )); "
           "xdotool mousemove --window $W 60 60 sleep 0.2 key ctrl+w sleep 0.5; ";
  };
  std::string out;
  RunWith("", kAnswerReports + timed("small", dir_ + "/small.kivaro", "small.kivaro") +
                  timed("zeros", zeros, "Open File") + timed("sparse", sparse, "Open File") +
                  "xdotool mousemove --window $W 60 60 sleep 0.2 key ctrl+q",
          &out);
  auto ms = [&](const std::string &name) {
    std::string::size_type at = out.find(name + "-ms=");
    return at == std::string::npos ? -1L : std::stol(out.substr(at + name.size() + 4));
  };
  long small = ms("small");
  ASSERT_GE(small, 0) << out;
  for (const char *name : {"zeros", "sparse"}) {
    ASSERT_GE(ms(name), 0) << out;
    EXPECT_LT(ms(name) - small, 1000) << name << "\n" << out;
  }
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
}

TEST_F(ProgramRun, AFifoAtStartOrByTheOpenRequestIsRefusedAndTheProgramGoesOn) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo.kivaro").c_str(), 0600), 0);
  std::ofstream(dir_ + "/notes.kivaro") << "hello\n";
  const std::string dialog =
      "D=$(timeout 10 xdotool search --sync --onlyvisible --name \"^Dialog - Kivaro\" | head -1); "
      "echo dialog=${D:+shown}; [ -n \"$D\" ] && xdotool mousemove --window $D 30 30 sleep 0.2 key Return; sleep 0.5; ";
  std::string out;
  int status = RunWith(dir_ + "/fifo.kivaro",
                       dialog + env_ + KV_KIVARO_BIN " " + dir_ + "/fifo.kivaro; " + dialog + env_ +
                           KV_KIVARO_BIN " " + dir_ + "/notes.kivaro; " + kAnswerReports +
                           "timeout 20 xdotool search --sync --onlyvisible --name notes.kivaro >/dev/null && "
                           "echo opened; "
                           "xdotool mousemove --window $W 60 60 sleep 0.2 key ctrl+q",
                       &out);
  EXPECT_EQ(status, 0) << out;
  // The refusal is shown at start and again for the open request; then a
  // regular file opens and Quit ends the program.
  EXPECT_EQ(out.find("window=\n"), std::string::npos) << out;
  EXPECT_THAT(out, testing::ContainsRegex("dialog=shown.*dialog=shown.*opened")) << out;
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("still-running")));
}

TEST_F(ProgramRun, TerminateSignalQuitsCleanly) {
  std::string out;
  int status = RunWith("", "kill -TERM $P", &out);
  EXPECT_EQ(status, 0) << out;
  std::string listing;
  RunCommand("ls -A " + dir_, &listing);
  EXPECT_EQ(listing, "cache\ncfg\n");
  EXPECT_EQ(LeftInCache(), "") << "the block file is removed";
}

// Where no session bus can be had (none running, no dbus-launch on the
// path), the start never asks GLib to look for one by starting dbus-launch
// (a fork of the program and a walk of the path for nothing), neither for
// the application nor for the first window's input method (IBus watches
// the session bus), and the window comes up and takes typing.
TEST_F(ProgramRun, WithNoSessionBusNoStepOfTheStartLooksForOne) {
  std::string out;
  RunCommand("mkdir -p " + dir_ + "/bin", &out);
  std::string script = "env -u DBUS_SESSION_BUS_ADDRESS PATH=" + dir_ + "/bin " + env_.substr(4) +
                       "GTK_IM_MODULE=ibus G_DBUS_DEBUG=address " KV_KIVARO_BIN " & P=$!; "
                       "W=$(timeout 60 xdotool search --sync --onlyvisible --name Kivaro | head -1); "
                       "echo \"window=$W\"; xdotool mousemove --window $W 40 40 sleep 0.3 key ctrl+q; "
                       "for i in $(seq 50); do kill -0 $P 2>/dev/null || break; sleep 0.1; done; "
                       "kill -0 $P 2>/dev/null && { echo still-running; kill -9 $P; }; wait $P";
  int status = RunCommand("env -u DBUS_SESSION_BUS_ADDRESS sh -c '" + script + "'", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("window=\n"), std::string::npos) << out;
  // The debug output shows every address lookup; a lookup through
  // dbus-launch says so.
  EXPECT_THAT(out, testing::HasSubstr("GDBus-debug:Address"));
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("to get bus address"))) << out;
}

// Under a limit on its address space, a large clipboard read at start
// (40 MB of UTF-16 hanzi, half again as much once made UTF-8) exhausts the
// program's memory in its own code, where no caller takes the failure: it
// says so and ends with its out-of-memory status, never the runtime's abort,
// and the auto-recovery file a run before left stays for the next start.
// Limits in turn, from the middle of the span that reaches that code here
// outwards (the toolkit's own start or its clipboard read fails below it, the
// copy fits above it).  With the heap held to two arenas under a limit the
// span is about 250-600 MB, and it is ragged: where the toolkit's own
// allocations or a thread of its font matching fail moves from run to run
// (350, 400 or 450 MB can end in the toolkit's abort while 300 and 480 MB
// reach our code), and the top moves with the processors (the copy fits at
// 600 MB on eight, at 640 MB on two).  So many limits are tried, fitting
// ones last: each of those runs until it is killed.
TEST_F(ProgramRun, AClipboardTooLargeForTheMemoryEndsItWithAWordAndItsStatus) {
  {
    std::string hanzi;
    for (int i = 0; i < 1000000; i++) hanzi += "\x2D\x4E\x87\x65\x4B\x6D\xD5\x8B";  // 中文测试, UTF-16LE
    std::ofstream(dir_ + "/clip") << hanzi << hanzi << hanzi << hanzi << hanzi;
  }
  std::string state = RecoveryRun();
  const std::string recovery = state + "/kivaro/.kivaro_autorecovery.kivaro";
  std::filesystem::create_directories(state + "/kivaro");
  std::ofstream(recovery) << "typed before the last run ended\n";
  std::string reached;
  for (long kilobytes : {500000L, 540000L, 460000L, 520000L, 480000L, 560000L, 440000L, 420000L, 380000L, 340000L,
                         300000L, 260000L, 580000L, 620000L, 680000L}) {
    std::string script =
        "xclip -quiet -selection clipboard -t \"text/plain;charset=utf-16\" -i " + dir_ + "/clip >/dev/null 2>&1 & C=$!; "
        "for i in $(seq 50); do xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q utf-16 && break; "
        "sleep 0.1; done; "
        "(ulimit -v " + std::to_string(kilobytes) + "; exec " + env_ + KV_KIVARO_BIN ") & P=$!; "
        "for i in $(seq 200); do kill -0 $P 2>/dev/null || break; sleep 0.1; done; "
        "kill -0 $P 2>/dev/null && { echo still-running; kill -9 $P; }; wait $P; echo status=$?; kill $C 2>/dev/null; wait";
    std::string out;
    RunCommand("dbus-run-session -- sh -c '" + script + "'", &out);
    SCOPED_TRACE(std::to_string(kilobytes) + " kB: " + out);
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("terminate called")));
    if (out.find("kivaro: out of memory") != std::string::npos) {
      EXPECT_THAT(out, testing::HasSubstr("status=3\n"));
      reached = out;
      break;
    }
  }
  EXPECT_FALSE(reached.empty()) << "no limit ran the program out of memory in its own code";
  std::ifstream in(recovery);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "typed before the last run ended\n");
}

}  // namespace
