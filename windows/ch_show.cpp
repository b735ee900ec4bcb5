#include "windows/ch_show.h"
#include "shell/os.h"

#include <string>

#include "core/ch_opt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

// Nothing to set up until window layout and fonts are built.
void ShowInitialize() {}

double ShowLineLeft(Disco *disco, Wenjian *document, uint32_t offset) {
  double left = disco->textLeftX;
  if (offset > 0 && document && WjIsList(document, OPT_QUERY) && !WjAfterNewline(document, offset))
    left += FontBaseline(disco);
  return left;
}

static int drawingAllNow = 0;

int ShowDrawingAllNow(int op) { return OptFlagOp(&drawingAllNow, op); }

// Minimal until window layout and drawing land: the title lists the
// sub-windows' titles, and redraw requests go to the whole sub-window.
void ShowSetQiangTitle(Qiang *qiang) {
  std::string title;
  for (Vindo *v = QiangVFirst(qiang); v; v = v->next) {
    if (!title.empty()) title += "; ";
    title += WjTitle(v->wenjian);
    if (title.size() > 200) break;
  }
  title = title.empty() ? "Kivaro" : title + " - Kivaro";
  OsWinSetTitle(QiangOsWin(qiang), title.c_str());
}

void ShowLayoutQiang(Disco *disco) { (void)disco; }

void ShowInvalidateW(Wenjian *document) {
  Vindo *v = document ? WjVindo(document) : nullptr;
  if (!v || !VVExists(v)) return;
  KVRect rect;
  VVRect(&rect, v);
  OsWinInvalidateRect(QiangOsWin(VVQiang(v)), &rect);
}

int ShowPointInContent(Disco *disco, double x, double y) {
  if (!disco) return 0;
  return x >= disco->areaLeftX && x <= disco->areaRightX && y >= 0 &&
         y < OsWinContentHeight(disco->osWin);
}

int ShowPointInToolbar(Disco *disco, double x, double y) {
  Qiang *q = disco ? disco->qiang : nullptr;
  if (!q || !QiangToolbarFlag(q, OPT_QUERY)) return 0;
  const KVRect *r = QiangToolbarRect(q);
  return r && x >= r->x && x <= r->x + r->width && y >= r->y && y <= r->y + r->height;
}

void ResizeInstantLookup(KivaroEvent *, Disco *, double, double) {}

void ShowRedrawAll() {
  Qiang *current = QiangCurrent();
  if (current) OsWinInvalidate(QiangOsWin(current));
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    if (q != current) OsWinInvalidate(QiangOsWin(q));
}

void ShowRedrawAllNow() { ShowRedrawAll(); }

Disco *ShowCaretPosition(double *, double *) { return nullptr; }

void ShowSetTextSize(KivaroEvent *, int) {}
void ShowTextSmaller(KivaroEvent *) {}
void ShowTextBigger(KivaroEvent *) {}
