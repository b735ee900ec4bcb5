// SPDX-License-Identifier: GPL-3.0-or-later
// Text decoding and encoding per file format: a character reader for each
// format over a buffered stream, line and whole-file readers built on it, a
// decoder over byte buffers, and the writer that stores a document's text in
// a format with the program's newline style.
//
// Readers answer a code point, -1 at the end of the file, or -2 for bad
// input (a NUL counts as bad).  CR and CR LF, in the format's own units,
// read as one LF; U+2028 and U+2029 read as LF in the Unicode formats.
// Characters a format cannot hold are written as "[U+%04lX]" and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

struct Wenjian;
struct WorkJob;

constexpr long CODEC_END = -1;
constexpr long CODEC_BAD = -2;
constexpr size_t CODEC_ENCODE_MAX = 13;  // bytes EncodeCharInFormat may write

// The HZ reading state ("~{" ... "~}"), one for the process.
void HzResetState();

long ReadCharInFormatRaw(FILE *stream, int format);
// As above with bad input given as U+FFFD.
long ReadCharInFormat(FILE *stream, int format);
// A line as UTF-8 without its newline, cut before the text reaches size - 5
// bytes (the rest comes with the next call); NULL at the end of the file.
char *ReadLineInFormat(char *buffer, size_t size, FILE *stream, int format);
// The same with the newline stored; the bytes stored, 0 at the end.
size_t ReadLineInFormatNl(char *buffer, size_t size, FILE *stream, int format);

// One character of a byte buffer (`available` bytes): the code point, -2
// for bad input, 0 at a NUL, -1 when the bytes run out; *length gets the
// bytes used.  UTF-16 units come one by one (no pairing).
long DecodeCharInFormat(const unsigned char *bytes, size_t available, int *length, int format);
// The bytes of a character in the format (an escape when it has none);
// answers their count (at most CODEC_ENCODE_MAX, no terminator).
int EncodeCharInFormat(uint32_t codePoint, char *buffer, int format);

// Filled by WriteTextInFormat: escapes written, the text position (byte
// offset) and code point of the first one.
struct UnsavableChars {
  uint64_t count;
  uint32_t firstPosition;
  uint32_t firstCodePoint;
};
// Writes the whole text of the document in the format.  KV_ERR_PARAM for a
// format without a writer (and for the Chinese formats while their tables
// are missing: nothing is written then), KV_ERR_WRITE for a failed write.
KVStatus WriteTextInFormat(Wenjian *document, FILE *stream, int format, UnsavableChars *unsavable);
// The same inside a long job: a checkpoint every 65536 characters, where a
// stopped job ends the writing with KV_ERR_CANCELED.
KVStatus WriteTextInFormatJob(Wenjian *document, FILE *stream, int format,
                              UnsavableChars *unsavable, WorkJob *job);

// Results of ReadFileIntoText.
enum { READ_STOPPED = 0, READ_FINISHED = 1, READ_CANCELED = 2, READ_FAILED = 3 };
// Appends the decoded stream (from its position) to the end of the
// document.  maxBytes bounds the UTF-8 appended (0: none); stopPosition,
// when not 0, ends the read at that stream position; *badCount (may be
// NULL) counts bad input.  firstPass 1 runs here and resets the HZ state;
// 0 runs on the worker behind the box "Reading...", where the user may stop
// it (READ_CANCELED).
int ReadFileIntoText(Wenjian *document, FILE *stream, int format, uint64_t maxBytes,
                     long stopPosition, uint64_t *badCount, int firstPass);

// The same decoding from the stream's position to its end on the calling
// thread, handing the UTF-8 to the sink in pieces (a sink answering other
// than KV_OK ends the read with READ_FAILED).  READ_FINISHED or READ_FAILED.
typedef KVStatus (*Utf8Sink)(void *sinkData, const char *bytes, size_t length);
int DecodeStreamToUtf8(FILE *stream, int format, Utf8Sink sink, void *sinkData, uint64_t *badCount);

// The length of the text that reading the stream (from its position) in
// `format` makes, counted by the format's reader before anything is read
// into a text.  The holes of a sparse file are counted as the zeros they
// read as (each a bad byte, shown as U+FFFD) without being read.  Counting
// ends soon after the figure passes `most` (it is then above `most`).
uint64_t DecodedLengthAtMost(FILE *stream, int format, uint64_t most);

// The newline style letter ("m", "x", "w", "8", "9"; default "x"), kept in
// the preferences as optNewlines.
const char *GetNewlineStyle();
// Only a one-character text among the five letters changes the style.
void SetNewlineStyle(const char *text);
// The pop-up choice of the style (menu command and tool).
void AskNewlineStyle();
// Binds optNewlines in the preferences.
void CodecBindPreferences();
