// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_homograph.h"

#include <climits>
#include <cstring>

#include "core/ch_utf8.h"

namespace {

constexpr uint32_t kSuperscript[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                       0x2075, 0x2076, 0x2077, 0x2078, 0x2079};

int SuperscriptValue(int cp) {
  for (int d = 0; d < 10; ++d) {
    if (static_cast<uint32_t>(cp) == kSuperscript[d]) return d;
  }
  return -1;
}

}  // namespace

int HeadwordHomographNumber(const char **text) {
  if (!text || !*text) return 0;
  const char *p = *text;
  int number = 0;
  for (;;) {
    int len, digit;
    int cp = Utf8Decode(p, &len);
    if (cp >= '0' && cp <= '9') {
      digit = cp - '0';
    } else if ((digit = SuperscriptValue(cp)) < 0) {
      break;
    }
    number = number > (INT_MAX - digit) / 10 ? INT_MAX : number * 10 + digit;
    p += len;
  }
  *text = p;
  return number;
}

KVStatus SuperscriptDigits(char *text, int size) {
  if (!text || size <= 0) return KV_ERR_PARAM;
  int digits = 0, bytes = 0;
  while (text[digits] >= '0' && text[digits] <= '9') {
    int need = Utf8LenOfCodePoint(kSuperscript[text[digits] - '0']);
    if (bytes + need > HOMOGRAPH_SUPERSCRIPT_MAX_BYTES) break;
    bytes += need;
    ++digits;
  }
  if (digits == 0) return KV_NOT_OK;
  size_t rest = strlen(text + digits);
  if (static_cast<size_t>(bytes) + rest + 1 > static_cast<size_t>(size)) return KV_ERR_BUF_TOO_SMALL;
  char sup[HOMOGRAPH_SUPERSCRIPT_MAX_BYTES];
  int w = 0;
  for (int i = 0; i < digits; ++i) w += Utf8Encode(kSuperscript[text[i] - '0'], sup + w);
  memmove(text + bytes, text + digits, rest + 1);
  memcpy(text, sup, static_cast<size_t>(bytes));
  return KV_OK;
}
