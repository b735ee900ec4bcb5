// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_vindo.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_hooklist.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_time.h"
#include "core/os.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_editmode.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_winrec.h"
#include "windows/ch_workjob.h"

namespace {

constexpr char kSource[] = "ch_vis";

#define VINDO_OK(v) WinRecordValid((v), kSource, __LINE__)

void Invalidate(Vindo *v) {
  if (v) ShowInvalidateW(v->wenjian);
}

void RedrawQiang(Qiang *q) { OsWinInvalidate(QiangOsWin(q)); }

VindoFileOps fileOps = {};
HookList<VindoClosedHook, 8> closedHooks;

// Frees the text, its Uses record, the histories and the record; no links
// are touched.
void FreeVindo(Vindo *v) {
  if (v->wenjian) {
    for (auto closed : closedHooks) closed(v->wenjian);
    UUFree(WjUses(v->wenjian));
    WjSetUses(v->wenjian, nullptr);
    WjFree(v->wenjian);
    v->wenjian = nullptr;
  }
  VVHistoryFree(&v->back);
  VVHistoryFree(&v->forward);
  MemFreeRecord(v);
}

// The sub-window with the most text rows (the lower one on equal counts;
// never one without text rows), or NULL.
Vindo *Largest(Qiang *q, int *rows) {
  Vindo *best = nullptr;
  *rows = 0;
  for (Vindo *v = q->vFirst; v; v = v->next) {
    int n = VVTextRows(v);
    if (n > 0 && n >= *rows) {
      best = v;
      *rows = n;
    }
  }
  return best;
}

// Picks a row for a new sub-window in *q by splitting its largest one; a
// window whose sub-windows have no text row left gets a new Qiang (*q
// changes).  -2 when that cannot be made.
int ChooseRow(Qiang **q) {
  int top = VVTopRow();
  if (!(*q)->vFirst) return top;
  int n = 0;
  Vindo *s = Largest(*q, &n);
  int f = (*q)->vFirst->row;
  if (f > 1 && n < f) return top;
  int limit = f > 1 ? f - 1 : 0;
  if (n == 0) {
    Qiang *fresh = QiangNew();
    if (!fresh) {
      SorryTooManyWindows();
      return -2;
    }
    *q = fresh;
    return VVTopRow();
  }
  int row;
  if (n <= 5) {
    if (s->row == -1 && n > 2) return 1;
    row = s->row + 1;
  } else if (n <= 10) {
    row = s->row + 2;
    n -= 1;
  } else if (n <= 15) {
    row = s->row + 3;
    n -= 2;
  } else {
    row = s->row + 4;
    n -= 3;
  }
  return n <= limit ? top : row;
}

bool RowTaken(Qiang *q, int row) {
  for (Vindo *v = q->vFirst; v; v = v->next)
    if (v->row == row) return true;
  return false;
}

Vindo *AtTitleRow(Qiang *q, int row, Vindo *except) {
  for (Vindo *v = q->vFirst; v; v = v->next)
    if (v->row == row && v != except) return v;
  return nullptr;
}

// The target row of a drop at y: 0 at or above the top.
int DropRow(Disco *disco, double y) { return y <= 0 ? 0 : YRow(disco, y); }

}  // namespace

// ---- accessors ------------------------------------------------------------------------

int VVTopRow() { return OptVVStateFlag(OPT_QUERY) ? -1 : 0; }

Wenjian *VVWenjian(Vindo *v) { return VINDO_OK(v) ? v->wenjian : nullptr; }
Qiang *VVQiang(Vindo *v) { return VINDO_OK(v) ? v->qiang : nullptr; }
Disco *VVDisco(Vindo *v) { return VINDO_OK(v) && v->qiang ? QiangDisco(v->qiang) : nullptr; }
Vindo *VVPrev(Vindo *v) { return VINDO_OK(v) ? v->prev : nullptr; }
Vindo *VVNext(Vindo *v) { return VINDO_OK(v) ? v->next : nullptr; }
int VVRow(Vindo *v) { return VINDO_OK(v) ? v->row : 0; }
int VVFirstTextRow(Vindo *v) { return VINDO_OK(v) ? v->row + 1 : 0; }

int VVLastRow(Vindo *v) {
  if (!VINDO_OK(v)) return 0;
  if (v->next) return v->next->row - 1;
  return MaxTitlebarRow(VVDisco(v));
}

int VVTextRows(Vindo *v) { return VINDO_OK(v) ? VVLastRow(v) - v->row : 0; }

int VVGetRows(Vindo *v, int *firstTextRow, int *lastRow) {
  if (!v) {
    ReportErrorText("VVGetRows NULL");
    return 0;
  }
  if (!VINDO_OK(v)) return 0;
  int last = VVLastRow(v);
  if (firstTextRow) *firstTextRow = v->row + 1;
  if (lastRow) *lastRow = last;
  return last - v->row;
}

void VVRect(KVRect *rect, Vindo *v) {
  if (!rect) return;
  *rect = {0, 0, 0, 0};
  Disco *d = VVDisco(v);
  if (!d) return;
  double left = d->areaLeftX, right = d->areaRightX;
  if (right <= left) {  // not laid out yet: the whole width
    left = 0;
    right = OsWinContentWidth(d->osWin) - 1;
  }
  double top = RowY(d, v->row, nullptr);
  double bottom = RowY(d, VVLastRow(v) + 1, nullptr);
  *rect = {left, top, right - left + 1, bottom - top};
}

// ---- walks -----------------------------------------------------------------------------

Vindo *VVFirstAll() {
  for (Qiang *q = QiangFirst(); q; q = q->next)
    if (q->vFirst) return q->vFirst;
  return nullptr;
}

Vindo *VVNextAll(Vindo *v) {
  if (!VINDO_OK(v)) return nullptr;
  if (v->next) return v->next;
  for (Qiang *q = v->qiang ? v->qiang->next : nullptr; q; q = q->next)
    if (q->vFirst) return q->vFirst;
  return nullptr;
}

int VVForEachW(int (*fn)(Wenjian *w, void *data), void *data, int stop) {
  if (!fn) return 1;
  for (Vindo *v = VVFirstAll(); v;) {
    Vindo *next = VVNextAll(v);  // fn may close v
    if (fn(v->wenjian, data) == stop) return 0;
    v = next;
  }
  return 1;
}

int VVCount(Qiang *qiang) {
  if (!qiang) return 0;
  int n = 0;
  for (Vindo *v = QiangVFirst(qiang); v; v = v->next) n++;
  return n;
}

Vindo *VVLastOfQiang(Qiang *qiang) {
  Vindo *v = QiangVFirst(qiang);
  while (v && v->next) v = v->next;
  return v;
}

int VVExists(Vindo *v) {
  if (!v) return 0;
  for (Qiang *q = QiangFirst(); q; q = q->next)
    for (Vindo *w = q->vFirst; w; w = w->next)
      if (w == v) return 1;
  return 0;
}

Vindo *VVCurrent() {
  Qiang *q = QiangCurrent();
  return q ? QiangVCurrent(q) : nullptr;
}

Vindo *VVAtRow(Disco *disco, int row) {
  Qiang *q = DiscoQiang(disco);
  if (!q || row == -2 || row == -3 || row > MaxTitlebarRow(disco)) return nullptr;
  for (Vindo *v = q->vFirst; v; v = v->next)
    if (row >= v->row && row <= VVLastRow(v)) return v;
  return nullptr;
}

void VVRowUp(Vindo *v) {
  if (VINDO_OK(v) && v->row > 0) v->row--;
}

void VVRowDown(Vindo *v) {
  if (VINDO_OK(v) && v->row < MaxTitlebarRow(VVDisco(v))) v->row++;
}

// ---- making and selecting ---------------------------------------------------------------

Vindo *VVNew(int row) {
  if (row == 0) row = VVTopRow();
  Qiang *q = QiangCurrent();
  if (!q || (OptSeparateWindow(OPT_QUERY) && q->vFirst)) {
    q = QiangNew();
    if (!q) {
      SorryNoMemory(3201);
      return nullptr;
    }
    row = ChooseRow(&q);
  } else if (row == VV_ROW_CHOOSE || row == VV_ROW_CHOOSE_SPLIT || RowTaken(q, row)) {
    row = ChooseRow(&q);
  }
  if (row == -2) return nullptr;
  Vindo *v = MemNewRecord<Vindo>();
  if (!v) {
    SorryNoMemory(3200);
    return nullptr;
  }
  v->row = row;
  v->qiang = q;
  Uses *uses = UUNew();
  if (!uses) {
    MemFreeRecord(v);
    return nullptr;
  }
  v->wenjian = WjNewFor(v, uses);
  if (!v->wenjian) {
    SorryNoMemory(3210);
    UUFree(uses);
    MemFreeRecord(v);
    return nullptr;
  }
  VVLink(v);
  // Choosing the row may have moved other title bars.
  RedrawQiang(q);
  return v;
}

void VVLink(Vindo *v) {
  if (!VINDO_OK(v) || !v->qiang) return;
  Qiang *q = v->qiang;
  Vindo *head = q->vFirst;
  if (!head || v->row < head->row) {
    v->prev = nullptr;
    v->next = head;
    if (head) head->prev = v;
    q->vFirst = v;
    return;
  }
  Vindo *before = head;
  while (before->next && before->next->row < v->row) before = before->next;
  v->prev = before;
  v->next = before->next;
  if (v->next) v->next->prev = v;
  before->next = v;
}

void VVSetCurrent(Vindo *v) {
  if (!v) {
    Qiang *q = QiangCurrent();
    if (!q)
      ReportErrorText("VVSetCurrent");
    else
      q->vCurrent = nullptr;
    return;
  }
  if (!VINDO_OK(v)) return;
  Qiang *q = v->qiang;
  if (!q) {
    ReportErrorText("VVSetCurrent no v->qiang");
    return;
  }
  if (QiangCurrent() != q) {
    QiangSetCurrent(q);
    OsWinShow(QiangOsWin(q));
  }
  Vindo *old = q->vCurrent;
  if (old == v) return;
  QiangSetVCurrent(q, v);
  Invalidate(v);
  Invalidate(old);
}

KVStatus VVSelectNext() {
  Vindo *cur = VVCurrent();
  if (!cur) return KV_NOT_OK;
  Vindo *next = cur->next ? cur->next : cur->qiang->vFirst;
  if (next == cur) return KV_NOT_OK;
  VVSetCurrent(next);
  VVMakeVisible(next);
  return KV_OK;
}

KVStatus VVSelectPrevious() {
  Vindo *cur = VVCurrent();
  if (!cur) return KV_NOT_OK;
  Vindo *prev = cur->prev ? cur->prev : VVLastOfQiang(cur->qiang);
  if (prev == cur) return KV_NOT_OK;
  VVSetCurrent(prev);
  VVMakeVisible(prev);
  return KV_OK;
}

KVStatus VVSwapWithNext() {
  Vindo *cur = VVCurrent();
  if (!cur) return KV_NOT_OK;
  Vindo *other = cur->next ? cur->next : cur->qiang->vFirst;
  if (other == cur) return KV_NOT_OK;
  Wenjian *w = cur->wenjian;
  cur->wenjian = other->wenjian;
  other->wenjian = w;
  WjSetVindo(cur->wenjian, cur);
  WjSetVindo(other->wenjian, other);
  ShowSetQiangTitle(cur->qiang);
  RedrawQiang(cur->qiang);
  return KV_OK;
}

// ---- saving and closing -------------------------------------------------------------------

namespace {
void (*askSaveWatcher)(Wenjian *, uint32_t) = nullptr;

// A window's own file that is there (not an untitled text's name).
bool HasFileOnDisk(Wenjian *w) {
  const char *path = VVWindowFilePath(w);
  return path && path[0] == '/' && strcasecmp(KVPathLastComponent(path), "Untitled") != 0 && KVIsFile(path);
}
}  // namespace

void VVSetAskSaveWatcher(void (*watch)(Wenjian *text, uint32_t answer)) { askSaveWatcher = watch; }

KVStatus VVAskSave(Vindo *v) {
  if (!VINDO_OK(v)) return KV_ERR_BOGUS_STRUCT;
  Wenjian *w = v->wenjian;
  if (!w) return KV_OK;
  // An empty text goes unasked, unless it was emptied from a file on disk:
  // closing it unasked would keep the old content there and drop the deletion.
  if (WjLength(w) == 0 && (!WjIsModified(w) || !HasFileOnDisk(w))) return KV_OK;
  if (!WjIsModified(w)) {
    if (UUGetKind(w) == UK_FILE) VVRecentFileAddWindow(w);
    return KV_OK;
  }
  if (WjNoSave(w, OPT_QUERY)) return KV_OK;
  VVSetCurrent(v);
  bool flashcards = UUIsFlashcardWindow(w);
  uint32_t key;
  if (flashcards) {
    OsFlushEvents();
    key = DialogAskSave(v, "Save changes to Flashcard file?");
  } else {
    OsWinShow(QiangOsWin(v->qiang));
    VVMakeVisible(v);
    RedrawQiang(v->qiang);
    OsFlushEvents();
    key = DialogAskSave(v, "Unsaved changes. Save now?");
  }
  if (askSaveWatcher) askSaveWatcher(w, key);
  if (key == DIALOG_KEY_CANCEL) return KV_ERR_CANCELED;
  // Only Discard lets the text go unsaved: any other answer keeps it.
  if (key == DIALOG_KEY_DISCARD) return KV_OK;
  if (key != DIALOG_KEY_SAVE) return KV_ERR_CANCELED;
  if (!flashcards) return EditModeSave(w, 0);
  int wasEditing = WjEditing(w, OPT_QUERY);
  WjEditing(w, OPT_SET);
  KVStatus saved = EditModeSave(w, 0);
  if (saved != KV_OK && !wasEditing) WjEditing(w, OPT_CLEAR);
  return saved;
}

KVStatus VVCloseAsking(Vindo *v, int redraw, int deleteEmptyQiang) {
  if (WorkJobRefusesClose()) return KV_ERR_CANCELED;
  KVStatus answer = VVAskSave(v);
  if (answer == KV_OK) VVClose(v, redraw, deleteEmptyQiang);
  return answer;
}

void VVClose(Vindo *v, int redraw, int deleteEmptyQiang) {
  if (!VINDO_OK(v)) return;
  // A worker job may be writing into this text: the close only stops it.
  if (WorkJobRefusesClose()) return;
  Qiang *q = v->qiang;
  if (!QiangExists(q)) {
    WIN_WARN("VVDelete QiangExists");
    return;
  }
  q->vCurrent = v->prev ? v->prev : v->next;
  VVDelete(v, redraw);
  if (q->vFirst)
    ShowSetQiangTitle(q);
  else if (deleteEmptyQiang)
    QiangDelete(q);
}

void VVDelete(Vindo *v, int redraw) {
  if (!VINDO_OK(v)) return;
  Qiang *q = v->qiang;
  if (!QiangExists(q)) {
    WIN_WARN("VVDelete QiangExists");
    return;
  }
  Vindo *prev = v->prev, *next = v->next;
  if (q->vCurrent == v) q->vCurrent = nullptr;
  if (q->vFirst == v) {
    q->vFirst = next;
    if (next) next->row = VVTopRow();
  }
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  FreeVindo(v);
  if (redraw) RedrawQiang(q);
}

KVStatus QiangAskSaveAll(Qiang *qiang) {
  for (Vindo *v = QiangVFirst(qiang); v; v = v->next) {
    KVStatus answer = VVAskSave(v);
    if (answer != KV_OK) return answer;
  }
  return KV_OK;
}

// Closing the last sub-window may free the Qiang: the walk never touches it
// after that.
KVStatus QiangCloseAll(Qiang *qiang) {
  Vindo *v = QiangVFirst(qiang);
  while (v) {
    Vindo *next = v->next;
    VVClose(v, 0, 1);
    v = next;
  }
  return KV_OK;
}

KVStatus QiangCloseAllAsking(Qiang *qiang) {
  Vindo *v = QiangVFirst(qiang);
  while (v) {
    Vindo *next = v->next;
    if (VVCloseAsking(v, 0, 1) != KV_OK) return KV_NOT_OK;
    v = next;
  }
  return KV_OK;
}

// ---- moving between rows and windows -------------------------------------------------------

void VVUnlink(Vindo *v) {
  if (!VINDO_OK(v)) return;
  Qiang *q = v->qiang;
  if (!QiangExists(q)) return;
  Vindo *prev = v->prev, *next = v->next;
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  if (q->vFirst == v) {
    q->vFirst = next;
    if (next) next->row = VVTopRow();
  }
  q->vCurrent = prev ? prev : q->vFirst;
  v->row = VVTopRow();
  v->next = v->prev = nullptr;
  if (!q->vFirst) {
    v->qiang = nullptr;
    QiangDelete(q);
  } else {
    ShowSetQiangTitle(q);
    RedrawQiang(q);
  }
}

KVStatus VVSeparate(Vindo *v) {
  if (!VINDO_OK(v) || !v->qiang) return KV_NOT_OK;
  if (!v->prev && !v->next) {
    DialogMessage2("You can drag the \xE2\x98\xB2 L\xC3\xAD button to insert the sub-window elsewhere. Simply",
                   "clicking it has no effect when it is the only sub-window in its main window.");
    return KV_NOT_OK;
  }
  Qiang *fresh = QiangNew();
  if (!fresh) {
    SorryNoMemory(3203);
    return KV_NOT_OK;
  }
  VVUnlink(v);
  v->qiang = fresh;
  v->row = VVTopRow();
  VVLink(v);
  fresh->vCurrent = v;
  QiangSetCurrent(fresh);
  ShowSetQiangTitle(fresh);
  OsWinShow(QiangOsWin(fresh));
  RedrawQiang(fresh);
  return KV_OK;
}

int VVMakeRoomAtRow(Vindo *v, Disco *disco, double y) {
  if (!VINDO_OK(v) || !disco) return -2;
  int r = v->row;
  if (y < RowY(disco, r, nullptr) + disco->rowhi / 2) {
    if (VVPushTitlebarDown(v) == KV_OK) return r;
    if (v->prev && v->prev->row == r - 1) return VVMoveTitlebarUp(v->prev) == KV_OK ? r - 1 : -2;
    if (v->prev) return r - 1;
    return r > 0 ? 0 : -2;
  }
  if (VVMoveTitlebarUp(v) == KV_OK) return r;
  if (VVTextRows(v) > 0) return r + 1;
  if (!v->next || VVMoveTitlebarDown(v->next) != KV_OK) return -2;
  return r + 1;
}

KVStatus VVInsertAtRow(Vindo *v, double y) {
  if (!VINDO_OK(v) || !QiangExists(v->qiang)) return KV_NOT_OK;
  Qiang *q = v->qiang;
  Disco *disco = QiangDisco(q);
  int row = DropRow(disco, y);
  if (row > MaxTitlebarRow(disco)) return KV_NOT_OK;
  if (VVAtRow(disco, row) == v) return KV_NOT_OK;
  if (Vindo *there = AtTitleRow(q, row, v)) {
    row = VVMakeRoomAtRow(there, disco, y);
    if (row == -2) return KV_NOT_OK;
  }
  VVUnlink(v);  // v is not alone (it would lie at every row), so q stays
  v->qiang = q;
  v->row = row;
  VVLink(v);
  ShowSetQiangTitle(q);
  q->vFirst->row = VVTopRow();
  VDebugNextPrev(q);
  RedrawQiang(q);
  return KV_OK;
}

KVStatus VVMoveToOtherQiang(Vindo *v, Qiang *qiang, double y) {
  if (!VINDO_OK(v) || !QiangExists(qiang)) return KV_NOT_OK;
  if (v->qiang == qiang) return VVInsertAtRow(v, y);
  Disco *disco = QiangDisco(qiang);
  int row = DropRow(disco, y);
  int max = MaxTitlebarRow(disco);
  if (row > max) row = max;
  if (Vindo *there = AtTitleRow(qiang, row, nullptr)) {
    row = VVMakeRoomAtRow(there, disco, y);
    if (row == -2) return KV_NOT_OK;
  }
  VVUnlink(v);
  v->row = qiang->vFirst ? row : VVTopRow();
  v->qiang = qiang;
  VVLink(v);
  if (!qiang->vCurrent) qiang->vCurrent = v;
  VDebugNextPrev(qiang);
  ShowSetQiangTitle(qiang);
  RedrawQiang(qiang);
  return KV_OK;
}

void VDebugNextPrev(Qiang *qiang) {
  Vindo *first = QiangVFirst(qiang);
  if (!first) return;
  if (first->row != VVTopRow()) ReportErrorText("VDebugNextPrev vFirst->row");
  if (first->prev) ReportErrorText("VDebugNextPrev prev");
  for (Vindo *v = first; v; v = v->next) {
    if (v->next && v->next->prev != v) ReportErrorText("VDebugNextPrev next-prev");
    if (v->prev && v->prev->next != v) ReportErrorText("VDebugNextPrev prev-next");
    if (v != first && v->row == 0) ReportErrorText("VDebugNextPrev v->row == 0");
  }
}

// ---- position histories --------------------------------------------------------------------

void VVHistoryFree(VVHistory *list) {
  if (!list) return;
  while (VVHistoryNode *n = list->head) {
    list->head = n->next;
    MemFree(n);
  }
  list->count = 0;
}

KVStatus VVHistoryPush(VVHistory *list, VVHistoryNode *node) {
  if (!list || !node) return KV_NOT_OK;
  if (node->offset == -1 || node->selStart == -1 || node->selEnd == -1) return KV_NOT_OK;
  if (list->head && list->head->offset == node->offset) return KV_NOT_OK;
  node->next = list->head;
  list->head = node;
  if (list->count < VV_HISTORY_MAX) {
    list->count++;
    return KV_OK;
  }
  VVHistoryNode *keep = list->head;
  for (uint64_t i = 1; i < VV_HISTORY_MAX && keep->next; i++) keep = keep->next;
  MemFree(keep->next);
  keep->next = nullptr;
  return KV_OK;
}

void VVPushHistory(Vindo *v) {
  if (!VINDO_OK(v) || !v->wenjian) return;
  auto *node = static_cast<VVHistoryNode *>(MemAlloc(sizeof(VVHistoryNode)));
  if (!node) {
    SorryNoMemory(3220);
  } else {
    uint32_t start = 0, end = 0;
    WjGetSel(v->wenjian, &start, &end);
    node->offset = static_cast<int32_t>(LAGet(v->wenjian, 0));
    node->selStart = static_cast<int32_t>(start);
    node->selEnd = static_cast<int32_t>(end);
    if (VVHistoryPush(&v->back, node) != KV_OK) MemFree(node);
  }
  VVHistoryFree(&v->forward);
}

namespace {
// Moves the head of `from` onto `to`; the node, or NULL when there is none
// or `to` refused it (then it is freed).
VVHistoryNode *MoveHead(VVHistory *from, VVHistory *to) {
  VVHistoryNode *node = from->head;
  if (!node) return nullptr;
  from->head = node->next;
  from->count--;
  node->next = nullptr;
  if (VVHistoryPush(to, node) != KV_OK) {
    MemFree(node);
    return nullptr;
  }
  return node;
}
}  // namespace

void VVGoHistory(Vindo *v, uint32_t code) {
  if (!VINDO_OK(v) || !v->wenjian) return;
  VVHistory *from, *to;
  if (code == KVCmd(910)) {
    from = &v->back;
    to = &v->forward;
  } else if (code == KVCmd(911)) {
    from = &v->forward;
    to = &v->back;
  } else {
    return;
  }
  VVHistoryNode *node = MoveHead(from, to);
  if (!node) return;
  if (node->offset == LAGet(v->wenjian, 0)) {
    node = MoveHead(from, to);
    if (!node) return;
  }
  LAScrollTo(v->wenjian, static_cast<uint32_t>(node->offset), 0);
  WjSetSel(v->wenjian, static_cast<uint32_t>(node->selStart), static_cast<uint32_t>(node->selEnd));
  Invalidate(v);
}

// ---- file windows and closing texts ------------------------------------------------------------

void VVSetFileOps(const VindoFileOps &ops) { fileOps = ops; }

Wenjian *VVNewUntitledWindow() {
  return fileOps.newUntitledWindow ? fileOps.newUntitledWindow() : nullptr;
}

Wenjian *VVOpenFileFromOs(KivaroEvent *event, const char *path) {
  return fileOps.openFileFromOs ? fileOps.openFileFromOs(event, path) : nullptr;
}

Wenjian *VVOpenFileNotEditing(KivaroEvent *event, const char *path, Disco *disco, int placement,
                              int format) {
  return fileOps.openFileNotEditing ? fileOps.openFileNotEditing(event, path, disco, placement, format)
                                    : nullptr;
}

void VVOpenQueuedFile() {
  if (fileOps.openQueuedFile) fileOps.openQueuedFile();
}

void VVMakeUntitled(Wenjian *document) {
  if (fileOps.makeUntitled) fileOps.makeUntitled(document);
}

void VVRecentFileAddWindow(Wenjian *document) {
  if (fileOps.recentFileAddWindow) fileOps.recentFileAddWindow(document);
}

const char *VVWindowFilePath(Wenjian *document) {
  return fileOps.windowFilePath ? fileOps.windowFilePath(document) : nullptr;
}

void VVAddClosedHook(VindoClosedHook hook) { closedHooks.Add(hook); }

// ---- auto-recovery file ------------------------------------------------------------------------

namespace {

int recoverySaving = 0;
bool recoveryPending = false;  // a change not yet in the file (or a pass that failed)
int64_t pendingSince = 0;      // when the first such change was seen
int64_t retryDeadline = 0;     // after a failed pass: no new one before this
int autoRecoveryKeep = 0;
int failWrites = 0;

// Files of ended processes opened at start-up: their texts are in windows
// of this process now, and the files go once this process's own file holds
// those texts (or at shutdown).
std::vector<std::string> adopted;

void ForgetAdopted(std::vector<std::string> &paths) {
  for (const std::string &path : paths) remove(path.c_str());
  paths.clear();
}

// A recovery file written by a pass, held open for reading while the
// texts' copies refer to it (also once a later file has been renamed over
// it: the open file stays whole until it is closed).
struct RecoveryFile {
  int fd = -1;
  explicit RecoveryFile(int f) : fd(f) {}
  RecoveryFile(const RecoveryFile &) = delete;
  RecoveryFile &operator=(const RecoveryFile &) = delete;
  ~RecoveryFile() {
    if (fd >= 0) close(fd);
  }
};

// What a pass writes: a run of byte strings, each the bytes [from, to)
// either of a shared string never changed once made (`bytes`: what the
// texts' copies, below, read since the last pass) or of the last recovery
// file written (`file`: what the copies held when it was written).  A pass
// the main thread waits for (the one before a save) writes a big text that
// has no copy to build on straight from the text instead (`text`, from
// `from` on): a copy would touch as much new memory as the text is long,
// and would be dropped again once the save succeeds.
struct Piece {
  std::shared_ptr<const std::string> bytes;
  size_t from = 0, to = 0;
  Wenjian *text = nullptr;
  std::shared_ptr<const RecoveryFile> file;
};

// Whether a piece holds bytes (a hole holds none, only its length).
bool Filled(const Piece &p) { return p.bytes || p.file; }

// Reads `n` bytes of a file at `at` into `out`.
bool ReadFileAt(int fd, uint64_t at, char *out, size_t n) {
  while (n) {
    ssize_t got = pread(fd, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got, at += got, n -= got;
  }
  return true;
}

// Where a text's copy lands in the file a pass writes: its bytes from
// `skip` on (a recovered text's header is not written) at `at`.
struct Placed {
  Wenjian *text = nullptr;
  size_t skip = 0, length = 0;
  uint64_t at = 0;
};

// A pass writes on a thread of its own, so that a big text costs the main
// thread no write to the disk.  The temporary file is made (and journalled)
// on the main thread; the thread writes, flushes and closes it and renames
// it over the file (the folder flushed too: a wait on the disk), and the
// main thread takes its name off the journal once the thread is done.
struct RecoveryWriter {
  std::thread thread;
  std::atomic<bool> done{false};
  std::vector<Piece> pieces;
  FILE *file = nullptr;
  char tempPath[KV_PATH_MAX] = {};
  std::string path;
  std::vector<std::string> adopted;  // removed once the file is in place
  bool failWrites = false;
  bool failed = false;
  bool lastFileUnreadable = false;  // a piece of the last file could not be read
  // Once written: the texts' places in the file, its length, and the file
  // opened for reading (the copies refer to it from then on).
  std::vector<Placed> placed;
  uint64_t length = 0;
  std::shared_ptr<const RecoveryFile> written;
  // A program that ends before a tick has collected the write waits for it
  // (a thread left to run would end the program with std::terminate).
  ~RecoveryWriter() {
    if (thread.joinable()) thread.join();
  }
};
std::unique_ptr<RecoveryWriter> writer;

// Writes a text from byte `from` on, a megabyte at a time, its cursor kept
// (on the main thread: the text is read).
bool WriteFromText(Wenjian *text, size_t from, FILE *file) {
  constexpr uint32_t kChunk = 1u << 20;
  static std::vector<char> chunk(kChunk + 1);  // room for the zero byte TwxtCopyOut ends with
  Twxt *t = WjTwxt(text);
  uint32_t length = TwxtLength(t), cursor = TwxtPos(t);
  bool ok = from >= length || TwxtSeek(t, static_cast<uint32_t>(from)) == KV_OK;
  for (size_t at = from; ok && at < length;) {
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(length - at, kChunk));
    uint32_t got = TwxtCopyOut(t, chunk.data(), want, chunk.size());
    ok = got == want && fwrite(chunk.data(), 1, got, file) == got;
    at += got;
  }
  TwxtSeek(t, cursor);
  return ok;
}

// Copies bytes [from, to) of the last file written into `out`.
bool WriteFromFile(const RecoveryFile &last, size_t from, size_t to, FILE *out, bool &unreadable) {
  constexpr size_t kChunk = 1u << 20;
  std::vector<char> chunk(std::min(kChunk, to - from));
  for (size_t at = from; at < to;) {
    size_t n = std::min(kChunk, to - at);
    if (!ReadFileAt(last.fd, at, chunk.data(), n)) {
      unreadable = true;
      return false;
    }
    if (fwrite(chunk.data(), 1, n, out) != n) return false;
    at += n;
  }
  return true;
}

void WriteRecovery(RecoveryWriter *w) {
  if (w->failWrites) w->failed = true;
  for (const Piece &p : w->pieces) {
    if (w->failed) break;
    if (p.text) {
      w->failed = !WriteFromText(p.text, p.from, w->file);
      continue;
    }
    if (p.file) {
      w->failed = !WriteFromFile(*p.file, p.from, p.to, w->file, w->lastFileUnreadable);
      continue;
    }
    size_t n = p.to - p.from;
    if (fwrite(p.bytes->data() + p.from, 1, n, w->file) != n) w->failed = true;
  }
  // Unsaved texts are nobody else's to read: the file is 0600.
  if (KVCloseTempFile(w->file, w->path.c_str(), 0600) != KV_OK) w->failed = true;
  w->file = nullptr;
  // Opened again before it takes the name, so that what is read is this
  // file whatever comes to the name later; one not of the length written
  // is not read (the copies then keep their bytes).
  if (!w->failed) {
    int fd = open(w->tempPath, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == w->length)
      w->written = std::make_shared<const RecoveryFile>(fd);
    else if (fd >= 0)
      close(fd);
  }
  if (!w->failed && rename(w->tempPath, w->path.c_str()) != 0) w->failed = true;
  // The new name reaches the disk with the folder.
  if (!w->failed) KVSyncFolderOf(w->path.c_str());
  w->done = true;
}

void PassFailed() {
  recoveryPending = true;
  retryDeadline = TimeDeadline(VV_RECOVERY_RETRY_MS);
}

void CopiesToFile(const RecoveryWriter &w, std::vector<Piece> &dropped);
void ForgetCopies();

// What a pass's file in place lets go of (the bytes read for it, and the
// last file, whose name it took) goes on a thread of its own: freeing a
// big text's bytes, giving the memory back and closing the last file (the
// system then drops a file as long as the text) take the main thread
// tens of milliseconds at 100 MB.
struct Letting {
  std::thread thread;
  std::atomic<bool> done{false};
  std::vector<Piece> dropped;
  bool trim = false;
  ~Letting() {
    if (thread.joinable()) thread.join();
  }
};
std::unique_ptr<Letting> letting;

void LetGo(Letting *l) {
  l->dropped.clear();
  if (l->trim) malloc_trim(0);
  l->done = true;
}

// Takes the thread letting go once it is done (or at once with `wait`).
void CollectLetting(bool wait) {
  if (!letting || (!wait && !letting->done)) return;
  letting.reset();
}

// Takes the result of the write under way: false while it is still
// running (unless `wait`).  A written file is renamed over the last one; a
// failed one keeps it.
bool CollectWrite(bool wait) {
  if (!writer) return true;
  if (!wait && !writer->done) return false;
  if (writer->thread.joinable()) writer->thread.join();
  std::unique_ptr<RecoveryWriter> w = std::move(writer);
  // Off the journal; a failed file goes too (the recovery folder has no
  // other temporary file while a pass is written: the name is its own).
  KVRemoveTempFile(w->tempPath);
  if (w->failed) {
    WIN_WARN("Write failed for auto-recovery");
    PassFailed();
    adopted.insert(adopted.end(), w->adopted.begin(), w->adopted.end());
    // Copies that refer to a file that cannot be read are read afresh.
    if (w->lastFileUnreadable) ForgetCopies();
  } else {
    ForgetAdopted(w->adopted);
    CollectLetting(true);
    letting = std::make_unique<Letting>();
    letting->dropped = std::move(w->pieces);
    CopiesToFile(*w, letting->dropped);
    // The bytes let go are mostly in big blocks freed in the middle of a
    // thread's heap: handed back to the system, not kept for later.
    size_t let = 0;
    for (const Piece &p : letting->dropped)
      if (p.bytes) let += p.to - p.from;
    letting->trim = let >= (1u << 20);
    letting->thread = std::thread(LetGo, letting.get());
  }
  return true;
}

std::shared_ptr<const std::string> Small(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::shared_ptr<const std::string> Small(const char *format, ...) {
  char line[KV_PATH_MAX + 200];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return std::make_shared<const std::string>(line, n > 0 ? std::min(static_cast<size_t>(n), sizeof line - 1) : 0);
}

Piece Whole(std::shared_ptr<const std::string> bytes) {
  size_t n = bytes->size();
  return {std::move(bytes), 0, n, nullptr, nullptr};
}

// Each text's copy, kept between passes: a run of pieces of the text, each
// either bytes read from it (a Piece, shared with the writer), bytes of the
// last file written that hold that part of the text (once that file is in
// place, the whole copy is such a piece) or a hole not yet read (no bytes,
// its length in `to`), with the mark of the text's
// changes it follows.  A change cuts a hole where it falls, between the
// bytes before the first change and after the last, which stay; the holes
// are read a step at a time, so that neither a big text's first copy nor
// a big change holds the main thread longer than a slice, and typing
// between slices only cuts new holes.  The copy is whole when no hole is
// left and the text has not changed since.
struct TextCopy {
  std::vector<Piece> parts;
  size_t length = 0;
  TwxtEditMark mark{};
  bool kept = false;  // by the last pass written
};
std::unordered_map<Wenjian *, TextCopy> copies;
bool passUnderWay = false;  // texts still being copied, over later ticks

// Bytes [from, from + n) of a copy's parts, holes read as nothing.
std::string ReadParts(const std::vector<Piece> &parts, size_t from, size_t n) {
  std::string out;
  size_t at = 0;
  for (const Piece &p : parts) {
    size_t len = p.to - p.from, start = std::max(from, at), end = std::min(from + n, at + len);
    if (start < end) {
      if (p.bytes) {
        out.append(*p.bytes, p.from + (start - at), end - start);
      } else if (p.file) {
        size_t old = out.size();
        out.resize(old + (end - start));
        if (!ReadFileAt(p.file->fd, p.from + (start - at), out.data() + old, end - start)) out.resize(old);
      }
    }
    at += len;
    if (at >= from + n) break;
  }
  return out;
}

void ForgetCopies() { copies.clear(); }

// Once a pass's file is in place, each text it holds is that file's bytes
// there: the copy refers to them and lets go of the bytes it read (the
// first bytes of a recovered text, which the file holds without its
// header, stay).  So no text is held twice in memory between passes, and
// the next pass copies the unchanged parts from this file.
void CopiesToFile(const RecoveryWriter &w, std::vector<Piece> &dropped) {
  if (!w.written) return;
  for (const Placed &placed : w.placed) {
    auto found = copies.find(placed.text);
    if (found == copies.end()) continue;
    TextCopy &c = found->second;
    if (c.length != placed.length) continue;
    std::vector<Piece> parts;
    if (placed.skip) {
      std::string head = ReadParts(c.parts, 0, placed.skip);
      if (head.size() != placed.skip) continue;
      parts.push_back({std::make_shared<const std::string>(std::move(head)), 0, placed.skip, nullptr, nullptr});
    }
    if (c.length > placed.skip) parts.push_back({nullptr, placed.at, placed.at + (c.length - placed.skip), nullptr, w.written});
    for (Piece &p : c.parts) dropped.push_back(std::move(p));
    c.parts = std::move(parts);
  }
}

// A step reads at most this much of a hole, a small part of a slice's
// margin.
constexpr size_t kStep = 256u << 10;
// Bytes read into a piece this small are joined with a neighbour's when the
// two together are no bigger than kJoinUpTo, so that typing (a piece a
// pass) does not leave a copy in countless pieces.
constexpr size_t kJoinBelow = 4u << 10, kJoinUpTo = 16u << 10;

// Memory for the steps is made on a thread of its own, its pages touched
// there: memory new to the process costs far more than copying a text into
// it (about 7 ms a megabyte against a fraction of one), so a slice that
// finds none made stops, and a later tick goes on with it.  Reads smaller
// than kJoinBelow take memory of their own.
constexpr size_t kMakeAtOnce = 128;  // steps' memory asked for at a time (32 MB)
struct Making {
  std::thread thread;
  std::atomic<bool> done{false};
  size_t count = 0;
  std::vector<std::shared_ptr<std::string>> made;
  ~Making() {
    if (thread.joinable()) thread.join();
  }
};
std::unique_ptr<Making> making;
std::vector<std::shared_ptr<std::string>> spare;  // made, for the steps to take

void MakeMemory(Making *m) {
  for (size_t i = 0; i < m->count; i++)
    m->made.push_back(std::make_shared<std::string>(kStep + 1, '\0'));  // every page touched
  m->done = true;
}

// Takes the memory made, once it is (or at once with `wait`).
void CollectMemory(bool wait) {
  if (!making || (!wait && !making->done)) return;
  making->thread.join();
  for (auto &bytes : making->made) spare.push_back(std::move(bytes));
  making.reset();
}

// Starts making memory for `bytes` still to read, beyond what is made.
void MakeMemoryFor(size_t bytes) {
  size_t steps = std::min((bytes + kStep - 1) / kStep, kMakeAtOnce);
  if (making || steps <= spare.size()) return;
  making = std::make_unique<Making>();
  making->count = steps - spare.size();
  making->thread = std::thread(MakeMemory, making.get());
}
// Before a save, a text with this much of it still to read is written
// straight from itself.
constexpr size_t kWriteUncopiedFrom = 1u << 20;

Piece Hole(size_t length) { return {nullptr, 0, length, nullptr, nullptr}; }
size_t PartLength(const Piece &p) { return p.to - p.from; }

// The parts of `parts` covering bytes [from, to) of the copy.
void AppendRange(std::vector<Piece> &out, const std::vector<Piece> &parts, size_t from, size_t to) {
  size_t at = 0;
  for (const Piece &p : parts) {
    size_t n = PartLength(p), start = std::max(from, at), end = std::min(to, at + n);
    if (start < end) {
      if (Filled(p))
        out.push_back({p.bytes, p.from + (start - at), p.from + (end - at), nullptr, p.file});
      else if (!out.empty() && !Filled(out.back()))
        out.back().to += end - start;
      else
        out.push_back(Hole(end - start));
    }
    at += n;
    if (at >= to) break;
  }
}

// Cuts a hole where the text changed since the copy's mark: the bytes
// before the first change and after the last stay (the whole copy becomes
// a hole when the changes are no longer all known).
void FollowChanges(TextCopy &c, Twxt *t) {
  static TwxtEdit edits[TWXT_EDIT_LOG];
  size_t length = TwxtLength(t);
  int n = TwxtEditsSince(t, c.mark, edits);
  if (n == 0 && c.length == length) return;
  size_t before = c.length, prefix = before, suffix = before, len = before;
  for (int i = 0; i < n; i++) {
    const TwxtEdit &e = edits[i];
    if (static_cast<size_t>(e.pos) + e.removed > len) {
      n = -1;
      break;
    }
    prefix = std::min<size_t>(prefix, e.pos);
    suffix = std::min<size_t>(suffix, len - e.pos - e.removed);
    len = len - e.removed + e.added;
  }
  if (n < 0 || len != length || prefix + suffix > std::min(before, length)) prefix = suffix = before = 0;
  std::vector<Piece> parts;
  AppendRange(parts, c.parts, 0, prefix);
  if (length > prefix + suffix) AppendRange(parts, {Hole(length - prefix - suffix)}, 0, length - prefix - suffix);
  AppendRange(parts, c.parts, before - suffix, before);
  c.parts = std::move(parts);
  c.length = length;
  c.mark = TwxtMarkEdits(t);
}

enum class Step { kRead, kNoHole, kNoMemory, kFailed };

// Reads the start of the first hole (at most kStep bytes) into memory made
// ahead (made here unless `timed`).
Step ReadStep(TextCopy &c, Twxt *t, bool timed) {
  size_t at = 0, i = 0;
  while (i < c.parts.size() && Filled(c.parts[i])) at += PartLength(c.parts[i++]);
  if (i == c.parts.size()) return Step::kNoHole;
  size_t n = std::min(PartLength(c.parts[i]), kStep);
  std::shared_ptr<std::string> bytes;
  if (n >= kJoinBelow && !spare.empty()) {
    bytes = std::move(spare.back());
    spare.pop_back();
  } else if (n >= kJoinBelow && timed) {
    return Step::kNoMemory;
  } else {
    bytes = std::make_shared<std::string>(n + 1, '\0');  // room for the zero byte TwxtCopyOut ends with
  }
  if (TwxtSeek(t, static_cast<uint32_t>(at)) != KV_OK ||
      TwxtCopyOut(t, bytes->data(), static_cast<uint32_t>(n), bytes->size()) != n)
    return Step::kFailed;
  bytes->resize(n);
  // A small read goes in with the smaller of its neighbours' bytes in
  // memory (the one before is filled: this is the first hole).
  size_t first = i, last = i;
  if (n < kJoinBelow) {
    size_t left = i > 0 && c.parts[i - 1].bytes ? PartLength(c.parts[i - 1]) : SIZE_MAX;
    bool rightBytes = n == PartLength(c.parts[i]) && i + 1 < c.parts.size() && c.parts[i + 1].bytes;
    size_t right = rightBytes ? PartLength(c.parts[i + 1]) : SIZE_MAX;
    if (left <= right && left <= kJoinUpTo - n)
      first = i - 1;
    else if (right <= kJoinUpTo - n)
      last = i + 1;
  }
  if (first < i) bytes->insert(0, *c.parts[first].bytes, c.parts[first].from, PartLength(c.parts[first]));
  if (last > i) bytes->append(*c.parts[last].bytes, c.parts[last].from, PartLength(c.parts[last]));
  c.parts[i].to -= n;  // what is left of the hole
  std::vector<Piece> made{Whole(std::move(bytes))};
  if (c.parts[i].to) made.push_back(c.parts[i]);
  c.parts.erase(c.parts.begin() + first, c.parts.begin() + last + 1);
  c.parts.insert(c.parts.begin() + first, made.begin(), made.end());
  return Step::kRead;
}

// Brings a text's copy up to date, a step at a time until `until` (every
// step without `timed`); true once it is whole.  Its cursor stays.
// `stepped` tells whether the slice has taken a step yet: it takes one
// at least, whatever the clock says.
bool CopyText(Wenjian *w, TimeSliceClock::time_point until, bool timed, bool &stepped, bool &failed) {
  Twxt *t = WjTwxt(w);
  TextCopy &c = copies[w];
  FollowChanges(c, t);
  uint32_t cursor = TwxtPos(t);
  Step step = Step::kRead;
  for (; step == Step::kRead; stepped = true) {
    if (timed && stepped && TimeSliceNow() >= until) break;
    step = ReadStep(c, t, timed);
  }
  TwxtSeek(t, cursor);
  failed = step == Step::kFailed;
  return step == Step::kNoHole;
}

constexpr char kHeaderStart[] = "Kivaro text auto-saved on ";
constexpr char kSavedAs[] = "Saved as: ";

// The length of the two header lines a recovery file begins with, when the
// bytes begin with them ("...on 2024-01-31T12:00:00Z\nSaved as: path\n"),
// else 0.
size_t RecoveryHeaderLength(const char *text, size_t n) {
  const size_t start = sizeof kHeaderStart - 1, zulu = 20;
  if (n < start + zulu + 1 || memcmp(text, kHeaderStart, start) != 0) return 0;
  static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
  for (size_t i = 0; i < zulu; i++) {
    char c = text[start + i];
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return 0;
  }
  size_t second = start + zulu + 1;
  if (text[second - 1] != '\n' || n < second + sizeof kSavedAs - 1 ||
      memcmp(text + second, kSavedAs, sizeof kSavedAs - 1) != 0)
    return 0;
  const char *end = static_cast<const char *>(memchr(text + second, '\n', n - second));
  return end ? static_cast<size_t>(end - text) + 1 : 0;
}

// Adds a text under its title.  A text that is itself a recovered file (it
// begins with a recovery file's header) already holds its texts under their
// titles: it goes in as those texts, without its header, so that a text
// recovered again and again keeps one header.  `body` is the whole text,
// `length` bytes, `head` its first bytes; a newline follows where it ends
// without one.
size_t AddPieces(std::vector<Piece> &pieces, Wenjian *w, const std::string &head, std::vector<Piece> body,
                 size_t length, bool endsInNewline, unsigned long &total) {
  size_t skip = RecoveryHeaderLength(head.data(), std::min<size_t>(head.size(), KV_PATH_MAX + 64));
  if (!skip) pieces.push_back(Whole(Small("<hr />\n<center>%s</center>\n<hr />\n", WjTitle(w))));
  total += length;
  if (body.size() == 1 && body[0].text) {
    body[0].from = skip;
    pieces.push_back(body[0]);
  } else {
    AppendRange(pieces, body, skip, length);
  }
  if (length > skip && !endsInNewline) pieces.push_back(Whole(Small("\n")));
  return skip;
}

// The length of a piece as written.
uint64_t WrittenLength(const Piece &p) {
  if (!p.text) return p.to - p.from;
  uint32_t length = TwxtLength(WjTwxt(p.text));
  return length > p.from ? length - p.from : 0;
}

// A text from its whole copy; where it lands in the file goes to `placed`.
void AddText(std::vector<Piece> &pieces, Wenjian *w, unsigned long &total, std::vector<Placed> &placed) {
  const TextCopy &c = copies[w];
  std::string head = ReadParts(c.parts, 0, std::min<size_t>(c.length, KV_PATH_MAX + 64));
  bool newline = c.length && ReadParts(c.parts, c.length - 1, 1) == "\n";
  uint64_t at = 0;
  for (const Piece &p : pieces) at += WrittenLength(p);
  size_t first = pieces.size();
  size_t skip = AddPieces(pieces, w, head, c.parts, c.length, newline, total);
  if (!skip) at += WrittenLength(pieces[first]);  // the title
  placed.push_back({w, skip, c.length, at});
}

// A text written straight from itself: no copy is kept, and the next pass
// copies it whole.
void AddTextUncopied(std::vector<Piece> &pieces, Wenjian *w, unsigned long &total) {
  copies.erase(w);
  Twxt *t = WjTwxt(w);
  uint32_t length = TwxtLength(t), cursor = TwxtPos(t);
  std::string head(std::min<uint32_t>(length, KV_PATH_MAX + 64) + 1, '\0');
  char last[2] = {};
  uint32_t got = TwxtSeek(t, 0) == KV_OK ? TwxtCopyOut(t, head.data(), static_cast<uint32_t>(head.size() - 1), head.size()) : 0;
  head.resize(got);
  if (length && TwxtSeek(t, length - 1) == KV_OK && TwxtCopyOut(t, last, 1, sizeof last) != 1) last[0] = 0;
  TwxtSeek(t, cursor);
  AddPieces(pieces, w, head, {{nullptr, 0, 0, w, nullptr}}, length, last[0] == '\n', total);
}

// The bytes of a text the copy has yet to read.
size_t LeftToRead(Wenjian *w) {
  auto c = copies.find(w);
  if (c == copies.end()) return TwxtLength(WjTwxt(w));
  FollowChanges(c->second, WjTwxt(w));
  size_t left = 0;
  for (const Piece &p : c->second.parts)
    if (!Filled(p)) left += PartLength(p);
  return left;
}

bool SkipForRecovery(Vindo *v) {
  Wenjian *w = v->wenjian;
  return !w || UUIsFlashcardWindow(w) || !WjNeedsSaving(w);
}

// Brings the copy of every text that needs saving up to date and hands the
// copies to the writer once all are, in one slice (the texts as they stand
// at that moment); removes the file when none needs saving.  From the tick
// (`timed`) the copying stops at `until` and goes on at the next tick;
// before a save it runs to the end, and a big text with much of it not yet
// copied is written straight from itself.
void StepPass(TimeSliceClock::time_point until, bool timed) {
  CollectMemory(false);
  passUnderWay = true;
  recoveryPending = true;
  bool whole = true, stepped = false, failed = false;
  for (Vindo *v = VVFirstAll(); v && !failed; v = VVNextAll(v)) {
    if (SkipForRecovery(v)) continue;
    if (!timed && LeftToRead(v->wenjian) >= kWriteUncopiedFrom) continue;
    // A text already whole is looked at again: typing between slices.
    if (!CopyText(v->wenjian, until, timed, stepped, failed)) whole = false;
  }
  if (failed) {
    WIN_WARN("Cannot read a text for auto-recovery");
    copies.clear();
    spare.clear();
    passUnderWay = false;
    PassFailed();
    return;
  }
  if (!whole) {  // on at the next tick
    size_t left = 0;
    for (auto &[text, c] : copies)
      for (const Piece &p : c.parts)
        if (!Filled(p)) left += PartLength(p);
    MakeMemoryFor(left);
    return;
  }
  spare.clear();
  passUnderWay = false;
  recoveryPending = false;
  WjAnyModified(OPT_CLEAR);  // every change is in the copies
  const char *path = AutoRecoveryPath();
  if (!QiangFirst()) return;  // nothing to save
  if (!path) {
    WIN_WARN2("Cannot get auto-recovery pathname", "Not saving auto-recovery info");
    retryDeadline = TimeDeadline(VV_RECOVERY_RETRY_MS);
    return;
  }
  clock_t started = clock();
  auto w = std::make_unique<RecoveryWriter>();
  char zulu[TIME_ZULU_SIZE];
  TimeZuluNow(zulu, sizeof zulu);
  w->pieces.push_back(Whole(Small("%s%s\n%s%s\n", kHeaderStart, zulu, kSavedAs, path)));
  bool anyToSave = false, fromTexts = false;
  unsigned long total = 0;
  for (auto &[text, c] : copies) c.kept = false;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    if (SkipForRecovery(v)) continue;
    anyToSave = true;
    if (LeftToRead(v->wenjian)) {
      AddTextUncopied(w->pieces, v->wenjian, total);
      fromTexts = true;
    } else {
      copies[v->wenjian].kept = true;
      AddText(w->pieces, v->wenjian, total, w->placed);
    }
  }
  // Copies of texts no longer saved (closed, saved) go.
  std::erase_if(copies, [](const auto &c) { return !c.second.kept; });
  if (!anyToSave) {
    remove(path);
    return;
  }
  double seconds = static_cast<double>(clock() - started) / CLOCKS_PER_SEC;
  w->pieces.push_back(Whole(Small("Duration: %.1f seconds. %lu bytes\n", seconds, total)));
  for (const Piece &p : w->pieces) w->length += WrittenLength(p);
  AutoRecoveryMakeFolder();
  w->file = KVOpenTempFile(path, w->tempPath);
  if (!w->file) {
    WIN_WARN2("Cannot create auto-recovery file", path);
    PassFailed();
    return;
  }
  w->path = path;
  w->adopted = std::move(adopted);
  adopted.clear();
  w->failWrites = failWrites;
  failWrites = 0;
  writer = std::move(w);
  if (fromTexts)
    WriteRecovery(writer.get());  // reads texts: here, on the main thread
  else
    writer->thread = std::thread(WriteRecovery, writer.get());
}

// Whether a text the file holds has been saved since (its copy is kept
// only while the file holds it): the file must follow, though nothing was
// typed, or after a crash the text would be offered again as Untitled.
bool SavedSinceLastPass() {
  if (copies.empty()) return false;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (v->wenjian && copies.count(v->wenjian) && SkipForRecovery(v)) return true;
  return false;
}

// Notes a change made since the last look.
void NoteChanges() {
  if (!WjAnyModified(OPT_QUERY) && !SavedSinceLastPass()) return;
  WjAnyModified(OPT_CLEAR);
  if (!recoveryPending) pendingSince = TimeTicksMs();
  recoveryPending = true;
}

}  // namespace

void AutoRecoverySave(double budgetMs) {
  if (recoverySaving) return;
  recoverySaving = 1;
  const auto until = TimeSliceEnd(budgetMs);
  CollectLetting(false);
  // One write at a time: while one runs, the next waits for a later tick.
  if (CollectWrite(false)) {
    NoteChanges();
    int64_t now = TimeTicksMs();
    if (passUnderWay ||
        (recoveryPending && TimeIsPast(retryDeadline) &&
         (now - WjLastChangeMs() >= VV_RECOVERY_QUIET_MS || now - pendingSince >= VV_RECOVERY_LONGEST_MS)))
      StepPass(until, budgetMs > 0);
  }
  recoverySaving = 0;
}

void AutoRecoveryLetGo() {
  if (recoverySaving || (copies.empty() && spare.empty() && !making && !writer && !letting)) return;
  recoverySaving = 1;
  CollectLetting(false);
  // A write under way and memory being made are taken once done; nothing
  // waits for them here.
  if (CollectWrite(false)) {
    CollectMemory(false);
    if (!making) {
      // The file may hold texts saved since, and a pass may have been
      // under way: a pass once turned on again writes every text afresh.
      if (!copies.empty() || passUnderWay) {
        if (!recoveryPending) pendingSince = TimeTicksMs();
        recoveryPending = true;
      }
      copies.clear();
      spare.clear();
      spare.shrink_to_fit();
      passUnderWay = false;
    }
  }
  recoverySaving = 0;
}

size_t AutoRecoveryHeldForTest() {
  size_t held = 0;
  for (auto &[text, c] : copies)
    for (const Piece &p : c.parts)
      if (p.file) held += PartLength(p);
  return held + AutoRecoveryInMemoryForTest();
}

size_t AutoRecoveryInMemoryForTest() {
  size_t held = 0;
  for (auto &[text, c] : copies)
    for (const Piece &p : c.parts)
      if (p.bytes) held += p.bytes->size();
  for (auto &bytes : spare) held += bytes->size();
  return held;
}

void AutoRecoveryWait() {
  if (recoverySaving) return;
  recoverySaving = 1;
  CollectWrite(true);
  CollectMemory(true);
  CollectLetting(true);
  recoverySaving = 0;
}

void AutoRecoveryBeforeSave() {
  if (!OptAutoRecovery(OPT_QUERY) || recoverySaving) return;
  AutoRecoveryWait();
  recoverySaving = 1;
  NoteChanges();
  if (passUnderWay || (recoveryPending && TimeIsPast(retryDeadline))) StepPass({}, false);
  recoverySaving = 0;
  AutoRecoveryWait();
}

namespace {

// The line "Duration: ... bytes" that closes a recovery file says how its
// writing went, nothing of the texts: the recovered text goes without it.
void DropClosingLine(Wenjian *w) {
  Twxt *t = WjTwxt(w);
  uint32_t length = TwxtLength(t);
  char tail[160];
  uint32_t from = length > sizeof tail - 1 ? length - (sizeof tail - 1) : 0;
  if (TwxtSeek(t, from) != KV_OK) return;
  std::string last(tail, TwxtCopyOut(t, tail, length - from, sizeof tail));
  if (last.size() < 2 || last.back() != '\n') return;
  size_t line = last.rfind('\n', last.size() - 2);
  if (line == std::string::npos && from > 0) return;
  line = line == std::string::npos ? 0 : line + 1;
  static const char head[] = "Duration: ", end[] = " bytes\n";
  if (last.compare(line, sizeof head - 1, head) != 0 || last.size() - line < sizeof head + sizeof end - 2 ||
      last.compare(last.size() - (sizeof end - 1), sizeof end - 1, end) != 0)
    return;
  if (WjSeek(w, from + static_cast<uint32_t>(line)) == KV_OK) WjDelete(w, length - from - static_cast<uint32_t>(line));
  WjSeek(w, 0);
}

Wenjian *OpenRecoveryFile(const char *path) {
  int noRecent = OptNoRecentFiles(OPT_QUERY);
  OptNoRecentFiles(OPT_SET);
  Wenjian *w = VVOpenFileFromOs(nullptr, path);
  OptNoRecentFiles(noRecent ? OPT_SET : OPT_CLEAR);
  if (!w) {
    // Left in place the file would be overwritten or removed by the next
    // pass: it is put aside under a name with the time and reported.
    char zulu[TIME_ZULU_SIZE];
    TimeZuluNow(zulu, sizeof zulu);
    char aside[KV_PATH_MAX];
    snprintf(aside, sizeof aside, "%s.%s", path, zulu);
    if (rename(path, aside) == 0)
      WIN_WARN2("The auto-recovery file could not be opened. It was kept as", aside);
    else
      WIN_WARN2("The auto-recovery file could not be opened", path);
    return nullptr;
  }
  DropClosingLine(w);
  VVMakeUntitled(w);
  WjModified(w, OPT_SET);
  WjEditing(w, OPT_SET);
  return w;
}

}  // namespace

Wenjian *AutoRecoveryOpen() {
  const char *own = AutoRecoveryPath();
  const char *folder = AutoRecoveryFolder();
  if (!own || !folder) return nullptr;
  // Every file of a session whose process has ended (the file of the one
  // shared name older versions wrote among them), oldest first; a running
  // process's file is never touched.  Files older versions left in the home
  // folder are taken too, and go like the others.
  std::vector<std::pair<time_t, std::string>> found;
  for (const std::string &dir : {std::string(folder), AutoRecoveryOldFolder()}) {
    DIR *d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) continue;
    while (dirent *e = readdir(d)) {
      std::string session = SessionOfRecoveryName(e->d_name);
      bool shared = strcmp(e->d_name, ".kivaro_autorecovery.kivaro") == 0;
      if (!shared && (session.empty() || strncmp(e->d_name, ".kivaro_autorecovery.", 21) != 0)) continue;
      std::string path = dir + e->d_name;
      struct stat st;
      if (path == own || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!shared && BlwckSessionAlive(session.c_str())) continue;
      found.emplace_back(st.st_mtime, path);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  if (KVIsFile(own)) found.emplace_back(0, own);
  Wenjian *last = nullptr;
  for (const auto &[when, path] : found) {
    (void)when;
    if (!KVIsFile(path.c_str())) continue;
    if (Wenjian *w = OpenRecoveryFile(path.c_str())) {
      last = w;
      if (path != own) adopted.push_back(path);
    }
  }
  return last;
}

bool AutoRecoveryUpToDate() { return !recoveryPending && !writer && !passUnderWay && !WjAnyModified(OPT_QUERY); }

void AutoRecoveryKeep() { autoRecoveryKeep = 1; }
int AutoRecoveryKept() { return autoRecoveryKeep; }

void AutoRecoveryRemove() {
  AutoRecoveryWait();
  if (autoRecoveryKeep) return;
  if (const char *path = AutoRecoveryPath()) remove(path);
  ForgetAdopted(adopted);
}

void AutoRecoveryResetForTest() {
  AutoRecoveryWait();
  adopted.clear();
  copies.clear();
  passUnderWay = false;
  spare.clear();
  recoverySaving = 0;
  recoveryPending = false;
  pendingSince = retryDeadline = 0;
  autoRecoveryKeep = 0;
  failWrites = 0;
}

void AutoRecoveryFailWritesForTest() { failWrites = 1; }
