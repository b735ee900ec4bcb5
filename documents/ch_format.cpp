// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_format.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_codec.h"
#include "documents/ch_guess.h"
#include "extras/ch_flash.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_picture.h"

namespace {

constexpr size_t SNIFF_BYTES = 256;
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

// ---- files without a mark or a charset hint ---------------------------------------------

// A file whose beginning (this many bytes, cut at a character boundary) is
// valid UTF-8 is read as UTF-8; a bad sequence further on is the decoder's
// to report.
constexpr size_t UTF8_CHECK_BYTES = 300000;
// The part of a file the guessing reads.
constexpr size_t GUESS_BYTES = 65536;

// `limit` bytes of the stream from `offset` (fewer when it is shorter);
// *whole says whether they reach its end.  The stream is rewound.
std::vector<unsigned char> ReadHead(FILE *stream, size_t limit, bool *whole, long offset = 0) {
  std::vector<unsigned char> bytes(limit + 1);
  if (fseek(stream, offset, SEEK_SET) != 0) rewind(stream);
  size_t got = fread(bytes.data(), 1, bytes.size(), stream);
  *whole = got <= limit && !ferror(stream);
  bytes.resize(got < limit ? got : limit);
  clearerr(stream);
  rewind(stream);
  return bytes;
}

// How far the guess looks for the first byte beyond ASCII.
constexpr long GUESS_LOOK_BYTES = 32L << 20;

// Where the guess reads a file: from its start, or, when a long head of it
// is seven-bit text (the first 300 KB, say, of English before the
// Chinese), from the start of the line that holds its first byte beyond
// ASCII.  0 for seven-bit text alone, and for bytes with a NUL before any
// beyond ASCII (UTF-16, or no text).
long GuessSampleOffset(FILE *stream) {
  rewind(stream);
  long at = 0, lineStart = 0, found = 0;
  unsigned char chunk[65536];
  size_t got;
  while (at < GUESS_LOOK_BYTES && (got = fread(chunk, 1, sizeof chunk, stream)) > 0) {
    size_t i = 0;
    while (i < got && chunk[i] < 0x80 && chunk[i] != 0) {
      if (chunk[i] == '\n') lineStart = at + static_cast<long>(i) + 1;
      ++i;
    }
    if (i < got) {
      if (chunk[i] >= 0x80 && at + static_cast<long>(i) >= static_cast<long>(GUESS_BYTES) / 2) found = lineStart;
      break;
    }
    at += static_cast<long>(got);
  }
  clearerr(stream);
  rewind(stream);
  return found;
}

// Where the part the guess read ends: its last line end (a partial part
// is read up to it).
size_t GuessReadStart(const std::vector<unsigned char> &head) {
  size_t end = head.size();
  while (end > 0 && head[end - 1] != '\n') --end;
  return end;
}

// The start of the line, at `from` or after it, that holds the first
// two-byte code outside Big5's own (Big5+'s additions, Big5-HKSCS's codes);
// -1 when there is none.  `from` must be a line start.
long Big5ExtensionLine(FILE *stream, long from) {
  if (fseek(stream, from, SEEK_SET) != 0) return -1;
  long at = from, lineStart = from, found = -1;
  int lead = 0;
  unsigned char chunk[65536];
  size_t got;
  while (found < 0 && (got = fread(chunk, 1, sizeof chunk, stream)) > 0) {
    for (size_t i = 0; i < got; i++) {
      int b = chunk[i];
      if (lead) {
        int code = lead << 8 | b;
        bool own = (code >= 0xA140 && code <= 0xA3BF) || (code >= 0xA440 && code <= 0xC67E) ||
                   (code >= 0xC940 && code <= 0xF9D5);
        lead = 0;
        if (!own) {
          found = lineStart;
          break;
        }
      } else if (b >= 0x81 && b != 0xFF) {
        lead = b;
      } else if (b == '\n') {
        lineStart = at + static_cast<long>(i) + 1;
      }
    }
    at += static_cast<long>(got);
  }
  clearerr(stream);
  rewind(stream);
  return found;
}

int TextRule(const char *name) {
  int code = FormatFromExtension(name);
  return code ? code : FF_UTF8;
}

// The text rule for a file that reads as UTF-8: seven-bit text may still
// be HZ (or look like HZ without reading as it: then the user is asked).
int Utf8TextRule(FILE *stream, const char *name) {
  int code = FormatFromExtension(name);
  if (code) return code;
  bool whole = false;
  std::vector<unsigned char> head = ReadHead(stream, GUESS_BYTES, &whole, GuessSampleOffset(stream));
  return GuessUtf8TextFormat(head.data(), head.size(), whole);
}

int UndecidedRule(FILE *stream, const char *name) {
  if (PictureTypeFromExt(name) > 0) return FF_PICTURE;
  if (FlashIsFlashcardFile(stream, name)) return FF_FLASHCARD;
  int code = FormatFromExtension(name);
  if (code) return code;
  bool whole = false;
  long offset = GuessSampleOffset(stream);
  std::vector<unsigned char> head = ReadHead(stream, GUESS_BYTES, &whole, offset);
  int format = GuessFormatFromBytes(head.data(), head.size(), whole);
  if (format != FF_BIG5 || whole) return format;
  // Codes beyond Big5's own further on are Big5+'s simple forms, or Hong
  // Kong's characters in Big5-HKSCS, which Big5+ reads as others: the part
  // around the first of them must read as Big5+ too.
  long later = Big5ExtensionLine(stream, offset + static_cast<long>(GuessReadStart(head)));
  if (later < 0) return format;
  head = ReadHead(stream, GUESS_BYTES, &whole, later);
  return GuessFormatFromBytes(head.data(), head.size(), whole) == FF_BIG5 ? format : 0;
}

// Strict UTF-8 over the beginning of the stream (past a long seven-bit
// head: from its first byte beyond ASCII on), NUL counted as bad; a
// character cut by the end of that beginning (not of the file) is no fault.
bool BeginsAsUtf8(FILE *stream) {
  bool whole = false;
  std::vector<unsigned char> head = ReadHead(stream, UTF8_CHECK_BYTES, &whole, GuessSampleOffset(stream));
  size_t n = head.size();
  if (!whole && head.empty()) return false;  // unreadable
  for (size_t at = 0; at < n;) {
    if (head[at] < 0x80) {
      if (head[at] == 0) return false;
      ++at;
      continue;
    }
    int used = 0;
    long c = DecodeCharInFormat(head.data() + at, n - at, &used, FF_UTF8);
    if (c == CODEC_BAD && !whole && static_cast<size_t>(Utf8LenFromLead(head[at])) > n - at) {
      // Cut at the end of the part looked at: what is there must begin the
      // character.
      bool prefix = true;
      for (size_t k = at + 1; k < n; k++) prefix = prefix && (head[k] & 0xC0) == 0x80;
      return prefix;
    }
    if (c <= 0) return false;
    at += static_cast<size_t>(used);
  }
  return true;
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
  // A bare mention of UTF-8 ("en_US.UTF-8" in a manual written in GB or
  // Big5) is no declaration: the bytes decide, as below, whether the text
  // reads as UTF-8.
  if (BeginsAsUtf8(stream)) return Utf8TextRule(stream, name);
  return UndecidedRule(stream, name);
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
