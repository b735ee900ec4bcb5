// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown of the core.
//
// KivaroInitialize runs, in this order: seed the random generator, the
// record codec's self-test (fatal "KivaroInitialize: dbRec"), the block
// file, the index-tree buffer pool, the first top-level window record (fatal
// "QN"), the standard options and the preferences file, the data library,
// the dictionaries' identity check, the Big5 and GBK tables, the display,
// the system clipboard, and a check of the clock.  KivaroTerminate undoes
// it: the auto-recovery file, the preferences file, the brush tool, the
// candidate chooser, the Stroking Box, the clipboard, the HTTP client, the
// tree pool, the block file and the character description store.
#pragma once

// The first year the clock may show without a warning.
constexpr int KV_CLOCK_YEAR_MIN = 2016;

void KivaroInitialize(const char *applicationFolder);
// For a shell that draws a first window, called before KivaroInitialize:
// the Big5 and GBK tables are then left to their first use, and
// KivaroFirstFrameDrawn, which the shell calls once the first window is
// drawn (on the main thread, outside the drawing), loads them if no use
// has and reports what a load could not read or build.  Without it
// KivaroInitialize loads the tables itself.
void InitTablesAfterFirstFrame();
void KivaroFirstFrameDrawn();
// Runs at most once per process; a second call returns at once.
void KivaroTerminate();
// The shutdown under the name the window-close path and the block-pool
// report use.
void QuitNow();

// ---- test seam -----------------------------------------------------------------------------
// Called with each step's name ("DbRecSelfTest", "BlwckInitialize", ...)
// just before the step runs.  For the two steps that can fail fatally
// ("DbRecSelfTest", "QiangNew") an answer of 0 stands for the step failing.
// NULL: no observer.
typedef int (*InitStepObserver)(const char *step);
void InitSetStepObserver(InitStepObserver observer);
// Allows KivaroTerminate to run again (tests only).
void InitResetForTest();
