// SPDX-License-Identifier: GPL-3.0-or-later
// Two exports of {hanzi|pinyin} stacks from Make Transformed Copy for other
// programs: a LyX 2.0 document for XeTeX (each stack a two-row formula,
// pinyin over characters), saved and handed to the desktop, and Lilypond
// 2.12 lyrics (each character with its syllable above it).
#pragma once

struct MtcJob;

// "{hanzi|pinyin} to LyX 2 for XeTeX": written into job->output, saved as
// UTF-8 through the save panel, opened by the desktop, the window closed.
void LyxExport(MtcJob *job);
// "{hanzi|pinyin} to Lilypond lyrics".
void LilypondExport(MtcJob *job);
