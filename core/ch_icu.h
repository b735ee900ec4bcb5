// SPDX-License-Identifier: GPL-3.0-or-later
// ICU set-up, normalization, character names and the collation keys of the
// English index.
//
// ICU runs on the system's own data; its libraries are loaded on first need
// (core/ch_icu_lib.h), nothing is registered at run time.  One collator, configured by the short string
// "AS_LEN_NO_S4" (alternate shifted, English, normalization on, quaternary
// strength), makes every English sort key; it is opened on first need, must
// pass a self-test, and lives for the process.
//
// The byte values that depend on the ICU version (the primary weight of the
// letter a, the step between letters, the self-test's expected key) are
// worked out from the collator when it is opened, never written in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ch_err.h"

constexpr int COLLATION_TEXT_MAX = 60;     // longest text that gets a key (bytes)
constexpr int COLLATION_UNITS_MAX = 120;   // UTF-16 units given to the collator
constexpr int COLLATION_TEST_KEY_SIZE = 300;
constexpr char COLLATION_SELF_TEST_TEXT[] = "a \xC3\x86gyPt-\xC3\xAF\xC3\x9F_l\xC7\x9C\xE7\xBB\xBF\xE2\x88\x9E";

// KV_OK when ICU is ready (its library loaded now if it was not yet);
// KV_ERROR when it cannot be loaded, which the loading reports once.  The one
// place every ICU user asks first.
KVStatus ReadICUDataFileIntoRam();

// The sort key of an English text (1 ... 60 bytes) into key (keySize bytes):
// the collator's key with trailing quaternary weights above the variable top
// dropped, then the byte 1, the suffix bytes and a terminating 0.
// Parenthesized parts, U+00B7 and U+2032 do not count.  The length without
// the terminating 0, or 0 when no key can be made (empty or too long text,
// key buffer too small, no collator).
int MakeCollationKey(const char *text, int length, char *key, int keySize, const char *suffix, int suffixLength);

// KV_OK when the collator gives, for the self-test text, the key that a
// collator configured attribute by attribute gives, starting with the
// primary weight of "a".  Warns "ICU Collator test failure 1/2/3" otherwise.
KVStatus CollatorSelfTest();

// The letter 0 (a) ... 25 (z) whose primary weight byte is `byte` (bytes
// between two letters' weights round toward a), -1 for no letter or when no
// collator can be opened.
int CollationLetterOfByte(int byte);

// The key's place in the alphabet, 0 ... 1, read from the primary weights
// of its second, third and fourth bytes (the first is the index key's type
// byte): z gives 1; a letter followed by two more gives (first * 676 +
// second * 26 + third) / 17576; a letter alone its index / 26; a key of
// length 1 or less, or a second byte that is no letter, 0.  The letters'
// weights are those of the collator in use, not of any one ICU version.
double CollationKeyPosition(const unsigned char *key, int length);

// ---- normalization ----------------------------------------------------------------------
struct StrBuf;

enum { ICU_NORMALIZE_NFD = 2, ICU_NORMALIZE_NFC = 4 };
// The tone-change marks: combining minus sign below and dot below.
constexpr uint32_t TONE_CHANGE_MINUS_BELOW = 0x0320;
constexpr uint32_t TONE_CHANGE_DOT_BELOW = 0x0323;

// Normalizes the UTF-8 text of buf in place to NFC (4) or NFD (2).  A text
// already in that form is left as it is (bytes and capacity).  KV_OK;
// KV_ERR_PARAM for another mode; KV_ERROR for text that is not UTF-8 or an
// ICU failure; KV_ERR_MEM_FULL; or the status of a failed growth (the text
// then unchanged).
KVStatus IcuNormalizeBuf(StrBuf *buf, int mode);
// 1 when the UTF-8 text is in the form (NFC 4 or NFD 2), 0 when not; -1
// for text that is not UTF-8, another mode or an ICU failure.
int IcuIsNormalizedText(const char *text, int mode);
// The text's NFC (4) or NFD (2) form into *out.  KV_ERR_PARAM for another
// mode; KV_ERROR for text that is not UTF-8 or an ICU failure.
KVStatus IcuNormalizeText(const char *text, int mode, std::string *out);
// (WjIsNFC and WjNormalizeNFC, on a whole Wenjian, are in textmodel/wj_icu.h.)
// KV_OK with *changes 1 when the character alone is not in NFC, else 0;
// KV_ERR_PARAM for a value that is not a scalar value.
KVStatus UniNotNFC(uint32_t codePoint, int *changes);
// Removes every U+0320 and U+0323 (also those inside precomposed letters)
// and recomposes; a text without them is left as it is.  KV_ERROR for text
// that is not UTF-8 or an ICU failure, KV_ERR_MEM_FULL.
KVStatus RemoveToneChangeNotationX(StrBuf *buf);
// The same on a NUL-terminated text in a buffer of size bytes; the text is
// replaced only when it changed and the result fits.
KVStatus Utf8StripUnderMarks(char *text, size_t size);
// The character's Unicode name ("LATIN SMALL LETTER A"); KV_NOT_OK when ICU
// reports an error, the character has no name or it does not fit.
KVStatus UniCharName(uint32_t codePoint, char *buffer, size_t size);
// The character a Unicode name or name alias names, its letters in either
// case ("latin small letter a", "CJK UNIFIED IDEOGRAPH-4E00"); KV_NOT_OK
// when no character has that name.
KVStatus UniCharFromName(const char *name, uint32_t *codePoint);
// "ICU (International Components for Unicode) version <built> (<running>)",
// bounded by size; <running> is "not loaded" when the library cannot be.  (IcuVersionLine puts it in a document:
// textmodel/wj_about.h.)
void IcuVersionText(char *buffer, size_t size);

// Whether the collator is open (or opened ahead, waiting to be taken up).
bool CollatorIsOpen();
// Opens the collator on the calling thread, any thread, for the first need
// to take up: its first opening (ICU's libraries loaded, its collation data
// read) takes many milliseconds.  Nothing is reported from here.
void CollatorOpenAhead();
// Closes the collator so that the next use opens it again (tests).
void IcuCollatorResetForTest();
// Every opening of the collator takes `ms` of processor time more (0: none):
// a stand-in for the first opening in a process, which a test process that
// has opened it once no longer pays.
void IcuCollatorSlowOpenForTest(double ms);
