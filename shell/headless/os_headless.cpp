// The in-memory platform backend.  Nothing here touches a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "shell/os.h"

namespace {

struct HeadlessState {
  int beeps = 0;
  int stopAnswer = 0;
  std::vector<HeadlessMessage> messages;
  std::vector<std::string> fatalAlerts;
  std::string tushuguan;
  std::string tempDir;
};

HeadlessState &H() {
  static HeadlessState h;
  return h;
}

}  // namespace

void HeadlessReset() { H() = HeadlessState{}; }
int HeadlessBeepCount() { return H().beeps; }
const std::vector<HeadlessMessage> &HeadlessMessages() { return H().messages; }
void HeadlessSetStopAnswer(int checked) { H().stopAnswer = checked; }
const std::vector<std::string> &HeadlessFatalAlerts() { return H().fatalAlerts; }
void HeadlessSetTushuguan(const std::string &path) { H().tushuguan = path; }
void HeadlessSetTempDir(const std::string &path) { H().tempDir = path; }

void OsBeep() { H().beeps++; }

void OsFatalAlert(const char *message, const char *fileName, long line) {
  char text[1000];
  snprintf(text, sizeof text, "%s|%s|%ld", message, fileName, line);
  H().fatalAlerts.push_back(text);
  fprintf(stderr, "Kivaro ERROR\n%s\n(%s %ld)\n", message, fileName, line);
}

void OsFlushEvents() {}

int OsMessageBox(const char *line1, const char *line2, int withStop) {
  H().messages.push_back({line1 ? line1 : "", line2 ? line2 : "", withStop != 0});
  return withStop ? H().stopAnswer : 0;
}

KVStatus OsFindTushuguan(char *buffer, size_t size, const char *applicationFolder) {
  if (!H().tushuguan.empty()) {
    std::string p = H().tushuguan;
    if (p.back() != '/') p += '/';
    if (p.size() + 1 > size) return KV_NOT_OK;
    snprintf(buffer, size, "%s", p.c_str());
    return PathHasK4DB(buffer) ? KV_OK : KV_NOT_OK;
  }
  return PathSearchTushuguan(buffer, size, applicationFolder);
}

void OsGetTempDir(char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  std::string dir = H().tempDir;
  if (dir.empty()) {
    const char *candidates[] = {getenv("XDG_RUNTIME_DIR"), getenv("TMPDIR"), "/tmp"};
    for (const char *c : candidates) {
      if (c && *c) {
        dir = c;
        break;
      }
    }
  }
  if (dir.back() != '/') dir += '/';
  if (dir.size() + 1 <= size) snprintf(buffer, size, "%s", dir.c_str());
}
