// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <dirent.h>
#include <pcre2.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "core/os_folder.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "storage/cache_file.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_instant.h"
#include "windows/ch_searchlabels.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

const char kWord[] = "search";
const char kChecked[] = "\xE2\x98\x91", kUnchecked[] = "\xE2\x98\x90";
const char kLeftQuote[] = "\xE2\x80\x9C", kRightQuote[] = "\xE2\x80\x9D";

int threeMatches = 1;
void (*batchHook)(SearchJob *) = nullptr;  // tests: after each batch of entries
int rememberedFormat = FF_UTF8;
std::string lastFolder;

const char *Glyph(int on) { return on ? kChecked : kUnchecked; }

// ---- the panel ----------------------------------------------------------------------------

void WritePanel(SearchJob *job) {
  Wenjian *w = job->results;
  WjClear(w);
  WjPrintF('N', w, "<qov cmd='%s rf'/>begin search", kWord);
  WjPrintF('N', w, "<qov cmd='%s es'/>search for: %s", kWord, TagEscapeText(job->text).c_str());
  WjPrintF('N', w, "<qov cmd='%s cf'/>folder to search: %s", kWord, TagEscapeText(job->folder).c_str());
  WjPrintF('N', w, "<qov value='%s' cmd='%s ti'/> %s", Glyph(OptSearchInclusive(OPT_QUERY)), kWord,
           SearchFoldLabel());
  WjPrintF('N', w, "<qov value='%s' cmd='%s re'/> %s", Glyph(OptSearchIsRegex(OPT_QUERY)), kWord,
           RegexOptionLabel());
  WjPrintF('N', w, "<qov value='%s' cmd='%s te'/> Search next file after 3 matches", Glyph(threeMatches),
           kWord);
  WjPrintF('N', w, "<qov cmd='%s cd'/>default file format: %s", kWord, FormatName(job->defaultFormat, 0));
  WjSelectNone(w);
}

void Redraw(SearchJob *job) {
  if (job && job->results) ShowInvalidateW(job->results);
}

// Ends the results with a newline and appends the line.
void ResultLine(Wenjian *results, const std::string &line) {
  WjEndLine(results);
  WjAppendLine(results, line.c_str());
}

// ---- running on the worker -------------------------------------------------------------------

void SearchProgress(WorkJob *work) {
  SearchJob *job = static_cast<SearchJob *>(work->userData);
  DialogSearchTurn();
  if (job->phase == 0) {
    if (job->shownCount != job->listed) DialogSearchSetCount(job->listed);
    job->shownCount = job->listed;
    return;
  }
  uint64_t count = job->occurrences;
  std::string name = job->phase == 1 ? std::string(job->path + job->folderPrefix) : job->cursor->dataName;
  if (count == job->shownCount && name == job->shownName) return;
  job->shownCount = count;
  job->shownName = name;
  DialogSearchSetProgress(count, name.c_str());
}

void OpenFilesBox(Vindo *vindo, const char *text) { DialogSearchOpen(vindo, text, 0); }
void OpenDictsBox(Vindo *vindo, const char *text) { DialogSearchOpen(vindo, text, 1); }

// Runs proc on the kept worker behind the box, polling here; a stop
// marks the job suspended.  Unthreaded when no worker can be had.
void RunSearchWork(SearchJob *job, void (*proc)(WorkJob *), WorkJobOpenBoxProc openBox) {
  WorkJob work;
  WorkJobInit(&work, 1, job);
  work.job = proc;
  work.updateFn = SearchProgress;
  job->work = &work;
  job->shownCount = UINT64_MAX;
  job->shownName.clear();
  if (!work.threaded || !job->vindo) {
    work.threaded = 0;  // without a window there is no box to stop it from
    proc(&work);
  } else {
    int paused = InstantLookupPause(OPT_QUERY);
    if (!paused) InstantLookupPause(OPT_SET);
    WorkJobRunKept(job->vindo, job->text, openBox, &work);
    DialogRestore(0);
    if (!paused) InstantLookupPause(OPT_CLEAR);
  }
  job->work = nullptr;
  WorkJobDestroy(&work);
}

// ---- the folder walk ---------------------------------------------------------------------------

int KeepName(const struct dirent *entry) {
  return entry->d_name[0] != '.' && strlen(entry->d_name) < SEARCH_PATH_MAX;
}

}  // namespace

int SearchYield(WorkJob *work) {
  if (!work) return 0;
  SearchJob *job = static_cast<SearchJob *>(work->userData);
  if (work->threaded && WorkJobShouldYield(work)) {
    if (WorkJobCheckpoint(work)) {
      if (work->stopped) job->suspended = 1;
      return 1;
    }
    return 0;
  }
  if (work->done) return 1;
  if (job && job->phase == 1) work->progress = (uint32_t)PercentOf((long)job->searched, (long)job->listed);
  return 0;
}

// Links are never followed into folders (a link to an ancestor would loop),
// and the walk goes at most SEARCH_MAX_DEPTH levels down.
void WalkFolder(SearchJob *job, int depth) {
  WorkJob *work = job->work;
  if (job->suspended || (work && work->done) || depth > SEARCH_MAX_DEPTH) return;
  struct dirent **entries = nullptr;
  int count = scandir(job->folder, &entries, KeepName, alphasort);
  if (count < 0) return;
  size_t base = strlen(job->folder);
  for (int i = 0; i < count; i++) {
    const char *name = entries[i]->d_name;
    if (!job->suspended && !SearchYield(work) && base + 1 + strlen(name) <= 511) {
      if (base == 0 || job->folder[base - 1] != '/') {
        job->folder[base] = '/';
        strcpy(job->folder + base + 1, name);
      } else {
        strcpy(job->folder + base, name);
      }
      struct stat link, target;
      bool isLink = lstat(job->folder, &link) == 0 && S_ISLNK(link.st_mode);
      bool exists = stat(job->folder, &target) == 0;
      if (exists && S_ISDIR(target.st_mode)) {
        if (!isLink && !PathIsSkippedFolder(name)) WalkFolder(job, depth + 1);
      } else if ((!exists && isLink) || (exists && S_ISREG(target.st_mode))) {
        // A dangling link is listed too: its search says why it cannot be read.
        if (!PathIsDataExtension(name)) {
          job->files.emplace_back(job->folder + job->folderPrefix);
          job->listed++;
        }
      }
      job->folder[base] = 0;
    }
    free(entries[i]);
  }
  free(entries);
}

// ---- matching -----------------------------------------------------------------------------------

namespace {

struct Reader {
  FILE *stream;
  int format;
  DictSearchCursor *cursor;
  long Tell() const { return stream ? ftell(stream) : (long)cursor->entryPos; }
  void Seek(long pos) {
    if (stream) fseek(stream, pos, SEEK_SET);
    else cursor->entryPos = (size_t)pos;
  }
  // A character, or -1 at the end; *bytes its UTF-8 length.
  long Next(int *bytes) {
    long c;
    if (stream) {
      c = ReadCharInFormat(stream, format);
      if (c < 0) return -1;
    } else {
      const std::string &e = cursor->entry;
      if (cursor->entryPos >= e.size()) return -1;
      int length = 0;
      c = Utf8Decode(e.c_str() + cursor->entryPos, &length);
      if (length <= 0) length = 1;
      cursor->entryPos += (size_t)length;
      if (c < 0) c = 0xFFFD;
    }
    *bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return c;
  }
  // A whole line with its newline; false at the end.
  bool Line(std::string *line) {
    line->clear();
    if (!stream) {
      const std::string &e = cursor->entry;
      if (cursor->entryPos >= e.size()) return false;
      size_t nl = e.find('\n', cursor->entryPos);
      size_t end = nl == std::string::npos ? e.size() : nl + 1;
      line->assign(e, cursor->entryPos, end - cursor->entryPos);
      cursor->entryPos = end;
      return true;
    }
    char buffer[32768];
    for (;;) {
      size_t n = ReadLineInFormatNl(buffer, sizeof buffer, stream, format);
      if (n == 0) break;
      line->append(buffer, n);
      if (buffer[n - 1] == '\n') break;
    }
    return !line->empty();
  }
};

long RegexNext(SearchJob *job, Reader &reader, uint32_t *length) {
  pcre2_code *re = static_cast<pcre2_code *>(job->compiled);
  pcre2_match_data *md = pcre2_match_data_create(11, nullptr);
  if (!md) return -1;
  std::string line;
  long result = -1;
  for (;;) {
    long offset = reader.Tell();
    if (!reader.Line(&line)) break;
    job->lineOffset = offset;
    job->byteTotal += line.size();
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, md, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (SearchYield(job->work)) break;
      continue;
    }
    if (rc < 0) {
      ReportRegexExecError(rc);
      break;
    }
    if (job->work && job->work->threaded && job->work->stopped) {
      job->suspended = 1;  // a hit found as the user stopped is left for the resume
      break;
    }
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
    long start = Utf8AlignToChar(line.c_str(), (long)ov[0], -1);
    long end = Utf8AlignToChar(line.c_str(), (long)ov[1], 1);
    *length = (uint32_t)(end - start);
    job->lineBytes = job->byteTotal - line.size();
    result = (long)(job->lineBytes + end);
    break;
  }
  pcre2_match_data_free(md);
  return result;
}

long PlainNext(SearchJob *job, Reader &reader, uint32_t *length) {
  size_t n = job->pattern.size();
  if (n == 0) return -1;
  for (;;) {
    if (++job->sinceCheckpoint >= SEARCH_CHECKPOINT_CHARS) {
      // The older checkpoint is where a hit's context will be read from:
      // between 100 and 200 characters back.
      job->sinceCheckpoint = 0;
      job->lineOffset = job->checkOffset[1];
      job->lineBytes = job->checkBytes[1];
      job->checkOffset[1] = reader.Tell();
      job->checkBytes[1] = job->byteTotal;
    }
    int bytes = 0;
    long c = reader.Next(&bytes);
    if (c < 0) return -1;
    job->byteTotal += (uint64_t)bytes;
    uint32_t cp = (uint32_t)c;
    if (job->folding) cp = SearchFoldChar(&job->cache, cp);
    size_t &m = job->matched;
    while (m > 0 && job->pattern[m] != cp) m = job->fail[m - 1];
    if (job->pattern[m] == cp) {
      job->matchLengths[m] = (uint32_t)bytes;
      m++;
    }
    if (m == n) {
      uint32_t sum = 0;
      for (size_t i = 0; i < n; i++) sum += job->matchLengths[i];
      *length = sum;
      m = 0;
      return (long)job->byteTotal;
    }
    if (SearchYield(job->work)) return -1;
  }
}

// Before each file or entry: nothing read yet.
void ResetStream(SearchJob *job, long start) {
  job->byteTotal = 0;
  job->matched = 0;
  job->sinceCheckpoint = 0;
  job->lineOffset = job->checkOffset[1] = start;
  job->lineBytes = job->checkBytes[1] = 0;
}

}  // namespace

// The quick test of a dictionary entry.  Without folding, an entry (valid
// UTF-8: the record reader checks every character) holds the pattern's code
// points exactly when it holds their UTF-8 bytes.  With folding and a pattern
// of ASCII without digits, below U+E000 only A-Z fold onto its characters
// (the hanzi and superscript folds give hanzi and digits), so an entry
// without characters from U+E000 on holds a match exactly when it holds the
// bytes with A-Z taken as a-z; other entries get no quick test.
namespace {

void PrepareQuickTest(SearchJob *job) {
  job->quickBytes.clear();
  job->quickCaseless = job->folding;
  std::string bytes;
  for (uint32_t cp : job->pattern) {
    if (job->folding && (cp >= 0x80 || (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z'))) return;
    char text[8] = "";
    if (Utf8EncodeZ(cp, text) <= 0) return;
    bytes += text;
  }
  job->quickBytes = bytes;
}

// 0: the entry holds no match; 1: it may.
int QuickTestEntry(const SearchJob *job, const std::string &entry) {
  const std::string &needle = job->quickBytes;
  if (needle.empty()) return 1;
  if (!job->quickCaseless) return entry.find(needle) != std::string::npos;
  for (unsigned char b : entry)
    if (b >= 0xEE) return 1;  // U+E000 and above: left to the matcher
  auto lower = [](unsigned char b) { return b >= 'A' && b <= 'Z' ? (unsigned char)(b + 32) : b; };
  size_t n = needle.size();
  if (entry.size() < n) return 0;
  unsigned char first = (unsigned char)needle[0];
  for (size_t i = 0; i + n <= entry.size(); i++) {
    if (lower((unsigned char)entry[i]) != first) continue;
    size_t k = 1;
    while (k < n && lower((unsigned char)entry[i + k]) == (unsigned char)needle[k]) k++;
    if (k == n) return 1;
  }
  return 0;
}

}  // namespace

long FindMatchesInStream(SearchJob *job, FILE *stream, int format, uint32_t *length) {
  if (!job || !length) return -1;
  Reader reader{stream, format, job->cursor};
  if (!stream && !job->cursor) return -1;
  return job->regex ? RegexNext(job, reader, length) : PlainNext(job, reader, length);
}

KVStatus PrepareSearchPattern(SearchJob *job) {
  if (!job) return KV_ERR_PARAM;
  job->regex = strncmp(job->text, "re=", 3) == 0 || OptSearchIsRegex(OPT_QUERY);
  if (job->occurrences == 0) {
    pcre2_code_free(static_cast<pcre2_code *>(job->textRegex));
    job->textRegex = nullptr;
    job->textRegexMade = 0;
    job->foldedNeedles.clear();
    job->foldedWhole = 0;
    job->highNeedles.clear();
    if (job->regex) {
      const char *pattern = strncmp(job->text, "re=", 3) == 0 ? job->text + 3 : job->text;
      pcre2_code_free(static_cast<pcre2_code *>(job->compiled));
      job->compiled = nullptr;
      uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
      if (OptSearchInclusive(OPT_QUERY)) options |= PCRE2_CASELESS;
      int code = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options,
                                     &code, &offset, nullptr);
      if (!re) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        ReportRegexCompileError(code, reinterpret_cast<const char *>(message), (int)offset, pattern);
        return KV_NOT_OK;
      }
      // Compiled to machine code where PCRE2 can (the same matches); else
      // it is interpreted.
      pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
      job->compiled = re;
      job->folding = OptSearchInclusive(OPT_QUERY);
    } else {
      static uint32_t folded[FIND_BUFSIZE];
      job->folding = SearchFold(job->text, folded, &job->cache);
      size_t n = 0;
      while (n + 1 < FIND_BUFSIZE && folded[n]) n++;
      job->pattern.assign(folded, folded + n);
      job->fail.assign(n, 0);
      for (size_t i = 1, k = 0; i < n; i++) {
        while (k > 0 && job->pattern[i] != job->pattern[k]) k = job->fail[k - 1];
        if (job->pattern[i] == job->pattern[k]) k++;
        job->fail[i] = k;
      }
      job->matchLengths.assign(n, 0);
      if (n == 0) return KV_NOT_OK;
      PrepareQuickTest(job);
    }
  }
  job->suspended = 0;
  return KV_OK;
}

// ---- the file search ---------------------------------------------------------------------------

namespace {

// The line (and, when the hit goes on past it, the next) that holds the hit
// ending at `end`, `length` bytes long; "?" when it cannot be read back.
std::string ContextOf(SearchJob *job, Reader &reader, uint64_t end, uint32_t length) {
  long saved = reader.Tell();
  reader.Seek(job->lineOffset);
  std::string buffer;
  long endAt = -1;
  uint64_t bytes = job->lineBytes;
  while (buffer.size() <= (size_t)SEARCH_CONTEXT_BYTES) {
    int n = 0;
    long c = reader.Next(&n);
    if (c < 0) break;
    char utf8[5];
    Utf8EncodeZ((uint32_t)c, utf8);
    buffer += utf8;
    if (endAt < 0 && bytes + buffer.size() >= end) endAt = (long)buffer.size();
  }
  reader.Seek(saved);
  if (endAt < (long)length) return "?";
  size_t start = (size_t)endAt - length;
  size_t lineStart = 0;
  if (start > 0) {
    size_t newline = buffer.rfind('\n', start - 1);
    if (newline != std::string::npos) lineStart = newline + 1;
  }
  size_t lineEnd = buffer.find('\n', start);
  if (lineEnd != std::string::npos && (size_t)endAt > lineEnd + 1) lineEnd = buffer.find('\n', lineEnd + 1);
  std::string line = buffer.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

void NoteMayHaveMore(Wenjian *results, const char *path) {
  char line[700];
  snprintf(line, sizeof line, "\t\t\t(%s may have more)", TagEscapeText(KVPathLastComponent(path)).c_str());
  ResultLine(results, line);
}

void FileSearchJob(WorkJob *work) {
  SearchJob *job = static_cast<SearchJob *>(work->userData);
  while (job->fileCursor < job->files.size()) {
    StrLCopy(job->path + job->nameStart, job->files[job->fileCursor].c_str(), job->nameRoom);
    uint64_t found = 0;
    bool noted = false;
    // A FIFO or a device in the folder is passed over, never waited on.
    KVOpenWhy why = KV_OPEN_DONE;
    FILE *f = KVOpenRegularFile(job->path, "rb", &why);
    if (!f) {
      int error = errno;
      char line[700];
      snprintf(line, sizeof line, "\t\t\t(cannot read %s: %s)", TagEscapeText(job->path).c_str(),
               why == KV_OPEN_NOT_REGULAR ? "not a regular file" : strerror(error));
      ResultLine(job->results, line);
      job->unreadable++;
    } else {
      int format = DetectFileFormat(f, KVPathLastComponent(job->path));
      if (format == FF_UNKNOWN) format = job->defaultFormat;
      if (IsSearchableFormat(format) && !IsRefusedFormat(format)) {
        HzResetState();
        ResetStream(job, 0);
        Reader reader{f, format, nullptr};
        int limit = threeMatches ? SEARCH_PER_FILE_LIMIT : 0;
        uint32_t length = 0;
        for (;;) {
          long end = FindMatchesInStream(job, f, format, &length);
          if (end < 0) break;
          found++;
          // The file's name and line are outside text: escaped, so that
          // no markup in them comes alive on the results page.
          char head[2200];
          std::string argument = TagEscapeArgument(job->path);
          snprintf(head, sizeof head, "%sf|\"%s\" [%lu-%lu]:", TriangleString(), argument.c_str(),
                   (unsigned long)(end - length), (unsigned long)end);
          ResultLine(job->results, head);
          ResultLine(job->results, TagEscapeText(ContextOf(job, reader, (uint64_t)end, length).c_str()));
          if (limit && found >= (uint64_t)limit) {
            NoteMayHaveMore(job->results, job->path);
            noted = true;
            break;
          }
        }
      }
      fclose(f);
    }
    if (found) {
      job->occurrences += found;
      job->searched++;
      job->withMatches++;
      if (job->suspended) {
        if (!noted) NoteMayHaveMore(job->results, job->path);
        job->fileCursor++;
        if (job->fileCursor >= job->files.size()) job->suspended = 0;
        return;
      }
    } else {
      if (job->suspended) return;  // this file is searched again on resume
      job->searched++;
    }
    job->fileCursor++;
    if (SearchYield(work)) return;
  }
}

void RunFileSearch(SearchJob *job) {
  if (PrepareSearchPattern(job) != KV_OK) {
    ResultLine(job->results, "Error preparing search");
    return;
  }
  job->phase = 1;
  StrLCopy(job->path, job->folder, sizeof job->path);
  job->nameStart = job->folderPrefix;
  job->nameRoom = sizeof job->path - job->nameStart;
  RunSearchWork(job, FileSearchJob, OpenFilesBox);
}

void FileSearchReport(SearchJob *job) {
  Wenjian *w = job->results;
  WjEndLine(w);
  if (job->suspended) {
    WjPrintF('N', w, "Search suspended. So far %lu occurrences of \"%s\" in %lu files.",
             (unsigned long)job->occurrences, TagEscapeText(job->text).c_str(), (unsigned long)job->withMatches);
    WjPrintF('N', w, "<qov cmd='%s rf'/>resume search (%lu files already searched, %lu files remain)", kWord,
             (unsigned long)job->searched, (unsigned long)(job->listed - job->searched));
    return;
  }
  WjAppendLine(w, "*");
  WjPrintF('N', w, "* %lu occurrences of \"%s\" in %lu out of %lu files", (unsigned long)job->occurrences,
           TagEscapeText(job->text).c_str(), (unsigned long)job->withMatches, (unsigned long)job->listed);
  if (job->unreadable) WjPrintF('N', w, "* %lu files could not be read", (unsigned long)job->unreadable);
  WjAppendLine(w, "*");
  Uses *uses = job->uses;
  FreeSearchJob(job);
  UUSetObject(uses, nullptr);
}

namespace {

void ListFilesJob(WorkJob *work) {
  SearchJob *job = static_cast<SearchJob *>(work->userData);
  WalkFolder(job, 0);
}

// The last two lines (the suspension report and its link) go; the caret
// goes to the end.
void DropResumeLines(Wenjian *w) {
  WjSelectNone(w);
  WjSeekEndAll(w);
  for (int i = 0; i < 2; i++)
    if (WjLineStart(w) == KV_OK) WjDeleteLine(w);
  WjEndLine(w);
  WjSelectEnd(w);
}

void BeginFileSearch(SearchJob *job) {
  if (job->hasList) {
    DropResumeLines(job->results);
    RunFileSearch(job);
    FileSearchReport(job);
    return;
  }
  const char *slash = strrchr(job->folder, '/');
  size_t length = strlen(job->folder);
  while (length > 1 && job->folder[length - 1] == '/') job->folder[--length] = 0;
  slash = strrchr(job->folder, '/');
  job->folderPrefix = slash ? (size_t)(slash - job->folder) + 1 : 0;
  job->phase = 0;
  job->files.clear();
  job->listed = 0;
  RunSearchWork(job, ListFilesJob, DialogSearchFilesOpen);
  if (job->suspended) {
    job->files.clear();
    job->listed = 0;
    job->suspended = 0;
    return;
  }
  if (job->listed == 0) {
    ResultLine(job->results, "No matching files");
    return;
  }
  WjClear(job->results);
  job->hasList = 1;
  job->fileCursor = 0;
  WjPrintF('N', job->results, "Search %s for %s", TagEscapeText(job->folder).c_str(),
           TagEscapeText(job->text).c_str());
  RunFileSearch(job);
  FileSearchReport(job);
}

void EditTextDone(KVStatus status, const char *text, void *data) {
  Wenjian *window = static_cast<Wenjian *>(data);
  SearchJob *job = SearchJobOf(window);
  if (status != KV_OK || !text || !*text || !job) return;
  StrLCopy(job->text, text, sizeof job->text);
  FindSetString(job->text);
  WritePanel(job);
  Redraw(job);
}

void ChooseFolder(SearchJob *job) {
  char folder[SEARCH_PATH_MAX] = "";
  if (OsChooseFolder(folder, sizeof folder) == KV_OK && folder[0]) {
    StrLCopy(job->folder, folder, SEARCH_PATH_MAX);
    lastFolder = folder;
  }
  WritePanel(job);
  Redraw(job);
}

const int kFormatChoices[] = {FF_UTF8, FF_BIG5, FF_GB, FF_HZ, FF_UTF16BE, FF_UTF16LE};

void FormatChosen(uint16_t index, KivaroEvent *, int *) {
  if (index < sizeof kFormatChoices / sizeof kFormatChoices[0]) SetSearchDefaultFormat(kFormatChoices[index]);
}

}  // namespace

KVStatus SearchFilesLinkCmd(const char *command, Wenjian *window) {
  SearchJob *job = SearchJobOf(window);
  if (!command || !job || job->cursor) return KV_NOT_OK;
  if (strcmp(command, "rf") == 0) {
    // A search that completes frees the job: only the window is left.
    BeginFileSearch(job);
    ShowInvalidateW(window);
    return KV_OK;
  } else if (strcmp(command, "es") == 0) {
    UUPrompt("Text to search for:", nullptr, FindString(), EditTextDone, window);
    return KV_OK;
  } else if (strcmp(command, "cf") == 0) {
    ChooseFolder(job);
    return KV_OK;
  } else if (strcmp(command, "ti") == 0) {
    OptSearchInclusive(OPT_TOGGLE);
    WritePanel(job);
  } else if (strcmp(command, "re") == 0) {
    OptSearchIsRegex(OPT_TOGGLE);
    WritePanel(job);
  } else if (strcmp(command, "te") == 0) {
    threeMatches = !threeMatches;
    WritePanel(job);
  } else if (strcmp(command, "cd") == 0) {
    AskDefaultFileFormat(job->vindo, job->defaultFormat);
    return KV_OK;
  } else {
    return KV_NOT_OK;
  }
  Redraw(job);
  return KV_OK;
}

void AskDefaultFileFormat(Vindo *vindo, int current) {
  const char *titles[6];
  uint16_t selected = 0;
  for (uint16_t i = 0; i < 6; i++) {
    titles[i] = FormatName(kFormatChoices[i], 2);
    if (kFormatChoices[i] == current) selected = i;
  }
  DialogChoosePopupIn(vindo, "Default file format:", 6, titles, selected, FormatChosen);
}

void SetSearchDefaultFormat(int code) {
  Vindo *v = VVCurrent();
  SearchJob *job = v ? SearchJobOf(VVWenjian(v)) : nullptr;
  if (!job || job->cursor) return;
  job->defaultFormat = code;
  rememberedFormat = code;
  WritePanel(job);
  Redraw(job);
}

void SearchToggleRegex(Wenjian *window) {
  OptSearchIsRegex(OPT_TOGGLE);
  if (!window) return;
  WjSeekEndAll(window);
  // The last line is the toggle line: it is written again.
  if (WjLineStart(window) == KV_OK) {
    char line[256];
    WjReadLine(window, line, sizeof line);
    if (strstr(line, "cmd='search re'")) {
      WjDeleteLine(window);
      AppendRegexToggleLine(window);
    }
  }
  ShowInvalidateW(window);
}

int SearchThreeMatches(int op) {
  if (op == OPT_SET) threeMatches = 1;
  else if (op == OPT_CLEAR) threeMatches = 0;
  else if (op == OPT_TOGGLE) threeMatches = !threeMatches;
  return threeMatches;
}

const char *SearchLastFolder() { return lastFolder.c_str(); }
void SearchSetLastFolder(const char *folder) { lastFolder = folder ? folder : ""; }

// ---- jobs and windows -----------------------------------------------------------------------------

SearchJob *NewSearchJob(int dictionaries) {
  SearchJob *job = new (std::nothrow) SearchJob;
  if (!job) {
    SorryNoMemory(2510);
    return nullptr;
  }
  if (dictionaries) {
    job->cursor = new (std::nothrow) DictSearchCursor;
    if (!job->cursor) {
      SorryNoMemory(2550);
      delete job;
      return nullptr;
    }
  }
  return job;
}

void FreeSearchJob(void *object) {
  SearchJob *job = static_cast<SearchJob *>(object);
  if (!job) return;
  if (job->cursor) {
    if (job->cursor->data) fclose(job->cursor->data);
    if (job->cursor->tree) TreeClose(job->cursor->tree);
    delete job->cursor;
  }
  pcre2_code_free(static_cast<pcre2_code *>(job->compiled));
  pcre2_code_free(static_cast<pcre2_code *>(job->textRegex));
  delete job;
}

SearchJob *SearchJobOf(Wenjian *window) {
  Uses *uses = window ? WjUses(window) : nullptr;
  if (!uses) return nullptr;
  uint32_t kind = UUGetKind(window);
  if (kind != SEARCH_FILES_KIND && kind != SEARCH_DICTS_KIND) return nullptr;
  return static_cast<SearchJob *>(UUGetObject(uses));
}

namespace {

// The job of a new window: its text (made the find string) and its records.
SearchJob *StartJob(Wenjian *window, int dictionaries, KVStatus *status) {
  Uses *uses = WjUses(window);
  UUFlags(uses, OPT_SET);
  const char *text = UUArg(uses, 1);
  *status = KV_ERR_PARAM;
  if (!text) return nullptr;
  SearchJob *job = NewSearchJob(dictionaries);
  *status = KV_ERR_MEM_FULL;
  if (!job) return nullptr;
  StrLCopy(job->text, text, sizeof job->text);
  if (text != FindString() && (*status = FindSetString(job->text)) != KV_OK) {
    FreeSearchJob(job);
    return nullptr;
  }
  job->results = window;
  job->uses = uses;
  job->vindo = WjVindo(window);
  UUSetObject(uses, job);
  *status = KV_OK;
  return job;
}

void AskThenOpen(uint32_t kind, const char *prompt2) {
  UUPrompt("Text to search for:", prompt2, FindString(),
           [](KVStatus status, const char *text, void *data) {
             if (status != KV_OK || !text || !*text) return;
             std::string copy = text;
             if (FindSetString(copy.c_str()) != KV_OK) return;
             UUArgs request;
             UUArgsInit(&request, (uint32_t)(uintptr_t)data);
             UUArgsPush(&request, FindString());
             UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
           },
           reinterpret_cast<void *>((uintptr_t)kind));
}

KVStatus SearchAction(Wenjian *window, UUArgs *request) {
  if (request->argCount < 1) return KV_ERR_PARAM;
  const char *command = request->args[0];
  if (strcmp(command, "rd") == 0) return SearchDictResumeCmd(command, window);
  // The regular-expression error page carries the option's toggle too.
  if (strcmp(command, "re") == 0 && !SearchJobOf(window)) {
    SearchToggleRegex(window);
    return KV_OK;
  }
  return SearchFilesLinkCmd(command, window);
}

}  // namespace

void SearchFilesCommand() { AskThenOpen(SEARCH_FILES_KIND, nullptr); }

KVStatus SearchFilesWindow(Wenjian *window) {
  KVStatus status;
  SearchJob *job = StartJob(window, 0, &status);
  if (!job) return status;
  WjSetTitle(window, "Search Files");
  job->defaultFormat = rememberedFormat;
  if (!lastFolder.empty()) {
    StrLCopy(job->folder, lastFolder.c_str(), SEARCH_PATH_MAX);
  } else {
    const char *library = GetTushuguan();
    StrLCopy(job->folder, library ? library : "", SEARCH_PATH_MAX);
  }
  WritePanel(job);
  return KV_OK;
}

// ---- dictionaries ---------------------------------------------------------------------------------

namespace {

const int kDictKinds[] = {CZY_CIDIAN, CZY_YINGHAN, CZY_ZIDIAN};

// The entry's link text: the cidian serial ("ser" line), the yinghan
// headword; none for the zidian.
std::string EntryLink(int dict, const std::string &entry) {
  if (dict == 0) {
    size_t at = entry.find("\nser ");
    if (at == std::string::npos) return "";
    size_t end = entry.find('\n', at + 5);
    return "<qov cmd='ci " + entry.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5) +
           "'/>";
  }
  if (dict == 1) {
    std::string head = entry.substr(0, entry.find('\n'));
    if (head.find('\'') != std::string::npos) return "";
    return "<qov cmd='yh [" + TagEscapeArgument(head.c_str()) + "]'/>";
  }
  return "";
}

int StartKey(int dict, uint8_t *key, size_t size, long *character) {
  if (dict == 2) {
    *character = 0x4E00;
    return ZiMakeKey(key, size, 0x4E00);
  }
  if (dict == 1) return EngMakeAbcKey("a", 1, 0, key, size);
  char pinyin[] = "a";
  return CiMakePinyinKey(pinyin, 0, key, size);
}

// The zidian goes U+4E00..U+9FA5 first (part 0), then what lies below
// (part 1), then what lies above (part 2).
int ZidianPart(long character) { return character >= 0x4E00 && character <= 0x9FA5 ? 0 : character < 0x4E00 ? 1 : 2; }

// The key read names `next`: when it leaves the current part, the tree
// jumps to the next part's first key, which then stands in the batch for
// the key read, and is the resume key.  1 when it jumped; *ok false when
// nothing follows the jump (or the tree failed, reported).
int ZidianJump(DictSearchCursor *c, long next, uint32_t *item, bool *ok) {
  if (ZidianPart(next) == c->ziPart) {
    c->currentChar = next;
    return 0;
  }
  while (c->ziPart < 2) {
    uint32_t target = c->ziPart == 0 ? 1 : 0x9FA6;
    c->ziPart++;
    c->keyLength = ZiMakeKey(c->key, sizeof c->key, target);
    int r = TreeFind(c->tree, c->key, c->keyLength, item);
    if (r == -1) ReportTreeError(c->tree, "DictSearchGetKey", 0);
    if (r == -1 || r == -3) break;
    c->keyLength = TreeKeyLenOrZero(c->tree);
    TreeKey(c->tree, c->key, sizeof c->key);
    long landed = ZiKeyChar(c->key, c->keyLength);
    if (landed < 0) break;  // past the character keys
    if (ZidianPart(landed) == c->ziPart) {
      c->currentChar = landed;
      return 1;
    }
  }
  *ok = false;
  return 1;
}

// Entries lie in the data file in another order than the tree's, so each
// read of an open file costs a seek and a read of the system: the search
// reads a read-only mapping of the file instead, through a memory stream.
// Without a mapping it reads the file.
void MapDataFile(DictSearchCursor *c) {
  struct stat st;
  int fd = fileno(c->data);
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return;
  void *map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return;
  FILE *memory = fmemopen(map, (size_t)st.st_size, "r");
  if (!memory) {
    munmap(map, (size_t)st.st_size);
    return;
  }
  c->dataFile = c->data;
  c->data = memory;
  c->map = map;
  c->mapSize = (size_t)st.st_size;
}

// ---- searching a search text --------------------------------------------------------------------
//
// The search text holds each entry's text as stored, in the order the tree
// gives them.  A pre-filter runs over the text of a batch of entries at once
// (memmem, a caseless scan, or the regular expression) to pick the entries
// that may hold a match; each of those then goes through the same tests as
// an entry read from the dictionary, so the hits are the same.

enum TextScan { SCAN_EVERY, SCAN_BYTES, SCAN_CASELESS, SCAN_REGEX, SCAN_FOLDED };

constexpr size_t kFoldedWholeMax = 8;     // spellings of a whole folded pattern looked for
constexpr size_t kFoldedNeedlesMax = 16;  // more characters folding to one: every entry is tested

// Every character above U+0080 that CompatibleCharOf changes, with what it
// gives (made once).
const std::vector<std::pair<uint32_t, uint32_t>> &CompatiblePairs() {
  static const std::vector<std::pair<uint32_t, uint32_t>> pairs = [] {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t c = 0x81; c <= 0x10FFFF; c++) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      uint32_t x = CompatibleCharOf(c);
      if (x != c) v.emplace_back(c, x);
    }
    return v;
  }();
  return pairs;
}

// The characters of the text that SearchFoldChar folds to p.  A character
// c above U+0080 folds through x = CompatibleCharOf(c), then the pattern's
// hanzi pairs, else superscript digits; so x is p, a character of the pairs
// or a superscript digit, and c is x or a character CompatibleCharOf
// changes into x.  Each candidate is checked with SearchFoldChar itself.
std::vector<uint32_t> FoldsTo(const SearchFoldCache *cache, uint32_t p) {
  std::vector<uint32_t> through = {p, 0x2070, 0xB9, 0xB2, 0xB3};
  for (uint32_t c = 0x2074; c <= 0x2079; c++) through.push_back(c);
  for (uint64_t i = 0; i < cache->count && i < FIND_FOLD_PAIRS; i++) {
    through.push_back(cache->from[i]);
    through.push_back(cache->to[i]);
  }
  std::vector<uint32_t> candidates;
  for (uint32_t c = 1; c <= 0x80; c++) candidates.push_back(c);
  for (uint32_t x : through)
    if (x > 0x80) candidates.push_back(x);
  for (const auto &[c, x] : CompatiblePairs())
    if (std::find(through.begin(), through.end(), x) != through.end()) candidates.push_back(c);
  std::vector<uint32_t> out;
  for (uint32_t c : candidates)
    if (SearchFoldChar(cache, c) == p && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

// Whether a regular expression that matches in one line of an entry (its
// subject alone) also matches, at that place, in the whole text compiled
// multiline: true unless it looks at what lies beyond the line ($ can
// match after a line's newline, \A \z \Z \G \K, lookaround, verbs, option
// settings that may turn multiline off).
bool RegexScansWholeText(const char *pattern) {
  static const char *const kOutside[] = {"$", "\\A", "\\z", "\\Z", "\\G", "\\K", "(*"};
  for (const char *s : kOutside)
    if (strstr(pattern, s)) return false;
  for (const char *p = strstr(pattern, "(?"); p; p = strstr(p + 2, "(?"))
    if (p[2] != ':') return false;
  return true;
}

void PrepareTextScan(SearchJob *job) {
  if (job->textRegexMade) return;
  job->textRegexMade = 1;
  int code = 0;
  PCRE2_SIZE offset = 0;
  if (job->regex) {
    const char *pattern = strncmp(job->text, "re=", 3) == 0 ? job->text + 3 : job->text;
    if (!RegexScansWholeText(pattern)) return;
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE;
    if (OptSearchInclusive(OPT_QUERY)) options |= PCRE2_CASELESS;
    pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &code,
                                   &offset, nullptr);
    if (re) pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    job->textRegex = re;
  } else if (job->quickCaseless && !job->quickBytes.empty()) {
    // For the entries that hold characters from U+E000 on: the forms of
    // each of the pattern's characters, the rarest letters first.
    static const char kCommonFirst[] = "etaoinshrdlcumwfgypbvkjxqz";
    auto rarity = [](uint32_t p) {
      const char *at = p < 0x80 ? strchr(kCommonFirst, (int)p) : nullptr;
      return at && p ? (int)(at - kCommonFirst) : -1;
    };
    std::vector<uint32_t> chars;
    for (uint32_t p : job->pattern)
      if (std::find(chars.begin(), chars.end(), p) == chars.end()) chars.push_back(p);
    std::stable_sort(chars.begin(), chars.end(), [&](uint32_t x, uint32_t y) { return rarity(x) > rarity(y); });
    for (uint32_t p : chars) {
      std::vector<std::string> utf8;
      for (uint32_t c : FoldsTo(&job->cache, p)) {
        char text[8] = "";
        if (Utf8EncodeZ(c, text) <= 0) {
          utf8.clear();
          break;
        }
        utf8.emplace_back(text);
      }
      // A character whose forms cannot all be written tells nothing.
      if (!utf8.empty()) job->highNeedles.push_back(std::move(utf8));
    }
  } else if (job->folding && job->quickBytes.empty() && !job->pattern.empty()) {
    // What each of the pattern's characters may be in the text.
    std::vector<std::vector<std::string>> forms;
    size_t product = 1;
    for (uint32_t p : job->pattern) {
      std::vector<std::string> utf8;
      for (uint32_t c : FoldsTo(&job->cache, p)) {
        char text[8] = "";
        if (Utf8EncodeZ(c, text) <= 0) return;
        utf8.emplace_back(text);
      }
      if (utf8.empty()) return;
      product = std::min<size_t>(product * utf8.size(), kFoldedNeedlesMax + 1);
      forms.push_back(std::move(utf8));
    }
    if (product <= kFoldedWholeMax) {
      // Few enough spellings of the whole pattern: a match is one of them.
      job->foldedNeedles = {""};
      for (const auto &choices : forms) {
        std::vector<std::string> longer;
        for (const std::string &start : job->foldedNeedles)
          for (const std::string &c : choices) longer.push_back(start + c);
        job->foldedNeedles.swap(longer);
      }
      job->foldedWhole = 1;
      return;
    }
    // Else the character with the fewest forms, the first beyond ASCII
    // among equals (the rarer, as a rule): a match holds one of them.
    size_t best = 0;
    for (size_t k = 1; k < forms.size(); k++) {
      bool wider = job->pattern[k] > 0x80 && job->pattern[best] <= 0x80;
      if (forms[k].size() < forms[best].size() || (forms[k].size() == forms[best].size() && wider)) best = k;
    }
    if (forms[best].size() <= kFoldedNeedlesMax) job->foldedNeedles = forms[best];
  }
}

TextScan TextScanOf(const SearchJob *job) {
  if (job->regex) return job->textRegex ? SCAN_REGEX : SCAN_EVERY;
  if (job->quickBytes.empty()) return job->foldedNeedles.empty() ? SCAN_EVERY : SCAN_FOLDED;
  if (!job->quickCaseless) return SCAN_BYTES;
  return SCAN_CASELESS;
}

// Marks the entries a..b-1 (mark[j - a]) that may hold a match
// (MARK_MAY), or that hold one for sure (MARK_SURE: the matcher need not
// look).
constexpr uint8_t MARK_MAY = 1, MARK_SURE = 2;

// SearchFindNeedles: a place whose bytes pass the first-and-last test is
// compared whole.  One pass for every needle, and faster than memmem,
// which sets up afresh after each false start.
constexpr size_t kNeedlesAtOnce = 16;
static_assert(kFoldedWholeMax <= kNeedlesAtOnce && kFoldedNeedlesMax <= kNeedlesAtOnce);
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int8_t Mask16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const char *p) {
  Bytes16 v;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

const char *SearchFindNeedles(const char *text, size_t length, const std::vector<std::string> &needles,
                              size_t *which, bool caseless) {
  size_t count = needles.size(), longest = 0;
  if (count == 0 || count > kNeedlesAtOnce) return nullptr;
  // Caseless, a small letter's byte is compared with the text's with its
  // 0x20 bit set: A-Z then pass as a-z (and some other bytes, which the
  // whole comparison turns away).
  auto letter = [](uint8_t b) { return b >= 'a' && b <= 'z'; };
  Bytes16 first[kNeedlesAtOnce], last[kNeedlesAtOnce], firstCase[kNeedlesAtOnce], lastCase[kNeedlesAtOnce];
  size_t lastAt[kNeedlesAtOnce];
  for (size_t k = 0; k < count; k++) {
    const std::string &n = needles[k];
    if (n.empty()) return nullptr;
    uint8_t f = (uint8_t)n.front(), l = (uint8_t)n.back();
    for (int lane = 0; lane < 16; lane++) {
      first[k][lane] = f;
      last[k][lane] = l;
      firstCase[k][lane] = caseless && letter(f) ? 0x20 : 0;
      lastCase[k][lane] = caseless && letter(l) ? 0x20 : 0;
    }
    lastAt[k] = n.size() - 1;
    longest = std::max(longest, n.size());
  }
  auto same = [&](const char *at, const std::string &n) {
    if (!caseless) return memcmp(at, n.data(), n.size()) == 0;
    for (size_t k = 0; k < n.size(); k++) {
      uint8_t b = (uint8_t)at[k];
      if ((b >= 'A' && b <= 'Z' ? b + 0x20 : b) != (uint8_t)n[k]) return false;
    }
    return true;
  };
  auto wholeAt = [&](size_t i) {
    for (size_t k = 0; k < count; k++) {
      const std::string &n = needles[k];
      if (n.size() <= length - i && same(text + i, n)) {
        *which = k;
        return true;
      }
    }
    return false;
  };
  size_t i = 0;
  if (length >= longest + 15) {
    for (; i <= length - longest - 15; i += 16) {
      Bytes16 here = Load16(text + i);
      Mask16 hit = {};
      for (size_t k = 0; k < count; k++)
        hit |= (Mask16)((here | firstCase[k]) == first[k]) &
               (Mask16)((Load16(text + i + lastAt[k]) | lastCase[k]) == last[k]);
      uint64_t any[2];
      memcpy(any, &hit, sizeof any);
      if (!(any[0] | any[1])) continue;
      for (int lane = 0; lane < 16; lane++)
        if (hit[lane] && wholeAt(i + (size_t)lane)) return text + i + lane;
    }
  }
  for (; i < length; i++)
    if (wholeAt(i)) return text + i;
  return nullptr;
}

namespace {

void MarkFolded(SearchJob *job, const SearchText &t, uint64_t a, uint64_t b, std::vector<uint8_t> *mark) {
  const uint64_t *off = t.offsets;
  const std::vector<std::string> &needles = job->foldedNeedles;
  // Characters lie inside one entry (their bytes are valid UTF-8); a whole
  // spelling found inside its entry is a match, one running on into the
  // next entry only costs a test.
  for (uint64_t pos = off[a], end = off[b]; pos < end;) {
    size_t k = 0;
    const char *hit = SearchFindNeedles(t.text + pos, end - pos, needles, &k);
    if (!hit) break;
    uint64_t at = (uint64_t)(hit - t.text);
    uint64_t j = (uint64_t)(std::upper_bound(off + a, off + b + 1, at) - off) - 1;
    uint8_t m = job->foldedWhole && at + needles[k].size() < off[j + 1] ? MARK_SURE : MARK_MAY;
    (*mark)[j - a] = std::max((*mark)[j - a], m);
    pos = off[j + 1];
  }
}

void MarkCandidates(SearchJob *job, const SearchText &t, uint64_t a, uint64_t b, TextScan scan,
                    pcre2_match_data *md, std::vector<uint8_t> *mark) {
  mark->assign(b - a, scan == SCAN_EVERY ? MARK_MAY : 0);
  if (scan == SCAN_EVERY) return;
  const uint64_t *off = t.offsets;
  if (scan == SCAN_CASELESS) {
    // Entries with characters from U+E000 on are left to the entry tests,
    // those that hold a character folding to each of the pattern's.
    for (uint64_t j = a; j < b; j++) {
      if (!(t.flags[j] & SEARCH_TEXT_HIGH_BYTES)) continue;
      bool may = true;
      for (size_t c = 0; c < job->highNeedles.size() && may; c++) {
        const std::vector<std::string> &forms = job->highNeedles[c];
        may = false;
        for (size_t k = 0; k < forms.size() && !may; k++)
          may = memmem(t.text + off[j], off[j + 1] - off[j], forms[k].data(), forms[k].size()) != nullptr;
      }
      if (may) (*mark)[j - a] = MARK_MAY;
    }
  }
  if (scan == SCAN_FOLDED) {
    MarkFolded(job, t, a, b, mark);
    return;
  }
  uint64_t pos = off[a], end = off[b];
  const std::string &needle = job->quickBytes;
  const std::vector<std::string> bytes = {needle};
  pcre2_code *re = static_cast<pcre2_code *>(job->textRegex);
  while (pos < end) {
    uint64_t at, matchEnd = end;
    if (scan == SCAN_BYTES || scan == SCAN_CASELESS) {
      size_t k = 0;
      const char *hit = SearchFindNeedles(t.text + pos, end - pos, bytes, &k, scan == SCAN_CASELESS);
      if (!hit) break;
      at = (uint64_t)(hit - t.text);
      matchEnd = at + needle.size();
    } else {
      int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(t.text), end, pos, 0, md, nullptr);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        // The scan failed (a limit of the matcher): the rest go to the entry tests.
        for (uint64_t j = (uint64_t)(std::upper_bound(off + a, off + b + 1, pos) - off) - 1; j < b; j++)
          (*mark)[j - a] = 1;
        break;
      }
      at = pcre2_get_ovector_pointer(md)[0];
      matchEnd = pcre2_get_ovector_pointer(md)[1];
    }
    uint64_t j = (uint64_t)(std::upper_bound(off + a, off + b + 1, at) - off) - 1;
    // Bytes running on into the next entry are no match of this one's.
    if (scan != SCAN_BYTES || at + needle.size() < off[j + 1]) (*mark)[j - a] = MARK_MAY;
    // The quick bytes in any case, inside the entry: ASCII letters fold
    // to their small forms and nothing else, so this is a match.
    if (scan == SCAN_CASELESS && matchEnd < off[j + 1]) (*mark)[j - a] = MARK_SURE;
    pos = off[j + 1];
  }
}

void SaveTextKey(DictSearchCursor *c, Uses *uses, const SearchText &t, uint64_t i) {
  std::string_view key = SearchTextKey(&t, i);
  size_t length = std::min<size_t>(key.size(), UU_KEY_SIZE);
  memcpy(UUKeyBuffer(uses), key.data(), length);
  UUSetKeyLength(uses, (unsigned)length);
  uint64_t first = i;
  while (first > 0 && SearchTextKey(&t, first - 1) == key) first--;
  c->resumeRun = (uint32_t)(i - first);
}

// Searches the entry held in the cursor from its start (`found`: a byte
// test has already found the pattern in it); a match lists the entry's
// link and first line.
void SearchCursorEntry(SearchJob *job, int dict, bool found) {
  DictSearchCursor *c = job->cursor;
  c->entryPos = 0;
  ResetStream(job, 0);
  if (!found) {
    uint32_t length = 0;
    if (!job->regex && !QuickTestEntry(job, c->entry)) return;
    if (FindMatchesInStream(job, nullptr, 0, &length) < 0) return;
  }
  std::string line = EntryLink(dict, c->entry);
  line.append(c->entry, 0, std::min<size_t>(c->entry.find('\n'), 2999));
  ResultLine(job->results, line);
  job->occurrences++;
}

// Searches the dictionary's mapped search text from the entry the search
// resumes at; false (nothing searched) when that entry is not in it.
bool SearchInText(SearchJob *job, WorkJob *work, int dict) {
  DictSearchCursor *c = job->cursor;
  const SearchText &t = c->text;
  Uses *uses = job->uses;
  uint64_t i = 0;
  if (int length = UUGetKeyLength(uses); length > 0) {
    i = SearchTextFindKey(&t, UUKeyBuffer(uses), (size_t)length);
    if (i == t.entries) return false;
    // Past the entries of the key read before the stop.
    const std::string_view key = SearchTextKey(&t, i);
    for (uint32_t run = c->resumeRun; run > 0 && i < t.entries && SearchTextKey(&t, i) == key; run--) i++;
  }
  PrepareTextScan(job);
  TextScan scan = TextScanOf(job);
  pcre2_match_data *md = nullptr;
  if (scan == SCAN_REGEX) {
    md = pcre2_match_data_create(1, nullptr);
    if (!md) scan = SCAN_EVERY;
  }
  std::vector<uint8_t> mark;
  while (i < t.entries) {
    uint64_t b = std::min<uint64_t>(i + SEARCH_DICT_BATCH, t.entries);
    MarkCandidates(job, t, i, b, scan, md, &mark);
    for (uint64_t j = i; j < b; j++) {
      if (!mark[j - i]) continue;
      std::string_view text = SearchTextEntry(&t, j);
      c->entry.assign(text.data(), text.size());
      // The quick test without folding is exact, and the bytes lie inside the entry.
      SearchCursorEntry(job, dict, scan == SCAN_BYTES || mark[j - i] == MARK_SURE);
      if (job->suspended) {
        SaveTextKey(c, uses, t, j);  // resumed at this entry
        pcre2_match_data_free(md);
        return true;
      }
    }
    i = b;
    if (i >= t.entries) {
      work->done = 1;
      break;
    }
    if (batchHook) batchHook(job);
    if (SearchYield(work)) {
      SaveTextKey(c, uses, t, i);  // the next entry not yet searched
      break;
    }
  }
  pcre2_match_data_free(md);
  return true;
}

}  // namespace

namespace {
// A part of a search text being made that has grown this large is grown
// at the start of a slice, not within one that has done work.
constexpr size_t kGrowthInSlice = 256 * 1024;
// The room kept ahead of the entries while a text is made.
constexpr SearchTextRoom kRoomAhead{64 * 1024, 8 * 1024, 1024};
}  // namespace

void DictSearchJob(WorkJob *work) {
  SearchJob *job = static_cast<SearchJob *>(work->userData);
  DictSearchCursor *c = job->cursor;
  int dict = c->index;
  int kind = kDictKinds[dict];
  static thread_local SearchTextFiles files;
  SearchTextBuilder *making = job->making;
  bool located = !making && SearchTextLocate(CZYDatabaseName(kind), CZYTreeName(kind), &files);
  c->fromText = 0;
  if (located && SearchTextOpenKept(&files, dict, &c->text)) {
    bool searched = SearchInText(job, work, dict);
    SearchTextRelease(&c->text);
    if (searched) {
      c->fromText = 1;
      return;
    }
  }
  c->tree = TreeOpenSetLocQuiet(CZYTreeName(kind), 'r');
  // Made a slice at a time: the data file stays mapped from slice to slice
  // (a fresh mapping's pages would be faulted in again at every slice).
  const bool mapped = making && c->data;
  if (!mapped) c->data = DataFileOpenQuiet(CZYDatabaseName(kind), "rb");
  if (!c->tree || !c->data) {
    if (making) job->makeFailed = 1;
    SaveDictSearchCursor(job);
    return;
  }
  if (!mapped) MapDataFile(c);
  Uses *uses = job->uses;
  uint8_t start[512];
  int startLength = UUGetKeyLength(uses);
  // A search of the whole dictionary leaves its search text for the next.
  std::unique_ptr<SearchTextBuilder> builder;
  if (located && startLength <= 0) builder.reset(new (std::nothrow) SearchTextBuilder);
  SearchTextBuilder *into = making ? making : builder.get();
  // Made ahead at idle, a slice at a time: small batches, so that a slice
  // ends soon after its time.
  const int batchMost = making ? 64 : SEARCH_DICT_BATCH;
  if (startLength > 0) {
    memcpy(start, UUKeyBuffer(uses), (size_t)startLength);
    if (dict == 2) c->currentChar = ZiKeyChar(start, startLength);
  } else {
    c->resumeRun = 0;
    startLength = StartKey(dict, start, sizeof start, &c->currentChar);
    memcpy(UUKeyBuffer(uses), start, (size_t)startLength);
    UUSetKeyLength(uses, (unsigned)startLength);
  }
  if (dict == 2) c->ziPart = ZidianPart(ZiKeyChar(start, startLength));
  uint32_t item = 0;
  c->keyRun = c->resumeRun;  // the tree is let go where it was found
  int r = TreeFind(c->tree, start, startLength, &item);
  if (r == -1) {
    ReportTreeError(c->tree, "DictSearchPrep", 0);
    if (making) job->makeFailed = 1;
    SaveDictSearchCursor(job);
    return;
  }
  if (r == -2) r = TreeHead(c->tree, &item);
  bool more = r > 0;
  // Resumed after some of the start key's entries: those are passed over
  // (the key finds the first of them).
  std::string lastKey;  // of the entry read last
  for (uint32_t run = 0; more && run < c->resumeRun; run++) {
    if (TreeKeyLenOrZero(c->tree) != startLength) break;
    TreeKey(c->tree, c->key, sizeof c->key);
    if (memcmp(c->key, start, (size_t)startLength) != 0) break;
    int n = TreeNext(c->tree, &item);
    if (n == -1) ReportTreeError(c->tree, "DictSearchGetKey", 0);
    more = n >= 0;
    lastKey.assign(reinterpret_cast<const char *>(start), (size_t)startLength);
    c->keyRun = run;
  }
  int64_t sliceEntries = 0;
  TimeSliceClock::duration longestEntry{};
  bool first = true;  // the found position is the batch's first entry
  bool counted = false;  // that entry is counted in its key's run already
  // Takes the tree to the next entry (to the found one while `first`);
  // false past the dictionary's entries.
  auto advance = [&]() -> bool {
    if (!first) {
      int n = TreeNext(c->tree, &item);
      if (n == -1) ReportTreeError(c->tree, "DictSearchGetKey", 0);
      if (n < 0) return false;
    }
    first = false;
    c->keyLength = TreeKeyLenOrZero(c->tree);
    TreeKey(c->tree, c->key, sizeof c->key);
    if (c->keyLength == 0 || c->key[0] != start[0]) return false;
    if (dict == 2) {
      long ch = ZiKeyChar(c->key, c->keyLength);
      bool ok = true;
      if (ch >= 0 && ZidianJump(c, ch, &item, &ok)) {
        memcpy(UUKeyBuffer(uses), c->key, (size_t)c->keyLength);
        UUSetKeyLength(uses, (unsigned)c->keyLength);
        if (!ok) return false;
      }
    }
    // The entry looked at ahead of a batch is read again as the next
    // batch's first: counted once.
    if (!counted) {
      std::string_view key(reinterpret_cast<const char *>(c->key), (size_t)c->keyLength);
      if (key == lastKey) c->keyRun++;
      else c->keyRun = 0;
      lastKey.assign(key);
    }
    counted = false;
    return true;
  };
  // On the heap: a static buffer per thread would be set up (zeroed) for
  // every thread the process starts, GLib's own included.
  static thread_local std::vector<char> recordBuffer(DB_REC_MAX_LENGTH + 2);
  char *record = recordBuffer.data();
  const size_t recordSize = recordBuffer.size();
  while (true) {
    c->batchCount = 0;
    while (more && c->batchCount < batchMost) {
      if (!advance()) {
        more = false;
        break;
      }
      c->batchKeys[c->batchCount].assign(reinterpret_cast<const char *>(c->key), (size_t)c->keyLength);
      c->batchRuns[c->batchCount] = c->keyRun;
      c->batch[c->batchCount++] = item;
    }
    // The tree stands at the next batch's first entry: a search suspended
    // after this batch resumes there (its key is the one saved), not at
    // this batch's last entry, which would be searched and listed twice.
    if (more) {
      more = advance();
      first = true;
      counted = true;
    }
    bool stopped = false;
    // Resumed at entry i of this batch: its key saved, the tree let go.
    auto resumeAt = [&](int i) {
      const std::string &key = c->batchKeys[i];
      memcpy(UUKeyBuffer(uses), key.data(), key.size());
      UUSetKeyLength(uses, (unsigned)key.size());
      c->resumeRun = c->batchRuns[i];
      TreeClose(c->tree);
      c->tree = nullptr;
      stopped = true;
    };
    for (int i = 0; i < c->batchCount && !stopped; i++) {
      // Made ahead, the slice ends before an entry that would take it past
      // its time, judged by the longest entry this slice has taken.
      const bool canStop = making && sliceEntries > 0;
      auto entryStart = TimeSliceNow();
      if (canStop && entryStart + longestEntry >= job->makeUntil) {
        resumeAt(i);
        break;
      }
      DbRecTarget target;
      DbRecTargetBuffer(&target, record, recordSize, -1);
      KVStatus read = DbRecRead(&target, c->data, (long)c->batch[i], nullptr);
      if (read != KV_OK && c->dataFile) {
        // A record written after the file was mapped lies past the mapping.
        DbRecTargetBuffer(&target, record, recordSize, -1);
        read = DbRecRead(&target, c->dataFile, (long)c->batch[i], nullptr);
      }
      if (read != KV_OK) {
        // Made ahead, nobody asked: the search that comes reports it.
        if (making) job->makeFailed = 1;
        else SorryDatabaseFileError("error getting entry for search");
        work->done = 1;
        stopped = true;
        break;
      }
      c->entry.assign(record, target.used);
      // Nor does a slice move a part of the text being made to a larger
      // block (a copy of megabytes): where it may end (the first entry of a
      // slice is where the walk resumed, so there too), it ends before an
      // entry that would move one, or that leaves less room than a while's
      // entries take, and the room is made on a thread of its own.  The
      // entries of one key that follow then find room made.
      if (canStop || (making && sliceEntries == 0)) {
        SearchTextRoom ahead{c->entry.size() + 1 + kRoomAhead.textBytes, c->batchKeys[i].size() + kRoomAhead.keyBytes,
                             1 + kRoomAhead.entries};
        if (SearchTextNeedsRoom(into, ahead, kGrowthInSlice)) {
          job->makeRoom = ahead;
          resumeAt(i);
          break;
        }
      }
      if (into && !SearchTextAdd(into, c->entry, c->batchKeys[i])) {
        // No memory for the text: made ahead, it is not tried again for
        // these files; beside a search, the search goes on without it.
        if (making) {
          job->makeFailed = 1;
          work->done = 1;
          stopped = true;
          break;
        }
        builder.reset();
        into = nullptr;
      }
      if (making) {
        sliceEntries++;
        longestEntry = std::max(longestEntry, TimeSliceNow() - entryStart);
        continue;
      }
      SearchCursorEntry(job, dict, false);
      if (job->suspended) {
        // Resumed at this entry: the rest of the batch is not lost.
        resumeAt(i);
      }
    }
    c->batchCount = 0;
    if (stopped) break;
    if (!more) {
      work->done = 1;
      if (builder) SearchTextWrite(builder.get(), &files, dict);
      break;
    }
    if (making && TimeSliceNow() >= job->makeUntil) break;  // resumed at the next batch
    if (batchHook) batchHook(job);
    if (SearchYield(work)) break;
  }
  SaveDictSearchCursor(job);
}

uint64_t SearchOneDictionary(SearchJob *job, int index, std::string_view from) {
  if (!job || !job->cursor || index < 0 || index > 2) return 0;
  if (PrepareSearchPattern(job) != KV_OK) return 0;
  job->cursor->index = index;
  job->cursor->dataName = CZYDatabaseName(kDictKinds[index]);
  size_t length = std::min<size_t>(from.size(), UU_KEY_SIZE);
  if (length) memcpy(UUKeyBuffer(job->uses), from.data(), length);
  UUSetKeyLength(job->uses, (unsigned)length);
  uint64_t before = job->occurrences;
  WorkJob work;
  WorkJobInit(&work, 0, job);
  job->work = &work;
  DictSearchJob(&work);
  job->work = nullptr;
  WorkJobDestroy(&work);
  return job->occurrences - before;
}

// ---- search texts made ahead ----------------------------------------------------------------

namespace {

// How often the files' stamps are looked at while nothing is being made.
constexpr int64_t kTextsLookMs = 5000;

struct TextsMaker {
  int dict = 0;                    // the dictionary looked at next; 3: all were
  bool walking = false;
  bool readWhole = false;          // the walk has read every entry
  SearchTextFiles files;           // stamped before its entries were read
  SearchJob *job = nullptr;        // the walk's cursor (the key it goes on from)
  std::unique_ptr<SearchTextBuilder> builder;
  // Written on a thread of its own: the files are its own until it has
  // finished, and the builder its own to free.
  std::thread writer;
  std::atomic<bool> writerDone{false};
  // Work that would take a slice's time more than once over, done on a
  // thread of its own while the walk waits: the collator's first opening
  // (the English dictionary's keys need it), a part of the text being
  // made moved to a larger block.
  std::thread aside;
  std::atomic<bool> asideDone{false};
  std::atomic<bool> asideOk{true};
  // The stamps each dictionary's search text was found made for, or was
  // tried for (a failed write is not tried again for the same files).
  FileStamp done[3][2];
  int64_t lookedMs = INT64_MIN;    // when the stamps were last looked at
  bool wanted = true;              // at start: looked at once
  // Once every text stands made, the cache folder is rid of the search
  // texts no dictionary of this library uses (another library's, names
  // made by an earlier program), in a step of its own.
  bool othersGone = false;
  ~TextsMaker() { Stop(); }
  void Stop() {
    if (writer.joinable()) writer.join();
    if (aside.joinable()) aside.join();
    EndWalk();
  }
  void RunAside(std::function<bool()> work) {
    asideDone.store(false, std::memory_order_relaxed);
    try {
      aside = std::thread([this, work] {
        asideOk.store(work(), std::memory_order_relaxed);
        asideDone.store(true, std::memory_order_release);
      });
    } catch (const std::system_error &) {
      // No thread to be had (a limit on memory): done here, in this slice.
      asideOk.store(work(), std::memory_order_relaxed);
      asideDone.store(true, std::memory_order_release);
    }
  }
  // The dictionary walked is not tried again for these files.
  void GiveUp() {
    done[dict][0] = files.data;
    done[dict][1] = files.tree;
    EndWalk();
    dict++;
  }
  // False while aside work runs; once it has ended, joined.
  bool AsideOver() {
    if (!aside.joinable()) return true;
    if (!asideDone.load(std::memory_order_acquire)) return false;
    aside.join();
    return true;
  }
  void EndWalk() {
    walking = false;
    readWhole = false;
    builder.reset();
    if (job) {
      job->making = nullptr;
      SaveDictSearchCursor(job);  // the data file's mapping let go
      UUFree(job->uses);
      FreeSearchJob(job);
      job = nullptr;
    }
  }
};
TextsMaker texts;
bool roomAhead = true;
uint64_t roomsMadeAside = 0;

bool SameStamps(const SearchTextFiles &f, const FileStamp *done) { return f.data == done[0] && f.tree == done[1]; }

// Under a limit on the address space (ulimit -v), a search text is made
// ahead only while the room left holds its making (the text, keys and
// offsets, and the writer's second copy) with room to spare for the windows:
// it only spares the first search a read of the dictionary, and memory
// taken by it could fail the drawing or the toolkit, which cannot go on
// without.  Judged from the files' sizes.
constexpr uint64_t kRoomForTheWindows = 384ull << 20;
bool RoomToMake(const SearchTextFiles &f) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  long pages = 0;
  if (FILE *statm = fopen("/proc/self/statm", "r")) {
    if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
    fclose(statm);
  }
  uint64_t used = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t data = static_cast<uint64_t>(std::max<int64_t>(f.data.size, 0));
  uint64_t tree = static_cast<uint64_t>(std::max<int64_t>(f.tree.size, 0));
  uint64_t need = 2 * (3 * data + 2 * tree) + kRoomForTheWindows;
  return used < limit.rlim_cur && limit.rlim_cur - used >= need;
}

// Whether dictionary d needs a search text made: located, not made for
// these files, and settled (a file changed within the last seconds is
// looked at again later).  *f the files.
bool TextWanted(int d, SearchTextFiles *f, bool *settledOut) {
  *settledOut = true;
  int kind = kDictKinds[d];
  if (!SearchTextLocate(CZYDatabaseName(kind), CZYTreeName(kind), f)) return false;
  if (SameStamps(*f, texts.done[d])) return false;
  // The header alone: checking the whole text (tens of megabytes read and
  // summed) would take a slice many times its budget.
  if (SearchTextMade(f, d)) {
    texts.done[d][0] = f->data;
    texts.done[d][1] = f->tree;
    return false;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t settled = (int64_t)now.tv_sec * 1'000'000'000 + now.tv_nsec - SEARCH_TEXT_SETTLE_NS;
  if (f->data.modified > settled || f->tree.modified > settled) {
    *settledOut = false;
    return false;
  }
  return true;
}

}  // namespace

bool SearchTextsWanted() {
  if (texts.walking || texts.writer.joinable() || texts.dict < 3) return true;
  int64_t now = TimeTicksMs();
  // INT64_MIN: never looked at (and no difference to take from it).
  if (texts.lookedMs != INT64_MIN && now - texts.lookedMs < kTextsLookMs && !texts.wanted) return !texts.othersGone;
  texts.lookedMs = now;
  texts.wanted = false;
  for (int d = 0; d < 3; d++) {
    SearchTextFiles f;
    bool settled = true;
    if (TextWanted(d, &f, &settled) || !settled) {
      // A dictionary changed: looked at from the first (an unsettled one
      // again at the next look).
      if (settled) {
        texts.dict = 0;
        texts.othersGone = false;
      }
      return settled;
    }
  }
  return !texts.othersGone;
}

bool SearchTextsMakeStep(double budgetMs) {
  // The reading stops with the slice's margin left (TimeSliceEnd), for what
  // follows the last entry read (the next batch found in the tree, the walk
  // put aside, or the text handed to its writer) and for a wait for a
  // processor on a busy machine.
  const auto until = TimeSliceEnd(budgetMs);
  if (texts.writer.joinable()) {
    if (!texts.writerDone.load(std::memory_order_acquire)) return true;
    texts.writer.join();
    texts.dict++;
    // A slice of its own: the next dictionary's first look and read may
    // take a slice whole (or the removal of the search texts of none).
    return texts.dict < 3 || !texts.othersGone;
  }
  if (!texts.AsideOver()) return true;
  // No memory for the text being made: the searches read the dictionary.
  if (!texts.asideOk.exchange(true) && texts.walking) texts.GiveUp();
  while (texts.dict < 3) {
    const int d = texts.dict;
    if (!texts.walking) {
      bool settled = true;
      if (!TextWanted(d, &texts.files, &settled)) {
        texts.dict++;
        continue;
      }
      if (!RoomToMake(texts.files)) {
        texts.done[d][0] = texts.files.data;  // not tried again for these files
        texts.done[d][1] = texts.files.tree;
        texts.dict++;
        continue;
      }
      if (kDictKinds[d] == CZY_YINGHAN && !CollatorIsOpen() && !texts.aside.joinable()) {
        texts.RunAside([] {
          CollatorOpenAhead();
          return true;
        });
        return true;
      }
      texts.builder.reset(new (std::nothrow) SearchTextBuilder);
      texts.job = NewSearchJob(1);
      if (texts.job) texts.job->uses = UUNew();
      if (!texts.builder || !texts.job || !texts.job->uses) {
        texts.EndWalk();
        return false;
      }
      // Room for the text judged from the data file (the records are packed):
      // a string grown by doubling would copy megabytes within one slice.
      // Room not written to costs address space only.  The keys and the
      // entries' offsets judged from the tree the same way (the keys lie in
      // it; an entry takes 32 bytes of it or more).  Without the room (a
      // limit on memory), they grow as they go, each move to a larger block
      // made on a thread of its own.
      if (roomAhead) {
        try {
          SearchTextBuilder *b = texts.builder.get();
          b->text.reserve((size_t)std::max<int64_t>(texts.files.data.size, 0) * 3);
          size_t treeBytes = (size_t)std::max<int64_t>(texts.files.tree.size, 0), entries = treeBytes / 32 + 1;
          b->keys.reserve(treeBytes);
          b->offsets.reserve(entries + 1);
          b->keyOffsets.reserve(entries + 1);
          b->flags.reserve(entries);
        } catch (const std::bad_alloc &) {
        }
      }
      UUSetKeyLength(texts.job->uses, 0);
      texts.walking = true;
      return true;  // the first read, which opens the tree, in a slice of its own
    } else if (texts.readWhole) {
      // Written on the writer's thread, on its own data.
      texts.done[d][0] = texts.files.data;
      texts.done[d][1] = texts.files.tree;
      // Freed there too: giving back tens of megabytes of pages takes
      // milliseconds.
      std::unique_ptr<SearchTextBuilder> builder = std::move(texts.builder);
      texts.EndWalk();
      texts.writerDone.store(false, std::memory_order_relaxed);
      SearchTextFiles *files = &texts.files;
      SearchTextBuilder *b = builder.get();
      // No thread to be had (a limit on memory): the text is given up, as a
      // failed write is.
      try {
        texts.writer = std::thread([b, files, d] {
          std::unique_ptr<SearchTextBuilder> owned(b);
          SearchTextWrite(b, files, d);
          owned.reset();
          texts.writerDone.store(true, std::memory_order_release);
        });
      } catch (const std::system_error &) {
        texts.dict++;
        return texts.dict < 3;
      }
      builder.release();  // the writer's now
      return true;
    } else {
      // Read on only while the files are those it began with.
      SearchTextFiles now;
      int kind = kDictKinds[d];
      if (!SearchTextLocate(CZYDatabaseName(kind), CZYTreeName(kind), &now) || !(now.data == texts.files.data) ||
          !(now.tree == texts.files.tree)) {
        texts.EndWalk();
        continue;  // looked at again (made again once settled)
      }
    }
    SearchJob *job = texts.job;
    job->making = texts.builder.get();
    job->makeUntil = until;
    job->cursor->index = d;
    job->cursor->dataName = CZYDatabaseName(kDictKinds[d]);
    WorkJob work;
    WorkJobInit(&work, 0, job);
    job->work = &work;
    DictSearchJob(&work);
    job->work = nullptr;
    bool done = work.done;
    WorkJobDestroy(&work);
    if (job->makeRoom.entries) {
      SearchTextRoom room = job->makeRoom;
      job->makeRoom = {};
      SearchTextBuilder *b = texts.builder.get();
      texts.RunAside([b, room] { return SearchTextMakeRoom(b, room); });
      roomsMadeAside++;
      return true;
    }
    if (job->makeFailed) {
      texts.GiveUp();
      continue;
    }
    // Read whole: handed to its writer in a slice of its own (the walk's
    // mapping let go and a thread started take a millisecond or two).
    texts.readWhole = done;
    return true;
  }
  if (!texts.othersGone) {
    texts.othersGone = true;
    SearchTextFiles files[3];
    const char *keep[3];
    int kept = 0;
    for (int d = 0; d < 3; d++) {
      int kind = kDictKinds[d];
      if (SearchTextLocate(CZYDatabaseName(kind), CZYTreeName(kind), &files[d])) keep[kept++] = files[d].textPath;
    }
    CacheFileRemoveOthers("searchtext", keep, kept);
  }
  return false;
}

void SearchTextsRoomAheadForTest(bool judged) { roomAhead = judged; }
uint64_t SearchTextsRoomsMadeAside() { return roomsMadeAside; }

uint64_t SearchTextsMakingEntries() { return texts.builder ? texts.builder->flags.size() : 0; }

void SearchTextsMakeReset() {
  texts.Stop();
  texts.dict = 0;
  texts.othersGone = false;
  for (auto &d : texts.done) d[0] = d[1] = FileStamp();
  texts.lookedMs = INT64_MIN;
  texts.wanted = true;
}

void SaveDictSearchCursor(SearchJob *job) {
  DictSearchCursor *c = job->cursor;
  if (!job->making) {  // a search text being made keeps its mapping to the end
    if (c->data) fclose(c->data);
    c->data = nullptr;
    if (c->map) munmap(c->map, c->mapSize);
    c->map = nullptr;
    if (c->dataFile) fclose(c->dataFile);
    c->dataFile = nullptr;
  }
  if (c->tree) {
    int length = std::min(TreeKeyLenOrZero(c->tree), UU_KEY_SIZE);
    TreeKey(c->tree, UUKeyBuffer(job->uses), length);
    UUSetKeyLength(job->uses, (unsigned)length);
    c->resumeRun = c->keyRun;
    TreeClose(c->tree);
    c->tree = nullptr;
  }
}

void RunDictSearch(SearchJob *job) {
  KVStatus status = PrepareSearchPattern(job);
  if (status != KV_OK) {
    ResultLine(job->results, std::string("Error preparing search (") + StatusMessage(status) + ")");
    return;
  }
  DictSearchCursor *c = job->cursor;
  for (; c->index < 3; c->index++) {
    c->dataName = CZYDatabaseName(kDictKinds[c->index]);
    job->phase = 2;
    RunSearchWork(job, DictSearchJob, OpenDictsBox);
    WjEndLine(job->results);
    if (job->suspended) return;
    UUSetKeyLength(job->uses, 0);
  }
}

void DictSearchReport(SearchJob *job, int64_t startMs) {
  Wenjian *w = job->results;
  WjEndLine(w);
  unsigned long n = (unsigned long)job->occurrences;
  if (job->suspended) {
    WjPrintF('N', w, "Search suspended. So far %lu entr%s containing %s%s%s.", n, PluralYies((long)n, 'y'),
             kLeftQuote, TagEscapeText(job->text).c_str(), kRightQuote);
    WjPrintF('N', w, "<qov cmd='%s rd'/>resume search", kWord);
    return;
  }
  WjAppendLine(w, "*");
  WjPrintF('N', w, "* %lu entr%s containing %s%s%s.", n, PluralYies((long)n, 'y'), kLeftQuote,
           TagEscapeText(job->text).c_str(), kRightQuote);
  WjPrintF('N', w, "* %f seconds elapsed.", (double)(TimeTicksMs() - startMs) / 1000.0);
  WjAppendLine(w, "*");
}

namespace {

void RunAndReport(SearchJob *job, int64_t start) {
  RunDictSearch(job);
  DictSearchReport(job, start);
  if (!job->suspended) {
    Uses *uses = job->uses;
    FreeSearchJob(job);
    UUSetObject(uses, nullptr);
  }
}

}  // namespace

void SearchDictsCommand() {
  AskThenOpen(SEARCH_DICTS_KIND, "(Slower than Look Up Word; search entry contents, not only headword.)");
}

KVStatus SearchDictsWindow(Wenjian *window) {
  int64_t start = TimeTicksMs();
  KVStatus status;
  SearchJob *job = StartJob(window, 1, &status);
  if (!job) return status;
  UUSetKeyLength(job->uses, 0);
  WjTitlePrintF(window, "Search Dictionaries for \xE2\x80\x98%s\xE2\x80\x99", TagEscapeText(job->text).c_str());
  ShowInvalidateW(window);
  RunAndReport(job, start);
  return KV_OK;
}

KVStatus SearchDictResumeCmd(const char *command, Wenjian *window) {
  if (!command || strcmp(command, "rd") != 0) return KV_NOT_OK;
  SearchJob *job = SearchJobOf(window);
  if (!job || !job->cursor) return KV_NOT_OK;
  int64_t start = TimeTicksMs();
  DropResumeLines(window);
  RunAndReport(job, start);
  ShowInvalidateW(window);
  return KV_OK;
}

void SearchInstallActions() {
  UUSetFiller(SEARCH_FILES_KIND, SearchFilesWindow);
  UUSetFiller(SEARCH_DICTS_KIND, SearchDictsWindow);
  UUSetObjectFreer(SEARCH_FILES_KIND, FreeSearchJob);
  UUSetObjectFreer(SEARCH_DICTS_KIND, FreeSearchJob);
  UUSetAction(SEARCH_COMMAND, SearchAction);
}

void SearchSetBatchHookForTest(void (*hook)(SearchJob *job)) { batchHook = hook; }

void SearchResetForTest() {
  SearchTextsMakeReset();
  batchHook = nullptr;
  threeMatches = 1;
  rememberedFormat = FF_UTF8;
  lastFolder.clear();
}
