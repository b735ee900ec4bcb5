/*
 * Keeps the program's clipboard as one UTF-8 string that lives as long as the process. New text
 * goes in through ClipProgramAppend, which turns zero bytes into spaces; ClipProgramSetText
 * empties the string first, and ClipPutUtf16 builds UTF-8 from UTF-16 before appending.
 * ClipProgramText hands out a copy, so later changes to the clipboard do not touch a caller's
 * block.
 */
#include "textmodel/ch_clip.h"

#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"

namespace {

// Built on the first call, so it does not depend on the order in which static objects are set up.
std::string &ClipText() {
  static std::string text;
  return text;
}

int optClipboardRTF = 0;
int optReplaceNonchars = 1;

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

void AppendUtf8(std::string &out, uint32_t c) {
  char buffer[4];
  out.append(buffer, static_cast<size_t>(Utf8Encode(c, buffer)));
}

bool IsNoncharacter(uint32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

int OptClipboardRTF(int op) { return OptFlagOp(&optClipboardRTF, op); }
int OptReplaceNonchars(int op) { return OptFlagOp(&optReplaceNonchars, op); }

char *ClipProgramText(size_t *length, int callSite) {
  const std::string &text = ClipText();
  if (length) *length = 0;
  if (text.empty()) return nullptr;
  char *copy = static_cast<char *>(MemAlloc(text.size() + 1));
  if (!copy) {
    SorryNoMemory(callSite);
    return nullptr;
  }
  memcpy(copy, text.data(), text.size());
  if (length) *length = text.size();
  return copy;
}

KVStatus ClipProgramSetText(const char *bytes, size_t length) {
  ClipText().clear();
  return ClipProgramAppend(bytes, length);
}

KVStatus ClipProgramAppend(const char *bytes, size_t length) {
  if (length == 0) return KV_OK;
  if (!bytes) return KV_ERR_PARAM;
  std::string &text = ClipText();
  // Only the new bytes need the scan: everything before start went through this loop when it was
  // added.
  size_t start = text.size();
  text.append(bytes, length);
  // A zero byte would end the text early for every C-string reader.
  for (size_t i = start; i < text.size(); i++)
    if (text[i] == 0) text[i] = ' ';
  return KV_OK;
}

void ClipPutUtf16(const uint16_t *units, size_t count) {
  if (!units) return;
  std::string out;
  for (size_t i = 0; i < count && units[i] != 0; i++) {
    uint32_t c = units[i];
    if (c >= 0xDC00 && c <= 0xDFFF) {
      c = REPLACEMENT_CHARACTER;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra step of i passes
        // over the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        i++;
      } else {
        c = REPLACEMENT_CHARACTER;
      }
    }
    if (c == '\r' || c == 0x2028 || c == 0x2029) c = '\n';
    if (IsNoncharacter(c) && OptReplaceNonchars(OPT_QUERY)) c = REPLACEMENT_CHARACTER;
    AppendUtf8(out, c);
  }
  ClipProgramAppend(out.data(), out.size());
}

KVStatus ClipImportRtf(const char *rtf, size_t length) {
  (void)rtf;
  (void)length;
  static int stop = 0;
  ReportWarning("ClipImportRtf is not available", &stop);
  return KV_NOT_OK;
}

void ClipIdle() {}
