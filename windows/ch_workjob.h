// SPDX-License-Identifier: GPL-3.0-or-later
// Long jobs: work run either directly on the main thread, or on one worker
// thread while the main thread keeps the windows alive, shows a progress box
// and lets the user stop the job.
//
// The worker and the main thread never run program code at the same time.
// The worker holds the job's lock from the first instruction of the job to
// its end and gives it up only at a checkpoint (WorkJobCheckpoint), and only
// while the main thread has raised the waiting flag.  The lock hands over
// in arrival order, so a worker that unlocks and locks again at once always
// lets a waiting main thread in first: the main thread gets its turn at the
// first checkpoint after it asks, however tight the worker's loop.
//
// While the worker may run, drawing is blocked (DiscoBlockDrawing) and the
// Instant Look-up pane is paused for the whole job.  Until the job is joined
// a request to close a window only stops the job (WorkJobRefusesClose).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "core/ch_err.h"

struct Vindo;
struct Wenjian;
struct WorkJob;
struct WorkJobLock;

typedef void (*WorkJobProc)(WorkJob *job);
typedef uint32_t (*WorkJobProgressProc)(WorkJob *job);

// Zero-filled by WorkJobInit; lives on the caller's stack, or as the first
// member of a search job's own record.
struct WorkJob {
  WorkJobLock *mutex;      // made only when threaded
  uint32_t progress;       // 0..100, or 12345 for unknown; 100 at the end
  uint32_t shownProgress;  // last value handed to the box; starts at 101
  int threaded;
  int stopped;             // the user stopped the job
  int done;                // the job has finished
  void *userData;
  WorkJobProc job;                 // the work
  WorkJobProgressProc progressFn;  // may be NULL (0 is used)
  WorkJobProc stopFn;        // once, on the worker, at the checkpoint that ends a stopped job
  WorkJobProc checkpointFn;  // on the worker at every yielding checkpoint
  WorkJobProc adjustFn;      // on the main thread after progressFn; may change progress
  WorkJobProc updateFn;      // instead of the progress box (search jobs)
};

// Zero-fills the job, sets threaded, shownProgress 101 and the user data,
// and makes the lock when threaded (a job whose lock cannot be made runs
// unthreaded).  Answers the job.
WorkJob *WorkJobInit(WorkJob *job, int threaded, void *userData);
void WorkJobDestroy(WorkJob *job);

// Runs a job to its end: directly when not threaded; else on a worker with
// the progress box over the Vindo, polling on the main thread.
void RunWithProgress(void *userData, int threaded, const char *title, Vindo *vindo,
                     WorkJobProc job, WorkJobProgressProc progressFn, WorkJobProc stopFn,
                     WorkJobProc checkpointFn, WorkJobProc adjustFn);

// Opens the box (openBox(vindo, title)) and starts the thread body on the
// job.  KV_NOT_OK when the thread could not be started: the failure is
// logged and the job has then already run to its end on the calling thread.
typedef void (*WorkJobOpenBoxProc)(Vindo *vindo, const char *title);
KVStatus WorkJobStartThread(Vindo *vindo, const char *title, pthread_t *thread,
                            void *(*body)(void *), WorkJobOpenBoxProc openBox, WorkJob *job);
// The worker thread's body (job: the WorkJob).
void *WorkJobThreadMain(void *job);
// Runs a threaded job to its end on the worker kept for jobs that follow
// one another (searches): made at the first job, it waits for the next
// between jobs and is ended and joined when the program exits.  The box is
// opened first (openBox(vindo, title)); the worker has the job's lock
// before the main thread polls, and the main thread's first turn comes
// only after one pause (cut short by the job's end), so a short job runs
// without a turn in its way.  While the kept worker is busy (a job started
// from a turn of another) the job gets a thread of its own.  KV_NOT_OK
// when no thread could be had: the job has then run on the calling thread.
KVStatus WorkJobRunKept(Vindo *vindo, const char *title, WorkJobOpenBoxProc openBox, WorkJob *job);
// How many jobs the kept worker has run, and whether it is running now
// (tests: a job after another reuses it).
uint64_t WorkJobKeptRuns();
int WorkJobKeptWorkerAlive();
// Main-thread loop until the job is done or stopped: a turn (the box
// updated, one event handled) at most every 100 ms while the worker runs;
// the worker's end cuts the pause after a turn short.
void WorkJobPoll(WorkJob *job);
// Called by the job's code at convenient points: 1 when the job must end
// now (it was stopped), else 0.  Costs one test while nobody waits.
int WorkJobCheckpoint(WorkJob *job);
// The job's lock given up and taken again around work that blocks outside
// the job's data (a network transfer); nothing for a job without a lock.
void WorkJobUnlock(WorkJob *job);
void WorkJobRelock(WorkJob *job);
// 1 when the user stopped the job, read under the job's lock when it has one
// and the caller does not hold it.
int WorkJobStoppedLocked(WorkJob *job);
// 1 when the job is threaded and is done, stopped, or the main thread waits.
int WorkJobShouldYield(WorkJob *job);
// Flag protocol on the main-thread-waiting flag (atomic).
int WorkJobWaitingFlag(int op);
// Lets the main thread handle one pending event with the dialog in mode 3;
// 1 when the user asked to stop.
int WorkJobInterrupted();
// Ends the text with a newline and appends "--Interrupted!\n".
void WAppendInterrupted(Wenjian *document);

// 1 while the main thread polls a threaded job (the only time events are
// handled while a worker lives).  A window close
// asked meanwhile stops the job instead: the caller closes nothing.
int WorkJobRunning();
int WorkJobRefusesClose();
// How many threaded jobs have run with the progress box so far.
uint64_t WorkJobsPolled();

// Tests: the next thread start fails as if the system refused it.
void WorkJobFailNextThreadStartForTest();
// Tests: the poll's pause between turns (default 100 ms).
void WorkJobSetPollPauseForTest(long ms);
// Tests: the worker waits this long before it starts (default 0), so the
// main thread's first poll turn comes before the job's end (the kept
// worker then queues for the job's lock behind the main thread).
void WorkJobSetStartDelayForTest(long ms);
