// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what a window shows: a region of its real pixels, scaled up and
// handed to tesseract, for GUI tests of text a user reads.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/os.h"

inline constexpr const char kScreenEnglish[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789:!?,.()=-/ ";

struct ScreenRead {
  const char *language = "eng";     // tesseract's languages, "eng+chi_sim" for both
  int pageMode = 11;                // --psm: 11 sparse text, 6 one block, 7 one line
  int scale = 3;                    // the region is scaled up this much first
  // A whitelist of the characters to expect (NULL: any); by default Latin
  // letters, digits, the space and a little punctuation, so that a narrow
  // letter is not taken for a bracket or a bar.
  const char *characters = kScreenEnglish;
  // The picture is made black and white first, without straight runs of
  // ink longer than this many pixels (frames and rules); -1 keeps it as it is.
  int longestRun = 20;
};

// The window's content (view points; width or height 0: to the edge) as a
// picture; NULL when the window is not on the screen.
GdkPixbuf *ScreenGrab(OsWin osWin, int x = 0, int y = 0, int width = 0, int height = 0);
// The text tesseract reads in the picture; "" when it could not run.
std::string ScreenReadPicture(GdkPixbuf *picture, const ScreenRead &how = ScreenRead());
// The same for a region of a window on the screen.
std::string ScreenReadWindow(OsWin osWin, int x = 0, int y = 0, int width = 0, int height = 0,
                             const ScreenRead &how = ScreenRead());
// The share (0..1) of the words of `expected` found in `read`, letters and
// digits compared without regard to case; a word also counts when it shows
// inside a run of read text whose spaces were lost, and a word of five
// letters or more with one letter misread.
double ScreenWordShare(const std::string &expected, const std::string &read);
// The pixels that differ (by more than `tolerance` in some channel) between
// two pictures of the same size; -1 when the sizes differ.
long ScreenPixelsDiffering(GdkPixbuf *a, GdkPixbuf *b, int tolerance = 16);
