#include "core/ch_icu.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstring>

#include "core/ch_str.h"
#include "core/ch_utf8.h"

namespace {

constexpr char kCollatorShortString[] = "AS_LEN_NO_S4";
constexpr UChar kMiddleDot = 0x00B7;
constexpr UChar kPrime = 0x2032;
constexpr uint8_t kLevelSeparator = 1;  // ends the primary weights; look-ups compare up to it

struct Collation {
  UCollator *collator;
  bool haveVariableTop;     // fetched (or failed) once
  int variableTopLead;      // top byte of the variable top, -1 when unknown
  int letterBase;           // primary weight byte of "a"
  int letterStep;           // distance between two letters' primary bytes
};
Collation gColl = {nullptr, false, -1, 0, 0};

int gStopCreate, gStopVariableTop, gStopTest1, gStopTest2, gStopTest3;

// The collator's first primary byte for a one-letter text, -1 on failure.
int LeadByteOf(UCollator *c, UChar letter) {
  uint8_t key[32];
  int32_t n = ucol_getSortKey(c, &letter, 1, key, sizeof key);
  return (n > 1 && n <= static_cast<int32_t>(sizeof key)) ? key[0] : -1;
}

// The key pipeline shared by the collator in use and the self-test's
// reference: clean the text, take the sort key, drop trailing weights above
// the variable top, close with the level byte and the suffix.
int BuildKey(UCollator *c, int variableTopLead, const char *text, int length, char *key, int keySize,
             const char *suffix, int suffixLength) {
  if (!text || !key || length <= 0 || length > COLLATION_TEXT_MAX || suffixLength < 0) return 0;
  if (suffixLength > 0 && !suffix) return 0;
  char copy[COLLATION_TEXT_MAX + 1];
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  RemoveParenthesized(copy);
  uint16_t units[COLLATION_UNITS_MAX + 1];
  Utf8ToUtf16(units, copy, COLLATION_UNITS_MAX + 1);
  int n = 0;
  for (int i = 0; units[i]; ++i) {
    if (units[i] != kMiddleDot && units[i] != kPrime) units[n++] = units[i];
  }
  if (n == 0) return 0;
  int room = keySize - suffixLength - 1;
  if (room <= 1) return 0;
  uint8_t *k = reinterpret_cast<uint8_t *>(key);
  int32_t need = ucol_getSortKey(c, reinterpret_cast<const UChar *>(units), n, k, room);
  if (need <= 0 || need > room) return 0;
  int len = need - 1;  // index of the key's terminating 0
  if (variableTopLead >= 0) {
    while (len > 1 && k[len - 1] > variableTopLead) --len;
  }
  k[len++] = kLevelSeparator;
  if (suffixLength > 0) memcpy(k + len, suffix, static_cast<size_t>(suffixLength));
  len += suffixLength;
  k[len] = 0;
  return len;
}

int VariableTopLead(UCollator *c) {
  UErrorCode status = U_ZERO_ERROR;
  uint32_t top = ucol_getVariableTop(c, &status);
  return U_FAILURE(status) ? -1 : static_cast<int>(top >> 24);
}

// Opens the collator of the short string, without the self-test.
UCollator *OpenConfigured() {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Deprecated in ICU, still the one exact statement of the configuration the
  // stored English keys were made with.
  UCollator *c = ucol_openFromShortString(kCollatorShortString, false, &parseError, &status);
#pragma GCC diagnostic pop
  if (U_FAILURE(status)) {
    if (c) ucol_close(c);
    return nullptr;
  }
  return c;
}

// The same configuration set attribute by attribute.
UCollator *OpenReference() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator *c = ucol_open("en", &status);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  ucol_setAttribute(c, UCOL_STRENGTH, UCOL_QUATERNARY, &status);
  if (U_FAILURE(status)) {
    if (c) ucol_close(c);
    return nullptr;
  }
  return c;
}

// Opens the collator on first need and derives its constants; false when
// none can be had (the next call tries again).
bool EnsureCollator() {
  if (gColl.collator) return true;
  if (ReadICUDataFileIntoRam() != KV_OK) return false;
  UCollator *c = OpenConfigured();
  if (!c) {
    ReportWarning("ICU Collator creation failed", &gStopCreate);
    return false;
  }
  int a = LeadByteOf(c, u'a'), z = LeadByteOf(c, u'z');
  gColl = {c, false, -1, a, (a >= 0 && z > a) ? (z - a) / 25 : 0};
  if (CollatorSelfTest() != KV_OK) {
    ucol_close(c);
    gColl = {nullptr, false, -1, 0, 0};
    return false;
  }
  return true;
}

int EnsureVariableTop() {
  if (!gColl.haveVariableTop) {
    gColl.haveVariableTop = true;
    gColl.variableTopLead = VariableTopLead(gColl.collator);
    if (gColl.variableTopLead < 0) ReportWarning("Failed to get variable top for ICU collator", &gStopVariableTop);
  }
  return gColl.variableTopLead;
}

}  // namespace

KVStatus ReadICUDataFileIntoRam() { return KV_OK; }

int MakeCollationKey(const char *text, int length, char *key, int keySize, const char *suffix, int suffixLength) {
  if (length <= 0 || length > COLLATION_TEXT_MAX) return 0;
  if (!EnsureCollator()) return 0;
  return BuildKey(gColl.collator, EnsureVariableTop(), text, length, key, keySize, suffix, suffixLength);
}

KVStatus CollatorSelfTest() {
  if (!gColl.collator) return EnsureCollator() ? KV_OK : KV_NOT_OK;
  const int textLen = static_cast<int>(sizeof COLLATION_SELF_TEST_TEXT - 1);
  char key[COLLATION_TEST_KEY_SIZE];
  int len = BuildKey(gColl.collator, EnsureVariableTop(), COLLATION_SELF_TEST_TEXT, textLen, key, sizeof key,
                     nullptr, 0);
  if (len == 0) {
    ReportWarning("ICU Collator test failure 1", &gStopTest1);
    return KV_NOT_OK;
  }
  if (gColl.letterBase < 0 || static_cast<uint8_t>(key[0]) != gColl.letterBase) {
    ReportWarning("ICU Collator test failure 2", &gStopTest2);
    return KV_NOT_OK;
  }
  UCollator *ref = OpenReference();
  char expected[COLLATION_TEST_KEY_SIZE];
  int expectedLen = ref ? BuildKey(ref, VariableTopLead(ref), COLLATION_SELF_TEST_TEXT, textLen, expected,
                                   sizeof expected, nullptr, 0)
                        : 0;
  if (ref) ucol_close(ref);
  if (expectedLen == 0 || len != expectedLen || memcmp(key, expected, static_cast<size_t>(len)) != 0) {
    ReportWarning("ICU Collator test failure 3", &gStopTest3);
    return KV_NOT_OK;
  }
  return KV_OK;
}

int CollationLetterOfByte(int byte) {
  if (!EnsureCollator() || gColl.letterStep <= 0) return -1;
  int letter = (byte - gColl.letterBase) / gColl.letterStep;  // rounds toward zero, as the old formula did
  return (letter >= 0 && letter <= 25) ? letter : -1;
}

void IcuCollatorResetForTest() {
  if (gColl.collator) ucol_close(gColl.collator);
  gColl = {nullptr, false, -1, 0, 0};
}
