// SPDX-License-Identifier: GPL-3.0-or-later
// The operations of core/ and storage/ that need the layers above them:
// the platform backend, the windows that show reports, the owners of
// options, the dictionaries' file locations and the tree engine.
#include "shell/common/ch_layers.h"

#include <cstdlib>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_platform.h"
#include "core/ch_str.h"
#include "core/os.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "shell/common/ch_init.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_draw.h"
#include "windows/ch_find.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// ---- reports ------------------------------------------------------------------------------

void KeepAutoRecovery() { AutoRecoveryKeep(); }

// ---- options ------------------------------------------------------------------------------

KVStatus GetPrintMargins(char *b, size_t n) { return PrintMarginsToString(b, n) ? KV_OK : KV_NOT_OK; }
void SetPrintMargins(const char *v) { PrintMarginsFromString(v); }

// Falls back to the hidden Qiang when none is current, so the size option can be read and set with
// no window in front. The result is null when neither exists.
Disco *CurrentDisco() {
  Qiang *q = QiangCurrent();
  if (!q) q = QiangHidden();
  return q ? QiangDisco(q) : nullptr;
}
// The number written is the text size index, the same one SizeRule in the menu model matches
// against its entries 0 to 25.
KVStatus GetSize(char *b, size_t n) {
  snprintf(b, n, "%d", TextSizeIndex(CurrentDisco()));
  return KV_OK;
}
void SetSize(const char *v) {
  Disco *d = CurrentDisco();
  if (!d) {
    // Static, so the value ReportWarning is handed by address lasts from one call to the next; an
    // automatic variable would start at 0 each time.
    static int stop = 0;
    ReportWarning("CfgDisco NULL", &stop);
  }
  // atoi gives 0 for text that has no leading number, so such a value sets size index 0.
  TextSizeSet(d, static_cast<uint16_t>(atoi(v)));
}

// The list getters return null past their last entry. That becomes KV_NOT_OK with the buffer left
// untouched, so a caller must test the status before reading the buffer.
KVStatus ListEntry(const char *s, char *b, size_t n) {
  if (!s) return KV_NOT_OK;
  StrLCopy(b, s, n);
  return KV_OK;
}
KVStatus GetRecentHanziFont(int i, char *b, size_t n) { return ListEntry(RecentHanziFontGet(i), b, n); }
KVStatus GetRecentPinyinFont(int i, char *b, size_t n) { return ListEntry(RecentPinyinFontGet(i), b, n); }
KVStatus GetRecentSearch(int i, char *b, size_t n) { return ListEntry(RecentSearchGet(i), b, n); }

// Stops at the first Qiang whose flag is on. OPT_QUERY asks for the flag without changing it.
int AnyInstantLookup() {
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    if (QiangInstantLookupFlag(q, OPT_QUERY)) return 1;
  return 0;
}

void DocumentClear(Wenjian *w) { WjClear(w); }
// One option becomes one piece of text: key "tab" with value "4" is written as "tab=4".
// DocumentNextLine is the reading side of the same document.
void DocumentWriteOption(Wenjian *w, const char *key, const char *value) {
  WjPrintF('N', w, "%s=%s", key, value);
}
// DocumentNextLine reads on from the document's present position, so a reading pass has to begin
// with this call.
void DocumentRewind(Wenjian *w) {
  WjSetSel(w, 0, 0);
  WjRewind(w);
}
// The return value alone marks the end of the text. An empty line inside it still returns true, so
// a loop that stopped at an empty buffer would miss the lines after it. On false the buffer is not
// written.
bool DocumentNextLine(Wenjian *w, char *buffer, size_t size) {
  if (WjPos(w) >= WjLength(w)) return false;
  WjGetLineNoNewline(w, buffer, size);
  return true;
}

// ---- data files by location -----------------------------------------------------------------

// The use record's location, else the name's (then recorded in the use record).
DbLoc *LocationFor(const char *name, Uses *uses) {
  // A recorded location wins whatever the name says, so one use record must not be shared between
  // different files.
  if (uses && UUDbLoc(uses)) return UUDbLoc(uses);
  DbLoc *location = CZYLocForFileName(name);
  // A failed search is not recorded, so a later call with the same record searches by name again.
  if (location && uses) UUSetDbLoc(uses, location);
  return location;
}

}  // namespace

// Fills four tables of function pointers and hands each to the lower layer that calls through it.
// The small functions above adapt routines whose arguments or results differ from what a table
// entry needs; the others go in directly. An entry added to a table has to be assigned here as
// well.
void InstallCoreHooks() {
  PlatformOps platform{};
  platform.beep = OsBeep;
  platform.flushEvents = OsFlushEvents;
  platform.fatalAlert = OsFatalAlert;
  platform.clockMs = OsClockMs;
  platform.findTushuguan = OsFindTushuguan;
  platform.openPreferencesFile = OsOpenPreferencesFile;
  PlatformSetOps(&platform);

  ReporterOps reporter{};
  reporter.messageWithStop = DialogMessageWithStop;
  reporter.message = DialogMessage2;
  reporter.showRegexError = RegexErrorShow;
  reporter.keepAutoRecovery = KeepAutoRecovery;
  reporter.quitNow = QuitNow;
  ReporterSetOps(&reporter);

  OptOwnerOps owner{};
  owner.smoothText = OptSmoothText;
  owner.printColor = OptPrintColor;
  owner.printPageBreak = OptPrintPageBreak;
  owner.printPageNum = OptPrintPageNum;
  owner.replaceNonchars = OptReplaceNonchars;
  owner.clipboardRTF = OptClipboardRTF;
  owner.printMarginsGet = GetPrintMargins;
  owner.printMarginsSet = SetPrintMargins;
  owner.sizeGet = GetSize;
  owner.sizeSet = SetSize;
  // The getters go through wrappers that copy the entry into the caller's buffer and return a
  // status, while the matching Add routines are installed as they are.
  owner.recentHanziFontGet = GetRecentHanziFont;
  owner.recentHanziFontAdd = RecentHanziFontAdd;
  owner.recentPinyinFontGet = GetRecentPinyinFont;
  owner.recentPinyinFontAdd = RecentPinyinFontAdd;
  owner.recentSearchGet = GetRecentSearch;
  owner.recentSearchAdd = RecentSearchAdd;
  owner.commandName = UUCommandName;
  owner.dictPrefixChanged = SerialNumberCounterReset;
  owner.anyInstantLookup = AnyInstantLookup;
  owner.documentNew = WjNew;
  owner.documentClear = DocumentClear;
  owner.documentDispose = WjDispose;
  owner.documentWriteOption = DocumentWriteOption;
  owner.documentRewind = DocumentRewind;
  owner.documentNextLine = DocumentNextLine;
  OptSetOwnerOps(&owner);

  PathDataOps data{};
  data.locationFor = LocationFor;
  data.openAt = OpenFileFromDbLoc;
  data.locationNumber = DbLocNumber;
  data.locationFolder = DbLocFolder;
  data.treeOpen = TreeOpenFullPath;
  data.libraryFound = InitializeXdic;
  PathSetDataOps(&data);
}
