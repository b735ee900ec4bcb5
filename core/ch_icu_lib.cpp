// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_icu_lib.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/ch_err.h"

// The symbol and file names as the ICU headers spell them after renaming
// (ucnv_open becomes ucnv_open_72): a macro argument is expanded before it is
// turned into text here.
#define KV_ICU_TEXT(x) #x
#define KV_ICU_NAME(x) KV_ICU_TEXT(x)

namespace {

// The functions taken from the common library. The list is expanded twice, into the members of
// CommonFunctions and into the look-ups of ResolveCommon, so a name added here gets both. A name
// the library lacks makes the whole library count as not loaded.
#define KV_ICU_COMMON_FUNCTIONS(X)                                                                               \
  X(u_charName) X(u_charFromName) X(u_getVersion) X(u_versionToString) X(u_strFromUTF8) X(u_strToUTF8)         \
  X(u_hasBinaryProperty)                                                                                         \
  X(u_isalpha) X(u_islower) X(u_isupper) X(ucnv_open) X(ucnv_close) X(ucnv_reset) X(ucnv_setToUCallBack)        \
  X(ucnv_toUChars) X(UCNV_TO_U_CALLBACK_STOP) X(unorm2_getNFCInstance) X(unorm2_getNFDInstance)                 \
  X(unorm2_getNFKCInstance) X(unorm2_getRawDecomposition) X(unorm2_hasBoundaryBefore) X(unorm2_isNormalized)    \
  X(unorm2_normalize) X(uset_openPattern) X(uset_close) X(uset_getItemCount) X(uset_getItem)

// The same for the i18n library: collation and character set detection.
#define KV_ICU_I18N_FUNCTIONS(X)                                                                                 \
  X(ucol_open) X(ucol_openFromShortString) X(ucol_close) X(ucol_setAttribute) X(ucol_getSortKey)               \
  X(ucol_getVariableTop) X(ucsdet_open) X(ucsdet_close) X(ucsdet_setText) X(ucsdet_detectAll) X(ucsdet_getName)  \
  X(ucsdet_getConfidence)

// ucol_openFromShortString is deprecated in ICU, and naming its type warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define KV_ICU_MEMBER(f) decltype(&::f) f = nullptr;
// One pointer per listed function, its type taken from ICU's own declaration through the leading
// ::, so a changed signature shows up at compile time. ICU's renaming macros apply to the member
// names and to their uses alike.
struct CommonFunctions {
  KV_ICU_COMMON_FUNCTIONS(KV_ICU_MEMBER)
};
struct I18nFunctions {
  KV_ICU_I18N_FUNCTIONS(KV_ICU_MEMBER)
};
#undef KV_ICU_MEMBER
#pragma GCC diagnostic pop

// Looks up one symbol and stores it with the type of its slot. A missing symbol leaves the slot
// null and gives false.
template <typename T> bool Take(void *so, const char *name, T *slot) {
  void *symbol = dlsym(so, name);
  *slot = reinterpret_cast<T>(symbol);
  return symbol != nullptr;
}

// Each resolves every function of its library; the name of the first one
// missing, or NULL when all were found.
#define KV_ICU_RESOLVE(f)                                                                                        \
  if (!Take(so, KV_ICU_NAME(f), &fns->f)) return KV_ICU_NAME(f);
// Returns at the first missing function and leaves the later slots unfilled. Load then marks the
// library as failed, so the partly filled table is not handed out.
const char *ResolveCommon(void *so, CommonFunctions *fns) {
  KV_ICU_COMMON_FUNCTIONS(KV_ICU_RESOLVE)
  return nullptr;
}
const char *ResolveI18n(void *so, I18nFunctions *fns) {
  KV_ICU_I18N_FUNCTIONS(KV_ICU_RESOLVE)
  return nullptr;
}
#undef KV_ICU_RESOLVE

// The major version is that of the headers, as the symbol names carry it as well: headers of
// version 72 give libicuuc.so.72.
const char kCommonName[] = "libicuuc.so." KV_ICU_NAME(U_ICU_VERSION_MAJOR_NUM);
const char kI18nName[] = "libicui18n.so." KV_ICU_NAME(U_ICU_VERSION_MAJOR_NUM);

// A library with its function table and load state. The table may be read without the lock once
// state is seen as 1 with acquire order, because Load fills it before storing that state.
template <typename Functions> struct Library {
  explicit constexpr Library(const char *usual) : usualName(usual) {}
  // A failure lasts: -1 is not tried again until IcuLibrarySetNamesForTest sets it back to 0.
  std::atomic<int> state{0};  // 0 not tried, 1 loaded, -1 cannot be loaded
  Functions fns;
  std::string name;  // set by tests; empty: usualName
  const char *usualName;
};

Library<CommonFunctions> gCommon(kCommonName);
Library<I18nFunctions> gI18n(kI18nName);
// Shared by both libraries, so their loads run one after the other. It also guards their names and
// the owed report.
std::mutex gLoadMutex;
int gStopReport = 0;
// The reporters belong to the main thread (static objects are made there): a
// load that failed on another thread leaves its report to the next tick.
const std::thread::id gMainThread = std::this_thread::get_id();
std::string gOwedReport;  // under gLoadMutex

constexpr char kInstallSuggestion[] = "Suggestion: install ICU " KV_ICU_NAME(
    U_ICU_VERSION_MAJOR_NUM) ": character conversion, normalization and English look-ups need it.";
// A library that is there but could not be mapped: a limit on memory (ulimit
// -v), not a missing package.
constexpr char kMemorySuggestion[] =
    "Suggestion: give Kivaro more memory (a limit such as ulimit -v left no room to load it): character "
    "conversion, normalization and English look-ups need it.";
bool gOwedForMemory = false;  // under gLoadMutex

// Load calls this with gLoadMutex held, and that mutex is not recursive, so nothing reached from
// here may need a first load of an ICU library.
void ReportNotLoadedNow(const char *line1, bool memory) {
  ErrLogEntry("ICU", line1);
  ReportWarningText(line1, memory ? kMemorySuggestion : kInstallSuggestion, &gStopReport);
}

// Whether dlopen's answer says the library's pages could not be had.
bool NoRoomToMap(const char *why) {
  return why && (strstr(why, strerror(ENOMEM)) || strstr(why, "failed to map segment"));
}

template <typename Functions>
int Load(Library<Functions> *lib, const char *(*resolve)(void *, Functions *)) {
  std::lock_guard<std::mutex> hold(gLoadMutex);
  // Looked at again under the lock, as another thread may have finished the load while this one
  // waited. The mutex gives the ordering, so relaxed is enough.
  int state = lib->state.load(std::memory_order_relaxed);
  if (state != 0) return state;
  const char *name = lib->name.empty() ? lib->usualName : lib->name.c_str();
  char reason[300] = "";
  bool memory = false;
  // RTLD_LOCAL keeps the library's symbols out of the global scope; they are reached through this
  // handle. The handle is not closed, since the table points into the library.
  void *so = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  if (!so) {
    const char *why = dlerror();
    memory = NoRoomToMap(why);
    snprintf(reason, sizeof reason, "%s", why ? why : "not found");
  } else if (const char *missing = resolve(so, &lib->fns)) {
    snprintf(reason, sizeof reason, "it has no %s", missing);
  }
  // An empty reason is the sign of success, which is why each failure above writes some text into
  // it.
  state = reason[0] ? -1 : 1;
  // Stored last: the release order makes the filled table visible to a thread that reads state
  // with acquire in Common or I18n.
  lib->state.store(state, std::memory_order_release);
  if (state < 0) {
    char line1[400];
    snprintf(line1, sizeof line1, "Warning: the ICU library %s could not be loaded (%s).", name, reason);
    if (std::this_thread::get_id() == gMainThread) {
      ReportNotLoadedNow(line1, memory);
    } else if (gOwedReport.empty()) {
      gOwedReport = line1;
      gOwedForMemory = memory;
    }
  }
  return state;
}

// The table of the common library, or null when it cannot be loaded. After the first call this
// costs one atomic read, and the lock is taken just while state is 0.
const CommonFunctions *Common() {
  int state = gCommon.state.load(std::memory_order_acquire);
  if (state == 0) state = Load(&gCommon, ResolveCommon);
  return state > 0 ? &gCommon.fns : nullptr;
}

// The same for the i18n library, whose state is separate: either library can be there without the
// other.
const I18nFunctions *I18n() {
  int state = gI18n.state.load(std::memory_order_acquire);
  if (state == 0) state = Load(&gI18n, ResolveI18n);
  return state > 0 ? &gI18n.fns : nullptr;
}

// What a function with a status does when its library is missing.
void Missing(UErrorCode *status) {
  // An error already in the status is kept, as ICU's own functions do, so the first failure of a
  // chain is the one reported.
  if (status && U_SUCCESS(*status)) *status = U_MISSING_RESOURCE_ERROR;
}

}  // namespace

namespace kvicu {

// This and the functions below have the names and parameters of ICU's. Each passes the call on
// when its library is there; otherwise it sets an error in the status, if it takes one, and
// returns a neutral value.
int32_t u_charName(UChar32 code, UCharNameChoice nameChoice, char *buffer, int32_t bufferLength,
                   UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->u_charName(code, nameChoice, buffer, bufferLength, status);
  Missing(status);
  return 0;
}

UChar32 u_charFromName(UCharNameChoice nameChoice, const char *name, UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->u_charFromName(nameChoice, name, status);
  Missing(status);
  // The value ICU itself returns for a name it does not find; the status tells that it is no real
  // answer.
  return 0xffff;
}

void u_getVersion(UVersionInfo versionArray) {
  // Returning the void call ends the function here, so the zeros below are written only without a
  // library.
  if (const CommonFunctions *f = Common()) return f->u_getVersion(versionArray);
  memset(versionArray, 0, U_MAX_VERSION_LENGTH);
}

void u_versionToString(const UVersionInfo versionArray, char *versionString) {
  if (const CommonFunctions *f = Common()) return f->u_versionToString(versionArray, versionString);
  // As ICU writes it: the fields up to the last that is not 0, at least two.
  int count = U_MAX_VERSION_LENGTH;
  while (count > 2 && versionArray[count - 1] == 0) --count;
  // Versions 72, 1, 0, 0 give 72.1, and four zeros give 0.0. A field takes at most a dot, three
  // digits and the NUL, the 5 given to snprintf, so four fields need at most 16 bytes.
  char *out = versionString;
  for (int i = 0; i < count; ++i) out += snprintf(out, 5, i ? ".%u" : "%u", versionArray[i]);
}

// Without the library neither dest nor *destLength is written, so callers set the length
// beforehand and go by the status.
UChar *u_strFromUTF8(UChar *dest, int32_t destCapacity, int32_t *destLength, const char *src, int32_t srcLength,
                     UErrorCode *status) {
  if (const CommonFunctions *f = Common())
    return f->u_strFromUTF8(dest, destCapacity, destLength, src, srcLength, status);
  Missing(status);
  return nullptr;
}

// Leaves its outputs untouched without the library, as u_strFromUTF8 does.
char *u_strToUTF8(char *dest, int32_t destCapacity, int32_t *destLength, const UChar *src, int32_t srcLength,
                  UErrorCode *status) {
  if (const CommonFunctions *f = Common())
    return f->u_strToUTF8(dest, destCapacity, destLength, src, srcLength, status);
  Missing(status);
  return nullptr;
}

// There is no status to set, so a missing library looks like a character without the property. A
// caller that must tell them apart asks IcuLibraryLoaded first.
UBool u_hasBinaryProperty(UChar32 c, UProperty which) {
  const CommonFunctions *f = Common();
  return f ? f->u_hasBinaryProperty(c, which) : false;
}

// False without the library, for letters too; u_islower and u_isupper below behave alike.
UBool u_isalpha(UChar32 c) {
  const CommonFunctions *f = Common();
  return f ? f->u_isalpha(c) : false;
}

UBool u_islower(UChar32 c) {
  const CommonFunctions *f = Common();
  return f ? f->u_islower(c) : false;
}

UBool u_isupper(UChar32 c) {
  const CommonFunctions *f = Common();
  return f ? f->u_isupper(c) : false;
}

USet *uset_openPattern(const UChar *pattern, int32_t patternLength, UErrorCode *ec) {
  if (const CommonFunctions *f = Common()) return f->uset_openPattern(pattern, patternLength, ec);
  Missing(ec);
  return nullptr;
}

// Without the library uset_openPattern gives out no set, so there is nothing to free.
void uset_close(USet *set) {
  if (const CommonFunctions *f = Common()) f->uset_close(set);
}

// 0 without the library, so a loop over the items does not run.
int32_t uset_getItemCount(const USet *set) {
  const CommonFunctions *f = Common();
  return f ? f->uset_getItemCount(set) : 0;
}

int32_t uset_getItem(const USet *set, int32_t itemIndex, UChar32 *start, UChar32 *end, UChar *str,
                     int32_t strCapacity, UErrorCode *ec) {
  if (const CommonFunctions *f = Common()) return f->uset_getItem(set, itemIndex, start, end, str, strCapacity, ec);
  Missing(ec);
  return 0;
}

// Null with an error status when the library is missing, so callers can treat it like an unknown
// converter name.
UConverter *ucnv_open(const char *converterName, UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->ucnv_open(converterName, status);
  Missing(status);
  return nullptr;
}

void ucnv_close(UConverter *converter) {
  if (const CommonFunctions *f = Common()) f->ucnv_close(converter);
}

void ucnv_reset(UConverter *converter) {
  if (const CommonFunctions *f = Common()) f->ucnv_reset(converter);
}

// A caller naming UCNV_TO_U_CALLBACK_STOP gets this namespace's function, whose address is not
// that of the library's. It is exchanged here so that ICU is given its own. Other actions pass
// unchanged.
void ucnv_setToUCallBack(UConverter *converter, UConverterToUCallback newAction, const void *newContext,
                         UConverterToUCallback *oldAction, const void **oldContext, UErrorCode *status) {
  if (const CommonFunctions *f = Common()) {
    // The program's own name for ICU's stop action stands for ICU's.
    if (newAction == UCNV_TO_U_CALLBACK_STOP) newAction = f->UCNV_TO_U_CALLBACK_STOP;
    return f->ucnv_setToUCallBack(converter, newAction, newContext, oldAction, oldContext, status);
  }
  Missing(status);
}

// 0 units with an error status when the library is missing; the status tells this from input that
// converts to nothing.
int32_t ucnv_toUChars(UConverter *cnv, UChar *dest, int32_t destCapacity, const char *src, int32_t srcLength,
                      UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->ucnv_toUChars(cnv, dest, destCapacity, src, srcLength, status);
  Missing(status);
  return 0;
}

// Passes on to ICU's action, for a call that reaches this function directly and not through the
// exchange in ucnv_setToUCallBack.
void UCNV_TO_U_CALLBACK_STOP(const void *context, UConverterToUnicodeArgs *toUArgs, const char *codeUnits,
                             int32_t length, UConverterCallbackReason reason, UErrorCode *err) {
  if (const CommonFunctions *f = Common()) return f->UCNV_TO_U_CALLBACK_STOP(context, toUArgs, codeUnits, length, reason, err);
  Missing(err);
}

// Null with an error status when the library is missing; the NFD and NFKC getters below do the
// same. A caller has to check before passing the instance on.
const UNormalizer2 *unorm2_getNFCInstance(UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->unorm2_getNFCInstance(status);
  Missing(status);
  return nullptr;
}

const UNormalizer2 *unorm2_getNFDInstance(UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->unorm2_getNFDInstance(status);
  Missing(status);
  return nullptr;
}

const UNormalizer2 *unorm2_getNFKCInstance(UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->unorm2_getNFKCInstance(status);
  Missing(status);
  return nullptr;
}

// Without the library it returns 0 and sets the status, whereas ICU's own answer for a character
// without a decomposition is negative.
int32_t unorm2_getRawDecomposition(const UNormalizer2 *norm2, UChar32 c, UChar *decomposition, int32_t capacity,
                                   UErrorCode *status) {
  if (const CommonFunctions *f = Common())
    return f->unorm2_getRawDecomposition(norm2, c, decomposition, capacity, status);
  Missing(status);
  return 0;
}

UBool unorm2_hasBoundaryBefore(const UNormalizer2 *norm2, UChar32 c) {
  const CommonFunctions *f = Common();
  return f ? f->unorm2_hasBoundaryBefore(norm2, c) : false;
}

// False has two meanings, not normalized or no library, so the status must be read with it.
UBool unorm2_isNormalized(const UNormalizer2 *norm2, const UChar *s, int32_t length, UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->unorm2_isNormalized(norm2, s, length, status);
  Missing(status);
  return false;
}

// With a null dest and capacity 0 ICU returns the length needed, which callers use to size their
// buffer. The 0 returned without a library comes with an error status.
int32_t unorm2_normalize(const UNormalizer2 *norm2, const UChar *src, int32_t length, UChar *dest,
                         int32_t capacity, UErrorCode *status) {
  if (const CommonFunctions *f = Common()) return f->unorm2_normalize(norm2, src, length, dest, capacity, status);
  Missing(status);
  return 0;
}

// From here on the calls need the i18n library. IcuLibraryLoaded speaks for the common one alone,
// so these can still fail after it said yes.
UCollator *ucol_open(const char *loc, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucol_open(loc, status);
  Missing(status);
  return nullptr;
}

UCollator *ucol_openFromShortString(const char *definition, UBool forceDefaults, UParseError *parseError,
                                    UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucol_openFromShortString(definition, forceDefaults, parseError, status);
  Missing(status);
  return nullptr;
}

// A collator can only come from a loaded library, so without one there is nothing to close.
void ucol_close(UCollator *coll) {
  if (const I18nFunctions *f = I18n()) f->ucol_close(coll);
}

void ucol_setAttribute(UCollator *coll, UColAttribute attr, UColAttributeValue value, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucol_setAttribute(coll, attr, value, status);
  Missing(status);
}

// Takes no status, so the length is the only sign of failure: 0 without the library, while a real
// key has at least its terminating 0.
int32_t ucol_getSortKey(const UCollator *coll, const UChar *source, int32_t sourceLength, uint8_t *result,
                        int32_t resultLength) {
  const I18nFunctions *f = I18n();
  return f ? f->ucol_getSortKey(coll, source, sourceLength, result, resultLength) : 0;
}

// 0 could be taken for a real variable top, so callers test the status before using the value.
uint32_t ucol_getVariableTop(const UCollator *coll, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucol_getVariableTop(coll, status);
  Missing(status);
  return 0;
}

UCharsetDetector *ucsdet_open(UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucsdet_open(status);
  Missing(status);
  return nullptr;
}

void ucsdet_close(UCharsetDetector *ucsd) {
  if (const I18nFunctions *f = I18n()) f->ucsdet_close(ucsd);
}

void ucsdet_setText(UCharsetDetector *ucsd, const char *textIn, int32_t len, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucsdet_setText(ucsd, textIn, len, status);
  Missing(status);
}

// Without the library the result is null and *matchesFound is not written, so the count must not
// be used before the status is checked.
const UCharsetMatch **ucsdet_detectAll(UCharsetDetector *ucsd, int32_t *matchesFound, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucsdet_detectAll(ucsd, matchesFound, status);
  Missing(status);
  return nullptr;
}

const char *ucsdet_getName(const UCharsetMatch *ucsm, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucsdet_getName(ucsm, status);
  Missing(status);
  return nullptr;
}

// A confidence of 0 is also what a missing library gives; the status tells them apart.
int32_t ucsdet_getConfidence(const UCharsetMatch *ucsm, UErrorCode *status) {
  if (const I18nFunctions *f = I18n()) return f->ucsdet_getConfidence(ucsm, status);
  Missing(status);
  return 0;
}

}  // namespace kvicu

// Loads the common library if that has not been tried, so the first call can be slow and can
// report a failure.
int IcuLibraryLoaded() { return Common() ? 1 : 0; }

// Makes the report that a load on another thread left behind; to be called on the main thread,
// where the reporters belong. The swap empties the owed text, so a second call reports nothing.
void IcuReportOwed() {
  std::string line1;
  bool memory;
  {
    std::lock_guard<std::mutex> hold(gLoadMutex);
    line1.swap(gOwedReport);
    memory = gOwedForMemory;
  }
  // Done after the lock is released, so that reporting does not hold up a load on another thread.
  // The memory flag counts only together with a text, and so is not cleared.
  if (!line1.empty()) ReportNotLoadedNow(line1.c_str(), memory);
}

// Asks without loading anything. 0 covers both not tried yet and cannot be loaded.
int IcuLibraryLoadedAlready() { return gCommon.state.load(std::memory_order_acquire) > 0 ? 1 : 0; }

// The usual names, even while a test has set others.
const char *IcuCommonLibraryName() { return kCommonName; }
const char *IcuI18nLibraryName() { return kI18nName; }

// Null goes back to the usual name. With both states at 0, the next call into each library loads
// it again under the new name, and the cleared flag and owed text let a new failure be reported
// afresh.
void IcuLibrarySetNamesForTest(const char *common, const char *i18n) {
  std::lock_guard<std::mutex> hold(gLoadMutex);
  gCommon.name = common ? common : "";
  gI18n.name = i18n ? i18n : "";
  gCommon.state.store(0, std::memory_order_release);
  gI18n.state.store(0, std::memory_order_release);
  gStopReport = 0;
  gOwedReport.clear();
}
