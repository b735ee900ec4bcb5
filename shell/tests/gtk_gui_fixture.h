// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the GUI tests of the GTK backend: GTK started once per process
// on the test's X display (Xvfb), windows closed after each case, a record
// of every event the view made, and real input through XTest.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"
#include "windows/ch_event.h"

// Until the X server has handled everything sent so far and every event it
// made, and every source then due, has been dispatched: the main loop is
// turned until it found nothing to do three times, `pauseMs` apart.  Free
// of the fixture, for programs started in child processes too.
void GtkSettle(int pauseMs = 5);

// How the next file panel is answered with GtkAnswerFilePanel as the
// shell's answerer (GtkShellAnswerPanels(GtkAnswerFilePanel, &answer)):
// a save panel gets the folder and name (each when not empty), an open
// panel selects folder/name; the format menu's index is set (-1: left as
// it is); then the panel is accepted once it names a file, or cancelled.
// What the panel showed is kept.
struct PanelAnswer {
  std::string folder, name;
  int format = -1;
  bool accept = true;
  // Seen in the panel.
  std::string shownName;
  int shownFormat = -2;
  int panels = 0;
};
void GtkAnswerFilePanel(GtkWidget *panel, void *answer);

// The printer of that name chosen in a print dialog's list (any tree view
// inside `root` that holds it), as a click on its row chooses it; whether
// a list held it.
bool GtkSelectPrinter(GtkWidget *root, const char *name);

class GtkGuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the main loop until `done` answers true or `ms` have passed;
  // answers `done()` at the end.  The default is a bound for a failure, not
  // a wait: GUI tests run beside CPU-bound ones, on a loaded machine a window
  // may take seconds to come up.
  static bool PumpUntil(const std::function<bool()> &done, int ms = 10000);
  // Runs the main loop for `ms` milliseconds.
  static void Pump(int ms);
  // Shows the window and waits until it is on the screen and drawn.
  static void ShowAndWait(OsWin osWin);
  // The content's real top-left corner on the screen.
  static void ScreenOrigin(OsWin osWin, int *x, int *y);

  // Keys and clicks (XTest) with the pointer over the window's content.
  static void Key(OsWin osWin, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
  static void Click(OsWin osWin, double x, double y, int button = 1);
  // Real pointer input (XTest): moves, presses and releases.
  static void PointerTo(int screenX, int screenY);
  static void PointerButton(int button, bool press);

  // GTK's criticals and warnings (and those of the libraries under it) fail
  // the case; a warning holding `text` is allowed for the rest of the case
  // (what a case does to the whole process, such as a file size limit, may
  // reach GTK's own files too).
  static void AllowReported(const std::string &text);

  // The events the view made since the case began (or the last Clear).
  const std::vector<KivaroEvent> &Events() const { return events_; }
  std::vector<KivaroEvent> EventsOfKind(int kind) const;
  void ClearEvents() { events_.clear(); }
  // Called with each event as it is made (after it is recorded).
  std::function<void(KivaroEvent *)> onEvent;

  std::vector<OsWin> windows;  // closed after the case

  // A fresh folder (/tmp/<prefix>XXXXXX) that stands for HOME, the XDG
  // folders and auto-recovery; removed after the case.  Called before
  // GtkGuiTest::SetUp, GLib takes these folders for its own too.
  static std::string UseFreshHome(const char *prefix);
  // Starts the core and waits until its first window is on the screen.
  // Reports about the build tree's data library are dropped, and another
  // report's box is answered once it has been up two seconds (a dialog the
  // case opens itself is left to the case).  The
  // first window (the current one when the core was started before in
  // this process).
  static OsWin StartCoreAnsweringReports();

 private:
  static void Observe(const KivaroEvent *event, long kind, void *data);
  std::vector<KivaroEvent> events_;
};
