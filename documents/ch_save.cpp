// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_save.h"
#include "windows/ch_convert.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

constexpr char kCouldNotSave[] = "Couldn't Save.";
constexpr size_t STATUS_PATH_MAX = 41;  // longer paths show their last component
int failNextRename = 0;
// A longer text is written as a long job on the worker thread, with the
// progress box, so that the windows stay alive while it is written.  The
// text cannot change meanwhile: while the worker holds the job's lock the
// main thread runs no program code, and between its turns every event goes
// to the progress box.
constexpr uint32_t kSaveJobBytes = 1u << 20;

struct SaveJob {
  Wenjian *text;
  FILE *stream;
  int format;
  UnsavableChars *unsavable;
  KVStatus written;
  int error;  // the system's reason for a failed write (errno is the thread's own)
};

void SaveJobRun(WorkJob *job) {
  SaveJob *s = static_cast<SaveJob *>(job->userData);
  errno = 0;
  s->written = WriteTextInFormatJob(s->text, s->stream, s->format, s->unsavable, job);
  s->error = s->written == KV_OK ? 0 : errno;
}

uint32_t SaveJobProgress(WorkJob *job) {
  SaveJob *s = static_cast<SaveJob *>(job->userData);
  uint32_t length = WjLength(s->text);
  return length ? static_cast<uint32_t>(uint64_t{WjPos(s->text)} * 100 / length) : 0;
}

bool Untitled(const char *path) {
  static int stop = 0;
  if (!IsUntitled(path)) return false;
  ReportWarning("Cannot save with name Untitled.", &stop);
  return true;
}

// Copies the file byte by byte (for a backup where a link cannot be made).
bool CopyFile(const char *from, const char *to) {
  FILE *in = fopen(from, "rb");
  if (!in) return false;
  FILE *out = fopen(to, "wb");
  bool ok = out != nullptr;
  char chunk[1 << 16];
  size_t got;
  while (ok && (got = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, got, out) == got;
  ok = ok && !ferror(in);
  fclose(in);
  if (out && fclose(out) != 0) ok = false;
  if (!ok) remove(to);
  return ok;
}

// The old file keeps its name until the rename replaces it; its backup is a
// second name for the same bytes.
KVStatus KeepBackup(Vindo *v, const char *path) {
  char backup[KV_PATH_MAX];
  if (MakeBackupFileName(path, backup) == KV_OK && (link(path, backup) == 0 || CopyFile(path, backup)))
    return KV_OK;
  DialogPrintf(v, "Couldn't make backup. %s [%s] [%s]", kCouldNotSave, path, backup);
  return KV_NOT_OK;
}

// The folder part of a path, with its slash ("" for a bare name).
std::string FolderOf(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

// A name chosen in the panel that is a symbolic link to a file saves into
// that file, as Save does for a text opened through a link (its path is the
// target's); the rename would otherwise put the text in the link's place.
// A link whose file is not there yet (dangling) leads to the name it holds,
// through any links before it: that file is made.  A loop of links is left
// as it is named.
void FollowLink(char *path, size_t size) {
  struct stat link {};
  if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return;
  struct stat target {};
  if (stat(path, &target) == 0) {
    KVCanonicalPath(path, size);
    return;
  }
  std::string at = path;
  for (int hop = 0; hop < 40; hop++) {
    char to[KV_PATH_MAX];
    ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
    if (n <= 0) return;
    to[n] = '\0';
    std::string next = to[0] == '/' ? std::string(to) : FolderOf(at) + to;
    struct stat st {};
    if (lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    // The end of the chain: its folder as the system names it, when there.
    std::string folder = FolderOf(next), name = next.substr(folder.size());
    if (name.empty()) return;
    char canonical[KV_PATH_MAX];
    snprintf(canonical, sizeof canonical, "%s", folder.empty() ? "." : folder.c_str());
    KVCanonicalPath(canonical, sizeof canonical);
    std::string whole = std::string(canonical) + (canonical[strlen(canonical) - 1] == '/' ? "" : "/") + name;
    if (whole.size() < size) snprintf(path, size, "%s", whole.c_str());
    return;
  }
}

// Whether the file at the record's path is no longer the one noted in it
// (replaced, rewritten, or made where there was none).
bool ChangedSince(const FileRecord *noted) {
  return noted->disk.known ? FileRecordChangedOnDisk(noted) != 0 : KVIsFile(noted->path);
}

// Writes the text into a temporary file beside the path and renames it
// over the path; the old file is never removed first.  With `noted`, the
// file on disk is compared with it again just before the rename: another
// program (or another Kivaro) that saved the same file while this text was
// written would otherwise lose its save without a word; the user decides.
KVStatus WriteAndReplace(Wenjian *text, Vindo *v, const char *path, int format, bool exists,
                         bool quiet, UnsavableChars *unsavable, const FileRecord *noted = nullptr) {
  bool job = WjLength(text) > kSaveJobBytes;
  char status[KV_PATH_MAX + 16];
  const char *shown = strlen(path) >= STATUS_PATH_MAX ? KVPathLastComponent(path) : path;
  snprintf(status, sizeof status, "Saving %s...", shown);
  if (!quiet && !job) DialogSavingStatus(v, shown);
  char tempPath[KV_PATH_MAX];
  errno = 0;
  FILE *f = KVOpenTempFile(path, tempPath);
  if (!f) {
    int error = errno;
    if (!quiet && !job) DialogSavingDone();
    DialogPrintf(v, "File creation error (%s) beside %s. %s", error ? strerror(error) : "unknown reason", path,
                 kCouldNotSave);
    return KV_NOT_OK;
  }
  KVStatus written;
  errno = 0;
  if (job) {
    uint32_t keep = WjPos(text);
    SaveJob s = {text, f, format, unsavable, KV_ERR_CANCELED, 0};
    RunWithProgress(&s, 1, status, v, SaveJobRun, SaveJobProgress, nullptr, nullptr, nullptr);
    written = s.written;
    errno = s.error;
    WjSeek(text, keep);
  } else {
    written = WriteTextInFormat(text, f, format, unsavable);
  }
  int writeError = errno;
  if (KVCloseTempFile(f, path) != KV_OK && written == KV_OK) {
    written = KV_ERR_WRITE;
    writeError = errno;
  }
  if (!quiet && !job) DialogSavingDone();
  if (written != KV_OK) {
    KVRemoveTempFile(tempPath);
    if (written == KV_ERR_CANCELED)
      DialogPrintf(v, "Stopped. %s", kCouldNotSave);
    else if (written == KV_ERR_MEM_FULL)
      DialogPrintf(v, "Not enough memory! %s", kCouldNotSave);
    else
      DialogPrintf(v, "Write error (%s) in %s! %s", writeError ? strerror(writeError) : StatusMessage(written),
                   path, kCouldNotSave);
    return KV_NOT_OK;
  }
  if (noted && ChangedSince(noted) &&
      DialogAskOK2In(v, "The file was changed on disk while this text was being saved.", "Save over it?") !=
          KV_OK) {
    KVRemoveTempFile(tempPath);
    return KV_ERR_CANCELED;
  }
  if (exists && OptBackup(OPT_QUERY) && KeepBackup(v, path) != KV_OK) {
    KVRemoveTempFile(tempPath);
    return KV_NOT_OK;
  }
  errno = 0;
  bool renamed = !failNextRename && KVRenameTempFile(tempPath, path) == KV_OK;
  int renameError = errno;
  failNextRename = 0;
  if (!renamed) {
    KVRemoveTempFile(tempPath);
    DialogPrintf(v, "Name error (%s) for %s. %s", renameError ? strerror(renameError) : "unknown reason", path,
                 kCouldNotSave);
    return KV_NOT_OK;
  }
  return KV_OK;
}

void ReportUnsavable(Wenjian *w, int format, const UnsavableChars &u) {
  WjSetSel(w, u.firstPosition, u.firstPosition + Utf8LenOfCodePoint(u.firstCodePoint));
  if (Vindo *v = WjVindo(w)) LAMakeVisible(w, u.firstPosition, VVTextRows(v));
  ShowUpdateW(w);
  char line1[128], line2[128], hanzi[5];
  Utf8EncodeZ(u.firstCodePoint, hanzi);
  snprintf(line1, sizeof line1, "%lu character%s could not be saved as %s.",
           static_cast<unsigned long>(u.count), u.count == 1 ? "" : "s", FormatName(format, 0));
  snprintf(line2, sizeof line2, "First unsavable character is %s [U+%04lX].", hanzi,
           static_cast<unsigned long>(u.firstCodePoint));
  DialogMessage2In(WjVindo(w), line1, line2);
}

}  // namespace

KVStatus SaveWindow(Wenjian *w, int saveAs) {
  FileRecord *r = WindowFileRecord(w);
  if (!r) {
    SorryInvalidStruct("ch_save", 158);
    return KV_ERR_BOGUS_STRUCT;
  }
  Vindo *v = WjVindo(w);
  char path[KV_PATH_MAX];
  snprintf(path, sizeof path, "%s", r->path);
  if (!path[0] || IsWindowPathRelative(w) || IsUntitledWindow(w) || OsPathIsInsideApp(path)) saveAs = 1;
  if (!r->saveFormat) r->saveFormat = r->readFormat ? r->readFormat : DefaultFileFormat();
  int format = r->saveFormat;
  for (;;) {
    if (saveAs) {
      SaveFileSpec spec{};
      spec.saveAs = 1;
      spec.titleDocument = spec.textDocument = w;
      spec.format = format;
      spec.path = path;
      spec.formatMenu = 1;
      if (OsSaveFileDialog(&spec) != KV_OK || !path[0]) return KV_NOT_OK;
      format = spec.format;
      if (Untitled(path)) return KV_NOT_OK;
    }
    int accepted = 0;
    KVStatus answer = CheckNameImpliesFormat(KVPathLastComponent(path), &format, w, &accepted);
    if (answer == KV_ERR_CANCELED) return KV_NOT_OK;
    if (accepted) break;
    saveAs = 1;
  }
  FollowLink(path, sizeof path);
  // Someone else changed the file since it was read or saved here: the
  // user decides whether this text replaces it.
  if (strcmp(path, r->path) == 0 && FileRecordChangedOnDisk(r) &&
      DialogAskOK2In(v, "The file has been changed on disk since it was opened or saved.", "Save over it?") !=
          KV_OK)
    return KV_NOT_OK;
  r->saveFormat = format;
  bool exists = KVIsFile(path);
  struct stat old {};
  mode_t mode = exists && stat(path, &old) == 0 ? (old.st_mode & 07777) : 0;
  UnsavableChars unsavable{};
  // The file as the user agreed to replace it.
  FileRecord noted{};
  snprintf(noted.path, sizeof noted.path, "%s", path);
  FileRecordNoteDisk(&noted);
  // Whatever becomes of the save, the latest typing is in the recovery file.
  AutoRecoveryBeforeSave();
  if (WriteAndReplace(w, v, path, format, exists, false, &unsavable, &noted) != KV_OK) return KV_NOT_OK;
  if (mode) chmod(path, mode);
  CvtTablesChanged(path);
  snprintf(r->path, sizeof r->path, "%s", path);
  FileRecordNoteDisk(r);
  WjSetTitle(w, KVPathLastComponent(path));
  WjModified(w, OPT_CLEAR);
  ShowUpdateW(w);
  RecentFileAddWindow(w);
  if (unsavable.count) ReportUnsavable(w, format, unsavable);
  return KV_OK;
}

KVStatus WriteTextFile(SaveFileSpec *spec) {
  if (!spec || !spec->path || !spec->textDocument) return KV_NOT_OK;
  if (!spec->path[0] || IsUntitled(spec->path)) spec->saveAs = 1;
  if (spec->saveAs) {
    if (OsSaveFileDialog(spec) != KV_OK || !spec->path[0]) return KV_NOT_OK;
    if (Untitled(spec->path)) return KV_NOT_OK;
  }
  if (spec->chooseOnly) return KV_OK;
  // The final name is settled first, so that the file it names is the one
  // that is backed up and replaced.
  FollowLink(spec->path, KV_PATH_MAX);  // the caller's buffer
  if (const char *ext = spec->requiredExtension) {
    const char *has = FileExtension(spec->path, 0);
    if (!has || strcasecmp(has, ext) != 0) {
      size_t room = KV_PATH_MAX - 1 - strlen(ext);
      if (strlen(spec->path) > room) spec->path[room] = '\0';
      strcat(spec->path, ext);
    }
  }
  Wenjian *title = spec->titleDocument;
  Vindo *v = title ? WjVindo(title) : nullptr;
  if (WriteAndReplace(spec->textDocument, v, spec->path, spec->format, KVIsFile(spec->path),
                      spec->quiet, nullptr) != KV_OK)
    return KV_NOT_OK;
  CvtTablesChanged(spec->path);
  if (title) {
    WjSetTitle(title, KVPathLastComponent(spec->path));
    ShowUpdateW(title);
  }
  return KV_OK;
}

// Only the name itself is asked for a dot: a folder such as ~/j.smith or
// ~/Texts.old says nothing of the name's own ending.
KVStatus AddDefaultExtension(char *path, int format) {
  if (!path || strchr(KVPathLastComponent(path), '.') || !IsUnicodeFormat(format)) return KV_NOT_OK;
  size_t length = strlen(path);
  if (length + 8 > KV_PATH_MAX - 1) return KV_NOT_OK;
  strcat(path, ".kivaro");
  if (!KVIsFile(path)) return KV_OK;
  path[length] = '\0';
  return KV_NOT_OK;
}

KVStatus ReplaceWithTempFile(const char *tempPath, const char *path, Vindo *v) {
  bool ok = !(KVIsFile(path) && OptBackup(OPT_QUERY) && KeepBackup(v, path) != KV_OK);
  ok = ok && !failNextRename && KVRenameTempFile(tempPath, path) == KV_OK;
  failNextRename = 0;
  if (!ok) KVRemoveTempFile(tempPath);
  return ok ? KV_OK : KV_NOT_OK;
}

void SaveFailNextRenameForTest() { failNextRename = 1; }
