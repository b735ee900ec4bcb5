#include "dict/ch_eng.h"

// Stand-in until the English look-ups land; weak, so their definition
// replaces it.
__attribute__((weak)) KVStatus EngFormatBySerial(Wenjian *, const char *, int, const DictHideFlags *) {
  return KV_NOT_OK;
}
