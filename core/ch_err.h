// SPDX-License-Identifier: GPL-3.0-or-later
// Status values, validity magic, memory wrappers and the reporters.
//
// Every operation that can fail answers a KVStatus: a pointer to one of the
// 50 read-only records of kvStatusTable, compared by identity (never by text).
//
// Reporting is two-phase: a reporter appends an entry to "error_log.kivaro",
// keeps what to show, marks its kind pending and beeps (unless optQuiet).
// The periodic tick later calls ShowPendingError, which shows one pending
// report at a time.  Only FatalError ends the process (and, in the program,
// an allocation that fails where no caller takes it: ErrEndOnOutOfMemory).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- validity magic -------------------------------------------------------
// The last member of every record passed between modules.  Set on creation,
// overwritten with KV_MAGIC_FREED just before the memory is freed, so that a
// stale pointer fails the check.
constexpr uint32_t KV_MAGIC = 0x22446688u;
constexpr uint32_t KV_MAGIC_FREED = 0xbaadbaadu;

// True when p is non-NULL and its `magic` member holds KV_MAGIC.
#define KV_VALID(p) ((p) != nullptr && (p)->magic == KV_MAGIC)

// Tests a record; on failure reports it with this file and line and returns
// `fail` from the calling function.
#define KV_CHECK_OR_RETURN(p, fail)                                            \
  do {                                                                         \
    if (!KV_VALID(p)) {                                                        \
      SorryInvalidStruct(__FILE__, __LINE__);                                  \
      return fail;                                                             \
    }                                                                          \
  } while (0)
#define KV_CHECK_OR_RETURN_VOID(p)                                             \
  do {                                                                         \
    if (!KV_VALID(p)) {                                                        \
      SorryInvalidStruct(__FILE__, __LINE__);                                  \
      return;                                                                  \
    }                                                                          \
  } while (0)

// ---- status values ----------------------------------------------------------
struct KVStatusRec {
  const char *name;     // "KV_OK", ...
  const char *message;  // "OK", ...
  uint32_t magic;       // KV_MAGIC
};
typedef const KVStatusRec *KVStatus;

constexpr int KV_STATUS_COUNT = 50;
extern const KVStatusRec kvStatusTable[KV_STATUS_COUNT];

#define KV_OK (&kvStatusTable[0])
#define KV_NOT_OK (&kvStatusTable[1])
#define KV_ERROR (&kvStatusTable[2])
#define KV_ERR_READ (&kvStatusTable[3])
#define KV_ERR_WRITE (&kvStatusTable[4])
#define KV_ERR_OPEN (&kvStatusTable[5])
#define KV_ERR_DISK_FULL (&kvStatusTable[6])
#define KV_ERR_IO (&kvStatusTable[7])
#define KV_ERR_EOF (&kvStatusTable[8])
#define KV_ERR_MEM_FULL (&kvStatusTable[9])
#define KV_ERR_FNF (&kvStatusTable[10])
#define KV_ERR_FLCKD (&kvStatusTable[11])
#define KV_ERR_PARAM (&kvStatusTable[12])
#define KV_ERR_SEEK (&kvStatusTable[13])
#define KV_ERR_CANCELED (&kvStatusTable[14])
#define KV_ERR_DBID (&kvStatusTable[15])
#define KV_ERR_DBID_FIELD (&kvStatusTable[16])
#define KV_ERR_DB_MISMATCH (&kvStatusTable[17])
#define KV_ERR_FPOS (&kvStatusTable[18])
#define KV_ERR_TPOS (&kvStatusTable[19])
#define KV_ERR_PRT_START_DOC (&kvStatusTable[20])
#define KV_ERR_PRT_START_PAGE (&kvStatusTable[21])
#define KV_ERR_PRT_END_PAGE (&kvStatusTable[22])
#define KV_ERR_PRT_ENUM (&kvStatusTable[23])
#define KV_ERR_PRT_PDC (&kvStatusTable[24])
#define KV_ERR_PRT_ENUM_ZERO (&kvStatusTable[25])
#define KV_ERR_PRT_PAGE_NUM (&kvStatusTable[26])
#define KV_ERR_PRT_DIMENSIONS (&kvStatusTable[27])
#define KV_ERR_EOB (&kvStatusTable[28])
#define KV_ERR_EOL (&kvStatusTable[29])
#define KV_ERR_NOT_FOUND (&kvStatusTable[30])
#define KV_ERR_BAND_DIGITS (&kvStatusTable[31])
#define KV_ERR_BAND_NAME (&kvStatusTable[32])
#define KV_ERR_BAND_TYPE (&kvStatusTable[33])
#define KV_ERR_BAND_FORM (&kvStatusTable[34])
#define KV_ERR_BAND_LENGTH (&kvStatusTable[35])
#define KV_ERR_BAND_EMPTY (&kvStatusTable[36])
#define KV_ERR_EMPTY_LINE (&kvStatusTable[37])
#define KV_ERR_BMP_NOT_FOUND (&kvStatusTable[38])
#define KV_ERR_BMP_HBF (&kvStatusTable[39])
#define KV_ERR_BMP_BLANK (&kvStatusTable[40])
#define KV_ERR_BMP_XXX (&kvStatusTable[41])
#define KV_ERR_NAME (&kvStatusTable[42])
#define KV_ERR_CREATE (&kvStatusTable[43])
#define KV_ERR_BMP_UTF8 (&kvStatusTable[44])
#define KV_ERR_DUPLICATE (&kvStatusTable[45])
#define KV_ERR_IMP_INC (&kvStatusTable[46])
#define KV_ERR_NO_BUFFERS (&kvStatusTable[47])
#define KV_ERR_BOGUS_STRUCT (&kvStatusTable[48])
#define KV_ERR_BUF_TOO_SMALL (&kvStatusTable[49])

// The record's message; "bogus status" (after an invalid-structure report)
// for NULL or a record whose magic is wrong.
const char *StatusMessage(KVStatus status);

// ---- memory -------------------------------------------------------------------
// Every block is zero-filled; NULL when memory is exhausted (the caller reports
// it with SorryNoMemory and its own call-site code).
void *MemAlloc(size_t size);
char *MemStrDup(const char *text);
// Resizes; bytes beyond the old size are NOT cleared.
void *MemRealloc(void *block, size_t size);
KVStatus MemFree(void *block);
void MemFreeIfAny(void *block);

// Allocates a zeroed record of type T with its magic set (T must have a
// uint32_t `magic` member), or NULL.
template <typename T> T *MemNewRecord() {
  T *r = static_cast<T *>(MemAlloc(sizeof(T)));
  if (r) r->magic = KV_MAGIC;
  return r;
}
// Poisons the magic and frees.  NULL is ignored.
template <typename T> void MemFreeRecord(T *r) {
  if (!r) return;
  r->magic = KV_MAGIC_FREED;
  MemFree(r);
}

// ---- reporters (none opens a window) -------------------------------------------

void SorryInvalidStruct(const char *sourceFile, long line);
void SorryNoMemory(int callSite);
void SorryDiskFull(int callSite);
void SorryTooManyWindows();
void SorryFileNotFound(const char *fileName);
void SorryDatabaseFileError(const char *detail);
void GenericError(const char *line1, const char *line2);
void ReportErrorText(const char *text);
void ReportError(const char *text);
// `stopFlag` is the calling place's own static flag, so each place can be
// silenced on its own.
void ReportWarningText(const char *line1, const char *line2, int *stopFlag);
void ReportWarning(const char *text, int *stopFlag);
// (ReportTreeError and ReportTreeErrorAt, which name a tree, are the tree
// module's: storage/ch_tree.h.)
// Title and text are kept as pointers (callers pass static buffers).
void ReportTitled(const char *title, const char *text);
// 1 when a ReportTitled made now would be dropped (one is pending, or that
// kind of report is silenced): a caller that fills static buffers for it
// leaves them alone then.
int ReportTitledWouldDrop();
void SorryBufpoolError(KVStatus status, long line);
// 1 once a block-store error was reported in this run.
int ErrBufpoolReported();
void SorryImageError(const char *text, int code);
void SorryRegexError();
// While a thread holds its reports (a worker whose work the job's thread
// does again, and reports there, wherever something went wrong), each
// report it makes is counted and dropped: nothing is kept, logged or shown.
// ErrHoldReports(true) starts the hold and the count, false ends it;
// ErrHeldReports is the count since the hold began.
void ErrHoldReports(bool hold);
int ErrHeldReports();
// Logs, shows the platform's fatal alert and ends the process with status -1.
// A call made while one is already under way returns at once.
void FatalError(const char *message, const char *sourceFile, long line);

// The exit status of a program ended by an allocation that failed where no
// caller could take the failure.
constexpr int KV_EXIT_OUT_OF_MEMORY = 3;
// Makes an exception let out of any thread end the program as the C++
// runtime's terminate does, but a std::bad_alloc says "kivaro: out of
// memory" on standard error and ends the process at once with
// KV_EXIT_OUT_OF_MEMORY: nothing is allocated, no file is written or
// removed (the auto-recovery files already written stay for the next
// start).  For programs; tests keep the runtime's own handler.
void ErrEndOnOutOfMemory();

// ---- how reports are shown -----------------------------------------------------
// The boxes and actions ShowPendingError uses, filled in by the program from
// its windows at start-up (shell/common/hooks_core.cpp).  A NULL member (or
// no table at all: the core's own tests, a tool without windows) does what a
// program without a window system does: a message goes to standard error as
// "kivaro: <line1> <line2>" and its "don't show again" box stays unticked
// (0); the other operations do nothing.
struct ReporterOps {
  // A message box with a "don't show again" check box; 1 when it was ticked.
  int (*messageWithStop)(const char *line1, const char *line2, int *stop);
  // A plain two-line message box.
  void (*message)(const char *line1, const char *line2);
  // Shows the last regular-expression error in full.
  void (*showRegexError)();
  // After a buffer-pool error, when an auto-recovery file exists: keep that
  // file through the quit, then quit (ShowPendingError then ends the
  // process).
  void (*keepAutoRecovery)();
  void (*quitNow)();
};
// Installs the table (copied); NULL goes back to the built-in behaviour.
void ReporterSetOps(const ReporterOps *ops);
// The table installed now (every member NULL when none was).
ReporterOps ReporterGetOps();

// Shows at most one pending report (called by the tick).  0 when nothing was
// pending, else 1.
int ShowPendingError();
int SwapWarningPending(int value);
void SetErrorSuppression(int value);
void ErrorSetPending();

// Appends one entry "%s %s\n%s\n\n" (UTC time, kind, detail) to the error log.
// Used by the reporters and by start-up checks that log without showing.
void ErrLogEntry(const char *kind, const char *detail);

// Clears every pending flag, stop flag and kept text (for tests and for a
// restart of the core in one process).
void ErrResetForTest();
