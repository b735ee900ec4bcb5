// SPDX-License-Identifier: GPL-3.0-or-later
// The printed page's geometry in print units (1/1200 inch): the printable
// area the paper and the margins leave, the printed line height (a window's
// rows scaled so that a printed line holds what a window line holds), the
// lines a page takes, and the Paginate and print reports built on them.
#include <cairo-pdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_str.h"
#include "shell/common/shell_common.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

constexpr double UNITS_PER_POINT = 1200.0 / 72.0;
constexpr int MIN_PRINTABLE = 11;
constexpr int MIN_LINE_HEIGHT = 5, MAX_LINE_HEIGHT = 30000;
constexpr int PRINT_DISCO_NO_MEMORY = 2350;  // SorryNoMemory code of the print Disco
constexpr float CM_PER_INCH = 2.54f;

struct Remembered {
  double paperWidth = 612, paperHeight = 792;  // US Letter until the backend says
  bool sized = false;  // a printable size was computed
  int width = 0, height = 0;
  bool failed = false;  // PrintLinesPerPage gave up
} remembered;

}  // namespace

void PrintSetPaperSize(double width, double height) {
  remembered.paperWidth = width;
  remembered.paperHeight = height;
  remembered.sized = false;
  remembered.failed = false;
}

void PrintPaperSize(double *width, double *height) {
  *width = remembered.paperWidth;
  *height = remembered.paperHeight;
}

void PrintJobReset() { remembered = Remembered{}; }

KVStatus PrintJobDimensions(PrintJob *job, double paperWidth, double paperHeight) {
  const float *m = PrintSetupGet()->margins;
  job->leftOffset = static_cast<int>(m[0] * 72 * UNITS_PER_POINT);
  job->topOffset = static_cast<int>(m[2] * 72 * UNITS_PER_POINT);
  job->width = static_cast<int>((paperWidth - (m[0] + m[1]) * 72) * UNITS_PER_POINT);
  job->height = static_cast<int>((paperHeight - (m[2] + m[3]) * 72) * UNITS_PER_POINT);
  if (job->width < MIN_PRINTABLE || job->height < MIN_PRINTABLE) return KV_ERR_PRT_DIMENSIONS;
  remembered.sized = true;
  remembered.width = job->width;
  remembered.height = job->height;
  return KV_OK;
}

KVStatus PrintJobLineHeight(PrintJob *job) {
  Disco *disco = job->vindo ? VVDisco(job->vindo) : nullptr;
  if (!disco) return KV_ERR_PRT_DIMENSIONS;
  long column = static_cast<long>(disco->textRightX) - disco->textLeftX;
  if (column <= 0) return KV_ERR_PRT_DIMENSIONS;
  long height = static_cast<long>(disco->rowhi) * job->width / column;
  if (height < MIN_LINE_HEIGHT || height > MAX_LINE_HEIGHT) return KV_ERR_PRT_DIMENSIONS;
  job->lineHeight = static_cast<int>(height);
  job->linesPerPage = static_cast<uint64_t>(job->height / job->lineHeight);
  return job->linesPerPage ? KV_OK : KV_ERR_PRT_DIMENSIONS;
}

KVStatus PrintComputeLinesPerPage(Vindo *vindo, uint64_t *lines) {
  PrintJob job{};
  job.vindo = vindo;
  job.document = vindo ? VVWenjian(vindo) : nullptr;
  KVStatus status = PrintJobDimensions(&job, remembered.paperWidth, remembered.paperHeight);
  if (status == KV_OK) status = PrintJobLineHeight(&job);
  *lines = status == KV_OK ? job.linesPerPage : 0;
  return status;
}

long PrintLinesPerPage(Vindo *vindo) {
  if (!vindo) return 0;
  if (remembered.sized) {
    PrintJob job{};
    job.vindo = vindo;
    job.width = remembered.width;
    job.height = remembered.height;
    if (PrintJobLineHeight(&job) != KV_OK) return 0;
    remembered.failed = false;
    return static_cast<long>(job.linesPerPage);
  }
  if (remembered.failed) return 0;
  uint64_t lines = 0;
  if (PrintComputeLinesPerPage(vindo, &lines) == KV_OK && lines > 0) return static_cast<long>(lines);
  remembered.failed = true;
  return 0;
}

void DoPaginate() {
  Vindo *v = VVCurrent();
  if (!v) return;
  uint64_t perPage = 0;
  KVStatus status = PrintComputeLinesPerPage(v, &perPage);
  if (status != KV_OK) {
    // With no lines a page, counting pages would never end sensibly.
    char line[80];
    snprintf(line, sizeof line, "Problem with printer: %s.", StatusMessage(status));
    DialogMessageIn(v, line);
    return;
  }
  OptPrintPageBreak(OPT_SET);
  ShowInvalidateW(VVWenjian(v));
  Wenjian *w = VVWenjian(v);
  int p = static_cast<int>(perPage);
  int64_t top = static_cast<int64_t>(LATopLineCompute(w));
  int rows = VVTextRows(v);
  int64_t first = LACountPages(w, top + 1, p);
  int64_t last = LACountPages(w, top + (rows > 0 ? rows : 1), p);
  char line1[80], line2[80];
  if (first == last)
    snprintf(line1, sizeof line1, "Page %lu is%s", static_cast<unsigned long>(first),
             " currently visible.");
  else
    snprintf(line1, sizeof line1, "Pages %lu %s %lu are%s", static_cast<unsigned long>(first),
             last == first + 1 ? "and" : "to", static_cast<unsigned long>(last),
             " currently visible.");
  snprintf(line2, sizeof line2, "Printing %ld lines per page.", static_cast<long>(perPage));
  DialogMessage2In(v, line1, line2);
}

void PrintReportStatus(Vindo *vindo, KVStatus status, uint64_t lastPage) {
  char line[120];
  if (status == KV_OK || status == KV_ERR_CANCELED) return;
  if (status == KV_ERR_PRT_DIMENSIONS) {
    DialogMessage2In(vindo, "The page size and margins are incompatible!",
                     "Please revise Page Setup and Print options.");
    return;
  }
  if (status == KV_ERR_EOF)
    snprintf(line, sizeof line, "Print error EOF");
  else if (status == KV_ERR_PRT_PAGE_NUM)
    snprintf(line, sizeof line, "The last page number is %lu.", static_cast<unsigned long>(lastPage));
  else
    snprintf(line, sizeof line, "Print error (%s)", StatusMessage(status));
  DialogMessageIn(vindo, line);
}

KVStatus PrintMarginFromField(const char *text, int centimetres, float *margin) {
  if (!text) return KV_NOT_OK;
  char field[100];
  snprintf(field, sizeof field, "%s", text);
  float value;
  if (sscanf(field, "%f", &value) != 1 || !(value >= 0)) return KV_NOT_OK;
  *margin = centimetres ? value / 2.54f : value;
  return KV_OK;
}

// ---- pages ----------------------------------------------------------------------------------

KVStatus PrintJobPrepare(PrintJob *job, double paperWidth, double paperHeight) {
  KVStatus status = PrintJobDimensions(job, paperWidth, paperHeight);
  if (status == KV_OK) status = PrintJobLineHeight(job);
  if (status != KV_OK) return status;
  KVColorPair *colors = OptPrintColor(OPT_QUERY) ? ColorGetNormal() : ColorGetPrintText();
  job->disco = DiscoNew(colors, job->lineHeight);
  if (!job->disco) {
    SorryNoMemory(PRINT_DISCO_NO_MEMORY);
    return KV_ERR_MEM_FULL;
  }
  DiscoSetTextX(job->disco, job->leftOffset, job->leftOffset + job->width);
  DiscoSetPrinting(job->disco);
  job->lines = LACreate();
  if (!job->lines) {
    DiscoFree(job->disco);
    job->disco = nullptr;
    return KV_ERR_MEM_FULL;
  }
  return KV_OK;
}

void PrintJobFree(PrintJob *job) {
  LAFree(job->lines);
  job->lines = nullptr;
  DiscoFree(job->disco);
  job->disco = nullptr;
  job->pages.clear();
  job->counted = 0;
}

namespace {

// While it lives, the job's text is laid out in the job's own table and
// Disco, drawing into `cr`; the window's rows and the text's cursor stay.
class OnPaper {
 public:
  OnPaper(PrintJob *job, cairo_t *cr) : job_(job), keep_(WjPos(job->document)) {
    if (cr) DiscoBeginDraw(job->disco, cr, nullptr);
    drawing_ = cr != nullptr;
    LALayOutElsewhere(job->document, job->lines, job->disco);
  }
  ~OnPaper() {
    LALayOutAtHome();
    WjSeek(job_->document, keep_);
    if (drawing_) DiscoEndDraw(job_->disco);
  }

 private:
  PrintJob *job_;
  uint32_t keep_;
  bool drawing_;
};

int PerPage(const PrintJob *job) {
  return job->linesPerPage ? static_cast<int>(std::min<uint64_t>(job->linesPerPage, INT32_MAX)) : 1;
}

// Draws the text [from, to) at the pen as one marked-up line.
void DrawSpan(PrintJob *job, uint32_t from, uint32_t to, StrBuf *line) {
  WjSeek(job->document, from);
  uint32_t got = WjReadLineSpan(job->document, line);
  if (got == 0) return;
  if (to - from < got) line->data[to - from] = 0;
  DisplayParsedLineOf(job->disco, job->document, line->data);
}

}  // namespace

namespace {

// At a checkpoint of the long job the pages are made in: true when the user
// stopped it (the job's stop mark is then set).
bool StoppedAt(PrintJob *job, uint32_t offset) {
  job->reached = offset;
  if (!job->work || !WorkJobCheckpoint(job->work)) return false;
  job->stopped = 1;
  return true;
}

}  // namespace

// One pass down the rows from the start of the text (a list fetches its
// further pages as the pass reaches them): each page's first row is kept
// as the pass goes, so nothing is laid out twice.  A page holds perPage
// rows, one fewer when its last row and the one below are the two rows of
// an annotation line, which then begin the next page together.
int64_t PrintCountPages(PrintJob *job) {
  job->pages.clear();
  job->stopped = 0;
  job->counted = 0;
  OnPaper paper(job, nullptr);
  int perPage = PerPage(job);
  Wenjian *w = job->document;
  LAReset(job->lines);
  StylePush(job->disco);
  for (;;) {
    int64_t start = LAGet(w, 0);
    if (start < 0 || StoppedAt(job, static_cast<uint32_t>(start))) break;
    job->pages.push_back(static_cast<uint32_t>(start));
    bool more = true;
    for (int row = 1; row < perPage && more; row++) {
      more = LAScrollDown(w) == KV_OK;
      if (more && StoppedAt(job, static_cast<uint32_t>(std::max<int64_t>(LAGet(w, 0), 0)))) break;
    }
    if (!more || job->stopped) break;
    int64_t last = LAGet(w, 0);
    if (perPage >= 2 && last >= 0 && last == LAGet(w, 1)) continue;
    if (LAScrollDown(w) != KV_OK) break;
  }
  StylePop(job->disco);
  if (job->pages.empty()) job->pages.push_back(0);
  job->counted = !job->stopped;
  return static_cast<int64_t>(job->pages.size());
}

KVStatus PrintGoToPage(PrintJob *job, uint64_t page) {
  LAReset(job->lines);
  if (page <= 1) return KV_OK;
  // A whole count knows every page: one past it is none.
  if (job->counted && !job->pages.empty()) {
    if (page <= job->pages.size()) {
      LAInitAt(job->lines, job->pages[page - 1]);
      job->lines->topLine = LA_TOPLINE_UNKNOWN;
      return KV_OK;
    }
    job->lastPage = job->pages.size();
    return KV_ERR_PRT_PAGE_NUM;
  }
  std::vector<uint32_t> starts(static_cast<size_t>(std::min<uint64_t>(page, 1u << 20)));
  int64_t filled = LAPageOffsets(job->document, starts.data(), static_cast<int64_t>(starts.size()),
                                 PerPage(job));
  if (filled < static_cast<int64_t>(page)) {
    job->lastPage = static_cast<uint64_t>(std::max<int64_t>(filled, 1));
    return KV_ERR_PRT_PAGE_NUM;
  }
  LAInitAt(job->lines, starts[page - 1]);
  job->lines->topLine = LA_TOPLINE_UNKNOWN;
  return KV_OK;
}

KVStatus PrintDrawPage(PrintJob *job) {
  Wenjian *w = job->document;
  Disco *d = job->disco;
  uint32_t length = WjLength(w);
  KVStatus status = KV_OK;
  StrBuf line;
  StrBufInit(&line);
  double y = job->topOffset;
  // A page that ends a row early (an annotation line begins the next) stops
  // at the next page's first row.
  int64_t next = job->currentPage >= 1 && job->currentPage < job->pages.size()
                     ? static_cast<int64_t>(job->pages[job->currentPage])
                     : -1;
  for (uint64_t row = 0; row < job->linesPerPage; row++) {
    int64_t a = LAGet(w, 0);
    if (a < 0) {
      status = KV_ERR_EOF;
      break;
    }
    if (row > 0 && a == next) break;
    StylePush(d);
    int64_t b = LAGet(w, 1);
    StylePop(d);
    if (b < 0 || b > length) b = length;
    uint32_t from = static_cast<uint32_t>(a);
    if (b > a) {
      DiscoMoveTo(d, ShowLineLeft(d, w, from), y);
      DrawSpan(job, from, static_cast<uint32_t>(b), &line);
    } else if (from != length) {
      // The upper row of an annotation line: its alternatives.
      StylePush(d);
      int64_t c = LAGet(w, 2);
      StylePop(d);
      if (c < 0 || c > length) c = length;
      if (c > a) {
        DiscoMoveTo(d, ShowLineLeft(d, w, from), y);
        StyleBegin(d);
        DrawSpan(job, from, static_cast<uint32_t>(c), &line);
        StyleEnd(d);
      }
    }
    if (LAScrollDown(w) != KV_OK) {
      status = KV_ERR_EOF;
      break;
    }
    y += job->lineHeight;
  }
  StrBufFree(&line);
  if (OptPrintPageNum(OPT_QUERY)) {
    char footer[64];
    snprintf(footer, sizeof footer, "<center>%lu</center>", static_cast<unsigned long>(job->currentPage));
    DiscoMoveTo(d, job->leftOffset,
                job->topOffset + static_cast<double>(job->lineHeight) * static_cast<double>(job->linesPerPage));
    DisplayParsedLine(d, footer);
  }
  return status;
}

KVStatus PrintPage(PrintJob *job, cairo_t *cr, uint64_t page) {
  if (!job->disco || !job->lines || !cr) return KV_NOT_OK;
  job->currentPage = page;
  OnPaper paper(job, cr);
  KVStatus status;
  if (page >= 1 && page <= job->pages.size()) {
    LAInitAt(job->lines, job->pages[page - 1]);
    job->lines->topLine = LA_TOPLINE_UNKNOWN;
    status = KV_OK;
  } else {
    status = PrintGoToPage(job, page);
  }
  if (status != KV_OK) return status;
  // The page ends where the text does: that is no failure of the page.
  PrintDrawPage(job);
  return KV_OK;
}

std::string PrintPdfName(Wenjian *document) {
  const char *title = document ? WjTitle(document) : nullptr;
  std::string name = title && *title ? title : "Untitled";
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + ".pdf";
}

std::string ShellTempPathBeside(const std::string &target) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  std::string pattern = folder + "/.kivaro-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) return std::string();
  // mkstemp makes the file private; the PDF gets the mode every saved file
  // gets, what the user's umask leaves of 0666.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return pattern;
}

KVStatus ShellPdfCommit(const std::string &temporary, const char *path, KVStatus status) {
  if (status == KV_OK && !ShellPdfIsWhole(temporary)) status = KV_ERR_WRITE;
  if (status == KV_OK && rename(temporary.c_str(), path) != 0) status = KV_ERR_WRITE;
  if (status != KV_OK) unlink(temporary.c_str());
  return status;
}

namespace {

struct PdfFile {
  FILE *file = nullptr;
  bool failed = false;
};

cairo_status_t WritePdf(void *closure, const unsigned char *data, unsigned int length) {
  PdfFile *out = static_cast<PdfFile *>(closure);
  if (!out->file || out->failed || fwrite(data, 1, length, out->file) != length) out->failed = true;
  return out->failed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool ShellPdfIsWhole(const std::string &path) {
  constexpr long TAIL = 32;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char tail[TAIL + 1] = {0};
  size_t got = 0;
  if (fseek(f, -TAIL, SEEK_END) == 0) got = fread(tail, 1, TAIL, f);
  fclose(f);
  return got > 0 && strstr(tail, "%%EOF") != nullptr;
}

namespace {

// One PDF made as a long job: the pages counted, then drawn one by one,
// with a checkpoint at every row counted and every page drawn.
struct PdfRun {
  Vindo *vindo;
  const char *path;
  uint64_t first, last;
  uint64_t lastPage = 0;
  KVStatus status = KV_OK;
  PrintJob job{};
  bool drawing = false;  // the pages are counted
  uint64_t page = 0;     // the page being drawn
};

// The document's creation date: now, unless SOURCE_DATE_EPOCH gives one
// (seconds since 1970, the reproducible-build convention), so that the help
// PDF the build prints is the same from every build.
void SetCreationDate(cairo_surface_t *surface) {
  const char *epoch = getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch) return;
  char *end = nullptr;
  errno = 0;
  long long seconds = strtoll(epoch, &end, 10);
  if (*end || errno || seconds < 0) return;
  char date[32];
  if (!*TimeFormatZuluAt(date, sizeof date, seconds)) return;
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date);
}

KVStatus WritePdf(PdfRun *run) {
  PrintJob &job = run->job;
  job.vindo = run->vindo;
  job.document = VVWenjian(run->vindo);
  double paperWidth, paperHeight;
  PrintPaperSize(&paperWidth, &paperHeight);
  KVStatus status = PrintJobPrepare(&job, paperWidth, paperHeight);
  if (status != KV_OK) {
    PrintJobFree(&job);
    return status;
  }
  std::string temporary = ShellTempPathBeside(run->path);
  if (temporary.empty()) {
    PrintJobFree(&job);
    return KV_ERR_WRITE;
  }
  uint64_t pages = static_cast<uint64_t>(PrintCountPages(&job));
  if (job.stopped) status = KV_ERR_CANCELED;
  run->drawing = true;
  PdfFile out;
  out.file = fopen(temporary.c_str(), "wb");
  cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(WritePdf, &out, paperWidth, paperHeight);
  SetCreationDate(surface);
  cairo_t *cr = cairo_create(surface);
  cairo_scale(cr, 1 / UNITS_PER_POINT, 1 / UNITS_PER_POINT);
  uint64_t first = std::max<uint64_t>(run->first, 1);
  uint64_t last = run->last ? run->last : std::max(pages, first);
  run->first = first;
  run->last = last;
  for (uint64_t page = first; page <= last && status == KV_OK; page++) {
    run->page = page;
    if (job.work && WorkJobCheckpoint(job.work)) {
      status = KV_ERR_CANCELED;
      break;
    }
    status = PrintPage(&job, cr, page);
    if (status == KV_OK) cairo_show_page(cr);
  }
  run->lastPage = job.lastPage;
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) out.failed = true;
  cairo_surface_destroy(surface);
  if (!out.file || fclose(out.file) != 0) out.failed = true;
  PrintJobFree(&job);
  // A write refused part way, or a stop, must not replace the file that was there.
  if (status == KV_OK && out.failed) status = KV_ERR_WRITE;
  return ShellPdfCommit(temporary, run->path, status);
}

// Counting takes the first half of the box, drawing the second.
uint32_t PdfProgress(WorkJob *work) {
  PdfRun *run = static_cast<PdfRun *>(work->userData);
  if (run->drawing) {
    uint64_t span = run->last >= run->first ? run->last - run->first + 1 : 1;
    uint64_t done = run->page > run->first ? run->page - run->first : 0;
    return static_cast<uint32_t>(50 + std::min<uint64_t>(done * 50 / span, 49));
  }
  return PrintCountProgress(&run->job) / 2;
}

void PdfJob(WorkJob *work) {
  PdfRun *run = static_cast<PdfRun *>(work->userData);
  run->job.work = work->threaded ? work : nullptr;
  run->status = WritePdf(run);
  run->job.work = nullptr;
}

}  // namespace

// A list that fetches its pages as the count reaches them tells where its
// last page stands; a text, the share of its bytes counted.
uint32_t PrintCountProgress(const PrintJob *job) {
  Wenjian *w = job->document;
  if (!w) return 0;
  if (UUIsPagedList(w)) {
    double fraction = UUListFetchedFraction(w);
    if (fraction >= 0) return static_cast<uint32_t>(fraction * 100);
  }
  uint32_t length = WjLength(w);
  return length ? static_cast<uint32_t>(uint64_t{std::min(job->reached, length)} * 100 / length) : 0;
}

KVStatus PrintToPdf(Vindo *vindo, const char *path, uint64_t first, uint64_t last,
                    uint64_t *lastPage) {
  if (!vindo || !path) return KV_NOT_OK;
  PdfRun run;
  run.vindo = vindo;
  run.path = path;
  run.first = first;
  run.last = last;
  RunWithProgress(&run, 1, "Making the PDF...", vindo, PdfJob, PdfProgress, nullptr, nullptr, nullptr);
  if (lastPage) *lastPage = run.lastPage;
  return run.status;
}

namespace {

void CountJob(WorkJob *work) {
  PrintJob *job = static_cast<PrintJob *>(work->userData);
  job->work = work->threaded ? work : nullptr;
  PrintCountPages(job);
  job->work = nullptr;
}

uint32_t CountProgress(WorkJob *work) { return PrintCountProgress(static_cast<PrintJob *>(work->userData)); }

}  // namespace

KVStatus PrintCountPagesWithProgress(PrintJob *job, const char *title) {
  RunWithProgress(job, 1, title, job->vindo, CountJob, CountProgress, nullptr, nullptr, nullptr);
  return job->stopped ? KV_ERR_CANCELED : KV_OK;
}

// ---- the page set-up panel ---------------------------------------------------------------------

void PrintSetupPanelFill(PrintSetupPanel *panel) {
  const PrintSetup *s = PrintSetupGet();
  panel->centimetres = s->centimetres;
  float scale = s->centimetres ? CM_PER_INCH : 1.0f;
  for (int i = 0; i < 4; i++) {
    char field[64];
    snprintf(field, sizeof field, "%.3f", s->margins[i] * scale);
    panel->fields[i] = field;
  }
  panel->pageNumbers = s->pageNumbers;
  panel->pageBreaks = s->pageBreaks;
  panel->color = s->color;
}

void PrintSetupPanelOK(const PrintSetupPanel &panel) {
  PrintSetup *s = PrintSetupGet();
  s->centimetres = panel.centimetres ? 1 : 0;
  for (int i = 0; i < 4; i++) PrintMarginFromField(panel.fields[i].c_str(), s->centimetres, &s->margins[i]);
  OptPrintPageNum(panel.pageNumbers ? OPT_SET : OPT_CLEAR);
  OptPrintPageBreak(panel.pageBreaks ? OPT_SET : OPT_CLEAR);
  OptPrintColor(panel.color ? OPT_SET : OPT_CLEAR);
  // New margins change the printed line: page breaks are measured again.
  double width, height;
  PrintPaperSize(&width, &height);
  PrintSetPaperSize(width, height);
  ShowRedrawAll();
}
