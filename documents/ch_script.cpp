// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_script.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/os.h"
#include "documents/ch_codec.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

// Runs the user's script over a text and reads what it prints into the job's output.
// RunScriptCommand finds the script, copies it into a private folder, hands RunScriptJob to
// RunWithProgress and removes the temporary files afterwards. RunScriptJob writes the source text
// to a file, spawns the interpreter on files instead of pipes, polls until it ends, and then loads
// its output. Both work on one ScriptState, which the callbacks reach through the work job's
// userData. Failures are written as lines into the output text.
extern char **environ;

namespace {

// Five minutes. The message divides by 1000, so this limit is reported as 300 seconds.
constexpr uint32_t kStandardLimitMs = 300000;
constexpr int kErrorLines = 20;
constexpr int kUtf8Format = 3;
uint32_t limitForTest = 0;

// Lives on RunScriptCommand's stack, so it must outlast the work job. An empty path means there is
// nothing to remove.
struct ScriptState {
  MtcJob *job = nullptr;
  const char *interpreter = "perl";  // the program spawned
  const char *language = "Perl";
  std::string scriptName;            // "kivaro-mtc.pl" or ".py", for the reports
  std::string folder;                        // private (0700), holds the files below
  std::string script, input, output, error;  // temporary files
  // 10 once the input is written, 90 when the script has ended well, 100 after its output is read.
  // It stands still while the script runs, since nothing tells how far that has got.
  uint32_t progress = 0;
};

// A new private folder (mode 0700) in the temporary folder: the script's
// copy and its files lie there, so nothing another user can write sits
// beside the script the interpreter runs.
bool MakeFolder(ScriptState *s) {
  char dir[KV_PATH_MAX];
  OsGetTempDir(dir, sizeof dir);
  // Joined without a separator, so this counts on dir ending in a slash.
  std::string pattern = std::string(dir) + "kivaro-mtc-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return false;
  s->folder = buffer.data();
  return true;
}

// A new private temporary file in the script's folder; its path in *path
// (empty on failure).
int MakeTemp(const ScriptState *s, const char *suffix, std::string *path) {
  std::string pattern = s->folder + "/kivaro-mtc-XXXXXX" + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // The suffix length tells mkstemps where the X's end: with ".txt" they are the six characters
  // before the last four.
  int fd = mkstemps(buffer.data(), static_cast<int>(strlen(suffix)));
  *path = fd >= 0 ? buffer.data() : "";
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// The files go before the folder, because rmdir removes only an empty one.
void RemoveTemps(ScriptState *s) {
  for (std::string *path : {&s->script, &s->input, &s->output, &s->error})
    if (!path->empty()) {
      unlink(path->c_str());
      path->clear();
    }
  if (!s->folder.empty()) {
    rmdir(s->folder.c_str());
    s->folder.clear();
  }
}

void Line(MtcJob *job, const std::string &text) {
  WjSeekEndAll(job->output);
  WjEndLine(job->output);
  WjAppendStr(job->output, text.c_str());
  WjAppendStr(job->output, "\n");
}

// The user's script, from the preferences folder, else the data library.
FILE *OpenScript(ScriptState *s) {
  // Each name is tried in both places before the next, so a Perl script in the data library wins
  // over a Python one in the preferences folder.
  for (const char *name : {"kivaro-mtc.pl", "kivaro-mtc.py"}) {
    FILE *f = OsOpenPreferencesFile(name, "rb");
    if (!f) f = PathOpenFile(PATH_LIBRARY, name, "rb", nullptr, 0);
    if (f) {
      s->scriptName = name;
      bool perl = name[strlen(name) - 1] == 'l';
      s->interpreter = perl ? "perl" : "python3";
      s->language = perl ? "Perl" : "Python";
      return f;
    }
  }
  return nullptr;
}

// A short write counts as failure, and ferror tells a read error from the end of the file.
bool CopyInto(FILE *from, int fd) {
  char chunk[8192];
  size_t got;
  bool ok = true;
  while (ok && (got = fread(chunk, 1, sizeof chunk, from)) > 0) ok = write(fd, chunk, got) == static_cast<ssize_t>(got);
  return ok && !ferror(from);
}

// Gives an empty string when the file can't be opened, so the caller then adds no line.
std::string FirstLines(const std::string &path, int lines) {
  std::string text;
  if (FILE *f = KVOpenRegularFile(path.c_str(), "rb")) {
    int c, seen = 0;
    while (seen < lines && (c = fgetc(f)) != EOF) {
      text += static_cast<char>(c);
      if (c == '\n') seen++;
    }
    fclose(f);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// WNOHANG gives 0 while the child still runs. Once this has returned true the child is collected
// and must not be waited for again.
bool Reaped(pid_t pid, int *status) { return waitpid(pid, status, WNOHANG) == pid; }

// Ends the group: SIGTERM, a moment's grace, then SIGKILL.
void EndGroup(pid_t pid, int *status) {
  // A negative pid addresses the whole group, whose id is the child's pid because it was spawned
  // with process group 0.
  kill(-pid, SIGTERM);
  // 50 rounds of 20 ms give the script about a second to end by itself.
  for (int i = 0; i < 50; i++) {
    if (Reaped(pid, status)) {
      kill(-pid, SIGKILL);  // what the script started may still run
      return;
    }
    usleep(20000);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, status, 0);
}

void RunScriptJob(WorkJob *w) {
  ScriptState *s = static_cast<ScriptState *>(w->userData);
  MtcJob *job = s->job;
  // The text, as UTF-8, into the input file.
  int in = MakeTemp(s, ".txt", &s->input);
  if (in < 0) {
    Line(job, "Can't create a temporary file: " + std::string(strerror(errno)));
    return;
  }
  std::string bytes;
  WjSeek(job->source, job->start);
  // Written in pieces of 65536 bytes with a checkpoint after each: 150000 bytes go out as 65536,
  // 65536 and 18928.
  for (job->current = job->start; job->current < job->end;) {
    int c = WjGetc(job->source);
    if (c < 0) break;
    bytes += static_cast<char>(c);
    job->current++;
    if (bytes.size() >= 65536 || job->current >= job->end) {
      if (write(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) break;
      bytes.clear();
      if (WorkJobCheckpoint(w)) {
        close(in);
        return;
      }
    }
  }
  close(in);
  s->progress = 10;
  if (WorkJobCheckpoint(w)) return;

  // Opened anew because the descriptor used for writing stood at the end; this one starts at the
  // first byte.
  int inFd = open(s->input.c_str(), O_RDONLY | O_CLOEXEC);
  int outFd = MakeTemp(s, ".out", &s->output);
  int errFd = MakeTemp(s, ".err", &s->error);
  if (inFd < 0 || outFd < 0 || errFd < 0) {
    Line(job, "Can't create a temporary file: " + std::string(strerror(errno)));
    for (int fd : {inFd, outFd, errFd})
      if (fd >= 0) close(fd);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // File actions run in the order added, so this must follow the dup2 calls, whose source
  // descriptors it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  // A spawned program inherits the signal mask and ignored signals. Both are reset so that, among
  // others, EndGroup's SIGTERM arrives as usual.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without these flags the mask, defaults and group set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char> program(s->interpreter, s->interpreter + strlen(s->interpreter) + 1);
  std::vector<char> scriptPath(s->script.begin(), s->script.end());
  scriptPath.push_back('\0');
  // Python isolated (-I): neither the script's folder nor the current one,
  // nor PYTHON* settings, reach its module path.  Perl has no "." in @INC
  // unless PERL_USE_UNSAFE_INC asks for it, so that is left out.
  char isolated[] = "-I";
  // The spare null leaves room for the extra Python argument while keeping the list terminated.
  char *argv[] = {program.data(), scriptPath.data(), nullptr, nullptr};
  // The second letter tells the interpreters apart: 'e' in perl, 'y' in python3.
  if (s->interpreter[1] != 'e') {
    argv[1] = isolated;
    argv[2] = scriptPath.data();
  }
  std::vector<char *> environment;
  for (char **e = environ; e && *e; e++)
    if (strncmp(*e, "PERL_USE_UNSAFE_INC=", 20) != 0) environment.push_back(*e);
  environment.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH for the interpreter, and returns the error number itself, hence
  // strerror(spawned) below.
  int spawned = posix_spawnp(&pid, s->interpreter, &actions, &attributes, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(inFd);
  close(outFd);
  close(errFd);
  if (spawned != 0) {
    Line(job, std::string("Can't run ") + s->interpreter + ": " + strerror(spawned) + " (is " + s->language +
                  " installed?)");
    return;
  }

  // Wait, passing checkpoints; Escape or the time limit ends the group.
  uint32_t limit = limitForTest ? limitForTest : kStandardLimitMs;
  auto started = std::chrono::steady_clock::now();
  int status = 0;
  bool timedOut = false;
  for (;;) {
    // Asked before the clock, so a script that has already ended is not reported as timed out.
    if (Reaped(pid, &status)) break;
    if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(limit)) {
      timedOut = true;
      EndGroup(pid, &status);
      break;
    }
    if (WorkJobCheckpoint(w)) {
      EndGroup(pid, &status);
      return;
    }
    usleep(10000);
  }
  kill(-pid, SIGKILL);  // nothing the script left behind keeps running
  if (timedOut) {
    char text[200];
    snprintf(text, sizeof text, "%s did not finish within %u seconds and was stopped.", s->scriptName.c_str(),
             static_cast<unsigned>(limit / 1000));
    Line(job, text);
    return;
  }
  // Tested first, as a process ended by a signal has no exit status.
  if (WIFSIGNALED(status)) {
    char text[200];
    snprintf(text, sizeof text, "%s was stopped by signal %d", s->scriptName.c_str(), WTERMSIG(status));
    Line(job, text);
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    char text[200];
    snprintf(text, sizeof text, "%s exited with status %d", s->scriptName.c_str(), WEXITSTATUS(status));
    Line(job, text);
    // The script's error output is shown only here, after a nonzero exit, and cut to its first 20
    // lines.
    std::string errors = FirstLines(s->error, kErrorLines);
    if (!errors.empty()) Line(job, errors);
    return;
  }
  s->progress = 90;
  if (WorkJobCheckpoint(w)) return;
  FILE *f = fopen(s->output.c_str(), "rb");
  if (!f) {
    Line(job, "Can't open file: " + s->output);
    return;
  }
  int result = ReadFileIntoText(job->output, f, kUtf8Format, 0, 0, nullptr, 1);
  fclose(f);
  if (result != READ_FINISHED && result != READ_CANCELED) Line(job, "Can't read the script's output.");
  s->progress = 100;
}

uint32_t Progress(WorkJob *w) { return static_cast<ScriptState *>(w->userData)->progress; }
void Stopped(WorkJob *w) { WAppendInterrupted(static_cast<ScriptState *>(w->userData)->job->output); }

}  // namespace

void ScriptSetTimeLimitForTest(uint32_t milliseconds) { limitForTest = milliseconds; }

void RunScriptCommand(MtcJob *job) {
  if (!job || !job->source || !job->output) return;
  ScriptState s;
  s.job = job;
  FILE *script = OpenScript(&s);
  if (!script) {
    Line(job, "Can't open script");
    Line(job, "kivaro-mtc.pl");
    Line(job, "or");
    Line(job, "kivaro-mtc.py");
    Line(job, "(looked for in the preferences folder and in the data library folder)");
    ShowInvalidateW(job->output);
    return;
  }
  // The script is run from a private copy, so no path of ours reaches the
  // interpreter but the copy's own.
  int fd = MakeFolder(&s) ? MakeTemp(&s, s.scriptName.substr(s.scriptName.size() - 3).c_str(), &s.script) : -1;
  bool copied = fd >= 0 && CopyInto(script, fd);
  fclose(script);
  if (fd >= 0) close(fd);
  if (!copied) {
    Line(job, "Can't create a temporary file: " + std::string(strerror(errno)));
    RemoveTemps(&s);
    ShowInvalidateW(job->output);
    return;
  }
  const char *message = s.interpreter[1] == 'e' ? "Running perl script..." : "Running Python script...";
  // The files are removed right after this call, so the job must be over when it returns.
  RunWithProgress(&s, 1, message, nullptr, RunScriptJob, Progress, Stopped, nullptr, nullptr);
  RemoveTemps(&s);
  ShowInvalidateW(job->output);
}
