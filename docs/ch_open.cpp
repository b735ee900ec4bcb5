/*
 * Opens files into windows and keeps the Open Recent list. OpenFile is the common entry: it queues
 * a request while a dialog, chooser or mouse tracker is active, brings forward a window that
 * already shows the file, or hands over to LoadFile, which settles the format, fills a new window
 * and adds text files to Open Recent. The FileRecord attached to a window ties it to its path and
 * formats, and without one the window cannot be found by path. Queued requests wait until
 * OpenQueuedFile is called, which takes one per call.
 */
#include "docs/ch_open.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_mru.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_uses.h"
#include "docs/ch_codec.h"
#include "docs/ch_format.h"
#include "docs/ch_picture.h"
#include "shell/os.h"
#include "textmodel/ch_chooser.h"
#include "textmodel/ch_editmode.h"
#include "textmodel/ch_la.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_dispatch.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

constexpr char kUntitled[] = "Untitled";
constexpr uint32_t FREED_MAGIC = 0xbaadbaad;
constexpr uint64_t FIRST_PASS_EXTRA = 10000;  // bytes read before the progress box
constexpr int MARKUP_LOOK_LINES = 64;
constexpr int PICTURE_ROWS = 8;

// Both lists stay null until something is first added, so code that reads them tests the pointer
// first.
MruList *recentFiles = nullptr;
MruList *openQueue = nullptr;
// Nonzero while OpenQueuedFile is inside OpenFile, which keeps a nested call from taking a second
// request.
int openingQueued = 0;

// Item data words: format, top, selection start, selection end (as signed).
enum { RF_FORMAT, RF_TOP, RF_SEL_START, RF_SEL_END };

// The zeroed formats mean "not known yet"; RecentFileAddWindow relies on a zero saveFormat to fall
// back to readFormat.
FileRecord *NewRecord() {
  FileRecord *r = static_cast<FileRecord *>(MemAlloc(sizeof(FileRecord)));
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  snprintf(r->path, sizeof r->path, "%s", kUntitled);
  r->magic = FILE_RECORD_MAGIC;
  return r;
}

// Drops one leading quote and stops at the next, so "/a/b" in quotes becomes /a/b. The target
// needs room for 512 bytes; a longer path is refused before anything is written, leaving the old
// one intact.
KVStatus CopyPath(char *to, const char *path) {
  if (*path == '"') ++path;
  size_t n = strcspn(path, "\"");
  if (n >= 512) return KV_NOT_OK;
  memcpy(to, path, n);
  to[n] = '\0';
  return KV_OK;
}

// Lines that tell the text is markup or program source to be shown as it is.
bool RevealsCodes(const char *line, size_t length) {
  // The comparison is case-sensitive and starts at the line's first byte, so an indented "<html"
  // does not count.
  struct Start {
    const char *text;
    size_t minLength;
  } starts[] = {{"<?xml", 5},   {"<html", 5},  {"<!DOCTYPE", 9}, {"<cdl-list", 9},
                {"#!/usr/bin/perl", 15}, {"#!/usr/bin/env python", 21},
                {"our @ISA = (\"Exp", 17}};
  for (const Start &s : starts)
    if (length >= s.minLength && strncmp(line, s.text, strlen(s.text)) == 0) return true;
  return false;
}

// Looks for telltale lines at the head of the text and turns on reveal codes if one is found. The
// reading position is put back at the end.
void MarkupSwitch(Wenjian *w) {
  uint32_t kept = WjPos(w);
  WjRewind(w);
  char line[64];
  for (int i = 0; i < MARKUP_LOOK_LINES; i++) {
    uint32_t before = WjPos(w);
    uint32_t n = WjGetLineNoNewline(w, line, sizeof line);
    size_t length = strlen(line);
    // A qov tag at the start of a line ends the search, so later lines cannot switch reveal codes
    // on.
    if (length > 4 && strncmp(line, "<qov ", 5) == 0) break;
    if (RevealsCodes(line, length)) {
      WjRevealCodes(w, OPT_SET);
      break;
    }
    // A zero count alone does not end the loop: the position must also have stood still, so a
    // blank line is passed over.
    if (n == 0 && WjPos(w) == before) break;
  }
  WjSeek(w, kept);
}

void PictureLines(Wenjian *w, const char *name) {
  WjPrintF('n', w, "Picture File %s:", name);
  char *end = nullptr;
  unsigned long cp = strtoul(name, &end, 16);
  // The name must be hexadecimal right up to the dot: "597D.bmp" gives U+597D, 好, while "cat.jpg"
  // stops at the "t" and gets no line.
  if (end && end != name && *end == '.' && UniIsHanzi(static_cast<uint32_t>(cp))) {
    char hanzi[5];
    Utf8EncodeZ(static_cast<uint32_t>(cp), hanzi);
    // The whole hexadecimal name: five-digit names are characters too.
    WjPrintF('n', w, "(%.*s is Unicode for %s)", static_cast<int>(end - name), name, hanzi);
  }
  for (int row = 1; row <= PICTURE_ROWS; row++)
    WjPrintF('n', w, "<center><img row='%d/%d' src='%s'></center>", row, PICTURE_ROWS, name);
  WjSetTitle(w, name);
}

// Takes over the open file and closes it whatever the result. On KV_NOT_OK the window may hold
// part of the text, and LoadFile closes it.
KVStatus ReadFileIntoWindow(Wenjian *w, FILE *f, FileRecord *r) {
  if (r->readFormat == FF_UTF16BE || r->readFormat == FF_UTF16LE) {
    // A byte order mark overrides the requested byte order for both reading and saving; FF_UTF8
    // from the sniffer leaves the formats as they were.
    int sniffed = SniffUtf16Bom(f);
    if (sniffed != FF_UTF8) r->readFormat = r->saveFormat = sniffed;
  }
  uint64_t bad = 0;
  int result = ReadFileIntoText(w, f, r->readFormat, FIRST_PASS_EXTRA, 0, &bad, 1);
  // The first pass can stop early so that the beginning of a long file is on screen; the second
  // call goes on with the same stream and the same violation count.
  if (result == READ_STOPPED) {
    ShowUpdateW(w);
    ShowRedrawAllNow();
    result = ReadFileIntoText(w, f, r->readFormat, 0, 0, &bad, 0);
  }
  fclose(f);
  WjSetSel(w, 0, 0);
  if (result == READ_FINISHED) {
    if (bad) ReportFormatViolations(w, r->readFormat, bad);
    return KV_OK;
  }
  // A canceled read gives no warning, since the user asked for it, but still counts as not opened.
  if (result != READ_CANCELED) {
    static int stop = 0;
    ReportWarningText("Unable to read file.", r->path, &stop);
  }
  return KV_NOT_OK;
}

// Fills a new window from the file; NULL when nothing was opened.
Wenjian *LoadFile(const char *request, int format, long position) {
  std::string path = request, anchor;
  size_t hash = path.find('#');
  size_t kivaro = path.find(".kivaro#");
  // Only a "#" directly after ".kivaro" starts an anchor, and it must be the first "#" in the
  // path. In "a.kivaro#top" the "#" is at 8 and ".kivaro#" at 1, and 1 + 7 = 8, so the anchor is
  // "top". In "b#1.kivaro#x" the positions differ and the whole string is taken as the file name.
  if (hash != std::string::npos && kivaro != std::string::npos && kivaro + 7 == hash) {
    anchor = path.substr(hash + 1, 99);
    path.resize(hash);
  }
  const char *name = KVPathLastComponent(path.c_str());
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    SorryFileNotFound(name);
    return nullptr;
  }
  char canonical[KV_PATH_MAX];
  snprintf(canonical, sizeof canonical, "%s", path.c_str());
  KVCanonicalPath(canonical, sizeof canonical);
  // Format 0 asks for detection; any other value is taken as the caller's choice.
  if (!format) format = DetectFileFormat(f, name);
  // Refusal is settled before a window exists, so only the file has to be closed.
  if (IsRefusedFormat(format)) {
    fclose(f);
    static int stop = 0;
    ReportWarning(RefusedFormatMessage(format), &stop);
    return nullptr;
  }
  Wenjian *w = NewUntitledWindow();
  FileRecord *r = w ? WindowFileRecord(w) : nullptr;
  if (!r) {
    fclose(f);
    return nullptr;
  }
  snprintf(r->path, sizeof r->path, "%s", canonical);
  r->readFormat = r->saveFormat = format;
  WjSetTitle(w, name);
  // The picture and database cases fill the window themselves and return here, so they are neither
  // read as text nor added to Open Recent.
  switch (format) {
    case FF_PICTURE:
      fclose(f);
      PictureLines(w, name);
      WjSetSel(w, 0, 0);
      WjModified(w, OPT_CLEAR);
      return w;
    case FF_DATABASE:
      CZYDescribeDataFile(w, r->path, f);
      fclose(f);
      WjModified(w, OPT_CLEAR);
      return w;
    case FF_UNKNOWN:
    case FF_FLASHCARD:
    case FF_STACK: {
      // The format page and the flashcard readers are not built yet.
      fclose(f);
      VVClose(WjVindo(w), 1, 1);
      static int stop = 0;
      ReportWarningText(format == FF_UNKNOWN ? "What format is this file? Choosing it is not available yet."
                                             : "Flashcard files cannot be opened yet.",
                        name, &stop);
      return nullptr;
    }
    default: break;
  }
  ShowUpdateW(w);
  if (ReadFileIntoWindow(w, f, r) != KV_OK) {
    VVClose(WjVindo(w), 1, 1);
    return nullptr;
  }
  // Filling the window must not leave it looking edited, so the mark is cleared once the text is
  // in.
  WjModified(w, OPT_CLEAR);
  MarkupSwitch(w);
  // An anchor takes precedence over a position. A position of -1 or one past the end of the text
  // leaves the window where it is.
  if (!anchor.empty()) {
    int64_t at = WjFindAnchor(w, anchor.c_str());
    if (at >= 0) {
      LAScrollTo(w, static_cast<uint32_t>(at), 0);
    } else {
      static int stop = 0;
      ReportWarningText("Anchor not found:", anchor.c_str(), &stop);
    }
  } else if (position >= 0 && position <= static_cast<long>(WjLength(w))) {
    LAScrollTo(w, static_cast<uint32_t>(position), 0);
  }
  ShowUpdateW(w);
  if (OptOpenEdit(OPT_QUERY)) {
    // EditModeToggle takes no window, so this one is made current first.
    VVSetCurrent(WjVindo(w));
    EditModeToggle();
  }
  RecentFileRecord item;
  // Taken after the scrolling above, so the entry holds the place now shown, and with the read
  // format as the byte order mark may have changed it.
  RecentFileSet(&item, w, r->path, r->readFormat);
  RecentFileAdd(&item, 0);
  return w;
}

// Makes the list on first use and ignores case when matching its paths. The result is null if the
// list could not be made.
MruList *RecentList() {
  if (!recentFiles) {
    recentFiles = MruNew(RECENT_FILES_MAX);
    if (recentFiles) MruCaseless(recentFiles, OPT_SET);
  }
  return recentFiles;
}

// The format goes out as a name rather than a number; AddRecentFromPrefs turns the name back.
KVStatus GetRecentForPrefs(int n, OptRecentFile *item) {
  RecentFileRecord r;
  if (!RecentFileGet(n, &r)) return KV_NOT_OK;
  snprintf(item->format, sizeof item->format, "%s", FormatName(r.format, 0));
  item->topLine = r.top;
  item->selStart = r.selStart;
  item->selEnd = r.selEnd;
  snprintf(item->path, sizeof item->path, "%s", r.path);
  return KV_OK;
}

void AddRecentFromPrefs(const OptRecentFile *item, int n) {
  RecentFileRecord r;
  snprintf(r.path, sizeof r.path, "%s", item->path);
  r.format = FormatFromCharsetName(item->format, strlen(item->format));
  r.top = static_cast<int32_t>(item->topLine);
  r.selStart = static_cast<int32_t>(item->selStart);
  r.selEnd = static_cast<int32_t>(item->selEnd);
  // A nonzero n serves as the mode, so the entry is taken even while OptNoRecentFiles is on.
  RecentFileAdd(&r, n);
}

}  // namespace

// ---- file windows ------------------------------------------------------------------------------

FileRecord *WindowFileRecord(Wenjian *w) {
  // The kind is checked before the object is cast, and the magic number after it, so a window used
  // for something else gives null instead of a misread record.
  if (!w || !WjUses(w) || UUGetKind(w) != UK_FILE) return nullptr;
  FileRecord *r = static_cast<FileRecord *>(UUGetObject(WjUses(w)));
  return r && r->magic == FILE_RECORD_MAGIC ? r : nullptr;
}

// Kind and object are set together because WindowFileRecord needs both. If memory runs out the
// window's use is left unchanged.
KVStatus AttachFileRecord(Wenjian *w) {
  if (!w || !WjUses(w)) return KV_NOT_OK;
  FileRecord *r = NewRecord();
  if (!r) return KV_ERR_MEM_FULL;
  UUSetKind(w, UK_FILE);
  UUSetObject(WjUses(w), r);
  return KV_OK;
}

const char *WindowFilePath(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  return r ? r->path : nullptr;
}

// Changes the stored path only; the title stays as it was. FindWindowForFile compares exactly, so
// the path should be canonical.
KVStatus SetWindowFilePath(Wenjian *w, const char *path) {
  FileRecord *r = WindowFileRecord(w);
  return r && path ? CopyPath(r->path, path) : KV_NOT_OK;
}

// Attaches a record if the window has none. An existing record keeps its formats.
void MakeUntitled(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  if (!r && AttachFileRecord(w) == KV_OK) r = WindowFileRecord(w);
  if (!r) return;
  snprintf(r->path, sizeof r->path, "%s", kUntitled);
  WjSetTitle(w, kUntitled);
}

// Folder and case are ignored, so "/tmp/untitled" counts too: OpenFile answers such a path with a
// new empty window, and RecentFileAdd does not list it.
int IsUntitled(const char *path) {
  return path && strcasecmp(KVPathLastComponent(path), kUntitled) == 0;
}

// The match is exact and case-sensitive. Callers pass a canonical path, because that is what
// LoadFile stores in the record.
Wenjian *FindWindowForFile(const char *path, int bring) {
  if (!path) return nullptr;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *w = VVWenjian(v);
    FileRecord *r = WindowFileRecord(w);
    if (!r || strcmp(r->path, path) != 0) continue;
    if (bring) {
      VVSetCurrent(v);
      VVMakeVisible(v);
    }
    return w;
  }
  return nullptr;
}

// ---- opening -------------------------------------------------------------------------------------

int IsBusyForOpen() { return DialogIsUp() || ChooserIsOpen() || MouseTrackerActive(); }

// NULL does not always mean failure: it is also the answer when the request was queued or when an
// existing window was brought forward.
Wenjian *OpenFile(const char *path, int format, long position) {
  if (!path) return nullptr;
  if (IsUntitled(path)) return NewUntitledWindow();
  if (IsBusyForOpen()) {
    if (!openQueue) openQueue = MruNew(OPEN_QUEUE_MAX);
    // A position of -1 survives the trip through the unsigned word, since OpenQueuedFile casts it
    // back to long.
    uint64_t data[MRU_DATA_WORDS] = {static_cast<uint64_t>(format), static_cast<uint64_t>(position)};
    // Queued in arrival order: each new request goes last.
    MruAdd(openQueue, MruCount(openQueue) + 2, path, data);
    return nullptr;
  }
  char canonical[KV_PATH_MAX];
  snprintf(canonical, sizeof canonical, "%s", path);
  KVCanonicalPath(canonical, sizeof canonical);
  if (FindWindowForFile(canonical, 1)) {
    RecentFileRecord item;
    RecentFileSet(&item, nullptr, canonical, format);
    // If the file is already first in the list, its stored entry is used again; otherwise the -1
    // values just set would wipe out its saved scroll position and selection.
    if (const char *known = RecentFileGet(1, nullptr); known && strcasecmp(known, canonical) == 0) {
      RecentFileGet(1, &item);
    }
    RecentFileAdd(&item, 0);
    ShowRedrawAll();
    return nullptr;
  }
  return LoadFile(path, format, position);
}

Wenjian *NewUntitledWindow() {
  Vindo *v = VVNew(VVLimitNewRow(QiangCurrent(), VV_ROW_CHOOSE_SPLIT));
  if (!v) return nullptr;
  Wenjian *w = VVWenjian(v);
  // A file window without its record could not be found or saved by path, so the window is closed
  // again on failure.
  if (AttachFileRecord(w) != KV_OK) {
    VVClose(v, 1, 1);
    return nullptr;
  }
  WjSetTitle(w, kUntitled);
  VVSetCurrent(v);
  VVEnlargeNewWindow(v);
  return w;
}

// Format 0 leaves the format to detection, and -1 asks for no scrolling.
Wenjian *OpenFileFromOs(KivaroEvent *, const char *path) { return OpenFile(path, 0, -1); }

void OpenQueuedFile() {
  // The busy test comes before the pop; OpenFile would otherwise put the request back at the end
  // of the queue, behind later ones.
  if (openingQueued || !openQueue || MruCount(openQueue) == 0 || IsBusyForOpen()) return;
  openingQueued = 1;
  char path[KV_PATH_MAX];
  uint64_t data[MRU_DATA_WORDS];
  if (MruPopFirst(openQueue, path, sizeof path, data) == KV_OK)
    OpenFile(path, static_cast<int>(data[0]), static_cast<long>(data[1]));
  openingQueued = 0;
}

void ReportFormatViolations(Wenjian *, int format, uint64_t count) {
  char line1[100], line2[100];
  snprintf(line1, sizeof line1, "%lu %s-format violation%s.", static_cast<unsigned long>(count),
           FormatName(format, 0), count == 1 ? "" : "s");
  snprintf(line2, sizeof line2, "Possibly the file format is not really %s.", FormatName(format, 0));
  static int stop = 0;
  ReportWarningText(line1, line2, &stop);
}

// ---- Open Recent -----------------------------------------------------------------------------------

void RecentFileSet(RecentFileRecord *r, Wenjian *w, const char *path, int format) {
  snprintf(r->path, sizeof r->path, "%s", path ? path : "");
  r->format = format;
  // Without a window -1 stands for "not known" in all three fields; with one, a negative top
  // becomes 0.
  r->top = r->selStart = r->selEnd = -1;
  if (!w) return;
  int64_t top = WjVindo(w) ? LAGet(w, 0) : -1;
  r->top = top < 0 ? 0 : static_cast<int32_t>(top);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  r->selStart = static_cast<int32_t>(start);
  r->selEnd = static_cast<int32_t>(end);
}

// Mode 0 respects OptNoRecentFiles, other modes pass it by. Empty, Untitled and relative paths are
// dropped in every mode, as a relative path would depend on the current folder.
void RecentFileAdd(const RecentFileRecord *r, int mode) {
  if (!r || (mode == 0 && OptNoRecentFiles(OPT_QUERY))) return;
  if (!r->path[0] || IsUntitled(r->path) || KVIsRelativePath(r->path)) return;
  uint64_t data[MRU_DATA_WORDS] = {static_cast<uint64_t>(r->format), static_cast<uint64_t>(r->top),
                                   static_cast<uint64_t>(r->selStart), static_cast<uint64_t>(r->selEnd)};
  if (MruList *list = RecentList()) MruAdd(list, mode, r->path, data);
}

// Reads recentFiles directly, so a lookup never creates the list. With a null r only the path is
// returned; when there is no such entry r is left untouched.
const char *RecentFileGet(int n, RecentFileRecord *r) {
  uint64_t data[MRU_DATA_WORDS] = {};
  const char *path = recentFiles ? MruNth(recentFiles, n, data) : nullptr;
  if (path && r) {
    snprintf(r->path, sizeof r->path, "%s", path);
    r->format = static_cast<int>(data[RF_FORMAT]);
    // The narrowing to 32 bits brings back -1 from the all-ones word that RecentFileAdd stored.
    r->top = static_cast<int32_t>(data[RF_TOP]);
    r->selStart = static_cast<int32_t>(data[RF_SEL_START]);
    r->selEnd = static_cast<int32_t>(data[RF_SEL_END]);
  }
  return path;
}

void RecentFileAddWindow(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  if (!r) return;
  RecentFileRecord item;
  // The save format comes first because it is how the file will be written; zero means it was
  // never set.
  RecentFileSet(&item, w, r->path, r->saveFormat ? r->saveFormat : r->readFormat);
  RecentFileAdd(&item, 0);
}

// The entry is copied into r before OpenFile runs, because opening reorders the list and n may
// then mean another file. With Shift down, or when the file is gone, the user is offered its
// removal instead.
void OpenRecentItem(KivaroEvent *event, int n) {
  RecentFileRecord r;
  if (!RecentFileGet(n, &r)) return;
  int shift = KEGetShift(event);
  if (shift || !KVIsFile(r.path)) {
    RecentFileMissing(n, KVPathLastComponent(r.path), shift);
    return;
  }
  Wenjian *w = OpenFile(r.path, r.format, r.top);
  // Also reached when the file was already in a window, whose selection is then left alone.
  if (!w) {
    QiangEnsureWindow();
    return;
  }
  // An entry without a saved selection holds -1 and fails this test.
  if (r.selStart >= 0 && r.selEnd >= r.selStart)
    WjSetSelLegal(w, static_cast<uint32_t>(r.selStart), static_cast<uint32_t>(r.selEnd));
}

void RecentFileClearAsk() {
  if (DialogAskOK("Really clear the Open Recent list?") == KV_OK && recentFiles) MruClear(recentFiles);
}

// Removes entry n only after OK; shift affects nothing but the wording.
void RecentFileMissing(int n, const char *name, int shift) {
  char line1[50], line2[200];
  snprintf(line1, sizeof line1, "%s: remove the file", shift ? "Shift key was down" : "File missing");
  snprintf(line2, sizeof line2, "\xE2\x80\x9C%s\xE2\x80\x9D from the Open Recent list?", name ? name : "");
  if (DialogAskOK2In(nullptr, line1, line2) == KV_OK && recentFiles) MruRemoveNth(recentFiles, n);
}

void RecentFileBindPreferences() { OptBindRecentFiles(GetRecentForPrefs, AddRecentFromPrefs); }

// The pointers are cleared as well as freed, so the next use makes new lists.
void RecentFileResetForTest() {
  MruFree(recentFiles);
  recentFiles = nullptr;
  MruFree(openQueue);
  openQueue = nullptr;
  openingQueued = 0;
}
