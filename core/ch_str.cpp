// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---- copies and comparisons ---------------------------------------------------------

size_t StrLCopy(char *dst, const char *src, size_t size) {
  // The whole source is measured even when size is small or 0, so src must end in a NUL.
  size_t srcLength = strlen(src);
  if (size == 0) return srcLength;
  // size is at least 1 here, so size - 1 cannot wrap. With size 4 and "hello", n is 3: "hel" is
  // stored and 5 is answered.
  size_t n = srcLength < size - 1 ? srcLength : size - 1;
  memmove(dst, src, n);
  dst[n] = '\0';
  return srcLength;
}

size_t StrLCat(char *dst, const char *src, size_t size) {
  // The search stops after size bytes, so a dst without a NUL is not read past its end. A size of
  // 0 finds nothing and also leaves here.
  const char *end = static_cast<const char *>(memchr(dst, '\0', size));
  if (!end) return size + strlen(src);
  size_t dstLength = static_cast<size_t>(end - dst);
  // dstLength is below size, so there is room for at least the NUL. Appending "cdef" to "ab" with
  // size 5 stores "abcd" and answers 6.
  return dstLength + StrLCopy(dst + dstLength, src, size - dstLength);
}

int KVSnprintf(char *buffer, size_t size, const char *format, ...) {
  if (size == 0) return 0;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf answers the length the full text needs. A 12-byte text in a buffer of 8 is therefore
  // reported as 7, the bytes that were stored.
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

static int FoldSigned(char c) {
  // The cast keeps the order the same where plain char is unsigned: byte 0xC3 becomes -61 and
  // sorts before "A".
  signed char s = static_cast<signed char>(c);
  return s >= 'A' && s <= 'Z' ? s + ('a' - 'A') : s;
}

static int FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int StrCaseCompare(const char *a, const char *b) {
  for (;; ++a, ++b) {
    int ca = FoldSigned(*a), cb = FoldSigned(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both bytes are equal here, so a zero means that both texts ended together.
    if (ca == 0) return 0;
  }
}

int StrNCaseDiffer(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = FoldAscii(static_cast<unsigned char>(a[i]));
    int cb = FoldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return -1;
    if (ca == 0) return 0;
  }
  return 0;
}

// strncmp, not memcmp: a text shorter than the prefix must not be read past
// its NUL.
int StrHasPrefix(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

const char *StrFindLast(const char *text, const char *pattern) {
  // An empty pattern would match even at the terminating NUL, and the search below would then
  // continue past the end of the text.
  if (!text || !pattern || !*text || !*pattern) return nullptr;
  const char *last = nullptr;
  // Each search restarts one byte after the last hit, so overlapping matches count: "aa" in "aaa"
  // is found at index 1.
  for (const char *p = strstr(text, pattern); p; p = strstr(p + 1, pattern)) last = p;
  return last;
}

const char *StrFindAny(const char *text, const char *const *patterns) {
  if (!text || !patterns) return nullptr;
  for (; *patterns; ++patterns) {
    const char *p = strstr(text, *patterns);
    if (p) return p;
  }
  return nullptr;
}

char *StrToLower(char *text) {
  for (char *p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p += 'a' - 'A';
  return text;
}

char *StrToUpper(char *text) {
  for (char *p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
  return text;
}

// ---- splicing ---------------------------------------------------------------------------------

// One routine for bytes and code points: element size in bytes.
static KVStatus Splice(void *array, size_t *length, size_t position, size_t oldLength,
                       const void *source, size_t sourceLength, size_t capacity,
                       size_t elementSize) {
  // position is tested first so that the subtraction cannot wrap. Comparing with a difference, not
  // a sum, keeps a huge oldLength from overflowing into range.
  if (position > *length || oldLength > *length - position) return KV_NOT_OK;
  size_t newLength = *length - oldLength + sourceLength;
  // Equality is refused too, because the terminator needs an element: capacity 8 holds at most 7.
  if (newLength >= capacity) return KV_NOT_OK;
  char *base = static_cast<char *>(array);
  size_t tailStart = position + oldLength;
  size_t tailCount = *length - tailStart + 1;  // with the terminator
  // The tail moves before the source is written, or a longer replacement would overwrite it.
  // Replacing 2 elements at position 1 of "abcdef" by 4 moves "def" and its terminator from index
  // 3 to index 5. The ranges may overlap, hence memmove.
  memmove(base + (position + sourceLength) * elementSize, base + tailStart * elementSize,
          tailCount * elementSize);
  // A pure deletion may pass a null source, since it is not touched when sourceLength is 0.
  if (sourceLength) memmove(base + position * elementSize, source, sourceLength * elementSize);
  *length = newLength;
  return KV_OK;
}

KVStatus SpliceBytes(char *buffer, size_t *length, size_t position, size_t oldLength,
                     const char *source, size_t sourceLength, size_t capacity) {
  return Splice(buffer, length, position, oldLength, source, sourceLength, capacity, 1);
}

KVStatus SpliceUni32(uint32_t *array, size_t *count, size_t index, size_t oldCount,
                     const uint32_t *source, size_t sourceCount, size_t capacity) {
  return Splice(array, count, index, oldCount, source, sourceCount, capacity, sizeof(uint32_t));
}

// ---- growable string --------------------------------------------------------------------------

// Shared by every empty buffer.  Never written: a buffer at capacity 0 grows
// before it stores anything.
static char strBufEmpty[1] = "";

void StrBufInit(StrBuf *buf) {
  buf->data = strBufEmpty;
  buf->capacity = 0;
  buf->magic = KV_MAGIC;
}

void StrBufFree(StrBuf *buf) {
  KV_CHECK_OR_RETURN_VOID(buf);
  if (buf->capacity && buf->data != strBufEmpty) MemFree(buf->data);
  // Pointing back at the shared text keeps data readable, and with capacity 0 a second call has
  // nothing to free.
  buf->data = strBufEmpty;
  buf->capacity = 0;
}

KVStatus StrBufGrow(StrBuf *buf) {
  KV_CHECK_OR_RETURN(buf, KV_ERR_BOGUS_STRUCT);
  uint32_t newCapacity = buf->capacity + STRBUF_STEP;
  // The limit is not a multiple of the step: 125 steps give 64000, and the next would give 64512,
  // which is refused.
  if (newCapacity > STRBUF_CAPACITY_LIMIT) return KV_NOT_OK;
  char *block = static_cast<char *>(MemAlloc(newCapacity));
  if (!block) {
    SorryNoMemory(5600);
    return KV_ERR_MEM_FULL;
  }
  // The old text must be copied before its block is freed. The new block is larger, so nothing is
  // cut.
  StrLCopy(block, buf->data, newCapacity);
  // At capacity 0 data is the shared static text, which must not reach MemFree.
  if (buf->capacity) MemFree(buf->data);
  buf->data = block;
  buf->capacity = newCapacity;
  return KV_OK;
}

KVStatus StrBufSet(StrBuf *buf, const char *text) {
  KV_CHECK_OR_RETURN(buf, KV_ERR_BOGUS_STRUCT);
  size_t need = strlen(text) + 1;
  // A text of 600 bytes needs 601, so an empty buffer grows twice, to 1024. If a later step fails,
  // the capacity gained so far stays and the old text is still in place.
  while (buf->capacity < need) {
    if (StrBufGrow(buf) != KV_OK) return KV_NOT_OK;
  }
  memmove(buf->data, text, need);
  return KV_OK;
}

// ---- small text routines ----------------------------------------------------------------------

// U+3000 IDEOGRAPHIC SPACE and U+200B ZERO WIDTH SPACE in UTF-8.
static const char kIdeographicSpace[] = "\xE3\x80\x80";
static const char kZeroWidthSpace[] = "\xE2\x80\x8B";
constexpr size_t kThreeByteSpace = 3;

static const char *SkipSpaces(const char *text, bool zeroWidth) {
  for (;;) {
    if (*text == '\t' || *text == '\n' || *text == ' ') {
      ++text;
    } else if (strncmp(text, kIdeographicSpace, kThreeByteSpace) == 0 ||
               (zeroWidth && strncmp(text, kZeroWidthSpace, kThreeByteSpace) == 0)) {
      // All three bytes matched, so this step cannot jump over the terminating NUL.
      text += kThreeByteSpace;
    } else {
      return text;
    }
  }
}

const char *Utf8SkipSpace(const char *text) { return SkipSpaces(text, false); }
const char *Utf8SkipSpaceZW(const char *text) { return SkipSpaces(text, true); }

// strchr also finds the NUL that ends its set, so the extra test keeps a NUL byte from being
// trimmed as a blank. The NUL is written at text[length], so the buffer needs room for that byte.
size_t TrimTrailingBlanks(char *text, size_t length) {
  while (length > 0 && strchr("\t\n\r ", text[length - 1]) && text[length - 1] != '\0') --length;
  text[length] = '\0';
  return length;
}

size_t TrimTrailingNewlines(char *text) {
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == '\n') --length;
  text[length] = '\0';
  return length;
}

const char *SkipLeadingAngles(const char *text) {
  while (*text == '<') ++text;
  return text;
}

size_t TrimTrailingAngles(char *text, size_t length) {
  while (length > 0 && text[length - 1] == '>') --length;
  text[length] = '\0';
  return length;
}

KVStatus RemoveParenthesized(char *text) {
  bool found = false;
  char *open = strchr(text, '(');
  while (open) {
    found = true;
    // The nearest ")" closes the group, without regard to nesting: "a(b(c)d)e" becomes "ad)e".
    char *close = strchr(open + 1, ')');
    if (!close || close[1] == '\0') {
      *open = '\0';
      break;
    }
    // The extra byte carries the NUL along. The rest of the text now starts at open, so the next
    // search resumes there.
    memmove(open, close + 1, strlen(close + 1) + 1);
    open = strchr(open, '(');
  }
  if (!found) return KV_NOT_OK;
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  // length bytes from text + 1 are the remaining characters and the NUL: for " ab" that is 3
  // bytes. This relies on length having been reduced when the trailing space was cut.
  if (text[0] == ' ') memmove(text, text + 1, length);
  return KV_OK;
}

KVStatus RemoveParenChars(char *text) {
  // out never gets ahead of the reading position, so the text can be compacted in place.
  char *out = text;
  bool removed = false;
  for (const char *p = text; *p; ++p) {
    if (*p == '(' || *p == ')') {
      removed = true;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return removed ? KV_OK : KV_NOT_OK;
}

// Above this part, part * 100 would overflow a 32-bit product; both numbers
// lose their low 16 bits first.
constexpr long kPercentShiftFrom = 21474836;

int PercentOf(long part, long whole) {
  if (part <= 0 || part > whole) return 0;
  // The shift keeps the ratio nearly unchanged: 65536000 of 131072000 becomes 1000 of 2000, or 50
  // percent. whole is at least part, so it is still 327 or more after the shift and the division
  // is never by zero.
  if (part >= kPercentShiftFrom) {
    part >>= 16;
    whole >>= 16;
  }
  // The division rounds down: 2 of 3 gives 66.
  long percent = part * 100 / whole;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

const char *PluralS(long n) { return n == 1 ? "" : "s"; }

const char *PluralYies(long n, int last) {
  if (last != 'y') return PluralS(n);
  return n == 1 ? "y" : "ies";
}

// U+EFFF, a private-use code point: the triangle button of the markup.
static const char kTriangle[] = "\xEE\xBF\xBF";

const char *TriangleString() { return kTriangle; }

int TextStartsWithTriangle(const char *text) {
  // sizeof counts the NUL of the literal, so one is subtracted to compare just the three bytes of
  // the character.
  return text && strncmp(text, kTriangle, sizeof kTriangle - 1) == 0 ? 1 : 0;
}

uint64_t Fnv1a(const void *bytes, size_t length, uint64_t hash) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  // The running hash is the only state, so passing one result as the next call's start equals
  // hashing the joined bytes in one call.
  for (size_t i = 0; i < length; i++) hash = Fnv1aStep(hash, p[i]);
  return hash;
}

std::string UrlEscaped(const char *text, bool escapeAll) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  if (!text) return out;
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15, a valid index even above 127: bytes C3
  // A9 become "%C3%A9".
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    unsigned char c = *p;
    bool plain = !escapeAll && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
  return out;
}
