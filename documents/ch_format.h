// SPDX-License-Identifier: GPL-3.0-or-later
// File formats: the codes a document window keeps for its file, their
// names, and the rules that tell a file's format from its name, a charset
// name or attribute, the user's "formats.kivaro" and the file's own bytes.
//
// "formats.kivaro" (the preferences folder first, then the dictionary
// folder) is a text file in UTF-16BE, UTF-16LE (by its byte-order mark) or
// else UTF-8, read line by line (at most 200 bytes a line):
//   empty line            ignored
//   "*pattern[*...]"      the text up to the next "*", lower-cased: a name
//                         whose lower-cased extension contains it has the
//                         current format (0 before any charset line)
//   "charset=NAME" (any case, NAME optionally after ' or ")
//                         sets the current format to NAME's code
//   anything else         sets the current format to 0
#pragma once

#include <cstdio>

#include "core/ch_err.h"

struct Wenjian;

// FileFormatCode values.
enum : int {
  FF_UNKNOWN = 0,  // ask the user
  FF_UTF16BE = 1,
  FF_UTF16LE = 2,
  FF_UTF8 = 3,
  FF_PICTURE = 4,
  FF_BIG5 = 5,
  FF_GB = 6,
  FF_HZ = 7,
  FF_ASCII = 8,
  FF_FLASHCARD = 9,
  FF_LATIN1 = 10,
  FF_MACROMAN = 11,
  FF_STACK = 12,     // flexible flashcard stack
  FF_DATABASE = 13,  // dictionary data or index file
  FF_SOUND = 15,
  FF_REFUSED_FIRST = 69,  // 69..99: not a text file
  FF_REFUSED_LAST = 99,
};

// style 0 short name, 1 long name, 2 as 1 but code 1 says "ISO 10646";
// "Unknown" for anything else.
const char *FormatName(int code, int style);
// The refused-extension code (70..95) of an extension with its dot, any
// case; 0 for others.
int BinaryExtensionCode(const char *extension);
// "Sorry, PDF files are unsupported." for 70..95, the general sentence for
// other codes in 69..99, NULL outside.
const char *RefusedFormatMessage(int code);
// 1 for codes 69..99.
int IsRefusedFormat(int code);

// The charset table (exact lower-cased names of 1..19 bytes), then
// FormatFromCharsetPrefix; 0 when neither knows the name.
int FormatFromCharsetName(const char *text, size_t length);
// Prefix rules on lower-case text ("gb2312" 6, "big5-hkscs" 5, "utf-16" 0).
int FormatFromCharsetPrefix(const char *text);
// "charset=NAME": KV_OK with the code stored when NAME is known.
KVStatus ParseCharsetAttr(const char *text, int *code);
// The table's own name for the code ("big5", "utf8", ...), NULL when none.
const char *CharsetNameOfFormat(int code);

// The format page's choices (9, in order) and the save panel's (ending 0).
const int *FormatPageList(int *count);
const int *FileFormatList();
int IsUnicodeFormat(int code);
int IsSearchableFormat(int code);
int DefaultFileFormat();  // UTF-16BE

// Refused extensions, then the user's patterns; 0 when nothing matches.
int FormatFromExtension(const char *name);
// Detection of an open file; `name` without its folder.  The stream is
// rewound.  0 means the user must be asked.
int DetectFileFormat(FILE *stream, const char *name);
// 1 for FE FF, 2 for FF FE, else 3; rewinds before and after.
int SniffUtf16Bom(FILE *stream);
int IsKivaroName(const char *name);

// Whether a name to save under fits the format; may ask Yes/No/Cancel.
// Yes: *code changes, KV_OK; No: KV_NOT_OK; Escape: KV_ERR_CANCELED.
KVStatus CheckNameImpliesFormat(const char *name, int *code, Wenjian *window, int *accepted);
