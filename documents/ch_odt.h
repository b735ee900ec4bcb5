// SPDX-License-Identifier: GPL-3.0-or-later
// "{hanzi|pinyin} to .odt document": the text as an OpenDocument text file in
// which every stack is a small frame with a centred pinyin line over a
// centred character line, anchored as a character, and style tags are text
// spans.  The content is built in memory; the file is a ZIP archive of our
// own making (all members stored) written through a temporary file in the
// target folder and renamed into place, then handed to the desktop.
#pragma once

#include <cstdint>
#include <cstdio>

struct MtcJob;
struct Wenjian;

// The export: asks for the name, writes the file, opens it.  No window.
void OdtExport(MtcJob *job);
// The content.xml of the job's range, appended to out.
void OdtBuildContent(MtcJob *job, Wenjian *out);

// CRC-32 of a text's bytes as ZIP computes it (0 for no text).
uint32_t TextCrc32(Wenjian *text);
// A local header, the name and the text's bytes (none for NULL); the
// entry's size (30 + name + data), 0 after a write error.
uint32_t OdtZipWriteEntry(FILE *file, const char *name, Wenjian *text, uint32_t crc);
// A central header for the entry at offset and its name; 46 + the name's
// length, 0 after a write error.
uint32_t OdtZipWriteCentral(FILE *file, const char *name, uint32_t offset, uint32_t size, uint32_t crc);
// Span start tags for each set flag (bold, blue, italic, underline,
// strikeout, in that order), and one end tag per set flag.
void OdtOpenSpan(Wenjian *out, int bold, int blue, int italic, int underline, int strikeout);
void OdtCloseSpan(Wenjian *out, int bold, int blue, int italic, int underline, int strikeout);
// The frame width in hundredths of a centimetre of a pinyin line.
int OdtFrameWidth(const char *pinyin, int bold, int italic);
