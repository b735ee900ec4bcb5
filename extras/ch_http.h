// SPDX-License-Identifier: GPL-3.0-or-later
// A small blocking HTTP client on one shared libcurl easy handle.
//
// One GET or POST at a time; the body is appended to a response text as it
// arrives, and failures can be written as whole lines into a log text.  Run
// inside a long job, the client gives the job's lock up while libcurl works
// and takes it again in each callback, so the main thread can show progress
// and set the job's stop flag, which aborts the transfer.
//
// Only http and https are spoken, redirects included (at most
// HTTP_MAX_REDIRECTS of them, never from https down to http; the Referer
// goes to the first server only), and certificates are always checked against
// the system's store: a reply is trusted enough to name a page the browser
// opens, so nobody on the path may pose as the server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;
struct WorkJob;

constexpr int HTTP_CONNECT_TRIES = 5;       // a refused connection is tried this often
constexpr long HTTP_RETRY_PAUSE_MS = 1000;  // between two tries
constexpr long HTTP_MAX_REDIRECTS = 8;

// A redirect from `from` to `to` is followed only to http or https, and
// never from https to plain http.
int HttpRedirectAllowed(const char *from, const char *to);
// 1 when both are http or https addresses of the same scheme, host and port.
int HttpSameOrigin(const char *a, const char *b);
// Tests: a certificate file (PEM) trusted in place of the system's store;
// NULL or "" goes back to the store.
void HttpTrustCertificateForTest(const char *pemFile);

// Performs one request.  `post` NULL: a GET.  `log` (or NULL) gets a line
// for each failure and for a completed reply other than 200; `job` (or NULL)
// is the caller's job, whose lock the caller holds; `timeoutMs` 0: no
// deadline (it runs across the connection tries); `maxBytes` 0: any body
// length, else a longer body fails the transfer.  KV_OK when the transfer
// completed, whatever the status (then *code holds it); KV_ERR_CANCELED when
// a transfer with a log was stopped through the job; else KV_NOT_OK.
KVStatus HttpRequestLimited(Wenjian *response, const char *url, const char *post, Wenjian *log,
                            WorkJob *job, long timeoutMs, uint64_t maxBytes, long *code);
KVStatus HttpRequest(Wenjian *response, const char *url, const char *post, Wenjian *log,
                     WorkJob *job, long timeoutMs, long *code);
KVStatus HttpGet(Wenjian *response, const char *url, Wenjian *log, WorkJob *job, long timeoutMs,
                 long *code);
KVStatus HttpPost(Wenjian *response, const char *url, const char *post, Wenjian *log, WorkJob *job,
                  long timeoutMs, long *code);

// 1 for 200..299.
int HttpIsSuccess(long code);
// The registry's reason phrase of a status code ("Not Found"); "?" for a
// code it does not list.
const char *HttpStatusText(long code);
// Appends "<caller>: response to HTTP GET was <text>[ (not success)], for
// URL <url>" as a line.
void HttpLogResponse(Wenjian *log, long code, const char *url, const char *caller);

// The text percent-encoded, owned by the caller (free with HttpFree); NULL
// when no handle can be had.
char *HttpEscape(const char *text);
void HttpFree(char *text);
// libcurl's version text ("libcurl/7.88.1 OpenSSL/3.0.11 ...").
const char *HttpLibraryVersion();

// Releases the shared handle (nothing when none was made); a later request
// makes a new one.
void HttpCleanup();
