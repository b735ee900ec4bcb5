// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_fix.h"

#include <cstring>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "extras/ch_about.h"
#include "textmodel/ch_w.h"
#include "windows/ch_edit.h"
#include "windows/ch_editmode.h"
#include "windows/ch_show.h"

namespace {

// at must not exceed s.size(), or compare throws; DoFixCommand passes a nonzero at only after the
// ◎ has matched, so that many bytes exist.
bool StartsWith(const std::string &s, size_t at, const char *prefix) {
  return s.compare(at, strlen(prefix), prefix) == 0;
}

// The bytes of w from..to on one line.
std::string Read(Wenjian *w, uint32_t from, uint32_t to) {
  // Moves w's reading position, so callers take the offsets they need beforehand; the result is
  // shorter than to - from when the text ends first.
  std::string out;
  WjSeek(w, from);
  while (WjPos(w) < to) {
    int c = WjGetc(w);
    if (c < 0) break;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

void DoFixCommand(Wenjian *w, const std::string &text) {
  if (!w || !StartsWith(text, 0, FIX_CHOICE_UTF8)) return;
  const size_t mark = strlen(FIX_CHOICE_UTF8);
  if (StartsWith(text, mark, "Fix:")) {
    OpenHelpFile(FIX_HELP_FILE, PATH_HELP, HELP_ANCHOR_TAG);
    return;
  }
  if (!EditModeEnsure(w, "disambiguate", 0)) return;
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(w, &selStart, &selEnd);
  // With a bare caret, the ◎ is taken to start at selStart, so the alternative begins 3 bytes on.
  if (selEnd <= selStart) selEnd = selStart + static_cast<uint32_t>(mark);

  // Forward from the clicked ◎: the alternative, then the marker's end.
  std::string line;
  WjSeek(w, selEnd);
  while (true) {
    int c = WjGetc(w);
    if (c < 0 || c == '\n') break;
    line += static_cast<char>(c);
  }
  size_t close = line.find(FIX_CLOSE_UTF8);
  if (close == std::string::npos) return;
  size_t next = line.find(FIX_CHOICE_UTF8);
  size_t altEnd = close;
  // A ◎ beyond the 】 belongs to something later on the line. For "a;◎b】", next is 2 and dropping
  // the ';' leaves altEnd 1, so the alternative is "a".
  if (next != std::string::npos && next < close) {
    altEnd = next;
    if (altEnd > 0 && line[altEnd - 1] == ';') altEnd--;
  }
  std::string alternative = line.substr(0, altEnd);
  if (alternative.empty()) return;
  // close counts from selEnd, where line began: with selEnd 100 and "a;◎b】", close is 6 and
  // markerEnd 109.
  uint32_t markerEnd = selEnd + static_cast<uint32_t>(close + strlen(FIX_CLOSE_UTF8));

  // Backward from the click to the marker's 【◎Fix:.
  const uint32_t back = 2048;
  uint32_t from = selStart > back ? selStart - back : 0;
  std::string before = Read(w, from, selStart);
  size_t open = before.rfind(FIX_HEAD_UTF8);
  // The nearest head before the click counts, and only if no line break separates them.
  if (open == std::string::npos || before.find('\n', open) != std::string::npos) return;
  uint32_t markerStart = from + static_cast<uint32_t>(open);

  // Pinyin spacing: "chīle fàn", not "chī le fàn".
  std::string after = Read(w, markerEnd, markerEnd + 2);
  bool takeSpace = false;
  if (markerStart > 0 && Read(w, markerStart - 1, markerStart) == " ") {
    if (alternative == "zhe" || alternative == "guo")
      takeSpace = true;
    else if (alternative == "le")
      takeSpace = !(after.size() && strchr("!,.?", after[0])) && after != "ma";
  }
  // Widening the range by one byte lets the replacement swallow the space too.
  if (takeSpace) markerStart--;
  WjSetSel(w, markerStart, markerEnd);
  EdInsertText(w, alternative.data(), static_cast<uint32_t>(alternative.size()), 0, 0);
  ShowInvalidateW(w);
}
