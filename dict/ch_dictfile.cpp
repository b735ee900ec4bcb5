// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_dictfile.h"

#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_icu_lib.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"

namespace {

// Data file, index tree and (zidian) second index of each kind.
const char *const kStandardNames[CZY_KIND_COUNT][3] = {
    {"cidian.kivarodb", "cidian.kivarotree", nullptr},
    {"zidian.kivarodb", "zidian.kivarotree", "zidian.ndx"},
    {"yinghan.kivarodb", "yinghan.kivarotree", nullptr},
};
// Matched without regard to case, unlike the standard names. The zidian second index has the same
// name in both tables, so its spelling never depends on which set a location uses.
const char *const kOlderNames[CZY_KIND_COUNT][3] = {
    {"cidian.db", "cidian.tre", nullptr},
    {"zidian.db", "zidian.tre", "zidian.ndx"},
    {"yinghan.db", "yinghan.tre", nullptr},
};
const char kCdlDatabase[] = "cdl.kivarodb";
const char kCdlTree[] = "cdl.kivarotree";
const char *const kDescriptions[CZY_KIND_COUNT] = {"Chinese words", "Chinese characters", "English to Chinese"};
const char *const kFirstWords[CZY_KIND_COUNT] = {"cidian", "zidian", "yinghan"};
// Columns of the two name tables. ConfirmDictionaryIsUsable also walks columns 1 and 2 by plain
// number, so their order must stay as it is.
constexpr int kDataName = 0, kTreeName = 1, kSecondIndex = 2;

constexpr int kNoMemorySite = 3400;
// Longest extension considered, dot included, is one less than this; the longest listed one,
// ".kivarotree", has 11 characters.
constexpr size_t kExtensionMax = 16;

// These entries do not own what they point to: one location can stand under several kinds and in
// both tables at once, so replacing an entry frees nothing.
DbLoc *gCurrent[CZY_KIND_COUNT];
DbLoc *gPrevious[CZY_KIND_COUNT];
DbLoc *gDefault;
// Every location made, so that each is freed once however often it moved
// between the current and previous entries.
constexpr int kLocationsMax = 64;
DbLoc *gMade[kLocationsMax];
int gMadeCount;
// Rises only when DbLocNew succeeds, so a failed attempt uses up no number.
int gNextNumber = 1;

// Guards every index into the per-kind tables. CZY_CDL is 4 and fails here, which is why the
// naming functions test for it separately.
bool KindOK(int kind) { return kind >= 0 && kind < CZY_KIND_COUNT; }

// Picks the name set by what the location learnt. With no location given and none current, or an
// invalid one, the standard names apply. A valid location starts zero-filled, so it answers the
// older names until ConfirmDictionaryIsUsable has set its standardNames entry.
const char *NameOf(int kind, const DbLoc *location, int which) {
  const DbLoc *loc = location ? location : gCurrent[kind];
  bool standard = !loc || !KV_VALID(loc) || loc->standardNames[kind];
  return standard ? kStandardNames[kind][which] : kOlderNames[kind][which];
}

// Skips a location already listed. InitializeXdic passes the same one three times, once for each
// kind, and a repeated entry would be freed repeatedly by CZYResetForTest.
void Remember(DbLoc *location) {
  for (int i = 0; i < gMadeCount; i++)
    if (gMade[i] == location) return;
  if (gMadeCount < kLocationsMax) gMade[gMadeCount++] = location;
}

}  // namespace

// ---- locations ----------------------------------------------------------------------------

DbLoc *DbLocNew(const char *folder) {
  // The empty string must be turned away here because the last character, folder[n - 1], is read
  // below.
  if (!folder || !folder[0]) return nullptr;
  DbLoc *location = MemNewRecord<DbLoc>();
  size_t n = strlen(folder);
  // Two bytes more than the text: one for a '/' that may be added and one for the terminator. The
  // terminator is not written below, so the string's end relies on MemAlloc handing out zeroed
  // memory.
  char *copy = location ? static_cast<char *>(MemAlloc(n + 2)) : nullptr;
  // Covers both failures: copy is also null when the record itself could not be allocated.
  if (!copy) {
    MemFreeRecord(location);
    SorryNoMemory(kNoMemorySite);
    return nullptr;
  }
  memcpy(copy, folder, n);
  if (folder[n - 1] != '/') copy[n] = '/';
  location->folder = copy;
  location->number = gNextNumber++;
  return location;
}

void DbLocFree(DbLoc *location) {
  if (!location || !KV_VALID(location)) return;
  // The folder goes first, since its pointer is lost with the record.
  MemFreeIfAny(location->folder);
  MemFreeRecord(location);
}

KVStatus CZYSetCurrentLoc(int kind, DbLoc *location) {
  if (!KindOK(kind) || !KV_VALID(location)) return KV_ERR_PARAM;
  Remember(location);
  // No test for an unchanged location: setting the current one a second time makes previous and
  // current the same, and the earlier previous entry is forgotten.
  gPrevious[kind] = gCurrent[kind];
  gCurrent[kind] = location;
  return KV_OK;
}

void InitializeXdic() {
  char path[KV_PATH_MAX];
  if (GetKivaroPath(path, sizeof path, PATH_DICT) != KV_OK) {
    SorryDatabaseFileError("InitializeXdic path");
    return;
  }
  // An empty path or a single character such as "/" is not accepted as a dictionary folder.
  if (strlen(path) < 2) {
    SorryDatabaseFileError("InitializeXdic len");
    return;
  }
  DbLoc *location = DbLocNew(path);
  if (!location) return;
  // All three kinds share this one location, yet each has its own standardNames entry in it, so
  // they can still differ in naming.
  for (int kind = 0; kind < CZY_KIND_COUNT; kind++) CZYSetCurrentLoc(kind, location);
  gDefault = location;
}

DbLoc *CZYLocForKind(int kind) { return KindOK(kind) ? gCurrent[kind] : nullptr; }
DbLoc *CZYPreviousLocForKind(int kind) { return KindOK(kind) ? gPrevious[kind] : nullptr; }

// Returns null both for a name that belongs to no kind, the cdl files included, and for a kind
// that has no current location yet.
DbLoc *CZYLocForFileName(const char *name) {
  int kind = CZYKindForFileName(name);
  return kind < 0 ? nullptr : gCurrent[kind];
}

int CZYIsDefaultLoc(const DbLoc *location) { return location && location == gDefault ? 1 : 0; }

KVStatus DbLocFolder(DbLoc *location, char *buffer, size_t size) {
  if (!buffer || size == 0 || !KV_VALID(location) || !location->folder) return KV_NOT_OK;
  // A result of size or more means that the folder and its terminator did not fit.
  if (StrLCopy(buffer, location->folder, size) >= size) return KV_ERR_BUF_TOO_SMALL;
  return KV_OK;
}

// An invalid location answers 1, the same number as the first location made, so 1 alone does not
// prove that a location exists.
int DbLocNumber(DbLoc *location) { return KV_VALID(location) ? location->number : 1; }

KVStatus CZYLocFolderCopy(char *buffer, size_t size, int kind) {
  DbLoc *location = CZYLocForKind(kind);
  if (!KV_VALID(location) || !location->folder) return KV_ERR_PARAM;
  // A null buffer is answered like one that is too small, but only after the location has been
  // checked.
  if (!buffer || StrLCopy(buffer, location->folder, size) >= size) return KV_ERR_BUF_TOO_SMALL;
  return KV_OK;
}

// Stays 0 until ConfirmDictionaryIsUsable has found the cidian data file and its index in
// agreement.
int CZYCidianFlag() {
  DbLoc *l = gCurrent[CZY_CIDIAN];
  return KV_VALID(l) ? l->cidianCreator : 0;
}

int CZYYinghanFlag() {
  DbLoc *l = gCurrent[CZY_YINGHAN];
  return KV_VALID(l) ? l->yinghanCreator : 0;
}

// ---- names -------------------------------------------------------------------------------------

int CZYKindForFileName(const char *name) {
  if (!name) return -1;
  for (int kind = 0; kind < CZY_KIND_COUNT; kind++)
    for (int i = 0; i < 3; i++) {
      // Standard names must match exactly: "Cidian.kivarodb" gives -1, while "CIDIAN.DB" gives 0
      // through the older names below. The null second-index entries are skipped.
      if (kStandardNames[kind][i] && strcmp(name, kStandardNames[kind][i]) == 0) return kind;
      if (kOlderNames[kind][i] && StrCaseCompare(name, kOlderNames[kind][i]) == 0) return kind;
    }
  return -1;
}

KVStatus CZYKindFromFirstLine(Wenjian *text, int *kind) {
  if (!text || !kind) return KV_NOT_OK;
  char line[CZY_FIRST_LINE_MAX + 1];
  // The reading position is saved and put back, so the caller's place in the text is not disturbed
  // by looking at the first line.
  uint32_t keep = WjPos(text);
  WjRewind(text);
  WjReadLine(text, line, sizeof line);
  WjSeek(text, keep);
  for (int k = 0; k < CZY_KIND_COUNT; k++)
    if (StrHasPrefix(line, kFirstWords[k])) {
      *kind = k;
      return KV_OK;
    }
  return KV_NOT_OK;
}

const char *CZYDatabaseNameForLoc(int kind, const DbLoc *location) {
  if (KindOK(kind)) return NameOf(kind, location, kDataName);
  if (kind == CZY_CDL) return kCdlDatabase;
  // Static, so that the flag handed to ReportWarning keeps its value from one call to the next.
  static int stop = 0;
  ReportWarning("CZYDatabaseNameForLoc", &stop);
  return "?";
}

const char *CZYTreeNameForLoc(int kind, const DbLoc *location) {
  if (KindOK(kind)) return NameOf(kind, location, kTreeName);
  if (kind == CZY_CDL) return kCdlTree;
  static int stop = 0;
  ReportWarning("CZYTreeNameForLoc", &stop);
  return "?";
}

const char *CZYDatabaseName(int kind) { return CZYDatabaseNameForLoc(kind, nullptr); }
const char *CZYTreeName(int kind) { return CZYTreeNameForLoc(kind, nullptr); }
const char *CZYStandardDatabaseName(int kind) { return KindOK(kind) ? kStandardNames[kind][kDataName] : "?"; }
const char *CZYStandardTreeName(int kind) { return KindOK(kind) ? kStandardNames[kind][kTreeName] : "?"; }
const char *CZYZidianSecondIndexName() { return kStandardNames[CZY_ZIDIAN][kSecondIndex]; }
const char *CZYKindDescription(int kind) { return KindOK(kind) ? kDescriptions[kind] : "?"; }

int CZYIsDictionaryFileName(const char *name) {
  static const char *const extensions[] = {".kivarodb", ".kivarotree", ".db", ".tre", ".kivarobin"};
  const char *dot = name ? strrchr(name, '.') : nullptr;
  // A '/' after the last dot means the dot belongs to a folder: for "old.db/readme" the tail is
  // ".db/readme", and the name has no extension of its own.
  if (!dot || strchr(dot, '/') || strlen(dot) >= kExtensionMax) return 0;
  for (const char *e : extensions)
    if (StrCaseCompare(dot, e) == 0) return 1;
  return 0;
}

int CZYIsOldDictionaryName(const char *name) {
  const char *dot = name ? strrchr(name, '.') : nullptr;
  if (!dot || strchr(dot, '/')) return 0;
  return StrCaseCompare(dot, ".db") == 0 || StrCaseCompare(dot, ".tre") == 0 ? 1 : 0;
}

int CZYCurrentForm() { return 1; }
int CZYCurrentFormFor(Uses *) { return 1; }
int CZYCurrentFormAny() { return 1; }
int CZYCurrentFormZi() { return 1; }

// ---- opening -----------------------------------------------------------------------------------

KVStatus CZYJoinPath(char *buffer, const char *folder, const char *name) {
  // The size of buffer is not passed, so it must hold KV_PATH_MAX bytes even for a short result.
  if (!buffer || !folder || !name) return KV_ERR_PARAM;
  size_t f = strlen(folder);
  if (f > KV_PATH_MAX - 1) return KV_NOT_OK;
  // An empty folder counts as having no slash, so one is added and the result is "/name", not a
  // relative path.
  bool slash = f > 0 && folder[f - 1] == '/';
  // For "/a" and "b.db" this is 2 + 1 + 4 = 7. The total leaves out the terminator, hence the
  // limit of KV_PATH_MAX - 1.
  size_t total = f + (slash ? 0 : 1) + strlen(name);
  if (total > KV_PATH_MAX - 1) return KV_NOT_OK;
  int n = snprintf(buffer, KV_PATH_MAX, "%s%s%s", folder, slash ? "" : "/", name);
  return n >= 0 && n < static_cast<int>(KV_PATH_MAX) ? KV_OK : KV_NOT_OK;
}

FILE *OpenFileFromDbLoc(DbLoc *location, const char *name, const char *mode) {
  if (!KV_VALID(location) || !location->folder) {
    ReportErrorText("OpenFileFromDbLoc loc");
    return nullptr;
  }
  char path[KV_PATH_MAX];
  if (!name || !mode || CZYJoinPath(path, location->folder, name) != KV_OK) return nullptr;
  return fopen(path, mode);
}

FILE *CZYOpenDatabaseFor(int kind, const char *mode, Uses *uses) {
  // The location of uses decides only which name set applies here; uses itself is passed on for
  // the opening. Without it the kind's current location picks the name.
  DbLoc *location = uses ? UUDbLoc(uses) : nullptr;
  return DataFileOpenForUses(CZYDatabaseNameForLoc(kind, location), mode, uses);
}

FILE *CZYOpenDatabase(int kind, const char *mode) { return CZYOpenDatabaseFor(kind, mode, nullptr); }

KVStatus CZYDatabasePath(int kind, char *path, size_t size) {
  // CZYJoinPath writes up to KV_PATH_MAX bytes without knowing size, so a smaller buffer is
  // refused however short the path would be.
  if (!path || size < KV_PATH_MAX) return KV_ERR_PARAM;
  const char *name = CZYDatabaseNameForLoc(kind, nullptr);
  if (!name) return KV_ERR_PARAM;
  // As DataFileOpen finds it: the name's location, else the dictionary folder.
  DbLoc *location = CZYLocForFileName(name);
  // Once a location is found there is no falling back: an invalid one, or one without a folder,
  // fails here. The cdl name has no location and so goes on to the dictionary folder.
  if (location) return KV_VALID(location) && location->folder ? CZYJoinPath(path, location->folder, name) : KV_NOT_OK;
  // The name is appended with no separator, so the folder must bring its own final '/'. The 1 is
  // for the terminator.
  if (GetKivaroPath(path, size, PATH_DICT) != KV_OK || strlen(path) + strlen(name) + 1 > size) return KV_NOT_OK;
  strcat(path, name);
  return KV_OK;
}

FILE *CdlDatabaseOpen(const char *mode) { return DataFileOpen(kCdlDatabase, mode); }

TreeHandle *CdlTreeOpen(int mode) {
  // The second opener is called only when the quiet one returns null, and its result, null
  // included, is the answer.
  TreeHandle *tree = TreeOpenSetLocQuiet(kCdlTree, mode);
  return tree ? tree : TreeOpenSetLoc(kCdlTree, mode);
}

// ---- identity ------------------------------------------------------------------------------------

KVStatus DbReadIdentity(DbHeader *header, DbLoc *location, const char *name, int type, char *message) {
  // Cleared before the parameters are checked, so a caller may print the message after any
  // outcome, including KV_ERR_PARAM, which leaves it empty.
  if (message) message[0] = 0;
  if (!header || !name) return KV_ERR_PARAM;
  const char *folder = KV_VALID(location) && location->folder ? location->folder : "";
  KVStatus st;
  if (type == CZY_IDENTITY_TREE) {
    char path[KV_PATH_MAX];
    if (CZYJoinPath(path, folder, name) != KV_OK) return KV_ERR_PARAM;
    st = KVIsFile(path) ? DbHeaderReadFromTree(header, path) : KV_ERR_FNF;
  } else {
    // An invalid location is kept from OpenFileFromDbLoc, which would report it; here it simply
    // becomes "file not found". A file that exists but cannot be opened ends the same way.
    FILE *file = KV_VALID(location) ? OpenFileFromDbLoc(location, name, "rb") : nullptr;
    if (!file) {
      st = KV_ERR_FNF;
    } else {
      st = DbHeaderRead(header, file, type);
      fclose(file);
    }
  }
  if (!message) return st;
  if (st == KV_ERR_FNF)
    snprintf(message, CZY_MESSAGE_SIZE, "File not found: %s (%s)", name, folder);
  else if (st == KV_OK)
    message[0] = 0;
  else if (st == KV_ERR_SEEK || st == KV_ERR_READ)
    snprintf(message, CZY_MESSAGE_SIZE, "Error reading file: %s", name);
  else if (st == KV_ERR_DBID)
    snprintf(message, CZY_MESSAGE_SIZE, "The database id is unrecognized or incompatible: %s", name);
  else if (st == KV_ERR_DBID_FIELD)
    snprintf(message, CZY_MESSAGE_SIZE, "Field test version: %s", name);
  else
    snprintf(message, CZY_MESSAGE_SIZE, "Database error (%s): %s", StatusMessage(st), name);
  return st;
}

namespace {
// Set by ConfirmDictionaryIsUsable, cleared by CZYCheckCollationVersionIfOwed and by the reset.
bool gCollationCheckOwed = false;
}  // namespace

void ConfirmDictionaryIsUsable() {
  for (int kind = 0; kind < CZY_KIND_COUNT; kind++) {
    DbLoc *location = gCurrent[kind];
    if (!KV_VALID(location) || !location->folder) {
      ReportErrorText("ConfirmDictionaryIsUsable loc");
      continue;
    }
    char message[CZY_MESSAGE_SIZE];
    DbHeader data{};
    const char *const *names = kStandardNames[kind];
    KVStatus st = DbReadIdentity(&data, location, names[kDataName], DB_HEADER_TYPE_DICT, message);
    // Only a missing file leads to the older names. A standard file that is present but damaged or
    // incompatible is reported as such and not hidden by an older one beside it.
    if (st == KV_ERR_FNF) {
      names = kOlderNames[kind];
      // Stored before the older file has been tried, so when neither exists the location goes on
      // answering the older names.
      location->standardNames[kind] = 0;
      st = DbReadIdentity(&data, location, names[kDataName], DB_HEADER_TYPE_DICT, message);
    } else {
      location->standardNames[kind] = 1;
    }
    if (st == KV_OK) {
      bool newLayout = DbHeaderIsNewFormat(data.version);
      // The zidian in the old layout has two indexes to compare, columns 1 and 2; in the new
      // layout, and for the other kinds, only the tree in column 1 is read.
      int further = kind == CZY_ZIDIAN && !newLayout ? 2 : 1;
      // Stops at the first failure, which keeps that failure's text in message for the report
      // below.
      for (int i = 1; i <= further && st == KV_OK; i++) {
        DbHeader other{};
        st = DbReadIdentity(&other, location, names[i], CZY_IDENTITY_TREE, message);
        // The tree was read without error, so message is empty at this point and the mismatch text
        // has to be written here.
        if (st == KV_OK && DbHeaderCompare(&data, &other) != 0) {
          st = KV_ERR_DB_MISMATCH;
          snprintf(message, sizeof message, "%s and %s database I.D. mismatch", names[kDataName], names[i]);
        }
      }
      // Layout and creator flags are stored only when the data file and its indexes agree; after a
      // failure the location keeps the values it had.
      if (st == KV_OK) {
        int creator = DbHeaderHasCreator(data.version);
        if (kind == CZY_CIDIAN) location->cidianCreator = creator;
        if (kind == CZY_ZIDIAN) location->zidianNewLayout = newLayout;
        if (kind == CZY_YINGHAN) {
          location->yinghanNewLayout = newLayout;
          location->yinghanCreator = creator;
        }
      }
    }
    if (st != KV_OK) ReportError(message);
  }
  // The comparison needs ICU loaded, which the first frame does not wait for.
  gCollationCheckOwed = true;
}

void CZYCheckCollationVersionIfOwed() {
  if (!gCollationCheckOwed) return;
  // Cleared before the check runs, so the check is not repeated whatever it finds.
  gCollationCheckOwed = false;
  CZYCheckCollationVersion();
}

// The English index keys are ICU collation keys, which change between ICU
// versions: a library built under another ICU misses words in look-ups.
// The builder records its ICU version in the stamp beside the dictionaries;
// a folder without a stamp (dictionaries from elsewhere) is not checked.
int CZYCheckCollationVersion() {
  static int stopFlag = 0;
  DbLoc *location = gCurrent[CZY_YINGHAN];
  if (!KV_VALID(location) || !location->folder) return 0;
  FILE *f = OpenFileFromDbLoc(location, CZY_BUILD_STAMP_NAME, "rb");
  if (!f) return 0;
  char line[128], built[64] = "";
  // There is no early exit, so the last "icu " line wins if the stamp has more than one.
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "icu ", 4) == 0) {
      StrLCopy(built, line + 4, sizeof built);
      // Cuts at the first CR or LF. Without this the line end read by fgets would make the
      // comparison below fail for equal versions.
      built[strcspn(built, "\r\n")] = 0;
    }
  fclose(f);
  // Without ICU (reported by the loading) there are no English keys to miss.
  if (!IcuLibraryLoaded()) return 0;
  UVersionInfo version;
  char running[U_MAX_VERSION_STRING_LENGTH];
  kvicu::u_getVersion(version);
  kvicu::u_versionToString(version, running);
  // A stamp without an "icu " line leaves built empty and counts as nothing to compare. Otherwise
  // the whole strings must be equal; a difference in any part of the version gives the warning.
  if (!*built || strcmp(built, running) == 0) return 0;
  char line1[200];
  snprintf(line1, sizeof line1, "Warning: the dictionaries were built with ICU %s, but this program uses ICU %s.", built,
           running);
  ReportWarningText(line1, "Suggestion: rebuild the data library, or English look-ups may miss words.", &stopFlag);
  return 1;
}

// ---- information page ------------------------------------------------------------------------------

KVStatus CZYDescribeDataFile(Wenjian *text, const char *path, FILE *file) {
  if (!text || !path) return KV_ERR_PARAM;
  const char *name = KVPathLastComponent(path);
  WjSetTitle(text, name);
  WjPrintF('N', text, "Data File:");
  WjPrintF('N', text, "\t%s", path);
  // An open file is measured directly; with a null file the size is looked up by path.
  WjPrintF('N', text, "\t%lu bytes", static_cast<unsigned long>(file ? KVFileLength(file) : KVFileSize(path)));
  int kind = CZYKindForFileName(name);
  if (kind >= 0) {
    // Keeps the final '/', as stored folders do: for "/d/cidian.db" the name starts at offset 3
    // and the folder is "/d/". Without the slash the comparison below could not match.
    std::string folder(path, static_cast<size_t>(name - path));
    DbLoc *current = gCurrent[kind];
    bool active = KV_VALID(current) && current->folder && StrCaseCompare(folder.c_str(), current->folder) == 0;
    if (active) {
      WjPrintF('N', text, "The file \xE2\x80\x9C%s\xE2\x80\x9D is part of an active dictionary of %s.", name,
               kDescriptions[kind]);
    } else {
      // The path goes between square brackets inside a quoted attribute of the tag below, so it
      // must be escaped before it is placed there; the plain path is used only in ordinary text.
      std::string escaped = TagEscapeArgument(path);
      WjPrintF('N', text, "The file \xE2\x80\x9C%s\xE2\x80\x9D is part of a dictionary of %s.", name, kDescriptions[kind]);
      WjPrintF('N', text, "\xE2\x80\xA2\xC2\xA0You may want to activate this dictionary: ");
      WjPrintF('N', text,
               "\t<qov cmd='%s %s %d [%s]' gloss='press to choose this dictionary'/>activate this dictionary for "
               "the current session only",
               UUCommandWord(CZY_XDIC_COMMAND), "c", kind, escaped.c_str());
      WjPrintF('N', text,
               "After activating this dictionary with the above button, you may re-activate this dictionary again "
               "at any time:");
      WjPrintF('N', text, "\t(A)\xC2\xA0" "choose \xE2\x80\x9CShow Dictionaries\xE2\x80\x9D from the "
               "\xE2\x80\x9C" "Dictionary\xE2\x80\x9D menu;");
      WjPrintF('N', text, "\t(B)\xC2\xA0" "choose this item from the list of recent dictionaries.");
    }
  }
  WjAppendRule(text);
  WjPrintF('N', text, "A Kivaro dictionary includes two files:");
  // The choice follows the extension of the opened file alone, not whether its dictionary is
  // active.
  if (CZYIsOldDictionaryName(name)) {
    WjPrintF('N', text, "\t(1) a database (with extension \xE2\x80\x9C.kivarodb\xE2\x80\x9D or \xE2\x80\x9C.db\xE2\x80\x9D);");
    WjPrintF('N', text,
             "\t(2) an index (with extension \xE2\x80\x9C.kivarotree\xE2\x80\x9D or \xE2\x80\x9C.tre\xE2\x80\x9D).");
    WjPrintF('N', text,
             "(The \xE2\x80\x9C.db\xE2\x80\x9D and \xE2\x80\x9C.tre\xE2\x80\x9D extensions are deprecated starting\n"
             " with Kivaro 4.1, but still supported for compatibility.)");
  } else {
    WjPrintF('N', text, "\t(1) a database (with extension \xE2\x80\x9C.kivarodb\xE2\x80\x9D);");
    WjPrintF('N', text, "\t(2) an index (with extension \xE2\x80\x9C.kivarotree\xE2\x80\x9D).");
    WjPrintF('N', text, "Double-clicking (or otherwise trying to open) any such file will open a window like this one.");
  }
  UUSetKind(text, CZY_DATA_FILE_INFO_KIND);
  WjTitleChanged(text, 1);
  return KV_OK;
}

void CZYResetForTest() {
  // Frees through the list of made locations, not through the kind tables, where one location may
  // appear many times. The tables and the default are then cleared so that nothing points to freed
  // memory.
  for (int i = 0; i < gMadeCount; i++) DbLocFree(gMade[i]);
  gMadeCount = 0;
  for (int k = 0; k < CZY_KIND_COUNT; k++) gCurrent[k] = gPrevious[k] = nullptr;
  gDefault = nullptr;
  gCollationCheckOwed = false;
  // Numbers go on rising: a location made after the reset at a freed one's
  // address is told from it by its number (the cidian's tree path is kept
  // by location and number).
}
