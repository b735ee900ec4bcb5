// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_open.h"
#include "extras/ch_flash.h"
#include "extras/ch_flasp.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_color.h"
#include "core/ch_fileutil.h"
#include "core/ch_mru.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

constexpr char kUntitled[] = "Untitled";
constexpr uint32_t FREED_MAGIC = 0xbaadbaad;
constexpr uint64_t FIRST_PASS_EXTRA = 10000;  // bytes read before the progress box
constexpr int MARKUP_LOOK_LINES = 64;
constexpr int PICTURE_ROWS = 8;
constexpr uint64_t kTextBytesMost = 0xFFFFFFFFull;  // a text's length is 32 bits

MruList *recentFiles = nullptr;
MruList *openQueue = nullptr;
int openingQueued = 0;

// Item data words: format, top, selection start, selection end (as signed).
enum { RF_FORMAT, RF_TOP, RF_SEL_START, RF_SEL_END };

FileRecord *NewRecord() {
  FileRecord *r = static_cast<FileRecord *>(MemAlloc(sizeof(FileRecord)));
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  snprintf(r->path, sizeof r->path, "%s", kUntitled);
  r->magic = FILE_RECORD_MAGIC;
  return r;
}

bool DiskStateOf(const char *path, FileRecord::DiskState *state) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  state->known = 1;
  state->dev = st.st_dev;
  state->ino = st.st_ino;
  state->size = st.st_size;
  state->mtimeSec = st.st_mtim.tv_sec;
  state->mtimeNsec = st.st_mtim.tv_nsec;
  return true;
}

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

void MarkupSwitch(Wenjian *w) {
  uint32_t kept = WjPos(w);
  WjRewind(w);
  char line[64];
  for (int i = 0; i < MARKUP_LOOK_LINES; i++) {
    uint32_t before = WjPos(w);
    uint32_t n = WjGetLineNoNewline(w, line, sizeof line);
    size_t length = strlen(line);
    if (length > 4 && strncmp(line, "<qov ", 5) == 0) break;
    if (RevealsCodes(line, length)) {
      WjRevealCodes(w, OPT_SET);
      break;
    }
    if (n == 0 && WjPos(w) == before) break;
  }
  WjSeek(w, kept);
}

void PictureLines(Wenjian *w, const char *name) {
  WjPrintF('n', w, "Picture File %s:", name);
  char *end = nullptr;
  unsigned long cp = strtoul(name, &end, 16);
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

// A text is read into the block store as a whole; one the store cannot
// hold would fail half-way, as a block-store error that ends the program
// and loses every unsaved text.  It is refused before a byte is read, with
// the reason: the size a text may have, or the room of the block file's
// folder.
int roomStop = 0;

// The size a text may have, checked before the file's format is looked for.
bool WithinTextLimit(long fileLength, const char *path) {
  if (fileLength < 0 || static_cast<uint64_t>(fileLength) <= kTextBytesMost) return true;
  char line[160];
  snprintf(line, sizeof line, "Too large to open (%llu MB): a text holds at most 4096 MB.",
           static_cast<unsigned long long>(fileLength >> 20));
  ReportWarningText(line, path, &roomStop);
  return false;
}

// Both are judged on the text the file makes once decoded in its format
// (each bad byte becomes a 3-byte U+FFFD), counted before anything is read.
bool RoomForText(FILE *f, long fileLength, int format, const char *path) {
  if (fileLength < 0) return true;  // not known: read as before
  uint64_t length = static_cast<uint64_t>(fileLength);
  // Counted (a read of the file) only when the most it could make might not
  // fit: three bytes a byte, or a two-byte unit.
  uint64_t most = format == FF_UTF16BE || format == FF_UTF16LE ? length + length / 2 : length * 3;
  uint64_t grown = most <= kTextBytesMost && most + kBlwckRoomToSpare <= BlwckRoomBytes()
                       ? most
                       : DecodedLengthAtMost(f, format, kTextBytesMost);
  if (grown > kTextBytesMost) {
    char line[200];
    snprintf(line, sizeof line,
             "Too large to open as %s: its %llu MB would make at least %llu MB of text, and a text holds at most "
             "4096 MB.",
             FormatName(format, 0), static_cast<unsigned long long>(length >> 20),
             static_cast<unsigned long long>(grown >> 20));
    ReportWarningText(line, path, &roomStop);
    return false;
  }
  uint64_t room = BlwckRoomBytes();
  // The search texts sharing the folder give way first.
  if (grown + kBlwckRoomToSpare > room) room = BlwckMakeRoom(grown + kBlwckRoomToSpare - room);
  if (grown + kBlwckRoomToSpare > room) {
    const char *store = BlwckTempPath();
    std::string folder = store ? std::string(store, KVPathLastComponent(store) - store) : std::string("?");
    char line[KV_PATH_MAX + 160];
    snprintf(line, sizeof line, "Not enough room to open it: it needs about %llu MB in %s, which has %llu MB free.",
             static_cast<unsigned long long>((grown + kBlwckRoomToSpare) >> 20), folder.c_str(),
             static_cast<unsigned long long>(room >> 20));
    ReportWarningText(line, path, &roomStop);
    return false;
  }
  return true;
}

KVStatus ReadFileIntoWindow(Wenjian *w, FILE *f, FileRecord *r, uint64_t start, uint64_t end) {
  if (r->readFormat == FF_UTF16BE || r->readFormat == FF_UTF16LE) {
    int sniffed = SniffUtf16Bom(f);
    if (sniffed != FF_UTF8) r->readFormat = r->saveFormat = sniffed;
  }
  uint64_t bad = 0;
  int result = ReadFileIntoText(w, f, r->readFormat, end + FIRST_PASS_EXTRA, 0, &bad, 1);
  if (result == READ_STOPPED) {
    ShowUpdateW(w);
    ShowRedrawAllNow();
    result = ReadFileIntoText(w, f, r->readFormat, 0, 0, &bad, 0);
  }
  fclose(f);
  WjSetSel(w, 0, 0);
  if (result == READ_FINISHED) {
    if (end) {
      LAScrollTo(w, static_cast<uint32_t>(start), 0);
      WjSetSelLegal(w, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    }
    if (bad) ReportFormatViolations(w, r->readFormat, bad);
    return KV_OK;
  }
  if (result != READ_CANCELED) {
    static int stop = 0;
    ReportWarningText("Unable to read file.", r->path, &stop);
  }
  return KV_NOT_OK;
}

int StartsWith(const char *text, const char *start) { return text && strncmp(text, start, strlen(start)) == 0; }

// The value of an argument "name=V", "name='V'" or "name=\"V\"" (one
// leading quote skipped, ending at the next quote), cut to `size` - 1 bytes.
std::string QuotedValue(const char *value, size_t size) {
  if (*value == '\'' || *value == '"') ++value;
  size_t n = strcspn(value, "'\"");
  return std::string(value, std::min(n, size - 1));
}

// The arguments after the path: [charset=NAME] [title=T] [pos=N] [range].
struct FileArgs {
  int format = 0;
  std::string title;
  bool hasTitle = false;
  long position = -1;
  uint64_t start = 0, end = 0;
};

FileArgs ReadFileArgs(Uses *uses) {
  FileArgs a;
  int n = 2;
  if (const char *charset = UUArg(uses, n); charset && ParseCharsetAttr(charset, &a.format) == KV_OK) n++;
  else a.format = 0;
  if (const char *title = UUArg(uses, n); StartsWith(title, "title=")) {
    a.title = QuotedValue(title + 6, 100);
    a.hasTitle = true;
    n++;
  }
  if (const char *pos = UUArg(uses, n); StartsWith(pos, "pos=")) {
    const char *digits = pos + 4;
    if (*digits == '\'' || *digits == '"') ++digits;
    a.position = strtol(digits, nullptr, 10);
    n++;
  }
  if (const char *range = UUArg(uses, n)) {
    unsigned long from = 0, to = 0;
    char tail = 0;
    if (sscanf(range, "%lu-%lu%c", &from, &to, &tail) == 2 ||
        (sscanf(range, "[%lu-%lu%c", &from, &to, &tail) == 3 && tail == ']')) {
      a.start = from;
      a.end = to;
    }
  }
  return a;
}

long FileLength(FILE *f) {
  long here = ftell(f);
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  long length = ftell(f);
  fseek(f, here, SEEK_SET);
  return length;
}

MruList *RecentList() {
  if (!recentFiles) {
    recentFiles = MruNew(RECENT_FILES_MAX);
    if (recentFiles) MruCaseless(recentFiles, OPT_SET);
  }
  return recentFiles;
}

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
  RecentFileAdd(&r, n);
}

}  // namespace

// ---- file windows ------------------------------------------------------------------------------

FileRecord *WindowFileRecord(Wenjian *w) {
  if (!w || !WjUses(w) || UUGetKind(w) != UK_FILE) return nullptr;
  FileRecord *r = static_cast<FileRecord *>(UUGetObject(WjUses(w)));
  return r && r->magic == FILE_RECORD_MAGIC ? r : nullptr;
}

void FileRecordNoteDisk(FileRecord *r) {
  if (!r) return;
  r->disk = FileRecord::DiskState{};
  if (!IsUntitled(r->path)) DiskStateOf(r->path, &r->disk);
}

int FileRecordChangedOnDisk(const FileRecord *r) {
  FileRecord::DiskState now{};
  if (!r || !r->disk.known || !DiskStateOf(r->path, &now)) return 0;
  return now.dev != r->disk.dev || now.ino != r->disk.ino || now.size != r->disk.size ||
                 now.mtimeSec != r->disk.mtimeSec || now.mtimeNsec != r->disk.mtimeNsec
             ? 1
             : 0;
}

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

KVStatus SetWindowFilePath(Wenjian *w, const char *path) {
  FileRecord *r = WindowFileRecord(w);
  return r && path ? CopyPath(r->path, path) : KV_NOT_OK;
}

void MakeUntitled(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  if (!r && AttachFileRecord(w) == KV_OK) r = WindowFileRecord(w);
  if (!r) return;
  snprintf(r->path, sizeof r->path, "%s", kUntitled);
  WjSetTitle(w, kUntitled);
}

int IsUntitled(const char *path) {
  return path && strcasecmp(KVPathLastComponent(path), kUntitled) == 0;
}

int IsUntitledWindow(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  return r && IsUntitled(r->path) ? 1 : 0;
}

int IsWindowPathRelative(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  return r && r->path[0] != '/' ? 1 : 0;
}

int IsWindowFileLocked(Wenjian *w) {
  FileRecord *r = WindowFileRecord(w);
  struct stat st;
  if (!r || r->path[0] != '/' || stat(r->path, &st) != 0) return 0;
  // Without a write bit the file is read-only for the superuser as well,
  // whom access() would let write.
  return access(r->path, W_OK) != 0 || (st.st_mode & 0222) == 0 ? 1 : 0;
}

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

Wenjian *OpenFile(const char *path, int format, long position) {
  if (!path) return nullptr;
  if (IsUntitled(path)) return NewUntitledWindow();
  if (IsBusyForOpen()) {
    if (!openQueue) openQueue = MruNew(OPEN_QUEUE_MAX);
    uint64_t data[MRU_DATA_WORDS] = {static_cast<uint64_t>(format), static_cast<uint64_t>(position)};
    // Queued in arrival order: each new request goes last.
    MruAdd(openQueue, MruCount(openQueue) + 2, path, data);
    return nullptr;
  }
  return OpenFileRequest(path, nullptr, UU_ROW_CHOOSE, format, position);
}

Wenjian *OpenFileRequest(const char *path, Disco *disco, int placement, int format, long position) {
  if (!path) return nullptr;
  if (!IsUntitled(path)) {
    char canonical[KV_PATH_MAX];
    snprintf(canonical, sizeof canonical, "%s", path);
    KVCanonicalPath(canonical, sizeof canonical);
    if (FindWindowForFile(canonical, 1)) {
      RecentFileRecord item;
      RecentFileSet(&item, nullptr, canonical, format);
      if (const char *known = RecentFileGet(1, nullptr); known && strcasecmp(known, canonical) == 0) {
        RecentFileGet(1, &item);
      }
      RecentFileAdd(&item, 0);
      ShowRedrawAll();
      return nullptr;
    }
  }
  // Whatever else is installed, file requests are read here.
  if (!UUGetFiller(UK_FILE)) UUSetFiller(UK_FILE, LoadFileIntoWindow);
  UUArgs request;
  UUArgsInit(&request, UK_FILE);
  UUArgsPush(&request, path);
  char charset[100], pos[100];
  if (format) {
    snprintf(charset, sizeof charset, "charset=\"%s\"", FormatName(format, 0));
    UUArgsPush(&request, charset);
  }
  if (position != -1) {
    snprintf(pos, sizeof pos, "pos=\"%ld\"", position);
    UUArgsPush(&request, pos);
  }
  return UUOpenArgs(disco, placement, &request);
}

Wenjian *OpenFileNotEditing(KivaroEvent *, const char *path, Disco *disco, int placement, int format) {
  int openEdit = OptOpenEdit(OPT_QUERY);
  OptOpenEdit(OPT_CLEAR);
  Wenjian *w = OpenFileRequest(path, disco, placement, format, -1);
  OptOpenEdit(openEdit ? OPT_SET : OPT_CLEAR);
  return w;
}

KVStatus LoadFileIntoWindow(Wenjian *w) {
  Uses *uses = WjUses(w);
  if (!uses) return KV_ERR_PARAM;
  if (AttachFileRecord(w) != KV_OK) {
    SorryNoMemory(1100);
    return KV_ERR_MEM_FULL;
  }
  FileRecord *r = WindowFileRecord(w);
  uses->complete = 1;
  const char *argument = UUArg(uses, 1);
  std::string path = argument ? argument : kUntitled, anchor;
  size_t hash = path.find('#');
  size_t kivaro = path.find(".kivaro#");
  if (hash != std::string::npos && kivaro != std::string::npos && kivaro + 7 == hash) {
    anchor = path.substr(hash + 1, 99);
    path.resize(hash);
  }
  if (CopyPath(r->path, path.c_str()) != KV_OK) return KV_NOT_OK;
  if (IsUntitled(r->path)) {
    WjSetTitle(w, kUntitled);
    return KV_OK;
  }
  // A relative name is a text of the library or one beside the window that
  // asked for it, never a file of the process's working folder.
  KVOpenWhy why = KV_OPEN_MISSING;
  FILE *f = KVIsRelativePath(r->path) ? OpenFileInDataFolders(r->path, uses, &why)
                                      : KVOpenRegularFile(r->path, "rb", &why);
  const char *name = KVPathLastComponent(r->path);
  if (!f) {
    KVReportOpenFailure(r->path, why);
    return KV_NOT_OK;
  }
  KVCanonicalPath(r->path, sizeof r->path);
  FileRecordNoteDisk(r);
  name = KVPathLastComponent(r->path);
  long length = FileLength(f);
  if (!WithinTextLimit(length, r->path)) {
    fclose(f);
    return KV_NOT_OK;
  }
  FileArgs args = ReadFileArgs(uses);
  int format = args.format ? args.format : DetectFileFormat(f, name);
  if (IsRefusedFormat(format)) {
    fclose(f);
    static int stop = 0;
    ReportWarning(RefusedFormatMessage(format), &stop);
    return KV_NOT_OK;
  }
  r->readFormat = r->saveFormat = format;
  switch (format) {
    case FF_UNKNOWN:
      AskFileFormat(w, f);
      fclose(f);
      return KV_OK;
    case FF_PICTURE:
      fclose(f);
      PictureLines(w, name);
      WjSetSel(w, 0, 0);
      WjModified(w, OPT_CLEAR);
      return KV_OK;
    case FF_DATABASE:
      WjSetTitle(w, name);
      CZYDescribeDataFile(w, r->path, f);
      fclose(f);
      WjModified(w, OPT_CLEAR);
      return KV_OK;
    case FF_FLASHCARD:
      fclose(f);
      return FlashOpen(w, uses, r->path);
    case FF_STACK: {
      KVStatus status = FlaspOpenFile(w, r->path, f);
      fclose(f);
      return status;
    }
    default: break;
  }
  if (!RoomForText(f, length, format, r->path)) {
    fclose(f);
    return KV_NOT_OK;
  }
  WjSetTitle(w, args.hasTitle ? args.title.c_str() : name);
  ShowUpdateW(w);
  long position = args.position >= 0 && args.position <= length ? args.position : -1;
  if (ReadFileIntoWindow(w, f, r, args.start, args.end) != KV_OK) {
    WjModified(w, OPT_CLEAR);
    return KV_NOT_OK;
  }
  WjModified(w, OPT_CLEAR);
  // The proverbs text is read by going back and forth through its links.
  if (strcmp(name, "yanyu.kivaro") == 0) ToolbarShowHistoryTools();
  MarkupSwitch(w);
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
    VVSetCurrent(WjVindo(w));
    EditModeToggle();
  }
  RecentFileRecord item;
  RecentFileSet(&item, w, r->path, r->readFormat);
  RecentFileAdd(&item, 0);
  return KV_OK;
}

Wenjian *NewUntitledWindow() {
  Vindo *v = VVNew(VVLimitNewRow(QiangCurrent(), VV_ROW_CHOOSE_SPLIT));
  if (!v) return nullptr;
  Wenjian *w = VVWenjian(v);
  if (AttachFileRecord(w) != KV_OK) {
    VVClose(v, 1, 1);
    return nullptr;
  }
  WjSetTitle(w, kUntitled);
  VVSetCurrent(v);
  VVEnlargeNewWindow(v);
  return w;
}

// A file handed over from outside opens with no input of the user's: what
// lies under a pointer that stood still may have changed (a new sub-window
// or window there), and the next tick looks at it again.
Wenjian *OpenFileFromOs(KivaroEvent *, const char *path) {
  Wenjian *w = OpenFile(path, 0, -1);
  KERecheckMouseFlag(OPT_SET);
  return w;
}

void OpenQueuedFile() {
  if (openingQueued || !openQueue || MruCount(openQueue) == 0 || IsBusyForOpen()) return;
  openingQueued = 1;
  char path[KV_PATH_MAX];
  uint64_t data[MRU_DATA_WORDS];
  if (MruPopFirst(openQueue, path, sizeof path, data) == KV_OK)
    OpenFile(path, static_cast<int>(data[0]), static_cast<long>(data[1]));
  KERecheckMouseFlag(OPT_SET);
  openingQueued = 0;
}

int OpenQueueCount() { return openQueue ? MruCount(openQueue) : 0; }

void ReportFormatViolations(Wenjian *, int format, uint64_t count) {
  char line1[100], line2[100];
  snprintf(line1, sizeof line1, "%lu %s-format violation%s.", static_cast<unsigned long>(count),
           FormatName(format, 0), count == 1 ? "" : "s");
  snprintf(line2, sizeof line2, "Possibly the file format is not really %s.", FormatName(format, 0));
  static int stop = 0;
  ReportWarningText(line1, line2, &stop);
}

// ---- the format page -------------------------------------------------------------------------------

namespace {

constexpr size_t PREVIEW_BYTES = 54;          // a preview is complete past this much UTF-8
constexpr uint32_t PREVIEW_SEEK_BELOW = 0x3400;  // ASCII previews look for the first character at or above
constexpr int PREVIEW_DISCARDS = 10;          // chunks thrown away before the clock may end the search
constexpr int64_t PREVIEW_SEEK_MS = 250;
// Past the search, one format reads this many characters at most, for this
// long at most: a file of one character repeated (zeros) is squeezed to a
// few and never fills a preview, and the page shows every format.
constexpr long PREVIEW_READ_MAX = 1L << 18;
constexpr int64_t PREVIEW_READ_MS = 25;
constexpr long PREVIEW_CLOCK_EVERY = 1024;   // characters between two looks at the clock

// A glimpse of the file read in `format`: runs of spaces and triples of one
// character squeezed.  An ASCII preview skips ahead to where the file
// stops being ASCII, so the user sees what that reading would break; it
// shows the file's start when the search finds nothing in its time.
std::string FormatPreview(FILE *f, int format) {
  int64_t seekDeadline = TimeDeadline(PREVIEW_SEEK_MS), deadline = 0;
  bool asciiRule = format == FF_ASCII, sawHigh = false, restarted = false;
  int discarded = 0;
  long seekReads = 0, reads = 0;  // while searching; since the search ended (or without one)
  std::string text;
  long before1 = -1, before2 = -1;
  rewind(f);
  HzResetState();
  for (;;) {
    long c = ReadCharInFormatRaw(f, format);
    bool seeking = asciiRule && !sawHigh, spent;
    if (seeking) {
      spent = ++seekReads % PREVIEW_CLOCK_EVERY == 0 && TimeIsPast(seekDeadline);
    } else {
      if (reads++ == 0) deadline = TimeDeadline(PREVIEW_READ_MS);
      spent = reads >= PREVIEW_READ_MAX || (reads % PREVIEW_CLOCK_EVERY == 0 && TimeIsPast(deadline));
    }
    if (c == CODEC_END) {
      // Only an ASCII search reads again, from the start without the rule.
      if (restarted || !asciiRule) break;
      restarted = true;
      asciiRule = false;
      reads = 0;
      text.clear();
      before1 = before2 = -1;
      rewind(f);
      HzResetState();
      continue;
    }
    if (spent) break;
    if (c == CODEC_BAD || c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = UNI_REPLACEMENT;
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    if (static_cast<uint32_t>(c) >= PREVIEW_SEEK_BELOW) sawHigh = true;
    if ((c == ' ' && before1 == ' ') || (c == before1 && c == before2)) continue;
    before2 = before1;
    before1 = c;
    char bytes[5];
    Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
    text += bytes;
    if (text.size() <= PREVIEW_BYTES) continue;
    if (!asciiRule || sawHigh) break;
    if (++discarded > PREVIEW_DISCARDS && TimeIsPast(seekDeadline)) break;
    text.clear();
  }
  return text;
}

}  // namespace

void WriteFormatChoiceMenu(Wenjian *w, const char *path, FILE *f, int current) {
  if (!w || !path) return;
  // A path holding both quotes cannot be one attribute value: its lines go
  // without links rather than let the path end the tag.
  bool linkable = !(strchr(path, '\'') && strchr(path, '"'));
  char quote = strchr(path, '\'') ? '"' : '\'';
  int count = 0;
  const int *formats = FormatPageList(&count);
  for (int i = 0; i < count; i++) {
    int format = formats[i];
    const char *open = "", *close = "";
    bool isCurrent = format == current;
    if (isCurrent) HtmlColorTags(&open, &close, 'r');
    std::string colorOpen = open;  // the next call reuses the opening text
    const char *mark = isCurrent ? "\xE2\x86\x90[current format]" : "";
    if (linkable)
      WjPrintF('N', w, "<a href=%c%s%c %s'%s'>%s</a>%s%s%s", quote, path, quote, "charset=",
               CharsetNameOfFormat(format), FormatName(format, 2), colorOpen.c_str(), mark,
               isCurrent ? close : "");
    else
      WjPrintF('N', w, "%s%s%s%s", FormatName(format, 2), colorOpen.c_str(), mark, isCurrent ? close : "");
    if (f) WjPrintF('N', w, " ...%s...", FormatPreview(f, format).c_str());
  }
}

void AskFileFormat(Wenjian *w, FILE *f) {
  FileRecord *r = WindowFileRecord(w);
  if (!r) return;
  WjSetTitle(w, "Open File");
  WjPrintF('N', w, "%s", KVPathLastComponent(r->path));
  WjPrintF('N', w, "What format is this file?");
  WriteFormatChoiceMenu(w, r->path, f, r->saveFormat);
  UUFreeObject(WjUses(w));
  UUSetKind(w, UK_FORMAT_PAGE);
  WjSetSel(w, 0, 0);
  WjModified(w, OPT_CLEAR);
}

void ReopenAskFormat() {
  Vindo *v = VVCurrent();
  FileRecord *shown = v ? WindowFileRecord(VVWenjian(v)) : nullptr;
  if (!shown || IsUntitled(shown->path)) return;
  FileRecord copy = *shown;
  KVOpenWhy why = KV_OPEN_DONE;
  FILE *f = KVOpenRegularFile(copy.path, "rb", &why);
  if (!f) {
    KVReportOpenFailure(copy.path, why);
    return;
  }
  Wenjian *w = NewUntitledWindow();
  FileRecord *r = w ? WindowFileRecord(w) : nullptr;
  if (r) {
    *r = copy;
    AskFileFormat(w, f);
    ShowUpdateW(w);
  }
  fclose(f);
}

// ---- library texts and copies ----------------------------------------------------------------------

FILE *OpenFileInDataFolders(char *path, Uses *uses, KVOpenWhy *why) {
  KVOpenWhy own = KV_OPEN_MISSING;
  if (!why) why = &own;
  *why = KV_OPEN_MISSING;
  if (!path || !*path) return nullptr;
  std::string relative = path;
  // The first folder that holds the name answers, even with a refusal.
  auto tryIn = [&](const std::string &folder) -> FILE * {
    std::string full = folder + relative;
    if (full.size() >= KV_PATH_MAX || *why != KV_OPEN_MISSING) return nullptr;
    FILE *f = KVOpenRegularFile(full.c_str(), "rb", why);
    if (f || *why != KV_OPEN_MISSING) snprintf(path, KV_PATH_MAX, "%s", full.c_str());
    return f;
  };
  for (int kind : {PATH_HELP, PATH_TEXT, PATH_LIBRARY}) {
    char folder[KV_PATH_MAX];
    if (GetKivaroPath(folder, sizeof folder, kind) != KV_OK) continue;
    if (FILE *f = tryIn(folder)) return f;
  }
  Vindo *previous = uses ? UUPreviousVindo(uses) : nullptr;
  char folder[KV_PATH_MAX];
  if (previous && GetWindowFolder(VVWenjian(previous), folder, sizeof folder) == KV_OK) return tryIn(folder);
  return nullptr;
}

KVStatus GetWindowFolder(Wenjian *w, char *buffer, size_t size) {
  const char *path = WindowFilePath(w);
  const char *slash = path ? strrchr(path, '/') : nullptr;
  if (!slash || !buffer || static_cast<size_t>(slash - path) + 2 > size) return KV_NOT_OK;
  size_t n = static_cast<size_t>(slash - path) + 1;
  memcpy(buffer, path, n);
  buffer[n] = '\0';
  return KV_OK;
}

Wenjian *OpenTextInNewWindowEx(Wenjian *text, const char *title, int reveal) {
  if (!text) return nullptr;
  Wenjian *w = NewUntitledWindow();
  if (!w) return nullptr;
  WjCopyAll(w, text);
  if (title) WjSetTitle(w, title);
  if (reveal) WjRevealCodes(w, OPT_SET);
  WjSetSel(w, 0, 0);
  ShowUpdateW(w);
  return w;
}

Wenjian *OpenTextInNewWindow(Wenjian *text, const char *title) { return OpenTextInNewWindowEx(text, title, 0); }

Wenjian *OpenTextInNewWindowRevealed(Wenjian *text, const char *title) {
  return OpenTextInNewWindowEx(text, title, 1);
}

// ---- Open Recent -----------------------------------------------------------------------------------

void RecentFileSet(RecentFileRecord *r, Wenjian *w, const char *path, int format) {
  snprintf(r->path, sizeof r->path, "%s", path ? path : "");
  r->format = format;
  r->top = r->selStart = r->selEnd = -1;
  if (!w) return;
  int64_t top = WjVindo(w) ? LAGet(w, 0) : -1;
  r->top = top < 0 ? 0 : static_cast<int32_t>(top);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  r->selStart = static_cast<int32_t>(start);
  r->selEnd = static_cast<int32_t>(end);
}

void RecentFileAdd(const RecentFileRecord *r, int mode) {
  if (!r || (mode == 0 && OptNoRecentFiles(OPT_QUERY))) return;
  if (!r->path[0] || IsUntitled(r->path) || KVIsRelativePath(r->path)) return;
  uint64_t data[MRU_DATA_WORDS] = {static_cast<uint64_t>(r->format), static_cast<uint64_t>(r->top),
                                   static_cast<uint64_t>(r->selStart), static_cast<uint64_t>(r->selEnd)};
  if (MruList *list = RecentList()) MruAdd(list, mode, r->path, data);
}

const char *RecentFileGet(int n, RecentFileRecord *r) {
  uint64_t data[MRU_DATA_WORDS] = {};
  const char *path = recentFiles ? MruNth(recentFiles, n, data) : nullptr;
  if (path && r) {
    snprintf(r->path, sizeof r->path, "%s", path);
    r->format = static_cast<int>(data[RF_FORMAT]);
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
  RecentFileSet(&item, w, r->path, r->saveFormat ? r->saveFormat : r->readFormat);
  RecentFileAdd(&item, 0);
}

namespace {
void (*windowEnsurer)() = nullptr;
}  // namespace

void OpenSetWindowEnsurer(void (*ensure)()) { windowEnsurer = ensure; }

void OpenRecentItem(KivaroEvent *event, int n) {
  RecentFileRecord r;
  if (!RecentFileGet(n, &r)) return;
  int shift = KEGetShift(event);
  if (!shift && !KVIsFile(r.path)) {
    // Only a file that is not there is offered for removal as missing; a
    // folder, a FIFO or a device there, or a file that may not be read, is
    // reported for what it is (the open never waits on it).
    KVOpenWhy why = KV_OPEN_MISSING;
    if (FILE *file = KVOpenRegularFile(r.path, "rb", &why)) {
      fclose(file);
      why = KV_OPEN_FAILED;
    }
    if (why != KV_OPEN_MISSING) {
      KVReportOpenFailure(r.path, why);
      return;
    }
  }
  if (shift || !KVIsFile(r.path)) {
    RecentFileMissing(n, KVPathLastComponent(r.path), shift);
    return;
  }
  Wenjian *w = OpenFile(r.path, r.format, r.top);
  if (!w) {
    if (windowEnsurer) windowEnsurer();
    return;
  }
  if (r.selStart >= 0 && r.selEnd >= r.selStart)
    WjSetSelLegal(w, static_cast<uint32_t>(r.selStart), static_cast<uint32_t>(r.selEnd));
}

void RecentFileClearAsk() {
  if (DialogAskOK("Really clear the Open Recent list?") == KV_OK && recentFiles) MruClear(recentFiles);
}

void RecentFileMissing(int n, const char *name, int shift) {
  char line1[50], line2[200];
  snprintf(line1, sizeof line1, "%s: remove the file", shift ? "Shift key was down" : "File missing");
  snprintf(line2, sizeof line2, "\xE2\x80\x9C%s\xE2\x80\x9D from the Open Recent list?", name ? name : "");
  if (DialogAskOK2In(nullptr, line1, line2) == KV_OK && recentFiles) MruRemoveNth(recentFiles, n);
}

void RecentFileBindPreferences() { OptBindRecentFiles(GetRecentForPrefs, AddRecentFromPrefs); }

void RecentFileResetForTest() {
  MruFree(recentFiles);
  recentFiles = nullptr;
  MruFree(openQueue);
  openQueue = nullptr;
  openingQueued = 0;
}
