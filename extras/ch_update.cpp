// SPDX-License-Identifier: GPL-3.0-or-later
#include "extras/ch_update.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/os.h"
#include "extras/ch_http.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_workjob.h"

namespace {

constexpr char kScript[] = "cgi-bin/update.cgi";
constexpr char kProduct[] = "kivaro";
constexpr char kPlatform[] = "linux";
constexpr size_t kVersionLineMax = 100;  // 99 bytes of line 1 are compared

}  // namespace

KVStatus UpdateSystemText(char *buffer, size_t size) {
  if (!buffer || !size) return KV_NOT_OK;
  char version[400];
  if (OsGetSystemVersion(version, sizeof version) != KV_OK) return KV_NOT_OK;
  int n = snprintf(buffer, size, "Linux %s", version);
  // snprintf returns the length the whole text needs without its zero, so n equal to size already
  // means a cut: "Linux 6.1" gives 9 and needs a size of 10.
  return n >= 0 && (size_t)n < size ? KV_OK : KV_NOT_OK;
}

KVStatus UpdateBuildQuery(const char *server, char *buffer, size_t size) {
  if (!server || !*server || !buffer || !size) return KV_NOT_OK;
  char version[32];
  VersionString(version, sizeof version);
  char system[400];
  // The text has a blank after "Linux", so it can't go into a URL unescaped. When it can't be had
  // or escaped, the query says "unknown" and the check goes on.
  char *escaped = UpdateSystemText(system, sizeof system) == KV_OK ? HttpEscape(system) : nullptr;
  size_t length = strlen(server);
  const char *slash = length && server[length - 1] == '/' ? "" : "/";
  int n = snprintf(buffer, size, "%s%s%s?product=%s&version=%s&platform=%s&system=%s", server,
                   slash, kScript, kProduct, version, kPlatform, escaped ? escaped : "unknown");
  HttpFree(escaped);
  return n >= 0 && (size_t)n < size ? KV_OK : KV_NOT_OK;
}

// Reads from the start whatever the reply's position was, and leaves it moved. The result points
// into the caller's buffer, so it lasts no longer than that.
const char *UpdateFindKey(Wenjian *reply, const char *key, char *buffer) {
  if (!reply || !key || !buffer) return nullptr;
  size_t keyLength = strlen(key);
  WjRewind(reply);
  bool atLineStart = true;
  bool firstLine = true;
  while (WjPos(reply) < WjLength(reply)) {
    // A line longer than the buffer arrives in pieces; only a piece that
    // starts a line may hold the key.
    uint32_t n = WjGetLine(reply, buffer, UPDATE_KEY_BUFFER);
    if (n == 0) break;
    bool endsLine = buffer[n - 1] == '\n';
    if (endsLine) buffer[--n] = 0;
    if (atLineStart && !firstLine && strncmp(buffer, key, keyLength) == 0) {
      // The value slides down over the key together with its zero, and the ranges may overlap. For
      // "update=abc" n is 10 and the key is 7 long, so 4 bytes move.
      memmove(buffer, buffer + keyLength, n - keyLength + 1);
      return buffer;
    }
    if (endsLine) firstLine = false;
    atLineStart = endsLine;
  }
  return nullptr;
}

int UpdateURLIsAcceptable(const char *url) {
  if (!url) return 0;
  const char *rest = nullptr;
  if (strncmp(url, "http://", 7) == 0)
    rest = url + 7;
  else if (strncmp(url, "https://", 8) == 0)
    rest = url + 8;
  if (!rest) return 0;
  // The cast keeps bytes from 0x80 up, which a signed char makes negative, from counting as
  // control bytes.
  for (const char *p = url; *p; p++)
    if ((unsigned char)*p <= ' ' || *p == 0x7F) return 0;
  // The host: what stands before the first "/", "?" or "#", after any
  // "user@" part; it must not be empty.
  size_t authority = strcspn(rest, "/?#");
  // The search stops at the authority's end, so an "@" in the path is not taken for a user part.
  // For "me@host/x" the authority is 7 long and the host starts at 3, which leaves 4.
  const char *at = (const char *)memchr(rest, '@', authority);
  const char *host = at ? at + 1 : rest;
  size_t hostLength = authority - (size_t)(host - rest);
  // A port alone, such as ":80", has a length but names no host.
  return hostLength > 0 && host[0] != ':';
}

namespace {

// The request, made by a job on a worker thread: the window keeps taking
// events while a slow server answers (the transfer runs with the job's lock
// released; Escape stops it).
struct UpdateFetch {
  Wenjian *reply;
  const char *query;
  KVStatus status;
  long code;
};

void FetchJob(WorkJob *job) {
  UpdateFetch *fetch = static_cast<UpdateFetch *>(job->userData);
  fetch->status = HttpRequestLimited(fetch->reply, fetch->query, nullptr, nullptr, job, UPDATE_TIMEOUT_MS,
                                     UPDATE_REPLY_MAX, &fetch->code);
}

}  // namespace

void CheckForUpdates() {
  const char *server = OptKeptValue("updateServerURL", 0);
  if (!server || !*server) {
    DialogMessage2("No update server is set, so no check was made.",
                   "The preferences setting updateServerURL names one.");
    return;
  }
  Wenjian *reply = WjNew();
  if (!reply) {
    SorryNoMemory(UPDATE_NO_MEMORY_SITE);
    return;
  }
  char query[UPDATE_QUERY_MAX];
  long code = 0;
  KVStatus status = UpdateBuildQuery(server, query, sizeof query);
  if (status == KV_OK) {
    // The status starts as KV_NOT_OK, so a job that never ran counts as a failed check.
    UpdateFetch fetch = {reply, query, KV_NOT_OK, 0};
    RunWithProgress(&fetch, 1, "Checking for updates...", nullptr, FetchJob, nullptr, nullptr, nullptr, nullptr);
    status = fetch.status;
    code = fetch.code;
  }
  if (status == KV_ERR_CANCELED) {  // stopped by the user: nothing to say
    WjFree(reply);
    return;
  }
  // A 404 page also completes with KV_OK; without the test of the code its first line would be
  // read as the latest version.
  if (status != KV_OK || !HttpIsSuccess(code)) {
    DialogMessage("Unable to access the internet server to check for updates.");
    WjFree(reply);
    return;
  }
  char version[32];
  VersionString(version, sizeof version);
  char latest[kVersionLineMax];
  WjRewind(reply);
  WjReadLine(reply, latest, sizeof latest);
  // Only equality is tested: any other first line, a lower version too, goes on to look for the
  // address.
  if (strcmp(latest, version) == 0) {
    DialogPrintf(nullptr, "Kivaro is already up to date with version %s", version);
  } else {
    char buffer[UPDATE_KEY_BUFFER];
    const char *url = UpdateFindKey(reply, "update=", buffer);
    // The address came over the network, so it must pass the check before the browser gets it; a
    // refused one gives the same message as a missing one.
    if (url && UpdateURLIsAcceptable(url))
      OsOpenURL(url);
    else
      DialogMessage("A newer version appears to exist but the URL was not found.");
  }
  WjFree(reply);
}
