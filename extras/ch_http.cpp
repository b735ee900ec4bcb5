// SPDX-License-Identifier: GPL-3.0-or-later
#include "extras/ch_http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "core/ch_time.h"
#include "textmodel/ch_w.h"
#include "windows/ch_workjob.h"

namespace {

// libcurl (and the TLS, Kerberos and LDAP libraries it brings) is loaded the
// first time a request is made, not at start: the program's first frame
// needs none of them.
struct CurlLibrary {
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_easy_escape) easyEscape;
  decltype(&curl_free) free;
  decltype(&curl_version) version;
  decltype(&curl_easy_cleanup) easyCleanup;
};

// The loaded library, or NULL when it cannot be loaded (reported once).
const CurlLibrary *Curl() {
  // The outcome is kept for the life of the process: one attempt is made, and each later call only
  // reads state. Callers must allow for NULL.
  static CurlLibrary library;
  static int state = 0;  // 0 not tried, 1 loaded, -1 not available
  if (state == 0) {
    // Set before trying, so that a missing library or a missing function leaves -1 behind and the
    // load is not attempted again on the next call.
    state = -1;
    // RTLD_NOW resolves the library's own symbols here, so an unusable copy fails at this point
    // and not in the middle of a request; RTLD_LOCAL keeps its symbols out of later lookups. The
    // second name is the build against GnuTLS, which offers the same functions.
    void *so = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!so) so = dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
    if (so) {
      bool all = true;
      // Looks up one function and stores it with the type of its slot, taken from the curl header,
      // so calls through the table are still type-checked. One missing name clears all for good,
      // and the library then counts as not available.
      auto take = [&](auto *slot, const char *name) {
        void *symbol = dlsym(so, name);
        all = all && symbol;
        *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(symbol);
      };
      take(&library.easyInit, "curl_easy_init");
      take(&library.easySetopt, "curl_easy_setopt");
      take(&library.easyPerform, "curl_easy_perform");
      take(&library.easyGetinfo, "curl_easy_getinfo");
      take(&library.easyStrerror, "curl_easy_strerror");
      take(&library.easyEscape, "curl_easy_escape");
      take(&library.free, "curl_free");
      take(&library.version, "curl_version");
      take(&library.easyCleanup, "curl_easy_cleanup");
      if (all) state = 1;
    }
    if (state != 1) {
      static int stop = 0;
      ReportWarning("The CURL library (libcurl.so.4) could not be loaded", &stop);
    }
  }
  return state == 1 ? &library : nullptr;
}

// The one easy handle, made on first use by SharedHandle and kept between requests so that libcurl
// can reuse its open connections. libcurl allows a handle in one thread at a time, so two requests
// must not overlap.
CURL *handle = nullptr;

// What both callbacks see of one transfer.
struct Transfer {
  // The body is appended here and never cleared first, so earlier text stays in front, and a
  // transfer that fails midway leaves what had arrived.
  Wenjian *response;
  uint64_t received;   // body bytes appended so far
  uint64_t maxBytes;   // 0: no limit
  // One deadline for the whole request: it is set once, so redirects, connection retries and
  // pauses all use up the same time.
  int64_t deadline;    // TimeTicksMs value; 0: none
  WorkJob *job;        // or NULL
  int overLimit;       // the body outgrew maxBytes
  CURL *handle;        // the transfer's handle
};

CURL *SharedHandle() {
  if (handle) return handle;
  const CurlLibrary *curl = Curl();
  handle = curl ? curl->easyInit() : nullptr;
  if (!handle) {
    static int stop = 0;
    ReportWarning("Failed to initialize the CURL library", &stop);
    return nullptr;
  }
  char version[32];
  VersionString(version, sizeof version);
  char agent[128];
  snprintf(agent, sizeof agent, "Kivaro/%s (Linux)", version);
  // Set once, when the handle is made, because libcurl copies the text and SetOptions leaves this
  // option alone. A failure only warns; the handle is used anyway.
  if (Curl()->easySetopt(handle, CURLOPT_USERAGENT, agent) != CURLE_OK) {
    static int stop = 0;
    ReportWarning("Failed to set the CURL user agent", &stop);
  }
  return handle;
}

// libcurl calls this for each piece of the body, from inside easyPerform, while HttpRequestLimited
// has let go of the job's lock. The lock is therefore taken again around the append to the
// response.
size_t WriteBody(char *bytes, size_t size, size_t count, void *data) {
  Transfer *t = static_cast<Transfer *>(data);
  size_t n = size * count;
  // The body of a redirect is not the reply: it is read and dropped.
  char *location = nullptr;
  if (Curl()->easyGetinfo(t->handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) return n;
  WorkJobRelock(t->job);
  size_t taken = 0;
  // The piece that would cross the limit is refused whole, not cut. With maxBytes 1000 and 900
  // received, a piece of 200 gives 1100, so nothing of it is appended and 0 is returned; a piece
  // of 100 still fits.
  if (t->maxBytes && t->received + n > t->maxBytes)
    t->overLimit = 1;
  else if (n <= UINT32_MAX && WjAppendBytes(t->response, bytes, (uint32_t)n) == KV_OK)
    taken = n;
  t->received += taken;
  WorkJobUnlock(t->job);
  return taken;  // short: libcurl stops the transfer
}

// A nonzero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. The stop is
// tested first, so a job can be cancelled even when the request has no deadline.
int Progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer *t = static_cast<Transfer *>(data);
  if (t->job && WorkJobStoppedLocked(t->job)) return 1;
  if (!t->deadline) return 0;
  WorkJobRelock(t->job);
  int past = TimeIsPast(t->deadline);
  WorkJobUnlock(t->job);
  return past;
}

std::string trustedCaFile;  // tests: a certificate file trusted in place of the system's store

bool StartsWithNoCase(const char *text, const char *prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// "scheme://host:port" of an http or https address, lower-cased, the port
// always written; "" for anything else.
std::string Origin(const char *url) {
  bool https = StartsWithNoCase(url, "https://");
  if (!https && !StartsWithNoCase(url, "http://")) return "";
  const char *from = url + (https ? 8 : 7);
  size_t length = strcspn(from, "/?#");
  std::string authority(from, length);
  // Drops a user name and password, up to the last "@", so they play no part in the comparison.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  for (char &c : authority) c = (char)tolower((unsigned char)c);
  size_t close = authority.rfind(']');
  size_t colon = authority.rfind(':');
  // A colon before the closing bracket belongs to an IPv6 address and is no port. "[::1]" has its
  // last colon at 2 and the bracket at 4, so the default port is added; in "[::1]:8080" the colon
  // at 5 comes after the bracket and the text stays as it is.
  if (colon == std::string::npos || (close != std::string::npos && colon < close))
    authority += https ? ":443" : ":80";
  return (https ? "https://" : "http://") + authority;
}

}  // namespace

// Expects a complete address in to, as libcurl gives it for CURLINFO_REDIRECT_URL; a relative one
// matches neither scheme and is refused.
int HttpRedirectAllowed(const char *from, const char *to) {
  if (!from || !to) return 0;
  if (StartsWithNoCase(to, "https://")) return 1;
  // Never from https down to plain http, and to nothing but the two.
  return StartsWithNoCase(to, "http://") && !StartsWithNoCase(from, "https:") ? 1 : 0;
}

// Two addresses that are not http or https both give "", and the test for empty keeps them from
// counting as equal.
int HttpSameOrigin(const char *a, const char *b) {
  std::string one = a ? Origin(a) : "", other = b ? Origin(b) : "";
  return !one.empty() && one == other ? 1 : 0;
}

void HttpTrustCertificateForTest(const char *pemFile) { trustedCaFile = pemFile ? pemFile : ""; }

namespace {

// Every option a request needs, set again each time (the handle keeps the
// last request's).  The first failure's code, else CURLE_OK.
CURLcode SetOptions(CURL *h, const char *url, const char *post, const char *referer, Transfer *t) {
  CURLcode rc;
// Leaves SetOptions at the first option that fails. easySetopt is variadic, so the compiler
// converts nothing: numeric options must be given as long, hence the L on each number.
#define KV_SET(option, value) \
  if ((rc = Curl()->easySetopt(h, option, value)) != CURLE_OK) return rc
  KV_SET(CURLOPT_URL, url);
  if (post) {
    // libcurl keeps only the pointer to the POST data, so the text must stay unchanged until
    // easyPerform has returned. The address and the Referer are copied.
    KV_SET(CURLOPT_POSTFIELDS, post);
    KV_SET(CURLOPT_COOKIEFILE, "");
  } else {
    // Needed even for a plain GET: it turns the handle back from an earlier POST, whether of the
    // last request or of the hop before a redirect.
    KV_SET(CURLOPT_HTTPGET, 1L);
  }
  KV_SET(CURLOPT_WRITEFUNCTION, WriteBody);
  KV_SET(CURLOPT_WRITEDATA, t);
  KV_SET(CURLOPT_NOPROGRESS, 0L);
  KV_SET(CURLOPT_XFERINFOFUNCTION, Progress);
  KV_SET(CURLOPT_XFERINFODATA, t);
  // Redirects are followed here, one at a time, so that each is checked
  // (RedirectAllowed) and the Referer goes to the first server only.
  KV_SET(CURLOPT_FOLLOWLOCATION, 0L);
  // A libcurl that does not know this option returns an error, and the request then ends before
  // anything is sent.
  KV_SET(CURLOPT_PROTOCOLS_STR, "http,https");
  KV_SET(CURLOPT_SSL_VERIFYPEER, 1L);
  KV_SET(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!trustedCaFile.empty()) KV_SET(CURLOPT_CAINFO, trustedCaFile.c_str());
  // A NULL referer matters too: it removes the one that the previous hop or request left in the
  // handle.
  KV_SET(CURLOPT_REFERER, referer);
#undef KV_SET
  return CURLE_OK;
}

// libcurl only calls the progress function about once a second while a
// reply stalls; its own timer ends the wait at the deadline itself.
void SetTimer(CURL *h, int64_t deadline) {
  long left = 0;
  if (deadline) {
    int64_t ms = deadline - TimeTicksMs();
    // To libcurl a timeout of 0 means no limit, so a deadline already passed becomes 1 ms. Without
    // a deadline, left stays 0 and clears the last request's timer.
    left = ms > 0 ? (long)ms : 1;
  }
  Curl()->easySetopt(h, CURLOPT_TIMEOUT_MS, left);
}

}  // namespace

// A caller with a job must hold its lock. The lock is released while the network is used and held
// again on every return. KV_OK means that a reply came, whatever its status: a 404 also gives
// KV_OK with its body appended, so callers must look at code, which is written only on that path.
KVStatus HttpRequestLimited(Wenjian *response, const char *url, const char *post, Wenjian *log,
                            WorkJob *job, long timeoutMs, uint64_t maxBytes, long *code) {
  CURL *h = SharedHandle();
  if (!h || !response || !url) return KV_NOT_OK;
  const char *method = post ? "POST" : "GET";
  Transfer t{response, 0, maxBytes, timeoutMs > 0 ? TimeDeadline(timeoutMs) : 0, job, 0, h};
  std::string current = url;
  long status = 0;
  CURLcode info = CURLE_OK;
  for (long hops = 0;; hops++) {
    // The address asked for is sent as the Referer to its own server only.
    const char *referer = HttpSameOrigin(current.c_str(), url) ? url : nullptr;
    CURLcode rc = SetOptions(h, current.c_str(), post, referer, &t);
    if (rc != CURLE_OK) {
      if (log)
        WjPrintF('N', log, "Error setting Curl option for HTTP %s: %s (%d)", method,
                 Curl()->easyStrerror(rc), (int)rc);
      return KV_NOT_OK;
    }
    WorkJobUnlock(job);
    SetTimer(h, t.deadline);
    rc = Curl()->easyPerform(h);
    // Only a failed connection is retried; no body has arrived then, so nothing can be appended
    // twice. The first try is already made, so if HTTP_CONNECT_TRIES were 3, left would run 1, 0:
    // two more tries, three in all.
    for (int left = HTTP_CONNECT_TRIES - 2; rc == CURLE_COULDNT_CONNECT && left >= 0; left--) {
      if (log) {
        WorkJobRelock(job);
        WjPrintF('N', log, "Trying again after CURLE_COULDNT_CONNECT (%d)", left);
        WorkJobUnlock(job);
      }
      TimeSleepMs(HTTP_RETRY_PAUSE_MS);
      // The pause may have used up the time that was left; this is then reported as a timeout,
      // without another try.
      if (t.deadline && TimeIsPast(t.deadline)) {
        rc = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      SetTimer(h, t.deadline);
      rc = Curl()->easyPerform(h);
    }
    WorkJobRelock(job);
    if (rc != CURLE_OK) {
      if (!log) return KV_NOT_OK;
      if (rc == CURLE_ABORTED_BY_CALLBACK && job && job->stopped) return KV_ERR_CANCELED;
      // A missed deadline arrives in two ways, as an abort from Progress or as a timeout from
      // libcurl's timer or the retry loop, and both get the same message.
      if (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT) {
        WjPrintF('N', log, "Error: timed out performing Curl HTTP %s", method);
      } else {
        WjPrintF('N', log, "Error performing Curl HTTP %s: %s (%d) ", method, Curl()->easyStrerror(rc),
                 (int)rc);
        WjPrintF('N', log, "URL: %s", current.c_str());
      }
      return KV_NOT_OK;
    }
    // Cleared for each hop, so that a failed query cannot pass off the previous redirect's status
    // as this reply's.
    status = 0;
    info = Curl()->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char *location = nullptr;
    // With no redirect address this is the final reply, and the loop ends whatever its status is.
    if (Curl()->easyGetinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) break;
    // hops counts the redirects already followed, so exactly HTTP_MAX_REDIRECTS are followed and
    // the next one is refused.
    if (hops >= HTTP_MAX_REDIRECTS || !HttpRedirectAllowed(current.c_str(), location)) {
      if (log)
        WjPrintF('N', log, "Error: HTTP %s redirect refused (%s), from %s to %s", method,
                 hops >= HTTP_MAX_REDIRECTS ? "too many" : "not to http or https, or from https to http",
                 current.c_str(), location);
      return KV_NOT_OK;
    }
    // Copied at once, because location belongs to the handle and does not outlive the next
    // transfer.
    current = location;
    // As browsers do: 303, and 301 or 302 after a POST, ask again with GET.
    if (post && (status == 301 || status == 302 || status == 303)) {
      // Lasts for all later hops. A 307 or 308 does not come here, so the same data is posted
      // again to the new address.
      post = nullptr;
      method = "GET";
    }
  }
  if (code) *code = status;
  if (status != 200 && log) {
    if (info != CURLE_OK) {
      WjPrintF('N', log, "Error getting response code from Curl HTTP %s: %s (%d) ", method,
               Curl()->easyStrerror(info), (int)info);
    } else {
      char when[TIME_BOTH_MIN_SIZE + 34];
      if (TimeZuluAndLocal(when, sizeof when) != KV_OK) snprintf(when, sizeof when, "?");
      WjPrintF('N', log, "HTTP %s: response = %ld %s, at %s", method, status,
               HttpStatusText(status), when);
    }
  }
  return KV_OK;
}

KVStatus HttpRequest(Wenjian *response, const char *url, const char *post, Wenjian *log,
                     WorkJob *job, long timeoutMs, long *code) {
  return HttpRequestLimited(response, url, post, log, job, timeoutMs, 0, code);
}

KVStatus HttpGet(Wenjian *response, const char *url, Wenjian *log, WorkJob *job, long timeoutMs,
                 long *code) {
  return HttpRequest(response, url, nullptr, log, job, timeoutMs, code);
}

KVStatus HttpPost(Wenjian *response, const char *url, const char *post, Wenjian *log, WorkJob *job,
                  long timeoutMs, long *code) {
  return HttpRequest(response, url, post, log, job, timeoutMs, code);
}

// Wider than the test in HttpRequestLimited, which logs every status but 200: a 204 is a success
// here and is still logged there.
int HttpIsSuccess(long code) { return code >= 200 && code <= 299; }

const char *HttpStatusText(long code) {
  // The IANA registry's phrases for the ranges it fills; every other code
  // reads "?".
  static const char *const k100[] = {"Continue", "Switching Protocols", "Processing"};
  static const char *const k200[] = {"OK",         "Created",         "Accepted",
                                     "Non-Authoritative Information", "No Content",
                                     "Reset Content", "Partial Content", "Multi-Status",
                                     "Already Reported"};
  static const char *const k300[] = {"Multiple Choices", "Moved Permanently", "Found",
                                     "See Other",        "Not Modified",      "Use Proxy",
                                     "(Unused)",         "Temporary Redirect",
                                     "Permanent Redirect"};
  static const char *const k400[] = {"Bad Request",
                                     "Unauthorized",
                                     "Payment Required",
                                     "Forbidden",
                                     "Not Found",
                                     "Method Not Allowed",
                                     "Not Acceptable",
                                     "Proxy Authentication Required",
                                     "Request Timeout",
                                     "Conflict",
                                     "Gone",
                                     "Length Required",
                                     "Precondition Failed",
                                     "Payload Too Large",
                                     "URI Too Long",
                                     "Unsupported Media Type",
                                     "Range Not Satisfiable",
                                     "Expectation Failed"};
  static const char *const k421[] = {"Misdirected Request",   "Unprocessable Entity",
                                     "Locked",                "Failed Dependency",
                                     "Unassigned",            "Upgrade Required",
                                     "Unassigned",            "Precondition Required",
                                     "Too Many Requests",     "Unassigned",
                                     "Request Header Fields Too Large"};
  static const char *const k500[] = {"Internal Server Error",
                                     "Not Implemented",
                                     "Bad Gateway",
                                     "Service Unavailable",
                                     "Gateway Timeout",
                                     "HTTP Version Not Supported",
                                     "Variant Also Negotiates",
                                     "Insufficient Storage",
                                     "Loop Detected",
                                     "Unassigned",
                                     "Not Extended",
                                     "Network Authentication Required"};
  struct Range {
    long first;
    const char *const *texts;
    long count;
  };
  // Each count must equal the length of its table, since the pointer does not carry it. 429 falls
  // in the range from 421, at index 8, "Too Many Requests"; 418 lies between 417 and 421 and reads
  // "?".
  static const Range ranges[] = {
      {100, k100, 3}, {200, k200, 9}, {300, k300, 9},
      {400, k400, 18}, {421, k421, 11}, {500, k500, 12},
  };
  // Handled apart because the table for 200 ends at 208.
  if (code == 226) return "IM Used";
  for (const Range &r : ranges)
    if (code >= r.first && code < r.first + r.count) return r.texts[code - r.first];
  return "?";
}

void HttpLogResponse(Wenjian *log, long code, const char *url, const char *caller) {
  if (!log) return;
  WjPrintF('N', log, "%s: response to HTTP GET was %s%s, for URL %s", caller ? caller : "",
           HttpStatusText(code), HttpIsSuccess(code) ? "" : " (not success)", url ? url : "");
}

// The result is allocated by libcurl and belongs to the caller, who must give it back through
// HttpFree and not free(). NULL means no text, no library, or a failure.
char *HttpEscape(const char *text) {
  CURL *h = SharedHandle();
  if (!h || !text) return nullptr;
  size_t n = strlen(text);
  // easyEscape takes the length as an int, so a longer text would be converted to a wrong length.
  if (n > INT32_MAX) return nullptr;
  return Curl()->easyEscape(h, text, (int)n);
}

void HttpFree(char *text) {
  if (text && Curl()) Curl()->free(text);
}

// Loads the library if nothing has done so yet; the text is libcurl's own and must not be freed.
const char *HttpLibraryVersion() { return Curl() ? Curl()->version() : "not available"; }

// Closes the handle and the connections it keeps, but leaves the library loaded. With handle back
// at nullptr a second call does nothing, and a later request makes a new handle.
void HttpCleanup() {
  if (!handle) return;
  if (Curl()) Curl()->easyCleanup(handle);
  handle = nullptr;
}
