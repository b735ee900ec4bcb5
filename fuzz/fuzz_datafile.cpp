// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary data files: the header, then every record from the first,
// read as the dictionaries and the dump tool read them.
#include <vector>

#include "core/ch_fileutil.h"
#include "dict/ch_dict.h"
#include "fuzz/fuzz_env.h"
#include "storage/db_header.h"
#include "storage/db_rec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = FuzzWrite("d.kivarodb", data, size);
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) abort();
  DbHeader header{};
  char described[300];
  if (DbHeaderRead(&header, f, DB_HEADER_TYPE_DICT) == KV_OK) DbHeaderDescribe(&header, described, sizeof described);
  // Neither header result stops the run: the record walk below is tried even when both reads
  // refuse the header.
  DbHeaderRead(&header, f, DB_HEADER_TYPE_OTHER);
  static std::vector<char> text(4 * DB_REC_MAX_LENGTH + 1);
  long at = DictDataStart(f), end = KVFileLength(f);
  // The cap of 1000 bounds the time spent on a large input full of tiny records.
  for (int records = 0; at >= 0 && at < end && records < 1000; records++) {
    if (fseek(f, at, SEEK_SET) != 0) break;
    long length = 0;
    if (DbRecReadLength(f, &length) != KV_OK || length == 0) break;
    // Taken before the record reads below move the file position; the next record is reckoned from
    // here.
    long body = ftell(f);
    if (length > 0) {
      uint8_t flags[DB_REC_FLAG_BYTES] = {};
      DbRecTarget target;
      DbRecTargetBuffer(&target, text.data(), text.size(), -1);
      DbRecRead(&target, f, at, flags);
      char line[200];
      DbRecReadLine(f, at, line, sizeof line);
    }
    // A negative length marks a record that is stepped over unread: with body at 104 and length
    // -20, next is 124.
    long next = body + (length < 0 ? -length : length);
    if (next <= at) break;
    at = next;
  }
  fclose(f);
  FuzzForgetReports();
  return 0;
}
