#include "windows/ch_qiang.h"

// No window list yet: the program has no Qiang.

Qiang *QiangCurrent() { return nullptr; }

Qiang *QiangHidden() { return nullptr; }

Disco *QiangDisco(Qiang *) { return nullptr; }

int VVCount(Qiang *) { return 0; }

// The placeholder start-up asks for: a record of its own so that start-up
// can tell it from a failure.  Never entered in a list, never drawn.
struct Qiang {
  uint32_t magic;
};

Qiang *QiangNew() {
  static Qiang placeholder = {KV_MAGIC};
  return &placeholder;
}
