// SPDX-License-Identifier: GPL-3.0-or-later
// Data paths: the application folder, the data library ("KivaroTushuguan")
// and its sub-folders, and the auto-recovery file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/ch_err.h"

// Folder kinds of GetKivaroPath.
enum {
  PATH_LIBRARY = 0,
  PATH_DICT = 1,       // "K4DB"
  PATH_HELP = 2,       // "Help"
  PATH_TEXT = 3,       // "Text"
  PATH_FONTS = 4,      // "Fonts"
  PATH_ERROR_LOG = 5,  // the program's own state: $XDG_STATE_HOME/kivaro/ (error and modification logs)
  PATH_PICTURES = 6,   // "Pictures"
  PATH_FLASHCARDS = 7, // "Flashcards"
  PATH_APP = 8,        // the application folder
  PATH_GRADES = 9,     // "Grades"
};

constexpr size_t KV_PATH_MAX = 512;
constexpr size_t KV_LIBRARY_PATH_MAX = 411;  // the library path's limit, with its "/"

// Runs once: keeps the application folder and finds the data library through
// the platform (PlatformFindTushuguan); once found, the data layer's
// libraryFound operation runs.  A missing library is not fatal.
void InitializePath(const char *applicationFolder);
// The kind's folder path (ending in "/"), bounded by size; KV_NOT_OK when the
// library has not been found (kind 8 with a known application folder always
// succeeds).
KVStatus GetKivaroPath(char *buffer, size_t size, int kind);
// Opens the kind's folder path with `name` appended, built into `buffer`
// (`size` bytes; NULL: a 512-byte buffer of its own), with the fopen mode.
// NULL when the folder is unknown or the file does not open; nothing is
// reported.
FILE *PathOpenFile(int kind, const char *name, const char *mode, char *buffer, size_t size);
// 1 when the kind's folder holds something of that name that is not a folder.
int PathFileExists(const char *name, int kind);
// 1 when the kind's folder exists as a folder.
int PathFolderExists(int kind);

// The library path, or NULL before it is found.
const char *GetTushuguan();
// 1 when path ends in "/" and holds a "K4DB" folder.
int PathHasK4DB(const char *path);
// The Linux search for the data library: $KIVARO_DATA,
// $XDG_DATA_HOME/kivaro/KivaroTushuguan, <program folder>/../share/kivaro/
// KivaroTushuguan, then (for programs inside the build tree only) the build
// tree's library.  KV_OK with the path
// (ending in "/") only for a folder that holds "K4DB".
KVStatus PathSearchTushuguan(char *buffer, size_t size, const char *programFolder);

// The folder (ending in "/") of the auto-recovery file: KIVARO_AUTORECOVERY
// when it is set (NULL when it is empty), else the state folder
// $XDG_STATE_HOME/kivaro/ or ~/.local/state/kivaro/; NULL when no variable
// gives a folder.  The folder is not made here.
const char *AutoRecoveryFolder();
// Makes the auto-recovery folder (each missing level 0700) when it is
// missing; KV_OK when it is there.
KVStatus AutoRecoveryMakeFolder();
// The folder where earlier versions kept their auto-recovery files ($HOME/),
// "" when it is the folder in use or KIVARO_AUTORECOVERY chooses one.
std::string AutoRecoveryOldFolder();
// Each process has its own file, named by its session (the identity of its
// block file): ".kivaro_autorecovery.<session>.kivaro"; without a session
// ".kivaro_autorecovery.kivaro".
const char *AutoRecoveryPath();
// This process's session name ("" before one is set); setting it renames
// the auto-recovery file this process writes.
void PathSetSession(const char *session);
const char *PathSession();
// The auto-recovery file and the journal of unfinished saves of a session,
// in the auto-recovery folder ("" without a folder).
std::string AutoRecoveryPathOf(const char *session);
std::string SaveJournalPathOf(const char *session);
// The session a file name of the auto-recovery folder belongs to (an
// auto-recovery file or a journal), "" for other names.
std::string SessionOfRecoveryName(const char *name);

// 1 when the kind-5 folder's file `name` opens for update ("r+", else
// created "w+"); the file or NULL.
FILE *PathOpenUpdate(const char *name);
// 1 when "K4DB" occurs in the path, in any case (first 511 bytes).
int PathContainsK4DB(const char *path);
// The library folder names searched for (one: "KivaroTushuguan").
const char *const *PathResourceSubdirs(int *count);
// 1 when the extension (after the last ".", any case) is one of the data
// files' extensions ("bin", "dat", ..., "kivarotree", "zip").
int PathIsDataExtension(const char *name);
// 1 for folder names that folder searches pass over: any holding ".app",
// any beginning with ".", and "Backup1", "Backup2", "K4DB", "Flashcards",
// "Fonts", "Help", "Pictures" in any case.
int PathIsSkippedFolder(const char *name);

// The texts opened by name, both in the data library's "Text" folder.
const char *WelcomeFileName();  // "welcome.kivaro"
const char *SampleFileName();   // "sample.kivaro"
// "4.3.2", bounded by size.
void VersionString(char *buffer, size_t size);
// The release's date ("Jul 23 2016" form): the package changelog's newest
// entry, the same on whatever day the program is compiled.
const char *BuildDate();

// ---- data files and index trees by location ---------------------------------------------
struct Uses;
struct TreeHandle;
// A database file of the dictionary folder (or of the location a use
// record or the name belongs to).  The first two report a failure
// (SorryDatabaseFileError "name mode location"), the quiet ones do not.
FILE *DataFileOpen(const char *name, const char *mode);
FILE *DataFileOpenForUses(const char *name, const char *mode, Uses *uses);
FILE *DataFileOpenQuiet(const char *name, const char *mode);
FILE *DataFileOpenForUsesQuiet(const char *name, const char *mode, Uses *uses);
// An index tree found the same way; mode 'c', 'w' or 'r' as
// TreeOpenFullPath takes it.  The first two have failures reported.
TreeHandle *TreeOpenSetLoc(const char *name, int mode);
TreeHandle *TreeOpenSetLocUses(const char *name, int mode, Uses *uses);
TreeHandle *TreeOpenSetLocQuiet(const char *name, int mode);
// Look-ups the user did not ask for (the Instant Look-up pane's, made anew
// at every pointer move and redraw) run with this flag set (flag protocol):
// a file or tree of the opening functions above that failed to open during
// such a look-up fails again without a report until it has opened once.
// Without it a missing dictionary is reported at every redraw, and the
// redraw that answering one report brings makes the next.
int DataOpenPassive(int op);

// Where the functions above find a file: the dictionaries' locations (dict/)
// and the tree engine (storage/) lie above the paths, so the program
// installs them at start-up (shell/common/hooks_core.cpp).  A NULL member
// (or no table: the core's own tests, a tool that opens no dictionary): no
// file has a location of its own (every one is in the dictionary folder),
// no index tree can be opened (NULL; reported as a database-file error when
// the call reports), nothing runs when the library is found.
struct DbLoc;
struct PathDataOps {
  // The location a file is opened from: the use record's, else the name's
  // (then recorded in the use record); NULL for the dictionary folder.
  DbLoc *(*locationFor)(const char *name, Uses *uses);
  FILE *(*openAt)(DbLoc *location, const char *name, const char *mode);
  int (*locationNumber)(DbLoc *location);
  KVStatus (*locationFolder)(DbLoc *location, char *buffer, size_t size);
  // As TreeOpenFullPath.
  TreeHandle *(*treeOpen)(const char *path, int mode, int report);
  // Runs when InitializePath has found the data library.
  void (*libraryFound)();
};
// Installs the table (copied); NULL goes back to none.
void PathSetDataOps(const PathDataOps *ops);

// Forgets the paths (tests only: the core otherwise computes them once).
void PathResetForTest();
