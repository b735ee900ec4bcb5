// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_workjob.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_instant.h"
#include "windows/tests/vv_fixture.h"

namespace {

// A job's view of the test: what it counted and saw, written by whichever
// thread holds the job's lock.
struct Probe {
  int checkpoints = 0;    // checkpointFn calls (worker, at yielding checkpoints)
  int mainTurns = 0;      // adjustFn calls (main thread, once per poll)
  int stops = 0;          // stopFn calls
  int endedByStop = 0;
  int showCount = -1;     // the box's OsWinShow count when the job ended
  bool boxShown = false;
  bool blockedWhileRunning = false;
  bool pausedWhileRunning = false;
  bool ranOnMain = false;
  uint32_t progress = 0;  // what progressFn answers
  Wenjian *text = nullptr;
  pthread_t mainThread{};
};

Probe *P(WorkJob *job) { return static_cast<Probe *>(job->userData); }

uint32_t ProgressOf(WorkJob *job) { return P(job)->progress; }
void CountCheckpoint(WorkJob *job) { P(job)->checkpoints++; }
void CountMainTurn(WorkJob *job) { P(job)->mainTurns++; }
void CountStop(WorkJob *job) { P(job)->stops++; }

void NoteBox(Probe *p) {
  if (const HeadlessWindow *w = HeadlessWindowGet(DialogOsWin())) p->showCount = w->showCount;
}

class WorkJobTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    WorkJobSetPollPauseForTest(2);
    probe_.mainThread = pthread_self();
  }
  void TearDown() override {
    WorkJobSetPollPauseForTest(100);
    BlockStoreTest::TearDown();
  }
  void Run(WorkJobProc job, int threaded = 1) {
    RunWithProgress(&probe_, threaded, "Working", nullptr, job, ProgressOf, CountStop,
                    CountCheckpoint, CountMainTurn);
  }
  Probe probe_;
};

// Checkpoints until `turns` more main-thread polls have happened, or the
// job is stopped.
void RunForTurns(WorkJob *job, int turns) {
  Probe *p = P(job);
  turns += p->mainTurns;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (p->mainTurns < turns && std::chrono::steady_clock::now() < until) {
    if (WorkJobCheckpoint(job)) {
      p->endedByStop = 1;
      return;
    }
  }
}

TEST_F(WorkJobTest, ShortJobNeverShowsItsBox) {
  HeadlessSetClockMs(50000);
  probe_.progress = 50;
  Run([](WorkJob *job) {
    RunForTurns(job, 3);
    HeadlessAdvanceClockMs(999);  // still within the box's delay
    RunForTurns(job, 6);
    NoteBox(P(job));
    P(job)->blockedWhileRunning = DiscoBlockDrawing(OPT_QUERY);
    P(job)->pausedWhileRunning = InstantLookupPause(OPT_QUERY);
  });
  EXPECT_EQ(probe_.showCount, 0);
  EXPECT_TRUE(probe_.blockedWhileRunning);
  EXPECT_TRUE(probe_.pausedWhileRunning);
  EXPECT_FALSE(DiscoBlockDrawing(OPT_QUERY));
  EXPECT_FALSE(InstantLookupPause(OPT_QUERY));
  EXPECT_FALSE(DialogIsUp());
}

TEST_F(WorkJobTest, UnknownProgressNeverShowsTheBox) {
  HeadlessSetClockMs(50000);
  probe_.progress = DIALOG_PROGRESS_UNKNOWN;
  Run([](WorkJob *job) {
    HeadlessAdvanceClockMs(5000);
    RunForTurns(job, 4);
    NoteBox(P(job));
  });
  EXPECT_EQ(probe_.showCount, 0);
}

TEST_F(WorkJobTest, KnownProgressAfterASecondShowsTheBox) {
  HeadlessSetClockMs(50000);
  probe_.progress = 40;
  Run([](WorkJob *job) {
    HeadlessAdvanceClockMs(1500);
    RunForTurns(job, 2);
    NoteBox(P(job));
    P(job)->boxShown = !DialogProgressPending();
  });
  EXPECT_EQ(probe_.showCount, 1);
  EXPECT_TRUE(probe_.boxShown);
  EXPECT_FALSE(DialogIsUp());  // closed after the join
}

// The worker yields exactly when the main thread waits, and the main thread
// gets in at every poll however tight the worker's loop.
TEST_F(WorkJobTest, TightLoopLetsTheMainThreadInAtEveryPoll) {
  Run([](WorkJob *job) {
    int before = P(job)->mainTurns;  // polls before the worker began
    RunForTurns(job, 25);
    P(job)->mainTurns -= before;
  });
  EXPECT_EQ(probe_.mainTurns, 25);
  EXPECT_EQ(probe_.checkpoints, 25);
  EXPECT_EQ(probe_.stops, 0);
}

// The main thread pauses between polls, but a job's end wakes it: a pause
// far longer than the job is not sat out.
TEST_F(WorkJobTest, TheJobsEndWakesThePausingMainThread) {
  WorkJobSetPollPauseForTest(10000);
  WorkJobSetStartDelayForTest(20);  // the first poll comes before the job
  static std::chrono::steady_clock::time_point ended;
  auto started = std::chrono::steady_clock::now();
  Run([](WorkJob *job) {
    P(job)->checkpoints = 1;
    ended = std::chrono::steady_clock::now();
  });
  auto handled = std::chrono::steady_clock::now();
  WorkJobSetStartDelayForTest(0);
  EXPECT_EQ(probe_.checkpoints, 1);
  EXPECT_GE(probe_.mainTurns, 1);  // the main thread did poll, and pause, first
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(handled - ended).count(), 5000)
      << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(handled - started).count()
      << " ms";
}

TEST_F(WorkJobTest, EscapeStopsTheJobAtItsNextCheckpoint) {
  probe_.text = WjNew();
  ASSERT_NE(probe_.text, nullptr);
  WjAppendStr(probe_.text, "result 1");
  HeadlessPostEvent([] { DialogCancel(); });  // the user's Escape
  Run([](WorkJob *job) {
    RunForTurns(job, 1000);
    if (P(job)->endedByStop) WAppendInterrupted(P(job)->text);
  });
  EXPECT_EQ(probe_.endedByStop, 1);
  EXPECT_EQ(probe_.stops, 1);
  EXPECT_EQ(WjContents(probe_.text), "result 1\n--Interrupted!\n");
  WjFree(probe_.text);
}

TEST_F(WorkJobTest, InterruptedLineKeepsAnEndingNewline) {
  Wenjian *w = WjNew();
  WjAppendStr(w, "a\n");
  WAppendInterrupted(w);
  EXPECT_EQ(WjContents(w), "a\n--Interrupted!\n");
  WjFree(w);
}

TEST_F(WorkJobTest, FailedThreadStartRunsTheJobHereToItsEnd) {
  WorkJobFailNextThreadStartForTest();
  Run([](WorkJob *job) {
    P(job)->ranOnMain = pthread_equal(pthread_self(), P(job)->mainThread);
    // Unthreaded now: checkpoints neither yield nor stop.
    for (int i = 0; i < 100; i++) EXPECT_EQ(WorkJobCheckpoint(job), 0);
    P(job)->endedByStop = 0;
  });
  EXPECT_TRUE(probe_.ranOnMain);
  EXPECT_EQ(probe_.checkpoints, 0);
  EXPECT_FALSE(DialogIsUp());
  EXPECT_FALSE(InstantLookupPause(OPT_QUERY));
}

TEST_F(WorkJobTest, UnthreadedJobRunsDirectlyWithoutABox) {
  Run(
      [](WorkJob *job) {
        P(job)->ranOnMain = pthread_equal(pthread_self(), P(job)->mainThread);
        EXPECT_FALSE(WorkJobShouldYield(job));
        EXPECT_EQ(WorkJobCheckpoint(job), 0);
        EXPECT_FALSE(DialogIsUp());
      },
      0);
  EXPECT_TRUE(probe_.ranOnMain);
  EXPECT_EQ(probe_.mainTurns, 0);
  EXPECT_EQ(WorkJobShouldYield(nullptr), 0);
}

TEST_F(WorkJobTest, ACloseWhileTheJobRunsOnlyStopsIt) {
  int refused = -1;
  HeadlessPostEvent([&refused] { refused = WorkJobRefusesClose(); });
  Run([](WorkJob *job) { RunForTurns(job, 1000); });
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(probe_.endedByStop, 1);
  EXPECT_EQ(probe_.stops, 1);
  EXPECT_EQ(WorkJobRefusesClose(), 0);  // joined: closes go ahead again
}

// What a job on the kept worker saw.
struct KeptProbe {
  pthread_t thread{};
  bool ran = false;
  int turns = 0;  // main-thread turns (updateFn)
  bool innerStarted = false;
  KeptProbe *inner = nullptr;  // a job started from this one's turn
};

KeptProbe *K(WorkJob *job) { return static_cast<KeptProbe *>(job->userData); }

void RunKept(KeptProbe *probe, WorkJobProc proc) {
  WorkJob job;
  WorkJobInit(&job, 1, probe);
  job.job = proc;
  job.updateFn = [](WorkJob *j) {
    KeptProbe *p = K(j);
    p->turns++;
    if (p->inner && !p->innerStarted) {
      p->innerStarted = true;
      RunKept(p->inner, [](WorkJob *inner) {
        K(inner)->thread = pthread_self();
        K(inner)->ran = true;
      });
    }
  };
  EXPECT_EQ(WorkJobRunKept(nullptr, "Working", nullptr, &job), KV_OK);
  WorkJobDestroy(&job);
}

// A short job that checkpoints as a search does after each batch: 20 ms.
void NoteKept(WorkJob *job) {
  K(job)->thread = pthread_self();
  K(job)->ran = true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < until) WorkJobCheckpoint(job);
}

// Jobs that follow one another run on one worker kept between them, and a
// short one ends before the main thread takes a turn (which would stop it
// at its next checkpoint): the first turn comes only after a pause, which
// the job's end cuts short.
TEST_F(WorkJobTest, KeptWorkerRunsJobAfterJobWithoutATurnForAShortOne) {
  WorkJobSetPollPauseForTest(10000);
  uint64_t runs = WorkJobKeptRuns();
  KeptProbe a, b;
  auto started = std::chrono::steady_clock::now();
  RunKept(&a, NoteKept);
  RunKept(&b, NoteKept);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(a.ran);
  EXPECT_TRUE(b.ran);
  EXPECT_LT(took.count(), 5000) << "the pause was sat out";
  EXPECT_EQ(a.turns, 0);
  EXPECT_EQ(b.turns, 0);
  EXPECT_FALSE(pthread_equal(a.thread, probe_.mainThread));
  EXPECT_TRUE(pthread_equal(a.thread, b.thread)) << "the worker was kept";
  EXPECT_EQ(WorkJobKeptRuns(), runs + 2);
  EXPECT_TRUE(WorkJobKeptWorkerAlive());
  EXPECT_FALSE(DiscoBlockDrawing(OPT_QUERY));
}

// A job started from a main-thread turn of a job on the kept worker (the
// worker busy) runs on a thread of its own; both end.
TEST_F(WorkJobTest, AJobStartedWhileTheKeptWorkerIsBusyGetsAThreadOfItsOwn) {
  KeptProbe outer, inner;
  outer.inner = &inner;
  RunKept(&outer, [](WorkJob *job) {
    NoteKept(job);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!K(job)->inner->ran && std::chrono::steady_clock::now() < until) WorkJobCheckpoint(job);
  });
  EXPECT_TRUE(outer.ran);
  EXPECT_TRUE(inner.ran);
  EXPECT_FALSE(pthread_equal(inner.thread, outer.thread));
  EXPECT_FALSE(pthread_equal(inner.thread, probe_.mainThread));
}

}  // namespace

// ---- closing the window a job writes into ------------------------------------------------------

namespace {

struct Writer {
  Vindo *vindo;
  int closes = 0;
  KVStatus closeAnswer = KV_OK;
  int endedByStop = 0;
};

class WorkJobCloseTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    WorkJobSetPollPauseForTest(2);
  }
  void TearDown() override {
    WorkJobSetPollPauseForTest(100);
    WindowListTest::TearDown();
  }
};

TEST_F(WorkJobCloseTest, ClosingTheWindowAJobWritesIntoOnlyStopsTheJob) {
  QiangNew();
  Writer writer;
  writer.vindo = Open(0, "results");
  ASSERT_NE(writer.vindo, nullptr);
  // The user closes the sub-window while the job runs.
  HeadlessPostEvent([&writer] {
    writer.closeAnswer = VVCloseAsking(writer.vindo, 1, 1);
    writer.closes++;
  });
  RunWithProgress(
      &writer, 1, "Writing", writer.vindo,
      [](WorkJob *job) {
        Writer *w = static_cast<Writer *>(job->userData);
        // Writes until the close stops it, however late the main thread
        // gets to the posted close (one core), with a deadline.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
          WjAppendStr(VVWenjian(w->vindo), "line\n");
          if (WorkJobCheckpoint(job)) {
            w->endedByStop = 1;
            WAppendInterrupted(VVWenjian(w->vindo));
            return;
          }
        }
      },
      nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(writer.closes, 1);
  EXPECT_EQ(writer.closeAnswer, KV_ERR_CANCELED);
  EXPECT_EQ(writer.endedByStop, 1);
  ASSERT_TRUE(VVExists(writer.vindo));
  std::string text = WjContents(VVWenjian(writer.vindo));
  EXPECT_EQ(text.substr(text.size() - 20), "line\n--Interrupted!\n");
  // Joined: closes go ahead again.
  EXPECT_EQ(VVCloseAsking(writer.vindo, 1, 1), KV_OK);
  EXPECT_FALSE(VVExists(writer.vindo));
}

}  // namespace
