// SPDX-License-Identifier: GPL-3.0-or-later
// "{hanzi|pinyin} to CJK-LaTeX": a text with its markup, stacks and pinyin
// as a complete LaTeX document for the CJK package.  Characters go into a
// UTF-8 CJK environment with Arphic fonts, stacks become pinyin-over-hanzi
// boxes, tone-marked pinyin becomes macros of the pinyin package, style tags
// become TeX commands and some eighty special characters TeX input.  The
// preamble loads only what the body needed, so it is written after the body
// and then moved in front of it.
#pragma once

#include <cstdint>

struct MtcJob;
struct Wenjian;

// The export into job->output, on the main thread with its own progress box.
void TexExport(MtcJob *job);

// The accent pass over the output after *processed: syllables with a tone
// digit become pinyin-package macros ("hao3" -> "\hao3"), tone digits left
// after other letters become accents, and the digit markers go.  *processed
// becomes the output's length; the cursor is left there.
void TexPinyinAccents(Wenjian *output, uint32_t *processed);
// Appends text with "%%" before each digit 1 to 4 (the marker keeps them
// from being read as tone numbers; the accent pass removes it).
void TexWriteEscapedDigits(Wenjian *output, const char *text);

// Tests: how many progress values the last export showed.
int TexProgressUpdatesForTest();
