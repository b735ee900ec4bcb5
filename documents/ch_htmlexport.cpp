// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_htmlexport.h"

#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_instant.h"
#include "windows/ch_show.h"

namespace {

// Writes text holding {hanzi|pinyin} stacks out in two forms, an HTML page with ruby markup and a
// column with one stack to a line. Both exports pull characters from the job one at a time, act on
// braces, bars, newlines and tags, and append to the job's output after whatever it already holds.
// The page puts its header in last, at a remembered position, since the choice of header depends
// on whether a stack turned up. The column keeps its state in one struct passed between the
// helpers, which close open styles before line breaks and padding and reopen them before the next
// character.
const char kIdeographicSpace[] = "\xE3\x80\x80";
const char kComment[] = "<--", kCommentEnd[] = "-->";

// True when a comment stood at the cursor and has been copied to the output; both exports try this
// before they look for tags at a "<".
bool CopyComment(MtcJob *job) {
  return MtcCopyCommentAtCurrent(job, job->output, kComment, kCommentEnd) == KV_OK;
}

// Five bytes hold the longest UTF-8 sequence, four bytes, and the terminating zero.
void AppendChar(Wenjian *w, int c) {
  char bytes[5];
  Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
  WjAppendStr(w, bytes);
}

const char kRubyHeader[] =
    "<html><head><meta name=\"mobileoptimized\" content=\"0\"><meta name=\"viewport\" "
    "content=\"width=device-width\"><meta http-equiv=\"Content-type\" content=\"text/html; "
    "charset=utf-8\"></head><body><style>ruby { display: inline-table; vertical-align: bottom; "
    "-webkit-border-vertical-spacing:1px; padding-top:0.5ex;} ruby * { display: inline; line-height:1.0; "
    "text-indent:0; text-align:center; white-space: nowrap; vertical-align: top; } rb { display: "
    "table-row-group; font-size: 100%; } rt { display: table-header-group; font-size: 100%; line-height: "
    "1.1; }</style><!--[if !IE]>--><style>rt { font-family: Gandhari, DejaVu Sans, Lucida Sans Unicode, "
    "Times New Roman, serif;</style><!--<![endif]-->\n";
const char kShortHeader[] =
    "<html><head><meta name=\"viewport\" content=\"width=device-width\"><meta http-equiv=\"Content-type\" "
    "content=\"text/html; charset=utf-8\"></head><body>\n";
// Older WebKit lays ruby out only with a zero-width space on both sides of
// each base.
const char kRubyScript[] =
    "<script language=\"javascript\"><!--\nvar ua = navigator.userAgent; var at = ua.indexOf(\"WebKit/\"); "
    "if (at >= 0 && ua.substr(at + 7, 5) > \"534\") { var rb = document.getElementsByTagName(\"rb\"); "
    "for (var i = 0; i < rb.length; i++) rb[i].innerHTML = \"&#8203;\" + rb[i].innerHTML + \"&#8203;\"; }\n"
    "//--></script>\n";

const char *const kHtmlTags[] = {"em", "/em", "i",   "/i",   "strong", "/strong", "b",      "/b", "big", "/big",
                                 "small", "del", "/del", "s", "/s",     "strike",  "/strike", "/small", "a", "/a"};

}  // namespace

// Works in three passes: collect the description in a scratch text, undo its "&quot;", then escape
// the whole. If the scratch text cannot be made, the description stays empty and the result is
// title="" without an onclick.
void HtmlTitleAttr(Wenjian *output, const char *text) {
  Wenjian *described = WjNew();
  std::string description;
  if (described) {
    InstantLookupDescribe(text, described);
    WjRewind(described);
    for (int c; (c = WjGetc(described)) >= 0;) description += static_cast<char>(c);
    WjFree(described);
  }
  // The description brings its quotes as "&quot;"; everything that could
  // end the attribute or start markup is escaped here, once.
  std::string plain;
  for (size_t i = 0; i < description.size(); i++) {
    // Without this step the "&" of a ready-made "&quot;" would be escaped again and show as
    // "&amp;quot;". The match is six bytes long: five are skipped here and the sixth by the loop.
    if (description.compare(i, 6, "&quot;") == 0) {
      plain += '"';
      i += 5;
    } else {
      plain += description[i];
    }
  }
  std::string escaped;
  // Newlines are dropped, so the attribute stays on one line.
  for (char c : plain) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '"') escaped += "&quot;";
    else if (c != '\n') escaped += c;
  }
  WjAppendStr(output, "title=\"");
  WjAppendStr(output, escaped.c_str());
  WjAppendStr(output, escaped.empty() ? "\"" : "\" onclick=\"alert(this.title)\"");
}

// A single pass with a small state: inside a stack "|" and "}" become ruby tags, elsewhere they
// are plain text. AFTER_STACK lasts until the next newline and keeps later tabs on that line from
// opening a blockquote.
void HtmlExport(MtcJob *job) {
  Wenjian *out = job->output;
  if (!out) return;
  WjRevealCodes(out, OPT_SET);
  enum { NORMAL, IN_STACK, AFTER_STACK } state = NORMAL;
  int quotes = 0;
  bool ruby = false;
  WjSeekEndAll(out);
  // Where this page begins in an output that may already hold text; the header goes in here once
  // the body is done.
  uint32_t bodyStart = WjLength(out);
  for (int c; (c = MtcNextChar(job)) != -1;) {
    switch (c) {
      case 0x2800:
        AppendChar(out, c);
        WjAppendStr(out, "\xE2\x80\x8B");
        break;
      case '{':
        if (MtcStackAtCurrent(job)) {
          WjAppendStr(out, "<ruby><rb>");
          state = IN_STACK;
          ruby = true;
        } else {
          WjAppendStr(out, "{");
        }
        break;
      case '|': WjAppendStr(out, state == IN_STACK ? "</rb><rt>" : "|"); break;
      case '}':
        if (state == IN_STACK) {
          WjAppendStr(out, "</rt></ruby>");
          state = AFTER_STACK;
        } else {
          WjAppendStr(out, "}");
        }
        break;
      case '\t':
        // Tabs met before the first stack of a line nest blockquotes; the count tells the newline
        // how many to close.
        if (state == NORMAL) {
          WjAppendStr(out, "<blockquote>");
          quotes++;
        } else {
          WjAppendStr(out, "\t");
        }
        break;
      case '\n':
        if (state == IN_STACK) {
          WjAppendStr(out, "\n");
          break;
        }
        // A line with blockquotes gets no <br>, as closing a block already breaks the line.
        if (quotes == 0) WjAppendStr(out, "<br>\n");
        for (; quotes > 0; quotes--) WjAppendStr(out, "</blockquote>");
        state = NORMAL;
        break;
      case '&': WjAppendStr(out, "&amp;"); break;
      case '<': {
        if (CopyComment(job)) break;
        std::string rest = MtcTagText(job);
        size_t length = 0;
        for (const char *name : kHtmlTags)
          if ((length = TagMatch(rest.c_str(), name)) > 0) break;
        if (length > 0) {
          WjAppendBytes(out, rest.data(), static_cast<uint32_t>(length));
          // The "<" has been read already, so a tag matched over 4 bytes moves the cursor by 3.
          job->current += static_cast<uint32_t>(length - 1);
        } else {
          WjAppendStr(out, "&lt;");
        }
        break;
      }
      default:
        // A braille cell is wrapped in a span whose title holds its look-up description. The blank
        // cell 0x2800 has its own case above and gets a zero-width space instead.
        if (c >= 0x2801 && c <= 0x28FF) {
          char cell[5];
          Utf8EncodeZ(static_cast<uint32_t>(c), cell);
          WjAppendStr(out, "<span ");
          HtmlTitleAttr(out, cell);
          WjAppendStr(out, ">");
          WjAppendStr(out, cell);
          WjAppendStr(out, "</span>");
        } else {
          AppendChar(out, c);
        }
        break;
    }
  }
  // The text may end without a newline, which leaves blockquotes to close here.
  for (; quotes > 0; quotes--) WjAppendStr(out, "</blockquote>");
  WjSeek(out, bodyStart);
  WjInsertStr(out, ruby ? kRubyHeader : kShortHeader);
  WjSeekEndAll(out);
  // The script changes the <rb> elements that exist when it runs, so it has to follow the body.
  if (ruby) WjAppendStr(out, kRubyScript);
  WjAppendStr(out, "</body></html>\n");
  ShowInvalidateW(out);
}

// ---- the column of text ---------------------------------------------------------------------------

uint32_t CountUntil(uint32_t stop, Wenjian *text, uint32_t end, int lines) {
  // For one hanzi of three bytes followed by the stop character, the result is 1 without lines and
  // 4 with lines. The end is tested before a read, so an empty range gives 0.
  uint32_t saved = WjPos(text), count = 0;
  for (;;) {
    uint32_t at = WjPos(text);
    if (at >= end) break;
    int length = 0;
    int c = WjGetCharLen(text, &length);
    if (c == -1 || length <= 0) break;
    bool stopHere = static_cast<uint32_t>(c) == stop || (lines && c == '\n');
    if (lines) count = WjPos(text) - saved;
    else if (!stopHere) count++;
    if (stopHere) break;
  }
  WjSeek(text, saved);
  return count;
}

// The styles "bu" give "</u></b>", which keeps the tags properly nested.
void ColumnCloseStyles(Wenjian *output, const std::string &styles) {
  for (auto it = styles.rbegin(); it != styles.rend(); ++it) {
    char tag[5] = {'<', '/', *it, '>', 0};
    WjAppendStr(output, tag);
  }
}

void ColumnOpenStyles(Wenjian *output, const std::string &styles) {
  for (char c : styles) {
    char tag[4] = {'<', c, '>', 0};
    WjAppendStr(output, tag);
  }
}

namespace {

// What the column helpers share. While `closed` is set, the letters in `styles` are still in force
// but their tags are shut in the output; Open writes them again. Both Close and Open do nothing
// when repeated. `longLine` and `longLineHanzi` last until the next stack clears them.
struct Column {
  MtcJob *job;
  Wenjian *out;
  bool atLineStart = true, lastNewline = false, longLine = false, longLineHanzi = false, closed = false;
  std::string styles;
  void Close() {
    if (closed) return;
    ColumnCloseStyles(out, styles);
    closed = true;
  }
  void Open() {
    if (!closed) return;
    ColumnOpenStyles(out, styles);
    closed = false;
  }
  void Newline() {
    Close();
    WjAppendStr(out, "\n");
    atLineStart = true;
  }
};

struct ColumnTag {
  const char *name;
  const char *written;  // NULL: as it stands
  char style;           // b, u or i; 0 for none
  bool closing;
};
// em and strong are written as <i> and <b> because the styles are remembered as single letters,
// and the tags closed and reopened later are built from those letters.
const ColumnTag kColumnTags[] = {
    {"em", "<i>", 'i', false},  {"/em", "</i>", 'i', true}, {"strong", "<b>", 'b', false},
    {"/strong", "</b>", 'b', true}, {"i", nullptr, 'i', false}, {"/i", nullptr, 'i', true},
    {"b", nullptr, 'b', false},  {"/b", nullptr, 'b', true},  {"u", nullptr, 'u', false},
    {"/u", nullptr, 'u', true},  {"font", nullptr, 0, false}, {"/font", nullptr, 0, true},
    {"a", nullptr, 0, false},    {"/a", nullptr, 0, true},
};

// The tag at a "<" (the cursor past it); false when none of the names.
bool ColumnTagAt(Column *col) {
  MtcJob *job = col->job;
  std::string rest = MtcTagText(job);
  size_t length = 0;
  const ColumnTag *tag = nullptr;
  for (const ColumnTag &t : kColumnTags)
    if ((length = TagMatch(rest.c_str(), t.name)) > 0) {
      tag = &t;
      break;
    }
  if (!tag) return false;
  std::string text = tag->written ? tag->written : rest.substr(0, length);
  job->current += static_cast<uint32_t>(length - 1);
  bool braceNext = length < rest.size() && rest[length] == '{';
  // An opening tag right before a stack belongs on the stack's line, so the line is broken first;
  // ColumnStack then finds itself at a line start and adds no second newline.
  if (braceNext && !tag->closing && !col->atLineStart) col->Newline();
  if (tag->style && !tag->closing && col->styles.find(tag->style) == std::string::npos) {
    col->styles += tag->style;
    // While the styles are closed, the letter is just remembered; Open will write its tag with the
    // others, and writing it here too would double it.
    if (!col->closed) WjAppendStr(col->out, text.c_str());
  } else if (tag->style && tag->closing && !col->styles.empty()) {
    col->styles.pop_back();
    if (!col->closed) WjAppendStr(col->out, text.c_str());
  } else {
    col->Open();
    WjAppendStr(col->out, text.c_str());
  }
  return true;
}

void ColumnStack(Column *col) {
  MtcJob *job = col->job;
  if (!col->atLineStart) {
    col->Close();
    WjAppendStr(col->out, "\n");
  }
  // CountUntil starts at the source's own cursor, so that is set to the first character after the
  // "{".
  WjSeek(job->source, job->current);
  uint32_t n = CountUntil('|', job->source, job->end, 0);
  // Three or more characters after a long line with hanzi: a line of n ideographic spaces and a
  // down arrow comes first, and the stack starts below it.
  if (n >= 3 && col->longLineHanzi) {
    col->Close();
    for (uint32_t i = 0; i < n; i++) WjAppendStr(col->out, kIdeographicSpace);
    WjAppendStr(col->out, " \xE2\x87\x93\n");
  } else if (n < 3) {
    col->Close();
    // Right-aligns in three columns: one character gets two ideographic spaces before it, two get
    // one.
    for (uint32_t i = n; i < 3; i++) WjAppendStr(col->out, kIdeographicSpace);
  }
  col->atLineStart = col->longLine = col->longLineHanzi = false;
}

void ColumnOrdinary(Column *col, int c, uint32_t at) {
  MtcJob *job = col->job;
  if (col->atLineStart) {
    if (c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ') return;
    // Runs of empty lines shrink to one newline. A "}" does not set `lastNewline`, so a source
    // line that ends in a stack still leaves an empty line after it.
    if (c == '\n' && col->lastNewline) return;
    if (c != '\n') {
      uint32_t saved = job->current;
      WjSeek(job->source, at);
      uint32_t toBrace = CountUntil('{', job->source, job->end, 1);
      job->current = saved;
      // The count is in bytes and includes the brace: four three-byte hanzi and "{" make 13, so
      // the text is indented; five make 16, a long line.
      if (toBrace < 15) {
        col->Close();
        WjAppendStr(col->out, kIdeographicSpace);
        WjAppendStr(col->out, kIdeographicSpace);
      } else {
        col->longLine = true;
      }
    }
  }
  if (c == '\n') {
    col->atLineStart = true;
    col->Close();
    WjAppendStr(col->out, "\n");
    col->lastNewline = true;
    return;
  }
  col->atLineStart = false;
  // Styles reopen here, after any indent, so the padding stays outside the tags.
  col->Open();
  AppendChar(col->out, c);
  col->lastNewline = false;
  if (col->longLine && !col->longLineHanzi && UniIsHanzi(static_cast<uint32_t>(c))) col->longLineHanzi = true;
}

}  // namespace

void ColumnExport(MtcJob *job) {
  if (!job->output) return;
  Column col;
  col.job = job;
  col.out = job->output;
  WjSeekEndAll(col.out);
  for (;;) {
    // The position before the read, from which ColumnOrdinary measures the distance to the next
    // brace with the character itself counted.
    uint32_t at = job->current;
    int c = MtcNextChar(job);
    if (c == -1) break;
    if (c == '<') {
      if (CopyComment(job) || ColumnTagAt(&col)) continue;
    } else if (c == '{') {
      if (MtcStackAtCurrent(job)) {
        ColumnStack(&col);
        continue;
      }
    } else if (c == '|') {
      WjAppendStr(col.out, " ");
      continue;
    } else if (c == '}') {
      col.Newline();
      continue;
    }
    // Reached also by a "<" that starts no known tag and a "{" that starts no stack; both are
    // written as text.
    ColumnOrdinary(&col, c, at);
  }
  ShowInvalidateW(col.out);
}
