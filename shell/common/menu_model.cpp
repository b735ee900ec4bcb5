// SPDX-License-Identifier: GPL-3.0-or-later
// The menu model: the menus and items, the opening rules and the routines
// the core calls (core/os.h), for both backends.
#include "shell/common/menu_model.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "core/os_print.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "strokebox/ch_skbox.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_find.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_vindo.h"

namespace {

// The whole state of the menu model, shared by all the routines below. The menus are filled on
// first use, the rules then change items in place, and each change raises revision so that a
// reader can tell its copy is out of date. The edit field and its active flag are separate because
// they are set by separate calls.
struct Model {
  bool built = false;
  MenuModelMenu menus[MENU_COUNT];
  unsigned revision = 1;
  Twxt *editField = nullptr;
  bool fieldActive = false;
};

// The single instance is made on the first call, so it is ready even for code that runs before
// main.
Model &M() {
  static Model m;
  return m;
}

void Changed() { M().revision++; }

// The key's case carries the shift state: 's' is Save and 'S', typed with shift, is Save As. A key
// of 0 means no shortcut.
MenuModelItem Item(int tag, const char *title, char key = 0) {
  MenuModelItem item;
  item.tag = tag;
  item.title = title;
  item.key = key;
  return item;
}
MenuModelItem Check(int tag, const char *title) {
  MenuModelItem item = Item(tag, title);
  item.checkable = true;
  return item;
}
// A separator is a default item. Searches by tag pass over an item with tag 0 and an empty title,
// so a separator must keep both.
MenuModelItem Separator() { return MenuModelItem{}; }

// Writes to the array directly, without the range check or the lazy build that Menu does; n must
// be a valid menu index.
void Add(int n, int tag, const char *title, std::vector<MenuModelItem> items) {
  MenuModelMenu &m = M().menus[n];
  m.tag = tag;
  m.title = title;
  m.items = std::move(items);
}

void Build() {
  Model &m = M();
  // Set before the menus are filled. Add reaches the array through M and not through Menu, so
  // filling it cannot start a second build.
  m.built = true;
  MenuModelItem openRecent = Item(MENU_SUB_OPEN_RECENT, "Open Recent");
  // Keeps the submenu from being empty until the first RebuildRecent replaces it. MenuModelChoose
  // ignores the placeholder's tag.
  openRecent.submenu.push_back(Item(MENU_TAG_PLACEHOLDER, ""));
  Add(MENU_FILE, -1, "File",
      {Item(1, "New", 'n'), Item(2, "Open...", 'o'), openRecent,
       Item(118, "Open Files in Kivaro Folder..."), Item(119, "Open Kivaro Folder"),
       Item(107, "Sample Texts"), Item(85, "Re-open As..."), Item(3, "Close", 'w'),
       Item(98, "Close All"), Separator(), Item(4, "Save", 's'), Item(44, "Save As...", 'S'),
       Item(97, "Save All"), Item(5, "Enable Editing", 'e'), Separator(),
       Item(7, "Flashcards..."), Item(55, "Page Setup..."), Item(54, "Paginate"),
       Item(8, "Print...", 'p'), Item(KV_MENU_EXPORT_PDF, "Export as PDF..."), Separator(),
       Item(MENU_TAG_QUIT, "Quit", 'q')});
  Add(MENU_EDIT, -2, "Edit",
      {Item(10, "Undo", 'z'), Separator(), Item(105, "Cut", 'x'), Item(12, "Copy", 'c'),
       Item(13, "Paste", 'v'), Item(14, "Clear"), Item(15, "Select All", 'a'), Separator(),
       Item(16, "Convert", 't'), Item(17, "Grab", 'b'),
       Item(40, "Make Transformed Copy...", 'M'), Item(125, "Add Pinyin")});
  Add(MENU_SEARCH, -3, "Search",
      {Item(18, "Find...", 'f'), Item(19, "Find Again", 'g'), Item(20, "Replace", 'r'),
       Item(21, "Replace and Find Again", 'k'), Item(22, "Replace All"),
       Item(42, "Find Fix:", 'F'), Item(19, "Find Again"), Separator(),
       Item(23, "Search Files..."), Item(101, "Search Dictionaries...")});
  Add(MENU_LIST, -4, "List",
      {Item(24, "1. Characters by Pinyin"), Item(25, "2. Characters by Stroke Count"),
       Item(26, "3. Characters by Frequency"), Item(27, "4. Characters Containing Components"),
       Item(28, "5. Characters by Unicode"), Item(46, "6. Words by Pinyin"),
       Item(29, "7. Words by Frequency"), Item(47, "8. Words by Serial Number"),
       Item(30, "9. English Words Alphabetically"), Item(53, "A. Radicals by Stroke Count"),
       Item(52, "B. Radicals by Number 1-214"), Item(84, "C. Numbers"),
       Item(106, "D. Shuowen Seal Radicals"), Item(120, "E. Graded Word Lists")});
  Add(MENU_DICTIONARY, -5, "Dictionary",
      {Item(6, "Look Up Word...", 'l'), Item(56, "Look Up Selection", 'L'),
       Item(96, "Show Recent Words"), Item(60, "Show Dictionaries"),
       Item(121, "Next Instant Look-up in a Window")});
  Add(MENU_FONT, -6, "Font",
      {Check(63, "Monospace Pinyin (CDL)"), Check(64, "FreeType Pinyin"),
       Item(65, "Choose FreeType Pinyin..."), Item(MENU_SUB_RECENT_PINYIN, "Recent FreeType Pinyin"),
       Separator(), Check(66, "Song Hanzi (CDL)"), Check(67, "Plain Hanzi (CDL)"),
       Check(68, "Bitmap Hanzi"), Check(69, "FreeType Hanzi"), Item(70, "Choose FreeType Hanzi..."),
       Item(MENU_SUB_RECENT_HANZI, "Recent FreeType Hanzi"), Check(71, "System Hanzi"),
       Item(72, "Choose System Hanzi...")});
  std::vector<MenuModelItem> sizes;
  // The tag packs the size above the command in the low byte: size 12 gives 31 + 256 * 12 = 3103,
  // and size 0 gives plain 31. SizeRule uses the same formula, so the two must change together.
  for (int size = 0; size <= 25; size++)
    sizes.push_back(Check(31 + 256 * size, size == 0 ? "0   " : std::to_string(size).c_str()));
  Add(MENU_SIZE, -7, "Size", sizes);
  Add(MENU_OPTIONS, -8, "Options",
      {Check(74, "Simple Form Characters"), Check(75, "Instant Look-up"), Check(76, "Toolbar"),
       Check(77, "Special Key (/) Convert"), Item(62, "Choose Special Key..."),
       Check(78, "Typing 1-4 Adds Tone Marks"), Check(79, "Backup Old Versions"),
       Check(83, "Quiet"), Check(86, "Smooth Text"), Check(88, "Open Files with Editing Enabled"),
       Check(82, "Reveal Codes in This Window"), Check(89, "Separate New Windows"), Separator(),
       Item(45, "Colors..."), Item(51, "Tab Width..."), Item(73, "Newlines..."),
       Item(87, "Hanzi Filter..."), Item(91, "Show/Hide Dictionary Items..."),
       Item(94, "Advanced Options..."), Separator(), Item(32, "Show Current Options"),
       Item(34, "Restore Standard Options...")});
  Add(MENU_WINDOW, 0, "Window", {Item(95, "Combine All Windows"), Item(124, "Clipboard")});
  // The desktop's own help viewer has no book of this program: its item goes.
  Add(MENU_HELP, 0, "Help",
      {Item(35, "Kivaro User's Guide (Website)"), Item(116, "Kivaro User's Guide (Local HTML)"),
       Item(102, "Dictionary Help (PDF)"), Item(104, "Abbreviations"), Item(117, "References"),
       Separator(), Item(112, "Technical Information"), Item(122, "Check for Updates..."),
       Separator(), Item(113, "About Kivaro")});
}

// The way in to the menus for the rules and the public calls. It builds them on first use and
// returns null for an index out of range, so callers with an unchecked index must test the result.
MenuModelMenu *Menu(int n) {
  if (n < 0 || n >= MENU_COUNT) return nullptr;
  if (!M().built) Build();
  return &M().menus[n];
}

// This setter and the next two raise the revision only for a real difference, so running a rule
// again on unchanged state does not make the model look new. A null item is ignored.
void SetEnabled(MenuModelItem *item, bool on) {
  if (item && item->enabled != on) {
    item->enabled = on;
    Changed();
  }
}
void SetChecked(MenuModelItem *item, bool on) {
  if (item && item->checked != on) {
    item->checked = on;
    Changed();
  }
}
void SetTitle(MenuModelItem *item, const char *title) {
  if (item && item->title != title) {
    item->title = title;
    Changed();
  }
}
// A rule names an item by its tag and reaches every item of the menu that
// carries it: a command may stand twice in one menu (Search's two "Find
// Again"), and each copy follows the same rule.
template <typename Apply>
void EachItem(int n, int tag, Apply apply) {
  MenuModelMenu *m = Menu(n);
  if (!m) return;
  // Only the menu's own items are visited. Entries inside submenus are not reached, so a rule
  // cannot address them by tag.
  for (MenuModelItem &item : m->items)
    if (item.tag == tag && (tag != 0 || !item.title.empty())) apply(&item);
}
void Enable(int n, int tag, bool on) {
  EachItem(n, tag, [on](MenuModelItem *item) { SetEnabled(item, on); });
}
void CheckItem(int n, int tag, bool on) {
  EachItem(n, tag, [on](MenuModelItem *item) { SetChecked(item, on); });
}
void Retitle(int n, int tag, const char *title) {
  EachItem(n, tag, [title](MenuModelItem *item) { SetTitle(item, title); });
}

// The rules take a null result to mean that no document window is there to act on.
Wenjian *CurrentDocument() { return VVWenjian(VVCurrent()); }

// Some window's text has changes not in its file: what the title's "*" says
// of each.  (WjAnyModified is the auto-recovery pass's own mark, cleared once
// the pass has copied the changes, while the texts stay unsaved.)
bool MenuAnyTextNeedsSaving() {
  // Walks every window and stops at the first text that needs saving.
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *w = VVWenjian(v);
    if (w && WjNeedsSaving(w)) return true;
  }
  return false;
}

// ---- the opening rules -----------------------------------------------------------------

void FileRules() {
  MenuWindowState s;
  MenuGetWindowState(CurrentDocument(), &s);
  // One item carries three titles. Being able to leave edit mode is tested first, then the case
  // where enabling only gives an explanation.
  Retitle(MENU_FILE, 5, s.canDisableEditing  ? "Disable Editing"
                        : s.enablingExplains ? "(enable editing)"
                                             : "Enable Editing");
  Enable(MENU_FILE, 4, s.modified);
  Enable(MENU_FILE, 97, s.anyModified);
  Enable(MENU_FILE, 85, s.canReopen);
  // The item stays enabled for the "(enable editing)" title too, so that it can still be chosen
  // there.
  Enable(MENU_FILE, 5, s.canDisableEditing || s.canEnableEditing || s.enablingExplains);
  for (int tag : {55, 54, 8, static_cast<int>(KV_MENU_EXPORT_PDF)}) Enable(MENU_FILE, tag, s.hasWindow);
  // An open stroking box counts as something to close, so Close and Close All work even when no
  // document window is open.
  bool closable = s.hasWindow || SkBoxIsOpen();
  Enable(MENU_FILE, 3, closable);
  Enable(MENU_FILE, 98, closable);
  Enable(MENU_FILE, 7, true);
}

void ConvertTitles() {
  // With "/" as the key and the option on, the titles become "Convert  (/)" and "Special Key (/)
  // Convert". With the option off, Convert loses its suffix but the Options title still names the
  // key.
  char key[16] = "";
  OptSpecialKeyText(key, sizeof key);
  char title[100];
  if (OptSpecialConvert(OPT_QUERY)) snprintf(title, sizeof title, "Convert  (%s)", key);
  else snprintf(title, sizeof title, "Convert");
  Retitle(MENU_EDIT, 16, title);
  snprintf(title, sizeof title, "Special Key (%s) Convert", key);
  Retitle(MENU_OPTIONS, 77, title);
}

// Undo's title and state for the text that the Edit menu acts on.
void UndoRule(Twxt *text) {
  char title[200];
  // The order of the tests matters: title is not initialised, so it may be read only after
  // UndoMenuText succeeds. The last test keeps a step belonging to another text from being offered
  // for this one.
  bool on = text && UndoMenuText(title, sizeof title) && title[0] && UndoTarget() == text;
  // When undo is not available the item keeps its last title and is only disabled.
  if (on) Retitle(MENU_EDIT, 10, title);
  Enable(MENU_EDIT, 10, on);
}

void EditRules() {
  Wenjian *w = CurrentDocument();
  bool window = w != nullptr;
  bool editing = window && WjEditing(w, OPT_QUERY);
  bool selection = window && WjSelLength(w) > 0;
  UndoRule(window ? WjTwxt(w) : nullptr);
  // Cut and Clear change the text, so they need edit mode as well as a selection, while Copy needs
  // the selection alone.
  Enable(MENU_EDIT, 105, editing && selection);
  Enable(MENU_EDIT, 14, editing && selection);
  Enable(MENU_EDIT, 12, selection);
  Enable(MENU_EDIT, 13, ClipHasText());
  Enable(MENU_EDIT, 15, window);
  Enable(MENU_EDIT, 16, editing);
  Enable(MENU_EDIT, 17, editing);
  Enable(MENU_EDIT, 40, window);
  ConvertTitles();
}

// The Edit menu's rules while a one-line field has the keyboard. There is no edit mode to ask
// about, so a selection in the field is enough for Cut and Clear, and Convert needs only some
// text.
void EditFieldRules() {
  Twxt *field = M().editField;
  bool selection = field && TwxtSelLength(field) > 0;
  UndoRule(field);
  Enable(MENU_EDIT, 105, selection);
  Enable(MENU_EDIT, 12, selection);
  Enable(MENU_EDIT, 14, selection);
  Enable(MENU_EDIT, 13, ClipHasText());
  Enable(MENU_EDIT, 15, true);
  Enable(MENU_EDIT, 16, field && TwxtLength(field) > 0);
  Enable(MENU_EDIT, 17, false);
  Enable(MENU_EDIT, 40, false);
  ConvertTitles();
}

bool Filled(const char *s) { return s && *s; }

void SearchRules() {
  Wenjian *w = CurrentDocument();
  bool window = w != nullptr;
  bool find = Filled(FindString());
  // Replace needs a text being edited, plus either a replacement string or a selection. The
  // commands that go on to search need a find string as well.
  bool replace = window && WjEditing(w, OPT_QUERY) &&
                 (Filled(ReplaceString()) || WjSelLength(w) > 0);
  Enable(MENU_SEARCH, 18, window);
  Enable(MENU_SEARCH, 42, window);
  // Reaches both "Find Again" items, since they share tag 19.
  Enable(MENU_SEARCH, 19, window && find);
  Enable(MENU_SEARCH, 20, replace);
  Enable(MENU_SEARCH, 21, replace && find);
  Enable(MENU_SEARCH, 22, replace && find);
}

void DictionaryRule() {
  Wenjian *w = CurrentDocument();
  Enable(MENU_DICTIONARY, 56, w && WjSelLength(w) > 0);
}

void FontRules() {
  char name[512];
  char title[100];
  // The precision limits the name to 30 bytes, so this title takes at most 17 + 30 + 1 = 48 bytes
  // and fits the buffer. The name is read only when the call returned KV_OK; otherwise the
  // brackets stay empty.
  snprintf(title, sizeof title, "FreeType Pinyin (%.30s)",
           FontNamePY(name, sizeof name) == KV_OK ? KVPathLastComponent(name) : "");
  Retitle(MENU_FONT, 64, title);
  snprintf(title, sizeof title, "FreeType Hanzi (%.30s)",
           FontNameHZ(name, sizeof name) == KV_OK ? KVPathLastComponent(name) : "");
  Retitle(MENU_FONT, 69, title);
  char py = FontSettingPY(), hz = FontSettingHZ();
  CheckItem(MENU_FONT, 63, py == 'p');
  CheckItem(MENU_FONT, 64, py == 'f');
  // Pairs each Hanzi item with its setting letter. As there is one current letter, at most one
  // item is checked, and an unlisted letter clears them all.
  const struct {
    int tag;
    char setting;
  } hanzi[] = {{66, 's'}, {67, 'p'}, {68, 'b'}, {69, 'f'}, {71, 'o'}};
  for (const auto &h : hanzi) CheckItem(MENU_FONT, h.tag, hz == h.setting);
}

Qiang *CurrentOrHiddenQiang() {
  Qiang *q = QiangCurrent();
  return q ? q : QiangHidden();
}

void SizeRule() {
  Qiang *q = CurrentOrHiddenQiang();
  // With no Qiang the size is -1, which matches no entry, so every check is cleared.
  int size = q ? TextSizeIndex(QiangDisco(q)) : -1;
  for (int k = 0; k <= 25; k++) CheckItem(MENU_SIZE, 31 + 256 * k, k == size);
}

void OptionsChecks() {
  Qiang *q = QiangCurrent();
  Wenjian *w = CurrentDocument();
  CheckItem(MENU_OPTIONS, 74, OptSimpleForm(OPT_QUERY));
  // Instant Look-up, Toolbar and Reveal Codes belong to a window, so they show unchecked when
  // there is none. The other checks here come from program-wide options.
  CheckItem(MENU_OPTIONS, 75, q && QiangInstantLookupFlag(q, OPT_QUERY));
  CheckItem(MENU_OPTIONS, 76, q && QiangToolbarFlag(q, OPT_QUERY));
  CheckItem(MENU_OPTIONS, 77, OptSpecialConvert(OPT_QUERY));
  CheckItem(MENU_OPTIONS, 78, OptToneMark(OPT_QUERY));
  CheckItem(MENU_OPTIONS, 79, OptBackup(OPT_QUERY));
  CheckItem(MENU_OPTIONS, 83, OptQuiet(OPT_QUERY));
  CheckItem(MENU_OPTIONS, 86, OptSmoothText(OPT_QUERY));
  CheckItem(MENU_OPTIONS, 88, OptOpenEdit(OPT_QUERY));
  CheckItem(MENU_OPTIONS, 82, w && WjRevealCodes(w, OPT_QUERY));
  CheckItem(MENU_OPTIONS, 89, OptSeparateWindow(OPT_QUERY));
}

// A recent-items submenu: its entries (tag command | n << 8), then "Clear
// Menu..." (tag clear), disabled when the list is empty.
void RebuildRecent(MenuModelItem *holder, int command, int clear) {
  if (!holder) return;
  std::vector<MenuModelItem> items;
  // Entries count from 1 and stop at 255 because n has to fit the high byte of a 16-bit tag. For
  // files, command 41 with n = 3 gives 41 + 768 = 809.
  for (int n = 1; n < 256; n++) {
    const char *entry = command == 41    ? RecentFileGet(n)
                        : command == 108 ? RecentPinyinFontGet(n)
                                         : RecentHanziFontGet(n);
    // The first null ends the list, so the entries are expected without gaps.
    if (!entry) break;
    items.push_back(Item(static_cast<uint16_t>(command | n << 8), MenuRecentTitle(entry).c_str()));
  }
  MenuModelItem clearItem = Item(clear, "Clear Menu...");
  if (items.empty()) clearItem.enabled = false;
  else items.push_back(Separator());
  items.push_back(clearItem);
  // Replaces the whole submenu, so pointers to its earlier items are no longer valid.
  holder->submenu = std::move(items);
  // Counts as a change even when the list is the same as before, so each update of the File or
  // Font menu that rebuilds a list raises the revision.
  Changed();
}

MenuModelItem *Holder(int n, int tag) { return MenuModelFind(n, tag); }

}  // namespace

MenuModelMenu *MenuModelGet(int n) { return Menu(n); }

// Returns the first item with the tag, so for a command that stands twice it gives only the upper
// one; EachItem reaches both. The pointer is good until the menu's items are replaced or the model
// is reset.
MenuModelItem *MenuModelFind(int n, int tag) {
  MenuModelMenu *m = Menu(n);
  if (!m) return nullptr;
  for (MenuModelItem &item : m->items)
    if (item.tag == tag && (tag != 0 || !item.title.empty())) return &item;
  return nullptr;
}

void MenuModelUpdate(int n) {
  // This test also builds the menus when they do not exist yet.
  if (!Menu(n)) return;
  // While a one-line edit field has the keyboard only its menus follow it.
  if (M().fieldActive) {
    // In this state only check marks are refreshed for Options. Which of its items are enabled was
    // settled by MenusForEditField.
    if (n == MENU_OPTIONS) OptionsChecks();
    if (n == MENU_EDIT) EditFieldRules();
    return;
  }
  switch (n) {
    case MENU_FILE:
      FileRules();
      RebuildRecent(Holder(MENU_FILE, MENU_SUB_OPEN_RECENT), 41, 93);
      break;
    case MENU_EDIT: EditRules(); break;
    case MENU_SEARCH: SearchRules(); break;
    case MENU_DICTIONARY: DictionaryRule(); break;
    case MENU_FONT:
      FontRules();
      RebuildRecent(Holder(MENU_FONT, MENU_SUB_RECENT_PINYIN), 108, 110);
      RebuildRecent(Holder(MENU_FONT, MENU_SUB_RECENT_HANZI), 109, 111);
      break;
    case MENU_SIZE: SizeRule(); break;
    case MENU_OPTIONS:
      // The special key's name stands in a title of this menu as well as in Edit, so either menu
      // refreshes both titles.
      ConvertTitles();
      OptionsChecks();
      break;
    default: break;
  }
}

unsigned MenuModelRevision() { return M().revision; }

bool MenuModelKey(int letter, int shift, int *tag) {
  // Shift alone decides the case, whatever case the letter came in: 'S' without shift looks for
  // 's' and finds Save.
  int wanted = shift ? toupper(letter) : tolower(letter);
  for (int n = 0; n < MENU_COUNT; n++) {
    MenuModelMenu *m = Menu(n);
    for (size_t i = 0; i < m->items.size(); i++) {
      if (m->items[i].key != wanted) continue;
      int itemTag = m->items[i].tag;
      // A shortcut can arrive without its menu having been opened, so the rules run first and the
      // enabled flag is read afterwards.
      MenuModelUpdate(n);
      MenuModelItem *item = MenuModelFind(n, itemTag);
      // A shortcut whose item or menu is disabled still returns true, but with tag 0. The caller
      // learns that the key belongs to a menu, and MenuModelChoose ignores the 0.
      if (tag) *tag = m->enabled && item && item->enabled ? itemTag : 0;
      return true;
    }
  }
  return false;
}

void MenuModelChoose(int tag, OsWin osWin, int shift, int command) {
  // Separators have tag 0 and the menus' own tags are 0 or negative, so none of them becomes a
  // command. Quit is not sent on from here either.
  if (tag <= 0 || tag == MENU_TAG_QUIT || tag == MENU_TAG_PLACEHOLDER) return;
  KivaroEvent event;
  KEInit(&event);
  KESetType(&event, KV_EV_MENU);
  // The tag is passed on whole, so a size or recent entry still carries its number in the high
  // byte.
  KESetMenuTag(&event, static_cast<MenuTag>(tag));
  KESetOsWin(&event, osWin);
  KESetShift(&event, shift);
  KESetCommand(&event, command);
  HandleMenuEvent(&event);
}

// Shortens the path of a file inside the program's own folder: "/opt/x/Tushuguan/a.txt" becomes
// "(app)/Tushuguan/a.txt". Other paths come back unchanged, and null gives an empty title.
std::string MenuRecentTitle(const char *path) {
  if (!path) return "";
  const char *found = OsPathIsInsideApp(path) ? strstr(path, "Tushuguan/") : nullptr;
  if (!found) return path;
  // The search stops at the T, so the loop steps back to the slash before it. If the beginning is
  // reached without finding one, the full path is used.
  const char *slash = found;
  while (slash > path && *slash != '/') slash--;
  if (*slash != '/') return path;
  std::string title = "(app)";
  title += slash;
  if (title.size() >= 512) return path;
  return title;
}

// Drops all state, the revision and edit field included. The next call of Menu builds the menus
// again, and item or menu pointers taken earlier must not be used after this.
void MenuModelReset() {
  M() = Model{};
}

// ---- core/os.h: the core's routines ----------------------------------------------------------

void MenuGetWindowState(Wenjian *document, MenuWindowState *state) {
  if (!state) return;
  *state = MenuWindowState{};
  // The state has been cleared by now, so a null document reports no window and nothing allowed.
  if (!document) return;
  uint32_t kind = UUGetKind(document);
  bool editing = WjEditing(document, OPT_QUERY);
  state->hasWindow = 1;
  state->modified = WjIsModified(document) ? 1 : 0;
  state->documentKind = kind == 1 || kind == 34 || kind == 51;
  // This window's flag and the walk over all windows use different tests, so either one is enough
  // to enable Save All.
  state->anyModified = state->modified || MenuAnyTextNeedsSaving() ? 1 : 0;
  const char *title = WjTitle(document);
  // Re-opening is refused for kind 51 and for a document still titled exactly "Untitled".
  state->canReopen = state->documentKind && kind != 51 && !(title && !strcmp(title, "Untitled"));
  // A changed dictionary entry cannot leave edit mode until it is saved.
  bool entry = kind == 2 || kind == 5 || kind == 6;
  Uses *uses = WjUses(document);
  // Nonzero flags in the use record hold an entry in edit mode even when its text is not modified.
  bool held = entry && (state->modified || (uses && UUFlags2(uses, OPT_QUERY)));
  state->canDisableEditing = editing && !held;
  int explains = 0;
  // EditModeCanEnable is not called for a text already being edited, so explains then stays 0 and
  // the title rule cannot pick the explaining form.
  state->canEnableEditing = !editing && EditModeCanEnable(document, &explains);
  state->enablingExplains = explains ? 1 : 0;
}

void MenuEnableMenu(int n, int on) {
  MenuModelMenu *m = Menu(n);
  // Any nonzero value means on; comparing it as a bool keeps 1 and 2 from counting as a change.
  if (m && m->enabled != (on != 0)) {
    m->enabled = on != 0;
    Changed();
  }
}

void MenuEnableItem(int n, int tag, int on) { Enable(n, tag, on != 0); }
void MenuCheckItem(int n, int tag, int on) { CheckItem(n, tag, on != 0); }
void MenuSetItemTitle(int n, int tag, const char *title) { Retitle(n, tag, title ? title : ""); }

// Window and Help are not in this list and keep their state. MenuEnableAll adds only Edit to it,
// so it leaves those two alone as well.
void MenuEnableAllButEdit(int on) {
  for (int n : {MENU_FILE, MENU_SEARCH, MENU_LIST, MENU_DICTIONARY, MENU_FONT, MENU_SIZE,
                MENU_OPTIONS})
    MenuEnableMenu(n, on);
}

void MenuEnableAll(int on) {
  MenuEnableMenu(MENU_EDIT, on);
  MenuEnableAllButEdit(on);
}

// Only stores the field. The Edit menu follows it once MenusForEditField has turned the mode on.
void MenusSetEditField(Twxt *text) { M().editField = text; }

void MenusForEditField(int on) {
  M().fieldActive = on != 0;
  // Leaving the mode forgets the field, so it must be set again for the next use.
  if (!on) M().editField = nullptr;
  // Edit is left out because it serves the field, and Options because it is handled item by item
  // below.
  for (int n : {MENU_FILE, MENU_SEARCH, MENU_LIST, MENU_DICTIONARY, MENU_FONT, MENU_SIZE,
                MENU_WINDOW})
    MenuEnableMenu(n, !on);
  for (MenuModelItem &item : Menu(MENU_OPTIONS)->items) {
    if (item.tag == 0) continue;
    // Simple Form, Special Key Convert and Typing 1-4 Adds Tone Marks stay available while a field
    // is in use. Turning the mode off enables every tagged item again.
    bool kept = item.tag == 74 || item.tag == 77 || item.tag == 78;
    SetEnabled(&item, !on || kept);
  }
}

void MenusInitialState() {
  // Reaches every menu, Window and Help included, and builds the model if needed. The items' own
  // enabled flags are not touched.
  for (int n = 0; n < MENU_COUNT; n++) MenuEnableMenu(n, 1);
}

int MenuFieldActive() { return M().fieldActive; }
Twxt *MenuEditField() { return M().editField; }
