/*
 * Converts calendar dates, Unix seconds and FILETIME values to and from their numeric forms. Dates
 * pass through whole days since 1970-01-01, shifted by kUnixEpochDay to the 1899-12-30 origin. The
 * encoders refuse bad fields with nullopt, while Decode and FromUnixLocal fall back to day 0.
 * Local time goes through struct tm; the FILETIME functions use integers alone.
 */
#include "vocamo/datetime.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace vocamo::datetime {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kUnixEpochDay = 25569;
// 0001-01-01 and the day after 9999-12-31, the calendar's range.
constexpr double kFirstDay = -693593.0;
constexpr double kEndDay = 2958466.0;
constexpr int64_t kFileTimeEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

// Days since 1970-01-01 from a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end: January 1970 belongs to year
  // 1969.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 gives the days before a month: 0, 31, 61 for March,
  // April, May.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Leap days come out before the division, or the last day of a leap year would spill into the
  // next: doe 1460 gives 1459 / 365 = 3.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<TDateTime> EncodeDate(int year, int month, int day) {
  // A month outside 1..12 has 0 days, so the day test refuses it too.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  return double(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

std::optional<TDateTime> EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return std::nullopt;
  return double(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / double(kMsPerDay);
}

std::optional<TDateTime> EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                        int millisecond) {
  auto date = EncodeDate(year, month, day);
  auto time = EncodeTime(hour, minute, second, millisecond);
  if (!date || !time) return std::nullopt;
  // Before 1899-12-30 the fraction still counts forward from midnight, so it is subtracted.
  return *date < 0 ? *date - *time : *date + *time;
}

Parts Decode(TDateTime value) {
  // The bound lies a day below kFirstDay because times on 0001-01-01 run downward: -693593.5 is
  // its noon.
  if (!std::isfinite(value) || value <= kFirstDay - 1 || value >= kEndDay) value = 0;
  // Rounds to whole milliseconds before splitting. -1.25 becomes -108000000 ms: day -1 and
  // 21600000 ms, which is 06:00.
  int64_t ms = std::llround(value * double(kMsPerDay));
  int64_t days = ms / kMsPerDay;  // towards zero: the date part of a negative value
  int64_t time = std::llabs(ms) % kMsPerDay;
  Parts parts{};
  CivilFromDays(days - kUnixEpochDay, parts.year, parts.month, parts.day);
  parts.hour = int(time / 3600000);
  parts.minute = int(time / 60000 % 60);
  parts.second = int(time / 1000 % 60);
  parts.millisecond = int(time % 1000);
  return parts;
}

TDateTime FromUnixLocal(int64_t unixSeconds) {
  time_t t = time_t(unixSeconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  // A leap second can arrive as tm_sec 60, which EncodeTime would refuse, so it is held at 59.
  auto value = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec > 59 ? 59 : local.tm_sec, 0);
  return value ? *value : 0;
}

int64_t ToUnixLocal(TDateTime value) {
  Parts p = Decode(value);
  struct tm local {};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  // A negative value makes mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return int64_t(mktime(&local));
}

TDateTime Now() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  TDateTime value = FromUnixLocal(now.tv_sec);
  double fraction = double(now.tv_nsec / 1000000) / double(kMsPerDay);
  return value < 0 ? value - fraction : value + fraction;
}

int64_t FileTimeToUnix(uint64_t fileTime) {
  return int64_t(fileTime / uint64_t(kFileTimeUnitsPerSecond)) - kFileTimeEpochSeconds;
}

uint64_t UnixToFileTime(int64_t unixSeconds) {
  if (unixSeconds <= -kFileTimeEpochSeconds) return 0;
  // The last second whose tick count still fits 64 bits; past it the multiplication would wrap, so
  // the result is clamped.
  constexpr int64_t kLast = int64_t(UINT64_MAX / uint64_t(kFileTimeUnitsPerSecond)) - kFileTimeEpochSeconds;
  if (unixSeconds > kLast) return UINT64_MAX;
  return uint64_t(unixSeconds + kFileTimeEpochSeconds) * uint64_t(kFileTimeUnitsPerSecond);
}

}  // namespace vocamo::datetime
