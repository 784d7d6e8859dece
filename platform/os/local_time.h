#ifndef JRN_PLATFORM_OS_LOCAL_TIME_H_
#define JRN_PLATFORM_OS_LOCAL_TIME_H_

#include <cstdint>

namespace jrn::platform {

// The fields of Windows' SYSTEMTIME (month 1-12, day of week 0 = Sunday).
struct SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond,
      wMilliseconds;
};

// Local wall-clock time (TZ and /etc/localtime), like GetLocalTime.
void GetLocalTime(SYSTEMTIME* out);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_LOCAL_TIME_H_
