// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_zivariant.h"

#include <cstring>

#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"

namespace {

// Collects the simple and full forms of a character from the marks on the top line of its zidian
// entry. ZiSimpleFullVariants finds and reads the entry, ZiParseVariantLine turns the line into an
// ordered list without duplicates, and the former then makes sure that the character asked for is
// in it.
bool Listed(const uint32_t *list, int count, uint32_t cp) {
  for (int i = 0; i < count; i++)
    if (list[i] == cp) return true;
  return false;
}

}  // namespace

// out needs room for ZI_VARIANTS_MAX members: the loop stops at 11 marked forms, which leaves a
// place for the character itself.
int ZiParseVariantLine(const char *topLine, uint32_t *out, int *simpleFirst) {
  if (simpleFirst) *simpleFirst = 0;
  if (!topLine || !*topLine || !out) return 0;
  int length = 0;
  int self = Utf8Decode(topLine, &length);
  if (self <= 0) return 0;
  uint32_t marked[ZI_VARIANTS_MAX];
  int count = 0;
  bool firstIsSimple = false, anyMark = false;
  // Only the top line: a mark on a later line is explanation text.
  for (const char *p = topLine + length; *p && *p != '\n' && count < ZI_VARIANTS_MAX - 1; p++) {
    if (p[0] != '(' || (p[1] != 'S' && p[1] != 'F')) continue;
    int n = 0;
    int cp = Utf8Decode(p + 2, &n);
    if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp)) || p[2 + n] != ')') continue;
    // Only the first valid mark decides the order, even when it names the character itself and
    // adds nothing to the list.
    if (!anyMark) firstIsSimple = p[1] == 'S';
    anyMark = true;
    if (static_cast<uint32_t>(cp) != static_cast<uint32_t>(self) &&
        !Listed(marked, count, static_cast<uint32_t>(cp)))
      marked[count++] = static_cast<uint32_t>(cp);
    // Moves to the ")", which the loop's p++ then steps over.
    p += 2 + n;
  }
  int total = 0;
  if (firstIsSimple) {
    out[total++] = static_cast<uint32_t>(self);
    for (int i = 0; i < count; i++) out[total++] = marked[i];
    if (simpleFirst) *simpleFirst = 1;
  } else {
    for (int i = 0; i < count; i++) out[total++] = marked[i];
    out[total++] = static_cast<uint32_t>(self);
  }
  return total;
}

int ZiSimpleFullVariants(uint32_t codePoint, uint32_t *out) {
  if (!out) return 0;
  out[0] = codePoint;
  KVStatus status = KV_OK;
  long position = ZiAskIndex(codePoint, &status);
  if (position < 0 || status != KV_OK) return 1;
  char entry[3000];
  if (DictReadRecordText(CZY_ZIDIAN, position, entry, sizeof entry) != KV_OK) return 1;
  uint32_t list[ZI_VARIANTS_MAX];
  int count = ZiParseVariantLine(entry, list, nullptr);
  if (count <= 1) return 1;
  // With A, B listed and X asked for, the result is A, X, B.
  if (list[count - 1] != codePoint && !Listed(list, count, codePoint)) {
    if (count == ZI_VARIANTS_MAX) count--;  // the character outranks the last extra form
    list[count] = list[count - 1];
    list[count - 1] = codePoint;
    count++;
  }
  memcpy(out, list, sizeof(uint32_t) * static_cast<size_t>(count));
  return count;
}
