// Opening documents into windows and the Open Recent list: what the window
// list and the auto-recovery file need of them.
//
// Until the document formats land these are minimal: a new text window is
// an empty file window titled "Untitled", a file is read as UTF-8 only (the
// auto-recovery file is the program's own markup), and Open Recent is a list
// of paths.
#pragma once

#include "core/ch_err.h"

struct KivaroEvent;
struct Wenjian;

constexpr int RECENT_FILES_MAX = 36;

// A new current sub-window (use kind 1) with an empty text titled
// "Untitled"; its Wenjian, or NULL when none was made.
Wenjian *NewUntitledWindow();
// Opens the file into a new window (titled with the file's name) and adds it
// to Open Recent unless OptNoRecentFiles is on; its Wenjian, or NULL when the
// file cannot be read (or is not UTF-8 text) or no window can be made.
Wenjian *OpenFileFromOs(KivaroEvent *event, const char *path);
// The window's file name and title become "Untitled".
void MakeUntitled(Wenjian *document);
// The path of the file the window shows, or NULL.
const char *WindowFilePath(Wenjian *document);
// Adds the file the window shows to Open Recent (nothing for an Untitled
// one, or while OptNoRecentFiles is on).
void RecentFileAddWindow(Wenjian *document);
// Entry n (from 1) of Open Recent, or NULL.
const char *RecentFileGet(int n);
// For tests: empties Open Recent.
void RecentFileResetForTest();

// The tick opens a file the desktop asked for while the program was busy.
// Until such requests are queued there is never one.
void OpenQueuedFile();
