#include "dict/ch_ciword.h"

// Stand-in until the word look-up lands; weak, so its definition replaces it.
__attribute__((weak)) KVStatus CiWriteEntryBySerial(Wenjian *, const char *, int, const DictHideFlags *) {
  return KV_NOT_OK;
}
