#include "windows/ch_toolbar.h"

#include "core/ch_color.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_qiang.h"

void ToolbarLayout(Disco *) {}

void ToolbarDraw(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q) return;
  DiscoFillRect(disco, QiangToolbarRect(q), ColorGetToolbar());
}
