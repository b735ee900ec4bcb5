#include "dict/ch_uucmd.h"

#include <cstdio>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "docs/ch_open.h"
#include "textmodel/ch_w.h"

// Stand-in until the command table lands: only the words other modules
// already write into texts; the full command table replaces it.
const char *UUCommandName(int number) {
  switch (number) {
    case 1: return "f";           // open a file of the library by name
    case 44: return "xdic";       // activate a dictionary location
    case 46: return "copy";
    case 47: return "copyclose";
    case 59: return "impopt";  // import the options written below the button
    case 82: return "websearch";
    default: return "?";
  }
}

KVStatus UUOpen(Vindo *, int, int, const char *, KivaroEvent *) { return KV_NOT_OK; }

void UUTrimListPages() {}

KVStatus UUOpenWithoutEditing(int command, const char *text) {
  if (command != 1 || !text || !*text) return KV_NOT_OK;
  char path[KV_PATH_MAX];
  if (text[0] == '/') {
    snprintf(path, sizeof path, "%s", text);
  } else {
    char folder[KV_PATH_MAX];
    if (GetKivaroPath(folder, sizeof folder, PATH_TEXT) != KV_OK) return KV_NOT_OK;
    if ((size_t)snprintf(path, sizeof path, "%s%s", folder, text) >= sizeof path) return KV_NOT_OK;
  }
  int openEdit = OptOpenEdit(OPT_QUERY);
  OptOpenEdit(OPT_CLEAR);
  Wenjian *w = OpenFileFromOs(nullptr, path);
  OptOpenEdit(openEdit ? OPT_SET : OPT_CLEAR);
  if (!w) return KV_NOT_OK;
  WjEditing(w, OPT_CLEAR);
  return KV_OK;
}
