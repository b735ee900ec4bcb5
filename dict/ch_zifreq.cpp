// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_zifreq.h"

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"

namespace {

// Finds a character's frequency by seeking straight to its two bytes and turning a stored rank
// into a sort value. ZiFrequencyOfEntry decides whose value counts, the simple form named at the
// start of the entry or the character itself, and leaves the reading to ZiFrequency. One open file
// can serve many look-ups.
const char kFileName[] = "zifreq.kivarobin";
const char kFallbackName[] = "freq";
constexpr uint16_t kOwnRankBit = 0x0001;        // set on a rank borrowed from the simple form
constexpr uint16_t kBorrowLimit = 0xF000;
constexpr int kRankScale = 4;

bool InBlock(uint32_t cp) { return cp >= ZI_FREQ_FIRST && cp <= ZI_FREQ_LAST; }

}  // namespace

FILE *ZiOpenFrequencyFile() {
  FILE *file = PathOpenFile(PATH_DICT, kFileName, "rb", nullptr, 0);
  if (!file) file = PathOpenFile(PATH_DICT, kFallbackName, "rb", nullptr, 0);
  return file;
}

uint16_t ZiFrequency(FILE *file, uint32_t codePoint) {
  // Below the first code point the unsigned subtraction in the seek would wrap around.
  if (codePoint < ZI_FREQ_FIRST) return ZI_FREQ_NONE;
  FILE *own = nullptr;
  if (!file) {
    file = own = ZiOpenFrequencyFile();
    if (!file) return ZI_FREQ_NONE;
  }
  uint16_t value = ZI_FREQ_NONE;
  if (fseek(file, static_cast<long>(codePoint - ZI_FREQ_FIRST) * 2, SEEK_SET) != 0) {
    SorryDatabaseFileError("zfff seek");
  } else if (KVReadU16BE(file, &value) != KV_OK) {
    SorryDatabaseFileError("zfff read");
    value = ZI_FREQ_NONE;
  } else if (value <= ZI_FREQ_RANK_MAX) {
    // A stored 5 is read as 20; a full form borrowing it gets 21 and so sorts directly behind its
    // simple form.
    value = static_cast<uint16_t>(value * kRankScale);
  }
  if (own) fclose(own);
  return value;
}

uint16_t ZiFrequencyOfEntry(FILE *file, uint32_t character, const char *firstLine) {
  if (!InBlock(character)) return ZI_FREQ_OUTSIDE;
  if (firstLine) {
    const char *p = firstLine;
    int cp = Utf8Next(&p);
    if (cp == static_cast<int>(character) && p[0] == '(' && p[1] == 'S') {
      p += 2;
      int simple = Utf8Next(&p);
      if (simple > 0 && UniIsHanzi(static_cast<uint32_t>(simple))) {
        if (!InBlock(static_cast<uint32_t>(simple))) return ZI_FREQ_OUTSIDE;
        uint16_t value = ZiFrequency(file, static_cast<uint32_t>(simple));
        // Values from 0xF000 up, such as ZI_FREQ_NONE, go back unmarked.
        return value < kBorrowLimit ? static_cast<uint16_t>(value | kOwnRankBit) : value;
      }
    }
  }
  return ZiFrequency(file, character);
}
