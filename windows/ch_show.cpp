#include "windows/ch_show.h"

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
