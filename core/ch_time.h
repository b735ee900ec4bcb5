// SPDX-License-Identifier: GPL-3.0-or-later
// Time: the millisecond tick clock and deadlines, millisecond sleeps with the
// sleeping flag, UTC and local date-time texts, and the 5-byte packed UTC
// date-time stored in binary records.
//
// UTC text: "%Y-%m-%dT%H:%M:%SZ", 20 characters, kept in 21-byte buffers.
//
// Packed date-time (5 bytes, one 40-bit big-endian number, from the most
// significant bit):
//
//   bits   field    range
//   39-26  year     1..9999   (14 bits)
//   25-22  month    1..12     (4 bits)
//   21-17  day      1..31     (5 bits)
//   16-12  hour     0..24     (5 bits)
//   11-6   minute   0..59     (6 bits)
//    5-0   second   0..60     (6 bits)
//
//   byte 0: year bits 13-6
//   byte 1: year bits 5-0, month bits 3-2
//   byte 2: month bits 1-0, day, hour bit 4
//   byte 3: hour bits 3-0, minute bits 5-2
//   byte 4: minute bits 1-0, second
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/ch_err.h"

constexpr size_t TIME_ZULU_SIZE = 21;        // UTC text and its NUL
constexpr size_t TIME_PACKED_SIZE = 5;
constexpr size_t TIME_LOCAL_MIN_SIZE = 42;   // TimeLocalISO needs more than 41
constexpr size_t TIME_BOTH_MIN_SIZE = 66;    // TimeZuluAndLocal needs more than 65
// A deadline further ahead than this counts as already past (a stale deadline
// from before the clock's base, or garbage).
constexpr int64_t TIME_DEADLINE_HORIZON_MS = 1000000;

// ---- tick clock and deadlines ---------------------------------------------------
// The system's monotonic clock in milliseconds, as the platform's OsClockMs
// reads it unless a test holds it.
uint64_t TimeMonotonicMs();
// Milliseconds since the whole second in which the clock was first read, from
// the platform's monotonic clock (OsClockMs): setting the wall clock moves no
// deadline, and a test backend's fixed clock moves them all.
int64_t TimeTicksMs();
int64_t TimeDeadline(int64_t ms);  // TimeTicksMs() + ms
// 1 when the clock has reached the deadline, or the deadline lies more than
// TIME_DEADLINE_HORIZON_MS (or `limitMs`) ahead.
int TimeIsPast(int64_t deadline);
int TimeIsPastWithin(int64_t deadline, int64_t limitMs);

// ---- idle slices ---------------------------------------------------------------
// Work done between events a slice at a time (laying out ahead, the search
// texts made ahead) reads this clock, the steady one unless a test holds it,
// and stops taking on work once TIME_SLICE_WORK_SHARE of its budget has
// passed: on a busy machine a slice may wait for a processor (a scheduler
// tick, about 4 ms) after its last look at the clock and still end within
// its budget.  Each step between looks must be short beside the margin.
constexpr double TIME_SLICE_WORK_SHARE = 0.625;  // 5 ms of an 8 ms slice
using TimeSliceClock = std::chrono::steady_clock;
TimeSliceClock::time_point TimeSliceNow();
// TimeSliceNow() + TIME_SLICE_WORK_SHARE * budgetMs (none for budgetMs <= 0).
TimeSliceClock::time_point TimeSliceEnd(double budgetMs);
// Tests: the slices' clock in nanoseconds from `now`; NULL: the steady clock.
void TimeSetSliceClockForTest(int64_t (*now)());

// ---- sleeping -------------------------------------------------------------------
// Sleeps ms milliseconds with the sleeping flag set, resuming after signals,
// then gives the flag back the value it had (a sleep inside a tick leaves the
// tick's flag standing).  ms <= 0 returns at once.
void TimeSleepMs(long ms);
// The flag protocol (0 clear, 1 set, 3 toggle, else query) on the sleeping
// flag, which the platform's tick tests and skips its turn on, and sets while
// it runs.  Safe to use from the worker thread.
int TimeSleepingFlag(int op);

// ---- date-time fields ----------------------------------------------------------------
// Six 32-bit fields in this order.  Valid: year 1..9999, month 1..12, day
// 1..31 (not checked against the month), hour 0..24, minute 0..59, second 0..60.
enum { TF_YEAR, TF_MONTH, TF_DAY, TF_HOUR, TF_MINUTE, TF_SECOND, TIME_FIELD_COUNT };
int TimeFieldsValid(const int32_t *fields);  // 0 for NULL
// 1 when text holds "%d-%d-%dT%d:%d:%dZ" with six numbers that pass
// TimeFieldsValid; stores them when fields is not NULL.
int TimeScanZulu(const char *text, int32_t *fields);

// ---- texts -------------------------------------------------------------------------
// The current UTC text and the buffer; NULL with an empty buffer on failure.
// Never reports (the error log stamps its entries with it).
char *TimeZuluNow(char *buffer, size_t size);
// As TimeZuluNow, answering the year (0 on failure).
int TimeZuluYear(char *buffer, size_t size);
// The current UTC calendar fields; KV_ERROR after reporting "KivaroZuluTime
// failed" as a generic error.
KVStatus KivaroZuluTime(struct tm *out);
// The fields as UTC text in the buffer (empty when it does not fit); the buffer.
char *TimeFormatZulu(char *buffer, size_t size, const struct tm *fields);
// The UTC text of a time in seconds since 1970, as TimeFormatZulu (empty for
// a negative time or one gmtime cannot break down); the buffer.
char *TimeFormatZuluAt(char *buffer, size_t size, int64_t seconds);
// Local time as "%Y-%m-%dT%H:%M:%S%Z" (zone name last).  A size of 41 or less
// gives KV_ERR_PARAM and an empty buffer (when size > 0).
KVStatus TimeLocalISO(char *buffer, size_t size);
// "<UTC text> (<local text>)"; a size of 65 or less gives KV_ERR_PARAM and an
// empty buffer.  When the local time fails only the UTC text is left (KV_ERROR).
KVStatus TimeZuluAndLocal(char *buffer, size_t size);
KVStatus KVLocalTime(time_t t, struct tm *out);
KVStatus KVGmTime(time_t t, struct tm *out);
// The time value of a UTC text (taken as UTC, not local time); -1 when the
// text does not parse.
time_t TimeParseZulu(const char *text);

// ---- packed date-time ---------------------------------------------------------------
// KV_NOT_OK when the text does not scan or its fields are invalid.
KVStatus TimePackZulu(const char *text, uint8_t *packed);
// The UTC text "%04d-%02d-%02dT%02d:%02d:%02dZ" into out (21 bytes); KV_NOT_OK
// (out empty) when the unpacked fields are invalid.
KVStatus TimeUnpackZulu(const uint8_t *packed, char *out);

// Forgets the clock's base so that the next reading starts a new count (tests).
void TimeResetForTest();
