#include "textmodel/ch_convert.h"

#include <cstring>

#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_pinyin.h"

namespace {

bool IsPinyinByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '5');
}

}  // namespace

KVStatus CvtConvertBuffer(char *text, int *caret, size_t capacity) {
  if (!text || !caret || *caret <= 0) return KV_NOT_OK;
  size_t length = strlen(text);
  int end = *caret;
  if (static_cast<size_t>(end) > length) return KV_NOT_OK;
  int start = end;
  while (start > 0 && IsPinyinByte(text[start - 1])) start--;
  // A word begins with a letter: digits in front of it stay.
  while (start < end && text[start] >= '0' && text[start] <= '5') start++;
  if (start == end) return KV_NOT_OK;
  char word[64];
  if (end - start >= static_cast<int>(sizeof word)) return KV_NOT_OK;
  memcpy(word, text + start, static_cast<size_t>(end - start));
  word[end - start] = 0;
  int used = 0;
  PinyinCode code = PinyinParseSyllableLen(word, &used);
  if (!code || used != end - start) return KV_NOT_OK;
  uint32_t chars[8];
  if (ZiCharsForSyllable(code, chars, 8) <= 0) return KV_NOT_OK;
  char hanzi[5];
  int n = Utf8Encode(chars[0], hanzi);
  if (n <= 0) return KV_NOT_OK;
  size_t newLength = length - static_cast<size_t>(end - start) + static_cast<size_t>(n);
  if (newLength + 1 > capacity) return KV_NOT_OK;
  memmove(text + start + n, text + end, length - static_cast<size_t>(end) + 1);
  memcpy(text + start, hanzi, static_cast<size_t>(n));
  *caret = start + n;
  return KV_OK;
}
