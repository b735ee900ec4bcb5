// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "documents/ch_format.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

#define KV_INLINE __attribute__((always_inline)) inline

namespace {

// ---- the tables of the one-byte formats -----------------------------------------

// 0x80..0x9F as in Windows code page 1252; its five unassigned bytes stand
// for the C1 control of the same value.
const uint16_t kCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Mac OS Roman 0x80..0xFF (0xDB the euro sign, 0xF0 the private U+F8FF).
const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The five Windows-1252 holes read back as themselves, so only they may be
// written as their own byte; any other U+0080..U+009F would come back as a
// different character.
bool IsCp1252Hole(uint32_t cp) {
  return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

int Cp1252Byte(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x80 && cp <= 0x9F) return IsCp1252Hole(cp) ? static_cast<int>(cp) : -1;
  if (cp <= 0xFF) return static_cast<int>(cp);
  for (int i = 0; i < 32; i++)
    if (kCp1252[i] == cp) return 0x80 + i;
  return -1;
}

int MacRomanByte(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; i++)
    if (kMacRoman[i] == cp) return 0x80 + i;
  return -1;
}

int hzGbMode = 0;  // between "~{" and "~}"

// ---- byte sources ----------------------------------------------------------------------
// Every reader works on one of these: Get answers a byte or -1, Back(n)
// un-reads the last n bytes read (n <= 3).

struct FileSource {
  FILE *f;
  int Get() { return getc_unlocked(f); }
  void Back(int n) { fseek(f, -n, SEEK_CUR); }
};

struct BufferSource {
  const unsigned char *p, *end;
  int Get() { return p < end ? *p++ : -1; }
  void Back(int n) { p -= n; }
};

// Reads the stream in large chunks for the whole-file reader; the stream's
// own position is set from Tell when the read ends.
struct ChunkSource {
  static constexpr size_t KEEP = 8;  // room for Back across a refill
  static constexpr size_t CHUNK = 1 << 16;
  FILE *f;
  unsigned char buf[KEEP + CHUNK];
  size_t pos = 0, end = 0;
  long base = 0;  // stream offset of buf[0]
  bool readError = false;

  explicit ChunkSource(FILE *stream) : f(stream), base(ftell(stream)) {}
  KV_INLINE int Get() {
    if (pos == end && !Refill()) return -1;
    return buf[pos++];
  }
  void Back(int n) { pos -= n; }
  long Tell() const { return base + static_cast<long>(pos); }
  // The bytes in hand from the position on, and a step over some of them.
  const unsigned char *Here() const { return buf + pos; }
  size_t Ahead() const { return end - pos; }
  void Skip(size_t n) { pos += n; }
  bool Refill() {
    size_t keep = std::min(end, KEEP);
    memmove(buf, buf + end - keep, keep);
    base += static_cast<long>(end - keep);
    pos = end = keep;
    size_t got = fread(buf + keep, 1, CHUNK, f);
    if (got == 0 && ferror(f)) readError = true;
    end += got;
    return got > 0;
  }
};

// ---- the per-format readers --------------------------------------------------------

template <class S>
KV_INLINE
long ReadUnit16(S &s, bool bigEndian) {
  int a = s.Get();
  if (a < 0) return CODEC_END;
  int b = s.Get();
  if (b < 0) return CODEC_END;  // an odd last byte ends the file
  return bigEndian ? (a << 8 | b) : (b << 8 | a);
}

template <class S>
KV_INLINE
long ReadUtf16(S &s, bool bigEndian) {
  for (;;) {
    long u = ReadUnit16(s, bigEndian);
    if (u < 0) return u;
    if (u == 0xFEFF) continue;
    if (u >= 0xD800 && u <= 0xDBFF) {
      long low = ReadUnit16(s, bigEndian);
      if (low < 0xDC00 || low > 0xDFFF) return CODEC_BAD;
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return CODEC_BAD;
    if (u == 0x2028 || u == 0x2029) return '\n';
    return u;
  }
}

// A bad sequence takes its first byte and at most three continuation bytes.
template <class S>
KV_INLINE
long SkipBadUtf8(S &s, int taken) {
  while (taken < 3) {
    int c = s.Get();
    if (c < 0) break;
    if ((c & 0xC0) != 0x80) {
      s.Back(1);
      break;
    }
    taken++;
  }
  return CODEC_BAD;
}

template <class S>
KV_INLINE
long ReadUtf8(S &s) {
  int b0 = s.Get();
  if (b0 < 0x80) return b0 < 0 ? CODEC_END : b0;
  int need;
  long cp, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return SkipBadUtf8(s, 0);
  }
  for (int i = 0; i < need; i++) {
    int c = s.Get();
    if (c < 0) return CODEC_BAD;
    if ((c & 0xC0) != 0x80) {
      s.Back(1);
      return CODEC_BAD;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return SkipBadUtf8(s, need);
  if (cp == 0x2028 || cp == 0x2029) return '\n';
  return cp;
}

// A two-byte code (first byte 0x80 or above) through a decoded-pair table.
KV_INLINE long PairInTable(const uint16_t *pairs, int first, int second) {
  if (!pairs) return CODEC_BAD;
  unsigned cp = CodeTabPair(pairs, static_cast<unsigned>(first), static_cast<unsigned>(second));
  return cp ? cp : CODEC_BAD;
}

// The whole-file readers' quick way through Big5 and GB: from `p` (n bytes
// in hand), the run of characters that ask for nothing beyond the pair
// table, as UTF-8 at `out`: ASCII bytes but NUL, a CR (with the LF after
// it) as LF, the two-byte codes the table holds and, in GB (`gb`), the
// four-byte codes GbDecodeChar decodes (what ReadRaw gives for each).  It
// stops before anything else (a NUL, a bad code, the last byte in hand, a
// four-byte code not wholly in hand), before a character that
// would start at `startStop` or later, and once `out` holds `outStop`
// bytes or more; it may write up to 3 bytes past `outStop`.  Answers the
// bytes taken; *written gets the UTF-8 bytes.  The reader takes the
// character it stopped before, and the run goes on after it.
__attribute__((noinline)) size_t PlainRun(const CodeTabUtf8 *pairs, bool gb, const unsigned char *p, size_t n,
                                          size_t startStop, char *out, size_t outStop, size_t *written) {
  // Every character starts before the last byte in hand: the next byte, a
  // pair's second or what follows a CR, is then in hand too.
  const size_t last = n ? std::min(startStop, n - 1) : 0;
  size_t i = 0, o = 0;
  while (i < last && o < outStop) {
    unsigned b = p[i];
    if (b >= 0x80) {
      unsigned second = p[i + 1];
      if (b - 0x81 <= 0xFE - 0x81 && second - 0x40 <= 0xFE - 0x40) {
        const CodeTabUtf8 &pair = pairs[CT_PAIR_INDEX(b, second)];
        if (!pair.length) break;
        memcpy(out + o, &pair, sizeof pair);
        o += pair.length;
        i += 2;
      } else if (gb && second - '0' <= 9 && i + 3 < n) {
        long cp = GbDecodeChar(p + i, 4, nullptr);
        if (cp < 0x80) break;
        o += Utf8Encode(static_cast<uint32_t>(cp), out + o);
        i += 4;
      } else {
        break;
      }
    } else if (b > '\r') {
      out[o++] = static_cast<char>(b);
      i++;
    } else if (b == '\r') {
      i += p[i + 1] == '\n' ? 2 : 1;
      out[o++] = '\n';
    } else if (b != 0) {
      out[o++] = static_cast<char>(b);
      i++;
    } else {
      break;  // NUL, bad: counted by the reader
    }
  }
  *written = o;
  return i;
}

// The UTF-8 pair table of a format the quick way serves; NULL for the
// others and while the tables are missing.
const CodeTabUtf8 *PlainRunPairs(int format) {
  return format == FF_GB ? GbPairUtf8Table() : format == FF_BIG5 ? Big5PairUtf8Table() : nullptr;
}

template <class S>
KV_INLINE
long ReadBig5(S &s) {
  int first = s.Get();
  if (first < 0x80) return first < 0 ? CODEC_END : first;
  int second = s.Get();
  if (second < 0) return CODEC_END;
  return PairInTable(Big5PairTable(), first, second);
}

template <class S>
KV_INLINE
long ReadGb(S &s) {
  int first = s.Get();
  if (first < 0x80) return first < 0 ? CODEC_END : first;
  int second = s.Get();
  if (second < 0) return CODEC_BAD;
  if (second >= '0' && second <= '9') {
    int third = s.Get();
    if (third < 0) return CODEC_BAD;
    int fourth = s.Get();
    if (fourth < 0) return CODEC_BAD;
    unsigned char code[4] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                             static_cast<unsigned char>(third), static_cast<unsigned char>(fourth)};
    int used = 0;
    long cp = GbDecodeChar(code, 4, &used);
    return cp < 0 ? CODEC_BAD : cp;
  }
  return PairInTable(GbPairTable(), first, second);
}

// HZ bytes with CR and CR LF read as LF.
template <class S>
KV_INLINE
int HzByte(S &s) {
  int c = s.Get();
  if (c != '\r') return c;
  int next = s.Get();
  if (next != '\n' && next >= 0) s.Back(1);
  return '\n';
}

template <class S>
KV_INLINE
long ReadHz(S &s) {
  for (;;) {
    int c = HzByte(s);
    if (c < 0) {
      hzGbMode = 0;
      return CODEC_END;
    }
    if (!hzGbMode) {
      if (c >= 0x80) return CODEC_BAD;
      if (c != '~') return c;
      int next = HzByte(s);
      if (next < 0) return CODEC_END;
      if (next == '{') {
        hzGbMode = 1;
        continue;
      }
      if (next == '~') return '~';
      if (next == '\n') continue;  // a soft line break
      return CODEC_BAD;
    }
    if (c == '\n') {
      hzGbMode = 0;
      return '\n';
    }
    if (c == '~') {
      int next = HzByte(s);
      if (next < 0) {
        hzGbMode = 0;
        return CODEC_END;
      }
      if (next == '}') hzGbMode = 0;
      continue;
    }
    if (c < 0x80 && (c < '!' || c > 'w')) return c;
    int second = HzByte(s);
    if (second < 0) {
      hzGbMode = 0;
      return CODEC_END;
    }
    unsigned a = c & 0x7F, b = second & 0x7F;
    if (a >= 0x21 && a <= 0x77 && b >= 0x21 && b <= 0x7E) {
      long cp = GbTwoByteToUni(a | 0x80, b | 0x80);
      return cp < 0 ? CODEC_BAD : cp;
    }
    hzGbMode = 0;
    return CODEC_BAD;
  }
}

template <class S>
KV_INLINE
long ReadFormat(S &s, int format) {
  switch (format) {
    case FF_UTF16BE: return ReadUtf16(s, true);
    case FF_UTF16LE: return ReadUtf16(s, false);
    case FF_BIG5: return ReadBig5(s);
    case FF_GB: return ReadGb(s);
    case FF_HZ: return ReadHz(s);
    case FF_ASCII: {
      int c = s.Get();
      return c < 0 ? CODEC_END : c >= 0x80 ? CODEC_BAD : c;
    }
    case FF_LATIN1: {
      int c = s.Get();
      return c < 0 ? CODEC_END : (c >= 0x80 && c <= 0x9F) ? kCp1252[c - 0x80] : c;
    }
    case FF_MACROMAN: {
      int c = s.Get();
      return c < 0 ? CODEC_END : c >= 0x80 ? kMacRoman[c - 0x80] : c;
    }
    default: return ReadUtf8(s);
  }
}

// The reader with the NUL and CR rules.
template <class S>
KV_INLINE
long ReadRaw(S &s, int format) {
  long c = ReadFormat(s, format);
  if (c == 0) return CODEC_BAD;
  if (c != '\r') return c;
  if (format == FF_UTF16BE || format == FF_UTF16LE) {
    int a = s.Get();
    if (a < 0) return '\n';
    int b = s.Get();
    if (b < 0) {
      s.Back(1);
      return '\n';
    }
    if ((format == FF_UTF16BE ? (a << 8 | b) : (b << 8 | a)) != '\n') s.Back(2);
  } else {
    int next = s.Get();
    if (next != '\n' && next >= 0) s.Back(1);
  }
  return '\n';
}

// ---- the newline style ---------------------------------------------------------------

char newlineStyle = 'x';
const char kStyles[] = "mxw89";
const char *const kStyleLabels[5] = {
    "Carriage return (Mac Classic, U+000D)",
    "Line feed (Mac OS X or Unix, U+000A)",
    "CR/LF (MS-Windows, U+000D U+000A)",
    "Line separator (Unicode, U+2028)",
    "Paragraph separator (Unicode, U+2029)",
};

// The newline's bytes in the one-byte and Chinese formats (8 and 9 write LF).
const char *ByteNewline() {
  switch (newlineStyle) {
    case 'm': return "\r";
    case 'w': return "\r\n";
    default: return "\n";
  }
}

const char *Utf8Newline() {
  switch (newlineStyle) {
    case '8': return "\xE2\x80\xA8";
    case '9': return "\xE2\x80\xA9";
    default: return ByteNewline();
  }
}

// ---- writing -------------------------------------------------------------------------------

int Escape(uint32_t cp, char *buffer) {
  return snprintf(buffer, CODEC_ENCODE_MAX, "[U+%04lX]", static_cast<unsigned long>(cp));
}

// Output gathered in memory and written in large pieces.
struct Writer {
  FILE *f = nullptr;
  std::string out;
  bool failed = false;
  void Put(const char *bytes, size_t n) {
    if (n >= (1 << 16)) {  // a block goes out as it is, not through `out`
      Flush();
      if (fwrite(bytes, 1, n, f) != n) failed = true;
      return;
    }
    out.append(bytes, n);
    if (out.size() >= (1 << 16)) Flush();
  }
  void Put(const char *text) { Put(text, strlen(text)); }
  void PutByte(int b) { out.push_back(static_cast<char>(b)); }
  void PutUnit(uint32_t u, bool bigEndian) {
    char b[2] = {static_cast<char>(bigEndian ? u >> 8 : u & 0xFF),
                 static_cast<char>(bigEndian ? u & 0xFF : u >> 8)};
    Put(b, 2);
  }
  void Flush() {
    if (!out.empty() && fwrite(out.data(), 1, out.size(), f) != out.size()) failed = true;
    out.clear();
  }
};

void NoteUnsavable(UnsavableChars *u, uint32_t cp, uint32_t position) {
  if (!u) return;
  if (u->count++ == 0) {
    u->firstCodePoint = cp;
    u->firstPosition = position;
  }
}

bool HasWriter(int format) {
  switch (format) {
    case FF_UTF16BE:
    case FF_UTF16LE:
    case FF_UTF8:
    case FF_STACK:
    case FF_ASCII:
    case FF_LATIN1:
    case FF_MACROMAN: return true;
    case FF_BIG5: return Big5TableLoaded();
    case FF_GB:
    case FF_HZ: return GbTableLoaded();
    default: return false;
  }
}

// HZ lines are broken before they pass these byte counts.
constexpr int HZ_LINE_PAIR_LIMIT = 70;
constexpr int HZ_LINE_ASCII_LIMIT = 75;

struct HzWriter {
  int lineBytes = 0;
  void Leave(Writer &w) {
    if (!hzGbMode) return;
    w.Put("~}");
    lineBytes += 2;
    hzGbMode = 0;
  }
  void Break(Writer &w) {
    w.Put("~\n");
    lineBytes = 0;
  }
};

void WriteChinese(Writer &w, int format, uint32_t cp, uint32_t position, UnsavableChars *u,
                  HzWriter &hz) {
  char buffer[CODEC_ENCODE_MAX];
  if (cp < 0x80) {
    if (format == FF_HZ) {
      hz.Leave(w);
      if (cp != '\n' && hz.lineBytes >= HZ_LINE_ASCII_LIMIT) hz.Break(w);
    }
    if (cp == '\n') {
      w.Put(ByteNewline());
      hz.lineBytes = 0;
    } else if (cp == '~' && format == FF_HZ) {
      w.Put("~~");
      hz.lineBytes += 2;
    } else {
      w.PutByte(static_cast<int>(cp));
      hz.lineBytes++;
    }
    return;
  }
  uint16_t code = 0;
  if (format == FF_BIG5)
    UniToBig5Code(cp, &code);
  else
    UniToGbCode(cp, &code);
  bool two = code != 0;
  if (format == FF_HZ && two && (code >> 8) - 0x80 >= 0x21 && (code >> 8) - 0x80 <= 0x77 &&
      (code & 0xFF) >= 0xA1 && (code & 0xFF) <= 0xFE) {
    if (hz.lineBytes + 2 + (hzGbMode ? 0 : 2) > HZ_LINE_PAIR_LIMIT) {
      hz.Leave(w);
      hz.Break(w);
    }
    if (!hzGbMode) {
      w.Put("~{");
      hz.lineBytes += 2;
      hzGbMode = 1;
    }
    w.PutByte((code >> 8) & 0x7F);
    w.PutByte(code & 0x7F);
    hz.lineBytes += 2;
    return;
  }
  if (format != FF_HZ && two) {
    w.PutByte(code >> 8);
    w.PutByte(code & 0xFF);
    return;
  }
  unsigned char four[4];
  if (format == FF_GB && UniToGb4Bytes(cp, four) == KV_OK) {
    w.Put(reinterpret_cast<char *>(four), 4);
    return;
  }
  if (format == FF_HZ) hz.Leave(w);
  int n = Escape(cp, buffer);
  w.Put(buffer, n);
  hz.lineBytes += n;
  NoteUnsavable(u, cp, position);
}

// ---- the whole-file reader ------------------------------------------------------------

struct FileRead {
  Utf8Sink sink;  // NULL: appended to the document
  void *sinkData;
  Wenjian *document;
  FILE *stream;
  int format;
  uint64_t maxBytes;
  long stopPosition;
  uint64_t *badCount;
  long length;
  int result;
  ChunkSource *source;
};

constexpr size_t APPEND_CHUNK = 1 << 16;

// One pass of decoding, made for each format so that its reader is inlined
// into the loop.  The pending UTF-8 is appended before the worker lets the
// main thread in, so what it draws is what was read so far.
template <int FORMAT>
void ReadLoopIn(WorkJob *job) {
  FileRead *r = static_cast<FileRead *>(job->userData);
  ChunkSource &s = *r->source;
  // On the heap, once per pass: a static buffer per thread would be set up
  // (zeroed) for every thread the process starts, once per format.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[APPEND_CHUNK + UTF8_MAX_BYTES]);
  char *pending = buffer.get();
  if (!pending) {
    r->result = READ_FAILED;
    return;
  }
  size_t n = 0;
  uint64_t appended = 0, bad = 0;
  const uint64_t maxBytes = r->maxBytes;
  const long stopPosition = r->stopPosition;
  const bool threaded = job->threaded;
  int result = READ_FINISHED;
  const CodeTabUtf8 *pairs = PlainRunPairs(FORMAT);
  auto flush = [&]() {
    if (n == 0) return true;
    KVStatus status = r->sink ? r->sink(r->sinkData, pending, n)
                              : WjAppendBytes(r->document, pending, static_cast<uint32_t>(n));
    appended += n;
    n = 0;
    return status == KV_OK;
  };
  for (;;) {
    if (stopPosition && s.Tell() >= stopPosition) {
      result = READ_STOPPED;
      break;
    }
    // Big5 and GB: a run the pair table decodes, up to where the reader
    // must take a character, the pending text is full, the maximum is
    // reached or the stop position comes; then the checks below, as after
    // one character.
    size_t took = 0;
    if (pairs) {
      size_t ahead = s.Ahead(), startStop = ahead, outStop = APPEND_CHUNK - n, written = 0;
      if (stopPosition) startStop = std::min<size_t>(ahead, static_cast<size_t>(stopPosition - s.Tell()));
      if (maxBytes) outStop = std::min<uint64_t>(outStop, maxBytes - (appended + n));
      took = PlainRun(pairs, FORMAT == FF_GB, s.Here(), ahead, startStop, pending + n, outStop, &written);
      s.Skip(took);
      n += written;
    }
    if (!took) {
      long c = ReadRaw(s, FORMAT);
      if (c < 0x80) {
        if (c == CODEC_END) break;
        if (c == CODEC_BAD) {
          bad++;
          n += Utf8Encode(UNI_REPLACEMENT, pending + n);
        } else {
          pending[n++] = static_cast<char>(c);
        }
      } else if (c < 0x800) {
        pending[n] = static_cast<char>(0xC0 | (c >> 6));
        pending[n + 1] = static_cast<char>(0x80 | (c & 0x3F));
        n += 2;
      } else if (c < 0x10000) {
        pending[n] = static_cast<char>(0xE0 | (c >> 12));
        pending[n + 1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        pending[n + 2] = static_cast<char>(0x80 | (c & 0x3F));
        n += 3;
      } else {
        n += Utf8Encode(static_cast<uint32_t>(c), pending + n);
      }
    }
    if (maxBytes && appended + n >= maxBytes) {
      result = READ_STOPPED;
      break;
    }
    if (n >= APPEND_CHUNK && !flush()) {
      result = READ_FAILED;
      break;
    }
    if (threaded && WorkJobShouldYield(job)) {
      if (!flush()) {
        result = READ_FAILED;
        break;
      }
      if (WorkJobCheckpoint(job)) {
        result = READ_CANCELED;
        break;
      }
    }
  }
  if (!flush() && result != READ_CANCELED) result = READ_FAILED;
  if (result == READ_FINISHED && s.readError) result = READ_FAILED;
  if (r->badCount) *r->badCount += bad;
  r->result = result;
}

void ReadLoop(WorkJob *job) {
  switch (static_cast<FileRead *>(job->userData)->format) {
    case FF_UTF16BE: ReadLoopIn<FF_UTF16BE>(job); break;
    case FF_UTF16LE: ReadLoopIn<FF_UTF16LE>(job); break;
    case FF_BIG5: ReadLoopIn<FF_BIG5>(job); break;
    case FF_GB: ReadLoopIn<FF_GB>(job); break;
    case FF_HZ: ReadLoopIn<FF_HZ>(job); break;
    case FF_ASCII: ReadLoopIn<FF_ASCII>(job); break;
    case FF_LATIN1: ReadLoopIn<FF_LATIN1>(job); break;
    case FF_MACROMAN: ReadLoopIn<FF_MACROMAN>(job); break;
    default: ReadLoopIn<FF_UTF8>(job); break;
  }
}

uint32_t ReadProgress(WorkJob *job) {
  FileRead *r = static_cast<FileRead *>(job->userData);
  return static_cast<uint32_t>(PercentOf(r->source->Tell(), r->length));
}

KVStatus GetStyle(char *buffer, size_t size) {
  snprintf(buffer, size, "%c", newlineStyle);
  return KV_OK;
}

void StyleChosen(uint16_t index, KivaroEvent *, int *) {
  if (index < 5) {
    char letter[2] = {kStyles[index], 0};
    SetNewlineStyle(letter);
  }
}

}  // namespace

void HzResetState() { hzGbMode = 0; }

long ReadCharInFormatRaw(FILE *stream, int format) {
  FileSource s{stream};
  return ReadRaw(s, format);
}

long ReadCharInFormat(FILE *stream, int format) {
  long c = ReadCharInFormatRaw(stream, format);
  return c == CODEC_BAD ? UNI_REPLACEMENT : c;
}

size_t ReadLineInFormatNl(char *buffer, size_t size, FILE *stream, int format) {
  if (!buffer || size < 6) return 0;
  size_t n = 0;
  FileSource s{stream};
  for (;;) {
    long c = ReadRaw(s, format);
    if (c == CODEC_END) break;
    if (c == CODEC_BAD) c = UNI_REPLACEMENT;
    n += Utf8Encode(static_cast<uint32_t>(c), buffer + n);
    if (c == '\n' || n >= size - 5) break;
  }
  buffer[n] = '\0';
  return n;
}

char *ReadLineInFormat(char *buffer, size_t size, FILE *stream, int format) {
  if (!buffer || size < 6) return nullptr;
  size_t n = 0;
  FileSource s{stream};
  bool any = false;
  for (;;) {
    long c = ReadRaw(s, format);
    if (c == CODEC_END) break;
    any = true;
    if (c == '\n') break;
    if (c == CODEC_BAD) c = UNI_REPLACEMENT;
    n += Utf8Encode(static_cast<uint32_t>(c), buffer + n);
    if (n >= size - 5) break;
  }
  buffer[n] = '\0';
  return any ? buffer : nullptr;
}

long DecodeCharInFormat(const unsigned char *bytes, size_t available, int *length, int format) {
  int dummy;
  if (!length) length = &dummy;
  *length = 0;
  if (!bytes || available == 0) return CODEC_END;
  BufferSource s{bytes, bytes + available};
  long c;
  switch (format) {
    case FF_UTF16BE:
    case FF_UTF16LE: {
      // Units one by one: a surrogate is handed back as it stands.
      do c = ReadUnit16(s, format == FF_UTF16BE);
      while (c == 0xFEFF);
      if (c == 0x2028 || c == 0x2029) c = '\n';
      break;
    }
    case FF_UTF8:
    case FF_BIG5:
    case FF_GB:
    case FF_HZ:
    case FF_ASCII:
    case FF_LATIN1:
    case FF_MACROMAN: {
      c = ReadFormat(s, format);
      if (c == CODEC_END && s.p > bytes) c = CODEC_BAD;  // a code cut short
      break;
    }
    default:
      *length = 1;
      return CODEC_BAD;
  }
  *length = static_cast<int>(s.p - bytes);
  return c;
}

int EncodeCharInFormat(uint32_t cp, char *buffer, int format) {
  if (cp < 0x80) {
    buffer[0] = static_cast<char>(cp);
    return 1;
  }
  uint16_t code = 0;
  if (format == FF_BIG5) UniToBig5Code(cp, &code);
  if (format == FF_GB) UniToGbCode(cp, &code);
  if (code) {
    buffer[0] = static_cast<char>(code >> 8);
    buffer[1] = static_cast<char>(code & 0xFF);
    return 2;
  }
  unsigned char four[4];
  if (format == FF_GB && UniToGb4Bytes(cp, four) == KV_OK) {
    memcpy(buffer, four, 4);
    return 4;
  }
  if (format == FF_UTF8 && cp <= UNI_MAX) return Utf8Encode(cp, buffer);
  return Escape(cp, buffer);
}

KVStatus WriteTextInFormat(Wenjian *document, FILE *stream, int format, UnsavableChars *unsavable) {
  return WriteTextInFormatJob(document, stream, format, unsavable, nullptr);
}

namespace {

// The characters of a text for a writer, read from the block store a block
// at a time, each decoded as WjGetCharLen decodes it: an ASCII byte, a stray
// continuation byte or an invalid lead byte as itself (length 1), a longer
// sequence strictly (UTF8_BAD when invalid, its announced length consumed).
// Where the bytes in hand end inside a character, or end altogether, the
// text's own reader takes one character, so a text that fetches its lines
// as it is read fetches them here too.
class TextCharReader {
 public:
  explicit TextCharReader(Wenjian *document) : document_(document), text_(WjTwxt(document)) {
    WjRewind(document);
    start_ = WjPos(document);
  }
  // The next character, -1 at the end; *length its bytes, *position its
  // first byte's place in the text.
  int Next(int *length, uint32_t *position) {
    if (at_ == have_ || Utf8LenFromLead(bytes_[at_]) > static_cast<int>(have_ - at_)) {
      Refill();
      if (at_ == have_ || Utf8LenFromLead(bytes_[at_]) > static_cast<int>(have_ - at_)) return OneFromText(length, position);
    }
    *position = start_ + at_;
    unsigned char lead = bytes_[at_];
    int need = Utf8LenFromLead(lead);
    *length = need;
    if (need == 1) {
      at_++;
      return lead;
    }
    char sequence[UTF8_MAX_BYTES + 1] = {};
    memcpy(sequence, bytes_ + at_, static_cast<size_t>(need));
    at_ += static_cast<uint32_t>(need);
    return Utf8CharAt(sequence);
  }
  // The bytes from here on that a UTF-8 writer may copy as they stand, and
  // takes: well-formed sequences, which decode and encode back to
  // themselves, and ASCII but for a zero byte and, unless `newlineToo`, a
  // newline.  None at the end of the text or before a byte that Next must
  // take.
  size_t TakeVerbatim(bool newlineToo, const char **run) {
    if (at_ == have_) Refill();
    const unsigned char *p = bytes_ + at_, *end = bytes_ + have_;
    while (p < end) {
      unsigned char b = *p;
      if (b < 0x80) {
        if (b == 0 || (b == '\n' && !newlineToo)) break;
        p++;
        continue;
      }
      int need = Utf8LenFromLead(b), length = 0;
      if (need == 1 || end - p < need) break;
      if (Utf8Decode(reinterpret_cast<const char *>(p), &length) == UTF8_BAD || length != need) break;
      p += need;
    }
    *run = reinterpret_cast<const char *>(bytes_ + at_);
    size_t n = static_cast<size_t>(p - (bytes_ + at_));
    at_ += static_cast<uint32_t>(n);
    return n;
  }

 private:
  static constexpr uint32_t kBlock = 1u << 16;
  // Keeps an unfinished character's bytes and reads the next block after them.
  void Refill() {
    memmove(bytes_, bytes_ + at_, have_ - at_);
    start_ += at_;
    have_ -= at_;
    at_ = 0;
    TwxtSeek(text_, start_ + have_);
    have_ += TwxtCopyOut(text_, reinterpret_cast<char *>(bytes_) + have_, kBlock, sizeof bytes_ - have_);
  }
  int OneFromText(int *length, uint32_t *position) {
    TwxtSeek(text_, start_ + at_);
    *position = start_ + at_;
    int c = WjGetCharLen(document_, length);
    start_ = WjPos(document_);
    at_ = have_ = 0;
    return c;
  }
  Wenjian *document_;
  Twxt *text_;
  uint32_t start_ = 0;  // the text's position of bytes_[0]
  uint32_t at_ = 0, have_ = 0;
  unsigned char bytes_[kBlock + UTF8_MAX_BYTES + 1];
};

}  // namespace

KVStatus WriteTextInFormatJob(Wenjian *document, FILE *stream, int format,
                              UnsavableChars *unsavable, WorkJob *job) {
  constexpr uint32_t kCheckpointEvery = 1u << 16;  // characters
  uint32_t untilCheckpoint = kCheckpointEvery;
  if (unsavable) *unsavable = UnsavableChars{};
  if (!document || !stream || !HasWriter(format)) return KV_ERR_PARAM;
  Writer w;
  w.f = stream;
  HzWriter hz;
  if (format == FF_BIG5 || format == FF_GB || format == FF_HZ) HzResetState();
  bool utf16 = format == FF_UTF16BE || format == FF_UTF16LE;
  bool bigEndian = format == FF_UTF16BE;
  if (utf16) w.PutUnit(0xFEFF, bigEndian);
  char buffer[CODEC_ENCODE_MAX];
  std::unique_ptr<TextCharReader> reader(new TextCharReader(document));
  // UTF-8 out of a UTF-8 text: runs of bytes that come out as they are go
  // out a block at a time.
  bool verbatim = format == FF_UTF8 || format == FF_STACK;
  bool newlineVerbatim = strcmp(Utf8Newline(), "\n") == 0;
  for (;;) {
    if (verbatim) {
      const char *run = nullptr;
      if (size_t n = reader->TakeVerbatim(newlineVerbatim, &run)) {
        w.Put(run, n);
        if (job && untilCheckpoint <= n) {
          untilCheckpoint = kCheckpointEvery;
          if (WorkJobCheckpoint(job)) return KV_ERR_CANCELED;
        } else if (job) {
          untilCheckpoint -= static_cast<uint32_t>(n);
        }
        continue;
      }
    }
    if (job && --untilCheckpoint == 0) {
      untilCheckpoint = kCheckpointEvery;
      if (WorkJobCheckpoint(job)) return KV_ERR_CANCELED;
    }
    int length = 0;
    uint32_t position = 0;
    int c = reader->Next(&length, &position);
    if (c < 0 && c != UTF8_BAD) break;
    if (length <= 0) break;
    uint32_t cp = c == UTF8_BAD ? UNI_REPLACEMENT : static_cast<uint32_t>(c);
    if (utf16) {
      if (cp == '\n') {
        switch (newlineStyle) {
          case 'm': w.PutUnit('\r', bigEndian); break;
          case 'w': w.PutUnit('\r', bigEndian), w.PutUnit('\n', bigEndian); break;
          case '8': w.PutUnit(0x2028, bigEndian); break;
          case '9': w.PutUnit(0x2029, bigEndian); break;
          default: w.PutUnit('\n', bigEndian); break;
        }
      } else if (cp >= 0x10000) {
        w.PutUnit(0xD800 + ((cp - 0x10000) >> 10), bigEndian);
        w.PutUnit(0xDC00 + ((cp - 0x10000) & 0x3FF), bigEndian);
      } else {
        w.PutUnit(cp, bigEndian);
      }
      continue;
    }
    if (cp == '\n') {
      if (format == FF_HZ) hz.Leave(w), hz.lineBytes = 0;
      w.Put(format == FF_UTF8 || format == FF_STACK ? Utf8Newline() : ByteNewline());
      continue;
    }
    switch (format) {
      case FF_UTF8:
      case FF_STACK: {
        int n = Utf8Encode(cp, buffer);
        w.Put(buffer, n);
        break;
      }
      case FF_BIG5:
      case FF_GB:
      case FF_HZ: WriteChinese(w, format, cp, position, unsavable, hz); break;
      default: {
        int b = format == FF_ASCII ? (cp < 0x80 ? static_cast<int>(cp) : -1)
                : format == FF_LATIN1 ? Cp1252Byte(cp)
                                      : MacRomanByte(cp);
        if (b >= 0) {
          w.PutByte(b);
        } else {
          w.Put(buffer, Escape(cp, buffer));
          NoteUnsavable(unsavable, cp, position);
        }
        break;
      }
    }
  }
  if (format == FF_HZ) hz.Leave(w);
  w.Flush();
  if (fflush(stream) != 0) w.failed = true;
  return w.failed ? KV_ERR_WRITE : KV_OK;
}

int ReadFileIntoText(Wenjian *document, FILE *stream, int format, uint64_t maxBytes,
                     long stopPosition, uint64_t *badCount, int firstPass) {
  if (!document || !stream) return READ_FAILED;
  ChunkSource *source = new ChunkSource(stream);
  FileRead r{nullptr, nullptr, document, stream, format, maxBytes, stopPosition, badCount, 0, READ_FAILED, source};
  r.length = KVFileLength(stream);
  WjSeekEndAll(document);
  if (firstPass) {
    HzResetState();
    WorkJob job;
    WorkJobInit(&job, 0, &r);
    ReadLoop(&job);
    WorkJobDestroy(&job);
  } else {
    RunWithProgress(&r, 1, "Reading...", WjVindo(document), ReadLoop, ReadProgress, nullptr,
                    nullptr, nullptr);
  }
  clearerr(stream);
  fseek(stream, source->Tell(), SEEK_SET);
  delete source;
  return r.result;
}

namespace {

// The bytes of one run of a file without holes, for the format readers:
// read in pieces with pread, a few bytes kept for Back.
struct RegionSource {
  static constexpr size_t KEEP = 8;
  static constexpr size_t CHUNK = 1 << 16;
  int fd;
  off_t next, end;  // the file's bytes not yet in buf
  unsigned char buf[KEEP + CHUNK];
  size_t pos = 0, filled = 0;
  bool readError = false;

  RegionSource(int descriptor, off_t from, off_t to) : fd(descriptor), next(from), end(to) {}
  KV_INLINE int Get() {
    if (pos == filled && !Refill()) return -1;
    return buf[pos++];
  }
  void Back(int n) { pos -= n; }
  const unsigned char *Here() const { return buf + pos; }
  size_t Ahead() const { return filled - pos; }
  void Skip(size_t n) { pos += n; }
  bool Refill() {
    size_t keep = std::min(filled, KEEP);
    memmove(buf, buf + filled - keep, keep);
    pos = filled = keep;
    if (next >= end) return false;
    ssize_t got = pread(fd, buf + keep, static_cast<size_t>(std::min<off_t>(CHUNK, end - next)), next);
    if (got <= 0) {
      readError = true;
      return false;
    }
    next += got;
    filled += static_cast<size_t>(got);
    return true;
  }
};

// The UTF-8 bytes the reader appends for what ReadRaw answered.
KV_INLINE uint64_t AppendedFor(long c) {
  if (c == CODEC_BAD) return 3;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

uint64_t DecodedLengthAtMost(FILE *stream, int format, uint64_t most) {
  if (!stream) return 0;
  int fd = fileno(stream);
  struct stat st;
  long from = ftell(stream);
  if (fd < 0 || fstat(fd, &st) != 0 || from < 0) return 0;
  const off_t end = st.st_size;
  const bool utf16 = format == FF_UTF16BE || format == FF_UTF16LE;
  // The holes are found by moving the descriptor's offset: put back after,
  // under the stream's buffer.
  const off_t raw = lseek(fd, 0, SEEK_CUR);
  const int hzKept = hzGbMode;
  hzGbMode = 0;
  // Big5 and GB: runs the pair table decodes, counted from the UTF-8 they
  // make here, as the whole-file reader makes it.
  constexpr size_t kScratch = 1 << 16;
  const CodeTabUtf8 *pairs = PlainRunPairs(format);
  std::unique_ptr<char[]> scratch(pairs ? new (std::nothrow) char[kScratch + UTF8_MAX_BYTES] : nullptr);
  uint64_t total = 0;
  off_t at = from;
  while (at < end && total <= most) {
    // A hole reads as zeros, each a bad byte (a bad unit of UTF-16):
    // counted, not read.
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? end : at;
    if (data > at) {
      uint64_t zeros = static_cast<uint64_t>(std::min(data, end) - at);
      total += (utf16 ? zeros / 2 : zeros) * AppendedFor(CODEC_BAD);
      at = data;
      continue;
    }
    off_t hole = lseek(fd, at, SEEK_HOLE);
    if (hole <= at || hole > end) hole = end;
    // The run through the format's own reader.
    std::unique_ptr<RegionSource> run(new (std::nothrow) RegionSource(fd, at, hole));
    if (!run) return UINT64_MAX;
    for (uint64_t n = 0;; n++) {
      if (scratch) {
        size_t written = 0;
        if (size_t took = PlainRun(pairs, format == FF_GB, run->Here(), run->Ahead(), run->Ahead(), scratch.get(),
                                   kScratch, &written)) {
          run->Skip(took);
          total += written;
          if (total > most) break;
          continue;
        }
      }
      long c = ReadRaw(*run, format);
      if (c == CODEC_END) break;
      total += AppendedFor(c);
      if ((n & 0xFFFF) == 0 && total > most) break;
    }
    if (run->readError) total += static_cast<uint64_t>(hole - at) * AppendedFor(CODEC_BAD);
    at = hole;
  }
  hzGbMode = hzKept;
  if (raw >= 0) lseek(fd, raw, SEEK_SET);
  return total;
}

int DecodeStreamToUtf8(FILE *stream, int format, Utf8Sink sink, void *sinkData, uint64_t *badCount) {
  if (!stream || !sink) return READ_FAILED;
  ChunkSource *source = new ChunkSource(stream);
  FileRead r{sink, sinkData, nullptr, stream, format, 0, 0, badCount, 0, READ_FAILED, source};
  HzResetState();
  WorkJob job;
  WorkJobInit(&job, 0, &r);
  ReadLoop(&job);
  WorkJobDestroy(&job);
  clearerr(stream);
  fseek(stream, source->Tell(), SEEK_SET);
  delete source;
  return r.result;
}

const char *GetNewlineStyle() {
  static char text[2];
  text[0] = newlineStyle;
  return text;
}

void SetNewlineStyle(const char *text) {
  if (!text || !text[0] || text[1] || !strchr(kStyles, text[0])) return;
  newlineStyle = text[0];
}

void AskNewlineStyle() {
  const char *at = strchr(kStyles, newlineStyle);
  uint16_t selected = at ? static_cast<uint16_t>(at - kStyles) : 0;
  DialogChoosePopup("How to write newlines when saving files:", 5, kStyleLabels, selected,
                    StyleChosen);
}

void CodecBindPreferences() {
  OptBindValue("optNewlines", GetStyle, SetNewlineStyle);
}
