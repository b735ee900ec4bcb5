#include "core/ch_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "shell/os.h"

namespace {

const char *const kSubfolders[10] = {nullptr, "K4DB",     "Help",       "Text",
                                     "Fonts", "K4DB",     "Pictures",   "Flashcards",
                                     nullptr, "Grades"};
const char kLibraryName[] = "KivaroTushuguan";

bool pathInitialized = false;
char *appFolder = nullptr;
char *libraryPath = nullptr;

bool recoveryFailed = false;
char recoveryFolder[KV_PATH_MAX];
char *recoveryPath = nullptr;

void CopyBounded(char *dst, size_t size, const char *src) {
  if (size == 0) return;
  snprintf(dst, size, "%s", src);
}

void AppendBounded(char *dst, size_t size, const char *src) {
  size_t used = strnlen(dst, size);
  if (used + 1 >= size) return;
  snprintf(dst + used, size - used, "%s", src);
}

}  // namespace

void InitializePath(const char *applicationFolder) {
  if (pathInitialized) return;
  pathInitialized = true;
  appFolder = MemStrDup(applicationFolder ? applicationFolder : "");
  if (!appFolder) {
    FatalError("No memory for theExePath", __FILE__, __LINE__);
    return;
  }
  char found[KV_PATH_MAX];
  found[0] = 0;
  if (OsFindTushuguan(found, sizeof found, appFolder) != KV_OK) return;
  size_t n = strlen(found);
  char *copy = (n > 0 && n <= KV_LIBRARY_PATH_MAX) ? MemStrDup(found) : nullptr;
  if (n > 0 && n <= KV_LIBRARY_PATH_MAX && !copy) ReportErrorText("Allocation failed for Tushuguan");
  if (!copy) {
    FatalError("InitializePath SetTushuguan", __FILE__, __LINE__);
    return;
  }
  MemFreeIfAny(libraryPath);
  libraryPath = copy;
  // The user dictionary folder is set up by the dictionary layer once it is
  // told the library is known (InitializeXdic).
}

KVStatus GetKivaroPath(char *buffer, size_t size, int kind) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  if (kind == PATH_APP && appFolder && appFolder[0]) {
    CopyBounded(buffer, size, appFolder);
    return KV_OK;
  }
  if (!libraryPath || !libraryPath[0]) return KV_NOT_OK;
  CopyBounded(buffer, size, libraryPath);
  if (kind >= 1 && kind <= 9 && kSubfolders[kind]) {
    if (buffer[strlen(buffer) - 1] != '/') AppendBounded(buffer, size, "/");
    AppendBounded(buffer, size, kSubfolders[kind]);
    AppendBounded(buffer, size, "/");
  } else {
    if (kind != PATH_LIBRARY && kind != PATH_APP) {
      static int stop = 0;
      ReportWarning("GetKivaroPath p=NULL", &stop);
    }
    size_t n = strlen(buffer);
    if (n == 0 || buffer[n - 1] != '/') AppendBounded(buffer, size, "/");
  }
  return KV_OK;
}

FILE *PathOpenFile(int kind, const char *name, const char *mode, char *buffer, size_t size) {
  char own[KV_PATH_MAX];
  if (!buffer) {
    buffer = own;
    size = sizeof own;
  }
  if (!name || !mode || size == 0 || GetKivaroPath(buffer, size, kind) != KV_OK) return nullptr;
  size_t used = strlen(buffer);
  if (used + strlen(name) + 1 > size) return nullptr;
  AppendBounded(buffer, size, name);
  return fopen(buffer, mode);
}

int PathFileExists(const char *name, int kind) {
  char path[KV_PATH_MAX];
  if (!name || GetKivaroPath(path, sizeof path, kind) != KV_OK) return 0;
  if (strlen(path) + strlen(name) + 1 > sizeof path) return 0;
  AppendBounded(path, sizeof path, name);
  return KVIsFile(path);
}

int PathFolderExists(int kind) {
  char path[KV_PATH_MAX];
  return GetKivaroPath(path, sizeof path, kind) == KV_OK && KVIsFolder(path) ? 1 : 0;
}

const char *GetTushuguan() { return libraryPath; }

int PathHasK4DB(const char *path) {
  if (!path) return 0;
  size_t n = strlen(path);
  if (n == 0 || path[n - 1] != '/' || n + 4 + 1 > KV_LIBRARY_PATH_MAX + 1) return 0;
  std::string k4db = std::string(path) + "K4DB";
  return KVIsFolder(k4db.c_str());
}

KVStatus PathSearchTushuguan(char *buffer, size_t size, const char *programFolder) {
  std::string candidates[4];
  if (const char *d = getenv("KIVARO_DATA"); d && *d) candidates[0] = d;
  if (const char *x = getenv("XDG_DATA_HOME"); x && *x) {
    candidates[1] = std::string(x) + "/kivaro/" + kLibraryName;
  } else if (const char *h = getenv("HOME"); h && *h) {
    candidates[1] = std::string(h) + "/.local/share/kivaro/" + kLibraryName;
  }
  if (programFolder && *programFolder)
    candidates[2] = std::string(programFolder) + "/../share/kivaro/" + kLibraryName;
#ifdef KV_BUILD_LIBRARY_DIR
  candidates[3] = KV_BUILD_LIBRARY_DIR;
#endif
  for (std::string &c : candidates) {
    if (c.empty()) continue;
    if (c.back() != '/') c += '/';
    if (c.size() + 1 > size) continue;
    if (PathHasK4DB(c.c_str())) {
      CopyBounded(buffer, size, c.c_str());
      return KV_OK;
    }
  }
  return KV_NOT_OK;
}

const char *AutoRecoveryFolder() {
  if (recoveryFailed) return nullptr;
  if (recoveryFolder[0]) return recoveryFolder;
  const char *v = getenv("KIVARO_AUTORECOVERY");
  if (!v) v = getenv("HOME");
  if (!v || !*v || strlen(v) + 2 > sizeof recoveryFolder) {
    recoveryFailed = true;
    return nullptr;
  }
  snprintf(recoveryFolder, sizeof recoveryFolder, "%s/", v);
  return recoveryFolder;
}

const char *AutoRecoveryPath() {
  if (recoveryPath) return recoveryPath;
  const char *folder = AutoRecoveryFolder();
  if (!folder) return nullptr;
  std::string p = std::string(folder) + ".kivaro_autorecovery.kivaro";
  recoveryPath = MemStrDup(p.c_str());
  return recoveryPath;
}

void PathResetForTest() {
  pathInitialized = false;
  MemFreeIfAny(appFolder);
  MemFreeIfAny(libraryPath);
  appFolder = libraryPath = nullptr;
  recoveryFailed = false;
  recoveryFolder[0] = 0;
  MemFreeIfAny(recoveryPath);
  recoveryPath = nullptr;
}
