// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_paragraph.h"

#include <cstring>
#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_workjob.h"

namespace {

// Rewrites the job's text from source to output, either breaking long lines or joining short ones.
// BreakMendParagraphs hangs a ParaState on the job and has MtcRunJob call Body, which walks the
// source one character at a time and gathers what it writes in a buffer. Newlines, the text's own
// and most of those Body adds, are held back until the next character shows whether they stay,
// become a space or vanish. Flags left in the ParaState tell the caller whether to mend a second
// time and whether to warn about removed tags.
constexpr int kShortLine = 52;   // mending: shorter lines stay; breaking: from here a line may break
constexpr int kLookColumn = 68;  // breaking: from here punctuation decides
constexpr int kLongLine = 72;    // breaking: here a line is broken after the character
constexpr size_t kTagRead = 1223;

// Shared between the caller and Body through job->state: the caller sets breakLines and secondRun,
// Body sets doubleSpaced and codesRemoved.
struct ParaState {
  int breakLines = 0;
  int doubleSpaced = 0;
  int secondRun = 0;
  int codesRemoved = 0;
};

bool FullWidth(uint32_t c) { return c >= 0xFF01 && c <= 0xFF5E; }
// Full-width forms lie 0xFEE0 above their ASCII twins, so 0xFF08 becomes 0x28, '(', and one test
// of a mark serves both.
uint32_t Narrow(uint32_t c) { return FullWidth(c) ? c - 0xFEE0 : c; }
bool OpeningMark(uint32_t c) {
  return c == '"' || c == '(' || c == '[' || c == 0x2018 || c == 0x201C || c == 0x300A || c == 0x300C ||
         c == 0x300E || c == 0x3016 || c == 0xFF02;
}
bool PunctuationLike(uint32_t c) {
  if (c == 0x2019 || c == 0x201D || (c >= 0x3000 && c <= 0x4DFF)) return true;
  return c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '\t' || c == '\n' || c == '\r');
}
int Width(uint32_t c) { return c < 0x370 ? 1 : 2; }

// The character at pos (-1 at the end) and its length.
int CharAt(Wenjian *w, uint32_t pos, int *length) {
  // Seeks on every call, so Body may look ahead or reread an indentation without putting the
  // reader back.
  WjSeek(w, pos);
  *length = 0;
  return WjGetCharLen(w, length);
}

void Body(WorkJob *runner) {
  MtcJob *job = MtcJobOf(runner);
  ParaState *s = static_cast<ParaState *>(job->state);
  Wenjian *src = job->source;
  int revealCodes = WjRevealCodes(src, OPT_QUERY);
  int column = 0, extra = 0, pending = 0, web = 0;
  uint32_t p = 0;  // the previous character written
  uint32_t lineStart = job->start;
  long indentEnd = -1;
  int indentWidth = 0;
  bool lineBreakSeen = false, afterForcedBreak = false, dropNextBlank = false;
  bool forcedPending = false;  // the pending newline is a break of ours, not the text's
  std::string out;
  auto flush = [&]() {
    if (!out.empty()) WjAppendBytes(job->output, out.data(), static_cast<uint32_t>(out.size()));
    out.clear();
  };
  auto put = [&](uint32_t c) {
    char bytes[5];
    Utf8EncodeZ(c, bytes);
    out += bytes;
  };
  auto newlines = [&](int count) {
    for (int i = 0; i < count; i++) {
      out += '\n';
      // The source's own indentation, tabs included, is repeated after a break inside a line. At
      // the start of a source line this adds nothing: indentEnd is still -1 or equals lineStart,
      // and blanks there are written as they are read.
      if (s->breakLines && indentEnd > static_cast<long>(lineStart)) {
        WjSeek(src, lineStart);
        for (uint32_t k = lineStart; k < static_cast<uint32_t>(indentEnd); k++) out += static_cast<char>(WjGetc(src));
      }
    }
  };
  uint32_t at = job->current;
  while (at < job->end) {
    int length = 0;
    int ci = CharAt(src, at, &length);
    if (ci < 0 || length <= 0) break;
    uint32_t c = static_cast<uint32_t>(ci);
    uint32_t next = at + static_cast<uint32_t>(length);
    if (dropNextBlank) {
      dropNextBlank = false;
      if (c == ' ' || c == '\t') {
        at = next;
        continue;
      }
    }
    // 1. The indentation of the line ends here.
    if (c != '\t' && c != ' ' && c != '\n' && indentEnd < 0) {
      indentEnd = at;
      // Adds back what a shortened tab lost: one leading tab is written as five spaces (column 5,
      // extra 3), but continuation lines copy the tab itself and so begin at column 8.
      indentWidth = column + extra;
    }
    // 2. Tags go when codes are not shown.
    if (s->breakLines && !revealCodes && c == '<') {
      std::string rest;
      WjSeek(src, at);
      while (rest.size() < kTagRead && WjPos(src) < job->end) {
        int b = WjGetc(src);
        if (b < 0 || b == '\n') break;
        rest += static_cast<char>(b);
      }
      size_t tag = TagMatch(rest.c_str(), "");
      if (tag > 0) {
        s->codesRemoved = 1;
        at += static_cast<uint32_t>(tag);
        if (indentEnd == static_cast<long>(at - tag)) indentEnd = -1;
        continue;
      }
    }
    // 3. Web addresses.
    static const char kWeb[] = "http://";
    if (web < 7) {
      if (c == static_cast<unsigned char>(kWeb[web])) web++;
    } else if (c < 0x21 || c > 0x7E) {
      // A blank, a control character or anything outside ASCII ends the address, so step 7 may
      // already break at that character.
      web = 0;
    }
    // 4. Newlines wait until the next character shows what they are.
    if (c == '\n') {
      if (forcedPending) pending = 0;  // the text's own newline takes the break's place
      forcedPending = false;
      pending++;
      lineStart = next;
      indentWidth = 0;
      indentEnd = -1;
      // Only breaking starts the count anew here. Mending keeps the width of the line just ended,
      // which step 6 compares with kShortLine.
      if (s->breakLines) column = extra = 0;
      at = next;
      job->current = at;
      continue;
    }
    // 6. The newlines before this character.
    if (pending > 0 && s->secondRun) pending /= 2;
    if (pending > 0) {
      if (pending > 1 || s->breakLines) {
        if (afterForcedBreak && c == ' ') {
          at = next;
          continue;
        }
        afterForcedBreak = false;
        newlines(pending);
      } else {
        lineBreakSeen = true;
        // A line under 52 columns is taken as a deliberate end: 25 Chinese characters (50 columns)
        // keep their newline, 26 (52) are joined to the next line. A next line that starts with a
        // blank is indented and stays apart too.
        if (column < kShortLine || c == '\t' || c == ' ' || c == 0x3000) {
          out += '\n';
        } else if (c < 0x370) {
          if (p != ' ' && c != ',') out += ' ';
        } else if (FullWidth(c) && c != 0xFF02 && c != 0xFF0C && p != ' ') {
          out += ' ';
        }
      }
      column = s->breakLines ? indentWidth : 0;
      pending = 0;
      forcedPending = false;
    }
    // 7. Whether a long line breaks here.
    bool breakAfter = false;
    if (s->breakLines && column >= kShortLine) {
      int l1 = 0, l2 = 0;
      int n1 = CharAt(src, next, &l1);
      int n2 = n1 >= 0 && l1 > 0 ? CharAt(src, next + static_cast<uint32_t>(l1), &l2) : -1;
      uint32_t N = n1 < 0 ? 0 : Narrow(static_cast<uint32_t>(n1)), M = n2 < 0 ? 0 : Narrow(static_cast<uint32_t>(n2));
      bool nextFits = n1 >= 0 && n1 != '\t' && n1 != '\n' && n1 != ' ' && n1 != ')' &&
                      !(FullWidth(static_cast<uint32_t>(n1)) && n1 != 0xFF02 && n1 != 0xFF09);
      bool westernAfterChinese =
          c < 0x370 && p >= 0x370 && !(FullWidth(p) && p != 0xFF02) && c != ')' && !PunctuationLike(c);
      bool chineseAfterWestern = c >= 0x370 && !FullWidth(c) && p < 0x370 && p > ' ' && !PunctuationLike(p);
      if (c == '\t' || c == ' ') {
        // The blank itself is not written: the break takes its place, and one more blank after it
        // is dropped. Should the text's own newline come next, it replaces this break, so no empty
        // line appears.
        pending = 1;
        forcedPending = true;
        dropNextBlank = true;
        at = next;
        job->current = at;
        continue;
      } else if (!OpeningMark(p) && (westernAfterChinese || chineseAfterWestern) && nextFits) {
        newlines(1);
        column = indentWidth;
      } else if (web == 7) {
        // an address stays whole
      } else if (column >= kLongLine) {
        // The column is the width before this character, so 36 Chinese characters reach 72, the
        // 37th is still written, and the line ends at 74.
        breakAfter = true;
      } else if (column >= kLookColumn) {
        if (OpeningMark(N)) breakAfter = true;
        else if (PunctuationLike(M) && PunctuationLike(N)) {
          // Two marks follow, so the break goes before this character and takes it along;
          // otherwise a line would begin with a mark.
          newlines(1);
          column = indentWidth;
        } else if (PunctuationLike(M)) {
          // Only the second character on is a mark: breaking here lets the next character carry it
          // to the new line.
          breakAfter = true;
        }
      }
    }
    // 8. The character.
    if (c == '\t') {
      bool leading = indentEnd < 0;
      int l = 0;
      bool tabAfter = CharAt(src, next, &l) == '\t';
      if (s->breakLines && leading && column % 8 == 0 && !tabAfter) {
        out += "     ";
        column += 5;
        extra += 3;
      } else {
        out += '\t';
        column = (column / 8 + 1) * 8;
      }
    } else {
      put(c);
      column += Width(c);
    }
    p = c;
    if (breakAfter) {
      pending = 1;
      forcedPending = true;
      afterForcedBreak = true;
    }
    at = next;
    job->current = at;
    if (out.size() > 4096) flush();
    if (WorkJobCheckpoint(runner)) {
      // Leaves before doubleSpaced can be set, so a stopped mending is not started over.
      flush();
      return;
    }
  }
  // The text's own closing newlines stay.
  if (pending > 0 && s->secondRun) pending = (pending + 1) / 2;
  // A break of Body's own still waiting at the end is dropped, since no text follows it.
  if (pending > 0 && !forcedPending) out.append(static_cast<size_t>(pending), '\n');
  flush();
  // No single newline stood between two characters, so each gap was a blank line or there was none
  // at all.
  if (!s->breakLines && !lineBreakSeen) s->doubleSpaced = 1;
}

}  // namespace

void BreakMendParagraphs(MtcJob *job, int breakLines) {
  if (!job || !job->source || !job->output) return;
  ParaState s;
  s.breakLines = breakLines;
  void *kept = job->state;
  job->state = &s;
  const char *message = breakLines ? "Breaking paragraphs into lines" : "Mending broken paragraphs...";
  uint32_t start = job->start;
  uint32_t outputStart = WjLength(job->output);
  MtcRunJob(job, message, Body);
  if (s.doubleSpaced && job->current >= job->end) {
    // Every line was followed by a blank one: mend again, newlines in pairs.
    WjSeek(job->output, outputStart);
    WjDelete(job->output, WjLength(job->output) - outputStart);
    // Each pair now counts as one: two newlines become one, which may be joined, and four become
    // two, which keep a blank line.
    s.secondRun = 1;
    job->current = start;
    MtcRunJob(job, message, Body);
  }
  // The state lives on this call's stack, so the job must not keep pointing to it.
  job->state = kept;
  ShowInvalidateW(job->output);
  if (s.codesRemoved) {
    static int stop = 0;
    ReportWarningText("Codes in <angle brackets> were removed in the transformed text. You can",
                      "transform with codes by choosing Reveal Codes before transforming.", &stop);
  }
}
