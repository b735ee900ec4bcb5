// SPDX-License-Identifier: GPL-3.0-or-later
// The sound player of the GTK backend: libcanberra plays a file through the
// desktop's sound server (or ALSA).  A build without libcanberra has the
// null player, which only says that sound is not available.
#include <unistd.h>

#include <cstdio>

#include "core/ch_err.h"
#include "core/os.h"

#ifdef KV_HAVE_CANBERRA
#include <canberra.h>

namespace {

constexpr uint32_t kSoundId = 1;  // the one current sound
ca_context *context = nullptr;
bool started = false;

void NotAvailable(const char *why) {
  static int stop = 0;
  ReportWarningText("Sound not available:", why, &stop);
}

}  // namespace

KVStatus OsPlaySoundFile(const char *path) {
  if (!path || !*path) return KV_ERR_PARAM;
  OsStopSound();
  if (access(path, R_OK) != 0) {
    SorryFileNotFound(path);
    return KV_ERR_FNF;
  }
  if (!context) {
    int rc = ca_context_create(&context);
    if (rc != CA_SUCCESS) {
      context = nullptr;
      NotAvailable(ca_strerror(rc));
      return KV_NOT_OK;
    }
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Kivaro", nullptr);
  }
  int rc = ca_context_play(context, kSoundId, CA_PROP_MEDIA_FILENAME, path, nullptr);
  if (rc != CA_SUCCESS) {
    char why[600];
    snprintf(why, sizeof why, "%s (%s)", ca_strerror(rc), path);
    NotAvailable(why);
    return KV_NOT_OK;
  }
  started = true;
  return KV_OK;
}

int OsSoundIsPlaying() {
  if (!context || !started) return 0;
  if (OsEscapeKeyDown()) {
    OsStopSound();
    return 0;
  }
  int playing = 0;
  if (ca_context_playing(context, kSoundId, &playing) != CA_SUCCESS) return 0;
  return playing ? 1 : 0;
}

void OsStopSound() {
  if (context && started) ca_context_cancel(context, kSoundId);
  started = false;
}

#else  // the null player

KVStatus OsPlaySoundFile(const char *path) {
  static int stop = 0;
  ReportWarningText("Sound not available:", "this build of Kivaro has no sound player", &stop);
  (void)path;
  return KV_NOT_OK;
}

int OsSoundIsPlaying() { return 0; }

void OsStopSound() {}

#endif
