// SPDX-License-Identifier: GPL-3.0-or-later
// Text routines every module shares: bounded copies, ASCII case, the
// growable StrBuf, splicing inside fixed arrays, trimming and skipping.
//
// All texts are NUL-terminated UTF-8; these routines work on bytes unless
// they say otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ch_err.h"

// ---- copies and comparisons ---------------------------------------------------------
// Copies at most size - 1 bytes and a NUL (nothing when size is 0).  Answers
// strlen(src): a result >= size means the copy was cut.
size_t StrLCopy(char *dst, const char *src, size_t size);
// Appends so that the whole stays within size bytes with its NUL.  Answers
// the length the whole would have had (size + strlen(src) when dst holds no
// NUL within size bytes, in which case nothing is written).
size_t StrLCat(char *dst, const char *src, size_t size);
// snprintf that answers the number of bytes actually stored (0..size - 1).
int KVSnprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// -1, 0 or 1, byte by byte with A-Z folded to a-z.  Bytes compare as signed
// values, so bytes above 127 sort below ASCII (stored orders rely on it).
int StrCaseCompare(const char *a, const char *b);
// 0 when the first n bytes agree without regard to ASCII case (texts that
// end together before n agree), else -1.
int StrNCaseDiffer(const char *a, const char *b, size_t n);
// 1 when the text begins with the whole prefix, else 0.
int StrHasPrefix(const char *text, const char *prefix);
// The last occurrence of pattern, or NULL (also for an empty text or pattern).
const char *StrFindLast(const char *text, const char *pattern);
// The position of the first pattern of the NULL-ended list that occurs in
// the text (list order decides, not position), or NULL.
const char *StrFindAny(const char *text, const char *const *patterns);
// ASCII letters changed in place; answer the text.
char *StrToLower(char *text);
char *StrToUpper(char *text);

// ---- splicing inside fixed arrays -----------------------------------------------------
// Replaces oldLength bytes at position by the source's bytes, moving the tail
// with its NUL; *length is updated.  KV_NOT_OK, buffer unchanged, when the
// new length would not stay below capacity or the old range is not inside
// the text.
KVStatus SpliceBytes(char *buffer, size_t *length, size_t position, size_t oldLength,
                     const char *source, size_t sourceLength, size_t capacity);
// The same on an array of code points (counts in elements, the terminating
// 0 moved with the tail).
KVStatus SpliceUni32(uint32_t *array, size_t *count, size_t index, size_t oldCount,
                     const uint32_t *source, size_t sourceCount, size_t capacity);

// ---- growable string ------------------------------------------------------------------------
// An empty buffer points at one shared static empty text with capacity 0, so
// it can always be read; a grown buffer owns a zero-filled block.  Capacity
// grows in steps of STRBUF_STEP and stops at STRBUF_MAX_CAPACITY.
struct StrBuf {
  char *data;         // never NULL after StrBufInit; never written at capacity 0
  uint32_t capacity;  // bytes owned, 0 for the shared empty text
  uint32_t magic;     // KV_MAGIC
};
constexpr uint32_t STRBUF_STEP = 512;
constexpr uint32_t STRBUF_CAPACITY_LIMIT = 64510;
constexpr uint32_t STRBUF_MAX_CAPACITY = STRBUF_CAPACITY_LIMIT / STRBUF_STEP * STRBUF_STEP;  // 64000

void StrBufInit(StrBuf *buf);
// Frees an owned block; the buffer is empty again (and still usable).
void StrBufFree(StrBuf *buf);
// Capacity + STRBUF_STEP, keeping the text.  KV_NOT_OK past the limit;
// KV_ERR_MEM_FULL after SorryNoMemory(5600).
KVStatus StrBufGrow(StrBuf *buf);
// Grows until the text and its NUL fit, then copies it.  KV_NOT_OK (text
// unchanged) when it cannot grow that far.
KVStatus StrBufSet(StrBuf *buf, const char *text);

// ---- small text routines ----------------------------------------------------------------------
// Skips tab, line feed, space and U+3000; answers the first other position.
const char *Utf8SkipSpace(const char *text);
// As Utf8SkipSpace, also skipping U+200B.
const char *Utf8SkipSpaceZW(const char *text);
// Removes trailing tabs, line feeds, carriage returns and spaces within the
// first `length` bytes, writes a NUL, answers the new length.
size_t TrimTrailingBlanks(char *text, size_t length);
// Removes trailing line feeds; answers the new length.
size_t TrimTrailingNewlines(char *text);
const char *SkipLeadingAngles(const char *text);
// Drops trailing ">" within `length` bytes and writes a NUL; answers the new length.
size_t TrimTrailingAngles(char *text, size_t length);
// Removes every group from "(" to the next ")".  A "(" without a ")" behind
// it, or whose ")" ends the text, cuts the text at the "(".  When a "(" was
// found, one trailing and then one leading space are removed and the answer
// is KV_OK; else KV_NOT_OK.
KVStatus RemoveParenthesized(char *text);
// Deletes every "(" and ")"; KV_OK when one was deleted, else KV_NOT_OK.
KVStatus RemoveParenChars(char *text);
// 0..100; 0 when part is not positive or exceeds whole.
int PercentOf(long part, long whole);
// "" when n is 1, else "s".
const char *PluralS(long n);
// For a word ending in "y" (last == 'y'): "y" or "ies"; else as PluralS.
const char *PluralYies(long n, int last);
// The triangle-button character U+EFFF as UTF-8.
const char *TriangleString();
// 1 when the text's first character is U+EFFF.
int TextStartsWithTriangle(const char *text);

// ---- hashing and web addresses ------------------------------------------------------
// FNV-1a, 64 bits: each unit (a byte, or a wider unit such as a code point)
// XORed in, then the product with the prime.
constexpr uint64_t FNV1A_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV1A_PRIME = 1099511628211ull;
inline uint64_t Fnv1aStep(uint64_t hash, uint64_t unit) { return (hash ^ unit) * FNV1A_PRIME; }
// The hash of the bytes, starting from `hash`.
uint64_t Fnv1a(const void *bytes, size_t length, uint64_t hash = FNV1A_OFFSET);
// The text escaped for a web address's query: ASCII letters and digits as
// they are, every other byte as %XX (upper-case hex); every byte escaped
// when escapeAll.
std::string UrlEscaped(const char *text, bool escapeAll = false);
