// SPDX-License-Identifier: GPL-3.0-or-later
// ICU's C functions, reached through libraries loaded on first need.
//
// The program is not linked against ICU.  libicuuc (characters, converters,
// normalization) is loaded the first time one of its functions is called,
// libicui18n (collation, charset detection) the first time a collator or a
// detector is wanted, so a start that needs neither does not pay for loading
// and relocating them.  The
// library names and the versioned symbol names come from the ICU headers the
// program is built with (libicuuc.so.<U_ICU_VERSION_MAJOR_NUM>; ICU's headers
// rename ucnv_open to ucnv_open<U_ICU_VERSION_SUFFIX>, and the same renaming
// gives the name looked up), never written in here.
//
// A call is written kvicu::ucnv_open(...) and behaves as ICU's own.  When
// the library cannot be loaded, the first call reports it once, through the
// reporters, with the library's name and the loader's reason; every call
// then fails as ICU fails: a function with a status sets it to
// U_MISSING_RESOURCE_ERROR and answers 0 or NULL, the character properties
// answer false, u_getVersion gives 0.0.0.0, and closing or resetting does
// nothing.  Loading is safe from any thread.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/ucsdet.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

namespace kvicu {

// ---- libicuuc ----
int32_t u_charName(UChar32 code, UCharNameChoice nameChoice, char *buffer, int32_t bufferLength,
                   UErrorCode *status);
UChar32 u_charFromName(UCharNameChoice nameChoice, const char *name, UErrorCode *status);
void u_getVersion(UVersionInfo versionArray);
void u_versionToString(const UVersionInfo versionArray, char *versionString);
UChar *u_strFromUTF8(UChar *dest, int32_t destCapacity, int32_t *destLength, const char *src, int32_t srcLength,
                     UErrorCode *status);
char *u_strToUTF8(char *dest, int32_t destCapacity, int32_t *destLength, const UChar *src, int32_t srcLength,
                  UErrorCode *status);
UBool u_hasBinaryProperty(UChar32 c, UProperty which);
UBool u_isalpha(UChar32 c);
UBool u_islower(UChar32 c);
UBool u_isupper(UChar32 c);

USet *uset_openPattern(const UChar *pattern, int32_t patternLength, UErrorCode *ec);
void uset_close(USet *set);
int32_t uset_getItemCount(const USet *set);
int32_t uset_getItem(const USet *set, int32_t itemIndex, UChar32 *start, UChar32 *end, UChar *str,
                     int32_t strCapacity, UErrorCode *ec);

UConverter *ucnv_open(const char *converterName, UErrorCode *status);
void ucnv_close(UConverter *converter);
void ucnv_reset(UConverter *converter);
void ucnv_setToUCallBack(UConverter *converter, UConverterToUCallback newAction, const void *newContext,
                         UConverterToUCallback *oldAction, const void **oldContext, UErrorCode *status);
int32_t ucnv_toUChars(UConverter *cnv, UChar *dest, int32_t destCapacity, const char *src, int32_t srcLength,
                      UErrorCode *status);
// The converter's "stop at the first bad sequence" action (ICU's own, called
// through).
void UCNV_TO_U_CALLBACK_STOP(const void *context, UConverterToUnicodeArgs *toUArgs, const char *codeUnits,
                             int32_t length, UConverterCallbackReason reason, UErrorCode *err);

const UNormalizer2 *unorm2_getNFCInstance(UErrorCode *status);
const UNormalizer2 *unorm2_getNFDInstance(UErrorCode *status);
const UNormalizer2 *unorm2_getNFKCInstance(UErrorCode *status);
int32_t unorm2_getRawDecomposition(const UNormalizer2 *norm2, UChar32 c, UChar *decomposition, int32_t capacity,
                                   UErrorCode *status);
UBool unorm2_hasBoundaryBefore(const UNormalizer2 *norm2, UChar32 c);
UBool unorm2_isNormalized(const UNormalizer2 *norm2, const UChar *s, int32_t length, UErrorCode *status);
int32_t unorm2_normalize(const UNormalizer2 *norm2, const UChar *src, int32_t length, UChar *dest,
                         int32_t capacity, UErrorCode *status);

// ---- libicui18n ----
UCollator *ucol_open(const char *loc, UErrorCode *status);
UCollator *ucol_openFromShortString(const char *definition, UBool forceDefaults, UParseError *parseError,
                                    UErrorCode *status);
void ucol_close(UCollator *coll);
void ucol_setAttribute(UCollator *coll, UColAttribute attr, UColAttributeValue value, UErrorCode *status);
int32_t ucol_getSortKey(const UCollator *coll, const UChar *source, int32_t sourceLength, uint8_t *result,
                        int32_t resultLength);
uint32_t ucol_getVariableTop(const UCollator *coll, UErrorCode *status);

UCharsetDetector *ucsdet_open(UErrorCode *status);
void ucsdet_close(UCharsetDetector *ucsd);
void ucsdet_setText(UCharsetDetector *ucsd, const char *textIn, int32_t len, UErrorCode *status);
const UCharsetMatch **ucsdet_detectAll(UCharsetDetector *ucsd, int32_t *matchesFound, UErrorCode *status);
const char *ucsdet_getName(const UCharsetMatch *ucsm, UErrorCode *status);
int32_t ucsdet_getConfidence(const UCharsetMatch *ucsm, UErrorCode *status);

}  // namespace kvicu

// 1 when libicuuc is loaded (loading it now if it was not tried), 0 when it
// cannot be (reported at the first attempt).
int IcuLibraryLoaded();
// Shows the report of a load that failed on another thread, if one is owed
// (called by the tick, on the main thread).
void IcuReportOwed();
// 1 when libicuuc was loaded by some call before, without loading it now.
int IcuLibraryLoadedAlready();
// The file names the two libraries are loaded from ("libicuuc.so.72" and
// "libicui18n.so.72" with ICU 72).
const char *IcuCommonLibraryName();
const char *IcuI18nLibraryName();

// Tests: forget what was loaded and load from these file names next time
// (NULL for the usual one), so a library that cannot be found can be shown.
// The libraries already open stay open.
void IcuLibrarySetNamesForTest(const char *common, const char *i18n);
