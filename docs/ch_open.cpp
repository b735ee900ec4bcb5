#include "docs/ch_open.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_mru.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

constexpr char kUntitled[] = "Untitled";
MruList *recentFiles = nullptr;

// The file's path is kept as the Uses record's object (a plain block) until
// file records land.
void SetPath(Wenjian *w, const char *path) { UUSetObject(WjUses(w), MemStrDup(path)); }

// NUL bytes are refused too: a text file of the program never holds one.
bool IsUtf8(const std::string &bytes) {
  const char *p = bytes.c_str(), *end = p + bytes.size();
  while (p < end) {
    int length = 0;
    int cp = Utf8Decode(p, &length);
    if (cp == UTF8_BAD || cp == 0) return false;
    p += length;
  }
  return true;
}

bool ReadUtf8File(const char *path, std::string *bytes) {
  FILE *file = fopen(path, "rb");
  if (!file) return false;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  bool ok = !ferror(file);
  fclose(file);
  return ok && IsUtf8(*bytes);
}

}  // namespace

Wenjian *NewUntitledWindow() {
  Vindo *v = VVNew(VVLimitNewRow(QiangCurrent(), VV_ROW_CHOOSE_SPLIT));
  if (!v) return nullptr;
  Wenjian *w = VVWenjian(v);
  UUSetKind(w, UK_FILE);
  SetPath(w, kUntitled);
  WjSetTitle(w, kUntitled);
  VVSetCurrent(v);
  VVEnlargeNewWindow(v);
  return w;
}

Wenjian *OpenFileFromOs(KivaroEvent *event, const char *path) {
  (void)event;
  std::string bytes;
  if (!path || !ReadUtf8File(path, &bytes)) return nullptr;
  Wenjian *w = NewUntitledWindow();
  if (!w) return nullptr;
  if (WjAppendBytes(w, bytes.data(), static_cast<uint32_t>(bytes.size())) != KV_OK) {
    VVClose(WjVindo(w), 1, 1);
    return nullptr;
  }
  SetPath(w, path);
  WjSetTitle(w, KVPathLastComponent(path));
  WjSetSel(w, 0, 0);
  WjModified(w, OPT_CLEAR);
  RecentFileAddWindow(w);
  return w;
}

void MakeUntitled(Wenjian *document) {
  if (!WjUses(document)) return;
  SetPath(document, kUntitled);
  WjSetTitle(document, kUntitled);
}

const char *WindowFilePath(Wenjian *document) {
  return static_cast<const char *>(UUGetObject(WjUses(document)));
}

void RecentFileAddWindow(Wenjian *document) {
  const char *path = WindowFilePath(document);
  if (!path || OptNoRecentFiles(OPT_QUERY) || strcmp(KVPathLastComponent(path), kUntitled) == 0)
    return;
  if (!recentFiles) {
    recentFiles = MruNew(RECENT_FILES_MAX);
    if (!recentFiles) return;
    MruCaseless(recentFiles, OPT_SET);
  }
  MruAdd(recentFiles, 0, path, nullptr);
}

const char *RecentFileGet(int n) { return recentFiles ? MruNth(recentFiles, n, nullptr) : nullptr; }

void RecentFileResetForTest() {
  MruFree(recentFiles);
  recentFiles = nullptr;
}

void OpenQueuedFile() {}
