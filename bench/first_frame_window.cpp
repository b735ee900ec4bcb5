// The smallest GTK 3 program that shows a window with a drawn picture: the
// yardstick of first_frame_bench.  Paints its drawing area black.  With
// KIVARO_START_TIMES set it writes its stage marks there as kivaro does.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

FILE *marks = nullptr;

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

gboolean OnDraw(GtkWidget *, cairo_t *cr, gpointer) {
  Mark("first draw");
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  Mark("first frame");
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  Mark("gtk_init");
  gtk_init(&argc, &argv);
  Mark("window");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "first frame");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget *area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  Mark("waiting for the first frame");
  gtk_main();
  return 0;
}
