// SPDX-License-Identifier: GPL-3.0-or-later
// The panels of the GTK program: the open and save panels (with the save
// panel's format menu), the font panel, a dialog's pop-up button and its
// edit field's menu.  What they show and which answers count is decided in
// shell/common; here they are only run.
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/os_folder.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "windows/ch_dialog.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_show.h"

namespace {

GtkShellPanelProc panelAnswer = nullptr;
void *panelAnswerData = nullptr;

GtkWindow *Parent() {
  GtkWindow *parent = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data)) && GtkShellOsWinOf(GTK_WIDGET(l->data)))
      parent = GTK_WINDOW(l->data);
  g_list_free(tops);
  return parent;
}

gboolean AnswerPanel(gpointer panel) {
  if (panelAnswer) panelAnswer(GTK_WIDGET(panel), panelAnswerData);
  return G_SOURCE_REMOVE;
}

}  // namespace

// Runs the panel in a nested loop with the program's menus off (a file
// panel's own name field has the keyboard) and of the tick only the recovery
// pass; once it is gone the Command key is taken as the keyboard holds it.  The answerer
// is called from within the run only: a panel that ends before it was
// called (a key, a response from elsewhere) is destroyed by its caller
// next, and the call that waited for it is dropped with the run.
int GtkShellRunPanel(GtkWidget *panel) {
  MenuEnableMenu(MENU_EDIT, 0);
  MenuEnableAllButEdit(0);
  GSource *answer = nullptr;
  if (panelAnswer) {
    answer = g_idle_source_new();
    g_source_set_callback(answer, AnswerPanel, panel, nullptr);
    g_source_attach(answer, nullptr);
  }
  // Typing in a file panel first brings up its location field; while that
  // field slides in it is not yet realized, and keys typed on at once go
  // to it all the same (GTK reports each one as a critical).  Without the
  // animation the field is there with the first key.
  GtkSettings *settings = gtk_widget_get_settings(panel);
  gboolean animations = FALSE;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  if (animations) g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  ShellQuestionEnter();
  int response = gtk_dialog_run(GTK_DIALOG(panel));
  ShellQuestionLeave();
  if (animations) g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  GtkShellFollowKeyboard();
  if (answer) {
    g_source_destroy(answer);
    g_source_unref(answer);
  }
  MenuEnableMenu(MENU_EDIT, 1);
  MenuEnableAllButEdit(1);
  return response;
}

namespace {

GtkWidget *OpenPanel(const char *folder) {
  GtkWidget *panel = gtk_file_chooser_dialog_new("Open", Parent(), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                 "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                 GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(panel), TRUE);
  if (folder && *folder) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel), folder);
  return panel;
}

// The chosen file or folder of an accepted panel (only local ones count);
// the panel is destroyed.
std::string RunChooserPanel(GtkWidget *panel) {
  std::string path;
  if (GtkShellRunPanel(panel) == GTK_RESPONSE_ACCEPT) {
    if (gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(panel))) {
      path = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(panel);
  return path;
}

std::string RunOpenPanel(const char *folder) { return RunChooserPanel(OpenPanel(folder)); }

}  // namespace

GtkWidget *GtkShellFindNamed(GtkWidget *root, const char *name) {
  if (!root) return nullptr;
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList *l = children; l && !found; l = l->next) found = GtkShellFindNamed(GTK_WIDGET(l->data), name);
  g_list_free(children);
  return found;
}

void GtkShellAnswerPanels(GtkShellPanelProc answer, void *data) {
  panelAnswer = answer;
  panelAnswerData = data;
}

// ---- open and save panels ----------------------------------------------------------------------

KVStatus OsChooseFile(char *buffer, size_t size) {
  std::string path = RunOpenPanel(ShellPanelFolder().c_str());
  if (!buffer || path.empty() || path.size() >= size) return KV_NOT_OK;
  memcpy(buffer, path.c_str(), path.size() + 1);
  return KV_OK;
}

KVStatus OsChooseFolder(char *buffer, size_t size) {
  GtkWidget *panel = gtk_file_chooser_dialog_new("Choose a Folder", Parent(),
                                                 GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, "Choose", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(panel), TRUE);
  std::string folder = ShellPanelFolder();
  if (!folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel), folder.c_str());
  std::string path = RunChooserPanel(panel);
  if (!buffer || path.empty() || path.size() >= size) return KV_NOT_OK;
  memcpy(buffer, path.c_str(), path.size() + 1);
  return KV_OK;
}

void OsOpenFileDialog() { OsOpenFileDialogIn(ShellPanelFolder().c_str()); }

void OsOpenFileDialogIn(const char *folder) {
  std::string path = RunOpenPanel(folder);
  if (!path.empty() && path.size() < KV_PATH_MAX) OpenFileFromOs(nullptr, path.c_str());
}

KVStatus OsSaveFileDialog(SaveFileSpec *spec) {
  if (!spec || !spec->path) return KV_NOT_OK;
  ShellSavePanel shown;
  ShellSavePanelPrepare(spec, ShellPanelFolder(), &shown);
  GtkWidget *panel = gtk_file_chooser_dialog_new(
      shown.title.empty() ? "Save" : shown.title.c_str(), Parent(), GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!shown.folder.empty()) gtk_file_chooser_set_current_folder(chooser, shown.folder.c_str());
  gtk_file_chooser_set_current_name(chooser, shown.name.c_str());
  GtkWidget *extra = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  if (!shown.message.empty())
    gtk_box_pack_start(GTK_BOX(extra), gtk_label_new(shown.message.c_str()), FALSE, FALSE, 0);
  GtkWidget *formats = nullptr;
  if (!shown.formats.empty()) {
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("File format:"), FALSE, FALSE, 0);
    formats = gtk_combo_box_text_new();
    gtk_widget_set_name(formats, "kivaro-file-format");
    for (const std::string &name : shown.formatNames)
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(formats), name.c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(formats), shown.selected);
    gtk_box_pack_start(GTK_BOX(row), formats, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(extra), row, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(extra);
  gtk_file_chooser_set_extra_widget(chooser, extra);
  std::string chosen;
  bool accepted = GtkShellRunPanel(panel) == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    if (gchar *name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
    }
  }
  int index = formats ? gtk_combo_box_get_active(GTK_COMBO_BOX(formats)) : -1;
  gtk_widget_destroy(panel);
  return ShellSavePanelFinish(spec, shown, accepted ? chosen.c_str() : nullptr,
                              accepted ? index : -1, true);
}

// ---- the font panel ----------------------------------------------------------------------------

namespace {
GtkWidget *fontPanel = nullptr;

void OnFontResponse(GtkDialog *panel, gint response, gpointer) {
  if (response == GTK_RESPONSE_OK) {
    PangoFontDescription *font = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(panel));
    if (font) {
      // The core sizes the face to each row itself.
      pango_font_description_unset_fields(font, PANGO_FONT_MASK_SIZE);
      char *name = pango_font_description_to_string(font);
      if (strlen(name) < 1000) {
        FontSetNameSystemHZ(name);
        ShowFontsChanged();
      }
      g_free(name);
      pango_font_description_free(font);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(panel));
  fontPanel = nullptr;
}
}  // namespace

// The panel stays beside the windows; choosing a face (OK) takes it.
void OsShowFontPanel() {
  if (!gdk_display_get_default()) return;
  if (fontPanel) {
    gtk_window_present(GTK_WINDOW(fontPanel));
    return;
  }
  fontPanel = gtk_font_chooser_dialog_new("Fonts", Parent());
  gtk_font_chooser_set_level(GTK_FONT_CHOOSER(fontPanel),
                             static_cast<GtkFontChooserLevel>(GTK_FONT_CHOOSER_LEVEL_FAMILY |
                                                              GTK_FONT_CHOOSER_LEVEL_STYLE));
  char name[1000];
  if (FontNameSystemHZ(name, sizeof name) == KV_OK && name[0])
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(fontPanel), name);
  g_signal_connect(fontPanel, "response", G_CALLBACK(OnFontResponse), nullptr);
  gtk_widget_show(fontPanel);
}

GtkWidget *GtkShellFontPanel() { return fontPanel; }

// ---- a dialog's pop-up button and edit-field menu ---------------------------------------------

namespace {
uint16_t popupChoice = 0;

void OnPopupChanged(GtkComboBox *combo, gpointer) {
  int active = gtk_combo_box_get_active(combo);
  if (active >= 0) popupChoice = static_cast<uint16_t>(active);
}
}  // namespace

// Over the dialog's drawing, at its place in the dialog.
KVStatus OsAddPopupButton(const OsPopupList *list, OsWin osWin, double x, double y) {
  GtkWidget *area = GtkShellArea(osWin);
  GtkWidget *overlay = area ? gtk_widget_get_parent(area) : nullptr;
  if (!list || !overlay || !GTK_IS_OVERLAY(overlay)) return KV_NOT_OK;
  GtkWidget *combo = gtk_combo_box_text_new();
  gtk_widget_set_name(combo, "kivaro-popup");
  for (uint16_t i = 0; i < list->count; i++)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo),
                                   list->titles && list->titles[i] ? list->titles[i] : "");
  popupChoice = list->selected;
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), list->selected);
  gtk_widget_set_halign(combo, GTK_ALIGN_START);
  gtk_widget_set_valign(combo, GTK_ALIGN_START);
  gtk_widget_set_margin_start(combo, static_cast<int>(x));
  gtk_widget_set_margin_top(combo, static_cast<int>(y));
  gtk_widget_set_size_request(combo, 320, 20);
  // A long title is cut with an ellipsis rather than widening the button
  // past the dialog's right edge.
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  for (GList *c = cells; c; c = c->next)
    if (GTK_IS_CELL_RENDERER_TEXT(c->data))
      g_object_set(c->data, "ellipsize", PANGO_ELLIPSIZE_END, "max-width-chars", 30, nullptr);
  g_list_free(cells);
  g_signal_connect(combo, "changed", G_CALLBACK(OnPopupChanged), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), combo);
  gtk_widget_show(combo);
  return KV_OK;
}

void OsGetPopupChoice(OsWin osWin, OsPopupList *list) {
  (void)osWin;
  if (list) list->selected = popupChoice;
}

GtkWidget *GtkShellPopupButton(OsWin osWin) {
  GtkWidget *area = GtkShellArea(osWin);
  GtkWidget *overlay = area ? gtk_widget_get_parent(area) : nullptr;
  if (!overlay || !GTK_IS_OVERLAY(overlay)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList *l = children; l; l = l->next)
    if (GTK_IS_COMBO_BOX(l->data)) found = GTK_WIDGET(l->data);
  g_list_free(children);
  return found;
}

// The recent entries below the field; the choice goes to the dialog after
// the menu closed, while the event is still the caller's.
void OsPopupFieldMenu(KivaroEvent *event, double x, double y, double minimumWidth) {
  GtkWidget *area = GtkShellArea(DialogOsWin());
  if (!area || !gtk_widget_get_realized(area)) return;
  GtkWidget *menu = gtk_menu_new();
  gtk_widget_set_size_request(menu, static_cast<int>(minimumWidth), -1);
  for (const ShellPopupItem &item : ShellFieldMenuItems()) {
    GtkWidget *w = item.tag ? gtk_menu_item_new_with_label(item.title)
                            : gtk_separator_menu_item_new();
    gtk_widget_set_sensitive(w, item.enabled);
    g_object_set_data(G_OBJECT(w), "kivaro-tag", GINT_TO_POINTER(item.tag));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  GdkRectangle at = {static_cast<int>(x), static_cast<int>(y), 1, 1};
  int tag = GtkShellRunPopup(menu, area, &at);
  if (tag) DialogEditMenuCommand(event, static_cast<uint16_t>(tag));
}
