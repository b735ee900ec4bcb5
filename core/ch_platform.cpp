#include "core/ch_platform.h"

#include <chrono>

#include "core/ch_path.h"

namespace {
PlatformOps ops{};
}  // namespace

void PlatformSetOps(const PlatformOps *table) { ops = table ? *table : PlatformOps{}; }

void PlatformBeep() {
  if (ops.beep) ops.beep();
}

void PlatformFlushEvents() {
  if (ops.flushEvents) ops.flushEvents();
}

void PlatformFatalAlert(const char *message, const char *fileName, long line) {
  if (ops.fatalAlert) {
    ops.fatalAlert(message, fileName, line);
    return;
  }
  fprintf(stderr, "Kivaro ERROR\n%s\n(%s %ld)\n", message ? message : "", fileName ? fileName : "", line);
}

uint64_t PlatformClockMs() {
  if (ops.clockMs) return ops.clockMs();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

KVStatus PlatformFindTushuguan(char *buffer, size_t size, const char *applicationFolder) {
  if (ops.findTushuguan) return ops.findTushuguan(buffer, size, applicationFolder);
  return PathSearchTushuguan(buffer, size, applicationFolder);
}

FILE *PlatformOpenPreferencesFile(const char *fileName, const char *mode) {
  if (ops.openPreferencesFile) return ops.openPreferencesFile(fileName, mode);
  return nullptr;
}
