// SPDX-License-Identifier: GPL-3.0-or-later
// Check for Updates: one GET to the update server named in the preferences,
// whose plain-text reply starts with the latest version and may carry an
// "update=<address>" line naming the download page.
//
//   query  := <updateServerURL> ["/"] "cgi-bin/update.cgi?product=kivaro&version=<x.y.z>"
//             "&platform=linux&system=<uname text, percent-encoded>"
//   reply  := <latest version> "\n" { <line> "\n" }     (at most UPDATE_REPLY_MAX bytes)
//
// The reply is only read: its address goes to the browser when it is an
// absolute http or https URL with a host; nothing is stored or run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

constexpr long UPDATE_TIMEOUT_MS = 10000;             // covers the connection tries too
constexpr uint64_t UPDATE_REPLY_MAX = 64 * 1024;      // a longer reply is a failed check
constexpr size_t UPDATE_QUERY_MAX = 1000;             // with its terminating zero
constexpr size_t UPDATE_KEY_BUFFER = 1000;
constexpr int UPDATE_NO_MEMORY_SITE = 1212;

// The Help menu command: says what it found in a message, or opens the
// update's page in the browser.
void CheckForUpdates();
// The query for the server address; KV_NOT_OK when it would not fit.
KVStatus UpdateBuildQuery(const char *server, char *buffer, size_t size);
// From line 2 on, the rest of the first line that begins with `key` (copied
// into buffer, UPDATE_KEY_BUFFER bytes), else NULL.
const char *UpdateFindKey(Wenjian *reply, const char *key, char *buffer);
// 1 for an absolute http or https URL with a host and nothing that could end
// the address early (blanks, control bytes).
int UpdateURLIsAcceptable(const char *url);
// The system version line ("Linux 6.1.0-18-amd64").
KVStatus UpdateSystemText(char *buffer, size_t size);
