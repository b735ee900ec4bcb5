// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar and the option pages in a real window: XTest clicks on the
// strip's cells and on a page's check boxes, menu items activated as a user
// chooses them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ch_opt.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/screen_read.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_tool.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_vindo.h"

namespace {

// Drives the toolbar strip, a menu item and the option pages by simulated input, then checks the
// result in option values, page text and grabbed pixels. Each case starts from a core running in a
// fresh home, opens a text window and waits for it to show. Targets are located from the program's
// own layout, in the window's view points, so a window must be laid out before its cells are
// looked up. Effects arrive through the event loop, so they are polled with PumpUntil rather than
// read straight after a click.
class ToolbarGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    GtkGuiTest::SetUp();
    dir_ = UseFreshHome("kivaro_toolbar_");
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  }
  // The menu item of the menu with the label.
  static GtkWidget *MenuItem(OsWin w, int menu, const std::string &label) {
    GtkWidget *title = GtkShellMenuTitle(w, menu);
    if (!title) return nullptr;
    GtkWidget *found = nullptr;
    // The list is a new one to be freed here, but the widgets in it still belong to the menu, so
    // the result must not be unreferenced.
    GList *items = gtk_container_get_children(
        GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(title))));
    // The label can be null for an item whose child is not a label, and a std::string must not be
    // compared with null. With equal labels the last item wins.
    for (GList *i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) &&
          label == gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)))
        found = GTK_WIDGET(i->data);
    g_list_free(items);
    return found;
  }
  static std::string WjContents(Wenjian *w) {
    return WjWholeText(w);
  }
  // The cell of the check box whose tag holds `command` ("cmd='advopt 0'")
  // in the sub-window, in its window's view points; false when not shown.
  static bool BoxCell(Vindo *v, const std::string &command, KVRect *cell) {
    Wenjian *w = VVWenjian(v);
    Disco *disco = VVDisco(v);
    std::string text = WjContents(w);
    size_t line = text.find(command);
    if (line == std::string::npos) return false;
    // On the first line rfind finds no newline, and npos + 1 wraps to 0, the start of the text.
    line = text.rfind('\n', line) + 1;
    // On a last line without a newline the count is far too large, and substr cuts it at the end
    // of the text.
    std::string lineText = text.substr(line, text.find('\n', line) - line);
    int row = LARowOf(w, (uint32_t)line, VVTextRows(v));
    if (row < 0) return false;
    uint16_t offsets[MARKUP_CELL_ARRAY];
    double xs[MARKUP_CELL_ARRAY];
    DiscoSetPenX(disco, ShowLineLeft(disco, w, (uint32_t)line));
    int n = HitTestParsedLine(disco, w, lineText.c_str(), offsets, xs);
    // Offsets are bytes into lineText, so the box is the cell whose source text begins with the
    // tag. The first such cell is taken, whatever its command, so a line is expected to hold one
    // box. xs[i + 1] is the cell's right edge.
    for (int i = 0; i < n; i++)
      if (lineText.compare(offsets[i], 4, "<qov") == 0) {
        *cell = {xs[i], RowY(disco, VVFirstTextRow(v) + row, nullptr), xs[i + 1] - xs[i], (double)disco->rowhi};
        return cell->width > 0;
      }
    return false;
  }
  // Pixels darker than mid-grey in the picture.
  static long Ink(GdkPixbuf *p) {
    long ink = 0;
    int channels = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
    const guchar *px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < gdk_pixbuf_get_height(p); y++)
      for (int x = 0; x < gdk_pixbuf_get_width(p); x++) {
        const guchar *c = px + y * stride + x * channels;
        // The limit is on the sum of the channels, 384: (127, 128, 128) gives 383 and counts,
        // (128, 128, 128) does not.
        ink += c[0] + c[1] + c[2] < 3 * 128;
      }
    return ink;
  }
  std::string dir_;
};

TEST_F(ToolbarGuiTest, AClickOnTheBiggerCellEnlargesTheText) {
  OpenNewTextWindow();
  Qiang *q = QiangCurrent();
  OsWin win = QiangOsWin(q);
  ShowAndWait(win);
  ASSERT_TRUE(QiangToolbarFlag(q, OPT_QUERY));
  Disco *disco = QiangDisco(q);
  int before = TextSizeIndex(disco);
  KVRect cell;
  ASSERT_TRUE(ToolRect(q, TOOL_BIGGER, &cell));
  Click(win, cell.x + cell.width / 2, cell.y + cell.height / 2);
  EXPECT_TRUE(PumpUntil([&] { return TextSizeIndex(disco) == before + 1; }))
      << TextSizeIndex(disco) << " after " << before;
}

TEST_F(ToolbarGuiTest, AdvancedOptionsOpensFromTheMenuAndABoxToggles) {
  OpenNewTextWindow();
  OsWin win = QiangOsWin(QiangCurrent());
  ShowAndWait(win);
  GtkWidget *item = MenuItem(win, MENU_OPTIONS, "Advanced Options...");
  ASSERT_NE(item, nullptr);
  // Activating the item runs its command without popping the menu up, so no pointer position
  // matters.
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  ASSERT_TRUE(PumpUntil([] {
    Vindo *v = VVCurrent();
    return v && std::string(WjTitle(VVWenjian(v))) == kAdvancedOptionsTitle;
  }));
  // Looked up only now, because the command has made the page's sub-window the current one.
  Vindo *v = VVCurrent();
  Wenjian *w = VVWenjian(v);
  Pump(200);

  // The box of the first switch.
  KVRect box;
  ASSERT_TRUE(BoxCell(v, "cmd='advopt 0'", &box));
  double x = box.x + box.width / 2, y = box.y + box.height / 2;

  // The expected value is the opposite of the one found, so the case holds whichever way the
  // switch starts.
  int was = OptToolbarFlag(OPT_QUERY);
  Click(QiangOsWin(VVQiang(v)), x, y);
  EXPECT_TRUE(PumpUntil([&] { return OptToolbarFlag(OPT_QUERY) == !was; }));
  // The page keeps the glyph in its own text just before the command, so this checks that the page
  // was rewritten as well as the option changed.
  EXPECT_NE(WjContents(w).find(std::string(CheckBoxGlyph(!was)) + "' cmd='advopt 0'"),
            std::string::npos);
}

// A user tells an on switch from an off one at a glance, at the small size
// and at a large one.
TEST_F(ToolbarGuiTest, OptionPageCheckBoxesShowWhetherTheyAreChecked) {
  // One switch on and one off give a checked and an unchecked box on the same page.
  OptDictHideRareInfo(OPT_SET);
  OptDictHidePinyin(OPT_CLEAR);
  OpenNewTextWindow();
  ShowAndWait(QiangOsWin(QiangCurrent()));
  DictDisplayOptionsPage();
  ASSERT_TRUE(PumpUntil([] {
    Vindo *v = VVCurrent();
    return v && std::string(WjTitle(VVWenjian(v))) == kDictDisplayTitle;
  }));
  Vindo *v = VVCurrent();
  Disco *disco = VVDisco(v);
  OsWin win = QiangOsWin(VVQiang(v));
  // Both sizes are computed before the first pass, so the TextSizeSet in the body does not shift
  // the second: from index 2 they are 2 and 6.
  for (int size : {TextSizeIndex(disco), TextSizeIndex(disco) + 4}) {
    TextSizeSet(disco, size);
    ShowRedrawAll();
    Pump(300);
    KVRect on, off;
    ASSERT_TRUE(BoxCell(v, "cmd='dicopt 0'", &on));
    ASSERT_TRUE(BoxCell(v, "cmd='dicopt 1'", &off));
    ASSERT_EQ(on.width, off.width);
    GdkPixbuf *checked = ScreenGrab(win, (int)on.x, (int)on.y, (int)on.width, (int)on.height);
    GdkPixbuf *unchecked = ScreenGrab(win, (int)off.x, (int)off.y, (int)off.width, (int)off.height);
    ASSERT_NE(checked, nullptr);
    ASSERT_NE(unchecked, nullptr);
    long inkOn = Ink(checked), inkOff = Ink(unchecked);
    // The limits scale with the cell: at 20 by 24 it is 480, so an empty box needs more than 24
    // dark pixels and the mark more than 16 extra.
    long cell = (long)(on.width * on.height);
    // Both are boxes; the checked one holds a mark the other has not.
    EXPECT_GT(inkOff, cell / 20) << "size " << size;
    EXPECT_GT(inkOn - inkOff, cell / 30) << "size " << size << ": " << inkOn << " dark pixels checked, " << inkOff
                                         << " unchecked";
    EXPECT_GT(ScreenPixelsDiffering(checked, unchecked), cell / 30) << "size " << size;
    g_object_unref(checked);
    g_object_unref(unchecked);
  }
  OptDictHideRareInfo(OPT_CLEAR);
}

TEST_F(ToolbarGuiTest, ARightClickOnTheStripsBackgroundOffersItsMenuAndSolidColorTakesEffect) {
  OpenNewTextWindow();
  Qiang *q = QiangCurrent();
  OsWin win = QiangOsWin(q);
  ShowAndWait(win);
  ASSERT_TRUE(QiangToolbarFlag(q, OPT_QUERY));
  Disco *disco = QiangDisco(q);
  // Starting from a picture leaves "Solid Color" unticked, so the later change to "solid" can only
  // come from the menu.
  ToolbarSetDecoration("color01.jpg");
  // A point of the strip that is neither a tool nor a handle.
  KVRect strip = *QiangToolbarRect(q);
  double x = strip.x + strip.width / 2, y = -1;
  // Searches upwards from near the bottom edge along the strip's middle: with y 0 and height 40 it
  // tries 38, 34 and so on to 2. If nothing fits, y stays -1.
  for (double at = strip.y + strip.height - 2; at > strip.y; at -= 4)
    if (ShowPointInToolbar(disco, x, at) && ToolbarHitTest(disco, x, at) == TOOLBAR_HIT_NONE) {
      y = at;
      break;
    }
  ASSERT_GT(y, 0) << "no background in the strip";

  struct Seen {
    std::vector<std::pair<std::string, bool>> items;
  } seen;
  // Set before the click so that it can answer the menu once it is up. It looks again every 300 ms
  // until a menu is attached to the window's area.
  guint timer = g_timeout_add(
      300,
      [](gpointer data) -> gboolean {
        GList *menus = gtk_menu_get_for_attach_widget(GtkShellArea(QiangOsWin(QiangCurrent())));
        if (!menus) return G_SOURCE_CONTINUE;
        GtkWidget *menu = GTK_WIDGET(menus->data);
        GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
        GtkWidget *solid = nullptr;
        for (GList *l = items; l; l = l->next) {
          std::string title = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
          // The tick is recorded before the item is activated, so it shows the state in which the
          // menu opened.
          static_cast<Seen *>(data)->items.push_back(
              {title, gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(l->data)) != 0});
          if (title == "Solid Color") solid = GTK_WIDGET(l->data);
        }
        g_list_free(items);
        // Either branch closes the menu, so it does not stay up holding the input.
        if (solid) gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), solid, TRUE);
        else gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        return G_SOURCE_REMOVE;
      },
      &seen);
  Click(win, x, y, 3);
  EXPECT_TRUE(PumpUntil([] { return std::string(ToolbarDecoration()) == "solid"; }))
      << ToolbarDecoration();
  // The callback writes to seen on this stack frame, so a timer still waiting must go before the
  // function returns; no ASSERT may come between. If it has already removed itself, the lookup
  // gives null.
  if (GSource *left = g_main_context_find_source_by_id(nullptr, timer)) g_source_destroy(left);
  // Has to be an ASSERT, since the next two lines index the items.
  ASSERT_GE(seen.items.size(), 2u);
  EXPECT_EQ(seen.items[0], std::make_pair(std::string("Solid Color"), false));
  EXPECT_EQ(seen.items[1], std::make_pair(std::string("Choose Solid Color..."), false));
}

}  // namespace
