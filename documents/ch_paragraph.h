// SPDX-License-Identifier: GPL-3.0-or-later
// Reflowing text for Make Transformed Copy: "Break paragraphs into lines"
// breaks long lines at about 52 to 72 columns (at blanks, between Chinese
// and Western text, around punctuation; never inside a web address),
// repeating each line's indentation and dropping markup tags; "Mend broken
// paragraphs" joins the short lines of a paragraph back into one, with a
// space between Western text and none between Chinese, keeping blank lines.
#pragma once

struct MtcJob;

// break 1: kind 5, else kind 4 (a double-spaced text is mended once more
// with its newlines counted in pairs).
void BreakMendParagraphs(MtcJob *job, int breakLines);
