// SPDX-License-Identifier: GPL-3.0-or-later
// The form phrase table: phrases whose characters take a given form when
// converted between simple and full forms (头发 → 頭髮, 头发了疯 → 頭發了瘋).
// The conversion asks it the way it asks the cidian for a word around an
// ambiguous character.  Built by the data builder from OpenCC's phrase
// tables into K4DB/formphrases.kivarobin, followed by one-character keys:
// the form a character takes standing alone, where its words use one form
// far the most (a marker conversion asks them when no word decides):
//
//   offset      size        field                       (integers little-endian)
//   0           8           magic "KVFPHR01"
//   8           4           n[0]: phrases simple -> full
//   12          4           n[1]: phrases full -> simple
//   16          4           pool bytes
//   20          8 * (n[0] + n[1])   index, one record per phrase:
//                 4             pool offset of the phrase
//                 2             key bytes (UTF-8)
//                 2             value bytes (UTF-8), right after the key
//   20 + 8 * (n[0] + n[1])  pool: keys and values, UTF-8
//
// Within each direction the records are sorted by key bytes (memcmp order),
// keys are distinct, and a value has as many characters as its key, each
// the form of the key's character at the same place.
//
// Keys holding FORM_CONTEXT_MARK "◌" are contexts, asked after the words,
// the one-character keys and before a marker is written: "◌" stands for
// the hanzi beside the character, which forms no word with it.
//   ◌X   X after a hanzi        ◌YX   X right after Y
//   X◌   X before a hanzi       XY◌   X right before Y
// The value holds the form in X's place.  No word of the text holds "◌",
// so a phrase look-up never meets them.  A pair's value with "◌" in X's
// place and a hanzi naming a kind in the neighbour's ("◌白面" → "人白◌",
// 人 a person: dict/ch_glosskind.h) leaves X open where the text runs on
// past the pair into a word of that kind (白面郎): the cidian's word of
// the two does not settle it there.
//
// In a phrase's value, "◌" marks a place the phrase leaves open: OpenCC
// gives the phrase several values that write that character differently
// (不干: 不幹 or 不乾), so the phrase is a word but says nothing of the form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"

constexpr const char FORM_PHRASE_FILE[] = "formphrases.kivarobin";
constexpr const char FORM_PHRASE_MAGIC[] = "KVFPHR01";
constexpr size_t FORM_PHRASE_HEADER = 20;
constexpr size_t FORM_PHRASE_RECORD = 8;
constexpr size_t FORM_PHRASE_KEY_MAX = 0xFFFF;  // bytes of a key or a value
constexpr uint32_t FORM_CONTEXT_MARK = 0x25CC;   // ◌ in the context keys

// The file's bytes for the two directions' (key, value) pairs (0: simple to
// full, 1: full to simple).  Pairs whose value differs in length, repeated
// keys (the first stays) and over-long ones are left out; *dropped (may be
// NULL) counts them.
std::string FormPhraseTableBytes(const std::vector<std::pair<std::string, std::string>> pairs[2], int *dropped);

// Reads the current data library's table when it is not the one loaded
// (another path, or the file changed); none when the file is missing or
// damaged.  Called at the start of each conversion, on the main thread.
void FormPhraseRefresh();
// The form of codePoints[0..count) in the direction (toSimple 1: full to
// simple), into out (count code points): 1 when the phrase is in the table.
int FormPhraseLookup(const uint32_t *codePoints, int count, int toSimple, uint32_t *out);
// Which beginnings of codePoints[0..count) are phrases of the table in the
// direction: isPhrase[n] (count + 1 bytes) is 1 when the first n (n >= 2)
// are one.  The number found.
int FormPhraseLengths(const uint32_t *codePoints, int count, int toSimple, uint8_t *isPhrase);
// KV_OK when the bytes are a sound table (tests and the data check).
KVStatus FormPhraseCheck(const std::string &bytes, std::string *error);
// Forgets the loaded table (tests).
void FormPhraseResetForTest();
