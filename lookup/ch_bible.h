// SPDX-License-Identifier: GPL-3.0-or-later
// Bible references: a clicked or typed text such as "joh 3:16" or
// "ge 1:1-3; ex 2:4" opens a window with the verses, read from the data
// library's text folders.
//
// Layout in the data library: the folder "Text2/Bible" followed by a
// version name ("Text2/Bible" itself for the default version, for example
// "Text2/BibleCUV" for a version "CUV") holds
//   _contents.kivaro   lines naming one file per book: the book's file name
//                      is the text that begins "Bib" and the book number in
//                      two digits (01 ... 66) and ends before the next '"'
//                      of its line
//   the book files     text lines; a line that begins "<chapter>:<verse>"
//                      starts a verse, other lines continue the verse before
//                      them.  A bilingual book has a hanzi line and a line of
//                      the other language per verse.
// Version and book names never hold '/' or begin with '.', so no text can
// lead the reader out of "Text2/".
#pragma once

#include <cstdio>

#include "core/ch_err.h"

struct Wenjian;

constexpr int BIBLE_BOOKS = 66;
constexpr size_t BIBLE_VERSION_MAX = 20;  // bytes of a version name

// KV_OK when the text is a Bible reference of a version the library holds
// and its window was opened; KV_NOT_OK (and nothing opened) otherwise.
KVStatus BibleLookUp(const char *text);
// Parses the references; with write set opens the window (titled with the
// text) and writes the verses.  KV_OK when at least one reference was read.
KVStatus BibleParseReference(const char *text, int write);
// Writes the verses first:firstVerse ... last:lastVerse of the open book.
// A range of several verses (unless singlePass) is read twice, hanzi lines
// first; runTogether joins those hanzi lines into one paragraph.
void BibleWriteVerses(Wenjian *window, FILE *book, int firstChapter, int lastChapter, int firstVerse,
                      int lastVerse, int hanziLines, int otherLines, int singlePass, int runTogether);
// The book number (1 ... 66) of an abbreviation ("joh"), any case; 0 for none.
int BibleBookNumber(const char *abbreviation, size_t length);
