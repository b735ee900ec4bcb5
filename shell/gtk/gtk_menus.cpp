// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar of each document window: a mirror of the menu model
// (shell/common/menu_model.h).  A menu's rules run as its title is selected,
// before it opens; the widgets then follow the model.  Chosen items go to
// the core as menu events of the window; Quit ends the program.
#include <map>
#include <string>
#include <vector>

#include "shell/common/menu_model.h"
#include "shell/gtk/gtk_shell.h"

namespace {

struct Entry {
  GtkWidget *widget;
  int menu;
  int tag;
  gulong handler;  // "activate", blocked while a check mark is set from the model
};

struct Bar {
  OsWin osWin = OSWIN_NULL;
  GtkWidget *bar = nullptr;
  GtkWidget *tops[MENU_COUNT] = {};
  std::vector<Entry> entries;
  std::map<int, GtkWidget *> recentMenus;  // holder tag -> its submenu
  unsigned revision = 0;
  bool filled = false;  // the menus' items made (Fill)
};

std::map<GtkWidget *, Bar *> &Bars() {
  static std::map<GtkWidget *, Bar *> bars;
  return bars;
}

guint syncSource = 0;

void Choose(Bar *b, int tag) {
  if (tag == MENU_TAG_QUIT) {
    GtkShellQuit();
    return;
  }
  // A command never sees provisional input-method text (Save would write it).
  GtkShellEndComposing(b->osWin);
  GdkModifierType state = static_cast<GdkModifierType>(0);
  gtk_get_current_event_state(&state);
  MenuModelChoose(tag, b->osWin, (state & GDK_SHIFT_MASK) ? 1 : 0,
                  (state & GDK_CONTROL_MASK) ? 1 : 0);
}

void OnActivate(GtkMenuItem *, gpointer data) {
  auto *entry = static_cast<std::pair<Bar *, int> *>(data);
  Choose(entry->first, entry->second);
}

void FreePair(gpointer data, GClosure *) { delete static_cast<std::pair<Bar *, int> *>(data); }

// The accelerator label shows the key; the shell matches keys itself.
void ShowKey(GtkWidget *item, char key) {
  if (!key) return;
  GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
  if (!GTK_IS_ACCEL_LABEL(label)) return;
  guint keyval = gdk_unicode_to_keyval(static_cast<guint>(g_ascii_tolower(key)));
  GdkModifierType mods = g_ascii_isupper(key)
                             ? static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)
                             : GDK_CONTROL_MASK;
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, mods);
}

GtkWidget *MakeItem(Bar *b, int menu, const MenuModelItem &item, GtkWidget *shell);

void FillRecent(Bar *b, int menu, const MenuModelItem &holder) {
  GtkWidget *sub = b->recentMenus[holder.tag];
  GList *children = gtk_container_get_children(GTK_CONTAINER(sub));
  for (GList *l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
  // Entries of the submenu are not in `entries`: they are remade whole.
  for (const MenuModelItem &item : holder.submenu) {
    GtkWidget *w = item.title.empty() && item.tag == 0 ? gtk_separator_menu_item_new()
                                                        : gtk_menu_item_new_with_label(item.title.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    if (item.tag) {
      g_signal_connect_data(w, "activate", G_CALLBACK(OnActivate),
                            new std::pair<Bar *, int>(b, item.tag), FreePair,
                            static_cast<GConnectFlags>(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(sub), w);
  }
  (void)menu;
  gtk_widget_show_all(sub);
}

GtkWidget *MakeItem(Bar *b, int menu, const MenuModelItem &item, GtkWidget *shell) {
  GtkWidget *w;
  if (item.tag == 0 && item.title.empty()) {
    w = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
    return w;
  }
  w = item.checkable ? gtk_check_menu_item_new_with_label(item.title.c_str())
                     : gtk_menu_item_new_with_label(item.title.c_str());
  ShowKey(w, item.key);
  gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
  if (item.tag <= MENU_SUB_OPEN_RECENT && item.tag >= MENU_SUB_RECENT_HANZI) {
    GtkWidget *sub = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    b->recentMenus[item.tag] = sub;
    FillRecent(b, menu, item);
    return w;
  }
  gulong handler = g_signal_connect_data(w, "activate", G_CALLBACK(OnActivate),
                                         new std::pair<Bar *, int>(b, item.tag), FreePair,
                                         static_cast<GConnectFlags>(0));
  b->entries.push_back({w, menu, item.tag, handler});
  return w;
}

// The widgets from the model: menus' and items' states, titles, marks.
void Sync(Bar *b) {
  b->revision = MenuModelRevision();
  for (int n = 0; n < MENU_COUNT; n++)
    if (b->tops[n]) gtk_widget_set_sensitive(b->tops[n], MenuModelGet(n)->enabled);
  // Items of one tag appear once per menu in the model's walk, in order.
  std::map<std::pair<int, int>, int> seen;
  for (Entry &e : b->entries) {
    int index = seen[{e.menu, e.tag}]++;
    const MenuModelItem *item = nullptr;
    for (const MenuModelItem &i : MenuModelGet(e.menu)->items)
      if (i.tag == e.tag && index-- == 0) {
        item = &i;
        break;
      }
    if (!item) continue;
    gtk_widget_set_sensitive(e.widget, item->enabled);
    if (item->title != gtk_menu_item_get_label(GTK_MENU_ITEM(e.widget)))
      gtk_menu_item_set_label(GTK_MENU_ITEM(e.widget), item->title.c_str());
    if (GTK_IS_CHECK_MENU_ITEM(e.widget) &&
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(e.widget)) != item->checked) {
      g_signal_handler_block(e.widget, e.handler);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(e.widget), item->checked);
      g_signal_handler_unblock(e.widget, e.handler);
    }
  }
  for (auto &[tag, sub] : b->recentMenus) {
    int menu = tag == MENU_SUB_OPEN_RECENT ? MENU_FILE : MENU_FONT;
    if (const MenuModelItem *holder = MenuModelFind(menu, tag)) FillRecent(b, menu, *holder);
  }
}

// The items of every menu of the bar.  A window's first frame needs only
// the titles: the items are made once it is drawn (or when first wanted).
void Fill(Bar *b) {
  if (b->filled) return;
  b->filled = true;
  for (int n = 0; n < MENU_COUNT; n++) {
    GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(b->tops[n]));
    for (const MenuModelItem &item : MenuModelGet(n)->items) MakeItem(b, n, item, menu);
    gtk_widget_show_all(menu);
  }
  Sync(b);
}

guint fillSource = 0;
bool holdFill = false;

gboolean FillAll(gpointer) {
  fillSource = 0;
  for (auto &[widget, b] : Bars()) Fill(b);
  return G_SOURCE_REMOVE;
}

// A menu title selected: the menu's rules, then the widgets.
void OnTopSelect(GtkMenuItem *top, gpointer data) {
  Bar *b = static_cast<Bar *>(data);
  Fill(b);
  for (int n = 0; n < MENU_COUNT; n++)
    if (b->tops[n] == GTK_WIDGET(top)) MenuModelUpdate(n);
  Sync(b);
}

// The core switches whole menus at any time (dialogs, edit fields): the
// bars follow when the model has changed.
gboolean SyncAll(gpointer) {
  for (auto &[widget, b] : Bars())
    if (b->revision != MenuModelRevision()) {
      for (int n = 0; n < MENU_COUNT; n++)
        if (b->tops[n]) gtk_widget_set_sensitive(b->tops[n], MenuModelGet(n)->enabled);
    }
  return G_SOURCE_CONTINUE;
}

// The title with its mnemonic: Alt and the letter open the menu, as on any
// desktop.  Font and Size take a letter of their own beside File and
// Search.  Alt with letters is no key of the program's own (only Alt with
// the arrows is, and no title takes those).
std::string MnemonicTitle(int n, const std::string &title) {
  static const char letters[MENU_COUNT] = {'F', 'E', 'S', 'L', 'D', 'n', 'z', 'O', 'W', 'H'};
  std::string marked = title;
  size_t at = marked.find(letters[n]);
  if (at != std::string::npos) marked.insert(at, 1, '_');
  return marked;
}

// An open menu holds the keyboard: a release of Control while it is up
// reaches the menu, not the window.  Once it closes (before a chosen item
// runs) the Command key is taken as the keyboard holds it.
void OnBarDeactivate(GtkMenuShell *, gpointer) { GtkShellFollowKeyboard(); }

void OnBarDestroy(GtkWidget *widget, gpointer data) {
  Bars().erase(widget);
  delete static_cast<Bar *>(data);
}

}  // namespace

GtkWidget *GtkShellMenuBar(OsWin osWin) {
  Bar *b = new Bar;
  b->osWin = osWin;
  b->bar = gtk_menu_bar_new();
  for (int n = 0; n < MENU_COUNT; n++) {
    MenuModelMenu *m = MenuModelGet(n);
    GtkWidget *top = gtk_menu_item_new_with_mnemonic(MnemonicTitle(n, m->title).c_str());
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    g_signal_connect(top, "select", G_CALLBACK(OnTopSelect), b);
    gtk_menu_shell_append(GTK_MENU_SHELL(b->bar), top);
    b->tops[n] = top;
  }
  Sync(b);
  Bars()[b->bar] = b;
  g_signal_connect(b->bar, "deactivate", G_CALLBACK(OnBarDeactivate), nullptr);
  g_signal_connect(b->bar, "destroy", G_CALLBACK(OnBarDestroy), b);
  if (!syncSource) syncSource = g_timeout_add_full(kBelowRedraw, 100, SyncAll, nullptr, nullptr);
  gtk_widget_show_all(b->bar);
  return b->bar;
}

bool GtkShellMenuKey(OsWin osWin, int letter, int shift) {
  int tag = 0;
  if (!MenuModelKey(letter, shift, &tag)) return false;
  if (tag == MENU_TAG_QUIT) GtkShellQuit();
  else if (tag) MenuModelChoose(tag, osWin, shift, 1);
  return true;
}

bool GtkShellMenusMade(OsWin osWin) {
  for (auto &[widget, b] : Bars())
    if (b->osWin == osWin) return b->filled;
  return false;
}

void GtkShellHoldMenuItems(bool hold) { holdFill = hold; }

void GtkShellMenusDrawn() {
  if (fillSource || holdFill) return;
  for (auto &[widget, b] : Bars())
    if (!b->filled) {
      // After the frame: below drawing and input.
      fillSource = g_idle_add_full(G_PRIORITY_LOW, FillAll, nullptr, nullptr);
      return;
    }
}

GtkWidget *GtkShellMenuTitle(OsWin osWin, int n) {
  if (n < 0 || n >= MENU_COUNT) return nullptr;
  for (auto &[widget, b] : Bars())
    if (b->osWin == osWin) {
      Fill(b);
      return b->tops[n];
    }
  return nullptr;
}

GtkWidget *GtkShellMenuItem(OsWin osWin, int n, int tag) {
  for (auto &[widget, b] : Bars())
    if (b->osWin == osWin) {
      Fill(b);
      for (const Entry &e : b->entries)
        if (e.menu == n && e.tag == tag) return e.widget;
    }
  return nullptr;
}
