// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_icu.h"

#include <unicode/utf16.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>

#include "core/ch_icu_lib.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"

namespace {

// Makes sort keys for English text with one ICU collator opened on first need, and normalizes text
// and looks up character names through the kvicu wrappers. A key request goes through
// EnsureCollator, which takes up a collator opened ahead or opens one, works out its letter
// weights and keeps it if the self-test passes; BuildKey then cleans the text and shapes the key.
// That state sits in gColl, while gAhead is the hand-over point between threads. The normalizers
// go from UTF-8 to UTF-16 and back, and ask ReadICUDataFileIntoRam first.
constexpr char kCollatorShortString[] = "AS_LEN_NO_S4";
constexpr UChar kMiddleDot = 0x00B7;
constexpr UChar kPrime = 0x2032;
constexpr uint8_t kLevelSeparator = 1;  // ends the primary weights; look-ups compare up to it

// The collator and the values worked out from it. They are set and cleared together, since weights
// taken from one collator mean nothing for another.
struct Collation {
  UCollator *collator;
  // Stays true after a failed fetch, so the failure is not tried again until the collator is
  // replaced.
  bool haveVariableTop;     // fetched (or failed) once
  int variableTopLead;      // top byte of the variable top, -1 when unknown
  // -1 when no sort key could be taken for the letter, which fails the self-test.
  int letterBase;           // primary weight byte of "a"
  // 0 when the weights of a and z gave no usable distance; CollationLetterOfByte then answers -1
  // and does not divide.
  int letterStep;           // distance between two letters' primary bytes
};
// Has no lock of its own: CollatorOpenAhead, which may run on any thread, leaves it alone and
// hands its collator over through gAhead.
Collation gColl = {nullptr, false, -1, 0, 0};
// A collator opened on another thread (CollatorOpenAhead), taken up by the
// first need.
std::atomic<UCollator *> gAhead{nullptr};
double gSlowOpenMs = 0;  // for tests: each opening takes this much processor time more

int gStopCreate, gStopVariableTop, gStopTest1, gStopTest2, gStopTest3;

// The collator's first primary byte for a one-letter text, -1 on failure.
int LeadByteOf(UCollator *c, UChar letter) {
  uint8_t key[32];
  // ICU returns the length the whole key needs, its terminating 0 included. So 1 means a key
  // without weights, and more than the buffer means the bytes are not a complete key.
  int32_t n = kvicu::ucol_getSortKey(c, &letter, 1, key, sizeof key);
  return (n > 1 && n <= static_cast<int32_t>(sizeof key)) ? key[0] : -1;
}

// The key pipeline shared by the collator in use and the self-test's
// reference: clean the text, take the sort key, drop trailing weights above
// the variable top, close with the level byte and the suffix.
int BuildKey(UCollator *c, int variableTopLead, const char *text, int length, char *key, int keySize,
             const char *suffix, int suffixLength) {
  // The length limit also keeps the copy below within its array, with one byte left for the NUL.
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
    // Compacts in place: n never passes i, so no unit is overwritten before it is read.
    if (units[i] != kMiddleDot && units[i] != kPrime) units[n++] = units[i];
  }
  // A text made up of nothing but removed parts gets no key.
  if (n == 0) return 0;
  // Leaves space for the suffix and one byte more. The level byte takes the place of ICU's
  // terminating 0, and a new 0 goes at the end. With keySize 20 and a suffix of 4, room is 15; a
  // key needing all 15 has its level byte at 14, the suffix at 15 to 18 and the 0 at 19.
  int room = keySize - suffixLength - 1;
  if (room <= 1) return 0;
  uint8_t *k = reinterpret_cast<uint8_t *>(key);
  int32_t need = kvicu::ucol_getSortKey(c, reinterpret_cast<const UChar *>(units), n, k, room);
  if (need <= 0 || need > room) return 0;
  int len = need - 1;  // index of the key's terminating 0
  // Trimming stops at the first byte from the end that is not above the variable top, and keeps at
  // least one byte. With an unknown top (-1) nothing is trimmed.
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
  uint32_t top = kvicu::ucol_getVariableTop(c, &status);
  // The top byte of the 32-bit value: 0x0B120000 gives 11.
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
  UCollator *c = kvicu::ucol_openFromShortString(kCollatorShortString, false, &parseError, &status);
#pragma GCC diagnostic pop
  // Spins on this thread's processor clock, so time spent waiting for a turn on the processor does
  // not count towards the delay.
  if (gSlowOpenMs > 0) {
    auto threadMs = [] {
      timespec t;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
    };
    for (double until = threadMs() + gSlowOpenMs; threadMs() < until;) {
    }
  }
  // The status decides, not the pointer: a collator that came with an error is closed and not
  // handed out.
  if (U_FAILURE(status)) {
    if (c) kvicu::ucol_close(c);
    return nullptr;
  }
  return c;
}

// The same configuration set attribute by attribute.
UCollator *OpenReference() {
  // One status runs through all the calls. ICU functions do nothing once it holds an error, so the
  // single check at the end covers the opening and each attribute.
  UErrorCode status = U_ZERO_ERROR;
  UCollator *c = kvicu::ucol_open("en", &status);
  kvicu::ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  kvicu::ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  kvicu::ucol_setAttribute(c, UCOL_STRENGTH, UCOL_QUATERNARY, &status);
  if (U_FAILURE(status)) {
    if (c) kvicu::ucol_close(c);
    return nullptr;
  }
  return c;
}

// Opens the collator on first need and derives its constants; false when
// none can be had (the next call tries again).
bool EnsureCollator() {
  if (gColl.collator) return true;
  // Comes first so that a missing library is reported by the loader and not as a failed collator.
  if (ReadICUDataFileIntoRam() != KV_OK) return false;
  // The exchange takes ownership and empties the slot in one step, so a collator opened ahead has
  // one owner.
  UCollator *c = gAhead.exchange(nullptr);
  if (!c) c = OpenConfigured();
  if (!c) {
    ReportWarning("ICU Collator creation failed", &gStopCreate);
    return false;
  }
  int a = LeadByteOf(c, u'a'), z = LeadByteOf(c, u'z');
  // Must be filled before the self-test, which works on gColl and would call back here if it found
  // no collator. The step is the distance from a to z over 25 gaps: weights 42 and 92 give 2.
  gColl = {c, false, -1, a, (a >= 0 && z > a) ? (z - a) / 25 : 0};
  if (CollatorSelfTest() != KV_OK) {
    // A collator that fails the test is not kept; clearing gColl makes the next call open a fresh
    // one.
    kvicu::ucol_close(c);
    gColl = {nullptr, false, -1, 0, 0};
    return false;
  }
  return true;
}

// The top byte of the variable top, fetched once per collator. The collator must be open. The flag
// is set before the fetch so that a failure, too, is asked for and warned about once.
int EnsureVariableTop() {
  if (!gColl.haveVariableTop) {
    gColl.haveVariableTop = true;
    gColl.variableTopLead = VariableTopLead(gColl.collator);
    if (gColl.variableTopLead < 0) ReportWarning("Failed to get variable top for ICU collator", &gStopVariableTop);
  }
  return gColl.variableTopLead;
}

}  // namespace

// Despite the name it reads no file: it makes sure the common ICU library is loaded. The collation
// library is loaded apart, by the first ucol_ call.
KVStatus ReadICUDataFileIntoRam() { return IcuLibraryLoaded() ? KV_OK : KV_ERROR; }

int MakeCollationKey(const char *text, int length, char *key, int keySize, const char *suffix, int suffixLength) {
  // Checked before EnsureCollator so that a text that can get no key does not cause the collator
  // to be opened.
  if (length <= 0 || length > COLLATION_TEXT_MAX) return 0;
  if (!EnsureCollator()) return 0;
  return BuildKey(gColl.collator, EnsureVariableTop(), text, length, key, keySize, suffix, suffixLength);
}

// Called from outside without a collator, it goes to EnsureCollator, which calls it again with
// gColl filled; the second call runs the tests. Thus the two call each other once and no further.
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
  // The test text begins with a plain a, so its key must begin with the weight measured for that
  // letter alone.
  if (gColl.letterBase < 0 || static_cast<uint8_t>(key[0]) != gColl.letterBase) {
    ReportWarning("ICU Collator test failure 2", &gStopTest2);
    return KV_NOT_OK;
  }
  // The reference goes through the same BuildKey with its own variable top, so a difference comes
  // from the collators and not from the trimming.
  UCollator *ref = OpenReference();
  char expected[COLLATION_TEST_KEY_SIZE];
  int expectedLen = ref ? BuildKey(ref, VariableTopLead(ref), COLLATION_SELF_TEST_TEXT, textLen, expected,
                                   sizeof expected, nullptr, 0)
                        : 0;
  if (ref) kvicu::ucol_close(ref);
  // The lengths are compared first, so memcmp reads just the bytes both keys have.
  if (expectedLen == 0 || len != expectedLen || memcmp(key, expected, static_cast<size_t>(len)) != 0) {
    ReportWarning("ICU Collator test failure 3", &gStopTest3);
    return KV_NOT_OK;
  }
  return KV_OK;
}

int CollationLetterOfByte(int byte) {
  if (!EnsureCollator() || gColl.letterStep <= 0) return -1;
  // With base 42 and step 2, byte 45 gives 3 / 2 = 1, the letter b. Byte 41 gives -1 / 2 = 0 and
  // so counts as a, while byte 40 gives -1, no letter.
  int letter = (byte - gColl.letterBase) / gColl.letterStep;  // rounds toward zero, as the old formula did
  return (letter >= 0 && letter <= 25) ? letter : -1;
}

bool CollatorIsOpen() { return gColl.collator || gAhead.load(); }

void CollatorOpenAhead() {
  if (!IcuLibraryLoaded()) return;  // a failure is reported at the next tick
  UCollator *c = OpenConfigured(), *none = nullptr;
  // Stores the collator only if the slot is empty; when another one is already waiting, the new
  // one is closed here, as nobody else would own it.
  if (c && !gAhead.compare_exchange_strong(none, c)) kvicu::ucol_close(c);
}

// Closes the waiting collator as well; otherwise the next need would take that one up and not open
// anew.
void IcuCollatorResetForTest() {
  if (gColl.collator) kvicu::ucol_close(gColl.collator);
  gColl = {nullptr, false, -1, 0, 0};
  if (UCollator *c = gAhead.exchange(nullptr)) kvicu::ucol_close(c);
}

void IcuCollatorSlowOpenForTest(double ms) { gSlowOpenMs = ms; }

// ---- the alphabet position of a key ----------------------------------------------------------

double CollationKeyPosition(const unsigned char *key, int length) {
  constexpr int kLetters = 26;
  if (!key || length <= 1) return 0;
  int first = CollationLetterOfByte(key[1]);
  if (first < 0) return 0;
  if (first == kLetters - 1) return 1;
  // Three letters need key[1] to key[3], hence a length of at least 4. If the second or third byte
  // is no letter, the first letter alone decides.
  if (length >= 4) {
    int second = CollationLetterOfByte(key[2]);
    int third = CollationLetterOfByte(key[3]);
    if (second >= 0 && third >= 0) {
      // Letters b, c, d are 1, 2, 3: (676 + 52 + 3) / 17576 is about 0.0416, a little past the 1 /
      // 26 of b alone. The greatest value, for y, z, z, is 16899 / 17576, below the 1 that z gets.
      double p = (first * kLetters * kLetters + second * kLetters + third) / double(kLetters * kLetters * kLetters);
      return p > 1 ? 1 : p;
    }
  }
  return first / double(kLetters);
}

// ---- normalization --------------------------------------------------------------------------

namespace {

// UTF-8 to UTF-16, strictly: text that is not UTF-8 fails.
bool ToUtf16(const char *text, std::u16string &out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  // A first pass without a buffer asks for the length; the overflow error is its normal answer. An
  // empty text gives length 0 and no error.
  kvicu::u_strFromUTF8(nullptr, 0, &n, text, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(n) + 1, u'\0');
  // Must be reset, or the second pass would see the overflow error of the first and do nothing.
  status = U_ZERO_ERROR;
  kvicu::u_strFromUTF8(out.data(), n + 1, &n, text, -1, &status);
  // Drops the extra unit that held ICU's terminating 0, so size() counts text units.
  out.resize(static_cast<size_t>(n));
  return U_SUCCESS(status);
}

// The same two passes as ToUtf16, but with the length given. Units that are not valid UTF-16, such
// as a lone surrogate, fail.
bool ToUtf8(const std::u16string &units, std::string &out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  const int32_t count = static_cast<int32_t>(units.size());
  kvicu::u_strToUTF8(nullptr, 0, &n, units.data(), count, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(n) + 1, '\0');
  status = U_ZERO_ERROR;
  kvicu::u_strToUTF8(out.data(), n + 1, &n, units.data(), count, &status);
  out.resize(static_cast<size_t>(n));
  return U_SUCCESS(status);
}

// Null for an unknown mode as well as for an ICU failure; callers look at the mode again to tell
// the two apart. The instances belong to ICU and must not be closed.
const UNormalizer2 *Normalizer(int mode) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *n = mode == ICU_NORMALIZE_NFC ? kvicu::unorm2_getNFCInstance(&status)
                          : mode == ICU_NORMALIZE_NFD ? kvicu::unorm2_getNFDInstance(&status)
                                                      : nullptr;
  return U_SUCCESS(status) ? n : nullptr;
}

// Normalizes UTF-16 units; false on an ICU failure.
bool Normalize(const UNormalizer2 *norm, const std::u16string &in, std::u16string &out) {
  // in and out must be different strings: out is overwritten before the second pass reads in.
  UErrorCode status = U_ZERO_ERROR;
  const int32_t count = static_cast<int32_t>(in.size());
  int32_t n = kvicu::unorm2_normalize(norm, in.data(), count, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(n) + 1, u'\0');
  status = U_ZERO_ERROR;
  n = kvicu::unorm2_normalize(norm, in.data(), count, out.data(), n + 1, &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

// -1 on failure (ICU or not UTF-8), else 1 when the text is in the form.
int IsNormalizedUtf8(const UNormalizer2 *norm, const char *text) {
  std::u16string units;
  if (!ToUtf16(text, units)) return -1;
  UErrorCode status = U_ZERO_ERROR;
  UBool yes = kvicu::unorm2_isNormalized(norm, units.data(), static_cast<int32_t>(units.size()), &status);
  return U_FAILURE(status) ? -1 : (yes ? 1 : 0);
}

// Puts text into buf, growing it; the text stays as it was when it cannot.
KVStatus StoreUtf8(StrBuf *buf, const std::string &text) {
  // Leaves one byte of the greatest capacity for the terminating NUL.
  if (text.size() >= STRBUF_MAX_CAPACITY) return KV_NOT_OK;
  return StrBufSet(buf, text.c_str());
}

}  // namespace

KVStatus IcuNormalizeBuf(StrBuf *buf, int mode) {
  KV_CHECK_OR_RETURN(buf, KV_ERR_BOGUS_STRUCT);
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  const UNormalizer2 *norm = Normalizer(mode);
  if (!norm) return mode == ICU_NORMALIZE_NFC || mode == ICU_NORMALIZE_NFD ? KV_ERROR : KV_ERR_PARAM;
  std::u16string units, result;
  if (!ToUtf16(buf->data, units)) return KV_ERROR;
  UErrorCode status = U_ZERO_ERROR;
  // An error from this check is not final: the code goes on to Normalize, which reports its own
  // result.
  if (kvicu::unorm2_isNormalized(norm, units.data(), static_cast<int32_t>(units.size()), &status) && U_SUCCESS(status))
    return KV_OK;
  if (!Normalize(norm, units, result)) return KV_ERROR;
  std::string utf8;
  if (!ToUtf8(result, utf8)) return KV_ERROR;
  // The first write to buf, so a failure in any earlier step leaves its text as it was.
  return StoreUtf8(buf, utf8);
}

int IcuIsNormalizedText(const char *text, int mode) {
  if (!text || ReadICUDataFileIntoRam() != KV_OK) return -1;
  const UNormalizer2 *norm = Normalizer(mode);
  return norm ? IsNormalizedUtf8(norm, text) : -1;
}

// Unlike IcuNormalizeBuf it does not stop at text already in the form, since *out has to be filled
// either way.
KVStatus IcuNormalizeText(const char *text, int mode, std::string *out) {
  if (!text || !out) return KV_ERR_PARAM;
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  const UNormalizer2 *norm = Normalizer(mode);
  if (!norm) return mode == ICU_NORMALIZE_NFC || mode == ICU_NORMALIZE_NFD ? KV_ERROR : KV_ERR_PARAM;
  std::u16string units, normalized;
  if (!ToUtf16(text, units) || !Normalize(norm, units, normalized) || !ToUtf8(normalized, *out)) return KV_ERROR;
  return KV_OK;
}

KVStatus UniNotNFC(uint32_t codePoint, int *changes) {
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  if (!changes) return KV_ERR_PARAM;
  // Surrogates and values past U+10FFFF are refused here because the macro below does not check.
  // What remains fits in two units: U+1F600 becomes D83D DE00.
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return KV_ERR_PARAM;
  const UNormalizer2 *norm = Normalizer(ICU_NORMALIZE_NFC);
  if (!norm) return KV_ERROR;
  UChar units[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(units, n, codePoint);
  UErrorCode status = U_ZERO_ERROR;
  // U+212B, the angstrom sign, is not in NFC and gives 1; U+00C5, which it normalizes to, gives 0.
  UBool yes = kvicu::unorm2_isNormalized(norm, units, n, &status);
  if (U_FAILURE(status)) return KV_ERROR;
  *changes = yes ? 0 : 1;
  return KV_OK;
}

KVStatus RemoveToneChangeNotationX(StrBuf *buf) {
  KV_CHECK_OR_RETURN(buf, KV_ERR_BOGUS_STRUCT);
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  const UNormalizer2 *nfd = Normalizer(ICU_NORMALIZE_NFD);
  const UNormalizer2 *nfc = Normalizer(ICU_NORMALIZE_NFC);
  if (!nfd || !nfc) return KV_ERROR;
  std::u16string units, decomposed, composed;
  // Decomposing first turns a mark inside a letter into a unit of its own: U+1EA1 becomes a and
  // U+0323, of which the a is left.
  if (!ToUtf16(buf->data, units) || !Normalize(nfd, units, decomposed)) return KV_ERROR;
  size_t before = decomposed.size();
  std::erase_if(decomposed, [](char16_t u) { return u == TONE_CHANGE_MINUS_BELOW || u == TONE_CHANGE_DOT_BELOW; });
  // Without a mark the text is not rewritten, even if it is not in NFC. With one, the whole text
  // comes out in NFC.
  if (decomposed.size() == before) return KV_OK;
  std::string utf8;
  if (!Normalize(nfc, decomposed, composed) || !ToUtf8(composed, utf8)) return KV_ERROR;
  return StoreUtf8(buf, utf8);
}

KVStatus Utf8StripUnderMarks(char *text, size_t size) {
  if (!text || size == 0) return KV_ERR_PARAM;
  StrBuf buf;
  StrBufInit(&buf);
  KVStatus s = StrBufSet(&buf, text);
  if (s == KV_OK) s = RemoveToneChangeNotationX(&buf);
  if (s == KV_OK && strcmp(buf.data, text) != 0) {
    // The result can be longer than the text although marks were removed: NFC turns U+0958, three
    // bytes, into U+0915 U+093C, six bytes.
    if (strlen(buf.data) < size) StrLCopy(text, buf.data, size);
    else s = KV_ERR_BUF_TOO_SMALL;
  }
  StrBufFree(&buf);
  return s;
}

KVStatus UniCharName(uint32_t codePoint, char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  // Emptied before anything can fail, so the caller has a valid string whatever the status.
  buffer[0] = '\0';
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = kvicu::u_charName(static_cast<UChar32>(codePoint), U_UNICODE_CHAR_NAME, buffer,
                         static_cast<int32_t>(size), &status);
  // A name that fills the buffer exactly is just a warning to ICU, but has no NUL, so it is
  // refused too. LATIN SMALL LETTER A has 20 characters and needs a size of 21.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0 ||
      static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return KV_NOT_OK;
  }
  return KV_OK;
}

KVStatus UniCharFromName(const char *name, uint32_t *codePoint) {
  if (!name || !codePoint) return KV_ERR_PARAM;
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  std::string upper(name);
  StrToUpper(upper.data());
  // Names are tried before aliases. Each try starts with a clean status, as a failed first one
  // would block the second.
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = kvicu::u_charFromName(choice, upper.c_str(), &status);
    // The status must be tested along with the range, because the value returned for an unknown
    // name, 0xffff, is itself within the range.
    if (U_SUCCESS(status) && c >= 0 && c <= 0x10FFFF) {
      *codePoint = uint32_t(c);
      return KV_OK;
    }
  }
  return KV_NOT_OK;
}

// The first version is that of the headers at build time, the second that of the library in use.
// Asking loads the library if that has not been tried yet.
void IcuVersionText(char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  UVersionInfo version;
  char running[U_MAX_VERSION_STRING_LENGTH] = "not loaded";
  if (IcuLibraryLoaded()) {
    kvicu::u_getVersion(version);
    kvicu::u_versionToString(version, running);
  }
  snprintf(buffer, size, "ICU (International Components for Unicode) version %s (%s)", U_ICU_VERSION, running);
}
