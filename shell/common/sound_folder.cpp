// SPDX-License-Identifier: GPL-3.0-or-later
// The sound folder of the data library, the same for every backend.
#include <cstdio>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/os.h"

KVStatus OsFindSoundFolder(char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  buffer[0] = 0;
  char library[KV_PATH_MAX];
  if (GetKivaroPath(library, sizeof library, PATH_LIBRARY) != KV_OK) return KV_NOT_OK;
  int n = snprintf(buffer, size, "%sSounds/", library);
  if (n < 0 || (size_t)n >= size || !KVIsDirectory(buffer)) {
    buffer[0] = 0;
    return KV_NOT_OK;
  }
  return KV_OK;
}
