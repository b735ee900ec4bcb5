// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_opt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_platform.h"
#include "core/ch_str.h"
#include "core/ch_time.h"

// Applies op to the flag and answers the value after it, so a toggle reports the new state. An op
// that is none of the three changes nothing and serves as a query. A NULL flag answers 0.
int OptFlagOp(int *flag, int op) {
  if (!flag) return 0;
  switch (op) {
    case OPT_CLEAR: *flag = 0; break;
    case OPT_SET: *flag = 1; break;
    case OPT_TOGGLE: *flag = *flag ? 0 : 1; break;
    default: break;
  }
  return *flag;
}

// ---- the flags of this module ------------------------------------------------------------------
// One X-macro list gives each flag its cell, its accessor and its table row.
// Columns: accessor name, key (nullptr: memory only), default.
#define KV_SAVED_FLAGS(X)                               \
  X(OptSimpleForm, "optSimpleForm", 1)                  \
  X(OptSpecialConvert, "optSpecialConvert", 1)          \
  X(OptToneMark, "optToneMark", 1)                      \
  X(OptBackup, "optBackup", 1)                          \
  X(OptQuiet, "optQuiet", 0)                            \
  X(OptOpenEdit, "optOpenEdit", 0)                      \
  X(OptSeparateWindow, "optSeparateWindow", 0)          \
  X(OptDictHidePinyin, "dictHidePinyin", 0)             \
  X(OptDictHideRareInfo, "dictHideRareInfo", 1)         \
  X(OptDictReplaceTilde, "dictReplaceTilde", 1)         \
  X(OptDictHideIPA, "dictHideIPA", 0)                   \
  X(OptDictHideHanzi, "dictHideHanzi", 0)               \
  X(OptDictHideSFEquiv, "dictHideSFEquiv", 0)           \
  X(OptDictHideGloss, "dictHideGloss", 0)               \
  X(OptDictHideSubentries, "dictHideSubentries", 0)     \
  X(OptColorRadList, "colorRadList", 0)                 \
  X(OptSearchInclusive, "searchInclusive", 1)           \
  X(OptSearchIsRegex, "searchIsRegex", 0)               \
  X(OptLookupLatinIsPinyin, "lookupLatinIsPinyin", 0)

// With no key these flags have no row in the key table, so they are neither saved nor read back.
// They still get a row in kFlagTable, which lets OptResetFlagsForTest restore them.
#define KV_MEMORY_FLAGS(X)                              \
  X(OptAutoRecovery, nullptr, 1)                        \
  X(OptTextCopyFlag, nullptr, 1)                        \
  X(OptFlashAutoFlag, nullptr, 1)                       \
  X(OptGlyphFlagA, nullptr, 1)                          \
  X(OptFontFlag, nullptr, 1)                            \
  X(OptWarnCodesRemoved, nullptr, 1)                    \
  X(OptConfirmQuit, nullptr, 0)                         \
  X(OptQuitAfterLastWindow, nullptr, 0)                 \
  X(OptShowClipboardWindow, nullptr, 0)                 \
  X(OptOwnClipboard, nullptr, 0)                        \
  X(OptNoRecentFiles, nullptr, 0)                       \
  X(OptPasteNoAsk, nullptr, 0)                          \
  X(OptWriteBOM, nullptr, 0)                            \
  X(OptFormatFlag, nullptr, 0)                          \
  X(OptTransformInPlace, nullptr, 0)                    \
  X(OptRevealCodesWhenEditing, nullptr, 0)              \
  X(OptShowCodePoints, nullptr, 0)                      \
  X(OptLookupFlag, nullptr, 0)                          \
  X(OptFileTypeFlag, nullptr, 0)                        \
  X(OptDictStyleFlag, nullptr, 0)                       \
  X(OptDictFlag, nullptr, 0)                            \
  X(OptKeyEditFlag, nullptr, 0)                         \
  X(OptConvertFlagB, nullptr, 0)                        \
  X(OptConvertFlagC, nullptr, 0)                        \
  X(OptConvertTableAlt, nullptr, 0)                     \
  X(OptCombineFlagA, nullptr, 0)                        \
  X(OptCombineFlagB, nullptr, 0)                        \
  X(OptGlyphFlagB, nullptr, 0)                          \
  X(OptListFlagA, nullptr, 0)                           \
  X(OptListFlagB, nullptr, 0)                           \
  X(OptUsesFlag, nullptr, 0)                            \
  X(OptXformFlagB, nullptr, 0)                          \
  X(OptTexVariantNote, nullptr, 0)                      \
  X(OptSpaceKeyFlag, nullptr, 0)                        \
  X(OptRowFlag, nullptr, 0)                             \
  X(OptFlatRows, nullptr, 0)                            \
  X(OptToolbarFlag, nullptr, 0)                         \
  X(OptVVStateFlag, nullptr, 0)                         \
  X(OptUnusedA, nullptr, 0)                             \
  X(OptUnusedB, nullptr, 0)                             \
  X(OptUnusedC, nullptr, 0)

// The flags whose accessor answers 0 or 1 whatever the cell holds (callers
// compare them with 1).
#define KV_NORMALISED_FLAGS(X)                          \
  X(OptDictHideToneChange, "dictHideToneChange", 0)     \
  X(OptConvertCountFlag, nullptr, 0)                    \
  X(OptXformFlag, nullptr, 0)                           \
  X(OptRowFlagB, nullptr, 0)                            \
  X(OptPinyinIndexFlag, nullptr, 0)

namespace {
// Each flag gets its own int, named cell plus the accessor name and starting at the default from
// its list row. Only the accessors generated below refer to these cells by name.
#define KV_FLAG_CELL(name, key, def) int cell##name = def;
KV_SAVED_FLAGS(KV_FLAG_CELL)
KV_MEMORY_FLAGS(KV_FLAG_CELL)
KV_NORMALISED_FLAGS(KV_FLAG_CELL)
#undef KV_FLAG_CELL
}  // namespace

#define KV_FLAG_ACCESSOR(name, key, def) \
  int name(int op) { return OptFlagOp(&cell##name, op); }
KV_SAVED_FLAGS(KV_FLAG_ACCESSOR)
KV_MEMORY_FLAGS(KV_FLAG_ACCESSOR)
#undef KV_FLAG_ACCESSOR
#define KV_FLAG_ACCESSOR01(name, key, def) \
  int name(int op) { return OptFlagOp(&cell##name, op) ? 1 : 0; }
KV_NORMALISED_FLAGS(KV_FLAG_ACCESSOR01)
#undef KV_FLAG_ACCESSOR01

// ---- options owned above ---------------------------------------------------------------------------

namespace {

// Every member is NULL until OptSetOwnerOps fills the table, so each use in this file tests the
// member first and falls back or does nothing.
OptOwnerOps owner{};

// A flag owned above, through its owner's accessor; without one, kept here.
#define KV_OWNED_FLAG(name, member, def)                              \
  int name(int op) {                                                  \
    static int kept = def;                                            \
    return owner.member ? owner.member(op) : OptFlagOp(&kept, op);    \
  }
// The fallback cell belongs to each generated function. Its value is not handed over when an owner
// arrives later, so the owner table must be set before the preferences are read for a saved value
// to reach the owner.
KV_OWNED_FLAG(OwnedSmoothText, smoothText, 1)
KV_OWNED_FLAG(OwnedPrintColor, printColor, 0)
KV_OWNED_FLAG(OwnedPrintPageBreak, printPageBreak, 1)
KV_OWNED_FLAG(OwnedPrintPageNum, printPageNum, 1)
KV_OWNED_FLAG(OwnedReplaceNonchars, replaceNonchars, 1)
KV_OWNED_FLAG(OwnedClipboardRTF, clipboardRTF, 0)
#undef KV_OWNED_FLAG

// A value or list owned above; without its owner, left out and dropped.
#define KV_OWNED_VALUE(get, set, getMember, setMember)                \
  KVStatus get(char *b, size_t n) {                                   \
    return owner.getMember ? owner.getMember(b, n) : KV_NOT_OK;       \
  }                                                                   \
  void set(const char *v) {                                           \
    if (owner.setMember) owner.setMember(v);                          \
  }
KV_OWNED_VALUE(GetPrintMargins, SetPrintMargins, printMarginsGet, printMarginsSet)
KV_OWNED_VALUE(GetSize, SetSize, sizeGet, sizeSet)
#undef KV_OWNED_VALUE
#define KV_OWNED_LIST(get, add, getMember, addMember)                 \
  KVStatus get(int i, char *b, size_t n) {                            \
    return owner.getMember ? owner.getMember(i, b, n) : KV_NOT_OK;    \
  }                                                                   \
  void add(const char *v, int i) {                                    \
    if (owner.addMember) owner.addMember(v, i);                       \
  }
KV_OWNED_LIST(GetRecentHanziFont, AddRecentHanziFont, recentHanziFontGet, recentHanziFontAdd)
KV_OWNED_LIST(GetRecentPinyinFont, AddRecentPinyinFont, recentPinyinFontGet, recentPinyinFontAdd)
KV_OWNED_LIST(GetRecentSearch, AddRecentSearch, recentSearchGet, recentSearchAdd)
#undef KV_OWNED_LIST

}  // namespace

// The table is copied, so the caller's structure need not outlive the call. NULL empties it again,
// and the owned flags go back to their fallback cells.
void OptSetOwnerOps(const OptOwnerOps *ops) { owner = ops ? *ops : OptOwnerOps{}; }

namespace {

#define KV_FLAG_ROW(name, key, def) {#name, key, def, name},
// The rows for owned and normalised flags are written by hand, so their defaults appear twice. A
// default changed in the lists or in KV_OWNED_FLAG must be changed here too, or
// OptResetFlagsForTest would restore the old one.
const OptFlagInfo kFlagTable[] = {
    KV_SAVED_FLAGS(KV_FLAG_ROW)
    {"OptDictHideToneChange", "dictHideToneChange", 0, OptDictHideToneChange},
    {"OptSmoothText", "optSmoothText", 1, OwnedSmoothText},
    KV_MEMORY_FLAGS(KV_FLAG_ROW)
    {"OptConvertCountFlag", nullptr, 0, OptConvertCountFlag},
    {"OptXformFlag", nullptr, 0, OptXformFlag},
    {"OptRowFlagB", nullptr, 0, OptRowFlagB},
    {"OptPinyinIndexFlag", nullptr, 0, OptPinyinIndexFlag},
    {"OptReplaceNonchars", nullptr, 1, OwnedReplaceNonchars},
    {"OptColorTags", nullptr, 1, OptColorTags},
    {"OptClipboardRTF", nullptr, 0, OwnedClipboardRTF},
};
#undef KV_FLAG_ROW

// ---- valued options held here ----------------------------------------------------------------

constexpr char kSpecialKeyDefault = '/';
constexpr const char *kColorizeDefault = "blue";
constexpr size_t kColorizeMaxBytes = 10;  // the tag it goes into has room for no more
// Serves both as the version stamped into a saved file and as the one PrefsVersionBefore432
// compares against.
constexpr unsigned kVersionWritten[3] = {4, 3, 2};

// The member initialisers are the defaults, so assigning Valued{} resets every valued option at
// once.
struct Valued {
  uint16_t tabWidth = OPT_TAB_WIDTH_DEFAULT;
  char specialKey = kSpecialKeyDefault;
  std::string dictPrefix;
  std::string colorize;  // "" for the default
  unsigned version[3] = {0, 0, 0};  // as read; 0.0.0 when absent
};
Valued valued;

}  // namespace

const OptFlagInfo *OptFlagTable(int *count) {
  if (count) *count = static_cast<int>(sizeof kFlagTable / sizeof kFlagTable[0]);
  return kFlagTable;
}

// The reset goes through each row's accessor rather than the cells, so a flag with an owner is
// reset at its owner.
void OptResetFlagsForTest() {
  for (const OptFlagInfo &f : kFlagTable) f.flag(f.defaultValue ? OPT_SET : OPT_CLEAR);
  valued = Valued{};
}

int OptTabWidth() { return valued.tabWidth; }

// A width outside 1 to OPT_TAB_WIDTH_MAX is refused and the old one stays. The test runs on the
// int, before the value is narrowed to 16 bits.
KVStatus OptSetTabWidth(int width) {
  if (width < 1 || width > OPT_TAB_WIDTH_MAX) return KV_NOT_OK;
  valued.tabWidth = static_cast<uint16_t>(width);
  return KV_OK;
}

int OptIsSpecialKey(int ch) { return ch == static_cast<unsigned char>(valued.specialKey) ? 1 : 0; }

KVStatus OptSpecialKeyText(char *buffer, size_t size) {
  if (!buffer || size < 2) return KV_NOT_OK;
  buffer[0] = valued.specialKey;
  buffer[1] = '\0';
  return KV_OK;
}

KVStatus OptSetSpecialKey(const char *text) {
  if (!text) return KV_NOT_OK;
  // An empty text gives c = 0, which the range test below refuses like the other control
  // characters. The accepted range is 32 to 126, so a space can be the key. Only the first
  // character is looked at.
  unsigned char c = static_cast<unsigned char>(text[0]);
  // Control characters, DEL and bytes of multi-byte characters cannot be the key.
  if (c < 32 || c >= 127) return KV_NOT_OK;
  valued.specialKey = static_cast<char>(c);
  return KV_OK;
}

// The pointer leads into the stored string and holds only until the prefix is next set or reset.
const char *DictPrefix() { return valued.dictPrefix.c_str(); }

// An empty prefix is shown as "()" because OptWriteString drops empty values and the key would
// otherwise be absent from the output. DictPrefixSet turns "()" back into an empty prefix.
const char *DictPrefixShown() { return valued.dictPrefix.empty() ? "()" : valued.dictPrefix.c_str(); }

void DictPrefixSet(const char *text) {
  if (!text || strcmp(text, "()") == 0) valued.dictPrefix.clear();
  else valued.dictPrefix = text;
}

// Sets the prefix and tells the owner. The preferences reader goes through DictPrefixSet instead,
// so loading a file sends no such notice.
void DictPrefixChange(const char *text) {
  DictPrefixSet(text);
  if (owner.dictPrefixChanged) owner.dictPrefixChanged();
}

const char *ColorizeColor() { return valued.colorize.empty() ? kColorizeDefault : valued.colorize.c_str(); }

// The colour goes into "<font color='%s'>": a hand-edited value that is
// long or holds a quote or an angle bracket would break the tag, and is
// dropped for the default.
void ColorizeSetColor(const char *text) {
  size_t n = text ? strlen(text) : 0;
  if (n >= 1 && n <= kColorizeMaxBytes && !strpbrk(text, "'<>"))
    valued.colorize = text;
  else
    valued.colorize.clear();
}

// Compares part by part, and the first differing part decides. For 4.2.9 the 4s match and 2 < 3
// answers 1; for 5.0.0 the first part is larger and answers 0; 4.3.2 itself runs through the loop
// and answers 0. A file without a version leaves 0.0.0, which counts as before.
int PrefsVersionBefore432() {
  for (int i = 0; i < 3; ++i) {
    if (valued.version[i] != kVersionWritten[i]) return valued.version[i] < kVersionWritten[i] ? 1 : 0;
  }
  return 0;
}

// ---- the key table -----------------------------------------------------------------------------------

namespace {

// The form decides which handlers of a KeyDef and which kept fields of its Slot are used, both
// when writing and when reading.
enum class Form {
  Flag,        // "0"/"1" through an accessor
  Value,       // a text through a getter and a setter
  List,        // numbered keys, one entry each
  RecentFile,  // numbered Open Recent items
};

// One row of the key table. A built-in accessor or getter marks the key as taken: the bind
// functions refuse it, so a key is served either from here or through the registry, not both.
struct KeyDef {
  const char *key;
  Form form;
  OptFlagAccessor flag;  // built-in accessor, or NULL: bound through the registry
  OptValueGetter get;    // built-in value handlers, or NULL: registry
  OptValueSetter set;
  OptListGetter listGet;  // built-in list handlers, or NULL: registry
  OptListAdder listAdd;
  int listMax;            // highest number written (0: no limit of its own)
  const char *unsetValue; // written for an unbound key with nothing kept
};

// The preferences form of a colour option.
#define KV_COLOR_HANDLERS(Name)                                                        \
  KVStatus Get##Name(char *b, size_t n) {                                              \
    StrLCopy(b, ColorFormat##Name(), n);                                               \
    return KV_OK;                                                                      \
  }                                                                                    \
  void Set##Name(const char *v) { ColorSet##Name(v); }
// Each line makes a getter and setter pair with the signatures the key table needs, on top of the
// colour module's ColorFormat and ColorSet functions.
KV_COLOR_HANDLERS(Highlight)
KV_COLOR_HANDLERS(HighlightBG)
KV_COLOR_HANDLERS(Normal)
KV_COLOR_HANDLERS(NormalBG)
KV_COLOR_HANDLERS(Stroke)
KV_COLOR_HANDLERS(StrokeBG)
KV_COLOR_HANDLERS(Title)
KV_COLOR_HANDLERS(TitleBG)
KV_COLOR_HANDLERS(Toolbar)
#undef KV_COLOR_HANDLERS

KVStatus GetDictPrefix(char *b, size_t n) {
  StrLCopy(b, DictPrefixShown(), n);
  return KV_OK;
}
void SetDictPrefix(const char *v) { DictPrefixSet(v); }

KVStatus GetColorize(char *b, size_t n) {
  StrLCopy(b, ColorizeColor(), n);
  return KV_OK;
}
void SetColorize(const char *v) { ColorizeSetColor(v); }

// The parentheses protect the key character from the trimming in CfgDisco: a space is written as
// "( )" and survives, where a bare space would be stripped and lost. The default is written as
// "(/)".
KVStatus GetSpecialKey(char *b, size_t n) {
  snprintf(b, n, "(%c)", valued.specialKey);
  return KV_OK;
}
// "(c)": exactly one key character between the parentheses.
void SetSpecialKey(const char *v) {
  // v[1] is tested before v[2] is read, so a value of just "(" is not read past its end. A value
  // of another shape leaves the current key in place.
  if (v[0] != '(' || v[1] == '\0' || v[2] != ')') return;
  char one[2] = {v[1], '\0'};
  OptSetSpecialKey(one);
}

KVStatus GetTabWidth(char *b, size_t n) {
  snprintf(b, n, "%d", valued.tabWidth);
  return KV_OK;
}
// atoi gives 0 for text that does not start with a number, and OptSetTabWidth refuses 0, so such a
// value keeps the current width.
void SetTabWidth(const char *v) { OptSetTabWidth(static_cast<uint16_t>(atoi(v))); }

// Writes the program's own version rather than the one that was read, so a saved file carries
// 4.3.2 even when it was loaded from an older one. The version read stays in valued.version.
KVStatus GetVersion(char *b, size_t n) {
  snprintf(b, n, "%u.%u.%u", kVersionWritten[0], kVersionWritten[1], kVersionWritten[2]);
  return KV_OK;
}
// The three parts are stored together or not at all: "4.3" yields only two numbers and leaves the
// stored version alone.
void SetVersion(const char *v) {
  unsigned a, b, c;
  if (sscanf(v, "%u.%u.%u", &a, &b, &c) == 3) {
    valued.version[0] = a;
    valued.version[1] = b;
    valued.version[2] = c;
  }
}

// F, V and L build table rows for flags, values and lists. A row given only its key has no
// built-in handler and waits for one to be bound through the registry.
constexpr KeyDef F(const char *key, OptFlagAccessor flag = nullptr) {
  return {key, Form::Flag, flag, nullptr, nullptr, nullptr, nullptr, 0, nullptr};
}
constexpr KeyDef V(const char *key, OptValueGetter get = nullptr, OptValueSetter set = nullptr,
                   const char *unsetValue = nullptr) {
  return {key, Form::Value, nullptr, get, set, nullptr, nullptr, 0, unsetValue};
}
constexpr KeyDef L(const char *key, OptListGetter get = nullptr, OptListAdder add = nullptr, int max = 0) {
  return {key, Form::List, nullptr, nullptr, nullptr, get, add, max, nullptr};
}

// Every saved key, in the order the file is written.
const KeyDef kKeys[] = {
    F("brushAuto"),
    F("brushIgnore"),
    F("brushList"),
    F("brushPause"),
    V("brushXYWH"),
    F("closeboxRight"),
    V("colorColorize", GetColorize, SetColorize),
    V("colorHighlight", GetHighlight, SetHighlight),
    V("colorHighlightBG", GetHighlightBG, SetHighlightBG),
    V("colorNormal", GetNormal, SetNormal),
    V("colorNormalBG", GetNormalBG, SetNormalBG),
    F("colorRadList", OptColorRadList),
    V("colorStroke", GetStroke, SetStroke),
    V("colorStrokeBG", GetStrokeBG, SetStrokeBG),
    V("colorTitle", GetTitle, SetTitle),
    V("colorTitleBG", GetTitleBG, SetTitleBG),
    V("colorToolbar", GetToolbar, SetToolbar),
    F("dictHideGloss", OptDictHideGloss),
    F("dictHideHanzi", OptDictHideHanzi),
    F("dictHideIPA", OptDictHideIPA),
    F("dictHidePinyin", OptDictHidePinyin),
    F("dictHideRareInfo", OptDictHideRareInfo),
    F("dictHideSFEquiv", OptDictHideSFEquiv),
    F("dictHideSubentries", OptDictHideSubentries),
    F("dictHideToneChange", OptDictHideToneChange),
    V("dictPrefix", GetDictPrefix, SetDictPrefix),
    F("dictReplaceTilde", OptDictReplaceTilde),
    V("editTransform"),
    V("fontNameHZ"),
    V("fontNamePY"),
    V("fontNameSystemHZ"),
    V("fontSettingHZ"),
    V("fontSettingPY"),
    V("instantLookupHeight"),
    F("lookupLatinIsPinyin", OptLookupLatinIsPinyin),
    V("onlineGuideURL"),
    F("optBackup", OptBackup),
    F("optHanziFilter"),
    F("optInstantLookup"),
    V("optNewlines"),
    F("optOpenEdit", OptOpenEdit),
    F("optQuiet", OptQuiet),
    F("optSeparateWindow", OptSeparateWindow),
    F("optSimpleForm", OptSimpleForm),
    F("optSmoothText", OwnedSmoothText),
    F("optSpecialConvert", OptSpecialConvert),
    V("optSpecialKey", GetSpecialKey, SetSpecialKey),
    V("optTabWidth", GetTabWidth, SetTabWidth),
    F("optThreeD", OptThreeD),
    F("optToneMark", OptToneMark),
    F("optToolbar"),
    F("printColor", OwnedPrintColor),
    V("printMargins", GetPrintMargins, SetPrintMargins),
    F("printPageBreak", OwnedPrintPageBreak),
    F("printPageNum", OwnedPrintPageNum),
    {"recentFile", Form::RecentFile, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr},
    L("recentHanziFont", GetRecentHanziFont, AddRecentHanziFont),
    L("recentPinyinFont", GetRecentPinyinFont, AddRecentPinyinFont),
    L("recentSearch", GetRecentSearch, AddRecentSearch),
    L("recentWord", nullptr, nullptr, OPT_RECENT_WORDS_MAX),
    F("searchInclusive", OptSearchInclusive),
    F("searchIsRegex", OptSearchIsRegex),
    V("size", GetSize, SetSize),
    F("strokeFade"),
    F("strokeGrid8"),
    F("strokeGrid9"),
    F("strokeLoop"),
    F("strokePlain"),
    F("strokeRedRadical"),
    V("strokeSpeed"),
    V("strokeThickness"),
    F("strokeTrace"),
    V("strokeXYWH"),
    V("toolbarCustom"),
    V("toolbarDeco"),
    V("toolbarTool"),
    V("toolbarWhere"),
    V("toolbarXOffset"),
    V("toolbarYOffset"),
    V("transformCustom"),
    V("unihanArchiveURL"),
    V("unihanDocURL"),
    V("updateServerURL"),
    V("version", GetVersion, SetVersion),
    V("webLinksURL"),
    V("windowXYWH"),
    V("zidianOrder"),
};
// Taken from the table itself, so a new row needs no count changed; slots grows with it.
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);
// Also bounds the numbers accepted on reading, so a kept list or the kept recent files cannot grow
// past 1000 entries.
constexpr int kListNumberMax = 1000;  // a bound getter that never ends stops here
constexpr size_t kValueMax = OPT_LINE_MAX;
constexpr char kWindowFrameKey[] = "windowXYWH";

// What the registry holds for a key owned elsewhere.
struct Slot {
  // The handlers stay NULL until OptBindFlag, OptBindValue or OptBindList sets them. Until then,
  // what was read is kept in the fields further down.
  OptFlagAccessor flag = nullptr;
  OptValueGetter get = nullptr;
  OptValueSetter set = nullptr;
  OptListGetter listGet = nullptr;
  OptListAdder listAdd = nullptr;
  // Kept while unbound.
  int keptFlag = -1;               // -1: nothing read
  // Tells a key that was read with an empty value from one that was not read at all; the setter is
  // called for the first on binding but not for the second.
  bool haveValue = false;
  std::string value;
  std::vector<std::string> list;   // entry n at n - 1; "" for a gap
};
// Runs parallel to kKeys: slots[i] belongs to kKeys[i], so one index from KeyIndex serves both.
Slot slots[kKeyCount];

OptRecentFileGetter recentGet = nullptr;
OptRecentFileAdder recentAdd = nullptr;
std::vector<OptRecentFile> recentKept;  // item n at n - 1; empty path: a gap

// The document holds the text of the default options that OptRestoreDefault reads back. It is made
// once by RememberStandardOptions and then cleared and refilled.
struct Standard {
  Wenjian *document = nullptr;
  int windowFrameFlag = 0;  // set once the standard options are written
};
Standard standard;
bool failNextSave = false;

// An exact, case-sensitive search. The table holds only the base of a numbered key, so
// "recentFile3" is not found here and goes on to NumberedKey.
int KeyIndex(const char *key) {
  for (int i = 0; i < kKeyCount; ++i)
    if (strcmp(kKeys[i].key, key) == 0) return i;
  return -1;
}

}  // namespace

// ---- the registry ---------------------------------------------------------------------------------

KVStatus OptBindValue(const char *key, OptValueGetter get, OptValueSetter set) {
  // The key must exist, be of the value form and have no built-in getter; an unknown or NULL key
  // gives index -1 and the same parameter error.
  int i = key ? KeyIndex(key) : -1;
  if (i < 0 || kKeys[i].form != Form::Value || kKeys[i].get) return KV_ERR_PARAM;
  Slot &s = slots[i];
  s.get = get;
  s.set = set;
  // A value read before its owner existed is delivered now, so modules may bind after the
  // preferences are loaded. It is then dropped, even when no setter was given, because from here
  // on the handlers stand for the key.
  if (set && s.haveValue) set(s.value.c_str());
  s.haveValue = false;
  s.value.clear();
  return KV_OK;
}

KVStatus OptBindFlag(const char *key, OptFlagAccessor accessor) {
  int i = key ? KeyIndex(key) : -1;
  if (i < 0 || kKeys[i].form != Form::Flag || kKeys[i].flag) return KV_ERR_PARAM;
  Slot &s = slots[i];
  s.flag = accessor;
  // Replays a flag read earlier, where -1 means nothing was read. Resetting it afterwards keeps a
  // later rebind from applying the old value again.
  if (accessor && s.keptFlag >= 0) accessor(s.keptFlag ? OPT_SET : OPT_CLEAR);
  s.keptFlag = -1;
  return KV_OK;
}

KVStatus OptBindList(const char *key, OptListGetter get, OptListAdder add) {
  int i = key ? KeyIndex(key) : -1;
  if (i < 0 || kKeys[i].form != Form::List || kKeys[i].listGet) return KV_ERR_PARAM;
  Slot &s = slots[i];
  s.listGet = get;
  s.listAdd = add;
  if (add) {
    // Entries are replayed under their saved numbers and gaps are skipped: a list kept as "a", "",
    // "c" calls add with "a" as 1 and "c" as 3.
    for (size_t n = 0; n < s.list.size(); ++n)
      if (!s.list[n].empty()) add(s.list[n].c_str(), static_cast<int>(n + 1));
  }
  s.list.clear();
  return KV_OK;
}

// Binds the Open Recent handlers and hands over the items read before, as OptBindList does for
// lists. There is one such set of handlers, kept outside the slots.
void OptBindRecentFiles(OptRecentFileGetter get, OptRecentFileAdder add) {
  recentGet = get;
  recentAdd = add;
  if (add) {
    for (size_t n = 0; n < recentKept.size(); ++n)
      if (recentKept[n].path[0]) add(&recentKept[n], static_cast<int>(n + 1));
  }
  recentKept.clear();
}

KVStatus OptParseRecentFile(const char *value, OptRecentFile *item) {
  if (!value || !item || value[0] != '[') return KV_NOT_OK;
  const char *close = strchr(value + 1, ']');
  if (!close || close == value + 1) return KV_NOT_OK;
  *item = OptRecentFile{};
  // The format ends at the first semicolon or at the bracket, so an item without numbers is
  // accepted too. A longer name is cut to leave room for its NUL.
  size_t nameLength = strcspn(value + 1, ";]");
  if (nameLength >= sizeof item->format) nameLength = sizeof item->format - 1;
  memcpy(item->format, value + 1, nameLength);
  item->format[nameLength] = '\0';
  // The search stops at the bracket, so a semicolon in the path is not mistaken for the start of
  // the numbers.
  const char *semicolon = static_cast<const char *>(memchr(value + 1, ';', static_cast<size_t>(close - value - 1)));
  if (semicolon) {
    long a, b, c;
    // The numbers are taken only when all three are present; otherwise they stay at the values the
    // fresh item started with.
    if (sscanf(semicolon + 1, "%ld;%ld;%ld", &a, &b, &c) == 3) {
      item->topLine = a;
      item->selStart = b;
      item->selEnd = c;
    }
  }
  StrLCopy(item->path, close + 1, sizeof item->path);
  return KV_OK;
}

// Shows what is held for a key that has no handlers yet; n matters only for the numbered forms. An
// unknown key, a gap or a number out of range gives "". The pointer leads into the kept data, so
// binding the key or reading another value for it can invalidate it.
const char *OptKeptValue(const char *key, int n) {
  int i = key ? KeyIndex(key) : -1;
  if (i < 0) return "";
  const Slot &s = slots[i];
  switch (kKeys[i].form) {
    case Form::Flag: return s.keptFlag < 0 ? "" : (s.keptFlag ? "1" : "0");
    case Form::Value: return s.haveValue ? s.value.c_str() : "";
    case Form::List: return (n >= 1 && static_cast<size_t>(n) <= s.list.size()) ? s.list[n - 1].c_str() : "";
    case Form::RecentFile:
      return (n >= 1 && static_cast<size_t>(n) <= recentKept.size()) ? recentKept[n - 1].path : "";
  }
  return "";
}

// Drops the bindings together with everything kept, so the next test starts as if no module had
// bound and no file had been read.
void OptRegistryResetForTest() {
  for (Slot &s : slots) s = Slot{};
  recentGet = nullptr;
  recentAdd = nullptr;
  recentKept.clear();
}

// ---- writing --------------------------------------------------------------------------------------

void OptWriteString(OptSink *sink, const char *key, const char *value) {
  if (!sink || !key || !*key || !value || !*value) return;
  if (sink->document && owner.documentWriteOption) owner.documentWriteOption(sink->document, key, value);
  // Once set, failed is not cleared here, so the caller can write every key and test the sink once
  // at the end.
  if (sink->file && fprintf(sink->file, "%s=%s\n", key, value) < 0) sink->failed = 1;
}

void OptWriteInt(OptSink *sink, const char *key, long number) {
  char text[50];
  snprintf(text, sizeof text, "%ld", number);
  OptWriteString(sink, key, text);
}

// The texts are built on the first call and reused, so the owner's command name must be in place
// before then. The button has room for 20 characters, 13 of them fixed, which leaves 7 for the
// word: "impopt" gives 19 characters.
const char *OptImportButtonText(int which) {
  // Sizes as the texts have always had: the command word is short.
  static char button[21], headerLine[84], warning[84];
  if (!button[0]) {
    const char *word = owner.commandName ? owner.commandName(OPT_IMPORT_COMMAND) : "impopt";
    snprintf(button, sizeof button, "<qov cmd='%s'/>", word);
    snprintf(headerLine, sizeof headerLine, " To restore them now, press %sthis button.<hr/>", button);
    snprintf(warning, sizeof warning, "Import Options button (%s) not found.", word);
  }
  switch (which) {
    case 0: return button;
    case 1: return headerLine;
    default: return warning;
  }
}

// With "=" as the key, these lines come out starting with "==" in the file. CfgDisco wants a
// lower-case letter first and so passes over them. The last one carries the import button, which
// marks where OptImportFromText starts to read.
void OptWriteHeader(OptSink *sink) {
  OptWriteString(sink, "=", " The following Kivaro options were in use");
  char when[120] = "";
  struct tm local;
  // If the local time cannot be had, when stays empty and OptWriteString leaves the line out.
  if (KVLocalTime(time(nullptr), &local) == KV_OK) strftime(when, sizeof when, " at %I:%M %p, %B %d, %Y.", &local);
  OptWriteString(sink, "=", when);
  OptWriteString(sink, "=", " To save them, choose \xE2\x80\x9CSave As...\xE2\x80\x9D from the File menu.");
  OptWriteString(sink, "=", OptImportButtonText(1));
}

// Asks the built-in accessor first, then the bound one, then the value kept from reading. A flag
// with none of these is not written, so the file does not gain a made-up value for it.
static void WriteFlagKey(OptSink *sink, int i) {
  const KeyDef &k = kKeys[i];
  const Slot &s = slots[i];
  if (k.flag) OptWriteInt(sink, k.key, k.flag(OPT_QUERY) ? 1 : 0);
  else if (s.flag) OptWriteInt(sink, k.key, s.flag(OPT_QUERY) ? 1 : 0);
  else if (s.keptFlag >= 0) OptWriteInt(sink, k.key, s.keptFlag);
}

static void WriteValueKey(OptSink *sink, int i) {
  const KeyDef &k = kKeys[i];
  const Slot &s = slots[i];
  // The window frame is held back while RememberStandardOptions captures the defaults. The
  // standard text thus has no line for it, and restoring the defaults leaves the frame alone.
  if (strcmp(k.key, kWindowFrameKey) == 0 && !standard.windowFrameFlag) return;
  std::string buffer(kValueMax, '\0');
  OptValueGetter get = k.get ? k.get : s.get;
  // When a getter exists, its answer is final: a failure writes nothing rather than falling back
  // to the kept value or unsetValue.
  if (get) {
    if (get(buffer.data(), buffer.size()) == KV_OK) OptWriteString(sink, k.key, buffer.c_str());
  } else if (s.haveValue && !s.value.empty()) {
    OptWriteString(sink, k.key, s.value.c_str());
  } else if (k.unsetValue) {
    OptWriteString(sink, k.key, k.unsetValue);
  }
}

// Writes the entries as key1, key2 and so on until the getter fails, the kept list ends or the
// limit is reached. An empty entry is dropped by OptWriteString but still uses up its number, so
// kept "a", "", "c" becomes recentSearch1 and recentSearch3 and reads back with the same gap.
static void WriteListKey(OptSink *sink, int i) {
  const KeyDef &k = kKeys[i];
  const Slot &s = slots[i];
  int last = k.listMax > 0 ? k.listMax : kListNumberMax;
  std::string buffer(kValueMax, '\0');
  char key[64];
  OptListGetter get = k.listGet ? k.listGet : s.listGet;
  for (int n = 1; n <= last; ++n) {
    const char *value;
    if (get) {
      if (get(n, buffer.data(), buffer.size()) != KV_OK) break;
      value = buffer.c_str();
    } else {
      if (static_cast<size_t>(n) > s.list.size()) break;
      value = s.list[n - 1].c_str();
    }
    snprintf(key, sizeof key, "%s%d", k.key, n);
    OptWriteString(sink, key, value);
  }
}

static void WriteRecentFiles(OptSink *sink, const char *base) {
  char key[64];
  std::string value;
  for (int n = 1; n <= kListNumberMax; ++n) {
    OptRecentFile item{};
    if (recentGet) {
      if (recentGet(n, &item) != KV_OK) break;
    } else {
      if (static_cast<size_t>(n) > recentKept.size()) break;
      item = recentKept[n - 1];
      // A gap is skipped without ending the loop, so the items after it keep their numbers.
      if (!item.path[0]) continue;
    }
    // The item may come from a bound getter, so both texts are terminated here before they are
    // used as strings.
    item.format[sizeof item.format - 1] = '\0';
    item.path[sizeof item.path - 1] = '\0';
    // The 80 extra bytes cover the brackets and semicolons (5), three longs of at most 20
    // characters each with 64-bit long, and the NUL.
    char head[sizeof item.format + 80];
    snprintf(head, sizeof head, "[%s;%ld;%ld;%ld]", item.format, item.topLine, item.selStart, item.selEnd);
    value = std::string(head) + item.path;
    snprintf(key, sizeof key, "%s%d", base, n);
    OptWriteString(sink, key, value.c_str());
  }
}

void OptWriteAll(OptSink *sink) {
  if (!sink) return;
  for (int i = 0; i < kKeyCount; ++i) {
    switch (kKeys[i].form) {
      case Form::Flag: WriteFlagKey(sink, i); break;
      case Form::Value: WriteValueKey(sink, i); break;
      case Form::List: WriteListKey(sink, i); break;
      case Form::RecentFile: WriteRecentFiles(sink, kKeys[i].key); break;
    }
  }
}

// Writes the header and all keys to a document alone; the sink has no file, so failed stays 0.
void OptWriteReport(Wenjian *document) {
  OptSink sink{document, nullptr, 0};
  OptWriteHeader(&sink);
  OptWriteAll(&sink);
}

// ---- reading --------------------------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A numbered key: the base key of a list form and the number after it.
int NumberedKey(const std::string &key, int *number) {
  // Splits "recentFile12" into the row of "recentFile" and 12. A bare base key has nothing after
  // it and does not match, and "recentFile0" gives -1 because numbers start at 1. A tail that is
  // not all digits moves on to the next row.
  for (int i = 0; i < kKeyCount; ++i) {
    if (kKeys[i].form != Form::List && kKeys[i].form != Form::RecentFile) continue;
    size_t n = strlen(kKeys[i].key);
    if (key.size() <= n || key.compare(0, n, kKeys[i].key) != 0) continue;
    // At most six digits are accepted, so the largest number is 999999 and atoi cannot overflow.
    bool digits = key.size() - n <= 6;
    for (size_t j = n; j < key.size() && digits; ++j) digits = key[j] >= '0' && key[j] <= '9';
    if (!digits) continue;
    *number = atoi(key.c_str() + n);
    return *number >= 1 ? i : -1;
  }
  return -1;
}

// Only a value that starts with '0' turns the flag off; anything else, an empty value included,
// turns it on. The 0 or 1 is passed to the accessor as its op, which relies on OPT_CLEAR being 0
// and OPT_SET being 1.
void ApplyFlag(int i, const char *value) {
  int on = value[0] == '0' ? 0 : 1;
  const KeyDef &k = kKeys[i];
  Slot &s = slots[i];
  if (k.flag) k.flag(on);
  else if (s.flag) s.flag(on);
  else s.keptFlag = on;
}

// The value goes to the built-in setter, else the bound one, else it is kept for a later binding.
// With a getter but no setter it is dropped, since the getter is what gets written.
void ApplyValue(int i, const char *value) {
  const KeyDef &k = kKeys[i];
  Slot &s = slots[i];
  if (k.set) k.set(value);
  else if (s.set) s.set(value);
  else if (!k.get && !s.get) {
    s.haveValue = true;
    s.value = value;
  }
}

// Like ApplyValue, for one numbered entry. The number is checked against kListNumberMax before the
// list is resized, so one line with a number such as 999999 does not allocate that many entries.
// Lines may come in any order; numbers not seen yet stay as gaps.
void ApplyList(int i, int n, const char *value) {
  const KeyDef &k = kKeys[i];
  Slot &s = slots[i];
  if (k.listMax > 0 && n > k.listMax) return;
  if (k.listAdd) k.listAdd(value, n);
  else if (s.listAdd) s.listAdd(value, n);
  else if (!k.listGet && !s.listGet && n <= kListNumberMax) {
    if (s.list.size() < static_cast<size_t>(n)) s.list.resize(static_cast<size_t>(n));
    s.list[static_cast<size_t>(n) - 1] = value;
  }
}

// A value that does not parse is ignored and takes no place. An item that is kept goes under its
// number, with the same bound as ApplyList.
void ApplyRecentFile(int n, const char *value) {
  OptRecentFile item;
  if (OptParseRecentFile(value, &item) != KV_OK) return;
  if (recentAdd) recentAdd(&item, n);
  else if (!recentGet && n <= kListNumberMax) {
    if (recentKept.size() < static_cast<size_t>(n)) recentKept.resize(static_cast<size_t>(n));
    recentKept[static_cast<size_t>(n) - 1] = item;
  }
}

}  // namespace

// Reads one "key = value" line and passes it to the handler for the key's form. " optTabWidth = 8
// " gives the key "optTabWidth" and the value "8", which ends up in SetTabWidth. Lines without an
// equals sign and unknown keys are ignored, so a file with foreign keys still loads.
void CfgDisco(const char *line, const char *onlyKey) {
  if (!line) return;
  const char *p = Utf8SkipSpace(line);
  if (*p < 'a' || *p > 'z') return;
  // The first equals sign splits the line, so a value such as a web address may contain more of
  // them.
  const char *equals = strchr(p, '=');
  if (!equals) return;
  size_t keyLength = static_cast<size_t>(equals - p);
  while (keyLength > 0 && IsBlank(p[keyLength - 1])) --keyLength;
  std::string key(p, keyLength);
  // onlyKey is compared with the whole key, so a numbered entry is matched only with its number,
  // as in "recentFile1".
  if (onlyKey && key != onlyKey) return;
  const char *v = equals + 1;
  while (*v == ' ' || *v == '\t') ++v;
  std::string value(v);
  while (!value.empty() && IsBlank(value.back())) value.pop_back();

  // The whole key is tried first. Only when no row has that name is it taken apart as a base and a
  // number.
  int i = KeyIndex(key.c_str());
  if (i >= 0) {
    switch (kKeys[i].form) {
      case Form::Flag: ApplyFlag(i, value.c_str()); return;
      case Form::Value: ApplyValue(i, value.c_str()); return;
      default: return;  // a list key needs its number
    }
  }
  int n = 0;
  i = NumberedKey(key, &n);
  if (i < 0) return;
  if (kKeys[i].form == Form::RecentFile) ApplyRecentFile(n, value.c_str());
  else ApplyList(i, n, value.c_str());
}

namespace {
// A line that CfgDisco would read as one of the server addresses.
bool IsServerAddressLine(const char *line) {
  // Cuts out the key the same way as CfgDisco does, and the two must stay in step: a key that
  // CfgDisco accepts but this misses would let an imported text set a server address. The
  // comparison ignores case and so covers more than CfgDisco would read.
  const char *p = Utf8SkipSpace(line);
  const char *equals = strchr(p, '=');
  if (!equals) return false;
  size_t keyLength = static_cast<size_t>(equals - p);
  while (keyLength > 0 && IsBlank(p[keyLength - 1])) --keyLength;
  std::string key(p, keyLength);
  return StrCaseCompare(key.c_str(), "updateServerURL") == 0 || StrCaseCompare(key.c_str(), "onlineGuideURL") == 0;
}
}  // namespace

// Rewinds the document, looks for the line with the import button and applies the lines after it,
// all of them or just onlyKey. The line with the button is not itself read as an option. When the
// button does not turn up, nothing is changed and a warning is given.
void OptImportFromText(Wenjian *document, const char *onlyKey) {
  if (!document) {
    static int stop = 0;
    ReportWarning(OptImportButtonText(2), &stop);
    return;
  }
  std::string line(OPT_LINE_MAX + 1, '\0');
  const char *button = OptImportButtonText(0);
  bool found = false;
  if (owner.documentRewind) owner.documentRewind(document);
  // The servers the program asks are set in the preferences file only,
  // never by an imported text.
  bool standardText = document == standard.document;
  // Without an owner to supply lines the loop does not run, and the button counts as not found.
  while (owner.documentNextLine && owner.documentNextLine(document, line.data(), line.size())) {
    if (!found) found = strstr(line.c_str(), button) != nullptr;
    else if (standardText || !IsServerAddressLine(line.c_str())) CfgDisco(line.c_str(), onlyKey);
  }
  if (!found) {
    static int stop = 0;
    ReportWarning(OptImportButtonText(2), &stop);
  }
}

// Reads the defaults back from the standard text; a NULL key restores every key written there.
// Before RememberStandardOptions has made the document, this only gives the warning for a missing
// one.
void OptRestoreDefault(const char *key) { OptImportFromText(standard.document, key); }

Wenjian *OptStandardOptions() { return standard.document; }

// ---- the file ----------------------------------------------------------------------------------------

namespace {

// Reads one line of at most OPT_LINE_MAX bytes; the rest of a longer line
// is dropped (never taken as a line of its own).  false at the end.
bool ReadPrefsLine(FILE *file, std::string &line) {
  // An empty line still answers true because its newline was read, and so does a last line without
  // a newline. Only reaching the end before any byte answers false.
  line.clear();
  int c;
  bool any = false;
  while ((c = getc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < OPT_LINE_MAX) line.push_back(static_cast<char>(c));
  }
  return any;
}

// The path of an open file (Linux keeps it under /proc).
bool PathOfOpenFile(FILE *file, char *path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
  // readlink adds no NUL, so one byte is held back for it. A result that fills the rest may have
  // been cut and is refused: with size 8 up to 7 bytes are read, and 6 is the longest path
  // accepted.
  ssize_t n = readlink(link, path, size - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
  path[n] = '\0';
  return path[0] == '/';
}

// Reports the reason and answers KV_ERR_WRITE, so SavePreferences can return its result directly.
KVStatus SaveFailed(const char *why, const char *path) {
  std::string line = std::string("The preferences could not be saved (") + why + ").";
  GenericError(line.c_str(), path);
  return KV_ERR_WRITE;
}

}  // namespace

// Captures the current options as the standard text and then reads the preferences file over them.
// The order matters: run at start, the text holds the built-in defaults, while reading the file
// first would store the user's settings as the defaults.
void RememberStandardOptions() {
  standard.windowFrameFlag = 0;
  if (standard.document) {
    if (owner.documentClear) owner.documentClear(standard.document);
  } else if (owner.documentNew) {
    standard.document = owner.documentNew();
  }
  // The warning is meant for a document that could not be made; with no owner to make one there is
  // nothing to report, and the preferences are still read.
  if (!standard.document && owner.documentNew) {
    static int stop = 0;
    ReportWarning("Out of memory in RememberStandardOptions", &stop);
  } else if (standard.document) {
    OptWriteReport(standard.document);
  }
  standard.windowFrameFlag = 1;

  FILE *file = PlatformOpenPreferencesFile(OPT_PREFERENCES_FILE, "rb");
  // With no file to read, the options simply keep their present values.
  if (!file) return;
  std::string line;
  bool first = true;
  while (ReadPrefsLine(file, line)) {
    // A byte order mark is removed from the first line only. Left in place, it would keep the
    // first key from starting with a letter, and CfgDisco would skip that line.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    CfgDisco(line.c_str(), nullptr);
  }
  fclose(file);
}

// Writes the complete text to a temporary file and renames it over the old one only after every
// write and the close have succeeded. A failure before the rename thus leaves the previous
// preferences as they were.
KVStatus SavePreferences() {
  // The test switch is taken and cleared at the start, so it affects one call even when that call
  // fails earlier for another reason.
  bool failThisTime = failNextSave;
  failNextSave = false;
  // Learn where the file lives (creating it empty when there is none yet)
  // without truncating it.
  FILE *probe = PlatformOpenPreferencesFile(OPT_PREFERENCES_FILE, "rb");
  if (!probe) probe = PlatformOpenPreferencesFile(OPT_PREFERENCES_FILE, "ab");
  if (!probe) return SaveFailed("no preferences folder", OPT_PREFERENCES_FILE);
  char path[KV_PATH_MAX];
  bool havePath = PathOfOpenFile(probe, path, sizeof path);
  struct stat old;
  // The old file's permission bits are noted so the replacement can be given them; -1 is passed on
  // when they could not be read.
  bool haveMode = fstat(fileno(probe), &old) == 0;
  fclose(probe);
  if (!havePath) return SaveFailed("path unknown", OPT_PREFERENCES_FILE);

  char tempPath[KV_PATH_MAX];
  FILE *file = KVOpenTempFile(path, tempPath);
  if (!file) return SaveFailed("no temporary file", path);
  OptSink sink{nullptr, file, 0};
  OptWriteHeader(&sink);
  OptWriteAll(&sink);
  bool ok = !sink.failed;
  // The close stands before "&& ok" so that it runs even after a failed write. Written the other
  // way round, a failure would skip it and leave the file open.
  ok = KVCloseTempFile(file, path, haveMode ? static_cast<int>(old.st_mode & 07777) : -1) == KV_OK && ok;
  if (!ok || failThisTime) {
    KVRemoveTempFile(tempPath);
    return SaveFailed("write error", path);
  }
  if (KVRenameTempFile(tempPath, path) != KV_OK) {
    KVRemoveTempFile(tempPath);
    return SaveFailed("rename failed", path);
  }
  return KV_OK;
}

void OptFailNextSaveForTest() { failNextSave = true; }

// The owner disposes of the document if it can. The pointer and the frame flag are then cleared,
// so the next RememberStandardOptions makes a new one.
void OptStandardResetForTest() {
  if (standard.document && owner.documentDispose) owner.documentDispose(&standard.document);
  standard.document = nullptr;
  standard.windowFrameFlag = 0;
}

// ---- dictionary display switches ------------------------------------------------------------------

int AnyQiangInstantLookup() { return owner.anyInstantLookup ? owner.anyInstantLookup() : 0; }

// Takes a snapshot of the switches by querying each accessor. A later change to an option does not
// reach a structure already filled, so it has to be filled again to see it.
void DictHideFlagsInit(DictHideFlags *flags) {
  if (!flags) return;
  flags->hideSubentries = OptDictHideSubentries(OPT_QUERY);
  flags->hideGloss = OptDictHideGloss(OPT_QUERY);
  flags->hideHanzi = OptDictHideHanzi(OPT_QUERY);
  flags->hideIPA = OptDictHideIPA(OPT_QUERY);
  flags->hidePinyin = OptDictHidePinyin(OPT_QUERY);
  flags->hideSFEquiv = OptDictHideSFEquiv(OPT_QUERY);
  flags->simpleForm = OptSimpleForm(OPT_QUERY);
  flags->simpleFormAgain = OptSimpleForm(OPT_QUERY);
  flags->dictStyle = OptDictStyleFlag(OPT_QUERY);
  flags->hideToneChange = OptDictHideToneChange(OPT_QUERY);
  flags->hideRareInfo = OptDictHideRareInfo(OPT_QUERY);
  flags->replaceTilde = OptDictReplaceTilde(OPT_QUERY);
  flags->magic = KV_MAGIC;
}
