// SPDX-License-Identifier: GPL-3.0-or-later
// Status values, memory wrappers and the two-phase reporters.
#include "core/ch_err.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_platform.h"
#include "core/ch_time.h"

// Keeps the fixed status records, the heap wrappers and one store of error reports that are
// recorded first and shown later. The status macros address the table by position, so a row moved
// or inserted here changes what every later macro means. A reporter goes through Dropped, stores
// its codes or texts in g, and calls MarkPending as its last step; ShowPendingError later takes
// one kind out of g, shows it through the installed ReporterOps or the console, and frees its
// texts. Holding is per thread, while g is shared by the whole process. FatalError and the
// terminate handler bypass the pending store and end the process themselves.
const KVStatusRec kvStatusTable[KV_STATUS_COUNT] = {
    {"KV_OK", "OK", KV_MAGIC},
    {"KV_NOT_OK", "not OK", KV_MAGIC},
    {"KV_ERROR", "general error", KV_MAGIC},
    {"KV_ERR_READ", "read error", KV_MAGIC},
    {"KV_ERR_WRITE", "write error", KV_MAGIC},
    {"KV_ERR_OPEN", "open error", KV_MAGIC},
    {"KV_ERR_DISK_FULL", "disk full error", KV_MAGIC},
    {"KV_ERR_IO", "input/output error", KV_MAGIC},
    {"KV_ERR_EOF", "end-of-file error", KV_MAGIC},
    {"KV_ERR_MEM_FULL", "memory full error", KV_MAGIC},
    {"KV_ERR_FNF", "file-not-found error", KV_MAGIC},
    {"KV_ERR_FLCKD", "file is locked", KV_MAGIC},
    {"KV_ERR_PARAM", "parameter error", KV_MAGIC},
    {"KV_ERR_SEEK", "seek error", KV_MAGIC},
    {"KV_ERR_CANCELED", "user-canceled", KV_MAGIC},
    {"KV_ERR_DBID", "bad dbid stamp", KV_MAGIC},
    {"KV_ERR_DBID_FIELD", "dbid field error", KV_MAGIC},
    {"KV_ERR_DB_MISMATCH", "db mismatch error", KV_MAGIC},
    {"KV_ERR_FPOS", "file-position error", KV_MAGIC},
    {"KV_ERR_TPOS", "Wenjian-position error", KV_MAGIC},
    {"KV_ERR_PRT_START_DOC", "printer start doc error", KV_MAGIC},
    {"KV_ERR_PRT_START_PAGE", "printer start page error", KV_MAGIC},
    {"KV_ERR_PRT_END_PAGE", "printer end page error", KV_MAGIC},
    {"KV_ERR_PRT_ENUM", "printer enum print error", KV_MAGIC},
    {"KV_ERR_PRT_PDC", "printer pdc error", KV_MAGIC},
    {"KV_ERR_PRT_ENUM_ZERO", "no printer was found", KV_MAGIC},
    {"KV_ERR_PRT_PAGE_NUM", "printer page number error", KV_MAGIC},
    {"KV_ERR_PRT_DIMENSIONS", "cannot get printing dimensions", KV_MAGIC},
    {"KV_ERR_EOB", "end-of-buffer  error", KV_MAGIC},
    {"KV_ERR_EOL", "end-of-line error", KV_MAGIC},
    {"KV_ERR_NOT_FOUND", "not-found error", KV_MAGIC},
    {"KV_ERR_BAND_DIGITS", "band digit error", KV_MAGIC},
    {"KV_ERR_BAND_NAME", "band name error", KV_MAGIC},
    {"KV_ERR_BAND_TYPE", "band type error", KV_MAGIC},
    {"KV_ERR_BAND_FORM", "band form error", KV_MAGIC},
    {"KV_ERR_BAND_LENGTH", "band length error", KV_MAGIC},
    {"KV_ERR_BAND_EMPTY", "band empty error", KV_MAGIC},
    {"KV_ERR_EMPTY_LINE", "empty line error", KV_MAGIC},
    {"KV_ERR_BMP_NOT_FOUND", "bitmap not found error", KV_MAGIC},
    {"KV_ERR_BMP_HBF", "bitmap HBF error", KV_MAGIC},
    {"KV_ERR_BMP_BLANK", "bitmap blank error", KV_MAGIC},
    {"KV_ERR_BMP_XXX", "bitmap XXX error", KV_MAGIC},
    {"KV_ERR_NAME", "name error", KV_MAGIC},
    {"KV_ERR_CREATE", "create error", KV_MAGIC},
    {"KV_ERR_BMP_UTF8", "bitmap utf8 error", KV_MAGIC},
    {"KV_ERR_DUPLICATE", "duplicate item not handled", KV_MAGIC},
    {"KV_ERR_IMP_INC", "implementation incomplete", KV_MAGIC},
    {"KV_ERR_NO_BUFFERS", "all buffers are in use", KV_MAGIC},
    {"KV_ERR_BOGUS_STRUCT", "bogus structure", KV_MAGIC},
    {"KV_ERR_BUF_TOO_SMALL", "buffer too small", KV_MAGIC},
};

// The check reads the magic through the pointer, so a non-null status must still point at readable
// memory. A bad one leaves an invalid-structure report pending as a side effect.
const char *StatusMessage(KVStatus status) {
  if (!KV_VALID(status)) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return "bogus status";
  }
  return status->message;
}

// ---- memory -----------------------------------------------------------------

void *MemAlloc(size_t size) { return calloc(1, size ? size : 1); }

// Null comes back both for null text and for exhausted memory, so a caller that accepts null text
// has to test its own argument to tell the two apart, as GenericError does for line2. The caller
// owns the copy.
char *MemStrDup(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(MemAlloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// Size 0 is raised to 1 because realloc with 0 may free the block and answer null, which would
// look like a failure. When realloc does fail, the old block is still valid and still the
// caller's.
void *MemRealloc(void *block, size_t size) { return realloc(block, size ? size : 1); }

KVStatus MemFree(void *block) {
  free(block);
  return KV_OK;
}

void MemFreeIfAny(void *block) {
  if (block) free(block);
}

// ---- reporter state ---------------------------------------------------------
// Call-site codes of this module for copies that cannot be made.
enum {
  // These numbers reach the user through SorryNoMemory: a file name that cannot be copied is shown
  // as "Not enough memory (4800)." in place of the file-not-found report.
  ERR_SITE_FILE_NOT_FOUND = 4800,
  ERR_SITE_DATABASE = 4850,
  ERR_SITE_GENERIC = 4852,
  ERR_SITE_WARNING = 4853,
  ERR_SITE_IMAGE = 4855,
};

namespace {

// Kinds in the fixed order in which ShowPendingError takes them.
enum ErrKind {
  // The values also index pending and stop in ErrState, so a new kind belongs before EK_COUNT and
  // needs its own case in ShowPendingError.
  EK_NO_MEMORY,
  EK_DISK_FULL,
  EK_TOO_MANY_WINDOWS,
  EK_FILE_NOT_FOUND,
  EK_DATABASE,
  EK_GENERIC,
  EK_WARNING,
  EK_TITLED,
  EK_BUFPOOL,
  EK_INVALID_STRUCT,
  EK_IMAGE,
  EK_REGEX,
  EK_COUNT
};

// All zero means nothing pending, nothing silenced and no text held, which is the state at program
// start and after ErrResetForTest. The plain char pointers own their copies; the const char
// pointers are borrowed and must stay valid until the report has been shown.
struct ErrState {
  unsigned char pending[EK_COUNT];
  int stop[EK_COUNT];  // set by the box's check box; the warning kind uses
                       // the caller's flag instead
  unsigned char anyPending;
  bool fatalEntered;

  int noMemoryCode;
  int diskFullCode;
  int64_t diskFullShownMs;  // when the last disk-full report was shown (0: never)
  char *fileName;
  char *databaseDetail;
  char *generic1, *generic2;
  char *warning1, *warning2;
  // The caller's own flag, read again and perhaps written when the warning is shown, so it must
  // outlive the call that reported it.
  int *warningStop;
  const char *titledTitle, *titledText;
  KVStatus bufpoolStatus;
  long bufpoolLine;
  bool bufpoolReported;  // sticky: the store failed once this run
  const char *invalidFile;
  long invalidLine;
  int imageCode;
  char *imageText;
};

ErrState g;

// Thread-local, so a worker that holds its reports does not silence the other threads.
thread_local bool holdingReports = false;
thread_local int heldReports = 0;

// A report on a thread that holds them: counted and dropped.
bool HeldHere() {
  if (!holdingReports) return false;
  heldReports++;
  return true;
}

// A kind has one slot: while a report waits, or its text is still held, later ones of that kind
// are lost and not even logged. The textHeld test also covers the time when the box is up, when
// pending is already 0 but the text is still in use.
bool Dropped(ErrKind kind, bool textHeld) {
  if (HeldHere()) return true;
  return g.stop[kind] || g.pending[kind] || textHeld;
}

// Called after the data is stored, so a kind marked pending has its codes and texts in place.
void MarkPending(ErrKind kind, bool beep) {
  g.anyPending = 1;
  g.pending[kind] = 1;
  if (beep && OptQuiet(2) == 0) PlatformBeep();
}

}  // namespace

// Gives up silently when the folder or the file cannot be had; the reporters call this, so a
// report from here would lead straight back. Opening and closing the file for each entry puts the
// entry out before a caller such as FatalError ends the process.
void ErrLogEntry(const char *kind, const char *detail) {
  char folder[512];
  if (GetKivaroPath(folder, sizeof folder, 5) != KV_OK) return;
  char path[600];
  // The folder and the name are joined without a separator, so the folder text has to end in one.
  snprintf(path, sizeof path, "%serror_log.kivaro", folder);
  FILE *f = fopen(path, "a");
  if (!f) return;
  char now[40];
  if (!TimeZuluNow(now, sizeof now)) now[0] = 0;
  fprintf(f, "%s %s\n%s\n\n", now, kind ? kind : "", detail ? detail : "");
  fclose(f);
}

// Only the pointer to the file name is kept, which suits the __FILE__ literals passed by the
// checking macros.
void SorryInvalidStruct(const char *sourceFile, long line) {
  if (Dropped(EK_INVALID_STRUCT, false)) return;
  g.invalidFile = sourceFile ? sourceFile : "";
  g.invalidLine = line;
  char detail[100];
  snprintf(detail, sizeof detail, "%s-%ld", g.invalidFile, line);
  ErrLogEntry("SorryInvalidStruct", detail);
  MarkPending(EK_INVALID_STRUCT, true);
}

// Keeps just the number, so recording the report needs no text copy at a moment when memory has
// run out.
void SorryNoMemory(int callSite) {
  if (Dropped(EK_NO_MEMORY, false)) return;
  g.noMemoryCode = callSite;
  char detail[32];
  snprintf(detail, sizeof detail, "%d", callSite);
  ErrLogEntry("SorryNoMemory", detail);
  MarkPending(EK_NO_MEMORY, true);
}

// A full disk stays full for a while: what runs at every redraw (the
// Instant Look-up pane's summaries) would bring the report back after each
// Acknowledge.  Once shown, it stays quiet (logged only) this long.
constexpr int64_t kDiskFullQuietMs = 60 * 1000;

void SorryDiskFull(int callSite) {
  if (Dropped(EK_DISK_FULL, false)) return;
  // With a report shown at tick 5000, one made at 64999 is only logged, and one at 65000 is marked
  // pending again, since the difference is then no longer below 60000.
  if (g.diskFullShownMs != 0 && TimeTicksMs() - g.diskFullShownMs < kDiskFullQuietMs) {
    char quiet[48];
    snprintf(quiet, sizeof quiet, "%d (not shown again)", callSite);
    ErrLogEntry("SorryDiskFull", quiet);
    return;
  }
  g.diskFullCode = callSite;
  char detail[32];
  snprintf(detail, sizeof detail, "%d", callSite);
  ErrLogEntry("SorryDiskFull", detail);
  MarkPending(EK_DISK_FULL, false);  // a full disk never beeps
}

void SorryTooManyWindows() {
  if (Dropped(EK_TOO_MANY_WINDOWS, false)) return;
  MarkPending(EK_TOO_MANY_WINDOWS, true);
}

void SorryFileNotFound(const char *fileName) {
  // Tested ahead of Dropped because the argument there reads g.fileName, and a holding thread
  // should leave the shared state alone. Dropped repeats the test, but a held report has returned
  // by then and is counted once.
  if (HeldHere()) return;
  if (Dropped(EK_FILE_NOT_FOUND, g.fileName != nullptr)) return;
  g.fileName = MemStrDup(fileName ? fileName : "");
  // The kind is not marked and fileName stays null, so a later report of this kind can try again.
  if (!g.fileName) {
    SorryNoMemory(ERR_SITE_FILE_NOT_FOUND);
    return;
  }
  ErrLogEntry("SorryFileNotFound", g.fileName);
  MarkPending(EK_FILE_NOT_FOUND, true);
}

void SorryDatabaseFileError(const char *detail) {
  if (HeldHere()) return;
  if (Dropped(EK_DATABASE, g.databaseDetail != nullptr)) return;
  g.databaseDetail = MemStrDup(detail ? detail : "");
  if (!g.databaseDetail) {
    SorryNoMemory(ERR_SITE_DATABASE);
    return;
  }
  ErrLogEntry("SorryDatabaseFileError", g.databaseDetail);
  MarkPending(EK_DATABASE, true);
}

// Both lines are kept or neither is. A null line1 becomes an empty text, while a null line2 stays
// null and gets no log entry.
void GenericError(const char *line1, const char *line2) {
  if (HeldHere()) return;
  if (Dropped(EK_GENERIC, g.generic1 != nullptr || g.generic2 != nullptr)) return;
  g.generic1 = MemStrDup(line1 ? line1 : "");
  g.generic2 = line2 ? MemStrDup(line2) : nullptr;
  if (!g.generic1 || (line2 && !g.generic2)) {
    MemFreeIfAny(g.generic1);
    MemFreeIfAny(g.generic2);
    g.generic1 = g.generic2 = nullptr;
    SorryNoMemory(ERR_SITE_GENERIC);
    return;
  }
  ErrLogEntry("GenericError", g.generic1);
  if (g.generic2) ErrLogEntry("GenericError", g.generic2);
  MarkPending(EK_GENERIC, true);
}

void ReportErrorText(const char *text) { GenericError("Error:", text); }

void ReportError(const char *text) { ReportErrorText(text); }

void ReportWarningText(const char *line1, const char *line2, int *stopFlag) {
  if (HeldHere()) return;
  // Silencing goes by the caller's flag, not by g.stop. A non-zero value stored by
  // SwapWarningPending also turns new warnings away here. Warnings are not logged.
  if ((stopFlag && *stopFlag) || g.pending[EK_WARNING] || g.warning1 || g.warning2) return;
  g.warning1 = MemStrDup(line1 ? line1 : "");
  g.warning2 = line2 ? MemStrDup(line2) : nullptr;
  if (!g.warning1 || (line2 && !g.warning2)) {
    MemFreeIfAny(g.warning1);
    MemFreeIfAny(g.warning2);
    g.warning1 = g.warning2 = nullptr;
    SorryNoMemory(ERR_SITE_WARNING);
    return;
  }
  g.warningStop = stopFlag;
  MarkPending(EK_WARNING, true);
}

void ReportWarning(const char *text, int *stopFlag) {
  ReportWarningText("Warning:", text, stopFlag);
}

void ReportTitled(const char *title, const char *text) {
  if (Dropped(EK_TITLED, false)) return;
  g.titledTitle = title ? title : "";
  g.titledText = text ? text : "";
  ErrLogEntry(g.titledTitle, g.titledText);
  MarkPending(EK_TITLED, true);
}

// On a holding thread the question itself counts as a held report, so a caller that then skips
// ReportTitled still shows up in ErrHeldReports.
int ReportTitledWouldDrop() { return Dropped(EK_TITLED, false) ? 1 : 0; }

// The count is reset when a hold starts, not when it ends, so it can still be read after the
// release.
void ErrHoldReports(bool hold) {
  holdingReports = hold;
  if (hold) heldReports = 0;
}

int ErrHeldReports() { return heldReports; }

int ErrBufpoolReported() { return g.bufpoolReported ? 1 : 0; }

void SorryBufpoolError(KVStatus status, long line) {
  if (HeldHere()) return;
  // Set before the drop test, so the fact is remembered even when this report is silenced or
  // another is waiting. A held report returns earlier and leaves it unset.
  g.bufpoolReported = true;
  if (Dropped(EK_BUFPOOL, false)) return;
  g.bufpoolStatus = status;
  g.bufpoolLine = line;
  char detail[50];
  snprintf(detail, sizeof detail, "status=[%s], line=%ld",
           KV_VALID(status) ? status->message : "bogus status", line);
  ErrLogEntry("SorryBufpoolError", detail);
  MarkPending(EK_BUFPOOL, true);
}

void SorryImageError(const char *text, int code) {
  if (HeldHere()) return;
  if (Dropped(EK_IMAGE, g.imageText != nullptr)) return;
  g.imageText = MemStrDup(text ? text : "");
  if (!g.imageText) {
    SorryNoMemory(ERR_SITE_IMAGE);
    return;
  }
  g.imageCode = code;
  ErrLogEntry("SorryImageError", g.imageText);
  MarkPending(EK_IMAGE, true);
}

void SorryRegexError() {
  if (Dropped(EK_REGEX, false)) return;
  MarkPending(EK_REGEX, true);
}

// A nested call returns to its caller, so code after a FatalError call can be reached. The flag is
// set before logging and the alert because either might end up here again.
void FatalError(const char *message, const char *sourceFile, long line) {
  if (g.fatalEntered) return;  // re-entered from the alert or the log
  g.fatalEntered = true;
  const char *name = KVPathLastComponent(sourceFile ? sourceFile : "");
  char kind[128];
  snprintf(kind, sizeof kind, "%s line %ld", name ? name : "", line);
  ErrLogEntry(kind, message);
  PlatformFatalAlert(message ? message : "", name ? name : "", line);
  exit(-1);
}

namespace {

std::terminate_handler runtimeTerminate = nullptr;

// Finds the type of the escaped exception by rethrowing it into local handlers. The
// current_exception test comes first because a bare throw with no exception being handled would
// itself call terminate.
[[noreturn]] void TerminateOutOfMemory() {
  bool outOfMemory = false;
  // Rethrowing the exception being handled takes no memory.
  if (std::current_exception()) {
    try {
      throw;
    } catch (const std::bad_alloc &) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  if (outOfMemory) {
    // A static text and a direct write avoid the buffers that stdio might allocate; sizeof minus 1
    // leaves out the closing NUL. _exit then skips exit handlers and static destructors, which
    // could need memory or touch files.
    static const char kText[] = "kivaro: out of memory\n";
    ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    _exit(KV_EXIT_OUT_OF_MEMORY);
  }
  // Other exceptions go to the handler that was installed before; abort covers the case where
  // there is none or it returns.
  if (runtimeTerminate) runtimeTerminate();
  abort();
}

}  // namespace

void ErrEndOnOutOfMemory() {
  std::terminate_handler previous = std::set_terminate(TerminateOutOfMemory);
  // On a second call the previous handler is this one, and saving it would make
  // TerminateOutOfMemory call itself without end.
  if (previous != TerminateOutOfMemory) runtimeTerminate = previous;
}

// ---- showing ----------------------------------------------------------------

namespace {

ReporterOps reporter{};

// The console has no check box, so the stop flag is cleared there and the kind stays enabled.
int MessageWithStop(const char *line1, const char *line2, int *stop) {
  if (reporter.messageWithStop) return reporter.messageWithStop(line1, line2, stop);
  ConsoleMessage(line1, line2);
  if (stop) *stop = 0;
  return 0;
}

void Message2(const char *line1, const char *line2) {
  if (reporter.message) reporter.message(line1, line2);
  else ConsoleMessage(line1, line2);
}

void Show(ErrKind kind, const char *line1, const char *line2) {
  // Tested again at showing time because SetErrorSuppression may have silenced the kind after the
  // report was marked.
  if (g.stop[kind]) return;
  MessageWithStop(line1, line2 ? line2 : "", &g.stop[kind]);
}

// Clearing the pointer matters as much as freeing: a text left non-null makes the reporters drop
// further reports of that kind.
void FreeText(char **p) {
  MemFreeIfAny(*p);
  *p = nullptr;
}

}  // namespace

// A single report takes two calls to settle: the first shows it and answers 1, the second finds no
// kind pending, clears anyPending and also answers 1, and the third answers 0.
int ShowPendingError() {
  if (!g.anyPending) return 0;
  PlatformFlushEvents();

  int kind = 0;
  for (; kind < EK_COUNT; kind++) {
    // The warning slot counts with any non-zero value, since SwapWarningPending can store values
    // other than 1; the other slots hold 0 or 1.
    if (kind == EK_WARNING ? g.pending[kind] != 0 : g.pending[kind] == 1) break;
  }
  if (kind == EK_COUNT) {
    g.anyPending = 0;
    return 1;
  }
  // Cleared before the box opens, so the same report is not picked up again if this function is
  // entered while the box is up.
  g.pending[kind] = 0;

  char line[256];
  switch (kind) {
    case EK_NO_MEMORY:
      snprintf(line, 128, "Not enough memory (%d).", g.noMemoryCode);
      Show(EK_NO_MEMORY, line, nullptr);
      break;
    case EK_DISK_FULL:
      snprintf(line, 128, "Not enough room on disk (%d).", g.diskFullCode);
      Show(EK_DISK_FULL, line, nullptr);
      // At least 1, because 0 stands for "never shown" in SorryDiskFull.
      g.diskFullShownMs = std::max<int64_t>(1, TimeTicksMs());
      break;
    case EK_TOO_MANY_WINDOWS:
      Show(EK_TOO_MANY_WINDOWS, "Too many windows are open. To close a window, click",
           "on the close box on the left side of its title-bar.");
      break;
    case EK_FILE_NOT_FOUND:
      Show(EK_FILE_NOT_FOUND, "File not found:", g.fileName);
      FreeText(&g.fileName);
      break;
    case EK_DATABASE:
      Show(EK_DATABASE, "Database file error:", g.databaseDetail);
      FreeText(&g.databaseDetail);
      break;
    case EK_GENERIC:
      Show(EK_GENERIC, g.generic1, g.generic2);
      FreeText(&g.generic1);
      FreeText(&g.generic2);
      break;
    case EK_WARNING:
      if (g.warningStop && *g.warningStop == 0)
        MessageWithStop(g.warning1 ? g.warning1 : "", g.warning2 ? g.warning2 : "",
                              g.warningStop);
      // Freed whether or not the box appeared, because ReportWarningText refuses new warnings
      // while either text is set.
      FreeText(&g.warning1);
      FreeText(&g.warning2);
      g.warningStop = nullptr;
      break;
    case EK_TITLED:
      Show(EK_TITLED, g.titledTitle, g.titledText);
      break;
    case EK_BUFPOOL: {
      // A silenced kind skips the quit for auto-recovery as well as the message.
      if (g.stop[EK_BUFPOOL]) break;
      // The cause named: a full disk or the memory is the user's to mend,
      // any other failure a fault to report.
      const char *message = StatusMessage(g.bufpoolStatus), *advice = "You should report this error and quit!";
      if (g.bufpoolStatus == KV_ERR_DISK_FULL) {
        message = "no room left on the disk of the block file";
        advice = "Make room on that disk, then save your texts.";
      } else if (g.bufpoolStatus == KV_ERR_MEM_FULL) {
        message = "out of memory";
        advice = "Close some windows, then save your texts.";
      }
      snprintf(line, 256, "Bufpool error (%s) at %ld.", message, g.bufpoolLine);
      MessageWithStop(line, advice, &g.stop[EK_BUFPOOL]);
      const char *recovery = AutoRecoveryPath();
      // Needs the option on and the recovery file present. The file is secured before quitNow
      // runs, and exit ends the process if quitNow is absent or returns.
      if (OptAutoRecovery(2) && recovery && KVIsFile(recovery)) {
        Message2("Kivaro will now quit without saving,", "so you can load the last auto-recovery file.");
        if (reporter.keepAutoRecovery) reporter.keepAutoRecovery();
        if (reporter.quitNow) reporter.quitNow();
        exit(-1);
      }
      Message2("You should quit without saving", "to avoid overwriting good files.");
      break;
    }
    case EK_INVALID_STRUCT:
      snprintf(line, 128, "Invalid structure error %s-%ld.", g.invalidFile ? g.invalidFile : "",
               g.invalidLine);
      Show(EK_INVALID_STRUCT, line, "You should report this error and quit!");
      break;
    case EK_IMAGE:
      snprintf(line, 128, "Image error (%d):", g.imageCode);
      Show(EK_IMAGE, line, g.imageText);
      FreeText(&g.imageText);
      break;
    case EK_REGEX:
      if (!g.stop[EK_REGEX] && reporter.showRegexError) reporter.showRegexError();
      break;
  }
  return 1;
}

void ReporterSetOps(const ReporterOps *ops) { reporter = ops ? *ops : ReporterOps{}; }

ReporterOps ReporterGetOps() { return reporter; }

// Answers the old value so that a caller can put it back. The value is cut to one byte, so 256 is
// stored as 0.
int SwapWarningPending(int value) {
  int old = g.pending[EK_WARNING];
  g.pending[EK_WARNING] = static_cast<unsigned char>(value);
  return old;
}

// Affects the image, titled and database kinds: non-zero drops new reports and keeps waiting ones
// from being shown, and 0 enables them again, undoing a ticked box too.
void SetErrorSuppression(int value) {
  g.stop[EK_IMAGE] = value;
  g.stop[EK_TITLED] = value;
  g.stop[EK_DATABASE] = value;
}

// Marks no kind, so if nothing else is waiting the next ShowPendingError just flushes events,
// clears the flag and answers 1.
void ErrorSetPending() { g.anyPending = 1; }

// The owned texts are freed first because the assignment overwrites their pointers. It also clears
// fatalEntered, bufpoolReported and the disk-full time; the installed ReporterOps and the threads'
// holds stay as they are.
void ErrResetForTest() {
  FreeText(&g.fileName);
  FreeText(&g.databaseDetail);
  FreeText(&g.generic1);
  FreeText(&g.generic2);
  FreeText(&g.warning1);
  FreeText(&g.warning2);
  FreeText(&g.imageText);
  g = ErrState{};
}
