#include "windows/ch_show.h"

#include "core/ch_opt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"

// Stand-in until window layout lands: nothing to set up yet.  Weak, so the
// module's own definition replaces it.
__attribute__((weak)) void ShowInitialize() {}

double ShowLineLeft(Disco *disco, Wenjian *document, uint32_t offset) {
  double left = disco->textLeftX;
  if (offset > 0 && document && WjIsList(document, OPT_QUERY) && !WjAfterNewline(document, offset))
    left += FontBaseline(disco);
  return left;
}

static int drawingAllNow = 0;

int ShowDrawingAllNow(int op) { return OptFlagOp(&drawingAllNow, op); }
