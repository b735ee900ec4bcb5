// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the record codec's tests: anonymous temporary files, the flag
// bytes of the record kinds, and writing a text with the length the saver
// would use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/db_rec.h"

namespace db_rec_test {

struct TempFile {
  FILE *f = tmpfile();
  ~TempFile() {
    if (f) fclose(f);
  }
  std::vector<uint8_t> Bytes() {
    fflush(f);
    long end = (fseek(f, 0, SEEK_END), ftell(f));
    std::vector<uint8_t> b(static_cast<size_t>(end));
    rewind(f);
    EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
    return b;
  }
  void Put(long at, const std::vector<uint8_t> &bytes) {
    fseek(f, at, SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fflush(f);
  }
};

inline const uint8_t kCoded[6] = {DB_REC_MARK | DB_REC_CODED};
inline const uint8_t kCodedValid[6] = {DB_REC_MARK | DB_REC_CODED | DB_REC_VALID};
inline const uint8_t kPlain[6] = {DB_REC_MARK | DB_REC_VALID};
inline const uint8_t kStamped[6] = {DB_REC_MARK | DB_REC_CODED | DB_REC_VALID | DB_REC_STAMP | DB_REC_SAVED,
                             0x1F, 0x81, 0xEE, 0xA1, 0x49};

inline long HeadBytes(const uint8_t *flags) { return (flags[0] & DB_REC_STAMP) ? 6 : 1; }

// Writes the text at offset 4 with exactly the length the saver would use.
inline KVStatus WriteAt(TempFile &t, const std::string &text, const uint8_t *flags, long extra = 0) {
  long n = (flags[0] & DB_REC_CODED) ? DbRecCodedSizeBytes(text.data(), text.size())
                                     : static_cast<long>(text.size());
  return DbRecWriteBytes(text.data(), text.size(), t.f, 4, n + HeadBytes(flags) + extra, flags);
}

}  // namespace db_rec_test
