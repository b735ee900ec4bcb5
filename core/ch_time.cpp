// SPDX-License-Identifier: GPL-3.0-or-later
// Time: tick clock, sleeps, date-time texts and the packed date-time.
#include "core/ch_time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>

#include "core/ch_opt.h"
#include "core/ch_platform.h"

namespace {

constexpr int64_t MS_PER_S = 1000;
constexpr int64_t NS_PER_MS = 1000000;
constexpr long NS_PER_S = 1000000000L;

constexpr const char *ZULU_FORMAT = "%Y-%m-%dT%H:%M:%SZ";
constexpr const char *LOCAL_FORMAT = "%Y-%m-%dT%H:%M:%S%Z";

// Whole seconds of the first reading; -1 until then.  Atomic because the worker
// thread of a long job reads the clock too.
std::atomic<int64_t> clockBase{-1};
// TimeSleepMs raises and restores this flag and TimeSleepingFlag changes or reads it. It is atomic
// because both may run on more than one thread.
std::atomic<int> sleepingFlag{0};

// Both lo and hi are inclusive. Each hi fits in its bits, for example 9999 in 14 bits (at most
// 16383), so a field that passes the range test can be packed without masking.
struct FieldBits {
  int bits;
  int32_t lo, hi;
};
// Widths and valid ranges, most significant field first.
constexpr FieldBits kFields[TIME_FIELD_COUNT] = {
    {14, 1, 9999}, {4, 1, 12}, {5, 1, 31}, {5, 0, 24}, {6, 0, 59}, {6, 0, 60}};

// One "%d" of scanf: optional white space, sign, digits; no overflow trouble
// (strtol clamps, and the range test rejects the clamped value).
bool ScanNumber(const char **p, int32_t *out) {
  char *end;
  // strtol sets errno only when it fails, so a value left by an earlier call must be cleared
  // before the ERANGE test below.
  errno = 0;
  long v = strtol(*p, &end, 10);
  if (end == *p) return false;
  *p = end;
  // INT32_MIN lies below the lo of each field, so an overflowing number still counts as scanned
  // here and TimeFieldsValid refuses it later.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) v = INT32_MIN;
  *out = (int32_t)v;
  return true;
}

}  // namespace

// ---- tick clock ---------------------------------------------------------------

uint64_t TimeMonotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t TimeTicksMs() {
  // The platform's monotonic clock, so that a test backend that fixes or
  // advances it moves every deadline with it.
  int64_t ms = (int64_t)PlatformClockMs();
  int64_t base = clockBase.load();
  if (base < 0) {
    int64_t unset = -1;
    // When two threads make the first reading together, one exchange wins and the other leaves the
    // base alone. Loading the base again gives both threads the same one. A first reading of 12345
    // ms sets the base to 12, and the result is 345.
    clockBase.compare_exchange_strong(unset, ms / MS_PER_S);
    base = clockBase.load();
  }
  return ms - base * MS_PER_S;
}

int64_t TimeDeadline(int64_t ms) { return TimeTicksMs() + ms; }

int TimeIsPastWithin(int64_t deadline, int64_t limitMs) {
  int64_t now = TimeTicksMs();
  // A deadline too far ahead counts as past, so that a stale or garbage value cannot hold a waiter
  // up. With limitMs 1000 and now 5000, a deadline of 5500 is pending, while 5000 and 6001 are
  // both past.
  return now >= deadline || deadline - now > limitMs;
}

int TimeIsPast(int64_t deadline) { return TimeIsPastWithin(deadline, TIME_DEADLINE_HORIZON_MS); }

void TimeResetForTest() { clockBase.store(-1); }

// ---- sleeping -------------------------------------------------------------------

int TimeSleepingFlag(int op) {
  switch (op) {
    case OPT_CLEAR: sleepingFlag.store(0); break;
    case OPT_SET: sleepingFlag.store(1); break;
    case OPT_TOGGLE: {
      int v = sleepingFlag.load();
      // A failed exchange loads the current value into v, so the next try flips what the flag
      // holds now and no change by another thread is lost.
      while (!sleepingFlag.compare_exchange_weak(v, v ? 0 : 1)) {
      }
      break;
    }
    default: break;
  }
  return sleepingFlag.load();
}

namespace {
int64_t (*sliceClockForTest)() = nullptr;
}  // namespace

TimeSliceClock::time_point TimeSliceNow() {
  if (sliceClockForTest) return TimeSliceClock::time_point(std::chrono::nanoseconds(sliceClockForTest()));
  return TimeSliceClock::now();
}

TimeSliceClock::time_point TimeSliceEnd(double budgetMs) {
  // A budget of 8 ms gives 8 * 0.625 * 1e6 = 5000000 ns. A budget of zero or less gives an end
  // equal to the present, so the slice is over at once.
  const double ns = budgetMs > 0 ? budgetMs * TIME_SLICE_WORK_SHARE * 1e6 : 0;
  return TimeSliceNow() + std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

void TimeSetSliceClockForTest(int64_t (*now)()) { sliceClockForTest = now; }

void TimeSleepMs(long ms) {
  if (ms <= 0) return;
  // The earlier value is kept so that a sleep inside a section that had already set the flag does
  // not clear it on the way out.
  int before = sleepingFlag.exchange(1);
  // An absolute monotonic wake-up time: a sleep resumed after a signal neither
  // drifts nor depends on the wall clock.
  struct timespec wake;
  clock_gettime(CLOCK_MONOTONIC, &wake);
  wake.tv_sec += (time_t)(ms / MS_PER_S);
  wake.tv_nsec += (long)(ms % MS_PER_S) * (long)NS_PER_MS;
  // tv_nsec must stay below one second or clock_nanosleep refuses the time. For 1500 ms from .7 s
  // the sum is 1200000000 ns, which becomes one more second and 200000000 ns. One carry is enough,
  // since both parts are below a second.
  if (wake.tv_nsec >= NS_PER_S) {
    wake.tv_sec++;
    wake.tv_nsec -= NS_PER_S;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
  sleepingFlag.store(before);
}

// ---- fields ---------------------------------------------------------------------

int TimeFieldsValid(const int32_t *fields) {
  if (!fields) return 0;
  for (int i = 0; i < TIME_FIELD_COUNT; i++)
    if (fields[i] < kFields[i].lo || fields[i] > kFields[i].hi) return 0;
  return 1;
}

// The numbers go into a local array first, so the caller's fields stay untouched unless the whole
// text scans and passes the range test.
int TimeScanZulu(const char *text, int32_t *fields) {
  if (!text) return 0;
  static const char kSeparators[TIME_FIELD_COUNT] = {'-', '-', 'T', ':', ':', 'Z'};
  int32_t f[TIME_FIELD_COUNT];
  const char *p = text;
  for (int i = 0; i < TIME_FIELD_COUNT; i++) {
    if (!ScanNumber(&p, &f[i])) return 0;
    // Like scanf, the final "Z" is not needed for six numbers to count.
    if (i + 1 < TIME_FIELD_COUNT) {
      if (*p != kSeparators[i]) return 0;
      p++;
    }
  }
  if (!TimeFieldsValid(f)) return 0;
  if (fields) memcpy(fields, f, sizeof f);
  return 1;
}

// ---- texts -------------------------------------------------------------------------

KVStatus KVLocalTime(time_t t, struct tm *out) {
  if (!out) return KV_ERR_PARAM;
  return localtime_r(&t, out) ? KV_OK : KV_ERROR;
}

KVStatus KVGmTime(time_t t, struct tm *out) {
  if (!out) return KV_ERR_PARAM;
  return gmtime_r(&t, out) ? KV_OK : KV_ERROR;
}

char *TimeFormatZulu(char *buffer, size_t size, const struct tm *fields) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  // strftime leaves the buffer's contents undefined when it returns 0, so the buffer is emptied
  // again.
  if (!fields || strftime(buffer, size, ZULU_FORMAT, fields) == 0) buffer[0] = 0;
  return buffer;
}

char *TimeFormatZuluAt(char *buffer, size_t size, int64_t seconds) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  struct tm fields;
  if (seconds < 0 || KVGmTime((time_t)seconds, &fields) != KV_OK) return buffer;
  return TimeFormatZulu(buffer, size, &fields);
}

char *TimeZuluNow(char *buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  buffer[0] = 0;
  time_t now = time(nullptr);
  struct tm tmv;
  if (now == (time_t)-1 || KVGmTime(now, &tmv) != KV_OK) return nullptr;
  TimeFormatZulu(buffer, size, &tmv);
  // An empty buffer here means the text did not fit; 21 bytes are enough for a four-digit year.
  return buffer[0] ? buffer : nullptr;
}

int TimeZuluYear(char *buffer, size_t size) {
  if (!TimeZuluNow(buffer, size)) return 0;
  // atoi stops at the first "-", so only the year is read.
  return atoi(buffer);
}

KVStatus KivaroZuluTime(struct tm *out) {
  if (!out) return KV_ERR_PARAM;
  time_t now = time(nullptr);
  if (now == (time_t)-1 || KVGmTime(now, out) != KV_OK) {
    ReportErrorText("KivaroZuluTime failed");
    return KV_ERROR;
  }
  return KV_OK;
}

KVStatus TimeLocalISO(char *buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!buffer || size < TIME_LOCAL_MIN_SIZE) return KV_ERR_PARAM;
  time_t now = time(nullptr);
  struct tm tmv;
  if (now == (time_t)-1 || KVLocalTime(now, &tmv) != KV_OK) return KV_ERROR;
  if (strftime(buffer, size, LOCAL_FORMAT, &tmv) == 0) {
    buffer[0] = 0;
    return KV_ERROR;
  }
  return KV_OK;
}

KVStatus TimeZuluAndLocal(char *buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!buffer || size < TIME_BOTH_MIN_SIZE) return KV_ERR_PARAM;
  if (!TimeZuluNow(buffer, TIME_ZULU_SIZE)) return KV_ERROR;
  size_t n = strlen(buffer);
  strcpy(buffer + n, " (");
  // The room left after " (" keeps one byte for ")".
  if (TimeLocalISO(buffer + n + 2, size - n - 3) != KV_OK) {
    buffer[n] = 0;
    return KV_ERROR;
  }
  strcat(buffer, ")");
  return KV_OK;
}

time_t TimeParseZulu(const char *text) {
  if (!text) return (time_t)-1;
  struct tm tmv;
  // strptime sets only the fields its format names, so the others must start at zero.
  memset(&tmv, 0, sizeof tmv);
  const char *end = strptime(text, ZULU_FORMAT, &tmv);
  if (!end) return (time_t)-1;
  // The text is UTC: converting it as local time would shift it by the zone.
  return timegm(&tmv);
}

// ---- packed date-time -----------------------------------------------------------------

KVStatus TimePackZulu(const char *text, uint8_t *packed) {
  int32_t f[TIME_FIELD_COUNT];
  if (!packed || !TimeScanZulu(text, f)) return KV_NOT_OK;
  uint64_t v = 0;
  // The scan has already checked the ranges, so no field spills into its neighbour. The widths add
  // up to 40 bits, exactly the 5 bytes written below. 2024-01-05 begins with the bytes 1F A0, and
  // since the year comes first, comparing packed bytes compares times.
  for (int i = 0; i < TIME_FIELD_COUNT; i++) v = (v << kFields[i].bits) | (uint64_t)f[i];
  for (int i = (int)TIME_PACKED_SIZE - 1; i >= 0; i--) {
    packed[i] = (uint8_t)(v & 0xFF);
    v >>= 8;
  }
  return KV_OK;
}

KVStatus TimeUnpackZulu(const uint8_t *packed, char *out) {
  if (!out) return KV_NOT_OK;
  out[0] = 0;
  if (!packed) return KV_NOT_OK;
  uint64_t v = 0;
  for (size_t i = 0; i < TIME_PACKED_SIZE; i++) v = (v << 8) | packed[i];
  int32_t f[TIME_FIELD_COUNT];
  // The fields come off in reverse order of packing, the second from the lowest 6 bits first.
  for (int i = TIME_FIELD_COUNT - 1; i >= 0; i--) {
    f[i] = (int32_t)(v & ((1u << kFields[i].bits) - 1));
    v >>= kFields[i].bits;
  }
  // The bits can hold values no packed text has, such as month 13 to 15, so they are checked
  // before printing. Valid fields also keep the text to 20 characters.
  if (!TimeFieldsValid(f)) return KV_NOT_OK;
  snprintf(out, TIME_ZULU_SIZE, "%04d-%02d-%02dT%02d:%02d:%02dZ", (int)f[TF_YEAR],
           (int)f[TF_MONTH], (int)f[TF_DAY], (int)f[TF_HOUR], (int)f[TF_MINUTE],
           (int)f[TF_SECOND]);
  return KV_OK;
}
