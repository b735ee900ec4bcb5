// SPDX-License-Identifier: GPL-3.0-or-later
// The user name and the program's read-only tree: plain POSIX, the same
// whatever the backend, so the core answers them itself.
#include "core/os.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "core/ch_path.h"
#include "core/ch_str.h"

static const char kUserNameError[] = "getUserNameErr";
constexpr size_t kPasswdBufferSize = 4096;

KVStatus OsGetUserName(char *buffer, size_t size) {
  static int stopWarning = 0;
  if (!buffer || size == 0) return KV_NOT_OK;
  struct passwd entry;
  struct passwd *found = nullptr;
  char scratch[kPasswdBufferSize];
  if (getpwuid_r(getuid(), &entry, scratch, sizeof scratch, &found) == 0 && found &&
      found->pw_name && StrLCopy(buffer, found->pw_name, size) < size)
    return KV_OK;
  StrLCopy(buffer, kUserNameError, size);
  ReportWarning("OsGetUserName failure", &stopWarning);
  return KV_NOT_OK;
}

// The program's own folder, and the installed data beside it
// ("<program folder>/../share/kivaro/", where an installed data library
// lives), are the read-only tree.
int OsPathIsInsideApp(const char *path) {
  if (!path || !*path) return 0;
  char app[KV_PATH_MAX];
  if (GetKivaroPath(app, sizeof app, PATH_APP) != KV_OK || !app[0]) return 0;
  size_t length = strlen(app);
  if (app[length - 1] != '/') {
    if (StrLCat(app, "/", sizeof app) >= sizeof app) return 0;
    ++length;
  }
  if (strncmp(path, app, length) == 0) return 1;
  // Cut the program folder's own name to reach the prefix.
  app[length - 1] = '\0';
  char *slash = strrchr(app, '/');
  if (!slash) return 0;
  slash[1] = '\0';
  if (StrLCat(app, "share/kivaro/", sizeof app) >= sizeof app) return 0;
  return strncmp(path, app, strlen(app)) == 0 ? 1 : 0;
}
