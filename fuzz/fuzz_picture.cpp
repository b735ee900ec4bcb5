// SPDX-License-Identifier: GPL-3.0-or-later
// The picture readers (BMP, PCX, JPEG) on the input's bytes, then the
// picture loaded through the cache from the library's picture folder under
// each kind's name and drawn.
#include <cstring>
#include <filesystem>

#include "core/ch_err.h"
#include "fuzz/fuzz_env.h"
#include "windows/ch_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  KVStatus (*const readers[])(const uint8_t *, size_t, PictureCacheEntry *) = {ReadBmpPicture, ReadPcxPicture,
                                                                              ReadJpegPicture};
  for (auto reader : readers) {
    PictureCacheEntry e;
    memset(&e, 0, sizeof e);
    e.slices = 1;
    e.rowHeight = 20;
    e.textWidth = 400;
    if (reader(data, size, &e) == KV_OK && e.bits && e.totalBytes <= 0) abort();
    MemFreeIfAny(e.bits);
  }
  static bool folder = std::filesystem::create_directories(FuzzDir() / "Pictures") || true;
  (void)folder;
  for (const char *name : {"Pictures/p.bmp", "Pictures/p.pcx", "Pictures/p.jpg"}) {
    FuzzWrite(name, data, size);
    LoadPicture(name + 9, 2, nullptr, nullptr, 1);
    FreePictureCache();
  }
  FuzzForgetReports();
  return 0;
}
