// SPDX-License-Identifier: GPL-3.0-or-later
// Opening documents into windows, the file record of a file window, and the
// Open Recent list.
//
// A file window is a sub-window whose Uses record has kind 1 (file) and owns
// a FileRecord: the path ("Untitled" for a document never saved), the
// format it was read in and the format to save in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_fileutil.h"
#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
struct Uses;
struct Wenjian;

constexpr int RECENT_FILES_MAX = 36;
constexpr int OPEN_QUEUE_MAX = 1000;
constexpr uint32_t FILE_RECORD_MAGIC = 0x22446688;
constexpr uint32_t UK_FORMAT_PAGE = 20;  // "What format is this file?"

struct FileRecord {
  char path[512];
  int readFormat;
  int saveFormat;
  uint32_t magic;  // FILE_RECORD_MAGIC while valid
  // The file as it was on disk when read or last saved here (known: 1), so
  // that a save over a file changed since by someone else asks first.
  struct DiskState {
    int known;
    uint64_t dev, ino;
    int64_t size, mtimeSec, mtimeNsec;
  } disk;
};
// Notes the file's state on disk in the record (not known when it cannot
// be had).
void FileRecordNoteDisk(FileRecord *record);
// 1 when the record's file was read or saved here and has been changed on
// disk since (another size, time or file); 0 otherwise.
int FileRecordChangedOnDisk(const FileRecord *record);

// ---- file windows ------------------------------------------------------------------------
// The record of a kind-1 window with a valid record, else NULL.
FileRecord *WindowFileRecord(Wenjian *document);
// Gives the window a new empty record (path "Untitled") and kind 1.
KVStatus AttachFileRecord(Wenjian *document);
// The path of the file the window shows, or NULL.
const char *WindowFilePath(Wenjian *document);
// KV_NOT_OK when the path would be 512 bytes or longer (a leading '"' is
// dropped and the text ends at the next one).
KVStatus SetWindowFilePath(Wenjian *document, const char *path);
// The window's file name and title become "Untitled".
void MakeUntitled(Wenjian *document);
// The last path component equals "Untitled", any case.
int IsUntitled(const char *path);
// A file window whose file is "Untitled".
int IsUntitledWindow(Wenjian *document);
// A file window whose path does not begin with "/" (a name not yet placed).
int IsWindowPathRelative(Wenjian *document);
// The file behind the window exists and may not be written (a file of an
// installed data library, or one the user cannot change): editing is
// refused with "File is read-only".
int IsWindowFileLocked(Wenjian *document);
// The first file window showing exactly this path; made current and
// enlarged when `bring` is set.
Wenjian *FindWindowForFile(const char *path, int bring);

// ---- opening -------------------------------------------------------------------------------
// 1 while a dialog, the candidate chooser or a mouse tracker holds the
// main loop: opens are queued then.
int IsBusyForOpen();
// Opens the file into a new window (format 0: detected; position -1: none).
// NULL when it was queued, was already shown (that window comes forward),
// was refused or could not be read.
Wenjian *OpenFile(const char *path, int format, long position);
// A new current sub-window with an empty text titled "Untitled".
Wenjian *NewUntitledWindow();
// Files handed over by the desktop, the Open panel and the recovery file.
Wenjian *OpenFileFromOs(KivaroEvent *event, const char *path);
// The tick opens one queued file when nothing holds the main loop.
void OpenQueuedFile();
// How many files wait to be opened.
int OpenQueueCount();
// The request behind every open: a window already showing the path comes
// forward (NULL); otherwise a file request (path, charset="…" when format
// is not 0, pos="…" when position is not -1) opens in a new sub-window of
// `disco` (NULL: the current top-level window) at `placement`.
Wenjian *OpenFileRequest(const char *path, Disco *disco, int placement, int format, long position);
// As OpenFileRequest with open-in-edit-mode off for the call.
Wenjian *OpenFileNotEditing(KivaroEvent *event, const char *path, Disco *disco, int placement, int format);
// The filler of file requests: arguments path ["charset=NAME"] ["title=T"]
// ["pos=N"] ["start-end" | "[start-end]"]; a path "x.kivaro#name" scrolls
// to the anchor.  KV_NOT_OK when nothing could be shown.
KVStatus LoadFileIntoWindow(Wenjian *document);
// The format page of an open stream (closed by the caller): kind 20, and
// the window's file record freed.
void AskFileFormat(Wenjian *document, FILE *stream);
// Nine link lines (one per format the page offers), each followed by a
// preview of the file read in that format; `current` is marked.
void WriteFormatChoiceMenu(Wenjian *document, const char *path, FILE *stream, int current);
// Re-open As: the current file window's file on a new format page.
void ReopenAskFormat();
// A relative path tried in the Help, Text and data library folders, then
// beside the file of the window that was current before `uses`' window.
// Only regular files are opened.  The stream, with the full path written
// over `path` (512 bytes), or NULL with the reason in `why` (the first
// folder holding the name gives it; KV_OPEN_MISSING when none does).
FILE *OpenFileInDataFolders(char *path, Uses *uses, KVOpenWhy *why = nullptr);
// A new Untitled window holding a copy of `text`; NULL when it was queued.
Wenjian *OpenTextInNewWindow(Wenjian *text, const char *title);
Wenjian *OpenTextInNewWindowRevealed(Wenjian *text, const char *title);
Wenjian *OpenTextInNewWindowEx(Wenjian *text, const char *title, int reveal);
// The window's folder with its last "/"; KV_NOT_OK for no file window or a
// buffer too small.
KVStatus GetWindowFolder(Wenjian *document, char *buffer, size_t size);
// "%lu %s-format violation%s." / "Possibly the file format is not really %s."
void ReportFormatViolations(Wenjian *document, int format, uint64_t count);

// ---- Open Recent ---------------------------------------------------------------------------
struct RecentFileRecord {
  char path[512];
  int format;
  int32_t top, selStart, selEnd;  // -1: none
};
// Fills a record: with a window its top offset and selection, else -1s.
void RecentFileSet(RecentFileRecord *record, Wenjian *document, const char *path, int format);
// Adds or refreshes an item (mode 0: moves it first; nothing while
// OptNoRecentFiles is on, nor for empty, Untitled or relative paths).
void RecentFileAdd(const RecentFileRecord *record, int mode);
// The path of item n (from 1), its numbers into the record when given;
// NULL when there is none.
const char *RecentFileGet(int n, RecentFileRecord *record = nullptr);
// Enters the file of a file window with its positions and save format.
void RecentFileAddWindow(Wenjian *document);
// The Open Recent menu command for item n.  When the item does not open, the
// window ensurer (installed at start-up; NULL: nothing) makes sure a
// window stands.
void OpenRecentItem(KivaroEvent *event, int n);
void OpenSetWindowEnsurer(void (*ensure)());
// "Really clear the Open Recent list?"
void RecentFileClearAsk();
// Asks whether to remove item n whose file is missing (or shift was down).
void RecentFileMissing(int n, const char *name, int shift);
// Binds recentFile%d in the preferences.
void RecentFileBindPreferences();
// For tests: empties Open Recent and the open queue.
void RecentFileResetForTest();
