// SPDX-License-Identifier: GPL-3.0-or-later
// Part-of-speech and grade links of dictionary entries: a hover gives a
// one-line explanation, a click opens the explanation of an abbreviation
// (kind 37), the list of every abbreviation of one dictionary (kind 38) or
// the graded word lists.  The explanations live in two small databases of
// the dictionary folder, ab_ce (Chinese-English) and ab_ec
// (English-Chinese), each a data file with its index tree; a key is one
// type byte (8 ce, 7 ec) and the abbreviation, its item the record's
// position; the first line of a record is "abbreviation = explanation = ...".
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/ch_err.h"

struct Vindo;
struct Wenjian;
struct TreeHandle;

constexpr int PS_ATTR_MAX = 200;        // bytes of each link attribute read
constexpr int PS_ABBREV_MAX = 50;       // bytes of one abbreviation
constexpr int PS_PARTS_MAX = 30;        // parts of a "a/b/c" abbreviation
constexpr size_t PS_JOINED_MAX = 500;   // bytes of the joined explanations
constexpr unsigned char PS_KEY_CE = 8;
constexpr unsigned char PS_KEY_EC = 7;

// A band link: with a hover buffer its one-line text (KV_OK when written);
// without, opens what the link asks for.  KV_NOT_OK for a tag without
// "band" or without "value", "ab" and "list".
KVStatus BandLinkAction(const char *tag, char *hover, size_t size, Vindo *vindo, int menuValue);
KVStatus BandLinkOpen(Vindo *vindo, int menuValue, const char *tag);
// Kind 37 (arguments: band name, abbreviation, dict or none).
KVStatus PSFillAbbreviation(Wenjian *document);
// Kind 38 (arguments: band name, dict or none).
KVStatus ReallyListAllPS(Wenjian *document);
// The explanation block of an abbreviation text ("v." or "v./n.").
void PSWriteAbbreviation(Wenjian *document, const char *abbreviation, const char *dict);
// Appends the record of one abbreviation; with a buffer (size bytes) its
// explanation is added to what the buffer holds.  KV_OK when found.
KVStatus AppendPS(Wenjian *document, const char *abbreviation, const char *dict, char *explanation, size_t size);
// The explanation block as one line.
void PSHoverText(const char *abbreviation, const char *dict, char *out, size_t size);
// The abbreviation tree or data file of "ec" (ec 1) or "ce", or NULL after
// a warning naming it.
TreeHandle *PSOpenTree(int ec, int readOnly);
FILE *PSOpenData(int ec, int readOnly);
// The arguments that rebuild a kind-37 (3 of them) or kind-38 window (2);
// 0 for any other.  Each buffer holds PS_ATTR_MAX bytes.
int PSWindowArgs(Wenjian *document, char *band, char *abbreviation, char *dict);
// Opens the shown abbreviation's record for editing.
KVStatus AbbrevReallyEnableEditing(Wenjian *document);
// Sets the fillers of kinds 37 and 38.
void PSInstallFillers();
