/*
 * Fills SYSTEMTIME from the realtime clock broken down by localtime_r, moving C's 1900-based year
 * and 0-based month into Windows' ranges; milliseconds come from the nanosecond part.
 */
#include "platform/os/local_time.h"

#include <time.h>

namespace jrn::platform {

void GetLocalTime(SYSTEMTIME* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm_year counts from 1900, so 100 becomes the year 2000.
  out->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
  out->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  out->wDay = static_cast<uint16_t>(parts.tm_mday);
  out->wHour = static_cast<uint16_t>(parts.tm_hour);
  out->wMinute = static_cast<uint16_t>(parts.tm_min);
  out->wSecond = static_cast<uint16_t>(parts.tm_sec);
  // Truncated, not rounded: 999999999 ns gives 999 ms.
  out->wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

}  // namespace jrn::platform
