// SPDX-License-Identifier: GPL-3.0-or-later
// Printing in the running program: Print... to GTK's file printer and
// Export as PDF... from the File menu, Ctrl+P cancelled in the print dialog,
// the page set-up panel with the desktop's paper dialog, and an export that
// cannot be written.
// The PDFs are read back with poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <gtk/gtkunixprint.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/pdf_text.h"
#include "shell/tests/screen_read.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;

namespace {

constexpr char kGentium[] = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
constexpr char kUming[] = "/usr/share/fonts/truetype/arphic/uming.ttc";

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first of the program's other toplevels (dialogs GTK made) of a type.
GtkWidget *ToplevelOfType(GType type) {
  GtkWidget *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(tops);
  return found;
}

// The save panel answered with a name in a folder; what it proposed.
struct SaveAnswer {
  std::string folder, name, proposed;
  std::string started;  // the folder the panel showed first
  int panels = 0;
};

void AnswerSave(GtkWidget *panel, void *data) {
  auto *a = static_cast<SaveAnswer *>(data);
  a->panels++;
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(panel);
  gchar *proposed = gtk_file_chooser_get_current_name(chooser);
  a->proposed = proposed ? proposed : "";
  g_free(proposed);
  gchar *started = gtk_file_chooser_get_current_folder(chooser);
  a->started = started ? started : "";
  g_free(started);
  gtk_file_chooser_set_current_folder(chooser, a->folder.c_str());
  gtk_file_chooser_set_current_name(chooser, a->name.c_str());
  // The user agrees to replace a file of that name.
  g_signal_connect(chooser, "confirm-overwrite",
                   G_CALLBACK(+[](GtkFileChooser *, gpointer) -> GtkFileChooserConfirmation {
                     return GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME;
                   }), nullptr);
  // The folder change lands when the panel is idle again.
  g_timeout_add(200, [](gpointer p) -> gboolean {
    gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }, panel);
}

// Print... answered in the print dialog as a user answers it: the file
// printer (of GTK's print backends only "file" is loaded) with `wanted`'s
// settings put in, then Print.  Whether the dialog was answered.
bool AnswerThePrintDialogWithTheFilePrinter(GtkPrintSettings *wanted) {
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  static GtkPrintSettings *given;
  static bool applied, answered;
  applied = answered = false;
  given = wanted;
  gtk_print_settings_set_printer(wanted, "Print to File");
  gtk_print_settings_set(wanted, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_timeout_add(100, [](gpointer) -> gboolean {
    GtkWidget *dialog = ToplevelOfType(GTK_TYPE_PRINT_UNIX_DIALOG);
    if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
    GtkPrintUnixDialog *print = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(print);
    bool filePrinter = printer && strcmp(gtk_printer_get_name(printer), "Print to File") == 0;
    // Settings that name a file are put in as they are; otherwise only the
    // printer is chosen, as a click in the list chooses it, and the file is
    // the one the program proposed.
    if (!applied && gtk_print_settings_get(given, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
      gtk_print_unix_dialog_set_settings(print, given);
      applied = true;
      return G_SOURCE_CONTINUE;
    }
    if (!filePrinter) {
      GtkSelectPrinter(dialog, "Print to File");
      return G_SOURCE_CONTINUE;
    }
    if (!printer || strcmp(gtk_printer_get_name(printer), "Print to File") != 0 || !gtk_printer_has_details(printer))
      return G_SOURCE_CONTINUE;
    answered = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
  }, nullptr);
  GtkWidget *item = GtkShellMenuItem(QiangOsWin(QiangCurrent()), MENU_FILE, 8);
  if (!item || !gtk_widget_get_sensitive(item)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return answered;
}

class PrintGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_print_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
    // Faces that print as text.
    ASSERT_EQ(FontLoadPY(kGentium), KV_OK);
    ASSERT_EQ(FontLoadHZ(kUming), KV_OK);
    FontSetNameHZ(kUming);
    FontSetSettingHZ("f");
    OpenNewTextWindow();
    v_ = VVCurrent();
    ASSERT_NE(v_, nullptr);
    Wenjian *w = VVWenjian(v_);
    WjSetTitle(w, "rows.kivaro");
    std::string text;
    for (int i = 1; i <= 50; i++) text += "row " + std::to_string(i) + " 中文 zhōngwén\n";
    WjInsertStr(w, text.c_str());
    WjSetSel(w, 0, 0);
    win_ = QiangOsWin(VVQiang(v_));
    ShowAndWait(win_);
  }
  void TearDown() override {
    GtkShellAnswerPanels(nullptr, nullptr);
    if (Wenjian *w = v_ ? VVWenjian(v_) : nullptr) WjModified(w, OPT_CLEAR);
    WjAnyModified(OPT_CLEAR);
    GtkGuiTest::TearDown();
  }
  void Choose(int tag) {
    GtkWidget *item = GtkShellMenuItem(win_, MENU_FILE, tag);
    ASSERT_NE(item, nullptr) << tag;
    ASSERT_TRUE(gtk_widget_get_sensitive(item)) << tag;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
  // The pages countPages gives the window's text on the current paper.
  int64_t CountPages() {
    PrintJob job{};
    job.vindo = v_;
    job.document = VVWenjian(v_);
    double width, height;
    PrintPaperSize(&width, &height);
    EXPECT_EQ(PrintJobPrepare(&job, width, height), KV_OK);
    int64_t pages = PrintCountPages(&job);
    PrintJobFree(&job);
    return pages;
  }
  // Each page holds the rows it should: lines per page of them, in order.
  void ExpectRowsPageByPage(const std::string &pdf) {
    uint64_t perPage = 0;
    ASSERT_EQ(PrintComputeLinesPerPage(v_, &perPage), KV_OK);
    std::vector<std::string> pages = PdfText(pdf);
    ASSERT_EQ(static_cast<int64_t>(pages.size()), CountPages());
    for (int row = 1; row <= 50; row++) {
      size_t page = static_cast<size_t>((row - 1) / static_cast<int>(perPage));
      EXPECT_NE(pages[page].find("row " + std::to_string(row) + " 中文 zhōngwén"), std::string::npos)
          << "row " << row << " on page " << page + 1;
    }
  }

  std::string dir_;
  Vindo *v_ = nullptr;
  OsWin win_ = OSWIN_NULL;
};

TEST_F(PrintGuiTest, ExportAsPdfWritesTheWindowsRowsPageByPage) {
  SaveAnswer answer;
  answer.folder = dir_;
  answer.name = "rows.pdf";
  GtkShellAnswerPanels(AnswerSave, &answer);
  Choose(KV_MENU_EXPORT_PDF);
  EXPECT_EQ(answer.panels, 1);
  EXPECT_EQ(answer.proposed, "rows.pdf");
  // A text of no file: the panel starts in the Documents folder (here the
  // home folder), not the program's working folder.
  EXPECT_EQ(answer.started, dir_);
  std::string pdf = dir_ + "/rows.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_GE(CountPages(), 2);
  EXPECT_EQ(PdfPages(pdf), CountPages());
  ExpectRowsPageByPage(pdf);
  EXPECT_FALSE(DialogIsUp()) << DialogLine1();
  // Hanzi and pinyin are text of embedded faces, the hanzi face among them.
  std::string fonts = RunCommand("pdffonts '" + pdf + "' 2>/dev/null");
  EXPECT_NE(fonts.find("UMing"), std::string::npos) << fonts;
  // The file has the mode a saved text gets (0666 less the umask).
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(pdf).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// Print... answered in the print dialog as a user answers it: the file
// printer (of GTK's print backends only "file" is loaded) with the output
// file set, then Print.  The same pages as the export.
TEST_F(PrintGuiTest, PrintToTheFilePrinterPrintsTheWindowsRowsPageByPage) {
  std::string pdf = dir_ + "/printed.pdf";
  GtkPrintSettings *wanted = gtk_print_settings_new();
  gchar *uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  gtk_print_settings_set(wanted, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  bool answered = AnswerThePrintDialogWithTheFilePrinter(wanted);
  // The file printer writes the job's file once the run has ended.
  bool whole = PumpUntil([&] { return PdfPages(pdf) > 0; }, 10000);
  g_object_unref(wanted);
  EXPECT_TRUE(answered);
  ASSERT_TRUE(whole);
  EXPECT_GE(CountPages(), 2);
  EXPECT_EQ(PdfPages(pdf), CountPages());
  ExpectRowsPageByPage(pdf);
  EXPECT_FALSE(DialogIsUp()) << DialogLine1();
  // Hanzi and pinyin are text of embedded faces, the hanzi face among them.
  std::string fonts = RunCommand("pdffonts '" + pdf + "' 2>/dev/null");
  EXPECT_NE(fonts.find("UMing"), std::string::npos) << fonts;
  // The file has the mode a saved text gets (0666 less the umask).
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(pdf).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// The file printer's file, when the user names none: the text's name in
// the Documents folder (here the home folder) for a text of no file, in
// the text's own folder for one of a file; never the program's working
// folder (a run from the source checkout wrote output.pdf into it).
TEST_F(PrintGuiTest, PrintToFileWritesIntoTheTextsFolderUnderItsName) {
  fs::path work = fs::path(dir_) / "work", texts = fs::path(dir_) / "texts";
  fs::create_directories(work);
  fs::create_directories(texts);
  fs::path cwd = fs::current_path();
  fs::current_path(work);
  GtkPrintSettings *wanted = gtk_print_settings_new();
  EXPECT_TRUE(AnswerThePrintDialogWithTheFilePrinter(wanted));
  std::string pdf = dir_ + "/rows.pdf";
  EXPECT_TRUE(PumpUntil([&] { return PdfPages(pdf) > 0; }, 10000)) << "no " << pdf;
  std::string notes = (texts / "notes.kivaro").string();
  ASSERT_EQ(SetWindowFilePath(VVWenjian(v_), notes.c_str()), KV_OK);
  WjSetTitle(VVWenjian(v_), "notes.kivaro");
  EXPECT_TRUE(AnswerThePrintDialogWithTheFilePrinter(wanted));
  std::string beside = (texts / "notes.pdf").string();
  EXPECT_TRUE(PumpUntil([&] { return PdfPages(beside) > 0; }, 10000)) << "no " << beside;
  g_object_unref(wanted);
  fs::current_path(cwd);
  for (const auto &e : fs::directory_iterator(work)) ADD_FAILURE() << "written into the working folder: " << e.path().filename();
}

// Ctrl+P opens the print dialog; no tick runs while it is up, and Escape
// closes it without a word.
TEST_F(PrintGuiTest, CtrlPThenEscapeCancelsSilently) {
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  static int tickRan;
  static bool seen;
  tickRan = -1;
  seen = false;
  g_timeout_add(100, [](gpointer) -> gboolean {
    GtkWidget *dialog = ToplevelOfType(GTK_TYPE_PRINT_UNIX_DIALOG);
    if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
    seen = true;
    tickRan = ShellTickFire();
    // Escape pressed in the dialog.
    GdkEvent *press = gdk_event_new(GDK_KEY_PRESS);
    press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
    press->key.send_event = TRUE;
    press->key.time = GDK_CURRENT_TIME;
    press->key.keyval = GDK_KEY_Escape;
    GdkKeymapKey *keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_Escape, &keys,
                                          &count) && count > 0)
      press->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(press, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(dialog, press);
    gdk_event_free(press);
    return G_SOURCE_REMOVE;
  }, nullptr);
  Key(win_, GDK_KEY_p, GDK_CONTROL_MASK);
  ASSERT_TRUE(PumpUntil([] { return seen && !ToplevelOfType(GTK_TYPE_PRINT_UNIX_DIALOG); }, 10000));
  Pump(200);
  EXPECT_EQ(tickRan, 0);
  EXPECT_FALSE(DialogIsUp()) << DialogLine1();
}

// The page set-up panel: its fields and boxes as a user sets them, and the
// paper chosen in the desktop's paper dialog behind "Paper Size...".
struct SetupAnswer {
  std::vector<std::string> papers;  // chosen in turn in the paper dialog
  std::vector<long> linesPerPage;   // after each
  std::vector<std::pair<double, double>> sizes;
  Vindo *vindo;
};

void AnswerPaperDialog(const char *paper) {
  static std::string name;
  name = paper;
  g_timeout_add(100, [](gpointer) -> gboolean {
    GtkWidget *dialog = ToplevelOfType(GTK_TYPE_PAGE_SETUP_UNIX_DIALOG);
    if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
    GtkPageSetup *setup = gtk_page_setup_new();
    GtkPaperSize *size = gtk_paper_size_new(name.c_str());
    gtk_page_setup_set_paper_size(setup, size);
    gtk_paper_size_free(size);
    gtk_page_setup_unix_dialog_set_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(dialog), setup);
    g_object_unref(setup);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void AnswerSetup(GtkWidget *panel, void *data) {
  auto *a = static_cast<SetupAnswer *>(data);
  GtkWidget *paperButton = GtkShellFindNamed(panel, "kivaro-paper-size");
  ASSERT_NE(paperButton, nullptr);
  for (const std::string &paper : a->papers) {
    AnswerPaperDialog(paper.c_str());
    gtk_button_clicked(GTK_BUTTON(paperButton));
    a->linesPerPage.push_back(PrintLinesPerPage(a->vindo));
    double width, height;
    PrintPaperSize(&width, &height);
    a->sizes.push_back({width, height});
  }
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(GtkShellFindNamed(panel, "kivaro-margin-0")))), "1.000");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GtkShellFindNamed(panel, "kivaro-centimeters")), TRUE);
  gtk_entry_set_text(GTK_ENTRY(GtkShellFindNamed(panel, "kivaro-margin-3")), "-1");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GtkShellFindNamed(panel, "kivaro-print-color")), TRUE);
  gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
}

TEST_F(PrintGuiTest, PageSetupTakesTheFieldsAndThePaperDialogsA4) {
  OptPrintColor(OPT_CLEAR);
  SetupAnswer answer;
  answer.papers = {"na_letter", "iso_a4"};
  answer.vindo = v_;
  GtkShellAnswerPanels(AnswerSetup, &answer);
  Choose(55);
  ASSERT_EQ(answer.linesPerPage.size(), 2u);
  EXPECT_NEAR(answer.sizes[0].first, 612, 0.5);
  EXPECT_NEAR(answer.sizes[1].first, 595.3, 0.5);
  EXPECT_NEAR(answer.sizes[1].second, 841.9, 0.5);
  EXPECT_GT(answer.linesPerPage[0], 0);
  EXPECT_NE(answer.linesPerPage[1], answer.linesPerPage[0]) << "A4 holds another number of lines";
  const float *m = PrintSetupGet()->margins;
  EXPECT_NEAR(m[0], 1 / 2.54, 1e-4) << "1.000 read in centimetres";
  EXPECT_FLOAT_EQ(m[3], 1.0f) << "-1 keeps the margin";
  EXPECT_TRUE(OptPrintColor(OPT_QUERY));
  EXPECT_EQ(PrintSetupGet()->centimetres, 1);
}

// A long text's PDF is made while the windows stay alive: its progress box
// reads as such on the screen, and its Stop ends the export with nothing
// written over the old file, no temporary beside it and no report.
TEST_F(PrintGuiTest, ALongExportShowsItsProgressBoxWhoseStopLeavesTheOldFile) {
  std::string text;
  for (int i = 1; i <= 100000; i++) text += "row " + std::to_string(i) + " 中文 zhōngwén\n";
  WjInsertStr(VVWenjian(v_), text.c_str());
  std::string pdf = dir_ + "/long.pdf";
  std::ofstream(pdf) << "the old file";
  SaveAnswer answer;
  answer.folder = dir_;
  answer.name = "long.pdf";
  GtkShellAnswerPanels(AnswerSave, &answer);
  struct Probe {
    int tries = 0;
    std::string read;
  } probe;
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        Probe *p = static_cast<Probe *>(data);
        GtkWidget *area = DialogIsUp() ? GtkShellArea(DialogOsWin()) : nullptr;
        if (++p->tries < 300 && !(area && gtk_widget_get_mapped(area))) return G_SOURCE_CONTINUE;
        if (area) {
          Pump(200);
          p->read = ScreenReadWindow(DialogOsWin());
        }
        DialogSendKey(27);  // Stop
        return G_SOURCE_REMOVE;
      },
      &probe);
  Choose(KV_MENU_EXPORT_PDF);
  EXPECT_GE(ScreenWordShare("Making the PDF Stop", probe.read), 0.75) << probe.read;
  std::string kept = FileText(pdf);
  EXPECT_TRUE(kept == "the old file") << "the file holds " << kept.size() << " bytes";
  std::string left;
  for (const auto &entry : fs::directory_iterator(dir_))
    if (entry.path().extension() == ".pdf" || entry.path().filename().string().rfind(".kivaro-", 0) == 0)
      left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "long.pdf ") << "no temporary left beside it";
  Pump(200);
  EXPECT_FALSE(DialogIsUp()) << DialogLine1();
}

TEST_F(PrintGuiTest, AnExportThatCannotBeWrittenLeavesTheOldFileAndSaysSo) {
  std::string pdf = dir_ + "/kept.pdf";
  std::ofstream(pdf) << "the old file, byte for byte";
  SaveAnswer answer;
  answer.folder = dir_;
  answer.name = "kept.pdf";
  GtkShellAnswerPanels(AnswerSave, &answer);
  static std::string reported;
  reported.clear();
  // On a slow machine the export outlasts the progress box's delay: that
  // box is not the answer, the error that follows it is.
  g_timeout_add(50, [](gpointer) -> gboolean {
    if (!DialogIsUp() || DialogKind() == DIALOG_KIND_PROGRESS) return G_SOURCE_CONTINUE;
    reported = DialogLine1();
    DialogSendKey(13);
    return G_SOURCE_REMOVE;
  }, nullptr);
  // The file system takes no more than a few bytes of a file (the tests
  // may run as root, whom a read-only folder does not stop).
  // The desktop's list of recent files, which the panel adds to, is GTK's
  // to write; it meets the same limit, and GTK says so.
  AllowReported("recently-used.xbel");
  struct rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit small = before;
  small.rlim_cur = 100;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  Choose(KV_MENU_EXPORT_PDF);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldHandler);
  PumpUntil([] { return !reported.empty(); });
  EXPECT_EQ(reported.rfind("Print error (", 0), 0u) << reported;
  EXPECT_EQ(FileText(pdf), "the old file, byte for byte");
  int files = 0;
  for (const auto &entry : fs::directory_iterator(dir_)) files += entry.path().extension() == ".pdf" ||
                                                                   entry.path().filename().string().rfind(".kivaro-", 0) == 0;
  EXPECT_EQ(files, 1) << "no temporary left beside it";
}

}  // namespace
