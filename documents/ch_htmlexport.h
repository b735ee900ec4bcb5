// SPDX-License-Identifier: GPL-3.0-or-later
// Two exports of {hanzi|pinyin} stacks from Make Transformed Copy: a web
// page with every stack as a ruby annotation, and a column of text with
// every stack on a line of its own (characters right-aligned in a
// three-character column, the pinyin after them).
#pragma once

#include <cstdint>
#include <string>

struct MtcJob;
struct Wenjian;

// "{hanzi|pinyin} to HTML": the page into job->output.
void HtmlExport(MtcJob *job);
// "{hanzi|pinyin} to column of text".
void ColumnExport(MtcJob *job);

// Appends title="…" with the Instant Look-up description of the text (its
// "&", "<" and '"' escaped), and an onclick that shows it when it is not
// empty.
void HtmlTitleAttr(Wenjian *output, const char *text);
// The open style letters (b, u, i, in the order opened): closing tags last
// opened first, or opening tags first opened first.
void ColumnCloseStyles(Wenjian *output, const std::string &styles);
void ColumnOpenStyles(Wenjian *output, const std::string &styles);
// From the cursor: the characters up to the stop character, `end` or the
// end of the text; with lines, also up to a newline, and then the bytes
// (the stop included) instead.  The cursor is restored.
uint32_t CountUntil(uint32_t stop, Wenjian *text, uint32_t end, int lines);
