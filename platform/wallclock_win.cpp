/*
 * Does the time conversion and file stamps with the C runtime's own calls; localtime_s takes its
 * result first and returns 0 on success.
 */
#include <sys/stat.h>
#include <sys/utime.h>
#include <time.h>

#include "platform/wallclock.h"

namespace platform {

bool localTime(time_t t, std::tm* out) {
  return localtime_s(out, &t) == 0;
}

bool fileModTime(const char* path, time_t* out) {
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return false;
  *out = static_cast<time_t>(st.st_mtime);
  return true;
}

int setFileModTime(const char* path, time_t t) {
  __utimbuf64 times{t, t};
  return _utime64(path, &times);
}

}  // namespace platform
