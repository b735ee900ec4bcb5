// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_marked.h"
#include "windows/ch_mov.h"
#include "windows/ch_rows.h"
#include "windows/ch_scroll.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_vindo.h"

namespace {

EdReturnHandler returnHandler = nullptr;

void Relayout(Wenjian *w) { EdRelayout(w); }

// n bytes of the text from position ("" when they cannot be read).
std::string ReadBytes(Wenjian *w, uint32_t position, uint32_t n) {
  std::string out;
  if (n == 0 || WjSeek(w, position) != KV_OK) return out;
  std::vector<char> buffer(n + 1);
  uint32_t got = TwxtCopyOut(WjTwxt(w), buffer.data(), n, buffer.size());
  return std::string(buffer.data(), got);
}

// A display character: bytes start..end of the text and whether it shows
// with no width (a hidden code).
struct DisplayChar {
  uint32_t start, end;
  bool hidden;
};

// The display characters of the logical line around `offset`, laid out as
// the window lays them out row by row; without a window, one character per
// UTF-8 sequence.  The newline ending the line is its own character.  In a
// long line only the rows near offset are laid out: from a row start before
// it that the window's layout knows (the line's start or a row start kept
// inside the line) to a little after it.
std::vector<DisplayChar> LineChars(Wenjian *w, uint32_t offset) {
  constexpr uint32_t kAfter = 4096;  // bytes read past offset: more than its row and the next
  std::vector<DisplayChar> chars;
  uint32_t length = WjSeekEndAll(w);
  uint32_t lineStart = WjAfterNewline(w, offset) ? offset : LARowStartBefore(w, offset);
  uint32_t readEnd = length - offset > kAfter ? offset + kAfter : length;
  std::string line = ReadBytes(w, lineStart, readEnd - lineStart);
  size_t newline = line.find('\n', offset - lineStart);
  uint32_t lineEnd = readEnd;
  if (newline != std::string::npos) {
    lineEnd = lineStart + (uint32_t)newline;
    line.resize(newline);
  }
  Vindo *v = WjVindo(w);
  Disco *disco = v ? VVDisco(v) : nullptr;
  // Laid out with codes hidden, a tag is one character: revealed, it still
  // goes whole.
  int revealed = WjRevealCodes(w, OPT_QUERY);
  WjRevealCodes(w, OPT_CLEAR);
  size_t at = 0;
  while (at < line.size()) {
    uint16_t offsets[MARKUP_CELL_ARRAY];
    double xs[MARKUP_CELL_ARRAY];
    int n = 0;
    if (disco) {
      DiscoSetPenX(disco, disco->textLeftX);
      n = HitTestParsedLine(disco, w, line.c_str() + at, offsets, xs);
    }
    if (n <= 0) {
      int len = Utf8CharLen(line.c_str() + at);
      uint32_t step = len > 0 ? (uint32_t)len : 1;
      chars.push_back({lineStart + (uint32_t)at, lineStart + (uint32_t)at + step, false});
      at += step;
      continue;
    }
    for (int i = 0; i < n; i++) {
      uint32_t a = (uint32_t)(at + offsets[i]), b = (uint32_t)(at + offsets[i + 1]);
      if (b > line.size()) b = (uint32_t)line.size();
      if (b > a) chars.push_back({lineStart + a, lineStart + b, xs[i] == xs[i + 1]});
    }
    size_t next = at + offsets[n];
    at = next > at ? next : at + 1;
  }
  if (revealed) WjRevealCodes(w, OPT_SET);
  if (newline != std::string::npos) chars.push_back({lineEnd, lineEnd + 1, false});
  return chars;
}

// Deletes start..end, joining a run of deletions at the same place into one
// Delete change (forward deletes append to the saved bytes, backspaces put
// them in front).
void DeleteRange(Wenjian *w, uint32_t start, uint32_t end, bool selection, bool backward) {
  Twxt *t = WjTwxt(w);
  uint32_t changedStart = 0;
  UndoGetRange(0, &changedStart, nullptr);
  bool joins = !selection && UndoKind() == UNDO_DELETE && UndoTarget() == t &&
               changedStart == (backward ? end : start);
  if (joins) {
    UndoSave(t, backward ? 2 : 1, start, end - start);
  } else {
    // Undone, a selection comes back selected; a deletion by key puts the
    // caret back where it stood.
    uint32_t a = 0, b = 0;
    WjGetSel(w, &a, &b);
    UndoSave(t, 0, start, end - start);
    UndoSetRange(1, a, b);
  }
  if (WjSeek(w, start) != KV_OK || WjDelete(w, end - start) != KV_OK) return;
  UndoSetKind(UNDO_DELETE, t);
  UndoSetRange(0, start, start);
  WjSetSel(w, start, start);
  WjSetCaretX(w, -1);
  WjModified(w, OPT_SET);
  Relayout(w);
}

KVStatus DeleteKey(Wenjian *w, uint32_t code) {
  if (!EditModeEnsure(w, "delete", code)) return KV_OK;
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  if (end > start) {
    DeleteRange(w, start, end, true, code == KV_KEY_BACKSPACE);
    return KV_OK;
  }
  uint32_t length = WjSeekEndAll(w);
  if (code == KV_KEY_DELETE) {
    if (start >= length) return KV_OK;
    for (const DisplayChar &c : LineChars(w, start))
      if (c.start >= start) {
        if (c.hidden && !EdNeedRevealCodes(w)) return KV_OK;
        DeleteRange(w, start, c.end, false, false);
        return KV_OK;
      }
    return KV_OK;
  }
  if (start == 0) return KV_OK;
  std::vector<DisplayChar> chars = LineChars(w, start);
  const DisplayChar *before = nullptr;
  for (const DisplayChar &c : chars)
    if (c.end <= start) before = &c;
  if (!before) {
    DeleteRange(w, start - 1, start, false, true);  // the newline before the line
    return KV_OK;
  }
  if (before->hidden && before->end - before->start > 1 && !EdNeedRevealCodes(w)) return KV_OK;
  DeleteRange(w, before->start, start, false, true);
  return KV_OK;
}

struct TagCommand {
  uint32_t code;
  const char *verb;
  const char *open;
  const char *close;
  int kind;
  bool lineByLine;
};

const TagCommand TAG_COMMANDS[] = {
    {KVCmd(920), "curly-quote", "\xE2\x80\x98", "\xE2\x80\x99", UNDO_QUOTE, false},
    {KVCmd(921), "curly-quote", "\xE2\x80\x9C", "\xE2\x80\x9D", UNDO_QUOTE, false},
    {KVCmd(922), "straight-quote", "'", "'", UNDO_QUOTE, false},
    {KVCmd(923), "straight-quote", "\"", "\"", UNDO_QUOTE, false},
    {KVCmd(950), "embolden", "<b>", "</b>", UNDO_BOLD, false},
    {KVCmd(951), "underline", "<u>", "</u>", UNDO_UNDERLINE, true},
    {KVCmd(952), "colorize", nullptr, "</font>", UNDO_COLORIZE, true},
};
constexpr size_t COLORIZE_TAG_SIZE = 26;  // the opening tag is at most 25 bytes

// Every line of the selection gets its own pair, so each line is styled
// however the text is later broken.
std::string WrapLines(const std::string &s, const std::string &open, const std::string &close) {
  std::string out = open;
  bool closed = false;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\n') {
      out += close;
      out += '\n';
      closed = true;
      if (i + 1 < s.size()) {
        out += open;
        closed = false;
      }
    } else {
      out += s[i];
    }
  }
  if (!closed) out += close;
  return out;
}

KVStatus AddTags(Wenjian *w, const TagCommand &command) {
  if (!OptToolbarFlag(OPT_QUERY)) return KV_NOT_OK;
  if (!EditModeEnsure(w, command.verb, command.code)) return KV_NOT_OK;
  Twxt *t = WjTwxt(w);
  if (!UndoText()) return KV_NOT_OK;
  UndoClearText();
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  if (end == start) {
    DialogPrintf(WjVindo(w), "Please select some text to %s", command.verb);
    return KV_OK;
  }
  char colorOpen[COLORIZE_TAG_SIZE];
  if (!command.open) snprintf(colorOpen, sizeof colorOpen, "<font color='%s'>", ColorizeColor());
  std::string open = command.open ? command.open : colorOpen, close = command.close;
  uint32_t lo = (uint32_t)open.size(), lc = (uint32_t)close.size();
  std::string selected = ReadBytes(w, start, end - start);
  uint32_t length = WjSeekEndAll(w);
  bool openIn = selected.size() > lo && selected.compare(0, lo, open) == 0;
  bool openOut = !openIn && start >= lo && ReadBytes(w, start - lo, lo) == open;
  bool closeIn = selected.size() >= lc && selected.size() - lc >= (openIn ? lo : 0) &&
                 selected.compare(selected.size() - lc, lc, close) == 0;
  bool closeOut = !closeIn && end + lc <= length && ReadBytes(w, end, lc) == close;
  uint32_t newStart, newEnd;
  if ((openIn || openOut) && (closeIn || closeOut)) {
    uint32_t outerStart = openOut ? start - lo : start, outerEnd = closeOut ? end + lc : end;
    UndoSave(t, 0, outerStart, outerEnd - outerStart);
    if (WjSeek(w, closeIn ? end - lc : end) != KV_OK || WjDelete(w, lc) != KV_OK ||
        WjSeek(w, openIn ? start : start - lo) != KV_OK || WjDelete(w, lo) != KV_OK)
      return KV_OK;
    newStart = outerStart;
    newEnd = outerEnd - lo - lc;
    UndoSetRange(1, outerStart, outerEnd);
  } else {
    UndoSave(t, 0, start, end - start);
    std::string wrapped = command.lineByLine ? WrapLines(selected, open, close)
                                             : open + selected + close;
    if (WjSeek(w, start) != KV_OK ||
        WjReplace(w, wrapped.data(), end - start, (uint32_t)wrapped.size()) != KV_OK)
      return KV_OK;
    newStart = start;
    newEnd = start + (uint32_t)wrapped.size();
    UndoSetRange(1, start, end);
  }
  UndoSetKind(command.kind, t);
  UndoSetRange(0, newStart, newEnd);
  WjSetSel(w, newStart, newEnd);
  WjModified(w, OPT_SET);
  Relayout(w);
  return KV_OK;
}
}  // namespace

KVStatus EdInsertText(Wenjian *w, const char *bytes, uint32_t n, int typing, int noUndo) {
  Twxt *t = w ? WjTwxt(w) : nullptr;
  if (!t) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  if (n == 0 && start == end) return KV_NOT_OK;
  if (start != end && !noUndo && UndoSave(t, 0, start, end - start) != KV_OK) return KV_NOT_OK;
  if (WjSeek(w, start) != KV_OK) return KV_NOT_OK;
  KVStatus status = WjReplace(w, bytes, end - start, n);
  if (status != KV_OK) {
    if (!noUndo) {
      UndoClearText();
      UndoSetKind(UNDO_NONE, nullptr);
    }
    return status;
  }
  uint32_t caret = start + n;
  if (!noUndo) {
    uint32_t changedStart = 0;
    UndoGetRange(0, &changedStart, nullptr);
    if (typing && start == end && UndoTypingContinues(t, start)) {
      UndoSetRange(0, changedStart, caret);
    } else {
      if (start == end) UndoClearText();
      UndoSetKind(typing ? UNDO_TYPING : UNDO_REPLACE, t);
      UndoSetRange(1, start, end);
      UndoSetRange(0, start, caret);
    }
  }
  WjSetSel(w, caret, caret);
  WjModified(w, OPT_SET);
  if (!typing) {
    EdRelayout(w);
    EdFollowInsert(w);
  }
  return KV_OK;
}

namespace {

// What a typed character changed on the screen: the rows `first` to
// `last` of its sub-window's text (window rows of the text), when that is
// all; else the whole sub-window is owed.
struct TypedRows {
  Wenjian *w = nullptr;
  int first = 0, last = -1;
};
TypedRows typedRows;

// The starts of the sub-window's rows 0..rows (-1 past the end of the
// text), laid out in one pass from the last the table holds.
std::vector<int64_t> RowStarts(Wenjian *w, int rows) {
  std::vector<int64_t> starts(rows + 1, -1);
  LineArray *t = WjLineArray(w);
  if (!t || LAGet(w, 0) < 0) return starts;
  LAGet(w, rows);
  uint32_t length = WjLength(w);
  for (int r = 0; r <= rows; r++) {
    int k = t->topRow + r;
    if (k >= t->count) break;
    starts[r] = LAEntry(t, k) > length ? -1 : LAEntry(t, k);
  }
  return starts;
}

// The sub-window's rows before a key.
struct RowsBefore {
  bool known = false;
  int rows = 0;
  std::vector<int64_t> starts;  // rows + 1 of them
  ScrollBar bar{};
};

RowsBefore NoteRowsBefore(Wenjian *w) {
  RowsBefore before;
  Vindo *v = WjVindo(w);
  if (!v || !WjLineArray(w) || VVTextRows(v) <= 0 || VVTextRows(v) >= LA_NLINES - 2 || WjSelLength(w) > 0)
    return before;
  uint32_t markStart = 0, markEnd = 0;
  if (TwxtGetMark(WjTwxt(w), &markStart, &markEnd) > 0) return before;
  before.rows = VVTextRows(v);
  before.starts = RowStarts(w, before.rows);
  ScrollBarGeometry(v, &before.bar);
  before.known = before.starts[0] >= 0;
  return before;
}

bool Markup(const std::string &bytes) { return bytes.find_first_of("<>&{}|") != std::string::npos; }

// After n bytes were typed at `at`: the rows whose text or place changed.
// A row is the same when it held no part of the change and starts and ends
// where it did (moved on by n after the change); the rows are compared from
// two before the one that held the caret, whose ends a change may move.
// Nothing is noted when the top row moved, the scroll bar's thumb moved,
// or the rows changed hold markup, whose tags may change the rows after
// them: all is owed then.
void NoteTypedRows(Wenjian *w, const RowsBefore &before, uint32_t at, uint32_t n, const char *bytes) {
  typedRows = TypedRows{};
  Vindo *v = WjVindo(w);
  if (!before.known || !v || VVTextRows(v) != before.rows || Markup(std::string(bytes, n))) return;
  std::vector<int64_t> now = RowStarts(w, before.rows);
  if (now[0] != before.starts[0]) return;  // scrolled
  auto moved = [&](int64_t start) { return start < 0 || start <= at ? start : start + n; };
  auto heldChange = [&](int r) {
    int64_t from = before.starts[r], to = before.starts[r + 1];
    return from >= 0 && from <= at && (to < 0 || at <= to);
  };
  int caretRow = -1;
  for (int r = 0; r < before.rows && caretRow < 0; r++)
    if (heldChange(r)) caretRow = r;
  if (caretRow < 0) return;
  int changedFirst = -1, changedLast = -1;
  for (int r = std::max(0, caretRow - 2); r < before.rows; r++) {
    if (heldChange(r) || now[r] != moved(before.starts[r]) || now[r + 1] != moved(before.starts[r + 1])) {
      if (changedFirst < 0) changedFirst = r;
      changedLast = r;
    }
  }
  if (changedFirst < 0) return;
  // Markup among the rows redrawn may reach the rows after them.
  uint32_t length = WjLength(w);
  int64_t from = now[changedFirst], to = now[changedLast + 1] < 0 ? length : now[changedLast + 1];
  if (from < 0 || to < from || Markup(ReadBytes(w, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from))))
    return;
  ScrollBar bar{};
  ScrollBarGeometry(v, &bar);
  const ScrollBar &was = before.bar;
  if (bar.hasThumb != was.hasThumb || bar.allVisible != was.allVisible || bar.thumbY != was.thumbY ||
      bar.thumbHeight != was.thumbHeight)
    return;
  typedRows = TypedRows{w, changedFirst, changedLast};
}

}  // namespace

KVStatus EdTypeChar(Wenjian *w, uint32_t c) {
  typedRows = TypedRows{};
  if (!w || !UniIsScalar(c)) return KV_NOT_OK;
  char bytes[8];
  uint32_t n = static_cast<uint32_t>(Utf8Encode(c, bytes));
  if (n == 0) return KV_NOT_OK;
  WjSetCaretX(w, -1);
  // The first change of a text marks its title bar too.
  RowsBefore before = WjIsModified(w) ? NoteRowsBefore(w) : RowsBefore{};
  uint32_t at = 0, end = 0;
  WjGetSel(w, &at, &end);
  KVStatus status = EdInsertText(w, bytes, n, 1, 0);
  if (status == KV_OK) {
    LARecalculate(w, VVTextRows(WjVindo(w)));
    NoteTypedRows(w, before, at, n, bytes);
  }
  return status;
}

KVStatus EdInvalidateTyped(Wenjian *w) {
  TypedRows typed = typedRows;
  typedRows = TypedRows{};
  Vindo *v = w ? WjVindo(w) : nullptr;
  if (!v || typed.w != w || typed.last < typed.first || WjTitleChanged(w, OPT_QUERY)) return KV_NOT_OK;
  Disco *disco = VVDisco(v);
  KVRect area;
  VVRect(&area, v);
  if (!disco || area.width <= 0) return KV_NOT_OK;
  double top = RowY(disco, VVFirstTextRow(v) + typed.first, nullptr);
  double bottom = RowY(disco, VVFirstTextRow(v) + typed.last + 1, nullptr);
  KVRect rows = {area.x, top, area.width, bottom - top};
  OsWinInvalidateRect(disco->osWin, &rows);
  return KV_OK;
}

KVStatus EdSetMarkedText(Wenjian *w, const char *bytes, uint32_t n, uint32_t caret) {
  Vindo *v = w ? WjVindo(w) : nullptr;
  if (!v || VVTextRows(v) <= 0 || !WjEditing(w, OPT_QUERY)) return KV_NOT_OK;
  KVStatus status = MarkedTextSet(WjTwxt(w), bytes, n, caret);
  WjSetCaretX(w, -1);
  EdRelayout(w);
  EdFollowInsert(w);
  return status;
}

void EdRemoveMarkedText(Wenjian *w) {
  if (!w || !MarkedTextRemove(WjTwxt(w))) return;
  EdRelayout(w);
}

void EdSetReturnHandler(EdReturnHandler handler) { returnHandler = handler; }

KVStatus EdKey(Vindo *v, KivaroEvent *event) {
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w || !event || VVTextRows(v) <= 0) return KV_NOT_OK;
  if (EdMoveKey(v, event) == KV_OK) return KV_OK;
  switch (KEGetKey(event)) {
    case KV_KEY_RETURN:
      // A newline joins the typing run, so one Undo takes a typed paragraph.
      if (!EditModeEnsure(w, "type", KV_KEY_RETURN)) return KV_OK;
      if (EdInsertText(w, "\n", 1, 1, 0) == KV_OK) {
        WjSetCaretX(w, -1);
        Relayout(w);
        if (returnHandler && returnHandler(w)) Relayout(w);
      }
      return KV_OK;
    default:
      return KV_NOT_OK;
  }
}

KVStatus EditAddTags(Wenjian *w, uint32_t code) {
  if (!w) return KV_NOT_OK;
  switch (code) {
    case KV_CMD_CUT:
      if (EditModeEnsure(w, "cut", code) && ClipCut(WjTwxt(w)) == KV_OK) {
        WjModified(w, OPT_SET);
        Relayout(w);
      }
      return KV_OK;
    case KV_CMD_PASTE:
      if (OptPasteNoAsk(OPT_QUERY) && !WjEditing(w, OPT_QUERY)) return KV_NOT_OK;
      if (!EditModeEnsure(w, "paste", code)) return KV_NOT_OK;
      if (ClipPaste(WjTwxt(w)) == KV_OK) {
        WjModified(w, OPT_SET);
        Relayout(w);
        EdFollowInsert(w);
      }
      return KV_OK;
    case KV_KEY_BACKSPACE:
    case KV_KEY_DELETE:
      return DeleteKey(w, code);
    case KV_CMD_ADD_PINYIN: return EdAddPinyin(w, code);
    case KV_CMD_CONVERT:
    case KV_CMD_CONVERT_SYLLABLE:
      return EdConvert(w, code == KV_CMD_CONVERT_SYLLABLE) == KV_OK ? KV_OK : KV_NOT_OK;
    default:
      if (code >= KV_CMD_TONE_0 && code <= KV_CMD_TONE_4) {
        EdAddTone(w, (int)(code - KV_CMD_TONE_0));
        return KV_OK;
      }
      for (const TagCommand &command : TAG_COMMANDS)
        if (command.code == code) return AddTags(w, command);
      return KV_NOT_OK;
  }
}
