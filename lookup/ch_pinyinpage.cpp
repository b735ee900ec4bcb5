// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_pinyinpage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "dict/ch_dict.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_textfile.h"
#include "dict/ch_zientry.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_uucmd.h"

namespace {

// Tone marks of bopomofo by pinyin tone (0 neutral, 7 none given).
const char *BopomofoToneMark(int tone) {
  // The first tone falls to the default and gets no mark, while neutral and unspecified tones
  // share the dot.
  switch (tone) {
    case 0: case 7: return "\xCB\x99";  // ˙
    case 2: return "\xCB\x8A";          // ˊ
    case 3: return "\xCB\x87";          // ˇ
    case 4: return "\xCB\x8B";          // ˋ
    default: return "";
  }
}

constexpr int kBopomofoLettersMax = 12;  // bytes of letters copied

}  // namespace

// Looks the toneless letters up in a text file of "letters=bopomofo" lines, read anew on each
// call; the first match wins. out must hold PINYIN_BOPOMOFO_BUF bytes. It is emptied first, so it
// is an empty string whenever KV_NOT_OK is returned.
KVStatus PinyinToBopomofo(char *out, uint16_t syllable) {
  if (!out) return KV_ERR_PARAM;
  out[0] = 0;
  char letters[PINYIN_SYLLABLE_BUF];
  if (PinyinSyllableLetters(letters, syllable) <= 0) return KV_NOT_OK;
  std::string text;
  if (TextFileRead(PATH_TEXT, "bopomofo.kivaro", &text) != KV_OK) return KV_NOT_OK;
  // The "=" belongs to the prefix so that only the whole syllable matches: "ba=" does not match a
  // line beginning "bao=".
  std::string prefix = std::string(letters) + "=";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The last line may lack its line end.
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) {
      // Only non-ASCII bytes are copied, which drops blanks and a carriage return. Bopomofo
      // letters take three bytes each in UTF-8, so the limit of 12 allows four and does not cut
      // one in half.
      size_t n = 0;
      for (size_t i = at + prefix.size(); i < end && n < kBopomofoLettersMax; i++)
        if (static_cast<unsigned char>(text[i]) >= 0x80) out[n++] = text[i];
      out[n] = 0;
      StrLCat(out, BopomofoToneMark(PinyinTone(syllable)), PINYIN_BOPOMOFO_BUF);
      return KV_OK;
    }
    at = end + 1;
  }
  return KV_NOT_OK;
}

// Builds the page for the syllable in argument 1: heading, links to word and character lists, and
// the four tones. An invalid syllable still yields a page with a notice and KV_OK; KV_ERR_PARAM is
// kept for a missing document or argument.
KVStatus PinyinFillSyllablePage(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  Uses *uses = WjUses(text);
  const char *arg = UUArg(uses, 1);
  if (!arg || !*arg) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  int length = 0;
  PinyinCode code = PinyinParseSyllableLen(arg, &length);
  char spelled[PINYIN_SYLLABLE_BUF];
  if (!PinyinIsValidSyllable(code) || PinyinSyllableToText(spelled, code) != KV_OK) {
    WjAppendStr(text, "\nInvalid Pinyin\n");
    WjSetTitle(text, arg);
    return KV_OK;
  }
  WjTitlePrintF(text, "%s (P\xC4\xABny\xC4\xABn)", spelled);
  WjPrintF('a', text, "%s (Mandarin syllable in P\xC4\xABny\xC4\xABn Romanization)\n", spelled);
  int tone = PinyinTone(code);
  // Code 7, no tone given, is treated as neutral here. This also keeps the index within the five
  // entries of kOrdinal.
  if (tone > 4) tone = 0;
  static const char *const kOrdinal[] = {"", "1st", "2nd", "3rd", "4th"};
  if (tone == 0) {
    WjAppendStr(text, "Tone is neutral (or not specified)\n");
  } else {
    WjPrintF('a', text, "List <qov cmd='tyci %s'/>words / <qov cmd='pyzi %s'/>characters pronounced \xE2\x80\x9C%s\xE2\x80\x9D (%s tone)\n",
             spelled, spelled, spelled, kOrdinal[tone]);
  }
  char toneless[PINYIN_SYLLABLE_BUF];
  // The tone is replaced by PINYIN_NO_TONE so that the links below carry bare letters and ask for
  // any tone. This line is written for neutral syllables too, which get no link for their own
  // tone.
  PinyinSyllableLetters(toneless, static_cast<PinyinCode>(PinyinToneless(code) | PINYIN_NO_TONE));
  WjPrintF('a', text, "List <qov cmd='tyci %s'/>words / <qov cmd='pyzi %s'/>characters pronounced \xE2\x80\x9C%s\xE2\x80\x9D (%s tone)\n",
           toneless, toneless, toneless, "any");
  WjAppendStr(text, "Tones:");
  for (int t = 1; t <= 4; t++) {
    char each[PINYIN_SYLLABLE_BUF];
    // The tone number is ORed into the toneless code, which relies on PinyinToneless leaving the
    // tone bits clear. Tones that cannot be spelled are skipped.
    if (PinyinSyllableToText(each, static_cast<PinyinCode>(PinyinToneless(code) | t)) != KV_OK) continue;
    // The page's own tone is bracketed; for a neutral syllable, tone is 0 and none is.
    WjPrintF('a', text, t == tone ? "  [%s]" : "  %s", each);
  }
  WjEndLine(text);
  return KV_OK;
}

// Lists the characters read with the syllable in argument 1, after filtering. The title is
// PINYIN_CHARS_TITLE followed by the syllable, and PinyinListSyllableOfTitle depends on that
// layout to get the syllable back.
KVStatus PinyinFillCharsPronounced(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  Uses *uses = WjUses(text);
  const char *arg = UUArg(uses, 1);
  if (!arg || !*arg) return KV_ERR_PARAM;
  int length = 0;
  PinyinCode code = PinyinParseSyllableLen(arg, &length);
  char spelled[PINYIN_SYLLABLE_BUF];
  if (!PinyinIsValidSyllable(code) || PinyinSyllableToText(spelled, code) != KV_OK) {
    // The argument is shown as typed, so it is escaped before it goes into the text and the title.
    std::string shown = TagEscapeText(arg);
    WjPrintF('a', text, "Invalid Pinyin\n%s\n", shown.c_str());
    UUFlags(uses, OPT_SET);
    WjTitlePrintF(text, "%s%s", PINYIN_CHARS_TITLE, shown.c_str());
    return KV_OK;
  }
  WjTitlePrintF(text, "%s%s", PINYIN_CHARS_TITLE, spelled);
  std::vector<uint32_t> chars(PINYIN_CHARS_PRONOUNCED_MAX);
  int n = ZiCharsForSyllableFiltered(code, chars.data(), PINYIN_CHARS_PRONOUNCED_MAX, uses);
  // With no characters the listing is skipped, but the closing line still reports 0 items.
  KVStatus st = n > 0 ? ZiListEntries(text, chars.data(), n, 0) : KV_OK;
  UUFlags(uses, OPT_SET);
  WjPrintF('a', text, "End of list. Total %d item%s.\n", n, PluralS(n));
  HanziFilterFootnote(text);
  // Only KV_ERR_OPEN reaches the caller; any other listing status is returned as KV_OK, with the
  // closing lines already written.
  return st == KV_ERR_OPEN ? st : KV_OK;
}

// Returns the buffer, empty when there is no document or the title is no longer than the prefix,
// and null only without a usable buffer.
const char *PinyinListSyllableOfTitle(Wenjian *text, char *buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  const char *title = text ? WjTitle(text) : "";
  // The size less the terminating zero is the prefix length in bytes. The prefix itself is not
  // compared, so the title must come from PinyinFillCharsPronounced.
  size_t skip = sizeof PINYIN_CHARS_TITLE - 1;
  StrLCopy(buffer, title && strlen(title) > skip ? title + skip : "", size);
  return buffer;
}

void PinyinAskSyllable() { UUAskListKey(17, "Chinese syllable in pinyin:", ""); }
