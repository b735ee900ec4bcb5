// SPDX-License-Identifier: GPL-3.0-or-later
// A private data library whose Fonts folder holds the faces the program
// ships, taken from the installed Debian packages (fonts-sil-gentiumplus,
// fonts-arphic-uming; scripts/setup.sh installs them), and a Disco that
// draws into a white image surface.  Every font setting, face, the glyph
// cache and the bitmap fonts start afresh for each case.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "strokes/ch_bincdl.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_hbf.h"

inline constexpr char kInstalledGentium[] = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
inline constexpr char kInstalledUming[] = "/usr/share/fonts/truetype/arphic/uming.ttc";

// Loads the installed faces as the pinyin and hanzi fonts with hanzi from
// the FreeType file (no data library needed); FontFileResetForTest undoes it.
inline void LoadInstalledFaces() {
  FontFileResetForTest();
  ASSERT_EQ(FontLoadPY(kInstalledGentium), KV_OK);
  ASSERT_EQ(FontLoadHZ(kInstalledUming), KV_OK);
  FontSetNameHZ(kInstalledUming);
  FontSetSettingHZ("f");
}

class FontLibrary {
 public:
  // Makes the library (K4DB and an empty Fonts folder) and points the core
  // at it; `tag` keeps parallel cases apart.
  void Make(const std::string &tag) {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    OptResetFlagsForTest();
    FontFileResetForTest();
    FontResetForTest();
    HbfResetForTest();
    lib_ = std::filesystem::path(::testing::TempDir()) / ("font_" + std::to_string(getpid()) + "_" + tag);
    std::filesystem::remove_all(lib_);
    std::filesystem::create_directories(lib_ / "K4DB");
    std::filesystem::create_directories(lib_ / "Fonts");
    HeadlessSetTushuguan(lib_.string());
    // No system faces either: the library's Fonts folder alone decides.
    FontSetSystemFontFolderForTest((lib_ / "system-fonts/").c_str());
    setenv("XDG_STATE_HOME", (lib_ / "state").c_str(), 1);
    InitializePath("/nonexistent/app/");
  }
  void Drop() {
    FontFileResetForTest();
    FontSetSystemFontFolderForTest(nullptr);
    FontResetForTest();
    HbfResetForTest();
    BinCdlSetStore(nullptr);
    ErrResetForTest();
    PathResetForTest();
    std::filesystem::remove_all(lib_);
  }
  // The shipped faces under the names the program looks for.
  void InstallFaces() {
    std::filesystem::create_directories(lib_ / "Fonts" / "GentiumPlus-1.502");
    std::filesystem::create_symlink(kInstalledGentium, lib_ / "Fonts" / kFontDefaultPinyin);
    std::filesystem::create_symlink(kInstalledUming, lib_ / "Fonts" / kFontDefaultHanzi);
  }
  // InstallFaces, the launch-time load, and hanzi from the FreeType file.
  void LoadShippedFaces() {
    InstallFaces();
    FontLoadStroked();
    FontSetSettingHZ("f");
  }
  std::filesystem::path Dict(const std::string &name) const { return lib_ / "K4DB" / name; }
  // A file of the program's state folder (the error log).
  std::filesystem::path State(const std::string &name) const { return lib_ / "state" / "kivaro" / name; }
  std::filesystem::path Fonts(const std::string &name) const { return lib_ / "Fonts" / name; }
  std::filesystem::path lib_;
};

// A Disco at a row height over a white RGB surface.
class Canvas {
 public:
  Canvas(int width, int height, int rowhi) : width_(width), height_(height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    colors_ = *ColorGetNormal();
    disco_ = DiscoNew(&colors_, rowhi);
    DiscoBeginDraw(disco_, cr_, nullptr);
  }
  ~Canvas() {
    DiscoEndDraw(disco_);
    DiscoFree(disco_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Disco *disco() { return disco_; }
  // 1 where the pixel is darker than mid grey.
  bool Ink(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    cairo_surface_flush(surface_);
    const uint8_t *row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    uint32_t pixel = reinterpret_cast<const uint32_t *>(row)[x];
    return ((pixel >> 8) & 0xFF) < 128;
  }
  // The inked pixels as a picture of '#' and '.', one row a line.
  std::string Picture() {
    std::string s;
    for (int y = 0; y < height_; y++) {
      for (int x = 0; x < width_; x++) s += Ink(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  // Writes the picture as a PNG file.
  bool WritePng(const std::string &path) {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
  }
  long InkCount() {
    long n = 0;
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) n += Ink(x, y);
    return n;
  }

 private:
  int width_, height_;
  cairo_surface_t *surface_;
  cairo_t *cr_;
  KVColorPair colors_{};
  Disco *disco_;
};
