// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures: the readers on pictures the test writes itself (BMP and PCX by
// hand, JPEG through libjpeg), a catalogue made with the index and record
// writers, the cache, and drawing slices into image surfaces.
#include "windows/ch_picture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/ch_color.h"
#include "documents/ch_open.h"
#include "documents/tests/documents_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace fs = std::filesystem;

namespace {

using Ink = std::function<bool(int x, int y)>;

// Appends the low byte first whatever the host's byte order, so 0x1234 gives 34 12. Bits above the
// sixteenth are masked away.
void Le16(std::string *s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Built from two Le16 calls, low half first, so 0x12345678 gives 78 56 34 12.
void Le32(std::string *s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

// A 1-bit BMP: 0 bits are ink, rows bottom-up, padded to 4 bytes.
std::string Bmp(int width, int height, const Ink &ink, uint32_t compression = 0) {
  // Rounds the row up to whole groups of 32 bits: a width of 40 gives 71 / 32 = 2 groups, so 8
  // bytes.
  int rowBytes = (width + 31) / 32 * 4;
  std::string s = "BM";
  // The 62 bytes before the pixels are the 14-byte file header, the 40-byte info header and two
  // 4-byte palette entries. The same 62 is written again below as the offset of the pixels.
  Le32(&s, 62 + rowBytes * height);
  Le32(&s, 0);
  Le32(&s, 62);
  Le32(&s, 40);
  Le32(&s, static_cast<uint32_t>(width));
  // A positive height means that the rows are stored bottom-up, which is why the loop below runs
  // from the last row to the first.
  Le32(&s, static_cast<uint32_t>(height));
  Le16(&s, 1);
  Le16(&s, 1);
  Le32(&s, compression);
  // 34 bytes are written by now, so 28 zero bytes follow. Both palette entries come out black,
  // which leaves the bit values alone to tell ink from paper.
  s.resize(62, '\0');  // rest of the info header and the two-colour palette
  for (int y = height - 1; y >= 0; y--) {
    // The row starts as all ones, so blank pixels and the pad bits need no further work. Ink
    // clears a bit, with the leftmost pixel in the top bit: x = 10 clears 0x20 in byte 1.
    std::string row(rowBytes, '\xFF');
    for (int x = 0; x < width; x++)
      if (ink(x, y)) row[x / 8] = static_cast<char>(row[x / 8] & ~(0x80 >> (x % 8)));
    s += row;
  }
  return s;
}

// A 1-bit PCX, run-length coded (1 bits are ink).
std::string Pcx(int width, int height, const Ink &ink, int bitsPerPixel = 1) {
  // PCX rows take an even number of bytes: a width of 37 gives 52 / 16 = 3 pairs, so 6 bytes.
  int rowBytes = ((width + 15) / 16) * 2;
  std::string s(128, '\0');
  s[0] = 10;
  s[1] = 5;
  s[2] = 1;
  s[3] = static_cast<char>(bitsPerPixel);
  std::string t;
  Le16(&t, 0);
  Le16(&t, 0);
  // The header holds the last column and row, not the size, so a width of 37 is written as 36.
  Le16(&t, width - 1);
  Le16(&t, height - 1);
  // Exactly eight bytes replace eight, so the header keeps its 128 bytes and the fields after it
  // stay at their offsets.
  s.replace(4, 8, t);
  s[65] = 1;
  t.clear();
  Le16(&t, rowBytes);
  s.replace(66, 2, t);
  for (int y = 0; y < height; y++) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < width; x++)
      if (ink(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    // Runs are coded row by row and never cross into the next row. A run stops at 63 because the
    // count has only the low six bits of its byte. The index moves on by the whole run.
    for (size_t i = 0; i < row.size();) {
      size_t n = 1;
      while (i + n < row.size() && row[i + n] == row[i] && n < 63) n++;
      // A byte with its two top bits set would be read back as a count, so even a single one is
      // written as a run of one: F8 becomes C1 F8, while a lone 0F stays as it is. Four FF bytes
      // become C4 FF.
      if (n > 1 || (row[i] & 0xC0) == 0xC0) s += static_cast<char>(0xC0 | n);
      s += row[i];
      i += n;
    }
  }
  return s;
}

// A JPEG through libjpeg: colour (r, g, b of each pixel) or grey.
std::string Jpeg(int width, int height, bool colour,
                 const std::function<void(int, int, uint8_t *)> &pixel) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error, so no failure is returned from
  // here.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  // A null buffer with size zero makes libjpeg allocate the memory itself and enlarge it as
  // needed. It then belongs to this function, which frees it at the end.
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  // The component count and colour space must be set before jpeg_set_defaults, which chooses the
  // file's colour space and sampling from them.
  c.input_components = colour ? 3 : 1;
  c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  // High quality keeps flat colours within a few steps of what was put in, which is why the tests
  // compare with a small tolerance instead of exactly.
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(width * c.input_components);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own, and the
  // callback gets that number as its y.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; x++) pixel(x, c.next_scanline, row.data() + x * c.input_components);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Finishing writes out the last data and sets the final pointer and size, so neither may be read
  // before this call.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char *>(out), size);
  free(out);
  return bytes;
}

// A flat picture, so that any pixel can be checked against the same values, 220, 20 and 30, even
// after scaling or turning.
std::string Red(int w, int h) {
  return Jpeg(w, h, true, [](int, int, uint8_t *p) { p[0] = 220, p[1] = 20, p[2] = 30; });
}

// Gives each case an empty picture cache and an empty list of reports, with a picture library
// inside the case's own folder. Canvas adds a Disco and its surface at the same index of two
// vectors; DrawRow and Pixel find the surface through that index, and TearDown frees both.
class PictureTest : public DocsTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp is called, so that the value is already there when it runs.
    withTables_ = false;
    DocsTest::SetUp();
    // The cache outlives a single case and remembers failures as well as pictures, so an entry
    // left by an earlier case could hide a load or a report.
    FreePictureCache();
    PictureInstallActions();  // as start-up installs every window kind's filler
    fs::create_directories(lib_ / "Pictures");
    // Fetching the reports also empties them. Many cases expect an exact number, so whatever
    // set-up produced is dropped here.
    ShowReports();
  }
  void TearDown() override {
    FreePictureCache();
    for (Disco *d : discos_) DiscoFree(d);
    // Each cairo_t made on a surface is destroyed by the code that made it, so this gives back the
    // last reference, the one Canvas received.
    for (cairo_surface_t *s : surfaces_) cairo_surface_destroy(s);
    DocsTest::TearDown();
  }
  // The name may contain a subfolder, as in Toolbar/tile.jpg, but that folder must have been
  // created first.
  void Picture(const std::string &name, const std::string &bytes) {
    WriteBytes(lib_ / "Pictures" / name, bytes);
  }
  // A document of its own folder (dir_/doc), open in a window: pictures are
  // looked for beside it before the library's.
  Wenjian *OpenDocumentInItsFolder() {
    QiangNew();
    fs::create_directories(dir_ / "doc");
    WriteBytes(dir_ / "doc" / "doc.kivaro", "x\n");
    return OpenFileFromOs(nullptr, (dir_ / "doc" / "doc.kivaro").c_str());
  }
  // A Disco of the row height and text width drawing into a white image.
  Disco *Canvas(int rowHeight, int textWidth, int width = 400, int height = 200) {
    // The Disco keeps a pointer to its pair: it lives as long as the Disco.
    colors_.push_back({0x000000, 0xFFFFFF});
    // A deque does not move its elements on push_back, so pointers given to earlier Discos stay
    // valid. A vector could reallocate and leave them dangling.
    Disco *d = DiscoNew(&colors_.back(), rowHeight);
    // The text width is the limit to which pictures are fitted. It is independent of the surface's
    // width and may exceed it.
    DiscoSetTextX(d, 0, textWidth);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(s);
    // A new image surface is all zero, which would read as black ink everywhere, so it is painted
    // white first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The two pushes belong together: IndexOf relies on a Disco and its surface having the same
    // position.
    discos_.push_back(d);
    surfaces_.push_back(s);
    return d;
  }
  // Draws one text row at height y. The surface keeps its content between calls, so several rows
  // can be drawn one after another. The cairo context is destroyed only after DiscoEndDraw, since
  // the Disco uses it until then.
  void DrawRow(Disco *d, const std::string &tag, int width, double y = 0) {
    cairo_t *cr = cairo_create(surfaces_[IndexOf(d)]);
    DiscoBeginDraw(d, cr, nullptr);
    DiscoMoveTo(d, 0, y);
    DrawPictureRow(d, nullptr, tag.c_str(), width);
    DiscoEndDraw(d);
    cairo_destroy(cr);
  }
  // Cairo must be flushed before its memory is read directly. Rows are found by the stride, which
  // may be larger than four bytes times the width. The top byte of an RGB24 pixel is undefined, so
  // it is masked off and the result is 0xRRGGBB.
  uint32_t Pixel(Disco *d, int x, int y) {
    cairo_surface_t *s = surfaces_[IndexOf(d)];
    cairo_surface_flush(s);
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return p & 0xFFFFFF;
  }
  // The Disco must come from Canvas. Any other gives the size of the vector, which is past the end
  // of surfaces_.
  size_t IndexOf(Disco *d) { return std::find(discos_.begin(), discos_.end(), d) - discos_.begin(); }
  // Counts the reports that contain the text, not how often it occurs within one.
  static int Count(const std::vector<std::string> &reports, const std::string &text) {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), [&](const std::string &r) {
      return r.find(text) != std::string::npos;
    }));
  }
  // A catalogue of items (file name, bytes) in the dictionary folder.
  void Catalogue(const std::vector<std::pair<std::string, std::string>> &items) {
    // The ASSERT macros return from this helper only, so after a failure the calling test goes on
    // with an incomplete catalogue.
    TreeInitialize();
    TreeHandle *tree = TreeCreateDefault((lib_ / "K4DB" / "pictures.kivarotree").c_str());
    ASSERT_NE(tree, nullptr);
    FILE *f = fopen((lib_ / "K4DB" / "pictures.kivarodb").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    for (const auto &[name, bytes] : items) {
      // Taken before the length is written, so the offset stored in the tree points at the start
      // of the whole record, length included.
      long offset = ftell(f);
      // The length covers the mark byte, the name with its closing zero, the four size bytes and
      // the content. For plain.txt with 9 bytes of text that is 1 + 9 + 1 + 4 + 9 = 24.
      ASSERT_EQ(DbRecWriteLength(f, static_cast<long>(1 + name.size() + 1 + 4 + bytes.size())), KV_OK);
      fputc(DB_REC_MARK | DB_REC_VALID, f);
      fwrite(name.c_str(), 1, name.size() + 1, f);
      uint32_t n = static_cast<uint32_t>(bytes.size());
      // The content size is written with the high byte first, unlike the little-endian fields of
      // the picture files above.
      uint8_t be[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
      fwrite(be, 1, 4, f);
      fwrite(bytes.data(), 1, bytes.size(), f);
      unsigned char key[TREE_KEY_MAX];
      // The record keeps the plain file name, while the tree is searched by the encoded key. Using
      // the library's own key function keeps the two in step.
      size_t length = PictureCatalogueKey(name.c_str(), key, sizeof key);
      ASSERT_GT(length, 0u);
      ASSERT_EQ(TreeInsert(tree, key, static_cast<int>(length), static_cast<uint32_t>(offset), 1), 1);
    }
    // Closing flushes the buffered records, which must be in the file before a test looks one up.
    fclose(f);
    TreeClose(tree);
  }
  std::vector<Disco *> discos_;
  std::vector<cairo_surface_t *> surfaces_;
  std::deque<KVColorPair> colors_;
};

// ---- references and types -------------------------------------------------------------------

TEST_F(PictureTest, RowValuesOutsideTheirCountMeanSliceOneOfOne) {
  // Rows in a tag count from 1 and slices from 0, so 3/8 is slice 2 of 8 and 8/8 is slice 7. Zero,
  // a row above the count, text that is no number and a missing attribute all fall back to slice 0
  // of 1.
  struct Case {
    const char *tag;
    int slice, n;
  } cases[] = {
      {"<img row='3/8' src='a.bmp'>", 2, 8}, {"<img row='9/8' src='a.bmp'>", 0, 1},
      {"<img row='0/8' src='a.bmp'>", 0, 1}, {"<img src='a.bmp'>", 0, 1},
      {"<img row='x' src='a.bmp'>", 0, 1},   {"<img row='8/8' src='a.bmp'>", 7, 8},
  };
  for (const Case &c : cases) {
    // Neither start value is a valid result, so an output that was left unset is noticed.
    int slice = -1, n = -1;
    char name[PICTURE_NAME_MAX];
    ASSERT_EQ(ParsePictureRef(c.tag, &slice, &n, name, sizeof name), KV_OK) << c.tag;
    EXPECT_EQ(slice, c.slice) << c.tag;
    EXPECT_EQ(n, c.n) << c.tag;
    EXPECT_STREQ(name, "a.bmp");
  }
  // Eight bytes cannot hold the ten characters of longer.bmp, and the name is refused instead of
  // cut short. The null pointers show that a caller may leave out slice and count.
  char name[8];
  EXPECT_EQ(ParsePictureRef("<img src=''>", nullptr, nullptr, name, sizeof name), KV_NOT_OK);
  EXPECT_EQ(ParsePictureRef("img src='a.bmp'", nullptr, nullptr, name, sizeof name), KV_NOT_OK);
  EXPECT_EQ(ParsePictureRef("<img src='longer.bmp'>", nullptr, nullptr, name, sizeof name), KV_NOT_OK);
}

// Extensions are matched without regard to case. An unknown one gives -1, and no extension at all
// gives 0. The file a.jpeg holds a valid JPEG, so its load fails because of the name alone, and
// without a report.
TEST_F(PictureTest, JpegExtensionIsNoPicture) {
  EXPECT_EQ(PictureTypeFromExt("a.JPG"), 'J');
  EXPECT_EQ(PictureTypeFromExt("a.pcc"), 'P');
  EXPECT_EQ(PictureTypeFromExt("a.Bmp"), 'B');
  EXPECT_EQ(PictureTypeFromExt("a.jpeg"), -1);
  EXPECT_EQ(PictureTypeFromExt("kivaro"), 0);
  Picture("a.jpeg", Red(8, 8));
  EXPECT_EQ(LoadPicture("a.jpeg", 1, nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(ShowReports().empty());
}

// ---- readers ----------------------------------------------------------------------------------

TEST_F(PictureTest, OneBitBmpFortyWideHasSixByteRowsInMemoryAndEightInTheFile) {
  // Inking column 39 in every row checks the last real pixel, right next to the padding.
  Ink diagonal = [](int x, int y) { return x == y || x == 39; };
  std::string bmp = Bmp(40, 12, diagonal);
  EXPECT_EQ(bmp.size(), 62u + 8 * 12);
  Picture("d.bmp", bmp);
  PictureCacheEntry *e = LoadPicture("d.bmp", 1, nullptr, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, 'B');
  // In memory rows are padded to 16 bits, so 40 pixels take 48 bits or 6 bytes, against 8 in the
  // file.
  EXPECT_EQ(e->rowBytes, 6);
  EXPECT_EQ(e->width, 40);
  EXPECT_EQ(e->height, 12);
  // The bitmap only borrows the cache entry's bits and must not free them. The loop runs to x = 47
  // so that the pad bits are checked too: they must be clear, although the file has them set.
  KVBitmap b = {e->bits, static_cast<int32_t>(e->rowBytes), e->width, e->height};
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 48; x++) ASSERT_EQ(KVBitmapTestPixel(&b, x, y), x < 40 && diagonal(x, y)) << x << "," << y;
}

TEST_F(PictureTest, PcxRunsDecodeToTheSameBitsAsTheBmp) {
  // Row 0 is all ink and packs as C4 FF C1 F8 00: a long run, a single byte that needs a count,
  // and a plain byte. The other rows mix shorter patterns.
  Ink ink = [](int x, int y) { return (x / 4 + y) % 3 == 0 || y == 0; };
  Picture("p.pcx", Pcx(37, 9, ink));
  PictureCacheEntry *e = LoadPicture("p.pcx", 1, nullptr, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, 'P');
  EXPECT_EQ(e->rowBytes, 6);
  KVBitmap b = {e->bits, static_cast<int32_t>(e->rowBytes), e->width, e->height};
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 48; x++) ASSERT_EQ(KVBitmapTestPixel(&b, x, y), x < 37 && ink(x, y)) << x << "," << y;
}

TEST_F(PictureTest, TwoBitPcxAndCompressedBmpAreBadPictures) {
  // The pictures have no ink and are well formed apart from one field each: two bits per pixel in
  // the PCX, a compression value of 1 in the BMP.
  Ink none = [](int, int) { return false; };
  Picture("two.pcx", Pcx(16, 4, none, 2));
  Picture("rle.bmp", Bmp(16, 4, none, 1));
  for (const char *name : {"two.pcx", "rle.bmp"}) {
    EXPECT_EQ(LoadPicture(name, 1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(LoadPicture(name, 1, nullptr, nullptr, 0), nullptr);  // remembered: no second report
    std::vector<std::string> reports = ShowReports();
    EXPECT_EQ(Count(reports, std::string("Bad picture: ") + name + " ("), 1) << name;
    EXPECT_EQ(reports.size(), 1u) << name;
  }
}

// Malformed headers never reach a buffer: each is refused with one report
// (the sanitizer build shows there is no access outside a buffer).
TEST_F(PictureTest, MalformedHeadersAreRefusedBeforeAnyAllocation) {
  Ink none = [](int, int) { return false; };
  // Works on a copy and writes the value low byte first, so calls can be nested to change several
  // fields. The offset plus the byte count must lie within the string.
  auto patch = [](std::string s, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
  };
  std::string bmp = Bmp(40, 12, none), pcx = Pcx(40, 12, none);
  // In the BMP, offset 10 is the start of the pixels, 18 the width and 22 the height. In the PCX,
  // 4 is the first column, 8 and 10 the last column and row, and 66 the bytes per row. A row of 40
  // pixels needs 5 bytes, so 4 is too few; a first column of 50 lies beyond the last, 39. With a
  // width of 0x7FFFFFFF a 32-bit sum such as width + 31 would overflow.
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"zero-wide.bmp", patch(bmp, 18, 0, 4)},
      {"negative-high.bmp", patch(bmp, 22, static_cast<uint32_t>(-12), 4)},
      {"huge.bmp", patch(patch(bmp, 18, 0x7FFFFFFF, 4), 22, 0x7FFFFFFF, 4)},
      {"offset-past-end.bmp", patch(bmp, 10, 100000, 4)},
      {"truncated.bmp", bmp.substr(0, bmp.size() - 5)},
      {"short-header.bmp", bmp.substr(0, 20)},
      {"row-bytes-zero.pcx", patch(pcx, 66, 0, 2)},
      {"row-bytes-small.pcx", patch(pcx, 66, 4, 2)},
      {"max-below-min.pcx", patch(pcx, 4, 50, 2)},
      {"huge.pcx", patch(patch(patch(pcx, 8, 0xFFFF, 2), 10, 0xFFFF, 2), 66, 0xFFFF, 2)},
      {"truncated.pcx", pcx.substr(0, 130)},
      {"short-header.pcx", pcx.substr(0, 100)},
      {"garbage.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 11)},
      {"truncated-header.jpg", Red(16, 16).substr(0, 40)},
  };
  for (const Case &c : cases) {
    Picture(c.name, c.bytes);
    EXPECT_EQ(LoadPicture(c.name, 1, nullptr, nullptr, 0), nullptr) << c.name;
    std::vector<std::string> reports = ShowReports();
    // Stops the test unless there is exactly one report, which also makes the use of reports[0]
    // below valid.
    ASSERT_EQ(reports.size(), 1u) << c.name;
    // The JPEG library's own message stands for its failures.
    EXPECT_TRUE(Count(reports, std::string("Bad picture: ") + c.name) == 1 || Count(reports, "JPEG") == 1)
        << c.name << ": " << reports[0];
  }
}

TEST_F(PictureTest, ColourJpegHasFourBytePixelsAndGreyOneByte) {
  Picture("red.jpg", Red(10, 6));
  Picture("grey.jpg", Jpeg(10, 6, false, [](int, int, uint8_t *p) { *p = 64; }));
  PictureCacheEntry *red = LoadPicture("red.jpg", 1, nullptr, nullptr, 0);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->color, 1);
  // Ten pixels of four bytes each. The first byte of a pixel is zero, followed by red, green and
  // blue.
  EXPECT_EQ(red->rowBytes, 40);
  EXPECT_EQ(red->bits[0], 0);
  EXPECT_NEAR(red->bits[1], 220, 6);
  EXPECT_NEAR(red->bits[2], 20, 6);
  EXPECT_NEAR(red->bits[3], 30, 6);
  PictureCacheEntry *grey = LoadPicture("grey.jpg", 1, nullptr, nullptr, 0);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->color, 0);
  EXPECT_EQ(grey->rowBytes, 10);
  // Grey is stored as an amount of ink, the reverse of brightness: 255 - 64 = 191.
  EXPECT_NEAR(grey->bits[0], 255 - 64, 4);  // dark grey: much ink

  // Turned by a quarter on request: the width becomes the height.
  PictureCacheEntry *turned = LoadPicture("red.jpg", 1, nullptr, nullptr, 1);
  // The same file is already cached unturned, so the request to turn must be part of what
  // distinguishes entries. Six pixels of four bytes give rows of 24.
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->rotated, 1);
  EXPECT_EQ(turned->width, 6);
  EXPECT_EQ(turned->height, 10);
  EXPECT_EQ(turned->rowBytes, 24);
  // The request to turn has no effect on a grey picture.
  EXPECT_EQ(LoadPicture("grey.jpg", 1, nullptr, nullptr, 1)->rotated, 0);
}

TEST_F(PictureTest, JpegIsScaledToItsSlicesAndNeverPastTheText) {
  Picture("wide.jpg", Red(200, 50));
  // Two slices of 10 rows ask for a height of 20. The 200 x 50 picture then becomes 80 wide, well
  // within the text width of 1000.
  Disco *d = Canvas(10, 1000);
  PictureCacheEntry *e = LoadPicture("wide.jpg", 2, d, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->height, 20);
  EXPECT_EQ(e->width, 80);
  Disco *narrow = Canvas(10, 40);
  // Name, slices and row height are the same as before and only the text width differs, so the
  // 80-wide entry must not be returned here.
  e = LoadPicture("wide.jpg", 2, narrow, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 40);
  EXPECT_EQ(e->height, 20);
  // 40 x 10 centred in 20 rows: blank (white) rows above and below.
  EXPECT_EQ(e->bits[1], 0xFF);
  // The picture fills rows 5 to 14, so row 10 lies inside it. Index 1 of the row is the red value
  // of its first pixel.
  EXPECT_NEAR(e->bits[10 * e->rowBytes + 1], 220, 6);
}

// ---- drawing -----------------------------------------------------------------------------------

TEST_F(PictureTest, RowThreeOfEightDrawsTheThirdSlice) {
  // 8 slices of 10 rows; slice k (from 0) is inked in columns 5k..5k+4 only.
  Picture("bands.bmp", Bmp(48, 80, [](int x, int y) { return x / 5 == y / 10; }));
  // Eight rows of 10 match the picture's height of 80, so nothing is scaled and each column can be
  // compared exactly.
  Disco *d = Canvas(10, 300);
  DrawRow(d, "<img row='3/8' src='bands.bmp'>", 48);
  // Row 3 of 8 is slice 2, picture rows 20 to 29, which are inked in columns 10 to 14 only.
  for (int x = 0; x < 48; x++) EXPECT_EQ(Pixel(d, x, 5), x / 5 == 2 ? 0x000000u : 0xFFFFFFu) << x;

  // 9/8 is slice 1 of 1: the whole picture in one row, every band shrunk into it.
  Disco *one = Canvas(10, 300);
  DrawRow(one, "<img row='9/8' src='bands.bmp'>", 48);
  int inked = 0;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 48; x++) inked += Pixel(one, x, y) == 0;
  // Only the presence of ink is checked, since how much of the thin bands survives depends on the
  // scaling.
  EXPECT_GT(inked, 0);
  PictureCacheEntry *e = LoadPicture("bands.bmp", 1, one, nullptr, 0);
  ASSERT_NE(e, nullptr);
  // One slice at row height 10 shrinks 80 to 10, and 48 to 6 in the same proportion.
  EXPECT_EQ(e->height, 10);
  EXPECT_EQ(e->width, 6);
}

TEST_F(PictureTest, PictureWiderThanTheTextIsFittedAndCentredInItsRows) {
  Picture("wide.bmp", Bmp(200, 20, [](int, int) { return true; }));
  // Four rows of 10 would make the picture 400 wide, but the text allows 100. It is therefore
  // scaled to 100 x 10 and centred in the 40 rows, leaving 15 blank rows on each side, so ink lies
  // in rows 15 to 24.
  Disco *d = Canvas(10, 100);
  PictureCacheEntry *e = LoadPicture("wide.bmp", 4, d, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 100);
  EXPECT_EQ(e->height, 40);
  KVBitmap b = {e->bits, static_cast<int32_t>(e->rowBytes), e->width, e->height};
  for (int y = 0; y < 40; y++) EXPECT_EQ(KVBitmapTestPixel(&b, 50, y), y >= 15 && y < 25) << y;
  // Column 100 is the first past the picture's width and lies in the padding of the row.
  for (int y = 0; y < 40; y++) EXPECT_EQ(KVBitmapTestPixel(&b, 100, y), 0) << "pad bits clear";
  EXPECT_DOUBLE_EQ(PictureTagWidth(d, nullptr, "<img row='1/4' src='wide.bmp'>"), 100);
}

TEST_F(PictureTest, MissingPictureGivesABarInEachRowAndOneReport) {
  // Eight rows of 20 take 160 of the canvas's 200 lines, so each tag is drawn into a strip of its
  // own.
  Disco *d = Canvas(20, 300);
  for (int row = 1; row <= 8; row++) {
    std::string tag = "<img row='" + std::to_string(row) + "/8' src='gone.bmp'>";
    EXPECT_DOUBLE_EQ(PictureTagWidth(d, nullptr, tag.c_str()), PICTURE_MISSING_WIDTH);
    DrawRow(d, tag, 50, 20.0 * (row - 1));
  }
  for (int row = 0; row < 8; row++) {
    int inked = 0;
    // The row's top pixel serves as the background, so the check does not depend on its colour.
    // Exactly one differing pixel in column 20 means one line, one pixel thick.
    uint32_t background = Pixel(d, 20, 20 * row);
    for (int y = 20 * row; y < 20 * row + 20; y++) inked += Pixel(d, 20, y) != background;
    EXPECT_EQ(inked, 1) << "one bar line in row " << row;
  }
  std::vector<std::string> reports = ShowReports();
  EXPECT_EQ(Count(reports, "Not found: gone.bmp"), 1);
  // Every row asks for the width and then draws, yet all those attempts together leave a single
  // report.
  EXPECT_EQ(reports.size(), 1u);
  // Names of the two quiet characters fail without a report.
  EXPECT_EQ(LoadPicture("\xE7\x95\x90.bmp", 1, d, nullptr, 0), nullptr);
  EXPECT_TRUE(ShowReports().empty());
}

// Two missing pictures in one text: each reported once, however often the
// rows are laid out again after the reports are acknowledged.
TEST_F(PictureTest, TwoMissingPicturesAreReportedOnceEach) {
  Wenjian *doc = OpenDocumentInItsFolder();
  ASSERT_NE(doc, nullptr);
  Disco *d = Canvas(20, 300);
  int first = 0, second = 0;
  // The two names alternate, so a memory of only the latest failure would be overwritten each time
  // and would report both in every round.
  for (int layout = 0; layout < 5; layout++)
    for (const char *tag : {"<img src='missing.jpg'>", "<img src='gone.jpg'>"}) {
      EXPECT_DOUBLE_EQ(PictureTagWidth(d, doc, tag), PICTURE_MISSING_WIDTH);
      std::vector<std::string> reports = ShowReports();  // each acknowledged at once
      first += Count(reports, "Not found: missing.jpg");
      second += Count(reports, "Not found: gone.jpg");
    }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

// A picture that could not be loaded is not tried (nor reported) again
// while its file stays as it was; once a good file is put in its place,
// the next layout of the text loads it, whether it was missing or bad and
// whether it lies beside the document or in the picture library.
TEST_F(PictureTest, APictureFailedOnceIsLoadedOnceAGoodFileIsPutInItsPlace) {
  Wenjian *doc = OpenDocumentInItsFolder();
  ASSERT_NE(doc, nullptr);
  // At row height 20 this picture needs no scaling, so a width of 24 shows that the file itself
  // was loaded.
  const std::string good = Bmp(24, 20, [](int, int) { return true; });
  const struct {
    const char *what, *name;
    fs::path folder;
    const char *before;  // the file's bytes before it is mended (none: missing)
    const char *report;
  } cases[] = {
      {"missing beside the document", "p1.bmp", dir_ / "doc", nullptr, "Not found: p1.bmp"},
      {"bad beside the document", "p2.bmp", dir_ / "doc", "BMnot a picture", "Bad picture: p2.bmp"},
      {"missing in the library", "p3.bmp", lib_ / "Pictures", nullptr, "Not found: p3.bmp"},
      {"bad in the library", "p4.bmp", lib_ / "Pictures", "BMnot a picture", "Bad picture: p4.bmp"},
  };
  Disco *d = Canvas(20, 300);
  // All cases share one document and one cache. Each uses a file name of its own, so a failure
  // remembered in one cannot affect the next.
  for (const auto &c : cases) {
    ShowReports();
    if (c.before) WriteBytes(c.folder / c.name, c.before);
    const std::string tag = std::string("<img src='") + c.name + "'>";
    EXPECT_DOUBLE_EQ(PictureTagWidth(d, doc, tag.c_str()), PICTURE_MISSING_WIDTH) << c.what;
    // The second layout must be answered from the remembered failure, which is why only one report
    // is expected below.
    EXPECT_DOUBLE_EQ(PictureTagWidth(d, doc, tag.c_str()), PICTURE_MISSING_WIDTH) << c.what;
    std::vector<std::string> reports = ShowReports();
    EXPECT_EQ(Count(reports, c.report), 1) << c.what;
    EXPECT_EQ(reports.size(), 1u) << c.what;

    // Only the file changes here. Nothing tells the cache, so the next width request has to notice
    // it by itself.
    WriteBytes(c.folder / c.name, good);
    EXPECT_DOUBLE_EQ(PictureTagWidth(d, doc, tag.c_str()), 24) << c.what;
    PictureCacheEntry *e = LoadPicture(c.name, 1, d, doc, 0);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->width, 24) << c.what;
    EXPECT_TRUE(ShowReports().empty()) << c.what;
  }
}

// A picture shown once and then replaced by another is shown anew at the
// next layout, wherever the new file lies: in its old place, or beside the
// document in front of the library's.
TEST_F(PictureTest, APictureReplacedByAnotherIsLoadedAgainAtTheNextLayout) {
  Wenjian *doc = OpenDocumentInItsFolder();
  ASSERT_NE(doc, nullptr);
  const std::string narrow = Bmp(24, 20, [](int, int) { return true; });
  // Ink in the even columns makes the first byte 10101010, or 0xAA, while the narrow picture has
  // 0xFF there. Width and bits together show which picture was loaded.
  const std::string wide = Bmp(40, 20, [](int x, int) { return x % 2 == 0; });
  const struct {
    const char *what, *name;
    fs::path first, then;
  } cases[] = {
      {"beside the document", "r1.bmp", dir_ / "doc", dir_ / "doc"},
      {"in the library", "r2.bmp", lib_ / "Pictures", lib_ / "Pictures"},
      {"the library's, then one beside the document", "r3.bmp", lib_ / "Pictures", dir_ / "doc"},
  };
  Disco *d = Canvas(20, 300);
  for (const auto &c : cases) {
    const std::string tag = std::string("<img src='") + c.name + "'>";
    WriteBytes(c.first / c.name, narrow);
    EXPECT_DOUBLE_EQ(PictureTagWidth(d, doc, tag.c_str()), 24) << c.what;
    ASSERT_NE(LoadPicture(c.name, 1, d, doc, 0), nullptr) << c.what;

    // In the third case the library's file stays untouched. The new file beside the document must
    // win although the cached one is still valid.
    WriteBytes(c.then / c.name, wide);
    EXPECT_DOUBLE_EQ(PictureTagWidth(d, doc, tag.c_str()), 40) << c.what;
    PictureCacheEntry *e = LoadPicture(c.name, 1, d, doc, 0);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->width, 40) << c.what;
    EXPECT_EQ(e->bits[0], 0xAA) << c.what << ": the new picture's first row";
    EXPECT_TRUE(ShowReports().empty()) << c.what;
  }
}

TEST_F(PictureTest, PictureTilesTheRectangleAndASecondCallWhileDrawingFails) {
  fs::create_directories(lib_ / "Pictures" / "Toolbar");
  // 10 x 4: left half red, right half blue.
  Picture("Toolbar/tile.jpg", Jpeg(10, 4, true, [](int x, int, uint8_t *p) {
            p[0] = x < 5 ? 255 : 0, p[1] = 0, p[2] = x < 5 ? 0 : 255;
          }));
  Disco *d = Canvas(16, 300);
  // This test makes one canvas only, so its surface is at index 0.
  cairo_t *cr = cairo_create(surfaces_[0]);
  DiscoBeginDraw(d, cr, nullptr);
  // The rectangle covers x from 3 to 27 and y from 2 to 10. Tiles of 10 x 4 start at x = 3, 13 and
  // 23 and at y = 2, 6 and 10, so the last ones are cut off.
  KVRect r = {3, 2, 25, 9};
  EXPECT_EQ(DrawPictureInRect(d, &r, "Toolbar/tile.jpg", 0, 0), KV_OK);
  // There is no such file. The failure is returned to the caller, and the tiles already drawn must
  // remain.
  EXPECT_EQ(DrawPictureInRect(d, &r, "Toolbar/none.jpg", 0, 0), KV_NOT_OK);
  DiscoEndDraw(d);
  cairo_destroy(cr);
  // A threshold is used because JPEG does not keep 255 exactly.
  auto red = [&](int x, int y) { return ((Pixel(d, x, y) >> 16) & 0xFF) > 200; };
  auto blue = [&](int x, int y) { return (Pixel(d, x, y) & 0xFF) > 200; };
  EXPECT_TRUE(red(4, 3) && red(14, 7) && red(24, 10));
  EXPECT_TRUE(blue(9, 3) && blue(19, 7));
  // Columns end at 3 + 25 = 28 and rows at 2 + 9 = 11, so these points are the first ones outside.
  EXPECT_EQ(Pixel(d, 28, 5), 0xFFFFFFu) << "clipped at the right edge";
  EXPECT_EQ(Pixel(d, 5, 11), 0xFFFFFFu) << "clipped at the bottom";
  EXPECT_EQ(Pixel(d, 2, 5), 0xFFFFFFu);
}

// ---- the catalogue ----------------------------------------------------------------------------------

TEST_F(PictureTest, CataloguePictureIsFoundByItsCodePointKeyAndDescribed) {
  // FE FF is the byte order mark for UTF-16 with the high byte first, and the loop writes each
  // unit in that order. The plain.txt item below has no mark and is read as UTF-8.
  std::string text = "\xFE\xFF";  // "一 yi" in UTF-16BE
  for (uint16_t u : {0x4E00, 0x0020, 0x0079, 0x0069}) text += {char(u >> 8), char(u & 0xFF)};
  Catalogue({{"\xE4\xB8\x80.jpg", Red(12, 8)}, {"\xE4\xB8\x80.txt", text}, {"plain.txt", "UTF-8 \xE5\xAD\x97"}});
  unsigned char key[64];
  // The character U+4E00 is encoded as the byte 01 and its hexadecimal digits, while the ASCII
  // extension stays as it is. The expected literal is split in two because the digits would
  // otherwise continue the \x01 escape.
  size_t length = PictureCatalogueKey("\xE4\xB8\x80.jpg", key, sizeof key);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), length), "\x01" "4e00.jpg");

  // The name has no extension, so the picture comes from the catalogue, where it is stored with
  // .jpg. Type 0 marks that origin.
  PictureCacheEntry *e = LoadPicture("\xE4\xB8\x80", 1, nullptr, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, 0);
  EXPECT_EQ(e->color, 1);
  EXPECT_EQ(e->width, 12);
  EXPECT_EQ(LoadPicture("absent", 1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(Count(ShowReports(), "Not found: absent"), 1);

  // A click on the picture's row opens its description.
  QiangNew();
  std::string tag = "<img row='1/1' src='\xE4\xB8\x80'>";
  WriteBytes(dir_ / "doc.kivaro", tag + "\n");
  Wenjian *doc = OpenFile((dir_ / "doc.kivaro").c_str(), 0, -1);
  ASSERT_NE(doc, nullptr);
  VVSetCurrent(WjVindo(doc));
  // The click handler works on the selection of the current window, so both must be set before it
  // is called. The end is a byte offset that covers the whole tag.
  WjSetSel(doc, 0, static_cast<uint32_t>(tag.size()));
  KivaroEvent ev;
  KEInit(&ev);
  HandleClickOnCode(&ev, 0);
  Wenjian *shown = VVWenjian(VVCurrent());
  ASSERT_NE(shown, doc);
  EXPECT_EQ(UUGetKind(shown), static_cast<uint32_t>(PICTURE_DESCRIPTION_KIND));
  EXPECT_STREQ(WjTitle(shown), "Picture Description \xE4\xB8\x80");
  // The text arrives as UTF-8, without the byte order mark.
  EXPECT_EQ(WjContents(shown), "\xE4\xB8\x80 yi");
  // The window's key names the .txt record, not the picture that was clicked.
  Uses *uses = WjUses(shown);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(UUKeyBuffer(uses)), UUGetKeyLength(uses)), "\x01" "4e00.txt");

  // A UTF-8 description, and one the catalogue lacks.
  UUArgs request;
  UUArgsInit(&request, PICTURE_DESCRIPTION_KIND);
  UUArgsPush(&request, "<img src='plain'>");
  Wenjian *plain = UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(WjContents(plain), "UTF-8 \xE5\xAD\x97");
  // A document without a window lets OpenPictureDescription be called directly, so that its return
  // value can be checked: a valid tag with no record gives KV_ERR_FPOS, and text that is no tag
  // gives KV_ERR_PARAM.
  Wenjian *none = WjNew();
  Uses *u = UUNew();
  WjSetUses(none, u);
  UUArgsInit(&request, PICTURE_DESCRIPTION_KIND);
  UUArgsPush(&request, "<img src='nothing'>");
  UUSetArgs(u, &request);
  EXPECT_EQ(OpenPictureDescription(none), KV_ERR_FPOS);
  UUArgsInit(&request, PICTURE_DESCRIPTION_KIND);
  UUArgsPush(&request, "not a tag");
  UUSetArgs(u, &request);
  EXPECT_EQ(OpenPictureDescription(none), KV_ERR_PARAM);
  UUSetArgs(u, nullptr);
  // The document lets go of the Uses before it is freed, so WjFree finds no pointer to released
  // memory.
  WjSetUses(none, nullptr);
  UUFree(u);
  WjFree(none);
}

// The About window's rows name the logo by its catalogue name alone.
TEST_F(PictureTest, BuiltCatalogueHoldsTheLogo) {
  // Replaces the fixture's own library with the built one. The folder has to be set before
  // InitializePath is called, so that the new paths are formed from it.
  PathResetForTest();
  HeadlessSetTushuguan(std::string(KV_TEST_LIBRARY_DIR) + "/");
  InitializePath("/app/");
  PictureCacheEntry *e = LoadPicture("kivaro", 1, nullptr, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->color, 1);
  // With no Disco there is no row height to scale to, so this is the size stored in the catalogue.
  EXPECT_EQ(e->width, 360);
  EXPECT_EQ(e->height, 120);
  EXPECT_TRUE(ShowReports().empty());
}

// ---- the cache over a text size change -------------------------------------------------------------

TEST_F(PictureTest, DocumentsInTwoFoldersEachGetTheirOwnPictureOfOneName) {
  QiangNew();
  std::filesystem::create_directories(dir_ / "a");
  std::filesystem::create_directories(dir_ / "b");
  // The widths 16 and 40 tell the two files apart, since the name is the same in both folders.
  WriteBytes(dir_ / "a" / "p.bmp", Bmp(16, 4, [](int, int) { return true; }));
  WriteBytes(dir_ / "b" / "p.bmp", Bmp(40, 4, [](int, int) { return true; }));
  WriteBytes(dir_ / "a" / "doc.kivaro", "x\n");
  WriteBytes(dir_ / "b" / "doc.kivaro", "y\n");
  Wenjian *first = OpenFileFromOs(nullptr, (dir_ / "a" / "doc.kivaro").c_str());
  Wenjian *second = OpenFileFromOs(nullptr, (dir_ / "b" / "doc.kivaro").c_str());
  ASSERT_TRUE(first && second);
  PictureCacheEntry *e = LoadPicture("p.bmp", 1, nullptr, first, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 16);
  e = LoadPicture("p.bmp", 1, nullptr, second, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 40);
  // Goes back to the first document after the second has loaded its picture, so that an entry
  // found by name alone would give the wrong width.
  EXPECT_EQ(LoadPicture("p.bmp", 1, nullptr, first, 0)->width, 16);
}

TEST_F(PictureTest, APictureNameThatLeadsOutOfItsFoldersIsNotFound) {
  QiangNew();
  std::filesystem::create_directories(dir_ / "a");
  std::string bmp = Bmp(16, 4, [](int, int) { return true; });
  // A valid picture, also used for the two that are found, so the failures below come from where
  // the file lies and not from its content.
  WriteBytes(dir_ / "outside.bmp", bmp);
  WriteBytes(dir_ / "a" / "doc.kivaro", "x\n");
  WriteBytes(dir_ / "a" / "in.bmp", bmp);
  Picture("lib.bmp", bmp);
  // The link's name lies within the document's folder while its target does not, so checking the
  // name alone would let it through.
  std::filesystem::create_symlink(dir_ / "outside.bmp", dir_ / "a" / "door.bmp");
  Wenjian *doc = OpenFileFromOs(nullptr, (dir_ / "a" / "doc.kivaro").c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_NE(LoadPicture("in.bmp", 1, nullptr, doc, 0), nullptr);
  EXPECT_NE(LoadPicture("lib.bmp", 1, nullptr, doc, 0), nullptr);
  const std::string outside = (dir_ / "outside.bmp").string();
  // Four ways out: a relative step up, an absolute path, the link, and more steps up than there
  // are folders, followed by the absolute path.
  for (const std::string &name : {std::string("../outside.bmp"), outside, std::string("door.bmp"),
                                  std::string("../../../../../../../../../") + outside}) {
    ShowReports();
    EXPECT_EQ(LoadPicture(name.c_str(), 1, nullptr, doc, 0), nullptr) << name;
    EXPECT_EQ(Count(ShowReports(), "Not found: "), 1) << name;
  }
}

TEST_F(PictureTest, TextSizeChangeReloadsEveryPictureAtTheNewRowHeight) {
  QiangNew();
  WriteBytes(dir_ / "seal.bmp", Bmp(64, 64, [](int x, int y) { return (x + y) % 7 == 0; }));
  // The picture file itself is opened as a document, and its window then shows it as picture rows.
  Wenjian *w = OpenFileFromOs(nullptr, (dir_ / "seal.bmp").c_str());
  ASSERT_NE(w, nullptr);
  Disco *disco = VVDisco(WjVindo(w));
  HeadlessResizeWindow(disco->osWin, 700, 600);
  // The layout has to follow the new window size before anything is drawn.
  ShowLayoutQiang(disco);
  auto draw = [&] {
    cairo_t *cr = cairo_create(HeadlessWindowGet(disco->osWin)->surface);
    DiscoBeginDraw(disco, cr, nullptr);
    ShowDrawQiang(disco, nullptr);
    DiscoEndDraw(disco);
    cairo_destroy(cr);
  };
  // Collects the row height of every cached entry for this file, so an old size left beside the
  // new one makes the list too long and fails the comparison.
  auto rowHeights = [&] {
    std::vector<int> heights;
    for (int i = 0; i < PICTURE_CACHE_SLOTS; i++) {
      const PictureCacheEntry *e = PictureCacheSlot(i);
      if (e->inUse && strcmp(e->name, "seal.bmp") == 0) heights.push_back(e->rowHeight);
    }
    return heights;
  };
  draw();
  int before = disco->rowhi;
  EXPECT_EQ(rowHeights(), std::vector<int>{before});
  const PictureCacheEntry *e = LoadPicture("seal.bmp", 8, disco, w, 0);
  ASSERT_NE(e, nullptr);
  // Eight slices, each as high as one text row.
  EXPECT_EQ(e->height, 8 * before);

  KivaroEvent ev;
  KEInit(&ev);
  DoToolCommand(&ev, KV_CMD_TEXT_BIGGER);
  // If the row height did not grow, the comparison below would prove nothing, so the test ends
  // here.
  ASSERT_GT(disco->rowhi, before);
  draw();
  // One entry at the new height means that the one for the old size was dropped, not kept beside
  // it.
  EXPECT_EQ(rowHeights(), std::vector<int>{disco->rowhi});
  std::vector<std::string> reports = ShowReports();
  // Other reports are allowed here. Only those about a missing or bad picture would show that the
  // reload failed.
  for (const std::string &r : reports) EXPECT_EQ(r.find("Not found"), std::string::npos) << r;
  for (const std::string &r : reports) EXPECT_EQ(r.find("Bad picture"), std::string::npos) << r;
}

}  // namespace
