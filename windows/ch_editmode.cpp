// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_editmode.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_instant.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Decides whether a window's text may be edited, switches edit mode on and off, and saves edited
// texts. EditModeCanEnable is the silent test; EditModeEnsure and EditModeToggle act on it and
// tell the user the outcome, and both switch on through EditModeEnable and EditModeTurnOn. Edit
// mode itself is a flag on the Wenjian, while locks, file records and saving are reached through
// the shared ops table, whose members are tested for null before use.
constexpr uint32_t KIND_ZIDIAN_ENTRY = 2;
constexpr uint32_t KIND_CIDIAN_ENTRY = 5;
constexpr uint32_t KIND_YINGHAN_ENTRY = 6;
constexpr uint32_t KIND_PICTURE_DESCRIPTION = 24;
constexpr uint32_t KIND_FLASH_FORM = 34;
constexpr uint32_t KIND_NOT_YET_FILE = 51;
constexpr size_t CANNOT_LINE_SIZE = 300;

const char *const LIST_MESSAGE = "Please look up an individual item (cannot edit list).";
const char *const ELSEWHERE_MESSAGE = "Already editing in other window.";

bool IsDictEntry(uint32_t kind) {
  return kind == KIND_ZIDIAN_ENTRY || kind == KIND_CIDIAN_ENTRY || kind == KIND_YINGHAN_ENTRY;
}

bool IsList(Wenjian *w) { return WjIsList(w, OPT_QUERY) || UUKindIsList(UUGetKind(w)); }

EditModeOps ops{};

bool FileLocked(Wenjian *w) { return ops.isFileLocked && ops.isFileLocked(w) != 0; }

const char *FilePathOf(Wenjian *w) { return VVWindowFilePath(w); }

// The item the window shows: the file behind it, else its title; NULL when
// it is Untitled (Untitled texts never block each other).
const char *ItemName(Wenjian *w) {
  const char *name = FilePathOf(w);
  if (!name || !*name) name = WjTitle(w);
  if (!name || !*name || strcasecmp(KVPathLastComponent(name), "Untitled") == 0) return nullptr;
  return name;
}

// Hands SameItemEdited to VVForEachW, with the asking Wenjian passed as data. A match returns 1,
// which ends the walk, and EditingElsewhere reads its answer from that early end.
int SameItemVisit(Wenjian *other, void *data) {
  return SameItemEdited(other, static_cast<Wenjian *>(data));
}

}  // namespace

// The table is copied whole, so the caller's struct may go away afterwards, and a member left null
// here also removes a hook installed earlier.
void EditModeSetOps(const EditModeOps &installed) { ops = installed; }

// Only a window in edit mode and of the same kind can block. What counts as the same item depends
// on the kind: the path for a file, the position for two of the dictionary kinds, the title for
// the rest.
int SameItemEdited(Wenjian *other, Wenjian *w) {
  if (!other || other == w || !WjEditing(other, OPT_QUERY)) return 0;
  uint32_t kind = UUGetKind(w);
  if (UUGetKind(other) != kind) return 0;
  if (kind == UK_FILE) {
    const char *a = FilePathOf(other), *b = FilePathOf(w);
    return a && b && strcasecmp(a, b) == 0;
  }
  if (kind == KIND_CIDIAN_ENTRY || kind == KIND_YINGHAN_ENTRY) {
    // -1 stands for a text without a request. It must not equal another -1, or two such windows
    // would block each other.
    int64_t p = WjUses(other) ? UUGetPosition(WjUses(other)) : -1;
    int64_t q = WjUses(w) ? UUGetPosition(WjUses(w)) : -1;
    return p != -1 && p == q;
  }
  return strcmp(WjTitle(other), WjTitle(w)) == 0;
}

int EditingElsewhere(Wenjian *w) {
  if (!w || !ItemName(w)) return 0;
  return VVForEachW(SameItemVisit, w, 1) == 0 ? 1 : 0;  // 0: the walk stopped at one
}

// A text already in edit mode answers 0 with *cannot still 0, so the menu has nothing to explain.
// The same holds for kinds that reach the last return.
int EditModeCanEnable(Wenjian *w, int *cannot) {
  if (cannot) *cannot = 0;
  if (!w || WjEditing(w, OPT_QUERY)) return 0;
  uint32_t kind = UUGetKind(w);
  if (IsList(w) || IsDictEntry(kind) || kind == KIND_PICTURE_DESCRIPTION) {
    if (cannot) *cannot = 1;
    return 0;
  }
  // Answered before the lock test, which EditModeTurnOn makes again once the kind has become
  // UK_FILE.
  if (kind == KIND_NOT_YET_FILE) return 1;
  if (kind == UK_FILE) {
    if (FileLocked(w) || EditingElsewhere(w)) {
      if (cannot) *cannot = 1;
      return 0;
    }
    return 1;
  }
  return 0;
}

void EditModeListMessage(Vindo *v) { DialogMessageIn(v, LIST_MESSAGE); }

int EditModeEnsure(Wenjian *w, const char *command, uint32_t key) {
  if (!w) return 0;
  if (WjEditing(w, OPT_QUERY))
    return UUGetKind(w) != KIND_FLASH_FORM || !ops.stackFormKeyFilter || ops.stackFormKeyFilter(w, key) == KV_OK
               ? 1
               : 0;
  Vindo *v = WjVindo(w);
  // The cases with a message of their own come first, because EditModeCanEnable answers 0 for all
  // of them without telling which one it was.
  if (IsList(w)) {
    EditModeListMessage(v);
  } else if (FileLocked(w)) {
    DialogMessageIn(v, "File is read-only");
  } else if (EditingElsewhere(w)) {
    DialogMessageIn(v, ELSEWHERE_MESSAGE);
  } else if (EditModeCanEnable(w, nullptr)) {
    if (DialogAskOKIn(v, "Enable editing in this window?") == KV_OK)
      EditModeEnable(w, UUGetKind(w));
  } else {
    OsBeep();
    if (UUGetKind(w) != KIND_FLASH_FORM) {
      char line[CANNOT_LINE_SIZE];
      // A null command reads "Cannot edit, because ...", and a long one is cut to fit the buffer.
      snprintf(line, sizeof line, "Cannot %s, because editing cannot be enabled",
               command ? command : "edit");
      DialogMessage2In(v, line, "in the active window.");
    }
  }
  return 0;
}

void EditModeTurnOn(Wenjian *w) {
  if (!w) return;
  if (FileLocked(w)) {
    DialogMessage("File is read-only");
    return;
  }
  if (ClipIsWindow(w)) {
    ClipForgetWindow();
    VVMakeUntitled(w);
  }
  WjEditing(w, OPT_SET);
  if (OptRevealCodesWhenEditing(OPT_QUERY)) WjRevealCodes(w, OPT_SET);
  ShowInvalidateW(w);
  if (Vindo *v = WjVindo(w)) ShowSetQiangTitle(VVQiang(v));
}

void EditModeEnable(Wenjian *w, uint32_t kind) {
  if (!w) return;
  if (kind == KIND_NOT_YET_FILE) UUSetKind(w, UK_FILE);
  EditModeTurnOn(w);
}

// At most one of the three answers is nonzero: a text in edit mode cannot be enabled again, and
// explains needs both others to be 0. A null w gives three zeros.
void EditModeMenuState(Wenjian *w, int *canDisable, int *canEnable, int *explains) {
  int cannot = 0;
  int on = w && WjEditing(w, OPT_QUERY);
  int can = EditModeCanEnable(w, &cannot);
  if (canDisable) *canDisable = on;
  if (canEnable) *canEnable = can;
  if (explains) *explains = !on && !can && cannot;
}

void EditModeToggle() {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return;
  int canDisable = 0, canEnable = 0, explains = 0;
  EditModeMenuState(w, &canDisable, &canEnable, &explains);
  if (canDisable) {
    WjEditing(w, OPT_CLEAR);
    if (OptRevealCodesWhenEditing(OPT_QUERY)) WjRevealCodes(w, OPT_CLEAR);
    uint32_t kind = UUGetKind(w);
    if (kind != UK_FILE && kind != KIND_PICTURE_DESCRIPTION) {
      // A generated text is made again: its changes were never meant to stay.
      WjSelectNone(w);
      // The selection is dropped beforehand, since its offsets belong to the text that is about to
      // be replaced.
      UURefill(w);
    }
    ShowInvalidateW(w);
    ShowSetQiangTitle(VVQiang(v));
  } else if (canEnable) {
    EditModeEnable(w, UUGetKind(w));
  } else if (explains) {
    if (IsList(w))
      EditModeListMessage(v);
    else if (EditingElsewhere(w))
      DialogMessageIn(v, ELSEWHERE_MESSAGE);
  }
}

KVStatus EditModeSave(Wenjian *w, int saveAs) {
  if (!w) return KV_NOT_OK;
  uint32_t kind = UUGetKind(w);
  // A flash form passes whatever its flags say, so its stack can be saved without a change in the
  // window's text.
  if (!saveAs && !WjEditing(w, OPT_QUERY) && !WjIsModified(w) && kind != KIND_FLASH_FORM)
    return KV_NOT_OK;
  UndoForget(WjTwxt(w));
  bool paused = false;
  // Pauses only when no pause is in force, so that the end of the save does not lift one set
  // elsewhere.
  if (IsDictEntry(kind) && !InstantLookupPause(OPT_QUERY)) {
    InstantLookupPause(OPT_SET);
    paused = true;
  }
  KVStatus status = KV_NOT_OK;
  // A plain text that was never a file window gets its record (Untitled)
  // first, so that saving asks for a name.
  if ((kind == 0 || kind == UK_FILE || kind == KIND_NOT_YET_FILE) && !(ops.hasFileRecord && ops.hasFileRecord(w))) {
    if (ops.attachFileRecord) ops.attachFileRecord(w);
    // Read again because attaching a record changes the kind: a text of kind 0 that becomes
    // UK_FILE here reaches saveWindow below, which it would otherwise miss.
    kind = UUGetKind(w);
  }
  // A stack window saves its stack, never the page it shows.
  if (kind == KIND_FLASH_FORM && ops.saveStack) status = ops.saveStack(w, saveAs);
  if (kind == UK_FILE || kind == KIND_NOT_YET_FILE) {
    if (ops.closeGame) ops.closeGame(w);  // a game played here is suspended into the saved text
    if (ops.saveWindow) status = ops.saveWindow(w, saveAs);
  }
  if (paused) InstantLookupPause(OPT_CLEAR);
  if (status == KV_OK) WjModified(w, OPT_CLEAR);
  return status;
}

// Each window is made current before its save, and the last one visited stays current. The results
// are ignored, so a refused save does not keep the later windows from being saved.
void EditModeSaveAll() {
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    VVSetCurrent(v);
    EditModeSave(VVWenjian(v), 0);
  }
}
