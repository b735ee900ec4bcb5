#include "dict/ch_eng.h"

// Answers "not available" until the English look-ups are built.
KVStatus EngFormatBySerial(Wenjian *, const char *, int, const DictHideFlags *) {
  return KV_NOT_OK;
}
