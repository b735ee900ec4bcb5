// Start-up time of the program: from exec to the first drawn frame, for
// kivaro and for a minimal GTK 3 window program (first_frame_window) on the
// same X display.
//
//   xvfb-run -a ./first_frame_bench       (build with -DKV_BUILD_BENCH=ON)
//
// A frame counts as drawn once the program's top-level window (found by its
// _NET_WM_PID) is viewable and holds a dark pixel: kivaro's toolbar and text,
// the yardstick's black area.  Each run starts the program afresh with its
// own home, configuration and runtime folders and ends it with SIGTERM.
// Target: kivaro's median at most 1.5 times the minimal program's.
//
// After the runs, each program's start-up is broken down by stage (medians
// over its runs, from the stage marks both write where KIVARO_START_TIMES
// points): from exec to main (loading the shared libraries), each step up to
// the first frame drawn, and from there to the frame seen on the display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The processor time the process's threads have had so far (their
// schedstat run times), in seconds.
double ProcessorSeconds(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  if (DIR *d = opendir(tasks.c_str())) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
      long long ns = 0;
      if (in >> ns) total += ns / 1e9;
    }
    closedir(d);
  }
  return total;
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
    XImage *image = XGetImage(display, children[i], 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) continue;
    for (int y = 0; y < a.height && !drawn; y += 2)
      for (int x = 0; x < a.width && !drawn; x += 2) {
        unsigned long p = XGetPixel(image, x, y);
        drawn = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100;
      }
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return drawn;
}

// Seconds from exec to the first frame of the program; -1 when none came
// within 30 seconds.
double TimeToFirstFrame(const char *program, const std::string &folder) {
  std::string marksPath = folder + "/start-times";
  unlink(marksPath.c_str());
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"})
      setenv(name, folder.c_str(), 1);
    setenv("KIVARO_START_TIMES", marksPath.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    execl(program, program, static_cast<char *>(nullptr));
    _exit(127);
  }
  double seconds = -1;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (FrameDrawn(pid)) {
      auto seen = Clock::now();
      seconds = std::chrono::duration<double>(seen - start).count();
      ReadStages(program, marksPath, start, seen);
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    usleep(1000);
  }
  if (seconds >= 0) cpuSeconds[program].push_back(ProcessorSeconds(pid));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return seconds;
}

void Run(benchmark::State &state, const char *program) {
  char pattern[] = "/tmp/first_frame_XXXXXX";
  if (!display || !mkdtemp(pattern)) {
    state.SkipWithError("needs an X display and a temporary folder");
    return;
  }
  for (auto _ : state) {
    double seconds = TimeToFirstFrame(program, pattern);
    if (seconds < 0) {
      state.SkipWithError("no frame was drawn");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::string remove = std::string("rm -rf ") + pattern;
  if (system(remove.c_str()) != 0) fprintf(stderr, "could not remove %s\n", pattern);
}

// KV_BENCH_KIVARO: another build of the program (an older one beside this
// one, to compare), started the same way.
const char *KivaroBin() {
  const char *other = getenv("KV_BENCH_KIVARO");
  return other && *other ? other : KV_KIVARO_BIN;
}

void BM_Kivaro(benchmark::State &state) { Run(state, KivaroBin()); }
void BM_MinimalGtkWindow(benchmark::State &state) { Run(state, KV_MINIMAL_WINDOW_BIN); }

// One start per iteration; the median of nine is the figure to compare.
BENCHMARK(BM_MinimalGtkWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kivaro)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char **argv) {
  display = XOpenDisplay(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintStages(KV_MINIMAL_WINDOW_BIN, "minimal GTK window");
  PrintStages(KivaroBin(), "kivaro");
  double minimal = Median(cpuSeconds[KV_MINIMAL_WINDOW_BIN]), kivaro = Median(cpuSeconds[KivaroBin()]);
  if (minimal > 0) printf("\nprocessor time, kivaro against the minimal window: %.2fx\n", kivaro / minimal);
  if (display) XCloseDisplay(display);
  return 0;
}
