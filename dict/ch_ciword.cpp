#include "dict/ch_ciword.h"

// Answers "not available" until the word look-up is built.
KVStatus CiWriteEntryBySerial(Wenjian *, const char *, int, const DictHideFlags *) {
  return KV_NOT_OK;
}
