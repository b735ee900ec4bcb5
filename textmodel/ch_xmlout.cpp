// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_xmlout.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_w.h"

// Builds text in a Wenjian through its append calls: a counted log of result lines, and XML or URL
// text escaped as it is written. A start tag passes from XmlPutTag through XmlPutAttrs and
// XmlPutAttr to XmlPutEscaped, and the first failing status ends the chain, leaving what was
// already added in the document. Open elements are not tracked, so the caller pairs XmlPutTag with
// XmlPutEndTag.
KVStatus ResultLogAdd(ResultLog *log, const char *line) {
  if (!log) return KV_OK;
  if (!log->document) {
    log->count = 0;
    if (!(log->document = WjNew())) return KV_ERR_MEM_FULL;
  }
  // A NULL line becomes "" because WjAppendLine given NULL puts its newline at the cursor,
  // wherever that is.
  if (WjAppendLine(log->document, line ? line : "") != KV_OK) return KV_ERR_DISK_FULL;
  log->count++;
  return KV_OK;
}

KVStatus ResultLogPrintF(ResultLog *log, const char *format, ...) {
  if (!log) return KV_OK;
  char line[RESULT_LOG_LINE_SIZE];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format ? format : "", args);
  va_end(args);
  // vsnprintf answers the untruncated length, so n at or above the buffer size means the cut may
  // have split a character.
  if (n >= (int)sizeof line) Utf8TruncateAtChar(line, sizeof line - 1);  // whole characters only
  return ResultLogAdd(log, line);
}

const char *XmlEntityFor(int ch) {
  switch (ch) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

KVStatus XmlPutEscaped(Wenjian *document, const char *text) {
  if (!text) return KV_OK;
  // Runs of plain bytes go in whole; bytes above 127 stay bytes (UTF-8
  // sequences pass through untouched).
  const char *run = text;
  for (const char *p = text;; p++) {
    const char *entity = *p ? XmlEntityFor((unsigned char)*p) : nullptr;
    if (*p && !entity) continue;
    // For "a<b" this writes "a", then the entity, and "b" once the NUL is reached; adjacent
    // specials leave no run to write.
    if (p > run) {
      KVStatus st = WjAppendBytes(document, run, (uint32_t)(p - run));
      if (st != KV_OK) return st;
    }
    if (!*p) return KV_OK;
    KVStatus st = WjAppendStr(document, entity);
    if (st != KV_OK) return st;
    run = p + 1;
  }
}

// The value sits in single quotes, which XmlPutEscaped turns into &apos; inside it; a NULL value
// gives name=''. The name goes in unescaped.
KVStatus XmlPutAttr(Wenjian *document, const char *name, const char *value) {
  KVStatus st = WjAppendCodePoint(document, ' ');
  if (st == KV_OK) st = WjAppendStr(document, name);
  if (st == KV_OK) st = WjAppendStr(document, "='");
  if (st == KV_OK) st = XmlPutEscaped(document, value);
  if (st == KV_OK) st = WjAppendCodePoint(document, '\'');
  return st;
}

KVStatus XmlPutAttrs(Wenjian *document, const char *const *attributes) {
  if (!attributes) return KV_OK;
  // Names and values alternate until a NULL name: {"id", "7", NULL} gives " id='7'".
  for (; attributes[0]; attributes += 2) {
    KVStatus st = XmlPutAttr(document, attributes[0], attributes[1]);
    if (st != KV_OK) return st;
  }
  return KV_OK;
}

KVStatus XmlPutTag(Wenjian *document, const char *name, const char *const *attributes, int empty) {
  KVStatus st = WjAppendCodePoint(document, '<');
  if (st == KV_OK) st = WjAppendStr(document, name);
  if (st == KV_OK) st = XmlPutAttrs(document, attributes);
  if (st == KV_OK && empty) st = WjAppendCodePoint(document, '/');
  if (st == KV_OK) st = WjAppendCodePoint(document, '>');
  return st;
}

KVStatus XmlPutEndTag(Wenjian *document, const char *name) {
  KVStatus st = WjAppendStr(document, "</");
  if (st == KV_OK) st = WjAppendStr(document, name);
  if (st == KV_OK) st = WjAppendCodePoint(document, '>');
  return st;
}

KVStatus WjPrintUrlEscaped(Wenjian *document, const char *text, int escapeAll) {
  if (!text) return KV_OK;
  std::string escaped = UrlEscaped(text, escapeAll != 0);
  // An empty result adds nothing and counts as success.
  return escaped.empty() ? KV_OK : WjAppendBytes(document, escaped.data(), (uint32_t)escaped.size());
}
