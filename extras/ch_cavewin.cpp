// SPDX-License-Identifier: GPL-3.0-or-later
// Cave Adventure window front end: the game window, typed lines into the
// engine, its lines out, and the saved game at the top of the window's text.
#include <cstdio>
#include <cstring>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "documents/ch_open.h"
#include "extras/ch_cave.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_editmode.h"
#include "windows/ch_la.h"
#include "windows/ch_mov.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Ties one game to one window through the game pointer, which is set before the engine loads and
// cleared when the game ends, is suspended or loses its window. CaveStart and CaveResume both go
// through CaveLoad; after that CaveHandleInput passes typed lines to CaveParse, and CavePrint adds
// text at the end of the window. The number methods keep a saved game as plain lines and work from
// the window's current position, so their calls must run in order from index 0.
constexpr char kLinkFormat[] = "<qov cmd='%s'/>Resume Cave Adventure";
constexpr int kResumeCommand = 56;
constexpr size_t kInputMax = 1024;

Wenjian *game = nullptr;
int startStop = 0, resumeStop = 0;

int SameWindow(Wenjian *w, void *data) { return w == data ? 1 : 0; }

// The game window's text edited from now on, without a question.
void EnsureEditing(Wenjian *w) {
  if (!w || WjEditing(w, OPT_QUERY)) return;
  if (EditModeCanEnable(w, nullptr)) EditModeEnable(w, UUGetKind(w));
}

void Forget() { game = nullptr; }

KVStatus StartAction(Wenjian *, UUArgs *) { return CaveStart(); }
KVStatus ResumeAction(Wenjian *window, UUArgs *) {
  if (!window || UUGetKind(window) != UK_FILE) return KV_NOT_OK;
  return CaveResume(window);
}

}  // namespace

int CaveActive() {
  if (!game) return 0;
  if (VVForEachW(SameWindow, game, 1) == 0) return 1;
  // The window is gone: its game with it.
  Forget();
  CaveEnd();
  return 0;
}

Wenjian *CaveWindow() { return CaveActive() ? game : nullptr; }

KVStatus CaveStart() {
  if (CaveActive()) {
    ReportWarning("Only one cave at a time!", &startStop);
    return KV_NOT_OK;
  }
  Wenjian *w = NewUntitledWindow();
  if (!w) return KV_NOT_OK;
  // Set before CaveLoad, which edits, prints to and redraws whatever window game points at. If the
  // load fails the pointer stays, and the next Return in the window clears it through
  // CaveHandleInput.
  game = w;
  WjSetTitle(w, "Cave Adventure");
  return CaveLoad(0);
}

KVStatus CaveResume(Wenjian *window) {
  if (!window) return KV_NOT_OK;
  if (CaveActive()) {
    ReportWarning("Only one cave at a time!", &resumeStop);
    return KV_NOT_OK;
  }
  game = window;
  if (CaveLoad(1) == KV_OK) return KV_OK;
  // The message must come before Forget, because CavePrint writes nothing once game is null.
  if (game) CavePrint("Cannot resume.");
  Forget();
  return KV_NOT_OK;
}

KVStatus CaveLoad(int resuming) {
  FILE *f = DataFileOpenQuiet("cave.kivaro", "r");
  if (!f) f = DataFileOpenQuiet("cave.u8", "r");
  if (!f) {
    SorryDatabaseFileError("cave.kivaro");
    return KV_NOT_OK;
  }
  EnsureEditing(game);
  int ready = CaveInit(f, resuming);
  if (ready) CavePrint(nullptr);
  // Tested again because CavePrint checks that the window still exists and clears game when it
  // does not.
  if (game) ShowInvalidateW(game);
  fclose(f);
  return ready ? KV_OK : KV_NOT_OK;
}

void CavePrint(const char *line) {
  Wenjian *w = CaveWindow();
  if (!w) return;
  WjSeekEndAll(w);
  WjAppendLine(w, line ? line : "");
  WjModified(w, OPT_SET);
  EdScrollEnd(w);
  WjSelectEnd(w);
}

void CaveHandleInput(Wenjian *window) {
  if (!window || window != CaveWindow()) return;
  WjSeekEndAll(window);
  char line[kInputMax] = "";
  // Looks back from the end of the text for the last line that is not empty, so blank lines below
  // the typed command are skipped. With no such line the command stays empty.
  while (WjLineStart(window) == KV_OK) {
    WjReadLine(window, line, sizeof line);
    if (line[0]) break;
  }
  if (!CaveInProgress()) {
    // A failed load left the window: Return there ends it.
    CavePrint("Game Over.");
    Forget();
  } else if (CaveParse(line)) {
    CavePrint(nullptr);
  } else {
    // CaveParse returned 0, so the game is over or put away; only the exact word "suspend" leaves
    // without the closing message.
    if (strcmp(line, "suspend") != 0) CavePrint("Game Over.");
    Forget();
  }
  ShowInvalidateW(window);
}

KVStatus CaveClose(Wenjian *window) {
  if (!window || window != CaveWindow()) return KV_NOT_OK;
  // Suspending comes before Forget because CaveWriteNumber drops its value when game is null.
  CaveSuspend();
  Forget();
  ShowInvalidateW(window);
  return KV_OK;
}

void CaveWindowClosed(Wenjian *window) {
  if (!window || window != game) return;
  Forget();
  CaveEnd();
}

void CaveWriteNumber(long value, int index) {
  Wenjian *w = game;
  if (!w) return;
  if (index == 0) {
    WjRewind(w);
    WjPrintF('I', w, kLinkFormat, "recave");
    WjNextLine(w);
  }
  WjPrintF('I', w, "%ld", value);
  WjNextLine(w);
  // Index -1 marks the last number: only then are the selection, layout and display brought up to
  // date.
  if (index == -1) {
    WjSelectNone(w);
    LAResetOf(w);
    ShowInvalidateW(w);
  }
}

KVStatus CaveReadNumber(long *slot, int index) {
  Wenjian *w = game;
  if (!w || !slot) return KV_NOT_OK;
  if (index == 0) {
    WjRewind(w);
    WjNextLine(w);  // the link line
  }
  char line[100] = "";
  WjReadLine(w, line, sizeof line);
  WjNextLine(w);
  long value = 0;
  // The line is already passed at this point, so a bad number is consumed too, while the slot
  // keeps its old value.
  if (sscanf(line, "%ld", &value) != 1) return KV_NOT_OK;
  *slot = value;
  return KV_OK;
}

void CaveDropSavedLines() {
  Wenjian *w = game;
  if (!w) return;
  WjRewind(w);
  // The count runs from 0 up to and including CAVE_SAVED_NUMBERS, one deletion more than there are
  // numbers, to take the link line as well.
  for (int i = 0; i <= CAVE_SAVED_NUMBERS; i++) WjDeleteLine(w);
  WjSelectEnd(w);
  LAResetOf(w);
}

void CaveInstallActions() {
  UUSetAction(UU_CMD_CAVE, StartAction);
  UUSetAction(kResumeCommand, ResumeAction);
}

void CaveResetForTest() {
  CaveEnd();
  Forget();
  startStop = resumeStop = 0;
  CaveSetRandom(nullptr);
  CaveSetOutput(nullptr, nullptr);
}
