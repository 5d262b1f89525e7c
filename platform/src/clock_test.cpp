/*
 * Checks the RFC 3339 reader and writers and the Korea-time formatter against tables of instants
 * and expected texts. Tests that depend on the host's zone set TZ and call tzset, which changes
 * the whole process, and unset it at their end; the others build their instants from calendar
 * dates and need no zone.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(Rfc3339, ReadsOffsetsZuluAndFractions) {
  // 01:00 UTC, which the first three cases write as 10:00 in Korea, as Zulu time and as 23:30 of
  // the day before.
  const auto base = sys_days(year{2026} / 12 / 16) + hours(1);
  struct Case {
    const char* text;
    system_clock::time_point expected;
  } cases[] = {
      {"2026-12-16T10:00:00+09:00", base},
      {"2026-12-16T01:00:00Z", base},
      {"2026-12-15T23:30:00-01:30", base},
      {"2026-12-16T01:00:00.250Z", base + milliseconds(250)},
  };
  for (const auto& c : cases) {
    auto parsed = platform::parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Rfc3339, RefusesAnythingElse) {
  // Beside incomplete texts, these break one rule each: a space for the T, no zone, month 13, an
  // offset without its colon, bytes after the Z, and a day that February lacks.
  for (const char* text : {"", "2026-12-16", "2026-12-16 01:00:00Z", "2026-12-16T01:00:00", "2026-13-01T00:00:00Z",
                           "2026-12-16T01:00:00+0900", "2026-12-16T01:00:00Zjunk", "2026-02-30T00:00:00Z"}) {
    EXPECT_FALSE(platform::parse_rfc3339(text)) << text;
  }
}

TEST(Clock, PrintedTimesAreKoreaTimeWhateverTheHostZone) {
  // A host whose zone is far from Korea's: its date differs from Korea's for
  // most of the day, so a time taken from the host's zone would show.
  setenv("TZ", "HST10", 1);
  tzset();
  auto clock = platform::Clock::fixed(*platform::parse_rfc3339("2026-12-16T01:02:03Z"));
  EXPECT_EQ(clock.format_korea("%Y-%m-%d %H:%M:%S"), "2026-12-16 10:02:03");
  // The weekday of the Korea date, Monday 1 to Sunday 7, across a year's end.
  struct Case {
    const char* at;
    const char* format;
    const char* text;
  } cases[] = {
      {"2026-12-27T14:59:59Z", "%u %m%d", "7 1227"},  {"2026-12-27T15:00:00Z", "%u %m%d", "1 1228"},
      {"2026-12-31T15:00:00Z", "%u %Y-%m-%d", "5 2027-01-01"}, {"2027-01-02T23:00:00Z", "(%u)%H:%M", "(7)08:00"},
      {"2026-03-14T00:26:53Z", "100%%, %S", "100%, 53"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::format_korea_time(*platform::parse_rfc3339(c.at), c.format), c.text) << c.at;
  }
  // Conversions that not every C runtime writes are not taken at all.
  for (const char* format : {"%F", "%T", "%e", "%a", "%"}) {
    EXPECT_THROW(clock.format_korea(format), std::invalid_argument) << format;
  }
  unsetenv("TZ");
  tzset();
}

TEST(Clock, Rfc3339LocalTextCarriesTheOffsetAndAsManyFractionDigitsAsNeeded) {
  const auto at = *platform::parse_rfc3339("2026-03-14T00:26:53Z");
  // KST-9 lies east of UTC and NST+3:30 west, which takes 00:26:53 back to 20:56:53 on the
  // previous day and covers a negative offset with a half hour.
  struct Case {
    const char* zone;
    nanoseconds fraction;
    const char* text;
  } cases[] = {
      {"KST-9", nanoseconds(0), "2026-03-14T09:26:53+09:00"},
      {"KST-9", nanoseconds(589793200), "2026-03-14T09:26:53.589793200+09:00"},
      {"KST-9", nanoseconds(589793000), "2026-03-14T09:26:53.589793+09:00"},
      {"KST-9", nanoseconds(500000000), "2026-03-14T09:26:53.500+09:00"},
      {"UTC0", nanoseconds(1), "2026-03-14T00:26:53.000000001+00:00"},
      {"NST+3:30", nanoseconds(0), "2026-03-13T20:56:53-03:30"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(platform::format_rfc3339_local(at + duration_cast<system_clock::duration>(c.fraction)), c.text);
  }
  unsetenv("TZ");
  tzset();
}

TEST(Rfc3339, WritesUtcWithAsFewFractionDigitsAsHoldTheTime) {
  const auto base = sys_days(year{2026} / 12 / 16) + hours(1) + minutes(2) + seconds(3);
  struct Case {
    system_clock::time_point at;
    const char* text;
  } cases[] = {
      {base, "2026-12-16T01:02:03+00:00"},
      {base + milliseconds(250), "2026-12-16T01:02:03.250+00:00"},
      {base + microseconds(1), "2026-12-16T01:02:03.000001+00:00"},
      {base + nanoseconds(1500), "2026-12-16T01:02:03.000001500+00:00"},
      {base + nanoseconds(999999999), "2026-12-16T01:02:03.999999999+00:00"},
      {system_clock::time_point{}, "1970-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::format_rfc3339_utc(c.at), c.text);
    // Reading the text back must give the same instant, so no fraction digit may be lost.
    EXPECT_EQ(platform::parse_rfc3339(c.text), c.at) << c.text;
  }
}

}  // namespace
