// SPDX-License-Identifier: GPL-3.0-or-later
// kvfonts: the data library's bitmap fonts, made from installed Debian
// packages at build time (the results are never committed).
//
//   kvfonts --fonts DIR --dict DIR [--unifont HEX] [--hanazono TTF]
//
// Into the dictionary folder (--dict): the HBF font "hbf.kivaro" with its
// bitmap file "unifont16.bin" (16 x 16 glyphs of the CJK blocks from
// unifont's unifont.hex; a code unifont lacks is 32 bytes of 0xFF, which
// the reader takes for missing), each with unifont's licence beside it
// ("hbf.LICENSE", "unifont16.LICENSE").
//
// Into the Fonts folder (--fonts): "cjkxb128.bin" and "cjkxc128.bin", one
// 128 x 128 1-bit glyph (16 bytes a row, most significant bit leftmost,
// 2048 bytes) per code point of CJK Extension B (U+20000..U+2A6D6) and C
// (U+2A700..U+2B734), rasterised with FreeType from the Hanazono Mincho B
// face; a code point the face lacks is left blank.  The face's licence goes
// beside each ("cjkxb128.LICENSE", "cjkxc128.LICENSE").
//
// Each file is written beside its target under a temporary name and renamed
// over it when complete.  Exit status 0, or 1 after a message.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int HBF_SIDE = 16;
constexpr int HBF_GLYPH = HBF_SIDE * HBF_SIDE / 8;
constexpr int EXT_SIDE = 128;
constexpr int EXT_GLYPH = EXT_SIDE * EXT_SIDE / 8;
constexpr char kHbfBitmapName[] = "unifont16.bin";

struct Range {
  uint32_t first, last;
};
// The CJK blocks the HBF font covers: radicals, symbols and punctuation,
// kana, bopomofo, strokes, Extension A, the main block, compatibility
// ideographs, vertical and full-width forms.
const Range kHbfRanges[] = {
    {0x2E80, 0x2FDF}, {0x3000, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF},
};
const Range kExtRanges[] = {{0x20000, 0x2A6D6}, {0x2A700, 0x2B734}};
const char *const kExtNames[] = {"cjkxb128.bin", "cjkxc128.bin"};

bool Fail(const std::string &message) {
  fprintf(stderr, "kvfonts: %s\n", message.c_str());
  return false;
}

// Writes the bytes to path through a temporary file renamed over it.
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::string temp = path + ".part";
  FILE *f = fopen(temp.c_str(), "wb");
  if (!f) return Fail("cannot write " + temp);
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    remove(temp.c_str());
    return Fail("cannot write " + path);
  }
  return true;
}

bool CopyFile(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Fail("cannot read " + from);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return WriteFile(to, bytes);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// unifont.hex lines "CODE:HEX": 32 hex digits for an 8 x 16 glyph, 64 for
// 16 x 16.  Narrow glyphs go in the left half.
bool ReadUnifont(const std::string &path, std::map<uint32_t, std::vector<uint8_t>> *glyphs) {
  std::ifstream in(path);
  if (!in) return Fail("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    uint32_t code = static_cast<uint32_t>(strtoul(line.substr(0, colon).c_str(), nullptr, 16));
    std::string hex = line.substr(colon + 1);
    while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
    if (hex.size() != 32 && hex.size() != 64) continue;
    int rowBytes = static_cast<int>(hex.size()) / 32;
    std::vector<uint8_t> glyph(HBF_GLYPH, 0);
    bool bad = false;
    for (int row = 0; row < HBF_SIDE; row++) {
      for (int b = 0; b < rowBytes; b++) {
        size_t at = static_cast<size_t>((row * rowBytes + b) * 2);
        int hi = HexDigit(hex[at]), lo = HexDigit(hex[at + 1]);
        if (hi < 0 || lo < 0) bad = true;
        glyph[static_cast<size_t>(row * 2 + b)] = static_cast<uint8_t>(hi * 16 + lo);
      }
    }
    if (!bad) (*glyphs)[code] = glyph;
  }
  return true;
}

bool MakeHbf(const std::string &dict, const std::string &hex) {
  std::map<uint32_t, std::vector<uint8_t>> glyphs;
  if (!ReadUnifont(hex, &glyphs)) return false;
  std::vector<uint8_t> bitmaps;
  std::string header = "HBF_START_FONT 1.1\n"
                       "HBF_BITMAP_BOUNDING_BOX 16 16 0 -2\n"
                       "HBF_START_CODE_RANGES " + std::to_string(std::size(kHbfRanges)) + "\n";
  for (const Range &r : kHbfRanges) {
    char line[100];
    snprintf(line, sizeof line, "HBF_CODE_RANGE 0x%04X-0x%04X %s %zu\n", r.first, r.last, kHbfBitmapName,
             bitmaps.size());
    header += line;
    for (uint32_t c = r.first; c <= r.last; c++) {
      auto it = glyphs.find(c);
      if (it == glyphs.end()) bitmaps.insert(bitmaps.end(), HBF_GLYPH, 0xFF);
      else bitmaps.insert(bitmaps.end(), it->second.begin(), it->second.end());
    }
  }
  header += "HBF_END_FONT\n";
  return WriteFile(dict + "/" + kHbfBitmapName, bitmaps) &&
         WriteFile(dict + "/hbf.kivaro", std::vector<uint8_t>(header.begin(), header.end()));
}

bool MakeExtBitmaps(const std::string &fonts, const std::string &face) {
  FT_Library library;
  FT_Face ft;
  if (FT_Init_FreeType(&library)) return Fail("FreeType cannot start");
  if (FT_New_Face(library, face.c_str(), 0, &ft)) return Fail("cannot open " + face);
  FT_Set_Pixel_Sizes(ft, 0, EXT_SIDE);
  // The ideographic em box: 88% of it above the baseline, 12% below, so the
  // square holds the em box exactly.
  int baseline = EXT_SIDE * 88 / 100;
  bool ok = true;
  for (size_t f = 0; f < std::size(kExtRanges) && ok; f++) {
    const Range &r = kExtRanges[f];
    std::vector<uint8_t> out(static_cast<size_t>(r.last - r.first + 1) * EXT_GLYPH, 0);
    for (uint32_t c = r.first; c <= r.last; c++) {
      FT_UInt index = FT_Get_Char_Index(ft, c);
      if (!index || FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
      const FT_Bitmap &b = ft->glyph->bitmap;
      uint8_t *glyph = out.data() + static_cast<size_t>(c - r.first) * EXT_GLYPH;
      int left = ft->glyph->bitmap_left, top = baseline - ft->glyph->bitmap_top;
      for (unsigned y = 0; y < b.rows; y++) {
        int ty = top + static_cast<int>(y);
        if (ty < 0 || ty >= EXT_SIDE) continue;
        const uint8_t *row = b.buffer + static_cast<long>(y) * b.pitch;
        for (unsigned x = 0; x < b.width; x++) {
          int tx = left + static_cast<int>(x);
          if (tx < 0 || tx >= EXT_SIDE || !(row[x / 8] & (0x80 >> (x % 8)))) continue;
          glyph[ty * (EXT_SIDE / 8) + tx / 8] |= static_cast<uint8_t>(0x80 >> (tx % 8));
        }
      }
    }
    ok = WriteFile(fonts + "/" + kExtNames[f], out);
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  std::string fonts, dict, hex = "/usr/share/unifont/unifont.hex",
                           hanazono = "/usr/share/fonts/truetype/hanazono/HanaMinB.ttf";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--fonts") fonts = argv[i + 1];
    else if (option == "--dict") dict = argv[i + 1];
    else if (option == "--unifont") hex = argv[i + 1];
    else if (option == "--hanazono") hanazono = argv[i + 1];
    else return Fail("unknown option " + option), 1;
  }
  if (fonts.empty() || dict.empty()) {
    fprintf(stderr, "usage: kvfonts --fonts DIR --dict DIR [--unifont HEX] [--hanazono TTF]\n");
    return 1;
  }
  // Each file drawn from a face has the face's licence beside it, under its
  // own name ending in ".LICENSE".
  const std::string unifontLicence = "/usr/share/doc/unifont/copyright",
                    hanazonoLicence = "/usr/share/doc/fonts-hanazono/copyright";
  bool ok = MakeHbf(dict, hex) && CopyFile(unifontLicence, dict + "/hbf.LICENSE") &&
            CopyFile(unifontLicence, dict + "/unifont16.LICENSE") && MakeExtBitmaps(fonts, hanazono);
  for (const char *name : kExtNames) {
    std::string stem(name);
    ok = ok && CopyFile(hanazonoLicence, fonts + "/" + stem.substr(0, stem.rfind('.')) + ".LICENSE");
  }
  return ok ? 0 : 1;
}
