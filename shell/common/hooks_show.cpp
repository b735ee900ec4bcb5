// SPDX-License-Identifier: GPL-3.0-or-later
// The display and window half of the windows layer: what its windows, ticks,
// tools and pages do of the documents, look-ups, tools and games above them.
#include "shell/common/ch_layers.h"

#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_search.h"
#include "documents/ch_xform.h"
#include "extras/ch_cave.h"
#include "extras/ch_flash.h"
#include "lookup/ch_abbrev.h"
#include "lookup/ch_bible.h"
#include "lookup/ch_pinyinpage.h"
#include "lookup/ch_pronounce.h"
#include "lookup/ch_recent.h"
#include "shell/common/ch_dispatch.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_skbox.h"
#include "windows/ch_optpage.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_tick.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_tool.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

KVStatus ReadPictureDescription(Wenjian *window, FILE *stream, int utf16, long end) {
  int result = ReadFileIntoText(window, stream, utf16 ? FF_UTF16BE : FF_UTF8, 0, end, nullptr, 1);
  return result == READ_STOPPED || result == READ_FINISHED ? KV_OK : KV_ERR_READ;
}

}  // namespace

void InstallShowHooks() {
  VindoFileOps fileOps = {};
  fileOps.newUntitledWindow = NewUntitledWindow;
  fileOps.openFileFromOs = OpenFileFromOs;
  fileOps.openFileNotEditing = OpenFileNotEditing;
  fileOps.openQueuedFile = OpenQueuedFile;
  fileOps.makeUntitled = MakeUntitled;
  fileOps.recentFileAddWindow = RecentFileAddWindow;
  fileOps.windowFilePath = WindowFilePath;
  VVSetFileOps(fileOps);

  static_assert(PS_ATTR_MAX == UU_REFILL_ARG_MAX, "a syllable window's arguments fit the refill's buffers");
  UURefillOps refillOps = {};
  refillOps.pinyinListSyllable = PinyinListSyllableOfTitle;
  refillOps.syllableWindowArgs = PSWindowArgs;
  UUSetRefillOps(refillOps);
  // Tools that keep a pointer to a text let go of it as its window closes.
  VVAddClosedHook(RecentWordsWindowClosed);
  VVAddClosedHook(CaveWindowClosed);
  VVAddClosedHook(FlashWindowClosed);

  TickOps tickOps = {};
  tickOps.pronounceStep = PronounceStep;
  tickOps.recheckMouse = RecheckMouse;
  tickOps.handleWindowEvent = HandleQiangEvent;
  tickOps.brushToolIdle = BrushToolIdle;
  tickOps.strokingBoxIdle = SkBoxIdle;
  // The dictionaries' search texts made at idle, before the first search.
  tickOps.idleWorkWanted = SearchTextsWanted;
  tickOps.idleWorkStep = SearchTextsMakeStep;
  TickSetOps(tickOps);

  ToolActionOps toolOps = {};
  toolOps.grabModeStart = GrabModeStart;
  toolOps.brushToolOpen = BrushToolOpen;
  ToolSetActionOps(toolOps);

  QiangSetStrokingBoxCloser(SkBoxCloseIfOpen);
  ShowAddToolWindow(SkBoxOsWin);
  ShowAddToolWindow(BrushToolOsWin);

  TransformTableOps transforms = {};
  transforms.count = MtcCount;
  transforms.label = MtcLabel;
  transforms.hidden = MtcHidden;
  OptPageSetTransformTable(transforms);

  PictureSetTextReader(ReadPictureDescription);
  UUSetReferenceOpener(BibleLookUp);
  OpenSetWindowEnsurer(QiangEnsureWindow);
  TitlebarSetCloseAction(CloseSubWindow);
}
