// ICU set-up and the collation keys of the English index.
//
// ICU runs on the system's own data, linked in: nothing is loaded or
// registered at run time.  One collator, configured by the short string
// "AS_LEN_NO_S4" (alternate shifted, English, normalization on, quaternary
// strength), makes every English sort key; it is opened on first need, must
// pass a self-test, and lives for the process.
//
// The byte values that depend on the ICU version (the primary weight of the
// letter a, the step between letters, the self-test's expected key) are
// worked out from the collator when it is opened, never written in here.
#pragma once

#include "core/ch_err.h"

constexpr int COLLATION_TEXT_MAX = 60;     // longest text that gets a key (bytes)
constexpr int COLLATION_UNITS_MAX = 120;   // UTF-16 units given to the collator
constexpr int COLLATION_TEST_KEY_SIZE = 300;
constexpr char COLLATION_SELF_TEST_TEXT[] = "a \xC3\x86gyPt-\xC3\xAF\xC3\x9F_l\xC7\x9C\xE7\xBB\xBF\xE2\x88\x9E";

// KV_OK when ICU is ready.  The system's data is linked in, so there is
// nothing to load; kept as the one place every ICU user asks first.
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

// Closes the collator so that the next use opens it again (tests).
void IcuCollatorResetForTest();
