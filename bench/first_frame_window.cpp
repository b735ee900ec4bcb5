// The smallest GTK 3 program that shows a window with a drawn picture: the
// yardstick of first_frame_bench.  Paints its drawing area black.
#include <gtk/gtk.h>

namespace {

gboolean OnDraw(GtkWidget *, cairo_t *cr, gpointer) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "first frame");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget *area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
