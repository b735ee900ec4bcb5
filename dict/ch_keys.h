// SPDX-License-Identifier: GPL-3.0-or-later
// Index keys of dictionary entries: how each key of the cidian, zidian and
// yinghan trees is made and read, the checks an edited entry passes before it
// is saved, the gathering of an entry's keys, their update in the tree, and
// new unique serial numbers.  The key layouts are documented at the top of
// ch_keys.cpp.
//
// Lengths are byte counts; a maker answers the key's length, or 0 when it
// does not fit the buffer.  Code points are 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"
#include "dict/ch_zifreq.h"

struct TreeHandle;
class TreeRun;
struct Wenjian;
struct Uses;
struct ResultLog;
struct DictSaveRequest;

// ---- key types (the first byte of every key) --------------------------------------------------
enum DictKeyType : uint8_t {
  CI_KEY_HEADWORD = 1,  // cidian: headword form
  CI_KEY_CONTAINS = 2,  // cidian: words containing a character
  CI_KEY_PINYIN = 3,    // cidian: packed ABC text of the pinyin; yinghan: English ABC text
  CI_KEY_STARTS = 4,    // cidian: words starting with a character
  CI_KEY_FREQ = 5,      // cidian: words by frequency
  CI_KEY_SERIAL = 6,    // cidian and yinghan: serial number
  ZI_KEY_CHAR = 1,      // zidian: the character in UTF-8
  ZI_KEY_COMPONENT = 2, // zidian: component
  ZI_KEY_SYLLABLE = 3,  // zidian: syllable with tone
  ZI_KEY_TONELESS = 4,  // zidian: syllable in any tone
};

constexpr int DICT_ABC_KEY_MAX = 200;      // bytes of a packed ABC key
constexpr int DICT_SERIAL_MAX = 20;        // characters of a serial number
constexpr int DICT_SERIAL_KEY_MAX = 22;    // bytes kept for a serial-number key
constexpr int CI_FORMS_MAX = 20;           // headword forms gathered
constexpr int CI_FORM_POSITIONS = 20;      // code points of a form (a 0 follows)
constexpr int CI_HEADWORD_MAX = 80;        // code points of a headword
constexpr int ZI_READINGS_MAX = 20;
constexpr int ZI_COMPONENTS_MAX = 20;
constexpr uint16_t CI_NO_FREQ = 0xFFFF;    // frequency number of an entry without "freq"

// Packed character: the item of zidian keys 2..4.
constexpr uint32_t ZI_ITEM_SIMPLE = 1u << 16;   // serves as a simple form
constexpr uint32_t ZI_ITEM_FULL = 1u << 17;     // serves as a full form
constexpr int ZI_ITEM_LOW_SHIFT = 18;           // low 10 bits of the low surrogate
constexpr uint32_t ZI_ITEM_SUPPLEMENTARY = 1u << 28;

// ---- the program-wide message of the checks and gatherers ------------------------------------
const char *DictEntryErrorText();
void DictEntryErrorSet(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- zidian keys -------------------------------------------------------------------------------
int ZiMakeKey(uint8_t *buffer, size_t size, uint32_t character);
// The character of a zidian type-1 key, -1 for any other key.
int ZiKeyChar(const uint8_t *key, int length);
int ZiMakeComponentKey(uint8_t *buffer, size_t size, uint32_t character, uint16_t number);
// 5 bytes each; the buffer holds at least 5.
int ZiMakeSyllableKey(uint8_t *buffer, uint16_t syllable, uint16_t number);
int ZiMakeToneKey(uint8_t *buffer, uint16_t syllable, uint16_t number);
uint32_t ZiPackItem(uint32_t character, int simple, int full);
uint32_t ZiItemChar(uint32_t item);
// *flags gets ZI_ITEM_SIMPLE and ZI_ITEM_FULL as set; an item with neither
// is warned about ("getting item: neither jianti nor fanti").
void ZiItemForms(uint32_t *flags, uint32_t item);

// ---- cidian keys -------------------------------------------------------------------------------
int CiMakeHeadwordKey(const uint32_t *codePoints, int count, uint16_t number, uint8_t *buffer, size_t size);
// Type 2 carries the number after the character; other types do not.  The
// tail key's bytes follow, without its type byte.
int CiMakeCharKey(uint8_t *buffer, size_t size, int type, uint32_t character, uint16_t number,
                  const uint8_t *tail, int tailLength);
int CiMakeContainsKey(uint8_t *buffer, size_t size, uint32_t character, uint16_t number,
                      const uint8_t *tail, int tailLength);
int CiMakeStartsKey(uint8_t *buffer, size_t size, uint32_t character, const uint8_t *tail, int tailLength);
// The character after the type byte (a surrogate pair joined); -1 when none.
int CiKeyChar(const uint8_t *key, int length);
int CiMakeSerialKey(uint8_t *buffer, size_t size, const char *serial, int length);
// The serial of a type-6 key (at least 2 bytes) as a text; the buffer holds
// keyLength bytes.  KV_ERR_PARAM otherwise.
KVStatus SerialFromKey(char *buffer, size_t size, const uint8_t *key, int keyLength);
KVStatus UUSerialFromKey(Uses *uses, char *buffer, size_t size);
// The ABC text of the pinyin (PinyinToAbcText, which removes tone-change
// marks from the pinyin in place) packed as type 3.
int CiMakePinyinKey(char *pinyin, int homograph, uint8_t *buffer, size_t size);
int CiPackAbcKey(uint8_t *buffer, const char *abcText, size_t size);
// The key a pinyin search starts at: the pinyin (a homograph number before
// it skipped, at most CI_ABC_TEXT - 1 bytes of it taken) as ABC text in abc,
// cut after its tone field with ".." (so every key sharing the letters and
// tones sorts at or after it), packed as type 3 into key (size bytes).
// Answers the key's length, or 0 when the pinyin makes no such key (it then
// sets nothing else).  *leading gets the bytes of abc before the tone
// field, *tones the bytes of the tone field.
constexpr size_t CI_ABC_TEXT = 301;
int CiPinyinSearchKey(const char *pinyin, char (&abc)[CI_ABC_TEXT], uint8_t *key, size_t size, size_t *leading,
                      size_t *tones);
// The ABC text back, NUL-terminated in text (size bytes); its length, 0 on
// failure.  *afterThirdDot (may be NULL) gets the text offset just after the
// third '.', or -1.
int CiUnpackAbcKey(char *text, const uint8_t *key, int keyLength, size_t size, int *afterThirdDot);

// ---- yinghan keys ------------------------------------------------------------------------------
int EngMakeAbcKey(const char *text, int length, int homograph, uint8_t *buffer, size_t size);
// Positions of the yinghan entries whose key (up to any byte 1) equals the
// word's; at most maximum.  The count.
int EngLookUpWord(const char *word, long *positions, int maximum, Uses *uses);

// ---- entry checks --------------------------------------------------------------------------------
struct ZiKeyRecord {
  uint32_t character;
  uint16_t frequency;
  int32_t readingCount;
  uint16_t readings[ZI_READINGS_MAX];
  uint32_t forms[ZI_READINGS_MAX];          // ZI_ITEM_SIMPLE | ZI_ITEM_FULL per reading
  int32_t componentCount;
  uint32_t components[ZI_COMPONENTS_MAX];
  uint32_t magic;
};
void ZiKeyRecordInit(ZiKeyRecord *record);
KVStatus ZiCheckEntry(Wenjian *entry, FILE *frequencyFile, ZiKeyRecord *record);
// The bracketed readings; forms (may be NULL) get each reading's marks.
// The count; -1 after a parse error (message in DictEntryErrorText).
int ZiParsePinyinList(const char *text, int maximum, uint16_t *codes, uint32_t *forms);
// A mark "(S X)" or "(F X)" at text: *mark gets the form bits it allows;
// the bytes read, 0 when there is none.
int ZiParseFormMark(uint32_t *mark, const char *text);
int ZiParseComponents(const char *line, uint32_t *components, int count, uint32_t character);

// ---- gathering keys ------------------------------------------------------------------------------
struct CiKeyRecord {
  int32_t positions;                                   // of one headword form
  int32_t formCount;
  uint32_t forms[CI_FORMS_MAX][CI_FORM_POSITIONS + 1];
  uint8_t abcKey[DICT_ABC_KEY_MAX];
  int32_t abcLength;
  uint8_t serialKey[DICT_SERIAL_KEY_MAX];
  int32_t serialLength;
  int32_t frequency;                                   // -1 none; else -value - 2049
  uint32_t magic;
};
void CiKeyRecordInit(CiKeyRecord *record);
KVStatus CiGatherKeys(DictSaveRequest *dictionary, Wenjian *entry, CiKeyRecord *record);

// One key with its item.
struct DictKey {
  uint8_t length;
  uint8_t bytes[255];
  uint32_t item;
};
constexpr int DICT_KEY_LIST_MAX = 480;  // 20 forms, their distinct characters and the rest
struct DictKeyList {
  int32_t count;
  DictKey keys[DICT_KEY_LIST_MAX];
  uint32_t magic;
};
DictKeyList *DictKeyListNew();   // NULL when memory is exhausted (reported)
void DictKeyListFree(DictKeyList *list);
// KV_ERR_BUF_TOO_SMALL when the list is full or the key longer than 255.
KVStatus DictKeyListAdd(DictKeyList *list, const uint8_t *key, int length, uint32_t item);

// The keys of an entry for DictUpdateIndexKeys: the item (the data-file
// position, -1 none), the serial-number key, the ABC key and, for cidian
// and zidian, the list of the entry's further keys (may be NULL).
struct DictKeyPair {
  int64_t item;
  int32_t serialLength;
  uint8_t serialKey[DICT_SERIAL_KEY_MAX];
  int32_t abcLength;
  uint8_t abcKey[DICT_ABC_KEY_MAX];
  DictKeyList *more;
  uint32_t magic;
};
void DictKeyPairInit(DictKeyPair *pair);
// The pair must be initialized (DictKeyPairInit); its item and list stay.
KVStatus EngGatherKeys(DictSaveRequest *dictionary, Wenjian *entry, DictKeyPair *pair);

// Turns gathered keys into the pair that DictUpdateIndexKeys enters: the
// serial and ABC keys, and in `more` (emptied first) every further key:
// one headword key per form; a contains key per distinct hanzi, ASCII
// letter, ',' or '…' of the forms; a starts key per distinct first
// character; a frequency key when the entry has a "freq" band.  Every item
// is `item`.  KV_ERR_BUF_TOO_SMALL when a key does not fit.
KVStatus CiIndexKeys(const CiKeyRecord *record, long item, DictKeyPair *pair, DictKeyList *more);
// The zidian keys of a checked entry: the character (item = position), then
// per component, reading and toneless reading a key whose item is the
// packed character.
KVStatus ZiIndexKeys(const ZiKeyRecord *record, long item, DictKeyPair *pair, DictKeyList *more);

// Replaces old keys by new ones (either may be NULL or have item -1); tree
// failures are logged as warnings and do not stop the update.  KV_NOT_OK
// (reported "mfyh") when neither pair exists.
KVStatus DictUpdateIndexKeys(TreeHandle *tree, DictKeyPair *newKeys, DictKeyPair *oldKeys, ResultLog *log);
// The keys DictUpdateIndexKeys would insert for a new entry (no old keys),
// gathered into a run for a new tree loaded at once (storage/ch_tree.h);
// KV_NOT_OK for a pair without an item.
KVStatus DictGatherIndexKeys(const DictKeyPair *newKeys, TreeRun *run);
void IndexErrorWarning(TreeHandle *tree, ResultLog *log, const char *name, int code, long position);

// ---- serial numbers ------------------------------------------------------------------------------
// A type-6 key not yet in the tree; its length, or 0.
int SerialNumberMake(uint8_t *buffer, size_t size, TreeHandle *tree);
int GenerateRandomUniqueSerialNumberString(char *text, size_t size, const char *treeName, Uses *uses);
void SerialNumberCounterReset();
// CRC-8, reflected polynomial 0xB2, initial value 255, no final xor.
uint8_t SerialCrc8(const uint8_t *bytes, size_t count);

// ---- variant cache --------------------------------------------------------------------------------
KVStatus ZiVariantCacheAlloc();
void ZiVariantCacheFree();
// 1 with *variant when the code point's preferred variant is known.
int ZiVariantCacheLookup(uint32_t codePoint, uint32_t *variant);
void ZiVariantCacheStore(uint32_t codePoint, uint32_t variant);

// Forgets the counter, the message and the cache (tests).
void DictKeysResetForTest();
