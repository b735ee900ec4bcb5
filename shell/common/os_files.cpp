// SPDX-License-Identifier: GPL-3.0-or-later
// The folders, preferences file and clocks of the platform, the same for
// every backend: a backend may only put a folder of its own in front.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ch_fileutil.h"
#include "shell/common/shell_common.h"

namespace {
constexpr size_t PREFERENCES_PATH_MAX = 512;
}

namespace {

bool WritableFolder(const char *path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         access(path, W_OK | X_OK) == 0;
}

// $XDG_CACHE_HOME/kivaro (a relative $XDG_CACHE_HOME counts as unset), else
// ~/.cache/kivaro; made (mode 0700, and its parent) when missing.  Empty when
// it cannot be had.
std::string CacheFolder() {
  const char *cache = getenv("XDG_CACHE_HOME");
  const char *home = getenv("HOME");
  std::string parent;
  if (cache && cache[0] == '/') parent = cache;
  else if (home && *home) parent = std::string(home) + "/.cache";
  else return "";
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  std::string dir = parent + "/kivaro";
  mkdir(parent.c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  return WritableFolder(dir.c_str()) ? dir : "";
}

}  // namespace

void ShellTempDir(const std::string &folder, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  std::string dir = folder;
  if (dir.empty()) {
    // The block file can grow to the size of the texts open, so it goes on a
    // disk: the cache folder, not the runtime folder (a small RAM disk on
    // most desktops).  A folder named by the environment may be gone (a
    // TMPDIR removed) or not be made: the first one this user can write in
    // is taken.
    dir = CacheFolder();
    if (dir.empty()) {
      const char *tmp = getenv("TMPDIR");
      dir = WritableFolder(tmp) ? tmp : "/tmp";
    }
  }
  if (dir.back() != '/') dir += '/';
  if (dir.size() + 1 <= size) snprintf(buffer, size, "%s", dir.c_str());
}

FILE *ShellOpenPreferencesFile(const std::string &folder, const char *fileName,
                               const char *mode) {
  if (!fileName || !mode || !*fileName || strchr(fileName, '/')) return nullptr;
  std::string dir = folder;
  if (dir.empty()) {
    const char *config = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (config && *config) dir = std::string(config) + "/kivaro";
    else if (home && *home) dir = std::string(home) + "/.config/kivaro";
    else return nullptr;
  }
  if (dir.back() == '/') dir.pop_back();
  std::string path = dir + "/" + fileName;
  if (path.size() >= PREFERENCES_PATH_MAX) return nullptr;
  // Writing creates the folder (and its parent); reading never does.
  if (mode[0] != 'r') {
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) mkdir(dir.substr(0, slash).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
  }
  return fopen(path.c_str(), mode);
}

int64_t ShellWallClockSeconds() {
  time_t now = time(nullptr);
  return now == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(now);
}

// Files a document links to open in other programs only when they are
// pictures, sound, films or pages; never programs, scripts or desktop
// launchers, which a link could otherwise start.
KVStatus OsOpenForeignFile(const char *path) {
  static const char *const kOpened[] = {".jpg", ".jpeg", ".gif", ".png", ".djvu",
                                        ".pdf", ".mov",  ".mp3"};
  char extension[FILE_EXTENSION_MAX];
  if (!path || !FileExtensionCopy(extension, path, sizeof extension)) return KV_NOT_OK;
  for (const char *known : kOpened)
    if (strcasecmp(extension, known) == 0) return OsOpenFile(path);
  return KV_NOT_OK;
}
