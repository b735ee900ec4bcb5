// SPDX-License-Identifier: GPL-3.0-or-later
// Index keys of dictionary entries.
//
// The first byte of every key is its type.  Numbers are big-endian;
// characters are UTF-16BE code units (a supplementary character as its
// surrogate pair, 4 bytes) unless said otherwise.  N is the entry's
// frequency number: 0xF7FF - v for a "freq" band of value v, 0xFFFF without
// one, so entries sort most frequent first.  A is the entry's packed ABC
// key (type 3) without its type byte.
//
// Cidian (item: the entry's data-file position)
//   type  bytes                                   one key per
//   ----  --------------------------------------  -------------------------------
//    01   form units, 00 00, N                    headword form
//    02   character (2 or 4), N, A                distinct hanzi, ASCII letter,
//                                                 ',' or '…' of the forms
//    03   packed ABC text (below)                 entry
//    04   character (2 or 4), A                   distinct first character of a form
//    05   N, A                                    entry with a "freq" band
//    06   serial: <= 20 ASCII bytes, each & 0x7F,
//         a..z stored as A..Z                     entry
//
// Zidian
//   type  bytes                                   item
//   ----  --------------------------------------  -------------------------------
//    01   the character in UTF-8                  data-file position
//    02   component (2 or 4), F                   packed character containing it
//    03   syllable code (16), F                   packed character with that reading
//    04   syllable code with tone bits 7, F       the same, any tone
//   F is the character's frequency value (dict/ch_zifreq.h).
//
// Packed character (32 bits): bits 0-15 a UTF-16 unit (the high surrogate
// of a supplementary character), bit 16 serves as a simple form, bit 17 as
// a full form, bits 18-27 the low 10 bits of the low surrogate, bit 28 set
// for a supplementary character.
//
// Yinghan: type 03 is the English ABC text (EngAbcText; a byte 01 inside it
// ends the part that look-ups compare); type 06 as for cidian.
//
// Packed ABC text (type 03 of cidian): after the type byte a bit stream,
// most significant bit first, padded with zero bits to a whole byte:
//   '.'                    000
//   tone digit 0 1 2 3 4   001  01  100  101  11   (tone field only)
//   any other byte c       c - 92 in 5 bits ('a' 00101 ... 'z' 11110, '{' 11111)
// The text's fields are letters . ü . starts . tones . capitals . homograph;
// only the fourth holds tone digits, every other holds letters.
#include "dict/ch_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_headword.h"
#include "dict/ch_homograph.h"
#include "dict/ch_pinyin.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"

namespace {

constexpr int kErrorTextSize = 300;
char gErrorText[kErrorTextSize];

constexpr int kLetterBias = 92;    // 'a' - 92 = 5: no letter code starts with 000
constexpr int kLetterMin = 5;
constexpr int kLetterMax = 31;     // '{'
constexpr int kToneFieldDots = 3;  // the tone field follows the third '.'
constexpr int kAbcTextMax = 300;

constexpr uint16_t kFreqBase = 0xF7FF;  // N = 0xF7FF - v
constexpr int kFreqBias = 2049;         // gathered number = -v - 2049

int PutUnits(uint8_t *p, uint32_t cp) {
  if (cp >= 0x10000) {
    KVPutU16BE(p, UniHighSurrogate(cp));
    KVPutU16BE(p + 2, UniLowSurrogate(cp));
    return 4;
  }
  KVPutU16BE(p, static_cast<uint16_t>(cp));
  return 2;
}

int UnitBytes(uint32_t cp) { return cp >= 0x10000 ? 4 : 2; }

// A line of the entry from the cursor (newline dropped); false at the end.
bool NextLine(Wenjian *entry, char *buffer, size_t size, uint32_t *start) {
  if (start) *start = WjPos(entry);
  if (WjPos(entry) >= WjLength(entry)) return false;
  WjGetLineNoNewline(entry, buffer, size);
  return true;
}

// The cursor to pos, also to the very end (which WjSeek does not take).
void SeekTo(Wenjian *entry, uint32_t pos) { TwxtSeek(WjTwxt(entry), pos); }

bool IsLineBlank(const char *line) { return *Utf8SkipSpace(line) == 0; }

}  // namespace

// ---- message ----------------------------------------------------------------------------------

const char *DictEntryErrorText() { return gErrorText; }

void DictEntryErrorSet(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(gErrorText, sizeof gErrorText, format, args);
  va_end(args);
  Utf8TruncateAtChar(gErrorText, strlen(gErrorText));
}

// ---- zidian keys --------------------------------------------------------------------------------

int ZiMakeKey(uint8_t *buffer, size_t size, uint32_t character) {
  if (!buffer || size < 6) return 0;
  buffer[0] = ZI_KEY_CHAR;
  return 1 + Utf8Encode(character, reinterpret_cast<char *>(buffer + 1));
}

int ZiKeyChar(const uint8_t *key, int length) {
  if (!key || length < 2 || length > 5 || key[0] != ZI_KEY_CHAR) return -1;
  char text[6] = {};
  memcpy(text, key + 1, static_cast<size_t>(length - 1));
  int n = 0;
  int cp = Utf8Decode(text, &n);
  return cp > 0 && n == length - 1 ? cp : -1;
}

int ZiMakeComponentKey(uint8_t *buffer, size_t size, uint32_t character, uint16_t number) {
  if (!buffer || size < 7) return 0;
  buffer[0] = ZI_KEY_COMPONENT;
  int n = 1 + PutUnits(buffer + 1, character);
  KVPutU16BE(buffer + n, number);
  return n + 2;
}

int ZiMakeSyllableKey(uint8_t *buffer, uint16_t syllable, uint16_t number) {
  buffer[0] = ZI_KEY_SYLLABLE;
  KVPutU16BE(buffer + 1, syllable);
  KVPutU16BE(buffer + 3, number);
  return 5;
}

int ZiMakeToneKey(uint8_t *buffer, uint16_t syllable, uint16_t number) {
  buffer[0] = ZI_KEY_TONELESS;
  KVPutU16BE(buffer + 1, static_cast<uint16_t>(syllable | PINYIN_NO_TONE));
  KVPutU16BE(buffer + 3, number);
  return 5;
}

uint32_t ZiPackItem(uint32_t character, int simple, int full) {
  uint32_t forms = (simple ? ZI_ITEM_SIMPLE : 0) | (full ? ZI_ITEM_FULL : 0);
  if (character < 0x10000) return character | forms;
  return UniHighSurrogate(character) | (static_cast<uint32_t>(UniLowSurrogate(character) & 0x3FF) << ZI_ITEM_LOW_SHIFT) |
         ZI_ITEM_SUPPLEMENTARY | forms;
}

uint32_t ZiItemChar(uint32_t item) {
  uint16_t unit = static_cast<uint16_t>(item & 0xFFFF);
  if (!(item & ZI_ITEM_SUPPLEMENTARY)) return unit;
  uint16_t low = static_cast<uint16_t>(0xDC00 | ((item >> ZI_ITEM_LOW_SHIFT) & 0x3FF));
  return UniFromSurrogates(unit, low);
}

void ZiItemForms(uint32_t *flags, uint32_t item) {
  uint32_t f = item & (ZI_ITEM_SIMPLE | ZI_ITEM_FULL);
  if (!f) {
    static int stop = 0;
    ReportWarning("getting item: neither jianti nor fanti", &stop);
  }
  if (flags) *flags = f;
}

// ---- cidian keys --------------------------------------------------------------------------------

int CiMakeHeadwordKey(const uint32_t *codePoints, int count, uint16_t number, uint8_t *buffer, size_t size) {
  if (!codePoints || !buffer || count < 0) return 0;
  size_t n = 1;
  if (size < n + 4) return 0;
  buffer[0] = CI_KEY_HEADWORD;
  for (int i = 0; i < count; i++) {
    if (n + UnitBytes(codePoints[i]) + 4 > size) return 0;
    n += PutUnits(buffer + n, codePoints[i]);
  }
  buffer[n] = buffer[n + 1] = 0;
  KVPutU16BE(buffer + n + 2, number);
  return static_cast<int>(n + 4);
}

int CiMakeCharKey(uint8_t *buffer, size_t size, int type, uint32_t character, uint16_t number,
                  const uint8_t *tail, int tailLength) {
  if (!buffer || tailLength < 0 || size < static_cast<size_t>(tailLength) + 7) return 0;
  buffer[0] = static_cast<uint8_t>(type);
  int n = 1 + PutUnits(buffer + 1, character);
  if (type == CI_KEY_CONTAINS) {
    KVPutU16BE(buffer + n, number);
    n += 2;
  }
  if (tail && tailLength > 1) {
    memcpy(buffer + n, tail + 1, static_cast<size_t>(tailLength - 1));
    n += tailLength - 1;
  }
  return n;
}

int CiMakeContainsKey(uint8_t *buffer, size_t size, uint32_t character, uint16_t number, const uint8_t *tail,
                      int tailLength) {
  return CiMakeCharKey(buffer, size, CI_KEY_CONTAINS, character, number, tail, tailLength);
}

int CiMakeStartsKey(uint8_t *buffer, size_t size, uint32_t character, const uint8_t *tail, int tailLength) {
  return CiMakeCharKey(buffer, size, CI_KEY_STARTS, character, 0, tail, tailLength);
}

int CiKeyChar(const uint8_t *key, int length) {
  if (!key || length < 3) return -1;
  uint16_t high = KVGetU16BE(key + 1);
  if (high >= 0xD800 && high <= 0xDBFF && length >= 5) {
    uint16_t low = KVGetU16BE(key + 3);
    if (low >= 0xDC00 && low <= 0xDFFF) return static_cast<int>(UniFromSurrogates(high, low));
  }
  return high;
}

int CiMakeSerialKey(uint8_t *buffer, size_t size, const char *serial, int length) {
  if (!buffer || !serial || length < 0 || length > DICT_SERIAL_MAX || size < static_cast<size_t>(length) + 1)
    return 0;
  buffer[0] = CI_KEY_SERIAL;
  for (int i = 0; i < length; i++) {
    uint8_t c = static_cast<uint8_t>(serial[i]) & 0x7F;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    buffer[i + 1] = c;
  }
  return length + 1;
}

KVStatus SerialFromKey(char *buffer, size_t size, const uint8_t *key, int keyLength) {
  if (!buffer || !key || keyLength < 2 || key[0] != CI_KEY_SERIAL || size < static_cast<size_t>(keyLength))
    return KV_ERR_PARAM;
  memcpy(buffer, key + 1, static_cast<size_t>(keyLength - 1));
  buffer[keyLength - 1] = 0;
  return KV_OK;
}

KVStatus UUSerialFromKey(Uses *uses, char *buffer, size_t size) {
  unsigned char *key = UUKeyBuffer(uses);
  if (!key) return KV_ERR_PARAM;
  return SerialFromKey(buffer, size, key, UUGetKeyLength(uses));
}

// ---- packed ABC text ----------------------------------------------------------------------------

namespace {

// Bits written most significant first, a whole byte at a time: what is
// not yet a whole byte waits in `pending` (its low `count` bits).
struct BitWriter {
  uint8_t *out;
  size_t capacity;  // bytes
  size_t bytes;
  uint32_t pending;
  int count;
  // False when the bits do not fit.
  bool Put(uint32_t value, int bits) {
    pending = pending << bits | value;
    count += bits;
    if (count < 8) return true;
    if (bytes >= capacity) return false;
    count -= 8;
    out[bytes++] = static_cast<uint8_t>(pending >> count);
    return true;
  }
  // The last byte padded with zero bits; false when it does not fit.
  bool Finish() {
    if (count == 0) return true;
    if (bytes >= capacity) return false;
    out[bytes++] = static_cast<uint8_t>(pending << (8 - count));
    count = 0;
    return true;
  }
};

struct ToneCode {
  char digit;
  uint8_t bits;
  uint8_t count;
};
const ToneCode kToneCodes[] = {{'0', 0x1, 3}, {'1', 0x1, 2}, {'2', 0x4, 3}, {'3', 0x5, 3}, {'4', 0x3, 2}};

}  // namespace

int CiPackAbcKey(uint8_t *buffer, const char *abcText, size_t size) {
  if (!buffer || !abcText || size < 1) return 0;
  buffer[0] = CI_KEY_PINYIN;
  BitWriter w{buffer + 1, size - 1, 0, 0, 0};
  int dots = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(abcText); *p; p++) {
    if (*p == '.') {
      if (!w.Put(0, 3)) return 0;
      dots++;
      continue;
    }
    if (dots == kToneFieldDots && *p >= '0' && *p <= '4') {
      const ToneCode &t = kToneCodes[*p - '0'];
      if (!w.Put(t.bits, t.count)) return 0;
      continue;
    }
    int code = *p - kLetterBias;
    if (code < kLetterMin || code > kLetterMax) return 0;
    if (!w.Put(static_cast<uint32_t>(code), 5)) return 0;
  }
  if (!w.Finish()) return 0;
  return static_cast<int>(1 + w.bytes);
}

namespace {

// The cut ABC text of CiPinyinSearchKey for the n bytes of pinyin when they
// are lowercase letters other than v and the separators ' ', '\'' and '-'
// only, as PinyinToAbcText (homograph 0, capacity bytes) and the cut make
// it without the general reading: every syllable's tone digit is 0, a
// syllable ends at a consonant after its vowels or at a separator, and a,
// e or o after a separator starts one.  The text's length, with *toneField
// and *toneCount; 0 when it makes no key, -1 when the pinyin holds anything
// else.
int PlainSearchText(const char *pinyin, size_t n, char *abc, int capacity, int *toneField, int *toneCount) {
  char starts[ABC_FIELD_MAX];
  int startFill = 0, letters = 0, tones = 0;
  bool inSyllable = false, afterSeparator = false;
  for (size_t i = 0; i < n; i++) {
    char c = pinyin[i];
    if (c >= 'a' && c <= 'z' && c != 'v') {
      if (letters >= capacity - 1) return 0;
      bool open = c == 'a' || c == 'e' || c == 'o';
      if (afterSeparator && open && AbcPositionCode(letters, starts, &startFill) != KV_OK) return 0;
      afterSeparator = false;
      if (open || c == 'i' || c == 'u') {
        inSyllable = true;
      } else if (inSyllable) {
        tones++;
        inSyllable = false;
      }
      abc[letters++] = c;
    } else if (c == ' ' || c == '\'' || c == '-') {
      tones += inSyllable;
      inSyllable = false;
      afterSeparator = true;
    } else {
      return -1;
    }
  }
  tones += inSyllable;
  if (tones > ABC_FIELD_MAX) return 0;
  // letters . . starts . tones . . z: the homograph field's "z" counts
  // towards the room although the cut drops it.
  if (letters + 5 + startFill + tones + 1 + 1 > capacity) return 0;
  int w = letters;
  abc[w++] = '.';
  abc[w++] = '.';
  memcpy(abc + w, starts, (size_t)startFill);
  w += startFill;
  abc[w++] = '.';
  *toneField = w;
  memset(abc + w, '0', (size_t)tones);
  w += tones;
  abc[w++] = '.';
  abc[w++] = '.';
  abc[w] = 0;
  *toneCount = tones;
  return w;
}

}  // namespace

int CiPinyinSearchKey(const char *pinyin, char (&abc)[CI_ABC_TEXT], uint8_t *key, size_t size, size_t *leading,
                      size_t *tones) {
  if (!pinyin || !key || !leading || !tones) return 0;
  const char *p = pinyin;
  unsigned char first = static_cast<unsigned char>(*p);
  if (first >= 0x80 || (first >= '0' && first <= '9')) HeadwordHomographNumber(&p);  // digits, superscript ones too
  size_t n = strnlen(p, CI_ABC_TEXT - 1);
  int toneField = -1, toneCount = 0;
  int plain = PlainSearchText(p, n, abc, (int)sizeof abc - 2, &toneField, &toneCount);
  if (plain == 0) return 0;
  if (plain < 0) {
    char copy[CI_ABC_TEXT];  // PinyinToAbcText edits the pinyin in place
    memcpy(copy, p, n);
    copy[n] = 0;
    if (PinyinToAbcText(copy, 0, abc, (int)sizeof abc - 2, &toneField) <= 0 || toneField < 0) return 0;
    char *toneEnd = strchr(abc + toneField, '.');
    if (!toneEnd) return 0;
    strcpy(toneEnd, "..");
    toneCount = (int)(toneEnd - (abc + toneField));
  }
  int length = CiPackAbcKey(key, abc, size);
  if (length <= 1) return 0;
  *leading = (size_t)toneField;
  *tones = (size_t)toneCount;
  return length;
}

int CiUnpackAbcKey(char *text, const uint8_t *key, int keyLength, size_t size, int *afterThirdDot) {
  if (afterThirdDot) *afterThirdDot = -1;
  if (!text || !key || keyLength < 1 || size < 1) return 0;
  const uint8_t *bytes = key + 1;
  size_t total = static_cast<size_t>(keyLength - 1) * 8, pos = 0, out = 0;
  auto bit = [&](size_t i) { return bytes[i / 8] >> (7 - i % 8) & 1; };
  auto take = [&](int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; i++) v = v << 1 | bit(pos++);
    return v;
  };
  auto restIsPadding = [&]() {
    if (total - pos >= 8) return false;
    for (size_t i = pos; i < total; i++)
      if (bit(i)) return false;
    return true;
  };
  int dots = 0;
  while (pos + 3 <= total && !restIsPadding()) {
    char c;
    if (take(3) == 0) {
      c = '.';
    } else {
      pos -= 3;
      if (dots == kToneFieldDots) {
        if (take(1) == 0) {
          c = take(1) ? '1' : (take(1), '0');
        } else if (take(1) == 0) {
          c = take(1) ? '3' : '2';
        } else {
          c = '4';
        }
      } else {
        if (pos + 5 > total) break;
        c = static_cast<char>(take(5) + kLetterBias);
      }
    }
    if (out + 1 >= size) return 0;
    text[out++] = c;
    if (c == '.' && ++dots == kToneFieldDots && afterThirdDot) *afterThirdDot = static_cast<int>(out);
  }
  text[out] = 0;
  return static_cast<int>(out);
}

int CiMakePinyinKey(char *pinyin, int homograph, uint8_t *buffer, size_t size) {
  char abc[kAbcTextMax];
  if (!pinyin || PinyinToAbcText(pinyin, homograph, abc, sizeof abc, nullptr) <= 0) return 0;
  return CiPackAbcKey(buffer, abc, size);
}

// ---- yinghan keys -------------------------------------------------------------------------------

int EngMakeAbcKey(const char *text, int length, int homograph, uint8_t *buffer, size_t size) {
  if (!text || !buffer || size < 2) return 0;
  buffer[0] = CI_KEY_PINYIN;
  int n = EngAbcText(text, length, homograph, reinterpret_cast<char *>(buffer + 1), static_cast<int>(size - 1));
  return n > 0 ? n + 1 : 0;
}

int EngLookUpWord(const char *word, long *positions, int maximum, Uses *uses) {
  if (!word || !positions || maximum <= 0) return 0;
  const char *p = word;
  int homograph = HeadwordHomographNumber(&p);
  uint8_t key[DICT_ABC_KEY_MAX + 1];
  int length = EngMakeAbcKey(p, static_cast<int>(strlen(p)), homograph, key, sizeof key);
  if (length <= 0) return 0;
  int compare = length;
  if (const void *one = memchr(key + 1, 1, static_cast<size_t>(length - 1)))
    compare = static_cast<int>(static_cast<const uint8_t *>(one) - key);
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_YINGHAN, uses ? UUDbLoc(uses) : nullptr), 'r', uses);
  if (!tree) return 0;
  int count = 0;
  uint32_t item = 0;
  int r = TreeFind(tree, key, compare, &item);
  while ((r == 1 || r == 2 || r == 3) && count < maximum) {
    uint8_t found[TREE_KEY_MAX];
    int n = TreeKeyLenOrZero(tree);
    if (n <= 0 || TreeKey(tree, found, sizeof found) != 1) break;
    int foundCompare = n;
    if (const void *one = memchr(found + 1, 1, static_cast<size_t>(n - 1)))
      foundCompare = static_cast<int>(static_cast<const uint8_t *>(one) - found);
    if (foundCompare != compare || memcmp(found, key, static_cast<size_t>(compare)) != 0) break;
    positions[count++] = static_cast<long>(item);
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  return count;
}

// ---- zidian entry checks ------------------------------------------------------------------------

void ZiKeyRecordInit(ZiKeyRecord *record) {
  if (!record) return;
  memset(record, 0, sizeof *record);
  record->magic = KV_MAGIC;
}

int ZiParseFormMark(uint32_t *mark, const char *text) {
  if (!text || text[0] != '(' || (text[1] != 'S' && text[1] != 'F')) return 0;
  const char *p = text + 2;
  int cp = Utf8Next(&p);
  if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp)) || *p != ')') return 0;
  if (mark) *mark = text[1] == 'S' ? ZI_ITEM_FULL : ZI_ITEM_SIMPLE;
  return static_cast<int>(p + 1 - text);
}

int ZiParsePinyinList(const char *text, int maximum, uint16_t *codes, uint32_t *forms) {
  if (!text || !codes) return 0;
  const uint32_t both = ZI_ITEM_SIMPLE | ZI_ITEM_FULL;
  uint32_t form = both;
  const char *p = Utf8SkipSpace(text);
  p += ZiParseFormMark(&form, p);
  int count = 0;
  bool duplicate = false;
  while ((p = strchr(p, '[')) != nullptr) {
    p++;
    int length = 0;
    PinyinCode code = PinyinParseSyllableLen(p, &length);
    if (!code || length <= 0) {
      DictEntryErrorSet("Invalid pinyin");
      return -1;
    }
    p += length;
    if (*p != ']') {
      DictEntryErrorSet("Missing ']'");
      return -1;
    }
    p++;
    uint32_t own = form;
    if (form == both) p += ZiParseFormMark(&own, p);
    for (int i = 0; i < count; i++)
      if (codes[i] == code) duplicate = true;
    if (count < maximum) {
      codes[count] = code;
      if (forms) forms[count] = own;
      count++;
    }
  }
  if (duplicate) {
    DictEntryErrorSet("Duplicate pinyin");
    return -1;
  }
  return count;
}

int ZiParseComponents(const char *line, uint32_t *components, int count, uint32_t character) {
  if (!line || !components || strlen(line) < 2) return count;
  const char *p = line + 2;
  while (*p && count < ZI_COMPONENTS_MAX) {
    int cp = Utf8Next(&p);
    if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp)) || static_cast<uint32_t>(cp) == character) continue;
    bool seen = false;
    for (int i = 0; i < count; i++)
      if (components[i] == static_cast<uint32_t>(cp)) seen = true;
    if (!seen) components[count++] = static_cast<uint32_t>(cp);
  }
  return count;
}

namespace {

KVStatus Refuse(const char *message) {
  DictEntryErrorSet("%s", message);
  return KV_NOT_OK;
}

// The abridgment marks of a first line; NULL when they are sound.
const char *AbridgmentFault(const char *line) {
  const char *at = strstr(line, "@@");
  const char *brace = strstr(line, "@{");
  if (at && brace) return "abridgment notation (7): @@ and @{} combined.";
  if (at) {
    if (at[2] == 0) return "abridgment notation (0): @@ empty.";
    if (at[2] == '@' || at[2] == '{') return "abridgment notation (1): @@ invalid.";
    if (strstr(at + 2, "@@")) return "abridgment notation (2): @@ repeated.";
  }
  for (; brace; brace = strstr(brace + 2, "@{")) {
    if (brace[2] == '}') return "abridgment notation (3): @{} empty.";
    const char *close = strchr(brace + 2, '}');
    if (!close) return "abridgment notation (4): @{} unclosed.";
    const char *inner = strstr(brace + 2, "@{");
    if (inner && inner < close) return "abridgment notation (5): @{} nested.";
  }
  return nullptr;
}

bool HasWikiTag(const char *line) {
  return strstr(line, "<KV>") || strstr(line, "</KV>") || strstr(line, "<kv>") || strstr(line, "</kv>");
}

// "#s" counts only with nothing printable after it.
bool IsHashS(const char *line) { return strncmp(line, "#s", 2) == 0 && *Utf8SkipSpace(line + 2) == 0; }

}  // namespace

KVStatus ZiCheckEntry(Wenjian *entry, FILE *frequencyFile, ZiKeyRecord *record) {
  if (!entry || !record) return KV_ERR_PARAM;
  ZiKeyRecordInit(record);
  char line[DICT_LINE_MAX];
  WjRewind(entry);
  if (!NextLine(entry, line, sizeof line, nullptr) || line[0] == 0) return Refuse("Zidian entry missing top line.");
  const char *p = line;
  int cp = Utf8Next(&p);
  if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp))) return Refuse("Zidian first line must start with Hanzi.");
  if (const char *fault = AbridgmentFault(line)) return Refuse(fault);
  if (HasWikiTag(line)) return Refuse("Zidian entry cannot contain KVTAG wiki notation.");
  record->character = static_cast<uint32_t>(cp);
  record->frequency = ZiFrequencyOfEntry(frequencyFile, record->character, line);
  int readings = ZiParsePinyinList(p, ZI_READINGS_MAX, record->readings, record->forms);
  if (readings < 0) return KV_NOT_OK;
  record->readingCount = readings;
  bool seenR = false, seenY = false, seenS = false, seenC = false;
  while (NextLine(entry, line, sizeof line, nullptr)) {
    if (HasWikiTag(line)) return Refuse("Zidian entry cannot contain KVTAG wiki notation.");
    if (strncmp(line, "#r", 2) == 0) {
      if (seenR) return Refuse("Zidian entry cannot have multiple #r lines.");
      seenR = true;
    } else if (strncmp(line, "#y", 2) == 0) {
      if (seenY) return Refuse("Zidian entry cannot have multiple #y lines.");
      seenY = true;
    } else if (IsHashS(line)) {
      if (seenS) return Refuse("Zidian entry cannot have multiple #s lines.");
      seenS = true;
    } else if (strncmp(line, "#c", 2) == 0) {
      if (seenC) return Refuse("Zidian entry cannot have multiple #c lines.");
      seenC = true;
      record->componentCount = ZiParseComponents(line, record->components, record->componentCount, record->character);
    } else if (strncmp(line, "#i", 2) == 0) {
    } else if (strncmp(line, "*** ", 4) == 0) {
      return Refuse("Zidian entry line cannot start with STAR \xE2\x80\x9C*** \xE2\x80\x9D notation.");
    } else if (line[0] == '.') {
      return Refuse("Zidian entry line cannot start with DOT \xE2\x80\x9C.\xE2\x80\x9D notation.");
    } else if (strncmp(line, "--meta--", 8) == 0) {
      return Refuse("Zidian entry line cannot start with IMPORT_META \xE2\x80\x9C--meta--\xE2\x80\x9D notation.");
    }
  }
  return KV_OK;
}

// ---- gathering keys -----------------------------------------------------------------------------

void CiKeyRecordInit(CiKeyRecord *record) {
  if (!record) return;
  memset(record, 0, sizeof *record);
  record->frequency = -1;
  record->magic = KV_MAGIC;
}

void DictKeyPairInit(DictKeyPair *pair) {
  if (!pair) return;
  memset(pair, 0, sizeof *pair);
  pair->item = -1;
  pair->magic = KV_MAGIC;
}

namespace {

// The headword of a "char" band: at most 80 code points, expanded.
KVStatus GatherHeadword(const char *text, CiKeyRecord *record) {
  uint32_t headword[CI_HEADWORD_MAX + 2] = {};
  size_t count = 0;
  for (const char *p = text; *p;) {
    int cp = Utf8Next(&p);
    if (cp <= 0) continue;
    if (count == CI_HEADWORD_MAX) return Refuse(HeadwordStatusMessage(HW_C));
    headword[count++] = static_cast<uint32_t>(cp);
  }
  int positions = 0, forms = 0;
  int status = HeadwordExpandForms(headword, &record->forms[0][0], CI_FORM_POSITIONS, CI_FORMS_MAX, &positions, &forms);
  if (status == HW_F) {
    SorryNoMemory(1600);
    DictEntryErrorSet("%s", HeadwordStatusMessage(status));
    return KV_ERR_MEM_FULL;
  }
  if (status != HW_OK) return Refuse(HeadwordStatusMessage(status));
  record->positions = positions;
  record->formCount = forms;
  return KV_OK;
}

}  // namespace

KVStatus CiGatherKeys(DictSaveRequest *dictionary, Wenjian *entry, CiKeyRecord *record) {
  (void)dictionary;
  if (!entry || !record) return KV_ERR_PARAM;
  CiKeyRecordInit(record);
  char line[DICT_LINE_MAX];
  Band band;
  BandInit(&band, line, sizeof line);
  WjRewind(entry);
  if (!NextLine(entry, line, sizeof line, nullptr)) return Refuse("reading headword band into buffer failed");
  if (BandTopLine(&band) != KV_OK) return Refuse("parsing headword band failed");
  char pinyin[DICT_LINE_MAX];
  StrLCopy(pinyin, band.content, sizeof pinyin);
  TrimTrailingBlanks(pinyin, strlen(pinyin));
  char *p = pinyin;
  int homograph = HeadwordHomographNumber(&p);
  size_t n = strlen(p);
  if (n > 0 && p[n - 1] == '*') {
    p[n - 1] = 0;
    homograph = -1;
  }
  record->abcLength = CiMakePinyinKey(p, homograph, record->abcKey, sizeof record->abcKey);
  if (record->abcLength <= 0) return Refuse("making ABC pinyin key failed");
  bool haveHeadword = false;
  while (NextLine(entry, line, sizeof line, nullptr)) {
    if (IsLineBlank(line)) continue;
    BandInit(&band, line, sizeof line);
    char copy[101];
    StrLCopy(copy, line, sizeof copy);
    KVStatus st = BandParseLine(&band, BAND_SIDE_CE, 1, 1);
    if (st != KV_OK) {
      Utf8TruncateAtChar(copy, strlen(copy));
      DictEntryErrorSet("%s", copy);
      return st;
    }
    switch (band.code) {
      case B_CHAR:
        if (!haveHeadword) {
          char full[DICT_LINE_MAX];
          StrLCopy(full, band.content, sizeof full);
          BandUnabridge(full);
          TrimTrailingBlanks(full, strlen(full));
          if (full[0]) {
            KVStatus hs = GatherHeadword(full, record);
            if (hs != KV_OK) return hs;
            haveHeadword = true;
          }
        }
        break;
      case B_FREQ:
        record->frequency = -atoi(band.content) - kFreqBias;
        break;
      case B_SER:
        if (record->serialLength == 0) {
          char serial[DICT_LINE_MAX];
          StrLCopy(serial, band.content, sizeof serial);
          size_t length = TrimTrailingBlanks(serial, strlen(serial));
          if (length > DICT_SERIAL_MAX) return Refuse("CE serial number too long (0)");
          record->serialLength = CiMakeSerialKey(record->serialKey, sizeof record->serialKey, serial,
                                                 static_cast<int>(length));
          if (record->serialLength <= 0) return Refuse("CE serial number really too long (1)");
        }
        break;
      default:
        break;
    }
    if (band.code == B_HR) break;
  }
  if (record->serialLength <= 0) return Refuse("CE serial number missing");
  return KV_OK;
}

namespace {

// IPA letters for the ASCII shorthand of "ipa" bands; NULL: the byte stays.
const char *IpaFor(char c) {
  switch (c) {
    case '&': case 'X': return "\xC3\xA6";    // æ
    case '\'': return "\xCB\x88";             // ˈ
    case ',': return "\xCB\x8C";              // ˌ
    case ':': return "\xCB\x90";              // ː
    case '@': case 'J': return "\xC9\x99";    // ə
    case 'A': return "\xC9\x91";              // ɑ
    case 'D': return "\xC3\xB0";              // ð
    case 'E': return "\xC9\x9B";              // ɛ
    case 'I': return "\xC9\xAA";              // ɪ
    case 'N': return "\xC5\x8B";              // ŋ
    case 'O': return "\xC9\x94";              // ɔ
    case 'S': return "\xCA\x83";              // ʃ
    case 'T': return "\xCE\xB8";              // θ
    case 'U': return "\xCA\x8A";              // ʊ
    case 'V': return "\xCA\x8C";              // ʌ
    case 'Z': return "\xCA\x92";              // ʒ
    default: return nullptr;
  }
}

// Rewrites the line that starts at `start` with `text`; the cursor ends at
// the start of the next line (or at the end).
void RewriteLine(Wenjian *entry, uint32_t start, const char *text) {
  SeekTo(entry, start);
  uint32_t n = static_cast<uint32_t>(strlen(text));
  WjReplaceLine(entry, text, n);
  SeekTo(entry, start + n);
  if (TwxtPeek(WjTwxt(entry)) == '\n') SeekTo(entry, start + n + 1);
}

}  // namespace

KVStatus EngGatherKeys(DictSaveRequest *dictionary, Wenjian *entry, DictKeyPair *pair) {
  KV_CHECK_OR_RETURN(pair, KV_ERR_BOGUS_STRUCT);
  if (!entry) return KV_ERR_PARAM;
  int64_t item = pair->item;
  DictKeyList *more = pair->more;
  DictKeyPairInit(pair);
  pair->item = item;
  pair->more = more;
  char line[DICT_LINE_MAX];
  Band band;
  BandInit(&band, line, sizeof line);
  WjRewind(entry);
  uint32_t start = 0;
  if (!NextLine(entry, line, sizeof line, &start)) return Refuse("reading English headword band into buffer failed");
  if (BandTopLine(&band) != KV_OK) return Refuse("parsing English headword band failed");
  char headword[DICT_LINE_MAX];
  StrLCopy(headword, band.content, sizeof headword);
  TrimTrailingBlanks(headword, strlen(headword));
  if (headword[0] >= '0' && headword[0] <= '9' && SuperscriptDigits(headword, sizeof headword) == KV_OK) {
    band.content = headword;
    if (BandMakeTopLine(&band, BAND_SIDE_EC) == KV_OK) RewriteLine(entry, start, line);
  }
  const char *p = headword;
  int homograph = HeadwordHomographNumber(&p);
  pair->abcLength = EngMakeAbcKey(p, static_cast<int>(strlen(p)), homograph, pair->abcKey, sizeof pair->abcKey);
  if (pair->abcLength <= 0) return Refuse("making ABC English key failed");
  SeekTo(entry, start);
  if (WjNextLine(entry) != KV_OK) SeekTo(entry, WjLength(entry));
  uint32_t firstLineEnd = WjPos(entry);
  while (NextLine(entry, line, sizeof line, &start)) {
    if (IsLineBlank(line)) continue;
    BandInit(&band, line, sizeof line);
    char copy[DICT_LINE_MAX];
    StrLCopy(copy, line, sizeof copy);
    KVStatus st = BandParseLine(&band, BAND_SIDE_EC, 1, 1);
    if (st != KV_OK) {
      DictEntryErrorSet("%s", copy);
      return st;
    }
    if (band.code == B_HR) break;
    if (band.code == B_IPA) {
      char ipa[DICT_LINE_MAX];
      size_t used = 0;
      bool changed = false;
      for (const char *c = band.content; *c && used + 4 < sizeof ipa; c++) {
        const char *r = IpaFor(*c);
        if (r) changed = true;
        size_t k = r ? strlen(r) : 1;
        memcpy(ipa + used, r ? r : c, k);
        used += k;
      }
      ipa[used] = 0;
      if (changed) {
        band.content = ipa;
        if (MakeBand(&band, BAND_SIDE_EC) == KV_OK) RewriteLine(entry, start, line);
      }
    } else if (band.code == B_SER && pair->serialLength == 0) {
      char serial[DICT_LINE_MAX];
      StrLCopy(serial, band.content, sizeof serial);
      size_t length = TrimTrailingBlanks(serial, strlen(serial));
      if (length > DICT_SERIAL_MAX) return Refuse("EC serial number too long (2)");
      pair->serialLength = CiMakeSerialKey(pair->serialKey, sizeof pair->serialKey, serial, static_cast<int>(length));
      if (pair->serialLength <= 0) return Refuse("EC serial number really too long (3)");
    }
  }
  if (pair->serialLength > 0) return KV_OK;
  TreeHandle *tree = dictionary && KV_VALID(dictionary) ? dictionary->tree : nullptr;
  if (!tree) {
    SorryDatabaseFileError("tree NULL in GenerateYinghanSerialNumberWhenGathering");
    return Refuse("EC serial number missing");
  }
  int length = SerialNumberMake(pair->serialKey, DICT_SERIAL_MAX + 1, tree);
  if (length <= 1) return Refuse("EC serial number missing");
  pair->serialLength = length;
  char serial[DICT_SERIAL_KEY_MAX];
  SerialFromKey(serial, sizeof serial, pair->serialKey, length);
  char serLine[DICT_LINE_MAX];
  BandInit(&band, serLine, sizeof serLine);
  band.side = BAND_SIDE_EC;
  band.code = B_SER;
  band.form = BAND_FORM_SHORT;
  band.content = serial;
  if (MakeBand(&band, BAND_SIDE_EC) != KV_OK) return Refuse("EC serial number missing");
  SeekTo(entry, firstLineEnd);
  if (firstLineEnd == WjLength(entry) && !WjEndsWithNewline(entry)) WjInsertStr(entry, "\n");
  WjInsertLine(entry, serLine);
  WjSeekEndAll(entry);
  return KV_OK;
}

// ---- key lists ----------------------------------------------------------------------------------

DictKeyList *DictKeyListNew() {
  DictKeyList *list = MemNewRecord<DictKeyList>();
  if (!list) SorryNoMemory(1620);
  return list;
}

void DictKeyListFree(DictKeyList *list) { MemFreeRecord(list); }

KVStatus DictKeyListAdd(DictKeyList *list, const uint8_t *key, int length, uint32_t item) {
  KV_CHECK_OR_RETURN(list, KV_ERR_BOGUS_STRUCT);
  if (!key || length <= 0 || length > 255 || list->count >= DICT_KEY_LIST_MAX) return KV_ERR_BUF_TOO_SMALL;
  DictKey &k = list->keys[list->count++];
  k.length = static_cast<uint8_t>(length);
  memcpy(k.bytes, key, static_cast<size_t>(length));
  k.item = item;
  return KV_OK;
}

namespace {

bool ListHas(const DictKeyList *list, const uint8_t *key, int length, uint32_t item) {
  for (int i = 0; i < list->count; i++) {
    const DictKey &k = list->keys[i];
    if (k.length == length && k.item == item && memcmp(k.bytes, key, static_cast<size_t>(length)) == 0) return true;
  }
  return false;
}

KVStatus AddUnique(DictKeyList *list, const uint8_t *key, int length, uint32_t item) {
  if (length <= 0) return KV_ERR_BUF_TOO_SMALL;
  if (ListHas(list, key, length, item)) return KV_OK;
  return DictKeyListAdd(list, key, length, item);
}

bool CountsAsContained(uint32_t cp) {
  return UniIsHanzi(cp) || (cp < 0x80 && isalpha(static_cast<int>(cp))) || cp == ',' || cp == 0x2026;
}

}  // namespace

KVStatus CiIndexKeys(const CiKeyRecord *record, long item, DictKeyPair *pair, DictKeyList *more) {
  KV_CHECK_OR_RETURN(record, KV_ERR_BOGUS_STRUCT);
  if (!pair) return KV_ERR_PARAM;
  DictKeyPairInit(pair);
  KV_CHECK_OR_RETURN(more, KV_ERR_BOGUS_STRUCT);
  pair->item = item;
  pair->serialLength = record->serialLength;
  memcpy(pair->serialKey, record->serialKey, sizeof pair->serialKey);
  pair->abcLength = record->abcLength;
  memcpy(pair->abcKey, record->abcKey, sizeof pair->abcKey);
  pair->more = more;
  more->count = 0;
  uint32_t u = static_cast<uint32_t>(item);
  uint16_t number = static_cast<uint16_t>(record->frequency);  // -1 → 0xFFFF; -v-2049 → 0xF7FF - v
  const uint8_t *abc = record->abcKey;
  int abcLength = record->abcLength;
  uint8_t key[TREE_KEY_MAX];
  for (int f = 0; f < record->formCount && f < CI_FORMS_MAX; f++) {
    const uint32_t *form = record->forms[f];
    int count = static_cast<int>(Uni32Length(form));
    if (count > CI_FORM_POSITIONS) count = CI_FORM_POSITIONS;
    KVStatus st = AddUnique(more, key, CiMakeHeadwordKey(form, count, number, key, sizeof key), u);
    if (st != KV_OK) return st;
    if (count > 0) {
      st = AddUnique(more, key, CiMakeStartsKey(key, sizeof key, form[0], abc, abcLength), u);
      if (st != KV_OK) return st;
    }
    for (int i = 0; i < count; i++) {
      if (!CountsAsContained(form[i])) continue;
      st = AddUnique(more, key, CiMakeContainsKey(key, sizeof key, form[i], number, abc, abcLength), u);
      if (st != KV_OK) return st;
    }
  }
  if (record->frequency != -1) {
    key[0] = CI_KEY_FREQ;
    KVPutU16BE(key + 1, number);
    memcpy(key + 3, abc + 1, static_cast<size_t>(abcLength - 1));
    KVStatus st = AddUnique(more, key, abcLength + 2, u);
    if (st != KV_OK) return st;
  }
  return KV_OK;
}

KVStatus ZiIndexKeys(const ZiKeyRecord *record, long item, DictKeyPair *pair, DictKeyList *more) {
  KV_CHECK_OR_RETURN(record, KV_ERR_BOGUS_STRUCT);
  if (!pair) return KV_ERR_PARAM;
  DictKeyPairInit(pair);
  KV_CHECK_OR_RETURN(more, KV_ERR_BOGUS_STRUCT);
  pair->item = item;
  pair->serialLength = pair->abcLength = 0;
  pair->more = more;
  more->count = 0;
  uint8_t key[16];
  KVStatus st = AddUnique(more, key, ZiMakeKey(key, sizeof key, record->character), static_cast<uint32_t>(item));
  if (st != KV_OK) return st;
  uint32_t allForms = 0;
  for (int i = 0; i < record->readingCount; i++) allForms |= record->forms[i];
  if (!allForms) allForms = ZI_ITEM_SIMPLE | ZI_ITEM_FULL;
  uint32_t packed = ZiPackItem(record->character, allForms & ZI_ITEM_SIMPLE, allForms & ZI_ITEM_FULL);
  for (int i = 0; i < record->componentCount; i++) {
    st = AddUnique(more, key, ZiMakeComponentKey(key, sizeof key, record->components[i], record->frequency), packed);
    if (st != KV_OK) return st;
  }
  for (int i = 0; i < record->readingCount; i++) {
    uint32_t forms = record->forms[i] ? record->forms[i] : ZI_ITEM_SIMPLE | ZI_ITEM_FULL;
    uint32_t own = ZiPackItem(record->character, forms & ZI_ITEM_SIMPLE, forms & ZI_ITEM_FULL);
    st = AddUnique(more, key, ZiMakeSyllableKey(key, record->readings[i], record->frequency), own);
    if (st != KV_OK) return st;
    st = AddUnique(more, key, ZiMakeToneKey(key, record->readings[i], record->frequency), own);
    if (st != KV_OK) return st;
  }
  return KV_OK;
}

// ---- updating the tree --------------------------------------------------------------------------

void IndexErrorWarning(TreeHandle *tree, ResultLog *log, const char *name, int code, long position) {
  if (position >= 0)
    ResultLogPrintF(log, "Warning: index (tree) error %s %d fpos = %ld", name ? name : "", code, position);
  else
    ResultLogPrintF(log, "Warning: index (tree) error %s %d", name ? name : "", code);
  char text[200];
  ResultLogAdd(log, TreeErrorText(tree, text, sizeof text));
}

namespace {

bool PairExists(const DictKeyPair *pair) { return pair && KV_VALID(pair) && pair->item != -1; }

constexpr int kDuplicatesAllowed = 1;
constexpr int kCodeReplace = 1, kCodeInsert = 2, kCodeDelete = 3;

void Insert(TreeHandle *tree, const uint8_t *key, int length, uint32_t item, ResultLog *log) {
  if (length > 0 && TreeInsert(tree, key, length, item, kDuplicatesAllowed) != 1)
    IndexErrorWarning(tree, log, "mfyh", kCodeInsert, static_cast<long>(item));
}

void Delete(TreeHandle *tree, const uint8_t *key, int length, uint32_t item, ResultLog *log) {
  if (length > 0 && TreeDelete(tree, key, length, item) != 1)
    IndexErrorWarning(tree, log, "mfyh", kCodeDelete, static_cast<long>(item));
}

void Replace(TreeHandle *tree, const uint8_t *oldKey, int oldLength, uint32_t oldItem, const uint8_t *newKey,
             int newLength, uint32_t newItem, ResultLog *log) {
  if (oldLength <= 0) return Insert(tree, newKey, newLength, newItem, log);
  if (newLength <= 0) return Delete(tree, oldKey, oldLength, oldItem, log);
  if (TreeModify(tree, oldKey, oldLength, oldItem, newKey, newLength, newItem, kDuplicatesAllowed) != 1)
    IndexErrorWarning(tree, log, "mfyh", kCodeReplace, static_cast<long>(newItem));
}

}  // namespace

KVStatus DictUpdateIndexKeys(TreeHandle *tree, DictKeyPair *newKeys, DictKeyPair *oldKeys, ResultLog *log) {
  bool haveNew = PairExists(newKeys), haveOld = PairExists(oldKeys);
  if (!haveNew && !haveOld) {
    SorryDatabaseFileError("mfyh");
    return KV_NOT_OK;
  }
  if (haveNew && haveOld) {
    uint32_t n = static_cast<uint32_t>(newKeys->item), o = static_cast<uint32_t>(oldKeys->item);
    Replace(tree, oldKeys->serialKey, oldKeys->serialLength, o, newKeys->serialKey, newKeys->serialLength, n, log);
    Replace(tree, oldKeys->abcKey, oldKeys->abcLength, o, newKeys->abcKey, newKeys->abcLength, n, log);
  } else if (haveNew) {
    uint32_t n = static_cast<uint32_t>(newKeys->item);
    Insert(tree, newKeys->serialKey, newKeys->serialLength, n, log);
    Insert(tree, newKeys->abcKey, newKeys->abcLength, n, log);
  } else {
    uint32_t o = static_cast<uint32_t>(oldKeys->item);
    Delete(tree, oldKeys->serialKey, oldKeys->serialLength, o, log);
    Delete(tree, oldKeys->abcKey, oldKeys->abcLength, o, log);
  }
  // The further keys: what only the old entry had goes, what only the new
  // one has comes; keys both have stay untouched.
  DictKeyList *oldMore = haveOld && KV_VALID(oldKeys->more) ? oldKeys->more : nullptr;
  DictKeyList *newMore = haveNew && KV_VALID(newKeys->more) ? newKeys->more : nullptr;
  if (oldMore)
    for (int i = 0; i < oldMore->count; i++) {
      const DictKey &k = oldMore->keys[i];
      if (!newMore || !ListHas(newMore, k.bytes, k.length, k.item)) Delete(tree, k.bytes, k.length, k.item, log);
    }
  if (newMore)
    for (int i = 0; i < newMore->count; i++) {
      const DictKey &k = newMore->keys[i];
      if (!oldMore || !ListHas(oldMore, k.bytes, k.length, k.item)) Insert(tree, k.bytes, k.length, k.item, log);
    }
  return KV_OK;
}

KVStatus DictGatherIndexKeys(const DictKeyPair *newKeys, TreeRun *run) {
  if (!PairExists(newKeys) || !run) return KV_NOT_OK;
  uint32_t n = static_cast<uint32_t>(newKeys->item);
  // As Insert: an empty key is not indexed.
  if (newKeys->serialLength > 0) run->Add(newKeys->serialKey, newKeys->serialLength, n);
  if (newKeys->abcLength > 0) run->Add(newKeys->abcKey, newKeys->abcLength, n);
  if (KV_VALID(newKeys->more))
    for (int i = 0; i < newKeys->more->count; i++) {
      const DictKey &k = newKeys->more->keys[i];
      if (k.length > 0) run->Add(k.bytes, k.length, k.item);
    }
  return KV_OK;
}

// ---- serial numbers -----------------------------------------------------------------------------

namespace {

uint32_t gCounter;
bool gCrcReady;
uint8_t gCrcTable[256];

constexpr uint8_t kCrcPolynomial = 0xB2;  // reflected
constexpr uint8_t kCrcStart = 0xFF;
constexpr int kRandomBytes = 7;
constexpr int kFirstDigits = 5;
constexpr int kTriesBeforeFirstGrowth = 10;
constexpr int kTriesPerGrowth = 100;
constexpr int kExtraDigitsMax = 10;
constexpr int kTriesMax = 5000;           // a tree this full of serials is not usable anyway
constexpr uint32_t kLcgMultiplier = 1103515245u;
constexpr uint32_t kLcgIncrement = 12345u;

void SeedCounter() {
  if (gCounter != 0) return;
  clock_t c = clock();
  gCounter = c >= 100 ? static_cast<uint32_t>(c) : static_cast<uint32_t>(rand());
  if (gCounter == 0) gCounter = 1;
}

// 2 exact (taken), 1 free, 0 tree error.
int TrySerialKey(TreeHandle *tree, const uint8_t *key, int length) {
  uint32_t item = 0;
  int r = TreeFind(tree, key, length, &item);
  if (r == 2) return 2;
  if (r == 3 || r == -3 || r == -2) return 1;
  return 0;
}

int MakeWithPrefix(uint8_t *buffer, size_t size, TreeHandle *tree, const char *prefix) {
  char base[DICT_SERIAL_MAX * 2 + 1] = {};
  bool dated = strchr(prefix, '%') != nullptr;
  if (dated) {
    char date[16] = {};
    time_t now = time(nullptr);
    struct tm local {};
    if (KVLocalTime(now, &local) == KV_OK) strftime(date, sizeof date, "%Y%m%d", &local);
    for (const char *p = prefix; *p; p++) {
      if (*p == '%')
        StrLCat(base, date, sizeof base);
      else {
        char one[2] = {*p, 0};
        StrLCat(base, one, sizeof base);
      }
    }
  } else {
    StrLCopy(base, prefix, sizeof base);
  }
  int baseLength = static_cast<int>(strlen(base));
  int digits = kFirstDigits;
  int maxDigits = kFirstDigits + kExtraDigitsMax;
  for (int tries = 0; tries < kTriesMax; tries++) {
    if ((tries == kTriesBeforeFirstGrowth ||
         (tries > kTriesBeforeFirstGrowth && (tries - kTriesBeforeFirstGrowth) % kTriesPerGrowth == 0)) &&
        digits < maxDigits && baseLength + digits + 1 <= DICT_SERIAL_MAX && static_cast<size_t>(baseLength + digits + 2) <= size)
      digits++;
    char serial[DICT_SERIAL_MAX * 3 + 1];
    if (dated) {
      int n = snprintf(serial, sizeof serial, "%s%0*u", base, digits, gCounter % 1000000000u);
      gCounter++;
      if (n < 0 || n >= static_cast<int>(sizeof serial)) continue;
    } else {
      SeedCounter();
      int n = snprintf(serial, sizeof serial, "%s", base);
      for (int i = 0; i < digits; i++) {
        gCounter = gCounter * kLcgMultiplier + kLcgIncrement;
        serial[n++] = static_cast<char>('0' + (gCounter >> 16) % 10);
      }
      serial[n] = 0;
    }
    int length = CiMakeSerialKey(buffer, size, serial, static_cast<int>(strlen(serial)));
    if (length <= 0) return 0;
    int r = TrySerialKey(tree, buffer, length);
    if (r == 1) return length;
    if (r == 0) return 0;
  }
  return 0;
}

}  // namespace

uint8_t SerialCrc8(const uint8_t *bytes, size_t count) {
  if (!gCrcReady) {
    for (int i = 0; i < 256; i++) {
      uint8_t c = static_cast<uint8_t>(i);
      for (int k = 0; k < 8; k++) c = (c & 1) ? static_cast<uint8_t>((c >> 1) ^ kCrcPolynomial) : static_cast<uint8_t>(c >> 1);
      gCrcTable[i] = c;
    }
    gCrcReady = true;
  }
  uint8_t crc = kCrcStart;
  for (size_t i = 0; i < count; i++) crc = gCrcTable[crc ^ bytes[i]];
  return crc;
}

int SerialNumberMake(uint8_t *buffer, size_t size, TreeHandle *tree) {
  if (!buffer || !tree) return 0;
  const char *prefix = DictPrefix();
  if (prefix && prefix[0] && strcmp(prefix, "()") != 0) return MakeWithPrefix(buffer, size, tree, prefix);
  constexpr int kHexKey = 1 + 2 * (kRandomBytes + 1);
  if (size <= 16 || size < static_cast<size_t>(kHexKey)) return 0;
  for (int tries = 0; tries < kTriesMax; tries++) {
    uint8_t raw[kRandomBytes + 1];
    for (int i = 0; i < kRandomBytes; i++) raw[i] = static_cast<uint8_t>(rand() & 0xFF);
    raw[kRandomBytes] = SerialCrc8(raw, kRandomBytes);
    buffer[0] = CI_KEY_SERIAL;
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i <= kRandomBytes; i++) {
      buffer[1 + 2 * i] = static_cast<uint8_t>(kHex[raw[i] >> 4]);
      buffer[2 + 2 * i] = static_cast<uint8_t>(kHex[raw[i] & 0xF]);
    }
    int r = TrySerialKey(tree, buffer, kHexKey);
    if (r == 1) return kHexKey;
    if (r == 0) return 0;
  }
  return 0;
}

int GenerateRandomUniqueSerialNumberString(char *text, size_t size, const char *treeName, Uses *uses) {
  if (!text || size == 0 || !treeName) return 0;
  text[0] = 0;
  TreeHandle *tree = TreeOpenSetLocUses(treeName, 'r', uses);
  if (!tree) return 0;
  uint8_t key[DICT_SERIAL_MAX + 1];
  int length = SerialNumberMake(key, sizeof key, tree);
  TreeClose(tree);
  if (length <= 1) return 0;
  if (static_cast<size_t>(length) > size) {
    ReportErrorText("size in GenerateRandomUniqueSerialNumberString");
    length = static_cast<int>(size);
  }
  memcpy(text, key + 1, static_cast<size_t>(length - 1));
  text[length - 1] = 0;
  return length - 1;
}

void SerialNumberCounterReset() { gCounter = 0; }

// ---- variant cache ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kCacheFirst = 0x3400;
constexpr uint32_t kCacheLast = 0x9FA5;
constexpr int kRingSize = 40;

uint32_t *gCache;
struct RingEntry {
  uint32_t codePoint, variant;
};
RingEntry gRing[kRingSize];
int gRingNext;
std::mutex gVariantLock;  // the copy's threads look up words side by side

}  // namespace

KVStatus ZiVariantCacheAlloc() {
  if (gCache) return KV_OK;
  gCache = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * (kCacheLast - kCacheFirst + 1)));
  if (!gCache) {
    SorryNoMemory(1630);
    return KV_ERR_MEM_FULL;
  }
  return KV_OK;
}

void ZiVariantCacheFree() {
  MemFreeIfAny(gCache);
  gCache = nullptr;
}

int ZiVariantCacheLookup(uint32_t codePoint, uint32_t *variant) {
  std::lock_guard<std::mutex> hold(gVariantLock);
  uint32_t found = 0;
  if (gCache && codePoint >= kCacheFirst && codePoint <= kCacheLast) {
    found = gCache[codePoint - kCacheFirst];
  } else {
    for (const RingEntry &e : gRing)
      if (e.codePoint == codePoint && e.codePoint) found = e.variant;
  }
  if (found < kCacheFirst) return 0;
  if (variant) *variant = found;
  return 1;
}

void ZiVariantCacheStore(uint32_t codePoint, uint32_t variant) {
  std::lock_guard<std::mutex> hold(gVariantLock);
  if (gCache && codePoint >= kCacheFirst && codePoint <= kCacheLast) {
    gCache[codePoint - kCacheFirst] = variant;
    return;
  }
  gRing[gRingNext] = {codePoint, variant};
  gRingNext = (gRingNext + 1) % kRingSize;
}

void DictKeysResetForTest() {
  gCounter = 0;
  gErrorText[0] = 0;
  ZiVariantCacheFree();
  memset(gRing, 0, sizeof gRing);
  gRingNext = 0;
}
