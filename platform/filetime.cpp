/*
 * Converts a local date and time with mktime and passes the result to setFileModTime to stamp the
 * file.
 */
#include "platform/filetime.h"

#include <cerrno>
#include <ctime>

#include "platform/wallclock.h"

namespace platform {

int setFileTimeLocal(const char* path, int year, int month, int day, int hour, int minute,
                     int second) {
  tm t{};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;  // let the zone rules decide summer time
  time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1)) {
    errno = EINVAL;
    return -1;
  }
  return setFileModTime(path, when);
}

}  // namespace platform
