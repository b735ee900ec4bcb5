// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_platform.h"
#include "core/ch_str.h"
#include "core/kv_version.h"

namespace {

// Indexed by the PATH_ kinds, so the order has to follow the enum in ch_path.h. A null entry means
// the kind has no sub-folder and GetKivaroPath answers the library folder itself.
const char *const kSubfolders[10] = {nullptr, "K4DB",     "Help",       "Text",
                                     "Fonts", "K4DB",     "Pictures",   "Flashcards",
                                     nullptr, "Grades"};
const char kLibraryName[] = "KivaroTushuguan";

// Every member starts null. The small wrappers further down (LocationFor, OpenAtLocation and so
// on) test a member before calling it, so paths work before any table is installed.
PathDataOps dataOps{};

// Set on the first InitializePath whether or not the library turns up, so a failed search is not
// repeated.
bool pathInitialized = false;
// Owned copy; "" rather than null when the caller gave no folder, and null only before
// InitializePath or when memory ran out.
char *appFolder = nullptr;
// Owned copy, null until a library has been found and its length accepted. GetKivaroPath takes
// null as "not found".
char *libraryPath = nullptr;

// Remembers that no auto-recovery folder could be worked out, so AutoRecoveryFolder answers NULL
// from then on without reading the environment again.
bool recoveryFailed = false;
// An empty first byte means "not worked out yet"; once filled, the text stays and callers hold
// pointers into it.
char recoveryFolder[KV_PATH_MAX];
// Built from the folder and the session name, so PathSetSession has to drop it whenever the
// session changes.
char *recoveryPath = nullptr;

void CopyBounded(char *dst, size_t size, const char *src) {
  if (size == 0) return;
  snprintf(dst, size, "%s", src);
}

// The length is looked for within size only, so a dst without a NUL counts as full and is left
// alone, as is one with no room for a further character.
void AppendBounded(char *dst, size_t size, const char *src) {
  size_t used = strnlen(dst, size);
  if (used + 1 >= size) return;
  snprintf(dst + used, size - used, "%s", src);
}

// The build tree the running program lies in (the build's own program, its
// tests and tools): the nearest folder above it that holds CMake's cache;
// "" for a program elsewhere.  Only such programs fall back on the build
// tree's library; an installed copy of the program must find its own.  Found
// at run time, so that the program holds no path of the folder it was built in.
std::string BuildTreeOfProgram() {
  // readlink writes no NUL, so the string below is built from the count it returns.
  char exe[KV_PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string folder(exe, size_t(n));
  // Each pass cuts the last component: /a/build/tests/t tries /a/build/tests, then /a/build, then
  // /a. The slash > 0 test ends the walk before the root folder.
  for (size_t slash; (slash = folder.rfind('/')) != std::string::npos && slash > 0;) {
    folder.resize(slash);
    if (KVIsFile((folder + "/CMakeCache.txt").c_str())) return folder;
  }
  return "";
}

// The program's own state folder: $XDG_STATE_HOME/kivaro/, else
// ~/.local/state/kivaro/ ("" when neither variable gives one).  A relative
// XDG_STATE_HOME is invalid and ignored, as the base-directory rules say.
std::string StateFolderPath() {
  // Both forms end in "/", which matters twice: file names are appended directly, and MakeFolder
  // makes a level only where a slash follows it.
  if (const char *x = getenv("XDG_STATE_HOME"); x && x[0] == '/') return std::string(x) + "/kivaro/";
  if (const char *h = getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.local/state/kivaro/";
  return "";
}

// Makes each missing level of the folder (0700): the base itself may not
// exist yet.
KVStatus MakeFolder(const std::string &folder) {
  if (KVIsFolder(folder.c_str())) return KV_OK;
  // Starting at 1 skips the root slash. "/h/.local/state/" makes /h, /h/.local and /h/.local/state
  // in turn; a last component without a closing slash would not be made.
  for (size_t slash = 1; (slash = folder.find('/', slash)) != std::string::npos; slash++) {
    std::string level = folder.substr(0, slash);
    // EEXIST is the normal answer for levels already there, and also covers another process making
    // the same level at the same moment.
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return KV_ERR_WRITE;
  }
  // EEXIST is also what mkdir answers when a plain file has the name, so only this check tells
  // whether a folder really stands there.
  return KVIsFolder(folder.c_str()) ? KV_OK : KV_ERR_WRITE;
}

// The folder of what the program writes for itself beside the user's
// documents (the error log, the dictionary modification log), made when
// missing.  Never inside the data library, which may be a read-only
// install tree.
KVStatus StateFolder(char *buffer, size_t size) {
  std::string folder = StateFolderPath();
  if (folder.empty()) return KV_NOT_OK;
  // Refused rather than cut, since a shortened path would name a different folder. The 1 is for
  // the NUL.
  if (folder.size() + 1 > size) return KV_ERR_BUF_TOO_SMALL;
  if (KVStatus made = MakeFolder(folder); made != KV_OK) return made;
  CopyBounded(buffer, size, folder.c_str());
  return KV_OK;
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
  // On failure libraryPath stays null, and the library's kinds then answer KV_NOT_OK from
  // GetKivaroPath; the state folder and a known application folder still work.
  if (PlatformFindTushuguan(found, sizeof found, appFolder) != KV_OK) {
    // Not fatal: every data file's own reader reports it missing later.
    GenericError("The data library \"KivaroTushuguan\" (with its \"K4DB\" folder) was not found.",
                 "Set KIVARO_DATA to its folder, or install it in ~/.local/share/kivaro/.");
    return;
  }
  size_t n = strlen(found);
  // A null copy stands for three cases: an empty path, one longer than KV_LIBRARY_PATH_MAX, or no
  // memory. The last gets a report of its own, then all three end in the fatal error.
  char *copy = (n > 0 && n <= KV_LIBRARY_PATH_MAX) ? MemStrDup(found) : nullptr;
  if (n > 0 && n <= KV_LIBRARY_PATH_MAX && !copy) ReportErrorText("Allocation failed for Tushuguan");
  if (!copy) {
    FatalError("InitializePath SetTushuguan", __FILE__, __LINE__);
    return;
  }
  // The new path is in place before libraryFound runs, so that operation can already ask for
  // library folders.
  MemFreeIfAny(libraryPath);
  libraryPath = copy;
  if (dataOps.libraryFound) dataOps.libraryFound();
}

KVStatus GetKivaroPath(char *buffer, size_t size, int kind) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  // Without a known application folder, PATH_APP falls through and is answered with the library
  // folder.
  if (kind == PATH_APP && appFolder && appFolder[0]) {
    CopyBounded(buffer, size, appFolder);
    return KV_OK;
  }
  // Has to come before the library test, so that errors can still be logged when no library was
  // found.
  if (kind == PATH_ERROR_LOG) return StateFolder(buffer, size);
  if (!libraryPath || !libraryPath[0]) return KV_NOT_OK;
  // A library path has at most 411 characters, and the longest addition, "/Flashcards/", has 12,
  // so a buffer of KV_PATH_MAX (512) bytes holds any kind's path whole.
  CopyBounded(buffer, size, libraryPath);
  size_t n = strlen(buffer);  // 0 when the buffer holds only the NUL
  if (kind >= 1 && kind <= 9 && kSubfolders[kind]) {
    if (n == 0 || buffer[n - 1] != '/') AppendBounded(buffer, size, "/");
    AppendBounded(buffer, size, kSubfolders[kind]);
    AppendBounded(buffer, size, "/");
  } else {
    // An unknown kind is warned about but still answered with the library folder and KV_OK.
    if (kind != PATH_LIBRARY && kind != PATH_APP) {
      static int stop = 0;
      ReportWarning("GetKivaroPath p=NULL", &stop);
    }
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
  // Checked before appending, because AppendBounded cuts silently and the cut name could open, or
  // in a "w" mode create, some other file.
  if (used + strlen(name) + 1 > size) return nullptr;
  AppendBounded(buffer, size, name);
  return fopen(buffer, mode);
}

int PathFileExists(const char *name, int kind) {
  char path[KV_PATH_MAX];
  if (!name || GetKivaroPath(path, sizeof path, kind) != KV_OK) return 0;
  // A path that does not fit counts as missing; testing a shortened one could find a different
  // file.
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
  // The path, "K4DB" and the NUL must fit in 412 bytes, so the longest path accepted here has 407
  // characters: 407 + 4 + 1 = 412.
  if (n == 0 || path[n - 1] != '/' || n + 4 + 1 > KV_LIBRARY_PATH_MAX + 1) return 0;
  std::string k4db = std::string(path) + "K4DB";
  return KVIsFolder(k4db.c_str());
}

KVStatus PathSearchTushuguan(char *buffer, size_t size, const char *programFolder) {
  // Tried in index order, and the first folder that holds "K4DB" wins. A place that does not apply
  // leaves its slot empty, so KIVARO_DATA naming an unsuitable folder does not end the search.
  std::string candidates[4];
  if (const char *d = getenv("KIVARO_DATA"); d && *d) candidates[0] = d;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory
  // rules say.
  if (const char *x = getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    // An absolute XDG_DATA_HOME takes the place of the HOME default; the two are not both tried.
    candidates[1] = std::string(x) + "/kivaro/" + kLibraryName;
  } else if (const char *h = getenv("HOME"); h && *h) {
    candidates[1] = std::string(h) + "/.local/share/kivaro/" + kLibraryName;
  }
  if (programFolder && *programFolder)
    candidates[2] = std::string(programFolder) + "/../share/kivaro/" + kLibraryName;
  if (std::string tree = BuildTreeOfProgram(); !tree.empty()) candidates[3] = tree + "/" + kLibraryName;
  for (std::string &c : candidates) {
    if (c.empty()) continue;
    // A relative folder is taken from where the program started: the data
    // files' watch (storage/file_watch.h) follows absolute paths only, and
    // without it every record read would read the file's stamp again.
    if (c[0] != '/') {
      std::error_code error;
      std::filesystem::path absolute = std::filesystem::absolute(c, error);
      if (!error) c = absolute.string();
    }
    if (c.back() != '/') c += '/';
    // Measured after the slash is added. A candidate too long for the caller's buffer is passed
    // over, and the next one still gets its turn.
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
  std::string folder;
  // A variable that is set but empty leaves folder empty, which the test below turns into the
  // lasting "no folder" state: this is how auto-recovery is switched off.
  if (const char *v = getenv("KIVARO_AUTORECOVERY")) {
    // The slash is added without looking for one; "/tmp/r/" gives "/tmp/r//", which names the same
    // folder.
    if (*v) folder = std::string(v) + "/";
  } else {
    folder = StateFolderPath();
  }
  if (folder.empty() || folder.size() + 1 > sizeof recoveryFolder) {
    recoveryFailed = true;
    return nullptr;
  }
  CopyBounded(recoveryFolder, sizeof recoveryFolder, folder.c_str());
  return recoveryFolder;
}

KVStatus AutoRecoveryMakeFolder() {
  const char *folder = AutoRecoveryFolder();
  return folder ? MakeFolder(folder) : KV_NOT_OK;
}

std::string AutoRecoveryOldFolder() {
  if (getenv("KIVARO_AUTORECOVERY")) return "";
  const char *home = getenv("HOME");
  const char *folder = AutoRecoveryFolder();
  if (!home || !*home || !folder) return "";
  std::string old = std::string(home) + "/";
  return old == folder ? "" : old;
}

namespace {
// These stems serve both the functions that build names and SessionOfRecoveryName, which takes
// them apart, so both sides change together.
constexpr char kRecoveryStem[] = ".kivaro_autorecovery.";
constexpr char kRecoveryEnd[] = ".kivaro";
constexpr char kJournalStem[] = ".kivaro_saving.";
std::string session;
}  // namespace

void PathSetSession(const char *name) {
  session = name ? name : "";
  // A pointer got earlier from AutoRecoveryPath must not be used after this; the next call builds
  // the path with the new session.
  MemFreeIfAny(recoveryPath);
  recoveryPath = nullptr;
}

// Points into the session string, so it holds only until the next PathSetSession.
const char *PathSession() { return session.c_str(); }

std::string AutoRecoveryPathOf(const char *name) {
  const char *folder = AutoRecoveryFolder();
  if (!folder) return "";
  if (!name || !*name) return std::string(folder) + ".kivaro_autorecovery.kivaro";
  return std::string(folder) + kRecoveryStem + name + kRecoveryEnd;
}

std::string SaveJournalPathOf(const char *name) {
  const char *folder = AutoRecoveryFolder();
  if (!folder || !name || !*name) return "";
  return std::string(folder) + kJournalStem + name;
}

std::string SessionOfRecoveryName(const char *name) {
  if (!name) return "";
  std::string n = name;
  std::string stem = kRecoveryStem, end = kRecoveryEnd;
  // The session must have at least one character. ".kivaro_autorecovery.ab.kivaro" has 21 + 2 + 7
  // characters and gives "ab"; the name without a session, ".kivaro_autorecovery.kivaro", has 27,
  // fewer than the 28 of stem and end together, and gives "".
  if (n.size() > stem.size() + end.size() && n.compare(0, stem.size(), stem) == 0 &&
      n.compare(n.size() - end.size(), end.size(), end) == 0)
    return n.substr(stem.size(), n.size() - stem.size() - end.size());
  std::string journal = kJournalStem;
  if (n.size() > journal.size() && n.compare(0, journal.size(), journal) == 0) return n.substr(journal.size());
  return "";
}

const char *AutoRecoveryPath() {
  if (recoveryPath) return recoveryPath;
  std::string p = AutoRecoveryPathOf(session.c_str());
  // Neither a missing folder nor a failed copy is cached here, since recoveryPath stays null.
  if (p.empty()) return nullptr;
  recoveryPath = MemStrDup(p.c_str());
  return recoveryPath;
}

FILE *PathOpenUpdate(const char *name) {
  // "r+" goes first because it keeps the contents, while "w+" would empty an existing file; "w+"
  // is for the file that is not there yet.
  FILE *file = PathOpenFile(PATH_ERROR_LOG, name, "r+", nullptr, 0);
  if (!file) file = PathOpenFile(PATH_ERROR_LOG, name, "w+", nullptr, 0);
  return file;
}

int PathContainsK4DB(const char *path) {
  if (!path) return 0;
  char lower[KV_PATH_MAX];
  StrLCopy(lower, path, sizeof lower);
  StrToLower(lower);
  return strstr(lower, "k4db") ? 1 : 0;
}

const char *const *PathResourceSubdirs(int *count) {
  static const char *const subdirs[] = {kLibraryName};
  if (count) *count = 1;
  return subdirs;
}

int PathIsDataExtension(const char *name) {
  static const char *const extensions[] = {
      "bin", "dat", "db",  "dll", "exe", "gif", "jpg",      "jpeg",     "ndx",      "otf",
      "pdf", "png", "tre", "ttf", "wav", "kivarodb", "kivarofc", "kivarofx", "kivarotree", "zip"};
  const char *dot = name ? strrchr(name, '.') : nullptr;
  // A dot before the last slash belongs to a folder: "a.db/notes" has no extension of its own.
  if (!dot || strchr(dot, '/')) return 0;
  for (const char *e : extensions)
    if (StrCaseCompare(dot + 1, e) == 0) return 1;
  return 0;
}

int PathIsSkippedFolder(const char *name) {
  static const char *const skipped[] = {"Backup1", "Backup2", "K4DB", "Flashcards", "Fonts", "Help", "Pictures"};
  if (!name) return 0;
  if (name[0] == '.' || strstr(name, ".app")) return 1;
  for (const char *s : skipped)
    if (StrCaseCompare(name, s) == 0) return 1;
  return 0;
}

const char *WelcomeFileName() { return "welcome.kivaro"; }
const char *SampleFileName() { return "sample.kivaro"; }

void VersionString(char *buffer, size_t size) {
  if (buffer && size) snprintf(buffer, size, "%d.%d.%d", KV_VERSION_MAJOR, KV_VERSION_MINOR, KV_VERSION_PATCH);
}

const char *BuildDate() { return KV_RELEASE_DATE_TEXT; }

// ---- data files and trees by location -------------------------------------------------

namespace {

// The location a file is opened from: the use record's, else the name's
// (recorded in the use record), else none (the dictionary folder).
DbLoc *LocationFor(const char *name, Uses *uses) {
  return dataOps.locationFor ? dataOps.locationFor(name, uses) : nullptr;
}

FILE *OpenAtLocation(DbLoc *location, const char *name, const char *mode) {
  return dataOps.openAt ? dataOps.openAt(location, name, mode) : nullptr;
}

// Without the operation the answer is 1, the number DataFileOpenAt also reports for the dictionary
// folder.
int LocationNumber(DbLoc *location) { return dataOps.locationNumber ? dataOps.locationNumber(location) : 1; }

KVStatus LocationFolder(DbLoc *location, char *buffer, size_t size) {
  return dataOps.locationFolder ? dataOps.locationFolder(location, buffer, size) : KV_NOT_OK;
}

int passiveOpen = 0;
// The files and trees that failed to open during a passive look-up, each
// as its folder and name (a library in another folder is another file).
std::set<std::string> failedPassively;
std::mutex failedLock;  // a worker with trees of its own opens them beside the program

// Whether a failure to open the file or tree is reported, and the record of
// passive failures kept: `opened` false answers whether to report.
bool ReportOpen(const std::string &key, bool report, bool opened) {
  std::lock_guard<std::mutex> hold(failedLock);
  // A success clears the record even outside a passive look-up, so a later failure of the same
  // file is news again.
  if (opened) {
    failedPassively.erase(key);
    return false;
  }
  // A failure in an ordinary open keeps the caller's choice and is not recorded.
  if (!report || !passiveOpen) return report;
  // insert answers true only for a key not yet in the set: the first passive failure is reported,
  // repeats are silent.
  return failedPassively.insert(key).second;
}

bool HasFailedPassively() {
  std::lock_guard<std::mutex> hold(failedLock);
  return !failedPassively.empty();
}

bool FailedPassively(const std::string &key) {
  std::lock_guard<std::mutex> hold(failedLock);
  return failedPassively.count(key) != 0;
}

std::string OpenKey(DbLoc *location, const char *name) {
  char folder[KV_PATH_MAX];
  // Same choice of folder as the open itself. The key is folder, newline, name, with "?" for a
  // folder that cannot be told; DataFileOpenAt adds the mode, so a failed "r+" does not silence
  // "r".
  KVStatus found = location ? LocationFolder(location, folder, sizeof folder)
                            : GetKivaroPath(folder, sizeof folder, PATH_DICT);
  return (found == KV_OK ? std::string(folder) : std::string("?")) + "\n" + name;
}

FILE *DataFileOpenAt(const char *name, const char *mode, Uses *uses, bool report) {
  if (!name || !mode) return nullptr;
  DbLoc *location = LocationFor(name, uses);
  FILE *file = location ? OpenAtLocation(location, name, mode) : PathOpenFile(PATH_DICT, name, mode, nullptr, 0);
  // Building the key means looking up the folder, so it is skipped while there is nothing to
  // track. Ordinary opens join in once the record has entries, so that their success can clear
  // one.
  if (passiveOpen || HasFailedPassively())
    report = ReportOpen(OpenKey(location, name) + "\n" + mode, report, file != nullptr);
  if (!file && report) {
    char detail[200];
    snprintf(detail, sizeof detail, "%s %s %d", name, mode, location ? LocationNumber(location) : 1);
    SorryDatabaseFileError(detail);
  }
  return file;
}

TreeHandle *TreeOpenSetLocW(const char *name, int mode, Uses *uses, bool report) {
  if (!name) return nullptr;
  DbLoc *location = LocationFor(name, uses);
  char folder[KV_PATH_MAX];
  KVStatus found = location ? LocationFolder(location, folder, sizeof folder)
                            : GetKivaroPath(folder, sizeof folder, PATH_DICT);
  if (found != KV_OK) {
    SorryDatabaseFileError("TreeOpenSetLocW");
    return nullptr;
  }
  size_t n = strlen(folder);
  // The format below puts its own "/" between folder and name, so the folder's closing one goes,
  // and the name's leading ones after it.
  if (n > 0 && folder[n - 1] == '/') folder[n - 1] = 0;
  while (*name == '/') ++name;
  char path[KV_PATH_MAX];
  // snprintf returns the length the whole path needs, so a result of at least the buffer's size
  // means it was cut.
  if (snprintf(path, sizeof path, "%s/%s", folder, name) >= static_cast<int>(sizeof path)) {
    if (report) SorryDatabaseFileError(name);
    return nullptr;
  }
  if (!dataOps.treeOpen) {
    if (report) SorryDatabaseFileError("index trees not available");
    return nullptr;
  }
  std::string key = std::string(path) + "\n" + (char)mode;
  // treeOpen does its own reporting, so whether to keep quiet must be settled before the call.
  // ReportOpen afterwards only brings the record up to date; its answer is not needed.
  bool quiet = passiveOpen && report && FailedPassively(key);
  TreeHandle *tree = dataOps.treeOpen(path, mode, report && !quiet ? 1 : 0);
  ReportOpen(key, report, tree != nullptr);
  return tree;
}

}  // namespace

int DataOpenPassive(int op) { return OptFlagOp(&passiveOpen, op); }

FILE *DataFileOpen(const char *name, const char *mode) { return DataFileOpenAt(name, mode, nullptr, true); }
FILE *DataFileOpenForUses(const char *name, const char *mode, Uses *uses) {
  return DataFileOpenAt(name, mode, uses, true);
}
FILE *DataFileOpenQuiet(const char *name, const char *mode) { return DataFileOpenAt(name, mode, nullptr, false); }
FILE *DataFileOpenForUsesQuiet(const char *name, const char *mode, Uses *uses) {
  return DataFileOpenAt(name, mode, uses, false);
}
TreeHandle *TreeOpenSetLoc(const char *name, int mode) { return TreeOpenSetLocW(name, mode, nullptr, true); }
TreeHandle *TreeOpenSetLocUses(const char *name, int mode, Uses *uses) {
  return TreeOpenSetLocW(name, mode, uses, true);
}
TreeHandle *TreeOpenSetLocQuiet(const char *name, int mode) { return TreeOpenSetLocW(name, mode, nullptr, false); }

void PathSetDataOps(const PathDataOps *ops) { dataOps = ops ? *ops : PathDataOps{}; }

// The session name, the installed operations and the record of passive failures are left as they
// are; a test that changes those has to restore them itself.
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
