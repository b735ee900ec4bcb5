// SPDX-License-Identifier: GPL-3.0-or-later
// The editing and clicking half of the windows, joined at start-up to the
// dictionary pages, documents, tools and menu commands above them.
#include "shell/common/ch_layers.h"

#include <string>
#include <vector>

#include "documents/ch_codec.h"
#include "documents/ch_fix.h"
#include "documents/ch_format.h"
#include "documents/ch_link.h"
#include "documents/ch_open.h"
#include "documents/ch_pinyintone.h"
#include "documents/ch_save.h"
#include "documents/ch_xform.h"
#include "extras/ch_about.h"
#include "extras/ch_cave.h"
#include "extras/ch_flasp.h"
#include "lookup/ch_abbrev.h"
#include "lookup/ch_bihuapage.h"
#include "lookup/ch_pronounce.h"
#include "shell/common/ch_dispatch.h"
#include "strokebox/ch_brush.h"
#include "windows/ch_chooser.h"
#include "windows/ch_click.h"
#include "windows/ch_clip.h"
#include "windows/ch_convert.h"
#include "windows/ch_edit.h"
#include "windows/ch_editmode.h"
#include "windows/ch_find.h"
#include "windows/ch_instant.h"
#include "windows/ch_mov.h"

namespace {

// The online guide; the current text is redrawn when it is being edited.
void OpenGuideFromPicture() {
  OpenOnlineGuide();
  ShowCurrentChanged();
}

// Return in the game window hands the line to the game.
int GameReturn(Wenjian *w) {
  // The result tells the caller whether Return was used up: 0 for any window but the game's, 1
  // once the game has taken the line.
  if (w != CaveWindow()) return 0;
  CaveHandleInput(w);
  return 1;
}

int HasFileRecord(Wenjian *w) { return WindowFileRecord(w) ? 1 : 0; }

// The table entry takes only the window and saveAs, so the third argument of FlaspSaveFile is
// fixed at 0 here.
KVStatus SaveStack(Wenjian *w, int saveAs) { return FlaspSaveFile(w, saveAs, 0); }

// Translates the RTF reader's character set into the file format number the shared decoder
// expects. A set other than Mac, Big5 or GB is decoded as Latin-1.
long DecodeRtfChar(const unsigned char *bytes, size_t n, int *length, RtfCharset charset) {
  int format = charset == RTF_CHARSET_MAC    ? FF_MACROMAN
               : charset == RTF_CHARSET_BIG5 ? FF_BIG5
               : charset == RTF_CHARSET_GB   ? FF_GB
                                             : FF_LATIN1;
  return DecodeCharInFormat(bytes, n, length, format);
}

int CharsWithStrokes(int count, std::vector<uint32_t> *chars) {
  // The elements must exist before the call, since BihuaCharsWithStrokes fills a plain array;
  // reserving capacity would not be enough.
  chars->resize(BIHUA_CHARS_MAX);
  int n = BihuaCharsWithStrokes(count, chars->data(), static_cast<int>(chars->size()));
  // Trims the vector to what was found: 12 results leave 12 entries. A negative result leaves it
  // empty, yet is returned unchanged, so the caller can still tell it from a count of 0.
  chars->resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n;
}

std::string MarksToDigits(const char *text) { return ToneMarksToDigitsText(text, nullptr, 0, 0); }

// Shares BandLinkAction with its other uses but passes null and size 0 for the second buffer, so
// only the hover text is asked for.
KVStatus BandLinkHover(const char *tag, char *hover, size_t size) {
  return BandLinkAction(tag, hover, size, nullptr, 0);
}

}  // namespace

// Joins the editing half to the layers above it. Related routines go in together as a table, while
// a lone one has its own setter. The tables start out value-initialised, so an entry left
// unassigned holds no stray pointer.
void InstallEditHooks() {
  ChooserSetHandwritingChosen(BrushSetLastChar);

  ClickOps click{};
  click.followLink = FollowLink;
  click.bandLinkOpen = BandLinkOpen;
  click.fixCommand = DoFixCommand;
  click.pronounceStart = PronounceStart;
  click.openOnlineGuide = OpenGuideFromPicture;
  ClickSetOps(click);

  ClipOps clip{};
  clip.decodeChar = DecodeRtfChar;
  ClipSetOps(clip);

  CvtOps convert{};
  convert.charsWithStrokes = CharsWithStrokes;
  convert.toneMarksToDigits = MarksToDigits;
  CvtSetOps(convert);

  // The handler is offered every window's Return, which is why GameReturn compares the window
  // itself.
  EdSetReturnHandler(GameReturn);

  EditModeOps editMode{};
  editMode.isFileLocked = IsWindowFileLocked;
  editMode.hasFileRecord = HasFileRecord;
  editMode.attachFileRecord = AttachFileRecord;
  editMode.saveWindow = SaveWindow;
  editMode.closeGame = CaveClose;
  editMode.stackFormKeyFilter = FlaspFormKeyFilter;
  editMode.saveStack = SaveStack;
  EditModeSetOps(editMode);

  FindSetTextOpener(OpenTextInNewWindow);
  InstantLookupSetBandLinkHover(BandLinkHover);
  EdSetPinyinCopier(MtcPinyinOfCurrent);
}
