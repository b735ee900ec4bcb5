// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_time.h"

#include "core/ch_opt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks UTC date-times in three forms, text such as 2016-07-23T10:05:09Z, five packed bytes and
// time_t, and then a millisecond tick clock and a sleep that must outlast signals. One sample
// instant runs through the packing, parsing and formatting tests, so their answers can be held
// against each other. Tests that depend on the zone set TZ through a scoped guard. The sleep tests
// share one flag that outlives each test, so each sets it to a known value before it sleeps.
constexpr time_t kSampleEpoch = 1469268309;  // 2016-07-23T10:05:09Z

// Runs the body with TZ set to a zone far from UTC, then puts TZ back.
class FarZone {
 public:
  explicit FarZone(const char *tz) {
    const char *old = getenv("TZ");
    had_ = old != nullptr;
    // The value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv gave.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new zone before the test body asks for a local time.
    tzset();
  }
  // An unset TZ and an empty one are different settings, so had_ decides between restoring and
  // unsetting, not whether old_ is empty.
  ~FarZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

}  // namespace

// ---- packed date-time ------------------------------------------------------------

TEST(TimePack, KnownDateGivesItsBytesAndBack) {
  uint8_t p[TIME_PACKED_SIZE];
  ASSERT_EQ(TimePackZulu("2016-07-23T10:05:09Z", p), KV_OK);
  // The 40 bits hold, from the top, year 14, month 4, day 5, hour 5, minute 6 and second 6. Here
  // 0x1F81 starts with 00011111100000, which is 2016, and the last six bits of 0x49 are 001001,
  // second 9.
  const uint8_t want[] = {0x1F, 0x81, 0xEE, 0xA1, 0x49};
  EXPECT_EQ(0, memcmp(p, want, sizeof want));
  char out[TIME_ZULU_SIZE];
  ASSERT_EQ(TimeUnpackZulu(p, out), KV_OK);
  EXPECT_STREQ(out, "2016-07-23T10:05:09Z");
}

TEST(TimePack, ExtremeValidFieldsRoundTrip) {
  const char *texts[] = {"0001-01-01T00:00:00Z", "9999-12-31T24:59:60Z",
                         "2000-02-31T23:00:59Z"};  // day not checked against month
  for (const char *t : texts) {
    uint8_t p[TIME_PACKED_SIZE];
    ASSERT_EQ(TimePackZulu(t, p), KV_OK) << t;
    char out[TIME_ZULU_SIZE];
    ASSERT_EQ(TimeUnpackZulu(p, out), KV_OK) << t;
    EXPECT_STREQ(out, t);
  }
}

TEST(TimePack, InvalidTextsAreRefused) {
  const char *texts[] = {
      "2016-13-23T10:05:09Z", "0000-07-23T10:05:09Z", "10000-07-23T10:05:09Z",
      "2016-00-23T10:05:09Z", "2016-07-00T10:05:09Z", "2016-07-32T10:05:09Z",
      "2016-07-23T25:05:09Z", "2016-07-23T10:60:09Z", "2016-07-23T10:05:61Z",
      "2016-07-23T-1:05:09Z", "2016-07-23 10:05:09Z", "2016/07/23T10:05:09Z",
      "2016-07-23T10:05Z",    "",                     "garbage",
      "4294969312-07-23T10:05:09Z",  // would wrap to 2016 in 32 bits
      "99999999999999999999-07-23T10:05:09Z"};
  for (const char *t : texts) {
    // The fill is a byte that no packed date can start with: the first byte is the year divided by
    // 64, at most 9999 / 64 = 156 (0x9C), and 0xAA is 170.
    uint8_t p[TIME_PACKED_SIZE] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(TimePackZulu(t, p), KV_NOT_OK) << t;
    EXPECT_EQ(p[0], 0xAA) << t;  // nothing packed
    // With no field array the scan serves as a plain validity check.
    EXPECT_EQ(TimeScanZulu(t, nullptr), 0) << t;
  }
  EXPECT_EQ(TimePackZulu(nullptr, nullptr), KV_NOT_OK);
}

TEST(TimePack, ScanStoresFieldsAndAcceptsHour24Second60) {
  int32_t f[TIME_FIELD_COUNT];
  ASSERT_EQ(TimeScanZulu("2016-07-23T24:05:60Z", f), 1);
  EXPECT_EQ(f[TF_YEAR], 2016);
  EXPECT_EQ(f[TF_MONTH], 7);
  EXPECT_EQ(f[TF_DAY], 23);
  EXPECT_EQ(f[TF_HOUR], 24);
  EXPECT_EQ(f[TF_MINUTE], 5);
  EXPECT_EQ(f[TF_SECOND], 60);
  EXPECT_EQ(TimeFieldsValid(nullptr), 0);
}

TEST(TimePack, UnpackRefusesInvalidBytes) {
  char out[TIME_ZULU_SIZE] = "x";
  const uint8_t zero[5] = {0, 0, 0, 0, 0};  // year 0
  EXPECT_EQ(TimeUnpackZulu(zero, out), KV_NOT_OK);
  EXPECT_STREQ(out, "");
  // Differs from the sample only in 0x83 for 0x81, which turns the month bits 0111 into 1111.
  const uint8_t month15[5] = {0x1F, 0x83, 0xEE, 0xA1, 0x49};
  EXPECT_EQ(TimeUnpackZulu(month15, out), KV_NOT_OK);
  const uint8_t second63[5] = {0x1F, 0x81, 0xEE, 0xA1, 0x7F};
  EXPECT_EQ(TimeUnpackZulu(second63, out), KV_NOT_OK);
}

// ---- texts -----------------------------------------------------------------------

TEST(TimeText, ParseZuluTakesTheTextAsUtcInAnyZone) {
  FarZone zone("XST-8");  // eight hours east of UTC, no daylight saving
  // A conversion that used local time would be off by 28800 seconds in this zone.
  EXPECT_EQ(TimeParseZulu("2016-07-23T10:05:09Z"), kSampleEpoch);
  EXPECT_EQ(TimeParseZulu("1970-01-01T00:00:00Z"), (time_t)0);
  EXPECT_EQ(TimeParseZulu("not a time"), (time_t)-1);
  EXPECT_EQ(TimeParseZulu(nullptr), (time_t)-1);
}

TEST(TimeText, FormatAndCalendarFieldsAgree) {
  struct tm tmv;
  ASSERT_EQ(KVGmTime(kSampleEpoch, &tmv), KV_OK);
  char buf[TIME_ZULU_SIZE];
  EXPECT_STREQ(TimeFormatZulu(buf, sizeof buf, &tmv), "2016-07-23T10:05:09Z");
  char tiny[10];
  EXPECT_STREQ(TimeFormatZulu(tiny, sizeof tiny, &tmv), "");
  EXPECT_STREQ(TimeFormatZuluAt(buf, sizeof buf, kSampleEpoch), "2016-07-23T10:05:09Z");
  EXPECT_STREQ(TimeFormatZuluAt(buf, sizeof buf, 0), "1970-01-01T00:00:00Z");
  // -1 is what TimeParseZulu answers on failure, so a failed parse formats as an empty text and
  // not as a date in 1969.
  EXPECT_STREQ(TimeFormatZuluAt(buf, sizeof buf, -1), "");
  EXPECT_STREQ(TimeFormatZuluAt(tiny, sizeof tiny, kSampleEpoch), "");
  {
    FarZone zone("XST-8");
    ASSERT_EQ(KVLocalTime(kSampleEpoch, &tmv), KV_OK);
    // 10 hours UTC plus 8 for the zone.
    EXPECT_EQ(tmv.tm_hour, 18);
  }
  EXPECT_EQ(KVGmTime(0, nullptr), KV_ERR_PARAM);
}

TEST(TimeText, ZuluNowIsAValidUtcText) {
  char buf[TIME_ZULU_SIZE];
  ASSERT_EQ(TimeZuluNow(buf, sizeof buf), buf);
  EXPECT_EQ(strlen(buf), 20u);
  EXPECT_EQ(TimeScanZulu(buf, nullptr), 1);
  EXPECT_GE(TimeZuluYear(buf, sizeof buf), 2016);

  char small[20] = "x";  // one byte short
  EXPECT_EQ(TimeZuluNow(small, sizeof small), nullptr);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(TimeZuluYear(small, sizeof small), 0);

  struct tm tmv;
  ASSERT_EQ(KivaroZuluTime(&tmv), KV_OK);
  EXPECT_GE(tmv.tm_year + 1900, 2016);
}

TEST(TimeText, LocalAndCombinedTextsNeedTheirSizes) {
  FarZone zone("XST-8");
  char b41[41] = "x";
  // The local text is just 22 characters here, yet a size of 41 is refused: the size is checked
  // against a fixed minimum, not against the text at hand.
  EXPECT_EQ(TimeLocalISO(b41, sizeof b41), KV_ERR_PARAM);
  EXPECT_STREQ(b41, "");
  char b42[42];
  ASSERT_EQ(TimeLocalISO(b42, sizeof b42), KV_OK);
  EXPECT_EQ(std::string(b42).substr(19), "XST");
  EXPECT_EQ(b42[10], 'T');

  char b65[65] = "x";
  EXPECT_EQ(TimeZuluAndLocal(b65, sizeof b65), KV_ERR_PARAM);
  EXPECT_STREQ(b65, "");
  char b66[66];
  ASSERT_EQ(TimeZuluAndLocal(b66, sizeof b66), KV_OK);
  std::string s(b66);
  // 20 for the UTC text, 2 for " (", 22 for the local text (19 plus "XST") and 1 for ")".
  ASSERT_EQ(s.size(), 20u + 2 + 22 + 1) << s;
  EXPECT_EQ(s[19], 'Z');
  EXPECT_EQ(s.substr(20, 2), " (");
  EXPECT_EQ(s.substr(s.size() - 4), "XST)");
}

// ---- tick clock and deadlines ------------------------------------------------------

TEST(TimeTicks, StartsWithinTheFirstSecondAndNeverGoesBack) {
  TimeResetForTest();
  int64_t first = TimeTicksMs();
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1000);
  int64_t prev = first;
  for (int i = 0; i < 10000; i++) {
    int64_t now = TimeTicksMs();
    ASSERT_GE(now, prev);
    prev = now;
  }
}

TEST(TimeTicks, DeadlinesPastNearAndFar) {
  // The deadline may equal the clock when it is tested, so equality has to count as past.
  EXPECT_EQ(TimeIsPast(TimeTicksMs()), 1);
  EXPECT_EQ(TimeIsPast(TimeTicksMs() - 5), 1);
  EXPECT_EQ(TimeIsPast(TimeDeadline(100000)), 0);
  EXPECT_EQ(TimeIsPast(TimeDeadline(2000000)), 1);  // too far ahead: stale
  // The second argument is the furthest lead that is believed: 100000 ms ahead is stale under a
  // limit of 50000 and still pending under 200000.
  EXPECT_EQ(TimeIsPastWithin(TimeDeadline(100000), 50000), 1);
  EXPECT_EQ(TimeIsPastWithin(TimeDeadline(100000), 200000), 0);
}

// ---- sleeping ------------------------------------------------------------------------

namespace {

// Stays -1 if no signal arrives, which differs from both flag values.
std::atomic<int> flagSeenInHandler{-1};
std::atomic<int> signalsTaken{0};

void OnAlarm(int) {
  flagSeenInHandler.store(TimeSleepingFlag(OPT_QUERY));
  signalsTaken.fetch_add(1);
}

}  // namespace

TEST(TimeSleep, SignalDoesNotCutTheSleepShortAndFlagIsSetMeanwhile) {
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnAlarm;  // no SA_RESTART: the sleep sees EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  struct itimerval every20ms = {{0, 20000}, {0, 20000}};
  struct itimerval off = {{0, 0}, {0, 0}};

  TimeSleepingFlag(0);
  signalsTaken = 0;
  int64_t start = TimeTicksMs();
  // The timer starts after the handler is installed and stops before the old one returns, since an
  // unhandled SIGALRM ends the process.
  setitimer(ITIMER_REAL, &every20ms, nullptr);
  TimeSleepMs(150);
  setitimer(ITIMER_REAL, &off, nullptr);
  int64_t slept = TimeTicksMs() - start;
  sigaction(SIGALRM, &old, nullptr);

  EXPECT_GE(signalsTaken.load(), 1);
  EXPECT_GE(slept, 150);  // resumed after every interruption
  EXPECT_EQ(flagSeenInHandler.load(), 1);
  EXPECT_EQ(TimeSleepingFlag(OPT_QUERY), 0);
}

TEST(TimeSleep, FlagKeepsTheValueItHadBefore) {
  // A sleep inside a tick (which holds the flag) must not end the tick's hold.
  TimeSleepingFlag(1);
  TimeSleepMs(1);
  EXPECT_EQ(TimeSleepingFlag(2), 1);
  TimeSleepingFlag(0);
  TimeSleepMs(1);
  EXPECT_EQ(TimeSleepingFlag(2), 0);
  // 3 flips the flag and answers the new value, so two calls give 1 and then 0.
  EXPECT_EQ(TimeSleepingFlag(3), 1);
  EXPECT_EQ(TimeSleepingFlag(3), 0);
  EXPECT_EQ(TimeSleepingFlag(7), 0);  // any other value queries
}
