// SPDX-License-Identifier: GPL-3.0-or-later
// Labels and the option line shared by the search prompts and the pages
// that report on searches.
#pragma once

struct Wenjian;

// "Regular expression".
const char *RegexOptionLabel();
// The folding option's label: case only while regular expressions are on
// (a pattern is not folded for forms).
const char *SearchFoldLabel();
// Appends a line whose button toggles searchIsRegex, with a link to the
// regular-expression help, and ends the text with one newline.
void AppendRegexToggleLine(Wenjian *text);
