#include "windows/ch_show.h"

#include "core/ch_opt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"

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
