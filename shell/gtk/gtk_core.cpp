// SPDX-License-Identifier: GPL-3.0-or-later
// What the view hands the core, by window kind: the one place where the GTK
// backend calls into the core's event paths, drawing and window list.
#include <algorithm>
#include <cstring>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_skbox.h"
#include "textmodel/ch_w.h"
#include "windows/ch_caret.h"
#include "windows/ch_chooser.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_edit.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_scroll.h"
#include "windows/ch_sedit.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_track.h"
#include "windows/ch_vindo.h"

namespace {

constexpr uint32_t KEY_ESCAPE = 27;

// The core shows the windows it makes while running; the first one, made
// during start-up, goes on the screen once it holds its first texts.
void ShowCurrentWindow() {
  Qiang *qiang = QiangCurrent();
  if (!qiang || VVCount(qiang) == 0) return;
  GtkWidget *window = GtkShellToplevel(QiangOsWin(qiang));
  if (window && !gtk_widget_get_visible(window)) OsWinShow(QiangOsWin(qiang));
}

}  // namespace

// A key (or a character of input-method text): a progress box takes only
// Escape; everything else goes by the window's kind, then grab mode moves on.
void GtkCoreKey(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  if (ChooserIsOpen() && ChooserHandleEvent(event, 0) == KV_OK) return;
  if (DialogMode() == DIALOG_MODE_PROGRESS && kind != OSWIN_KIND_DIALOG) {
    if (KEGetKey(event) == KEY_ESCAPE) DialogCancel();
    return;
  }
  // A key the bar did not use (it has just closed) goes to the text.
  DispatchKivaroEvent(event, kind == OSWIN_KIND_CHOOSER ? OSWIN_KIND_DOCUMENT : kind);
  GrabModeAfterClick();
}

void GtkCoreMouseDown(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  // An open candidate chooser commits its candidate when the user clicks
  // anywhere but in its own bar.
  if (kind != OSWIN_KIND_CHOOSER && ChooserIsOpen()) ChooserHandleEvent(nullptr, 0);
  DispatchKivaroEvent(event, kind);
}

void GtkCoreMouseUp(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  (void)event;
  GrabModeAfterClick();
  EventDone();
}

void GtkCoreMouseDragged(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  (void)kind;
  MouseTrackerDispatch(event);
  EventDone();
}

void GtkCoreMouseMoved(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  DispatchKivaroEvent(event, kind);
}

void GtkCoreRightMouseDown(OsWin osWin, long kind, KivaroEvent *event) {
  (void)osWin;
  if (kind == OSWIN_KIND_DOCUMENT) HandleRightMouseDown(event);
}

// A wheel turn scrolls the sub-window under the pointer (else the window's
// current one) a line at a time; over the toolbar or under a dialog nothing.
void GtkCoreScroll(OsWin osWin, long kind, double x, double y, double deltaY) {
  if (kind != OSWIN_KIND_DOCUMENT || deltaY == 0 || DialogIsUp()) return;
  Qiang *qiang = QiangFromOsWin(osWin);
  Disco *disco = qiang ? QiangDisco(qiang) : nullptr;
  if (!disco || ShowPointInToolbar(disco, x, y)) return;
  Vindo *vindo = nullptr;
  if (x >= disco->textLeftX && x <= disco->textRightX && y >= 0) {
    int row = YRow(disco, y);
    if (row <= MaxTitlebarRow(disco)) vindo = VVAtRow(disco, row);
  }
  // The window's own current sub-window: the program's current one may lie
  // in another window.
  if (!vindo) vindo = QiangVCurrent(qiang);
  if (vindo) ScrollWheel(vindo, deltaY < 0 ? 1 : -1);
  EventDone();
}

void GtkCoreDraw(OsWin osWin, long kind, cairo_t *cr, const KVRect *dirty) {
  if (kind == OSWIN_KIND_DIALOG) {
    // The dialog draws itself whole (an edit field's strip alone when only
    // that changed, which it tells from its own invalidation).
    Disco *disco = osWin == DialogOsWin() ? DialogDisco() : nullptr;
    if (!disco) return;
    DiscoBeginDraw(disco, cr, nullptr);
    DialogDraw();
    DiscoEndDraw(disco);
    return;
  }
  if (kind == OSWIN_KIND_CHOOSER) {
    Disco *disco = osWin == ChooserPopup() ? ChooserDisco() : nullptr;
    if (!disco) return;
    DiscoBeginDraw(disco, cr, nullptr);
    ChooserDraw();
    DiscoEndDraw(disco);
    return;
  }
  if (kind == OSWIN_KIND_STROKING_BOX || kind == OSWIN_KIND_BRUSH_TOOL) {
    bool box = kind == OSWIN_KIND_STROKING_BOX;
    Disco *disco = box ? SkBoxDisco() : BrushToolDisco();
    if (!disco || disco->osWin != osWin) return;
    DiscoBeginDraw(disco, cr, dirty);
    if (box) SkBoxDraw();
    else BrushToolDraw();
    DiscoEndDraw(disco);
    return;
  }
  if (kind != OSWIN_KIND_DOCUMENT) return;
  Qiang *qiang = QiangFromOsWin(osWin);
  Disco *disco = qiang ? QiangDisco(qiang) : nullptr;
  if (!disco) return;
  DiscoBeginDraw(disco, cr, dirty);
  ShowDrawQiang(disco, dirty);
  DiscoEndDraw(disco);
}

namespace {

// The document whose text input-method text goes into: the current
// sub-window's of a document window (an edit-field dialog takes the keys
// of every window, and with them the input method's text).
Wenjian *TargetDocument(OsWin osWin, long kind) {
  if (kind != OSWIN_KIND_DOCUMENT || DialogEditing()) return nullptr;
  Qiang *qiang = QiangFromOsWin(osWin);
  Vindo *vindo = qiang ? QiangVCurrent(qiang) : nullptr;
  return vindo ? VVWenjian(vindo) : nullptr;
}

// The edit field that takes it: the dialog's active one.
SeditField *TargetField(long kind) {
  return kind == OSWIN_KIND_DOCUMENT || kind == OSWIN_KIND_DIALOG ? DialogEditField() : nullptr;
}

}  // namespace

bool GtkCoreSetMarkedText(OsWin osWin, long kind, const char *text, uint32_t caret) {
  uint32_t n = text ? static_cast<uint32_t>(strlen(text)) : 0;
  if (SeditField *field = TargetField(kind)) return SESetMarkedText(field, text, n, caret) == KV_OK;
  Wenjian *document = TargetDocument(osWin, kind);
  return document && EdSetMarkedText(document, text, n, caret) == KV_OK;
}

void GtkCoreRemoveMarkedText(OsWin osWin, long kind) {
  if (SeditField *field = TargetField(kind)) SERemoveMarkedText(field);
  else if (Wenjian *document = TargetDocument(osWin, kind)) EdRemoveMarkedText(document);
}

bool GtkCoreTakesTyping(OsWin osWin, long kind) {
  int mode = DialogMode();
  if (kind == OSWIN_KIND_DIALOG) return mode == DIALOG_MODE_EDIT && osWin == DialogOsWin();
  // An edit-field dialog takes the keys of every window.
  if (kind == OSWIN_KIND_DOCUMENT) return mode == DIALOG_MODE_NONE || mode == DIALOG_MODE_EDIT;
  return false;
}

// Where the caret of the window's current sub-window stands, as the caret
// is drawn, or the caret of the dialog's edit field: false when the window
// shows none (another window is current, a selection, the caret off screen).
bool GtkCoreCaretRect(OsWin osWin, long kind, GdkRectangle *rect) {
  if (kind == OSWIN_KIND_DIALOG) {
    KVRect r;
    if (osWin != DialogOsWin() || !SECaretRect(DialogEditField(), &r)) return false;
    rect->x = static_cast<int>(r.x);
    rect->y = static_cast<int>(r.y);
    rect->width = std::max(1, CaretGetWidth());
    rect->height = std::max(1, static_cast<int>(r.height));
    return true;
  }
  if (kind != OSWIN_KIND_DOCUMENT) return false;
  Qiang *qiang = QiangFromOsWin(osWin);
  double x = 0, y = 0;
  Disco *disco = qiang ? ShowCaretPosition(&x, &y) : nullptr;
  if (!disco || disco != QiangDisco(qiang)) return false;
  rect->x = static_cast<int>(x - 1);
  rect->y = static_cast<int>(y + 1);
  rect->width = std::max(1, CaretGetWidth());
  rect->height = std::max(1, static_cast<int>(disco->rowhi) - 2);
  return true;
}

// The close button: ShellWindowShouldClose (the last document window takes
// the program with it, after the same questions as Quit).
bool GtkCoreShouldClose(OsWin osWin, long kind) {
  bool close = ShellWindowShouldClose(osWin, kind);
  EventDone();
  return close;
}

// A document window's place and size become the remembered frame (saved
// with the preferences); the Stroking Box's never do.
void GtkCoreMoved(OsWin osWin, long kind) {
  if (kind == OSWIN_KIND_DOCUMENT && QiangFromOsWin(osWin)) ShowRememberWindowFrame(osWin);
}

void GtkCoreResized(OsWin osWin, long kind) {
  if (kind == OSWIN_KIND_STROKING_BOX) SkBoxResized(osWin);
  if (kind == OSWIN_KIND_BRUSH_TOOL) BrushToolResized(osWin);
  if (kind != OSWIN_KIND_DOCUMENT) return;
  Qiang *qiang = QiangFromOsWin(osWin);
  if (!qiang) return;
  ShowRememberWindowFrame(osWin);
  ShowLayoutQiang(QiangDisco(qiang));
  ShowFitTitlebars(QiangDisco(qiang));
  // What lies under a pointer that did not move has changed with the
  // layout: the next tick looks at it again (the pane, the cursor).
  KERecheckMouseFlag(OPT_SET);
  EventDone();
}

void GtkCoreActivated(OsWin osWin, long kind, bool active) {
  if (kind != OSWIN_KIND_DOCUMENT) return;
  Qiang *qiang = QiangFromOsWin(osWin);
  if (!qiang) return;
  if (active && DialogIsUp()) {
    // The dialog stays in front of the window it belongs to.
    if (GtkWidget *dialog = GtkShellToplevel(DialogOsWin())) gtk_window_present(GTK_WINDOW(dialog));
    return;
  }
  if (active) QiangSetCurrent(qiang);
  QiangIsMain(qiang, active ? OPT_SET : OPT_CLEAR);
  OsWinInvalidate(osWin);
}

void GtkCoreAppActive(bool active) {
  if (!active) {
    AppActiveFlag(OPT_CLEAR);
    return;
  }
  ClipFromOS();
  AppActiveFlag(OPT_SET);
  GtkCoreEnsureWindow();
}

void GtkCoreLaunched() {
  GtkShellStartMark("QiangOpenInitialWindow");
  QiangOpenInitialWindow();
  GtkShellStartMark("QiangEnsureWindow");
  QiangEnsureWindow();
  GtkShellStartMark("AutoRecoveryOpen");
  AutoRecoveryOpen();
  ClipWindowAtLaunch();
  GtkShellStartMark("ShowCurrentWindow");
  ShowCurrentWindow();
}

void GtkCoreEnsureWindow() {
  QiangEnsureWindow();
  ShowCurrentWindow();
}


void GtkCoreOpenFile(const char *path) {
  OpenFileFromOs(nullptr, path);
  ShowCurrentWindow();
}
