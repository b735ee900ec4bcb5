// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_tag.h"

#include "core/ch_fileutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads markup tags straight from NUL-terminated text and escapes text meant for markup. The scans
// for a tag's closing ">" step over quoted stretches, so a ">" inside quotes does not end the tag.
// Attribute reading is layered: TagFindAttr finds the name, TagAttrValue returns an unterminated
// range inside the tag, and TagAttrCopy turns that into a bounded copy. Names to look for must be
// given in lower case, since only the tag's side is folded.
static bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.';
}

// Tab to carriage return, or space.
static bool IsTagSpace(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

static bool EndsTagName(char c) { return IsTagSpace(c) || c == '/' || c == '>'; }

static char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The position of the matching quote of the quote at p, or NULL when the
// text ends first.
static const char *SkipQuoted(const char *p) { return strchr(p + 1, *p); }

static const char kCommentOpen[] = "<!--";
static const char kCommentClose[] = "-->";

size_t TagMatch(const char *text, const char *name) {
  if (!text || !name || text[0] != '<') return 0;
  const char *p = text + 1;
  // An empty name accepts any opening, closing or "!" tag that has a name.
  if (name[0] == '\0') {
    if (*p == '!' || *p == '/') ++p;
    if (!IsNameChar(*p)) return 0;
    while (IsNameChar(*p)) ++p;
    if (!EndsTagName(*p)) return 0;
  } else if ((name[0] == '/' || name[0] == '!') && name[1] == '\0') {
    if (*p != name[0]) return 0;
    ++p;
  } else {
    for (const char *n = name; *n; ++n, ++p)
      if (FoldLower(*p) != *n) return 0;
    // Without this test the name "a" would also match "<abbr>".
    if (!EndsTagName(*p)) return 0;
  }
  // A comment may contain quotes and angle brackets, so only "-->" ends it, not the general scan
  // below.
  if (name[0] == '!' && strncmp(text, kCommentOpen, sizeof kCommentOpen - 1) == 0) {
    const char *close = strstr(text + sizeof kCommentOpen - 1, kCommentClose);
    if (!close) return 0;
    return static_cast<size_t>(close - text) + sizeof kCommentClose - 1;
  }
  for (; *p; ++p) {
    if (*p == '\'' || *p == '"') {
      // p lands on the closing quote, and the loop's own step then moves past it.
      p = SkipQuoted(p);
      if (!p) return 0;
    } else if (*p == '<') {
      return 0;
    } else if (*p == '>') {
      return static_cast<size_t>(p - text) + 1;
    }
  }
  return 0;
}

const char *TagFindAttr(const char *tag, const char *name) {
  if (!tag || !name || !*name || tag[0] != '<') return nullptr;
  for (const char *p = tag + 1; *p && *p != '>';) {
    if (*p == '\'' || *p == '"') {
      p = SkipQuoted(p);
      if (!p) return nullptr;
      ++p;
    } else if (*p == ' ' || *p == '\t') {
      while (*p == ' ' || *p == '\t') ++p;
      const char *q = p;
      const char *n = name;
      while (*n && FoldLower(*q) == *n) ++q, ++n;
      // The character after the name must not continue it, so "id" does not match "idx". On a
      // mismatch p stays at the start of the word and the scan goes on from there.
      if (*n == '\0' && !IsNameChar(*q)) return q;
    } else {
      ++p;
    }
  }
  return nullptr;
}

static const char *SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

const char *TagAttrValue(const char *tag, const char *name, size_t *length) {
  const char *p = TagFindAttr(tag, name);
  if (!p) return nullptr;
  p = SkipBlanks(p);
  if (*p != '=') return nullptr;
  p = SkipBlanks(p + 1);
  const char *value;
  const char *end;
  if (*p == '\'' || *p == '"') {
    value = p + 1;
    end = strchr(value, *p);
    // Without a closing quote the value runs to the end of the text.
    if (!end) end = value + strlen(value);
  } else {
    value = p;
    end = value + strcspn(value, " >");
  }
  // An empty value such as a="" gets the same answer as a missing attribute.
  if (end == value) return nullptr;
  if (length) *length = static_cast<size_t>(end - value);
  return value;
}

size_t TagAttrCopy(const char *tag, const char *name, char *buffer, size_t size) {
  size_t length = 0;
  const char *value = TagAttrValue(tag, name, &length);
  // The buffer is not touched when size is 0, so a caller can ask for the length alone.
  if (size == 0) return value ? length : 0;
  if (!value) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = length < size - 1 ? length : size - 1;
  memmove(buffer, value, n);
  buffer[n] = '\0';
  return length;
}

size_t TagLength(const char *text) {
  const char *p = text;
  for (; *p; ++p) {
    if (*p == '\'' || *p == '"') {
      const char *close = SkipQuoted(p);
      // An unclosed quote makes the rest of the text count as the tag.
      if (!close) return strlen(text);
      p = close;
    } else if (*p == '>') {
      return static_cast<size_t>(p - text) + 1;
    }
  }
  return static_cast<size_t>(p - text);
}

int TagIsEmptyElement(const char *tag, size_t length) {
  return length > 1 && tag[length - 2] == '/' && tag[length - 1] == '>' ? 1 : 0;
}

std::string TagEscapeArgument(const char *text) {
  std::string out;
  if (!text) return out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    // "%" is escaped too, so that TagUnescapeArgument can restore the text. Bytes above 127 pass
    // through unchanged, keeping UTF-8 intact.
    if (*p < 0x20 || strchr("%'\"<>[]&", *p) != nullptr) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

std::string TagEscapeText(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; p++) {
    if (strncmp(p, "\xEE\xBF\xBF", 3) == 0) {  // U+EFFF
      out += "\xEF\xBF\xBD";
      // Two bytes are skipped here and the loop's step takes the third.
      p += 2;
      continue;
    }
    out += *p;
    // The inserted character is not a name character, so TagMatch no longer sees a tag at this
    // "<".
    if (*p == '<') out += "\xE2\x80\x8B";  // U+200B
  }
  return out;
}

void TagUnescapeArgument(char *text) {
  if (!text) return;
  char *w = text;
  for (const char *r = text; *r;) {
    // A "%" without two hex digits behind it is kept: "%41%zz" becomes "A%zz". The result never
    // grows, so writing in place cannot overtake the reading.
    if (r[0] == '%' && IsHexDigit(r[1]) && IsHexDigit(r[2])) {
      char hex[3] = {r[1], r[2], 0};
      *w++ = static_cast<char>(strtol(hex, nullptr, 16));
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}
