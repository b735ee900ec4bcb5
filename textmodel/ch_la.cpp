/*
 * Creates, frees and resets the table of display-row starts; a reset leaves one valid entry, never
 * none.
 */
#include "textmodel/ch_la.h"

#include "core/ch_err.h"
#include "textmodel/ch_w.h"

LineArray *LACreate() {
  LineArray *table = MemNewRecord<LineArray>();
  if (!table) {
    SorryNoMemory(LA_NO_MEMORY_SITE);
    return nullptr;
  }
  table->count = 1;  // offsets[0], topLine and lastBreak are already 0
  return table;
}

void LAFree(LineArray *table) {
  if (!table) return;
  KV_CHECK_OR_RETURN_VOID(table);
  MemFreeRecord(table);
}

void LAInitAt(LineArray *table, uint32_t offset) {
  KV_CHECK_OR_RETURN_VOID(table);
  table->head = 0;
  table->count = 1;
  table->topRow = 0;
  table->offsets[0] = offset;
}

void LAReset(LineArray *table) {
  KV_CHECK_OR_RETURN_VOID(table);
  // LAInitAt leaves topLine alone for callers that start elsewhere, so it is cleared separately
  // here.
  LAInitAt(table, 0);
  table->topLine = 0;
}

void LAResetOf(Wenjian *document) {
  LineArray *table = WjLineArray(document);
  if (table) LAReset(table);
}
