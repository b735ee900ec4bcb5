// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tests/screen_read.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "shell/gtk/gtk_shell.h"

namespace {

// Gives the folder for the pictures handed to tesseract. An unset or empty KV_TEST_TMP means /tmp.
// A folder that can't be made is not reported here; it shows later as a failed save, which reads
// as "".
std::string Folder() {
  const char *tmp = getenv("KV_TEST_TMP");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

// Lower-case letters and digits, everything else a space.
std::string Plain(const std::string &text) {
  std::string out;
  // The character is taken as unsigned because isalnum and tolower are undefined for negative
  // values. "Look-Up 2" becomes "look up 2".
  for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : ' ';
  return out;
}

// Keeps order and repeats, so a word expected twice is also counted twice in ScreenWordShare.
std::vector<std::string> Words(const std::string &text) {
  std::istringstream in(Plain(text));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Black and white: ink where the pixel is darker than the middle grey, with
// the long straight runs of ink (frames, rules, button edges) taken out, so
// that only letters are left for tesseract.
GdkPixbuf *Letters(GdkPixbuf *picture, int longest) {
  int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
  int n = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar *px = gdk_pixbuf_get_pixels(picture);
  std::vector<char> ink(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *p = px + y * stride + x * n;
      // The weights add up to 1000, so the limit is grey 128: a grey of 127 gives 127000 and is
      // ink, 128 gives 128000 and is paper. An alpha channel is ignored.
      ink[static_cast<size_t>(y) * w + x] = 299 * p[0] + 587 * p[1] + 114 * p[2] < 128000;
    }
  // Runs are measured in ink and erased in keep. Were they erased in ink, the row pass would take
  // the corner of a frame away from the column pass and shorten the vertical run there.
  std::vector<char> keep = ink;
  if (longest > 0) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w;) {
        int e = x;
        while (e < w && ink[static_cast<size_t>(y) * w + e]) e++;
        // The run covers x up to but not including e. With a limit of 20, a run of 20 pixels stays
        // and one of 21 goes.
        if (e - x > longest)
          for (int i = x; i < e; i++) keep[static_cast<size_t>(y) * w + i] = 0;
        // On a paper pixel e equals x, so the step of one is what keeps the loop moving.
        x = e > x ? e : x + 1;
      }
    for (int x = 0; x < w; x++)
      for (int y = 0; y < h;) {
        int e = y;
        while (e < h && ink[static_cast<size_t>(e) * w + x]) e++;
        if (e - y > longest)
          for (int i = y; i < e; i++) keep[static_cast<size_t>(i) * w + x] = 0;
        y = e > y ? e : y + 1;
      }
  }
  // The caller owns the new picture. Its rows may be padded, so they are addressed by its own
  // rowstride and not by w * 3.
  GdkPixbuf *out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar *q = gdk_pixbuf_get_pixels(out);
  int os = gdk_pixbuf_get_rowstride(out);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      guchar v = keep[static_cast<size_t>(y) * w + x] ? 0 : 255;
      guchar *p = q + y * os + x * 3;
      p[0] = p[1] = p[2] = v;
    }
  return out;
}

// One letter changed, added or left out at most.
bool NearlyEqual(const std::string &a, const std::string &b) {
  // Two lengths more than one apart need at least two edits. This also makes the single skip below
  // enough to line the words up again.
  if (a.size() > b.size() + 1 || b.size() > a.size() + 1) return false;
  size_t i = 0, j = 0;
  int edits = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      i++, j++;
      continue;
    }
    if (++edits > 1) return false;
    // At a mismatch the longer word skips a letter; equal lengths count as a substitution.
    // "pinyin" and "pinyn" differ at the second i, which is skipped, and the rest matches with one
    // edit.
    if (a.size() > b.size()) i++;
    else if (b.size() > a.size()) j++;
    else i++, j++;
  }
  // Letters left over at the end count too: "cancel" against "cancels" has no mismatch but one
  // letter left, which still passes.
  return edits + (a.size() - i) + (b.size() - j) <= 1;
}

}  // namespace

// The caller must unref the picture. A size of 0 or less runs to the window's edge: x 30 in a
// window 400 wide gives 370. An origin at or beyond that edge gives NULL.
GdkPixbuf *ScreenGrab(OsWin osWin, int x, int y, int width, int height) {
  GtkWidget *area = GtkShellArea(osWin);
  if (!area || !gtk_widget_get_mapped(area)) return nullptr;
  GdkWindow *window = gtk_widget_get_window(area);
  if (width <= 0) width = gdk_window_get_width(window) - x;
  if (height <= 0) height = gdk_window_get_height(window) - y;
  if (width <= 0 || height <= 0) return nullptr;
  return gdk_pixbuf_get_from_window(window, x, y, width, height);
}

std::string ScreenReadPicture(GdkPixbuf *picture, const ScreenRead &how) {
  if (!picture) return "";
  int scale = how.scale > 0 ? how.scale : 1;
  if (how.longestRun >= 0) {
    GdkPixbuf *letters = Letters(picture, how.longestRun);
    ScreenRead plain = how;
    // The cleaned picture goes through this same function once more, and -1 makes that second call
    // skip the cleaning, so the recursion ends there.
    plain.longestRun = -1;
    std::string text = ScreenReadPicture(letters, plain);
    g_object_unref(letters);
    return text;
  }
  // A white margin: tesseract misses text that touches the picture's edge.
  int w = gdk_pixbuf_get_width(picture) * scale, h = gdk_pixbuf_get_height(picture) * scale;
  // The margin is 20 pixels on each side after scaling: a 100 by 30 region at scale 3 becomes 300
  // by 90 on a page of 340 by 130.
  GdkPixbuf *page = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w + 40, h + 40);
  gdk_pixbuf_fill(page, 0xFFFFFFFF);
  gdk_pixbuf_scale(picture, page, 20, 20, w, h, 20, 20, scale, scale, GDK_INTERP_BILINEAR);
  char name[64];
  static int n = 0;
  // The process id keeps test programs that share the folder apart, and the counter keeps the
  // reads within one program apart.
  snprintf(name, sizeof name, "/screen_read_%d_%d.png", static_cast<int>(getpid()), n++);
  std::string path = Folder() + name;
  bool saved = gdk_pixbuf_save(page, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(page);
  if (!saved) return "";
  // One thread: the machine's other work must not stretch a read.
  std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + path + "' stdout -l " + how.language + " --psm " +
                        std::to_string(how.pageMode);
  // The path and the whitelist both stand in single quotes for the shell, so neither may contain
  // one.
  if (how.characters) command += std::string(" -c tessedit_char_whitelist='") + how.characters + "'";
  command += " 2>/dev/null";
  std::string text;
  // The exit status is not looked at: a tesseract that fails to start gives "", the same as a
  // picture without text.
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, got);
    pclose(p);
  }
  // The variable only has to exist, even empty, for the pictures to be kept for inspection.
  if (!getenv("KV_KEEP_SCREEN_READS")) unlink(path.c_str());
  return text;
}

std::string ScreenReadWindow(OsWin osWin, int x, int y, int width, int height, const ScreenRead &how) {
  GdkPixbuf *picture = ScreenGrab(osWin, x, y, width, height);
  // A window that is not on the screen gives a NULL picture, which reads as "".
  std::string text = ScreenReadPicture(picture, how);
  if (picture) g_object_unref(picture);
  return text;
}

double ScreenWordShare(const std::string &expected, const std::string &read) {
  std::vector<std::string> want = Words(expected);
  // Nothing expected counts as fully found, which also avoids dividing by zero. A caller for whom
  // an empty expectation is an error must check that itself, as EXPECT_READS_BACK does.
  if (want.empty()) return 1;
  std::vector<std::string> got = Words(read);
  std::string joined;
  for (const std::string &w : got) joined += w;
  int found = 0;
  for (const std::string &w : want) {
    bool hit = false;
    for (const std::string &g : got) hit = hit || g == w;
    // The read words are joined without spaces, so "transformed" is found in "trans formed" as
    // well as in "maketransformed". Words of one or two letters must match exactly, since they
    // would turn up in the joined text by chance.
    if (!hit && w.size() > 2) hit = joined.find(w) != std::string::npos;
    // A long word with one letter misread still counts.
    for (const std::string &g : got) hit = hit || (w.size() >= 5 && NearlyEqual(w, g));
    found += hit;
  }
  // With eleven words expected, one miss gives 10/11, about 0.91, and passes a limit of 0.9; two
  // misses give about 0.82 and fail.
  return static_cast<double>(found) / static_cast<double>(want.size());
}

// Missing pictures also give -1. Each picture is walked with its own channel count and rowstride,
// so one with alpha can be compared with one without; only the first three channels count.
long ScreenPixelsDiffering(GdkPixbuf *a, GdkPixbuf *b, int tolerance) {
  if (!a || !b) return -1;
  int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
  if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b)) return -1;
  int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
  const guchar *pa = gdk_pixbuf_get_pixels(a), *pb = gdk_pixbuf_get_pixels(b);
  int ra = gdk_pixbuf_get_rowstride(a), rb = gdk_pixbuf_get_rowstride(b);
  long differing = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *p = pa + y * ra + x * na, *q = pb + y * rb + x * nb;
      for (int c = 0; c < 3; c++)
        if (std::abs(p[c] - q[c]) > tolerance) {
          differing++;
          break;
        }
    }
  return differing;
}
