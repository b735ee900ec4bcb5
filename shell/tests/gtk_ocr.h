// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what a window shows with tesseract (Debian tesseract-ocr with its
// chi_sim and eng data): a picture from the screen, enlarged and framed in
// white, read as one line or one character.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

// Pictures side by side, each scaled to `height` pixels, as one line of
// text: tesseract reads single characters more surely within a line.  The
// caller unrefs the result.
inline GdkPixbuf *JoinPixbufs(const std::vector<GdkPixbuf *> &pictures, int height) {
  int width = 0;
  for (GdkPixbuf *p : pictures) width += gdk_pixbuf_get_width(p) * height / gdk_pixbuf_get_height(p) + height / 4;
  GdkPixbuf *line = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(line, 0xFFFFFFFF);
  int x = 0;
  for (GdkPixbuf *p : pictures) {
    double k = (double)height / gdk_pixbuf_get_height(p);
    int w = (int)(gdk_pixbuf_get_width(p) * k);
    gdk_pixbuf_scale(p, line, x, 0, w, height, x, 0, k, k, GDK_INTERP_BILINEAR);
    x += w + height / 4;
  }
  return line;
}

// The text tesseract reads in the picture, blanks and line ends left out;
// "" when tesseract cannot run.  `psm` 7: one line of text; 10: one
// character; 8: one word.  The picture is scaled by `scale` and framed by a white margin
// of a fifth of its height, as the reader wants room around the text.
inline std::string OcrPixbuf(GdkPixbuf *picture, double scale, int psm, const char *language = "chi_sim") {
  int w = (int)(gdk_pixbuf_get_width(picture) * scale), h = (int)(gdk_pixbuf_get_height(picture) * scale);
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
