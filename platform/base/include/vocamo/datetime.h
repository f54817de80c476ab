// TDateTime arithmetic: a double counting days since 1899-12-30, the fraction the time of day.
#pragma once

#include <cstdint>
#include <optional>

namespace vocamo::datetime {

using TDateTime = double;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// nullopt for a date or time outside the calendar (month 13, February 30, hour 24, ...).
std::optional<TDateTime> EncodeDate(int year, int month, int day);
std::optional<TDateTime> EncodeTime(int hour, int minute, int second, int millisecond);
std::optional<TDateTime> EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

struct Parts {
  int year, month, day, hour, minute, second, millisecond;
};
// Before 1899-12-30 the integer part is the day and the fraction's magnitude the time of day
// (-1.25 is 1899-12-29 06:00). A value outside years 1..9999, or not finite, gives 1899-12-30.
Parts Decode(TDateTime value);

// Local time: Unix seconds <-> TDateTime through localtime_r/mktime.
TDateTime FromUnixLocal(int64_t unixSeconds);
int64_t ToUnixLocal(TDateTime value);
TDateTime Now();

// Windows FILETIME (100 ns units since 1601-01-01 UTC) <-> Unix seconds.
int64_t FileTimeToUnix(uint64_t fileTime);
uint64_t UnixToFileTime(int64_t unixSeconds);

}  // namespace vocamo::datetime
