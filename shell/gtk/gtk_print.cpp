// SPDX-License-Identifier: GPL-3.0-or-later
// Printing on GTK: Print... runs a GtkPrintOperation whose pages the core
// draws through the same code that draws the windows
// (shell/common/print_job.cpp); Export as PDF... has the core write the
// PDF itself.  Page Setup... is a panel of its own with the desktop's paper
// dialog behind its "Paper Size..." button.
//
// The operation is never asynchronous, and the job with its page table
// lives from before the run until "end-print" has been and gone.  The page
// count runs as a long job (on a worker, while the main thread keeps the
// windows alive and shows the progress box).
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_path.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "textmodel/ch_w.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {

constexpr double POINTS_PER_UNIT = 72.0 / 1200.0;  // the core draws in 1/1200 inch

GtkPageSetup *keptSetup = nullptr;    // the paper, for the session
GtkPrintSettings *keptSettings = nullptr;

// The paper the core lays pages out on follows the kept page set-up, whose
// margins are always 0: the core applies its own.
void TakePaper(GtkPageSetup *setup) {
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);
  PrintSetPaperSize(gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS),
                    gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS));
}

GtkPageSetup *Kept() {
  if (!keptSetup) {
    keptSetup = gtk_page_setup_new();  // the locale's paper
    TakePaper(keptSetup);
  }
  return keptSetup;
}

GtkWindow *ParentOf(Vindo *vindo) {
  Qiang *q = vindo ? VVQiang(vindo) : nullptr;
  GtkWidget *top = q ? GtkShellToplevel(QiangOsWin(q)) : nullptr;
  return top ? GTK_WINDOW(top) : nullptr;
}

struct Run {
  PrintJob job{};
  KVStatus status = KV_OK;
};

void OnBeginPrint(GtkPrintOperation *op, GtkPrintContext *context, gpointer data) {
  Run *run = static_cast<Run *>(data);
  run->status = PrintJobPrepare(&run->job, gtk_print_context_get_width(context),
                                gtk_print_context_get_height(context));
  if (run->status != KV_OK) {
    gtk_print_operation_cancel(op);
    return;
  }
  // The count runs as a long job: a long text or a list of every character
  // takes a while, and its box's Stop ends the run as a cancel does.
  if (PrintCountPagesWithProgress(&run->job, "Counting pages...") != KV_OK) {
    run->status = KV_ERR_CANCELED;
    gtk_print_operation_cancel(op);
    return;
  }
  gtk_print_operation_set_n_pages(op, static_cast<gint>(run->job.pages.size()));
}

void OnDrawPage(GtkPrintOperation *, GtkPrintContext *context, gint page, gpointer data) {
  Run *run = static_cast<Run *>(data);
  cairo_t *cr = gtk_print_context_get_cairo_context(context);
  cairo_save(cr);
  cairo_scale(cr, POINTS_PER_UNIT, POINTS_PER_UNIT);
  KVStatus status = PrintPage(&run->job, cr, static_cast<uint64_t>(page) + 1);
  cairo_restore(cr);
  if (status != KV_OK && run->status == KV_OK) run->status = status;
}

void OnEndPrint(GtkPrintOperation *, GtkPrintContext *, gpointer data) {
  PrintJobFree(&static_cast<Run *>(data)->job);
}

// One run of the operation under the modal guard; the status to report.
KVStatus RunOperation(Vindo *vindo, GtkPrintOperationAction action) {
  Run run;
  run.job.vindo = vindo;
  run.job.document = VVWenjian(vindo);
  GtkPrintOperation *op = gtk_print_operation_new();
  const char *title = WjTitle(run.job.document);
  gtk_print_operation_set_job_name(op, title && *title ? title : "Untitled");
  gtk_print_operation_set_default_page_setup(op, Kept());
  gtk_print_operation_set_use_full_page(op, TRUE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_allow_async(op, FALSE);
  // The file printer writes into the text's folder (else the Documents
  // folder), under the text's name, never into the program's working
  // folder; the file the last run chose is not taken for another text.
  GtkPrintSettings *settings = keptSettings ? gtk_print_settings_copy(keptSettings) : gtk_print_settings_new();
  gtk_print_settings_unset(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  std::string folder = ShellPanelFolderOf(run.job.document), name = PrintPdfName(run.job.document);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
  if (!folder.empty()) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name.c_str());
  gtk_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  g_signal_connect(op, "begin-print", G_CALLBACK(OnBeginPrint), &run);
  g_signal_connect(op, "draw-page", G_CALLBACK(OnDrawPage), &run);
  g_signal_connect(op, "end-print", G_CALLBACK(OnEndPrint), &run);
  GError *error = nullptr;
  // The dialog waits for the user (and the pages are drawn from idle calls
  // between which the texts are whole): the recovery pass goes on under it.
  ShellQuestionEnter();
  GtkPrintOperationResult result = gtk_print_operation_run(op, action, ParentOf(vindo), &error);
  ShellQuestionLeave();
  GtkShellFollowKeyboard();
  PrintJobFree(&run.job);  // when the run ended before "end-print"
  if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
    if (keptSettings) g_object_unref(keptSettings);
    keptSettings = GTK_PRINT_SETTINGS(g_object_ref(gtk_print_operation_get_print_settings(op)));
  }
  KVStatus status = run.status;
  if (status == KV_OK && result == GTK_PRINT_OPERATION_RESULT_ERROR) status = KV_ERR_PRT_START_DOC;
  if (status == KV_OK && result == GTK_PRINT_OPERATION_RESULT_CANCEL) status = KV_ERR_CANCELED;
  if (error) g_error_free(error);
  g_object_unref(op);
  return status;
}

// The save panel for the PDF; empty when cancelled.
std::string AskPdfPath(Vindo *vindo) {
  GtkWidget *panel = gtk_file_chooser_dialog_new("Export as PDF", ParentOf(vindo),
                                                 GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                 nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string folder = ShellPanelFolderOf(VVWenjian(vindo));
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, PrintPdfName(VVWenjian(vindo)).c_str());
  std::string path;
  if (GtkShellRunPanel(panel) == GTK_RESPONSE_ACCEPT) {
    if (gchar *name = gtk_file_chooser_get_filename(chooser)) {
      path = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(panel);
  return path;
}

}  // namespace

void GtkShellKeepPaper() { Kept(); }

void DoPrint(Vindo *vindo) {
  if (!vindo) return;
  PrintReportStatus(vindo, RunOperation(vindo, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG), 0);
}

// The export needs no print dialog: the core writes the pages on the kept
// paper as a long job, with the progress box and its Stop.
void DoExportPdf(Vindo *vindo) {
  if (!vindo) return;
  std::string path = AskPdfPath(vindo);
  if (path.empty() || path.size() >= KV_PATH_MAX) return;
  Kept();
  uint64_t lastPage = 0;
  PrintReportStatus(vindo, PrintToPdf(vindo, path.c_str(), 1, 0, &lastPage), lastPage);
}

// ---- Page Setup... ---------------------------------------------------------------------------

namespace {

const char *const MARGIN_LABELS[4] = {"Left:", "Right:", "Top:", "Bottom:"};

void OnPaperSize(GtkButton *button, gpointer) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(button));
  ShellQuestionEnter();
  GtkPageSetup *chosen = gtk_print_run_page_setup_dialog(GTK_WINDOW(top), Kept(), keptSettings);
  ShellQuestionLeave();
  GtkShellFollowKeyboard();
  if (chosen) {
    g_object_unref(keptSetup);
    keptSetup = chosen;
    TakePaper(keptSetup);
  }
}

GtkWidget *Named(GtkWidget *widget, const char *name) {
  gtk_widget_set_name(widget, name);
  return widget;
}

}  // namespace

void DoPageSetup() {
  PrintSetupPanel shown{};
  PrintSetupPanelFill(&shown);
  GtkWidget *panel = gtk_dialog_new_with_buttons("Page Setup", ParentOf(VVCurrent()), GTK_DIALOG_MODAL,
                                                 "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
                                                 GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(panel))), box, TRUE, TRUE, 0);

  GtkWidget *units = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget *inches = Named(gtk_radio_button_new_with_label(nullptr, "Inches"), "kivaro-inches");
  GtkWidget *cm = Named(gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(inches), "Centimeters"),
                        "kivaro-centimeters");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shown.centimetres ? cm : inches), TRUE);
  gtk_box_pack_start(GTK_BOX(units), inches, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(units), cm, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), units, FALSE, FALSE, 0);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  GtkWidget *fields[4];
  for (int i = 0; i < 4; i++) {
    char name[32];
    snprintf(name, sizeof name, "kivaro-margin-%d", i);
    fields[i] = Named(gtk_entry_new(), name);
    gtk_entry_set_max_length(GTK_ENTRY(fields[i]), 99);
    gtk_entry_set_text(GTK_ENTRY(fields[i]), shown.fields[i].c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(fields[i]), TRUE);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(MARGIN_LABELS[i]), 0, i, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), fields[i], 1, i, 1, 1);
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);

  GtkWidget *numbers = Named(gtk_check_button_new_with_label("Print page numbers"), "kivaro-page-numbers");
  GtkWidget *breaks = Named(gtk_check_button_new_with_label("Show page breaks"), "kivaro-page-breaks");
  GtkWidget *color = Named(gtk_check_button_new_with_label("Print with color"), "kivaro-print-color");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(numbers), shown.pageNumbers);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(breaks), shown.pageBreaks);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(color), shown.color);
  for (GtkWidget *check : {numbers, breaks, color}) gtk_box_pack_start(GTK_BOX(box), check, FALSE, FALSE, 0);

  GtkWidget *paper = Named(gtk_button_new_with_label("Paper Size..."), "kivaro-paper-size");
  g_signal_connect(paper, "clicked", G_CALLBACK(OnPaperSize), nullptr);
  gtk_box_pack_start(GTK_BOX(box), paper, FALSE, FALSE, 0);
  gtk_widget_show_all(box);

  if (GtkShellRunPanel(panel) == GTK_RESPONSE_OK) {
    PrintSetupPanel answer = shown;
    answer.centimetres = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(cm));
    for (int i = 0; i < 4; i++) answer.fields[i] = gtk_entry_get_text(GTK_ENTRY(fields[i]));
    answer.pageNumbers = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(numbers));
    answer.pageBreaks = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(breaks));
    answer.color = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(color));
    PrintSetupPanelOK(answer);
  }
  gtk_widget_destroy(panel);
}
