#include "windows/ch_click.h"

KVStatus TypeToFind(Wenjian *, uint32_t) { return KV_NOT_OK; }
