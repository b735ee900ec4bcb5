// Choosing a dictionary location for the session ("xdic c K [path]") and
// the "Show Dictionaries" page that lists each dictionary's locations with
// buttons that choose them.
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_uucmd.h"
#include "dict/ch_uses.h"
#include "storage/db_header.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"

namespace {

constexpr uint32_t kShowDictionaries = 28;

// The folder a button names: the argument is a dictionary file's path or
// the folder itself.
std::string FolderOf(const std::string &path) {
  if (KVIsFile(path.c_str())) return path.substr(0, path.rfind('/') + 1);
  return path.empty() || path.back() == '/' ? path : path + "/";
}

// The data file and its index in the folder carry the same identity.
bool IdentityMatches(DbLoc *location, int kind, std::string *why) {
  DbHeader data, tree;
  char message[CZY_MESSAGE_SIZE];
  if (DbReadIdentity(&data, location, CZYStandardDatabaseName(kind), 1, message) != KV_OK ||
      DbReadIdentity(&tree, location, CZYStandardTreeName(kind), CZY_IDENTITY_TREE, message) != KV_OK) {
    *why = message;
    return false;
  }
  if (DbHeaderCompare(&data, &tree) != 0) {
    *why = "The data file and its index do not belong together.";
    return false;
  }
  return true;
}

KVStatus ChooseLocation(Wenjian *, UUArgs *request) {
  if (request->argCount < 3 || strcmp(request->args[0], "c") != 0) return KV_ERR_PARAM;
  int kind = atoi(request->args[1]);
  if (kind < 0 || kind >= CZY_KIND_COUNT) return KV_ERR_PARAM;
  // The bracketed path arrives unescaped from the command parser.
  DbLoc *location = DbLocNew(FolderOf(request->args[2]).c_str());
  if (!location) return KV_ERR_PARAM;
  std::string why;
  if (!IdentityMatches(location, kind, &why)) {
    DbLocFree(location);
    DialogMessage2("This dictionary cannot be used:", why.c_str());
    return KV_NOT_OK;
  }
  // The files were found under the standard names: they are opened so.
  location->standardNames[kind] = 1;
  KVStatus status = CZYSetCurrentLoc(kind, location);
  if (status != KV_OK) {
    DbLocFree(location);
    return status;
  }
  UURefreshDictionaryWindows();
  UURefreshKind(kShowDictionaries);
  return KV_OK;
}

KVStatus NoAction(Wenjian *, UUArgs *) { return KV_NOT_OK; }

void WriteLocation(Wenjian *w, int kind, DbLoc *location, const char *which) {
  char folder[KV_PATH_MAX];
  if (!location || DbLocFolder(location, folder, sizeof folder) != KV_OK) return;
  std::string escaped = TagEscapeArgument(folder);
  WjPrintF('N', w, "\t%s: %s", which, folder);
  WjPrintF('N', w, "\t<qov cmd='%s c %d [%s]' gloss='press to choose this dictionary'/>use this location", UUCommandName(UU_CMD_XDIC),
           kind, escaped.c_str());
}

KVStatus FillShowDictionaries(Wenjian *w) {
  WjSetTitle(w, "Dictionaries");
  for (int kind = 0; kind < CZY_KIND_COUNT; kind++) {
    WjPrintF('N', w, "%s (%s)", CZYKindDescription(kind), CZYDatabaseName(kind));
    WriteLocation(w, kind, CZYLocForKind(kind), "current");
    WriteLocation(w, kind, CZYPreviousLocForKind(kind), "previous");
  }
  return KV_OK;
}

}  // namespace

void UUInstallDictionaryChoice() {
  UUSetAction(UU_CMD_XDIC, ChooseLocation);
  UUSetAction(UU_CMD_SETSOUND, NoAction);
  UUSetAction(UU_CMD_SETTSG, NoAction);
  UUSetFiller(kShowDictionaries, FillShowDictionaries);
}

void UUShowDictionaries(KivaroEvent *event) {
  if (UUActivateWindowOfKind(kShowDictionaries) != KV_OK) UUOpen(nullptr, UU_ROW_CHOOSE, kShowDictionaries, nullptr, event);
}
