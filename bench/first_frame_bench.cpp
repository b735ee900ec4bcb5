// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time of the program: from exec to the first drawn frame, for
// kivaro and for four yardsticks on the same X display: the smallest GTK 3
// window program (first_frame_window, a black area); the same program
// showing a menu bar over lines of the welcome text with hanzi and pinyin in
// kivaro's faces, so that reading the font configuration and loading the
// faces count on both sides; and the same program drawing what kivaro's first
// frame shows, thing for thing (tool column, title strip, the whole welcome
// text where kivaro puts it, scroll bar, the look-up pane's entry), without
// the dictionaries; and that frame again with its area taking typing as
// kivaro's text does (an input method context made with the window and
// focused: the system's input method module loaded, its connection begun).
//
//   xvfb-run -a ./first_frame_bench [FULL_LIBRARY]   (build with -DKV_BUILD_BENCH=ON)
//
// With a full data library (argument or KV_BENCH_LIBRARY) kivaro starts with
// the build tree's library laid over by it, as a user's start finds one;
// without, it starts with no dictionaries and shows a report over its window.
// KV_BENCH_RUNS starts of each program (9 unless set) run in rounds, the
// order turned each round.
//
// A frame counts as drawn once the program's top-level window (found by its
// _NET_WM_PID) is viewable and holds a dark pixel: kivaro's toolbar and text,
// the yardsticks' black area, text or frame.  Each start has a fresh home,
// configuration, cache and runtime folder and ends with SIGTERM.
// Target: kivaro's median at most 1.3 times the minimal program's.
//
// After the runs, each program's start-up is broken down by stage (medians
// over its runs, from the stage marks all write where KIVARO_START_TIMES
// points): from exec to main (loading the shared libraries), each step up to
// the first frame drawn, and from there to the frame seen on the display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Display *display = nullptr;

// One run's stages in order: name and milliseconds.
using Stages = std::vector<std::pair<std::string, double>>;
// Per program: each run's stages and the libraries it had loaded.
std::map<std::string, std::vector<Stages>> stagesOf;
std::map<std::string, std::vector<int>> librariesOf;
// Per program: the processor time (user and system) of each run, which a
// loaded machine disturbs less than the time on the clock.
std::map<std::string, std::vector<double>> cpuSeconds;

long long Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The stages of one run from its marks file; `start` is the fork, `seen` the
// moment the frame was found on the display.
void ReadStages(const std::string &program, const std::string &path, Clock::time_point start,
                Clock::time_point seen) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::pair<std::string, long long>> marks;
  int libraries = -1;
  while (std::getline(in, line)) {
    size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    std::string name = line.substr(0, space);
    long long value = atoll(line.c_str() + space + 1);
    if (name == "libraries") libraries = (int)value;
    else marks.push_back({name, value});
  }
  if (marks.empty()) return;
  Stages stages;
  long long from = Nanoseconds(start);
  std::string name = "exec to main (shared libraries)";
  for (auto &[mark, at] : marks) {
    stages.push_back({name, (at - from) / 1e6});
    name = mark;
    from = at;
  }
  stages.push_back({"frame drawn to frame seen", (Nanoseconds(seen) - from) / 1e6});
  stagesOf[program].push_back(stages);
  if (libraries >= 0) librariesOf[program].push_back(libraries);
}

// The processor time the process has had so far, in seconds: all its
// threads', those that have ended included (Pango's font configuration
// thread and kivaro's loading threads end before the first frame, and a sum
// over the live threads would leave them out).
double ProcessorSeconds(pid_t pid) {
  clockid_t clock;
  timespec t;
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return t.tv_sec + t.tv_nsec / 1e9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintStages(const std::string &program, const char *title) {
  const std::vector<Stages> &runs = stagesOf[program];
  if (runs.empty()) return;
  printf("\n%s start-up by stage (median of %zu runs, ms):\n", title, runs.size());
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> times;
  for (const Stages &run : runs)
    for (auto &[name, ms] : run) {
      if (!times.count(name)) order.push_back(name);
      times[name].push_back(ms);
    }
  double total = 0;
  for (const std::string &name : order) {
    double ms = Median(times[name]);
    total += ms;
    printf("  %8.1f  %s\n", ms, name.c_str());
  }
  printf("  %8.1f  sum of the medians\n", total);
  std::vector<double> libs(librariesOf[program].begin(), librariesOf[program].end());
  if (!libs.empty()) printf("  shared libraries loaded at the first frame: %.0f\n", Median(libs));
  printf("  processor time (user + system) up to the first frame: %.1f ms\n",
         Median(cpuSeconds[program]) * 1e3);
}

long WindowPid(Window w) {
  static Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1)
    pid = *reinterpret_cast<long *>(data);
  if (data) XFree(data);
  return pid;
}

// A shared-memory image of one window size, reused from poll to poll: the
// display writes the window's pixels into it without sending them down the
// connection.  Polling a 4 MB window every millisecond with XGetImage kept
// the display (one thread, shared with the program being timed) busy
// copying and sending it the whole time between the window's mapping and
// its first frame.
struct ShmImage {
  XShmSegmentInfo segment{};
  XImage *image = nullptr;
};
std::map<std::pair<int, int>, ShmImage> shmImages;
bool useShm = false;

XImage *ShmImageOf(int width, int height) {
  ShmImage &s = shmImages[{width, height}];
  if (s.image) return s.image;
  Visual *visual = DefaultVisual(display, DefaultScreen(display));
  int depth = DefaultDepth(display, DefaultScreen(display));
  s.image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &s.segment, width, height);
  if (!s.image) return nullptr;
  s.segment.shmid = shmget(IPC_PRIVATE, s.image->bytes_per_line * height, IPC_CREAT | 0600);
  s.segment.shmaddr = s.image->data = static_cast<char *>(shmat(s.segment.shmid, nullptr, 0));
  s.segment.readOnly = False;
  XShmAttach(display, &s.segment);
  XSync(display, False);
  shmctl(s.segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  return s.image;
}

bool Dark(unsigned long p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100; }

// True when the window's picture holds a dark pixel (every other pixel of
// every other row looked at).
bool ShowsDarkPixel(Window w, int width, int height) {
  bool drawn = false;
  if (useShm) {
    XImage *image = ShmImageOf(width, height);
    if (!image || !XShmGetImage(display, w, image, 0, 0, AllPlanes)) return false;
    for (int y = 0; y < height && !drawn; y += 2) {
      const char *row = image->data + (size_t)y * image->bytes_per_line;
      for (int x = 0; x < width && !drawn; x += 2)
        drawn = Dark(image->bits_per_pixel == 32 ? reinterpret_cast<const uint32_t *>(row)[x]
                                                 : XGetPixel(image, x, y));
    }
    return drawn;
  }
  XImage *image = XGetImage(display, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  for (int y = 0; y < height && !drawn; y += 2)
    for (int x = 0; x < width && !drawn; x += 2) drawn = Dark(XGetPixel(image, x, y));
  XDestroyImage(image);
  return drawn;
}

// True when a viewable top-level window of the process shows a dark pixel.
bool FrameDrawn(pid_t pid) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  bool drawn = false;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) return false;
  for (unsigned int i = 0; i < n && !drawn; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    if (WindowPid(children[i]) != pid) continue;
    drawn = ShowsDarkPixel(children[i], a.width, a.height);
  }
  if (children) XFree(children);
  return drawn;
}

// Seconds from exec to the first frame of the program; -1 when none came
// within 30 seconds.  `label` keys its stages and processor time.
double TimeToFirstFrame(const std::string &label, const char *program,
                        const std::vector<const char *> &args, const std::string &folder) {
  std::string marksPath = folder + "/start-times";
  unlink(marksPath.c_str());
  std::vector<char *> argv = {const_cast<char *>(program)};
  for (const char *a : args) argv.push_back(const_cast<char *>(a));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      setenv(name, folder.c_str(), 1);
    setenv("KIVARO_START_TIMES", marksPath.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    execv(program, argv.data());
    _exit(127);
  }
  double seconds = -1;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (FrameDrawn(pid)) {
      auto seen = Clock::now();
      seconds = std::chrono::duration<double>(seen - start).count();
      ReadStages(label, marksPath, start, seen);
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFSIGNALED(status))
        fprintf(stderr, "%s ended by signal %d before its first frame\n", label.c_str(), WTERMSIG(status));
      else
        fprintf(stderr, "%s ended with status %d before its first frame\n", label.c_str(),
                WEXITSTATUS(status));
      return -1;
    }
    usleep(1000);
  }
  if (seconds >= 0) cpuSeconds[label].push_back(ProcessorSeconds(pid));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return seconds;
}

// KV_BENCH_KIVARO: another build of the program (an older one beside this
// one, to compare), started the same way.
const char *KivaroBin() {
  const char *other = getenv("KV_BENCH_KIVARO");
  return other && *other ? other : KV_KIVARO_BIN;
}

// The library the program starts with: the build tree's (help, fonts,
// pictures, welcome text) with the given full library's files laid over
// it, linked (or copied) into `folder`, as an installed program finds it.
// Without a full library kivaro starts from the build tree's alone, which
// has no dictionaries: it then shows a report over its first window.
std::string OverlayLibrary(const char *full, const std::string &folder) {
  namespace fs = std::filesystem;
  const fs::path to = fs::path(folder) / "KivaroTushuguan";
  for (const fs::path &from : {fs::path(KV_BUILD_TREE_LIBRARY_DIR), fs::path(full)}) {
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(from)) {
      const fs::path target = to / fs::relative(e.path(), from);
      std::error_code error;
      if (e.is_directory()) {
        fs::create_directories(target);
        continue;
      }
      fs::remove(target, error);
      fs::create_hard_link(e.path(), target, error);
      if (error) fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
    }
  }
  return to.string();
}

struct Program {
  std::string label, path;
  std::vector<const char *> args;
  std::vector<double> seconds;
};

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char **argv) {
  display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "first_frame_bench needs an X display (xvfb-run -a)\n");
    return 1;
  }
  // A window mapped but not yet painted shows the root window through it;
  // on a black root that would pass for a dark first frame.
  XSetWindowBackground(display, DefaultRootWindow(display),
                       WhitePixel(display, DefaultScreen(display)));
  XClearWindow(display, DefaultRootWindow(display));
  XSync(display, False);
  // KV_BENCH_POLL=xgetimage polls as the bench did before, through the
  // connection.
  const char *poll = getenv("KV_BENCH_POLL");
  useShm = XShmQueryExtension(display) && !(poll && strcmp(poll, "xgetimage") == 0);
  printf("frames looked for with %s\n", useShm ? "MIT-SHM" : "XGetImage");
  char pattern[] = "/tmp/first_frame_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  const char *library = argc > 1 ? argv[1] : getenv("KV_BENCH_LIBRARY");
  if (library && *library) {
    std::string overlay = OverlayLibrary(library, folder + "/library");
    setenv("KIVARO_DATA", overlay.c_str(), 1);
    printf("library: %s over the build tree's, in %s\n", library, overlay.c_str());
  } else {
    printf("library: the build tree's (no dictionaries; name a full library to start as a user does)\n");
  }
  const char *runsText = getenv("KV_BENCH_RUNS");
  const int runs = runsText && atoi(runsText) > 0 ? atoi(runsText) : 9;
  std::vector<Program> programs = {
      {"minimal GTK window", KV_MINIMAL_WINDOW_BIN, {}, {}},
      {"minimal GTK window with a menu bar and the welcome text", KV_MINIMAL_WINDOW_BIN, {"--text"}, {}},
      {"GTK window drawing kivaro's first frame", KV_MINIMAL_WINDOW_BIN, {"--same"}, {}},
      {"GTK window drawing kivaro's first frame, taking typing", KV_MINIMAL_WINDOW_BIN, {"--same-input"}, {}},
      {"kivaro", KivaroBin(), {}, {}},
  };
  const size_t kivaroAt = 4;
  // KV_BENCH_KIVARO_BEFORE: an older build started in the same rounds, so
  // that before and after share the machine's load.
  const char *before = getenv("KV_BENCH_KIVARO_BEFORE");
  if (before && *before) programs.push_back({"kivaro before", before, {}, {}});
  printf("load average before: %s\n", LoadAverage().c_str());
  // Rounds of one start of each program, the order turned each round, so
  // that a change in the machine's load falls on every program alike.
  for (int round = 0; round < runs; round++) {
    for (size_t k = 0; k < programs.size(); k++) {
      Program &p = programs[(k + round) % programs.size()];
      std::string home = folder + "/home";
      std::filesystem::remove_all(home);
      std::filesystem::create_directories(home);
      double seconds = TimeToFirstFrame(p.label, p.path.c_str(), p.args, home);
      if (seconds < 0) {
        fprintf(stderr, "%s drew no frame\n", p.label.c_str());
        return 1;
      }
      p.seconds.push_back(seconds);
    }
  }
  printf("load average after: %s\n", LoadAverage().c_str());
  printf("\n%d starts of each, taking turns; exec to the first frame seen (ms):\n", runs);
  for (Program &p : programs) {
    std::vector<double> s = p.seconds;
    std::sort(s.begin(), s.end());
    printf("  %-58s median %7.1f  min %7.1f  max %7.1f  processor time median %6.1f\n",
           p.label.c_str(), Median(s) * 1e3, s.front() * 1e3, s.back() * 1e3,
           Median(cpuSeconds[p.label]) * 1e3);
  }
  for (Program &p : programs) PrintStages(p.label, p.label.c_str());
  const Program &kivaro = programs[kivaroAt];
  for (const Program &other : programs) {
    if (&other == &kivaro) continue;
    printf("\nkivaro against the %s: time %.2fx, processor time %.2fx\n", other.label.c_str(),
           Median(kivaro.seconds) / Median(other.seconds),
           Median(cpuSeconds[kivaro.label]) / Median(cpuSeconds[other.label]));
  }
  std::filesystem::remove_all(folder);
  XCloseDisplay(display);
  return 0;
}
