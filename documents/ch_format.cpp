#include "documents/ch_format.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_icu_lib.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/os.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_codec.h"
#include "extras/ch_flash.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_picture.h"

namespace {

constexpr size_t SNIFF_BYTES = 256;
constexpr long SCAN_LIMIT = 299999;  // longer files are never scanned as UTF-8
constexpr size_t CHARSET_NAME_MAX = 19;
constexpr size_t USER_LINE_BYTES = 200;
constexpr char kUserFile[] = "formats.kivaro";

struct FormatNames {
  const char *shortName, *longName;
};
const FormatNames kNames[16] = {
    {"Unknown", "Unknown"},
    {"UTF-16BE", "Unicode UTF-16 (recommended, international)"},
    {"UTF-16LE", "Little-endian UTF-16"},
    {"UTF-8", "UTF-8 (8-bit UCS Transformation Format)"},
    {"Picture", "Picture"},
    {"Big5+", "Big5+ (Big Five Plus, Taiwan)"},
    {"GB", "GB (Guojia Biaozhun 18030, PRC standard)"},
    {"HZ", "HZ (old 7-bit variant of GB2312)"},
    {"ASCII", "ASCII (American English, 7-bit)"},
    {"Flashcard", "Flashcard"},
    {"Latin1", "Latin1 (European, ISO-8859-1)"},
    {"MacRoman", "Macintosh Roman (extended ASCII)"},
    {"Flashcard", "Flashcard"},
    {"Unknown", "Unknown"},
    {"Unknown", "Unknown"},
    {"Sound", "Sound"},
};

// Codes 70.. in order.
const char *const kRefused[] = {"app", "bz2",  "bzip2", "com", "cpt", "dmg", "exe",
                                "gz",  "gzip", "pdf",   "rar", "sit", "sitx", "tar",
                                "zip", "djvu", "xls",   "xlsx", "doc", "docx", "ppt",
                                "pptx", "one", "odt",   "ods", "odp"};
constexpr int REFUSED_FIRST_CODE = 70;
constexpr int REFUSED_COUNT = sizeof kRefused / sizeof kRefused[0];

struct CharsetRow {
  const char *name;
  int code;
};
const CharsetRow kCharsets[] = {{"big5", 5},  {"gb", 6},        {"hz", 7},
                                {"utf8", 3},  {"ascii", 8},     {"utf-16be", 1},
                                {"utf-16le", 2}, {"latin1", 10}, {"macroman", 11}};

const int kPageList[] = {5, 6, 7, 3, 8, 10, 11, 1, 2};
const int kSaveList[] = {1, 3, 2, 6, 5, 8, 10, 11, 0};

bool StartsWith(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

std::string Lower(const char *text, size_t length) {
  std::string out(text, length);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

FILE *OpenUserFile() {
  if (FILE *f = OsOpenPreferencesFile(kUserFile, "rb")) return f;
  // The data library's copy: read-only in an installed system, so the
  // user's own file above wins.
  return PathOpenFile(PATH_DICT, kUserFile, "rb", nullptr, 0);
}

// The user's format for a lower-cased extension; 0 when no pattern holds it.
int UserFormatForExtension(const std::string &extension) {
  FILE *f = OpenUserFile();
  if (!f) return 0;
  int format = SniffUtf16Bom(f);
  if (format != FF_UTF8) fseek(f, 2, SEEK_SET);
  int current = 0, result = 0;
  char line[USER_LINE_BYTES];
  while (ReadLineInFormat(line, sizeof line, f, format)) {
    if (!line[0]) continue;
    if (line[0] == '*') {
      const char *end = strchr(line + 1, '*');
      std::string pattern = Lower(line + 1, end ? static_cast<size_t>(end - line - 1) : strlen(line + 1));
      if (extension.find(pattern) != std::string::npos) {
        result = current;
        break;
      }
      continue;
    }
    current = 0;
    if (strncasecmp(line, "charset=", 8) == 0) {
      const char *name = line + 8;
      if (*name == '\'' || *name == '"') ++name;
      size_t length = strcspn(name, "'\"\r\n \t");
      current = FormatFromCharsetName(name, length);
    }
  }
  fclose(f);
  return result;
}

// ---- recognising the encodings without a mark -------------------------------------------
//
// A file the program wrote in GB, Big5+, HZ, Latin1 or MacRoman carries no
// mark and no charset hint.  Its bytes are read in each of these formats and
// the reading that makes sense wins; when none clearly does, the user is
// asked as before.

constexpr size_t GUESS_BYTES = 65536;  // the part of the file that is looked at

std::vector<unsigned char> ReadGuessSample(FILE *stream) {
  std::vector<unsigned char> bytes(GUESS_BYTES);
  rewind(stream);
  bytes.resize(fread(bytes.data(), 1, bytes.size(), stream));
  clearerr(stream);
  rewind(stream);
  return bytes;
}

// How a double-byte format reads the sample: whether every code is valid
// (a code cut short by the end of the sample counts as valid), how many
// codes of two or more bytes there are, and how many of them lie in the
// format's area of common characters.
struct ChineseReading {
  bool valid = true;
  size_t codes = 0, common = 0;
  double Ratio() const { return codes ? static_cast<double>(common) / static_cast<double>(codes) : 0; }
};

// GB: the GB2312 symbols (rows A1..A3) and hanzi (rows B0..F7) with both
// bytes at A1 or above; a four-byte code (which only GB has) counts too.
// Big5: the symbols and the common hanzi (lead bytes A1..C6).
bool IsCommonCode(int format, const unsigned char *code, int length) {
  if (format == FF_GB) {
    if (length == 4) return true;
    return code[1] >= 0xA1 && ((code[0] >= 0xA1 && code[0] <= 0xA3) || (code[0] >= 0xB0 && code[0] <= 0xF7));
  }
  return code[0] >= 0xA1 && code[0] <= 0xC6;
}

ChineseReading ReadChinese(const std::vector<unsigned char> &bytes, int format) {
  ChineseReading r;
  for (size_t at = 0; at < bytes.size();) {
    if (bytes[at] < 0x80) {
      if (bytes[at] == 0) {
        r.valid = false;
        break;
      }
      ++at;
      continue;
    }
    int length = 0;
    long c = DecodeCharInFormat(bytes.data() + at, bytes.size() - at, &length, format);
    if (c < 0 || length < 2) {
      // A code cut short by the end of the sample is no fault of the file.
      if (bytes.size() == GUESS_BYTES && bytes.size() - at < 4) break;
      r.valid = false;
      break;
    }
    ++r.codes;
    if (IsCommonCode(format, bytes.data() + at, length)) ++r.common;
    at += static_cast<size_t>(length);
  }
  return r;
}

// HZ: seven-bit bytes with at least one "~{" ... "~}" run, every run made
// of GB pairs (and soft line breaks "~" newline) and closed before a line
// end.
bool ReadsAsHz(const std::vector<unsigned char> &bytes) {
  size_t runs = 0, pairs = 0, n = bytes.size();
  bool inside = false;
  for (size_t i = 0; i < n; i++) {
    unsigned char b = bytes[i];
    if (b >= 0x80 || b == 0) return false;
    if (b == '~' && i + 1 < n) {
      unsigned char next = bytes[i + 1];
      if (!inside && next == '{') inside = true;
      else if (inside && next == '}') inside = false, ++runs;
      else if (next != '\n' && next != '\r' && (inside || next != '~')) return false;
      ++i;
      continue;
    }
    if (!inside) continue;
    if (b == '\n' || b == '\r' || i + 1 >= n) return false;
    unsigned char pair[2] = {static_cast<unsigned char>(b | 0x80), static_cast<unsigned char>(bytes[i + 1] | 0x80)};
    int length = 0;
    if (b < 0x21 || b > 0x77 || bytes[i + 1] < 0x21 || bytes[i + 1] > 0x7E ||
        DecodeCharInFormat(pair, 2, &length, FF_GB) < 0x80)
      return false;
    ++pairs;
    ++i;
  }
  return runs > 0 && pairs > 0 && (!inside || n == GUESS_BYTES);
}

// The single-byte formats: a byte at 0x80 or above is a likely letter when
// it reads as a small letter beside an ASCII letter, or as a capital that
// starts a word of small letters; small letters weigh twice as much.
// Answers the weight, and the count of bytes at 0x80 or above in *high.
size_t LatinWeight(const std::vector<unsigned char> &bytes, int format, size_t *high) {
  auto read = [&](size_t i) -> UChar32 {
    int length = 0;
    long c = DecodeCharInFormat(bytes.data() + i, 1, &length, format);
    return c < 0 ? 0 : static_cast<UChar32>(c);
  };
  size_t weight = 0;
  *high = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] < 0x80) continue;
    ++*high;
    UChar32 c = read(i);
    auto asciiLetter = [&](size_t j) { return j < bytes.size() && bytes[j] < 0x80 && isalpha(bytes[j]); };
    if (kvicu::u_islower(c) && ((i > 0 && asciiLetter(i - 1)) || asciiLetter(i + 1))) {
      weight += 2;
    } else if (kvicu::u_isupper(c) && (i == 0 || !kvicu::u_isalpha(read(i - 1))) && i + 1 < bytes.size() &&
               kvicu::u_islower(read(i + 1))) {
      weight += 1;
    }
  }
  return weight;
}

// The format the sample reads best in, 0 when none clearly does.
int GuessFormatFromBytes(const std::vector<unsigned char> &bytes) {
  if (ReadsAsHz(bytes)) return FF_HZ;
  ChineseReading gb = ReadChinese(bytes, FF_GB), big5 = ReadChinese(bytes, FF_BIG5);
  // A Chinese reading must be free of faults and mostly common characters.
  constexpr double COMMON_ENOUGH = 0.8;
  bool gbFits = gb.valid && gb.codes && gb.Ratio() >= COMMON_ENOUGH;
  bool big5Fits = big5.valid && big5.codes && big5.Ratio() >= COMMON_ENOUGH;
  if (gbFits && (!big5Fits || gb.Ratio() >= big5.Ratio())) return FF_GB;
  if (big5Fits) return FF_BIG5;
  size_t high = 0, highMac = 0;
  size_t latin1 = LatinWeight(bytes, FF_LATIN1, &high), mac = LatinWeight(bytes, FF_MACROMAN, &highMac);
  if (high == 0 || memchr(bytes.data(), 0, bytes.size())) return 0;
  // Most bytes at 0x80 or above must read as letters, and better in one
  // format than in the other.
  size_t best = latin1 > mac ? latin1 : mac;
  if (latin1 == mac || best < high * 3 / 2) return 0;
  return latin1 > mac ? FF_LATIN1 : FF_MACROMAN;
}

int TextRule(const char *name) {
  int code = FormatFromExtension(name);
  return code ? code : FF_UTF8;
}

// The text rule for a file that reads as UTF-8 to its end: seven-bit text
// may still be HZ.
int Utf8TextRule(FILE *stream, const char *name) {
  int code = FormatFromExtension(name);
  if (code) return code;
  return ReadsAsHz(ReadGuessSample(stream)) ? FF_HZ : FF_UTF8;
}

int UndecidedRule(FILE *stream, const char *name) {
  if (PictureTypeFromExt(name) > 0) return FF_PICTURE;
  if (FlashIsFlashcardFile(stream, name)) return FF_FLASHCARD;
  int code = FormatFromExtension(name);
  if (code) return code;
  return GuessFormatFromBytes(ReadGuessSample(stream));
}

// Strict UTF-8 over the whole stream, NUL counted as bad.
bool WholeFileIsUtf8(FILE *stream) {
  rewind(stream);
  bool ok = true;
  for (;;) {
    long c = ReadCharInFormatRaw(stream, FF_UTF8);
    if (c == -1) break;
    if (c == -2) {
      ok = false;
      break;
    }
  }
  if (ferror(stream)) ok = false;
  clearerr(stream);
  rewind(stream);
  return ok;
}

}  // namespace

const char *FormatName(int code, int style) {
  if (code < 0 || code >= 16) return "Unknown";
  if (style == 2 && code == FF_UTF16BE) return "Unicode UTF-16 (ISO 10646, international)";
  return style == 0 ? kNames[code].shortName : kNames[code].longName;
}

int BinaryExtensionCode(const char *extension) {
  if (!extension || *extension != '.') return 0;
  for (int i = 0; i < REFUSED_COUNT; i++)
    if (strcasecmp(extension + 1, kRefused[i]) == 0) return REFUSED_FIRST_CODE + i;
  return 0;
}

int IsRefusedFormat(int code) { return code >= FF_REFUSED_FIRST && code <= FF_REFUSED_LAST; }

const char *RefusedFormatMessage(int code) {
  static char messages[REFUSED_COUNT][40];
  if (!IsRefusedFormat(code)) return nullptr;
  int i = code - REFUSED_FIRST_CODE;
  if (i < 0 || i >= REFUSED_COUNT) return "Sorry, unsupported file format.";
  if (!messages[i][0]) {
    std::string upper = kRefused[i];
    for (char &c : upper) c = static_cast<char>(c - 'a' + 'A');
    snprintf(messages[i], sizeof messages[i], "Sorry, %s files are unsupported.", upper.c_str());
  }
  return messages[i];
}

int FormatFromCharsetName(const char *text, size_t length) {
  if (!text || length == 0 || length > CHARSET_NAME_MAX) return 0;
  std::string name = Lower(text, length);
  for (const CharsetRow &row : kCharsets)
    if (name == row.name) return row.code;
  return FormatFromCharsetPrefix(name.c_str());
}

int FormatFromCharsetPrefix(const char *text) {
  if (!text) return 0;
  if (StartsWith(text, "utf8") || StartsWith(text, "utf-8")) return FF_UTF8;
  if (StartsWith(text, "utf-16be")) return FF_UTF16BE;
  if (StartsWith(text, "utf-16le")) return FF_UTF16LE;
  if (StartsWith(text, "gb")) return FF_GB;
  if (StartsWith(text, "big5")) return FF_BIG5;
  if (StartsWith(text, "latin1") || StartsWith(text, "iso-8859-1")) return FF_LATIN1;
  if (StartsWith(text, "macroman")) return FF_MACROMAN;
  return 0;
}

KVStatus ParseCharsetAttr(const char *text, int *code) {
  if (!text || strncasecmp(text, "charset=", 8) != 0) return KV_NOT_OK;
  const char *name = text + 8;
  if (*name == '\'' || *name == '"') ++name;
  int found = FormatFromCharsetName(name, strcspn(name, "'\"\n\r \t"));
  if (code) *code = found;
  return found ? KV_OK : KV_NOT_OK;
}

const char *CharsetNameOfFormat(int code) {
  for (const CharsetRow &row : kCharsets)
    if (row.code == code) return row.name;
  return nullptr;
}

const int *FormatPageList(int *count) {
  if (count) *count = static_cast<int>(sizeof kPageList / sizeof kPageList[0]);
  return kPageList;
}
const int *FileFormatList() { return kSaveList; }

int IsUnicodeFormat(int code) { return code >= FF_UTF16BE && code <= FF_UTF8; }

int IsSearchableFormat(int code) {
  return code >= FF_UTF16BE && code <= FF_MACROMAN && code != FF_PICTURE && code != FF_FLASHCARD;
}

int DefaultFileFormat() { return FF_UTF16BE; }

int IsKivaroName(const char *name) {
  const char *ext = name ? FileExtension(name, 0) : nullptr;
  return ext && strcasecmp(ext, ".kivaro") == 0;
}

int FormatFromExtension(const char *name) {
  char extension[FILE_EXTENSION_MAX];
  if (!name || !FileExtensionCopy(extension, name, sizeof extension)) return 0;
  int code = BinaryExtensionCode(extension);
  if (IsRefusedFormat(code)) return code;
  return UserFormatForExtension(Lower(extension, strlen(extension)));
}

int SniffUtf16Bom(FILE *stream) {
  rewind(stream);
  int a = getc(stream), b = getc(stream);
  clearerr(stream);
  rewind(stream);
  if (a == 0xFE && b == 0xFF) return FF_UTF16BE;
  if (a == 0xFF && b == 0xFE) return FF_UTF16LE;
  return FF_UTF8;
}

int DetectFileFormat(FILE *stream, const char *name) {
  HzResetState();
  if (!stream || !name) return 0;
  if (FlaspIsStackFile(stream, name)) return FF_STACK;
  if (IsKivaroName(name)) return SniffUtf16Bom(stream);
  if (CZYIsDictionaryFileName(name)) return FF_DATABASE;

  unsigned char head[SNIFF_BYTES];
  rewind(stream);
  size_t got = fread(head, 1, sizeof head, stream);
  clearerr(stream);
  rewind(stream);
  if (got < 2) return UndecidedRule(stream, name);
  if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return TextRule(name);
  if (head[0] == 0xFF && head[1] == 0xFE) return FF_UTF16LE;
  if (head[0] == 0xFE && head[1] == 0xFF) return FF_UTF16BE;

  // NULs would end the string early; they stand as blanks for the sniffing.
  std::string text(reinterpret_cast<const char *>(head), got);
  for (char &c : text) {
    if (c == '\0') c = ' ';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (StartsWith(text.c_str(), "<?xml") && (text[5] == ' ' || text[5] == '\t' || text[5] == '?' ||
                                              text[5] == '\r' || text[5] == '\n')) {
    // The declaration read as a tag from its blank on, so the attribute
    // walk sees "encoding" like any attribute.
    std::string tag = "<" + text.substr(5);
    size_t length = 0;
    const char *value = TagAttrValue(tag.c_str(), "encoding", &length);
    int code = value ? FormatFromCharsetPrefix(std::string(value, length).c_str()) : 0;
    if (code != 0 && code != FF_UTF8 && code != FF_ASCII) return code;
    return TextRule(name);
  }
  size_t at = text.find("charset=");
  if (at != std::string::npos) {
    size_t p = at + 8;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\'' || text[p] == '"')) ++p;
    int code = FormatFromCharsetPrefix(text.c_str() + p);
    if (code == FF_UTF8 || code == FF_ASCII) return TextRule(name);
    if (code) return code;
  }
  size_t utf = text.find("utf");
  if (utf != std::string::npos &&
      (StartsWith(text.c_str() + utf + 3, "8") || StartsWith(text.c_str() + utf + 3, "-8")))
    return TextRule(name);
  if (KVFileLength(stream) > SCAN_LIMIT) return UndecidedRule(stream, name);
  return WholeFileIsUtf8(stream) ? Utf8TextRule(stream, name) : UndecidedRule(stream, name);
}

KVStatus CheckNameImpliesFormat(const char *name, int *code, Wenjian *window, int *accepted) {
  *accepted = 0;
  int implied;
  if (IsKivaroName(name)) {
    if (IsUnicodeFormat(*code)) {
      *accepted = 1;
      return KV_OK;
    }
    implied = DefaultFileFormat();
  } else {
    implied = FormatFromExtension(name);
    if (implied == 0 || implied == *code) {
      *accepted = 1;
      return KV_OK;
    }
  }
  char line1[256], line2[256];
  snprintf(line1, sizeof line1, "The name %s implies %s format,", name, FormatName(implied, 0));
  snprintf(line2, sizeof line2, "not %s format. Change the format to %s now?", FormatName(*code, 0),
           FormatName(implied, 0));
  switch (DialogAskYesNoCancel(window ? WjVindo(window) : nullptr, line1, line2)) {
    case 121:
      *code = implied;
      *accepted = 1;
      return KV_OK;
    case 110: return KV_NOT_OK;
    default: return KV_ERR_CANCELED;
  }
}
