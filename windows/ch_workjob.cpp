// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_workjob.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_instant.h"

// The job's lock: a ticket lock, so that it goes to the threads in the
// order they asked for it.  A plain mutex does not hand over on
// unlock-then-lock (the unlocking thread usually wins again), which would
// keep a waiting main thread out while the worker checkpoints in a loop.
struct WorkJobLock {
  std::mutex m;
  std::condition_variable cv;
  uint64_t next = 0;     // the next ticket to give out
  uint64_t serving = 0;  // the ticket that holds the lock
  bool ended = false;    // the worker has finished the job and let go of the lock
};

namespace {

std::atomic<int> waitingFlag{0};
// Read by any code that closes windows, which a job on the worker may run.
std::atomic<int> running{0};  // the main thread polls a threaded job
std::atomic<int> stopAskedByClose{0};  // a close asked for a stop meanwhile
int failNextThreadStart = 0;
long pollPauseMs = 100;
uint64_t jobsPolled = 0;  // threaded jobs run with the box
long startDelayMs = 0;

uint64_t TakeTicket(WorkJobLock *l) {
  std::lock_guard<std::mutex> g(l->m);
  return l->next++;
}

void WaitTurn(WorkJobLock *l, uint64_t ticket) {
  std::unique_lock<std::mutex> g(l->m);
  l->cv.wait(g, [&] { return l->serving == ticket; });
}

void Lock(WorkJobLock *l) { WaitTurn(l, TakeTicket(l)); }

// The worker's last release: the lock handed on and the end told in one
// move, so that a main thread pausing between polls wakes at once.
void UnlockEnded(WorkJobLock *l) {
  {
    std::lock_guard<std::mutex> g(l->m);
    l->serving++;
    l->ended = true;
  }
  l->cv.notify_all();
}

// The main thread's pause between polls: `ms` at most, over as soon as the
// worker has ended the job.  Answers whether it has.
bool PauseUnlessEnded(WorkJobLock *l, long ms) {
  std::unique_lock<std::mutex> g(l->m);
  return l->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return l->ended; });
}

void Unlock(WorkJobLock *l) {
  {
    std::lock_guard<std::mutex> g(l->m);
    l->serving++;
  }
  l->cv.notify_all();
}

// The worker steps aside and queues again in one move: were the ticket
// taken after the release, a descheduled worker could let the main thread
// through twice in a row.
void PassTurn(WorkJobLock *l) {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> g(l->m);
    l->serving++;
    ticket = l->next++;
  }
  l->cv.notify_all();
  WaitTurn(l, ticket);
}

// The main thread's lock: its ticket is taken before the waiting flag goes
// up, so a worker that sees the flag and locks again queues behind it.
void LockAsMain(WorkJobLock *l) {
  uint64_t ticket = TakeTicket(l);
  waitingFlag.store(1);
  WaitTurn(l, ticket);
}

void UpdateProgress(WorkJob *job) {
  if (job->updateFn) {
    job->updateFn(job);
    return;
  }
  job->progress = job->progressFn ? job->progressFn(job) : 0;
  if (job->adjustFn) job->adjustFn(job);
  job->shownProgress = job->progress;
  DialogProgressSet(job->shownProgress);
}

void RunHere(WorkJob *job) {
  job->threaded = 0;
  if (job->job) job->job(job);
  job->progress = 100;
  job->done = 1;
}

// Without a worker nobody would ever finish the job the poll waits for:
// it runs here, unthreaded, to its end.
void RunHereWithoutThread(WorkJob *job, int failed) {
  char detail[80];
  snprintf(detail, sizeof detail, "WorkJobStartThread: no worker thread (%d); job run unthreaded",
           failed);
  ErrLogEntry("Warning:", detail);
  RunHere(job);
}

}  // namespace

WorkJob *WorkJobInit(WorkJob *job, int threaded, void *userData) {
  if (!job) return nullptr;
  *job = WorkJob{};
  job->shownProgress = 101;
  job->userData = userData;
  if (threaded) {
    job->mutex = new (std::nothrow) WorkJobLock;
    job->threaded = job->mutex != nullptr;
  }
  return job;
}

void WorkJobDestroy(WorkJob *job) {
  if (!job) return;
  delete job->mutex;
  job->mutex = nullptr;
}

void WorkJobUnlock(WorkJob *job) {
  if (job && job->mutex) Unlock(job->mutex);
}

void WorkJobRelock(WorkJob *job) {
  if (job && job->mutex) Lock(job->mutex);
}

int WorkJobStoppedLocked(WorkJob *job) {
  if (!job) return 0;
  if (!job->mutex) return job->stopped != 0;
  Lock(job->mutex);
  int stopped = job->stopped != 0;
  Unlock(job->mutex);
  return stopped;
}

int WorkJobWaitingFlag(int op) {
  switch (op) {
    case OPT_CLEAR: waitingFlag.store(0); break;
    case OPT_SET: waitingFlag.store(1); break;
    case OPT_TOGGLE: waitingFlag.fetch_xor(1); break;
    default: break;
  }
  return waitingFlag.load();
}

int WorkJobShouldYield(WorkJob *job) {
  if (!job || !job->threaded) return 0;
  return job->done || job->stopped || waitingFlag.load();
}

int WorkJobCheckpoint(WorkJob *job) {
  if (!WorkJobShouldYield(job)) return 0;
  PassTurn(job->mutex);
  if (job->checkpointFn) job->checkpointFn(job);
  if (!job->stopped && !job->done) {
    job->progress = job->progressFn ? job->progressFn(job) : 0;
    return 0;
  }
  if (job->stopFn) job->stopFn(job);
  job->done = 1;
  return 1;
}

void *WorkJobThreadMain(void *data) {
  WorkJob *job = static_cast<WorkJob *>(data);
  if (startDelayMs > 0) TimeSleepMs(startDelayMs);
  Lock(job->mutex);
  if (job->job) job->job(job);
  job->progress = 100;
  job->done = 1;
  UnlockEnded(job->mutex);
  return nullptr;
}

int WorkJobInterrupted() {
  if (OsEscapeKeyDown()) return 1;
  DialogBeginJobEvent();
  OsDoOneEvent();
  return DialogResult() == DIALOG_KEY_CANCEL || stopAskedByClose;
}

namespace {

// The main thread's loop; with `pauseFirst` its first turn comes after a
// pause, not at once.
void Poll(WorkJob *job, bool pauseFirst) {
  if (!job || !job->threaded) return;
  // Events are dispatched only here while the worker lives, so this is
  // where a close must be turned into a stop.
  running = 1;
  jobsPolled++;
  stopAskedByClose = 0;
  DiscoBlockDrawing(OPT_SET);
  if (pauseFirst) PauseUnlessEnded(job->mutex, pollPauseMs);
  for (;;) {
    LockAsMain(job->mutex);
    DiscoBlockDrawing(OPT_CLEAR);
    // Tested under the lock: the worker writes these while it holds it.
    if (job->done || job->stopped) {
      DiscoBlockDrawing(OPT_SET);
      waitingFlag.store(0);
      Unlock(job->mutex);
      break;
    }
    UpdateProgress(job);
    int stop = WorkJobInterrupted() || OsEscapeKeyDown();
    DiscoBlockDrawing(OPT_SET);
    if (stop) job->stopped = 1;
    waitingFlag.store(0);
    Unlock(job->mutex);
    if (stop) break;
    PauseUnlessEnded(job->mutex, pollPauseMs);
  }
  DiscoBlockDrawing(OPT_CLEAR);
  running = 0;
}

}  // namespace

void WorkJobPoll(WorkJob *job) { Poll(job, false); }

KVStatus WorkJobStartThread(Vindo *vindo, const char *title, pthread_t *thread,
                            void *(*body)(void *), WorkJobOpenBoxProc openBox, WorkJob *job) {
  if (openBox) openBox(vindo, title);
  int failed = failNextThreadStart ? EAGAIN : 0;
  failNextThreadStart = 0;
  if (!failed) failed = pthread_create(thread, nullptr, body, job);
  if (!failed) return KV_OK;
  RunHereWithoutThread(job, failed);
  return KV_NOT_OK;
}

void RunWithProgress(void *userData, int threaded, const char *title, Vindo *vindo,
                     WorkJobProc job, WorkJobProgressProc progressFn, WorkJobProc stopFn,
                     WorkJobProc checkpointFn, WorkJobProc adjustFn) {
  WorkJob w;
  WorkJobInit(&w, threaded, userData);
  w.job = job;
  if (!w.threaded) {
    if (job) job(&w);
    WorkJobDestroy(&w);
    return;
  }
  w.progressFn = progressFn;
  w.stopFn = stopFn;
  w.checkpointFn = checkpointFn;
  w.adjustFn = adjustFn;
  int paused = InstantLookupPause(OPT_QUERY);
  if (!paused) InstantLookupPause(OPT_SET);
  pthread_t thread;
  if (WorkJobStartThread(vindo, title, &thread, WorkJobThreadMain, DialogProgressOpen, &w) ==
      KV_OK) {
    WorkJobPoll(&w);
    pthread_join(thread, nullptr);
  }
  w.done = 1;
  DialogRestore(0);
  if (!paused) InstantLookupPause(OPT_CLEAR);
  WorkJobDestroy(&w);
}

namespace {

// The worker kept from job to job.  `busy` is set by the main thread when it
// hands a job over and cleared by the worker once it has let go of it (the
// job's record, on the main thread's stack, may then go).
struct KeptWorker {
  std::mutex m;
  std::condition_variable cv;
  pthread_t thread{};
  bool alive = false;       // the thread was started and not yet joined
  bool quit = false;        // the program exits: the worker ends
  bool busy = false;
  WorkJob *next = nullptr;  // handed over, not yet taken
  uint64_t ticket = 0;      // the worker's place in the job's lock
  uint64_t runs = 0;
};

KeptWorker &Kept() {
  static KeptWorker kept;
  return kept;
}

void *KeptWorkerMain(void *) {
  KeptWorker &k = Kept();
  for (;;) {
    WorkJob *job;
    uint64_t ticket;
    {
      std::unique_lock<std::mutex> g(k.m);
      k.cv.wait(g, [&] { return k.quit || k.next; });
      if (!k.next) return nullptr;
      job = k.next;
      ticket = k.ticket;
      k.next = nullptr;
    }
    if (startDelayMs > 0) {
      // Tests: the main thread's turn first, as with a thread of its own.
      TimeSleepMs(startDelayMs);
      Lock(job->mutex);
    } else {
      WaitTurn(job->mutex, ticket);
    }
    if (job->job) job->job(job);
    job->progress = 100;
    job->done = 1;
    UnlockEnded(job->mutex);
    {
      std::lock_guard<std::mutex> g(k.m);
      k.busy = false;
      k.runs++;
    }
    k.cv.notify_all();
  }
}

// At exit: the idle worker is told to end and joined (its thread's memory
// goes with it).  One still busy (the program leaving from inside a job's
// turn) is left to the process's end rather than waited for.
void EndKeptWorker() {
  KeptWorker &k = Kept();
  bool join;
  {
    std::lock_guard<std::mutex> g(k.m);
    if (!k.alive) return;
    k.quit = true;
    join = !k.busy;
  }
  k.cv.notify_all();
  if (join) pthread_join(k.thread, nullptr);
  else pthread_detach(k.thread);
  std::lock_guard<std::mutex> g(k.m);
  k.alive = false;
}

// The kept worker, started at the first call; false when it is busy or
// cannot be started (`*failed` then holds the thread's error).
bool KeptWorkerFree(int *failed) {
  KeptWorker &k = Kept();
  *failed = 0;
  std::lock_guard<std::mutex> g(k.m);
  if (k.busy || k.quit) return false;
  if (k.alive) return true;
  *failed = failNextThreadStart ? EAGAIN : 0;
  failNextThreadStart = 0;
  if (!*failed) *failed = pthread_create(&k.thread, nullptr, KeptWorkerMain, nullptr);
  if (*failed) return false;
  static bool registered = false;
  if (!registered) registered = atexit(EndKeptWorker) == 0;
  k.alive = true;
  return true;
}

}  // namespace

KVStatus WorkJobRunKept(Vindo *vindo, const char *title, WorkJobOpenBoxProc openBox, WorkJob *job) {
  if (!job) return KV_ERR_PARAM;
  if (!job->threaded) {
    if (openBox) openBox(vindo, title);
    RunHere(job);
    return KV_OK;
  }
  int failed = 0;
  if (!KeptWorkerFree(&failed)) {
    if (failed) {
      // Asked for again at the next job.
      if (openBox) openBox(vindo, title);
      RunHereWithoutThread(job, failed);
      return KV_NOT_OK;
    }
    pthread_t thread;
    KVStatus started = WorkJobStartThread(vindo, title, &thread, WorkJobThreadMain, openBox, job);
    if (started != KV_OK) return started;
    WorkJobPoll(job);
    pthread_join(thread, nullptr);
    return KV_OK;
  }
  if (openBox) openBox(vindo, title);
  KeptWorker &k = Kept();
  {
    std::lock_guard<std::mutex> g(k.m);
    k.ticket = startDelayMs > 0 ? 0 : TakeTicket(job->mutex);
    k.next = job;
    k.busy = true;
  }
  k.cv.notify_all();
  Poll(job, true);
  std::unique_lock<std::mutex> g(k.m);
  k.cv.wait(g, [&] { return !k.busy; });
  return KV_OK;
}

uint64_t WorkJobKeptRuns() {
  KeptWorker &k = Kept();
  std::lock_guard<std::mutex> g(k.m);
  return k.runs;
}

int WorkJobKeptWorkerAlive() {
  KeptWorker &k = Kept();
  std::lock_guard<std::mutex> g(k.m);
  return k.alive;
}

void WAppendInterrupted(Wenjian *document) {
  if (!document) return;
  if (WjLength(document) > 0 && !WjEndsWithNewline(document)) WjAppendStr(document, "\n");
  WjAppendStr(document, "--Interrupted!\n");
}

int WorkJobRunning() { return running.load(); }

uint64_t WorkJobsPolled() { return jobsPolled; }

int WorkJobRefusesClose() {
  if (!running) return 0;
  stopAskedByClose = 1;
  return 1;
}

void WorkJobFailNextThreadStartForTest() { failNextThreadStart = 1; }
void WorkJobSetPollPauseForTest(long ms) { pollPauseMs = ms; }
void WorkJobSetStartDelayForTest(long ms) { startDelayMs = ms; }
