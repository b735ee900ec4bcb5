// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_pinyintone.h"

// Converts pinyin between tone digits and tone marks, in strings and in copy jobs, and writes
// characters as TeX. Digits to marks is a byte stream: ToneDigitState holds recent bytes until a
// digit can mark them, so it must be finished to get the rest out. Marks to digits works on
// decoded characters: MarksWriter holds each tone until the syllable's end is found, then writes
// the digit, which in TeX may move back. The jobs at the end feed lines through these same
// functions. The define must stand before pcre2.h, which needs the code unit width.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "core/ch_icu_lib.h"
#include "core/ch_utf8.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

// ---- digits to marks -------------------------------------------------------------------------

// The held bytes are written out once they pass this many, in a piece of
// kPieceBytes (shortened to a character start, never below kPieceMinBytes).
constexpr size_t kHeldMaxBytes = 75;
constexpr size_t kPieceBytes = 50, kPieceMinBytes = 25;
// Counts bytes without the terminating zero, so buffers handed over with this capacity are one
// byte longer.
constexpr int kToneRoom = 100;  // PinyinApplyToneDigit's capacity

// The test for zero is needed because strchr also finds the terminating zero of its string. The
// letter v counts as a vowel here, since it stands for ü.
bool IsAsciiVowel(int c) { return c && strchr("aeiouvAEIOUV", c) != nullptr; }

}  // namespace

// Works byte by byte and keeps everything undecided in the state, so a syllable and its digit may
// arrive in different calls. Output appears only when a digit is applied or the buffer grows too
// long; ToneDigitsFinish must follow the last call.
void ToneDigitsFeed(ToneDigitState *s, const char *bytes, size_t length, std::string *out) {
  for (size_t i = 0; i < length; i++) {
    char b = bytes[i];
    // The flag lasts for one byte: it is read and cleared here, and set again only when a digit
    // has just become a mark.
    int afterTone = s->afterTone;
    s->afterTone = 0;
    // A syllable starting with a, e or o right after a marked one needs an apostrophe to stay
    // separate: "xi1an1" gives "xī", then holds "'an", and ends as "xī'ān".
    if (afterTone && b && strchr("aeoAEO", b)) s->buffer += '\'';
    // A digit that cannot be applied to the held text is not lost: it falls through and is stored
    // like other bytes, so "1" with nothing before it stays "1".
    if (b >= '1' && b <= '4' && !s->buffer.empty() && s->buffer.size() < kToneRoom) {
      // The digit is tried on a copy, so the held bytes are unchanged if it does not fit. The
      // extra byte is for the terminating zero.
      char text[kToneRoom + 1];
      int len = static_cast<int>(s->buffer.size());
      memcpy(text, s->buffer.data(), s->buffer.size());
      text[len] = 0;
      int caret = len;
      if (PinyinApplyToneDigit(b - '0', text, &caret, len, kToneRoom) == KV_OK) {
        out->append(text);
        s->buffer.clear();
        // The buffer is now empty, so a further digit directly after this one has nothing to mark
        // and is kept as text.
        s->afterTone = 1;
        continue;
      }
    }
    // Only the digit is dropped; the syllable stays held. "ma5" becomes "ma", while a 0 or 5 after
    // other bytes, such as a space or another digit, is kept.
    if ((b == '0' || b == '5') && !s->buffer.empty()) {
      // Held text is UTF-8, so only its last byte is compared: ü is C3 BC and Ü is C3 9C.
      char last = s->buffer.back();
      // A neutral tone digit after a syllable is dropped; "ü" ends in 0xBC.
      if (IsAsciiVowel(last) || last == 'n' || last == 'N' || last == 'g' || last == 'G' || last == '\xBC' ||
          last == '\x9C')
        continue;
    }
    s->buffer += b;
    // With plain ASCII this happens at 76 bytes: 50 are written and 26 stay held. The part kept
    // must remain longer than any syllable, six letters at most, or a digit coming next would miss
    // the start of its syllable.
    if (s->buffer.size() > kHeldMaxBytes) {
      size_t cut = kPieceBytes;
      while (cut > kPieceMinBytes && (static_cast<unsigned char>(s->buffer[cut]) & 0xC0) == 0x80) cut--;
      out->append(s->buffer, 0, cut);
      s->buffer.erase(0, cut);
    }
  }
}

// Writes what is still waiting for a digit and leaves the state empty, ready for another text.
void ToneDigitsFinish(ToneDigitState *s, std::string *out) {
  out->append(s->buffer);
  s->buffer.clear();
  s->afterTone = 0;
}

// For a text that is complete in one string: one feed and one finish with a state of its own, so
// nothing carries over between calls.
std::string ToneDigitsToMarksText(const std::string &text) {
  ToneDigitState state;
  std::string out;
  ToneDigitsFeed(&state, text.data(), text.size(), &out);
  ToneDigitsFinish(&state, &out);
  return out;
}

// ---- TeX ------------------------------------------------------------------------------------

namespace {

// Used for two tables: in one tex is the complete replacement, in the other only the accent
// command's character, to which the backslash and braces are added later.
struct TexName {
  uint32_t cp;
  const char *tex;
};

// Letters and signs whose TeX form is not an accent over a base letter.
constexpr TexName kTexNames[] = {
    {0x00A0, "~"},
    {0x00A1, "!`"},
    {0x00A2, "\\textcent{}"},
    {0x00A3, "\\pounds{}"},
    {0x00A5, "\\textyen{}"},
    {0x00A7, "\\S{}"},
    {0x00A9, "\\copyright{}"},
    {0x00AA, "\\textordfeminine{}"},
    {0x00AB, "\\guillemotleft{}"},
    {0x00AC, "$\\neg$"},
    {0x00AD, "\\-"},
    {0x00AE, "\\textregistered{}"},
    {0x00B0, "\\textdegree{}"},
    {0x00B1, "$\\pm$"},
    {0x00B2, "$^2$"},
    {0x00B3, "$^3$"},
    {0x00B5, "$\\PYdeactivate\\mu\\PYactivate$"},
    {0x00B6, "\\P{}"},
    {0x00B7, "\\textperiodcentered{}"},
    {0x00B9, "$^1$"},
    {0x00BA, "\\textordmasculine{}"},
    {0x00BB, "\\guillemotright{}"},
    {0x00BC, "$\\frac14$"},
    {0x00BD, "$\\frac12$"},
    {0x00BE, "$\\frac34$"},
    {0x00BF, "?`"},
    {0x00C5, "\\AA{}"},
    {0x00C6, "\\AE{}"},
    {0x00D0, "\\DH{}"},
    {0x00D7, "$\\times$"},
    {0x00D8, "\\O{}"},
    {0x00DE, "\\TH{}"},
    {0x00DF, "\\ss{}"},
    {0x00E5, "\\aa{}"},
    {0x00E6, "\\ae{}"},
    {0x00F0, "\\textipa{D}"},
    {0x00F7, "$\\div$"},
    {0x00F8, "\\o{}"},
    {0x00FE, "\\th{}"},
    {0x0110, "\\DJ{}"},
    {0x0111, "\\dj{}"},
    {0x0126, "H"},
    {0x0127, "\\textcrh{}"},
    {0x0131, "\\i{}"},
    {0x0132, "\\IJ{}"},
    {0x0133, "\\ij{}"},
    {0x0138, "\\textipa{\\textkra}"},
    {0x013F, "L\\textperiodcentered{}"},
    {0x0140, "l\\textperiodcentered{}"},
    {0x0141, "\\L{}"},
    {0x0142, "\\l{}"},
    {0x0149, "'n"},
    {0x014A, "\\NG{}"},
    {0x014B, "\\textipa{N}"},
    {0x0152, "\\OE{}"},
    {0x0153, "\\oe{}"},
    {0x017F, "s"},
    // IPA letters
    {0x0250, "\\textipa{5}"},
    {0x0251, "\\textipa{A}"},
    {0x0254, "\\textipa{O}"},
    {0x0255, "\\textipa{C}"},
    {0x0259, "\\textipa{@}"},
    {0x025B, "\\textipa{E}"},
    {0x0261, "g"},
    {0x0264, "\\textipa{7}"},
    {0x0268, "\\textipa{1}"},
    {0x026A, "\\textipa{I}"},
    {0x0272, "\\textipa{\\textltailn}"},
    {0x0279, "\\textipa{\\*r}"},
    {0x0282, "\\textipa{\\:s}"},
    {0x0283, "\\textipa{S}"},
    {0x0289, "\\textipa{0}"},
    {0x028A, "\\textipa{U}"},
    {0x028C, "\\textipa{2}"},
    {0x0290, "\\textipa{\\:z}"},
    {0x0291, "\\textipa{\\textctz}"},
    {0x0292, "\\textipa{Z}"},
    {0x0294, "\\textipa{P}"},
    // Greek: math mode; the names that read as pinyin syllables are
    // shielded from the pinyin package's active letters.
    {0x0393, "$\\Gamma$"},
    {0x0394, "$\\Delta$"},
    {0x0398, "$\\Theta$"},
    {0x039B, "$\\Lambda$"},
    {0x039E, "$\\PYdeactivate\\Xi\\PYactivate$"},
    {0x03A0, "$\\PYdeactivate\\Pi\\PYactivate$"},
    {0x03A3, "$\\Sigma$"},
    {0x03A5, "$\\Upsilon$"},
    {0x03A6, "$\\Phi$"},
    {0x03A8, "$\\Psi$"},
    {0x03A9, "$\\Omega$"},
    {0x03B1, "$\\alpha$"},
    {0x03B2, "$\\beta$"},
    {0x03B3, "$\\gamma$"},
    {0x03B4, "$\\delta$"},
    {0x03B5, "$\\epsilon$"},
    {0x03B6, "$\\zeta$"},
    {0x03B7, "$\\eta$"},
    {0x03B8, "$\\theta$"},
    {0x03B9, "$\\iota$"},
    {0x03BA, "$\\kappa$"},
    {0x03BB, "$\\lambda$"},
    {0x03BC, "$\\PYdeactivate\\mu\\PYactivate$"},
    {0x03BD, "$\\PYdeactivate\\nu\\PYactivate$"},
    {0x03BE, "$\\PYdeactivate\\xi\\PYactivate$"},
    {0x03BF, "o"},
    {0x03C0, "$\\PYdeactivate\\pi\\PYactivate$"},
    {0x03C1, "$\\rho$"},
    {0x03C2, "$\\varsigma$"},
    {0x03C3, "$\\sigma$"},
    {0x03C4, "$\\tau$"},
    {0x03C5, "$\\upsilon$"},
    {0x03C6, "$\\phi$"},
    {0x03C7, "$\\PYdeactivate\\chi\\PYactivate$"},
    {0x03C8, "$\\psi$"},
    {0x03C9, "$\\omega$"},
};

// TeX accent commands by the combining mark NFD gives.
constexpr TexName kTexAccents[] = {
    {0x0300, "`"}, {0x0301, "'"}, {0x0302, "^"}, {0x0303, "~"}, {0x0304, "="}, {0x0306, "u"}, {0x0307, "."},
    {0x0308, "\""}, {0x030A, "r"}, {0x030B, "H"}, {0x030C, "v"}, {0x0327, "c"}, {0x0328, "k"},
};

// A linear search that answers null when the code point is not in the table; callers take null as
// a sign to try another form.
const char *Lookup(const TexName *table, size_t count, uint32_t cp) {
  for (size_t i = 0; i < count; i++)
    if (table[i].cp == cp) return table[i].tex;
  return nullptr;
}

// An accented Latin letter as "\'{C}": its canonical decomposition is one
// ASCII letter and one mark with a TeX accent.
bool AppendAccented(std::string *out, uint32_t cp) {
  // Limits the attempt to the accented Latin blocks, so other characters skip the ICU calls.
  if (cp < 0xC0 || cp > 0x24F) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *nfd = kvicu::unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return false;
  UChar parts[4];
  // The raw decomposition goes one step only. For é it gives e and U+0301, written \'{e}; for ǖ it
  // gives ü and a macron, whose first part is not ASCII, so it is refused. A character without a
  // decomposition gives a negative count, which the test for 2 also refuses.
  int32_t n = kvicu::unorm2_getRawDecomposition(nfd, static_cast<UChar32>(cp), parts, 4, &status);
  if (U_FAILURE(status) || n != 2 || parts[0] >= 0x80) return false;
  const char *accent = Lookup(kTexAccents, std::size(kTexAccents), parts[1]);
  if (!accent) return false;
  out->append("\\").append(accent).append("{").append(1, static_cast<char>(parts[0])).append("}");
  return true;
}

}  // namespace

// Sets a lowered comma in a box of no width and then the letter, so both share one place and the
// line's spacing does not change. The kern shifts the comma by letter: 1.5ex for T, 1.2ex for S,
// 0.8ex for others.
void TexCommaBelow(std::string *out, int letter) {
  const char *kern = letter == 'T' ? "1.5" : letter == 'S' ? "1.2" : "0.8";
  out->append("\\makebox[0pt]{\\raisebox{-0.3ex}[0pt][0pt]{\\kern ");
  out->append(kern).append("ex ,}}").append(1, static_cast<char>(letter));
}

// Tries the forms in order: comma below, fixed name, accent command, and last the character itself
// in UTF-8. The order matters for letters such as Å, which is in the name table but could also be
// written as an accent over A.
void TexAppendCodePoint(std::string *out, uint32_t cp) {
  if (cp >= 0x218 && cp <= 0x21B) {
    // Indexed by the offset from U+0218: Ș, ș, Ț, ț, so U+021A gives index 2, the capital T.
    static const char letters[] = "SsTt";
    TexCommaBelow(out, letters[cp - 0x218]);
    return;
  }
  if (const char *tex = Lookup(kTexNames, std::size(kTexNames), cp)) {
    out->append(tex);
    return;
  }
  if (AppendAccented(out, cp)) return;
  char bytes[5];
  int n = Utf8Encode(cp, bytes);
  if (n > 0) out->append(bytes, static_cast<size_t>(n));
}

// ---- where a TeX tone digit goes ------------------------------------------------------------------

namespace {

// Compiled at the first use and kept from then on. It stays null if compiling fails, which
// AreWholeSyllables allows for.
pcre2_code *syllablesPattern = nullptr;
std::once_flag syllablesOnce;

// One expression of every pinyin syllable (ü as v), longest first so that
// an alternative never stops short: letters that are whole syllables match
// it from end to end.
void CompileSyllables() {
  // A set, because different codes may be spelled with the same letters and each spelling is
  // needed once in the expression.
  std::set<std::string> all;
  for (int first = 1; first <= 26; first++)
    for (int group = 0; group < 4; group++)
      for (int final = 0; final <= PINYIN_FINAL_COUNT; final++) {
        // Builds each candidate code from its fields: the first letter from bit 10, the group from
        // bit 8, the final from bit 3 and the tone in the low bits. Most combinations need not
        // exist, so validity is checked before the letters are asked for.
        PinyinCode code = static_cast<PinyinCode>((first << 10) | (group << 8) | (final << 3) | PINYIN_NO_TONE);
        if (!PinyinIsValidSyllable(code)) continue;
        char letters[PINYIN_SYLLABLE_BUF];
        if (PinyinSyllableLetters(letters, code) > 0) all.insert(letters);
      }
  std::vector<std::string> sorted(all.begin(), all.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  // The anchors at both ends make the expression accept only a run made up entirely of syllables:
  // "nihao" matches, "nihaot" does not.
  std::string pattern = "^(?:";
  for (size_t i = 0; i < sorted.size(); i++) pattern += (i ? "|" : "") + sorted[i];
  pattern += ")+$";
  int error = 0;
  PCRE2_SIZE offset = 0;
  syllablesPattern = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(),
                                   PCRE2_CASELESS, &error, &offset, nullptr);
}

// Tells whether the letters divide into syllables with nothing left over, in either case. When the
// expression or the match data cannot be had it answers true, and the caller, which asks first
// about the digit's present place, then leaves the digit there.
bool AreWholeSyllables(const std::string &letters) {
  // Makes the compiling happen once even if several threads arrive together; the match data is
  // created for each call and so is not shared.
  std::call_once(syllablesOnce, CompileSyllables);
  if (!syllablesPattern) return true;  // never move digits without the expression
  pcre2_match_data *match = pcre2_match_data_create_from_pattern(syllablesPattern, nullptr);
  if (!match) return true;
  int rc = pcre2_match(syllablesPattern, reinterpret_cast<PCRE2_SPTR>(letters.data()), letters.size(), 0, 0,
                       match, nullptr);
  pcre2_match_data_free(match);
  return rc >= 0;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Takes the index of a digit already in out and moves it back over letters that belong to no
// syllable. For "mau2" it tests "mau", which fails, then "ma", which fits, and the result is
// "ma2u". Without tex, or with an index past the end, nothing happens.
void PinyinTexToneDigitPlace(int tex, std::string *out, size_t digit) {
  if (!tex || !out || digit >= out->size()) return;
  size_t start = digit;
  while (start > 0 && IsAsciiLetter((*out)[start - 1])) start--;
  // The nearest place back where the letters before are whole syllables;
  // a digit that finds none stays where it was written.
  for (size_t at = digit; at > start; at--) {
    if (!AreWholeSyllables(out->substr(start, at - start))) continue;
    char d = (*out)[digit];
    // Erasing first is correct because the new place is never after the old one, so its index is
    // still valid.
    out->erase(digit, 1);
    out->insert(at, 1, d);
    return;
  }
}

// ---- marks to digits ----------------------------------------------------------------------------

namespace {

// Bytes that are not UTF-8 travel through as these values.
constexpr uint32_t kRawByte = 0x110000;

// Gives one value per character and, beside it, the byte offset where each began. An undecodable
// byte becomes one value of its own and advances by one, so the loop always moves on.
std::vector<uint32_t> Decode(const std::string &text, std::vector<size_t> *offsets) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < text.size();) {
    int length = 0;
    int cp = Utf8Decode(text.c_str() + i, &length);
    offsets->push_back(i);
    if (cp < 0 || length <= 0) {
      cps.push_back(kRawByte + static_cast<unsigned char>(text[i]));
      i++;
    } else {
      cps.push_back(static_cast<uint32_t>(cp));
      i += static_cast<size_t>(length);
    }
  }
  // One offset more than there are values, so a reader that has gone through all of them can still
  // look up where it stopped.
  offsets->push_back(text.size());
  return cps;
}

// Here v is not a vowel, unlike in IsAsciiVowel, while ü and Ü are.
bool IsVowelLetter(uint32_t c) {
  return c < 0x80 ? IsAsciiVowel(static_cast<int>(c)) && c != 'v' && c != 'V' : c == 0xFC || c == 0xDC;
}

bool IsToneLetter(uint32_t c) {
  int tone = 0;
  return PinyinBaseLetter(static_cast<int>(c), &tone) && tone >= 1 && tone <= 4;
}

// Latin-1 letters that keep-Latin-1 leaves alone: ü and the acute and grave
// vowels.
bool IsKeptLatin1(uint32_t c) {
  if (c == 0xFC || c == 0xDC) return true;
  int tone = 0;
  return c <= 0xFF && PinyinBaseLetter(static_cast<int>(c), &tone) && (tone == 2 || tone == 4);
}

// Covers ASCII and the Latin letters from U+00C0 to U+024F, leaving out × and ÷, which lie among
// them.
bool IsLetter(uint32_t c) {
  return (c < 0x80 && IsAsciiLetter(static_cast<char>(c))) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// Delays a tone digit: Hold remembers the tone when its vowel is written, more letters of the
// syllable follow through Char, and Flush writes the digit after them. At most one tone is held,
// so Flush must come before the next Hold.
class MarksWriter {
 public:
  MarksWriter(int tex, std::string *out) : tex_(tex), out_(out) {}
  void Char(uint32_t c) {
    // Undoes what Decode did with an undecodable byte, so it comes out unchanged, in TeX too.
    if (c >= kRawByte) out_->push_back(static_cast<char>(c - kRawByte));
    else if (c < 0x80) out_->push_back(static_cast<char>(c));
    else if (tex_) TexAppendCodePoint(out_, c);
    else {
      char bytes[5];
      int n = Utf8Encode(c, bytes);
      if (n > 0) out_->append(bytes, static_cast<size_t>(n));
    }
  }
  void Hold(int tone) { held_ = tone; }
  int Held() const { return held_; }
  void Flush() {
    if (!held_) return;
    out_->push_back(static_cast<char>('0' + held_));
    held_ = 0;
    // The digit has to be in the output already, as the last byte, because the placing works on
    // the finished letters before it.
    PinyinTexToneDigitPlace(tex_, out_, out_->size() - 1);
  }

 private:
  int tex_;
  std::string *out_;
  int held_ = 0;
};

}  // namespace

// Removes each tone mark and writes its digit where the syllable ends: "mǐnzú" holds 3 after i,
// takes n because z follows, writes "min3", and ends as "min3zu2". With stops not null, it ends
// early at one of those characters or at one from U+2000 up; used then receives the byte offset of
// that character, otherwise the text's length.
std::string ToneMarksToDigitsText(const std::string &text, const char *stops, int tex, int keepLatin1,
                                  size_t *used) {
  std::vector<size_t> offsets;
  std::vector<uint32_t> in = Decode(text, &offsets);
  std::string out;
  MarksWriter w(tex, &out);
  size_t n = in.size(), i = 0;
  // Answers 0 past the end, which is neither vowel nor mark, so the code can look ahead without
  // checking the length.
  auto at = [&](size_t k) -> uint32_t { return k < n ? in[k] : 0; };
  // Decides whether a following consonant opens a new syllable. It looks at input the loop has not
  // yet composed, so a letter followed by a separate combining mark must be recognised too.
  auto vowelOrToneAt = [&](size_t k) {
    uint32_t c = at(k);
    return IsVowelLetter(c) || IsToneLetter(c) || ((c == 'u' || c == 'U') && at(k + 1) == 0x308) ||
           (c < 0x80 && IsAsciiVowel(static_cast<int>(c)) && PinyinToneOfMark(static_cast<int>(at(k + 1))));
  };
  for (; i < n; i++) {
    uint32_t c = in[i];
    if (stops && (c > 0x1FFF && c < kRawByte)) break;
    // Zero is excluded because strchr would find it at the end of every list and stop there.
    if (stops && c && c < 0x100 && strchr(stops, static_cast<int>(c))) break;
    // These two marks below a letter are dropped, and the next line takes the dot off letters that
    // carry it in one code point.
    if (c == 0x320 || c == 0x323) continue;
    if (int base = UniRemoveDotBelow(c); base > 0) c = static_cast<uint32_t>(base);
    // Joins u and a combining diaeresis into one ü before tones are looked for, so a tone mark
    // after the pair is found as its next character.
    if ((c == 'u' || c == 'U') && at(i + 1) == 0x308) {
      c = c == 'u' ? 0xFC : 0xDC;
      i++;
    }
    int tone = 0;
    int base = c < kRawByte ? PinyinBaseLetter(static_cast<int>(c), &tone) : 0;
    if (tone < 1 || tone > 4) {
      tone = 0;
      // No tone within the letter itself: a combining tone mark after an ASCII letter or ü is
      // taken instead and skipped, so "a" with U+0301 counts the same as "á".
      int mark = PinyinToneOfMark(static_cast<int>(at(i + 1)));
      if (mark && (IsAsciiLetter(static_cast<char>(c < 0x80 ? c : 0)) || c == 0xFC || c == 0xDC)) {
        base = c == 0xFC ? 'v' : c == 0xDC ? 'V' : static_cast<int>(c);
        tone = mark;
        i++;
      }
    }
    if (tone && !(keepLatin1 && IsKeptLatin1(c))) {
      // A new toned letter means the syllable before it is over, so its digit must be written
      // before this letter.
      w.Flush();
      // A toned ü is written as ü, or as v in TeX, the pinyin package's ü.
      if (base == 'v' || base == 'V') w.Char(tex ? static_cast<uint32_t>(base) : base == 'v' ? 0xFCu : 0xDCu);
      else w.Char(static_cast<uint32_t>(base));
      w.Hold(tone);
      continue;
    }
    // Without a tone waiting there is no syllable end to find, and the character passes straight
    // through.
    if (!w.Held()) {
      w.Char(c);
      continue;
    }
    if (tone) {  // a kept Latin-1 letter starts a syllable of its own
      w.Flush();
      w.Char(c);
      continue;
    }
    // Vowels after the toned one still belong to its syllable: in "hǎo" the 3 waits until after
    // the o, giving "hao3".
    if (IsVowelLetter(c)) {
      w.Char(c);
      continue;
    }
    if (c == 'n' || c == 'N') {
      uint32_t next = at(i + 1);
      if (next == 'g' || next == 'G') {
        // "fāng" at the end of a word gives "fang1", but in "fāngan" a vowel follows the g, so the
        // result is "fan1gan".
        if (!vowelOrToneAt(i + 2)) {  // -ng ends this syllable
          w.Char(c);
          w.Char(next);
          i++;
          w.Flush();
        } else {  // n ends it, g starts the next
          w.Char(c);
          w.Flush();
        }
      } else if (vowelOrToneAt(i + 1)) {  // n starts the next syllable
        w.Flush();
        w.Char(c);
      } else {
        w.Char(c);
        w.Flush();
      }
      continue;
    }
    // Only an e that begins its word can form the syllable er with this r: "érzi" gives "er2zi",
    // but "èrén" gives "e4ren2" because a vowel follows. Elsewhere the r comes after the digit, as
    // in "huār", which gives "hua1r".
    if ((c == 'r' || c == 'R') && i >= 1 && (in[i - 1] == 'e' || in[i - 1] == 'E' || IsToneLetter(in[i - 1])) &&
        (i < 2 || !IsLetter(in[i - 2]))) {
      int eTone = 0;
      int eBase = PinyinBaseLetter(static_cast<int>(in[i - 1]), &eTone);
      if (in[i - 1] == 'e' || in[i - 1] == 'E' || eBase == 'e' || eBase == 'E') {
        if (vowelOrToneAt(i + 1)) {
          w.Flush();
          w.Char(c);
        } else {
          w.Char(c);
          w.Flush();
        }
        continue;
      }
    }
    // Anything else, such as another consonant, a space or an apostrophe, ends the syllable, so
    // the digit goes before it.
    w.Flush();
    w.Char(c);
  }
  // The text or the stop may come directly after a syllable, whose tone is then still held.
  w.Flush();
  if (used) *used = offsets[i];
  return out;
}

// ---- the job bodies ---------------------------------------------------------------------------------

namespace {

struct MarksOptions {
  const char *stops;
  int tex, keepLatin1;
};

// The bytes of the source from the cursor to the next line end (included)
// or the job's end.
std::string ReadLine(Wenjian *source, uint32_t end) {
  std::string line;
  while (WjPos(source) < end) {
    int c = WjGetc(source);
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line;
}

// A job without an output still runs through its text; the result is simply not written.
void AppendOut(MtcJob *job, const std::string &text) {
  if (job->output && !text.empty()) WjAppendBytes(job->output, text.data(), static_cast<uint32_t>(text.size()));
}

// One state serves all the lines, so bytes held at a line end are written with a later line. The
// held rest is written after the loop, also when the checkpoint ends it early, so everything read
// reaches the output.
void DigitsToMarksJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  ToneDigitState state;
  std::string out;
  WjSeek(job->source, job->current);
  while (WjPos(job->source) < job->end) {
    std::string line = ReadLine(job->source, job->end);
    if (line.empty()) break;
    ToneDigitsFeed(&state, line.data(), line.size(), &out);
    AppendOut(job, out);
    out.clear();
    job->current = WjPos(job->source);
    if (WorkJobCheckpoint(w)) break;
  }
  ToneDigitsFinish(&state, &out);
  AppendOut(job, out);
}

// Each line is converted on its own, so a tone never waits past a line end. The job's position
// advances by the bytes used, not the bytes read, and so rests exactly on a stop character when
// one is met.
void MarksToDigitsJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  const MarksOptions *o = static_cast<const MarksOptions *>(job->state);
  WjSeek(job->source, job->current);
  while (WjPos(job->source) < job->end) {
    uint32_t start = WjPos(job->source);
    std::string line = ReadLine(job->source, job->end);
    if (line.empty()) break;
    size_t used = 0;
    AppendOut(job, ToneMarksToDigitsText(line, o->stops, o->tex, o->keepLatin1, &used));
    job->current = start + static_cast<uint32_t>(used);
    if (used < line.size()) break;  // a stop character
    if (WorkJobCheckpoint(w)) break;
  }
}

}  // namespace

void PinyinDigitsToMarks(MtcJob *job) {
  if (!job || !job->source) return;
  MtcRunJob(job, "Changing 1-4 to tone marks...", DigitsToMarksJob);
  if (job->output) ShowInvalidateW(job->output);
}

void PinyinMarksToDigits(MtcJob *job, const char *stops, int tex, int keepLatin1) {
  if (!job || !job->source) return;
  // The options live on this function's stack and are lent to the job through its state pointer,
  // so the run must be over before this returns. The caller's pointer is put back afterwards.
  MarksOptions options{stops, tex, keepLatin1};
  void *kept = job->state;
  job->state = &options;
  MtcRunJob(job, "Changing tone marks to 1-4...", MarksToDigitsJob);
  job->state = kept;
  if (job->output) ShowInvalidateW(job->output);
}
