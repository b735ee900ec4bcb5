// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_charxform.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_err.h"
#include "core/ch_icu.h"
#include "core/ch_icu_lib.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_radical.h"
#include "documents/ch_convert.h"
#include "documents/ch_xform.h"
#include "lookup/ch_pinyinpage.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

// Pieces of a long line handed to the normaliser at once; well inside the
// line buffer's limit even when a piece grows in decomposition.
constexpr size_t kPieceBytes = 12000;
// Buffer size for one WjGetLine call. It does not limit a line's length, since ReadLine joins as
// many pieces as the line needs.
constexpr size_t kLinePiece = 1 << 16;

void Append(Wenjian *out, const std::string &text) {
  if (!text.empty()) WjAppendBytes(out, text.data(), static_cast<uint32_t>(text.size()));
}

// The source's line from the cursor with its newline (the whole line, however
// long); empty at the end.
std::string ReadLine(Wenjian *source) {
  std::string line;
  char piece[kLinePiece];
  for (;;) {
    uint32_t got = WjGetLine(source, piece, sizeof piece);
    if (got == 0) break;
    line.append(piece, got);
    // A piece with no newline at its end is either a filled buffer or the text's unterminated last
    // line. The loop asks again in both cases, and only the second answers 0.
    if (piece[got - 1] == '\n') break;
  }
  return line;
}

// Where text may be cut before byte i: normalisation never joins the
// characters on both sides.
bool BoundaryAt(const std::string &text, size_t i) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *nfc = kvicu::unorm2_getNFCInstance(&status);
  const UNormalizer2 *nfd = kvicu::unorm2_getNFDInstance(&status);
  // Without both normalisers no place counts as a boundary, so InPieces falls back to a plain cut
  // between characters.
  if (U_FAILURE(status)) return false;
  int length = 0;
  int cp = Utf8Decode(text.c_str() + i, &length);
  if (cp < 0 || length <= 0) return false;
  // Both forms must agree, because the cutter is not told which form, if either, its transform
  // produces.
  return kvicu::unorm2_hasBoundaryBefore(nfc, static_cast<UChar32>(cp)) &&
         kvicu::unorm2_hasBoundaryBefore(nfd, static_cast<UChar32>(cp));
}

// The line in pieces of about kPieceBytes, each ending where no
// normalisation reaches across.
template <typename Fn>
KVStatus InPieces(const std::string &line, Fn transform, std::string *out) {
  for (size_t at = 0; at < line.size();) {
    size_t cut = line.size();
    // A remainder of up to kPieceBytes goes through whole: 30000 bytes of ASCII become pieces of
    // 12000, 12000 and 6000. The test also keeps line[cut] below inside the string.
    if (line.size() - at > kPieceBytes) {
      cut = at + kPieceBytes;
      while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
      // The furthest cut that does not split a UTF-8 sequence, kept in case the walk back finds no
      // boundary.
      size_t tried = cut;
      // Steps back one whole character at a time, because BoundaryAt decodes at the cut and needs
      // a lead byte there.
      while (cut > at + 1 && !BoundaryAt(line, cut)) {
        cut--;
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
      }
      if (cut <= at + 1) cut = tried;  // no boundary at all: cut anyway
    }
    StrBuf buf;
    StrBufInit(&buf);
    std::string piece = line.substr(at, cut - at);
    KVStatus status = StrBufSet(&buf, piece.c_str());
    if (status == KV_OK) status = transform(&buf);
    if (status == KV_OK) out->append(buf.data);
    StrBufFree(&buf);
    // The buffer is freed before this return, so failure leaks nothing. Pieces already converted
    // stay in *out, and callers must drop them when the status is not KV_OK.
    if (status != KV_OK) return status;
    at = cut;
  }
  return KV_OK;
}

// Reaches NormalizeStep through job->state, as the step function takes only the WorkJob. The
// status travels back to NormalizeJob the same way.
struct NormalizeState {
  int mode;
  KVStatus status;
};

void NormalizeStep(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  NormalizeState *s = static_cast<NormalizeState *>(job->state);
  WjSeek(job->source, job->current);
  while (WjPos(job->source) < job->end) {
    std::string line = ReadLine(job->source);
    if (line.empty()) break;
    std::string out;
    s->status = InPieces(line, [s](StrBuf *b) { return IcuNormalizeBuf(b, s->mode); }, &out);
    // Leaves before Append, so a line that failed partway adds nothing to the output, and
    // job->current still points at its start.
    if (s->status != KV_OK) return;
    Append(job->output, out);
    // Moved only after the line's output is appended, so source position and output agree if the
    // checkpoint ends the loop.
    job->current = WjPos(job->source);
    if (WorkJobCheckpoint(w)) return;
  }
}

void ReportNormalizeFailure() {
  static int stop = 0;
  ReportWarning("MTC Failure in Unicode Normalization", &stop);
}

// Applies three mappings in a fixed order, each to the result of the one before: compatible
// character, Kangxi radical, sole component. The variant read with a character is not written, as
// the output gets bare code points.
void CompatibleCopyJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  WjSeek(job->source, job->current);
  while (WjPos(job->source) < job->end) {
    int cp = 0, variant = 0;
    if (WjNextCharVariant(job->source, &cp, &variant) < 0) break;
    uint32_t c = CompatibleCharOf(static_cast<uint32_t>(cp));
    // The block's 214 radicals are numbered from 1: U+2F00 asks for radical 1, and U+2FD5 for 0xD5
    // + 1 = 214.
    if (c >= 0x2F00 && c <= 0x2FD5) c = NthKXRadical(static_cast<int>(c - 0x2F00 + 1));
    uint32_t zi = c, v = 0;
    // The lookup works on the copy zi, so c keeps its value when nothing is resolved. Characters
    // below U+2E80, Latin text among them, skip the lookup.
    if (c >= 0x2E80 && ResolveSoleComponent(&zi, &v, 0, nullptr)) c = zi;
    WjAppendCodePoint(job->output, c);
    job->current = WjPos(job->source);
    if (WorkJobCheckpoint(w)) break;
  }
}

void PuaGuaJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  WjSeek(job->source, job->current);
  while (WjPos(job->source) < job->end) {
    int length = 0;
    int cp = WjGetCharLen(job->source, &length);
    if (cp < 0) break;
    uint32_t c = static_cast<uint32_t>(cp);
    // The range holds 64 code points, one for each hexagram. The two single codes handled after it
    // become the monograms for yang and yin.
    if (c >= 0xF000 && c <= 0xF03F) c = UniPrivateToHexagram(c);
    else if (c == 0xEFA0) c = 0x268A;
    else if (c == 0xEFA1) c = 0x268B;
    WjAppendCodePoint(job->output, c);
    job->current = WjPos(job->source);
    if (WorkJobCheckpoint(w)) break;
  }
}

// For U+5B57 the three formats give "&#x5b57;", "&#23383;" and "[U+5B57]". All expect an unsigned
// long, so callers must cast the argument.
const char *CodingFormat(uint32_t kind) {
  if (kind == 16) return "&#x%lx;";
  if (kind == 17) return "&#%lu;";
  return "[U+%04lX]";
}

void CharCodingJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  const char *format = CodingFormat(job->kind);
  WjSeek(job->source, job->current);
  char code[32];
  while (WjPos(job->source) < job->end) {
    int cp = 0, variant = 0;
    if (WjNextCharVariant(job->source, &cp, &variant) < 0) break;
    KVStatus st = KV_OK;
    // Printable ASCII and control characters normally pass unchanged, while U+007F and above are
    // coded. With shift everything is coded except the newline, which keeps the lines apart.
    if (cp > '~' || (job->shift && cp != '\n')) {
      // Kind 22 writes the character itself first and its code after it; the other kinds replace
      // the character.
      if (job->kind == 22) st = WjAppendCharVariant(job->output, static_cast<uint32_t>(cp), variant);
      snprintf(code, sizeof code, format, static_cast<unsigned long>(cp));
      if (st == KV_OK) st = WjAppendStr(job->output, code);
      // A variant number gets a second code of its own, offset by 0xF0000: variant 3 in the
      // bracket format adds "[U+F0003]".
      if (variant && st == KV_OK) {
        snprintf(code, sizeof code, format, static_cast<unsigned long>(0xF0000 + variant));
        st = WjAppendStr(job->output, code);
      }
    } else {
      st = WjAppendCharVariant(job->output, static_cast<uint32_t>(cp), variant);
    }
    if (st != KV_OK) break;
    job->current = WjPos(job->source);
    if (WorkJobCheckpoint(w)) break;
  }
}

// The value of a reference after its opening delimiter, or -1.
long ReferenceValue(const std::string &body, uint32_t kind) {
  const char *p = body.c_str();
  size_t n = body.size();
  // Reads the half-open range [from, to) and refuses an empty one or any foreign character. The
  // digit limit keeps the value from overflowing: at most 0xFFFFFF in hexadecimal or 9999999 in
  // decimal. Whether the value is a usable character is left to DecodeCharRefJob.
  auto digits = [&](size_t from, size_t to, int base, size_t most) -> long {
    if (to <= from || to - from > most) return -1;
    long value = 0;
    for (size_t i = from; i < to; i++) {
      int c = static_cast<unsigned char>(p[i]);
      int d = base == 16 && isxdigit(c) ? (isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10)
              : base == 10 && isdigit(c) ? c - '0'
                                         : -1;
      if (d < 0) return -1;
      value = value * base + d;
    }
    return value;
  };
  if (kind == 13) {  // "U+" hex "]"
    // For "U+5B57]" n is 7, and the digits are bytes 2 to 5. At least one digit is needed, hence
    // the minimum of 4.
    if (n < 4 || p[0] != 'U' || p[1] != '+' || p[n - 1] != ']') return -1;
    return digits(2, n - 1, 16, 6);
  }
  if (n < 3 || p[0] != '#' || p[n - 1] != ';') return -1;  // "#" digits ";" or "#x" hex ";"
  if (p[1] == 'x' || p[1] == 'X') return digits(2, n - 1, 16, 6);
  return digits(1, n - 1, 10, 7);
}

void DecodeCharRefJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  int open = job->kind == 13 ? '[' : '&', close = job->kind == 13 ? ']' : ';';
  WjSeek(job->source, job->current);
  while (job->current < job->end) {
    // Looking for a closing delimiter moves the cursor ahead, so each round returns to
    // job->current, which counts only what has been consumed.
    WjSeek(job->source, job->current);
    int length = 0;
    int cp = WjGetCharLen(job->source, &length);
    if (cp < 0 || length <= 0) break;
    job->current += static_cast<uint32_t>(length);
    if (cp != open) {
      WjAppendCodePoint(job->output, static_cast<uint32_t>(cp));
    } else {
      // Up to the closing delimiter, at most 11 characters more; the end
      // of the text ends the reading, the end of the range does not.
      std::string body;
      bool closed = false;
      // The longest forms ReferenceValue accepts, such as "U+10FFFF]" or "#1114111;", have 9
      // characters, so the limit cuts off no valid reference and bounds the search after a stray
      // delimiter.
      for (int i = 0; i < 11; i++) {
        int l = 0;
        int d = WjGetCharLen(job->source, &l);
        if (d < 0) break;
        char bytes[5];
        Utf8EncodeZ(static_cast<uint32_t>(d), bytes);
        body += bytes;
        if (d == close) {
          closed = true;
          break;
        }
      }
      long value = closed ? ReferenceValue(body, job->kind) : -1;
      uint32_t v = value < 0 ? 0 : static_cast<uint32_t>(value);
      // A noncharacter such as U+FFFE still counts as a valid reference but is written as U+FFFD.
      // Zero and surrogates fail the next test instead and stay as text.
      if (value >= 0 && UniIsNonchar(v)) v = 0xFFFD;
      if (value >= 0 && v != 0 && UniIsScalar(v)) {
        WjAppendCodePoint(job->output, v);
        // An accepted body is pure ASCII, so its size equals the bytes it takes in the source.
        job->current += static_cast<uint32_t>(body.size());
      } else {
        // Only the delimiter is written and consumed; what follows is read again as ordinary text.
        // "&amp;" therefore comes out unchanged, and a real reference starting inside the rejected
        // body is still found.
        WjAppendCodePoint(job->output, static_cast<uint32_t>(open));
      }
    }
    if (WorkJobCheckpoint(w)) break;
  }
}

void RemoveToneChangeJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  WjSeek(job->source, job->current);
  while (WjPos(job->source) < job->end) {
    uint32_t at = WjPos(job->source);
    std::string line = ReadLine(job->source);
    if (line.empty()) break;
    // With the line at 100, 50 bytes long and the range ending at 120, 20 bytes remain. The loop
    // condition keeps at below job->end, so the subtraction cannot wrap.
    if (at + line.size() > job->end) line.resize(job->end - at);  // cut at the range's end
    std::string out;
    if (InPieces(line, RemoveToneChangeNotationX, &out) != KV_OK) {
      static int stop = 0;
      ReportWarning("Failure removing tone change notation (RemoveToneChangeNotationX)", &stop);
      return;
    }
    if (!out.empty() && WjAppendBytes(job->output, out.data(), static_cast<uint32_t>(out.size())) != KV_OK) {
      static int stop = 0;
      ReportWarning("Failure removing tone change notation (WjAppendStr)", &stop);
      return;
    }
    job->current = WjPos(job->source);
    if (WorkJobCheckpoint(w)) return;
  }
}

// At each position it looks a short way ahead. A syllable starting exactly there is replaced, and
// otherwise one character is copied and the search moves on by that character.
void PinyinToBopomofoJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  while (job->current < job->end) {
    WjSeek(job->source, job->current);
    char rest[30];
    int n = 0;
    // At most 29 bytes leave room for the terminator. Stopping at a newline keeps a syllable from
    // being matched across lines.
    while (n < 29) {
      int c = WjGetc(job->source);
      if (c < 0 || c == '\n') break;
      rest[n++] = static_cast<char>(c);
    }
    // Whole characters only.
    int k = n;
    while (k > 0 && (static_cast<unsigned char>(rest[k - 1]) & 0xC0) == 0x80) k--;
    // Drops a last character whose bytes are not all in hand. If the window ends in 0xC7, the lead
    // of a two-byte letter, need is 2 but one byte is present, so n shrinks by one.
    if (k > 0) {
      unsigned char lead = static_cast<unsigned char>(rest[k - 1]);
      int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (k - 1 + need > n) n = k - 1;
    }
    rest[n] = '\0';
    int position = 0, lengths[PINYIN_AROUND_MAX] = {};
    PinyinCode codes[PINYIN_AROUND_MAX] = {};
    int count = n > 0 ? PinyinSyllablesAround(rest, n, &position, lengths, codes) : 0;
    char bopomofo[PINYIN_BOPOMOFO_BUF];
    // A syllable found further on is left for the round that reaches it. A failed conversion falls
    // through to copying the character.
    if (count > 0 && position == 0 && lengths[0] > 0 && PinyinToBopomofo(bopomofo, codes[0]) == KV_OK) {
      WjAppendStr(job->output, bopomofo);
      job->current += static_cast<uint32_t>(lengths[0]);
    } else {
      WjSeek(job->source, job->current);
      int length = 0;
      int cp = WjGetCharLen(job->source, &length);
      if (cp < 0 || length <= 0) break;
      WjAppendCodePoint(job->output, static_cast<uint32_t>(cp));
      job->current += static_cast<uint32_t>(length);
    }
    if (WorkJobCheckpoint(w)) break;
  }
}

}  // namespace

KVStatus NormalizeJob(MtcJob *job, int mode) {
  NormalizeState s{mode, KV_OK};
  void *kept = job->state;
  // Points at a local variable, so the caller's own state must be put back before returning.
  job->state = &s;
  MtcRunJob(job, mode == ICU_NORMALIZE_NFC ? "Transforming to NFC..." : "Transforming to NFD...", NormalizeStep);
  job->state = kept;
  if (job->output) ShowInvalidateW(job->output);
  if (s.status != KV_OK) ReportNormalizeFailure();
  return s.status;
}

KVStatus NormalizeTextJob(Wenjian *source, Wenjian *output, int mode) {
  if (!source || !output) return KV_NOT_OK;
  MtcJob job{};
  job.source = source;
  job.output = output;
  // The job is zero-initialised, so it runs from position 0 to the end found here.
  job.end = WjSeekEndAll(source);
  return NormalizeJob(&job, mode);
}

void CompatibleCopy(MtcJob *job) {
  MtcRunJob(job, "Making compatible copy...", CompatibleCopyJob);
  ShowInvalidateW(job->output);
}

void PuaGuaCopy(MtcJob *job) {
  MtcRunJob(job, "Converting private-use gua to standard Unicode...", PuaGuaJob);
  WjModified(job->output, OPT_CLEAR);
  ShowInvalidateW(job->source);
  ShowInvalidateW(job->output);
}

void CharCoding(MtcJob *job) {
  const char *message = job->kind == 22   ? "Interleaving \xE5\xAD\x97[U+]..."
                        : job->kind == 16 ? "Encoding &#; (hexadecimal)..."
                        : job->kind == 17 ? "Encoding &#; (decimal)..."
                                          : "Encoding [U+]...";
  MtcRunJob(job, message, CharCodingJob);
  ShowInvalidateW(job->output);
}

void DecodeCharRefs(MtcJob *job) {
  MtcRunJob(job, job->kind == 13 ? "Decoding [U+]..." : "Decoding &#;...", DecodeCharRefJob);
  ShowInvalidateW(job->output);
}

void RemoveToneChange(MtcJob *job) {
  MtcRunJob(job, "Removing tone change notation...", RemoveToneChangeJob);
  ShowInvalidateW(job->output);
}

void PinyinToBopomofoCopy(MtcJob *job) {
  // Without the table nothing can be converted: say so rather than hand back
  // the pinyin as if it had been.
  FILE *table = PathOpenFile(PATH_TEXT, "bopomofo.kivaro", "rb", nullptr, 0);
  if (!table) {
    SorryFileNotFound("Text/bopomofo.kivaro");
    return;
  }
  // The file is opened only to learn that it exists; the handle is not used for converting.
  fclose(table);
  MtcRunJob(job, "Converting Pinyin to Bopomofo...", PinyinToBopomofoJob);
  ShowInvalidateW(job->output);
}

// Walks the range once with a single flag saying whether a word has begun. Only a word's first
// letter is raised; capitals already present are kept, and the output is appended in one go at the
// end.
void TitleCase(MtcJob *job) {
  bool inWord = false;
  std::string out;
  for (int c; (c = MtcNextChar(job)) != -1;) {
    char bytes[5];
    if (c >= 'a' && c <= 'z') {
      if (!inWord) c -= 32;
      inWord = true;
    } else if (c >= 'A' && c <= 'Z') {
      inWord = true;
    } else if (c == '<') {
      std::string rest = MtcTagText(job);
      size_t length = TagMatch(rest.c_str(), "");
      // A tag is copied as it stands and leaves inWord alone, so markup in the middle of a word
      // does not start a new one. MtcNextChar has already taken the '<', hence length - 1.
      if (length > 0) {
        out.append(rest, 0, length);
        job->current += static_cast<uint32_t>(length - 1);
        continue;
      }
      inWord = false;
    } else if (c == '\'' || c == 0x2019) {
      // an apostrophe stays inside its word
    } else {
      int tone = 0;
      int base = PinyinBaseLetter(c, &tone);
      if (base >= 'a' && base <= 'z') {
        if (!inWord) {
          // Looks up the capital with the same tone mark. If there is none, the letter stays as it
          // was but still opens the word.
          int upper = PinyinToneLetter(base - 32, tone);
          if (upper > 0) c = upper;
        }
        inWord = true;
      } else if (base >= 'A' && base <= 'Z') {
        inWord = true;
      } else {
        inWord = false;
      }
    }
    Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
    out += bytes;
  }
  Append(job->output, out);
  ShowInvalidateW(job->output);
}

// A small state machine: text outside stacks and the characters part are kept, and the pinyin part
// is dropped, so "{字|zì} {典|diǎn}" becomes "字典".
void FlattenStacks(MtcJob *job) {
  enum { OUTSIDE, CHARACTERS, PINYIN } part = OUTSIDE;
  bool afterHanzi = false;
  std::string out;
  auto hanziLike = [](int c) { return UniIsHanzi(static_cast<uint32_t>(c)) || c == 0x3001 || c == 0x3002 || c == 0x2026; };
  for (int c; (c = MtcNextChar(job)) != -1;) {
    char bytes[5];
    if (c == '{') {
      // A brace that opens no stack falls through and is written like any other character.
      if (MtcStackAtCurrent(job)) {
        part = CHARACTERS;
        continue;
      }
    } else if (c == '|') {
      part = PINYIN;
      continue;
    } else if (c == '}') {
      part = OUTSIDE;
      continue;
    } else if (c == ' ') {
      // afterHanzi stays set here, so a whole run of spaces after a hanzi disappears, not just the
      // first.
      if (part == PINYIN || afterHanzi) continue;
      afterHanzi = false;
      out += ' ';
      continue;
    }
    // Comes before afterHanzi is updated, so the flag keeps describing the last character written
    // and a space after a stack is judged by its hanzi.
    if (part == PINYIN) continue;
    afterHanzi = hanziLike(c);
    Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
    out += bytes;
  }
  Append(job->output, out);
  ShowInvalidateW(job->output);
}

void ConvertJiantiToFantiInBandNotation(MtcJob *job) {
  int kind = 0;
  if (CZYKindFromFirstLine(job->source, &kind) != KV_OK) {
    static int stop = 0;
    ReportWarning("Missing dictionary name, assuming cidian.", &stop);
    kind = 0;
  }
  int side = kind == 2 ? BAND_SIDE_EC : BAND_SIDE_CE;
  // Two scratch texts serve every line, cleared before each use and freed once after the loop.
  Wenjian *content = WjNew(), *converted = WjNew();
  if (!content || !converted) {
    static int stop = 0;
    ReportWarning("Out of memory in ConvertJiantiToFantiInBandNotation.", &stop);
    if (content) WjFree(content);
    if (converted) WjFree(converted);
    return;
  }
  WjSeek(job->source, job->start);
  char line[3000];
  while (WjPos(job->source) < job->end) {
    uint32_t got = WjGetLineNoNewline(job->source, line, sizeof line);
    // An empty line also gives 0 bytes, so only the position tells the end of the text; empty
    // lines are kept.
    if (got == 0 && WjPos(job->source) >= WjLength(job->source)) break;
    bool done = false;
    if (line[0] != '.') {
      char buffer[3000];
      // Parsing gets its own copy, leaving line intact for the fallback below. The extra byte is
      // the terminator.
      memcpy(buffer, line, got + 1);
      Band band;
      BandInit(&band, buffer, sizeof buffer);
      if (BandParseLine(&band, side, side == BAND_SIDE_EC, 1) == KV_OK && band.content) {
        bool wanted = side == BAND_SIDE_CE ? (band.code == B_HZ || band.code == B_MW)
                                           : (band.code == B_DF || band.code == B_EN || band.code == B_PSX ||
                                              band.code == B_HZ);
        if (wanted) {
          WjClear(content);
          WjClear(converted);
          WjAppendStr(content, band.content);
          MtcJob inner{};
          inner.source = content;
          inner.output = converted;
          inner.end = WjSeekEndAll(content);
          ConvertSimpleFullJob(&inner, 0, 0, &band);
          std::string text;
          WjSeek(converted, 0);
          for (int b; (b = WjGetc(converted)) >= 0;) text += static_cast<char>(b);
          // The band only borrows text's bytes, so text must stay alive until MakeBand has rebuilt
          // the line.
          band.content = text.data();
          if (MakeBand(&band, side) == KV_OK) {
            WjAppendStr(job->output, band.line);
            WjAppendStr(job->output, "\n");
            done = true;
          }
        }
      }
    }
    // Lines starting with a dot, unparsed lines, bands of other kinds and bands that could not be
    // rebuilt are all copied unchanged.
    if (!done) {
      WjAppendBytes(job->output, line, got);
      WjAppendStr(job->output, "\n");
    }
    job->current = WjPos(job->source);
  }
  WjFree(content);
  WjFree(converted);
  ShowInvalidateW(job->output);
}
