// SPDX-License-Identifier: GPL-3.0-or-later
// kvdump: prints a dictionary's records decoded and its index keys in tree
// order, so that a built dictionary can be read and compared as text.
//
//   kvdump [-k cidian|zidian|yinghan] DATAFILE|- TREEFILE|-
//
// Records: "@<offset> L=<length> flags=0x<hex>[ stamp=<UTC>]" and the entry's
// lines, each indented by two blanks, one blank line after each entry;
// free blocks as "@<offset> free <size>".  Keys: "<item>\t<hex>\t<decoded>"
// (the item in hex, "0x...", where it is a zidian packed character)
// with the decoded fields of the key type (form, character, frequency
// number N or F, ABC text, serial).  The kind comes from the file names
// unless given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "builder/ch_datasrc.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "storage/db_rec.h"

namespace {

constexpr size_t kRecordText = 4 * DB_REC_MAX_LENGTH + 1;  // a coded record never decodes to more

void Usage(FILE *out) {
  fprintf(out,
          "usage: kvdump [-k cidian|zidian|yinghan] DATAFILE TREEFILE\n"
          "       either file may be \"-\" to leave it out; the kind comes from the\n"
          "       file names (cidian.kivarodb, zidian.tre, ...) unless given\n");
}

std::string Utf8Of(uint32_t cp) {
  char buf[5];
  Utf8EncodeZ(cp, buf);
  return buf;
}

std::string Hex(const uint8_t *p, int n) { return DataHexBytes(p, size_t(n)); }

// The unpacker takes a whole pinyin key, so the ABC bytes cut out of a longer key get a
// CI_KEY_PINYIN byte put in front first. n may be 0 but not negative: it sizes the vector, and the
// callers check or derive their lengths so that it cannot drop below zero. Text that does not
// unpack shows as "?".
std::string Abc(const uint8_t *bytes, int n) {
  std::vector<uint8_t> key(static_cast<size_t>(n) + 1);
  key[0] = CI_KEY_PINYIN;
  if (n > 0) memcpy(key.data() + 1, bytes, static_cast<size_t>(n));
  char text[400];
  return CiUnpackAbcKey(text, key.data(), n + 1, sizeof text, nullptr) > 0 ? text : "?";
}

// A character in UTF-16BE at p (n bytes available); its byte count in *used.
uint32_t Units(const uint8_t *p, int n, int *used) {
  *used = 0;
  // *used stays 0 here, which is how callers tell that no character was left; the returned 0 alone
  // would not say so.
  if (n < 2) return 0;
  uint16_t high = KVGetU16BE(p);
  // A high surrogate is joined with the next unit only if four bytes remain: D8 40 DC 0B gives
  // U+2000B with *used 4. Cut short, it is returned as it stands with *used 2, so a damaged key
  // still moves the caller forward.
  if (high >= 0xD800 && high <= 0xDBFF && n >= 4) {
    *used = 4;
    return UniFromSurrogates(high, KVGetU16BE(p + 2));
  }
  *used = 2;
  return high;
}

// A code marked as having no tone is spelled in letters only, others with the tone as a digit; a
// code that yields no text becomes "?".
std::string Syllable(uint16_t code) {
  char out[PINYIN_SYLLABLE_BUF];
  if ((code & PINYIN_TONE_MASK) == PINYIN_NO_TONE) {
    return PinyinSyllableLetters(out, code) > 0 ? out : "?";
  }
  return PinyinSyllableWithDigit(out, code) > 0 ? out : "?";
}

std::string DecodeCidian(const uint8_t *k, int n) {
  char b[64];
  int used = 0;
  switch (k[0]) {
    case CI_KEY_HEADWORD: {
      std::string form;
      int i = 1;
      // The form runs up to a zero 16-bit unit, and i is left on that unit. In a key whose bytes
      // after the type are 4E 2D 00 00 12 34, the loop stops at i = 3.
      while (i + 1 < n && !(k[i] == 0 && k[i + 1] == 0)) {
        uint32_t cp = Units(k + i, n - i, &used);
        if (!used) break;
        form += Utf8Of(cp);
        i += used;
      }
      // N follows the two zero bytes, hence i + 2; in the example above it is read at 5 and gives
      // 0x1234. A key that ends too early prints N=0x0000 instead of being read past its end.
      snprintf(b, sizeof b, " N=0x%04X", i + 4 <= n ? KVGetU16BE(k + i + 2) : 0);
      return "type 1 form=" + form + b;
    }
    case CI_KEY_CONTAINS: {
      uint32_t cp = Units(k + 1, n - 1, &used);
      // The character takes 2 or 4 bytes, so N sits at 1 + used and the ABC text at 3 + used:
      // offsets 3 and 5 for a two-byte character. This test also keeps the length handed to Abc
      // from going negative.
      if (1 + used + 2 > n) return "type 2 ?";
      snprintf(b, sizeof b, " N=0x%04X", KVGetU16BE(k + 1 + used));
      return "type 2 char=" + Utf8Of(cp) + b + " abc=" + Abc(k + 3 + used, n - 3 - used);
    }
    case CI_KEY_PINYIN:
      return "type 3 abc=" + Abc(k + 1, n - 1);
    case CI_KEY_STARTS: {
      uint32_t cp = Units(k + 1, n - 1, &used);
      // Laid out like the "contains" key but without N, so the ABC text follows the character
      // directly.
      return "type 4 char=" + Utf8Of(cp) + " abc=" + Abc(k + 1 + used, n - 1 - used);
    }
    case CI_KEY_FREQ:
      if (n < 3) return "type 5 ?";
      snprintf(b, sizeof b, "type 5 N=0x%04X", KVGetU16BE(k + 1));
      return b + std::string(" abc=") + Abc(k + 3, n - 3);
    default:
      return "?";
  }
}

std::string DecodeZidian(const uint8_t *k, int n, uint32_t item) {
  char b[64];
  int used = 0;
  // For the component and syllable keys the item is itself data: a packed character plus these two
  // flag bits. Both words can appear together.
  std::string forms = std::string(item & ZI_ITEM_SIMPLE ? " simple" : "") + (item & ZI_ITEM_FULL ? " full" : "");
  switch (k[0]) {
    case ZI_KEY_CHAR: {
      int cp = ZiKeyChar(k, n);
      return cp > 0 ? "type 1 char=" + Utf8Of(static_cast<uint32_t>(cp)) : "type 1 ?";
    }
    case ZI_KEY_COMPONENT: {
      uint32_t cp = Units(k + 1, n - 1, &used);
      if (1 + used + 2 > n) return "type 2 ?";
      snprintf(b, sizeof b, " F=0x%04X", KVGetU16BE(k + 1 + used));
      return "type 2 component=" + Utf8Of(cp) + b + " item=" + Utf8Of(ZiItemChar(item)) + forms;
    }
    case ZI_KEY_SYLLABLE:
    // Both syllable types share one layout, the code in bytes 1-2 and F in bytes 3-4, so anything
    // under five bytes is refused; the type number printed comes from the key itself.
    case ZI_KEY_TONELESS: {
      if (n < 5) return "?";
      std::string out = "type " + std::to_string(k[0]) + " syllable=" + Syllable(KVGetU16BE(k + 1));
      snprintf(b, sizeof b, " F=0x%04X", KVGetU16BE(k + 3));
      return out + b + " item=" + Utf8Of(ZiItemChar(item)) + forms;
    }
    default:
      return "?";
  }
}

// The first byte decides, and the order of the tests matters: 0x00, 0xFE and 0xFF mean the same
// for each kind, so they are caught before the kind is looked at. The serial test leaves zidian
// out, so that such a byte there goes to DecodeZidian.
std::string DecodeKey(const uint8_t *k, int n, uint32_t item, int kind) {
  if (n <= 0) return "";
  if (k[0] == 0x00) return "identity header";
  if (k[0] == 0xFE) return "free block by offset";
  if (k[0] == 0xFF) return "free block by size";
  if (k[0] == CI_KEY_SERIAL && kind != CZY_ZIDIAN) return "type 6 serial=" + std::string(reinterpret_cast<const char *>(k + 1), static_cast<size_t>(n - 1));
  if (kind == CZY_ZIDIAN) return DecodeZidian(k, n, item);
  if (kind == CZY_YINGHAN) {
    if (k[0] != CI_KEY_PINYIN) return "?";
    // Primary weights up to the first byte 1 (what look-ups compare), the
    // collator's further levels, and after the last byte 1 the homograph code.
    int first = 1, last = n;
    while (first < n && k[first] != 1) first++;
    while (last > first && k[last - 1] != 1) last--;
    // With 2A 30 01 05 01 61 after the type byte, first is 3 and last is 6: primary is 2A 30,
    // levels 01 05 01 and homograph "a". Without a byte 1 both end at n and only the primary part
    // is printed.
    std::string out = "type 3 primary=" + Hex(k + 1, first - 1);
    if (first < n) {
      out += " levels=" + Hex(k + first, last - first);
      out += " homograph=" + std::string(reinterpret_cast<const char *>(k + last), static_cast<size_t>(n - last));
    }
    return out;
  }
  return DecodeCidian(k, n);
}

// Walks the file from record to record by the stored lengths. An unreadable length ends the walk,
// since nothing else tells where the next record begins; an unreadable body is only reported,
// because its length is still known. Either makes the result 1.
int DumpRecords(const char *path) {
  FILE *data = fopen(path, "rb");
  if (!data) {
    fprintf(stderr, "kvdump: cannot open %s\n", path);
    return 1;
  }
  DbHeader header{};
  char described[300] = "";
  if (DbHeaderRead(&header, data, DB_HEADER_TYPE_DICT) == KV_OK) DbHeaderDescribe(&header, described, sizeof described);
  printf("# records of %s (%s)\n", path, described);
  long at = DictDataStart(data);
  long end = KVFileLength(data);
  std::vector<char> text(kRecordText);
  int status = 0;
  while (at >= 0 && at < end) {
    if (fseek(data, at, SEEK_SET) != 0) break;
    long length = 0;
    if (DbRecReadLength(data, &length) != KV_OK || length == 0) {
      printf("@%ld unreadable length\n", at);
      status = 1;
      break;
    }
    // Lengths count from the end of the length prefix, so this position must be taken before
    // DbRecRead is called on the same file.
    long body = ftell(data);
    if (length < 0) {
      printf("@%ld free %ld\n", at, -length);
      // A free block stores its size negated, so subtracting moves forward: body 100 and length
      // -40 lead to 140.
      at = body - length;
      continue;
    }
    // Byte 0 holds the flags and the packed stamp follows it. Zeroed because the flags are printed
    // even when the read fails.
    uint8_t flags[DB_REC_FLAG_BYTES] = {};
    DbRecTarget target;
    DbRecTargetBuffer(&target, text.data(), text.size(), -1);
    KVStatus st = DbRecRead(&target, data, at, flags);
    printf("@%ld L=%ld flags=0x%02X", at, length, flags[0]);
    char stamp[DB_HEADER_TIME_TEXT];
    if ((flags[0] & DB_REC_STAMP) && TimeUnpackZulu(flags + 1, stamp) == KV_OK) printf(" stamp=%s", stamp);
    if (st != KV_OK) {
      printf(" unreadable: %s\n", StatusMessage(st));
      status = 1;
    } else {
      printf("\n");
      std::string entry(text.data(), target.used);
      size_t start = 0;
      // A last line without a newline is still printed, and a final newline adds no empty line:
      // "a\nb\n" gives two lines.
      while (start < entry.size()) {
        size_t nl = entry.find('\n', start);
        if (nl == std::string::npos) nl = entry.size();
        printf("  %s\n", entry.substr(start, nl - start).c_str());
        start = nl + 1;
      }
    }
    printf("\n");
    at = body + length;
  }
  fclose(data);
  return status;
}

int DumpKeys(const char *path, int kind) {
  TreeHandle *tree = TreeOpenRead(path);
  if (!tree) {
    fprintf(stderr, "kvdump: cannot open %s\n", path);
    return 1;
  }
  printf("# keys of %s\n", path);
  uint32_t item = 0;
  int r;
  // Results 1 to 3 each mean that the tree stands on a key; -1 is an error, and other values end
  // the walk normally.
  for (r = TreeHead(tree, &item); r == 1 || r == 2 || r == 3; r = TreeNext(tree, &item)) {
    uint8_t key[TREE_KEY_MAX];
    int n = TreeKeyLenOrZero(tree);
    if (n <= 0 || TreeKey(tree, key, sizeof key) != 1) {
      // Gives a key that cannot be fetched the same message and result as a failed step through
      // the tree.
      r = -1;
      break;
    }
    // Zidian keys 2-4 hold a packed character, not a position: shown in hex.
    if (kind == CZY_ZIDIAN && key[0] >= ZI_KEY_COMPONENT && key[0] <= ZI_KEY_TONELESS)
      printf("0x%08X\t%s\t%s\n", item, Hex(key, n).c_str(), DecodeKey(key, n, item, kind).c_str());
    else
      printf("%u\t%s\t%s\n", item, Hex(key, n).c_str(), DecodeKey(key, n, item, kind).c_str());
  }
  if (r == -1) {
    char why[200];
    // The error text is asked of the open handle, so this comes before TreeClose.
    fprintf(stderr, "kvdump: %s: %s\n", path, TreeErrorText(tree, why, sizeof why));
  }
  TreeClose(tree);
  return r == -1 ? 1 : 0;
}

int KindOfName(const char *name) {
  if (!strcmp(name, "cidian")) return CZY_CIDIAN;
  if (!strcmp(name, "zidian")) return CZY_ZIDIAN;
  if (!strcmp(name, "yinghan")) return CZY_YINGHAN;
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  int kind = -1, first = 1;
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  if (argc >= 3 && !strcmp(argv[1], "-k")) {
    kind = KindOfName(argv[2]);
    if (kind < 0) {
      Usage(stderr);
      return 2;
    }
    first = 3;
  }
  if (argc - first != 2) {
    Usage(stderr);
    return 2;
  }
  const char *dataPath = argv[first], *treePath = argv[first + 1];
  // The data file's name is tried first and the tree's only if that settles nothing; "-" is passed
  // over. If neither name tells, the keys are read as cidian.
  if (kind < 0) {
    for (const char *p : {dataPath, treePath})
      if (kind < 0 && strcmp(p, "-") != 0) kind = CZYKindForFileName(KVPathLastComponent(p));
  }
  if (kind < 0) kind = CZY_CIDIAN;
  TreeInitialize();
  int status = 0;
  // The results are combined, so a failed record dump does not keep the keys from being printed,
  // and a failure in either gives exit status 1.
  if (strcmp(dataPath, "-") != 0) status |= DumpRecords(dataPath);
  if (strcmp(treePath, "-") != 0) status |= DumpKeys(treePath, kind);
  TreeTerminate();
  return status;
}
