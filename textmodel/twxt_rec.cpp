// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/twxt_rec.h"

#include <string>

#include "textmodel/ch_twxt.h"

namespace {

// The cast relies on DbRecTargetText having registered a Twxt as the sink.
KVStatus PutIntoTwxt(void *sink, uint8_t byte) { return TwxtInsertByte(static_cast<Twxt *>(sink), byte); }

// The whole text of a Twxt, from its start.
bool TwxtBytes(Twxt *text, std::string &out) {
  out.clear();
  // Reading moves the text's cursor and does not put it back, so DbRecWrite and DbRecCodedSize
  // move it too.
  if (!text || TwxtRewind(text) != KV_OK) return false;
  // The value stays an int until the sign test; narrowed first, a byte such as 0xE4 could turn
  // negative and end the loop early.
  for (int c; (c = TwxtGetc(text)) >= 0;) out.push_back(static_cast<char>(c));
  return true;
}

}  // namespace

void DbRecTargetText(DbRecTarget *target, Twxt *text) { DbRecTargetSink(target, PutIntoTwxt, text); }

KVStatus DbRecReadToTwxt(Twxt *text, FILE *file, long offset, uint8_t *flagsOut) {
  if (!text) return KV_ERR_PARAM;
  DbRecTarget target;
  DbRecTargetText(&target, text);
  return DbRecRead(&target, file, offset, flagsOut);
}

KVStatus DbRecWrite(Twxt *text, FILE *file, long offset, long length, const uint8_t *flags) {
  std::string bytes;
  if (!TwxtBytes(text, bytes)) return KV_ERR_PARAM;
  return DbRecWriteBytes(bytes.data(), bytes.size(), file, offset, length, flags);
}

long DbRecCodedSize(Twxt *text) {
  std::string bytes;
  // A text that cannot be rewound gives 0 as well.
  if (!TwxtBytes(text, bytes)) return 0;
  return DbRecCodedSizeBytes(bytes.data(), bytes.size());
}
