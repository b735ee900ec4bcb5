// The printed page's geometry in print units (1/1200 inch): the printable
// area the paper and the margins leave, the printed line height (a window's
// rows scaled so that a printed line holds what a window line holds), the
// lines a page takes, and the Paginate and print reports built on them.
#include <cstdio>

#include "core/ch_opt.h"
#include "shell/common/shell_common.h"
#include "textmodel/ch_la.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

constexpr double UNITS_PER_POINT = 1200.0 / 72.0;
constexpr int MIN_PRINTABLE = 11;
constexpr int MIN_LINE_HEIGHT = 5, MAX_LINE_HEIGHT = 30000;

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
