// SPDX-License-Identifier: GPL-3.0-or-later
// The first screens a user meets, read back by OCR with the library a user
// installs: the build tree's library (faces, tables) with the full data
// build over it, whose stroked font holds hanzi only.  Dialogs, the
// Conversion Bar on the full dictionaries, the 好 and 发 character pages (a
// big character tesseract cannot read is compared with the source data's
// glyph of it) and a Latin line under "Monospace Pinyin (CDL)".  The cases share one process
// and one start of the core, in the order written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "shell/tests/gtk_ocr.h"
#include "shell/tests/screen_checks.h"
#include "windows/ch_la.h"
#include "windows/ch_uucmd.h"

namespace fs = std::filesystem;

namespace {

// Files the program writes as it runs, not part of a library as shipped.
bool IsRuntimeFile(const fs::path &p) {
  const std::string name = p.filename().string();
  return name == "error_log.kivaro" || name == "modification_log.kivaro" ||
         name.rfind(".kivaro_autorecovery", 0) == 0 || p.extension() == ".tmp";
}

// Copies `from` into `to`, file over file.
void Overlay(const fs::path &from, const fs::path &to) {
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(target);
    } else if (!IsRuntimeFile(e.path())) {
      fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

// Simplified and full characters both: a character page shows both forms.
constexpr char kHanziLanguages[] = "chi_sim+chi_tra";

// The characters of a UTF-8 text, blanks left out.
std::vector<std::string> Characters(const std::string &text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (!std::isspace(c)) out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The runs of inked columns of a picture, split where a dozen blank columns
// or more lie between them: the characters of a row, left to right.  The
// caller unrefs them.
std::vector<GdkPixbuf *> InkClusters(GdkPixbuf *picture) {
  const int n = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const guchar *pixels = gdk_pixbuf_get_pixels(picture);
  auto inked = [&](int x) {
    for (int y = 0; y < height; y++)
      if (pixels[y * stride + x * n] < 160) return true;
    return false;
  };
  std::vector<GdkPixbuf *> clusters;
  for (int x = 0; x < width;) {
    while (x < width && !inked(x)) x++;
    if (x >= width) break;
    int last = x, blank = 0, e = x;
    for (; e < width && blank < 12; e++) {
      if (inked(e)) {
        blank = 0;
        last = e;
      } else {
        blank++;
      }
    }
    clusters.push_back(gdk_pixbuf_new_subpixbuf(picture, x, 0, last - x + 1, height));
    x = e;
  }
  return clusters;
}

// ---- a character's cell against the source's own glyph ----------------------------------------
//
// Tesseract reads some full forms at no size (髮 comes back as 影, 肾, 哆 or
// 要, alone or within its row).  Such a cell is compared with the stroke
// data the library was built from: each character's strokes as outlines
// (hanzi-writer-data, SVG path data in 1024 units, y up from 900), filled.
// The cell, cut to its ink, must look more like the expected character's
// source glyph than like any other character's of a set of look-alikes.

constexpr int kGrid = 24;  // the pictures are compared on a grid of this many cells a side
// Characters like the page's in part or in outline.
constexpr char kLookAlikes[] = "髟鬆髻鬚影發发友彭髯鬃拔";
// The cell's likeness to its own character's glyph, at least, and its lead
// over the nearest look-alike's.  Measured: 髮's cell 0.85 to its own glyph,
// 0.54 to the nearest look-alike's (髻); 髻 drawn in its place 0.60 to 髮's
// and 0.84 to its own; a cut-corner box 0.16.
constexpr double kLikenessMin = 0.7, kLikenessLead = 0.15;

// The darkness (0..1) of a picture cut to its ink and scaled, its shape
// kept, into a square grid, centred; empty when it has no ink.
// `dark(x, y)` gives a pixel's darkness, 0..1.
template <typename Dark>
std::vector<double> OnGrid(int width, int height, Dark dark) {
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (dark(x, y) > 0.4) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  if (right < 0) return {};
  const int side = std::max(right - left + 1, bottom - top + 1);
  const double x0 = left - (side - (right - left + 1)) / 2.0, y0 = top - (side - (bottom - top + 1)) / 2.0;
  std::vector<double> grid(kGrid * kGrid, 0.0);
  for (int y = top; y <= bottom; y++)
    for (int x = left; x <= right; x++) {
      const int gx = std::clamp(static_cast<int>((x - x0) * kGrid / side), 0, kGrid - 1);
      const int gy = std::clamp(static_cast<int>((y - y0) * kGrid / side), 0, kGrid - 1);
      grid[gy * kGrid + gx] += dark(x, y);
    }
  // Each grid cell's share of ink, softened over its neighbours: two
  // brushes of the same strokes differ in width and in their ends.
  const double area = double(side) * side / (kGrid * kGrid);
  std::vector<double> soft(kGrid * kGrid, 0.0);
  for (int y = 0; y < kGrid; y++)
    for (int x = 0; x < kGrid; x++) {
      double sum = 0, n = 0;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= kGrid || v >= kGrid) continue;
          const double w = dx == 0 && dy == 0 ? 2 : 1;
          sum += w * grid[v * kGrid + u] / area;
          n += w;
        }
      soft[y * kGrid + x] = sum / n;
    }
  return soft;
}

std::vector<double> PixbufOnGrid(GdkPixbuf *picture) {
  const int n = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar *pixels = gdk_pixbuf_get_pixels(picture);
  return OnGrid(gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture), [&](int x, int y) {
    return 1.0 - pixels[y * stride + x * n] / 255.0;
  });
}

// The correlation of two grids: 1 for the same shape, near 0 for unrelated
// ones.
double Likeness(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size() || a.empty()) return -1;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); i++) ma += a[i], mb += b[i];
  ma /= a.size(), mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
}

// The stroke outlines of each character of `wanted` in the source data:
// the "strokes" array of its line.
std::map<std::string, std::vector<std::string>> SourceOutlines(const std::vector<std::string> &wanted) {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(std::string(KV_DATA_SOURCES_DIR) + "/strokes/hanzi-writer-data.tsv");
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string zi = line.substr(0, tab);
    if (std::find(wanted.begin(), wanted.end(), zi) == wanted.end()) continue;
    size_t at = line.find("\"strokes\"", tab);
    const size_t end = line.find(']', at);
    if (at == std::string::npos || end == std::string::npos) continue;
    for (at = line.find('"', line.find('[', at)); at < end; at = line.find('"', at + 1)) {
      const size_t close = line.find('"', at + 1);
      if (close > end) break;
      out[zi].push_back(line.substr(at + 1, close - at - 1));
      at = close;
    }
  }
  return out;
}

// The outlines filled at 128 pixels (y down), on the grid.
std::vector<double> SourceGlyphOnGrid(const std::vector<std::string> &outlines) {
  constexpr int kSide = 128;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t *cr = cairo_create(surface);
  const double k = kSide / 1024.0;
  for (const std::string &outline : outlines) {
    std::istringstream in(outline);
    std::vector<double> v;
    char letter = 0;
    auto flush = [&]() {
      for (double &c : v) c *= k;
      for (size_t i = 1; i < v.size(); i += 2) v[i] = 900 * k - v[i];
      if ((letter == 'M' || letter == 'L') && v.size() == 2) {
        (letter == 'M' ? cairo_move_to : cairo_line_to)(cr, v[0], v[1]);
      } else if (letter == 'Q' && v.size() == 4) {
        double cx = 0, cy = 0;
        cairo_get_current_point(cr, &cx, &cy);
        cairo_curve_to(cr, cx + 2.0 / 3 * (v[0] - cx), cy + 2.0 / 3 * (v[1] - cy), v[2] + 2.0 / 3 * (v[0] - v[2]),
                       v[3] + 2.0 / 3 * (v[1] - v[3]), v[2], v[3]);
      } else if (letter == 'C' && v.size() == 6) {
        cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
      }
      v.clear();
    };
    for (std::string token; in >> token;) {
      if (std::isalpha(static_cast<unsigned char>(token[0]))) {
        flush();
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        if (letter == 'Z') cairo_close_path(cr);
      } else {
        v.push_back(std::atof(token.c_str()));
      }
    }
    flush();
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<double> grid = OnGrid(kSide, kSide, [&](int x, int y) { return data[y * stride + x] / 255.0; });
  cairo_surface_destroy(surface);
  return grid;
}

class FullLibraryScreens : public ScreenChecks {
 protected:
  // One home and one library for the whole process.
  static void SetUpTestSuite() {
    std::string pattern = "/tmp/kivaro_full_screens_XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    const fs::path library = fs::path(folder_) / "KivaroTushuguan";
    Overlay(KV_BUILD_TREE_LIBRARY_DIR, library);
    Overlay(KV_FULL_LIBRARY_DIR, library);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                             "XDG_STATE_HOME", "KIVARO_AUTORECOVERY"})
      setenv(name, folder_.c_str(), 1);
    setenv("KIVARO_DATA", library.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(fs::exists(fs::path(KV_FULL_LIBRARY_DIR) / "K4DB" / "cdl.kivarobin"))
        << "no full data library: run data.FullBuild first";
    GtkGuiTest::SetUp();
    ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
    ASSERT_EQ(std::string(GetTushuguan()), folder_ + "/KivaroTushuguan/");
  }

  static std::string folder_;
};

std::string FullLibraryScreens::folder_;

TEST_F(FullLibraryScreens, EachDialogShowsItsPromptAndButtonsReadably) { ReadEachDialog(); }

// The full zidian gives hao many more than nine candidates.
TEST_F(FullLibraryScreens, TheConversionBarShowsItsNumbersAndButtonsReadably) { ReadConversionBar(); }

// A character page shows its big characters as characters, never the
// markup that places them.
TEST_F(FullLibraryScreens, CharacterPagesShowTheirBigCharactersAndNoTags) {
  struct Page {
    const char *command;
    const char *big;  // the characters of its big rows, as read in a line
  };
  for (const Page &page : {Page{"zi 好", "好"}, Page{"zi 发", "發髮发"}}) {
    SCOPED_TRACE(page.command);
    ASSERT_EQ(UUDoCommand(nullptr, nullptr, page.command, VV_ROW_CHOOSE_SPLIT, 1), KV_OK);
    Vindo *v = VVCurrent();
    ASSERT_NE(v, nullptr);
    OsWin w = QiangOsWin(QiangCurrent());
    ShowAndWait(w);
    Pump(400);
    Disco *disco = VVDisco(v);
    const int left = static_cast<int>(disco->textLeftX);
    const int width = static_cast<int>(disco->textRightX - disco->textLeftX);
    const int top = static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr));

    // The page as shown, down to the window's bottom: no tag as text (a
    // tag is Latin letters, read as such).
    ScreenRead how;
    how.characters = nullptr;
    how.longestRun = -1;
    how.scale = 2;
    std::string read = ScreenReadWindow(w, left, top, width, 0, how);
    ASSERT_FALSE(read.empty());
    std::string lower = read;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("big"), std::string::npos) << read;
    EXPECT_EQ(lower.find('<'), std::string::npos) << read;

    // The big characters' two rows: each character must read as itself,
    // alone or within the row, at one of a few text heights (the reader's
    // result depends on the size it is given).
    Wenjian *text = VVWenjian(v);
    const std::string whole = WjWholeText(text);
    int bigRow = -1;
    for (int r = 0; r < VVTextRows(v) && bigRow < 0; r++) {
      const int64_t at = LAGet(text, r);
      if (at < 0 || static_cast<size_t>(at) >= whole.size()) break;
      if (whole.compare(static_cast<size_t>(at), 4, "<big") == 0) bigRow = r;
    }
    ASSERT_GE(bigRow, 0) << "no big characters on the page";
    const int bigTop = static_cast<int>(RowY(disco, VVFirstTextRow(v) + bigRow, nullptr));
    GdkPixbuf *rows = ScreenGrab(w, left, bigTop, width, 2 * disco->rowhi);
    ASSERT_NE(rows, nullptr);
    std::vector<GdkPixbuf *> shown = InkClusters(rows);
    const std::vector<std::string> expected = Characters(page.big);
    ASSERT_EQ(shown.size(), expected.size());
    std::vector<bool> found(expected.size(), false);
    std::string readings;
    for (int height : {64, 48, 32, 56, 40}) {
      GdkPixbuf *line = JoinPixbufs(shown, height);
      const std::vector<std::string> inLine = Characters(OcrPixbuf(line, 1, 7, kHanziLanguages));
      g_object_unref(line);
      readings += " [" + std::to_string(height) + "]";
      for (const std::string &c : inLine) readings += c;
      for (size_t i = 0; i < expected.size(); i++) {
        if (found[i]) continue;
        found[i] = inLine.size() == expected.size() && inLine[i] == expected[i];
        if (found[i]) continue;
        GdkPixbuf *alone = JoinPixbufs({shown[i]}, height);
        const std::string read = OcrPixbuf(alone, 1, 10, kHanziLanguages);
        g_object_unref(alone);
        readings += " " + read;
        found[i] = read == expected[i];
      }
      if (std::find(found.begin(), found.end(), false) == found.end()) break;
    }
    // A character tesseract does not read there: the page's text must name
    // it at that place, and the ink of its cell must be the source's glyph
    // of that character, far more than of any look-alike's.
    std::vector<std::string> named;  // the characters the row's big tags name, in order
    const std::string row = whole.substr(static_cast<size_t>(LAGet(text, bigRow)));
    for (size_t at = row.find("<big zi="); at != std::string::npos && at < row.find('\n');
         at = row.find("<big zi=", at + 1)) {
      const std::vector<std::string> zi = Characters(row.substr(at + 8, 4));
      if (!zi.empty()) named.push_back(zi[0]);
    }
    EXPECT_EQ(named, expected) << row.substr(0, row.find('\n'));
    std::vector<std::string> glyphs = Characters(kLookAlikes);
    glyphs.insert(glyphs.end(), expected.begin(), expected.end());
    std::map<std::string, std::vector<double>> sources;
    for (const auto &[zi, outlines] : SourceOutlines(glyphs)) sources[zi] = SourceGlyphOnGrid(outlines);
    for (const std::string &zi : glyphs) EXPECT_EQ(sources.count(zi), 1u) << zi << " has no glyph in the source data";
    for (size_t i = 0; i < expected.size(); i++) {
      if (found[i] || i >= named.size() || named[i] != expected[i]) continue;
      const std::vector<double> cell = PixbufOnGrid(shown[i]);
      const double own = Likeness(cell, sources[expected[i]]);
      std::string nearest;
      double other = -1;
      for (const auto &[zi, glyph] : sources) {
        const double like = zi == expected[i] ? -1 : Likeness(cell, glyph);
        if (like > other) other = like, nearest = zi;
      }
      char line[160];
      snprintf(line, sizeof line, " | its ink: like the source's %s %.2f, its nearest look-alike's (%s) %.2f",
               expected[i].c_str(), own, nearest.c_str(), other);
      readings += line;
      found[i] = own >= kLikenessMin && own - other >= kLikenessLead;
    }
    for (GdkPixbuf *c : shown) g_object_unref(c);
    g_object_unref(rows);
    for (size_t i = 0; i < expected.size(); i++) EXPECT_TRUE(found[i]) << expected[i] << " read as:" << readings;
  }
}

// Chosen last: the font choice stays for the rest of the process.
TEST_F(FullLibraryScreens, MonospacePinyinKeepsLatinTextReadable) { ReadMonospacePinyinLine(); }

}  // namespace
