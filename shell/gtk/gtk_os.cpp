// SPDX-License-Identifier: GPL-3.0-or-later
// The platform services of core/os.h that are no window of the program:
// alerts, folders, clocks, other programs, nested loops, the colour panel,
// context menus, the system clipboard and the system font.
#include <algorithm>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_path.h"
#include "core/ch_platform.h"
#include "core/ch_time.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "windows/ch_disco.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_qiang.h"
#include "windows/ch_toolbar.h"

namespace {
std::vector<GMainLoop *> modalLoops;  // innermost last
}

// ---- sounds and alerts ------------------------------------------------------------------------

void OsBeep() {
  if (GdkDisplay *display = gdk_display_get_default()) gdk_display_beep(display);
}

void OsFatalAlert(const char *message, const char *fileName, long line) {
  char text[1000];
  snprintf(text, sizeof text, "%s\n(%s %ld)\n", message ? message : "", fileName ? fileName : "",
           line);
  ConsoleFatalAlert(message, fileName, line);
  if (!gdk_display_get_default()) return;
  GtkWidget *alert = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_NONE, "%s", "Kivaro ERROR");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", text);
  gtk_dialog_add_button(GTK_DIALOG(alert), "Close Kivaro", GTK_RESPONSE_CLOSE);
  ShellModalEnter();
  gtk_dialog_run(GTK_DIALOG(alert));
  ShellModalLeave();
  gtk_widget_destroy(alert);
}

void OsFlushEvents() {}

// Until the in-window message dialog is built, messages go to standard
// error: a modal box of the window system would stop an unattended run.
int OsMessageBox(const char *line1, const char *line2, int withStop) {
  (void)withStop;
  ConsoleMessage(line1, line2);
  return 0;
}

// ---- folders, files and system facts ----------------------------------------------------------

KVStatus OsFindTushuguan(char *buffer, size_t size, const char *applicationFolder) {
  return PathSearchTushuguan(buffer, size, applicationFolder);
}

void OsGetTempDir(char *buffer, size_t size) { ShellTempDir("", buffer, size); }

FILE *OsOpenPreferencesFile(const char *fileName, const char *mode) {
  return ShellOpenPreferencesFile("", fileName, mode);
}

KVStatus OsOpenFile(const char *path) {
  if (!path || !*path) return KV_NOT_OK;
  gchar *uri = g_filename_to_uri(path, nullptr, nullptr);
  if (!uri) return KV_NOT_OK;
  gboolean ok = gtk_show_uri_on_window(nullptr, uri, GDK_CURRENT_TIME, nullptr);
  g_free(uri);
  return ok ? KV_OK : KV_NOT_OK;
}

// Only an address with a scheme goes out; the desktop's handler for the
// scheme (the browser for web addresses) shows it.
void OsOpenURL(const char *url) {
  if (!url || !*url || !gdk_display_get_default()) return;
  gchar *scheme = g_uri_parse_scheme(url);
  if (scheme) gtk_show_uri_on_window(nullptr, url, GDK_CURRENT_TIME, nullptr);
  g_free(scheme);
}

void OsToolkitVersionLines(char *buffer, size_t size) {
  if (buffer && size)
    snprintf(buffer, size, "GTK version %u.%u.%u\nCairo version %s", gtk_get_major_version(),
             gtk_get_minor_version(), gtk_get_micro_version(), cairo_version_string());
}

// ---- clocks ------------------------------------------------------------------------------------

namespace {
// Tests of the program hold the clock and move it on themselves.
bool clockHeld = false;
uint64_t heldClockMs = 0;
guint skboxSource = 0;
OsWin skboxWin = OSWIN_NULL;

gboolean SkboxTimeout(gpointer) {
  skboxSource = 0;
  ShellSkboxTimerFired(skboxWin);
  return G_SOURCE_REMOVE;
}
}  // namespace

uint64_t OsClockMs() { return clockHeld ? heldClockMs : TimeMonotonicMs(); }

void OsStartSkboxTimer(OsWin osWin, uint64_t delayMs) {
  if (skboxSource) g_source_remove(skboxSource);
  skboxWin = osWin;
  skboxSource = g_timeout_add((guint)std::min<uint64_t>(delayMs, 1u << 30), SkboxTimeout, nullptr);
}

void GtkShellHoldClock(bool hold) {
  if (hold && !clockHeld) heldClockMs = TimeMonotonicMs();
  clockHeld = hold;
}

void GtkShellAdvanceClockMs(uint64_t ms) { heldClockMs += ms; }

bool GtkShellFireSkboxTimer() {
  if (!skboxSource) return false;
  g_source_remove(skboxSource);
  skboxSource = 0;
  ShellSkboxTimerFired(skboxWin);
  return true;
}
int64_t OsClockSeconds() { return ShellWallClockSeconds(); }

// ---- the colour panel --------------------------------------------------------------------------

namespace {

struct ColorRequest {
  OsColorChosenProc callback = nullptr;
  void *datum = nullptr;
  GtkWidget *panel = nullptr;
  uint32_t shown = 0;  // the panel's colour as last reported
} colorRequest;

void OnColorChosen(GObject *panel, GParamSpec *, gpointer) {
  if (!colorRequest.callback) return;
  GdkRGBA rgba;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(panel), &rgba);
  // The dialog and its chooser both announce one change.
  uint32_t color = ShellColorFromRgb(rgba.red, rgba.green, rgba.blue);
  if (color == colorRequest.shown) return;
  colorRequest.shown = color;
  colorRequest.callback(color, colorRequest.datum);
}

void OnColorResponse(GtkDialog *panel, gint, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(panel));
  colorRequest.panel = nullptr;
}

}  // namespace

// The colour panel stays open beside the window; every change calls back.
void OsChooseColor(const uint32_t *colorCell, OsWin osWin, OsColorChosenProc callback,
                   void *datum) {
  GtkWidget *top = GtkShellToplevel(osWin);
  if (!top || !colorCell) return;
  colorRequest.callback = callback;
  colorRequest.datum = datum;
  if (colorRequest.panel) gtk_widget_destroy(colorRequest.panel);
  GtkWidget *panel = gtk_color_chooser_dialog_new("Colors", GTK_WINDOW(top));
  colorRequest.panel = panel;
  GdkRGBA rgba = {0, 0, 0, 1};
  ShellColorToRgb(*colorCell, &rgba.red, &rgba.green, &rgba.blue);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(panel), &rgba);
  colorRequest.shown = *colorCell & 0xFFFFFF;
  g_signal_connect(panel, "notify::rgba", G_CALLBACK(OnColorChosen), nullptr);
  g_signal_connect(panel, "response", G_CALLBACK(OnColorResponse), nullptr);
  gtk_widget_show(panel);
}

GtkWidget *GtkShellColorPanel() { return colorRequest.panel; }

// ---- the system font ----------------------------------------------------------------------------

namespace {

// The chosen system font (fontNameSystemHZ), else the desktop's sans face.
PangoFontDescription *SystemFont(int pixels) {
  char name[1000];
  PangoFontDescription *font = FontNameSystemHZ(name, sizeof name) == KV_OK && name[0]
                                   ? pango_font_description_from_string(name)
                                   : pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  return font;
}

}  // namespace

// Text in the system font at an absolute size of three quarters of the row
// height, its baseline that far below the pen and a little more; measuring
// (width 0) answers the width rounded up.  Text with a character no font
// has answers 0, so that the core draws it another way.
int OsDrawString(Disco *disco, const char *text, int width) {
  if (!disco || !text || !*text || disco->rowhi <= 0) return 0;
  int size = 3 * disco->rowhi / 4;
  cairo_t *cr = disco->cgContext;
  if (!cr) {
    // Measuring outside a draw: on a context of its own, kept.
    if (width != 0) return 0;
    static cairo_t *measuring = cairo_create(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    cr = measuring;
  }
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *font = SystemFont(size);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  int answer = 0;
  if (pango_layout_get_unknown_glyphs_count(layout) == 0) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    answer = (logical.width + PANGO_SCALE - 1) / PANGO_SCALE;
    if (width != 0) {
      uint32_t c = disco->colors ? disco->colors->fg : 0;
      cairo_save(cr);
      cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                           (c & 0xFF) / 255.0);
      double baseline = disco->penY + size + 3 * disco->rowhi / 64;
      cairo_move_to(cr, disco->penX,
                    baseline - static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
      answer = width;
    }
  }
  g_object_unref(layout);
  return answer;
}

int OsCharWidth(Disco *disco, uint32_t codePoint, int width) {
  char utf8[8];
  gint n = g_unichar_to_utf8(codePoint, utf8);
  utf8[n] = 0;
  if (width != 0 || !disco || disco->rowhi <= 0) return OsDrawString(disco, utf8, width);
  char font[1000];
  if (FontNameSystemHZ(font, sizeof font) != KV_OK) font[0] = 0;
  return ShellMeasureCharWidth(font, 3 * disco->rowhi / 4, codePoint,
                               [&] { return OsDrawString(disco, utf8, 0); });
}

// ---- events and modal runs ---------------------------------------------------------------------

void OsDoOneEvent() { gtk_main_iteration_do(FALSE); }

int OsEscapeKeyDown() { return 0; }

// The window alone takes input while the run lasts (other windows are
// grabbed away from); of the tick only the recovery pass runs.
void OsRunModal(OsWin osWin) {
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  modalLoops.push_back(loop);
  GtkWidget *grabbed = GtkShellToplevel(osWin);
  if (grabbed) {
    g_object_ref(grabbed);
    gtk_grab_add(grabbed);
  }
  ShellQuestionEnter();
  g_main_loop_run(loop);
  ShellQuestionLeave();
  if (grabbed) {
    gtk_grab_remove(grabbed);
    g_object_unref(grabbed);
  }
  modalLoops.pop_back();
  g_main_loop_unref(loop);
}

void OsStopModal() {
  if (!modalLoops.empty()) g_main_loop_quit(modalLoops.back());
}

// ---- context menus -------------------------------------------------------------------------------

namespace {

struct PopupRun {
  GMainLoop *loop;
  int chosen;
};

void OnPopupItem(GtkMenuItem *item, gpointer data) {
  static_cast<PopupRun *>(data)->chosen =
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kivaro-tag"));
}

void OnPopupDone(GtkMenuShell *, gpointer data) { g_main_loop_quit(static_cast<PopupRun *>(data)->loop); }

}  // namespace

// The caller's event stays valid: the menu runs inside the caller.
int GtkShellRunPopup(GtkWidget *menu, GtkWidget *over, const GdkRectangle *at) {
  PopupRun run = {g_main_loop_new(nullptr, FALSE), 0};
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l; l = l->next)
    g_signal_connect(l->data, "activate", G_CALLBACK(OnPopupItem), &run);
  g_list_free(items);
  g_signal_connect(menu, "deactivate", G_CALLBACK(OnPopupDone), &run);
  gtk_menu_attach_to_widget(GTK_MENU(menu), over, nullptr);
  gtk_widget_show_all(menu);
  if (at && gtk_widget_get_window(over))
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(over), at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  else
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  if (gtk_widget_get_visible(menu)) {
    // A menu left open waits for the user as a question does: the texts
    // are whole, and their recovery copy goes on being written.
    ShellQuestionEnter();
    g_main_loop_run(run.loop);
    ShellQuestionLeave();
    GtkShellFollowKeyboard();
  }
  g_main_loop_unref(run.loop);
  gtk_widget_destroy(menu);
  return run.chosen;
}

void OsShowQiangPopupMenu(KivaroEvent *event, Qiang *qiang, Vindo *vindo) {
  GtkWidget *area = qiang ? GtkShellArea(QiangOsWin(qiang)) : nullptr;
  if (!area || !gtk_widget_get_realized(area)) return;
  GtkWidget *menu = gtk_menu_new();
  for (const ShellPopupItem &item : ShellQiangPopupItems(vindo)) {
    GtkWidget *w = gtk_menu_item_new_with_label(item.title);
    gtk_widget_set_sensitive(w, item.enabled);
    g_object_set_data(G_OBJECT(w), "kivaro-tag", GINT_TO_POINTER(item.tag));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  int tag = GtkShellRunPopup(menu, area, nullptr);
  if (tag) DoMenuCommand(event, static_cast<MenuTag>(tag));
}

void OsShowToolbarPopupMenu(KivaroEvent *event, Qiang *qiang) {
  (void)event;
  GtkWidget *area = qiang ? GtkShellArea(QiangOsWin(qiang)) : nullptr;
  if (!area || !gtk_widget_get_realized(area)) return;
  GtkWidget *menu = gtk_menu_new();
  for (const ShellPopupItem &item : ShellToolbarPopupItems()) {
    GtkWidget *w = gtk_check_menu_item_new_with_label(item.title);
    // Set before the run connects its handlers, so the tick is not a choice.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
    gtk_widget_set_sensitive(w, item.enabled);
    g_object_set_data(G_OBJECT(w), "kivaro-tag", GINT_TO_POINTER(item.tag));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  int tag = GtkShellRunPopup(menu, area, nullptr);
  if (tag) ToolbarDecorationChoice(QiangDisco(qiang), tag);
}

// ---- system clipboard ----------------------------------------------------------------------------

namespace {

GtkClipboard *Clipboard() {
  GdkDisplay *display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

// The flavour a clipboard target carries, 0 for none the program reads.
int FlavorOf(const char *target) {
  if (!g_ascii_strcasecmp(target, "UTF8_STRING") ||
      !g_ascii_strcasecmp(target, "text/plain;charset=utf-8"))
    return SHELL_CLIP_UTF8;
  if (!g_ascii_strcasecmp(target, "text/plain;charset=utf-16")) return SHELL_CLIP_UTF16;
  if (!g_ascii_strcasecmp(target, "text/rtf") || !g_ascii_strcasecmp(target, "application/rtf"))
    return SHELL_CLIP_RTF;
  return 0;
}

}  // namespace

// The clipboard as one item: its text flavours in the order its owner
// offers them, each fetched once.  The waits run nested loops, which keep
// the tick out.
ShellClipReadResult ShellClipRead(std::vector<ShellClipItem> *items) {
  items->clear();
  GtkClipboard *clipboard = Clipboard();
  if (!clipboard) return SHELL_CLIP_NO_CLIPBOARD;
  ShellModalEnter();
  GdkAtom *targets = nullptr;
  gint count = 0;
  ShellClipItem item;
  if (gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) {
    bool taken[4] = {};
    for (gint i = 0; i < count; i++) {
      gchar *name = gdk_atom_name(targets[i]);
      int flavor = FlavorOf(name);
      g_free(name);
      if (!flavor || taken[flavor]) continue;
      GtkSelectionData *data = gtk_clipboard_wait_for_contents(clipboard, targets[i]);
      if (!data) continue;
      const guchar *bytes = gtk_selection_data_get_data(data);
      gint length = gtk_selection_data_get_length(data);
      if (bytes && length >= 0) {
        item.flavors.push_back({flavor, std::string(reinterpret_cast<const char *>(bytes),
                                                    static_cast<size_t>(length))});
        taken[flavor] = true;
      }
      gtk_selection_data_free(data);
    }
    g_free(targets);
  }
  ShellModalLeave();
  if (!item.flavors.empty()) items->push_back(std::move(item));
  return SHELL_CLIP_READ_OK;
}

namespace {
uint64_t clipChanges = 0;
bool clipWatched = false;
void OnClipOwnerChange(GtkClipboard *, GdkEvent *, gpointer) { clipChanges++; }
}  // namespace

uint64_t ShellClipChangeCount() {
  if (!clipWatched) {
    GdkDisplay *display = gdk_display_get_default();
    GtkClipboard *clipboard =
        display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (clipboard) {
      g_signal_connect(clipboard, "owner-change", G_CALLBACK(OnClipOwnerChange), nullptr);
      clipWatched = true;
    }
  }
  return clipChanges;
}

ShellClipWriteResult ShellClipWrite(const char *bytes, size_t length) {
  GtkClipboard *clipboard = Clipboard();
  if (!clipboard) return SHELL_CLIP_WRITE_NO_CLIPBOARD;
  gtk_clipboard_set_text(clipboard, bytes, static_cast<gint>(length));
  // A clipboard manager keeps the text after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return SHELL_CLIP_WRITE_OK;
}

void GtkShellStoreClipboard() {
  if (GtkClipboard *clipboard = Clipboard()) gtk_clipboard_store(clipboard);
}

