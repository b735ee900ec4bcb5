// SPDX-License-Identifier: GPL-3.0-or-later
// The texts and the data readers (textmodel/, dict/, strokes/) reach the
// windows, pages and tools above them only through what is installed here.
#include "shell/common/ch_layers.h"

#include "dict/ch_band.h"
#include "dict/ch_zientry.h"
#include "documents/ch_convert.h"
#include "documents/ch_open.h"
#include "documents/ch_searchtext.h"
#include "extras/ch_flasp.h"
#include "lookup/ch_bihuapage.h"
#include "lookup/ch_eng.h"
#include "lookup/ch_recent.h"
#include "strokebox/ch_skbox.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_la.h"
#include "windows/ch_mov.h"
#include "windows/ch_show.h"
#include "windows/ch_usewin.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

void MessageInWindow(Wenjian *document, const char *line1, const char *line2) {
  DialogMessage2In(WjVindo(document), line1, line2);
}

}  // namespace

void InstallTextHooks() {
  // Texts: the clipboard's undo and its texts in the block store, the line
  // layout's table, the holders of text addresses.
  UndoSetHooks({ClipUndoCut, ClipUndoCopy, ClipUndoPaste, ClipRedo, RegexForgetMatches});
  BlwckSetTerminateHook(ClipReset);
  // The search texts share the block file's folder and give way to it.
  BlwckSetRoomMaker(SearchTextGiveWay);
  WjSetLineTableOps({LACreate, LAFree});
  WjAddFreeListener(SkBoxForgetText);
  WjAddFreeListener(EdMarkForget);

  // The Uses record: content requests, list pages and the windows of a kind.
  UUSetCommandNamer(UUCommandName);
  UUWindowOps windows = {};
  windows.documentPath = WindowFilePath;
  windows.stackPath = FlaspStackPath;
  windows.vindoExists = VVExists;
  windows.editingPrefix = ShowEditingPrefix;
  windows.appendListPage = UUAppendListPage;
  windows.continuation = UUGetContinuation;
  windows.listPosition = UUGetListPosition;
  windows.activateWindowOfKind = UUWinActivateKind;
  windows.refreshWindowsOfKind = UUWinRefreshKind;
  windows.message = MessageInWindow;
  UUSetWindowOps(windows);

  // Dictionaries: the English formatter for references, the conversion to
  // full form, Recent Words, the radical strokes of a character.
  BandSetYinghanDefaultWriter(EngFormatBySerial);
  BandSetFullFormWriter(AppendHeadwordInForm);
  ZiSetEntryShownHook(RecentWordsAdd);
  ZiSetRadicalStrokesReader(RadicalAndResidualStrokes);
}
