#include "windows/ch_dialog.h"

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

KVStatus DialogAskOK(const char *question) {
  (void)question;
  return KV_NOT_OK;
}

KVStatus DialogAskOK2In(Vindo *vindo, const char *line1, const char *line2) {
  (void)vindo;
  (void)line1;
  (void)line2;
  return KV_NOT_OK;
}
