// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "storage/db_header.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_uucmd.h"

namespace {

constexpr uint32_t kShowDictionaries = 28;

// The folder a button names: the argument is a dictionary file's path or
// the folder itself.
std::string FolderOf(const std::string &path) {
  if (KVIsFile(path.c_str())) return path.substr(0, path.rfind('/') + 1);
  return path.empty() || path.back() == '/' ? path : path + "/";
}

void RecentLocationAdd(int kind, DbLoc *location);

// The data file and its index in the folder carry the same identity.  The
// files go by their standard names, or else by the older ones (the
// location's flag for the kind says which).
bool IdentityMatches(DbLoc *location, int kind, std::string *why) {
  DbHeader data, tree;
  char message[CZY_MESSAGE_SIZE];
  location->standardNames[kind] = 1;
  KVStatus status = DbReadIdentity(&data, location, CZYDatabaseNameForLoc(kind, location), 1, message);
  if (status == KV_ERR_FNF) {
    location->standardNames[kind] = 0;
    char older[CZY_MESSAGE_SIZE];
    KVStatus olderStatus = DbReadIdentity(&data, location, CZYDatabaseNameForLoc(kind, location), 1, older);
    if (olderStatus == KV_ERR_FNF) {
      location->standardNames[kind] = 1;  // neither: the message names the standard file
    } else {
      status = olderStatus;
      memcpy(message, older, sizeof older);
    }
  }
  if (status != KV_OK ||
      DbReadIdentity(&tree, location, CZYTreeNameForLoc(kind, location), CZY_IDENTITY_TREE, message) != KV_OK) {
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
  RecentLocationAdd(kind, location);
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

// The dictionaries chosen in this session, most recent first, each kind's
// folders once.
struct RecentLocation {
  int kind;
  std::string folder;
};
constexpr size_t kRecentLocationsMax = 12;
std::vector<RecentLocation> recentLocations;

void RecentLocationAdd(int kind, DbLoc *location) {
  char folder[KV_PATH_MAX];
  if (DbLocFolder(location, folder, sizeof folder) != KV_OK) return;
  for (size_t i = 0; i < recentLocations.size(); i++)
    if (recentLocations[i].kind == kind && recentLocations[i].folder == folder) {
      recentLocations.erase(recentLocations.begin() + static_cast<long>(i));
      break;
    }
  recentLocations.insert(recentLocations.begin(), RecentLocation{kind, folder});
  if (recentLocations.size() > kRecentLocationsMax) recentLocations.resize(kRecentLocationsMax);
}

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
  WjAppendRule(w);
  WjPrintF('N', w, "Recent dictionaries (chosen in this session):");
  if (recentLocations.empty()) WjPrintF('N', w, "\t(none yet)");
  for (const RecentLocation &r : recentLocations) {
    std::string escaped = TagEscapeArgument(r.folder.c_str());
    WjPrintF('N', w, "\t<qov cmd='%s c %d [%s]' gloss='press to choose this dictionary'/>%s: %s",
             UUCommandName(UU_CMD_XDIC), r.kind, escaped.c_str(), CZYKindDescription(r.kind), r.folder.c_str());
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
