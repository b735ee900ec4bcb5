#include "windows/ch_dialog.h"

#include <deque>
#include <string>

#include "shell/os.h"

// Until the in-window dialog lands, message boxes go straight to the
// platform's message box (OsMessageBox), which the headless backend records
// and answers from its script.

int DialogMessageWithStop(const char *line1, const char *line2, int *stop) {
  int checked = OsMessageBox(line1 ? line1 : "", line2 ? line2 : "", 1);
  if (stop) *stop = checked;
  return checked;
}

void DialogMessage2(const char *line1, const char *line2) {
  OsMessageBox(line1 ? line1 : "", line2 ? line2 : "", 0);
}

namespace {
std::deque<int> scriptedKeys;
int questionsAsked = 0;

// The scripted answer, else Escape: nothing is discarded or done unasked.
int NextKey() {
  questionsAsked++;
  if (scriptedKeys.empty()) return 27;
  int key = scriptedKeys.front();
  scriptedKeys.pop_front();
  return key;
}
}  // namespace

void DialogScriptKey(int key) { scriptedKeys.push_back(key); }

int DialogResetScriptForTest() {
  scriptedKeys.clear();
  int asked = questionsAsked;
  questionsAsked = 0;
  return asked;
}

KVStatus DialogAskOK(const char *question) {
  (void)question;
  return NextKey() == 13 ? KV_OK : KV_NOT_OK;
}

int DialogAskSave(const char *question) {
  (void)question;
  return NextKey();
}

void DialogCancel() {}

KVStatus DialogAskOK2In(Vindo *vindo, const char *line1, const char *line2) {
  (void)vindo;
  (void)line1;
  (void)line2;
  return KV_NOT_OK;
}

int DialogMode() { return DIALOG_MODE_NONE; }
int DialogIsUp() { return 0; }
OsWin DialogOsWin() { return OSWIN_NULL; }
void DialogInvalidate() {}
void DialogIdle() {}
void DialogCursor(double, double) {}
void HandleDialogEvent(KivaroEvent *) {}
