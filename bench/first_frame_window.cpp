// The smallest GTK 3 program that shows a window with a drawn picture: the
// yardstick of first_frame_bench.  Paints its drawing area black.  With
// KIVARO_START_TIMES set it writes its stage marks there as kivaro does.
//
// With --text it shows what kivaro's first window shows instead: a menu bar
// with kivaro's ten menus over a white page of the welcome text's lines
// (English, pinyin and hanzi) laid out by Pango in the faces kivaro uses
// (Gentium Plus, AR PL UMing), in a window of kivaro's size.  That peer
// reads the font configuration and loads both faces, as kivaro must.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

FILE *marks = nullptr;
bool withText = false;

void Mark(const char *stage) {
  if (!marks) {
    const char *path = getenv("KIVARO_START_TIMES");
    if (!path || !(marks = fopen(path, "we"))) return;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(marks, "%s %lld\n", stage, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(marks);
  if (strcmp(stage, "first frame") == 0) {
    fclose(marks);
    marks = nullptr;
    unsetenv("KIVARO_START_TIMES");
  }
}

const char *const kLines[] = {
    "Welcome to Kivaro",
    "欢迎使用 Kivaro · Huānyíng shǐyòng Kivaro",
    "Kivaro is a program for reading, writing and studying Chinese. Its texts mix hanzi,",
    "pinyin and English freely, and every word in them can be looked up.",
    "Type pinyin with tone numbers, such as zhong1wen2, and press the Convert key:",
    "中文 zhōngwén, the Chinese language.",
    "学习 xuéxí  to study",
    "汉字 hànzì  Chinese characters",
    "你好 nǐ hǎo  hello",
    "谢谢 xièxie  thank you",
};

void DrawText(cairo_t *cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *font = pango_font_description_from_string("Gentium Plus, AR PL UMing CN");
  pango_font_description_set_absolute_size(font, 20 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  double y = 10;
  for (const char *line : kLines) {
    pango_layout_set_text(layout, line, -1);
    cairo_move_to(cr, 10, y);
    pango_cairo_show_layout(cr, layout);
    y += 38;
  }
  g_object_unref(layout);
}

gboolean OnDraw(GtkWidget *, cairo_t *cr, gpointer) {
  Mark("first draw");
  if (withText) {
    DrawText(cr);
  } else {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  Mark("first frame");
  return TRUE;
}

GtkWidget *MenuBar() {
  GtkWidget *bar = gtk_menu_bar_new();
  for (const char *title :
       {"File", "Edit", "Search", "List", "Dictionary", "Font", "Size", "Options", "Window", "Help"}) {
    GtkWidget *item = gtk_menu_item_new_with_label(title);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(title));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  }
  return bar;
}

}  // namespace

int main(int argc, char **argv) {
  withText = argc > 1 && strcmp(argv[1], "--text") == 0;
  Mark("gtk_init");
  gtk_init(&argc, &argv);
  Mark("window");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "first frame");
  GtkWidget *area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
  if (withText) {
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 880);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), MenuBar(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), area);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  Mark("waiting for the first frame");
  gtk_main();
  return 0;
}
