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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

Display *display = nullptr;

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
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"})
      setenv(name, folder.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    execl(program, program, static_cast<char *>(nullptr));
    _exit(127);
  }
  double seconds = -1;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (FrameDrawn(pid)) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    usleep(1000);
  }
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

void BM_Kivaro(benchmark::State &state) { Run(state, KV_KIVARO_BIN); }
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
  if (display) XCloseDisplay(display);
  return 0;
}
