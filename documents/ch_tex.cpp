// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_tex.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_codetab.h"
#include "documents/ch_convert.h"
#include "documents/ch_pinyintone.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"

namespace {

constexpr uint32_t kProgressAbove = 10000;  // longer ranges show their progress
constexpr uint32_t kAccentEvery = 1000;  // bytes appended between accent passes

// TexExport sets this to zero when it starts and Progress raises it for each new percentage it
// shows, so the count of the last export stays readable after it ends.
int progressUpdates = 0;

// The characters with a fixed TeX form.
struct TexFixed {
  // The code point is compared whole, so a row matches exactly one character.
  uint32_t cp;
  const char *tex;
};
// A row below U+0100 needs its byte in kRunStops as well, or a Latin run that began earlier would
// take the character in instead of stopping for this table. A digit 1 to 4 may stand here unmarked
// as long as no letter comes right before it: in "$^2$" the "^" does, so TexPinyinAccents leaves
// the 2 alone. The trailing "{}" after a command name keeps TeX from joining it to following
// letters or eating the space after it.
const TexFixed kFixed[] = {
    {0x00A0, "~"},
    {0x00A3, "\\pounds{}"},
    {0x00A7, "\\S{}"},
    {0x00A9, "\\copyright{}"},
    {0x00B0, "$^{\\circ}$"},
    {0x00B1, "$\\pm$"},
    {0x00B2, "$^2$"},
    {0x00B3, "$^3$"},
    {0x00B4, "$^{\\prime}$"},
    {0x00B6, "\\P{}"},
    {0x00B7, "\\textperiodcentered{}"},
    {0x2027, "\\textperiodcentered{}"},
    {0x00B8, "\\c{}"},
    {0x00B9, "$^1$"},
    {0x00C2, "\\^{A}"},
    {0x00C3, "\\~{A}"},
    {0x00C4, "\\\"{A}"},
    {0x00C5, "\\AA{}"},
    {0x00C6, "\\AE{}"},
    {0x00C7, "\\c{C}"},
    {0x00CA, "\\^{E}"},
    {0x00CB, "\\\"{E}"},
    {0x00CE, "\\^{I}"},
    {0x00CF, "\\\"{I}"},
    {0x00D1, "\\~{N}"},
    {0x00D4, "\\^{O}"},
    {0x00D5, "\\~{O}"},
    {0x00D6, "\\\"{O}"},
    {0x00D7, "$\\times$"},
    {0x00D8, "\\PYdeactivate\\O\\PYactivate{}"},
    {0x00DB, "\\^{U}"},
    {0x00E2, "\\^{a}"},
    {0x00E3, "\\~{a}"},
    {0x00E4, "\\\"{a}"},
    {0x00E5, "\\aa{}"},
    {0x00E6, "\\ae{}"},
    {0x00E7, "\\c{c}"},
    {0x00EA, "\\^{e}"},
    {0x00EB, "\\\"{e}"},
    {0x00EE, "\\^{i}"},
    {0x00EF, "\\\"{i}"},
    {0x00F1, "\\~{n}"},
    {0x00F4, "\\^{o}"},
    {0x00F5, "\\~{o}"},
    {0x00F6, "\\\"{o}"},
    {0x00F8, "\\PYdeactivate\\o\\PYactivate{}"},
    {0x00FB, "\\^{u}"},
    {0x00FD, "\\'{y}"},
    {0x00FF, "\\\"{y}"},
    {0x2000, "\\hskip 1ex {}"},
    {0x2002, "\\hskip 1ex {}"},
    {0x2001, "\\hskip 1em {}"},
    {0x2003, "\\hskip 1em {}"},
    {0x2009, "\\thinspace{}"},
    {0x2013, "--"},
    {0x2014, "---"},
    {0x2018, "`{}"},
    {0x2019, "'{}"},
    {0x201C, "``"},
    {0x201D, "''"},
    {0x2022, "$\\bullet$"},
    {0x25CF, "$\\bullet$"},
    {0x202F, "\\nolinebreak\\thinspace{}"},
    {0x2070, "$^0$"},
    {0x2074, "$^4$"},
    {0x2075, "$^5$"},
    {0x2076, "$^6$"},
    {0x2077, "$^7$"},
    {0x2078, "$^8$"},
    {0x2079, "$^9$"},
    {0x20AC, "\\euro{}"},
    {0x2190, "$\\leftarrow$"},
    {0x2192, "$\\rightarrow$"},
    {0x2197, "$\\nearrow$"},
    {0x2198, "$\\searrow$"},
    {0x21D0, "$\\Leftarrow$"},
    {0x21D2, "$\\Rightarrow$"},
    {0x221E, "$\\infty$"},
    {0x223C, "$\\sim$"},
    {0x2260, "$\\neq$"},
    {0x25C7, "$\\diamondsuit$"},
    {0x2756, "$\\diamondsuit$"},
    {0x266D, "$\\flat$"},
    {0x266E, "$\\natural$"},
    {0x266F, "$\\sharp$"},
    {0x2713, "$\\checkmark$"},
    {0x2714, "\\textbf{$\\checkmark$}"},
    {0x293B, "$\\searrow\\nearrow$"},
    {0x2AA4, "\\shortstack{$><$\\\\$><$}"},
    {0xFB00, "ff"},
    {0xFB01, "fi"},
    {0xFB02, "fl"},
    {0xFB03, "ffi"},
    {0xFB04, "ffl"},
};

const char *FixedOf(uint32_t cp) {
  for (const TexFixed &f : kFixed)
    if (f.cp == cp) return f.tex;
  // Null sends Character on to its tests by code point range.
  return nullptr;
}

// Where a run of Latin text handed to the tone converter ends: the
// characters this export writes itself (Latin-1 ones as single bytes).
const char kRunStops[] =
    "{|}\n\\<>[]%&#$_1234*~^\t"
    "\xA0\xA3\xA7\xA9\xB0\xB1\xB2\xB3\xB4\xB6\xB7\xB8\xB9\xC2\xC3\xC4\xC5\xC6\xC7\xCA\xCB\xCE\xCF"
    "\xD1\xD4\xD5\xD6\xD7\xD8\xDB\xE2\xE3\xE4\xE5\xE6\xE7\xEA\xEB\xEE\xEF\xF1\xF4\xF5\xF6\xF8\xFB"
    "\xFD\xFF";

// The valid Mandarin syllables, lower case or capitalised, before a tone
// digit.
const char kSyllableTone[] =
    "([bpmBPM](i|ie|ia[on]|ing?|u)|[bpmBPM]?([aoAO]|[aeAE]i|[Aa]o|[aeAE]ng?)|[mM][oi]u|[fF]([ao]|ei|ou|"
    "[ae]ng?|u)|[dtnlgkhDTNLGKH]([ae]|a[io]|ou|ang?|eng|uo?|uan|ong)|[dnlghDNLGH]ei|[ngkhNGKH]en|"
    "[dtnlDTNL]i(e|ao|an|ng)?|[dnlDNL]iu|[nlNL](in|iang|v|ve)|[gkhGKH]u([ain]|ai|ang)|[dtDT]ui|"
    "[dtlDTL]un|[lL](ia|va?n)|[jqxJQX](i[aeun]?|ia[on]g?|ing|ue?|ua?n)|([zcsZCS]h?)([aieu]|a[io]|ou|"
    "[ae]ng?|u[oi]|ua?n)|[rR]([ieuIEU]|ao|ou|[ae]ng?|u[oi]|ua?n)|([zsZS]h|[zZ])ei|[zcsZCS]hua(i|ng)?|"
    "([zcZC]h|[rzcsRZCS])ong|[yY]([iaoeu]|a[ion]|ou|in|[aio]ng|ue|ua?n)|[wW]([uao]|[ae]i|[ae]ng?)|"
    "[eE]r?|[pP]?[oO]u)[1-4]";

// What one export carries from character to character: the groups still open, a star whose meaning
// hangs on the next character, and a record of what the body has used. The flags of that record
// are set and not cleared again, and Preamble reads them once the body is complete.
struct TexState {
  MtcJob *job = nullptr;
  Wenjian *out = nullptr;
  int simpleForm = 0;
  // Set at the start of the text and after a newline. Tabs leave it set, so that several leading
  // tabs each open a quote; other characters clear it.
  int atLineStart = 1;
  // The number of quote environments open on this line. Two leading tabs make it 2, and the
  // newline then writes two \end{quote}.
  int quotes = 0;
  // afterStack and afterComma describe the character just written and last for one step.
  // pendingStar means a star has been read but not yet written.
  int inStack = 0, afterStack = 0, afterComma = 0, pendingStar = 0;
  int underlining = 0, striking = 0, inLink = 0, inEmphasis = 0;
  // what the preamble has to provide
  int cjk = 0, stacks = 0, highlighted = 0, links = 0, braille = 0, checks = 0, euro = 0, ulem = 0,
      emphasis = 0, fanti = 0, jianti = 0, fantiKai = 0, jiantiKai = 0;
  unsigned variants = 0;
  // The output offset where the next accent pass begins; the text before it has been converted
  // already and must not go through the pass again.
  uint32_t processed = 0;
  // The output length after the last accent pass, against which the loop measures how much has
  // been added since.
  uint32_t lastAccent = 0;
  // Above any percentage, so that the first value differs from it and is shown even when it is 0.
  uint32_t lastProgress = 101;
};

void Put(TexState *s, const char *text) { WjAppendStr(s->out, text); }

void PutChar(TexState *s, uint32_t c) {
  // The longest UTF-8 sequence is four bytes, and the fifth holds the ending zero.
  char bytes[5];
  Utf8EncodeZ(c, bytes);
  WjAppendStr(s->out, bytes);
}

// Looks at the next byte without moving job->current; -1 means the range ends here. The source's
// cursor does move, which does no harm because MtcNextChar seeks before it reads.
int PeekByte(MtcJob *job) {
  if (job->current >= job->end) return -1;
  WjSeek(job->source, job->current);
  return WjGetc(job->source);
}

// An address or anchor name as the argument of \href and its kin: nothing in
// it may end the argument, open a comment or be read as a tone number.
void PutLinkValue(TexState *s, const char *value, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; i++) {
    char c = value[i];
    // The address part "%20" becomes "\%%%20" here: "\%" for the percent sign, "%%" as the marker
    // and then the digits. The accent pass takes the marker out and leaves "\%20".
    switch (c) {
      case '\\': text += "\\textbackslash{}"; break;
      case '{': case '}': case '%': case '#': case '&': case '_':
        text += '\\';
        text += c;
        break;
      case '1': case '2': case '3': case '4':
        text += "%%";
        text += c;
        break;
      default: text += c; break;
    }
  }
  Put(s, text.c_str());
}

// Ends the groups that wrap text in braces, at each newline and at the end of the body. Each of
// them closes with the same "}", so their order does not matter, and clearing the flags keeps a
// later closing tag from writing a second brace.
void CloseOpenGroups(TexState *s) {
  if (s->underlining) Put(s, "}");
  if (s->striking) Put(s, "}");
  if (s->inLink) Put(s, "}");
  s->underlining = s->striking = s->inLink = 0;
}

// A tag at the "<" (current is just past it); 0 when it is no tag here.
bool Tag(TexState *s) {
  MtcJob *job = s->job;
  // The text starts at the "<" itself and runs on past the tag. TagMatch gives the length of the
  // tag if it stands at the front, or 0, so the chain below picks the first name that fits.
  std::string rest = MtcTagText(job);
  const char *t = rest.c_str();
  auto is = [&](const char *name) { return TagMatch(t, name); };
  size_t length = 0;
  if ((length = is("i")) || (length = is("em"))) {
    Put(s, "\\kivaroEmph{}");
    s->inEmphasis = s->emphasis = 1;
  } else if ((length = is("b")) || (length = is("strong"))) {
    Put(s, "\\bf{}");
  } else if (!s->underlining && (length = is("u"))) {
    Put(s, "\\uline{");
    s->underlining = s->ulem = 1;
  } else if (!s->striking && ((length = is("del")) || (length = is("s")) || (length = is("strike")))) {
    Put(s, "\\sout{");
    s->striking = s->ulem = 1;
  } else if ((length = is("/i")) || (length = is("/em"))) {
    Put(s, "\\kivaroNormal{}");
    s->inEmphasis = 0;
    s->emphasis = 1;
  } else if ((length = is("/b")) || (length = is("/strong"))) {
    Put(s, "\\rm{}");
  } else if (s->underlining && (length = is("/u"))) {
    Put(s, "}");
    s->underlining = 0;
  } else if (s->striking && ((length = is("/del")) || (length = is("/s")) || (length = is("/strike")))) {
    Put(s, "}");
    s->striking = 0;
  } else if ((length = is("big"))) {
    Put(s, "\\Large{}");
  } else if ((length = is("small"))) {
    Put(s, "\\footnotesize{}");
  } else if ((length = is("/big")) || (length = is("/small"))) {
    Put(s, "\\normalsize{}");
  } else if ((length = is("a"))) {
    std::string tag(t, length);
    size_t valueLength = 0;
    const char *href = TagAttrValue(tag.c_str(), "href", &valueLength);
    if (href && valueLength > 0) {
      // A link inside the document loses its "#", so href="#x" gives \hyperlink{x}{ and meets the
      // \hypertarget{x}{ written for name="x". The text up to </a> or the line's end becomes the
      // second argument.
      if (*href == '#') {
        Put(s, "\\hyperlink{");
        PutLinkValue(s, href + 1, valueLength - 1);
      } else {
        Put(s, "\\href{");
        PutLinkValue(s, href, valueLength);
      }
      Put(s, "}{");
      s->inLink = 1;
    } else if (const char *name = TagAttrValue(tag.c_str(), "name", &valueLength); name && valueLength > 0) {
      Put(s, "\\hypertarget{");
      PutLinkValue(s, name, valueLength);
      Put(s, "}{");
      s->inLink = 1;
    }
    s->links = 1;
  } else if ((length = is("/a"))) {
    if (s->inLink) Put(s, "}");
    s->inLink = 0;
  } else {
    return false;
  }
  // The length counts the "<", which job->current has already passed.
  job->current += static_cast<uint32_t>(length - 1);
  return true;
}

int HasGb(uint32_t c) { return UniToGbCode(c, nullptr); }
int HasBig5(uint32_t c) { return UniToBig5Code(c, nullptr); }

// A character with a GB or Big5 code, in the document's font or wrapped in
// the other form's.
void PutPrintable(TexState *s, uint32_t c) {
  // The document font covers GB characters in simple form and Big5 characters in full form. A
  // wrapper is needed only for a character found solely in the other set; one with both codes goes
  // out bare. Each wrapper used raises the flag that makes Preamble define it, and within emphasis
  // the Kai variant is taken so that the style carries over.
  int gb = HasGb(c), big5 = HasBig5(c);
  const char *wrapper = nullptr;
  if (s->simpleForm && !gb && big5) {
    wrapper = s->inEmphasis ? "\\kivaroFantiKai{" : "\\kivaroFanti{";
    (s->inEmphasis ? s->fantiKai : s->fanti) = 1;
  } else if (!s->simpleForm && gb && !big5) {
    wrapper = s->inEmphasis ? "\\kivaroJiantiKai{" : "\\kivaroJianti{";
    (s->inEmphasis ? s->jiantiKai : s->jianti) = 1;
  }
  if (wrapper) Put(s, wrapper);
  PutChar(s, c);
  if (wrapper) Put(s, "}");
  s->cjk = 1;
}

// A character from U+3000 on.
void PutHanzi(TexState *s, uint32_t c) {
  if (HasGb(c) || HasBig5(c)) {
    PutPrintable(s, c);
    return;
  }
  uint32_t candidates[16];
  uint32_t tried = c;
  int count = GetEquivalentForms(c, candidates);
  // Leaves room to spare in the sixteen-entry array and bounds the search.
  if (count > 12) count = 12;
  // The first pass accepts only forms in the document's own set, the second those in either set. A
  // form that needs no font switch therefore wins even when it comes later in the list.
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < count; i++) {
      tried = candidates[i];
      int own = s->simpleForm ? HasGb(tried) : HasBig5(tried);
      if (own || (pass == 1 && (HasGb(tried) || HasBig5(tried)))) {
        PutPrintable(s, tried);
        s->variants++;
        return;
      }
    }
  uint32_t base = tried;
  // If no equivalent form can be printed, the simple and full forms are tried, those of the
  // document's own kind first.
  for (int toSimple : {s->simpleForm, s->simpleForm ? 0 : 1}) {
    count = GetJiantiFantiForms(base, candidates, toSimple);
    if (count > 12) count = 12;
    for (int i = 0; i < count; i++) {
      tried = candidates[i];
      if (HasGb(tried) || HasBig5(tried)) {
        PutPrintable(s, tried);
        s->variants++;
        return;
      }
    }
  }
  char code[24];
  // The code may hold letters followed by tone digits, so it has to go through the escaping: in
  // "(U+3A14)" the "A1" would otherwise be read as an A with a first-tone accent.
  snprintf(code, sizeof code, "(U+%04lX)", static_cast<unsigned long>(tried));
  TexWriteEscapedDigits(s->out, code);
}

void PutBraille(TexState *s, uint32_t c) {
  std::string cell = "\\braillebox{";
  // The low eight bits of the code point are the raised dots, bit 0 being dot 1. U+2813 has bits
  // 0, 1 and 4 set and gives \braillebox{125}. The digits need no marker because a brace or
  // another digit stands before them.
  for (int dot = 0; dot < 8; dot++)
    if ((c - 0x2800) & (1u << dot)) cell += static_cast<char>('1' + dot);
  cell += "}";
  Put(s, cell.c_str());
  s->braille = 1;
}

void Progress(TexState *s) {
  MtcJob *job = s->job;
  // A range of up to kProgressAbove bytes leaves the box as it was opened.
  if (job->end - job->start <= kProgressAbove) return;
  uint32_t value = static_cast<uint32_t>(
      PercentOf(static_cast<long>(job->current - job->start), static_cast<long>(job->end - job->start)));
  // The dialog is touched only when the whole percentage changes, at most about a hundred times
  // however long the text is.
  if (value == s->lastProgress) return;
  s->lastProgress = value;
  DialogProgressSet(value);
  progressUpdates++;
}

// One source character; current is past it, at is where it began.
void Character(TexState *s, int c, uint32_t at) {
  MtcJob *job = s->job;
  int keepLineStart = c == '\t' || c == '\n';
  int keepAfter = 0;
  switch (c) {
    case '\t':
      // Each tab at the start of a line nests one more quote environment. The tab keeps
      // atLineStart set, so the next one is treated the same way.
      if (s->atLineStart) {
        Put(s, "\\begin{quote}");
        s->quotes++;
      } else {
        Put(s, "\t");
      }
      break;
    case '\n': {
      // Comes first so that the braces close on the line that opened them, ahead of any
      // \end{quote} or forced break.
      CloseOpenGroups(s);
      if (s->quotes) {
        for (; s->quotes > 0; s->quotes--) Put(s, "\\end{quote}");
        Put(s, "\n");
      } else {
        int next = PeekByte(job);
        // A forced break goes only between two lines of running text. Before an empty line or a
        // quote the paragraph ends anyway, and on an empty line LaTeX would report that there is
        // no line to end.
        Put(s, next == '\t' || next == '\n' || s->atLineStart ? "\n" : "\\\\\n");
      }
      s->atLineStart = 1;
      break;
    }
    case '#': Put(s, "\\#"); break;
    case '$': Put(s, "\\$"); break;
    case '%': Put(s, "\\%"); break;
    case '&': Put(s, "\\&"); break;
    case '_': Put(s, "\\_"); break;
    case '1': case '2': case '3': case '4': {
      // Marks a digit of the source as a plain digit: "MP3" is written as "MP%%3", which matches
      // no tone pattern, and the accent pass restores "MP3". The other digits are not tone numbers
      // and need no marker.
      char digit[4] = {'%', '%', static_cast<char>(c), 0};
      Put(s, digit);
      break;
    }
    case '*':
      // Outside a stack the star waits for the next character. Before a stack it asks for
      // highlighting and is not printed; before anything else the loop in TexExport or the brace
      // case writes it.
      if (s->inStack) Put(s, "*");
      else s->pendingStar = 1;
      break;
    case '<': {
      // Comments are tried before tags. A successful copy has moved job->current past the comment,
      // a failed one has left it where it was.
      if (MtcCopyCommentAtCurrent(job, s->out, "%", "\n") == KV_OK) {
        // The comment line ended the output's line: no forced break follows.
        keepLineStart = 1;
        s->atLineStart = 1;
        break;
      }
      if (!Tag(s)) Put(s, "$<$");
      break;
    }
    case '>': Put(s, "$>$"); break;
    // In math mode so that a bracket opening a line is not taken for the optional argument of the
    // "\\" before it.
    case '[': Put(s, "$[$"); break;
    case ']': Put(s, "$]$"); break;
    case '\\': Put(s, "$\\backslash$"); break;
    case '^': Put(s, "\\^{}"); break;
    case '~': Put(s, "$\\sim$"); break;
    case '{':
      // The test requires a bar and a closing brace ahead on the same line, so a macro opened here
      // gets its second argument and its end. inStack then tells the bar and brace cases that they
      // belong to the stack.
      if (MtcStackAtCurrent(job)) {
        if (s->pendingStar) {
          Put(s, "\\kivaroHighlightedPY{");
          s->highlighted = 1;
        } else {
          Put(s, "\\kivaroPY{");
        }
        s->stacks = s->inStack = 1;
        s->pendingStar = 0;
      } else {
        // A star before a brace that opens no stack stays where it was.
        if (s->pendingStar) Put(s, "*");
        s->pendingStar = 0;
        Put(s, "\\{");
      }
      break;
    case '|':
      if (s->inStack) {
        // Ends the hanzi argument and begins the pinyin one.
        Put(s, "}{");
      } else {
        Put(s, "$|$");
        s->inStack = 0;
      }
      break;
    case '}':
      if (s->inStack) {
        Put(s, "}");
        s->afterStack = keepAfter = 1;
      } else {
        Put(s, "\\}");
      }
      s->inStack = 0;
      break;
    // These go out without the code set test of PutHanzi, and are noted so that a space, a word or
    // a stack after them gets an \hspace{0pt}.
    case 0x3001: case 0x3002: case 0xFF0C:
      PutChar(s, static_cast<uint32_t>(c));
      s->afterComma = keepAfter = 1;
      s->cjk = 1;
      break;
    default: {
      uint32_t u = static_cast<uint32_t>(c);
      if (u >= 0x2800 && u <= 0x28FF) {
        PutBraille(s, u);
      } else if (const char *fixed = FixedOf(u)) {
        Put(s, fixed);
        if (u == 0x20AC) s->euro = 1;
        if (u == 0x2713 || u == 0x2714) s->checks = 1;
      } else if (u < 0x2000) {
        // A run of Latin text, its tone-marked syllables as letters and
        // tone digits, other letters as TeX input.
        job->current = at;
        int threaded = job->threaded;
        uint32_t start = job->start;
        // The converter works on the same job, so threaded and start are borrowed for this call:
        // it runs directly, within this export, on a range that begins at the run. Both are put
        // back afterwards, since Progress measures from start.
        job->threaded = 0;
        job->start = at;
        PinyinMarksToDigits(job, kRunStops, 1, 0);
        job->threaded = threaded;
        job->start = start;
        if (job->current <= at) {  // nothing taken: the character as it is
          PutChar(s, u);
          // Without this step job->current would stay at the same character and the main loop
          // would not end.
          job->current = at + Utf8LenOfCodePoint(u);
        }
      } else if (u < 0x3000) {
        PutChar(s, u);
        s->cjk = 1;
      } else {
        PutHanzi(s, u);
      }
      break;
    }
  }
  // Runs after each character, so the cases above need only say when a state has to survive.
  if (!keepLineStart) s->atLineStart = 0;
  if (!keepAfter) s->afterStack = s->afterComma = 0;
}

std::string Preamble(TexState *s) {
  std::string p;
  if (s->cjk) p += "% You may need to change the \\begin{CJK} commands to match the fonts on your system.\n";
  PrintSetup *setup = PrintSetupGet();
  double factor = 1;
  const char *unit = "in";
  double m[4] = {1, 1, 1, 1};
  if (setup) {
    // Margins are kept in inches and converted for a setup in centimetres. Their order is left,
    // right, top, bottom; without a setup each is one inch.
    if (setup->centimetres) {
      factor = 2.54;
      unit = "cm";
    }
    for (int i = 0; i < 4; i++) m[i] = setup->margins[i] * factor;
  } else {
    for (double &v : m) v = factor;
  }
  char margins[200];
  // The shortest form that fits is used. Margins of 1, 1, 1.5 and 1.5 inches in a centimetre setup
  // give "hmargin=2.54cm,vmargin=3.81cm"; four equal ones give a single "margin".
  if (m[0] != m[1] || m[2] != m[3])
    snprintf(margins, sizeof margins, "lmargin=%g%s,rmargin=%g%s,tmargin=%g%s,bmargin=%g%s", m[0], unit, m[1],
             unit, m[2], unit, m[3], unit);
  else if (m[0] != m[2])
    snprintf(margins, sizeof margins, "hmargin=%g%s,vmargin=%g%s", m[0], unit, m[2], unit);
  else
    snprintf(margins, sizeof margins, "margin=%g%s", m[0], unit);
  p += "\\documentclass[12pt]{article}\\usepackage[a4paper,";
  p += margins;
  p += "]{geometry}\n";
  if (s->cjk) p += "\\usepackage{CJK}";
  p += "\\usepackage{pinyin}\n";
  if (s->stacks)
    p += "\\usepackage{graphicx}\n\\usepackage{color} % before using the CJK-LaTeX transformation, you can put a * "
         "before any {hanzi|pinyin} that needs highlighting\n";
  if (s->links) p += "\\usepackage{hyperref}\n";
  // The state has no flag for this package, so the finished body is searched for the command
  // instead.
  if (TextContains(s->out, "\\textipa{"))
    p += "\\usepackage[safe]{tipa} % You may need to install texlive-fonts-recommended to get the tipa package\n";
  if (s->braille)
    p += "\\usepackage[puttinydots]{braille} % You might need to install texlive-fonts-extra to get the braille "
         "package\n";
  if (s->checks) p += "\\usepackage{amssymb}\n";
  if (s->euro)
    p += "\\usepackage{eurosym} % You may need to install texlive-fonts-recommended to get the eurosym package\n";
  // The normalem option keeps \em as it is; without it ulem turns emphasis into underlining.
  if (s->ulem) p += "\\usepackage[normalem]{ulem}\n";
  p += "\\usepackage{parskip}\n\\begin{document}\n";
  if (setup && !setup->pageNumbers)
    p += "\\pagestyle{empty} % (because page numbers were turned off in Kivaro page setup)\n";
  // The font chosen here must agree with the simpleForm test in PutPrintable. Its wrappers switch
  // to the other font and back to this one, so changing one side alone would leave the text after
  // a wrapped character in the wrong font.
  if (s->cjk) {
    if (s->simpleForm) {
      p += "\\begin{CJK}{UTF8}{gbsn} % Arphic Simplified (GB) font in UTF8 encoding\n";
      if (s->emphasis)
        p += "\\def\\kivaroNormal{\\rm\\CJKfamily{gbsn}} % ditto\n\\def\\kivaroEmph{\\em\\CJKfamily{gkai}} % Kai "
             "font\n";
    } else {
      p += "\\begin{CJK}{UTF8}{bsmi} % Arphic Traditional (Big5) font in UTF8 encoding\n";
      if (s->emphasis)
        p += "\\def\\kivaroNormal{\\rm\\CJKfamily{bsmi}} % ditto\n\\def\\kivaroEmph{\\em\\CJKfamily{bkai}} % Kai "
             "font\n";
    }
    if (s->fanti)
      p += "\\def\\kivaroFanti#1{\\CJKfamily{bsmi}#1\\CJKfamily{gbsn}} % Arphic Traditional (Big5) font in UTF8 "
           "for occasional full-form hanzi in the same document\n";
    if (s->jianti)
      p += "\\def\\kivaroJianti#1{\\CJKfamily{gbsn}#1\\CJKfamily{bsmi}} % Arphic Simplified (GB) font in UTF8 for "
           "occasional Simplified hanzi in the same document\n";
    if (s->fantiKai)
      p += "\\def\\kivaroFantiKai#1{\\CJKfamily{bkai}#1\\CJKfamily{gkai}} % Arphic Traditional (Big5) Kai font in "
           "UTF8 for occasional emphasized full-form hanzi in the same document\n";
    if (s->jiantiKai)
      p += "\\def\\kivaroJiantiKai#1{\\CJKfamily{gkai}#1\\CJKfamily{bkai}} % Arphic Simplified (GB) Kai font in "
           "UTF8 for occasional emphasized Simplified hanzi in the same document\n";
  } else if (s->emphasis) {
    // Without the CJK package there is no \CJKfamily, so the two macros change only the Latin
    // style.
    p += "\\def\\kivaroEmph{\\em}\\def\\kivaroNormal{\\rm}\n";
  }
  if (s->stacks) {
    // \fitbox shrinks a stack that is wider than the column to the column's width and sets a
    // narrower one as it is.
    p += "\\newsavebox\\tempbox\\def\\fitbox#1{\\sbox\\tempbox{#1}\\ifdim \\wd\\tempbox >\\columnwidth \\vskip 0pt "
         "\\resizebox*{\\columnwidth}{!}{#1} \\vskip 0pt \\else{#1}\\fi}\n";
    // The arguments come in source order, hanzi then pinyin, and the macro puts the second above
    // the first. The fixed heights keep neighbouring stacks level.
    p += "\\def\\kivaroPY#1#2{\\fitbox{\\shortstack{\\raisebox{0pt}[2.3ex][0ex]{#2} \\\\ "
         "\\raisebox{0pt}[1.9ex][0.5ex]{#1}}}}\n";
    if (s->highlighted)
      p += "\\def\\kivaroHighlightedPY#1#2{\\fitbox{\\shortstack{\\raisebox{0pt}[2.3ex][0ex]{\\colorbox{yellow}{#2}}"
           " \\\\ \\raisebox{0pt}[1.9ex][0.5ex]{\\colorbox{yellow}{\\raisebox{0pt}[1.3ex][0pt]{#1}}}}}}\n";
  }
  return p;
}

}  // namespace

void TexWriteEscapedDigits(Wenjian *output, const char *text) {
  std::string escaped;
  for (const char *p = text; p && *p; p++) {
    if (*p >= '1' && *p <= '4') escaped += "%%";
    escaped += *p;
  }
  WjAppendStr(output, escaped.c_str());
}

void TexPinyinAccents(Wenjian *output, uint32_t *processed) {
  uint32_t from = *processed;
  // Valid syllables go first. Their leading backslash then shields them from the accent patterns
  // below, which accept a run of letters only after a character that is neither a letter nor a
  // backslash.
  RegexReplaceInText(output, kSyllableTone, nullptr, from);
  RegexReplaceInText(output, "([1-4])([ln]ve*)", "$1\\$25", from);
  // Gives a letter at the very start of the new text the preceding character that the accent
  // patterns insist on.
  RegexReplaceInText(output, "^", "%", from);
  // The accent goes on the letter right before the digit: "hng2", which is no valid syllable, ends
  // as "hn\'g" through the pattern for 2.
  RegexReplaceInText(output, "([^A-Za-z\\\\][A-Za-z]*)([A-Za-z])1", "$1\\=$2", from);
  RegexReplaceInText(output, "([^A-Za-z\\\\][A-Za-z]*)([A-Za-z])2", "$1\\'$2", from);
  RegexReplaceInText(output, "([^A-Za-z\\\\][A-Za-z]*)([A-Za-z])3", "$1\\v$2", from);
  RegexReplaceInText(output, "([^A-Za-z\\\\][A-Za-z]*)([A-Za-z])4", "$1\\`$2", from);
  // Has to come before the markers are removed. A body that starts with the comment "%note" reads
  // "%%note" at this point, and taking out "%%" first would lose the comment sign.
  RegexReplaceInText(output, "^%", "", from);
  RegexReplaceInText(output, "%%", "", from);
  // \long is a TeX primitive, so the syllable moves to \Long and the capitalised one to \LONG. In
  // the other order both would end up as \LONG.
  RegexReplaceInText(output, "\\\\Long", "\\LONG", from);
  RegexReplaceInText(output, "\\\\long", "\\Long", from);
  *processed = WjSeekEndAll(output);
}

int TexProgressUpdatesForTest() { return progressUpdates; }

void TexExport(MtcJob *job) {
  if (!job || !job->source || !job->output) return;
  TexState s;
  s.job = job;
  s.out = job->output;
  s.simpleForm = OptSimpleForm(OPT_QUERY) != 0;
  progressUpdates = 0;
  DialogProgressOpen(WjVindo(job->source), "Converting to TeX...");
  // The output may already hold text; the body starts after it, and this offset is where the
  // preamble goes in the end.
  uint32_t body = WjSeekEndAll(s.out);
  s.processed = s.lastAccent = body;
  WjSeek(job->source, job->start);
  job->current = job->start;
  // Each round reads one character, first writes what the previous one left undecided, and then
  // lets Character write the new one. Character may read further by itself, as for tags, comments
  // and Latin runs.
  while (job->current < job->end) {
    Progress(&s);
    uint32_t at = job->current;
    int c = MtcNextChar(job);
    if (c < 0) break;
    // Gives TeX a place to break the line between a stack and the word after it. The test for c
    // below 0x80 comes first because isalnum is defined only for byte values.
    if (s.afterStack && c < 0x80 && isalnum(c)) Put(&s, "\\hspace{0pt}");
    if (s.afterComma && c < 0x80 && (isalnum(c) || c == '{' || c == ' ' || c == '*' || c == '/'))
      Put(&s, "\\hspace{0pt}");
    if (s.pendingStar && c != '{') {
      Put(&s, "*");
      s.pendingStar = 0;
    }
    Character(&s, c, at);
    uint32_t length = WjLength(s.out);
    // Done between characters, so a pass does not cut a Latin run or a tag in two.
    if (length - s.lastAccent > kAccentEvery) {
      TexPinyinAccents(s.out, &s.processed);
      s.lastAccent = s.processed;
    }
  }
  // The last pass must come before the preamble is inserted, whose "a4paper" would otherwise be
  // read as a syllable with a tone digit.
  TexPinyinAccents(s.out, &s.processed);
  WjSeekEndAll(s.out);
  // A star that ended the text had no next character to settle it.
  if (s.pendingStar) Put(&s, "*");
  CloseOpenGroups(&s);
  for (; s.quotes > 0; s.quotes--) Put(&s, "\\end{quote}");

  // The preamble depends on what the body used: it goes in front of it last.
  std::string preamble = Preamble(&s);
  WjSeek(s.out, body);
  WjInsertStr(s.out, preamble.c_str());
  WjSeekEndAll(s.out);
  // Pairs with the \begin{CJK} that Preamble writes under the same flag.
  if (s.cjk) Put(&s, "\\end{CJK}");
  Put(&s, "\\end{document}\n");

  DialogProgressDone();
  WjSetSel(s.out, 0, 0);
  LAScrollTo(s.out, 0, 0);
  ShowInvalidateW(s.out);
  if (s.variants) {
    char text[64];
    snprintf(text, sizeof text, "%u variants had to be changed", s.variants);
    DialogMessage(text);
  }
}
