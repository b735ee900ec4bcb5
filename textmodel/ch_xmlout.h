// SPDX-License-Identifier: GPL-3.0-or-later
// Writing into a Wenjian from the core's text routines: the result log that
// collects lines into a document, XML elements with escaped values, and
// percent-encoded text.
#pragma once

#include "core/ch_err.h"

struct Wenjian;

constexpr int RESULT_LOG_LINE_SIZE = 3000;   // ResultLogPrintF's format buffer

// Lines collected into a document made on the first line.  Start it zeroed
// ({} on the caller's stack); the document is the caller's to free.
struct ResultLog {
  Wenjian *document;   // NULL until the first line
  long count;          // lines added
};

// KV_OK and nothing else for a NULL log.  The first line makes the document
// (KV_ERR_MEM_FULL when it cannot); each line is appended with a newline
// (KV_ERR_DISK_FULL when that fails).
KVStatus ResultLogAdd(ResultLog *log, const char *line);
KVStatus ResultLogPrintF(ResultLog *log, const char *format, ...) __attribute__((format(printf, 2, 3)));

// "<name attributes>" or, with empty, "<name attributes/>".  attributes: name
// and value pairs ended by a NULL name; NULL for none.
KVStatus XmlPutTag(Wenjian *document, const char *name, const char *const *attributes, int empty);
KVStatus XmlPutAttrs(Wenjian *document, const char *const *attributes);
// " name='value'" with the value escaped.
KVStatus XmlPutAttr(Wenjian *document, const char *name, const char *value);
// Every byte as it is, except " & ' < > as their entities.
KVStatus XmlPutEscaped(Wenjian *document, const char *text);
KVStatus XmlPutEndTag(Wenjian *document, const char *name);
// "&quot;", "&amp;", "&apos;", "&lt;" or "&gt;"; NULL for any other character.
const char *XmlEntityFor(int ch);

// Appends the text percent-encoded: every byte as "%XX" (upper-case hex),
// except ASCII letters and digits unless escapeAll is set.
KVStatus WjPrintUrlEscaped(Wenjian *document, const char *text, int escapeAll);
