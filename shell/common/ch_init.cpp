// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/common/ch_init.h"
#include "shell/common/ch_layers.h"

#include <cstdlib>
#include <ctime>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_time.h"
#include "core/os.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_zientry.h"
#include "documents/ch_codec.h"
#include "documents/ch_open.h"
#include "documents/ch_xform.h"
#include "extras/ch_http.h"
#include "lookup/ch_recent.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_skbox.h"
#include "strokes/ch_bincdl.h"
#include "textmodel/ch_b.h"
#include "windows/ch_chooser.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_markel.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_tool.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Runs the core's start-up and shutdown as fixed sequences, announcing steps by name to an
// optional observer. KivaroInitialize stops at the first fatal failure and leaves the later steps
// undone. The Big5 and GBK tables can take a second path: a flag raised before start-up defers
// them, and the first-frame call loads what is still owed and lowers the flag. Shutdown has a
// guard flag of its own, so repeated calls do nothing.
InitStepObserver observer = nullptr;
bool terminated = false;
bool tablesAfterFirstFrame = false;

// Tells the observer; false when it stands for a failure of the step.
bool Step(const char *name) { return observer ? observer(name) != 0 : true; }

// Every module that keeps options of its own binds its keys before the
// built-in values are written as the standard options, so that restoring
// them reaches every module, and before the preferences file is read, so
// that each value lands with its owner at once.
void BindOptionOwners() {
  CodecBindPreferences();
  MtcBindPreferences();
  ToolBindOptions();
  RecentFileBindPreferences();
  SkBoxBindPreferences();
  BrushToolBindPreferences();
  FontBindPreferences();
  RecentWordsBindOption();
  ZidianOrderBindPreferences();
  ShowBindPreferences();
}

// Each of the two warnings hands the reporter its own static variable, so they are tracked
// separately.
void CheckClock() {
  static int stopNoClock = 0, stopOldYear = 0;
  Step("CheckClock");
  struct tm local;
  int64_t now = OsClockSeconds();
  if (now < 0 || KVLocalTime(static_cast<time_t>(now), &local) != KV_OK) {
    ReportWarning("Warning: unable to get date and time.", &stopNoClock);
    return;
  }
  // tm_year counts from 1900: 115 gives 2015 and warns, 116 gives 2016 and passes.
  int year = local.tm_year + 1900;
  if (year < KV_CLOCK_YEAR_MIN) {
    char line[100];
    snprintf(line, sizeof line, "Warning: this computer says the year is %d!", year);
    ReportWarningText(line, "Suggestion: set the correct date and time.", &stopOldYear);
  }
}

}  // namespace

void KivaroInitialize(const char *applicationFolder) {
  KivaroInstallLayers();
  Step("srand");
  srand(static_cast<unsigned>(time(nullptr)));
  // The observer's answer is kept and tested after the real self-test, so the test runs even when
  // a failure is being simulated.
  bool codecOk = Step("DbRecSelfTest");
  if (DbRecSelfTest() != KV_OK || !codecOk) {
    FatalError("KivaroInitialize: dbRec", __FILE__, __LINE__);
    // Even if FatalError comes back, no later step runs on a failed codec.
    return;
  }
  Step("BlwckInitialize");
  BlwckInitialize();
  Step("TreeInitialize");
  TreeInitialize();
  bool windowOk = Step("QiangNew");
  if (!QiangNew() || !windowOk) {
    FatalError("QN", __FILE__, __LINE__);
    return;
  }
  BindOptionOwners();
  Step("RememberStandardOptions");
  RememberStandardOptions();
  Step("InitializePath");
  InitializePath(applicationFolder);
  // Read while the rest starts; the first drawing that needs it waits.
  Step("FontLoadStrokedAhead");
  FontLoadStrokedAhead();
  Step("ConfirmDictionaryIsUsable");
  ConfirmDictionaryIsUsable();
  UUInstallFillers();
  MarkupSetButtonGlyphPainter(MarkupStrokeButtonPainter);
  Step("LoadBig5GbkTables");
  // InitTablesAfterFirstFrame has to be called before this point to have the load deferred.
  if (tablesAfterFirstFrame)
    LoadBig5GbkTablesOnFirstUse();
  else
    LoadBig5GbkTables();
  Step("ShowInitialize");
  ShowInitialize();
  Step("ClipFromOS");
  ClipFromOS();
  CheckClock();
}

void InitTablesAfterFirstFrame() { tablesAfterFirstFrame = true; }

void KivaroFirstFrameDrawn() {
  if (!tablesAfterFirstFrame) return;
  // Lowered before the load, so later frames return at the test above.
  tablesAfterFirstFrame = false;
  LoadBig5GbkTablesIfOwed();
}

void KivaroTerminate() {
  if (terminated) return;
  // Set before the work, so a call made from inside a step below returns at once.
  terminated = true;
  Step("AutoRecoveryRemove");
  AutoRecoveryRemove();
  Step("SavePreferences");
  // Saved while the brush tool and the Stroking Box, which bind preferences of their own, still
  // exist.
  SavePreferences();
  Step("BrushToolDestroy");
  BrushToolDestroy();
  Step("ChooserTerminate");
  ChooserTerminate();
  Step("SkBoxDestroy");
  SkBoxDestroy();
  Step("ClipToOS");
  ClipToOS();
  Step("HttpCleanup");
  HttpCleanup();
  Step("TreeTerminate");
  // The tree pool goes before the block file, the reverse of start-up.
  TreeTerminate();
  Step("BlwckTerminate");
  BlwckTerminate();
  Step("UnloadBinCdl");
  UnloadBinCdl();
}

void QuitNow() { KivaroTerminate(); }

void InitSetStepObserver(InitStepObserver o) { observer = o; }

// Lowers only the shutdown guard; the observer and the table flag keep their values.
void InitResetForTest() { terminated = false; }
