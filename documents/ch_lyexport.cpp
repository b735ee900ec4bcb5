// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_lyexport.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

// ---- LyX ----------------------------------------------------------------------------------------

const char *const kLyxHeader[] = {
    "# This is a file for LyX 2.0, https://www.lyx.org/", "\\lyxformat 413", "\\begin_document", "\\begin_header",
    "\\textclass article", "\\begin_preamble", "\\arraycolsep 0pt", "\\usepackage{xeCJK}",
    "\\setCJKmainfont{STSong}", "\\end_preamble", "\\use_default_options false",
    "\\maintain_unincluded_children false", "\\language english", "\\language_package default",
    "\\inputencoding utf8-plain", "\\use_non_tex_fonts true", "\\use_amsmath 1", "\\use_esint 1",
    "\\use_mathdots 1", "\\quotes_language english", "\\end_header", "", "\\begin_body", "",
    "\\begin_layout Standard"};

// Stack text inside a formula's \textnormal{}: TeX's specials escaped.
std::string TexText(const std::string &text) {
  // Works byte by byte: the bytes of a multi-byte UTF-8 character match none of the cases and pass
  // through unchanged. "a_b" becomes "a\_b".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '#': case '$': case '%': case '&': case '_': case '{': case '}':
        out += '\\';
        out += c;
        break;
      // The empty {} ends the TeX command, so a letter that follows is not read as part of its
      // name: "\n" becomes "\textbackslash{}n".
      case '\\': out += "\\textbackslash{}"; break;
      case '^': out += "\\textasciicircum{}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      default: out += c;
    }
  }
  return out;
}

// One style tag and the LyX text that replaces it. LyxBody keeps bold and emph as state besides
// writing the LyX switch, because a stack becomes a formula that has to name its own styles.
// Underline leaves both at -1, so it does not reach into stacks.
struct LyxTag {
  const char *name, *written;
  int bold, emph;  // 1 set, 0 clear, -1 unchanged
};
const LyxTag kLyxTags[] = {
    {"b", "\n\\series bold\n", 1, -1},    {"/b", "\n\\series default\n", 0, -1}, {"i", "\n\\emph on\n", -1, 1},
    {"em", "\n\\emph on\n", -1, 1},       {"/i", "\n\\emph default\n", -1, 0},   {"/em", "\n\\emph default\n", -1, 0},
    {"u", "\n\\bar under\n", -1, -1},     {"/u", "\n\\bar default\n", -1, -1},
};

// Writes into the "Standard" layout that the header's last line opened and leaves one layout open
// at the end, which LyxExport closes.
void LyxBody(MtcJob *job) {
  Wenjian *out = job->output;
  bool bold = false, emph = false, textBefore = false;
  for (int c; (c = MtcNextChar(job)) != -1;) {
    if (c == '\n') {
      // Ending one layout and beginning the next keeps exactly one open. An empty line adds no
      // paragraph: for "a\n\nb" the first newline writes the break and clears textBefore, and the
      // second writes nothing.
      if (textBefore) WjAppendStr(out, "\n\\end_layout\n\\begin_layout Standard\n");
      textBefore = false;
    } else if (c == '\\') {
      // A backslash introduces a command in the LyX format, so a literal one is written as the
      // \backslash token on a line of its own.
      WjAppendStr(out, "\n\\backslash\n");
      textBefore = true;
    } else if (c == '<') {
      // KV_OK means a comment stood here and went out as a note inset, so the tag handling below
      // is skipped.
      if (MtcCopyCommentAtCurrent(job, out,
                                  "\n\\begin_inset Note Comment\nstatus open\n\n\\begin_layout Plain Layout\n",
                                  "\\end_layout\n\n\\end_inset\n\n") == KV_OK)
        continue;
      std::string rest = MtcTagText(job);
      size_t length = 0;
      const LyxTag *tag = nullptr;
      for (const LyxTag &t : kLyxTags)
        if ((length = TagMatch(rest.c_str(), t.name)) > 0) {
          tag = &t;
          break;
        }
      // An unknown tag stays visible: "<" is written here and the characters after it come through
      // the loop as ordinary text.
      if (!tag) {
        WjAppendStr(out, "<");
        textBefore = true;
        continue;
      }
      WjAppendStr(out, tag->written);
      if (tag->bold >= 0) bold = tag->bold;
      if (tag->emph >= 0) emph = tag->emph;
      // The matched length includes the "<" that MtcNextChar has already passed, hence one less.
      job->current += static_cast<uint32_t>(length - 1);
    } else if (c == '{' && MtcStackAtCurrent(job)) {
      std::string chars, pinyin;
      MtcReadStack(job, &chars, &pinyin);
      // A one-column array whose [b] puts the bottom row, the characters, on the baseline of the
      // surrounding text, with the pinyin above it. Each row opens and closes its own \textnormal,
      // \textbf and \emph, since "\\" ends an array cell and a group cannot run across it.
      std::string f = "\n\\begin_inset Formula $\\begin{array}[b]{c}\n\\textnormal{";
      if (bold) f += "\\textbf{";
      if (emph) f += "\\emph{";
      f += TexText(pinyin);
      if (emph) f += "}";
      // With bold set, the first "}" closes \textbf and the second \textnormal. The emph brace is
      // already closed by the line above, as the innermost group must end first.
      f += bold ? "}}\\\\\n\\textnormal{\\textbf{" : "}\\\\\n\\textnormal{";
      if (emph) f += "\\emph{";
      f += TexText(chars);
      if (emph) f += "}";
      if (bold) f += "}";
      f += "}\n\\end{array}$\n\\end_inset\n\n";
      WjAppendStr(out, f.c_str());
    } else {
      // Room for the four bytes of the longest UTF-8 character and the ending zero.
      char bytes[5];
      Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
      WjAppendStr(out, bytes);
      textBefore = true;
    }
  }
}

}  // namespace

void LyxExport(MtcJob *job) {
  Wenjian *out = job->output;
  if (!out) return;
  WjRevealCodes(out, OPT_SET);
  WjSeekEndAll(out);
  // The header's last line opens the first paragraph, so the body has to follow directly.
  for (const char *line : kLyxHeader) WjAppendLine(out, line);
  LyxBody(job);
  // LyX expects its commands at the start of a line, so the last line of text is ended before
  // \end_layout. The three closing lines match the layout, body and document opened in kLyxHeader.
  WjEndLine(out);
  WjAppendLine(out, "\\end_layout");
  WjAppendLine(out, "\\end_body");
  WjAppendLine(out, "\\end_document");
  ShowInvalidateW(out);
  FileRecord *record = WindowFileRecord(out);
  if (!record) {
    SorryInvalidStruct("ch_xform", __LINE__);
    return;
  }
  SetWindowFilePath(out, "output.lyx");
  // LyX reads the file as the utf8-plain it declares.
  record->saveFormat = FF_UTF8;
  // When the save does not succeed the window stays open with the finished text in it.
  if (EditModeSave(out, 1) != KV_OK) return;
  // Fetched again, because the save may have changed the window's record. The path must be
  // absolute by now: the bare "output.lyx" set above would not pass.
  record = WindowFileRecord(out);
  if (!record || record->path[0] != '/') return;
  // The previous value is kept and put back after the message, so the two SwapWarningPending calls
  // belong together.
  int held = SwapWarningPending(1);
  if (OsOpenFile(record->path) != KV_OK) DialogMessage(".lyx saved, but could not open it on this computer.");
  SwapWarningPending(held);
  if (Vindo *v = WjVindo(out)) VVCloseAsking(v, 1, 0);
}

// ---- Lilypond -----------------------------------------------------------------------------------

namespace {

// Wrapped in %{ and %}, Lilypond's block comment, so the font advice has no effect on the typeset
// result.
const char kSimpleFonts[] =
    "%{\n   For nice Simplified Chinese fonts in Lilypond,\n   please install font package ttf-arphic-gbsn00lp\n"
    "   and make a ~/.fonts.conf like this:\n     <fontconfig>\n       <alias><family>serif</family>\n"
    "         <prefer><family>dejavu serif</family>\n           <family>ar pl sungtil gb</family>\n"
    "         </prefer>\n       </alias>\n       <alias><family>sans-serif</family>\n"
    "         <prefer><family>dejavu sans</family></prefer>\n       </alias>\n     </fontconfig>\n%}\n";
const char kFullFonts[] =
    "%{\n   For nice Full-form Chinese fonts in Lilypond,\n   please install font package ttf-arphic-uming\n"
    "   and make a ~/.fonts.conf like this:\n   <fontconfig>\n     <alias><family>serif</family>\n"
    "       <prefer><family>dejavu serif</family>\n         <family>ar pl uming cn</family>\n"
    "       </prefer>\n     </alias>\n     <alias><family>sans-serif</family>\n"
    "       <prefer><family>dejavu sans</family></prefer>\n     </alias>\n   </fontconfig>\n%}\n";
// Leaves two braces open, those of \score and \addlyrics, which LilypondExport closes after the
// lyrics. The sed command in the second entry matches the exact text and spacing LilyStack writes,
// so a change to one needs the same change in the other.
const char *const kLilyHead[] = {
    "\n% This syntax is for Lilypond 2.12.x\n",
    "% To typeset a version without pinyin, pipe this file through: sed -e 's/\\\\center-column { \\\\line { "
    "\\\\sans {[^}]*}} \\\\line {\\([^}]*\\)} }/\\1/g'\n",
    "\\score {", "  {", "  % Put the music here, e.g. c'4 d' e' f' g' a' b' c''", "  } ",
    "  % There should now be one \\addlyrics { } block for each verse.", "  \\addlyrics { "};

bool IsBlank(int c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// A word holding a character Lilypond reads as syntax (braces, a backslash,
// "#" and "$" that start Scheme, "%" that starts a comment, a quotation mark)
// goes in as a string.
std::string LilyWord(const std::string &word) {
  // Words without such characters stay unquoted. The word a"b comes out as "a\"b", with quotation
  // marks around it and the inner one escaped.
  if (word.find_first_of("{}\\#$%\"") == std::string::npos) return word;
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Tracks whether a \markup block is open in the output. Both methods do nothing when the state is
// already right, so callers need not check, and text and stacks without a blank between them share
// one block.
struct Lily {
  Wenjian *out;
  bool open = false;
  void Open() {
    if (!open) WjAppendStr(out, "\\markup{ ");
    open = true;
  }
  void Close() {
    if (open) WjAppendStr(out, " }");
    open = false;
  }
};

// The next syllable of pinyin from *at: its bytes (the separators after it
// dropped); *at moves past it.  Empty when none is left.
std::string NextSyllable(const std::string &pinyin, size_t *at) {
  while (*at < pinyin.size()) {
    // At most 29 bytes are looked at in one go, and the syllable counts only if it begins right at
    // *at. Otherwise the loop below steps over one character and tries again.
    std::string piece = pinyin.substr(*at, 29);
    int position = 0, lengths[PINYIN_AROUND_MAX];
    PinyinCode codes[PINYIN_AROUND_MAX];
    int n = PinyinSyllablesAround(piece.c_str(), (int)piece.size(), &position, lengths, codes);
    if (n > 0 && position == 0) {
      std::string syllable;
      for (int i = 0; i < lengths[0];) {
        int length = Utf8CharLen(piece.c_str() + i);
        if (length <= 0) length = 1;
        int c = Utf8CharAt(piece.c_str() + i);
        // Separators are left out of the result but still counted in lengths[0]: if that covers
        // "xi'", the result is "xi" and *at moves by 3.
        if (c != '\'' && c != '-' && c != 0x2019) syllable.append(piece, (size_t)i, (size_t)length);
        i += length;
      }
      *at += (size_t)lengths[0];
      return syllable;
    }
    int length = Utf8CharLen(pinyin.c_str() + *at);
    *at += length > 0 ? (size_t)length : 1;
  }
  return "";
}

// Gives each character one syllable in turn. Surplus pinyin goes over the last character, and
// surplus characters go beside the one that got the last syllable: three characters with two
// syllables give two columns, the second holding two characters.
void LilyStack(Lily *lily, const std::string &chars, const std::string &pinyin) {
  lily->Open();
  std::vector<std::string> characters;
  for (size_t i = 0; i < chars.size();) {
    int length = Utf8CharLen(chars.c_str() + i);
    // A byte that is no valid character counts as one, so the loop moves on.
    if (length <= 0) length = 1;
    characters.push_back(chars.substr(i, (size_t)length));
    i += (size_t)length;
  }
  size_t at = 0;
  for (size_t k = 0; k < characters.size(); k++) {
    bool last = k + 1 == characters.size();
    std::string line = "\\center-column { \\line { \\sans {";
    std::string syllable = NextSyllable(pinyin, &at);
    line += LilyWord(syllable);
    if (last && at < pinyin.size()) line += LilyWord(pinyin.substr(at)), at = pinyin.size();
    line += "}} \\line {" + LilyWord(characters[k]);
    WjAppendStr(lily->out, line.c_str());
    if (last) {
      WjAppendStr(lily->out, "} }");
      break;
    }
    // Looks ahead on a copy, so the syllable found here is still there for the next round.
    size_t probe = at;
    if (NextSyllable(pinyin, &probe).empty()) {
      // The pinyin has ended: the other characters go on the same line.
      std::string rest;
      for (size_t j = k + 1; j < characters.size(); j++) rest += characters[j];
      WjAppendStr(lily->out, LilyWord(rest).c_str());
      WjAppendStr(lily->out, "} }");
      break;
    }
    WjAppendStr(lily->out, "} }");
    // Closes one block and opens the next, so lily->open stays true. A space in the pinyin
    // separates words; otherwise " -- ", Lilypond's lyric hyphen, joins the syllables of one word.
    WjAppendStr(lily->out, at < pinyin.size() && pinyin[at] == ' ' ? " } \\markup{ " : " } -- \\markup{ ");
  }
}

}  // namespace

void LilypondExport(MtcJob *job) {
  Wenjian *out = job->output;
  if (!out) return;
  WjRevealCodes(out, OPT_SET);
  WjSeekEndAll(out);
  WjAppendLine(out, OptSimpleForm(OPT_QUERY) ? kSimpleFonts : kFullFonts);
  for (const char *line : kLilyHead) WjAppendLine(out, line);
  Lily lily{out};
  std::string word;
  // Writes the collected word into the open block. It has to run before a blank closes the block
  // and before a stack is written, or the text would land in the wrong place.
  auto flush = [&] {
    if (word.empty()) return;
    lily.Open();
    WjAppendStr(out, LilyWord(word).c_str());
    word.clear();
  };
  for (int c; (c = MtcNextChar(job)) != -1;) {
    if (IsBlank(c)) {
      flush();
      lily.Close();
      char blank[2] = {(char)c, 0};
      // The blank itself is copied between blocks, keeping the line layout: "a b" gives "\markup{
      // a } \markup{ b }".
      WjAppendStr(out, blank);
    } else if (c == '{' && MtcStackAtCurrent(job)) {
      flush();
      std::string chars, pinyin;
      MtcReadStack(job, &chars, &pinyin);
      LilyStack(&lily, chars, pinyin);
    } else {
      char bytes[5];
      Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
      word += bytes;
    }
  }
  // The text may end without a blank, so the last word and its block are finished here.
  flush();
  lily.Close();
  WjAppendLine(out, "\n  } % ends addlyrics\n} % ends score");
  WjSetSel(out, 0, 0);
  ShowInvalidateW(out);
}
