// Reading what a window shows with tesseract (Debian tesseract-ocr with its
// chi_sim and eng data): a picture from the screen, enlarged and framed in
// white, read as one line or one character.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// The text tesseract reads in the picture, blanks and line ends left out;
// "" when tesseract cannot run.  `psm` 7: one line of text; 10: one
// character.  The picture is scaled by `scale` and framed by a white margin
// of a fifth of its height, as the reader wants room around the text.
inline std::string OcrPixbuf(GdkPixbuf *picture, int scale, int psm, const char *language = "chi_sim") {
  int w = gdk_pixbuf_get_width(picture) * scale, h = gdk_pixbuf_get_height(picture) * scale;
  int margin = h / 5 + 8;
  GdkPixbuf *framed = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w + 2 * margin, h + 2 * margin);
  gdk_pixbuf_fill(framed, 0xFFFFFFFF);
  gdk_pixbuf_scale(picture, framed, margin, margin, w, h, margin, margin, scale, scale, GDK_INTERP_BILINEAR);
  char path[] = "/tmp/kivaro_ocr_XXXXXX.png";
  int fd = mkstemps(path, 4);
  if (fd < 0) {
    g_object_unref(framed);
    return "";
  }
  close(fd);
  bool saved = gdk_pixbuf_save(framed, path, "png", nullptr, nullptr);
  g_object_unref(framed);
  std::string text;
  if (saved) {
    std::string command = std::string("tesseract '") + path + "' stdout -l " + language + " --psm " +
                          std::to_string(psm) + " 2>/dev/null";
    if (FILE *p = popen(command.c_str(), "r")) {
      char buffer[256];
      size_t got;
      while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, got);
      pclose(p);
    }
  }
  unlink(path);
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  return out;
}
