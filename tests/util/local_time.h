#pragma once
// A wall-clock instant given in local time, for tests of names made from time marks.

#include <chrono>
#include <ctime>

namespace ferry::test {

inline std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second,
                                                       int micros) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&t)) + std::chrono::microseconds(micros);
}

}  // namespace ferry::test
