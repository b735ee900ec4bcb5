#include "core/ch_fileutil.h"

#include <sys/stat.h>

#include <cstring>

const char *KVPathLastComponent(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int KVIsFile(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int KVIsFolder(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
