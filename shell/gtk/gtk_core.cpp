// What the view hands the core, by window kind: the one place where the GTK
// backend calls into the core's event paths and drawing.
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "shell/gtk/gtk_shell.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"

void GtkCoreKey(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  (void)event;
}

void GtkCoreMouseDown(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  (void)event;
}

void GtkCoreMouseUp(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  (void)event;
}

void GtkCoreMouseMoved(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  (void)event;
}

void GtkCoreRightMouseDown(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  (void)event;
}

void GtkCoreScroll(OsWin osWin, long kind, double x, double y, double deltaY) {
  (void)osWin;
  (void)kind;
  (void)x;
  (void)y;
  (void)deltaY;
}

void GtkCoreDraw(OsWin osWin, long kind, cairo_t *cr, const KVRect *dirty) {
  (void)osWin;
  (void)kind;
  (void)cr;
  (void)dirty;
}

Twxt *GtkCoreTargetText(OsWin osWin, long kind) {
  (void)osWin;
  (void)kind;
  return nullptr;
}

bool GtkCoreShouldClose(OsWin osWin, long kind) {
  (void)osWin;
  (void)kind;
  return true;
}

void GtkCoreMoved(OsWin osWin, long kind) {
  (void)osWin;
  (void)kind;
}

void GtkCoreResized(OsWin osWin, long kind) {
  (void)osWin;
  (void)kind;
}

void GtkCoreActivated(OsWin osWin, long kind, bool active) {
  (void)osWin;
  (void)kind;
  (void)active;
}

void GtkCoreAppActive(bool active) { (void)active; }

void GtkCoreLaunched() {}

void GtkCoreEnsureWindow() {}

bool GtkCoreQuitAll() { return true; }

void GtkCoreOpenFile(const char *path) { (void)path; }
