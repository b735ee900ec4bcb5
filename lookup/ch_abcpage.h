// SPDX-License-Identifier: GPL-3.0-or-later
// Alphabetical pages: the paged lists of cidian words by pinyin (kind 18)
// and of English headwords (kind 13), 128 tree items a page, through the
// paged-list machinery of windows/ch_uucmd.h.  Both walk the ABC keys (type 3)
// of their dictionary's tree from a stored key.
#pragma once

#include "core/ch_err.h"

struct Wenjian;

constexpr int DICT_ABC_PAGE = 128;  // tree items a page

// One page in the mode of windows/ch_uucmd.h.  dictKind: CZY_CIDIAN or
// CZY_YINGHAN (else KV_ERR_PARAM).  A start text (may be NULL) restarts the
// list at its key.  KV_OK when any item was taken.
KVStatus DictAlphabeticalPage(Wenjian *document, int mode, const char *start, int dictKind, double fraction);
// Three letters "aaa".."zzz" for a fraction (26^3 places).
void DictFractionLetters(double fraction, char out[4]);
// Kind 18 (argument 1: pinyin or its first letters, default "a").
KVStatus DictFillWordsByPinyin(Wenjian *document);
KVStatus DictWordsByPinyinPage(Wenjian *document, int mode, const char *start, double fraction);
// Where the list stands, 0..1, from the letters of its top page's key.
double DictWordsByPinyinPosition(Wenjian *document);
// "6. Words by Pinyin": asks for the word and opens kind 18.
void DictAskPinyinWord();
// The prompt's answer: opens kind 18 when status is KV_OK and text is not empty.
void DictPinyinWordEntered(KVStatus status, const char *text);
// Sets the kind-18 filler and page filler.
void DictAbcPageInstallFillers();
