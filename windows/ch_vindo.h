// SPDX-License-Identifier: GPL-3.0-or-later
// Sub-windows (Vindo) and the auto-recovery file.
//
// A Qiang (windows/ch_qiang.h) is divided vertically into Vindos.  Each
// begins at a title-bar row and owns the text rows below it down to the next
// title bar (the last one down to MaxTitlebarRow, windows/ch_stack.h); a
// Vindo may have no text row.  The Vindos of a Qiang are kept ordered by row,
// the first with the top row value: 0, or -1 with OptVVStateFlag (its title
// bar then lies above the visible rows).  Each shows one Wenjian, which it
// owns together with the Wenjian's Uses record; the text itself, its line
// table, its selection and its scroll position are the Wenjian's
// (textmodel/ch_w.h, windows/ch_la.h).  A Vindo also keeps where its reader
// has been: back and forward position histories of at most 50 entries each.
//
// Accessors check the magic: a NULL or bad record is reported
// (SorryInvalidStruct, "ch_vis") and answered with a neutral value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
struct Qiang;
struct Wenjian;

constexpr int VV_HISTORY_MAX = 50;
constexpr int VV_ROW_CHOOSE = -2;        // VVNew: choose the row
constexpr int VV_ROW_CHOOSE_SPLIT = -3;  // VVNew: choose the row (a content request's)
// The auto-recovery file is rewritten once typing has paused this long,
constexpr int64_t VV_RECOVERY_QUIET_MS = 2000;
// and during continuous typing at the latest this long after the first
// change it does not hold yet;
constexpr int64_t VV_RECOVERY_LONGEST_MS = 5000;
// after a pass that failed, the next is tried this much later.
constexpr int64_t VV_RECOVERY_RETRY_MS = 180000;

// One remembered position: the text offset shown at display row 0 and the
// selection.
struct VVHistoryNode {
  VVHistoryNode *next;  // older
  int32_t offset;
  int32_t selStart;
  int32_t selEnd;
};
struct VVHistory {
  VVHistoryNode *head;  // newest
  uint64_t count;
};

struct Vindo {
  Vindo *next;       // the sub-window below (higher row) in the same Qiang
  Vindo *prev;       // the sub-window above
  Wenjian *wenjian;  // the text shown, owned (with its Uses record)
  Qiang *qiang;      // the window that holds it
  int32_t row;       // title-bar row
  VVHistory back;
  VVHistory forward;
  uint32_t magic;    // KV_MAGIC; KV_MAGIC_FREED once freed
};

// ---- accessors ------------------------------------------------------------------------
Wenjian *VVWenjian(Vindo *v);
Qiang *VVQiang(Vindo *v);
Disco *VVDisco(Vindo *v);  // the Qiang's Disco
Vindo *VVPrev(Vindo *v);
Vindo *VVNext(Vindo *v);
int VVRow(Vindo *v);
int VVFirstTextRow(Vindo *v);  // row + 1
// The row above the next Vindo's title bar, or MaxTitlebarRow for the last.
int VVLastRow(Vindo *v);
int VVTextRows(Vindo *v);  // last row - row
// Text rows, with the first text row and the last row; reports "VVGetRows
// NULL" for NULL.  Either pointer may be NULL.
int VVGetRows(Vindo *v, int *firstTextRow, int *lastRow);
// The sub-window's rectangle in its window: the content x range, from the top
// of its title-bar row to the bottom of its last row.
void VVRect(KVRect *rect, Vindo *v);
// The top row value: 0, or -1 with OptVVStateFlag.
int VVTopRow();

// ---- walks -----------------------------------------------------------------------------
// Every sub-window of the program: the first of the first Qiang, then on to
// the next Qiang's after each Qiang's last.
Vindo *VVFirstAll();
Vindo *VVNextAll(Vindo *v);
// Calls fn(wenjian, data) for every sub-window's Wenjian; 0 as soon as fn
// answers `stop`, else 1.
int VVForEachW(int (*fn)(Wenjian *w, void *data), void *data, int stop);
int VVCount(Qiang *qiang);  // 0 for NULL
Vindo *VVLastOfQiang(Qiang *qiang);
int VVExists(Vindo *v);  // 1 when v is a sub-window of some listed Qiang (no report)
Vindo *VVCurrent();      // the current Qiang's current Vindo, or NULL
// The sub-window whose rows hold the row; NULL for -2 and -3, a row past
// MaxTitlebarRow or above the first title bar.
Vindo *VVAtRow(Disco *disco, int row);
void VVRowUp(Vindo *v);    // row - 1 while row > 0
void VVRowDown(Vindo *v);  // row + 1 while below MaxTitlebarRow

// ---- making and selecting ---------------------------------------------------------------
// A sub-window with a new empty Wenjian (and Uses record) for a text, in the
// current Qiang (a new one without any, or with OptSeparateWindow when it
// already has a sub-window), at the row asked for: 0 the top row, -2 and -3
// (and a row already taken) choose one by splitting the largest sub-window.
// Not made current.  NULL on failure (reported).
Vindo *VVNew(int row);
// Puts v into its Qiang's list by its row.
void VVLink(Vindo *v);
// Makes v current in its Qiang and that Qiang current (shown when it was
// not); NULL: the current Qiang has no current sub-window.
void VVSetCurrent(Vindo *v);
KVStatus VVSelectNext();
KVStatus VVSelectPrevious();
KVStatus VVSwapWithNext();

// ---- saving and closing -------------------------------------------------------------------
// KV_OK to go on closing, KV_ERR_CANCELED when the user cancelled, or the
// save's result.  A modified text that is to be saved asks "Unsaved changes.
// Save now?" (DialogAskSave).
KVStatus VVAskSave(Vindo *v);
// Told of every answer to the save question (the text and the key: Save,
// Discard or Cancel); NULL: nobody.
void VVSetAskSaveWatcher(void (*watch)(Wenjian *text, uint32_t answer));
KVStatus VVCloseAsking(Vindo *v, int redraw, int deleteEmptyQiang);
// Closes without asking: the sub-window above (else below) becomes current;
// an emptied Qiang is deleted when deleteEmptyQiang is set.
void VVClose(Vindo *v, int redraw, int deleteEmptyQiang);
// Frees v with its Wenjian, Uses record and histories and unlinks it.
void VVDelete(Vindo *v, int redraw);
KVStatus QiangAskSaveAll(Qiang *qiang);
KVStatus QiangCloseAll(Qiang *qiang);
KVStatus QiangCloseAllAsking(Qiang *qiang);

// ---- moving between rows and windows -------------------------------------------------------
// Into a new Qiang of its own (a message when it is alone in its window).
KVStatus VVSeparate(Vindo *v);
// Out of its Qiang (an emptied Qiang is deleted); v keeps no links.
void VVUnlink(Vindo *v);
// Moves v to the title-bar row at y in its own window.
KVStatus VVInsertAtRow(Vindo *v, double y);
// The row at which a sub-window can go in where v's title bar stands, making
// room; -2 when there is none.
int VVMakeRoomAtRow(Vindo *v, Disco *disco, double y);
KVStatus VVMoveToOtherQiang(Vindo *v, Qiang *qiang, double y);
// Checks the links and rows of the Qiang's sub-windows; reports what is wrong.
void VDebugNextPrev(Qiang *qiang);

// ---- position histories --------------------------------------------------------------------
// Remembers where v's text is now on the back history and empties the
// forward history (before a link is followed).
void VVPushHistory(Vindo *v);
// Pushes the node at the head (at most 50 kept: the oldest is freed).
// Refused (KV_NOT_OK) for NULL, a field of -1, or the same offset as the head.
KVStatus VVHistoryPush(VVHistory *list, VVHistoryNode *node);
// KV_KEY_SPECIAL + 910 goes back, + 911 forward; other codes do nothing.
void VVGoHistory(Vindo *v, uint32_t code);
// Frees every node.
void VVHistoryFree(VVHistory *list);

// ---- file windows and closing texts ------------------------------------------------------------
// What the window layer asks of the documents above it: new text windows and
// the files shown in windows.  Installed at start-up; an operation left NULL
// does nothing (the openers answer NULL: no window).
struct VindoFileOps {
  // A new current sub-window with an empty text titled "Untitled".
  Wenjian *(*newUntitledWindow)();
  // Opens a file into a new window as the desktop hands it over; NULL when
  // it was queued, was already shown, was refused or could not be read.
  Wenjian *(*openFileFromOs)(KivaroEvent *event, const char *path);
  // Opens a file with open-in-edit-mode off (format 0: detected).
  Wenjian *(*openFileNotEditing)(KivaroEvent *event, const char *path, Disco *disco,
                                 int placement, int format);
  // The tick's turn to open one queued file.
  void (*openQueuedFile)();
  // The window's file name and title become "Untitled".
  void (*makeUntitled)(Wenjian *document);
  // Enters the file of a file window in Open Recent (as it closes unchanged).
  void (*recentFileAddWindow)(Wenjian *document);
  // The path of a file window's file; NULL for any other window.
  const char *(*windowFilePath)(Wenjian *document);
};
void VVSetFileOps(const VindoFileOps &ops);
Wenjian *VVNewUntitledWindow();
Wenjian *VVOpenFileFromOs(KivaroEvent *event, const char *path);
Wenjian *VVOpenFileNotEditing(KivaroEvent *event, const char *path, Disco *disco, int placement,
                              int format);
void VVOpenQueuedFile();
void VVMakeUntitled(Wenjian *document);
void VVRecentFileAddWindow(Wenjian *document);
const char *VVWindowFilePath(Wenjian *document);

// Called with a sub-window's text just before the text is freed, in the
// order added (at most 8; adding one already there changes nothing), so
// that tools keeping a pointer to it let go.
typedef void (*VindoClosedHook)(Wenjian *document);
void VVAddClosedHook(VindoClosedHook hook);

// ---- auto-recovery file ------------------------------------------------------------------------
// From the tick: once a change is VV_RECOVERY_QUIET_MS old (or the oldest
// one not yet written VV_RECOVERY_LONGEST_MS old), copies every text that
// needs saving and writes the copy into the auto-recovery file on a thread
// (a temporary file renamed over the file there), or removes the
// file when no text needs saving.  The copying is idle work in slices of
// budgetMs (TimeSliceEnd; none for budgetMs <= 0): a pass over big texts
// goes on over later ticks, and is written once every text's copy is whole
// in one slice.  A text that is itself a recovered file keeps its texts
// under their titles and one header.
constexpr double VV_RECOVERY_SLICE_MS = 4;
void AutoRecoverySave(double budgetMs = VV_RECOVERY_SLICE_MS);
// With auto-recovery turned off: lets go of the texts' copies kept between
// passes (and of a pass under way), once no write or memory is being made.
// Turned on again, the next pass copies and writes every text afresh.
void AutoRecoveryLetGo();
// Waits for a write under way (the file is in place after it) and for the
// memory being made for a copy.
void AutoRecoveryWait();
// Whether every change is in the file: none waits for a pass, no pass is
// being copied, no write is under way.
bool AutoRecoveryUpToDate();
// Before a save starts: writes every change not yet in the file, and waits
// for it (when auto-recovery is on).
void AutoRecoveryBeforeSave();
// At launch: every auto-recovery file whose process has ended (and this
// process's own, when there is one), each as a modified Untitled text in
// edit mode (not added to Open Recent); the last one's Wenjian or NULL.
// A file that cannot be opened is renamed aside and its new path reported.
// The files opened are removed once this process's own file holds their
// texts, or at shutdown.
Wenjian *AutoRecoveryOpen();
// Marks the auto-recovery file for keeping at shutdown (the block-pool path).
void AutoRecoveryKeep();
// Whether the file is marked for keeping.
int AutoRecoveryKept();
// Removes the auto-recovery file at shutdown unless it is marked for keeping.
void AutoRecoveryRemove();
// For tests: waits for a write, clears the deadlines and flags.
void AutoRecoveryResetForTest();
// For tests: every write of the next pass fails once the temporary file is
// made (as on a full disk).
void AutoRecoveryFailWritesForTest();
// For tests: the bytes held by the texts' copies (in memory or in the last
// file written) and the memory made for them.
size_t AutoRecoveryHeldForTest();
// For tests: of those, the bytes held in memory.
size_t AutoRecoveryInMemoryForTest();
