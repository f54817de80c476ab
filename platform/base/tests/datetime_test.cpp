/*
 * Checks the conversions between calendar parts and a date value that counts days from 30 December
 * 1899, with the time of day as the fraction. Dates are encoded and decoded again against fixed
 * day numbers, and parts out of range must be refused. Unix seconds and file times are then
 * converted in both directions, including the ends of their ranges.
 */
#include "vocamo/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace vocamo::datetime {
namespace {

TEST(DateTime, Calendar) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
}

TEST(DateTime, KnownDays) {
  struct Case {
    int y, m, d;
    double days;
  };
  const Case cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {1970, 1, 1, 25569}, {2000, 3, 1, 36586},
                        {1899, 12, 29, -1}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}};
  for (const auto& c : cases) {
    auto v = EncodeDate(c.y, c.m, c.d);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.days);
    Parts p = Decode(c.days);
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
  }
}

TEST(DateTime, InvalidPartsRefused) {
  EXPECT_FALSE(EncodeDate(2023, 2, 29));
  EXPECT_FALSE(EncodeDate(2023, 13, 1));
  EXPECT_FALSE(EncodeDate(0, 1, 1));
  EXPECT_FALSE(EncodeDate(2023, 4, 31));
  EXPECT_FALSE(EncodeTime(24, 0, 0, 0));
  EXPECT_FALSE(EncodeTime(0, 60, 0, 0));
  EXPECT_FALSE(EncodeTime(0, 0, 60, 0));
  EXPECT_FALSE(EncodeTime(0, 0, 0, 1000));
  EXPECT_FALSE(EncodeDateTime(2023, 1, 1, -1, 0, 0, 0));
}

TEST(DateTime, TimeOfDayAndNegativeValues) {
  struct Case {
    int y, m, d, h, mi, s, ms;
    double value;
  };
  // The sign belongs to the whole days and the fraction still counts forward from midnight: -2.75
  // is day -2, 28 December, plus 0.75 of a day, 18:00.
  const Case cases[] = {
      {1899, 12, 30, 6, 0, 0, 0, 0.25},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  // before the epoch the fraction still means 06:00
      {1899, 12, 28, 18, 0, 0, 0, -2.75},
      {2024, 2, 29, 23, 59, 59, 999, 45351 + 86399999.0 / 86400000.0},
  };
  for (const auto& c : cases) {
    auto v = EncodeDateTime(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms);
    ASSERT_TRUE(v);
    // 1e-9 of a day is about 0.09 ms, well below the millisecond that Decode has to recover.
    EXPECT_NEAR(*v, c.value, 1e-9);
    Parts p = Decode(c.value);
    EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond}),
              (std::vector<int>{c.y, c.m, c.d, c.h, c.mi, c.s, c.ms}));
  }
  Parts junk = Decode(NAN);
  EXPECT_EQ(junk.year, 1899);
  EXPECT_EQ(Decode(1e300).year, 1899);
}

TEST(DateTime, LocalTimeRoundTrip) {
  // 951782400 falls on 29 February 2000; 1711846800 is 01:00 UTC on 31 March 2024, when European
  // summer time began.
  const int64_t seconds[] = {0, 1700000000, 951782400, 1711846800};
  for (int64_t s : seconds) {
    TDateTime v = FromUnixLocal(s);
    EXPECT_EQ(ToUnixLocal(v), s);
    time_t t = time_t(s);
    struct tm local {};
    // The expected parts come from the C library, so the test doesn't depend on the machine's time
    // zone.
    localtime_r(&t, &local);
    Parts p = Decode(v);
    EXPECT_EQ(p.year, local.tm_year + 1900);
    EXPECT_EQ(p.hour, local.tm_hour);
    EXPECT_EQ(p.minute, local.tm_min);
  }
  EXPECT_LT(std::fabs(Now() - FromUnixLocal(time(nullptr))), 2.0 / 86400);
}

TEST(DateTime, FileTime) {
  // File times count 100 ns ticks from 1601, which is 11644473600 seconds before 1970.
  EXPECT_EQ(FileTimeToUnix(116444736000000000ULL), 0);
  EXPECT_EQ(UnixToFileTime(0), 116444736000000000ULL);
  EXPECT_EQ(FileTimeToUnix(UnixToFileTime(1700000000)), 1700000000);
  EXPECT_EQ(FileTimeToUnix(0), -11644473600);
  // Seconds before 1601 clamp to 0 and those too large for the tick count clamp to UINT64_MAX,
  // instead of wrapping around.
  EXPECT_EQ(UnixToFileTime(-11644473600 - 5), 0u);
  EXPECT_EQ(UnixToFileTime(INT64_MAX), UINT64_MAX);
  EXPECT_EQ(FileTimeToUnix(UINT64_MAX), int64_t(UINT64_MAX / 10000000) - 11644473600);
}

}  // namespace
}  // namespace vocamo::datetime
